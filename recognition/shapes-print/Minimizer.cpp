// The beautifier's conjugate-gradient minimizer.
//
// Products and quotients round as `FixedMultiply` and `FixedDivide` do, but are taken in 64 bits: the
// function is a sum of squares held in 64 bits, and its values take part in the bracket's products.
// Points, directions, gradients, abscissas and derivatives are 16.16 values and are kept within 32
// bits (saturating), as the function reads them as `Fixed`.
#include "recognition/shapes-print/Minimizer.h"

#include <cstdint>

namespace minimizer_cpp {
namespace {

// One raw unit, the smallest step and the floor of every tolerance.
constexpr long kEpsilon = 1;
// The function's scratch values (element 0 is the value).
constexpr long kFunctionValues = 2;

long Magnitude(long v) {
  return v < 0 ? -v : v;
}

// v saturated to the 32-bit range.
long Clamp32(__int128 v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<long>(v);
}

long Clamp64(__int128 v) {
  if (v > INT64_MAX) return INT64_MAX;
  if (v < INT64_MIN) return INT64_MIN;
  return static_cast<long>(v);
}

__int128 WithSign(__int128 magnitude, bool negative) {
  return negative ? -magnitude : magnitude;
}

// a x b in 16.16, rounded half away from zero.
long Mul(long a, long b) {
  __int128 p = static_cast<__int128>(a) * b;
  bool negative = p < 0;
  __int128 m = negative ? -p : p;
  return Clamp64(WithSign((m + 0x8000) >> 16, negative));
}

// a / b in 16.16, rounded half away from zero; a zero divisor saturates by the sign of a.
long Div(long a, long b) {
  if (b == 0) return a < 0 ? INT64_MIN : INT64_MAX;
  bool negative = (a < 0) != (b < 0);
  __int128 ma = a < 0 ? -static_cast<__int128>(a) : a;
  __int128 mb = b < 0 ? -static_cast<__int128>(b) : b;
  __int128 q = (ma << 17) / mb;
  return Clamp64(WithSign((q + 1) >> 1, negative));
}

// a x b / c with a wide intermediate, rounded half away from zero (c is not 0).
long MulDiv(long a, long b, long c) {
  __int128 p = static_cast<__int128>(a) * b;
  bool negative = (p < 0) != (c < 0);
  __int128 mp = p < 0 ? -p : p;
  __int128 mc = c < 0 ? -static_cast<__int128>(c) : c;
  return Clamp64(WithSign((2 * mp + mc) / (2 * mc), negative));
}

// The length of a 16.16 vector x[1 .. n], in 16.16.
long VectorLength(long n, const long* x) {
  __int128 sum = 0;
  for (long j = 1; j <= n; ++j)
    sum += Mul(x[j], x[j]);
  if (sum <= 0) return 0;
  if (sum <= UINT32_MAX) {
    // sqrt(v) in 16.16 from the 2.30 root of the raw value.
    return (static_cast<long>(FractSquareRoot(static_cast<uint32_t>(sum))) + 64) >> 7;
  }
  // Beyond 32 bits: the root of sum x 2^16 is the 16.16 length.
  if (sum > (static_cast<__int128>(INT64_MAX) >> 16)) return INT32_MAX;
  Comp wide;
  uint64_t shifted = static_cast<uint64_t>(sum) << 16;
  wide.hi = static_cast<long>(shifted >> 32);
  wide.lo = static_cast<unsigned long>(shifted & 0xFFFFFFFF);
  return Clamp32(CompSquareRoot(&wide));
}

// Fills x[1 .. n] with p + t xi.
void PointOnLine(long t, long n, const long* p, const long* xi, long* x) {
  for (long j = 1; j <= n; ++j)
    x[j] = Clamp32(static_cast<__int128>(p[j]) + Mul(t, xi[j]));
}

}  // namespace
}  // namespace minimizer_cpp

namespace mnz = minimizer_cpp;

long Func1D(long t, long n, long* p, long* xi, MinimizeFunction func, long* fvals) {
  if (n < 0 || n > kMaxMinimizeUnknowns) return 0;
  long x[kMinimizeVectorSize] = {};
  mnz::PointOnLine(t, n, p, xi, x);
  return func(n, x, fvals);
}

long DFunc1D(long t, long n, long* p, long* xi, MinimizeGradient grad, long* fvals) {
  if (n < 0 || n > kMaxMinimizeUnknowns) return 0;
  long x[kMinimizeVectorSize] = {};
  long g[kMinimizeVectorSize] = {};
  mnz::PointOnLine(t, n, p, xi, x);
  grad(n, x, fvals, g);
  __int128 slope = 0;
  for (long j = 1; j <= n; ++j)
    slope += mnz::Mul(g[j], xi[j]);
  return mnz::Clamp32(mnz::Div(mnz::Clamp64(slope), mnz::VectorLength(n, xi)));
}

