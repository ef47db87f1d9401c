// Marshalling script values into packed big-endian binary records described by type specs, and back.
// A spec is a type code (an integer, or a symbol translated through the ROM's frame of type names),
// a structure [10, field spec, ...], an array [11, element spec, count] or a pointer to an 8-bit
// string [14, encoding]. A buffer has a fixed part, which holds the values and, for strings passed by
// pointer, 32-bit words that locate them, and a variable part right after it that holds those
// strings. A pointer word is the string's offset from the buffer's start plus a base the caller may
// give: host addresses are wider than the words. Characters (codes 13, 15, 16 and character arrays)
// are stored in the handheld's byte order, as numbers are; `encoding` is that of 8-bit characters. The sizing
// pass and the filling pass walk the same specs with the same rules. Errors are results, never thrown; the
// object system's own exceptions (a count that is not an integer, too few values) pass through.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "objects/Ref.h"

class RefVar;
class RefStruct;

constexpr long kMarshalErrNoWord = -70000;          // a value has no unsigned word
constexpr long kMarshalErrUnknownType = -70001;     // an unknown type code
constexpr long kMarshalErrNotAggregate = -70002;    // not an aggregate spec, or a negative count
constexpr long kMarshalErrBufferTooSmall = -70003;  // the buffer ends before the data does

constexpr long kMarshalStructure = 10;
constexpr long kMarshalArray = 11;
constexpr long kMarshalCStringPointer = 14;

// The integer type code of a spec value: an integer as it is, a symbol its slot in the ROM's frame
// of type names (0 without it), anything else 0.
long TranslateTypeMarshalingSymbol(Ref spec);
// The unsigned word a value stands for, stored in out when out is not null: 0, or -70000.
long RefToULong(const RefVar& value, uint32_t* out);

// Rounds the cursor and the size (either may be null) up to a multiple of n, a power of two.
void AlignBuffer(uint8_t** cursor, long* size, long n);
// Aligns both to what the type spec needs: codes 4, 5 and 13 nothing, 3 two, an array its element's
// alignment, everything else four.
void AlignForType(uint8_t** cursor, long* size, Ref spec);
// Aligns to n and stores the value big-endian in n bytes (1, 2 or 4); any other n only counts.
void StuffScalar(uint32_t value, uint8_t** cursor, long* size, long n);
void StuffDouble(double value, uint8_t** cursor, long* size);

// The objects that type code 17 locked while marshalling, so that they stay where they are while the
// buffer is in use. Each object is locked once, unless it was locked already (then it is neither
// locked again nor recorded); the list holds each until `UnlockAll` or its own end unlocks it.
class TMarshalLocks {
 public:
  TMarshalLocks() = default;
  TMarshalLocks(const TMarshalLocks&) = delete;
  TMarshalLocks& operator=(const TMarshalLocks&) = delete;
  ~TMarshalLocks();
  // Locks the value and records it when it is an object that is not locked yet; else nothing.
  void Lock(const RefVar& value);
  void UnlockAll();
  long Count() const;
  Ref At(long k) const;

 private:
  std::vector<std::unique_ptr<RefStruct>> fLocked;
};

// How a marshalling runs beyond its encoding.
struct SMarshalOptions {
  // Added to the variable data's offset in the buffer to make the pointer words.
  uint32_t base = 0;
  // The alternative layout: every scalar takes a whole 32-bit big-endian word (the value's low bytes,
  // zero-extended), aligned to 4; doubles take 8 bytes, strings in line their bytes as ever.
  bool wordScalars = false;
  // Where code 17 records the objects it locks; null: code 17 locks nothing.
  TMarshalLocks* locks = nullptr;
};

// The size of the marshalled arguments (the values' array, element i for spec i; NIL stands for
// zeros) or of one aggregate: the fixed part and the variable part.
long MarshalArgumentSize(const RefVar& values, const RefVar& specs, long* size, unsigned long encoding);
long MarshalArgumentSize(const RefVar& values, const RefVar& specs, long* size, unsigned long encoding,
                         const SMarshalOptions& options);
// Fills the caller's buffer of bufferSize bytes, zeroed first: -70003, writing nothing, when it is
// smaller than the marshalled size. Pointer words hold base plus the data's offset in the buffer.
long MarshalArguments(const RefVar& values, const RefVar& specs, void* buffer, long bufferSize,
                      unsigned long encoding, uint32_t base = 0);
long MarshalArguments(const RefVar& values, const RefVar& specs, void* buffer, long bufferSize,
                      unsigned long encoding, const SMarshalOptions& options);
// The same into a new block (`malloc`) that the caller frees; null on failure.
long MarshalArguments(const RefVar& values, const RefVar& specs, void** bufferOut, unsigned long encoding,
                      uint32_t base = 0);
long MarshalArguments(const RefVar& values, const RefVar& specs, void** bufferOut, unsigned long encoding,
                      const SMarshalOptions& options);
// Adds to size the fixed size of an aggregate spec marshalled from NIL values; other specs add
// nothing. Answers 0 or an error code.
long AggregateSize(const RefVar& spec, long* size);

// A new script value read at *cursor (advanced) for the type spec, never reading at or past end (-70003
// instead). From a word, codes 3, 4, 5 and 13 take a whole 32-bit word. *error gets 0 or an error
// code. Strings in line ([11, 13 or 15, count]) come back as strings.
Ref UnmarshalValue(const uint8_t** cursor, const uint8_t* end, const RefVar& spec, bool fromWord, long* error,
                   unsigned long encoding);
Ref UnmarshalArray(const uint8_t** cursor, const uint8_t* end, const RefVar& spec, long* error,
                   unsigned long encoding);
Ref UnmarshalStruct(const uint8_t** cursor, const uint8_t* end, const RefVar& spec, long* error,
                    unsigned long encoding);
// Whether unmarshalling reads numbers in the handheld's byte order (else the host's); answers the
// previous setting. Callers whose data comes from the handheld set it around their unmarshalling.
bool SetMarshalDeviceOrder(bool deviceOrder);
// A native result word read from its eight bytes as they lie in host memory, from a word.
Ref ConstructReturnValue(uint64_t value, const RefVar& spec, long* error, unsigned long encoding);
// The same in the handheld's byte order; the previous order is restored when an exception passes.
Ref ConstructReturnValueFromDevice(uint64_t value, const RefVar& spec, long* error, unsigned long encoding);
