// Objects made when the program was built and written into it as data: a build tool walks objects it
// made in its own heap and writes them as a table of words, and the program makes the same objects in
// its heap from that table. Start-up without ROM objects takes the ROM source tree's compiled script
// functions this way instead of compiling them again at every start.
#pragma once

#include <cstdint>

#include "objects/Ref.h"

// One object graph. `words` holds the objects one after the other, the root first; each is its header
// words and then its slots or its bytes:
//
//   size << 8 | flags   the object's size (header included) and its flags (kind, read-only, locked)
//   lock count          the collector word's lock count
//   class word          a reference (below)
//   slots               one reference each, for a slotted object
//   bytes               (size - 24) bytes, padded with zeros to whole words, for a binary
//
// A reference is written as itself when it is no pointer (integers, immediates, magic pointers); a
// pointer is `index << 4 | kind << 2 | 1` with kind 0 the object of that number in `words`' order,
// 1 the symbol of that number in `symbols` and 2 the object of the system's own of that number
// (`BuiltSharedObject`).
//
// `symbols` are the spellings that the making interned, in the order it interned them first, and then
// any other symbol the objects name: interning them in this order before making the objects gives each
// symbol the spelling the making gave it.
//
// `symbolHashes`, where given, holds each spelling's stored hash (`SymbolHashFunction`) and table hash
// (`SymbolTableHashFunction`) in turn, as the compiler worked them out: the spellings are then interned
// without hashing them at each start.
struct SBuiltObjects {
  const char* const* symbols;
  long symbolCount;
  const uint64_t* words;
  long wordCount;
  long objectCount;
  const uint32_t* symbolHashes = nullptr;
};

// The kinds of a pointer reference.
enum BuiltObjectsRefKind : uint64_t { kBuiltObjectRef = 0, kBuiltSymbolRef = 1, kBuiltSharedRef = 2 };
// The system's own objects that built objects may reach, by number: the global variables and functions
// frames, and the prototypes of compiled functions (plain and with debugging data) and their shared
// maps. NIL for a number past the last (`kBuiltSharedCount`) or an object the system has not made.
constexpr long kBuiltSharedCount = 6;
Ref BuiltSharedObject(long index);
constexpr uint64_t BuiltPointerRef(uint64_t index, uint64_t kind) {
  return index << 4 | kind << 2 | 1;
}
// The object flags a built object keeps; the others belong to the heap and the collector.
constexpr uint64_t kBuiltObjectFlags = kObjKindMask | kObjLocked | kObjReadOnly | kObjDirty;

// Makes the objects in the heap and answers the root; NIL when the table does not hold a whole,
// consistent graph (nothing of it is then reachable). Interns the symbols first; may collect.
Ref MakeBuiltObjects(const SBuiltObjects& objects);

// Whether what a compile reads besides its source is as a start leaves it: no compile-time constants,
// no constant functions, and none of the global switches of the compiler (the compatibility level,
// the debugging names kept or dropped). A build tool writes only what it compiled so, and a table is
// taken only while this holds; it reads without interning or making anything.
bool CompileInputsAsAtStart();

// A result that a build tool wrote with the global variables its making defined (the root an array of
// the result and then each variable's tag and value): defines those variables and answers the result.
// NIL, with nothing defined, when the objects cannot be made, a variable is defined already (the
// making would then have found it and used it) or `CompileInputsAsAtStart` does not hold.
Ref MakeBuiltTreeObject(const SBuiltObjects& objects);

// The built objects of the ROM source tree, installed by the program when it carries them: for a name
// of `gROMTreeSources` that object, for `kROMTreeSlotsName` the frame of `gROMTreeSlotSources`' values
// as start-up compiles it; NIL for a name it has no data for or whose data cannot be made.
using BuiltROMTreeObjectProc = Ref (*)(const char* name);
extern BuiltROMTreeObjectProc gBuiltROMTreeObjectHook;
inline constexpr const char* kROMTreeSlotsName = "gfunky slots";
