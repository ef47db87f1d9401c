// Drag and drop with scripted strokes: the drag items and their types, a pen that stays within the
// minimum distance, moves inside the source, drops on accepting and refusing targets, the clipboard
// margin, approval, read-only sources, pinning, the pace of feedback, and outline dragging when the
// image can't be had.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/GrafPorts.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "tests/support/views/ScriptedPen.h"
#include "tests/support/views/ViewFunctionsHost.h"
#include "views/core/DragAndDrop.h"

namespace drag_and_drop_test {

// The source: it offers text, moves, gives and removes its data, and says when each happens.
constexpr const char* kSource =
    "{viewClass: 74, viewFlags: 0x201, viewBounds: {left: 10, top: 10, right: 60, bottom: 60},"
    " viewGetDropTypesScript: func(pt) ['text],"
    " viewDropMoveScript: func(r, off, pt, copy) begin AddArraySlot(vars.trace, 'move); true end,"
    " viewGetDropDataScript: func(t, r) begin AddArraySlot(vars.trace, 'getdata); {text: r} end,"
    " viewDropRemoveScript: func(r) begin AddArraySlot(vars.trace, r); true end,"
    " viewDropDoneScript: func() begin AddArraySlot(vars.trace, 'sdone); true end}";

// The types are spliced in as script source, so they must be an expression such as ['text]. The
// scripts write the order of events to the trace: fb when feedback is shown, unfb when it is taken
// away, the type that was dropped, then tdone.
std::string TargetSource(const char* types) {
  return std::string(
             "{viewClass: 74, viewFlags: 0x201, viewBounds: {left: 100, top: 100, right: 200, bottom: 200},"
             " viewGetDropTypesScript: func(pt) ") +
         types +
         ","
         " viewDropScript: func(t, d, pt) begin AddArraySlot(vars.trace, t); true end,"
         " viewdragfeedbackscript: func(items, pt, show) begin AddArraySlot(vars.trace, if show then 'fb "
         "else "
         "'unfb); show end,"
         " viewDropDoneScript: func() begin AddArraySlot(vars.trace, 'tdone); true end}";
}

// A pen that goes down at the first point and stops at each of the others long enough for a frame.
std::vector<Point> Stops(std::vector<Point> stops) {
  std::vector<Point> points;
  for (size_t k = 0; k < stops.size(); ++k) {
    points.push_back(stops[k]);
    // Only the stops between the first and the last are repeated: three stops a, b, c become a, b,
    // b, b, b, c. With one or two stops nothing is repeated.
    if (k + 1 < stops.size() && k > 0)
      for (int repeat = 0; repeat < 3; ++repeat)
        points.push_back(stops[k]);
  }
  return points;
}

// Point holds v before h, so this helper takes the usual horizontal-first order and swaps: P(20,
// 30) is Point{30, 20}.
Point P(long h, long v) {
  return Point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
}

class DragAndDropTest : public ViewFunctionsHostTest {
 protected:
  void SetUp() override {
    ViewFunctionsHostTest::SetUp();
    fSource = Open(kSource);
    // Scripts reach the source as vars.s, which the test of the view move uses to read its bounds
    // from the script side.
    SetSlot(RefVar(gVarFrame), "s", RefVar(Frame(fSource)));
    gRootView->Update();
  }
  static bool IsTrue(const char* source) { return Evaluate(source) == TRUEREF; }
  void TearDown() override {
    // The clipboard hook is a global, so it is cleared here even when a test stops early;
    // otherwise later drags would call it.
    gNewClipboardProc = nullptr;
    ViewFunctionsHostTest::TearDown();
  }
  // The results tell three outcomes apart: 0 when the pen never left the minimum distance, 1 when
  // a drag ended without a drop, and 2 when the items were moved, dropped or given to the
  // clipboard hook. Without a rectangle the source's own bounds are dragged.
  long Drag(std::vector<Point> points, TDragInfo& info, bool copy = false, Rect* dragRect = nullptr) {
    TScriptedStroke stroke(std::move(points));
    Rect r = dragRect != nullptr ? *dragRect : fSource->viewBounds;
    return fSource->DragAndDrop(&stroke, r, nullptr, nullptr, copy, info, nullptr);
  }
  TScriptedPenInput fPen;
  TView* fSource = nullptr;
};

TEST_F(DragAndDropTest, ItemsMatchTypesWithoutCaseAndInTheTargetsOrder) {
  TDragInfo info(RefVar(Intern("ink")), RefVar(MAKEINT(1)), RefVar());
  info.AddItemDragType(0, RefVar(Evaluate("['Text, 'ink]")));
  // The item already had 'ink from the constructor, so adding 'Text and 'ink leaves two types, not
  // three.
  EXPECT_EQ(Length(RefVar(info.GetItemTypes(0))), 2);
  RefVar accepted(Evaluate("['text, 'ink]"));
  // The item lists ink first, but the target lists text first, and the target's preference wins.
  EXPECT_TRUE(EQRef(info.FindType(0, accepted), Intern("text")));
  EXPECT_TRUE(info.CheckTypes(accepted));
  long second = info.AddDragItem(RefVar(Intern("picture")), RefVar(MAKEINT(2)), RefVar(MakeString("label")));
  EXPECT_EQ(second, 1);
  // The second item has only 'picture, and one item without a match makes the whole check fail,
  // though the first still matches.
  EXPECT_FALSE(info.CheckTypes(accepted));
  EXPECT_EQ(info.FindType(1, accepted), NILREF);
  EXPECT_EQ(info.GetItemDragRef(1), MAKEINT(2));
  EXPECT_TRUE(IsString(info.GetItemDragLabel(1)));
  EXPECT_EQ(info.GetItemDragLabel(0), NILREF);
  EXPECT_EQ(info.GetItemView(0), nullptr);
  // The first array is walked in order: 'a has no partner, and 'b matches 'B without regard to
  // case, giving 1. Walking the second array would have met 'c first. No overlap gives -1.
  EXPECT_EQ(TDragInfo::SetOverlapIndex(RefVar(Evaluate("['a, 'b, 'c]")), RefVar(Evaluate("['c, 'B]"))), 1);
  EXPECT_EQ(TDragInfo::SetOverlapIndex(RefVar(Evaluate("['a]")), RefVar(Evaluate("[]"))), -1);
  // The inner parentheses are needed: without them the line would declare a function named none.
  // Made from NIL, the object takes no items, and with no item that could fail, the check of types
  // succeeds.
  TDragInfo none((RefVar()));
  EXPECT_EQ(none.AddDragItem(), -1);
  EXPECT_TRUE(none.CheckTypes(accepted));
  // Items are made from the canonical drag item.
  RefVar item(GetArraySlotRef(info.Items(), 0));
  EXPECT_TRUE(FrameHasSlotRef(item.Get(), Intern("view")));
}

TEST_F(DragAndDropTest, APenWithinTheMinimumDistanceDropsNothing) {
  Open(TargetSource("['text]").c_str());
  TDragInfo info(RefVar(Intern("text")), RefVar(Intern("r1")), RefVar());
  // The pen strays at most three pixels from its start in either direction, so no drag begins and
  // not even feedback is traced.
  EXPECT_EQ(Drag({P(20, 20), P(21, 21), P(22, 22), P(20, 23)}, info), 0);
  EXPECT_EQ(Trace(), "");
}

TEST_F(DragAndDropTest, AMoveInsideTheSourceOnlyMovesItsItems) {
  TDragInfo info(RefVar(Intern("text")), RefVar(Intern("r1")), RefVar());
  info.AddDragItem(RefVar(Intern("text")), RefVar(Intern("r2")), RefVar());
  // The last point (40, 45) is still inside the source's bounds of 10 to 60. The move script runs
  // once for each item and the done script once for the drag; no data is fetched or removed.
  EXPECT_EQ(Drag(Stops({P(20, 20), P(26, 26), P(40, 45)}), info), 2);
  EXPECT_EQ(Trace(), "move move sdone");
}

TEST_F(DragAndDropTest, ADropOnAnAcceptingTargetDeliversAndRemovesFromTheSource) {
  Open(TargetSource("['text, 'ink]").c_str());
  TDragInfo info(RefVar(Intern("text")), RefVar(Intern("r1")), RefVar());
  EXPECT_EQ(Drag(Stops({P(20, 20), P(26, 26), P(150, 150)}), info), 2);
  // The feedback is taken away before any data moves. Then the source gives its data, the target
  // receives it by type, the source removes r1, and the target is told last. Removal comes after
  // delivery, so the source keeps its data until the target has accepted it.
  EXPECT_EQ(Trace(), "fb unfb getdata text r1 tdone");
  // A copy leaves the source's data.
  ClearTrace();
  EXPECT_EQ(Drag(Stops({P(20, 20), P(26, 26), P(150, 150)}), info, true), 2);
  EXPECT_EQ(Trace(), "fb unfb getdata text tdone");
  // So does a read-only source.
  ClearTrace();
  // The drag isn't asked to copy, so the flag alone must suppress the removal.
  fSource->viewFlags |= vReadOnly;
  EXPECT_EQ(Drag(Stops({P(20, 20), P(26, 26), P(150, 150)}), info), 2);
  EXPECT_EQ(Trace(), "fb unfb getdata text tdone");
}

TEST_F(DragAndDropTest, EveryItemMustMatchForATargetToAccept) {
  Open(TargetSource("['text]").c_str());
  TDragInfo info(RefVar(Intern("ink")), RefVar(Intern("r1")), RefVar());
  info.AddDragItem(RefVar(Intern("text")), RefVar(Intern("r2")), RefVar());
  // The target would take the second item, but the ink item doesn't match, so it isn't treated as
  // a target at all: no feedback is shown and the result is 1.
  EXPECT_EQ(Drag(Stops({P(20, 20), P(26, 26), P(150, 150)}), info), 1);
  EXPECT_EQ(Trace(), "");
}

TEST_F(DragAndDropTest, ARefusedDropApprovalEndsTheDrag) {
  Open(TargetSource("['text]").c_str());
  Evaluate("vars.approve := nil");
  RefVar frame(Frame(fSource));
  // The script is added to the frame of a view that is already open and is still found when the
  // drop comes.
  SetSlot(frame, "viewDropApproveScript",
          RefVar(Evaluate("func(target) begin AddArraySlot(vars.trace, 'asked); vars.approve end")));
  TDragInfo info(RefVar(Intern("text")), RefVar(Intern("r1")), RefVar());
  EXPECT_EQ(Drag(Stops({P(20, 20), P(26, 26), P(150, 150)}), info), 1);
  // Approval is asked before the data is fetched, so a refusal leaves both source and target
  // untouched.
  EXPECT_EQ(Trace(), "fb unfb asked");
}

TEST_F(DragAndDropTest, TheMarginMakesAClipboardAtTheAreasEdge) {
  // The hook is a plain function pointer, so the lambda can't capture; static variables let it
  // report back. The counter is set again below because a static keeps its value when the test is
  // repeated in one process.
  static Point sWhere{0, 0};
  static long sMade = 0;
  sMade = 0;
  gNewClipboardProc = [](TView*, TDragInfo&, const Rect&, Point where) -> TView* {
    sWhere = where;
    ++sMade;
    return nullptr;
  };
  TDragInfo info(RefVar(Intern("text")), RefVar(Intern("r1")), RefVar());
  info.AddDragItem(RefVar(Intern("text")), RefVar(Intern("r2")), RefVar());
  // No target is open and the hook returns no view, yet the drag counts as a drop and the items
  // are removed from the source.
  EXPECT_EQ(Drag(Stops({P(20, 20), P(26, 26), P(120, 2)}), info), 2);
  EXPECT_EQ(sMade, 1);
  EXPECT_EQ(sWhere.h, 120);
  EXPECT_EQ(sWhere.v, 0);  // 5 above the clipboard rectangle: the application area's top edge
  // The items are removed from the last to the first.
  EXPECT_EQ(Trace(), "r2 r1");
}

TEST_F(DragAndDropTest, WithoutMemoryForTheImageTheOutlineIsDragged) {
  Open(TargetSource("['text]").c_str());
  TDragInfo info(RefVar(Intern("text")), RefVar(Intern("r1")), RefVar());
  // The rectangle is 30000 by 30000 pixels, over 112 million bytes even at one bit a pixel, while
  // its coordinates still fit in 16 bits.
  Rect huge = R(-15000, -15000, 15000, 15000);
  EXPECT_EQ(Drag(Stops({P(20, 20), P(26, 26), P(150, 150)}), info, false, &huge), 2);
  // The trace is the same as for a drag with an image: only what is drawn differs, not the drop.
  EXPECT_EQ(Trace(), "fb unfb getdata text r1 tdone");
}

TEST_F(DragAndDropTest, FeedbackIsDrawnAtMostOnceInThreeTicksAndThePointIsPinned) {
  Open(TargetSource("['text]").c_str());
  TDragInfo info(RefVar(Intern("text")), RefVar(Intern("r1")), RefVar());
  // A pen that never rests: after the first frame no three ticks pass.
  TScriptedStroke stroke({P(20, 20), P(150, 150), P(151, 150), P(152, 150), P(153, 150), P(154, 150)});
  Point drop;
  Point final;
  bool moved = false;
  bool onClipboard = false;
  Rect limit = fSource->viewBounds;
  Rect bounds = R(0, 0, 100, 100);
  // The pen moves by (134, 130), but the dragged rectangle ends at 60 and the bounds at 100, so it
  // may move only 40 each way. The final point is therefore 20 + 40 = 60, while the drop point
  // keeps the pen's own 154.
  TView* target = DragLoop(fSource, info, &stroke, fSource->viewBounds, &limit, &bounds, false, &drop, &final,
                           &moved, &onClipboard);
  EXPECT_TRUE(moved);
  EXPECT_FALSE(onClipboard);
  EXPECT_EQ(target, nullptr);  // the one frame found the target outside the pen bounds: none
  // The view's bottom-right corner may go as far as the bounds' corner.
  EXPECT_EQ(final.h, 60);
  EXPECT_EQ(final.v, 60);
  EXPECT_EQ(drop.h, 154);
  EXPECT_EQ(Trace(), "");
}

TEST_F(DragAndDropTest, TargetsAlignTheDeltaToTheirGrid) {
  TView* square = Open(
      "{viewClass: 74, viewFlags: 0x201, viewgrid: 'squaregrid, viewLineSpacing: 10,"
      " viewBounds: {left: 100, top: 100, right: 200, bottom: 200}}");
  TView* lined = Open(
      "{viewClass: 74, viewFlags: 0x201, viewgrid: 'linegrid, viewLineSpacing: 10,"
      " viewBounds: {left: 100, top: 100, right: 200, bottom: 200}}");
  TDragInfo ink(RefVar(Intern("ink")), RefVar(MAKEINT(1)), RefVar());
  TDragInfo text(RefVar(Intern("text")), RefVar(MAKEINT(1)), RefVar());
  Point delta = P(13, 27);
  // The delta is rounded to the nearest multiple of the spacing, not down: 13 becomes 10 and 27
  // becomes 30.
  square->AlignDragPtToGrid(ink, &delta);
  EXPECT_EQ(delta.h, 10);
  EXPECT_EQ(delta.v, 30);
  // A line grid aligns only dragged text, and only vertically.
  delta = P(13, 27);
  lined->AlignDragPtToGrid(ink, &delta);
  EXPECT_EQ(delta.h, 13);
  EXPECT_EQ(delta.v, 27);
  lined->AlignDragPtToGrid(text, &delta);
  EXPECT_EQ(delta.h, 13);
  EXPECT_EQ(delta.v, 30);
}

TEST_F(DragAndDropTest, AnItemsViewFrameWithoutAViewIsANilView) {
  TDragInfo info(RefVar(Intern("text")), RefVar(MAKEINT(1)), RefVar());
  info.SetItemView(0, fSource);
  EXPECT_EQ(info.GetItemView(0), fSource);
  RefVar item(GetArraySlotRef(info.Items(), 0));
  // An item that never had a view gives nullptr, as tested above, but a frame in the slot that
  // leads to no view throws.
  SetSlot(item, "view", RefVar(Evaluate("{viewCObject: 12}")));
  ThrownView thrown = CatchView([&] { info.GetItemView(0); });
  EXPECT_EQ(thrown.message, "nil view");
}

TEST_F(DragAndDropTest, DragAndDropLtdTakesItsRectanglesFromTheLimits) {
  // The view is large enough to hold the whole stroke, so each drag stays a move inside the source
  // and the traced off.x shows how far the item was allowed to go.
  TView* big = Open(
      "{viewClass: 74, viewFlags: 0x201, viewBounds: {left: 0, top: 0, right: 200, bottom: 200},"
      " viewGetDropTypesScript: func(pt) ['text],"
      " viewDropMoveScript: func(r, off, pt, copy) begin AddArraySlot(vars.trace, off.x); true end}");
  SetSlot(RefVar(gVarFrame), "big", RefVar(Frame(big)));
  struct LtdCase {
    const char* limits;
    long offset;
  };
  // The pen goes 150 - 20 = 130 to the right. An item pinned to a right edge of 100 can move 100 -
  // 60 = 40. In the last case the item isn't pinned but the pen is held at 100, which gives 100 -
  // 20 = 80.
  const LtdCase cases[] = {
      {"{left: 0, top: 0, right: 100, bottom: 100}", 40},  // the frame is the limit rectangle
      {"{limitBounds: {left: 0, top: 0, right: 100, bottom: 100}}", 40},
      {"'none", 130},  // the item pinned inside the screen
      {"nil", 130},    // the item pinned inside the application area
      {"{pinBounds: 'none, limitBounds: {left: 0, top: 0, right: 100, bottom: 100}}", 80},
  };
  for (const LtdCase& c : cases) {
    ClearTrace();
    TScriptedStroke stroke(Stops({P(20, 20), P(26, 26), P(150, 150)}));
    TScriptedUnit unit(&stroke);
    // The script gets the unit as an address made into a reference, and the unit is registered as
    // live before the call that uses it.
    fPen.AddLiveUnit(&unit);
    SetSlot(RefVar(gVarFrame), "u", RefVar(AddressToRef(&unit)));
    std::string source = std::string("big:DragAndDropLtd(u, {left: 10, top: 10, right: 60, bottom: 60}, ") +
                         c.limits + ", nil, [{types: ['text], dragRef: 1}])";
    EXPECT_EQ(Evaluate(source.c_str()), TRUEREF) << c.limits;
    EXPECT_EQ(Trace(), std::to_string(c.offset)) << c.limits;
  }
  // A drag that ends where it started drops nothing.
  TScriptedStroke still({P(20, 20), P(21, 21)});
  TScriptedUnit unit(&still);
  fPen.AddLiveUnit(&unit);
  SetSlot(RefVar(gVarFrame), "u", RefVar(AddressToRef(&unit)));
  EXPECT_EQ(Evaluate("big:DragAndDrop(u, {left: 10, top: 10, right: 60, bottom: 60}, nil, nil, "
                     "[{types: ['text], dragRef: 1}])"),
            NILREF);
}

TEST_F(DragAndDropTest, TheViewMoveFollowsThePenInsideItsLimits) {
  TScriptedStroke stroke({P(20, 20), P(30, 30), P(30, 30), P(200, 25)});
  long hidden = gRootView->caretHideCount;
  // The pen's delta of (180, 5) would put the view at 190 to 240 across. Pushing the right edge
  // back to 100 gives a left of 50, while the top simply becomes 15.
  DragView(fSource, &stroke, R(0, 0, 100, 100));
  // Pushed back inside the limits: the right edge at 100.
  EXPECT_EQ(RectText(fSource->viewBounds), RectText(R(50, 15, 100, 65)));
  // The move must reach the script frame as well as the view object, or scripts would read the old
  // bounds.
  EXPECT_TRUE(IsTrue("vars.s.viewBounds.left = 50 and vars.s.viewBounds.top = 15"));
  EXPECT_EQ(gRootView->caretHideCount, hidden);
}

TEST_F(DragAndDropTest, TheViewMoveWithoutMemoryToSaveTheScreenShowsTheCaretAgain) {
  TScriptedStroke stroke({P(20, 20), P(30, 30), P(40, 40)});
  long hidden = gRootView->caretHideCount;
  GrafPort* port = GetCurrentPort();
  Rect saved = port->portRect;
  // The port is made to look 30000 pixels wide and high, so saving the screen beneath the drag
  // asks for more memory than there is.
  port->portRect = R(-15000, -15000, 15000, 15000);
  DragView(fSource, &stroke, R(0, 0, 240, 320));
  // The port's rectangle is put back before the checks and the teardown, which would otherwise
  // work with the false size.
  port->portRect = saved;
  EXPECT_EQ(gRootView->caretHideCount, hidden);
  // Without the saved screen the view isn't moved at all, though the pen went 20 pixels each way,
  // and the caret's hide count is balanced on this path too.
  EXPECT_EQ(RectText(fSource->viewBounds), RectText(R(10, 10, 60, 60)));
}

}  // namespace drag_and_drop_test
