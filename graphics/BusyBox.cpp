// The busy indicator's pictures and its show and hide. The 1-bit picture is the source of the others:
// the 2- and 4-bit pictures are it with every set pixel at full darkness and a few pixels changed, and
// the 8-bit picture is widened from the 4-bit one on first use.
#include "graphics/BusyBox.h"

#include <array>
#include <cstdint>
#include <iterator>

#include "graphics/GrafPorts.h"
#include "graphics/ScreenBridge.h"

namespace {

constexpr long kBoxSide = 32;
constexpr long kBoxHalf = kBoxSide / 2;

// One 32-bit word a row, rows from the top, the leftmost pixel in the most significant bit.
constexpr uint32_t kBlastRows[kBoxSide] = {
    0x00000000, 0x0FFFFFF0, 0x3FFFFFFC, 0x3000000C, 0x60000006, 0x63FFFFC6, 0x67FDFE66, 0x679CFCE6,
    0x679FFDE6, 0x67CF0FE6, 0x67FC0726, 0x64F8F226, 0x6473B2E6, 0x67A727E6, 0x67E60FE6, 0x67E49FE6,
    0x67F3FFE6, 0x67F9FFE6, 0x67FCFFE6, 0x67FC3FE6, 0x67FC7FE6, 0x67FE3FE6, 0x67FC1FE6, 0x67FE7FE6,
    0x67FFFFE6, 0x63FFFFC6, 0x60000006, 0x3000000C, 0x3FFFFFFC, 0x0FFFFFF0, 0x00000000, 0x00000000};

struct PixelChange {
  long row;
  long column;
  uint8_t value;
};

// The picture at a depth of 1, 2 or 4: rows of 4 x depth bytes, most significant bits first.
template <long Depth>
constexpr std::array<uint8_t, kBoxSide * 4 * Depth> MakePicture(const PixelChange* changes = nullptr,
                                                                size_t changeCount = 0) {
  std::array<uint8_t, kBoxSide * 4 * Depth> bytes{};
  constexpr uint8_t kFull = (1u << Depth) - 1;
  auto put = [&bytes](long row, long column, uint8_t value) {
    long bit = column * Depth;
    auto& byte = bytes[static_cast<size_t>(row * 4 * Depth + bit / 8)];
    long shift = 8 - Depth - bit % 8;
    byte = static_cast<uint8_t>((byte & ~(kFull << shift)) | (value << shift));
  };
  for (long row = 0; row < kBoxSide; ++row)
    for (long column = 0; column < kBoxSide; ++column)
      put(row, column, (kBlastRows[row] >> (31 - column)) & 1 ? kFull : 0);
  for (size_t k = 0; k < changeCount; ++k)
    put(changes[k].row, changes[k].column, changes[k].value);
  return bytes;
}

constexpr PixelChange k2BitChanges[] = {{8, 21, 0}, {21, 14, 0}};
constexpr PixelChange k4BitChanges[] = {{23, 16, 15}, {23, 19, 0}};

constexpr std::array<uint8_t, 128> blastbits = MakePicture<1>();
constexpr std::array<uint8_t, 256> blast2bits = MakePicture<2>(k2BitChanges, std::size(k2BitChanges));
constexpr std::array<uint8_t, 512> blast4bits = MakePicture<4>(k4BitChanges, std::size(k4BitChanges));

// The driver only reads a picture.
template <size_t Size>
void* PictureBits(const std::array<uint8_t, Size>& picture) {
  return const_cast<uint8_t*>(picture.data());
}

uint8_t gBlast8Image[1024];
bool gBlast8Made = false;

// Each 4-bit value n becomes the byte n x 0x11.
uint8_t* Blast8Bits() {
  if (!gBlast8Made) {
    for (size_t k = 0; k < blast4bits.size(); ++k) {
      gBlast8Image[2 * k] = static_cast<uint8_t>((blast4bits[k] >> 4) * 0x11);
      gBlast8Image[2 * k + 1] = static_cast<uint8_t>((blast4bits[k] & 0xF) * 0x11);
    }
    gBlast8Made = true;
  }
  return gBlast8Image;
}

void ShowOnDriver(PixelMap* pixels, Rect* rect) {
  BlockLCDActivity(true);
  BlitToScreens(pixels, rect, rect, 0);
  BlockLCDActivity(false);
}

}  // namespace

void GfxShowBusyBox(PixelMap* box) {
  const Rect& screen = gfxGlobals.screenBits.bounds;
  long half = (screen.right - screen.left) >> 1;
  SetRect(&box->bounds, half - kBoxHalf, 0, half + kBoxHalf, kBoxSide);
  switch (PixelMapDepth(box)) {
    case 1:
      box->baseAddr = PictureBits(blastbits);
      break;
    case 2:
      box->baseAddr = PictureBits(blast2bits);
      break;
    case 4:
      box->baseAddr = PictureBits(blast4bits);
      break;
    case 8:
      box->baseAddr = Blast8Bits();
      break;
    default:
      break;
  }
  ShowOnDriver(box, &box->bounds);
}

void GfxHideBusyBox(PixelMap* box) {
  Rect rect = box->bounds;
  ShowOnDriver(&gfxGlobals.screenBits, &rect);
}
