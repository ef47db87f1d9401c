// Samples and strokes: the packed sample layout, clamping at both edges, thinning at 801 samples,
// bounds, transformations against a double-precision model, distances against `hypot`, and the
// fixed rectangle helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "graphics/Shapes.h"
#include "recognition/framework/Strokes.h"

namespace strokes_test {
namespace {

// Checks samples, strokes and fixed-point geometry mostly through exact values worked out by hand,
// and through double-precision models where rounding makes exact values impractical. Test points
// are given in pixels, turned into 16.16 numbers and stored by AddPoint as eighths of a pixel, so
// stored coordinates run from 0 to 2047.875. Strokes are made and disposed within each test, while
// pen tip and default ink are globals that Make reads. The random tests use fixed seeds, so a
// failure repeats.
constexpr Fixed kOne = kFixedOne;

// Rounds to the nearest 1/65536, negative values included, where a bare cast would cut toward
// zero.
Fixed Fix(double v) {
  return static_cast<Fixed>(std::lround(v * 65536.0));
}

double Unfix(Fixed v) {
  return v / 65536.0;
}

// The default pressure 3 is binary 011, so it sets one pressure bit in each of the two sample
// words.
TabPt Tab(double x, double y, uint16_t pressure = 3, uint16_t flags = 0) {
  return TabPt{Fix(x), Fix(y), pressure, flags};
}

// A stroke of the given pixel points, ended.
TStroke* StrokeOf(const std::vector<std::pair<double, double>>& points, bool end = true) {
  // The caller must dispose the stroke or hand it to an owner. With end false it can still take
  // points and is not compacted.
  TStroke* stroke = TStroke::Make(0);
  for (auto [x, y] : points) {
    TabPt point = Tab(x, y);
    stroke->AddPoint(&point);
  }
  if (end) stroke->EndStroke();
  return stroke;
}

}  // namespace

TEST(SamplePt, PackingOfCoordinatesPressureAndFlag) {
  struct Case {
    double x, y;
    uint16_t pressure;
    uint16_t flags;
    uint16_t word0, word1;
  };
  // The low 14 bits of each word hold a coordinate in eighths: x = 1.0 is 8, y = 5.5 is 44 or
  // 0x2C, and 2047.875 is 16383 or 0x3FFF. The upper two bits of the pressure go to word 0, its
  // lowest bit to word 1.
  const Case cases[] = {
      {0, 0, 0, 0, 0x0000, 0x0000},
      {1.0, 2.0, 7, 0, 0xC008, 0x4010},  // pressure 7: word 0 bits 14-15 and word 1 bit 14
      {1.0, 2.0, 4, 2, 0x8008, 0x8010},  // pressure 4: bit 2 only; the flag in word 1 bit 15
      {1.0, 2.0, 1, 0, 0x0008, 0x4010},
      {2047.875, 2047.875, 2, 0, 0x7FFF, 0x3FFF},
      {-3.0, 5.5, 3, 0, 0x4000, 0x402C},       // negative clamped to 0
      {3000.0, 4096.0, 3, 0, 0x7FFF, 0x7FFF},  // beyond the range: clamped to the last eighth
      {9.0, 9.0, 12, 0, 0xC048, 0x4048},       // pressure clamped to 7
  };
  for (const Case& c : cases) {
    TStroke* stroke = TStroke::Make(0);
    TabPt point = Tab(c.x, c.y, c.pressure, c.flags);
    ASSERT_EQ(stroke->AddPoint(&point), 0);
    SamplePt* sample = stroke->GetPoint(0);
    EXPECT_EQ(sample->word0, c.word0) << c.x << "," << c.y;
    EXPECT_EQ(sample->word1, c.word1) << c.x << "," << c.y;
    TabPt back;
    stroke->GetTabPt(0, &back);
    EXPECT_EQ(back.pressure, std::min<uint16_t>(c.pressure, 7));
    // Of the flags only bit value 2 has a place in the sample, so that is what comes back.
    EXPECT_EQ(back.flags, c.flags & 2);
    EXPECT_EQ(TestFlag(sample, kSampleFlag), (c.flags & 2) != 0);
    EXPECT_FALSE(TestFlag(sample, 1));
    stroke->Dispose();
  }
}

TEST(SamplePt, SettersKeepTheTopBitsAndClampBothEnds) {
  // All four top bits start set, so a setter that disturbed pressure or flag would show. 10.5
  // pixels is 84 eighths; -1 is held at 0, leaving just the top bits.
  SamplePt sample{0xC000, 0xC000};
  SetSampleX(&sample, Fix(10.5));
  SetSampleY(&sample, Fix(-1));
  EXPECT_EQ(sample.word0, 0xC000 | 84);
  EXPECT_EQ(sample.word1, 0xC000);
  EXPECT_EQ(SampleP(&sample), 7);
  // Past 2047.875 pixels a coordinate stays at the right edge instead of wrapping to the left.
  SetSampleX(&sample, Fix(2048.0));
  EXPECT_EQ(SampleX(&sample), Fix(2047.875));
  SetSampleY(&sample, 0x7FFFFFFF);
  EXPECT_EQ(SampleY(&sample), Fix(2047.875));
  // The flag is bit 15 of word 1, next to the lowest pressure bit, so the pressure must still read
  // 7 after clearing and setting it.
  UnsetFlag(&sample, kSampleFlag);
  EXPECT_FALSE(TestFlag(&sample, kSampleFlag));
  SetFlag(&sample, kSampleFlag);
  EXPECT_TRUE(TestFlag(&sample, kSampleFlag));
  EXPECT_EQ(SampleP(&sample), 7);
  // Both values are whole eighths, 26 and 33, so they come back without loss.
  FPoint point{Fix(3.25), Fix(4.125)};
  SetPoint(&sample, &point);
  FPoint back;
  GetPoint(&sample, &back);
  EXPECT_EQ(back.x, point.x);
  EXPECT_EQ(back.y, point.y);
}

TEST(Stroke, MakeSetsPenTipAndInkFromTheGlobals) {
  gLastPenTip = 3;
  gDefaultInk = 0;
  TStroke* stroke = TStroke::Make(0);
  // The pen tip sits from bit 8 up. With gDefaultInk 0 the stroke starts with its ink already off.
  EXPECT_EQ(stroke->Flags(), (3u << 8) | kStrokeInkOff);
  EXPECT_EQ(stroke->fSampleStep, 1);
  gDefaultInk = 1;
  gLastPenTip = 2;
  TabPt point = Tab(5, 5);
  stroke->AddPoint(&point);  // the first point takes the pen tip again
  EXPECT_EQ(stroke->Flags() & kStrokePenTipMask, 2u << 8);
  stroke->Dispose();
  // The pen tip is global and would carry over into strokes made by later tests.
  gLastPenTip = 1;
}

TEST(Stroke, ThinsAt801AndThenKeepsEverySecondPoint) {
  TStroke* stroke = TStroke::Make(0);
  // The x of each point equals its index, so the values left after thinning tell which points were
  // kept.
  for (int i = 0; i < 801; ++i) {
    TabPt point = Tab(i % 2000, 7);
    ASSERT_EQ(stroke->AddPoint(&point), 0);
  }
  EXPECT_EQ(stroke->Count(), 801u);
  TabPt point = Tab(801, 7);
  // The 802nd point halves the stroke first: indices 0, 2 ... 800 stay, which is 401 samples, and
  // the new point makes 402.
  stroke->AddPoint(&point);
  EXPECT_EQ(stroke->Count(), 402u);
  EXPECT_EQ(stroke->fSampleStep, 2);
  for (unsigned long i = 0; i < 401; ++i)
    EXPECT_EQ(SampleX(stroke->GetPoint(static_cast<long>(i))), Fix(2.0 * i));
  EXPECT_EQ(SampleX(stroke->GetPoint(401)), Fix(801));
  point = Tab(802, 7);
  stroke->AddPoint(&point);
  EXPECT_EQ(stroke->Count(), 402u);  // dropped
  point = Tab(803, 7);
  stroke->AddPoint(&point);
  EXPECT_EQ(stroke->Count(), 403u);
  EXPECT_EQ(SampleX(stroke->GetPoint(402)), Fix(803));
  // A sample takes 4 bytes, so the handle must cover the used and the free entries at that size.
  EXPECT_GE(GetHandleSize(stroke->Data()), (stroke->Count() + stroke->FreeCount()) * 4);
  stroke->Dispose();
}

TEST(Stroke, TheStepStopsKeepingPointsOnceItOverflows) {
  TStroke* stroke = TStroke::Make(0);
  // Each call doubles the step: 16 doublings of 1 give 65536, whose low 16 bits are 0.
  for (int i = 0; i < 16; ++i)
    stroke->Bifurcate();
  EXPECT_EQ(stroke->fSampleStep, 0);
  TabPt point = Tab(1, 1);
  // With step 0 the point is dropped, yet the call still reports success, so a caller cannot tell
  // from the result that nothing was stored.
  EXPECT_EQ(stroke->AddPoint(&point), 0);
  EXPECT_EQ(stroke->Count(), 0u);
  stroke->Dispose();
}

TEST(Stroke, BoundsOfOneSampleAndOfMany) {
  TStroke* stroke = StrokeOf({{10, 20}}, false);
  // Widths here are in units of 1/65536 pixel, not pixels. The right and bottom edges lie one unit
  // past the sample, and ending a one-sample stroke adds another unit.
  EXPECT_EQ(stroke->fBounds.right - stroke->fBounds.left, 1);
  EXPECT_EQ(stroke->fBounds.bottom - stroke->fBounds.top, 1);
  stroke->EndStroke();
  EXPECT_EQ(stroke->fBounds.right - stroke->fBounds.left, 2);
  EXPECT_EQ(stroke->fBounds.bottom - stroke->fBounds.top, 2);
  EXPECT_TRUE(stroke->Done());
  // A finished stroke cannot be acquired any more.
  EXPECT_FALSE(AcquireStroke(stroke));
  stroke->Dispose();

  stroke = StrokeOf({{10, 20}, {5, 30}, {40, 2}});
  EXPECT_EQ(stroke->fBounds.left, Fix(5));
  EXPECT_EQ(stroke->fBounds.top, Fix(2));
  // The box spans the extremes of all samples, whatever their order, with right and bottom one
  // unit further out. Rounded to pixels by GetStrokeRect, that unit vanishes and 40 remains.
  EXPECT_EQ(stroke->fBounds.right, Fix(40) + 1);
  EXPECT_EQ(stroke->fBounds.bottom, Fix(30) + 1);
  EXPECT_EQ(stroke->FreeCount(), 0u);  // ended strokes are compacted
  Rect rect;
  GetStrokeRect(stroke, &rect);
  EXPECT_EQ(rect.left, 5);
  EXPECT_EQ(rect.top, 2);
  EXPECT_EQ(rect.right, 40);
  EXPECT_EQ(rect.bottom, 30);
  stroke->Dispose();

  // A horizontal line is given one pixel of height.
  stroke = StrokeOf({{1, 9}, {30, 9}});
  GetStrokeRect(stroke, &rect);
  EXPECT_EQ(rect.bottom - rect.top, 1);
  stroke->Dispose();
}

TEST(Stroke, OffsetClampsSamplesButNotBounds) {
  TStroke* stroke = StrokeOf({{2, 3}, {10, 12}});
  // x: 2 - 5 = -3 is held at 0, and 10 - 5 = 5 fits. y: 3 + 2040 = 2043 fits, but 12 + 2040 = 2052
  // is held at 2047.875. The bounds keep the true -3, so after clamping they no longer match the
  // samples.
  stroke->Offset(Fix(-5), Fix(2040));
  EXPECT_EQ(SampleX(stroke->GetPoint(0)), 0);
  EXPECT_EQ(SampleX(stroke->GetPoint(1)), Fix(5));
  EXPECT_EQ(SampleY(stroke->GetPoint(0)), Fix(2043));
  EXPECT_EQ(SampleY(stroke->GetPoint(1)), Fix(2047.875));  // at the bottom edge, not wrapped to 0
  EXPECT_EQ(stroke->fBounds.left, Fix(-3));
  stroke->Dispose();
}

TEST(Stroke, RotateScaleAndMapAgreeWithADoubleModel) {
  std::mt19937 random(1212);
  // The range keeps every result clear of the clamps. Turning moves a point at most 400 pixels
  // outside 600 to 1400, so to 200 or 1800, and the largest scaling gives 1400 * 1.4 = 1960.
  std::uniform_real_distribution<double> coordinate(600, 1400);
  for (int round = 0; round < 30; ++round) {
    std::vector<std::pair<double, double>> points;
    // Rounding to eighths makes the points exact in storage, so the differences measured later
    // come from the transformation.
    for (int i = 0; i < 12; ++i)
      points.emplace_back(std::round(coordinate(random) * 8) / 8, std::round(coordinate(random) * 8) / 8);
    // Rotation by an angle about the centre of the bounds.
    {
      TStroke* stroke = StrokeOf(points);
      double degrees = std::uniform_real_distribution<double>(-180, 180)(random);
      // The box is copied before the rotation, because the model needs the centre of the untouched
      // stroke.
      FRect b = stroke->fBounds;
      double cx = Unfix(static_cast<Fixed>((static_cast<int64_t>(b.left) + b.right) >> 1));
      double cy = Unfix(static_cast<Fixed>((static_cast<int64_t>(b.top) + b.bottom) >> 1));
      double theta = degrees * M_PI / 180;
      stroke->Rotate(Fix(degrees));
      for (size_t i = 0; i < points.size(); ++i) {
        double dx = points[i].first - cx;
        double dy = points[i].second - cy;
        // With y growing downward, a positive angle turns counterclockwise on screen: at 90
        // degrees a point right of the centre lands above it.
        double x = cx + dx * std::cos(theta) + dy * std::sin(theta);
        double y = cy - dx * std::sin(theta) + dy * std::cos(theta);
        // One pixel of tolerance covers the storage in eighths and the rounding of the fixed-point
        // sine, cosine and products.
        EXPECT_NEAR(Unfix(SampleX(stroke->GetPoint(static_cast<long>(i)))), x, 1.0) << degrees;
        EXPECT_NEAR(Unfix(SampleY(stroke->GetPoint(static_cast<long>(i)))), y, 1.0) << degrees;
      }
      stroke->Dispose();
    }
    // Scaling, a negative factor mirroring within the bounds.
    {
      TStroke* stroke = StrokeOf(points);
      double sx = random() % 2 ? -1.0 : std::uniform_real_distribution<double>(0.3, 1.4)(random);
      double sy = random() % 2 ? -1.0 : std::uniform_real_distribution<double>(0.3, 1.4)(random);
      FRect b = stroke->fBounds;
      stroke->Scale(Fix(sx), Fix(sy));
      for (size_t i = 0; i < points.size(); ++i) {
        // A positive factor scales about the origin, not about the box. A factor of -1 reflects
        // within it: between 600 and 1400, x = 700 becomes -700 + 2000 = 1300.
        double x = points[i].first * sx + (sx < 0 ? Unfix(b.left) + Unfix(b.right) : 0);
        double y = points[i].second * sy + (sy < 0 ? Unfix(b.top) + Unfix(b.bottom) : 0);
        EXPECT_NEAR(Unfix(SampleX(stroke->GetPoint(static_cast<long>(i)))), x, 1.0);
        EXPECT_NEAR(Unfix(SampleY(stroke->GetPoint(static_cast<long>(i)))), y, 1.0);
      }
      stroke->Dispose();
    }
    // Mapping into a rectangle narrowed to the stroke's aspect ratio, centred.
    {
      TStroke* stroke = StrokeOf(points);
      FRect b = stroke->fBounds;
      double left = 10, top = 20, right = 10 + coordinate(random) / 4, bottom = 20 + coordinate(random) / 4;
      FRect destination{Fix(left), Fix(top), Fix(right), Fix(bottom)};
      stroke->Map(&destination);
      double sw = Unfix(b.right - b.left), sh = Unfix(b.bottom - b.top);
      double dw = right - left, dh = bottom - top;
      // The smaller ratio fits both sides, and the spare room is split evenly. An 800 by 400
      // stroke in a 200 by 200 target gets scale 0.25, so it is 100 high with 50 pixels free above
      // and below.
      double scale = std::min(dw / sw, dh / sh);
      double ox = left + (dw - sw * scale) / 2, oy = top + (dh - sh * scale) / 2;
      for (size_t i = 0; i < points.size(); ++i) {
        double x = ox + (points[i].first - Unfix(b.left)) * scale;
        double y = oy + (points[i].second - Unfix(b.top)) * scale;
        EXPECT_NEAR(Unfix(SampleX(stroke->GetPoint(static_cast<long>(i)))), x, 1.0);
        EXPECT_NEAR(Unfix(SampleY(stroke->GetPoint(static_cast<long>(i)))), y, 1.0);
      }
      stroke->Dispose();
    }
  }
}

TEST(Stroke, ScalingPastTheRightEdgeStaysAtTheEdge) {
  TStroke* stroke = StrokeOf({{1000, 10}, {1500, 20}});
  // 1000 doubles to 2000 and fits, but 1500 doubles to 3000 and is held at the edge.
  stroke->Scale(Fix(2.0), kOne);
  EXPECT_EQ(SampleX(stroke->GetPoint(0)), Fix(2000));
  EXPECT_EQ(SampleX(stroke->GetPoint(1)), Fix(2047.875));
  stroke->Dispose();
}

TEST(Distances, DistPointIsExactNearAndCheapDistPointApproximates) {
  FPoint origin{0, 0};
  FPoint p{Fix(3), Fix(4)};
  EXPECT_EQ(DistPoint(&origin, &p), Fix(5));
  EXPECT_NEAR(Unfix(CheapDistPoint(&origin, &p)), 5.0, 5.0 * 0.04);
  std::mt19937 random(99);
  // The limit 0x7F0000 is 127 pixels. The offsets to b are halved, so they stay within 63.5 pixels
  // on each axis, where DistPoint is expected to be exact.
  std::uniform_int_distribution<int32_t> near(-0x7F0000, 0x7F0000);
  for (int i = 0; i < 2000; ++i) {
    FPoint a{near(random), near(random)};
    FPoint b{a.x + near(random) / 2, a.y + near(random) / 2};
    double exact = std::hypot(static_cast<double>(b.x - a.x), static_cast<double>(b.y - a.y));
    if (std::abs(b.x - a.x) < 0x7F0001 && std::abs(b.y - a.y) < 0x7F0001) {
      // Distances are compared as raw fixed numbers, so the tolerance is 2/65536 of a pixel.
      // CheapDistPoint is allowed 4 percent plus those 2 units.
      EXPECT_NEAR(DistPoint(&a, &b), exact, 2.0) << a.x << "," << a.y << " " << b.x << "," << b.y;
    }
    EXPECT_NEAR(CheapDistPoint(&a, &b), exact, exact * 0.04 + 2);
  }
  // Far apart: the approximation.
  FPoint far{Fix(1000), Fix(10)};
  EXPECT_EQ(DistPoint(&origin, &far), CheapDistPoint(&origin, &far));
  FPoint mid;
  GetMidPoint(&origin, &far, &mid);
  EXPECT_EQ(mid.x, Fix(500));
  EXPECT_EQ(mid.y, Fix(5));
}

TEST(FixedRects, SectionCentreContainmentAndRounding) {
  FRect a{0, 0, Fix(10), Fix(10)};
  FRect b{Fix(20), Fix(20), Fix(30), Fix(30)};
  // Starts out non-zero so that the clearing on a failed intersection can be seen.
  FRect result{1, 1, 1, 1};
  EXPECT_FALSE(SectRectangle(&result, &a, &b));
  EXPECT_EQ(result.left | result.top | result.right | result.bottom, 0);
  FRect c{Fix(5), Fix(-5), Fix(15), Fix(5)};
  // Writing into an operand works only if no edge is overwritten before its last use. The overlap
  // is 5 to 10 across and 0 to 5 down.
  EXPECT_TRUE(SectRectangle(&a, &a, &c));  // the result may be an operand
  EXPECT_EQ(a.left, Fix(5));
  EXPECT_EQ(a.bottom, Fix(5));
  FPoint center;
  RectangleCenter(&c, &center);
  EXPECT_EQ(center.x, Fix(10));
  EXPECT_EQ(center.y, 0);
  FPoint inside{Fix(5), Fix(-5)};
  FPoint edge{Fix(15), 0};
  // The left and top edges belong to the rectangle, the right and bottom edges do not.
  EXPECT_TRUE(PointInRectangle(&inside, &c));
  EXPECT_FALSE(PointInRectangle(&edge, &c));
  InsetRectangle(&c, Fix(1), Fix(2));
  EXPECT_EQ(c.left, Fix(6));
  EXPECT_EQ(c.bottom, Fix(3));
  // Halves go toward the larger number: 1.5 becomes 2, -1.5 becomes -1 and not -2.
  FRect r{Fix(1.5), Fix(2.49), Fix(-1.5), Fix(3.5)};
  Rect out;
  UnfixRect(&r, &out);
  EXPECT_EQ(out.left, 2);
  EXPECT_EQ(out.top, 2);
  EXPECT_EQ(out.right, -1);  // halves up
  EXPECT_EQ(out.bottom, 4);
  FRect grown;
  FPoint p{Fix(1), Fix(1)};
  // The true argument starts the rectangle at this point, which must come first because grown
  // holds no values yet. Later points pass false and only extend it.
  AddPtToRect(&p, &grown, true);
  FPoint q{Fix(-2), Fix(7)};
  AddPtToRect(&q, &grown, false);
  EXPECT_EQ(grown.left, Fix(-2));
  EXPECT_EQ(grown.bottom, Fix(7));
  EXPECT_TRUE(EmptyRectangle(&b) == false);
  SetRectangleEmpty(&b);
  EXPECT_TRUE(EmptyRectangle(&b));
}

TEST(FixedRects, GetMapperNarrowsToTheSourceAspectWithoutDividingByZero) {
  FRect line{0, Fix(5), Fix(100), Fix(5)};  // height 0
  FRect destination{0, 0, Fix(50), Fix(50)};
  // The return value is the length of the side that was narrowed: the height here, the width for
  // the tall source below.
  Fixed height = GetMapper(&line, &destination);
  EXPECT_EQ(height, 0);
  EXPECT_LE(destination.bottom - destination.top, 1);
  EXPECT_NEAR(Unfix(destination.top), 25.0, 0.001);
  FRect tall{0, 0, Fix(10), Fix(40)};
  FRect wide{0, 0, Fix(100), Fix(20)};
  Fixed width = GetMapper(&tall, &wide);
  // Height 20 at the source's 10 to 40 ratio gives width 20 * 10 / 40 = 5, centred in 100: (100 -
  // 5) / 2 = 47.5.
  EXPECT_EQ(width, Fix(5));
  EXPECT_EQ(wide.left, Fix(47.5));
  EXPECT_EQ(wide.right, Fix(52.5));
  FPoint mapped{Fix(50), Fix(5)};
  FRect target{Fix(10), Fix(10), Fix(60), Fix(10)};
  // Across, 100 maps to 50, so 50 becomes 10 + 25 = 35. Down, both heights are 0, and the point
  // moves by 10 - 5 without a division.
  MapPoint(&mapped, &line, &target);
  EXPECT_EQ(mapped.x, Fix(35));
  EXPECT_EQ(mapped.y, Fix(10));  // equal sizes: offset only
}

TEST(Stroke, AsPolygonIsTaggedAndRelativeToItsBox) {
  TStroke* stroke = StrokeOf({{10, 20}, {15.5, 25}, {12, 30}});
  Handle polygon = AsPolygon(stroke);
  ASSERT_NE(polygon, nullptr);
  EXPECT_EQ(GetHandleName(polygon), 0x4173506Cu);  // 'AsPl'
  auto* header = reinterpret_cast<Polygon*>(*polygon);
  // The polygon is a 12-byte header followed by 4 bytes for each point, hence the offset of 12
  // used below.
  EXPECT_EQ(header->polySize, 12 + 4 * 3);
  EXPECT_EQ(header->polyBBox.left, 10);
  EXPECT_EQ(header->polyBBox.top, 20);
  auto* points = reinterpret_cast<Point*>(*polygon + 12);
  EXPECT_EQ(points[0].h, 0);
  EXPECT_EQ(points[0].v, 0);
  // 15.5 becomes 16, less the left edge 10. Coordinates are whole pixels measured from the top
  // left of the box.
  EXPECT_EQ(points[1].h, 6);  // 15.5 rounds half up
  EXPECT_EQ(points[1].v, 5);
  EXPECT_EQ(points[2].v, 10);
  // The caller owns this handle; it is released separately from the stroke.
  DisposHandle(polygon);
  stroke->Dispose();
}

TEST(StrokePublic, PointsBoundsAndOwnership) {
  TStroke* stroke = StrokeOf({{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9.5, 10}});
  stroke->fDownTime = 11;
  stroke->fUpTime = 22;
  TStrokePublic* face = TStrokePublic::Make(stroke, true);
  EXPECT_EQ(face->Size(), 5);
  EXPECT_TRUE(face->Done());
  EXPECT_EQ(face->DownTime(), 11);
  EXPECT_EQ(face->UpTime(), 22);
  // An index past the end yields the last point, (9.5, 10), rounded to (10, 10).
  Point last = face->GetPoint(1000);
  EXPECT_EQ(last.h, 10);
  EXPECT_EQ(last.v, 10);
  EXPECT_EQ(face->FirstPoint().h, 1);
  EXPECT_EQ(face->FinalPoint().v, 10);
  Rect bounds;
  face->Bounds(&bounds);
  EXPECT_EQ(bounds.left, 1);
  // One pixel past the rounded extreme of 10, unlike the rectangle from GetStrokeRect.
  EXPECT_EQ(bounds.right, 11);
  EXPECT_EQ(bounds.bottom, 11);
  // Asking for Bounds does not fill in the inked rectangle; its top still holds this lowest 16-bit
  // value.
  EXPECT_EQ(face->fInkedRect.top, -32768);
  delete face;  // owns the stroke: disposes it (the leak check of the sanitizer build catches it)

  TStroke* empty = TStroke::Make(0);
  // Made with false, the view does not own the stroke, so the test disposes it. Without samples
  // the end points read as zero instead of touching the empty array.
  TStrokePublic view(empty, false);
  EXPECT_EQ(view.FirstPoint().h, 0);
  EXPECT_EQ(view.FinalPoint().v, 0);
  empty->Dispose();
}

}  // namespace strokes_test
