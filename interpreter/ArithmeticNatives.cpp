// The arithmetic, comparison, boolean and bit natives. Integer cases come first and allocate nothing;
// only real results make a real object. Integer arithmetic is done on unsigned 64-bit words and then
// cut to 30 bits, so that it wraps without ever overflowing a signed host integer.
#include "interpreter/ArithmeticNatives.h"

#include <cmath>
#include <cstdint>

#include "base/Exceptions.h"
#include "interpreter/ArrayNatives.h"
#include "interpreter/ControlNatives.h"
#include "interpreter/MathNatives.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ObjectNatives.h"
#include "interpreter/SortingNatives.h"
#include "interpreter/StringNativesRegistration.h"
#include "objects/Objects.h"
#include "objects/RichStrings.h"

namespace {

// An integer's value. Integers made from host addresses may be wider than 30 bits; their values
// stay within 62 bits, so negating or dividing one never overflows.
int64_t IntegerValue(Ref r) {
  return RINT(r);
}

// The integer of the low 30 bits of a two's-complement result.
Ref WrapInteger(uint64_t bits) {
  return MAKEINT(static_cast<int64_t>(bits));
}

uint64_t Bits(Ref r) {
  return static_cast<uint64_t>(IntegerValue(r));
}

bool BothIntegers(const RefVar& a, const RefVar& b) {
  return ISINT(a.Get()) && ISINT(b.Get());
}

// The strings' order by the rich-string comparison of both whole texts, no options.
long CompareStrings(const RefVar& a, const RefVar& b) {
  TRichString first(a);
  TRichString second(b);
  int32_t order = first.CompareSubStringCommon(&second, 0, -1, false);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

template <typename T>
long Sign(T x, T y) {
  return x < y ? -1 : (x > y ? 1 : 0);
}

// A real that holds an integral value within the integer range becomes that integer.
Ref IntegerOrReal(double rounded) {
  if (rounded >= static_cast<double>(kMinScriptInteger) &&
      rounded <= static_cast<double>(kMaxScriptInteger)) {
    return MAKEINT(static_cast<int64_t>(rounded));
  }
  return MakeReal(rounded);
}

// The interpreter's equality: identical immediates; numbers of equal value (a NaN equals nothing); else
// the same object, symbols counting as the same when their names are equal.
bool ScriptEqual(const RefVar& a, const RefVar& b) {
  Ref x = a.Get();
  Ref y = b.Get();
  if (!ISREALPTR(x) && !ISREALPTR(y)) return x == y;
  bool xReal = ISREAL(x);
  bool yReal = ISREAL(y);
  if (xReal && yReal) return CDouble(a) == CDouble(b);
  if (!xReal && !yReal) return EQRef(x, y);
  if (ISINT(x) || ISINT(y)) return CoerceToDouble(a) == CoerceToDouble(b);
  return false;
}

void CheckIntegers(const RefVar& a, const RefVar& b) {
  if (!ISINT(a.Get())) _RINTError(a);
  if (!ISINT(b.Get())) _RINTError(b);
}

// Shift counts are taken modulo 64 (a negative count too: -1 shifts by 63).
unsigned ShiftCount(Ref count) {
  return static_cast<unsigned>(Bits(count) & 63);
}

}  // namespace

Ref NumberAdd(const RefVar& a, const RefVar& b) {
  DoublePair p = CoerceBoth(a, b);
  return MakeReal(p.x + p.y);
}

Ref NumberSubtract(const RefVar& a, const RefVar& b) {
  DoublePair p = CoerceBoth(a, b);
  return MakeReal(p.x - p.y);
}

Ref NumberMultiply(const RefVar& a, const RefVar& b) {
  DoublePair p = CoerceBoth(a, b);
  return MakeReal(p.x * p.y);
}

Ref NumberDivide(const RefVar& a, const RefVar& b) {
  DoublePair p = CoerceBoth(a, b);
  return MakeReal(p.x / p.y);
}

long CompareForOrder(const RefVar& a, const RefVar& b) {
  Ref x = a.Get();
  Ref y = b.Get();
  if (ISINT(x) && ISINT(y)) return Sign(IntegerValue(x), IntegerValue(y));
  if (IsNumber(x) && IsNumber(y)) {
    DoublePair p = CoerceBoth(a, b);
    return Sign(p.x, p.y);  // a NaN compares neither below nor above: the same
  }
  if (ISCHAR(x) && ISCHAR(y)) return Sign(RCHAR(x), RCHAR(y));
  if (IsString(x) && IsString(y)) return CompareStrings(a, b);
  ThrowFramesError(kFramesErrNotComparable);
}

// Arithmetic.

Ref FAdd(const RefVar&, const RefVar& a, const RefVar& b) {
  if (BothIntegers(a, b)) return WrapInteger(Bits(a) + Bits(b));
  return NumberAdd(a, b);
}

Ref FSubtract(const RefVar&, const RefVar& a, const RefVar& b) {
  if (BothIntegers(a, b)) return WrapInteger(Bits(a) - Bits(b));
  return NumberSubtract(a, b);
}

Ref FMultiply(const RefVar&, const RefVar& a, const RefVar& b) {
  if (BothIntegers(a, b)) return WrapInteger(Bits(a) * Bits(b));
  return NumberMultiply(a, b);
}

// Two integers: a zero divisor gives the real quotient (an infinity, or a NaN for 0 / 0), an exact
// multiple the integer quotient, anything else the real quotient. Never throws for a zero divisor.
Ref FDivide(const RefVar&, const RefVar& a, const RefVar& b) {
  if (!BothIntegers(a, b)) return NumberDivide(a, b);
  int64_t dividend = IntegerValue(a);
  int64_t divisor = IntegerValue(b);
  if (divisor == 0) return MakeReal(static_cast<double>(dividend) / 0.0);
  if (dividend % divisor == 0) return WrapInteger(static_cast<uint64_t>(dividend / divisor));
  return MakeReal(static_cast<double>(dividend) / static_cast<double>(divisor));
}

// The divisor is checked before the dividend, and both before the zero test.
Ref FDiv(const RefVar&, const RefVar& a, const RefVar& b) {
  CheckIntegers(b, a);
  int64_t divisor = IntegerValue(b);
  if (divisor == 0) Throw(exDivideByZero, nullptr, nullptr);
  return WrapInteger(static_cast<uint64_t>(IntegerValue(a) / divisor));
}

// The remainder of the truncated quotient: its sign is the dividend's.
Ref FMod(const RefVar&, const RefVar& a, const RefVar& b) {
  CheckIntegers(b, a);
  int64_t divisor = IntegerValue(b);
  if (divisor == 0) Throw(exDivideByZero, nullptr, nullptr);
  return WrapInteger(static_cast<uint64_t>(IntegerValue(a) % divisor));
}

Ref FNegate(const RefVar&, const RefVar& a) {
  if (ISINT(a.Get())) return WrapInteger(uint64_t{0} - Bits(a));
  return MakeReal(-CoerceToDouble(a));
}

Ref FAbs(const RefVar&, const RefVar& a) {
  if (ISINT(a.Get())) return IntegerValue(a) < 0 ? WrapInteger(uint64_t{0} - Bits(a)) : a.Get();
  return MakeReal(std::fabs(CoerceToDouble(a)));
}

// -0.0 and a NaN give 0.
Ref FSignum(const RefVar&, const RefVar& a) {
  if (ISINT(a.Get())) return MAKEINT(Sign(IntegerValue(a), int64_t{0}));
  double x = CoerceToDouble(a);
  return MAKEINT(x < 0.0 ? -1 : (x > 0.0 ? 1 : 0));
}

Ref FCeiling(const RefVar&, const RefVar& a) {
  if (ISINT(a.Get())) return a.Get();
  return IntegerOrReal(std::ceil(CoerceToDouble(a)));
}

Ref FFloor(const RefVar&, const RefVar& a) {
  if (ISINT(a.Get())) return a.Get();
  return IntegerOrReal(std::floor(CoerceToDouble(a)));
}

Ref FReal(const RefVar&, const RefVar& a) {
  return MakeReal(CoerceToDouble(a));
}

// Ordered comparisons (two integers are compared before anything else, without allocation).

Ref FLessThan(const RefVar&, const RefVar& a, const RefVar& b) {
  return MakeTruth(CompareForOrder(a, b) < 0);
}

Ref FLessOrEqual(const RefVar&, const RefVar& a, const RefVar& b) {
  return MakeTruth(CompareForOrder(a, b) <= 0);
}

Ref FGreaterThan(const RefVar&, const RefVar& a, const RefVar& b) {
  return MakeTruth(CompareForOrder(a, b) > 0);
}

Ref FGreaterOrEqual(const RefVar&, const RefVar& a, const RefVar& b) {
  return MakeTruth(CompareForOrder(a, b) >= 0);
}

// A tie gives the first argument.
Ref FMin(const RefVar&, const RefVar& a, const RefVar& b) {
  return CompareForOrder(a, b) <= 0 ? a.Get() : b.Get();
}

// A tie gives the first argument too.
Ref FMax(const RefVar&, const RefVar& a, const RefVar& b) {
  return CompareForOrder(a, b) < 0 ? b.Get() : a.Get();
}

Ref FEqual(const RefVar&, const RefVar& a, const RefVar& b) {
  return MakeTruth(ScriptEqual(a, b));
}

Ref FUnorderedLessOrGreater(const RefVar&, const RefVar& a, const RefVar& b) {
  return MakeTruth(!ScriptEqual(a, b));
}

// IEEE comparisons. Each names the integer rule and the double rule; a NaN makes every double
// comparison false.

Ref FUnorderedOrGreater(const RefVar&, const RefVar& a, const RefVar& b) {
  if (BothIntegers(a, b)) return MakeTruth(IntegerValue(a) > IntegerValue(b));
  DoublePair p = CoerceBoth(a, b);
  return MakeTruth(!(p.x < p.y || p.x == p.y));
}

Ref FUnorderedGreaterOrEqual(const RefVar&, const RefVar& a, const RefVar& b) {
  if (BothIntegers(a, b)) return MakeTruth(IntegerValue(a) >= IntegerValue(b));
  DoublePair p = CoerceBoth(a, b);
  return MakeTruth(!(p.x < p.y));
}

Ref FUnorderedOrLess(const RefVar&, const RefVar& a, const RefVar& b) {
  if (BothIntegers(a, b)) return MakeTruth(IntegerValue(a) < IntegerValue(b));
  DoublePair p = CoerceBoth(a, b);
  return MakeTruth(!(p.x > p.y || p.x == p.y));
}

Ref FUnorderedLessOrEqual(const RefVar&, const RefVar& a, const RefVar& b) {
  if (BothIntegers(a, b)) return MakeTruth(IntegerValue(a) <= IntegerValue(b));
  DoublePair p = CoerceBoth(a, b);
  return MakeTruth(!(p.x > p.y));
}

Ref FUnorderedOrEqual(const RefVar&, const RefVar& a, const RefVar& b) {
  if (BothIntegers(a, b)) return MakeTruth(IntegerValue(a) == IntegerValue(b));
  DoublePair p = CoerceBoth(a, b);
  return MakeTruth(!(p.x < p.y || p.x > p.y));
}

Ref FUnordered(const RefVar&, const RefVar& a, const RefVar& b) {
  if (BothIntegers(a, b)) return NILREF;
  DoublePair p = CoerceBoth(a, b);
  return MakeTruth(std::isnan(p.x) || std::isnan(p.y));
}

Ref FLessOrGreater(const RefVar&, const RefVar& a, const RefVar& b) {
  if (BothIntegers(a, b)) return MakeTruth(IntegerValue(a) != IntegerValue(b));
  DoublePair p = CoerceBoth(a, b);
  return MakeTruth(p.x < p.y || p.x > p.y);
}

Ref FLessEqualOrGreater(const RefVar&, const RefVar& a, const RefVar& b) {
  if (BothIntegers(a, b)) return TRUEREF;
  DoublePair p = CoerceBoth(a, b);
  return MakeTruth(!std::isnan(p.x) && !std::isnan(p.y));
}

// Booleans.

Ref FNot(const RefVar&, const RefVar& a) {
  return MakeTruth(ISNIL(a.Get()));
}

Ref FBoolAnd(const RefVar&, const RefVar& a, const RefVar& b) {
  return MakeTruth(NOTNIL(a.Get()) && NOTNIL(b.Get()));
}

Ref FBoolOr(const RefVar&, const RefVar& a, const RefVar& b) {
  return MakeTruth(NOTNIL(a.Get()) || NOTNIL(b.Get()));
}

// Bits.

Ref FBitAnd(const RefVar&, const RefVar& a, const RefVar& b) {
  CheckIntegers(a, b);
  return WrapInteger(Bits(a) & Bits(b));
}

Ref FBitOr(const RefVar&, const RefVar& a, const RefVar& b) {
  CheckIntegers(a, b);
  return WrapInteger(Bits(a) | Bits(b));
}

Ref FBitXor(const RefVar&, const RefVar& a, const RefVar& b) {
  CheckIntegers(a, b);
  return WrapInteger(Bits(a) ^ Bits(b));
}

Ref FBitNot(const RefVar&, const RefVar& a) {
  if (!ISINT(a.Get())) _RINTError(a);
  return WrapInteger(~Bits(a));
}

Ref FLShift(const RefVar&, const RefVar& a, const RefVar& b) {
  CheckIntegers(a, b);
  return WrapInteger(Bits(a) << ShiftCount(b));
}

// An arithmetic shift: the sign is copied in.
Ref FRShift(const RefVar&, const RefVar& a, const RefVar& b) {
  CheckIntegers(a, b);
  return WrapInteger(static_cast<uint64_t>(IntegerValue(a) >> ShiftCount(b)));
}

void RegisterArithmeticNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FAdd", FAdd, 2},
      {"FSubtract", FSubtract, 2},
      {"FMultiply", FMultiply, 2},
      {"FDivide", FDivide, 2},
      {"FDiv", FDiv, 2},
      {"FMod", FMod, 2},
      {"FNegate", FNegate, 1},
      {"FAbs", FAbs, 1},
      {"FSignum", FSignum, 1},
      {"FCeiling", FCeiling, 1},
      {"FFloor", FFloor, 1},
      {"FReal", FReal, 1},
      {"FLessThan", FLessThan, 2},
      {"FLessOrEqual", FLessOrEqual, 2},
      {"FGreaterThan", FGreaterThan, 2},
      {"FGreaterOrEqual", FGreaterOrEqual, 2},
      {"FEqual", FEqual, 2},
      {"FUnorderedLessOrGreater", FUnorderedLessOrGreater, 2},
      {"FUnorderedOrGreater", FUnorderedOrGreater, 2},
      {"FUnorderedGreaterOrEqual", FUnorderedGreaterOrEqual, 2},
      {"FUnorderedOrLess", FUnorderedOrLess, 2},
      {"FUnorderedLessOrEqual", FUnorderedLessOrEqual, 2},
      {"FUnorderedOrEqual", FUnorderedOrEqual, 2},
      {"FUnordered", FUnordered, 2},
      {"FLessOrGreater", FLessOrGreater, 2},
      {"FLessEqualOrGreater", FLessEqualOrGreater, 2},
      {"FMin", FMin, 2},
      {"FMax", FMax, 2},
      {"FNot", FNot, 1},
      {"FBoolAnd", FBoolAnd, 2},
      {"FBoolOr", FBoolOr, 2},
      {"FBitAnd", FBitAnd, 2},
      {"FBitOr", FBitOr, 2},
      {"FBitXor", FBitXor, 2},
      {"FBitNot", FBitNot, 1},
      {"FLShift", FLShift, 2},
      {"FRShift", FRShift, 2},
  };
  RegisterNativeFunctions<kNatives>();
}

// The groups of other built-in functions (sorting and binary access, control, mathematics, debugging,
// printing, compiling) join this list, in its order, as they are built.
void RegisterBuiltinNatives() {
  RegisterMungerNatives();
  RegisterStringNatives();
  RegisterSortTableNatives();
  RegisterArrayNatives();
  RegisterArithmeticNatives();
  RegisterMathNatives();
  RegisterObjectNatives();
  RegisterControlNatives();
}
