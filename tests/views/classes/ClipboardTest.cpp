// Clipboards: the clipboard zone by the button bar's edge, label forms (16 characters, 50 pixels and
// an ellipsis, tabs and returns as spaces, the data label), the icon rule and the pins, re-pinning a
// label, the script functions, drop data, ending a drag out with and without copying, and a script's
// `bits` binary that is too small for its bounds.
#include <gtest/gtest.h>

#include <string>

#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/RichStrings.h"
#include "tests/support/views/ViewFunctionsHost.h"
#include "views/classes/Clipboard.h"
#include "views/core/Application.h"
#include "views/core/DragAndDrop.h"

namespace clipboard_test {

// Every test runs against the layout set here: an area 240 wide and 300 high with its corner at
// 0,0 and the button bar along the bottom. Coordinates such as 239 and 299 are therefore the last
// pixels inside the area, and a test that changes `displayParams` changes what the code under test
// sees from then on.
class ClipboardTest : public ViewFunctionsHostTest {
 protected:
  void SetUp() override {
    ViewFunctionsHostTest::SetUp();
    Evaluate(
        "vars.displayParams := {appAreaGlobalLeft: 0, appAreaGlobalTop: 0, appAreaWidth: 240, "
        "appAreaHeight: 300, buttonBarPosition: 'bottom}; vars.userConfiguration.userFont := 10 << 10");
  }
  // Flattens a string object to ASCII so it can be compared with a literal. Each character from
  // 0x80 up becomes one '~', so an ellipsis counts as a single character, and a ref that isn't a
  // string gives "?", which makes a missing slot fail the comparison.
  static std::string Text(Ref string) {
    std::string text;
    if (!IsString(string)) return "?";
    TRichString rich{RefVar(string)};
    for (long k = 0; k < rich.TextCount(); ++k) {
      UniChar c = rich.GetChar(k);
      text.push_back(c < 0x80 ? static_cast<char>(c) : '~');
    }
    return text;
  }
  // Takes the horizontal value first, while Point is initialised with the vertical one first,
  // hence the swap. Values must fit in 16 bits; -32768 is the lowest that does.
  static Point P(long h, long v) { return Point{static_cast<int16_t>(v), static_cast<int16_t>(h)}; }
};

TEST_F(ClipboardTest, TheZoneSkipsTheButtonBarsEdge) {
  // The zone reaches 5 pixels in from an edge: on the left 4 and 5 are inside and 6 is not, and
  // 236 is 4 short of the right edge at 240. At the bottom, 297 would be close enough, but the
  // button bar is there, so it is refused.
  struct Case {
    long h, v;
    bool zone;
  } cases[] = {{120, 150, false}, {4, 150, true},    {5, 150, true},   {6, 150, false},
               {120, 297, false}, {120, 310, false}, {236, 150, true}, {120, 2, true}};
  for (const Case& c : cases)
    EXPECT_EQ(PointOnClipboard(P(c.h, c.v)), c.zone) << c.h << "," << c.v;
  // With the bar on the left, the left edge drops out of the zone and the bottom edge joins it.
  Evaluate("vars.displayParams.buttonBarPosition := 'left");
  EXPECT_FALSE(PointOnClipboard(P(2, 150)));
  EXPECT_TRUE(PointOnClipboard(P(120, 298)));
  Evaluate("vars.displayParams.appAreaWidth := 'wide");
  // A width that is a symbol instead of an integer must raise an error, not yield a zone computed
  // from garbage.
  ThrownView thrown = CatchView([&] { PointOnClipboard(P(2, 150)); });
  EXPECT_EQ(thrown.code, -48406);
}

TEST_F(ClipboardTest, ALongLabelIsCutAndItsTabsAndReturnsShowAsSpaces) {
  TDragInfo info(0L);
  RefVar label(MakeString("ab\tcd\reeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"));
  info.AddDragItem(RefVar(Intern("text")), RefVar(MAKEINT(0)), label);
  // The vertical value of -32768 is not clamped to the top edge as an ordinary point would be: the
  // form comes back with top 72. Its left is 0, so it is pinned to the left edge alone, pin 1.
  RefVar form(TClipboard::CreateLabelForm(info, RefVar(), P(0, -32768)));
  std::string text = Text(GetFrameSlotRef(form.Get(), Intern("text")));
  // Stops the test here if the text is too short, since `back()` on an empty string is undefined.
  ASSERT_GE(text.size(), 6u);
  EXPECT_EQ(text.substr(0, 6), "ab cd ");
  // At most 16 characters plus the ellipsis. This is an upper bound because the 50 pixel limit can
  // cut the label sooner, depending on the font.
  EXPECT_LE(text.size(), 17u);
  EXPECT_EQ(text.back(), '~');  // the ellipsis
  EXPECT_EQ(Int(GetFrameSlotRef(form.Get(), Intern("viewFlags"))), 0x4000243);
  EXPECT_EQ(Int(GetFrameSlotRef(form.Get(), Intern("viewFormat"))), 14);
  Rect r{};
  ASSERT_TRUE(FromObject(RefVar(GetFrameSlotRef(form.Get(), Intern("viewBounds"))), r));
  EXPECT_EQ(r.top, 72);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(Int(GetFrameSlotRef(form.Get(), Intern("pin"))), 1);
}

TEST_F(ClipboardTest, DataWithoutALabelTakesTheDataName) {
  TDragInfo info(0L);
  // The drag has no items and the datum is nil, so there is nothing to take a label from.
  RefVar form(TClipboard::CreateLabelForm(info, RefVar(), P(0, -32768)));
  EXPECT_EQ(Text(GetFrameSlotRef(form.Get(), Intern("text"))), "Data");
  RefVar datum(AllocateFrame());
  SetSlot(datum, "text", RefVar(MakeString("note")));
  // The drag is still empty, so the label can only come from the datum's `text` slot.
  RefVar withText(TClipboard::CreateLabelForm(info, datum, P(0, -32768)));
  EXPECT_EQ(Text(GetFrameSlotRef(withText.Get(), Intern("text"))), "note");
}

TEST_F(ClipboardTest, TheIconRuleAndItsPins) {
  // The icon is 40 by 10. It is centred horizontally, so 120 gives left 120 - 20 = 100, but the
  // point's vertical value is its top. It is then pulled inside the area: 239 would give left 219
  // and right 259, so left becomes 200, and 299 gives top 300 - 10 = 290.
  struct Case {
    long h, v;
    long left, top;
    long pin;
  } cases[] = {
      {0, 72, 0, 72, 1},      // at the left edge
      {120, 72, 100, 72, 0},  // centred on the point
      {239, 72, 200, 72, 4},  // pulled back to end at the right edge
      {120, 0, 100, 0, 2},    // at the top
      {120, 299, 100, 290, 8},
  };
  for (const Case& c : cases) {
    Rect r{};
    TClipboard::CalcIconBounds(40, 10, P(c.h, c.v), &r);
    EXPECT_EQ(r.left, c.left) << c.h << "," << c.v;
    EXPECT_EQ(r.top, c.top) << c.h << "," << c.v;
    EXPECT_EQ(r.right - r.left, 40);
    // The pin is worked out from the final bounds alone, as a sum of the edges touched: 1 left, 2
    // top, 4 right, 8 bottom.
    EXPECT_EQ(TClipboard::LabelPin(r), c.pin) << c.h << "," << c.v;
  }
}

TEST_F(ClipboardTest, SetGetAndRemoveFromScripts) {
  EXPECT_EQ(Evaluate("GetClipboard()"), NILREF);
  Evaluate(
      "vars.clip := {label: \"Hello\", types: [['text]], data: [[{text: \"Hello\"}]], "
      "bounds: {left: 10, top: 10, right: 50, bottom: 30}, bits: nil, xy: {x: 239, y: 100}}");
  // Refs are compared by identity, so the script function must return the very frame it was given.
  EXPECT_EQ(Evaluate("SetClipboard(vars.clip)"), Evaluate("vars.clip"));
  TView* clipboard = gRootView->GetClipboard();
  ASSERT_NE(clipboard, nullptr);
  EXPECT_EQ(clipboard->ClassID(), kClipboardViewClass);
  EXPECT_EQ(Length(RefVar(Evaluate("GetClipboardIcon()"))), 1);
  EXPECT_EQ(Text(Evaluate("GetClipboard().label")), "Hello");
  EXPECT_EQ(Int(Evaluate("GetClipboard().bounds.right")), 50);
  TView* icon = gRootView->GetClipboardIcon();
  ASSERT_NE(icon, nullptr);
  // The `xy` slot places the icon: x 239 pushes it against the right edge, which also sets bit 4
  // of the pin.
  EXPECT_EQ(icon->viewBounds.right, 240);
  EXPECT_NE(Int(Slot(icon, "pin")) & 4, 0);
  // Drop data is a copy of the item's datum for the type.
  auto* clip = static_cast<TClipboard*>(clipboard);
  RefVar datum(clip->GetDropData(RefVar(Intern("text")), RefVar(MAKEINT(0))));
  ASSERT_TRUE(IsFrame(datum.Get()));
  EXPECT_NE(datum.Get(), Evaluate("vars.clip.data[0][0]"));
  // A type the item doesn't offer and an item index past the end both give nil instead of
  // throwing.
  EXPECT_EQ(clip->GetDropData(RefVar(Intern("picture")), RefVar(MAKEINT(0))), NILREF);
  EXPECT_EQ(clip->GetDropData(RefVar(Intern("text")), RefVar(MAKEINT(3))), NILREF);
  EXPECT_EQ(Evaluate("SetClipboard(nil)"), NILREF);
  EXPECT_EQ(gRootView->GetClipboard(), nullptr);
  EXPECT_EQ(Evaluate("GetClipboard()"), NILREF);
}

TEST_F(ClipboardTest, ABitsBinaryTooSmallForItsBoundsIsDrawnAsAFrame) {
  Evaluate(
      "vars.clip := {label: \"x\", types: [], data: [], bounds: {left: 0, top: 0, right: 200, bottom: 200}, "
      "bits: MakeBinary(8, 'bits)}");
  Evaluate("SetClipboard(vars.clip)");
  auto* clip = static_cast<TClipboard*>(gRootView->GetClipboard());
  ASSERT_NE(clip, nullptr);
  // Bounds of 200 by 200 need 5000 bytes even at one bit per pixel, and the binary has 8.
  EXPECT_FALSE(clip->BitsFitBounds());
  clip->DrawDragData(R(10, 10, 60, 60));  // must not read past the binary's end
}

TEST_F(ClipboardTest, EndingADragOutRemovesTheClipboardUnlessItCopied) {
  Evaluate(
      "vars.clip := {label: \"x\", types: [['text]], data: [[{text: \"x\"}]], "
      "bounds: {left: 0, top: 0, right: 20, bottom: 20}, bits: nil}");
  Evaluate("SetClipboard(vars.clip)");
  auto* clip = static_cast<TClipboard*>(gRootView->GetClipboard());
  ASSERT_NE(clip, nullptr);
  TDragInfo info(0L);
  clip->GetClipboardDataInfo(&info);
  EXPECT_EQ(info.Count(), 1);
  TView* target =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 80, top: 80, right: 120, bottom: 120}}");
  // The last argument says whether the drag copied. The copying call has to come first: it leaves
  // the clipboard in place, so `clip` can still be used for the second call, which removes both
  // clipboard and icon.
  clip->EndDrag(info, target, P(5, 5), P(100, 100), P(100, 100), true);
  EXPECT_EQ(gRootView->GetClipboard(), clip);
  clip->EndDrag(info, target, P(5, 5), P(100, 100), P(100, 100), false);
  EXPECT_EQ(gRootView->GetClipboard(), nullptr);
  EXPECT_EQ(gRootView->GetClipboardIcon(), nullptr);
}

