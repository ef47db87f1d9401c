// Stroke groups, point containment, and the cleaning, thinning and resampling of the points with
// their index maps; random strokes through the filters keep maps ordered and strokes whole.
#include <gtest/gtest.h>

#include <random>

#include "recognition/cursive-trajectory/StrokeGroups.h"
#include "recognition/cursive-trajectory/TraceFilters.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace StrokesAndFiltersTest {

using WorkBlock::Block;
using WorkBlock::PenUp;
using WorkBlock::Trace;

std::vector<PS_point_type> StrokesOfOnePoint(int count) {
  std::vector<PS_point_type> trace{PenUp()};
  for (int i = 0; i < count; ++i) {
    trace.push_back(PS_point_type{static_cast<int16_t>(10 * i), 5});
    trace.push_back(PenUp());
  }
  return trace;
}

TEST(StrokeGroups, OneStrokeBetweenTwoMarkers) {
  Block block(Trace({{{1, 2}, {5, 9}, {3, 4}}}));
  low_type* low = block.low();
  ASSERT_EQ(InitGroupsBorder(low, 1), 0);
  ASSERT_EQ(low->n_groups, 1);
  EXPECT_EQ(low->groups[0].ibeg, 1);
  EXPECT_EQ(low->groups[0].iend, 3);
  EXPECT_EQ(low->groups[0].box.left, 1);
  EXPECT_EQ(low->groups[0].box.top, 2);
  EXPECT_EQ(low->groups[0].box.right, 5);
  EXPECT_EQ(low->groups[0].box.bottom, 9);
  ASSERT_EQ(InitGroupsBorder(low, 0), 0);
  EXPECT_EQ(low->groups[0].box.right, 0);
}

TEST(StrokeGroups, AdjacentMarkersMakeAnEmptyStroke) {
  std::vector<PS_point_type> trace{PenUp(), {1, 1}, PenUp(), PenUp(), {2, 2}, PenUp()};
  Block block(trace);
  low_type* low = block.low();
  ASSERT_EQ(InitGroupsBorder(low, 1), 0);
  ASSERT_EQ(low->n_groups, 3);
  EXPECT_EQ(low->groups[1].ibeg, 3);
  EXPECT_EQ(low->groups[1].iend, 2);
  EXPECT_EQ(low->groups[1].box.left, 32767);
  EXPECT_EQ(low->groups[1].box.bottom, 0);
}

TEST(StrokeGroups, FiftyStrokesAreAcceptedAndFiftyOneFail) {
  Block fifty(StrokesOfOnePoint(50));
  EXPECT_EQ(InitGroupsBorder(fifty.low(), 1), 0);
  EXPECT_EQ(fifty.low()->n_groups, 50);
  Block fiftyOne(StrokesOfOnePoint(51));
  EXPECT_EQ(InitGroupsBorder(fiftyOne.low(), 1), 1);
  EXPECT_EQ(fiftyOne.low()->n_groups, 0);
}

TEST(StrokeGroups, PointsMustBeginAndEndWithMarkers) {
  std::vector<PS_point_type> noStart{{1, 1}, {2, 2}, PenUp()};
  Block a(noStart);
  EXPECT_EQ(InitGroupsBorder(a.low(), 1), 1);
  Block b(Trace({{{1, 1}, {2, 2}}}));
  b.low()->y[b.low()->ii - 1] = 7;
  EXPECT_EQ(InitGroupsBorder(b.low(), 1), 1);
}

