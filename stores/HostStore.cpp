// The host store's objects and transactions. Every changing operation passes the change checks first;
// an object's state before the current transaction is journalled once, before its first change, so
// that `Abort` and `SeparatelyAbort` can put it back. The backing file is read and written in
// HostStoreFile.cpp.
//
// The bytes come from the host's allocator (malloc), apart from the memory manager's heaps: the store
// then holds its size limit in objects whatever the object heap's size, and the journal copies, the
// table and the allocator's own overhead are not charged to the store's used bytes (`fUsed` counts
// live object bytes only) nor to the heap that the script world runs in.
//
// Every slot whose journal is taken goes on the dirty list, so that a commit and an abort visit the
// objects that the transaction changed and never walk the whole table. A slot whose separate
// transaction outlives a commit moves to the separate list, which only the end of every transaction
// (`Commit(true)`, `Undo(true)`) walks; `SeparatelyAbort` and `AddToCurrentTransaction` take a slot off
// it.
//
// Invariants at every return: slot 0 is never handed out; an id below the next id whose slot is not
// live is a deleted object; slots at and above the next id are empty; `fUsed` is the sum of the live
// sizes; a slot's journal, when present, is the state that an abort restores.
#include "stores/HostStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "stores/StoreErrors.h"

constinit const TClassInfo THostStore::kClassInfo =
    MakeClassInfo<THostStore>("THostStore", "TStore", kNoCapabilities, kClassVersion1);

namespace {

constexpr int64_t kInitialTableCapacity = 64;
// The object table is indexed by id, so its size follows the highest id handed out, not the objects
// that live. It may take at most this many bytes for each byte the store holds, and never more than
// the absolute cap: a file whose ids lie far above its objects is refused as full instead of making the
// program reserve gigabytes.
constexpr uint64_t kTableBytesPerStoreByte = 16;
constexpr uint64_t kMaxTableBytes = uint64_t{256} << 20;
// The next id never passes the largest 32-bit number, so that ids stay 32-bit and never wrap to 0.
constexpr unsigned long kLastNextId = 0xFFFFFFFFUL;
constexpr long kInitialDirtyCapacity = 64;

// A copy of the bytes in a new block (zeros when bytes is null); null for none. *failed tells a failed
// allocation from none. A copy's block comes from malloc and is never zeroed first: written as one
// malloc followed by either a copy or a clear, the compiler makes the malloc a calloc for both, which
// zeroes every copied block and passes by the allocator's per-thread cache.
char* CopyBytes(const char* bytes, int64_t size, bool* failed) {
  *failed = false;
  if (size <= 0) return nullptr;
  auto* copy = static_cast<char*>(bytes != nullptr ? std::malloc(static_cast<size_t>(size))
                                                   : std::calloc(static_cast<size_t>(size), 1));
  if (copy == nullptr) {
    *failed = true;
    return nullptr;
  }
  if (bytes != nullptr) std::memcpy(copy, bytes, static_cast<size_t>(size));
  return copy;
}

void Release(char** block) {
  std::free(*block);
  *block = nullptr;
}

// Lets go of an object's bytes and the room their block had.
void ReleaseData(SHostStoreObject* slot) {
  Release(&slot->data);
  slot->room = 0;
}

// The bytes the object's block can hold without moving.
int64_t RoomOf(const SHostStoreObject* slot) {
  return slot->room > slot->size ? int64_t{slot->room} : slot->size;
}

// The room a block grown to hold size bytes is given: half as much again as it had, so that an object
// growing step by step is copied a logarithmic number of times, but never past what the 32-bit room
// records (a larger block holds exactly its size).
int64_t GrownRoom(int64_t room, int64_t size) {
  int64_t grown = std::max(size, room + room / 2);
  return grown <= int64_t{UINT32_MAX} ? grown : size;
}

// Ends the lock that an operation took around itself; the operation's own result stands.
class TOperationLock {
 public:
  explicit TOperationLock(THostStore* store) : fStore(store) { fStore->LockStore(); }
  ~TOperationLock() { fStore->UnlockStore(); }
  TOperationLock(const TOperationLock&) = delete;
  TOperationLock& operator=(const TOperationLock&) = delete;

