// The card information parser. Tuple bytes come from a 256-byte copy of the tuple, so a field past
// the tuple's end is still read from the copy (and reported as -10524); card memory itself is read
// only through the iterator and `ReadCardByte`, inside the windows.
#include "cards-sound/cards/CISParser.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "cards-sound/cards/CardErrors.h"

namespace cis_parser {

// Nanoseconds by the three-bit speed code of a device id. Code 7 is replaced by an extended speed
// byte in DeviceParser.
constexpr unsigned long kDeviceSpeeds[8] = {0, 250, 200, 150, 100, 0, 0, 0};
// Both mantissa tables hold ten times the value, so 12 means 1.2. ExtendedSpeed divides the ten
// out again, while PowerValue keeps it in its result.
constexpr unsigned long kSpeedMantissas[16] = {0, 10, 12, 13, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 70, 80};
constexpr unsigned long kPowerMantissas[16] = {10, 12, 13, 15, 20, 25, 30, 35,
                                               40, 45, 50, 55, 60, 70, 80, 90};
// On the scale of PowerValue, where byte 0x55 gives 10^5 x 50 = 5000000.
constexpr unsigned long kOtherConditionVcc[4] = {5000000, 3300000, 2200000, 1100000};
constexpr unsigned long kDefaultVcc = 5000000;
// Limits on one chain. ProcessCIS leaves the chain when one is reached and goes on with the next
// chain.
constexpr unsigned long kMaxTuplesInChain = 41;
constexpr unsigned long kMaxNullTuples = 128;
constexpr unsigned long kMaxUnrecognized = 16;
// Keeps checksum start addresses within 26 bits, so a negative sum becomes a high address rather
// than a negative one.
constexpr uint64_t kChecksumAddressMask = (uint64_t{1} << 26) - 1;
constexpr unsigned long kTupleBytes = 2 + 255;  // code, link and the most a link byte can give

unsigned long Power10(unsigned long exponent) {
  unsigned long value = 1;
  for (unsigned long i = 0; i < exponent; ++i)
    value *= 10;
  return value;
}

// Takes `count` bits whose top one is bit `highest`: Bits(0x55, 6, 4) shifts right by 3 and masks
// with 15, giving 10.
unsigned long Bits(unsigned long value, int highest, int count) {
  return value >> (highest - count + 1) & ((1ul << count) - 1);
}

}  // namespace cis_parser

// One parser shared by all callers. It keeps its state in members during a parse, so two parses
// must not overlap.
TPCMCIA20Parser& PCMCIA20Parser() {
  static TPCMCIA20Parser parser;
  return parser;
}

void TPCMCIA20Parser::Reset() {
  fStatus = 0;
  fLongLink.Clear();
  fLongLink.fFlags = 2;
  // The default configuration is owned by the parser and made by ConfigurationEntry. It is dropped
  // here so that one chain's defaults do not reach the next.
  delete fDefault;
  fDefault = nullptr;
  fTupleEnd = 0;
  fTuples = fDevices = fNulls = 0;
  fFunction = nullptr;
  fConfigurationBase = 0;
  fFirstIndex = fLastIndex = 0;
  fFunctionStarted = 0;
  fFunctionsToUpdate = 1;
}

// Run at the start of each chain: counts, links, default configuration and current function start
// afresh, while the card records and windows stay.
void TPCMCIA20Parser::ResetChainState() {
  TCardPCMCIA* card = fCard;
  TCardPCMCIA* primary = fPrimary;
  const SCardWindows windows = fWindows;
  Reset();
  fCard = card;
  fPrimary = primary;
  fWindows = windows;
}

// Reading past the tuple sets a status that ProcessCIS tolerates, and the read goes on. With link
// 3, fTupleEnd is 4, so index 5 sets it. Indexes beyond the copy give 0.
unsigned char TPCMCIA20Parser::Byte(const unsigned char* tuple, unsigned long index) {
  if (index > fTupleEnd) fStatus = kCISErrBeyondTuple;
  return index < cis_parser::kTupleBytes ? tuple[index] : 0;
}

// Does not move an index, unlike Number, so callers step over the two bytes themselves.
unsigned long TPCMCIA20Parser::Short(const unsigned char* tuple, unsigned long index) {
  return Byte(tuple, index) | static_cast<unsigned long>(Byte(tuple, index + 1)) << 8;
}

// Little-endian, and leaves `index` after the field. Size 0 gives 0 and consumes nothing, which
// the optional I/O and memory fields rely on.
unsigned long TPCMCIA20Parser::Number(const unsigned char* tuple, unsigned long& index, unsigned long size) {
  unsigned long value = 0;
  for (unsigned long i = 0; i < size; ++i)
    value |= static_cast<unsigned long>(Byte(tuple, index++)) << (8 * i);
  return value;
}

