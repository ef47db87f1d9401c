// The store decompressors that read the pages of a package kept in a store back one at a time: raw,
// LZ and Brevix pages, each with and without per-page relocation; and the wrapper that presents a
// stored package as a read-only store compander. Every page read is bounded: a page whose data would
// not fit the caller's buffer or the scratch buffer, or whose relocation data cannot describe a
// 1024-byte page, is refused with -10403, and a decoder's failure is passed on.
#pragma once

#include "soups/compression/StoreCompander.h"

class TDecompressor;

constexpr long kBrevixScratchSize = 1032;
constexpr long kLZScratchSize = 1312;
constexpr long kStoreDecompressorReadOnly = -10005;

// Reads one page object: the relocation data (when relocating), the frame relocation word and the
// data, decompressed by the decompressor through the scratch buffer when there is one. Relocates the
// page to base when relocating and base is nonzero.
long ReadStorePackagePage(TStore* store, unsigned long pageId, char* buffer, long length, unsigned long base,
                          bool relocating, TDecompressor* decompressor, char* scratch, long scratchSize);

class TSimpleStoreDecompressor : public TStoreDecompressor {
 public:
  static const TClassInfo kClassInfo;
  long Init(TStore* store, unsigned long argument) override;
  long Read(unsigned long pageId, char* destination, long count, unsigned long base) override;

 protected:
  TStore* fStore = nullptr;
};

class TSimpleRelocStoreDecompressor : public TSimpleStoreDecompressor {
 public:
  static const TClassInfo kClassInfo;
  long Read(unsigned long pageId, char* destination, long count, unsigned long base) override;
};

class TLZStoreDecompressor : public TStoreDecompressor {
 public:
  static const TClassInfo kClassInfo;
  void New();
  void Delete();
  // The argument is the caller's scratch buffer of 1312 bytes.
  long Init(TStore* store, unsigned long argument) override;
  long Read(unsigned long pageId, char* destination, long count, unsigned long base) override;

 protected:
  char* fScratch = nullptr;
  TDecompressor* fDecompressor = nullptr;
  TStore* fStore = nullptr;
};

class TLZRelocStoreDecompressor : public TLZStoreDecompressor {
 public:
  static const TClassInfo kClassInfo;
  long Read(unsigned long pageId, char* destination, long count, unsigned long base) override;
};

class TBrevixStoreDecompressor : public TStoreDecompressor {
 public:
  static const TClassInfo kClassInfo;
  void New();
  void Delete();
  long Init(TStore* store, unsigned long argument) override;
  long Read(unsigned long pageId, char* destination, long count, unsigned long base) override;

 protected:
  char* fScratch = nullptr;
  TDecompressor* fDecompressor = nullptr;
  TStore* fStore = nullptr;
};

class TBrevixRelocStoreDecompressor : public TBrevixStoreDecompressor {
 public:
  static const TClassInfo kClassInfo;
  long Read(unsigned long pageId, char* destination, long count, unsigned long base) override;
};

class TStoreCompanderWrapper : public TStoreCompander {
 public:
  static const TClassInfo kClassInfo;
  void New();
  void Delete();

  long Init(TStore* store, unsigned long rootId, unsigned long parametersId, unsigned char readOnly,
            unsigned char sharedLZ) override;
  long BlockSize() override;
  long Read(unsigned long offset, char* destination, long count, unsigned long baseAddress) override;
  long Write(unsigned long offset, char* source, long count, unsigned long baseAddress) override;
  long DoTransactionAgainst(long kind, unsigned long argument) override;
  unsigned char IsReadOnly() override;

  // Makes the named decompressor (-10006 when none), initialises it with the argument and reads the
  // package's root record for its page directory.
  long Init(TStore* store, const char* decompressorName, unsigned long rootId, unsigned long argument);

 private:
  TStore* fStore = nullptr;
  unsigned long fRootId = 0;
  unsigned long fDirectoryId = 0;
  TStoreDecompressor* fDecompressor = nullptr;
  char fName[128] = {};
};

// Registers the six decompressors, the wrapper and the package store, then the store companders;
// once.
void InitializeStorePackageDecompressors();
