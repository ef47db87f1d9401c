// The view functions for scripts: their registration against the native table (once and twice), the
// methods every view finds through the root view, the small functions, what each answers before the
// views start, and the view tree, visibility, hilite and caret functions called from scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "interpreter/Functions.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectIterator.h"
#include "objects/ObjectSystem.h"
#include "objects/Symbols.h"
#include "tests/support/views/ScriptedPen.h"
#include "tests/support/views/ViewFunctionsHost.h"
#include "views/core/Application.h"
#include "views/core/RootView.h"
#include "views/core/ViewFunctions.h"

namespace view_functions_test {

// Native identifiers hold their section number above the low 14 bits. The registration test shifts
// an identifier right by 14 and compares the result with this value, so section 35 spans 35 *
// 16384 = 573440 up to 589823.
constexpr uint32_t kViewsSection = 35;

// Tests hand a C++ view to a script by storing its frame in a slot of gVarFrame under a short name
// such as v, then evaluating source that uses that name. The slot has to be set before the source
// runs.
class ViewFunctionsTest : public ViewFunctionsHostTest {
 protected:
  // Compares with TRUEREF itself, so a script that answers an integer or a frame counts as false
  // here. A false result therefore does not show that the answer was NIL; tests that need NIL
  // compare with NILREF instead.
  static bool IsTrue(const char* source) { return Evaluate(source) == TRUEREF; }
  // The value of an expression evaluated as a method of the view (global functions get it as their
  // receiver).
  static Ref Within(TView* view, const std::string& body) {
    // The function is stored in the view's own frame as slot M and sent as a message, which makes
    // the view the receiver when the body runs. Evaluating the source "func() ..." here gives the
    // function without running its body. Both M and the variable within stay behind and are
    // overwritten by the next call.
    RefVar frame(Frame(view));
    SetSlot(frame, "M", RefVar(Evaluate(("func() " + body).c_str())));
    SetSlot(RefVar(gVarFrame), "within", frame);
    return Evaluate("within:M()");
  }
};

// Every row of the views' section binds a function with the row's count; a second registration (as
// the display's start-up makes) changes no binding and adds no global.
TEST_F(ViewFunctionsTest, EveryRowOfTheViewsSectionIsBoundOnceAndAgain) {
  // Collects function and argument count pairs in table order, so comparing two results with ==
  // catches a binding that was changed, lost or moved. The expectations inside run again on the
  // second call, which checks each row after the repeated registration too.
  auto bindings = [] {
    std::vector<std::pair<void*, long>> found;
    auto each = [&](const ROMNativeEntry* rows, long count) {
      for (long k = 0; k < count; ++k) {
        if ((rows[k].identifier >> 14) != kViewsSection) continue;
        // Starts at -1 so that a lookup which leaves the count untouched cannot pass for a
        // function without arguments.
        long argCount = -1;
        void* function = ResolveNativeFunction(rows[k].identifier, &argCount);
        EXPECT_NE(function, nullptr) << rows[k].hostName;
        EXPECT_EQ(argCount, rows[k].argCount) << rows[k].hostName;
        found.emplace_back(function, argCount);
      }
    };
    each(gROMNativeEntries, gROMNativeCount);
    each(gROMMethodEntries, gROMMethodCount);
    return found;
  };
  auto first = bindings();
  // A lower bound instead of the exact number, so adding rows to the section does not break the
  // test, while a filter that matches almost nothing does.
  EXPECT_GE(first.size(), 80U);
  // Taken before the repeated registration: a name added a second time under another key would
  // make the function frame longer than this.
  long globals = Length(RefVar(gFunctionFrame));
  RegisterViewNatives();
  RegisterViewExtraNatives();
  InstallHostNatives();
  EXPECT_EQ(bindings(), first);
  EXPECT_EQ(Length(RefVar(gFunctionFrame)), globals);
  // Script names are the host names without F, X and the encoded arguments.
  for (const char* name : {"GetView", "RelBounds", "SetHilite", "SetHiliteNoUpdate", "TableLookup", "GetRoot",
                           "KeyboardInput", "IdleViews", "Visible", "GetViewFlags"}) {
    RefVar tag(Intern(name));
    EXPECT_TRUE(NOTNIL(GetFrameSlotRef(gFunctionFrame, tag.Get()))) << name;
  }
}

TEST_F(ViewFunctionsTest, EveryMethodIsFoundFromAViewFrameInItsOwnCase) {
  // The template names none of the methods looked up below, so finding them shows that the view's
  // frame inherits them.
  TView* view = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  RefVar frame(Frame(view));
  const std::vector<std::pair<const char*, long>> methods = {
      {"Dirty", 0},        {"DirtyBox", 1},        {"show", 0},
      {"Hide", 0},         {"_Hide", 0},           {"_Open", 0},
      {"close", 0},        {"_Close", 0},          {"_Toggle", 0},
      {"Parent", 0},       {"ChildViewFrames", 0}, {"SyncView", 0},
      {"SyncChildren", 0}, {"RedoChildren", 0},    {"MoveBehind", 1},
      {"GlobalBox", 0},    {"LocalBox", 0},        {"GlobalOuterBox", 0},
      {"VisibleBox", 0},   {"GetDrawBox", 0},      {"SetOrigin", 2},
      {"Drag", 2},         {"DragAndDrop", 5},     {"DragAndDropLtd", 5},
      {"delete", 2},       {"Effect", 5},          {"SlideEffect", 5},
      {"RevealEffect", 5}, {"OffsetView", 2},      {"AddUndoAction", 2},
      {"SetupIdle", 1},    {"SetPopup", 0},        {"DoPopup", 4},
      {"TrackHilite", 1},  {"TrackButton", 1},     {"hilite", 1},
      {"HiliteUnique", 1}, {"hiliter", 1},         {"HiliteViewChildren", 1},
      {"Open", 0},         {"Toggle", 0}};
  for (const auto& [name, args] : methods) {
    RefVar tag(Intern(name));
    long found = 0;
    // A non-zero found tells a slot that exists from a name that is missing, and NOTNIL then
    // rejects a slot that exists but holds NIL. Both checks are needed, because a NIL result alone
    // could mean either.
    RefVar method(GetVariable(frame, tag, &found, false));
    EXPECT_NE(found, 0) << name;
    EXPECT_TRUE(NOTNIL(method.Get())) << name;
  }
  // The view's methods are called as methods.
  SetSlot(RefVar(gVarFrame), "v", frame);
  EXPECT_TRUE(
      IsTrue("v:GlobalBox().right = 9 and v:LocalBox().left = 0 and v:Parent() = GetRoot() and Visible(v)"));
}

// `Open` and `Toggle` are the ROM's own functions, taken into the methods frame as they are: no host
// code compiles a copy of them.
TEST_F(ViewFunctionsTest, TheScriptMethodsAreTheROMsOwnFunctions) {
  RefVar methods(MakeViewMethods());
  // A second methods frame is built to compare with the first. Refs are compared by identity, so a
  // function compiled afresh for each frame would differ between the two, and it would also fail
  // the check that it lies in the ROM's object area.
  RefVar again(MakeViewMethods());
  for (const char* name : {"Open", "Toggle"}) {
    RefVar tag(Intern(name));
    Ref method = GetFrameSlotRef(methods.Get(), tag.Get());
    EXPECT_TRUE(IsFunction(RefVar(method))) << name;
    EXPECT_TRUE(InROMObjectArea(method)) << name;
    EXPECT_EQ(method, GetFrameSlotRef(again.Get(), tag.Get())) << name;
  }
  // So is the root view's setup script.
  RefVar root(MakeRootTemplate());
  RefVar setup(GetFrameSlotRef(root.Get(), RefVar(Intern("viewSetupFormScript")).Get()));
  EXPECT_TRUE(IsFunction(setup));
  EXPECT_TRUE(InROMObjectArea(setup.Get()));
}

// The root view's methods are the 55 native rows and the two script methods, with the two script
// methods the system world's events send it (`GotoSleep`, `IRConnectRequest`), nothing else; the
// methods of the pick, clipboard and list views are a ROM frame of their own (@84) that the pop-up
// picker's and the clipboard's protos inherit and list views take as their proto. Each of those is a
// native function object holding its native table identifier, bound to the host function of that row.
TEST_F(ViewFunctionsTest, TheRootsMethodsAreItsOwnAndTheViewClassesMethodsAFrameOfTheirs) {
  // These 17 names are checked both ways: the length of @84 must equal the size of this list, and
  // each name must lead to a native function there. The spelling has to stay as in the native
  // table, PickViewGetScollerValues included, because EXPECT_STREQ compares it with the row's
  // name.
  const char* const kViewClassMethods[] = {
      "PickViewGetScollerValues", "PickViewScroll", "PickViewKeyDown", "ClipboardCommand",
      "AdjustParagraph", "ChildTemplateFromTopic", "CollapseTopic", "ExpandTopic", "FamilyBottom",
      "IsCollapsed", "ListBottom", "MakeDragRef", "MarkerBounds", "SetupVisibleChildren", "TopicBottom",
      "TopicIndexToView", "VisibleTopicIndex"};
  // The 55 native rows, the two script methods and the world's two. On this host the rows of the
  // libraries above the views (the paragraph and keyboard functions) are not bound and stay out; the
  // command's root view has all 59 (the case display-root-methods).
  const char* const kRootMethods[] = {
      "Dirty", "DirtyBox", "show", "Hide", "_Hide", "_Open", "close", "_Close", "_Toggle", "Parent",
      "ChildViewFrames", "SyncView", "SyncChildren", "RedoChildren", "MoveBehind", "GlobalBox", "LocalBox",
      "GlobalOuterBox", "VisibleBox", "GetDrawBox", "SetOrigin", "DrawPolygons", "Drag", "DragAndDrop",
      "DragAndDropLtd", "delete", "Effect", "SlideEffect", "RevealEffect", "ChangeStylesOfRange",
      "AddKeyCommands", "OffsetView", "ViewIntoBitmap", "InvertRect", "PointToCharOffset", "PointToWord",
      "GetStylesOfRange", "BlockKeyCommand", "ExtractTextRange", "DrawShape", "AddUndoAction", "SetupIdle",
      "SetPopup", "DoPopup", "TrackHilite", "TrackButton", "hilite", "HiliteUnique", "hiliter",
      "HiliteViewChildren", "LayoutColumn", "LayoutTable", "CopyBits", "DoDrawing", "DrawXBitmap", "Open",
      "Toggle", "GotoSleep", "IRConnectRequest"};
  // Ties the list to 55 + 2 + 2 = 59 at compile time, so a name added or dropped here has to be
  // matched by a change of the count, which is also the ceiling used in the loop below.
  static_assert(std::size(kRootMethods) == 59);
  RefVar methods(MakeViewMethods());
  // The root view's frame reaches its methods through two _proto links. Adding or removing a link
  // in that chain would make this expression answer a different frame.
  RefVar rootMethods(Evaluate("GetRoot()._proto._proto"));
  for (const RefVar& frame : {methods, rootMethods}) {
    // The ceiling and the name check together test for a subset: a method from the list that is
    // not bound on this host may be absent, but a slot whose name is not in the list fails.
    EXPECT_LE(Length(frame), 59);
    for (TObjectIterator it(frame); !it.Done(); it.Next()) {
      const char* slot = SymbolName(it.Tag());
      EXPECT_TRUE(std::any_of(std::begin(kRootMethods), std::end(kRootMethods),
                              [&](const char* name) { return symcmp(name, slot) == 0; }))
          << slot;
    }
  }
  RefVar classMethods(Evaluate("@84"));
  ASSERT_TRUE(IsFrame(classMethods.Get()));
  EXPECT_EQ(Length(classMethods), static_cast<long>(std::size(kViewClassMethods)));
  // The protos that call them: the picker's key script and the clipboard's edit command.
  RefVar picker(Evaluate("@182"));
  RefVar clipboard(Evaluate("@193"));
  RefVar proto(Intern("_proto"));
  // Compares references, so the picker and the clipboard must inherit the very frame that @84
  // designates; a frame with equal contents would not do.
  EXPECT_EQ(GetFrameSlotRef(picker.Get(), proto.Get()), classMethods.Get());
  EXPECT_EQ(GetFrameSlotRef(clipboard.Get(), proto.Get()), classMethods.Get());
  for (const char* name : kViewClassMethods) {
    RefVar tag(Intern(name));
    // Keeps the two sets apart. If one of these names were also in the root's methods, views of
    // other classes would find it through the root.
    EXPECT_FALSE(FrameHasSlotRef(methods.Get(), tag.Get())) << name;
    EXPECT_FALSE(FrameHasSlotRef(rootMethods.Get(), tag.Get())) << name;
    // Found from the picker and the clipboard by their proto, and from a list view's frame.
    for (const RefVar& from : {picker, clipboard}) {
      long found = 0;
      RefVar method(GetVariable(from, tag, &found, false));
      EXPECT_NE(found, 0) << name;
      EXPECT_EQ(method.Get(), GetFrameSlotRef(classMethods.Get(), tag.Get())) << name;
    }
    Ref method = GetFrameSlotRef(classMethods.Get(), tag.Get());
    ASSERT_TRUE(IsNativeFunction(RefVar(method))) << name;
    // The slot for the C function holds a native table identifier in place of a host address. The
    // word leads to its table row, and the same word is resolved to the host function, so name,
    // binding and argument count are all checked from what the object itself stores.
    Ref word = Slots(RefVar(method))[kCFunctionPtrSlot];
    ASSERT_TRUE(IsROMNativeReference(word)) << name;
    const ROMNativeEntry* row = ROMNativeAt(static_cast<uint32_t>(word));
    ASSERT_NE(row, nullptr) << name;
    EXPECT_STREQ(row->name, name);
    long argCount = -1;
    EXPECT_NE(ResolveNativeFunction(static_cast<uint32_t>(word), &argCount), nullptr) << name;
    EXPECT_EQ(argCount, row->argCount) << name;
    EXPECT_EQ(GetFunctionArgCount(RefVar(method)), row->argCount) << name;
  }
  // Called as methods: the picker's key function on a frame without a view, and a list method that
  // reaches its host function and names the missing topics.
  EXPECT_EQ(Evaluate("{_proto: @182}:PickViewKeyDown($a, 0)"), TRUEREF);
  EXPECT_EQ(Evaluate("{_proto: @84}:PickViewScroll('up)"), NILREF);
  EXPECT_EQ(Evaluate("{_proto: @84}:PickViewGetScollerValues()"), NILREF);
}

// The expected value is compared with whether the script answered exactly TRUEREF, so false covers
// NIL and all other values alike.
struct ScriptCase {
  const char* source;
  bool expected;
};

TEST_F(ViewFunctionsTest, SmallFunctionsAnswerAsScriptsExpect) {
  // TableLookup reads key and value pairs, with a trailing odd element as the default: in ['a, 1,
  // 'b, 2, 9] the key 'c gives 9, and a key whose value is nil falls back to it as well.
  // BubbleArraySlot(a, 0, 2) turns a b c d into b c a d. UnionPoint with 10, 2 widens a 4 by 4 box
  // to right 10 and leaves bottom 4. MatchedChar compares the low 16 bits: 65 + 65536 still
  // matches $A.
  const ScriptCase cases[] = {
      {"TableLookup(['a, 1, 'b, 2, 9], 'b) = 2", true},
      {"TableLookup(['a, 1, 'b, 2, 9], 'c) = 9", true},
      {"TableLookup(['a, nil, 'b, 2, 9], 'a) = 9", true},
      {"TableLookup(['x], 'anything) = 'x", true},
      {"begin local a := ['a, 'b, 'c, 'd]; BubbleArraySlot(a, 0, 2); a[0] = 'b and a[1] = 'c and a[2] = 'a "
       "and a[3] = 'd end",
       true},
      {"begin local a := ['a, 'b, 'c, 'd]; BubbleArraySlot(a, 3, 1); a[0] = 'a and a[1] = 'd and a[2] = 'b "
       "and a[3] = 'c end",
       true},
      {"begin local a := ['a, 'b, 'c]; BubbleArraySlot(a, nil, nil); a[0] = 'a and a[2] = 'c end", true},
      {"begin local b := UnionPoint(nil, 5, 7); b.left = 5 and b.top = 7 and b.right = 5 and b.bottom = 7 "
       "end",
       true},
      {"begin local b := UnionPoint(SetBounds(0, 0, 4, 4), 10, 2); b.right = 10 and b.bottom = 4 end", true},
      {"UnionPoint({left: 'x}, 1, 1) = nil", true},
      {"begin local b := RelBounds(3, 4, 10, 20); b.left = 3 and b.top = 4 and b.right = 13 and b.bottom = "
       "24 "
       "end",
       true},
      {"MatchedChar($A, 65)", true},
      {"MatchedChar($A, 65 + 65536)", true},
      {"MatchedChar($A, 66)", false},
  };
  for (const ScriptCase& c : cases)
    EXPECT_EQ(Evaluate(c.source) == TRUEREF, c.expected) << c.source;
  // An empty table has no trailing element to serve as the default, so the call throws instead of
  // answering NIL.
  ThrownView empty = CatchView([] { Evaluate("TableLookup([], 'a)"); });
  EXPECT_TRUE(empty.thrown);
  // The error code depends on the type that was wanted: an integer given where a character belongs
  // yields -48407, and a symbol given where an integer belongs yields -48406.
  ThrownView notChar = CatchView([] { Evaluate("MatchedChar(65, 65)"); });
  EXPECT_EQ(notChar.code, -48407);
  ThrownView notInt = CatchView([] { Evaluate("RelBounds('a, 0, 0, 0)"); });
  EXPECT_EQ(notInt.code, -48406);
}

TEST_F(ViewFunctionsTest, IdleViewsAnswersNilWithoutIdlersAndMillisecondsToTheNext) {
  EXPECT_EQ(Evaluate("IdleViews()"), NILREF);
  TView* view = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9},"
      " viewIdleScript: func() 50}");
  SetSlot(RefVar(gVarFrame), "v", RefVar(Frame(view)));
  // The first call is due 20 milliseconds from now. The 50 answered by viewIdleScript plays no
  // part here, because the script has not run when IdleViews is asked.
  Evaluate("v:SetupIdle(20)");
  // Not due yet: the milliseconds until it is.
  Ref answer = Evaluate("IdleViews()");
  ASSERT_TRUE(ISINT(answer));
  // Time passes between the two evaluations, so the remaining wait is checked as a range from 0 to
  // 20 and not as an exact number.
  EXPECT_GE(RINT(answer), 0);
  EXPECT_LE(RINT(answer), 20);
}

