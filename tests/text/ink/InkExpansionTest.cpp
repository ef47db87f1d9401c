// Ink once decoded: the conversion between ink units and pixels, strokes and paths from ink (no stroke
// dropped however many there are), and drawing (dots, the 20-point buffer joined across its flush,
// nothing for an empty source) compared with cairo stroking the same decoded polylines with the same
// square pen.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/Curves.h"
#include "graphics/GrafPorts.h"
#include "graphics/Regions.h"
#include "recognition/framework/StrokeQueue.h"
#include "tests/text/ink/InkTestSupport.h"
#include "text/ink/InkExpansion.h"

namespace ink_expansion_test {

using ink_test_support::InkTest;
using ink_test_support::MakeStrokes;
using ink_test_support::PointsOf;
using ink_test_support::Polyline;

// A 1-bit off-screen port of its own, current while it lives.
class TTestCanvas {
 public:
  TTestCanvas(long width, long height) : fWidth(width), fHeight(height) {
    fRowBytes = ((width + 31) >> 3) & ~3L;
    fBits.assign(static_cast<size_t>(fRowBytes * height), 0);
    GetPort(&fSaved);
    fMap.baseAddr = fBits.data();
    fMap.rowBytes = static_cast<int16_t>(fRowBytes);
    fMap.bounds = Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    fMap.pixMapFlags = 1 | kPixMapPointerStorage;
    OpenPort(&fPort);
    SetPortBits(&fMap);
    fPort.portRect = fMap.bounds;
    RectRgn(fPort.visRgn, &fMap.bounds);
    ClipRect(&fMap.bounds);
  }
  ~TTestCanvas() {
    SetPort(fSaved);
    ClosePort(&fPort);
  }
  bool At(long h, long v) const {
    if (h < 0 || v < 0 || h >= fWidth || v >= fHeight) return false;
    return (fBits[static_cast<size_t>(v * fRowBytes + (h >> 3))] >> (7 - (h & 7))) & 1;
  }
  long Count() const {
    long n = 0;
    for (long v = 0; v < fHeight; ++v)
      for (long h = 0; h < fWidth; ++h)
        n += At(h, v);
    return n;
  }
  GrafPort& Port() { return fPort; }

