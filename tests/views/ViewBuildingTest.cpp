// Building views from templates and the view tree: contexts with stationery, the class table, invisible
// templates, pre-allocated and cached contexts, children with the overflow rule and refresh, children
// linked to `viewChildren`, removal, reordering, finding views and the lookups from frames.
#include <gtest/gtest.h>

#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "tests/support/views/ViewTestHost.h"
#include "views/core/ViewClasses.h"
#include "views/core/ViewErrors.h"

namespace {

// Builds views in two steps and checks the frames and child lists that result: BuildContext turns
// a template into a context frame, or nil when the template is invisible and not forced, and
// BuildView makes the view for that context under a parent. AddView takes a template and answers
// null when there is nothing to build. Many checks compare references or pointers instead of
// contents, because the rule under test is whether a frame, list or view was shared, copied or
// kept. Child lists run from back to front, so the last child is the frontmost.
class ViewBuildingTest : public ViewTest {
 protected:
  // Takes class 83 out of the class table after each test, whether or not the test registered it,
  // so that no later test builds views with a maker left behind.
  void TearDown() override {
    RegisterViewClass(83, nullptr);
    ViewTest::TearDown();
  }
  // Writes one label for each child, from back to front. A child missing from `names` shows as
  // "?", so an unexpected view fails the comparison too.
  static std::string Order(TView* parent, std::initializer_list<std::pair<TView*, const char*>> names) {
    std::string text;
    for (long k = 0; k < parent->children->Count(); ++k) {
      const char* name = "?";
      for (const auto& [view, label] : names)
        if (view == parent->children->At(k)) name = label;
      text += name;
    }
    return text;
  }
  static constexpr const char* kSmall =
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 5, bottom: 5}}";
  // The same as kSmall except for the flag 0x40, which makes the view float in front of its plain
  // siblings.
  static constexpr const char* kFloating =
      "{viewClass: 74, viewFlags: 0x41, viewBounds: {left: 0, top: 0, right: 5, bottom: 5}}";
  static constexpr const char* kBig =
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 100, bottom: 100}}";
};

// Differs from TView only in its class number, which is enough for a test to see that the
// registered maker was used.
class TDataTestView : public TView {
 public:
  long ClassID() const override { return 83; }
};

TEST_F(ViewBuildingTest, ClassNumbersPickTheClassAndDataClassesGetADataContext) {
  TView* picture = Open("{viewClass: 75, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 5, bottom: 5}}");
  ASSERT_NE(picture, nullptr);
  // The number in the template is not always the number of the object: class 75 builds a view that
  // answers 76.
  EXPECT_EQ(picture->ClassID(), 76);  // the picture view
  RegisterViewClass(83, [] { return static_cast<TView*>(new TDataTestView); });
  // 0x10053 is 0x10000 + 83: the low part picks the class registered above, and the high bit marks
  // it as a data class, which gives the context a `realData` slot.
  RefVar dataTemplate(
      Template("{viewClass: 0x10053, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 5, bottom: 5}}"));
  RefVar context(TView::BuildContext(dataTemplate, false));
  EXPECT_TRUE(FrameHasSlotRef(context, Intern("realData")));
  EXPECT_EQ(Slot(context, "realData"), dataTemplate.Get());
  TView* data = TView::BuildView(gRootView, context);
  EXPECT_EQ(data->ClassID(), 83);
  // For a data class DataFrame answers the frame in `realData`, here the template itself, and not
  // the context.
  EXPECT_EQ(data->DataFrame(), dataTemplate.Get());
  RefVar plain(TView::BuildContext(RefVar(Template(kSmall)), false));
  EXPECT_FALSE(FrameHasSlotRef(plain, Intern("realData")));
  // No parent has been named yet at this point, so the context starts with the root's context as
  // its `_parent`.
  EXPECT_EQ(Slot(plain, "_parent"), gRootView->context.Get());
}

