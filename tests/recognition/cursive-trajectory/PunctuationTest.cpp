// The shape tests for strokes that are no letter bodies: straightness, commas straight and curved,
// points, punctuation before and after the word, horizontal strokes, i-dots, open extrema, umlauts,
// t-bars and dashes. Every expected answer is worked out from the tests' rules beside it.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/Punctuation.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace PunctuationTest {

using Points = std::vector<std::pair<int, int>>;

// One element of a stroke: mark, attr and its single point (ibeg = iend = ipoint0), or a piece.
struct El {
  uint8_t mark;
  int ibeg;
  int iend;
  int point;
  uint8_t attr = 1;
};

// A word: the trace's points in buffers 0 and 1, the step in rc 224, and strokes added by hand.
class Word {
 public:
  Word(std::initializer_list<Points> strokes, int step) : block_(WorkBlock::Trace(strokes)) {
    low_type* low = block_.low();
    const auto& trace = block_.trace();
    for (size_t i = 0; i < trace.size(); ++i) {
      low->buffers[0].buf[i] = trace[i].x;
      low->buffers[1].buf[i] = trace[i].y;
    }
    RCSetH(block_.rc(), 224, step);
  }
  // BEG at `first`, the elements, END at `last`; answers the END.
  SPEC_TYPE* Stroke(int first, int last, std::vector<El> elements = {}) {
    Add(BEG, first, first, first, 0);
    for (const El& e : elements)
      Add(e.mark, e.ibeg, e.iend, e.point, e.attr);
    return Add(END, last, last, last, 0);
  }
  void SetBox(int left, int top, int right, int bottom) {
    block_.low()->box = _RECT{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
                              static_cast<int16_t>(bottom)};
  }
  low_type* low() { return block_.low(); }
  const int16_t* x() { return block_.low()->buffers[0].buf; }
  const int16_t* y() { return block_.low()->buffers[1].buf; }

 private:
  SPEC_TYPE* Add(uint8_t mark, int ibeg, int iend, int point, uint8_t attr) {
    low_type* low = block_.low();
    EXPECT_EQ(Mark(low, mark, 0, attr, 0, static_cast<int16_t>(ibeg), static_cast<int16_t>(iend),
                   static_cast<int16_t>(point), UNDEF),
              0);
    return &low->specl[low->last_specl];
  }
  WorkBlock::Block block_;
};

_RECT Box(int left, int top, int right, int bottom) {
  return _RECT{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
               static_cast<int16_t>(bottom)};
}

// ----- Straightness and straight commas -----

struct StraightCase {
  const char* name;
  std::vector<int16_t> x, y;
  long k;
  int straight;
  int comma;
};

TEST(PunctuationShapes, StraightnessAndStraightCommasFollowTheChord) {
  const StraightCase cases[] = {
      // chord (10, 0): L2 = 100; farthest point (5, 1): c = 1 x 10 = 10; 10 x 10 <= 100. Flat: 10 - 3 > 0.
      {"bow of 1 in 10, k 10", {0, 5, 10}, {0, 1, 0}, 10, 1, 0},
      // 10 x 11 = 110 > 100.
      {"bow of 1 in 10, k 11", {0, 5, 10}, {0, 1, 0}, 11, 0, 0},
      // A chord of no length is never straight.
      {"closed", {0, 3, 0}, {0, 3, 0}, 5, 0, 0},
      // Two points: c = 0. |dx| 3 - (5 / 4 = 1) = 2 <= |dy| 4.
      {"steep pair", {0, 3}, {0, 4}, 5, 1, 1},
      // 8 - (10 / 4 = 2) = 6 > 5: too flat for a comma.
      {"flat pair", {0, 8}, {0, 5}, 5, 1, 0},
      // 6 <= 6: the boundary is a comma.
      {"boundary pair", {0, 8}, {0, 6}, 5, 1, 1},
  };
  for (const StraightCase& c : cases) {
    long j = static_cast<long>(c.x.size()) - 1;
    EXPECT_EQ(straight_stroke(0, j, c.x.data(), c.y.data(), c.k), c.straight) << c.name;
    EXPECT_EQ(str_com(0, j, c.x.data(), c.y.data(), c.k), c.comma) << c.name;
  }
}

