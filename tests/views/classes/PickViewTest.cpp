// The pick view: item layout (separators, fixed heights, indents, strokes, truncation, marks, 32-bit
// item bottoms), placement beside, below and above the anchor as a table, scrolling and overflows,
// hit tests over separators, disabled items and masked grids, tracking with scripted strokes, the
// pick command (with state from scripts checked), picking and cancelling, and the keys as traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "tests/support/views/ScriptedPen.h"
#include "tests/support/views/ViewFunctionsHost.h"
#include "views/classes/PickView.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"

namespace pick_view_test {

// Opens pick lists from script templates and checks what set-up computes and what later input does
// to them. Opening a template lays out the items and writes the list's `viewBounds`, so the layout
// and placement tests only open a view and read it back. The others go on to scroll it, hit-test
// points, feed it strokes, commands or keys, and read the selection in `pickStuff` or what the
// scripts appended to `vars.picked`. The script-side `vars` frame and globals such as
// `gKeyboardConnected` are shared with the code under test, so each test sets what it depends on
// before opening its list.
constexpr const char* kMetrics =
    "viewClass: 91, viewFlags: 0x201, pickTextItemHeight: 13, pickTopMargin: 2, pickBottomMargin: 2, "
    "pickLeftMargin: 4, pickRightMargin: 4, pickMarkWidth: 10, pickMaxWidth: 200, topItem: 0, viewFont: "
    "10240, ";

class PickViewTest : public ViewFunctionsHostTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the lines after it already evaluate script and create
    // the pen.
    ViewFunctionsHostTest::SetUp();
    // The 240 by 300 area at (0, 0) is what lists are placed in and cut to. The expected
    // rectangles of the placement test are worked out from these numbers, so changing them changes
    // that table.
    Evaluate(
        "vars.displayParams := {appAreaGlobalLeft: 0, appAreaGlobalTop: 0, appAreaWidth: 240, "
        "appAreaHeight: 300, buttonBarPosition: 'bottom}");
    fPen = new TScriptedPenInput;
    // A connected keyboard can preselect an item during set-up, which would disturb the tests that
    // expect index -1. It is cleared before and after each test because it is a global.
    gKeyboardConnected = false;
  }
  void TearDown() override {
    // The pen goes before the base tear-down, in the reverse of the order in `SetUp`.
    delete fPen;
    gKeyboardConnected = false;
    ViewFunctionsHostTest::TearDown();
  }

  // A pick view from template slots after the common metrics.
  TPickView* Pick(const std::string& slots) {
    // The caller's slots follow the common metrics, so a test may repeat a slot to override it: a
    // later `pickMaxWidth: 40` or `topItem: 10` takes the place of the 200 or 0 given in
    // `kMetrics`.
    TView* view = Open(("{" + std::string(kMetrics) + slots + "}").c_str());
    EXPECT_NE(view, nullptr);
    EXPECT_EQ(view->ClassID(), kPickViewClass);
    return static_cast<TPickView*>(view);
  }
  // The numbers run on from the top of the list, so an item's height is the difference from the
  // number before it: "13 19" is an item of 13 and one of 6.
  static std::string Bottoms(TPickView* view) {
    std::string text;
    for (long k = 0; k < view->count; ++k)
      text += (k > 0 ? " " : "") + std::to_string(view->ItemBottom(k));
    return text;
  }
  // Takes h before v, while `Point` is initialised with v first. Both are narrowed to 16 bits.
  static Point P(long h, long v) { return Point{static_cast<int16_t>(v), static_cast<int16_t>(h)}; }
  // The selection as "index" or "index:column,row".
  static std::string Selection(TPickView* view) {
    // The column and row are added only when `grid` is set, so a plain item and a grid cell with
    // the same index print differently.
    std::string text = std::to_string(view->pickStuff.index);
    if (view->pickStuff.grid != 0)
      text += ":" + std::to_string(view->pickStuff.column) + "," + std::to_string(view->pickStuff.row);
    return text;
  }

  // Owned by the fixture: created in `SetUp` and deleted in `TearDown`.
  TScriptedPenInput* fPen = nullptr;
};

// Integers, symbols and arrays of them as text.
std::string PrintedText(Ref value) {
  // Arrays recurse, so a nested pick prints as "[10, [11, 1, 1], 11]". Any other kind of value
  // becomes "?", which makes an unexpected result fail the comparison instead of stopping the
  // test.
  if (ISINT(value)) return std::to_string(RINT(value));
  if (IsSymbol(value)) return SymbolName(value);
  if (IsArray(value)) {
    std::string text = "[";
    for (long k = 0; k < Length(RefVar(value)); ++k)
      text += (k > 0 ? ", " : "") + PrintedText(GetArraySlotRef(RefVar(value), k));
    return text + "]";
  }
  return "?";
}

