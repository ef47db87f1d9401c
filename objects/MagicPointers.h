// Magic pointers: references that name the ROM's objects by table and index. The ten tables are filled
// at start-up (table 0 from the ROM's constants, tables 2 to 9 by the ROM extensions); table 1 names
// the global variables frame and the ROM's built-in functions.
#pragma once

#include "objects/Ref.h"

extern Ref* gMagicPointerTables[kMagicPointerTableCount];
extern long gMagicPointerTableCounts[kMagicPointerTableCount];

constexpr long kVarFrameMagicIndex = 1;             // table 1, index 1: `gVarFrame`
constexpr long kROMBuiltinFunctionsMagicIndex = 2;  // table 1, index 2: `gROMBuiltinFunctions`

// The object a magic pointer names; an entry that names nothing throws the bad-value exception -48201
// with the magic pointer's number.
ObjHeader* ResolveMagicPtr(Ref r);
