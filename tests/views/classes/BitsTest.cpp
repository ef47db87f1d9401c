// Off-screen bitmaps: their row bytes and pixels, filling, drawing into them through their own port,
// copying from and to the screen, and the drag capture of a view with its clean-up when memory runs out.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/Memory.h"
#include "graphics/GrafPorts.h"
#include "graphics/Shapes.h"
#include "tests/support/views/ViewTestHost.h"
#include "views/classes/Bits.h"

namespace bits_test {

// The graphics' spare region outlives a block; the counts of blocks in use are taken without it.
void FlushSpareRegion() {
  DisposeRgn(gCachedRgn);
  gCachedRgn = nullptr;
}

// A view whose drag image is a black square inside the dragged rectangle and which may run the heap
// dry while it draws, so that what follows it can't be had.
class TDragProbeView : public TView {
 public:
  void DrawDragData(const Rect& r) override {
    ++dataDrawn;
    Rect inner = r;
    InsetRect(&inner, 2, 2);
    PaintRect(&inner);
    if (exhaust) Exhaust();
  }
  bool DrawDragBackground(const Rect& r, bool flag) override {
    ++backgroundAsked;
    return ownBackground;
  }
  void Exhaust() {
    for (Size chunk : {Size{1} << 20, Size{65536}, Size{4096}}) {
      while (Handle h = NewHandle(chunk))
        fillers.push_back(h);
    }
    // Room again for the small blocks (regions) the capture needs, not for a bitmap.
    for (int k = 0; k < 1 && !fillers.empty(); ++k) {
      DisposHandle(fillers.back());
      fillers.pop_back();
    }
  }
  void Release() {
    for (Handle h : fillers)
      DisposHandle(h);
    fillers.clear();
  }

  long dataDrawn = 0;
  long backgroundAsked = 0;
  bool ownBackground = false;
  bool exhaust = false;
  std::vector<Handle> fillers;
};

class BitsTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    Rect all = GetCurrentPort()->portRect;
    EraseRect(&all);
  }
  TDragProbeView* Probe(const Rect& bounds) {
    std::string source = "{viewClass: 74, viewFlags: 1, viewBounds: {left: " + std::to_string(bounds.left) +
                         ", top: " + std::to_string(bounds.top) + ", right: " + std::to_string(bounds.right) +
                         ", bottom: " + std::to_string(bounds.bottom) + "}}";
    RefVar viewTemplate(Template(source.c_str()));
    auto* view = new TDragProbeView;
    view->Constructor(RefVar(TView::BuildContext(viewTemplate, true)), gRootView);
    gRootView->ViewVisibleChanged(view, false);
    return view;
  }
  static bool Black(const PixelMap* map, long h, long v) { return GetPixel(map, h, v) != 0; }
  static bool ScreenBlack(long h, long v) { return Black(&GetCurrentPort()->portBits, h, v); }
  static std::vector<uint8_t> ClipBytes() {
    RgnHandle clip = GetCurrentPort()->clipRgn;
    auto* bytes = reinterpret_cast<uint8_t*>(*clip);
    return std::vector<uint8_t>(bytes, bytes + GetHandleSize(reinterpret_cast<Handle>(clip)));
  }
};

TEST_F(BitsTest, RowBytesAreWholeWordsAndPixelsFillTheRows) {
  const struct {
    long width, height, depth, rowBytes;
  } rows[] = {{10, 3, 1, 4}, {10, 3, 8, 12}, {32, 2, 1, 4}, {33, 2, 1, 8}, {1, 1, 4, 4}, {7, 5, 2, 4}};
  for (const auto& row : rows) {
    PixelMap map{};
    Size before = gHandlesUsed;
    ASSERT_TRUE(InitBitMap(&map, R(5, 6, 5 + row.width, 6 + row.height), row.depth, 100, 200)) << row.width;
    EXPECT_EQ(map.rowBytes, row.rowBytes) << row.width << "x" << row.depth;
    EXPECT_EQ(static_cast<long>(GetHandleSize(static_cast<Handle>(map.baseAddr))), row.rowBytes * row.height);
    EXPECT_EQ(PixelMapDepth(&map), row.depth);
    EXPECT_EQ(map.deviceRes.v, 200);  // the second resolution comes first
    EXPECT_EQ(map.deviceRes.h, 100);
    EXPECT_EQ(map.grayTable, nullptr);
    DisposHandle(static_cast<Handle>(map.baseAddr));
    EXPECT_EQ(gHandlesUsed, before);
  }
  // A row too wide for the 16-bit row byte count makes no pixels.
  PixelMap wide{};
  EXPECT_FALSE(InitBitMap(&wide, R(0, 0, 10000, 1), 32, 72, 72));
  EXPECT_EQ(wide.baseAddr, nullptr);
}

