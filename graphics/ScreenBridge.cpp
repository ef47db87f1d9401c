// The screen bridge in direct mode. Every row of the frame buffer is a whole number of 64-bit words,
// and the frame buffer holds the screen in either orientation, so that turning the screen reuses it.
#include "graphics/ScreenBridge.h"

#include <algorithm>
#include <cstring>

#include "graphics/GrafPorts.h"

TScreenDriver* gTheScreen = nullptr;
long screenWidth = 0;
long screenHeight = 0;
Rect gScreenDirtyRect = {0, 0, 0, 0};
long gScreenDrawingDepth = 0;
long gLCDBlocked = 0;

namespace {

constexpr long kRowWordBits = 64;

// n rounded up to whole 64-bit words of pixels at depth.
long RoundToWords(long n, long depth) {
  long perWord = std::max(kRowWordBits / depth, 1L);
  return (n + perWord - 1) / perWord * perWord;
}

void BuildScreenPixelMap(const ScreenInfo& info) {
  PixelMap& screen = gfxGlobals.screenBits;
  long depth = info.depth > 0 ? info.depth : 1;
  screen.rowBytes = static_cast<int16_t>(RoundToWords(info.width, depth) / 8 * depth);
  screen.bounds = Rect{0, 0, static_cast<int16_t>(info.height), static_cast<int16_t>(info.width)};
  screen.pixMapFlags = static_cast<unsigned long>(info.depth) + kPixMapPointerStorage;
  screen.deviceRes = Point{info.verticalResolution, info.horizontalResolution};
  screen.grayTable = nullptr;
}

bool ConcernsScreen(const PixelMap* pixelMap) {
  if (pixelMap == nullptr) pixelMap = &GetCurrentPort()->portBits;
  void* screenPixels = GetPixelMapBits(&gfxGlobals.screenBits);
  return screenPixels != nullptr && GetPixelMapBits(pixelMap) == screenPixels;
}

void Flush() {
  Rect shown;
  if (SectRect(&gScreenDirtyRect, &gfxGlobals.screenBits.bounds, &shown) && gTheScreen != nullptr)
    gTheScreen->Blit(&gfxGlobals.screenBits, &shown, &shown, 0);
  SetEmptyRect(&gScreenDirtyRect);
}

}  // namespace

void InitScreen(TScreenDriver* driver) {
  gTheScreen = driver;
  driver->ScreenSetup();
  driver->PowerInit();
  ScreenInfo info;
  driver->GetScreenInfo(&info);
  BuildScreenPixelMap(info);
  PixelMap& screen = gfxGlobals.screenBits;
  if (screen.baseAddr == nullptr) {
    driver->GetScreenInfo(&info);
    long depth = info.depth > 0 ? info.depth : 1;
    long size = std::max(info.height * depth * RoundToWords(info.width, depth) / 8,
                         info.width * depth * RoundToWords(info.height, depth) / 8);
    Ptr pixels = NewPtr(static_cast<Size>(size));
    if (pixels != nullptr) std::memset(pixels, 0, static_cast<size_t>(size));
    screen.baseAddr = pixels;
  }
  SetEmptyRect(&gScreenDirtyRect);
  gScreenDrawingDepth = 0;
  driver->PowerOn();
  screenWidth = screen.bounds.right - screen.bounds.left;
  screenHeight = screen.bounds.bottom - screen.bounds.top;
  GrafPort* port = GetCurrentPort();
  port->portBits = screen;
  port->portRect = screen.bounds;
  InitPortRgns(port);
}

long GfxStartDrawing(PixelMap* pixelMap, Rect*) {
  if (!ConcernsScreen(pixelMap)) return 0;
  ++gScreenDrawingDepth;
  return 1;
}

void GfxStopDrawing(PixelMap* pixelMap, Rect* rect) {
  if (!ConcernsScreen(pixelMap)) return;
  if (rect != nullptr) {
    const PixelMap* map = pixelMap != nullptr ? pixelMap : &GetCurrentPort()->portBits;
    Rect moved = *rect;
    OffsetRect(&moved, -map->bounds.left, -map->bounds.top);
    UnionRect(&gScreenDirtyRect, &moved, &gScreenDirtyRect);
  }
  if (--gScreenDrawingDepth > 0) return;
  gScreenDrawingDepth = 0;
  if (gLCDBlocked > 0) return;
  Flush();
}
