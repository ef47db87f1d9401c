// The log-structured flash store's lowest layers: its geometry, its access to the flash through a
// `TFlash` driver (every write verified and repeated a bounded number of times), erasing blocks, the
// programming voltage, and the log of entries in each block's last 1024 bytes (stores/flash/
// FlashStoreLayout.h). Offsets here are physical: block i spans [i x block size, (i + 1) x block size).
#pragma once

#include <cstdint>

#include <vector>

#include "base/Exceptions.h"
#include "stores/Store.h"
#include "stores/flash/Flash.h"
#include "stores/flash/FlashBlocks.h"
#include "stores/flash/FlashLookupCache.h"
#include "stores/flash/FlashObjectIndex.h"
#include "stores/flash/FlashStoreLayout.h"
#include "stores/flash/FlashTracker.h"

// The signature of a flash card's store.
constexpr uint64_t kFlashCardSignature = 0x666C7368;  // 'flsh'

// Space that object creation keeps free on the internal flash.
constexpr long gInternalFlashStoreSlop = 38912;

class TFlashStore : public TStore {
 public:
  static const TClassInfo kClassInfo;
  void New() {}
  void Delete() { Deinit(); }
  // Frees the block records, the lookup cache and the tracker.
  void Deinit();

  // ----- The store interface (FlashStoreShell.cpp) -----
  // An internal flash store (flags bit 4, `context` its `TFlash`) is mounted and checked for an
  // interrupted transaction; a damaged log only marks the store as needing a format.
  long Init(void* address, unsigned long size, unsigned long extra, int socket, unsigned long flags,
            void* context) override;
  long GetRootId(unsigned long* id) override;
  long NewObject(long size, unsigned long* id) override;
  long NewObject(char* data, long size, unsigned long* id) override;
  long EraseObject(unsigned long id) override;
  long Write(unsigned long id, long offset, char* buffer, long length) override;
  long GetStoreSizes(long* total, long* used) override;
  long Idle(unsigned char* flag1, unsigned char* flag2) override;
  long NextObject(unsigned long id, unsigned long* next) override;
  long CheckIntegrity(unsigned long* result) override;
  long SetBuddy(TStore* buddy) override;
  bool OwnsObject(unsigned long id) override;
  void* Address(unsigned long id) override;
  long SetStore(TStore* store, unsigned long environment) override;
  long Sleep() override;
  long NewWithinTransaction(long size, unsigned long* id) override;
  long ReplaceObject(unsigned long id, char* data, long size) override;
  long CalcXIPObjectSize(long size, long perBlockReserve, long* xipSize) override;
  long NewXIPObject(long size, unsigned long* id) override;
  long GetXIPObjectInfo(unsigned long id, unsigned long* storeBase, unsigned long* storeCapacity,
                        unsigned long* objectAddress) override;

  // Init flags.
  static constexpr unsigned long kCardStoreFlag = 1u << 0;
  static constexpr unsigned long kDirectFlashFlag = 1u << 4;
  // Repeats of a write that the driver refuses as busy, and of a write that does not verify.
  static constexpr int kWriteRepeats = 8;
  static constexpr int kEraseAttempts = 4;
  static constexpr int kErasePolls = 100000;
  static constexpr unsigned long kEraseRetryPause = 368600;  // time units between erase attempts

  TFlashStore() = default;
  ~TFlashStore() { ForgetObjectReferences(); }
  TFlashStore(const TFlashStore&) = delete;
  TFlashStore& operator=(const TFlashStore&) = delete;

  // Takes the driver and its geometry. A direct-flash store (flags bit 4) reaches the flash only
  // through the driver; any other also reads it at `base` and verifies its writes there.
  long AttachDriver(TFlash* driver, int socket, unsigned long flags, char* base);

  unsigned long BlockSize() const { return fBlockSize; }
  unsigned long BlockCount() const { return fBlockCount; }
  unsigned long BlockShift() const { return fBlockShift; }
  unsigned long ObjectIdShift() const { return fObjectIdShift; }
  unsigned long BucketCount() const { return fBucketCount; }
  unsigned long LogSequence() const { return fLogSequence; }
  void SetLogSequence(unsigned long sequence) { fLogSequence = sequence; }
  bool IsDirectFlash() const { return fDirectFlash; }
  bool IsCardStore() const { return fCardStore; }

