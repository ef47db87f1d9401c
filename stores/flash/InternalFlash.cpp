// The internal flash. Start-up, in order: the semaphore; the flash drivers (the ROM extensions' are
// looked at but none is loaded, so the host driver is made); the banks the ROM extensions allow; the
// ranges found in the flash bank and then the I/O bank; the first erase block reserved; the block map
// read from the tags. Erasing a virtual block v held by physical block p rotates it with the spare s:
//
//   1. p is tagged (v, 0x000F): in transit
//   2. s is tagged (v, 0x00FF): s now holds v, erased
//   3. p is tagged (0, 0x0000): retired
//   4. the erase of p starts and p becomes the spare
//
// so that a cut anywhere leaves tags from which the map is read again with v reading as before or
// erased. A failure in the middle of a rotation or a clobber asks for a reboot; when the reboot does
// not come (a protected monitor call runs, or the host's reset hook returns) the call ends with -10069
// and the flash is touched no more.
#include "stores/flash/InternalFlash.h"

#include <cstring>
#include <new>

#include "base/RomBugs.h"
#include "kernel/host/KernelErrors.h"
#include "kernel/host/Reboot.h"
#include "stores/BigEndian.h"
#include "stores/flash/FlashErrors.h"
#include "stores/flash/HostFlash.h"
#include "stores/flash/HostFlashDriver.h"
#include "stores/flash/RExConfig.h"

TNewInternalFlash* gInternalFlash = nullptr;
unsigned long gInternalFlashStoreSize = 0;
bool gInternalFlashNeedsVpp = false;

constinit const TClassInfo TNewInternalFlash::kClassInfo =
    MakeClassInfo<TNewInternalFlash>("TNewInternalFlash", "TFlash", kNoCapabilities, kClassVersion1);

namespace {

constexpr unsigned long kByteLanes[4] = {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF};
constexpr unsigned long kFlsaVersion = 1;
constexpr unsigned long kFlsaMaxBanks = 2;
constexpr unsigned long kCopyBufferSize = 256;
constexpr unsigned long kCheckBufferSize = 1024;

unsigned long WholeSections(unsigned long bytes) {
  return (bytes + kFlashSectionSize - 1) / kFlashSectionSize * kFlashSectionSize;
}

bool ValidMapCode(unsigned long code) {
  return code == 1 || code == 2 || code == 3 || code == 4 || code == 11;
}

}  // namespace

// ----- Locking and power -----

long TNewInternalFlash::Lock() {
  return fSemaphore != nullptr ? fSemaphore->Acquire(0) : kFlashErrNone;
}

void TNewInternalFlash::Unlock() {
  if (fSemaphore != nullptr) fSemaphore->Release();
}

void TNewInternalFlash::TurnPowerOn() {
  if (fNeedsVpp && !IsSuperMode()) InternalVppOn();
}

void TNewInternalFlash::TurnPowerOff() {
  if (fNeedsVpp && !IsSuperMode()) InternalVppOff();
}

long TNewInternalFlash::RebootFailed(bool powerOff) {
  if (powerOff)
    PowerOffAndReboot(kFlashErrRebootStopped);
  else
    Reboot(0, 0, false);
  // The reboot did not come: leave the flash as it is.
  fStopped = true;
  return kFlashErrRebootStopped;
}

// ----- Start-up -----

long TNewInternalFlash::FindDrivers() {
  // Drivers named by the ROM extensions are walked but not loaded.
  for (unsigned long slot = kRExSlotCount; slot-- > 0;) {
    unsigned long length = 0, iterator = 0;
    while (FlashNextRExConfigEntry(slot, kRExConfigFlashDriver, &length, &iterator) != nullptr) {
    }
  }
  if (fDriverCount == 0) {
    TFlashDriver* driver = NewProtocolFrom<TFlashDriver>(*DefaultFlashDriverClassInfo());
    if (driver == nullptr) return kFlashErrNoMemory;
    driver->Init(*fAllocator);
    fDrivers[fDriverCount++] = driver;
  }
  return kFlashErrNone;
}

