// View objects: the root view, fields after construction, the shared empty child list, placement
// behind floating children, the command result protocol, construction and deletion traces, the
// clipper, flags written back for scripts, the dump's format, and views that scripts close while an
// operation on them still runs.
#include <gtest/gtest.h>

#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectExceptions.h"
#include "tests/support/views/ViewTestHost.h"
#include "views/core/ViewErrors.h"

namespace {

// Each test compiles template source, opens it as views and looks at the result from both sides:
// the C++ fields of a view and the slots of its context frame, which viewCObject ties together.
// Scripts report through script globals such as the trace array, so the order in which they ran
// can be compared as text. Many tests close views, from C++ or from a script in the middle of an
// operation, and then expect LiveViewCount to be back at 1, the root view. A view pointer must not
// be followed after that, so contexts are held in RefVars beforehand.
class ViewObjectsTest : public ViewTest {
 protected:
  // A trace list that scripts append to as `trace`.
  void StartTrace() {
    RefVar vars(gVarFrame);
    // A fresh array replaces the last one, so a test can call this again halfway to see only the
    // later steps.
    SetSlot(vars, "trace", RefVar(MakeArray(0)));
  }
  // Joins the symbols with single spaces, puts ? for an item that is not a symbol, and gives an
  // empty text when trace is not an array.
  std::string Trace() {
    RefVar trace(Global("trace"));
    std::string text;
    for (long k = 0; IsArray(trace) && k < Length(trace); ++k) {
      Ref item = GetArraySlotRef(trace, k);
      text += (text.empty() ? "" : " ") + std::string(IsSymbol(item) ? SymbolName(item) : "?");
    }
    return text;
  }
};

TEST_F(ViewObjectsTest, InitViewSystemMakesOneRootViewOverTheScreen) {
  ASSERT_NE(gRootView, nullptr);
  EXPECT_EQ(gRootView->ClassID(), kViewClassRoot);
  EXPECT_TRUE(gRootView->DerivedFrom(kViewClassView));
  EXPECT_TRUE(IsRootView(gRootView));
  EXPECT_EQ(gRootView->viewBounds, R(0, 0, kScreenWidth, kScreenHeight));
  EXPECT_EQ(gRootView->viewFlags, vVisible | vApplication);
  EXPECT_EQ(gRootView->viewFormat, 1u);
  EXPECT_EQ(gRootView->id, 1);
  RefVar params(Global("displayParams"));
  EXPECT_EQ(Int(Slot(params, "appAreaWidth")), kScreenWidth);
  EXPECT_EQ(Int(Slot(params, "appAreaHeight")), kScreenHeight);
  EXPECT_EQ(Int(Slot(params, "appAreaGlobalLeft")), 0);
  TRootView* root = gRootView;
  InitViewSystem();
  EXPECT_EQ(gRootView, root);
  EXPECT_EQ(LiveViewCount(), 1);
  EXPECT_NE(gApplication, nullptr);
}

TEST_F(ViewObjectsTest, FieldsAfterConstruction) {
  TView* view = Open(
      "{viewClass: 74, viewFlags: -1, viewFormat: -1, viewJustify: 0,"
      " viewBounds: {left: 10, top: 20, right: 110, bottom: 60}}");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->id, 2);
  EXPECT_EQ(view->parent, gRootView);
  // In 30 bits -1 is 0x3FFFFFFF. The format keeps all of it, while the flags field keeps the low
  // 28 bits.
  EXPECT_EQ(view->viewFlags, 0x0FFFFFFFu);
  EXPECT_EQ(view->viewFormat, 0x3FFFFFFFu);
  EXPECT_EQ(view->viewBounds, R(10, 20, 110, 60));
  EXPECT_EQ(view->children, TView::gEmptyViewList);
  EXPECT_EQ(view->cacheBits1, 0xFFFFu);
  // Slots found absent while building are known absent; the others may exist.
  EXPECT_FALSE(view->CacheBit(kCacheAllocateContext));
  EXPECT_TRUE(view->CacheBit(kCacheViewFlags));
  EXPECT_TRUE(view->CacheBit(kCacheViewJustify));
  RefVar context(view->context.Get());
  EXPECT_EQ(Slot(context, "viewCObject"), AddressToRef(view));
  EXPECT_EQ(Slot(context, "_parent"), gRootView->context.Get());
  EXPECT_EQ(GetView(context), view);
  // A view directly under the root gets a clipper and a visible region; a deeper one gets neither,
  // as the next test shows for a child.
  EXPECT_NE(view->Clipper(), nullptr);
  EXPECT_TRUE(view->HasVisRgn());
  EXPECT_EQ(gRootView->children->Count(), 1);
}