// An extended speed byte: mantissa (bits 6-3), exponent (bits 2-0) in ns; bit 7: more bytes follow.
unsigned long TPCMCIA20Parser::ExtendedSpeed(const unsigned char* tuple, unsigned long& index) {
  unsigned char byte = Byte(tuple, index++);
  // Byte 0x32 has exponent 2 and mantissa code 6, so 100 x 25 / 10 = 250 ns. Multiplying first
  // keeps the fraction when the exponent allows: 1.2 with exponent 0 is cut to 1, with exponent 1
  // it is 12.
  const unsigned long speed =
      cis_parser::Power10(byte & 7) * cis_parser::kSpeedMantissas[cis_parser::Bits(byte, 6, 4)] / 10;
  // The extension bytes add nothing to the speed but must be consumed, or the next field would be
  // read from them.
  while ((byte & 0x80) != 0 && index < cis_parser::kTupleBytes)
    byte = Byte(tuple, index++);
  return speed;
}

// A power value: exponent x mantissa, then extension bytes adding finer digits or a special code.
unsigned long TPCMCIA20Parser::PowerValue(const unsigned char* tuple, unsigned long& index,
                                          unsigned long& special) {
  special = 0;
  unsigned char byte = Byte(tuple, index++);
  const unsigned long exponent = cis_parser::Power10(byte & 7);
  unsigned long value = exponent * cis_parser::kPowerMantissas[cis_parser::Bits(byte, 6, 4)];
  // Ten times the unit, so that the first division by 100 below makes one step a hundredth of the
  // unscaled mantissa. Bytes B5 1E: 10^5 x 30 = 3000000, step 1000000 / 100 = 10000, plus 30 steps
  // gives 3300000.
  unsigned long step = exponent * 10;
  while ((byte & 0x80) != 0 && index < cis_parser::kTupleBytes) {
    byte = Byte(tuple, index++);
    const unsigned long x = byte & 0x7F;
    step /= 100;
    // Values 0 to 99 are two more decimal digits, 125 to 127 are kept as the special code, where
    // the last one wins, and 100 to 124 are ignored.
    if (x < 100)
      value += step * x;
    else if (x >= 125)
      special = x;
  }
  return value;
}

// Checks the start of the structure first and walks the chains only if that succeeds. The card is
// cleared beforehand, so on failure it holds only what this parse stored. The window pointers are
// kept, not the memory, which must stay mapped during the parse.
long TPCMCIA20Parser::ParsePCCardCIS(const SCardWindows& windows, TCardPCMCIA* card) {
  if (card == nullptr) return kCardErrBadParameter;
  fCard = fPrimary = card;
  fWindows = windows;
  card->Clear();
  // Must come before ValidateCIS, which treats a status left from an earlier parse as a failure.
  ResetChainState();
  long result = ValidateCIS();
  if (result == 0) result = ProcessCIS();
  return result;
}

long TPCMCIA20Parser::ValidateCIS() {
  uint8_t bytes[5] = {};
  // Compared at host byte positions. The last attribute byte then decides between setting the
  // flag, with bit 4 of the control word cleared, and clearing the flag.
  if (fWindows.common != nullptr && fWindows.commonSize >= 4 && fWindows.common[0] == 3 &&
      fWindows.common[1] == 3 && fWindows.common[2] == 1 && fWindows.common[3] == 1 &&
      fWindows.attribute != nullptr && fWindows.attributeSize >= 4 && fWindows.attribute[1] == 3) {
    if (fWindows.attribute[3] == 1) {
      fCard->fFlags |= TCardPCMCIA::kCommonMemorySignature;
      if (fWindows.control != nullptr) *fWindows.control &= ~16ul;
    } else {
      fCard->fFlags &= static_cast<uint16_t>(~TCardPCMCIA::kCommonMemorySignature);
    }
  } else {
    fCard->fFlags &= static_cast<uint16_t>(~TCardPCMCIA::kCommonMemorySignature);
  }
  long result = 0;
  unsigned long at = 0;
  uint8_t code = 0;
  for (; at < 16; at += 2) {
    // An unreadable byte counts as a null tuple, so a missing attribute window ends as having no
    // first tuple.
    if (!ReadCardByte(fWindows, true, at, code)) code = 0;
    if (code != 0) break;
  }
  if (at >= 16) {
    result = kCISErrNoFirstTuple;
  } else if (code == 1) {
    uint8_t link = 0;
    // A device tuple with link 0 describes nothing and is refused. The upper limit on the link is
    // checked later by the iterator's Init.
    if (!ReadCardByte(fWindows, true, at + 2, link) || link == 0) result = kCISErrBadFirstTuple;
  } else if (code == 0xFF) {
    fCard->fFlags |= TCardPCMCIA::kMirroredInformation;
    // An attribute chain that ends at once must continue at common address 0, so a link target
    // tuple is required there. This is the same default continuation that the iterator uses.
    for (unsigned long i = 0; i < 5; ++i)
      if (!ReadCardByte(fWindows, false, i, bytes[i])) bytes[i] = 0;
    if (!(bytes[0] == 0x13 && bytes[2] == 'C' && bytes[3] == 'I' && bytes[4] == 'S') || fStatus != 0)
      result = kCISErrNoCIS;
  } else {
    result = kCISErrBadFirstTuple;
  }
  if (result != 0) {
    fCard->fFlags |= TCardPCMCIA::kCISFailed;
    fStatus = result;
  }
  return result;
}

