// The object table: 128 buckets of singly linked chains, newest object first, and the walk that
// scavenges objects whose owner is gone. A destructor may remove further objects while a bucket is
// being walked, so the walk keeps its cursor in the table and `Remove` moves it past what it unlinks.
#include "kernel/KernelObjects.h"

#include "kernel/host/HostMachine.h"
#include "kernel/host/KernelErrors.h"

// Hands out ids for kernel objects, resolves them and retires objects whose owner id no longer
// resolves. `Add` draws an id from `NewId`, whose serials come from one counter shared by both
// tables, and links the object into the bucket that `Get` later derives from the same id. `Remove`
// and the scavenging calls ask the installed scavenge procedure for a destructor, and unlink and
// destroy the object only when they get one. The iterator keeps its place outside the table, so
// `Remove` does not adjust it.
TObjectTable* gObjectTable = nullptr;
TObjectTable* gTheMemArchObjTbl = nullptr;
unsigned long gNextGlobalUniqueId = 0;
bool gUniqueIdsWrapped = false;

// Lets the table drop any object at once: the object is unlinked but nothing is freed, so its
// memory stays with whoever allocated it.
ObjectDestructor DefaultScavengeProc(TKernelObject*, unsigned long) {
  return NoOpDestructor;
}

void NoOpDestructor(TKernelObject*) {}

void TObjectTable::Init() {
  fScavengeProc = DefaultScavengeProc;
  fScavengeCurrent = nullptr;
  fScavengePrevious = nullptr;
  fScavengeBucket = 0;
  for (TKernelObject*& head : fBuckets)
    head = nullptr;
}

unsigned long TObjectTable::NextGlobalUniqueId() {
  // The increment and the test of the new serial must not be split by another caller, or two
  // objects could get the same serial.
  EnterAtomic();
  unsigned long serial = ++gNextGlobalUniqueId;
  if (serial == kFirstTestedSerial) gUniqueIdsWrapped = true;
  ExitAtomic();
  return serial;
}

unsigned long TObjectTable::NewId(KernelTypes type) {
  // Serial 256 with type 3 gives (256 << 4) | 3 = 0x1003. The mask drops serial bits beyond 28, so
  // serials repeat in time even where `unsigned long` is 64 bits wide.
  auto make = [type] { return ((NextGlobalUniqueId() << kObjectSerialShift) | type) & kObjectIdMask; };
  unsigned long id = make();
  // `make` sets the flag while drawing serial 256, so that id is already tested below; earlier
  // ones cannot collide and skip the lookups.
  if (!gUniqueIdsWrapped) return id;
  // Memory-object ids must be unique across both tables.
  const TObjectTable* other = nullptr;
  if (type == kMemObjType || type == kMemArchType)
    other = this == gObjectTable ? gTheMemArchObjTbl : gObjectTable;
  while (Exists(id) || (other != nullptr && other->Exists(id)))
    id = make();
  return id;
}

unsigned long TObjectTable::Add(TKernelObject* object, KernelTypes type, unsigned long owner) {
  unsigned long id = NewId(type);
  object->fId = id;
  // No listed kernel type has the value 1, so the marker cannot be mistaken for the id of a typed
  // object.
  object->fOwner = owner == kOwnedBySelf ? id : owner;
  object->fAssignedOwner = object->fOwner;
  int bucket = BucketOf(id);
  // The object's fields are complete before it becomes reachable, and the two link writes are
  // shielded because interrupt-level code may be walking this chain.
  EnterFIQAtomic();
  object->fNext = fBuckets[bucket];
  fBuckets[bucket] = object;
  ExitFIQAtomic();
  return id;
}

TKernelObject* TObjectTable::Get(unsigned long id) const {
  if (id == 0) return nullptr;
  for (TKernelObject* each = fBuckets[BucketOf(id)]; each != nullptr; each = each->fNext)
    if (each->fId == id) return each;
  return nullptr;
}

void TObjectTable::Unlink(TKernelObject* object) {
  // The cursor moves on before `fNext` is cleared below; otherwise the walk would lose the rest of
  // its bucket.
  if (object == fScavengeCurrent) fScavengeCurrent = object->fNext;
  if (object == fScavengePrevious) fScavengePrevious = nullptr;
  TKernelObject** link = &fBuckets[BucketOf(object->fId)];
  while (*link != nullptr && *link != object)
    link = &(*link)->fNext;
  if (*link == nullptr) return;
  EnterFIQAtomic();
  *link = object->fNext;
  ExitFIQAtomic();
  object->fNext = nullptr;
}

// Answers 0 also when the scavenge procedure returns null; the object then stays in the table and
// its id still resolves.
long TObjectTable::Remove(unsigned long id) {
  TKernelObject* object = ObjectType(id) == kNoType ? nullptr : Get(id);
  if (object == nullptr) return kOSErrBadObject;
  // Self-owned objects are passed over by `ScavengeBucket`, so a scavenge started while the
  // procedure runs does not pick this one up again.
  object->fOwner = object->fId;
  ObjectDestructor destructor = fScavengeProc(object, 0);
  if (destructor == nullptr) return 0;
  // Unlinking comes first so that the id no longer resolves once the destructor may have released
  // the memory.
  Unlink(object);
  destructor(object);
  return 0;
}