TEST_F(ViewBuildingTest, AnInvisibleTemplateBuildsNothingUnlessForced) {
  TView* parent = Open(kBig);
  RefVar hidden(
      Template("{viewClass: 74, viewFlags: 0, viewBounds: {left: 0, top: 0, right: 5, bottom: 5}}"));
  EXPECT_EQ(parent->AddView(hidden), nullptr);
  EXPECT_EQ(TView::BuildContext(hidden, false), NILREF);
  EXPECT_TRUE(IsFrame(TView::BuildContext(hidden, true)));
  // A view without children points at one shared empty list. The pointer comparison shows that the
  // refused AddView did not leave a list of its own behind.
  EXPECT_EQ(parent->children, TView::gEmptyViewList);
}

TEST_F(ViewBuildingTest, StationeryTakesItsClassFromStdForms) {
  RefVar vars(gVarFrame);
  // The forms are looked up by name in this global frame, so it has to be in place before the
  // first BuildContext.
  SetSlot(vars, "stdForms",
          RefVar(Evaluate(
              "{note: {viewClass: 0x10053, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}},"
              " poly: {viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 8, bottom: 8}},"
              " plain: {viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 7, bottom: 7}}}")));
  RefVar forms(Global("stdForms"));
  // A data class: the data frame itself becomes the working template, its _proto the form.
  RefVar entry(Template("{viewStationery: 'note, text: \"hello\"}"));
  RefVar context(TView::BuildContext(entry, false));
  EXPECT_EQ(Slot(context, "_proto"), entry.Get());
  // The entry is changed in place: lookups go from the context to the entry and from there to the
  // form, so `text` is found before the slots of the form.
  EXPECT_EQ(Slot(entry, "_proto"), Slot(forms, "note"));
  EXPECT_EQ(Slot(context, "realData"), entry.Get());
  // Another class: the form is the working template.
  RefVar plainEntry(Template("{viewStationery: 'plain}"));
  RefVar plainContext(TView::BuildContext(plainEntry, false));
  // Here the entry is not in the `_proto` chain. It is reached only through `realData`, and it is
  // left unchanged.
  EXPECT_EQ(Slot(plainContext, "_proto"), Slot(forms, "plain"));
  EXPECT_EQ(Slot(plainContext, "realData"), plainEntry.Get());
  // Ink without a class: polygon stationery.
  RefVar ink(Template("{ink: 1}"));
  RefVar inkContext(TView::BuildContext(ink, false));
  EXPECT_TRUE(EQRef(Slot(inkContext, "viewStationery"), Intern("poly")));
  EXPECT_EQ(Slot(inkContext, "_proto"), Slot(forms, "poly"));
  // A read-only data frame is copied before its _proto is set.
  RefVar frozen(Template("{viewStationery: 'note}"));
  ObjectPtr(frozen)->SetFlags(ObjectPtr(frozen)->Flags() | kObjReadOnly);
  RefVar frozenContext(TView::BuildContext(frozen, false));
  // Setting `_proto` on the frozen frame is not allowed, so the context inherits from a copy,
  // while `realData` still names the original entry.
  EXPECT_NE(Slot(frozenContext, "_proto"), frozen.Get());
  EXPECT_EQ(Slot(frozenContext, "realData"), frozen.Get());
  ObjectPtr(frozen)->SetFlags(ObjectPtr(frozen)->Flags() & ~kObjReadOnly);
  // One template for each check: no class and no stationery, a stationery name that `stdForms`
  // lacks, and a class without `viewFlags`. Each raises its own code.
  const struct {
    const char* source;
    long code;
  } kFaults[] = {{"{text: 1}", kViewErrNoClass},
                 {"{viewStationery: 'unknown}", kViewErrNoForm},
                 {"{viewClass: 74, viewBounds: {left: 0, top: 0, right: 1, bottom: 1}}", kViewErrNoFlags}};
  for (const auto& c : kFaults) {
    RefVar faulty(Template(c.source));
    ThrownView thrown = CatchView([&] { TView::BuildContext(faulty, false); });
    EXPECT_EQ(thrown.name, "evt.ex") << c.source;
    EXPECT_EQ(thrown.code, c.code) << c.source;
  }
}

