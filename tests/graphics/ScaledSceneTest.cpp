// A seeded scene of every kind of shape drawn through a scaler must give the pixels of the same scene
// drawn directly: at scale 1.0 with a translation, the scene moved; at scale 2.0, rectangles and
// regions doubled.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/Blitter.h"
#include "graphics/CurveDrawing.h"
#include "graphics/GfxScaler.h"
#include "tests/graphics/ScalerTestSupport.h"

namespace {

// Draws pseudo-random shapes twice, once through a scaler and once directly at the coordinates the
// scaler should produce, and expects identical pixels. In the translation test both runs start
// from the same seed, so kinds, verbs, patterns and coordinates come up in the same sequence. The
// offset is added only after a coordinate has been picked, so moving the scene does not disturb
// that sequence. The doubling test stores its shapes in a list instead and replays the list at two
// scales.
constexpr long kCanvasSize = 192;
constexpr long kSceneSize = 100;
constexpr long kShapes = 60;

class ScaledSceneTest : public ScalerPortTest {
 protected:
  // The result runs from 0 to n - 1; n must be above zero, because it is the divisor.
  long Pick(long n) { return static_cast<long>(fRandom() % static_cast<uint32_t>(n)); }
  // A rectangle inside the scene, possibly empty, moved by the offset.
  Rect RandomRect() {
    // The far edges depend on the near ones so that they stop at 100: a left of 97 leaves Pick(3),
    // so right is 98, 99 or 100 before the offset.
    long left = Pick(kSceneSize - 2);
    long top = Pick(kSceneSize - 2);
    long right = left + 1 + Pick(kSceneSize - left);
    long bottom = top + 1 + Pick(kSceneSize - top);
    Rect r;
    SetRect(&r, left + fDh, top + fDv, right + fDh, bottom + fDv);
    return r;
  }
  Point RandomPoint() {
    // Point holds v before h, and braces evaluate left to right, so the vertical pick comes first.
    return Point{static_cast<int16_t>(Pick(kSceneSize) + fDv), static_cast<int16_t>(Pick(kSceneSize) + fDh)};
  }