 private:
  THostStore* fStore;
};

}  // namespace

void THostStore::New() {
  fTable = nullptr;
  fCapacity = 0;
  fNextId = kStoreFirstObjectId;
  fSizeLimit = 0;
  fUsed = 0;
  fLockCount = 0;
  fChanged = false;
  fFormatted = false;
  fReadOnly = false;
  fReadOnlyCount = 0;
  fBackingPath = nullptr;
  fLoading = false;
  fKeepAside = false;
  fDirtyIds = nullptr;
  fDirtyCount = 0;
  fDirtyCapacity = 0;
  fSeparateIds = nullptr;
  fSeparateCount = 0;
  fSeparateCapacity = 0;
  fLiveCount = 0;
  fLock = nullptr;
}

void THostStore::Delete() {
  Clear();
  fReadOnly = false;
  fReadOnlyCount = 0;
  SetBackingFile(nullptr);
}

void THostStore::Clear() {
  for (int64_t k = 0; k < fCapacity; ++k) {
    ReleaseData(&fTable[k]);
    Release(&fTable[k].journalData);
  }
  std::free(fTable);
  std::free(fDirtyIds);
  std::free(fSeparateIds);
  fTable = nullptr;
  fCapacity = 0;
  fDirtyIds = nullptr;
  fDirtyCount = 0;
  fDirtyCapacity = 0;
  fSeparateIds = nullptr;
  fSeparateCount = 0;
  fSeparateCapacity = 0;
  fNextId = kStoreFirstObjectId;
  fUsed = 0;
  fLiveCount = 0;
  fLockCount = 0;
  fChanged = false;
  fFormatted = false;
}

long THostStore::Grow(unsigned long id) {
  if (static_cast<int64_t>(id) < fCapacity) return kStoreErrNone;
  if (id > kLastNextId) return kStoreErrFull;
  int64_t capacity = fCapacity > 0 ? fCapacity : kInitialTableCapacity;
  while (capacity <= static_cast<int64_t>(id))
    capacity *= 2;
  size_t bytes = static_cast<size_t>(capacity) * sizeof(SHostStoreObject);
  uint64_t allowed =
      std::min(kMaxTableBytes, std::max(uint64_t{fSizeLimit} * kTableBytesPerStoreByte,
                                        kInitialTableCapacity * uint64_t{sizeof(SHostStoreObject)}));
  if (bytes > allowed) return kStoreErrFull;
  auto* table = static_cast<SHostStoreObject*>(std::realloc(fTable, bytes));
  if (table == nullptr) return kStoreErrFull;
  std::memset(table + fCapacity, 0, static_cast<size_t>(capacity - fCapacity) * sizeof(SHostStoreObject));
  fTable = table;
  fCapacity = capacity;
  return kStoreErrNone;
}

long THostStore::NumObjects() {
  return fLiveCount;
}

SHostStoreObject* THostStore::LiveSlot(unsigned long id) {
  if (id == 0 || static_cast<int64_t>(id) >= fCapacity || id > kLastNextId) return nullptr;
  SHostStoreObject* slot = &fTable[id];
  return slot->live ? slot : nullptr;
}

long THostStore::MissingObjectError(unsigned long id) const {
  return id != 0 && id < fNextId ? kStoreErrObjectDeleted : kStoreErrNoSuchObject;
}

long THostStore::CheckChange(unsigned long id) {
  if (ReadOnlyNow()) return kStoreErrReadOnly;
  if (!fFormatted) return kStoreErrNotFormatted;
  if (id == 0) return kStoreErrNoSuchObject;
  if (LiveSlot(id) == nullptr) return MissingObjectError(id);
  fChanged = true;
  return kStoreErrNone;
}

