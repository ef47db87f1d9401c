// Xr sequences of small traces written on a given line (base line at y 214, core band 80 high, so
// that the normalised points are the trace moved and the slope is 0), each expected element commented
// with the stage that makes it; and the translation check: a word moved gives the same elements with
// their boxes moved.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "recognition/cursive-trajectory/LowLevel.h"
#include "recognition/cursive-trajectory/XrElements.h"
#include "tests/recognition/cursive-trajectory/CursiveInvariants.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace GoldenXrTest {

using Stroke = std::vector<std::pair<int, int>>;

// Half an ellipse 80 wide and 80 tall in 30 steps, left to right: over the core band from the base
// line (an arch, sense 1) or under it from the top of the band (a cup, sense -1).
Stroke Arch(int x0, int sense) {
  Stroke s;
  for (int i = 0; i <= 30; ++i) {
    const double t = M_PI * i / 30;
    const int lift = static_cast<int>(std::lround(80 * std::sin(t)));
    s.emplace_back(x0 + static_cast<int>(std::lround(40 - 40 * std::cos(t))),
                   sense > 0 ? 214 - lift : 134 + lift);
  }
  return s;
}

Stroke Line(int x0, int y0, int x1, int y1, int n) {
  Stroke s;
  for (int i = 0; i < n; ++i)
    s.emplace_back(x0 + (x1 - x0) * i / (n - 1), y0 + (y1 - y0) * i / (n - 1));
  return s;
}

Stroke Join(Stroke a, const Stroke& b) {
  a.insert(a.end(), b.begin() + 1, b.end());
  return a;
}

// The control flags at offset 144: bit 0 gives the line (and turns the punctuation rules off), bit 4
// asks for text, bit 15 turns on the punctuation rules beyond the apostrophe.
constexpr unsigned kLineGiven = 0x01;
constexpr unsigned kLineGivenInText = 0x11;
constexpr unsigned kMeasuredWithPunctuation = 0x8010;

struct Analysis {
  std::vector<PS_point_type> trace;
  rc_type rc{};
  std::vector<xrd_el_type> elements = std::vector<xrd_el_type>(kXrMaxElements);
  xrdata_type xrdata{0, kXrMaxElements, nullptr};
  int result = -1;

  explicit Analysis(std::vector<PS_point_type> points, int baseLine = 214, unsigned accents = 0,
                    unsigned flags = kLineGivenInText)
      : trace(std::move(points)) {
    xrdata.xrd = elements.data();
    RCSetH(&rc, kRCPointCount, static_cast<long>(trace.size()));
    RCSetH(&rc, 6, accents);
    RCSetH(&rc, 144, flags);
    if ((flags & kLineGiven) != 0) {
      RCSetH(&rc, 226, 80);
      RCSetH(&rc, 228, baseLine);
    }
    result = low_level(trace.data(), &xrdata, &rc);
  }
};

// The fields an element is pinned by; -1 leaves a field out.
struct Want {
  int type, ibeg, iend, ipoint, height, link, attrib;  // attrib: bits 0 and 7
};

void Expect(const Analysis& a, const std::vector<Want>& want, const char* name) {
  ASSERT_EQ(a.result, 0) << name;
  ASSERT_EQ(a.xrdata.len, static_cast<int64_t>(want.size())) << name;
  for (size_t k = 0; k < want.size(); ++k) {
    const xrd_el_type& e = a.elements[k];
    const Want& w = want[k];
    EXPECT_EQ(e.type, w.type) << name << " element " << k;
    EXPECT_EQ(XrIBeg(&e), w.ibeg) << name << " element " << k;
    EXPECT_EQ(XrIEnd(&e), w.iend) << name << " element " << k;
    EXPECT_EQ(XrIPoint(&e), w.ipoint) << name << " element " << k;
    if (w.height >= 0) {
      EXPECT_EQ(e.height, w.height) << name << " element " << k;
    }
    if (w.link >= 0) {
      EXPECT_EQ(e.link, w.link) << name << " element " << k;
    }
    EXPECT_EQ(e.attrib & (kXrLastInLetter | kXrNextToBreak), w.attrib) << name << " element " << k;
  }
  rc_type rc = a.rc;
  CursiveInvariants::Check(a.trace, rc, a.xrdata);
}