  // One shape of the scene with the shape's verb; every random draw happens in both runs.
  void DrawShape(long kind) {
    // Verbs 0 to 3 go unchanged to the Call routines; 4 selects the Fill routine, which also takes
    // the pattern. A line (kind 4) uses neither, yet both are picked.
    const long verb = Pick(5);
    PatternHandle pattern = GetStdPattern(Pick(5));
    PenSize(1 + Pick(3), 1 + Pick(3));
    PenMode(kModePattern | Pick(4));
    switch (kind) {
      case 0:
        DrawRectVerb(verb, RandomRect(), pattern);
        break;
      case 1: {
        Rect r = RandomRect();
        verb == 4 ? FillOval(&r, pattern) : CallOval(static_cast<uint8_t>(verb), &r);
        break;
      }
      case 2: {
        Rect r = RandomRect();
        long width = Pick(30);
        long height = Pick(30);
        verb == 4 ? FillRoundRect(&r, width, height, pattern)
                  : CallRRect(static_cast<uint8_t>(verb), &r, width, height);
        break;
      }
      case 3: {
        Rect r = RandomRect();
        long start = Pick(360);
        // The arc runs from -360 to 359, so sweeps in either direction can occur, as can a zero
        // sweep.
        long arc = Pick(720) - 360;
        verb == 4 ? FillArc(&r, start, arc, pattern) : CallArc(static_cast<uint8_t>(verb), &r, start, arc);
        break;
      }
      case 4: {
        Point a = RandomPoint();
        Point b = RandomPoint();
        MoveTo(a.h, a.v);
        LineTo(b.h, b.v);
        break;
      }
      case 5: {
        RgnHandle rgn = RandomRegion();
        DrawRgnVerb(verb, rgn, pattern);
        DisposeRgn(rgn);
        break;
      }
      case 6: {
        Polygon** poly = OpenPoly();
        Point first = RandomPoint();
        MoveTo(first.h, first.v);
        // Two to six lines between random points, then one back to the first point, so the outline
        // is closed explicitly.
        for (long k = Pick(5) + 2; k > 0; --k) {
          Point p = RandomPoint();
          LineTo(p.h, p.v);
        }
        LineTo(first.h, first.v);
        ClosePoly();
        verb == 4 ? FillPoly(poly, pattern) : CallPoly(static_cast<uint8_t>(verb), poly);
        KillPoly(poly);
        break;
      }
      case 7: {
        Rect sourceRect{0, 0, 12, 12};
        Rect dst = RandomRect();
        // Forcing the destination to the source's 12 by 12 size keeps the copy from stretching. It
        // may pass the scene's edge: a left of 97 gives a right of 109, or 157 when moved by 48,
        // still inside the 192 canvas.
        dst.bottom = static_cast<int16_t>(dst.top + 12);
        dst.right = static_cast<int16_t>(dst.left + 12);
        // The mask is built from RandomRect, so it carries the same offset as the destination and
        // moves with it.
        RgnHandle mask = Pick(2) == 0 ? nullptr : RandomRegion();
        CopyBits(fSource->Map(), &fPort.portBits, &sourceRect, &dst, Pick(4), mask);
        DisposeRgn(mask);
        break;
      }
      case 8: {
        curve c{RandomFPoint(), RandomFPoint(), RandomFPoint()};
        verb == 4 ? FillCurve(&c, pattern) : CallCurve(static_cast<uint8_t>(verb), &c);
        break;
      }
      case 9: {
        paths** outlines = RandomPaths();
        verb == 4 ? FillPaths(outlines, pattern) : CallPaths(static_cast<uint8_t>(verb), outlines);
        DisposePaths(outlines);
        break;
      }
      default:
        break;
    }
  }
  // A 16.16 point inside the scene, moved by the offset.
  FPoint RandomFPoint() {
    // The remainder stays below 100 << 16, so points can fall between pixels, while the offset
    // below moves them by whole pixels only.
    const Fixed x = static_cast<Fixed>(fRandom() % (kSceneSize << 16));
    const Fixed y = static_cast<Fixed>(fRandom() % (kSceneSize << 16));
    return FPoint{x + static_cast<Fixed>(fDh << 16), y + static_cast<Fixed>(fDv << 16)};
  }
  // One or two paths of 2 to 6 points, some off the curve.
  paths** RandomPaths() {
    // The words are the path count, then for each path its point count, a word of flags and the x,
    // y pairs. One path of 3 points takes 1 + 2 + 6 = 9 words, or 36 bytes.
    std::vector<int32_t> words{static_cast<int32_t>(1 + Pick(2))};
    for (int32_t k = words[0]; k > 0; --k) {
      const long n = 2 + Pick(5);
      words.push_back(static_cast<int32_t>(n));
      // The mask keeps the top six bits, as many as the longest path has points.
      words.push_back(static_cast<int32_t>(fRandom() & 0xFC000000u));
      for (long i = 0; i < n; ++i) {
        const FPoint p = RandomFPoint();
        words.push_back(p.x);
        words.push_back(p.y);
      }
    }
    // The words are copied into the handle, which the caller must release with DisposePaths.
    Handle h = NewHandle(words.size() * 4);
    std::memcpy(*h, words.data(), words.size() * 4);
    return reinterpret_cast<paths**>(h);
  }
  // Starts from one rectangle and combines up to two more into it. An XOR removes the overlap, so
  // the region can have holes or several parts. The caller disposes of the result.
  RgnHandle RandomRegion() {
    RgnHandle rgn = NewRgn();
    Rect r = RandomRect();
    RectRgn(rgn, &r);
    RgnHandle more = NewRgn();
    for (long k = Pick(3); k > 0; --k) {
      r = RandomRect();
      RectRgn(more, &r);
      Pick(2) == 0 ? UnionRgn(rgn, more, rgn) : XorRgn(rgn, more, rgn);
    }
    DisposeRgn(more);
    return rgn;
  }
  static void DrawRectVerb(long verb, Rect r, PatternHandle pattern) {
    verb == 4 ? FillRect(&r, pattern) : CallRect(static_cast<uint8_t>(verb), &r);
  }
  static void DrawRgnVerb(long verb, RgnHandle rgn, PatternHandle pattern) {
    verb == 4 ? FillRgn(rgn, pattern) : CallRgn(static_cast<uint8_t>(verb), rgn);
  }

  // The scene of the seed; shapes drawn moved by (dh, dv), through the transform when given one.
  std::string Scene(uint32_t seed, long kinds, const TTransform* t, long dh, long dv) {
    Canvas(kCanvasSize, kCanvasSize);
    fSource = std::make_unique<TestPixelMap>(12, 12, 1);
    // The source image has its own generator, so both runs of a seed copy the same pixels.
    std::mt19937 pixels(seed + 1);
    fSource->Randomise(pixels);
    if (t != nullptr) TGfxScaler::StartScaling(t, 0, 0);
    // Reseeding here is what makes the scaled and the direct run pick the same shapes.
    fRandom.seed(seed);
    fDh = dh;
    fDv = dv;
    for (long k = 0; k < kShapes; ++k)
      DrawShape(Pick(kinds));
    if (t != nullptr) TGfxScaler::StopScaling();
    PenNormal();
    return Art();
  }

