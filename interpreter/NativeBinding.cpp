// The name index over the native table and the binding table of identifiers to host functions. Both
// are built by the first registration and live for the process; registrations only add or replace.
#include "interpreter/NativeBinding.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/Exceptions.h"
#include "interpreter/Functions.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

SNativeRowTables gNativeRows;

namespace {

constexpr long kMinimumNameBuckets = 4096;
constexpr long kInitialBindingCapacity = 64;
// An identifier is (section << 14) | (row << 2): see `NativeIdentifier`.
constexpr unsigned kSectionShift = 14;
constexpr uint32_t kRowBits = (uint32_t{1} << kSectionShift) - 1;
constexpr long kSectionCount = long{kNativeIdentifierLimit >> kSectionShift};

// The name index: bucket and link values are row numbers plus 1; 0 ends a chain.
uint32_t* sNameBuckets = nullptr;
long sNameBucketCount = 0;
uint32_t* sNextRow = nullptr;

// The bindings, and an index over them by section and row, so that an identifier finds its binding
// in a few loads (natives that carry their identifier are resolved so on every call). The index is
// laid out by the first registration from the table's identifiers: each section that has rows owns
// `length` positions from `start` in sRowPositions, one per row up to its last; a position holds a
// binding's number plus 1, or 0 while the row is unbound.
using SSectionRows = SNativeSectionRows;
SNativeBinding* sBindings = nullptr;
long sBindingCount = 0;
long sBindingCapacity = 0;
SSectionRows* sSections = nullptr;
uint32_t* sRowPositions = nullptr;

long TotalRows() {
  return gROMNativeCount + gROMMethodCount;
}

const ROMNativeEntry& RowAt(long row) {
  return row < gROMNativeCount ? gROMNativeEntries[row] : gROMMethodEntries[row - gROMNativeCount];
}

uint32_t NameHash(const char* name) {
  return NativeHostNameHash(name);
}

// Inserting from the last row to the first at the head of each chain leaves every chain in increasing
// row order.
void BuildNameIndex() {
  long rows = TotalRows();
  long buckets = kMinimumNameBuckets;
  while (buckets < 2 * rows)
    buckets *= 2;
  auto* bucketArray = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(buckets), sizeof(uint32_t)));
  auto* links =
      static_cast<uint32_t*>(std::calloc(static_cast<size_t>(rows > 0 ? rows : 1), sizeof(uint32_t)));
  if (bucketArray == nullptr || links == nullptr) {
    std::free(bucketArray);
    std::free(links);
    OutOfMemory();
  }
  // The system's own rows' hashes are made when the table is compiled.
  bool system = gROMNativeEntries == kSystemNativeEntries && gROMNativeCount == kSystemNativeCount &&
                gROMMethodEntries == kSystemMethodEntries && gROMMethodCount == kSystemMethodCount;
  for (long row = rows - 1; row >= 0; --row) {
    uint32_t hash = system ? kSystemHostNameHashes[row] : NameHash(RowAt(row).hostName);
    long bucket = static_cast<long>(hash & static_cast<uint32_t>(buckets - 1));
    links[row] = bucketArray[bucket];
    bucketArray[bucket] = static_cast<uint32_t>(row + 1);
  }
  sNameBuckets = bucketArray;
  sNameBucketCount = buckets;
  sNextRow = links;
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
  uint32_t total = 0;
  for (long k = 0; k < kSectionCount; ++k) {
    sections[k].start = total;
    total += sections[k].length;
  }
  auto* positions = static_cast<uint32_t*>(std::calloc(total > 0 ? total : 1, sizeof(uint32_t)));
  if (positions == nullptr) {
    std::free(sections);
    OutOfMemory();
  }
  sSections = sections;
  sRowPositions = positions;
  gNativeRows.sections = sections;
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

// Every row's identifier follows the rule of `NativeIdentifier` (the table's test checks it); a row
// that broke it could not be bound.
void Bind(unsigned long identifier, void* function, long argCount) {
  if (sRowPositions == nullptr) BuildRowIndex();
  uint32_t* position = RowPosition(identifier);
  if (position == nullptr) return;
  ++sBindingChanges;
  if (*position != 0) {
    SNativeBinding& binding = sBindings[*position - 1];
    binding.function = function;
    binding.argCount = argCount;
    return;
  }
  if (sBindingCount == sBindingCapacity) GrowBindings();
  long number = sBindingCount++;
  sBindings[number] = {identifier, function, argCount};
  *position = static_cast<uint32_t>(number + 1);
}

// The stored hash of each global row's script name, made by the first install that needs one: every
// install looks each bound row's name up again.
std::vector<uint32_t> sRowNameHashes;

