// The element-sequence stage over hand-built element lists: stroke begins and ends taking their first
// and last element, drop elements and joined strokes by distance and codes, cut strokes, bar strokes,
// bars and dots exchanged, angles kept or dropped, extrema coded by the width of their turn, the drop
// element never overwriting a live element, and the late re-coding of narrow lower turns.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "recognition/cursive-trajectory/Angles.h"
#include "recognition/cursive-trajectory/ElementSequence.h"
#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace ElementSequenceTest {

using WorkBlock::Block;
using Stroke = std::vector<std::pair<int, int>>;

struct Elem {
  uint8_t mark;
  int16_t ibeg, iend, ipoint0;
  uint8_t other = 0;
  uint8_t attr = 0;
};

void Fill(low_type* low, const std::vector<Elem>& elems) {
  InitSpecl(low, low->len_specl_max);
  for (const Elem& e : elems)
    ASSERT_EQ(Mark(low, e.mark, 0, e.attr, e.other, e.ibeg, e.iend, e.ipoint0, UNDEF), 0);
}

// A stroke of n points from (x0, y0), each step (dx, dy).
Stroke Line(int x0, int y0, int dx, int dy, int n) {
  Stroke s;
  for (int i = 0; i < n; ++i)
    s.emplace_back(x0 + i * dx, y0 + i * dy);
  return s;
}

// Two strokes of 9 points each (points 1..9 and 11..19); the second starts `gap` right of where the
// first ends.
std::vector<PS_point_type> TwoStrokes(int gap) {
  return WorkBlock::Trace({Line(10000, 10150, 2, 0, 9), Line(10016 + gap, 10150, 2, 0, 9)});
}

// Each stroke's first extremum starts at its BEG's point and its last ends at its END's point.
std::vector<Elem> TwoStrokeList(uint8_t lastOfFirst, uint8_t firstOfSecond) {
  const uint8_t firstOfFirst = lastOfFirst == YMIN ? YMAX : YMIN;
  const uint8_t lastOfSecond = firstOfSecond == YMIN ? YMAX : YMIN;
  return {{BEG, 1, 1, 1},    {firstOfFirst, 1, 4, 3},     {lastOfFirst, 5, 9, 7},     {END, 9, 9, 9},
          {BEG, 11, 11, 11}, {firstOfSecond, 11, 14, 12}, {lastOfSecond, 15, 19, 17}, {END, 19, 19, 19}};
}

struct Seen {
  uint8_t mark, code;
  int16_t ibeg, iend;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> Listed(Block& block) {
  std::vector<Seen> out;
  for (SPEC_TYPE* e : block.List())
    out.push_back(Seen{e->mark, e->code, e->ibeg, e->iend});
  return out;
}

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{" << int{s.mark} << " " << int{s.code} << " " << s.ibeg << ".." << s.iend << "}";
}

TEST(ElementSequence, BeginAndEndTakeTheStrokesFirstAndLastExtremum) {
  Block block(WorkBlock::Trace({{{10000, 10150},
                                 {10004, 10140},
                                 {10008, 10130},
                                 {10012, 10140},
                                 {10016, 10160},
                                 {10020, 10190},
                                 {10024, 10200},
                                 {10028, 10190},
                                 {10032, 10170}}}));
  ASSERT_TRUE(block.ok());
  Fill(block.low(), {{BEG, 1, 1, 1}, {YMIN, 1, 5, 3}, {YMAX, 5, 9, 7}, {END, 9, 9, 9}});
  ASSERT_EQ(lk_begin(block.low()), 0);
  const std::vector<Seen> want{{BEG, _IU_, 1, 5}, {END, _ID_, 5, 9}};
  EXPECT_EQ(Listed(block), want);
  std::vector<SPEC_TYPE*> list = block.List();
  EXPECT_EQ(list[0]->ipoint0, 3);
  EXPECT_EQ(list[1]->ipoint0, 7);
  // The zones of the turns: 10130 lies above the band's top, 10200 inside its lower part.
  EXPECT_EQ(list[0]->attr, HeightInLine(10130, block.low()));
  EXPECT_EQ(list[1]->attr & 0x0F, HeightInLine(10200, block.low()));
}

