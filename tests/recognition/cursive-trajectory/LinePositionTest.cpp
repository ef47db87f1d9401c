// The line stage: the x-ordered point list, the smoothed border at a point, the flat borders, the
// medians, the line profile, and golden words whose line results are worked out from the stage's
// rules (each expected figure is commented with the step that gives it); then a translation check
// over the word file and randomised traces.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LinePosition.h"
#include "recognition/cursive-trajectory/LowLevel.h"
#include "tests/recognition/cursive-trajectory/WordTraces.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace LinePositionTest {

using Points = std::vector<std::pair<int, int>>;

// ----- Pieces -----

TEST(LinePosition, TheXOrderedListKeepsTheFirstPointOfEachX) {
  // Points 1..6 at x 5, 3, 5, 1, 9, 3 (pen lifts at 0 and 7): 4 (x 1), 2 (x 3), 1 (x 5), 5 (x 9).
  WorkBlock::Block block(WorkBlock::Trace({{{5, 0}, {3, 0}, {5, 1}, {1, 0}, {9, 0}, {3, 2}}}));
  ASSERT_TRUE(block.ok());
  std::vector<int16_t> list(16, -9);
  ASSERT_EQ(fill_i_point(list.data(), block.low()), 4);
  EXPECT_EQ(std::vector<int16_t>(list.begin(), list.begin() + 4), (std::vector<int16_t>{4, 2, 1, 5}));
}

EXTR Rec(int x, int y) {
  return EXTR{0, static_cast<int16_t>(x), static_cast<int16_t>(y), 0, 0, nullptr};
}

TEST(LinePosition, TheSmoothedBorderIsTheMeanOfTheLineThroughTheRecords) {
  // Points at x 0, 50, 100; box 0..100.
  WorkBlock::Block block(WorkBlock::Trace({{{0, 0}, {50, 0}, {100, 0}}}));
  ASSERT_TRUE(block.ok());
  low_type* low = block.low();
  struct Case {
    const char* name;
    std::vector<EXTR> list;
    long point, half;
    int16_t border;
  };
  const Case cases[] = {
      // Level records: their y.
      {"level", {Rec(0, 40), Rec(50, 40), Rec(100, 40)}, 2, 20, 40},
      // A rising line y = x / 2 around x 50, window 30..70: the line's mean, 25.
      {"sloping", {Rec(0, 0), Rec(100, 50)}, 2, 20, 25},
      // Window 0..40 at the left end (clipped to the box): a = 1 (x 50 > -40), vertices (0, 0 + 40 x
      // -40 / 50 -> -32 truncated)... the first record's y: a = 0 since 0 > -40: left y = 0; right at
      // 40: 0 + 40 x 40 / 50 = 32; inner vertex (0, 0) merges with the left: mean 0.
      // Area: (0 + 32) x 40 / 2 = 640 over 40: 16.
      {"left end", {Rec(0, 0), Rec(50, 40), Rec(100, 0)}, 1, 40, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(point_of_smooth_bord(c.point, static_cast<long>(c.list.size()), c.list.data(), low, c.half),
              c.border)
        << c.name;
  }
}

TEST(LinePosition, FlatBordersFromTheGivenLineOrTheBox) {
  struct Case {
    const char* name;
    long g, b, cg, cb;
    unsigned long dash;
    long base, upper;
  };
  // Box 10..40 (height 30), x 0..60; no lower records.
  const Case cases[] = {
      // Both known: the given line.
      {"given", 20, 50, 50, 50, 0, 50, 30},
      // Height known, base not, box (30) >= 20: base at the box bottom (fewer than 2 records).
      {"height known", 20, 0, 50, 0, 0, 40, 20},
      // Height known, above the box height: centred, m = 5 + 20 = 25: 25 + 20, 25 - 20.
      {"centred", 40, 0, 50, 0, 0, 45, 5},
      // A dash: one box height (at least 12) below and above the box.
      {"dash", 0, 0, 0, 0, 1, 70, -20},
      // Nothing known: base at the bottom, upper max(40 - (61 / 3 = 20), 10) = 20.
      {"unknown", 0, 0, 0, 0, 0, 40, 20},
  };
  for (const Case& c : cases) {
    WorkBlock::Block block(WorkBlock::Trace({{{0, 10}, {60, 40}}}));
    ASSERT_TRUE(block.ok());
    low_type* low = block.low();
    RCSetH(block.rc(), 226, c.g);
    RCSetH(block.rc(), 228, c.b);
    RCSetH(block.rc(), 230, c.cg);
    RCSetH(block.rc(), 232, c.cb);
    std::vector<int16_t> d(static_cast<size_t>(low->ii)), u(static_cast<size_t>(low->ii));
    long base = 0, upper = 0, height = 0, n_ipoint = 0;
    EXPECT_EQ(SpecBord(low, d.data(), u.data(), &base, &upper, &height, &n_ipoint, c.dash, nullptr, 0), 2)
        << c.name;
    EXPECT_EQ(base, c.base) << c.name;
    EXPECT_EQ(upper, c.upper) << c.name;
    EXPECT_EQ(height, c.base - c.upper) << c.name;
    // Pen lifts get 0, drawable points the flat values.
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], c.base) << c.name;
    EXPECT_EQ(u[2], c.upper) << c.name;
    EXPECT_EQ(u[3], 0);
  }
}

