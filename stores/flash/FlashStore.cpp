/*
 * Keeps numbered objects in flash that is erased a block at a time, mapping logical blocks onto
 * physical ones through log entries at the end of the physical blocks. AttachDriver takes the
 * geometry from the driver and must succeed first; Mount then rebuilds the block map from the log,
 * where the newest sequence number wins, and Format writes a new map and mounts it. Log and data
 * writes pass through BasicWrite, which retries and verifies them. AddObject fills a working block
 * until it has no room, then chooses another. Lookup tries the cache, then the object index, then
 * a walk through the blocks; the first two are hints checked against the flash, and must be
 * forgotten when a block's contents are replaced.
 */
#include "stores/flash/FlashStore.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "base/Random.h"
#include "kernel/UserTime.h"
#include "stores/BigEndian.h"
#include "stores/StoreErrors.h"
#include "stores/flash/CardPower.h"
#include "stores/flash/FlashErrors.h"
#include "stores/flash/FlashIterator.h"

namespace {

constexpr long kDriverBusy = -10065;  // the driver could not take the write yet
// Writes and read-backs up to this many bytes go through buffers on the stack: most are a few words.
constexpr unsigned long kStackWriteBytes = 512;

// A buffer of a given size, on the stack when it is small.
class TWriteBuffer {
 public:
  // The default member initializer has already pointed fData at fSmall, so just the large case
  // changes it. Data() may point into the object itself, so use the object where it was made and
  // do not copy it.
  explicit TWriteBuffer(unsigned long length) {
    if (length > kStackWriteBytes) {
      fLarge.resize(length);
      fData = fLarge.data();
    }
  }
  char* Data() { return fData; }

 private:
  alignas(uint32_t) char fSmall[kStackWriteBytes];
  std::vector<char> fLarge;
  char* fData = fSmall;
};

// sErasePause, when set, replaces the real sleep and gets the units unconverted. Otherwise 3686400
// units make one second: 36864 units sleep for 10000 microseconds, and the division drops
// fractions.
void PauseFor(unsigned long units) {
  if (TFlashStore::sErasePause != nullptr) {
    TFlashStore::sErasePause(units);
    return;
  }
  std::this_thread::sleep_for(std::chrono::microseconds(units * 1000000ULL / 3686400));
}

}  // namespace

// Returns the smallest k with 2^k >= n: 5 gives 3, 8 gives 3, and both 0 and 1 give 0. The limit
// of 63 ends the loop for an n above every power it can try.
unsigned long CeilLog2(unsigned long n) {
  unsigned long k = 0;
  while (k < 63 && (1UL << k) < n)
    ++k;
  return k;
}

long TFlashStore::AttachDriver(TFlash* driver, int socket, unsigned long flags, char* base) {
  fDriver = driver;
  fCardStore = (flags & kCardStoreFlag) != 0;
  fDirectFlash = (flags & kDirectFlashFlag) != 0;
  fSocket = fDirectFlash ? -1 : socket;
  fBase = base;
  if (driver == nullptr) return kFlashErrNotSupported;
  // The attribute bit is set on flash that needs no separate programming voltage; VppOn and VppOff
  // choose their branch by this flag.
  fNeedsVpp = (driver->GetAttributes() & 0x10) == 0;
  fBlockSize = driver->GetEraseRegionSize();
  // The size must be a power of two because offsets are split by shift and mask throughout, and
  // larger than the log area because objects live in what is left in front of it.
  if (fBlockSize <= kFlashLogAreaSize || (fBlockSize & (fBlockSize - 1)) != 0) return kStoreErrNotFormatted;
  fBlockCount = driver->GetTotalSize() / fBlockSize;
  // Format uses two blocks at once, and loops over logical blocks stop one short of fBlockCount,
  // so three is the least that leaves a physical block over.
  if (fBlockCount < 3) return kStoreErrNotFormatted;
  fBlockShift = CeilLog2(fBlockSize);
  fBlockMask = fBlockSize - 1;
  // An object id carries its home block's number above this shift. With 64 blocks the shift is 28
  // - 6 = 22, so the ids of block 3 run from 0x00C00000 to 0x00FFFFFF.
  fObjectIdShift = 28 - CeilLog2(fBlockCount);
  // One directory bucket for each 2048 bytes: a block of 65536 bytes has 32. The count is used as
  // a mask (fBucketCount - 1), which works because the block size is a power of two.
  fBucketCount = fBlockSize / 2048;
  fUsedSize = 1;
  fLogSequence = 0;
  fEraseInProgress = false;
  fReadOnlyLocks = 0;
  fROMStore = false;
  // Both tables get their full size here, before InitBlocks fills them and stores pointers into
  // fBlocks.
  fPhysBlocks.assign(fBlockCount, TFlashPhysBlock());
  fBlocks.assign(fBlockCount, TFlashBlock());
  InitBlocks();
  fCache.Init(64);
  fIndex.Reset(fBlockCount, fBlockShift);
  ForgetChainEnds();
  fTracker.Init(128);
  return 0;
}

// Rejects id 0 and an id whose home block number is past the end, so that the number can index
// fBlocks. It does not tell whether the object exists.
long TFlashStore::ValidateIncomingPSSID(uint32_t id) const {
  if (id == 0 || (id >> fObjectIdShift) >= fBlockCount) return kStoreErrNoSuchObject;
  return 0;
}

// ----- Access -----

long TFlashStore::ReadWords(unsigned long offset, uint32_t* words, unsigned long count) {
  // Words are big-endian in the flash and are converted in place. The conversion runs after a
  // failed read too, so the words mean something only when the result is 0.
  long result = BasicRead(offset, words, 4 * count);
  for (unsigned long i = 0; i < count; ++i)
    words[i] = GetBigEndian32(&words[i]);
  return result;
}

long TFlashStore::WriteWords(unsigned long offset, const uint32_t* words, unsigned long count) {
  // The conversion goes into a separate buffer, leaving the caller's words in host order;
  // AddLogEntryToPhysBlock relies on this when it writes the same entry again.
  TWriteBuffer bytes(4 * count);
  for (unsigned long i = 0; i < count; ++i)
    PutBigEndian32(bytes.Data() + 4 * i, words[i]);
  return BasicWrite(offset, bytes.Data(), 4 * count);
}