TEST(ElementSequence, StrokesAreJoinedOrBrokenByDistanceAndTheirEnds) {
  struct Case {
    const char* name;
    int gap;
    uint8_t lastOfFirst, firstOfSecond;
    int lineMode;  // rc offset 148: 32 is numbers
    bool joined;
  } cases[] = {
      {"15 apart, upper end then lower begin: joined", 15, YMIN, YMAX, 0, true},
      {"15 apart, lower end then upper begin: joined", 15, YMAX, YMIN, 0, true},
      {"15 apart, both upper: a break", 15, YMIN, YMIN, 0, false},
      {"15 apart, both lower: a break", 15, YMAX, YMAX, 0, false},
      {"25 apart: a break whatever the ends", 25, YMIN, YMAX, 0, false},
      {"20 apart is 400, still joined", 20, YMIN, YMAX, 0, true},
      {"15 apart in numbers mode (limit 200): a break", 15, YMIN, YMAX, 32, false},
      {"14 apart in numbers mode: joined", 14, YMIN, YMAX, 32, true},
  };
  for (const Case& c : cases) {
    Block block(TwoStrokes(c.gap));
    ASSERT_TRUE(block.ok());
    RCSetH(block.rc(), 148, c.lineMode);
    Fill(block.low(), TwoStrokeList(c.lastOfFirst, c.firstOfSecond));
    ASSERT_EQ(lk_begin(block.low()), 0) << c.name;
    std::vector<Seen> got = Listed(block);
    if (c.joined) {
      ASSERT_EQ(got.size(), 2u) << c.name;
      EXPECT_EQ(got[0].mark, BEG) << c.name;
      EXPECT_EQ(got[1].mark, END) << c.name;
    } else {
      ASSERT_EQ(got.size(), 5u) << c.name;
      EXPECT_EQ(got[2], (Seen{kMarkDrop, kCodeBreak, 9, 11})) << c.name;
      EXPECT_EQ(block.List()[2]->attr, 7) << c.name;
    }
  }
}

TEST(ElementSequence, ContextFlagsForbidJoining) {
  struct Case {
    unsigned long offset;
    long value;
  } cases[] = {{144, 0x0400}, {144, 0x0800}, {4, 1}};
  for (const Case& c : cases) {
    Block block(TwoStrokes(15));
    RCSetH(block.rc(), c.offset, c.value);
    Fill(block.low(), TwoStrokeList(YMIN, YMAX));
    ASSERT_EQ(lk_begin(block.low()), 0);
    ASSERT_EQ(block.List().size(), 5u) << c.offset;
    EXPECT_EQ(block.List()[2]->code, kCodeBreak) << c.offset;
  }
}

TEST(ElementSequence, AStrokeCutOffABarGetsTheCutFlagAndACutBreak) {
  std::vector<PS_point_type> trace = TwoStrokes(40);
  trace[10].x = 1;  // the pen lift between the strokes records a cut
  Block block(trace);
  Fill(block.low(), TwoStrokeList(YMIN, YMIN));
  ASSERT_EQ(lk_begin(block.low()), 0);
  std::vector<SPEC_TYPE*> list = block.List();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[1]->other & kCutFlag, kCutFlag);  // the END of code 3 before the cut
  EXPECT_EQ(list[2]->mark, kMarkDrop);
  EXPECT_EQ(list[2]->code, kCodeCutBreak);
  EXPECT_EQ(list[2]->other, kCutFlag);
  EXPECT_EQ(list[3]->other & kCutFlag, kCutFlag);
}

TEST(ElementSequence, ABarStrokeBetweenStrokesGetsNoBreakOfItsOwn) {
  // Stroke 1 points 1..9, the bar 11..15 high above, stroke 2 points 17..25.
  Block block(WorkBlock::Trace(
      {Line(10000, 10150, 2, 0, 9), Line(9990, 10100, 8, 0, 5), Line(10020, 10150, 2, 0, 9)}));
  ASSERT_TRUE(block.ok());
  RCSetH(block.rc(), 146, 2);  // keeps the bar a bar
  Fill(block.low(), {{BEG, 1, 1, 1},
                     {YMAX, 1, 4, 3},
                     {YMIN, 5, 9, 7},
                     {END, 9, 9, 9},
                     {BEG, 11, 11, 11},
                     {HATCH, 11, 15, 13},
                     {END, 15, 15, 15},
                     {BEG, 17, 17, 17},
                     {YMAX, 17, 20, 18},
                     {YMIN, 21, 25, 23},
                     {END, 25, 25, 25}});
  ASSERT_EQ(lk_begin(block.low()), 0);
  const std::vector<Seen> want{{BEG, _ID_, 1, 4},   {END, _IU_, 5, 9},   {kMarkDrop, kCodeBreak, 9, 17},
                               {BEG, _XT_, 11, 15}, {BEG, _ID_, 17, 20}, {END, _IU_, 21, 25}};
  EXPECT_EQ(Listed(block), want);
}

