// Separate transactions: single objects whose changes stay out of the current transaction's commit
// and abort until they are added to it or aborted by themselves. Membership is two bits of the header
// (bit 1 programmed: separate; bits 1 and 2: taken out again), so an object taken out once gets a new
// header to join again. Every step leaves the flash so that the recovery check, which aborts every
// separate transaction at mount, finds each object whole: a copy is built in state 8 or 9, which an
// abort deletes, and becomes current only when complete; an original goes only after that.
#include "stores/StoreErrors.h"
#include "stores/flash/FlashStore.h"

long TFlashStore::CheckSeparateChange() {
  if (IsROM()) return kStoreErrReadOnly;
  if (IsWriteProtected()) return fRecoveryPending ? kStoreErrWriteProtected : kStoreErrReadOnly;
  if (fRecoveryPending) return RecoveryCheck(true);
  return 0;
}

long TFlashStore::SetSeparateTranny(TObjRef& ref) {
  if (ref.header.IsSeparate()) return 0;
  if (!ref.header.IsTakenOut()) {
    ref.header.word1 &= ~kObjectSeparate;
    return ReWriteObjHeader(ref);
  }
  // Taken out before: the bits cannot be set again on this header. The copy is built in a state
  // that an abort deletes, so a cut while it fills leaves the original as the one complete object.
  long state = ref.State();
  long building = state == kStateNew ? kStateCopyOfNew : kStateCopyOfCommitted;
  TObjRef copy(this);
  long result = kStoreErrVerifyFailed;
  for (int attempt = 0; attempt < kWriteRepeats && result == kStoreErrVerifyFailed; ++attempt) {
    copy = TObjRef();
    result = CloneEmpty(ref, building, ref.Size(), copy, true);
    if (result == 0) result = CopyObject(ref, copy, 0, ref.Size());
    if (result == kStoreErrVerifyFailed && copy.offset != kNoOffset) DeleteObjectAt(copy);
  }
  if (result == 0) result = SetObjectState(copy, state);
  if (result == 0) result = DeleteObjectFound(ref);
  if (result != 0) return result;
  ref = copy;
  fCache.Change(ref.Id(), ref.dirEnt, ref.State());
  return 0;
}

long TFlashStore::NewWithinTransaction(long size, bool xip, unsigned long* id) {
  if (id != nullptr) *id = 0;
  if (size < 0 || size > MaxObjectSize()) return kStoreErrObjectTooLarge;
  VppOn();
  long answer = UnderAbortHandler(true, [&] {
    long result = CheckSeparateChange();
    if (result == 0 && id != nullptr) {
      if (!AvailAtLeast(InternalStoreSlop())) result = kStoreErrFull;
      TObjRef ref(this);
      if (result == 0)
        result = AddObject(kFlashErasedWord, kStateNew, static_cast<unsigned long>(size), ref, true, xip);
      if (result == 0) *id = ref.Id();
    }
    return result;
  });
  VppOff();
  return answer;
}

// Looks up `id` visible, else deleted in a transaction (14).
long TFlashStore::LookupSeparate(unsigned long id, TObjRef& ref) {
  long result = ValidateIncomingPSSID(static_cast<uint32_t>(id));
  if (result == 0 && id > kFlashObjectIdMask) result = kStoreErrNoSuchObject;
  if (result != 0) return result;
  result = Lookup(static_cast<uint32_t>(id), kStateVisible, ref);
  if (result == kStoreErrObjectDeleted)
    result = Lookup(static_cast<uint32_t>(id), kStateDeletedInTransaction, ref);
  return result;
}

long TFlashStore::StartTransactionAgainst(unsigned long id) {
  VppOn();
  long answer = UnderAbortHandler(true, [&] {
    long result = CheckSeparateChange();
    TObjRef ref(this);
    if (result == 0 && id != kFlashErasedWord) {
      result = ValidateIncomingPSSID(static_cast<uint32_t>(id));
      if (result == 0 && id > kFlashObjectIdMask) result = kStoreErrNoSuchObject;
      if (result == 0) result = Lookup(static_cast<uint32_t>(id), kStateVisible, ref);
    }
    if (result == 0 && id != kFlashErasedWord && !ref.header.IsSeparate()) {
      switch (ref.State()) {
        case kStateNew:
          result = SetSeparateTranny(ref);
          break;
        case kStateCommitted: {
          // The separate replacement is complete before the original is marked replaced; a cut
          // anywhere leaves what the recovery's abort restores to the original.
          TObjRef copy(this);
          result = Clone(ref, kStateCopyOfCommitted, copy, true);
          if (result == 0) result = SetObjectState(ref, kStateReplaced);
          if (result == 0) result = SetObjectState(copy, kStateReplacement);
          if (result == 0) result = SetSeparateTranny(ref);
          if (result == 0) fCache.Change(copy.Id(), copy.dirEnt, copy.State());
          break;
        }
        case kStateReplacement: {
          TObjRef replaced(this);
          if (FindSuperceeded(ref, replaced) == 0) result = SetSeparateTranny(replaced);
          if (result == 0) result = SetSeparateTranny(ref);
          break;
        }
        default:
          break;
      }
    }
    return result;
  });
  VppOff();
  return answer;
}

long TFlashStore::SeparatelyAbort(unsigned long id) {
  VppOn();
  long answer = UnderAbortHandler(true, [&] {
    long result = CheckSeparateChange();
    TObjRef ref(this);
    if (result == 0 && id != kFlashErasedWord) result = LookupSeparate(id, ref);
    if (result == 0 && id != kFlashErasedWord && ref.header.IsSeparate()) {
      switch (ref.State()) {
        case kStateNew:
          result = DeleteObjectFound(ref);
          break;
        case kStateReplacement: {
          TObjRef replaced(this);
          bool found = FindSuperceeded(ref, replaced) == 0;
          result = DeleteObjectFound(ref);
          if (result == 0 && found) result = RestoreObject(replaced);
          break;
        }
        case kStateDeletedInTransaction:
          // Restored while still separate: a cut before the copy is committed leaves it for the
          // recovery's abort, which restores it again.
          result = RestoreObject(ref);
          break;
        default:
          break;
      }
      fCache.Forget(static_cast<uint32_t>(id));
    }
    return result;
  });
  VppOff();
  return answer;
}

long TFlashStore::AddToCurrentTransaction(unsigned long id) {
  return LockedChange([&] {
    TObjRef ref(this);
    long result = SetupForModify(kFlashErasedWord, ref);
    if (result == 0 && id != kFlashErasedWord) result = LookupSeparate(id, ref);
    if (result == 0 && id != kFlashErasedWord && ref.header.IsSeparate()) {
      switch (ref.State()) {
        case kStateNew:
        case kStateDeletedInTransaction:
          result = ClearSeparateTranny(ref);
          break;
        case kStateReplacement: {
          TObjRef replaced(this);
          if (FindSuperceeded(ref, replaced) == 0) result = ClearSeparateTranny(replaced);
          if (result == 0) result = ClearSeparateTranny(ref);
          break;
        }
        default:
          break;
      }
      if (result == 0) {
        fTracker.Add(ref.Id());
        if (ref.State() != kStateDeletedInTransaction) fCache.Change(ref.Id(), ref.dirEnt, ref.State());
      }
    }
    return result;
  });
}

bool TFlashStore::InSeparateTransaction(unsigned long id) {
  if (ValidateIncomingPSSID(static_cast<uint32_t>(id)) != 0 || id > kFlashObjectIdMask) return false;
  TObjRef ref(this);
  return Lookup(static_cast<uint32_t>(id), kStateVisible, ref) == 0 && ref.header.IsSeparate();
}
