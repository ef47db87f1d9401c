// The number recognizer's trace approximation and low-object list: directions and turns, the chord
// distance against exact arithmetic, extrema and typical stroke heights, the polyline of simple
// strokes, and the class lists of the low-object block.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/LowObjects.h"
#include "recognition/cursive-words/WordTraceApproximation.h"

namespace number_approximation_test {
namespace {

using Points = std::vector<std::pair<int, int>>;

// A word trace of strokes: a pen lift first and after every stroke.
std::vector<tag_WORD_TRACE> Trace(const std::vector<Points>& strokes) {
  // The leading lift moves each point of the first stroke up by one: its point k is element k + 1
  // of the trace. The indices 1, 7, 9 and 13 expected further down count from here.
  std::vector<tag_WORD_TRACE> trace = {{0, -1, 0}};
  for (const Points& stroke : strokes) {
    for (auto [x, y] : stroke)
      trace.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), 0});
    trace.push_back({0, -1, 0});
  }
  return trace;
}

// Points from (x0, y0) to (x1, y1), `steps` segments.
Points Line(int x0, int y0, int x1, int y1, int steps) {
  // Both ends are included, so `steps` segments give steps + 1 points. `steps` must not be 0,
  // since k = 0 already divides by it. Integer division rounds the points between the ends.
  Points points;
  for (int k = 0; k <= steps; ++k)
    points.emplace_back(x0 + (x1 - x0) * k / steps, y0 + (y1 - y0) * k / steps);
  return points;
}

// The first point of b is dropped because it repeats the last of a, so b must not be empty and
// should begin where a stops. Joining two lines of 7 points gives 13.
Points Join(Points a, const Points& b) {
  a.insert(a.end(), b.begin() + 1, b.end());
  return a;
}

TEST(NumberDirections, TheTwentyFourCodesTurnCounterClockwiseFromUp) {
  struct SCase {
    int dx, dy;
    int32_t code;
  };
  // y grows downward, so (0, -10) is up, code 0. The cases fit sectors of 15 degrees that start at
  // their code: (1, -10) is less than 6 degrees short of up and is still 23, not 0. No movement at
  // all gives the ordinary code 17.
  const SCase cases[] = {{10, 0, 18},   {0, -10, 0},  {-10, 0, 6},   {0, 10, 12},
                         {10, -10, 21}, {0, 0, 17},   {-10, -10, 3}, {-10, 10, 9},
                         {10, 10, 15},  {10, -1, 18}, {10, -4, 19},  {1, -10, 23}};
  for (const SCase& c : cases)
    EXPECT_EQ(GetDirection(100, 100, 100 + c.dx, 100 + c.dy), c.code) << c.dx << "," << c.dy;
  // The turn is signed and goes the short way through 0: from 22 to 2 is -20, plus 24, or 4. A
  // half turn could go either way and keeps the sign of the plain difference, 12 or -12.
  EXPECT_EQ(GetAngleBetweenTwoDir(22, 2), 4);
  EXPECT_EQ(GetAngleBetweenTwoDir(2, 22), -4);
  EXPECT_EQ(GetAngleBetweenTwoDir(0, 12), 12);
  EXPECT_EQ(GetAngleBetweenTwoDir(12, 0), -12);
  EXPECT_EQ(distance_between_directions(1, 23), 2);
  // The last two arguments bound a range that runs counter-clockwise and may pass 0: from 20 to 2
  // it holds 23 and 1 but not 10. Equal bounds mean that one direction, not the whole circle.
  EXPECT_TRUE(direct_suits(23, 20, 2));
  EXPECT_TRUE(direct_suits(1, 20, 2));
  EXPECT_FALSE(direct_suits(10, 20, 2));
  EXPECT_TRUE(direct_suits(5, 5, 5));
  EXPECT_FALSE(direct_suits(6, 5, 5));
}

