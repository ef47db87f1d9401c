// The ruler bar: its drawings against expected images, and pen drags of markers, tabs and icons
// replayed through a test pen, checked by the values and change kinds the bar reports.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "graphics/GrafPorts.h"
#include "graphics/PixelMaps.h"
#include "tests/text/view/TXViewFixture.h"
#include "tests/text/view/TXViewImages.h"
#include "text/engine/TXRuler.h"
#include "text/view/TXRulerBar.h"
#include "views/core/RootView.h"

using txview_fixture::TXViewTest;

namespace txruler_bar_test {

// A pen that goes down at the first point, passes the others in order and is lifted after the last.
class TTestPen : public TXPointingDevice {
 public:
  // The list needs at least one point: FirstLocation reads front(), and the index of the last
  // point is size minus one.
  explicit TTestPen(std::vector<Point> points) : fPoints(std::move(points)) {}
  Point FirstLocation() override { return fPoints.front(); }
  // Each call hands out one further point and then repeats the last. With points A, B, C the calls
  // give B, C, C and so on, so how often the tracking code asks decides how fast the drag runs.
  Point CurrentLocation() override { return fPoints[fNext < fPoints.size() ? fNext++ : fPoints.size() - 1]; }
  // Asking does not advance the pen. It reads as lifted once CurrentLocation has handed out the
  // last point, and a pen of one point is up from the start, which makes it a plain click.
  bool IsStillDown() override { return fNext < fPoints.size(); }
  long GetDoubleClickTime() override { return 30; }

 private:
  std::vector<Point> fPoints;
  // Starts at 1 because point 0 is handed out by FirstLocation.
  size_t fNext = 1;
};

// The screen's top-left 200 by 40 pixels against the expected image of that name.
void CompareStrip(const char* name) {
  CompareScreenImage(name, 200, 40);
}

// Applies a script ruler to the whole text of the view.
void ApplyRuler(TXView* view, const RefVar& frame) {
  // The caller owns the values and deletes them after the update. A failed ASSERT here leaves only
  // this helper; the calling test runs on.
  TXAttrValues* values = TXGetRulerAttrValues(frame);
  ASSERT_NE(values, nullptr);
  ASSERT_EQ(view->Engine()->UpdateRangeRulers(TXOffsetRange(0, view->CountChars(), 0, 0), values, 0), 0);
  delete values;
}

// Goes through the reported attributes by index and gives the value stored under the code, or
// -9999 when there is none, the same mark the drag table uses for a value not reported.
long LongValue(const TXAttrValues& values, unsigned long code) {
  long value = -9999;
  for (long i = 0; i < values.Count(); ++i) {
    unsigned long c = 0;
    unsigned char bytes[32] = {};
    int length = 0;
    values.GetIndAttrData(i, &c, bytes, &length);
    if (c != code) continue;
    // Clears the -9999 first, since an attribute shorter than a long overwrites only some of its
    // bytes and the rest would keep the mark's bits.
    value = 0;
    std::memcpy(&value, bytes, static_cast<size_t>(std::min(length, 8)));
  }
  return value;
}

}  // namespace txruler_bar_test

using namespace txruler_bar_test;

// The name picks the expected image; info and ruler are script sources, evaluated for ShowRuler
// and ApplyRuler.
struct SRulerImageCase {
  const char* name;
  const char* info;
  const char* ruler;
};

TEST_F(TXViewTest, TheRulerBarDrawsItsMeasureMarkersTabsAndIcons) {
  const SRulerImageCase cases[] = {
      {"ruler-inches", "nil", "{justification: 'left, lineSpacing: 1}"},
      {"ruler-centimetres", "{type: 'metric}", "{justification: 'center, lineSpacing: 20}"},
      {"ruler-tabs", "nil",
       "{justification: 'right, indent: 20, leftMargin: 10, rightMargin: 30, lineSpacing: 2, tabs: "
       "[{value: 40, kind: 'left}, {value: 70, kind: 'center}, {value: 100, kind: 'right}, "
       "{value: 130, kind: 'decimalpoint}]}"},
  };
  for (const auto& c : cases) {
    TXView* view = TextView();
    ASSERT_EQ(InsertText(view, 0, u"some text"), 0);
    ApplyRuler(view, RefVar(Evaluate(c.ruler)));
    // A caret at offset 0 lies in the one ruler that was just applied to the whole text.
    view->Engine()->SetHiliteRange(TXOffsetRange(0, 0, 0, 0), 0, 0);
    view->ShowRuler(RefVar(Evaluate(c.info)));
    // The comparison reads screen pixels, so the pending drawing has to be done first.
    gRootView->Update();
    CompareStrip(c.name);
    // Each case opens its own view, so the old one is taken off the screen before the next is
    // drawn.
    view->RemoveView();
    gRootView->Update();
  }
}