long TPCMCIA20Parser::ProcessCIS() {
  TCardCISIterator iterator;
  long result = iterator.Init(fWindows);
  if (result != 0) {
    fStatus = result;
    fCard->fFlags |= TCardPCMCIA::kCISFailed;
    return result;
  }
  unsigned char tuple[cis_parser::kTupleBytes];
  // ChainCount is asked again on each pass because it starts at 1 and grows while the primary
  // chain is being walked.
  for (unsigned long chain = 0; chain < iterator.ChainCount(); ++chain) {
    if (chain > 0) {
      iterator.SelectCIS(chain);
      // The new record is fetched under the chain number, so one record must be added per chain,
      // in chain order.
      TCardPCMCIA* function = fPrimary->AddFuncSpecificCIS() == 0 ? fPrimary->GetCardCIS(chain) : nullptr;
      if (function == nullptr) return kCardErrNoMemory;
      fCard = function;
      ResetChainState();
    }
    bool first = true;
    while (true) {
      result = iterator.GetTuple(first ? 1 : 0);
      // Running out of tuples is the normal end once a tuple has been read. On the first call it
      // means that the chain has no usable content, and the whole parse fails.
      if (result == kCISErrNoCIS && !first) break;
      if (result != 0) {
        fCard->fFlags |= TCardPCMCIA::kCISFailed;
        return result;
      }
      first = false;
      // Fields past the end of a short tuple then read as 0 instead of as bytes of the tuple
      // before.
      std::memset(tuple, 0, sizeof(tuple));
      result = iterator.GetTupleData(tuple, sizeof(tuple));
      if (result != 0) {
        fCard->fFlags |= TCardPCMCIA::kCISFailed;
        return result;
      }
      // The status belongs to one tuple; ProcessTuple and its helpers report through it.
      fStatus = 0;
      ProcessTuple(tuple, iterator.CurrentAddress());
      if (fStatus == kCISErrUnrecognizedTuple) {
        // ProcessTuple has already counted this tuple, so the sixteenth unrecognized one in a
        // record ends its chain. The parse itself still succeeds.
        if (fCard->fNumUnrecognized >= cis_parser::kMaxUnrecognized) {
          fCard->fFlags |= TCardPCMCIA::kTooManyUnrecognized;
          break;
        }
      } else if (fStatus != 0 && fStatus != kCISErrBeyondTuple) {
        // Errors other than an unrecognized or overlong read stop the whole parse, including
        // chains not yet walked. Records stored so far stay in the card.
        return fStatus;
      }
      if (fNulls > cis_parser::kMaxNullTuples || fTuples >= cis_parser::kMaxTuplesInChain) break;
    }
  }
  // Clears what the last tuple may have left, such as a tolerated read past its end.
  fStatus = 0;
  return 0;
}

