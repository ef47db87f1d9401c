// The Park-Miller generator: the published sequence, the stuck zero state, the big-endian saved form
// and seeds wider than 32 bits.
#include "base/Random.h"

#include <gtest/gtest.h>

namespace {

TEST(RandomTest, SeedOneGivesTheMinimalStandardSequence) {
  VeltorSrand(1);
  EXPECT_EQ(VeltorRand(), 16807);
  EXPECT_EQ(VeltorRand(), 282475249);
  EXPECT_EQ(VeltorRand(), 1622650073);
  // The generator's published check: the 10,000th number from seed 1.
  VeltorSrand(1);
  long value = 0;
  for (int i = 0; i < 10000; ++i)
    value = VeltorRand();
  EXPECT_EQ(value, 1043618065);
  EXPECT_EQ(gRandState, 1043618065);
}

TEST(RandomTest, ZeroStateStaysZero) {
  VeltorSrand(0);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(VeltorRand(), 0);
}

TEST(RandomTest, SavedStateIsFourBigEndianBytes) {
  EXPECT_EQ(SizeofRandState(), 4u);
  VeltorSrand(0x01020304);
  unsigned char saved[4] = {};
  GetRandState(saved);
  EXPECT_EQ(saved[0], 0x01);
  EXPECT_EQ(saved[1], 0x02);
  EXPECT_EQ(saved[2], 0x03);
  EXPECT_EQ(saved[3], 0x04);

  const unsigned char allOnes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  SetRandState(allOnes);
  EXPECT_EQ(gRandState, -1);
  EXPECT_EQ(VeltorRand(), 2147466840);

  // Saving and restoring resumes the same sequence.
  VeltorSrand(42);
  VeltorRand();
  GetRandState(saved);
  const long next = VeltorRand();
  SetRandState(saved);
  EXPECT_EQ(VeltorRand(), next);
}

TEST(RandomTest, WideSeedsAdvanceWithoutOverflow) {
  // 2^62 is 1 modulo 2^31 - 1, so it continues like seed 1.
  VeltorSrand(1ul << 62);
  EXPECT_EQ(VeltorRand(), 16807);
  VeltorSrand(~0ul);  // -1
  EXPECT_EQ(VeltorRand(), 2147466840);
  VeltorSrand(0x8000000000000000ul);
  const long value = VeltorRand();
  EXPECT_GE(value, 1);
  EXPECT_LE(value, 2147483646);
}

}  // namespace
