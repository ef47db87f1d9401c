// Packages kept in stores: storing, wrapping, installing and backing up.
#include "packages/StoredPackages.h"

#include <algorithm>
#include <cstring>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "base/Pipe.h"
#include "base/Protocols.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"
#include "packages/PackageClient.h"
#include "packages/PackageErrors.h"
#include "packages/PackageIterator.h"
#include "packages/PartPipe.h"
#include "packages/StoreDecompressors.h"
#include "packages/StorePackagePages.h"
#include "soups/SoupSlots.h"
#include "soups/StoreFrames.h"
#include "soups/compression/CallbackCompressor.h"
#include "soups/large-objects/LargeBinaries.h"
#include "soups/large-objects/LargeObjectMapping.h"
#include "soups/large-objects/LargeObjectStreams.h"
#include "soups/large-objects/PackageHooks.h"
#include "stores/BigEndian.h"
#include "stores/Store.h"
#include "stores/StoreWrapper.h"

constinit const TClassInfo TLOPackageStore::kClassInfo = MakeClassInfo<TLOPackageStore>(
    "TLOPackageStore", "TLrgObjStore",
    "TSimpleStoreDecompressor\0\0TLZStoreDecompressor\0\0TBrevixStoreDecompressor\0\0"
    "TSimpleRelocStoreDecompressor\0\0TLZRelocStoreDecompressor\0\0TBrevixRelocStoreDecompressor\0\0");

namespace stored_packages {

constexpr uint32_t kRootVersion = 1;

// The patches loaded from packages named "Patch": their code lives in these binaries, which stay
// locked and referenced while the patch is installed.
Ref gPatchBinaries = NILREF;

bool IsNamedPatch(const unsigned char* name) {
  static const char kPatch[] = "Patch";
  if (name == nullptr) return false;
  for (size_t k = 0; k <= 5; ++k) {
    const unsigned expected = k < 5 ? static_cast<unsigned char>(kPatch[k]) : 0;
    if (GetBigEndian16(name + 2 * k) != expected) return false;
  }
  return true;
}

// Loads a package named "Patch" from the pipe into a binary and installs it from there.
long LoadPatch(TPackageIterator& iterator, CPipe* pipe, TStore* store) {
  long result = iterator.GetRelocationChunkInfo();
  const unsigned long size = iterator.PackageSize();
  RefVar binary;
  char* data = nullptr;
  if (result == 0) {
    TExceptionHandler handler;
    Exception* caught = handler.Run([&] {
      binary = AllocateBinary(RefVar(MakeSymbol("binary")), static_cast<long>(size));
      data = LockedBinaryPtr(binary);
    });
    if (caught != nullptr) result = kPackageErrNoMemory;
  }
  if (result == 0) {
    const unsigned long parts = iterator.NumberOfParts() * kPartEntrySize;
    const unsigned long directory = iterator.DirectorySize();
    std::memcpy(data, iterator.HeaderBytes(), kPackageHeaderSize);
    std::memcpy(data + kPackageHeaderSize, iterator.EntryBytes(), parts);
    std::memcpy(data + kPackageHeaderSize + parts, iterator.VariableBytes(),
                directory - kPackageHeaderSize - parts);
    if (iterator.RelocationSize() > 0) {
      std::memcpy(data + directory, iterator.RelocationHeaderBytes(), kRelocationHeaderSize);
      std::memcpy(data + directory + kRelocationHeaderSize, iterator.RelocationEntries(),
                  iterator.RelocationEntriesSize());
    }
    const unsigned long start = iterator.PartDataStart();
    result = ReadPackageBytes(pipe, data + start, static_cast<long>(size - start));
  }
  unsigned long id = 0;
  if (result == 0) result = LoadPackage(data, SourceType{1, 0}, &id);
  store->Abort();
  if (result == 0) {
    if (ISNIL(gPatchBinaries)) {
      gPatchBinaries = MakeArray(0);
      AddGCRoot(gPatchBinaries);
    }
    RefVar kept(gPatchBinaries);
    AddArraySlot(kept, binary);
    return kAllocatedPatch;
  }
  if (data != nullptr) UnlockRef(binary.Get());
  return result;
}

long WriteNewObject(TStore* store, const void* bytes, long length, unsigned long* id) {
  long result = store->NewWithinTransaction(length, id);
  if (result != 0) {
    *id = 0;
    return result;
  }
  if (length > 0) result = store->Write(*id, 0, static_cast<char*>(const_cast<void*>(bytes)), length);
  return result;
}

}  // namespace stored_packages

