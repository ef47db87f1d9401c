// Corner finding: the line splitter (its straightness tests, its depth limit and the 64-bit path
// limit), dwell runs, the collapse of near and collinear key points, and the smoothness test.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/RomBugs.h"
#include "recognition/framework/StrokeDomains.h"
#include "recognition/framework/StrokeQueue.h"
#include "recognition/shapes-print/CornerFinding.h"
#include "recognition/shapes-print/ShapeGeometry.h"

namespace corner_finding_test {
namespace {

FPoint P(double x, double y) {
  return FPoint{static_cast<Fixed>(std::lround(x * 65536)), static_cast<Fixed>(std::lround(y * 65536))};
}

// Samples every `step` pixels along the polyline.
std::vector<FPoint> Along(const std::vector<FPoint>& corners, double step) {
  // The first corner is added here and each segment then adds only its samples after the start, so
  // a shared corner appears once. The list of corners must not be empty.
  std::vector<FPoint> out{corners[0]};
  for (size_t i = 1; i < corners.size(); ++i) {
    double x0 = corners[i - 1].x / 65536.0, y0 = corners[i - 1].y / 65536.0;
    double x1 = corners[i].x / 65536.0, y1 = corners[i].y / 65536.0;
    // Rounding to whole steps makes a segment end exactly on its corner, so the real spacing may
    // differ a little from the step asked for. At least one step is taken, so a segment shorter
    // than half a step still adds its end.
    long n = std::max(1L, std::lround(std::hypot(x1 - x0, y1 - y0) / step));
    for (long k = 1; k <= n; ++k)
      out.push_back(P(x0 + (x1 - x0) * k / n, y0 + (y1 - y0) * k / n));
  }
  return out;
}

// The thresholds at 72 dpi, the ROM-bug switch restored afterwards.
class CornerFinding : public ::testing::Test {
 protected:
  void SetUp() override {
    fSavedHook = gScreenResolutionHook;
    fSavedBugs = RomBugFixedState();
    // The hook must be in place before the screen globals are reset and checked below, so that the
    // thresholds don't depend on the screen of the machine running the tests.
    gScreenResolutionHook = [](long* h, long* v) {
      *h = 72;
      *v = 72;
      return true;
    };
    ResetScreenGlobals();
    CheckScreenGlobals();
    RomBugFixedState() = 1;
  }
  void TearDown() override {
    gScreenResolutionHook = fSavedHook;
    RomBugFixedState() = fSavedBugs;
    // Done after the saved hook is back, so that the 72 dpi values don't leak into later tests.
    ResetScreenGlobals();
    CheckScreenGlobals();
  }

  struct Split {
    std::vector<char> marks;
    std::vector<unsigned int> breakpoints;
    std::vector<unsigned long> keyPoints;  // samples with a mark
  };
  // Runs the splitter over a whole stroke and gathers what it wrote. The samples are taken by
  // value because the splitter gets a mutable pointer to them. A stroke needs at least one sample,
  // or the last index would wrap around.
  static Split SplitAll(std::vector<FPoint> pts, long depth = 0) {
    Split s;
    s.marks.assign(pts.size(), 0);
    s.breakpoints.assign(kBreakpointSlots, kNoBreakpoint);
    // The list starts with the two ends of the stroke and every other slot empty; the splitter
    // adds its corners to it. For a single sample both ends are index 0.
    s.breakpoints[0] = 0;
    s.breakpoints[1] = static_cast<unsigned int>(pts.size() - 1);
    RLineOut2(pts.data(), s.marks.data(), s.breakpoints.data(), depth, 0, pts.size() - 1);
    for (unsigned long i = 0; i < pts.size(); ++i)
      if (s.marks[i] != 0) s.keyPoints.push_back(i);
    // Drops the empty slots at the end so that tests can compare the list directly. A list with no
    // empty slot left keeps its full size, which the spiral test relies on.
    while (!s.breakpoints.empty() && s.breakpoints.back() == kNoBreakpoint)
      s.breakpoints.pop_back();
    return s;
  }

