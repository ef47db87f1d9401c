// The blitter: the sixteen transfer modes at every depth, depth conversion, the byte path against the
// per-pixel path on random copies through random regions, and the routes of `RgnBlt`, `CopyBits`,
// `CallBits` and `StdBits` with the screen brackets they call.
#include "graphics/Blitter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/ScreenBridge.h"
#include "tests/graphics/PortTestSupport.h"
#include "tests/graphics/TestPixelMap.h"
#include "tests/support/HeapChecker.h"

namespace {

// Draws into small in-memory pixel maps and compares single pixels or whole maps with worked
// values or with a second drawing. Many tests run twice, with the slow blitter off and on, so that
// both paths must give the same answers. That switch is global, so the teardown turns it off
// before the next test. The later tests add a screen whose driver counts the flushes it receives,
// and check when drawing reaches it and which rectangle it is given. These share the global screen
// map, the dirty rectangle and the drawing depth, which must be back at rest after each drawing.
class BlitterTest : public PortObjectTest {
 protected:
  void TearDown() override {
    SetGfxSlowBlitter(false);
    PortObjectTest::TearDown();
  }
};

// One pixel's worth of drawing: `destination` is its value before the transfer and `expected` its
// value after.
struct ModeCase {
  long mode;
  long depth;
  uint32_t destination;
  uint32_t source;  // the source pixel, or the pattern's in pattern modes
  uint32_t expected;
};

TEST_F(BlitterTest, SixteenModesAtEveryDepth) {
  // Modes 8 to 15 repeat the rules of 0 to 7 with the pattern as source. At depth 4, mode 1 puts 3
  // over 5 but lets 5 stand under a source of 0; mode 2 gives 5 xor 3 = 6; mode 3 clears the
  // source's bits, 7 to 4. Modes 4 to 7 invert the source first: 3 becomes 12 in mode 4, and in
  // mode 5 a source of 15 becomes 0 and leaves 5 alone.
  const ModeCase cases[] = {
      {0, 1, 0, 1, 1},          {1, 1, 1, 0, 1},           {1, 1, 0, 1, 1},          {2, 1, 1, 1, 0},
      {3, 1, 1, 1, 0},          {3, 1, 1, 0, 1},           {4, 1, 0, 0, 1},          {5, 1, 0, 1, 0},
      {6, 1, 1, 0, 0},          {7, 1, 1, 0, 0},           {7, 1, 1, 1, 1},          {8, 1, 0, 1, 1},
      {9, 1, 1, 0, 1},          {10, 1, 1, 1, 0},          {11, 1, 1, 1, 0},         {12, 1, 1, 1, 0},
      {13, 1, 0, 0, 1},         {14, 1, 0, 0, 1},          {15, 1, 1, 0, 0},         {1, 2, 2, 1, 1},
      {3, 2, 3, 1, 2},          {6, 2, 1, 2, 0},           {9, 2, 2, 0, 2},          {13, 2, 2, 1, 2},
      {0, 4, 5, 3, 3},          {1, 4, 5, 0, 5},           {1, 4, 5, 3, 3},          {2, 4, 5, 3, 6},
      {3, 4, 7, 3, 4},          {4, 4, 0, 3, 12},          {5, 4, 5, 15, 5},         {5, 4, 5, 12, 3},
      {6, 4, 5, 15, 5},         {7, 4, 15, 12, 12},        {8, 4, 5, 9, 9},          {9, 4, 5, 0, 5},
      {10, 4, 5, 9, 12},        {11, 4, 15, 9, 6},         {12, 4, 5, 9, 6},         {13, 4, 5, 15, 5},
      {14, 4, 5, 15, 5},        {15, 4, 15, 6, 6},         {1, 8, 0x40, 0x80, 0x80}, {1, 8, 0x40, 0, 0x40},
      {2, 8, 0xF0, 0x0F, 0xFF}, {11, 8, 0xFF, 0x0F, 0xF0}, {12, 8, 1, 0x0F, 0xF0},   {13, 8, 7, 0xFF, 7},
  };
  for (bool slow : {false, true}) {
    SetGfxSlowBlitter(slow);
    for (const ModeCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "mode " << c.mode << " depth " << c.depth << " slow " << slow);
      Depth(c.depth);
      TestPixelMap source(8, 2, c.depth);
      TestPixelMap destination(8, 2, c.depth);
      destination.Fill(c.destination);
      source.Fill(c.source);
      // The pattern carries the same value as the source map, so one table serves both halves of
      // the modes.
      TestPattern pattern(c.depth, c.source);
      // The order is top, left, bottom, right, so this is the single pixel at column 3, row 1.
      // Below depth 8 it shares its byte with neighbours, and the checks on columns 2 and 4 catch
      // a mask that is too wide.
      Rect r{1, 3, 2, 4};
      BitBlt(source.Map(), destination.Map(), &r, &r, c.mode, pattern.Pattern());
      EXPECT_EQ(destination.Get(3, 1), c.expected);
      EXPECT_EQ(destination.Get(2, 1), c.destination);
      EXPECT_EQ(destination.Get(4, 1), c.destination);
      EXPECT_EQ(destination.Get(3, 0), c.destination);
    }
  }
}

