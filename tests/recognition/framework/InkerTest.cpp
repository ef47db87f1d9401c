// The inker's pieces that need no task: reading and annotating the ring's words, the busy box's
// commands, the live inker's extent limit, the stroke that remembers its first point, and the
// calibration's sorting, fit and script form.
#include <gtest/gtest.h>

#include "kernel/host/KernelErrors.h"
#include "objects/ObjectSystem.h"
#include "recognition/framework/Calibration.h"
#include "recognition/framework/Inker.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace inker_test {
namespace {

unsigned long RingAt(unsigned long index) {
  return gTabletRing[index % kTabletRingSize];
}

TEST(Inker, ConvertAnnotatesPenUpWithThePenModeAndTheInkedRectangle) {
  TBCTabletBufferInit(nullptr);
  unsigned long start = gTabletInkerIndex.load();
  ASSERT_EQ(TBCInsertTabletSample(kSamplePenDown, 100), 0);
  unsigned long point = 40UL << 21 | 30UL << 7 | 3;  // (40, 30) in eighths, pressure 3
  ASSERT_EQ(TBCInsertTabletSample(point, 0), 0);
  ASSERT_EQ(TBCInsertTabletSample(kSamplePenUp, 110), 0);
  TInker inker;
  inker.fNextPenMode = 3;
  inker.fCurrentPenMode = 1;
  ASSERT_TRUE(inker.Convert());
  EXPECT_EQ(inker.fState, kInkerReadPenDown);
  EXPECT_EQ(inker.fCurrentPenMode, 3);  // the next pen mode becomes current at pen-down
  ASSERT_TRUE(inker.Convert());
  EXPECT_EQ(inker.fState, kInkerReadPoint);
  EXPECT_EQ(inker.fCurrentX, SampleWordX(point));
  EXPECT_EQ(inker.fCurrentY, SampleWordY(point));
  EXPECT_EQ(inker.fPressure, 3);
  inker.fLiveInkRect = Rect{5, 6, 7, 8};
  unsigned long penUp = gTabletInkerIndex.load();
  ASSERT_TRUE(inker.Convert());
  EXPECT_EQ(inker.fState, kInkerReadPenUp);
  EXPECT_EQ(RingAt(penUp), 3UL << 8 | kSamplePenUp);
  EXPECT_EQ(RingAt(penUp + 2), 5UL << 16 | 6);
  EXPECT_EQ(RingAt(penUp + 3), 7UL << 16 | 8);
  EXPECT_EQ(gTabletInkerIndex.load(), (start + 2 + 1 + 4) % kTabletRingSize);
  EXPECT_FALSE(inker.Convert());
  TBCTabletBufferInit(nullptr);
}

TEST(Inker, BusyBoxCommands) {
  TTimerQueue queue;
  TBusyBox box(&queue);
  EXPECT_EQ(box.DoCommand(51), 1);
  EXPECT_EQ(box.fState, 1);
  EXPECT_EQ(box.DoCommand(52), 0);
  EXPECT_EQ(box.fState, 0);
  // Pending, then cancelled within a second: never shown.
  EXPECT_EQ(box.DoCommand(54), -1);
  EXPECT_EQ(box.fState, -1);
  EXPECT_TRUE(box.IsQueued());
  EXPECT_EQ(box.DoCommand(53), 1);
  EXPECT_EQ(box.fState, 0);
  EXPECT_FALSE(box.IsQueued());
  box.DoCommand(54);
  box.Timeout();
  EXPECT_EQ(box.fState, 1);
  EXPECT_EQ(box.DoCommand(55), 1);
  EXPECT_EQ(box.fState, 0);
  EXPECT_EQ(box.DoCommand(57), 6);
}

TEST(Inker, TheLiveInkerRefusesGrowthBeyondItsBuffer) {
  TLiveInker inker;
  ASSERT_EQ(inker.Init(), 0);
  EXPECT_EQ(inker.fBufferSize, 4096 >> inker.fDepthShift);  // room for 4096 pixels
  inker.ResetAccumulator();
  Point pen{2, 2};
  EXPECT_TRUE(inker.AddPoint(Point{10, 10}, pen));
  EXPECT_TRUE(inker.AddPoint(Point{10, 200}, pen));  // the first two always count
  EXPECT_FALSE(inker.AddPoint(Point{200, 200}, pen));
  EXPECT_TRUE(inker.AddPoint(Point{11, 100}, pen));  // inside
  Rect wide{0, 0, 100, 100};
  Rect out;
  EXPECT_FALSE(inker.MapLCDExtent(&wide, &out));
  EXPECT_EQ(out.bottom - out.top, 64);
  EXPECT_EQ(out.right - out.left, 64);
  Rect small{0, 0, 20, 20};
  EXPECT_TRUE(inker.MapLCDExtent(&small, &out));
}

TEST(Inker, TheBuildersStrokeRemembersItsFirstPoint) {
  TSStroke* stroke = TSStroke::Make(0);
  ASSERT_NE(stroke, nullptr);
  EXPECT_EQ(stroke->fFirstPoint.h, -1);
  TabPt a{12 << 16, 34 << 16, 3, 0};
  TabPt b{50 << 16, 60 << 16, 3, 0};
  EXPECT_EQ(stroke->AddPoint(&a), 0);
  EXPECT_EQ(stroke->AddPoint(&b), 0);
  EXPECT_EQ(stroke->fFirstPoint.h, 12);
  EXPECT_EQ(stroke->fFirstPoint.v, 34);
  EXPECT_EQ(stroke->fLastDrawn.h, 12);
  EXPECT_EQ(stroke->fDrawn, 1);
  stroke->Dispose();
}

TEST(Inker, InsertionSortKeepsTheArrayAscending) {
  unsigned long values[] = {5, 1, 4, 4, 9, 0};
  unsigned long sorted[7] = {};
  for (unsigned long i = 0; i < 6; ++i)
    TInker::InsertionSort(sorted, i, values[i]);
  const unsigned long expected[] = {0, 1, 4, 4, 5, 9};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(sorted[i], expected[i]);
}

TEST(Inker, AnAxisFitMapsBothPairs) {
  struct Case {
    long rawA, screenA, rawB, screenB;
  } cases[] = {{100, 10, 3900, 310}, {3900, 10, 100, 310}, {2000, 10, 1999, 11}, {500, 230, 3000, 10}};
  for (const Case& c : cases) {
    int32_t scale = 0;
    int32_t offset = 0;
    FitCalibrationAxis(c.rawA, c.screenA, c.rawB, c.screenB, &scale, &offset);
    auto map = [&](long raw) {
      return static_cast<long>((static_cast<int64_t>(offset) + int64_t{scale} * raw + 0x8000) >> 16);
    };
    EXPECT_EQ(map(c.rawA), c.screenA);
    EXPECT_NEAR(map(c.rawB), c.screenB, 1);
  }
}

class CalibrationFormTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
  }
};

