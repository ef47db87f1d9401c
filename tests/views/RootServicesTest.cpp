// The root view's key view with its selection stack, the caret drawn and tapped, idlers on the simulated
// clock with re-entrant passes, pop-ups, modal dialogs holding back shows and the key view, clipboards
// and the keyboard registry.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "graphics/GrafPorts.h"
#include "kernel/host/HostMachine.h"
#include "objects/ArraySlots.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectSystem.h"
#include "tests/support/views/ScriptedPen.h"
#include "tests/support/views/ViewTestHost.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/ViewCommands.h"

namespace root_services_test {

// Every probe appends to this one list, so it shows the order of activations across views. It
// outlives a test, so `SetUp` empties it.
std::vector<std::string> gEvents;

// A view with a caret point, a selection it remembers and an idler it answers through a function.
class TProbeView : public TView {
 public:
  // A vertical point of `kUnsetRectTop` means there is no caret, reported by setting top and
  // bottom to that value. Otherwise the rectangle has no width and is 12 high, ending one above
  // the point: for v 50, h 50 it runs from top 37 to bottom 49 with left and right both 50.
  void OffsetToCaret(long, Rect* caret) override {
    if (caretAt.v == kUnsetRectTop) {
      caret->top = caret->bottom = kUnsetRectTop;
      return;
    }
    *caret =
        Rect{static_cast<int16_t>(caretAt.v - 13), caretAt.h, static_cast<int16_t>(caretAt.v - 1), caretAt.h};
  }
  Ref GetSelection() override { return MAKEINT(selection); }
  // Takes back what `GetSelection` handed out when the view lost the keys: an integer becomes the
  // start, anything else gives 0. The length is always 0, so a restored probe has a caret and not
  // a selection.
  void SetSelection(const RefVar& value, long* start, long* length) override {
    *start = ISINT(value.Get()) ? static_cast<long>(RINT(value.Get())) : 0;
    *length = 0;
  }
  void ActivateSelection(bool on) override { gEvents.push_back(name + (on ? "+" : "-")); }
  // The answer is the delay in milliseconds until the next call. A probe without a function
  // answers 0, which ends its idler.
  long Idle(long idlerId) override { return idle ? idle(idlerId) : 0; }