long TFlashStore::BasicRead(unsigned long offset, void* buffer, unsigned long length) {
  // Direct flash is read through the driver, except for a ROM store with a base address, which is
  // read from memory. fROMStore can turn true during a mount, and reads change path from then on.
  bool mapped = fBase != nullptr && (fROMStore || !fDirectFlash);
  if (!mapped) return fDriver->Read(offset, length, static_cast<char*>(buffer));
  std::memcpy(buffer, fBase + offset, length);
  return 0;
}

long TFlashStore::WriteOnce(unsigned long offset, const void* buffer, unsigned long length) {
  // The driver's write takes a buffer it is free to change: it is given a copy.
  TWriteBuffer data(length);
  if (length > 0) std::memcpy(data.Data(), buffer, length);
  long result = fDriver->Write(offset, length, data.Data());
  if (result != 0) return result;
  // Every write is read back: through the mapped base, or through the driver for direct flash, so
  // that a word torn by a cut and written over later is never trusted. The copy's buffer takes it.
  if (fDirectFlash || fBase == nullptr) {
    // The read-back overwrites the copy, so the comparison is with the caller's buffer, which the
    // driver's write was never given.
    result = fDriver->Read(offset, length, data.Data());
    if (result != 0) return result;
    return std::memcmp(data.Data(), buffer, length) == 0 ? 0 : kStoreErrVerifyFailed;
  }
  return std::memcmp(fBase + offset, buffer, length) == 0 ? 0 : kStoreErrVerifyFailed;
}

long TFlashStore::BasicWrite(unsigned long offset, const void* buffer, unsigned long length) {
  // Puts back the starting value from AttachDriver, as StartErase also does, so that a size worked
  // out earlier does not outlast a change to the flash.
  fUsedSize = 1;
  long result = 0;
  for (int attempt = 0; attempt < kWriteRepeats; ++attempt) {
    // A write cut short by "evt.ex.abt" is repeated; the last one passes the exception on.
    TExceptionHandler handler;
    if (Exception* caught = handler.Run([&] { result = WriteOnce(offset, buffer, length); })) {
      if (!Subexception(caught->name, exAbort) || attempt + 1 == kWriteRepeats) handler.PassOn();
      continue;
    }
    // Just a read-only or busy answer is worth the same write again. Success and other errors, a
    // failed verification among them, end the loop, since the bytes at this offset may already be
    // changed.
    if (result != kStoreErrReadOnly && result != kDriverBusy) break;
  }
  // Both ways a write can go bad become one code, the one on which AddLogEntryToPhysBlock gives up
  // the place and tries another.
  if (result == kFlashErrWriteFailed) return kStoreErrVerifyFailed;
  return result;
}

// Overwrites a range with zeros. Programming flash can clear bits without an erase, so this works
// over data already written. It goes in pieces of up to 64 bytes: 150 bytes become 64, 64 and 22.
// A failure stops it with the earlier pieces already zeroed.
long TFlashStore::Zap(unsigned long offset, unsigned long length) {
  static const char kZeros[64] = {};
  while (length > 0) {
    unsigned long piece = std::min(length, 64UL);
    long result = BasicWrite(offset, kZeros, piece);
    if (result != 0) return result;
    offset += piece;
    length -= piece;
  }
  return 0;
}

// Direct flash lets the driver copy within itself. Otherwise the source is read straight from the
// mapped base, so a store with neither cannot copy; that second path gets BasicWrite's retries and
// verification.
long TFlashStore::BasicCopy(unsigned long from, unsigned long to, unsigned long length) {
  if (fDirectFlash) return fDriver->Copy(from, to, length);
  if (fBase == nullptr) return kFlashErrNotSupported;
  return BasicWrite(to, fBase + from, length);
}

bool TFlashStore::IsErased(unsigned long offset) {
  // Whatever offset is given, the question is about the whole block around it: the log area is
  // included, so a block with even a zapped log entry is not erased.
  unsigned long start = offset & ~fBlockMask;
  if (fDirectFlash) return fDriver->IsVirgin(start, fBlockSize);
  return IsErased(start, fBlockSize, 0);
}

// Tolerance is the number of bytes other than 0xFF that are let pass: with 2, the third such byte
// answers false. A failed read also answers false, so an unreadable range is not taken for an
// erased one.
bool TFlashStore::IsErased(unsigned long offset, unsigned long length, unsigned long tolerance) {
  unsigned long dirty = 0;
  char chunk[256];
  for (unsigned long at = 0; at < length; at += sizeof chunk) {
    unsigned long piece = std::min<unsigned long>(sizeof chunk, length - at);
    if (BasicRead(offset + at, chunk, piece) != 0) return false;
    for (unsigned long i = 0; i < piece; ++i)
      if (static_cast<unsigned char>(chunk[i]) != 0xFF && ++dirty > tolerance) return false;
  }
  return true;
}

// Turns the driver's status into a store result: 1 is done and 3 is still running. Other values, 0
// included, go back unchanged.
long TFlashStore::EraseStatus(unsigned long offset) {
  long status = fDriver->Status(offset);
  if (status == 1) return 0;
  if (status == 3) return kStoreErrEraseNotDone;
  return status;
}

// Polls the erase noted in fEraseOffset up to kErasePolls times, then reads the status once more
// for the result. The in-progress flag is cleared whatever the outcome, so a second call returns 0
// at once: the caller has to act on the first answer.
long TFlashStore::WaitForEraseDone() {
  if (!fEraseInProgress) return 0;
  long status = fDriver->Status(fEraseOffset);
  for (int poll = 0; poll < kErasePolls && (status == kStoreErrEraseNotDone || status == 3); ++poll) {
    FlashErasePollPause();
    status = fDriver->Status(fEraseOffset);
  }
  fEraseInProgress = false;
  status = fDriver->Status(fEraseOffset);
  if (status == 1 || status == 0) return 0;
  return status == 3 ? kStoreErrEraseNotDone : status;
}

// Starts an erase and returns without waiting for it. The offset is kept for WaitForEraseDone,
// which can follow just one erase at a time. When the driver refuses, the flag stays set, and the
// caller clears it as SyncErase does.
long TFlashStore::StartErase(unsigned long offset) {
  fEraseInProgress = true;
  fEraseOffset = offset;
  fUsedSize = 1;
  return fDriver->Erase(offset);
}

