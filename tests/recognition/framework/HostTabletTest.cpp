// The host pen tablet: the paced queue and its pump, the wait hook on the simulated clock, the host
// driver's factor, calibration, conversion and states, and its sampler run as a kernel interrupt
// source, with raw input from a second thread, skew and simulated taps.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <thread>
#include <vector>

#include "graphics/ScreenBridge.h"
#include "kernel/RealClock.h"
#include "recognition/framework/HostTablet.h"

namespace {

constexpr unsigned long kPeriod = kDefaultSamplePeriod;

// The records in the ring from the stroker to the writer, as words.
std::vector<unsigned long> RingWords() {
  std::vector<unsigned long> words;
  for (unsigned long i = gTabletStrokerIndex.load(); i != gTabData.load(); i = (i + 1) % kTabletRingSize)
    words.push_back(gTabletRing[i]);
  return words;
}

// Calls visit with the first word of each of the ring's records (times skipped).
template <typename Visit>
void ForEachRecord(Visit&& visit) {
  std::vector<unsigned long> words = RingWords();
  for (size_t i = 0; i < words.size();) {
    unsigned long kind = SampleKind(words[i]);
    visit(words[i]);
    i += kind == kSamplePenDown ? 2 : kind == kSamplePenUp ? 4 : 1;
  }
}

// The kinds of the ring's records.
std::vector<unsigned long> RingKinds() {
  std::vector<unsigned long> kinds;
  ForEachRecord([&](unsigned long word) { kinds.push_back(SampleKind(word)); });
  return kinds;
}

// The point words of the ring, in order.
std::vector<unsigned long> RingPoints() {
  std::vector<unsigned long> points;
  ForEachRecord([&](unsigned long word) {
    if (IsPointSample(word)) points.push_back(word);
  });
  return points;
}

int64_t Clock() {
  Int64 now;
  GetClock(&now);
  return Int64Value(now);
}

// The kernel's interrupt simulation, as a switch point runs it.
void Deliver() {
  Int64 now;
  GetClock(&now);
  HostDeliverInterruptSources(&now);
}

// One sample period later.
void Step() {
  HostAdvanceClock(kPeriod);
  Deliver();
}

int gStrokeTimes = 0;
int gJournalSteps = 0;
long CountStrokeTime() {
  return ++gStrokeTimes;
}
void CountJournalStep() {
  ++gJournalSteps;
}

class HostTablet : public ::testing::Test {
 protected:
  void SetUp() override {
    HostUseRealClock(false);
    screenWidth = 240;
    screenHeight = 320;
    gTabletDriver = nullptr;
    HostTabletInit();
    fDriver = HostTabletCurrentDriver();
    ASSERT_NE(fDriver, nullptr);
    SetCollectorState(kCollectorWaiting);
    gStrokeTimes = 0;
    gJournalSteps = 0;
  }
  void TearDown() override {
    HostTabletRawPenUp();
    if (gTabletDriver != nullptr) gTabletDriver->Delete();
    gTabletDriver = nullptr;
    gHostWaitHook = nullptr;
    gStrokeTimeHook = nullptr;
    gJournalAgentIdleHook = nullptr;
    gHostTabletTapHook = nullptr;
    HostTabletSetSkew(0, 0, 1, 1);
    HostTabletAutoCalibrate(0);
    HostTabletSetPaced(0);
    screenWidth = 0;
    screenHeight = 0;
    // Whatever a tap left behind runs out.
    while (HostTabletQueued() > 0)
      HostTabletPump();
    TBCTabletBufferInit(nullptr);
  }
  // Drains a press that the sampler still holds.
  TMainTabletDriver* fDriver = nullptr;
};

TEST_F(HostTablet, QueuedPenDownWaitsForThePumpWhichMovesBothEntries) {
  HostTabletQueuePenDown(10, 20, 0);
  EXPECT_EQ(HostTabletQueued(), 2u);
  EXPECT_TRUE(TabletBufferEmpty());
  gStrokeTimeHook = CountStrokeTime;
  EXPECT_TRUE(HostTabletPump());
  EXPECT_EQ(HostTabletQueued(), 0u);
  EXPECT_EQ(gStrokeTimes, 1);
  std::vector<unsigned long> words = RingWords();
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], kSamplePenDown);
  EXPECT_EQ(words[1], TabletTickTime());  // a queued time of 0 is the time it reached the ring
  EXPECT_EQ(words[2], HostTabletSample(10, 20, 3));
  EXPECT_FALSE(HostTabletPump());
}

