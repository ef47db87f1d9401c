// Stroke bundles: points arrays to stroke binaries to strokes and back, exact in eighths; the format
// word of the points conversions; bounds of strokes and bundles; polygons of strokes; bundles of units.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/Shapes.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectErrors.h"
#include "objects/Symbols.h"
#include "recognition/framework/StrokeBundles.h"
#include "tests/support/views/ViewTestHost.h"

namespace stroke_bundles_test {

// Checks the conversions between arrays of alternating y and x values, stroke binaries, bundles,
// TStroke lists and polygons. The helpers here move plain vectors into object arrays and read
// arrays or raw bytes back, so a result can be compared with a literal list. Most tests build a
// stroke or bundle with a format word and read it back with another, which shows storage and
// reading apart. The random round trip instead compares the result with its own input.
std::vector<long> Ints(Ref array) {
  std::vector<long> out;
  RefVar a(array);
  for (long i = 0; i < Length(a); ++i)
    out.push_back(static_cast<long>(RINT(GetArraySlotRef(a.Get(), i))));
  return out;
}

// The array gets its full length first and is then filled by index, so an empty vector gives an
// array of length 0, which the tests use for empty strokes.
Ref Array(const std::vector<long>& values) {
  RefVar array(MakeArray(static_cast<long>(values.size())));
  for (size_t i = 0; i < values.size(); ++i)
    SetArraySlotRef(array.Get(), static_cast<long>(i), MAKEINT(values[i]));
  return array.Get();
}

// Each byte passes through unsigned char, so 0xFF compares as 255 even where char is signed.
std::vector<int> Bytes(Ref binary) {
  RefVar b(binary);
  std::vector<int> out;
  const char* data = BinaryData(b.Get());
  for (long i = 0; i < Length(b); ++i)
    out.push_back(static_cast<unsigned char>(data[i]));
  return out;
}

class StrokeBundlesTest : public BootedViewTest {};

TEST_F(StrokeBundlesTest, APointsArrayInPixelsIsStoredBigEndianInEighths) {
  RefVar stroke(MakeStrokeRef(RefVar(Array({10, 20, -1, 4095, 5000, -5000, 7})), 0));
  EXPECT_TRUE(EQRef(ClassOf(stroke), Intern("stroke")));
  // 10 -> 80, 20 -> 160; -1 -> -8; 4095 -> 32760; beyond 4095 pixels clamped, not wrapped; the odd last
  // element is ignored.
  EXPECT_EQ(Bytes(stroke.Get()),
            (std::vector<int>{0x00, 0x50, 0x00, 0xA0, 0xFF, 0xF8, 0x7F, 0xF8, 0x7F, 0xFF, 0x80, 0x00}));
  // With format 2 the input is already in eighths, so 10 and 20 are stored unscaled as 0x0A and
  // 0x14.
  RefVar eighths(MakeStrokeRef(RefVar(Array({10, 20})), 2));
  EXPECT_EQ(Bytes(eighths.Get()), (std::vector<int>{0x00, 0x0A, 0x00, 0x14}));
  ThrownView thrown = CatchView([&] { MakeStrokeRef(RefVar(Array({})), 0); });
  EXPECT_FALSE(thrown.thrown);
  // No integers are stored in the two slots, so the conversion throws instead of making a stroke.
  RefVar bad(MakeArray(2));
  thrown = CatchView([&] { MakeStrokeRef(bad, 0); });
  EXPECT_EQ(thrown.code, -48406);
}

TEST_F(StrokeBundlesTest, TheFormatWordChoosesUnitOrderAndThinning) {
  // Points (y, x) in pixels: (10, 20), (11, 21), (10, 25), (30, 25).
  RefVar stroke(MakeStrokeRef(RefVar(Array({10, 20, 11, 21, 10, 25, 30, 25})), 0));
  // In the format word, 2 selects eighths, 0x10000 puts x before y, and bits 8 to 15 hold the
  // thinning distance in the output unit. For 0x0D02, the third point is 32 + 8 / 2 = 36 from the
  // dropped second one, so it stays.
  struct Case {
    long format;
    std::vector<long> expected;
  } cases[] = {
      {0, {10, 20, 11, 21, 10, 25, 30, 25}},
      {1, {10, 20, 11, 21, 10, 25, 30, 25}},
      {2, {80, 160, 88, 168, 80, 200, 240, 200}},
      {0x10000 + 2, {160, 80, 168, 88, 200, 80, 200, 240}},
      {0x10000, {20, 10, 21, 11, 25, 10, 25, 30}},
      // Distance 3 pixels: (11, 21) is 1 from the point before it (the larger difference plus half the
      // smaller); (10, 25) is measured from the dropped point, 4 away.
      {0x0300, {10, 20, 10, 25, 30, 25}},
      // Bit 0 keeps every point whatever the distance.
      {0x0301, {10, 20, 11, 21, 10, 25, 30, 25}},
      // Distance 13 in eighths: the second point is 12 away.
      {0x0D02, {80, 160, 80, 200, 240, 200}},
  };
  for (const Case& c : cases) {
    // A failure names the format in decimal, so 0x0300 appears as 768.
    SCOPED_TRACE(c.format);
    EXPECT_EQ(Ints(GetStrokePointsArray(stroke, c.format)), c.expected);
  }
}

TEST_F(StrokeBundlesTest, PixelsRoundFromEighthsWithAnArithmeticShift) {
  RefVar stroke(MakeStrokeRef(RefVar(Array({3, 4, -4, -5, 12, 11})), 2));
  // Each value becomes (v + 4) >> 3: 3 gives 0, 4 gives 1, -4 gives 0, and -5 gives -1 because the
  // shift rounds down.
  EXPECT_EQ(Ints(GetStrokePointsArray(stroke, 0)), (std::vector<long>{0, 1, 0, -1, 2, 1}));
  Point p = GetStrokePoint(stroke, 2, 0);
  EXPECT_EQ(p.v, 2);
  EXPECT_EQ(p.h, 1);
  p = GetStrokePoint(stroke, 2, 2);
  EXPECT_EQ(p.v, 12);
  EXPECT_EQ(p.h, 11);
  // Outside the stroke: the object system's index error.
  EXPECT_EQ(CatchView([&] { GetStrokePoint(stroke, 3, 0); }).code, kFramesErrOutOfBounds);
  EXPECT_EQ(CatchView([&] { GetStrokePoint(stroke, -1, 0); }).code, kFramesErrOutOfBounds);
}

TEST_F(StrokeBundlesTest, RandomStrokesRoundTripThroughStrokesExactlyInEighths) {
  std::mt19937 random(85);
  // The largest value is 16383, which fits a signed 16-bit coordinate, so clamping can't disturb
  // the exact comparison.
  std::uniform_int_distribution<long> coordinate(0, 2047 * 8 + 7);
  std::uniform_int_distribution<long> length(1, 60);
  for (int round = 0; round < 40; ++round) {
    std::vector<long> values;
    long n = length(random);
    for (long i = 0; i < 2 * n; ++i)
      values.push_back(coordinate(random));
    RefVar bundle(MakeStrokeBundle(RefVar(Array({})), 2));
    // An array with no strokes gives nil, not an empty bundle.
    EXPECT_TRUE(ISNIL(bundle.Get()));
    RefVar arrays(MakeArray(1));
    SetArraySlotRef(arrays.Get(), 0, Array(values));
    bundle = MakeStrokeBundle(arrays, 2);
    ASSERT_TRUE(IsFrame(bundle));
    TStroke** strokes = StrokeBundleToTStrokes(bundle);
    // The assertions stop the test before a null or empty list is indexed.
    ASSERT_NE(strokes, nullptr);
    ASSERT_EQ(CountTStrokes(strokes), 1);
    EXPECT_TRUE(strokes[0]->Done());
    RefVar back(MakeStrokeRef(strokes[0]));
    EXPECT_EQ(Ints(GetStrokePointsArray(back, 2)), values);
    EXPECT_EQ(Bytes(back.Get()), Bytes(GetStroke(bundle, 0)));
    // The list is released each round, after the last use of strokes[0].
    DisposeTStrokes(strokes);
  }
  EXPECT_EQ(CountTStrokes(static_cast<TStroke**>(nullptr)), 0);
}

TEST_F(StrokeBundlesTest, BoundsOfStrokesAndBundles) {
  RefVar empty(MakeStrokeRef(RefVar(Array({})), 0));
  Rect r;
  GetStrokeBounds(empty, &r);
  // An empty stroke has no extent, and its top is marked with the lowest 16-bit value.
  EXPECT_EQ(r.top, -32768);
  EXPECT_EQ(CountPoints(empty), 0);
  RefVar arrays(MakeArray(2));
  SetArraySlotRef(arrays.Get(), 0, Array({10, 20, 15, 5}));
  SetArraySlotRef(arrays.Get(), 1, Array({40, 30}));
  RefVar bundle(MakeStrokeBundle(arrays, 0));
  EXPECT_EQ(CountStrokes(bundle), 2);
  GetBundleBounds(bundle, &r);
  // R takes left, top, right, bottom: x runs from 5 to 30 and y from 10 to 40 over both strokes.
  EXPECT_EQ(r, R(5, 10, 30, 40));
  Rect slot;
  ASSERT_TRUE(FromObject(RefVar(GetFrameSlotRef(bundle.Get(), Intern("bounds"))), slot));
  EXPECT_EQ(slot, r);
  // Only a stroke bundle has its bounds computed.
  ThrownView thrown = CatchView([&] { CalcBundleBounds(RefVar(AllocateFrame())); });
  EXPECT_EQ(thrown.message, "not a stroke bundle");
}

TEST_F(StrokeBundlesTest, APolygonHoldsThePointsRelativeToTheBounds) {
  RefVar empty(MakeStrokeRef(RefVar(Array({})), 0));
  Handle polygon = AsPolygon(empty);
  ASSERT_NE(polygon, nullptr);
  EXPECT_EQ(reinterpret_cast<Polygon*>(*polygon)->polySize, 12);
  DeleteHandle(polygon);
  RefVar stroke(MakeStrokeRef(RefVar(Array({10, 20, 15, 5})), 0));
  polygon = AsPolygon(stroke);
  ASSERT_NE(polygon, nullptr);
  auto* p = reinterpret_cast<Polygon*>(*polygon);
  // The 12-byte header plus two points of 4 bytes makes 20.
  EXPECT_EQ(p->polySize, 20);
  EXPECT_EQ(p->polyBBox, R(5, 10, 20, 15));
  auto* points = reinterpret_cast<Point*>(*polygon + kPolygonHeaderSize);
  // The bounds start at y 10, x 5, so (10, 20) becomes (0, 15) and (15, 5) becomes (5, 0).
  EXPECT_EQ(points[0].v, 0);
  EXPECT_EQ(points[0].h, 15);
  EXPECT_EQ(points[1].v, 5);
  EXPECT_EQ(points[1].h, 0);
  DeleteHandle(polygon);
  // More points than a 16-bit size holds: no polygon rather than a wrapped one.
  std::vector<long> many(2 * 16381, 1);
  // 16381 points need 12 + 4 * 16381 = 65536 bytes, one more than 65535.
  EXPECT_EQ(AsPolygon(RefVar(MakeStrokeRef(RefVar(Array(many)), 0))), nullptr);
}

}  // namespace stroke_bundles_test
