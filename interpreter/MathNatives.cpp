// The mathematics natives. This file is compiled with -frounding-math: the compiler may then neither
// fold nor reorder floating-point operations across the calls that read or change the rounding mode and
// the exception flags, which scripts control through the environment natives below.
#include "interpreter/MathNatives.h"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "base/Random.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"

namespace {

// A host int from a script integer, clamped (flag sets and modes are small; counts beyond an int mean
// the same as the nearest end).
int IntArgument(const RefVar& value) {
  // The full 64-bit value is range-checked before it is narrowed, since a plain cast would turn
  // 2147483648 into a negative int and so into an unrelated set of flags.
  int64_t v = IntegerArgument(value);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int>(v);
}

// A new array of class `array` holding two values.
Ref MakePair(const RefVar& first, const RefVar& second) {
  RefVar pair(MakeArray(2));
  // Slot order is what scripts see: `Fremquo` puts the remainder first, `Frandomx` the value
  // first.
  SetArraySlotRef(pair, 0, first);
  SetArraySlotRef(pair, 1, second);
  return pair;
}

// The rounding mode as it is packed above the 16 flag bits. Where the host's mode values do not fit in
// the 13 bits that keep the packed value a positive script integer, the mode's index among the four is
// packed instead.
constexpr int kRoundingModes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
// Evaluated at compile time, so packing and unpacking take the same branch throughout a build. 13
// mode bits above 16 flag bits make at most 29 bits, hence a largest packed value of 536870911.
constexpr bool ModesFit() {
  for (int mode : kRoundingModes) {
    if (mode < 0 || mode >= (1 << 13)) return false;
  }
  return true;
}
// `SetPackedEnvironment` masks the flags with 0xFFFF, which has to stay in step with this width.
constexpr int kFlagBits = 16;

// When indices are used, a mode that is none of the four, such as the negative answer of a failed
// `fegetround`, packs as 0, the index of FE_TONEAREST.
int64_t PackedMode(int mode) {
  if constexpr (ModesFit()) {
    return mode;
  } else {
    for (int k = 0; k < 4; ++k) {
      if (kRoundingModes[k] == mode) return k;
    }
    return 0;
  }
}

// The inverse of `PackedMode`. An index outside 0 to 3 gives -1, which `fesetround` rejects,
// leaving the current rounding mode in place.
int UnpackedMode(int64_t packed) {
  if constexpr (ModesFit()) {
    return static_cast<int>(packed);
  } else {
    return packed >= 0 && packed < 4 ? kRoundingModes[packed] : -1;
  }
}

// Multiplying instead of shifting keeps the arithmetic defined even for a negative mode. With a
// mode value of 1024 packed as it is and flag bit 32 raised, the result is 1024 * 65536 + 32 =
// 67108896.
int64_t PackedEnvironment() {
  return PackedMode(std::fegetround()) * (int64_t{1} << kFlagBits) + std::fetestexcept(FE_ALL_EXCEPT);
}

void SetPackedEnvironment(int64_t packed) {
  // Clearing comes first so that the packed flags replace the current ones instead of joining
  // them.
  std::feclearexcept(FE_ALL_EXCEPT);
  // The second mask drops bits that are no exception flag on this host. For 67108896 the low half
  // gives 32, and the shift on the next line gives back the mode 1024.
  std::feraiseexcept(static_cast<int>(packed & 0xFFFF) & FE_ALL_EXCEPT);
  std::fesetround(UnpackedMode(packed >> kFlagBits));
}

// fmax and fmin as scripts expect them: a NaN loses to a number, and +0 counts larger than -0 (the C
// library may answer either zero).
double Larger(double x, double y) {
  // When both are NaN this test already answers y, so the result is a NaN.
  if (std::isnan(x)) return y;
  if (std::isnan(y)) return x;
  // -0 and +0 compare equal, so only the sign bit can tell them apart: for (-0, +0) x is negative
  // and y, the +0, is answered. For other equal values the choice makes no difference.
  if (x == y) return std::signbit(x) ? y : x;
  return x > y ? x : y;
}

// The mirror of `Larger`: NaN is handled the same way, but among equal zeros the one with the sign
// bit set wins.
double Smaller(double x, double y) {
  if (std::isnan(x)) return y;
  if (std::isnan(y)) return x;
  if (x == y) return std::signbit(x) ? x : y;
  return x < y ? x : y;
}

// `Ffegetexcept` and `Ffesetexcept` cast this type to and from an integer. On a platform where it
// is a structure the build stops here.
static_assert(std::is_integral_v<std::fexcept_t>, "saved exception flags are answered as an integer");

}  // namespace

