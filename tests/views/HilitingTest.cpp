// Hilite objects and the set of live ones, a view's hilite operations, the hilite gesture and the lasso,
// the dotted line of a hilite stroke drawn on the screen, inverting a view with rounded frames, and the
// hilite stroke tracked through the root view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/GrafPorts.h"
#include "graphics/Shapes.h"
#include "objects/ArraySlots.h"
#include "tests/support/views/ScriptedPen.h"
#include "tests/support/views/ViewTestHost.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/Hiliting.h"

namespace hiliting_test {

class HilitingTest : public BootedViewTest {
 protected:
  void SetUp() override {
    BootedViewTest::SetUp();
    fSavedHooks = gViewHooks;
    gViewHooks.hilite = nullptr;
    gViewHooks.drawHiliteLine = nullptr;
    InstallHilitingHooks();
    EraseScreen();
  }
  void TearDown() override {
    gViewHooks = fSavedHooks;
    BootedViewTest::TearDown();
  }
  TView* View(long left, long top, long right, long bottom, const std::string& extra = "",
              TView* parent = nullptr) {
    std::string source = "{viewClass: 74, viewFlags: 1, viewBounds: {left: " + std::to_string(left) +
                         ", top: " + std::to_string(top) + ", right: " + std::to_string(right) +
                         ", bottom: " + std::to_string(bottom) + "}" + extra + "}";
    return Open(source.c_str(), parent);
  }
  static void EraseScreen() {
    GrafPort* port = GetCurrentPort();
    Rect all = port->portBits.bounds;
    EraseRect(&all);
  }
  static bool Black(long h, long v) { return GetPixel(&GetCurrentPort()->portBits, h, v) != 0; }
  // The black pixels of a row between two columns, as a string of '#' and '.'.
  static std::string Row(long v, long from, long to) {
    std::string row;
    for (long h = from; h < to; ++h)
      row += Black(h, v) ? '#' : '.';
    return row;
  }

