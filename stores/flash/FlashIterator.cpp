/*
 * Walks objects, directory entries or tracked ids one at a time, on demand. `Start` only records
 * where to begin. `Done` does the searching: it sets up the walk on its first call, then probes
 * for an item and holds it until `Next` hands it out and so lets the following `Done` search
 * again. `Lookup` and `CountUnusedDirEnt` run the same machinery over a bucket chain and so
 * replace the walk in progress. A read error ends a walk just as its natural end does, so callers
 * tell the two apart by `Error`.
 */
#include "stores/flash/FlashIterator.h"

#include "stores/StoreErrors.h"
#include "stores/flash/FlashStore.h"
#include "stores/flash/FlashTracker.h"

TFlashIterator::TFlashIterator(TFlashStore* store, IterFilterType filter) : fStore(store), fFilter(filter) {}

TFlashIterator::TFlashIterator(TFlashStore* store, unsigned long start, IterFilterType filter)
    : fStore(store), fFilter(filter), fStartOffset(start) {}

// A virgin block's record has no base yet: the block's place in the store's table gives it.
TFlashIterator::TFlashIterator(TFlashStore* store, TFlashBlock* block, IterFilterType filter)
    : fStore(store),
      fFilter(filter),
      fStartOffset(static_cast<unsigned long>(block - &store->BlockAt(0)) * store->BlockSize()) {}

TFlashIterator::TFlashIterator(TFlashStore* store, uint32_t* dirEnt, unsigned long bucket)
    : fDirEnt(dirEnt), fStore(store), fFilter(kIterDirEntries), fStartOffset(bucket) {}

void TFlashIterator::Start(IterFilterType filter) {
  fFilter = filter;
  fStartOffset = 0;
  fState = kFresh;
}

void TFlashIterator::Start(unsigned long offset, IterFilterType filter) {
  fFilter = filter;
  fStartOffset = offset;
  fState = kFresh;
}

// Only the pointer is kept, so the tracker must outlive the walk.
void TFlashIterator::Start(TFlashTracker* tracker) {
  fFilter = kIterTracker;
  fTracker = tracker;
  fState = kFresh;
}

// Repeated calls without `Next` skip nothing: a found item stays in `kReady` until it is taken.
bool TFlashIterator::Done() {
  switch (fState) {
    case kFresh:
      fCompactions = fStore->CompactionCount();
      // Without this, a restarted iterator would make `Begin` resume in the block where the
      // earlier walk stopped.
      fPosition = kNoOffset;
      Begin();
      break;
    case kTaken:
      // A compaction moved the objects: the walk starts again in the block it had reached.
      if (fStore->CompactionCount() != fCompactions && fFilter != kIterDirEntries) {
        fCompactions = fStore->CompactionCount();
        Begin();
      }
      break;
    case kReady:
      return false;
    case kDone:
      return true;
  }
  fState = Probe() ? kReady : kDone;
  return fState == kDone;
}

// Searches by itself when `Done` was not called first. At the end of a walk it returns whatever
// `fRef` last held, so the answer counts only after `Done` gave false. Walks of directory entries
// do not set `fRef`; their result is in `DirEntOffset` and `DirEntWord`.
TObjRef& TFlashIterator::Next() {
  if (fState == kFresh || fState == kTaken) Done();
  if (fState == kReady) fState = kTaken;
  return fRef;
}

void TFlashIterator::Begin() {
  fError = 0;
  // The mask works only because a block's size is a power of two.
  unsigned long mask = fStore->BlockSize() - 1;
  switch (fFilter) {
    case kIterStoreUserObjects:
    case kIterStoreObjects:
    case kIterBlockUserObjects:
    case kIterBlockObjects: {
      unsigned long at = fStartOffset;
      // After a compaction the walk of the store restarts at the start of the block it had reached.
      if (fPosition != kNoOffset && fFilter <= kIterStoreObjects) at = fPosition & ~mask;
      // The first word of a block is never read as an object. With blocks of 0x10000 bytes, a
      // start at 0x20000 becomes 0x20004, while 0x20100 stays as it is.
      if ((at & mask) < 4) at = (at & ~mask) + 4;
      fPosition = at;
      fStep = 0;
      break;
    }
    case kIterDirEntries:
      fPosition = fStartOffset;
      fStep = 0;  // the slot of the entry last read in the bucket at fPosition
      fBucketOffset = kNoOffset;
      fUnused = kBucketWords;
      fVisits = 0;
      break;
    case kIterTracker:
      fTrackerIndex = 0;
      break;
  }
}

