// Fuzzes the frame sound channel's reading of sound frames: the input chooses each slot of a frame
// (type, encoding, bits, rate as an integer, a real or a 16.16 binary, length, start, count, loops,
// volume) and holds the samples. A frame converts or is refused with a sound error; a converted block
// never reaches past its samples binary, and ending it unlocks the samples.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/Exceptions.h"
#include "cards-sound/sound/FrameSoundChannel.h"
#include "fuzz/FuzzObjectHeap.h"
#include "interpreter/InterpreterSymbols.h"
#include "objects/FrameMaps.h"
#include "objects/Symbols.h"
#include "FuzzReader.h"

namespace {

void Set(const RefVar& frame, const char* slot, const RefVar& value) {
  SetFrameSlot(frame, RefVar(Intern(slot)), value);
}

// A value for a slot: nothing, a small or any integer, a real, or a 4-byte binary.
void SetValue(const RefVar& frame, const char* slot, FuzzReader& in) {
  uint8_t kind = in.Byte() % 6;
  int32_t word = in.Word();
  switch (kind) {
    case 0:
      break;
    case 1:
      Set(frame, slot, RefVar(MAKEINT(word % 40)));
      break;
    case 2:
      Set(frame, slot, RefVar(MAKEINT(word)));
      break;
    case 3:
      Set(frame, slot, RefVar(MakeReal(static_cast<double>(word) / 256.0)));
      break;
    case 4: {
      RefVar binary(AllocateBinary(RefVar(Intern("binary")), 4));
      std::memcpy(BinaryData(binary.Get()), &word, 4);
      Set(frame, slot, binary);
      break;
    }
    default:
      Set(frame, slot, RefVar(NILREF));
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeFuzzObjectHeap();
  // Slots are found along `_proto` and `_parent`, which the interpreter's symbols name.
  InitInterpreterSymbols();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader in{data, size};
  RefVar frame(AllocateFrame());
  const char* types[] = {"simpleSound", "codec", "noise"};
  Set(frame, "sndFrameType", RefVar(Intern(types[in.Byte() % 3])));
  for (const char* slot : {"compressionType", "dataType", "samplingRate", "length", "start", "count", "loops",
                           "volume", "bufferSize", "bufferCount"})
    SetValue(frame, slot, in);
  size_t rest = in.at < size ? size - in.at : 0;
  RefVar samples(AllocateBinary(RefVar(Intern("samples")), static_cast<long>(rest)));
  if (rest > 0) std::memcpy(BinaryData(samples.Get()), data + in.at, rest);
  Set(frame, "samples", samples);
  TFrameSoundChannel channel;
  SoundBlock block = {};
  TExceptionHandler handler;
  if (handler.Run([&] { channel.Convert(frame, &block); }) != nullptr) return 0;
  // Without a registry no codec is made: the block plays samples out of the binary alone.
  auto* start = reinterpret_cast<const uint8_t*>(BinaryData(samples.Get()));
  long bytes = block.count * (block.bitsPerSample / 8);
  if (block.codec != nullptr || block.data != start || block.count < 0 || bytes > static_cast<long>(rest))
    __builtin_trap();
  TFrameSoundCallback callback(&channel);
  callback.Complete(&block, 1, 0);
  channel.ReleaseEnded();
  return 0;
}
