// The edit view: its fields after set-up, the hilite set, the selection for scripts, the caret and the
// placement rules as tables of cases (with a randomised check of the edge snapping), and word input and
// commands traced over test data views, scripted units and recording services.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graphics/Shapes.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/SimpleParagraphs.h"
#include "interpreter/Locale.h"
#include "kernel/UserTime.h"
#include "kernel/host/HostMachine.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Symbols.h"
#include "tests/support/views/ScriptedPen.h"
#include "tests/support/views/TestDataViews.h"
#include "tests/support/views/ViewTestHost.h"
#include "views/classes/EditViews.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/Hiliting.h"
#include "views/core/RootView.h"

namespace edit_view_test {

// Builds the source text of a bounds frame, to be pasted into a template that Evaluate parses. The
// arguments run left, top, right, bottom, as in R(), while a Rect or Point written with braces in
// these tests starts with the vertical value.
std::string Bounds(long left, long top, long right, long bottom) {
  return "{left: " + std::to_string(left) + ", top: " + std::to_string(top) +
         ", right: " + std::to_string(right) + ", bottom: " + std::to_string(bottom) + "}";
}

// Shared set-up for the edit view tests: a booted view system, recording services, a scripted pen
// and the units and strokes made for it. Behaviour is mostly read back from gDataViewTrace, which
// the test views and services append to in call order. A test that needs another answer from the
// services replaces single entries of gEditViewServices after SetUp has run.
class EditViewTest : public BootedViewTest {
 protected:
  void SetUp() override {
    BootedViewTest::SetUp();
    // The trace is a global shared by the tests, so text left from an earlier one would appear in
    // front of the first TraceText() compared here.
    gDataViewTrace.clear();
    // PartOfTapDrag compares a click with the time kept in this global. From 0, a first click at
    // 100 counts as a separate click; a time left by another test could make it look like the
    // second of a pair.
    gLastTapDragClick = 0;
    Evaluate("vars.userConfiguration.userFont := 10 << 10");  // the system family at 10 points
    fServices = new TRecordingEditServices;
    fPen = new TScriptedPenInput;
  }
  // Takes things down from user to used: the pen was told of each unit and each unit was built on
  // a stroke, so the pen goes before the units and the units before the strokes. The base class
  // closes the view system last.
  void TearDown() override {
    delete fPen;
    delete fServices;
    for (TTestUnit* unit : fUnits)
      delete unit;
    for (TScriptedStroke* stroke : fStrokes)
      delete stroke;
    BootedViewTest::TearDown();
  }

  // Opens an edit view from a template put together as text. The extra slots are pasted straight
  // after the bounds, so they have to start with a comma. The flags are written in decimal. Making
  // the view visible is a separate step after opening it.
  TEditView* Edit(long left, long top, long right, long bottom, const std::string& extra = "",
                  long flags = 0x1001) {
    TView* view = Open(("{viewClass: 77, viewFlags: " + std::to_string(flags) +
                        ", viewBounds: " + Bounds(left, top, right, bottom) + extra + "}")
                           .c_str());
    // The cast on return relies on this class number. EXPECT does not stop the helper, so a wrong
    // class shows up here as a failure before the test goes on.
    EXPECT_EQ(view->ClassID(), kEditViewClassNumber);
    gRootView->ViewVisibleChanged(view, false);
    return static_cast<TEditView*>(view);
  }
  // Adds a test data view by constructing the object directly, so that its class is TTestDataView
  // whatever the template's viewClass says. The bounds go into the template as they are and so
  // count from the parent's top left; they match global coordinates when the parent lies at 0,0.
  // The fixture keeps no list of these views and does not delete them.
  TTestDataView* Child(TView* parent, const char* name, long left, long top, long right, long bottom,
                       long classNumber = kDataViewClass, const std::string& extra = "") {
    std::string source =
        "{viewClass: 0x10053, viewFlags: 1, viewBounds: " + Bounds(left, top, right, bottom) + extra + "}";
    RefVar viewTemplate(Template(source.c_str()));
    auto* view = new TTestDataView;
    // Name and class number are set before Constructor runs, so anything that looks at the child
    // while it joins its parent already sees the final values, a paragraph class for instance.
    view->name = name;
    view->classNumber = classNumber;
    view->Constructor(RefVar(TView::BuildContext(viewTemplate, true)), parent);
    return view;
  }
  // Makes a unit on a scripted stroke and registers it with the pen as live. Without points the
  // stroke gets a single one at the top left of the bounds. Unit and stroke stay owned by the
  // fixture, so a test may hand the same unit to several commands.
  TTestUnit* Unit(Rect bounds, std::vector<Point> points = {}) {
    if (points.empty()) points.push_back(Point{bounds.top, bounds.left});
    auto* stroke = new TScriptedStroke(points);
    fStrokes.push_back(stroke);
    auto* unit = new TTestUnit(stroke);
    unit->fBounds = bounds;
    fUnits.push_back(unit);
    fPen->AddLiveUnit(unit);
    return unit;
  }
  // Calls the view's handler directly, past the application's dispatching, and returns the
  // handler's answer. The command is dropped afterwards, so a test that also wants CommandResult
  // has to build the command itself.
  static long Do(TView* view, unsigned long id, long parameter = kNoParameter) {
    RefVar command(MakeCommand(id, view, parameter));
    return view->RealDoCommand(command);
  }
  // Units travel in a command as an address held in its long parameter, so a long must be wide
  // enough for a pointer.
  static long Do(TView* view, unsigned long id, PUnitPublic* unit) {
    return Do(view, id, reinterpret_cast<long>(unit));
  }
  // The height of a caret is the ascent of the view's own text style. Expected tops are worked out
  // from this value instead of fixed numbers, so they hold for whatever metrics the font has.
  static long Ascent(TView* view) {
    FontInfo info{};
    FontSpecInfo(RefVar(view->GetTextStyle()), &info);
    return info.ascent;
  }
  static void SetPref(const char* name, Ref value) { SetPreference(RefVar(Intern(name)), RefVar(value)); }
  // Looks for the child by address; an index of -1 means it is absent. After a step that both
  // removes and adds views, a new view may lie at the old address, and then FindID with an id
  // saved beforehand is the better question.
  static bool HasChild(TView* parent, TView* child) { return parent->children->GetIdentityIndex(child) >= 0; }