  // ----- Ids -----
  uint32_t ObjectNumberFor(uint32_t id) const { return id & ((1u << fObjectIdShift) - 1); }
  uint32_t PSSIDFor(unsigned long block, uint32_t number) const {
    return static_cast<uint32_t>(block << fObjectIdShift) | number;
  }
  // -10616 for id 0 or a home block beyond the store.
  long ValidateIncomingPSSID(uint32_t id) const;

  // ----- Access -----
  long ReadWords(unsigned long offset, uint32_t* words, unsigned long count);
  long WriteWords(unsigned long offset, const uint32_t* words, unsigned long count);
  long BasicRead(unsigned long offset, void* buffer, unsigned long length);
  long BasicWrite(unsigned long offset, const void* buffer, unsigned long length);
  long Zap(unsigned long offset, unsigned long length);
  long BasicCopy(unsigned long from, unsigned long to, unsigned long length);
  // Whether the whole physical block at `offset` is erased.
  bool IsErased(unsigned long offset);
  // Whether at most `tolerance` bytes of the range are not erased.
  bool IsErased(unsigned long offset, unsigned long length, unsigned long tolerance);

  long SyncErase(unsigned long offset);
  long StartErase(unsigned long offset);
  long EraseStatus(unsigned long offset);
  long WaitForEraseDone();
  // The pause between erase attempts (time units); the host sleeps unless a test replaces it.
  static inline void (*sErasePause)(unsigned long units) = nullptr;

  unsigned long StoreCapacity() const { return (fBlockCount - 1) * fBlockSize; }
  long InternalStoreSlop() const { return fDirectFlash ? gInternalFlashStoreSlop : 6144; }

  bool IsWriteProtected();
  long IsReadOnly(unsigned char* readOnly) override;
  bool IsROM() override { return fROMStore; }
  void SetROM(bool rom) { fROMStore = rom; }
  long LockReadOnly() override;
  long UnlockReadOnly(unsigned char all) override;
  void VccOn();
  void VccOff();
  void VppOn();
  long VppOff() override;
  const char* StoreKind() override;
  // Whether a memory image of a flash (`size` bytes) holds this store: a block entry of the image
  // names a block of this store with its signature, and none names one whose signature differs.
  bool IsSameStore(void* data, unsigned long size) override;
  bool ImageHoldsThisStore(const char* image, unsigned long size);

  // ----- The log -----
  // Advances the sequence number and answers it.
  unsigned long NextLSN() { return ++fLogSequence; }
  // The first valid entry of `kind` (any for 0) after the one at `after` (from the first log offset
  // for 0), read from the flash or from `image`, a memory image of one (`imageSize` bytes). -10610 at
  // the end.
  long NextLogEntry(unsigned long after, unsigned long& found, uint32_t kind, const char* image = nullptr,
                    unsigned long imageSize = 0);
  // Writes an entry (host-order words; the header is filled here) into the log area of the physical
  // block holding `near`, from `near` on. -10607 when the area has no room.
  long AddLogEntryToPhysBlock(uint32_t kind, unsigned long length, uint32_t* entry, unsigned long near,
                              unsigned long* written);
  long ZapLogEntry(unsigned long offset);
  // The first offset from `from` at which `length` bytes of erased words begin before `to` - `length`,
  // or 0.
  unsigned long FindPhysWritable(unsigned long from, unsigned long to, unsigned long length);
  // The next offset of the log walk after `offset` (0: the first); the flash's size at the end.
  unsigned long NextLogOffset(unsigned long offset) const;

