// Placement of delayed points and bars and the punctuation rules, on element lists built by hand
// over small traces in normalised coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "recognition/cursive-trajectory/DelayedPunctuation.h"
#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/LoopCrossings.h"
#include "recognition/cursive-trajectory/Placement.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/StrokeBreaks.h"
#include "recognition/cursive-trajectory/StrokeGroups.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace PlacementTest {

using Stroke = std::vector<std::pair<int, int>>;

struct Fixture : WorkBlock::LineFixture {
  explicit Fixture(std::vector<PS_point_type> trace) : LineFixture(std::move(trace)) {
    InitGroupsBorder(low(), 1);
    low()->writing_step = 40;
  }
  rc_type* rc() { return block.rc(); }
  long At(SPEC_TYPE* e) {
    std::vector<SPEC_TYPE*> list = block.List();
    return std::find(list.begin(), list.end(), e) - list.begin();
  }
};

// An arch over the core band at x: up from the base line to the top and down again, 9 points.
Stroke Arch(int x) {
  Stroke s;
  for (int i = 0; i <= 8; ++i)
    s.emplace_back(x + 5 * i, i <= 4 ? kLineBottom - 20 * i : kLineTop + 20 * (i - 4));
  return s;
}

// A dot of two points at (x, y).
Stroke Dot(int x, int y) {
  return {{x, y}, {x + 1, y}};
}

TEST(Placement, ABarWithoutKnownStemCrossingsIsNeverDoubled) {
  Fixture f(WorkBlock::Trace({Arch(100), Arch(160), Dot(120, 10140)}));
  f.Add(YMIN, kCodeWideUp, 4, 6);
  f.Add(YMIN, kCodeWideUp, 14, 16);
  SPEC_TYPE* bar = f.Add(DOT, _XT_, 21, 22);
  SPEC_TYPE* stored = f.Add(HATCH, 0, 21, 22);
  DelFromSPECLList(stored);
  stored->ipoint0 = UNDEF;
  stored->ipoint1 = UNDEF;
  EXPECT_FALSE(DoubleXT(bar, f.low()));
  stored->ipoint0 = 5;
  EXPECT_FALSE(DoubleXT(bar, f.low()));
  // Both known: two bars, one before each stem's upper element.
  stored->ipoint1 = 15;
  const size_t before = f.block.List().size();
  EXPECT_TRUE(DoubleXT(bar, f.low()));
  EXPECT_EQ(f.block.List().size(), before + 1);
}

TEST(Placement, TwoUmlautDotsThreeApartMeetAtTheirMiddle) {
  Fixture f(WorkBlock::Trace({Arch(100), Dot(120, 10100), Dot(117, 10100)}));
  RCSetH(f.rc(), 6, 2);
  RCSetH(f.rc(), 144, 1);
  f.Add(YMIN, kCodeWideUp, 4, 6);
  f.Add(END, _ID_, 8, 9);
  SPEC_TYPE* first = f.Add(DOT, _ST_, 11, 12);
  SPEC_TYPE* second = f.Add(DOT, _ST_, 14, 15);
  first->ipoint1 = second->ipoint1 = 0;
  Placement_XT_WO_HATCH_AND_ST(first, f.low());
  // The first moves by -1 and the second by +1: both stand 1.5 from where they were drawn.
  EXPECT_EQ(first->ipoint1, -1);
  EXPECT_EQ(second->ipoint1, 1);
}