// The 'flsa' entry of version 1 (big-endian words): version, count (at most 2), then each allowed
// bank's physical address. An entry of another version is ignored.
long TNewInternalFlash::AllowedBanks(bool& flashBank, bool& ioBank) {
  flashBank = ioBank = true;
  unsigned long length = 0;
  const auto* entry =
      static_cast<const unsigned char*>(FlashLastRExConfigEntry(kRExConfigFlashBanks, &length));
  if (entry != nullptr && length >= 4 && GetBigEndian32(entry) == kFlsaVersion) {
    if (length < 8) return kFlashErrBadConfiguration;
    unsigned long count = GetBigEndian32(entry + 4);
    if (count > kFlsaMaxBanks || length < 8 + 4 * count) return kFlashErrBadConfiguration;
    flashBank = ioBank = false;
    for (unsigned long i = 0; i < count; ++i) {
      unsigned long bank = GetBigEndian32(entry + 8 + 4 * i);
      if (bank == kFlashBankPhysical)
        flashBank = true;
      else if (bank == kIOBankPhysical)
        ioBank = true;
      else
        return kFlashErrBadConfiguration;
    }
    if (ioBank && !flashBank) return kFlashErrBadConfiguration;
  }
  if (ioBank) {
    for (unsigned long index = 0; index < kRExSlotCount; ++index)
      if (FlashRExAddress(index) == kIOBankPhysical) ioBank = false;
  }
  return kFlashErrNone;
}

long TNewInternalFlash::AddRange(TFlashDriver* driver, unsigned long laneMask,
                                 const SFlashChipInformation& info, unsigned long physical,
                                 unsigned long& flashAddress, unsigned long& readBase,
                                 unsigned long& writeBase) {
  if (fRangeCount == kMaxRanges) return kFlashErrBadConfiguration;
  TFlashRange* range =
      TFlashRange::Make(driver, flashAddress, readBase, writeBase, laneMask, info, *fAllocator);
  if (range == nullptr) return kFlashErrNoMemory;
  fRanges[fRangeCount++] = range;
  unsigned long readSpan = WholeSections(range->Size());
  unsigned long writeSpan = WholeSections(range->Size() * 4 / range->Lanes());
  if (fMapWindows) {
    for (unsigned long at = 0; at < readSpan; at += kFlashSectionSize)
      AddNewSecPNJT(readBase + at, physical + at, 0, 0, false);
    for (unsigned long at = 0; at < writeSpan; at += kFlashSectionSize)
      AddNewSecPNJT(writeBase + at, physical + at, 0, 0, false);
  }
  flashAddress += range->Size();
  readBase += readSpan;
  writeBase += writeSpan;
  if (range->EraseBlockSize() > fBlockSize) fBlockSize = range->EraseBlockSize();
  if (info.needsVpp != 0) fNeedsVpp = true;
  range->ResetAllBlocksStatus();
  return kFlashErrNone;
}

// Identifies the chips at the bank's write window: a 32-bit bank first (the same chip on both halves
// or on all four byte lanes); otherwise, unless only a whole bank will do, each half in turn, the low
// one required, as a 16-bit range (one chip on the half, or the same chip on both its byte lanes) or
// an 8-bit range on the half's upper byte lane.
long TNewInternalFlash::AddBankRanges(unsigned long physical, bool wholeBankOnly, unsigned long& flashAddress,
                                      unsigned long& readBase, unsigned long& writeBase) {
  const unsigned long window = writeBase;
  if (fMapWindows) AddNewSecPNJT(window, physical, 0, 0, false);
  for (unsigned long i = 0; i < fDriverCount; ++i) {
    TFlashDriver* driver = fDrivers[i];
    SFlashChipInformation high, low;
    if (driver->Identify(window, kLanesHigh, high) && driver->Identify(window, kLanesLow, low) && high == low)
      return AddRange(driver, kLanesAll, high, physical, flashAddress, readBase, writeBase);
    SFlashChipInformation lanes[4];
    bool all = true;
    for (int lane = 0; lane < 4 && all; ++lane)
      all = driver->Identify(window, kByteLanes[lane], lanes[lane]) && lanes[lane] == lanes[0];
    if (all) return AddRange(driver, kLanesAll, lanes[0], physical, flashAddress, readBase, writeBase);
  }
  if (wholeBankOnly) return kFlashErrNone;
  for (unsigned long half : {kLanesLow, kLanesHigh}) {
    unsigned long upper = half == kLanesLow ? 0x0000FF00 : 0xFF000000;
    unsigned long lower = half == kLanesLow ? 0x000000FF : 0x00FF0000;
    bool found = false;
    for (unsigned long i = 0; i < fDriverCount && !found; ++i) {
      TFlashDriver* driver = fDrivers[i];
      SFlashChipInformation info, other;
      if (driver->Identify(window, half, info) || (driver->Identify(window, upper, info) &&
                                                   driver->Identify(window, lower, other) && info == other)) {
        long result = AddRange(driver, half, info, physical, flashAddress, readBase, writeBase);
        if (result != kFlashErrNone) return result;
        found = true;
      }
    }
    for (unsigned long i = 0; i < fDriverCount && !found; ++i) {
      SFlashChipInformation info;
      if (fDrivers[i]->Identify(window, upper, info)) {
        long result = AddRange(fDrivers[i], upper, info, physical, flashAddress, readBase, writeBase);
        if (result != kFlashErrNone) return result;
        found = true;
      }
    }
    if (!found && half == kLanesLow) return kFlashErrBadConfiguration;
  }
  return kFlashErrNone;
}