// Before the views start (and after they stop) no function reaches for the root view.
TEST_F(ViewFunctionsTest, WithoutTheViewsEachAnswersAsForNoView) {
  RefVar frame(Evaluate("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}"));
  // With the views stopped there is no root to inherit from, so the methods are attached directly
  // as the frame's proto. Without this the f: calls below would fail as unknown methods and not
  // show how the functions themselves behave.
  SetSlot(frame, "_proto", RefVar(MakeViewMethods()));
  SetSlot(RefVar(gVarFrame), "f", frame);
  ShutDownViewSystem();
  // These find nothing to act on and must answer NIL without throwing. The expectation sits inside
  // CatchView so that a throw is reported with its source line and does not end the loop.
  const char* nils[] = {"GetRoot()",
                        "GetKeyView()",
                        "GetCaretInfo()",
                        "GetCaretBox()",
                        "HiliteOwner()",
                        "GetSelectionStack()",
                        "IdleViews()",
                        "GetView(f)",
                        "ModalState()",
                        "GetRemoteWriting()",
                        "KeyboardConnected()",
                        "RefreshViews()",
                        "ShowCaret()",
                        "HideCaret()",
                        "f:Dirty()",
                        "f:close()",
                        "f:Effect(0x20000, nil, nil, nil, nil)",
                        "f:SlideEffect(10, 1, nil, nil, nil)",
                        "f:delete(nil, nil)",
                        "BuildContext(f)",
                        "SetKeyView(f, 0)",
                        "DropHilites()",
                        "GetHilitedTextItems()",
                        "SetHilite(0, 1, true)",
                        "f:DoPopup([], 0, 0, nil)"};
  for (const char* source : nils) {
    ThrownView thrown = CatchView([&] { EXPECT_EQ(Evaluate(source), NILREF) << source; });
    EXPECT_FALSE(thrown.thrown) << source << " " << thrown.name << " " << thrown.message;
  }
  // These need a view behind the receiver and throw "nil view" when there is none. Moving a
  // function from one group to the other changes what scripts see, since they would have to catch
  // where they now test for NIL, or the reverse.
  const char* nilViews[] = {"f:show()",           "f:Hide()",          "f:GlobalBox()",
                            "f:SyncChildren()",   "f:MoveBehind(nil)", "f:Open()",
                            "f:TrackHilite(nil)", "f:SetOrigin(0, 0)", "f:ChildViewFrames()"};
  for (const char* source : nilViews) {
    ThrownView thrown = CatchView([&] { Evaluate(source); });
    EXPECT_EQ(thrown.message, "nil view") << source;
  }
  // The frame has viewFlags: 1, yet the answer is 0: the flags are read from the view, not from
  // the slot.
  EXPECT_EQ(Evaluate("GetFlags(f)"), MAKEINT(0));
  // Pairs with the shutdown above, so the test ends with the views running. The checks in between
  // are EXPECTs, which do not return early; an ASSERT that failed there would skip this call.
  InitViewSystem();
}