 private:
  bool (*fSavedHook)(long*, long*) = nullptr;
  int32_t fSavedBugs = -1;
};

TEST_F(CornerFinding, AStraightStrokeIsOnePieceMarkedLonger) {
  std::vector<FPoint> pts;
  for (int i = 0; i < 100; ++i)
    pts.push_back(P(10 + i, 50 + 0.3 * i));
  Split s = SplitAll(pts);
  EXPECT_EQ(s.keyPoints, (std::vector<unsigned long>{0, 99}));
  EXPECT_EQ(s.marks[0], kMarkLonger);
  EXPECT_EQ(s.marks[99], kMarkLonger);
  EXPECT_EQ(s.breakpoints, (std::vector<unsigned int>{0, 99}));
}

TEST_F(CornerFinding, AnLSplitsOnceAtItsCorner) {
  // Each leg of 80 pixels gives 40 steps of 2, so there are 81 samples and the corner is sample
  // 40.
  std::vector<FPoint> pts = Along({P(10, 10), P(10, 90), P(90, 90)}, 2);
  Split s = SplitAll(pts);
  EXPECT_EQ(s.keyPoints, (std::vector<unsigned long>{0, 40, 80}));
  EXPECT_EQ(s.breakpoints, (std::vector<unsigned int>{0, 40, 80}));
}

struct PieceCase {
  const char* name;
  std::vector<FPoint> pts;
  std::vector<char> endMarks;  // of the first and last sample
  // Counts marked samples, not pieces: a lone sample is both ends of its stroke and counts once,
  // while the tooth is split at its middle sample and counts three.
  size_t keyPoints;
};

TEST_F(CornerFinding, ShortPiecesAreOneStepAndTheDepthLimitAcceptsUnsplit) {
  const PieceCase cases[] = {
      {"two samples", {P(0, 0), P(5, 5)}, {kMarkOneStep, kMarkOneStep}, 2},
      {"one sample", {P(7, 7)}, {kMarkOneStep, kMarkOneStep}, 1},
      {"a sharp tooth of three samples", {P(0, 0), P(30, 30), P(60, 0)}, {kMarkOneStep, kMarkOneStep}, 3},
  };
  for (const PieceCase& c : cases) {
    Split s = SplitAll(c.pts);
    EXPECT_EQ(s.marks.front(), c.endMarks[0]) << c.name;
    EXPECT_EQ(s.marks.back(), c.endMarks[1]) << c.name;
    EXPECT_EQ(s.keyPoints.size(), c.keyPoints) << c.name;
  }
  // At depth 21 even a square is accepted unsplit; at depth 20 it is split.
  std::vector<FPoint> square = Along({P(0, 0), P(50, 0), P(50, 50), P(0, 50)}, 2);
  // Starting at the limit leaves no level for a split, so only the ends of the 76 samples are
  // marked, although there are right angles at samples 25 and 50.
  Split deep = SplitAll(square, kMaxSplitDepth);
  EXPECT_EQ(deep.keyPoints, (std::vector<unsigned long>{0, square.size() - 1}));
  EXPECT_EQ(deep.marks.front(), kMarkLonger);
  Split shallower = SplitAll(square, kMaxSplitDepth - 1);
  EXPECT_GT(shallower.keyPoints.size(), 2u);
}

TEST_F(CornerFinding, TheRecursionStopsAtTwentyOneLevels) {
  // A spiral whose every split leaves a piece that must be split again.
  std::vector<FPoint> pts;
  // The angle runs to about 120 radians, some 19 turns, while the radius grows from 5 to about 245
  // pixels, so there are far more bends than the breakpoint list has slots.
  for (int i = 0; i < 2400; ++i) {
    double t = i * 0.05;
    pts.push_back(P(500 + std::cos(t) * (5 + i * 0.1), 500 + std::sin(t) * (5 + i * 0.1)));
  }
  Split s = SplitAll(pts);
  // The marks have one entry per sample and so can record more corners than the breakpoint list,
  // whose size is fixed.
  EXPECT_GT(s.keyPoints.size(), 25u);
  EXPECT_EQ(s.breakpoints.size(), kBreakpointSlots);  // full: the list dropped its last entries
}

TEST_F(CornerFinding, ThePathLimitIsTakenInSixtyFourBitsUnlessTheRomBugIsAsked) {
  // A gentle bow 400 pixels long: within the tolerance, its path under 1.38 times the chord.
  std::vector<FPoint> pts;
  for (int i = 0; i <= 200; ++i)
    pts.push_back(P(20 + 2 * i, 100 + 8 * std::sin(i * M_PI / 200)));
  EXPECT_EQ(SplitAll(pts).keyPoints.size(), 2u);
  // The 32-bit product of 138 and the chord wraps negative: no piece is straight.
  RomBugFixedState() = 0;
  // The chord is 400 pixels, or 26214400 units; times 138 that is 3617587200, above the 32-bit
  // maximum of 2147483647, and it wraps to -677380096. No path length is below a negative limit,
  // so the same bow is now split.
  EXPECT_GT(SplitAll(pts).keyPoints.size(), 2u);
}

TEST_F(CornerFinding, DwellRunsAreFoundWhereThePenPauses) {
  // A pen at 2 pixels per sample that pauses for 8 samples at a corner.
  std::vector<FPoint> pts = Along({P(10, 10), P(60, 10)}, 2);
  for (int i = 0; i < 8; ++i)
    pts.push_back(P(60 + 0.1 * (i % 2), 10));
  std::vector<FPoint> down = Along({P(60, 10), P(60, 60)}, 2);
  // The first sample of the second leg is skipped because it repeats the corner and would lengthen
  // the pause by one sample.
  pts.insert(pts.end(), down.begin() + 1, down.end());
  std::vector<::Run> runs(kRunSlots, ::Run{-1, -1});
  // The second argument is the index of the last sample, not the number of samples.
  Fixed total = RSmallDists(pts.data(), pts.size() - 1, runs.data());
  // Two legs of 50 pixels plus the small jitter of the pause; the tolerance is 4 pixels.
  EXPECT_NEAR(total, 100.8 * 65536, 4 * 65536);
  ASSERT_NE(runs[0].start, kRunsDisabled);
  // The first leg ends at sample 25 and the pause adds samples 26 to 33, so the run includes the
  // corner sample itself and both of its bounds are inclusive.
  EXPECT_EQ(runs[0].start, 25);
  EXPECT_EQ(runs[0].end, 33);
  // The entry after the last run carries the end mark in both fields, which is how a reader knows
  // where the list stops.
  EXPECT_EQ(runs[1].start, kRunEnd);
  EXPECT_EQ(runs[1].end, kRunEnd);
}

struct SpeedCase {
  const char* name;
  double step;
  bool usable;
};

TEST_F(CornerFinding, DwellRunsAreDisabledForAPenTooFastOrTooSlow) {
  const SpeedCase cases[] = {
      {"half a pixel a sample", 0.5, false}, {"two pixels", 2, true}, {"four pixels", 4, false}};
  for (const SpeedCase& c : cases) {
    std::vector<FPoint> pts = Along({P(10, 10), P(110, 10)}, c.step);
    std::vector<::Run> runs(kRunSlots, ::Run{-1, -1});
    RSmallDists(pts.data(), pts.size() - 1, runs.data());
    // Only the first entry tells whether the list may be used. The stroke at 2 pixels has no pause
    // either, yet its list is not disabled: finding no runs and being disabled are different
    // results.
    EXPECT_EQ(runs[0].start != kRunsDisabled, c.usable) << c.name;
  }
  // Under the ROM-bug switch dwell runs are never used.
  RomBugFixedState() = 0;
  // This is the stroke that was usable above, so only the switch can account for the different
  // result.
  std::vector<FPoint> pts = Along({P(10, 10), P(110, 10)}, 2);
  std::vector<::Run> runs(kRunSlots, ::Run{-1, -1});
  RSmallDists(pts.data(), pts.size() - 1, runs.data());
  EXPECT_EQ(runs[0].start, kRunsDisabled);
  // A single sample has no steps: the list is left alone.
  std::vector<::Run> untouched(kRunSlots, ::Run{7, 7});
  EXPECT_EQ(RSmallDists(pts.data(), 0, untouched.data()), 0);
  EXPECT_EQ(untouched[0].start, 7);
}

TEST_F(CornerFinding, AtMostTwentyNineRunsAreKept) {
  std::vector<FPoint> pts{P(0, 0)};
  for (int r = 0; r < 40; ++r) {
    // A copy, not a reference, because the push_back calls below may move the vector's storage.
    // Both inner loops measure from this fixed point, giving steps of 0.01 pixel and then of 3
    // pixels.
    FPoint last = pts.back();
    for (int i = 1; i <= 5; ++i)
      pts.push_back(P(last.x / 65536.0 + 0.01 * i, last.y / 65536.0));  // a pause
    last = pts.back();
    for (int i = 1; i <= 3; ++i)
      pts.push_back(P(last.x / 65536.0 + 3.0 * i, last.y / 65536.0));  // and on
  }
  // The filler is negative, so a slot that was never written fails the check for a start of at
  // least 0.
  std::vector<::Run> runs(kRunSlots, ::Run{-9, -9});
  RSmallDists(pts.data(), pts.size() - 1, runs.data());
  for (unsigned long i = 1; i < kMaxRuns; ++i)
    EXPECT_GE(runs[i].start, 0) << i;
  // The end mark sits right after the last run that fits, so the list needs one slot more than the
  // maximum number of runs.
  EXPECT_EQ(runs[kMaxRuns].start, kRunEnd);
}

struct CollapseCase {
  const char* name;
  std::vector<FPoint> pts;
  std::vector<unsigned int> kept;  // sample indexes left
};

TEST_F(CornerFinding, CollapserMergesNearAndCollinearKeyPoints) {
  // In the first case the path turns by about 0, 63 and 27 degrees at samples 1, 2 and 3, so
  // sample 2 stands for all three. In near pairs at either end, the stroke's own end point wins
  // over its neighbour.
  const CollapseCase cases[] = {
      {"three points 2 pixels apart keep the sharpest turn",
       {P(0, 0), P(50, 0), P(52, 0), P(53, 2), P(53, 50)},
       {0, 2, 4}},
      {"a near pair at the end keeps the last point", {P(0, 0), P(50, 50), P(100, 0), P(103, 1)}, {0, 1, 3}},
      {"a near pair at the start keeps the first point", {P(0, 0), P(3, 1), P(50, 50), P(100, 0)}, {0, 2, 3}},
      {"segments meeting at 10 degrees merge", {P(0, 0), P(50, 0), P(99.24, 8.68)}, {0, 2}},
      {"segments meeting at 15 degrees stay", {P(0, 0), P(50, 0), P(98.3, 12.94)}, {0, 1, 2}},
      {"two points stay whatever their distance", {P(0, 0), P(1, 1)}, {0, 1}},
  };
  for (const CollapseCase& c : cases) {
    std::vector<FPoint> pts = c.pts;
    // The arrays get their full slot count, which leaves room for the end mark after the last key
    // point.
    pts.resize(kKeyPointSlots);
    std::vector<char> marks(kKeyPointSlots, kMarkLonger);
    std::vector<unsigned int> idx(kKeyPointSlots, kNoBreakpoint);
    // Each index equals its position at the start, so the indexes left afterwards name the points
    // that survived.
    for (unsigned int i = 0; i < c.pts.size(); ++i)
      idx[i] = i;
    auto count = static_cast<unsigned int>(c.pts.size());
    Collapser(&count, pts.data(), marks.data(), idx.data());
    EXPECT_EQ(std::vector<unsigned int>(idx.begin(), idx.begin() + count), c.kept) << c.name;
    EXPECT_EQ(idx[count], kNoBreakpoint) << c.name;  // the end mark moved with the entries
  }
  // A collinear merge marks the merged piece straight.
  std::vector<FPoint> pts = {P(0, 0), P(50, 0), P(100, 1)};
  pts.resize(kKeyPointSlots);
  std::vector<char> marks(kKeyPointSlots, kMarkLonger);
  std::vector<unsigned int> idx(kKeyPointSlots, kNoBreakpoint);
  unsigned int count = 3;
  // The direction changes by only about 1.1 degrees at the middle point, so that point goes and
  // the mark of the first piece changes.
  Collapser(&count, pts.data(), marks.data(), idx.data());
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(marks[0], kMarkOneStep);
}

TEST_F(CornerFinding, DeleteStrokesRemovesEntriesBeforeAnIndex) {
  std::vector<FPoint> pts(kKeyPointSlots, P(0, 0));
  std::vector<char> marks(kKeyPointSlots, 0);
  std::vector<unsigned int> idx(kKeyPointSlots, kNoBreakpoint);
  for (unsigned int i = 0; i < 5; ++i) {
    idx[i] = i * 10;
    marks[i] = static_cast<char>(i);
  }
  unsigned int count = 5;
  // Removes the two entries just before index 3, which are 1 and 2. Entries 3 and 4 move down to 1
  // and 2, and the end mark follows them from slot 5 to slot 3.
  DeleteStrokes(3, 2, &count, pts.data(), marks.data(), idx.data());
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(std::vector<unsigned int>(idx.begin(), idx.begin() + 4),
            (std::vector<unsigned int>{0, 30, 40, kNoBreakpoint}));
  EXPECT_EQ(marks[1], 3);
}

struct SmoothCase {
  const char* name;
  FPoint a, b, c, d;
  bool smooth;
};

TEST_F(CornerFinding, CheckSmoothDecidesByTurnChordsAndTangents) {
  // The rules are tried in an order the cases depend on: a turn of 90 degrees would be a corner by
  // the 64 degree rule, but a short chord on either side makes it smooth first. The last two cases
  // turn by 45 degrees, between the limits, so the angle between tangents and chords decides.
  const SmoothCase cases[] = {
      {"a turn above 100 degrees is a corner", P(10, 0), P(-5, 10), P(40, 0), P(-20, 40), false},
      {"a turn below 26 degrees is smooth", P(10, 0), P(10, 4), P(40, 0), P(40, 16), true},
      {"a short chord before is smooth", P(10, 0), P(0, 10), P(10, 0), P(0, 40), true},
      {"a short chord after is smooth", P(10, 0), P(0, 10), P(40, 0), P(0, 10), true},
      {"a turn above 64 degrees is a corner", P(10, 0), P(0, 10), P(40, 0), P(0, 40), false},
      {"tangents along the chords are a corner", P(10, 0), P(10, 10), P(40, 0), P(40, 40), false},
      {"tangents leaving the chords are smooth", P(10, 0), P(10, 10), P(40, 20), P(40, 0), true},
  };
  for (const SmoothCase& c : cases)
    EXPECT_EQ(CheckSmooth(c.a, c.b, c.c, c.d), c.smooth) << c.name;
}

}  // namespace
}  // namespace corner_finding_test
