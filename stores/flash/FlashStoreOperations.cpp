// The flash store's object operations by id. A change of an object not yet committed in the open
// transaction (state 10 or 13) is made in place while the bytes are still erased, else by a copy; a
// committed object (11) is replaced by a copy in state 13 and itself set to 12, so that a commit or
// an abort can settle either way. Every operation outside a locked store is a transaction of its own.
#include <algorithm>
#include <vector>

#include "stores/StoreErrors.h"
#include "stores/flash/FlashCompaction.h"
#include "stores/flash/FlashStore.h"

// An object has to fit in a single block, so the limit is what a block leaves after its log area,
// bucket words and headers, capped at kObjectMaxSize.
long TFlashStore::MaxObjectSize() const {
  long empty = static_cast<long>(fBlockSize - kFlashLogAreaSize - 4 - kObjectHeaderSize -
                                 (fBucketCount * kBucketWords * 4 + 4)) -
               static_cast<long>(kObjectHeaderSize + kBucketWords * 4 + 16);
  return std::min<long>(static_cast<long>(kObjectMaxSize), empty);
}

// A commit or abort still pending is settled first, so that the lookup sees its outcome and not a
// half-finished transaction.
long TFlashStore::SetupForRead(unsigned long id, TObjRef& ref) {
  if (fRecoveryPending) {
    long result = RecoveryCheck(true);
    if (result != 0) return result;
  }
  long result = ValidateIncomingPSSID(static_cast<uint32_t>(id));
  if (result == 0 && id > kFlashObjectIdMask) result = kStoreErrNoSuchObject;
  if (result == 0) result = Lookup(static_cast<uint32_t>(id), kStateVisible, ref);
  return result;
}

// Refusals come before anything is written. Recovery must run before StartTransaction, because it
// judges by the transaction record and ends by deleting it. The first change opens the transaction
// here and later ones join it.
long TFlashStore::SetupForModify(unsigned long id, TObjRef& ref) {
  if (IsROM()) return kStoreErrReadOnly;
  if (IsWriteProtected()) return fRecoveryPending ? kStoreErrWriteProtected : kStoreErrReadOnly;
  if (fLockCount == 0) return kStoreErrNotLocked;
  if (fRecoveryPending) {
    long result = RecoveryCheck(true);
    if (result != 0) return result;
  }
  if (!fInTransaction) {
    long result = StartTransaction();
    if (result != 0) return result;
  }
  // The erased word stands for no object: NewObject passes it to get the checks and the open
  // transaction without a lookup. ref stays unset then, so callers test the id before using it.
  if (id == kFlashErasedWord) return 0;
  long result = ValidateIncomingPSSID(static_cast<uint32_t>(id));
  if (result == 0 && id > kFlashObjectIdMask) result = kStoreErrNoSuchObject;
  if (result == 0) result = Lookup(static_cast<uint32_t>(id), kStateVisible, ref);
  return result;
}

// A null id creates nothing, yet the call still runs the checks of SetupForModify and may open a
// transaction.
long TFlashStore::NewObject(const char* data, long size, unsigned long* id) {
  if (id != nullptr) *id = 0;
  // Bit 31 of the size lets the object eat into the space kept free.
  bool reserve = size >= 0 && (static_cast<unsigned long>(size) & kStoreReserveFlag) != 0;
  // With a 64-bit long, a size of 0x80000064 asks for 100 bytes and skips the free space check
  // below.
  if (reserve) size = static_cast<long>(static_cast<unsigned long>(size) & ~kStoreReserveFlag);
  if (size < 0 || size > MaxObjectSize()) return kStoreErrObjectTooLarge;
  return LockedChange([&] {
    TObjRef unused(this);
    long result = SetupForModify(kFlashErasedWord, unused);
    if (result == 0 && id != nullptr && !reserve && !AvailAtLeast(InternalStoreSlop()))
      result = kStoreErrFull;
    if (result == 0 && id != nullptr) {
      TObjRef ref(this);
      fTracker.BeginChange();
      result = AddObject(kFlashErasedWord, kStateNew, static_cast<unsigned long>(size), ref, false, false);
      if (result == 0 && data != nullptr) {
        result = WriteObject(ref, data, 0, static_cast<unsigned long>(size));
        // An object whose data did not reach the flash is not left for the commit to keep.
        if (result != 0) DeleteObjectAt(ref);
      }
      if (result == 0) {
        *id = ref.Id();
        // Without this entry a commit that trusts the tracker would pass over the object and leave
        // it in state 10.
        fTracker.Add(ref.Id());
      }
      fTracker.EndChange();
    }
    return result;
  });
}