  TRecordingEditServices* fServices = nullptr;
  TScriptedPenInput* fPen = nullptr;
  std::vector<TTestUnit*> fUnits;
  std::vector<TScriptedStroke*> fStrokes;
};

// ----- Structure -----

TEST_F(EditViewTest, FieldsAfterSetUp) {
  TEditView* edit = Edit(0, 0, 200, 200, ", viewLineSpacing: 18");
  EXPECT_TRUE(edit->DerivedFrom(kEditViewClassNumber));
  EXPECT_TRUE(edit->DerivedFrom(kViewClassView));
  EXPECT_FALSE(edit->DerivedFrom(kDataViewClass));
  EXPECT_EQ(edit->lineSpacing, 18);
  // In binary, -3 is every bit except the one worth 2, so that click option of the children is
  // masked out of the selection until the mask is widened.
  EXPECT_EQ(edit->hiliteMask, -3);
  // An unset caret is marked by this value in its top. The later tests tell whether a caret exists
  // by caretRect.top alone.
  EXPECT_EQ(edit->caretRect.top, kUnsetRectTop);
  EXPECT_EQ(edit->caretRect.bottom, kUnsetRectTop);
  EXPECT_FALSE(edit->tapPending);
  EXPECT_FALSE(edit->addingHilites);
  EXPECT_EQ(edit->inputTextFlags, 0xC000u);
  EXPECT_EQ(Edit(0, 0, 10, 10)->lineSpacing, 0);
}

TEST_F(EditViewTest, InputTextFlagsAreCompletedForInput) {
  struct Case {
    long textFlags;
    long viewFlags;
    uint64_t expected;
  };
  // The cases follow one pattern. Text flags holding 0x8000 or 0x10000 stay as they are. Otherwise
  // 0x4000 is added, and 0x8000 too when the view flags hold neither 2 nor 0x80. So 5 with view
  // flags 1 gives 0xC005, and 5 with 0x83 gives 0x4005.
  const Case cases[] = {{0, 0x1, 0xC000},      {0, 0x3, 0x4000},        {0, 0x81, 0x4000},
                        {0x8000, 0x1, 0x8000}, {0x10001, 0x3, 0x10001}, {0x5, 0x1, 0xC005},
                        {0x5, 0x83, 0x4005}};
  for (const Case& c : cases) {
    TEditView* edit = Edit(0, 0, 10, 10, ", textFlags: " + std::to_string(c.textFlags), c.viewFlags);
    EXPECT_EQ(edit->inputTextFlags, c.expected) << c.textFlags << " " << c.viewFlags;
  }
  TEditView* edit = Edit(0, 0, 10, 10);
  // Setting the slot on an open view works the input flags out again: they go from 0xC000 to
  // 0x8000. The slot itself keeps exactly the value that was set, without any added bits.
  edit->SetValue(RefVar(Intern("textFlags")), RefVar(MAKEINT(0x8000)));
  EXPECT_EQ(edit->inputTextFlags, 0x8000u);
  EXPECT_EQ(Int(Slot(edit, "textFlags")), 0x8000);
}

TEST_F(EditViewTest, AnEmptyEditViewHasNoSelection) {
  TEditView* edit = Edit(0, 0, 100, 100);
  // The rectangle starts with other values, so finding the unset mark in it proves that
  // GlobalHiliteBounds writes its result even when nothing is hilited.
  Rect r{1, 2, 3, 4};
  EXPECT_EQ(edit->GlobalHiliteBounds(&r), 0);
  EXPECT_EQ(r.top, kUnsetRectTop);
  EXPECT_EQ(edit->GetValue(RefVar(Intern("hilites")), RefVar(Intern("offset"))), NILREF);
  // With nothing hilited there is no list at all, not an empty one, so callers have to test for
  // null before they count or delete it.
  EXPECT_EQ(edit->GetHilitedViewsSorted(), nullptr);
  EXPECT_EQ(edit->CountHilites(), 0);
}

TEST_F(EditViewTest, HiliteBoundsCombineTheChildrensBits) {
  struct Case {
    long a, b;
    int64_t mask;
    long expected;
  };
  // The distort bit survives when any child sets it; every other bit only when all do.
  const Case cases[] = {{3, 7, -3, 5}, {3, 7, -1, 7}, {3, 1, -1, 1}, {1, 4, -1, 4}, {6, 6, -3, 4}};
  // Worked through for options 3 and 7: the bits 1 and 2 are in both, and 4 is in one of them,
  // which is enough for distort, making 7. The mask -3 then takes the 2 away and leaves 5. For 1
  // and 4 the common bits are 0 and only the distort bit is left.
  for (const Case& c : cases) {
    TEditView* edit = Edit(0, 0, 200, 200);
    TTestDataView* a = Child(edit, "a", 10, 10, 50, 30);
    TTestDataView* b = Child(edit, "b", 60, 40, 90, 70);
    // This child is never hilited. It would stretch the bounds to 120,120 and raise the count to 3
    // if the selection did not pass over it.
    Child(edit, "c", 100, 100, 120, 120);
    a->clickOptions = c.a;
    b->clickOptions = c.b;
    a->HiliteAll();
    b->HiliteAll();
    edit->hiliteMask = c.mask;
    Rect r;
    EXPECT_EQ(edit->GlobalHiliteBounds(&r), c.expected) << c.a << " " << c.b << " " << c.mask;
    EXPECT_EQ(r, R(10, 10, 90, 70));
    EXPECT_EQ(edit->CountHilites(), 2);
    TView* last = nullptr;
    // Asks for at least this many hilited children and hands back the last one found. The second
    // argument may be null when only the answer matters, as in the call for three.
    EXPECT_TRUE(edit->HasHilitedChildren(2, &last));
    EXPECT_EQ(last, b);
    EXPECT_FALSE(edit->HasHilitedChildren(3, nullptr));
    edit->RemoveView();
  }
}

TEST_F(EditViewTest, HilitedViewsSortInRowsOfTwelvePixels) {
  // The first child's top is 10, so tops of 22 and 23 are 12 and 13 pixels below it. Within one
  // row the second child comes first, since its left edge is 10 against 50; in separate rows the
  // upper child leads.
  for (long second : {22L, 23L}) {
    TEditView* edit = Edit(0, 0, 200, 200);
    TTestDataView* a = Child(edit, "a", 50, 10, 80, 20);
    TTestDataView* b = Child(edit, "b", 10, second, 40, second + 10);
    a->HiliteAll();
    b->HiliteAll();
    TViewList* sorted = edit->GetHilitedViewsSorted();
    ASSERT_NE(sorted, nullptr);
    ASSERT_EQ(sorted->Count(), 2);
    // Tops 12 apart share a row, ordered by left; 13 apart are two rows.
    EXPECT_EQ(sorted->At(0), second == 22 ? static_cast<void*>(b) : static_cast<void*>(a));
    // The sorted list is made for the caller, who deletes it. The views in it still belong to the
    // edit view, which is removed after this.
    delete sorted;
    edit->RemoveView();
  }
}

TEST_F(EditViewTest, ACaretInfoSelectionPlacesTheCaretAndAHiliteSelectionDropsHilites) {
  TEditView* edit = Edit(20, 30, 220, 230);
  TTestDataView* child = Child(edit, "a", 10, 10, 50, 30);
  child->HiliteAll();
  long start = 5, end = 6;
  // The frame gives a point relative to the view's contents, so the view's own origin of 20,30
  // does not enter the caret. The two offsets are also outputs: 5 and 6 come back as 0. The caret
  // is 2 wide and its bottom lies one pixel above the y asked for, at 49.
  edit->SetSelection(RefVar(Evaluate("{x: 10, y: 50}")), &start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
  const long a = Ascent(edit);
  EXPECT_GT(a, 0);
  EXPECT_EQ(edit->caretRect, R(10, 49 - a, 12, 49));
  EXPECT_TRUE(child->Hilited());
  // The selection read back names the same point, relative to the contents.
  EXPECT_EQ(edit->GetSelection(), NILREF);
  // GetSelection answers nil until the edit view is the key view. With a length of 0 it then
  // describes the caret as a point; with a length of 1, further down, it answers a hilite instead.
  gRootView->SetKeyView(edit, 0, 0, false);
  RefVar selection(edit->GetSelection());
  ASSERT_TRUE(IsFrame(selection));
  EXPECT_EQ(Int(Slot(selection, "x")), 10);
  EXPECT_EQ(Int(Slot(selection, "y")), 50);
  edit->SetSelection(RefVar(Evaluate("{class: 'hilite}")), &start, &end);
  EXPECT_FALSE(child->Hilited());
  child->HiliteAll();
  gRootView->SetKeyView(edit, 0, 1, false);
  RefVar hilite(edit->GetSelection());
  EXPECT_TRUE(IsInstance(hilite, RefVar(Intern("hilite"))));
}

TEST_F(EditViewTest, TheKeyViewFollowsTheHilites) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* a = Child(edit, "a", 10, 10, 50, 30);
  TTestDataView* b = Child(edit, "b", 60, 40, 90, 70);
  TTestDataView* paragraph = Child(edit, "p", 10, 100, 150, 120, kParagraphClass);
  a->HiliteAll();
  b->HiliteAll();
  // For several hilited children the edit view takes the keys itself, and the selection length is
  // the number of those children, not a count of characters.
  edit->DetermineKeyView();
  EXPECT_EQ(gRootView->keyView, edit);
  EXPECT_EQ(gRootView->selLength, 2);
  a->RemoveAllHilites();
  b->RemoveAllHilites();
  // One paragraph selected by a range of its text: the paragraph takes the keys with that range.
  auto* hilite = new TParagraphHilite(3, 7);
  RefVar command(MakeCommand(kCmdAddHilite, paragraph, kNoParameter));
  CommandSetFrameParameter(command, RefVar(AddressToRef(hilite)));
  gApplication->DispatchCommand(command);
  edit->DetermineKeyView();
  EXPECT_EQ(gRootView->keyView, paragraph);
  EXPECT_EQ(gRootView->selStart, 3);
  EXPECT_EQ(gRootView->selLength, 4);
  paragraph->RemoveAllHilites();
  edit->DetermineKeyView();
  EXPECT_EQ(gRootView->keyView, edit);
  EXPECT_EQ(gRootView->selLength, 0);
}

TEST_F(EditViewTest, AGrowingParagraphPushesDownOnlyTheParagraphsItNowMeets) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* grows = Child(edit, "grows", 0, 0, 100, 20, kParagraphClass);
  TTestDataView* below = Child(edit, "below", 0, 30, 100, 50, kParagraphClass);
  TTestDataView* before = Child(edit, "before", 0, 10, 100, 25, kParagraphClass);
  TTestDataView* shape = Child(edit, "shape", 0, 35, 100, 45, kPolygonViewClass);
  // ChildBoundsChanged is called after the child has its new bounds and gets the old ones as an
  // argument. Here the bottom goes from 20 to 40. The paragraph at 30 is met for the first time
  // and moves to 40 with its height kept; the one at 10 already overlapped the old bounds and
  // stays, and the polygon is no paragraph.
  Rect old = grows->viewBounds;
  grows->viewBounds.bottom = 40;
  edit->ChildBoundsChanged(grows, old);
  EXPECT_EQ(below->viewBounds, R(0, 40, 100, 60));
  EXPECT_EQ(before->viewBounds, R(0, 10, 100, 25));
  EXPECT_EQ(shape->viewBounds, R(0, 35, 100, 45));
  // Shrinking pushes nothing.
  old = grows->viewBounds;
  // The bottom goes back from 40 to 30, and the paragraph pushed down earlier stays at 40: a gap
  // that opens is not closed again.
  grows->viewBounds.bottom = 30;
  edit->ChildBoundsChanged(grows, old);
  EXPECT_EQ(below->viewBounds, R(0, 40, 100, 60));
}

TEST_F(EditViewTest, TheEditViewTakesTheKeysAfterItsChildren) {
  TEditView* edit = Edit(0, 0, 200, 200);
  CList list;
  // The edit view is itself a stop for the keys, listed behind its children. With 1 as the second
  // argument, or with view flags of 3, it leaves itself out of the list.
  edit->BuildKeyChildList(&list, 0, 0);
  ASSERT_GT(list.Count(), 0);
  EXPECT_EQ(list.At(list.Count() - 1), edit);
  CList backward;
  edit->BuildKeyChildList(&backward, 1, 0);
  EXPECT_EQ(backward.GetIdentityIndex(edit), -1);
  TEditView* readOnly = Edit(0, 0, 200, 200, "", 3);
  CList none;
  readOnly->BuildKeyChildList(&none, 0, 0);
  EXPECT_EQ(none.GetIdentityIndex(readOnly), -1);
}

// ----- The caret -----

TEST_F(EditViewTest, ATapSnapsTheCaretToTheLines) {
  struct Case {
    long spacing, height, v, baseline;
  };
  // With a spacing of 20 the caret's bottom lands on 16, 36 and so on: a tap at 35 gives 36, and
  // one at 5 gives the first line at 16. In views too low for the line found, the caret ends 4
  // above the tap instead, 5 giving 1 and 25 giving 21. Without a spacing it stays at the tapped
  // height.
  const Case cases[] = {
      {20, 200, 35, 36}, {20, 200, 5, 16}, {20, 10, 5, 1}, {30, 20, 25, 21}, {0, 200, 35, 35}};
  for (const Case& c : cases) {
    TEditView* edit = Edit(0, 0, 200, c.height, ", viewLineSpacing: " + std::to_string(c.spacing));
    Point p{static_cast<int16_t>(c.v), 30};
    edit->HandleTap(p);
    EXPECT_EQ(edit->caretRect.bottom, c.baseline) << c.spacing << " " << c.height << " " << c.v;
    EXPECT_EQ(edit->caretRect.top, c.baseline - Ascent(edit));
    EXPECT_EQ(edit->caretRect.left, 30);
    EXPECT_EQ(edit->caretRect.right, 32);
    EXPECT_EQ(gRootView->keyView, edit);
    edit->RemoveView();
  }
}

TEST_F(EditViewTest, TheCaretIsKeptRelativeToTheContents) {
  TEditView* edit = Edit(20, 40, 220, 240, ", viewLineSpacing: 20");
  // The tap is given in global coordinates and the caret is stored relative to the view: 75 less
  // 40 is 35, which snaps to 36. OffsetToCaret adds the origin back, so 36 becomes 76 and 30
  // becomes 50.
  Point p{75, 50};  // local v 35
  edit->HandleTap(p);
  EXPECT_EQ(edit->caretRect.bottom, 36);
  EXPECT_EQ(edit->caretRect.left, 30);
  Rect global;
  edit->OffsetToCaret(0, &global);
  EXPECT_EQ(global.bottom, 76);
  EXPECT_EQ(global.left, 50);
}

TEST_F(EditViewTest, ATapOnAReadOnlyEditViewOnlyDropsTheHilites) {
  TEditView* edit = Edit(0, 0, 200, 200, "", 0x1003);
  TTestDataView* child = Child(edit, "a", 10, 10, 50, 30);
  child->HiliteAll();
  Point p{100, 100};
  // The tap still clears the selection, but it neither sets a caret nor makes the view the key
  // view, so no later input can start from it.
  edit->HandleTap(p);
  EXPECT_FALSE(child->Hilited());
  EXPECT_EQ(edit->caretRect.top, kUnsetRectTop);
  EXPECT_EQ(gRootView->keyView, nullptr);
}

