// The key help slip: the room of the modifier icons, the set-up's columns, placement, heights and
// column widths for narrow and wide application areas, a slip too tall for its area (also with a
// font too small to give a line height), the slip opened from the ROM's template by a key view's
// `_keyHelpOpenScript` when the command key repeats, and what it draws.
#include <gtest/gtest.h>

#include <string>

#include "objects/ArraySlots.h"
#include "tests/support/views/ViewFunctionsHost.h"
#include "views/classes/KeyEvents.h"
#include "views/core/KeyHelpSlip.h"
#include "views/core/PenInput.h"

namespace key_help_slip_test {

long gClicks = 0;
void CountClick() {
  ++gClicks;
}

class KeyHelpSlipTest : public ViewFunctionsHostTest {
 protected:
  void SetUp() override {
    ViewFunctionsHostTest::SetUp();
    fSaved = gViewSoundServices;
    gViewSoundServices.clicker = CountClick;
    gClicks = 0;
  }
  void TearDown() override {
    if (gRootView != nullptr) gRootView->keyView = nullptr;
    gViewSoundServices = fSaved;
    ViewFunctionsHostTest::TearDown();
  }
  // The application area's size.
  static void Area(long width, long height) {
    Evaluate(("begin vars.displayParams.appAreaGlobalLeft := 0; vars.displayParams.appAreaGlobalTop := 0; "
              "vars.displayParams.appAreaWidth := " +
              std::to_string(width) + "; vars.displayParams.appAreaHeight := " + std::to_string(height) +
              " end")
                 .c_str());
  }
  // A key view whose commands are those given, made the key view.
  TView* KeyView(const std::string& commands) {
    TView* view =
        Open(("{viewClass: 74, viewFlags: 0x1201, viewBounds: {left: 0, top: 0, right: 40, bottom: 20}, "
              "_keyCommands: " +
              commands +
              ", _keyHelpOpenScript: func(v) begin BuildContext(@89):Open(); local c := GetRoot():ChildViewFrames(); "
                        "vars.slip := c[Length(c) - 1] end, "
              "_keyHelpCloseScript: func(v) vars.slip:Close()}")
                 .c_str());
    gRootView->keyView = view;
    return view;
  }
  // n commands of the category, their keys the letters from 'a'.
  static std::string Commands(long n, const char* category, const char* modifiers = "0x2000000") {
    std::string text;
    for (long k = 0; k < n; ++k)
      text += std::string(k > 0 ? ", " : "") + "{char: $" + static_cast<char>('a' + k) +
              ", modifiers: " + modifiers + ", keyMessage: 'M" + std::to_string(k) + ", name: \"Command " +
              std::to_string(k) + "\", category: \"" + category + "\"}";
    return text;
  }
  static std::string Bounds(const char* frame) {
    Rect r;
    RefVar value(Evaluate(frame));
    if (!FromObject(value, r)) return "none";
    return RectText(r);
  }

