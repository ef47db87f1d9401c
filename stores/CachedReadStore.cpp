// The cached read store: bytes 0 to the cached size of one object, read once on first use into the
// inline buffer (up to 1,024 bytes) or a heap buffer; requests outside them go straight to the store,
// into the inline buffer or a growable scratch buffer.
#include "stores/CachedReadStore.h"

#include <cstring>
#include <new>

#include "base/BaseErrors.h"
#include "stores/StoreErrors.h"

TCachedReadStore::TCachedReadStore(TStore* store, unsigned long id, long size) {
  Init(store, id, size);
}

TCachedReadStore::~TCachedReadStore() {
  ReleaseBuffer();
  delete[] fScratch;
}

void TCachedReadStore::ReleaseBuffer() {
  if (fBuffer != nullptr && fBuffer != fInline) delete[] fBuffer;
  fBuffer = nullptr;
}

void TCachedReadStore::Init(TStore* store, unsigned long id, long size) {
  ReleaseBuffer();
  fStore = store;
  fId = id;
  fLoaded = false;
  if (size < 0 && store->GetObjectSize(id, &size) != kStoreErrNone) size = 0;
  fCachedSize = size;
  if (size <= kCachedReadInlineSize) {
    fBuffer = fInline;
  } else {
    fBuffer = new (std::nothrow) char[size_t(size)];
    // Without a heap buffer every request goes to the store.
    if (fBuffer == nullptr) fCachedSize = 0;
  }
}

long TCachedReadStore::ReadClean(long offset, long length, char* destination) {
  long result = fStore->Read(fId, offset, destination, length);
  if (result == kStoreErrOutOfObject) {
    long size = 0;
    long delivered = fStore->GetObjectSize(fId, &size) == kStoreErrNone ? size - offset : 0;
    if (delivered < 0) delivered = 0;
    if (delivered < length) std::memset(destination + delivered, 0, size_t(length - delivered));
  }
  return result;
}

long TCachedReadStore::GetDataPtr(long offset, long length, void** pointer) {
  if (offset < 0 || length < 0) return kStoreErrOutOfObject;
  if (fBuffer != nullptr && offset + length <= fCachedSize) {
    if (!fLoaded) {
      long result = ReadClean(0, fCachedSize, fBuffer);
      if (result == kStoreErrOutOfObject) {
        // The object is shorter than the cache: the cache keeps only the bytes the store has.
        long size = 0;
        if (fStore->GetObjectSize(fId, &size) != kStoreErrNone || size < 0) size = 0;
        if (size < fCachedSize) fCachedSize = size;
      } else if (result != kStoreErrNone) {
        return result;
      }
      fLoaded = true;
    }
    if (offset + length <= fCachedSize) {
      *pointer = fBuffer + offset;
      return kStoreErrNone;
    }
  }
  char* destination = fInline;
  if (length >= kCachedReadInlineSize) {
    if (fScratchCapacity < length) {
      char* grown = new (std::nothrow) char[size_t(length)];
      if (grown == nullptr) return kOSErrOutOfMemory;
      delete[] fScratch;
      fScratch = grown;
      fScratchCapacity = length;
    }
    destination = fScratch;
  } else if (fBuffer == fInline && fLoaded) {
    // The inline buffer holds the cached bytes; callers read forward, so once a request falls outside
    // the cache the cached bytes are given up.
    fLoaded = false;
    fCachedSize = 0;
  }
  *pointer = destination;
  return ReadClean(offset, length, destination);
}