long TNewInternalFlash::InternalInit(TMemoryAllocator* allocator, bool mapWindows) {
  if (fAllocator != nullptr) CleanUp();  // started before: begin afresh
  fAllocator = allocator;
  fRangeCount = fDriverCount = 0;
  fTotal = fBlockSize = fBlockCount = 0;
  fSpare = kNoBlock;
  fErasingRange = nullptr;
  fLastEraseResult = 0;
  fNeedsVpp = fRefused = fStopped = false;
  if (!IsSuperMode()) {
    void* memory = allocator->Allocate(sizeof(TULockingSemaphore));
    if (memory == nullptr) return kFlashErrNoMemory;
    fSemaphore = new (memory) TULockingSemaphore;
    long result = fSemaphore->Init();
    if (result == kOSErrNotATask) {
      // No task system runs (host-level use on one thread): nothing can contend for the flash, so it
      // goes without a lock.
      fSemaphore->~TULockingSemaphore();
      allocator->Deallocate(fSemaphore);
      fSemaphore = nullptr;
    } else if (result != kFlashErrNone) {
      return result;
    }
  }
  fMapWindows = mapWindows;
  fBankControl = &gBankControlRegister;
  long result = FindDrivers();
  if (result != kFlashErrNone) return result;
  bool flashBank = false, ioBank = false;
  result = AllowedBanks(flashBank, ioBank);
  if (result != kFlashErrNone) return result;

  unsigned long flashAddress = 0;
  unsigned long readBase = kFlashReadWindow;
  unsigned long writeBase = InternalFlashWriteWindow();
  if (flashBank) {
    result = AddBankRanges(kFlashBankPhysical, false, flashAddress, readBase, writeBase);
    if (result != kFlashErrNone) return result;
  }
  if (ioBank) {
    result = AddBankRanges(kIOBankPhysical, true, flashAddress, readBase, writeBase);
    if (result != kFlashErrNone) return result;
  }
  if (fRangeCount == 0 || fBlockSize == 0 || flashAddress / fBlockSize < 3) return kFlashErrNoFlash;

  // The first erase block is reserved: the first range starts one block later, every later range's
  // flash addresses move down by one block.
  fTotal = flashAddress - fBlockSize;
  fRanges[0]->SetSize(fRanges[0]->Size() - fBlockSize);
  fRanges[0]->AdjustVirtualAddresses(fBlockSize);
  for (unsigned long i = 1; i < fRangeCount; ++i)
    fRanges[i]->SetFlashStart(fRanges[i]->FlashStart() - fBlockSize);
  fBlockCount = fTotal / fBlockSize;
  gInternalFlashNeedsVpp = fNeedsVpp;
  gInternalFlashStoreSize = fTotal - fBlockSize;
  gInternalFlash = this;
  return kFlashErrNone;
}

long TNewInternalFlash::InitForReservedBlock(TMemoryAllocator* allocator, bool mapWindows) {
  return InternalInit(allocator, mapWindows);
}

