// The stroke queue and the stroke builder, driven through the host tablet's sample ring on the
// simulated clock: taps, double taps near and far, inside and past the interval, press-and-hold at
// 46 and 91 samples, a press near the previous tap, the 41-tick rule after writing, a full queue,
// and the queue's own bookkeeping.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/Blitter.h"
#include "graphics/GrafPorts.h"
#include "graphics/ScreenBridge.h"
#include "graphics/ScreenDriver.h"
#include "kernel/RealClock.h"
#include "recognition/framework/HostTablet.h"
#include "recognition/framework/StrokeQueue.h"
#include "recognition/framework/Units.h"

namespace stroke_queue_test {
namespace {

struct Pt {
  long x;
  long y;
};

// A pen-down at the first point, moves through the rest, and a pen-up when up is nonzero.
void Pen(unsigned long down, const std::vector<Pt>& points, unsigned long up) {
  HostTabletPenDown(points[0].x, points[0].y, down);
  for (size_t i = 1; i < points.size(); ++i)
    HostTabletPenMove(points[i].x, points[i].y, kHostTabletPenPressure);
  if (up != 0) HostTabletPenUp(up);
}

std::vector<Pt> Still(long x, long y, int count) {
  return std::vector<Pt>(static_cast<size_t>(count), Pt{x, y});
}

// Runs the builder until it has nothing to report; the results it gave.
std::vector<long> Build() {
  while (!InkerBufferEmpty())
    IncInkerIndex(1);  // no inker annotates the samples
  std::vector<long> results;
  for (long r; (r = RealStrokeTime()) != 0;)
    results.push_back(r);
  return results;
}

// The stroke in the slot n places after the first.
TStroke* Slot(unsigned long n) {
  return StrokeQueueSlot(n % kStrokeQueueSize);
}

class StrokeQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    HostUseRealClock(false);
    screenWidth = 240;
    screenHeight = 320;
    gTabletDriver = nullptr;
    HostTabletInit();
    SetCollectorState(kCollectorWaiting);
    StrokeInit();
  }
  void TearDown() override {
    ClearStrokeBuf();
    if (gTabletDriver != nullptr) gTabletDriver->Delete();
    gTabletDriver = nullptr;
    gHostWaitHook = nullptr;
    gStrokeTimeHook = nullptr;
    screenWidth = 0;
    screenHeight = 0;
    TBCTabletBufferInit(nullptr);
    InitHiliteGlobals(&gPreviousHiliteState);
  }
};

TEST_F(StrokeQueue, DistancesFollowTheResolutionAndTheSampleRate) {
  // Without the system information: 100 dpi.
  EXPECT_EQ(gHiliteDistance, 6);
  EXPECT_EQ(gMaxTapSize, 8);
  EXPECT_EQ(gDoubleTapDistance, 8);
  EXPECT_EQ(gSamplesToTicks, kFixedOne * 3 / 4);  // 80 samples a second
  auto saved = gScreenResolutionHook;
  gScreenResolutionHook = [](long* h, long* v) {
    *h = 72;
    *v = 72;
    return true;
  };
  SetupDistances();
  EXPECT_EQ(gHiliteDistance, 4);
  EXPECT_EQ(gMaxTapSize, 6);
  EXPECT_EQ(gDoubleTapDistance, 6);
  gScreenResolutionHook = saved;
  SetupDistances();
}

// Each case: strokes in order, each by its down time, points and up time (0: still down); the
// click event codes expected of them once built.
struct Stroke {
  unsigned long down;
  std::vector<Pt> points;
  unsigned long up;
};
struct Case {
  const char* name;
  std::vector<Stroke> strokes;
  std::vector<long> codes;
};

std::vector<Pt> Line(long x0, long y0, long x1, long y1, int count) {
  std::vector<Pt> points;
  for (int i = 0; i < count; ++i)
    points.push_back(Pt{x0 + (x1 - x0) * i / (count - 1), y0 + (y1 - y0) * i / (count - 1)});
  return points;
}