// A picture item of a given size (a symbol stands for the picture: nothing here draws it).
std::string PictureItem(long width, long height, const std::string& more = "") {
  // `more` is pasted inside the frame after `bounds`, so it has to begin with a comma. With ",
  // width: 2, height: 2" the picture becomes a grid of two columns and two rows.
  return "{picture: 'art, bounds: {left: 0, top: 0, right: " + std::to_string(width) +
         ", bottom: " + std::to_string(height) + "}" + more + "}";
}

TEST_F(PickViewTest, SeparatorsKeepTheirHeightAndIndentsAndFixedHeightsRunOn) {
  TPickView* view = Pick(
      "pickItems: [\"a\", 'pickseparator, {item: \"b\", fixedHeight: 20, indent: 7}, 'picksolidseparator, "
      "\"c\", "
      "{item: \"d\", fixedHeight: 0}, \"e\"], bounds: {left: 10, top: 10, right: 10, bottom: 10}");
  // "a" takes the default 13 and the separator 6, giving 19. The fixed height of 20 gives 39, the
  // solid separator ignores it and adds 6 for 45, and "c" inherits it for 65. `fixedHeight: 0`
  // returns to 13, so "d" ends at 78 and "e" at 91.
  EXPECT_EQ(Bottoms(view), "13 19 39 45 65 78 91");
  // Despite its name, `IsItemNoPickable` answers true for an item that can be picked: the
  // separator at 1 gives false and "b" at 2 gives true.
  EXPECT_FALSE(view->IsItemNoPickable(1));
  EXPECT_TRUE(view->IsItemNoPickable(2));
  EXPECT_EQ(view->GetItemLength(0), 1);
  RefVar bounds(Slot(view, "viewBounds"));
  Rect r{};
  ASSERT_TRUE(FromObject(bounds, r));
  EXPECT_EQ(r.bottom - r.top, 91);
}

TEST_F(PickViewTest, StrokeItemsAreCutTo28PixelsHighAndPicturesTakeTheirMargins) {
  TPickView* view = Pick("pickItems: [{strokelist: [], bounds: {left: 0, top: 0, right: 40, bottom: 56}}, " +
                         PictureItem(30, 10) + "], bounds: {left: 0, top: 0, right: 0, bottom: 0}");
  // The strokes are scaled from 56 to 28 pixels high and take the margins of 2 above and below,
  // making 32. The picture is 10 + 2 + 2, so 14 more gives 46.
  EXPECT_EQ(Bottoms(view), "32 46");
  Rect r{};
  ASSERT_TRUE(FromObject(RefVar(Slot(view, "viewBounds")), r));
  // Text left 4, the stroke item 20 wide (40 x 28 / 56), the picture 30, right margin 4.
  EXPECT_EQ(r.right - r.left, 4 + 30 + 4);
}

TEST_F(PickViewTest, AnEmptyListIsNoHigherThanZero) {
  TPickView* view = Pick("pickItems: [], bounds: {left: 20, top: 20, right: 20, bottom: 20}");
  Rect r{};
  ASSERT_TRUE(FromObject(RefVar(Slot(view, "viewBounds")), r));
  EXPECT_EQ(r.bottom - r.top, 0);
  // With no items only the left and right margins remain, 4 + 4. The top and bottom margins belong
  // to the items, so the height is 0.
  EXPECT_EQ(r.right - r.left, 8);
  EXPECT_EQ(view->pickStuff.index, -1);
  RefVar overflows(view->GetOverflows());
  EXPECT_EQ(Int(GetArraySlotRef(overflows, 1)), 0);
}

TEST_F(PickViewTest, BadItemsAndBoundsFailTheSetUp) {
  struct Case {
    const char* slots;
    const char* message;
  } cases[] = {
      {"pickItems: ['other], bounds: {left: 0, top: 0, right: 0, bottom: 0}", "unsupported symbol"},
      {"pickItems: [\"a\"], bounds: 'nowhere", "bad bounds frame"},
      {"pickItems: [{picture: 'art, bounds: 3}], bounds: {left: 0, top: 0, right: 0, bottom: 0}",
       "bad pictBounds frame"},
      {"pickItems: [{strokelist: [], bounds: nil}], bounds: {left: 0, top: 0, right: 0, bottom: 0}",
       "bad strokeBounds frame"},
      {"pickItems: [{item: \"a\", icon: {bounds: 1}}], bounds: {left: 0, top: 0, right: 0, bottom: 0}",
       "bad pictBounds frame for icon"},
  };
  // Each template breaks one thing and set-up throws while the view is being opened, so there is
  // no view to remove afterwards. The message tells which frame was rejected.
  for (const Case& c : cases) {
    ThrownView thrown = CatchView([&] { Open(("{" + std::string(kMetrics) + c.slots + "}").c_str()); });
    EXPECT_TRUE(thrown.thrown) << c.slots;
    EXPECT_EQ(thrown.message, c.message) << c.slots;
  }
  // The metrics are left out here. The item list is empty and the bounds are good, so neither can
  // be the cause of the error.
  ThrownView thrown = CatchView([&] {
    Open("{viewClass: 91, viewFlags: 0x201, pickItems: [], bounds: {left: 0, top: 0, right: 0, bottom: 0}}");
  });
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.code, -48406);
}

