// The time to produce one second of 22,050 Hz output from an 11,025 Hz node through the filtered
// converter and a DMA channel, as a fraction of real time (the sound server must stay far below 1;
// the aim is at most 0.02). Also the repeat-or-drop converter and a plain copy, for comparison. A
// measurement, never a test: it asserts nothing.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "base/Memory.h"
#include "cards-sound/sound/DMAChannel.h"

namespace {

constexpr long kHardwareRate = 22050;
constexpr long kBufferSamples = kSoundDMABufferBytes / 2;
constexpr int kSeconds = 20;

long IgnoreReply(TUMsgToken*, const void*, unsigned long) {
  return 0;
}

// Wall-clock seconds to play the whole node, per second of output.
double FractionOfRealTime(long nodeRate, long filterSlots) {
  gMaxFilterNodes = filterSlots;
  gNumFilterNodes = 0;
  std::vector<unsigned char> data(static_cast<size_t>(nodeRate) * kSeconds * 2);
  for (size_t k = 0; k < data.size() / 2; ++k) {
    auto value = static_cast<int16_t>(
        std::lround(12000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(k) /
                                     static_cast<double>(nodeRate))));
    data[2 * k] = static_cast<unsigned char>(static_cast<uint16_t>(value) >> 8);
    data[2 * k + 1] = static_cast<unsigned char>(value);
  }
  TSoundDriverInfo info{1,  0, 0, static_cast<unsigned long>(kHardwareRate) << 16, kSoundEncodingLin16,
                        16, {}};
  TDMAChannel channel(1, &info);
  channel.SetFlags(TSoundChannel::kOutput);
  channel.SetReplyProc(IgnoreReply);
  TUSoundNodeRequest request;
  long count = nodeRate * kSeconds;
  request.block = SoundBlock{data.data(),
                             count,
                             16,
                             kSoundEncodingLin16,
                             static_cast<unsigned long>(nodeRate) << 16,
                             kSoundVolumeNone,
                             0,
                             count,
                             0,
                             1,
                             nullptr,
                             0,
                             0};
  request.volume = kSoundVolumeNone;
  channel.Schedule(&request, nullptr);
  channel.Start(nullptr);
  std::vector<unsigned char> buffer(kSoundDMABufferBytes);
  long produced = 0;
  auto start = std::chrono::steady_clock::now();
  while (channel.Prep()) {
    long samples = kBufferSamples;
    channel.Produce(buffer.data(), &samples);
    produced += samples;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return seconds / (static_cast<double>(produced) / kHardwareRate);
}

}  // namespace

int main() {
  InitHostStandaloneHeap(16 * 1024 * 1024);
  double filtered = 1e9;
  double plain = 1e9;
  double copied = 1e9;
  for (int run = 0; run < 3; ++run) {
    filtered = std::min(filtered, FractionOfRealTime(11025, 6));
    plain = std::min(plain, FractionOfRealTime(11025, 0));
    copied = std::min(copied, FractionOfRealTime(22050, 6));
  }
  std::printf("22050 Hz output from a 11025 Hz node, time per second of sound (best of 3):\n");
  std::printf("  filtered converter     %.5f of real time (aim: at most 0.02)\n", filtered);
  std::printf("  repeat-or-drop         %.5f of real time\n", plain);
  std::printf("  22050 Hz node, copied  %.6f of real time\n", copied);
  return 0;
}