void TPCMCIA20Parser::ProcessTuple(const unsigned char* tuple, const SCardAddress& address) {
  const unsigned char code = tuple[0];
  const unsigned char link = tuple[1];
  // Index of the last tuple byte, counted from the code byte: link 3 gives 4. Byte and the loops
  // of the tuple parsers use it as their limit, so it must be set before any of them runs.
  fTupleEnd = 1 + std::min<unsigned long>(link, 254);
  ++fTuples;
  switch (code) {
    case 0x00:
      --fTuples;
      ++fNulls;
      break;
    case 0x01:
      // Only the first such tuple of a chain describes common memory; repeats are counted and
      // ignored.
      if (fDevices++ == 0) DeviceParser(tuple, false, false);
      break;
    case 0x10:
      Checksum(tuple, address);
      break;
    case 0x11:
    case 0x12: {
      if ((fLongLink.fFlags & 8) != 0) {
        fStatus = kCISErrLongLinkAfterNoLink;
        break;
      }
      unsigned long index = 2;
      const unsigned long target = Number(tuple, index, 4);
      if (code == 0x11) {
        fLongLink.fFlags |= 1 | 4;
        fLongLink.fTarget = 2 * target;
      } else {
        fLongLink.fFlags = static_cast<uint8_t>((fLongLink.fFlags & ~(1 | 8)) | 4);
        fLongLink.fTarget = target;
      }
      break;
    }
    case 0x13:
      if (!(Byte(tuple, 2) == 'C' && Byte(tuple, 3) == 'I' && Byte(tuple, 4) == 'S'))
        fStatus = kCISErrBadLinkTarget;
      break;
    case 0x14:
      if ((fLongLink.fFlags & 4) != 0)
        fStatus = kCISErrNoLinkAfterLongLink;
      else
        fLongLink.fFlags |= 8;
      break;
    case 0x15:
      Version1(tuple);
      break;
    case 0x16:
    case 0x1D:
    case 0x1F:
    case 0x43:
    case 0x44:
    case 0x45:
      DeviceParser(tuple, true, true);
      break;
    case 0x17:
      DeviceParser(tuple, true, false);
      break;
    case 0x18:
    case 0x19:
      JedecInfoParser(tuple, code == 0x19);
      break;
    case 0x1A:
      Configuration(tuple);
      break;
    case 0x1B:
      ConfigurationEntry(tuple);
      break;
    case 0x1C:
      DeviceParser(tuple, false, true);
      break;
    case 0x1E:
      if (link >= 6) {
        // Six-byte entry i belongs to device record i, so the device tuple must come earlier in
        // the chain; entries without a record are skipped. Link 13 gives two entries and the odd
        // byte is ignored.
        for (unsigned long i = 0; i < link / 6u; ++i) {
          TCardDevice* device = fCard->GetCardDevice(i);
          if (device == nullptr) continue;
          std::memcpy(device->fGeometry, tuple + 2 + 6 * i, 6);
          // What the flash driver reads of the geometry: the erase-block, partition and interleave codes.
          device->fSizeCode = device->fGeometry[1];
          device->fPartitionCode = device->fGeometry[4];
          device->fChipCount = device->fGeometry[5];
        }
      }
      break;
    case 0x20:
      fCard->fManufacturerCode = static_cast<uint16_t>(Short(tuple, 2));
      fCard->fManufacturerInfo = static_cast<uint16_t>(Short(tuple, 4));
      break;
    case 0x21: {
      fCard->fFunctionCode = Byte(tuple, 2);
      fCard->fSystemInit = Byte(tuple, 3);
      fCard->fFlags |= TCardPCMCIA::kFunctionIdSeen;
      auto* function = new TCardFunction;
      function->fCode = fCard->fFunctionCode;
      function->fSystemInit = fCard->fSystemInit;
      // Provisional values: a configuration tuple seen earlier has already set the base, and
      // ConfigurationEntry corrects the index range when this function's entries arrive.
      function->fFirstConfiguration = fFirstIndex;
      function->fConfigurationBase = fConfigurationBase;
      // Ownership passes to the card on success, and fFunction only points at the record. On
      // failure the record is still ours to delete.
      fFunction = fCard->AddCardFunction(function);
      if (fFunction == nullptr) {
        delete function;
        fStatus = kCardErrNoMemory;
        break;
      }
      // Marks that the next configuration entry is the first one of this function.
      fFunctionStarted = 1;
      fFunctionsToUpdate = 1;
      break;
    }
    case 0x22:
      // The extension goes whole to the current function, if there is one. The card record
      // separately keeps the first four bytes of the first two extensions.
      if (fFunction != nullptr && fFunction->AddFuncExt(link, tuple + 2) != 0) fStatus = kCardErrNoMemory;
      if (fCard->fNumFunctionExtensions < 2) {
        std::memcpy(fCard->fFunctionExtension[fCard->fNumFunctionExtensions], tuple + 2,
                    std::min<unsigned long>(link, 4));
        ++fCard->fNumFunctionExtensions;
      }
      break;
    case 0x40:
      Version2(tuple);
      break;
    case 0x41:
    case 0x42:
    case 0x46:
    case 0xFF:
      break;
    case 0x8E: {
      auto* package = new TCardPackage;
      // The tests run in order: the strings are compared only once the signature was accepted and
      // they were filled. A package for another system or processor, or a malformed one, is
      // dropped without failing the parse.
      if (FillCardPackage(tuple, std::min<unsigned long>(link, 254) + 2, package) == 0 &&
          std::strcmp(package->GetOSType(), "VeltOS") == 0 &&
          std::strcmp(package->GetCPUType(), "Arm610") == 0 && fCard->AddCardPackage(package) != nullptr) {
        ++fCard->fNumPackages;
      } else {
        delete package;
      }
      break;
    }
    default:
      // ProcessCIS turns this into a skipped tuple until the limit is reached.
      fStatus = kCISErrUnrecognizedTuple;
      ++fCard->fNumUnrecognized;
      break;
  }
}

