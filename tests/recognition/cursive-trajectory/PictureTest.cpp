// The picture stage over small words drawn on the normalised line (upper line 10134, base line
// 10214): a bar as a stroke of its own, a t in one stroke, a stroke cut after its bar, dots and a
// full stop, a slash arc; the stick list; redrawing; and the invariants after the stage.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "recognition/cursive-trajectory/Extrema.h"
#include "recognition/cursive-trajectory/Hatching.h"
#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/LowLevel.h"
#include "recognition/cursive-trajectory/Picture.h"
#include "recognition/cursive-trajectory/SpeclOrder.h"
#include "recognition/cursive-trajectory/StrokeDescriptors.h"
#include "recognition/cursive-trajectory/StrokeGroups.h"
#include "recognition/cursive-trajectory/TraceFilters.h"
#include "tests/recognition/cursive-trajectory/CursiveInvariants.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace PictureTest {

using WorkBlock::Block;
using Stroke = std::vector<std::pair<int, int>>;

// A work block over a trace already on the normalised line, taken through the stages before the
// picture stage as the analysis takes it.
class Pictured {
 public:
  explicit Pictured(std::vector<PS_point_type> trace, bool prefilter = true) : block_(std::move(trace)) {
    low_type* low = block_.low();
    low->sds_control = &control_;
    CreateSDS(low, 200);
    GetLowDataRect(low);
    if (prefilter) Errorprov(low);
    if (prefilter) PreFilt(const1[0], low);
    InitGroupsBorder(low, 1);
    DefLineThresholds(low);
    InitSpecl(low, low->len_specl_max);
    Extr(low, const1[5], const1[6], const1[6], static_cast<int16_t>(const1[5] / 2), 0, 7);
    OperateSpeclArray(low);
    Sort_specl(low->specl, low->len_specl);
    InitGroupsBorder(low, 1);
    extrema_ = low->len_specl;
    count_ = low->ii;
  }
  ~Pictured() { DestroySDS(block_.low()); }
  low_type* low() { return block_.low(); }
  int Run() { return Pict(low()); }
  // The elements the stage appended.
  std::vector<SPEC_TYPE> Added() {
    std::vector<SPEC_TYPE> added;
    for (int16_t s = extrema_; s < low()->len_specl; ++s)
      added.push_back(low()->specl[s]);
    return added;
  }
  void Dump() {
    low_type* low = this->low();
    for (int16_t i = 0; i < low->ii; ++i)
      std::printf("%d:(%d,%d) ", i, low->x[i], low->y[i]);
    std::printf("\n");
    for (int16_t s = 1; s < low->len_specl; ++s) {
      const SPEC_TYPE& e = low->specl[s];
      std::printf("[%d] m%d c%d a%d o%d %d..%d p%d,%d\n", s, e.mark, e.code, e.attr, e.other, e.ibeg, e.iend,
                  e.ipoint0, e.ipoint1);
    }
  }
  int16_t count_ = 0;

 private:
  Block block_;
  _SDS_CONTROL_TYPE control_{0, 0, -2, nullptr};
  int16_t extrema_ = 0;
};

Stroke Line(int x0, int y0, int x1, int y1, int n) {
  Stroke s;
  for (int k = 0; k <= n; ++k)
    s.push_back({x0 + (x1 - x0) * k / n, y0 + (y1 - y0) * k / n});
  return s;
}

// The special elements the stage appended, in array order, with BEG and END left out.
std::vector<SPEC_TYPE> Specials(Pictured& p) {
  std::vector<SPEC_TYPE> found;
  for (const SPEC_TYPE& e : p.Added())
    if (e.mark != BEG && e.mark != END) found.push_back(e);
  return found;
}

void ExpectElement(const SPEC_TYPE& e, uint8_t mark, uint8_t code, uint8_t attr, uint8_t other, int16_t ibeg,
                   int16_t iend, int16_t ipoint0, int16_t ipoint1) {
  EXPECT_EQ(e.mark, mark);
  EXPECT_EQ(e.code, code);
  EXPECT_EQ(e.attr, attr);
  EXPECT_EQ(e.other, other);
  EXPECT_EQ(e.ibeg, ibeg);
  EXPECT_EQ(e.iend, iend);
  EXPECT_EQ(e.ipoint0, ipoint0);
  EXPECT_EQ(e.ipoint1, ipoint1);
}

