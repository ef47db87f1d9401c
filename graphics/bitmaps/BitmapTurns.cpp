// Turning and mirroring bitmaps for scripts: quarter turns make new pixels and replace the bitmap's
// `data`; the half turn and the flips work where the pixels lie. Every operation moves whole pixels of
// the bitmap's depth and stays exactly within its bounds, so padded rows keep their padding and deeper
// bitmaps turn like 1-bit ones. Fax pages kept in large binaries on a store turn tile by tile
// (BitmapTiles.cpp); in memory every bitmap turns here.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/Exceptions.h"
#include "graphics/GraphicsErrors.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

namespace {

// Fax pages: 216 bytes (1728 pixels) a row and 1146, 1152, 2292 or 2304 rows.
constexpr long kFaxPageSizes[] = {247536, 248832, 495072, 497664};
constexpr long kHalfTurnParts = 8;
constexpr long kHalfTurnStep = 13;

// Pixel access within the map's own columns and rows (0-based from its top-left corner).
unsigned long Pixel(const PixelMap* map, long x, long y) {
  return GetPixel(map, map->bounds.left + x, map->bounds.top + y);
}
void SetPixelAt(PixelMap* map, long x, long y, unsigned long value) {
  SetPixel(map, map->bounds.left + x, map->bounds.top + y, value);
}

long Width(const PixelMap* map) {
  return long{map->bounds.right} - map->bounds.left;
}
long Height(const PixelMap* map) {
  return long{map->bounds.bottom} - map->bounds.top;
}

// Reports progress to the options' callback, when there is one.
class TProgress {
 public:
  explicit TProgress(const RefVar& options) {
    if (IsFrame(options)) fCallback = SlotOf(options, "callback");
  }
  bool Wanted() const { return NOTNIL(fCallback.Get()); }
  void Tell(long percent) {
    if (!Wanted()) return;
    RefVar argument(MAKEINT(percent));
    VSCall(fCallback, argument);
  }

 private:
  RefVar fCallback;
};

void QuarterTurn(const RefVar& bitmap, const RefVar& options, bool right) {
  TPixelObj object;
  object.Init(bitmap);
  PixelMap* source = object.current;
  // Fax pages kept in large binaries turn tile by tile; in ordinary binaries (and pages narrower than
  // their rows) they turn here like any bitmap.
  const SBitmapLargeBinaries* large = gBitmapLargeBinaries;
  if (Tilable(source) && PixelMapDepth(source) == 1 && Width(source) == long{source->rowBytes} * 8 &&
      large != nullptr && large->isLarge(object.value.Get())) {
    RotTiledBitmap(bitmap, source, right, options);
    return;
  }
  const long width = Width(source);
  const long height = Height(source);
  const long depth = PixelMapDepth(source);
  const long rowBytes = ((height + 31) >> 5) * 4 * depth;
  const Rect bounds{0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)};
  RefVar store(SlotOf(bitmap, "store"));
  RefVar pixels(MakePixelsObject(bounds, static_cast<unsigned long>(depth), rowBytes, source->deviceRes.v,
                                 source->deviceRes.h, store, RefVar(), RefVar()));
  // Allocation may have moved the source: bind it again.
  TPixelObj again;
  again.Init(object.value);
  source = again.current;
  LockRef(pixels.Get());
  PixelMap turned;
  PixelsToPixMap(reinterpret_cast<const uint8_t*>(BinaryData(pixels.Get())), Length(pixels), &turned);
  for (long y = 0; y < height; ++y) {
    for (long x = 0; x < width; ++x) {
      const unsigned long value = Pixel(source, x, y);
      if (right)
        SetPixelAt(&turned, height - 1 - y, x, value);
      else
        SetPixelAt(&turned, y, width - 1 - x, value);
    }
  }
  UnlockRef(pixels.Get());
  TurnedBitmap(bitmap, pixels, source);
}

}  // namespace

void TurnedBitmap(const RefVar& bitmap, const RefVar& pixels, const PixelMap* source) {
  RefVar dataTag(Intern("data"));
  SetFrameSlot(bitmap, dataTag, pixels);
  RefVar bounds(SlotOf(bitmap, "bounds"));
  if (IsBinary(bounds) && Length(bounds) >= static_cast<long>(sizeof(Rect))) {
    Rect r;
    std::memcpy(&r, BinaryData(bounds.Get()), sizeof r);
    r.bottom = static_cast<int16_t>(r.top + Width(source));
    r.right = static_cast<int16_t>(r.left + Height(source));
    std::memcpy(BinaryData(bounds.Get()), &r, sizeof r);
  }
  RefVar resolution(MakeArray(2));
  SetArraySlotRef(resolution.Get(), 0, MAKEINT(source->deviceRes.v));
  SetArraySlotRef(resolution.Get(), 1, MAKEINT(source->deviceRes.h));
  RefVar resolutionTag(Intern("resolution"));
  SetFrameSlot(bitmap, resolutionTag, resolution);
}

