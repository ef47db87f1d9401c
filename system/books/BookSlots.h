// Slots and variables by name, as the book reader's code reads and writes its frames (books, blocks,
// pages, library entries, the reader's contexts).
#pragma once

#include "interpreter/VariableLookup.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Symbols.h"

// A slot of a frame; a value that is not a frame raises the object system's error.
inline Ref BookSlot(const RefVar& frame, const char* name) {
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame.Get(), tag.Get());
}

inline bool BookHasSlot(const RefVar& frame, const char* name) {
  RefVar tag(Intern(name));
  return IsFrame(frame) && FrameHasSlotRef(frame.Get(), tag.Get()) != 0;
}

inline void BookPut(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

inline void BookPutInteger(const RefVar& frame, const char* name, long value) {
  BookPut(frame, name, RefVar(MAKEINT(value)));
}

// A variable of the context, looked up with `_proto` and `_parent` inheritance; NIL when absent or when
// the context is not a frame.
inline Ref BookVariable(const RefVar& context, const char* name) {
  if (!IsFrame(context)) return NILREF;
  long found = 0;
  RefVar tag(Intern(name));
  return GetVariable(context, tag, &found, false);
}

// A slot found through `_proto` inheritance only; NIL when absent.
inline Ref BookProtoVariable(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  long found = 0;
  RefVar tag(Intern(name));
  return GetProtoVariable(frame, tag, &found);
}