TEST(PunctuationShapes, APointIsNarrowerAndLowerThanAThirdOfTheSize) {
  // size 29: t = 10.
  EXPECT_EQ(pnt(Box(0, 0, 9, 9), 29), 1);
  EXPECT_EQ(pnt(Box(0, 0, 10, 9), 29), 0);
  EXPECT_EQ(pnt(Box(0, 0, 9, 10), 29), 0);
  // size 30: t = 31 / 3 = 10 still.
  EXPECT_EQ(pnt(Box(0, 0, 9, 9), 30), 1);
  // size 32: t = 11.
  EXPECT_EQ(pnt(Box(0, 0, 10, 10), 32), 1);
}

// ----- Curved commas and brackets -----

// A stroke of five points (trace indices 1-5) whose second element (a top) covers points 1-2 and
// whose last element covers points 4-5; the step is 5.
struct CurveCase {
  const char* name;
  Points points;
  uint8_t lastMark;
  unsigned short mode;
  int expected;
};

TEST(PunctuationShapes, CurvedCommasAnswerTheirWeightWithTheSideOfTheBend) {
  const Points bow = {{10, 0}, {13, 3}, {14, 7}, {13, 11}, {10, 14}};
  const Points mirrored = {{10, 0}, {7, 3}, {6, 7}, {7, 11}, {10, 14}};
  const CurveCase cases[] = {
      // Chord (0, 14); farthest (14, 7): c = 7 x 0 - 14 x 4 = -56; 196 < 5 x 56 (bent enough). Last
      // element 3 wide <= (28 + 1) / 3; E2 3 wide <= 2s. Sub-pieces: thirds cut at 2, 3: piece 3-5 bends
      // with c' = (11 - 7) x -4 - 7 x -1 = -9, the same side; the others have two points (c' = 0).
      // Weight 1 (the last element is no top): -1.
      {"bow, mode 16", bow, YMAX, 16, -1},
      // The last element a top in mode 16: weight 10.
      {"bow ending on a top, mode 16", bow, YMIN, 16, -10},
      // Mode 32, widths doubled: 6 <= 8s and 6 <= 5s; weight 1.
      {"bow, mode 32", bow, YMAX, 32, -1},
      // Mirrored: c = -14 x (6 - 10) = 56.
      {"mirrored bow", mirrored, YMAX, 16, 1},
      // S: farthest (14, 3) (the first of two at 56): c = -56, bent enough; the third piece (10, 7),
      // (6, 11), (10, 14) has c' = -7 x (6 - 10) = 28, opposite, and 49 <= 5 x 28: rejected.
      {"S-shape", {{10, 0}, {14, 3}, {10, 7}, {6, 11}, {10, 14}}, YMAX, 16, 0},
      // |dx| 16 - 4 = 12 > |dy| 5: too flat.
      {"flat", {{0, 0}, {4, 1}, {8, 2}, {12, 4}, {16, 5}}, YMAX, 16, 0},
  };
  for (const CurveCase& c : cases) {
    Word word({c.points}, 5);
    SPEC_TYPE* end = word.Stroke(1, 5, {{YMIN, 1, 2, 1}, {c.lastMark, 4, 5, 5}});
    EXPECT_EQ(curve_com_or_brkt(word.low(), end, 1, 5, 5, c.mode), c.expected) << c.name;
  }
}