TEST_F(ViewObjectsTest, AChildLeavesTheSharedEmptyListAndComesBack) {
  TView* parent =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 100, bottom: 100}}");
  EXPECT_EQ(parent->children, TView::gEmptyViewList);
  TView* child =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 10, bottom: 10}}", parent);
  // The empty list is one object shared by childless views, so the first child has to go into a
  // list of the parent's own; adding it to the shared one would give other childless views that
  // child too.
  EXPECT_NE(parent->children, TView::gEmptyViewList);
  EXPECT_EQ(parent->children->Count(), 1);
  EXPECT_EQ(child->Clipper(), nullptr);
  EXPECT_FALSE(child->HasVisRgn());
  child->RemoveView();
  EXPECT_EQ(parent->children, TView::gEmptyViewList);
  EXPECT_EQ(TView::gEmptyViewList->Count(), 0);
}

TEST_F(ViewObjectsTest, NewChildrenLandBehindFloatingOnes) {
  TView* parent =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 100, bottom: 100}}");
  const char* plain = "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 10, bottom: 10}}";
  const char* floating =
      "{viewClass: 74, viewFlags: 0x41, viewBounds: {left: 0, top: 0, right: 10, bottom: 10}}";
  TView* a = Open(plain, parent);
  TView* f1 = Open(floating, parent);
  TView* b = Open(plain, parent);
  TView* f2 = Open(floating, parent);
  TView* c = Open(plain, parent);
  ASSERT_EQ(parent->children->Count(), 5);
  // A plain view goes in before the first floating one (flag 0x40) and a floating one at the end,
  // so each group keeps its order of opening: a f1, then a b f1, then a b f1 f2, then a b c f1 f2.
  TView* expected[] = {a, b, c, f1, f2};
  for (long k = 0; k < 5; ++k)
    EXPECT_EQ(parent->children->At(k), expected[k]) << k;
}

// Gives back a preset answer to a command and counts the calls, so a test can choose what each
// view in the chain answers and see whether the command got as far as this one.
class TCommandView : public TView {
 public:
  long RealDoCommand(const RefVar&) override {
    ++calls;
    return answer;
  }
  long answer = 0;
  long calls = 0;
};

TEST_F(ViewObjectsTest, DoCommandStopsUnlessTheAnswerIsZeroAndTwoMeansNotHandled) {
  RefVar parentTemplate(
      Template("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}"));
  RefVar childTemplate(
      Template("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 5, bottom: 5}}"));
  auto* parent = new TCommandView;
  // Built by hand because no viewClass number in a template leads to TCommandView. The parent
  // comes first, since the child's Constructor takes it as an argument.
  parent->Constructor(RefVar(TView::BuildContext(parentTemplate, true)), gRootView);
  auto* child = new TCommandView;
  child->Constructor(RefVar(TView::BuildContext(childTemplate, true)), parent);
  // An answer of 0 passes the command to the parent; any other stops it, and the result is true
  // except for 2. So {2, 1} gives false without asking the parent, {0, 1} gives the parent's true,
  // and {0, 0} runs on to the root and ends false. 0x102 counts as 2 and 0x101 as 1.
  const struct {
    long childAnswer, parentAnswer;
    bool result;
    long parentCalls;
  } kCases[] = {{1, 0, true, 0},  {2, 1, false, 0}, {3, 0, true, 0},      {0, 1, true, 1},
                {0, 2, false, 1}, {0, 0, false, 1}, {0, 0x102, false, 1}, {0x101, 0, true, 0}};
  for (const auto& c : kCases) {
    child->answer = c.childAnswer;
    parent->answer = c.parentAnswer;
    parent->calls = 0;
    EXPECT_EQ(child->DoCommand(gNoRef), c.result) << c.childAnswer << " " << c.parentAnswer;
    EXPECT_EQ(parent->calls, c.parentCalls) << c.childAnswer << " " << c.parentAnswer;
  }
  // The root view asks nobody further.
  EXPECT_FALSE(gRootView->DoCommand(gNoRef));
  // Disposes of the child as well, so neither view may be deleted by hand after this.
  parent->RemoveView();
}