TEST_F(ClipboardTest, ADropOnTheMarginMakesAClipboardFromTheDrag) {
  TView* source = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 30, top: 40, right: 90, bottom: 80}, "
      "viewGetDropDataScript: func(type, ref) if type = 'text then {text: \"Hello there\", "
      "viewBounds: {left: 1, top: 2, right: 11, bottom: 12}} else 'other}");
  TDragInfo info(0L);
  // One item offering two types: the results land in `data[0]` in the order of the types, so the
  // source script's 'other answer for polygon is expected at `data[0][1]`.
  RefVar types(MakeArray(2));
  SetArraySlotRef(types, 0, RefVar(Intern("text")));
  SetArraySlotRef(types, 1, RefVar(Intern("polygon")));
  long i = info.AddDragItem();
  info.SetItemDragTypes(i, types);
  info.SetItemDragRef(i, RefVar(MAKEINT(7)));
  ASSERT_NE(gNewClipboardProc, nullptr);
  TView* clipboard = gNewClipboardProc(source, info, R(30, 40, 90, 80), P(239, 100));
  ASSERT_NE(clipboard, nullptr);
  EXPECT_EQ(clipboard, gRootView->GetClipboard());
  // The datum's bounds are made global by the giving view's corner; the label is its text.
  EXPECT_EQ(Int(Evaluate("GetClipboard().data[0][0].viewBounds.left")), 31);
  // The source view's corner is at 30,40 and the datum's own bounds start at 1,2, which gives 31
  // and 42.
  EXPECT_EQ(Int(Evaluate("GetClipboard().data[0][0].viewBounds.top")), 42);
  EXPECT_EQ(Evaluate("GetClipboard().data[0][1]"), Intern("other"));
  // Only the start is compared, because the label may be cut to fit.
  EXPECT_EQ(Text(Evaluate("GetClipboard().label")).substr(0, 5), "Hello");
  EXPECT_EQ(Int(Evaluate("GetClipboard().bounds.right")), 90);
  // The image of the data was drawn into a `bits` binary of the bounds.
  auto* clip = static_cast<TClipboard*>(clipboard);
  EXPECT_TRUE(clip->BitsFitBounds());
  EXPECT_EQ(gRootView->GetClipboardIcon()->viewBounds.right, 240);
}

