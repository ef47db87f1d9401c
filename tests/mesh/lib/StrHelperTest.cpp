// The mesh library's text helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "mesh/lib/StrHelper.h"

namespace str_helper_test {

// Checks bounded string copies, blank and hex parsing, and float formatting against fixed results.
// The tests are independent, but inside the copy test some checks rely on what an earlier call
// left in the buffer.
TEST(MeshStrHelper, BoundedCopies) {
  char buffer[6];
  std::memset(buffer, 'x', sizeof buffer);
  StrHelper::strncpy(buffer, "abcdefgh", 4);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(buffer[4], 'x');
  StrHelper::strncpy(buffer, "abc", 1);
  EXPECT_STREQ(buffer, "");
  std::memset(buffer, 'x', sizeof buffer);
  StrHelper::strzcpy(buffer, "ab", sizeof buffer);
  EXPECT_STREQ(buffer, "ab");
  for (size_t i = 2; i < sizeof buffer; ++i)
    EXPECT_EQ(buffer[i], 0);
  // A size of 0 must write nothing, not even a terminator, so the earlier "ab" survives.
  StrHelper::strzcpy(buffer, "zz", 0);
  EXPECT_STREQ(buffer, "ab");
}

TEST(MeshStrHelper, BlankAndHex) {
  EXPECT_TRUE(StrHelper::isBlank(""));
  EXPECT_TRUE(StrHelper::isBlank("   "));
  EXPECT_FALSE(StrHelper::isBlank(" a "));
  EXPECT_EQ(StrHelper::fromHex("1aF"), 0x1AFu);
  // Parsing stops at the first character that is not a hex digit, so "g1" gives 0.
  EXPECT_EQ(StrHelper::fromHex("ff:00"), 0xFFu);
  EXPECT_EQ(StrHelper::fromHex("g1"), 0u);
}

TEST(MeshStrHelper, FloatTexts) {
  struct {
    float value;
    const char* ftoa;
    const char* ftoa3;
  } cases[] = {
      {0.0f, "0.0", "0"},
      {1.5f, "1.5", "1.5"},
      {-2.25f, "-2.25", "-2.25"},
      {0.7f, "0.7", "0.7"},
      {12.0f, "12.0", "12"},
      {1e-9f, "0", "0"},
      {3e9f, "0", "0"},
      {2.0625f, "2.0625", "2.063"},
      {-2.0625f, "-2.0625", "-2.063"},
      {-0.5f, "-0.5", "-0.5"},
      {51.1234567f, "51.123455", "51.123"},
  };
  // ftoa3 rounds to three decimals and drops trailing zeros: 2.0625 gives "2.063" and 12 gives
  // "12".
  for (const auto& c : cases) {
    EXPECT_STREQ(StrHelper::ftoa(c.value), c.ftoa) << c.value;
    EXPECT_STREQ(StrHelper::ftoa3(c.value), c.ftoa3) << c.value;
  }
}

}  // namespace str_helper_test