TEST_F(BitsTest, ABitmapIsMadeAtTheScreenDepthAndNotForAnEmptyRectangle) {
  TBits bits;
  EXPECT_FALSE(bits.Constructor(R(10, 10, 10, 20)));
  EXPECT_EQ(bits.Pixels(), nullptr);
  ASSERT_TRUE(bits.Constructor(R(10, 20, 20, 23)));
  EXPECT_EQ(PixelMapDepth(&bits.fPixelMap), 1);
  EXPECT_EQ(bits.fPixelMap.rowBytes, 4);
  EXPECT_EQ(bits.PixelSize(), 12u);
  EXPECT_FALSE(bits.fHasContents);
  EXPECT_TRUE(bits.fOwnsPixels);
  PixelMap map{};
  EXPECT_EQ(TBits::InitBitMap(R(0, 0, 10, 3), &map), 12u);
  EXPECT_EQ(map.baseAddr, nullptr);
  EXPECT_EQ(map.deviceRes.h, 72);
  // Out of memory: no bitmap.
  TBits huge;
  EXPECT_FALSE(huge.Constructor(R(0, 0, 30000, 30000)));
}

TEST_F(BitsTest, FillRepeatsTheValueMostSignificantByteFirst) {
  uint8_t bytes[8] = {0, 0, 0, 0, 0, 0, 0xEE, 0xEE};
  PixelMap map{};
  map.baseAddr = bytes;
  map.rowBytes = 6;
  map.bounds = R(0, 0, 48, 1);
  map.pixMapFlags = kPixMapPointerStorage | 1;
  FlushSpareRegion();
  Size before = gHandlesUsed + gPtrsUsed;
  {
    TBits bits;
    bits.Constructor(map);
    EXPECT_FALSE(bits.fOwnsPixels);
    EXPECT_EQ(bits.Fill(0xA1B2C3D4), bytes);
  }
  const uint8_t expected[8] = {0xA1, 0xB2, 0xC3, 0xD4, 0xA1, 0xB2, 0xEE, 0xEE};
  for (int k = 0; k < 8; ++k)
    EXPECT_EQ(bytes[k], expected[k]) << k;
  // The wrapped pixels outlive the bitmap.
  FlushSpareRegion();
  EXPECT_EQ(gHandlesUsed + gPtrsUsed, before);
}

TEST_F(BitsTest, AFreshBitmapIsClearedForDrawingAndOneWithContentsIsKept) {
  TBits bits;
  ASSERT_TRUE(bits.Constructor(R(40, 50, 60, 60)));
  bits.Fill(0xFFFFFFFF);
  GrafPort* screen = GetCurrentPort();
  bits.BeginDrawing(Point{50, 40});
  EXPECT_NE(GetCurrentPort(), screen);
  EXPECT_FALSE(Black(&bits.fPixelMap, 45, 55));
  Rect square = R(42, 52, 46, 56);  // screen coordinates
  PaintRect(&square);
  bits.EndDrawing();
  EXPECT_EQ(GetCurrentPort(), screen);
  EXPECT_TRUE(Black(&bits.fPixelMap, 42, 52));
  EXPECT_TRUE(Black(&bits.fPixelMap, 45, 55));
  EXPECT_FALSE(Black(&bits.fPixelMap, 46, 55));
  EXPECT_FALSE(ScreenBlack(43, 53));  // nothing reached the screen

  bits.fHasContents = true;
  bits.BeginDrawing(Point{50, 40});
  EXPECT_TRUE(Black(&bits.fPixelMap, 42, 52));
  bits.RestorePort();
  EXPECT_EQ(GetCurrentPort(), screen);
  bits.SetPort();
  EXPECT_NE(GetCurrentPort(), screen);
  bits.EndDrawing();
  EXPECT_EQ(GetCurrentPort(), screen);
}

TEST_F(BitsTest, PixelsGoFromTheScreenIntoTheBitmapAndBack) {
  Rect square = R(12, 12, 16, 16);
  PaintRect(&square);
  TBits bits;
  ASSERT_TRUE(bits.Constructor(R(10, 10, 30, 30)));
  bits.CopyFromScreen(R(10, 10, 30, 30), R(10, 10, 30, 30), 0, nullptr);
  EXPECT_TRUE(bits.fHasContents);
  EXPECT_TRUE(Black(&bits.fPixelMap, 12, 12));
  EXPECT_FALSE(Black(&bits.fPixelMap, 16, 16));
  // Drawn back 100 pixels lower.
  bits.Draw(R(10, 110, 30, 130), 0, nullptr);
  EXPECT_TRUE(ScreenBlack(13, 113));
  EXPECT_FALSE(ScreenBlack(17, 117));
  // Into another pixel map of the same size.
  TBits other;
  ASSERT_TRUE(other.Constructor(R(0, 0, 20, 20)));
  other.Fill(0);
  bits.CopyIntoBitmap(&other.fPixelMap, 0, nullptr);
  EXPECT_TRUE(Black(&other.fPixelMap, 3, 3));
  EXPECT_FALSE(Black(&other.fPixelMap, 7, 7));
}