// Erases a block and waits until it is done, pausing before each retry but not before the first
// attempt. The result is that of the last attempt.
long TFlashStore::SyncErase(unsigned long offset) {
  long result = 0;
  for (int attempt = 0; attempt < kEraseAttempts; ++attempt) {
    if (attempt > 0) PauseFor(kEraseRetryPause);
    // An erase started earlier has to finish first, because StartErase replaces the one offset
    // being followed.
    result = WaitForEraseDone();
    if (result != 0) continue;
    result = StartErase(offset);
    if (result != 0) {
      // No erase is running after a refused start; with the flag left set, the next attempt would
      // wait for it.
      fEraseInProgress = false;
      continue;
    }
    result = WaitForEraseDone();
    if (result == 0) return 0;
  }
  return result;
}

// ----- Protection and power -----

bool TFlashStore::IsWriteProtected() {
  // The store's own locks count for any kind of store and need no driver. The hardware switch is
  // asked about just for a card.
  if (fReadOnlyLocks != 0) return true;
  if (!fCardStore || fDriver == nullptr) return false;
  unsigned char isProtected = 0;
  fDriver->GetWriteProtected(&isProtected);
  return isProtected != 0;
}

long TFlashStore::IsReadOnly(unsigned char* readOnly) {
  // A card whose flash cannot be programmed is read-only without asking further; any other store, a
  // card among them, is read-only when it is ROM or write-protected (a card by its switch).
  bool answer = false;
  if (fCardStore) {
    // The driver's attributes are read with the card powered, and the matching VccOff follows at
    // once. The answer goes out through the pointer, which may be null; the result is 0 in either
    // case.
    VccOn();
    answer = (fDriver->GetAttributes() & 0x80) != 0;
    VccOff();
  }
  if (!answer) answer = IsROM() || IsWriteProtected();
  if (readOnly != nullptr) *readOnly = answer ? 1 : 0;
  return 0;
}

// Locks are counted, so nested users each take one and release one; the store is writable again
// when the count is back at 0.
long TFlashStore::LockReadOnly() {
  ++fReadOnlyLocks;
  return 0;
}

// A nonzero argument drops all locks at once. Otherwise one is released, and a release with none
// held does nothing, so the count cannot pass below 0.
long TFlashStore::UnlockReadOnly(unsigned char all) {
  if (all != 0)
    fReadOnlyLocks = 0;
  else if (fReadOnlyLocks != 0)
    --fReadOnlyLocks;
  return 0;
}

// A card store powers its socket through the card services; the internal flash has only a
// programming voltage (socket -1).
void TFlashStore::VccOn() {
  if (!fCardStore) return;
  ::VccOn(fSocket, 0);
  if (fDriver != nullptr) fDriver->FlashSpecific(1, nullptr, 0);
}

void TFlashStore::VccOff() {
  if (fCardStore) ::VccOff(fSocket);
}

void TFlashStore::VppOn() {
  // Without a separate programming voltage a card still needs its socket powered, so plain Vcc is
  // turned on instead. VppOff takes the same branches: fNeedsVpp and fCardStore must not change
  // between the two calls, or the wrong supply is turned off.
  if (fNeedsVpp)
    ::VppOn(fSocket, 0);
  else if (fCardStore)
    ::VccOn(fSocket, 0);
  if (fCardStore && fDriver != nullptr) fDriver->FlashSpecific(1, nullptr, 0);
}

long TFlashStore::VppOff() {
  if (fNeedsVpp)
    ::VppOff(fSocket);
  else if (fCardStore)
    ::VccOff(fSocket);
  return 0;
}

const char* TFlashStore::StoreKind() {
  if (!fCardStore) return "Internal";
  return IsROM() ? "Application card" : "Flash storage card";
}

// ----- The log -----

unsigned long TFlashStore::NextLogOffset(unsigned long offset) const {
  unsigned long total = fBlockCount * fBlockSize;
  // Offset 0 starts a scan. It cannot be a log entry's own place, since a log area begins at
  // fBlockSize - kFlashLogAreaSize, which is above 0; so 0 can also mean "no entry" elsewhere.
  if (offset == 0) return fBlockSize - kFlashLogAreaSize;
  offset += 4;
  // Where a header no longer fits in this block, the scan jumps to the next block's log area. With
  // blocks of 0x10000 bytes, an offset near the end of block 1 becomes 0x10000 + 0x20000 -
  // kFlashLogAreaSize, which lies that far before the end of block 2.
  if ((offset & fBlockMask) >= fBlockSize - kFlashLogHeaderSize)
    offset = (offset & ~fBlockMask) + 2 * fBlockSize - kFlashLogAreaSize;
  return offset < total ? offset : total;
}

long TFlashStore::NextLogEntry(unsigned long after, unsigned long& found, uint32_t kind, const char* image,
                               unsigned long imageSize) {
  // Steps a word at a time, not by entry length, so a torn or zapped entry cannot hide the ones
  // behind it. Kind 0 accepts any kind. "after" is taken by value, so callers pass one variable as
  // both "after" and "found" to go on from the last entry; at the end of the scan "found" is
  // unchanged.
  unsigned long total = fBlockCount * fBlockSize;
  if (image != nullptr) total = std::min(total, imageSize);
  for (unsigned long at = NextLogOffset(after); at + kFlashLogHeaderSize <= total; at = NextLogOffset(at)) {
    uint32_t words[8];
    if (image != nullptr) {
      for (unsigned i = 0; i < 8; ++i)
        words[i] = GetBigEndian32(image + at + 4 * i);
    } else {
      long result = ReadWords(at, words, 8);
      if (result != 0) return result;
    }
    if (PrivateFlashLogEntryIsValid(words, at) && (kind == 0 || words[kLogKind] == kind)) {
      found = at;
      return 0;
    }
  }
  return kStoreErrEndOfScan;
}

unsigned long TFlashStore::FindPhysWritable(unsigned long from, unsigned long to, unsigned long length) {
  // Keeps to - length below from wrapping around. An answer of 0 means there is no room or a read
  // failed.
  if (to < length) return 0;
  // The candidate is the start of the current run of erased words, and a used word moves it just
  // past itself. From 100 with length 32: a used word at 100 moves it to 104, and eight erased
  // words from there bring "at" to 136, so 104 is returned.
  unsigned long candidate = from;
  for (unsigned long at = from; at < to - length;) {
    uint32_t word = 0;
    if (ReadWords(at, &word, 1) != 0) return 0;
    at += 4;
    if (word != kFlashErasedWord)
      candidate = at;
    else if (at - candidate >= length)
      return candidate;
  }
  return 0;
}

