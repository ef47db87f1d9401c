// The flash store's transaction record: object 23, whose 4 data bytes, programmed to the zero word,
// are the commit point of the open transaction.
#include <bit>
#include <vector>

#include "stores/BigEndian.h"
#include "stores/StoreErrors.h"
#include "stores/flash/FlashIterator.h"
#include "stores/flash/FlashStore.h"

long TFlashStore::StartTransaction() {
  TObjRef ref(this);
  long result = AddObject(kTransactionRecordId, kStateNew, 4, ref, false, false);
  if (result == 0) fInTransaction = true;
  return result;
}

long TFlashStore::MarkCommitPoint() {
  TObjRef ref(this);
  long result = Lookup(kTransactionRecordId, kStateAny, ref);
  if (result != 0) return result;
  uint32_t zero = kFlashZeroWord;
  result = WriteWords(Translate(ref.offset + kObjectHeaderSize), &zero, 1);
  // A commit word that did not reach the flash leaves the transaction open: no commit may follow.
  if (result == 0) fRecoveryPending = true;
  return result;
}

long TFlashStore::TransactionState(long& state) {
  state = 0;
  TObjRef ref(this);
  long result = Lookup(kTransactionRecordId, kStateAny, ref);
  if (result == kStoreErrObjectDeleted) return 0;
  if (result != 0) return result;
  uint32_t word = 0;
  result = ReadWords(Translate(ref.offset + kObjectHeaderSize), &word, 1);
  if (result != 0) return result;
  state = std::popcount(word) >= 2 ? 1 : 2;
  return 0;
}

long TFlashStore::DeleteObjectAt(TObjRef& ref) {
  TFlashBlock& block = fBlocks[ref.offset >> fBlockShift];
  long result = 0;
  if (ref.dirEnt != kNoOffset) {
    result = block.ZapDirEnt(ref.dirEnt);
    // A zapped entry (the write verified) never points at an object again.
    if (result == 0) fIndex.Forget(ref.Id(), ref.dirEnt);
  }
  if (result == 0) result = block.ZapObject(ref.offset);
  if (result == 0) {
    fCache.Forget(ref.Id());
    ref.header.word0 = kObjectNoId | ~kFlashObjectIdMask;
  }
  return result;
}

long TFlashStore::DeleteTransactionRecord() {
  TObjRef ref(this);
  long result = Lookup(kTransactionRecordId, kStateAny, ref);
  if (result == 0)
    result = DeleteObjectAt(ref);
  else if (result == kStoreErrObjectDeleted)
    result = 0;
  if (result != 0) return result;
  fInTransaction = false;
  fRecoveryPending = false;
  fTracker.Empty();
  fSeparatePresent = false;
  return 0;
}

long TFlashStore::DeleteObjectFound(TObjRef& ref) {
  if (ref.dirEnt == kNoOffset && ref.Id() >= kFirstDirectoryEntryId) {
    TObjRef found(this);
    if (Lookup(ref.Id(), ref.State(), found) == 0 && found.offset == ref.offset) ref.dirEnt = found.dirEnt;
  }
  return DeleteObjectAt(ref);
}

// Records in the home block of `ref`'s id that its committed copy now lies in `ref`'s block. The
// record is a hint for lookups: a failure to write it costs a walk later, so it is not an error.
void TFlashStore::NoteMigration(const TObjRef& ref) {
  unsigned long home = ref.Id() >> fObjectIdShift;
  if (home < fBlockCount) fBlocks[home].ObjectMigrated(ref.Id(), ref.offset >> fBlockShift);
}

long TFlashStore::CommitObject(TObjRef& ref) {
  long result = 0;
  switch (ref.State()) {
    case kStateNew:
      result = SetObjectState(ref, kStateCommitted);
      break;
    case kStateReplaced: {
      TObjRef replacement(this);
      bool found = FindSuperceeder(ref, replacement) == 0;
      if (found) result = SetObjectState(replacement, kStateCommitted);
      if (result == 0) result = DeleteObjectFound(ref);
      if (result == 0 && found && (replacement.offset >> fBlockShift) != (ref.offset >> fBlockShift))
        NoteMigration(replacement);
      break;
    }
    case kStateReplacement: {
      TObjRef replaced(this);
      bool found = FindSuperceeded(ref, replaced) == 0;
      if (found) result = DeleteObjectFound(replaced);
      if (result == 0) result = SetObjectState(ref, kStateCommitted);
      if (result == 0 && found && (replaced.offset >> fBlockShift) != (ref.offset >> fBlockShift))
        NoteMigration(ref);
      break;
    }
    case kStateDeletedInTransaction: {
      unsigned long home = ref.Id() >> fObjectIdShift;
      if (home < fBlockCount && home != (ref.offset >> fBlockShift)) fBlocks[home].ZapMigDirEnt(ref.Id());
      result = DeleteObjectFound(ref);
      break;
    }
    default:
      break;
  }
  fCache.Forget(ref.Id());
  return result;
}

