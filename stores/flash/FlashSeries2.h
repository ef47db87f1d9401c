// The flash of a flash memory PC card: a `TFlash` that identifies the card's flash from its device
// record, knows its geometry, reads the card's common memory through the socket's window and writes
// and erases it through the host card sockets (stores/cards-standin/CardServices.h). Card handlers make
// one for flash and memory cards; the store manager hands it to the card's flash store. Addresses are
// offsets from the flash start, which is the common memory base + the device's base + the data offset.
#pragma once

#include "stores/flash/Flash.h"

class TCardSocket;
class TCardPCMCIA;

class TFlashSeries2 : public TFlash {
 public:
  static const TClassInfo kClassInfo;

  // Attribute bits.
  static constexpr unsigned long kAttributeNoVpp = 1u << 4;  // programming needs no separate voltage
  static constexpr unsigned long kAttributeMirrored = 48;    // set for a card that mirrors its information
  static constexpr unsigned long kAttributeReadOnly = 1u << 7;
  // State flag bits.
  static constexpr unsigned long kStateIdle = 1u << 0;
  static constexpr unsigned long kStatePowered = 1u << 1;  // powered once since the last reset
  static constexpr unsigned long kStateMirrored = 1u << 3;
  static constexpr unsigned long kStateReserveFirst = 1u << 4;  // may reserve the first erase region
  static constexpr unsigned long kInitialAttributes = 13;
  static constexpr unsigned long kInitialStateFlags = 19;
  // `FlashSpecific` selector that takes a socket and identifies its card.
  static constexpr unsigned long kSelectIdentify = 0;
  // The device index that `FlashSpecific` identifies.
  static constexpr unsigned long kAnyDevice = 0xFFFFFFFF;

  TFlashSeries2() = default;

  long Read(unsigned long address, unsigned long length, char* buffer) override;
  long Write(unsigned long address, unsigned long length, char* buffer) override;
  long Erase(unsigned long address) override;
  long SuspendErase(unsigned long, unsigned long, unsigned long) override;
  long ResumeErase(unsigned long) override { return 0; }
  long DeepSleep(unsigned long) override;
  long Wakeup(unsigned long) override;
  long Status(unsigned long address) override;
  long ResetCard() override;
  void AcknowledgeReset() override { fStateFlags &= ~kStatePowered; }
  long GetPhysResource() override { return 0; }
  void RegisterClientInfo(unsigned long) override {}
  long GetWriteProtected(unsigned char* isProtected) override;
  unsigned long GetWriteErrorAddress() override { return fWriteErrorAddress; }
  unsigned long GetAttributes() override { return fAttributes; }
  unsigned long GetDataOffset() override { return fDataOffset; }
  unsigned long GetTotalSize() override { return fTotalSize; }
  unsigned long GetGroupSize() override { return fGroupSize * fChipsPerGroup; }
  unsigned long GetEraseRegionSize() override { return fChipEraseBlockSize * fChipsPerGroup; }
  unsigned long GetChipsPerGroup() override { return fChipsPerGroup; }
  unsigned long GetBlocksPerPartition() override { return fBlocksPerPartition; }
  unsigned long GetMaxConcurrentVppOps() override;
  unsigned long GetEraseRegionCurrent() override;
  unsigned long GetWriteRegionCurrent() override;
  unsigned long GetEraseRegionTime() override;
  unsigned long GetWriteAccessTime() override;
  unsigned long GetReadAccessTime() override { return fReadAccessTime; }
  unsigned long GetVendorInfo() override { return fVendorId; }
  unsigned long GetSocketNumber() override;
  unsigned long VppStatus() override { return 0; }
  unsigned long VppRisingTime() override;
  long FlashSpecific(unsigned long selector, void* socket, unsigned long card) override;
  long Initialize(TCardSocket* socket, TCardPCMCIA* card, unsigned long extra,
                  unsigned long deviceIndex) override;
  long SuspendService() override { return 0; }
  long ResumeService(TCardSocket*, TCardPCMCIA*, unsigned long) override { return 0; }
  long Copy(unsigned long from, unsigned long to, unsigned long length) override;
  bool IsVirgin(unsigned long, unsigned long) override { return false; }

  // Identifies the card's flash from its device record of that index (made when the card has none),
  // and sets the geometry and the flash start. 0, -10501 for a flash not known, -10059 when an
  // exception ends it.
  long IdentifyCard(TCardPCMCIA* card, unsigned long deviceIndex);
  // False for a socket with an I/O card, else the socket's write protection.
  bool CheckWriteProtected() const;
  // The offset in common memory of a flash address.
  unsigned long PhysicalOffset(unsigned long address) const;

  unsigned long FlashStart() const { return fFlashStart; }
  unsigned long StateFlags() const { return fStateFlags; }
  unsigned long GroupCount() const { return fGroupCount; }
  unsigned long BlocksPerChip() const { return fBlocksPerChip; }
  unsigned long ChipEraseBlockSize() const { return fChipEraseBlockSize; }
  unsigned long EraseErrorAddress() const { return fEraseErrorAddress; }

 private:
  long IdentifyDevice(TCardPCMCIA* card, unsigned long deviceIndex);
  bool MirrorsInformation() const;

  TCardSocket* fSocket = nullptr;
  unsigned long fAttributeAddress = 0;  // the card's information in attribute memory
  unsigned long fFlashStart = 0;
  unsigned long fVendorId = 0;  // manufacturer in the high byte, device in the low byte
  unsigned long fAttributes = kInitialAttributes;
  unsigned long fGroupSize = 0;  // one chip's size
  unsigned long fChipEraseBlockSize = 0;
  unsigned long fGroupCount = 0;
  unsigned long fChipsPerGroup = 0;
  unsigned long fBlocksPerPartition = 0;
  unsigned long fReadAccessTime = 0;  // ns
  unsigned long fTotalSize = 0;
  unsigned long fDataOffset = 0;  // bytes skipped at the start of the card's device
  unsigned long fWriteErrorAddress = 0;
  unsigned long fEraseErrorAddress = 0;
  unsigned long fStateFlags = kInitialStateFlags;
  unsigned long fBlocksPerChip = 0;
};
