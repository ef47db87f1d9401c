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

}  // namespace StrokeClassesTest