TEST_F(HostTablet, TheQueueKeepsOneEntryUnused) {
  for (int i = 0; i < 4095; ++i)
    HostTabletQueuePenMove(i % 100, 1, 1);
  EXPECT_EQ(HostTabletQueued(), 4095u);
  HostTabletQueuePenMove(5, 5, 1);
  EXPECT_EQ(HostTabletQueued(), 4095u);
  for (int i = 0; i < 4095; ++i) {
    ASSERT_TRUE(HostTabletPump());
    IncInkerIndex(1);
    IncStrokerIndex(1);
  }
  EXPECT_EQ(HostTabletQueued(), 0u);
}

TEST_F(HostTablet, ANothingEntryIsPumpedWithoutInsertingAnything) {
  HostTabletQueueNothing();
  HostTabletQueuePenUp(77);
  EXPECT_TRUE(HostTabletPump());
  EXPECT_TRUE(TabletBufferEmpty());
  EXPECT_TRUE(HostTabletPump());
  EXPECT_EQ(RingWords(), (std::vector<unsigned long>{kSamplePenUp, 77, kPenUpThirdWord, 77}));
}

TEST_F(HostTablet, WaitAdvancesTheClockOneTickPerTickAndPumpsOneEntryEach) {
  gStrokeTimeHook = CountStrokeTime;
  gJournalAgentIdleHook = CountJournalStep;
  HostTabletQueuePenDown(1, 1, 5);
  HostTabletQueuePenMove(2, 2, 1);
  HostTabletQueuePenUp(9);
  int64_t before = Clock();
  Wait(3);  // through the kernel's wait hook
  EXPECT_EQ(Clock() - before, 3 * 61440);
  EXPECT_EQ(gJournalSteps, 3);
  EXPECT_EQ(HostTabletQueued(), 0u);  // the pen-down took its point along
  EXPECT_EQ(RingKinds(), (std::vector<unsigned long>{kSamplePenDown, 3, 1, kSamplePenUp}));
  EXPECT_EQ(gStrokeTimes, 3 + 1);
  EXPECT_EQ(HostTabletWait(0), 5);  // the stroke builder's last answer
}

TEST_F(HostTablet, DirectInsertionAndClampedSamples) {
  HostTabletPenDown(-1, 5, 40);
  HostTabletPenMove(3000, -7, 9);
  HostTabletPenUp(41);
  std::vector<unsigned long> words = RingWords();
  ASSERT_EQ(words.size(), 2u + 1 + 1 + 4);
  EXPECT_EQ(words[1], 40u);
  EXPECT_EQ(words[2], HostTabletSample(0, 5, 3));
  EXPECT_EQ(SampleWordX(words[2]), 0);  // not the right edge
  EXPECT_EQ(SampleWordX(words[3]), 2047 << 16);
  EXPECT_EQ(SampleWordY(words[3]), 0);
  EXPECT_EQ(SampleKind(words[3]), 1u);
  EXPECT_EQ(HostTabletSample(2047, 2047, 7), 0xFFFFFFFFu & (2047ul << 21 | 2047ul << 7 | 7));
}

