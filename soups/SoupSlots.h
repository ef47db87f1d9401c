// Slot access by name for the soup layer's frames. A name given as text is interned at each call; the
// slots that adds, queries and commits reach on every entry name a well-known symbol (an `RSSYM`
// global) instead, which costs no lookup. A symbol held in a `RefVar` across an allocation keeps every
// argument valid.
#pragma once

#include "objects/BuiltinSymbols.h"
#include "objects/Ref.h"

class RefVar;

// The frame's slot of that name (through a fault block, loading it), or NIL.
Ref GetSlot(const RefVar& frame, const char* name);
void SetSlot(const RefVar& frame, const char* name, const RefVar& value);
void SetSlot(const RefVar& frame, const char* name, Ref immediate);
void RemoveSlotNamed(const RefVar& frame, const char* name);
// The same with the slot's symbol given.
Ref GetSlot(const RefVar& frame, Ref symbol);
void SetSlot(const RefVar& frame, Ref symbol, const RefVar& value);
void SetSlot(const RefVar& frame, Ref symbol, Ref immediate);
void RemoveSlotNamed(const RefVar& frame, Ref symbol);
// Whether the value is the symbol of that name (symbols compare without regard to case).
bool IsSymbolNamed(Ref value, const char* name);
bool IsSymbolNamed(Ref value, Ref symbol);
// A new array of class `Array` of count NILs.
Ref MakeArrayOfClassArray(long count);