struct ConversionCase {
  long sourceDepth;
  uint32_t source;
  long depth;
  uint32_t expected;
};

TEST_F(BlitterTest, DepthConversion) {
  // Going deeper moves the value to the high bits without repeating it: 5 at depth 4 becomes 80 at
  // depth 8, not 85. A set pixel of depth 1 is the exception and becomes all ones, 15 or 255.
  // Going shallower keeps the high bits, 0x80 to 8, except that at depth 1 a low value such as 3
  // of 15 still becomes 1.
  const ConversionCase cases[] = {
      {1, 1, 4, 15}, {1, 0, 4, 0},  {4, 3, 1, 1},    {4, 0, 1, 0}, {8, 0x80, 4, 8},
      {2, 1, 8, 64}, {4, 5, 8, 80}, {8, 0x40, 2, 1}, {2, 3, 1, 1}, {1, 1, 8, 255},
  };
  for (bool slow : {false, true}) {
    SetGfxSlowBlitter(slow);
    for (const ConversionCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.sourceDepth << " to " << c.depth << " slow " << slow);
      TestPixelMap source(9, 1, c.sourceDepth);
      TestPixelMap destination(9, 1, c.depth);
      source.Set(5, 0, c.source);
      // Column 5 goes to column 2, so the pixel's place within its byte changes as well as its
      // depth.
      Rect from{0, 5, 1, 6};
      Rect to{0, 2, 1, 3};
      BitBlt(source.Map(), destination.Map(), &from, &to, 0, nullptr);
      EXPECT_EQ(destination.Get(2, 0), c.expected);
    }
  }
}

TEST_F(BlitterTest, ScrollingDownWithinOneMapCopiesBottomUp) {
  for (bool slow : {false, true}) {
    SetGfxSlowBlitter(slow);
    TestPixelMap map(13, 6, 4);
    // Each row starts 5 further on than the one above, so neighbouring rows differ and a row
    // copied from the wrong place shows.
    for (long v = 0; v < 6; ++v)
      for (long h = 0; h < 13; ++h)
        map.Set(h, v, static_cast<uint32_t>((v * 5 + h) & 15));
    TestPixelMap before = map;
    // Rows 0 to 4 move onto rows 1 to 5. Copied from the top, row 1 would be overwritten before it
    // was read: its first pixel, 5, would become 0, and row 2 would then receive 0 instead of 5.
    Rect from{0, 0, 5, 13};
    Rect to{1, 0, 6, 13};
    BitBlt(map.Map(), map.Map(), &from, &to, 0, nullptr);
    for (long v = 1; v < 6; ++v)
      for (long h = 0; h < 13; ++h)
        EXPECT_EQ(map.Get(h, v), before.Get(h, v - 1)) << h << "," << v;
    // Sideways within one row: the whole source row is read first.
    Rect left{2, 0, 3, 10};
    Rect right{2, 3, 3, 13};
    // The snapshot is taken after the downward scroll, since the sideways copy starts from that
    // result.
    TestPixelMap row = map;
    BitBlt(map.Map(), map.Map(), &left, &right, 0, nullptr);
    for (long h = 3; h < 13; ++h)
      EXPECT_EQ(map.Get(h, 2), row.Get(h - 3, 2));
  }
}

