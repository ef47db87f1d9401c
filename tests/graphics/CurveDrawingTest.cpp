// Curve and path drawing: the 32 points of a flattened curve, framing that is never culled, painting
// culled by the clip and visible boxes, a painted curve against the polygon of its flattened points,
// open paths left open, the even-odd rule, the verb entries and the fill pattern, picture opcodes, and
// regions or records that cannot be had.
#include "graphics/CurveDrawing.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/Blitter.h"
#include "graphics/Pictures.h"
#include "graphics/Shapes.h"
#include "tests/graphics/ScalerTestSupport.h"
#include "tests/support/HeapChecker.h"

namespace curve_drawing_test {
namespace {

constexpr Fixed kOne = 0x10000;

FPoint P(double x, double y) {
  return FPoint{static_cast<Fixed>(x * kOne), static_cast<Fixed>(y * kOne)};
}

curve Curve(FPoint start, FPoint control, FPoint end) {
  curve c;
  SetCurve(&c, start, control, end);
  return c;
}

// A paths record of the given paths, each a list of points with their off-curve marks.
struct PathPoint {
  FPoint point;
  bool off;
};
paths** MakePaths(const std::vector<std::vector<PathPoint>>& all) {
  std::vector<int32_t> words{static_cast<int32_t>(all.size())};
  for (const auto& one : all) {
    const long n = static_cast<long>(one.size());
    words.push_back(static_cast<int32_t>(n));
    std::vector<uint32_t> bits(static_cast<size_t>((n + 31) / 32), 0);
    for (long i = 0; i < n; ++i)
      if (one[i].off) bits[i / 32] |= 0x80000000u >> (i % 32);
    for (uint32_t b : bits)
      words.push_back(static_cast<int32_t>(b));
    for (const PathPoint& p : one) {
      words.push_back(p.point.x);
      words.push_back(p.point.y);
    }
  }
  Handle h = NewHandle(words.size() * 4);
  std::memcpy(*h, words.data(), words.size() * 4);
  return reinterpret_cast<paths**>(h);
}

std::vector<Point> PolygonPointList(Polygon** poly) {
  const Point* points = PolygonPoints(*poly);
  return std::vector<Point>(points, points + PolygonPointCount(poly));
}

// The lines that a drawing sends through `DoLine`, from the polygon they record.
template <typename Draw>
std::vector<Point> LinesOf(Draw draw) {
  Polygon** poly = OpenPoly();
  draw();
  ClosePoly();
  std::vector<Point> points = PolygonPointList(poly);
  KillPoly(poly);
  return points;
}

class CurveDrawingTest : public ScalerPortTest {};

TEST_F(CurveDrawingTest, FramingFlattensACurveIntoThirtyTwoLinesByHalving) {
  Canvas(32, 32);
  curve c = Curve(P(0, 0), P(16, 0), P(16, 16));
  const std::vector<Point> lines = LinesOf([&] { FrameCurve(&c); });
  const long expected[][2] = {{0, 0},   {1, 0},   {2, 0},   {3, 0},   {4, 0},   {5, 0},   {5, 1},
                              {6, 1},   {7, 1},   {8, 1},   {8, 2},   {9, 2},   {10, 2},  {10, 3},
                              {11, 3},  {11, 4},  {12, 4},  {12, 5},  {13, 5},  {13, 6},  {14, 6},
                              {14, 7},  {14, 8},  {15, 8},  {15, 9},  {15, 10}, {15, 11}, {16, 11},
                              {16, 12}, {16, 13}, {16, 14}, {16, 15}, {16, 16}};
  ASSERT_EQ(lines.size(), 33u);
  for (size_t k = 0; k < lines.size(); ++k) {
    EXPECT_EQ(lines[k].h, expected[k][0]) << k;
    EXPECT_EQ(lines[k].v, expected[k][1]) << k;
  }
  // Three equal points: 32 lines to that point.
  curve dot = Curve(P(3.5, 7.25), P(3.5, 7.25), P(3.5, 7.25));
  const std::vector<Point> same = LinesOf([&] { FrameCurve(&dot); });
  ASSERT_EQ(same.size(), 33u);
  for (const Point& p : same) {
    EXPECT_EQ(p.h, 4);
    EXPECT_EQ(p.v, 7);
  }
}

TEST_F(CurveDrawingTest, FramingIsNeverCulledAndPaintingIs) {
  TestPixelMap& canvas = Canvas(32, 32);
  curve c = Curve(P(2, 2), P(30, 2), P(30, 30));
  // A hidden pen draws nothing, but the pen moves.
  HidePen();
  FrameCurve(&c);
  ShowPen();
  EXPECT_EQ(fPort.pnLoc.h, 30);
  EXPECT_EQ(fPort.pnLoc.v, 30);
  EXPECT_EQ(Art(), Art(TestPixelMap(32, 32, 1)));
  // Painting with a hidden pen leaves the pen where it was.
  MoveTo(1, 1);
  HidePen();
  PaintCurve(&c);
  ShowPen();
  EXPECT_EQ(fPort.pnLoc.h, 1);
  EXPECT_EQ(Art(), Art(TestPixelMap(32, 32, 1)));
  // Outside the clip box a painted curve is culled before any outline is made: the pen stays.
  Rect clip{0, 0, 1, 1};
  ClipRect(&clip);
  PaintCurve(&c);
  EXPECT_EQ(fPort.pnLoc.h, 1);
  // Framing outside the clip still moves the pen.
  FrameCurve(&c);
  EXPECT_EQ(fPort.pnLoc.h, 30);
  CopyRgn(wideHandle, fPort.clipRgn);
  // Points that share one rounded x give an empty box: culled.
  curve upright = Curve(P(5, 1), P(5.2, 10), P(4.9, 20));
  MoveTo(1, 1);
  PaintCurve(&upright);
  EXPECT_EQ(fPort.pnLoc.h, 1);
  // Painted, the outline closes back to the start.
  PaintCurve(&c);
  EXPECT_EQ(fPort.pnLoc.h, 2);
  EXPECT_EQ(fPort.pnLoc.v, 2);
  EXPECT_EQ(canvas.Get(20, 12), 1u);
  EXPECT_EQ(canvas.Get(5, 25), 0u);
}

// The painted curve covers the pixels of the polygon of its 33 flattened points: both close the
// outline back to the start.
TEST_F(CurveDrawingTest, APaintedCurveIsThePolygonOfItsFlattenedPoints) {
  std::mt19937 random(8212);
  auto coordinate = [&] { return static_cast<Fixed>(random() % (60 * kOne)); };
  for (int k = 0; k < 40; ++k) {
    curve c{{coordinate(), coordinate()}, {coordinate(), coordinate()}, {coordinate(), coordinate()}};
    Canvas(64, 64);
    Polygon** poly = OpenPoly();
    FrameCurve(&c);
    ClosePoly();
    ASSERT_EQ(PolygonPointCount(poly), 33);
    PaintPoly(poly);
    KillPoly(poly);
    const std::string polygon = Art();
    Canvas(64, 64);
    PaintCurve(&c);
    EXPECT_EQ(Art(), polygon) << k;
  }
}

TEST_F(CurveDrawingTest, PathsAreFramedWithoutAClosingLine) {
  Canvas(32, 32);
  paths** dot = MakePaths({{{P(5, 5), false}}});
  MoveTo(1, 2);
  EXPECT_TRUE(LinesOf([&] { FramePaths(dot); }).empty());
  EXPECT_EQ(fPort.pnLoc.h, 1);
  EXPECT_EQ(fPort.pnLoc.v, 2);
  DisposePaths(dot);

  paths** open = MakePaths({{{P(2, 2), false}, {P(28, 4), false}, {P(16, 28), false}}});
  const std::vector<Point> lines = LinesOf([&] { FramePaths(open); });
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].h, 2);
  EXPECT_EQ(lines[2].h, 16);
  // Painted, the outline goes into the region as framed: A to B to C, no line back to A.
  Canvas(32, 32);
  PaintPaths(open);
  const std::string painted = Art();
  Canvas(32, 32);
  RgnHandle rgn = NewRgn();
  OpenRgn();
  MoveTo(2, 2);
  LineTo(28, 4);
  LineTo(16, 28);
  CloseRgn(rgn);
  PaintRgn(rgn);
  EXPECT_EQ(Art(), painted);
  Canvas(32, 32);
  OpenRgn();
  MoveTo(2, 2);
  LineTo(28, 4);
  LineTo(16, 28);
  LineTo(2, 2);
  CloseRgn(rgn);
  PaintRgn(rgn);
  EXPECT_NE(Art(), painted);
  DisposeRgn(rgn);
  DisposePaths(open);
}