// Functions of one real.

Ref Facos(const RefVar&, const RefVar& x) {
  // An argument outside -1 to 1 answers NaN and raises the invalid flag, which a script can read
  // with `Ffetestexcept`.
  return MakeReal(std::acos(CoerceToDouble(x)));
}
Ref Fasin(const RefVar&, const RefVar& x) {
  return MakeReal(std::asin(CoerceToDouble(x)));
}
Ref Fatan(const RefVar&, const RefVar& x) {
  return MakeReal(std::atan(CoerceToDouble(x)));
}
Ref Fcos(const RefVar&, const RefVar& x) {
  return MakeReal(std::cos(CoerceToDouble(x)));
}
Ref Fsin(const RefVar&, const RefVar& x) {
  return MakeReal(std::sin(CoerceToDouble(x)));
}
Ref Ftan(const RefVar&, const RefVar& x) {
  return MakeReal(std::tan(CoerceToDouble(x)));
}
Ref Fcosh(const RefVar&, const RefVar& x) {
  return MakeReal(std::cosh(CoerceToDouble(x)));
}
Ref Fsinh(const RefVar&, const RefVar& x) {
  return MakeReal(std::sinh(CoerceToDouble(x)));
}
Ref Ftanh(const RefVar&, const RefVar& x) {
  return MakeReal(std::tanh(CoerceToDouble(x)));
}
Ref Facosh(const RefVar&, const RefVar& x) {
  return MakeReal(std::acosh(CoerceToDouble(x)));
}
Ref Fasinh(const RefVar&, const RefVar& x) {
  return MakeReal(std::asinh(CoerceToDouble(x)));
}
Ref Fatanh(const RefVar&, const RefVar& x) {
  return MakeReal(std::atanh(CoerceToDouble(x)));
}
Ref Fexp(const RefVar&, const RefVar& x) {
  return MakeReal(std::exp(CoerceToDouble(x)));
}
// Keeps its precision near zero, where exp(x) - 1 would cancel: for 1e-20 that difference is 0,
// while this answers about 1e-20.
Ref Fexpm1(const RefVar&, const RefVar& x) {
  return MakeReal(std::expm1(CoerceToDouble(x)));
}
// Zero answers minus infinity and a negative number NaN.
Ref Flog(const RefVar&, const RefVar& x) {
  return MakeReal(std::log(CoerceToDouble(x)));
}
Ref Flog10(const RefVar&, const RefVar& x) {
  return MakeReal(std::log10(CoerceToDouble(x)));
}
// The counterpart of `Fexpm1`: log(1 + x) without first losing a tiny x in the sum.
Ref Flog1p(const RefVar&, const RefVar& x) {
  return MakeReal(std::log1p(CoerceToDouble(x)));
}
// The binary exponent as a real: 10 lies between 8 and 16, so it answers 3.0.
Ref Flogb(const RefVar&, const RefVar& x) {
  return MakeReal(std::logb(CoerceToDouble(x)));
}
Ref Fsqrt(const RefVar&, const RefVar& x) {
  return MakeReal(std::sqrt(CoerceToDouble(x)));
}
Ref Ffabs(const RefVar&, const RefVar& x) {
  return MakeReal(std::fabs(CoerceToDouble(x)));
}
Ref Ferf(const RefVar&, const RefVar& x) {
  return MakeReal(std::erf(CoerceToDouble(x)));
}
Ref Ferfc(const RefVar&, const RefVar& x) {
  return MakeReal(std::erfc(CoerceToDouble(x)));
}
Ref Fgamma(const RefVar&, const RefVar& x) {
  return MakeReal(std::tgamma(CoerceToDouble(x)));
}
// The logarithm of the gamma function's absolute value, so the sign of a negative gamma is not in
// the answer.
Ref Flgamma(const RefVar&, const RefVar& x) {
  return MakeReal(std::lgamma(CoerceToDouble(x)));
}
Ref Ftrunc(const RefVar&, const RefVar& x) {
  return MakeReal(std::trunc(CoerceToDouble(x)));
}
// Halves go away from zero whatever the rounding mode: 2.5 gives 3 and -2.5 gives -3.
Ref Fround(const RefVar&, const RefVar& x) {
  return MakeReal(std::round(CoerceToDouble(x)));
}
// Follows the current rounding mode, so `Ffesetround` changes its answers: 2.5 gives 2 to nearest
// and 3 upward. It may raise the inexact flag.
Ref Frint(const RefVar&, const RefVar& x) {
  return MakeReal(std::rint(CoerceToDouble(x)));
}
// Rounds as `Frint` does but does not raise the inexact flag.
Ref Fnearbyint(const RefVar&, const RefVar& x) {
  return MakeReal(std::nearbyint(CoerceToDouble(x)));
}