// The view tree.

constexpr const char* kChild =
    "{viewClass: 74, viewFlags: 1, viewBounds: {left: 10, top: 10, right: 30, bottom: 30}, _parent: "
    "GetRoot()}";

TEST_F(ViewFunctionsTest, OpenShowsAViewOnceAndCloseRemovesIt) {
  RefVar t(Template(kChild));
  SetSlot(RefVar(gVarFrame), "t", t);
  // The count before opening is also the index at which the new child is expected, since it is
  // appended to the root's children.
  long before = gRootView->children->Count();
  EXPECT_TRUE(IsTrue("t:Open()"));
  ASSERT_EQ(gRootView->children->Count(), before + 1);
  auto* view = static_cast<TView*>(gRootView->children->At(before));
  SetSlot(RefVar(gVarFrame), "v", RefVar(Frame(view)));
  EXPECT_TRUE(IsTrue("Visible(v)"));
  // Already visible: nothing is dispatched and the answer is NIL.
  EXPECT_EQ(Evaluate("v:Open()"), NILREF);
  EXPECT_TRUE(IsTrue("v:Hide()"));
  EXPECT_FALSE(IsTrue("Visible(v)"));
  EXPECT_TRUE(IsTrue("v:show()"));
  EXPECT_TRUE(IsTrue("Visible(v)"));
  // Closing answers NIL even when it succeeds, whereas Hide and show answer TRUE. The child count
  // and GetView are what prove that the view is gone, while after Hide it is still in the list and
  // can be shown again.
  EXPECT_EQ(Evaluate("v:close()"), NILREF);
  EXPECT_EQ(gRootView->children->Count(), before);
  EXPECT_EQ(Evaluate("GetView(v)"), NILREF);
  // Toggle opens a frame without a view, and closes it again.
  RefVar t2(Template(kChild));
  SetSlot(RefVar(gVarFrame), "t2", t2);
  Evaluate("t2:Toggle()");
  ASSERT_EQ(gRootView->children->Count(), before + 1);
  auto* toggled = static_cast<TView*>(gRootView->children->At(before));
  EXPECT_NE(toggled->viewFlags & vVisible, 0U);
  SetSlot(RefVar(gVarFrame), "w", RefVar(Frame(toggled)));
  // On a visible view _Toggle closes and does not merely hide: the child count drops back to its
  // earlier value.
  Evaluate("w:_Toggle()");
  EXPECT_EQ(gRootView->children->Count(), before);
  EXPECT_EQ(Trace(), "");
}

