// The edit view's selection tracking and drops: scaling by the box's corner with scripted strokes on
// the simulated clock (the edge chosen by the middle, the 16-pixel minimum, grid snapping, the 5-pixel
// start and the change-bounds commands), dicing partly hilited children (a child that cannot be split
// is passed over instead of asked for ever), moving vertices of polygon hilites (the 8-pixel reach, at
// most four handles, the distort commands), and drops that make children or move them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "tests/support/views/ScriptedPen.h"
#include "tests/support/views/TestDataViews.h"
#include "tests/support/views/ViewTestHost.h"
#include "views/classes/EditViews.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"

namespace edit_view_drag_test {

// A hilite over a list of vertices, with bounds that follow them.
class TestVertexHilite : public TVertexHilite {
 public:
  long VertexCount() override { return static_cast<long>(points.size()); }
  Point Vertex(long index) override { return points[static_cast<size_t>(index)]; }
  void SetVertex(long index, Point p) override { points[static_cast<size_t>(index)] = p; }
  void UpdateBounds() override {
    if (points.empty()) return;
    Rect r{points[0].v, points[0].h, points[0].v, points[0].h};
    for (const Point& p : points) {
      r.top = std::min(r.top, p.v);
      r.left = std::min(r.left, p.h);
      r.bottom = std::max(r.bottom, p.v);
      r.right = std::max(r.right, p.h);
    }
    bounds = r;
  }

  std::vector<Point> points;
};

std::string Bounds(long left, long top, long right, long bottom) {
  return "{left: " + std::to_string(left) + ", top: " + std::to_string(top) +
         ", right: " + std::to_string(right) + ", bottom: " + std::to_string(bottom) + "}";
}

std::string Unpack(long packed) {
  return std::to_string(static_cast<int16_t>(packed & 0xFFFF)) + "," +
         std::to_string(static_cast<int16_t>(packed >> 16));
}

// A data view that may be partly hilited, splits off its hilited part into a whole child of its own
// (or cannot split it, as a view whose adding answers none), and traces the commands 66 and 67 it is
// sent.
class TDicingView : public TTestDataView {
 public:
  bool IsCompletelyHilited(const RefVar&) override { return !partial; }
  TView* AddHilited(const RefVar&, TView* target) override;
  void DeleteHilited(const RefVar& hilite) override {
    gDataViewTrace.push_back(name + " delete");
    RemoveHilite(hilite);
    partial = false;
  }
  long RealDoCommand(const RefVar& command) override {
    const unsigned long id = CommandID(command);
    if (id == 66) {
      gDataViewTrace.push_back(name + " 66 " + Unpack(CommandIndexParameter(command, 0)) + " " +
                               Unpack(CommandIndexParameter(command, 1)) + " " +
                               Unpack(CommandIndexParameter(command, 2)) + " " +
                               Unpack(CommandIndexParameter(command, 3)));
    } else if (id == 67) {
      gDataViewTrace.push_back(name + " 67 " + std::to_string(CommandIndexParameter(command, 0)) + " " +
                               Unpack(CommandIndexParameter(command, 1)));
      return 1;
    }
    return TTestDataView::RealDoCommand(command);
  }

  bool partial = false;
  bool splits = true;
  std::vector<Rect>* made = nullptr;
};

class EditViewDragTest : public BootedViewTest {
 protected:
  void SetUp() override {
    BootedViewTest::SetUp();
    gDataViewTrace.clear();
    Evaluate("vars.userConfiguration.userFont := 10 << 10");
    fServices = new TRecordingEditServices;
    fPen = new TScriptedPenInput;
  }
  void TearDown() override {
    delete fPen;
    delete fServices;
    BootedViewTest::TearDown();
  }
  TEditView* Edit(long left, long top, long right, long bottom, const std::string& extra = "") {
    TView* view = Open(
        ("{viewClass: 77, viewFlags: 0x1001, viewBounds: " + Bounds(left, top, right, bottom) + extra + "}")
            .c_str());
    gRootView->ViewVisibleChanged(view, false);
    return static_cast<TEditView*>(view);
  }