TEST_F(BlitterTest, PushVerbChoosesModeAndPattern) {
  // A pen mode other than 8 or 10 shows which verbs follow the pen (frame and paint) and which set
  // a mode of their own (erase, invert and fill).
  fPort.pnMode = 2;
  long mode = -1;
  PatternHandle pattern = nullptr;
  PushVerb(kVerbFrame, &mode, &pattern);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(pattern, fPort.fgPat);
  PushVerb(kVerbPaint, &mode, &pattern);
  EXPECT_EQ(mode, 2);
  PushVerb(kVerbErase, &mode, &pattern);
  EXPECT_EQ(mode, 8);
  EXPECT_EQ(pattern, fPort.bgPat);
  PushVerb(kVerbInvert, &mode, &pattern);
  EXPECT_EQ(mode, 10);
  EXPECT_EQ(pattern, GetStdPattern(kBlackPattern));
  PushVerb(kVerbFill, &mode, &pattern);
  EXPECT_EQ(mode, 8);
  EXPECT_EQ(pattern, fPort.fgPat);

  // Inverting twice restores the pixels.
  Depth(4);
  TestPixelMap map(7, 3, 4);
  map.Set(2, 1, 9);
  TestPixelMap before = map;
  PushVerb(kVerbInvert, &mode, &pattern);
  Rect r{0, 1, 3, 6};
  // Mode 10 takes its pixels from the pattern, so no source map is needed.
  BitBlt(nullptr, map.Map(), &r, &r, mode, pattern);
  // Black is 15 at this depth, and 9 xor 15 = 6; the second pass gives 6 xor 15 = 9 again.
  EXPECT_EQ(map.Get(2, 1), 6u);
  BitBlt(nullptr, map.Map(), &r, &r, mode, pattern);
  EXPECT_TRUE(map == before);
}

TEST_F(BlitterTest, NonWhiteTables) {
  // Every pixel in the byte that is not zero becomes all ones. At depth 2, 0x41 is the pixels 1,
  // 0, 0, 1, which become 3, 0, 0, 3, or 0xC3.
  EXPECT_EQ(NonWhiteMaskTable(2)[0x41], 0xC3);
  EXPECT_EQ(NonWhiteMaskTable(4)[0x10], 0xF0);
  EXPECT_EQ(NonWhiteMaskTable(4)[0x01], 0x0F);
  EXPECT_EQ(NonWhiteMaskTable(8)[0x01], 0xFF);
  EXPECT_EQ(NonWhiteMaskTable(8)[0], 0);
  // At depth 1 a byte is already its own mask, so there is no table.
  EXPECT_EQ(NonWhiteMaskTable(1), nullptr);
}

// A region of a few random rectangles within (0, 0)..(w, h).
RgnHandle RandomRegion(std::mt19937& random, long w, long h) {
  // The caller owns the region returned and must dispose of it.
  RgnHandle rgn = NewRgn();
  RgnHandle piece = NewRgn();
  long count = 1 + static_cast<long>(random() % 3);
  for (long k = 0; k < count; ++k) {
    long left = static_cast<long>(random() % w);
    long top = static_cast<long>(random() % h);
    // Each side is at least 1 long, so no piece is empty. Pieces may overlap or lie apart, which
    // gives outlines with steps and gaps.
    SetRectRgn(piece, left, top, left + 1 + static_cast<long>(random() % w),
               top + 1 + static_cast<long>(random() % h));
    UnionRgn(rgn, piece, rgn);
  }
  DisposeRgn(piece);
  return rgn;
}

