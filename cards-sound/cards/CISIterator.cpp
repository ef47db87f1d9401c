// The tuple iterator over card memory windows. Every byte is read through `ReadCardByte`, which
// refuses addresses outside the window: links and chain addresses come from the card.
#include "cards-sound/cards/CISIterator.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cards-sound/cards/CardErrors.h"
#include "cards-sound/cards/CardInformation.h"

namespace cis_iterator {

// GetTuple acts on the null, end, long-link, no-link and multi-function codes itself and does not
// offer them as matches for the sought code. Init uses the device code to accept a first tuple,
// and GetPackage searches for the package code.
constexpr unsigned char kTupleNull = 0x00;
constexpr unsigned char kTupleDevice = 0x01;
constexpr unsigned char kTupleMultiFunction = 0x06;
constexpr unsigned char kTupleLongLinkAttribute = 0x11;
constexpr unsigned char kTupleLongLinkCommon = 0x12;
constexpr unsigned char kTupleLinkTarget = 0x13;
constexpr unsigned char kTupleNoLink = 0x14;
constexpr unsigned char kTuplePackage = 0x8E;
constexpr unsigned char kTupleEnd = 0xFF;

// Needs five readable bytes, so callers read five before asking. The link byte, bytes[1], is not
// part of the test.
bool IsLinkTarget(const unsigned char* bytes) {
  return bytes[0] == kTupleLinkTarget && bytes[2] == 'C' && bytes[3] == 'I' && bytes[4] == 'S';
}

}  // namespace cis_iterator

// Both the card offset and its host position are checked, because XOR 3 can move a byte past the
// end of a window whose size is not a multiple of 4: with size 6, offset 4 maps to host byte 7 and
// is refused. The offset is 64 bits wide so that callers can add to an address without wrapping.
// On false, `byte` is left as it was.
bool ReadCardByte(const SCardWindows& windows, bool attribute, uint64_t offset, uint8_t& byte) {
  const uint8_t* base = attribute ? windows.attribute : windows.common;
  const unsigned long size = attribute ? windows.attributeSize : windows.commonSize;
  const uint64_t host = offset ^ 3;
  if (base == nullptr || offset >= size || host >= size) return false;
  byte = base[host];
  return true;
}

// Built byte by byte, so the tuple bytes need no alignment: 34 12 gives 0x1234.
unsigned long TCardCISIterator::SwapLittleEndianShort(const unsigned char* bytes) {
  return static_cast<unsigned long>(bytes[0]) | static_cast<unsigned long>(bytes[1]) << 8;
}

unsigned long TCardCISIterator::SwapLittleEndianLong(const unsigned char* bytes) {
  return SwapLittleEndianShort(bytes) | SwapLittleEndianShort(bytes + 2) << 16;
}

// Counts in tuple bytes, not addresses: a tuple with link 3 takes 5 bytes, which is 10 addresses
// in attribute memory and 5 in common memory. The memory space and validity carry over.
SCardAddress TCardCISIterator::Advance(const SCardAddress& from, unsigned long bytes) const {
  SCardAddress to = from;
  to.offset = from.offset + (from.attribute ? 2 * bytes : bytes);
  return to;
}

// On failure the bytes before the unreadable one are already in the buffer, so callers must not
// use it unless the result is 0.
long TCardCISIterator::ReadCIS(const SCardAddress& address, unsigned char* buffer, unsigned long count) {
  for (unsigned long i = 0; i < count; ++i) {
    const uint64_t at = static_cast<uint64_t>(address.offset) + (address.attribute ? 2 * uint64_t{i} : i);
    if (!address.valid || !ReadCardByte(fWindows, address.attribute, at, buffer[i])) return kCISErrNoCIS;
  }
  return 0;
}

long TCardCISIterator::ResetFields() {
  fSought = 0xFF;
  fCurrentCode = 0xFF;
  fCurrentLink = 0;
  fCurrent = fNext = fPendingTarget = SCardAddress();
  fChainCount = 1;
  fCurrentChain = 0;
  fControl = 0;
  fStatus = 0;
  fAttributeMask = 1;
  for (SCardAddress& chain : fChains)
    chain = SCardAddress();
  // The primary chain starts at attribute address 0. The chain number and attribute mask must be
  // set before ResetCIS, which reads both.
  fChains[0] = SCardAddress{0, true, true};
  return ResetCIS();
}