// Functions of two reals.

Ref Fatan2(const RefVar&, const RefVar& x, const RefVar& y) {
  // x is the numerator and y the denominator of the angle's tangent: (1, 0) answers pi / 2.
  DoublePair p = CoerceBoth(x, y);
  return MakeReal(std::atan2(p.x, p.y));
}
Ref Fpow(const RefVar&, const RefVar& x, const RefVar& y) {
  DoublePair p = CoerceBoth(x, y);
  return MakeReal(std::pow(p.x, p.y));
}
// The quotient is truncated, so the result has the sign of x: (5, 3) gives 2.
Ref Ffmod(const RefVar&, const RefVar& x, const RefVar& y) {
  DoublePair p = CoerceBoth(x, y);
  return MakeReal(std::fmod(p.x, p.y));
}
// The quotient is rounded to the nearest integer, ties to even, so the result may have the other
// sign: for (5, 3) it is 2, giving 5 - 6 = -1.
Ref Fremainder(const RefVar&, const RefVar& x, const RefVar& y) {
  DoublePair p = CoerceBoth(x, y);
  return MakeReal(std::remainder(p.x, p.y));
}
Ref Fhypot(const RefVar&, const RefVar& x, const RefVar& y) {
  DoublePair p = CoerceBoth(x, y);
  return MakeReal(std::hypot(p.x, p.y));
}
Ref Fnextafterd(const RefVar&, const RefVar& x, const RefVar& y) {
  DoublePair p = CoerceBoth(x, y);
  return MakeReal(std::nextafter(p.x, p.y));
}
// The positive difference: (5, 3) gives 2, (3, 5) gives 0.
Ref Fdim(const RefVar&, const RefVar& x, const RefVar& y) {
  DoublePair p = CoerceBoth(x, y);
  return MakeReal(std::fdim(p.x, p.y));
}
Ref Ffmax(const RefVar&, const RefVar& x, const RefVar& y) {
  DoublePair p = CoerceBoth(x, y);
  return MakeReal(Larger(p.x, p.y));
}
Ref Ffmin(const RefVar&, const RefVar& x, const RefVar& y) {
  DoublePair p = CoerceBoth(x, y);
  return MakeReal(Smaller(p.x, p.y));
}
Ref Fcopysign(const RefVar&, const RefVar& x, const RefVar& y) {
  DoublePair p = CoerceBoth(x, y);
  return MakeReal(std::copysign(p.x, p.y));
}

