// Fuzzes the system alerts' glyph reader over font files: whatever the bytes, a font opens or reads
// nothing, every character's glyph is read and rendered into the 16 x 16 cell without reading outside
// the binary or writing outside the cell, and the cell is drawn onto a small alert screen.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/Memory.h"
#include "fuzz/FuzzObjectHeap.h"
#include "graphics/GrafPorts.h"
#include "graphics/ScreenBridge.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"
#include "system/AlertDrawing.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// A 40 x 20 alert screen of depth 2.
std::vector<uint8_t> gPixels(10 * 20);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeFuzzObjectHeap(16 * 1024 * 1024);
  InitGraf();
  gAlertScreenInfo.driver = nullptr;
  gAlertScreenInfo.pixelMap.baseAddr = gPixels.data();
  gAlertScreenInfo.pixelMap.rowBytes = 10;
  gAlertScreenInfo.pixelMap.bounds = Rect{0, 0, 20, 40};
  gAlertScreenInfo.pixelMap.pixMapFlags = kPixMapPointerStorage | 2;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    RefVar cls(Intern("sfnt"));
    RefVar font(ToObject(cls, data, static_cast<long>(size)));
    unsigned long sum = 0;
    for (Fixed fontSize : {kAlertFontSize, Fixed{32 << 16}}) {
      TAlertGlyph glyphs(font, fontSize);
      sum += glyphs.GetAlertHeight();
      for (long code = 0; code < 0x100; ++code) {
        long advance = glyphs.GetAlertGlyph(static_cast<UniChar>(code), &gAlertGlyphPixMap);
        Check(advance >= 0 && advance <= 255);
        sum += static_cast<unsigned long>(advance);
        DrawDChar(code % 30 - 8, code % 50 - 8, &gAlertGlyphPixMap);
      }
      for (UniChar code : {UniChar{0xF000}, UniChar{0xFFFE}, UniChar{0xFFFF}})
        sum += static_cast<unsigned long>(glyphs.GetAlertGlyphWidth(code));
    }
    if (sum == 1) std::fputc(0, stderr);  // keeps the reads
  }
  return 0;
}
