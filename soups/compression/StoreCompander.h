// Store companders: the pagers between a large object's row of page objects in a store and a byte
// range in memory. A large object's root record names its chunk array, a store object of big-endian
// 32-bit page object ids, one per 1024 bytes; a page object of size 0 is a page of zeros. Three
// companders are built in: pages kept as they are, pages kept as LZ chunks, and pixel data kept as LZ
// chunks of rows XOR-ed with the row above. Store failures are answered unchanged; nothing throws.
#pragma once

#include <cstdint>

#include "base/Protocols.h"
#include "soups/compression/Compressor.h"

class TStore;

constexpr long kCompanderPageSize = 1024;
constexpr long kSharedLZWorkAreaSize = 1312;
constexpr long kPixelMapWorkAreaSize = 1032;
constexpr long kPixelMapHeaderSize = 44;
constexpr long kLargeObjectRootSize = 20;
// `DoTransactionAgainst` kinds.
constexpr long kCompanderTransactionAbort = 1;
constexpr long kCompanderTransactionCommit = 2;

class TStoreCompander : public TProtocol {
 public:
  // The named implementation through the class registry; null when none is registered.
  static TStoreCompander* New(const char* implementationName);

  virtual long Init(TStore* store, unsigned long rootId, unsigned long parametersId, unsigned char readOnly,
                    unsigned char sharedLZ) = 0;                                                          // 0
  virtual long BlockSize() = 0;                                                                           // 1
  virtual long Read(unsigned long offset, char* destination, long count, unsigned long baseAddress) = 0;  // 2
  // The source may be changed by the call.
  virtual long Write(unsigned long offset, char* source, long count, unsigned long baseAddress) = 0;  // 3
  virtual long DoTransactionAgainst(long kind, unsigned long argument) = 0;                           // 4
  virtual unsigned char IsReadOnly() = 0;                                                             // 5
};

// The read-only pagers of packages kept in stores; the package store provides the implementations.
class TStoreDecompressor : public TProtocol {
 public:
  static TStoreDecompressor* New(const char* implementationName);

  virtual long Init(TStore* store, unsigned long argument) = 0;                                    // 0
  virtual long Read(unsigned long pageId, char* destination, long count, unsigned long base) = 0;  // 1
};

// The fields the three companders share: where the pages are.
class TPagedCompander : public TStoreCompander {
 public:
  long BlockSize() override { return kCompanderPageSize; }
  long DoTransactionAgainst(long, unsigned long) override { return 0; }

 protected:
  // Reads the large object's root record and keeps its chunk array id.
  long ReadRoot();
  // The page object id of the page at a byte offset.
  long PageId(unsigned long offset, unsigned long* pageId);
  // The page object of the page at a byte offset and its size; zeros at destination when it is empty.
  long LocatePage(unsigned long offset, char* destination, long count, unsigned long* pageId, long* size);
  // Reads an LZ page through the work area into destination.
  long ReadCodedPage(unsigned long offset, char* destination, long count);
  // Codes an LZ page through the work area and keeps it as the page object.
  long WriteCodedPage(unsigned long pageId, char* source, long count);
  // Takes the shared LZ objects or makes its own; -10007 when one of the three is missing.
  long TakeLZObjects(bool shared, long ownWorkAreaSize, bool initOwn);
  void ReleaseLZObjects();

  TStore* fStore = nullptr;
  unsigned long fRootId = 0;
  unsigned long fChunkArrayId = 0;
  unsigned char fReadOnly = 0;
  TCompressor* fCompressor = nullptr;
  TDecompressor* fDecompressor = nullptr;
  char* fWorkArea = nullptr;
  long fWorkAreaSize = 0;
  bool fOwnsLZObjects = false;
};

class TSimpleStoreCompander : public TPagedCompander {
 public:
  static const TClassInfo kClassInfo;

  long Init(TStore* store, unsigned long rootId, unsigned long parametersId, unsigned char readOnly,
            unsigned char sharedLZ) override;
  long Read(unsigned long offset, char* destination, long count, unsigned long baseAddress) override;
  long Write(unsigned long offset, char* source, long count, unsigned long baseAddress) override;
  unsigned char IsReadOnly() override { return fReadOnly; }
};

class TLZStoreCompander : public TPagedCompander {
 public:
  static const TClassInfo kClassInfo;

  void Delete();
  long Init(TStore* store, unsigned long rootId, unsigned long parametersId, unsigned char readOnly,
            unsigned char sharedLZ) override;
  long Read(unsigned long offset, char* destination, long count, unsigned long baseAddress) override;
  long Write(unsigned long offset, char* source, long count, unsigned long baseAddress) override;
  unsigned char IsReadOnly() override { return fCompressor == nullptr; }
};

// Pixel data: the compander-parameters object holds a 44-byte header, a copy of the pixel map's stored
// record, from which the row length comes:
//
//   +0 44 (4 bytes) | +4 the 28-byte stored pixel-map record (rowBytes, 16 bits signed, at +8;
//   the flags word's low byte at +23) | +32 12 reserved bytes
//
// Before coding, every row of a 1024-byte piece but its first is XOR-ed with the row above (rows
// counted from the piece's first byte, words from the last backwards); reading undoes it forwards.
class TPixelMapCompander : public TPagedCompander {
 public:
  static const TClassInfo kClassInfo;

  void Delete();
  long Init(TStore* store, unsigned long rootId, unsigned long parametersId, unsigned char readOnly,
            unsigned char sharedLZ) override;
  long BlockSize() override { return 4 * kCompanderPageSize; }
  long Read(unsigned long offset, char* destination, long count, unsigned long baseAddress) override;
  long Write(unsigned long offset, char* source, long count, unsigned long baseAddress) override;
  long DoTransactionAgainst(long kind, unsigned long argument) override;
  unsigned char IsReadOnly() override { return fReadOnly; }

 private:
  long MakeHeader(unsigned long offset, const char* source, long count, unsigned long baseAddress);
  // The row length in words from the header; 0 (no transform) for a header that is not 44 bytes or
  // whose rowBytes is below 4.
  void TakeRowLength();
  void WorkOutRows(long count);

  unsigned long fParametersId = 0;
  uint8_t* fHeader = nullptr;
  bool fHeaderUsable = false;
  long fRememberedSize = -1;
  long fTransformWords = 0;
  long fLeftoverBytes = 0;
  long fRowWords = 0;
};

// The first 20 bytes of a large object's root record: chunk array id, compander-name id,
// compander-parameters id, flags word, completion mark (all big-endian).
struct PackageRoot {
  PackageRoot();
  uint8_t bytes[kLargeObjectRootSize];
};

// Registers the simple and LZ companders and makes the shared LZ decompressor and work area.
void InitializeStoreCompanders();
// Registers the pixel-map compander when the class registry runs.
void InitGfxCompression();
// The shared LZ compressor (counted), decompressor and work area; any argument may be null.
long GetSharedLZObjects(TCompressor** compressor, TDecompressor** decompressor, char** workArea, long* size);
// Gives a reference to the shared compressor back; it is deleted when the last is given back.
void ReleaseSharedLZObjects(TCompressor* compressor, TDecompressor* decompressor, char* workArea);
// The references to the shared compressor that companders hold (0 when there is none).
long SharedLZCompressorReferences();
long LODefaultDoTransaction(TStore* store, unsigned long rootId, unsigned long argument, long kind,
                            unsigned char flag);
