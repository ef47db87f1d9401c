// The script function `ROMConstant`: the value of one of the ROM's named constants, by name.
#pragma once

#include "objects/Ref.h"

class RefVar;

// name is a symbol or a string; the entry of that name (ASCII letters compared without regard to
// case), or NIL when none has it. Anything else throws the bad-type exception -48410.
Ref FROMConstant(const RefVar& receiver, const RefVar& name);
// Defines `ROMConstant` in the global functions frame.
void DefineROMConstantFunction();