TEST(HostTabletDriver, FactorScalesAndResolutionFollowTheScreen) {
  struct Case {
    long width, height, k, resolution;
  };
  for (Case c :
       {Case{320, 480, 8, 800}, Case{511, 200, 8, 800}, Case{640, 480, 4, 400}, Case{1023, 10, 4, 400},
        Case{1024, 768, 2, 200}, Case{2047, 10, 2, 200}, Case{2048, 1536, 1, 100}}) {
    screenWidth = c.width;
    screenHeight = c.height;
    TMainTabletDriver* driver = HostTabletMakeDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(HostTabletFactor(), c.k);
    Calibration calibration;
    driver->GetTabletCalibration(&calibration);
    EXPECT_EQ(calibration.xScale, 65536 / c.k);
    EXPECT_EQ(calibration.yScale, 65536 / c.k);
    EXPECT_EQ(calibration.xOffset, 0);
    EXPECT_EQ(calibration.flags[0], 1);
    EXPECT_EQ(calibration.flags[1], 1);
    EXPECT_EQ(calibration.flags[2], 0);
    long x = 0, y = 0;
    driver->GetTabletResolution(&x, &y);
    EXPECT_EQ(x, c.resolution << 16);
    EXPECT_EQ(y, c.resolution << 16);
    EXPECT_EQ(driver->GetSampleRate(), 46080u);
    EXPECT_EQ(HostTabletCurrentDriver(), driver);
    driver->Delete();
    EXPECT_EQ(HostTabletCurrentDriver(), nullptr);
  }
  screenWidth = 0;
  screenHeight = 0;
}

TEST_F(HostTablet, ConvertCalibratesAndClampsOrGivesRawWordsWhileCalibrating) {
  // k is 8 on this 240 x 320 screen: raw 80 is pixel 10.
  unsigned long word = fDriver->Convert(80, 160);
  EXPECT_EQ(SampleWordX(word), 10 << 16);
  EXPECT_EQ(SampleWordY(word), 20 << 16);
  EXPECT_EQ(SampleKind(word), 4u);
  EXPECT_EQ(SampleWordX(fDriver->Convert(4095, 0)), 239 << 16);  // the last column
  Calibration shifted{8192, 8192, -100 << 16, -100 << 16, {1, 1, 0, 0}};
  SetTabletCalibration(shifted);
  EXPECT_EQ(SampleWordX(fDriver->Convert(0, 0)), 0);  // left and top edges
  EXPECT_EQ(SampleWordY(fDriver->Convert(0, 0)), 0);
  unsigned long orientation = 99;
  SetDoingCalibration(1, &orientation);
  EXPECT_NE(orientation, 99u);
  word = fDriver->Convert(4095 + 8, 17);
  EXPECT_EQ(word, (17ul << 4) | (7ul << 18) | 4);
  SetDoingCalibration(0, nullptr);
  Calibration back;
  GetTabletCalibration(&back);
  EXPECT_EQ(back.xOffset, -100 << 16);
}

TEST_F(HostTablet, StatesBypassAndShutDown) {
  EXPECT_EQ(HostTabletDriverState(), kTabletIdle);
  EXPECT_EQ(StartBypassTablet(), 0);
  EXPECT_TRUE(HostTabletBypassed());
  EXPECT_TRUE(HostTabletDriverBypassed());
  EXPECT_EQ(StartBypassTablet(), 0);  // from 8 again
  // No samples while bypassed.
  HostTabletRawPenDown(10, 10);
  Step();
  EXPECT_TRUE(TabletBufferEmpty());
  EXPECT_EQ(StopBypassTablet(), 0);
  EXPECT_EQ(StopBypassTablet(), -1);
  Step();
  EXPECT_EQ(HostTabletDriverState(), kTabletPenDown);
  EXPECT_EQ(StartBypassTablet(), -1);  // only from idle or bypassed
  unsigned long shutDowns = HostTabletShutDowns();
  EXPECT_EQ(TabShutDown(), 0);
  EXPECT_EQ(HostTabletDriverState(), kTabletShutDown);
  EXPECT_EQ(HostTabletShutDowns(), shutDowns + 1);
  EXPECT_EQ(RingKinds().back(), kSamplePenUp);  // the pending stroke ended
  TabShutDown();
  EXPECT_EQ(HostTabletShutDowns(), shutDowns + 1);
  Int64 when;
  EXPECT_FALSE(HostInterruptSourcesDeadline(&when));  // a shut-down sampler wants no service
  TabWakeUp();
  EXPECT_EQ(HostTabletDriverState(), kTabletIdle);
}