TEST_F(ViewObjectsTest, ConstructionRunsItsStepsInOrder) {
  StartTrace();
  TView* view = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 5, top: 5, right: 50, bottom: 50}, declareSelf: "
      "'base,"
      " allocateContext: ['helper, {viewClass: 74, viewBounds: {left: 0, top: 0, right: 1, bottom: 1}, tag: "
      "1}],"
      " stepAllocateContext: ['stepHelper, {viewClass: 74, tag: 2}],"
      " viewSetupFormScript: func() begin AddArraySlot(trace, 'form);"
      "   if self.helper.tag <> 1 or self.stepHelper.tag <> 2 then AddArraySlot(trace, 'noHelpers) end,"
      " viewSetupChildrenScript: func() AddArraySlot(trace, 'children),"
      " stepChildren: [{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 4, bottom: 4},"
      "   viewSetupFormScript: func() AddArraySlot(trace, 'childForm),"
      "   viewSetupDoneScript: func() AddArraySlot(trace, 'childDone)}],"
      " viewSetupDoneScript: func() AddArraySlot(trace, 'done),"
      " viewQuitScript: func() begin AddArraySlot(trace, 'quit); 'postQuit end,"
      " viewPostQuitScript: func() AddArraySlot(trace, 'postQuit)}");
  ASSERT_NE(view, nullptr);
  // A child is built from form to done between its parent's children and done steps. The helper
  // frames exist before the form script runs, otherwise noHelpers would stand in the trace.
  EXPECT_EQ(Trace(), "form children childForm childDone done");
  RefVar context(view->context.Get());
  EXPECT_EQ(Slot(context, "base"), context.Get());
  RefVar helper(Slot(context, "helper"));
  ASSERT_TRUE(IsFrame(helper));
  EXPECT_EQ(Slot(helper, "_parent"), context.Get());
  EXPECT_EQ(Int(Slot(helper, "tag")), 1);
  EXPECT_TRUE(IsFrame(Slot(context, "stepHelper")));
  EXPECT_EQ(view->children->Count(), 1);
  TView* child = static_cast<TView*>(view->children->At(0));
  RefVar childContext(child->context.Get());
  StartTrace();
  view->RemoveView();
  // The quit script runs before the children go; the post-quit script after them.
  EXPECT_EQ(Trace(), "quit postQuit");
  // The context frames outlive their views, so the slots that were set up for a view have to be
  // cleared when it goes.
  EXPECT_EQ(Slot(context, "viewCObject"), NILREF);
  EXPECT_EQ(Slot(childContext, "viewCObject"), NILREF);
  EXPECT_EQ(Slot(context, "helper"), NILREF);
  EXPECT_EQ(Slot(context, "stepHelper"), NILREF);
  EXPECT_EQ(Slot(context, "viewclipper"), NILREF);
  EXPECT_EQ(GetView(context), nullptr);
  EXPECT_EQ(LiveViewCount(), 1);
}

// The form script closes the view while it is still being built, so building ends with an
// exception instead of handing back a dead view, and nothing stays in the root's list.
TEST_F(ViewObjectsTest, AViewThatItsSetupClosesIsRefused) {
  RefVar viewTemplate(
      Template("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9},"
               " viewSetupFormScript: func() CloseView(self)}"));
  RefVar context(TView::BuildContext(viewTemplate, true));
  ThrownView thrown = CatchView([&] { TView::BuildView(gRootView, context); });
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.name, "evt.ex");
  EXPECT_EQ(thrown.code, kViewErrBadClass);
  EXPECT_EQ(Slot(context, "viewCObject"), NILREF);
  EXPECT_EQ(gRootView->children, TView::gEmptyViewList);
  EXPECT_EQ(LiveViewCount(), 1);
}

