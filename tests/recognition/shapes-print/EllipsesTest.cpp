// Circle and ellipse recognition: the conic fit against an independent double-precision least-squares
// fit, the fixed-point solver's substitutions and refusals on degenerate input, the circle test's
// aspect, fraction and score, and the winding test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/RomBugs.h"
#include "recognition/framework/RecObjects.h"
#include "recognition/shapes-print/Ellipses.h"
#include "tests/recognition/shapes-print/ShapeTestWorld.h"

namespace ellipses_test {
namespace {

using namespace shape_test_world;

// The samples of an ellipse around (cx, cy), turned counter-clockwise on the screen by rot degrees.
std::vector<PathPoint> EllipsePoints(double cx, double cy, double ra, double rb, double rot, int n,
                                     double from = 0) {
  std::vector<PathPoint> out;
  double r = rot * M_PI / 180;
  for (int k = 0; k <= n; ++k) {
    double a = from + 2 * M_PI * k / n;
    double u = ra * std::cos(a), v = rb * std::sin(a);
    out.push_back({cx + u * std::cos(r) - v * std::sin(r), cy - u * std::sin(r) - v * std::cos(r)});
  }
  return out;
}

// The conic x^2 + B xy + C y^2 + D x + E y + F = 0 fitted in doubles over the same samples the
// recognizer uses (index 0 and every k-th, scaled into [1, 5]), by Gaussian elimination with partial
// pivoting; then its centre, semi-axes and angle in pixels.
struct DoubleFit {
  double cx, cy, ra, rb, angle;
};

DoubleFit FitInDoubles(const std::vector<PathPoint>& pts, double left, double top, double larger) {
  size_t n = pts.size();
  size_t step = std::max<size_t>(n / 30 + 1, 2);
  double s = 4.0 / larger;
  double m[5][6] = {};
  for (size_t i = 0; i < n; i += step) {
    double x = (pts[i].x - left) * s + 1, y = (pts[i].y - top) * s + 1;
    double phi[5] = {x * y, y * y, x, y, 1};
    for (int r = 0; r < 5; ++r) {
      for (int c = 0; c < 5; ++c)
        m[r][c] += phi[r] * phi[c];
      m[r][5] -= phi[r] * x * x;
    }
  }
  for (int k = 0; k < 5; ++k) {
    int p = k;
    for (int r = k + 1; r < 5; ++r)
      if (std::fabs(m[r][k]) > std::fabs(m[p][k])) p = r;
    std::swap(m[k], m[p]);
    for (int r = k + 1; r < 5; ++r) {
      double f = m[r][k] / m[k][k];
      for (int c = k; c < 6; ++c)
        m[r][c] -= f * m[k][c];
    }
  }
  double u[5];
  for (int k = 4; k >= 0; --k) {
    double v = m[k][5];
    for (int c = k + 1; c < 5; ++c)
      v -= m[k][c] * u[c];
    u[k] = v / m[k][k];
  }
  double B = u[0], C = u[1], D = u[2], E = u[3], F = u[4];
  double g = C - B * B / 4;
  double x0 = (B * E / 4 - C * D / 2) / g, y0 = (B * D / 4 - E / 2) / g;
  double delta = g * F + (B * D / 2 - E / 2) * E / 2 - D * D / 4 * C;
  double q = std::sqrt(B * B + (1 - C) * (1 - C));
  double l1 = (1 + C - q) / 2, l2 = (1 + C + q) / 2, k = -delta / g;
  double back = larger / 4;
  // The major axis is the eigenvector of the smaller eigenvalue; on the screen y grows downwards.
  double ex = B / 2, ey = l1 - 1;
  if (std::fabs(ex) < 1e-12 && std::fabs(ey) < 1e-12) {
    ex = 1;
    ey = 0;
  }
  double angle = std::atan2(-ey, ex) * 180 / M_PI;
  return {left + (x0 - 1) * back, top + (y0 - 1) * back, back * std::sqrt(k / l1), back * std::sqrt(k / l2),
          angle};
}

double HalfTurnDifference(double a, double b) {
  return std::fabs(std::fmod(a - b + 360 + 90, 180.0) - 90);
}

class Ellipses : public ShapeWorld {
 protected:
  TStrokeUnit* Unit(const std::vector<PathPoint>& pts) {
    TStroke* stroke = TStroke::Make(0);
    for (const PathPoint& p : pts) {
      auto* sample = reinterpret_cast<SamplePt*>(stroke->AddEntry());
      FPoint f{static_cast<Fixed>(std::lround(p.x * 65536)), static_cast<Fixed>(std::lround(p.y * 65536))};
      std::memset(sample, 0, sizeof *sample);
      SetPoint(sample, &f);
    }
    stroke->UpdateBBox();
    stroke->SetFlags(kStrokeDone);
    auto* unit = new TCountedStrokeUnit;
    unit->IStrokeUnit(fStrokeDomain, 2, stroke, nullptr);
    fStrokeUnits.push_back(unit);
    return unit;
  }
};

struct FitCase {
  double ra, rb, rot;
};

TEST_F(Ellipses, TheConicFitAgreesWithADoublePrecisionFit) {
  const FitCase cases[] = {{80, 40, 0}, {80, 40, 30},  {90, 30, 45},  {80, 40, 90},  {100, 25, 0},
                           {60, 40, 0}, {100, 25, 60}, {70, 50, -30}, {100, 30, 120}};
  // 121 samples are taken every 5th, 81 every 3rd and 161 every 6th (where the last stride falls short
  // of the end).
  for (int samples : {120, 80, 160})
    for (const FitCase& c : cases) {
      std::vector<PathPoint> pts = EllipsePoints(120, 150, c.ra, c.rb, c.rot, samples);
      TStrokeUnit* unit = Unit(pts);
      FRect box;
      unit->GetBBox(&box);
      double left = box.left / 65536.0, top = box.top / 65536.0;
      double larger = std::max(box.right - box.left, box.bottom - box.top) / 65536.0;
      DoubleFit exact = FitInDoubles(pts, left, top, larger);
      FPoint centre;
      long ra = 0, rb = 0, angle = 0, score = 0;
      ASSERT_TRUE(IsEllipse(unit, &centre, &ra, &rb, &angle, &score)) << c.rot;
      EXPECT_NEAR(centre.x / 65536.0, exact.cx, 1) << c.rot;
      EXPECT_NEAR(centre.y / 65536.0, exact.cy, 1) << c.rot;
      EXPECT_NEAR(ra / 65536.0, exact.ra, 1) << c.rot;
      EXPECT_NEAR(rb / 65536.0, exact.rb, 1) << c.rot;
      EXPECT_GE(ra, rb);
      EXPECT_LE(HalfTurnDifference(angle / 65536.0, exact.angle), 2) << c.rot;
      // And both with the drawn ellipse.
      EXPECT_NEAR(exact.ra, c.ra, 1) << c.rot;
      EXPECT_LE(HalfTurnDifference(exact.angle, c.rot), 1) << c.rot;
      // A clean ellipse scores its best.
      EXPECT_EQ(score, 0) << c.rot;
    }
}

TEST_F(Ellipses, UnderTheRomBugSwitchTheCountOfFittedSamplesIsRoundedAndSkewsTheFit) {
  int32_t saved = RomBugFixedState();
  RomBugFixedState() = 0;
  FPoint centre;
  long ra = 0, rb = 0, angle = 0, score = 0;
  bool found = IsEllipse(Unit(EllipsePoints(120, 200, 80, 40, 0, 80)), &centre, &ra, &rb, &angle, &score);
  RomBugFixedState() = saved;
  // 81 samples every 3rd are 27, counted as 28: the fit is off by far more than a pixel.
  EXPECT_FALSE(found && std::fabs(centre.x / 65536.0 - 120) < 1 && std::fabs(ra / 65536.0 - 80) < 1);
  EXPECT_TRUE(IsEllipse(Unit(EllipsePoints(120, 200, 80, 40, 0, 80)), &centre, &ra, &rb, &angle, &score));
  EXPECT_NEAR(centre.x / 65536.0, 120, 1);
  EXPECT_NEAR(ra / 65536.0, 80, 1);
}

struct BoxCase {
  double width, height, major;
  bool fits;
};

TEST(EllipseSize, TheMajorAxisMustAgreeWithTheBoxDiagonal) {
  const BoxCase cases[] = {
      {160, 80, 80, true},     // an upright ellipse of aspect 2 (the large diagonal halved twice)
      {120, 80, 60, true},     // aspect 1.5: 0.3077 of the diagonal
      {100, 100, 50, false},   // a circle's box: half the diagonal off
      {150, 100, 60, false},   // a third off
      {40, 60, 29.98, false},  // 29 whole pixels against a box of 40 x 60
      {40, 60, 30.0, true},   {0, 0, 10, false},  // no box
  };
  for (const BoxCase& c : cases)
    EXPECT_EQ(EllipseFitsBox(static_cast<Fixed>(c.width * 65536), static_cast<Fixed>(c.height * 65536),
                             std::lround(c.major * 65536)),
              c.fits)
        << c.width << " x " << c.height << ", " << c.major;
}

TEST_F(Ellipses, DegenerateStrokesAreRefusedByTheFit) {
  FPoint centre;
  long ra = 0, rb = 0, angle = 0, score = 0;
  // A straight line: the conic has no centre.
  std::vector<PathPoint> line;
  for (int i = 0; i < 60; ++i)
    line.push_back({20.0 + 2 * i, 50.0 + i});
  EXPECT_FALSE(IsEllipse(Unit(line), &centre, &ra, &rb, &angle, &score));
  // A parabola: g is zero.
  std::vector<PathPoint> parabola;
  for (int i = -30; i <= 30; ++i)
    parabola.push_back({100.0 + 2 * i, 50.0 + 0.05 * i * i});
  EXPECT_FALSE(IsEllipse(Unit(parabola), &centre, &ra, &rb, &angle, &score));
  // A single sample and a point repeated: nothing to fit.
  EXPECT_FALSE(IsEllipse(Unit({{10, 10}}), &centre, &ra, &rb, &angle, &score));
  EXPECT_FALSE(IsEllipse(Unit({{10, 10}, {10, 10}, {10, 10}}), &centre, &ra, &rb, &angle, &score));
}

struct SolveCase {
  unsigned long mode;
  int last;  // the last unknown after solving
};

TEST(EllipseSolver, ModesSevenToNineReplaceAPositiveLastUnknown) {
  const SolveCase cases[] = {{7, -24 * 65536}, {8, -10 * 65536}, {9, -65536}, {5, 5 * 65536}};
  for (const SolveCase& c : cases) {
    int a[25] = {};
    for (int i = 0; i < 5; ++i)
      a[i * 5 + i] = 65536;
    int b[5] = {65536, 2 * 65536, 3 * 65536, 4 * 65536, 5 * 65536};
    long ipvt[5];
    int det;
    Decomp(5, 5, a, ipvt, &det);
    EXPECT_EQ(det, 65536);
    EXPECT_EQ(ipvt[4], 1);
    Solve(c.mode, 5, a, ipvt, b);
    EXPECT_EQ(b[4], c.last) << c.mode;
    EXPECT_EQ(b[0], 65536) << c.mode;
  }
  // A negative last unknown stays.
  int a[25] = {};
  for (int i = 0; i < 5; ++i)
    a[i * 5 + i] = 2 * 65536;
  int b[5] = {0, 0, 0, 0, -8 * 65536};
  long ipvt[5];
  int det;
  Decomp(5, 5, a, ipvt, &det);
  EXPECT_EQ(det, 32 * 65536);
  Solve(8, 5, a, ipvt, b);
  EXPECT_EQ(b[4], -4 * 65536);
}

TEST(EllipseSolver, EliminationSolvesAndSkipsTinyPivots) {
  // Column by column: [[2, 1], [4, 5]] x = [4, 14] gives x = [1, 2].
  int a[4] = {2 * 65536, 4 * 65536, 1 * 65536, 5 * 65536};
  int b[2] = {4 * 65536, 14 * 65536};
  long ipvt[2];
  int det;
  Decomp(2, 2, a, ipvt, &det);
  EXPECT_EQ(det, 6 * 65536);
  Solve(2, 2, a, ipvt, b);
  EXPECT_EQ(b[0], 65536);
  EXPECT_EQ(b[1], 2 * 65536);
  // A pivot of 1/10000 or less leaves its column as it was.
  int tiny[4] = {6, 4 * 65536, 1 * 65536, 5 * 65536};
  Decomp(2, 2, tiny, ipvt, &det);
  EXPECT_EQ(tiny[1], 4 * 65536);
  EXPECT_EQ(tiny[3], 5 * 65536);
  // Mode 1 divides the first unknown only.
  int one[1] = {4 * 65536};
  int rhs[1] = {2 * 65536};
  Solve(1, 1, one, ipvt, rhs);
  EXPECT_EQ(rhs[0], 32768);
}

TEST_F(Ellipses, TheCircleTestNeedsARoundBoxAndMostSamplesNearTheRadius) {
  // 95 % of the samples on the circle, 5 % at half the radius: 1666.67 x 0.05 = 83.
  std::vector<PathPoint> pts = EllipsePoints(100, 100, 40, 40, 0, 100);
  pts.pop_back();
  for (int i = 10; i < 100; i += 20) {
    pts[i].x = 100 + (pts[i].x - 100) / 2;
    pts[i].y = 100 + (pts[i].y - 100) / 2;
  }
  FPoint c{100 * 65536, 100 * 65536};
  long r = 40 * 65536, score = 0;
  EXPECT_TRUE(IsCircle(Unit(pts), &c, &r, &score));
  EXPECT_EQ(score, 83);
  // 10 % off: below 92 %.
  for (int i = 0; i < 100; i += 20) {
    pts[i].x = 100 + (pts[i].x - 100) / 2;
    pts[i].y = 100 + (pts[i].y - 100) / 2;
  }
  EXPECT_FALSE(IsCircle(Unit(pts), &c, &r, &score));
  // A box of 40 x 60 never passes.
  long r2 = 25 * 65536;
  EXPECT_FALSE(IsCircle(Unit(EllipsePoints(100, 100, 20, 30, 0, 100)), &c, &r2, &score));
}

TEST_F(Ellipses, TraceContourWantsOneWindingDirection) {
  FPoint c{100 * 65536, 100 * 65536};
  for (double from : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0}) {
    std::vector<PathPoint> ccw = EllipsePoints(100, 100, 40, 40, 0, 100, from);
    std::vector<PathPoint> cw(ccw.rbegin(), ccw.rend());
    TArray* a = GetPts(Unit(ccw));
    TArray* b = GetPts(Unit(cw));
    EXPECT_TRUE(TraceContour(a, &c)) << from;
    EXPECT_TRUE(TraceContour(b, &c)) << from;
    a->Dispose();
    b->Dispose();
  }
  // A figure eight around the centre turns one way and then the other.
  std::vector<PathPoint> eight;
  for (int k = 0; k <= 200; ++k) {
    double t = 2 * M_PI * k / 200;
    eight.push_back({100 + 60 * std::sin(t), 100 + 40 * std::sin(2 * t)});
  }
  TArray* e = GetPts(Unit(eight));
  EXPECT_FALSE(TraceContour(e, &c));
  e->Dispose();
}

TEST_F(Ellipses, UnderTheRomBugSwitchAFirstStepAcrossTheWrapFailsTheWinding) {
  int32_t saved = RomBugFixedState();
  RomBugFixedState() = 0;
  FPoint c{100 * 65536, 100 * 65536};
  // Clockwise on the screen from the top: quadrant 0, then 3.
  std::vector<PathPoint> ccw = EllipsePoints(100, 100, 40, 40, 0, 100, M_PI / 2);
  std::vector<PathPoint> cw(ccw.rbegin(), ccw.rend());
  TArray* a = GetPts(Unit(cw));
  EXPECT_FALSE(TraceContour(a, &c));
  RomBugFixedState() = saved;
  EXPECT_TRUE(TraceContour(a, &c));
  a->Dispose();
}

}  // namespace
}  // namespace ellipses_test