TEST_F(CurveDrawingTest, OverlappingPathsFollowTheEvenOddRule) {
  TestPixelMap& canvas = Canvas(32, 32);
  auto square = [](double left, double top, double size) {
    return std::vector<PathPoint>{{P(left, top), false},
                                  {P(left + size, top), false},
                                  {P(left + size, top + size), false},
                                  {P(left, top + size), false},
                                  {P(left, top), false}};
  };
  paths** two = MakePaths({square(2, 2, 16), square(10, 10, 16)});
  PaintPaths(two);
  EXPECT_EQ(canvas.Get(4, 4), 1u);
  EXPECT_EQ(canvas.Get(14, 14), 0u);  // enclosed twice
  EXPECT_EQ(canvas.Get(22, 22), 1u);
  EXPECT_EQ(canvas.Get(30, 30), 0u);
  DisposePaths(two);
}

TEST_F(CurveDrawingTest, CurvedPathsPaintAsTheirSegments) {
  // An off-curve first point: the path is closed through the midpoints of its control points.
  paths** round = MakePaths({{{P(16, 2), true}, {P(30, 16), true}, {P(16, 30), true}, {P(2, 16), true}}});
  TestPixelMap& canvas = Canvas(32, 32);
  PaintPaths(round);
  EXPECT_EQ(canvas.Get(16, 16), 1u);
  EXPECT_EQ(canvas.Get(1, 1), 0u);
  EXPECT_EQ(canvas.Get(30, 30), 0u);
  // The same outline as four curves painted one by one differs only by the even-odd overlaps: none.
  const std::string painted = Art();
  Canvas(32, 32);
  RgnHandle rgn = NewRgn();
  OpenRgn();
  MoveTo(9, 9);
  curve pieces[] = {Curve(P(9, 9), P(16, 2), P(23, 9)), Curve(P(23, 9), P(30, 16), P(23, 23)),
                    Curve(P(23, 23), P(16, 30), P(9, 23)), Curve(P(9, 23), P(2, 16), P(9, 9))};
  for (curve& piece : pieces)
    FrCurve(&piece, -1);
  CloseRgn(rgn);
  PaintRgn(rgn);
  DisposeRgn(rgn);
  EXPECT_EQ(Art(), painted);
  DisposePaths(round);
}

