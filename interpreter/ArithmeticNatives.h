// The arithmetic, comparison, boolean and bit functions of scripts, the helpers that the interpreter's
// arithmetic instructions call for operands that are not integers, and the registration of the
// built-in natives. Integers are 30 bits wide and wrap; integer arithmetic never turns into reals.
#pragma once

#include "objects/Ref.h"

class RefVar;

// The smallest and largest script integers.
constexpr long kMinScriptInteger = -536870912;
constexpr long kMaxScriptInteger = 536870911;

// Both operands coerced to doubles (a non-number throws the bad-type exception -48404, the first
// operand checked first); the result is a new real.
Ref NumberAdd(const RefVar& a, const RefVar& b);
Ref NumberSubtract(const RefVar& a, const RefVar& b);
Ref NumberMultiply(const RefVar& a, const RefVar& b);
Ref NumberDivide(const RefVar& a, const RefVar& b);

// The order of two values: -1 before, 0 same, 1 after. Integers by value; numbers as doubles (a NaN
// on either side gives 0); characters by code; strings by the rich-string comparison. Anything else
// throws "evt.ex.fr" with -48210.
long CompareForOrder(const RefVar& a, const RefVar& b);

// Arithmetic.
Ref FAdd(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FSubtract(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FMultiply(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FDivide(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FDiv(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FMod(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FNegate(const RefVar& rcvr, const RefVar& a);
Ref FAbs(const RefVar& rcvr, const RefVar& a);
Ref FSignum(const RefVar& rcvr, const RefVar& a);
Ref FCeiling(const RefVar& rcvr, const RefVar& a);
Ref FFloor(const RefVar& rcvr, const RefVar& a);
Ref FReal(const RefVar& rcvr, const RefVar& a);

// Ordered comparisons, `min` and `max`, equality.
Ref FLessThan(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FLessOrEqual(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FGreaterThan(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FGreaterOrEqual(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FMin(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FMax(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FEqual(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FUnorderedLessOrGreater(const RefVar& rcvr, const RefVar& a, const RefVar& b);

// IEEE comparisons: two integers compare as integers; otherwise both are coerced to doubles.
Ref FUnorderedOrGreater(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FUnorderedGreaterOrEqual(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FUnorderedOrLess(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FUnorderedLessOrEqual(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FUnorderedOrEqual(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FUnordered(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FLessOrGreater(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FLessEqualOrGreater(const RefVar& rcvr, const RefVar& a, const RefVar& b);

// Booleans: only NIL is false.
Ref FNot(const RefVar& rcvr, const RefVar& a);
Ref FBoolAnd(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FBoolOr(const RefVar& rcvr, const RefVar& a, const RefVar& b);

// Bits: every argument an integer (the bad-type exception -48406, the first argument checked first);
// shift counts are taken modulo 64.
Ref FBitAnd(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FBitOr(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FBitXor(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FBitNot(const RefVar& rcvr, const RefVar& a);
Ref FLShift(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FRShift(const RefVar& rcvr, const RefVar& a, const RefVar& b);

// Binds this file's natives by host name.
void RegisterArithmeticNatives();

// Binds every built-in native: the mungers first, then the strings, the numbers, and the objects,
// slots and variables. Called at interpreter set-up and again by the system's registration; binding the same
// names again changes nothing.
void RegisterBuiltinNatives();
