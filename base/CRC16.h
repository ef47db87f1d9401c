// Two 16-bit frame check sequences: `TCRC16` (CRC-16/ARC) checks the frames of the framed serial
// tools, `TIrCRC16` (CRC-16/X-25) those of infrared links. Both are plain records without virtual
// operations: the finished check value, then the running register.
#pragma once

#include <concepts>
#include <cstdint>

// CRC-16/ARC: polynomial 0x8005 processed bit-reflected, initial value 0, no final XOR.
class TCRC16 {
 public:
  void Reset() { value = 0; }
  void ComputeCRC(unsigned char byte);
  void ComputeCRC(const unsigned char* p, unsigned long n);
  // Runs over the whole of a buffer list: seeks it to its start, then takes every byte that `Get`
  // answers until it answers -1, which is the result.
  template <typename List>
  requires requires(List& list) {
    list.Seek(0L, -1);
    { list.Get() } -> std::convertible_to<int>;
  }
  int ComputeCRC(List& list) {
    constexpr int kSeekListStart = -1;  // whence: from the window start
    list.Seek(0L, kSeekListStart);
    int byte;
    while ((byte = list.Get()) != -1)
      ComputeCRC(static_cast<unsigned char>(byte));
    return byte;
  }
  // Stores the low 16 bits of value into result, high byte first in memory.
  void Get();

  uint16_t result = 0;
  unsigned long value = 0;
};

// CRC-16/X-25: polynomial 0x1021 processed bit-reflected (0x8408), initial value 0xFFFF, final XOR
// 0xFFFF (done by `Finalize`).
class TIrCRC16 {
 public:
  void Reset() { value = 0xFFFF; }
  void ComputeCRC(unsigned char byte);
  void Finalize() { value = ~value & 0xFFFF; }
  void Get();  // as `TCRC16::Get`

  uint16_t result = 0;
  unsigned long value = 0xFFFF;
};