// A stem at x 100 from the top 10100 down to the base line 10214, 13 points (1..13).
Stroke Stem() {
  return Line(100, 10100, 100, 10214, 12);
}

TEST(PictureGolden, ABarWrittenAsAStrokeOfItsOwn) {
  // The bar at 10141 from x 80 to 130 (points 15..25) with a wobble at point 20 (10143). Its only
  // piece is flat (slope 0) and long (50); top and bottom lie in zone 6 (10134 < y <= 10153):
  // straight, mark 7. It crosses the stem's segment 5..6 (10138..10147): ipoint0 5. Redrawn from
  // its leftmost to its rightmost point: L = 50, step 50 / 10 = 5, point 15 + k at (80 + 5k, 10141).
  Stroke bar = Line(80, 10141, 130, 10141, 10);
  bar[5].second = 10143;
  Pictured p(WorkBlock::Trace({Stem(), bar}));
  ASSERT_EQ(p.Run(), 0);
  EXPECT_EQ(p.low()->ii, p.count_);
  ASSERT_EQ(p.low()->n_groups, 2);
  std::vector<SPEC_TYPE> added = p.Added();
  ASSERT_EQ(added.size(), 3u);
  ExpectElement(added[0], BEG, 0, 0, 0, 15, 15, 15, 15);
  ExpectElement(added[1], HATCH, 6, 6, 0, 15, 25, 5, UNDEF);
  ExpectElement(added[2], END, 0, 0, 0, 25, 25, 25, 25);
  for (int k = 0; k <= 10; ++k) {
    EXPECT_EQ(p.low()->x[15 + k], 80 + 5 * k) << k;
    EXPECT_EQ(p.low()->y[15 + k], 10141) << k;
  }
}

TEST(PictureGolden, ATWrittenInOneStroke) {
  // Down the stem (points 1..13), up and left to (80, 10150) (14..17), then the bar to the right at
  // 10150 (18..25). The bar piece (from 18: the sharp turn at 17 ends there) crosses the stem piece
  // at (100, 10150); the stem's closest point is 6 (10147): the element spans the bar with the stem
  // points 5 and 7 around the crossing. Zones of the stroke: top 10100 is zone 8 (h2 = 10117),
  // bottom 10214 zone 3.
  Stroke t = Stem();
  Stroke up = Line(100, 10214, 80, 10150, 4);
  Stroke bar = Line(80, 10150, 140, 10150, 8);
  t.insert(t.end(), up.begin() + 1, up.end());
  t.insert(t.end(), bar.begin() + 1, bar.end());
  Pictured p(WorkBlock::Trace({t}));
  ASSERT_EQ(p.Run(), 0);
  std::vector<SPEC_TYPE> added = p.Added();
  ASSERT_EQ(added.size(), 1u);
  ExpectElement(added[0], IN_STROKE, 8, 3, 0, 18, 25, 5, 7);
}

