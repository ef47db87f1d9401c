// The ROM source tree's script objects as the build compiled them (BuiltTreeObjects.cpp, written by
// tools/tree-objects/MakeTreeObjects.cpp): the program's `gBuiltROMTreeObjectHook`.
#pragma once

#include "objects/Ref.h"

// The object of that name (`kROMTreeSlotsName` or a name of `gROMTreeSources`) made in the heap from
// the build's data, with the global variables its compile defined; NIL for a name without data, or
// where the objects cannot be made (the caller then compiles the source).
Ref BuiltROMTreeObject(const char* name);
// How many spellings the objects' data names, all of them together (some are named by more than one
// object, or are symbols already when they are made).
long BuiltROMTreeSymbolCount();
