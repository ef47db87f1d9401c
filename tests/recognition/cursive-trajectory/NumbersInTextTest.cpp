// Whether a word written in text mode is rather a number: digit strokes of like heights that all
// reach below the line make a number; very different heights, an i with its dot, or strokes that
// stay inside the middle zone make text. Borders are flat: upper 100, lower 130.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/StrokeClasses.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace NumbersInTextTest {

using Points = std::vector<std::pair<int, int>>;

// Strokes of two points each (a bar or a dot); a bar gets a bottom element at its second point with
// the given code, a dot no element.
class Word {
 public:
  explicit Word(std::initializer_list<Points> strokes, std::vector<uint8_t> codes)
      : block_(WorkBlock::Trace(strokes)) {
    low_type* low = block_.low();
    for (int i = 0; i < low->ii; ++i) {
      low->buffers[0].buf[i] = low->x[i];
      low->buffers[1].buf[i] = low->y[i];
    }
    RCSetH(block_.rc(), 224, 5);
    u_.assign(static_cast<size_t>(low->ii), 100);
    d_.assign(static_cast<size_t>(low->ii), 130);
    int point = 1;
    size_t k = 0;
    for (const Points& stroke : strokes) {
      auto first = static_cast<int16_t>(point), last = static_cast<int16_t>(point + stroke.size() - 1);
      Mark(low, BEG, 0, 0, 0, first, first, UNDEF, UNDEF);
      if (codes[k] != 0) Mark(low, YMAX, codes[k], 1, 0, last, last, last, UNDEF);
      Mark(low, END, 0, 0, 0, last, last, UNDEF, UNDEF);
      point += static_cast<int>(stroke.size()) + 1;
      ++k;
    }
  }
  int Answer() { return numbers_in_text(block_.low(), u_.data(), d_.data()); }

 private:
  WorkBlock::Block block_;
  std::vector<int16_t> u_, d_;
};

TEST(NumbersInText, DigitStrokesOfLikeHeightsReachingBelowMakeANumber) {
  struct Case {
    const char* name;
    Points first, second;
    std::vector<uint8_t> codes;
    int answer;
  };
  const Case cases[] = {
      // Two vertical bars 45 high (zone 30: 330 <= 450), each with a bottom removed below the line:
      // both low, heights equal: 1.
      {"two low bars", {{100, 100}, {100, 145}}, {{120, 100}, {120, 145}}, {'e', 'e'}, 1},
      // Heights 45 and 100: 15 x 45 < 10 x 100: text.
      {"unlike heights", {{100, 100}, {100, 145}}, {{120, 45}, {120, 145}}, {'e', 'e'}, 0},
      // Bottoms taken on the line: neither low nor high: text.
      {"inside the zone", {{100, 100}, {100, 145}}, {{120, 100}, {120, 145}}, {'d', 'd'}, 0},
      // A bar and a dot above it (an i): one counted stroke of two, one of them a dot: text.
      {"an i", {{100, 100}, {100, 145}}, {{100, 80}, {101, 81}}, {'e', 0}, 0},
  };
  for (const Case& c : cases) {
    Word word({c.first, c.second}, c.codes);
    EXPECT_EQ(word.Answer(), c.answer) << c.name;
  }
}

}  // namespace NumbersInTextTest
