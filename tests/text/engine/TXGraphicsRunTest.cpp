// Graphics runs: the plain 16-pixel square and a shape's bounds with its margins, line breaking with
// the squeeze, references that copy, the run rectangle, drawing, and the exclusive-or hilite frame on
// the screen, drawn once and removed by drawing it again.
#include <gtest/gtest.h>

#include "graphics/GrafPorts.h"
#include "graphics/PixelMaps.h"
#include "tests/text/engine/EngineViewFixture.h"
#include "views/paragraph/Shapes.h"

namespace tx_graphics_run_test {

using engine_view_fixture::EngineViewTest;

class TXGraphicsRunTest : public EngineViewTest {
 protected:
  // A 'graphics frame holding a rectangle shape with the given bounds.
  static Ref GraphicsFrame(long left, long top, long right, long bottom) {
    // MakeRectShape takes left, top, right, bottom, which is not the order of the fields in a
    // Rect.
    RefVar shape(MakeRectShape(RefVar(Intern("rectangle")), RefVar(MAKEINT(left)), RefVar(MAKEINT(top)),
                               RefVar(MAKEINT(right)), RefVar(MAKEINT(bottom))));
    RefVar frame(AllocateFrame());
    SetSlot(frame, "class", RefVar(Intern("graphics")));
    SetSlot(frame, "shape", shape);
    return frame.Get();
  }
  // Counts the pixels that are not 0. Right and bottom are left out, so rectangles that share an
  // edge never count a pixel twice.
  static long BlackPixels(const Rect& r) {
    long n = 0;
    for (long v = r.top; v < r.bottom; ++v)
      for (long h = r.left; h < r.right; ++h)
        n += GetPixel(&gfxGlobals.screenBits, h, v) != 0;
    return n;
  }
};

TEST_F(TXGraphicsRunTest, APictureMeasuresByItsShapeBoundsPlusMargins) {
  TXVeltGraphicsRun plain;
  int height = 0, width = 0;
  plain.GetDimensions(&height, &width);
  EXPECT_EQ(height, 16);
  EXPECT_EQ(width, 16);
  // A frame whose shape is nil measures like a run with no frame at all, the 16-pixel square.
  plain.SetVSObject(RefVar(Evaluate("{class: 'graphics, shape: nil}")));
  plain.GetDimensions(&height, &width);
  EXPECT_EQ(height, 16);
  EXPECT_EQ(width, 16);

  TXVeltGraphicsRun run;
  run.SetVSObject(RefVar(GraphicsFrame(0, 0, 40, 30)));
  // A margin of 2 pixels on each side makes the 40 by 30 shape 44 wide and 34 high.
  run.GetDimensions(&height, &width);
  EXPECT_EQ(height, 34);
  EXPECT_EQ(width, 44);
  // The 9s show that descent and leading are set to 0 and not left alone. The whole height is
  // ascent, so the picture stands on the baseline.
  int ascent = 0, descent = 9, leading = 9;
  run.GetHeightInfo(&ascent, &descent, &leading);
  EXPECT_EQ(ascent, 34);
  EXPECT_EQ(descent, 0);
  EXPECT_EQ(leading, 0);
  TXLineRunDisplayInfo info;
  // Widths are fixed-point numbers with 16 fraction bits, while the dimensions above are whole
  // pixels.
  EXPECT_EQ(run.MeasureWidth(info), 44 << 16);
  EXPECT_EQ(run.GetObjFlags(), kTXObjIndivisible | kTXObjUnique);
  EXPECT_EQ(run.GetPublicType(), kTXGraphicsPublicType);
  EXPECT_EQ(run.GetAttributeFlags(kTXGraphicsAttr), 3u);
  EXPECT_FALSE(run.IsTextRun());
}

TEST_F(TXGraphicsRunTest, LineBreakingFitsMovesOnOrSqueezesTheRun) {
  struct Case {
    const char* what;
    long free;
    unsigned char mayForce;
    int result;
    long count;
    long left;
    long adjustment;
  };
  // The run is 44 wide, and what is left is the free width less 44. A width that fits exactly
  // gives the same result as one that is too narrow, so the count tells them apart: 1 when the run
  // stays on the line, 0 when it moves on. Only a forced break squeezes it, by 40 - 44 = -4.
  const Case cases[] = {
      {"room to spare", 50, 0, kTXBreakFits, 1, 6, 0},
      {"exactly the width", 44, 0, kTXBreakInside, 1, 0, 0},
      {"too narrow, not first", 40, 0, kTXBreakInside, 0, -4, 0},
      {"too narrow, first on the line", 40, 1, kTXBreakForced, 1, -4, -4},
  };
  for (const Case& c : cases) {
    TXVeltGraphicsRun run;
    run.SetVSObject(RefVar(GraphicsFrame(0, 0, 40, 30)));
    // The width goes in as the free space and comes back as what is left, so it is set anew for
    // each break.
    int width = static_cast<int>(c.free << 16);
    long count = -1;
    EXPECT_EQ(run.LineBreak(nullptr, 1, 0, &width, c.mayForce, &count), c.result) << c.what;
    EXPECT_EQ(count, c.count) << c.what;
    EXPECT_EQ(width, c.left << 16) << c.what;
    EXPECT_EQ(run.WidthAdjustment(), c.adjustment) << c.what;
    // Measuring takes in the squeeze, so a forced run measures 40, the room it was given.
    TXLineRunDisplayInfo info;
    EXPECT_EQ(run.MeasureWidth(info), (44 + c.adjustment) << 16) << c.what;
  }
  // A fresh break forgets the squeeze.
  TXVeltGraphicsRun run;
  run.SetVSObject(RefVar(GraphicsFrame(0, 0, 40, 30)));
  int width = 40 << 16;
  long count = 0;
  run.LineBreak(nullptr, 1, 0, &width, 1, &count);
  width = 100 << 16;
  // With room to spare the old -4 must go, or the run would go on measuring 40 instead of 44.
  run.LineBreak(nullptr, 1, 0, &width, 1, &count);
  EXPECT_EQ(run.WidthAdjustment(), 0);
}

TEST_F(TXGraphicsRunTest, ReferencingMakesACopyWithTheSameFrame) {
  auto* run = new TXVeltGraphicsRun;
  RefVar frame(GraphicsFrame(0, 0, 10, 10));
  run->SetVSObject(frame);
  // Reference gives a second object instead of raising the count, which stays at 1 on the
  // original. Both point at the same frame, and each has to be freed by itself.
  TXAttrObject* copy = run->Reference();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, run);
  EXPECT_EQ(run->GetCountReferences(), 1);
  EXPECT_EQ(copy->GetVSObject(), frame.Get());
  copy->Free();
  run->Free();
}