namespace {

// Appends an id to one of the store's lists of ids, doubling it when full; false when it cannot grow.
bool AppendStoreId(unsigned long*& ids, long& count, long& capacity, unsigned long id) {
  if (count == capacity) {
    long grown = capacity > 0 ? capacity * 2 : kInitialDirtyCapacity;
    auto* moved =
        static_cast<unsigned long*>(std::realloc(ids, static_cast<size_t>(grown) * sizeof(unsigned long)));
    if (moved == nullptr) return false;
    ids = moved;
    capacity = grown;
  }
  ids[count++] = id;
  return true;
}

}  // namespace

long THostStore::MarkDirty(SHostStoreObject* slot) {
  if (slot->dirty) return kStoreErrNone;
  if (!AppendStoreId(fDirtyIds, fDirtyCount, fDirtyCapacity, static_cast<unsigned long>(slot - fTable)))
    return kStoreErrFull;
  slot->dirty = true;
  return kStoreErrNone;
}

// After a commit or an abort: a slot still journalled is in a separate transaction and moves to the
// separate list (or stays on the dirty list when that list cannot grow); the others leave.
void THostStore::SettleDirtyList() {
  long kept = 0;
  for (long k = 0; k < fDirtyCount; ++k) {
    SHostStoreObject* slot = &fTable[fDirtyIds[k]];
    if (slot->journalled && !KeepSeparate(slot))
      fDirtyIds[kept++] = fDirtyIds[k];
    else
      slot->dirty = false;
  }
  fDirtyCount = kept;
}

bool THostStore::KeepSeparate(SHostStoreObject* slot) {
  if (!slot->separate) return false;
  if (slot->separateAt != 0) return true;
  if (!AppendStoreId(fSeparateIds, fSeparateCount, fSeparateCapacity,
                     static_cast<unsigned long>(slot - fTable)))
    return false;
  slot->separateAt = static_cast<uint32_t>(fSeparateCount);
  return true;
}

// Takes a slot off the separate list, the list's last id taking its place.
void THostStore::DropSeparate(SHostStoreObject* slot) {
  if (slot->separateAt == 0) return;
  long at = static_cast<long>(slot->separateAt) - 1;
  unsigned long last = fSeparateIds[--fSeparateCount];
  fSeparateIds[at] = last;
  fTable[last].separateAt = static_cast<uint32_t>(at + 1);
  slot->separateAt = 0;
}

long THostStore::Journal(SHostStoreObject* slot) {
  if (slot->journalled) return kStoreErrNone;
  if (long error = MarkDirty(slot); error != kStoreErrNone) return error;
  bool failed = false;
  char* copy = slot->live ? CopyBytes(slot->data, slot->size, &failed) : nullptr;
  if (failed) return kStoreErrFull;
  slot->journalledLive = slot->live;
  slot->journalSize = slot->size;
  slot->journalData = copy;
  slot->journalled = true;
  return kStoreErrNone;
}

void THostStore::ReleaseJournal(SHostStoreObject* slot) {
  Release(&slot->journalData);
  slot->journalSize = 0;
  slot->journalledLive = false;
  slot->journalled = false;
}

void THostStore::Restore(SHostStoreObject* slot) {
  if (slot->live) {
    fUsed -= static_cast<long>(slot->size);
    --fLiveCount;
  }
  ReleaseData(slot);
  if (slot->journalledLive) {
    slot->data = slot->journalData;
    slot->size = slot->journalSize;
    slot->live = true;
    fUsed += static_cast<long>(slot->size);
    ++fLiveCount;
  } else {
    Release(&slot->journalData);
    slot->size = 0;
    slot->live = false;
  }
  slot->journalData = nullptr;
  slot->separate = false;
  ReleaseJournal(slot);
}

// Store operations in slot order.

long THostStore::Init(void* address, unsigned long size, unsigned long extra, int socket, unsigned long flags,
                      void* context) {
  fSizeLimit = size;
  fReadOnly = (flags & kStoreInitCardStore) != 0 && context == nullptr;
  return kStoreErrNone;
}

