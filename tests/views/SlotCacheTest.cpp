// The slot cache and a view's slots: the presence bits and the few places that set one again, lookups
// without a context frame, the data frame and writable copies, running scripts, values as scripts get
// and set them, changes with ties and the change script, and `Sync`.
#include <gtest/gtest.h>

#include "interpreter/InterpreterErrors.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectExceptions.h"
#include "tests/support/views/ViewTestHost.h"

namespace {

// Opens views from template text, changes their frames, flags or cache bits directly, and checks
// what the view's methods then answer. A set cache bit means the slot has to be looked up; a clear
// one means it was found absent and the lookup is skipped. SetSlot on a context frame leaves these
// bits alone, so a slot added after it was found absent stays unseen until InvalidateSlotCache or
// SetValue sets its bit. Scripts report back through global variables such as `count`, which
// starts at 0 in each test.
class SlotCacheTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    RefVar vars(gVarFrame);
    SetSlot(vars, "count", RefVar(MAKEINT(0)));
  }
  static long Count() { return Int(Global("count")); }
  // Evaluating this text only makes the function. Each run adds 1 to the global `count`, so a
  // count that stays at 0 proves the script was not run.
  static constexpr const char* kCounting = "func() count := count + 1";
};

// Counts at file level because the purge hook is a plain function that takes no arguments. SetUp
// does not reset it; the test that installs the hook sets it to 0 first.
long gPurges = 0;
void CountPurge() {
  ++gPurges;
}

// The position in the table is what the kCache constants stand for, so a symbol inserted or moved
// shifts the meaning of the bits after it. The cases include both ends, 0 and 33, and the length
// check catches an entry added behind them.
TEST_F(SlotCacheTest, ThirtyFourSymbolsByIndex) {
  ASSERT_NE(gSlotCacheTable, nullptr);
  EXPECT_EQ(Length(gSlotCacheTable->Get()), kSlotCacheCount);
  const struct {
    long index;
    const char* name;
  } kCases[] = {{0, "viewQuitScript"},     {3, "realData"},
                {9, "viewJustify"},        {10, "viewFlags"},
                {12, "viewIdleScript"},    {18, "viewBounds"},
                {23, "allocateContext"},   {28, "stepAllocateContext"},
                {29, "viewChangedScript"}, {33, "viewCaretActivateScript"}};
  for (const auto& c : kCases)
    EXPECT_STREQ(SymbolName(TView::SlotCacheRef(c.index)), c.name) << c.index;
}

TEST_F(SlotCacheTest, AnAbsentScriptIsLookedUpOnceUntilTheBitIsSetAgain) {
  TView* view = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  EXPECT_TRUE(view->CacheBit(kCacheViewIdleScript));
  // This first call does the lookup, finds no script and clears the bit as a side effect; the
  // answer is 0 because nothing ran.
  EXPECT_EQ(view->Idle(0), 0);
  EXPECT_FALSE(view->CacheBit(kCacheViewIdleScript));
  // A script added now is not seen: the bit says the slot is absent.
  RefVar context(view->context.Get());
  // The script both counts and answers 250, so a run that loses its answer can be told from no run
  // at all.
  SetSlot(context, "viewIdleScript", RefVar(Evaluate("func() begin count := count + 1; 250 end")));
  EXPECT_EQ(view->Idle(0), 0);
  EXPECT_EQ(Count(), 0);
  view->InvalidateSlotCache(kCacheViewIdleScript);
  EXPECT_EQ(view->Idle(0), 250);
  EXPECT_EQ(Count(), 1);
  EXPECT_TRUE(view->CacheBit(kCacheViewIdleScript));
  // A found slot keeps its bit, so a slot that goes away is looked up each time.
  SetSlot(context, "viewIdleScript", gNoRef);
  // The bit is still set from the successful run, so the lookup happens again, finds nil, treats
  // it as absent and clears the bit.
  EXPECT_EQ(view->Idle(0), 0);
  EXPECT_FALSE(view->CacheBit(kCacheViewIdleScript));
  // An idle script that answers no integer answers 0.
  SetSlot(context, "viewIdleScript", RefVar(Evaluate("func() 'soon")));
  // The call before cleared the bit. Without setting it again the 0 below would come from the
  // skipped lookup and not from the symbol the script answers.
  view->InvalidateSlotCache(kCacheViewIdleScript);
  EXPECT_EQ(view->Idle(0), 0);
}

