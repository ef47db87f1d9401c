// Stroke central: following strokes from the queue into click and click-event units, with and
// without a controller, externally arbitrated units and the stroke journal; blocking; flushing (also
// when nothing can lift the pen); expired strokes compressed half a second after the last one or at
// once (and, while the writer goes on, kept waiting as one word) and sent to the view under them as
// ink or ink words; the daily memory warning; the clean-up
// after an exception while making ink; and nested recognition states. Booted: ink commands are
// command frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/ScreenBridge.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "recognition/framework/HostTablet.h"
#include "recognition/framework/StrokeCentral.h"
#include "tests/support/views/ViewTestHost.h"

namespace stroke_central_test {
namespace {

struct Seen {
  std::vector<unsigned long> types;
  std::vector<long> events;
  std::vector<bool> inProgress;
  std::vector<TUnit*> units;
  std::vector<std::vector<TStrokeUnit*>> groups;
  std::vector<TUnit*> handled;
  std::vector<TStroke*> journal;
  std::vector<TStrokeUnit*> asked;
  std::vector<unsigned long> masks;
  int triggers = 0;
  int lastUnit = 0;
  bool busy = false;
  bool arbitratedOutside = false;
  bool throwInExpire = false;
  bool inkWords = false;
  bool replaying = false;
  TView* view = nullptr;
};
Seen gSeen;

void SeeUnit(TUnit* unit) {
  gSeen.types.push_back(unit->fType);
  gSeen.inProgress.push_back(unit->TestFlags(kUnitClickInProgress));
  if (unit->fType == kClickEventUnitType)
    gSeen.events.push_back(static_cast<TClickEventUnit*>(unit)->Event());
  gSeen.units.push_back(unit);
}

TView* FindInkView(TStrokeUnit* unit, unsigned long mask) {
  gSeen.asked.push_back(unit);
  gSeen.masks.push_back(mask);
  return gSeen.view;
}

// The group's stroke bundle: a frame with the number of strokes, bounds 10,10 to 30,20.
Ref BundleOf(TStrokeUnit** units, Rect* bounds) {
  std::vector<TStrokeUnit*> group;
  for (TStrokeUnit** unit = units; *unit != nullptr; ++unit)
    group.push_back(*unit);
  gSeen.groups.push_back(group);
  if (gSeen.throwInExpire) Throw("evt.ex.test", nullptr, nullptr);
  *bounds = Rect{10, 10, 20, 30};
  RefVar bundle(AllocateFrame());
  RefVar tag(Intern("count"));
  SetFrameSlot(bundle, tag, RefVar(MAKEINT(static_cast<long>(group.size()))));
  return bundle.Get();
}

void WithInk() {
  gStrokeCentralHooks.findView = FindInkView;
  gStrokeCentralHooks.strokeBundle = BundleOf;
  gStrokeCentralHooks.inkWordRecognition = [](TView*) { return gSeen.inkWords; };
  gStrokeCentralHooks.wordReplaying = [] { return gSeen.replaying; };
  gStrokeCentralHooks.lastUnitBecameInk = [] { ++gSeen.lastUnit; };
}

// A view that takes ink and ink words, noting each with its bundle's stroke count in `vars.trace`.
constexpr const char* kInkView =
    "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 100, bottom: 100},"
    " viewRawInkScript: func(bundle) begin AddArraySlot(vars.trace, ['ink, bundle.count]); true end,"
    " viewInkWordScript: func(bundle) begin AddArraySlot(vars.trace, ['inkWord, bundle.count]); true end}";

void Pen(unsigned long down, long x, long y, int points, unsigned long up) {
  HostTabletPenDown(x, y, down);
  for (int i = 1; i < points; ++i)
    HostTabletPenMove(x, y, kHostTabletPenPressure);
  if (up != 0) HostTabletPenUp(up);
}

TStrokeUnit* ExpiredUnit(long x) {
  TStroke* stroke = TStroke::Make(0);
  TabPt point{static_cast<Fixed>(x * kFixedOne), 10 * kFixedOne, 3, 0};
  stroke->AddPoint(&point);
  stroke->EndStroke();
  return TStrokeUnit::Make(nullptr, 2, stroke, nullptr);
}

class StrokeCentralTest : public BootedViewTest {
 protected:
  void SetUp() override {
    BootedViewTest::SetUp();
    RefVar configuration(AllocateFrame());
    SetSlot(configuration, "userPenSize", RefVar(MAKEINT(2)));
    RefVar vars(gVarFrame);
    SetSlot(vars, "userConfiguration", configuration);
    HostUseRealClock(false);
    gTabletDriver = nullptr;
    HostTabletInit();
    SetCollectorState(kCollectorWaiting);
    gSeen = Seen{};
    StrokeCentralInit();
  }
  void TearDown() override {
    // Event units first: they do not own their click units.
    std::vector<TUnit*> clicks;
    for (TUnit* unit : gSeen.units) {
      if (unit->fType == kClickUnitType) clicks.push_back(unit);
    }
    for (TUnit* unit : gSeen.units) {
      if (unit->fType == kClickEventUnitType) unit->Dispose();
    }
    for (TUnit* unit : clicks)
      unit->Dispose();
    gStrokeCentralHooks = TStrokeCentralHooks{};
    gJournallingState = 0;
    gRecognitionMemoryErrors = 0;
    gInkNotifyFlags = 0;
    gStrokeCentral.DoneFields();
    ClearStrokeBuf();
    gPenInputServices.isLiveUnit = nullptr;
    if (gTabletDriver != nullptr) gTabletDriver->Delete();
    gTabletDriver = nullptr;
    gHostWaitHook = nullptr;
    gStrokeTimeHook = nullptr;
    TBCTabletBufferInit(nullptr);
    InitHiliteGlobals(&gPreviousHiliteState);
    BootedViewTest::TearDown();
  }
  static void WithController() {
    gStrokeCentralHooks.newClassification = SeeUnit;
    gStrokeCentralHooks.checkBusy = [] { return gSeen.busy; };
    gStrokeCentralHooks.triggerRecognition = [] { ++gSeen.triggers; };
    gStrokeCentralHooks.isExternallyArbitrated = [](TUnit*) { return gSeen.arbitratedOutside; };
    gStrokeCentralHooks.handleUnit = [](TUnit* unit) { gSeen.handled.push_back(unit); };
  }
  // The trace of the ink view's scripts as "ink 2 inkWord 1 ".
  static std::string InkTrace() {
    std::string text;
    RefVar trace(Global("trace"));
    for (long k = 0; k < Length(trace); ++k) {
      Ref item = GetArraySlotRef(trace.Get(), k);
      text += SymbolName(GetArraySlotRef(item, 0));
      text += " " + std::to_string(Int(GetArraySlotRef(item, 1))) + " ";
    }
    return text;
  }
};

TEST_F(StrokeCentralTest, InstallsTheLiveUnitCheck) {
  EXPECT_EQ(gPenInputServices.isLiveUnit, IsLivePublicUnit);
  int dummy = 0;
  auto* unit = reinterpret_cast<PUnitPublic*>(&dummy);
  EXPECT_EQ(LiveUnit(unit), nullptr);
  RegisterPublicUnit(unit);
  EXPECT_EQ(LiveUnit(unit), unit);
  UnregisterPublicUnit(unit);
  EXPECT_EQ(LiveUnit(unit), nullptr);
}

TEST_F(StrokeCentralTest, WithoutAControllerATapIsFinishedAndItsSlotEmptied) {
  HostAdvanceClock(kCompressDelayUnits);
  Pen(100, 30, 30, 3, 104);
  IdleStrokes();
  EXPECT_EQ(gStrokeCentral.CurrentStroke(), nullptr);
  EXPECT_EQ(gStrokeCentral.fLastDownTime, 100);
  EXPECT_EQ(gStrokeCentral.fLastUpTime, 104);
  EXPECT_NE(gStrokeCentral.fCompressTime, 0);
  EXPECT_EQ(StrokeQueueSlot(0), nullptr);
  gStrokeCentral.IdleCompress();
  EXPECT_EQ(gStrokeCentral.fCompressTime, 0);
}

TEST_F(StrokeCentralTest, AFollowedStrokeGivesAClickUnitThenAClickEventUnit) {
  WithController();
  Pen(100, 30, 30, 3, 0);
  IdleStrokes();
  ASSERT_NE(gStrokeCentral.CurrentStroke(), nullptr);
  ASSERT_EQ(gSeen.types, std::vector<unsigned long>{kClickUnitType});
  EXPECT_TRUE(gSeen.inProgress[0]);
  EXPECT_EQ(gSeen.triggers, 0);
  auto* click = static_cast<TClickUnit*>(gSeen.units[0]);
  EXPECT_EQ(click->fBounds.left, 30);
  HostTabletPenUp(104);
  IdleStrokes();
  EXPECT_EQ(gSeen.types, (std::vector<unsigned long>{kClickUnitType, kClickEventUnitType}));
  EXPECT_EQ(gSeen.events, std::vector<long>{kClickTap});
  EXPECT_EQ(click->fStroke->fClickEventCode, kClickStroke);  // cleared: the event is made once
  EXPECT_FALSE(click->TestFlags(kUnitClickInProgress));
  EXPECT_EQ(gSeen.triggers, 1);
  EXPECT_EQ(gStrokeCentral.CurrentStroke(), nullptr);
  IdleStrokes();
  EXPECT_EQ(gSeen.types.size(), 2u);
}

TEST_F(StrokeCentralTest, ABusyControllerOrABlockHoldsStrokesBackForAtMostTenIdles) {
  WithController();
  gSeen.busy = true;
  Pen(100, 30, 30, 3, 104);
  IdleStrokes();
  EXPECT_TRUE(gSeen.types.empty());
  gSeen.busy = false;
  gStrokeCentral.BlockStrokes();
  for (int i = 0; i < 9; ++i)
    IdleStrokes();
  EXPECT_TRUE(gSeen.types.empty());
  EXPECT_EQ(gStrokeCentral.fBlockCount, 1);
  IdleStrokes();
  EXPECT_EQ(gStrokeCentral.fBlockCount, 0);
  EXPECT_EQ(gSeen.types.size(), 2u);
  gStrokeCentral.UnblockStrokes();
  EXPECT_EQ(gStrokeCentral.fBlockCount, 0);
}

TEST_F(StrokeCentralTest, FlushingTakesFinishedStrokesAndDoesNotWaitForAPenNothingCanLift) {
  EXPECT_FALSE(gStrokeCentral.FlushStrokes());
  Pen(100, 30, 30, 3, 104);
  EXPECT_TRUE(gStrokeCentral.FlushStrokes());
  EXPECT_EQ(StrokeQueueSlot(0), nullptr);
  EXPECT_FALSE(gStrokeCentral.FlushStrokes());
  // A stroke whose pen stays down with nothing queued: the flush returns and the stroke stays.
  Pen(200, 40, 40, 3, 0);
  EXPECT_TRUE(gStrokeCentral.FlushStrokes());
  TStroke* held = StrokeQueueSlot(1);
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(held->Done());
  EXPECT_FALSE(held->TestFlags(kStrokeHandedOut));
  // A queued pen-up ends it while flushing waits.
  HostTabletQueuePenUp(0);
  EXPECT_TRUE(gStrokeCentral.FlushStrokes());
  EXPECT_EQ(StrokeQueueSlot(1), nullptr);
}

TEST_F(StrokeCentralTest, ExpiredStrokesAreCompressedHalfASecondAfterTheLast) {
  WithInk();
  gSeen.view = Open(kInkView);
  TStrokeUnit* a = ExpiredUnit(10);
  TStrokeUnit* b = ExpiredUnit(20);
  gStrokeCentral.AddExpiredStroke(a);
  HostAdvanceClock(kCompressDelayUnits / 2);
  gStrokeCentral.AddExpiredStroke(b);
  a->Dispose();  // stroke central holds its own references
  b->Dispose();
  HostAdvanceClock(kCompressDelayUnits - 1);
  gStrokeCentral.IdleCompress();
  EXPECT_TRUE(gSeen.groups.empty());
  HostAdvanceClock(1);
  gStrokeCentral.IdleCompress();
  ASSERT_EQ(gSeen.groups.size(), 1u);
  EXPECT_EQ(gSeen.groups[0], (std::vector<TStrokeUnit*>{a, b}));
  EXPECT_EQ(gSeen.asked, std::vector<TStrokeUnit*>{a});  // the view under the first unit
  EXPECT_EQ(gSeen.masks, std::vector<unsigned long>{vAnythingAllowed});
  EXPECT_EQ(InkTrace(), "ink 2 ");
  EXPECT_EQ(gSeen.lastUnit, 1);
  EXPECT_EQ(gStrokeCentral.fExpiredList->Count(), 0u);
  EXPECT_EQ(gStrokeCentral.fGroupCount, 0);
  EXPECT_EQ(gStrokeCentral.fCompressTime, 0);
  EXPECT_EQ(gStrokeCentral.fGroupData, nullptr);
}

// A writer's strokes expire one by one, each while the next is written, so the gap between two
// expiries outlasts the half second; a stroke still being written keeps the ink waiting, and so does
// its pen-up. Only a rest of half a second ends the word; the next word starts a group of its own.
TEST_F(StrokeCentralTest, AWordsStrokesExpiringWhileItIsWrittenBecomeOneInkWord) {
  WithInk();
  gSeen.view = Open(kInkView);
  gSeen.inkWords = true;
  std::vector<TStroke*> written;
  std::vector<TStrokeUnit*> expired;
  // One stroke written over 0.35 s after a pause of 0.2 s; the one before it expires at its pen-up.
  auto write = [&](long x, bool expirePrevious) {
    HostAdvanceClock(kCompressDelayUnits * 2 / 5);
    TStroke* stroke = TStroke::Make(0);
    written.push_back(stroke);
    gStrokeCentral.StartNewStroke(stroke);
    HostAdvanceClock(kCompressDelayUnits * 7 / 10);
    gStrokeCentral.IdleCompress();
    if (expirePrevious) {
      TStrokeUnit* unit = ExpiredUnit(x);
      expired.push_back(unit);
      gStrokeCentral.AddExpiredStroke(unit);
    }
    gStrokeCentral.DoneCurrentStroke();
    gStrokeCentral.IdleCompress();
  };
  // The pen rests: the waiting strokes are one group half a second after the last expiry.
  auto rest = [&] {
    size_t groups = gSeen.groups.size();
    HostAdvanceClock(kCompressDelayUnits - 1);
    gStrokeCentral.IdleCompress();
    EXPECT_EQ(gSeen.groups.size(), groups);
    HostAdvanceClock(1);
    gStrokeCentral.IdleCompress();
  };
  write(10, false);
  for (long x : {20, 30, 40})
    write(x, true);
  TStrokeUnit* last = ExpiredUnit(50);  // the word's last stroke expires once the pen rests
  expired.push_back(last);
  gStrokeCentral.AddExpiredStroke(last);
  EXPECT_TRUE(gSeen.groups.empty());
  rest();
  ASSERT_EQ(gSeen.groups.size(), 1u);
  EXPECT_EQ(gSeen.groups[0].size(), 4u);
  EXPECT_EQ(InkTrace(), "inkWord 4 ");
  EXPECT_EQ(gStrokeCentral.fCompressTime, 0);
  // After the rest the next word's first pen-up finds nothing waiting.
  write(100, false);
  write(110, true);
  TStrokeUnit* next = ExpiredUnit(120);
  expired.push_back(next);
  gStrokeCentral.AddExpiredStroke(next);
  rest();
  ASSERT_EQ(gSeen.groups.size(), 2u);
  EXPECT_EQ(gSeen.groups[1].size(), 2u);
  EXPECT_EQ(InkTrace(), "inkWord 4 inkWord 2 ");
  for (TStrokeUnit* unit : expired)
    unit->Dispose();  // stroke central held its own references
  for (TStroke* stroke : written)
    stroke->Dispose();
}

TEST_F(StrokeCentralTest, ExpireAllCompressesAtOnceAndExceptionsInTheInkAreReported) {
  WithInk();
  gSeen.view = Open(kInkView);
  gSeen.throwInExpire = true;
  TStrokeUnit* a = ExpiredUnit(10);
  gStrokeCentral.AddExpiredStroke(a);
  a->Dispose();
  testing::internal::CaptureStderr();
  gStrokeCentral.ExpireAll();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("evt.ex.test"), std::string::npos);
  EXPECT_EQ(gSeen.groups.size(), 1u);
  EXPECT_EQ(InkTrace(), "");     // no command after the exception
  EXPECT_EQ(gSeen.lastUnit, 1);  // recognition goes on
  EXPECT_EQ(gStrokeCentral.fExpiredList->Count(), 0u);
  EXPECT_EQ(gStrokeCentral.fCompressTime, 0);
}

TEST_F(StrokeCentralTest, CompressGroupCleansUpBeforePassingAnExceptionOn) {
  gStrokeCentralHooks.findView = [](TStrokeUnit*, unsigned long) -> TView* {
    Throw("hw.other", nullptr, nullptr);
  };
  TStrokeUnit* a = ExpiredUnit(10);
  TStrokeUnit* b = ExpiredUnit(20);
  TStrokeUnit* group[] = {a, b, nullptr};
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { gStrokeCentral.IGCompressGroup(group); });
  ASSERT_NE(caught, nullptr);
  EXPECT_STREQ(caught->name, "hw.other");
  EXPECT_EQ(gStrokeCentral.fExpiredList->Count(), 0u);
  EXPECT_EQ(gStrokeCentral.fGroupCount, 0);
}

