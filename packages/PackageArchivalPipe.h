// A package stream kept as a sequence of chunk entries in a soup: each entry's slot `PackageEntry`
// holds a binary of class 'PackageEntry with up to 4096 bytes of the stream, and a key list (the
// entries' `_uniqueID` values, in stream order) says which entries make the stream. Writing makes an
// entry per full (or flushed) buffer; reading takes the entries in key-list order, and the end of the
// key list is the end of the data.
#pragma once

#include "base/BufferPipe.h"
#include "objects/RefHandles.h"

constexpr long kArchivalChunkSize = 4096;

class CPackageArchivalPipe : public CBufferPipe {
 public:
  CPackageArchivalPipe() = default;
  ~CPackageArchivalPipe() noexcept(false) override = default;
  CPackageArchivalPipe(const CPackageArchivalPipe&) = delete;
  CPackageArchivalPipe& operator=(const CPackageArchivalPipe&) = delete;

  // A buffer that cannot be made throws "evt.ex.pipe" with the error.
  void Init(const RefVar& soup, const RefVar& keyList, bool forReading, bool forWriting);
  // Reading or writing a side the pipe was not opened for throws "evt.ex.pipe" -10006.
  void ReadChunk(void* p, long& n, unsigned char& eof) override;
  void WriteChunk(const void* p, long n, unsigned char flush) override;
  void Reset() override;
  void FlushRead() override;
  void FlushWrite() override;
  void Overflow() override;
  void Underflow(long needed, unsigned char& eof) override;

  // A new chunk entry of size bytes, added to the soup.
  Ref MakeNewPackageChunk(long size);
  void UpdateKeyList(const RefVar& entry);
  // The next key's chunk: its binary's bytes (valid until the next allocation) and length; false at
  // the end of the key list.
  bool GetPackageChunk(unsigned char** data, unsigned long* size);

  Ref KeyList() const { return fKeys.Get(); }

 private:
  RefStruct fSoup;
  RefStruct fKeys;
  long fNextKey = 0;
  RefStruct fCursor;
  RefStruct fChunk;
};
