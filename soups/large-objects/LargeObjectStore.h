// Large objects on stores: a byte sequence of any length kept as a root object, a chunk array of page
// object ids (one per 1024 bytes), an object naming the compander class that pages it and an object
// holding that compander's parameters. This file makes them (empty, from a pipe, or from their
// compressed stream form), reads their compander name and parameters, and answers their sizes. Every
// operation answers a code and never throws, except `StorageSizeOfLargeObject` ("evt.ex.abt").
//
// The root record, big-endian:
//
//   +0   chunk array object id (4)
//   +4   compander-name object id (4)
//   +8   compander-parameters object id (4)
//   +12  0 (1)
//   +13  flags (1): bit 0 the creator's flag argument was 0; bit 1 a package kept as a large object
//   +14  kind (2): 1 package record, 2 large object; above 2 refused (-10401)
//   +16  completion mark (4): "paok" once creation has finished, else 0
//   +20  logical size in bytes (4)
//   +24  zero (8)
//
// A kind-2 record is 32 bytes long; the package store writes records of other kinds 20 bytes long.
// An object is a large object only when its first 20 bytes can be read and carry the mark.
#pragma once

#include <cstdint>

#include "base/Protocols.h"
#include "objects/Ref.h"

class CPipe;
class TStore;
struct RDMParams;

constexpr long kLargeObjectPageSize = 1024;
constexpr long kLargeObjectRecordSize = 32;
constexpr long kPackageRecordSize = 20;
constexpr uint16_t kRootKindPackage = 1;
constexpr uint16_t kRootKindLargeObject = 2;
constexpr uint32_t kLargeObjectDoneMark = 0x70616F6B;  // 'paok'
constexpr uint8_t kRootFlagZeroArgument = 0x01;
constexpr uint8_t kRootFlagPackage = 0x02;
// The longest page of the compressed stream form.
constexpr long kCompressedPageLimit = 1312;
inline constexpr const char* kDefaultCompanderName = "TSimpleStoreCompander";

// A root record in host order.
struct LargeObjectRoot {
  uint32_t chunkArray = 0;
  uint32_t companderName = 0;
  uint32_t companderParameters = 0;
  uint32_t flagsWord = 0;  // bytes 12 to 15: 0, flags, kind
  uint32_t mark = 0;
  uint32_t size = 0;

  uint8_t Flags() const { return static_cast<uint8_t>(flagsWord >> 16); }
  uint16_t Kind() const { return static_cast<uint16_t>(flagsWord); }
  // The record's stored length: 32 bytes for kind 2, else 20.
  long RecordSize() const {
    return Kind() == kRootKindLargeObject ? kLargeObjectRecordSize : kPackageRecordSize;
  }
};

// Reads the first 20 bytes (or, with `whole`, up to 32 of a kind-2 record). Answers 0 or the store's
// error; a root shorter than 20 bytes answers -10011.
long ReadLargeObjectRoot(TStore* store, unsigned long rootId, LargeObjectRoot* root, bool whole = false);
// Writes the record's stored length of bytes, or the length given (at most 32).
long WriteLargeObjectRoot(TStore* store, unsigned long rootId, const LargeObjectRoot& root);
long WriteLargeObjectRoot(TStore* store, unsigned long rootId, const LargeObjectRoot& root, long length);

// Progress: the large-object code fills the total and the amount done and leaves the rest 0.
struct TLOCallbackInfo {
  long totalSize = 0;
  long amountDone = 0;
  const uint16_t* packageName = nullptr;  // big-endian UTF-16, zero-terminated, or null
  long currentPartNumber = 0;
  long numberOfParts = 0;
};
struct TLOCallback;
using LOCallbackProc = void (*)(TLOCallback* callback, TLOCallbackInfo* info);
// A progress callback. Its maker keeps the two references as collector roots while it lives.
struct TLOCallback {
  LOCallbackProc proc = nullptr;
  Ref scriptFunction = NILREF;  // called with [progress frame]; nil for none
  Ref progressFrame = NILREF;   // made by the first call
  long interval = 0;            // the bytes between two calls
  // The standard procedure (see LargeObjectStreams.h).
  static void Callback(TLOCallback* callback, TLOCallbackInfo* info);
};
// Calls the callback with (size, amount done) whenever the running count reaches its interval.
class TLOProgress {
 public:
  TLOProgress(TLOCallback* callback, long total, long done = 0)
      : fCallback(callback), fTotal(total), fDone(done) {}
  void Add(long bytes);