TEST_F(TXViewTest, AMeasureNotYetSetDrawsNoTicks) {
  TXView* view = TextView();
  view->ShowRuler(RefVar(NILREF));
  // Set after ShowRuler and before the first Update, so that both drawings below run with the
  // measure at -1.
  view->RulerBar()->TabsBar().SetRulerMeasure(-1);
  gRootView->Update();
  view->Dirty(nullptr);
  gRootView->Update();
  // Between the left margin marker and the right margin marker the tabs bar is blank.
  for (long v = 1; v < 17; ++v)
    for (long h = 10; h < 190; ++h)
      EXPECT_EQ(GetPixel(&gfxGlobals.screenBits, h, v), 0) << v << "," << h;
}

// One drag and what Click must give back: its result, the change kind in how, and the three ruler
// values.
struct SDragCase {
  const char* name;
  std::vector<Point> pen;  // v, h
  long modifiers;
  long result;
  long how;
  long leftMargin;  // -9999: not reported
  long indent;
  long rightMargin;
};

// Values follow the whole way from the first point to the last: 3 to 33 gives 30, whatever lies
// between. The right margin grows as the pen goes left, so 196 to 186 gives 10. Both limit cases
// ask for a move of 196 and are held at 143.
TEST_F(TXViewTest, DraggingTheMarginMarkersReportsTheirNewValues) {
  const SDragCase cases[] = {
      {"left margin with the indent", {{20, 3}, {20, 20}, {20, 33}}, 0, 1, 0, 30, 30, -9999},
      {"left margin alone", {{20, 3}, {20, 33}}, kTXRulerKeepIndent, 1, 0, 30, -9999, -9999},
      {"left margin stops 50 before the right",
       {{20, 3}, {20, 199}},
       kTXRulerKeepIndent,
       1,
       0,
       143,
       -9999,
       -9999},
      {"indent", {{3, 3}, {3, 13}}, 0, 1, 0, -9999, 10, -9999},
      {"right margin", {{3, 196}, {3, 186}}, 0, 1, 0, -9999, -9999, 10},
      {"right margin stops 50 after the left", {{3, 196}, {3, 0}}, 0, 1, 0, -9999, -9999, 143},
      {"no sideways move", {{20, 3}, {25, 3}}, 0, 0, 0, -9999, -9999, -9999},
      {"nothing near", {{5, 100}, {5, 120}}, 0, 0, 0, -9999, -9999, -9999},
  };
  for (const auto& c : cases) {
    TXView* view = TextView();
    view->ShowRuler(RefVar(NILREF));
    // A pen is used up by its drag, so every case builds a new one.
    TTestPen pen(c.pen);
    TXAttrValues values;
    // Starting at -1 shows that Click writes how even when it reports no change, since those cases
    // expect 0.
    long how = -1;
    EXPECT_EQ(view->RulerBar()->Click(&pen, c.modifiers, &values, &how), c.result) << c.name;
    EXPECT_EQ(how, c.how) << c.name;
    EXPECT_EQ(LongValue(values, kTXLeftMarginAttr), c.leftMargin) << c.name;
    EXPECT_EQ(LongValue(values, kTXIndentAttr), c.indent) << c.name;
    EXPECT_EQ(LongValue(values, kTXRightMarginAttr), c.rightMargin) << c.name;
    view->RemoveView();
  }
}

// All drags run on one view. Click only reports the edit and leaves the text's ruler alone, so the
// tab is still at 60 for the removal after the move to 80 was reported.
TEST_F(TXViewTest, TabsAreMovedRemovedAndAddedByDragging) {
  TXView* view = TextView();
  ASSERT_EQ(InsertText(view, 0, u"text"), 0);
  ApplyRuler(view, RefVar(Evaluate("{justification: 'left, tabs: [{value: 60, kind: 'left}]}")));
  view->Engine()->SetHiliteRange(TXOffsetRange(0, 0, 0, 0), 0, 0);
  view->ShowRuler(RefVar(NILREF));
  view->UpdateRuler(false);
  struct SCase {
    const char* name;
    std::vector<Point> pen;
    long result;
    long how;
    int oldPosition;
    int newPosition;
  };
  // The tab's marker hangs from the measure line at 12 (the strip's top 1 + 11).
  const SCase cases[] = {
      {"down 5 stays on the line", {{14, 60}, {19, 60}}, 0, 0, 0, 0},
      {"moved sideways", {{14, 60}, {14, 80}}, 1, kTXTabEditMove, 60, 80},
      {"pulled 12 below the line", {{14, 60}, {26, 60}}, 1, kTXTabEditRemove, 60, 0},
  };
  for (const auto& c : cases) {
    TTestPen pen(c.pen);
    TXAttrValues values;
    long how = -1;
    EXPECT_EQ(view->RulerBar()->Click(&pen, 0, &values, &how), c.result) << c.name;
    EXPECT_EQ(how, c.how) << c.name;
    // A click without a change has no tab edit to read.
    if (c.result == 0) continue;
    // One attribute value carries both the old and the new tab; for a removal the new position is
    // 0.
    TXTabEdit edit{};
    ASSERT_EQ(values.GetValue(kTXTabsAttr, &edit), 1) << c.name;
    EXPECT_EQ(edit.oldTab.position, c.oldPosition) << c.name;
    EXPECT_EQ(edit.newTab.position, c.newPosition) << c.name;
  }
  // A new right tab dragged up from its icon onto the ruler.
  const TXRulerBitMapCluster& icons = view->RulerBar()->IconsBar().NewTabCluster();
  Rect cell;
  icons.CalcBitMapRect(kTXPictTabLeft + 2, &cell);
  // The pen goes down in the middle of the icon's cell, clear of its neighbours.
  int16_t h = static_cast<int16_t>((cell.left + cell.right) / 2);
  int16_t v = static_cast<int16_t>((cell.top + cell.bottom) / 2);
  // Down on the icon, 8 up, then onto the strip at row 14 and 10 to the right.
  TTestPen pen({{v, h}, {static_cast<int16_t>(v - 8), h}, {14, static_cast<int16_t>(h + 10)}});
  TXAttrValues values;
  long how = -1;
  EXPECT_EQ(view->RulerBar()->Click(&pen, 0, &values, &how), 1);
  EXPECT_EQ(how, kTXTabEditAdd);
  TXTabEdit edit{};
  ASSERT_EQ(values.GetValue(kTXTabsAttr, &edit), 1);
  EXPECT_EQ(edit.newTab.kind, -1);
  // The new tab lands at the pen's last horizontal position, with no offset for where in the icon
  // it was picked up.
  EXPECT_EQ(edit.newTab.position, h + 10);
}

