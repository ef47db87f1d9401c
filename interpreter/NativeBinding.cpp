// The name index over the native table and the binding table of identifiers to host functions. Both
// are built by the first registration and live for the process; registrations only add or replace.
#include "interpreter/NativeBinding.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "base/Exceptions.h"
#include "interpreter/Functions.h"
#include "interpreter/Instructions.h"
#include "objects/ArraySlots.h"
#include "objects/BakedImages.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "objects/ROMExtensionHeaders.h"
#include "objects/Symbols.h"

SNativeRowTables gNativeRows;

namespace {

constexpr long kMinimumNameBuckets = 4096;
constexpr long kInitialBindingCapacity = 64;
// An identifier is (section << 14) | (row << 2): see `NativeIdentifier`.
constexpr unsigned kSectionShift = 14;
constexpr uint32_t kRowBits = (uint32_t{1} << kSectionShift) - 1;
constexpr long kSectionCount = long{kNativeIdentifierLimit >> kSectionShift};

// The name index: bucket and link values are row numbers plus 1; 0 ends a chain. Each row's host name's
// hash and length are kept beside it, so that a chain is walked comparing names only where both agree. The
// system's own table brings its index made when it was compiled; another table's is made here, in the
// owned arrays.
const uint32_t* sNameBuckets = nullptr;
long sNameBucketCount = 0;
const uint32_t* sNextRow = nullptr;
const uint64_t* sRowHostKeys = nullptr;  // `NativeHostNameKey` of each row's host name
uint32_t* sOwnedNameBuckets = nullptr;
uint32_t* sOwnedNextRow = nullptr;
uint64_t* sOwnedRowHostKeys = nullptr;

// The bindings, and an index over them by section and row, so that an identifier finds its binding
// in a few loads (natives that carry their identifier are resolved so on every call). The index is
// laid out by the first registration from the table's identifiers: each section that has rows owns
// `length` positions from `start` in sRowPositions, one per row up to its last; a position holds a
// binding's number plus 1, or 0 while the row is unbound.
using SSectionRows = SNativeSectionRows;
SNativeBinding* sBindings = nullptr;
long sBindingCount = 0;
long sBindingCapacity = 0;
const SSectionRows* sSections = nullptr;
SSectionRows* sOwnedSections = nullptr;
uint32_t* sRowPositions = nullptr;
// Each row's position, where the table lays it out when it is compiled (the system's); else null.
const uint32_t* sPositionOfRow = nullptr;
// Whether the system's positions' room has been written since the program was loaded.
bool sSystemRoomUsed = false;

long TotalRows() {
  return gROMNativeCount + gROMMethodCount;
}

const ROMNativeEntry& RowAt(long row) {
  return row < gROMNativeCount ? gROMNativeEntries[row] : gROMMethodEntries[row - gROMNativeCount];
}

bool SystemTable() {
  return gROMNativeEntries == kSystemNativeEntries && gROMNativeCount == kSystemNativeCount &&
         gROMMethodEntries == kSystemMethodEntries && gROMMethodCount == kSystemMethodCount;
}

// Inserting from the last row to the first at the head of each chain leaves every chain in increasing
// row order.
void BuildNameIndex() {
  if (SystemTable()) {
    sNameBuckets = kSystemHostNameBuckets;
    sNameBucketCount = kSystemHostNameBucketCount;
    sNextRow = kSystemHostNameLinks;
    sRowHostKeys = kSystemHostNameKeys;
    return;
  }
  long rows = TotalRows();
  long buckets = kMinimumNameBuckets;
  while (buckets < 2 * rows)
    buckets *= 2;
  size_t rowRoom = static_cast<size_t>(rows > 0 ? rows : 1);
  auto* bucketArray = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(buckets), sizeof(uint32_t)));
  auto* links = static_cast<uint32_t*>(std::calloc(rowRoom, sizeof(uint32_t)));
  auto* keys = static_cast<uint64_t*>(std::calloc(rowRoom, sizeof(uint64_t)));
  if (bucketArray == nullptr || links == nullptr || keys == nullptr) {
    std::free(bucketArray);
    std::free(links);
    std::free(keys);
    OutOfMemory();
  }
  for (long row = rows - 1; row >= 0; --row) {
    const char* hostName = RowAt(row).hostName;
    size_t length = std::strlen(hostName);
    uint32_t hash = NativeHostNameHash(hostName, length);
    long bucket = static_cast<long>(hash & static_cast<uint32_t>(buckets - 1));
    keys[row] = NativeHostNameKey(hash, static_cast<uint32_t>(length));
    links[row] = bucketArray[bucket];
    bucketArray[bucket] = static_cast<uint32_t>(row + 1);
  }
  sOwnedNameBuckets = bucketArray;
  sOwnedNextRow = links;
  sOwnedRowHostKeys = keys;
  sNameBuckets = bucketArray;
  sNameBucketCount = buckets;
  sNextRow = links;
  sRowHostKeys = keys;
}

// Whether the first length bytes of a and b are the same, a and b each at least length bytes long: a
// word at a time, the last word overlapping the one before where length is not a multiple of its size
// (the system's host names mostly take two words).
[[gnu::always_inline]] inline bool SameBytes(const char* a, const char* b, size_t length) {
  auto differ = [&](size_t at, auto word) {
    decltype(word) x;
    decltype(word) y;
    std::memcpy(&x, a + at, sizeof x);
    std::memcpy(&y, b + at, sizeof y);
    return x ^ y;
  };
  if (length >= 8) {
    size_t at = 0;
    for (; at + 16 < length; at += 8)
      if (differ(at, uint64_t{}) != 0) return false;
    // From at, 9 to 16 bytes are left (8 only where length is 8).
    return (differ(at, uint64_t{}) | differ(length - 8, uint64_t{})) == 0;
  }
  if (length >= 4) return (differ(0, uint32_t{}) | differ(length - 4, uint32_t{})) == 0;
  for (size_t at = 0; at < length; ++at)
    if (a[at] != b[at]) return false;
  return true;
}

// `SameBytes` for a registration's name against a row's: both at least 8 bytes where length is, the
// first and last words compared together, and the words between (names over 16 bytes) in turn.
[[gnu::always_inline]] inline bool SameName(const char* a, const char* b, size_t length) {
  auto word = [](const char* at) {
    uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
  };
  if (length < 8) return SameBytes(a, b, length);
  if (((word(a) ^ word(b)) | (word(a + length - 8) ^ word(b + length - 8))) != 0) return false;
  for (size_t at = 8; at + 8 < length; at += 8)
    if (word(a + at) != word(b + at)) return false;
  return true;
}

// Where an identifier's binding number is kept, or null for one that names no row of the table
// (identifiers outside the rule of `NativeIdentifier` included).
uint32_t* RowPosition(unsigned long identifier) {
  if (identifier >= kNativeIdentifierLimit || (identifier & 3) != 0) return nullptr;
  const SSectionRows& section = sSections[identifier >> kSectionShift];
  uint32_t row = static_cast<uint32_t>(identifier & kRowBits) >> 2;
  return row < section.length ? &sRowPositions[section.start + row] : nullptr;
}

