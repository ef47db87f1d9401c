// TEMPORARY: declarations of the script-object operations that the compiler uses and that the
// object library does not offer yet (strings, reals, array slots, classes, identity). The test
// program supplies stand-ins until the object library's own versions replace this file.
#pragma once

#include "objects/Objects.h"

Ref MakeString(const char* text);
Ref MakeReal(double value);
double CDouble(Ref real);
void AddArraySlot(const RefVar& array, const RefVar& value);
Ref GetArraySlotRef(Ref array, long index);
void SetClass(const RefVar& object, const RefVar& objClass);
bool EQRef(Ref a, Ref b);