TEST(ElementSequence, HighNarrowBarsBecomeDotsAndLowFlatDotsBars) {
  struct Case {
    const char* name;
    uint8_t mark;
    int y0, dy, width;
    int writingKind;
    uint8_t want;
  } cases[] = {
      {"bar 30 wide above the band", HATCH, 10100, 0, 30, 0, DOT},
      {"bar 31 wide above the band", HATCH, 10100, 0, 31, 0, HATCH},
      {"bar inside the band", HATCH, 10150, 0, 30, 0, HATCH},
      {"bar above the band in numbers", HATCH, 10100, 0, 30, 2, HATCH},
      {"dot 30 wide, 5 high at 10170", DOT, 10168, 5, 30, 0, HATCH},
      {"dot 29 wide", DOT, 10168, 5, 29, 0, DOT},
      {"dot 6 high", DOT, 10167, 6, 30, 0, DOT},
      {"dot above 10170", DOT, 10160, 5, 30, 0, DOT},
  };
  for (const Case& c : cases) {
    // Points 1..7: the element's stroke, drawn over `width` and `dy`.
    Stroke s;
    for (int i = 0; i <= 6; ++i)
      s.emplace_back(10000 + c.width * i / 6, c.y0 + c.dy * i / 6);
    Block block(WorkBlock::Trace({s}));
    RCSetH(block.rc(), 146, c.writingKind);
    DefLineThresholds(block.low());
    Fill(block.low(), {{BEG, 1, 1, 1}, {c.mark, 1, 7, 4}, {END, 7, 7, 7}});
    ASSERT_EQ(init_proc_XT_ST_CROSS(block.low()), 0) << c.name;
    EXPECT_EQ(block.List()[1]->mark, c.want) << c.name;
  }
}

// A stroke of points 1..41 with an upper extremum over 1..10, a lower one over 30..41 and an angle in
// between; `neighbour` pairs can stand beside the angle.
TEST(ElementSequence, AnglesClearOfTheirNeighboursGetTheirCodes) {
  struct Case {
    const char* name;
    uint8_t direction;
    bool crossingBefore;
    uint8_t wantCode;
    bool stays;
    uint8_t otherBits;
  } cases[] = {
      {"direction 128 clear", kAngleInsideLeft, false, kCodeSharpAngleRight, true, kAngleInsideLeft},
      {"direction 16 clear", kAngleInsideBelow, false, _AN_, true, kAngleInsideBelow},
      {"overlapping a crossing of mark 9", kAngleInsideBelow, true, 0, false, kAngleInsideBelow | 4 | 1},
  };
  for (const Case& c : cases) {
    Block block(WorkBlock::Trace({Line(10000, 10150, 2, 1, 41)}));
    std::vector<Elem> elems{{BEG, 1, 1, 1}, {YMIN, 1, 10, 5}};
    if (c.crossingBefore) {
      elems.push_back({CROSS, 14, 22, 16});
      elems.push_back({CROSS, 14, 22, 16});
    }
    elems.push_back({ANGLE, 18, 22, 20, c.direction});
    elems.push_back({YMAX, 30, 41, 35});
    elems.push_back({END, 41, 41, 41});
    Fill(block.low(), elems);
    SPEC_TYPE* angle = &block.low()->specl[c.crossingBefore ? 5 : 3];
    ASSERT_EQ(angle->mark, ANGLE);
    ASSERT_EQ(process_ZZ(block.low()), 0) << c.name;
    ASSERT_EQ(process_AN(block.low()), 0) << c.name;
    bool listed = false;
    for (SPEC_TYPE* e : block.List())
      listed = listed || e == angle;
    EXPECT_EQ(listed, c.stays) << c.name;
    EXPECT_EQ(angle->other, c.otherBits) << c.name;
    if (c.stays) {
      EXPECT_EQ(angle->code, c.wantCode) << c.name;
    }
  }
}

TEST(ElementSequence, ExtremaAreCodedByTheAngleOfTheirTurn) {
  // A turn (lower at y 10200, upper at 10100) whose ends lie at the given spread on either side.
  struct Case {
    const char* name;
    int halfWidth, height;  // the ends at (+-halfWidth, -height) from the turn
    bool lower;
    uint8_t want;
  } cases[] = {
      {"lower seen at 60 degrees", 20, 35, true, _ID_},  // cos 60 = 0.5, at 35/20 a little narrower
      {"lower seen at 90 degrees", 20, 20, true, _UD_},  // c = 0
      {"upper seen narrow", 10, 40, false, _IU_},
      {"upper seen wide", 40, 10, false, kCodeWideUpper},
  };
  for (const Case& c : cases) {
    Stroke s;
    for (int i = -4; i <= 4; ++i) {
      const int k = i < 0 ? -i : i;
      s.emplace_back(10100 + i * c.halfWidth / 4,
                     c.lower ? 10200 - k * c.height / 4 : 10100 + k * c.height / 4);
    }
    Block block(WorkBlock::Trace({s}));
    DefLineThresholds(block.low());
    Fill(block.low(), {{static_cast<uint8_t>(c.lower ? YMAX : YMIN), 1, 9, 5}});
    process_curves(block.low());
    SPEC_TYPE* e = block.List()[0];
    EXPECT_EQ(e->code, c.want) << c.name;
    // Both turns are drawn rightward: the usual way for an upper turn, against it for a lower one.
    EXPECT_EQ(e->attr & kDirectionMask, c.lower ? kBackward : kForward) << c.name;
  }
}