long TNewInternalFlash::InitForWipe(TMemoryAllocator* allocator) {
  long result = InternalInit(allocator, false);
  if (result != kFlashErrNone) return result;
  fMap = static_cast<unsigned short*>(fAllocator->Allocate((fBlockCount - 1) * sizeof(unsigned short)));
  return fMap != nullptr ? kFlashErrNone : kFlashErrNoMemory;
}

long TNewInternalFlash::Init(TMemoryAllocator* allocator) {
  long result = InitForWipe(allocator);
  if (result != kFlashErrNone) return result;
  result = SetupVirtualMappings();
  if (result != kFlashErrMapInvalid) return result;
  // Only a flash without data may be wiped here; any other keeps its bytes for recovery.
  if (!HoldsOnlyTags()) {
    fRefused = true;
    return result;
  }
  long clobbered = Clobber();
  return clobbered == kFlashErrRebootStopped ? clobbered : kFlashErrMapInvalid;
}

void TNewInternalFlash::Delete() {
  CleanUp();
}

void TNewInternalFlash::CleanUp() {
  for (unsigned long i = 0; i < fRangeCount; ++i)
    fRanges[i]->Delete(*fAllocator);
  for (unsigned long i = 0; i < fDriverCount; ++i) {
    fDrivers[i]->CleanUp(*fAllocator);
    fDrivers[i]->Delete();
  }
  fRangeCount = fDriverCount = 0;
  fErasingRange = nullptr;
  if (fMap != nullptr) fAllocator->Deallocate(fMap);
  fMap = nullptr;
  if (fSemaphore != nullptr) {
    fSemaphore->~TULockingSemaphore();
    fAllocator->Deallocate(fSemaphore);
  }
  fSemaphore = nullptr;
  if (gInternalFlash == this) gInternalFlash = nullptr;
}

// ----- The block map -----

long TNewInternalFlash::ReadTag(unsigned long block, unsigned long& number, unsigned long& status) {
  char tag[kFlashTagBytes];
  long result = ReadPhysical(block * fBlockSize, kFlashTagBytes, tag);
  number = GetBigEndian16(tag);
  status = GetBigEndian16(tag + 2);
  return result;
}

// Writes a tag, once more when the first write did not take.
long TNewInternalFlash::WriteTag(unsigned long block, unsigned long number, unsigned long status) {
  char tag[kFlashTagBytes];
  PutBigEndian16(tag, static_cast<uint16_t>(number));
  PutBigEndian16(tag + 2, static_cast<uint16_t>(status));
  long result = WritePhysical(block * fBlockSize, kFlashTagBytes, tag);
  if (result == kFlashErrWriteRetry) result = WritePhysical(block * fBlockSize, kFlashTagBytes, tag);
  return result;
}

// Reads every block's tag into the map. The code adds 8 for a virtual block without a physical one
// (missing), 4 for a block with any other tag (odd), 2 for a block in transit and 1 for a free block.
long TNewInternalFlash::GatherBlockMappingInfo(unsigned long& code, unsigned long& odd, unsigned long& free,
                                               unsigned long& transit, unsigned long& missing) {
  const unsigned long mapCount = fBlockCount - 1;
  for (unsigned long v = 0; v < mapCount; ++v)
    fMap[v] = kNoBlock;
  odd = free = transit = missing = kNoBlock;
  for (unsigned long block = 0; block < fBlockCount; ++block) {
    unsigned long number = 0, status = 0;
    long result = ReadTag(block, number, status);
    if (result != kFlashErrNone) return result;
    unsigned long* kind = &odd;
    if (status == kTagHolds && number < mapCount) {
      if (fMap[number] != kNoBlock) return kFlashErrMapInvalid;
      fMap[number] = static_cast<unsigned short>(block);
      continue;
    }
    if (status == kTagErased && number == kTagErased)
      kind = &free;
    else if (status == kTagInTransit)
      kind = &transit;
    if (*kind != kNoBlock) return kFlashErrMapInvalid;
    *kind = block;
  }
  for (unsigned long v = 0; v < mapCount; ++v) {
    if (fMap[v] != kNoBlock) continue;
    if (missing != kNoBlock) return kFlashErrMapInvalid;
    missing = v;
  }
  code = (missing != kNoBlock ? 8 : 0) + (odd != kNoBlock ? 4 : 0) + (transit != kNoBlock ? 2 : 0) +
         (free != kNoBlock ? 1 : 0);
  return kFlashErrNone;
}