const char* StoreDecompressorNameForFlags(unsigned long flags) {
  const bool relocation = (flags & kPackageRelocation) != 0;
  if ((flags & kPackageExecuteInPlace) != 0) return "TXIPStoreCompander";
  if ((flags & kPackageStoredUncompressed) != 0)
    return relocation ? "TSimpleRelocStoreDecompressor" : "TSimpleStoreDecompressor";
  if ((flags & kPackageFasterCompression) != 0)
    return relocation ? "TBrevixRelocStoreDecompressor" : "TBrevixStoreDecompressor";
  return relocation ? "TLZRelocStoreDecompressor" : "TLZStoreDecompressor";
}

long AllocatePackage(CPipe* pipe, TStore* store, unsigned long rootId, const char* decompressorName,
                     const void* parameters, long parameterLength, TCallbackCompressor* compressor,
                     TLOCallback* callback) {
  using namespace stored_packages;
  TPackageIterator iterator(pipe);
  long result = iterator.Init();
  if (result != 0) return result;
  if (IsNamedPatch(iterator.PackageName())) return LoadPatch(iterator, pipe, store);

  unsigned long directoryId = 0;
  unsigned long nameId = 0;
  unsigned long parametersId = 0;
  const unsigned long flags = iterator.PackageFlags();
  if ((flags & kPackageStoredUncompressed) != 0) {
    decompressorName = StoreDecompressorNameForFlags(flags);
    compressor = nullptr;
    parameters = nullptr;
    parameterLength = 0;
  }
  result = store->SetObjectSize(rootId, kPackageRecordSize);
  if (result == 0) result = WriteNewObject(store, nullptr, 0, &directoryId);
  if (result == 0)
    result =
        WriteNewObject(store, decompressorName, static_cast<long>(std::strlen(decompressorName)), &nameId);
  if (result == 0) result = WriteNewObject(store, parameters, std::max(parameterLength, 0L), &parametersId);
  if (result == 0) result = iterator.Store(store, directoryId, compressor, callback);
  if (result == 0) {
    unsigned char root[kPackageRecordSize];
    PutBigEndian32(root, static_cast<uint32_t>(directoryId));
    PutBigEndian32(root + 4, static_cast<uint32_t>(nameId));
    PutBigEndian32(root + 8, static_cast<uint32_t>(parametersId));
    PutBigEndian32(root + 12, kRootVersion);
    PutBigEndian32(root + 16, kLargeObjectDoneMark);
    result = store->Write(rootId, 0, reinterpret_cast<char*>(root), kPackageRecordSize);
  }
  if (result != 0) {
    if (parametersId != 0) store->SeparatelyAbort(parametersId);
    if (nameId != 0) store->SeparatelyAbort(nameId);
    if (directoryId != 0) store->SeparatelyAbort(directoryId);
  }
  return result;
}

// ---------------------------------------------------------------------------------------------------
// The package store.

long TLOPackageStore::Init() {
  return 0;
}

long TLOPackageStore::Create(unsigned long* rootId, TStore* store, CPipe* pipe, long, unsigned char,
                             char* decompressorName, void*, long, TLOCallback* callback) {
  *rootId = 0;
  unsigned long root = 0;
  long result = store->NewWithinTransaction(0, &root);
  if (result != 0) return result;
  *rootId = root;
  TCallbackCompressor* compressor =
      ProtocolCast<TCallbackCompressor>(NewByName("TCallbackCompressor", nullptr, decompressorName));
  if (compressor != nullptr) {
    result = compressor->Init(nullptr);
    if (result == 0)
      result = AllocatePackage(pipe, store, root, decompressorName, nullptr, 0, compressor, callback);
    compressor->Delete();
  } else if (MemError() != 0) {
    result = kNoCompressorMemory;
  } else {
    result = AllocatePackage(pipe, store, root, decompressorName, nullptr, 0, nullptr, callback);
  }
  if (result != 0) store->SeparatelyAbort(root);
  return result;
}