TEST_F(ViewBuildingTest, ATemplateAlreadyBeingBuiltAboveIsRefusedAndLeavesNothing) {
  // A template among its own step children, and two that list each other: building either would
  // never end. Each is refused with the code of a template that cannot be built, and the tree is as
  // it was.
  const char* kCycles[] = {
      "begin local t := {viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, "
      "right: 5, bottom: 5}}; t.stepChildren := [t]; t end",
      "begin local a := {viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, "
      "right: 5, bottom: 5}}; local b := Clone(a); a.viewChildren := [b]; "
      "b.stepChildren := [a]; a end"};
  long before = gRootView->children->Count();
  for (const char* source : kCycles) {
    RefVar cyclic(Evaluate(source));
    // Making the context does not look at the children, so it succeeds even for a cyclic template;
    // the refusal comes from BuildView.
    RefVar context(TView::BuildContext(cyclic, true));
    ThrownView thrown = CatchView([&] { TView::BuildView(gRootView, context); });
    EXPECT_EQ(thrown.name, "evt.ex") << source;
    EXPECT_EQ(thrown.code, kViewErrTemplateOnBuildPath) << source;
    EXPECT_EQ(gRootView->children->Count(), before) << source;
    // The context outlives the failed build. Its `viewCObject` must be nil again, or the frame
    // would keep a pointer to a view that was not finished.
    EXPECT_EQ(Slot(context, "viewCObject"), NILREF) << source;
  }
  // The same template twice among one view's children, and inside a view of another template built
  // from it, is no cycle.
  RefVar leaf(Template(kSmall));
  RefVar middle(Template(kBig));
  SetSlot(middle, "stepChildren", RefVar(Evaluate("[]")));
  AddArraySlot(RefVar(Slot(middle, "stepChildren")), leaf);
  RefVar top(Template(kBig));
  SetSlot(top, "stepChildren", RefVar(Evaluate("[]")));
  AddArraySlot(RefVar(Slot(top, "stepChildren")), leaf);
  AddArraySlot(RefVar(Slot(top, "stepChildren")), middle);
  AddArraySlot(RefVar(Slot(top, "stepChildren")), leaf);
  TView* opened = TView::BuildView(gRootView, RefVar(TView::BuildContext(top, true)));
  ASSERT_NE(opened, nullptr);
  // The three children are leaf, middle and leaf, so the view at index 1 is the one from `middle`,
  // with a single leaf inside.
  EXPECT_EQ(opened->children->Count(), 3);
  EXPECT_EQ(static_cast<TView*>(opened->children->At(1))->children->Count(), 1);
}

TEST_F(ViewBuildingTest, ACachedContextIsCopiedAndAPreallocatedOneReused) {
  RefVar cached(
      Template("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 5, bottom: 5},"
               " _cacheContext: {_parent: nil, _proto: nil, viewCObject: nil, extra: 3}}"));
  RefVar context(TView::BuildContext(cached, false));
  EXPECT_EQ(Int(Slot(context, "extra")), 3);
  EXPECT_EQ(Slot(context, "_proto"), cached.Get());
  // `extra` came over and `_proto` was filled in, but in a new frame. If the cached frame itself
  // were handed out, two views built from this template would share one context.
  EXPECT_NE(context.Get(), Slot(cached, "_cacheContext"));
  // A parent that keeps a made context in a slot; the child template names it.
  TView* parent = Open(kBig);
  RefVar parentContext(parent->context.Get());
  // Forced, so that a context is made in any case. It is put into a slot of the parent because the
  // child template gives only the slot's name.
  RefVar made(TView::BuildContext(RefVar(Template(kSmall)), true));
  SetSlot(parentContext, "kept", made);
  RefVar user(Template("{preallocatedContext: 'kept}"));
  // This template has neither class nor flags; both come from the context that its
  // `preallocatedContext` slot names.
  TView* child = parent->AddView(user);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->context.Get(), made.Get());
  // `user` names 'kept but has no variable of that name itself, so no view is found, although the
  // view built from it exists.
  EXPECT_EQ(GetView(user, gNoRef), nullptr);
  EXPECT_EQ(GetView(parentContext, gNoRef), parent);
  // The frame's variable named by its preallocatedContext slot.
  RefVar holder(Template("{preallocatedContext: 'kept}"));
  SetSlot(holder, "kept", made);
  EXPECT_EQ(GetView(holder, gNoRef), child);
  SetSlot(parentContext, "hidden",
          RefVar(TView::BuildContext(
              RefVar(Template(
                  "{viewClass: 74, viewFlags: 0, viewBounds: {left: 0, top: 0, right: 1, bottom: 1}}")),
              true)));
  // Both cases answer null without raising: the first context belongs to a template that is not
  // visible, and the second name has no slot at all.
  EXPECT_EQ(parent->AddView(RefVar(Template("{preallocatedContext: 'hidden}"))), nullptr);
  EXPECT_EQ(parent->AddView(RefVar(Template("{preallocatedContext: 'nothing}"))), nullptr);
}

