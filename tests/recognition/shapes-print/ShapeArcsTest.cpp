// Tangents, joins and conic arcs: the tangents and joins of one stroke (a lone curved piece, the
// split of a piece turning too far), the joining of strokes (corners, smooth joins, merged straight
// pieces, a chain of one key point, a chain that would overflow), the control point of an arc with
// its fallback, and the classification of pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "recognition/framework/StrokeDomains.h"
#include "recognition/framework/StrokeQueue.h"
#include "recognition/shapes-print/ShapeArcs.h"
#include "recognition/shapes-print/ShapeGeometry.h"

namespace shape_arcs_test {
namespace {

FPoint P(double x, double y) {
  return FPoint{static_cast<Fixed>(std::lround(x * 65536)), static_cast<Fixed>(std::lround(y * 65536))};
}

double X(const FPoint& p) {
  return p.x / 65536.0;
}
double Y(const FPoint& p) {
  return p.y / 65536.0;
}

SplineSeg Seg(FPoint p0, FPoint p1, FPoint t0, FPoint t1) {
  return SplineSeg{p0, p1, t0, t1};
}

class ShapeArcs : public ::testing::Test {
 protected:
  void SetUp() override {
    fSavedHook = gScreenResolutionHook;
    gScreenResolutionHook = [](long* h, long* v) {
      *h = 72;
      *v = 72;
      return true;
    };
    ResetScreenGlobals();
    CheckScreenGlobals();
    gGSLastTurn = 0;
    gGSLastStraight = 0;
  }
  void TearDown() override {
    gScreenResolutionHook = fSavedHook;
    ResetScreenGlobals();
    CheckScreenGlobals();
  }

  // The per-stroke arrays of a stroke's key points.
  struct Stroke {
    std::vector<FPoint> samples;
    std::vector<FPoint> kp = std::vector<FPoint>(kKeyPointSlots);
    std::vector<char> kinds = std::vector<char>(kKeyPointSlots, kPieceCurved);
    std::vector<unsigned int> bp = std::vector<unsigned int>(kKeyPointSlots, kNoBreakpoint);
    std::vector<char> smooth = std::vector<char>(kKeyPointSlots, static_cast<char>(0xFF));
    std::vector<SplineSeg> segs = std::vector<SplineSeg>(kKeyPointSlots);
    std::vector<::Run> runs = std::vector<::Run>(kRunSlots, ::Run{kRunsDisabled, kRunEnd});
    unsigned int n = 0;
    void KeyPoints(const std::vector<unsigned int>& at) {
      n = static_cast<unsigned int>(at.size());
      for (unsigned int i = 0; i < n; ++i) {
        bp[i] = at[i];
        kp[i] = samples[at[i]];
      }
    }
    void Fit() {
      FindCubic1(&n, samples.data(), kp.data(), kinds.data(), bp.data(), runs.data(), segs.data(),
                 smooth.data());
    }
  };

  // Samples on a circle of radius 50 around (150, 150), every 2 degrees from `from` to `to`.
  static std::vector<FPoint> Arc(double from, double to) {
    std::vector<FPoint> out;
    for (double a = from; a <= to + 1e-9; a += 2)
      out.push_back(P(150 + 50 * std::cos(a * M_PI / 180), 150 - 50 * std::sin(a * M_PI / 180)));
    return out;
  }