TEST(GoldenXr, AnArchDrawnLeftToRight) {
  Analysis a(WorkBlock::Trace({Arch(100, 1)}));
  Expect(a,
         {
             // The conversion's start element: a break at the first point, last in its letter.
             {X_BRK, 1, 1, 1, -1, 6, kXrLastInLetter},
             // The stroke's BEG took the lower extremum at the foot (code 7 from its mark): type 31.
             // Height: fewer than three references before it, 0. Link: the quarter ellipse up to the
             // arch's top bulges above its rightward chord by 16 in 100: class 15-19 on the first
             // side, 9. Next to a break (the start element): bit 7.
             {31, 1, 2, 1, 0, 9, kXrNextToBreak},
             // The upper extremum at the top: its turn is wide (the ends are seen from it at more than
             // 60 degrees), code 2, drawn rightward: type 7. Height: the pieces before and after are
             // both 80 tall, ratio 100, class 9. Link: the other quarter, mirrored above its chord: 9.
             {7, 13, 19, 16, 9, 9, 0},
             // The END took the lower extremum at the other foot: code 7, type 24; no link before the
             // closing break.
             {24, 30, 31, 31, 0, 6, kXrNextToBreak},
             // The closing break.
             {X_BRK, 31, 31, 31, -1, 6, kXrLastInLetter},
         },
         "arch");
}

TEST(GoldenXr, ACupDrawnLeftToRight) {
  Analysis a(WorkBlock::Trace({Arch(100, -1)}));
  Expect(a,
         {
             {X_BRK, 1, 1, 1, -1, 6, kXrLastInLetter},
             // The BEG took the upper extremum at the start (code 3): type 11. Link: the quarter
             // bulges below its chord, the second side: class 3.
             {11, 1, 2, 1, 0, 3, kXrNextToBreak},
             // The lower extremum, wide (code 8), drawn rightward, which for a lower turn is the
             // backward direction: type 20. Height: 80 against 80, class 9. Link: mirrored, 3.
             {20, 13, 19, 16, 9, 3, kXrNextToBreak},
             // The END took the upper extremum at the end (code 3): type 18.
             {18, 30, 31, 31, 0, 6, kXrNextToBreak},
             {X_BRK, 31, 31, 31, -1, 6, kXrLastInLetter},
         },
         "cup");
}

// Stroke 1 (points 1..17) rises from the base line to (140, 150) and ends there in an upper turn;
// stroke 2 (points 19..51) starts `gap` to the right in a lower turn, rises to (180, 100) and comes
// down to the base line.
std::vector<PS_point_type> TwoStrokes(int gap) {
  return WorkBlock::Trace(
      {Line(100, 214, 140, 150, 17), Join(Line(140 + gap, 150, 180, 100, 17), Line(180, 100, 220, 214, 17))});
}

TEST(GoldenXr, TwoStrokesFifteenApartAreJoined) {
  // d^2 = 225 <= 400 and the first stroke ends in code 3 while the second begins in code 7: the END
  // and BEG between them leave the list and no break is put in.
  Analysis a(TwoStrokes(15));
  Expect(a,
         {
             {X_BRK, 1, 1, 1, -1, 6, kXrLastInLetter},
             // The first stroke's BEG with its lower start (code 7): type 31.
             {31, 1, 3, 1, 0, -1, kXrNextToBreak},
             // The second stroke's top, a narrow upper turn (code 3) drawn rightward: type 6. Height:
             // from the base line up to 100 and down again, 114 against 114: class 9.
             {6, 34, 36, 35, 9, -1, 0},
             // The second stroke's END, a lower end (code 7): type 24.
             {24, 50, 51, 51, 0, 6, kXrNextToBreak},
             {X_BRK, 51, 51, 51, -1, 6, kXrLastInLetter},
         },
         "joined");
}

TEST(GoldenXr, TwoStrokesTwentyFiveApartGetABreak) {
  // d^2 = 625 > 400: a drop element of code 18 between the strokes. The delayed-strokes stage then
  // measures the gap between them in the core band's upper third, where both reach furthest: from
  // the first stroke's right edge to the second's left edge, with no slant. That is more than 5/12
  // of the writing step and, the word's only gap, more than half of it: a wide break (code 20).
  Analysis a(TwoStrokes(25));
  Expect(a,
         {
             {X_BRK, 1, 1, 1, -1, 6, kXrLastInLetter},
             // The first stroke, a straight stick from a lower start (code 7) up to an upper end
             // (code 3) on its own, is no curve: the delayed-strokes stage turns it, its start
             // becoming code 3 (type 11) and its end code 7.
             {11, 1, 3, 1, 0, 6, kXrNextToBreak},
             // The first stroke's END, now code 7: type 24; no link before a break.
             {24, 16, 17, 17, -1, 6, kXrNextToBreak},
             // The drop element from the first stroke's last point to the second's first (the pen
             // lift at 18 between them), a wide break: type 1, last in its letter.
             {X_BRK, 17, 19, 0, -1, 6, kXrLastInLetter},
             // The second stroke's BEG with its lower start (code 7): type 31.
             {31, 19, 21, 19, -1, -1, kXrNextToBreak},
             {6, 33, 36, 35, -1, -1, 0},
             {24, 50, 51, 51, 0, 6, kXrNextToBreak},
             {X_BRK, 51, 51, 51, -1, 6, kXrLastInLetter},
         },
         "break");
}

