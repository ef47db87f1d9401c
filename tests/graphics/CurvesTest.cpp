// Curves and paths records: the record arithmetic, the walker's segments for each way a path can
// begin and end, bounds with and without the handheld's own comparison, and records whose counts do
// not fit their handle.
#include "graphics/Curves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/RomBugs.h"
#include "tests/support/HeapChecker.h"

namespace curves_test {
namespace {

// Checks the geometry of single curves and of paths records in 16.16 fixed point, mostly by exact
// comparison of the raw values. PathsBuilder lays out a record in a handle, sound or deliberately
// broken; the library call under test then reads or changes it, and the test disposes of it.
// Walker tests start at FirstPath and draw segments until none is left. RomBehaviour switches the
// global bug-fix state for a scope, which changes the bounds results.
constexpr Fixed kOne = 0x10000;

// The cast truncates toward zero, so 10.4 is stored slightly low; halves and whole numbers are
// exact.
FPoint P(double x, double y) {
  return FPoint{static_cast<Fixed>(x * kOne), static_cast<Fixed>(y * kOne)};
}

// No tolerance: a difference of 1/65536 makes two points unequal.
bool Same(const FPoint& a, const FPoint& b) {
  return a.x == b.x && a.y == b.y;
}

// Selects the handheld's behaviour for one scope.
class RomBehaviour {
 public:
  // Saves the whole state word, so the destructor restores whatever was set before, even when a
  // failed ASSERT leaves the test early.
  RomBehaviour() : fSaved(RomBugFixedState()) { RomBugFixedState() = 0; }
  ~RomBehaviour() { RomBugFixedState() = fSaved; }