TEST_F(ClipboardTest, MovingTheIconFollowsTheIconRule) {
  Evaluate(
      "vars.clip := {label: \"x\", types: [], data: [], bounds: {left: 0, top: 0, right: 20, bottom: 20}}");
  Evaluate("SetClipboard(vars.clip)");
  auto* clip = static_cast<TClipboard*>(gRootView->GetClipboard());
  TView* icon = gRootView->GetClipboardIcon();
  ASSERT_NE(clip, nullptr);
  ASSERT_NE(icon, nullptr);
  // The width depends on the label's text and font, so it is measured and the expected left edge
  // derived from it.
  const long w = icon->viewBounds.right - icon->viewBounds.left;
  clip->MoveIcon(P(239, 150));
  EXPECT_EQ(icon->viewBounds.right, 240);
  EXPECT_EQ(icon->viewBounds.left, 240 - w);
  EXPECT_EQ(icon->viewBounds.top, 150);
  EXPECT_EQ(Int(Slot(icon, "pin")), 4);
  // The data image starts at the icon and stays inside the area.
  Rect image{};
  clip->CalcDataBitsBounds(&image);
  EXPECT_EQ(image.right, 240);
  EXPECT_EQ(image.top, 150);
}

TEST_F(ClipboardTest, ReorientingALabelKeepsItsPinnedEdges) {
  Evaluate(
      "vars.clip := {label: \"x\", types: [], data: [], bounds: {left: 0, top: 0, right: 20, bottom: 20}, "
      "xy: {x: 239, y: 299}}");
  Evaluate("SetClipboard(vars.clip)");
  TView* icon = gRootView->GetClipboardIcon();
  ASSERT_NE(icon, nullptr);
  const long pin = Int(Slot(icon, "pin"));
  // The point 239,299 pushes the label against the right and bottom edges, 4 + 8.
  EXPECT_EQ(pin, 12);
  const long w = icon->viewBounds.right - icon->viewBounds.left;
  // The screen turns: the area is now 300 wide and 240 high.
  Evaluate("vars.displayParams.appAreaWidth := 300; vars.displayParams.appAreaHeight := 240");
  EXPECT_EQ(FReOrientLabelForm(RefVar(icon->context.Get())), TRUEREF);
  EXPECT_EQ(icon->viewBounds.right, 300);
  EXPECT_EQ(icon->viewBounds.left, 300 - w);
  // The bottom edge is the button bar's: the label goes to the top instead.
  EXPECT_EQ(icon->viewBounds.top, 0);
  // The pin is recomputed after the move: right (4) is kept, and top (2) replaces bottom (8).
  EXPECT_EQ(Int(Slot(icon, "pin")), 6);
  Evaluate("vars.displayParams.buttonBarPosition := 'right");
  // The previous call left the pin at 6, so a bottom pin is put back by hand. With the bar now on
  // the right, the bottom edge is free and the label can stay there.
  icon->SetContextSlot(RefVar(Intern("pin")), RefVar(MAKEINT(8)));
  FReOrientLabelForm(RefVar(icon->context.Get()));
  EXPECT_EQ(icon->viewBounds.bottom, 240);
  // A pin of 8 fixes no horizontal edge, so the expected value adds 1 or 4 only if the label
  // happens to touch the left or right side.
  EXPECT_EQ(Int(Slot(icon, "pin")),
            8 + (icon->viewBounds.left <= 0 ? 1 : 0) + (icon->viewBounds.right >= 300 ? 4 : 0));
}

}  // namespace clipboard_test