Ref Fldexp(const RefVar&, const RefVar& x, const RefVar& n) {
  // The real is coerced before n is read, so when both arguments are bad the error is the one for
  // the real.
  double value = CoerceToDouble(x);
  return MakeReal(std::scalbln(value, static_cast<long>(IntegerArgument(n))));
}

Ref Fscalb(const RefVar&, const RefVar& x, const RefVar& n) {
  double value = CoerceToDouble(x);
  return MakeReal(std::scalbln(value, static_cast<long>(IntegerArgument(n))));
}

// Integer and boolean results.

// `llrint` answers some 64-bit integer for a NaN or a value beyond 64 bits (and raises the invalid
// flag) instead of converting out of range; its low 30 bits are the result.
Ref Frinttol(const RefVar&, const RefVar& x) {
  return MAKEINT(static_cast<int64_t>(std::llrint(CoerceToDouble(x))));
}

// False for zeros and subnormals as well as for infinities and NaNs.
Ref Fisnormal(const RefVar&, const RefVar& x) {
  return MakeTruth(std::isnormal(CoerceToDouble(x)));
}

Ref Fisfinite(const RefVar&, const RefVar& x) {
  return MakeTruth(std::isfinite(CoerceToDouble(x)));
}

Ref Fisnan(const RefVar&, const RefVar& x) {
  return MakeTruth(std::isnan(CoerceToDouble(x)));
}

// Unlike a comparison with zero, this also sees the sign of -0 and of a NaN. The answer is the
// integer 1 or 0, not a truth value.
Ref Fsignbit(const RefVar&, const RefVar& x) {
  return MAKEINT(std::signbit(CoerceToDouble(x)) ? 1 : 0);
}

// Financial functions.

Ref Fcompound(const RefVar&, const RefVar& rate, const RefVar& periods) {
  // A rate is a fraction per period: 0.1 over 2 periods gives 1.1 squared, 1.21.
  DoublePair p = CoerceBoth(rate, periods);
  return MakeReal(std::pow(1.0 + p.x, p.y));
}

Ref Fannuity(const RefVar&, const RefVar& rate, const RefVar& periods) {
  DoublePair p = CoerceBoth(rate, periods);
  // The formula below would be 0 / 0 at a zero rate. Its limit there is the number of periods.
  if (p.x == 0.0) return MakeReal(p.y);
  // For rate 0.1 and 2 periods: (1 - 1 / 1.21) / 0.1, about 1.7355.
  return MakeReal((1.0 - std::pow(1.0 + p.x, -p.y)) / p.x);
}

// Arrays of two.

Ref Fremquo(const RefVar&, const RefVar& x, const RefVar& y) {
  DoublePair p = CoerceBoth(x, y);
  // `remquo` promises only the sign and at least the low three bits of the rounded quotient. For
  // (7, 2) the quotient 3.5 rounds to the even 4 and the remainder is -1.
  int quotient = 0;
  RefVar remainder(MakeReal(std::remquo(p.x, p.y, &quotient)));
  RefVar quotientBits(MAKEINT(quotient));
  return MakePair(remainder, quotientBits);
}

Ref Frandomx(const RefVar&, const RefVar& x) {
  // A multiplicative congruential step. For integers below the modulus the product stays under 2
  // to the power 53, so it is exact in a double: 1 gives 16807, and that gives 282475249.
  double v = std::fmod(CoerceToDouble(x) * 16807.0, 2147483647.0);
  RefVar value(MakeReal(v));
  // The same number in a second real object; passing it back as x continues the sequence.
  RefVar seed(MakeReal(v));
  return MakePair(value, seed);
}

// The pseudo-random generator.

