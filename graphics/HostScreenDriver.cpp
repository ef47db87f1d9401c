// The host screen driver. Two buffers of width x height bytes, rows from the top: the shown buffer is
// what the display shows; while the display is blanked (powered off) or backlit, drawing goes into
// the content buffer and the shown buffer is derived from it (all white when blanked, c - c / 4 when
// backlit on a gray screen). Without buffers every blit, query and snapshot does nothing.
#include "graphics/HostScreenDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/Memory.h"
#include "graphics/Colours.h"

// Keeps a screen in memory at one byte a pixel and lets callers draw into it, query it and save it
// as a picture. New sets the defaults, Configure fixes the geometry and ScreenSetup allocates the
// buffers, so drawing has an effect only after that. Blit unpacks source pixels through a level
// table into the current target buffer, derives the shown bytes where needed and reports the
// changed rectangle to a hook. Power and backlight changes carry the picture between the two
// buffers, so it survives blanking; an orientation change clears it.
constinit const TClassInfo THostScreenDriver::kClassInfo =
    MakeClassInfo<THostScreenDriver>("THostScreenDriver", "TScreenDriver");

namespace {

constexpr long kDefaultShortSide = 320;
constexpr long kDefaultLongSide = 480;
constexpr long kDefaultDepth = 4;
constexpr long kDefaultResolution = 100;
constexpr long kMaxScreenSide = 32767;
constexpr long kInfoTrailer1 = 1;
constexpr long kInfoTrailer2 = 8;
// On a gray screen a byte is darkness, from 0 for white to 255 for black.
constexpr uint8_t kWhite = 0;
constexpr long kBlackFrom = 128;  // darkness from which a PBM bit is black

// The index also picks the slot in fLevels; -1 is how Configure and Blit recognise a depth they
// must refuse.
long DepthIndex(long depth) {
  switch (depth) {
    case 1:
      return 0;
    case 2:
      return 1;
    case 4:
      return 2;
    case 8:
      return 3;
    default:
      return -1;
  }
}

// The luminance of a palette entry.
long Luminance(uint8_t index) {
  // Palette entries are three bytes each. The weights add up to 256, so the shift by 8 keeps the
  // result in 0..255: 255, 255, 255 gives 255.
  const uint8_t* rgb = ColourPalette() + 3 * index;
  return (77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2]) >> 8;
}

enum SnapshotKind { kSnapshotPPM, kSnapshotPGM, kSnapshotPBM };

}  // namespace

// Called after the shown buffer has changed, with a non-empty rectangle clipped to the screen;
// right and bottom are exclusive.
void (*gHostScreenShownHook)(const THostScreenDriver*, long, long, long, long) = nullptr;

// Clips here, so callers may pass rectangles that stick out of the screen or are empty; an empty
// result is not reported.
void THostScreenDriver::ShownChanged(long left, long top, long right, long bottom) const {
  if (gHostScreenShownHook == nullptr || fShown == nullptr) return;
  left = std::max(left, 0L);
  top = std::max(top, 0L);
  right = std::min(right, Width());
  bottom = std::min(bottom, Height());
  if (left < right && top < bottom) gHostScreenShownHook(this, left, top, right, bottom);
}

// Overwrites the buffer pointers without freeing them, so it must run on an object that holds no
// buffers.
void THostScreenDriver::New() {
  fBlitCount = 0;
  fLastBlit = Rect{0, 0, 0, 0};
  fShortSide = kDefaultShortSide;
  fLongSide = kDefaultLongSide;
  fDepth = kDefaultDepth;
  fResolution = kDefaultResolution;
  fLandscape = false;
  fContrast = 0;
  fBacklight = 0;
  fOrientation = 0;
  fPowered = false;
  fBlanked = false;
  fShown = nullptr;
  fContent = nullptr;
  fBufferSize = 0;
  std::fill(std::begin(fLevelsMade), std::end(fLevelsMade), false);
}

void THostScreenDriver::Delete() {
  FreeBuffers();
}

// Nulls the pointers as well, because a null fShown is what the other methods test for "no
// buffers"; a second call does nothing.
void THostScreenDriver::FreeBuffers() {
  if (fShown != nullptr) DisposPtr(reinterpret_cast<Ptr>(fShown));
  if (fContent != nullptr) DisposPtr(reinterpret_cast<Ptr>(fContent));
  fShown = nullptr;
  fContent = nullptr;
  fBufferSize = 0;
}