TEST(LinePosition, MediansOverTheCoveredPartAndOfNothing) {
  WorkBlock::Block block(WorkBlock::Trace({{{0, 0}, {10, 0}, {20, 0}, {30, 0}}}));
  ASSERT_TRUE(block.ok());
  low_type* low = block.low();
  // Borders at points 1..4: lower 50, 52, 60, 70; upper 10, 10, 20, 20.
  std::vector<int16_t> d{0, 50, 52, 60, 70, 0}, u{0, 10, 10, 20, 20, 0};
  std::vector<int16_t> i_point{1, 2, 3, 4};
  long height = 0, upper = 0, base = 0;
  // Fewer than two records a side: all four points. Heights 40, 42, 40, 50: mean 43, 3 below and
  // 1 above: down to 42 (c 1, q 0): 2 below, 1 above; down 2 to 40 (c 2, q 1): 0 below, 2 above; r
  // = 2 = c: 40 - (-2 >> 1) = 41. Bases 50, 52, 60, 70: mean 58, 2 and 2: 58. Uppers: mean 15.
  ASSERT_EQ(calc_med_heights(low, nullptr, nullptr, u.data(), d.data(), i_point.data(), 0, 0, 4, &height,
                             &upper, &base),
            0);
  EXPECT_EQ(height, 41);
  EXPECT_EQ(base, 58);
  EXPECT_EQ(upper, 15);
  // Both lists cover x 10..20 only: points 2 and 3: heights 42, 40: 41; bases 56; uppers 15.
  std::vector<EXTR> lists{Rec(10, 0), Rec(20, 0)};
  ASSERT_EQ(calc_med_heights(low, lists.data(), lists.data(), u.data(), d.data(), i_point.data(), 2, 2, 4,
                             &height, &upper, &base),
            0);
  EXPECT_EQ(height, 41);
  EXPECT_EQ(base, 56);
  // No point: the median of nothing, 1.
  ASSERT_EQ(calc_med_heights(low, nullptr, nullptr, u.data(), d.data(), i_point.data(), 0, 0, 0, &height,
                             &upper, &base),
            0);
  EXPECT_EQ(height, 1);
  EXPECT_EQ(base, 1);
  EXPECT_EQ(upper, 1);
  // Its scratch refused: 1.
  HWRMemoryFailAllocation(1);
  EXPECT_EQ(calc_med_heights(low, nullptr, nullptr, u.data(), d.data(), i_point.data(), 0, 0, 4, &height,
                             &upper, &base),
            1);
  HWRMemoryFailAllocation(0);
}