long TFlashStore::AddLogEntryToPhysBlock(uint32_t kind, unsigned long length, uint32_t* entry,
                                         unsigned long near, unsigned long* written) {
  // "near" picks the block and the lowest place to use; an offset in front of the log area, such
  // as the block's start, means the start of that area. The caller's entry is filled in with the
  // common header words, so it must hold length / 4 words and afterwards matches what was written.
  unsigned long blockStart = near & ~fBlockMask;
  unsigned long blockEnd = blockStart + fBlockSize;
  unsigned long start = std::max(near & ~3UL, blockEnd - kFlashLogAreaSize);
  if (blockEnd - length <= start) return kStoreErrNoBlockRoom;
  long result = kStoreErrVerifyFailed;
  for (int attempt = 0; attempt < kWriteRepeats && result == kStoreErrVerifyFailed; ++attempt) {
    unsigned long at = FindPhysWritable(start, blockEnd, length);
    if (at == 0) return kStoreErrNoBlockRoom;
    // The entry records its own offset twice, each time combined with a different mark, which ties
    // it to this place. An attempt at another offset therefore has to fill these words in again.
    entry[kLogOwnOffset] = static_cast<uint32_t>(at) ^ kFlashLogOffsetMark;
    entry[kLogOwnOffsetCheck] = static_cast<uint32_t>(at) ^ kFlashLogOffsetCheck;
    entry[kLogSignatureWord] = kFlashLogSignature;
    entry[kLogKind] = kind;
    entry[kLogLength] = static_cast<uint32_t>(length);
    entry[kLogSequence] = static_cast<uint32_t>(NextLSN());
    entry[kLogErased] = kFlashErasedWord;
    // The body first, word 0 last: the entry becomes valid only when it is whole.
    result = WriteWords(at + 4, entry + 1, length / 4 - 1);
    // For an entry of 48 bytes, 11 words go to at + 4 first and word 0 follows alone. A cut in
    // between leaves an entry that scans pass by.
    if (result == 0) result = WriteWords(at, entry, 1);
    if (result == kStoreErrVerifyFailed) {
      // The failed place gets a zero first word. It then neither counts as an entry nor looks
      // erased, so the next search, which begins at the same start, moves past it.
      long zapped = ZapLogEntry(at);
      if (zapped != 0) return zapped;
      continue;
    }
    if (result == 0 && written != nullptr) *written = at;
  }
  return result;
}

long TFlashStore::ZapLogEntry(unsigned long offset) {
  // Clearing bits needs no erase, so a written entry can be withdrawn in place. Losing word 0 is
  // enough to make it invalid; the rest stays as it was.
  uint32_t zero = kFlashZeroWord;
  return WriteWords(offset, &zero, 1);
}

// ----- Blocks, mounting and formatting -----

void TFlashStore::InitBlocks() {
  // Puts the tables into the state the log scans start from: no logical block has a physical one.
  // fBlockTable points into fBlocks, so it must be filled again if fBlocks is ever reallocated.
  fBlockTable.resize(fBlockCount);
  for (unsigned long i = 0; i < fBlockCount; ++i) {
    fPhysBlocks[i].Init(this, i * fBlockSize);
    fBlocks[i].Init(this);
    fBlockTable[i] = &fBlocks[i];
  }
  // Makes the next AddObject choose a working block afresh.
  fWorkingBlock = -1;
}

long TFlashStore::ScanLogForLogicalBlocks(bool& separate) {
  unsigned long at = 0;
  while (NextLogEntry(at, at, kFlashBlockEntry) == 0) {
    uint32_t words[kFlashBlockEntrySize / 4];
    long result = ReadWords(at, words, kFlashBlockEntrySize / 4);
    if (result != 0) return result;
    // The log holds offsets, not block numbers. They are checked for range and alignment before
    // they index a table, and one bad entry makes the whole store count as not formatted.
    unsigned long logical = words[kLogBlockLogical] >> fBlockShift;
    if (logical >= fBlockCount || (words[kLogPhysical] >> fBlockShift) >= fBlockCount ||
        (words[kLogPhysical] & fBlockMask) != 0 || (words[kLogBlockLogical] & fBlockMask) != 0)
      return kStoreErrNotFormatted;
    // Follows the highest number seen, so that entries written after the mount can be numbered
    // above those already in the log.
    fLogSequence = std::max<unsigned long>(fLogSequence, words[kLogSequence]);
    if ((words[kLogBlockROMMark] & 1) == (kFlashZeroWord & 1)) fROMStore = true;
    TFlashBlock& block = fBlocks[logical];
    if (!block.IsVirgin()) {
      uint32_t current[8];
      result = ReadWords(block.PhysBlock()->LogEntryOffset(), current, 8);
      if (result != 0) return result;
      // The newer entry wins, whatever the order in which the scan meets them. If logical block 2
      // has entry 7 on physical block 5 and entry 9 on physical block 3, it ends up on 3, and 5 is
      // reset. On equal numbers the first one found stays.
      if (current[kLogSequence] >= words[kLogSequence]) continue;
      // The older entry's physical block no longer carries this logical block.
      block.PhysBlock()->Init(this, block.PhysicalOffset());
    }
    result = block.SetBlockEntry(at, words, &separate);
    if (result != 0) return result;
  }
  return 0;
}

// Must follow the scan for logical blocks, because it compares each erasure with the entry that
// scan left on the physical block.
long TFlashStore::ScanLogForErasures() {
  unsigned long at = 0;
  while (NextLogEntry(at, at, kFlashEraseEntry) == 0) {
    uint32_t words[kFlashEraseEntrySize / 4];
    long result = ReadWords(at, words, kFlashEraseEntrySize / 4);
    if (result != 0) return result;
    unsigned long physical = words[kLogPhysical] >> fBlockShift;
    if (physical >= fBlockCount) return kStoreErrNotFormatted;
    fLogSequence = std::max<unsigned long>(fLogSequence, words[kLogSequence]);
    TFlashPhysBlock& phys = fPhysBlocks[physical];
    if (phys.LogEntryOffset() != 0) {
      uint32_t current[8];
      result = ReadWords(phys.LogEntryOffset(), current, 8);
      if (result != 0) return result;
      if ((current[kLogPhysical] >> fBlockShift) >= fBlockCount) return kStoreErrNotFormatted;
      // If the block's entry has number 12, an erasure numbered 10 came before it and is ignored,
      // while one numbered 15 means that the contents are gone.
      if (current[kLogSequence] >= words[kLogSequence]) continue;
      // A logical block whose newest entry is older than the erasure has lost its physical block.
      if (!phys.IsSpare()) {
        unsigned long logical = phys.LogicalOffset() >> fBlockShift;
        // The logical block is reset just when it still points at this physical block, since it
        // may have a newer home elsewhere.
        if (logical < fBlockCount && fBlocks[logical].PhysicalOffset() == phys.GetPhysicalOffset())
          fBlocks[logical].Init(this);
      }
    }
    phys.SetEraseEntry(at, words);
  }
  return 0;
}

