// Fuzzes the tone codec with any bytes as its tone description, at a rate and with a sine table taken
// from the input, in Produce calls of several sizes into buffers of exactly that size (the sanitizers
// catch a read past the description or a write past the buffer).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cards-sound/sound/DTMFCodec.h"
#include "cards-sound/sound/SampleConversion.h"
#include "kernel/Boot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> description(data, data + size);
  long rate = 22050L << 16;
  if (size > 0) rate = static_cast<long>(data[size - 1]) * 1000L << 16;
  // Both sine tables: the interpolating one on the processor type of the booted system.
  gMainCPUType = size > 1 && (data[size - 2] & 1) ? 3 : 0;
  TDTMFCodec codec;
  CodecBlock block{0, description.data(), static_cast<long>(size), 16, kSoundEncodingLin16, rate, 0};
  codec.Reset(&block);
  for (unsigned long room : {0UL, 1UL, 2UL, 77UL, 600UL}) {
    std::vector<uint8_t> out(room);
    unsigned long produced = room;
    unsigned long consumed = 0;
    codec.Produce(out.data(), &produced, &consumed, &block);
    if (produced > room || consumed != 0) __builtin_trap();
  }
  return 0;
}
