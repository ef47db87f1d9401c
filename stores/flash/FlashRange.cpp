// Flash ranges in their three widths, the bank control register and the programming voltage. A range
// of n lanes puts n data bytes in each 32-bit bus word of its write window: a 32-bit range writes
// contiguously, a 16-bit range one byte pair per bus word on its half (write window twice the data),
// an 8-bit range one byte per bus word on its lane (four times the data). The read window shows the
// data contiguously whatever the width, once the bank data size is set.
#include <cstring>
#include <new>

#include "base/RomBugs.h"
#include "kernel/host/FIQTimer.h"
#include "kernel/host/HostMachine.h"
#include "stores/flash/Flash.h"
#include "stores/flash/FlashErrors.h"

TBankControlRegister gBankControlRegister;

namespace {

constexpr unsigned long kBankRegisterBits = 0x7FF;
// The field within the register that selects how the read window gathers lanes; 0 is its reset
// value.
constexpr unsigned long kBankDataSizeBits = 0x700;
constexpr unsigned long kBusWord = 4;
constexpr unsigned long kErasePollUnits = 18430;
// One fifth of the wait used outside supervisor mode.
constexpr unsigned long kErasePollUnitsAtInterrupt = 3686;

unsigned long gVppUsers = 0;

// A lane counts as soon as one of its bits is set: 0xFFFF0000 gives 2.
unsigned long LaneCount(unsigned long laneMask) {
  unsigned long lanes = 0;
  for (unsigned long lane = 0xFF000000UL; lane != 0; lane >>= 8)
    if ((laneMask & lane) != 0) ++lanes;
  return lanes;
}

// The shift of the range's most significant lane within a bus word.
unsigned long TopLaneShift(unsigned long laneMask) {
  // For 0x0000FF00 the answer is 8. The test for shift 0 ends the loop even for an empty mask.
  for (unsigned long shift = 24;; shift -= 8)
    if (((laneMask >> shift) & 0xFF) != 0 || shift == 0) return shift;
}

// Walks a virtual window in 1 MB sections; false when a section is not mapped.
template <class Step>
bool WalkWindow(unsigned long address, unsigned long length, Step step) {
  // Each section is translated anew, because neighbouring virtual sections need not be neighbours
  // in host memory. A window of 0x200 bytes at 0x000FFF00 is walked as two pieces of 0x100. Pieces
  // before an unmapped section have already been handed to `step`.
  while (length > 0) {
    unsigned long inSection = kFlashSectionSize - address % kFlashSectionSize;
    unsigned long piece = length < inSection ? length : inSection;
    auto* host = static_cast<unsigned char*>(VirtualAddressToPointer(address));
    if (host == nullptr || !step(host, piece)) return false;
    address += piece;
    length -= piece;
  }
  return true;
}

// A range of a fixed number of lanes: 4 (32-bit), 2 (16-bit) or 1 (8-bit).
template <unsigned long kLanes>
class TFlashRangeOfWidth : public TFlashRange {
 public:
  using TFlashRange::TFlashRange;
  // Gives 1, 2 and 4 for ranges of 4, 2 and 1 lanes.
  static constexpr unsigned long kSpread = kBusWord / kLanes;  // write-window bytes per data byte

  unsigned long StartOfBlockWriteVirtualAddress(unsigned long address) override {
    return WriteAddress(StartOfBlockFlashAddress(address));
  }

  // `delta` counts data bytes, so the write window moves further than the read window in narrow
  // ranges.
  void AdjustVirtualAddresses(unsigned long delta) override {
    fReadVirtualBase += delta;
    fWriteVirtualBase += kSpread * delta;
  }

