// The store of the desktop host: every object lives in host memory, with a journal per object for
// abort and separate transactions, and the whole store is written to its backing file (when it has
// one) each time the main transaction commits. The objects' bytes, their journals and the table come
// from the host's own allocator, not from the memory manager's heaps, so the store holds its size
// limit whatever the object heap's size. Nothing here locks: callers serialise their calls, and one
// program at a time has a backing file (an advisory lock beside it while it is named).
#pragma once

#include <cstdint>

#include "stores/Store.h"

// An object slot of the host store's table, indexed by object id.
struct SHostStoreObject {
  char* data;  // the bytes (owned), null for an empty object
  int64_t size;
  unsigned char live;        // an object lives at this id
  unsigned char separate;    // it is in a separate transaction
  unsigned char journalled;  // the journal below is the state an abort restores
  unsigned char journalledLive;
  // One more than the slot's place on the store's list of separate transactions, 0 when not on it (it
  // fills what would be padding, so the table's size per object stays as it was).
  uint32_t separateAt;
  char* journalData;  // a copy of the bytes when journalled (null when empty or not live)
  int64_t journalSize;
  unsigned char dirty;  // the id is on the store's dirty list
  // The bytes the block at data has room for when that is more than size, else 0 (the block holds
  // exactly size bytes): a size change within the room moves and copies nothing. It fills what would be
  // padding, so the table's size per object stays as it was.
  uint32_t room;
};

struct SHostStoreLock;

// The steps of a save, in order, as the failure seam sees them.
enum class HostStoreSaveStep {
  kOpen,   // the temporary file beside the backing file is made
  kWrite,  // the header and records are written into it
  kSync,   // its bytes reach the disk
  kClose,
  kKeepAside,      // a backing file that did not load is kept as "<path>.unreadable" (or ".1", ...)
  kRename,         // the temporary file replaces the backing file
  kSyncDirectory,  // the rename reaches the disk
};

// A test seam: when set, it is asked before each step of a save and answers 0 to go on or a system
// error number with which that step fails.
extern int (*gHostStoreSaveFault)(HostStoreSaveStep step);

class THostStore : public TStore {
 public:
  static const TClassInfo kClassInfo;
  void New();
  void Delete();

  long Init(void* address, unsigned long size, unsigned long extra, int socket, unsigned long flags,
            void* context) override;
  long NeedsFormat(unsigned char* needsFormat) override;
  long Format() override;
  long GetRootId(unsigned long* id) override;
  long NewObject(long size, unsigned long* id) override;
  long EraseObject(unsigned long id) override;
  long DeleteObject(unsigned long id) override;
  long SetObjectSize(unsigned long id, long size) override;
  long GetObjectSize(unsigned long id, long* size) override;
  long Write(unsigned long id, long offset, char* buffer, long length) override;
  long Read(unsigned long id, long offset, char* buffer, long length) override;
  long GetStoreSizes(long* total, long* used) override;
  long IsReadOnly(unsigned char* readOnly) override;
  long LockStore() override;
  long UnlockStore() override;
  long Abort() override;
  long Idle(unsigned char* flag1, unsigned char* flag2) override;
  long NextObject(unsigned long id, unsigned long* next) override;
  long CheckIntegrity(unsigned long* result) override;
  long SetBuddy(TStore* buddy) override;
  bool OwnsObject(unsigned long id) override;
  void* Address(unsigned long id) override;
  const char* StoreKind() override;
  long SetStore(TStore* store, unsigned long environment) override;
  bool IsSameStore(void* data, unsigned long size) override;
  bool IsLocked() override;
  long VppOff() override;
  long Sleep() override;
  bool IsROM() override;
  long NewWithinTransaction(long size, unsigned long* id) override;
  long StartTransactionAgainst(unsigned long id) override;
  long SeparatelyAbort(unsigned long id) override;
  long AddToCurrentTransaction(unsigned long id) override;
  bool InSeparateTransaction(unsigned long id) override;
  long LockReadOnly() override;
  long UnlockReadOnly(unsigned char all) override;
  bool InTransaction() override;
  long NewObject(char* data, long size, unsigned long* id) override;
  long ReplaceObject(unsigned long id, char* data, long size) override;
  long CalcXIPObjectSize(long size, long perBlockReserve, long* xipSize) override;
  long NewXIPObject(long size, unsigned long* id) override;
  long GetXIPObjectInfo(unsigned long id, unsigned long* storeBase, unsigned long* storeCapacity,
                        unsigned long* objectAddress) override;

