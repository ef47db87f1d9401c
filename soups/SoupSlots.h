// Slot access by name for the soup layer's frames. The name is interned at each call: nothing here is
// on a hot path, and a symbol held in a `RefVar` across the allocation keeps every argument valid.
#pragma once

#include "objects/Ref.h"

class RefVar;

// The frame's slot of that name (through a fault block, loading it), or NIL.
Ref GetSlot(const RefVar& frame, const char* name);
void SetSlot(const RefVar& frame, const char* name, const RefVar& value);
void SetSlot(const RefVar& frame, const char* name, Ref immediate);
void RemoveSlotNamed(const RefVar& frame, const char* name);
// Whether the value is the symbol of that name (symbols compare without regard to case).
bool IsSymbolNamed(Ref value, const char* name);
// A new array of class `Array` of count NILs.
Ref MakeArrayOfClassArray(long count);
