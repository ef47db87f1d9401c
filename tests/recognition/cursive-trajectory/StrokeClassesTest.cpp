// The text-mode stroke classification: labels of extrema and stroke ends on small words whose
// expected labels are worked out from the rules beside them.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/StrokeClasses.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace StrokeClassesTest {

using Points = std::vector<std::pair<int, int>>;

// A word with its points in buffers 0 and 1, a step of 5 and elements added one by one.
class ClassWord {
 public:
  ClassWord(std::initializer_list<Points> strokes, _RECT box) : block_(WorkBlock::Trace(strokes)) {
    low_type* low = block_.low();
    const auto& trace = block_.trace();
    for (size_t i = 0; i < trace.size(); ++i) {
      low->buffers[0].buf[i] = trace[i].x;
      low->buffers[1].buf[i] = trace[i].y;
    }
    RCSetH(block_.rc(), 224, 5);
    low->box = box;
  }
  // An element at one point; answers it.
  SPEC_TYPE* Add(uint8_t mark, int point) {
    low_type* low = block_.low();
    auto p = static_cast<int16_t>(point);
    EXPECT_EQ(Mark(low, mark, 9, 0, 0, p, p, p, UNDEF), 0);
    return &low->specl[low->last_specl];
  }
  low_type* low() { return block_.low(); }
  rc_type* rc() { return block_.rc(); }

 private:
  WorkBlock::Block block_;
};

struct Result {
  int strokes;
  long t_right = 0, t_height = 0;
  unsigned long short_strokes = 9;
};

Result Classify(ClassWord& word, long med, long max, long n_ampl) {
  Result r;
  r.strokes = classify_strokes(word.low(), med, max, n_ampl, &r.t_right, &r.t_height, &r.short_strokes);
  return r;
}

TEST(StrokeClasses, AZigzagKeepsOrdinaryExtremaAndFourBottomsClearShortStrokes) {
  // One stroke of 4 bottoms (y 30) and 3 tops (y 10), 5 apart in x. med = max = 20: A = 20,
  // Q = max(3, 12) = 12, R = min(3, 10) = 3, T = 7.
  ClassWord word({{{0, 10}, {5, 30}, {10, 10}, {15, 30}, {20, 10}, {25, 30}, {30, 10}, {35, 30}, {40, 10}}},
                 _RECT{0, 10, 40, 30});
  word.Add(BEG, 1);
  std::vector<SPEC_TYPE*> extrema;
  for (int i = 2; i <= 8; ++i)
    extrema.push_back(word.Add(i % 2 == 0 ? YMAX : YMIN, i));
  SPEC_TYPE* end = word.Add(END, 9);
  Result r = Classify(word, 20, 20, 8);
  EXPECT_EQ(r.strokes, 1);
  EXPECT_EQ(r.short_strokes, 0u);  // 4 bottoms
  // The first bottom: the next but one is a bottom at the same y (30 < 30 fails), and 30 - 10 < A
  // fails: no lead-in. Tops: each bottom before lies left of it (10 <= 5 fails): no loop top. Bottoms:
  // 5 x 30 - 10 < 4 x 30 fails (no 61); the bottom after the next top is not lower (no 62).
  for (SPEC_TYPE* e : extrema) {
    EXPECT_EQ(e->attr, 1);
    EXPECT_EQ(e->code, 0);
  }
  // Not an umlaut (the first stroke), no bar (7 elements in a word of one stroke), no i-dot (its bottom
  // 30 >= 11 / 3 + 61 / 3 = 23), and it has extrema.
  EXPECT_EQ(end->attr, 0);
}