long THostStore::NeedsFormat(unsigned char* needsFormat) {
  *needsFormat = !fFormatted;
  return kStoreErrNone;
}

long THostStore::Format() {
  if (fReadOnly) return kStoreErrReadOnly;
  Clear();
  if (long error = Grow(kInitialTableCapacity - 1); error != kStoreErrNone) return error;
  SHostStoreObject* root = &fTable[kStoreRootObjectId];
  root->live = true;
  fLiveCount = 1;
  fFormatted = true;
  fNextId = kStoreFirstObjectId;
  return kStoreErrNone;
}

long THostStore::GetRootId(unsigned long* id) {
  *id = kStoreRootObjectId;
  return kStoreErrNone;
}

long THostStore::NewObject(long size, unsigned long* id) {
  TOperationLock lock(this);
  return Create(size, nullptr, false, id);
}

long THostStore::Create(long size, const char* data, bool separate, unsigned long* id) {
  *id = 0;
  if (ReadOnlyNow()) return kStoreErrReadOnly;
  if (!fFormatted) return kStoreErrNotFormatted;
  fChanged = true;
  if (size < 0) return kStoreErrObjectTooLarge;
  bool reserve = (static_cast<unsigned long>(size) & kStoreReserveFlag) != 0;
  int64_t bytes = static_cast<int64_t>(static_cast<unsigned long>(size) & ~kStoreReserveFlag);
  if (static_cast<uint64_t>(bytes) > fSizeLimit) return kStoreErrObjectTooLarge;
  if (!reserve && static_cast<uint64_t>(fUsed) + static_cast<uint64_t>(bytes) > fSizeLimit)
    return kStoreErrFull;
  // The last 32-bit id is never handed out: the next id would wrap to 0.
  if (fNextId >= kLastNextId) return kStoreErrFull;
  if (long error = Grow(fNextId); error != kStoreErrNone) return error;
  SHostStoreObject* slot = &fTable[fNextId];
  if (long error = MarkDirty(slot); error != kStoreErrNone) return error;
  bool failed = false;
  char* block = CopyBytes(data, bytes, &failed);
  if (failed) return kStoreErrFull;
  slot->data = block;
  slot->room = 0;
  slot->size = bytes;
  slot->live = true;
  slot->separate = separate;
  slot->journalled = true;
  slot->journalledLive = false;
  slot->journalData = nullptr;
  slot->journalSize = 0;
  fUsed += static_cast<long>(bytes);
  ++fLiveCount;
  *id = fNextId++;
  return kStoreErrNone;
}

long THostStore::EraseObject(unsigned long id) {
  return kStoreErrNone;
}

long THostStore::DeleteObject(unsigned long id) {
  TOperationLock lock(this);
  if (long error = CheckChange(id); error != kStoreErrNone) return error;
  SHostStoreObject* slot = &fTable[id];
  if (long error = Journal(slot); error != kStoreErrNone) return error;
  slot->live = false;
  fUsed -= static_cast<long>(slot->size);
  --fLiveCount;
  return kStoreErrNone;
}

long THostStore::SetObjectSize(unsigned long id, long size) {
  TOperationLock lock(this);
  return ChangeSize(id, size);
}

