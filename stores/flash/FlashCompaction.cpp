// How the flash store finds room: the working block, virgin logical blocks brought online on spare
// physical blocks, and, once every logical block is in use, compaction of the block that is worth it
// most (space to win, wear behind the average) onto a spare physical block. A move is recorded in the
// log so that a cut at any point leaves exactly one winning entry per logical block:
//
//   1. the live objects (and migration records) are copied to the erased spare block;
//   2. a block entry naming the spare block, with a higher sequence number, goes into its log;
//   3. the old block's entry is zapped;
//   4. an erase entry for the old block (its erase count + 1) goes into the new block's log;
//   5. the old block is erased, and is spare from then on.
//
// Before step 2 the copy is an unnamed spare block, erased before its next use; after it, the new
// entry wins by its sequence number whether or not the old one was zapped.
#include "stores/flash/FlashCompaction.h"

#include <algorithm>

#include "base/RomBugs.h"
#include "stores/StoreErrors.h"
#include "stores/flash/FlashErrors.h"
#include "stores/flash/FlashIterator.h"

namespace {

constexpr int kCompactionAttempts = 20;

long NotifyXIPObjectMoved(TStore* store, unsigned long id) {
  return gXIPObjectHasMovedHook != nullptr ? gXIPObjectHasMovedHook(store, id) : 0;
}

}  // namespace

void SCompactState::Init() {
  std::fill(std::begin(words), std::end(words), 0);
  words[0] = kStartMark;
  words[5] = kEndMark;
}

// ----- The store's side -----

TFlashBlock* TFlashStore::ExchangeBlock(unsigned long logical, TFlashBlock* block) {
  unsigned long number = logical >> fBlockShift;
  TFlashBlock* previous = fBlockTable[number];
  fBlockTable[number] = block;
  return previous;
}

void TFlashStore::BlockCompacted() {
  fCache.ForgetAll();
  unsigned long sum = 0;
  for (const TFlashPhysBlock& phys : fPhysBlocks)
    sum += phys.EraseCount();
  fAverageEraseCount = sum / fBlockCount;
}

void TFlashStore::NotifyCompact(TFlashBlock* block) {
  unsigned long number = block->Base() >> fBlockShift;
  for (TObjRef* ref = ObjectReferences(); ref != nullptr; ref = ref->next) {
    if (ref->offset == kNoOffset || (ref->offset >> fBlockShift) != number) continue;
    TObjRef found;
    // An object the compaction did not carry over is no longer reachable through the reference.
    if (block->Lookup(ref->Id(), ref->State(), found, nullptr) != 0) found = TObjRef();
    *ref = found;
  }
  NoteCompaction();
}

long TFlashStore::StartCompact() {
  return kFlashErrNotSupported;
}

long TFlashStore::ContinueCompact() {
  return kFlashErrNotSupported;
}

long TFlashStore::RealContinueCompact() {
  return kFlashErrNotSupported;
}

