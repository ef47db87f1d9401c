// Stroke central: following strokes from the queue into click and click-event units, with and
// without a controller; blocking; flushing (also when nothing can lift the pen); expired strokes
// compressed half a second after the last one or at once; the clean-up after an exception while
// making ink; and nested recognition states.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/ScreenBridge.h"
#include "kernel/RealClock.h"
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
  int triggers = 0;
  bool busy = false;
  bool throwInExpire = false;
};
Seen gSeen;

void SeeUnit(TUnit* unit) {
  gSeen.types.push_back(unit->fType);
  gSeen.inProgress.push_back(unit->TestFlags(kUnitClickInProgress));
  if (unit->fType == kClickEventUnitType)
    gSeen.events.push_back(static_cast<TClickEventUnit*>(unit)->Event());
  gSeen.units.push_back(unit);
}

void SeeGroup(TStrokeUnit** units) {
  std::vector<TStrokeUnit*> group;
  for (TStrokeUnit** unit = units; *unit != nullptr; ++unit)
    group.push_back(*unit);
  gSeen.groups.push_back(group);
  if (gSeen.throwInExpire) Throw("evt.ex.test", nullptr, nullptr);
}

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

class StrokeCentralTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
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
    gStrokeCentral.DoneFields();
    ClearStrokeBuf();
    gPenInputServices.isLiveUnit = nullptr;
    if (gTabletDriver != nullptr) gTabletDriver->Delete();
    gTabletDriver = nullptr;
    gHostWaitHook = nullptr;
    gStrokeTimeHook = nullptr;
    TBCTabletBufferInit(nullptr);
    InitHiliteGlobals(&gPreviousHiliteState);
    ViewTest::TearDown();
  }
  static void WithController() {
    gStrokeCentralHooks.newClassification = SeeUnit;
    gStrokeCentralHooks.checkBusy = [] { return gSeen.busy; };
    gStrokeCentralHooks.triggerRecognition = [] { ++gSeen.triggers; };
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
  gStrokeCentralHooks.expireGroup = SeeGroup;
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
  EXPECT_EQ(gStrokeCentral.fExpiredList->Count(), 0u);
  EXPECT_EQ(gStrokeCentral.fGroupCount, 0);
  EXPECT_EQ(gStrokeCentral.fCompressTime, 0);
  EXPECT_EQ(gStrokeCentral.fGroupData, nullptr);
}

TEST_F(StrokeCentralTest, ExpireAllCompressesAtOnceAndExceptionsInTheInkAreReported) {
  gStrokeCentralHooks.expireGroup = SeeGroup;
  gSeen.throwInExpire = true;
  TStrokeUnit* a = ExpiredUnit(10);
  gStrokeCentral.AddExpiredStroke(a);
  a->Dispose();
  testing::internal::CaptureStderr();
  gStrokeCentral.ExpireAll();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("evt.ex.test"), std::string::npos);
  EXPECT_EQ(gSeen.groups.size(), 1u);
  EXPECT_EQ(gStrokeCentral.fExpiredList->Count(), 0u);
  EXPECT_EQ(gStrokeCentral.fCompressTime, 0);
}

TEST_F(StrokeCentralTest, CompressGroupCleansUpBeforePassingAnExceptionOn) {
  gStrokeCentralHooks.expireGroup = [](TStrokeUnit**) { Throw("hw.other", nullptr, nullptr); };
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

TEST_F(StrokeCentralTest, DeferredStrokesAreAppendedAsTriples) {
  RefVar stroke(MakeArray(0));
  gStrokeCentral.AddDeferredStroke(stroke, 5, 6);
  ASSERT_NE(gStrokeCentral.fDeferredStrokes, nullptr);
  EXPECT_EQ(Length(*gStrokeCentral.fDeferredStrokes), 3);
}

}  // namespace
}  // namespace stroke_central_test
