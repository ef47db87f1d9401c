// The tablet sample ring: room for records of 1, 2 and 4 words checked against the slowest reader,
// refusals that leave nothing behind, polling, the point collector's strokes, and a seeded random
// run of writers and readers against a model of the three indexes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "kernel/PenInputHooks.h"
#include "recognition/framework/TabletBuffer.h"

namespace {

unsigned long PointWord(unsigned long xEighths, unsigned long yEighths, unsigned long kind = 3) {
  return xEighths << 18 | yEighths << 4 | kind;
}

class TabletRing : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    TBCTabletBufferInit(nullptr);
    SetCollectorState(kCollectorWaiting);
    xTabInit();
    unsigned long kind;
    TBCPollTablet(nullptr, nullptr, &kind, nullptr);  // clears a new sample left behind
  }
  static unsigned long Used() {
    return (gTabData.load() + kTabletRingSize - gTabletStrokerIndex.load()) % kTabletRingSize;
  }
  // The inker passes everything written.
  static void InkerCatchesUp() {
    IncInkerIndex((gTabData.load() + kTabletRingSize - gTabletInkerIndex.load()) % kTabletRingSize);
  }

  // The strokes the collector yields now, each as its points' x and y in 16.16.
  static std::vector<std::vector<std::pair<Fixed, Fixed>>> Collect(bool* open = nullptr) {
    static std::vector<std::pair<Fixed, Fixed>> current;
    std::vector<std::vector<std::pair<Fixed, Fixed>>> strokes;
    TabPt point;
    while (xGetTabPt(&point)) {
      if (xLastPoint(&point)) {
        strokes.push_back(current);
        current.clear();
      } else {
        current.emplace_back(point.x, point.y);
      }
    }
    if (open != nullptr) *open = !current.empty();
    if (open == nullptr) current.clear();
    return strokes;
  }
};


TEST_F(TabletRing, HoldsTwoHundredFortyNineWordsAndRefusesTheNext) {
  for (unsigned long i = 0; i < kTabletRingSize - 1; ++i)
    ASSERT_EQ(TBCInsertTabletSample(PointWord(i, i), 0), 0) << i;
  EXPECT_EQ(TBCInsertTabletSample(PointWord(1, 1), 0), kTabletBufferFull);
  EXPECT_EQ(Used(), kTabletRingSize - 1);
  EXPECT_FALSE(TabletBufferEmpty());
  FlushTabletBuffer();
  EXPECT_TRUE(TabletBufferEmpty());
}

TEST_F(TabletRing, RecordsOfTwoAndFourWordsNeedRoomForAllTheirWords) {
  // Leave exactly three slots free.
  for (unsigned long i = 0; i < kTabletRingSize - 4; ++i)
    ASSERT_EQ(TBCInsertTabletSample(PointWord(1, 1), 0), 0);
  unsigned long snapshot[kTabletRingSize];
  std::memcpy(snapshot, gTabletRing, sizeof snapshot);
  unsigned long writer = gTabData.load();
  EXPECT_EQ(TBCInsertTabletSample(kSamplePenUp, 77), kTabletBufferFull);
  EXPECT_EQ(gTabData.load(), writer);
  EXPECT_EQ(std::memcmp(snapshot, gTabletRing, sizeof snapshot), 0);  // nothing written
  EXPECT_EQ(TBCInsertTabletSample(kSamplePenDown, 55), 0);
  EXPECT_EQ(gTabletRing[writer], kSamplePenDown);
  EXPECT_EQ(gTabletRing[(writer + 1) % kTabletRingSize], 55u);
  EXPECT_EQ(TBCInsertTabletSample(kSamplePenDown, 55), kTabletBufferFull);
  EXPECT_EQ(TBCInsertTabletSample(PointWord(2, 2), 0), 0);
  EXPECT_EQ(TBCInsertTabletSample(PointWord(2, 2), 0), kTabletBufferFull);
}