TEST_F(PickViewTest, ALongTextIsTruncatedToTheBudget) {
  TPickView* view = Pick(
      "pickMaxWidth: 40, pickItems: [\"a very long item text that cannot fit\"], "
      "bounds: {left: 0, top: 0, right: 0, bottom: 0}");
  // A negative length marks a truncated item, and its magnitude is the number of characters kept.
  // The text has 37 characters, so the count must lie above 0 and below 36.
  long length = view->GetItemLength(0);
  EXPECT_LT(length, 0);
  EXPECT_GT(-length, 0);
  EXPECT_LT(-length, 36);
  Rect r{};
  ASSERT_TRUE(FromObject(RefVar(Slot(view, "viewBounds")), r));
  // The text takes exactly its budget of 40, and the margins of 4 on each side come on top of it.
  EXPECT_EQ(r.right - r.left, 4 + 40 + 4);
}

TEST_F(PickViewTest, MarksReserveTheirColumnAndSetMarkable) {
  TPickView* view = Pick(
      "pickItems: [{item: \"\", mark: $\\u2713}, {item: \"\", mark: $\\u0020}], "
      "bounds: {left: 0, top: 0, right: 0, bottom: 0}");
  EXPECT_TRUE(view->anyMark);
  // The mark column starts at the left margin, 4, and its width of 10 pushes the text to 14. One
  // marked item is enough to move the text of the whole list.
  EXPECT_EQ(view->textLeft, 14);
  EXPECT_EQ(view->markLeft, 4);
  EXPECT_EQ(Slot(view, "pickItemsMarkable"), TRUEREF);
  unsigned short mark = 0;
  // The state names item 1, whose mark is a space, to show that `GetItemFlags` returns the mark of
  // the item asked for and not that of the first one.
  PickStuff state{1, 0, {}, 0, 0};
  view->GetItemFlags(&state, nullptr, &mark);
  EXPECT_EQ(mark, ' ');
}

TEST_F(PickViewTest, ItemBottomsDoNotWrapPast32767Pixels) {
  TPickView* view = Pick("pickItems: [" + PictureItem(10, 20000) + ", " + PictureItem(10, 20000) + ", " +
                         PictureItem(10, 20000) + "], bounds: {left: 0, top: 0, right: 0, bottom: 0}");
  // Each picture is 20000 + 2 + 2 high. The second bottom, 40008, is already beyond a signed
  // 16-bit value, so bottoms have to be kept and added in a wider type.
  EXPECT_EQ(Bottoms(view), "20004 40008 60012");
}

TEST_F(PickViewTest, PreselectionTakesTheFirstPickableItemAndEnds) {
  // With a command keyboard and `_hiliteMenuItem` set, the first pickable item is selected; the
  // bounds are not known yet during set-up, so the page scrolling stops at once.
  gKeyboardConnected = true;
  // Both this variable and the keyboard flag have to be set before the list opens, since the
  // preselection happens during set-up. The variable is set back to nil at the end of the test.
  Evaluate("vars._hiliteMenuItem := true");
  std::string items = "pickItems: ['pickseparator, {item: \"a\", pickable: nil}";
  for (int k = 0; k < 40; ++k)
    items += ", \"b\"";
  TPickView* view = Pick(items + "], bounds: {left: 0, top: 0, right: 0, bottom: 0}");
  // Item 0 is a separator and item 1 is marked as not pickable, so the first candidate is item 2.
  EXPECT_EQ(view->pickStuff.index, 2);
  EXPECT_EQ(view->OriginY(), 0);
  Evaluate("vars._hiliteMenuItem := nil");
}

// ----- Placement -----

