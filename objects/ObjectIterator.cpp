// The slot iterator and `MapSlots`. An iterator on the stack links a clean-up record, so that a throw
// passing its frame releases its handles before the host stack unwinds; its destructor then finds
// nothing left to do.
#include "objects/ObjectIterator.h"

#include "objects/ArraySlots.h"
#include "objects/BuiltinSymbols.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"

namespace {

// The frame's own `_proto` slot, or NIL.
Ref OwnProto(Ref frame) {
  return GetFrameSlotRef(frame, RSSYM_proto);
}

}  // namespace

TObjectIterator::TObjectIterator(const RefVar& object, bool deep) : fDeep(deep) {
  Ref r = object.Get();
  if (!ISREALPTR(r) || !ObjectPtr(r)->IsSlotted())
    ThrowBadTypeWithFrameData(kFramesErrNotAFrameOrArray, object);
  try {
    fTag = AllocateRefHandle(NILREF, kHostHandleOwner);
    fValue = AllocateRefHandle(NILREF, kHostHandleOwner);
    fObject = AllocateRefHandle(object.Get(), kHostHandleOwner);
    fMap = AllocateRefHandle(NILREF, kHostHandleOwner);
    if (OnStack(this)) {
      fCleanup.kind = kCleanupRecord;
      fCleanup.argument = this;
      fCleanup.procedure = DisposeTObjectIterator;
      AddExceptionHandler(&fCleanup);
      fHasCleanup = true;
    }
    Start(fObject->ref);
    Next();
  } catch (...) {
    // A throw through the exception chain has already run the clean-up record; anything else has not.
    Dispose();
    throw;
  }
}

TObjectIterator::~TObjectIterator() {
  Dispose();
}

void TObjectIterator::Dispose() {
  Unlink();
  for (RefHandle** handle : {&fTag, &fValue, &fObject, &fMap}) {
    if (*handle != nullptr) DisposeRefHandle(*handle);
    *handle = nullptr;
  }
}

void TObjectIterator::Unlink() {
  if (!fHasCleanup) return;
  fHasCleanup = false;
  // A throw that ran the record has already taken it off the chain.
  if (fCleanup.kind != kCleanupRecord) return;
  CatchHeader* head = GetExceptionHandler();
  if (head == &fCleanup) {
    RemoveExceptionHandler(&fCleanup);
    return;
  }
  for (CatchHeader* record = head; record != nullptr; record = record->next) {
    if (record->next == &fCleanup) {
      record->next = fCleanup.next;
      return;
    }
  }
}

void TObjectIterator::Start(Ref object) {
  if (!ISREALPTR(object) || !ObjectPtr(object)->IsSlotted())
    ThrowBadTypeWithFrameData(kFramesErrNotAFrameOrArray, object);
  fObject->ref = object;
  fMap->ref = ObjectPtr(object)->IsFrame() ? ObjectPtr(object)->objClass : NILREF;
  fIndex = -1;
  fCount = Length(object);
}

bool TObjectIterator::Next() {
  if (fObject == nullptr) return false;
  for (;;) {
    long length = Length(fObject->ref);
    if (fCount <= length) ++fIndex;
    fCount = length;
    if (fIndex < length) {
      ObjHeader* block = ObjectPtr(fObject->ref);
      if (block->IsFrame()) {
        // The map is read again at each step: removing a slot may have given the frame a new one.
        fMap->ref = block->objClass;
        fTag->ref = GetTag(RefVar(fMap->ref), fIndex);
      } else {
        fTag->ref = MAKEINT(fIndex);
      }
      fValue->ref = GetArraySlotRef(fObject->ref, fIndex);
      return true;
    }
    if (fDeep && IsFrame(fObject->ref)) {
      Ref proto = OwnProto(fObject->ref);
      if (NOTNIL(proto)) {
        Start(proto);
        continue;
      }
    }
    fTag->ref = NILREF;
    fValue->ref = NILREF;
    return false;
  }
}

bool TObjectIterator::Done() const {
  if (fObject == nullptr) return true;
  long count = Length(fObject->ref);
  if (fIndex < count) return false;
  if (fDeep && IsFrame(fObject->ref)) return ISNIL(OwnProto(fObject->ref));
  return true;
}

Ref TObjectIterator::Tag() const {
  return fTag != nullptr ? fTag->ref : NILREF;
}

Ref TObjectIterator::Value() const {
  return fValue != nullptr ? fValue->ref : NILREF;
}

void TObjectIterator::Reset() {
  if (fObject == nullptr) return;
  Start(fObject->ref);
  Next();
}

void TObjectIterator::Reset(const RefVar& object) {
  if (fObject == nullptr) return;
  Start(object);
  Next();
}

TObjectIterator* NewIterator(const RefVar& object) {
  return new TObjectIterator(object, false);
}

void DeleteTObjectIterator(TObjectIterator* iterator) {
  delete iterator;
}

void DisposeTObjectIterator(void* iterator) {
  static_cast<TObjectIterator*>(iterator)->Dispose();
}

void MapSlots(const RefVar& object, MapSlotsFunction fn, unsigned long refCon) {
  if (IsBinary(object)) return;
  TObjectIterator iterator(object, false);
  RefVar tag;
  RefVar value;
  while (!iterator.Done()) {
    tag = iterator.Tag();
    value = iterator.Value();
    if (NOTNIL(fn(tag, value, refCon))) break;
    iterator.Next();
  }
}