 private:
  bool (*fSavedHook)(long*, long*) = nullptr;
};

TEST_F(ShapeArcs, ALoneCurvedPieceBecomesStraight) {
  Stroke s;
  s.samples = Arc(0, 90);
  s.KeyPoints({0, 45});
  s.Fit();
  EXPECT_EQ(s.kinds[0], kPieceStraight);
  EXPECT_EQ(s.segs[0].t0.x, s.kp[1].x - s.kp[0].x);
  EXPECT_EQ(s.segs[0].t1.y, s.kp[1].y - s.kp[0].y);
  EXPECT_EQ(s.smooth[0], 0);
  EXPECT_EQ(s.smooth[1], 0);
}

TEST_F(ShapeArcs, APieceTurningMoreThanHundredTenDegreesIsSplitAtItsMiddleSample) {
  // Usable dwell runs without a run: every join is smooth.
  Stroke s;
  s.samples = Arc(0, 320);
  s.KeyPoints({0, 80, 160});
  s.runs[0] = ::Run{kRunEnd, kRunEnd};
  s.Fit();
  ASSERT_EQ(s.n, 4u);
  EXPECT_EQ(s.bp[1], 40u);
  EXPECT_EQ(s.kp[1].x, s.samples[40].x);
  EXPECT_EQ(s.smooth[1], 1);
  EXPECT_EQ(s.smooth[2], 1);
  EXPECT_EQ(s.kinds[1], kPieceCurved);
  EXPECT_EQ(s.bp[4], kNoBreakpoint);
  // The new piece runs from the middle sample to the old key point.
  EXPECT_EQ(s.segs[1].p0.x, s.kp[1].x);
  EXPECT_EQ(s.segs[1].p1.x, s.kp[2].x);
  EXPECT_EQ(s.segs[1].t0.x, s.segs[0].t1.x);
  // Pieces turning less stay whole.
  Stroke gentle;
  gentle.samples = Arc(0, 180);
  gentle.KeyPoints({0, 45, 90});
  gentle.runs[0] = ::Run{kRunEnd, kRunEnd};
  gentle.Fit();
  EXPECT_EQ(gentle.n, 3u);
  EXPECT_EQ(gentle.smooth[1], 1);
}

TEST_F(ShapeArcs, DwellRunsDecideJoinsAlone) {
  // The same arc with usable runs: a key point inside a run is a corner, one outside is smooth.
  Stroke corner;
  corner.samples = Arc(0, 180);
  corner.KeyPoints({0, 45, 90});
  corner.runs[0] = ::Run{40, 50};
  corner.runs[1] = ::Run{kRunEnd, kRunEnd};
  corner.Fit();
  EXPECT_EQ(corner.smooth[1], 0);
  Stroke smooth;
  smooth.samples = Arc(0, 180);
  smooth.KeyPoints({0, 45, 90});
  smooth.runs[0] = ::Run{kRunEnd, kRunEnd};
  smooth.Fit();
  EXPECT_EQ(smooth.smooth[1], 1);
}

struct Chain {
  std::vector<SplineSeg> segsA = std::vector<SplineSeg>(kKeyPointSlots);
  std::vector<char> smoothA = std::vector<char>(kKeyPointSlots, static_cast<char>(0xFF));
  std::vector<char> kindsA = std::vector<char>(kKeyPointSlots, 0);
  unsigned int total = 0;
  bool Add(std::vector<SplineSeg> segs, std::vector<char> kinds, std::vector<char> smooth,
           long phase = kConnectOwn, long links = 0) {
    auto n = static_cast<unsigned long>(segs.size() + 1);
    segs.resize(kKeyPointSlots);
    kinds.resize(kKeyPointSlots);
    smooth.resize(kKeyPointSlots);
    return Connect(n, phase, links, segs.data(), smooth.data(), kinds.data(), &total, segsA.data(),
                   smoothA.data(), kindsA.data());
  }
};

SplineSeg Straight(FPoint a, FPoint b) {
  FPoint d{b.x - a.x, b.y - a.y};
  return Seg(a, b, d, d);
}

FPoint Towards(FPoint from, double degreesBelowX, double length) {
  double a = degreesBelowX * M_PI / 180;
  return P(X(from) + length * std::cos(a), Y(from) + length * std::sin(a));
}

struct JoinCase {
  const char* name;
  double angle;         // between the strokes
  bool secondStraight;  // else curved
  unsigned int total;
  char joinSmooth;
};

TEST_F(ShapeArcs, StrokesMeetingAtFortyDegreesKeepACornerAndAtThirtyJoinSmoothly) {
  const JoinCase cases[] = {
      {"40 degrees, straight", 40, true, 3, 0},
      {"30 degrees, straight pieces merge", 30, true, 2, 1},
      {"30 degrees, a curved piece follows smoothly", 30, false, 3, 1},
      {"40 degrees, curved", 40, false, 3, 0},
  };
  for (const JoinCase& c : cases) {
    Chain chain;
    FPoint a = P(20, 100), b = P(70, 100);
    ASSERT_TRUE(chain.Add({Straight(a, b)}, {kPieceStraight}, {0, 0}));
    FPoint start = P(71, 101);  // a pixel off the chain's end
    FPoint end = Towards(start, c.angle, 50);
    SplineSeg second = Straight(start, end);
    if (!c.secondStraight) second.t1 = P(10, 0);  // bends back to the horizontal
    ASSERT_TRUE(chain.Add({second}, {c.secondStraight ? kPieceStraight : kPieceCurved}, {0, 0})) << c.name;
    EXPECT_EQ(chain.total, c.total) << c.name;
    EXPECT_EQ(chain.smoothA[chain.total - 1], 0) << c.name;
    if (c.total == 2) {
      // One straight piece from the first's start to the second's end.
      EXPECT_EQ(chain.segsA[0].p0.x, a.x) << c.name;
      EXPECT_EQ(chain.segsA[0].p1.x, end.x) << c.name;
      EXPECT_EQ(chain.segsA[0].t0.x, end.x - a.x) << c.name;
      continue;
    }
    EXPECT_EQ(chain.smoothA[1], c.joinSmooth) << c.name;
    // The second stroke starts exactly where the chain ended.
    EXPECT_EQ(chain.segsA[1].p0.x, b.x) << c.name;
    EXPECT_EQ(chain.segsA[1].p0.y, b.y) << c.name;
  }
}

TEST_F(ShapeArcs, AChainOfOneKeyPointIsReplacedByTheNextStroke) {
  Chain chain;
  ASSERT_TRUE(chain.Add({}, {}, {0}));  // a stroke collapsed to one key point
  chain.segsA[0].p0 = P(5, 5);
  chain.total = 1;
  FPoint a = P(10, 10), b = P(60, 10), c = P(60, 60);
  ASSERT_TRUE(chain.Add({Straight(a, b), Straight(b, c)}, {kPieceStraight, kPieceStraight}, {0, 0, 0}));
  EXPECT_EQ(chain.total, 3u);
  EXPECT_EQ(chain.segsA[0].p0.x, a.x);  // not moved onto the lone point
  EXPECT_EQ(chain.smoothA[0], 0);
  EXPECT_EQ(chain.smoothA[2], 0);
  // The end context stroke leaves such a chain alone.
  Chain lone;
  lone.total = 1;
  lone.segsA[0].p0 = P(5, 5);
  ASSERT_TRUE(lone.Add({Straight(a, b)}, {kPieceStraight}, {0, 0}, kConnectEndContext, 1));
  EXPECT_EQ(lone.total, 1u);
  EXPECT_EQ(lone.segsA[0].p0.x, P(5, 5).x);
}

TEST_F(ShapeArcs, AChainThatWouldHoldMoreThanThirtyKeyPointsIsRefused) {
  Chain chain;
  std::vector<SplineSeg> first;
  for (int i = 0; i < 19; ++i)
    first.push_back(Straight(P(10 + 5 * i, 10 + 10 * (i % 2)), P(15 + 5 * i, 10 + 10 * ((i + 1) % 2))));
  ASSERT_TRUE(chain.Add(first, std::vector<char>(19, kPieceStraight), std::vector<char>(20, 0)));
  ASSERT_EQ(chain.total, 20u);
  std::vector<SplineSeg> second;
  FPoint at = first.back().p1;
  for (int i = 0; i < 14; ++i)
    second.push_back(
        Straight(P(X(at) + 5 * i, Y(at) + 20 * (i % 2)), P(X(at) + 5 * i + 5, Y(at) + 20 * ((i + 1) % 2))));
  // 20 + 15 - 1 key points: more than the chain's arrays hold.
  EXPECT_FALSE(chain.Add(second, std::vector<char>(14, kPieceStraight), std::vector<char>(15, 0)));
  EXPECT_EQ(chain.total, 20u);
}

TEST_F(ShapeArcs, DoConicTakesTheTangentCrossingOrFallsBackAlongTheStartTangent) {
  SplineSeg arc = Seg(P(0, 0), P(100, 0), P(1, -1), P(1, 1));
  FPoint c = DoConic(&arc);
  EXPECT_NEAR(X(c), 50, 0.01);
  EXPECT_NEAR(Y(c), -50, 0.01);
  // Tangent lines meeting behind the start: the start plus the start tangent at the chord's length.
  SplineSeg behind = Seg(P(0, 0), P(100, 0), P(-1, -1), P(1, 2));
  c = DoConic(&behind);
  EXPECT_NEAR(X(c), -70.71, 0.05);
  EXPECT_NEAR(Y(c), -70.71, 0.05);
  // Parallel tangents have no crossing.
  SplineSeg parallel = Seg(P(0, 0), P(100, 0), P(0, -3), P(0, 3));
  c = DoConic(&parallel);
  EXPECT_NEAR(X(c), 0, 0.01);
  EXPECT_NEAR(Y(c), -100, 0.5);
  // A crossing farther than the chord from both ends is refused too.
  SplineSeg far = Seg(P(0, 0), P(100, 0), P(1, -10), P(1, 10));
  c = DoConic(&far);
  EXPECT_NEAR(std::hypot(X(c), Y(c)), 100, 0.5);
}

struct InflectionCase {
  const char* name;
  SplineSeg seg;
  char kind;
  std::vector<char> smooth;  // of the two ends
  long code;
};

TEST_F(ShapeArcs, FindInflectionNamesArcsSCurvesAndStraightPieces) {
  const InflectionCase cases[] = {
      {"a U-shaped arc", Seg(P(0, 0), P(100, 0), P(1, -1), P(1, 1)), kPieceCurved, {0, 0}, kPieceArc},
      {"an S-shaped piece", Seg(P(0, 0), P(100, 0), P(1, -1), P(1, -1)), kPieceCurved, {0, 1}, kPieceTwoArcs},
      {"a straight piece",
       Seg(P(0, 0), P(100, 0), P(1, 0), P(1, 0)),
       kPieceStraight,
       {0, 0},
       kPieceStraightLine},
      {"a curve along its chord",
       Seg(P(0, 0), P(100, 0), P(1, 0), P(1, 1)),
       kPieceCurved,
       {0, 0},
       kPieceStraightLine},
      {"a zero tangent", Seg(P(0, 0), P(100, 0), P(0, 0), P(1, 1)), kPieceCurved, {0, 0}, kPieceFailed},
  };
  for (const InflectionCase& c : cases) {
    std::vector<SplineSeg> segs{c.seg, Straight(P(100, 0), P(200, 0))};
    std::vector<char> smooth = c.smooth;
    smooth.push_back(0);
    std::vector<char> kinds{c.kind, kPieceStraight};
    SplineSeg mid{};
    gGSLastTurn = 0;
    gGSLastStraight = 0;
    EXPECT_EQ(FindInflection(1, segs.data(), 0, smooth.data(), kinds.data(), &mid), c.code) << c.name;
    if (c.code == kPieceTwoArcs) {
      // Equal turns: the inflection lies at the middle of the chord.
      EXPECT_NEAR(X(mid.p0), 50, 0.01) << c.name;
      EXPECT_NEAR(Y(mid.p0), 0, 0.01) << c.name;
      EXPECT_EQ(gGSLastStraight, 1);
    }
  }
}

TEST_F(ShapeArcs, AnArcAfterAnArcTurningTheOtherWayInflectsAtItsStart) {
  std::vector<SplineSeg> segs{Seg(P(0, 0), P(100, 0), P(1, -1), P(1, 1)),
                              Seg(P(100, 0), P(200, 0), P(1, 1), P(1, -1))};
  std::vector<char> smooth{0, 1, 0};
  std::vector<char> kinds{kPieceCurved, kPieceCurved};
  SplineSeg mid{};
  EXPECT_EQ(FindInflection(1, segs.data(), 0, smooth.data(), kinds.data(), &mid), kPieceArc);
  EXPECT_EQ(FindInflection(1, segs.data(), 1, smooth.data(), kinds.data(), &mid), kPieceInflectAtStart);
}

}  // namespace
}  // namespace shape_arcs_test
