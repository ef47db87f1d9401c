// Event collectors: running histories of events (bytes, words, blocks of data, call sites) with a
// timestamp each, in a fixed ring of entries, kept for tools to print. `TEventCollector` is the
// protocol interface and `THistoryCollector` its implementation; every live history is entered in
// `gEventTraceBufArray`. Writing an entry takes no lock: each collector has one writer at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/Protocols.h"

// A table that names event codes for tools; collectors only store it.
struct EventTraceCauseDesc {
  long code;
  const char* name;
};

constexpr int kMaxTraceDescriptions = 5;

struct STraceDescription {
  EventTraceCauseDesc* table;
  long count;
};

// A history's trace record, the part of a collector that tools find through `gEventTraceBufArray`.
// Fields in this order.
struct SEventTraceRecord {
  long mode;               // which kinds of Add are recorded (kTrace... bits)
  uint8_t* buffer;         // from the host allocator
  uint8_t* writePosition;  // where the next entry goes
  long bufferSize;
  long payloadSize;  // kind 1: 0; other kinds: kind rounded up to a multiple of 4
  long entryCount;
  char* format;  // a copy: how a tool prints one entry, e.g. "\t%bd %bx"
  char* name;    // a copy
  long descriptionCount;
  STraceDescription descriptions[kMaxTraceDescriptions];
  long reserved1;  // kept 0
  uint8_t* bufferEnd;
  long lockMode;  // 1 or 2 keep the buffer and the instance resident
  long kind;
  long reserved2;  // kept 0
};

constexpr int kEventTraceSlots = 32;
// The live histories; null slots are free.
extern SEventTraceRecord* gEventTraceBufArray[kEventTraceSlots];

// Mode bits.
constexpr long kTraceRestartOnEvent = 1;
constexpr long kTraceCollecting = 2;
constexpr long kTraceEventBytes = 4;
constexpr long kTraceDataBlocks = 8;
constexpr long kTraceValues = 16;
constexpr long kTraceAddresses = 32;

// Codes of `CollectionControl` besides a mode given as it is (0 stops collecting).
constexpr int kCollectionRestart = 1;  // back to the buffer start, then as kCollectionStart
constexpr int kCollectionStart = 2;    // the mode that the kind selects

// Lock modes of `Init`.
constexpr int kTraceUnlocked = 0;
constexpr int kTraceLocked = 1;
constexpr int kTraceLockedWired = 2;

// Kinds with an entry layout of their own.
constexpr unsigned long kTraceKindEventWord =
    1;                                       // one word per event: the time with the byte in its low 8 bits
constexpr unsigned long kTraceKindWord = 4;  // records every kind of Add

class TEventCollector : public TProtocol {
 public:
  // An instance of the named implementation through the class registry; null when none.
  static TEventCollector* New(const char* implementation);

  virtual void Init(unsigned long kind, const char* format, const char* name, int count, int lockMode) = 0;
  virtual bool AddDescriptions(EventTraceCauseDesc* table, int count) = 0;
  virtual void Add(unsigned char event) = 0;
  virtual void Add(unsigned long value) = 0;
  virtual void Add(const void* data) = 0;
  virtual void AddAddress() = 0;
  virtual void CollectionControl(int code) = 0;
};

// Entry layouts (host byte order; each entry of payload size + 4 bytes; the time word is the low 32
// bits of the kernel clock):
//
//   kind 1, Add(event):   [time with its low 8 bits replaced by the event byte]
//   Add(event):           [time | 1] [event byte as a 32-bit word]
//   Add(value):           [time | 1] [low 32 bits of value]          (always 8 bytes)
//   Add(data):            [time | 1] [kind bytes copied from data]
//   AddAddress():         [time]     [low 32 bits of the caller's return address]
//
// An entry that would run past the buffer's end is written at its start instead, so nothing is ever
// written outside the buffer whatever the mode; an entry larger than the whole buffer is not recorded.
class THistoryCollector : public TEventCollector {
 public:
  static const TClassInfo kClassInfo;

  // Deregisters, unlocks and frees the buffer and the strings (the implementation's Delete, which the
  // Delete glue calls; `TEventCollector::Delete` destroys the instance).
  void Delete();

  void Init(unsigned long kind, const char* format, const char* name, int count, int lockMode) override;
  bool AddDescriptions(EventTraceCauseDesc* table, int count) override;
  void Add(unsigned char event) override;
  void Add(unsigned long value) override;
  void Add(const void* data) override;
  void AddAddress() override;
  void CollectionControl(int code) override;

  // Restart at the buffer start with the kind's mode, then add the entry when the mode records it.
  void AddReset(unsigned char event);
  void AddReset(unsigned long value);
  void AddReset(const void* data);
  void AddAddressReset();

  // Enters the trace record into the first free slot of `gEventTraceBufArray` (nothing when all are
  // taken), or takes it out again.
  void Register();
  void Deregister();
  // Stores the time word at the write position and advances it by 4 bytes.
  void AddTime();

  const SEventTraceRecord& TraceRecord() const { return fRecord; }

 private:
  bool Records(long bit);
  void AddEvent(unsigned char event);
  void AddValue(unsigned long value);
  void AddData(const void* data);
  void AddAddressEntry(const void* returnAddress);
  size_t PositionOffset(size_t size) const;
  void WriteEntry(uint32_t first, const void* rest, size_t restSize, size_t advance);
  void ReleaseResources();

  SEventTraceRecord fRecord;
};

// Registers `THistoryCollector` with the class registry; called once at system start.
void InitEvents();