void BracketMin(long* a, long* b, long* c, long* fa, long* fb, long* fc, LineFunction f1, long n, long* p,
                long* xi, MinimizeFunction func, long* fvals) {
  auto f = [&](long t) { return f1(t, n, p, xi, func, fvals); };
  // Abscissas are 16.16 values: every new one is kept within 32 bits.
  auto step = [](long from, long by) { return mnz::Clamp32(static_cast<__int128>(from) + by); };
  *fa = f(*a);
  *fb = f(*b);
  if (*fb > *fa) {
    long t = *a;
    *a = *b;
    *b = t;
    t = *fa;
    *fa = *fb;
    *fb = t;
  }
  *c = step(*b, mnz::Mul(kGoldenRatio, *b - *a));
  *fc = f(*c);
  while (*fb > *fc) {
    long r = mnz::Mul(*b - *a, *fb - *fc);
    long q = mnz::Mul(*b - *c, *fb - *fa);
    long difference = q - r;
    long size = mnz::Magnitude(difference) > mnz::kEpsilon ? mnz::Magnitude(difference) : mnz::kEpsilon;
    long d = difference <= 0 ? -size : size;
    long u = step(*b, -mnz::Div(mnz::Mul(*b - *c, q) - mnz::Mul(*b - *a, r), 2 * d));
    long ulim =
        step(*b, static_cast<long>(mnz::Clamp32(static_cast<__int128>(kBracketGrowthLimit) * (*c - *b))));
    long fu;
    // A product "> 0" here is one of at least one raw unit.
    if (mnz::Mul(*b - u, u - *c) > 0) {
      fu = f(u);
      if (fu < *fc) {
        *a = *b;
        *b = u;
        *fa = *fb;
        *fb = fu;
        return;
      }
      if (fu > *fb) {
        *c = u;
        *fc = fu;
        return;
      }
      u = step(*c, mnz::Mul(kGoldenRatio, *c - *b));
      fu = f(u);
    } else if (mnz::Mul(*c - u, u - ulim) > 0) {
      fu = f(u);
      if (fu < *fc) {
        *b = *c;
        *c = u;
        u = step(*c, mnz::Mul(kGoldenRatio, *c - *b));
        *fb = *fc;
        *fc = fu;
        fu = f(u);
      }
    } else if (mnz::Mul(u - ulim, ulim - *c) >= 0) {
      u = ulim;
      fu = f(u);
    } else {
      u = step(*c, mnz::Mul(kGoldenRatio, *c - *b));
      fu = f(u);
    }
    *a = *b;
    *b = *c;
    *c = u;
    *fa = *fb;
    *fb = *fc;
    *fc = fu;
  }
}

long Minimize1D(long a, long b, long c, LineFunction f1, LineDerivative df1, long n, long* p, long* xi,
                MinimizeFunction func, MinimizeGradient grad, long tol, long* xmin, long* fvals) {
  auto f = [&](long t) { return f1(t, n, p, xi, func, fvals); };
  auto df = [&](long t) { return df1(t, n, p, xi, grad, fvals); };
  auto sum = [](long from, long by) { return mnz::Clamp32(static_cast<__int128>(from) + by); };
  long lo = a < c ? a : c;
  long hi = a > c ? a : c;
  long x = b, w = b, v = b;
  long fx = f(x);
  long fw = fx, fv = fx;
  long dx = df(x);
  long dw = dx, dv = dx;
  long d = 0, e = 0;
  for (long iteration = 0; iteration < kMaxLineIterations; ++iteration) {
    long xm = (lo + hi) >> 1;
    long tol1 = mnz::Mul(tol, mnz::Magnitude(x)) + mnz::kEpsilon;
    long tol2 = 2 * tol1;
    if (mnz::Magnitude(x - xm) <= tol2 - ((hi - lo) >> 1)) {
      *xmin = x;
      return fx;
    }
    bool bisect = true;
    if (mnz::Magnitude(e) > tol1) {
      // Secant steps on the derivative from w and from v.
      long d1 = 2 * (hi - lo);
      long d2 = d1;
      if (dw != dx) d1 = mnz::MulDiv(w - x, dx, dx - dw);
      if (dv != dx) d2 = mnz::MulDiv(v - x, dx, dx - dv);
      long u1 = sum(x, d1);
      long u2 = sum(x, d2);
      bool ok1 = mnz::Mul(lo - u1, u1 - hi) > 0 && mnz::Mul(dx, d1) <= 0;
      bool ok2 = mnz::Mul(lo - u2, u2 - hi) > 0 && mnz::Mul(dx, d2) <= 0;
      long olde = e;
      e = d;
      if (ok1 || ok2) {
        if (ok1 && ok2) {
          d = mnz::Magnitude(d1) < mnz::Magnitude(d2) ? d1 : d2;
        } else {
          d = ok1 ? d1 : d2;
        }
        if (mnz::Magnitude(d) <= (mnz::Magnitude(olde) >> 1)) {
          long u = sum(x, d);
          if (u - lo < tol2 || hi - u < tol2) d = xm - x <= 0 ? -tol1 : tol1;
          bisect = false;
        }
      }
    }
    if (bisect) {
      e = (dx < 0 ? hi : lo) - x;
      d = e / 2;
    }
    long u;
    long fu;
    if (mnz::Magnitude(d) > tol1) {
      u = sum(x, d);
      fu = f(u);
    } else {
      u = sum(x, d <= 0 ? -tol1 : tol1);
      fu = f(u);
      if (fu > fx || u == lo || u == hi) {
        *xmin = x;
        return fx;
      }
    }
    long du = df(u);
    if (fu < fx) {
      if (u >= x) {
        lo = x;
      } else {
        hi = x;
      }
      v = w, fv = fw, dv = dw;
      w = x, fw = fx, dw = dx;
      x = u, fx = fu, dx = du;
    } else {
      if (u < x) {
        lo = u;
      } else {
        hi = u;
      }
      if (fu <= fw || w == x) {
        v = w, fv = fw, dv = dw;
        w = u, fw = fu, dw = du;
      } else if (fu < fv || v == x || v == w) {
        v = u, fv = fu, dv = du;
      }
    }
  }
  return 0;
}