TEST_F(PickViewTest, PlacementAsATable) {
  // The app area is 240 x 300 from (0, 0); a list of five 20-high items (100 + nothing) 4 + 30 + 4 wide.
  const std::string items = "pickItems: [" + PictureItem(30, 16) + ", " + PictureItem(30, 16) + ", " +
                            PictureItem(30, 16) + ", " + PictureItem(30, 16) + ", " + PictureItem(30, 16) +
                            "], ";
  // Below the anchor the list starts at its bottom edge: 20 to 120. Near the bottom it ends at the
  // anchor's top instead: 250 - 100 is 150, and `flipped` is expected. On the right it lines up
  // with the anchor's right edge: 230 - 38 is 192. In the middle case 210 + 100 would pass 300, so
  // the top moves up to 200.
  struct Case {
    const char* name;
    const char* anchor;
    const char* extra;
    Rect expected;  // top, left, bottom, right
    bool flipped;
  } cases[] = {
      {"upper left", "{left: 10, top: 10, right: 30, bottom: 20}", "", {20, 10, 120, 48}, false},
      {"upper right", "{left: 220, top: 10, right: 230, bottom: 20}", "", {20, 192, 120, 230}, false},
      {"lower left", "{left: 10, top: 250, right: 30, bottom: 260}", "", {150, 10, 250, 48}, true},
      {"lower right", "{left: 220, top: 250, right: 230, bottom: 260}", "", {150, 192, 250, 230}, true},
      // Just above the middle: too tall to fit below, it opens below and is moved up into the area.
      {"middle", "{left: 10, top: 140, right: 30, bottom: 210}", "", {200, 10, 300, 48}, false},
      // A list taller than the area is cut to its height.
      {"tall", "{left: 10, top: 10, right: 30, bottom: 20}", "tall", {0, 10, 300, 48}, false},
  };
  for (const Case& c : cases) {
    std::string list = items;
    if (std::strcmp(c.extra, "tall") == 0) {
      list = "pickItems: [" + PictureItem(30, 200) + ", " + PictureItem(30, 200) + "], ";
    }
    // A fresh scrollers frame for each case, so that flags written for one list cannot be read as
    // the result of the next.
    Evaluate("vars.scrollers := {viewFlags: 0}");
    TPickView* view = Pick(list + "scrollers: vars.scrollers, bounds: " + c.anchor);
    Rect r{};
    ASSERT_TRUE(FromObject(RefVar(Slot(view, "viewBounds")), r)) << c.name;
    Rect expected = c.expected;
    // The two tall pictures need 408 pixels in an area of 300. Such a list is 19 wider than its
    // items ask for, so its right edge is at 48 + 19, and its scrollers' `viewFlags` become 577
    // where the other cases leave them at 0.
    if (std::strcmp(c.extra, "tall") == 0) expected.right = static_cast<int16_t>(expected.right + 19);
    EXPECT_EQ(RectText(r), RectText(expected)) << c.name;
    EXPECT_EQ(Slot(view, "viewEffect") == MAKEINT(0x182000), c.flipped) << c.name;
    EXPECT_EQ(Int(Evaluate("vars.scrollers.viewFlags")), std::strcmp(c.extra, "tall") == 0 ? 577 : 0)
        << c.name;
    view->RemoveView();
  }
}

TEST_F(PickViewTest, AnInfoViewPlacesTheListBesideTheAnchor) {
  // A window justified in its parent (0x50: centred both ways) holds the anchor view.
  TView* window = Open(
      "{viewClass: 74, viewFlags: 1, viewJustify: 0x50, viewBounds: {left: 0, top: 0, right: 120, bottom: "
      "200}}");
  // The window is justified, so its position is read back after opening. The anchors are offset by
  // it and the results are compared relative to it.
  Rect w = window->viewBounds;
  const std::string items = "pickItems: [" + PictureItem(30, 16) + ", " + PictureItem(30, 16) + "], ";
  // The list is 38 wide and 40 high, in a window of 120 by 200. Right of the second anchor it
  // would reach 110 + 38 = 148, so it goes left, to 80 - 38 = 42. Down from the third anchor's top
  // it would reach 220, so its bottom is set on the anchor's bottom: 195 - 40 is 155.
  struct Case {
    const char* name;
    long left, top, right, bottom;  // the anchor, relative to the window
    long expectLeft, expectTop;     // the list's corner, relative to the window
  } cases[] = {
      {"fits right", 10, 10, 30, 20, 30, 10},
      {"fits left", 80, 10, 110, 20, 42, 10},
      {"flipped up", 10, 180, 30, 195, 30, 155},
  };
  for (const Case& c : cases) {
    Evaluate(("vars.anchor := {left: " + std::to_string(w.left + c.left) +
              ", top: " + std::to_string(w.top + c.top) + ", right: " + std::to_string(w.left + c.right) +
              ", bottom: " + std::to_string(w.top + c.bottom) + "}")
                 .c_str());
    RefVar anchor(Evaluate("vars.anchor"));
    // The `info` slot holds the window's address as a ref, so it is added from C++ after the
    // script has made the frame.
    SetSlot(anchor, "info", RefVar(AddressToRef(window)));
    TPickView* view = Pick(items + "bounds: vars.anchor");
    Rect r{};
    ASSERT_TRUE(FromObject(RefVar(Slot(view, "viewBounds")), r)) << c.name;
    EXPECT_EQ(r.left - w.left, c.expectLeft) << c.name;
    EXPECT_EQ(r.top - w.top, c.expectTop) << c.name;
    view->RemoveView();
  }
}

// ----- Scrolling -----

