// The analysis entry: point limits, the pen-lift marker at the end, the base-line-only and given-line
// modes, the slope written back, failures with every block freed, and robustness over random traces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "recognition/cursive-trajectory/LowLevel.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"
#include "recognition/cursive-trajectory/XrElements.h"
#include "tests/recognition/cursive-trajectory/CursiveInvariants.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace LowLevelTest {

using WorkBlock::PenUp;

// A stroke-shaped trace of `strokes` strokes of `points` points each (a zigzag of letter height 40).
std::vector<PS_point_type> Zigzag(int strokes, int points) {
  std::vector<PS_point_type> trace{PenUp()};
  for (int s = 0; s < strokes; ++s) {
    for (int p = 0; p < points; ++p) {
      int phase = p % 20;
      int y = 200 + (phase < 10 ? phase * 4 : (20 - phase) * 4);
      trace.push_back(PS_point_type{static_cast<int16_t>(s * 60 + p * 2), static_cast<int16_t>(y)});
    }
    trace.push_back(PenUp());
  }
  return trace;
}

struct Call {
  std::vector<PS_point_type> trace;
  rc_type rc{};
  std::vector<xrd_el_type> elements = std::vector<xrd_el_type>(kXrMaxElements);
  xrdata_type xrdata{77, kXrMaxElements, nullptr};

  explicit Call(std::vector<PS_point_type> points, long count = -1) : trace(std::move(points)) {
    xrdata.xrd = elements.data();
    RCSetH(&rc, kRCPointCount, count >= 0 ? count : static_cast<long>(trace.size()));
  }
  int Run() { return low_level(trace.data(), &xrdata, &rc); }
};

TEST(LowLevel, TwoPointsAreRefusedWithoutTouchingTheResult) {
  Call call({PenUp(), {5, 5}});
  EXPECT_EQ(call.Run(), 1);
  EXPECT_EQ(call.xrdata.len, 77);
}

TEST(LowLevel, ThreePointsAreTakenWithTheLastMadeAMarker) {
  // The last point becomes a pen lift, leaving one stroke of one point: the picture stage makes it a
  // dot, and the analysis gives the start element and the closing break around it.
  Call call({PenUp(), {5, 5}, {9, 9}});
  long inUse = HWRMemoryBlocksInUse();
  EXPECT_EQ(call.Run(), 0);
  EXPECT_GE(call.xrdata.len, 2);
  EXPECT_EQ(HWRMemoryBlocksInUse(), inUse);
  EXPECT_EQ(call.trace[2].y, 9);  // the caller's trace is not changed
}

// Strokes of gentle waves (a turn every 80 points): few sharp angles, so the descriptor array of
// the picture stage (199 records) holds every stroke's pieces however long the trace.
std::vector<PS_point_type> Waves(int strokes, int points) {
  std::vector<PS_point_type> trace{PenUp()};
  for (int s = 0; s < strokes; ++s) {
    for (int p = 0; p < points; ++p) {
      int phase = p % 160;
      int y = 200 + (phase < 80 ? phase / 2 : (160 - phase) / 2);
      trace.push_back(PS_point_type{static_cast<int16_t>(s * 700 + p * 2), static_cast<int16_t>(y)});
    }
    trace.push_back(PenUp());
  }
  return trace;
}

TEST(LowLevel, PointLimits) {
  struct Case {
    long points;
    int result;
  };
  for (Case c : {Case{3302, 0}, Case{3303, 1}}) {
    std::vector<PS_point_type> trace = Waves(10, static_cast<int>((c.points - 1) / 10 - 1));
    while (static_cast<long>(trace.size()) < c.points)
      trace.insert(trace.end() - 1, PS_point_type{5, 5});
    ASSERT_EQ(static_cast<long>(trace.size()), c.points);
    long inUse = HWRMemoryBlocksInUse();
    Call call(trace);
    EXPECT_EQ(call.Run(), c.result) << c.points;
    EXPECT_EQ(call.xrdata.len == 0, c.result != 0);
    EXPECT_EQ(HWRMemoryBlocksInUse(), inUse);
  }
}

