// Scrolling against a pixel model over random rectangles, moves and regions at every depth, local to
// global coordinates, the zoom step and the zoom animation, which leaves every pixel as it was.
#include "graphics/Scrolling.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/Blitter.h"
#include "graphics/Shapes.h"
#include "tests/graphics/PortTestSupport.h"
#include "tests/graphics/TestPixelMap.h"

namespace {

// At none of the depths used, 1 to 8 bits, does a row of 37 pixels end on a 16-bit boundary (37,
// 74, 148 and 296 bits), so the last word of a row is partly filled.
constexpr long kMapWidth = 37;
constexpr long kMapHeight = 23;
// One fits in a pixel at every depth, even 1 bit, and differs from the zero of a cleared pixel.
constexpr uint32_t kBackground = 1;  // the background pattern's pixel value

class ScrollingTest : public PortObjectTest {
 protected:
  void SetUp() override {
    PortObjectTest::SetUp();
    fUpdate = NewRgn();
  }
  void TearDown() override {
    DisposeRgn(fUpdate);
    PortObjectTest::TearDown();
  }

  RgnHandle fUpdate = nullptr;
};

// The first pair of draws gives top and bottom, the second left and right. Equal draws give an
// empty rectangle, which the tests accept as an input.
Rect RandomRect(std::mt19937& random, long low, long high) {
  std::uniform_int_distribution<long> coordinate(low, high);
  long a = coordinate(random);
  long b = coordinate(random);
  long c = coordinate(random);
  long d = coordinate(random);
  return Rect{static_cast<int16_t>(std::min(a, b)), static_cast<int16_t>(std::min(c, d)),
              static_cast<int16_t>(std::max(a, b)), static_cast<int16_t>(std::max(c, d))};
}

// Half-open, as rectangles are: right and bottom lie outside. The coordinates stay long, so a
// source pixel displaced by a far move is compared without wrapping.
bool Inside(const Rect& r, long h, long v) {
  return v >= r.top && v < r.bottom && h >= r.left && h < r.right;
}

// The model: a pixel of r (cut to the map) is visible when the port's visible and clip regions hold
// it; it receives the pixel dh to its left and dv above when that one was visible too, and the
// background when it is visible but that one was not (the uncovered region).
TEST_F(ScrollingTest, MovesPixelsAndErasesTheUncoveredRegionAsTheModelSays) {
  std::mt19937 random(2024);
  std::uniform_int_distribution<long> move(-14, 14);
  // These lie outside the 16-bit range: cut to 16 bits, 70000 would become 4464. With any of them
  // no source pixel is visible, so the whole visible part of r must turn to background.
  const long farMoves[] = {40000, -40000, 70000, -1000000};
  for (long depth : {1L, 2L, 4L, 8L}) {
    Depth(depth);
    for (long round = 0; round < 150; ++round) {
      TestPixelMap map(kMapWidth, kMapHeight, depth);
      map.Randomise(random);
      TestPixelMap before(map);
      SetPortBits(map.Map());
      RgnHandle vis = fPort.visRgn;
      RgnHandle clip = fPort.clipRgn;
      Rect visRect = RandomRect(random, -3, 40);
      RectRgn(vis, &visRect);
      if (round % 3 == 0) {
        // An L-shaped visible region: two rectangles.
        RgnHandle more = NewRgn();
        Rect moreRect = RandomRect(random, -3, 40);
        RectRgn(more, &moreRect);
        UnionRgn(vis, more, vis);
        DisposeRgn(more);
      }
      Rect clipRect = RandomRect(random, -3, 40);
      // Odd rounds leave the clip wide open, so the visible region alone limits the scroll.
      if (round % 2 == 0)
        RectRgn(clip, &clipRect);
      else
        SetRectRgn(clip, -32767, -32767, 32767, 32767);
      Rect r = RandomRect(random, -6, 44);
      long dh = move(random);
      long dv = move(random);
      // Rounds 7, 32, 57 and 82 take the four far moves in turn horizontally, and the rounds right
      // after them vertically; the other component stays random.
      if (round % 25 == 7) dh = farMoves[(round / 25) % 4];
      if (round % 25 == 8) dv = farMoves[(round / 25) % 4];
      // A negative pnVis hides the pen: nothing may move or be erased, and the update region must
      // come back empty.
      fPort.pnVis = round % 40 == 5 ? -1 : 0;
      TestPattern background(depth, kBackground);
      fPort.bgPat = background.Pattern();
      // A leftover rectangle shows that ScrollRect replaces the region's old contents, even when
      // nothing moves.
      SetRectRgn(fUpdate, 1, 2, 3, 4);

      ScrollRect(&r, dh, dv, fUpdate);

      bool still = fPort.pnVis < 0 || (dh == 0 && dv == 0);
      // Inside and the map bounds are tested first, so only coordinates that fit are narrowed to
      // 16 bits for PtInRgn.
      auto visible = [&](long h, long v) {
        return Inside(r, h, v) && h >= 0 && v >= 0 && h < kMapWidth && v < kMapHeight &&
               PtInRgn(Point{static_cast<int16_t>(v), static_cast<int16_t>(h)}, vis) &&
               PtInRgn(Point{static_cast<int16_t>(v), static_cast<int16_t>(h)}, clip);
      };
      // The two-pixel margin checks that the update region does not reach past the map; pixels are
      // compared only within it.
      for (long v = -2; v < kMapHeight + 2; ++v) {
        for (long h = -2; h < kMapWidth + 2; ++h) {
          bool shown = visible(h, v);
          bool fromVisible = !still && visible(h - dh, v - dv);
          bool uncovered = !still && shown && !fromVisible;
          ASSERT_EQ(PtInRgn(Point{static_cast<int16_t>(v), static_cast<int16_t>(h)}, fUpdate), uncovered)
              << "depth " << depth << " round " << round << " at " << h << "," << v;
          if (h < 0 || v < 0 || h >= kMapWidth || v >= kMapHeight) continue;
          // Sources are read from the copy taken before the scroll, so overlap between source and
          // destination cannot disturb the model.
          uint32_t expected = before.Get(h, v);
          if (!still && shown && fromVisible) expected = before.Get(h - dh, v - dv);
          if (uncovered) expected = kBackground;
          ASSERT_EQ(map.Get(h, v), expected) << "depth " << depth << " round " << round << " at " << h << ","
                                             << v << " move " << dh << "," << dv;
        }
      }
      // The round's pattern goes out of scope here, so the port is pointed back at a standard one.
      fPort.bgPat = GetStdPattern(kWhitePattern);
      SetRectRgn(vis, -32767, -32767, 32767, 32767);
    }
  }
}

// Pixel (v, v) must land at (v, v + 10), so row v holds its mark in column v - 10. The top ten
// rows have no source inside r: they form the update region and are erased to zero.
TEST_F(ScrollingTest, ScrollingDownByTenLines) {
  Depth(1);
  TestPixelMap map(100, 100, 1);
  for (long v = 0; v < 100; ++v)
    map.Set(v, v, 1);  // a diagonal
  SetPortBits(map.Map());
  SetRectRgn(fPort.visRgn, 0, 0, 100, 100);
  Rect r{0, 0, 100, 100};
  ScrollRect(&r, 0, 10, fUpdate);
  Rect strip{0, 0, 10, 100};
  EXPECT_TRUE(EqualRect(&(*fUpdate)->rgnBBox, &strip));
  for (long v = 10; v < 100; ++v)
    EXPECT_EQ(map.Get(v - 10, v), 1u);
  for (long h = 0; h < 100; ++h)
    EXPECT_EQ(map.Get(h, 5), 0u);
}

TEST_F(ScrollingTest, LocalToGlobalAndFixStep) {
  // The bounds' top left is subtracted from the point: 0 - (-20) gives v = 20, and 0 - (-10) gives
  // h = 10.
  fPort.portBits.bounds = Rect{-20, -10, 100, 100};
  Point pt{0, 0};
  LocalToGlobal(&pt);
  EXPECT_EQ(pt.v, 20);
  EXPECT_EQ(pt.h, 10);
  struct Case {
    long a, b, t, result;
  };
  // The third value is a 16.16 fraction of the way from a to b. Halves round upward: 0.5 gives 1
  // but -0.5 gives 0. Only the low 16 bits of an endpoint count, so 0x10005 acts as 5.
  const Case cases[] = {{10, 20, 0, 10},    {10, 20, 0x10000, 20}, {10, 20, 0x8000, 15},
                        {0, 1, 0x8000, 1},  {0, -1, 0x8000, 0},    {-100, 100, 0x4000, -50},
                        {0x10005, 0, 0, 5}, {0, 300, 0xD555, 250}};
  for (const Case& c : cases)
    EXPECT_EQ(FixStep(c.a, c.b, c.t), c.result) << c.a << " " << c.b << " " << c.t;
}

long sFrames = 0;

// Passing the call on to StdRect keeps the drawing real, so the pixel comparison still means
// something while frames are counted.
void CountingRect(uint8_t verb, Rect* rect) {
  if (verb == kVerbFrame) ++sFrames;
  StdRect(verb, rect);
}

// Every rectangle is framed an even number of times in exclusive-or, so the pixels come back as they
// were; the clip region is restored and the pen left normal.
TEST_F(ScrollingTest, ZoomingLeavesThePixelsAsTheyWere) {
  std::mt19937 random(7);
  GfxProcs procs;
  SetStdProcs(&procs);
  procs.rectProc = CountingRect;
  struct Case {
    Rect first;
    Rect second;
    long steps;
    uint8_t toward;
    long frames;
  };
  // The counts for 8 and 6 steps fit 2 * (steps + 3): 22 and 18. Steps of 2, 0 and -3 all give 16,
  // the count for 5. Equal rectangles are still animated, and the last case starts far outside the
  // map.
  const Case cases[] = {{{5, 5, 10, 10}, {0, 0, 60, 80}, 2, 1, 16},
                        {{5, 5, 10, 10}, {0, 0, 60, 80}, 0, 0, 16},
                        {{5, 5, 10, 10}, {0, 0, 60, 80}, -3, 1, 16},
                        {{20, 30, 40, 50}, {20, 30, 40, 50}, 8, 1, 22},
                        {{-40, -40, 200, 300}, {1, 2, 3, 4}, 6, 0, 18}};
  for (long depth : {1L, 4L}) {
    for (const Case& c : cases) {
      Depth(depth);
      TestPixelMap map(80, 60, depth);
      map.Randomise(random);
      TestPixelMap before(map);
      SetPortBits(map.Map());
      SetRectRgn(fPort.visRgn, 0, 0, 80, 60);
      SetRectRgn(fPort.clipRgn, 3, 3, 50, 50);
      fPort.grafProcs = &procs;
      // A pen size other than 1 by 1 makes the later check prove that ZoomRect resets the pen.
      fPort.pnSize = Point{2, 3};
      sFrames = 0;
      ZoomRect(&c.first, &c.second, c.steps, c.toward);
      fPort.grafProcs = nullptr;
      EXPECT_EQ(sFrames, c.frames);
      EXPECT_TRUE(map == before) << "depth " << depth << " steps " << c.steps;
      Rect clip{3, 3, 50, 50};
      EXPECT_TRUE(EqualRect(&(*fPort.clipRgn)->rgnBBox, &clip));
      EXPECT_EQ(fPort.pnMode, kPatternCopyMode);
      EXPECT_EQ(fPort.pnSize.h, 1);
      EXPECT_EQ(fPort.pnSize.v, 1);
      EXPECT_EQ(fPort.fgPat, GetStdPattern(kBlackPattern));
    }
  }
  StartProtectSrcBits(nullptr, nullptr);
  StopProtectSrcBits(nullptr);
}

}  // namespace