long TFlashStore::ScanLogForReservedBlocks() {
  unsigned long at = 0;
  while (NextLogEntry(at, at, kFlashReservedEntry) == 0) {
    uint32_t words[kFlashReservedEntrySize / 4];
    long result = ReadWords(at, words, kFlashReservedEntrySize / 4);
    if (result != 0) return result;
    unsigned long logical = words[kLogReservedLogical] >> fBlockShift;
    if (logical >= fBlockCount || (words[kLogPhysical] >> fBlockShift) >= fBlockCount ||
        (words[kLogPhysical] & fBlockMask) != 0)
      return kStoreErrNotFormatted;
    fLogSequence = std::max<unsigned long>(fLogSequence, words[kLogSequence]);
    TFlashBlock& block = fBlocks[logical];
    if (!block.IsVirgin()) {
      uint32_t current[8];
      result = ReadWords(block.PhysBlock()->LogEntryOffset(), current, 8);
      if (result != 0) return result;
      // A reservation replaces what the earlier scans found for the logical block just when it is
      // newer. A virgin block takes it without a comparison.
      if (current[kLogSequence] >= words[kLogSequence]) continue;
    }
    block.SetReservedEntry(at, words);
  }
  return 0;
}

long TFlashStore::Mount() {
  // Cached places, index and chain ends hold offsets that the new block map may make wrong, so
  // they are dropped before the log is read. fROMStore is cleared as well, because the scan can
  // set it but does not clear it.
  InitBlocks();
  fCache.ForgetAll();
  fIndex.Reset(fBlockCount, fBlockShift);
  ForgetChainEnds();
  fROMStore = false;
  bool separate = false;
  long result = ScanLogForLogicalBlocks(separate);
  if (result == 0) result = ScanLogForErasures();
  if (result == 0) result = ScanLogForReservedBlocks();
  fSeparatePresent = separate;
  unsigned long sum = 0;
  for (const TFlashPhysBlock& phys : fPhysBlocks)
    sum += phys.EraseCount();
  fAverageEraseCount = sum / fBlockCount;
  // Logical blocks come into use in ascending order: after a virgin one, only virgin or reserved.
  bool virginSeen = false;
  // The last logical number is left out, as in the other loops over logical blocks. Lookups depend
  // on this order: they turn back to block 0 at the first virgin block.
  for (unsigned long i = 0; result == 0 && i + 1 < fBlockCount; ++i) {
    if (fBlocks[i].IsVirgin())
      virginSeen = true;
    else if (virginSeen && !fBlocks[i].IsReserved())
      result = kStoreErrNotFormatted;
  }
  fMounted = true;
  return result;
}

// A block entry for a logical block coming into use on a physical one, its root directory just past
// the block's first 4 bytes.
static void MakeBlockEntry(uint32_t* entry, unsigned long physical, unsigned long logical) {
  // The words common to all log entries stay 0 here; AddLogEntryToPhysBlock fills them in.
  std::fill_n(entry, kFlashBlockEntrySize / 4, 0);
  entry[kLogPhysical] = static_cast<uint32_t>(physical);
  entry[kLogBlockEraseCount] = 1;
  entry[kLogBlockLogical] = static_cast<uint32_t>(logical);
  // The random word and the time, combined by exclusive or, form the signature by which
  // ImageHoldsThisStore recognises a block.
  entry[kLogBlockRandom] = static_cast<uint32_t>(VeltorRand());
  entry[kLogBlockTime] = static_cast<uint32_t>(GetGlobalTime().ConvertTo(kSeconds));
  entry[kLogBlockRootDirectory] = static_cast<uint32_t>(logical + 4);
  entry[kLogBlockROMMark] = kFlashErasedWord;
}

long TFlashStore::WriteBlockEntry(unsigned long physical, unsigned long logical) {
  uint32_t entry[kFlashBlockEntrySize / 4];
  MakeBlockEntry(entry, physical, logical);
  return AddLogEntryToPhysBlock(kFlashBlockEntry, kFlashBlockEntrySize, entry, physical, nullptr);
}

long TFlashStore::Format() {
  // Programming power stays on for the whole format, so each way out has to pass through VppOff.
  VppOn();
  unsigned char readOnly = 0;
  IsReadOnly(&readOnly);
  if (readOnly != 0) {
    VppOff();
    return kStoreErrReadOnly;
  }
  // While this is set, IsSameStore answers true without comparing, since the entries it would
  // compare are being replaced.
  fFormatting = true;
  fLockCount = 1;
  fDriver->AcknowledgeReset();
  long result = 0;
  // The current entry of block 0 goes first. A mount after a format that was cut short then no
  // longer finds it, and NeedsFormat answers yes for a virgin block 0.
  if (!fBlocks[0].IsVirgin()) result = ZapLogEntry(fBlocks[0].PhysBlock()->LogEntryOffset());
  unsigned long at = 0;
  while (result == 0 && NextLogEntry(at, at, 0) == 0) {
    uint32_t words[kFlashReservedEntrySize / 4];
    // The common words are enough to tell the kind; just a reserved entry is read in full, for the
    // flag that lets it survive. The other entries met by this scan are zapped.
    result = ReadWords(at, words, 8);
    if (result != 0) break;
    if (words[kLogKind] == kFlashReservedEntry) {
      result = ReadWords(at, words, kFlashReservedEntrySize / 4);
      if (result == 0 && (words[kLogReservedFlags] & kReservedSurvivesFormat) != 0) continue;
    }
    if (result == 0) result = ZapLogEntry(at);
  }
  // Just the first two blocks are erased here, and only if they need it. The others lose log
  // entries but keep their old data bytes.
  for (unsigned long block = 0; result == 0 && block < 2; ++block)
    if (!IsErased(block * fBlockSize)) result = SyncErase(block * fBlockSize);
  if (result == 0) {
    fLogSequence = 1;
    result = WriteBlockEntry(0, 0);
    if (result == 0) result = WriteBlockEntry(fBlockSize, fBlockSize);
  }
  // This mount ties logical blocks 0 and 1 to their new entries, which WriteRootDirectory needs.
  // The second one reads the store again with the directories in place, before the root object
  // goes into block 0.
  if (result == 0) result = Mount();
  for (unsigned long block = 0; result == 0 && block < 2; ++block) {
    unsigned long offset = 0;
    result = fBlocks[block].WriteRootDirectory(offset);
  }
  if (result == 0) result = Mount();
  if (result == 0) {
    TObjRef ref;
    result = fBlocks[0].AddObject(kRootObjectId, kStateCommitted, 0, ref, false, false);
  }
  if (result == 0) {
    fNeedsFormat = false;
    fWorkingBlock = -1;
  }
  fFormatting = false;
  fLockCount = 0;
  VppOff();
  return result;
}