 private:
  long fWidth, fHeight, fRowBytes;
  std::vector<uint8_t> fBits;
  GrafPort* fSaved = nullptr;
  GrafPort fPort{};
  PixelMap fMap{};
};

TEST(InkUnits, NegativeCoordinatesArePlacedAtZero) {
  EXPECT_EQ(InkToPixel(-5, 8 << 16), 0);
  EXPECT_EQ(InkToPixel(8, 8 << 16), 1 << 16);
  EXPECT_EQ(InkToPixel(12, 8 << 16), 0x18000);
  EXPECT_EQ(InkToPixel(12, 4 << 16), 3 << 16);
  EXPECT_EQ(PixelToInk(0x18000, 8 << 16), 12);
  EXPECT_EQ(PixelToInk(0x10FFF, 8 << 16), 8);  // 8.5 ink units and a bit less rounds to 8
  EXPECT_EQ(PixelToInk(3 << 16, 4 << 16), 12);
}

class InkExpansion : public InkTest {};

// Many strokes come back whole: the list grows (it used to stop at 99 strokes and 100 paths), so
// expanding and compressing again loses nothing.
TEST_F(InkExpansion, InkOfManyStrokesExpandsToEveryStroke) {
  std::vector<Polyline> shape;
  for (long i = 0; i < 120; ++i)
    shape.push_back({{5 + (i % 40) * 5, 5 + (i / 40) * 12}, {7 + (i % 40) * 5, 12 + (i / 40) * 12}});
  TStroke** strokes = MakeStrokes(shape);
  RefVar ink(TStrokesToInk(strokes, nullptr));
  TStroke** back = InkExpand(ink, 0, 0, 0);
  EXPECT_EQ(CountTStrokes(back), 120);
  RefVar again(TStrokesToInk(back, nullptr));
  TStroke** twice = InkExpand(again, 0, 0, 0);
  EXPECT_EQ(CountTStrokes(twice), 120);
  paths*** list = InkMakePaths(ink, 0, 0);
  long n = 0;
  while (list[n] != nullptr)
    ++n;
  EXPECT_EQ(n, 120);
  DisposeInkPaths(list);
  DisposeTStrokes(twice);
  DisposeTStrokes(back);
  DisposeTStrokes(strokes);
}

TEST_F(InkExpansion, OnePointPathHoldsThePointTwice) {
  TStroke** strokes = MakeStrokes({{{9, 7}}});
  RefVar ink(TStrokesToInk(strokes, nullptr));
  paths*** list = InkMakePaths(ink, 10, 20);
  ASSERT_NE(list[0], nullptr);
  EXPECT_EQ(list[1], nullptr);
  const auto* words = reinterpret_cast<const int32_t*>(*list[0]);
  EXPECT_EQ(words[0], 1);  // one contour
  EXPECT_EQ(words[1], 2);  // the point twice
  EXPECT_EQ(words[2], 0);  // straight-line points
  const auto* points = reinterpret_cast<const FPoint*>(words + 3);
  EXPECT_EQ(points[0].x, points[1].x);
  EXPECT_EQ(points[0].y, points[1].y);
  EXPECT_EQ(points[0].x, 12 << 16);  // moved to (2, 2), then offset by (10, 20)
  EXPECT_EQ(points[0].y, 22 << 16);
  EXPECT_TRUE(PathsRecordSound(list[0]));
  DisposeInkPaths(list);
  DisposeTStrokes(strokes);
}

TEST_F(InkExpansion, InkWordExpandsWithoutItsTrailer) {
  TStroke** a = MakeStrokes({{{5, 5}, {30, 12}, {12, 30}}});
  TStroke** b = MakeStrokes({{{5, 5}, {30, 12}, {12, 30}}});
  RefVar raw(InkCompress(a, false));
  RefVar word(InkCompress(b, true));
  long rawLength = 0, wordLength = 0;
  const uint8_t* rawData = InkData(raw, &rawLength);
  const uint8_t* wordData = InkData(word, &wordLength);
  ASSERT_EQ(rawLength, wordLength);
  EXPECT_EQ(Length(word), wordLength + 8);
  EXPECT_EQ(std::memcmp(rawData, wordData, static_cast<size_t>(rawLength)), 0);
  TStroke** fromRaw = InkExpand(raw, 0, 0, 0);
  TStroke** fromWord = InkExpand(word, 0, 0, 0);
  ASSERT_EQ(CountTStrokes(fromRaw), 1);
  ASSERT_EQ(CountTStrokes(fromWord), 1);
  EXPECT_EQ(PointsOf(fromRaw[0]), PointsOf(fromWord[0]));
  for (TStroke** list : {a, b, fromRaw, fromWord})
    DisposeTStrokes(list);
}

TEST_F(InkExpansion, AStrokeOfOnePointDrawsADotOfThePenSize) {
  TStroke** strokes = MakeStrokes({{{9, 7}}});
  RefVar ink(TStrokesToInk(strokes, nullptr));
  for (bool live : {false, true}) {
    TTestCanvas canvas(32, 32);
    InkDraw(ink, 3, 10, 10, live);
    EXPECT_EQ(canvas.Count(), 9) << live;
    EXPECT_TRUE(canvas.At(12, 12));
    EXPECT_TRUE(canvas.At(14, 14));
  }
  DisposeTStrokes(strokes);
}

// 25 points of one stroke go out as 20 and then 5, the second batch joined to the first.
TEST_F(InkExpansion, TheBufferFlushJoinsTheLine) {
  Polyline line;
  for (long i = 0; i < 25; ++i)
    line.emplace_back(2 + 3 * i, 2 + (i % 2));
  TStroke** strokes = MakeStrokes({line});
  RefVar ink(TStrokesToInk(strokes, nullptr));
  TTestCanvas canvas(100, 16);
  InkDraw(ink, 1, 0, 0, false);
  for (long h = 2; h <= 2 + 3 * 24; ++h)
    EXPECT_TRUE(canvas.At(h, 2) || canvas.At(h, 3)) << h;
  DisposeTStrokes(strokes);
}

TEST_F(InkExpansion, AnEmptySourceDrawsNothing) {
  TStroke** strokes = MakeStrokes({{{5, 5}, {30, 30}}});
  RefVar ink(TStrokesToInk(strokes, nullptr));
  TTestCanvas canvas(64, 64);
  const Rect flat{0, 0, 40, 0};
  const Rect dest{0, 0, 60, 60};
  InkDrawInRect(ink, 1, &flat, &dest, false);
  EXPECT_EQ(canvas.Count(), 0);
  const Rect source{0, 0, 40, 40};
  InkDrawInRect(ink, 1, &source, &dest, false);
  EXPECT_GT(canvas.Count(), 0);
  DisposeTStrokes(strokes);
}

// Fills the convex hull of a pen square (hanging down and right) at a and at b.
void FillSweptPen(cairo_t* cr, std::pair<long, long> a, std::pair<long, long> b, long pen) {
  std::vector<std::pair<double, double>> corners;
  for (const auto& [x, y] : {a, b})
    for (const auto& [dx, dy] : {std::pair<long, long>{0, 0}, {pen, 0}, {pen, pen}, {0, pen}})
      corners.emplace_back(static_cast<double>(x + dx), static_cast<double>(y + dy));
  std::sort(corners.begin(), corners.end());
  auto cross = [](const auto& o, const auto& p, const auto& q) {
    return (p.first - o.first) * (q.second - o.second) - (p.second - o.second) * (q.first - o.first);
  };
  std::vector<std::pair<double, double>> hull;
  for (int pass = 0; pass < 2; ++pass) {
    const size_t start = hull.size();
    for (const auto& c : corners) {
      while (hull.size() >= start + 2 && cross(hull[hull.size() - 2], hull.back(), c) <= 0)
        hull.pop_back();
      hull.push_back(c);
    }
    hull.pop_back();
    std::reverse(corners.begin(), corners.end());
  }
  cairo_move_to(cr, hull[0].first, hull[0].second);
  for (const auto& c : hull)
    cairo_line_to(cr, c.first, c.second);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// The same decoded polylines stroked by cairo with a square pen hanging down and right from each
// point: the two pictures differ only along the edges of the lines.
TEST_F(InkExpansion, DrawingMatchesCairoAlongTheEdges) {
  std::mt19937 random(1446);
  constexpr long kSize = 120;
  for (int round = 0; round < 6; ++round) {
    std::vector<Polyline> shape;
    for (int s = 0; s < 3; ++s) {
      Polyline line;
      long x = 10 + static_cast<long>(random() % 80), y = 10 + static_cast<long>(random() % 80);
      for (int i = 0; i < 10; ++i) {
        line.emplace_back(x, y);
        x = std::clamp<long>(x + static_cast<long>(random() % 15) - 7, 3, 100);
        y = std::clamp<long>(y + static_cast<long>(random() % 15) - 7, 3, 100);
      }
      shape.push_back(line);
    }
    TStroke** strokes = MakeStrokes(shape);
    RefVar ink(TStrokesToInk(strokes, nullptr));
    const long pen = 1 + round % 3;
    TTestCanvas canvas(kSize, kSize);
    InkDraw(ink, pen, 4, 4, false);
    TStroke** decoded = InkExpand(ink, 3, 4, 4);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // Each segment swept by the square pen is the convex hull of the pen at its two ends.
    for (TStroke** s = decoded; *s != nullptr; ++s) {
      Polyline points = PointsOf(*s);
      for (size_t i = 0; i < points.size(); ++i) {
        const auto& a = points[i];
        const auto& b = points[i + 1 < points.size() ? i + 1 : i];
        FillSweptPen(cr, a, b, pen);
      }
    }
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    auto cairoAt = [&](long h, long v) {
      return h >= 0 && v >= 0 && h < kSize && v < kSize && data[v * stride + h] != 0;
    };
    long differing = 0, inked = 0;
    for (long v = 0; v < kSize; ++v)
      for (long h = 0; h < kSize; ++h) {
        const bool ours = canvas.At(h, v);
        const bool theirs = cairoAt(h, v);
        inked += ours;
        if (ours == theirs) continue;
        ++differing;
        // A pixel only one side inks lies next to a pixel the other side inks.
        bool edge = false;
        for (long dv = -1; dv <= 1 && !edge; ++dv)
          for (long dh = -1; dh <= 1 && !edge; ++dh)
            edge = ours ? cairoAt(h + dh, v + dv) : canvas.At(h + dh, v + dv);
        EXPECT_TRUE(edge) << "round " << round << " at " << h << "," << v;
      }
    EXPECT_GT(inked, 0);
    EXPECT_LE(differing * 2, inked) << "round " << round;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    DisposeTStrokes(decoded);
    DisposeTStrokes(strokes);
  }
}

}  // namespace ink_expansion_test
