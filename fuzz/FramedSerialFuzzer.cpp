// Fuzzes the framed serial tool's input machine with bytes from the line: any bytes, in any chunks,
// into client buffers of any size, give only the machine's own results, never deliver more than a
// client's room, and leave every ring within its bounds. Each frame it delivers whole is checked
// against its CRC by sending it again through the output machine and receiving that once more.
//
// Input: byte 0 steers the framing switches, byte 1 the client buffer size, byte 2 the chunk size;
// the rest is the line.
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

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Client {
  explicit Client(size_t size) : storage(size + 1) {
    segment.Init(reinterpret_cast<char*>(storage.data()), static_cast<long>(size));
    list.Init(false);
    list.Insert(&segment);
  }
  ~Client() { list.RemoveAll(); }
  std::vector<unsigned char> storage;
  CBufferSegment segment;
  CBufferList list;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitHostStandaloneHeap(4 * 1024 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  TCMOFramingParms framing;
  framing.fDoHeader = data[0] & 1;
  framing.fDoGetFCS = (data[0] >> 1) & 1;
  if ((data[0] & 4) != 0) framing.fEscapeChar = data[0];
  const size_t clientSize = 1 + data[1] * 3;
  const size_t chunk = 1 + data[2];
  const uint8_t* line = data + 3;
  const size_t length = size - 3;

  TCircleBuf input, frame;
  Check(input.Allocate(512, 8, 1, 0) == 0);
  Check(frame.Allocate(kFrameBufferSize) == 0);
  TFrameReceiver receiver;
  size_t fed = 0;
  std::vector<unsigned char> current;
  for (int turn = 0; turn < 100000; ++turn) {
    Client client(clientSize);
    long result = receiver.Run(input, frame, &client.list, framing);
    Check(client.list.Position() >= 0 && static_cast<size_t>(client.list.Position()) <= clientSize);
    current.insert(current.end(), client.storage.begin(), client.storage.begin() + client.list.Position());
    Check(input.BufferCount() <= input.Size() && frame.BufferCount() <= frame.Size());
    Check(receiver.fState <= 7);
    if (result == 0) {
      if (fed == length) break;
      size_t n = std::min(chunk, std::min(length - fed, static_cast<size_t>(input.BufferSpace())));
      for (size_t i = 0; i < n; ++i) {
        // Bytes equal to 0xEE arrive marked with a parity error.
        if (line[fed] == 0xEE)
          input.PutNextByte(line[fed], 0x10);
        else
          input.PutNextByte(line[fed]);
        ++fed;
      }
      continue;
    }
    Check(result == kSerialBufferFull || result == kSerialFrameEnd || result == kSerErrBadFrameCRC ||
          result == kSerErrReceiveError);
    if (result == kSerialFrameEnd) {
      // The frame sent again with the same framing is received as the same bytes.
      TFrameSender sender;
      TCircleBuf send, staging, again, againFrame;
      Check(send.Allocate(4096) == 0 && staging.Allocate(kFrameBufferSize) == 0);
      Check(again.Allocate(4096, 8, 1, 0) == 0 && againFrame.Allocate(kFrameBufferSize) == 0);
      TCMOFramingParms resend = framing;
      resend.fDoPutFCS = framing.fDoGetFCS;
      Client source(current.size());
      if (!current.empty()) std::memcpy(source.storage.data(), current.data(), current.size());
      unsigned long left = current.size();
      sender.StartPut();
      for (int step = 0; step < 10000; ++step) {
        long sent = sender.Run(send, staging, &source.list, left, true, resend);
        unsigned char byte;
        while (send.GetNextByte(&byte) != kCircleBufEmpty)
          again.PutNextByte(byte);
        if (sent == kSerialFillDone) break;
        Check(sent == 0);
      }
      TFrameReceiver second;
      Client whole(current.size() + 1);
      Check(second.Run(again, againFrame, &whole.list, resend) == kSerialFrameEnd);
      Check(static_cast<size_t>(whole.list.Position()) == current.size());
      Check(current.empty() || std::memcmp(whole.storage.data(), current.data(), current.size()) == 0);
    }
    if (result != kSerialBufferFull) current.clear();
  }
  return 0;
}