TEST_F(EditViewTest, ATapOnTextGoesIntoTheChildAndBelowItGoesUnderIt) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* paragraph = Child(edit, "p", 10, 10, 150, 30, kParagraphClass);
  // The child's score decides what a tap does with it: 3 sends the tap into its text, while 2,
  // further down, puts the caret underneath it.
  paragraph->score = 3;
  TRecordingEditServices::gTextLength = 7;
  Point inside{20, 40};
  edit->HandleTap(inside);
  EXPECT_EQ(gRootView->keyView, paragraph);
  EXPECT_EQ(gRootView->selStart, 7);  // no character there: the end of the text at or below its top
  paragraph->score = 2;
  Point below{60, 40};
  // Of the tapped point only the horizontal 40 is used. The vertical place comes from the
  // paragraph's bottom of 30, so the caret ends at 35 although the tap was at 60.
  edit->HandleTap(below);
  EXPECT_EQ(gRootView->keyView, edit);
  // The caret goes 5 below the paragraph, as the paragraph places it.
  EXPECT_EQ(edit->caretRect, R(40, 25, 42, 35));
}

TEST_F(EditViewTest, ADoubleTapIdlerPlacesTheCaretAfterTheInterval) {
  TEditView* edit = Edit(0, 0, 200, 200, ", viewLineSpacing: 20");
  TTestUnit* unit = Unit(R(30, 35, 31, 36), {Point{35, 30}});
  // The tap event only marks the tap as pending and installs an idler. The caret waits until the
  // interval has run out, because a second tap within it has another meaning.
  Do(edit, kCmdTapEvent, unit);
  EXPECT_TRUE(edit->tapPending);
  ASSERT_EQ(gRootView->idlers->Count(), 1);
  auto* record = static_cast<IdlerRecord*>(gRootView->idlers->SafeElementPtrAt(0));
  EXPECT_EQ(record->idlerView, edit);
  EXPECT_EQ(record->idlerId, kDoubleTapIdler);
  EXPECT_EQ((record->due - GetGlobalTime()).Value(), 512 * 3686);  // 27 ticks x 16 + 80 ms
  // 300 ms are short of the 512, so idling now changes nothing. The 212 added below reach the due
  // time exactly, and that is enough for the idler to run and be taken off the list.
  HostAdvanceClock(300 * 3686);
  gRootView->IdleViews();
  EXPECT_TRUE(edit->tapPending);
  HostAdvanceClock(212 * 3686);
  gRootView->IdleViews();
  EXPECT_FALSE(edit->tapPending);
  EXPECT_EQ(edit->caretRect.bottom, 36);
  EXPECT_EQ(gRootView->keyView, edit);
  EXPECT_EQ(gRootView->idlers->Count(), 0);
}

TEST_F(EditViewTest, RemoteWritingDropsACaretNearTheEdgeOfTheVisibleArea) {
  TEditView* edit = Edit(0, 0, 240, 300);
  for (bool remote : {false, true}) {
    SetPref("remoteWriting", remote ? TRUEREF : NILREF);
    // A caret well inside the view passes with remote writing on or off. At 198 to 200 its right
    // edge is 40 pixels from the view's edge at 240; the checked call then drops it under remote
    // writing only, clearing both the caret and the key view and answering false.
    edit->caretRect = R(100, 90, 102, 100);
    gRootView->SetKeyView(edit, 0, 0, false);
    EXPECT_TRUE(edit->ValidateCaret(true));
    EXPECT_EQ(edit->caretRect.left, 100);
    // 40 pixels from the right edge of the visible area.
    edit->caretRect = R(198, 90, 200, 100);
    EXPECT_EQ(edit->ValidateCaret(true), !remote);
    EXPECT_EQ(edit->caretRect.top == kUnsetRectTop, remote);
    EXPECT_EQ(gRootView->keyView == edit, !remote);
    // Unchecked, only a caret outside the visible area is dropped.
    edit->caretRect = R(198, 90, 200, 100);
    // The key view is set again because the checked call above cleared it in the round with remote
    // writing on.
    gRootView->SetKeyView(edit, 0, 0, false);
    EXPECT_TRUE(edit->ValidateCaret(false));
    edit->caretRect = R(100, 400, 102, 410);
    EXPECT_EQ(edit->ValidateCaret(false), !remote);
  }
}

TEST_F(EditViewTest, ParagraphsAboveAndBelow) {
  TEditView* edit = Edit(0, 0, 200, 200);
  EXPECT_EQ(edit->MoveBetweenParagraphs(50, 1), nullptr);
  TTestDataView* top = Child(edit, "top", 0, 10, 100, 20, kParagraphClass);
  TTestDataView* middle = Child(edit, "middle", 0, 40, 100, 50, kParagraphClass);
  Child(edit, "shape", 0, 60, 100, 70);
  TTestDataView* bottom = Child(edit, "bottom", 0, 90, 100, 100, kParagraphClass);
  // The second argument gives the direction, -1 for up and 1 for down. A paragraph at exactly the
  // given height is no answer in either direction: from 40 the results are the ones at 10 and 90.
  // The plain data view at 60 is passed over, and a direction of 0 finds nothing.
  EXPECT_EQ(edit->MoveBetweenParagraphs(50, -1), middle);
  EXPECT_EQ(edit->MoveBetweenParagraphs(40, -1), top);
  EXPECT_EQ(edit->MoveBetweenParagraphs(40, 1), bottom);
  EXPECT_EQ(edit->MoveBetweenParagraphs(5, 1), top);
  EXPECT_EQ(edit->MoveBetweenParagraphs(100, 1), nullptr);
  EXPECT_EQ(edit->MoveBetweenParagraphs(50, 0), nullptr);
}

TEST_F(EditViewTest, TextOrInkWordsFromTheRecognitionFlags) {
  EXPECT_EQ(TextOrInkWordsEnabled(Edit(0, 0, 10, 10, "", 0x1001)), 2);
  EXPECT_EQ(TextOrInkWordsEnabled(Edit(0, 0, 10, 10, "", 0x10001)), 0);  // shapes only
  // A view that allows anything asks its recognition configuration.
  EXPECT_EQ(TextOrInkWordsEnabled(Edit(0, 0, 10, 10, "", 0x1FFFE01)), 0);
  // The configuration is asked for with the view's flags less the lowest bit, 0x1FFFE01 becoming
  // 0x1FFFE00. With both text and ink words switched on in the frame the answer becomes 3.
  gEditViewServices.buildRecConfig = [](TView*, uint64_t mask) -> Ref {
    EXPECT_EQ(mask, 0x1FFFE00u);
    return Evaluate("{doTextRecognition: true, doInkWordRecognition: true}");
  };
  EXPECT_EQ(TextOrInkWordsEnabled(Edit(0, 0, 10, 10, "", 0x1FFFE01)), 3);
}

// ----- Alignment -----

TEST_F(EditViewTest, AlignToLineSpacingPutsTheBaselineOnALine) {
  struct Case {
    const char* extra;
    long flags;
    long left, y, top, expectedLeft;
  };
  // r starts at {left, top 0, +45, +20}; the baseline is 10 below its top.
  const Case cases[] = {
      {", viewLineSpacing: 18", 1, 5, 50, 41, 5},  // t = 62, 62 mod 18 = 8, baseline 51
      {", viewLineSpacing: 24", 1, 5, 50, 34, 5},  // t = 66, 66 mod 24 = 18, baseline 44
      {"", 1, 5, 50, 40, 5},                       // no spacing: the baseline goes to y
      {", viewLineSpacing: 0", 1, 5, 50, 40, 5},
      {", viewLineSpacing: 20", 1, 5, -10, -13, 5},  // t = 3: baseline -3
      {", viewLineSpacing: 18, viewgrid: 'squaregrid", 1, 13, 50, 41, 18},
      {", viewLineSpacing: 18, viewgrid: 'linegrid", 1, 13, 50, 41, 13},
      {", viewLineSpacing: 18", 0x4000001, 5, 50, 0, 5},  // a clipboard view: unchanged
  };
  for (const Case& c : cases) {
    TEditView* edit = Edit(0, 0, 200, 200, c.extra, c.flags);
    Rect r = R(c.left, 0, c.left + 45, 20);
    edit->AlignToLineSpacing(&r, c.y, 10);
    EXPECT_EQ(r.top, c.top) << c.extra << " " << c.y;
    EXPECT_EQ(r.left, c.expectedLeft) << c.extra;
    EXPECT_EQ(r.bottom - r.top, 20);
    EXPECT_EQ(r.right - r.left, 45);
    edit->RemoveView();
  }
}

