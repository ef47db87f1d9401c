// The tablet in the booted kernel: a sample wakes the inker with its 32-byte message on the inker's
// port, and with the protocol registry running the host driver is made by name.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/UserPorts.h"
#include "recognition/framework/HostTablet.h"
#include "tests/support/TaskBodies.h"

TEST(TabletKernel, ASampleSendsTheWakeUpMessageToTheInkersPort) {
  KernelWorldResult result = RunBootedTest([] {
    TUPort port;
    ASSERT_EQ(port.Init(), 0);
    TBCTabletBufferInit(&port);
    ASSERT_EQ(InsertTabletSample(HostTabletSample(5, 6, 3), 0), 0);
    uint64_t message[4] = {9, 9, 9, 9};
    unsigned long size = 0;
    unsigned long type = 0;
    ASSERT_EQ(port.Receive(&size, message, sizeof message, nullptr, &type, 0, kMsgFilterAny, 1), 0);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(type & 1, 1u);
    EXPECT_EQ(message[0], 0x76656C74u);  // 'velt'
    EXPECT_EQ(message[1], 0x696E6B72u);  // 'inkr'
    EXPECT_EQ(message[2], 2u);
    EXPECT_EQ(message[3], 0u);
    // The sample itself is in the ring all the same.
    EXPECT_EQ(GetInkerData(), HostTabletSample(5, 6, 3));
    TBCTabletBufferInit(nullptr);
  });
  EXPECT_TRUE(WorldPassed(result));
}

TEST(TabletKernel, TabInitializeMakesTheHostDriverByName) {
  KernelWorldResult result = RunBootedTest([] {
    HostTabletRegisterDriver();
    Rect bounds{0, 0, 320, 240};
    EXPECT_EQ(TabInitialize(bounds, nullptr), 0);
    ASSERT_NE(gTabletDriver, nullptr);
    EXPECT_STREQ(gTabletDriver->ClassInfo()->ImplementationName(), "TMainTabletDriver");
    EXPECT_EQ(HostTabletDriverState(), kTabletIdle);
    EXPECT_EQ(GetSampleRate(), 46080u);
    gTabletDriver->Delete();
    EXPECT_EQ(gTabletDriver, nullptr);
    EXPECT_EQ(HostTabletCurrentDriver(), nullptr);
  });
  EXPECT_TRUE(WorldPassed(result));
}

TEST(TabletKernel, SettleWaitsInMillisecondStepsWhileTheInkerHasWork) {
  KernelWorldResult result = RunBootedTest([] {
    static char inker;
    gInkerTask = reinterpret_cast<TUTask*>(&inker);
    TBCTabletBufferInit(nullptr);
    Int64 start;
    GetClock(&start);
    HostTabletSettle();  // an empty ring: at once
    Int64 now;
    GetClock(&now);
    EXPECT_LT(Int64Value(now) - Int64Value(start), 3686);
    // Nobody reads the ring here: a thousand steps of 1 ms, then it gives up.
    InsertTabletSample(HostTabletSample(1, 1, 3), 0);
    GetClock(&start);
    HostTabletSettle();
    GetClock(&now);
    EXPECT_GE(Int64Value(now) - Int64Value(start), 1000 * 3686);
    EXPECT_FALSE(TabletBufferEmpty());
    TBCTabletBufferInit(nullptr);
    gInkerTask = nullptr;
  });
  EXPECT_TRUE(WorldPassed(result));
}
