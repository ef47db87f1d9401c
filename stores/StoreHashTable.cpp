// Store hash tables. On the store:
//
//   table object (256 bytes):  64 big-endian 32-bit bucket object ids, 0 for a bucket not made yet
//   bucket object:             entries back to back, each
//                                 +0  2  length L of the data, big-endian
//                                 +2  L  the data
//   reference:                 bucket << 16 | offset of the entry's length field in its bucket
//
// Buckets come from the store and may be damaged: an entry whose length runs past its bucket, or a
// reference that names no entry, throws "evt.ex.fr.store" -48005 before a byte of it is used.
#include "stores/StoreHashTable.h"

#include <cstring>
#include <memory>

#include "base/Exceptions.h"
#include "stores/BigEndian.h"
#include "stores/StoreErrors.h"

namespace {

// A buffer on the stack up to 1,024 bytes, on the heap beyond.
class ScratchBytes {
 public:
  explicit ScratchBytes(long size) {
    if (size > kHashTableStackBuffer) {
      fHeap.reset(new (std::nothrow) char[size_t(size)]);
      if (!fHeap) OutOfMemory();
    }
  }
  char* Data() { return fHeap ? fHeap.get() : fStack; }

 private:
  char fStack[kHashTableStackBuffer];
  std::unique_ptr<char[]> fHeap;
};

}  // namespace

unsigned long TStoreHashTable::Create(TStore* store) {
  char zeros[kHashTableObjectSize] = {};
  unsigned long id = 0;
  ThrowIfError(store->NewObject(zeros, kHashTableObjectSize, &id));
  return id;
}

TStoreHashTable::TStoreHashTable(TStore* store, unsigned long tableId) : fTableId(tableId), fStore(store) {
  ReadBuckets();
}

void TStoreHashTable::ReadBuckets() {
  uint8_t table[kHashTableObjectSize];
  ThrowIfError(fStore->Read(static_cast<unsigned long>(fTableId), 0, reinterpret_cast<char*>(table),
                            kHashTableObjectSize));
  for (int bucket = 0; bucket < kHashTableBuckets; bucket++)
    fBuckets[bucket] = GetBigEndian32(table + 4 * bucket);
}

void TStoreHashTable::Abort() {
  ReadBuckets();
}

long TStoreHashTable::Insert(unsigned long hash, const char* data, long length) {
  if (length < 0 || length > kHashTableMaxEntryLength) ThrowOSErr(kStoreErrObjectTooLarge);
  long bucket = static_cast<long>(hash & (kHashTableBuckets - 1));
  unsigned long id = fBuckets[bucket];
  long offset = 0;
  if (id == 0) {
    ThrowIfError(fStore->NewObject(length + 2, &id));
    uint8_t idBytes[4];
    PutBigEndian32(idBytes, static_cast<uint32_t>(id));
    ThrowIfError(
        fStore->Write(static_cast<unsigned long>(fTableId), bucket * 4, reinterpret_cast<char*>(idBytes), 4));
    fBuckets[bucket] = static_cast<uint32_t>(id);
  } else {
    long size = 0;
    ThrowIfError(fStore->GetObjectSize(id, &size));
    if (size > 0) {
      ScratchBytes bytes(size);
      char* contents = bytes.Data();
      long result = fStore->Read(id, 0, contents, size);
      if (result == kStoreErrOutOfObject) {
        // The store delivered fewer bytes than it said it has: walk only what it could have given.
        long actual = 0;
        ThrowIfError(fStore->GetObjectSize(id, &actual));
        if (actual < size) size = actual;
      } else {
        ThrowIfError(result);
      }
      while (offset < size) {
        if (offset + 2 > size) ThrowOSErr(kStoreErrDamaged);
        long entryLength = GetBigEndian16(contents + offset);
        if (offset + 2 + entryLength > size) ThrowOSErr(kStoreErrDamaged);
        if (entryLength == length && std::memcmp(contents + offset + 2, data, size_t(length)) == 0)
          return HashTableReference(bucket, offset);
        offset += 2 + entryLength;
      }
    }
    // A reference holds a 16-bit offset: an entry starting beyond it could not be named.
    if (offset > kHashTableMaxOffset) ThrowOSErr(kStoreErrObjectTooLarge);
    ThrowIfError(fStore->SetObjectSize(id, offset + length + 2));
  }

  uint8_t lengthBytes[2];
  PutBigEndian16(lengthBytes, static_cast<uint16_t>(length));
  if (length + 2 <= kHashTableStackBuffer) {
    char entry[kHashTableStackBuffer];
    std::memcpy(entry, lengthBytes, 2);
    if (length > 0) std::memcpy(entry + 2, data, size_t(length));
    ThrowIfError(fStore->Write(id, offset, entry, length + 2));
  } else {
    ThrowIfError(fStore->Write(id, offset, reinterpret_cast<char*>(lengthBytes), 2));
    ThrowIfError(fStore->Write(id, offset + 2, const_cast<char*>(data), length));
  }
  return HashTableReference(bucket, offset);
}