TEST(Placement, WithOffset4SetAPointGoesOnlyBeforeAnElementOfTheStrokeItFollows) {
  for (int field : {0, 1}) {
    // The dot is written after the first arch but lies over the second.
    Fixture f(WorkBlock::Trace({Arch(100), Dot(182, 10100), Arch(160)}));
    RCSetH(f.rc(), 4, field);
    RCSetH(f.rc(), 144, 1);
    SPEC_TYPE* firstTop = f.Add(YMIN, kCodeWideUp, 4, 6);
    f.Add(END, _ID_, 8, 9);
    SPEC_TYPE* dot = f.Add(DOT, _ST_, 11, 12);
    f.Add(kMarkDrop, kBreakOrdinary, 12, 14);
    SPEC_TYPE* secondTop = f.Add(YMIN, kCodeWideUp, 17, 19);
    f.Add(END, _ID_, 21, 22);
    dot->ipoint1 = 0;
    Placement_XT_WO_HATCH_AND_ST(dot, f.low());
    EXPECT_EQ(dot->next, field == 1 ? firstTop : secondTop) << field;
  }
}

TEST(Placement, ALastStrokeOfMoreThanTwoElementsIsNotMovedIntoItsWord) {
  Stroke slash;
  for (int i = 0; i <= 8; ++i)
    slash.emplace_back(60 + 4 * i, kLineTop + 10 * i);
  Fixture f(WorkBlock::Trace({Arch(100), Arch(160), slash}));
  f.Add(BEG, _ID_, 1, 2);
  f.Add(YMIN, kCodeWideUp, 4, 6);
  f.Add(END, _ID_, 8, 9);
  f.Add(kMarkDrop, kBreakOrdinary, 9, 11);
  f.Add(BEG, _ID_, 11, 12);
  f.Add(YMAX, _UD_, 14, 16)->attr = kBackward | 9;
  f.Add(END, _ID_, 18, 19);
  f.Add(kMarkDrop, kBreakOrdinary, 19, 21);
  f.Add(BEG, _IU_, 21, 22);
  f.Add(YMIN, kCodeWideUp, 24, 25);
  f.Add(END, _ID_, 28, 29);
  const std::vector<SPEC_TYPE*> before = f.block.List();
  placement_X(f.low());
  EXPECT_EQ(f.block.List(), before);
}

TEST(Placement, ALastSlantedStrokeCrossingEarlierInkGoesIntoItsWordAfterTheNearestLowerTurn) {
  // Two arches, then a slash written last from above the first arch's right leg down to the left,
  // across that leg: wholly left of the ink before it by more than 50.
  Stroke slash;
  for (int i = 0; i <= 8; ++i)
    slash.emplace_back(135 - 4 * i, kLineTop + 10 * i);
  Fixture f(WorkBlock::Trace({Arch(100), Arch(160), slash}));
  f.Add(BEG, _ID_, 1, 2);
  f.Add(YMIN, kCodeWideUp, 4, 6);
  // The crossing pair: its first element on the slash, its partner on the first arch.
  SPEC_TYPE* crossing = f.Add(CLASH, _ID_, 24, 24);
  SPEC_TYPE* partner = f.Add(CLASH, _ID_, 7, 7);
  // Two backward lower turns below the band's middle: one on each arch, the first nearer to the
  // point the crossing's next element ends at (7).
  SPEC_TYPE* nearTurn = f.Add(YMAX, _UD_, 7, 8);
  nearTurn->attr = kBackward | 9;
  f.Add(END, _ID_, 8, 9);
  f.Add(kMarkDrop, kBreakOrdinary, 9, 11);
  f.Add(BEG, _ID_, 11, 12);
  f.Add(YMAX, _UD_, 14, 16)->attr = kBackward | 9;
  SPEC_TYPE* lastOfWord = f.Add(END, _ID_, 18, 19);
  SPEC_TYPE* gap = f.Add(kMarkDrop, kBreakOrdinary, 19, 21);
  SPEC_TYPE* start = f.Add(BEG, _IU_, 21, 22);
  start->attr = 1;
  SPEC_TYPE* end = f.Add(END, _ID_, 28, 29);
  end->attr = 9;
  const std::vector<SPEC_TYPE*> before = f.block.List();
  placement_X(f.low());
  const std::vector<SPEC_TYPE*> after = f.block.List();
  // The break before the slash becomes a break before a higher stroke (code 19) and goes after the
  // chosen turn, the slash's two elements after it, and a new drop closes them.
  ASSERT_EQ(after.size(), before.size() + 1);
  const long at = f.At(nearTurn);
  ASSERT_LT(at + 4, static_cast<long>(after.size()));
  EXPECT_EQ(after[at + 1], gap);
  EXPECT_EQ(gap->code, 19);
  EXPECT_EQ(after[at + 2], start);
  EXPECT_EQ(after[at + 3], end);
  SPEC_TYPE* drop = after[at + 4];
  EXPECT_EQ(drop->mark, kMarkDrop);
  EXPECT_EQ(drop->code, 20);
  EXPECT_EQ(drop->attr, 7);
  EXPECT_EQ(drop->other, 1);
  EXPECT_EQ(drop->ibeg, 29);
  EXPECT_EQ(drop->iend, 29);
  // The rest keeps its order, the word's last element now last.
  EXPECT_EQ(after[at + 5]->mark, END);
  EXPECT_EQ(after.back(), lastOfWord);
  EXPECT_EQ(f.At(crossing) + 1, f.At(partner));
}

