// Fuzzes the styled-text engine's reader of a stored chunk list: any bytes as the list, read into chunks
// of a size the first byte chooses with storage for a number of chunks the second chooses. A list that
// is taken must describe chunks that all lie in the storage, none empty or above the chunk size, and the
// whole text must copy out of them (the sanitizers catch a read outside).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/Memory.h"
#include "text/engine/TXChars.h"
#include "text/engine/TXStream.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

class TStoredChunks : public TXChunkedChars {
 public:
  TStoredChunks(int chunkSize, long chunks)
      : TXChunkedChars(chunkSize),
        fUnits(static_cast<size_t>(chunkSize) * static_cast<size_t>(chunks)),
        fChunksHeld(chunks) {}
  unsigned short* GetChunkPtr(long index, unsigned char, unsigned char) override {
    Check(index >= 0 && index < fChunksHeld);
    return fUnits.data() + index * fChunkSize;
  }
  long AllocateChunks(long, long) override { return -10007; }
  long RemoveChunks(long, long) override { return -10007; }

 protected:
  bool HoldsChunks(long count) override { return count <= fChunksHeld; }

 private:
  std::vector<unsigned short> fUnits;
  long fChunksHeld;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    InitHostStandaloneHeap(16 * 1024 * 1024);
    return true;
  }();
  (void)started;
  if (size < 2) return 0;
  int chunkSize = data[0] % 64 + 1;
  long chunks = data[1] % 32;
  TStoredChunks chars(chunkSize, chunks);
  TXHandleStream stream;
  Check(stream.WriteBytes(data + 2, static_cast<long>(size - 2)) == 0);
  stream.SetPosition(0);
  if (chars.ReadChunksRanges(&stream) != 0) {
    Check(chars.Count() == 0 && chars.Chunks().Count() == 0);
    return 0;
  }
  const TXRanges& list = chars.Chunks();
  Check(list.Count() <= chunks);
  Check(list.GetLastRangeEnd() == chars.Count());
  for (long i = 0; i < list.Count(); ++i)
    Check(list.GetRangeLen(i) >= 1 && list.GetRangeLen(i) <= chunkSize);
  std::vector<unsigned short> text(static_cast<size_t>(chars.Count()) + 1);
  TXTextDescriptor target;
  target.Set(text.data(), chars.Count());
  Check(chars.CopyTo(&target, 0, chars.Count()) == 0);
  // Written again, the list reads back the same.
  TXHandleStream again;
  Check(chars.WriteChunksRanges(&again) == 0);
  again.SetPosition(0);
  TStoredChunks back(chunkSize, chunks);
  Check(back.ReadChunksRanges(&again) == 0);
  Check(back.Count() == chars.Count() && back.Chunks().Count() == list.Count());
  return 0;
}
