// The flash store's operations on one object through its reference: state changes, which only
// program further bits of the header, and reading, writing and copying its data.
#include <algorithm>

#include "stores/StoreErrors.h"
#include "stores/flash/FlashCompaction.h"
#include "stores/flash/FlashStore.h"

// Writes both words from the reference's copy, so that copy must match the flash apart from the
// intended change.
long TFlashStore::ReWriteObjHeader(TObjRef& ref) {
  uint32_t words[2] = {ref.header.word0, ref.header.word1};
  return WriteWords(Translate(ref.offset), words, 2);
}

// The copy in memory changes first: if the write fails, `ref` already shows the new state.
long TFlashStore::SetObjectState(TObjRef& ref, long state) {
  ref.header.SetState(state);
  return ReWriteObjHeader(ref);
}

long TFlashStore::SetCommittedState(TObjRef& ref) {
  ref.header.SetState(kStateCommitted);
  // The bits are cleared in the same write that commits, so there is no second write that could
  // fail between the two changes.
  if (ref.header.IsSeparate()) ref.header.word1 &= ~(kObjectSeparate | kObjectTakenOut);
  return ReWriteObjHeader(ref);
}

long TFlashStore::ClearSeparateTranny(TObjRef& ref) {
  if (!ref.header.IsSeparate()) return 0;
  ref.header.word1 &= ~kObjectTakenOut;
  return ReWriteObjHeader(ref);
}

long TFlashStore::ReadObject(TObjRef& ref, void* buffer, unsigned long offset, unsigned long length) {
  // Compared by subtraction so that a huge length cannot wrap the sum. For an object of 100 bytes,
  // offset 90 and length 20 fail because 20 > 10.
  if (offset > ref.Size() || length > ref.Size() - offset) return kStoreErrOutOfObject;
  if (length == 0) return 0;
  return BasicRead(Translate(ref.offset + kObjectHeaderSize + offset), buffer, length);
}

long TFlashStore::WriteObject(TObjRef& ref, const void* data, unsigned long offset, unsigned long length) {
  if (offset > ref.Size() || length > ref.Size() - offset) return kStoreErrOutOfObject;
  if (length == 0) return 0;
  return BasicWrite(Translate(ref.offset + kObjectHeaderSize + offset), data, length);
}

// Copies to the same offset in the target. The sum `offset + length` cannot wrap, as the tests
// before it have bounded it by the source's size.
long TFlashStore::CopyObject(TObjRef& source, TObjRef& target, unsigned long offset, unsigned long length) {
  if (offset > source.Size() || length > source.Size() - offset || offset + length > target.Size())
    return kStoreErrOutOfObject;
  if (length == 0) return 0;
  unsigned long from = Translate(source.offset + kObjectHeaderSize + offset);
  unsigned long to = Translate(target.offset + kObjectHeaderSize + offset);
  if (IsDirectFlash()) {
    // Copied through a buffer, so that the copy is verified as every write is.
    char chunk[512];
    // 1200 bytes go as 512, 512 and 176; an error leaves the earlier pieces written.
    for (unsigned long done = 0; done < length;) {
      unsigned long piece = std::min<unsigned long>(sizeof chunk, length - done);
      long result = BasicRead(from + done, chunk, piece);
      if (result == 0) result = BasicWrite(to + done, chunk, piece);
      if (result != 0) return result;
      done += piece;
    }
    return 0;
  }
  return BasicCopy(from, to, length);
}

// Takes only the id from the source; the data of the new object is left for the caller to write.
long TFlashStore::CloneEmpty(TObjRef& source, long state, unsigned long size, TObjRef& target,
                             bool separate) {
  return AddObject(source.Id(), state, size, target, separate, false);
}

long TFlashStore::Clone(TObjRef& source, long state, TObjRef& target, bool separate) {
  // Adding the copy may compact the block that holds the source.
  TFollowedObjRef followed(*this, source);
  long result = kStoreErrVerifyFailed;
  // Only a failed verification is tried again, each time with a new object; any other result ends
  // the loop at once.
  for (int attempt = 0; attempt < kWriteRepeats && result == kStoreErrVerifyFailed; ++attempt) {
    target = TObjRef();
    result = CloneEmpty(source, state, source.Size(), target, separate);
    if (result == 0) result = CopyObject(source, target, 0, source.Size());
    // The bad copy is deleted before the next attempt, so that no second object with this id stays
    // behind. If that fails, its error is returned instead.
    if (result == kStoreErrVerifyFailed && target.offset != kNoOffset) {
      long deleted = DeleteObjectAt(target);
      if (deleted != 0) return deleted;
    }
  }
  return result;
}

// ----- The list of live references -----

void TObjRef::Init(TFlashStore* owner) {
  // Must come before the reset, which would wipe the links and leave the neighbours pointing at
  // this reference.
  Unlink();
  *this = TObjRef();
  owner->Add(this);
}

void TObjRef::Unlink() {
  if (store != nullptr) store->Remove(this);
}

void TFlashStore::Add(TObjRef* ref) {
  ref->store = this;
  ref->previous = nullptr;
  ref->next = fRefHead;
  if (fRefHead != nullptr) fRefHead->previous = ref;
  fRefHead = ref;
  if (fRefTail == nullptr) fRefTail = ref;
}

// Does nothing for a reference that is not in this store's list, so unlinking twice does no harm.
void TFlashStore::Remove(TObjRef* ref) {
  if (ref->store != this) return;
  if (ref->previous != nullptr)
    ref->previous->next = ref->next;
  else
    fRefHead = ref->next;
  if (ref->next != nullptr)
    ref->next->previous = ref->previous;
  else
    fRefTail = ref->previous;
  ref->store = nullptr;
  ref->next = nullptr;
  ref->previous = nullptr;
}

// Each `Remove` moves the head on, which ends the loop. The references keep their header and
// offset but no longer belong to a store.
void TFlashStore::ForgetObjectReferences() {
  while (fRefHead != nullptr)
    Remove(fRefHead);
}