void BuildRowIndex() {
  uint32_t total = 0;
  const SSectionRows* laidOut = nullptr;
  if (SystemTable()) {
    laidOut = kSystemNativeSections;
    total = kSystemNativePositionCount;
  } else {
    auto* sections =
        static_cast<SSectionRows*>(std::calloc(static_cast<size_t>(kSectionCount), sizeof(SSectionRows)));
    if (sections == nullptr) OutOfMemory();
    long rows = TotalRows();
    for (long k = 0; k < rows; ++k) {
      uint32_t identifier = RowAt(k).identifier;
      if (identifier >= kNativeIdentifierLimit || (identifier & 3) != 0) continue;
      SSectionRows& section = sections[identifier >> kSectionShift];
      section.length = std::max(section.length, ((identifier & kRowBits) >> 2) + 1);
    }
    for (long k = 0; k < kSectionCount; ++k) {
      sections[k].start = total;
      total += sections[k].length;
    }
    sOwnedSections = sections;
    laidOut = sections;
  }
  // The system's table takes its positions' room as loaded (zero), once it has been cleared after
  // any earlier use. Unused, each of its pages is first written here (a zero where a zero is), so that
  // it costs the process one fault, where a registration's read of a position and then its write
  // would cost two (the shared page of zeros, then a page of its own).
  uint32_t* positions = nullptr;
  if (laidOut == kSystemNativeSections) {
    if (sSystemRoomUsed) {
      std::memset(kSystemNativePositionRoom, 0, total * sizeof(uint32_t));
    } else {
      constexpr uintptr_t kPageSize = 4096;  // or a part of one
      auto* room = reinterpret_cast<volatile char*>(kSystemNativePositionRoom);
      size_t bytes = total * sizeof(uint32_t);
      // The room's first byte, then the first byte of each page after it.
      for (size_t at = 0; at < bytes;
           at = (reinterpret_cast<uintptr_t>(room + at) / kPageSize + 1) * kPageSize - reinterpret_cast<uintptr_t>(room))
        room[at] = 0;
    }
    sSystemRoomUsed = true;
    positions = kSystemNativePositionRoom;
  } else {
    positions = static_cast<uint32_t*>(std::calloc(total > 0 ? total : 1, sizeof(uint32_t)));
  }
  if (positions == nullptr) {
    std::free(sOwnedSections);
    sOwnedSections = nullptr;
    OutOfMemory();
  }
  sSections = laidOut;
  sRowPositions = positions;
  sPositionOfRow = laidOut == kSystemNativeSections ? kSystemRowPositions : nullptr;
  gNativeRows.sections = laidOut;
  gNativeRows.positions = positions;
}

// Doubles the room. The first room holds a binding for every row (at least 64), since each identifier
// is bound at most once: start-up binds most rows, and would otherwise grow the table again and again.
// On failure nothing has changed.
void GrowBindings() {
  long capacity = sBindingCapacity * 2;
  if (sBindingCapacity == 0) {
    capacity = kInitialBindingCapacity;
    while (capacity < TotalRows())
      capacity *= 2;
  }
  auto* bindings = static_cast<SNativeBinding*>(
      std::realloc(sBindings, static_cast<size_t>(capacity) * sizeof(SNativeBinding)));
  if (bindings == nullptr) OutOfMemory();
  sBindings = bindings;
  gNativeRows.bindings = bindings;
  sBindingCapacity = capacity;
}

// Bumped by every binding made or replaced, so that an install sees whether any row changed since the
// last one.
uint64_t sBindingChanges = 0;
// The bindings' generation, new whenever every binding is forgotten, and the bindings replaced (a row
// bound to another function or count than it had) in it: what a batch's mark is compared with.
uint64_t sBindingGeneration = 1;
uint64_t sBindingReplacements = 0;

// The ROM's frame that start-up clones the functions frame from, read once for the system's table:
// for each global row, the count slot of the native that the row's name holds there carrying the
// row's own identifier (as `IsSameHostNative` takes one: read-only, of the plain native class), or NIL
// where the name holds none. While the functions frame holds that frame's slots, an install would
// set a row only where the row is bound for a count other than its native's there, or is not held
// there at all (the frame may have it from elsewhere): `unready` lists such bound rows, kept by every
// binding made or replaced.
struct SStartFrame {
  Ref frame = NILREF;  // NIL until read
  unsigned long generation = 0;
  bool docStrings = false;
  // By global row: readCounts, or the baked image's record (an adopted image stays mapped for the
  // process's life).
  const Ref* counts = nullptr;
  bool fromRecord = false;
  std::vector<Ref> readCounts;
  std::vector<uint32_t> unready;      // global rows, each once
  std::vector<unsigned char> listed;  // by global row: whether `unready` lists it
};
SStartFrame sStartFrame;

// The system's global row whose identifier is identifier, or -1; *position its position in the
// binding tables (laid out as kSystemNativeSections lays them out).
[[gnu::always_inline]] inline long SystemGlobalRowOf(uint32_t identifier, uint32_t* position) {
  if (identifier >= kNativeIdentifierLimit || (identifier & 3) != 0) return -1;
  const SNativeSectionRows& section = kSystemNativeSections[identifier >> kSectionShift];
  uint32_t row = (identifier & kRowBits) >> 2;
  if (row >= section.length) return -1;
  *position = section.start + row;
  return static_cast<long>(kSystemGlobalRowAtPosition[*position]) - 1;
}

// Keeps `unready` as the row at that position of the binding tables is bound for argCount, once the
// start frame is read: an install leaves the start frame's native for the row alone when the native's
// count is argCount. A position of no global row is not looked at by an install. Inline: each
// registration of a start-up comes here.
// globalRow() gives the global row (plus 1; 0 for none) that owns the position, as
// kSystemGlobalRowAtPosition has it; it is asked only once the start frame is read.
template <typename GlobalRow>
[[gnu::always_inline]] inline void NoteStartFrameRow(GlobalRow globalRow, long argCount) {
  if (ISNIL(sStartFrame.frame)) return;
  long row = static_cast<long>(globalRow()) - 1;
  if (row < 0) return;
  bool held = sStartFrame.counts[row] == MAKEINT(static_cast<int32_t>(argCount));
  unsigned char& listed = sStartFrame.listed[static_cast<size_t>(row)];
  if (held == (listed == 0)) return;
  listed = held ? 0 : 1;
  auto& unready = sStartFrame.unready;
  if (held) {
    unready.erase(std::find(unready.begin(), unready.end(), static_cast<uint32_t>(row)));
  } else {
    unready.push_back(static_cast<uint32_t>(row));
  }
}
[[gnu::always_inline]] inline void NoteStartFrameBinding(uint32_t position, long argCount) {
  NoteStartFrameRow([position] { return kSystemGlobalRowAtPosition[position]; }, argCount);
}

// A registration whose count differs from its row's: reported, and bound all the same.
[[gnu::noinline, gnu::cold]] void ReportOtherCount(const char* name, long argCount, long rowCount) {
  std::fprintf(stderr, "[frames] %s is registered for %ld arguments, the ROM calls it with %ld\n", name, argCount,
               rowCount);
  std::fflush(stderr);
}

// Every row's identifier follows the rule of `NativeIdentifier` (the table's test checks it); a row
// that broke it could not be bound. Whether the binding changed: binding a row again to the function
// and count it has changes nothing an install would do (a start-up registers the soups' natives twice).
// row is the row's number (globals then methods).
// Binds the row of that identifier at that position of the binding tables (see `Bind`); inline, for
// `Bind` and the batches' loop alike.
// globalRow as `NoteStartFrameRow` takes it.
template <typename GlobalRow>
[[gnu::always_inline]] inline bool BindAt(uint32_t position, unsigned long identifier, void* function,
                                          long argCount, GlobalRow globalRow) {
  uint32_t& number = sRowPositions[position];
  // A binding keeps a count as a row does (see `SNativeBinding`).
  auto count = static_cast<int32_t>(argCount);
  if (number != 0) {
    SNativeBinding& binding = sBindings[number - 1];
    if (binding.function == function && binding.argCount == count) return false;
    ++sBindingChanges;
    ++sBindingReplacements;
    NoteStartFrameRow(globalRow, count);
    binding.function = function;
    binding.argCount = count;
    return true;
  }
  ++sBindingChanges;
  NoteStartFrameRow(globalRow, count);
  if (sBindingCount == sBindingCapacity) GrowBindings();
  long added = sBindingCount++;
  sBindings[added] = {function, count, static_cast<uint32_t>(identifier)};
  number = static_cast<uint32_t>(added + 1);
  return true;
}
[[gnu::always_inline]] inline bool BindAt(uint32_t position, unsigned long identifier, void* function,
                                          long argCount) {
  return BindAt(position, identifier, function, argCount,
                [position] { return kSystemGlobalRowAtPosition[position]; });
}

bool Bind(long row, unsigned long identifier, void* function, long argCount) {
  if (sRowPositions == nullptr) BuildRowIndex();
  uint32_t* position = sPositionOfRow != nullptr ? &sRowPositions[sPositionOfRow[row]] : RowPosition(identifier);
  if (position == nullptr) return false;
  return BindAt(static_cast<uint32_t>(position - sRowPositions), identifier, function, argCount);
}

// The stored hash of each global row's script name, made by the first install that needs one: every
// install looks each bound row's name up again.
std::vector<uint32_t> sRowNameHashes;