TEST_F(BitsTest, SlowMotionDrawsOnTheScreenAndCopiesIntoTheBitmap) {
  TBits bits;
  ASSERT_TRUE(bits.Constructor(R(60, 60, 80, 80)));
  gSlowMotion = 1;
  GrafPort* screen = GetCurrentPort();
  bits.BeginDrawing(Point{60, 60});
  EXPECT_EQ(GetCurrentPort(), screen);
  Rect square = R(62, 62, 66, 66);
  PaintRect(&square);
  bits.EndDrawing();
  gSlowMotion = 0;
  EXPECT_TRUE(ScreenBlack(63, 63));
  EXPECT_TRUE(bits.fHasContents);
  EXPECT_TRUE(Black(&bits.fPixelMap, 63, 63));
  EXPECT_FALSE(Black(&bits.fPixelMap, 70, 70));
}

TEST_F(BitsTest, DragBitsCaptureTheImageAndTheScreenBehindIt) {
  TDragProbeView* view = Probe(R(20, 20, 60, 60));
  Rect behind = R(0, 0, 240, 30);
  PaintRect(&behind);  // the screen behind the top of the view
  std::vector<uint8_t> clip = ClipBytes();
  Rect r = R(20, 20, 60, 60);
  FlushSpareRegion();
  Size before = gHandlesUsed + gPtrsUsed;
  {
    DragBits drag(view, &r, true);
    EXPECT_EQ(view->dataDrawn, 1);
    EXPECT_EQ(view->backgroundAsked, 1);
    EXPECT_TRUE(Black(&drag.fImage.fPixelMap, 30, 30));
    EXPECT_FALSE(Black(&drag.fImage.fPixelMap, 20, 20));  // inside the inset
    EXPECT_TRUE(drag.fBackground.fHasContents);
    // With the flag set the image is not combined into the background.
    EXPECT_FALSE(Black(&drag.fBackground.fPixelMap, 40, 40));
    // While the drag lasts the port is clipped to its whole rectangle.
    EXPECT_EQ((*GetCurrentPort()->clipRgn)->rgnBBox, GetCurrentPort()->portRect);
  }
  EXPECT_EQ(ClipBytes(), clip);
  FlushSpareRegion();
  EXPECT_EQ(gHandlesUsed + gPtrsUsed, before);

  // A view that draws its own background keeps the screen's copy as it stands.
  view->ownBackground = true;
  {
    DragBits drag(view, &r, false);
    EXPECT_TRUE(Black(&drag.fBackground.fPixelMap, 25, 25));
    EXPECT_FALSE(Black(&drag.fBackground.fPixelMap, 25, 35));
  }
  // Without its own background and flag false, the image is combined into the background.
  view->ownBackground = false;
  {
    DragBits drag(view, &r, false);
    EXPECT_TRUE(Black(&drag.fBackground.fPixelMap, 40, 40));
    EXPECT_TRUE(drag.fImage.fHasContents);
  }
  // A clipboard view stops after the screen's copy.
  view->SetFlags(vClipboard);
  view->backgroundAsked = 0;
  {
    DragBits drag(view, &r, false);
    EXPECT_EQ(view->backgroundAsked, 0);
    EXPECT_TRUE(Black(&drag.fBackground.fPixelMap, 25, 25));
  }
  FlushSpareRegion();
  EXPECT_EQ(gHandlesUsed + gPtrsUsed, before);
}

TEST_F(BitsTest, DragBitsOutOfMemoryFreeWhatWasBuiltAndGiveTheClipBack) {
  TDragProbeView* view = Probe(R(0, 0, 240, 300));
  std::vector<uint8_t> clip = ClipBytes();
  GrafPort* screen = GetCurrentPort();
  FlushSpareRegion();
  Size before = gHandlesUsed + gPtrsUsed;
  // The image can't be had.
  Rect huge = R(0, 0, 30000, 30000);
  ThrownView thrown = CatchView([&] { DragBits drag(view, &huge, false); });
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.name, "evt.ex.outofmem");
  EXPECT_EQ(thrown.code, -10007);
  EXPECT_EQ(view->dataDrawn, 0);
  EXPECT_EQ(ClipBytes(), clip);
  EXPECT_EQ(GetCurrentPort(), screen);
  FlushSpareRegion();
  EXPECT_EQ(gHandlesUsed + gPtrsUsed, before);
  // The image is drawn, then the heap runs dry: the background can't be had.
  view->exhaust = true;
  Rect r = R(0, 0, 240, 300);
  thrown = CatchView([&] { DragBits drag(view, &r, false); });
  view->Release();
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.name, "evt.ex.outofmem");
  EXPECT_EQ(view->dataDrawn, 1);
  EXPECT_EQ(ClipBytes(), clip);
  EXPECT_EQ(GetCurrentPort(), screen);
  FlushSpareRegion();
  EXPECT_EQ(gHandlesUsed + gPtrsUsed, before);
}

}  // namespace bits_test