TEST(PunctuationShapes, ACurveNeedsTwoElementsAndAtMostThree) {
  const Points bow = {{10, 0}, {13, 3}, {14, 7}, {13, 11}, {10, 14}};
  {
    // One element: E2 is the BEG.
    Word word({bow}, 5);
    SPEC_TYPE* end = word.Stroke(1, 5, {{YMAX, 4, 5, 5}});
    EXPECT_EQ(curve_com_or_brkt(word.low(), end, 1, 5, 5, 16), 0);
  }
  {
    // No element at all.
    Word word({bow}, 5);
    SPEC_TYPE* end = word.Stroke(1, 5);
    EXPECT_EQ(curve_com_or_brkt(word.low(), end, 1, 5, 5, 16), 0);
    EXPECT_EQ(com(word.low(), end, 1, 5, 5), 0);
  }
  {
    // Three narrow contiguous elements: E3 sets the weight 10 in mode 16.
    Word word({bow}, 5);
    SPEC_TYPE* end = word.Stroke(1, 5, {{YMIN, 1, 1, 1}, {XMAX, 2, 3, 3}, {YMAX, 4, 5, 5}});
    EXPECT_EQ(curve_com_or_brkt(word.low(), end, 1, 5, 5, 16), -10);
    EXPECT_EQ(com(word.low(), end, 1, 5, 5), 1);
  }
  {
    // Four elements: more than three.
    Word word({bow}, 5);
    SPEC_TYPE* end =
        word.Stroke(1, 5, {{XMIN, 1, 1, 1}, {YMIN, 1, 1, 1}, {XMAX, 2, 3, 3}, {YMAX, 4, 5, 5}});
    EXPECT_EQ(curve_com_or_brkt(word.low(), end, 1, 5, 5, 16), 0);
  }
}

// ----- Punctuation after and before the word -----

// The letter body used by the word tests: a zigzag of box (0, 10)-(30, 30), neither a point nor
// comma-like (chord (30, 20): L2 = 1300, the point (10, 30) deviates by |20 x 30 + 10 x -20| = 400
// and 5 x 400 > 1300).
const Points kBody = {{0, 10}, {10, 30}, {20, 10}, {30, 30}};

struct EndCase {
  const char* name;
  Points before;  // empty: none
  Points last;
  long size;
  _RECT box;
  int expected;
};

TEST(PunctuationWords, TheEndOfTheWordCountsItsPunctuationStrokes) {
  const EndCase cases[] = {
      // Both points (size 30: t = 10, boxes 1 x 1), lefts 40 and 40 within s = 5, 26 > 13: a colon.
      {"colon", {{40, 12}, {41, 13}}, {{40, 26}, {41, 27}}, 30, Box(0, 10, 41, 30), 2},
      // A point after the body: the body is no point and not comma-like; 26 > 30 fails: 1.
      {"full stop", {}, {{40, 26}, {41, 27}}, 30, Box(0, 10, 41, 30), 1},
      // Not a point (height 10 = t); straight and steep; the body is no point. Middle 36 / 2 + 10 / 2
      // = 23 <= 36; top 26 > (21) / 3 + (37) / 3 = 19: a comma.
      {"comma", {}, {{42, 26}, {40, 36}}, 30, Box(0, 10, 42, 36), 1},
      // The comma under a point whose right 41 lies in (35, 47), 26 > 15: a semicolon.
      {"semicolon", {{40, 14}, {41, 15}}, {{42, 26}, {40, 36}}, 30, Box(0, 10, 42, 36), 2},
      // Size 15 (t = 5): strokes 6 high are no points. Both comma-like and ending at 6, above the
      // middle 15: closing double quotes.
      {"double quote", {{35, 0}, {34, 6}}, {{40, 0}, {39, 6}}, 15, Box(0, 0, 40, 30), 2},
      // A flat stroke (20 - 5 > 2): neither point nor comma: 0.
      {"flat end", {}, {{40, 20}, {60, 22}}, 30, Box(0, 10, 60, 30), 0},
  };
  for (const EndCase& c : cases) {
    int next = 1 + static_cast<int>(kBody.size()) + 1;
    std::initializer_list<Points> withBefore = {kBody, c.before, c.last};
    std::initializer_list<Points> without = {kBody, c.last};
    Word word(c.before.empty() ? without : withBefore, 5);
    word.Stroke(1, 4, {{YMAX, 2, 2, 2}, {YMIN, 3, 3, 3}});
    if (!c.before.empty()) {
      word.Stroke(next, next + 1);
      next += 3;
    }
    SPEC_TYPE* last = word.Stroke(next, next + 1);
    word.SetBox(c.box.left, c.box.top, c.box.right, c.box.bottom);
    EXPECT_EQ(end_punct(word.low(), last, c.size), c.expected) << c.name;
  }
}