TEST(GoldenXr, ASharpSidewaysTurnIsAnAngle) {
  // Down to the right from the top of the band to (140, 174), then sharply down to the left to the
  // base line: the apex (point 21) is no extremum, and the turn stands clear of the stroke's ends.
  Analysis a(WorkBlock::Trace({Join(Line(100, 134, 140, 174, 21), Line(140, 174, 100, 214, 21))}));
  Expect(a,
         {
             {X_BRK, 1, 1, 1, -1, 6, kXrLastInLetter},
             // The BEG with the upper start (code 3): type 11; the angle overlaps the path to the next
             // element: no link.
             {11, 1, 3, 1, 0, 6, kXrNextToBreak},
             // The angle: its inside opens to the left (direction 128), so code 17: type 48. Height:
             // no upper or lower class of its own, measured between the stroke's top (134), bottom
             // (214) and its own point (174): 40 against 80, ratio 50, class 6.
             {48, 20, 22, 21, 6, 6, 0},
             // The END with the lower end (code 7). The piece from the start down to it (zone 4 to
             // zone 10) bulges far to the right and bends clockwise in its lower half: the S, Z and
             // D arc rules make the stroke's last lower arc a lower tip drawn forward (code 11): type
             // 29.
             {29, 39, 41, 41, 0, 6, kXrNextToBreak},
             {X_BRK, 41, 41, 41, -1, 6, kXrLastInLetter},
         },
         "angle");
}

TEST(GoldenXr, AStrokeCrossingItselfIsAnalysed) {
  // A loop crossing itself once (the crossing stage's pair is checked on the element list by the
  // crossing tests; its coding comes with the crossing analysis).
  Stroke loop;
  for (int k = 0; k <= 40; ++k) {
    const double t = -1.6 + 0.08 * k;
    loop.emplace_back(140 + static_cast<int>(std::lround(30 * (t * t - 1))),
                      174 + static_cast<int>(std::lround(30 * t * (t * t - 1))));
  }
  Analysis a(WorkBlock::Trace({loop}));
  ASSERT_EQ(a.result, 0);
  CursiveInvariants::Check(a.trace, a.rc, a.xrdata);
}

// Up from the base line to the top of the band, a short stretch down to the right (`dx` wide, `dy`
// tall) and then down to the left to the base line: a downstroke with a sideways corner near its top.
std::vector<PS_point_type> BulgingDownstroke(int dx, int dy) {
  Stroke s = Line(100, 214, 140, 134, 21);
  for (int i = 1; i <= 10; ++i)
    s.emplace_back(140 + dx * i / 10, 134 + dy * i / 10);
  for (int i = 1; i <= 30; ++i)
    s.emplace_back(140 + dx - (dx + 10) * i / 30, 134 + dy + (80 - dy) * i / 30);
  return WorkBlock::Trace({s});
}

TEST(GoldenXr, ADownstrokeBulgingSidewaysGetsASideExtremum) {
  struct Case {
    const char* name;
    int dx, dy, penalty, topEnd, sideBeg, footBeg;
  } cases[] = {
      // Wide and sharp: a strong side extremum on the first half of the downstroke, penalty 6.
      {"strong", 30, 20, 6, 24, 28, 59},
      // Narrower: a weak one, penalty 2.
      {"weak", 20, 16, 2, 25, 28, 60},
  };
  for (const Case& c : cases) {
    Analysis a(BulgingDownstroke(c.dx, c.dy));
    Expect(a,
           {
               {X_BRK, 1, 1, 1, -1, 6, kXrLastInLetter},
               // The BEG with the lower start (code 7): type 31.
               {31, 1, 2, 1, 0, 6, kXrNextToBreak},
               // The top: a wide upper turn (code 2) drawn rightward, type 7, the last of its letter.
               // Height: 80 up against 80 down, class 9.
               {7, 20, c.topEnd, 21, 9, -1, kXrLastInLetter},
               // The side extremum that the last stage puts between the top and the foot: code 40,
               // type 60, covering a third of the way from the top's point to the corner up to the
               // corner (point 30 of the trace, (170, 154) for the strong case).
               // Height: the corner's own zone between the stroke's top and bottom, 9.
               {60, c.sideBeg, 31, 30, 9, 6, 0},
               // The END with the lower end (code 7): type 24.
               {24, c.footBeg, 61, 61, 0, 6, kXrNextToBreak},
               {X_BRK, 61, 61, 61, -1, 6, kXrLastInLetter},
           },
           c.name);
    EXPECT_EQ(a.elements[3].penalty, c.penalty) << c.name;
  }
}