// The byte path and the per-pixel path give identical pixels for random copies and fills through up to
// three regions, including overlapping copies within one map.
TEST_F(BlitterTest, BytePathEqualsPerPixelPath) {
  std::mt19937 random(20261214);
  const long depths[] = {1, 2, 4, 8};
  for (long trial = 0; trial < 1500; ++trial) {
    long dd = depths[random() % 4];
    // Two trials in three keep the source at the destination's depth, so that plain copies get
    // more runs than conversions.
    long ds = random() % 3 == 0 ? depths[random() % 4] : dd;
    long mode = static_cast<long>(random() % 16);
    bool sameMap = random() % 4 == 0;
    // A map has one depth, so copying within it rules out a conversion.
    if (sameMap) ds = dd;
    Depth(random() % 5 == 0 ? depths[random() % 4] : dd);
    fPort.patOrigin = Point{static_cast<int16_t>(random() % 11), static_cast<int16_t>(random() % 11)};
    long w = 1 + static_cast<long>(random() % 40);
    long h = 1 + static_cast<long>(random() % 12);
    TestPixelMap source(w + 5, h + 3, ds);
    TestPixelMap destination(w, h, dd);
    source.Randomise(random);
    destination.Randomise(random);
    TestPattern pattern(depths[random() % 4], 0);
    pattern.Randomise(random);
    long rw = 1 + static_cast<long>(random() % w);
    long rh = 1 + static_cast<long>(random() % h);
    // The left edge runs from -1 to w + 4 and the top from -1 to h + 2, so the source rectangle
    // may hang over the edges of its map.
    long sl = static_cast<long>(random() % (w + 6)) - 1;
    long st = static_cast<long>(random() % (h + 4)) - 1;
    long dl = static_cast<long>(random() % w);
    long dt = static_cast<long>(random() % h);
    Rect srcRect{static_cast<int16_t>(st), static_cast<int16_t>(sl), static_cast<int16_t>(st + rh),
                 static_cast<int16_t>(sl + rw)};
    Rect dstRect{static_cast<int16_t>(dt), static_cast<int16_t>(dl), static_cast<int16_t>(dt + rh),
                 static_cast<int16_t>(dl + rw)};
    Rect clip;
    // The destination rectangle may run past the map on the right and below. The clip is the part
    // inside, and the region walkers below are set up for its columns.
    SectRect(&dstRect, &destination.Map()->bounds, &clip);
    if (EmptyRect(&clip)) continue;
    long regionCount = static_cast<long>(random() % 4);
    RgnHandle regions[3] = {};
    for (long k = 0; k < regionCount; ++k)
      regions[k] = RandomRegion(random, w, h);
    // Starts the masks 0 to 8 columns left of the clip, so that mask bits and pixels line up
    // differently from trial to trial.
    long originSlack = static_cast<long>(random() % 9);

    // Both runs start from the same random pixels, so a difference at the end can come only from
    // the path taken.
    TestPixelMap results[2] = {destination, destination};
    for (long path = 0; path < 2; ++path) {
      SetGfxSlowBlitter(path == 1);
      TestPixelMap& target = results[path];
      TestPixelMap copy = source;
      // For an overlapping copy the source is the target itself, so each path reads from its own
      // result map and not from the other's.
      PixelMap* from = sameMap ? target.Map() : copy.Map();
      RgnState states[3];
      RgnState* walkers[3];
      std::vector<uint32_t> masks[3];
      // Walkers and masks are made anew for each path, so the second run does not start from what
      // the first left in them.
      for (long k = 0; k < regionCount; ++k) {
        masks[k].assign(static_cast<size_t>(w + originSlack + 64), 0);
        InitRgn(*regions[k], &states[k], clip.left, clip.right, clip.left - originSlack, masks[k].data());
        walkers[k] = &states[k];
      }
      std::vector<long> buffer(static_cast<size_t>(clip.right - clip.left) + 1);
      BlitPixels(from, target.Map(), &srcRect, &dstRect, &clip, mode, pattern.Pattern(), walkers, regionCount,
                 buffer.data());
    }
    ASSERT_TRUE(results[0] == results[1]) << "trial " << trial << " mode " << mode << " depths " << ds << "->"
                                          << dd << " regions " << regionCount;
    for (RgnHandle rgn : regions)
      DisposeRgn(rgn);
  }
}