TEST_F(StrokeCentralTest, AGroupBecomesInkOrInkWordsAsTheViewAsksAndNothingWithoutAView) {
  WithInk();
  TView* view = Open(kInkView);
  struct Case {
    TView* view;
    bool inkWords, replaying;
    const char* trace;
    size_t asked;
  };
  for (const Case& c : {Case{view, false, false, "ink 1 ", 1}, Case{view, true, false, "inkWord 1 ", 1},
                        Case{nullptr, true, false, "", 1}, Case{view, false, true, "", 0}}) {
    Evaluate("vars.trace := []");
    gSeen.asked.clear();
    gSeen.lastUnit = 0;
    gSeen.view = c.view;
    gSeen.inkWords = c.inkWords;
    gSeen.replaying = c.replaying;
    TStrokeUnit* a = ExpiredUnit(10);
    TStrokeUnit* group[] = {a, nullptr};
    gStrokeCentral.IGCompressGroup(group);
    EXPECT_EQ(InkTrace(), c.trace) << c.inkWords << c.replaying;
    EXPECT_EQ(gSeen.asked.size(), c.asked);
    EXPECT_EQ(gSeen.lastUnit, 1);  // the manager hears of ink even when no view took it
    EXPECT_EQ(gStrokeCentral.fExpiredList->Count(), 0u);
  }
  // Without a view finder nothing is sent and nothing is thrown.
  gStrokeCentralHooks = TStrokeCentralHooks{};
  Evaluate("vars.trace := []");
  TStrokeUnit* a = ExpiredUnit(10);
  TStrokeUnit* group[] = {a, nullptr};
  gStrokeCentral.IGCompressGroup(group);
  EXPECT_EQ(InkTrace(), "");
}