// What the port's own procedure saw.
PatternHandle sPatternSeen = nullptr;
long sCurveCalls = 0;
GrafPort sOtherPort;
void OwnCurve(uint8_t verb, curve*) {
  ++sCurveCalls;
  sPatternSeen = GetCurrentPort()->fgPat;
  SetPort(&sOtherPort);
}

TEST_F(CurveDrawingTest, TheVerbEntriesGoThroughThePortsSlotAndFillRestoresThePattern) {
  Canvas(16, 16);
  GfxProcs procs;
  SetStdProcs(&procs);
  procs.curveProc = OwnCurve;
  fPort.grafProcs = &procs;
  curve c = Curve(P(1, 1), P(5, 1), P(5, 5));
  PatternHandle gray = GetStdPattern(2);
  PatternHandle pen = fPort.fgPat;
  FillCurve(&c, gray);
  EXPECT_EQ(sPatternSeen, gray);
  EXPECT_EQ(fPort.fgPat, pen);  // back on the port current at the start
  SetPort(&fPort);
  sCurveCalls = 0;
  FrameCurve(&c);
  SetPort(&fPort);
  PaintCurve(&c);
  SetPort(&fPort);
  CallCurve(3, &c);
  SetPort(&fPort);
  EXPECT_EQ(sCurveCalls, 3);
  // A table without a curve procedure gets the standard one.
  procs.curveProc = nullptr;
  MoveTo(9, 9);
  FrameCurve(&c);
  EXPECT_EQ(sCurveCalls, 3);
  EXPECT_EQ(fPort.pnLoc.h, 5);
}