TEST_F(TabletRing, APenUpRecordCarriesItsTimeTwice) {
  unsigned long writer = gTabData.load();
  EXPECT_EQ(InsertTabletSample(kSamplePenUp, 1234), 0);
  EXPECT_EQ(gTabletRing[writer], kSamplePenUp);
  EXPECT_EQ(gTabletRing[(writer + 1) % kTabletRingSize], 1234u);
  EXPECT_EQ(gTabletRing[(writer + 2) % kTabletRingSize], kPenUpThirdWord);
  EXPECT_EQ(gTabletRing[(writer + 3) % kTabletRingSize], 1234u);
  EXPECT_EQ(gTabData.load(), (writer + 4) % kTabletRingSize);
  // Time 0 means now.
  writer = gTabData.load();
  EXPECT_EQ(InsertTabletSample(kSamplePenDown, 0), 0);
  EXPECT_EQ(gTabletRing[(writer + 1) % kTabletRingSize], TabletTickTime());
}

TEST_F(TabletRing, ReaderAccessMovesOnlyItsOwnIndex) {
  TBCInsertTabletSample(PointWord(1, 2), 0);
  TBCInsertTabletSample(PointWord(3, 4), 0);
  EXPECT_FALSE(InkerBufferEmpty());
  EXPECT_TRUE(StrokerBufferEmpty());
  EXPECT_EQ(GetInkerData(), PointWord(1, 2));
  SetInkerData(kSampleNothing, 1);
  SetInkerData(PointWord(5, 5));
  IncInkerIndex(2);
  EXPECT_TRUE(InkerBufferEmpty());
  EXPECT_FALSE(StrokerBufferEmpty());
  EXPECT_EQ(GetStrokerData(), PointWord(5, 5));
  EXPECT_EQ(GetStrokerData(1), kSampleNothing);
  IncStrokerIndex(1);
  FlushInkerBuffer();
  EXPECT_TRUE(StrokerBufferEmpty());
  EXPECT_TRUE(TabletBufferEmpty());
}

TEST_F(TabletRing, PollingTakesNoRingSlotAndConvertsToFixed) {
  SetTabletPolling(1);
  EXPECT_EQ(GetTabletPolling(), 1);
  unsigned long writer = gTabData.load();
  long x = 0, y = 0;
  unsigned long kind = 99;
  unsigned char penUp = 9;
  EXPECT_EQ(PollTablet(&x, &y, &kind, &penUp), kTabletNoNewSample);
  EXPECT_EQ(InsertTabletSample(kSamplePenDown, 0), 0);
  EXPECT_EQ(PollTablet(&x, &y, &kind, &penUp), kTabletNoNewSample);  // a pen-down alone is no sample
  EXPECT_EQ(penUp, 0);
  unsigned long before = TBCPolledPenDownSamples();
  InsertTabletSample(PointWord(2047 * 8, 100 * 8 + 4, 5), 0);
  EXPECT_EQ(PollTablet(&x, &y, &kind, &penUp), 0);
  EXPECT_EQ(x, 0x7FF0000);
  EXPECT_EQ(y, 0x648000);  // 100.5
  EXPECT_EQ(kind, 5u);
  EXPECT_EQ(penUp, 0);
  EXPECT_EQ(TBCPolledPenDownSamples(), before + 1);
  EXPECT_EQ(PollTablet(nullptr, nullptr, nullptr, nullptr), kTabletNoNewSample);
  EXPECT_EQ(InsertTabletSample(kSampleNothing, 0), 0);
  EXPECT_EQ(InsertTabletSample(kSamplePenUp, 0), 0);
  EXPECT_EQ(PollTablet(nullptr, nullptr, &kind, &penUp), 0);
  EXPECT_EQ(kind, kSamplePenUp);
  EXPECT_EQ(penUp, 1);
  EXPECT_EQ(TBCPolledPenDownSamples(), before + 1);
  // A second pen-up with the pen already up is nothing new.
  InsertTabletSample(kSamplePenUp, 0);
  EXPECT_EQ(PollTablet(nullptr, nullptr, nullptr, nullptr), kTabletNoNewSample);
  EXPECT_EQ(gTabData.load(), writer);
  SetTabletPolling(0);
}