TEST(LinePosition, TheProfileLeavesLaterPairsWhenNoPointRemains) {
  // Box x 0..90, y 0..100; points at x 0, 10, 20; the upper border 0 from x 20 on.
  WorkBlock::Block block(WorkBlock::Trace({{{0, 0}, {10, 50}, {20, 100}}, {{90, 100}}}));
  ASSERT_TRUE(block.ok());
  low_type* low = block.low();
  for (unsigned long offset = 152; offset < 172; offset += 2)
    RCSetH(block.rc(), offset, 0x7777);
  std::vector<int16_t> u{0, 20, 30, 0, 0, 40, 0}, d{0, 60, 80, 90, 0, 90, 0};
  std::vector<int16_t> i_point{1, 2, 3, 5};
  ASSERT_EQ(FillRCNB(i_point.data(), 4, low, u.data(), d.data()), 0);
  // Pair 0 at point 1: 20 x 255 / 100 = 51, 60 x 255 / 100 = 153. Pair 1 (x >= 10): point 2: 76, 204.
  // Pair 2 (x >= 20): point 3 has no upper border; point 5 (x 90): 102, 229; pairs 3..9 (x >= 30 ...
  // 90): point 5 again. With point 5's upper border 0 nothing remains after pair 1.
  EXPECT_EQ(RCGetH(block.rc(), 152), 51 * 256 + 153);
  EXPECT_EQ(RCGetH(block.rc(), 154), 76 * 256 + 204);
  EXPECT_EQ(RCGetH(block.rc(), 156), 102 * 256 + 229);
  EXPECT_EQ(RCGetH(block.rc(), 170), 102 * 256 + 229);
  u[5] = 0;
  for (unsigned long offset = 152; offset < 172; offset += 2)
    RCSetH(block.rc(), offset, 0x7777);
  ASSERT_EQ(FillRCNB(i_point.data(), 4, low, u.data(), d.data()), 0);
  EXPECT_EQ(RCGetH(block.rc(), 154), 76 * 256 + 204);
  for (unsigned long offset = 156; offset < 172; offset += 2)
    EXPECT_EQ(RCGetH(block.rc(), offset), 0x7777) << offset;
  // No list: nothing written, 1.
  EXPECT_EQ(FillRCNB(i_point.data(), 0, low, u.data(), d.data()), 1);
  EXPECT_EQ(FillRCNB(nullptr, 4, low, u.data(), d.data()), 1);
}

}  // namespace LinePositionTest