// A zigzag with a sharp turn every 10 points has more pieces than the descriptor array holds: the
// picture stage fails and so does the analysis, with every block freed.
TEST(LowLevel, MorePiecesThanTheDescriptorArrayHoldsFail) {
  Call call(Zigzag(10, 329));
  long inUse = HWRMemoryBlocksInUse();
  EXPECT_EQ(call.Run(), 1);
  EXPECT_EQ(call.xrdata.len, 0);
  EXPECT_EQ(HWRMemoryBlocksInUse(), inUse);
}

// The count plus one is taken in full width: 32767 must not wrap to a negative count.
TEST(LowLevel, ACountOf32767FailsInSetUp) {
  std::vector<PS_point_type> trace = Zigzag(1, 10);
  Call call(trace, 32767);
  low_type low;
  int16_t* block = nullptr;
  long inUse = HWRMemoryBlocksInUse();
  EXPECT_EQ(PrepareLowData(&low, trace.data(), &call.rc, &block), 0);
  EXPECT_EQ(block, nullptr);
  DeallocSpecl(&low.specl);
  EXPECT_EQ(HWRMemoryBlocksInUse(), inUse);
  EXPECT_EQ(call.Run(), 1);
  EXPECT_EQ(call.xrdata.len, 0);
  EXPECT_EQ(HWRMemoryBlocksInUse(), inUse);
}

TEST(LowLevel, SetUpLaysOutThePointBlock) {
  std::vector<PS_point_type> trace = Zigzag(2, 10);
  rc_type rc{};
  RCSetH(&rc, kRCPointCount, static_cast<long>(trace.size()));
  low_type low;
  int16_t* block = nullptr;
  ASSERT_EQ(PrepareLowData(&low, trace.data(), &rc, &block), 1);
  EXPECT_EQ(low.max_points, static_cast<int16_t>(trace.size() + 1));
  EXPECT_EQ(low.len_specl_max, 400);
  EXPECT_EQ(low.n_groups_max, 50);
  EXPECT_EQ(low.n_special_max, 50);
  EXPECT_EQ(low.extr_stop_group, 32767);
  EXPECT_EQ(reinterpret_cast<int16_t*>(block), low.xbuf);
  EXPECT_EQ(low.ybuf, low.xbuf + low.max_points);
  EXPECT_EQ(
      low.buffers[3].buf + kLowBufferSize,
      reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(block) + LowPointBlockSize(low.max_points)));
  EXPECT_EQ(LowPointBlockSize(100), 27124u + 4 * 100);
  EXPECT_EQ(MaxPointsGrown(10), 11);
  low_dealloc(&block);
  DeallocSpecl(&low.specl);
  EXPECT_EQ(block, nullptr);
}

TEST(LowLevel, BaseLineOnlyStopsBeforeTheAnalysis) {
  Call call(Zigzag(3, 40));
  RCSetH(&call.rc, 144, 0x40);
  RCSetH(&call.rc, 172, 37);
  RCSetH(&call.rc, 148, 99);
  EXPECT_EQ(call.Run(), 0);
  EXPECT_EQ(call.xrdata.len, 0);
  EXPECT_EQ(call.elements[0].type, 0);
  // The line stage ran: without bit 4 of offset 144 it measures in numbers mode.
  EXPECT_EQ(RCGetH(&call.rc, 148), 32);
  EXPECT_EQ(static_cast<int16_t>(RCGetH(&call.rc, 172)), 37);
  // Letter height 40: h = 40 / 16 = 2, depth 2 x 8 / 10 = 1, 1 + 0 -> at least 2.
  EXPECT_EQ(RCGetH(&call.rc, 224), 2);
}