long TFlashStore::DoCommit(bool useTracker) {
  long firstError = 0;
  auto commit = [&](TObjRef& ref) {
    if (ref.header.IsSeparate()) return;
    long result = CommitObject(ref);
    if (firstError == 0) firstError = result;
  };
  if (useTracker && fTracker.Trusted()) {
    // Each tracked id is looked up in the states a commit settles; an id with no object in any of
    // them has nothing to commit.
    for (unsigned long index = 0; index < fTracker.Count(); ++index) {
      uint32_t id = fTracker.At(index);
      if (id == TFlashTracker::kRemoved) continue;
      // A 12 settles its 13 with it; what is left is a lone 13, a 10 or a 14.
      for (long state : {kStateReplaced, kStateReplacement, kStateNew, kStateDeletedInTransaction}) {
        TObjRef ref(this);
        if (Lookup(id, state, ref) == 0) commit(ref);
      }
    }
  } else {
    TFlashIterator objects(this, kIterStoreUserObjects);
    while (!objects.Done())
      commit(objects.Next());
    if (firstError == 0) firstError = objects.Error();
  }
  if (firstError != 0) {
    fRecoveryPending = true;
    return firstError;
  }
  return DeleteTransactionRecord();
}

long TFlashStore::DoAbort(bool full) {
  long firstError = 0;
  TFlashIterator objects(this, kIterStoreUserObjects);
  while (!objects.Done()) {
    TObjRef& ref = objects.Next();
    if (ref.header.IsSeparate() && !full) continue;
    long state = ref.State();
    if (state == kStateCopyOfCommitted || state == kStateCopyOfNew || state == kStateNew ||
        state == kStateReplacement) {
      long result = DeleteObjectFound(ref);
      if (firstError == 0) firstError = result;
    }
  }
  if (firstError == 0) firstError = objects.Error();
  // The restore writes new copies; a compaction meanwhile moves objects, so the step runs again
  // until one pass sees none.
  unsigned long compactions = 0;
  do {
    compactions = fCompactions;
    objects.Start(kIterStoreUserObjects);
    while (!objects.Done()) {
      TObjRef& ref = objects.Next();
      if (ref.header.IsSeparate() && !full) continue;
      long result = RestoreObject(ref);
      if (result != 0) {
        fCache.ForgetAll();
        fRecoveryPending = true;
        return result;
      }
    }
    if (firstError == 0) firstError = objects.Error();
  } while (compactions != fCompactions);
  fCache.ForgetAll();
  if (firstError != 0) {
    fRecoveryPending = true;
    return firstError;
  }
  return DeleteTransactionRecord();
}

long TFlashStore::RestoreObject(TObjRef& ref) {
  long state = ref.State();
  if (state != kStateReplaced && state != kStateDeletedInTransaction) return 0;
  // A restored copy is committed before the original goes; an id that already has one (a restore
  // cut short) only loses the original.
  TObjRef restored(this);
  long result = 0;
  if (Lookup(ref.Id(), kStateCommitted, restored) != 0) {
    result = Clone(ref, kStateCopyOfCommitted, restored, false);
    if (result == 0) result = SetCommittedState(restored);
  }
  if (result == 0) result = DeleteObjectFound(ref);
  fCache.Forget(ref.Id());
  return result;
}

long TFlashStore::Avail() {
  long total = 0;
  for (unsigned long i = 0; i + 1 < fBlockCount; ++i)
    total += fBlocks[i].Yield();
  return total;
}

bool TFlashStore::AvailAtLeast(long amount) {
  if (fBlockCount < 2) return amount <= 0;
  // From the working block, which has room more often than not, until the sum is reached.
  unsigned long start =
      fWorkingBlock >= 0 ? static_cast<unsigned long>(fWorkingBlock) % (fBlockCount - 1) : 0;
  long total = 0;
  for (unsigned long visited = 0; visited + 1 < fBlockCount && total < amount; ++visited)
    total += fBlocks[(start + visited) % (fBlockCount - 1)].Yield();
  return total >= amount;
}

long TFlashStore::UnlockStore() {
  if (fLockCount == 0) return 0;
  if (fLockCount > 1 || !fInTransaction) {
    --fLockCount;
    return 0;
  }
  VppOn();
  // Cut short, the commit is left to the recovery check, as a failed one is.
  fRecoveryPending = true;
  fLockCount = 0;
  long result = UnderAbortHandler(true, [&] {
    long marked = MarkCommitPoint();
    if (marked == 0) DoCommit(true);  // a failed step leaves recovery pending: the next check repeats it
    return marked;
  });
  VppOff();
  return result;
}

long TFlashStore::Abort() {
  long result = 0;
  fLockCount = 0;
  if (fInTransaction) {
    VppOn();
    result = UnderAbortHandler(true, [&] { return DoAbort(false); });
    VppOff();
  }
  return result;
}

long TFlashStore::RecoveryCheck(bool recover) {
  VppOn();
  long state = 0;
  long result = TransactionState(state);
  if (result == 0) {
    if (state == 0 && !fSeparatePresent) {
      fRecoveryPending = false;
    } else {
      fRecoveryPending = true;
      if (recover) {
        unsigned char readOnly = 0;
        IsReadOnly(&readOnly);
        if (readOnly != 0) {
          result = kStoreErrWriteProtected;
        } else if (state == 2) {
          // Deleting the record clears the flag: it is read before the commit.
          bool separate = fSeparatePresent;
          result = DoCommit(false);
          if (result == 0 && separate) result = DoAbort(true);
        } else {
          // Separate transactions left without a record: one is written first, so that an abort
          // cut short after deleting every separate object is still resumed at the next mount.
          if (state == 0) StartTransaction();
          result = DoAbort(true);
        }
      }
    }
  }
  VppOff();
  return result;
}