 public:
  static TDicingView* Child(TView* parent, const char* name, long left, long top, long right, long bottom,
                            long clickOptions = 3) {
    RefVar viewTemplate(Evaluate(("{viewClass: 0x10053, viewFlags: 1, viewBounds: " +
                                  Bounds(left - parent->viewBounds.left, top - parent->viewBounds.top,
                                         right - parent->viewBounds.left, bottom - parent->viewBounds.top) +
                                  "}")
                                     .c_str()));
    auto* view = new TDicingView;
    view->name = name;
    view->clickOptions = clickOptions;
    view->Constructor(RefVar(TView::BuildContext(viewTemplate, true)), parent);
    return view;
  }
  // A polygon hilite of the points (relative to the view) added to the view's hilites.
  static TestVertexHilite* PolygonHilite(TView* view, std::vector<Point> points) {
    auto* hilite = new TestVertexHilite;
    hilite->points = std::move(points);
    hilite->UpdateBounds();
    RefVar hilites(MakeArray(1));
    SetArraySlotRef(hilites.Get(), 0, AddressToRef(hilite));
    SetFrameSlot(RefVar(view->context.Get()), RefVar(Intern("hilites")), hilites);
    return hilite;
  }

 protected:
  static Point P(long h, long v) { return Point{static_cast<int16_t>(v), static_cast<int16_t>(h)}; }
  static bool HasChild(TView* parent, TView* child) { return parent->children->GetIdentityIndex(child) >= 0; }

  TRecordingEditServices* fServices = nullptr;
  TScriptedPenInput* fPen = nullptr;
};

TView* TDicingView::AddHilited(const RefVar&, TView* target) {
  if (!partial || !splits) return nullptr;
  gDataViewTrace.push_back(name + " split");
  TDicingView* piece = EditViewDragTest::Child(target, (name + "'").c_str(), viewBounds.left, viewBounds.top,
                                               viewBounds.left + 10, viewBounds.top + 10);
  piece->HiliteAll();
  return piece;
}

TEST_F(EditViewDragTest, ClipBoxToBoxCutsEachSideWithoutCheckingForEmptiness) {
  Rect r = R(-5, 10, 300, 20);
  Rect box = R(0, 15, 100, 200);
  ClipBoxToBox(&r, &box);
  EXPECT_EQ(RectText(r), RectText(R(0, 15, 100, 20)));
  Rect apart = R(150, 0, 160, 10);
  ClipBoxToBox(&apart, &box);
  EXPECT_EQ(RectText(apart), RectText(R(150, 15, 100, 10)));
}

TEST_F(EditViewDragTest, DicingSplitsPartlyHilitedChildrenAndPassesOverOnesThatCannotSplit) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TDicingView* stuck = Child(edit, "stuck", 10, 10, 60, 30);
  TDicingView* split = Child(edit, "split", 10, 50, 60, 70);
  TDicingView* whole = Child(edit, "whole", 10, 90, 60, 110);
  for (TDicingView* v : {stuck, split, whole})
    v->HiliteAll();
  stuck->partial = true;
  stuck->splits = false;  // its adding answers none: the hilite stays where it is
  split->partial = true;
  gDataViewTrace.clear();
  edit->DiceHilited();
  EXPECT_EQ(TraceText(), "split split; split delete");
  EXPECT_TRUE(stuck->Hilited());
  EXPECT_EQ(edit->children->Count(), 4);
}

TEST_F(EditViewDragTest, ASplitOffPieceMovesByTheDistanceGivenOnBothAxes) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TDicingView* a = Child(edit, "a", 20, 20, 70, 40);
  a->HiliteAll();
  a->partial = true;
  Point where = P(5, 7);
  TView* piece = a->DiceHilited(RefVar(a->FirstHilite()), edit, where, false);
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(RectText(piece->viewBounds), RectText(R(25, 27, 35, 37)));
}

