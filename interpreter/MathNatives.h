// The mathematics natives: elementary and special functions of doubles, rounding, classification, two
// financial functions, remainders, the pseudo-random generator's functions, and the host's
// floating-point environment (exception flags and rounding mode). Each is a thin host function: real
// arguments are coerced to doubles (-48404 otherwise), integer arguments must be integers (-48406), and
// NaNs and infinities are answered, never thrown. Flag and mode values are the host's own.
#pragma once

#include "objects/Ref.h"

class RefVar;

// Functions of one real, answering a real.
Ref Facos(const RefVar& rcvr, const RefVar& x);
Ref Fasin(const RefVar& rcvr, const RefVar& x);
Ref Fatan(const RefVar& rcvr, const RefVar& x);
Ref Fcos(const RefVar& rcvr, const RefVar& x);
Ref Fsin(const RefVar& rcvr, const RefVar& x);
Ref Ftan(const RefVar& rcvr, const RefVar& x);
Ref Fcosh(const RefVar& rcvr, const RefVar& x);
Ref Fsinh(const RefVar& rcvr, const RefVar& x);
Ref Ftanh(const RefVar& rcvr, const RefVar& x);
Ref Facosh(const RefVar& rcvr, const RefVar& x);
Ref Fasinh(const RefVar& rcvr, const RefVar& x);
Ref Fatanh(const RefVar& rcvr, const RefVar& x);
Ref Fexp(const RefVar& rcvr, const RefVar& x);
Ref Fexpm1(const RefVar& rcvr, const RefVar& x);
Ref Flog(const RefVar& rcvr, const RefVar& x);
Ref Flog10(const RefVar& rcvr, const RefVar& x);
Ref Flog1p(const RefVar& rcvr, const RefVar& x);
Ref Flogb(const RefVar& rcvr, const RefVar& x);
Ref Fsqrt(const RefVar& rcvr, const RefVar& x);
Ref Ffabs(const RefVar& rcvr, const RefVar& x);
Ref Ferf(const RefVar& rcvr, const RefVar& x);
Ref Ferfc(const RefVar& rcvr, const RefVar& x);
Ref Fgamma(const RefVar& rcvr, const RefVar& x);
Ref Flgamma(const RefVar& rcvr, const RefVar& x);
Ref Ftrunc(const RefVar& rcvr, const RefVar& x);
Ref Fround(const RefVar& rcvr, const RefVar& x);
Ref Frint(const RefVar& rcvr, const RefVar& x);
Ref Fnearbyint(const RefVar& rcvr, const RefVar& x);

// Functions of two reals, answering a real. `Ffmax` and `Ffmin` are bound under the host names "Fmax"
// and "Fmin" (the names `FMax` and `FMin` belong to `max` and `min`).
Ref Fatan2(const RefVar& rcvr, const RefVar& x, const RefVar& y);
Ref Fpow(const RefVar& rcvr, const RefVar& x, const RefVar& y);
Ref Ffmod(const RefVar& rcvr, const RefVar& x, const RefVar& y);
Ref Fremainder(const RefVar& rcvr, const RefVar& x, const RefVar& y);
Ref Fhypot(const RefVar& rcvr, const RefVar& x, const RefVar& y);
Ref Fnextafterd(const RefVar& rcvr, const RefVar& x, const RefVar& y);
Ref Fdim(const RefVar& rcvr, const RefVar& x, const RefVar& y);
Ref Ffmax(const RefVar& rcvr, const RefVar& x, const RefVar& y);
Ref Ffmin(const RefVar& rcvr, const RefVar& x, const RefVar& y);
Ref Fcopysign(const RefVar& rcvr, const RefVar& x, const RefVar& y);
// (x, n): x times 2 to the power n; n must be an integer.
Ref Fldexp(const RefVar& rcvr, const RefVar& x, const RefVar& n);
Ref Fscalb(const RefVar& rcvr, const RefVar& x, const RefVar& n);

// Integer and boolean results.
Ref Frinttol(const RefVar& rcvr, const RefVar& x);
Ref Fisnormal(const RefVar& rcvr, const RefVar& x);
Ref Fisfinite(const RefVar& rcvr, const RefVar& x);
Ref Fisnan(const RefVar& rcvr, const RefVar& x);
Ref Fsignbit(const RefVar& rcvr, const RefVar& x);

// Financial functions of (rate, periods).
Ref Fcompound(const RefVar& rcvr, const RefVar& rate, const RefVar& periods);
Ref Fannuity(const RefVar& rcvr, const RefVar& rate, const RefVar& periods);

// Arrays of two: [remainder, quotient bits] and [value, seed].
Ref Fremquo(const RefVar& rcvr, const RefVar& x, const RefVar& y);
Ref Frandomx(const RefVar& rcvr, const RefVar& x);

// The pseudo-random generator.
Ref FRandom(const RefVar& rcvr, const RefVar& low, const RefVar& high);
Ref FGetRandomState(const RefVar& rcvr);
Ref FSetRandomState(const RefVar& rcvr, const RefVar& state);
Ref FSetRandomSeed(const RefVar& rcvr, const RefVar& seed);

// The floating-point environment. The packed environment of `fegetenv` is the rounding mode times
// 65536 plus the raised flags; `fesetenv` and `feupdateenv` accept it.
Ref Ffeclearexcept(const RefVar& rcvr, const RefVar& flags);
Ref Fferaiseexcept(const RefVar& rcvr, const RefVar& flags);
Ref Ffetestexcept(const RefVar& rcvr, const RefVar& flags);
Ref Ffegetexcept(const RefVar& rcvr, const RefVar& flags);
Ref Ffesetexcept(const RefVar& rcvr, const RefVar& saved, const RefVar& flags);
Ref Ffegetround(const RefVar& rcvr);
Ref Ffesetround(const RefVar& rcvr, const RefVar& mode);
Ref Ffegetenv(const RefVar& rcvr);
Ref Ffeholdexcept(const RefVar& rcvr, const RefVar& ignored);
Ref Ffesetenv(const RefVar& rcvr, const RefVar& packed);
Ref Ffeupdateenv(const RefVar& rcvr, const RefVar& packed);

// Binds these natives by host name.
void RegisterMathNatives();