// Rewinds the selected chain without forgetting the chains found so far or the low status bits
// that Init sets on failure.
long TCardCISIterator::ResetCIS() {
  fCurrent = fNext = fChains[fCurrentChain];
  // Gives the primary chain a default continuation at common address 0, used if it ends without a
  // long link. Other chains get none and simply end.
  fPendingTarget = fCurrentChain == 0 ? SCardAddress{0, false, true} : SCardAddress();
  fCurrentCode = 0xFF;
  fStatus &= ~(0xF0ul | kStatusRewound);
  fStatus |= kStatusRewound;
  // Bit n of the mask tells whether chain n starts in attribute memory: with mask 5, chains 0 and
  // 2 do.
  if ((fAttributeMask >> fCurrentChain & 1) != 0) fStatus |= kStatusAttributeChain;
  if (fChainCount >= 2) fStatus |= fCurrentChain == 0 ? kStatusPrimaryChain : kStatusSecondaryChain;
  fSteps = 0;
  return 0;
}

long TCardCISIterator::Init(const SCardWindows& windows) {
  fWindows = windows;
  ResetFields();
  // A card whose common memory begins 03 03 01 01 with attribute bytes 1 and 3 being 3 and 1.
  const uint8_t signature[4] = {3, 3, 1, 1};
  // These bytes are compared at their host positions, without the XOR 3 of ReadCardByte.
  if (windows.common != nullptr && windows.commonSize >= 4 &&
      std::memcmp(windows.common, signature, 4) == 0 && windows.attribute != nullptr &&
      windows.attributeSize >= 4 && windows.attribute[1] == 3 && windows.attribute[3] == 1 &&
      windows.control != nullptr)
    *windows.control &= ~16ul;
  uint8_t code = 0;
  unsigned long at = 0;
  // Skips up to seven null tuples at the even addresses 0 to 14; eight in a row count as no
  // information structure.
  for (; at < 16; at += 2) {
    if (!ReadCardByte(fWindows, true, at, code)) {
      fStatus |= 1;
      return kCISErrNoCIS;
    }
    if (code != 0) break;
  }
  if (at >= 16) {
    fStatus |= 1;
    return kCISErrNoCIS;
  }
  uint8_t link = 0;
  // The structure must open with an end tuple or with a device tuple whose link is at most 32. The
  // link byte is two addresses on, as this is attribute memory.
  const bool acceptable =
      code == cis_iterator::kTupleEnd ||
      (code == cis_iterator::kTupleDevice && ReadCardByte(fWindows, true, at + 2, link) && link < 33);
  if (!acceptable) {
    fStatus |= 1;
    return kCISErrBadFirstTuple;
  }
  return 0;
}

// Chains above 0 are accepted only after the walk has met a multi-function tuple, since until then
// the chain count is 1.
long TCardCISIterator::SelectCIS(unsigned long chain) {
  if (chain >= fChainCount) return kCardErrBadParameter;
  fCurrentChain = static_cast<unsigned char>(chain);
  return ResetCIS();
}

// The buffer must hold five bytes. On success the next GetTuple(0) starts at this address and any
// pending link is dropped; on failure the walk's position stays unchanged.
long TCardCISIterator::VerifyLinkTargetTuple(const SCardAddress& address, unsigned char* buffer) {
  if (!address.valid || ReadCIS(address, buffer, 5) != 0 || !cis_iterator::IsLinkTarget(buffer))
    return kCISErrNoCIS;
  fNext = address;
  fPendingTarget = SCardAddress();
  fStatus = address.attribute ? fStatus | kStatusAttributeChain : fStatus & ~kStatusAttributeChain;
  return 0;
}