  // Names the backing file, locks it against other programs and loads the store from it; 1 when the
  // store was loaded, else 0 (no file yet, or one that does not load: the store is then left empty or
  // untouched, and the file is kept aside as "<path>.unreadable", ".unreadable.1", ... by the first
  // save). A null or empty path, or a file that another program has: memory only.
  long SetBackingFile(const char* path);
  // Writes the backing file whole, crash-safely: 0, or -10604 with the old file left as it was.
  long Save();
  // Releases journals (of every object when all, else of those not in a separate transaction) and the
  // bytes of objects no longer live, then saves; the save's result.
  long Commit(unsigned char all);
  // Restores journalled objects (all, or those not in a separate transaction); the lock count and the
  // changed flag stay.
  void Undo(unsigned char all);
  // Empties the store: no table, next id 40, nothing used, unlocked, unchanged and unformatted. The
  // read-only flag and count and the backing path stay.
  void Clear();
  // Makes the table large enough to hold the id; 0 or -10617.
  long Grow(unsigned long id);
  // False for an id that names no live object; else the object's bytes where the store keeps them (null
  // when it is empty) and their count. They stay where they are until the object is next written,
  // resized, replaced or deleted, or the store is cleared or loaded again.
  bool ObjectBytes(unsigned long id, const char** bytes, long* size);
  long NumObjects();

 private:
  long CheckChange(unsigned long id);
  // Puts the slot's id on the dirty list (once); -10617 when the list cannot grow.
  long MarkDirty(SHostStoreObject* slot);
  // Drops from the dirty list the ids whose slots hold no journal any more.
  void SettleDirtyList();
  bool KeepSeparate(SHostStoreObject* slot);
  void DropSeparate(SHostStoreObject* slot);
  void CommitSlot(SHostStoreObject* slot, unsigned char all);
  long Journal(SHostStoreObject* slot);
  void Restore(SHostStoreObject* slot);
  void ReleaseJournal(SHostStoreObject* slot);
  long Create(long size, const char* data, bool separate, unsigned long* id);
  long ChangeSize(unsigned long id, long size);
  long ReplaceJournalling(SHostStoreObject* slot, const char* data, long size);
  long ChangeBytes(unsigned long id, long offset, const char* buffer, long length);
  bool ReadOnlyNow() const { return fReadOnly || fReadOnlyCount > 0; }
  SHostStoreObject* LiveSlot(unsigned long id);
  long MissingObjectError(unsigned long id) const;
  long LoadFile(const char* path);
  long WriteFile(int descriptor);
  // Lets go of this store's share of the lock on the backing file.
  void UnlockBackingFile();

  SHostStoreObject* fTable;
  int64_t fCapacity;
  unsigned long fNextId;
  unsigned long fSizeLimit;
  long fUsed;
  int64_t fLockCount;
  unsigned char fChanged;
  unsigned char fFormatted;
  unsigned char fReadOnly;
  int64_t fReadOnlyCount;
  char* fBackingPath;
  unsigned char fLoading;
  unsigned char fKeepAside;  // the backing file exists but did not load: the first save keeps it aside
  // The ids of the slots changed since the last commit: a commit or an abort visits these, never the
  // whole table.
  unsigned long* fDirtyIds;
  long fDirtyCount;
  long fDirtyCapacity;
  // The ids of the slots whose separate transactions outlived a commit: only a commit or an abort of
  // every transaction visits them, so that the many small commits made while a large binary is written
  // in a separate transaction do not each walk all its pages.
  unsigned long* fSeparateIds;
  long fSeparateCount;
  long fSeparateCapacity;
  long fLiveCount;        // the number of live objects
  SHostStoreLock* fLock;  // this program's lock on the backing file while one is named, else null
};