TEST_F(ViewFunctionsTest, CloseInsideTheSetUpMarksTheViewAndASecondCloseIsReported) {
  // The set-up script closes its own view twice. The answer of the first close is put in the
  // trace, and the second one is made while the first is still pending, so the trace reads ? for
  // NIL followed by the report 4715.
  RefVar t(Template(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}, _parent: GetRoot(),"
      " viewSetupFormScript: func() begin AddArraySlot(vars.trace, :close()); :close() end}"));
  SetSlot(RefVar(gVarFrame), "t", t);
  long before = gRootView->children->Count();
  // The view closed in its own set-up goes when the set-up ends.
  ThrownView opened = CatchView([] { Evaluate("t:Open()"); });
  // Opening may end normally or throw -8501, and both are accepted. What has to hold is the line
  // after the trace check: no child is left in the root.
  EXPECT_TRUE(!opened.thrown || opened.code == -8501) << opened.name;
  EXPECT_EQ(Trace(), "? 4715");  // the first close answers NIL
  EXPECT_EQ(gRootView->children->Count(), before);
}

TEST_F(ViewFunctionsTest, ShowHideAndToggleOfAClosingViewAreReported) {
  TView* view = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  SetSlot(RefVar(gVarFrame), "v", RefVar(Frame(view)));
  // Sets the closing mark by hand, without a close in progress. Each of the four calls then adds
  // one report, in call order: show 4718, Hide 4719, _Toggle 4716 and close 4715. The first two
  // still answer TRUE, the last two NIL.
  view->viewFlags |= vClosingMask;
  EXPECT_TRUE(IsTrue("v:show()"));
  EXPECT_TRUE(IsTrue("v:Hide()"));
  EXPECT_EQ(Evaluate("v:_Toggle()"), NILREF);
  EXPECT_EQ(Evaluate("v:close()"), NILREF);
  EXPECT_EQ(Trace(), "4718 4719 4716 4715");
  // While the mark is set a close does nothing but report, so it is removed before the test ends.
  view->viewFlags &= ~vClosingMask;
}