long TFlashStore::GetObjectSize(unsigned long id, long* size) {
  if (size != nullptr) *size = 0;
  VccOn();
  long result = UnderAbortHandler(false, [&] {
    TObjRef ref(this);
    long found = SetupForRead(id, ref);
    if (found == 0 && size != nullptr) *size = static_cast<long>(ref.Size());
    return found;
  });
  VccOff();
  return result;
}

// A read past the end delivers what there is and still reports an error: 4 bytes at offset 8 of a
// 10-byte object copy 2 bytes and return kStoreErrOutOfObject. Offset 10 with length 0 succeeds.
long TFlashStore::Read(unsigned long id, long offset, char* buffer, long length) {
  if (offset < 0 || length < 0) return kStoreErrOutOfObject;
  VccOn();
  long answer = UnderAbortHandler(false, [&] {
    TObjRef ref(this);
    long result = SetupForRead(id, ref);
    if (result != 0) return result;
    unsigned long size = ref.Size();
    if (static_cast<unsigned long>(offset) > size) return kStoreErrOutOfObject;
    unsigned long available = size - static_cast<unsigned long>(offset);
    unsigned long count = std::min(available, static_cast<unsigned long>(length));
    result = ReadObject(ref, buffer, static_cast<unsigned long>(offset), count);
    if (result != 0) return result;
    return count < static_cast<unsigned long>(length) ? kStoreErrOutOfObject : 0;
  });
  VccOff();
  return answer;
}

// Shared by Write, SetObjectSize and ReplaceObject. On failure the callers leave the tracker's
// change count raised, so the commit walks the whole store and does not rely on the ids. Objects
// in other states are left alone with result 0.
long TFlashStore::ChangeObject(TObjRef& ref, unsigned long size, unsigned long offset, const char* data,
                               unsigned long length, bool keepOld) {
  long state = ref.State();
  if (state != kStateNew && state != kStateCommitted && state != kStateReplacement) return 0;
  // Programming flash can only clear bits, so the target range must still be erased. A committed
  // object never qualifies, as an abort needs its old bytes, and neither does a resize.
  bool inPlace = size == ref.Size() && keepOld && state != kStateCommitted &&
                 IsErased(Translate(ref.offset + kObjectHeaderSize + offset), length, 0);
  if (inPlace) return WriteObject(ref, data, offset, length);
  // States 10 and 13 need no entry here: their ids were added when the object was created or first
  // replaced.
  if (state == kStateCommitted) fTracker.Add(ref.Id());
  // Until the original is settled the copy carries a temporary state, which a commit ignores and
  // an abort deletes.
  long first = state == kStateNew ? kStateCopyOfNew : kStateCopyOfCommitted;
  // Adding the copy may compact the block that holds the original.
  TFollowedObjRef followed(*this, ref);
  long result = kStoreErrVerifyFailed;
  TObjRef copy(this);
  // Only a failed verify is worth another try, each with a fresh copy after the bad one is
  // deleted; a failed AddObject ends the loop at once.
  for (int attempt = 0; attempt < kWriteRepeats && result == kStoreErrVerifyFailed; ++attempt) {
    copy = TObjRef();
    result = AddObject(ref.Id(), first, size, copy, ref.header.IsSeparate(), false);
    if (result != 0) break;
    // Writing 20 bytes at offset 10 of a 100-byte object gives kept = 100: 10 old bytes, the 20
    // new ones, then 70 old bytes from offset 30. Shrinking 100 to 60 without data copies just the
    // first 60.
    unsigned long kept = keepOld ? std::min(size, ref.Size()) : 0;
    if (offset > 0 && kept > 0) result = CopyObject(ref, copy, 0, std::min(offset, kept));
    if (result == 0 && length > 0) result = WriteObject(copy, data, offset, length);
    if (result == 0 && offset + length < kept)
      result = CopyObject(ref, copy, offset + length, kept - offset - length);
    if (result == kStoreErrVerifyFailed) DeleteObjectAt(copy);
  }
  if (result != 0) return result;
  // The original is retired before the copy takes over. If a committed object's change is cut
  // between the two, an abort deletes the copy and restores the 12.
  if (state == kStateCommitted)
    result = SetObjectState(ref, kStateReplaced);
  else
    result = DeleteObjectAt(ref);
  // A copy of a 13 becomes a 13 again, because the 12 from the first change still holds the
  // committed contents.
  if (result == 0) result = SetObjectState(copy, state == kStateNew ? kStateNew : kStateReplacement);
  if (result == 0) fCache.Change(copy.Id(), copy.dirEnt, copy.State());
  return result;
}