  std::mt19937 fRandom;
  long fDh = 0;
  long fDv = 0;
  std::unique_ptr<TestPixelMap> fSource;
};

TEST_F(ScaledSceneTest, AtScaleOneWithATranslationTheSceneIsMoved) {
  // Patterns are aligned to the device: the translation is a multiple of 8.
  const TTransform moved = TransformOf(Rect{0, 0, 100, 100}, Rect{16, 48, 116, 148});
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::string scaled = Scene(seed, 10, &moved, 0, 0);
    // The transform moves left from 0 to 48 and top from 0 to 16; the direct run gets the same
    // move as dh 48 and dv 16.
    std::string direct = Scene(seed, 10, nullptr, 48, 16);
    EXPECT_EQ(scaled, direct) << "seed " << seed;
    // Two blank canvases would also be equal, so the direct scene must differ from an empty map.
    EXPECT_NE(direct, Art(TestPixelMap(kCanvasSize, kCanvasSize, 1)));
  }
}

TEST_F(ScaledSceneTest, AtScaleTwoRectanglesAndRegionsAreDoubled) {
  const TTransform doubled = TransformOf(Rect{0, 0, 50, 50}, Rect{0, 0, 100, 100});
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    Canvas(kCanvasSize, kCanvasSize);
    TGfxScaler::StartScaling(&doubled, 0, 0);
    fRandom.seed(seed);
    struct Shape {
      Rect rect;
      long verb;
      long pattern;
      bool region;
    };
    std::vector<Shape> shapes;
    for (long k = 0; k < 30; ++k) {
      // Halving drops the remainder: edges 7 and 10 become 3 and 5, drawn directly at 6 and 10.
      // Edges 6 and 7 both become 3, an empty rectangle in both runs.
      Shape s{RandomRect(), Pick(5), Pick(5), Pick(2) == 0};
      // Halved into the source space; regions are painted, rectangles also framed.
      s.rect = Rect{static_cast<int16_t>(s.rect.top / 2), static_cast<int16_t>(s.rect.left / 2),
                    static_cast<int16_t>(s.rect.bottom / 2), static_cast<int16_t>(s.rect.right / 2)};
      if (s.region && s.verb == 0) s.verb = 1;
      shapes.push_back(s);
    }
    auto draw = [&](long scale) {
      for (const Shape& s : shapes) {
        Rect r{static_cast<int16_t>(s.rect.top * scale), static_cast<int16_t>(s.rect.left * scale),
               static_cast<int16_t>(s.rect.bottom * scale), static_cast<int16_t>(s.rect.right * scale)};
        // The pen grows with the scale, so a frame one unit thick in source space is compared with
        // one two pixels thick.
        PenSize(scale, scale);
        if (s.region) {
          RgnHandle rgn = NewRgn();
          RectRgn(rgn, &r);
          // The hole is two units square, one unit in from the corner. For a top of 5 it spans 6
          // to 8 at scale 1, and 12 to 16 at scale 2, exactly double.
          Rect hole{static_cast<int16_t>(r.top + scale), static_cast<int16_t>(r.left + scale),
                    static_cast<int16_t>(r.top + 3 * scale), static_cast<int16_t>(r.left + 3 * scale)};
          RgnHandle holeRgn = NewRgn();
          RectRgn(holeRgn, &hole);
          XorRgn(rgn, holeRgn, rgn);
          DrawRgnVerb(s.verb, rgn, GetStdPattern(s.pattern));
          DisposeRgn(holeRgn);
          DisposeRgn(rgn);
        } else {
          DrawRectVerb(s.verb, r, GetStdPattern(s.pattern));
        }
      }
    };
    // The first pass runs while the scaler is active; the second needs it stopped and a fresh
    // canvas, otherwise its coordinates would be doubled twice.
    draw(1);
    TGfxScaler::StopScaling();
    std::string scaled = Art();
    Canvas(kCanvasSize, kCanvasSize);
    draw(2);
    EXPECT_EQ(scaled, Art()) << "seed " << seed;
    PenNormal();
  }
}

}  // namespace