TEST_F(ViewObjectsTest, AViewClosedByItsOwnSetupFlagsIsRefusedWithTheFlagsCleared) {
  // A set-up that leaves the view closing (both bits) without deleting it.
  class TClosingSetup : public TView {
   public:
    void SetupForm() override { viewFlags |= vClosing; }
  };
  RefVar viewTemplate(
      Template("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}"));
  RefVar context(TView::BuildContext(viewTemplate, true));
  auto* view = new TClosingSetup;
  ThrownView thrown;
  {
    // The operation spans the throw, the reads of the view after it and the removal. The thrown
    // record is declared outside, so its code can still be checked when the view is gone.
    TViewOperation operation(view);
    thrown = CatchView([&] { view->Constructor(context, gRootView); });
    // Clearing vClosing alone would leave a visible, half-built view, so vVisible and vBuilding go
    // too, and the context's slot gets the resulting 0.
    EXPECT_EQ(view->viewFlags & (vVisible | vBuilding | vClosing), 0u);
    EXPECT_EQ(Int(Slot(context, "viewFlags")), 0);
    view->RemoveView();
  }
  EXPECT_EQ(thrown.code, kViewErrBadClass);
}

TEST_F(ViewObjectsTest, TemplateFaults) {
  const struct {
    const char* source;
    const char* name;
    long code;
    const char* message;
  } kCases[] = {
      {"{viewClass: 74, viewFlags: 1}", "evt.ex", kViewErrNoBounds, ""},
      {"{viewClass: 74, viewFlags: 1, viewBounds: 5}", "evt.ex.msg", 0, "bad bounds frame"},
      {"{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0}}", "evt.ex.msg", 0, "bad bounds frame"},
      {"{viewClass: 73, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 1, bottom: 1}}", "evt.ex",
       kViewErrBadClass, ""},
      {"{viewClass: 109, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 1, bottom: 1}}", "evt.ex",
       kViewErrBadClass, ""},
      {"{viewClass: 74, viewFlags: 'x, viewBounds: {left: 0, top: 0, right: 1, bottom: 1}}",
       "evt.ex.fr.type;type.ref.frame", -48406, ""},
  };
  for (const auto& c : kCases) {
    RefVar viewTemplate(Template(c.source));
    // Built outside CatchView, because the fault has to come from BuildView and not from making
    // the context.
    RefVar context(TView::BuildContext(viewTemplate, true));
    ThrownView thrown = CatchView([&] { TView::BuildView(gRootView, context); });
    EXPECT_TRUE(thrown.thrown) << c.source;
    EXPECT_EQ(thrown.name, c.name) << c.source;
    EXPECT_EQ(thrown.code, c.code) << c.source;
    EXPECT_EQ(thrown.message, c.message) << c.source;
    // A failed build has to take its view out again, or the next row would start with more than
    // the root view.
    EXPECT_EQ(gRootView->children, TView::gEmptyViewList) << c.source;
    EXPECT_EQ(LiveViewCount(), 1) << c.source;
  }
}

TEST_F(ViewObjectsTest, DeletionCompletesWhenTheQuitScriptThrows) {
  TView* view = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9},"
      " viewChildren: [{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 1, bottom: 1},"
      "   viewQuitScript: func() Throw('|evt.ex.msg|, \"no\")}],"
      " viewQuitScript: func() Throw('|evt.ex.msg|, \"no\")}");
  // The root view, the view and its child. The latter two have quit scripts that throw, so an
  // exception let through at either level would leave a view or its slot behind.
  ASSERT_EQ(LiveViewCount(), 3);
  RefVar context(view->context.Get());
  view->RemoveView();
  EXPECT_EQ(LiveViewCount(), 1);
  EXPECT_EQ(Slot(context, "viewCObject"), NILREF);
  EXPECT_EQ(gRootView->children, TView::gEmptyViewList);
}