TEST_F(ViewFunctionsTest, AddAndRemoveViewKeepTheTemplatesListAndFindAChildByItsTemplate) {
  TView* parent = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 99, bottom: 99}}");
  SetSlot(RefVar(gVarFrame), "p", RefVar(Frame(parent)));
  Evaluate("vars.t := {viewClass: 74, viewFlags: 1, viewBounds: {left: 1, top: 1, right: 5, bottom: 5}}");
  // AddView builds the child and also records the template in the parent's viewChildren. The
  // parent had no such slot, so the list is created with the class 'viewChildren. The list holds
  // the template itself, which is why the comparison with vars.t succeeds.
  RefVar child(Evaluate("AddView(p, vars.t)"));
  ASSERT_TRUE(IsFrame(child.Get()));
  EXPECT_EQ(parent->children->Count(), 1);
  EXPECT_TRUE(IsTrue("Length(p.viewChildren) = 1 and p.viewChildren[0] = vars.t"));
  EXPECT_TRUE(IsTrue("ClassOf(p.viewChildren) = 'viewChildren"));
  // The template itself designates the child.
  EXPECT_EQ(Evaluate("RemoveView(p, vars.t)"), NILREF);
  EXPECT_EQ(parent->children->Count(), 0);
  EXPECT_TRUE(IsTrue("Length(p.viewChildren) = 0"));
  // Nothing designates a view that is not there.
  ThrownView missing = CatchView([] { Evaluate("RemoveView(p, {})"); });
  EXPECT_EQ(missing.message, "nil view");
  EXPECT_EQ(Trace(), "4712");
  // Step children keep their own list.
  RefVar step(Evaluate("AddStepView(p, vars.t)"));
  ASSERT_TRUE(IsFrame(step.Get()));
  EXPECT_TRUE(IsTrue("Length(p.stepChildren) = 1"));
  SetSlot(RefVar(gVarFrame), "s", step);
  EXPECT_EQ(Evaluate("RemoveStepView(p, s)"), NILREF);
  EXPECT_TRUE(IsTrue("Length(p.stepChildren) = 0"));
}

TEST_F(ViewFunctionsTest, AReadOnlyInheritedChildListIsReportedAndLeftAlone) {
  RefVar list(Evaluate("vars.list := []"));
  TView* parent = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 99, bottom: 99},"
      " viewChildren: vars.list}");
  // The bit is set on the array object that vars.list and the template share, after the parent is
  // open. From here on a change to the list cannot be written into it.
  PointerRefAddress(list.Get())->sizeAndFlags |= kObjReadOnly;
  SetSlot(RefVar(gVarFrame), "p", RefVar(Frame(parent)));
  Evaluate("vars.t := {viewClass: 74, viewFlags: 1, viewBounds: {left: 1, top: 1, right: 5, bottom: 5}}");
  RefVar child(Evaluate("AddView(p, vars.t)"));
  // The view is built although its template cannot be recorded: the child exists, the list keeps
  // length 0 and 4714 is reported. Removing it below adds a second 4714 and still takes the child
  // out of the parent.
  EXPECT_TRUE(IsFrame(child.Get()));
  EXPECT_EQ(Length(list), 0);
  EXPECT_EQ(Trace(), "4714");
  SetSlot(RefVar(gVarFrame), "c", child);
  EXPECT_EQ(Evaluate("RemoveView(p, c)"), NILREF);
  EXPECT_EQ(Trace(), "4714 4714");
  EXPECT_EQ(parent->children->Count(), 0);
  PointerRefAddress(list.Get())->sizeAndFlags &= ~kObjReadOnly;
}