Ref FRandom(const RefVar&, const RefVar& low, const RefVar& high) {
  int64_t from = IntegerArgument(low);
  int64_t to = IntegerArgument(high);
  if (to < from) ThrowFramesError(kFramesErrNotComparable);
  // Both ends are included, and the check above keeps the range at least 1, so the remainder below
  // never divides by zero. From 5 to 8 the range is 4, and a generated 10 gives 5 + 10 % 4 = 7.
  int64_t range = to - from + 1;
  return MAKEINT(from + static_cast<int64_t>(VeltorRand()) % range);
}

Ref FGetRandomState(const RefVar&) {
  RefVar stateClass(Intern("randomState"));
  // The object is made at the generator's own state size, then filled in place.
  RefVar state(AllocateBinary(stateClass, static_cast<long>(SizeofRandState())));
  GetRandState(BinaryData(state.Get()));
  return state;
}

Ref FSetRandomState(const RefVar&, const RefVar& state) {
  // The length is checked first because `SetRandState` receives only a pointer and no size.
  if (!IsBinary(state) || Length(state) < static_cast<long>(SizeofRandState()))
    ThrowBadTypeWithFrameData(kFramesErrNotABinary, state);
  SetRandState(BinaryData(state.Get()));
  return NILREF;
}

Ref FSetRandomSeed(const RefVar&, const RefVar& seed) {
  int32_t value = static_cast<int32_t>(IntegerArgument(seed));
  // Widening through a signed long extends the sign, so a seed of -1 becomes an unsigned long with
  // all bits set.
  VeltorSrand(static_cast<unsigned long>(static_cast<long>(value)));
  return NILREF;
}

// The floating-point environment.

Ref Ffeclearexcept(const RefVar&, const RefVar& flags) {
  std::feclearexcept(IntArgument(flags));
  return NILREF;
}

Ref Fferaiseexcept(const RefVar&, const RefVar& flags) {
  std::feraiseexcept(IntArgument(flags));
  return NILREF;
}

Ref Ffetestexcept(const RefVar&, const RefVar& flags) {
  // Answers just those of the requested flags that are raised, or 0.
  return MAKEINT(std::fetestexcept(IntArgument(flags)));
}

Ref Ffegetexcept(const RefVar&, const RefVar& flags) {
  // Starting from zero gives a defined answer even if the call below stores nothing.
  std::fexcept_t saved{};
  std::fegetexceptflag(&saved, IntArgument(flags));
  return MAKEINT(static_cast<int64_t>(saved));
}

Ref Ffesetexcept(const RefVar&, const RefVar& saved, const RefVar& flags) {
  auto representation = static_cast<std::fexcept_t>(IntegerArgument(saved));
  // Only the flags named in the second argument change, and they are set or cleared to match the
  // saved state without being raised as exceptions.
  std::fesetexceptflag(&representation, IntArgument(flags));
  return NILREF;
}

Ref Ffegetround(const RefVar&) {
  return MAKEINT(std::fegetround());
}

Ref Ffesetround(const RefVar&, const RefVar& mode) {
  // Answers the library's status, 0 when the mode was accepted, and not the previous mode.
  return MAKEINT(std::fesetround(IntArgument(mode)));
}

Ref Ffegetenv(const RefVar&) {
  return MAKEINT(PackedEnvironment());
}

Ref Ffeholdexcept(const RefVar&, const RefVar&) {
  // Must be read before the clearing, or the answer would hold no flags. Given later to
  // `Ffeupdateenv`, it restores this environment and keeps what was raised in between.
  int64_t packed = PackedEnvironment();
  std::feclearexcept(FE_ALL_EXCEPT);
  return MAKEINT(packed);
}

Ref Ffesetenv(const RefVar&, const RefVar& packed) {
  SetPackedEnvironment(IntegerArgument(packed));
  return NILREF;
}