TEST(NumberChordDistance, TheSquaredDistanceHoldsAgainstExactArithmetic) {
  std::mt19937 random(1631);
  // Gives values from -range to range. The cast comes before the subtraction so that the result
  // can be negative; the generator's own type is unsigned.
  auto coordinate = [&](int range) { return static_cast<int32_t>(random() % (2 * range + 1)) - range; };
  for (int k = 0; k < 20000; ++k) {
    // Small words and, now and then, coordinates large enough for the remainder's approximation.
    int range = k % 3 == 0 ? 20000 : 400;
    int32_t x0 = coordinate(range), y0 = coordinate(range), x1 = coordinate(range), y1 = coordinate(range);
    int32_t x = coordinate(range), y = coordinate(range);
    // With a range of 20000 a difference reaches 40000 and a squared length 3.2e9. The product of
    // two such lengths, about 1.02e19, no longer fits a signed 64-bit integer, hence the 128-bit
    // arithmetic.
    __int128 cx = x1 - x0, cy = y1 - y0, px = x - x0, py = y - y0;
    __int128 l = cx * cx + cy * cy;
    __int128 own = px * px + py * py;
    // A chord of one point has no direction to project on, so the distance to that point is
    // expected. Leaving here also keeps the divisions below from dividing by zero.
    if (l == 0) {
      EXPECT_EQ(v_QDistFromChord(x0, y0, x1, y1, x, y), static_cast<int64_t>(own));
      continue;
    }
    __int128 d = px * cx + py * cy;
    // The exact squared distance is own - d^2 / L. The result may differ from it by one (truncation),
    // and when the remainder r of d / L reaches 32768, by the approximation of r^2 / L, which keeps
    // within a sixteenth of it.
    __int128 numerator = own * l - d * d;
    int64_t exact = static_cast<int64_t>(numerator / l);
    if (exact > 0x7FFFFFFF || own > 0x7FFFFFFF) continue;  // beyond 32 bits: not a word's geometry
    // With d = qL + r, d^2 / L is q^2 L + 2qr + r^2 / L, so the last term alone needs a division.
    // The remainder takes the sign of d, which is why the bound below tests r on both sides.
    __int128 q = d / l;
    __int128 r = d - q * l;
    auto share = static_cast<int64_t>(r * r / l);
    int64_t got = v_QDistFromChord(x0, y0, x1, y1, x, y);
    int64_t error = got > exact ? got - exact : exact - got;
    // For a large remainder the allowance grows with the term: a share of 1600 permits an error of
    // 1 + 100.
    int64_t bound = 1 + ((r < 32768 && r > -32768) ? 0 : share / 16);
    EXPECT_LE(error, bound) << x0 << " " << y0 << " " << x1 << " " << y1 << " " << x << " " << y;
  }
  // A point on the chord, one beside it, and a chord of one point.
  EXPECT_EQ(v_QDistFromChord(0, 0, 10, 0, 5, 0), 0);
  // Here own is 25 + 9 = 34, d is 50 and L is 100, so 34 - 2500 / 100 leaves 9.
  EXPECT_EQ(v_QDistFromChord(0, 0, 10, 0, 5, 3), 9);
  EXPECT_EQ(v_QDistFromChord(4, 4, 4, 4, 7, 8), 25);
}

TEST(NumberExtrema, TheTypicalStrokeHeightIsAboveTheMiddle) {
  struct SCase {
    std::vector<int> heights;
    long typical;
  };
  // Of three heights the largest is taken, 40 and not the middle 20; of four the second largest,
  // 30. The order in which the strokes were written does not matter.
  const SCase cases[] = {{{30}, 30}, {{30, 10}, 30}, {{10, 40, 20}, 40}, {{10, 40, 20, 30}, 30}};
  for (const SCase& c : cases) {
    std::vector<Points> strokes;
    int x = 0;
    for (int h : c.heights) {
      strokes.push_back(Line(x, 100, x, 100 + h, 5));
      x += 30;
    }
    std::vector<tag_WORD_TRACE> trace = Trace(strokes);
    long h = 0;
    EXPECT_EQ(ExtrWordTrace_V(trace.data(), static_cast<long>(trace.size()), 7, &h), 0);
    EXPECT_EQ(h, c.typical) << c.heights.size();
  }
  // A hundred strokes of three points each are refused with -1 instead of being given a height.
  std::vector<Points> many;
  for (int k = 0; k < 100; ++k)
    many.push_back(Line(3 * k, 0, 3 * k, 10, 2));
  std::vector<tag_WORD_TRACE> trace = Trace(many);
  long h = 0;
  EXPECT_EQ(ExtrWordTrace_V(trace.data(), static_cast<long>(trace.size()), 7, &h), -1);
}