TEST(PictureGolden, AStrokeCutAfterItsBar) {
  // Stroke 1 starts with the bar at 10141 (points 15..25) across the stem and goes on down to the
  // base line and up into a next letter (26..39). The bar ends at the upper turn (mark 51) at 25;
  // the rest does not loop back, does not cross the stem and never comes back left (no left
  // extremum: nothing measured, 32767 passes every limit); the stem reaches from zone 8 to the base
  // line. The bar is flat against a vertical stick: straight, mark 7, cut (other 2) at 25 with the
  // stick's crossing segment 5..6. Point 26 becomes a pen lift of x -4; point 27 (133, 10159) moves
  // four fifths toward point 26 (131, 10150): 131 - 133 / 5 + 135 / 5 = 132, 10150 - 2030 + 2032 =
  // 10152. The rest 27..39 is a stroke of its own after a cut: no bar test, nothing special.
  Stroke s = Line(80, 10141, 130, 10141, 10);
  Stroke down = Line(130, 10141, 145, 10214, 8);
  Stroke up = Line(145, 10214, 160, 10150, 6);
  s.insert(s.end(), down.begin() + 1, down.end());
  s.insert(s.end(), up.begin() + 1, up.end());
  Pictured p(WorkBlock::Trace({Stem(), s}));
  ASSERT_EQ(p.Run(), 0);
  low_type* low = p.low();
  EXPECT_EQ(low->ii, p.count_);
  EXPECT_EQ(low->x[26], kCutMarkerX);
  EXPECT_EQ(low->y[26], kPenUp);
  EXPECT_EQ(low->x[27], 132);
  EXPECT_EQ(low->y[27], 10152);
  ASSERT_EQ(low->n_groups, 3);
  EXPECT_EQ(low->groups[1].iend, 25);
  EXPECT_EQ(low->groups[2].ibeg, 27);
  std::vector<SPEC_TYPE> added = p.Added();
  ASSERT_EQ(added.size(), 3u);
  ExpectElement(added[0], BEG, 0, 0, 0, 15, 15, 15, 15);
  ExpectElement(added[1], HATCH, 6, 3, 2, 15, 25, 5, 6);
  ExpectElement(added[2], END, 0, 0, 0, 25, 25, 25, 25);
}

TEST(PictureGolden, ADotHighInTheWordAndAFullStop) {
  // An i's stem (1..9) and its dot (11..14, 8 wide and 7 tall, top in zone 8: a dot outright), a
  // second stem (16..24) and a full stop (26..28) as the last stroke. Each dot is redrawn from
  // (largest x, smallest y) to (smallest x, largest y): the i's dot from (108, 10106) to (100,
  // 10113), L = 11 (root of 113), step 11 / 3 = 3: (108 - 24 / 11, 10106 + 21 / 11) = (106, 10107),
  // (108 - 48 / 11, 10106 + 42 / 11) = (104, 10109). The full stop from (154, 10208) to (150,
  // 10214), L = 7, step 3: (154 - 12 / 7, 10208 + 18 / 7) = (153, 10210).
  Pictured p(WorkBlock::Trace({Line(100, 10150, 100, 10214, 8),
                               {{100, 10110}, {104, 10106}, {108, 10110}, {104, 10113}},
                               Line(120, 10150, 120, 10214, 8),
                               {{150, 10208}, {154, 10211}, {150, 10214}}}));
  ASSERT_EQ(p.Run(), 0);
  std::vector<SPEC_TYPE> dots = Specials(p);
  ASSERT_EQ(dots.size(), 2u);
  ExpectElement(dots[0], DOT, 8, 8, 0, 11, 14, 12, 12);
  ExpectElement(dots[1], DOT, 3, 3, 0, 26, 28, 27, 27);
  const std::vector<std::pair<int, int>> redrawn = {{108, 10106}, {106, 10107}, {104, 10109}, {100, 10113}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(p.low()->x[11 + k], redrawn[k].first) << k;
    EXPECT_EQ(p.low()->y[11 + k], redrawn[k].second) << k;
  }
  EXPECT_EQ(p.low()->x[26], 154);
  EXPECT_EQ(p.low()->y[26], 10208);
  EXPECT_EQ(p.low()->x[27], 153);
  EXPECT_EQ(p.low()->y[27], 10210);
  EXPECT_EQ(p.low()->x[28], 150);
  EXPECT_EQ(p.low()->y[28], 10214);
}

TEST(PictureGolden, ASlashArc) {
  // Up to the top (100, 10100) (point 7), down bending left to x 84 and right to x 116, to the base
  // line (point 17), and up again. The extrema give a mark-49 element at 10..11 (point 10) followed
  // by a mark-51 element at 13..14 (point 13), with the upper turn at 7 and the lower at 17. The
  // whole downstroke 7..17 is a vertical chord of 114 with deviations 16 on both sides: crook 16 x
  // 100 / 114 = 14 > 13, deviation 16 < 19: flag 4, other 5.
  Stroke s = Line(80, 10214, 100, 10100, 6);
  const int b = 16;
  Stroke sh = {{100, 10100},         {100 - b + 6, 10110}, {100 - b, 10124},     {100 - b, 10138},
               {100 - b + 6, 10150}, {100, 10157},         {100 + b - 6, 10164}, {100 + b, 10176},
               {100 + b, 10190},     {100 + b - 6, 10204}, {100, 10214}};
  s.insert(s.end(), sh.begin() + 1, sh.end());
  Stroke up = Line(100, 10214, 120, 10150, 6);
  s.insert(s.end(), up.begin() + 1, up.end());
  Pictured p(WorkBlock::Trace({s}));
  ASSERT_EQ(p.Run(), 0);
  std::vector<SPEC_TYPE> added = p.Added();
  ASSERT_EQ(added.size(), 1u);
  ExpectElement(added[0], IN_STROKE, 0, 0, 5, 10, 13, 7, 17);
}