[[gnu::noinline]] uint32_t OtherTableRowNameHash(long row) {
  if (sRowNameHashes.empty()) {
    sRowNameHashes.resize(static_cast<size_t>(gROMNativeCount));
    for (long k = 0; k < gROMNativeCount; ++k)
      sRowNameHashes[static_cast<size_t>(k)] = SymbolHashFunction(gROMNativeEntries[k].name);
  }
  return sRowNameHashes[static_cast<size_t>(row)];
}

// The system's table brings its hashes: read inline.
inline uint32_t RowNameHash(long row) {
  if (gROMNativeEntries == kSystemNativeEntries) return kSystemNativeNameHashes[row];
  return OtherTableRowNameHash(row);
}

// The functions frame as the last install left it (see `DescribeFunctions`), and the binding changes
// then; empty when unknown.
// Words describing the functions frame: room grown as needed, and how many of them are written.
struct SFunctionsWords {
  std::unique_ptr<uint64_t[]> words;
  size_t room = 0;
  size_t count = 0;
};
SFunctionsWords sInstalledFunctions;
uint64_t sInstalledBindingChanges = 0;

// The global rows bound or rebound since the last install that recorded the functions frame, in the
// order bound (repeats kept); given up, and then not known, when a start-up's worth of registrations
// (twice the global rows) would not fit. The room for that many is taken once, at the first row noted,
// so that a binding only writes the row where it belongs. Rows are noted only while an install's record
// of the frame stands: only an install that finds the frame as recorded reads them, and the install
// that records it clears them. A booted start, whose installs find the ROM's frame ready, notes none;
// a start without the ROM's objects notes those bound after its first install.
struct SRowsBound {
  std::unique_ptr<uint32_t[]> rows;
  size_t room = 0;
  size_t count = 0;
  const uint32_t* begin() const { return rows.get(); }
  const uint32_t* end() const { return rows.get() + count; }
  void clear() { count = 0; }
};
SRowsBound sRowsBoundSinceInstall;
bool sRowsBoundSinceKnown = true;

[[gnu::noinline]] void GiveUpRowsBound() {
  sRowsBoundSinceKnown = false;
  sRowsBoundSinceInstall = {};
}

// Room for twice the global rows, taken while none are noted; false where it cannot be had.
[[gnu::noinline]] bool MakeRowsBoundRoom() {
  size_t room = 2 * static_cast<size_t>(gROMNativeCount);
  auto* rows = new (std::nothrow) uint32_t[room > 0 ? room : 1];
  if (rows == nullptr) return false;
  sRowsBoundSinceInstall.rows.reset(rows);
  sRowsBoundSinceInstall.room = room;
  return true;
}

[[gnu::always_inline]] inline void NoteRowBound(long row) {
  if (row >= gROMNativeCount || !sRowsBoundSinceKnown || sInstalledFunctions.count == 0) return;
  SRowsBound& bound = sRowsBoundSinceInstall;
  if (bound.count == bound.room) {
    // The room, taken for the table's rows, is full only when all of it is used.
    if (bound.room > 0 || !MakeRowsBoundRoom()) {
      GiveUpRowsBound();
      return;
    }
  }
  bound.rows[bound.count++] = static_cast<uint32_t>(row);
}

void ForgetIndexAndBindings() {
  ++sBindingGeneration;
  sStartFrame = {};
  sRowNameHashes.clear();
  sInstalledFunctions.count = 0;
  sRowsBoundSinceInstall = {};  // its room is for the table's row count
  sRowsBoundSinceKnown = true;
  std::free(sOwnedNameBuckets);
  std::free(sOwnedNextRow);
  std::free(sOwnedRowHostKeys);
  std::free(sBindings);
  std::free(sOwnedSections);
  if (sRowPositions != kSystemNativePositionRoom) std::free(sRowPositions);
  sOwnedNameBuckets = nullptr;
  sOwnedNextRow = nullptr;
  sOwnedRowHostKeys = nullptr;
  sNameBuckets = nullptr;
  sNextRow = nullptr;
  sRowHostKeys = nullptr;
  sNameBucketCount = 0;
  sBindings = nullptr;
  sOwnedSections = nullptr;
  sSections = nullptr;
  sRowPositions = nullptr;
  sPositionOfRow = nullptr;
  gNativeRows = {};
  sBindingCount = 0;
  sBindingCapacity = 0;
}

}  // namespace

void RegisterNativeFunction(SHostName hostName, void* function, long argCount) {
  const char* name = hostName.text;
  if (name == nullptr) return;
  if (sNameBuckets == nullptr) BuildNameIndex();
  long bucket = static_cast<long>(hostName.hash & static_cast<uint32_t>(sNameBucketCount - 1));
  uint64_t key = hostName.Key();
  for (uint32_t link = sNameBuckets[bucket]; link != 0; link = sNextRow[link - 1]) {
    if (sRowHostKeys[link - 1] != key) continue;
    const ROMNativeEntry& row = RowAt(static_cast<long>(link) - 1);
    // Of the same length, the row's name and this one are both that long before their ending zeros.
    if (!SameBytes(row.hostName, name, hostName.length)) continue;
    if (row.argCount != argCount) ReportOtherCount(name, argCount, row.argCount);
    if (Bind(static_cast<long>(link) - 1, row.identifier, function, argCount))
      NoteRowBound(static_cast<long>(link) - 1);
  }
}

namespace {

// Binds each of count registrations in turn, as `RegisterNativeFunction` binds one; registration(k)
// gives the k-th's name, its function and count.
template <typename Registration>
[[gnu::always_inline]] inline void RegisterEach(size_t count, Registration registration) {
  if (count == 0) return;
  if (sNameBuckets == nullptr) BuildNameIndex();
  if (sRowPositions == nullptr) BuildRowIndex();
  if (sPositionOfRow == nullptr) {
    // Another table than the system's: each row in turn.
    for (size_t k = 0; k < count; ++k) {
      auto [name, function, argCount] = registration(k);
      RegisterNativeFunction(name, function, argCount);
    }
    return;
  }
  // The system's table: what a binding reads, read once for the batch (a binding writes none of it).
  const uint32_t* buckets = sNameBuckets;
  const auto mask = static_cast<uint32_t>(sNameBucketCount - 1);
  const uint32_t* links = sNextRow;
  const uint64_t* keys = sRowHostKeys;
  const uint32_t* positionOfRow = sPositionOfRow;
  const ROMNativeEntry* globals = gROMNativeEntries;
  const long globalCount = gROMNativeCount;
  const ROMNativeEntry* methods = gROMMethodEntries;
  const char* texts = kSystemNativeText;
  for (size_t k = 0; k < count; ++k) {
    auto [hostName, function, argCount] = registration(k);
    uint64_t key = hostName.Key();
    for (uint32_t link = buckets[hostName.hash & mask]; link != 0; link = links[link - 1]) {
      if (keys[link - 1] != key) continue;
      long rowNumber = static_cast<long>(link) - 1;
      const ROMNativeEntry& row = rowNumber < globalCount ? globals[rowNumber] : methods[rowNumber - globalCount];
      // Of the same length, the row's name and this one are both that long before their ending zeros.
      if (!SameName(texts + row.hostName.PoolOffset(), hostName.text, hostName.length)) continue;
      if (row.argCount != argCount) ReportOtherCount(hostName.text, argCount, row.argCount);
      if (BindAt(positionOfRow[rowNumber], row.identifier, function, argCount)) NoteRowBound(rowNumber);
    }
  }
}

struct SOneRegistration {
  SHostName name;
  void* function;
  long argCount;
};

}  // namespace

void RegisterNativeFunctions(const char* names, const SNativeBatchRow* rows, const SNativeFunctionWord* functions,
                             size_t count, const SNativeBatchBinding* bindings, size_t bindingCount,
                             uint64_t indexKey, SNativeBatchMark* mark) {
  if (count == 0) return;
  if (sRowPositions == nullptr) BuildRowIndex();
  if (sPositionOfRow != nullptr && indexKey == kSystemNativeHostTableKey) {
    // The system's table, as the index the rows were found in was made from: only the bindings, and
    // none where the batch made them in this generation and none has been replaced since.
    if (mark != nullptr && mark->generation == sBindingGeneration && mark->replacements == sBindingReplacements)
      return;
    for (size_t k = 0; k < bindingCount; ++k) {
      const SNativeBatchBinding& binding = bindings[k];
      uint32_t registration = binding.registration & ~SNativeBatchBinding::kOtherCount;
      if ((binding.registration & SNativeBatchBinding::kOtherCount) != 0)
        ReportOtherCount(names + rows[registration].nameAt, binding.argCount, RowAt(binding.row).argCount);
      if (BindAt(binding.position, binding.identifier, functions[registration].Address(), binding.argCount,
                 [&binding] { return binding.globalRow; })) {
        NoteRowBound(binding.row);
      }
    }
    if (mark != nullptr) *mark = {sBindingGeneration, sBindingReplacements};
    return;
  }
  RegisterEach(count, [&](size_t k) {
    const SNativeBatchRow& row = rows[k];
    return SOneRegistration{SHostName::Made(names + row.nameAt, row.length, row.hash), functions[k].Address(),
                            row.argCount};
  });
}