// The view ends at 50. The children end at 20, 40 and 60, so the third is dropped and building
// stops there: the last two would fit, with a bottom of 5, but are not built either.
TEST_F(ViewBuildingTest, OverflowStopsAtTheFirstChildBelowTheBottomAndCutsTheViewsOwnCopy) {
  const char* source =
      "{viewClass: 74, viewFlags: 1, viewJustify: 0x10000, viewBounds: {left: 0, top: 0, right: 100, bottom: "
      "50},"
      " stepChildren: ["
      "  {viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 10, bottom: 20}},"
      "  {viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 20, right: 10, bottom: 40}},"
      "  {viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 40, right: 10, bottom: 60}},"
      "  {viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 10, bottom: 5}},"
      "  {viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 10, bottom: 5}}]}";
  RefVar viewTemplate(Template(source));
  RefVar stepTag(Intern("stepChildren"));
  RefVar templateSteps(GetFrameSlotRef(viewTemplate, stepTag));
  // The template's array is read-only, as it is in a package or the ROM.
  ObjectPtr(templateSteps)->SetFlags(ObjectPtr(templateSteps)->Flags() | kObjReadOnly);
  // Two views come from one template. If the first had cut the shared array, the second would
  // start from two entries instead of five.
  TView* first = TView::BuildView(gRootView, RefVar(TView::BuildContext(viewTemplate, true)));
  TView* second = TView::BuildView(gRootView, RefVar(TView::BuildContext(viewTemplate, true)));
  ObjectPtr(templateSteps)->SetFlags(ObjectPtr(templateSteps)->Flags() & ~kObjReadOnly);
  for (TView* view : {first, second}) {
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->children->Count(), 2);
    RefVar steps(Slot(view, "stepChildren"));
    // The list is cut to match the children that were built, so that the next AddViews does not
    // meet the dropped templates again.
    EXPECT_EQ(Length(steps), 2);
    EXPECT_NE(steps.Get(), templateSteps.Get());
  }
  EXPECT_EQ(Length(templateSteps), 5);
  // A first child that overflows stays.
  TView* tall = Open(
      "{viewClass: 74, viewFlags: 1, viewJustify: 0x10000, viewBounds: {left: 0, top: 0, right: 100, bottom: "
      "10},"
      " stepChildren: [{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 10, bottom: 20}},"
      "                {viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 10, bottom: "
      "20}}]}");
  // Both children end at 20, below the view's bottom of 10. The first is kept all the same, so the
  // view is not left empty, and the second is dropped.
  EXPECT_EQ(tall->children->Count(), 1);
  EXPECT_EQ(Length(Slot(tall, "stepChildren")), 1);
}

