// Slot access by name for the soup layer's frames.
#include "soups/SoupSlots.h"

#include <cstring>

#include "objects/Objects.h"

// Reads, sets and removes frame slots by text name or by symbol, and tests symbols. The text forms
// intern the name first; setters and removers hold symbols and immediate values in RefVars, which
// the object calls take by reference.
Ref GetSlot(const RefVar& frame, const char* name) {
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame.Get(), tag.Get());
}

void SetSlot(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

void SetSlot(const RefVar& frame, const char* name, Ref immediate) {
  RefVar value(immediate);
  SetSlot(frame, name, value);
}

void RemoveSlotNamed(const RefVar& frame, const char* name) {
  RefVar tag(Intern(name));
  RemoveSlot(frame, tag);
}

Ref GetSlot(const RefVar& frame, Ref symbol) {
  return GetFrameSlotRef(frame.Get(), symbol);
}

void SetSlot(const RefVar& frame, Ref symbol, const RefVar& value) {
  RefVar tag(symbol);
  SetFrameSlot(frame, tag, value);
}

void SetSlot(const RefVar& frame, Ref symbol, Ref immediate) {
  RefVar tag(symbol);
  RefVar value(immediate);
  SetFrameSlot(frame, tag, value);
}

void RemoveSlotNamed(const RefVar& frame, Ref symbol) {
  RefVar tag(symbol);
  RemoveSlot(frame, tag);
}

bool IsSymbolNamed(Ref value, Ref symbol) {
  return IsSymbol(value) && EQRef(value, symbol);
}

bool IsSymbolNamed(Ref value, const char* name) {
  if (!IsSymbol(value)) return false;
  // Interning may allocate and move objects, so the value is held first and read again through the
  // RefVar for the comparison.
  RefVar held(value);
  RefVar symbol(Intern(name));
  return EQRef(held.Get(), symbol.Get());
}

// The class symbol is held in a RefVar because AllocateArray may move objects while it works.
Ref MakeArrayOfClassArray(long count) {
  RefVar arrayClass(RSSYMarray);
  return AllocateArray(arrayClass, count);
}