long TFlashStore::ChooseWorkingBlock(unsigned long room, unsigned long hint, bool newId) {
  long need = static_cast<long>(((room + 3) & ~3UL) + kBucketWords * 4 + 16);
  auto takes = [&](unsigned long i) {
    return !fBlocks[i].IsVirgin() && !fBlocks[i].IsReserved() && fBlocks[i].Avail() >= need &&
           !(newId && IdsUsedUp(i));
  };
  if (hint != kNoOffset && (hint >> fBlockShift) + 1 < fBlockCount && takes(hint >> fBlockShift)) {
    fWorkingBlock = static_cast<long>(hint >> fBlockShift);
    return 0;
  }
  long virgin = -1;
  for (unsigned long i = 0; i + 1 < fBlockCount; ++i) {
    if (fBlocks[i].IsVirgin()) {
      if (virgin < 0) virgin = static_cast<long>(i);
    } else if (takes(i)) {
      fWorkingBlock = static_cast<long>(i);
      return 0;
    }
  }
  if (virgin >= 0) {
    unsigned long spare = FindUnusedPhysicalBlock();
    if (spare == kNoOffset) return kStoreErrFull;
    long result = 0;
    if (!IsErased(spare * fBlockSize)) result = SyncErase(spare * fBlockSize);
    if (result == 0)
      result = BringVirginBlockOnline(spare * fBlockSize, static_cast<unsigned long>(virgin) * fBlockSize);
    if (result != 0) return result;
    fWorkingBlock = virgin;
    return 0;
  }
  for (int attempt = 0; attempt < kCompactionAttempts; ++attempt) {
    unsigned long spare = FindUnusedPhysicalBlock();
    if (spare == kNoOffset || fBlockCount < 3) return kStoreErrFull;
    long best = -1;
    int64_t bestScore = 0;
    bool yields = false;
    for (unsigned long i = 0; i + 1 < fBlockCount; ++i) {
      if (fBlocks[i].IsVirgin()) continue;
      long yield = fBlocks[i].Yield();
      if (yield >= need) yields = true;
      int64_t score = fBlocks[i].EraseHeuristic(yield);
      // Of equal scores the later block.
      if (best < 0 || score >= bestScore) {
        best = static_cast<long>(i);
        bestScore = score;
      }
    }
    if (!yields || best < 0) return kStoreErrFull;
    if (!IsErased(spare * fBlockSize)) {
      long result = SyncErase(spare * fBlockSize);
      if (result != 0) return result;
    }
    // A failed compaction leaves the block where it was: its room is simply measured again.
    fBlocks[static_cast<unsigned long>(best)].CompactInto(spare * fBlockSize);
    if (takes(static_cast<unsigned long>(best))) {
      fWorkingBlock = best;
      return 0;
    }
  }
  return kStoreErrFull;
}

// ----- A logical block's side -----

int64_t TFlashBlock::EraseHeuristic(long yield) const {
  // Unsigned 64-bit arithmetic wraps where signed would overflow; the bits compare as signed.
  TFlashPhysBlock* phys = PhysBlock();
  uint64_t space = static_cast<uint64_t>(yield / 1024);
  uint64_t behind = static_cast<uint64_t>(fStore->AverageEraseCount()) -
                    static_cast<uint64_t>(phys != nullptr ? phys->EraseCount() : 0);
  return static_cast<int64_t>(space * space + behind * behind * behind);
}

long TFlashBlock::CompactInPlace() {
  return kFlashErrNotSupported;
}

long TFlashBlock::CompactInto(unsigned long spare) {
  TFlashStore& store = *fStore;
  TFlashBlock* scratch = store.DummyBlock();
  *scratch = *this;
  scratch->fPhysical = spare;
  scratch->fRootDir = 0;
  scratch->fEnd = fBase + 4;
  scratch->fRecoverable = 0;
  bool reserved = IsReserved();
  unsigned long rootDir = 0;
  long result = 0;
  if (!reserved) {
    store.ExchangeBlock(fBase, scratch);
    result = scratch->WriteRootDirectory(rootDir);
    scratch->fRootDir = rootDir;
    store.ExchangeBlock(fBase, this);
  }
  if (result == 0) {
    // Bytes 0 to 3 of a block are not the store's (the internal flash keeps its block tag there).
    if (reserved)
      result = store.BasicCopy(fPhysical + 4, spare + 4, store.BlockSize() - kFlashLogAreaSize - 4);
    else
      result = CompactInto(scratch);
  }
  if (result == 0) {
    TFlashPhysBlock* old = PhysBlock();
    result = old->SetSpare(&store.PhysAt(spare >> store.BlockShift()), rootDir);
    store.BlockCompacted();
    store.NotifyCompact(this);
  }
  scratch->Init(fStore);
  // Moved or not, the block's directory entries are read again: offsets of the old copy may now hold
  // other entries.
  store.ReindexBlock(Number());
  return result;
}