// The penalties of the elements, in order.
void ExpectPenalties(const Analysis& a, const std::vector<int>& want, const char* name) {
  ASSERT_EQ(a.xrdata.len, static_cast<int64_t>(want.size())) << name;
  for (size_t k = 0; k < want.size(); ++k)
    EXPECT_EQ(a.elements[k].penalty, want[k]) << name << " element " << k;
}

TEST(GoldenXr, AnLWithItsLoopAboveTheCrossingIsAnUpperLoop) {
  // Up to the right from the base line to (150, 90), over a half circle of radius 10 to the left to
  // (130, 90), and straight down to the base line: the downstroke crosses the upstroke at about
  // (130, 140), the loop's top (y 80) standing above the band.
  Stroke l = Line(100, 214, 150, 90, 25);
  for (int k = 1; k <= 10; ++k) {
    const double angle = M_PI * k / 10;
    l.emplace_back(140 + static_cast<int>(std::lround(10 * std::cos(angle))),
                   90 - static_cast<int>(std::lround(10 * std::sin(angle))));
  }
  Analysis a(WorkBlock::Trace({Join(l, Line(130, 90, 130, 214, 25))}));
  Expect(a,
         {
             {X_BRK, 1, 1, 1, -1, 6, kXrLastInLetter},
             // The BEG with the lower start (code 7): type 31.
             {31, 1, 2, 1, 0, -1, kXrNextToBreak},
             // The crossing pair holds one element, the top (a wide upper turn drawn leftward, that
             // is backward): an upper loop (code 4) whose apex is the top; drawn backward it is no
             // thin pair of arcs, and its apex in zone 2 keeps it from the closed-loop decision; too
             // tall to be small, it takes the apex's direction and the zone of its top (2). The pair
             // becomes one element from the upstroke's passage to the downstroke's, its point the
             // apex's; the arc stage replaces only forward upper loops, so it stays: type 40.
             {40, 9, 52, 31, -1, -1, 0},
             {24, 58, 59, 59, -1, 6, kXrNextToBreak},
             {X_BRK, 59, 59, 59, -1, 6, kXrLastInLetter},
         },
         "l");
  // The loop: 10 for type 40, 4 for zone 2 and 6 more for an upper loop that high, then 8 for
  // neighbours 7 zones away on both sides (zone 9), capped at 18.
  ExpectPenalties(a, {5, 2, 18, 2, 5}, "l");
}

TEST(GoldenXr, AnOClosedByANearTouchBecomesItsStartBottomAndEnd) {
  // A circle of radius 30 about (120, 174) drawn counterclockwise from 60 degrees through 410: its
  // end comes within 5 of its start without crossing it.
  Stroke o;
  for (int k = 0; k <= 35; ++k) {
    const double angle = M_PI / 180 * (60 + 10 * k);
    o.emplace_back(120 + static_cast<int>(std::lround(30 * std::cos(angle))),
                   174 - static_cast<int>(std::lround(30 * std::sin(angle))));
  }
  Analysis a(WorkBlock::Trace({o}));
  Expect(a,
         {
             {X_BRK, 1, 1, 1, -1, 6, kXrLastInLetter},
             // The loop-closing pair between the end and the start holds one lower extremum, the
             // bottom: a lower loop, whose apex drawn backward low in the band makes it closed
             // (code 5, backward, other bit 0). The bottom, a wide lower turn in the loop's
             // direction, is kept inside it as code 34. The arc stage splits the closed loop in
             // three: the stroke's start (an upper arc overlapping the loop) becomes the opening
             // `_CDL_` (code 27): type 38.
             {38, 1, 8, 1, 0, -1, kXrNextToBreak},
             // The bottom kept inside, code 34 drawn backward: type 21.
             {21, 19, 26, 22, -1, -1, 0},
             // The loop leaves the list and the stroke's end, which ends where it ends, becomes
             // code 26: type 37.
             {37, 35, 36, 36, -1, 6, kXrNextToBreak},
             {X_BRK, 36, 36, 36, -1, 6, kXrLastInLetter},
         },
         "o");
  // 8 for type 38 (zone 5, nothing added, the head before it); 8 for type 21 plus 4 for neighbours 4
  // zones away on both sides; 8 for type 37 (the last element).
  ExpectPenalties(a, {5, 8, 12, 8, 5}, "o");
}