TEST(StrokeGroups, GroupNumbersAndContainment) {
  Block block(Trace({{{1, 1}, {2, 2}}, {{3, 3}}, {{4, 4}, {5, 5}, {6, 6}}}));
  low_type* low = block.low();
  ASSERT_EQ(InitGroupsBorder(low, 1), 0);
  EXPECT_EQ(GetGroupNumber(low, 0), -2);
  EXPECT_EQ(GetGroupNumber(low, 4), 1);
  EXPECT_EQ(GetGroupNumber(low, 7), 2);
  EXPECT_EQ(GetGroupNumber(low, 50), -1);
  Mark(low, YMIN, 0, 0, 0, 6, 8, 7, UNDEF);
  struct Case {
    long i;
    long answer;
  };
  const Case cases[] = {{6, 3}, {8, 4}, {7, 5}, {5, -2}, {9, -2}, {-1, -2}, {low->ii, -2}};
  for (const Case& c : cases)
    EXPECT_EQ(IsPointCont(low, c.i, YMIN), c.answer) << c.i;
  EXPECT_EQ(IsPointCont(low, 7, YMAX), -2);
  EXPECT_EQ(ClearGroupsBorder(low), 0);
  EXPECT_EQ(low->n_groups, 0);
}

TEST(TraceCleaning, RepeatedMarkersCollapseToTheLast) {
  std::vector<PS_point_type> trace{PenUp(), PenUp(), PenUp(), {4, 4}, {5, 5}, PenUp()};
  Block block(trace);
  low_type* low = block.low();
  Errorprov(low);
  ASSERT_EQ(low->ii, 4);
  EXPECT_EQ(low->y[0], -1);
  EXPECT_EQ(low->x[1], 4);
  EXPECT_EQ(low->x[2], 5);
  EXPECT_EQ(low->y[3], -1);
  EXPECT_EQ(low->buffers[3].buf[0], 2);
  EXPECT_EQ(low->buffers[3].buf[1], 3);
  EXPECT_EQ(low->buffers[3].buf[3], 5);
}

TEST(TraceThinning, ClosePointsAreDroppedButStrokeEndsKept) {
  // 3 units apart (9 <= 10): dropped; the stroke's end 1 unit away replaces the point before it.
  Block block(Trace({{{0, 0}, {3, 0}, {10, 0}, {11, 0}}}));
  low_type* low = block.low();
  Errorprov(low);
  ASSERT_EQ(PreFilt(10, low), 0);
  ASSERT_EQ(low->ii, 4);
  EXPECT_EQ(low->x[1], 0);
  EXPECT_EQ(low->x[2], 11);
  EXPECT_EQ(low->buffers[2].buf[2], 4);
  EXPECT_EQ(low->y[3], -1);
  EXPECT_EQ(low->x[4], 0);
  EXPECT_EQ(low->y[4], 0);
  // A stroke end farther than a quarter of the distance (d2 = 4 > 3) is appended.
  Block kept(Trace({{{0, 0}, {10, 0}, {12, 0}}}));
  Errorprov(kept.low());
  PreFilt(10, kept.low());
  EXPECT_EQ(kept.low()->ii, 5);
}

TEST(TraceResampling, LongSegmentsGetPointsAtTheStep) {
  Block block(Trace({{{0, 0}, {10, 0}}}));
  low_type* low = block.low();
  Errorprov(low);
  ASSERT_EQ(Filt(low, 10, 0), 0);
  ASSERT_EQ(low->x, low->buffers[0].buf);
  ASSERT_EQ(low->ii, 7);
  const int16_t xs[] = {0, 0, 3, 6, 9, 10, 0};
  // The closing marker takes the map of the last point examined (the trace's own last marker is not).
  const int16_t map[] = {0, 1, 1, 2, 2, 2, 2};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(low->x[i], xs[i]) << i;
    EXPECT_EQ(low->buffers[2].buf[i], map[i]) << i;
  }
  EXPECT_EQ(low->y[6], -1);
}