TEST_F(EditViewTest, AlignToGridAndRangeDistance) {
  // Rounds to the nearest grid point, with a half going up, so 15 becomes 20. A grid of 0 rounds
  // nothing, but the value is still cut to 16 bits: 70000 comes back as 4464.
  EXPECT_EQ(AlignToGrid(13, 10), 10);
  EXPECT_EQ(AlignToGrid(15, 10), 20);
  EXPECT_EQ(AlignToGrid(7, 0), 7);
  EXPECT_EQ(AlignToGrid(70000, 0), static_cast<int16_t>(70000));
  EXPECT_EQ(AlignToGrid(0, 7), 0);
  struct Case {
    long a0, a1, b0, b1, expected;
  };
  // A range lying inside the other, or equal to it, gives 0, whichever is named first. Ranges that
  // only overlap or touch give 1, and separate ones give the gap between them, 10 to 15 being 5. A
  // gap of 1 therefore looks the same as an overlap.
  const Case cases[] = {{0, 10, 3, 5, 0},   {3, 5, 0, 10, 0},  {0, 10, 5, 20, 1},  {0, 10, 15, 20, 5},
                        {15, 20, 0, 10, 5}, {5, 20, 0, 10, 1}, {0, 10, 10, 20, 1}, {0, 10, 0, 10, 0},
                        {10, 20, 0, 10, 1}, {0, 10, 11, 12, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(RangeDistance(c.a0, c.a1, c.b0, c.b1), c.expected)
        << c.a0 << " " << c.a1 << " " << c.b0 << " " << c.b1;
}

TEST_F(EditViewTest, AlignBoundsSnapsToTheEdgesOfNeighbours) {
  TEditView* edit = Edit(0, 0, 200, 200);
  Rect out;
  // No children: only the clamping to the view.
  edit->AlignBounds(R(10, 10, 50, 30), R(10, 10, 50, 30), &out);
  EXPECT_EQ(out, R(10, 10, 50, 30));
  // At the top and left the rectangle is moved in with its size kept. At the right and bottom, in
  // the next case, it is cut instead: 230 becomes 200 and 210 becomes 200, while its top left
  // stays.
  edit->AlignBounds(R(-5, -3, 40, 20), R(-5, -3, 40, 20), &out);
  EXPECT_EQ(out, R(0, 0, 45, 23));
  edit->AlignBounds(R(180, 190, 230, 210), R(180, 190, 230, 210), &out);
  EXPECT_EQ(out, R(180, 190, 200, 200));
  Child(edit, "c", 20, 40, 100, 60);
  // A word beside the child, its left edge 9 to the right: the item's left edge goes onto the
  // child's; the vertical centres already agree.
  edit->AlignBounds(R(29, 45, 60, 55), R(29, 45, 60, 55), &out);
  EXPECT_EQ(out, R(20, 45, 51, 55));
  // At 10 pixels nothing moves.
  edit->AlignBounds(R(30, 45, 61, 55), R(30, 45, 61, 55), &out);
  EXPECT_EQ(out, R(30, 45, 61, 55));
  // The offset found for the word is applied to the item.
  // The offsets found move the item's edges onto the child's, wherever the item lies.
  edit->AlignBounds(R(29, 45, 60, 55), R(129, 145, 160, 155), &out);
  EXPECT_EQ(out, R(20, 45, 51, 55));
  // Below the child: the top snaps to the child's bottom.
  edit->AlignBounds(R(150, 65, 190, 80), R(150, 65, 190, 80), &out);
  EXPECT_EQ(out, R(150, 60, 190, 75));
}

TEST_F(EditViewTest, AlignBoundsNeverMovesFarNorOutAtTheTopOrLeft) {
  // The seed is fixed, so a failing round comes up again on the next run. 40 views with 50
  // rectangles each are tried, and some children and rectangles stick out of the view on purpose.
  std::mt19937 random(76);
  auto coordinate = [&](long from, long to) { return std::uniform_int_distribution<long>(from, to)(random); };
  for (int round = 0; round < 40; ++round) {
    TEditView* edit = Edit(coordinate(0, 20), coordinate(0, 20), coordinate(150, 240), coordinate(150, 320));
    for (long n = coordinate(0, 8); n > 0; --n) {
      long left = coordinate(-20, 220), top = coordinate(-20, 300);
      Child(edit, "c", left, top, left + coordinate(1, 80), top + coordinate(1, 40));
    }
    for (int k = 0; k < 50; ++k) {
      long left = coordinate(-30, 230), top = coordinate(-30, 310);
      Rect word = R(left, top, left + coordinate(1, 60), top + coordinate(1, 30));
      Rect item = word;
      Rect out;
      edit->AlignBounds(word, item, &out);
      EXPECT_GE(out.left, edit->viewBounds.left);
      EXPECT_GE(out.top, edit->viewBounds.top);
      // The limit of 9 pixels is for snapping. A rectangle that starts outside the left edge may
      // be moved further than that to bring it in, so it is left out of this comparison; the same
      // goes for the top.
      if (item.left >= edit->viewBounds.left) {
        EXPECT_LE(std::abs(out.left - item.left), 9);
      }
      if (item.top >= edit->viewBounds.top) {
        EXPECT_LE(std::abs(out.top - item.top), 9);
      }
      EXPECT_LE(out.right, edit->viewBounds.right);
      EXPECT_LE(out.bottom, edit->viewBounds.bottom);
    }
    edit->RemoveView();
  }
}

// ----- Word input -----

TEST_F(EditViewTest, AWordGoesToTheBestChild) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* a = Child(edit, "a", 10, 10, 100, 30);
  TTestDataView* b = Child(edit, "b", 10, 40, 100, 60);
  a->score = 3;
  b->score = 5;
  TTestUnit* unit = Unit(R(20, 42, 60, 58));
  unit->word = u"hi";
  EXPECT_TRUE(edit->HandleWordUnit(unit));
  // Word input runs in two steps: each child is asked how well the word suits it, and then the
  // best one, here 5 against 3, is told to take it. The recognition information for characters 0
  // to 2 and the time stamp follow for that child.
  EXPECT_EQ(TraceText(), "a word hi ask; b word hi ask; b word hi do; word info 0-2");
  EXPECT_EQ(Global("lastTextChanged"), b->context.Get());
}

TEST_F(EditViewTest, AProbeAnswerOfSixEndsTheProbingAndTheWord) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* a = Child(edit, "a", 10, 10, 100, 30);
  TTestDataView* b = Child(edit, "b", 10, 40, 100, 60);
  // An answer of 6 means that the child has already taken the word while being asked. The second
  // child would answer 9 but is never asked, and no separate step to do it appears in the trace.
  a->score = 6;
  b->score = 9;
  TTestUnit* unit = Unit(R(20, 42, 60, 58));
  unit->word = u"hi";
  long offset = 0;
  Rect bounds = R(20, 42, 60, 58);
  EXPECT_EQ(
      edit->HandleWord(reinterpret_cast<const UniChar*>(u"hi"), 2, bounds, bounds, unit, RefVar(), &offset),
      a);
  // The child took the word as it answered: it gets the time stamp and the recognition information.
  EXPECT_EQ(TraceText(), "a word hi ask; word info 0-2");
  EXPECT_EQ(Global("lastTextChanged"), a->context.Get());
}

TEST_F(EditViewTest, AWordNoChildTakesBecomesAParagraphOnTheLines) {
  TEditView* edit = Edit(0, 0, 200, 200, ", viewLineSpacing: 20");
  Child(edit, "far", 150, 150, 190, 190);
  TTestUnit* unit = Unit(R(60, 40, 100, 56));
  unit->word = u"hi";
  unit->end = 77;
  EXPECT_TRUE(edit->HandleWordUnit(unit));
  ASSERT_EQ(edit->children->Count(), 2);
  auto* added = static_cast<TView*>(edit->children->At(1));
  // The anchor is the unit's centre (v 48); unsnapped, the baseline goes onto a line: t = 13 + 48 = 61,
  // 61 - 1 - 3 = 57.
  FontInfo info{};
  // The new paragraph is written in the user's font, which SetUp fixed, so the expected top is
  // worked out from that preference and not from the edit view's own text style.
  FontSpecInfo(RefVar(GetPreference(RefVar(Intern("userFont")))), &info);
  EXPECT_EQ(TRecordingEditServices::gLastParagraphBounds.top, 57 - info.ascent);
  EXPECT_EQ(TRecordingEditServices::gLastParagraphBounds.left, 60);
  // The new paragraph becomes the key view with its caret behind the two characters, ready for the
  // next word to follow on.
  EXPECT_EQ(gRootView->keyView, added);
  EXPECT_EQ(gRootView->selStart, 2);
  EXPECT_EQ(Global("lastTextChanged"), added->context.Get());
  EXPECT_NE(TraceText().find("word info 0-2"), std::string::npos);
}

TEST_F(EditViewTest, EmptyBoundsAlwaysMakeANewParagraph) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* a = Child(edit, "a", 0, 0, 100, 30);
  a->score = 5;
  // Empty bounds switch the search for a child off: the child with a score of 5 is not even asked.
  // The paragraph is placed by the second rectangle. Null is accepted for both the unit and the
  // offset, and without a unit no word information is recorded.
  Rect none{0, 0, 0, 0};
  Rect box = R(10, 50, 60, 70);
  TView* view =
      edit->HandleWord(reinterpret_cast<const UniChar*>(u"ok"), 2, none, box, nullptr, RefVar(), nullptr);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(TraceText(), "paragraph ok 10,50,60,70");
}

TEST_F(EditViewTest, RemoteWritingInsertsAtAParagraphCaret) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* paragraph = Child(edit, "p", 10, 10, 150, 30, kParagraphClass);
  TTestDataView* other = Child(edit, "o", 10, 100, 150, 130);
  other->score = 4;
  SetPref("remoteWriting", TRUEREF);
  // An insertion caret, of length 0, in a paragraph is what sends the word there under remote
  // writing. The other child lies under the word and answers 4, but the word still goes in at the
  // caret.
  gRootView->SetKeyView(paragraph, 3, 0, false);
  TTestUnit* unit = Unit(R(20, 105, 60, 125));
  unit->word = u"hi";
  unit->fWordInfo = Evaluate("{words: [\"hi\"]}");
  long offset = 0;
  Rect bounds = R(20, 105, 60, 125);
  EXPECT_EQ(
      edit->HandleWord(reinterpret_cast<const UniChar*>(u"hi"), 2, bounds, bounds, unit, RefVar(), &offset),
      paragraph);
  EXPECT_EQ(TraceText(), "p word hi ask; o word hi ask; insert at caret");
  RefVar spec(TRecordingEditServices::gLastInsertSpec);
  EXPECT_EQ(GetFrameSlotRef(spec.Get(), Intern("insertItems")), unit->fWordInfo.Get());
  EXPECT_EQ(GetFrameSlotRef(spec.Get(), Intern("addspace")), TRUEREF);
  EXPECT_EQ(GetFrameSlotRef(spec.Get(), Intern("moveCaret")), TRUEREF);
  // A letter inside a word goes in without a space.
  gEditViewServices.isMidWordLetterInsertion = [](TView*, PUnitPublic*) { return true; };
  edit->HandleWord(reinterpret_cast<const UniChar*>(u"i"), 1, bounds, bounds, unit, RefVar(), &offset);
  spec = TRecordingEditServices::gLastInsertSpec;
  EXPECT_EQ(GetFrameSlotRef(spec.Get(), Intern("addspace")), NILREF);
}

TEST_F(EditViewTest, RemoteWritingUnderAParagraphJoinsItAfterAReturn) {
  TEditView* edit = Edit(0, 0, 200, 200, ", viewLineSpacing: 20");
  TTestDataView* paragraph = Child(edit, "p", 10, 10, 150, 30, kParagraphClass);
  paragraph->score = 2;
  TRecordingEditServices::gTextLength = 9;
  SetPref("remoteWriting", TRUEREF);
  Point below{40, 20};
  // The tap puts the caret underneath the paragraph while the edit view stays the key view. That
  // state lets the next word join the paragraph: two items, a return and the word, go in at offset
  // 9, the end of its text, although the word was written much lower down.
  edit->HandleTap(below);
  ASSERT_EQ(gRootView->keyView, edit);
  gDataViewTrace.clear();
  TTestUnit* unit = Unit(R(20, 120, 60, 140));
  unit->word = u"hi";
  EXPECT_TRUE(edit->HandleWordUnit(unit));
  EXPECT_EQ(TraceText(), "p word hi ask; insert items into p 2 at 9 undoable replacing 0 move");
  // Without remote writing the word makes a paragraph of its own.
  SetPref("remoteWriting", NILREF);
  paragraph->score = 0;
  gDataViewTrace.clear();
  EXPECT_TRUE(edit->HandleWordUnit(unit));
  // Searching backwards from position 0 and expecting 0 is a test for a prefix. The rest of the
  // trace holds the new paragraph's bounds, which depend on the font.
  EXPECT_EQ(TraceText().rfind("p word hi ask; paragraph hi", 0), 0u) << TraceText();
}

TEST_F(EditViewTest, AHilitedKeyViewIsReplacedByTheWord) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* hilited = Child(edit, "h", 10, 10, 150, 30);
  TTestDataView* other = Child(edit, "o", 10, 100, 150, 130);
  hilited->HiliteAll();
  // The key view is a hilited child, so the word counts as replacing it. The child that scores
  // still takes the word, but no word information is traced, and the global time stamp keeps the
  // value read before the input.
  gRootView->SetKeyView(hilited, 0, 0, false);
  other->score = 3;
  RefVar before(Global("lastTextChanged"));
  TTestUnit* unit = Unit(R(20, 105, 60, 125));
  unit->word = u"hi";
  EXPECT_TRUE(edit->HandleWordUnit(unit));
  EXPECT_EQ(TraceText(), "h word hi ask; o word hi ask; o word hi do");
  // Replacing input leaves the time stamp to the view that took it.
  EXPECT_EQ(Global("lastTextChanged"), before.Get());
}