TEST_F(PickViewTest, ScrollingByPagesAndTheOverflows) {
  // Ten items of 20 in a list cut to 100 pixels by a short app area.
  Evaluate("vars.displayParams.appAreaHeight := 100");
  std::string items = "pickItems: [";
  for (int k = 0; k < 10; ++k)
    items += (k > 0 ? ", " : "") + PictureItem(30, 16);
  TPickView* view = Pick(items + "], bounds: {left: 0, top: 0, right: 0, bottom: 0}");
  ASSERT_EQ(view->viewBounds.bottom - view->viewBounds.top, 100);
  // The first number is the scrolled distance, negated, and the second what is still hidden below.
  // Ten items of 20 make 200, so a view of 100 starts at "0 100". A negative second number means
  // that the list has moved past its end.
  auto overflows = [&] {
    RefVar o(view->GetOverflows());
    return std::to_string(Int(GetArraySlotRef(o, 0))) + " " + std::to_string(Int(GetArraySlotRef(o, 1)));
  };
  EXPECT_EQ(overflows(), "0 100");
  view->Scroll(RefVar(Intern("down")), 0);
  EXPECT_EQ(overflows(), "-100 0");
  // The last page moves past the end: its top item is shorter than the view.
  view->Scroll(RefVar(Intern("down")), 0);
  EXPECT_EQ(overflows(), "-200 -100");
  view->Scroll(RefVar(Intern("up")), 0);
  EXPECT_EQ(overflows(), "-100 0");
  view->Scroll(RefVar(Intern("up")), 0);
  EXPECT_EQ(overflows(), "0 100");
  // A direction other than up or down leaves the position alone.
  view->Scroll(RefVar(Intern("sideways")), 0);
  EXPECT_EQ(overflows(), "0 100");
  // A selection is planted by hand to show that this scroll, made with 1 as its second argument,
  // clears it to -1.
  view->pickStuff.index = 3;
  view->Scroll(RefVar(Intern("down")), 1);
  EXPECT_EQ(view->pickStuff.index, -1);
}

// ----- Hit tests and the pen -----

TEST_F(PickViewTest, HitTestsSkipSeparatorsAndDisabledItemsUpwards) {
  TPickView* view = Pick(
      "pickItems: ['pickseparator, \"a\", 'pickseparator, {item: \"b\", pickable: nil}, \"c\"], "
      "bounds: {left: 0, top: 0, right: 0, bottom: 0}");
  const long left = view->viewBounds.left + 2;
  const long top = view->viewBounds.top;
  // The bottoms are 6, 19, 25, 38 and 51. A point on a separator or a disabled item falls back to
  // the nearest pickable item above: 20 is on the second separator and 30 on "b", and both give
  // "a". At 2 there is nothing above the separator, and 200 is past the end, so both give -1.
  struct Case {
    long v;
    long expected;
  } cases[] = {{top + 2, -1}, {top + 10, 1}, {top + 20, 1}, {top + 30, 1}, {top + 40, 4}, {top + 200, -1}};
  for (const Case& c : cases) {
    PickStuff state{};
    Point p = P(left, c.v);
    view->PickableItem(p, &state);
    EXPECT_EQ(state.index, c.expected) << c.v;
  }
}

TEST_F(PickViewTest, AMaskedGridPicksOnlyItsSetPixels) {
  // A 2 x 2 grid on a 16 x 16 picture whose mask has only its top-left quarter set.
  Evaluate(
      "vars.mask := {bounds: {left: 0, top: 0, right: 16, bottom: 16}, bits: call func() begin "
      "local b := MakeBinary(16 + 4 * 16, 'bits); for i := 0 to 16 + 63 do StuffByte(b, i, 0); "
      "StuffByte(b, 5, 4); StuffByte(b, 13, 16); StuffByte(b, 15, 16); "
      "for y := 0 to 7 do StuffByte(b, 16 + 4 * y, 0xFF); b end with ()}");
  TPickView* view = Pick(
      "pickItems: [{bits: vars.mask.bits, mask: vars.mask.bits, bounds: {left: 0, top: 0, right: 16, bottom: "
      "16}, width: "
      "2, "
      "height: 2, cellframe: 0, outerframe: 0}], bounds: {left: 0, top: 0, right: 0, bottom: 0}");
  // A grid item gets a record at its own index, with the cell size worked out from the bounds: 16
  // pixels over 2 columns is 8.
  ASSERT_NE(view->gridRecords[0], nullptr);
  EXPECT_EQ(view->gridRecords[0]->cellWidth, 8);
  // Grid points are measured from the picture's own corner, which lies inside the list by the
  // text's left edge and the top margin.
  const long left = view->viewBounds.left + view->textLeft;
  const long top = view->viewBounds.top + view->topMargin;
  PickStuff state{};
  Point hit = P(left + 2, top + 2);
  view->PickableItem(hit, &state);
  EXPECT_EQ(state.index, 0);
  EXPECT_EQ(state.grid, 1);
  // This point is inside the picture but on a clear part of the mask. The same state is passed
  // again, so the -1 also shows that an earlier hit is overwritten.
  Point clear = P(left + 12, top + 12);
  view->PickableItem(clear, &state);
  EXPECT_EQ(state.index, -1);
  // `Item` works out the cell even where the mask is clear, which is why it is used here in place
  // of `PickableItem`: 12 / 8 gives column 1 and 2 / 8 gives row 0.
  Point cell = P(left + 12, top + 2);
  view->Item(cell, &state);
  EXPECT_EQ(state.column, 1);
  EXPECT_EQ(state.row, 0);
}

