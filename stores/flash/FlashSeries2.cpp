// The card flash. Reads copy straight from the socket's common memory window; writes and erases go
// through the host card sockets, which AND bytes into the card image and set erased ranges to 0xFF.
// Nothing here reads outside the card image: every read is checked against the card's common memory
// as well as against the total size that the card's device record gives.
#include "stores/flash/FlashSeries2.h"

#include <cstring>
#include <new>

#include "base/Exceptions.h"
#include "stores/cards-standin/CardServices.h"
#include "stores/flash/CardPower.h"
#include "stores/flash/FlashErrors.h"

namespace {

// The flash codes of the cards that can be identified.
struct SFlashCardCode {
  unsigned long vendorId;
  unsigned long partitionCode;
  unsigned long accessTime;  // ns
  unsigned long blocksPerChip;
};

constexpr SFlashCardCode kFlashCardCodes[] = {
    {0x89A0, 1, 150, 32}, {0x89A1, 3, 250, 16}, {0x89A2, 3, 250, 16}, {0x89A6, 1, 100, 16},
    {0x89A7, 1, 100, 8},  {0x89AA, 1, 100, 32}, {0xB088, 1, 100, 32}, {0xB0A8, 1, 100, 16},
};

// A card without device information is taken as this flash.
constexpr unsigned long kDefaultVendorId = 0x89A0;
// The record made for such a card.
constexpr unsigned long kMadeDeviceType = 1;
constexpr unsigned long kMadeSizeCode = 17;  // 64 KB erase blocks
constexpr unsigned long kMadeChipCount = 1;
// A mirroring card reads as fast as its information.
constexpr unsigned long kMirroredAccessTime = 100;
// The socket control words used while identifying and afterwards.
constexpr unsigned long kControlPlain = 0;
constexpr unsigned long kControlMemory = 10;
// The socket's voltage code bit that tells that programming needs its own voltage.
constexpr unsigned long kVoltageProgramming = 1u << 1;
// Bytes 1, 3, ... 31 of attribute memory are compared with common memory.
constexpr unsigned long kMirrorCheckBytes = 32;
// Size and partition codes give 2 ^ (code - 1); codes from 33 on name no size.
constexpr unsigned long kLargestSizeCode = 32;

constexpr unsigned long kRegionCurrent = 60000000;
constexpr unsigned long kEraseRegionTime = 1600000000;
constexpr unsigned long kWriteAccessTime = 1000;
constexpr unsigned long kVppRisingTime = 50000000;

const SFlashCardCode* FindFlashCardCode(unsigned long vendorId) {
  for (const SFlashCardCode& code : kFlashCardCodes)
    if (code.vendorId == vendorId) return &code;
  return nullptr;
}

bool IsValidSizeCode(unsigned long code) {
  return code >= 1 && code <= kLargestSizeCode;
}

// Sets the socket control to the memory word when the identification ends, however it ends.
class TControlOnExit {
 public:
  explicit TControlOnExit(TCardSocket* socket) : fSocket(socket) {}
  ~TControlOnExit() { fSocket->SetControl(kControlMemory); }
  TControlOnExit(const TControlOnExit&) = delete;
  TControlOnExit& operator=(const TControlOnExit&) = delete;

 private:
  TCardSocket* fSocket;
};

}  // namespace

constinit const TClassInfo TFlashSeries2::kClassInfo =
    MakeClassInfo<TFlashSeries2>("TFlashSeries2", "TFlash", kNoCapabilities, kClassVersion1);

// ----- Reading, writing, erasing -----

long TFlashSeries2::Read(unsigned long address, unsigned long length, char* buffer) {
  if (address > fTotalSize || length > fTotalSize - address) return kFlashErrBadParameter;
  if (length == 0) return 0;
  if (fSocket == nullptr) return kFlashErrBadParameter;
  unsigned long offset = PhysicalOffset(address);
  unsigned long common = HostCardCommonSize(fSocket->SocketNumber());
  if (offset > common || length > common - offset) return kFlashErrBadParameter;
  std::memcpy(buffer, reinterpret_cast<const char*>(fFlashStart + address), length);
  return 0;
}

long TFlashSeries2::Write(unsigned long address, unsigned long length, char* buffer) {
  if (address > fTotalSize || length > fTotalSize - address) return kFlashErrBadParameter;
  if (CheckWriteProtected()) return kFlashErrWriteProtected;
  fWriteErrorAddress = 0;
  if (HostCardFlashWrite(GetSocketNumber(), PhysicalOffset(address), buffer, length) != 0) {
    fWriteErrorAddress = fFlashStart + address;
    return kFlashErrWriteFailed;
  }
  return 0;
}