TEST_F(StrokeQueue, ClassifiesStrokesPointByPoint) {
  const std::vector<Case> cases = {
      {"tap", {{100, Still(50, 50, 3), 105}}, {kClickTap}},
      {"tap with a small wobble", {{100, {{50, 50}, {52, 51}, {51, 52}}, 104}}, {kClickTap}},
      {"double tap near and inside the interval",
       {{100, Still(50, 50, 3), 105}, {120, Still(53, 52, 3), 124}},
       {kClickTap, kClickDoubleTap}},
      {"second tap far away",
       {{100, Still(50, 50, 3), 105}, {120, Still(90, 90, 3), 124}},
       {kClickTap, kClickTap}},
      {"second tap past the interval",
       {{100, Still(50, 50, 3), 105}, {132, Still(50, 50, 3), 136}},
       {kClickTap, kClickTap}},
      {"second tap just inside the interval",
       {{100, Still(50, 50, 3), 105}, {131, Still(50, 50, 3), 135}},
       {kClickTap, kClickDoubleTap}},
      {"press near the previous tap",
       {{100, Still(50, 50, 3), 105}, {115, Line(50, 50, 80, 50, 6), 0}},
       {kClickTap, kClickNearPreviousTap}},
      {"press-and-hold at 46 samples", {{100, Still(60, 60, 46), 0}}, {kClickPressAndHold}},
      {"no press-and-hold at 45 samples", {{100, Still(60, 60, 45), 0}}, {kClickUndecided}},
      {"press-and-hold at 91 samples when moved a little",
       {{100,
         [] {
           auto points = Still(60, 60, 1);
           auto rest = Still(67, 60, 90);
           points.insert(points.end(), rest.begin(), rest.end());
           return points;
         }(),
         0}},
       {kClickPressAndHold}},
      {"moved a little, 90 samples",
       {{100,
         [] {
           auto points = Still(60, 60, 1);
           auto rest = Still(67, 60, 89);
           points.insert(points.end(), rest.begin(), rest.end());
           return points;
         }(),
         0}},
       {kClickUndecided}},
      {"ordinary stroke", {{100, Line(10, 10, 100, 100, 20), 116}}, {kClickStroke}},
      {"a tap 30 ticks after writing is ordinary",
       {{100, Line(10, 10, 100, 100, 20), 116}, {146, Still(150, 150, 3), 150}},
       {kClickStroke, kClickStroke}},
      {"a one-point tap 30 ticks after writing is ordinary",
       {{100, Line(10, 10, 100, 100, 20), 116}, {146, Still(150, 150, 1), 148}},
       {kClickStroke, kClickStroke}},
      {"a tap 41 ticks after writing is a tap",
       {{100, Line(10, 10, 100, 100, 20), 116}, {157, Still(150, 150, 3), 160}},
       {kClickStroke, kClickTap}},
      {"a long still press released before 46 samples is no tap",
       {{100, Still(60, 60, 30), 125}},
       {kClickUndecided}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    for (const Stroke& stroke : c.strokes) {
      Pen(stroke.down, stroke.points, stroke.up);
      Build();
    }
    for (size_t i = 0; i < c.codes.size(); ++i) {
      ASSERT_NE(Slot(i), nullptr);
      EXPECT_EQ(Slot(i)->fClickEventCode, c.codes[i]) << "stroke " << i;
      EXPECT_EQ(Slot(i)->Done(), c.strokes[i].up != 0);
      EXPECT_EQ(Slot(i)->fDownTime, static_cast<long>(c.strokes[i].down));
    }
  }
}

TEST_F(StrokeQueue, APressAndHoldIsReportedBeforePenUp) {
  Pen(100, Still(60, 60, 45), 0);
  std::vector<long> results = Build();
  EXPECT_EQ(results, std::vector<long>{1});  // the first point only
  HostTabletPenMove(60, 60, kHostTabletPenPressure);
  IncInkerIndex(1);
  EXPECT_EQ(RealStrokeTime(), 1);
  EXPECT_EQ(Slot(0)->fClickEventCode, kClickPressAndHold);
  EXPECT_FALSE(Slot(0)->Done());
  EXPECT_EQ(RealStrokeTime(), 0);
}

TEST_F(StrokeQueue, AFullQueueDropsThePointsOfNewStrokes) {
  for (unsigned long i = 0; i < kStrokeQueueSize; ++i) {
    Pen(100 + 20 * i, Still(10 + static_cast<long>(i), 10, 2), 103 + 20 * i);
    Build();
  }
  EXPECT_FALSE(StrokeQueueCurrentValid());
  Pen(5000, Still(30, 30, 4), 0);
  EXPECT_EQ(Build(), std::vector<long>{2});
  HostTabletPenUp(5010);
  Build();
  // Taking the oldest stroke frees its slot for the next pen-down.
  TStroke* oldest = StrokeGet();
  ASSERT_NE(oldest, nullptr);
  EXPECT_EQ(oldest, Slot(0));
  UnbufferStroke(oldest);
  oldest->Dispose();
  EXPECT_EQ(Slot(0), nullptr);
  Pen(6000, Still(30, 30, 3), 6003);
  Build();
  Pen(6100, Still(40, 40, 3), 0);
  EXPECT_EQ(Build(), std::vector<long>{1});
  ASSERT_NE(Slot(0), nullptr);
  EXPECT_EQ(Slot(0)->Count(), 3u);
}

TEST_F(StrokeQueue, StrokeGetHandsOutEachStrokeWithSamplesOnce) {
  EXPECT_EQ(StrokeGet(), nullptr);  // the empty head
  Pen(100, Still(10, 10, 2), 0);
  Build();
  TStroke* first = StrokeGet();
  ASSERT_EQ(first, Slot(0));
  EXPECT_TRUE(first->TestFlags(kStrokeHandedOut));
  EXPECT_FALSE(first->Done());
  HostTabletPenUp(110);
  Pen(200, Still(20, 20, 2), 205);
  Build();
  TStroke* second = StrokeGet();
  EXPECT_EQ(second, Slot(1));
  // Looking again moves the tail onto the empty head, whose stroke comes next.
  EXPECT_EQ(StrokeGet(), nullptr);
  EXPECT_EQ(StrokeQueueTail(), 2u);
  EXPECT_EQ(StrokeQueueHead(), 2u);
}

TEST_F(StrokeQueue, QueueEventsAndAbandonedStrokes) {
  Pen(100, Still(10, 10, 2), 104);
  Build();
  EXPECT_TRUE(CheckStrokeQueueEvents(99, 2));
  EXPECT_FALSE(CheckStrokeQueueEvents(100, 50));  // strictly after the time
  EXPECT_FALSE(CheckStrokeQueueEvents(90, 10));   // strictly before the end of the window
  EXPECT_TRUE(AbandonedStroke(Slot(0), 105));
  EXPECT_FALSE(AbandonedStroke(Slot(0), 104));
  EXPECT_FALSE(AbandonedStroke(nullptr, 105));
  EXPECT_FALSE(AbandonedStroke(Slot(1), 105));  // empty
  StrokeGet();
  EXPECT_FALSE(CheckStrokeQueueEvents(99, 2));
  EXPECT_TRUE(ScanStrokeQueueEvents(99, 2, 1));
  EXPECT_FALSE(AbandonedStroke(Slot(0), 105));  // handed out
}

TEST_F(StrokeQueue, APenUpWithoutPointsPrintsAndEndsTheStroke) {
  // A pen-down whose only point was dropped by the collector leaves no stroke; an end marker read with
  // a valid empty stroke ends it in its slot.
  testing::internal::CaptureStdout();
  HostTabletPenDown(10, 10, 100);
  HostTabletPenUp(101);
  Build();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Slot(0)->Count(), 1u);
  EXPECT_TRUE(out.empty());
}

