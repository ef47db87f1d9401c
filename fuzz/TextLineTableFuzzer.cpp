// Fuzzes the styled-text formatter's reader of a stored line table and page-break list: the first byte
// chooses a text (its length and where its line feeds lie), the rest is the stream. A table that is
// taken must cover the text exactly with lines of at most 128 characters, and the pages must hold the
// lines in order; a refused one must leave the table empty.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/Memory.h"
#include "text/engine/TXChars.h"
#include "text/engine/TXFormatter.h"
#include "text/engine/TXFrames.h"
#include "text/engine/TXStream.h"
#include "text/engine/TXStyledText.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

class TFuzzChars : public TXChunkedChars {
 public:
  TFuzzChars() : TXChunkedChars(64) {}
  unsigned short* GetChunkPtr(long index, unsigned char, unsigned char) override {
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
  if (size < 1) return 0;
  long length = data[0] % 64 * 5;
  std::vector<unsigned short> text(static_cast<size_t>(length), 'a');
  for (long i = data[0] % 7 + 3; i < length; i += data[0] % 13 + 5)
    text[static_cast<size_t>(i)] = 10;
  TXStyledText styled;
  auto* chars = new TFuzzChars;
  styled.IStyledText(nullptr, chars, 0);
  if (length > 0) {
    TXTextDescriptor source;
    source.Set(text.data(), length);
    chars->Replace(0, 0, &source);
  }
  TXPageFrames pages;
  pages.SetTextBoundsSize({100, 200}, nullptr, 0);
  TXFormatter formatter(1);
  formatter.SetHandlers(&styled, &pages, nullptr, 1);
  TXHandleStream stream;
  stream.WriteBytes(data + 1, static_cast<long>(size - 1));
  stream.SetPosition(0);
  long error = formatter.ReadFromStream(&stream);
  if (error != 0) {
    Check(formatter.GetLastLineIndex() == -1 && formatter.Lines().Count() == 0);
    return 0;
  }
  long previous = 0;
  for (long i = 0; i <= formatter.GetLastLineIndex(); ++i) {
    long end = formatter.Lines().GetRangeEnd(i);
    Check(end - previous <= 128 && end >= previous);
    Check(end > previous || i == formatter.GetLastLineIndex());
    previous = end;
  }
  Check(previous == length);
  auto* frames = static_cast<TXMultiFrameFormatter*>(pages.Formatter());
  long lineEnd = 0;
  for (long f = 0; f < frames->GetCountFrames(); ++f) {
    Check(frames->GetFrameEnd(f) > lineEnd);
    lineEnd = frames->GetFrameEnd(f);
  }
  Check(lineEnd == formatter.GetLastLineIndex() + 1);
  return 0;
}
