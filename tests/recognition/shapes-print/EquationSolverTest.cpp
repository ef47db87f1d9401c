// The beautifier's equation solver: the squared function and its gradient on small systems, the
// refusal limits, systems already satisfied, the rescaling to the measured bounds, and a seeded model
// check of random regular polygons against an exact least-squares solution computed here in doubles.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "recognition/framework/RecObjects.h"
#include "recognition/shapes-print/EquationRecords.h"
#include "recognition/shapes-print/EquationSolver.h"

namespace equation_solver_test {
namespace {

constexpr double kOne = 65536.0;

// A system released at the end of the test.
struct System {
  EqSystem eqs{};
  System() = default;
  System(const System&) = delete;
  System& operator=(const System&) = delete;
  ~System() { ReleaseEqs(&eqs); }
  void SetLast(long n) {
    eqs.nvars = n;
    for (long k = 0; k < eqs.neqs; ++k)
      eqs.eq[k].last = n;
  }
  Fixed Coefficient(long k, long j) const { return reinterpret_cast<const Fixed*>(*eqs.eq[k].coeffs)[j]; }
};

Fixed RowEntry(const Bilinear& b, long i, long j) {
  return reinterpret_cast<const Fixed*>(*b.rows[i])[j];
}

bool GlobalsReleased() {
  if (currGradient != nullptr || currFunction.n != 0) return false;
  for (Handle row : currFunction.rows)
    if (row != nullptr) return false;
  return true;
}

// The equation 1.0 x1 - 2.0 x2 + 0.5 = 0 over two unknowns squares to
// 0.25 + 1.0 x1 - 2.0 x2 + x1^2 - 4 x1 x2 + 4 x2^2.
TEST(EquationSolver, SquaringAnEquationGivesItsUpperTriangle) {
  System s;
  ASSERT_NE(NewCoeffs(&s.eqs), nullptr);
  Fixed* c = reinterpret_cast<Fixed*>(*s.eqs.eq[0].coeffs);
  c[0] = 32768;
  c[1] = 65536;
  c[2] = -131072;
  s.SetLast(2);
  MixFunc f{};
  Bilinear scratch{};
  ASSERT_EQ(InitFunction(2, &f, &scratch), 0);
  SquareLinear(&s.eqs.eq[0], &scratch);
  const Fixed expected[3][3] = {{16384, 65536, -131072}, {0, 65536, -262144}, {0, 0, 262144}};
  for (long i = 0; i < 3; ++i)
    for (long j = 0; j < 3; ++j)
      EXPECT_EQ(RowEntry(scratch, i, j), expected[i][j]) << i << "," << j;
  AddBilinears(&scratch, &f, &f);
  AddBilinears(&scratch, &f, &f);
  EXPECT_EQ(RowEntry(f, 1, 2), -524288);
  EXPECT_EQ(RowEntry(f, 2, 1), 0);
  // An equation made for another number of unknowns leaves the scratch as it was.
  s.eqs.eq[0].last = 3;
  c[1] = 0;
  SquareLinear(&s.eqs.eq[0], &scratch);
  EXPECT_EQ(RowEntry(scratch, 1, 1), 65536);
  ReleaseBilin(&scratch);
  ReleaseBilin(&f);
  EXPECT_EQ(f.n, 0);
  EXPECT_EQ(f.rows[0], nullptr);
  EXPECT_EQ(InitFunction(-1, &f, &scratch), 1);
  EXPECT_EQ(InitFunction(kMaxSolvedUnknowns + 1, &f, &scratch), 1);
}

// f = (x1 - 2 x2 + 0.5)^2 doubled: the gradient's forms, the value summed in 64 bits, and a gradient
// of zero once the value is below 3 raw units.
TEST(EquationSolver, TheFunctionAndItsGradientFollowTheSquaredEquations) {
  System s;
  NewCoeffs(&s.eqs);
  Fixed* c = reinterpret_cast<Fixed*>(*s.eqs.eq[0].coeffs);
  c[0] = 32768;
  c[1] = 65536;
  c[2] = -131072;
  s.SetLast(2);
  Bilinear scratch{};
  ASSERT_EQ(InitFunction(2, &currFunction, &scratch), 0);
  SquareLinear(&s.eqs.eq[0], &scratch);
  AddBilinears(&scratch, &currFunction, &currFunction);
  ReleaseBilin(&scratch);
  MixGradEl gradient[kFunctionRows];
  InitGradient(gradient);
  ASSERT_EQ(FindGradient(&currFunction, gradient), 0);
  // d/dx1 = 1.0 + 2 x1 - 4 x2; d/dx2 = -2.0 - 4 x1 + 8 x2.
  const Fixed forms[3][3] = {{0, 0, 0}, {65536, 131072, -262144}, {-131072, -262144, 524288}};
  for (long i = 1; i <= 2; ++i) {
    EXPECT_EQ(gradient[i].n, 2);
    for (long j = 0; j <= 2; ++j)
      EXPECT_EQ(reinterpret_cast<const Fixed*>(*gradient[i].coeffs)[j], forms[i][j]) << i << "," << j;
  }
  EXPECT_EQ(gradient[0].coeffs, nullptr);
  currGradient = gradient;
  long x[3] = {0, 3 * 65536, 65536};  // residual 3 - 2 + 0.5 = 1.5
  long fvals[2] = {};
  EXPECT_EQ(TheFunction(2, x, fvals), 147456);  // 2.25
  EXPECT_EQ(x[0], 65536);
  EXPECT_EQ(fvals[0], 147456);
  long grad[3] = {};
  TheGradient(2, x, fvals, grad);
  EXPECT_EQ(grad[1], 196608);   // 2 x 1.5
  EXPECT_EQ(grad[2], -393216);  // -4 x 1.5
  EXPECT_EQ(TheFunction(3, x, fvals), 0);
  fvals[0] = 2;
  TheGradient(2, x, fvals, grad);
  EXPECT_EQ(grad[1], 0);
  EXPECT_EQ(grad[2], 0);
  currGradient = nullptr;
  ReleaseGradient(gradient);
  ReleaseBilin(&currFunction);
}

TEST(EquationSolver, TooManyUnknownsOrEquationsAreRefusedWithoutSolving) {
  struct Case {
    long nvars;
    long equations;
  };
  for (Case c : {Case{37, 2}, Case{4, 41}}) {
    System s;
    for (long k = 0; k < c.equations; ++k)
      GenAlignEqs(0, kComponentX, &s.eqs);
    s.SetLast(c.nvars);
    std::vector<long> values(kEquationValues + 2, 0);
    for (long k = 1; k <= 74; ++k)
      values[k] = 65536 * (k % 5);
    std::vector<long> before = values;
    EXPECT_FALSE(SolveEquations(&s.eqs, values.data())) << c.nvars;
    EXPECT_EQ(values, before) << c.nvars;
    EXPECT_TRUE(GlobalsReleased());
  }
}

// A square of side 64 (values multiples of 8 raw units, so that the scaling loses nothing) satisfies
// its equations: the minimizer returns at once and the values come back unchanged.
TEST(EquationSolver, ASatisfiedSystemIsOnlyRescaled) {
  System s;
  GenSameAngEqs(1, 0, 1, kFixedOne, kFixedOne, -1, 1, &s.eqs);  // side 1 is side 0 turned
  GenSameAngEqs(2, 0, 0, kFixedOne, kFixedOne, -1, -1, &s.eqs);
  GenSameAngEqs(3, 1, 0, kFixedOne, kFixedOne, -1, -1, &s.eqs);
  GenAlignEqs(0, kComponentY, &s.eqs);
  s.SetLast(8);
  long values[kEquationValues] = {0, 64 << 16, 0, 0, 64 << 16, -64 << 16, 0, 0, -64 << 16};
  long before[kEquationValues];
  std::copy(values, values + kEquationValues, before);
  ASSERT_TRUE(SolveEquations(&s.eqs, values));
  EXPECT_EQ(values[0], 65536);
  for (long k = 1; k <= 8; ++k)
    EXPECT_EQ(values[k], before[k]) << k;
  EXPECT_TRUE(GlobalsReleased());
  // Values off the eighth-unit grid lose their low bits to the scaling and are stretched back to the
  // box measured before solving.
  long odd[kEquationValues] = {0, (64 << 16) + 5, 0, 0, (64 << 16) + 5, -(64 << 16) - 5, 0,
                               0, -(64 << 16) - 5};
  FRect box;
  CalcSolutionBounds(odd, 8, &box);
  ASSERT_TRUE(SolveEquations(&s.eqs, odd));
  FRect after;
  CalcSolutionBounds(odd, 8, &after);
  EXPECT_NEAR(after.right - after.left, box.right - box.left, 16);
  EXPECT_NEAR(after.bottom - after.top, box.bottom - box.top, 16);
}

// Equations switched off, or made for another number of unknowns, take no part: the system below asks
// X(0) = 0 only, and the placeholder and the stray equation asking otherwise change nothing.
TEST(EquationSolver, SwitchedOffAndMismatchedEquationsContributeNothing) {
  System s;
  GenAlignEqs(0, kComponentX, &s.eqs);
  GenSlopeEqs(0, 1, 0, 40 * kFixedOne, &s.eqs);
  GenEqEqs(1, 0, kComponentX, 0, kFixedOne, -1, 2 * kFixedOne, &s.eqs);
  s.SetLast(4);
  s.eqs.eq[2].last = 6;
  long values[kEquationValues] = {0, 8 << 16, 40 << 16, 40 << 16, 0};
  ASSERT_TRUE(SolveEquations(&s.eqs, values));
  EXPECT_NEAR(values[1], 0, 4096);
  // The box is kept: y from 0 to 40, x from 0 to 48 (the last side's 40 plus the first side's 8).
  FRect box;
  CalcSolutionBounds(values, 4, &box);
  EXPECT_NEAR(box.right - box.left, 48 << 16, 64);
  EXPECT_NEAR(box.bottom - box.top, 40 << 16, 64);
}

TEST(EquationSolver, TheSolutionIsStretchedBackToTheBoxMeasuredBefore) {
  // A shape 100 wide and 50 tall solved into one 80 wide and 40 tall: x values grow by 1.25, y by 1.25.
  long values[5] = {0, 80 << 16, 0, 0, 40 << 16};
  FRect box{0, 0, 100 << 16, 50 << 16};
  MapSolutionToBounds(values, 4, box);
  EXPECT_EQ(values[1], 100 << 16);
  EXPECT_EQ(values[4], 50 << 16);
  // Running sums going negative count from the smallest: sides (-30, 10) and (10, -30).
  long turned[5] = {0, -30 << 16, 10 << 16, 10 << 16, -30 << 16};
  FRect measured;
  CalcSolutionBounds(turned, 4, &measured);
  EXPECT_EQ(measured.left, -30 << 16);
  EXPECT_EQ(measured.right, 0);
  EXPECT_EQ(measured.top, -20 << 16);
  EXPECT_EQ(measured.bottom, 10 << 16);
  // A zero new extent saturates its factor; the values of that extent are 0 and stay 0.
  long flat[5] = {0, 0, 20 << 16, 0, -20 << 16};
  MapSolutionToBounds(flat, 4, FRect{0, 0, 30 << 16, 40 << 16});
  EXPECT_EQ(flat[1], 0);
  EXPECT_EQ(flat[3], 0);
  EXPECT_EQ(flat[2], 40 << 16);
}

// ----- The model check -----

using Vec = std::array<double, 2>;

// The exact solution the fixed-point solver approaches: the measured side vectors x0 moved the least
// distance that satisfies every equation (E x = 0), x = x0 - E^T l with (E E^T) l = E x0, solved
// directly by elimination with partial pivoting (rows that other rows repeat have no pivot and are
// skipped); then stretched to the box of x0 as the solver does.
std::vector<double> Reference(const std::vector<std::vector<double>>& e, const std::vector<double>& x0) {
  size_t m = e.size(), n = x0.size();
  std::vector<std::vector<double>> a(m, std::vector<double>(m + 1, 0));
  for (size_t i = 0; i < m; ++i) {
    for (size_t j = 0; j < m; ++j)
      for (size_t k = 0; k < n; ++k)
        a[i][j] += e[i][k] * e[j][k];
    for (size_t k = 0; k < n; ++k)
      a[i][m] += e[i][k] * x0[k];
  }
  std::vector<int> pivotColumn(m, -1);
  size_t row = 0;
  for (size_t col = 0; col < m && row < m; ++col) {
    size_t best = row;
    for (size_t r = row + 1; r < m; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[best][col])) best = r;
    if (std::fabs(a[best][col]) < 1e-9) continue;
    std::swap(a[row], a[best]);
    for (size_t r = 0; r < m; ++r) {
      if (r == row) continue;
      double f = a[r][col] / a[row][col];
      for (size_t c = col; c <= m; ++c)
        a[r][c] -= f * a[row][c];
    }
    pivotColumn[row] = static_cast<int>(col);
    ++row;
  }
  std::vector<double> lambda(m, 0);
  for (size_t r = 0; r < row; ++r)
    lambda[pivotColumn[r]] = a[r][m] / a[r][pivotColumn[r]];
  std::vector<double> x = x0;
  for (size_t i = 0; i < m; ++i)
    for (size_t k = 0; k < n; ++k)
      x[k] -= e[i][k] * lambda[i];
  auto extents = [](const std::vector<double>& v, int parity) {
    double s = 0, lo = 0, hi = 0;
    for (size_t k = parity; k < v.size(); k += 2) {
      s += v[k];
      lo = std::min(lo, s);
      hi = std::max(hi, s);
    }
    return hi - lo;
  };
  for (int parity = 0; parity < 2; ++parity) {
    double factor = extents(x0, parity) / extents(x, parity);
    for (size_t k = parity; k < n; k += 2)
      x[k] *= factor;
  }
  return x;
}

// A random closed polygon of 3 to 17 sides made regular by construction: some sides are base vectors
// (whole pixels, even, some on an axis), every other side but the last repeats an earlier one turned
// by a right angle or not, reversed per component, doubled or halved, or ties one of its components
// to one of an earlier side's; the last side closes the polygon. The same relations are written
// through the makers, with the closure sums and a switched-off placeholder.
struct Model {
  std::vector<Vec> target;
  System system;
};

bool MakeModel(std::mt19937& random, long sides, Model* model) {
  auto pick = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(random); };
  EqSystem* eqs = &model->system.eqs;
  std::vector<Vec>& t = model->target;
  t.assign(sides, Vec{0, 0});
  long bases = 0;
  for (long i = 0; i + 1 < sides; ++i) {
    long kind = i == 0 ? 0 : pick(0, 9);
    if (kind == 0 || (kind == 1 && bases < 3)) {
      ++bases;
      double x = 2.0 * pick(5, 30) * (pick(0, 1) ? 1 : -1);
      double y = 2.0 * pick(5, 30) * (pick(0, 1) ? 1 : -1);
      long axis = pick(0, 3);
      if (axis == 1) x = 0;
      if (axis == 2) y = 0;
      t[i] = {x, y};
      if (axis == 1 && GenAlignEqs(i, kComponentX, eqs) != 0) return false;
      if (axis == 2 && GenAlignEqs(i, kComponentY, eqs) != 0) return false;
    } else if (kind <= 7) {
      long j = pick(0, i - 1);
      long flip = pick(0, 1);
      long e = pick(0, 1) ? 1 : -1, f = pick(0, 1) ? 1 : -1;
      // c x side i = d x (e X(j), f Y(j)), or with X(j) and Y(j) exchanged.
      static const double kScales[3][2] = {{1, 1}, {1, 2}, {2, 1}};
      const double* cd = kScales[pick(0, 2)];
      Vec from = flip ? Vec{t[j][1], t[j][0]} : t[j];
      t[i] = {cd[1] * e * from[0] / cd[0], cd[1] * f * from[1] / cd[0]};
      if (std::fabs(t[i][0]) + std::fabs(t[i][1]) < 8) return false;
      if (GenSameAngEqs(i, j, static_cast<unsigned char>(flip), static_cast<Fixed>(cd[0] * kOne),
                        static_cast<Fixed>(cd[1] * kOne), e, f, eqs) != 0)
        return false;
    } else {
      // c x (component of side i) + d x e x (component comp of side j) = 0; the other component free.
      long j = pick(0, i - 1);
      long comp = pick(1, 2);
      long flip = pick(0, 1);
      long e = pick(0, 1) ? 1 : -1;
      long own = flip ? 3 - comp : comp;
      Vec v{2.0 * pick(5, 30), 2.0 * pick(5, 30)};
      v[own - 1] = -e * t[j][comp - 1];
      t[i] = v;
      if (GenEqEqs(i, j, comp, static_cast<unsigned char>(flip), kFixedOne, e, kFixedOne, eqs) != 0)
        return false;
    }
  }
  Vec sum{0, 0};
  for (long i = 0; i + 1 < sides; ++i)
    sum = {sum[0] + t[i][0], sum[1] + t[i][1]};
  t[sides - 1] = {-sum[0], -sum[1]};
  if (std::fabs(sum[0]) + std::fabs(sum[1]) < 10) return false;
  // A target without width or height has no box to stretch back to.
  for (int c = 0; c < 2; ++c) {
    double s = 0, lo = 0, hi = 0;
    for (const Vec& v : t) {
      s += v[c];
      lo = std::min(lo, s);
      hi = std::max(hi, s);
    }
    if (hi - lo < 20) return false;
  }
  std::vector<long> ones(sides, 1);
  if (GenSumEqs(sides - 1, ones.data(), kComponentX, eqs) != 0) return false;
  if (GenSumEqs(sides - 1, ones.data(), kComponentY, eqs) != 0) return false;
  if (pick(0, 1) && GenSlopeEqs(0, sides - 1, 0, kFixedOne, eqs) != 0) return false;
  if (eqs->neqs > kMaxSolvedEquations) return false;
  model->system.SetLast(2 * sides);
  return true;
}

