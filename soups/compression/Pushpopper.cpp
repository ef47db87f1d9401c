// The bit stream's diagnostics: they go to standard output and never stop the writer.
#include "soups/compression/Pushpopper.h"

#include <cstdio>

void Pushpopper::NoteRange(long count, long value) {
  std::printf("NOTE: pushbits(%d,%d) argument is out of range\n", static_cast<int>(count),
              static_cast<int>(value));
}

void Pushpopper::NoteOverflow() {
  if (fOverflowNoted) return;
  fOverflowNoted = true;
  std::printf("NOTE: bytecount=%d overflow in pushbits()\n", static_cast<int>(fByteCount + 1));
}