TEST(DelayedPunctuation, ANarrowLastBarAtTheRightInZone6BecomesAPoint) {
  Fixture f(WorkBlock::Trace({Arch(100), {{160, 10175}, {170, 10175}}}));
  RCSetH(f.rc(), 144, 0x8000);
  f.Add(YMIN, kCodeWideUp, 4, 6);
  SPEC_TYPE* bar = f.Add(DOT, _XT_, 11, 12);
  bar->attr = 6;
  EXPECT_TRUE(punctuation(f.low(), &f.low()->specl[0], bar));
  EXPECT_EQ(bar->code, _ST_);
}

TEST(DelayedPunctuation, ALowLastPointIsPunctuationWithoutADrop) {
  Fixture f(WorkBlock::Trace({Arch(100), Dot(150, 10220)}));
  RCSetH(f.rc(), 144, 0x8000);
  f.Add(YMIN, kCodeWideUp, 4, 6);
  SPEC_TYPE* point = f.Add(DOT, _ST_, 11, 12);
  point->ipoint1 = 1;
  const std::vector<SPEC_TYPE*> before = f.block.List();
  EXPECT_TRUE(punctuation(f.low(), &f.low()->specl[0], point));
  EXPECT_EQ(f.block.List(), before);
}

TEST(DelayedPunctuation, TwoHighPointsAtTheLeftBecomeLeadingQuotes) {
  Fixture f(WorkBlock::Trace({Arch(100), Dot(80, 10110), Dot(86, 10110)}));
  SPEC_TYPE* top = f.Add(YMIN, kCodeWideUp, 4, 6);
  f.Add(END, _ID_, 8, 9);
  SPEC_TYPE* q1 = f.Add(DOT, _ST_, 11, 12);
  SPEC_TYPE* q2 = f.Add(DOT, _ST_, 14, 15);
  EXPECT_TRUE(FindQuotes(q1, f.low()));
  std::vector<SPEC_TYPE*> list = f.block.List();
  ASSERT_GE(list.size(), 4u);
  EXPECT_EQ(list[0], q1);
  EXPECT_EQ(list[1], q2);
  // A drop after the quotes, then the word.
  EXPECT_EQ(list[2]->mark, kMarkDrop);
  EXPECT_EQ(list[3], top);
  EXPECT_EQ(q1->other & 9, 9);
}