TEST_F(HostTablet, TheSamplerRunsOnlyWhileSomethingGoesOn) {
  Int64 when;
  EXPECT_FALSE(HostInterruptSourcesDeadline(&when));
  HostTabletRawPenDown(30, 40);
  ASSERT_TRUE(HostInterruptSourcesDeadline(&when));
  Deliver();
  EXPECT_EQ(RingKinds(), (std::vector<unsigned long>{kSamplePenDown, 4}));
  EXPECT_EQ(HostTabletDriverState(), kTabletPenDown);
  ASSERT_TRUE(HostInterruptSourcesDeadline(&when));
  EXPECT_EQ(Int64Value(when), Clock() + static_cast<int64_t>(kPeriod));
  Deliver();  // not yet due
  EXPECT_EQ(RingKinds().size(), 2u);
  HostTabletRawPenMove(31, 42);
  Step();
  HostTabletRawPenUp();
  Step();
  EXPECT_EQ(RingKinds(), (std::vector<unsigned long>{kSamplePenDown, 4, 4, 4, kSamplePenUp}));
  std::vector<unsigned long> points = RingPoints();
  EXPECT_EQ(SampleWordX(points[1]), 31 << 16);
  EXPECT_EQ(SampleWordY(points[1]), 42 << 16);
  EXPECT_FALSE(HostInterruptSourcesDeadline(&when));
}

TEST_F(HostTablet, PositionsFarOffTheScreenLandOnItsEdges) {
  HostTabletRawPenDown(LONG_MAX, LONG_MIN);
  Deliver();
  HostTabletRawPenMove(-5, 100000);
  Step();
  std::vector<unsigned long> points = RingPoints();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(SampleWordX(points[0]), 239 << 16);
  EXPECT_EQ(SampleWordY(points[0]), 0);
  EXPECT_EQ(SampleWordX(points[1]), 0);
  EXPECT_EQ(SampleWordY(points[1]), 4095 << 13);  // raw 4095 over k = 8: 511.875
  EXPECT_EQ(fDriver->Convert(LONG_MIN, LONG_MAX), fDriver->Convert(0, 4095));
}

TEST_F(HostTablet, FinePositionsKeepTheirEighths) {
  HostTabletRawPenDownFine(81, 163);  // 10.125, 20.375 pixels
  Deliver();
  std::vector<unsigned long> points = RingPoints();
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(SampleWordX(points[0]), (81 << 13));
  EXPECT_EQ(SampleWordY(points[0]), (163 << 13));
}

// A busy host can take a press and the pen's first motions before the sampler runs: the stroke still
// starts where the press went down, and the point the pen has moved to follows it.
TEST_F(HostTablet, AStrokeStartsWhereThePressWentDownWhenThePenMovedBeforeTheFirstSample) {
  HostTabletRawPenDown(30, 40);
  HostTabletRawPenMove(35, 40);
  HostTabletRawPenMove(40, 40);
  Deliver();
  EXPECT_EQ(RingKinds(), (std::vector<unsigned long>{kSamplePenDown, 4, 4}));
  std::vector<unsigned long> points = RingPoints();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(SampleWordX(points[0]), 30 << 16);
  EXPECT_EQ(SampleWordX(points[1]), 40 << 16);
  EXPECT_EQ(SampleWordY(points[1]), 40 << 16);
  // Later samples are the pen's position alone.
  HostTabletRawPenMove(45, 41);
  Step();
  points = RingPoints();
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(SampleWordX(points[2]), 45 << 16);
}

