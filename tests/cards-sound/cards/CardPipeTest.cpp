// The card pipe: reads from common and attribute memory, its seeks, and the end of the stretch.
#include "cards-sound/cards/CardPipe.h"

#include <gtest/gtest.h>

#include <vector>

namespace card_pipe_test {
namespace {

// Reads short byte arrays through a card pipe and follows its position, byte counts and end flag.
// ReadChunk takes the wanted count and overwrites it with the count delivered, so each test sets
// count again before the next read.
TEST(CardPipe, ReadsCommonMemoryToItsEnd) {
  const std::vector<uint8_t> memory = {1, 2, 3, 4, 5};
  TCardPipe pipe(memory.data(), memory.size(), 0);
  uint8_t buffer[8] = {};
  long count = 3;
  unsigned char eof = 1;
  pipe.ReadChunk(buffer, count, eof);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(eof, 0);
  EXPECT_EQ(buffer[2], 3);
  // Asks for 8 bytes when 2 remain. The read is cut to 2 and raises the end flag.
  count = 8;
  pipe.ReadChunk(buffer, count, eof);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(eof, 1);
  EXPECT_EQ(buffer[1], 5);
  EXPECT_EQ(pipe.ReadPosition(), 5);
}

TEST(CardPipe, ReadsEveryOtherByteOfAttributeMemory) {
  const std::vector<uint8_t> memory = {0, 10, 0, 20, 0, 30};
  // The length counts data bytes, not the 6 raw bytes. The data sits at the odd offsets 1, 3 and
  // 5.
  TCardPipe pipe(memory.data(), 3, 1);
  uint8_t buffer[3] = {};
  long count = 3;
  unsigned char eof = 0;
  pipe.ReadChunk(buffer, count, eof);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(buffer[0], 10);
  EXPECT_EQ(buffer[2], 30);
}

TEST(CardPipe, Seeks) {
  const std::vector<uint8_t> memory(10, 7);
  TCardPipe pipe(memory.data(), memory.size(), 0);
  EXPECT_EQ(pipe.ReadSeek(4, -1), 4);
  EXPECT_EQ(pipe.ReadSeek(2, 0), 6);
  // Mode -1 counts from the start and 0 from the current position, 4 + 2 = 6. The unknown mode 5
  // leaves the position at 6.
  EXPECT_EQ(pipe.ReadSeek(3, 5), 6);
  EXPECT_EQ(pipe.ReadSeek(0, 1), 10);
  uint8_t buffer[1];
  long count = 1;
  unsigned char eof = 0;
  pipe.ReadChunk(buffer, count, eof);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(eof, 1);
  pipe.Reset();
  EXPECT_EQ(pipe.ReadPosition(), 0);
  unsigned char underflowEof = 0;
  pipe.Underflow(1, underflowEof);
  EXPECT_EQ(underflowEof, 1);
}

}  // namespace
}  // namespace card_pipe_test
