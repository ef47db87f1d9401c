// The object API that host code uses: making, measuring, testing and converting script objects on the
// one object heap. Include this header rather than the pieces.
//
// How host code holds script values. Any call that may allocate may run a collection, which moves
// objects and rewrites every reference it knows of; a `Ref` in a plain local is not among them.
//   - Keep a value that must outlive such a call in a `RefVar` (a stack frame's) or a `RefStruct` (a
//     host structure's), or in a global registered with `AddGCRoot`.
//   - Pass script values to anything that may allocate as `const RefVar&`. Never allocate inside the
//     argument list of a function that takes bare `Ref`s: the other arguments may already be stale
//     (`GetFrameSlotRef(frame, Intern("x"))` is wrong; intern into a `RefVar` first).
//   - Tests and debugging sessions can make every allocation collect
//     (`gHeap->SetCollectOnEveryAllocation`), which turns a forgotten handle into an immediate fault.
//   - An `ObjHeader*` or data address is good until the next allocation; lock the object
//     (`TFramesObjectPtr`, `TBinaryDataPtr`, `LockRef`, `LockedBinaryPtr`) to keep it longer.
//   - After catching an exception that passed through frames holding `RefVar`s, host loops that run
//     scripts call `ClearRefHandles` (the interpreter and the read-eval-print loop do).
//
// Two rules hold for the functions below: a type test never throws (it answers false for anything
// that is not its kind, integers, immediates and NIL included), and a function that needs a kind of
// object throws the bad-type exception with its own error code and the offending value.
#pragma once

#include "base/UnicodeText.h"
#include "objects/BuiltinSymbols.h"
#include "objects/CObjectBinaries.h"
#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectHeap.h"
#include "objects/Rect.h"
#include "objects/Ref.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"

// Allocation on `gHeap`. The heap's own errors apply (a negative length -48218, too large -48219, no
// room "evt.ex.outofmem").
Ref AllocateFrame();  // an empty frame with a fresh empty map of its own
Ref AllocateFrameWithMap(const RefVar& map);
Ref AllocateArray(const RefVar& objClass, long count);  // count slots of NIL
Ref MakeArray(long count);                              // of class `array`
Ref AllocateBinary(const RefVar& objClass, long length);
// A new binary of the class holding a copy of the bytes.
Ref ToObject(const RefVar& objClass, const void* bytes, long length);
// Stores the binary's byte length in *length and copies min(length, max) bytes of its data to buffer;
// answers 1.
long FromObject(const RefVar& binary, void* buffer, long* length, long max);
void SetLength(const RefVar& object, long length);
// Every reference to a comes to mean b.
void ReplaceObjectRef(Ref a, Ref b);

// Raw access; none of these allocates (unless a fault block must be read in).
Ref* Slots(Ref object);        // a binary throws the bad-type exception -48401
char* BinaryData(Ref object);  // through the operations of an indirect binary
// Locks the binary, then answers its data; the caller unlocks it (`UnlockRef`) when done.
char* LockedBinaryPtr(const RefVar& binary);
unsigned ObjectFlags(Ref object);  // the low byte of the header
// Slot count or byte length, from a one-entry cache when asked about the same object again; a value
// without the pointer tag throws -48418.
long Length(Ref object);
long Length(const RefVar& object);
// An aligned host address carried as an integer `Ref`, and back (a non-integer throws -48406).
Ref AddressToRef(const void* address);
void* RefToAddress(Ref r);
// True when the address lies within the current thread's stack, ends included.
bool OnStack(const void* address);
// `QuietObjectPtr`, the object a value designates without throwing, lives with `ObjectPtr` in
// RefHandles.h.

// Bounds frames: the integer slots `left`, `top`, `right` and `bottom`.
// The canonical rectangle frame of the ROM; NIL when no ROM objects are loaded.
extern Ref Rcanonicalrect;
// Sets `left`, `top`, `right` and `bottom` (in that order) to the rectangle's coordinates; answers the
// frame.
Ref SetBoundsRect(const RefVar& frame, const Rect& rect);
// A new bounds frame: a clone of `Rcanonicalrect` (a frame of the slots top, left, bottom, right when
// there is none) with the rectangle's coordinates.
Ref ToObject(const Rect& rect);
// Reads `top`, `left`, `bottom` and `right` in that order, each kept as its low 16 bits; stops at the
// first that is missing or not an integer (that field and the later ones stay as they were) and
// answers false.
bool FromObject(const RefVar& frame, Rect& rect);

// Strings: `UniChar` characters in host order ending with a 0 character that the length counts.
// From 8-bit text, each byte widened to one character (no encoding table).
Ref MakeString(const char* text);
Ref MakeString(const UniChar* text);
// The count characters, then a 0 character.
Ref MakeString(const UniChar* text, long count);
// The characters of a string; not a string throws the bad-type exception -48402.
UniChar* GetCString(const RefVar& string);
UniChar* CString(const RefVar& string);
// A new binary of class `asciiString` with the string in encoding 1, half its byte length.
Ref ASCIIString(const RefVar& string);

// Numbers.
Ref MakeReal(double value);
// The double of a real; anything else throws -48405.
double CDouble(const RefVar& real);
// An integer's value or a real truncated toward zero (NaN gives 0, reals beyond the range the nearest
// end); anything else throws -48404.
long CoerceToInt(const RefVar& number);
double CoerceToDouble(const RefVar& number);

// Type tests: never throw.
bool IsFrame(Ref r);  // a slotted frame, or a fault block
bool IsArray(Ref r);
bool IsBinary(Ref r);
// A binary whose class is `string` or a dotted name below it (`string.nohint`).
bool IsString(Ref r);
// A binary whose class is the symbol `real` itself.
bool ISREAL(Ref r);
bool IsReal(Ref r);
// An integer or a real.
bool IsNumber(Ref r);
inline bool IsFrame(const RefVar& r) {
  return IsFrame(r.Get());
}
inline bool IsArray(const RefVar& r) {
  return IsArray(r.Get());
}
inline bool IsBinary(const RefVar& r) {
  return IsBinary(r.Get());
}
inline bool IsString(const RefVar& r) {
  return IsString(r.Get());
}
inline bool IsReal(const RefVar& r) {
  return IsReal(r.Get());
}
inline bool IsNumber(const RefVar& r) {
  return IsNumber(r.Get());
}