TEST(Picture, TheStickListIsBuiltFromExtremumPairsUpToEighty) {
  Block block(WorkBlock::Trace({Stem()}));
  low_type* low = block.low();
  std::vector<POINTS_GROUP> sticks(kPictMaxSticks);
  low->p_sdb = sticks.data();
  // Fewer than three elements after the head: no pair, no stick.
  Mark(low, BEG, 0, 0, 0, 1, 1, 1, UNDEF);
  Mark(low, YMIN, 0, 0, 0, 1, 1, 1, UNDEF);
  VertSticksSelector(low);
  EXPECT_EQ(low->n_sdb, 0);
  // The top and the bottom of the stem: the straight range 1..13 is a stick as it is.
  Mark(low, YMAX, 0, 0, 0, 13, 13, 13, UNDEF);
  VertSticksSelector(low);
  ASSERT_EQ(low->n_sdb, 1);
  EXPECT_EQ(sticks[0].ibeg, 1);
  EXPECT_EQ(sticks[0].iend, 13);
  // 90 more: every extremum followed by one starts a stick, but the list stops at 80.
  for (int k = 0; k < 45; ++k) {
    Mark(low, YMIN, 0, 0, 0, 1, 1, 1, UNDEF);
    Mark(low, YMAX, 0, 0, 0, 13, 13, 13, UNDEF);
  }
  VertSticksSelector(low);
  EXPECT_EQ(low->n_sdb, kPictMaxSticks);
  low->p_sdb = nullptr;
}

TEST(Picture, AStickNarrowedByItsDiagonalTurns) {
  // From the top (point 1) over a bend to the right, then straight down x 120 to 10210 (point 13).
  // The whole range bends too much (the bend lies 16 off a chord of 112: crook 14 > 11), so it is
  // narrowed: from the middle of the mark-33 element met after the upper turn ((4 + 5) / 2 = 4) to
  // the middle of the mark-35 element met before the lower one ((11 + 12 + 1) / 2 = 12): the
  // straight part 4..12. The array holds the extrema first (as sorted), the list runs in trace order.
  Stroke s = {{100, 10100}, {110, 10105}, {118, 10112}, {120, 10120}, {120, 10130},
              {120, 10140}, {120, 10150}, {120, 10160}, {120, 10170}, {120, 10180},
              {120, 10190}, {120, 10200}, {120, 10210}};
  Block block(WorkBlock::Trace({s}));
  low_type* low = block.low();
  Mark(low, BEG, 0, 0, 0, 1, 1, 1, UNDEF);
  Mark(low, YMIN, 0, 0, 0, 1, 1, 1, UNDEF);
  Mark(low, YMAX, 0, 0, 0, 13, 13, 13, UNDEF);
  Mark(low, D1MIN, 0, 0, 0, 3, 5, 4, UNDEF);
  Mark(low, D1MAX, 0, 0, 0, 11, 13, 12, UNDEF);
  Mark(low, END, 0, 0, 0, 13, 13, 13, UNDEF);
  SPEC_TYPE* order[] = {&low->specl[0], &low->specl[1], &low->specl[2], &low->specl[4],
                        &low->specl[5], &low->specl[3], &low->specl[6]};
  for (int k = 0; k < 7; ++k) {
    order[k]->prev = k > 0 ? order[k - 1] : nullptr;
    order[k]->next = k < 6 ? order[k + 1] : nullptr;
  }
  POINTS_GROUP out{};
  EXPECT_EQ(VertStickBorders(low, &low->specl[2], &out), 1);
  EXPECT_EQ(out.ibeg, 4);
  EXPECT_EQ(out.iend, 12);
  // Without the diagonal elements the range stays 1..13, bent: crook 14 is below 35, a stick.
  order[2]->next = order[5];
  order[5]->prev = order[2];
  EXPECT_EQ(VertStickBorders(low, &low->specl[2], &out), 1);
  EXPECT_EQ(out.ibeg, 1);
  EXPECT_EQ(out.iend, 13);
  // An extremum whose array successor is no extremum: no stick.
  EXPECT_EQ(VertStickBorders(low, &low->specl[3], &out), 0);
}