TEST(LowLevel, AGivenLineSkipsTheExtremumPass) {
  Call call(Zigzag(3, 40));
  RCSetH(&call.rc, 144, 0x41);
  EXPECT_EQ(call.Run(), 0);
  EXPECT_EQ(RCGetH(&call.rc, 230), 100);
  EXPECT_EQ(RCGetH(&call.rc, 232), 100);
  EXPECT_EQ(RCGetH(&call.rc, 224), 8);
}

TEST(LowLevel, TheSlopeIsWrittenBackOnSuccess) {
  struct Case {
    unsigned flags;
    unsigned kind;
    int16_t slope;
  };
  // The given line, or numbers mode, measure no slope: 0; base-line mode keeps the given slope; else
  // the slope measured: each downstroke runs 20 right over 40 down (the normalisation scales x and y
  // alike): 100 x -20 / 40 = -50.
  for (Case c : {Case{0, 0, -50}, Case{1, 0, 0}, Case{0, 2, 0}, Case{0x40, 2, -12}}) {
    Call call(Zigzag(2, 30));
    RCSetH(&call.rc, 144, c.flags);
    RCSetH(&call.rc, 146, c.kind);
    RCSetH(&call.rc, 172, -12);
    ASSERT_EQ(call.Run(), 0);
    EXPECT_EQ(static_cast<int16_t>(RCGetH(&call.rc, 172)), c.slope) << c.flags << " " << c.kind;
  }
}

// Strokes of one point each are dots, and each dot takes a place in the special list (49 places):
// 49 dots are analysed, a 50th is refused. Tall strokes of two points are no special strokes: 50 of
// them are analysed, and a 51st stroke is one more than the stroke table holds.
TEST(LowLevel, StrokeLimit) {
  Call fortyNine(Zigzag(49, 1));
  EXPECT_EQ(fortyNine.Run(), 0);
  Call fiftyDots(Zigzag(50, 1));
  EXPECT_EQ(fiftyDots.Run(), 1);
  auto sticks = [](int strokes) {
    std::vector<PS_point_type> trace{PenUp()};
    for (int s = 0; s < strokes; ++s) {
      trace.push_back(PS_point_type{static_cast<int16_t>(s * 30), 100});
      trace.push_back(PS_point_type{static_cast<int16_t>(s * 30 + 1), 200});
      trace.push_back(PenUp());
    }
    return trace;
  };
  Call fifty(sticks(50));
  EXPECT_EQ(fifty.Run(), 0);
  Call fiftyOne(sticks(51));
  long inUse = HWRMemoryBlocksInUse();
  EXPECT_EQ(fiftyOne.Run(), 1);
  EXPECT_EQ(fiftyOne.xrdata.len, 0);
  EXPECT_EQ(HWRMemoryBlocksInUse(), inUse);
}

// The resampling always begins its points with a pen lift: a first drawn point is dropped.
TEST(LowLevel, ATraceWithoutALeadingPenLiftIsAnalysed) {
  std::vector<PS_point_type> trace = Zigzag(1, 10);
  trace.erase(trace.begin());
  Call call(trace);
  EXPECT_EQ(call.Run(), 0);
  // The start element, the stroke's begin and end, and the closing break.
  ASSERT_EQ(call.xrdata.len, 4);
  EXPECT_TRUE(X_IsBreak(&call.elements[0]));
  EXPECT_FALSE(X_IsBreak(&call.elements[1]));
  EXPECT_FALSE(X_IsBreak(&call.elements[2]));
  EXPECT_TRUE(X_IsBreak(&call.elements[3]));
}

TEST(LowLevel, CoordinatesBeyondAnyTabletAreRefused) {
  struct Case {
    int16_t x, y;
    int result;
  };
  const Case cases[] = {{16383, 16383, 0}, {16384, 5, 1}, {5, 16384, 1},
                        {5, -2, 1},        {32767, 5, 1}, {5, -32768, 1}};
  for (const Case& c : cases) {
    std::vector<PS_point_type> trace = Zigzag(1, 10);
    trace[3] = PS_point_type{c.x, c.y};
    Call call(trace);
    EXPECT_EQ(call.Run(), c.result) << c.x << "," << c.y;
  }
  // The last point becomes a pen lift whatever it holds.
  std::vector<PS_point_type> trace = Zigzag(1, 10);
  trace.back() = PS_point_type{30000, 30000};
  Call call(trace);
  EXPECT_EQ(call.Run(), 0);
}