// Refreshing matches children to templates by the template frame itself. A child whose template is
// still in the list keeps its view object; one whose template has gone is removed.
TEST_F(ViewBuildingTest, RefreshKeepsAndSyncsTheChildrenThatStillHaveATemplate) {
  RefVar vars(gVarFrame);
  SetSlot(vars, "count", RefVar(MAKEINT(0)));
  TView* view = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 100, bottom: 100},"
      " stepChildren: [{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 5, bottom: 5}, n: "
      "0,"
      "                  viewSetupFormScript: func() count := count + 1},"
      "                {viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 5, bottom: 5}, n: "
      "1},"
      "                {viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 5, bottom: 5}, n: "
      "2}]}");
  ASSERT_EQ(view->children->Count(), 3);
  TView* kept0 = static_cast<TView*>(view->children->At(0));
  TView* kept2 = static_cast<TView*>(view->children->At(2));
  // Only the first child has the counting script, so building all three runs it once.
  EXPECT_EQ(Int(Global("count")), 1);
  // The view's own list loses the middle template.
  RefVar steps(view->GetWriteableProtoVariable(RefVar(Intern("stepChildren"))));
  RefVar shorter(MakeArray(2));
  SetArraySlotRef(shorter, 0, GetArraySlotRef(steps, 0));
  SetArraySlotRef(shorter, 1, GetArraySlotRef(steps, 2));
  RefVar context(view->context.Get());
  SetSlot(context, "stepChildren", shorter);
  view->AddViews(true);
  ASSERT_EQ(view->children->Count(), 2);
  // The pointers are the same as before the refresh, so the two views were kept and not built
  // anew.
  EXPECT_EQ(view->children->At(0), kept0);
  EXPECT_EQ(view->children->At(1), kept2);
  EXPECT_EQ(Int(Global("count")), 2);  // its Sync ran the set-up again
  // The refresh marks children and sets a building flag while it works. Either one left set would
  // upset a later pass.
  EXPECT_EQ(kept0->viewFlags & vMarked, 0u);
  EXPECT_EQ(view->viewFlags & vBuilding, 0u);
}

// Two views share one template here. Adding to `a` must give it a list of its own, because a
// change to the template's array would also show up in `b`.
TEST_F(ViewBuildingTest, SoupChildrenJoinTheViewsOwnListNeverTheTemplates) {
  RefVar vars(gVarFrame);
  SetSlot(vars, "stdForms",
          RefVar(Evaluate(
              "{plain: {viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 7, bottom: 7}}}")));
  RefVar viewTemplate(Template(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 100, bottom: 100},"
      " viewChildren: [{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 5, bottom: 5}}]}"));
  TView* a = TView::BuildView(gRootView, RefVar(TView::BuildContext(viewTemplate, true)));
  TView* b = TView::BuildView(gRootView, RefVar(TView::BuildContext(viewTemplate, true)));
  RefVar templateChildren(Slot(viewTemplate, "viewChildren"));
  RefVar entry(Template("{viewStationery: 'plain, text: \"an entry\"}"));
  TView* added = a->AddToSoup(entry);
  ASSERT_NE(added, nullptr);
  // The new view works on the entry itself, not on a copy, so changes made in the view reach the
  // entry.
  EXPECT_EQ(added->DataFrame(), entry.Get());
  EXPECT_EQ(a->children->Count(), 2);
  EXPECT_EQ(Length(templateChildren), 1);
  EXPECT_EQ(Length(Slot(a, "viewChildren")), 2);
  EXPECT_EQ(Length(Slot(b, "viewChildren")), 1);
  // Removes the child view and also its frame from the list; the copied list stays in use with one
  // entry.
  a->RemoveFromSoup(added);
  EXPECT_EQ(a->children->Count(), 1);
  EXPECT_EQ(Length(Slot(a, "viewChildren")), 1);
  EXPECT_EQ(Length(templateChildren), 1);
  // A view without children gets a list of its own.
  TView* empty = Open(kBig);
  EXPECT_NE(empty->AddToSoup(RefVar(Template(kSmall))), nullptr);
  EXPECT_EQ(Length(Slot(empty, "viewChildren")), 1);
  // A script that takes the frame itself: nothing is added.
  TView* scripted = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9},"
      " viewAddChildScript: func(frame) true, viewDropChildScript: func(frame) true}");
  // The script answers true, which tells AddToSoup that the frame is taken care of. No view is
  // built, and null here is no failure.
  EXPECT_EQ(scripted->AddToSoup(RefVar(Template(kSmall))), nullptr);
  EXPECT_EQ(scripted->children, TView::gEmptyViewList);
}

