// Fuzzes the IMA codec's decoder with any bytes as blocks, in every output mode and for both channels,
// into output buffers of exactly the size the blocks need (the sanitizers catch a write past them),
// and the encoder with the same bytes as samples. The state must always stay within its ranges.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cards-sound/sound/IMAADPCM.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckState(const IMAState& state) {
  Check(state.predictor >= -32768 && state.predictor <= 32767);
  Check(state.stepIndex >= 0 && state.stepIndex <= kIMAMaxStepIndex);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* blocks = reinterpret_cast<const signed char*>(data);
  unsigned long count = size / kIMABlockBytes;
  // The output sizes per block of each mode: mono modes write 64 samples, stereo modes every other
  // sample of an interleaved buffer; a stereo call reads every other block.
  const unsigned long bytesPerBlock[] = {64, 128, 128, 256, 0};
  for (unsigned long mode = 0; mode <= 4; ++mode) {
    bool stereo = mode == kIMAStd8Stereo || mode == kIMALin16Stereo;
    for (unsigned long channel = 1; channel <= 2; ++channel) {
      unsigned long usable = stereo ? (count >= channel ? (count - channel) / 2 + 1 : 0) : count;
      std::vector<unsigned char> out(usable * bytesPerBlock[mode]);
      // A running state to start from, so that the first header may or may not resynchronise.
      IMAState state;
      if (size > 0) state.stepIndex = static_cast<int16_t>(data[0] % kIMAStepCount);
      ExpandIMA(blocks, out.data(), &state, usable, channel, mode);
      CheckState(state);
    }
  }
  unsigned long samples = size / 2;
  std::vector<signed char> encoded(samples / kIMABlockSamples * kIMABlockBytes);
  IMAState state;
  CompressIMA(reinterpret_cast<const short*>(data), encoded.data(), samples, &state, 1, 0);
  CheckState(state);
  return 0;
}