TEST_F(PickViewTest, TrackingFollowsThePenAndPicksWhereItCameUp) {
  Evaluate("vars.picked := []");
  TPickView* view = Pick(
      "pickItems: [\"a\", 'pickseparator, \"b\", \"c\"], topItem: 10, "
      "pickActionScript: func(i) AddArraySlot(vars.picked, i), "
      "pickCancelledScript: func() AddArraySlot(vars.picked, 'cancelled), "
      "bounds: {left: 0, top: 0, right: 0, bottom: 0}");
  const long left = view->viewBounds.left + 2;
  const long top = view->viewBounds.top;
  // The bottoms are 13, 19, 32 and 45. Releasing at 15 is on the separator and keeps item 0, and
  // 35 is on "c", item 3. The script receives the index plus `topItem`, so these arrive as 10 and
  // 13. Separators count in the index.
  struct Case {
    const char* name;
    std::vector<Point> points;
    const char* picked;
  } cases[] = {
      {"onto the separator keeps the item above", {P(left, top + 5), P(left, top + 15)}, "10"},
      {"to the last item", {P(left, top + 5), P(left, top + 35)}, "13"},
      {"out of the list", {P(left, top + 5), P(left + 500, top + 5)}, "cancelled"},
  };
  for (const Case& c : cases) {
    Evaluate("vars.picked := []");
    TScriptedStroke stroke(c.points);
    PickStuff state{};
    view->TrackStroke(&stroke, &state);
    // Tracking turns the pen's ink off exactly once for a stroke.
    EXPECT_EQ(stroke.fInkOffCount, 1) << c.name;
    RefVar command(view->MakePickCommand(state));
    // Switched off so that the command leaves the view open for the next case.
    view->autoClose = false;
    view->RealDoCommand(command);
    std::string text;
    RefVar picked(Evaluate("vars.picked"));
    if (Length(picked) > 0) {
      Ref first = GetArraySlotRef(picked, 0);
      text = ISINT(first) ? std::to_string(RINT(first)) : SymbolName(first);
    }
    // With auto close off a release outside picks nothing and reports no cancel.
    EXPECT_EQ(text, std::strcmp(c.picked, "cancelled") == 0 ? "" : c.picked) << c.name;
  }
}

TEST_F(PickViewTest, AClickPicksAndClosesAnAutoClosingList) {
  Evaluate("vars.picked := []");
  const long before = LiveViewCount();
  TPickView* view = Pick(
      "pickAutoClose: true, pickItems: [\"a\", \"b\"], pickActionScript: func(i) AddArraySlot(vars.picked, "
      "i), "
      "pickCancelledScript: func() AddArraySlot(vars.picked, 'cancelled), "
      "bounds: {left: 0, top: 0, right: 0, bottom: 0}");
  // The corner is read before the click because the list closes during the dispatch, and `view`
  // must not be used after that.
  const long left = view->viewBounds.left + 2;
  const long top = view->viewBounds.top;
  // The point at 20 lies in "b", which spans 13 to 26, so the script is given 1.
  TScriptedStroke stroke({P(left, top + 20)});
  TScriptedUnit unit(&stroke);
  fPen->AddLiveUnit(&unit);
  // The unit is converted to `PUnitPublic` first, so that the integer holds the address of that
  // base. A direct cast from the derived type could carry a different address.
  RefVar click(MakeCommand(kCmdClick, view, reinterpret_cast<long>(static_cast<PUnitPublic*>(&unit))));
  gApplication->DispatchCommand(click);
  EXPECT_EQ(CommandResult(click), 1);
  RefVar picked(Evaluate("vars.picked"));
  ASSERT_EQ(Length(picked), 1);
  EXPECT_EQ(GetArraySlotRef(picked, 0), MAKEINT(1));
  EXPECT_EQ(LiveViewCount(), before);
}

TEST_F(PickViewTest, AReleaseOutsideCancelsAnAutoClosingList) {
  Evaluate("vars.picked := []");
  TPickView* view = Pick(
      "pickAutoClose: true, pickItems: [\"a\"], pickActionScript: func(i) AddArraySlot(vars.picked, i), "
      "pickCancelledScript: func() AddArraySlot(vars.picked, 'cancelled), "
      "bounds: {left: 0, top: 0, right: 0, bottom: 0}");
  // The one point lies 50 pixels to the right of the list, so nothing is under the pen at release.
  // The single entry expected below shows that the cancel script ran once and the action script
  // did not.
  TScriptedStroke stroke({P(view->viewBounds.right + 50, view->viewBounds.top + 2)});
  TScriptedUnit unit(&stroke);
  fPen->AddLiveUnit(&unit);
  RefVar click(MakeCommand(kCmdClick, view, reinterpret_cast<long>(static_cast<PUnitPublic*>(&unit))));
  gApplication->DispatchCommand(click);
  RefVar picked(Evaluate("vars.picked"));
  ASSERT_EQ(Length(picked), 1);
  EXPECT_EQ(GetArraySlotRef(picked, 0), Intern("cancelled"));
}