uint32_t RowNameHash(long row) {
  if (gROMNativeEntries == kSystemNativeEntries) return kSystemNativeNameHashes[row];
  if (sRowNameHashes.empty()) {
    sRowNameHashes.resize(static_cast<size_t>(gROMNativeCount));
    for (long k = 0; k < gROMNativeCount; ++k)
      sRowNameHashes[static_cast<size_t>(k)] = SymbolHashFunction(gROMNativeEntries[k].name);
  }
  return sRowNameHashes[static_cast<size_t>(row)];
}

// The functions frame as the last install left it (see `DescribeFunctions`), and the binding changes
// then; empty when unknown.
// Words describing the functions frame: room grown as needed, and how many of them are written.
struct SFunctionsWords {
  std::unique_ptr<uint64_t[]> words;
  size_t room = 0;
  size_t count = 0;

  bool Same(const SFunctionsWords& other) const {
    return count == other.count && std::equal(words.get(), words.get() + count, other.words.get());
  }
};
SFunctionsWords sInstalledFunctions;
uint64_t sInstalledBindingChanges = 0;

void ForgetIndexAndBindings() {
  sRowNameHashes.clear();
  sInstalledFunctions.count = 0;
  std::free(sNameBuckets);
  std::free(sNextRow);
  std::free(sBindings);
  std::free(sSections);
  std::free(sRowPositions);
  sNameBuckets = nullptr;
  sNextRow = nullptr;
  sNameBucketCount = 0;
  sBindings = nullptr;
  sSections = nullptr;
  sRowPositions = nullptr;
  gNativeRows = {};
  sBindingCount = 0;
  sBindingCapacity = 0;
}

}  // namespace

void RegisterNativeFunction(const char* name, void* function, long argCount) {
  if (name == nullptr) return;
  if (sNameBuckets == nullptr) BuildNameIndex();
  long bucket = static_cast<long>(NameHash(name) & static_cast<uint32_t>(sNameBucketCount - 1));
  for (uint32_t link = sNameBuckets[bucket]; link != 0; link = sNextRow[link - 1]) {
    const ROMNativeEntry& row = RowAt(static_cast<long>(link) - 1);
    if (std::strcmp(row.hostName, name) != 0) continue;
    if (row.argCount != argCount) {
      std::fprintf(stderr, "[frames] %s is registered for %ld arguments, the ROM calls it with %ld\n", name,
                   argCount, row.argCount);
      std::fflush(stderr);
    }
    Bind(row.identifier, function, argCount);
  }
}

void* ResolveNativeFunction(uint32_t identifier, long* argCount) {
  return BoundNativeFunction(identifier, argCount);
}

