// Helpers that the view files share and nothing outside them uses: the symbols the views name, and
// the handler block that swallows the system's exceptions around scripts that must not stop an
// operation.
#pragma once

#include "base/Exceptions.h"
#include "graphics/Regions.h"
#include "objects/MagicPointers.h"
#include "objects/Objects.h"

// The symbol of a name. Every name the views use is interned and held when the view system starts
// (`InternViewSymbols`), so this never allocates for them and the answer may be passed as a bare
// `Ref` where nothing else allocates.
inline Ref SymbolRef(const char* name) {
  return Intern(name);
}
// The symbol of the "remoteWriting" preference, interned once with the view symbols and held as a
// collector root (so it follows the symbol when the heap is compacted). The caret asks for it on every
// idle; before the view system starts it is interned on each call.
extern Ref gSymRemoteWriting;
inline Ref RemoteWritingSymbol() {
  return NOTNIL(gSymRemoteWriting) ? gSymRemoteWriting : Intern("remoteWriting");
}
void InternViewSymbols();
void ForgetViewSymbols();
// Drops the canonical frames, the slot-cache table and the held symbols (the view system's shut-down).
void ForgetViewPrototypes();

// Runs body; an exception under "evt.ex" ends it and is dropped, any other passes on.
template <typename Body>
void SwallowViewExceptions(Body&& body) {
  TExceptionHandler handler;
  if (Exception* exception = handler.Run(body)) {
    if (!Subexception(exception->name, exRootException)) handler.PassOn();
  }
}

// The integer of a value that must be one (else the not-an-integer error); NIL gives fallback.
inline long IntegerOr(Ref value, long fallback) {
  if (ISNIL(value)) return fallback;
  if (!ISINT(value)) _RINTError(value);
  return static_cast<long>(RINT(value));
}

// The region that stands for everything.
constexpr long kWideOpenLeft = -32767;
constexpr long kWideOpenTop = -32767;
constexpr long kWideOpenRight = 32766;
constexpr long kWideOpenBottom = 32766;

// A new empty region; out of memory throws.
inline RgnHandle NewRegionOrThrow() {
  RgnHandle rgn = NewRgn();
  if (rgn == nullptr) OutOfMemory();
  return rgn;
}

// Entry index of the ROM's magic pointer table 0, NIL without the ROM's objects (or an index the table
// does not reach).
inline Ref ROMObjectAt(long index) {
  if (index < 0 || gMagicPointerTables[0] == nullptr || index >= gMagicPointerTableCounts[0]) return NILREF;
  return gMagicPointerTables[0][index];
}