 private:
  int32_t fSaved;
};

TEST(Curves, SetEqualOffsetScale) {
  curve c;
  SetCurve(&c, P(1, 2), P(3, 4), P(5, 6));
  curve d = c;
  EXPECT_TRUE(EqualCurve(&c, &c));
  EXPECT_TRUE(EqualCurve(&c, &d));
  // One raw unit, the smallest possible change, must already break equality.
  d.end.y += 1;
  EXPECT_FALSE(EqualCurve(&c, &d));
  OffsetCurve(&c, kOne, 0);
  EXPECT_TRUE(Same(c.start, P(2, 2)) && Same(c.end, P(6, 6)));
  OffsetCurve(&c, 1, 0);
  EXPECT_EQ(c.control.x, P(4, 0).x + 1);
  curve e;
  SetCurve(&e, FPoint{3, 3}, FPoint{-3, -3}, P(7, 7));
  ScaleCurve(&e, kOne, kOne);
  EXPECT_EQ(e.start.x, 3);
  // Halves round away from zero: 3 raw times one half is 1.5 and gives 2, while -3 gives -2.
  ScaleCurve(&e, 2 * kOne, kOne / 2);
  EXPECT_EQ(e.start.x, 6);
  EXPECT_EQ(e.start.y, 2);
  EXPECT_EQ(e.control.y, -2);
  EXPECT_TRUE(Same(e.end, P(14, 3.5)));
}

TEST(Curves, MapCurveFromFrameToFrame) {
  curve c;
  SetCurve(&c, P(5, 5), P(0, 10), P(-2, 3));
  curve same = c;
  Rect src{0, 0, 10, 10};
  MapCurve(&same, &src, &src);
  EXPECT_TRUE(EqualCurve(&same, &c));
  // Rect fields run top, left, bottom, right, so this frame is 40 wide and 20 high: x grows by 4
  // and y by 2, taking (5, 5) to (20, 10).
  Rect dst{0, 0, 20, 40};
  MapCurve(&c, &src, &dst);
  EXPECT_TRUE(Same(c.start, P(20, 10)));
  EXPECT_TRUE(Same(c.control, P(0, 20)));
  // A source of zero width saturates every x right of its left edge.
  curve flat;
  SetCurve(&flat, P(3, 0), P(2, 0), P(4, 0));
  // Left and right are both 2. The control point lies exactly on that edge, so its distance is 0
  // and it maps to the target's left edge instead of saturating.
  Rect thin{0, 2, 10, 2};
  Rect wide{0, 0, 10, 10};
  MapCurve(&flat, &thin, &wide);
  EXPECT_EQ(flat.start.x, 0x7FFFFFFF);
  EXPECT_EQ(flat.control.x, 0);
}

TEST(Curves, BoundsRoundHalfUpWithIndependentExtremes) {
  curve c;
  // Half rounds upward for negative values too: x 0.5 gives left 1, y 20.5 gives bottom 21, and y
  // -0.5 gives top 0.
  SetCurve(&c, FPoint{0x8000, 0}, FPoint{static_cast<Fixed>(10.4 * kOne), static_cast<Fixed>(20.5 * kOne)},
           FPoint{3 * kOne, -0x8000});
  Rect bounds;
  GetCurveBounds(&c, &bounds);
  EXPECT_EQ(bounds.top, 0);
  EXPECT_EQ(bounds.left, 1);
  EXPECT_EQ(bounds.bottom, 21);
  EXPECT_EQ(bounds.right, 10);
  curve falling;
  // Here x falls from point to point, so each x is a new minimum. Under the handheld's comparison
  // such a point never raises the maximum, and right keeps its starting value of -32678; y rises,
  // so bottom still comes out as 2.
  SetCurve(&falling, P(10, 0), P(5, 1), P(0, 2));
  GetCurveBounds(&falling, &bounds);
  EXPECT_EQ(bounds.left, 0);
  EXPECT_EQ(bounds.right, 10);
  RomBehaviour rom;
  GetCurveBounds(&falling, &bounds);
  EXPECT_EQ(bounds.left, 0);
  EXPECT_EQ(bounds.right, -32678);
  EXPECT_EQ(bounds.bottom, 2);
}

// A paths record built word by word.
class PathsBuilder {
 public:
  // points: (x, y, off) triples of one path.
  struct Pt {
    double x;
    double y;
    bool off;
  };
  // Appends one path: its point count, one mask word per 32 points or part of that, then x and y
  // for each point. The first point owns the top bit, and a set bit means off the curve. Three
  // points with the second one off give 3, 0x40000000 and six coordinates; an empty path is just
  // the count 0.
  PathsBuilder& Path(std::vector<Pt> points) {
    ++fCount;
    const auto n = static_cast<int32_t>(points.size());
    fWords.push_back(n);
    std::vector<int32_t> bits(static_cast<size_t>((n + 31) >> 5), 0);
    for (int32_t i = 0; i < n; ++i)
      if (points[static_cast<size_t>(i)].off)
        bits[static_cast<size_t>(i >> 5)] |= static_cast<int32_t>(0x80000000u >> (i & 31));
    fWords.insert(fWords.end(), bits.begin(), bits.end());
    for (const Pt& p : points) {
      fWords.push_back(static_cast<int32_t>(p.x * kOne));
      fWords.push_back(static_cast<int32_t>(p.y * kOne));
    }
    return *this;
  }
  // Adds raw words without raising fCount, so the caller states the path count through
  // MakeWithCount.
  PathsBuilder& Words(std::vector<int32_t> words) {
    fWords.insert(fWords.end(), words.begin(), words.end());
    return *this;
  }
  paths** Make() { return MakeWithCount(fCount); }
  // The handle is sized by the words actually added, whatever count is claimed; that mismatch is
  // how broken records are made. The caller disposes of the handle.
  paths** MakeWithCount(int32_t count) {
    auto** h = reinterpret_cast<paths**>(NewHandle(static_cast<Size>(4 + 4 * fWords.size())));
    auto* words = reinterpret_cast<int32_t*>(*h);
    words[0] = count;
    for (size_t k = 0; k < fWords.size(); ++k)
      words[k + 1] = fWords[k];
    return h;
  }