TEST(StrokeClasses, ADotOverAnITopMarksTheTopAndEndsTheWordAsPunctuation) {
  // The i (0, 30)-(5, 10)-(10, 30), the dot (5, 0)-(6, 1); the word box (0, 0)-(10, 30); med = max
  // = 30: A = 30, Q = 12, R = min(4, 15) = 4, T = 10.
  ClassWord word({{{0, 30}, {5, 10}, {10, 30}}, {{5, 0}, {6, 1}}}, _RECT{0, 0, 10, 30});
  word.Add(BEG, 1);
  SPEC_TYPE* top = word.Add(YMIN, 2);
  SPEC_TYPE* bottom = word.Add(YMAX, 3);
  SPEC_TYPE* end1 = word.Add(END, 3);
  word.Add(BEG, 5);
  SPEC_TYPE* end2 = word.Add(END, 6);
  Result r = Classify(word, 30, 30, 2);
  EXPECT_EQ(r.strokes, 2);
  EXPECT_EQ(r.short_strokes, 1u);
  EXPECT_EQ(r.t_height, 0);
  // The dot is an umlaut stroke over the top (x 5 in 5..6, y 10 below 1, not the last element), then an
  // i-dot (bottom 1 < 20, 1 x 1 < t = 10; the open top at distance |5 - (2 + 3)| = 0 gets 5), then a
  // small stroke without extrema (4); last, the end punctuation: a point after a stroke that is neither
  // a point nor comma-like and not above it: 1, so the dot's END gets 8.
  EXPECT_EQ(top->attr, 5);
  EXPECT_EQ(end2->attr, 8);
  // The bottom: 30 - 10 <= Q fails.
  EXPECT_EQ(bottom->attr, 1);
  EXPECT_EQ(end1->attr, 0);
}

TEST(StrokeClasses, ABarAfterAStemMarksTheStemTopAndTheTHeights) {
  struct Case {
    const char* name;
    long mode;  // rc offset 144
    uint8_t topAttr;
    long height;
  };
  const Case cases[] = {
      // The bar (0, 10)-(20, 10) is straight and flat (2 points, 0 < 200): 2. Against it the stem top
      // (10, 0), 0 wide, whose segment to the bottom (10, 30) crosses the bar: 3, height 30 - 0; the top
      // does not run leftward, so the right-hand height is 30 too.
      {"t tests on", 0, 3, 30},
      // High byte bit 3: no t tests.
      {"t tests off", 0x0800, 1, 0},
  };
  for (const Case& c : cases) {
    ClassWord word({{{10, 0}, {10, 30}}, {{0, 10}, {20, 10}}}, _RECT{0, 0, 20, 30});
    RCSetH(word.rc(), 144, c.mode);
    word.Add(BEG, 1);
    SPEC_TYPE* top = word.Add(YMIN, 1);
    word.Add(YMAX, 2);
    word.Add(END, 2);
    word.Add(BEG, 4);
    SPEC_TYPE* bar = word.Add(END, 5);
    Result r = Classify(word, 30, 30, 2);
    EXPECT_EQ(r.strokes, 2) << c.name;
    EXPECT_EQ(bar->attr, 2) << c.name;
    EXPECT_EQ(top->attr, c.topAttr) << c.name;
    EXPECT_EQ(r.t_height, c.height) << c.name;
    EXPECT_EQ(r.t_right, c.height) << c.name;
  }
}

TEST(StrokeClasses, AnEmptyListHasNoStrokes) {
  ClassWord word({{{0, 0}}}, _RECT{0, 0, 0, 0});
  Result r = Classify(word, 30, 30, 0);
  EXPECT_EQ(r.strokes, 0);
  EXPECT_EQ(r.short_strokes, 1u);
}

// ----- Digit strokes -----

// A vertical bar with its top and bottom at points 1-2; answers its END.
SPEC_TYPE* AddBar(ClassWord& word) {
  word.Add(BEG, 1);
  word.Add(YMIN, 1);
  word.Add(YMAX, 2);
  return word.Add(END, 2);
}