  // Groups the data bytes by bus word: each word gets the bytes it carries on their lanes, with a
  // mask of just those lanes.
  long DoWrite(unsigned long address, unsigned long length, const char* buffer) override {
    // Needed before the arithmetic below, where a length of 0 would make `offset + length - 1`
    // wrap at offset 0.
    if (length == 0) return kFlashErrNone;
    unsigned long offset = address - fFlashStart;
    unsigned long firstWord = offset / kLanes;
    // Two lanes, offset 3 and length 4 give words 1 to 3, so three bus words are announced to the
    // driver.
    unsigned long lastWord = (offset + length - 1) / kLanes;
    long result =
        fDriver->BeginWrite(*this, fWriteVirtualBase + kBusWord * firstWord, lastWord - firstWord + 1);
    unsigned long topShift = TopLaneShift(fLaneMask);
    unsigned long at = 0;
    for (unsigned long word = firstWord; word <= lastWord && result == kFlashErrNone; ++word) {
      unsigned long value = 0;
      unsigned long mask = 0;
      for (; at < length && (offset + at) / kLanes == word; ++at) {
        // The lowest address goes on the most significant lane. In the example above with lanes
        // 0xFFFF0000, byte 3 gets shift 16, so word 1 is written with mask 0x00FF0000 and its
        // other lane is left alone.
        unsigned long shift = topShift - 8 * ((offset + at) % kLanes);
        value |= static_cast<unsigned long>(static_cast<unsigned char>(buffer[at])) << shift;
        mask |= 0xFFUL << shift;
      }
      result = fDriver->Write(value, mask, fWriteVirtualBase + kBusWord * word, *this);
    }
    // Asked for even after a failed write, so that each `BeginWrite` is followed by a report; the
    // earlier error still wins.
    long reported = fDriver->ReportWriteResult(*this, StartOfBlockWriteVirtualAddress(address));
    return result != kFlashErrNone ? result : reported;
  }

  // Clears the data size before the driver gets a write-window address to send commands to;
  // `StartReadingArray` sets it again for the next read.
  unsigned long PrepareForBlockCommand(unsigned long address) override {
    gBankControlRegister.ResetBankDataSize();
    return WriteAddress(address);
  }

 private:
  unsigned long WriteAddress(unsigned long address) const {
    // Data byte 5 of an 8-bit range lies in the bus word at 4 * 5 = 20 bytes from the write base.
    return fWriteVirtualBase + kSpread * (address - fFlashStart);
  }
};

class T32BitFlashRange final : public TFlashRangeOfWidth<4> {
  using TFlashRangeOfWidth::TFlashRangeOfWidth;
};
class T16BitFlashRange final : public TFlashRangeOfWidth<2> {
  using TFlashRangeOfWidth::TFlashRangeOfWidth;
};
class T8BitFlashRange final : public TFlashRangeOfWidth<1> {
  using TFlashRangeOfWidth::TFlashRangeOfWidth;
};

template <class Range>
TFlashRange* MakeRange(TFlashDriver* driver, unsigned long flashStart, unsigned long readBase,
                       unsigned long writeBase, unsigned long laneMask, const SFlashChipInformation& info,
                       TMemoryAllocator& allocator) {
  // The object lives in the allocator's memory, so it must end through `TFlashRange::Delete` and
  // not through `delete`.
  void* memory = allocator.Allocate(sizeof(Range));
  if (memory == nullptr) return nullptr;
  return new (memory) Range(driver, flashStart, readBase, writeBase, laneMask, info, allocator);
}

}  // namespace

// ----- Bank control register and voltage -----

long TBankControlRegister::SetBankDataSize(unsigned long laneMask) {
  unsigned long bits;
  switch (laneMask) {
    case 0xFFFFFFFF:
      // Leaves the register untouched: full width relies on a `ResetBankDataSize` made before, as
      // the ranges do.
      return kFlashErrNone;
    case 0x0000FFFF:
      bits = 0x300;
      break;
    case 0xFFFF0000:
      bits = 0x200;
      break;
    case 0x0000FF00:
      bits = 0x500;
      break;
    case 0xFF000000:
      bits = 0x400;
      break;
    default:
      // Reached by any mask not listed, single lanes such as 0x00FF0000 included.
      return RomBugFixed() ? kFlashErrBadLaneMask : -kFlashErrBadLaneMask;
  }
  SetBankControlRegister(bits, kBankDataSizeBits);
  return kFlashErrNone;
}

void TBankControlRegister::ResetBankDataSize() {
  SetBankControlRegister(0, kBankDataSizeBits);
}

void TBankControlRegister::SetBankControlRegister(unsigned long value, unsigned long mask) {
  // Bits outside `mask` are kept: 0x0A5 with value 0x300 and mask 0x700 becomes 0x3A5. Bits of
  // `value` outside the mask would be set as well.
  fValue = ((fValue & ~mask) | value) & kBankRegisterBits;
}

void InternalVppOn() {
  ++gVppUsers;
}