// Device tuple: [other-conditions byte [extensions]] then entries of a device id byte (type 7-4,
// write-protect 3, speed code 2-0) [extended speed] [extended type bytes] and a size byte (units - 1 in
// bits 7-3, unit code 2-0: units x 512 x 4^code bytes), until a size byte 0xFF.
void TPCMCIA20Parser::DeviceParser(const unsigned char* tuple, bool attribute, bool otherConditions) {
  unsigned long index = 2;
  unsigned long vcc = cis_parser::kDefaultVcc;
  unsigned char wait = 0;
  long list = -1;
  if (otherConditions) {
    // The list is created before the tuple is read, and its number is needed to add the devices. A
    // negative number is the error itself.
    list = fCard->AddCardOtherCondDeviceList(attribute ? 1 : 0);
    if (list < 0) {
      fStatus = list;
      return;
    }
    unsigned char byte = Byte(tuple, index++);
    // Bit 0 is the wait flag and bits 2-1 choose the voltage: byte 0x03 gives wait 1 and 3300000.
    wait = byte & 1;
    vcc = cis_parser::kOtherConditionVcc[cis_parser::Bits(byte, 2, 2)];
    while ((byte & 0x80) != 0 && index <= fTupleEnd)
      byte = Byte(tuple, index++);
  }
  // Devices lie end to end: each starts where the one before it ended, whatever its type.
  unsigned long address = 0;
  while (index <= fTupleEnd) {
    unsigned char id = Byte(tuple, index++);
    if (id == 0xFF) break;
    unsigned char type = static_cast<unsigned char>(id >> 4);
    const unsigned char writeProtect = (id >> 3) & 1;
    unsigned long speed = cis_parser::kDeviceSpeeds[id & 7];
    // The extended speed bytes precede the type extension and the size byte, so they must be
    // consumed at this point.
    if ((id & 7) == 7) speed = ExtendedSpeed(tuple, index);
    if (type == 14) {
      unsigned char byte = 0x80;
      while ((byte & 0x80) != 0 && index <= fTupleEnd)
        byte = Byte(tuple, index++);
      type = 0;
    }
    // If the tuple stops right after the id, 254 stands in for the size byte: 32 units with code
    // 6, or 32 x 512 x 4096 = 64 MB.
    unsigned char sizeByte = 254;
    if (index <= fTupleEnd) sizeByte = Byte(tuple, index++);
    if (sizeByte == 0xFF) break;
    // Size byte 0x0D means 2 units with code 5: 2 x 512 x 1024 = 1 MB. The shift is twice the code
    // because each code step multiplies by 4.
    const unsigned long size = ((sizeByte >> 3) + 1ul) * 512ul << (2 * (sizeByte & 7));
    auto* device = new TCardDevice(speed, size, vcc, wait, attribute ? 1 : 0, writeProtect, type, address);
    const bool added = otherConditions ? fCard->AddCardOtherCondDevice(
                                             attribute ? 1 : 0, static_cast<unsigned long>(list), device) == 0
                                       : fCard->AddCardDevice(device) != nullptr;
    // A device the card did not take is still owned here and must be deleted.
    if (!added) {
      delete device;
      fStatus = kCardErrNoMemory;
      return;
    }
    if (!otherConditions) ++fCard->fNumDevices;
    address += size;
  }
  // The end of the last device is the size of common memory. Attribute and other-condition tuples
  // must not change it.
  if (!otherConditions && !attribute) fCard->fCommonSize = address;
}

void TPCMCIA20Parser::JedecInfoParser(const unsigned char* tuple, bool attribute) {
  unsigned long first = 0;
  TCardDevice* device = nullptr;
  // The identifiers apply to the first device record of the requested memory space and to those
  // after it, so a device tuple must already have been parsed.
  for (; (device = fCard->GetCardDevice(first)) != nullptr; ++first)
    if (((device->fFlags & TCardDevice::kAttributeMemory) != 0) == attribute) break;
  if (device == nullptr) {
    fStatus = kCISErrJedecWithoutDevice;
    return;
  }
  unsigned long index = 2;
  for (unsigned long n = first; index <= fTupleEnd; ++n) {
    const unsigned char manufacturer = Byte(tuple, index++);
    if (manufacturer == 0xFF) break;
    TCardDevice* target = fCard->GetCardDevice(n);
    if (target == nullptr) continue;
    target->fVendorCode[0] = manufacturer;
    target->fVendorCode[1] = Byte(tuple, index++);
  }
}

