// The ATA package loader: when an ATA card is inserted it finds the system's partitions through the
// boot record and the partition map, installs the packages stored there and checks the boot code.
//
// Partition layout (big-endian numbers except in the boot record): block 0 may be a boot record
// (0x55 0xAA at 510; four 16-byte entries at 446: boot flag, type at 4, little-endian first block at
// 8; type 0x83 is the system's). The chosen partition (else the whole card) begins with a block whose
// first bytes are "ER", followed by map entries beginning "PM": map block count at 4, the partition's
// first block at 8 (from the start of the mapped partition), type at 48 (32 characters), boot code
// start at 92 and size at 96, boot checksum at 116, processor at 120 (16 characters), 'velt' at 136,
// flags at 142 (bit 0 must be set) and the length in blocks of the package at the partition's start at
// 148.
#pragma once

class TCardPCMCIA;
class TCardSocket;
class TATA;
struct TATABootParamBlock;

// ATA errors: one per error-register bit (the lowest set bit decides), no bit, and the time-outs.
constexpr long kATAErrFirstBit = -10570;
constexpr long kATAErrNoBit = -10578;
constexpr long kATAErrBusyTimeout = -10579;
constexpr long kATAErrReadyTimeout = -10580;
constexpr long kATAErrDataTimeout = -10581;
constexpr long kATAErrNoPartition = -10582;

constexpr long kATAErrBootChecksum = -10531;
constexpr long kATAErrBootCodeNotRun = -10039;

class TCardATALoader {
 public:
  TCardATALoader() = default;
  ~TCardATALoader();
  TCardATALoader(const TCardATALoader&) = delete;
  TCardATALoader& operator=(const TCardATALoader&) = delete;

  // Finds the partitions and installs the packages. `ata` is the driver to use, or null to make a
  // "TATASimple" for the call; `one` must be 1. Packages installed before an error stay installed
  // (`RemoveATAPackages` removes them). Lengths read from the card are bounded by the card's sectors.
  long LoadATAPackages(TCardSocket* socket, TCardPCMCIA* card, TATABootParamBlock* block, void* ata,
                       unsigned long one);
  // Reads count blocks from block into a new buffer and installs them when they are a package that
  // lies whole within them (-10582 otherwise). The buffer is kept while a package id is set.
  long LoadDriverPackage(TATA* ata, TCardSocket* socket, unsigned long block, unsigned long count,
                         unsigned char** buffer, unsigned long* packageId);
  long RemoveATAPackages(TATABootParamBlock* block, void*, unsigned long);

  unsigned long SystemPackageId() const { return fSystemPackageId; }
  unsigned long DriverPackageId() const { return fDriverPackageId; }

  // 1 for a fixed disk (function 4) with an ATA interface extension (bytes 1, 1), else 0.
  static unsigned long GetCardType(const TCardPCMCIA* card);
  // 1 when the strings are equal ignoring the case of A-Z and both end after at most max - 1
  // characters; 0 otherwise, also when max characters match without an end.
  static unsigned long SameStrings(const char* a, const char* b, unsigned long max);
  // Adds each byte and rotates the 16-bit sum left by one; a final 0 (and an empty run) is 0xFFFF.
  static unsigned long ChecksumOf(const unsigned char* bytes, unsigned long length);

 private:
  long WalkPartitions(TATA* ata, TCardSocket* socket, TATABootParamBlock* block, unsigned long sectors);
  long CheckBootCode(TATA* ata, const unsigned char* entry, unsigned long partitionStart,
                     unsigned long sectors);

  unsigned char* fBootCode = nullptr;
  unsigned char* fDriverPackage = nullptr;
  unsigned long fDriverPackageId = 0;
  unsigned char* fSystemPackage = nullptr;
  unsigned long fSystemPackageId = 0;
};

// The error code of a drive's error register.
long ATACheckError(unsigned char error);