TEST_F(EditViewDragTest, ScalingMovesTheCornerNearestThePenWithinItsLimits) {
  const struct {
    const char* name;
    Point start;
    std::vector<Point> moves;
    const char* grid;
    const char* trace;
  } cases[] = {
      // The box is 20,20 - 120,60; its middles are h 70, v 40.
      {"bottom right outward", P(120, 60), {P(140, 80)}, "", "20,20 120,60 20,20 140,80"},
      // Exactly at the middle the top edge moves.
      {"top edge at the middle", P(120, 40), {P(120, 30)}, "", "20,20 120,60 20,10 120,60"},
      {"top left inward", P(20, 20), {P(40, 30)}, "", "20,20 120,60 40,30 120,60"},
      // Past the opposite edge: 16 pixels are kept.
      {"bottom right turned over", P(120, 60), {P(0, 0)}, "", "20,20 120,60 20,20 36,36"},
      // Out of the view: the edit view's bounds stop it.
      {"beyond the view", P(20, 20), {P(-50, -50)}, "", "20,20 120,60 0,0 120,60"},
      // Several moves: the last one counts.
      {"several moves", P(120, 60), {P(125, 65), P(125, 65), P(150, 90)}, "", "20,20 120,60 20,20 150,90"},
      // On a grid of 15 pixels the moving corner lands on grid points.
      {"gridded",
       P(120, 60),
       {P(131, 82)},
       ", viewgrid: 'squaregrid, viewLineSpacing: 15",
       "20,20 120,60 20,20 135,75"},
  };
  for (const auto& c : cases) {
    TEditView* edit = Edit(0, 0, 200, 200, c.grid);
    edit->hiliteMask = kHiliteMaskAll;
    TDicingView* a = Child(edit, "a", 20, 20, 70, 40);
    TDicingView* b = Child(edit, "b", 80, 40, 120, 60);
    a->HiliteAll();
    b->HiliteAll();
    gDataViewTrace.clear();
    std::vector<Point> points{c.start};
    points.insert(points.end(), c.moves.begin(), c.moves.end());
    TScriptedStroke stroke(points);
    EXPECT_TRUE(edit->TrackScale(c.start, &stroke, R(20, 20, 120, 60))) << c.name;
    EXPECT_EQ(TraceText(), std::string("a 66 ") + c.trace + "; b 66 " + c.trace) << c.name;
    EXPECT_EQ(stroke.fInkOffCount, 1) << c.name;
    EXPECT_TRUE(EmptyRect(&gEditViewTransform.from)) << c.name;
    EXPECT_FALSE(gScalingFeeedback) << c.name;
    edit->RemoveView();
  }
}

TEST_F(EditViewDragTest, AClickOnTheBoxBorderScalesTheSelection) {
  TEditView* edit = Edit(0, 0, 200, 200);
  edit->hiliteMask = kHiliteMaskAll;
  TDicingView* a = Child(edit, "a", 20, 20, 70, 40);
  TDicingView* b = Child(edit, "b", 80, 40, 120, 60);
  a->HiliteAll();
  b->HiliteAll();
  gDataViewTrace.clear();
  // In the border (the box grown by 12, less the box grown by 4), below and right of the box.
  TScriptedStroke stroke({P(126, 66), P(146, 86)});
  EXPECT_TRUE(edit->HiliteClick(&stroke));
  EXPECT_EQ(TraceText(), "a 66 20,20 120,60 20,20 140,80; b 66 20,20 120,60 20,20 140,80");
  // A tap on the border (of the box as it is now) scales nothing.
  gDataViewTrace.clear();
  TScriptedStroke tap({P(146, 86)});
  EXPECT_TRUE(edit->HiliteClick(&tap));
  EXPECT_EQ(TraceText(), "");
}