TEST(PunctuationWords, QuotesBeforeTheWordAreCounted) {
  // The body moved 10 right; the box (0, 0)-(40, 30), middle 15.
  const Points body = {{10, 10}, {20, 30}, {30, 10}, {40, 30}};
  {
    // Two steep strokes ending at 6 < 15: an opening double quote.
    Word word({{{0, 0}, {1, 6}}, {{5, 0}, {6, 6}}, body}, 5);
    word.Stroke(1, 2);
    word.Stroke(4, 5);
    word.Stroke(7, 10, {{YMAX, 8, 8, 8}, {YMIN, 9, 9, 9}});
    word.SetBox(0, 0, 40, 30);
    EXPECT_EQ(lead_punct(word.low()), 2);
  }
  {
    // One quote, then the body (not comma-like): 1.
    Word word({{{0, 0}, {1, 6}}, body}, 5);
    word.Stroke(1, 2);
    word.Stroke(4, 7, {{YMAX, 5, 5, 5}, {YMIN, 6, 6, 6}});
    word.SetBox(0, 0, 40, 30);
    EXPECT_EQ(lead_punct(word.low()), 1);
  }
  {
    // A steep stroke ending at 26, below the middle: no quote.
    Word word({{{0, 20}, {1, 26}}, body}, 5);
    word.Stroke(1, 2);
    word.Stroke(4, 7, {{YMAX, 5, 5, 5}, {YMIN, 6, 6, 6}});
    word.SetBox(0, 0, 40, 30);
    EXPECT_EQ(lead_punct(word.low()), 0);
  }
}

// ----- Horizontal strokes and dashes -----

TEST(PunctuationStrokes, HorizontalStrokesAreStraightAndFlatWithFewElements) {
  {
    // Two points: straight; 18 x 1 < 10 x 20.
    Word word({{{0, 10}, {20, 11}}}, 5);
    SPEC_TYPE* end = word.Stroke(1, 2);
    EXPECT_EQ(hor_stroke(end, word.x(), word.y(), 1), 1);
  }
  {
    // 18 x 6 >= 10 x 10 and 30 x 6 >= 100; the hook pieces are single points or as steep: 0.
    Word word({{{0, 10}, {10, 16}}}, 5);
    SPEC_TYPE* end = word.Stroke(1, 2);
    EXPECT_EQ(hor_stroke(end, word.x(), word.y(), 1), 0);
  }
  {
    // Hooks curling back at both ends: chord (4, 29)-(36, 11), L2 = 1348; the corner (0, 20) deviates
    // by |(20 - 29) x 32 + (0 - 4) x 18| = 360 and 4 x 360 > 1348: not straight even within 1/4.
    // Halves cut at 3: f1 = (0, 20) (180 from the chord of 1-3), f2 = (40, 20); f1-f2 is straight and
    // flat, t = (40 + 2) / 4 = 10, and both ends lie 4 and 9 from the corners: 1.
    Word word({{{4, 29}, {0, 20}, {20, 20}, {40, 20}, {36, 11}}}, 5);
    SPEC_TYPE* end = word.Stroke(1, 5);
    EXPECT_EQ(hor_stroke(end, word.x(), word.y(), 1), 1);
  }
  {
    // Hooks 11 high: 11 > t = 10: 0.
    Word word({{{4, 31}, {0, 20}, {20, 20}, {40, 20}, {36, 9}}}, 5);
    SPEC_TYPE* end = word.Stroke(1, 5);
    EXPECT_EQ(hor_stroke(end, word.x(), word.y(), 1), 0);
  }
  {
    // Four elements between BEG and END in a word of two strokes: too many.
    Word word({{{0, 10}, {10, 10}, {20, 10}, {30, 10}, {40, 10}}}, 5);
    SPEC_TYPE* end = word.Stroke(1, 5, {{XMIN, 1, 1, 1}, {YMIN, 2, 2, 2}, {YMAX, 3, 3, 3}, {XMAX, 4, 4, 4}});
    EXPECT_EQ(hor_stroke(end, word.x(), word.y(), 2), 0);
    EXPECT_EQ(hor_stroke(end, word.x(), word.y(), 1), 1);
  }
}

