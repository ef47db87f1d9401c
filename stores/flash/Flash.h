// The flash hardware interfaces: `TFlash`, through which the flash store reads, writes and erases a
// flash (the internal flash, or a flash card); `TFlashDriver`, which programs the chips of one kind;
// and `TFlashRange`, one contiguous piece of flash on a 32-, 16- or 8-bit wide part of the bus. Flash
// polarity: erased flash reads as all ones, and a write only turns bits from 1 to 0. Every operation
// answers 0 or a negative flash error (stores/flash/FlashErrors.h) and never throws.
#pragma once

#include <cstdint>

#include "base/Memory.h"
#include "base/Protocols.h"

class TCardSocket;
class TCardPCMCIA;
class TFlashRange;

// Virtual addresses: the flash is read through windows from 0x30000000 upward and written through a
// window at 0x34000000 (flash of up to 64 MB) or 0x38000000; windows are mapped in 1 MB sections.
constexpr unsigned long kFlashReadWindow = 0x30000000;
constexpr unsigned long kFlashWriteWindowSmall = 0x34000000;
constexpr unsigned long kFlashWriteWindowLarge = 0x38000000;
constexpr unsigned long kFlashSectionSize = 0x100000;

// The lane masks of the bus: which bytes of each 32-bit bus word belong to a range. The byte at the
// lowest address is lane 0xFF000000.
constexpr unsigned long kLanesAll = 0xFFFFFFFF;
constexpr unsigned long kLanesHigh = 0xFFFF0000;
constexpr unsigned long kLanesLow = 0x0000FFFF;

// What a chip reports when identified; compared whole.
struct SFlashChipInformation {
  unsigned long manufacturer = 0;
  unsigned long device = 0;
  unsigned long needsVpp = 0;   // non-zero: programming needs the voltage on
  unsigned long width = 0;      // chip data width in bytes
  unsigned long size = 0;       // chip size in bytes
  unsigned long blockSize = 0;  // chip erase-block size in bytes

  bool operator==(const SFlashChipInformation& other) const = default;
};

// The programmer of one kind of flash chip. Addresses are write-window virtual addresses.
class TFlashDriver : public TProtocol {
 public:
  static TFlashDriver* New(const char* implementation) {
    return NewProtocolByName<TFlashDriver>("TFlashDriver", implementation);
  }

  virtual bool Identify(unsigned long address, unsigned long laneMask, SFlashChipInformation& info) = 0;
  virtual void CleanUp(TMemoryAllocator& allocator) = 0;
  virtual void Init(TMemoryAllocator& allocator) = 0;
  virtual void InitializeDriverData(TFlashRange& range, TMemoryAllocator& allocator) = 0;
  virtual void CleanUpDriverData(TFlashRange& range, TMemoryAllocator& allocator) = 0;
  virtual void StartReadingArray(TFlashRange& range) = 0;
  virtual void DoneReadingArray(TFlashRange& range) = 0;
  // Programs one bus word on the mask's lanes.
  virtual long Write(unsigned long value, unsigned long mask, unsigned long address, TFlashRange& range) = 0;
  virtual long StartErase(TFlashRange& range, unsigned long address) = 0;
  virtual void ResetBlockStatus(TFlashRange& range, unsigned long address) = 0;
  virtual bool IsEraseComplete(TFlashRange& range, unsigned long address, long& status) = 0;
  virtual long LockBlock(TFlashRange& range, unsigned long address) = 0;
  virtual long BeginWrite(TFlashRange& range, unsigned long address, unsigned long count) = 0;
  virtual long ReportWriteResult(TFlashRange& range, unsigned long address) = 0;
};

// A flash as the flash store sees it: addresses from 0 to the total size. Slots 0 to 36.
class TFlash : public TProtocol {
 public:
  static TFlash* New(const char* implementation) {
    return NewProtocolByName<TFlash>("TFlash", implementation);
  }