long THostStore::ChangeSize(unsigned long id, long size) {
  bool reserve = (id & kStoreReserveFlag) != 0;
  id &= ~kStoreReserveFlag;
  if (long error = CheckChange(id); error != kStoreErrNone) return error;
  SHostStoreObject* slot = &fTable[id];
  if (size == slot->size) return kStoreErrNone;
  if (size < 0 || static_cast<uint64_t>(size) > fSizeLimit) return kStoreErrObjectTooLarge;
  int64_t growth = size - slot->size;
  if (growth > 0 && !reserve && static_cast<uint64_t>(fUsed) + static_cast<uint64_t>(growth) > fSizeLimit)
    return kStoreErrFull;
  if (long error = Journal(slot); error != kStoreErrNone) return error;
  int64_t room = RoomOf(slot);
  if (size == 0) {
    ReleaseData(slot);
  } else if (size > room || size < room / 4) {
    // Past the block's room, or so far below it that most of the block would lie idle: the block is
    // resized (in place when the allocator can), given room to grow into when it grows.
    int64_t wanted = size > room ? GrownRoom(room, size) : size;
    auto* block = static_cast<char*>(std::realloc(slot->data, static_cast<size_t>(wanted)));
    if (block == nullptr) return kStoreErrFull;
    slot->data = block;
    slot->room = wanted > size ? static_cast<uint32_t>(wanted) : 0;
  } else if (slot->room == 0 && size < slot->size && slot->size <= int64_t{UINT32_MAX}) {
    slot->room = static_cast<uint32_t>(slot->size);  // the block keeps the bytes it had room for
  }
  // Bytes past the old size read as zeros, whatever an earlier, larger size left in the room.
  if (size > slot->size) std::memset(slot->data + slot->size, 0, static_cast<size_t>(size - slot->size));
  slot->size = size;
  fUsed += static_cast<long>(growth);
  return kStoreErrNone;
}

long THostStore::GetObjectSize(unsigned long id, long* size) {
  *size = 0;
  SHostStoreObject* slot = LiveSlot(id);
  if (slot == nullptr) return MissingObjectError(id);
  *size = static_cast<long>(slot->size);
  return kStoreErrNone;
}

bool THostStore::ObjectBytes(unsigned long id, const char** bytes, long* size) {
  SHostStoreObject* slot = LiveSlot(id);
  if (slot == nullptr) return false;
  *bytes = slot->data;
  *size = static_cast<long>(slot->size);
  return true;
}

long THostStore::Write(unsigned long id, long offset, char* buffer, long length) {
  TOperationLock lock(this);
  return ChangeBytes(id, offset, buffer, length);
}

long THostStore::ChangeBytes(unsigned long id, long offset, const char* buffer, long length) {
  if (long error = CheckChange(id); error != kStoreErrNone) return error;
  SHostStoreObject* slot = &fTable[id];
  if (offset < 0 || length < 0 || offset > slot->size || length > slot->size - offset)
    return kStoreErrOutOfObject;
  if (long error = Journal(slot); error != kStoreErrNone) return error;
  if (length > 0) std::memcpy(slot->data + offset, buffer, static_cast<size_t>(length));
  return kStoreErrNone;
}

long THostStore::Read(unsigned long id, long offset, char* buffer, long length) {
  SHostStoreObject* slot = LiveSlot(id);
  if (slot == nullptr) return MissingObjectError(id);
  if (offset < 0 || length < 0 || offset > slot->size) return kStoreErrOutOfObject;
  if (offset == slot->size) return length == 0 ? kStoreErrNone : kStoreErrOutOfObject;
  int64_t available = slot->size - offset;
  int64_t count = length < available ? length : available;
  if (count > 0) std::memcpy(buffer, slot->data + offset, static_cast<size_t>(count));
  return count < length ? kStoreErrOutOfObject : kStoreErrNone;
}

long THostStore::GetStoreSizes(long* total, long* used) {
  *total = static_cast<long>(fSizeLimit);
  *used = fUsed;
  return kStoreErrNone;
}

long THostStore::IsReadOnly(unsigned char* readOnly) {
  *readOnly = ReadOnlyNow();
  return kStoreErrNone;
}

long THostStore::LockStore() {
  ++fLockCount;
  return kStoreErrNone;
}

long THostStore::UnlockStore() {
  long result = kStoreErrNone;
  if (fLockCount == 1 && fChanged) {
    // The commit stands in memory even when the file could not be written; the next commit writes the
    // whole store again.
    result = Commit(false);
    fChanged = false;
  }
  if (fLockCount > 0) --fLockCount;
  return result;
}

