// TEMPORARY: declarations of the object operations that the interpreter uses and that the object
// library does not offer yet (object interface, frame maps, paths, array slots, classes). They are the
// object library's own names and signatures; the test program and the benchmark supply stand-ins until
// the object library's versions land, and then this file goes.
#pragma once

#include "objects/Objects.h"

Ref MakeString(const char* text);
bool EQRef(Ref a, Ref b);
bool IsReal(Ref r);
bool IsString(Ref r);
double CoerceToDouble(const RefVar& number);
void RemoveSlot(const RefVar& frame, const RefVar& tag);
Ref GetTag(const RefVar& map, long index, long* before = nullptr);

Ref GetFramePath(const RefVar& object, const RefVar& path);
void SetFramePath(const RefVar& object, const RefVar& path, const RefVar& value);
void SetFramePathFor1XFunctions(const RefVar& object, const RefVar& path, const RefVar& value);
Ref GetArraySlotRef(Ref object, long index);
void SetArraySlotRef(Ref object, long index, Ref value);