// The fixed-point solver stops once an iteration improves the squared residual by less than 1/256 of
// itself (or the residual is below 8 raw units). Its squared residual then stays below 200 raw units
// (in eighths of a pixel), but along the weakest directions of a many-sided system it may stop short
// of the exact solution: every component of every side vector lies within 2.5 pixels of the exact
// solution (the measured points lie within 2 pixels of the regular target).
constexpr double kModelTolerance = 2.5;

TEST(EquationSolver, RandomRegularPolygonsSolveToTheLeastSquaresSolution) {
  std::mt19937 random(20261217);
  int solved = 0;
  double worst = 0;
  for (int trial = 0; solved < 150 && trial < 2000; ++trial) {
    long sides = std::uniform_int_distribution<long>(3, 17)(random);
    Model model;
    if (!MakeModel(random, sides, &model)) continue;
    // Measured key points: the target's, each moved by up to 2 pixels.
    std::uniform_real_distribution<double> jitter(-2, 2);
    std::vector<Vec> points(sides);
    Vec at{200, 200};
    for (long i = 0; i < sides; ++i) {
      points[i] = {at[0] + jitter(random), at[1] + jitter(random)};
      at = {at[0] + model.target[i][0], at[1] + model.target[i][1]};
    }
    long values[kEquationValues] = {};
    std::vector<double> x0(2 * sides);
    for (long i = 0; i < sides; ++i) {
      const Vec& p = points[i];
      const Vec& q = points[(i + 1) % sides];
      for (int c = 0; c < 2; ++c) {
        values[2 * i + 1 + c] = std::lround((q[c] - p[c]) * kOne);
        x0[2 * i + c] = values[2 * i + 1 + c] / kOne;
      }
    }
    std::vector<std::vector<double>> e;
    const EqSystem& eqs = model.system.eqs;
    for (long k = 0; k < eqs.neqs; ++k) {
      if (eqs.eq[k].off != 0) continue;
      std::vector<double> row(2 * sides);
      for (long j = 1; j <= 2 * sides; ++j)
        row[j - 1] = model.system.Coefficient(k, j) / kOne;
      e.push_back(row);
    }
    std::vector<double> expected = Reference(e, x0);
    FRect box;
    CalcSolutionBounds(values, 2 * sides, &box);
    ASSERT_TRUE(SolveEquations(&model.system.eqs, values)) << trial;
    ASSERT_TRUE(GlobalsReleased());
    for (long k = 0; k < 2 * sides; ++k) {
      double error = std::fabs(values[k + 1] / kOne - expected[k]);
      worst = std::max(worst, error);
      EXPECT_LE(error, kModelTolerance) << "trial " << trial << " sides " << sides << " value " << k + 1;
    }
    FRect after;
    CalcSolutionBounds(values, 2 * sides, &after);
    // The box is kept within a fiftieth of a pixel (the 16.16 scale factors round).
    EXPECT_NEAR(after.right - after.left, box.right - box.left, kOne / 50) << trial;
    EXPECT_NEAR(after.bottom - after.top, box.bottom - box.top, kOne / 50) << trial;
    ++solved;
  }
  EXPECT_EQ(solved, 150);
  RecordProperty("worst", std::to_string(worst));
}

}  // namespace
}  // namespace equation_solver_test
