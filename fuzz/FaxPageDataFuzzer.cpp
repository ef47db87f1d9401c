// Fuzzes the receiving side of fax page data: coded bytes from the line, in blocks of any size, decoded
// into rows for gets of any size. Every row written is whole, the counts stay consistent, the decoder's
// running dry never leaves the receiver, and the page always ends once the data has ended.
//
// Input: byte 0 steers the page width, byte 1 the block size, byte 2 the rows per get; the rest is the
// page data.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "printing/fax/FaxPageData.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static constexpr int32_t kWidths[] = {216, 256, 304};
  const int32_t bytesPerRow = kWidths[data[0] % 3];
  const size_t blockSize = 1 + data[1] % kFaxReceiveBlockSize;
  const int32_t rowsPerGet = 1 + data[2] % 64;
  data += 3;
  size -= 3;

  TFaxPageReceiver receiver;
  receiver.Allocate(bytesPerRow, 5 * bytesPerRow);
  receiver.StartPage();
  int32_t rows = 0;
  auto writer = [&](const uint8_t*, int32_t bytes) {
    Check(bytes == bytesPerRow);
    ++rows;
    return true;
  };
  receiver.SetPendingGet(rowsPerGet, writer);
  size_t at = 0;
  bool ended = size == 0;
  if (ended) {
    uint8_t* block = receiver.BlockToFill();
    Check(block != nullptr);
    receiver.BlockReceived(0, 0, true);
  }
  for (;;) {
    if (receiver.GetDone()) {
      if (receiver.GetPageEnded()) break;
      receiver.SetPendingGet(rowsPerGet, writer);
      Check(receiver.DecodeLines() == 0);
      continue;
    }
    uint8_t* block = receiver.BlockToFill();
    if (block == nullptr) {
      Check(ended);
      Check(receiver.DecodeLines() == 0);
      Check(receiver.GetDone());
      continue;
    }
    const size_t piece = std::min(size - at, blockSize);
    std::copy(data + at, data + at + piece, block);
    at += piece;
    ended = at == size;
    receiver.BlockReceived(0, static_cast<int32_t>(piece), ended);
    Check(receiver.DecodeLines() == 0);
  }
  Check(receiver.State() == TFaxPageReceiver::kPageEnded);
  Check(receiver.BadLines() <= receiver.Lines());
  Check(rows <= receiver.Lines());
  return 0;
}
