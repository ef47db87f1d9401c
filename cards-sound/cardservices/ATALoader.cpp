// The ATA package loader's decisions that need no drive.
#include "cards-sound/cardservices/ATALoader.h"

#include "cards-sound/cards/CardInformation.h"

namespace ata_loader {

constexpr unsigned char kFixedDiskFunction = 4;

char LowerLetter(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace ata_loader

unsigned long TCardATALoader::GetCardType(const TCardPCMCIA* card) {
  if (card == nullptr || (card->Flags() & TCardPCMCIA::kFunctionIdSeen) == 0 ||
      card->fFunctionCode != ata_loader::kFixedDiskFunction)
    return 0;
  const unsigned count = card->fNumFunctionExtensions < 2 ? card->fNumFunctionExtensions : 2;
  for (unsigned i = 0; i < count; ++i)
    if (card->fFunctionExtension[i][0] == 1 && card->fFunctionExtension[i][1] == 1) return 1;
  return 0;
}

unsigned long TCardATALoader::SameStrings(const char* a, const char* b, unsigned long max) {
  if (a == nullptr || b == nullptr) return 0;
  for (unsigned long i = 0; i < max; ++i) {
    const char ca = ata_loader::LowerLetter(a[i]);
    if (ca != ata_loader::LowerLetter(b[i])) return 0;
    if (ca == 0) return 1;
  }
  return 0;
}

unsigned long TCardATALoader::ChecksumOf(const unsigned char* bytes, unsigned long length) {
  unsigned long sum = 0;
  for (unsigned long i = 0; bytes != nullptr && i < length; ++i) {
    sum = (sum + bytes[i]) & 0xFFFF;
    sum = ((sum << 1) | (sum >> 15)) & 0xFFFF;
  }
  return sum == 0 ? 0xFFFF : sum;
}

long ATACheckError(unsigned char error) {
  for (int bit = 0; bit < 8; ++bit)
    if ((error & (1u << bit)) != 0) return kATAErrFirstBit - bit;
  return kATAErrNoBit;
}