namespace LinePositionTest {

// A trace through the base-line step of the analysis (filter, extrema, line stage) on a work block,
// so that the normalised points can be read.
struct Measured {
  int result = 1;
  std::vector<PS_point_type> points;
  long mode = 0, height = 0, base = 0, height_sure = 0, base_sure = 0;
  std::vector<uint16_t> profile;
};

struct LineSetup {
  long flags = 0x10;
  long kind = 0;
  long g = 0, b = 0;
};

Measured Measure(const std::vector<PS_point_type>& trace, LineSetup setup) {
  Measured m;
  WorkBlock::Block block(trace);
  if (!block.ok()) return m;
  rc_type* rc = block.rc();
  RCSetH(rc, 144, setup.flags);
  RCSetH(rc, 146, setup.kind);
  RCSetH(rc, 226, setup.g);
  RCSetH(rc, 228, setup.b);
  m.result = BaselineAndScale(block.low());
  low_type* low = block.low();
  for (long i = 0; i < low->ii; ++i)
    m.points.push_back(PS_point_type{low->x[i], low->y[i]});
  m.mode = RCGetH(rc, 148);
  m.height = static_cast<int16_t>(RCGetH(rc, 234));
  m.base = static_cast<int16_t>(RCGetH(rc, 236));
  m.height_sure = RCGetH(rc, 238);
  m.base_sure = RCGetH(rc, 240);
  for (unsigned long offset = 152; offset < 172; offset += 2)
    m.profile.push_back(RCGetH(rc, offset));
  return m;
}

// A row of arches: from (x0, bottom) up to (x0 + 10, top) and down to (x0 + 20, bottom), a point
// every 2 units of x.
Points Arches(int count, int top, int bottom, int x0 = 100) {
  Points points;
  for (int k = 0; k < count; ++k) {
    for (int s = 0; s < 10; ++s) {
      const int x = x0 + 20 * k + 2 * s;
      const int phase = s < 5 ? s : 10 - s;
      points.push_back({x, bottom - (bottom - top) * phase / 5});
    }
  }
  points.push_back({x0 + 20 * count, bottom});
  return points;
}

// Arches whose tops and bottoms are given one by one: arch k rises from bottoms[k] to tops[k] and
// falls to bottoms[k + 1].
Points Row(const std::vector<int>& tops, const std::vector<int>& bottoms, int x0 = 100) {
  Points points;
  for (size_t k = 0; k < tops.size(); ++k) {
    for (int s = 0; s < 10; ++s) {
      const int x = x0 + 20 * static_cast<int>(k) + 2 * s;
      const int from = s < 5 ? bottoms[k] : bottoms[k + 1];
      const int phase = s < 5 ? s : 10 - s;
      points.push_back({x, from - (from - tops[k]) * phase / 5});
    }
  }
  points.push_back({x0 + 20 * static_cast<int>(tops.size()), bottoms.back()});
  return points;
}

std::vector<uint16_t> Profile(int upper, int lower) {
  return std::vector<uint16_t>(10, static_cast<uint16_t>(upper * 256 + lower));
}

TEST(LineGolden, ARowOfEqualArchesBetweenTwoLines) {
  // Eight arches, tops at 100, bottoms at 140. Both lists hold level records (8 tops, 9 bottoms), so
  // no correction removes any, both borders are flat: base 140, upper 100, height 40 (the medians).
  // No error, no narrow end (40 < 2 x 40), more than 6 line extrema: no narrowing; penalty 0 with 8
  // records a side: 90 and 90. Profile over the box 100..140: (100 - 100 -> 1) x 255 / 40 = 6 and 40
  // x 255 / 40 = 255 at every pair.
  Measured m = Measure(WorkBlock::Trace({Arches(8, 100, 140)}), {});
  ASSERT_EQ(m.result, 0);
  EXPECT_EQ(m.mode, 16);
  EXPECT_EQ(m.height, 40);
  EXPECT_EQ(m.base, 140);
  EXPECT_EQ(m.height_sure, 90);
  EXPECT_EQ(m.base_sure, 90);
  EXPECT_EQ(m.profile, Profile(6, 255));
  // The rescaling: the tops to 10134, the bottoms to 10214, x from the box left (100) at 80 / 40.
  EXPECT_EQ(m.points[1].y, 10214);
  EXPECT_EQ(m.points[1].x, 80);
  EXPECT_EQ(m.points[6].y, 10134);
  EXPECT_EQ(m.points[6].x, 80 + 10 * 2);
  // The fourth point (y 140 - 40 x 3 / 5 = 116) lies inside: (116 - 100) x 80 / 40 + 10134.
  EXPECT_EQ(m.points[4].y, 10134 + 32);
}

TEST(LineGolden, AnAscenderAndADescenderAreLeftOut) {
  // The same row with the fourth top at 40 and the sixth bottom at 200: the correction removes both
  // from their lists, so the line is the same (base 140, height 40, 90 and 90); only the profile
  // follows the taller box 40..200: 60 x 255 / 160 = 95 and 100 x 255 / 160 = 159.
  Measured m = Measure(WorkBlock::Trace({Row({100, 100, 100, 40, 100, 100, 100, 100},
                                             {140, 140, 140, 140, 140, 200, 140, 140, 140})}),
                       {});
  ASSERT_EQ(m.result, 0);
  EXPECT_EQ(m.height, 40);
  EXPECT_EQ(m.base, 140);
  EXPECT_EQ(m.height_sure, 90);
  EXPECT_EQ(m.base_sure, 90);
  EXPECT_EQ(m.profile, Profile(95, 159));
}

TEST(LineGolden, ALoneDashFallsBackToBordersABoxHeightAway) {
  // A wavy bar (y 97..103): its extrema belong to a horizontal stroke (attr 2), so both lists are
  // empty and the word is a dash: the fallback puts the base at 103 + 12 and the top at 97 - 12 (the
  // box height 6 raised to 12), height 30, penalty 100. Few extrema (none) and a zone above three
  // quarters of the box: narrowed by 2 x ((30 + 3) / 6 = 5): height 20, base 110. Confidences 0.
  // Profile over the box 97..103 (H 6): the top 90 -> 1 -> 42, the base 110 -> 6 -> 255.
  Measured m = Measure(WorkBlock::Trace({{{100, 100}, {120, 97}, {140, 103}, {160, 100}, {180, 98}}}), {});
  ASSERT_EQ(m.result, 0);
  EXPECT_EQ(m.height, 20);
  EXPECT_EQ(m.base, 110);
  EXPECT_EQ(m.height_sure, 0);
  EXPECT_EQ(m.base_sure, 0);
  EXPECT_EQ(m.profile, Profile(42, 255));
}

TEST(LineGolden, AGivenLineMovesEveryPointByTheLine) {
  // Line given (bit 0) in text mode (bit 4), height 80, base 140: the borders are flat at 140 and 60,
  // penalty 100 (confidences 0). The box 20..200 is 180 high (at least 107): 180 - 45 = 135 is not
  // below 80, so no narrowing; each point moves by the line: y - 140 + 10214 and x - 100 + 80. Two
  // pen lifts in a row between the strokes: the line stage reads the trace in its own numbering.
  std::vector<PS_point_type> trace = WorkBlock::Trace({Arches(3, 100, 140), {{300, 20}, {310, 200}}});
  trace.insert(trace.end() - 3, WorkBlock::PenUp());
  Measured m = Measure(trace, {0x11, 0, 80, 140});
  ASSERT_EQ(m.result, 0);
  EXPECT_EQ(m.height, 80);
  EXPECT_EQ(m.base, 140);
  EXPECT_EQ(m.height_sure, 0);
  EXPECT_EQ(m.base_sure, 0);
  // (60 - 20) x 255 / 180 = 56, (140 - 20) x 255 / 180 = 170.
  EXPECT_EQ(m.profile, Profile(56, 170));
  ASSERT_EQ(m.points.size(), trace.size());
  for (size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].y == kPenUp) {
      EXPECT_EQ(m.points[i].y, kPenUp) << i;
      continue;
    }
    EXPECT_EQ(m.points[i].y, trace[i].y - 140 + 10214) << i;
    EXPECT_EQ(m.points[i].x, trace[i].x - 100 + 80) << i;
  }
}

