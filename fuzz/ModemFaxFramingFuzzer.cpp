// Fuzzes the fax data path's framing, as the modem tool sets it for HDLC frames and page data (DLE as
// the escape, DLE ETX at the end, no start flag, no CRC), against a plain decoder of the same format:
// DLE DLE is one DLE of the data, DLE ETX ends the frame or page, DLE and any other byte are dropped.
// Line bytes in any chunks, into client buffers of any size, give exactly the frames and the partial
// frame that the plain decoder finds, and only the machine's own results. Each frame found, sent again
// in puts of any size the last of which ends it, goes out with every DLE doubled and DLE ETX after it.
//
// Input: byte 0 steers the client buffer size, byte 1 the chunk size, byte 2 the put size; the rest
// is the line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/BaseErrors.h"
#include "base/BufferList.h"
#include "base/BufferSegment.h"
#include "base/Memory.h"
#include "comms/serial/FramedSerialTool.h"

namespace {

using FaxBytes = std::vector<unsigned char>;

constexpr unsigned char kFaxDLE = 0x10;
constexpr unsigned char kFaxETX = 0x03;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct FaxClient {
  explicit FaxClient(size_t size) : storage(size + 1) {
    segment.Init(reinterpret_cast<char*>(storage.data()), static_cast<long>(size));
    list.Init(false);
    list.Insert(&segment);
  }
  ~FaxClient() { list.RemoveAll(); }
  FaxBytes storage;
  CBufferSegment segment;
  CBufferList list;
};

// The plain decoder: the whole frames of `line` and the bytes of the one it leaves open.
void PlainDecode(const uint8_t* line, size_t length, std::vector<FaxBytes>& frames, FaxBytes& open) {
  bool escape = false;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char byte = line[i];
    if (!escape) {
      if (byte == kFaxDLE) {
        escape = true;
      } else {
        open.push_back(byte);
      }
      continue;
    }
    escape = false;
    if (byte == kFaxDLE) {
      open.push_back(byte);
    } else if (byte == kFaxETX) {
      frames.push_back(open);
      open.clear();
    }
  }
}

FaxBytes PlainEncode(const FaxBytes& frame) {
  FaxBytes line;
  for (unsigned char byte : frame) {
    line.push_back(byte);
    if (byte == kFaxDLE) line.push_back(kFaxDLE);
  }
  line.push_back(kFaxDLE);
  line.push_back(kFaxETX);
  return line;
}

// The modem's framing: the defaults' DLE and ETX, no start flag, no CRC either way.
TCMOFramingParms FaxFraming() {
  TCMOFramingParms framing;
  framing.fDoHeader = 0;
  framing.fDoPutFCS = 0;
  framing.fDoGetFCS = 0;
  return framing;
}

// Sends `frame` in puts of `putSize` bytes, the last one ending it; answers the bytes on the line.
FaxBytes SendFrame(const FaxBytes& frame, size_t putSize, const TCMOFramingParms& framing) {
  TFrameSender sender;
  TCircleBuf send, staging;
  Check(send.Allocate(4096) == 0 && staging.Allocate(kFrameBufferSize) == 0);
  FaxBytes line;
  size_t at = 0;
  do {
    const size_t n = std::min(putSize, frame.size() - at);
    const bool last = at + n == frame.size();
    FaxClient source(n);
    if (n != 0) std::memcpy(source.storage.data(), frame.data() + at, n);
    unsigned long left = n;
    sender.StartPut();
    for (int step = 0;; ++step) {
      Check(step < 10000);
      const long sent = sender.Run(send, staging, &source.list, left, last, framing);
      unsigned char byte;
      while (send.GetNextByte(&byte) != kCircleBufEmpty)
        line.push_back(byte);
      if (sent == kSerialFillDone) break;
      Check(sent == 0);
    }
    at += n;
  } while (at < frame.size());
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitHostStandaloneHeap(4 * 1024 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t clientSize = 1 + data[0] * 2u;
  const size_t chunk = 1 + data[1];
  const size_t putSize = 1 + data[2];
  const uint8_t* line = data + 3;
  const size_t length = size - 3;
  const TCMOFramingParms framing = FaxFraming();

  std::vector<FaxBytes> expected;
  FaxBytes expectedOpen;
  PlainDecode(line, length, expected, expectedOpen);

  TCircleBuf input, frameRing;
  Check(input.Allocate(512, 8, 1, 0) == 0);
  Check(frameRing.Allocate(kFrameBufferSize) == 0);
  TFrameReceiver receiver;
  std::vector<FaxBytes> frames;
  FaxBytes current;
  size_t fed = 0;
  for (int turn = 0;; ++turn) {
    Check(turn < 1000000);
    FaxClient client(clientSize);
    const long result = receiver.Run(input, frameRing, &client.list, framing);
    Check(client.list.Position() >= 0 && static_cast<size_t>(client.list.Position()) <= clientSize);
    current.insert(current.end(), client.storage.begin(), client.storage.begin() + client.list.Position());
    Check(result == 0 || result == kSerialBufferFull || result == kSerialFrameEnd);
    if (result == kSerialFrameEnd) {
      frames.push_back(current);
      current.clear();
      continue;
    }
    if (result == kSerialBufferFull) continue;
    if (fed == length) break;
    const size_t n = std::min(chunk, std::min(length - fed, static_cast<size_t>(input.BufferSpace())));
    for (size_t i = 0; i < n; ++i)
      input.PutNextByte(line[fed++]);
  }
  Check(frames == expected);
  // The open frame's bytes wait in the frame ring until it fills or the frame ends.
  Check(current.size() <= expectedOpen.size());
  Check(std::equal(current.begin(), current.end(), expectedOpen.begin()));

  for (const FaxBytes& frame : expected)
    Check(SendFrame(frame, putSize, framing) == PlainEncode(frame));
  return 0;
}
