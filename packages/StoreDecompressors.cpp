// Reading the pages of packages kept in stores.
#include "packages/StoreDecompressors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/Memory.h"
#include "packages/PackageErrors.h"
#include "packages/StorePackagePages.h"
#include "packages/StoredPackages.h"
#include "soups/compression/BrevixCompressor.h"
#include "soups/compression/Compressor.h"
#include "soups/compression/LZCompressor.h"
#include "soups/large-objects/LargeObjectStore.h"
#include "stores/BigEndian.h"
#include "stores/Store.h"

// Each page read ends in ReadStorePackagePage, which takes one page object from the store, expands
// it through a scratch buffer when it has a decompressor, and relocates it when told to. The six
// decompressor classes differ in the decompressor, scratch buffer and relocation flag they pass to
// it. TStoreCompanderWrapper sits above them: it turns a byte offset into a page id through the
// package's page directory and hands that id to the decompressor it made by name. Init must
// succeed before Read, and the classes must be registered before they can be found by name.
constinit const TClassInfo TSimpleStoreDecompressor::kClassInfo =
    MakeClassInfo<TSimpleStoreDecompressor>("TSimpleStoreDecompressor", "TStoreDecompressor");
constinit const TClassInfo TSimpleRelocStoreDecompressor::kClassInfo =
    MakeClassInfo<TSimpleRelocStoreDecompressor>("TSimpleRelocStoreDecompressor", "TStoreDecompressor");
constinit const TClassInfo TLZStoreDecompressor::kClassInfo =
    MakeClassInfo<TLZStoreDecompressor>("TLZStoreDecompressor", "TStoreDecompressor");
constinit const TClassInfo TLZRelocStoreDecompressor::kClassInfo =
    MakeClassInfo<TLZRelocStoreDecompressor>("TLZRelocStoreDecompressor", "TStoreDecompressor");
constinit const TClassInfo TBrevixStoreDecompressor::kClassInfo =
    MakeClassInfo<TBrevixStoreDecompressor>("TBrevixStoreDecompressor", "TStoreDecompressor");
constinit const TClassInfo TBrevixRelocStoreDecompressor::kClassInfo =
    MakeClassInfo<TBrevixRelocStoreDecompressor>("TBrevixRelocStoreDecompressor", "TStoreDecompressor");
constinit const TClassInfo TStoreCompanderWrapper::kClassInfo =
    MakeClassInfo<TStoreCompanderWrapper>("TStoreCompanderWrapper", "TStoreCompander");

long ReadStorePackagePage(TStore* store, unsigned long pageId, char* buffer, long length, unsigned long base,
                          bool relocating, TDecompressor* decompressor, char* scratch, long scratchSize) {
  // Stays 0 for a page without relocation data, so the offsets below serve both layouts:
  // relocation data if present, then the frame word, then the page data.
  long headerSize = 0;
  TSimpleCRelocator relocator;
  long result = 0;
  if (relocating) {
    result = relocator.Init(store, pageId, &headerSize);
    if (result != 0) return result;
  }
  // The word's value is not used here, but a page from which it cannot be read is given up before
  // its data is touched.
  unsigned char frameWord[kFrameRelocationWordSize];
  result = store->Read(pageId, headerSize, reinterpret_cast<char*>(frameWord), kFrameRelocationWordSize);
  if (result != 0) return result;
  long size = 0;
  result = store->GetObjectSize(pageId, &size);
  if (result != 0) return result;
  // What remains of the object after its leading parts. A negative value means the object is
  // shorter than those parts, so there is no data to read.
  const long dataSize = size - headerSize - kFrameRelocationWordSize;
  if (dataSize < 0) return kBadRelocationPage;
  const long at = headerSize + kFrameRelocationWordSize;
  long produced = 0;
  if (decompressor == nullptr) {
    if (!relocating) {
      // A raw page may be read in part: with 1024 bytes of data and a length of 100, the first 100
      // bytes are delivered.
      produced = std::min(dataSize, length);
    } else {
      // The whole page is relocated: it must fit the buffer.
      if (dataSize > length) return kBadRelocationPage;
      produced = dataSize;
    }
    if (produced > 0) result = store->Read(pageId, at, buffer, produced);
    if (result != 0) return result;
  } else {
    if (scratch == nullptr) return kPackageErrNoMemory;
    // Compressed data is needed whole before it can be expanded. With the LZ scratch size of 1312,
    // a page of 1313 data bytes is refused before anything is read into the buffer.
    if (dataSize > scratchSize) return kBadRelocationPage;
    if (dataSize > 0) result = store->Read(pageId, at, scratch, dataSize);
    if (result != 0) return result;
    unsigned long made = 0;
    // Clamping comes before the conversion to unsigned: a negative length becomes 0 instead of a
    // huge capacity, and a length above kStorePageSize is cut to one page.
    const unsigned long capacity = static_cast<unsigned long>(std::clamp<long>(length, 0, kStorePageSize));
    result = decompressor->Decompress(&made, buffer, capacity, scratch, static_cast<unsigned long>(dataSize));
    if (result != 0) return result;
    // Relocate below works on this many bytes, so a count above the capacity must not get through.
    produced = static_cast<long>(std::min(made, capacity));
  }
  // With base 0 the page stays as stored. The relocator was still needed above, because its header
  // size tells where the data begins.
  if (relocating && base != 0) result = relocator.Relocate(buffer, base, produced);
  return result;
}