TEST(LineGolden, DigitStrokesInNumbersMode) {
  // Writing kind 2: numbers mode (32). Two vertical bars 100..140 give a bottom and a top each; the
  // borders are flat at 140 and 100 (height 40). Four list records (at most 6) and a zone above three
  // quarters of the box: d = (40 + 3) / 6 = 7, height 26, base 133; at each point both borders move
  // in by min((20 + 40 x 7) / 40, 7) = 7. Penalty 0, two records a side: 50 and 50. Profile: (107 -
  // 100) x 255 / 40 = 44, 33 x 255 / 40 = 210.
  Measured m = Measure(WorkBlock::Trace({{{100, 100}, {100, 140}}, {{120, 100}, {120, 140}}}), {0x10, 2});
  ASSERT_EQ(m.result, 0);
  EXPECT_EQ(m.mode, 32);
  EXPECT_EQ(m.height, 26);
  EXPECT_EQ(m.base, 133);
  EXPECT_EQ(m.height_sure, 50);
  EXPECT_EQ(m.base_sure, 50);
  EXPECT_EQ(m.profile, Profile(44, 210));
  // Numbers mode scales every point within its borders: the top 100 -> (100 - 107) x 80 / 26 + 10134.
  EXPECT_EQ(m.points[1].y, 10134 + (100 - 107) * 80 / 26);
}

TEST(LineGolden, AShortWordEndingInASmallHighMarkFallsBack) {
  // Three arches (tops 100, bottoms 140) and a straight mark from (165, 85) to (166, 115). The mark's
  // top stays on the upper list; its bottom, 25 above the base line and the last extremum of its
  // stroke, is a suspicious neighbour and leaves the lower list ('g'). The error count then finds a
  // left-out bottom between the borders in a straight stroke no wider than tall, 25 > (40 + 2) / 4
  // above the base line: a high mark; nothing lies beyond the borders and both lists are short: 100
  // more errors, the fallback. Its base is the median of the lower records (140), its top max(140 -
  // (2 x 55 + 1) / 3, 85) = 103: height 37; 9 line extrema: no narrowing. Confidences 0.
  Points mark;
  for (int y = 85; y <= 115; y += 2)
    mark.push_back({165 + (y - 85) / 25, y});
  Measured m = Measure(WorkBlock::Trace({Arches(3, 100, 140), mark}), {});
  ASSERT_EQ(m.result, 0);
  EXPECT_EQ(m.height, 37);
  EXPECT_EQ(m.base, 140);
  EXPECT_EQ(m.height_sure, 0);
  EXPECT_EQ(m.base_sure, 0);
}