void InternalVppOff() {
  // An unmatched call must not wrap the unsigned count.
  if (gVppUsers > 0) --gVppUsers;
}

long InternalVppIdleOff(unsigned long) {
  return kFlashErrNone;
}

unsigned long InternalVppUsers() {
  return gVppUsers;
}

void FlashErasePollPause() {
  // Supervisor mode uses a short delay here in place of the sleep below.
  if (IsSuperMode()) {
    ShortTimerDelay(kErasePollUnitsAtInterrupt);
    return;
  }
  // Stands in for the task's sleep: the simulated clock moves on, the real one is waited for.
  Int64 now;
  GetClock(&now);
  Int64 until = MakeInt64(Int64Value(now) + kErasePollUnits);
  HostSleepUntil(&until);
}

// Reads byte by byte, so any alignment works, and puts the first byte highest: 12 34 56 78 gives
// 0x12345678. The unsigned bytes prevent sign extension.
unsigned long FetchReallyUnalignedWord(const char* address) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(address);
  return static_cast<unsigned long>(bytes[0]) << 24 | static_cast<unsigned long>(bytes[1]) << 16 |
         static_cast<unsigned long>(bytes[2]) << 8 | bytes[3];
}

// ----- Ranges -----

TFlashRange* TFlashRange::Make(TFlashDriver* driver, unsigned long flashStart, unsigned long readBase,
                               unsigned long writeBase, unsigned long laneMask,
                               const SFlashChipInformation& info, TMemoryAllocator& allocator) {
  switch (LaneCount(laneMask)) {
    case 4:
      return MakeRange<T32BitFlashRange>(driver, flashStart, readBase, writeBase, laneMask, info, allocator);
    case 2:
      return MakeRange<T16BitFlashRange>(driver, flashStart, readBase, writeBase, laneMask, info, allocator);
    case 1:
      return MakeRange<T8BitFlashRange>(driver, flashStart, readBase, writeBase, laneMask, info, allocator);
    // No lanes, or three, have no range class.
    default:
      return nullptr;
  }
}

TFlashRange::TFlashRange(TFlashDriver* driver, unsigned long flashStart, unsigned long readBase,
                         unsigned long writeBase, unsigned long laneMask, const SFlashChipInformation& info,
                         TMemoryAllocator& allocator)
    : fDriver(driver),
      fFlashStart(flashStart),
      fReadVirtualBase(readBase),
      fWriteVirtualBase(writeBase),
      fLaneMask(laneMask),
      fChipInfo(info) {
  fLanes = LaneCount(laneMask);
  // A chip's width counts in lanes: 4 lanes of chips 2 wide make 2 chips side by side, so chips of
  // 1 MB with blocks of 64 KB give a range of 2 MB with erase blocks of 128 KB.
  fChipsInParallel = info.width != 0 ? fLanes / info.width : 0;
  fSize = info.size * fChipsInParallel;
  fEraseBlockSize = info.blockSize * fChipsInParallel;
  // Comes last, because the driver is handed this range and may read the sizes set above.
  fDriver->InitializeDriverData(*this, allocator);
}

// The driver cleans up while the range still exists; pass the allocator that made it.
void TFlashRange::Delete(TMemoryAllocator& allocator) {
  fDriver->CleanUpDriverData(*this, allocator);
  this->~TFlashRange();
  allocator.Deallocate(this);
}

unsigned long TFlashRange::StartOfBlockFlashAddress(unsigned long address) const {
  if (fEraseBlockSize == 0) return address;
  // Rounds down relative to the range's start: with start 0x400000 and blocks of 0x20000, address
  // 0x433000 gives 0x420000.
  return fFlashStart + (address - fFlashStart) / fEraseBlockSize * fEraseBlockSize;
}

// The driver's command is sent with the data size reset; only then is the width set under which
// the read window is contiguous.
long TFlashRange::StartReadingArray() {
  gBankControlRegister.ResetBankDataSize();
  fDriver->StartReadingArray(*this);
  return gBankControlRegister.SetBankDataSize(fLaneMask);
}

long TFlashRange::DoneReadingArray() {
  gBankControlRegister.ResetBankDataSize();
  fDriver->DoneReadingArray(*this);
  return gBankControlRegister.SetBankDataSize(fLaneMask);
}