  TViewSoundServices fSaved{};
};

TEST_F(KeyHelpSlipTest, ModifierIconsTakeTheirRoom) {
  const char* cases[][2] = {
      {"{char: $a}", "10"},
      {"{char: $a, modifiers: 0x2000000}", "21"},
      {"{char: $a, modifiers: 0x4000000}", "21"},
      {"{char: $a, modifiers: 0x10000000}", "22"},
      {"{char: $a, modifiers: 0x20000000}", "22"},
      {"{char: $a, modifiers: 0x36000000}", "56"},  // all four: a name keeps 100 - w - 56
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetModifiersWidth(RefVar(Evaluate(c[0]))), std::stol(c[1])) << c[0];
}

TEST_F(KeyHelpSlipTest, ANarrowAreaTakesOneColumnAWideOneTwo) {
  KeyView("[" + Commands(5, "Edit") + "]");
  Area(240, 300);
  Evaluate("vars.s := {viewFont: 9216, scrollers: {viewFlags: 0}, Setup: func() KeyHelpSlipSetup()}");
  Evaluate("vars.s:Setup()");
  EXPECT_EQ(Int(Evaluate("vars.s.numcols")), 1);
  long L = Int(Evaluate("vars.s.lineHeight"));
  EXPECT_GE(L, 1);
  // One category of five commands: a title and five lines, then the gap.
  EXPECT_EQ(Int(Evaluate("vars.s.slipHeight")), 6 * L);
  long D = 6 * L + 2 + 10;
  long top = (300 - D) / 3;
  EXPECT_EQ(Bounds("vars.s.viewBounds"), RectText(R(53, top, 53 + 133, top + D)));
  EXPECT_EQ(Int(Evaluate("vars.s.scrollers.viewFlags")), 0);
  EXPECT_EQ(Length(RefVar(Evaluate("vars.s.keyCommands"))), 1);
  EXPECT_EQ(gClicks, 1);

  Area(320, 300);
  Evaluate("vars.s:Setup()");
  EXPECT_EQ(Int(Evaluate("vars.s.numcols")), 2);
  // Five commands in two columns: three rows.
  EXPECT_EQ(Int(Evaluate("vars.s.slipHeight")), 4 * L);
  D = 4 * L + 2 + 10;
  top = (300 - D) / 3;
  EXPECT_EQ(Bounds("vars.s.viewBounds"), RectText(R(34, top, 34 + 251, top + D)));
  // The first column's width is its widest key; the second's the widest of both columns.
  long first = Int(Evaluate("vars.s.widths[0][0]"));
  long second = Int(Evaluate("vars.s.widths[0][1]"));
  EXPECT_GT(first, 0);
  EXPECT_GE(second, first);
  EXPECT_EQ(Length(RefVar(Evaluate("vars.s.widths[0]"))), 2);
}

TEST_F(KeyHelpSlipTest, TheSecondColumnKeepsTheWidestKeySoFar) {
  // The wide key comes first: the second column, of narrow keys, keeps its width.
  KeyView(
      "[{char: $W, modifiers: 0x2000000, keyMessage: 'A, name: \"A\"}, "
      "{char: $i, modifiers: 0x2000000, keyMessage: 'B, name: \"B\"}, "
      "{char: $i, modifiers: 0x2000000, keyMessage: 'C, name: \"C\"}, "
      "{char: $i, modifiers: 0x2000000, keyMessage: 'D, name: \"D\"}, "
      "{char: $i, modifiers: 0x2000000, keyMessage: 'E, name: \"E\"}]");
  Area(320, 300);
  Evaluate("vars.s := {viewFont: 9216, Setup: func() KeyHelpSlipSetup()}");
  Evaluate("vars.s:Setup()");
  EXPECT_EQ(Int(Evaluate("vars.s.widths[0][0]")), Int(Evaluate("vars.s.widths[0][1]")));
}

TEST_F(KeyHelpSlipTest, ASlipTallerThanItsAreaScrollsAndFitsWholeLines) {
  KeyView("[" + Commands(20, "Many") + "]");
  Area(240, 100);
  Evaluate("vars.s := {viewFont: 9216, scrollers: {viewFlags: 0}, Setup: func() KeyHelpSlipSetup()}");
  Evaluate("vars.s:Setup()");
  long L = Int(Evaluate("vars.s.lineHeight"));
  EXPECT_EQ(Int(Evaluate("vars.s.scrollers.viewFlags")), 3);
  Rect r;
  ASSERT_TRUE(FromObject(RefVar(Evaluate("vars.s.viewBounds")), r));
  long D = r.bottom - r.top;
  EXPECT_LE(D, 100 - 2 * L);
  EXPECT_GT(D, 100 - 3 * L);
  EXPECT_EQ(r.left, 53 - 9);
  EXPECT_EQ(r.right, 53 + 133 + 10);
}

TEST_F(KeyHelpSlipTest, AFontTooSmallForALineStillEndsOnATinyArea) {
  KeyView("[" + Commands(30, "Many") + "]");
  Area(40, 3);
  // A font of size 1 gives a line height of at most 1; the slip still ends up placed.
  Evaluate("vars.s := {viewFont: 1024, scrollers: {viewFlags: 0}, Setup: func() KeyHelpSlipSetup()}");
  Evaluate("vars.s:Setup()");
  EXPECT_EQ(Int(Evaluate("vars.s.lineHeight")), 1);
  Rect r;
  ASSERT_TRUE(FromObject(RefVar(Evaluate("vars.s.viewBounds")), r));
  EXPECT_LE(r.bottom - r.top, 3 - 2);
  // An area without room at all.
  Area(0, 0);
  Evaluate("vars.s:Setup()");
  EXPECT_EQ(Int(Evaluate("vars.s.numcols")), 2);
}

TEST_F(KeyHelpSlipTest, TheCommandKeyRepeatingOpensTheSlipAndTheNextKeyClosesIt) {
  Area(240, 320);
  KeyView("[" + Commands(3, "File") + ", " + Commands(2, "Edit", "0x36000000") + "]");
  KeyboardEvent repeat(kKeyRepeatEvent, 55);
  HandleKeyEvent(&repeat);
  RefVar slip(Evaluate("vars.slip"));
  ASSERT_TRUE(IsFrame(slip.Get()));
  TView* view = GetView(slip);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Length(RefVar(Evaluate("vars.slip.keyCommands"))), 2);
  EXPECT_EQ(view->viewBounds.left, 53);
  EXPECT_EQ(view->viewBounds.right, 53 + 133);
  // It draws its titles, keys, icons and names inside its frame.
  gRootView->Update();
  Rect inside = view->viewBounds;
  long inked = 0;
  for (long v = inside.top + 2; v < inside.bottom - 2; ++v)
    for (long h = inside.left + 2; h < inside.right - 2; ++h)
      inked += GetPixel(&gfxGlobals.screenBits, h, v) != 0 ? 1 : 0;
  EXPECT_GT(inked, 100);
  KeyboardEvent up(kKeyUpEvent, 55);
  HandleKeyEvent(&up);
  EXPECT_EQ(GetView(slip), nullptr);
}

TEST_F(KeyHelpSlipTest, TheDrawingNeedsTheSlipsView) {
  Evaluate(
      "vars.s := {viewFont: 9216, numcols: 1, keyCommands: [], widths: [], Draw: func() KeyHelpSlipDraw()}");
  EXPECT_EQ(CatchView([] { Evaluate("vars.s:Draw()"); }).message, "nil view");
  // A key that is not a character.
  EXPECT_EQ(CatchView([] { GetCommandCharWidth(RefVar(Evaluate("{char: 65}")), nullptr); }).code, -48407);
}

}  // namespace key_help_slip_test