long TFlashSeries2::Erase(unsigned long address) {
  unsigned long region = GetEraseRegionSize();
  if (address >= fTotalSize || region == 0) return kFlashErrBadParameter;
  if (CheckWriteProtected()) return kFlashErrWriteProtected;
  unsigned long start = address - address % region;
  if (HostCardFlashErase(GetSocketNumber(), PhysicalOffset(start), region) != 0) {
    fEraseErrorAddress = fFlashStart + start;
    return kFlashErrEraseFailed;
  }
  return 0;
}

long TFlashSeries2::SuspendErase(unsigned long, unsigned long, unsigned long) {
  return kFlashErrEraseSuspend;
}

long TFlashSeries2::DeepSleep(unsigned long) {
  return kFlashErrNotSupported;
}

long TFlashSeries2::Wakeup(unsigned long) {
  return kFlashErrNotSupported;
}

long TFlashSeries2::Copy(unsigned long, unsigned long, unsigned long) {
  return kFlashErrNotSupported;
}

long TFlashSeries2::Status(unsigned long address) {
  return address < fTotalSize ? 1 : kFlashErrBadParameter;
}

long TFlashSeries2::ResetCard() {
  if (fSocket != nullptr) fSocket->PCMCIAReset();
  return 0;
}

// ----- Protection and figures -----

bool TFlashSeries2::CheckWriteProtected() const {
  if (fSocket == nullptr || fSocket->IsIOInteface()) return false;
  return fSocket->IsWriteProtected();
}

long TFlashSeries2::GetWriteProtected(unsigned char* isProtected) {
  if (isProtected != nullptr) *isProtected = CheckWriteProtected() ? 1 : 0;
  return 0;
}

unsigned long TFlashSeries2::PhysicalOffset(unsigned long address) const {
  unsigned long base = fSocket != nullptr ? fSocket->CommonMemBaseAddr() : 0;
  return fFlashStart + address - base;
}

unsigned long TFlashSeries2::GetMaxConcurrentVppOps() {
  return fSocket != nullptr ? fSocket->VppMaxCurrent() / kRegionCurrent : 0;
}

unsigned long TFlashSeries2::GetEraseRegionCurrent() {
  return kRegionCurrent;
}

unsigned long TFlashSeries2::GetWriteRegionCurrent() {
  return kRegionCurrent;
}

unsigned long TFlashSeries2::GetEraseRegionTime() {
  return kEraseRegionTime;
}

unsigned long TFlashSeries2::GetWriteAccessTime() {
  return kWriteAccessTime;
}

unsigned long TFlashSeries2::GetSocketNumber() {
  return fSocket != nullptr ? static_cast<unsigned long>(fSocket->SocketNumber()) : 0;
}

unsigned long TFlashSeries2::VppRisingTime() {
  if ((fAttributes & kAttributeNoVpp) != 0 || fSocket == nullptr) return 0;
  return (fSocket->VppVoltageSpec() & kVoltageProgramming) != 0 ? kVppRisingTime : 0;
}

// ----- Start -----

long TFlashSeries2::FlashSpecific(unsigned long selector, void* socket, unsigned long card) {
  if (selector != kSelectIdentify) return 0;
  if (socket == nullptr || card == 0) return kFlashErrBadParameter;
  fSocket = static_cast<TCardSocket*>(socket);
  return IdentifyCard(reinterpret_cast<TCardPCMCIA*>(card), kAnyDevice);
}

long TFlashSeries2::Initialize(TCardSocket* socket, TCardPCMCIA* card, unsigned long /*extra*/,
                               unsigned long deviceIndex) {
  fStateFlags = kInitialStateFlags;
  if (socket == nullptr || card == nullptr) return kFlashErrBadParameter;
  fSocket = socket;
  fAttributeAddress = socket->AttributeMemBaseAddr();
  long result = IdentifyCard(card, deviceIndex);
  if (result != 0) return result;
  int number = socket->SocketNumber();
  VccOn(number, 0);
  VccOff(number);
  fStateFlags = (fStateFlags | kStatePowered) & ~kStateIdle;
  return 0;
}

// ----- Identifying the card -----

long TFlashSeries2::IdentifyCard(TCardPCMCIA* card, unsigned long deviceIndex) {
  if (fSocket == nullptr || card == nullptr) return kFlashErrBadParameter;
  if (fAttributeAddress == 0) fAttributeAddress = fSocket->AttributeMemBaseAddr();
  TControlOnExit control(fSocket);
  long result = kFlashErrIdentifyFailed;
  TExceptionHandler handler;
  if (handler.Run([&] { result = IdentifyDevice(card, deviceIndex); }) != nullptr)
    return kFlashErrIdentifyFailed;
  return result;
}

