// Binding host functions to the native table by host name, and resolving the identifiers that native
// function objects carry back to the bound host functions. Without ROM objects the bound global
// natives become ordinary global functions under their script names.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "interpreter/NativeTable.h"
#include "objects/ROMExtensionHeaders.h"
#include "objects/Ref.h"

class RefVar;

// A host name with its length and its `NativeHostNameHash`: made when the caller is compiled where the
// name is a literal, and at run time where it is not (`SHostName(name)`).
struct SHostName {
  template <size_t N>
  consteval SHostName(const char (&literal)[N])
      : text(literal),
        length(static_cast<uint32_t>(__builtin_strlen(literal))),
        hash(NativeHostNameHash(literal, length)) {}
  explicit SHostName(const char* name)
      : text(name),
        length(name != nullptr ? static_cast<uint32_t>(std::strlen(name)) : 0),
        hash(name != nullptr ? NativeHostNameHash(name, length) : 0) {}

  // A name whose length and hash were made already.
  static constexpr SHostName Made(const char* text, uint32_t length, uint32_t hash) {
    return SHostName(text, length, hash);
  }

  constexpr uint64_t Key() const { return NativeHostNameKey(hash, length); }

  const char* text;
  uint32_t length;  // in bytes, the ending zero not counted
  uint32_t hash;

 private:
  constexpr SHostName(const char* made, uint32_t madeLength, uint32_t madeHash)
      : text(made), length(madeLength), hash(madeHash) {}
};

// Binds function to every row whose host name is name; a name that no row carries is ignored. A count
// that differs from a row's is reported on standard error and bound all the same. Throws
// "evt.ex.outofmem" when the tables cannot grow.
void RegisterNativeFunction(SHostName name, void* function, long argCount);
template <typename Function>
void RegisterNativeFunction(SHostName name, Function* function, long argCount) {
  RegisterNativeFunction(name, reinterpret_cast<void*>(function), argCount);
}

// A host function as a registration row holds it: a function of the natives' shape (the receiver and
// up to seven arguments, each a `const RefVar&`, answering a Ref), kept with its own type so that a
// row of constants is made when its file is compiled.
class SNativeFunctionWord {
 public:
  using F0 = Ref (*)(const RefVar&);
  using F1 = Ref (*)(const RefVar&, const RefVar&);
  using F2 = Ref (*)(const RefVar&, const RefVar&, const RefVar&);
  using F3 = Ref (*)(const RefVar&, const RefVar&, const RefVar&, const RefVar&);
  using F4 = Ref (*)(const RefVar&, const RefVar&, const RefVar&, const RefVar&, const RefVar&);
  using F5 = Ref (*)(const RefVar&, const RefVar&, const RefVar&, const RefVar&, const RefVar&, const RefVar&);
  using F6 = Ref (*)(const RefVar&, const RefVar&, const RefVar&, const RefVar&, const RefVar&, const RefVar&,
                     const RefVar&);
  using F7 = Ref (*)(const RefVar&, const RefVar&, const RefVar&, const RefVar&, const RefVar&, const RefVar&,
                     const RefVar&, const RefVar&);
  constexpr SNativeFunctionWord() : f0_(nullptr) {}
  // NOLINTBEGIN: rows are written with their functions as they are named
  constexpr SNativeFunctionWord(F0 f) : f0_(f) {}
  constexpr SNativeFunctionWord(F1 f) : f1_(f) {}
  constexpr SNativeFunctionWord(F2 f) : f2_(f) {}
  constexpr SNativeFunctionWord(F3 f) : f3_(f) {}
  constexpr SNativeFunctionWord(F4 f) : f4_(f) {}
  constexpr SNativeFunctionWord(F5 f) : f5_(f) {}
  constexpr SNativeFunctionWord(F6 f) : f6_(f) {}
  constexpr SNativeFunctionWord(F7 f) : f7_(f) {}
  // NOLINTEND
  // The function's address, as `RegisterNativeFunction` takes it.
  void* Address() const {
    void* address = nullptr;
    std::memcpy(&address, this, sizeof address);
    return address;
  }

 private:
  union {
    F0 f0_;
    F1 f1_;
    F2 f2_;
    F3 f3_;
    F4 f4_;
    F5 f5_;
    F6 f6_;
    F7 f7_;
  };
};
static_assert(sizeof(SNativeFunctionWord) == sizeof(void*));

