// Store hash tables: sets of short byte strings kept in store objects, each distinct string stored
// once per bucket and named by a stable 32-bit reference. The store wrapper keeps its frame maps and
// symbols in two of them. Every store error is thrown as "evt.ex.fr.store"; a bucket or reference read
// from the store is checked before a byte of it is used.
#pragma once

#include <cstdint>

#include "stores/Store.h"

constexpr int kHashTableBuckets = 64;
constexpr long kHashTableObjectSize = kHashTableBuckets * 4;
// References carry a 16-bit offset: no entry starts beyond it, and no entry is longer.
constexpr long kHashTableMaxOffset = 0xFFFF;
constexpr long kHashTableMaxEntryLength = 0xFFFF;
// Buckets and entries up to this size are handled in a buffer on the stack.
constexpr long kHashTableStackBuffer = 1024;

inline long HashTableReference(long bucket, long offset) {
  return bucket << 16 | offset;
}
inline long HashTableReferenceBucket(long reference) {
  return (reference >> 16) & (kHashTableBuckets - 1);
}
inline long HashTableReferenceOffset(long reference) {
  return reference & 0xFFFF;
}

class TStoreHashTable {
 public:
  // Makes a new table object of 256 zero bytes and answers its id.
  static unsigned long Create(TStore* store);

  TStoreHashTable(TStore* store, unsigned long tableId);

  // Re-reads the bucket ids after the store's transaction was aborted.
  void Abort();
  // The reference of the entry equal to the bytes, added when the bucket has none.
  long Insert(unsigned long hash, const char* data, long length);
  // Sets *length to the entry's data length; answers 0 without reading when it exceeds the capacity
  // passed in *length, else copies the data and answers 1.
  int Get(long reference, char* buffer, long* length);
  // 256 plus the sizes of all bucket objects.
  long TotalSize();

  unsigned long TableId() const { return fTableId; }
  unsigned long BucketId(long bucket) const { return fBuckets[bucket]; }
  TStore* Store() const { return fStore; }

 private:
  void ReadBuckets();

  uint64_t fTableId;
  uint32_t fBuckets[kHashTableBuckets];
  TStore* fStore;
};

// Walks every entry of a table, bucket by bucket.
class TStoreHashTableIterator {
 public:
  explicit TStoreHashTableIterator(TStoreHashTable* table);
  void Next();
  // Copies at most *length bytes of the current entry's data; *length becomes the number copied.
  void GetData(char* buffer, long* length);
  bool Done() const { return fDone; }
  // The current entry's reference.
  long Reference() const { return HashTableReference(fBucket, fOffset); }

 private:
  TStoreHashTable* fTable;
  long fBucket = -1;
  unsigned long fBucketId = 0;
  long fBucketSize = 0;
  long fOffset = 0;
  long fLength = 0;
  bool fDone = false;
};