  virtual long Read(unsigned long address, unsigned long length, char* buffer) = 0;
  virtual long Write(unsigned long address, unsigned long length, char* buffer) = 0;
  virtual long Erase(unsigned long address) = 0;
  virtual long SuspendErase(unsigned long, unsigned long, unsigned long) = 0;
  virtual long ResumeErase(unsigned long) = 0;
  virtual long DeepSleep(unsigned long) = 0;
  virtual long Wakeup(unsigned long) = 0;
  virtual long Status(unsigned long) = 0;
  virtual long ResetCard() = 0;
  virtual void AcknowledgeReset() = 0;
  virtual long GetPhysResource() = 0;
  virtual void RegisterClientInfo(unsigned long) = 0;
  virtual long GetWriteProtected(unsigned char* isProtected) = 0;
  virtual unsigned long GetWriteErrorAddress() = 0;
  virtual unsigned long GetAttributes() = 0;
  virtual unsigned long GetDataOffset() = 0;
  virtual unsigned long GetTotalSize() = 0;
  virtual unsigned long GetGroupSize() = 0;
  virtual unsigned long GetEraseRegionSize() = 0;
  virtual unsigned long GetChipsPerGroup() = 0;
  virtual unsigned long GetBlocksPerPartition() = 0;
  virtual unsigned long GetMaxConcurrentVppOps() = 0;
  virtual unsigned long GetEraseRegionCurrent() = 0;
  virtual unsigned long GetWriteRegionCurrent() = 0;
  virtual unsigned long GetEraseRegionTime() = 0;
  virtual unsigned long GetWriteAccessTime() = 0;
  virtual unsigned long GetReadAccessTime() = 0;
  virtual unsigned long GetVendorInfo() = 0;
  virtual unsigned long GetSocketNumber() = 0;
  virtual unsigned long VppStatus() = 0;
  virtual unsigned long VppRisingTime() = 0;
  virtual long FlashSpecific(unsigned long selector, void* socket, unsigned long card) = 0;
  virtual long Initialize(TCardSocket* socket, TCardPCMCIA* card, unsigned long extra,
                          unsigned long deviceIndex) = 0;
  virtual long SuspendService() = 0;
  virtual long ResumeService(TCardSocket* socket, TCardPCMCIA* card, unsigned long extra) = 0;
  virtual long Copy(unsigned long from, unsigned long to, unsigned long length) = 0;
  virtual bool IsVirgin(unsigned long address, unsigned long length) = 0;
};

// A flash on no card socket (the internal flash, or one in memory): the power, card and timing slots
// answer 0 (`Status` 1, ready) and do nothing.
class TSocketlessFlash : public TFlash {
 public:
  long SuspendErase(unsigned long, unsigned long, unsigned long) override { return 0; }
  long ResumeErase(unsigned long) override { return 0; }
  long DeepSleep(unsigned long) override { return 0; }
  long Wakeup(unsigned long) override { return 0; }
  long Status(unsigned long) override { return 1; }
  long ResetCard() override { return 0; }
  void AcknowledgeReset() override {}
  long GetPhysResource() override { return 0; }
  void RegisterClientInfo(unsigned long) override {}
  unsigned long GetWriteErrorAddress() override { return 0; }
  unsigned long GetDataOffset() override { return 0; }
  unsigned long GetGroupSize() override { return 0; }
  unsigned long GetChipsPerGroup() override { return 0; }
  unsigned long GetBlocksPerPartition() override { return 0; }
  unsigned long GetMaxConcurrentVppOps() override { return 0; }
  unsigned long GetEraseRegionCurrent() override { return 0; }
  unsigned long GetWriteRegionCurrent() override { return 0; }
  unsigned long GetEraseRegionTime() override { return 0; }
  unsigned long GetWriteAccessTime() override { return 0; }
  unsigned long GetReadAccessTime() override { return 0; }
  unsigned long GetVendorInfo() override { return 0; }
  unsigned long GetSocketNumber() override { return 0; }
  unsigned long VppStatus() override { return 0; }
  unsigned long VppRisingTime() override { return 0; }
  long FlashSpecific(unsigned long, void*, unsigned long) override { return 0; }
  long Initialize(TCardSocket*, TCardPCMCIA*, unsigned long, unsigned long) override { return 0; }
  long SuspendService() override { return 0; }
  long ResumeService(TCardSocket*, TCardPCMCIA*, unsigned long) override { return 0; }
};

// The bank control register: one 11-bit word per system whose data-size bits tell the bus how wide
// the flash being read is.
class TBankControlRegister {
 public:
  // Sets the data-size bits for a lane mask: 0xFFFF sets 0x300, 0xFFFF0000 0x200, 0xFF00 0x500,
  // 0xFF000000 0x400, and 0xFFFFFFFF leaves the register. Any other mask is refused with -10555
  // (with the handheld ROM's behaviour, the positive 10555).
  long SetBankDataSize(unsigned long laneMask);
  void ResetBankDataSize();
  // Keeps the bits outside the mask (within 11 bits) and ors in the value.
  void SetBankControlRegister(unsigned long value, unsigned long mask);
  unsigned long Value() const { return fValue; }