  TViewHooks fSavedHooks{};
};

// ----- Hilite objects -----

TEST_F(HilitingTest, HiliteObjectsMeetRectanglesAndEnclosePoints) {
  THilite hilite;
  hilite.bounds = R(10, 10, 20, 20);
  const struct {
    Rect r;
    bool overlaps;
  } rects[] = {{R(0, 15, 30, 15), true},  // a line without height counts one pixel thick
               {R(15, 0, 15, 30), true},
               {R(20, 10, 30, 20), false},
               {R(0, 20, 30, 20), false},
               {R(19, 19, 25, 25), true}};
  for (const auto& row : rects)
    EXPECT_EQ(hilite.Overlaps(row.r), row.overlaps) << RectText(row.r);
  const struct {
    int16_t h, v;
    bool inside;
  } points[] = {{10, 10, true}, {19, 19, true}, {20, 15, false}, {15, 20, false}, {9, 15, false}};
  for (const auto& row : points)
    EXPECT_EQ(hilite.Encloses(Point{row.v, row.h}), row.inside) << row.h << "," << row.v;
  THilite* copy = hilite.Clone();
  EXPECT_EQ(copy->bounds, hilite.bounds);
  EXPECT_TRUE(IsLiveHilite(copy));
  delete copy;
  EXPECT_FALSE(IsLiveHilite(copy));
}

TEST_F(HilitingTest, ParagraphHilitesUseTheirAreaAndCopyTextOfAnyLength) {
  TParagraphHilite shortOne(3, 4);
  EXPECT_EQ(shortOne.text.size(), 2u);
  TParagraphHilite longOne(0, 40);
  for (size_t i = 0; i < 40; ++i)
    longOne.text[i] = static_cast<UniChar>('a' + i % 26);
  RgnHandle rgn = NewRgn();
  Rect r = R(5, 5, 15, 10);
  RectRgn(rgn, &r);
  longOne.SetArea(rgn);
  EXPECT_EQ(longOne.bounds, r);
  shortOne.CopyFrom(&longOne);  // a longer text than its buffer had room for
  EXPECT_EQ(shortOne.start, 0);
  EXPECT_EQ(shortOne.end, 40);
  ASSERT_EQ(shortOne.text.size(), 41u);
  EXPECT_EQ(shortOne.text[39], longOne.text[39]);
  EXPECT_EQ(shortOne.text[40], 0);
  EXPECT_TRUE(shortOne.Encloses(Point{7, 7}));
  EXPECT_FALSE(shortOne.Encloses(Point{12, 7}));
  THilite* clone = longOne.Clone();
  EXPECT_TRUE(clone->Overlaps(R(14, 9, 20, 20)));
  EXPECT_FALSE(clone->Overlaps(R(16, 0, 20, 20)));
  RgnHandle area = NewRgn();
  clone->Area(area);
  EXPECT_EQ((*area)->rgnBBox, r);
  delete clone;
  DisposeRgn(area);
  DisposeRgn(rgn);
}

// ----- A view's hilites -----

TEST_F(HilitingTest, HiliteAllThroughTheApplicationAndRemovingIt) {
  TView* parent = View(0, 0, 200, 200);
  TView* view = View(20, 30, 60, 50, "", parent);
  EXPECT_FALSE(view->Hilited());
  view->HiliteAll();
  ASSERT_TRUE(view->Hilited());
  RefVar first(view->FirstHilite());
  THilite* hilite = HiliteFromRef(first.Get());
  ASSERT_NE(hilite, nullptr);
  EXPECT_EQ(hilite->bounds, R(0, 0, 40, 20));
  Rect global{kUnsetRectTop, 0, kUnsetRectTop, 0};
  SetEmptyRect(&global);
  EXPECT_EQ(view->GlobalHiliteBounds(&global), 1);
  EXPECT_EQ(global, R(20, 30, 60, 50));
  Point in{35, 25};
  EXPECT_TRUE(view->PointInHilite(in));
  Point out{55, 25};
  EXPECT_FALSE(view->PointInHilite(out));
  // A second HiliteAll replaces the first hilite.
  view->HiliteAll();
  EXPECT_EQ(Length(RefVar(view->Hilites())), 1);
  gRootView->selectionHiliteView = view;
  ClearDirty();
  view->RemoveAllHilites();
  EXPECT_TRUE(ISNIL(Slot(view, "hilites")));
  EXPECT_EQ(gRootView->selectionHiliteView, nullptr);
  EXPECT_EQ((*DirtyRegion())->rgnBBox, R(20, 30, 60, 50));
  // Even without hilites the root's selection view is cleared.
  gRootView->selectionHiliteView = view;
  view->RemoveAllHilites();
  EXPECT_EQ(gRootView->selectionHiliteView, nullptr);
}

TEST_F(HilitingTest, ElementsThatAreNoLiveHiliteAreNeverUsedOrDeleted) {
  TView* a = View(0, 0, 50, 50);
  TView* b = View(60, 0, 110, 50);
  a->HiliteAll();
  RefVar element(a->FirstHilite());
  // Another view holds a copy of a's element, a made-up address and a non-integer.
  RefVar foreign(MakeArray(3));
  SetArraySlotRef(foreign, 0, element);
  SetArraySlotRef(foreign, 1, RefVar(MAKEINT(0x12340)));
  SetArraySlotRef(foreign, 2, RefVar(MakeString("hilite")));
  SetSlot(RefVar(b->context.Get()), "hilites", foreign);
  a->RemoveAllHilites();  // deletes the object: b's copy now names nothing
  Rect bounds;
  SetEmptyRect(&bounds);
  EXPECT_EQ(b->GlobalHiliteBounds(&bounds), 1);
  EXPECT_EQ(bounds, R(60, 0, 110, 50));  // elements without an object stand for the whole view
  Point p{10, 70};
  EXPECT_FALSE(b->PointInHilite(p));
  HiliteLoop loop(b);
  long count = 0;
  while (loop.Next()) {
    EXPECT_EQ(loop.Current(), nullptr);
    ++count;
  }
  EXPECT_EQ(count, 3);
  b->RemoveAllHilites();
  EXPECT_TRUE(ISNIL(Slot(b, "hilites")));
}

TEST_F(HilitingTest, HiliteGesturesCoverSixtyOnePercent) {
  TView* parent = View(0, 0, 240, 300);
  TView* box = View(100, 100, 200, 200, "", parent);  // 100 by 100
  TView* wide = View(20, 250, 220, 270, "", parent);  // 200 by 20
  TView* tall = View(10, 20, 30, 220, "", parent);    // 20 by 200
  TScriptedStroke stroke({Point{0, 0}});
  TScriptedUnit unit(&stroke);
  const struct {
    TView* view;
    Rect unit;
    long kind;
    long expected;
  } rows[] = {
      {box, R(108, 108, 192, 152), 1, 0},  // grown: 100 x 60 of the view, 60 %
      {box, R(108, 108, 192, 153), 1, 1},  // 61 %
      {box, R(108, 108, 192, 153), -1, 1},
      {box, R(108, 108, 192, 153), 2, 0},   // other kinds are not hilite gestures
      {wide, R(40, 260, 100, 260), -1, 1},  // a line across the middle (30 % of the view), within the edges
      {wide, R(0, 260, 100, 260), -1, 0},   // starting left of the view
      {wide, R(40, 268, 100, 268), -1, 0},  // too low: covers 10 of 20 rows
      {tall, R(20, 40, 20, 100), 1, 1},
      {tall, R(20, 10, 20, 100), 1, 0},
  };
  for (const auto& row : rows) {
    unit.fBounds = row.unit;
    EXPECT_EQ(row.view->HandleHilite(&unit, row.kind, false), row.expected) << RectText(row.unit);
  }
  EXPECT_FALSE(box->Hilited());
  EXPECT_EQ(box->HandleHilite(&unit, 1, true), 0);
  // Through the parent: only the children the gesture covers are selected.
  unit.fBounds = R(108, 108, 192, 190);
  stroke.fPoints = {Point{100, 100}, Point{110, 110}, Point{120, 120}, Point{130, 130}, Point{140, 140}};
  stroke.fNext = stroke.fPoints.size();
  EXPECT_TRUE(parent->AddHiliter(&unit));
  EXPECT_TRUE(box->Hilited());
  EXPECT_FALSE(wide->Hilited());
  EXPECT_FALSE(tall->Hilited());
  // Scrubs want more than 75 %.
  EXPECT_EQ(box->HandleScrub(R(100, 100, 200, 175), 5, &unit, false), 0);
  EXPECT_EQ(box->HandleScrub(R(100, 100, 200, 176), 5, &unit, false), 5);
  EXPECT_EQ(box->HandleScrub(R(100, 100, 200, 176), 3, &unit, false), 0);
}

TEST_F(HilitingTest, LassoStrokes) {
  auto circle = [](long reach, long back) {
    std::vector<Point> points{Point{100, 100}, Point{100, 101}, Point{100, 102}, Point{100, 103}};
    points.push_back(Point{100, static_cast<int16_t>(100 + reach)});
    points.push_back(Point{static_cast<int16_t>(100 + reach), static_cast<int16_t>(100 + reach)});
    points.push_back(Point{static_cast<int16_t>(100 + back), 100});
    return points;
  };
  const struct {
    std::vector<Point> points;
    Rect bounds;
    bool lasso;
  } rows[] = {
      {circle(40, 19), R(100, 100, 140, 140), true},
      {circle(40, 20), R(100, 100, 140, 140), false},  // did not come back near enough
      {circle(13, 0), R(100, 100, 140, 140), false},   // never got 21 away
      {circle(40, 0), R(100, 100, 124, 140), false},   // too narrow
      {circle(40, 0), R(100, 100, 140, 116), false},   // too low
      {{Point{0, 0}, Point{0, 40}, Point{40, 40}, Point{0, 0}}, R(0, 0, 40, 40), false},  // 4 points
  };
  for (const auto& row : rows) {
    TScriptedStroke stroke(row.points);
    stroke.fNext = row.points.size();
    TScriptedUnit unit(&stroke);
    unit.fBounds = row.bounds;
    EXPECT_EQ(TView::IsLassoStroke(&unit), row.lasso) << RectText(row.bounds) << " " << row.points.size();
  }
}

TEST_F(HilitingTest, GridsAndClickOptions) {
  TView* lines = View(0, 0, 10, 10, ", viewgrid: 'linegrid, viewLineSpacing: 12");
  TView* squares = View(0, 0, 10, 10, ", viewgrid: 'squaregrid");
  Point spacing{0, 0};
  EXPECT_TRUE(lines->IsGridded(RefVar(Intern("lineGrid")), &spacing));
  EXPECT_EQ(spacing.v, 12);
  EXPECT_EQ(spacing.h, 0);
  EXPECT_FALSE(lines->IsGridded(RefVar(Intern("squaregrid")), &spacing));
  EXPECT_TRUE(squares->IsGridded(RefVar(Intern("squaregrid")), &spacing));
  EXPECT_EQ(spacing.v, 1);
  EXPECT_EQ(spacing.h, 1);
  EXPECT_EQ(squares->ClickOptions(), 1);
}

// ----- Drawing -----

TEST_F(HilitingTest, TheDottedLineNeverReachesItsEnd) {
  PatternHandle black = GetStdPattern(kBlackPattern);
  DrawHiliteLine(Point{20, 20}, Point{20, 23}, black, false);  // dots at 20, 21 and 22
  EXPECT_EQ(Row(20, 14, 28), "..##########..");
  EraseScreen();
  DrawHiliteLine(Point{20, 20}, Point{20, 20}, black, true);  // no length: nothing
  EXPECT_EQ(Row(20, 10, 30), std::string(20, '.'));
  DrawHiliteLine(Point{50, 50}, Point{50, 51}, black, true);  // a thick first dot
  EXPECT_EQ(Row(50, 42, 58), "..############..");
  EraseScreen();
  DrawHiliteLine(Point{100, 20}, Point{100, 120}, black, false);  // dots, a line, dots
  EXPECT_EQ(Row(100, 14, 126), ".." + std::string(107, '#') + "...");
  EXPECT_TRUE(Black(70, 96));
  EXPECT_FALSE(Black(70, 105));
  EraseScreen();
  DrawHiliteLine(Point{100, 120}, Point{100, 20}, black, false);  // backwards: the start is drawn
  EXPECT_TRUE(Black(122, 100));
  EXPECT_FALSE(Black(16, 100));
}

TEST_F(HilitingTest, HilitingInvertsTheViewWithItsRoundedFrame) {
  const struct {
    long roundness, thickness;
    bool cornerInverted;
  } rows[] = {{4, 3, false}, {4, 5, true}, {0, 1, true}, {2, 1, false}};
  for (const auto& row : rows) {
    EraseScreen();
    const long format = (row.roundness << 24) | (row.thickness << 8) | 0x10;
    TView* view = View(40, 40, 80, 80, ", viewFormat: " + std::to_string(format));
    gRootView->ViewVisibleChanged(view, false);
    view->Hilite(true);
    EXPECT_EQ(Black(40, 40), row.cornerInverted) << row.roundness << " " << row.thickness;
    EXPECT_TRUE(Black(60, 60));
    EXPECT_FALSE(Black(80, 60));
    view->Hilite(false);
    EXPECT_FALSE(Black(60, 60));
    view->RemoveView();
  }
}

TEST_F(HilitingTest, HiliteScriptsAndHiddenParents) {
  TView* hidden =
      Open("{viewClass: 74, viewFlags: 0, viewBounds: {left: 0, top: 0, right: 100, bottom: 100}}");
  TView* inside = View(10, 10, 50, 50,
                       ", viewHiliteScript: func(on) begin AddArraySlot(vars.trace, on); nil end", hidden);
  inside->Hilite(true);
  EXPECT_EQ(Length(RefVar(Global("trace"))), 0);
  EXPECT_FALSE(Black(20, 20));
  // A script that answers true does the hiliting itself; one that throws leaves the port as it was.
  TView* scripted = View(100, 100, 150, 150,
                         ", viewHiliteScript: func(on) begin AddArraySlot(vars.trace, on); "
                         "if on then true else throw('|evt.ex.msg|, \"no\") end");
  gRootView->ViewVisibleChanged(scripted, false);
  GrafPort* port = GetCurrentPort();
  RgnHandle before = NewRgn();
  CopyRgn(port->visRgn, before);
  scripted->Hilite(true);
  EXPECT_FALSE(Black(120, 120));
  ThrownView thrown = CatchView([&] { scripted->Hilite(false); });
  EXPECT_TRUE(thrown.thrown);
  EXPECT_TRUE(EqualRgn(before, port->visRgn));
  RefVar trace(Global("trace"));
  ASSERT_EQ(Length(trace), 2);
  EXPECT_EQ(GetArraySlotRef(trace, 0), TRUEREF);
  EXPECT_EQ(GetArraySlotRef(trace, 1), NILREF);
  DisposeRgn(before);
}

TEST_F(HilitingTest, AHiliteStrokeIsDrawnAndReported) {
  TView* view = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 200, bottom: 200},"
      " viewGestureScript: func(unit, id) begin AddArraySlot(vars.trace, id); true end}");
  gRootView->ViewVisibleChanged(view, false);
  TScriptedPenInput pen;
  Rect black = R(40, 100, 180, 180);
  PaintRect(&black);
  TScriptedStroke stroke({Point{50, 20}, Point{50, 20}, Point{50, 60}, Point{90, 60}, Point{130, 60}});
  TScriptedUnit unit(&stroke);
  pen.AddLiveUnit(&unit);
  ClearDirty();
  RefVar command(MakeCommand(kCmdHiliteStroke, view, reinterpret_cast<long>(&unit)));
  EXPECT_EQ(gRootView->RealDoCommand(command), 1);
  // The line runs from the first point to the last, whose own dot is never drawn.
  EXPECT_TRUE(Black(20, 50));
  EXPECT_TRUE(Black(40, 50));
  EXPECT_TRUE(Black(60, 70));
  RefVar trace(Global("trace"));
  ASSERT_EQ(Length(trace), 1);
  EXPECT_EQ(GetArraySlotRef(trace.Get(), 0), MAKEINT(kCmdHiliteDone));
  // Where the screen was black the line shows white; the rest of the screen is as it was.
  EXPECT_TRUE(Black(150, 150));
  EXPECT_FALSE(Black(60, 120));
  EXPECT_TRUE(Black(64, 120));
  EXPECT_TRUE(Black(60, 135));
  // What was drawn is marked dirty for the next update.
  Rect dirty = (*DirtyRegion())->rgnBBox;
  EXPECT_LE(dirty.left, 12);
  EXPECT_GE(dirty.right, 68);
  EXPECT_GE(dirty.bottom, 138);
}