TEST_F(ViewFunctionsTest, RedoAndSyncChildrenArePutOffWhileBuilding) {
  TView* parent = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 99, bottom: 99},"
      " viewChildren: [{viewClass: 74, viewFlags: 1, viewBounds: {left: 1, top: 1, right: 5, bottom: 5}}]}");
  SetSlot(RefVar(gVarFrame), "p", RefVar(Frame(parent)));
  EXPECT_EQ(parent->children->Count(), 1);
  // Outside building, both calls act at once and leave one child, rebuilt or matched from the
  // single template and not added beside the old one.
  EXPECT_TRUE(IsTrue("p:RedoChildren()"));
  EXPECT_EQ(parent->children->Count(), 1);
  EXPECT_TRUE(IsTrue("p:SyncChildren()"));
  EXPECT_EQ(parent->children->Count(), 1);
  // With the building mark set both calls still answer TRUE, but they are reported as 4720 and
  // 4721 and queued. The two queued calls leave eight entries in delayedActions.
  parent->viewFlags |= vBuilding;
  EXPECT_TRUE(IsTrue("p:RedoChildren()"));
  EXPECT_TRUE(IsTrue("p:SyncChildren()"));
  parent->viewFlags &= ~vBuilding;
  EXPECT_EQ(Trace(), "4720 4721");
  EXPECT_EQ(Length(RefVar(gApplication->delayedActions.Get())), 8);
}

TEST_F(ViewFunctionsTest, MoveBehindReordersSiblingsAndSkipComesInFrontOfFloaters) {
  TView* a = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  // The flags 0x41 add the bit 0x40 to the 1 that the siblings have. This keeps the view at the
  // end of the root's list although b and other are opened after it.
  TView* floater =
      Open("{viewClass: 74, viewFlags: 0x41, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  TView* b = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  TView* other = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 99, bottom: 99}}");
  TView* nephew =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}", other);
  SetSlot(RefVar(gVarFrame), "a", RefVar(Frame(a)));
  SetSlot(RefVar(gVarFrame), "b", RefVar(Frame(b)));
  SetSlot(RefVar(gVarFrame), "n", RefVar(Frame(nephew)));
  auto last = [] { return static_cast<TView*>(gRootView->children->At(gRootView->children->Count() - 1)); };
  EXPECT_EQ(last(), floater);
  // With 'skip the view goes past the floater to the very end of the list, and it gets there
  // without becoming a floating view itself.
  EXPECT_TRUE(IsTrue("a:MoveBehind('skip)"));
  EXPECT_EQ(last(), a);
  EXPECT_EQ(a->viewFlags & vFloating, 0U);
  // The position of b is looked up after a has moved, since that move shifted the siblings behind
  // it. The index then serves to show that naming a nephew, whose parent is other, leaves the
  // order alone even though the answer is TRUE.
  long indexOfB = -1;
  for (long k = 0; k < gRootView->children->Count(); ++k)
    if (gRootView->children->At(k) == b) indexOfB = k;
  // A view of another parent changes nothing.
  EXPECT_TRUE(IsTrue("b:MoveBehind(n)"));
  EXPECT_EQ(gRootView->children->At(indexOfB), b);
  EXPECT_TRUE(IsTrue("a:MoveBehind(a)"));
}

TEST_F(ViewFunctionsTest, BoxesComeFromTheBoundsOrFromTheTemplateWhileBuilding) {
  TView* parent =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 20, top: 30, right: 99, bottom: 99}}");
  TView* view =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 5, top: 6, right: 15, bottom: 26}}", parent);
  SetSlot(RefVar(gVarFrame), "v", RefVar(Frame(view)));
  // The box is the template's bounds moved by the parent's origin: left 5 + 20 = 25, top 6 + 30 =
  // 36, right 15 + 20 = 35, bottom 26 + 30 = 56. LocalBox keeps only the size, 15 - 5 = 10 by 26 -
  // 6 = 20, starting at 0, 0.
  EXPECT_TRUE(
      IsTrue("begin local b := v:GlobalBox(); b.left = 25 and b.top = 36 and b.right = 35 and b.bottom "
             "= 56 end"));
  EXPECT_TRUE(
      IsTrue("begin local b := v:LocalBox(); b.left = 0 and b.top = 0 and b.right = 10 and b.bottom = "
             "20 end"));
  // Alters the C++ bounds and leaves the template as it was. While the building mark is set the
  // answer is still 5 + 20 = 25, which shows that it was worked out from the template and not read
  // from this field.
  view->viewBounds.left = 0;
  view->viewFlags |= vBuilding;
  EXPECT_TRUE(IsTrue("v:GlobalBox().left = 25"));
  view->viewFlags &= ~vBuilding;
}

TEST_F(ViewFunctionsTest, TiesAppendToTheMainViewsOwnList) {
  TView* view = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  SetSlot(RefVar(gVarFrame), "v", RefVar(Frame(view)));
  // Ties are kept as a flat list of view and method pairs, so two calls give four elements: the
  // second pair starts at index 2, with its method at index 3.
  EXPECT_TRUE(IsTrue("TieViews(v, 'a, 'm1)"));
  EXPECT_TRUE(IsTrue("TieViews(v, 'b, 'm2)"));
  EXPECT_TRUE(IsTrue("Length(v.viewTie) = 4 and v.viewTie[2] = 'b and v.viewTie[3] = 'm2"));
}