TEST_F(SlotCacheTest, BitsAboveIndex47StartAbsentAndThe34thIsPresent) {
  TView* view = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  EXPECT_TRUE(view->CacheBit(33));
  EXPECT_TRUE(view->CacheBit(47));
  EXPECT_FALSE(view->CacheBit(48));
  view->SetCacheBit(40, false);
  // Index 40 lies in the second word at bit 40 - 32 = 8, so the word reads 0xFEFF. That the other
  // fifteen low bits are still set shows that clearing one bit leaves its neighbours alone.
  EXPECT_EQ(view->cacheBits1, 0xFFFFu & ~(1u << 8));
}

TEST_F(SlotCacheTest, JustifyAndOriginBitsComeBackOnlyWhereTheySay) {
  TView* view =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 10, top: 10, right: -20, bottom: 20}}");
  // Building looked the justification up and found none.
  EXPECT_FALSE(view->CacheBit(kCacheViewJustify));
  RefVar context(view->context.Get());
  SetSlot(context, "viewJustify", RefVar(MAKEINT(0x100)));
  // With the bit clear, RecalcBounds does not read the 0x100 just put into the frame, and the
  // view's field stays 0.
  view->RecalcBounds();
  EXPECT_EQ(view->viewJustify, 0u);
  EXPECT_FALSE(view->CacheBit(kCacheViewJustify));
  // SetValue of viewJustify sets the bit, and its Sync picks the value up.
  view->SetValue(RefVar(Intern("viewJustify")), RefVar(MAKEINT(0x30)));
  EXPECT_TRUE(view->CacheBit(kCacheViewJustify));
  EXPECT_EQ(view->viewJustify, 0x30u);
  // With 0x30 the right edge of -20 is counted from the parent's right edge, which gives
  // kScreenWidth - 20. Left, top and bottom keep the template's numbers.
  EXPECT_EQ(view->viewBounds, R(10, 10, kScreenWidth - 20, 20));
  // The origins: cleared by a lookup, set again by SetOrigin.
  Point origin;
  // Neither origin slot exists in this view, so asking for the origin clears both bits.
  view->GetChildOrigin(&origin);
  EXPECT_FALSE(view->CacheBit(kCacheViewOriginX));
  EXPECT_FALSE(view->CacheBit(kCacheViewOriginY));
  // Point takes the vertical value first: v is 7 and h is 3, as the checks on `origin` below
  // expect.
  Point newOrigin{7, 3};
  view->SetOrigin(newOrigin);
  EXPECT_TRUE(view->CacheBit(kCacheViewOriginX));
  EXPECT_TRUE(view->CacheBit(kCacheViewOriginY));
  view->GetChildOrigin(&origin);
  EXPECT_EQ(origin.h, 3);
  EXPECT_EQ(origin.v, 7);
}

TEST_F(SlotCacheTest, LookupsWithoutAContextFrameRaiseTheInterpreterError) {
  TView* bare = new TView;
  RefVar slot(Intern("viewBounds"));
  // The unary plus turns each captureless lambda into a plain function pointer. The lambdas would
  // otherwise have four different types, which the braced list could not hold.
  for (auto lookup :
       {+[](TView*v, const RefVar&s) { v->GetVar(s); }, +[](TView*v, const RefVar&s) { v->GetProto(s); },
        +[](TView*v, const RefVar&s) { v->SetContextSlot(s, gNoRef); },
        +[](TView*v, const RefVar&s) { v->Children(); }}) {
    ThrownView thrown = CatchView([&] { lookup(bare, slot); });
    EXPECT_EQ(thrown.name, "evt.ex.fr.intrp;type.ref.frame");
    EXPECT_EQ(thrown.code, kInterpErrNilContext);
  }
  // The view was never given a parent or a context, so the test still owns it and deletes it
  // itself.
  delete bare;
}