  std::string name;
  // Unset by default, so a probe shows no caret until a test gives it a point.
  Point caretAt{kUnsetRectTop, 0};
  long selection = 0;
  // Tests set this after the view is made; the function may re-enter the root view or close the
  // probe itself.
  std::function<long(long)> idle;
};

class RootServicesTest : public BootedViewTest {
 protected:
  void SetUp() override {
    BootedViewTest::SetUp();
    gEvents.clear();
  }
  // These globals outlive the test. The hooks in particular may still point to functions that
  // count into one test's variables, so they go back to their defaults before the base class takes
  // the views down.
  void TearDown() override {
    gModalCount = 0;
    gKeyboardConnected = false;
    gViewKeyHooks = TViewKeyHooks{};
    gViewSoundServices = TViewSoundServices{};
    ViewTest::TearDown();
  }
  // The template's `viewClass` alone would not give a `TProbeView`, so the object is made here and
  // its `Constructor` is called with a context built from the template. Without a parent it
  // becomes a child of the root view. `extra` is pasted after the bounds and so has to begin with
  // a comma.
  TProbeView* Probe(const char* name, TView* parent = nullptr, const char* extra = "",
                    const char* bounds = "{left: 0, top: 0, right: 100, bottom: 100}") {
    std::string source = std::string("{viewClass: 74, viewFlags: 1, viewBounds: ") + bounds + extra + "}";
    RefVar viewTemplate(Template(source.c_str()));
    auto* view = new TProbeView;
    view->name = name;
    view->Constructor(RefVar(TView::BuildContext(viewTemplate, true)),
                      parent != nullptr ? parent : gRootView);
    return view;
  }
  // The stack is a flat array with two entries to a pair, hence the division.
  static long StackPairs() { return Length(RefVar(gRootView->GetSelectionStack())) / 2; }
};

// ----- The key view and the selection stack -----

TEST_F(RootServicesTest, ElevenKeyViewChangesLeaveAtMostTenPairs) {
  std::vector<TProbeView*> views;
  for (int k = 0; k < 12; ++k)
    views.push_back(Probe(("v" + std::to_string(k)).c_str()));
  // The first key view has no predecessor and pushes nothing; each later change pushes the view
  // that loses the keys. The twelfth change finds ten pairs and leaves 6, not 11, so five old
  // pairs went in one step.
  const long expectedPairs[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 6};
  for (int k = 0; k < 12; ++k) {
    // Each view's selection is its own index, so the popped `info` tells whose pair it is.
    views[static_cast<size_t>(k)]->selection = k;
    gRootView->SetKeyView(views[static_cast<size_t>(k)], 0, 0, false);
    EXPECT_EQ(StackPairs(), expectedPairs[k]) << k;
  }
  // The newest pair is the key view before the last.
  RefVar popped(gRootView->PopSelection());
  // `views[11]` still has the keys and is not on the stack; the last pair pushed is that of
  // `views[10]`, with selection 10.
  EXPECT_EQ(GetFrameSlotRef(popped.Get(), Intern("view")), views[10]->context.Get());
  EXPECT_EQ(GetFrameSlotRef(popped.Get(), Intern("info")), MAKEINT(10));
}

TEST_F(RootServicesTest, TheSameKeyViewWithAnotherSelectionPushesAndActivatesNothing) {
  TProbeView* a = Probe("a");
  TProbeView* b = Probe("b");
  gRootView->SetKeyView(a, 1, 0, false);
  gRootView->SetKeyView(b, 2, 3, false);
  // The old key view is deactivated before the new one is activated.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"a+", "a-", "b+"}));
  // The length of 3 makes b the hilited view and rules out a caret. With length 0 below, the
  // hilite goes.
  EXPECT_EQ(gRootView->selectionHiliteView, b);
  EXPECT_FALSE(gRootView->CaretEnabled());
  // b already has the keys, so only the selection changes: the stack keeps its single pair, the
  // one for a, and the event list stays at three.
  gRootView->SetKeyView(b, 5, 0, false);
  EXPECT_EQ(gEvents.size(), 3u);
  EXPECT_EQ(StackPairs(), 1);
  EXPECT_EQ(gRootView->selStart, 5);
  EXPECT_EQ(gRootView->selLength, 0);
  EXPECT_EQ(gRootView->selectionHiliteView, nullptr);
}

TEST_F(RootServicesTest, ClosedViewsAreDroppedAndTheKeysGoBack) {
  TProbeView* a = Probe("a");
  TProbeView* b = Probe("b");
  TProbeView* c = Probe("c");
  // Saved with the pair when b takes the keys, and seen again as `selStart` once a gets them back.
  a->selection = 4;
  gRootView->SetKeyView(a, 0, 0, false);
  gRootView->SetKeyView(b, 0, 0, false);
  gRootView->SetKeyView(c, 0, 0, false);
  EXPECT_EQ(StackPairs(), 2);
  b->RemoveView();
  c->RemoveView();  // the key view goes: the stack gives the keys back to a, past the closed b
  EXPECT_EQ(gRootView->keyView, a);
  EXPECT_EQ(gRootView->selStart, 4);
  // Both pairs are gone: the one for a was used, and the one for the closed b was dropped without
  // being restored.
  EXPECT_EQ(StackPairs(), 0);
  // With the stack empty, closing the key view leaves no key view at all.
  a->RemoveView();
  EXPECT_EQ(gRootView->keyView, nullptr);
}

TEST_F(RootServicesTest, RestorableKeyViewsAndTheKeyboardsThatFollowTheCaret) {
  TProbeView* outer = Probe("outer");
  TProbeView* inner = Probe("inner", outer);
  TProbeView* other = Probe("other");
  gRootView->SetKeyView(inner, 0, 0, false);
  gRootView->SetKeyView(other, 0, 0, false);
  // The search covers views inside the one given: inner was pushed when other took the keys. The
  // view other is still the key view and has no pair of its own, so nothing is found for it.
  EXPECT_EQ(gRootView->FindRestorableKeyView(outer, nullptr), inner);
  EXPECT_EQ(gRootView->FindRestorableKeyView(other, nullptr), nullptr);
  // The script appends the selection start it is passed to `vars.trace`, so the trace has one
  // entry for each notice the keyboard gets.
  RefVar keyboard(Evaluate("{ViewCaretChangedScript: func(v, s, l) AddArraySlot(vars.trace, s)}"));
  gRootView->RegisterKeyboard(keyboard, 1);
  gRootView->RegisterKeyboard(keyboard, 2);  // replaces the flags
  EXPECT_EQ(gRootView->GetKeyboardIndex(keyboard), 0);
  // The registry is a flat array of keyboard and flags. Registering the same frame twice leaves
  // one entry of two elements.
  EXPECT_EQ(Length(RefVar(gRootView->keyboards.Get())), 2);
  // Moving the keys back to inner is the first notice, with start 0. Taking them away altogether
  // is the second, where the script gets nil.
  EXPECT_EQ(gRootView->RestoreKeyView(outer), 1);
  EXPECT_EQ(gRootView->keyView, inner);
  gRootView->SetKeyView(nullptr, 0, 0, false);
  RefVar trace(Global("trace"));
  ASSERT_EQ(Length(trace), 2);
  EXPECT_EQ(GetArraySlotRef(trace.Get(), 0), MAKEINT(0));
  EXPECT_EQ(GetArraySlotRef(trace.Get(), 1), NILREF);
  // The answer tells whether the keyboard was registered, so a second call gives 0.
  EXPECT_EQ(gRootView->UnregisterKeyboard(keyboard), 1);
  EXPECT_EQ(gRootView->UnregisterKeyboard(keyboard), 0);
}

// ----- Modal dialogs -----

TEST_F(RootServicesTest, ModalDialogsHoldShowsAndTheKeyViewUntilTheLastCloses) {
  TProbeView* holder = Probe("holder");
  TProbeView* field = Probe("field", holder);
  field->selection = 7;
  gRootView->SetKeyView(field, 0, 0, false);
  TView* dialog = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 50, bottom: 50}, modalstate: true,"
      " UnstuffModalCommandKeys: func() AddArraySlot(vars.trace, 'unstuffed)}");
  SetModalView(dialog);
  // No modal loop runs here. The count is set by hand, and a count above zero is what makes the
  // shows below wait.
  gModalCount = 1;
  TView* first = Open("{viewClass: 74, viewFlags: 0, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  TView* second = Open("{viewClass: 74, viewFlags: 0, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  // A show with `kNoParameter` is an ordinary one and is held back while the dialog is open;
  // `kModalShowParameter` further down marks a show that belongs to the dialog.
  RefVar showFirst(MakeCommand(kCmdShow, first, kNoParameter));
  gApplication->DispatchCommand(showFirst);
  RefVar showSecond(MakeCommand(kCmdShow, second, kNoParameter));
  gApplication->DispatchCommand(showSecond);
  // The holder is visible already, but it contains the key view. Holding it takes the keys from
  // field until the dialog closes.
  ModalSafeShow(holder);
  EXPECT_EQ(first->viewFlags & vVisible, 0u);
  EXPECT_EQ(gRootView->keyView, nullptr);  // held while its top-level view waits
  // A show during the modal dialog itself is not held back.
  TView* third = Open("{viewClass: 74, viewFlags: 0, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  RefVar modalShow(MakeCommand(kCmdShow, third, kModalShowParameter));
  gApplication->DispatchCommand(modalShow);
  EXPECT_NE(third->viewFlags & vVisible, 0u);
  // Closing the last dialog brings the count to 0, then shows the held views, gives the keys back
  // to field with its selection 7, and clears the modal justification. The dialog's
  // `UnstuffModalCommandKeys` has run once, which is the single trace entry.
  RealExitModalDialog(dialog);
  EXPECT_EQ(gModalCount, 0);
  EXPECT_NE(first->viewFlags & vVisible, 0u);
  EXPECT_NE(second->viewFlags & vVisible, 0u);
  EXPECT_EQ(gRootView->keyView, field);
  EXPECT_EQ(gRootView->selStart, 7);
  EXPECT_EQ(dialog->viewJustify & kJustifyModal, 0u);
  RefVar trace(Global("trace"));
  EXPECT_EQ(Length(trace), 1);
}

TEST_F(RootServicesTest, AViewHeldTwiceAndClosedIsNeverShown) {
  // The count alone is enough for `ModalSafeShow` to hold a view; no dialog is needed.
  gModalCount = 1;
  TView* held = Open("{viewClass: 74, viewFlags: 0, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  ModalSafeShow(held);
  // Held a second time on purpose: closing the view has to leave no reference to it among the held
  // views, even after a repeated request.
  ModalSafeShow(held);
  held->RemoveView();
  gModalCount = 0;
  ModalSafeShowRelease();  // under the address sanitizer a freed view shown here would be reported
  EXPECT_EQ(gRootView->keyView, nullptr);
}

// ----- Idlers -----

TEST_F(RootServicesTest, IdlerDueTimesOnTheSimulatedClock) {
  TProbeView* view = Probe("idler");
  long calls = 0;
  // Answering 100 asks for the next call in 100 ms.
  view->idle = [&](long) {
    ++calls;
    return 100L;
  };
  gRootView->AddIdler(view, 500, 1);
  HostAdvanceClock(100 * 3686);
  // The same view and id replace the earlier idler. It was due in 400 ms by now, but the new delay
  // counts from the present, so one record is left, due in 500 ms. The clock runs at 3686 units to
  // the millisecond.
  gRootView->AddIdler(view, 500, 1);
  ASSERT_EQ(gRootView->idlers->Count(), 1);
  auto* record = static_cast<IdlerRecord*>(gRootView->idlers->SafeElementPtrAt(0));
  EXPECT_EQ((record->due - GetGlobalTime()).Value(), 500 * 3686);
  EXPECT_NE(view->viewFlags & vHasIdlerHint, 0u);
  // A delay of 0 removes the idler and answers the time it still had to wait. As it was the view's
  // last one, the hint flag is cleared too.
  EXPECT_EQ(gRootView->AddIdler(view, 0, 1), 500 * 3686);
  EXPECT_EQ(gRootView->idlers->Count(), 0);
  EXPECT_EQ(view->viewFlags & vHasIdlerHint, 0u);
  // Within 10 ms of its due time an idler runs; 11 ms before it does not.
  gRootView->AddIdler(view, 11, 1);
  // The pass answers the time at which the next idler is due, not a delay, and 0 when no idlers
  // are left.
  TTime next = gRootView->IdleViews();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(next.Value(), (GetGlobalTime() + TTime(11, kMilliseconds)).Value());
  // One millisecond on, 10 of the 11 are left, which is near enough to run.
  HostAdvanceClock(1 * 3686);
  gRootView->IdleViews();
  EXPECT_EQ(calls, 1);
  // An idler far behind is next due from now, not in the past.
  HostAdvanceClock(300 * 3686);
  gRootView->IdleViews();
  EXPECT_EQ(calls, 2);
  // Fetched again because the idler that `record` described was removed above with the delay of 0.
  record = static_cast<IdlerRecord*>(gRootView->idlers->SafeElementPtrAt(0));
  EXPECT_EQ((record->due - GetGlobalTime()).Value(), 100 * 3686);
  // An answer of 0, or an exception, ends the idler.
  view->idle = [&](long) -> long {
    // The exception leaves before the 5 is answered, so no next call is scheduled.
    Evaluate("throw('|evt.ex.msg|, \"idle\")");
    return 5;
  };
  HostAdvanceClock(100 * 3686);
  EXPECT_EQ(gRootView->IdleViews().Value(), 0);
  EXPECT_EQ(gRootView->idlers->Count(), 0);
}

TEST_F(RootServicesTest, ReentrantPassesSkipTheViewsOuterPassesCall) {
  TProbeView* outer = Probe("outer");
  TProbeView* other = Probe("other");
  std::vector<std::string> calls;
  long depth = 0;
  outer->idle = [&](long) {
    calls.push_back("outer");
    // Only the first call starts an inner pass; otherwise a pass that failed to skip outer would
    // recurse without end.
    if (depth++ == 0) gRootView->IdleViews();
    return 50L;
  };
  other->idle = [&](long) {
    calls.push_back("other");
    return 50L;
  };
  gRootView->AddIdler(outer, 1, 1);
  gRootView->AddIdler(other, 1, 1);
  HostAdvanceClock(20 * 3686);
  // The outer pass calls outer, whose function starts the inner pass. That one passes over outer
  // and calls other, which is then due in 50 ms, so the outer pass finds nothing more to run.
  // Without the skip, outer would be listed twice.
  gRootView->IdleViews();
  // The inner pass skipped outer and ran other; the outer pass found other due later.
  EXPECT_EQ(calls, (std::vector<std::string>{"outer", "other"}));
  // The list of views being called has to be empty again once the outermost pass returns.
  EXPECT_EQ(gRootView->idlingViews, nullptr);
}

TEST_F(RootServicesTest, IdlersRemovedOrClosedDuringTheirOwnCall) {
  TProbeView* removing = Probe("removing");
  TProbeView* closing = Probe("closing");
  TProbeView* after = Probe("after");
  long afterCalls = 0;
  // The idler is gone before its function answers, so the 10 must not bring it back.
  removing->idle = [&](long) {
    gRootView->RemoveAllIdlers(removing);
    return 10L;
  };
  // The view closes inside its own call, so the pass cannot go back to it to reschedule. The
  // function itself touches nothing of the view after closing it.
  closing->idle = [&](long) {
    closing->RemoveView();
    return 10L;
  };
  after->idle = [&](long) {
    ++afterCalls;
    return 10L;
  };
  gRootView->AddIdler(removing, 1, 1);
  gRootView->AddIdler(closing, 1, 2);
  gRootView->AddIdler(after, 1, 3);
  HostAdvanceClock(20 * 3686);
  gRootView->IdleViews();
  // Two records ahead of this one vanished during the pass; the walk over the list must neither
  // skip the next record nor call it twice.
  EXPECT_EQ(afterCalls, 1);
  ASSERT_EQ(gRootView->idlers->Count(), 1);
  auto* record = static_cast<IdlerRecord*>(gRootView->idlers->SafeElementPtrAt(0));
  EXPECT_EQ(record->idlerView, after);
  // The idler after them was rescheduled as usual, and the pass left nothing on the idling list.
  EXPECT_EQ((record->due - GetGlobalTime()).Value(), 10 * 3686);
  EXPECT_EQ(gRootView->idlingViews, nullptr);
}

// ----- Pop-ups -----

TEST_F(RootServicesTest, PopupsChainAndCloseBackToTheOlder) {
  TView* a = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  TView* b = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  gRootView->SetPopup(a, true);
  gRootView->SetPopup(b, true);
  EXPECT_EQ(gRootView->popupView, b);
  // The newer pop-up's frame remembers the older one in its `popup` slot, which is how closing b
  // finds a again.
  EXPECT_EQ(Slot(b, "popup"), a->context.Get());
  b->RemoveView();
  EXPECT_EQ(gRootView->popupView, a);
  // Cleared first, so that the check below shows that closing the pop-up set it.
  gInhibitPopup = false;
  gRootView->SetPopup(nullptr, true);  // closes the open one through its parent
  EXPECT_TRUE(gInhibitPopup);
  EXPECT_EQ(gRootView->popupView, nullptr);
  // `TearDown` does not reset this global.
  gInhibitPopup = false;
}

TEST_F(RootServicesTest, PopupsArePlacedBesideTheirAnchor) {
  struct Case {
    Rect anchor;
    long width, height;
    Rect expected;
    // The expected answer: 1 when the pop-up is beside its anchor and grows upwards. Placing it
    // wholly above the anchor still answers 0.
    long upwards;
  };
  // The last argument of the call below is a margin of 2. First case: left is the anchor's right,
  // 20, and top is 10 + 2. Second: 230 + 50 passes 240, so left is 200 - 50. Third: 302 + 40
  // passes 320, so the bottom is 310 - 2. Last: 300 + 40 passes 320, so the bottom is the anchor's
  // top, 290.
  const Rect bounds = R(0, 0, 240, 320);
  const Case cases[] = {
      {R(10, 10, 20, 20), 50, 40, R(20, 12, 70, 52), 0},      // to the right, below the top
      {R(200, 10, 230, 20), 50, 40, R(150, 12, 200, 52), 0},  // no room right: to the left
      {R(10, 300, 20, 310), 50, 40, R(20, 268, 70, 308), 1},  // near the bottom: upwards
      {R(0, 10, 240, 20), 50, 40, R(2, 20, 52, 60), 0},       // no room at either side: below
      {R(0, 290, 240, 300), 50, 40, R(2, 250, 52, 290), 0},   // ...or above
  };
  for (const Case& c : cases) {
    // The call replaces the anchor with the placed rectangle, so it works on a copy.
    Rect r = c.anchor;
    EXPECT_EQ(AdjustPopupInRect(r, c.width, c.height, bounds, 2), c.upwards) << RectText(c.anchor);
    EXPECT_EQ(RectText(r), RectText(c.expected)) << RectText(c.anchor);
  }
}

// ----- Keyboards and forgetting views -----

TEST_F(RootServicesTest, KeyboardsAndTheRootsKeyboardCommand) {
  TView* keyboard = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  EXPECT_FALSE(gRootView->KeyboardActive());
  gRootView->RegisterKeyboard(RefVar(keyboard->context.Get()), 5);
  EXPECT_TRUE(gRootView->KeyboardActive());
  // A registered keyboard makes the root's keyboard active, but connected is a separate state, set
  // by the command further down.
  EXPECT_FALSE(gRootView->KeyboardConnected());
  // Emptied so that the region shows only what the key causes: code 60 dirties nothing, code 56
  // does.
  ClearDirty();
  gRootView->HandleKeyIn(60, true, nullptr);
  EXPECT_TRUE(EmptyRgn(DirtyRegion()));
  gRootView->HandleKeyIn(56, true, nullptr);
  EXPECT_FALSE(EmptyRgn(DirtyRegion()));
  RefVar connect(MakeCommand(kCmdKeyboardConnected, gRootView, 1));
  gApplication->DispatchCommand(connect);
  EXPECT_TRUE(gKeyboardConnected);
  EXPECT_TRUE(gRootView->CommandKeyboardConnected());
  // A view that goes is unregistered.
  keyboard->RemoveView();
  EXPECT_EQ(Length(RefVar(gRootView->keyboards.Get())), 0);
}

// ----- The caret -----

class CaretTest : public RootServicesTest {
 protected:
  // The caret is enabled only while this preference is on, so the tests start with it set.
  void SetUp() override {
    RootServicesTest::SetUp();
    Evaluate("vars.userConfiguration.remoteWriting := true");
  }
  // Counts the set pixels of the current port at one bit a pixel, the leftmost in the high bit:
  // pixel 10 is byte 1, shifted right by 5. Rows are found through `rowBytes`, which may be more
  // than the visible width needs.
  static long Black() {
    GrafPort* port = GetCurrentPort();
    long count = 0;
    for (long v = 0; v < kScreenHeight; ++v)
      for (long h = 0; h < kScreenWidth; ++h) {
        const auto* row =
            reinterpret_cast<const uint8_t*>(port->portBits.baseAddr) + v * port->portBits.rowBytes;
        if ((row[h / 8] >> (7 - h % 8)) & 1) ++count;
      }
    return count;
  }
};

TEST_F(CaretTest, TheCaretIsDrawnAndItsBitsPutBackAtTheScreensEdges) {
  TProbeView* view = Probe("caret", nullptr, ", viewFormat: 0", "{left: 0, top: 0, right: 240, bottom: 320}");
  gRootView->Update();
  long blank = Black();
  // Points are given as v, h. The second puts the probe's caret rectangle partly above the screen,
  // from 2 - 13 = -11, and the third lies in the last column near the bottom, so saving and
  // restoring the bits has to cope with clipping.
  const Point points[] = {
      {40, 40}, {2, 1}, {static_cast<int16_t>(kScreenHeight - 3), static_cast<int16_t>(kScreenWidth - 1)}};
  for (const Point& p : points) {
    view->caretAt = p;
    gRootView->SetKeyView(view, 0, 0, false);
    EXPECT_TRUE(gRootView->CaretEnabled());
    Point at;
    // Valid means that the screen agrees with the caret wanted. The point has moved and nothing is
    // drawn yet, so it is not valid until `Update`.
    EXPECT_FALSE(gRootView->CaretValid(&at)) << p.h << "," << p.v;
    gRootView->Update();
    EXPECT_EQ(gRootView->caretShown, 1);
    EXPECT_GT(Black(), blank) << p.h << "," << p.v;
    EXPECT_TRUE(gRootView->CaretValid(nullptr));
    // Puts back the pixels saved when the caret was drawn; the count must then be exactly that of
    // the blank screen.
    gRootView->RestoreBitsUnderCaret();
    EXPECT_EQ(Black(), blank) << p.h << "," << p.v;
  }
  // Hidden, the caret is not drawn; a selection takes it away.
  gRootView->HideCaret();
  gRootView->Update();
  EXPECT_EQ(Black(), blank);
  gRootView->ShowCaret();
  gRootView->SetKeyView(view, 0, 3, false);
  EXPECT_FALSE(gRootView->CaretEnabled());
  gRootView->DrawCaret(Point{40, 40});
  EXPECT_EQ(gRootView->caretShown, 0);
}

TEST_F(CaretTest, TheCaretFollowsTheRemoteWritingPreferenceAcrossCollections) {
  TProbeView* view = Probe("caret");
  view->caretAt = Point{50, 50};
  gRootView->SetKeyView(view, 0, 0, false);
  gRootView->Update();
  ASSERT_EQ(gRootView->caretShown, 1);
  for (int round = 0; round < 3; ++round) {
    // Garbage made before each collection lets the compactor move what the preference is looked up by.
    for (int k = 0; k < 200; ++k)
      Evaluate("{a: 1, b: [1, 2, 3]}");
    GC();
    // Changed through a script and not through `SetRemoteWriting`, so the root view has to read
    // the preference afresh and not rely on a remembered value.
    Evaluate("vars.userConfiguration.remoteWriting := nil");
    EXPECT_FALSE(gRootView->GetRemoteWriting()) << round;
    EXPECT_FALSE(gRootView->CaretEnabled()) << round;
    EXPECT_FALSE(gRootView->CaretValid(nullptr)) << round;
    gRootView->Update();
    EXPECT_EQ(gRootView->caretShown, 0) << round;
    // With the preference off, no caret on the screen is the valid state.
    EXPECT_TRUE(gRootView->CaretValid(nullptr)) << round;
    GC();
    // The setter writes through to the configuration frame, where scripts see it.
    gRootView->SetRemoteWriting(true);
    EXPECT_EQ(Evaluate("vars.userConfiguration.remoteWriting"), TRUEREF) << round;
    EXPECT_TRUE(gRootView->CaretEnabled()) << round;
    EXPECT_FALSE(gRootView->CaretValid(nullptr)) << round;
    gRootView->Update();
    EXPECT_EQ(gRootView->caretShown, 1) << round;
    EXPECT_TRUE(gRootView->CaretValid(nullptr)) << round;
  }
  // The caret moves with its point while the preference is on.
  view->caretAt = Point{60, 70};
  EXPECT_FALSE(gRootView->CaretValid(nullptr));
  gRootView->Update();
  EXPECT_TRUE(gRootView->CaretValid(nullptr));
}

TEST_F(CaretTest, ATapOnTheCaret) {
  TProbeView* view = Probe("caret");
  view->caretAt = Point{50, 50};
  gRootView->SetKeyView(view, 0, 0, false);
  gRootView->Update();
  ASSERT_EQ(gRootView->caretShown, 1);
  // Static because the hooks are functions without captures. Being static they keep their values,
  // hence the reset before use.
  static long clicks = 0;
  clicks = 0;
  gViewSoundServices.clicker = [] { ++clicks; };
  static long popups = 0;
  popups = 0;
  gViewKeyHooks.doPopupMenu = [](const RefVar&, const RefVar&, long, long, const RefVar&) { ++popups; };
  TScriptedPenInput pen;
  // Off the caret from the start: not taken.
  TScriptedStroke away({Point{10, 10}});
  TScriptedUnit awayUnit(&away);
  // The answer tells whether the tap was used up. Here the pen never touches the caret, so not
  // even the click sounds.
  EXPECT_FALSE(gRootView->DoCaretClick(&awayUnit));
  EXPECT_EQ(clicks, 0);
  // Down on it, up off it: not taken.
  TScriptedStroke leaving({Point{52, 50}, Point{53, 50}, Point{80, 90}});
  TScriptedUnit leavingUnit(&leaving);
  // The click sounds as the pen goes down on the caret, before it is known where the pen will be
  // lifted. The points at v 52 count as on it though the probe's rectangle ends at 49, so the area
  // tapped reaches below that rectangle.
  EXPECT_FALSE(gRootView->DoCaretClick(&leavingUnit));
  EXPECT_EQ(clicks, 1);
  // On it throughout without a caret pop-up: the click plays, nothing opens, the ink stays.
  TScriptedStroke tap({Point{52, 50}, Point{52, 50}, Point{53, 51}});
  TScriptedUnit tapUnit(&tap);
  EXPECT_FALSE(gRootView->DoCaretClick(&tapUnit));
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(tap.fInkOffCount, 0);
  EXPECT_GT(TScriptedPenInput::gTicksWaited, 0u);
  // With a caret pop-up it opens and the ink goes.
  SetSlot(RefVar(view->context.Get()), "_caretpopup", RefVar(Evaluate("{popup: ['a, 'b]}")));
  TScriptedStroke again({Point{52, 50}, Point{52, 51}});
  TScriptedUnit againUnit(&again);
  // Only a tap that opens the pop-up is taken, and only then is the ink removed.
  EXPECT_TRUE(gRootView->DoCaretClick(&againUnit));
  EXPECT_EQ(popups, 1);
  EXPECT_EQ(again.fInkOffCount, 1);
}

// ----- Clipboard icons, the hilite stroke and sends to the root -----

TEST_F(RootServicesTest, ClipboardIconsAreKeptToTheConfiguredDepth) {
  Evaluate("vars.userConfiguration.undoRedo := true");
  const char* icon =
      "{viewClass: 74, viewFlags: 0x4000001, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}";
  // The same source evaluated twice gives two distinct frames, so the `_proto` check can tell
  // which icon was kept.
  RefVar first(Template(icon));
  RefVar second(Template(icon));
  gRootView->AddClipboard(first, second);
  // With no depth configured one is kept: the second replaced the first.
  RefVar icons(gRootView->GetClipboardIcons());
  ASSERT_EQ(Length(icons), 1);
  TView* front = gRootView->GetClipboardIcon();
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(GetFrameSlotRef(front->context.Get(), Intern("_proto")), second.Get());
  Evaluate("vars.userConfiguration.clipboardDepth := 3");
  RefVar third(Template(icon));
  RefVar add(MakeCommand(kCmdAddData, gRootView, kNoParameter));
  CommandSetFrameParameter(add, third);
  gApplication->DispatchCommand(add);
  EXPECT_EQ(Length(RefVar(gRootView->GetClipboardIcons())), 2);
  // The icon that is no longer in front gets another fill pattern, and gets the first one back
  // when it returns to the front.
  EXPECT_EQ(Slot(front, "viewFillPattern"), MAKEINT(0x10999999));
  // Removing the front icon makes the older one the front again, and posts its undo.
  gApplication->Idle();
  TView* newest = gRootView->GetClipboardIcon();
  // Id and data are read now because the view is gone after `RemoveClipboard`, while the undo
  // command is checked against both.
  long newestID = static_cast<long>(newest->id);
  RefVar newestData(newest->DataFrame());
  gRootView->RemoveClipboard();
  EXPECT_EQ(gRootView->GetClipboardIcon(), front);
  EXPECT_EQ(Slot(front, "viewFillPattern"), MAKEINT(0x10000000));
  // The undo of a removal is an add carrying the old id and data frame, so the icon comes back as
  // the same one.
  RefVar undo(GetArraySlotRef(gApplication->GetUndoStack(0), 0));
  EXPECT_EQ(CommandID(undo), kCmdAddData);
  EXPECT_EQ(CommandParameter(undo), newestID);
  EXPECT_EQ(CommandFrameParameter(undo), newestData.Get());
  // A child that is no clipboard is not removed as one.
  TView* plain = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  // The id names a real child of the root, but one without the 0x4000000 flag of the icon
  // templates, so the command must leave it in place.
  RefVar remove(MakeCommand(kCmdRemoveData, gRootView, static_cast<long>(plain->id)));
  gApplication->DispatchCommand(remove);
  EXPECT_EQ(plain->parent, gRootView);
}

TEST_F(RootServicesTest, TheHiliteStrokeIsTrackedAndReported) {
  TView* view = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 200, bottom: 200},"
      " viewGestureScript: func(unit, id) begin AddArraySlot(vars.trace, id); true end}");
  static std::vector<long> busy;
  busy.clear();
  TScriptedPenInput pen;
  gPenInputServices.busyBoxSend = [](long code) { busy.push_back(code); };
  static long segments = 0;
  segments = 0;
  // Restores the hook in its destructor, so it is put back even when an `ASSERT` leaves the test
  // early.
  struct SavedHook {
    decltype(gViewHooks.drawHiliteLine) hook = gViewHooks.drawHiliteLine;
    ~SavedHook() { gViewHooks.drawHiliteLine = hook; }
  } saved;
  gViewHooks.drawHiliteLine = [](Point, Point, bool) { ++segments; };
  TScriptedStroke stroke({Point{10, 10}, Point{10, 10}, Point{20, 30}, Point{20, 30}, Point{40, 35}});
  TScriptedUnit unit(&stroke);
  // The command carries the unit as a bare address. It is tracked only if it is among the live
  // units, so it has to be added first.
  pen.AddLiveUnit(&unit);
  RefVar command(MakeCommand(kCmdHiliteStroke, view, reinterpret_cast<long>(&unit)));
  EXPECT_EQ(gRootView->RealDoCommand(command), 1);
  EXPECT_EQ(CommandResult(command), 1);
  EXPECT_EQ(stroke.fInkOffCount, 1);
  EXPECT_EQ(busy, (std::vector<long>{53, 54}));
  EXPECT_EQ(segments, 3);
  RefVar trace(Global("trace"));
  ASSERT_EQ(Length(trace), 1);
  // The view's gesture script is told once, after tracking, with `kCmdHiliteDone` as the id.
  EXPECT_EQ(GetArraySlotRef(trace.Get(), 0), MAKEINT(kCmdHiliteDone));
  // A unit that is not live is not tracked.
  RefVar stale(MakeCommand(kCmdHiliteStroke, view, 0x1000));
  EXPECT_EQ(gRootView->RealDoCommand(stale), 1);
  EXPECT_EQ(Length(trace), 1);
}

TEST_F(RootServicesTest, SendsToTheRootsScripts) {
  RefVar root(gRootView->context.Get());
  SetSlot(root, "Twice", RefVar(Evaluate("func(x) x * 2")));
  EXPECT_EQ(VSSendRootMessage(RefVar(Intern("Twice")), RefVar(MAKEINT(21))), MAKEINT(42));
  RefVar args(MakeArray(1));
  SetArraySlotRef(args, 0, RefVar(MAKEINT(4)));
  EXPECT_EQ(VSSendRootMessageWithArgArray(RefVar(Intern("Twice")), args), MAKEINT(8));
  // The message name has to be a symbol; an integer throws.
  EXPECT_EQ(CatchView([] { VSSendRootMessage(RefVar(MAKEINT(1))); }).code, -48410);
}

TEST_F(RootServicesTest, DefaultButtonAndCaretSlipFollowTheKeyViewWithAKeyboard) {
  TProbeView* slip = Probe("slip", nullptr, ", viewFormat: 0xD0");
  TProbeView* field = Probe("field", slip);
  TView* button = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  // The button is not inside the slip. The slot on the slip is the only link, found by going up
  // from the key view.
  SetSlot(RefVar(slip->context.Get()), "_defaultButton", RefVar(button->context.Get()));
  gRootView->SetKeyView(field, 0, 0, false);
  TView* foundButton = nullptr;
  TView* foundSlip = nullptr;
  gRootView->FindDefaultButtonAndCaretSlip(field, &foundButton, &foundSlip);
  EXPECT_EQ(foundButton, nullptr);  // no keyboard connected
  gKeyboardConnected = true;
  gRootView->FindDefaultButtonAndCaretSlip(field, &foundButton, &foundSlip);
  EXPECT_EQ(foundButton, button);
  EXPECT_EQ(foundSlip, slip);
  gRootView->UpdateDefaultButtonAndCaretSlip();
  EXPECT_EQ(gRootView->defaultButton, button);
  EXPECT_EQ(gRootView->caretSlip, slip);
  // The root keeps a plain pointer to the button, so closing the button has to clear it.
  button->RemoveView();
  EXPECT_EQ(gRootView->defaultButton, nullptr);
}

// A paragraph view as far as the key view cares: its class and the text before the caret.
class TParagraphProbe : public TProbeView {
 public:
  bool DerivedFrom(long classID) const override {
    return classID == kParagraphViewClass || TView::DerivedFrom(classID);
  }
  // A range outside the text gives nil, as at offset 0 where nothing comes before the caret.
  Ref GetRangeText(long start, long end) override {
    if (start < 0 || end > static_cast<long>(text.size())) return NILREF;
    return MakeString(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)).c_str());
  }
  std::string text;
};