  // ----- Blocks, mounting and formatting -----
  // The physical offset of a logical offset; 0xFFFFFFFF for a block not mapped.
  unsigned long Translate(unsigned long logical) const;
  TFlashBlock& BlockAt(unsigned long number) { return fBlocks[number]; }
  TFlashPhysBlock& PhysAt(unsigned long number) { return fPhysBlocks[number]; }
  void InitBlocks();
  // Reads the log: which physical block carries which logical block. -10615 when it is damaged.
  long Mount();
  long Format() override;
  long NeedsFormat(unsigned char* needsFormat) override;
  bool IsMounted() const { return fMounted; }
  unsigned long AverageEraseCount() const { return fAverageEraseCount; }
  unsigned long FindUnusedPhysicalBlock();
  // Blocks whose object numbers are used up are passed over when the object needs a new id.
  long ChooseWorkingBlock(unsigned long room, unsigned long hint, bool newId = false);
  bool IdsUsedUp(unsigned long number);
  long BringVirginBlockOnline(unsigned long physical, unsigned long logical);
  long AddObject(uint32_t id, long state, unsigned long size, TObjRef& ref, bool separate, bool xip);
  // Finds `id` in `state` (-1 any, 0 a visible one): through the lookup cache, then through the
  // object index, answering what `LookupByWalk` would; by the walk where the index cannot tell.
  long Lookup(uint32_t id, long state, TObjRef& ref);
  // The same through the block directories alone: the id's home block, the block a migration record
  // names, then every block in turn.
  long LookupByWalk(uint32_t id, long state, TObjRef& ref);
  TFlashStoreLookupCache& Cache() { return fCache; }
  TFlashObjectIndex& ObjectIndex() { return fIndex; }
  // Builds the object index when it is stale; whether lookups may use it.
  bool EnsureObjectIndex();
  // Notes a directory entry being added for `id` in the object index.
  void IndexDirEntry(uint32_t id, unsigned long entryOffset) {
    if (fIndex.IsBuilt()) fIndex.Add(id, entryOffset, entryOffset >> fBlockShift);
  }
  // Reads a compacted block's directory into the object index again.
  void ReindexBlock(unsigned long number);
  // The bucket of a directory chain (block `number`, root bucket `bucket`) in which an entry was last
  // added, 0 when not known. An add starts there: the buckets before it have no free entry, and the
  // links that lead to it never change until the block is erased.
  unsigned long ChainEnd(unsigned long number, unsigned long bucket) const {
    unsigned long slot = number * fBucketCount + bucket;
    return slot < fChainEnds.size() ? fChainEnds[slot] : 0;
  }
  void SetChainEnd(unsigned long number, unsigned long bucket, unsigned long end) {
    unsigned long slot = number * fBucketCount + bucket;
    if (slot < fChainEnds.size()) fChainEnds[slot] = static_cast<uint32_t>(end);
  }
  // Forgets the chain ends of one block, or of every block.
  void ForgetChainEnds(unsigned long number);
  void ForgetChainEnds();
  TFlashTracker& Tracker() { return fTracker; }
  // ----- Live object references -----
  // The references that running operations hold, newest first; a compaction moves their objects.
  void Add(TObjRef* ref);
  void Remove(TObjRef* ref);
  TObjRef* ObjectReferences() const { return fRefHead; }
  // Unlinks every reference: an aborted operation's references are not followed any more.
  void ForgetObjectReferences();

  // Raised by every compaction: iterators restart the block they had reached when it changes.
  unsigned long CompactionCount() const { return fCompactions; }
  void NoteCompaction() { ++fCompactions; }

  // ----- Compaction and wear levelling (stores/flash/FlashCompaction.cpp) -----
  // The record of the last logical block, which never holds data: each compaction borrows it.
  TFlashBlock* DummyBlock() { return &fBlocks[fBlockCount - 1]; }
  // Puts `block` in the table slot that translates the logical offset, and answers the record that
  // was there.
  TFlashBlock* ExchangeBlock(unsigned long logical, TFlashBlock* block);
  // Forgets the lookup cache and recomputes the average erase count.
  void BlockCompacted();
  // Looks every live reference into the block up again at its new place; counts the compaction.
  void NotifyCompact(TFlashBlock* block);
  // Compaction in steps is not offered: -10005.
  long StartCompact();
  long ContinueCompact();
  long RealContinueCompact();

  // ----- The transaction record -----
  // Adds the record (id 23, state 10, 4 bytes still erased) and opens the transaction.
  long StartTransaction();
  // Programs the record's commit word. Only when it is on flash may the commit pass run.
  long MarkCommitPoint();
  // 0 no record, 1 open, 2 committed (the commit word with at most one bit still set).
  long TransactionState(long& state);
  long DeleteTransactionRecord();
  // Deletes an object: its directory entry, then its header.
  long DeleteObjectAt(TObjRef& ref);
  bool InTransaction() override { return fInTransaction; }
  long LockStore() override {
    ++fLockCount;
    return 0;
  }
  // The outermost unlock commits: once the commit word is on flash the commit pass runs; a commit
  // word that did not reach the flash is answered, the transaction left to the recovery check.
  long UnlockStore() override;
  long Abort() override;
  bool IsLocked() override { return fLockCount != 0; }
  // Finishes (committed record) or undoes (open record, separate objects) an interrupted transaction;
  // without `recover` only notes that one is pending.
  long RecoveryCheck(bool recover);
  // Rolls the transaction forward. The record is deleted only when every step succeeded; otherwise
  // it stays, recovery pending, and the first error is answered.
  long DoCommit(bool useTracker);
  // Rolls the transaction back; `full` also undoes separate transactions. A failure leaves recovery
  // pending and is answered.
  long DoAbort(bool full);
  bool SeparatePresent() const { return fSeparatePresent; }