 private:
  unsigned long fValue = 0;
};
extern TBankControlRegister gBankControlRegister;

// The programming voltage: a count of its users.
void InternalVppOn();
void InternalVppOff();  // never below 0
long InternalVppIdleOff(unsigned long flag);
unsigned long InternalVppUsers();

// The pause between polls of an erase: 18430 time units, or a short timer delay of 3686 units at
// interrupt level.
void FlashErasePollPause();

// A big-endian 32-bit word at any alignment.
unsigned long FetchReallyUnalignedWord(const char* address);

// One contiguous piece of flash. Addresses given to a range are flash addresses: the internal flash's
// physical addresses, from the range's flash start. Reads copy from the read window, which shows the
// range's bytes contiguously; writes go to the write window, whose layout depends on the width.
// Ranges take their memory from an allocator: made with `Make`, released with `Delete`.
class TFlashRange {
 public:
  // A range of the width the lane mask gives (4, 2 or 1 lanes); null when memory ran out.
  static TFlashRange* Make(TFlashDriver* driver, unsigned long flashStart, unsigned long readBase,
                           unsigned long writeBase, unsigned long laneMask, const SFlashChipInformation& info,
                           TMemoryAllocator& allocator);

  TFlashRange(TFlashDriver* driver, unsigned long flashStart, unsigned long readBase, unsigned long writeBase,
              unsigned long laneMask, const SFlashChipInformation& info, TMemoryAllocator& allocator);
  // The driver's clean-up of its data, then the range's memory goes back to the allocator.
  virtual void Delete(TMemoryAllocator& allocator);
  virtual ~TFlashRange() = default;
  TFlashRange(const TFlashRange&) = delete;
  TFlashRange& operator=(const TFlashRange&) = delete;

  virtual unsigned long StartOfBlockWriteVirtualAddress(unsigned long address) = 0;
  virtual void AdjustVirtualAddresses(unsigned long delta) = 0;
  virtual long DoWrite(unsigned long address, unsigned long length, const char* buffer) = 0;
  // Resets the bank data size and answers the write address of a flash address.
  virtual unsigned long PrepareForBlockCommand(unsigned long address) = 0;

  bool Contains(unsigned long address) const { return address - fFlashStart < fSize; }
  unsigned long StartOfBlockFlashAddress(unsigned long address) const;
  long StartReadingArray();
  long DoneReadingArray();
  long Read(unsigned long address, unsigned long length, char* buffer);
  long Write(unsigned long address, unsigned long length, const char* buffer);
  void FlushDataCache() {}
  bool IsVirgin(unsigned long address, unsigned long length);
  void ResetAllBlocksStatus();
  long EraseRange();
  long SyncErase(unsigned long address, unsigned long length);
  long StartErase(unsigned long address, unsigned long length);
  bool IsEraseComplete(long& status);
  long LockBlock(unsigned long address);

  TFlashDriver* Driver() const { return fDriver; }
  unsigned long FlashStart() const { return fFlashStart; }
  void SetFlashStart(unsigned long start) { fFlashStart = start; }
  unsigned long ReadVirtualBase() const { return fReadVirtualBase; }
  unsigned long WriteVirtualBase() const { return fWriteVirtualBase; }
  unsigned long LaneMask() const { return fLaneMask; }
  const SFlashChipInformation& ChipInformation() const { return fChipInfo; }
  unsigned long Size() const { return fSize; }
  void SetSize(unsigned long size) { fSize = size; }
  unsigned long ChipsInParallel() const { return fChipsInParallel; }
  unsigned long Lanes() const { return fLanes; }
  unsigned long EraseBlockSize() const { return fEraseBlockSize; }
  uintptr_t& DriverData() { return fDriverData; }

 protected:
  TFlashDriver* fDriver;
  unsigned long fFlashStart;
  unsigned long fReadVirtualBase;
  unsigned long fWriteVirtualBase;
  unsigned long fLaneMask;
  SFlashChipInformation fChipInfo;
  unsigned long fPendingEraseStart = 0;
  unsigned long fPendingEraseLength = 0;
  unsigned long fSize;
  unsigned long fChipsInParallel;
  unsigned long fLanes;
  unsigned long fEraseBlockSize;
  uintptr_t fDriverData = 0;
};