TEST_F(CalibrationFormTest, TheScriptFormIsBigEndianWithTheFlagsAsTheyAre) {
  Calibration c{0x00012345, -2, 0x7F000000, 1, {1, 1, 0, 9}};
  RefVar binary(CalibrationToBinary(c));
  ASSERT_EQ(Length(binary), 20);
  const auto* p = reinterpret_cast<const unsigned char*>(BinaryData(binary.Get()));
  const unsigned char expected[20] = {0, 1, 0x23, 0x45, 0xFF, 0xFF, 0xFF, 0xFE, 0x7F, 0,
                                      0, 0, 0,    0,    0,    1,    1,    1,    0,    9};
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(p[i], expected[i]) << i;
  Calibration back{};
  ASSERT_TRUE(CalibrationFromBinary(binary, &back));
  EXPECT_EQ(back.xScale, c.xScale);
  EXPECT_EQ(back.yScale, c.yScale);
  EXPECT_EQ(back.xOffset, c.xOffset);
  EXPECT_EQ(back.yOffset, c.yOffset);
  EXPECT_EQ(back.flags[3], 9);
  EXPECT_FALSE(CalibrationFromBinary(RefVar(AllocateBinary(RefVar(MakeSymbol("calibration")), 19)), &back));
  EXPECT_FALSE(CalibrationFromBinary(RefVar(NILREF), &back));
  EXPECT_FALSE(CalibrationFromBinary(RefVar(MakeString("twenty characters!!")), &back));
  // Without an inker the script functions answer nil.
  EXPECT_TRUE(ISNIL(FGetCalibration(RefVar(NILREF))));
  EXPECT_TRUE(ISNIL(FSetCalibration(RefVar(NILREF), binary)));
  EXPECT_TRUE(ISNIL(FIsTabletCalibrationNeeded(RefVar(NILREF))));
  EXPECT_TRUE(ISNIL(FCalibrateTablet(RefVar(NILREF))));
  EXPECT_EQ(CalibrateInker(), kOSErrBadObject);
  EXPECT_FALSE(CheckTabletHWCalibration());
}

TEST(Inker, TheScreensTexts) {
  EXPECT_STREQ(kCalibrationScreens[0][0], "Your Veltor device needs to be calibrated");
  EXPECT_STREQ(kCalibrationScreens[0][4], "darkens and then lift the pen.");
  EXPECT_STREQ(kCalibrationScreens[1][1], "in the corner below.");
  EXPECT_STREQ(kCalibrationScreens[2][2], "of this last X.");
}

}  // namespace
}  // namespace inker_test