 private:
  TLOCallback* fCallback;
  long fTotal;
  long fDone;
  long fRunning = 0;
};

// An allocator that takes charge of large objects whose compander name it lists among its
// capabilities (the package store's allocator lists the store decompressor names).
class TLrgObjStore : public TProtocol {
 public:
  static TLrgObjStore* New(const char* implementationName);

  virtual long Init() = 0;  // 0
  virtual long Create(unsigned long* rootId, TStore* store, CPipe* pipe, long size, unsigned char flag,
                      char* companderName, void* parameters, long parameterSize,
                      TLOCallback* callback) = 0;  // 1
  virtual long CreateFromCompressed(unsigned long* rootId, TStore* store, CPipe* pipe, long size,
                                    unsigned char flag, char* companderName, void* parameters,
                                    long parameterSize, TLOCallback* callback) = 0;  // 2
  virtual long DeleteObject(TStore* store, unsigned long rootId) = 0;                // 3
  virtual long Duplicate(unsigned long* newId, TStore* source, unsigned long rootId,
                         TStore* target) = 0;                                                    // 4
  virtual long Resize(TStore* store, unsigned long rootId, unsigned long size) = 0;              // 5
  virtual long StorageSize(TStore* store, unsigned long rootId) = 0;                             // 6
  virtual long SizeOfStream(TStore* store, unsigned long rootId, unsigned char compressed) = 0;  // 7
  virtual long Backup(CPipe* pipe, TStore* store, unsigned long rootId, unsigned char compressed,
                      TLOCallback* callback) = 0;  // 8
};

// Creating. The short form: no pipe, flag 0, no callback.
long CreateLargeObject(unsigned long* rootId, TStore* store, long size, const char* companderName,
                       const void* parameters, long parameterSize);
long CreateLargeObject(unsigned long* rootId, TStore* store, CPipe* pipe, long size, unsigned char flag,
                       const char* companderName, const void* parameters, long parameterSize,
                       TLOCallback* callback, unsigned char compressed);
long LODefaultCreate(unsigned long* rootId, TStore* store, CPipe* pipe, long size, unsigned char flag,
                     const char* companderName, const void* parameters, long parameterSize,
                     TLOCallback* callback);
long LODefCreateFromComp(unsigned long* rootId, TStore* store, CPipe* pipe, long size, unsigned char flag,
                         const char* companderName, const void* parameters, long parameterSize,
                         TLOCallback* callback);
long InitializeChunkArray(TStore* store, unsigned long* chunkArrayId, unsigned long size);
long FillChunkArray(TStore* store, unsigned long rootId, unsigned long chunkArrayId, CPipe* pipe,
                    unsigned long size, const char* companderName, unsigned long parametersId,
                    TLOCallback* callback);
long FillChunkArrayCompressed(TStore* store, unsigned long chunkArrayId, CPipe* pipe, long total,
                              TLOCallback* callback);
// Reads exactly count bytes; a pipe exception's error code is answered.
long ReadBlock(CPipe* pipe, char* buffer, long count);

// Allocators and names.
long GetLOAllocator(TStore* store, unsigned long rootId, TLrgObjStore** allocator);
// A new zero-terminated buffer (freed with `free`) holding the name; null on failure.
long LOCompanderName(char** name, TStore* store, unsigned long rootId);
// Into the caller's buffer of the name's length + 1.
long LOCompanderName(TStore* store, unsigned long rootId, char* name);
long LOCompanderNameStrLen(TStore* store, unsigned long rootId, long* length);
long LOCompanderParameterSize(TStore* store, unsigned long rootId, long* size);
long LOCompanderParameters(TStore* store, unsigned long rootId, void* parameters);
// Whether a registered compander class has that name.
bool IsRegisteredCompander(const char* name);

// Queries.
bool PackageAllocationOk(TStore* store, unsigned long rootId);
bool IsOnStoreAsPackage(TStore* store, unsigned long rootId);
bool IsOnStoreAsPackage(unsigned long address);
long ObjectSize(unsigned long address);
bool LargeObjectAddressIsValid(unsigned long address);
bool LargeObjectIsDirty(unsigned long address);
bool LargeObjectIsReadOnly(unsigned long address);
long GetLargeObjectInfo(RDMParams* params, unsigned long address);
long StorageSizeOfLargeObject(unsigned long address);
long StorageSizeOfLargeObject(TStore* store, unsigned long rootId);
long LODefaultStorageSize(TStore* store, unsigned long rootId);
long GetPagesSize(TStore* store, unsigned long chunkArrayId);