TEST_F(SlotCacheTest, WritableCopiesLandInTheDataFrame) {
  RefVar viewTemplate(
      Template("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}, items: [1, "
               "2], deep: [9]}"));
  RefVar parentTemplate(Template(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 50, bottom: 50}, fromAbove: [5]}"));
  // Built by hand instead of with Open, because the checks below need the template frames to tell
  // a copy from the original.
  TView* parent = TView::BuildView(gRootView, RefVar(TView::BuildContext(parentTemplate, true)));
  TView* view = TView::BuildView(parent, RefVar(TView::BuildContext(viewTemplate, true)));
  RefVar context(view->context.Get());
  // A view of this class has no separate data frame: DataFrame answers the context itself, and so
  // the copies below land there.
  EXPECT_EQ(view->DataFrame(), context.Get());
  RefVar items(Intern("items"));
  // The array is found in the template through `_proto`, copied, and the copy stored in the
  // context. The second call finds the context's own slot and answers the same array, so changes
  // made to it are not lost.
  RefVar copy(view->GetWriteableProtoVariable(items));
  ASSERT_TRUE(IsArray(copy));
  EXPECT_NE(copy.Get(), GetFrameSlotRef(viewTemplate, items));
  EXPECT_EQ(GetFrameSlotRef(context, items), copy.Get());
  EXPECT_EQ(view->GetWriteableProtoVariable(items), copy.Get());
  EXPECT_EQ(view->GetWriteableProtoVariable(RefVar(Intern("missing"))), NILREF);
  // Only the full form reaches the parent's frame.
  RefVar inherited(Intern("fromAbove"));
  EXPECT_EQ(view->GetWriteableProtoVariable(inherited), NILREF);
  RefVar inheritedCopy(view->GetWriteableVariable(inherited));
  ASSERT_TRUE(IsArray(inheritedCopy));
  // The parent's array is copied into the child's context, not changed in place; the parent goes
  // on seeing its own.
  EXPECT_EQ(GetFrameSlotRef(context, inherited), inheritedCopy.Get());
  EXPECT_NE(inheritedCopy.Get(), Slot(parent, "fromAbove"));
}

TEST_F(SlotCacheTest, ScriptsRunByProtoOrFullLookupAndNotAtAllWithoutScripts) {
  TView* parent = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 50, bottom: 50}, fromParent: "
      "func() 7}");
  TView* view = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}, own: func(x) x + 1}",
      parent);
  RefVar own(Intern("own")), fromParent(Intern("fromParent"));
  RefVar args(MakeArray(1));
  SetArraySlotRef(args, 0, MAKEINT(4));
  bool ran = false;
  // The third argument chooses the lookup: false searches the view and its `_proto` chain, true
  // goes on to the parents. With 4 as its argument `own` answers 5.
  EXPECT_EQ(view->RunScript(own, args, false, &ran), MAKEINT(5));
  EXPECT_TRUE(ran);
  EXPECT_EQ(view->RunScript(fromParent, gNoRef, false, &ran), NILREF);
  // NILREF alone could also be the answer of a script that ran; only `ran` tells the two apart. It
  // is written on failure too, since it was true from the call before.
  EXPECT_FALSE(ran);
  EXPECT_EQ(view->RunScript(fromParent, gNoRef, true, &ran), MAKEINT(7));
  EXPECT_TRUE(ran);
  view->viewFlags |= vNoScripts;
  EXPECT_EQ(view->RunScript(own, args, false, &ran), NILREF);
  EXPECT_FALSE(ran);
  RefVar context(view->context.Get());
  SetSlot(context, "viewIdleScript", RefVar(Evaluate(kCounting)));
  // The slot exists and its bit was not cleared by an earlier lookup, so it is vNoScripts alone
  // that keeps the script from running here.
  EXPECT_EQ(view->RunCacheScript(kCacheViewIdleScript, gNoRef, false, &ran), NILREF);
  EXPECT_FALSE(ran);
  EXPECT_EQ(Count(), 0);
  // A script's exception reaches the caller.
  view->viewFlags &= ~vNoScripts;
  SetSlot(context, "thrower", RefVar(Evaluate("func() Throw('|evt.ex.msg|, \"boom\")")));
  ThrownView thrown = CatchView([&] { view->RunScript(RefVar(Intern("thrower")), gNoRef, false); });
  EXPECT_EQ(thrown.message, "boom");
}

TEST_F(SlotCacheTest, GetValueConvertsToTheAskedClass) {
  TView* view = Open(
      "{viewClass: 74, viewFlags: 0x201, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}, letter: $A, "
      "yes: true,"
      " none: nil, word: \"text\", number: 12, hilites: [1]}");
  view->viewFlags |= vSelected | vBuilding;
  RefVar cls;
  auto value = [&](const char* slot, const char* asked) {
    RefVar slotTag(Intern(slot));
    // A null class name becomes a nil class, which asks for the value as it is, without
    // conversion.
    RefVar askedClass(asked != nullptr ? Intern(asked) : NILREF);
    return view->GetValue(slotTag, askedClass);
  };
  // The flags come from the view's own word and not from the template's slot, which still says
  // 0x201: the 0x2000000 was set on the view only.
  EXPECT_EQ(value("viewFlags", nullptr), MAKEINT(0x2000201));
  EXPECT_EQ(value("letter", "int"), MAKEINT('A'));
  EXPECT_EQ(value("yes", "int"), MAKEINT(1));
  EXPECT_EQ(value("none", "int"), NILREF);
  // A value that has no integer form answers nil instead of raising, so callers have to check for
  // nil.
  EXPECT_EQ(value("word", "int"), NILREF);
  EXPECT_EQ(value("number", "int"), MAKEINT(12));
  EXPECT_EQ(value("letter", "char"), MAKECHAR('A'));
  EXPECT_EQ(value("number", "frame"), NILREF);
  EXPECT_TRUE(IsArray(value("hilites", nullptr)));
  EXPECT_EQ(value("hilites", "offset"), NILREF);
  // Without the object printer a string cannot be made.
  EXPECT_EQ(value("number", "string"), NILREF);
  gViewHooks.printObject = [](const RefVar&) { return MakeString("printed"); };
  EXPECT_TRUE(IsString(value("number", "string")));
}