 private:
  int32_t fCount = 0;
  std::vector<int32_t> fWords;
};

// The first path starts right after the 4-byte path count. The result points into the handle's
// block and is good only while that block stays where it is.
path* FirstPath(paths** h) {
  return reinterpret_cast<path*>(&(*h)->pathCount + 1);
}

TEST(Paths, NextPathAndOnCurve) {
  // Room for 33 points: the count, two mask words and 66 coordinates. With 33 points NextPath
  // lands just past the array, and that address is only measured, never read.
  int32_t words[1 + 2 + 66] = {};
  auto* p = reinterpret_cast<path*>(words);
  const auto bytes = [&](int32_t n) {
    p->pointCount = n;
    return reinterpret_cast<char*>(NextPath(p)) - reinterpret_cast<char*>(p);
  };
  EXPECT_EQ(bytes(0), 4);
  EXPECT_EQ(bytes(1), 16);
  EXPECT_EQ(bytes(32), 8 + 256);
  EXPECT_EQ(bytes(33), 12 + 264);
  // Point 0 is the top bit of the first word and point 33 the second bit of the second word, so
  // both are off the curve while 1 and 32 are on it.
  const int bits[2] = {static_cast<int>(0x80000000u), 0x40000000};
  EXPECT_FALSE(OnCurve(bits, 0));
  EXPECT_TRUE(OnCurve(bits, 1));
  EXPECT_TRUE(OnCurve(bits, 32));
  EXPECT_FALSE(OnCurve(bits, 33));
}

struct WalkCase {
  const char* name;
  std::vector<PathsBuilder::Pt> points;
  // Each segment: isLine, start, control (curves only), end.
  std::vector<std::vector<FPoint>> segments;
};

// Between two neighbouring off-curve points the walker puts an on-curve point at their midpoint. A
// path that starts off the curve begins at its last point if that one is on the curve, otherwise
// at the midpoint of last and first. A final off-curve point curves back to the start, but a path
// with on-curve ends gets no closing line.
TEST(Paths, TheWalkerWrapsRoundAndTakesMidpoints) {
  const FPoint A = P(0, 0), B = P(10, 0), C = P(10, 10), D = P(0, 10);
  const FPoint mBC = P(10, 5), mAB = P(5, 0);
  const WalkCase cases[] = {
      {"three on", {{0, 0, false}, {10, 0, false}, {10, 10, false}}, {{A, B}, {B, C}}},
      {"on off on", {{0, 0, false}, {10, 0, true}, {10, 10, false}}, {{A, B, C}}},
      {"on off off on",
       {{0, 0, false}, {10, 0, true}, {10, 10, true}, {0, 10, false}},
       {{A, B, mBC}, {mBC, C, D}}},
      {"on on off", {{0, 0, false}, {10, 0, false}, {10, 10, true}}, {{A, B}, {B, C, A}}},
      {"off on on", {{0, 0, true}, {10, 0, false}, {10, 10, false}}, {{C, A, B}, {B, C}}},
      {"off off", {{0, 0, true}, {10, 0, true}}, {{mAB, A, mAB}, {mAB, B, mAB}}},
      {"one on", {{3, 4, false}}, {}},
      {"one off", {{3, 4, true}}, {{P(3, 4), P(3, 4), P(3, 4)}}},
      {"none", {}, {}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    paths** h = PathsBuilder().Path(c.points).Make();
    pathWalker w;
    InitPathWalker(&w, FirstPath(h));
    for (const auto& expected : c.segments) {
      ASSERT_TRUE(NextPathSegment(&w));
      // Two expected points mean a line and three a curve; control is compared for curves alone.
      const bool line = expected.size() == 2;
      EXPECT_EQ(w.isLine, line ? 1 : 0);
      EXPECT_TRUE(Same(w.segment.start, expected[0]));
      if (!line) {
        EXPECT_TRUE(Same(w.segment.control, expected[1]));
      }
      EXPECT_TRUE(Same(w.segment.end, expected.back()));
    }
    EXPECT_FALSE(NextPathSegment(&w));
    // A finished walker must stay finished when asked again.
    EXPECT_FALSE(NextPathSegment(&w));
    DisposePaths(h);
  }
  // The midpoint truncates toward zero.
  paths** h = PathsBuilder().Path({{0, 0, true}, {0, 0, true}}).Make();
  // Word 0 is the path count, 1 the point count, 2 the mask, and 3 to 6 hold x and y of the two
  // points.
  auto* words = reinterpret_cast<int32_t*>(*h);
  words[3] = -1;  // point 0: x = -1 raw
  words[5] = -2;  // point 1: x = -2 raw
  pathWalker w;
  InitPathWalker(&w, FirstPath(h));
  // InitPathWalker already leaves the starting point in segment.end, before any segment is asked
  // for. The midpoint of -1 and -2 is -1.5, giving -1, where an arithmetic shift would give -2.
  EXPECT_EQ(w.segment.end.x, -1);
  DisposePaths(h);
}

TEST(Paths, BoundsOffsetScaleAndMap) {
  paths** h =
      PathsBuilder().Path({{1.5, -0.5, false}, {4.2, 7, true}}).Path({}).Path({{-3.5, 2, false}}).Make();
  Rect bounds;
  // The off-curve point (4.2, 7) counts toward the bounds, and the empty middle path adds nothing.
  GetPathsBounds(h, &bounds);
  EXPECT_EQ(bounds.top, 0);
  EXPECT_EQ(bounds.left, -3);
  EXPECT_EQ(bounds.bottom, 7);
  EXPECT_EQ(bounds.right, 4);
  OffsetPaths(h, kOne, 2 * kOne);
  ScalePaths(h, 2 * kOne, kOne);
  GetPathsBounds(h, &bounds);
  // The leftmost x goes -3.5 + 1 = -2.5, then times 2 = -5; the rightmost goes 4.2 + 1 = 5.2, then
  // 10.4, which rounds to 10.
  EXPECT_EQ(bounds.left, -5);
  EXPECT_EQ(bounds.right, 10);
  EXPECT_EQ(bounds.bottom, 9);
  Rect src{0, 0, 10, 10};
  Rect dst{10, 20, 15, 40};
  MapPaths(h, &src, &src);
  GetPathsBounds(h, &bounds);
  EXPECT_EQ(bounds.right, 10);
  MapPaths(h, &src, &dst);
  GetPathsBounds(h, &bounds);
  EXPECT_EQ(bounds.left, 10);   // -5 x 2 + 20
  EXPECT_EQ(bounds.right, 41);  // 10.4 x 2 + 20, rounded
  // The target is half as high as the source and starts at 10: 1.5 x 0.5 + 10 = 10.75, rounded to
  // 11.
  EXPECT_EQ(bounds.top, 11);
  DisposePaths(h);

  paths** none = PathsBuilder().Make();
  // With no points the extremes keep their starting values, so the rectangle comes back inside out
  // rather than as zeros.
  GetPathsBounds(none, &bounds);
  EXPECT_EQ(bounds.top, 32767);
  EXPECT_EQ(bounds.left, 32767);
  EXPECT_EQ(bounds.bottom, -32768);
  EXPECT_EQ(bounds.right, -32768);
  {
    RomBehaviour rom;
    GetPathsBounds(none, &bounds);
    EXPECT_EQ(bounds.bottom, -32678);
    EXPECT_EQ(bounds.right, -32678);
  }
  OffsetPaths(none, kOne, kOne);
  EXPECT_EQ(SizeOfPaths(none), 4);
  DisposePaths(none);
}

// Counts that are negative or run past the handle read as a record without paths.
TEST(Paths, RecordsThatDoNotFitTheirHandleHaveNoPaths) {
  struct BadCase {
    const char* name;
    int32_t pathCount;
    std::vector<int32_t> words;
  };
  const BadCase cases[] = {
      {"negative path count", -1, {}},          {"more paths than words", 3, {1, 0, kOne, kOne}},
      {"negative point count", 1, {-5, 0}},     {"points past the end", 1, {4, 0, kOne, kOne}},
      {"huge point count", 1, {0x7FFFFFFF, 0}},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // In the second case the first path uses up the whole handle, so the second would start past
    // its end. Four points would need 40 bytes where 16 follow the path count.
    paths** h = PathsBuilder().Words(c.words).MakeWithCount(c.pathCount);
    EXPECT_FALSE(PathsRecordSound(h));
    Rect bounds;
    GetPathsBounds(h, &bounds);
    EXPECT_EQ(bounds.top, 32767);
    EXPECT_EQ(bounds.right, -32768);
    // A copy of the whole record, path count included, to show that the three calls below change
    // no word of it.
    std::vector<int32_t> before(reinterpret_cast<int32_t*>(*h),
                                reinterpret_cast<int32_t*>(*h) + SizeOfPaths(h) / 4);
    OffsetPaths(h, kOne, kOne);
    ScalePaths(h, 3 * kOne, 3 * kOne);
    Rect src{0, 0, 1, 1};
    Rect dst{5, 5, 50, 50};
    MapPaths(h, &src, &dst);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), reinterpret_cast<int32_t*>(*h)));
    DisposePaths(h);
  }
  paths** sound = PathsBuilder().Path({{1, 1, false}}).Make();
  EXPECT_TRUE(PathsRecordSound(sound));
  DisposePaths(sound);
}

