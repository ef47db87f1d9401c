// Umlauts, rings and delayed bars on element lists built by hand over small traces in normalised
// coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "recognition/cursive-trajectory/Accents.h"
#include "recognition/cursive-trajectory/DelayedStrokes.h"
#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/LoopCrossings.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/StrokeBreaks.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace AccentsTest {

using Stroke = std::vector<std::pair<int, int>>;

struct Fixture : WorkBlock::LineFixture {
  explicit Fixture(std::vector<PS_point_type> trace) : LineFixture(std::move(trace)) {
    // Set after the base is built, so each test here runs with the same step whatever its trace.
    low()->writing_step = 40;
  }
};

// A downstroke of 9 points over the core band at x.
Stroke Down(int x) {
  Stroke s;
  // The inclusive bound gives 9 points, from kLineTop down to kLineTop + 80. The point indices in
  // the tests rely on that count: a first Down takes points 1 to 9, the pen lift is 10, and a
  // second Down takes 11 to 19.
  for (int i = 0; i <= 8; ++i)
    s.emplace_back(x, kLineTop + 10 * i);
  return s;
}

// A small stroke of `n` points at height y near x.
Stroke Small(int x, int y, int n) {
  Stroke s;
  // The height alternates between y and y + 1, so the stroke is nearly flat. With n = 12 from x =
  // 110 it ends at x = 132, between the downstrokes at 100 and 140.
  for (int i = 0; i < n; ++i)
    s.emplace_back(x + 2 * i, y + (i % 2));
  return s;
}

TEST(Accents, ASmallHighStrokeAfterTheLettersIsAnUmlaut) {
  struct Case {
    const char* name;
    int elements;
    bool umlaut;
  } cases[] = {{"two elements", 2, true}, {"six elements", 6, false}};
  for (const Case& c : cases) {
    // The search rewrites the list, so each case builds its own. The small stroke holds points 21
    // to 32, after the pen lift at 20.
    Fixture f(WorkBlock::Trace({Down(100), Down(140), Small(110, 10090, 12)}));
    f.Add(BEG, _IU_, 1, 2);
    f.Add(END, _ID_, 8, 9);
    f.Add(kMarkDrop, kBreakOrdinary, 9, 11);
    f.Add(BEG, _IU_, 11, 12);
    f.Add(END, _ID_, 18, 19);
    f.Add(kMarkDrop, kBreakOrdinary, 19, 21);
    SPEC_TYPE* start = f.Add(BEG, _IU_, 21, 22);
    // BEG and END count as two elements, so six means four YMIN between them, at points 23 to 26.
    for (int k = 0; k < c.elements - 2; ++k)
      f.Add(YMIN, kCodeWideUp, static_cast<int16_t>(23 + k), static_cast<int16_t>(23 + k));
    f.Add(END, _ID_, 31, 32);
    find_umlaut(f.low());
    EXPECT_EQ(start->code == _ST_, c.umlaut) << c.name;
    if (c.umlaut) {
      // The accepted stroke collapses into its first element, which now reaches to the old END's
      // last point, 32, and ends the list.
      EXPECT_EQ(start->other, 2);
      EXPECT_EQ(start->iend, 32);
      EXPECT_EQ(start->next, nullptr);
    }
  }
}

TEST(Accents, AHighDotWrittenFirstIsNeverAnUmlaut) {
  // The dot comes first here and takes points 1 to 4, so the letter after it starts at 6.
  Fixture f(WorkBlock::Trace({Small(110, 10090, 4), Down(100), Down(140)}));
  SPEC_TYPE* start = f.Add(BEG, _IU_, 1, 2);
  f.Add(END, _ID_, 3, 4);
  f.Add(kMarkDrop, kBreakOrdinary, 4, 6);
  f.Add(BEG, _IU_, 6, 7);
  f.Add(END, _ID_, 13, 14);
  find_umlaut(f.low());
  EXPECT_EQ(start->code, _IU_);
}

// A letter over the band (points 1..9), then a ring of 12 points around (110, bottom - 30), 40 wide
// and 60 high, whose lowest point is at `bottom`.
std::vector<PS_point_type> LetterAndRing(int bottom) {
  Stroke ring;
  for (int k = 0; k < 12; ++k) {
    const double a = 2 * M_PI * k / 12;
    // y grows downwards, so k = 0 is the lowest point and k = 6 the top, 60 higher. The last point
    // stops one 30 degree step short of the first.
    ring.emplace_back(110 + static_cast<int>(std::lround(20 * std::sin(a))),
                      bottom - 30 + static_cast<int>(std::lround(30 * std::cos(a))));
  }
  return WorkBlock::Trace({Down(100), ring});
}

TEST(Accents, ARingAboveTheLetterIsAcceptedOnlyWithItsBottomAt10160OrAbove) {
  // One unit separates the two cases, which pins the limit as inclusive.
  for (int bottom : {10160, 10161}) {
    Fixture f(LetterAndRing(bottom));
    f.Add(BEG, _IU_, 1, 2);
    f.Add(END, _ID_, 8, 9);
    f.Add(kMarkDrop, kBreakOrdinary, 9, 11);
    SPEC_TYPE* start = f.Add(BEG, _IU_, 11, 12);
    f.Add(END, _ID_, 21, 22);
    find_angstrem(f.low());
    EXPECT_EQ(start->code == _ST_, bottom == 10160) << bottom;
    if (bottom == 10160) {
      EXPECT_EQ(start->other, 66);
      EXPECT_EQ(start->ibeg, 11);
      EXPECT_EQ(start->iend, 22);
    }
  }
}

TEST(Accents, AStrokeWrittenLastFarLeftOfTheInkBecomesABar) {
  Stroke bar;
  // The bar spans x 60 to 95, wholly left of the first downstroke at 200, and holds points 21 to
  // 28.
  for (int i = 0; i < 8; ++i)
    bar.emplace_back(60 + 5 * i, 10140);
  Fixture f(WorkBlock::Trace({Down(200), Down(260), bar}));
  f.Add(BEG, _IU_, 1, 2);
  f.Add(END, _ID_, 8, 9);
  f.Add(kMarkDrop, kBreakOrdinary, 9, 11);
  f.Add(BEG, _IU_, 11, 12);
  f.Add(END, _ID_, 18, 19);
  f.Add(kMarkDrop, kBreakOrdinary, 19, 21);
  SPEC_TYPE* start = f.Add(BEG, 9, 21, 23);
  f.Add(END, 12, 26, 28);
  FindDelayedStroke(f.low());
  EXPECT_EQ(start->code, _XT_);
  EXPECT_EQ(start->iend, 28);
  EXPECT_EQ(start->next, nullptr);
}

}  // namespace AccentsTest