TEST_F(TabletRing, TheCollectorReadsStrokesAndTheirTimes) {
  TBCInsertTabletSample(kSamplePenDown, 100);
  TBCInsertTabletSample(PointWord(2047 * 8, 16, 2), 0);
  TBCInsertTabletSample(11, 0);  // kinds 8-12 count as nothing
  TBCInsertTabletSample(PointWord(8, 24), 0);
  TBCInsertTabletSample(kSamplePenUp, 160);
  // Nothing is read before the inker has passed it.
  TabPt point;
  EXPECT_FALSE(xGetTabPt(&point));
  InkerCatchesUp();
  ASSERT_TRUE(xGetTabPt(&point));
  EXPECT_EQ(CollectorState(), kCollectorInStroke);
  EXPECT_EQ(xGetDownTime(), 100u);
  EXPECT_EQ(xGetDownTime(), 0u);  // cleared by reading
  EXPECT_EQ(point.x, 0x7FF0000);
  EXPECT_EQ(point.y, 2 * kFixedOne);
  EXPECT_EQ(point.pressure, 2);
  ASSERT_TRUE(xGetTabPt(&point));
  EXPECT_EQ(point.x, kFixedOne);
  ASSERT_TRUE(xGetTabPt(&point));
  EXPECT_TRUE(xLastPoint(&point));
  EXPECT_EQ(xGetUpTime(), 160u);
  EXPECT_EQ(CollectorState(), kCollectorWaiting);
  EXPECT_FALSE(xGetTabPt(&point));
  EXPECT_TRUE(TabletBufferEmpty());
  FPoint scale;
  xGetTabScale(&scale);
  EXPECT_EQ(scale.x, 8 * kFixedOne);
}

TEST_F(TabletRing, APenDownFollowedByAPenUpIsNoStroke) {
  TBCInsertTabletSample(kSamplePenDown, 1);
  TBCInsertTabletSample(kSamplePenUp, 2);
  InkerCatchesUp();
  EXPECT_TRUE(Collect().empty());
  EXPECT_EQ(CollectorState(), kCollectorWaiting);
  EXPECT_TRUE(TabletBufferEmpty());
}

TEST_F(TabletRing, OnlyAPenDownStartsAStroke) {
  // Points and a pen-up with no pen-down before them are passed over.
  TBCInsertTabletSample(PointWord(1, 1), 0);
  TBCInsertTabletSample(kSamplePenUp, 5);
  TBCInsertTabletSample(kSamplePenDown, 6);
  TBCInsertTabletSample(PointWord(2, 2), 0);
  TBCInsertTabletSample(kSamplePenUp, 7);
  InkerCatchesUp();
  auto strokes = Collect();
  ASSERT_EQ(strokes.size(), 1u);
  ASSERT_EQ(strokes[0].size(), 1u);
  EXPECT_EQ(strokes[0][0].first, kFixedOne / 4);
}

TEST_F(TabletRing, APenDownInsideAStrokeEndsItAndStartsTheNext) {
  // The first stroke's pen-up was refused by a full ring: the next pen-down ends it, and the next
  // stroke keeps all its points.
  TBCInsertTabletSample(kSamplePenDown, 1);
  TBCInsertTabletSample(PointWord(8, 8), 0);
  TBCInsertTabletSample(kSamplePenDown, 2);
  TBCInsertTabletSample(PointWord(16, 16), 0);
  TBCInsertTabletSample(PointWord(24, 24), 0);
  TBCInsertTabletSample(kSamplePenUp, 3);
  InkerCatchesUp();
  auto strokes = Collect();
  ASSERT_EQ(strokes.size(), 2u);
  EXPECT_EQ(strokes[0].size(), 1u);
  EXPECT_EQ(strokes[1].size(), 2u);
  EXPECT_TRUE(TabletBufferEmpty());
}

TEST_F(TabletRing, ARecordIsReadOnlyOnceTheInkerPassedAllOfIt) {
  unsigned long stroker = gTabletStrokerIndex.load();
  TBCInsertTabletSample(kSamplePenDown, 9);
  IncInkerIndex(1);  // the inker has read the 13 but not its time
  TabPt point;
  EXPECT_FALSE(xGetTabPt(&point));
  EXPECT_EQ(gTabletStrokerIndex.load(), stroker);
  EXPECT_EQ(CollectorState(), kCollectorWaiting);
  IncInkerIndex(1);
  EXPECT_FALSE(xGetTabPt(&point));
  EXPECT_EQ(CollectorState(), kCollectorDown);
  EXPECT_EQ(xGetDownTime(), 9u);
}