long TNewInternalFlash::SetupVirtualMappings() {
  unsigned long code = 0, odd, free, transit, missing;
  fSpare = kNoBlock;
  long result = GatherBlockMappingInfo(code, odd, free, transit, missing);
  if (result != kFlashErrNone) return result;
  if (!ValidMapCode(code)) return kFlashErrMapInvalid;
  if (code == 11 && RomBugFixed()) {
    // A rotation cut short after the spare was claimed: the free block takes the missing block.
    unsigned long number = 0, status = 0;
    result = ReadTag(transit, number, status);
    if (result != kFlashErrNone) return result;
    if (number == missing) {
      result = WriteTag(free, missing, kTagHolds);
      if (result != kFlashErrNone) return result;
      fMap[missing] = static_cast<unsigned short>(free);
      free = kNoBlock;
    }
  }
  unsigned long spare = transit != kNoBlock ? transit : odd != kNoBlock ? odd : free;
  if (spare != free) {
    TurnPowerOn();
    result = SyncErasePhysicalBlock(spare * fBlockSize);
    TurnPowerOff();
    if (result != kFlashErrNone) return result;
  }
  fSpare = spare;
  return kFlashErrNone;
}

// True when every block holds nothing but 0xFF after its tag.
bool TNewInternalFlash::HoldsOnlyTags() {
  char buffer[kCheckBufferSize];
  for (unsigned long block = 0; block < fBlockCount; ++block) {
    unsigned long at = block * fBlockSize + kFlashTagBytes;
    unsigned long end = (block + 1) * fBlockSize;
    while (at < end) {
      unsigned long piece = end - at < kCheckBufferSize ? end - at : kCheckBufferSize;
      if (ReadPhysical(at, piece, buffer) != kFlashErrNone) return false;
      for (unsigned long i = 0; i < piece; ++i)
        if (static_cast<unsigned char>(buffer[i]) != 0xFF) return false;
      at += piece;
    }
  }
  return true;
}

long TNewInternalFlash::InternalClobber() {
  long status = kFlashErrNone;
  WaitForErase(status);
  fLastEraseResult = kFlashErrNone;
  TurnPowerOn();
  for (unsigned long i = 0; i < fRangeCount; ++i) {
    if (fRanges[i]->EraseRange() != kFlashErrNone) {
      TurnPowerOff();
      return RebootFailed(false);
    }
  }
  // Every block but the last is tagged with its own number; the last stays erased as the spare.
  for (unsigned long block = 0; block + 1 < fBlockCount; ++block) {
    long result = WriteTag(block, block, kTagHolds);
    if (result != kFlashErrNone) {
      TurnPowerOff();
      return RebootFailed(result == kFlashErrWriteRetry);
    }
  }
  fRefused = false;
  long result = SetupVirtualMappings();
  TurnPowerOff();
  return result;
}

long TNewInternalFlash::Clobber() {
  if (fStopped) return kFlashErrRebootStopped;
  if (fMap == nullptr) return kFlashErrMapInvalid;
  if (long locked = Lock(); locked != kFlashErrNone) return locked;
  long result = InternalClobber();
  Unlock();
  return result;
}

// ----- Erasing -----

long TNewInternalFlash::WaitForErase(long& status) {
  status = kFlashErrNone;
  if (fErasingRange == nullptr) return kFlashErrNone;
  while (!fErasingRange->IsEraseComplete(status))
    FlashErasePollPause();
  fErasingRange = nullptr;
  if (status != kFlashErrNone) fLastEraseResult = status;
  return status;
}

bool TNewInternalFlash::CheckEraseCompletion(long& status, bool wait) {
  status = Lock();
  if (status != kFlashErrNone) return false;
  bool done = true;
  if (fErasingRange != nullptr) {
    if (wait) {
      WaitForErase(status);
    } else if (fErasingRange->IsEraseComplete(status)) {
      fErasingRange = nullptr;
      if (status != kFlashErrNone) fLastEraseResult = status;
    } else {
      done = false;
    }
  }
  if (done && status == kFlashErrNone) status = fLastEraseResult;
  Unlock();
  return done;
}

