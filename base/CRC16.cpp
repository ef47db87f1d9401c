// The CRC tables, built at compile time from the reflected polynomials, and the byte steps. The
// CRC-16/ARC step uses two 16-entry tables (one per nibble of the index byte): by linearity the table
// entry of a byte is the XOR of the entries of its two nibbles.
#include "base/CRC16.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace {

constexpr uint16_t kArcPolynomialReflected = 0xA001;  // 0x8005 bit-reflected
constexpr uint16_t kIrPolynomialReflected = 0x8408;   // 0x1021 bit-reflected

constexpr uint16_t ReflectedTableEntry(uint16_t polynomial, uint32_t index) {
  uint32_t crc = index;
  for (int bit = 0; bit < 8; ++bit)
    crc = (crc & 1) ? (crc >> 1) ^ polynomial : crc >> 1;
  return static_cast<uint16_t>(crc);
}

// A table of the entries for the indices 0 to N - 1, each shifted left by `shift` bits first.
template <size_t N>
constexpr std::array<uint16_t, N> ReflectedTable(uint16_t polynomial, int shift) {
  std::array<uint16_t, N> table{};
  for (uint32_t i = 0; i < N; ++i)
    table[i] = ReflectedTableEntry(polynomial, i << shift);
  return table;
}

constexpr auto kCrc16LTbl = ReflectedTable<16>(kArcPolynomialReflected, 0);  // low nibble
constexpr auto kCrc16HTbl = ReflectedTable<16>(kArcPolynomialReflected, 4);  // high nibble
constexpr auto IrCRCLookupTable = ReflectedTable<256>(kIrPolynomialReflected, 0);

void StoreHighByteFirst(uint16_t* result, unsigned long value) {
  const unsigned char bytes[2] = {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  std::memcpy(result, bytes, sizeof bytes);
}

}  // namespace

void TCRC16::ComputeCRC(unsigned char byte) {
  const unsigned long x = (value ^ byte) & 0xFF;
  value = kCrc16LTbl[x & 15] ^ kCrc16HTbl[(x >> 4) & 15] ^ (value >> 8);
}

void TCRC16::ComputeCRC(const unsigned char* p, unsigned long n) {
  for (unsigned long i = 0; i < n; ++i)
    ComputeCRC(p[i]);
}

void TCRC16::Get() {
  StoreHighByteFirst(&result, value);
}

void TIrCRC16::ComputeCRC(unsigned char byte) {
  value = IrCRCLookupTable[(value ^ byte) & 0xFF] ^ (value >> 8);
}

void TIrCRC16::Get() {
  StoreHighByteFirst(&result, value);
}