// Only records the geometry: the buffers keep their old size until ScreenSetup runs, so call that
// before drawing again.
bool THostScreenDriver::Configure(long width, long height, long depth, long resolution) {
  // The screen's bounds are 16-bit and the bridge divides by the depth: anything else is refused.
  if (DepthIndex(depth) < 0 || width < 1 || width > kMaxScreenSide || height < 1 || height > kMaxScreenSide)
    return false;
  // The sides are stored sorted and the direction apart from them: 480 x 320 gives short 320, long
  // 480, landscape, orientation 1. A square counts as portrait.
  fShortSide = std::min(width, height);
  fLongSide = std::max(width, height);
  fLandscape = width > height;
  fOrientation = fLandscape ? 1 : 0;
  fDepth = depth;
  fResolution = resolution;
  return true;
}

void THostScreenDriver::ScreenSetup() {
  // The side limit in Configure keeps this product within 32 bits: 32767 x 32767 is 1073676289.
  long size = fShortSide * fLongSide;
  // Turning the screen leaves the product of the sides unchanged, so the existing buffers are
  // cleared and used again instead of being reallocated.
  if (fShown != nullptr && fContent != nullptr && size == fBufferSize) {
    std::memset(fShown, 0, static_cast<size_t>(size));
    std::memset(fContent, 0, static_cast<size_t>(size));
    ShownChanged(0, 0, Width(), Height());
    return;
  }
  FreeBuffers();
  fShown = reinterpret_cast<uint8_t*>(NewPtrClear(static_cast<Size>(size)));
  fContent = reinterpret_cast<uint8_t*>(NewPtrClear(static_cast<Size>(size)));
  // Both buffers exist or neither does; this lets the other methods test fShown alone before they
  // touch fContent.
  if (fShown == nullptr || fContent == nullptr) {
    FreeBuffers();
    return;
  }
  fBufferSize = size;
  ShownChanged(0, 0, Width(), Height());
}

void THostScreenDriver::GetScreenInfo(ScreenInfo* info) {
  *info = ScreenInfo{};
  info->height = Height();
  info->width = Width();
  info->depth = fDepth;
  info->verticalResolution = static_cast<int16_t>(fResolution);
  info->horizontalResolution = static_cast<int16_t>(fResolution);
  info->unknown1 = kInfoTrailer1;
  info->unknown2 = kInfoTrailer2;
}

void THostScreenDriver::PowerInit() {}
void THostScreenDriver::AutoAdjustFeatures() {}
void THostScreenDriver::EnterIdleMode() {}
void THostScreenDriver::ExitIdleMode() {}

// Blanking wins over the backlight. On a colour screen the byte is a palette index, so it passes
// unchanged; on a gray one 255 becomes 255 - 63 = 192.
uint8_t THostScreenDriver::Derived(uint8_t content) const {
  if (fBlanked) return kWhite;
  if (ColourScreen()) return content;
  return static_cast<uint8_t>(content - content / 4);
}

// Clips to the screen but does not test the buffers, so callers make sure they exist.
void THostScreenDriver::DeriveRect(long left, long top, long right, long bottom) {
  long width = Width();
  left = std::max(left, 0L);
  top = std::max(top, 0L);
  right = std::min(right, width);
  bottom = std::min(bottom, Height());
  for (long y = top; y < bottom; ++y)
    for (long x = left; x < right; ++x)
      fShown[y * width + x] = Derived(fContent[y * width + x]);
}

// Handles each change of blanking or backlight. Without buffers it only remembers the settings.
void THostScreenDriver::SetShown(bool blanked, long backlight) {
  if (fShown == nullptr) {
    fBlanked = blanked;
    fBacklight = backlight;
    return;
  }
  bool wasLive = ContentLive();
  bool nowLive = blanked || backlight != 0;
  if (!wasLive && !nowLive) return;
  // The content buffer is stale while drawing goes straight to the shown one, so the picture is
  // saved here before the shown bytes are derived from it.
  if (!wasLive) std::memcpy(fContent, fShown, static_cast<size_t>(fBufferSize));
  fBlanked = blanked;
  fBacklight = backlight;
  if (!nowLive)
    std::memcpy(fShown, fContent, static_cast<size_t>(fBufferSize));
  else
    DeriveRect(0, 0, Width(), Height());
  ShownChanged(0, 0, Width(), Height());
}

// Brings back the content, including anything drawn while the screen was off, with the backlight
// setting still in force.
void THostScreenDriver::PowerOn() {
  fPowered = true;
  SetShown(false, fBacklight);
}

