// Fuzzes the readers of a styled-text view's `txData`: the first byte chooses a text (its length and
// where its line feeds lie), the second whether the characters lie in chunks and the view's text width;
// the rest is the form's bytes. Whatever the bytes, every character the chunk list admits must be
// readable inside the storage, and a saved layout that is taken must cover the text exactly.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/Memory.h"
#include "text/engine/TXChars.h"
#include "text/engine/TXFormatter.h"
#include "text/engine/TXFrames.h"
#include "text/engine/TXStream.h"
#include "text/engine/TXStyledText.h"
#include "text/view/TXViewExternal.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Chunks in memory; a stored chunk list naming more chunks than the storage holds is refused, as the
// store's characters refuse one that names more than their large binary holds.
class TFuzzChunkedChars : public TXChunkedChars {
 public:
  TFuzzChunkedChars() : TXChunkedChars(64) {}
  unsigned short* GetChunkPtr(long index, unsigned char, unsigned char) override {
    Check(index >= 0 && (index + 1) * fChunkSize <= static_cast<long>(fUnits.size()));
    return fUnits.data() + index * fChunkSize;
  }
  long AllocateChunks(long first, long n) override {
    fUnits.insert(fUnits.begin() + first * fChunkSize, static_cast<size_t>(n * fChunkSize), 0);
    return 0;
  }
  long RemoveChunks(long first, long n) override {
    fUnits.erase(fUnits.begin() + first * fChunkSize, fUnits.begin() + (first + n) * fChunkSize);
    return 0;
  }

 protected:
  bool HoldsChunks(long count) override { return count * fChunkSize <= static_cast<long>(fUnits.size()); }

 private:
  std::vector<unsigned short> fUnits;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    InitHostStandaloneHeap(16 * 1024 * 1024);
    return true;
  }();
  (void)started;
  if (size < 2) return 0;
  long length = data[0] % 64 * 5;
  bool chunked = (data[1] & 1) != 0;
  long textWidth = 100 + (data[1] >> 1);
  std::vector<unsigned short> text(static_cast<size_t>(length), 'a');
  for (long i = data[0] % 7 + 3; i < length; i += data[0] % 13 + 5)
    text[static_cast<size_t>(i)] = 10;
  TXStyledText styled;
  // The formatter reads the characters through the chunks either way; only a store's characters carry
  // a chunk list in the form.
  auto* chars = new TFuzzChunkedChars;
  styled.IStyledText(nullptr, chars, 0);
  if (length > 0) {
    TXTextDescriptor source;
    source.Set(text.data(), length);
    chars->Replace(0, 0, &source);
  }
  TXMonoFrame frame;
  frame.SetTextBoundsSize({100, textWidth}, nullptr, 0);
  TXFormatter formatter(1);
  formatter.SetHandlers(&styled, &frame, nullptr, 1);
  TXHandleStream stream;
  stream.WriteBytes(data + 2, static_cast<long>(size - 2));
  stream.SetPosition(0);
  unsigned char flags = 0;
  long error = TXReadTXDataHead(&stream, chunked ? chars : nullptr, &flags);
  if (error != 0) return 0;
  // Every admitted character lies inside the storage.
  long count = chars->Count();
  for (long i = 0; i < count; ++i)
    (void)chars->GetChar(i);
  int layout = TXReadSavedLayout(&stream, &formatter, flags, textWidth, false);
  if (layout != kTXSavedLayoutUsed) return 0;
  long previous = 0;
  for (long i = 0; i <= formatter.GetLastLineIndex(); ++i) {
    long end = formatter.Lines().GetRangeEnd(i);
    Check(end >= previous && end - previous <= 128);
    previous = end;
  }
  Check(previous == count);
  return 0;
}