TEST_F(ViewObjectsTest, FlagsSeenByScriptsAreWrittenBack) {
  TView* view = Open("{viewClass: 74, viewFlags: 0x201, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  RefVar context(view->context.Get());
  RefVar flagsTag(Intern("viewFlags"));
  EXPECT_FALSE(FrameHasSlotRef(context, flagsTag));
  view->SetFlags(vSelected);
  // The template holds 0x201 and the context had no slot of its own; setting vSelected gives it
  // one with 0x201 + 0x2000000.
  EXPECT_EQ(Int(GetFrameSlotRef(context, flagsTag)), 0x2000201);
  view->ClearFlags(vVisible);
  EXPECT_EQ(Int(GetFrameSlotRef(context, flagsTag)), 0x2000200);
  // Other bits change the field only.
  view->SetFlags(vMarked | vClipping);
  // From here the frame lags behind viewFlags, so the slot cannot be relied on for these bits.
  EXPECT_EQ(Int(GetFrameSlotRef(context, flagsTag)), 0x2000200);
  EXPECT_EQ(view->viewFlags, vSelected | vClickable | vMarked | vClipping);
}

TEST_F(ViewObjectsTest, BoundsFromChildrenTakeTheirUnion) {
  TView* view = Open(
      "{viewClass: 74, viewFlags: 1, viewJustify: 0x8000, viewBounds: {left: 0, top: 0, right: 100, bottom: "
      "100},"
      " viewChildren: [{viewClass: 74, viewFlags: 1, viewBounds: {left: 10, top: 10, right: 20, bottom: 10}},"
      "                {viewClass: 74, viewFlags: 1, viewBounds: {left: 5, top: 30, right: 25, bottom: "
      "40}}]}");
  // The first child has no height, but its top of 10 still counts. Left 5 to right 25 gives a
  // width of 20, and top 10 to bottom 40 a height of 30; without the empty child the height would
  // be 10.
  EXPECT_EQ(view->viewBounds, R(0, 0, 20, 30));
  RefVar bounds(Slot(view, "viewBounds"));
  Rect written;
  ASSERT_TRUE(FromObject(bounds, written));
  EXPECT_EQ(written, R(0, 0, 20, 30));
  // Aligned at the right and the bottom instead.
  TView* other = Open(
      "{viewClass: 74, viewFlags: 1, viewJustify: 0x80A0, viewBounds: {left: 0, top: 0, right: 100, bottom: "
      "100},"
      " viewChildren: [{viewClass: 74, viewFlags: 1, viewBounds: {left: 10, top: 10, right: 20, bottom: 10}},"
      "                {viewClass: 74, viewFlags: 1, viewBounds: {left: 5, top: 30, right: 25, bottom: "
      "40}}]}");
  EXPECT_EQ(other->viewBounds.right - other->viewBounds.left, 20);
  EXPECT_EQ(other->viewBounds.bottom - other->viewBounds.top, 30);
}

TEST_F(ViewObjectsTest, DumpListsTheTreeWithFlagNames) {
  TView* view = Open(
      "{viewClass: 74, viewFlags: 0x1FFFE81, debug: \"topView\", viewBounds: {left: 1, top: 2, right: 30, "
      "bottom: 40},"
      " viewChildren: [{viewClass: 74, viewFlags: 0x201, debug: 'aChildWithALongName,"
      "   viewBounds: {left: 0, top: 0, right: 5, bottom: 6}}]}");
  fOutput.text.clear();
  view->Dump(0);
  TView* child = static_cast<TView*>(view->children->At(0));
  char expected[400];
  // A child gets one bar in front and its name is cut to 12 characters, then both are padded to 20
  // columns. Its bounds are global, (0, 0, 5, 6) moved by (1, 2). It opened with 0x201 and is
  // listed with 281, the added 0x80 being vWriteProtected, which its parent has too.
  std::snprintf(expected, sizeof expected,
                "topView             "
                "     #%lX [  1,  2, 30, 40]  1FFFE81 vVisible vWriteProtected vAnythingAllowed\n"
                "|aChildWithAL       "
                "     #%lX [  1,  2,  6,  8]      281 vVisible vWriteProtected vClickable\n",
                static_cast<unsigned long>(view->context.Get()),
                static_cast<unsigned long>(child->context.Get()));
  EXPECT_EQ(fOutput.text, expected);
}

TEST_F(ViewObjectsTest, ForgedOrStaleAddressesNameNoView) {
  TView* view = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  RefVar context(view->context.Get());
  RefVar copy(Clone(context));
  // GetView goes by whether the address belongs to a live view, so a copied frame names the view
  // just as its own context does, until the view goes.
  EXPECT_EQ(GetView(copy), view);
  // A clipper address a script wrote names no clipper.
  RefVar clipperTag(Intern("viewclipper"));
  RefVar realClipper(GetFrameSlotRef(context, clipperTag));
  SetFrameSlot(context, clipperTag, RefVar(MAKEINT(0x12340)));
  EXPECT_EQ(view->Clipper(), nullptr);
  SetFrameSlot(context, clipperTag, realClipper);
  view->RemoveView();
  // The copy still holds the freed view's address.
  EXPECT_NE(Slot(copy, "viewCObject"), NILREF);
  EXPECT_EQ(GetView(copy), nullptr);
  SetSlot(copy, "viewCObject", RefVar(MAKEINT(0x40000)));
  EXPECT_EQ(GetView(copy), nullptr);
  ThrownView thrown = CatchView([&] { FailGetView(copy); });
  EXPECT_EQ(thrown.message, "nil view");
}

TEST_F(ViewObjectsTest, AChangeScriptThatClosesItsOwnViewEndsTheChange) {
  TView* view = Open(
      "{viewClass: 74, viewFlags: 0x08000001, viewBounds: {left: 0, top: 0, right: 9, bottom: 9},"
      " viewChangedScript: func(slot, frame) CloseView(self)}");
  RefVar slot(Intern("anything"));
  gRootView->InvalidateRect(R(0, 0, 0, 0), nullptr);
  // The view is deleted inside this call, so SetValue has to return without touching it, and the
  // test may not use the pointer afterwards.
  view->SetValue(slot, RefVar(MAKEINT(3)));
  EXPECT_EQ(gRootView->children, TView::gEmptyViewList);
  EXPECT_EQ(LiveViewCount(), 1);
}

TEST_F(ViewObjectsTest, ASetupDoneScriptThatClosesItsParentEndsTheBuilding) {
  StartTrace();
  TView* view = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 50, bottom: 50},"
      " viewSetupDoneScript: func() AddArraySlot(trace, 'parentDone),"
      " stepChildren: [{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 5, bottom: 5},"
      "                  viewSetupDoneScript: func() CloseView(_parent)},"
      "                {viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 5, bottom: 5},"
      "                  viewSetupFormScript: func() AddArraySlot(trace, 'secondChild)}]}");
  // The first child's done script removes the parent and with it the child whose script is
  // running. Building then has to stop at once: the second child is never started, parentDone is
  // not traced, and Open has no view to give back.
  EXPECT_EQ(view, nullptr);
  EXPECT_EQ(Trace(), "");
  EXPECT_EQ(gRootView->children, TView::gEmptyViewList);
  EXPECT_EQ(LiveViewCount(), 1);
}