void THostScreenDriver::PowerOff() {
  fPowered = false;
  if (fShown == nullptr) {
    fBlanked = true;
    return;
  }
  // Skipped when the content buffer is already in use: on a second PowerOff the shown buffer is
  // all white, and copying it would wipe out the picture.
  if (!ContentLive()) std::memcpy(fContent, fShown, static_cast<size_t>(fBufferSize));
  fBlanked = true;
  std::memset(fShown, kWhite, static_cast<size_t>(fBufferSize));
  ShownChanged(0, 0, Width(), Height());
}

long THostScreenDriver::GetFeature(long selector) {
  switch (selector) {
    case kFeatureContrast:
      return fContrast;
    case kFeatureBacklight:
      return fBacklight;
    case kFeatureOrientation:
      return fOrientation;
    default:
      return 0;
  }
}

void THostScreenDriver::SetFeature(long selector, long value) {
  switch (selector) {
    case kFeatureContrast:
      fContrast = value;
      return;
    case kFeatureBacklight:
      SetShown(fBlanked, value);
      return;
    case kFeatureOrientation:
      fOrientation = value;
      // Values 1 and 3 are the sideways positions; others, even unknown ones, are stored and
      // treated as portrait.
      fLandscape = value == 1 || value == 3;
      ScreenSetup();  // the contents are lost
      return;
    default:
      return;
  }
}

// Fills the table for a depth on first use, spreading its values over 0..255: steps of 17 at depth
// 4, 85 at depth 2, unchanged at depth 8. The depth must have passed DepthIndex, since -1 would
// index outside the arrays.
const uint8_t* THostScreenDriver::LevelTable(long depth) {
  long index = DepthIndex(depth);
  if (!fLevelsMade[index]) {
    long top = (1L << depth) - 1;
    for (long value = 0; value <= top; ++value)
      fLevels[index][value] = static_cast<uint8_t>(value * 255 / top);
    fLevelsMade[index] = true;
  }
  return fLevels[index];
}

// Copies without scaling: only the left and top of dstRect place the picture, and the extent comes
// from srcRect. The count and last rectangle are recorded even if clipping leaves nothing to draw.
void THostScreenDriver::Blit(PixelMap* src, Rect* srcRect, Rect* dstRect, long mode) {
  if (src == nullptr || fShown == nullptr) return;
  ++fBlitCount;
  fLastBlit = *dstRect;
  long width = Width();
  long height = Height();
  long shift = srcRect->left - dstRect->left;  // source column of screen column 0
  // Clips the columns to the source's bounds, srcRect and the screen at once, in source
  // coordinates. With srcRect left 10 and dstRect left 4, shift is 6, and source column 10 lands
  // on screen column 4.
  long first = std::max<long>({src->bounds.left, srcRect->left, shift});
  long end = std::min<long>({src->bounds.right, srcRect->right, shift + width});
  long depth = PixelMapDepth(src);
  // Depths that do not pack whole pixels into bytes are not shown, like those above 8.
  if (first >= end || DepthIndex(depth) < 0) return;
  const uint8_t* levels = LevelTable(depth);
  const auto* bits = static_cast<const uint8_t*>(GetPixelMapBits(src));
  if (bits == nullptr) return;
  uint8_t* target = ContentLive() ? fContent : fShown;
  long top = dstRect->top - srcRect->top;  // screen row of source row 0
  long pixelMask = (1L << depth) - 1;
  for (long r = srcRect->top; r < srcRect->bottom; ++r) {
    long y = r + top;
    if (y < 0 || y >= height || r < src->bounds.top || r >= src->bounds.bottom) continue;
    const uint8_t* row = bits + (r - src->bounds.top) * src->rowBytes;
    uint8_t* out = target + y * width;
    for (long c = first; c < end; ++c) {
      // Pixels are packed from the high bits down. At depth 4 the fourth pixel starts at bit 12,
      // which is byte 1 with a shift of 0: its low half.
      long bit = (c - src->bounds.left) * depth;
      long value = (row[bit >> 3] >> (8 - depth - (bit & 7))) & pixelMask;
      // In mode 1 zero pixels leave the target as it was; any other mode copies them too.
      if (mode == 1 && value == 0) continue;
      out[c - shift] = levels[value];
    }
  }
  // These rows are not yet limited to the screen; DeriveRect and ShownChanged do that.
  long shownTop = std::max<long>(srcRect->top, src->bounds.top) + top;
  long shownBottom = std::min<long>(srcRect->bottom, src->bounds.bottom) + top;
  if (ContentLive()) DeriveRect(first - shift, shownTop, end - shift, shownBottom);
  ShownChanged(first - shift, shownTop, end - shift, shownBottom);
}