TEST_F(EditViewTest, TypedTextStartsOneLineBelowTheLowestChild) {
  TEditView* edit = Edit(0, 0, 200, 300, ", viewLineSpacing: 20");
  // The start is the child's bottom of 140 plus one spacing of 20. The caret is only a step on the
  // way: once the paragraph has been made it is unset again.
  Child(edit, "low", 10, 100, 150, 140);
  const UniChar text[] = {'a', 'b'};
  edit->JamText(text, 2);
  // The caret asked for at v 160, h 12 snaps to the line at 156; the text is placed at its top-left.
  const long ascent = Ascent(edit);
  EXPECT_EQ(TRecordingEditServices::gLastParagraphBounds.top, 156 - ascent);
  EXPECT_EQ(TRecordingEditServices::gLastParagraphBounds.left, 12);
  EXPECT_EQ(edit->caretRect.top, kUnsetRectTop);
  EXPECT_EQ(edit->children->Count(), 2);
}

TEST_F(EditViewTest, ShapesSnapToTheGridByTheirType) {
  struct Case {
    long type;
    bool pointsSnapped;
    bool boundsSnapped;
  };
  // The type decides how much snaps to the grid of 10: points and bounds for 4, the bounds alone
  // for 0, nothing for 3 and 12. Snapping takes 13 to 10, 36 to 40 and 47 to 50.
  const Case cases[] = {{4, true, true}, {0, false, true}, {3, false, false}, {12, false, false}};
  for (const Case& c : cases) {
    TEditView* edit = Edit(0, 0, 200, 200, ", viewLineSpacing: 10, viewgrid: 'squaregrid");
    // size 20: the header and two points.
    Handle shape = NewHandleClear(20);
    int16_t size = 20;
    Rect bounds = R(13, 14, 47, 36);
    Point points[2] = {Point{14, 13}, Point{36, 47}};
    // The record holds its size in the first word, the bounds at offset 4 and the points from
    // offset 12, 4 bytes each. Two points therefore need 12 + 8 = 20 bytes.
    std::memcpy(*shape, &size, sizeof size);
    std::memcpy(*shape + 4, &bounds, sizeof bounds);
    std::memcpy(*shape + 12, points, sizeof points);
    gDataViewTrace.clear();
    EXPECT_TRUE(edit->HandleShape(shape, c.type));
    ASSERT_EQ(TRecordingEditServices::gLastPolygonPoints.size(), 2u);
    EXPECT_EQ(TRecordingEditServices::gLastPolygonPoints[0].h, c.pointsSnapped ? 10 : 13) << c.type;
    EXPECT_EQ(TRecordingEditServices::gLastPolygonPoints[1].v, c.pointsSnapped ? 40 : 36) << c.type;
    EXPECT_EQ(TraceText(), std::string("polygon ") + std::to_string(c.type) + " 2 " +
                               (c.boundsSnapped ? "10,10,50,40" : "13,14,47,36") + " pen 1");
    DisposHandle(shape);
    edit->RemoveView();
  }
}

TEST_F(EditViewTest, AShapeRecordIsReadOnlyAsFarAsItsHandleHoldsIt) {
  TEditView* edit = Edit(0, 0, 200, 200);
  struct Case {
    int16_t size;
    long handleSize;
    size_t points;
  };
  // The size word claims more than the handle holds, or less than a header.
  const Case cases[] = {{100, 20, 2}, {8, 40, 0}, {-4, 40, 0}, {24, 40, 3}, {0, 6, 0}};
  // The number of points is the smaller of size word and handle size, less the 12 bytes of the
  // header, divided by 4. A size word of 100 in a handle of 20 gives 2, and 24 in a handle of 40
  // gives 3. Anything shorter than a header, a negative size included, gives none.
  for (const Case& c : cases) {
    Handle shape = NewHandleClear(static_cast<Size>(c.handleSize));
    if (c.handleSize >= 2) std::memcpy(*shape, &c.size, sizeof c.size);
    // Nine points are put in beforehand, so an expected count of 0 shows that the record was
    // handed on with no points and not that nothing was called.
    TRecordingEditServices::gLastPolygonPoints.assign(9, Point{});
    EXPECT_TRUE(edit->HandleShape(shape, 3));
    EXPECT_EQ(TRecordingEditServices::gLastPolygonPoints.size(), c.points) << c.size << " " << c.handleSize;
    DisposHandle(shape);
  }
}

TEST_F(EditViewTest, CaretAndLineGesturesGoToTheFirstChildThatTakesThem) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* a = Child(edit, "a", 10, 10, 100, 30);
  TTestDataView* b = Child(edit, "b", 10, 40, 100, 60);
  b->caret = 1;
  b->HiliteAll();
  TTestUnit* unit = Unit(R(0, 0, 10, 10));
  unit->caretType = 3;
  unit->angle = 90;
  unit->points = {Point{1, 1}, Point{2, 2}, Point{3, 3}, Point{4, 4}};
  // The children are asked in order until one takes the gesture, so the first is asked and
  // declines before the second accepts. The gesture then also drops the second child's hilite.
  EXPECT_TRUE(edit->HandleCaret(unit));
  EXPECT_EQ(TraceText(), "a caret 3 90 4; b caret 3 90 4");
  EXPECT_FALSE(b->Hilited());
  // Point 3 is read only for types 3 and 5.
  gDataViewTrace.clear();
  // For this type the trace shows -32768 in place of the coordinate taken from point 3. The angle
  // is tested before any child is asked, which is why 45 further down leaves the trace empty.
  unit->caretType = 2;
  unit->angle = 180;
  EXPECT_TRUE(edit->HandleCaret(unit));
  EXPECT_EQ(TraceText(), "a caret 2 180 -32768; b caret 2 180 -32768");
  gDataViewTrace.clear();
  unit->angle = 45;
  EXPECT_FALSE(edit->HandleCaret(unit));
  EXPECT_EQ(TraceText(), "");
  a->line = 1;
  unit->angle = -90;
  EXPECT_TRUE(edit->HandleLineGesture(unit));
  EXPECT_EQ(TraceText(), "a line -90");
  unit->angle = 45;
  EXPECT_FALSE(edit->HandleLineGesture(unit));
}

TEST_F(EditViewTest, TheCorrectorSwitchesRemoteWritingOffForOneInput) {
  SetPref("remoteWriting", TRUEREF);
  EXPECT_FALSE(CorrectorUp());
  // The value returned has to be handed back to RestoreRemoteForCorrector. Without a corrector on
  // the screen it is 2, and neither call touches the preference. With one it is 3, the preference
  // is switched off, and restoring with 3 switches it on again; restoring with 1 does nothing.
  EXPECT_EQ(SetRemoteForCorrector(), 2u);
  EXPECT_NE(GetPreference(RefVar(Intern("remoteWriting"))), NILREF);
  RestoreRemoteForCorrector(2);
  EXPECT_NE(GetPreference(RefVar(Intern("remoteWriting"))), NILREF);
  RefVar correct(Evaluate("{viewCObject: 1, hiliteBusy: 'old}"));
  gRootView->SetContextSlot(RefVar(Intern("correct")), correct);
  EXPECT_TRUE(CorrectorUp());
  EXPECT_EQ(SetRemoteForCorrector(), 3u);
  EXPECT_EQ(GetPreference(RefVar(Intern("remoteWriting"))), NILREF);
  RestoreRemoteForCorrector(1);
  EXPECT_EQ(GetPreference(RefVar(Intern("remoteWriting"))), NILREF);
  RestoreRemoteForCorrector(3);
  EXPECT_NE(GetPreference(RefVar(Intern("remoteWriting"))), NILREF);
  // The old value of the slot is returned and has to be put back by the caller. The frame is
  // changed in place, so the variable held here sees both changes.
  RefVar saved(SetCorrectorBusy());
  EXPECT_EQ(saved.Get(), Intern("old"));
  EXPECT_EQ(GetFrameSlotRef(correct.Get(), Intern("hiliteBusy")), TRUEREF);
  RestoreCorrectorBusy(saved);
  EXPECT_EQ(GetFrameSlotRef(correct.Get(), Intern("hiliteBusy")), Intern("old"));
}

TEST_F(EditViewTest, PlaybackInkRecognizesByModeAndPutsThePreferencesBack) {
  TEditView* edit = Edit(0, 0, 200, 200);
  Child(edit, "ink", 10, 20, 50, 40, kPolygonViewClass, ", ink: 'someInk");
  Child(edit, "plain", 60, 20, 90, 40);
  // The hooks below capture nothing, so they can write only to something with static storage. It
  // is cleared by hand because it outlives the test.
  static std::string seen;
  seen.clear();
  gEditViewServices.readDomainOptions = [] {
    auto pref = [](const char* name) { return NOTNIL(GetPreference(RefVar(Intern(name)))) ? "1" : "0"; };
    seen += std::string(pref("doTextRecognition")) + pref("doShapeRecognition") +
            pref("doFormulaRecognition") + " ";
  };
  gEditViewServices.addDeferredStroke = [](const RefVar& ink, long h, long v) {
    seen += "stroke " + std::to_string(h) + "," + std::to_string(v) + (IsSymbol(ink.Get()) ? " " : "? ");
  };
  SetPref("doFormulaRecognition", TRUEREF);
  // Each string reads as settings during playback, the stroke, settings afterwards, with the
  // digits standing for text, shape and formula recognition. Mode 0 turns on text, 1 shapes, 2
  // both and 3 neither. Formula recognition is off meanwhile, and the closing 001 shows the
  // preferences restored and read again. Only the child with an ink slot is played, from its top
  // left.
  const char* expected[] = {"100 stroke 10,20 001 ", "010 stroke 10,20 001 ", "110 stroke 10,20 001 ",
                            "000 stroke 10,20 001 "};
  for (long mode = 0; mode < 4; ++mode) {
    seen.clear();
    edit->PlaybackInk(RefVar(MAKEINT(mode)));
    EXPECT_EQ(seen, expected[mode]) << mode;
  }
}

// ----- Commands -----