// The flags raised before stay raised after the environment is set.
Ref Ffeupdateenv(const RefVar&, const RefVar& packed) {
  // Read first, so that a bad argument throws before the environment is touched.
  int64_t environment = IntegerArgument(packed);
  // Collected now because `SetPackedEnvironment` clears every flag. With 4 raised and 32 in the
  // packed value, both are raised at the end.
  int raised = std::fetestexcept(FE_ALL_EXCEPT);
  SetPackedEnvironment(environment);
  std::feraiseexcept(raised);
  return NILREF;
}

void RegisterMathNatives() {
  // Static storage lets the table serve as a template argument below. Each number counts the
  // script's arguments without the receiver, so it is one less than the function's parameters.
  static constexpr SNativeRegistration kNatives[] = {
      {"Facos", Facos, 1},
      {"Fasin", Fasin, 1},
      {"Fatan", Fatan, 1},
      {"Fcos", Fcos, 1},
      {"Fsin", Fsin, 1},
      {"Ftan", Ftan, 1},
      {"Fcosh", Fcosh, 1},
      {"Fsinh", Fsinh, 1},
      {"Ftanh", Ftanh, 1},
      {"Facosh", Facosh, 1},
      {"Fasinh", Fasinh, 1},
      {"Fatanh", Fatanh, 1},
      {"Fexp", Fexp, 1},
      {"Fexpm1", Fexpm1, 1},
      {"Flog", Flog, 1},
      {"Flog10", Flog10, 1},
      {"Flog1p", Flog1p, 1},
      {"Flogb", Flogb, 1},
      {"Fsqrt", Fsqrt, 1},
      {"Ffabs", Ffabs, 1},
      {"Ferf", Ferf, 1},
      {"Ferfc", Ferfc, 1},
      {"Fgamma", Fgamma, 1},
      {"Flgamma", Flgamma, 1},
      {"Ftrunc", Ftrunc, 1},
      {"Fround", Fround, 1},
      {"Frint", Frint, 1},
      {"Fnearbyint", Fnearbyint, 1},
      {"Fatan2", Fatan2, 2},
      {"Fpow", Fpow, 2},
      {"Ffmod", Ffmod, 2},
      {"Fremainder", Fremainder, 2},
      {"Fhypot", Fhypot, 2},
      {"Fnextafterd", Fnextafterd, 2},
      {"Fdim", Fdim, 2},
      {"Fmax", Ffmax, 2},
      {"Fmin", Ffmin, 2},
      {"Fcopysign", Fcopysign, 2},
      {"Fldexp", Fldexp, 2},
      {"Fscalb", Fscalb, 2},
      {"Frinttol", Frinttol, 1},
      {"Fisnormal", Fisnormal, 1},
      {"Fisfinite", Fisfinite, 1},
      {"Fisnan", Fisnan, 1},
      {"Fsignbit", Fsignbit, 1},
      {"Fcompound", Fcompound, 2},
      {"Fannuity", Fannuity, 2},
      {"Fremquo", Fremquo, 2},
      {"Frandomx", Frandomx, 1},
      {"FRandom", FRandom, 2},
      {"FGetRandomState", FGetRandomState, 0},
      {"FSetRandomState", FSetRandomState, 1},
      {"FSetRandomSeed", FSetRandomSeed, 1},
      {"Ffeclearexcept", Ffeclearexcept, 1},
      {"Fferaiseexcept", Fferaiseexcept, 1},
      {"Ffetestexcept", Ffetestexcept, 1},
      {"Ffegetexcept", Ffegetexcept, 1},
      {"Ffesetexcept", Ffesetexcept, 2},
      {"Ffegetround", Ffegetround, 0},
      {"Ffesetround", Ffesetround, 1},
      {"Ffegetenv", Ffegetenv, 0},
      {"Ffeholdexcept", Ffeholdexcept, 1},
      {"Ffesetenv", Ffesetenv, 1},
      {"Ffeupdateenv", Ffeupdateenv, 1},
  };
  RegisterNativeFunctions<kNatives>();
}