TEST_F(StrokeCentralTest, MemoryErrorsGiveOneWarningADayWhenTheInkNoticeIsOn) {
  WithInk();
  gSeen.view = Open(kInkView);
  Evaluate(
      "DefGlobalFn('RecognitionMemoryWarning, func(quiet) AddArraySlot(vars.trace, ['warn, "
      "if quiet then 1 else 0]))");
  unsigned long savedClock = RealClock();
  SetRealClock(1440 * 45000 + 600);  // day 45000, ten in the morning
  long today = 45000;
  auto expire = [] {
    TStrokeUnit* a = ExpiredUnit(10);
    TStrokeUnit* group[] = {a, nullptr};
    gStrokeCentral.IGCompressGroup(group);
  };
  // No errors, or the notice off: no warning; the count stays while the notice is off.
  gInkNotifyFlags = 1;
  expire();
  gInkNotifyFlags = 0;
  gRecognitionMemoryErrors = 2;
  expire();
  EXPECT_EQ(InkTrace(), "ink 1 ink 1 ");
  EXPECT_EQ(gRecognitionMemoryErrors, 2);
  // The first warning of the day passes true; the next the same day is not given.
  Evaluate("vars.trace := []");
  gInkNotifyFlags = 1;
  expire();
  EXPECT_EQ(InkTrace(), "ink 1 warn 1 ");
  EXPECT_EQ(gRecognitionMemoryErrors, 0);
  EXPECT_EQ(Int(Evaluate("vars.userConfiguration.lastRecMemWarning")), today);
  Evaluate("vars.trace := []");
  gRecognitionMemoryErrors = 1;
  expire();
  EXPECT_EQ(InkTrace(), "ink 1 ");
  EXPECT_EQ(gRecognitionMemoryErrors, 0);
  // A day later, with bit 1 of the flags, the warning is given nil.
  SetSlot(RefVar(Evaluate("vars.userConfiguration")), "lastRecMemWarning", RefVar(MAKEINT(today - 1)));
  Evaluate("vars.trace := []");
  gInkNotifyFlags = 3;
  gRecognitionMemoryErrors = 1;
  expire();
  EXPECT_EQ(InkTrace(), "ink 1 warn 0 ");
  EXPECT_EQ(Int(Evaluate("vars.userConfiguration.lastRecMemWarning")), today);
  SetRealClock(savedClock);
}