// A driver that counts what reaches it.
class TCountingScreen : public TScreenDriver {
 public:
  void ScreenSetup() override {}
  void GetScreenInfo(ScreenInfo* info) override {
    *info = ScreenInfo{};
    info->height = 20;
    info->width = 30;
    info->depth = 4;
  }
  void PowerInit() override {}
  void PowerOn() override {}
  void PowerOff() override {}
  void Blit(PixelMap*, Rect* srcRect, Rect*, long) override {
    ++fBlits;
    // Copies the rectangle itself, because the pointer belongs to the caller and the tests look at
    // it after the drawing has returned.
    fLast = *srcRect;
  }
  long GetFeature(long) override { return 0; }
  void SetFeature(long, long) override {}
  void AutoAdjustFeatures() override {}
  void DoubleBlit(PixelMap*, PixelMap*, Rect*, Rect*, long) override {}
  void EnterIdleMode() override {}
  void ExitIdleMode() override {}

  long fBlits = 0;
  Rect fLast{};
};

// An L of two bars, 10 long and 2 wide: its bounding box covers more than its pixels.
RgnHandle LShape() {
  RgnHandle shape = NewRgn();
  RgnHandle piece = NewRgn();
  SetRectRgn(shape, 0, 0, 10, 2);
  SetRectRgn(piece, 0, 0, 2, 10);
  // The bars share a 2 by 2 corner, so the shape has 20 + 20 - 4 = 36 pixels in a box of 100.
  UnionRgn(shape, piece, shape);
  DisposeRgn(piece);
  return shape;
}

class ScreenBlitterTest : public BlitterTest {
 protected:
  void SetUp() override {
    BlitterTest::SetUp();
    InitScreen(&fScreen);
  }
  void TearDown() override {
    // The pixel memory is released and the globals are cleared here, because the driver is a
    // member of this fixture and does not outlive the test.
    DisposPtr(static_cast<Ptr>(gfxGlobals.screenBits.baseAddr));
    gfxGlobals.screenBits.baseAddr = nullptr;
    gTheScreen = nullptr;
    BlitterTest::TearDown();
  }
  PixelMap* Screen() { return &gfxGlobals.screenBits; }
  uint32_t ScreenPixel(long h, long v) { return static_cast<uint32_t>(GetPixel(Screen(), h, v)); }

  TCountingScreen fScreen;
};

TEST_F(ScreenBlitterTest, InitScreenBuildsTheScreenPixelMap) {
  EXPECT_EQ(Screen()->rowBytes, 16);  // 30 pixels at depth 4 rounded up to 32: two 64-bit words
  Rect bounds{0, 0, 20, 30};
  EXPECT_TRUE(EqualRect(&Screen()->bounds, &bounds));
  EXPECT_EQ(Screen()->pixMapFlags, 0x40000004ul);
  EXPECT_EQ(screenWidth, 30);
  EXPECT_EQ(screenHeight, 20);
  // The port draws into the screen's own pixels, which is why the later tests can draw through the
  // port and read the screen.
  EXPECT_EQ(GetPixelMapBits(&fPort.portBits), GetPixelMapBits(Screen()));
  EXPECT_TRUE(EqualRect(&fPort.portRect, &bounds));
  for (long v = 0; v < 20; ++v)
    for (long h = 0; h < 30; ++h)
      ASSERT_EQ(ScreenPixel(h, v), 0u);
}

TEST_F(ScreenBlitterTest, RgnBltFlushesItsClipToTheDriver) {
  Rect r{2, 3, 40, 9};  // reaches below the screen: cut to it
  RgnBlt(nullptr, Screen(), &r, &r, 8, GetStdPattern(kBlackPattern), fPort.visRgn, fPort.clipRgn, wideHandle);
  EXPECT_EQ(fScreen.fBlits, 1);
  Rect expected{2, 3, 20, 9};
  EXPECT_TRUE(EqualRect(&fScreen.fLast, &expected));
  EXPECT_EQ(ScreenPixel(3, 2), 15u);
  // The right edge is exclusive: column 9 is the first one not drawn.
  EXPECT_EQ(ScreenPixel(9, 2), 0u);
  // Once the drawing has been sent, the dirty rectangle must be empty, or the next flush would
  // send this area again.
  EXPECT_TRUE(EmptyRect(&gScreenDirtyRect));
  EXPECT_EQ(gScreenDrawingDepth, 0);

  // Nested brackets: only the outermost sends, the union of what was drawn.
  GfxStartDrawing(Screen(), nullptr);
  Rect a{0, 0, 1, 1};
  Rect b{5, 5, 6, 6};
  RgnBlt(nullptr, Screen(), &a, &a, 8, GetStdPattern(kBlackPattern), wideHandle, wideHandle, wideHandle);
  RgnBlt(nullptr, Screen(), &b, &b, 8, GetStdPattern(kBlackPattern), wideHandle, wideHandle, wideHandle);
  // The two inner drawings only widen the dirty rectangle while the outer bracket is open, so the
  // count has not moved.
  EXPECT_EQ(fScreen.fBlits, 1);
  GfxStopDrawing(Screen(), nullptr);
  EXPECT_EQ(fScreen.fBlits, 2);
  // The union of the two single pixels also covers the undrawn space between them.
  Rect both{0, 0, 6, 6};
  EXPECT_TRUE(EqualRect(&fScreen.fLast, &both));

  // Off-screen maps take no bracket.
  TestPixelMap other(4, 4, 4);
  // A return of 0 with the depth unchanged means that no bracket was opened, so none has to be
  // closed.
  EXPECT_EQ(GfxStartDrawing(other.Map(), nullptr), 0);
  EXPECT_EQ(gScreenDrawingDepth, 0);
}