TEST_F(TXGraphicsRunTest, TheRunRectangleStandsOnThePositionsBottom) {
  TXVeltGraphicsRun run;
  run.SetVSObject(RefVar(GraphicsFrame(0, 0, 40, 30)));
  // The position gives the line's top 100 and height 50, so the bottom is 150 and the run's top
  // 150 - 34 = 116. Its sides are 20 and 20 + 44 = 64.
  TXRunPositionInfo position{100, 50, 20 << 16, 44 << 16};
  Rect rect;
  run.GetRunRect(position, &rect);
  EXPECT_EQ(RectText(rect), "20,116,64,150");
  // Only the top moves, to 200 - 34 = 166; the width of 10 stays, though the run is 44 wide.
  Rect given = R(0, 0, 10, 200);
  run.AdjustRunRect(&given);
  EXPECT_EQ(RectText(given), "0,166,10,200");
}

TEST_F(TXGraphicsRunTest, DrawingPutsTheShapeInsideItsMarginsOnTheLine) {
  TXVeltGraphicsRun run;
  run.SetVSObject(RefVar(GraphicsFrame(0, 0, 20, 10)));
  Rect line = R(10, 10, 200, 60);
  TXLineRunDisplayInfo info{nullptr, 1, 24 << 16, 0};
  EXPECT_EQ(BlackPixels(line), 0);
  // The cell is 24 by 14 and starts at h 30, with its bottom on the line's 60, so it covers 30 to
  // 54 and 46 to 60. The 2-pixel margins leave 32 to 52 and 48 to 58 for the shape.
  run.Draw(info, 30 << 16, line, 40);
  // The frame's 20 by 10 outline lands 2 pixels inside the 24 by 14 cell that stands on the line's bottom.
  EXPECT_GT(BlackPixels(R(32, 48, 52, 58)), 0);
  EXPECT_EQ(BlackPixels(R(10, 10, 200, 48)), 0);
  EXPECT_EQ(BlackPixels(R(10, 10, 32, 60)), 0);
}

TEST_F(TXGraphicsRunTest, TheHiliteFrameIsDrawnOnceAndRemovedByDrawingItAgain) {
  TXVeltGraphicsRun run;
  run.SetVSObject(RefVar(GraphicsFrame(0, 0, 20, 10)));
  TXRunPositionInfo position{20, 30, 20 << 16, 24 << 16};
  const Rect area = R(0, 0, 100, 100);
  EXPECT_EQ(BlackPixels(area), 0);
  // The top and bottom sides take 24 pixels each and the other two 12 each, since the corners are
  // counted once: 72 in all.
  run.SetHilite(1, position, 1);
  long framed = BlackPixels(area);
  EXPECT_EQ(framed, 2 * 24 + 2 * 12);  // a 24 by 14 frame, one pixel wide
  run.SetHilite(2, position, 1);       // black off, gray on
  long gray = BlackPixels(area);
  EXPECT_GT(gray, 0);
  EXPECT_LT(gray, framed);
  // Going back to state 0 draws the gray frame a second time over itself. The position has to be
  // the one it was drawn with, or pixels would be left behind.
  run.SetHilite(0, position, 1);
  EXPECT_EQ(BlackPixels(area), 0);
  // Without drawing only the state changes.
  run.SetHilite(1, position, 0);
  EXPECT_EQ(run.HiliteState(), 1);
  EXPECT_EQ(BlackPixels(area), 0);
}

}  // namespace tx_graphics_run_test