long TLOPackageStore::CreateFromCompressed(unsigned long* rootId, TStore* store, CPipe* pipe, long size,
                                           unsigned char flag, char* decompressorName, void* parameters,
                                           long parameterLength, TLOCallback* callback) {
  return LODefCreateFromComp(rootId, store, pipe, size, flag, decompressorName, parameters, parameterLength,
                             callback);
}

long TLOPackageStore::DeleteObject(TStore* store, unsigned long rootId) {
  return LODefaultDelete(store, rootId);
}

long TLOPackageStore::Duplicate(unsigned long* newId, TStore* source, unsigned long rootId, TStore* target) {
  return LODefaultDuplicate(newId, source, rootId, target);
}

long TLOPackageStore::Resize(TStore*, unsigned long, unsigned long) {
  return kPackageStoreCannotResize;
}

long TLOPackageStore::StorageSize(TStore* store, unsigned long rootId) {
  return LODefaultStorageSize(store, rootId);
}

long TLOPackageStore::SizeOfStream(TStore* store, unsigned long rootId, unsigned char compressed) {
  return LODefaultStreamSize(store, rootId, compressed);
}

long TLOPackageStore::Backup(CPipe* pipe, TStore* store, unsigned long rootId, unsigned char compressed,
                             TLOCallback* callback) {
  if (compressed == 0) return BackupPackage(pipe, store, rootId, callback);
  return LODefaultBackup(pipe, store, rootId, compressed, callback);
}

// ---------------------------------------------------------------------------------------------------
// Store level.

long StorePackage(CPipe* pipe, TStore* store, TLOCallback* callback, unsigned long* rootId) {
  *rootId = 0;
  CPackagePipe packagePipe;
  long result = 0;
  {
    TExceptionHandler handler;
    Exception* caught = handler.Run([&] { packagePipe.Init(pipe); });
    if (caught != nullptr) {
      if (Subexception(caught->name, exPipeException) == 0) handler.PassOn();
      result = static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
      return result != 0 ? result : kPackageErrBadPackage;
    }
  }
  // The package store and the decompressors that read its pages back are protocol classes made by
  // name, and the package manager that installs a stored package is a task: a program that runs
  // neither the class registry nor tasks (the command-line program) keeps no packages, and says so
  // with the kernel's answer to a call without tasks, not with a missing compander's -10006.
  if (gProtocolRegistry == nullptr) return kPackageErrNoTasks;
  const unsigned long flags = GetBigEndian32(packagePipe.Directory() + 12);
  return CreateLargeObject(rootId, store, &packagePipe, 0, 1, StoreDecompressorNameForFlags(flags), nullptr,
                           0, callback, 0);
}

Ref WrapPackage(unsigned long rootId, TStore* store) {
  unsigned long address = 0;
  long result = MapLargeObject(&address, store, rootId, 1);
  RefVar package;
  if (result == 0) {
    TExceptionHandler handler;
    Exception* caught = handler.Run(
        [&] { package = WrapLargeObject(store, RefVar(MakeSymbol("package")), rootId, address); });
    if (caught != nullptr) {
      result = StoredPackageExceptionCode(caught);
      if (result == 0) result = kPackageErrBadPackage;
    }
  }
  if (result != 0) {
    AbortObject(store, rootId);
    ThrowFramesError(result);
  }
  return package.Get();
}

long NewPackage(CPipe* pipe, TStore* store, unsigned long rootId, unsigned long* packageId,
                const char* decompressorName, const void* parameters, long parameterLength,
                TCallbackCompressor* compressor) {
  *packageId = 0;
  long result = store->LockStore();
  if (result != 0) return result;
  result = AllocatePackage(pipe, store, rootId, decompressorName, parameters, parameterLength, compressor);
  if (result == kAllocatedPatch) {
    store->UnlockStore();
    return 0;
  }
  if (result != 0) {
    store->Abort();
    store->UnlockStore();
    return result;
  }
  unsigned char dispatchOnly = 0;
  unsigned char restart = 0;
  result = PackageAvailable(store, rootId, packageId, &dispatchOnly, &restart);
  if (result != 0) {
    *packageId = 0;
    DeallocatePackage(store, rootId);
    store->UnlockStore();
    return result;
  }
  if (dispatchOnly != 0) {
    *packageId = 0;
    DeallocatePackage(store, rootId);
  } else {
    // The installed package lives in its mapping: only a mapping made here is given up again.
    unsigned long address = 0;
    bool mappedHere = false;
    if (StoreToVAddr(&address, store, rootId) != 0) {
      result = MapLargeObject(&address, store, rootId, 1);
      mappedHere = result == 0;
    }
    if (result == 0) {
      result = CommitObject(address);
      if (mappedHere) UnmapLargeObject(address);
    }
    if (result != 0) {
      DeallocatePackage(store, rootId);
      store->UnlockStore();
      return result;
    }
  }
  result = store->UnlockStore();
  if (result == 0 && restart != 0 && gRebootProc != nullptr) gRebootProc(kPackageRestartReason);
  return result;
}