// Checksum tuple: signed 16-bit offset from the tuple, 16-bit length, checksum byte.
void TPCMCIA20Parser::Checksum(const unsigned char* tuple, const SCardAddress& address) {
  // The cast makes the offset signed, so 0xFFF0 reaches 16 back from the tuple.
  const auto offset = static_cast<int16_t>(Short(tuple, 2));
  const unsigned long length = Short(tuple, 4);
  const unsigned char checksum = Byte(tuple, 6);
  const bool attribute = address.attribute;
  const unsigned long step = attribute ? 2 : 1;
  const int64_t shifted = attribute ? int64_t{offset} * 2 : offset;
  // In attribute memory the offset is tried both doubled, as tuple bytes, and plain, as addresses;
  // either match is accepted. For a tuple at 0x40 with offset -16 the starts are 0x20 and 0x30. In
  // common memory both are the same.
  const uint64_t first = static_cast<uint64_t>(shifted + static_cast<int64_t>(address.offset)) &
                         cis_parser::kChecksumAddressMask;
  const uint64_t second = static_cast<uint64_t>(int64_t{offset} + static_cast<int64_t>(address.offset)) &
                          cis_parser::kChecksumAddressMask;
  if (!ChecksumOK(checksum, attribute, first, length, step) &&
      !ChecksumOK(checksum, attribute, second, length, step))
    fStatus = kCISErrChecksum;
}

bool TPCMCIA20Parser::ChecksumOK(unsigned long checksum, bool attribute, uint64_t start, unsigned long length,
                                 unsigned long step) {
  // An empty range sums to 0, so only checksum 0 fits it.
  if (length == 0) return checksum == 0;
  const uint8_t* base = attribute ? fWindows.attribute : fWindows.common;
  const unsigned long size = attribute ? fWindows.attributeSize : fWindows.commonSize;
  unsigned long sum = 0;
  for (unsigned long i = 0; i < length; ++i) {
    const uint64_t at = start + uint64_t{i} * step;
    uint8_t byte = 0;
    if (step == 2) {
      // A range that leaves the window fails as a whole; no partial sum is compared.
      if (!ReadCardByte(fWindows, attribute, at, byte)) return false;
    } else {
      if (base == nullptr || at >= size) return false;
      byte = base[at];
    }
    sum += byte;
  }
  return (sum & 0xFF) == checksum;
}

// Configuration tuple: size byte (base size - 1 in bits 1-0, mask size - 1 in bits 5-2, reserved
// size in bits 7-6), last index (bits 5-0), base address, mask bytes, reserved bytes.
void TPCMCIA20Parser::Configuration(const unsigned char* tuple) {
  const unsigned char sizes = Byte(tuple, 2);
  fCard->fLastConfigurationIndex = Byte(tuple, 3) & 63;
  unsigned long index = 4;
  // Sizes byte 0x05 means a two-byte base address followed by two mask bytes.
  const unsigned long base = Number(tuple, index, (sizes & 3) + 1ul);
  fCard->fConfigurationBase = base;
  fConfigurationBase = base;
  // Covers a function tuple that came before this one. One that comes later picks the base up from
  // fConfigurationBase.
  if (fFunction != nullptr) fFunction->fConfigurationBase = base;
  const unsigned long maskSize = ((sizes >> 2) & 15) + 1ul;
  for (unsigned long i = 0; i < maskSize; ++i)
    fCard->fRegisterMask += static_cast<uint32_t>(Byte(tuple, index++)) << (8 * (i % 4));
}