  // ----- Separate transactions -----
  // A new object in a separate transaction of its own (no lock, no tracker entry).
  long NewWithinTransaction(long size, bool xip, unsigned long* id);
  // Takes an object out of the current transaction into a separate one.
  long StartTransactionAgainst(unsigned long id) override;
  // Undoes an object's separate transaction: a new one goes, a replaced or deleted one is restored.
  long SeparatelyAbort(unsigned long id) override;
  // Makes the object's separate changes part of the current transaction.
  long AddToCurrentTransaction(unsigned long id) override;
  bool InSeparateTransaction(unsigned long id) override;
  // Marks an object separate; one taken out before is copied into a new header first.
  long SetSeparateTranny(TObjRef& ref);
  // The space of every logical block: free and deleted.
  long Avail();
  // Whether `Avail` is `amount` or more, summing only as many blocks as it takes.
  bool AvailAtLeast(long amount);

  // ----- Store operations on objects by id -----
  // The largest object: the header's 16-bit size field, and what an empty block holds.
  long MaxObjectSize() const;
  long NewObject(const char* data, long size, unsigned long* id);
  long GetObjectSize(unsigned long id, long* size) override;
  long Read(unsigned long id, long offset, char* buffer, long length) override;
  long Write(unsigned long id, long offset, const char* data, long length);
  long SetObjectSize(unsigned long id, long size) override;
  long ReplaceObject(unsigned long id, const char* data, long size);
  long DeleteObject(unsigned long id) override;

  // ----- Objects through their references -----
  // Programs the bits of a further state and rewrites both header words.
  long SetObjectState(TObjRef& ref, long state);
  // Committed (11, from 10 or 13); a separate object is taken out of its separate transaction.
  long SetCommittedState(TObjRef& ref);
  long ReWriteObjHeader(TObjRef& ref);
  // The object's data at `offset`; read errors are passed on.
  long ReadObject(TObjRef& ref, void* buffer, unsigned long offset, unsigned long length);
  long WriteObject(TObjRef& ref, const void* data, unsigned long offset, unsigned long length);
  long CopyObject(TObjRef& source, TObjRef& target, unsigned long offset, unsigned long length);
  long CloneEmpty(TObjRef& source, long state, unsigned long size, TObjRef& target, bool separate);
  // A copy of the whole object in `state`; a copy that does not verify is deleted and made again, a
  // bounded number of times.
  long Clone(TObjRef& source, long state, TObjRef& target, bool separate);
  long FindSuperceeded(TObjRef& ref, TObjRef& target) { return Lookup(ref.Id(), kStateReplaced, target); }
  long FindSuperceeder(TObjRef& ref, TObjRef& target) { return Lookup(ref.Id(), kStateReplacement, target); }
  long ClearSeparateTranny(TObjRef& ref);
  bool RecoveryPending() const { return fRecoveryPending; }
  long WorkingBlock() const { return fWorkingBlock; }
  bool NeedsFormatFlag() const { return fNeedsFormat; }
  void SetNeedsFormat() { fNeedsFormat = true; }

