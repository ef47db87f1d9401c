// Looking through the ROM's regions for the ROM extensions' headers.
#include "objects/ROMExtensionHeaders.h"

#include <cstdint>
#include <cstring>

#include "base/BigEndian.h"
#include "objects/ObjectFiles.h"

namespace {

constexpr uint32_t kRExSignature = 0x52457842;  // 'RExB'
constexpr uint32_t kRExLock = 0x6C6F636B;       // 'lock'
constexpr unsigned char kRExSignatureFirstByte = kRExSignature >> 24;
constexpr unsigned long kRExNumberOffset = 28;

}  // namespace

void ScanForRExHeaders(RExHeaderPlace (&places)[kRExCount]) {
  for (RExHeaderPlace& place : places)
    place = RExHeaderPlace{};
  unsigned long missing = kRExCount;
  long regions = ROMRegionCount();
  for (long r = 0; r < regions && missing > 0; ++r) {
    unsigned long address = 0;
    unsigned long length = 0;
    auto* region = static_cast<const unsigned char*>(ROMRegion(r, &address, &length));
    if (region == nullptr) continue;
    if (length < kRExHeaderScanBytes) continue;
    // Headers start on 4-byte host boundaries where at least a header's bytes remain. The signature's
    // first byte is rare in a ROM's data, so the library's vectorised byte search finds the candidates:
    // a ROM without extensions is passed over at a fraction of an instruction a byte.
    const unsigned char* last = region + (length - kRExHeaderScanBytes);
    const unsigned char* p = region;
    while (p <= last && missing > 0) {
      p = static_cast<const unsigned char*>(
          std::memchr(p, kRExSignatureFirstByte, static_cast<size_t>(last - p) + 1));
      if (p == nullptr) break;
      if (reinterpret_cast<uintptr_t>(p) % 4 == 0 && ReadBig32(p) == kRExSignature &&
          ReadBig32(p + 4) == kRExLock) {
        unsigned long number = ReadBig32(p + kRExNumberOffset);
        if (number < kRExCount && places[number].region < 0) {
          places[number] = RExHeaderPlace{r, static_cast<unsigned long>(p - region)};
          --missing;
        }
      }
      ++p;
    }
  }
}
