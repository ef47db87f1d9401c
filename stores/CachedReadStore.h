// A small read cache over the first bytes of one store object, for code that walks an object piece by
// piece. It never throws, and never hands out a byte that the store did not deliver: bytes beyond the
// object's end read as zero and the store's -10600 is answered.
#pragma once

#include "stores/Store.h"

constexpr long kCachedReadInlineSize = 1024;

class TCachedReadStore {
 public:
  TCachedReadStore() = default;
  TCachedReadStore(TStore* store, unsigned long id, long size);
  ~TCachedReadStore();
  TCachedReadStore(const TCachedReadStore&) = delete;
  TCachedReadStore& operator=(const TCachedReadStore&) = delete;

  // Covers bytes 0 to size of the object; a negative size asks the store for the whole size (an error
  // there leaves a cache of size 0).
  void Init(TStore* store, unsigned long id, long size);
  // Points *pointer at the bytes offset to offset + length. Answers 0, the store's error, -10600 for a
  // negative offset or length, or -10007 when the scratch buffer cannot grow.
  long GetDataPtr(long offset, long length, void** pointer);

 private:
  void ReleaseBuffer();
  // Reads into destination; after a short read, zeroes what the store did not deliver.
  long ReadClean(long offset, long length, char* destination);

  char fInline[kCachedReadInlineSize];
  char* fBuffer = nullptr;
  TStore* fStore = nullptr;
  unsigned long fId = 0;
  long fCachedSize = 0;
  bool fLoaded = false;
  char* fScratch = nullptr;
  long fScratchCapacity = 0;
};