 private:
  // Runs the body of an operation under a handler for "evt.ex.abt". Such an exception switches the
  // power off (the programming voltage for a change), forgets the live references and passes on, as
  // every other exception does. A change cut short this way is treated as a power cut: its objects
  // stay in the states they reached, and the next operation's recovery check rolls the transaction
  // (and the separate ones) back; a commit would delete a replaced object whose copy was not marked.
  template <typename Body>
  long UnderAbortHandler(bool change, Body&& body) {
    long result = 0;
    TExceptionHandler handler;
    if (Exception* caught = handler.Run([&] { result = body(); })) {
      // The flash may hold what the index was not told of.
      fIndex.MarkStale();
      ForgetChainEnds();
      if (Subexception(caught->name, exAbort)) {
        if (change) {
          fRecoveryPending = true;
          fSeparatePresent = true;
          fLockCount = 0;
          VppOff();
        } else {
          VccOff();
        }
        ForgetObjectReferences();
      }
      handler.PassOn();
    }
    return result;
  }
  // Runs a change as a transaction of its own, or as part of the caller's locked group: power on,
  // lock, the body (answering its result), unlock (which commits when the lock was the outermost),
  // power off. The body's error stands before the unlock's.
  template <typename Body>
  long LockedChange(Body&& body) {
    VppOn();
    long result = 0;
    long unlocked = UnderAbortHandler(true, [&] {
      LockStore();
      result = body();
      return UnlockStore();
    });
    VppOff();
    return result != 0 ? result : unlocked;
  }
  long SetupForRead(unsigned long id, TObjRef& ref);
  long SetupForModify(unsigned long id, TObjRef& ref);
  // Replaces an object by a copy of `size` bytes whose bytes from `offset` are `data` and the rest
  // the old object's: state by state as a write, a resize or a replacement does.
  long ChangeObject(TObjRef& ref, unsigned long size, unsigned long offset, const char* data,
                    unsigned long length, bool keepOld);
  long CommitObject(TObjRef& ref);
  long CheckSeparateChange();
  // Whether a lookup's answer is for the walk to give.
  static constexpr long kIndexUnsure = 1;
  // `Lookup` through the object index: 0, -10606, or `kIndexUnsure`.
  long LookupThroughIndex(uint32_t id, long state, unsigned long home, TObjRef& ref);
  // Notes in the object index the entries of the block's directory; an error when it cannot be read.
  long IndexBlock(unsigned long number);
  long LookupSeparate(unsigned long id, TObjRef& ref);
  void NoteMigration(const TObjRef& ref);
  // Restores a 12 or 14 of an aborted transaction as a new committed copy and deletes it.
  long RestoreObject(TObjRef& ref);
  // Deletes an object found by a walk, whose directory entry is looked up first.
  long DeleteObjectFound(TObjRef& ref);
  long ScanLogForLogicalBlocks(bool& separate);
  long ScanLogForErasures();
  long ScanLogForReservedBlocks();
  long WriteBlockEntry(unsigned long physical, unsigned long logical);
  long WriteOnce(unsigned long offset, const void* buffer, unsigned long length);

  TFlash* fDriver = nullptr;
  char* fBase = nullptr;
  int fSocket = -1;
  bool fCardStore = false;
  bool fDirectFlash = false;
  bool fNeedsVpp = false;
  bool fROMStore = false;
  bool fEraseInProgress = false;
  unsigned long fEraseOffset = 0;
  unsigned long fReadOnlyLocks = 0;
  unsigned long fLogSequence = 0;
  unsigned long fUsedSize = 1;  // 1: stale
  unsigned long fBlockSize = 0;
  unsigned long fBlockCount = 0;
  unsigned long fBlockShift = 0;
  unsigned long fBlockMask = 0;
  unsigned long fObjectIdShift = 0;
  unsigned long fBucketCount = 0;
  unsigned long fAverageEraseCount = 0;
  bool fMounted = false;
  bool fNeedsFormat = false;
  bool fFormatting = false;
  bool fSeparatePresent = false;
  unsigned long fLockCount = 0;
  long fWorkingBlock = -1;
  std::vector<TFlashPhysBlock> fPhysBlocks;
  std::vector<TFlashBlock> fBlocks;
  std::vector<TFlashBlock*> fBlockTable;  // what `Translate` reads: a compaction swaps records in
  TFlashStoreLookupCache fCache;
  TFlashObjectIndex fIndex;
  std::vector<uint32_t> fChainEnds;  // by block number x bucket count + bucket
  TFlashTracker fTracker;
  bool fInTransaction = false;
  bool fRecoveryPending = false;
  unsigned long fCompactions = 0;
  TObjRef* fRefHead = nullptr;
  TObjRef* fRefTail = nullptr;
};

// The smallest k with 2^k >= n; 0 for 0.
unsigned long CeilLog2(unsigned long n);

// Inline: every read and write of the flash translates its offset.
inline unsigned long TFlashStore::Translate(unsigned long logical) const {
  unsigned long number = logical >> fBlockShift;
  if (number >= fBlockCount) return kNoOffset;
  unsigned long physical = fBlockTable[number]->PhysicalOffset();
  if (physical == kNoOffset) return kNoOffset;
  return physical + (logical & fBlockMask);
}
