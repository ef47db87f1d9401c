// Fuzzes the decoders of the MNP link's compressors and of fax line coding with bytes from the line:
// any bytes give only the decoders' own results and never read or write outside their state, the ring
// or the row. Selectors from 0xF0 read the rest as one MNP link frame of each kind, whose fields are
// never read past the frame.
//
// Input: byte 0 picks the decoder and its sizes; the rest is the line.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "comms/fax/T4LineCoding.h"
#include "comms/mnp/MNPClass5.h"
#include "comms/mnp/MNPFrames.h"
#include "comms/mnp/V42bis.h"

namespace {

size_t gDelivered = 0;

void Count(void*, uint8_t) {
  ++gDelivered;
}

void FuzzV42bis(uint8_t selector, const uint8_t* data, size_t size) {
  static const int kSizes[] = {512, 1024, 2048};
  TCompressVars* vars = nullptr;
  if (V42CreateCompressVars(&vars) != 0) return;
  V42InitCompress(vars, kV42DecodeOnly, kSizes[selector % 3], 6 + (selector >> 2) % 245, Count, Count,
                  nullptr);
  for (size_t i = 0; i < size; ++i)
    if (BTDecode(vars, data[i]) != 0) break;
  V42DisposeCompressVars(vars);
}

void FuzzClass5(const uint8_t* data, size_t size) {
  TMNPClass5Vars* vars = nullptr;
  if (MNPC5Open(&vars) != 0) return;
  MNPC5Init(vars, Count, Count, nullptr);
  for (size_t i = 0; i < size; ++i)
    MNPC5DecompressHook(vars, data[i]);
  MNPC5Close(vars);
}

void FuzzT4(uint8_t selector, const uint8_t* data, size_t size) {
  std::vector<uint8_t> ring(16 + selector % 200);
  std::vector<uint8_t> row(selector % 3 == 0 ? 0 : 216);
  TT4FaxLine line;
  line.Init(ring.data(), static_cast<int32_t>(ring.size()));
  int32_t count = static_cast<int32_t>(size);
  const uint8_t* source = data;
  while (count > 0) {
    int32_t appended = 0;
    line.AppendTo(&source, &count, &appended);
    if (line.SkipPastEOL() == 0) continue;
    int32_t written = 0;
    for (int i = 0; i < 4; ++i)
      line.DecodeLine(row.data(), static_cast<int32_t>(row.size()), written, true);
  }
}

void FuzzFrames(uint8_t selector, const uint8_t* data, size_t size) {
  // An exact copy, so that a read past the frame lands outside the allocation.
  std::vector<uint8_t> frame(data, data + size);
  TMNPLinkParms ours;
  ours.shortForm = (selector & 1) != 0;
  ours.speed = (selector & 2) != 0 ? 9600 : 0;
  const bool fixed = (selector & 4) != 0;
  const TMNPNegotiation n = NegotiateMNPLinkRequest(frame.data(), frame.size(), ours, (selector & 8) != 0);
  if (n.ok && (n.window == 0 || n.frameDataSize == 0 || n.frameDataSize > kMNPMostFrameData))
    __builtin_trap();
  uint8_t a = 0, b = 0, type = 0;
  size_t offset = 0;
  ReadMNPLinkDisconnect(frame.data(), frame.size(), a, b);
  if (ReadMNPTransfer(frame.data(), frame.size(), fixed, a, offset) && offset > frame.size())
    __builtin_trap();
  ReadMNPAcknowledge(frame.data(), frame.size(), fixed, a, b);
  ReadMNPFrameType(frame.data(), frame.size(), type);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitHostStandaloneHeap(16 * 1024 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t selector = data[0];
  if (selector >= 0xF0) {
    FuzzFrames(selector, data + 1, size - 1);
    return 0;
  }
  switch (selector % 3) {
    case 0:
      FuzzV42bis(static_cast<uint8_t>(selector / 3), data + 1, size - 1);
      break;
    case 1:
      FuzzClass5(data + 1, size - 1);
      break;
    default:
      FuzzT4(static_cast<uint8_t>(selector / 3), data + 1, size - 1);
      break;
  }
  return 0;
}