TEST(GoldenXr, AStickDrawnUpAndBackDownIsOneElement) {
  // Along the base line to (100, 214), up to (100, 120) and back down along itself to (103, 214).
  Stroke stick =
      Join(Line(60, 214, 100, 214, 9), Join(Line(100, 214, 100, 120, 20), Line(100, 120, 103, 214, 20)));
  Analysis a(WorkBlock::Trace({stick}));
  Expect(a,
         {
             {X_BRK, 1, 1, 1, -1, 6, kXrLastInLetter},
             // The BEG with the lower start (code 7) over the flat lead-in: nearly horizontal, drawn
             // rightward, the arc stage makes it the lower tip 11, backward: type 22.
             {22, 1, 10, 1, 0, -1, kXrNextToBreak},
             // The stick crossing holds one narrow upper turn (code 3) and nothing else, and its
             // earlier passage runs along the slant: an `_IU_` (code 3) with the turn's direction,
             // its point the turn's. Merged from the upstroke's start to the downstroke's end, which
             // is the stroke's end after an opening element: it becomes a stroke end (type 18).
             {18, 8, 47, 28, -1, 6, 0},
             {24, 46, 47, 47, -1, 6, kXrNextToBreak},
             {X_BRK, 47, 47, 47, -1, 6, kXrLastInLetter},
         },
         "stick");
  // 4 for type 22; 2 for type 18 and 2 for zone 3, plus 8 for neighbours 7 zones away (zone 10); 2.
  ExpectPenalties(a, {5, 4, 12, 2, 5}, "stick");
}

TEST(GoldenXr, ASmallLoopAtAStrokesEndTakesItsEnd) {
  // Along the base line to (160, 214), a circle of radius 12 counterclockwise from its bottom, and a
  // short tail to (180, 220).
  Stroke tail = Line(100, 214, 160, 214, 13);
  for (int k = 1; k <= 16; ++k) {
    const double angle = M_PI / 180 * (-90 + 22.5 * k);
    tail.emplace_back(160 + static_cast<int>(std::lround(12 * std::cos(angle))),
                      202 - static_cast<int>(std::lround(12 * std::sin(angle))));
  }
  Analysis a(WorkBlock::Trace({Join(tail, Line(160, 214, 180, 220, 5))}));
  Expect(a,
         {
             {X_BRK, 1, 1, 1, -1, 6, kXrLastInLetter},
             // The BEG over the flat stretch becomes the lower tip 11: type 22.
             {22, 1, 15, 1, 0, -1, kXrNextToBreak},
             // The crossing pair holds the circle's top: an upper loop, but 24 wide and high it is
             // small both ways and becomes the small upper loop 29 (other bit 2): type 41. The END
             // after it, a lower arc ending within the loop's end, is taken by the loop.
             {41, 10, 32, 21, -1, 6, kXrNextToBreak},
             {X_BRK, 32, 32, 32, -1, 6, kXrLastInLetter},
         },
         "tail");
  // 4 for type 22; 6 for type 41 in zone 8 with nothing after it.
  ExpectPenalties(a, {5, 4, 6, 5}, "tail");
}