TEST(TraceResampling, RootsBelow128AreFlooredAboveRounded) {
  // The step is the nearest root (120 -> 11); a distance of 11 is not longer than the step.
  Block block(Trace({{{0, 0}, {11, 0}}}));
  Errorprov(block.low());
  Filt(block.low(), 120, 0);
  EXPECT_EQ(block.low()->ii, 4);
  // Squared distance 130 (11 and 3 apart) counts as 11 (nearest) and 120 as 10 (floor): with step 2
  // the first gets five points inserted, the second (11 and 0 apart is 121; 10 and 4 is 116 -> 10)
  // four.
  Block nearest(Trace({{{0, 0}, {11, 3}}}));
  Errorprov(nearest.low());
  Filt(nearest.low(), 4, 0);
  EXPECT_EQ(nearest.low()->ii, 4 + 5);
  Block floored(Trace({{{0, 0}, {10, 4}}}));
  Errorprov(floored.low());
  Filt(floored.low(), 4, 0);
  EXPECT_EQ(floored.low()->ii, 4 + 4);
  EXPECT_EQ(sqrtab[120], 10);
  EXPECT_EQ(sqrtab[127], 11);
}

TEST(TraceResampling, NewIndexModes) {
  const int16_t map[] = {0, 5, 5, 9};
  const int16_t y[] = {1, 1, 1, 1};
  struct Case {
    int16_t idx;
    int16_t first, middle, last;
  };
  const Case cases[] = {{5, 1, 1, 2}, {7, 3, 2, 2}, {12, -2, -2, -2}, {9, 3, 3, 3}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(NewIndex(map, y, c.idx, 4, 0), c.first) << c.idx;
    EXPECT_EQ(NewIndex(map, y, c.idx, 4, 1), c.middle) << c.idx;
    EXPECT_EQ(NewIndex(map, y, c.idx, 4, 2), c.last) << c.idx;
  }
  EXPECT_EQ(NewIndex(map, y, 5, 4, 3), -2);
  EXPECT_EQ(NewIndex(map, y, 5, 0, 0), -2);
  const int16_t penUpY[] = {1, -1, 1, 1};
  EXPECT_EQ(NewIndex(map, penUpY, 5, 4, 0), 0);
}

TEST(TraceResampling, SpecialStrokesFollowTheNewNumbering) {
  Block block(Trace({{{0, 0}, {30, 0}}, {{0, 10}, {5, 10}}}));
  low_type* low = block.low();
  Errorprov(low);
  PreFilt(10, low);
  // A dot over the second stroke (trace points 4..5), framed by its BEG and END.
  Mark(low, BEG, 0, 0, 0, 4, 4, 4, 4);
  Mark(low, DOT, 16, 0, 0, 4, 5, UNDEF, UNDEF);
  Mark(low, END, 0, 0, 0, 5, 5, 5, 5);
  ASSERT_EQ(Filt(low, 10, 1), 0);
  // 0 -> 30 in steps of 3: nine points inserted, the second stroke begins at 13 and gets one at 14.
  // Its end maps past the last drawn point (the closing marker shares its trace index): the dot
  // ends at the last point, 15.
  SPEC_TYPE& dot = low->specl[2];
  EXPECT_EQ(dot.ibeg, 13);
  EXPECT_EQ(dot.iend, 15);
  EXPECT_EQ(low->specl[1].ibeg, 13);
  EXPECT_EQ(low->specl[1].iend, 13);
  EXPECT_EQ(low->specl[3].ibeg, 15);
  EXPECT_EQ(low->specl[3].iend, 15);
  EXPECT_EQ(low->len_specl, 4);
  EXPECT_EQ(PSProc(low, static_cast<int16_t>(low->ii - 2)), 1);
}