long TCardCISIterator::GetTuple(unsigned char first) {
  unsigned char bytes[47];
  if (first != 0) {
    // A chain that has just been rewound is not rewound again; otherwise asking for the first
    // tuple restarts it.
    if ((fStatus & kStatusRewound) != 0) {
      fStatus &= ~kStatusRewound;
    } else {
      ResetCIS();
      fStatus &= ~kStatusRewound;
    }
    // A secondary chain must open with a link target tuple. It is checked and stepped over here,
    // so the walk begins with the tuple after it.
    if (fCurrentChain != 0) {
      if (ReadCIS(fCurrent, bytes, 5) != 0 || !cis_iterator::IsLinkTarget(bytes)) return kCISErrNoCIS;
      fCurrentCode = cis_iterator::kTupleLinkTarget;
      fCurrentLink = bytes[1];
      fNext = Advance(fCurrent, fCurrentLink + 2ul);
      fPendingTarget = SCardAddress();
    }
  }
  if (!fNext.valid) {
    if (!fCurrent.valid) return 0;
    fNext = fCurrent;
  }
  // Every tuple takes at least one byte of a window: a longer walk goes round a loop of links.
  const uint64_t bound = uint64_t{fWindows.attributeSize} / 2 + fWindows.commonSize + 1;
  while (true) {
    // The count runs across calls and is cleared by ResetCIS, so a loop is caught even when each
    // call returns a tuple.
    if (++fSteps > bound) return kCISErrNoCIS;
    fCurrent = fNext;
    // The memory space comes from the status bit, which changes when a link is followed at the end
    // of a chain.
    fCurrent.attribute = ChainInAttribute();
    fNext.attribute = fCurrent.attribute;
    if (ReadCIS(fCurrent, bytes, 1) != 0) return kCISErrNoCIS;
    const unsigned char code = bytes[0];
    unsigned char link = 0;
    // Null and end tuples have no link byte, so only one byte is read for them and they may occupy
    // the last byte of a window.
    if (code == cis_iterator::kTupleEnd) {
      link = 0xFF;
    } else if (code != cis_iterator::kTupleNull) {
      if (ReadCIS(fCurrent, bytes, 2) != 0) return kCISErrNoCIS;
      link = bytes[1];
    }
    fCurrentCode = code;
    fCurrentLink = link;
    bool candidate = false;
    // Clearing first makes the missing bytes of a short tuple read as 0: a long link with link 2
    // supplies only the low half of its target.
    std::memset(bytes, 0, sizeof(bytes));
    switch (code) {
      case cis_iterator::kTupleLongLinkAttribute:
      case cis_iterator::kTupleLongLinkCommon: {
        if (ReadCIS(fCurrent, bytes, std::min<unsigned long>(link, 4) + 2) != 0) return kCISErrNoCIS;
        const uint64_t target = SwapLittleEndianLong(bytes + 2);
        const bool attribute = code == cis_iterator::kTupleLongLinkAttribute;
        const uint64_t offset = attribute ? 2 * target : target;
        // A long link only records its target; the jump waits for the end tuple. Attribute target
        // 0x80000000 doubles to 0x100000000, which exceeds 32 bits, so the place is marked invalid
        // and the chain will end there.
        fPendingTarget = SCardAddress{static_cast<unsigned long>(offset), attribute, offset <= 0xFFFFFFFFul};
        fStatus = attribute ? fStatus | kStatusTargetInAttribute : fStatus & ~kStatusTargetInAttribute;
        break;
      }
      case cis_iterator::kTupleEnd: {
        // Without a pending target this is the ordinary end of the chain, reported with the same
        // code as an unreadable one.
        if (!fPendingTarget.valid) return kCISErrNoCIS;
        const SCardAddress target = fPendingTarget;
        if (ReadCIS(target, bytes, 5) != 0 || !cis_iterator::IsLinkTarget(bytes)) return kCISErrNoCIS;
        fCurrent = target;
        fCurrentCode = cis_iterator::kTupleLinkTarget;
        fCurrentLink = link = bytes[1];
        fStatus = target.attribute ? fStatus | kStatusAttributeChain : fStatus & ~kStatusAttributeChain;
        // Each link is used once; the new chain needs its own long link to continue further.
        fPendingTarget = SCardAddress();
        break;
      }
      case cis_iterator::kTupleNoLink:
        fPendingTarget = SCardAddress();
        break;
      case cis_iterator::kTupleMultiFunction: {
        if (ReadCIS(fCurrent, bytes, std::min<unsigned long>(link, 45) + 2) != 0) return kCISErrNoCIS;
        // Room for the primary chain and seven functions: functions past the seventh are dropped.
        fChainCount = static_cast<unsigned char>(std::min<int>(bytes[2], kMaxChains - 1) + 1);
        fStatus = (fStatus & ~0xC0ul) | kStatusPrimaryChain;
        for (int i = 1; i < fChainCount; ++i) {
          // Each entry is a space byte and a four-byte address: 00 00 01 00 00 is address 0x100 in
          // attribute memory, stored as offset 0x200.
          const unsigned char* entry = bytes + 3 + 5 * (i - 1);
          const uint64_t address = SwapLittleEndianLong(entry + 1);
          const bool attribute = entry[0] == 0;
          const uint64_t offset = attribute ? 2 * address : address;
          fChains[i] = SCardAddress{static_cast<unsigned long>(offset), attribute, offset <= 0xFFFFFFFFul};
          fAttributeMask = attribute ? fAttributeMask | 1u << i : fAttributeMask & ~(1u << i);
        }
        break;
      }
      case cis_iterator::kTupleNull:
        break;
      default:
        candidate = true;
        break;
    }
    // After a followed link, `link` is that of the link target tuple, so this steps past it in the
    // new space.
    fNext = Advance(fCurrent, code == cis_iterator::kTupleNull ? 1ul : link + 2ul);
    if ((fControl & 1) != 0) return 0;
    if (candidate && (fSought == 0xFF || fSought == code)) return 0;
  }
}