TEST(NumberExtrema, AVeeHasItsBottomBetweenTwoTops) {
  // Down from (0, 0) to (20, 60), up to (40, 0): 7 points each way.
  std::vector<tag_WORD_TRACE> trace = Trace({Join(Line(0, 0, 20, 60, 6), Line(20, 60, 40, 0, 6))});
  long h = 0;
  ASSERT_EQ(ExtrWordTrace_V(trace.data(), static_cast<long>(trace.size()), 7, &h), 0);
  EXPECT_EQ(h, 60);
  // The extrema are left as flags in the trace itself. Upper means the smaller y, and the two ends
  // of the stroke count as extrema too.
  std::vector<int> upper;
  std::vector<int> lower;
  for (size_t k = 0; k < trace.size(); ++k) {
    if ((trace[k].flags & kTraceUpperExtremum) != 0) upper.push_back(static_cast<int>(k));
    if ((trace[k].flags & kTraceLowerExtremum) != 0) lower.push_back(static_cast<int>(k));
  }
  EXPECT_EQ(upper, (std::vector<int>{1, 13}));
  EXPECT_EQ(lower, (std::vector<int>{7}));
  // The approximation is allocated by the call and released by the caller with HWRMemoryFree. Each
  // element's `ind` leads back to its point in the trace.
  tag_wapx_type* apx = nullptr;
  long n = GetLineApprox(trace.data(), static_cast<long>(trace.size()), 10, &apx);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(apx[0].ind, 1);
  EXPECT_EQ(apx[1].ind, 7);
  EXPECT_EQ(apx[2].ind, 13);
  EXPECT_EQ(apx[0].flags, kApxStrokeStart | kApxUpperExtremum | kApxIntervalBegin);
  EXPECT_EQ(apx[1].flags, kApxLowerExtremum | kApxIntervalBegin | kApxIntervalEnd | kApxSharpCorner);
  EXPECT_EQ(apx[2].flags, kApxStrokeEnd | kApxUpperExtremum | kApxIntervalEnd);
  EXPECT_EQ(apx[0].dirOut, GetDirection(0, 0, 20, 60));
  EXPECT_EQ(apx[1].dirOut, GetDirection(20, 60, 40, 0));
  // An inner corner packs two directions: the outgoing one in the high byte, the incoming one in
  // the low byte.
  EXPECT_EQ(apx[1].dir, apx[1].dirOut << 8 | apx[0].dirOut);
  HWRMemoryFree(apx);
}

TEST(NumberApproximation, AStraightStrokeIsItsTwoEnds) {
  std::vector<tag_WORD_TRACE> trace = Trace({Line(10, 10, 10, 70, 12)});
  // The height is not checked here; the call is made for the flags it leaves in the trace that
  // GetLineApprox receives next.
  long h = 0;
  ASSERT_EQ(ExtrWordTrace_V(trace.data(), static_cast<long>(trace.size()), 7, &h), 0);
  tag_wapx_type* apx = nullptr;
  long n = GetLineApprox(trace.data(), static_cast<long>(trace.size()), 10, &apx);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(apx[0].split, 0);
  EXPECT_EQ(apx[1].split, 0);
  // An end has one segment beside it, so `dir` is that plain direction, 12 for down, with nothing
  // in the high byte.
  EXPECT_EQ(apx[0].dir, 12);
  EXPECT_EQ(apx[1].dir, 12);
  HWRMemoryFree(apx);
}