bool TNewInternalFlash::EraseActive() {
  long status = kFlashErrNone;
  return !CheckEraseCompletion(status, false);
}

long TNewInternalFlash::SyncErasePhysicalBlock(unsigned long address) {
  TFlashRange* range = nullptr;
  if (!FindRange(address, range)) return kFlashErrOutOfRange;
  unsigned long start = address / fBlockSize * fBlockSize;
  return range->SyncErase(start, fBlockSize);
}

long TNewInternalFlash::Erase(unsigned long address) {
  if (fStopped) return kFlashErrRebootStopped;
  if (fRefused || fMap == nullptr || fSpare == kNoBlock) return kFlashErrMapInvalid;
  unsigned long v = address / fBlockSize;
  if (v >= fBlockCount - 1) return kFlashErrOutOfRange;
  if (long locked = Lock(); locked != kFlashErrNone) return locked;
  long status = kFlashErrNone;
  WaitForErase(status);
  if (fLastEraseResult != kFlashErrNone) {
    // An erase failed: the spare is erased again before it takes data.
    fLastEraseResult = kFlashErrNone;
    TurnPowerOn();
    long result = SyncErasePhysicalBlock(fSpare * fBlockSize);
    TurnPowerOff();
    if (result != kFlashErrNone) {
      Unlock();
      return RebootFailed(true);
    }
  }
  unsigned long p = fMap[v];
  unsigned long s = fSpare;
  const unsigned long tags[3][3] = {{p, v, kTagInTransit}, {s, v, kTagHolds}, {p, 0, kTagRetired}};
  for (const auto& tag : tags) {
    long result = WriteTag(tag[0], tag[1], tag[2]);
    if (result != kFlashErrNone) {
      Unlock();
      return RebootFailed(true);
    }
  }
  fMap[v] = static_cast<unsigned short>(s);
  fSpare = p;
  TFlashRange* range = nullptr;
  long result = kFlashErrOutOfRange;
  TurnPowerOn();
  if (FindRange(p * fBlockSize, range)) result = range->StartErase(p * fBlockSize, fBlockSize);
  TurnPowerOff();
  if (result != kFlashErrNone) {
    Unlock();
    return RebootFailed(true);
  }
  fErasingRange = range;
  Unlock();
  return kFlashErrNone;
}

// ----- Reading and writing -----

bool TNewInternalFlash::FindRange(unsigned long address, TFlashRange*& range) {
  for (unsigned long i = 0; i < fRangeCount; ++i) {
    if (fRanges[i]->Contains(address)) {
      range = fRanges[i];
      return true;
    }
  }
  return false;
}

// Cuts a virtual span into pieces within one erase block and hands each, at its physical address, to
// the range that holds it. Virtual blocks past the map are outside the flash.
template <class Operation>
long TNewInternalFlash::ReadWrite(unsigned long address, unsigned long length, char* buffer,
                                  Operation operation) {
  unsigned long done = 0;
  while (length > 0) {
    unsigned long v = address / fBlockSize;
    unsigned long offset = address % fBlockSize;
    unsigned long piece = fBlockSize - offset < length ? fBlockSize - offset : length;
    if (fMap == nullptr || v >= fBlockCount - 1) return kFlashErrOutOfRange;
    unsigned long physical = fMap[v] * fBlockSize + offset;
    TFlashRange* range = nullptr;
    if (!FindRange(physical, range)) return kFlashErrOutOfRange;
    long result = operation(range, physical, piece, buffer != nullptr ? buffer + done : nullptr);
    if (result != kFlashErrNone) return result;
    address += piece;
    done += piece;
    length -= piece;
  }
  return kFlashErrNone;
}

template <class Operation>
long TNewInternalFlash::ReadWritePhysical(unsigned long address, unsigned long length, char* buffer,
                                          Operation operation) {
  while (length > 0) {
    TFlashRange* range = nullptr;
    if (!FindRange(address, range)) return kFlashErrOutOfRange;
    unsigned long inRange = range->FlashStart() + range->Size() - address;
    unsigned long piece = inRange < length ? inRange : length;
    long result = operation(range, address, piece, buffer);
    if (result != kFlashErrNone) return result;
    address += piece;
    buffer += piece;
    length -= piece;
  }
  return kFlashErrNone;
}