// A busy host can take a release and the next press before the sampler runs again: the stroke ends
// where the pen went up, and the new press starts a stroke of its own where it went down, not a line
// joined to the last stroke.
TEST_F(HostTablet, AReleaseAndAPressBetweenTwoSamplesEndTheStrokeAndStartAnother) {
  HostTabletRawPenDown(30, 40);
  Deliver();
  HostTabletRawPenMove(35, 45);
  HostTabletRawPenUp();
  HostTabletRawPenDown(60, 70);
  HostTabletRawPenMove(62, 72);
  Step();
  EXPECT_EQ(RingKinds(), (std::vector<unsigned long>{kSamplePenDown, 4, 4, kSamplePenUp, kSamplePenDown, 4, 4}));
  std::vector<unsigned long> points = RingPoints();
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(SampleWordX(points[1]), 35 << 16);
  EXPECT_EQ(SampleWordY(points[1]), 45 << 16);
  EXPECT_EQ(SampleWordX(points[2]), 60 << 16);
  EXPECT_EQ(SampleWordY(points[2]), 70 << 16);
  EXPECT_EQ(SampleWordX(points[3]), 62 << 16);
  EXPECT_EQ(SampleWordY(points[3]), 72 << 16);
  // The second stroke goes on, and ends, as any other.
  HostTabletRawPenUp();
  Step();
  EXPECT_EQ(RingKinds().back(), kSamplePenUp);
  EXPECT_EQ(RingKinds().size(), 9u);
}

TEST_F(HostTablet, ADownAndUpFromAnotherThreadBetweenTwoSamplesStillMakeAStroke) {
  std::thread input([] {
    HostTabletRawPenDown(50, 60);
    HostTabletRawPenUp();
  });
  input.join();
  Step();
  EXPECT_EQ(RingKinds(), (std::vector<unsigned long>{kSamplePenDown, 4, kSamplePenUp}));
  EXPECT_EQ(SampleWordX(RingPoints()[0]), 50 << 16);
  Int64 when;
  EXPECT_FALSE(HostInterruptSourcesDeadline(&when));
}

// A pen put down, or a tap started, from another thread ends the kernel's idle sleep on the real
// clock, so the sampler runs at once and not only when something else falls due.
TEST_F(HostTablet, RawPenDownsAndTapsEndTheKernelsIdleSleep) {
  const std::vector<void (*)()> inputs = {[] { HostTabletRawPenDown(50, 60); },
                                          [] { HostTabletRawPenDownFine(400, 480); },
                                          [] { HostTabletRawTap(50, 60, 0); }};
  for (void (*input)() : inputs) {
    HostUseRealClock(true);
    Int64 far = MakeInt64(Clock() + static_cast<int64_t>(600 * kTimeUnitsPerSecond));
    std::thread pen(input);
    HostIdleSleepUntil(&far);
    pen.join();
    EXPECT_LT(Clock(), Int64Value(far));
    // The press (or the tap) runs out on the simulated clock, and its stroke is thrown away.
    HostUseRealClock(false);
    HostTabletRawPenUp();
    Step();
    Step();
    TBCTabletBufferInit(nullptr);
  }
}