TEST(NumberApproximation, ABowIsSplitAtItsFarthestPoint) {
  // A bow from (0, 0) down to (0, 80) bulging 30 to the right: one interval, split once.
  Points bow;
  // x is 0 at both ends (64 * 30 / 64 = 30 taken off) and 30 at k = 8, while y runs evenly from 0
  // to 80.
  for (int k = 0; k <= 16; ++k)
    bow.emplace_back(30 - (k - 8) * (k - 8) * 30 / 64, 5 * k);
  std::vector<tag_WORD_TRACE> trace = Trace({bow});
  long h = 0;
  ASSERT_EQ(ExtrWordTrace_V(trace.data(), static_cast<long>(trace.size()), 7, &h), 0);
  tag_wapx_type* apx = nullptr;
  long n = GetLineApprox(trace.data(), static_cast<long>(trace.size()), 10, &apx);
  ASSERT_GE(n, 3);
  // The first split is the bulge's middle (point 8 of the stroke); later splits are not marked.
  long middle = -1;
  for (long k = 0; k < n; ++k) {
    // Point 8 of the stroke is trace element 9 because of the leading lift.
    EXPECT_EQ(apx[k].split, apx[k].ind == 9 ? 1 : 0) << k;
    if (apx[k].ind == 9) middle = k;
  }
  ASSERT_GT(middle, 0);
  EXPECT_EQ(SgnArc(apx, 0, middle, n - 1), 1);  // the path turns clockwise on the screen
  HWRMemoryFree(apx);
}

TEST(NumberGeometry, CrossingsLinesAndCurves) {
  tag_wapx_type apx[6]{};
  // Elements 0-2 and 3-5 are two bent lines, one the other turned upside down, that cross at (5,
  // 5) and (15, 5).
  const int xy[6][2] = {{0, 0}, {10, 10}, {20, 0}, {0, 10}, {10, 0}, {20, 10}};
  for (int k = 0; k < 6; ++k) {
    apx[k].x = xy[k][0];
    apx[k].y = xy[k][1];
  }
  EXPECT_EQ(CheckQIntersec(apx, 0, 1, 3, 4), 1);
  EXPECT_EQ(CheckQIntersec(apx, 0, 1, 4, 5), 0);  // parallel
  EXPECT_EQ(CheckQIntersec(apx, 0, 1, 1, 2), 1);  // touching at a shared end
  // The arcs meet twice and the result is still 1: it tells whether they cross, not how often.
  EXPECT_EQ(CrossArcs(apx, 0, 0, 2, 0, 3, 5), 1);
  EXPECT_EQ(CrossArcs(apx, 0, 0, 2, 0, 2, 2), 0);  // an empty arc
  EXPECT_EQ(x_in_line(0, 0, 10, 10, 5), 5);
  EXPECT_EQ(x_in_line(0, 0, 10, 0, 5), -1);
  tag_CHUNK chunk{};
  chunk.first = 0;
  chunk.last = 2;
  // The curve passes y = 5 at x = 5 and again at x = 15; the first of them is returned.
  EXPECT_EQ(x_in_curve(apx, &chunk, 5), 5);
  EXPECT_EQ(cross_with_line(apx, &chunk, 5, -5, 5, 20), 1);
  EXPECT_EQ(cross_with_line(apx, &chunk, 30, -5, 30, 20), 0);
  // Element 1 lies 10 across and 10 down from element 0, too near for a distance of 15, so element
  // 2 is taken. With 0 the very next element will do.
  EXPECT_EQ(take_next_point(apx, 6, 0, 15, 0, 0), 2);
  EXPECT_EQ(take_next_point(apx, 6, 0, 0, 0, 0), 1);
  EXPECT_EQ(take_prev_point(apx, 2, 15, 0, 0), 0);
  tag_BOX box{};
  GetBox(apx, 0, 2, &box);
  EXPECT_EQ(box.right, 20);
  EXPECT_EQ(box.bottom, 10);
}

// ----- Low objects -----

TEST(LowObjects, TheThreeHundredAndFirstObjectIsRefused) {
  LOBlock* lo = LO_Create();
  ASSERT_NE(lo, nullptr);
  tag_wapx_type apx[2]{};
  for (int k = 0; k < kLowObjects; ++k)
    ASSERT_EQ(LO_Add(lo, apx, 300, 0, 1, 301, -1), k);
  EXPECT_EQ(LO_Add(lo, apx, 300, 0, 1, 301, -1), -1);
  EXPECT_EQ(LO_Add(lo, apx, 900, 0, 1, 0, -1), -1);  // no such class
  // Clearing empties the block without destroying it, so numbering starts at 0 again.
  LO_Clear(lo);
  EXPECT_EQ(LO_Add(lo, apx, 300, 0, 1, 301, -1), 0);
  LO_Destroy(lo);
}