void TObjectTable::ScavengeBucket(int bucket) {
  fScavengePrevious = nullptr;
  fScavengeCurrent = fBuckets[bucket];
  while (fScavengeCurrent != nullptr && fScavengeProc != nullptr) {
    TKernelObject* object = fScavengeCurrent;
    // The cursor steps ahead before any procedure runs, so the current object may vanish; if the
    // one after it goes too, `Unlink` moves the cursor again.
    fScavengeCurrent = object->fNext;
    // An object survives while it owns itself or its owner's id resolves in this same table.
    if (object->fOwner == object->fId || Exists(object->fOwner)) {
      fScavengePrevious = object;
      continue;
    }
    object->fOwner = object->fId;
    ObjectDestructor destructor = fScavengeProc(object, 0);
    if (destructor == nullptr) {
      fScavengePrevious = object;
      continue;
    }
    Unlink(object);
    destructor(object);
  }
  fScavengeCurrent = nullptr;
  fScavengePrevious = nullptr;
}

void TObjectTable::Scavenge() {
  int bucket = fScavengeBucket;
  // One bucket is handled per call and the next is chosen before the walk, so 128 calls cover the
  // table; bucket 127 is followed by 0.
  fScavengeBucket = (bucket + 1) % kObjectTableBuckets;
  ScavengeBucket(bucket);
}

void TObjectTable::ScavengeAll() {
  // Starts at whichever bucket is next and ends with the cursor there again. An object whose owner
  // is destroyed in a later bucket of the pass waits for the next pass.
  for (int i = 0; i < kObjectTableBuckets && fScavengeProc != nullptr; ++i)
    Scavenge();
}

void TObjectTable::ReassignOwnership(unsigned long oldOwner, unsigned long newOwner) {
  // A missing heir leaves the ownership alone, so the objects stay eligible for scavenging.
  // `fAssignedOwner` is not changed in either case.
  if (!Exists(newOwner)) return;
  for (TKernelObject* head : fBuckets)
    for (TKernelObject* each = head; each != nullptr; each = each->fNext)
      if (each->fOwner == oldOwner) each->fOwner = newOwner;
}

// ----- Iterator -----

TObjectTableIterator::TObjectTableIterator(TObjectTable* table, unsigned long startId) : fTable(table) {
  SetCurrentPosition(startId);
}

// The walk begins after the start object, which is itself not answered. An unknown id answers
// false but still sets up a full walk from bucket 0.
bool TObjectTableIterator::SetCurrentPosition(unsigned long id) {
  TKernelObject* start = fTable->Get(id);
  fStartId = start != nullptr ? id : 0;
  fStartBucket = start != nullptr ? TObjectTable::BucketOf(id) : 0;
  fBucket = fStartBucket;
  fCurrent = start;
  fWrapped = false;
  fDone = false;
  return start != nullptr || id == 0;
}

// Stays within the current bucket: at the end of the chain it answers null and leaves the position
// where it was.
TKernelObject* TObjectTableIterator::GetThisLineNextEntry() {
  TKernelObject* next = fCurrent != nullptr ? fCurrent->fNext : fTable->BucketHead(fBucket);
  if (next != nullptr) fCurrent = next;
  return next;
}

TKernelObject* TObjectTableIterator::Next() {
  while (!fDone) {
    TKernelObject* candidate = fCurrent != nullptr ? fCurrent->fNext : fTable->BucketHead(fBucket);
    // After wrapping, the start bucket is visited a second time for the objects that stand before
    // the start object in its chain.
    bool backAtStart = fWrapped && fBucket == fStartBucket;
    if (candidate != nullptr && !(backAtStart && candidate->fId == fStartId)) {
      fCurrent = candidate;
      return candidate;
    }
    if (backAtStart) break;
    fBucket = (fBucket + 1) % kObjectTableBuckets;
    fCurrent = nullptr;
    if (fBucket == fStartBucket) {
      fWrapped = true;
      if (fStartId == 0) break;  // every bucket was walked whole
    }
  }
  fDone = true;
  return nullptr;
}

unsigned long TObjectTableIterator::GetNextTableId() {
  TKernelObject* next = Next();
  return next != nullptr ? next->fId : 0;
}

unsigned long TObjectTableIterator::GetNextTypedId(KernelTypes type) {
  TKernelObject* next = GetNextTypedObject(type);
  return next != nullptr ? next->fId : 0;
}

// Objects of other types are consumed on the way, so calls with different types on one iterator
// share a single pass.
TKernelObject* TObjectTableIterator::GetNextTypedObject(KernelTypes type) {
  for (TKernelObject* next = Next(); next != nullptr; next = Next())
    if (ObjectType(next->fId) == type) return next;
  return nullptr;
}