TEST_F(ViewFunctionsTest, DoPopupAnswersTheBuiltPickerOrThePreparedOne) {
  TView* view = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 10, top: 20, right: 90, bottom: 90}}");
  SetSlot(RefVar(gVarFrame), "v", RefVar(Frame(view)));
  long ignored = -1;
  TPenInputServices saved = gPenInputServices;
  // A lambda without captures cannot name a local variable, so the hook writes through this static
  // pointer. The start value of -1 tells a hook that was never called from one called with 0
  // ticks.
  static long* sIgnored = &ignored;
  gPenInputServices.ignoreClicks = [](unsigned long ticks) { *sIgnored = static_cast<long>(ticks); };
  // With no items nothing is built, and the clicks are not ignored either, as the untouched -1
  // shows. The picker with two items does call the hook, with 0.
  EXPECT_EQ(Evaluate("v:DoPopup([], 0, 0, nil)"), NILREF);
  EXPECT_EQ(ignored, -1);
  RefVar picker(Evaluate("v:DoPopup([\"a\", \"b\"], 5, 6, nil)"));
  ASSERT_TRUE(IsFrame(picker.Get()));
  EXPECT_EQ(ignored, 0);
  SetSlot(RefVar(gVarFrame), "k", picker);
  // The offsets 5, 6 are counted from the view's corner at 10, 20, which gives 15, 26. No width
  // was passed, so right equals left. The picker becomes a child of the root, not of the view that
  // asked for it.
  EXPECT_TRUE(
      IsTrue("k.bounds.left = 15 and k.bounds.top = 26 and k.bounds.right = 15 and k.viewClass = 91 "
             "and Length(k.pickItems) = 2 and k._parent = GetRoot()"));
  EXPECT_TRUE(IsTrue("IsInteger(k.bounds.info)"));
  // This global switch makes DoPopup answer NIL even when there are items. It is reset right after
  // the call because it affects each later pop-up.
  gInhibitPopup = true;
  EXPECT_EQ(Evaluate("v:DoPopup([\"a\"], 0, 0, nil)"), NILREF);
  gInhibitPopup = false;
  gPenInputServices = saved;
}

// Hilites, the caret and tracking.

TEST_F(ViewFunctionsTest, TrackHiliteWithoutAUnitTestsTheCentreTwiceAndPlaysTheClickUnlessSilenced) {
  long clicks = 0;
  static long* sClicks = &clicks;
  TViewSoundServices saved = gViewSoundServices;
  // The default click adds 1 and a named sound adds 100, so one counter tells the two apart. It
  // reads 1 after TrackHilite and 2 after TrackButton, stays at 2 with _sound set to nil, and
  // reaches 102 with 'beep. A nil slot thus means silence, while a missing slot means the default
  // click.
  gViewSoundServices.clicker = [] { ++*sClicks; };
  gViewSoundServices.playSound = [](const RefVar&) { *sClicks += 100; };
  TScriptedPenInput pen;
  TView* button = Open(
      "{viewClass: 74, viewFlags: 0x201, viewBounds: {left: 0, top: 0, right: 20, bottom: 20},"
      " buttonClickScript: func() AddArraySlot(vars.trace, 'clicked)}");
  SetSlot(RefVar(gVarFrame), "b", RefVar(Frame(button)));
  // A nil unit means there is no pen stroke to follow: the centre of the view is tested in its
  // place, twice, with one tick waited between the tests. The view ends up selected.
  EXPECT_TRUE(IsTrue("b:TrackHilite(nil)"));
  EXPECT_NE(button->viewFlags & vSelected, 0U);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(TScriptedPenInput::gTicksWaited, 1U);
  // TrackButton leaves the button deselected after its click script.
  EXPECT_TRUE(IsTrue("b:TrackButton(nil)"));
  EXPECT_EQ(button->viewFlags & vSelected, 0U);
  EXPECT_EQ(Trace(), "clicked");
  Evaluate("b._sound := nil");
  Evaluate("b:TrackHilite(nil)");
  EXPECT_EQ(clicks, 2);
  Evaluate("b._sound := 'beep");
  Evaluate("b:TrackHilite(nil)");
  EXPECT_EQ(clicks, 102);
  gViewSoundServices = saved;
}

TEST_F(ViewFunctionsTest, TrackButtonDeselectsWhenItsClickScriptThrows) {
  TScriptedPenInput pen;
  TView* button = Open(
      "{viewClass: 74, viewFlags: 0x201, viewBounds: {left: 0, top: 0, right: 20, bottom: 20},"
      " buttonClickScript: func() throw('|evt.ex.msg|, \"no\")}");
  SetSlot(RefVar(gVarFrame), "b", RefVar(Frame(button)));
  // The button has to be deselected on the way out of a throwing click script as well, and the
  // exception still reaches the caller with its own message.
  ThrownView thrown = CatchView([] { Evaluate("b:TrackButton(nil)"); });
  EXPECT_EQ(thrown.message, "no");
  EXPECT_EQ(button->viewFlags & vSelected, 0U);
  // TrackHilite alone leaves the view as the pen left it.
  Evaluate("b:TrackHilite(nil)");
  EXPECT_NE(button->viewFlags & vSelected, 0U);
}

TEST_F(ViewFunctionsTest, TrackHiliteFollowsAStrokeOutOfTheSlop) {
  TScriptedPenInput pen;
  TView* button =
      Open("{viewClass: 74, viewFlags: 0x201, viewBounds: {left: 40, top: 40, right: 60, bottom: 60}}");
  SetSlot(RefVar(gVarFrame), "b", RefVar(Frame(button)));
  // In, within the slop, then far outside.
  TScriptedStroke stroke({Point{50, 50}, Point{65, 50}, Point{90, 90}});
  TScriptedUnit unit(&stroke);
  // The unit has to be known to the pen before a script may use it. It and the stroke are locals
  // whose address travels inside a Ref, so they must live until the call returns.
  pen.AddLiveUnit(&unit);
  SetSlot(RefVar(gVarFrame), "u", RefVar(AddressToRef(&unit)));
  EXPECT_EQ(Evaluate("b:TrackHilite(u)"), NILREF);
  EXPECT_EQ(button->viewFlags & vSelected, 0U);
  EXPECT_EQ(stroke.fInkOffCount, 1);
  // An integer that belongs to no live unit is turned down with "nil unit". This differs from
  // passing nil, which is a valid way to ask for tracking without a pen.
  ThrownView bad = CatchView([] { Evaluate("b:TrackHilite(12)"); });
  EXPECT_EQ(bad.message, "nil unit");
}