TEST(TabletDriver, WithoutADriverTheForwardersAnswerTheirDefaults) {
  gTabletDriver = nullptr;
  Rect bounds{0, 0, 320, 240};
  EXPECT_EQ(TabInitialize(bounds, nullptr), kTabletNoDriver);
  EXPECT_EQ(gTabletDriver, nullptr);
  EXPECT_EQ(GetSampleRate(), 46080u);
  long x = 0, y = 0;
  GetTabletResolution(&x, &y);
  EXPECT_EQ(x, 800 << 16);
  EXPECT_EQ(y, 800 << 16);
  EXPECT_EQ(StartBypassTablet(), -1);
  EXPECT_EQ(StopBypassTablet(), -1);
  EXPECT_EQ(GetTabletState(), 0);
  EXPECT_FALSE(TabletNeedsRecalibration());
  EXPECT_EQ(TabShutDown(), 0);
  EXPECT_EQ(TabWakeUp(), 0);
  EXPECT_EQ(TabletIdle(), 0);
  TabBoot();
  // The system gestalt asks the tablet from load time on.
  EXPECT_EQ(GestaltTabletResolutionWord(), (static_cast<uint64_t>(800 << 16) << 32) | (800 << 16));
}

// Random records and reader advances against a model of the three indexes: every refusal leaves the
// ring as it was, and the collector yields exactly the strokes that went in.
TEST_F(TabletRing, RandomWritersAndReadersMatchTheModel) {
  std::mt19937 random(4242);
  using Stroke = std::vector<std::pair<Fixed, Fixed>>;
  std::vector<Stroke> inserted;
  std::vector<Stroke> collected;
  unsigned long writer = gTabData.load();
  unsigned long inker = writer;
  unsigned long stroker = writer;
  auto roomFor = [&](unsigned long n) {
    for (unsigned long i = 1; i <= n; ++i)
      if ((writer + i) % kTabletRingSize == stroker) return false;
    return true;
  };
  auto checkIndexes = [&] {
    ASSERT_EQ(gTabData.load(), writer);
    ASSERT_EQ(gTabletInkerIndex.load(), inker);
    ASSERT_EQ(gTabletStrokerIndex.load(), stroker);
  };
  auto readers = [&](bool all) {
    unsigned long ahead = (writer + kTabletRingSize - inker) % kTabletRingSize;
    unsigned long step = all ? ahead : random() % (ahead + 1);
    IncInkerIndex(step);
    inker = (inker + step) % kTabletRingSize;
    if (all || random() % 2) {
      bool open = false;
      for (auto& stroke : Collect(&open))
        collected.push_back(stroke);
      stroker = gTabletStrokerIndex.load();
      unsigned long behind = (inker + kTabletRingSize - stroker) % kTabletRingSize;
      ASSERT_LE(behind, 3u);  // only a record whose words the inker has not all passed remains
    }
  };
  // Inserts a record, making room by running the readers when the ring refuses it.
  auto insert = [&](unsigned long word, unsigned long length) {
    for (;;) {
      unsigned long snapshot[kTabletRingSize];
      std::memcpy(snapshot, gTabletRing, sizeof snapshot);
      bool room = roomFor(length);
      long result = TBCInsertTabletSample(word, 1 + random() % 1000);
      if (room) {
        ASSERT_EQ(result, 0);
        writer = (writer + length) % kTabletRingSize;
        checkIndexes();
        return;
      }
      ASSERT_EQ(result, kTabletBufferFull);
      ASSERT_EQ(std::memcmp(snapshot, gTabletRing, sizeof snapshot), 0);
      checkIndexes();
      readers(true);
    }
  };
  for (int n = 0; n < 400; ++n) {
    Stroke stroke;
    unsigned long points = random() % 30;
    insert(kSamplePenDown, 2);
    for (unsigned long i = 0; i < points; ++i) {
      if (random() % 5 == 0) insert(kSampleNothing, 1);
      unsigned long x = random() % 0x4000;
      unsigned long y = random() % 0x4000;
      insert(PointWord(x, y, random() % 8), 1);
      stroke.emplace_back(static_cast<Fixed>(x << 13), static_cast<Fixed>(y << 13));
      if (random() % 4 == 0) readers(false);
    }
    // Now and then the pen-up is lost (as when the ring refused it): the next pen-down ends the stroke.
    if (random() % 6 != 0) insert(kSamplePenUp, 4);
    if (!stroke.empty()) inserted.push_back(stroke);
    if (random() % 3 == 0) readers(false);
  }
  insert(kSamplePenDown, 2);  // ends a stroke whose pen-up was lost last
  readers(true);
  EXPECT_EQ(collected.size(), inserted.size());
  EXPECT_TRUE(collected == inserted);
}

}  // namespace