TEST_F(StrokeCentralTest, AnExternallyArbitratedClickIsHandledAtOnceAndTheJournalRecordsDoneStrokes) {
  WithController();
  gSeen.arbitratedOutside = true;
  gJournallingState = 1;
  gStrokeCentralHooks.journalRecordAStroke = [](TStroke* stroke) { gSeen.journal.push_back(stroke); };
  Pen(100, 30, 30, 3, 0);
  IdleStrokes();
  ASSERT_EQ(gSeen.handled.size(), 1u);
  EXPECT_EQ(gSeen.handled[0], gSeen.units[0]);
  EXPECT_TRUE(gSeen.journal.empty());  // the pen is still down
  HostTabletPenUp(104);
  IdleStrokes();
  ASSERT_EQ(gSeen.journal.size(), 1u);
  EXPECT_EQ(gSeen.journal[0], static_cast<TClickUnit*>(gSeen.units[0])->fStroke);
  // With the journal off nothing is recorded.
  gJournallingState = 0;
  Pen(200, 60, 60, 3, 204);
  IdleStrokes();
  EXPECT_EQ(gSeen.journal.size(), 1u);
  EXPECT_EQ(gSeen.handled.size(), 2u);
}

TEST_F(StrokeCentralTest, NestedRecognitionStartsFreshAndRestores) {
  WithController();
  Pen(100, 30, 30, 3, 0);
  IdleStrokes();
  TStroke* followed = gStrokeCentral.CurrentStroke();
  ASSERT_NE(followed, nullptr);
  TUnitList* list = gStrokeCentral.fExpiredList;
  unsigned char failed = 1;
  StrokeCentralState* state = gStrokeCentral.SaveRecognitionState(&failed);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(gStrokeCentral.CurrentStroke(), nullptr);
  EXPECT_NE(gStrokeCentral.fExpiredList, list);
  gStrokeCentral.RestoreRecognitionState(state);
  EXPECT_EQ(gStrokeCentral.CurrentStroke(), followed);
  EXPECT_EQ(gStrokeCentral.fExpiredList, list);
  EXPECT_TRUE(gSeen.units[0]->TestFlags(kUnitClickInProgress));  // the nested click had none
  gStrokeCentral.RestoreRecognitionState(nullptr);
}

TEST_F(StrokeCentralTest, AStrokeCentralOfItsOwnGroupsApartFromTheGlobalOne) {
  WithInk();
  gSeen.view = Open(kInkView);
  StrokeCentral* own = StrokeCentral::New();
  ASSERT_NE(own->fExpiredList, nullptr);
  TStrokeUnit* a = ExpiredUnit(10);
  own->AddExpiredStroke(a);
  a->Dispose();
  EXPECT_NE(own->fCompressTime, 0);
  EXPECT_EQ(gStrokeCentral.fCompressTime, 0);
  own->ExpireAll();
  EXPECT_EQ(InkTrace(), "ink 1 ");
  EXPECT_EQ(own->fCompressTime, 0);
  delete own;
}

TEST_F(StrokeCentralTest, DeferredStrokesAreAppendedAsTriples) {
  RefVar stroke(MakeArray(0));
  gStrokeCentral.AddDeferredStroke(stroke, 5, 6);
  ASSERT_NE(gStrokeCentral.fDeferredStrokes, nullptr);
  EXPECT_EQ(Length(*gStrokeCentral.fDeferredStrokes), 3);
}

}  // namespace
}  // namespace stroke_central_test