// One registration: what `RegisterNativeFunction` takes, written as constant data. A subsystem
// registers its natives from one array of them with `RegisterNativeFunctions<array>()`: each row as
// `RegisterNativeFunction` would register it, in turn, the name index and the bindings' bookkeeping
// made ready once for all of them.
struct SNativeRegistration {
  SHostName name;
  SNativeFunctionWord function;
  long argCount;
};

// A batch of registrations as the program holds it: the names in one text (each ended by a zero byte)
// and rows of offsets, lengths, hashes and counts, so that only the functions are addresses (which a
// position-independent program's loader must write).
struct SNativeBatchRow {
  uint32_t nameAt;
  uint32_t length;
  uint32_t hash;
  int32_t argCount;
};
// A row of the system's table that a batch's registration binds, found when the batch is compiled: the
// row (globals then methods), its position in the binding tables, its identifier and the global row
// owning that position (plus 1; 0 for none: `kSystemGlobalRowAtPosition`), the registration (its
// number in the batch, with kOtherCount set where its count is not the row's) and its count.
struct SNativeBatchBinding {
  static constexpr uint32_t kOtherCount = uint32_t{1} << 31;
  uint32_t row;
  uint32_t position;
  uint32_t identifier;
  uint32_t globalRow;
  uint32_t registration;
  int32_t argCount;
};
// When a batch last made its bindings against the system's table: the bindings' generation then (new
// whenever every binding is forgotten) and the count of bindings replaced by then.
struct SNativeBatchMark {
  uint64_t generation = 0;
  uint64_t replacements = 0;
};
// Registers count rows. Against the system's table, when indexKey is the key of the table the
// bindings were found in (`kSystemNativeHostTableKey`), each of the bindingCount bindings is made in
// turn; else each row is looked up by its name. A batch that binds no row twice and reports no count
// may pass a mark: where the mark says that it made its bindings in this generation and that no binding
// has been replaced since, each of its rows still holds what it would bind, and it returns at once
// (start-up registers some batches twice).
void RegisterNativeFunctions(const char* names, const SNativeBatchRow* rows, const SNativeFunctionWord* functions,
                             size_t count, const SNativeBatchBinding* bindings, size_t bindingCount,
                             uint64_t indexKey, SNativeBatchMark* mark = nullptr);

// A row of the index of the system's table's host names made by a build tool (NativeHostIndex.h), in
// which batches find their rows when they are compiled: ordered by key, then by row.
struct SNativeIndexRow {
  uint64_t key;     // `NativeHostNameKey` of the host name
  uint32_t nameAt;  // where the host name lies in kNativeIndexNames
  uint32_t row;
  uint32_t position;
  uint32_t identifier;
  uint32_t globalRow;  // the global row owning the position, plus 1 (0 for none)
  int32_t argCount;
};

#include "NativeHostIndex.h"