TEST(GoldenXr, AWordInThreePartsGetsAJoiningAndAWideBreak) {
  // Three upstrokes over the core band, the second 8 to the right of the first and the third 60 to
  // the right of the second.
  Analysis a(WorkBlock::Trace(
      {Line(100, 214, 100, 134, 9), Line(108, 214, 108, 134, 9), Line(168, 214, 168, 134, 9)}));
  Expect(a,
         {
             {X_BRK, 1, 1, 1, -1, 6, kXrLastInLetter},
             // Each stroke, a straight stick from a lower start up to an upper end, is turned: its
             // start becomes code 3 (type 11) and its end code 7 (type 24).
             {11, 1, 2, 1, 0, -1, kXrNextToBreak},
             {24, 8, 9, 9, -1, 6, kXrNextToBreak},
             // Both gaps start as ordinary breaks. The first is within 5/12 of the writing step and
             // stays one in the first pass; beside the other gap it is narrow (at most a quarter of
             // it), so the second pass joins it: code 1 with other bit 2, type 3, marked as a joined
             // break. Its range runs from the first stroke's last point to the second's first.
             {X_BRK_JOIN, 9, 11, 0, -1, 6, kXrLastInLetter},
             {11, 11, 12, 11, -1, -1, kXrNextToBreak},
             {24, 18, 19, 19, -1, 6, kXrNextToBreak},
             // The second gap is wider than 5/12 of the step: a wide break (code 20), the word's only
             // one and more than half a step, so it stays: type 1.
             {X_BRK, 19, 21, 0, -1, 6, kXrLastInLetter},
             {11, 21, 22, 21, -1, -1, kXrNextToBreak},
             {24, 28, 29, 29, -1, 6, kXrNextToBreak},
             {X_BRK, 29, 29, 29, -1, 6, kXrLastInLetter},
         },
         "three parts");
  EXPECT_EQ(a.elements[3].attrib & kXrDelayedBreak, kXrDelayedBreak);
  EXPECT_EQ(a.elements[6].attrib & kXrDelayedBreak, 0);
}

TEST(GoldenXr, AnIsDotWrittenLastStandsBeforeItsTop) {
  // A lead-in along the base line, the i's body up to the band's top and back down along itself,
  // then its dot above it, written last.
  Stroke body = Join(Line(100, 214, 110, 134, 12), Line(110, 134, 118, 214, 12));
  Analysis a(
      WorkBlock::Trace({Join(Line(70, 214, 100, 214, 6), body), {{110, 105}, {111, 106}, {112, 105}}}));
  Expect(a,
         {
             {X_BRK, 1, 1, 1, -1, 6, kXrLastInLetter},
             // The stroke's start over the flat lead-in: a lower tip (code 11), backward: type 22.
             {22, 1, 7, 1, 0, -1, kXrNextToBreak},
             // The dot, a point (code 16): written last, the placement puts it before the upper
             // element nearest to it in x below it, the i's top: type 52.
             {52, 30, 32, 30, -1, 6, kXrLastInLetter},
             // The body, drawn up and back down along itself: a stick crossing holding one narrow
             // upper turn, an `_IU_` of mark 9: type 12.
             {12, 8, 27, 17, -1, 6, 0},
             {24, 27, 28, 28, -1, 6, kXrNextToBreak},
             {X_BRK, 28, 28, 28, -1, 6, kXrLastInLetter},
         },
         "i");
}

TEST(GoldenXr, ATBarWrittenAfterTheWordStandsBeforeTheStem) {
  // A stem from above the band down to the base line with a short tail, an n-like second letter, and
  // last the bar across the stem.
  Stroke stem = Join(Line(100, 94, 100, 214, 16), Line(100, 214, 130, 180, 6));
  Stroke second = Join(Line(140, 214, 150, 134, 10), Line(150, 134, 160, 214, 10));
  Analysis a(WorkBlock::Trace({stem, second, Line(85, 140, 118, 140, 8)}));
  Expect(a,
         {
             {X_BRK, 1, 1, 1, -1, 6, kXrLastInLetter},
             // The bar, a crossing bar of the picture stage (code 13) tied to the stem by its
             // crossing pair: the placement puts it before the upper element of the ink it crosses,
             // the stem's start, and marks it placed by a crossing (other bit 2): type 54.
             {54, 43, 50, 47, -1, 6, kXrNextToBreak},
             // The stem's start at its top (code 3): type 11.
             {11, 1, 2, 1, 0, 6, 0},
             {19, 15, 17, 16, -1, 6, 0},
             {18, 20, 21, 21, -1, 6, kXrNextToBreak},
             {X_BRK_GAP, 21, 23, 0, -1, 6, kXrLastInLetter},
             {31, 23, 24, 23, -1, 6, kXrNextToBreak},
             {12, 25, 39, 32, -1, 6, 0},
             {24, 40, 41, 41, 0, 6, kXrNextToBreak},
             {X_BRK, 41, 41, 41, -1, 6, kXrLastInLetter},
         },
         "t");
}