long TFlashBlock::CompactInto(TFlashBlock* target) {
  TFlashStore& store = *fStore;
  unsigned long mask = store.BlockSize() - 1;
  // The handheld ROM went on past a failed add or copy; the object was then lost with the old block.
  bool checked = RomBugFixed();
  TFlashIterator objects(&store, this, kIterBlockObjects);
  while (!objects.Done()) {
    TObjRef old = objects.Next();
    if (old.Id() == kDirectoryObjectId) continue;
    TObjRef ref;
    store.ExchangeBlock(fBase, target);
    long result = target->AddObject(old.Id(), old.State(), old.Size(), ref, old.header.IsSeparate(),
                                    old.header.IsXIP());
    store.ExchangeBlock(fBase, this);
    if (result != 0) {
      if (checked) return result;
      continue;
    }
    if (old.header.IsXIP()) NotifyXIPObjectMoved(&store, old.Id());
    if (old.Size() == 0) continue;
    result = store.BasicCopy(fPhysical + (old.offset & mask) + kObjectHeaderSize,
                             target->fPhysical + (ref.offset & mask) + kObjectHeaderSize, old.Size());
    if (result != 0 && checked) return result;
  }
  if (objects.Error() != 0) return objects.Error();
  // Migration records: objects of this block whose committed copies live in other blocks.
  for (unsigned long bucket = 0; bucket < store.BucketCount(); ++bucket) {
    uint32_t word = kFlashErasedWord;
    TFlashIterator chain(&store, &word, fRootDir + kObjectHeaderSize + kBucketWords * 4 * bucket);
    while (!chain.Done()) {
      chain.Next();
      SDirEnt entry{word};
      if (!entry.IsMigration()) continue;
      store.ExchangeBlock(fBase, target);
      long result =
          target->AddMigDirEnt(static_cast<uint32_t>(entry.MigratedObject()), entry.MigratedBlock());
      store.ExchangeBlock(fBase, this);
      if (result != 0) return result;
    }
    if (chain.Error() != 0) return chain.Error();
  }
  return 0;
}

// ----- A physical block's side -----

long TFlashPhysBlock::SetSpare(TFlashPhysBlock* target, unsigned long rootDir) {
  TFlashStore& store = *fStore;
  TFlashBlock& block = store.BlockAt(fLogical >> store.BlockShift());
  unsigned long written = 0;
  long result = 0;
  if (fReserved) {
    uint32_t entry[kFlashReservedEntrySize / 4];
    result = store.ReadWords(fLogEntry, entry, kFlashReservedEntrySize / 4);
    entry[kLogPhysical] = static_cast<uint32_t>(target->fPhysical);
    entry[kLogReservedEraseCount] = static_cast<uint32_t>(target->fEraseCount);
    if (result == 0)
      result = store.AddLogEntryToPhysBlock(kFlashReservedEntry, kFlashReservedEntrySize, entry,
                                            target->fPhysical, &written);
    if (result == 0) block.SetReservedEntry(written, entry);
  } else {
    uint32_t entry[kFlashBlockEntrySize / 4];
    result = store.ReadWords(fLogEntry, entry, kFlashBlockEntrySize / 4);
    entry[kLogBlockRootDirectory] = static_cast<uint32_t>(rootDir);
    entry[kLogPhysical] = static_cast<uint32_t>(target->fPhysical);
    entry[kLogBlockEraseCount] = static_cast<uint32_t>(target->fEraseCount);
    if (result == 0)
      result = store.AddLogEntryToPhysBlock(kFlashBlockEntry, kFlashBlockEntrySize, entry, target->fPhysical,
                                            &written);
    if (result == 0) result = block.SetBlockEntry(written, entry, nullptr);
  }
  if (result != 0) return result;
  // From here the logical block lives on the target: whatever fails below, this block is spare (a
  // spare block is erased before its next use).
  unsigned long entryOffset = fLogEntry;
  fLogical = kNoOffset;
  fReserved = false;
  result = store.ZapLogEntry(entryOffset);
  if (result != 0) return result;
  uint32_t erase[kFlashEraseEntrySize / 4] = {};
  erase[kLogPhysical] = static_cast<uint32_t>(fPhysical);
  erase[kLogEraseCount] = static_cast<uint32_t>(fEraseCount + 1);
  erase[kLogEraseFlag] = kFlashEraseEntryFlag;
  result = store.AddLogEntryToPhysBlock(kFlashEraseEntry, kFlashEraseEntrySize, erase, target->fPhysical,
                                        &written);
  if (result != 0) return result;
  SetEraseEntry(written, erase);
  return store.SyncErase(fPhysical);
}