long TFlashStore::NeedsFormat(unsigned char* needsFormat) {
  bool answer = fNeedsFormat || fBlocks[0].IsVirgin() || fBlocks[1].IsVirgin();
  // Blocks come into use in ascending order, so the check ends at the first virgin one. In each
  // block that is not reserved, the root directory must be readable and carry the directory's id;
  // otherwise the store needs a format.
  for (unsigned long i = 0; !answer && i + 1 < fBlockCount && !fBlocks[i].IsVirgin(); ++i) {
    if (fBlocks[i].IsReserved()) continue;
    SObject header;
    if (fBlocks[i].ReadObjectAt(fBlocks[i].RootDirectory(), &header) != 0 || !header.IsValid() ||
        header.Id() != kDirectoryObjectId)
      answer = true;
  }
  if (needsFormat != nullptr) *needsFormat = answer ? 1 : 0;
  return 0;
}

unsigned long TFlashStore::FindUnusedPhysicalBlock() {
  for (unsigned long i = 0; i < fBlockCount; ++i)
    if (fPhysBlocks[i].IsSpare()) return i;
  return kNoOffset;
}

long TFlashStore::BringVirginBlockOnline(unsigned long physical, unsigned long logical) {
  uint32_t entry[kFlashBlockEntrySize / 4];
  MakeBlockEntry(entry, physical, logical);
  TFlashBlock& block = fBlocks[logical >> fBlockShift];
  // What was remembered under this block number belongs to earlier contents and would send lookups
  // and additions to stale places.
  fIndex.ForgetBlock(logical >> fBlockShift);
  ForgetChainEnds(logical >> fBlockShift);
  // At first the block is tied to its physical one in memory alone, with 0 for "no log entry", so
  // that WriteRootDirectory knows where to write.
  long result = block.SetBlockEntry(0, entry, nullptr);
  unsigned long root = 0;
  if (result == 0) result = block.WriteRootDirectory(root);
  if (result != 0) return result;
  entry[kLogBlockRootDirectory] = static_cast<uint32_t>(root);
  unsigned long written = 0;
  // The log entry is written after the directory it names. A cut before this point leaves no entry
  // that would bring a half-made block into use at the next mount.
  result = AddLogEntryToPhysBlock(kFlashBlockEntry, kFlashBlockEntrySize, entry, physical, &written);
  if (result != 0) return result;
  return block.SetBlockEntry(written, entry, nullptr);
}

bool TFlashStore::IdsUsedUp(unsigned long number) {
  // The block's next id has run over into the following block's range. With a shift of 22, block 3
  // is used up when its next id is 0x01000000, which shifts down to 4.
  return (fBlocks[number].NextPSSID() >> fObjectIdShift) != number;
}

long TFlashStore::AddObject(uint32_t id, long state, unsigned long size, TObjRef& ref, bool separate,
                            bool xip) {
  // For xip, 4096 bytes more than the object's size are asked for when a block is chosen.
  unsigned long room = size + (xip ? 4096 : 0);
  // The erased word as id asks for a new one, taken from the working block, which becomes the
  // object's home. A given id keeps its home number but goes into the current working block, so an
  // object can live away from home and Lookup must search further.
  bool fresh = id == kFlashErasedWord;
  if (fWorkingBlock < 0) {
    long result = ChooseWorkingBlock(room, kNoOffset, fresh);
    if (result != 0) return result;
  }
  // Each pass either adds the object or takes a block that was not the working block before.
  for (unsigned long pass = 0; pass < fBlockCount + 1; ++pass) {
    TFlashBlock& block = fBlocks[static_cast<unsigned long>(fWorkingBlock)];
    uint32_t objectId = fresh ? block.NextPSSID() : id;
    // A block whose object numbers are used up takes no new objects.
    long result = fresh && IdsUsedUp(static_cast<unsigned long>(fWorkingBlock))
                      ? kStoreErrNoBlockRoom
                      : block.AddObject(objectId, state, size, ref, separate, xip);
    if (result == 0) {
      fCache.Add(objectId, ref.dirEnt, ref.State());
      // The number is used up just after the object is in place, so a failed attempt leaves it for
      // the next one.
      if (fresh) block.UseNextPSSID();
      return 0;
    }
    if (result != kStoreErrNoBlockRoom) return result;
    long previous = fWorkingBlock;
    unsigned long compactions = fCompactions;
    result = ChooseWorkingBlock(room, kNoOffset, fresh);
    if (result != 0) return result;
    // The same block again has room only when a compaction made it.
    if (fWorkingBlock == previous && fCompactions == compactions) return kStoreErrFull;
  }
  return kStoreErrFull;
}

// Whether a lookup in `state` follows an id's migration record from its home block.
static bool MigrationRecordsApply(long state) {
  return state == kStateVisible || state == kStateAny || state == kStateCommitted;
}