// Makes a compressed-page reader's decompressor the first time the reader is opened; later opens keep it.
static long OpenPageDecompressor(TDecompressor** decompressor, const char* implementation,
                                 const TClassInfo& classInfo) {
  if (*decompressor != nullptr) return 0;
  *decompressor = NewCompressionInstance<TDecompressor>("TDecompressor", implementation, classInfo);
  // The pointer stays null after a failure, so the next open tries again.
  if (*decompressor == nullptr) return kPackageErrNoMemory;
  (*decompressor)->Init(nullptr);
  return 0;
}

// ---------------------------------------------------------------------------------------------------
// Raw pages.

long TSimpleStoreDecompressor::Init(TStore* store, unsigned long) {
  // The argument is ignored, as raw pages go straight to the destination and need no scratch
  // buffer.
  fStore = store;
  return 0;
}

long TSimpleStoreDecompressor::Read(unsigned long pageId, char* destination, long count, unsigned long base) {
  // The null decompressor selects the raw branch, which does not look at the scratch buffer or its
  // size.
  return ReadStorePackagePage(fStore, pageId, destination, count, base, false, nullptr, nullptr, 0);
}

long TSimpleRelocStoreDecompressor::Read(unsigned long pageId, char* destination, long count,
                                         unsigned long base) {
  // The page must have been stored with relocation data in front. This class and its base expect
  // the data at different offsets, so the class has to match how the package was stored.
  return ReadStorePackagePage(fStore, pageId, destination, count, base, true, nullptr, nullptr, 0);
}

// ---------------------------------------------------------------------------------------------------
// LZ pages.

void TLZStoreDecompressor::New() {
  // OpenPageDecompressor and Delete both take a non-null fDecompressor for a live object, so it
  // must start as null.
  fScratch = nullptr;
  fDecompressor = nullptr;
  fStore = nullptr;
}

void TLZStoreDecompressor::Delete() {
  // The scratch buffer is left alone because it belongs to the caller who passed it to Init.
  if (fDecompressor != nullptr) fDecompressor->Delete();
  fDecompressor = nullptr;
}

long TLZStoreDecompressor::Init(TStore* store, unsigned long argument) {
  fStore = store;
  // The integer carries a buffer's address. Read passes kLZScratchSize as its size without
  // checking, so the buffer must really be that large and must stay valid as long as pages are
  // read.
  fScratch = reinterpret_cast<char*>(static_cast<uintptr_t>(argument));
  if (fScratch == nullptr) return kPackageErrNoMemory;
  return OpenPageDecompressor(&fDecompressor, "TLZDecompressor", TLZDecompressor::kClassInfo);
}

long TLZStoreDecompressor::Read(unsigned long pageId, char* destination, long count, unsigned long base) {
  return ReadStorePackagePage(fStore, pageId, destination, count, base, false, fDecompressor, fScratch,
                              kLZScratchSize);
}

long TLZRelocStoreDecompressor::Read(unsigned long pageId, char* destination, long count,
                                     unsigned long base) {
  return ReadStorePackagePage(fStore, pageId, destination, count, base, true, fDecompressor, fScratch,
                              kLZScratchSize);
}

// ---------------------------------------------------------------------------------------------------
// Brevix pages.

void TBrevixStoreDecompressor::New() {
  // Init allocates a buffer only while this is null, and Delete frees whatever is not null.
  fScratch = nullptr;
  fDecompressor = nullptr;
  fStore = nullptr;
}

void TBrevixStoreDecompressor::Delete() {
  if (fDecompressor != nullptr) fDecompressor->Delete();
  fDecompressor = nullptr;
  // Unlike the LZ reader, this one allocated its scratch buffer itself and has to free it.
  if (fScratch != nullptr) DisposPtr(fScratch);
  fScratch = nullptr;
}

long TBrevixStoreDecompressor::Init(TStore* store, unsigned long) {
  fStore = store;
  // A second Init reuses the buffer. If making the decompressor then fails, the buffer is kept
  // until Delete.
  if (fScratch == nullptr) fScratch = NewPtr(kBrevixScratchSize);
  if (fScratch == nullptr) return kPackageErrNoMemory;
  return OpenPageDecompressor(&fDecompressor, "TBrevixDecompressor", TBrevixDecompressor::kClassInfo);
}

long TBrevixStoreDecompressor::Read(unsigned long pageId, char* destination, long count, unsigned long base) {
  return ReadStorePackagePage(fStore, pageId, destination, count, base, false, fDecompressor, fScratch,
                              kBrevixScratchSize);
}