long THostStore::Abort() {
  if (fChanged) Undo(false);
  fLockCount = 0;
  fChanged = false;
  return kStoreErrNone;
}

void THostStore::Undo(unsigned char all) {
  for (long k = 0; k < fDirtyCount; ++k) {
    SHostStoreObject* slot = &fTable[fDirtyIds[k]];
    if (slot->journalled && (all || !slot->separate)) Restore(slot);
  }
  if (all) {
    for (long k = 0; k < fSeparateCount; ++k) {
      SHostStoreObject* slot = &fTable[fSeparateIds[k]];
      slot->separateAt = 0;
      if (slot->journalled) Restore(slot);
    }
    fSeparateCount = 0;
  }
  SettleDirtyList();
}

// A slot that is on no dirty list holds no journal, and is either live or empty: every deletion,
// creation and restore since the last commit journalled its slot first.
long THostStore::Commit(unsigned char all) {
  for (long k = 0; k < fDirtyCount; ++k)
    CommitSlot(&fTable[fDirtyIds[k]], all);
  if (all) {
    for (long k = 0; k < fSeparateCount; ++k) {
      SHostStoreObject* slot = &fTable[fSeparateIds[k]];
      slot->separateAt = 0;
      CommitSlot(slot, all);
    }
    fSeparateCount = 0;
  }
  SettleDirtyList();
  return Save();
}

void THostStore::CommitSlot(SHostStoreObject* slot, unsigned char all) {
  if (slot->journalled && (all || !slot->separate)) {
    ReleaseJournal(slot);
    slot->separate = false;
  }
  if (!slot->live) {
    // A deleted object in a separate transaction keeps its journal, which `SeparatelyAbort` restores.
    ReleaseData(slot);
    slot->size = 0;
    if (!slot->journalled) slot->separate = false;
  }
}

long THostStore::Idle(unsigned char* flag1, unsigned char* flag2) {
  *flag1 = false;
  *flag2 = false;
  return kStoreErrNone;
}

long THostStore::NextObject(unsigned long id, unsigned long* next) {
  *next = 0;
  for (int64_t k = static_cast<int64_t>(id) + 1; k < fCapacity; ++k) {
    if (fTable[k].live) {
      *next = static_cast<unsigned long>(k);
      break;
    }
  }
  return kStoreErrNone;
}

long THostStore::CheckIntegrity(unsigned long* result) {
  return kStoreErrNone;
}

long THostStore::SetBuddy(TStore* buddy) {
  return kStoreErrNone;
}

bool THostStore::OwnsObject(unsigned long id) {
  return LiveSlot(id) != nullptr;
}

void* THostStore::Address(unsigned long id) {
  SHostStoreObject* slot = LiveSlot(id);
  return slot != nullptr ? slot->data : nullptr;
}

const char* THostStore::StoreKind() {
  return kStoreKindInternal;
}

long THostStore::SetStore(TStore* store, unsigned long environment) {
  return kStoreErrNone;
}

bool THostStore::IsSameStore(void* data, unsigned long size) {
  return false;
}

bool THostStore::IsLocked() {
  return fLockCount != 0;
}

long THostStore::VppOff() {
  return kStoreErrNone;
}

long THostStore::Sleep() {
  return kStoreErrNone;
}

bool THostStore::IsROM() {
  return false;
}

long THostStore::NewWithinTransaction(long size, unsigned long* id) {
  return Create(size, nullptr, true, id);
}

long THostStore::StartTransactionAgainst(unsigned long id) {
  if (long error = CheckChange(id); error != kStoreErrNone) return error;
  SHostStoreObject* slot = &fTable[id];
  if (slot->separate) return kStoreErrNone;
  // Earlier changes of the main transaction become the separate transaction's starting state.
  ReleaseJournal(slot);
  if (long error = Journal(slot); error != kStoreErrNone) return error;
  slot->separate = true;
  return kStoreErrNone;
}