TEST_F(TXViewTest, TheSpacingButtonsStopAt1And20AndTheJustificationIconsSetJustification) {
  TXView* view = TextView();
  ASSERT_EQ(InsertText(view, 0, u"text"), 0);
  view->ShowRuler(RefVar(NILREF));
  const TXLineSpacingCluster& spacing = view->RulerBar()->IconsBar().SpacingCluster();
  // Clicks 2 pixels inside the top left corner of the icon with that index and passes on the
  // result of Click.
  auto click = [&](int index, TXAttrValues* values, long* how) {
    Rect cell;
    spacing.CalcBitMapRect(index, &cell);
    Point p{static_cast<int16_t>(cell.top + 2), static_cast<int16_t>(cell.left + 2)};
    TTestPen pen({p});
    return view->RulerBar()->Click(&pen, 0, values, how);
  };
  // Ruler, icon, result and the spacing reported, with -1 for none. A step is 1, so 1 goes up to 2
  // and 20 down to 19, while 1 down and 20 up are refused.
  for (const auto& [ruler, index, result, expected] : std::vector<std::tuple<const char*, int, long, long>>{
           {"{lineSpacing: 1}", kTXPictSpacingDown, 0, -1},
           {"{lineSpacing: 1}", kTXPictSpacingUp, 1, 2},
           {"{lineSpacing: 20}", kTXPictSpacingUp, 0, -1},
           {"{lineSpacing: 20}", kTXPictSpacingDown, 1, 19},
       }) {
    ApplyRuler(view, RefVar(Evaluate(ruler)));
    // The ruler was changed in the engine while the bar was already showing, so the bar is brought
    // up to date before the click.
    view->UpdateRuler(false);
    TXAttrValues values;
    long how = -1;
    EXPECT_EQ(click(index, &values, &how), result) << ruler << " " << index;
    unsigned char value = 0;
    if (expected >= 0) {
      ASSERT_EQ(values.GetValue(kTXSpacingAttr, &value), 1);
      EXPECT_EQ(value, expected);
    } else {
      // A refused step must report nothing at all, not the unchanged spacing.
      EXPECT_EQ(values.Count(), 0);
    }
  }
  const TXRulerBitMapCluster& just = view->RulerBar()->IconsBar().JustCluster();
  // Listed in the order of the icons, as the loop index serves for both.
  const unsigned char expected[4] = {kTXJustLeft, kTXJustCenter, kTXJustRight, kTXJustFull};
  for (int i = 0; i < 4; ++i) {
    Rect cell;
    just.CalcBitMapRect(i, &cell);
    TTestPen pen({{static_cast<int16_t>(cell.top + 1), static_cast<int16_t>(cell.left + 1)}});
    TXAttrValues values;
    long how = -1;
    EXPECT_EQ(view->RulerBar()->Click(&pen, 0, &values, &how), 1);
    unsigned char value = 0;
    ASSERT_EQ(values.GetValue(kTXJustAttr, &value), 1);
    EXPECT_EQ(value, expected[i]);
  }
  // Outside the strip: nothing.
  TTestPen outside({{100, 100}});
  TXAttrValues values;
  long how = -1;
  EXPECT_EQ(view->RulerBar()->Click(&outside, 0, &values, &how), 0);
  EXPECT_EQ(values.Count(), 0);
}