TEST_F(ViewBuildingTest, ReorderingKeepsFloatingChildrenInFront) {
  TView* parent = Open(kBig);
  TView* a = Open(kSmall, parent);
  TView* b = Open(kSmall, parent);
  TView* f = Open(kFloating, parent);
  TView* g = Open(kFloating, parent);
  auto order = [&] { return Order(parent, {{a, "a"}, {b, "b"}, {f, "f"}, {g, "g"}}); };
  EXPECT_EQ(order(), "abfg");
  // Asked to go to the end, `a` stops behind the first floating view. Its place becomes 1, not 3.
  parent->ReorderView(a, 3);
  EXPECT_EQ(order(), "bafg");
  // The limit works in both directions: a floating view sent to 0 stops at 2, the first place in
  // front of the plain ones.
  parent->ReorderView(g, 0);
  EXPECT_EQ(order(), "bagf");
  // A null sibling means behind all the others. `b` is there already, so the order stays the same.
  parent->MoveChildBehind(b, nullptr);
  EXPECT_EQ(order(), "bagf");
  parent->MoveChildBehind(a, nullptr);
  EXPECT_EQ(order(), "abgf");
  // Directly behind `f` would put the plain view between the floating ones, so it stops one place
  // earlier, behind `g`.
  parent->MoveChildBehind(a, f);
  EXPECT_EQ(order(), "bagf");
  b->BringToFront();
  EXPECT_EQ(order(), "abgf");
  // `f` is the frontmost already, so nothing moves.
  f->BringToFront();
  EXPECT_EQ(order(), "abgf");
  g->BringToFront();
  EXPECT_EQ(order(), "abfg");
  // A modal child counts as floating.
  a->viewJustify |= kJustifyModal;
  // The same call as the first one above now reaches the end, because the modal bits lift the
  // limit.
  parent->ReorderView(a, 3);
  EXPECT_EQ(order(), "bfga");
}

TEST_F(ViewBuildingTest, ClipboardIconsStayInFrontOfTheRootsFloatingViews) {
  TView* f = Open(kFloating);
  TView* clip1 = Open(kFloating);
  TView* clip2 = Open(kFloating);
  // Static because the hook is a plain function pointer: its lambda can capture nothing and has to
  // reach the views this way.
  static TView* clipboards[2];
  clipboards[0] = clip1;
  clipboards[1] = clip2;
  gViewHooks.getClipboard = [](TView* view) {
    return view == clipboards[0] || view == clipboards[1] ? view : nullptr;
  };
  TView* g = Open(kFloating);
  auto order = [&] { return Order(gRootView, {{f, "f"}, {clip1, "1"}, {clip2, "2"}, {g, "g"}}); };
  // Building appends the new view without regard to the icons. Only the moves below apply the rule
  // that keeps them in front.
  EXPECT_EQ(order(), "f12g");
  // Brought to the front, a floating view stops behind the icons.
  g->BringToFront();
  EXPECT_EQ(order(), "fg12");
  // Place 3 would be in front of both icons, so `g` stays at 1.
  gRootView->ReorderView(g, 3);
  EXPECT_EQ(order(), "fg12");
  f->BringToFront();
  EXPECT_EQ(order(), "gf12");
}

TEST_F(ViewBuildingTest, FindingViewsAndFrames) {
  TView* parent = Open(kBig);
  TView* a = Open(kSmall, parent);
  TView* b = Open(kSmall, parent);
  EXPECT_EQ(parent->FindID(b->id), b);
  EXPECT_EQ(parent->FindID(a->id), a);
  // The search covers the children and not the view it is called on, so the parent's own id finds
  // nothing.
  EXPECT_EQ(parent->FindID(parent->id), nullptr);
  RefVar bTemplate(Slot(b, "_proto"));
  EXPECT_EQ(TView::Exists(parent->children, bTemplate), b);
  RefVar other(Template(kSmall));
  // `other` has the same contents as the template of `a` but is another frame. Exists compares
  // frames, not their contents.
  EXPECT_EQ(TView::Exists(parent->children, other), nullptr);
  RefVar aContext(a->context.Get());
  // These are plain views, so the data frame that DataExists compares is the view's own context.
  EXPECT_EQ(TView::DataExists(parent->children, aContext), a);
  EXPECT_TRUE(ProtoEQ(aContext, aContext));
  // A frame equals itself and the frame it inherits from through `_proto`. Nil equals no frame,
  // and neither does an unrelated template with the same contents.
  EXPECT_TRUE(ProtoEQ(aContext, RefVar(Slot(a, "_proto"))));
  EXPECT_FALSE(ProtoEQ(gNoRef, aContext));
  EXPECT_FALSE(ProtoEQ(aContext, other));
  RefVar one(Evaluate("{_uniqueID: 4}")), same(Evaluate("{_uniqueID: 4}")),
      different(Evaluate("{_uniqueID: 5}"));
  // Two separate frames count as the same soup entry when their `_uniqueID` values agree, here 4
  // and 4. Frames without that slot are compared through `_proto`, as the last check shows.
  EXPECT_TRUE(SoupEQ(one, same));
  EXPECT_FALSE(SoupEQ(one, different));
  EXPECT_TRUE(SoupEQ(aContext, RefVar(Slot(a, "_proto"))));
  // A frame inheriting the view's context through _parent answers that view.
  RefVar inheriting(AllocateFrame());
  SetSlot(inheriting, "_parent", aContext);
  EXPECT_EQ(GetView(inheriting), a);
  EXPECT_EQ(GetView(gNoRef), nullptr);
  EXPECT_EQ(GetView(RefVar(MAKEINT(4))), nullptr);
}