TEST_F(StrokeQueue, EgregiousStrokesGoAfterTenSeconds) {
  HostAdvanceClock(700 * kTickUnits);
  unsigned long now = GetTicks();
  Pen(now - 650, Still(10, 10, 2), now - 640);
  Build();
  Pen(now - 100, Still(50, 60, 2), now - 90);
  Build();
  FRect area;
  EXPECT_TRUE(NukeEgregiousStrokes(&area));
  EXPECT_EQ(Slot(0), nullptr);
  ASSERT_NE(Slot(1), nullptr);
  EXPECT_EQ(area.left, 10 * kFixedOne);
  EXPECT_EQ(StrokeQueueTail(), 0u);
  EXPECT_FALSE(NukeEgregiousStrokes(&area));
}

TEST_F(StrokeQueue, ClickUnitsEmptyTheirSlotWhenDisposed) {
  Pen(100, Still(10, 10, 2), 104);
  Build();
  TStroke* stroke = StrokeGet();
  TClickUnit* click = TClickUnit::Make(nullptr, 1, stroke, nullptr);
  click->Dispose();
  EXPECT_EQ(Slot(0), nullptr);
}

TEST_F(StrokeQueue, StrokeTimeIsTheHostTabletsStrokeStep) {
  ASSERT_NE(gStrokeTimeHook, nullptr);
  HostTabletQueuePenDown(20, 20, 0);
  HostTabletQueuePenMove(21, 20, kHostTabletPenPressure);
  HostTabletQueuePenUp(0);
  HostTabletWait(5);
  ASSERT_NE(Slot(0), nullptr);
  EXPECT_TRUE(Slot(0)->Done());
  EXPECT_EQ(Slot(0)->fClickEventCode, kClickTap);
}