TEST(Picture, FantomStRedrawing) {
  // Two points: unchanged.
  {
    Block block(WorkBlock::Trace({{{100, 10100}, {120, 10130}}}));
    low_type* low = block.low();
    int16_t n = low->ii;
    FantomSt(&n, low->x, low->y, &low->buffers[0], &low->buffers[1], 1, 2, HATCH);
    EXPECT_EQ(low->x[1], 100);
    EXPECT_EQ(low->y[2], 10130);
  }
  // A vertical straight stroke (leftmost and rightmost share x): from its topmost point 2 to its
  // bottommost point 4, in index order; L = 41, step 41 / 4 = 10: point 1 + k at 10100 + 10k x 41 /
  // 41, the last point at 10141.
  {
    Block block(WorkBlock::Trace({{{100, 10120}, {100, 10100}, {100, 10110}, {100, 10141}, {100, 10130}}}));
    low_type* low = block.low();
    int16_t n = low->ii;
    FantomSt(&n, low->x, low->y, &low->buffers[0], &low->buffers[1], 1, 5, HATCH);
    const int expected[] = {10100, 10110, 10120, 10130, 10141};
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(low->x[1 + k], 100) << k;
      EXPECT_EQ(low->y[1 + k], expected[k]) << k;
    }
    EXPECT_EQ(low->y[6], kPenUp);  // the points after the stroke are copied
  }
}

TEST(Picture, AStrokeOfNoPointBetweenTwoPenLiftsGetsNoElement) {
  // Two pen lifts in a row (as the analysis leaves them when a drawn point came before the first pen
  // lift) leave stroke 0 empty (1..0); the dot after them is described as stroke 1.
  std::vector<PS_point_type> trace = WorkBlock::Trace({{{100, 10110}, {104, 10106}, {108, 10110}}});
  trace.insert(trace.begin(), WorkBlock::PenUp());
  Pictured p(trace, false);
  ASSERT_EQ(p.low()->n_groups, 2);
  ASSERT_GT(p.low()->groups[0].ibeg, p.low()->groups[0].iend);
  ASSERT_EQ(p.Run(), 0);
  std::vector<SPEC_TYPE> dots = Specials(p);
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_EQ(dots[0].mark, DOT);
  EXPECT_EQ(dots[0].ibeg, p.low()->groups[1].ibeg);
  for (const SPEC_TYPE& e : p.Added())
    EXPECT_LE(e.ibeg, e.iend);
}

TEST(Picture, ADrawnPointBeforeTheFirstPenLiftLeavesTheStartElementInOrder) {
  // The analysis drops a drawn first point and starts with two pen lifts: the start element still
  // runs forward to the first stroke's beginning.
  std::vector<PS_point_type> trace = WorkBlock::Trace({{{80, 194},
                                                        {78, 191},
                                                        {76, 188},
                                                        {73, 184},
                                                        {69, 183},
                                                        {65, 182},
                                                        {60, 182},
                                                        {54, 185},
                                                        {49, 189},
                                                        {46, 195},
                                                        {46, 201},
                                                        {48, 208},
                                                        {52, 213},
                                                        {58, 216},
                                                        {67, 215},
                                                        {73, 210},
                                                        {77, 203},
                                                        {80, 193}}});
  trace.insert(trace.begin(), PS_point_type{0, 0});
  rc_type rc{};
  RCSetH(&rc, kRCPointCount, static_cast<long>(trace.size()));
  std::vector<xrd_el_type> elements(kXrMaxElements);
  xrdata_type xrdata{0, kXrMaxElements, elements.data()};
  ASSERT_EQ(low_level(trace.data(), &xrdata, &rc), 0);
  CursiveInvariants::Check(trace, rc, xrdata);
}