TEST(PunctuationStrokes, AWordOfOneOrTwoBarsIsADash) {
  struct Case {
    const char* name;
    std::vector<uint8_t> attrs;  // attr of the element before each END
    long strokes;
    int expected;
  };
  const Case cases[] = {
      {"one bar", {2}, 1, 1},
      {"two bars", {2, 2}, 2, 1},
      {"second not a bar", {2, 1}, 2, 0},
      {"three strokes", {2, 2, 2}, 3, 0},
      {"no bar", {1}, 1, 0},
  };
  for (const Case& c : cases) {
    Word word({{{0, 10}, {20, 10}}, {{30, 10}, {50, 10}}, {{60, 10}, {80, 10}}}, 5);
    for (size_t s = 0; s < c.attrs.size(); ++s) {
      int first = 1 + 3 * static_cast<int>(s);
      word.Stroke(first, first + 1, {{YMIN, first, first, first, c.attrs[s]}});
    }
    EXPECT_EQ(is_defis(word.low(), c.strokes), c.expected) << c.name;
  }
}

// ----- Open extrema, i-dots, umlauts -----

TEST(PunctuationMarks, AnExtremumIsOpenWhenNothingNearLiesBeyondIt) {
  {
    // A loop: after the top (5, 2) the point (6, 0) lies higher within |dx| 1 < h = 5 >> 1 = 2.
    Word word({{{0, 10}, {5, 2}, {8, 8}, {6, 0}, {12, 10}}}, 5);
    word.Stroke(1, 5, {{YMIN, 2, 2, 2}});
    SPEC_TYPE* top = &word.low()->specl[2];
    EXPECT_EQ(extrs_open(word.low(), top, YMIN, 1), 0);
    // Step 2: h = 1 and |dx| 1 is not below it.
    RCSetH(word.low()->rc, 224, 2);
    EXPECT_EQ(extrs_open(word.low(), top, YMIN, 1), 1);
  }
  {
    // An arch: every other point is lower.
    Word word({{{0, 10}, {5, 0}, {10, 10}}}, 5);
    word.Stroke(1, 3, {{YMIN, 2, 2, 2}});
    EXPECT_EQ(extrs_open(word.low(), &word.low()->specl[2], YMIN, 1), 1);
  }
  {
    // The range is empty (the stroke is the extremum's own point): open.
    Word word({{{5, 0}}}, 5);
    word.Stroke(1, 1, {{YMIN, 1, 1, 1}});
    EXPECT_EQ(extrs_open(word.low(), &word.low()->specl[2], YMIN, 1), 1);
  }
}

TEST(PunctuationMarks, AnIDotMarksTheOpenLetterTopBelowIt) {
  struct Case {
    const char* name;
    Points dot;
    int expected;
  };
  // Word box (0, 0)-(10, 30); size 30: t = 10. The i's top (5, 10) is open (its stroke's other points
  // lie lower) and not the last element of its stroke.
  const Case cases[] = {
      // Bottom 1 < (0 + 1) / 3 + (60 + 1) / 3 = 20; 1 x 1 < 10; centre 5 / 2 + 6 / 2 = 5: distance 0.
      {"dot over the i", {{5, 0}, {6, 1}}, 1},
      // Centre 30 / 2 + 31 / 2 = 30: distance 25 > max(0, 2s = 10).
      {"dot far right", {{30, 0}, {31, 1}}, 0},
      // Bottom 21 >= 20: too low.
      {"dot too low", {{5, 20}, {6, 21}}, 0},
  };
  for (const Case& c : cases) {
    Word word({{{0, 30}, {5, 10}, {10, 30}}, c.dot}, 5);
    word.Stroke(1, 3, {{YMIN, 2, 2, 2}, {YMAX, 3, 3, 3}});
    SPEC_TYPE* end = word.Stroke(5, 6);
    word.SetBox(0, 0, 10, 30);
    _RECT box = Box(c.dot[0].first, c.dot[0].second, c.dot[1].first, c.dot[1].second);
    EXPECT_EQ(is_i_point(word.low(), end, box, 30), c.expected) << c.name;
    EXPECT_EQ(word.low()->specl[2].attr, c.expected == 1 ? 5 : 1) << c.name;
  }
}

