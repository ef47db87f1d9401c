// Binding host functions to the native table by host name, and resolving the identifiers that native
// function objects carry back to the bound host functions. Without ROM objects the bound global
// natives become ordinary global functions under their script names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "interpreter/NativeTable.h"
#include "objects/Ref.h"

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

  constexpr uint64_t Key() const { return NativeHostNameKey(hash, length); }

  const char* text;
  uint32_t length;  // in bytes, the ending zero not counted
  uint32_t hash;
};

// Binds function to every row whose host name is name; a name that no row carries is ignored. A count
// that differs from a row's is reported on standard error and bound all the same. Throws
// "evt.ex.outofmem" when the tables cannot grow.
void RegisterNativeFunction(SHostName name, void* function, long argCount);
template <typename Function>
void RegisterNativeFunction(SHostName name, Function* function, long argCount) {
  RegisterNativeFunction(name, reinterpret_cast<void*>(function), argCount);
}

// The host function bound to an identifier with its registered count, or null (count untouched).
void* ResolveNativeFunction(uint32_t identifier, long* argCount);

// The binding tables as a call reads them, laid out by the first registration (null until then): each
// section's positions, one per row, hold a binding's number plus 1, or 0 while the row is unbound.
struct SNativeBinding {
  unsigned long identifier;
  void* function;
  long argCount;
};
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