TEST_F(RootServicesTest, TheSoftShiftKeyFollowsTheCaretOfACapsRequiredParagraph) {
  static bool shift = false;
  shift = false;
  gViewKeyHooks.keyIn = [](unsigned long) { return shift; };
  gViewKeyHooks.keyDown = [](unsigned long, bool down) { shift = down; };
  RefVar viewTemplate(Template(
      "{viewClass: 74, viewFlags: 0x800001, viewBounds: {left: 0, top: 0, right: 100, bottom: 100}}"));
  auto* paragraph = new TParagraphProbe;
  paragraph->text = "ab cd";
  paragraph->Constructor(RefVar(TView::BuildContext(viewTemplate, true)), gRootView);
  // Offsets into "ab cd": 0 is the start of the text and 3 follows the space, so shift is on; 2
  // and 4 follow a letter, so it is off.
  const struct {
    long offset;
    bool shifted;
  } cases[] = {{0, true}, {2, false}, {3, true}, {4, false}};
  for (const auto& c : cases) {
    // The key view stays the same after the first round, so the shift state has to follow the
    // selection and not just a change of view.
    gRootView->SetKeyView(paragraph, c.offset, 0, false);
    EXPECT_EQ(shift, c.shifted) << c.offset;
  }
}

TEST_F(RootServicesTest, OnlyARegisteredWaitStateIsWokenWhenItsDialogCloses) {
  static std::vector<void*> woken;
  woken.clear();
  static int registered = 0;
  TPenInputServices saved = gPenInputServices;
  // The address of `registered` is the only one reported live; its value is never used.
  gPenInputServices.isLiveWaitState = [](const void* address) { return address == &registered; };
  gPenInputServices.unblockWaitState = [](void* address) { woken.push_back(address); };
  const char* dialog =
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 50, bottom: 50},"
      " UnstuffModalCommandKeys: func() nil}";
  // Both dialogs close in the same way. The second state is an address nobody registered, so it
  // must be neither woken nor read.
  for (void* state : {static_cast<void*>(&registered), reinterpret_cast<void*>(0x40000000)}) {
    TView* view = Open(dialog);
    // The slot holds the wait state's address packed into a ref, which closing the dialog turns
    // back into a pointer.
    SetSlot(RefVar(view->context.Get()), "modalstate", RefVar(AddressToRef(state)));
    SetModalView(view);
    gModalCount = 1;
    RealExitModalDialog(view);
    EXPECT_EQ(gModalCount, 0);
  }
  gPenInputServices = saved;
  EXPECT_EQ(woken, std::vector<void*>{&registered});
}

}  // namespace root_services_test