TEST_F(PickViewTest, APickCommandFromAScriptIsChecked) {
  Evaluate("vars.picked := []");
  TPickView* view = Pick("pickItems: [\"a\", " + PictureItem(16, 16, ", width: 2, height: 2") +
                         "], topItem: 10, pickActionScript: func(i) AddArraySlot(vars.picked, if IsFrame(i) "
                         "then [i.index, i.x, i.y] "
                         "else i), bounds: {left: 0, top: 0, right: 0, bottom: 0}");
  // Builds a pick command with an integer parameter and, when `state` is given, a binary holding
  // its first `bytes` bytes. The copy stops at 32, the size at which the command accepts the
  // state.
  auto pick = [&](long parameter, const PickStuff* state, long bytes) {
    RefVar command(MakeCommand(kCmdPick, view, parameter));
    if (state != nullptr) {
      RefVar binary(AllocateBinary(RefVar(Intern("string")), bytes));
      std::memcpy(BinaryData(binary.Get()), state, static_cast<size_t>(std::min<long>(bytes, 32)));
      CommandSetFrameParameter(command, binary);
    }
    view->RealDoCommand(command);
  };
  // The fields are index, grid flag, a gap, then column and row. The grid is 2 by 2, so column 1,
  // row 1 is its last cell and column 2 lies just outside.
  PickStuff cell{1, 1, {}, 1, 1};
  PickStuff outside{1, 1, {}, 2, 0};
  PickStuff tooFar{7, 0, {}, 0, 0};
  pick(0, nullptr, 0);    // the integer alone: item 0
  pick(5, nullptr, 0);    // an index past the end: nothing
  pick(0, &cell, 32);     // a grid cell
  pick(0, &outside, 32);  // a cell outside the grid: nothing
  pick(0, &tooFar, 32);   // an index past the end: nothing
  pick(1, &cell, 16);     // a binary of the wrong size: the integer parameter
  // Six commands leave three entries. Item 0 gives 10 and the cell gives the frame [11, 1, 1]. The
  // short binary is ignored, so the parameter 1 picks the grid item as a plain 11, with no cell.
  EXPECT_EQ(PrintedText(Evaluate("vars.picked")), "[10, [11, 1, 1], 11]");
}

// ----- Keys -----

TEST_F(PickViewTest, ArrowsAndTypeSelectAsATrace) {
  TPickView* view = Pick(
      "pickItems: [\"apple\", 'pickseparator, \"banana\", {item: \"berry\", pickable: nil}, \"blueberry\", "
      "\"a\", " +
      PictureItem(16, 16, ", width: 2, height: 2") + "], bounds: {left: 0, top: 0, right: 0, bottom: 0}");
  // Keys typed within this time add to one search text. It is set so that 'b' and then 'l' search
  // for "bl" and do not start again at 'l'.
  view->typeSelectTimeOut = 1000;
  std::string trace;
  // Sends one key and appends the selection after it, so each entry of the trace belongs to one
  // key in order.
  auto key = [&](unsigned short c, unsigned long k = 0) {
    view->HandleKeyDown(c, k);
    trace += (trace.empty() ? "" : " ") + Selection(view);
  };
  key(31);  // down: the first pickable item
  key(31);  // past the separator
  key(31);  // past the disabled item
  key(31);
  key(31);  // into the grid, row 0
  key(31);  // row 1
  key(29);  // right
  key(29);  // stays in the last column
  key(30);  // up a row
  key(30);  // out of the grid
  key(28);  // left outside a grid does nothing
  EXPECT_EQ(trace, "0 2 4 5 6:0,0 6:0,1 6:1,1 6:1,1 6:1,0 5 5");
  trace.clear();
  key('b');
  key('l');
  key('x');  // no match: the selection stays
  // "b" finds "banana" at 2 and "bl" moves on to "blueberry" at 4. "berry" in between is disabled.
  EXPECT_EQ(trace, "2 4 4");
  trace.clear();
  // Clears the text typed so far. Otherwise 'a' would be added to it and the search would not
  // start afresh.
  view->typeSelectText = NILREF;
  key('a');  // "apple" first
  key('p');
  EXPECT_EQ(trace, "0 0");
}

TEST_F(PickViewTest, TypeSelectKeepsItsFirst21CharactersAndTheShortItemMatches) {
  TPickView* view =
      Pick("pickItems: [\"zz\", \"a\", \"ab\"], bounds: {left: 0, top: 0, right: 0, bottom: 0}");
  view->typeSelectTimeOut = 1000;
  view->HandleKeyDown('a', 0);
  EXPECT_EQ(view->pickStuff.index, 1);
  view->HandleKeyDown('b', 0);
  // The typed text is now "ab", which item 2 matches in full, but item 1 comes first.
  EXPECT_EQ(view->pickStuff.index, 1);  // "a" compares over its one character
  for (int k = 0; k < 30; ++k)
    view->HandleKeyDown('b', 0);
  // The text is stored with two bytes a character and a terminator, hence the halving and the 1
  // taken off. Of the 32 characters typed, 21 are kept.
  EXPECT_EQ(Length(RefVar(view->typeSelectText.Get())) / 2 - 1, 21);
}