TEST_F(EditViewDragTest, AScaleThatNeverMovesFivePixelsChangesNothing) {
  TEditView* edit = Edit(0, 0, 200, 200);
  edit->hiliteMask = kHiliteMaskAll;
  TDicingView* a = Child(edit, "a", 20, 20, 70, 40);
  a->HiliteAll();
  gDataViewTrace.clear();
  // 4 pixels away (cheap distance below 5) for a while, then the pen lifts.
  TScriptedStroke stroke({P(70, 40), P(72, 42), P(74, 40), P(70, 44)});
  TScriptedPenInput::gTicksWaited = 0;
  EXPECT_FALSE(edit->TrackScale(P(70, 40), &stroke, R(20, 20, 70, 40)));
  EXPECT_EQ(TraceText(), "");
  EXPECT_EQ(TScriptedPenInput::gTicksWaited, 4u);
  EXPECT_EQ(RectText(a->viewBounds), RectText(R(20, 20, 70, 40)));
}

TEST_F(EditViewDragTest, AScaledBoxResizesTheChildrenThroughTheirCommands) {
  TEditView* edit = Edit(0, 0, 200, 200);
  edit->hiliteMask = kHiliteMaskAll;
  TDicingView* a = Child(edit, "a", 20, 20, 70, 40);
  TDicingView* b = Child(edit, "b", 70, 40, 120, 60);
  a->HiliteAll();
  b->HiliteAll();
  TScriptedStroke stroke({P(120, 60), P(220, 100)});
  EXPECT_TRUE(edit->TrackScale(P(120, 60), &stroke, R(20, 20, 120, 60)));
  // The corner stops at the view's right edge: 1.8 times as wide, twice as high.
  EXPECT_EQ(RectText(a->viewBounds), RectText(R(20, 20, 110, 60)));
  EXPECT_EQ(RectText(b->viewBounds), RectText(R(110, 60, 200, 100)));
}

TEST_F(EditViewDragTest, ScalingDicesPartlyHilitedChildrenFirst) {
  TEditView* edit = Edit(0, 0, 200, 200);
  edit->hiliteMask = kHiliteMaskAll;
  TDicingView* a = Child(edit, "a", 20, 20, 70, 40);
  a->HiliteAll();
  a->partial = true;
  gDataViewTrace.clear();
  TScriptedStroke stroke({P(70, 40), P(90, 60)});
  EXPECT_TRUE(edit->TrackScale(P(70, 40), &stroke, R(20, 20, 70, 40)));
  EXPECT_EQ(TraceText(), "a split; a delete; a' 66 20,20 70,40 20,20 90,60");
}

TEST_F(EditViewDragTest, VerticesNearThePenAreDraggedUpToFour) {
  const struct {
    const char* name;
    Point start;
    std::vector<Point> vertices;  // relative to the child at 40,40
    const char* trace;
  } cases[] = {
      {"seven pixels away", P(47, 40), {P(0, 0), P(30, 0), P(30, 30)}, "a 67 0 46,48"},
      {"eight pixels away", P(48, 40), {P(0, 0), P(30, 0), P(30, 30)}, ""},
      {"five within reach",
       P(42, 42),
       {P(0, 0), P(1, 1), P(2, 2), P(3, 3), P(4, 4), P(30, 30)},
       "a 67 0 46,48; a 67 1 47,49; a 67 2 48,50; a 67 3 49,51"},
  };
  for (const auto& c : cases) {
    TEditView* edit = Edit(0, 0, 200, 200);
    TDicingView* a = Child(edit, "a", 40, 40, 80, 80, 5);
    PolygonHilite(a, c.vertices);
    gDataViewTrace.clear();
    TScriptedStroke stroke(
        {c.start, Point{static_cast<int16_t>(c.start.v + 8), static_cast<int16_t>(c.start.h + 6)}});
    const bool found = *c.trace != 0;
    EXPECT_EQ(edit->TrackDistort(c.start, &stroke), found) << c.name;
    // The commands, without the hilites drawn for the feedback.
    std::string commands;
    for (const std::string& line : gDataViewTrace)
      if (line.find(" draw ") == std::string::npos) commands += (commands.empty() ? "" : "; ") + line;
    EXPECT_EQ(commands, c.trace) << c.name;
    if (found) {
      EXPECT_TRUE(gRootView->dropHilitesFirst) << c.name;
    }
    gRootView->dropHilitesFirst = false;
    edit->RemoveView();
  }
}