void LineMinimize(long n, long* p, long* xi, long* fret, long* fvals, MinimizeFunction func,
                  MinimizeGradient grad) {
  long a = 0;
  long x = kLineFirstStep;
  long b = 0;
  long fa = 0, fx = 0, fb = 0;
  long xmin = 0;
  BracketMin(&a, &x, &b, &fa, &fx, &fb, Func1D, n, p, xi, func, fvals);
  *fret = Minimize1D(a, x, b, Func1D, DFunc1D, n, p, xi, func, grad, kLineTolerance, &xmin, fvals);
  for (long j = 1; j <= n; ++j) {
    xi[j] = mnz::Clamp32(mnz::Mul(xi[j], xmin));
    p[j] = mnz::Clamp32(static_cast<__int128>(p[j]) + xi[j]);
  }
}

bool Minimize(long* p, long n, long ftol, long* iterations, long* fret, MinimizeFunction func,
              MinimizeGradient grad) {
  // Refused before anything is evaluated: the working vectors hold kMaxMinimizeUnknowns unknowns.
  if (n > kMaxMinimizeUnknowns) return false;
  long fvals[mnz::kFunctionValues] = {};
  long g[kMinimizeVectorSize] = {};
  long h[kMinimizeVectorSize] = {};
  long xi[kMinimizeVectorSize] = {};
  long fp = func(n, p, fvals);
  grad(n, p, fvals, xi);
  bool stationary = true;
  for (long j = 1; j <= n; ++j) {
    g[j] = mnz::Clamp32(-static_cast<__int128>(xi[j]));
    h[j] = g[j];
    xi[j] = h[j];
    if (g[j] != 0) stationary = false;
  }
  if (stationary) {
    *iterations = 0;
    *fret = fp;
    return true;
  }
  for (long iteration = 1; iteration <= kMaxMinimizeIterations; ++iteration) {
    *iterations = iteration;
    LineMinimize(n, p, xi, fret, fvals, func, grad);
    __int128 change = static_cast<__int128>(*fret) - fp;
    if (change < 0) change = -change;
    __int128 scale = static_cast<__int128>(mnz::Magnitude(*fret)) + mnz::Magnitude(fp) + mnz::kEpsilon;
    if (2 * change <= mnz::Mul(ftol, mnz::Clamp64(scale))) return true;
    // The value at p again, so that the gradient reads the function's values for p.
    func(n, p, fvals);
    fp = *fret;
    grad(n, p, fvals, xi);
    if (fp < kMinimizeZeroValue) return true;
    __int128 gg = 0;
    __int128 dgg = 0;
    for (long j = 1; j <= n; ++j) {
      gg += mnz::Mul(g[j], g[j]);
      dgg += mnz::Mul(xi[j] + g[j], xi[j]);  // Polak-Ribière
    }
    if (gg == 0) return true;
    long gamma = mnz::Div(mnz::Clamp64(dgg), mnz::Clamp64(gg));
    bool divided = mnz::Magnitude(gamma) > kMaxConjugateFactor;
    for (long j = 1; j <= n; ++j) {
      g[j] = mnz::Clamp32(-static_cast<__int128>(xi[j]));
      // A large gamma is divided out of the direction g + gamma h, which keeps it in range.
      h[j] = divided ? mnz::Clamp32(static_cast<__int128>(h[j]) + mnz::Div(g[j], gamma))
                     : mnz::Clamp32(static_cast<__int128>(mnz::Mul(gamma, h[j])) + g[j]);
      xi[j] = h[j];
    }
  }
  return false;
}
