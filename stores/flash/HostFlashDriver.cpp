// The host flash driver. Once a write to the flash file has failed, every write and erase answers as
// failed, so that nothing above goes on as if the flash had changed.
#include "stores/flash/HostFlashDriver.h"

#include "kernel/host/HostMachine.h"
#include "stores/flash/FlashErrors.h"
#include "stores/flash/HostFlash.h"

namespace {

constexpr unsigned long kHostChipManufacturer = 0x89;
constexpr unsigned long kHostChipDevice = 0x66A0;
constexpr unsigned long kHostChipNeedsVpp = 2;
constexpr unsigned long kHostChipWidth = 2;
constexpr unsigned long kHostChipBlockSize = 65536;
constexpr unsigned long kLargeFlash = 64UL * 1024 * 1024;

// Flash addresses reach this driver as virtual addresses; the host flash calls take host pointers,
// so Identify, Write and StartErase all convert here first.
char* HostPointer(unsigned long address) {
  return static_cast<char*>(VirtualAddressToPointer(address));
}

}  // namespace

constinit const TClassInfo THostFlashDriver::kClassInfo =
    MakeClassInfo<THostFlashDriver>("THostFlashDriver", "TFlashDriver", kNoCapabilities, kClassVersion1);

const TClassInfo* gFlashDriverClassOverride = nullptr;

// The override is read on each call, so it has to be set before FindDrivers makes the driver;
// later changes do not affect a driver already made.
const TClassInfo* DefaultFlashDriverClassInfo() {
  return gFlashDriverClassOverride != nullptr ? gFlashDriverClassOverride : &THostFlashDriver::kClassInfo;
}

unsigned long InternalFlashWriteWindow() {
  return HostFlashSize() <= kLargeFlash ? kFlashWriteWindowSmall : kFlashWriteWindowLarge;
}

// Only the two half-bank masks are answered; a single byte lane is refused. Both halves report
// identical information, so AddBankRanges makes one range over all four lanes.
bool THostFlashDriver::Identify(unsigned long address, unsigned long laneMask, SFlashChipInformation& info) {
  if (laneMask != kLanesHigh && laneMask != kLanesLow) return false;
  if (!HostFlashContains(HostPointer(address))) return false;
  info = {kHostChipManufacturer, kHostChipDevice,     kHostChipNeedsVpp,
          kHostChipWidth,        HostFlashChipSize(), kHostChipBlockSize};
  return true;
}

void THostFlashDriver::CleanUp(TMemoryAllocator&) {}
void THostFlashDriver::Init(TMemoryAllocator&) {}

void THostFlashDriver::InitializeDriverData(TFlashRange& range, TMemoryAllocator&) {
  range.DriverData() = 0;
}

void THostFlashDriver::CleanUpDriverData(TFlashRange& range, TMemoryAllocator&) {
  range.DriverData() = 0;
}

void THostFlashDriver::StartReadingArray(TFlashRange&) {}
void THostFlashDriver::DoneReadingArray(TFlashRange&) {}

long THostFlashDriver::Write(unsigned long value, unsigned long mask, unsigned long address, TFlashRange&) {
  HostFlashWrite(HostPointer(address), value, mask);
  return HostFlashWriteFailed() ? kFlashErrWriteFailed : kFlashErrNone;
}

long THostFlashDriver::StartErase(TFlashRange& range, unsigned long address) {
  // The block size counts only bytes on the range's lanes, while the erase takes a span of
  // addresses. With two lanes, a 65536-byte block spans 131072 addresses; with four, the two are
  // equal.
  unsigned long span = range.EraseBlockSize() * 4 / range.Lanes();
  HostFlashErase(HostPointer(address), span, range.LaneMask());
  return HostFlashWriteFailed() ? kFlashErrEraseFailed : kFlashErrNone;
}

void THostFlashDriver::ResetBlockStatus(TFlashRange&, unsigned long) {}

// StartErase has already done the erase and returned any failure, so the first poll ends the wait
// in WaitForErase.
bool THostFlashDriver::IsEraseComplete(TFlashRange&, unsigned long, long& status) {
  status = kFlashErrNone;
  return true;
}

long THostFlashDriver::LockBlock(TFlashRange&, unsigned long) {
  return kFlashErrNone;
}

// Opens a run that ReportWriteResult must close.
long THostFlashDriver::BeginWrite(TFlashRange&, unsigned long, unsigned long) {
  HostFlashBeginRun();
  return kFlashErrNone;
}

long THostFlashDriver::ReportWriteResult(TFlashRange&, unsigned long) {
  // The run is closed before the failure is checked, so a failed series does not leave it open.
  HostFlashEndRun();
  return HostFlashWriteFailed() ? kFlashErrWriteFailed : kFlashErrNone;
}
