// The internal flash: the `TFlash` over the flash chips behind the flash bank and the I/O bank. It
// finds the chips through flash drivers, describes each contiguous piece as a range, hides the first
// erase block as reserved, and maps virtual erase blocks onto physical ones with one spare, so that
// erasing a block rotates it with the spare. Every physical block starts with a 4-byte tag (big-endian
// virtual block number, then status) that makes the map readable again after a power cut:
//
//   number  status  meaning
//   n       0x00FF  the block holds virtual block n
//   n       0x000F  the block holding virtual block n is being replaced
//   0       0x0000  retired, waiting to be erased
//   0xFFFF  0xFFFF  erased: the spare
//
// Clients see the tag as the first 4 bytes of each virtual block and keep their data clear of it.
#pragma once

#include "kernel/KernelHost.h"
#include "kernel/UserSemaphores.h"
#include "stores/flash/Flash.h"

constexpr unsigned long kFlashTagBytes = 4;
constexpr unsigned short kTagHolds = 0x00FF;
constexpr unsigned short kTagInTransit = 0x000F;
constexpr unsigned short kTagRetired = 0x0000;
constexpr unsigned short kTagErased = 0xFFFF;
constexpr unsigned short kNoBlock = 0xFFFF;

class TNewInternalFlash : public TSocketlessFlash {
 public:
  static const TClassInfo kClassInfo;

  void Delete();

  long Read(unsigned long address, unsigned long length, char* buffer) override;
  long Write(unsigned long address, unsigned long length, char* buffer) override;
  long Erase(unsigned long address) override;
  long GetWriteProtected(unsigned char* isProtected) override;
  unsigned long GetAttributes() override;
  unsigned long GetTotalSize() override;
  unsigned long GetEraseRegionSize() override { return fBlockSize; }
  long Copy(unsigned long from, unsigned long to, unsigned long length) override;
  bool IsVirgin(unsigned long address, unsigned long length) override;

  // Full start-up: configuration, the block map read from the tags. A map that is not valid is -10615:
  // a flash that holds nothing beyond its tags (a new one, or one whose clobber was cut short) is
  // clobbered first; any other is refused and left as it is (`IsRefused`).
  long Init(TMemoryAllocator* allocator);
  // Configuration only; with the option the read and write windows are mapped.
  long InitForReservedBlock(TMemoryAllocator* allocator, bool mapWindows);
  // Configuration and a block map not yet read, for a flash about to be clobbered.
  long InitForWipe(TMemoryAllocator* allocator);
  void CleanUp();
  // Erases everything and tags every block afresh, under the semaphore.
  long Clobber();
  // Whether the erase in progress, if any, has finished (waiting for it when asked); `status` gets
  // its result.
  bool CheckEraseCompletion(long& status, bool wait);
  long CopyUsingBuffer(unsigned long from, unsigned long to, unsigned long length, char* buffer,
                       unsigned long bufferSize);
  long ReadPhysical(unsigned long address, unsigned long length, char* buffer);
  long WritePhysical(unsigned long address, unsigned long length, const char* buffer);
  long SyncErasePhysicalBlock(unsigned long address);
  bool FindRange(unsigned long address, TFlashRange*& range);
  void TurnPowerOn();
  void TurnPowerOff();
  bool EraseActive();

  // A flash whose map was refused answers -10615 to every read, write and erase until it is clobbered.
  bool IsRefused() const { return fRefused; }
  // A flash whose rotation or clobber failed and asked for a reboot that did not come answers -10069
  // to every write, erase and clobber: the flash is left as the failure found it.
  bool IsStopped() const { return fStopped; }

  unsigned long RangeCount() const { return fRangeCount; }
  TFlashRange* RangeAt(unsigned long index) const { return fRanges[index]; }
  unsigned long BlockSize() const { return fBlockSize; }
  unsigned long BlockCount() const { return fBlockCount; }
  unsigned long SpareBlock() const { return fSpare; }
  // The physical block of a virtual block, kNoBlock when it has none.
  unsigned long PhysicalBlock(unsigned long virtualBlock) const { return fMap[virtualBlock]; }

 private:
  static constexpr unsigned long kMaxRanges = 3;
  static constexpr unsigned long kMaxDrivers = 6;

  long InternalInit(TMemoryAllocator* allocator, bool mapWindows);
  long FindDrivers();
  long AllowedBanks(bool& flashBank, bool& ioBank);
  long AddBankRanges(unsigned long physical, bool wholeBankOnly, unsigned long& flashAddress,
                     unsigned long& readBase, unsigned long& writeBase);
  long AddRange(TFlashDriver* driver, unsigned long laneMask, const SFlashChipInformation& info,
                unsigned long physical, unsigned long& flashAddress, unsigned long& readBase,
                unsigned long& writeBase);
  long GatherBlockMappingInfo(unsigned long& code, unsigned long& odd, unsigned long& free,
                              unsigned long& transit, unsigned long& missing);
  long SetupVirtualMappings();
  bool HoldsOnlyTags();
  long InternalClobber();
  long ReadTag(unsigned long block, unsigned long& number, unsigned long& status);
  long WriteTag(unsigned long block, unsigned long number, unsigned long status);
  long WaitForErase(long& status);
  // Asks for a reboot (after powering off, when asked); when it returns, stops the flash: -10069.
  long RebootFailed(bool powerOff);
  template <class Operation>
  long ReadWrite(unsigned long address, unsigned long length, char* buffer, Operation operation);
  template <class Operation>
  long ReadWritePhysical(unsigned long address, unsigned long length, char* buffer, Operation operation);
  long Lock();
  void Unlock();

  TMemoryAllocator* fAllocator = nullptr;
  unsigned long fRangeCount = 0;
  unsigned long fTotal = 0;
  unsigned long fBlockSize = 0;
  unsigned long fDriverCount = 0;
  TFlashDriver* fDrivers[kMaxDrivers] = {};
  TFlashRange* fRanges[kMaxRanges] = {};
  TFlashRange* fErasingRange = nullptr;
  long fLastEraseResult = 0;
  TBankControlRegister* fBankControl = nullptr;
  bool fMapWindows = false;
  bool fNeedsVpp = false;
  unsigned short* fMap = nullptr;  // one entry per virtual block: its physical block
  unsigned long fBlockCount = 0;
  unsigned long fSpare = kNoBlock;
  TULockingSemaphore* fSemaphore = nullptr;
  bool fRefused = false;
  bool fStopped = false;
};

extern TNewInternalFlash* gInternalFlash;
extern unsigned long gInternalFlashStoreSize;
extern bool gInternalFlashNeedsVpp;

// True while an erase started by the internal flash has not finished.
bool IsInternalFlashEraseActive();
// Builds an internal flash with the global allocator, erases and tags everything, and cleans up.
long ClobberInternalFlash();