// The copy starts with the code and link bytes. A tuple longer than `max` is cut without an error.
long TCardCISIterator::GetTupleData(unsigned char* buffer, unsigned long max) {
  const unsigned long count = std::min<unsigned long>(fCurrentLink + 2ul, max);
  return ReadCIS(fCurrent, buffer, count);
}

// The package tuple, offsets from its code byte, numbers little-endian:
//   0 code 0x8E, 1 link, 2-3 200, 4-5 0x2000, 6 first byte, 7 memory space (0 common),
//   8-11 offset, 12-15 size, 16-19 third number, 20, 21 kept bytes,
//   22... name, CPU type and OS type, each NUL-terminated.
long FillCardPackage(const unsigned char* tuple, unsigned long length, TCardPackage* package) {
  if (package == nullptr) return kCardErrBadParameter;
  if (length < 22 || TCardCISIterator::SwapLittleEndianShort(tuple + 2) != 200 ||
      TCardCISIterator::SwapLittleEndianShort(tuple + 4) != 0x2000)
    return kCISErrBadFirstTuple;
  package->fFirst = tuple[6];
  package->fMemorySpace = tuple[7];
  package->fOffset = TCardCISIterator::SwapLittleEndianLong(tuple + 8);
  package->fSize = TCardCISIterator::SwapLittleEndianLong(tuple + 12);
  package->fThird = TCardCISIterator::SwapLittleEndianLong(tuple + 16);
  package->fThirdByte = tuple[20];
  package->fFourthByte = tuple[21];
  unsigned long at = 22;
  std::string texts[3];
  // A string that runs to the end of the bytes leaves the ones after it empty.
  for (std::string& text : texts) {
    while (at < length && tuple[at] != 0)
      text.push_back(static_cast<char>(tuple[at++]));
    ++at;
  }
  package->SetName(texts[0].c_str());
  package->SetCPUType(texts[1].c_str());
  package->SetOSType(texts[2].c_str());
  return 0;
}

long TCardCISIterator::GetPackage(TCardPackage* package, unsigned char first) {
  if (package == nullptr) return kCardErrBadParameter;
  const unsigned char sought = fSought;
  fSought = cis_iterator::kTuplePackage;
  long result = GetTuple(first);
  // Restored before the result is tested, so a failed search does not change what later GetTuple
  // calls look for.
  fSought = sought;
  if (result != 0) return result;
  unsigned char bytes[80] = {};
  // The cap of 78 makes code, link and body fit the 80-byte buffer; a longer tuple loses the tail
  // of its strings.
  const unsigned long length = std::min<unsigned long>(fCurrentLink, 78) + 2;
  result = ReadCIS(fCurrent, bytes, length);
  if (result != 0) return result;
  return FillCardPackage(bytes, length, package);
}
