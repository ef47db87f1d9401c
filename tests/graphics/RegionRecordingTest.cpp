// Region and polygon recording: outlines of framed shapes and lines close into the regions the shapes
// cover, lines drawn twice cancel, polygons take every line first, and no buffer is overrun or wraps.
#include <gtest/gtest.h>

#include <random>

#include "tests/graphics/ShapeTestSupport.h"

namespace {

class RegionRecordingTest : public ShapePortTest {
 protected:
  // Records what body draws into a new region.
  template <typename Body>
  RgnHandle Record(Body body) {
    RgnHandle rgn = NewRgn();
    OpenRgn();
    body();
    CloseRgn(rgn);
    return rgn;
  }
};

TEST_F(RegionRecordingTest, FramedShapesRecordTheirRegions) {
  Canvas(40, 40);
  const Rect r{3, 4, 29, 37};
  RgnHandle rect = NewRgn();
  RectRgn(rect, &r);
  RgnHandle recorded = Record([&] { FrameRect(&r); });
  EXPECT_TRUE(EqualRgn(recorded, rect));
  DisposeRgn(recorded);
  for (auto size : {std::pair{33, 26}, {8, 6}, {7, 13}, {0, 5}, {40, 40}}) {
    int w = size.first, h = size.second;
    RgnHandle oval = OvalRgn(&r, w, h);
    recorded = Record([&] {
      if (w == 33 && h == 26)
        FrameOval(&r);
      else
        FrameRoundRect(&r, w, h);
    });
    EXPECT_TRUE(EqualRgn(recorded, oval)) << w << " x " << h << "\n"
                                          << RegionArt(recorded) << RegionArt(oval);
    DisposeRgn(recorded);
    DisposeRgn(oval);
  }
  // An arc records its whole oval.
  RgnHandle oval = OvalRgn(&r, 33, 26);
  recorded = Record([&] { FrameArc(&r, 10, 45); });
  EXPECT_TRUE(EqualRgn(recorded, oval));
  DisposeRgn(recorded);
  // A framed region records itself.
  recorded = Record([&] { FrameRgn(oval); });
  EXPECT_TRUE(EqualRgn(recorded, oval));
  DisposeRgn(recorded);
  DisposeRgn(oval);
  DisposeRgn(rect);
  // The pen was hidden meanwhile and is shown again.
  EXPECT_EQ(fPort.pnVis, 0);
  for (char c : Art())
    ASSERT_NE(c, '#');
}

TEST_F(RegionRecordingTest, TheOvalRegionHoldsTheSteppedSpans) {
  Canvas(12, 10);
  const Rect r{1, 1, 9, 11};
  RgnHandle oval = OvalRgn(&r, 10, 8);
  EXPECT_EQ(RegionArt(oval),
            Rows({"............", "....####....", "..########..", ".##########.", ".##########.",
                  ".##########.", ".##########.", "..########..", "....####....", "............"}));
  DisposeRgn(oval);
  const Rect empty{5, 5, 5, 9};
  oval = OvalRgn(&empty, 4, 4);
  EXPECT_TRUE(EmptyRgn(oval));
  DisposeRgn(oval);
}

// An oval whose right edge is the last coordinate (while a row widens, its edge steps to 32768.0 in
// fixed point) fills its box. An oval taller than 32,767 rows (the stepper's sums pass 2^32) is stepped
// to its end; its region is more than the region record holds, so it stays empty.
TEST_F(RegionRecordingTest, OvalsAtTheCoordinatesLimits) {
  const Rect last{0, 32700, 40, 32767};
  RgnHandle oval = OvalRgn(&last, last.right - last.left, last.bottom - last.top);
  Rect box = (*oval)->rgnBBox;
  EXPECT_TRUE(EqualRect(&box, &last)) << box.top << " " << box.left << " " << box.bottom << " " << box.right;
  DisposeRgn(oval);
  const Rect tall{-32413, -4775, 14105, 23897};
  oval = OvalRgn(&tall, tall.right - tall.left, tall.bottom - tall.top);
  EXPECT_TRUE(EmptyRgn(oval));
  DisposeRgn(oval);
}

TEST_F(RegionRecordingTest, FourLinesCloseIntoTheRectangle) {
  Canvas(30, 30);
  RgnHandle recorded = Record([] {
    MoveTo(10, 10);
    LineTo(20, 10);
    LineTo(20, 25);
    LineTo(10, 25);
    LineTo(10, 10);
  });
  const Rect r{10, 10, 25, 20};
  RgnHandle rect = NewRgn();
  RectRgn(rect, &r);
  EXPECT_TRUE(EqualRgn(recorded, rect));
  DisposeRgn(recorded);
  DisposeRgn(rect);
  // Drawn twice, a line cancels itself.
  recorded = Record([] {
    MoveTo(3, 2);
    LineTo(17, 29);
    MoveTo(3, 2);
    LineTo(17, 29);
    MoveTo(28, 1);
    LineTo(0, 6);
    LineTo(28, 1);
  });
  EXPECT_TRUE(EmptyRgn(recorded));
  DisposeRgn(recorded);
  // Closing without a recording leaves the region alone.
  RgnHandle kept = NewRgn();
  RectRgn(kept, &r);
  CloseRgn(kept);
  EXPECT_EQ((*kept)->rgnBBox.bottom, 25);
  DisposeRgn(kept);
}

TEST_F(RegionRecordingTest, PutLineNeverOverrunsItsBuffer) {
  std::mt19937 random(108);
  Handle buffer = NewHandle(16);
  long used = 0;
  long capacity = 16;
  for (int k = 0; k < 2000; ++k) {
    Point from{static_cast<int16_t>(random() % 400), static_cast<int16_t>(random() % 400)};
    Point to{static_cast<int16_t>(random() % 400), static_cast<int16_t>(random() % 400)};
    if (k % 3 == 0) to.h = static_cast<int16_t>(from.h + random() % 3);  // steep lines
    ASSERT_EQ(PutLine(from, to, buffer, &used, &capacity), 0);
    ASSERT_LE(used, capacity);
    ASSERT_LE(capacity, static_cast<long>(GetHandleSize(buffer)));
    ASSERT_EQ(used % 8, 0);
  }
  DisposHandle(buffer);
}

TEST_F(RegionRecordingTest, PolygonsRecordVerticesAndTheirExtremes) {
  Canvas(50, 50);
  Polygon** empty = OpenPoly();
  EXPECT_EQ(fPort.pnVis, -1);
  ClosePoly();
  EXPECT_EQ(fPort.pnVis, 0);
  EXPECT_EQ((*empty)->polySize, 12);
  EXPECT_TRUE(EmptyRect(&(*empty)->polyBBox) && (*empty)->polyBBox.top == 0 && (*empty)->polyBBox.right == 0);
  KillPoly(empty);

  Polygon** poly = OpenPoly();
  MoveTo(10, 10);
  LineTo(20, 30);
  LineTo(40, 20);
  ClosePoly();
  ASSERT_EQ((*poly)->polySize, 12 + 3 * 4);
  EXPECT_EQ(PolygonPoints(*poly)[0].h, 10);
  EXPECT_EQ(PolygonPoints(*poly)[0].v, 10);
  const Rect& box = (*poly)->polyBBox;
  EXPECT_EQ(box.top, 10);
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.bottom, 30);
  EXPECT_EQ(box.right, 40);
  EXPECT_EQ(static_cast<long>(GetHandleSize(reinterpret_cast<Handle>(poly))), 24);
  KillPoly(poly);
  for (char c : Art())
    ASSERT_NE(c, '#');
}

TEST_F(RegionRecordingTest, APolygonTakesEveryLineBeforeARegion) {
  Canvas(30, 30);
  RgnHandle rgn = NewRgn();
  OpenRgn();
  Polygon** poly = OpenPoly();
  MoveTo(1, 1);
  LineTo(20, 1);
  LineTo(20, 20);
  LineTo(1, 1);
  ClosePoly();
  CloseRgn(rgn);
  EXPECT_EQ(PolygonPointCount(poly), 4);
  EXPECT_TRUE(EmptyRgn(rgn));
  EXPECT_EQ(fPort.pnVis, 0);
  KillPoly(poly);
  DisposeRgn(rgn);
}

TEST_F(RegionRecordingTest, APolygonStopsGrowingAtItsLargestSize) {
  Canvas(8, 8);
  Polygon** poly = OpenPoly();
  MoveTo(0, 0);
  for (long k = 0; k < 17000; ++k)
    LineTo(k % 7, k % 5);
  ClosePoly();
  EXPECT_EQ((*poly)->polySize, 12 + 4 * 16380);
  EXPECT_EQ(PolygonPointCount(poly), 16380);
  KillPoly(poly);
}

}  // namespace