TEST_F(ViewFunctionsTest, SetHiliteAnswersNilForViewsThatAreNotDataViews) {
  TView* view = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  SetSlot(RefVar(gVarFrame), "v", RefVar(Frame(view)));
  // SetHilite takes no view argument and works on its receiver, hence the call through Within.
  EXPECT_EQ(Within(view, "SetHilite(0, 5, true)"), NILREF);
  EXPECT_EQ(Within(view, "SetHiliteNoUpdate(0, 5, true)"), NILREF);
}

TEST_F(ViewFunctionsTest, CaretInfoOfAPlainViewGoesToTheRootAndTheKeyView) {
  TView* view = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  SetSlot(RefVar(gVarFrame), "v", RefVar(Frame(view)));
  // A plain view has no caret of its own, so the information is kept in the root's _caretInfo and
  // the view becomes the key view. GetCaretInfo then names that view in its view slot. Passing nil
  // for both arguments below clears the two together.
  EXPECT_EQ(Evaluate("SetCaretInfo(v, {x: 1})"), NILREF);
  EXPECT_EQ(gRootView->keyView, view);
  EXPECT_TRUE(IsTrue("GetRoot()._caretInfo.x = 1"));
  EXPECT_TRUE(IsTrue("GetKeyView() = v"));
  EXPECT_TRUE(IsTrue("GetCaretInfo().view = v"));
  EXPECT_EQ(Evaluate("SetCaretInfo(nil, nil)"), NILREF);
  EXPECT_EQ(gRootView->keyView, nullptr);
  EXPECT_EQ(Evaluate("GetCaretInfo()"), NILREF);
  EXPECT_EQ(Evaluate("GetCaretBox()"), NILREF);
  // These functions demand a certain class of receiver and throw a message naming it, whereas
  // KeyboardInput on the same plain view just answers NIL.
  ThrownView notEdit = CatchView([&] { Within(view, "PositionCaret(1, 1, nil)"); });
  EXPECT_EQ(notEdit.message, "not an edit view");
  ThrownView notParagraph = CatchView([&] { Within(view, "VoteOnWordUnit(1)"); });
  EXPECT_EQ(notParagraph.message, "not a paragraph view");
  EXPECT_EQ(Within(view, "KeyboardInput()"), NILREF);
}

TEST_F(ViewFunctionsTest, CommandsSentToAViewAnswerWhetherItHandledThem) {
  TView* view = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9},"
      " viewRawInkScript: func(unit) begin AddArraySlot(vars.trace, 'ink); true end}");
  EXPECT_EQ(Within(view, "HandleInsertItems([\"x\"])"), NILREF);
  RefVar frame(Frame(view));
  // The answer 0 means that the command was not handled. A frame whose viewCObject is nil gives
  // the same answer without throwing, and the empty trace shows that the ink script ran for none
  // of these commands.
  EXPECT_EQ(SendViewCommand(frame, 77, RefVar(Evaluate("[\"x\"]"))), 0);
  RefVar noView(Evaluate("{viewCObject: nil}"));
  EXPECT_EQ(SendViewCommand(noView, 21, RefVar(MAKEINT(1))), 0);
  EXPECT_EQ(Trace(), "");
}

TEST_F(ViewFunctionsTest, DropHilitesLeavesTheKeyViewWhenTheHiliteViewIsElsewhere) {
  TView* a = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  TView* b = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  SetSlot(RefVar(gVarFrame), "a", RefVar(Frame(a)));
  // The hilite belongs to b while the function is called with a as receiver. Since the two differ,
  // b must remain the key view.
  gRootView->selectionHiliteView = b;
  gRootView->SetKeyView(b, 0, 0, false);
  EXPECT_EQ(Within(a, "DropHilites()"), NILREF);
  EXPECT_EQ(gRootView->keyView, b);
  // The root holds a plain pointer to b, so it is cleared before the test ends.
  gRootView->selectionHiliteView = nullptr;
}

TEST_F(ViewFunctionsTest, ViewsFunctionsOfTheRootStateAnswerFromIt) {
  TView* view = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  SetSlot(RefVar(gVarFrame), "v", RefVar(Frame(view)));
  EXPECT_TRUE(IsTrue("GetRoot() <> nil and GetView(v) = v"));
  EXPECT_TRUE(IsTrue("GetFlags(v) = 1 and GetViewFlags(v) = 1"));
  EXPECT_EQ(Evaluate("ModalState()"), NILREF);
  // SetValue and GetValue accept a view's frame as well as an ordinary frame, as the next check
  // shows. A nil frame is not tolerated and throws -48811.
  EXPECT_TRUE(IsTrue("begin SetValue(v, 'viewFlags, 1); GetValue(v, 'viewFlags, nil) = 1 end"));
  EXPECT_TRUE(IsTrue("begin local f := {a: 1}; SetValue(f, 'a, 2); f.a = 2 end"));
  ThrownView nilFrame = CatchView([] { Evaluate("GetValue(nil, 'a, nil)"); });
  EXPECT_EQ(nilFrame.code, -48811);
  // The operands of and are evaluated from left to right, so the view has already moved from 0, 0
  // to 2, 3 when its box is read. The check also needs OffsetView to answer something other than
  // NIL.
  EXPECT_TRUE(IsTrue("v:OffsetView(2, 3) and v:GlobalBox().left = 2 and v:GlobalBox().top = 3"));
  EXPECT_EQ(Evaluate("v:Dirty()"), NILREF);
  EXPECT_EQ(Evaluate("RefreshViews()"), NILREF);
}

}  // namespace view_functions_test