TEST(GoldenXr, AnSShapedDownstrokeGetsAZElement) {
  // Up to the band's top, down along a full sine period 18 wide (first bulging right, then left) to
  // the base line, and a short tail.
  Stroke s;
  for (int i = 0; i <= 30; ++i) {
    const double t = i / 30.0;
    s.emplace_back(120 + static_cast<int>(std::lround(18 * std::sin(2 * M_PI * t))),
                   134 + static_cast<int>(std::lround(80 * t)));
  }
  Analysis a(WorkBlock::Trace({Join(Join(Line(90, 214, 120, 134, 12), s), Line(120, 214, 150, 190, 6))}));
  ASSERT_EQ(a.result, 0);
  // Between the kept upper turn at the top and the loop's end element the piece's first half bends
  // clockwise and its second counterclockwise: a Z element (code 36), type 51, inserted right after
  // the upper element, covering the piece.
  bool found = false;
  for (int64_t k = 1; k + 1 < a.xrdata.len; ++k)
    if (a.elements[k].type == 51) {
      found = true;
      EXPECT_EQ(a.elements[k - 1].type, 8) << k;
      EXPECT_EQ(XrIBeg(&a.elements[k]), 12);
      EXPECT_EQ(XrIEnd(&a.elements[k]), 37);
    }
  EXPECT_TRUE(found);
  CursiveInvariants::Check(a.trace, a.rc, a.xrdata);
}

TEST(GoldenXr, AFinalFullStopWithTheLineGivenStaysLast) {
  // A downstroke with a tail, then a dot on the base line to its right. With the line given the
  // punctuation rules are off (byte 145 bit 0): no letter element below the dot takes it, so the
  // placement leaves it last.
  Analysis a(WorkBlock::Trace({Join(Line(100, 134, 100, 214, 9), Line(100, 214, 130, 180, 5)),
                               {{140, 212}, {141, 213}, {140, 214}}}));
  Expect(a,
         {
             {X_BRK, 1, 1, 1, -1, 6, kXrLastInLetter},
             {11, 1, 2, 1, 0, 6, kXrNextToBreak},
             {19, 9, 10, 9, -1, 6, 0},
             {18, 12, 13, 13, -1, 6, kXrNextToBreak},
             {X_BRK_GAP, 13, 15, 0, -1, 6, kXrLastInLetter},
             // The dot, a point (code 16): type 52, last.
             {52, 15, 17, 15, -1, 6, kXrNextToBreak},
             {X_BRK, 17, 17, 17, -1, 6, kXrLastInLetter},
         },
         "full stop");
}

TEST(GoldenXr, AFinalFullStopOnAMeasuredLineIsKeptLastAsPunctuation) {
  // Two peaks written as one stroke over the core band, then a dot on the base line to their right.
  // The line is not given: the line stage measures it from the word (text mode, offset 148 = 16), and
  // byte 144 bit 7 turns the punctuation rules on.
  Stroke peaks = Join(Join(Line(70, 214, 100, 134, 9), Line(100, 134, 110, 214, 9)),
                      Join(Line(110, 214, 130, 134, 9), Line(130, 134, 140, 214, 9)));
  Analysis a(WorkBlock::Trace({peaks, {{150, 212}, {151, 213}, {150, 214}}}), 214, 0,
             kMeasuredWithPunctuation);
  EXPECT_EQ(RCGetH(&a.rc, 148), 16);
  Expect(a,
         {
             {X_BRK, 1, 1, 1, -1, 6, kXrLastInLetter},
             // The stroke's BEG took the lower extremum at its start (code 7): type 31.
             {31, 1, 2, 1, 0, 6, kXrNextToBreak},
             // The first peak, a narrow upper turn (code 3) drawn rightward: type 6.
             {6, 9, 9, 9, -1, 6, 0},
             // The valley between the peaks, a lower turn (code 7), drawn backward for a lower turn:
             // type 19, closing the first letter.
             {19, 17, 17, 17, -1, 6, kXrLastInLetter},
             {6, 25, 25, 25, -1, 6, 0},
             // The END took the lower extremum at the foot of the second peak: type 24.
             {24, 32, 33, 33, 0, 6, kXrNextToBreak},
             // The pen lift before the dot: an ordinary break (code 18) that neither gap rule
             // changes, one gap alone and within 5/12 of the writing step: type 2.
             {X_BRK_GAP, 33, 35, 0, -1, 6, kXrLastInLetter},
             // The dot, a point (code 16) of the picture stage. With the punctuation rules on and the
             // line measured (offset 148 is not 32), the apostrophe rule comes first and refuses it
             // (its middle lies below the top third of the band); then, neither first in the word
             // nor a bar, it is a low point (height zone 7 or more) standing last: punctuation, kept
             // where it is and given no drop. Type 52, last.
             {52, 35, 37, 35, -1, 6, kXrNextToBreak},
             {X_BRK, 37, 37, 37, -1, 6, kXrLastInLetter},
         },
         "full stop, measured");
}

