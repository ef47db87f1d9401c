// The process-wide pseudo-random sequence: the Park-Miller minimal standard generator (multiplier
// 16807, modulus 2^31 - 1) with a four-byte big-endian saved form, so that a state saved into a binary
// object restores on any host. The state is one unlocked word; tasks that draw numbers interleave.
#pragma once

#include <cstddef>

// The current state. It starts at 0, which stays 0 until the generator is seeded.
extern long gRandState;

long VeltorRand();  // advances the generator and answers the new state
void VeltorSrand(unsigned long seed);

// Saved state: 4 bytes, the low 32 bits of the state, most significant byte first.
constexpr size_t kRandStateSize = 4;
size_t SizeofRandState();
void GetRandState(void* state);
// Restores a saved state: the 4 bytes as a signed 32-bit value, widened with its sign.
void SetRandState(const void* state);
