// Fuzzes the readers of ink binaries, as stores, packages and beams hand them over: a binary of any
// class and content (the first byte picks the class, an offset and a point mode) has its trailer read,
// is expanded to strokes and to paths, drawn into a small 1-bit port, measured and drawn as an ink-word
// glyph, and converted into each class. Nothing may read outside the binary or write outside the port;
// a trailer is read only from an ink word long enough to hold one, and its fields stay in their widths.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzObjectHeap.h"
#include "objects/RefHandles.h"
#include "objects/RichStrings.h"
#include "recognition/framework/StrokeBundles.h"
#include "tests/text/ink/TestCodeBooks.h"
#include "text/ink/InkBinaries.h"
#include "text/ink/InkCodecs.h"
#include "text/ink/InkEditing.h"
#include "text/ink/InkExpansion.h"
#include "text/ink/InkWordFont.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// A 64 x 48 port of depth 1 that every drawing goes into.
constexpr int16_t kPortWidth = 64;
constexpr int16_t kPortHeight = 48;
constexpr int16_t kPortRowBytes = 8;
std::vector<uint8_t> gPixels(kPortRowBytes* kPortHeight);

const char* const kClasses[] = {"ink", "ink2", "inkWord", "binary"};

long CountStrokes(TStroke** strokes) {
  long n = 0;
  while (strokes != nullptr && strokes[n] != nullptr)
    ++n;
  return n;
}

void ReadAndDraw(const RefVar& ink, long mode, long h, long v) {
  // The trailer: only a whole ink word has one, and its fields come back within their widths.
  InkWordInfo info;
  if (GetInkWordInfo(ink, &info)) {
    Check(IsInkWord(ink.Get()) && Length(ink) >= kInkWordTrailerBytes);
    Check(info.origWidth < 1024 && info.origAscent < 1024 && info.origDescent < 1024);
    Check(info.origXHeight < 1024 && info.origPenSize >= 1 && info.origPenSize <= 4);
    TInkWordGlyph glyph(ink, -1, -1);
    glyph.DrawAt(h, v + glyph.Ascent());
    TInkWordGlyph twice(ink, static_cast<long>(info.curFontSize) * 2 + 1, -1);
    twice.DrawAt(h, v + twice.Ascent());
  }
  // Strokes and paths.
  TStroke** strokes = InkExpand(ink, mode, h, v);
  const long count = CountStrokes(strokes);
  if (strokes != nullptr) DisposeTStrokes(strokes);
  paths*** list = InkMakePaths(ink, h, v);
  long pathCount = 0;
  while (list != nullptr && list[pathCount] != nullptr)
    ++pathCount;
  Check(pathCount <= count + 1);
  DisposeInkPaths(list);
  // Drawing, with line drawing and with live ink, unscaled and into a rectangle.
  for (bool live : {false, true}) {
    InkDraw(ink, 1 + (mode & 3), h, v, live);
    const Rect source{0, 0, 30, 40};
    const Rect destination{static_cast<int16_t>(v), static_cast<int16_t>(h), static_cast<int16_t>(v + 60),
                           static_cast<int16_t>(h + 20)};
    InkDrawInRect(ink, 2, &source, &destination, live);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeFuzzObjectHeap(32 * 1024 * 1024);
  InitGraf();
  TestCodeBooks::InstallTestBooks();
  InitializeInkCodecs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const long mode = (control & 0x10) != 0 ? 1 : 3;
  const long h = static_cast<long>((control >> 5) & 7) * 9 - 20;
  const long v = static_cast<long>((control >> 2) & 3) * 11 - 10;
  TInkBitmapPort port(reinterpret_cast<Ptr>(gPixels.data()), kPortRowBytes, kPortHeight, kPortWidth);
  {
    RefVar cls(Intern(kClasses[control & 3]));
    RefVar ink(ToObject(cls, data + 1, static_cast<long>(size) - 1));
    ReadAndDraw(ink, mode, h, v);
    for (const char* target : kClasses) {
      RefVar converted(InkConvert(ink, RefVar(Intern(target))));
      if (ISNIL(converted.Get())) continue;
      Check(IsInk(converted.Get()));
      ReadAndDraw(converted, mode, h, v);
    }
  }
  Check(CodeBookUseCount(1) == 0 && CodeBookUseCount(2) == 0);
  return 0;
}
