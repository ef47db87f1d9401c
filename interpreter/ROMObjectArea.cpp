// The bounds of the ROM's object area.
#include "interpreter/ROMObjectArea.h"

namespace {

uintptr_t sROMAreaStart = 0;
uintptr_t sROMAreaEnd = 0;

}  // namespace

bool InROMObjectArea(Ref r) {
  uintptr_t value = static_cast<uintptr_t>(r);
  return value >= sROMAreaStart && value < sROMAreaEnd;
}

void SetROMObjectAreaBounds(uintptr_t start, uintptr_t end) {
  sROMAreaStart = start;
  sROMAreaEnd = end;
}