long TFlashStore::Write(unsigned long id, long offset, const char* data, long length) {
  if (offset < 0 || length < 0) return kStoreErrOutOfObject;
  return LockedChange([&] {
    TObjRef ref(this);
    long result = SetupForModify(id, ref);
    if (result == 0 && id != kFlashErasedWord) {
      unsigned long size = ref.Size();
      // Testing the offset first keeps the subtraction from wrapping. Unlike Read, a span that
      // runs over the end is refused whole: 20 bytes at offset 90 of 100 change nothing.
      if (static_cast<unsigned long>(offset) > size || static_cast<unsigned long>(length) > size - offset) {
        result = kStoreErrOutOfObject;
      } else {
        fTracker.BeginChange();
        result = ChangeObject(ref, size, static_cast<unsigned long>(offset), data,
                              static_cast<unsigned long>(length), true);
        if (result == 0) fTracker.EndChange();
      }
    }
    return result;
  });
}

long TFlashStore::SetObjectSize(unsigned long id, long size) {
  bool reserve = (id & kStoreReserveFlag) != 0;  // bit 31 asks to skip the space check
  id &= ~kStoreReserveFlag;
  if (size < 0 || size > MaxObjectSize()) return kStoreErrObjectTooLarge;
  return LockedChange([&] {
    TObjRef ref(this);
    long result = SetupForModify(id, ref);
    // Only growth has to leave the reserved space free, although shrinking also writes a copy.
    if (result == 0 && id != kFlashErasedWord && !reserve && static_cast<unsigned long>(size) > ref.Size() &&
        !AvailAtLeast(InternalStoreSlop()))
      result = kStoreErrFull;
    if (result == 0 && id != kFlashErasedWord && ref.Size() != static_cast<unsigned long>(size)) {
      fTracker.BeginChange();
      result = ChangeObject(ref, static_cast<unsigned long>(size), 0, nullptr, 0, true);
      if (result == 0) fTracker.EndChange();
    }
    return result;
  });
}

long TFlashStore::ReplaceObject(unsigned long id, const char* data, long size) {
  if (size < 0 || size > MaxObjectSize()) return kStoreErrObjectTooLarge;
  return LockedChange([&] {
    TObjRef ref(this);
    long result = SetupForModify(id, ref);
    if (result == 0 && id != kFlashErasedWord) {
      fTracker.BeginChange();
      // With keepOld false even an equal size goes through a copy, and no old bytes are carried
      // over.
      result = ChangeObject(ref, static_cast<unsigned long>(size), 0, data, static_cast<unsigned long>(size),
                            false);
      if (result == 0) fTracker.EndChange();
    }
    return result;
  });
}

long TFlashStore::DeleteObject(unsigned long id) {
  if (id == kFlashErasedWord) return 0;
  return LockedChange([&] {
    TObjRef ref(this);
    long result = SetupForModify(id, ref);
    if (result == 0) {
      fTracker.BeginChange();
      switch (ref.State()) {
        case kStateNew:
          // Also in a separate transaction: an object never committed is gone whichever way its
          // transaction ends, and a 14 would be restored by an abort as if it had been committed.
          result = DeleteObjectAt(ref);
          // The tracker slot is blanked, so the commit does not look for an object that is gone.
          fTracker.Remove(ref.Id());
          break;
        case kStateCommitted:
          fTracker.Add(ref.Id());
          // The data stays in the flash under state 14, from which an abort can restore it and a
          // commit deletes it.
          result = SetObjectState(ref, kStateDeletedInTransaction);
          break;
        // The 12 holds what an abort must bring back, so it takes over the deletion mark and the
        // uncommitted 13 is dropped. The id is already tracked since the 11 was replaced.
        case kStateReplacement: {
          TObjRef replaced(this);
          if (FindSuperceeded(ref, replaced) == 0)
            result = SetObjectState(replaced, kStateDeletedInTransaction);
          if (result == 0) result = DeleteObjectAt(ref);
          break;
        }
        default:
          break;
      }
      if (result == 0) fTracker.EndChange();
      // Forgotten even after a failure, since the object's state may have changed already.
      fCache.Forget(ref.Id());
    }
    return result;
  });
}