bool TFlashIterator::Probe() {
  switch (fFilter) {
    case kIterStoreUserObjects:
      return NextLiveObject(true, false);
    case kIterStoreObjects:
      return NextLiveObject(true, true);
    case kIterBlockUserObjects:
      return NextLiveObject(false, false);
    case kIterBlockObjects:
      return NextLiveObject(false, true);
    case kIterDirEntries:
      return NextDirEntry();
    case kIterTracker:
      return NextTracked();
  }
  return false;
}

// The end of the object area in the block around `offset`: for 0x23456 and blocks of 0x10000
// bytes, 0x30000 less the log area.
unsigned long TFlashIterator::BlockLimit(unsigned long offset) const {
  unsigned long base = offset & ~(fStore->BlockSize() - 1);
  return base + fStore->BlockSize() - kFlashLogAreaSize;
}

// A block that the walk reads: in use (not virgin) and holding objects (not reserved).
static bool WalkableBlock(TFlashStore* store, unsigned long number) {
  // The last block is never walked: of 8 blocks, only numbers 0 to 6 can pass. This test comes
  // first, so that `BlockAt` is not asked for a number past the table.
  return number + 1 < store->BlockCount() && !store->BlockAt(number).IsVirgin() &&
         !store->BlockAt(number).IsReserved();
}

// The step past an object is stored when the object is found but taken only on the next call, so
// that `fPosition` still names the returned object in between.
bool TFlashIterator::NextLiveObject(bool acrossBlocks, bool lowIdsToo) {
  unsigned long shift = fStore->BlockShift();
  if (!WalkableBlock(fStore, fPosition >> shift)) {
    // The walk of the store passes over reserved blocks and ends at a virgin one.
    if (!acrossBlocks) return false;
    unsigned long number = fPosition >> shift;
    while (number + 1 < fStore->BlockCount() && fStore->BlockAt(number).IsReserved())
      ++number;
    if (!WalkableBlock(fStore, number)) return false;
    fPosition = (number << shift) + 4;
    fStep = 0;
  }
  for (;;) {
    // The step is measured from a position in this block; it may lead past its object area.
    unsigned long limit = BlockLimit(fPosition);
    fPosition += fStep;
    fStep = 0;
    if (fPosition + kObjectHeaderSize > limit) {
      // The end of a block's object area: on to the next block in use, or the end.
      if (!acrossBlocks) return false;
      // Counted from the limit, which lies in the block being left; `fPosition` may already have
      // been carried beyond it.
      unsigned long number = (limit >> shift) + 1;
      while (number + 1 < fStore->BlockCount() && fStore->BlockAt(number).IsReserved())
        ++number;
      if (!WalkableBlock(fStore, number)) return false;
      fPosition = (number << shift) + 4;
    }
    TFlashBlock& block = fStore->BlockAt(fPosition >> shift);
    SObject header;
    long result = block.ReadObjectAt(fPosition, &header);
    if (result != 0) {
      fError = result;
      return false;
    }
    if (!header.IsValid()) {
      if (header.word0 == kFlashErasedWord) {
        // Nothing follows an erased word, so this step makes the next pass take the end-of-block
        // branch.
        fStep = BlockLimit(fPosition) - fPosition;  // the end of this block's objects
      } else {
        // An unreadable header gives no length to trust, so the search goes on at the next word.
        fStep = 4;
      }
      continue;
    }
    // Set before the tests below, because their `continue` would otherwise read the same header
    // forever.
    fStep = (header.word0 & kObjectWalkByWords) != 0 ? header.NextOffset(0) : 4;
    if (header.IsDeleted()) continue;
    if (!lowIdsToo && header.Id() < kFirstUserObjectId) continue;
    fRef = TObjRef();
    fRef.header = header;
    fRef.offset = fPosition;
    return true;
  }
}

// A failed read may have overwritten part of the cache, so the cache is marked empty.
long TFlashIterator::ReadDirBucket(unsigned long offset) {
  long result = fStore->ReadWords(fStore->Translate(offset), fBucket, kBucketWords);
  fBucketOffset = result == 0 ? offset : kNoOffset;
  return result;
}

// A miss loads 16 words from the asked offset itself, not from a bucket boundary. With 0x1000
// cached, 0x1008 is word 2 and 0x1040 causes a new read. A cached word is not read again, even if
// the flash has changed since.
long TFlashIterator::GetDirEnt(unsigned long offset, uint32_t& word) {
  if (fBucketOffset == kNoOffset || offset < fBucketOffset || offset >= fBucketOffset + kBucketWords * 4) {
    long result = ReadDirBucket(offset);
    if (result != 0) return result;
  }
  word = fBucket[(offset - fBucketOffset) / 4];
  return 0;
}

