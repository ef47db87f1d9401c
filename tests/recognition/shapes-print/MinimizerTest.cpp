// The beautifier's minimizer on fixed-point quadratics of known minimum: well and badly conditioned,
// one whose minimum is 0, one whose conjugate factor exceeds 10, and the line search's iteration limit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "recognition/shapes-print/Minimizer.h"

namespace minimizer_test {
namespace {

// f(x) = offset + sum of a_i (x_i - m_i)^2 + coupling (x_1 - m_1)(x_2 - m_2), evaluated in doubles and
// returned in 16.16, with its exact gradient.
struct Quadratic {
  std::vector<double> a;
  std::vector<double> m;
  double coupling = 0;
  double offset = 0;
};
Quadratic gQuadratic;

// Every point at which the function or the gradient was evaluated, in order.
struct Call {
  bool gradient;
  std::vector<long> x;
};
std::vector<Call> gCalls;

double ToDouble(long v) {
  return static_cast<double>(v) / 65536.0;
}
long ToFixed(double v) {
  return std::lround(v * 65536.0);
}

long QuadraticValue(long n, long* x, long* fvals) {
  x[0] = 65536;
  gCalls.push_back({false, std::vector<long>(x + 1, x + n + 1)});
  double f = gQuadratic.offset;
  for (long i = 1; i <= n; ++i) {
    double d = ToDouble(x[i]) - gQuadratic.m[i - 1];
    f += gQuadratic.a[i - 1] * d * d;
  }
  if (n >= 2)
    f += gQuadratic.coupling * (ToDouble(x[1]) - gQuadratic.m[0]) * (ToDouble(x[2]) - gQuadratic.m[1]);
  fvals[0] = ToFixed(f);
  return fvals[0];
}

void QuadraticGradient(long n, long* x, long*, long* g) {
  gCalls.push_back({true, std::vector<long>(x + 1, x + n + 1)});
  for (long i = 1; i <= n; ++i) {
    double d = ToDouble(x[i]) - gQuadratic.m[i - 1];
    double slope = 2 * gQuadratic.a[i - 1] * d;
    if (n >= 2 && i <= 2) {
      double other = ToDouble(x[3 - i]) - gQuadratic.m[2 - i];
      slope += gQuadratic.coupling * other;
    }
    g[i] = ToFixed(slope);
  }
}

struct Result {
  bool converged;
  long iterations;
  long fret;
  std::vector<double> p;
};

Result RunMinimize(const Quadratic& q, const std::vector<double>& start) {
  gQuadratic = q;
  gCalls.clear();
  long n = static_cast<long>(start.size());
  std::vector<long> p(n + 1, 0);
  for (long i = 1; i <= n; ++i)
    p[i] = ToFixed(start[i - 1]);
  Result r{};
  r.converged = Minimize(p.data(), n, 512, &r.iterations, &r.fret, QuadraticValue, QuadraticGradient);
  for (long i = 1; i <= n; ++i)
    r.p.push_back(ToDouble(p[i]));
  return r;
}

TEST(Minimizer, AStationaryStartReturnsAtOnceWithZeroIterations) {
  Quadratic q{{1, 1}, {3, -2}, 0, 5};
  Result r = RunMinimize(q, {3, -2});
  EXPECT_TRUE(r.converged);
  EXPECT_EQ(r.iterations, 0);
  EXPECT_EQ(r.fret, 5 * 65536);
  EXPECT_EQ(gCalls.size(), 2u);  // one value, one gradient
}

// Quadratics of known minimum (a minimum value of 1.0, so that only the relative tolerance of 1/128 on
// the last improvement stops them): the point found lies within 0.05 of the minimum in every
// coordinate and its value within 0.01 of the minimum value.
TEST(Minimizer, FindsTheMinimumOfWellAndBadlyConditionedQuadratics) {
  struct Case {
    const char* name;
    Quadratic q;
    std::vector<double> start;
  };
  const Case cases[] = {
      {"round", {{1, 1, 1}, {4, -3, 2}, 0, 1}, {0, 0, 0}},
      {"stretched", {{1, 50}, {2, 1}, 0, 1}, {-3, 4}},
      {"coupled", {{1, 4}, {-1, 2}, 3.0, 1}, {5, -5}},
      {"six unknowns", {{1, 2, 3, 4, 5, 6}, {1, -1, 2, -2, 3, -3}, 0, 1}, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Result r = RunMinimize(c.q, c.start);
    EXPECT_TRUE(r.converged) << c.name;
    EXPECT_LT(r.iterations, 30) << c.name;
    for (size_t i = 0; i < c.start.size(); ++i)
      EXPECT_NEAR(r.p[i], c.q.m[i], 0.05) << c.name << " " << i;
    EXPECT_NEAR(ToDouble(r.fret), c.q.offset, 0.01) << c.name;
  }
}

// With a minimum value of 0 the search stops as soon as the value falls below 8 raw units, long before
// the relative tolerance could be met.
TEST(Minimizer, AMinimumOfZeroStopsBelowEightRawUnits) {
  Quadratic q{{1}, {3}, 0, 0};
  Result r = RunMinimize(q, {-5});
  EXPECT_TRUE(r.converged);
  EXPECT_EQ(r.iterations, 1);
  EXPECT_LT(r.fret, 8);
  EXPECT_GE(r.fret, 0);
  EXPECT_NEAR(r.p[0], 3, 0.02);
}

// f = x^2 + 400 y^2 from (10, 0.00125): the first step ends where the gradient is about 99 times as
// large, so gamma is about 99 and the next direction is h + g / gamma, short, instead of g + gamma h.
TEST(Minimizer, ALargeConjugateFactorIsDividedOutOfTheDirection) {
  Quadratic q{{1, 400}, {0, 0}, 0, 0};
  gQuadratic = q;
  gCalls.clear();
  long p[3] = {0, ToFixed(10), ToFixed(0.00125)};
  long iterations = 0, fret = 0;
  bool converged = Minimize(p, 2, 512, &iterations, &fret, QuadraticValue, QuadraticGradient);
  EXPECT_TRUE(converged);
  EXPECT_NEAR(ToDouble(p[1]), 0, 0.02);
  EXPECT_NEAR(ToDouble(p[2]), 0, 0.002);
  // The second line search starts where Minimize evaluated the value and the gradient at p1 and the
  // bracket then evaluates p1 again: its next value is at p1 + 0.125 xi1.
  int found = 0;
  size_t at = 0;
  for (size_t k = 0; k + 2 < gCalls.size(); ++k) {
    if (!gCalls[k].gradient && gCalls[k + 1].gradient && !gCalls[k + 2].gradient &&
        gCalls[k].x == gCalls[k + 1].x && gCalls[k].x == gCalls[k + 2].x && ++found == 2) {
      at = k;
      break;
    }
  }
  ASSERT_EQ(found, 2);
  const std::vector<long>& p0 = gCalls[0].x;
  const std::vector<long>& p1 = gCalls[at].x;
  const std::vector<long>& q1 = gCalls[at + 3].x;
  double g0[2], g1[2], xi1[2];
  for (int j = 0; j < 2; ++j) {
    double a = q.a[j];
    g0[j] = 2 * a * ToDouble(p0[j]);
    g1[j] = 2 * a * ToDouble(p1[j]);
    xi1[j] = (ToDouble(q1[j]) - ToDouble(p1[j])) / 0.125;
  }
  double gamma = ((g1[0] - g0[0]) * g1[0] + (g1[1] - g0[1]) * g1[1]) / (g0[0] * g0[0] + g0[1] * g0[1]);
  EXPECT_GT(gamma, 10);
  for (int j = 0; j < 2; ++j) {
    double divided = -g0[j] - g1[j] / gamma;
    EXPECT_NEAR(xi1[j], divided, 0.02 + 0.02 * std::fabs(divided)) << j;
  }
}

TEST(Minimizer, MoreThanThirtySixUnknownsAreRefusedUntouched) {
  gCalls.clear();
  std::vector<long> p(40, 65536);
  long iterations = -1, fret = -1;
  EXPECT_FALSE(Minimize(p.data(), 37, 512, &iterations, &fret, QuadraticValue, QuadraticGradient));
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(iterations, -1);
}

// The line function of a parabola with its minimum at t = 0.3 (in 16.16), and its derivative.
long gLineCalls = 0;
long Parabola(long t, long, long*, long*, MinimizeFunction, long*) {
  ++gLineCalls;
  double d = ToDouble(t) - 0.3;
  return ToFixed(d * d + 1);
}
long ParabolaSlope(long t, long, long*, long*, MinimizeGradient, long*) {
  return ToFixed(2 * (ToDouble(t) - 0.3));
}

TEST(Minimizer, TheBracketHoldsTheMinimumBetweenItsEnds) {
  long a = 0, b = 8192, c = 0, fa = 0, fb = 0, fc = 0;
  BracketMin(&a, &b, &c, &fa, &fb, &fc, Parabola, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_LT(std::min(a, c), ToFixed(0.3));
  EXPECT_GT(std::max(a, c), ToFixed(0.3));
  EXPECT_LE(fb, fa);
  EXPECT_LE(fb, fc);
  long xmin = -1;
  long value = Minimize1D(a, b, c, Parabola, ParabolaSlope, 0, nullptr, nullptr, nullptr, nullptr, 512, &xmin,
                          nullptr);
  EXPECT_NEAR(ToDouble(xmin), 0.3, 0.005);
  EXPECT_NEAR(ToDouble(value), 1, 0.0001);
}

// A tolerance that can never be met (a negative one makes tol1 negative once |x| is above 128 raw
// units) runs the line search to its limit: 0, and xmin left as it was.
TEST(Minimizer, TheLineSearchGivesZeroAndNoStepAfterItsIterationLimit) {
  gLineCalls = 0;
  long xmin = 12345;
  long value = Minimize1D(0, 8192, 40000, Parabola, ParabolaSlope, 0, nullptr, nullptr, nullptr, nullptr,
                          -65536, &xmin, nullptr);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(xmin, 12345);
  EXPECT_EQ(gLineCalls, 1 + kMaxLineIterations);
}

}  // namespace
}  // namespace minimizer_test