TEST_F(EditViewTest, AReadOnlyEditViewConsumesMostCommands) {
  TEditView* edit = Edit(0, 0, 200, 200, "", 0x1003);
  TTestDataView* a = Child(edit, "a", 10, 10, 100, 30);
  a->scrub = 5;
  a->line = 1;
  TTestUnit* unit = Unit(R(10, 10, 100, 30));
  unit->angle = 90;
  RefVar scrub(MakeCommand(kCmdScrub, edit, reinterpret_cast<long>(unit)));
  // The handler answers 1 and also sets the result to 1, so the sender takes the scrub as done
  // although no child was asked. Context units are consumed too, but with a result of 0, which
  // means no list.
  EXPECT_EQ(edit->RealDoCommand(scrub), 1);
  EXPECT_EQ(CommandResult(scrub), 1);
  EXPECT_EQ(TraceText(), "");
  EXPECT_TRUE(HasChild(edit, a));
  RefVar context(MakeCommand(kCmdContextUnits, edit, reinterpret_cast<long>(unit)));
  EXPECT_EQ(edit->RealDoCommand(context), 1);
  EXPECT_EQ(CommandResult(context), 0);
  // A line gesture still reaches its operation; a click still reaches the selection click.
  EXPECT_EQ(Do(edit, kCmdLineGesture, unit), 1);
  EXPECT_EQ(TraceText(), "a line 90");
  unit->start = 1000;
  EXPECT_EQ(Do(edit, kCmdClick, unit), 0);
}

TEST_F(EditViewTest, ClicksCloseTogetherArePartOfATapDrag) {
  TTestUnit* unit = Unit(R(0, 0, 1, 1));
  unit->start = 100;
  EXPECT_FALSE(PartOfTapDrag(unit));
  // Each click is compared with the one just before it, not with the first of a series: 120 is 20
  // after 100 and belongs to a pair, while 190 is 70 after 120 and does not. The time is
  // remembered in either case.
  unit->start = 120;
  EXPECT_TRUE(PartOfTapDrag(unit));
  unit->start = 190;
  EXPECT_FALSE(PartOfTapDrag(unit));
  EXPECT_EQ(gLastTapDragClick, 190u);
  // The edit view declines the second click of a pair.
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* a = Child(edit, "a", 10, 10, 100, 30);
  a->HiliteAll();
  TTestUnit* click = Unit(R(20, 20, 21, 21), {Point{20, 20}, Point{20, 20}});
  // Only 20 after the 190 remembered above, so this click is declined although it lies on the
  // hilited child.
  click->start = 210;
  RefVar command(MakeCommand(kCmdClick, edit, reinterpret_cast<long>(click)));
  EXPECT_EQ(edit->RealDoCommand(command), 0);
}

TEST_F(EditViewTest, AClickOnTheSelectionDragsItWhenItHasItemsToDrag) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* a = Child(edit, "a", 10, 10, 100, 30);
  a->HiliteAll();
  TTestUnit* click = Unit(R(20, 20, 21, 21), {Point{20, 20}, Point{21, 21}});
  click->start = 1000;
  // Nothing to drag: not handled.
  EXPECT_FALSE(edit->HiliteClick(click->Stroke()));
  TTestDataView* b = Child(edit, "b", 10, 100, 100, 130, kDataViewClass,
                           ", viewAddDragInfoScript: func(items) begin vars.dragged := Length(items); "
                           "AddArraySlot(items, {types: ['text], dragRef: self, label: \"b\"}); true end");
  a->RemoveAllHilites();
  b->HiliteAll();
  TTestUnit* onB = Unit(R(20, 110, 21, 111), {Point{110, 20}, Point{111, 21}});
  // The child's script fills the list of drag items, and its true answer is what makes the click a
  // drag. The 0 stored by the script shows that it was called with an empty list.
  EXPECT_TRUE(edit->HiliteClick(onB->Stroke()));
  EXPECT_EQ(Int(Global("dragged")), 0);
  // Outside the selection, or with a tap pending, no drag.
  TTestUnit* away = Unit(R(150, 150, 151, 151), {Point{150, 150}, Point{151, 151}});
  EXPECT_FALSE(edit->HiliteClick(away->Stroke()));
  edit->tapPending = true;
  EXPECT_FALSE(edit->HiliteClick(onB->Stroke()));
}

TEST_F(EditViewTest, AScrubOverABoxSelectionDeletesEveryHilitedChild) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* a = Child(edit, "a", 10, 10, 50, 30);
  TTestDataView* b = Child(edit, "b", 100, 100, 150, 130);
  TTestDataView* c = Child(edit, "c", 160, 10, 190, 30);
  a->clickOptions = b->clickOptions = 3;
  a->HiliteAll();
  b->HiliteAll();
  edit->hiliteMask = kHiliteMaskAll;
  // The scrub lies over the first child alone. With the box showing, the selection counts as one
  // thing, so the hilited child far away goes as well, while the unhilited one stays.
  TTestUnit* unit = Unit(R(20, 15, 40, 25));
  EXPECT_EQ(Do(edit, kCmdScrub, unit), 1);
  EXPECT_FALSE(HasChild(edit, a));
  EXPECT_FALSE(HasChild(edit, b));
  EXPECT_TRUE(HasChild(edit, c));
  EXPECT_EQ(gRootView->keyView, edit);
  EXPECT_TRUE(gRootView->dropHilitesFirst);
  EXPECT_NE(TraceText().find("poof 20,15,40,25"), std::string::npos);
  EXPECT_EQ(unit->fStroke->fInkOffCount, 1);
}

TEST_F(EditViewTest, AScrubWithoutSelectionAsksTheChildren) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* a = Child(edit, "a", 10, 10, 50, 30);
  TTestDataView* b = Child(edit, "b", 100, 100, 150, 130);
  a->scrub = 5;
  TTestUnit* unit = Unit(R(5, 5, 60, 40));
  EXPECT_EQ(Do(edit, kCmdScrub, unit), 1);
  // The children are first asked with -1 for their scores, and the best answer, 5, is then passed
  // on in a second round. Only the first child scores, and it is the only one removed.
  EXPECT_EQ(TraceText().rfind("a scrub -1; b scrub -1; a scrub 5", 0), 0u) << TraceText();
  EXPECT_FALSE(HasChild(edit, a));
  EXPECT_TRUE(HasChild(edit, b));
  // Text flag 0x80 keeps a scrubbed child: it is asked to scrub itself instead.
  TEditView* keeping = Edit(0, 0, 200, 200, ", textFlags: 0x80");
  TTestDataView* kept = Child(keeping, "k", 10, 10, 50, 30);
  kept->scrub = 5;
  gDataViewTrace.clear();
  EXPECT_EQ(Do(keeping, kCmdScrub, unit), 1);
  EXPECT_EQ(TraceText().rfind("k scrub -1; k scrub 5; k scrub 5 do", 0), 0u) << TraceText();
  EXPECT_TRUE(HasChild(keeping, kept));
  // Nothing scrubbed: declined.
  TEditView* empty = Edit(0, 0, 200, 200);
  EXPECT_EQ(Do(empty, kCmdScrub, unit), 0);
}

TEST_F(EditViewTest, DeletingHilitedChildrenPassesOverAChildThatKeepsItsHilite) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* stubborn = Child(edit, "s", 10, 10, 50, 30);
  TTestDataView* a = Child(edit, "a", 60, 10, 90, 30);
  // This child keeps its hilite even after being told to delete it. It appears once in the trace:
  // deleting has to move on to the next child, since starting again at the first hilited one would
  // never end.
  stubborn->keepHilites = true;
  stubborn->HiliteAll();
  a->HiliteAll();
  edit->DeleteHilitedViews();
  EXPECT_EQ(TraceText(), "s delete; a delete");
  EXPECT_TRUE(HasChild(edit, stubborn));
  EXPECT_TRUE(stubborn->Hilited());
  EXPECT_FALSE(HasChild(edit, a));
  EXPECT_EQ(gRootView->keyView, edit);
}

TEST_F(EditViewTest, BackspaceWithNothingSelectedLeavesACaretAtTheStart) {
  TEditView* edit = Edit(0, 0, 200, 200);
  Child(edit, "a", 60, 10, 90, 30);
  // The parameter is the character code of a backspace. The key counts as handled although there
  // is nothing to delete, and the child that is not hilited stays.
  EXPECT_EQ(Do(edit, kCmdKeyDown, 8), 1);
  EXPECT_EQ(gRootView->keyView, edit);
  EXPECT_EQ(gRootView->selStart, 0);
  EXPECT_EQ(gRootView->selLength, 0);
  EXPECT_EQ(edit->children->Count(), 1);
}

TEST_F(EditViewTest, AShapeCommandNeedsTheBeautifiedShape) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestUnit* unit = Unit(R(0, 0, 10, 10));
  // The unit has no shape yet, and the command reports this by throwing the exception for lack of
  // memory instead of answering 0.
  ThrownView thrown = CatchView([&] { Do(edit, kCmdShape, unit); });
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.name, "evt.ex.outofmem");
  // Twelve zero bytes are a header without any points, which is enough for a child to be made. The
  // handle still belongs to the test, which disposes of it after the command.
  Handle shape = NewHandleClear(12);
  unit->shape = shape;
  unit->shapeType = 3;
  EXPECT_EQ(Do(edit, kCmdShape, unit), 1);
  EXPECT_EQ(edit->children->Count(), 1);
  DisposHandle(shape);
}

TEST_F(EditViewTest, RemovingAChildThatIsNotThereIsHandled) {
  TEditView* edit = Edit(0, 0, 200, 200);
  Child(edit, "a", 60, 10, 90, 30);
  // No child has this id. The command still answers 1 and leaves the children as they were, so a
  // remove that finds nothing does not travel on as an unhandled command.
  EXPECT_EQ(Do(edit, kCmdRemoveData, 999999), 1);
  EXPECT_EQ(edit->children->Count(), 1);
}

TEST_F(EditViewTest, RemovingTheCaretParagraphLeavesTheCaretWhereItBegan) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* paragraph = Child(edit, "p", 10, 40, 150, 60, kParagraphClass);
  SetPref("remoteWriting", TRUEREF);
  gRootView->SetKeyView(paragraph, 4, 0, false);
  // The data frame is fetched before the command because the view is gone afterwards. Removing
  // writes the caret's offset into this frame, and that slot is what lets the same frame put the
  // caret back at 4 when it is added again.
  RefVar data(paragraph->DataFrame());
  EXPECT_EQ(Do(edit, kCmdRemoveData, static_cast<long>(paragraph->id)), 1);
  EXPECT_EQ(gRootView->keyView, edit);
  EXPECT_EQ(Int(GetFrameSlotRef(data.Get(), Intern("insertOffset"))), 4);
  // Adding the data back puts the key view at the offset and takes the slot away.
  RefVar add(MakeCommand(kCmdAddData, edit, kNoParameter));
  CommandSetFrameParameter(add, data);
  gApplication->DispatchCommand(add);
  ASSERT_EQ(edit->children->Count(), 1);
  auto* back = static_cast<TView*>(edit->children->At(0));
  EXPECT_EQ(gRootView->keyView, back);
  EXPECT_EQ(gRootView->selStart, 4);
  EXPECT_EQ(FrameHasSlotRef(data.Get(), Intern("insertOffset")), 0);
}