// Only the first pixel map is drawn; the second is ignored.
void THostScreenDriver::DoubleBlit(PixelMap* a, PixelMap*, Rect* srcRect, Rect* dstRect, long mode) {
  Blit(a, srcRect, dstRect, mode);
}

void THostScreenDriver::Render(long left, long top, long right, long bottom) {
  if (fShown == nullptr) return;
  DeriveRect(left, top, right, bottom);
  ShownChanged(left, top, right, bottom);
}

// Returns darkness, 0 to 255, from the shown buffer, so a blanked screen reads as white. Points
// off the screen give 0.
long THostScreenDriver::Gray(long x, long y) const {
  if (fShown == nullptr || x < 0 || y < 0 || x >= Width() || y >= Height()) return 0;
  uint8_t byte = fShown[y * Width() + x];
  return ColourScreen() ? 255 ^ Luminance(byte) : byte;
}

long THostScreenDriver::Colour(long x, long y) const {
  if (fShown == nullptr || x < 0 || y < 0 || x >= Width() || y >= Height()) return 0xFFFFFF;
  uint8_t byte = fShown[y * Width() + x];
  // The multiplication repeats the lightness in all three colour bytes: darkness 85 gives 170, so
  // 0xAAAAAA.
  if (!ColourScreen()) return (255 - byte) * 0x010101;
  const uint8_t* rgb = ColourPalette() + 3 * byte;
  return rgb[0] << 16 | rgb[1] << 8 | rgb[2];
}

// Snapshots are binary Netpbm files of the shown buffer, rows from the top:
//   PPM  "P6\n<width> <height>\n255\n", then red, green, blue bytes a pixel (255 - darkness each on a
//        gray screen, the palette colour on the colour screen);
//   PGM  "P5\n<width> <height>\n255\n", then one byte a pixel (255 - darkness, or the luminance);
//   PBM  "P4\n<width> <height>\n", then rows of 8 pixels a byte, most significant bit first, the last
//        byte of a row padded with 0 bits; 1 (black) from darkness 128.
long THostScreenDriver::WriteSnapshot(const char* path, int kind) const {
  if (fShown == nullptr) return 0;
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return 0;
  long width = Width();
  long height = Height();
  bool ok = true;
  bool colour = ColourScreen();
  const char* header = kind == kSnapshotPPM   ? "P6\n%ld %ld\n255\n"
                       : kind == kSnapshotPGM ? "P5\n%ld %ld\n255\n"
                                              : "P4\n%ld %ld\n";
  ok = std::fprintf(file, header, width, height) > 0;
  std::vector<uint8_t> line;
  for (long y = 0; ok && y < height; ++y) {
    const uint8_t* row = fShown + y * width;
    // Cleared for each row, because the PBM branch only sets bits and would otherwise keep those
    // of the row before.
    line.assign(static_cast<size_t>(kind == kSnapshotPPM   ? 3 * width
                                    : kind == kSnapshotPGM ? width
                                                           : (width + 7) / 8),
                0);
    for (long x = 0; x < width; ++x) {
      uint8_t byte = row[x];
      long lightness = colour ? Luminance(byte) : 255 - byte;
      if (kind == kSnapshotPPM) {
        const uint8_t* rgb = ColourPalette() + 3 * byte;
        for (long c = 0; c < 3; ++c)
          line[static_cast<size_t>(3 * x + c)] = static_cast<uint8_t>(colour ? rgb[c] : lightness);
      } else if (kind == kSnapshotPGM) {
        line[static_cast<size_t>(x)] = static_cast<uint8_t>(lightness);
      } else if (255 - lightness >= kBlackFrom) {
        // Pixel 10 goes into byte 1 as 0x80 >> 2 = 0x20.
        line[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
    ok = std::fwrite(line.data(), 1, line.size(), file) == line.size();
  }
  // The calls stand before "&& ok" so that the file is flushed and closed even after a failed
  // write, and a late error still makes the result 0.
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  return ok ? 1 : 0;
}

long THostScreenDriver::WritePPM(const char* path) const {
  return WriteSnapshot(path, kSnapshotPPM);
}

long THostScreenDriver::WritePGM(const char* path) const {
  return WriteSnapshot(path, kSnapshotPGM);
}

long THostScreenDriver::WritePBM(const char* path) const {
  return WriteSnapshot(path, kSnapshotPBM);
}