long TFlashStore::Lookup(uint32_t id, long state, TObjRef& ref) {
  unsigned long home = id >> fObjectIdShift;
  // There is one transaction record at a time, so its cached place, checked below, answers a lookup
  // in any state; every transaction looks it up three times, and a walk goes through every block.
  unsigned long cached =
      state == kStateAny && id == kTransactionRecordId ? fCache.LookupAnyState(id) : fCache.Lookup(id, state);
  if (cached != kNoOffset && (cached >> fBlockShift) < fBlockCount) {
    // The cached place may be out of date, so it counts just when the directory entry and the
    // object header there still fit the id and state asked for. A mismatch or failed read is no
    // error; the search goes on below.
    TFlashBlock& block = fBlocks[cached >> fBlockShift];
    SDirEnt entry;
    SObject header;
    if (!block.IsVirgin() && block.ReadDirEntAt(cached, entry.word) == 0 && entry.IsValid() &&
        entry.IsObject() && !entry.IsReserved() && block.ReadObjectAt(entry.Target(cached), &header) == 0 &&
        header.IsValid() && header.Id() == id && !header.IsDeleted() && StateMatches(header.State(), state)) {
      ref.header = header;
      ref.offset = entry.Target(cached);
      ref.dirEnt = cached;
      return 0;
    }
  }
  if (home >= fBlockCount || fBlocks[home].IsVirgin()) return kStoreErrObjectDeleted;
  if (EnsureObjectIndex()) {
    long result = LookupThroughIndex(id, state, home, ref);
    if (result == 0) fCache.Add(id, ref.dirEnt, ref.State());
    // "Not found" from the index is final. Just kIndexUnsure falls through to the walk, which
    // needs no index.
    if (result != kIndexUnsure) return result;
  }
  return LookupByWalk(id, state, ref);
}

long TFlashStore::LookupByWalk(uint32_t id, long state, TObjRef& ref) {
  unsigned long home = id >> fObjectIdShift;
  if (home >= fBlockCount || fBlocks[home].IsVirgin()) return kStoreErrObjectDeleted;
  // The home block reports here where its migration record says the object went. That block is
  // tried before the others.
  long migrated = -1;
  long result = fBlocks[home].Lookup(id, state, ref, &migrated);
  if (result == kStoreErrObjectDeleted && migrated >= 0 && MigrationRecordsApply(state) &&
      static_cast<unsigned long>(migrated) < fBlockCount && !fBlocks[migrated].IsVirgin())
    result = fBlocks[migrated].Lookup(id, state, ref, nullptr);
  if (result == 0) fCache.Add(id, ref.dirEnt, ref.State());
  if (result != kStoreErrObjectDeleted) return result;
  // The remaining blocks are visited in a circle from home. With 6 blocks, home 3 and blocks 0 to
  // 4 in use, the order is 4, 0, 1, 2. An error other than "not here" ends the walk, so a damaged
  // block is not mistaken for a missing object.
  unsigned long i = home;
  for (unsigned long visited = 1; visited < fBlockCount; ++visited) {
    ++i;
    if (i + 1 >= fBlockCount || fBlocks[i].IsVirgin()) i = 0;
    if (i == home) break;
    result = fBlocks[i].Lookup(id, state, ref, nullptr);
    if (result == 0) fCache.Add(id, ref.dirEnt, ref.State());
    if (result != kStoreErrObjectDeleted) return result;
  }
  return kStoreErrObjectDeleted;
}

// What the index says of one entry it names, read from the flash.
enum class EIndexedEntry { kMatch, kOther, kGone, kUnsure };

long TFlashStore::LookupThroughIndex(uint32_t id, long state, unsigned long home, TObjRef& ref) {
  std::vector<uint32_t>* offsets = fIndex.Find(id);
  if (offsets == nullptr) return kStoreErrObjectDeleted;
  // Objects must end before the log area; an entry pointing outside this range makes the index
  // answer unsure.
  unsigned long dataArea = fBlockSize - kFlashLogAreaSize;
  auto check = [&](unsigned long at, TObjRef& found) {
    unsigned long number = at >> fBlockShift;
    if (number + 1 >= fBlockCount) return EIndexedEntry::kUnsure;
    TFlashBlock& block = fBlocks[number];
    // The walk passes reserved blocks by, and reaches no block past a virgin one.
    if (block.IsVirgin() || block.IsReserved()) return EIndexedEntry::kOther;
    SDirEnt entry;
    if (block.ReadDirEntAt(at, entry.word) != 0) return EIndexedEntry::kUnsure;
    // A zapped entry, a migration record or a link never points at an object again.
    if (entry.word == 0 || (entry.IsValid() && !entry.IsObject())) return EIndexedEntry::kGone;
    if (!entry.IsValid() || !entry.IsObject() || entry.IsReserved()) return EIndexedEntry::kOther;
    unsigned long target = entry.Target(at);
    if (target < block.Base() || target + kObjectHeaderSize > block.Base() + dataArea)
      return EIndexedEntry::kUnsure;
    SObject header;
    if (block.ReadObjectAt(target, &header) != 0) return EIndexedEntry::kUnsure;
    if (!header.IsValid() || header.Id() != id || header.IsDeleted() || !StateMatches(header.State(), state))
      return EIndexedEntry::kOther;
    found.header = header;
    found.offset = target;
    found.dirEnt = at;
    return EIndexedEntry::kMatch;
  };
  // The blocks holding a match, and the one match when there is only one.
  unsigned long matches = 0;
  unsigned long firstMatch = kNoOffset;
  // An object has at most a few copies at a time (a replaced one and its replacement, a separate copy).
  constexpr unsigned long kMostBlocks = 8;
  unsigned long blocks[kMostBlocks];
  unsigned long blockCount = 0;
  auto holds = [&](unsigned long number) {
    return std::find(blocks, blocks + blockCount, number) != blocks + blockCount;
  };
  for (unsigned long position = 0; position < offsets->size();) {
    unsigned long at = (*offsets)[position];
    TObjRef found;
    switch (check(at, found)) {
      case EIndexedEntry::kUnsure:
        return kIndexUnsure;
      case EIndexedEntry::kGone:
        TFlashObjectIndex::Drop(*offsets, position);
        // The position stays where it is, because the list has become shorter.
        continue;
      case EIndexedEntry::kOther:
        ++position;
        continue;
      case EIndexedEntry::kMatch:
        // Counting the first match twice would look like two copies. A repeat of a later match
        // does no harm: there are already two by then, and the order of blocks decides.
        if (at == firstMatch) {  // noted twice
          ++position;
          continue;
        }
        if (++matches == 1) {
          ref = found;
          firstMatch = at;
        }
        if (!holds(at >> fBlockShift)) {
          if (blockCount == kMostBlocks) return kIndexUnsure;
          blocks[blockCount++] = at >> fBlockShift;
        }
        ++position;
        continue;
    }
  }
  // Up to here the order of the list did not matter. With one match, ref already holds the answer
  // and no directory chain has to be read.
  if (matches == 0) return kStoreErrObjectDeleted;
  if (matches == 1) return 0;
  // Several matches: the walk answers the first in its order of blocks, and in a block the first of
  // the id's directory chain, which that block's lookup finds.
  long chosen = -1;
  if (holds(home)) {
    chosen = static_cast<long>(home);
  } else {
    if (MigrationRecordsApply(state)) {
      long migrated = -1;
      TObjRef unused;
      // Home holds no match by the index, so its own lookup should find nothing and is done just
      // for the migration record. Any other answer means that index and flash disagree.
      if (fBlocks[home].Lookup(id, state, unused, &migrated) != kStoreErrObjectDeleted) return kIndexUnsure;
      if (migrated >= 0 && holds(static_cast<unsigned long>(migrated))) chosen = migrated;
    }
    unsigned long i = home;
    // The same circle as in LookupByWalk; the two must stay alike or the answers would differ.
    // With 8 blocks, 0 to 6 in use, home 4 and matches in 2 and 5, block 5 is chosen, unless a
    // migration record names block 2.
    for (unsigned long visited = 1; chosen < 0 && visited < fBlockCount; ++visited) {
      ++i;
      if (i + 1 >= fBlockCount || fBlocks[i].IsVirgin()) i = 0;
      if (i == home) break;
      if (holds(i)) chosen = static_cast<long>(i);
    }
  }
  if (chosen < 0) return kIndexUnsure;
  if (fBlocks[static_cast<unsigned long>(chosen)].Lookup(id, state, ref, nullptr) != 0) return kIndexUnsure;
  return 0;
}