TEST_F(SlotCacheTest, SetValueOfTheFlagsKeepsTheHighBitsAndPurgesTheAreaCache) {
  gPurges = 0;
  gViewHooks.purgeAreaCache = CountPurge;
  TView* view = Open("{viewClass: 74, viewFlags: 0x201, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  view->viewFlags |= vBuilding;
  view->SetValue(RefVar(Intern("viewFlags")), RefVar(MAKEINT(1)));
  // Only the low bits are replaced: 0x201 becomes 1, which drops 0x200, while vBuilding, set on
  // the view alone, survives.
  EXPECT_EQ(view->viewFlags, vBuilding | vVisible);
  EXPECT_EQ(gPurges, 1);
  view->SetValue(RefVar(Intern("recConfig")), gNoRef);
  view->SetValue(RefVar(Intern("dictionaries")), gNoRef);
  // `recConfig` and `dictionaries` purge even when set to nil, which brings the count from 1 to 3.
  EXPECT_EQ(gPurges, 3);
  // A symbol is no flags word, so the conversion raises instead of storing it.
  ThrownView thrown = CatchView([&] { view->SetValue(RefVar(Intern("viewFlags")), RefVar(Intern("x"))); });
  EXPECT_EQ(thrown.code, -48406);
  view->SetValue(RefVar(Intern("viewFormat")), RefVar(MAKEINT(0x301)));
  EXPECT_EQ(view->viewFormat, 0x301u);
}

TEST_F(SlotCacheTest, TheChangeScriptRunsWithoutScriptsAndAfterTheTies) {
  RefVar vars(gVarFrame);
  SetSlot(vars, "log", RefVar(MakeArray(0)));
  // The flags 0x08000001 are vNoScripts and visible. The change script has to run all the same.
  TView* view = Open(
      "{viewClass: 74, viewFlags: 0x08000001, viewBounds: {left: 0, top: 0, right: 9, bottom: 9},"
      " viewChangedScript: func(slot, frame) AddArraySlot(log, slot)}");
  RefVar context(view->context.Get());
  RefVar tie(Evaluate("{tied: func(frame, slot) AddArraySlot(log, 'tie)}"));
  // `viewTie` is a flat array of pairs: a frame, then the symbol of the method to call in it.
  RefVar ties(MakeArray(2));
  SetArraySlotRef(ties, 0, tie);
  SetArraySlotRef(ties, 1, Intern("tied"));
  SetSlot(context, "viewTie", ties);
  gRootView->InvalidateRect(R(0, 0, 1, 1), nullptr);
  // Whatever opening the view dirtied is cleared, so the dirty area checked at the end comes from
  // SetValue.
  ClearDirty();
  view->SetValue(RefVar(Intern("colour")), RefVar(MAKEINT(2)));
  RefVar log(Global("log"));
  ASSERT_EQ(Length(log), 2);
  EXPECT_TRUE(EQRef(GetArraySlotRef(log, 0), Intern("tie")));
  EXPECT_TRUE(EQRef(GetArraySlotRef(log, 1), Intern("colour")));
  // The flag is set again once the change script is done; otherwise one SetValue would turn on the
  // view's other scripts.
  EXPECT_NE(view->viewFlags & vNoScripts, 0u);
  EXPECT_FALSE(EmptyRgn(DirtyRegion()));
  EXPECT_EQ(Int(Slot(context, "colour")), 2);
}

TEST_F(SlotCacheTest, AThrowingChangeScriptLeavesNoScriptsAsItWas) {
  TView* view = Open(
      "{viewClass: 74, viewFlags: 0x08000001, viewBounds: {left: 0, top: 0, right: 9, bottom: 9},"
      " viewChangedScript: func(slot, frame) Throw('|evt.ex.msg|, \"no\")}");
  // Changed is called directly, without storing a value. The flag has to be restored on the way
  // out of the exception as well.
  ThrownView thrown = CatchView([&] { view->Changed(RefVar(Intern("x"))); });
  EXPECT_EQ(thrown.message, "no");
  EXPECT_NE(view->viewFlags & vNoScripts, 0u);
}

TEST_F(SlotCacheTest, SyncWithUnchangedBoundsOnlyRunsTheSetup) {
  TView* view = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 5, top: 5, right: 50, bottom: 50},"
      " viewSetupFormScript: func() count := count + 1,"
      " viewChildren: [{viewClass: 74, viewFlags: 1, viewBounds: {left: 1, top: 1, right: 4, bottom: 4}}]}");
  EXPECT_EQ(Count(), 1);
  TView* child = static_cast<TView*>(view->children->At(0));
  child->viewBounds = R(0, 0, 1, 1);  // a child out of step shows whether Sync touched the children
  ClearDirty();
  // The bounds in the frame equal the view's, so the set-up script runs again but nothing is
  // dirtied and the children are left alone.
  view->Sync();
  EXPECT_EQ(Count(), 2);
  EXPECT_TRUE(EmptyRgn(DirtyRegion()));
  EXPECT_EQ(child->viewBounds, R(0, 0, 1, 1));
  // New bounds of the same size move the view and its children; the children recalculate.
  RefVar context(view->context.Get());
  SetSlot(context, "viewBounds", RefVar(ToObject(R(15, 25, 60, 70))));
  view->Sync();
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(view->viewBounds, R(15, 25, 60, 70));
  // The child is worked out from its template: 15 + 1, 25 + 1, 15 + 4, 25 + 4. Shifting its
  // altered bounds by 10 and 20 would have given 10, 20, 11, 21 instead.
  EXPECT_EQ(child->viewBounds, R(16, 26, 19, 29));
  EXPECT_FALSE(EmptyRgn(DirtyRegion()));
  // A new size.
  SetSlot(context, "viewBounds", RefVar(ToObject(R(0, 0, 10, 10))));
  view->Sync();
  EXPECT_EQ(view->viewBounds, R(0, 0, 10, 10));
  EXPECT_EQ(child->viewBounds, R(1, 1, 4, 4));
  SetSlot(context, "viewBounds", RefVar(MAKEINT(3)));
  // An integer is no rectangle, so Sync raises instead of keeping the old bounds silently.
  ThrownView thrown = CatchView([&] { view->Sync(); });
  EXPECT_EQ(thrown.message, "bad bounds frame");
}