TEST_F(EditViewTest, InkGoesToTheBestChildOrBecomesAnInkView) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* a = Child(edit, "a", 10, 10, 100, 30);
  a->inkScore = 2;
  RefVar ink(MakeCommand(kCmdInk, edit, kNoParameter));
  CommandSetFrameParameter(ink, RefVar(Evaluate("{bounds: {left: 0, top: 0, right: 5, bottom: 5}}")));
  EXPECT_EQ(edit->RealDoCommand(ink), 1);
  EXPECT_EQ(TraceText(), "a ink ask; a ink do");
  a->inkScore = 0;
  gDataViewTrace.clear();
  gEditViewServices.inkFromStrokeBundle = [](const RefVar&, Rect* bounds) -> Ref {
    *bounds = Rect{50, 60, 70, 90};
    return Intern("theInk");
  };
  // The same command is sent again with the child no longer interested. The new view's bounds come
  // from the service that converts the strokes, 60,50 to 90,70, and not from the bounds in the
  // command's frame.
  EXPECT_EQ(edit->RealDoCommand(ink), 1);
  EXPECT_EQ(TraceText(), "a ink ask; polygon 14 0 60,50,90,70 pen 1");
  ASSERT_EQ(edit->children->Count(), 2);
}

// A word recognizer that turns a word it cannot read into ink counts the word as handled by the
// command's result: with a result of 0 its strokes would be set aside and come back as the same ink.
TEST_F(EditViewTest, TakenInkAnswersAResultOfOneWhetherAChildOrTheEditViewTookIt) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* a = Child(edit, "a", 10, 10, 100, 30);
  gEditViewServices.inkFromStrokeBundle = [](const RefVar&, Rect* bounds) -> Ref {
    *bounds = Rect{50, 60, 70, 90};
    return Intern("theInk");
  };
  for (long score : {2L, 0L}) {
    a->inkScore = score;
    // A new command for each round, so that a result set in the first cannot be taken for the
    // answer of the second.
    RefVar ink(MakeCommand(kCmdInk, edit, kNoParameter));
    CommandSetFrameParameter(ink, RefVar(Evaluate("{bounds: {left: 0, top: 0, right: 5, bottom: 5}}")));
    EXPECT_EQ(gApplication->DispatchCommand(ink), 1) << "child score " << score;
  }
  // The second ink became an ink view of the edit view's own.
  EXPECT_EQ(edit->children->Count(), 2);
}

TEST_F(EditViewTest, IdleOfOtherKindsRunsTheIdleScript) {
  TEditView* edit = Edit(0, 0, 200, 200, ", viewIdleScript: func() 42");
  EXPECT_EQ(edit->Idle(1), 42);
  // The double tap idler is the edit view's own: it gets 0 and not the script's 42.
  EXPECT_EQ(edit->Idle(kDoubleTapIdler), 0);
}

}  // namespace edit_view_test

namespace edit_view_test {

TEST_F(EditViewTest, AHiliteStrokeOverTwoChildrenShowsTheResizeBox) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* a = Child(edit, "a", 10, 10, 50, 30);
  TTestDataView* b = Child(edit, "b", 60, 10, 90, 30);
  Child(edit, "c", 10, 150, 50, 170);
  a->clickOptions = b->clickOptions = 3;
  // The unit reaches across the first two children and not the third. Two hilited children widen
  // the mask so that the box shows; the second stroke ends at 55, before the child at 60, and one
  // child alone gets no box.
  TTestUnit* both = Unit(R(5, 5, 95, 35), {Point{5, 5}, Point{35, 95}});
  EXPECT_TRUE(edit->AddHiliter(both));
  EXPECT_TRUE(a->Hilited());
  EXPECT_TRUE(b->Hilited());
  EXPECT_EQ(edit->hiliteMask, kHiliteMaskAll);
  EXPECT_EQ(gRootView->keyView, edit);
  EXPECT_EQ(gRootView->selLength, 2);
  EXPECT_FALSE(edit->addingHilites);
  // One child: no box.
  edit->RemoveAllHilites();
  TTestUnit* one = Unit(R(5, 5, 55, 35), {Point{5, 5}, Point{35, 55}});
  EXPECT_TRUE(edit->AddHiliter(one));
  EXPECT_TRUE(a->Hilited());
  EXPECT_FALSE(b->Hilited());
  EXPECT_EQ(edit->hiliteMask, kHiliteMaskNoBox);
  EXPECT_EQ(gRootView->selLength, 1);
}

TEST_F(EditViewTest, ContextUnitsListTheShapesNearTheUnit) {
  TEditView* edit = Edit(0, 0, 200, 200);
  Child(edit, "near", 10, 10, 50, 30, kPolygonViewClass, ", points: 'nearPoints");
  Child(edit, "far", 150, 150, 190, 190, kPolygonViewClass, ", points: 'farPoints");
  Child(edit, "plain", 20, 20, 40, 40);
  static std::vector<std::string> made;
  static long list = 0;
  made.clear();
  // The unit's type counts only through this mapping: 7 stands for a shape and is handled, while 8
  // maps to 0 and is left to the view's general handling further down.
  gEditViewServices.getCommand = [](unsigned long type) -> long {
    return type == 7 ? static_cast<long>(kCmdShape) : 0L;
  };
  gEditViewServices.contextGravity = [] { return 10L; };
  // The address of a static stands in for the list. The view passes it on to addUnit without
  // looking inside, and it comes back as the command's result.
  gEditViewServices.newUnitList = []() -> void* { return &list; };
  gEditViewServices.makeGeneralShape = [](PUnitPublic*, const RefVar& points, const Rect&, long) -> void* {
    made.push_back(SymbolName(points.Get()));
    return &made;
  };
  gEditViewServices.addUnit = [](void* to, void*) { EXPECT_EQ(to, &list); };
  TTestUnit* unit = Unit(R(45, 25, 60, 40));
  unit->type = 7;
  RefVar command(MakeCommand(kCmdContextUnits, edit, reinterpret_cast<long>(unit)));
  // The child called plain overlaps the unit as well but is no polygon view, so no shape is made
  // from it. The far polygon lies more than the gravity of 10 away.
  EXPECT_EQ(edit->RealDoCommand(command), 1);
  EXPECT_EQ(made, std::vector<std::string>{"nearPoints"});
  EXPECT_EQ(CommandResult(command), reinterpret_cast<long>(&list));
  // Index parameter 0 not 0: every child is looked at.
  made.clear();
  CommandSetIndexParameter(command, 0, 1);
  edit->RealDoCommand(command);
  EXPECT_EQ(made, (std::vector<std::string>{"nearPoints", "farPoints"}));
  // A unit of another kind goes to the view's own handling.
  unit->type = 8;
  made.clear();
  EXPECT_EQ(edit->RealDoCommand(command), 0);
  EXPECT_TRUE(made.empty());
}

TEST_F(EditViewTest, ADoubleTapOpensTheKeypadInATextView) {
  TEditView* edit = Edit(0, 0, 200, 200, ", viewLineSpacing: 20");
  Child(edit, "a", 10, 10, 100, 30);
  static long opened = 0;
  opened = 0;
  gEditViewServices.openKeypadFor = [](TView*) { ++opened; };
  // Setting the flag stands for a first tap whose interval is still running, so the click event
  // counts as the second one. The children are sent a command before the keypad opens, and the
  // edit view takes the keys although the tap lies on a child.
  edit->tapPending = true;
  TTestUnit* unit = Unit(R(20, 20, 21, 21), {Point{20, 20}});
  RefVar command(MakeCommand(kCmdClickEvent, edit, reinterpret_cast<long>(unit)));
  EXPECT_EQ(edit->RealDoCommand(command), 1);
  EXPECT_FALSE(edit->tapPending);
  EXPECT_EQ(TraceText(), "a command 50");
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(gRootView->keyView, edit);
  EXPECT_FALSE(gAboutToOpenSoftKeyboard);
  // A view that takes no text leaves the double tap to its own handling.
  TEditView* shapes = Edit(0, 0, 200, 200, "", 0x10001);
  RefVar again(MakeCommand(kCmdClickEvent, shapes, reinterpret_cast<long>(unit)));
  EXPECT_EQ(shapes->RealDoCommand(again), 0);
  EXPECT_EQ(opened, 1);
}

TEST_F(EditViewTest, AnInkWordNoChildTakesBecomesAParagraphOfOneInkWord) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* a = Child(edit, "a", 10, 10, 100, 30);
  gEditViewServices.strokeBundleToInkWord = [](const RefVar&) -> Ref { return Intern("inkWord"); };
  gEditViewServices.getInkWordInfo = [](const RefVar&, long* width, long* ascent, long* descent) {
    *width = 30;
    *ascent = 10;
    *descent = 3;
  };
  RefVar command(MakeCommand(kCmdInkWord, edit, kNoParameter));
  CommandSetFrameParameter(command,
                           RefVar(Evaluate("{bounds: {left: 40, top: 100, right: 70, bottom: 115}}")));
  EXPECT_EQ(edit->RealDoCommand(command), 1);
  EXPECT_EQ(CommandResult(command), 1);
  // The one ink word in the new paragraph's text is shown in the trace as a question mark. Only
  // the start is compared, because the bounds come after it.
  EXPECT_EQ(TraceText().rfind("a inkword ask; paragraph ?", 0), 0u) << TraceText();
  EXPECT_EQ(edit->children->Count(), 2);
  // A child that takes it gets it.
  a->inkScore = 3;
  gDataViewTrace.clear();
  edit->RealDoCommand(command);
  EXPECT_EQ(TraceText(), "a inkword ask; a inkword do");
}

TEST_F(EditViewTest, InsertedItemsMakeAnEmptyParagraphAtTheCaret) {
  TEditView* edit = Edit(0, 0, 200, 200, ", viewLineSpacing: 20");
  static long inserted = 0;
  inserted = 0;
  gEditViewServices.paragraphInsertItems = [](TView*, const RefVar& items) {
    inserted = Length(items);
    return true;
  };
  RefVar command(MakeCommand(77, edit, kNoParameter));
  CommandSetFrameParameter(command, RefVar(Evaluate("[\"a\", \"b\"]")));
  // Not the key view: the view's own handling.
  EXPECT_EQ(edit->RealDoCommand(command), 0);
  Point p{35, 30};
  edit->HandleTap(p);
  EXPECT_EQ(edit->RealDoCommand(command), 1);
  EXPECT_EQ(inserted, 2);
  EXPECT_EQ(edit->children->Count(), 1);
  EXPECT_EQ(edit->caretRect.top, kUnsetRectTop);
  EXPECT_EQ(gRootView->keyView, edit->children->At(0));
}