TEST(Paths, CopyPathsResizesOrEmptiesTheDestination) {
  paths** src = PathsBuilder().Path({{1, 2, false}, {3, 4, false}}).Make();
  ASSERT_EQ(SizeOfPaths(src), 28);
  // Copying a record onto itself must leave it whole.
  CopyPaths(src, src);
  EXPECT_EQ(SizeOfPaths(src), 28);
  auto** dst = reinterpret_cast<paths**>(NewHandleClear(20));
  CopyPaths(src, dst);
  EXPECT_EQ(SizeOfPaths(dst), 28);
  EXPECT_EQ(std::memcmp(*src, *dst, 28), 0);
  DisposePaths(dst);

  DisposePaths(src);

  // When the destination cannot grow it keeps its size and reads as a record without paths.
  auto** big = reinterpret_cast<paths**>(NewHandleClear(8000));
  (*big)->pathCount = 1;
  {
    TScratchHeap small(4096, 4096);
    // Made while the small heap is in force, so that growing it to 8000 bytes must fail there; the
    // source was allocated earlier, outside that heap.
    dst = reinterpret_cast<paths**>(NewHandleClear(20));
    (*dst)->pathCount = 7;
    CopyPaths(big, dst);
    EXPECT_EQ(SizeOfPaths(dst), 20);
    // The old count of 7 is cleared, so later calls do not take the leftover bytes for paths.
    EXPECT_EQ((*dst)->pathCount, 0);
    DisposePaths(dst);
  }
  DisposePaths(big);
}

}  // namespace

}  // namespace curves_test