bool TFlashIterator::NextDirEntry() {
  TFlashBlock& block = fStore->BlockAt(fPosition >> fStore->BlockShift());
  // A chain has no more buckets than fit in the block, so a looping chain ends too.
  unsigned long maxBuckets = fStore->BlockSize() / (kBucketWords * 4);
  for (;;) {
    ++fStep;
    if (fStep >= kBucketWords) return false;
    unsigned long at = fPosition + 4 * fStep;
    SDirEnt entry;
    long result = GetDirEnt(at, entry.word);
    if (result != 0) {
      fError = result;
      return false;
    }
    // An erased word ends the whole walk, not just this bucket.
    if (entry.word == kFlashErasedWord) return false;
    if (!entry.IsValid() || entry.IsIgnored()) continue;
    if (entry.IsLink()) {
      // Only links that stay in the block count as visits. With blocks of 65536 bytes and buckets
      // of 64, the limit is 1024, and the 1025th link is passed over like an invalid entry.
      if (!block.IsLinkInBlock(entry, at) || ++fVisits > maxBuckets) continue;
      fPosition = entry.Target(at);
      fStep = 0;
      fUnused += kBucketWords;
      continue;
    }
    // Links and ignored entries never get here, so they are not subtracted; the test keeps the
    // unsigned count from wrapping.
    if (fUnused > 0) --fUnused;
    fDirEntOffset = at;
    fEntryWord = entry.word;
    // The caller's word thus changes during `Done`, before `Next` is called.
    if (fDirEnt != nullptr) *fDirEnt = entry.word;
    return true;
  }
}

// An id that the store cannot look up is passed over, and `fRef` changes only on success.
bool TFlashIterator::NextTracked() {
  while (fTracker != nullptr && fTrackerIndex < fTracker->Count()) {
    uint32_t id = fTracker->At(fTrackerIndex++);
    if (id == TFlashTracker::kRemoved) continue;
    TObjRef ref;
    if (fStore->Lookup(id, kStateAny, ref) == 0) {
      fRef = ref;
      return true;
    }
  }
  return false;
}

// Walks the chain from its start, losing any position held. Two buckets with 20 entries returned
// give 16 + 16 - 20 = 12.
unsigned long TFlashIterator::CountUnusedDirEnt() {
  fFilter = kIterDirEntries;
  fState = kFresh;
  while (!Done())
    Next();
  return fUnused;
}

long TFlashIterator::Lookup(TFlashBlock& block, uint32_t id, long state, long* migrated) {
  if (migrated != nullptr) *migrated = -1;
  unsigned long total = fStore->BlockSize() * fStore->BlockCount();
  unsigned long dataEnd = block.Base() + fStore->BlockSize() - kFlashLogAreaSize;
  Start(block.RootDirEnt(id), kIterDirEntries);
  while (!Done()) {
    Next();
    SDirEnt entry{fEntryWord};
    unsigned long at = fDirEntOffset;
    if (entry.IsObject()) {
      if (entry.IsReserved()) continue;
      unsigned long target = entry.Target(at);
      // An entry pointing outside this block's object area stops the lookup before anything is
      // read through it.
      if (target >= total || target < block.Base() || target + kObjectHeaderSize > dataEnd)
        return kStoreErrNotFormatted;
      SObject header;
      long result = block.ReadObjectAt(target, &header);
      if (result != 0) return result;
      // Ids share bucket chains, so only the header on the flash shows whose object the entry
      // names.
      if (header.IsValid() && header.Id() == id && !header.IsDeleted() &&
          StateMatches(header.State(), state)) {
        fRef.header = header;
        fRef.offset = target;
        fRef.dirEnt = at;
        return 0;
      }
    } else if (entry.IsMigration()) {
      // A migration record does not end the search: the object itself may still follow in the
      // chain, so `migrated` can be set even when the lookup succeeds.
      if (migrated != nullptr && *migrated < 0 && entry.MigratedObject() == fStore->ObjectNumberFor(id))
        *migrated = static_cast<long>(entry.MigratedBlock());
    }
  }
  // Keeps a chain that could not be read apart from one that does not hold the object.
  return fError != 0 ? fError : kStoreErrObjectDeleted;
}
