// The arguments of native functions, as every group of natives reads them.
#pragma once

#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"

// A script integer's value; anything else throws the not-an-integer error -48406.
inline long IntegerValueOf(Ref value) {
  if (!ISINT(value)) _RINTError(value);
  return static_cast<long>(RINT(value));
}
// A native's integer argument, read as `IntegerValueOf` reads it.
inline long IntegerArgument(const RefVar& value) {
  return IntegerValueOf(value.Get());
}

// TRUE or NIL.
inline Ref MakeTruth(bool b) {
  return b ? TRUEREF : NILREF;
}

// Both operands as doubles, the first coerced first so that its error is the one reported.
struct DoublePair {
  double x;
  double y;
};
inline DoublePair CoerceBoth(const RefVar& a, const RefVar& b) {
  double x = CoerceToDouble(a);
  double y = CoerceToDouble(b);
  return {x, y};
}