TEST(LowLevel, AResultArrayBelowThreeElementsFails) {
  Call call(Zigzag(2, 20));
  call.xrdata.size = 2;
  EXPECT_EQ(call.Run(), 1);
  EXPECT_EQ(call.xrdata.len, 0);
}

// Every allocation failed in turn: the call fails, writes len 0 and leaves nothing allocated.
TEST(LowLevel, EachAllocationFailureIsHandled) {
  for (long n = 1; n <= 4; ++n) {
    Call call(Zigzag(4, 30));
    long inUse = HWRMemoryBlocksInUse();
    long errors = HWRMemoryAllocationErrors();
    HWRMemoryFailAllocation(n);
    int result = call.Run();
    bool failedOne = HWRMemoryAllocationErrors() > errors;
    HWRMemoryFailAllocation(0);
    EXPECT_EQ(HWRMemoryBlocksInUse(), inUse) << n;
    if (failedOne) {
      EXPECT_EQ(result, 1) << n;
      EXPECT_EQ(call.xrdata.len, 0) << n;
    } else {
      EXPECT_EQ(result, 0) << n;  // fewer allocations than n
    }
  }
}

TEST(LowLevel, TracingIsOnForAnyValueEvenZero) {
  EXPECT_EXIT(
      {
        setenv("VELTOR_TRACE_CURSIVE", "0", 1);
        bool first = TracingCursive();
        unsetenv("VELTOR_TRACE_CURSIVE");
        std::exit(first && TracingCursive() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        unsetenv("VELTOR_TRACE_CURSIVE");
        std::exit(TracingCursive() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Random traces of 1 to 60 strokes and up to 3302 points with random control fields never crash;
// on success the result keeps the invariants.
TEST(LowLevel, RandomTracesNeverCrash) {
  std::mt19937 random(1101);
  int successes = 0;
  for (int round = 0; round < 250; ++round) {
    int strokes = 1 + static_cast<int>(random() % 60);
    int total = 3 + static_cast<int>(random() % 3300);
    std::vector<PS_point_type> trace{PenUp()};
    int x = static_cast<int>(random() % 2000), y = static_cast<int>(random() % 2000);
    bool wild = random() % 10 == 0;
    while (static_cast<int>(trace.size()) < total) {
      if (random() % std::max(1, total / strokes) == 0) {
        trace.push_back(PenUp());
        continue;
      }
      if (wild) {
        x = static_cast<int16_t>(random());
        y = static_cast<int16_t>(random());
      } else {
        x = std::clamp(x + static_cast<int>(random() % 31) - 15, 0, 16383);
        y = std::clamp(y + static_cast<int>(random() % 31) - 15, 0, 16383);
      }
      trace.push_back(PS_point_type{static_cast<int16_t>(x), static_cast<int16_t>(y)});
    }
    Call call(trace);
    for (unsigned long offset : {4ul, 6ul, 144ul, 146ul, 172ul, 174ul, 182ul, 226ul, 228ul, 230ul, 232ul})
      if (random() % 2 == 0) RCSetH(&call.rc, offset, static_cast<long>(random() & 0xFFFF));
    long inUse = HWRMemoryBlocksInUse();
    int result = call.Run();
    ASSERT_EQ(HWRMemoryBlocksInUse(), inUse);
    if (result == 0) {
      ++successes;
      CursiveInvariants::Check(call.trace, call.rc, call.xrdata);
    } else {
      ASSERT_EQ(call.xrdata.len, 0);
    }
  }
  EXPECT_GT(successes, 50);
}

}  // namespace LowLevelTest