TEST(ElementSequence, ALowerTurnAtExactlySixtyDegreesIsNarrow) {
  // The ends at (-+4, -7) from the turn: 100 x the cosine of the angle between them is 50.
  Block block(WorkBlock::Trace({{{10096, 10193}, {10100, 10200}, {10104, 10193}}}));
  DefLineThresholds(block.low());
  Fill(block.low(), {{YMAX, 1, 3, 2}});
  process_curves(block.low());
  EXPECT_EQ(block.List()[0]->code, _ID_);
}

// The fault: the slot before an END's slot is not free when the list was not stored stroke by
// stroke. The drop element then takes a free slot and leaves the live element there as it was.
TEST(ElementSequence, TheDropElementNeverOverwritesALiveElement) {
  Block block(TwoStrokes(40));
  low_type* low = block.low();
  std::vector<Elem> elems = TwoStrokeList(YMIN, YMIN);
  // Slots: BEG1 YMAX1 YMIN1 BEG2 END1 YMIN2 YMAX2 END2 - the second stroke's BEG stands before END1.
  std::swap(elems[3], elems[4]);
  Fill(low, elems);
  ASSERT_EQ(low->specl[4].mark, BEG);
  const int16_t used = low->len_specl;
  ASSERT_EQ(lk_begin(low), 0);
  const std::vector<Seen> want{{BEG, _ID_, 1, 4},
                               {END, _IU_, 5, 9},
                               {kMarkDrop, kCodeBreak, 9, 11},
                               {BEG, _IU_, 11, 14},
                               {END, _ID_, 15, 19}};
  EXPECT_EQ(Listed(block), want);
  EXPECT_EQ(low->len_specl, used + 1);
  EXPECT_EQ(block.List()[2], &low->specl[used]);
  EXPECT_EQ(low->specl[4].mark, BEG);
}

TEST(ElementSequence, WithNoFreeSlotForTheDropElementTheStageFails) {
  Block block(TwoStrokes(40));
  low_type* low = block.low();
  std::vector<Elem> elems = TwoStrokeList(YMIN, YMIN);
  std::swap(elems[3], elems[4]);
  Fill(low, elems);
  low->len_specl_max = low->len_specl;
  EXPECT_EQ(lk_begin(low), 1);
}

TEST(ElementSequence, FailsWhenABeginMeetsItsEndOrTheListsEnd) {
  Block block(TwoStrokes(40));
  low_type* low = block.low();
  Fill(low, {{BEG, 1, 1, 1}, {CROSS, 2, 3, 2}, {CROSS, 5, 6, 5}, {END, 9, 9, 9}});
  EXPECT_EQ(process_ZZ(low), 1);
  Fill(low, {{BEG, 1, 1, 1}, {ANGLE, 2, 3, 2}});
  EXPECT_EQ(process_ZZ(low), 1);
  EXPECT_EQ(block.List().size(), 1u);
  // An END after an angle with nothing before the angle but the head.
  Fill(low, {{ANGLE, 2, 3, 2}, {END, 9, 9, 9}});
  EXPECT_EQ(init_proc_XT_ST_CROSS(low), 1);
}

TEST(ElementSequence, AdjustLeavesAloneWhatIsNotBetweenTwoUpperElements) {
  Block block(WorkBlock::Trace({Line(10000, 10150, 2, 0, 30)}));
  low_type* low = block.low();
  DefLineThresholds(low);
  Fill(low, {{YMIN, 1, 5, 3}, {YMAX, 8, 10, 9}, {YMAX, 13, 15, 14}, {YMIN, 18, 20, 19}, {YMAX, 24, 26, 25}});
  const uint8_t codes[] = {_IU_, _UD_, _ID_, _IU_, _UD_};
  std::vector<SPEC_TYPE*> list = block.List();
  for (size_t i = 0; i < list.size(); ++i)
    list[i]->code = codes[i];
  Adjust_I_U(low);
  for (size_t i = 0; i < list.size(); ++i)
    EXPECT_EQ(list[i]->code, codes[i]) << i;
}