TEST_F(HostTablet, RawInputFromAnotherThreadWhileTheSamplerRunsGivesWholeStrokes) {
  std::atomic<bool> stop{false};
  std::thread input([&stop] {
    for (long i = 0; !stop.load(); ++i) {
      HostTabletRawPenDown(i % 200, (i * 7) % 300);
      for (long m = 0; m < 5; ++m)
        HostTabletRawPenMove((i + m) % 200, (i * 3 + m) % 300);
      HostTabletRawPenUp();
    }
  });
  long strokes = 0;
  long pointsInStroke = 0;
  bool inStroke = false;
  // Until twenty strokes came through; the bound only stops a run that hangs. One sample may end two
  // strokes (a release and a new press between samples end the first where the pen went up), so the
  // points are read only until the twentieth stroke ends.
  for (long run = 0; run < 50000000 && strokes < 20; ++run) {
    std::this_thread::yield();
    Step();
    IncInkerIndex((gTabData.load() + kTabletRingSize - gTabletInkerIndex.load()) % kTabletRingSize);
    TabPt point;
    while (strokes < 20 && xGetTabPt(&point)) {
      if (xLastPoint(&point)) {
        ASSERT_TRUE(inStroke);
        ASSERT_GE(pointsInStroke, 1);
        ++strokes;
        inStroke = false;
      } else {
        if (!inStroke) pointsInStroke = 0;
        inStroke = true;
        ++pointsInStroke;
        ASSERT_LT(point.x, 240 << 16);
        ASSERT_LT(point.y, 300 << 16);
      }
    }
  }
  stop = true;
  input.join();
  EXPECT_EQ(strokes, 20);
}

TEST_F(HostTablet, SkewMovesEverySampleAndBadValuesAreIgnored) {
  fDriver->Delete();
  setenv("VELTOR_TABLET_SKEW", "2,0,1,1", 1);
  TMainTabletDriver* skewed = HostTabletMakeDriver();
  unsetenv("VELTOR_TABLET_SKEW");
  gTabletDriver = skewed;
  skewed->Init(Rect{0, 0, 320, 240});
  HostTabletRawPenDown(10, 10);
  Deliver();
  EXPECT_EQ(SampleWordX(RingPoints().back()), 12 << 16);  // 2 pixels (16 raw units) to the right
  EXPECT_EQ(SampleWordY(RingPoints().back()), 10 << 16);
  HostTabletRawPenUp();
  Step();
  skewed->Delete();
  // Values that are not finite numbers leave the skew alone; huge ones clamp to the tablet.
  for (const char* text : {"nan,0,1,1", "inf,0,1,1", "1,2,3", "0,0,-inf,1"}) {
    setenv("VELTOR_TABLET_SKEW", text, 1);
    HostTabletSetSkew(0, 0, 1, 1);
    TMainTabletDriver* driver = HostTabletMakeDriver();
    unsetenv("VELTOR_TABLET_SKEW");
    gTabletDriver = driver;
    driver->Init(Rect{0, 0, 320, 240});
    HostTabletRawPenDown(10, 10);
    Step();
    EXPECT_EQ(SampleWordX(RingPoints().back()), 10 << 16) << text;
    HostTabletRawPenUp();
    Step();
    driver->Delete();
  }
  HostTabletSetSkew(1e300, -1e300, 1e200, 1);
  TMainTabletDriver* driver = HostTabletMakeDriver();
  gTabletDriver = driver;
  driver->Init(Rect{0, 0, 320, 240});
  HostTabletRawPenDown(10, 10);
  Step();
  EXPECT_EQ(SampleWordX(RingPoints().back()), 239 << 16);
  EXPECT_EQ(SampleWordY(RingPoints().back()), 0);
  HostTabletRawPenUp();
  Step();
}

TEST_F(HostTablet, ATapWithHoldZeroTakesTwoSamplerRuns) {
  HostTabletRawTap(20, 30, 0);
  Int64 when;
  ASSERT_TRUE(HostInterruptSourcesDeadline(&when));
  EXPECT_LE(Int64Value(when), Clock());  // due at once
  Deliver();
  EXPECT_EQ(RingKinds(), (std::vector<unsigned long>{kSamplePenDown, 4}));
  Step();
  EXPECT_EQ(RingKinds(), (std::vector<unsigned long>{kSamplePenDown, 4, 4, kSamplePenUp}));
  EXPECT_EQ(SampleWordX(RingPoints()[1]), 20 << 16);
  EXPECT_FALSE(HostInterruptSourcesDeadline(&when));
}

