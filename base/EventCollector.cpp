// History collectors: a ring of timestamped entries in a buffer from the host allocator, entered in
// the global trace table while alive. Every write is checked against the buffer's end, whatever mode
// a caller sets.
#include "base/EventCollector.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/RomBugs.h"
#include "kernel/host/HostAreas.h"
#include "kernel/host/HostMachine.h"

SEventTraceRecord* gEventTraceBufArray[kEventTraceSlots];

namespace {

constexpr size_t kWordSize = 4;
constexpr uint32_t kTimeFlag = 1;  // marks a time word followed by a payload word
constexpr uint32_t kEventByteMask = 0xFF;
constexpr size_t kValueEntrySize = 8;
constexpr unsigned long kLockRangeWired = 1;  // the flag that lock mode 2 passes to LockHeapRange

constexpr long kModeAll =
    kTraceCollecting | kTraceEventBytes | kTraceDataBlocks | kTraceValues | kTraceAddresses;
constexpr long kModeNoValues = kTraceCollecting | kTraceEventBytes | kTraceDataBlocks | kTraceAddresses;
constexpr long kModeBytesOnly = kTraceCollecting | kTraceEventBytes;

uint32_t TimeWord() {
  Int64 clock;
  GetClock(&clock);
  return static_cast<uint32_t>(clock.lo);
}

char* CopyString(const char* text) {
  size_t length = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(length));
  if (copy != nullptr) std::memcpy(copy, text, length);
  return copy;
}

bool LocksResident(long lockMode) {
  return lockMode == kTraceLocked || lockMode == kTraceLockedWired;
}

}  // namespace

constinit const TClassInfo THistoryCollector::kClassInfo =
    MakeClassInfo<THistoryCollector>("THistoryCollector", "TEventCollector");

TEventCollector* TEventCollector::New(const char* implementation) {
  return NewProtocolByName<TEventCollector>("TEventCollector", implementation);
}

void InitEvents() {
  THistoryCollector::kClassInfo.Register();
}

void THistoryCollector::Delete() {
  ReleaseResources();
}

void THistoryCollector::ReleaseResources() {
  SEventTraceRecord& record = fRecord;
  Deregister();
  // Init locks both ranges only once it has a buffer.
  if (LocksResident(record.lockMode) && record.buffer != nullptr) {
    UnlockHeapRange(reinterpret_cast<VAddr>(record.buffer),
                    reinterpret_cast<VAddr>(record.buffer) + record.bufferSize - 1);
    UnlockHeapRange(reinterpret_cast<VAddr>(this), reinterpret_cast<VAddr>(this) + sizeof(*this) - 1);
  }
  std::free(record.buffer);
  std::free(record.format);
  std::free(record.name);
  record = SEventTraceRecord{};
}

void THistoryCollector::Init(unsigned long kind, const char* format, const char* name, int count,
                             int lockMode) {
  SEventTraceRecord& record = fRecord;
  // A second Init must not leave the first one's buffer behind or its record in the table twice.
  ReleaseResources();

  unsigned long payload = 0;
  if (kind != kTraceKindEventWord && __builtin_add_overflow(kind, kWordSize - 1, &payload)) return;
  if (kind != kTraceKindEventWord) payload &= ~(kWordSize - 1);
  record.payloadSize = static_cast<long>(payload);
  record.entryCount = count;
  record.kind = static_cast<long>(kind);
  record.lockMode = lockMode;

  // Sizes too large for the buffer's size field count as an allocation that failed.
  unsigned long entrySize = 0, bufferSize = 0;
  if (count < 1 || payload > LONG_MAX || __builtin_add_overflow(payload, kWordSize, &entrySize) ||
      __builtin_mul_overflow(entrySize, static_cast<unsigned long>(count), &bufferSize) ||
      bufferSize > LONG_MAX)
    return;
  record.buffer = static_cast<uint8_t*>(std::malloc(bufferSize));
  if (record.buffer == nullptr) return;
  record.bufferSize = static_cast<long>(bufferSize);
  if (LocksResident(lockMode)) {
    unsigned long flag = lockMode == kTraceLockedWired ? kLockRangeWired : 0;
    LockHeapRange(reinterpret_cast<VAddr>(record.buffer),
                  reinterpret_cast<VAddr>(record.buffer) + bufferSize - 1, flag);
    LockHeapRange(reinterpret_cast<VAddr>(this), reinterpret_cast<VAddr>(this) + sizeof(*this) - 1, flag);
  }
  if (format != nullptr && (record.format = CopyString(format)) == nullptr) return;
  if (name != nullptr && (record.name = CopyString(name)) == nullptr) return;
  std::memset(record.buffer, 0, bufferSize);
  record.writePosition = record.buffer;
  record.bufferEnd = record.buffer + bufferSize;
  CollectionControl(kCollectionStart);
  Register();
}

bool THistoryCollector::AddDescriptions(EventTraceCauseDesc* table, int count) {
  SEventTraceRecord& record = fRecord;
  if (record.descriptionCount >= kMaxTraceDescriptions) return false;
  record.descriptions[record.descriptionCount++] = STraceDescription{table, count};
  return RomBugFixed();
}

void THistoryCollector::CollectionControl(int code) {
  SEventTraceRecord& record = fRecord;
  switch (code) {
    case kCollectionRestart:
      record.writePosition = record.buffer;
      [[fallthrough]];
    case kCollectionStart:
      if (record.buffer == nullptr)
        record.mode = 0;
      else if (record.kind == static_cast<long>(kTraceKindWord))
        record.mode = kModeAll;
      else if (record.kind > static_cast<long>(kTraceKindWord))
        record.mode = kModeNoValues;
      else
        record.mode = kModeBytesOnly;
      break;
    default:
      record.mode = code;
      break;
  }
}