bool NativeFunctionIdentifier(const void* function, long argCount, uint32_t* identifier) {
  if (function == nullptr) return false;
  // Only stored objects ask, so a scan of the bindings serves.
  for (long k = 0; k < sBindingCount; ++k) {
    if (sBindings[k].function == function && sBindings[k].argCount == argCount) {
      *identifier = static_cast<uint32_t>(sBindings[k].identifier);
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

// The functions frame's tags by stored hash, so that a row's name is found without interning it.
// Reads only: valid until something allocates.
class TTagsByHash {
 public:
  // No tags for anything but a frame whose map names each of its slots once.
  explicit TTagsByHash(Ref frame) {
    if (!ISREALPTR(frame)) return;
    ObjHeader* object = ObjectPtr(frame);
    if (!object->IsFrame()) return;
    long count = ComputeMapSize(RefVar(object->objClass));
    if (count != UnsafeArrayLength(object)) return;
    fTags.resize(static_cast<size_t>(count));
    GetMapTags(object->objClass, fTags.data());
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
    fKnown = true;
  }

  // Whether the frame's tags were read (else nothing is found).
  bool Known() const { return fKnown; }

  // The slot named by the symbol of that name, whose stored hash is hash (symbols are equal by their
  // folded names), or -1; of two such slots, the first.
  long Find(const char* name, uint32_t hash) const {
    size_t mask = fTable.size() - 1;
    for (size_t at = Home(hash); fTable[at] != 0; at = (at + 1) & mask) {
      size_t k = fTable[at] - 1;
      if (fHashes[k] != hash) continue;
      // Names mostly match as written; case folding is for the rest.
      const char* tagName = SymbolName(fTags[k].tag);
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
  bool fKnown = false;
};

// Everything about the functions frame that an install reads, as words: the frame and its map, the
// map's tags and the frame's values, and of each value that may change in place (not read-only) its
// header and, for one small enough to be a native, its class and slots; nothing when the frame is not
// a frame of one map. Reads only.
void DescribeFunctions(Ref frame, SFunctionsWords* out) {
  out->count = 0;
  if (!ISREALPTR(frame)) return;
  ObjHeader* object = ObjectPtr(frame);
  if (!object->IsFrame() || !ISREALPTR(object->objClass)) return;
  ObjHeader* map = ObjectPtr(object->objClass);
  long count = UnsafeArrayLength(object);
  if (NOTNIL(map->Slots()[0]) || UnsafeArrayLength(map) != count + 1) return;
  constexpr long kLongestNative = kCFunctionDocSlot + 1;
  // Written through a pointer into room for the most words each slot can take.
  size_t most = static_cast<size_t>(3 + count * (4 + kLongestNative));
  if (out->room < most) {
    out->words.reset(new uint64_t[most]);
    out->room = most;
  }
  uint64_t* word = out->words.get();
  *word++ = static_cast<uint64_t>(frame);
  *word++ = static_cast<uint64_t>(object->objClass);
  *word++ = gUseCFunctionDocStrings ? 1 : 0;
  const Ref* tags = map->Slots() + 1;
  const Ref* values = object->Slots();
  for (long k = 0; k < count; ++k) {
    *word++ = static_cast<uint64_t>(tags[k]);
    Ref value = values[k];
    *word++ = static_cast<uint64_t>(value);
    if (!ISREALPTR(value)) continue;
    ObjHeader* held = QuietObjectPtr(value);
    if (held->Is(kObjReadOnly)) continue;
    *word++ = held->sizeAndFlags;
    if (!held->IsArray()) continue;
    long length = UnsafeArrayLength(held);
    if (length > kLongestNative) continue;
    *word++ = static_cast<uint64_t>(held->objClass);
    const Ref* slots = held->Slots();
    for (long n = 0; n < length; ++n)
      *word++ = static_cast<uint64_t>(slots[n]);
  }
  out->count = static_cast<size_t>(word - out->words.get());
}

// Records the functions frame as this install leaves it.
void NoteInstalled(Ref frame) {
  DescribeFunctions(frame, &sInstalledFunctions);
  sInstalledBindingChanges = sBindingChanges;
}

}  // namespace

void InstallHostNatives() {
  if (NOTNIL(gROMBuiltinFunctions) || sBindingCount == 0) return;
  // Nothing bound or rebound since the last install, and the functions frame as that install left it:
  // every row's name holds its native already.
  if (sInstalledFunctions.count > 0 && sInstalledBindingChanges == sBindingChanges) {
    static SFunctionsWords now;
    DescribeFunctions(gFunctionFrame, &now);
    if (now.Same(sInstalledFunctions)) return;
  }
  sInstalledFunctions.count = 0;
  RefVar functions(gFunctionFrame);
  // Start-up installs again after each group of registrations. A row whose slot already holds the very
  // native it would make is left alone (setting it again changes nothing a script can see), and of
  // rows with one name only the last counts, as when all are set in row order. Nothing allocates
  // while the rows are chosen.
  std::vector<long> rows;
  bool known;
  {
    TTagsByHash tags(functions.Get());
    known = tags.Known();
    const Ref* slots = known ? ObjectPtr(functions.Get())->Slots() : nullptr;
    for (long k = gROMNativeCount - 1; k >= 0; --k) {
      const ROMNativeEntry& row = gROMNativeEntries[k];
      long argCount = 0;
      void* function = ResolveNativeFunction(row.identifier, &argCount);
      if (function == nullptr) continue;
      long slot = known ? tags.Find(row.name, RowNameHash(k)) : -1;
      if (slot >= 0) {
        if (tags.Claim(slot)) continue;
        if (IsSameHostNative(slots[slot], function, argCount)) continue;
      }
      rows.push_back(k);
    }
  }
  if (rows.empty() && known) {
    NoteInstalled(functions.Get());
    return;
  }
  std::reverse(rows.begin(), rows.end());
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
  for (long k = 0; k < count; ++k) {
    long index = rows[static_cast<size_t>(k)];
    const ROMNativeEntry& row = gROMNativeEntries[index];
    long argCount = 0;
    void* function = ResolveNativeFunction(row.identifier, &argCount);
    Ref native = MakeCFunction(function, argCount, nullptr);
    SetArraySlotRef(natives.Get(), k, native);
    // The table's names are host strings, outside the heap.
    Ref tag = InternHashed(row.name, RowNameHash(index));
    SetArraySlotRef(tags.Get(), k, tag);
  }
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
