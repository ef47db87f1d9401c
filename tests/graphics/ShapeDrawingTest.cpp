// Shape drawing: hand-drawn pixel fixtures of each family and verb at depths 1 and 4, the arc
// rules, lines in every octant, polygons, live ink, and consistency checks between the row scanner,
// the region path and the per-pixel path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "graphics/Blitter.h"
#include "tests/graphics/ShapeTestSupport.h"

namespace {

// Draws shapes through a port into a small in-memory pixel map and compares the result with
// expected pixels written as text. A test calls Canvas to install a fresh white map, issues
// drawing calls on the port, then checks Art against Rows. Canvas replaces the map but leaves the
// pen's size and mode alone, so within a test a later fixture depends on the pen set by an earlier
// one. Where no picture is written out, two routes to the same shape are drawn and compared. Rect
// and Point list the vertical coordinate first, while MoveTo, LineTo and the map's Get take the
// horizontal one first.
class ShapeDrawingTest : public ShapePortTest {};

// The fields are top, left, bottom, right, and the last two are exclusive: pixels run over rows 1
// to 8 and columns 1 to 10. On a 12 x 10 canvas that leaves a white border one pixel wide, where
// any overdraw would show.
const Rect kWide{1, 1, 9, 11};  // 10 x 8
const Rect kSquare{0, 0, 10, 10};

TEST_F(ShapeDrawingTest, FramedRectsAndTheSmallRectRule) {
  Canvas(12, 10);
  FrameRect(&kWide);
  EXPECT_EQ(Art(), Rows({"............", ".##########.", ".#........#.", ".#........#.", ".#........#.",
                         ".#........#.", ".#........#.", ".#........#.", ".##########.", "............"}));
  Canvas(12, 10);
  PenSize(2, 2);
  FrameRect(&kWide);
  EXPECT_EQ(Art(), Rows({"............", ".##########.", ".##########.", ".##......##.", ".##......##.",
                         ".##......##.", ".##......##.", ".##########.", ".##########.", "............"}));
  // No larger than twice the pen: the whole Rect.
  Canvas(6, 6);
  // The 2 x 2 pen set above is still in force. This rect is 4 x 4, exactly twice the pen, so the
  // borders from opposite sides meet and no interior is left. With a 1 x 1 pen the fixture would
  // have a hole.
  Rect small{1, 1, 5, 5};
  FrameRect(&small);
  EXPECT_EQ(Art(), Rows({"......", ".####.", ".####.", ".####.", ".####.", "......"}));
}

TEST_F(ShapeDrawingTest, VerbsAtDepthFour) {
  const Rect r{1, 1, 7, 9};
  Canvas(10, 8, 4);
  FrameOval(&r);
  EXPECT_EQ(Art(), Rows({"..........", "...FFFF...", ".FF....FF.", ".F......F.", ".F......F.", ".FF....FF.",
                         "...FFFF...", ".........."}));
  Canvas(10, 8, 4);
  TestPattern five(4, 5);
  // FillOval is handed its own pattern, so the port's pen pattern is noted here to check that the
  // same handle is back afterwards. A fill that left its pattern behind would change every later
  // paint.
  PatternHandle pen = fPort.fgPat;
  FillOval(&r, five.Pattern());
  EXPECT_EQ(fPort.fgPat, pen);
  EXPECT_EQ(Art(), Rows({"..........", "...5555...", ".55555555.", ".55555555.", ".55555555.", ".55555555.",
                         "...5555...", ".........."}));
  // A background of 3 makes both verbs visible: inverting flips all four bits, so 3 becomes 15 - 3
  // = 12, shown as C, while the erase further down leaves 0, shown as a dot.
  Canvas(10, 8, 4).Fill(3);
  InvertRect(&r);
  EXPECT_EQ(Art(), Rows({"3333333333", "3CCCCCCCC3", "3CCCCCCCC3", "3CCCCCCCC3", "3CCCCCCCC3", "3CCCCCCCC3",
                         "3CCCCCCCC3", "3333333333"}));
  Canvas(10, 8, 4).Fill(3);
  EraseOval(&r);
  EXPECT_EQ(Art(), Rows({"3333333333", "333....333", "3........3", "3........3", "3........3", "3........3",
                         "333....333", "3333333333"}));
  Canvas(10, 8, 4);
  PaintRoundRect(&r, 4, 4);
  EXPECT_EQ(Art(), Rows({"..........", "..FFFFFF..", ".FFFFFFFF.", ".FFFFFFFF.", ".FFFFFFFF.", ".FFFFFFFF.",
                         "..FFFFFF..", ".........."}));
}

TEST_F(ShapeDrawingTest, OvalsOfEvenAndOddSize) {
  Canvas(12, 10);
  PaintOval(&kWide);
  EXPECT_EQ(Art(), Rows({"............", "....####....", "..########..", ".##########.", ".##########.",
                         ".##########.", ".##########.", "..########..", "....####....", "............"}));
  Canvas(12, 10);
  FrameOval(&kWide);
  EXPECT_EQ(Art(), Rows({"............", "....####....", "..##....##..", ".#........#.", ".#........#.",
                         ".#........#.", ".#........#.", "..##....##..", "....####....", "............"}));
  // An odd size has a middle row and column instead of a middle edge, so the fixture must stay
  // symmetric around column 4: the top row covers columns 2 to 6.
  const Rect odd{0, 0, 9, 9};
  Canvas(10, 10);
  PaintOval(&odd);
  EXPECT_EQ(Art(), Rows({"..#####...", ".#######..", "#########.", "#########.", "#########.", "#########.",
                         "#########.", ".#######..", "..#####...", ".........."}));
  Canvas(10, 10);
  FrameOval(&odd);
  EXPECT_EQ(Art(), Rows({"..#####...", ".##...##..", "##.....##.", "#.......#.", "#.......#.", "#.......#.",
                         "##.....##.", ".##...##..", "..#####...", ".........."}));
  // A pen larger than half the oval paints it whole.
  Canvas(12, 10);
  // The oval is 10 x 8, so taking 5 off each side leaves a height of 8 - 10, below zero, and there
  // is no inner oval to cut out.
  PenSize(5, 5);
  FrameOval(&kWide);
  std::string framed = Art();
  Canvas(12, 10);
  PaintOval(&kWide);
  EXPECT_EQ(framed, Art());
}

TEST_F(ShapeDrawingTest, RoundedRects) {
  Canvas(12, 10);
  FrameRoundRect(&kWide, 4, 4);
  EXPECT_EQ(Art(), Rows({"............", "..########..", ".#........#.", ".#........#.", ".#........#.",
                         ".#........#.", ".#........#.", ".#........#.", "..########..", "............"}));
  Canvas(12, 10);
  PaintRoundRect(&kWide, 6, 6);
  EXPECT_EQ(Art(), Rows({"............", "..########..", ".##########.", ".##########.", ".##########.",
                         ".##########.", ".##########.", ".##########.", "..########..", "............"}));
  // A corner of 0 x 0 is a plain rect for every verb.
  void (*rects[])(const Rect*) = {FrameRect, PaintRect, EraseRect, InvertRect};
  // Both tables must list the verbs in the same order, since one index picks the plain call and
  // its rounded counterpart.
  void (*roundRects[])(const Rect*, long, long) = {FrameRoundRect, PaintRoundRect, EraseRoundRect,
                                                   InvertRoundRect};
  for (long verb = 0; verb < 4; ++verb) {
    Canvas(12, 10).Fill(1);
    // One white pixel inside the rect on a black canvas tells the four verbs apart: framing leaves
    // it white, painting covers it, erasing turns the whole rect white, and inverting leaves it as
    // the only black pixel in a white rect. On a plain white canvas an erase would change nothing.
    fCanvas->Set(3, 3, 0);
    rects[verb](&kWide);
    std::string expected = Art();
    Canvas(12, 10).Fill(1);
    fCanvas->Set(3, 3, 0);
    roundRects[verb](&kWide, 0, 0);
    EXPECT_EQ(Art(), expected) << "verb " << verb;
  }
}

// One wedge of the 10 x 10 circle: where it starts and how far it sweeps, in degrees, with the
// expected rows. Angle 0 points up and positive sweeps run clockwise, so start 0 with arc 90 is
// the top right quarter. The rows hold no line ends; the test adds them when it joins the rows.
struct ArcCase {
  long start;
  long arc;
  const char* art[10];
};

TEST_F(ShapeDrawingTest, ArcsByQuadrantHalfAndTurn) {
  const char* whole[10] = {"...####...", ".########.", ".########.", "##########", "##########",
                           "##########", "##########", ".########.", ".########.", "...####..."};
  const ArcCase cases[] = {
      {0,
       90,
       {".....##...", ".....####.", ".....####.", ".....#####", ".....#####", "..........", "..........",
        "..........", "..........", ".........."}},
      {90,
       90,
       {"..........", "..........", "..........", "..........", "..........", ".....#####", ".....#####",
        ".....####.", ".....####.", ".....##..."}},
      {180,
       90,
       {"..........", "..........", "..........", "..........", "..........", "#####.....", "#####.....",
        ".####.....", ".####.....", "...##....."}},
      {270,
       90,
       {"...##.....", ".####.....", ".####.....", "#####.....", "#####.....", "..........", "..........",
        "..........", "..........", ".........."}},
      // Halves from 90 and 270 keep to their half.
      {90,
       180,
       {"..........", "..........", "..........", "..........", "..........", "##########", "##########",
        ".########.", ".########.", "...####..."}},
      {270,
       180,
       {"...####...", ".########.", ".########.", "##########", "##########", "..........", "..........",
        "..........", "..........", ".........."}},
      // -90 from 0 is the quarter from 270 to 360.
      {0,
       -90,
       {"...##.....", ".####.....", ".####.....", "#####.....", "#####.....", "..........", "..........",
        "..........", "..........", ".........."}},
      // Over 180 with both rays up: above the center everything outside the wedge.
      {45,
       270,
       {"..........", "..........", ".#......#.", "###....###", "####..####", "##########", "##########",
        ".########.", ".########.", "...####..."}},
      {0,
       0,
       {"..........", "..........", "..........", "..........", "..........", "..........", "..........",
        "..........", "..........", ".........."}},
  };
  for (const ArcCase& c : cases) {
    Canvas(10, 10);
    PaintArc(&kSquare, c.start, c.arc);
    std::string expected;
    for (const char* row : c.art)
      expected += std::string(row) + "\n";
    EXPECT_EQ(Art(), expected) << "start " << c.start << " arc " << c.arc;
  }
  // A sweep of a full turn or more, in either direction, gives the whole oval, so the start of 30
  // must leave no trace. 400 checks that the excess is not taken as a 40 degree wedge.
  for (long arc : {360L, -360L, 400L}) {
    Canvas(10, 10);
    PaintArc(&kSquare, 30, arc);
    std::string expected;
    for (const char* row : whole)
      expected += std::string(row) + "\n";
    EXPECT_EQ(Art(), expected) << "arc " << arc;
  }
  Canvas(10, 10);
  // Framing an arc draws just the curved edge. The two rays to the center stay undrawn, which is
  // why column 5 is white below the top row.
  FrameArc(&kSquare, 0, 90);
  EXPECT_EQ(Art(), Rows({".....##...", ".......##.", "........#.", ".........#", ".........#", "..........",
                         "..........", "..........", "..........", ".........."}));
}

TEST_F(ShapeDrawingTest, ArcsDrawOnlyInPatternModesAndWithThePenShown) {
  Canvas(10, 10);
  // Modes 0 and 7 lie below the pattern modes, which the random line test draws from 8 to 15. The
  // second call sweeps a full turn, so the refusal is checked for a whole oval as well as for a
  // wedge.
  DrawArc(&kSquare, false, 10, 10, 0, fPort.fgPat, 0, 90);
  DrawArc(&kSquare, false, 10, 10, 7, fPort.fgPat, 0, 360);
  // From here to ShowPen the mode is a valid one, and the hidden pen alone must keep the arc, the
  // oval and the rect off the canvas.
  HidePen();
  PaintArc(&kSquare, 0, 90);
  PaintOval(&kSquare);
  PaintRect(&kSquare);
  ShowPen();
  std::string blank;
  for (int row = 0; row < 10; ++row)
    blank += "..........\n";
  EXPECT_EQ(Art(), blank);
}

// The quarters scanned row by row cover exactly the pixels of the oval drawn from its region.
TEST_F(ShapeDrawingTest, FourQuartersCoverThePaintedOval) {
  // The list mixes even and odd sizes, offsets from the corner, and very flat and very tall ovals.
  // With an odd side such as 9 the center falls inside a pixel, where a rounding difference
  // between the quarters would leave a gap.
  for (const Rect& r : {Rect{0, 0, 10, 10}, Rect{1, 1, 9, 11}, Rect{0, 0, 9, 9}, Rect{2, 3, 17, 24},
                        Rect{0, 0, 30, 7}, Rect{0, 0, 5, 31}}) {
    Canvas(32, 32);
    PaintOval(&r);
    std::string oval = Art();
    Canvas(32, 32);
    for (long start : {0, 90, 180, 270})
      PaintArc(&r, start, 90);
    EXPECT_EQ(Art(), oval) << r.top << " " << r.left << " " << r.bottom << " " << r.right;
  }
}

TEST_F(ShapeDrawingTest, TheArcCacheHitsAndEvictsInRingOrder) {
  Canvas(40, 40);
  // Counted after Canvas has set up the port, so any later rise comes from regions the drawing
  // calls keep.
  const Size handles = gHandlesUsed;
  FrameOval(&kSquare);
  EXPECT_TRUE(ArcRegionCached(&kSquare, 10, 10, 1, 1));
  // The pen size is part of what identifies an entry. A framed oval is stored under its pen, here
  // 1 x 1, and a solid one under -1, -1, so framing must not make the solid form appear cached.
  EXPECT_FALSE(ArcRegionCached(&kSquare, 10, 10, -1, -1));
  const Size cached = gHandlesUsed;
  EXPECT_GT(cached, handles);
  FrameOval(&kSquare);  // a hit makes no region
  EXPECT_EQ(gHandlesUsed, cached);
  // Widths 11 to 25 add 15 different ovals to the framed one, 16 entries in all, which just fills
  // the cache. The first entry must therefore still be there after the loop, and the next new
  // shape pushes it out.
  for (int k = 1; k < 16; ++k) {
    Rect r{0, 0, 10, static_cast<int16_t>(10 + k)};
    PaintOval(&r);
  }
  EXPECT_TRUE(ArcRegionCached(&kSquare, 10, 10, 1, 1));
  Rect seventeenth{0, 0, 30, 30};
  PaintRoundRect(&seventeenth, 8, 8);
  EXPECT_TRUE(ArcRegionCached(&seventeenth, 8, 8, -1, -1));
  EXPECT_FALSE(ArcRegionCached(&kSquare, 10, 10, 1, 1));
  ForgetArcRegions();
  EXPECT_EQ(gHandlesUsed, handles);
}

TEST_F(ShapeDrawingTest, AnotherStartUpFreesTheCachedRegions) {
  Canvas(12, 12);
  const Size handles = gHandlesUsed;
  PaintOval(&kSquare);
  EXPECT_GT(gHandlesUsed, handles);
  // The port is closed before the restart and opened again after it, so its own handles cancel out
  // in the count. What remains is the cached region: if InitGraf dropped the entry without
  // disposing of it, the final count would stay above the starting one.
  ClosePort(&fPort);
  InitGraf();
  OpenPort(&fPort);
  EXPECT_FALSE(ArcRegionCached(&kSquare, 10, 10, -1, -1));
  EXPECT_EQ(gHandlesUsed, handles);
}

TEST_F(ShapeDrawingTest, LinesFixtures) {
  Canvas(10, 10);
  MoveTo(0, 0);
  LineTo(9, 3);
  // Ten points, one per column, are shared over four rows as 2, 3, 3 and 2, so the run lengths are
  // symmetric from both ends.
  EXPECT_EQ(Art(), Rows({"##........", "..###.....", ".....###..", "........##", "..........", "..........",
                         "..........", "..........", "..........", ".........."}));
  Point location;
  GetPen(&location);
  EXPECT_EQ(location.h, 9);
  EXPECT_EQ(location.v, 3);
  Canvas(10, 6);
  PenSize(2, 2);
  MoveTo(1, 1);
  // The pen hangs right and down from each point. The line ends at column 8, row 4, so the last
  // pen square reaches column 9 and row 5, the last ones of this canvas.
  Line(7, 3);
  EXPECT_EQ(Art(),
            Rows({"..........", ".###......", ".#####....", "...#####..", ".....#####", ".......###"}));
  // A thick pen in XOR goes point by point: overlaps invert back.
  Canvas(8, 4);
  // The pen is still 2 x 2. Points at columns 1 to 4 each cover their own column and the next, so
  // columns 2 to 4 are inverted twice and return to white, while 1 and 5 are inverted once and
  // stay black.
  PenMode(kPatternXorMode);
  MoveTo(1, 1);
  LineTo(4, 1);
  EXPECT_EQ(Art(), Rows({"........", ".#...#..", ".#...#..", "........"}));
  // One point: one pen rectangle.
  Canvas(4, 4);
  PenMode(kModePattern);
  MoveTo(1, 1);
  LineTo(1, 1);
  EXPECT_EQ(Art(), Rows({"....", ".##.", ".##.", "...."}));
}

// Every octant: max(|dh|, |dv|) + 1 points, both ends drawn, one pixel per step of the major axis,
// and ties step along v.
TEST_F(ShapeDrawingTest, LinesInEveryOctant) {
  const Point center{10, 10};
  for (auto [dh, dv] : {std::pair{7, 3},
                        {3, 7},
                        {-3, 7},
                        {-7, 3},
                        {-7, -3},
                        {-3, -7},
                        {3, -7},
                        {7, -3},
                        {5, 5},
                        {-5, 5},
                        {0, 6},
                        {6, 0},
                        {-6, 0},
                        {0, -6}}) {
    Canvas(21, 21);
    MoveTo(center.h, center.v);
    Line(dh, dv);
    // The comparison is strict, so a tie such as 5, 5 counts as v-major, matching the rule stated
    // above.
    const bool majorIsH = std::abs(dh) > std::abs(dv);
    const long steps = std::max(std::abs(dh), std::abs(dv));
    long total = 0;
    for (long k = 0; k <= steps; ++k) {
      long along = 0;
      for (long m = 0; m < 21; ++m) {
        // For each step k the inner loop scans the whole row or column that crosses the major axis
        // there. For -7, 3 and k = 2 that is column 8 over all 21 rows, and exactly one pixel may
        // be set in it. The longest reach is 7 from the center at 10, so no line is clipped.
        long h = majorIsH ? center.h + (dh < 0 ? -k : k) : m;
        long v = majorIsH ? m : center.v + (dv < 0 ? -k : k);
        along += fCanvas->Get(h, v);
      }
      EXPECT_EQ(along, 1) << dh << "," << dv << " step " << k;
      total += along;
    }
    EXPECT_EQ(total, steps + 1);
    EXPECT_EQ(fCanvas->Get(center.h, center.v), 1u);
    EXPECT_EQ(fCanvas->Get(center.h + dh, center.v + dv), 1u);
  }
  // |dh| = |dv|: v is the major axis, so the first step moves v before the error test.
  Canvas(6, 6);
  MoveTo(0, 0);
  LineTo(5, 5);
  EXPECT_EQ(Art(), Rows({"#.....", ".#....", "..#...", "...#..", "....#.", ".....#"}));
}

// Run-grouped lines and per-point lines give the same pixels for random ends, pens and modes.
TEST_F(ShapeDrawingTest, GroupedAndPerPointLinesAgree) {
  // The fixed seed makes every run repeat the same trials, so the trial number in a failure
  // message is enough to reproduce it.
  std::mt19937 random(51);
  for (int trial = 0; trial < 400; ++trial) {
    const long depth = trial % 2 == 0 ? 1 : 4;
    Canvas(40, 32, depth);
    fCanvas->Randomise(random);
    // Copied after the random fill and before any drawing, so both routes start from identical
    // pixels. That matters for modes whose result depends on what is already there.
    TestPixelMap start = *fCanvas;
    TestPattern pattern(depth, 0);
    pattern.Randomise(random);
    fPort.fgPat = pattern.Pattern();
    // Pen sides run from 0 to 4, so empty pens are covered too.
    PenSize(static_cast<long>(random() % 5), static_cast<long>(random() % 5));
    PenMode(8 + static_cast<long>(random() % 8));
    // Rows run from -4 to 39 on a map 32 high and columns from -4 to 43 on one 40 wide, so lines
    // also start, end or lie beyond each edge and the clipping of both routes is compared.
    Point a{static_cast<int16_t>(random() % 44 - 4), static_cast<int16_t>(random() % 48 - 4)};
    Point b{static_cast<int16_t>(random() % 44 - 4), static_cast<int16_t>(random() % 48 - 4)};
    DrawLine(a, b);
    TestPixelMap grouped = *fCanvas;
    // Points the port at the saved copy, so the second line lands there while the first result
    // stays in grouped.
    SetPortBits(start.Map());
    SetGfxSlowBlitter(true);
    DrawLine(a, b);
    SetGfxSlowBlitter(false);
    // The pattern lives only for this trial, so the port must let go of it before the loop body
    // ends. This and the blitter switch are put back before the ASSERT, which leaves the test at
    // once when it fails.
    fPort.fgPat = GetStdPattern(kBlackPattern);
    ASSERT_TRUE(grouped == start) << "trial " << trial;
  }
}

// Records the points, given as h, v pairs, as a polygon: the first is a move and the rest are
// lines between OpenPoly and ClosePoly. The outline is not closed automatically; repeat the first
// point at the end for that. The caller owns the result and must pass it to KillPoly.
Polygon** RecordPolygon(std::initializer_list<std::pair<int, int>> points) {
  Polygon** poly = OpenPoly();
  bool first = true;
  for (auto [h, v] : points) {
    if (first)
      MoveTo(h, v);
    else
      LineTo(h, v);
    first = false;
  }
  ClosePoly();
  return poly;
}

TEST_F(ShapeDrawingTest, PolygonsOpenClosedAndSelfCrossing) {
  Polygon** open = RecordPolygon({{1, 1}, {9, 3}, {3, 8}});
  Polygon** bow = RecordPolygon({{0, 0}, {9, 9}, {9, 0}, {0, 9}, {0, 0}});
  Polygon** square = RecordPolygon({{1, 1}, {8, 1}, {8, 8}, {1, 8}, {1, 1}});
  Canvas(10, 10);
  // Only the two recorded lines appear; no line runs back from 3, 8 to 1, 1.
  FramePoly(open);
  EXPECT_EQ(Art(), Rows({"..........", ".###......", "....####..", "........##", "........#.", "......##..",
                         ".....#....", "....#.....", "...#......", ".........."}));
  // An open polygon fills as if closed.
  Canvas(10, 10);
  PaintPoly(open);
  EXPECT_EQ(Art(), Rows({"..........", ".##.......", "..#####...", "..#######.", "..######..", "...####...",
                         "...###....", "...##.....", "..........", ".........."}));
  Canvas(10, 10);
  // The edges cross in the middle, leaving a left and a right triangle. The notches above and
  // below the crossing are outside and stay white.
  PaintPoly(bow);
  EXPECT_EQ(Art(), Rows({"#.........", "##......#.", "###....##.", "####..###.", "#########.", "####..###.",
                         "###....##.", "##......#.", "#.........", ".........."}));
  Canvas(10, 10);
  // Filling covers rows and columns 1 to 7, up to but not including the edges at 8. Framing the
  // same polygon below also covers row and column 8, because the pen hangs right and down from the
  // outline.
  PaintPoly(square);
  EXPECT_EQ(Art(), Rows({"..........", ".#######..", ".#######..", ".#######..", ".#######..", ".#######..",
                         ".#######..", ".#######..", "..........", ".........."}));
  // XOR framing inverts every vertex of a closed polygon once.
  Canvas(10, 10);
  PenMode(kPatternXorMode);
  FramePoly(square);
  EXPECT_EQ(Art(), Rows({"..........", ".########.", ".#......#.", ".#......#.", ".#......#.", ".#......#.",
                         ".#......#.", ".#......#.", ".########.", ".........."}));
  Canvas(10, 10);
  // On an even width the diagonals pass each other without sharing a pixel: row 4 has column 4
  // from one and column 5 from the other. Nothing cancels at the crossing, even in XOR.
  FramePoly(bow);
  EXPECT_EQ(Art(), Rows({"#........#", "##......##", "#.#....#.#", "#..#..#..#", "#...##...#", "#...##...#",
                         "#..#..#..#", "#.#....#.#", "##......##", "#........#"}));
  // Fill restores the pen pattern.
  TestPattern pattern(1, 1);
  PatternHandle pen = fPort.fgPat;
  FillPoly(square, pattern.Pattern());
  EXPECT_EQ(fPort.fgPat, pen);
  KillPoly(open);
  KillPoly(bow);
  KillPoly(square);
}

TEST_F(ShapeDrawingTest, PolygonOffsetAndMap) {
  Polygon** poly = RecordPolygon({{10, 10}, {20, 30}, {40, 20}});
  // The bounding box must move along with the points: its top goes from 10 to 8 and its right from
  // 40 to 41, while the second point goes from 20, 30 to 21, 28.
  OffsetPoly(poly, 1, -2);
  EXPECT_EQ((*poly)->polyBBox.top, 8);
  EXPECT_EQ((*poly)->polyBBox.right, 41);
  EXPECT_EQ(PolygonPoints(*poly)[1].h, 21);
  EXPECT_EQ(PolygonPoints(*poly)[1].v, 28);
  Rect from{0, 0, 10, 10};
  Rect to{0, 0, 20, 40};
  // The target is 40 wide and 20 high against 10 x 10, so h is scaled by 4 and v by 2: the first
  // point, now at 11, 8, lands on 44, 16. It lies outside the source rect and is scaled all the
  // same.
  MapPoly(poly, &from, &to);
  EXPECT_EQ(PolygonPoints(*poly)[0].h, 44);
  EXPECT_EQ(PolygonPoints(*poly)[0].v, 16);
  // Equal rects must leave the points as they are.
  MapPoly(poly, &to, &to);
  EXPECT_EQ(PolygonPoints(*poly)[0].h, 44);
  KillPoly(poly);
}

TEST_F(ShapeDrawingTest, InkerLineSetsEveryBitInsideItsTouchedRect) {
  Canvas(10, 10, 4);
  Rect touched;
  // Draws straight into the map it is given, without the port, and returns 1 when something was
  // drawn. The points are v, h, so the end is row 8, column 7. The touched rect has exclusive far
  // edges, hence 9 and 8.
  EXPECT_EQ(InkerLine(Point{1, 1}, Point{8, 7}, &touched, Point{1, 1}, fCanvas->Map()), 1);
  EXPECT_EQ(Art(), Rows({"..........", ".F........", "..F.......", "...F......", "....F.....", ".....F....",
                         "......F...", ".......F..", ".......F..", ".........."}));
  EXPECT_EQ(touched.top, 1);
  EXPECT_EQ(touched.left, 1);
  EXPECT_EQ(touched.bottom, 9);
  EXPECT_EQ(touched.right, 8);
  Canvas(10, 10, 4);
  // A 2 x 2 pen going up and to the right; it hangs below and right of each point, so the start at
  // row 8 also marks row 9.
  InkerLine(Point{8, 1}, Point{1, 8}, &touched, Point{2, 2}, fCanvas->Map());
  EXPECT_EQ(Art(), Rows({"..........", "........FF", ".......FFF", "......FFF.", ".....FFF..", "....FFF...",
                         "...FFF....", "..FFF.....", ".FFF......", ".FF......."}));
  Canvas(10, 4, 4);
  InkerLine(Point{2, 1}, Point{2, 8}, &touched, Point{1, 1}, fCanvas->Map());
  EXPECT_EQ(Art(), Rows({"..........", "..........", ".FFFFFFFF.", ".........."}));
  // Wholly outside: nothing drawn and an empty touched rect.
  Canvas(10, 4, 4);
  // Rows 20 to 30 miss a map of 4 rows. The touched rect still holds the previous line's area, so
  // the call must overwrite it with an empty one.
  EXPECT_EQ(InkerLine(Point{20, 1}, Point{30, 8}, &touched, Point{1, 1}, fCanvas->Map()), 0);
  EXPECT_TRUE(EmptyRect(&touched));
  EXPECT_EQ(Art(), Rows({"..........", "..........", "..........", ".........."}));
}

}  // namespace