// Random words on the normalised line: strokes wandering right, with stems, flat bars across them,
// small dots and hooks. After the stage the point count is as before and every special element's
// range is ordered and inside the trace; after the final filter they index the new points, each
// range inside one stroke.
std::vector<PS_point_type> RandomWord(std::mt19937& random) {
  std::uniform_int_distribution<int> strokes(1, 6), kind(0, 4), step(-12, 12), length(1, 24);
  std::vector<PS_point_type> trace{WorkBlock::PenUp()};
  int x = 80;
  const int n = strokes(random);
  for (int s = 0; s < n; ++s) {
    int y = 10060 + static_cast<int>(random() % 220);
    const int k = kind(random);
    const int points = k == 3 ? 1 + length(random) / 8 : length(random);
    int sx = k == 1 || k == 4 ? x - 30 : x;
    if (k == 4) {  // a bar that goes on down into a next letter and up again
      y = 10130 + static_cast<int>(random() % 30);
      for (int p = 0; p < 24; ++p) {
        trace.push_back(PS_point_type{static_cast<int16_t>(sx), static_cast<int16_t>(y)});
        sx += p < 10 ? 6 : 2 + step(random) / 6;
        y += p < 10 ? step(random) / 6 : (p < 17 ? 10 : -10);
      }
      x = sx + 4;
      trace.push_back(WorkBlock::PenUp());
      continue;
    }
    for (int p = 0; p < points; ++p) {
      trace.push_back(PS_point_type{static_cast<int16_t>(sx), static_cast<int16_t>(y)});
      if (k == 0) {  // a stem
        y += 9;
        sx += step(random) / 6;
      } else if (k == 1) {  // a bar
        sx += 6;
        y += step(random) / 6;
      } else {
        sx += 3 + step(random) / 2;
        y += step(random);
      }
      y = std::max(10030, std::min(10330, y));
      sx = std::max(0, sx);
    }
    x = std::max(x, sx) + 4;
    trace.push_back(WorkBlock::PenUp());
  }
  return trace;
}

TEST(PictureRobustness, RandomWordsKeepTheStageInvariants) {
  std::mt19937 random(1497);
  int succeeded = 0, cut = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<PS_point_type> trace = RandomWord(random);
    const auto traceSize = static_cast<int16_t>(trace.size());
    Pictured p(trace);
    low_type* low = p.low();
    if (low->n_groups == 0) continue;
    int result = p.Run();
    ASSERT_EQ(low->ii, p.count_) << round;
    if (result != 0) continue;
    ++succeeded;
    for (int16_t i = 0; i < low->ii; ++i)
      if (low->y[i] == kPenUp && low->x[i] == kCutMarkerX) ++cut;
    for (const SPEC_TYPE& e : p.Added()) {
      if (!IsSpecialMark(e.mark)) continue;
      EXPECT_LE(e.ibeg, e.iend) << round;
      EXPECT_GE(e.ibeg, 0) << round;
      EXPECT_LT(e.iend, traceSize) << round;
    }
    Surgeon(low);
    ASSERT_EQ(Filt(low, 10, 1), 0);
    ASSERT_EQ(InitGroupsBorder(low, 1), 0);
    for (SPEC_TYPE* e = low->specl[0].next; e != nullptr; e = e->next) {
      if (!IsSpecialMark(e->mark)) continue;
      ASSERT_LE(e->ibeg, e->iend) << round;
      ASSERT_GE(e->ibeg, 0) << round;
      ASSERT_LT(e->iend, low->ii) << round;
      long g = GetGroupNumber(low, e->ibeg);
      EXPECT_GE(g, 0) << round;
      EXPECT_EQ(GetGroupNumber(low, e->iend), g) << round;
    }
  }
  EXPECT_GT(succeeded, 300);
  EXPECT_GT(cut, 0);
}

}  // namespace PictureTest