namespace {

long RangeRead(TFlashRange* range, unsigned long address, unsigned long length, char* buffer) {
  return range->Read(address, length, buffer);
}

long RangeWrite(TFlashRange* range, unsigned long address, unsigned long length, char* buffer) {
  return range->Write(address, length, buffer);
}

}  // namespace

long TNewInternalFlash::Read(unsigned long address, unsigned long length, char* buffer) {
  if (fRefused) return kFlashErrMapInvalid;
  if (long locked = Lock(); locked != kFlashErrNone) return locked;
  long result = ReadWrite(address, length, buffer, RangeRead);
  Unlock();
  return result;
}

long TNewInternalFlash::Write(unsigned long address, unsigned long length, char* buffer) {
  if (fStopped) return kFlashErrRebootStopped;
  if (fRefused) return kFlashErrMapInvalid;
  if (long locked = Lock(); locked != kFlashErrNone) return locked;
  long result = ReadWrite(address, length, buffer, RangeWrite);
  Unlock();
  return result;
}

long TNewInternalFlash::ReadPhysical(unsigned long address, unsigned long length, char* buffer) {
  return ReadWritePhysical(address, length, buffer, RangeRead);
}

long TNewInternalFlash::WritePhysical(unsigned long address, unsigned long length, const char* buffer) {
  return ReadWritePhysical(address, length, const_cast<char*>(buffer), RangeWrite);
}

bool TNewInternalFlash::IsVirgin(unsigned long address, unsigned long length) {
  if (fRefused || Lock() != kFlashErrNone) return false;
  bool virgin =
      ReadWrite(address, length, nullptr,
                [this](TFlashRange* range, unsigned long physical, unsigned long piece, char*) {
                  // A piece that starts a block skips the block's tag.
                  if (physical % fBlockSize == 0) {
                    if (piece < kFlashTagBytes) return kFlashErrNone;
                    physical += kFlashTagBytes;
                    piece -= kFlashTagBytes;
                  }
                  return piece == 0 || range->IsVirgin(physical, piece) ? kFlashErrNone : kFlashErrMapInvalid;
                }) == kFlashErrNone;
  Unlock();
  return virgin;
}

long TNewInternalFlash::CopyUsingBuffer(unsigned long from, unsigned long to, unsigned long length,
                                        char* buffer, unsigned long bufferSize) {
  while (length > 0) {
    unsigned long piece = length < bufferSize ? length : bufferSize;
    long result = Read(from, piece, buffer);
    if (result == kFlashErrNone) result = Write(to, piece, buffer);
    if (result != kFlashErrNone) return result;
    from += piece;
    to += piece;
    length -= piece;
  }
  return kFlashErrNone;
}

long TNewInternalFlash::Copy(unsigned long from, unsigned long to, unsigned long length) {
  char buffer[kCopyBufferSize];
  return CopyUsingBuffer(from, to, length, buffer, sizeof buffer);
}

// ----- Answers -----

long TNewInternalFlash::GetWriteProtected(unsigned char* isProtected) {
  *isProtected = false;
  return kFlashErrNone;
}

unsigned long TNewInternalFlash::GetAttributes() {
  return fNeedsVpp ? 8 : 24;
}

unsigned long TNewInternalFlash::GetTotalSize() {
  return fTotal - fBlockSize;
}

bool IsInternalFlashEraseActive() {
  return gInternalFlash != nullptr && gInternalFlash->EraseActive();
}

long ClobberInternalFlash() {
  TNewInternalFlash* flash = NewProtocolFrom<TNewInternalFlash>(TNewInternalFlash::kClassInfo);
  if (flash == nullptr) return kFlashErrNoMemory;
  TNewInternalFlash* lasting = gInternalFlash;
  long result = flash->InitForWipe(THeapAllocator::GetGlobalAllocator());
  if (result == kFlashErrNone) result = flash->Clobber();
  flash->GlueDelete();
  gInternalFlash = lasting;
  return result;
}