TEST(PunctuationMarks, UmlautDotsStandOverALetterTop) {
  // A u-like body with its middle top (10, 10) followed by a bottom; the dots' box (8, 0)-(12, 2).
  Word word({{{0, 10}, {5, 30}, {10, 10}, {15, 30}}, {{8, 0}, {12, 2}}}, 5);
  word.Stroke(1, 4, {{YMAX, 2, 2, 2}, {YMIN, 3, 3, 3}, {YMAX, 4, 4, 4}});
  SPEC_TYPE* dots = word.Stroke(6, 7);
  // The top's x 10 lies in 8..12, its y 10 below 2, and it is not its stroke's last element.
  EXPECT_EQ(is_umlyut(dots, Box(8, 0, 12, 2), 6, 7, word.x(), word.y(), 30), 1);
  // The first stroke of a word is never an umlaut.
  SPEC_TYPE* first = &word.low()->specl[5];
  ASSERT_EQ(first->mark, END);
  EXPECT_EQ(is_umlyut(first, Box(0, 10, 15, 30), 1, 4, word.x(), word.y(), 30), 0);
}

// ----- t-bars -----

TEST(PunctuationMarks, AStemTopUnderACrossingBarIsAT) {
  // The stem (10, 0)-(10, 30): top at 0, bottom at 1; a step of 5.
  const int16_t x[] = {10, 10, 0, 20, 40, 60, 12, 30};
  const int16_t y[] = {0, 30, 10, 10, 10, 10, 10, 10};
  SPEC_TYPE top{}, bottom{};
  top.mark = YMIN;
  bottom.mark = YMAX;
  top.next = &bottom;
  bottom.prev = &top;
  bottom.ibeg = bottom.iend = bottom.ipoint0 = 1;
  struct Case {
    const char* name;
    long bar_i, bar_j;
    uint8_t mode;
    int expected;
    long height;
  };
  const Case cases[] = {
      // The bar (0, 10)-(20, 10) crosses the stem; the top is 0 wide < 5: 1, height 30 - 0.
      {"crossing bar", 2, 3, 0, 1, 30},
      // The bar (40, 10)-(60, 10) misses; mode 1: 35 < 10 fails; step 2: the top does not run
      // leftward: 0.
      {"bar far right", 4, 5, 1, 0, -1},
      // The bar (12, 10)-(30, 10) misses the stem; mode 1: 0 < 10 < 30 and 7 < 10 < 35: 1.
      {"bar beside, mode 1", 6, 7, 1, 1, 30},
      // The same in mode 0: 0.
      {"bar beside, mode 0", 6, 7, 0, 0, -1},
  };
  for (const Case& c : cases) {
    _RECT bar = Box(x[c.bar_i], y[c.bar_i], x[c.bar_j], y[c.bar_j]);
    long height = -1;
    EXPECT_EQ(is_t_min(&top, x, y, bar, 5, c.bar_i, c.bar_j, c.mode, &height), c.expected) << c.name;
    EXPECT_EQ(height, c.height) << c.name;
  }
  // A top with no bottom beside it is no stem.
  SPEC_TYPE lone{};
  lone.mark = YMIN;
  long height = -1;
  EXPECT_EQ(is_t_min(&lone, x, y, Box(0, 10, 20, 10), 5, 2, 3, 0, &height), 0);
}

}  // namespace PunctuationTest