TEST_F(EditViewTest, SelectedInkIsReadAgainInReadingOrder) {
  TEditView* edit = Edit(0, 0, 200, 200, "", 0x1001);
  TTestDataView* right =
      Child(edit, "right", 100, 10, 140, 30, kPolygonViewClass,
            ", ink: 'ink, realData: {viewBounds: {left: 100, top: 10, right: 140, bottom: 30}}");
  TTestDataView* left =
      Child(edit, "left", 10, 10, 50, 30, kPolygonViewClass,
            ", ink: 'ink, realData: {viewBounds: {left: 10, top: 10, right: 50, bottom: 30}}");
  TTestDataView* dot = Child(edit, "dot", 30, 2, 34, 6, kPolygonViewClass,
                             ", ink: 'ink, realData: {viewBounds: {left: 30, top: 2, right: 34, bottom: 6}}");
  TTestDataView* other = Child(edit, "other", 10, 100, 50, 130);
  // The right-hand child was added first, so the order left, right in the trace must come from
  // sorting by position. The dot of 4 by 4 pixels is removed without being read, and the view
  // without ink only loses its hilite.
  for (TTestDataView* view : {right, left, dot, other})
    view->HiliteAll();
  SetPref("remoteWriting", TRUEREF);
  EXPECT_TRUE(edit->RereadSelectedInk());
  EXPECT_EQ(TraceText(), "left command 25; right command 25");
  EXPECT_FALSE(HasChild(edit, dot));
  EXPECT_FALSE(other->Hilited());
  EXPECT_NE(GetPreference(RefVar(Intern("remoteWriting"))), NILREF);
  EXPECT_TRUE(gRootView->dropHilitesFirst);
  // Nothing that is ink: nothing to read.
  TEditView* plain = Edit(0, 0, 200, 200);
  Child(plain, "p", 10, 10, 50, 30)->HiliteAll();
  EXPECT_FALSE(plain->RereadSelectedInk());
}

}  // namespace edit_view_test

namespace edit_view_test {

TEST_F(EditViewTest, TheHilitesValueListsTheHilitedChildrensFirstElements) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* a = Child(edit, "a", 10, 10, 50, 30);
  Child(edit, "b", 60, 10, 90, 30);
  TTestDataView* c = Child(edit, "c", 10, 50, 50, 70);
  a->HiliteAll();
  c->HiliteAll();
  // Each hilited child adds the first element of its own answer, in the order of the children. The
  // unhilited one in between leaves no gap or nil in the array.
  RefVar value(edit->GetValue(RefVar(Intern("hilites")), RefVar(Intern("offset"))));
  ASSERT_TRUE(IsArray(value));
  ASSERT_EQ(Length(value), 2);
  EXPECT_EQ(GetArraySlotRef(value.Get(), 0), Intern("a"));
  EXPECT_EQ(GetArraySlotRef(value.Get(), 1), Intern("c"));
}

TEST_F(EditViewTest, HilitesAreDrawnInTwoPassesAndTheBoxWithItsBorder) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* a = Child(edit, "a", 50, 50, 100, 100);
  TTestDataView* b = Child(edit, "b", 110, 50, 150, 100);
  Child(edit, "c", 10, 150, 40, 180);
  a->clickOptions = b->clickOptions = 3;
  a->HiliteAll();
  b->HiliteAll();
  Rect all = GetCurrentPort()->portRect;
  EraseRect(&all);
  edit->DrawHiliting();
  // All children are drawn with the flag off before any is drawn with it on, so nothing from the
  // first pass can cover what the second has drawn for a neighbour.
  EXPECT_EQ(TraceText(), "a draw off; b draw off; a draw on; b draw on");
  auto black = [](long h, long v) { return GetPixel(&GetCurrentPort()->portBits, h, v) != 0; };
  // The right and bottom limits are not included, so neighbouring areas can share an edge without
  // looking at the same pixels twice.
  auto anyBlack = [&](long left, long top, long right, long bottom) {
    for (long v = top; v < bottom; ++v)
      for (long h = left; h < right; ++h)
        if (black(h, v)) return true;
    return false;
  };
  // Without the box no border; with it, a border 8 outside the selection, 4 thick.
  EXPECT_FALSE(anyBlack(0, 0, 200, 200));
  edit->hiliteMask = kHiliteMaskAll;
  edit->DrawHiliting();
  // The selection is 50,50 to 150,100. The border lies between that box grown by 4 and by 8, so
  // its outside runs from 42 to 158 across, and the area from 46,46 to 154,104 stays white.
  EXPECT_TRUE(anyBlack(42, 42, 158, 46));
  EXPECT_FALSE(anyBlack(46, 46, 154, 104));
  EXPECT_FALSE(anyBlack(0, 0, 42, 200));
  EXPECT_FALSE(anyBlack(158, 0, 200, 200));
  // Scale tracking's transform maps the border.
  EraseRect(&all);
  // The transform halves the box, so its right edge of 150 goes to 100 and the border ends at 108.
  // It is a global, and it is reset straight after drawing so that it cannot scale anything drawn
  // later.
  gEditViewTransform = TEditViewTransform{R(50, 50, 150, 100), R(50, 50, 100, 75)};
  edit->DrawHiliting();
  gEditViewTransform = TEditViewTransform{};
  EXPECT_TRUE(anyBlack(42, 42, 108, 46));
  EXPECT_FALSE(anyBlack(112, 0, 200, 200));
}

TEST_F(EditViewTest, ScriptsRunFirstWithTextFlag2000) {
  TEditView* edit = Edit(0, 0, 200, 200, ", textFlags: 0x2000, viewGestureScript: func(unit, id) id = 13");
  TTestDataView* a = Child(edit, "a", 10, 10, 50, 30);
  a->scrub = 5;
  TTestUnit* unit = Unit(R(5, 5, 60, 40));
  // The script answers true for the scrub, and so the children are never asked: the trace is empty
  // and the child that would have been scrubbed is still there.
  EXPECT_EQ(Do(edit, kCmdScrub, unit), 1);
  EXPECT_EQ(TraceText(), "");
  EXPECT_TRUE(HasChild(edit, a));
  // The script declines a line gesture and so does the edit view: the answer is 0, not the view's.
  unit->angle = 90;
  EXPECT_EQ(Do(edit, kCmdLineGesture, unit), 0);
  EXPECT_EQ(TraceText(), "a line 90");
}

TEST_F(EditViewTest, ANewWordReplacesTheHilitesOfTwoChildren) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* a = Child(edit, "a", 10, 10, 50, 30);
  TTestDataView* b = Child(edit, "b", 60, 10, 90, 30);
  a->HiliteAll();
  b->HiliteAll();
  gRootView->SetKeyView(edit, 0, 2, false);
  edit->caretRect = R(10, 50, 12, 60);
  // Besides the hilites, the key view and the caret are cleared too, so the new word cannot be
  // taken for input at the old place.
  edit->ResetHilitesForNewWord();
  EXPECT_FALSE(a->Hilited());
  EXPECT_FALSE(b->Hilited());
  EXPECT_EQ(gRootView->keyView, nullptr);
  EXPECT_EQ(edit->caretRect.top, kUnsetRectTop);
  // One polygon view: the key view is cleared and its hilites go.
  TTestDataView* shape = Child(edit, "s", 10, 100, 50, 130, kPolygonViewClass);
  shape->HiliteAll();
  gRootView->SetKeyView(edit, 0, 1, false);
  edit->ResetHilitesForNewWord();
  EXPECT_FALSE(shape->Hilited());
  EXPECT_EQ(gRootView->keyView, nullptr);
}

TEST_F(EditViewTest, AShapeRemovesTheInkItWasDrawnOver) {
  TEditView* edit = Edit(0, 0, 200, 200);
  TTestDataView* ink = Child(edit, "ink", 10, 10, 50, 30, kPolygonViewClass);
  TTestDataView* kept = Child(edit, "kept", 60, 10, 90, 30, kPolygonViewClass);
  TTestUnit* unit = Unit(R(0, 0, 100, 100));
  TTestUnit* group = Unit(R(0, 0, 100, 100));
  TTestUnit* stroke = Unit(R(0, 0, 10, 10));
  TTestUnit* fresh = Unit(R(0, 0, 10, 10));
  stroke->type = fresh->type = 0x5354524B;
  // A stroke names the ink view it came from by this id, and it sits one level down inside a
  // group, so the units have to be searched in depth. No stroke names the second ink view, and it
  // stays although the shape's unit covers it.
  stroke->contextID = static_cast<long>(ink->id);
  group->subs = {stroke};
  unit->subs = {group, fresh};
  Handle shape = NewHandleClear(12);
  unit->shape = shape;
  unit->shapeType = 3;
  // The ids are read while both views exist, since the command removes one of them.
  const long inkID = static_cast<long>(ink->id);
  const long keptID = static_cast<long>(kept->id);
  EXPECT_EQ(Do(edit, kCmdShape, unit), 1);
  // By id: the new shape may take the removed view's place in memory.
  EXPECT_EQ(edit->FindID(inkID), nullptr);
  EXPECT_EQ(edit->FindID(keptID), kept);
  EXPECT_EQ(edit->children->Count(), 2);  // the kept ink and the new shape
  DisposHandle(shape);
}

TEST_F(EditViewTest, TheViewHasItsSayInNewFormsAndTheNextStyleIsUsedOnce) {
  TEditView* edit = Edit(0, 0, 200, 200,
                         ", editAddWordScript: func(form, box) begin vars.trace := [box.left, box.top]; "
                         "form.viewBounds := {left: 5, top: 6, right: 55, bottom: 26}; form end");
  // A style waiting in this global is used for one new paragraph and then set to nil. The second
  // word therefore falls back to the user's font of 10 << 10.
  Evaluate("vars.nextStyle := 12 << 10");
  static Ref usedStyle = NILREF;
  gEditViewServices.makeParagraphForm = [](const UniChar*, unsigned long, const Rect& bounds,
                                           const RefVar& info) -> Ref {
    RefVar styles(GetFrameSlotRef(info.Get(), Intern("styles")));
    // The style is at index 1 of the styles array. Keeping it in a static as a plain reference
    // works here because the styles used are integers, not objects.
    usedStyle = GetArraySlotRef(styles.Get(), 1);
    RefVar form(AllocateFrame());
    SetFrameSlot(form, RefVar(Intern("viewClass")), RefVar(MAKEINT(83)));
    SetFrameSlot(form, RefVar(Intern("viewFlags")), RefVar(MAKEINT(1)));
    SetFrameSlot(form, RefVar(Intern("viewBounds")), RefVar(ToObject(bounds)));
    return form.Get();
  };
  TTestUnit* unit = Unit(R(60, 40, 100, 56));
  unit->word = u"hi";
  EXPECT_TRUE(edit->HandleWordUnit(unit));
  EXPECT_EQ(usedStyle, MAKEINT(12 << 10));
  EXPECT_EQ(Global("nextStyle"), NILREF);
  RefVar trace(Global("trace"));
  ASSERT_TRUE(IsArray(trace));
  EXPECT_EQ(Int(GetArraySlotRef(trace.Get(), 0)), 60);
  // The script was given the word's box, whose left is 60, and replaced the bounds in the form.
  // The view made from the form uses the script's bounds and not the box.
  auto* added = static_cast<TView*>(edit->children->At(0));
  EXPECT_EQ(added->viewBounds, R(5, 6, 55, 26));
  // The next word takes the user's font.
  edit->HandleWordUnit(unit);
  EXPECT_EQ(usedStyle, MAKEINT(10 << 10));
}

}  // namespace edit_view_test