TEST_F(HilitingTest, ScreenSaveBuffersPutBackWhatTheySaved) {
  GrafPort* port = GetCurrentPort();
  TSaveScreenBits buffer;
  Rect area = R(10, 10, 60, 40);
  ASSERT_TRUE(buffer.AllocateBuffers(&area));
  const long depth = PixelMapDepth(&port->portBits);
  EXPECT_EQ(buffer.Bits()->rowBytes, ((50 + 31) / 8 & ~3L) * depth);
  EXPECT_EQ(buffer.Bits()->bounds, area);
  EXPECT_EQ(PixelMapDepth(buffer.Bits()), depth);
  EXPECT_EQ(buffer.Bits()->pixMapFlags & kPixMapStorageMask, kPixMapPointerStorage);
  EXPECT_EQ(buffer.Bits()->deviceRes.h, 72);
  EXPECT_EQ(buffer.Bits()->deviceRes.v, 72);
  Rect mark = R(20, 20, 30, 30);
  PaintRect(&mark);
  buffer.SaveScreenBits();
  EraseScreen();
  // A rectangle reaching outside the buffer is cut to it first.
  Rect back = R(0, 0, 25, 25);
  buffer.RestoreScreenBits(&back, nullptr);
  EXPECT_EQ(back, R(10, 10, 25, 25));
  EXPECT_TRUE(Black(24, 24));
  EXPECT_FALSE(Black(25, 25));
  // Without a rectangle the buffer covers the screen.
  TSaveScreenBits screen;
  ASSERT_TRUE(screen.AllocateBuffers(nullptr));
  EXPECT_EQ(screen.Bits()->bounds, gfxGlobals.screenBits.bounds);
}

TEST_F(HilitingTest, DeletingAHilitedViewAsksItsParent) {
  TView* parent =
      View(0, 0, 100, 100, ", viewRemoveChildScript: func(child) AddArraySlot(vars.trace, child)");
  TView* child = View(10, 10, 20, 20, "", parent);
  const long id = static_cast<long>(child->id);
  child->DeleteHilited(RefVar());
  EXPECT_EQ(parent->FindID(id), nullptr);
}

}  // namespace hiliting_test