bool Tilable(const PixelMap* map) {
  const int64_t size = int64_t{map->rowBytes} * Height(map);
  return map->rowBytes == 216 &&
         std::find(std::begin(kFaxPageSizes), std::end(kFaxPageSizes), size) != std::end(kFaxPageSizes);
}

void RotBitmapR(const RefVar& bitmap, const RefVar& options) {
  QuarterTurn(bitmap, options, true);
}

void RotBitmapL(const RefVar& bitmap, const RefVar& options) {
  QuarterTurn(bitmap, options, false);
}

namespace {

// Writes a large binary's mapped pages back to its store; false when that failed.
bool FlushLarge(const RefVar& binary) {
  TExceptionHandler handler;
  return handler.Run([&] { gBitmapLargeBinaries->flush(binary); }) == nullptr;
}

}  // namespace

// The half turn exchanges pixel i with pixel N - 1 - i in eight parts, reporting 0, 13 ... 91 before
// the parts and 100 after them. With a callback, pixels kept in a large binary are written back to the
// store before each part while that succeeds.
void RotBitmap180(const RefVar& bitmap, const RefVar& options) {
  TPixelObj object;
  object.Init(bitmap);
  TProgress progress(options);
  const SBitmapLargeBinaries* large = gBitmapLargeBinaries;
  bool flushing = progress.Wanted() && large != nullptr && large->isLarge(object.value.Get());
  const long width = Width(object.current);
  const int64_t count = int64_t{width} * Height(object.current);
  const int64_t exchanges = count / 2;
  const int64_t part = exchanges / kHalfTurnParts;
  for (long k = 0; k < kHalfTurnParts; ++k) {
    progress.Tell(k * kHalfTurnStep);
    if (flushing) flushing = FlushLarge(object.value);
    // The callback may have moved the pixels: the map is read afresh for each part.
    TPixelObj again;
    again.Init(object.value);
    PixelMap* map = again.current;
    const int64_t end = k + 1 == kHalfTurnParts ? exchanges : (k + 1) * part;
    for (int64_t i = k * part; i < end; ++i) {
      const int64_t j = count - 1 - i;
      const long xi = static_cast<long>(i % width), yi = static_cast<long>(i / width);
      const long xj = static_cast<long>(j % width), yj = static_cast<long>(j / width);
      const unsigned long a = Pixel(map, xi, yi);
      SetPixelAt(map, xi, yi, Pixel(map, xj, yj));
      SetPixelAt(map, xj, yj, a);
    }
  }
  progress.Tell(100);
}

void FlipBitmapH(const RefVar& bitmap) {
  TPixelObj object;
  object.Init(bitmap);
  PixelMap* map = object.current;
  const long width = Width(map);
  for (long y = 0; y < Height(map); ++y) {
    for (long x = 0; x < width / 2; ++x) {
      const unsigned long a = Pixel(map, x, y);
      SetPixelAt(map, x, y, Pixel(map, width - 1 - x, y));
      SetPixelAt(map, width - 1 - x, y, a);
    }
  }
}

// Whole rows change places, padding and all.
void FlipBitmapV(const RefVar& bitmap) {
  TPixelObj object;
  object.Init(bitmap);
  PixelMap* map = object.current;
  const long height = Height(map);
  const long rowBytes = map->rowBytes;
  if (rowBytes <= 0) return;
  auto* bits = static_cast<uint8_t*>(GetPixelMapBits(map));
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  for (long y = 0; y < height / 2; ++y) {
    uint8_t* a = bits + y * rowBytes;
    uint8_t* b = bits + (height - 1 - y) * rowBytes;
    std::memcpy(row.data(), a, static_cast<size_t>(rowBytes));
    std::memcpy(a, b, static_cast<size_t>(rowBytes));
    std::memcpy(b, row.data(), static_cast<size_t>(rowBytes));
  }
}

Ref FMungeBitmap(const RefVar&, const RefVar& bitmap, const RefVar& operation, const RefVar& options) {
  auto is = [&](const char* name) {
    RefVar symbol(Intern(name));
    return IsSymbol(operation) && SymbolCompare(operation.Get(), symbol.Get()) == 0;
  };
  if (is("fliphorizontal"))
    FlipBitmapH(bitmap);
  else if (is("flipvertical"))
    FlipBitmapV(bitmap);
  else if (is("rotateleft"))
    RotBitmapL(bitmap, options);
  else if (is("rotateright"))
    RotBitmapR(bitmap, options);
  else if (is("rotate180"))
    RotBitmap180(bitmap, options);
  else
    ThrowGrafError(kGrafErrUnknownBitmapOperation);
  return bitmap.Get();
}

void RegisterMungeBitmapNatives() {
  RegisterNativeFunction("FMungeBitmap", FMungeBitmap, 3);
}