TEST(LineGolden, RescaledPointsStayDrawable) {
  // A given line of height 12 (base 2000) over ink 15900 wide and high: (x - left) x 80 / 12 and the
  // y far above or below the line would pass 32767 and wrap (a drawable point could become -1, a pen
  // lift); rescaled values are held to 0..30000.
  std::vector<PS_point_type> trace =
      WorkBlock::Trace({{{100, 100}, {16000, 16000}, {2000, 2000}, {100, 16000}}});
  Measured m = Measure(trace, {0x11, 0, 12, 2000});
  ASSERT_EQ(m.result, 0);
  for (size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].y == kPenUp) continue;
    EXPECT_GE(m.points[i].y, 0) << i;
    EXPECT_LE(m.points[i].y, 30000) << i;
    EXPECT_GE(m.points[i].x, 0) << i;
    EXPECT_LE(m.points[i].x, 30000) << i;
  }
  EXPECT_EQ(m.points[2].x, 30000);
  EXPECT_EQ(m.points[2].y, 30000);
  EXPECT_EQ(m.points[1].y, 0);
  // The point on the base line: 10214.
  EXPECT_EQ(m.points[3].y, 10214);
}

}  // namespace LinePositionTest

namespace LinePositionTest {

std::vector<PS_point_type> Moved(const std::vector<PS_point_type>& trace, int dx, int dy) {
  std::vector<PS_point_type> moved = trace;
  for (PS_point_type& p : moved) {
    if (p.y == kPenUp) continue;
    p.x = static_cast<int16_t>(p.x + dx);
    p.y = static_cast<int16_t>(p.y + dy);
  }
  return moved;
}

TEST(LineTranslation, MovingAWordMovesOnlyItsBaseLine) {
  std::vector<WordTraces::Word> words = WordTraces::Read(VELTOR_CURSIVE_WORDS_FILE);
  if (words.empty()) GTEST_SKIP() << "No word traces at " << VELTOR_CURSIVE_WORDS_FILE;
  struct Shift {
    int dx, dy;
  };
  // Multiples of 120 keep every truncating division of an absolute coordinate (halves, thirds,
  // quarters, fifths, sixths, eighths) exact.
  const Shift shifts[] = {{120, 0}, {0, 240}, {360, 120}};
  int compared = 0;
  for (const WordTraces::Word& word : words) {
    for (long flags : {0x10L, 0x00L}) {
      const Measured original = Measure(word.trace, {flags});
      ASSERT_EQ(original.result, 0) << word.text;
      for (Shift shift : shifts) {
        const Measured moved = Measure(Moved(word.trace, shift.dx, shift.dy), {flags});
        ASSERT_EQ(moved.result, 0) << word.text;
        EXPECT_EQ(moved.mode, original.mode) << word.text;
        EXPECT_EQ(moved.height, original.height) << word.text;
        EXPECT_EQ(moved.base, original.base + shift.dy) << word.text;
        EXPECT_EQ(moved.height_sure, original.height_sure) << word.text;
        EXPECT_EQ(moved.base_sure, original.base_sure) << word.text;
        EXPECT_EQ(moved.profile, original.profile) << word.text;
        ASSERT_EQ(moved.points.size(), original.points.size());
        bool same = true;
        for (size_t i = 0; i < moved.points.size(); ++i)
          same =
              same && moved.points[i].x == original.points[i].x && moved.points[i].y == original.points[i].y;
        EXPECT_TRUE(same) << word.text << " moved by " << shift.dx << ", " << shift.dy;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 1000);
}

TEST(LineRobustness, RandomTracesKeepTheirPointsAndGiveTableConfidences) {
  std::mt19937 random(147);
  std::uniform_int_distribution<int> coordinate(0, 2000), count(3, 120), lift(0, 15), bit(0, 1);
  const std::vector<long> confidences{0, 45, 50, 55, 75, 90};
  auto in_table = [&](long v) {
    for (long c : confidences)
      if (c == v) return true;
    return false;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<PS_point_type> trace{WorkBlock::PenUp()};
    const int n = count(random);
    for (int k = 0; k < n; ++k) {
      if (lift(random) == 0)
        trace.push_back(WorkBlock::PenUp());
      else
        trace.push_back(PS_point_type{static_cast<int16_t>(coordinate(random)),
                                      static_cast<int16_t>(coordinate(random))});
    }
    trace.push_back(WorkBlock::PenUp());
    LineSetup setup{bit(random) != 0 ? 0x10L : 0x00L, bit(random) != 0 ? 2L : 0L};
    const long inUse = HWRMemoryBlocksInUse();
    const Measured m = Measure(trace, setup);
    EXPECT_EQ(HWRMemoryBlocksInUse(), inUse) << round;
    if (m.result != 0) continue;
    EXPECT_TRUE(m.mode == 16 || m.mode == 32) << round;
    EXPECT_TRUE(in_table(m.height_sure)) << round << " " << m.height_sure;
    EXPECT_TRUE(in_table(m.base_sure)) << round << " " << m.base_sure;
    for (size_t i = 0; i + 1 < trace.size(); ++i) {
      if (trace[i].y == kPenUp) continue;
      EXPECT_GE(m.points[i].y, 0) << round << " " << i;
      EXPECT_LE(m.points[i].y, 30000) << round << " " << i;
    }
  }
}

TEST(LineRobustness, BaseLineModeOnRandomTraces) {
  std::mt19937 random(1147);
  std::uniform_int_distribution<int> coordinate(0, 16383), count(3, 400), lift(0, 20), field(0, 0xFFFF);
  for (int round = 0; round < 200; ++round) {
    std::vector<PS_point_type> trace{WorkBlock::PenUp()};
    const int n = count(random);
    for (int k = 0; k < n; ++k) {
      if (lift(random) == 0)
        trace.push_back(WorkBlock::PenUp());
      else
        trace.push_back(PS_point_type{static_cast<int16_t>(coordinate(random)),
                                      static_cast<int16_t>(coordinate(random))});
    }
    rc_type rc{};
    RCSetH(&rc, kRCPointCount, static_cast<long>(trace.size()));
    RCSetH(&rc, 144, (field(random) & ~0x41) | 0x40);
    for (unsigned long offset : {146UL, 174UL, 182UL, 226UL, 228UL, 230UL, 232UL})
      RCSetH(&rc, offset, field(random) % 200);
    std::vector<xrd_el_type> elements(kXrMaxElements);
    xrdata_type xrdata{0, kXrMaxElements, elements.data()};
    const long inUse = HWRMemoryBlocksInUse();
    const int result = low_level(trace.data(), &xrdata, &rc);
    EXPECT_EQ(HWRMemoryBlocksInUse(), inUse);
    if (result != 0) continue;
    EXPECT_EQ(xrdata.len, 0);
    const long mode = RCGetH(&rc, 148);
    EXPECT_TRUE(mode == 16 || mode == 32) << round;
    for (unsigned long offset : {238UL, 240UL}) {
      const long v = RCGetH(&rc, offset);
      EXPECT_TRUE(v == 0 || v == 45 || v == 50 || v == 55 || v == 75 || v == 90) << round << " " << v;
    }
  }
}

}  // namespace LinePositionTest

namespace LinePositionTest {

// Each allocation of a text-mode line measure refused in turn (the blocks of the analysis, the
// amplitudes, the stage's scratch, the medians' scratch): the call fails and leaves nothing taken.
TEST(LineRobustness, EachAllocationOfTheLineStageFailsCleanly) {
  const std::vector<PS_point_type> trace = WorkBlock::Trace({Arches(8, 100, 140)});
  int refused = 0;
  for (long n = 1; n <= 12; ++n) {
    rc_type rc{};
    RCSetH(&rc, kRCPointCount, static_cast<long>(trace.size()));
    RCSetH(&rc, 144, 0x50);
    std::vector<xrd_el_type> elements(kXrMaxElements);
    xrdata_type xrdata{0, kXrMaxElements, elements.data()};
    const long inUse = HWRMemoryBlocksInUse();
    const long errors = HWRMemoryAllocationErrors();
    HWRMemoryFailAllocation(n);
    std::vector<PS_point_type> copy = trace;
    const int result = low_level(copy.data(), &xrdata, &rc);
    const bool failedOne = HWRMemoryAllocationErrors() > errors;
    HWRMemoryFailAllocation(0);
    EXPECT_EQ(HWRMemoryBlocksInUse(), inUse) << n;
    EXPECT_EQ(result, failedOne ? 1 : 0) << n;
    refused += failedOne ? 1 : 0;
  }
  // Both blocks of the analysis and at least the three of the line stage.
  EXPECT_GE(refused, 5);
}

}  // namespace LinePositionTest