TEST_F(EditViewDragTest, DroppedTextBecomesAParagraphAcrossTheView) {
  TEditView* edit = Edit(10, 20, 190, 200);
  RefVar data(
      Evaluate("{viewClass: 83, viewFlags: 1, textFlags: 4, text: \"hi\", "
               "viewBounds: {left: 30, top: -8, right: 30, bottom: 12}}"));
  Point p = P(50, 50);
  EXPECT_TRUE(edit->Drop(RefVar(Intern("text")), data, &p));
  ASSERT_EQ(edit->children->Count(), 1);
  TView* made = static_cast<TView*>(edit->children->At(0));
  EXPECT_TRUE(made->Hilited());
  EXPECT_EQ(gRootView->selectionHiliteView, edit);
  // Its right edge is the edit view's, and it was moved down inside the view.
  EXPECT_EQ(made->viewBounds.right, 190);
  EXPECT_EQ(made->viewBounds.top, 20);
  EXPECT_FALSE(FrameHasSlotRef(data.Get(), Intern("textFlags")));
  EXPECT_TRUE(EQRef(GetFrameSlotRef(data.Get(), Intern("viewStationery")), Intern("para")));
  // The types the view takes.
  RefVar types(edit->GetSupportedDropTypes(p));
  ASSERT_TRUE(IsArray(types));
  EXPECT_EQ(Length(types), 4);
}

TEST_F(EditViewDragTest, AWholeChildMovedUpStopsAtTheTop) {
  TEditView* edit = Edit(0, 30, 200, 200);
  TDicingView* a = Child(edit, "a", 20, 40, 70, 60);
  a->HiliteAll();
  RefVar item(a->context.Get());
  Point delta = P(5, -25);
  Point p = P(0, 0);
  EXPECT_TRUE(edit->DropMove(item, delta, p, false));
  EXPECT_EQ(RectText(a->viewBounds), RectText(R(25, 30, 75, 50)));
  Point down = P(-5, 10);
  EXPECT_TRUE(edit->DropMove(item, down, p, false));
  EXPECT_EQ(RectText(a->viewBounds), RectText(R(20, 40, 70, 60)));
}

TEST_F(EditViewDragTest, ADropOnAWhollyHilitedParagraphGoesToTheEditView) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TDicingView* c = Child(edit, "c", 20, 20, 120, 40);
  c->classNumber = kParagraphClass;
  c->score = 3;
  SetSlot(RefVar(c->context.Get()), "viewGetDropTypesScript", RefVar(Evaluate("func(p) ['text]")));
  TDragInfo info(RefVar(Intern("text")), RefVar(MakeString("x")), RefVar(MakeString("x")));
  Point p = P(30, 30);
  // Not hilited, partly hilited, wholly hilited (the paragraph being dragged).
  EXPECT_EQ(edit->FindDropView(info, p), c);
  c->HiliteAll();
  c->partial = true;
  EXPECT_EQ(edit->FindDropView(info, p), c);
  c->partial = false;
  EXPECT_EQ(edit->FindDropView(info, p), edit);
  // A paragraph that takes no text, and a point over no paragraph, drop on the edit view.
  c->RemoveAllHilites();
  SetSlot(RefVar(c->context.Get()), "viewGetDropTypesScript", RefVar(Evaluate("func(p) ['picture]")));
  EXPECT_EQ(edit->FindDropView(info, p), edit);
  c->score = 0;
  EXPECT_EQ(edit->FindDropView(info, p), edit);
}

}  // namespace edit_view_drag_test