long TFlashRange::Read(unsigned long address, unsigned long length, char* buffer) {
  long result = StartReadingArray();
  if (result != kFlashErrNone) return result;
  char* into = buffer;
  bool mapped = WalkWindow(fReadVirtualBase + (address - fFlashStart), length,
                           [&into](unsigned char* host, unsigned long count) {
                             std::memcpy(into, host, count);
                             into += count;
                             return true;
                           });
  // Runs even if part of the window was not mapped, so that every successful start is matched.
  result = DoneReadingArray();
  if (!mapped) return kFlashErrOutOfRange;
  return result;
}

long TFlashRange::Write(unsigned long address, unsigned long length, const char* buffer) {
  while (length > 0) {
    unsigned long blockEnd = StartOfBlockFlashAddress(address) + fEraseBlockSize;
    // No piece crosses an erase block: with blocks of 0x20000, 0x20 bytes at offset 0x1FFF0 go as
    // two writes of 0x10. An error leaves the earlier pieces written.
    unsigned long piece = blockEnd - address < length ? blockEnd - address : length;
    long result = DoWrite(address, piece, buffer);
    if (result != kFlashErrNone) return result;
    address += piece;
    buffer += piece;
    length -= piece;
  }
  return kFlashErrNone;
}

// A window that cannot be read or is not mapped counts as not virgin.
bool TFlashRange::IsVirgin(unsigned long address, unsigned long length) {
  if (StartReadingArray() != kFlashErrNone) return false;
  bool virgin = WalkWindow(fReadVirtualBase + (address - fFlashStart), length,
                           [](unsigned char* host, unsigned long count) {
                             for (unsigned long i = 0; i < count; ++i)
                               if (host[i] != 0xFF) return false;
                             return true;
                           });
  DoneReadingArray();
  return virgin;
}

void TFlashRange::ResetAllBlocksStatus() {
  // Compares the distance from the start, not the end address, which could wrap for a range at the
  // top of the address space.
  for (unsigned long block = fFlashStart; block - fFlashStart < fSize; block += fEraseBlockSize)
    fDriver->ResetBlockStatus(*this, PrepareForBlockCommand(block));
}

long TFlashRange::EraseRange() {
  for (unsigned long block = fFlashStart; block - fFlashStart < fSize; block += fEraseBlockSize) {
    long result = SyncErase(block, fEraseBlockSize);
    if (result != kFlashErrNone) return result;
  }
  return kFlashErrNone;
}

long TFlashRange::StartErase(unsigned long address, unsigned long length) {
  // A range remembers one pending erase: a second start replaces the span that `IsEraseComplete`
  // asks about.
  fPendingEraseStart = address;
  fPendingEraseLength = length;
  for (unsigned long block = address; block - address < length; block += fEraseBlockSize) {
    long result = fDriver->StartErase(*this, PrepareForBlockCommand(block));
    if (result != kFlashErrNone) {
      fPendingEraseLength = 0;
      return result;
    }
  }
  return kFlashErrNone;
}

// `status` means something only when the answer is true. Each call asks again from the first block
// and returns at the first one still busy; once all are done, the first block error is reported.
bool TFlashRange::IsEraseComplete(long& status) {
  status = kFlashErrNone;
  if (fPendingEraseLength == 0) return true;
  long first = kFlashErrNone;
  for (unsigned long block = fPendingEraseStart; block - fPendingEraseStart < fPendingEraseLength;
       block += fEraseBlockSize) {
    long blockStatus = kFlashErrNone;
    if (!fDriver->IsEraseComplete(*this, PrepareForBlockCommand(block), blockStatus)) return false;
    if (first == kFlashErrNone) first = blockStatus;
  }
  // Cleared only now, so that later calls answer true at once with no error.
  fPendingEraseLength = 0;
  status = first;
  return true;
}

// Polls without a time limit, pausing between polls, until each block has finished.
long TFlashRange::SyncErase(unsigned long address, unsigned long length) {
  long result = StartErase(address, length);
  if (result != kFlashErrNone) return result;
  long status = kFlashErrNone;
  while (!IsEraseComplete(status))
    FlashErasePollPause();
  return status;
}

long TFlashRange::LockBlock(unsigned long address) {
  return fDriver->LockBlock(*this, PrepareForBlockCommand(address));
}
