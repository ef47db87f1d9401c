// An MNP frame as it travels on an asynchronous line: SYN DLE STX, the frame with each DLE doubled,
// DLE ETX, then the CRC-16 of the frame and ETX, low byte first. The tests that play the peer of the
// MNP tool write their frames through this.
#pragma once

#include <cstdint>
#include <vector>

#include "base/CRC16.h"

inline std::vector<uint8_t> FramedOnTheLine(const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> out = {0x16, 0x10, 0x02};
  TCRC16 crc;
  crc.Reset();
  for (uint8_t byte : frame) {
    out.push_back(byte);
    if (byte == 0x10) out.push_back(0x10);
    crc.ComputeCRC(byte);
  }
  out.push_back(0x10);
  out.push_back(0x03);
  crc.ComputeCRC(0x03);
  out.push_back(static_cast<uint8_t>(crc.value & 0xFF));
  out.push_back(static_cast<uint8_t>((crc.value >> 8) & 0xFF));
  return out;
}