TEST_F(ViewObjectsTest, VisibleDeepLooksUpToTheRoot) {
  TView* parent = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 50, bottom: 50}}");
  TView* child =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 5, bottom: 5}}", parent);
  EXPECT_TRUE(child->VisibleDeep());
  // The child's own vVisible bit stays set; only the parent's is cleared, so the false answer has
  // to come from the walk up the parents.
  parent->ClearFlags(vVisible);
  EXPECT_FALSE(child->VisibleDeep());
  EXPECT_TRUE(child->DerivedFrom(kViewClassView));
  EXPECT_FALSE(child->DerivedFrom(kViewClassRoot));
}

}  // namespace

namespace {

TEST_F(ViewObjectsTest, AQuitScriptThatClosesTheParentLetsBothDeletionsFinish) {
  TView* parent = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 50, bottom: 50},"
      " stepChildren: [{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 5, bottom: 5},"
      "                  viewQuitScript: func() CloseView(_parent)},"
      "                {viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 5, bottom: 5}}]}");
  ASSERT_EQ(LiveViewCount(), 4);
  TView* child = static_cast<TView*>(parent->children->At(0));
  // The parent's deletion starts inside the child's and covers that same child and its sibling.
  // Each view has to be deleted just once, which takes the four live views down to the root.
  child->RemoveView();
  EXPECT_EQ(LiveViewCount(), 1);
  EXPECT_EQ(gRootView->children, TView::gEmptyViewList);
}

TEST_F(ViewObjectsTest, AChangeScriptThatClosesTheParentEndsTheChange) {
  TView* parent = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 50, bottom: 50},"
      " stepChildren: [{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 5, bottom: 5},"
      "                  viewChangedScript: func(slot, frame) CloseView(_parent)}]}");
  TView* child = static_cast<TView*>(parent->children->At(0));
  // The script removes the parent, which takes along the child whose SetValue is still running;
  // both pointers are dead after this line.
  child->SetValue(RefVar(Intern("viewBounds")), RefVar(ToObject(R(1, 1, 6, 6))));
  EXPECT_EQ(LiveViewCount(), 1);
  // The root view stays whatever a script asks.
  RefVar rootContext(gRootView->context.Get());
  gRootView->RemoveView();
  EXPECT_EQ(LiveViewCount(), 1);
  EXPECT_EQ(GetView(rootContext), gRootView);
}

}  // namespace