// Whether bytes 1, 3, ... 31 of attribute memory equal the same bytes of common memory.
bool TFlashSeries2::MirrorsInformation() const {
  unsigned long common = fSocket->CommonMemBaseAddr();
  if (fAttributeAddress == 0 || common == 0) return false;
  if (HostCardCommonSize(fSocket->SocketNumber()) < kMirrorCheckBytes) return false;
  const auto* attribute = reinterpret_cast<const unsigned char*>(fAttributeAddress);
  const auto* memory = reinterpret_cast<const unsigned char*>(common);
  for (unsigned long i = 1; i < kMirrorCheckBytes; i += 2)
    if (attribute[i] != memory[i]) return false;
  return true;
}

long TFlashSeries2::IdentifyDevice(TCardPCMCIA* card, unsigned long deviceIndex) {
  // 1. The vendor id: from the device record, else assumed for a card that can be written.
  TCardDevice* device = card->GetCardDevice(deviceIndex);
  fVendorId = 0;
  if (device != nullptr) {
    fVendorId = device->VendorId();
  } else if (fSocket->IsIOInteface() || !fSocket->IsWriteProtected()) {
    fSocket->SetControl(kControlPlain);
    fVendorId = kDefaultVendorId;
  }
  fSocket->SetControl(kControlMemory);
  // 2. The flash code.
  const SFlashCardCode* code = FindFlashCardCode(fVendorId);
  if (code == nullptr) return kFlashErrUnknownCard;
  fReadAccessTime = code->accessTime;
  fBlocksPerChip = code->blocksPerChip;
  // 3. Programming that needs no voltage of its own makes the card read-only here.
  if ((fSocket->VppVoltageSpec() & kVoltageProgramming) == 0) fAttributes |= kAttributeReadOnly;
  // 4. A card that mirrors its information into common memory.
  if (MirrorsInformation()) {
    fStateFlags |= kStateMirrored;
    fAttributes = (fAttributes & ~kAttributeReadOnly) | kAttributeMirrored;
    card->SetFlags(card->Flags() | TCardPCMCIA::kMirroredInformation);
    fReadAccessTime = kMirroredAccessTime;
  }
  // 5. A card without device information gets a record of the assumed flash.
  if (device == nullptr) {
    device = new (std::nothrow) TCardDevice;
    if (device == nullptr) return kFlashErrNoMemory;
    device->fBase = 0;
    device->fSize = 0;
    device->fAccessTime = fReadAccessTime;
    device->fDeviceType = kMadeDeviceType;
    device->SetVendorId(fVendorId);
    device->fSizeCode = kMadeSizeCode;
    device->fPartitionCode = code->partitionCode;
    device->fChipCount = kMadeChipCount;
    card->AddCardDevice(device);
  }
  // 6. The geometry. A size code of 0, or of 33 and above, names no erase-block size.
  if (!IsValidSizeCode(device->fSizeCode)) return kFlashErrUnknownCard;
  fChipEraseBlockSize = 1UL << (device->fSizeCode - 1);
  fGroupSize = fChipEraseBlockSize * fBlocksPerChip;
  fChipsPerGroup = device->fChipCount * 2;
  fBlocksPerPartition = IsValidSizeCode(device->fPartitionCode) ? 1UL << (device->fPartitionCode - 1) : 1;
  // 7. The total size: the record's, else for a writable card what the card image holds beyond the
  // device's base.
  fTotalSize = device->fSize;
  if (fTotalSize == 0 && !CheckWriteProtected()) {
    unsigned long common = HostCardCommonSize(GetSocketNumber());
    fTotalSize = common > device->fBase ? common - device->fBase : 0;
    device->fSize = fTotalSize;
    card->SetCommonMemorySize(fTotalSize);
  }
  fGroupCount = fTotalSize / fGroupSize;
  // 8. A mirroring card keeps its information in its first erase region, which stores leave alone.
  fDataOffset = 0;
  if ((fStateFlags & kStateMirrored) != 0 && (fStateFlags & kStateReserveFirst) != 0 &&
      (card->Flags() & TCardPCMCIA::kNoReservedRegion) == 0 && deviceIndex == 0 &&
      card->ReservedStart() == 0 && device->fBase == 0)
    card->SetReservedStart(fChipEraseBlockSize * fChipsPerGroup);
  unsigned long reserved = card->ReservedStart();
  if (reserved != 0 && reserved >= device->fBase && reserved - device->fBase < fTotalSize) {
    fTotalSize -= reserved - device->fBase;
    fDataOffset = reserved - device->fBase;
  }
  // 9. Where the usable flash begins.
  fFlashStart = fSocket->CommonMemBaseAddr() + device->fBase + fDataOffset;
  return 0;
}