// A u: a lead-in to the band's top, a cup down to the base line and up again, and its second stem
// down to the base line.
Stroke LetterU() {
  return Join(Join(Line(90, 150, 100, 134, 4), Arch(100, -1)), Line(180, 134, 185, 214, 9));
}

TEST(GoldenXr, AnUmlautOverAUDrawnAsOneStrokeOrAsTwoDots) {
  // Offset 6 bit 1 set: umlauts asked for. Drawn as one short stroke across above the u, the mark
  // is a bar of the picture stage (code 13); no crossing ties it, so the placement puts it before
  // the upper element nearest to it in x, the second stem's top (a retraced stick, code 3 of mark 9,
  // type 12): type 58.
  Analysis stroke(WorkBlock::Trace({LetterU(), Line(115, 110, 165, 110, 8)}), 214, 2);
  Expect(stroke,
         {
             {X_BRK, 1, 1, 1, -1, 6, kXrLastInLetter},
             {31, 1, 2, 1, 0, 6, kXrNextToBreak},
             {6, 3, 5, 4, -1, -1, 0},
             {20, 16, 23, 19, -1, -1, kXrLastInLetter},
             {58, 44, 51, 48, -1, 6, kXrLastInLetter},
             {12, 28, 39, 34, -1, 6, 0},
             {24, 41, 42, 42, -1, 6, kXrNextToBreak},
             {X_BRK, 42, 42, 42, -1, 6, kXrLastInLetter},
         },
         "umlaut stroke");
  // Drawn as two dots, each a point (code 16) of the picture stage: the pair rule finds them too far
  // apart to meet, so each goes before the top nearest to it: the first stem's top and the second's.
  Analysis dots(WorkBlock::Trace(
                    {LetterU(), {{118, 108}, {119, 110}, {120, 108}}, {{160, 108}, {161, 110}, {162, 108}}}),
                214, 2);
  Expect(dots,
         {
             {X_BRK, 1, 1, 1, -1, 6, kXrLastInLetter},
             {31, 1, 2, 1, 0, 6, kXrNextToBreak},
             {52, 44, 46, 44, -1, 6, kXrLastInLetter},
             {6, 3, 5, 4, -1, -1, 0},
             {20, 16, 23, 19, -1, -1, kXrLastInLetter},
             {52, 48, 50, 50, -1, 6, kXrLastInLetter},
             {12, 28, 39, 34, -1, 6, 0},
             {24, 41, 42, 42, -1, 6, kXrNextToBreak},
             {X_BRK, 42, 42, 42, -1, 6, kXrLastInLetter},
         },
         "umlaut dots");
}

TEST(GoldenXr, AMovedWordGivesTheSameElementsWithMovedBoxes) {
  const std::vector<PS_point_type> word = TwoStrokes(25);
  struct Move {
    int dx, dy;
  } moves[] = {{37, 0}, {-60, 0}, {25, 41}, {0, -30}};
  Analysis base(word);
  ASSERT_EQ(base.result, 0);
  for (const Move& m : moves) {
    std::vector<PS_point_type> moved = word;
    for (PS_point_type& p : moved)
      if (p.y != kPenUp) {
        p.x = static_cast<int16_t>(p.x + m.dx);
        p.y = static_cast<int16_t>(p.y + m.dy);
      }
    Analysis a(moved, 214 + m.dy);
    ASSERT_EQ(a.result, 0);
    ASSERT_EQ(a.xrdata.len, base.xrdata.len) << m.dx << "," << m.dy;
    for (int64_t k = 0; k < a.xrdata.len; ++k) {
      xrd_el_type e = a.elements[k], b = base.elements[k];
      _RECT box = XrBox(&e), want = XrBox(&b);
      if (want.left <= want.right) {
        want.left = static_cast<int16_t>(want.left + m.dx);
        want.right = static_cast<int16_t>(want.right + m.dx);
        want.top = static_cast<int16_t>(want.top + m.dy);
        want.bottom = static_cast<int16_t>(want.bottom + m.dy);
      }
      EXPECT_EQ(box.left, want.left) << k;
      EXPECT_EQ(box.top, want.top) << k;
      std::memset(e.box, 0, sizeof e.box);
      std::memset(b.box, 0, sizeof b.box);
      EXPECT_EQ(std::memcmp(&e, &b, sizeof e), 0) << m.dx << "," << m.dy << " element " << k;
    }
  }
}

}  // namespace GoldenXrTest