TEST(TraceResampling, ASpecialStrokeBeyondTheNewPointsCutsTheList) {
  Block block(Trace({{{0, 0}, {30, 0}}, {{0, 10}, {5, 10}}}));
  low_type* low = block.low();
  Errorprov(low);
  PreFilt(10, low);
  Mark(low, BEG, 0, 0, 0, 1, 1, 1, 1);
  Mark(low, YMIN, 0, 0, 0, 1, 2, 1, UNDEF);
  Mark(low, END, 0, 0, 0, 2, 2, 2, 2);
  Mark(low, BEG, 0, 0, 0, 40, 40, 40, 40);
  Mark(low, HATCH, 7, 0, 0, 40, 41, UNDEF, UNDEF);
  Mark(low, END, 0, 0, 0, 41, 41, 41, 41);
  ASSERT_EQ(Filt(low, 10, 1), 0);
  // The bar starts after every new point: it and its BEG go, and the list ends before them.
  EXPECT_EQ(low->len_specl, 4);
  EXPECT_EQ(low->last_specl, 3);
  EXPECT_EQ(low->specl[3].next, nullptr);
  EXPECT_EQ(low->specl[4].mark, EMPTY);
  EXPECT_EQ(low->specl[4].ipoint0, UNDEF);
  EXPECT_EQ(block.Marks(), (std::vector<uint8_t>{BEG, YMIN, END}));
}

TEST(TraceResampling, StopsAt3296Points) {
  std::vector<PS_point_type> trace{PenUp()};
  for (int i = 0; i < 1500; ++i)
    trace.push_back(PS_point_type{static_cast<int16_t>(i % 2 == 0 ? 0 : 300), 5});
  trace.push_back(PenUp());
  Block block(trace);
  low_type* low = block.low();
  Errorprov(low);
  ASSERT_EQ(Filt(low, 10, 0), 0);
  EXPECT_LE(low->ii, kLowMaxResampled + 2);
  EXPECT_GE(low->ii, kLowMaxResampled);
  EXPECT_EQ(low->y[low->ii - 1], -1);
}

// Random strokes: after the filters every map is non-decreasing, the points begin and end with
// markers, the number of strokes is kept and neighbouring points lie at most a step (plus rounding)
// apart.
TEST(TraceResampling, RandomStrokesKeepMapsOrderedAndStrokesWhole) {
  std::mt19937 random(1104);
  for (int round = 0; round < 300; ++round) {
    std::vector<PS_point_type> trace{PenUp()};
    int strokes = 1 + static_cast<int>(random() % 8);
    int x = 100, y = 100;
    for (int s = 0; s < strokes; ++s) {
      int points = 1 + static_cast<int>(random() % 60);
      for (int p = 0; p < points; ++p) {
        x = std::clamp(x + static_cast<int>(random() % 41) - 20, 0, 2000);
        y = std::clamp(y + static_cast<int>(random() % 41) - 20, 0, 2000);
        trace.push_back(PS_point_type{static_cast<int16_t>(x), static_cast<int16_t>(y)});
      }
      trace.push_back(PenUp());
      if (random() % 5 == 0) trace.push_back(PenUp());
    }
    Block block(trace);
    low_type* low = block.low();
    Errorprov(low);
    PreFilt(10, low);
    ASSERT_EQ(InitGroupsBorder(low, 1), 0);
    int16_t groups = low->n_groups;
    for (int i = 1; i < low->ii; ++i)
      ASSERT_LE(low->buffers[2].buf[i - 1], low->buffers[2].buf[i]);
    int16_t eps2 = static_cast<int16_t>(4 + random() % 60);
    ASSERT_EQ(Filt(low, eps2, 1), 0);
    ASSERT_EQ(low->y[0], -1);
    ASSERT_EQ(low->y[low->ii - 1], -1);
    ASSERT_EQ(InitGroupsBorder(low, 1), 0);
    ASSERT_EQ(low->n_groups, groups);
    int step = std::max<int>(2, static_cast<int>(std::lround(std::sqrt(eps2))));
    for (int i = 1; i < low->ii; ++i) {
      ASSERT_LE(low->buffers[2].buf[i - 1], low->buffers[2].buf[i]) << round;
      if (low->y[i] == -1 || low->y[i - 1] == -1) continue;
      double dx = low->x[i] - low->x[i - 1], dy = low->y[i] - low->y[i - 1];
      // The last inserted point may stand up to a step from the point itself, plus rounding.
      ASSERT_LE(std::sqrt(dx * dx + dy * dy), 2 * step + 2) << round << " at " << i;
    }
  }
}

}  // namespace StrokesAndFiltersTest
