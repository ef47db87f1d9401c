// What the ATA package loader decides without touching a drive: whether a card is an ATA fixed disk,
// how partition map strings compare, the boot code's checksum, and the error code of a drive's error
// register.
#pragma once

class TCardPCMCIA;

// ATA errors: one per error-register bit (the lowest set bit decides), no bit, and the time-outs.
constexpr long kATAErrFirstBit = -10570;
constexpr long kATAErrNoBit = -10578;
constexpr long kATAErrBusyTimeout = -10579;
constexpr long kATAErrReadyTimeout = -10580;
constexpr long kATAErrDataTimeout = -10581;
constexpr long kATAErrNoPartition = -10582;

class TCardATALoader {
 public:
  // 1 for a fixed disk (function 4) with an ATA interface extension (bytes 1, 1), else 0.
  static unsigned long GetCardType(const TCardPCMCIA* card);
  // 1 when the strings are equal ignoring the case of A-Z and both end after at most max - 1
  // characters; 0 otherwise, also when max characters match without an end.
  static unsigned long SameStrings(const char* a, const char* b, unsigned long max);
  // Adds each byte and rotates the 16-bit sum left by one; a final 0 (and an empty run) is 0xFFFF.
  static unsigned long ChecksumOf(const unsigned char* bytes, unsigned long length);
};

// The error code of a drive's error register.
long ATACheckError(unsigned char error);
