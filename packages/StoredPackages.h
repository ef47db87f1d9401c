// Packages kept in stores: the large-object allocator that stores a package arriving through a pipe as
// pages (StorePackagePages.h), the special handling of a package named "Patch" (loaded at once, never
// stored), the store-level and script-level entry points, and the backup of a stored package as its
// plain image.
#pragma once

#include "objects/Ref.h"
#include "soups/large-objects/LargeObjectStore.h"

class CPipe;
class RefVar;
class TCallbackCompressor;
class TStore;

constexpr long kNoCompressorMemory = -7000;
constexpr long kPackageStoreCannotResize = -10605;
constexpr long kAllocatedPatch = 1;
constexpr long kDefaultCallbackInterval = 4096;

class TLOPackageStore : public TLrgObjStore {
 public:
  static const TClassInfo kClassInfo;

  long Init() override;
  long Create(unsigned long* rootId, TStore* store, CPipe* pipe, long size, unsigned char flag,
              char* decompressorName, void* parameters, long parameterLength, TLOCallback* callback) override;
  long CreateFromCompressed(unsigned long* rootId, TStore* store, CPipe* pipe, long size, unsigned char flag,
                            char* decompressorName, void* parameters, long parameterLength,
                            TLOCallback* callback) override;
  long DeleteObject(TStore* store, unsigned long rootId) override;
  long Duplicate(unsigned long* newId, TStore* source, unsigned long rootId, TStore* target) override;
  long Resize(TStore* store, unsigned long rootId, unsigned long size) override;
  long StorageSize(TStore* store, unsigned long rootId) override;
  long SizeOfStream(TStore* store, unsigned long rootId, unsigned char compressed) override;
  long Backup(CPipe* pipe, TStore* store, unsigned long rootId, unsigned char compressed,
              TLOCallback* callback) override;
};

// The decompressor that reads a package of those flags back.
const char* StoreDecompressorNameForFlags(unsigned long flags);

// Stores the package read from the pipe under the existing root object: 0, 1 when the package was a
// patch loaded instead of stored, or an error (and nothing of it left in the store).
long AllocatePackage(CPipe* pipe, TStore* store, unsigned long rootId, const char* decompressorName,
                     const void* parameters, long parameterLength, TCallbackCompressor* compressor,
                     TLOCallback* callback = nullptr);
long StorePackage(CPipe* pipe, TStore* store, TLOCallback* callback, unsigned long* rootId);
// The package object of a stored package (mapped read-only); throws "evt.ex.fr" with the error.
Ref WrapPackage(unsigned long rootId, TStore* store);
long NewPackage(CPipe* pipe, TStore* store, unsigned long rootId, unsigned long* packageId,
                const char* decompressorName, const void* parameters, long parameterLength,
                TCallbackCompressor* compressor);
// Writes the package's plain image to the pipe.
long BackupPackage(CPipe* pipe, TStore* store, unsigned long rootId, TLOCallback* callback);
long BackupPackage(CPipe* pipe, unsigned long packageId);
long BackupPackagePages(CPipe* pipe, TStore* store, unsigned long rootId, unsigned long packageSize);

// Script level: stores the package on the store frame (nil: the default store) and answers what the
// global function RegisterNewPackage makes of it; failures throw "evt.ex.fr".
Ref AllocatePackage(CPipe* pipe, const RefVar& store, const RefVar& callback, unsigned long interval,
                    int activate);
// The parameter frame's `callback`, `don'tactivate` and `callbackfreq` (nil: none, activate, 4096).
Ref AllocatePackage(CPipe* pipe, const RefVar& store, const RefVar& parameters);
Ref SuckPackageThruPipe(CPipe* pipe, const RefVar& store, const RefVar& callback, unsigned long interval,
                        int activate);
Ref SuckPackageThruPipe(CPipe* pipe, const RefVar& store, const RefVar& parameters);
// 0, or the data of the exception that stopped it.
long NewPackage(CPipe* pipe, const RefVar& store, const RefVar& callback, unsigned long interval);

namespace stored_packages {
// Keeps a progress callback's two references as collector roots while it lives.
class SCallbackRoots {
 public:
  explicit SCallbackRoots(TLOCallback& callback);
  ~SCallbackRoots();
  SCallbackRoots(const SCallbackRoots&) = delete;
  SCallbackRoots& operator=(const SCallbackRoots&) = delete;

 private:
  TLOCallback& fCallback;
};
}  // namespace stored_packages

// The code an exception stands for: a frames exception's error code, else its data word.
struct Exception;
long StoredPackageExceptionCode(Exception* exception);
// The TStore behind a store frame (nil: the default store, from the global function GetDefaultStore);
// a value that is no store frame throws "evt.ex.fr.store" -48017.
TStore* StoreFromFrame(const RefVar& storeFrame, RefVar* resolvedFrame = nullptr);