void* ResolveNativeFunction(uint32_t identifier, long* argCount) {
  return BoundNativeFunction(identifier, argCount);
}

bool NativeFunctionIdentifier(const void* function, long argCount, uint32_t* identifier) {
  if (function == nullptr) return false;
  // Only stored objects ask, so a scan of the bindings serves.
  for (long k = 0; k < sBindingCount; ++k) {
    if (sBindings[k].function == function && sBindings[k].argCount == argCount) {
      *identifier = sBindings[k].identifier;
      return true;
    }
  }
  return false;
}

bool StoredNativeWord(Ref word, long argCount, Ref* stored) {
  if (IsROMNativeReference(word)) {
    *stored = word;
    return true;
  }
  uint32_t identifier = 0;
  if (!NativeFunctionIdentifier(HostFunctionAddress(word), argCount, &identifier)) return false;
  *stored = static_cast<Ref>(identifier);
  return true;
}

Ref BoundNativeWord(Ref word, long argCount) {
  if (!IsROMNativeReference(word)) return NILREF;
  if (!ISINT(word)) return word;
  long registeredCount = 0;
  void* function = ResolveNativeFunction(static_cast<uint32_t>(word), &registeredCount);
  if (function == nullptr) return word;
  return registeredCount == argCount ? HostFunctionWord(function) : NILREF;
}

const ROMNativeEntry* ROMNativeAt(uint32_t identifier) {
  for (long k = 0; k < gROMNativeCount; ++k) {
    if (gROMNativeEntries[k].identifier == identifier) return &gROMNativeEntries[k];
  }
  for (long k = 0; k < gROMMethodCount; ++k) {
    if (gROMMethodEntries[k].identifier == identifier) return &gROMMethodEntries[k];
  }
  return nullptr;
}