TEST(ElementSequence, AdjustMakesANarrowDeepBottomBetweenTwoTopsSharp) {
  // A narrow v between two tops: P over 1..3, E over 6..8 at the bottom, N over 11..13.
  Block block(WorkBlock::Trace({{{10000, 10140},
                                 {10004, 10136},
                                 {10008, 10140},
                                 {10010, 10160},
                                 {10012, 10180},
                                 {10013, 10200},
                                 {10014, 10205},
                                 {10015, 10200},
                                 {10016, 10180},
                                 {10018, 10160},
                                 {10020, 10140},
                                 {10024, 10136},
                                 {10028, 10140}}}));
  low_type* low = block.low();
  DefLineThresholds(low);
  Fill(low, {{YMIN, 1, 3, 2}, {YMAX, 6, 8, 7}, {YMIN, 11, 13, 12}});
  process_curves(low);
  std::vector<SPEC_TYPE*> list = block.List();
  list[1]->code = _UD_;
  Adjust_I_U(low);
  EXPECT_EQ(list[1]->code, _ID_);
}

// Random well-formed stroke lists: lk_begin either fails or leaves a list whose every element is
// coded, with a BEG before each END and drop elements only between strokes.
TEST(ElementSequence, RandomStrokeListsComeOutCodedAndWhole) {
  std::mt19937 rng(150);
  for (int round = 0; round < 200; ++round) {
    const int strokes = 1 + static_cast<int>(rng() % 4);
    std::vector<Stroke> traceStrokes;
    std::vector<Elem> elems;
    int point = 1;
    for (int s = 0; s < strokes; ++s) {
      const int n = 12 + static_cast<int>(rng() % 10);
      Stroke st;
      for (int i = 0; i < n; ++i)
        st.emplace_back(10000 + 30 * s + 2 * i + static_cast<int>(rng() % 3),
                        10150 + static_cast<int>(rng() % 40) - 20);
      traceStrokes.push_back(st);
      const int first = point, last = point + n - 1;
      elems.push_back(
          {BEG, static_cast<int16_t>(first), static_cast<int16_t>(first), static_cast<int16_t>(first)});
      int at = first;
      uint8_t mark = rng() % 2 ? YMIN : YMAX;
      while (at + 3 <= last) {
        const int end = std::min(last, at + 3 + static_cast<int>(rng() % 3));
        elems.push_back({mark, static_cast<int16_t>(at), static_cast<int16_t>(end),
                         static_cast<int16_t>((at + end) / 2)});
        if (rng() % 4 == 0 && end + 1 < last)
          elems.push_back({ANGLE, static_cast<int16_t>(end), static_cast<int16_t>(end + 1),
                           static_cast<int16_t>(end), static_cast<uint8_t>(16 << (rng() % 4)),
                           static_cast<uint8_t>(rng() % 2)});
        mark = mark == YMIN ? YMAX : YMIN;
        at = end + 1;
      }
      elems.push_back(
          {END, static_cast<int16_t>(last), static_cast<int16_t>(last), static_cast<int16_t>(last)});
      point = last + 2;
    }
    std::vector<PS_point_type> trace{WorkBlock::PenUp()};
    for (const Stroke& st : traceStrokes) {
      for (auto [x, y] : st)
        trace.push_back(PS_point_type{static_cast<int16_t>(x), static_cast<int16_t>(y)});
      trace.push_back(WorkBlock::PenUp());
    }
    Block b(trace);
    ASSERT_TRUE(b.ok());
    Fill(b.low(), elems);
    if (lk_begin(b.low()) != 0) continue;
    Adjust_I_U(b.low());
    bool open = false;
    for (SPEC_TYPE* e : b.List()) {
      if (e->mark == BEG) open = true;
      if (e->mark == END) {
        EXPECT_TRUE(open) << round;
        open = false;
      }
      if (e->mark == kMarkDrop) {
        EXPECT_FALSE(open) << round;
      }
      if (e->mark == YMIN) {
        EXPECT_TRUE(e->code == 2 || e->code == 3) << round;
      }
      if (e->mark == YMAX) {
        EXPECT_TRUE(e->code == 7 || e->code == 8) << round;
      }
      if (e->mark == ANGLE) {
        EXPECT_TRUE(e->code == _AN_ || e->code == kCodeSharpAngleRight) << round;
      }
    }
  }
}

}  // namespace ElementSequenceTest