// Finds in the index the rows that each of the registrations binds, writing them to bindings where that
// is not null; answers how many there are.
template <typename Registrations>
constexpr size_t NativeIndexBindings(const Registrations& registrations, SNativeBatchBinding* bindings) {
  constexpr size_t kIndexCount = std::size(kNativeIndexRows);
  size_t found = 0;
  for (size_t k = 0; k < std::size(registrations); ++k) {
    const SHostName& name = registrations[k].name;
    uint64_t key = name.Key();
    size_t low = 0;
    size_t high = kIndexCount;
    while (low < high) {
      size_t middle = low + (high - low) / 2;
      if (kNativeIndexRows[middle].key < key) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    for (size_t at = low; at < kIndexCount && kNativeIndexRows[at].key == key; ++at) {
      const SNativeIndexRow& row = kNativeIndexRows[at];
      // Of one key, the two names have one length.
      bool same = true;
      for (size_t n = 0; n < name.length && same; ++n)
        same = kNativeIndexNames[row.nameAt + n] == name.text[n];
      if (!same) continue;
      if (bindings != nullptr) {
        uint32_t registration = static_cast<uint32_t>(k);
        if (row.argCount != registrations[k].argCount) registration |= SNativeBatchBinding::kOtherCount;
        auto argCount = static_cast<int32_t>(registrations[k].argCount);
        bindings[found] = {row.row, row.position, row.identifier, row.globalRow, registration, argCount};
      }
      ++found;
    }
  }
  return found;
}

// The batch made from an array of registrations when the caller is compiled; the array itself is
// read only then, and is not kept in the program.
template <const auto& Registrations>
struct SNativeBatch {
  static constexpr size_t kCount = std::size(Registrations);
  static constexpr size_t kNamesSize = [] {
    size_t size = 0;
    for (const SNativeRegistration& registration : Registrations)
      size += registration.name.length + 1;
    return size;
  }();
  static constexpr std::array<char, kNamesSize> kNames = [] {
    std::array<char, kNamesSize> names{};
    size_t at = 0;
    for (const SNativeRegistration& registration : Registrations) {
      for (size_t k = 0; k < registration.name.length; ++k)
        names[at + k] = registration.name.text[k];
      at += registration.name.length + 1;
    }
    return names;
  }();
  static constexpr std::array<SNativeBatchRow, kCount> kRows = [] {
    std::array<SNativeBatchRow, kCount> rows{};
    uint32_t at = 0;
    size_t k = 0;
    for (const SNativeRegistration& registration : Registrations) {
      rows[k++] = {at, registration.name.length, registration.name.hash, static_cast<int32_t>(registration.argCount)};
      at += registration.name.length + 1;
    }
    return rows;
  }();
  static constexpr std::array<SNativeFunctionWord, kCount> kFunctions = [] {
    std::array<SNativeFunctionWord, kCount> functions{};
    size_t k = 0;
    for (const SNativeRegistration& registration : Registrations)
      functions[k++] = registration.function;
    return functions;
  }();
  // Every row of the system's table that each registration binds, in the order a registration at a
  // time binds them: by registration, and for each the rows of its host name in increasing order.
  static constexpr size_t kBindingCount = NativeIndexBindings(Registrations, nullptr);
  static constexpr std::array<SNativeBatchBinding, kBindingCount> kBindings = [] {
    std::array<SNativeBatchBinding, kBindingCount> bindings{};
    NativeIndexBindings(Registrations, bindings.data());
    return bindings;
  }();
  // Whether no two of the batch's registrations bind one row (one registration binds a global and a
  // method row of one identifier alike) and each registers its rows' count: registered again with none
  // of its bindings replaced since, it changes nothing and reports nothing.
  static constexpr bool kRepeatable = [] {
    std::array<std::pair<uint32_t, uint32_t>, kBindingCount> positions{};
    for (size_t k = 0; k < kBindingCount; ++k) {
      if ((kBindings[k].registration & SNativeBatchBinding::kOtherCount) != 0) return false;
      positions[k] = {kBindings[k].position, kBindings[k].registration};
    }
    std::sort(positions.begin(), positions.end());
    for (size_t k = 1; k < kBindingCount; ++k)
      if (positions[k].first == positions[k - 1].first && positions[k].second != positions[k - 1].second)
        return false;
    return true;
  }();
};
template <const auto& Registrations>
void RegisterNativeFunctions() {
  using Batch = SNativeBatch<Registrations>;
  static SNativeBatchMark mark;
  RegisterNativeFunctions(Batch::kNames.data(), Batch::kRows.data(), Batch::kFunctions.data(), Batch::kCount,
                          Batch::kBindings.data(), Batch::kBindings.size(), kNativeIndexTableKey,
                          Batch::kRepeatable ? &mark : nullptr);
}

// The host function bound to an identifier with its registered count, or null (count untouched).
void* ResolveNativeFunction(uint32_t identifier, long* argCount);

// The binding tables as a call reads them, laid out by the first registration (null until then): each
// section's positions, one per row, hold a binding's number plus 1, or 0 while the row is unbound.
// A binding takes 16 bytes, so that the start's 1,300 or so fill as few pages as they can: a count is
// a row's (32 bits), and so is an identifier.
struct SNativeBinding {
  void* function;
  int32_t argCount;
  uint32_t identifier;
};
static_assert(sizeof(SNativeBinding) == 16);
struct SNativeRowTables {
  const SNativeSectionRows* sections = nullptr;
  const uint32_t* positions = nullptr;
  const SNativeBinding* bindings = nullptr;
};
extern SNativeRowTables gNativeRows;

// `ResolveNativeFunction` where a call is made: an identifier finds its binding in a few loads.
inline void* BoundNativeFunction(uint32_t identifier, long* argCount) {
  constexpr unsigned kSectionShift = 14;  // see `NativeIdentifier`
  if (gNativeRows.positions == nullptr || identifier >= kNativeIdentifierLimit || (identifier & 3) != 0)
    return nullptr;
  const SNativeSectionRows& section = gNativeRows.sections[identifier >> kSectionShift];
  uint32_t row = (identifier & ((uint32_t{1} << kSectionShift) - 1)) >> 2;
  if (row >= section.length) return nullptr;
  uint32_t number = gNativeRows.positions[section.start + row];
  if (number == 0) return nullptr;
  const SNativeBinding& binding = gNativeRows.bindings[number - 1];
  if (argCount != nullptr) *argCount = binding.argCount;
  return binding.function;
}

// The identifier of a row to which a host function is bound for argCount arguments; false when none
// is.
bool NativeFunctionIdentifier(const void* function, long argCount, uint32_t* identifier);

// What slot 1 of a plain native function taking argCount arguments becomes in a stored object, whose
// words outlive the process: a host function's word becomes the identifier of its row; a ROM native
// reference stays as it is. False for a host function bound to no row for that count: it cannot be
// stored.
bool StoredNativeWord(Ref word, long argCount, Ref* stored);

// What slot 1 of a plain native function taking argCount arguments, read from a stored object,
// becomes: an identifier bound to a host function for that count the function's word again; an
// unbound ROM native reference itself (a call reports the missing native). Anything else, a host
// address from outside this process or a row bound for another count, becomes NIL, which no call
// resolves.
Ref BoundNativeWord(Ref word, long argCount);

// The row with that identifier (global rows first, then methods), or null.
const ROMNativeEntry* ROMNativeAt(uint32_t identifier);

// Without the ROM's objects: defines every bound global native as a global function (a slot of
// `gFunctionFrame` named by the row's script name), replacing what was there.
void InstallHostNatives();

// The first install of a start reads the ROM's frame the functions frame is cloned from, checking each
// slot against its row. A baked image made by this program carries that read of its `hostfunctions`
// frame as a record: `MakeStartFrameRecord` makes it while the image is baked (a
// `BakedRecordMakerProc`); a start that adopts the image as its own takes it where it was made for
// that frame, the table's rows as compiled and the documentation-strings setting of now, and reads the
// frame otherwise.
const void* MakeStartFrameRecord(unsigned long* length);
// The read's counts (by global row, the count slot of the row's own native in rom, NIL where none):
// from the adopted image's record, false where it would not be taken; read from rom, false where rom's
// map could change.
bool RecordedStartFrameCounts(Ref rom, Ref* counts);
bool ReadStartFrameCounts(Ref rom, Ref* counts);
// Whether the installs' read of the start frame came from the record.
bool StartFrameTakenFromRecord();
// Whether rom holds every slot of part with the same values (`HoldsSlotsOf`), as the record says it
// did when the image was baked: false (holds untouched) where the record would not be taken for rom,
// was made for another part, or part or its map could have changed.
bool RecordedFrameHoldsSlotsOf(Ref rom, Ref part, bool* holds);
// Where the ROM extensions' headers lie (`ScanForRExHeaders`), as the record of the ROM's functions
// frame says they lay when the image was baked: false where the record would not be taken or the ROM's
// regions are not those it describes.
bool RecordedRExHeaders(RExHeaderPlace (&places)[kRExCount]);
// The frequent functions' names (as `Intern` gives them) and the global functions of those names in
// frame, a clone of the record's frame that still has its map (`gFreqFuncInfo`'s order; NIL where
// the frame lacks the name), as the record says the map holds them: false (nothing written) where the
// record would not be taken, frame has another map, or the ROM has its own built-in functions frame.
bool RecordedFreqFuncs(Ref frame, Ref* names, Ref* functions);

// Makes the given rows the native table and forgets the name index and every binding. The system's
// own rows are the table from the start; tests use this to bind against rows of their own.
void SetROMNativeTable(const ROMNativeEntry* globals, long globalCount, const ROMNativeEntry* methods,
                       long methodCount);

// FNV-1a over bytes: offset basis 0x811C9DC5, prime 16777619, 32 bits.
constexpr uint32_t kFNV1aOffsetBasis = 0x811C9DC5u;
constexpr uint32_t kFNV1aPrime = 16777619u;
inline uint32_t FNV1aHash(const unsigned char* bytes, unsigned long length) {
  uint32_t hash = kFNV1aOffsetBasis;
  for (unsigned long k = 0; k < length; ++k) {
    hash ^= bytes[k];
    hash *= kFNV1aPrime;
  }
  return hash;
}