void TPCMCIA20Parser::ConfigurationEntry(const unsigned char* tuple) {
  auto* configuration = new TCardConfiguration;
  unsigned long index = 2;
  const unsigned char indexByte = Byte(tuple, index++);
  // The first entry of a chain finds no default, so an empty one is made and entries without the
  // default bit can still copy from it.
  if (fDefault == nullptr) fDefault = new TCardConfiguration;
  // A default entry starts blank and replaces the stored default at the end. Any other entry
  // starts as a copy of the default and overrides just the fields it carries.
  const bool isDefault = (indexByte & 0x40) != 0;
  if (isDefault)
    fDefault->Clear();
  else
    *configuration = *fDefault;
  // Set after the copy, which would otherwise put the default's index in its place.
  configuration->fIndex = indexByte & 63;
  // The card takes the record before its fields are read, and the rest is filled in through the
  // same pointer. On failure the record is deleted here.
  if (fCard->AddCardConfiguration(configuration) == nullptr) {
    delete configuration;
    fStatus = kCardErrNoMemory;
    return;
  }
  ++fCard->fNumConfigurations;
  if ((indexByte & 0x80) != 0) {
    const unsigned char interface = Byte(tuple, index++);
    configuration->fInterfaceType = interface & 15;
    configuration->fInterfaceFlags = interface >> 4;
  }
  const unsigned char features = Byte(tuple, index++);
  // Added to the copied bits, so features inherited from the default stay marked. The parsing
  // below uses the local byte, which tells what this tuple really contains.
  configuration->fFeatures |= features;
  // Power descriptions.
  const unsigned long powers = features & 3;
  unsigned long* values[3] = {configuration->fVcc, configuration->fVpp1, configuration->fVpp2};
  unsigned long* specials[3] = {configuration->fVccSpecial, configuration->fVpp1Special,
                                configuration->fVpp2Special};
  for (unsigned long p = 0; p < powers; ++p) {
    const unsigned char selection = Byte(tuple, index++);
    for (int q = 0; q < 7; ++q) {
      // Only the values whose bit is set are present, so an unset one consumes no byte and keeps
      // what was inherited.
      if ((selection >> q & 1) == 0) continue;
      unsigned long special = 0;
      unsigned long value = PowerValue(tuple, index, special);
      // Values 3 to 6 are stored ten times larger than PowerValue gives them; values 0 to 2 keep
      // its scale.
      if (q >= 3) value *= 10;
      values[p][q] = value;
      specials[p][q] = special;
      // With just two descriptions the second serves both Vpp supplies.
      if (powers == 2 && p == 1) {
        configuration->fVpp2[q] = value;
        configuration->fVpp2Special[q] = special;
      }
    }
  }
  // Timing.
  if ((features & 4) != 0) {
    const unsigned char timing = Byte(tuple, index++);
    // Each scale is a power of ten for the speed that follows: scale 1 with speed byte 0x32 gives
    // 250 x 10 = 2500 ns. The highest scale code, 3 for wait and 7 for the others, means that no
    // speed byte is present.
    const unsigned long waitScale = timing & 3;
    const unsigned long readyScale = (timing >> 2) & 7;
    const unsigned long reservedScale = (timing >> 5) & 7;
    configuration->fWaitTime =
        waitScale != 3 ? ExtendedSpeed(tuple, index) * cis_parser::Power10(waitScale) : 0;
    configuration->fReadyTime =
        readyScale != 7 ? ExtendedSpeed(tuple, index) * cis_parser::Power10(readyScale) : 0;
    // The value is not kept, but the call moves the index past it.
    if (reservedScale != 7) ExtendedSpeed(tuple, index);
  }
  // I/O space.
  if ((features & 8) != 0) {
    const unsigned char io = Byte(tuple, index++);
    configuration->fIOAddressLines = io & 31;
    configuration->fIO8Bit = (io >> 5) & 1;
    configuration->fIO16Bit = (io >> 6) & 1;
    if ((io & 0x80) != 0) {
      const unsigned char ranges = Byte(tuple, index++);
      constexpr unsigned long kSizes[4] = {0, 1, 2, 4};
      // Ranges byte 0x61 means 2 ranges, each with a two-byte start and a one-byte length.
      const unsigned long count = (ranges & 15) + 1ul;
      const unsigned long addressSize = kSizes[(ranges >> 4) & 3];
      const unsigned long lengthSize = kSizes[(ranges >> 6) & 3];
      configuration->fIORanges = static_cast<uint8_t>(std::min(count, 8ul));
      // An entry with several ranges is credited to that many of the latest functions in the
      // bookkeeping at the end.
      fFunctionsToUpdate = static_cast<unsigned char>(std::max<unsigned long>(fFunctionsToUpdate, count));
      // All ranges are read, up to 16, though the record keeps 8; stopping early would leave the
      // index in the middle of the list. Lengths are coded less one, so 7 is stored as 8.
      for (unsigned long r = 0; r < count; ++r) {
        const unsigned long start = Number(tuple, index, addressSize);
        const unsigned long length = Number(tuple, index, lengthSize);
        if (r < 8) {
          configuration->fIOStart[r] = start;
          configuration->fIOLength[r] = length + 1;
        }
      }
    }
  }
  // Interrupt.
  if ((features & 16) != 0) {
    const unsigned char interrupt = Byte(tuple, index++);
    configuration->fInterrupt = interrupt;
    configuration->fInterruptShared = interrupt >> 7;
    // With bit 4 set two more bytes follow. They are stepped over without being kept.
    if ((interrupt & 16) != 0) index += 2;
  }
  // Memory space.
  const unsigned long memory = (features >> 5) & 3;
  if (memory == 1) {
    configuration->fMemoryWindows = 1;
    configuration->fMemoryLength[0] = Short(tuple, index) * 256;
    index += 2;
    configuration->fMemoryCardAddress[0] = 0;
  } else if (memory == 2) {
    configuration->fMemoryWindows = 1;
    configuration->fMemoryLength[0] = Short(tuple, index) * 256;
    configuration->fMemoryCardAddress[0] = Short(tuple, index + 2) * 256;
    index += 4;
  } else if (memory == 3) {
    const unsigned char descriptor = Byte(tuple, index++);
    // Descriptor 0x29 means 2 windows with one-byte lengths, one-byte card addresses and no host
    // addresses. The three bits allow at most 8 windows.
    const unsigned long windows = (descriptor & 7) + 1ul;
    const unsigned long lengthSize = (descriptor >> 3) & 3;
    const unsigned long addressSize = (descriptor >> 5) & 3;
    const bool host = (descriptor & 0x80) != 0;
    configuration->fMemoryWindows = static_cast<uint8_t>(windows);
    for (unsigned long w = 0; w < windows; ++w) {
      configuration->fMemoryLength[w] = static_cast<uint32_t>(Number(tuple, index, lengthSize) * 256);
      configuration->fMemoryCardAddress[w] = static_cast<uint32_t>(Number(tuple, index, addressSize) * 256);
      if (host)
        configuration->fMemoryHostAddress[w] = static_cast<uint32_t>(Number(tuple, index, addressSize) * 256);
    }
  }
  // Miscellaneous.
  if ((features & 0x80) != 0) {
    unsigned char byte = Byte(tuple, index++);
    configuration->fMiscellaneous = byte;
    while ((byte & 0x80) != 0 && index <= fTupleEnd)
      byte = Byte(tuple, index++);
  }
  // Must follow all the field parsing, so that later entries inherit the complete entry.
  if (isDefault) *fDefault = *configuration;
  // Function bookkeeping: indexes count within this record's configuration list.
  const auto position = static_cast<unsigned char>(fCard->GetNumOfCardConfigurations() - 1);
  fLastIndex = position;
  // The range start moves only for the second and later functions. The first keeps 0, so entries
  // that came before its function tuple still belong to it.
  if (fFunctionStarted != 0 && fCard->GetNumOfCardFunctions() > 1) fFirstIndex = position;
  const unsigned long functions = fCard->GetNumOfCardFunctions();
  // Updates the latest functions, counting back from the newest. With entries 0 and 1 after the
  // first function and entry 2 after the second, the first keeps range 0 to 1 and the second gets
  // 2 to 2.
  for (unsigned long n = 0; n < fFunctionsToUpdate && n < functions; ++n) {
    TCardFunction* function = fCard->GetCardFunction(functions - 1 - n);
    function->fConfigurationBase = fConfigurationBase;
    function->fFirstConfiguration = fFirstIndex;
    function->fLastConfiguration = fLastIndex;
  }
  // Further entries now only extend the end of the range, until another function tuple arrives.
  fFunctionStarted = 0;
}