int TStoreHashTable::Get(long reference, char* buffer, long* length) {
  unsigned long id = fBuckets[HashTableReferenceBucket(reference)];
  long offset = HashTableReferenceOffset(reference);
  if (id == 0 || reference < 0 || reference >> 16 >= kHashTableBuckets) ThrowOSErr(kStoreErrDamaged);
  uint8_t lengthBytes[2];
  long result = fStore->Read(id, offset, reinterpret_cast<char*>(lengthBytes), 2);
  if (result == kStoreErrOutOfObject) ThrowOSErr(kStoreErrDamaged);
  ThrowIfError(result);
  long entryLength = GetBigEndian16(lengthBytes);
  long capacity = *length;
  *length = entryLength;
  if (entryLength > capacity) return 0;
  result = fStore->Read(id, offset + 2, buffer, entryLength);
  if (result == kStoreErrOutOfObject) ThrowOSErr(kStoreErrDamaged);
  ThrowIfError(result);
  return 1;
}

long TStoreHashTable::TotalSize() {
  long total = kHashTableObjectSize;
  for (uint32_t id : fBuckets) {
    if (id == 0) continue;
    long size = 0;
    if (fStore->GetObjectSize(id, &size) == kStoreErrNone) total += size;
  }
  return total;
}

TStoreHashTableIterator::TStoreHashTableIterator(TStoreHashTable* table) : fTable(table) {
  Next();
}

void TStoreHashTableIterator::Next() {
  if (fDone) return;
  long offset = fBucket < 0 ? 0 : fOffset + 2 + fLength;
  while (offset >= fBucketSize) {
    if (++fBucket >= kHashTableBuckets) {
      fDone = true;
      fLength = 0;
      return;
    }
    offset = 0;
    fBucketId = fTable->BucketId(fBucket);
    fBucketSize = 0;
    if (fBucketId != 0) {
      long result = fTable->Store()->GetObjectSize(fBucketId, &fBucketSize);
      if (result != kStoreErrNone) ThrowOSErr(result);
    }
  }
  fOffset = offset;
  if (fOffset + 2 > fBucketSize) ThrowOSErr(kStoreErrDamaged);
  uint8_t lengthBytes[2];
  long result = fTable->Store()->Read(fBucketId, fOffset, reinterpret_cast<char*>(lengthBytes), 2);
  if (result != kStoreErrNone) ThrowOSErr(result);
  fLength = GetBigEndian16(lengthBytes);
  if (fOffset + 2 + fLength > fBucketSize) ThrowOSErr(kStoreErrDamaged);
}

void TStoreHashTableIterator::GetData(char* buffer, long* length) {
  long count = fDone ? 0 : (*length < fLength ? *length : fLength);
  if (count < 0) count = 0;
  if (count > 0) {
    long result = fTable->Store()->Read(fBucketId, fOffset + 2, buffer, count);
    if (result != kStoreErrNone) ThrowOSErr(result);
  }
  *length = count;
}