TEST_F(PickViewTest, LeftWithNothingSelectedSelectsOnlyAFirstGrid) {
  TPickView* grid = Pick("pickItems: [" + PictureItem(16, 16, ", width: 3, height: 2") +
                         "], bounds: {left: 0, top: 0, right: 0, bottom: 0}");
  grid->HandleKeyDown(28, 0);
  // Left enters the grid from its end, at the last of three columns, and right enters at the
  // first. Both start in row 0.
  EXPECT_EQ(Selection(grid), "0:2,0");
  grid->pickStuff.index = -1;
  grid->HandleKeyDown(29, 0);
  EXPECT_EQ(Selection(grid), "0:0,0");
  TPickView* text = Pick("pickItems: [\"a\"], bounds: {left: 0, top: 0, right: 0, bottom: 0}");
  text->HandleKeyDown(28, 0);
  EXPECT_EQ(Selection(text), "-1");
}

TEST_F(PickViewTest, EscapeAndCommandKeysCloseTheList) {
  struct Case {
    unsigned short c;
    unsigned long k;
    bool closes;
  } cases[] = {
      {27, 0, true}, {'.', 0x2000000, true}, {'w', 0x2000000, true}, {'.', 0, false}, {'w', 0, false}};
  for (const Case& c : cases) {
    Evaluate("vars.picked := []");
    TPickView* view = Pick(
        "pickAutoClose: nil, pickItems: [\"a\"], pickCancelledScript: func() AddArraySlot(vars.picked, "
        "'cancelled), "
        "bounds: {left: 0, top: 0, right: 0, bottom: 0}");
    // Counted with the list open, so a drop below it means that the key closed the list.
    long before = LiveViewCount();
    view->HandleKeyDown(c.c, c.k);
    EXPECT_EQ(LiveViewCount() < before, c.closes) << c.c;
    // A list closed by a key closes itself, so it reports the cancel.
    EXPECT_EQ(Length(RefVar(Evaluate("vars.picked"))), c.closes ? 1 : 0) << c.c;
    // Only a list that is still open may be removed here, since the closing keys have already
    // removed theirs.
    if (!c.closes) view->RemoveView();
  }
}

TEST_F(PickViewTest, AKeyCommandWithAMessageSendsItInsteadOfTheActionScript) {
  Evaluate("vars.picked := []");
  TPickView* view = Pick(
      "pickItems: [\"a\", {item: \"b\", keyCommand: {char: $b, modifiers: 0, keyMessage: 'DoB}}], "
      "DoB: func(v) AddArraySlot(vars.picked, 'sent), pickActionScript: func(i) AddArraySlot(vars.picked, "
      "i), "
      "bounds: {left: 0, top: 0, right: 0, bottom: 0}");
  // The character and the modifiers of 0 match the key command of "b", so the key sends `DoB` and
  // is not taken as the start of a type selection.
  view->HandleKeyDown('b', 0);
  EXPECT_EQ(PrintedText(Evaluate("vars.picked")), "[sent]");
}

TEST_F(PickViewTest, ThePopupFunctions) {
  const long before = LiveViewCount();
  TPickView* first = Pick("pickItems: [\"a\"], bounds: {left: 0, top: 0, right: 0, bottom: 0}");
  TPickView* second = Pick("pickItems: [\"b\"], bounds: {left: 0, top: 0, right: 0, bottom: 0}");
  // The popups form a chain with the latest on top. `ClearPopup` uncovers the first without
  // closing the second, which is set again just below.
  gRootView->SetPopup(first, true);
  gRootView->SetPopup(second, true);
  EXPECT_EQ(Evaluate("GetPopup()"), Frame(second));
  Evaluate("ClearPopup()");
  EXPECT_EQ(Evaluate("GetPopup()"), Frame(first));
  gRootView->SetPopup(second, true);
  gInhibitPopup = true;
  // Dismissing closes both popups, so the live view count returns to its starting value. It also
  // resets `gInhibitPopup`, which was set to true just before.
  Evaluate("DismissPopup()");
  EXPECT_EQ(Evaluate("GetPopup()"), NILREF);
  EXPECT_FALSE(gInhibitPopup);
  EXPECT_EQ(LiveViewCount(), before);
  // The key function on a frame without a view answers true and does nothing (the pick view's methods
  // are the ROM's frame @84).
  EXPECT_EQ(Evaluate("{_proto: @84}:PickViewKeyDown($a, 0)"), TRUEREF);
}

}  // namespace pick_view_test