long THostStore::SeparatelyAbort(unsigned long id) {
  if (id == 0 || static_cast<int64_t>(id) >= fCapacity) return kStoreErrNoSuchObject;
  SHostStoreObject* slot = &fTable[id];
  if (!slot->separate) return kStoreErrNone;
  if (slot->journalled) Restore(slot);
  slot->separate = false;
  DropSeparate(slot);
  if (!slot->live) {
    ReleaseData(slot);
    slot->size = 0;
  }
  return kStoreErrNone;
}

long THostStore::AddToCurrentTransaction(unsigned long id) {
  TOperationLock lock(this);
  if (long error = CheckChange(id); error != kStoreErrNone) return error;
  SHostStoreObject* slot = &fTable[id];
  if (slot->separateAt != 0) {
    // Its journal now belongs to the main transaction: back on the dirty list for the next commit.
    if (long error = MarkDirty(slot); error != kStoreErrNone) return error;
    DropSeparate(slot);
  }
  slot->separate = false;
  return kStoreErrNone;
}

bool THostStore::InSeparateTransaction(unsigned long id) {
  SHostStoreObject* slot = LiveSlot(id);
  return slot != nullptr && slot->separate;
}

long THostStore::LockReadOnly() {
  ++fReadOnlyCount;
  return kStoreErrNone;
}

long THostStore::UnlockReadOnly(unsigned char all) {
  if (all)
    fReadOnlyCount = 0;
  else if (fReadOnlyCount > 0)
    --fReadOnlyCount;
  return kStoreErrNone;
}

bool THostStore::InTransaction() {
  return fChanged;
}

long THostStore::NewObject(char* data, long size, unsigned long* id) {
  TOperationLock lock(this);
  return Create(size, data, false, id);
}

long THostStore::ReplaceObject(unsigned long id, char* data, long size) {
  TOperationLock lock(this);
  if ((id & kStoreReserveFlag) == 0) {
    if (long error = CheckChange(id); error != kStoreErrNone) return error;
    SHostStoreObject* slot = &fTable[id];
    if (!slot->journalled) return ReplaceJournalling(slot, data, size);
  }
  if (long error = ChangeSize(id, size); error != kStoreErrNone) return error;
  if (size >= 1) return ChangeBytes(id, 0, data, size);
  return kStoreErrNone;
}

// The first change of a live object in this transaction, when the change replaces every byte: the
// journal takes the old block itself, and the new bytes go into a block of their own, so the old
// bytes are neither copied nor moved. It fails as resizing and then writing would, before anything
// changes.
long THostStore::ReplaceJournalling(SHostStoreObject* slot, const char* data, long size) {
  if (size != slot->size) {
    if (size < 0 || static_cast<uint64_t>(size) > fSizeLimit) return kStoreErrObjectTooLarge;
    int64_t growth = size - slot->size;
    if (growth > 0 && static_cast<uint64_t>(fUsed) + static_cast<uint64_t>(growth) > fSizeLimit)
      return kStoreErrFull;
  }
  if (long error = MarkDirty(slot); error != kStoreErrNone) return error;
  bool failed = false;
  char* block = CopyBytes(data, size, &failed);
  if (failed) return kStoreErrFull;
  slot->journalledLive = true;
  slot->journalSize = slot->size;
  slot->journalData = slot->data;
  slot->journalled = true;
  fUsed += static_cast<long>(size - slot->size);
  slot->data = block;
  slot->room = 0;
  slot->size = size;
  return kStoreErrNone;
}

long THostStore::CalcXIPObjectSize(long size, long perBlockReserve, long* xipSize) {
  return kStoreErrNotImplemented;
}

long THostStore::NewXIPObject(long size, unsigned long* id) {
  return kStoreErrNotImplemented;
}

long THostStore::GetXIPObjectInfo(unsigned long id, unsigned long* storeBase, unsigned long* storeCapacity,
                                  unsigned long* objectAddress) {
  return kStoreErrNotImplemented;
}
