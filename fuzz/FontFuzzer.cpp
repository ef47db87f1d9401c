// Fuzzes the font engine's reading of font files: whatever the bytes, a font opens or answers 3, and
// an open font maps every code and reads every glyph of its strike without reading outside the
// binary. Each file is opened at several sizes, faces and cmap platforms, then closed and opened again
// from the cache.
#include <cstdint>
#include <cstdio>

#include "base/Memory.h"
#include "fuzz/FuzzObjectHeap.h"
#include "graphics/GrafPorts.h"
#include "graphics/fonts/FontEngine.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Touches every field and row of the current glyph, so that the sanitizers see each byte read.
unsigned long Touch(const FontEngineInfo& info) {
  unsigned long sum = static_cast<unsigned long>(info.advance);
  Check(info.height >= 0 && info.width >= 0 && info.rowBytes >= 0);
  if (info.bits == nullptr) return sum;
  for (long r = 0; r < info.height; ++r) {
    for (long b = 0; b < info.rowBytes; ++b)
      sum += info.bits[r * info.rowBytes + b];
  }
  return sum;
}

void Exercise(const RefVar& family, long points, long face) {
  StyleRecord style;
  MakeSimpleStyle(&style, family, static_cast<Fixed>(points << 16), face);
  for (int pass = 0; pass < 2; ++pass) {
    FontEngineInfo info{};
    long result = OpenFont(nullptr, &style, kFixedOne, kFixedOne, &info);
    if (result == kFontOpenFailed) return;
    Check(result == kFontOpenAsIs || result == kFontOpenScaled);
    unsigned long sum = 0;
    for (long code = 0; code < 0x300; ++code)
      sum += static_cast<unsigned long>(info.map(code, &info));
    for (long code : {0xF000L, 0xFFFEL, 0xFFFFL, 0x10000L, -1L}) {
      info.getGlyph(code, 0, &info);
      sum += Touch(info);
    }
    long first = 0;
    long last = 1024;
    if (info.strike != 0) {
      first = info.dataBase[info.strike + 40] << 8 | info.dataBase[info.strike + 41];
      last = info.dataBase[info.strike + 42] << 8 | info.dataBase[info.strike + 43];
      if (last > first + 1024) last = first + 1024;
    }
    for (long glyph = first; glyph <= last + 1; ++glyph) {
      info.getGlyph(0, glyph, &info);
      sum += Touch(info);
    }
    CloseFont(&info);
    if (sum == 1) std::fputc(0, stderr);  // keeps the reads
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeFuzzObjectHeap(16 * 1024 * 1024);
  InitGraf();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    RefVar cls(Intern("binary"));
    RefVar font(ToObject(cls, data, static_cast<long>(size)));
    for (long encoding : {0, 1, 3}) {
      RefVar family(AllocateFrame());
      for (const char* slot : {"plainData", "italicData"}) {
        RefVar tag(Intern(slot));
        SetFrameSlot(family, tag, font);
      }
      RefVar tag(Intern("encoding"));
      SetFrameSlot(family, tag, MAKEINT(encoding));
      for (long points : {1, 9, 12, 13, 40})
        Exercise(family, points, 0);
      for (long face : {kFaceBold | kFaceItalic, kFaceRaised | kFaceUnderline, kFaceLowered | kFaceWiden})
        Exercise(family, 12, face);
    }
  }
  FlushFontCache();
  return 0;
}