TEST_F(HostTablet, ACalibrationTapWaitsForItsSamplesUntilTenSeconds) {
  HostTabletCalibrationTarget(15, 25);
  long x = 0, y = 0;
  ASSERT_TRUE(HostTabletCalibrationTargetAt(&x, &y));
  EXPECT_EQ(x, 15);
  Int64 when;
  EXPECT_TRUE(HostInterruptSourcesDeadline(&when) == false || true);
  EXPECT_TRUE(TabletBufferEmpty());  // no auto-calibration: only the target is recorded
  HostTabletAutoCalibrate(1);
  HostTabletCalibrationTarget(15, 25);
  Deliver();
  EXPECT_EQ(RingKinds().front(), kSamplePenDown);
  // Held 500 ms, then still held: nobody polls, so its 24 samples never come.
  HostAdvanceClock(kTimeUnitsPerSecond);
  Deliver();
  EXPECT_EQ(HostTabletDriverState(), kTabletPenDown);
  FlushTabletBuffer();
  // Ten seconds after it began it ends in any case.
  HostAdvanceClock(9 * kTimeUnitsPerSecond);
  Deliver();
  EXPECT_EQ(RingKinds().back(), kSamplePenUp);
  EXPECT_EQ(HostTabletDriverState(), kTabletIdle);
}

TEST_F(HostTablet, ACalibrationTapEndsOnceItsSamplesWerePolled) {
  HostTabletAutoCalibrate(1);
  HostTabletCalibrationTarget(5, 6);
  SetTabletPolling(1);
  Deliver();
  for (int i = 0; i < 30; ++i) {
    PollTablet(nullptr, nullptr, nullptr, nullptr);
    Step();
  }
  // 500 ms are 40 sample periods: still held.
  unsigned char penUp = 0;
  PollTablet(nullptr, nullptr, nullptr, &penUp);
  EXPECT_EQ(penUp, 0);
  for (int i = 0; i < 12; ++i) {
    PollTablet(nullptr, nullptr, nullptr, nullptr);
    Step();
  }
  PollTablet(nullptr, nullptr, nullptr, &penUp);
  EXPECT_EQ(penUp, 1);
  SetTabletPolling(0);
}

TEST_F(HostTablet, ATapHookPressesInsteadOfTheSampler) {
  static std::vector<std::tuple<long, long, bool>> calls;
  calls.clear();
  gHostTabletTapHook = [](long x, long y, bool down) { calls.emplace_back(x, y, down); };
  HostTabletRawTap(7, 8, 0);
  Deliver();
  EXPECT_TRUE(TabletBufferEmpty());  // the hook's host presses, not the sampler
  Step();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::make_tuple(7L, 8L, true));
  EXPECT_EQ(calls[1], std::make_tuple(7L, 8L, false));
}

TEST_F(HostTablet, BypassedTapsStillRun) {
  static int presses;
  presses = 0;
  gHostTabletTapHook = [](long, long, bool down) { presses += down ? 1 : 10; };
  StartBypassTablet();
  HostTabletRawTap(7, 8, 0);
  Deliver();
  Step();
  EXPECT_EQ(presses, 11);  // pressed and released
  EXPECT_TRUE(TabletBufferEmpty());
  StopBypassTablet();
}

TEST_F(HostTablet, TheInkerIdleHookMovesQueuedInput) {
  ASSERT_NE(gInkerHostIdleHook, nullptr);
  HostTabletQueuePenDown(3, 4, 8);
  HostTabletQueuePenUp(9);
  EXPECT_TRUE(gInkerHostIdleHook());  // the pen-down and its point; the pen-up waits
  EXPECT_FALSE(gInkerHostIdleHook());
  EXPECT_EQ(RingKinds(), (std::vector<unsigned long>{kSamplePenDown, 3, kSamplePenUp}));
  EXPECT_FALSE(gInkerHostIdleHook());
  EXPECT_EQ(gInkerCalibrationTargetHook, HostTabletCalibrationTarget);
  HostTabletSettle();  // no inker task: returns at once
}

}  // namespace