TEST_F(SlotCacheTest, BadWickedNaughtyZoopCallsTheScriptHookWhenThereIsOne) {
  // The ROM's own reporting function is set aside first: without one the hook does nothing.
  RefVar frame(gFunctionFrame);
  RemoveSlot(frame, RefVar(Intern("BadWickedNaughtyZoop")));
  BadWickedNaughtyZoop(4711);
  SetSlot(frame, "BadWickedNaughtyZoop", RefVar(Evaluate("func(code, x) count := code")));
  BadWickedNaughtyZoop(4712);
  // The hook gets the code as its first argument. 4712 is the code of the second call, made after
  // the function was put in.
  EXPECT_EQ(Count(), 4712);
}

TEST_F(SlotCacheTest, CanonicalFramesHaveTheirSlotsInOrder) {
  // Joins the tags in the frame's own order, so swapped slots fail the comparison as well as
  // missing ones.
  auto tags = [](Ref frame) {
    std::string text;
    RefVar held(frame);
    RefVar names(CollectFrameTags(held));
    for (long k = 0; k < Length(names); ++k)
      text += (k ? " " : "") + std::string(SymbolName(GetArraySlotRef(names, k)));
    return text;
  };
  EXPECT_EQ(tags(Rcanonicalcontext), "_parent _proto viewCObject");
  EXPECT_EQ(tags(Rcanonicaldatacontext), "_proto _parent viewCObject realData");
  EXPECT_EQ(tags(Rcanonicalrect), "left top right bottom");
  EXPECT_EQ(Length(Rrootcontext), 0);
  // Made only when missing.
  Ref before = Rcanonicalcontext;
  // A second call must keep the existing frame; the check compares the reference and not the
  // contents.
  InitViewPrototypes();
  EXPECT_EQ(Rcanonicalcontext, before);
}

}  // namespace
