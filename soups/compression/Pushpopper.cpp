// The bit stream's diagnostics: they go to standard output and never stop the writer.
#include "soups/compression/Pushpopper.h"

#include <cstdio>
#include <cstring>

void Pushpopper::NoteRange(long count, long value) {
  std::printf("NOTE: pushbits(%d,%d) argument is out of range\n", static_cast<int>(count),
              static_cast<int>(value));
}

void Pushpopper::NoteOverflow() {
  if (fOverflowNoted) return;
  fOverflowNoted = true;
  std::printf("NOTE: bytecount=%d overflow in pushbits()\n", static_cast<int>(fByteCount + 1));
}

// Whole words are loaded while eight bytes remain; the bits they bring beyond the 56 counted are the
// stream's own next bits, so loading them again later changes nothing.
void Pushpopper::Refill() {
  if (fNextByte + 8 <= fCapacity) {
    uint64_t word;
    std::memcpy(&word, fInput + fNextByte, 8);
    fCache |= __builtin_bswap64(word) >> fCacheBits;
    fNextByte += (63 - fCacheBits) >> 3;
    fCacheBits |= 56;
    return;
  }
  while (fCacheBits <= 56) {
    uint64_t byte = fNextByte < fCapacity ? fInput[fNextByte] : 0;
    fCache |= byte << (56 - fCacheBits);
    fCacheBits += 8;
    fNextByte++;
  }
}
