// The two CRC-16s: their check values, the byte order of `Get`, agreement of the table-driven steps
// with a bit-at-a-time reference, and the run over a buffer list.
#include "base/CRC16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

const unsigned char kCheckInput[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

// Bit-at-a-time reflected CRC-16, written independently of the tables.
uint16_t ReferenceCRC(const std::vector<unsigned char>& data, uint16_t polynomial, uint16_t initial,
                      uint16_t finalXor) {
  uint16_t crc = initial;
  for (unsigned char byte : data) {
    for (int bit = 0; bit < 8; ++bit) {
      const bool mix = ((crc ^ (byte >> bit)) & 1) != 0;
      crc = static_cast<uint16_t>(crc >> 1);
      if (mix) crc ^= polynomial;
    }
  }
  return static_cast<uint16_t>(crc ^ finalXor);
}

void ExpectResultBytes(uint16_t result, unsigned char high, unsigned char low) {
  unsigned char bytes[2];
  std::memcpy(bytes, &result, sizeof bytes);
  EXPECT_EQ(bytes[0], high);
  EXPECT_EQ(bytes[1], low);
}

TEST(CRC16Test, ArcCheckValueAndResultByteOrder) {
  TCRC16 crc;
  crc.value = 0x1234;
  crc.Reset();
  EXPECT_EQ(crc.value, 0u);
  crc.ComputeCRC(kCheckInput, sizeof kCheckInput);
  EXPECT_EQ(crc.value, 0xBB3Du);
  crc.Get();
  ExpectResultBytes(crc.result, 0xBB, 0x3D);
}

TEST(CRC16Test, IrCheckValueAfterFinalize) {
  TIrCRC16 crc;
  crc.value = 0;
  crc.Reset();
  EXPECT_EQ(crc.value, 0xFFFFu);
  for (unsigned char byte : kCheckInput)
    crc.ComputeCRC(byte);
  crc.Finalize();
  EXPECT_EQ(crc.value, 0x906Eu);
  crc.Get();
  ExpectResultBytes(crc.result, 0x90, 0x6E);
}

TEST(CRC16Test, TablesAgreeWithABitwiseReference) {
  std::mt19937 random(117);
  for (int length : {0, 1, 2, 15, 16, 255, 1000}) {
    std::vector<unsigned char> data(length);
    for (auto& byte : data)
      byte = static_cast<unsigned char>(random());
    TCRC16 arc;
    arc.Reset();
    arc.ComputeCRC(data.data(), data.size());
    EXPECT_EQ(arc.value, ReferenceCRC(data, 0xA001, 0, 0)) << length;
    TIrCRC16 ir;
    ir.Reset();
    for (unsigned char byte : data)
      ir.ComputeCRC(byte);
    ir.Finalize();
    EXPECT_EQ(ir.value, ReferenceCRC(data, 0x8408, 0xFFFF, 0xFFFF)) << length;
  }
}

// The two calls of a buffer list that the CRC uses, over a byte vector.
class FakeBufferList {
 public:
  explicit FakeBufferList(std::vector<unsigned char> bytes) : data(std::move(bytes)), position(data.size()) {}
  long Seek(long offset, int whence) {
    ++seeks;
    if (offset == 0 && whence == -1) position = 0;
    return static_cast<long>(position);
  }
  int Get() { return position < data.size() ? data[position++] : -1; }

  std::vector<unsigned char> data;
  size_t position;
  int seeks = 0;
};

TEST(CRC16Test, BufferListRunStartsFromTheBeginning) {
  FakeBufferList list({kCheckInput, kCheckInput + sizeof kCheckInput});  // positioned at its end
  TCRC16 crc;
  crc.Reset();
  EXPECT_EQ(crc.ComputeCRC(list), -1);
  EXPECT_EQ(list.seeks, 1);
  EXPECT_EQ(crc.value, 0xBB3Du);
}

}  // namespace
