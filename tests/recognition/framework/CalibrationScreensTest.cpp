// The calibration screens: where the targets, the picture, the hints and the text go on a screen, and
// what is drawn: every screen's lines in the system font on their baselines under the picture and
// nothing below them, the cross with its centre mark, and the darkening of a target.
#include <gtest/gtest.h>

#include "graphics/GrafPorts.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/SimpleParagraphs.h"
#include "graphics/text/TextOnce.h"
#include "objects/ArraySlots.h"
#include "objects/ROMConstants.h"
#include "recognition/framework/Calibration.h"
#include "recognition/framework/CalibrationScreens.h"
#include "tests/support/views/ViewTestHost.h"

namespace calibration_screens_test {
namespace {

Rect Box(long left, long top, long right, long bottom) {
  return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
              static_cast<int16_t>(right)};
}

bool SameRect(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

TEST(CalibrationScreens, TheLayoutOfAPortraitScreen) {
  CalibrationLayout layout = LayOutCalibration(Box(0, 0, 240, 320));
  const long expected[3][2] = {{10, 10}, {230, 310}, {175, 85}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(layout.targets[i].h, expected[i][0]) << i;
    EXPECT_EQ(layout.targets[i].v, expected[i][1]) << i;
  }
  EXPECT_EQ(layout.textTop, 144);
  // A port that does not start at 0 moves everything with it.
  CalibrationLayout moved = LayOutCalibration(Box(4, 20, 324, 260));
  EXPECT_EQ(moved.targets[0].h, 14);
  EXPECT_EQ(moved.targets[0].v, 30);
  EXPECT_EQ(moved.targets[2].h, 14 + 3 * 300 / 4);
  EXPECT_EQ(moved.targets[2].v, 30 + 220 / 4);
  EXPECT_EQ(moved.textTop, 20 + 240 * 45 / 100);
}

TEST(CalibrationScreens, PicturesAndTargetsArePlacedFromTheirBounds) {
  const Rect bounds = Box(3, 2, 33, 22);  // 30 wide, 20 high
  EXPECT_TRUE(SameRect(CalibrationPictureRect(bounds, 144), Box(10, 124, 40, 144)));
  // Left of x = 50 the hint lies below and right of the target, else above and left of it.
  EXPECT_TRUE(SameRect(CalibrationHintRect(bounds, 10, 10), Box(24, 24, 54, 44)));
  EXPECT_TRUE(SameRect(CalibrationHintRect(bounds, 230, 310), Box(186, 276, 216, 296)));
  EXPECT_TRUE(SameRect(CalibrationHintRect(bounds, 50, 40), Box(6, 6, 36, 26)));
  EXPECT_TRUE(SameRect(CalibrationTargetRect(100, 80), Box(91, 71, 110, 90)));
}

class CalibrationDrawingTest : public BootedViewTest {
 protected:
  static bool Black(long x, long y) {
    const PixelMap& bits = gfxGlobals.screenBits;
    const auto* base = static_cast<const uint8_t*>(bits.baseAddr);
    return (base[y * bits.rowBytes + x / 8] & (0x80 >> (x % 8))) != 0;
  }
  // Black pixels in the rows [top, bottom) and the columns [left, right).
  static long BlackIn(long left, long top, long right, long bottom) {
    long count = 0;
    for (long y = top; y < bottom; ++y)
      for (long x = left; x < right; ++x)
        count += Black(x, y) ? 1 : 0;
    return count;
  }
  void SetUp() override {
    BootedViewTest::SetUp();
    // Font frames name their family through the `fonts` global, which the program's start-up fills.
    RefVar fonts(AllocateFrame());
    RefVar vesk(GetArraySlotRef(Rromfontlist, 0));
    SetFrameSlot(fonts, RefVar(Intern("vesk")), vesk);
    RefVar vars(gVarFrame);
    SetFrameSlot(vars, RefVar(Intern("fonts")), fonts);
    InitPort(&fPort);  // drawing goes to the screen
  }
};

// The screens' font is the system family at 10 points; each line's ink lies on its baseline, one line
// height below the last, from the text's inset to no further than the line is wide.
TEST_F(CalibrationDrawingTest, EveryScreensLinesStandOnTheirBaselines) {
  const Rect port = gfxGlobals.screenBits.bounds;
  const CalibrationLayout layout = LayOutCalibration(port);
  // The system family at 10 points, as the screens' font is.
  RefVar font(Evaluate("{family: 'vesk, face: 0, size: 10}"));
  FontInfo info{};
  FontSpecInfo(font, &info);
  ASSERT_GT(info.ascent, 0);
  const long lineHeight = CalibrationLineHeight();
  EXPECT_EQ(lineHeight, info.ascent + info.descent + info.leading);
  const long expectedLines[3] = {5, 2, 3};
  for (long screen = 0; screen < 3; ++screen) {
    SCOPED_TRACE(screen);
    DrawCalibrationScreen(screen, port, layout.textTop);
    long lines = 0;
    for (; lines < 6 && kCalibrationScreens[screen][lines][0] != 0; ++lines) {
      const char* text = kCalibrationScreens[screen][lines];
      SCOPED_TRACE(text);
      const long baseline = layout.textTop + (lines + 1) * lineHeight;
      UniChar chars[64];
      long length = 0;
      for (; text[length] != 0; ++length)
        chars[length] = static_cast<unsigned char>(text[length]);
      const long width = MeasureOnceFont(chars, length, font);
      ASSERT_GT(width, 0);
      const long top = baseline - info.ascent;
      const long bottom = baseline + info.descent;
      EXPECT_GT(BlackIn(8, top, 8 + width, bottom), 0);
      EXPECT_EQ(BlackIn(8 + width + 1, top, port.right, bottom), 0);
      EXPECT_EQ(BlackIn(port.left, top, 8, bottom), 0);
      // Every line has ink on its own baseline's side: the lowercase letters sit on it.
      EXPECT_GT(BlackIn(8, baseline - 2, 8 + width, baseline), 0);
    }
    EXPECT_EQ(lines, expectedLines[screen]);
    // Nothing below the last line.
    const long end = layout.textTop + lines * lineHeight + info.descent;
    EXPECT_EQ(BlackIn(port.left, end, port.right, port.bottom), 0);
  }
}

TEST_F(CalibrationDrawingTest, EachScreenShowsThePictureOnTheTextsTop) {
  const Rect port = gfxGlobals.screenBits.bounds;
  const CalibrationLayout layout = LayOutCalibration(port);
  for (long screen = 0; screen < 3; ++screen) {
    SCOPED_TRACE(screen);
    DrawCalibrationScreen(screen, port, layout.textTop);
    EXPECT_GT(BlackIn(port.left, port.top, port.right, layout.textTop), 0);
    // Nothing lies left of the picture's and the text's inset.
    EXPECT_EQ(BlackIn(port.left, port.top, port.left + 7, port.bottom), 0);
  }
  // A screen number out of range only erases.
  DrawCalibrationScreen(3, port, layout.textTop);
  EXPECT_EQ(BlackIn(port.left, port.top, port.right, port.bottom), 0);
}

TEST_F(CalibrationDrawingTest, TheCrossItsMarkAndItsDarkening) {
  const Rect port = gfxGlobals.screenBits.bounds;
  EraseRect(&port);
  DrawCalibrationCross(100, 100);
  EXPECT_TRUE(Black(95, 95));   // on the first stroke
  EXPECT_TRUE(Black(104, 96));  // on the second
  EXPECT_FALSE(Black(100, 90));
  // The centre mark is drawn in its own transfer mode and the pen is left in the copy mode.
  PenState state{};
  GetPenState(&state);
  EXPECT_EQ(state.pnMode, kPatternCopyMode);
  const long crossInk = BlackIn(91, 91, 110, 110);
  InvertCalibrationTarget(100, 100);
  EXPECT_EQ(BlackIn(91, 91, 110, 110), 19 * 19 - crossInk);
  EXPECT_EQ(BlackIn(0, 0, 91, 91), 0);
  // The hint points at the target from below and right near the left edge, from above and left
  // elsewhere.
  EraseRect(&port);
  DrawCalibrationHint(10, 10);
  EXPECT_GT(BlackIn(24, 24, port.right, port.bottom), 0);
  EXPECT_EQ(BlackIn(0, 0, 24, 24), 0);
  EraseRect(&port);
  DrawCalibrationHint(200, 200);
  EXPECT_GT(BlackIn(0, 0, 186, 186), 0);
  EXPECT_EQ(BlackIn(186, 186, port.right, port.bottom), 0);
}

}  // namespace
}  // namespace calibration_screens_test