bool TFlashStore::EnsureObjectIndex() {
  // The index is built at the first lookup that needs it, by going through the directories. If one
  // block cannot be indexed, the index is marked unusable, because its "not found" could no longer
  // be relied on, and Lookup walks instead.
  if (fIndex.State() == TFlashObjectIndex::kStale) {
    fIndex.MarkBuilt();
    for (unsigned long number = 0; number + 1 < fBlockCount; ++number) {
      if (IndexBlock(number) != 0) {
        fIndex.MarkUnusable();
        break;
      }
    }
  }
  return fIndex.IsBuilt();
}

void TFlashStore::ForgetChainEnds(unsigned long number) {
  for (unsigned long bucket = 0; bucket < fBucketCount; ++bucket)
    SetChainEnd(number, bucket, 0);
}

void TFlashStore::ForgetChainEnds() {
  // One slot for each bucket of each block, and 0 for an end that is not known.
  fChainEnds.assign(fBlockCount * fBucketCount, 0);
}

void TFlashStore::ReindexBlock(unsigned long number) {
  // Chain ends are kept whether or not there is an index, so they are forgotten first. An index
  // not yet built needs nothing more: building it will read this block too.
  ForgetChainEnds(number);
  if (!fIndex.IsBuilt()) return;
  fIndex.ForgetBlock(number);
  if (IndexBlock(number) != 0) fIndex.MarkUnusable();
}

long TFlashStore::IndexBlock(unsigned long number) {
  TFlashBlock& block = fBlocks[number];
  if (block.IsVirgin() || block.IsReserved()) return 0;
  unsigned long dataEnd = block.Base() + fBlockSize - kFlashLogAreaSize;
  for (unsigned long bucket = 0; bucket < fBucketCount; ++bucket) {
    uint32_t word = kFlashErasedWord;
    // The iterator puts each directory entry it reaches into "word". Bucket heads lie one after
    // the other behind the root directory's object header, kBucketWords words apart.
    TFlashIterator chain(this, &word, block.RootDirectory() + kObjectHeaderSize + kBucketWords * 4 * bucket);
    while (!chain.Done()) {
      chain.Next();
      SDirEnt entry{word};
      if (!entry.IsObject() || entry.IsReserved()) continue;
      unsigned long at = chain.DirEntOffset();
      unsigned long target = entry.Target(at);
      // The walk stops at an entry that points outside the block's objects: so do lookups, by it.
      if (target < block.Base() || target + kObjectHeaderSize > dataEnd) return kStoreErrNotFormatted;
      SObject header;
      long result = block.ReadObjectAt(target, &header);
      if (result != 0) return result;
      // Only the id's own chain leads a lookup to the entry.
      if (!header.IsValid() || (HashPSSID(header.Id()) & (fBucketCount - 1)) != bucket) continue;
      fIndex.Add(header.Id(), at, number);
    }
    if (chain.Error() != 0) return chain.Error();
  }
  return 0;
}

bool TFlashStore::IsSameStore(void* data, unsigned long size) {
  VccOn();
  bool same = fFormatting;
  if (!same && data != nullptr) {
    TExceptionHandler handler;
    if (Exception* caught =
            handler.Run([&] { same = ImageHoldsThisStore(static_cast<const char*>(data), size); })) {
      // An abort while the image is read counts as "not the same store". Other exceptions go on to
      // the caller, and power is turned off before that because the VccOff at the end would not be
      // reached.
      same = false;
      if (!Subexception(caught->name, exAbort)) {
        VccOff();
        handler.PassOn();
      }
    }
  }
  VccOff();
  return same;
}

// An image holds this store when at least one of its block entries names a block of this store with
// the same signature, and none names one with another. An erased image, a card of another kind or an
// image too short for a whole entry holds nothing of it. Only the image's first `size` bytes are read.
bool TFlashStore::ImageHoldsThisStore(const char* image, unsigned long size) {
  bool matched = false;
  unsigned long at = 0;
  while (NextLogEntry(at, at, kFlashBlockEntry, image, size) == 0) {
    // The scan guarantees room for a header, but a block entry also has words beyond it. Testing
    // at > size first keeps size - at from wrapping around.
    if (at > size || kFlashBlockEntrySize > size - at) break;
    uint32_t logical = GetBigEndian32(image + at + 4 * kLogBlockLogical);
    uint32_t signature =
        GetBigEndian32(image + at + 4 * kLogBlockRandom) ^ GetBigEndian32(image + at + 4 * kLogBlockTime);
    unsigned long number = logical >> fBlockShift;
    // An entry for a block number this store does not have, or for a block without a signature,
    // says nothing either way and is skipped.
    if (number >= fBlockCount || fBlocks[number].Signature() == 0) continue;
    if (fBlocks[number].Signature() != signature) return false;
    matched = true;
  }
  return matched;
}