TEST(LowObjects, AddingToAnotherClassKeepsTheWorkClass) {
  LOBlock* lo = LO_Create();
  ASSERT_NE(lo, nullptr);
  tag_wapx_type apx[4]{};
  for (int k = 0; k < 4; ++k) {
    apx[k].x = 10 * k;
    apx[k].y = 5 * k;
  }
  ASSERT_EQ(LO_SetWorkClass(lo, 1300), 1);
  // The returned indices run through the whole block, whatever the class: 0, 1, 2. Picking first
  // and next instead follows the work class and so passes over object 1.
  EXPECT_EQ(LO_Add(lo, apx, 1300, 0, 1, 1301, 7), 0);
  EXPECT_EQ(LO_Add(lo, apx, 400, 1, 3, 401, -1), 1);
  EXPECT_EQ(LO_Add(lo, apx, 1300, 2, 3, 1302, 8), 2);
  EXPECT_EQ(LO_GetWorkClassID(lo), 1300);
  // A refused class returns 0 and leaves the work class as it was; the picks below still come from
  // 1300.
  EXPECT_EQ(LO_SetWorkClass(lo, 1000), 0);
  tag_LOWOBJ* obj = nullptr;
  ASSERT_EQ(LO_PickFirst(lo, &obj), 1);
  EXPECT_EQ(obj->code, 1301);
  ASSERT_EQ(LO_PickNext(lo, &obj), 1);
  EXPECT_EQ(obj->code, 1302);
  // The object covers elements 2 and 3, at (20, 10) and (30, 15), and its box is taken from them.
  EXPECT_EQ(obj->left, 20);
  EXPECT_EQ(obj->bottom, 15);
  // At the end of the list the pointer is cleared as well, so the last object is not left in it.
  EXPECT_EQ(LO_PickNext(lo, &obj), 0);
  EXPECT_EQ(obj, nullptr);
  ASSERT_EQ(LO_SetWorkClass(lo, 400), 1);
  ASSERT_EQ(LO_PickFirst(lo, &obj), 1);
  EXPECT_EQ(obj->code, 401);
  EXPECT_EQ(ClassRecord(lo, 1300)->num, 2);
  EXPECT_EQ(LO_PickDirectInd(lo, 2, &obj), 1);
  EXPECT_EQ(LO_PickDirectInd(lo, 3, &obj), 0);
  LO_Destroy(lo);
}

TEST(LowObjects, AnObjectsChunksAreCountedWithoutTheSharedEndBeforeIt) {
  // Elements 0-2 are chunk 1 (its last element, 2, goes on into chunk 2), 3-4 chunk 2.
  tag_wapx_type apx[5]{};
  const int32_t chunkOf[5] = {1, 1, -1, 2, 2};
  for (int k = 0; k < 5; ++k)
    apx[k].chunk = chunkOf[k];
  tag_CHUNK chunks[2]{};
  chunks[0].ord = 0;
  chunks[1].ord = 1;
  LOBlock* lo = LO_Create();
  ASSERT_NE(lo, nullptr);
  long whole = LO_Add(lo, apx, 1300, 0, 4, 1301, -1);
  // This object begins on the shared element 2, marked -1, which closes chunk 1. That chunk is not
  // counted, so the object has one chunk.
  long second = LO_Add(lo, apx, 1300, 2, 4, 1302, -1);
  tag_LOWOBJ* obj = nullptr;
  ASSERT_EQ(LO_PickDirectInd(lo, whole, &obj), 1);
  EXPECT_EQ(LO_HowManyChunks(lo, obj), 2);
  // Chunks of an object are asked for from 1, while the result is an index into `chunks` from 0.
  // Numbers outside 1 to the object's count give -1.
  EXPECT_EQ(LO_GetRealChunkInd(lo, chunks, apx, obj, 2), 1);
  EXPECT_EQ(LO_GetRealChunkInd(lo, chunks, apx, obj, 3), -1);
  EXPECT_EQ(LO_GetRealChunkInd(lo, chunks, apx, obj, 0), -1);
  ASSERT_EQ(LO_PickDirectInd(lo, second, &obj), 1);
  EXPECT_EQ(LO_HowManyChunks(lo, obj), 1);
  EXPECT_EQ(LO_GetRealChunkInd(lo, chunks, apx, obj, 1), 1);
  LO_Destroy(lo);
}

}  // namespace
}  // namespace number_approximation_test