// ----- Inking the stroke being written -----

// A screen that counts the OR blits the stroke builder inks with; every other operation does nothing.
class TInkCountingScreen : public TScreenDriver {
 public:
  void ScreenSetup() override {}
  void GetScreenInfo(ScreenInfo* info) override { *info = ScreenInfo{}; }
  void PowerInit() override {}
  void PowerOn() override {}
  void PowerOff() override {}
  void Blit(PixelMap*, Rect*, Rect*, long mode) override {
    if (mode == kModeOr) ++fInkings;
  }
  long GetFeature(long) override { return 0; }
  void SetFeature(long, long) override {}
  void AutoAdjustFeatures() override {}
  void DoubleBlit(PixelMap*, PixelMap*, Rect*, Rect*, long) override {}
  void EnterIdleMode() override {}
  void ExitIdleMode() override {}

  long fInkings = 0;
};

class StrokeInking : public StrokeQueue {
 protected:
  void SetUp() override {
    StrokeQueue::SetUp();
    fSavedScreenBits = gfxGlobals.screenBits;
    fScreen.fInkings = 0;
    gTheScreen = &fScreen;
  }
  void TearDown() override {
    gTheScreen = nullptr;
    gScreenCoveredHook = nullptr;
    gfxGlobals.screenBits = fSavedScreenBits;
    SetEmptyRect(&gScreenDirtyRect);
    StrokeQueue::TearDown();
  }

  // A pen still down after a line of four samples 10 pixels apart from (10, 20) rightwards.
  void WriteWithoutLifting() { Pen(100, {{10, 20}, {20, 20}, {30, 20}, {40, 20}}, 0); }

  TInkCountingScreen fScreen;
  PixelMap fSavedScreenBits{};
};

TEST_F(StrokeInking, TheStrokeIsInkedAgainOnlyWhenItHasNewSamples) {
  WriteWithoutLifting();
  EXPECT_TRUE(StrokeTime());
  EXPECT_EQ(fScreen.fInkings, 1);
  for (int i = 0; i < 5; ++i)
    EXPECT_FALSE(StrokeTime());
  EXPECT_EQ(fScreen.fInkings, 1);  // the same samples in the same pen: nothing new to draw
  HostTabletPenMove(50, 20, kHostTabletPenPressure);
  StrokeTime();
  EXPECT_EQ(fScreen.fInkings, 2);
  EXPECT_EQ(Slot(0)->fInked.count, 5u);
}