TEST_F(ScreenBlitterTest, DrawingThatDrawsNothingTakesNoBracket) {
  Rect r{1, 1, 5, 5};
  // Row 30 and column 40 both lie beyond the screen of 20 rows and 30 columns, so the clip comes
  // out empty.
  Rect outside{30, 40, 35, 45};
  RgnBlt(nullptr, Screen(), &r, &r, -1, GetStdPattern(kBlackPattern), wideHandle, wideHandle, wideHandle);
  RgnBlt(nullptr, Screen(), &outside, &outside, 8, GetStdPattern(kBlackPattern), wideHandle, wideHandle,
         wideHandle);
  // A port whose regions are null draws nothing.
  RgnBlt(nullptr, Screen(), &r, &r, 8, GetStdPattern(kBlackPattern), nullptr, fPort.clipRgn, wideHandle);
  RgnBlt(nullptr, Screen(), &r, &r, 8, GetStdPattern(kBlackPattern), fPort.visRgn, wideHandle, nullptr);
  // One count covers all the calls above: a bracket opened by any of them would have shown as a
  // flush.
  EXPECT_EQ(fScreen.fBlits, 0);
  for (long v = 0; v < 20; ++v)
    for (long h = 0; h < 30; ++h)
      ASSERT_EQ(ScreenPixel(h, v), 0u);
}

TEST_F(ScreenBlitterTest, RegionsLimitTheDrawing) {
  RgnHandle shape = LShape();
  Rect r{0, 0, 10, 10};
  for (bool slow : {false, true}) {
    SetGfxSlowBlitter(slow);
    // Clears the screen for each pass, so that pixels left by the first path cannot hide a failure
    // of the second.
    std::memset(GetPixelMapBits(Screen()), 0, static_cast<size_t>(Screen()->rowBytes) * 20);
    RgnBlt(nullptr, Screen(), &r, &r, 8, GetStdPattern(kBlackPattern), fPort.visRgn, shape, wideHandle);
    // The loop goes two pixels past the rectangle on the right and below, to catch drawing that
    // spills over.
    for (long v = 0; v < 12; ++v)
      for (long h = 0; h < 12; ++h)
        EXPECT_EQ(ScreenPixel(h, v),
                  PtInRgn(Point{static_cast<int16_t>(v), static_cast<int16_t>(h)}, shape) ? 15u : 0u);
    // A region meeting the clip in one rectangle is trimmed to it.
    Rect corner{0, 5, 2, 10};
    std::memset(GetPixelMapBits(Screen()), 0, static_cast<size_t>(Screen()->rowBytes) * 20);
    RgnBlt(nullptr, Screen(), &corner, &corner, 8, GetStdPattern(kBlackPattern), wideHandle, shape,
           wideHandle);
    EXPECT_EQ(ScreenPixel(5, 0), 15u);
    EXPECT_EQ(ScreenPixel(9, 1), 15u);
    EXPECT_EQ(ScreenPixel(5, 2), 0u);
  }
  DisposeRgn(shape);
}