TEST_F(ViewBuildingTest, SpecialKeysSelectViews) {
  // The hooks this test points at its own view are put back when it ends.
  struct SavedHooks {
    TViewHooks hooks = gViewHooks;
    ~SavedHooks() { gViewHooks = hooks; }
  } saved;
  TView* front = Open(kSmall);
  RefVar none;
  gViewHooks.frontMost = [] { return static_cast<TView*>(nullptr); };
  EXPECT_EQ(GetView(none, RefVar(Intern("viewFrontmost"))), nullptr);
  static TView* frontView;
  frontView = front;
  gViewHooks.frontMost = [] { return frontView; };
  gViewHooks.frontMostApp = [] { return frontView; };
  // Symbols ignore case, so this spelling is the same key as 'viewFrontmost above.
  EXPECT_EQ(GetView(none, RefVar(Intern("viewfrontmost"))), front);
  EXPECT_EQ(GetView(none, RefVar(Intern("viewfrontmostapp"))), front);
  // No key view is set yet, and the root view answers in its place. Once `keyView` is set, both
  // keys answer that view.
  EXPECT_EQ(GetView(none, RefVar(Intern("viewfrontkey"))), gRootView);
  EXPECT_EQ(GetView(none, RefVar(Intern("viewFrontCommandKey"))), gRootView);
  gRootView->keyView = front;
  EXPECT_EQ(GetView(none, RefVar(Intern("viewfrontkey"))), front);
  EXPECT_EQ(GetView(none, RefVar(Intern("viewFrontCommandKey"))), front);
  EXPECT_EQ(GetView(none, RefVar(Intern("somethingElse"))), nullptr);
  // A key frame with its own viewCObject; the root's own data frame.
  RefVar frontContext(front->context.Get());
  EXPECT_EQ(GetView(none, frontContext), front);
  RefVar rootContext(gRootView->context.Get());
  EXPECT_EQ(GetView(none, rootContext), gRootView);
  front->RemoveView();
  // Removing the view clears the root's pointer to it; otherwise the next key lookup would use a
  // view that is gone.
  EXPECT_EQ(gRootView->keyView, nullptr);
}

TEST_F(ViewBuildingTest, RemovingAVisibleChildDirtiesItsAreaAndAHiddenOneDoesNot) {
  TView* parent = Open(kBig);
  TView* shown =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 10, top: 10, right: 20, bottom: 20}}", parent);
  TView* hidden =
      Open("{viewClass: 74, viewFlags: 0, viewBounds: {left: 30, top: 30, right: 40, bottom: 40}}", parent);
  // Opening the views dirtied the screen. Clearing here leaves only what the removals add.
  ClearDirty();
  parent->RemoveChildView(hidden);
  EXPECT_TRUE(EmptyRgn(DirtyRegion()));
  shown->RemoveView();
  Rect box = (*DirtyRegion())->rgnBBox;
  // The parent starts at 0, 0, so the dirty box is exactly the child's own bounds and not the
  // whole parent.
  EXPECT_EQ(box, R(10, 10, 20, 20));
  // With the last child gone the parent is back on the shared empty list and owns no list any
  // more.
  EXPECT_EQ(parent->children, TView::gEmptyViewList);
  // A top-level view is hidden on the way out.
  TView* top = Open(kSmall);
  // The clipper is fetched while the view still exists. Afterwards the test only asks whether it
  // is live and does not use it.
  TClipper* clipper = top->Clipper();
  ASSERT_NE(clipper, nullptr);
  EXPECT_TRUE(IsLiveClipper(clipper));
  top->RemoveView();
  EXPECT_FALSE(IsLiveClipper(clipper));
}

}  // namespace

