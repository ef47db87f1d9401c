// The card pipe: reads stop at the end of the stretch, so a seek past it reads nothing.
#include "cards-sound/cards/CardPipe.h"

TCardPipe::TCardPipe(const void* base, unsigned long size, unsigned char attribute)
    : fBase(static_cast<const uint8_t*>(base)), fSize(size), fAttribute(attribute) {}

long TCardPipe::ReadSeek(long offset, int whence) {
  if (whence == -1)
    fPosition = static_cast<unsigned long>(offset);
  else if (whence == 0)
    fPosition += static_cast<unsigned long>(offset);
  else if (whence == 1)
    fPosition = fSize - static_cast<unsigned long>(offset);
  return static_cast<long>(fPosition);
}

void TCardPipe::ReadChunk(void* buffer, long& count, unsigned char& eof) {
  eof = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  long read = 0;
  while (read < count) {
    if (fPosition >= fSize) {
      eof = 1;
      break;
    }
    out[read++] = fAttribute != 0 ? fBase[2 * fPosition + 1] : fBase[fPosition];
    ++fPosition;
  }
  count = read;
}
