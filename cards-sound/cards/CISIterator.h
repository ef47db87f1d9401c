// The tuple iterator: walks the tuple chains of a card's information structure through the card's
// memory windows, following long links, link targets and the chains of multi-function cards. It reads
// only inside the windows: a chain that leads outside one ends as a chain without a further CIS.
//
// Card memory: card address a of a window is at host byte (a XOR 3) of the window (32-bit big-endian
// words in host order). Attribute memory holds one byte per even card address.
#pragma once

#include <cstdint>

class TCardPackage;

// The memory windows of a card: attribute and common memory, their sizes in bytes, and the socket's
// control word, whose bit 4 is cleared for a card whose common memory begins 03 03 01 01 (may be null).
struct SCardWindows {
  const uint8_t* attribute = nullptr;
  unsigned long attributeSize = 0;
  const uint8_t* common = nullptr;
  unsigned long commonSize = 0;
  unsigned long* control = nullptr;
};

// A place in card memory: the memory space and the card address in it.
struct SCardAddress {
  unsigned long offset = 0;
  bool attribute = false;
  bool valid = false;
};

// Reads the byte at card address `offset` of a window; false outside it.
bool ReadCardByte(const SCardWindows& windows, bool attribute, uint64_t offset, uint8_t& byte);

class TCardCISIterator {
 public:
  static constexpr unsigned long kStatusReadFailed = 3;
  static constexpr unsigned long kStatusAttributeChain = 1u << 4;
  static constexpr unsigned long kStatusTargetInAttribute = 1u << 5;
  static constexpr unsigned long kStatusPrimaryChain = 1u << 6;
  static constexpr unsigned long kStatusSecondaryChain = 1u << 7;
  static constexpr unsigned long kStatusRewound = 0x8000;
  static constexpr int kMaxChains = 8;

  long Init(const SCardWindows& windows);
  long GetTuple(unsigned char first);
  long GetTupleData(unsigned char* buffer, unsigned long max);
  long GetPackage(TCardPackage* package, unsigned char first);
  long SelectCIS(unsigned long chain);
  long ResetCIS();
  long ResetFields();
  long VerifyLinkTargetTuple(const SCardAddress& address, unsigned char* buffer);
  unsigned long GetStatus() const { return fStatus; }
  static unsigned long Version() { return 0x20200; }
  static unsigned long SwapLittleEndianShort(const unsigned char* bytes);
  static unsigned long SwapLittleEndianLong(const unsigned char* bytes);

  unsigned char ChainCount() const { return fChainCount; }
  unsigned char CurrentCode() const { return fCurrentCode; }
  unsigned char CurrentLink() const { return fCurrentLink; }
  // The current tuple's place.
  const SCardAddress& CurrentAddress() const { return fCurrent; }
  const SCardWindows& Windows() const { return fWindows; }
  // Return after every tuple, consumed or not.
  void SetReturnEveryTuple(bool every) { fControl = every ? 1 : 0; }
  void SetSoughtCode(unsigned char code) { fSought = code; }

  // Copies count tuple bytes from a place (2 card addresses apart in attribute memory). -10532 when
  // a byte lies outside its window.
  long ReadCIS(const SCardAddress& address, unsigned char* buffer, unsigned long count);

 private:
  bool ChainInAttribute() const { return (fStatus & kStatusAttributeChain) != 0; }
  SCardAddress Advance(const SCardAddress& from, unsigned long bytes) const;

  unsigned char fSought = 0xFF;
  unsigned char fCurrentCode = 0xFF;
  unsigned char fCurrentLink = 0;
  SCardAddress fCurrent;
  unsigned char fChainCount = 1;
  unsigned char fCurrentChain = 0;
  unsigned char fControl = 0;
  SCardAddress fNext;
  SCardAddress fPendingTarget;
  SCardWindows fWindows;
  unsigned long fStatus = 0;
  uint32_t fAttributeMask = 1;
  SCardAddress fChains[kMaxChains];
  // Tuples walked since the chain was rewound: a walk longer than the windows hold tuples is a loop.
  uint64_t fSteps = 0;
};

// Fills a package record from a package tuple's bytes (code first; length bytes read). -10534 for a
// wrong signature. Each of the three strings ends at its terminator or the end of the bytes.
long FillCardPackage(const unsigned char* tuple, unsigned long length, TCardPackage* package);
