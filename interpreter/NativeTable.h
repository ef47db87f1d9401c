// The native table: one row for every native function that the system's subsystems register by host
// name, pairing the identifier that native function objects carry with the script name, the argument
// count and the host name. The rows are constant data (ROMNativeTable.cpp); each subsystem adds its
// own section there as it is built.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The texts of the system's own rows, each ended by a zero byte.
extern const char* const kSystemNativeText;

// A row's script or host name. The system's own rows hold an offset into one text pool
// (kSystemNativeText), so that the rows are constant data the loader never relocates. Rows made at run
// time from a text they do not own (tests' own tables) keep that text's address in a side list and hold
// its index there with the top bit set; such a text must outlive the row, as a pointer's would.
class SNativeText {
 public:
  static constexpr uint32_t kListed = uint32_t{1} << 31;
  // An offset into kSystemNativeText: only the table's own rows, made when it is compiled.
  static constexpr SNativeText AtPoolOffset(uint32_t offset) { return SNativeText(offset, 0); }
  // The empty text.
  constexpr SNativeText() : word_(0) {}
  // A text kept where it lies (never null).
  SNativeText(const char* text);  // NOLINT: rows are written with their names as literals
  // Where a text of the system's own rows lies in kSystemNativeText (those rows hold no other).
  constexpr uint32_t PoolOffset() const { return word_; }
  // NOLINTNEXTLINE: the names read as texts wherever a row is read
  operator const char*() const {
    return (word_ & kListed) == 0 ? kSystemNativeText + word_ : ListedText(word_);
  }

 private:
  constexpr SNativeText(uint32_t word, int) : word_(word) {}
  static const char* ListedText(uint32_t word);
  uint32_t word_;
};

struct ROMNativeEntry {
  SNativeText name;      // the script name: a global function's name, or a method's slot name
  uint32_t identifier;   // below 2^25 and a multiple of 4; one native has one identifier
  uint32_t romAddress;   // shown in messages only; 0 throughout this system's own table
  int32_t argCount;      // the number of arguments with which scripts call the native
  SNativeText hostName;  // the name under which the host function is registered
};

// The identifier of row `index` of section `group`: (group << 14) | (index << 2), so that groups up to
// 2047 with up to 4096 rows each stay below 2^25, and every identifier reads as an integer reference.
constexpr uint32_t NativeIdentifier(uint32_t group, uint32_t index) {
  return (group << 14) | (index << 2);
}
constexpr uint32_t kNativeIdentifierLimit = uint32_t{1} << 25;
// The row of `Stringer`, the joiner of texts that compiled code calls for `&` and `&&` (the object
// text's section, 17): the interpreter's appends into a variable stand in for it while a row is bound
// to it.
constexpr uint32_t kStringerNativeIdentifier = NativeIdentifier(17, 3);

// The table: global functions, then methods. Row numbers run over both arrays, globals first.
extern const ROMNativeEntry* gROMNativeEntries;
extern long gROMNativeCount;
extern const ROMNativeEntry* gROMMethodEntries;
extern long gROMMethodCount;

// The hash by which host names are found in the name index: eight bytes at a time, little-endian,
// the same whether it runs when the table is compiled or at run time.
// length is the name's length in bytes.
constexpr uint32_t NativeHostNameHash(const char* name, size_t length) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15;
  auto word = [&](size_t at, size_t count) {
    uint64_t value = 0;
    if (!std::is_constant_evaluated() && count == 8) {
      std::memcpy(&value, name + at, 8);
      if constexpr (std::endian::native == std::endian::little) return value;
      value = 0;
    }
    for (size_t n = 0; n < count; ++n)
      value |= uint64_t{static_cast<unsigned char>(name[at + n])} << (8 * n);
    return value;
  };
  uint64_t hash = length;
  size_t k = 0;
  for (; k + 8 <= length; k += 8)
    hash = (hash ^ word(k, 8)) * kMultiplier;
  hash = (hash ^ word(k, length - k)) * kMultiplier;
  return static_cast<uint32_t>(hash >> 32);
}
constexpr uint32_t NativeHostNameHash(const char* name) {
  return NativeHostNameHash(name, __builtin_strlen(name));
}

// The system's own rows.
extern const ROMNativeEntry* const kSystemNativeEntries;
extern const long kSystemNativeCount;
// The stored symbol hash of each of the system's global rows' script names, made when the table is
// compiled.
extern const uint32_t* const kSystemNativeNameHashes;
// The symbol table hash (`SymbolTableHash`) of each of the system's global rows' script names, made
// when the table is compiled.
extern const uint32_t* const kSystemNativeNameTableHashes;
// The length of each of the system's global rows' script names.
extern const uint32_t* const kSystemNativeNameLengths;
// A key of the system's global rows as compiled (identifiers, counts and script names, in order), made
// when the table is compiled: a record made from the table elsewhere is valid only under the same key.
extern const uint64_t kSystemNativeTableKey;
// Whether no two of the system's global rows have one script name (as symbols: ASCII letters folded).
extern const bool kSystemNativeNamesDistinct;
// The system's global rows in the order a sorted frame map holds their names (by stored hash, then
// as symbols compare), made when the table is compiled.
extern const uint32_t* const kSystemGlobalRowsInMapOrder;
// `NativeHostNameHash` of each of the system's rows' host names, globals then methods.
extern const uint32_t* const kSystemHostNameHashes;
// A host name's hash and length in one word, so that a row's name is told from another by one compare.
constexpr uint64_t NativeHostNameKey(uint32_t hash, uint32_t length) {
  return uint64_t{hash} << 32 | length;
}
// `NativeHostNameKey` of each of the system's rows' host names, globals then methods.
extern const uint64_t* const kSystemHostNameKeys;
extern const ROMNativeEntry* const kSystemMethodEntries;
extern const long kSystemMethodCount;

// The name index over the system's rows, globals then methods, made when the table is compiled: bucket
// `hash & (kSystemHostNameBucketCount - 1)` of a host name's `NativeHostNameHash` holds the first row
// (plus 1; 0 for none) whose host name's hash picks it, and each row's link the next such row (plus 1),
// so that every chain runs in increasing row order.
extern const long kSystemHostNameBucketCount;  // a power of 2
extern const uint32_t* const kSystemHostNameBuckets;
extern const uint32_t* const kSystemHostNameLinks;

// The system's rows by section, as the binding tables lay them out: each section number below
// kNativeIdentifierLimit >> 14 owns `length` positions from `start`, one per row up to its last, and
// the positions of all sections number kSystemNativePositionCount.
struct SNativeSectionRows {
  uint32_t start;
  uint32_t length;
};
extern const SNativeSectionRows* const kSystemNativeSections;
extern const uint32_t kSystemNativePositionCount;
// The global row (plus 1; 0 for none) whose identifier owns each of those positions.
extern const uint32_t* const kSystemGlobalRowAtPosition;
// The position of each of the system's rows, globals then methods.
extern const uint32_t* const kSystemRowPositions;
// A key of the system's rows as compiled (identifiers, counts, positions and host names, in order): an
// index of the host names made from the table elsewhere is valid only under the same key.
extern const uint64_t kSystemNativeHostTableKey;
// Room for a binding number at each of those positions, zero when the program is loaded.
extern uint32_t* const kSystemNativePositionRoom;