TEST_F(StrokeInking, SamplesAnotherReaderTookAreInkedAtTheNextStrokeTime) {
  // The inker's own reads of the samples build the stroke; the stroke builder's step that follows
  // brings no sample of its own and still draws what was built.
  WriteWithoutLifting();
  Build();
  EXPECT_EQ(fScreen.fInkings, 0);
  EXPECT_FALSE(StrokeTime());
  EXPECT_EQ(fScreen.fInkings, 1);
}

TEST_F(StrokeInking, InkThatWasCoveredIsDrawnAgainWithoutNewSamples) {
  static uint32_t frameBuffer[64 * 4];
  struct Covering {
    const char* name;
    void (*cover)(TStroke* stroke);
    bool drawnAgain;
  };
  const std::vector<Covering> cases = {
      {"nothing happens", [](TStroke*) {}, false},
      {"a copy blit over the ink",
       [](TStroke*) {
         PixelMap map{};
         Rect r{15, 25, 25, 35};
         BlitToScreens(&map, &r, &r, 0);
       },
       true},
      {"a copy blit beside the ink",
       [](TStroke*) {
         PixelMap map{};
         Rect r{100, 100, 120, 120};
         BlitToScreens(&map, &r, &r, 0);
       },
       false},
      {"an OR blit over the ink",
       [](TStroke*) {
         PixelMap map{};
         Rect r{15, 25, 25, 35};
         BlitToScreens(&map, &r, &r, kModeOr);
       },
       false},
      {"the frame buffer shown over the ink",
       [](TStroke*) {
         gfxGlobals.screenBits.baseAddr = frameBuffer;
         gfxGlobals.screenBits.rowBytes = 32;
         SetRect(&gfxGlobals.screenBits.bounds, 0, 0, 240, 32);
         Rect r{18, 0, 22, 240};
         UnionRect(&gScreenDirtyRect, &r, &gScreenDirtyRect);
         UpdateHardwareScreen();
       },
       true},
      {"something else told of covering the ink",
       [](TStroke*) {
         Rect r{0, 0, 320, 240};
         NoteScreenCovered(&r);
       },
       true},
      {"the pen tip changed",
       [](TStroke* stroke) {
         stroke->UnsetFlags(kStrokePenTipMask);
         stroke->SetFlags(3ul << kStrokePenTipShift);
       },
       true},
      {"the stroke thinned and grew back to as many samples",
       [](TStroke* stroke) {
         stroke->Bifurcate();
         TabPt point{60 * kFixedOne, 20 * kFixedOne, kHostTabletPenPressure, 0};
         while (stroke->Count() < 4)
           stroke->AddPoint(&point);
       },
       true},
  };
  for (const Covering& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    WriteWithoutLifting();
    StrokeTime();
    ASSERT_EQ(fScreen.fInkings, 1);
    c.cover(Slot(0));
    ASSERT_EQ(Slot(0)->Count(), 4u);
    long before = fScreen.fInkings;  // an OR blit of the case's own counts too
    EXPECT_FALSE(StrokeTime());
    EXPECT_EQ(fScreen.fInkings - before, c.drawnAgain ? 1 : 0);
    EXPECT_FALSE(StrokeTime());
    EXPECT_EQ(fScreen.fInkings - before, c.drawnAgain ? 1 : 0);  // once, not at every step after
  }
}

TEST_F(StrokeInking, AStrokeLeavingTheQueueForgetsItsInk) {
  WriteWithoutLifting();
  StrokeTime();
  TStroke* stroke = Slot(0);
  ASSERT_NE(stroke->fInked.count, 0u);
  UnbufferStroke(stroke);
  EXPECT_EQ(stroke->fInked.count, 0u);
  stroke->UnsetFlags(kStrokeInQueue);
  stroke->Dispose();
}

}  // namespace
}  // namespace stroke_queue_test
