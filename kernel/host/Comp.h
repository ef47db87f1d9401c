// The signed 64-bit value in two machine words that the host machine's clock and the runtime base's
// fixed-point arithmetic share. A plain record: nothing here computes.
#pragma once

// value = hi x 2^32 + lo. hi holds the upper 32 bits sign-extended, lo the lower 32 bits zero-extended.
struct Comp {
  long hi;
  unsigned long lo;
};