// Version-1 tuple: major, minor, then up to four NUL-terminated strings, the list ending at 0xFF.
void TPCMCIA20Parser::Version1(const unsigned char* tuple) {
  fCard->fV1Major = Byte(tuple, 2);
  fCard->fV1Minor = Byte(tuple, 3);
  // In the order in which the strings stand in the tuple.
  const char* (TCardPCMCIA::*setters[4])(const char*) = {
      &TCardPCMCIA::SetCardManufacturer, &TCardPCMCIA::SetCardProduct, &TCardPCMCIA::SetCardV1String3,
      &TCardPCMCIA::SetCardV1String4};
  unsigned long index = 4;
  for (auto setter : setters) {
    // Strings missing from the tuple are not set at all, while one that is present but empty is
    // set to an empty text.
    if (index > fTupleEnd || tuple[index] == 0xFF) break;
    std::string text;
    // A string without a terminator stops at the last tuple byte.
    while (index <= fTupleEnd && tuple[index] != 0)
      text.push_back(static_cast<char>(tuple[index++]));
    ++index;
    (fCard->*setter)(text.c_str());
  }
}

// Version-2 tuple: version, compliance, data start (4-5), reserved, vendor bytes (8, 9), copy count,
// vendor string from 11 and the information string after it.
void TPCMCIA20Parser::Version2(const unsigned char* tuple) {
  fCard->fDataStart = Short(tuple, 4);
  fCard->fV2VendorSpecific[0] = Byte(tuple, 8);
  fCard->fV2VendorSpecific[1] = Byte(tuple, 9);
  unsigned long index = 11;
  std::string texts[2];
  // Unlike in Version1, both strings are set in any case, as empty texts when the tuple ends
  // before them.
  for (std::string& text : texts) {
    while (index <= fTupleEnd && tuple[index] != 0)
      text.push_back(static_cast<char>(tuple[index++]));
    ++index;
  }
  fCard->SetCardV2Vendor(texts[0].c_str());
  fCard->SetCardV2Info(texts[1].c_str());
}