TEST(DelayedPunctuation, APointBelowTheUpperThirdIsNeverAnApostrophe) {
  for (int y : {10162, 10120}) {
    Fixture f(WorkBlock::Trace({Arch(100), {{140, y - 6}, {141, y}, {142, y + 6}}, Arch(160)}));
    f.Add(YMIN, kCodeWideUp, 4, 6);
    f.Add(END, _ID_, 8, 9);
    SPEC_TYPE* point = f.Add(DOT, _ST_, 11, 13);
    f.Add(kMarkDrop, kBreakOrdinary, 13, 15);
    f.Add(YMIN, kCodeWideUp, 18, 20);
    f.Add(END, _ID_, 22, 23);
    if (y == 10162) {
      EXPECT_FALSE(RestoreApostroph(f.low(), point));
    } else {
      short inside = 0;
      EXPECT_NE(PlaceApostrophe(f.low(), point, false, &inside), nullptr);
    }
  }
}

TEST(DelayedPunctuation, ALongApostropheKeepsItsLengthWithoutWrapping) {
  // From (100, 10100) to (356, 10100): 256 long, 65,536 squared, which 16 bits would keep as 0.
  Fixture f(WorkBlock::Trace({Arch(100), {{100, 10100}, {228, 10100}, {356, 10100}}}));
  SPEC_TYPE* a = f.Add(DOT, _ST_, 11, 13);
  EXPECT_EQ(ApostropheSquaredLength(f.low(), a), 65536);
}

TEST(DelayedPunctuation, ADropAfterAPointNeverOverwritesALiveElement) {
  struct Case {
    const char* name;
    bool storedLive;
  } cases[] = {{"stored slot free", false}, {"stored slot live", true}};
  for (const Case& c : cases) {
    Fixture f(WorkBlock::Trace({Arch(100), Dot(150, 10220), Arch(160)}));
    f.Add(YMIN, kCodeWideUp, 4, 6);
    SPEC_TYPE* point = f.Add(DOT, _ST_, 11, 12);
    SPEC_TYPE* stored = f.Add(YMIN, kCodeWideUp, 17, 19);
    SPEC_TYPE* next = f.Add(END, _ID_, 21, 22);
    if (!c.storedLive) DelFromSPECLList(stored);
    const int16_t used = f.low()->len_specl;
    insert_drop(point, f.low());
    SPEC_TYPE* drop = point->next;
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(drop->mark, kMarkDrop) << c.name;
    EXPECT_EQ(drop == stored, !c.storedLive) << c.name;
    EXPECT_EQ(f.low()->len_specl, c.storedLive ? used + 1 : used) << c.name;
    if (c.storedLive) {
      EXPECT_EQ(stored->code, kCodeWideUp);
      EXPECT_EQ(drop->next, stored);
    } else {
      EXPECT_EQ(drop->next, next);
    }
  }
}

TEST(Placement, ADoubledBarsCopyNeverOverwritesALiveElement) {
  Fixture f(WorkBlock::Trace({Arch(100), Arch(160), Dot(120, 10140)}));
  SPEC_TYPE* firstTop = f.Add(YMIN, kCodeWideUp, 4, 6);
  SPEC_TYPE* secondTop = f.Add(YMIN, kCodeWideUp, 14, 16);
  SPEC_TYPE* bar = f.Add(DOT, _XT_, 21, 22);
  SPEC_TYPE* stored = f.Add(HATCH, 0, 21, 22);
  SPEC_TYPE* live = f.Add(END, _ID_, 21, 22);
  DelFromSPECLList(stored);
  stored->ipoint0 = 5;
  stored->ipoint1 = 15;
  ASSERT_TRUE(DoubleXT(bar, f.low()));
  std::vector<SPEC_TYPE*> list = f.block.List();
  // The slot two after the bar holds a live element: the copy takes a fresh slot.
  EXPECT_EQ(live->code, _ID_);
  EXPECT_EQ(std::count(list.begin(), list.end(), live), 1);
  EXPECT_EQ(list.size(), 5u);
  EXPECT_EQ(bar->next, firstTop);
  SPEC_TYPE* copy = secondTop->prev;
  EXPECT_EQ(copy->code, _XT_);
  EXPECT_EQ(copy->other & 8, 8);
  EXPECT_NE(copy, live);
}

}  // namespace PlacementTest
