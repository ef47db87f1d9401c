// The pen tablet's hooks as the kernel sees them: absent until installed, and the gestalt word packing
// x into the low half and y into the high half.
#include "kernel/PenInputHooks.h"
#include "kernel/RealClock.h"

#include <gtest/gtest.h>

namespace {

long gResolutionX = 0;
long gResolutionY = 0;
void FixedResolution(long* x, long* y) {
  *x = gResolutionX;
  *y = gResolutionY;
}

TEST(PenInputHooksTest, TheHooksAreNullUntilTheTabletInstallsThem) {
  EXPECT_EQ(gGestaltTabletResolution, nullptr);
  EXPECT_EQ(gHostWaitHook, nullptr);
  EXPECT_EQ(GestaltTabletResolutionWord(), 0u);
}

TEST(PenInputHooksTest, TheGestaltWordHoldsXLowAndYHigh) {
  struct Case {
    long x;
    long y;
    uint64_t word;
  } cases[] = {
      {52428800, 52428800, 0x0320000003200000u},  // 800.0 by 800.0, the value without a driver
      {0x10000, 0x20000, 0x0002000000010000u},
      {-1, 0, 0x00000000FFFFFFFFu},  // only the low 32 bits of each are kept
      {0x100000001, 0x7, 0x0000000700000001u},
  };
  gGestaltTabletResolution = FixedResolution;
  for (const Case& c : cases) {
    gResolutionX = c.x;
    gResolutionY = c.y;
    EXPECT_EQ(GestaltTabletResolutionWord(), c.word) << c.x << " " << c.y;
  }
  gGestaltTabletResolution = nullptr;
}

}  // namespace