namespace {

// Whether value is what `MakeCFunction(function, argCount, nullptr)` makes: an array of no class and
// the plain native class, with that host function (or the identifier of a row bound to it with that
// count, as the ROM's natives hold) and count and no documentation string, not locked, and not
// read-only unless it holds an identifier (the ROM's natives are read-only where they lie).
bool IsSameHostNative(Ref value, void* function, long argCount) {
  if (!ISREALPTR(value)) return false;
  ObjHeader* object = ObjectPtr(value);
  long length = gUseCFunctionDocStrings ? kCFunctionDocSlot + 1 : kCFunctionNumArgsSlot + 1;
  if (!object->IsArray() || object->Is(kObjLocked) || NOTNIL(object->objClass) ||
      UnsafeArrayLength(object) != length) {
    return false;
  }
  const Ref* slots = object->Slots();
  bool readOnly = object->Is(kObjReadOnly);
  if (slots[0] != kPlainCFunctionClass ||
      slots[kCFunctionNumArgsSlot] != MAKEINT(static_cast<int32_t>(argCount)) ||
      (gUseCFunctionDocStrings && NOTNIL(slots[kCFunctionDocSlot]))) {
    return false;
  }
  Ref word = slots[kCFunctionPtrSlot];
  if (word == HostFunctionWord(function)) return !readOnly;
  if (!IsROMNativeReference(word)) return false;
  long boundCount = 0;
  return ResolveNativeFunction(static_cast<uint32_t>(word), &boundCount) == function &&
         boundCount == argCount;
}

unsigned char FoldedLetter(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

// The functions frame's tags by stored hash, so that a row's name is found without interning it.
// Reads only: valid until something allocates.
class TTagsByHash {
 public:
  // Whether frame's tags can be read: a frame whose map names each of its slots once.
  static bool Readable(Ref frame) {
    if (!ISREALPTR(frame)) return false;
    ObjHeader* object = ObjectPtr(frame);
    return object->IsFrame() && ComputeMapSize(RefVar(object->objClass)) == UnsafeArrayLength(object);
  }

  // No tags for a frame that is not `Readable`.
  // Inline: its one caller runs it at most once an install.
  [[gnu::always_inline]] explicit TTagsByHash(Ref frame) {
    if (!Readable(frame)) return;
    ObjHeader* object = ObjectPtr(frame);
    long count = UnsafeArrayLength(object);
    fTags.resize(static_cast<size_t>(count));
    // A map of its own (no supermap, a tag for each slot, as `DescribeFunctions` reads one) names
    // the slots in order; any other is walked.
    ObjHeader* map = ISREALPTR(object->objClass) ? ObjectPtr(object->objClass) : nullptr;
    if (map != nullptr && ISNIL(map->Slots()[0]) && UnsafeArrayLength(map) == count + 1) {
      const Ref* tags = map->Slots() + 1;
      for (long k = 0; k < count; ++k)
        fTags[static_cast<size_t>(k)] = {tags[k], k};
    } else {
      GetMapTags(object->objClass, fTags.data());
    }
    // An open table by stored hash, at most half full. Tags go in by slot, so that of tags of one
    // hash a search meets the earlier slot first.
    size_t size = 16;
    fShift = 28;
    while (size < 2 * fTags.size()) {
      size *= 2;
      --fShift;
    }
    fTable.assign(size, 0);
    fHashes.resize(fTags.size());
    size_t mask = size - 1;
    for (size_t k = 0; k < fTags.size(); ++k) {
      uint32_t hash = SymbolHash(fTags[k].tag);
      fHashes[k] = hash;
      size_t at = Home(hash);
      while (fTable[at] != 0)
        at = (at + 1) & mask;
      fTable[at] = static_cast<uint32_t>(k + 1);
    }
    fClaimed.assign(fTags.size(), false);
  }

  // The slot named by the symbol of that name, whose stored hash is hash (symbols are equal by their
  // folded names), or -1; of two such slots, the first.
  long Find(const char* name, uint32_t hash) const {
    size_t mask = fTable.size() - 1;
    for (size_t at = Home(hash); fTable[at] != 0; at = (at + 1) & mask) {
      size_t k = fTable[at] - 1;
      if (fHashes[k] != hash) continue;
      // Names mostly match as written; case folding is for the rest.
      // The stored hash only sums a name's bytes, so names of one hash are common: the first letters,
      // folded as symbols fold them (ASCII letters only), part most of them.
      const char* tagName = SymbolName(fTags[k].tag);
      if (FoldedLetter(tagName[0]) != FoldedLetter(name[0])) continue;
      if (std::strcmp(tagName, name) == 0 || symcmp(tagName, name) == 0) return static_cast<long>(k);
    }
    return -1;
  }

  // Marks a slot as set by a row; answers whether a row had set it already.
  bool Claim(long slot) {
    bool claimed = fClaimed[static_cast<size_t>(slot)];
    fClaimed[static_cast<size_t>(slot)] = true;
    return claimed;
  }

 private:
  // The stored hash only sums a name's bytes: it is mixed before it picks a place.
  size_t Home(uint32_t hash) const { return static_cast<size_t>((hash * 0x9E3779B1u) >> fShift); }

  std::vector<SortedMapTag> fTags;
  std::vector<uint32_t> fHashes;  // each slot's tag's stored hash
  std::vector<uint32_t> fTable;   // slot + 1 by hash; 0 is empty
  unsigned fShift = 28;
  std::vector<bool> fClaimed;
};

// The slot of frame named by the symbol of that name, whose stored hash is hash, or -1: one look at
// each tag of its map and the maps under it (a map's own tags name the frame's last slots, those of
// the map under it the slots before). Of two such slots, the first. With settled, the tail of the
// frame's map (see `SettleFrameMapTail`) has been merged into order. Reads only.
long FindTagByScan(Ref frame, const char* name, uint32_t hash, bool settled = false) {
  ObjHeader* object = ObjectPtr(frame);
  long end = UnsafeArrayLength(object);
  long found = -1;
  for (Ref map = object->objClass; ISREALPTR(map) && end > 0;) {
    ObjHeader* header = ObjectPtr(map);
    long own = std::min(UnsafeArrayLength(header) - 1, end);
    const Ref* tags = header->Slots() + 1;
    // A sorted map is searched from the first tag of the hash: one of the ROM's, which cannot change,
    // or, when the caller asks, any whose tail the caller has settled.
    bool sorted = settled ? ISINT(header->objClass) && (RINT(header->objClass) & kMapSorted) != 0
                          : IsFixedSortedMap(header);
    for (long k = sorted ? FirstTagNotBelow(tags, own, hash) : 0; k < own; ++k) {
      ObjHeader* symbol = QuietObjectPtr(tags[k]);
      if (symbol == nullptr) continue;
      uint32_t tagHash = 0;
      std::memcpy(&tagHash, symbol->Data(), sizeof tagHash);
      if (tagHash != hash) {
        if (sorted) break;
        continue;
      }
      const char* tagName = symbol->Data() + kSymbolHashSize;
      if (FoldedLetter(tagName[0]) != FoldedLetter(name[0])) continue;
      if (std::strcmp(tagName, name) == 0 || symcmp(tagName, name) == 0) {
        found = end - own + k;
        break;
      }
    }
    end -= own;
    map = header->Slots()[0];
  }
  return found;
}

// With the system's table: the global row whose native value is, named by tag and carrying the row's
// own identifier, made as `MakeCFunction` makes one (the ROM's natives are such), or -1 for anything
// else; *count its count slot, *position the row's position in the binding tables and *object the
// native. Reads only.
[[gnu::always_inline]] inline long RowOfOwnNative(Ref tag, Ref value, Ref* count, uint32_t* position,
                                                  ObjHeader** object) {
  if (!ISREALPTR(value)) return -1;
  ObjHeader* native = QuietObjectPtr(value);
  long length = gUseCFunctionDocStrings ? kCFunctionDocSlot + 1 : kCFunctionNumArgsSlot + 1;
  if (native == nullptr || !native->IsArray() || native->Is(kObjLocked) || NOTNIL(native->objClass) ||
      UnsafeArrayLength(native) != length) {
    return -1;
  }
  const Ref* slots = native->Slots();
  Ref word = slots[kCFunctionPtrSlot];
  if (slots[0] != kPlainCFunctionClass || !IsROMNativeReference(word) ||
      (gUseCFunctionDocStrings && NOTNIL(slots[kCFunctionDocSlot]))) {
    return -1;
  }
  // The system's table lays the binding tables out as kSystemNativeSections does.
  long row = SystemGlobalRowOf(static_cast<uint32_t>(word), position);
  if (row < 0) return -1;
  // The slot must be named by the row's name.
  ObjHeader* symbol = QuietObjectPtr(tag);
  if (symbol == nullptr) return -1;
  uint32_t hash = 0;
  std::memcpy(&hash, symbol->Data(), sizeof hash);
  const char* name = symbol->Data() + kSymbolHashSize;
  const char* rowName = gROMNativeEntries[row].name;
  if (hash != kSystemNativeNameHashes[row] || FoldedLetter(name[0]) != FoldedLetter(rowName[0])) return -1;
  // Mostly the name as the row writes it: as long as the row's (the symbol holds that many letters and
  // an ending zero) and of the same letters. Else compared as symbols compare.
  uint32_t nameLength = kSystemNativeNameLengths[row];
  bool same = symbol->Size() >= static_cast<uint64_t>(kObjHeaderSize + kSymbolHashSize) + nameLength + 1 &&
              name[nameLength] == 0 && SameBytes(name, rowName, nameLength);
  if (!same && symcmp(name, rowName) != 0) return -1;
  *count = slots[kCFunctionNumArgsSlot];
  *object = native;
  return row;
}

// With the system's table: marks in held (by global row) each row whose name's slot in frame holds a
// native carrying the row's own identifier and its bound count (`RowOfOwnNative`): `IsSameHostNative`
// holds for it, so a walk of the rows would leave it alone. One pass over the frame's slots, where
// finding each row's name would hash all the tags. False, marking nothing, for a frame not of one map.
// Reads only.
bool MarkRowsHoldingTheirNatives(Ref frame, std::vector<unsigned char>* held) {
  SFrameSlots slots;
  if (!OnePieceFrameSlots(frame, &slots) || sRowPositions == nullptr) return false;
  held->assign(static_cast<size_t>(gROMNativeCount), 0);
  for (long k = 0; k < slots.count; ++k) {
    Ref argCount = NILREF;
    uint32_t position = 0;
    ObjHeader* native = nullptr;
    long row = RowOfOwnNative(slots.tags[k], slots.values[k], &argCount, &position, &native);
    if (row < 0 || sRowPositions[position] == 0 ||
        argCount != MAKEINT(static_cast<int32_t>(sBindings[sRowPositions[position] - 1].argCount))) {
      continue;
    }
    (*held)[static_cast<size_t>(row)] = 1;
  }
  return true;
}

// Reads into counts (by global row) the count slot of each row's native in the start frame rom (see
// `SStartFrame`), held read-only under a map that is read-only too, so that neither can change while
// a frame holds them; NIL for the other rows. False, reading nothing, where rom's map could change.
bool ReadFrameCounts(Ref rom, Ref* counts) {
  SFrameSlots slots;
  if (!OnePieceFrameSlots(rom, &slots) || !ObjectPtr(ObjectPtr(rom)->objClass)->Is(kObjReadOnly))
    return false;
  std::fill(counts, counts + gROMNativeCount, NILREF);
  for (long k = 0; k < slots.count; ++k) {
    Ref argCount = NILREF;
    uint32_t position = 0;
    ObjHeader* native = nullptr;
    long row = RowOfOwnNative(slots.tags[k], slots.values[k], &argCount, &position, &native);
    if (row >= 0 && native->Is(kObjReadOnly)) counts[row] = argCount;
  }
  return true;
}

// The record of the read that the program puts in the images it bakes, followed by the counts by
// global row (`ReadFrameCounts`) of the ROM's `hostfunctions` frame. The counts depend on that frame
// (the image's own objects, read-only), the table's rows as compiled, the rule the read follows and
// the documentation-strings setting; the record says each.
struct SStartFrameRecord {
  char magic[8];
  uint64_t tableKey;
  uint64_t frame;
  uint32_t docStrings;
  uint32_t rowCount;
};
constexpr char kStartFrameRecordMagic[] = "VeltStFr";
// Changes whenever the read's rule (`RowOfOwnNative`) or the record's layout does, so that a record
// made by a program of another rule is not taken.
constexpr uint64_t kStartFrameReadRule = 3;

// After the counts, what else every start would read of the image's ROM: whether the record's frame
// holds every slot of the ROM's `gfunky` frame with the same values (`HoldsSlotsOf`), which the script
// functions' install asks; and where the ROM extensions' headers lie in the ROM's regions, for the
// regions the image holds (their count, the first one's address and length); and the frequent
// functions' names as the ROM's symbols with where the frame's map holds each (-1 where it does not),
// which the interpreter's set-up reads of the frame's clone (freqKnown 0 where a name is no ROM symbol).
struct SStartFrameFacts {
  uint64_t part;
  uint64_t holdsPart;
  uint64_t regionCount;
  uint64_t region0;
  uint64_t region0Length;
  int64_t headerRegion[kRExCount];
  uint64_t headerOffset[kRExCount];
  uint64_t freqKnown;
  uint64_t freqNames[kFreqFuncCount];
  int64_t freqOffsets[kFreqFuncCount];
};

// The frequent functions' names and places in rom's map, as the facts keep them.
void DescribeFreqFuncs(Ref rom, SStartFrameFacts* facts) {
  facts->freqKnown = 0;
  for (long k = 0; k < kFreqFuncCount; ++k) {
    Ref name = ROMTableSymbol(gFreqFuncInfo[k].name);
    if (ISNIL(name)) return;
    facts->freqNames[k] = static_cast<uint64_t>(name);
    facts->freqOffsets[k] = FrameSlotPosition(rom, name);
  }
  facts->freqKnown = 1;
}

// The ROM's regions as the facts describe them.
void DescribeRegions(SStartFrameFacts* facts) {
  unsigned long address = 0;
  unsigned long length = 0;
  long regions = ROMRegionCount();
  facts->regionCount = static_cast<uint64_t>(regions);
  facts->region0 = regions > 0 ? reinterpret_cast<uintptr_t>(ROMRegion(0, &address, &length)) : 0;
  facts->region0Length = length;
}

uint64_t StartFrameRecordKey() {
  return kSystemNativeTableKey ^ (kStartFrameReadRule * 0x9E3779B97F4A7C15ull);
}

// The record's counts for rom, where the image adopted as the program's own has a record made for rom,
// this table and rule and the documentation-strings setting now; null otherwise.
const Ref* RecordedFrameCounts(Ref rom) {
  unsigned long length = 0;
  const auto* data = static_cast<const char*>(ProgramBakedRecord(&length));
  if (data == nullptr || length < sizeof(SStartFrameRecord) || !SystemTable()) return nullptr;
  SStartFrameRecord record;
  std::memcpy(&record, data, sizeof record);
  if (std::memcmp(record.magic, kStartFrameRecordMagic, sizeof record.magic) != 0 ||
      record.tableKey != StartFrameRecordKey() || record.frame != static_cast<uint64_t>(rom) ||
      record.docStrings != (gUseCFunctionDocStrings ? 1u : 0u) || record.rowCount != gROMNativeCount ||
      length != sizeof record + record.rowCount * sizeof(Ref) + sizeof(SStartFrameFacts)) {
    return nullptr;
  }
  // The frame's map is still read-only, as when the record was made.
  ObjHeader* frame = QuietObjectPtr(rom);
  if (!frame->IsFrame() || !ISREALPTR(frame->objClass) || !QuietObjectPtr(frame->objClass)->Is(kObjReadOnly))
    return nullptr;
  // The record follows the image's 8-aligned arena allocation: its counts are aligned Refs.
  return reinterpret_cast<const Ref*>(data + sizeof record);
}

// Reads the start frame rom (see `SStartFrame`): from the baked image's record where it holds the read
// of rom, else from rom itself; then which bound rows it does not hold. Leaves the start frame unread
// where rom's map could change.
void ReadStartFrame(Ref rom) {
  sStartFrame = {};
  sStartFrame.counts = RecordedFrameCounts(rom);
  sStartFrame.fromRecord = sStartFrame.counts != nullptr;
  if (!sStartFrame.fromRecord) {
    sStartFrame.readCounts.resize(static_cast<size_t>(gROMNativeCount));
    if (!ReadFrameCounts(rom, sStartFrame.readCounts.data())) {
      sStartFrame = {};
      return;
    }
    sStartFrame.counts = sStartFrame.readCounts.data();
  }
  sStartFrame.listed.assign(static_cast<size_t>(gROMNativeCount), 0);
  sStartFrame.frame = rom;
  sStartFrame.generation = gROMConstantsGeneration;
  sStartFrame.docStrings = gUseCFunctionDocStrings;
  for (long k = 0; k < sBindingCount; ++k) {
    uint32_t* position = RowPosition(sBindings[k].identifier);
    if (position != nullptr)
      NoteStartFrameBinding(static_cast<uint32_t>(position - sRowPositions), sBindings[k].argCount);
  }
}

// Whether an install would leave frame as it is because it holds a start frame's slots as cloned
// (others beside them), and that frame holds every bound row's native. Reads the frame only (but for
// settling its map's tail), and the start frame where it is not read yet.
bool HoldsReadyStartFrame(Ref frame) {
  if (!SystemTable() || !kSystemNativeNamesDistinct || sRowPositions == nullptr) return false;
  Ref rom = NILREF;
  for (Ref candidate : {Rhostfunctions, Rhostnatives}) {
    if (HoldsSlotsInOrder(frame, candidate)) {
      rom = candidate;
      break;
    }
  }
  if (ISNIL(rom)) return false;
  if (sStartFrame.frame != rom || sStartFrame.generation != gROMConstantsGeneration ||
      sStartFrame.docStrings != gUseCFunctionDocStrings) {
    ReadStartFrame(rom);
  }
  if (sStartFrame.frame != rom) return false;
  // The few bound rows that the start frame does not hold may be held by the frame's other slots. Its
  // tags are read in order, so its map's tail is put in order first.
  if (!sStartFrame.unready.empty()) SettleFrameMapTailOf(frame);
  for (uint32_t row : sStartFrame.unready) {
    long argCount = 0;
    void* function = ResolveNativeFunction(gROMNativeEntries[row].identifier, &argCount);
    long slot = FindTagByScan(frame, gROMNativeEntries[row].name, RowNameHash(row), true);
    if (slot < 0 || !IsSameHostNative(ObjectPtr(frame)->Slots()[slot], function, argCount)) return false;
  }
  return true;
}

// Where a walk of the functions frame's words goes: written to words (a description), or compared
// with the words there, each run of them at once.
template <bool kCompare>
struct TFunctionsWordsCursor {
  uint64_t* at;
  const uint64_t* end;
  bool Put(uint64_t word) {
    if constexpr (kCompare) {
      return at < end && *at++ == word;
    } else {
      *at++ = word;
      return true;
    }
  }
  // A native's words: its header word, its class and its few slots (at most kMost), unrolled.
  template <long kMost>
  bool PutNative(uint64_t header, Ref objClass, const Ref* slots, long length) {
    static_assert(kMost == 4);
    if constexpr (kCompare) {
      if (end - at < 2 + length) return false;
      uint64_t differ = (at[0] ^ header) | (at[1] ^ static_cast<uint64_t>(objClass));
      switch (length) {
        case 4: differ |= at[5] ^ static_cast<uint64_t>(slots[3]); [[fallthrough]];
        case 3: differ |= at[4] ^ static_cast<uint64_t>(slots[2]); [[fallthrough]];
        case 2: differ |= at[3] ^ static_cast<uint64_t>(slots[1]); [[fallthrough]];
        case 1: differ |= at[2] ^ static_cast<uint64_t>(slots[0]); [[fallthrough]];
        default: break;
      }
      at += 2 + length;
      return differ == 0;
    } else {
      at[0] = header;
      at[1] = static_cast<uint64_t>(objClass);
      switch (length) {
        case 4: at[5] = static_cast<uint64_t>(slots[3]); [[fallthrough]];
        case 3: at[4] = static_cast<uint64_t>(slots[2]); [[fallthrough]];
        case 2: at[3] = static_cast<uint64_t>(slots[1]); [[fallthrough]];
        case 1: at[2] = static_cast<uint64_t>(slots[0]); [[fallthrough]];
        default: break;
      }
      at += 2 + length;
      return true;
    }
  }
  bool PutRun(const Ref* run, size_t count) {
    if constexpr (kCompare) {
      if (static_cast<size_t>(end - at) < count || std::memcmp(at, run, count * sizeof(Ref)) != 0) return false;
    } else {
      std::memcpy(at, run, count * sizeof(Ref));
    }
    at += count;
    return true;
  }
};

// Hands the cursor, in order, everything about the functions frame that an install reads, as words:
// the frame and its map, the slot count, the map's tags and the frame's values (each run in one
// piece), and of each value that may change in place (not read-only) its header and, for one small
// enough to be a native, its class and slots; nothing when the frame is not a frame of one map. A
// description's room is made for the most words the walk can write first. The answer is whether the
// cursor took every word (a compare, whether all were equal). Reads only.
template <bool kCompare>
bool WalkFunctionsWords(Ref frame, SFunctionsWords* words, TFunctionsWordsCursor<kCompare>* cursor) {
  if (!ISREALPTR(frame)) return true;
  ObjHeader* object = ObjectPtr(frame);
  if (!object->IsFrame() || !ISREALPTR(object->objClass)) return true;
  ObjHeader* map = ObjectPtr(object->objClass);
  long count = UnsafeArrayLength(object);
  if (NOTNIL(map->Slots()[0]) || UnsafeArrayLength(map) != count + 1) return true;
  if constexpr (!kCompare) {
    // Grown to twice the most a walk can need, and at least to what a frame holding every row's native
    // besides its slots now would need, so that the installs of a start-up, each over a larger frame
    // (the first holding a few of the rows), write into one buffer: the pages the first install's
    // record touched are those the next one writes again.
    constexpr long kLongestNative = kCFunctionDocSlot + 1;
    auto most = static_cast<size_t>(4 + count * (4 + kLongestNative));
    if (words->room < most) {
      auto room = std::max(2 * most, static_cast<size_t>(4 + (count + gROMNativeCount) * (4 + kLongestNative)));
      words->words.reset(new uint64_t[room]);
      words->room = room;
    }
    cursor->at = words->words.get();
    cursor->end = cursor->at + words->room;
  }
  if (!cursor->Put(static_cast<uint64_t>(frame)) || !cursor->Put(static_cast<uint64_t>(object->objClass)) ||
      !cursor->Put(gUseCFunctionDocStrings ? 1 : 0) || !cursor->Put(static_cast<uint64_t>(count))) {
    return false;
  }
  const Ref* values = object->Slots();
  if (!cursor->PutRun(map->Slots() + 1, static_cast<size_t>(count)) ||
      !cursor->PutRun(values, static_cast<size_t>(count))) {
    return false;
  }
  constexpr long kLongestNative = kCFunctionDocSlot + 1;
  for (long k = 0; k < count; ++k) {
    Ref value = values[k];
    if (!ISREALPTR(value)) continue;
    // As `QuietObjectPtr` finds it: a pointer to anything but a forwarding object is that object.
    ObjHeader* held = ISPTR(value) ? PointerRefAddress(value) : nullptr;
    if (held == nullptr || held->Is(kObjForward)) held = QuietObjectPtr(value);
    // The header is read once, before anything is written: the record's words are of its type.
    const uint64_t header = held->sizeAndFlags;
    if ((header & kObjReadOnly) != 0) continue;
    long length = UnsafeArrayLength(held);
    if ((header & kObjKindMask) != kArrayObject || length < 0 || length > kLongestNative) {
      if (!cursor->Put(header)) return false;
      continue;
    }
    if (!cursor->template PutNative<kLongestNative>(header, held->objClass, held->Slots(), length)) return false;
  }
  return true;
}

// Writes the words describing the functions frame into out.
void DescribeFunctions(Ref frame, SFunctionsWords* out) {
  TFunctionsWordsCursor<false> cursor{nullptr, nullptr};
  WalkFunctionsWords(frame, out, &cursor);
  out->count = cursor.at == nullptr ? 0 : static_cast<size_t>(cursor.at - out->words.get());
}

// Whether words are what `DescribeFunctions` would write for the frame as it is now, compared as the
// walk goes: nothing is written. Reads only.
bool StillDescribes(Ref frame, const SFunctionsWords& words) {
  TFunctionsWordsCursor<true> cursor{words.words.get(), words.words.get() + words.count};
  bool whole = WalkFunctionsWords(frame, nullptr, &cursor);
  return whole && cursor.at == cursor.end;
}

// Whether frame and its map are those that words describe (their first two words): a quick answer
// before the whole description is made again.
bool SameFrameAndMap(Ref frame, const SFunctionsWords& words) {
  if (words.count < 2 || static_cast<uint64_t>(frame) != words.words[0] || !ISREALPTR(frame)) return false;
  return static_cast<uint64_t>(ObjectPtr(frame)->objClass) == words.words[1];
}

// Records that the functions frame is as sInstalledFunctions describes it after this install.
void NoteInstalledAsDescribed() {
  sInstalledBindingChanges = sBindingChanges;
  sRowsBoundSinceInstall.clear();
  sRowsBoundSinceKnown = true;
}

// Records the functions frame as this install leaves it.
void NoteInstalled(Ref frame) {
  DescribeFunctions(frame, &sInstalledFunctions);
  NoteInstalledAsDescribed();
}

}  // namespace

const void* MakeStartFrameRecord(unsigned long* length) {
  *length = 0;
  if (!SystemTable() || !ISREALPTR(Rhostfunctions)) return nullptr;
  std::vector<Ref> counts(static_cast<size_t>(gROMNativeCount));
  if (!ReadFrameCounts(Rhostfunctions, counts.data())) return nullptr;
  SStartFrameFacts facts{};
  facts.part = static_cast<uint64_t>(Rgfunky);
  if (ISREALPTR(Rgfunky) && HoldsSlotsOf(Rhostfunctions, Rgfunky)) facts.holdsPart = 1;
  DescribeRegions(&facts);
  DescribeFreqFuncs(Rhostfunctions, &facts);
  RExHeaderPlace places[kRExCount];
  ScanForRExHeaders(places);
  for (unsigned long n = 0; n < kRExCount; ++n) {
    facts.headerRegion[n] = places[n].region;
    facts.headerOffset[n] = places[n].offset;
  }
  unsigned long size = sizeof(SStartFrameRecord) + counts.size() * sizeof(Ref) + sizeof facts;
  auto* at = static_cast<char*>(ArenaAlloc(size));
  if (at == nullptr) return nullptr;
  SStartFrameRecord record{};
  std::memcpy(record.magic, kStartFrameRecordMagic, sizeof record.magic);
  record.tableKey = StartFrameRecordKey();
  record.frame = static_cast<uint64_t>(Rhostfunctions);
  record.docStrings = gUseCFunctionDocStrings ? 1 : 0;
  record.rowCount = static_cast<uint32_t>(counts.size());
  std::memcpy(at, &record, sizeof record);
  std::memcpy(at + sizeof record, counts.data(), counts.size() * sizeof(Ref));
  std::memcpy(at + sizeof record + counts.size() * sizeof(Ref), &facts, sizeof facts);
  *length = size;
  return at;
}

bool RecordedFrameHoldsSlotsOf(Ref rom, Ref part, bool* holds) {
  const Ref* counts = RecordedFrameCounts(rom);
  if (counts == nullptr || !ISREALPTR(part)) return false;
  SStartFrameFacts facts;
  std::memcpy(&facts, counts + gROMNativeCount, sizeof facts);
  if (facts.part != static_cast<uint64_t>(part)) return false;
  // The part and its map are read-only, as the frame's map is: neither has changed since the bake.
  ObjHeader* frame = QuietObjectPtr(part);
  if (!frame->IsFrame() || !frame->Is(kObjReadOnly) || !ISREALPTR(frame->objClass) ||
      !QuietObjectPtr(frame->objClass)->Is(kObjReadOnly))
    return false;
  *holds = facts.holdsPart != 0;
  return true;
}

bool RecordedRExHeaders(RExHeaderPlace (&places)[kRExCount]) {
  const Ref* counts = RecordedFrameCounts(Rhostfunctions);
  if (counts == nullptr) return false;
  SStartFrameFacts facts;
  std::memcpy(&facts, counts + gROMNativeCount, sizeof facts);
  SStartFrameFacts now{};
  DescribeRegions(&now);
  if (facts.regionCount != now.regionCount || facts.region0 != now.region0 ||
      facts.region0Length != now.region0Length)
    return false;
  for (unsigned long n = 0; n < kRExCount; ++n) {
    if (facts.headerRegion[n] < -1 || facts.headerRegion[n] >= static_cast<int64_t>(facts.regionCount))
      return false;
    places[n] = RExHeaderPlace{static_cast<long>(facts.headerRegion[n]), facts.headerOffset[n]};
  }
  return true;
}

bool RecordedFreqFuncs(Ref frame, Ref* names, Ref* functions) {
  if (NOTNIL(gROMBuiltinFunctions) || !ISREALPTR(frame)) return false;
  const Ref* counts = RecordedFrameCounts(Rhostfunctions);
  if (counts == nullptr) return false;
  SStartFrameFacts facts;
  std::memcpy(&facts, counts + gROMNativeCount, sizeof facts);
  if (facts.freqKnown != 1) return false;
  // Under the map the record read (read-only, as `RecordedFrameCounts` checked), the frame holds each
  // tag where the map does.
  ObjHeader* object = QuietObjectPtr(frame);
  if (object == nullptr || !object->IsFrame() || object->objClass != QuietObjectPtr(Rhostfunctions)->objClass)
    return false;
  long count = UnsafeArrayLength(object);
  for (long k = 0; k < kFreqFuncCount; ++k) {
    if (facts.freqOffsets[k] < -1 || facts.freqOffsets[k] >= count) return false;
  }
  for (long k = 0; k < kFreqFuncCount; ++k) {
    names[k] = static_cast<Ref>(facts.freqNames[k]);
    functions[k] = facts.freqOffsets[k] < 0 ? NILREF : object->Slots()[facts.freqOffsets[k]];
  }
  return true;
}

bool RecordedStartFrameCounts(Ref rom, Ref* counts) {
  const Ref* recorded = RecordedFrameCounts(rom);
  if (recorded != nullptr) std::copy(recorded, recorded + gROMNativeCount, counts);
  return recorded != nullptr;
}

bool ReadStartFrameCounts(Ref rom, Ref* counts) {
  return ReadFrameCounts(rom, counts);
}

bool StartFrameTakenFromRecord() {
  return NOTNIL(sStartFrame.frame) && sStartFrame.fromRecord;
}

void InstallHostNatives() {
  if (NOTNIL(gROMBuiltinFunctions) || sBindingCount == 0) return;
  // Start-up's functions frame as cloned from the ROM, with every bound row's native in it already.
  if (HoldsReadyStartFrame(gFunctionFrame)) return;
  // The functions frame as the last install left it: every row's name holds its native already, but
  // for rows bound or rebound since. Where no two rows share a name, only those need looking at: a row
  // left alone since would be found holding its native again, and no other row claims its name.
  // The install's lists are kept from one install to the next, each with room for every row taken
  // at its first use: a start's installs then write into the pages the first one touched.
  static std::vector<long> candidates;
  candidates.clear();
  bool onlyCandidates = false;
  if (sInstalledFunctions.count > 0 && SameFrameAndMap(gFunctionFrame, sInstalledFunctions)) {
    if (StillDescribes(gFunctionFrame, sInstalledFunctions)) {
      if (sInstalledBindingChanges == sBindingChanges) return;
      onlyCandidates = sRowsBoundSinceKnown && SystemTable() && kSystemNativeNamesDistinct;
    }
  }
  if (onlyCandidates) {
    // From the last row to the first, as the full walk goes, each once.
    candidates.assign(sRowsBoundSinceInstall.begin(), sRowsBoundSinceInstall.end());
    std::sort(candidates.begin(), candidates.end(), std::greater<>());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  }
  sInstalledFunctions.count = 0;
  RefVar functions(gFunctionFrame);
  // Start-up installs again after each group of registrations. A row whose slot already holds the very
  // native it would make is left alone (setting it again changes nothing a script can see), and of
  // rows with one name only the last counts, as when all are set in row order. Nothing allocates
  // while the rows are chosen.
  static std::vector<long> rows;
  // Beside each row to set, the host function and count the walk found bound to it: nothing rebinds
  // before they are made into natives.
  static std::vector<void*> functionsOfRows;
  static std::vector<long> counts;
  rows.clear();
  functionsOfRows.clear();
  counts.clear();
  rows.reserve(static_cast<size_t>(gROMNativeCount));
  functionsOfRows.reserve(static_cast<size_t>(gROMNativeCount));
  counts.reserve(static_cast<size_t>(gROMNativeCount));
  bool known = TTagsByHash::Readable(functions.Get());
  if (!known) onlyCandidates = false;
  {
    // With the system's table a walk of every row first marks the rows whose slots hold their own
    // natives; the tags are read by hash only if a row is left to find.
    static std::vector<unsigned char> held;
    bool byNatives = known && !onlyCandidates && SystemTable() && kSystemNativeNamesDistinct &&
                     MarkRowsHoldingTheirNatives(functions.Get(), &held);
    std::optional<TTagsByHash> tags;
    // After the rows that hold their natives are passed over, only a few names are left to find.
    bool fewLeft = byNatives;
    constexpr int kMostScans = 2;
    int scanned = 0;
    const Ref* slots = known ? ObjectPtr(functions.Get())->Slots() : nullptr;
    long walked = onlyCandidates ? static_cast<long>(candidates.size()) : gROMNativeCount;
    for (long n = 0; n < walked; ++n) {
      long k = onlyCandidates ? candidates[static_cast<size_t>(n)] : gROMNativeCount - 1 - n;
      if (byNatives && held[static_cast<size_t>(k)]) continue;
      const ROMNativeEntry& row = gROMNativeEntries[k];
      long argCount = 0;
      void* function = ResolveNativeFunction(row.identifier, &argCount);
      if (function == nullptr) continue;
      long slot = -1;
      if (known && fewLeft && !tags.has_value() && scanned < kMostScans) {
        // A few names are found by going through the tags, where the table would hash them all; with
        // no two rows of one name, no row claims another's slot.
        ++scanned;
        slot = FindTagByScan(functions.Get(), row.name, RowNameHash(k));
      } else if (known) {
        if (!tags.has_value()) tags.emplace(functions.Get());
        slot = tags->Find(row.name, RowNameHash(k));
        if (slot >= 0 && tags->Claim(slot)) continue;
      }
      if (slot >= 0) {
        if (IsSameHostNative(slots[slot], function, argCount)) continue;
      }
      rows.push_back(k);
      functionsOfRows.push_back(function);
      counts.push_back(argCount);
    }
  }
  if (rows.empty() && known) {
    // Nothing set: the frame is still as the last install's words describe it (when only the
    // candidates were looked at, those words were found to describe it at the start).
    if (onlyCandidates) {
      NoteInstalledAsDescribed();
    } else {
      NoteInstalled(functions.Get());
    }
    return;
  }
  std::reverse(rows.begin(), rows.end());
  std::reverse(functionsOfRows.begin(), functionsOfRows.end());
  std::reverse(counts.begin(), counts.end());
  // The names and functions are gathered first, so that the functions frame grows once.
  long count = static_cast<long>(rows.size());
  // The names go into the symbol table at once: it grows to its final size before them, not by each
  // doubling on the way.
  struct SReservation {
    explicit SReservation(long more) { ReserveSymbols(more); }
    ~SReservation() { EndSymbolReservation(); }
  } reservation(count);
  RefVar tags(AllocateArray(NILREF, count));
  RefVar natives(AllocateArray(NILREF, count));
  // Where each row's name and native go in the batch: in row order, or, where the frame ends with its
  // slots in its map's order whatever the batch's, in that order (the system's rows, none of one name,
  // as the table orders them when it is compiled), so that the batch needs no sorting. The natives and
  // names are made in row order all the same.
  static std::vector<long> at;
  at.clear();
  if (SystemTable() && kSystemNativeNamesDistinct && SetsSlotsInMapOrder(functions, count)) {
    static std::vector<uint32_t> placeOfRow;  // by global row: its place in rows plus 1, or 0
    placeOfRow.assign(static_cast<size_t>(gROMNativeCount), 0);
    for (long k = 0; k < count; ++k)
      placeOfRow[static_cast<size_t>(rows[static_cast<size_t>(k)])] = static_cast<uint32_t>(k + 1);
    at.reserve(static_cast<size_t>(gROMNativeCount));
    at.resize(static_cast<size_t>(count));
    long next = 0;
    for (long n = 0; n < gROMNativeCount; ++n) {
      uint32_t place = placeOfRow[kSystemGlobalRowsInMapOrder[n]];
      if (place != 0) at[place - 1] = next++;
    }
  }
  // The two arrays are this install's own, seen by nothing else until they are set: their slots are
  // written as they are made, and each array is marked written once at the end. The natives are made
  // first, together, then the names.
  MakeCFunctions(functionsOfRows.data(), counts.data(), count, natives, at.empty() ? nullptr : at.data());
  bool system = gROMNativeEntries == kSystemNativeEntries;
  for (long k = 0; k < count; ++k) {
    long index = rows[static_cast<size_t>(k)];
    const ROMNativeEntry& row = gROMNativeEntries[index];
    // The table's names are host strings, outside the heap.
    Ref tag = system ? InternHashed(row.name, kSystemNativeNameHashes[index], kSystemNativeNameTableHashes[index])
                     : InternHashed(row.name, RowNameHash(index));
    ObjectPtr(tags.Get())->Slots()[at.empty() ? k : at[static_cast<size_t>(k)]] = tag;
  }
  DirtyObject(natives.Get());
  DirtyObject(tags.Get());
  SetFrameSlots(functions, tags, natives);
  if (known) NoteInstalled(functions.Get());
}

void SetROMNativeTable(const ROMNativeEntry* globals, long globalCount, const ROMNativeEntry* methods,
                       long methodCount) {
  ForgetIndexAndBindings();
  gROMNativeEntries = globals;
  gROMNativeCount = globalCount;
  gROMMethodEntries = methods;
  gROMMethodCount = methodCount;
}