void THistoryCollector::Register() {
  EnterFIQAtomic();
  bool present = false;
  for (SEventTraceRecord* slot : gEventTraceBufArray)
    present = present || slot == &fRecord;
  for (SEventTraceRecord*& slot : gEventTraceBufArray) {
    if (present) break;
    if (slot == nullptr) {
      slot = &fRecord;
      break;
    }
  }
  ExitFIQAtomic();
}

void THistoryCollector::Deregister() {
  EnterFIQAtomic();
  for (SEventTraceRecord*& slot : gEventTraceBufArray) {
    if (slot == &fRecord) slot = nullptr;
  }
  ExitFIQAtomic();
}

void THistoryCollector::AddTime() {
  SEventTraceRecord& record = fRecord;
  if (record.buffer == nullptr || record.bufferSize < static_cast<long>(kWordSize)) return;
  // A position with no room for the word wraps to the start rather than writing past the end.
  size_t offset = PositionOffset(kWordSize);
  uint32_t time = TimeWord();
  std::memcpy(record.buffer + offset, &time, kWordSize);
  record.writePosition = record.buffer + offset + kWordSize;
}

// Writes one entry, a first word and then restSize bytes, and advances by `advance` bytes (at least
// the entry's size). The entry goes at the buffer start when it would not fit before the end; the
// position wraps to the start when it reaches the end.
void THistoryCollector::WriteEntry(uint32_t first, const void* rest, size_t restSize, size_t advance) {
  SEventTraceRecord& record = fRecord;
  size_t size = kWordSize + restSize;
  if (record.buffer == nullptr || size > static_cast<size_t>(record.bufferSize)) return;
  size_t offset = PositionOffset(size);
  std::memcpy(record.buffer + offset, &first, kWordSize);
  if (restSize != 0) std::memcpy(record.buffer + offset + kWordSize, rest, restSize);
  offset += advance > size ? advance : size;
  record.writePosition =
      offset >= static_cast<size_t>(record.bufferSize) ? record.buffer : record.buffer + offset;
}

// The write position as an offset into the buffer, or 0 when it lies outside the buffer or an entry
// of size bytes would not fit before the end. The buffer is present.
size_t THistoryCollector::PositionOffset(size_t size) const {
  auto start = reinterpret_cast<uintptr_t>(fRecord.buffer);
  auto position = reinterpret_cast<uintptr_t>(fRecord.writePosition);
  auto bufferSize = static_cast<size_t>(fRecord.bufferSize);
  if (position < start || position - start > bufferSize) return 0;
  size_t offset = position - start;
  return bufferSize - offset < size ? 0 : offset;
}

bool THistoryCollector::Records(long bit) {
  if ((fRecord.mode & bit) != 0) return true;
  if ((fRecord.mode & kTraceRestartOnEvent) == 0) return false;
  CollectionControl(kCollectionRestart);
  return (fRecord.mode & bit) != 0;
}

void THistoryCollector::AddEvent(unsigned char event) {
  size_t entrySize = static_cast<size_t>(fRecord.payloadSize) + kWordSize;
  if (fRecord.kind == static_cast<long>(kTraceKindEventWord)) {
    WriteEntry((TimeWord() & ~kEventByteMask) | event, nullptr, 0, entrySize);
    return;
  }
  uint32_t word = event;
  WriteEntry(TimeWord() | kTimeFlag, &word, kWordSize, entrySize);
}

void THistoryCollector::AddValue(unsigned long value) {
  auto word = static_cast<uint32_t>(value);
  WriteEntry(TimeWord() | kTimeFlag, &word, kWordSize, kValueEntrySize);
}

void THistoryCollector::AddData(const void* data) {
  if (data == nullptr) return;
  WriteEntry(TimeWord() | kTimeFlag, data, static_cast<size_t>(fRecord.kind),
             static_cast<size_t>(fRecord.payloadSize) + kWordSize);
}

void THistoryCollector::AddAddressEntry(const void* returnAddress) {
  auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(returnAddress));
  WriteEntry(TimeWord(), &word, kWordSize, static_cast<size_t>(fRecord.payloadSize) + kWordSize);
}

void THistoryCollector::Add(unsigned char event) {
  if (Records(kTraceEventBytes)) AddEvent(event);
}

void THistoryCollector::Add(unsigned long value) {
  if (Records(kTraceValues)) AddValue(value);
}

void THistoryCollector::Add(const void* data) {
  if (Records(kTraceDataBlocks)) AddData(data);
}

// Not inlined, so that the return address is the caller's.
[[gnu::noinline]] void THistoryCollector::AddAddress() {
  const void* caller = __builtin_return_address(0);
  if (Records(kTraceAddresses)) AddAddressEntry(caller);
}

void THistoryCollector::AddReset(unsigned char event) {
  CollectionControl(kCollectionRestart);
  if ((fRecord.mode & kTraceEventBytes) != 0) AddEvent(event);
}

void THistoryCollector::AddReset(unsigned long value) {
  CollectionControl(kCollectionRestart);
  if ((fRecord.mode & kTraceValues) != 0) AddValue(value);
}

void THistoryCollector::AddReset(const void* data) {
  CollectionControl(kCollectionRestart);
  if ((fRecord.mode & kTraceDataBlocks) != 0) AddData(data);
}

[[gnu::noinline]] void THistoryCollector::AddAddressReset() {
  const void* caller = __builtin_return_address(0);
  CollectionControl(kCollectionRestart);
  if ((fRecord.mode & kTraceAddresses) != 0) AddAddressEntry(caller);
}