// A region whose mask cannot be allocated must not be left out of the drawing: nothing is drawn.
TEST_F(ScreenBlitterTest, NoMaskForARegionDrawsNothing) {
  // The L is not a rectangle and the drawing covers all of it, so it cannot be reduced to a
  // smaller clip and needs a mask.
  RgnHandle shape = LShape();
  Rect r{0, 0, 10, 10};
  {
    TScratchHeap scratch(64 * 1024, 64 * 1024);
    std::vector<Ptr> filler;
    // Takes large blocks until none is left, then smaller ones, so that the gaps too small for one
    // size are used up by the next.
    for (Size size : {256, 64, 16, 4})
      for (Ptr block; (block = NewPtr(size)) != nullptr;)
        filler.push_back(block);
    // Proves that the heap is really full. Otherwise the mask might be allocated and the test
    // would not reach the failure it is about.
    Ptr probe = GfxNewTempPtr(12);
    EXPECT_EQ(probe, nullptr);
    GfxDisposeTempPtr(probe);
    RgnBlt(nullptr, Screen(), &r, &r, 8, GetStdPattern(kBlackPattern), fPort.visRgn, shape, shape);
    // The blocks go back while the scratch heap they came from still exists, before the scope
    // ends.
    for (Ptr block : filler)
      DisposPtr(block);
  }
  EXPECT_EQ(fScreen.fBlits, 0);
  EXPECT_EQ(gScreenDrawingDepth, 0);
  for (long v = 0; v < 20; ++v)
    for (long h = 0; h < 30; ++h)
      ASSERT_EQ(ScreenPixel(h, v), 0u);
  DisposeRgn(shape);
}

// A bits procedure is a plain function with no room for state of its own, so the count is kept at
// file scope and the test resets it.
long sBitsCalls = 0;
void CountingBits(PixelMap* src, Rect* srcRect, Rect* dstRect, long mode, RgnHandle mask) {
  ++sBitsCalls;
  // Passes the call on to the standard procedure, so the pixels are still drawn and can be checked
  // along with the count.
  StdBits(src, srcRect, dstRect, mode, mask);
}

TEST_F(ScreenBlitterTest, CopyBitsRoutesThroughThePortOrStraightOn) {
  GfxProcs procs;
  // Fills in the whole table first, so that replacing one entry leaves the others standard.
  SetStdProcs(&procs);
  procs.bitsProc = &CountingBits;
  fPort.grafProcs = &procs;
  sBitsCalls = 0;
  TestPixelMap image(4, 4, 4);
  image.Fill(7);
  Rect from{0, 0, 4, 4};
  Rect to{1, 1, 5, 5};
  CopyBits(image.Map(), Screen(), &from, &to, 0, nullptr);
  EXPECT_EQ(sBitsCalls, 1);
  EXPECT_EQ(ScreenPixel(1, 1), 7u);
  EXPECT_EQ(fScreen.fBlits, 1);

  // Into another map: straight to the copy, no bits procedure.
  TestPixelMap other(6, 6, 4);
  CopyBits(image.Map(), other.Map(), &from, &to, 0, nullptr);
  EXPECT_EQ(sBitsCalls, 1);
  EXPECT_EQ(other.Get(4, 4), 7u);
  EXPECT_EQ(other.Get(0, 0), 0u);

  // With the pen hidden the standard procedure leaves the pixels alone.
  Rect away{10, 10, 14, 14};
  HidePen();
  // The port's procedure is still called, which raises the count to 2; it is `StdBits` inside it
  // that draws nothing.
  CallBits(image.Map(), &from, &away, 0, nullptr);
  EXPECT_EQ(sBitsCalls, 2);
  EXPECT_EQ(ScreenPixel(10, 10), 0u);
  ShowPen();
  // Detaches the table, which is a local of this test. With none in the port, `CallBits` draws by
  // the standard procedure, so the count stays at 2 while the pixels arrive.
  fPort.grafProcs = nullptr;
  CallBits(image.Map(), &from, &away, 0, nullptr);
  EXPECT_EQ(sBitsCalls, 2);
  EXPECT_EQ(ScreenPixel(10, 10), 7u);
}

}  // namespace
