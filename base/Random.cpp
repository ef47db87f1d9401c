// The Park-Miller generator. The product is formed in 64 bits; a seed too large for that is first
// reduced modulo 2^31 - 1, which gives the same next state whenever the plain product fits.
#include "base/Random.h"

#include <cstdint>

namespace {

constexpr int64_t kRandMultiplier = 16807;
constexpr int64_t kRandModulus = 2147483647;  // 2^31 - 1

}  // namespace

long gRandState = 0;

long VeltorRand() {
  // A remainder of the truncating % has the sign of its dividend, so reducing the state first leaves
  // the sign and the residue of the product, and with them the result, unchanged.
  const int64_t x = (int64_t{gRandState} % kRandModulus) * kRandMultiplier;
  int64_t r = x % kRandModulus;
  if (r < 0) r += kRandModulus;
  gRandState = static_cast<long>(r);
  return gRandState;
}

void VeltorSrand(unsigned long seed) {
  gRandState = static_cast<long>(seed);
}

size_t SizeofRandState() {
  return kRandStateSize;
}

void GetRandState(void* state) {
  const uint32_t word = static_cast<uint32_t>(static_cast<unsigned long>(gRandState));
  auto* bytes = static_cast<unsigned char*>(state);
  bytes[0] = static_cast<unsigned char>(word >> 24);
  bytes[1] = static_cast<unsigned char>(word >> 16);
  bytes[2] = static_cast<unsigned char>(word >> 8);
  bytes[3] = static_cast<unsigned char>(word);
}

void SetRandState(const void* state) {
  const auto* bytes = static_cast<const unsigned char*>(state);
  const uint32_t word = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
                        uint32_t{bytes[3]};
  gRandState = static_cast<int32_t>(word);
}