TEST(DigitStrokes, BarsCrossingsDotsAndCurvesGetTheirClasses) {
  {
    // Two points: straight; |30| > |0|: a vertical bar, 202; the mean height of the 202 strokes: 30.
    ClassWord word({{{10, 0}, {10, 30}}}, _RECT{10, 0, 10, 30});
    SPEC_TYPE* bar = AddBar(word);
    long height = -1;
    EXPECT_EQ(classify_num_strokes(word.low(), &height), 1);
    EXPECT_EQ(bar->attr, 202);
    EXPECT_EQ(height, 30);
  }
  {
    // A plus: the flat stroke (0, 15)-(20, 15) is 203, after a 202 whose chord it crosses: both 204.
    // No stroke of class 1 or 202 remains: the height is the mean of all, (30 + 0) / 2.
    ClassWord word({{{10, 0}, {10, 30}}, {{0, 15}, {20, 15}}}, _RECT{0, 0, 20, 30});
    SPEC_TYPE* bar = AddBar(word);
    word.Add(BEG, 4);
    SPEC_TYPE* end = word.Add(END, 5);
    long height = -1;
    EXPECT_EQ(classify_num_strokes(word.low(), &height), 2);
    EXPECT_EQ(bar->attr, 204);
    EXPECT_EQ(end->attr, 204);
    EXPECT_EQ(height, 15);
  }
  {
    // A stroke without extrema 1 wide (< s = 5): a dot, 4; the height counts the bar alone.
    ClassWord word({{{10, 0}, {10, 30}}, {{30, 30}, {31, 31}}}, _RECT{10, 0, 31, 31});
    SPEC_TYPE* bar = AddBar(word);
    word.Add(BEG, 4);
    SPEC_TYPE* end = word.Add(END, 5);
    long height = -1;
    EXPECT_EQ(classify_num_strokes(word.low(), &height), 2);
    EXPECT_EQ(bar->attr, 202);
    EXPECT_EQ(end->attr, 4);
    EXPECT_EQ(height, 30);
  }
}

TEST(DigitStrokes, CurvesAreClassedByTheSideOfTheirBend) {
  // The bow of the comma tests: not straight within 1/7 (56 x 7 > 196), not horizontal; with k = 7 it
  // is bent enough (196 < 7 x 56) and mode 32's doubled widths (6) stay within 8s and 5s: -1, 208.
  // Mirrored: +1, 207. No stroke of class 1 or 202: the mean height of all, 14.
  struct Case {
    const char* name;
    Points points;
    int expected;
  };
  const Case cases[] = {
      {"bow", {{10, 0}, {13, 3}, {14, 7}, {13, 11}, {10, 14}}, 208},
      {"mirrored bow", {{10, 0}, {7, 3}, {6, 7}, {7, 11}, {10, 14}}, 207},
  };
  for (const Case& c : cases) {
    ClassWord word({c.points}, _RECT{0, 0, 20, 14});
    word.Add(BEG, 1);
    word.Add(YMIN, 1);
    word.Add(YMAX, 5);
    SPEC_TYPE* end = word.Add(END, 5);
    // The curve's elements: a top over points 1-2 and a bottom over 4-5.
    word.low()->specl[2].iend = 2;
    word.low()->specl[3].ibeg = 4;
    long height = -1;
    EXPECT_EQ(classify_num_strokes(word.low(), &height), 1) << c.name;
    EXPECT_EQ(end->attr, c.expected) << c.name;
    EXPECT_EQ(height, 14) << c.name;
  }
  {
    // The bow moved 20 down after a bar (0, 0)-(0, 30): it starts at 20 > (0 + 1) / 3 + 31 / 3 = 10,
    // in the lower part: 201.
    ClassWord word({{{0, 0}, {0, 30}}, {{10, 20}, {13, 23}, {14, 27}, {13, 31}, {10, 34}}}, _RECT{0, 0, 14, 34});
    SPEC_TYPE* bar = AddBar(word);
    word.Add(BEG, 4);
    SPEC_TYPE* top = word.Add(YMIN, 4);
    SPEC_TYPE* bottom = word.Add(YMAX, 8);
    SPEC_TYPE* end = word.Add(END, 8);
    top->iend = 5;
    bottom->ibeg = 7;
    EXPECT_EQ(classify_num_strokes(word.low(), nullptr), 2);
    EXPECT_EQ(bar->attr, 202);
    EXPECT_EQ(end->attr, 201);
  }
}

}  // namespace StrokeClassesTest
