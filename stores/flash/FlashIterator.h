// The flash store's iterator: the live objects of the whole store or of one block (all of them, or
// those with ids of 33 or more), the directory entries of one bucket chain, or the objects named by a
// transaction tracker. It reads bucket chains 16 words at a time through a cache of one bucket, and
// notices a compaction between two items: it then restarts in the block that held its position, so
// that no object of an earlier block is returned twice. It never changes the flash.
#pragma once

#include <cstdint>

#include "stores/flash/FlashBlocks.h"

class TFlashStore;
class TFlashTracker;

enum IterFilterType : long {
  kIterStoreUserObjects = 0,  // every live object with an id of 33 or more, block after block
  kIterStoreObjects = 1,      // every live object of the store
  kIterBlockUserObjects = 2,  // the live objects with an id of 33 or more of one block
  kIterBlockObjects = 3,      // every live object of one block
  kIterDirEntries = 4,        // the directory entries of one bucket chain
  kIterTracker = 5,           // the objects whose ids are in a tracker, each in any state
};

// The lowest id that the whole-store and user-object walks return.
constexpr uint32_t kFirstUserObjectId = 33;

class TFlashIterator {
 public:
  // The whole store from its first block.
  TFlashIterator(TFlashStore* store, IterFilterType filter);
  // From a logical offset: the store's walk from there, or one block's objects from there.
  TFlashIterator(TFlashStore* store, unsigned long start, IterFilterType filter);
  TFlashIterator(TFlashStore* store, TFlashBlock* block, IterFilterType filter);
  // The entries of the bucket chain that starts at `bucket`; each entry read is stored in `dirEnt`.
  TFlashIterator(TFlashStore* store, uint32_t* dirEnt, unsigned long bucket);

  void Start(IterFilterType filter);
  void Start(unsigned long offset, IterFilterType filter);
  void Start(TFlashTracker* tracker);
  // Whether no item is left; finds the next one when the last was taken.
  bool Done();
  // The item that `Done` found (and marks it taken).
  TObjRef& Next();
  void Reset() { fState = kFresh; }

  // Finds `id` in `state` (-1 any, 0 a visible one) through the bucket chain of the id in `block`;
  // `migrated` gets the block of the first migration record for its object number (-1 none).
  long Lookup(TFlashBlock& block, uint32_t id, long state, long* migrated);
  // The entry word at a logical offset, through the bucket cache.
  long GetDirEnt(unsigned long offset, uint32_t& word);
  long ReadDirBucket(unsigned long offset);
  // The entries of the chain that are still free: 16 a bucket, less 1 an entry.
  unsigned long CountUnusedDirEnt();
  // The logical offset and the word of the directory entry last returned.
  unsigned long DirEntOffset() const { return fDirEntOffset; }
  uint32_t DirEntWord() const { return fEntryWord; }
  // The object that `Lookup` found.
  TObjRef& Ref() { return fRef; }
  // The first error met by a walk; a walk ends at an error.
  long Error() const { return fError; }

 private:
  enum EState : long { kFresh = 0, kReady = 1, kTaken = 2, kDone = 3 };

  void Begin();
  bool Probe();
  bool NextLiveObject(bool acrossBlocks, bool lowIdsToo);
  bool NextDirEntry();
  bool NextTracked();
  unsigned long BlockLimit(unsigned long offset) const;

  TObjRef fRef;
  uint32_t* fDirEnt = nullptr;
  TFlashStore* fStore;
  unsigned long fUnused = 0;
  IterFilterType fFilter;
  unsigned long fStartOffset = 0;
  EState fState = kFresh;
  unsigned long fStep = 0;
  TFlashTracker* fTracker = nullptr;
  unsigned long fPosition = 0;
  unsigned long fDirEntOffset = kNoOffset;
  unsigned long fTrackerIndex = 0;
  unsigned long fCompactions = 0;
  unsigned long fBucketOffset = kNoOffset;
  uint32_t fBucket[kBucketWords] = {};
  uint32_t fEntryWord = kFlashErasedWord;
  unsigned long fVisits = 0;
  long fError = 0;
};
