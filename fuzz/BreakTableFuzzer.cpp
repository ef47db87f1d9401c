// Fuzzes word breaks over a locale break table, which comes from locale bundles: whatever the table's
// bytes, every read stays inside them, the scan ends, and the word found lies within the text.
//
// Input: byte 0 the offset, byte 1 bit 0 the leading-edge flag, byte 2 the text length n, then n bytes
// of text (one character each), then the break table.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/Memory.h"
#include "graphics/text/TextLayout.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  InitHostStandaloneHeap(1024 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const long offset = data[0];
  const bool leadingEdge = (data[1] & 1) != 0;
  const size_t n = std::min<size_t>(data[2], size - 3);
  std::vector<UniChar> text(data + 3, data + 3 + n);
  // The table in a block of its own size, so that a read past it is caught.
  const size_t tableSize = size - 3 - n;
  std::vector<uint8_t> table(data + 3 + n, data + size);
  const long length = static_cast<long>(n);
  long start = -1;
  long end = -1;
  FindWordBreaks(text.data(), length, offset, leadingEdge, std::span<const uint8_t>(table.data(), tableSize),
                 &start, &end);
  if (start < 0 || start > length || end < 0 || end > length) __builtin_trap();
  return 0;
}
