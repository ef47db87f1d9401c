// Colours: packing, darkness and the colour screen's palette with its nearest-colour table. The
// palette and the 32 KB table are built on first use (a one-time search of 32768 x 256 distances) so
// that `ColourToIndex` is then a single lookup.
#include "graphics/Colours.h"

#include <array>

#include "graphics/GrafPorts.h"

namespace {

constexpr long kComponentWiden = 257;  // an 8-bit component c stands for c * 257
constexpr long kGrayIndexStep = 17;    // the sixteen 4-bit grays sit at multiples of 17
constexpr long kNearestTableSize = 32768;

bool sColourScreen = false;

// The twelve grays that end the first half of the palette, after the colour cube.
constexpr uint8_t kExtraGrays[] = {0xF7, 0xE6, 0xD5, 0xC4, 0xB3, 0xA2, 0x91, 0x80, 0xFB, 0xEA, 0xD9, 0xC8};

struct TPaletteTables {
  std::array<uint8_t, kPaletteSize * 3> palette{};
  std::array<uint8_t, kNearestTableSize> nearest{};
};

void SetEntry(TPaletteTables& tables, long index, uint8_t r, uint8_t g, uint8_t b) {
  tables.palette[index * 3] = r;
  tables.palette[index * 3 + 1] = g;
  tables.palette[index * 3 + 2] = b;
  long mirror = kPaletteSize - 1 - index;
  tables.palette[mirror * 3] = static_cast<uint8_t>(255 - r);
  tables.palette[mirror * 3 + 1] = static_cast<uint8_t>(255 - g);
  tables.palette[mirror * 3 + 2] = static_cast<uint8_t>(255 - b);
}

// Index 0 white, 255 black, the grays at multiples of 17; the other indexes below 128 take the colour
// cube's first 108 colours (51i, 51j, 51m with 36i + 6j + m <= 107) and then twelve grays, and each
// such index x has the complement colour at 255 - x.
TPaletteTables* BuildTables() {
  auto* tables = new TPaletteTables;
  for (long g = 0; g < 16; ++g) {
    auto level = static_cast<uint8_t>(255 - g * kGrayIndexStep);
    SetEntry(*tables, g * kGrayIndexStep, level, level, level);
  }
  long next = 1;
  auto place = [&](uint8_t r, uint8_t g, uint8_t b) {
    while (next % kGrayIndexStep == 0)
      ++next;
    SetEntry(*tables, next++, r, g, b);
  };
  for (long k = 0; k <= 107; ++k) {
    place(static_cast<uint8_t>(51 * (k / 36)), static_cast<uint8_t>(51 * (k / 6 % 6)),
          static_cast<uint8_t>(51 * (k % 6)));
  }
  for (uint8_t gray : kExtraGrays)
    place(gray, gray, gray);

  for (long key = 0; key < kNearestTableSize; ++key) {
    auto widen = [](long v) { return v * 8 + v / 4; };
    long r = widen(key >> 10);
    long g = widen((key >> 5) & 31);
    long b = widen(key & 31);
    long best = 0;
    long bestDistance = -1;
    for (long index = 0; index < kPaletteSize; ++index) {
      long dr = r - tables->palette[index * 3];
      long dg = g - tables->palette[index * 3 + 1];
      long db = b - tables->palette[index * 3 + 2];
      long distance = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
      if (bestDistance < 0 || distance < bestDistance) {
        best = index;
        bestDistance = distance;
      }
    }
    tables->nearest[key] = static_cast<uint8_t>(best);
  }
  return tables;
}

const TPaletteTables& Tables() {
  static const TPaletteTables* tables = BuildTables();
  return *tables;
}

}  // namespace

long PackRGBvalues(long r, long g, long b) {
  return kPackedColourMark | ((r >> 8 & 0xFF) << 16) | ((g >> 8 & 0xFF) << 8) | (b >> 8 & 0xFF);
}

void UnpackRGBvalues(long packed, long* r, long* g, long* b) {
  *r = (packed >> 16 & 0xFF) * kComponentWiden;
  *g = (packed >> 8 & 0xFF) * kComponentWiden;
  *b = (packed & 0xFF) * kComponentWiden;
}

unsigned long ColourDarkness(long r, long g, long b, long roundingShift, long depth) {
  if (depth < 1 || depth > 32) return 0;
  uint32_t weighted = 19589u * static_cast<uint32_t>(r) + 38443u * static_cast<uint32_t>(g) +
                      7497u * static_cast<uint32_t>(b);
  uint32_t t = ~weighted;
  long halfShift = 31 - roundingShift;
  uint32_t half = halfShift >= 0 && halfShift <= 31 ? uint32_t{1} << halfShift : 0;
  uint32_t u = t >= half ? t - half : t;
  return depth == 32 ? u : u >> (32 - depth);
}

unsigned long RGBtoGray(long r, long g, long b, long roundingShift, long depth) {
  if (sColourScreen && depth == 8) return static_cast<unsigned long>(ColourToIndex(r, g, b));
  return ColourDarkness(r, g, b, roundingShift, depth);
}

void GrayToRGB(unsigned long value, long* r, long* g, long* b, long depth) {
  if (sColourScreen && depth == 8) {
    IndexToColour(static_cast<long>(value & 0xFF), r, g, b);
    return;
  }
  // Each depth's gray steps from white (0) to black (all ones): 2-bit and 4-bit grays as the screen
  // shows them, and at depths 1 and 8 the same rule over their own range.
  long level;
  switch (depth) {
    case 1:
      level = 65535 - static_cast<long>(value & 1) * 65535;
      break;
    case 2:
      level = 65535 - static_cast<long>(value & 3) * 21845;
      break;
    case 8:
      level = 65535 - static_cast<long>(value & 0xFF) * 257;
      break;
    default:
      level = 65535 - static_cast<long>(value & 0xF) * 4369;
      break;
  }
  *r = *g = *b = level;
}

void SetColourScreen(bool colour) {
  sColourScreen = colour;
}

bool ColourScreen() {
  return sColourScreen;
}

const uint8_t* ColourPalette() {
  return Tables().palette.data();
}

long ColourToIndex(long r, long g, long b) {
  long key = ((r >> 11) & 31) << 10 | ((g >> 11) & 31) << 5 | ((b >> 11) & 31);
  return Tables().nearest[key];
}

void IndexToColour(long index, long* r, long* g, long* b) {
  const uint8_t* entry = ColourPalette() + (index & 0xFF) * 3;
  *r = entry[0] * kComponentWiden;
  *g = entry[1] * kComponentWiden;
  *b = entry[2] * kComponentWiden;
}

unsigned long PackedColourTone(long packed) {
  long depth = PixelMapDepth(&GetCurrentPort()->portBits);
  long r;
  long g;
  long b;
  UnpackRGBvalues(packed, &r, &g, &b);
  return RGBtoGray(r, g, b, depth, depth);
}
