// The arguments of native functions, as every group of natives reads them.
#pragma once

#include "objects/ObjectExceptions.h"
#include "objects/RefHandles.h"

// A native's integer argument; anything else throws the not-an-integer error -48406.
inline long IntegerArgument(const RefVar& value) {
  if (!ISINT(value.Get())) _RINTError(value.Get());
  return static_cast<long>(RINT(value.Get()));
}