long TBrevixRelocStoreDecompressor::Read(unsigned long pageId, char* destination, long count,
                                         unsigned long base) {
  return ReadStorePackagePage(fStore, pageId, destination, count, base, true, fDecompressor, fScratch,
                              kBrevixScratchSize);
}

// ---------------------------------------------------------------------------------------------------
// The wrapper.

void TStoreCompanderWrapper::New() {
  fStore = nullptr;
  fRootId = 0;
  fDirectoryId = 0;
  fDecompressor = nullptr;
  fName[0] = 0;
}

void TStoreCompanderWrapper::Delete() {
  // Without a decompressor there is nothing to clean up, so the class lookup is skipped too.
  if (fDecompressor == nullptr) return;
  // A package may supply a class that cleans up after its decompressor: "<name>Cleanup".
  // The name is cut to 127 characters, as the 128-character buffer it was always formatted into.
  std::string cleanup = std::string(fName) + "Cleanup";
  // For example, a name of 124 characters gives 131 with the suffix and is looked up as the name
  // followed by "Cle".
  if (cleanup.size() > sizeof fName - 1) cleanup.resize(sizeof fName - 1);
  // The type is changed before Delete is called, so that the cleanup class takes part in it. When
  // no such class is registered, the decompressor keeps its own type.
  if (const TClassInfo* record = ClassInfoByName("TStoreDecompressor", cleanup.c_str(), 0))
    fDecompressor->SetType(record);
  fDecompressor->Delete();
  fDecompressor = nullptr;
}

long TStoreCompanderWrapper::Init(TStore*, unsigned long, unsigned long, unsigned char, unsigned char) {
  // The general form has no decompressor name, so the wrapper refuses it and is opened through the
  // overload below.
  return kStoreDecompressorReadOnly;
}

long TStoreCompanderWrapper::Init(TStore* store, const char* decompressorName, unsigned long rootId,
                                  unsigned long argument) {
  fStore = store;
  fRootId = rootId;
  // Kept for Delete, which builds the cleanup class name from it. A longer name is cut to 127
  // characters here, while the lookup below gets it in full.
  std::snprintf(fName, sizeof fName, "%s", decompressorName);
  fDecompressor = TStoreDecompressor::New(decompressorName);
  if (fDecompressor == nullptr) return kPackageErrBadSource;
  long result = fDecompressor->Init(store, argument);
  // The decompressor stays in fDecompressor after this failure, for Delete to release.
  if (result != 0) return result;
  unsigned char root[kPackageRecordSize];
  result = store->Read(rootId, 0, reinterpret_cast<char*>(root), kPackageRecordSize);
  // The root record begins with the id of the page directory, which Read needs to find any page.
  if (result == 0) fDirectoryId = GetBigEndian32(root);
  return result;
}

long TStoreCompanderWrapper::BlockSize() {
  return kStorePageSize;
}

long TStoreCompanderWrapper::Read(unsigned long offset, char* destination, long count,
                                  unsigned long baseAddress) {
  if (fDecompressor == nullptr) return kPackageErrBadSource;
  unsigned char id[4];
  // The directory is an array of 4-byte page ids. With 1024-byte pages, offset 2500 gives index 2
  // and so bytes 8 to 11. The position inside the page is dropped: the read starts at the
  // beginning of the page.
  long result = fStore->Read(fDirectoryId, static_cast<long>(4 * (offset / kStorePageSize)),
                             reinterpret_cast<char*>(id), 4);
  if (result != 0) return result;
  return fDecompressor->Read(GetBigEndian32(id), destination, count, baseAddress);
}

long TStoreCompanderWrapper::Write(unsigned long, char*, long, unsigned long) {
  return kStoreDecompressorReadOnly;
}

long TStoreCompanderWrapper::DoTransactionAgainst(long kind, unsigned long) {
  // The transaction is passed on for the root and the directory together. The caller's argument is
  // not used.
  return LODefaultDoTransaction(fStore, fRootId, fDirectoryId, kind, 0);
}

unsigned char TStoreCompanderWrapper::IsReadOnly() {
  return 1;
}

// ---------------------------------------------------------------------------------------------------

void InitializeStorePackageDecompressors() {
  // Once the registry has taken them; a registry that does not run yet refuses them, and a later call
  // tries again.
  static bool done = false;
  if (done) return;
  // This first result decides whether a later call repeats the work. The other registrations are
  // made in the same pass whatever it was.
  done = TSimpleStoreDecompressor::kClassInfo.Register() == 0;
  TLZStoreDecompressor::kClassInfo.Register();
  TBrevixStoreDecompressor::kClassInfo.Register();
  TSimpleRelocStoreDecompressor::kClassInfo.Register();
  TLZRelocStoreDecompressor::kClassInfo.Register();
  TBrevixRelocStoreDecompressor::kClassInfo.Register();
  TStoreCompanderWrapper::kClassInfo.Register();
  TLOPackageStore::kClassInfo.Register();
  InitializeStoreCompanders();
}