namespace {

TEST_F(ViewBuildingTest, ApplicationViewsAreCutAtTheScreensBottom) {
  TView* app =
      Open("{viewClass: 74, viewFlags: 5, viewBounds: {left: 0, top: 300, right: 100, bottom: 360}}");
  // The flag 4 in `viewFlags: 5` marks an application. The view is 60 high and would end at 360,
  // so it moves up until its bottom meets the screen's; its top lands at 260.
  EXPECT_EQ(app->viewBounds, R(0, 260, 100, kScreenHeight));
  TView* tall =
      Open("{viewClass: 74, viewFlags: 5, viewBounds: {left: 0, top: 10, right: 100, bottom: 400}}");
  // At 390 high it does not fit even when moved, so the top goes to 0 and the bottom is cut to the
  // screen.
  EXPECT_EQ(tall->viewBounds, R(0, 0, 100, kScreenHeight));
  // Placed vertically by justification, or not an application: left alone.
  TView* placed = Open(
      "{viewClass: 74, viewFlags: 5, viewJustify: 0x80, viewBounds: {left: 0, top: -10, right: 100, bottom: "
      "40}}");
  // With 0x80 the top and bottom count from the parent's bottom edge: -10 and 40 become
  // kScreenHeight - 10 and kScreenHeight + 40. Although this is an application, it may hang over
  // the edge.
  EXPECT_EQ(placed->viewBounds, R(0, kScreenHeight - 10, 100, kScreenHeight + 40));
  TView* plain =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 300, right: 100, bottom: 360}}");
  EXPECT_EQ(plain->viewBounds, R(0, 300, 100, 360));
}

TEST_F(ViewBuildingTest, TheRootKeepsACopyOfItsTemplatesChildren) {
  // SetUp has already started a view system with a root of its own. It is shut down first so that
  // the next start uses the template given here.
  ShutDownViewSystem();
  RefVar rootTemplate(Template(
      "{viewClass: 75, viewFlags: 5, viewBounds: {left: 0, top: 0, right: 100, bottom: 100},"
      " viewChildren: [{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 5, bottom: 5}}]}"));
  InitViewSystem(rootTemplate);
  ASSERT_NE(gRootView, nullptr);
  EXPECT_EQ(gRootView->children->Count(), 1);
  RefVar context(gRootView->context.Get());
  RefVar own(GetFrameSlotRef(context, Intern("viewChildren")));
  ASSERT_TRUE(IsArray(own));
  // The list is a copy in the root's context, so views added to or removed from the root later do
  // not change the template.
  EXPECT_NE(own.Get(), Slot(rootTemplate, "viewChildren"));
  EXPECT_EQ(Length(own), 1);
  // The root takes the bounds of its template, 100 by 100, and is not stretched to the screen.
  EXPECT_EQ(gRootView->viewBounds, R(0, 0, 100, 100));
  // The built-in root template is the same frame MakeRootTemplate answers.
  RefVar made(MakeRootTemplate());
  EXPECT_EQ(Int(Slot(made, "viewClass")), kViewClassRoot);
  EXPECT_EQ(Int(Slot(made, "viewFlags")), 5);
  EXPECT_EQ(Int(Slot(made, "viewFormat")), 1);
  // Its setup script is the ROM's own function: none without the ROM's objects (ViewFunctionsTest
  // checks it booted).
  EXPECT_TRUE(ISNIL(Slot(made, "viewSetupFormScript")));
}

}  // namespace