// ---------------------------------------------------------------------------------------------------
// Backup.

long BackupPackagePages(CPipe* pipe, TStore* store, unsigned long rootId, unsigned long packageSize) {
  unsigned char root[kPackageRecordSize];
  long result = store->Read(rootId, 0, reinterpret_cast<char*>(root), kPackageRecordSize);
  if (result != 0) return result;
  if (GetBigEndian32(root + 12) != stored_packages::kRootVersion) return kPackageErrBadPackage;
  const unsigned long directoryId = GetBigEndian32(root);
  char* name = nullptr;
  result = LOCompanderName(&name, store, rootId);
  if (result != 0) return result;
  if (name == nullptr) return kPackageErrBadSource;
  TStoreDecompressor* decompressor = TStoreDecompressor::New(name);
  char* scratch = nullptr;
  char* page = nullptr;
  if (decompressor == nullptr) result = kPackageErrBadSource;
  if (result == 0) {
    unsigned long argument = GetBigEndian32(root + 8);
    if (std::strcmp(name, "TLZStoreDecompressor") == 0 ||
        std::strcmp(name, "TLZRelocStoreDecompressor") == 0) {
      scratch = NewPtr(kLZScratchSize);
      argument = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(scratch));
    }
    page = NewPtr(kStorePageSize);
    result = page == nullptr ? kPackageErrNoMemory : decompressor->Init(store, argument);
  }
  long directorySize = 0;
  if (result == 0) result = store->GetObjectSize(directoryId, &directorySize);
  unsigned long written = 0;
  for (long entry = 0; result == 0 && entry + 4 <= directorySize && written < packageSize; entry += 4) {
    unsigned char id[4];
    result = store->Read(directoryId, entry, reinterpret_cast<char*>(id), 4);
    if (result == 0) result = decompressor->Read(GetBigEndian32(id), page, kStorePageSize, 0);
    if (result != 0) break;
    const long count = static_cast<long>(std::min<unsigned long>(packageSize - written, kStorePageSize));
    TExceptionHandler handler;
    Exception* caught = handler.Run([&] { pipe->WriteChunk(page, count, 0); });
    if (caught != nullptr) {
      if (Subexception(caught->name, exPipeException) == 0) handler.PassOn();
      result = static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
      if (result == 0) result = kPackageErrPipeFailed;
    }
    written += static_cast<unsigned long>(count);
  }
  if (decompressor != nullptr) decompressor->Delete();
  if (scratch != nullptr) DisposPtr(scratch);
  if (page != nullptr) DisposPtr(page);
  std::free(name);
  return result;
}

namespace stored_packages {

// The package size from the header of a mapped package.
long MappedPackageSize(unsigned long address, unsigned long* size) {
  RDMParams params;
  params.address = address;
  long result = ROMDomainUserRequest(kRDMInformation, &params);
  if (result != 0) return result;
  TPackageIterator iterator(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)),
                            static_cast<unsigned long>(std::max<long>(params.size, 0)));
  result = params.size > 0 ? iterator.Init() : kPackageErrBadPackage;
  if (result == 0) *size = iterator.PackageSize();
  return result;
}

// Keeps a progress callback's references as collector roots while it lives.
SCallbackRoots::SCallbackRoots(TLOCallback& callback) : fCallback(callback) {
  AddGCRoot(fCallback.scriptFunction);
  AddGCRoot(fCallback.progressFrame);
}