class CurvePictureTest : public CurveDrawingTest {
 protected:
  template <typename Draw>
  Bytes Record(Draw draw) {
    return RecordPicture(32, draw);
  }
  static TStream Start() {
    TStream s = TStream::Header(0, 0, 32, 32);
    s.Version2().Op(kPicClip).W(10).R(0, 0, 32, 32);
    return s;
  }
  static void CurveWords(TStream& s, const curve& c) {
    s.L(c.start.x).L(c.start.y).L(c.control.x).L(c.control.y).L(c.end.x).L(c.end.y);
  }
};

TEST_F(CurvePictureTest, CurvesAreRecordedOnceThenAsTheSameCurve) {
  curve c = Curve(P(1, 2), P(20, 3), P(10, 25));
  PatternHandle black = GetStdPattern(kBlackPattern);
  const Bytes bytes = Record([&] {
    FillCurve(&c, black);
    FillCurve(&c, black);
    FrameCurve(&c);
  });
  TStream s = Start();
  s.Op(kPicCurve + 4);
  CurveWords(s, c);
  s.Op(kPicCurve + 4 + kPicSameShape);
  s.Op(kPicCurve + kPicSameShape);
  s.Op(kPicEnd);
  EXPECT_EQ(bytes, s.Done());
  const Bytes framed = Record([&] { FrameCurve(&c); });
  TStream f = Start();
  f.Op(kPicCurve);
  CurveWords(f, c);
  f.Op(kPicEnd);
  EXPECT_EQ(framed, f.Done());
}

TEST_F(CurvePictureTest, APictureTakesPathsWithNoneToDrawAndNothingBelowAPenLevelOfMinusOne) {
  paths** none = MakePaths({});
  const Bytes bytes = Record([&] { PaintPaths(none); });
  TStream s = Start();
  s.Op(kPicPaths + 1).L(4).L(0).Op(kPicEnd);
  EXPECT_EQ(bytes, s.Done());
  curve c = Curve(P(1, 2), P(20, 3), P(10, 25));
  const Bytes hidden = Record([&] {
    HidePen();
    PaintCurve(&c);
    ShowPen();
  });
  // Not even the clip: nothing reached the picture.
  EXPECT_EQ(hidden, TStream::Header(0, 0, 32, 32).Version2().Op(kPicEnd).Done());
  DisposePaths(none);
}

// Short of memory for the region or its 256-byte recording buffer, a painted shape is not drawn:
// never as the pen's outline.
TEST_F(CurveDrawingTest, WithoutMemoryOrWithABrokenRecordNothingIsDrawn) {
  curve c = Curve(P(2, 2), P(30, 2), P(30, 30));
  paths** square = MakePaths({{{P(2, 2), false}, {P(20, 2), false}, {P(20, 20), false}, {P(2, 2), false}}});
  const std::string blank = Art(TestPixelMap(32, 32, 1));
  auto paint = [&](bool curved) {
    Canvas(32, 32);
    curved ? PaintCurve(&c) : PaintPaths(square);
    return Art();
  };
  for (bool curved : {true, false}) {
    const std::string whole = paint(curved);
    long none = 0;
    for (long spare = 0; spare < 400; spare += 8) {
      TScratchHeap heap(64 * 1024, 64 * 1024);
      DisposHandle(NewHandle(4));  // the heap's master pointers are made beforehand
      Ptr filler = NewPtr(LargestFreeInHeap(heap.heap()) - spare);
      const std::string art = paint(curved);
      DisposPtr(filler);
      if (art == blank) {
        ++none;
      } else {
        EXPECT_EQ(art, whole) << spare;
      }
    }
    EXPECT_GT(none, 20);
  }
  // A count that overruns the record frames and paints nothing.
  (*reinterpret_cast<int32_t**>(square))[1] = 1000;
  Canvas(32, 32);
  FramePaths(square);
  PaintPaths(square);
  EXPECT_EQ(Art(), blank);
  DisposePaths(square);
}

}  // namespace

}  // namespace curve_drawing_test
