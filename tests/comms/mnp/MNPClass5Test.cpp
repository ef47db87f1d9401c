// MNP class 5: the token codes, runs and counts, the flush, and randomised round trips that keep the
// two rankings equal.
#include "comms/mnp/MNPClass5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace MNPClass5Test {

using Bytes = std::vector<uint8_t>;

struct Sides {
  Bytes coded, decoded;
};

void AppendCoded(void* context, uint8_t byte) {
  static_cast<Sides*>(context)->coded.push_back(byte);
}
void AppendDecoded(void* context, uint8_t byte) {
  static_cast<Sides*>(context)->decoded.push_back(byte);
}

struct Codec {
  Codec() {
    EXPECT_EQ(MNPC5Open(&vars), 0);
    MNPC5Init(vars, AppendCoded, AppendDecoded, &sides);
  }
  ~Codec() { MNPC5Close(vars); }
  std::string Bits() const {
    std::string bits;
    for (uint8_t byte : sides.coded)
      for (int b = 7; b >= 0; --b)
        bits += (byte >> b) & 1 ? '1' : '0';
    return bits;
  }
  TMNPClass5Vars* vars = nullptr;
  Sides sides;
};

TEST(MNPClass5, FiveEqualBytesGoOutAsThreeBytesAndTheCountTwo) {
  Codec codec;
  for (int i = 0; i < 5; ++i)
    MNPC5CompressHook(codec.vars, 0);
  MNPC5CompressHook(codec.vars, 1);
  MNPC5FlushHook(codec.vars, 0);
  // Byte 0 has rank 0 throughout (header 000, body 0); the count 2 is header 001, body 0; byte 1 is
  // still rank 1 (000 1); then the flush code and 1 bits to the octet boundary.
  std::string expect =
      "0000"
      "0000"
      "0000"
      "0010"
      "0001";
  std::string bits = codec.Bits();
  EXPECT_EQ(bits.substr(0, expect.size()), expect);
  EXPECT_EQ(bits.substr(expect.size(), 11), "11111111111");
  EXPECT_EQ(bits.size() % 8, 0u);
}

TEST(MNPClass5, RunsStopAt250AndAFreshRunStarts) {
  Codec codec;
  for (int i = 0; i < 254; ++i)
    MNPC5CompressHook(codec.vars, 'x');
  MNPC5FlushHook(codec.vars, 0);
  for (uint8_t byte : codec.sides.coded)
    MNPC5DecompressHook(codec.vars, byte);
  EXPECT_EQ(codec.sides.decoded, Bytes(254, 'x'));
}

TEST(MNPClass5, FlushAtAByteBoundarySendsNothingAndOtherwisePadsWithOnes) {
  Codec codec;
  MNPC5FlushHook(codec.vars, 0);
  EXPECT_TRUE(codec.sides.coded.empty());
  // Byte 1 at rank 1: three header bits and one body bit, 4 bits; the flush fills the byte with 1s and
  // sends one more 0xFF.
  MNPC5CompressHook(codec.vars, 1);
  MNPC5FlushHook(codec.vars, 0);
  EXPECT_EQ(codec.sides.coded, (Bytes{0x1F, 0xFF}));
}

TEST(MNPClass5, RoundTripsKeepBothRankingsEqual) {
  std::mt19937 random(5);
  for (int round = 0; round < 40; ++round) {
    Codec codec;
    Bytes input;
    for (int piece = 0; piece < 200; ++piece) {
      switch (random() % 4) {
        case 0:
          input.insert(input.end(), random() % 600, static_cast<uint8_t>(random() % 4));
          break;
        case 1:
          for (int i = 0; i < 50; ++i)
            input.push_back(static_cast<uint8_t>(random()));
          break;
        default:
          for (int i = 0; i < 80; ++i)
            input.push_back(static_cast<uint8_t>('a' + random() % 8));
          break;
      }
    }
    for (uint8_t byte : input) {
      MNPC5CompressHook(codec.vars, byte);
      if (random() % 300 == 0) MNPC5FlushHook(codec.vars, 0);
    }
    MNPC5FlushHook(codec.vars, 0);
    for (uint8_t byte : codec.sides.coded)
      MNPC5DecompressHook(codec.vars, byte);
    ASSERT_TRUE(codec.sides.decoded == input) << round;
    EXPECT_EQ(
        std::memcmp(&codec.vars->encoderRanking, &codec.vars->decoderRanking, sizeof(TMNPClass5Ranking)), 0);
  }
}

TEST(MNPClass5, RandomBytesNeverCrashTheDecoder) {
  std::mt19937 random(11);
  Codec codec;
  for (int i = 0; i < 100000; ++i)
    MNPC5DecompressHook(codec.vars, static_cast<uint8_t>(random()));
  EXPECT_FALSE(codec.sides.decoded.empty());
}

}  // namespace MNPClass5Test