SCallbackRoots::~SCallbackRoots() {
  RemoveGCRoot(fCallback.progressFrame);
  RemoveGCRoot(fCallback.scriptFunction);
}

}  // namespace stored_packages

long BackupPackage(CPipe* pipe, TStore* store, unsigned long rootId, TLOCallback*) {
  unsigned long address = 0;
  bool mappedHere = false;
  if (StoreToVAddr(&address, store, rootId) != 0) {
    long result = MapLargeObject(&address, store, rootId, 0);
    if (result != 0) return result;
    mappedHere = true;
  }
  unsigned long size = 0;
  long result = stored_packages::MappedPackageSize(address, &size);
  if (mappedHere) UnmapLargeObject(address);
  if (result != 0) return result;
  return BackupPackagePages(pipe, store, rootId, size);
}

long BackupPackage(CPipe* pipe, unsigned long packageId) {
  unsigned long address = 0;
  long result = IdToVAddr(packageId, &address);
  if (result != 0) return result;
  unsigned long size = 0;
  result = stored_packages::MappedPackageSize(address, &size);
  if (result != 0) return result;
  TStore* store = nullptr;
  unsigned long rootId = 0;
  result = IdToStore(packageId, &store, &rootId);
  if (result != 0) return result;
  return BackupPackagePages(pipe, store, rootId, size);
}

// ---------------------------------------------------------------------------------------------------
// Script level.

long StoredPackageExceptionCode(Exception* exception) {
  if (exception == nullptr) return 0;
  if (std::strstr(exception->name, "type.ref") != nullptr) return FramesException(exception);
  return static_cast<long>(reinterpret_cast<intptr_t>(exception->data));
}

TStore* StoreFromFrame(const RefVar& storeFrame, RefVar* resolvedFrame) {
  RefVar frame(storeFrame);
  if (ISNIL(frame.Get())) frame = VSCallGlobalFn(RefVar(MakeSymbol("GetDefaultStore")));
  if (resolvedFrame != nullptr) *resolvedFrame = frame;
  return GetStoreWrapper(frame)->Store();
}

Ref AllocatePackage(CPipe* pipe, const RefVar& store, const RefVar& callback, unsigned long interval,
                    int activate) {
  TLOCallback progress;
  progress.proc = TLOCallback::Callback;
  progress.scriptFunction = callback.Get();
  progress.interval = static_cast<long>(interval);
  stored_packages::SCallbackRoots roots(progress);
  RefVar storeFrame;
  TStore* tstore = StoreFromFrame(store, &storeFrame);
  GC();
  unsigned long rootId = 0;
  long result = StorePackage(pipe, tstore, &progress, &rootId);
  if (result != 0) ThrowFramesError(result);
  RefVar package(WrapPackage(rootId, tstore));
  return VSCallGlobalFn(RefVar(MakeSymbol("RegisterNewPackage")), package, storeFrame,
                        RefVar(activate != 0 ? TRUEREF : NILREF));
}

Ref AllocatePackage(CPipe* pipe, const RefVar& store, const RefVar& parameters) {
  if (ISNIL(parameters.Get())) return AllocatePackage(pipe, store, RefVar(), kDefaultCallbackInterval, 1);
  RefVar callback(GetSlot(parameters, "callback"));
  const bool activate = ISNIL(GetSlot(parameters, "don'tactivate"));
  Ref frequency = GetSlot(parameters, "callbackfreq");
  unsigned long interval = kDefaultCallbackInterval;
  if (NOTNIL(frequency)) interval = static_cast<unsigned long>(RINT(frequency));
  return AllocatePackage(pipe, store, callback, interval, activate ? 1 : 0);
}

Ref SuckPackageThruPipe(CPipe* pipe, const RefVar& store, const RefVar& callback, unsigned long interval,
                        int activate) {
  return AllocatePackage(pipe, store, callback, interval, activate);
}

Ref SuckPackageThruPipe(CPipe* pipe, const RefVar& store, const RefVar& parameters) {
  return AllocatePackage(pipe, store, parameters);
}

long NewPackage(CPipe* pipe, const RefVar& store, const RefVar& callback, unsigned long interval) {
  long result = 0;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { AllocatePackage(pipe, store, callback, interval, 1); });
  if (caught != nullptr) result = StoredPackageExceptionCode(caught);
  return result;
}
