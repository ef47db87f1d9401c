// The script functions for packages kept in stores, and the package directory of a store.
#include "packages/StorePackageNatives.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/BufferPipe.h"
#include "base/BufferSegment.h"
#include "base/Exceptions.h"
#include "base/StdioPipe.h"
#include "interpreter/ArrayNatives.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/CObjectBinaries.h"
#include "objects/Cloning.h"
#include "objects/ImportedAreas.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "packages/EndpointPackages.h"
#include "packages/FramePartHandler.h"
#include "packages/PackageArchivalPipe.h"
#include "packages/PackageClient.h"
#include "packages/PackageErrors.h"
#include "packages/PackageIterator.h"
#include "packages/PackageNatives.h"
#include "packages/StoreDecompressors.h"
#include "packages/StoredPackages.h"
#include "soups/CollectCursors.h"
#include "soups/CursorNatives.h"
#include "soups/EntryChanges.h"
#include "soups/SoupIndexing.h"
#include "soups/SoupSlots.h"
#include "soups/StoreFrames.h"
#include "soups/StoreSoups.h"
#include "soups/compression/CallbackCompressor.h"
#include "soups/large-objects/LargeBinaries.h"
#include "soups/large-objects/LargeObjectMapping.h"
#include "soups/large-objects/LargeObjectStreams.h"
#include "soups/large-objects/PackageHooks.h"
#include "stores/BigEndian.h"
#include "stores/Store.h"
#include "stores/StoreWrapper.h"
#include "stores/setup/StoreSetup.h"

namespace store_package_natives {

// Script functions here install, list, describe and remove packages kept in stores. Most turn what
// the script gives them (an object, a package id, or a store with a pssid) into a package address
// and look up the rest from there. New packages enter through a pipe over a binary, a file or soup
// entries, and NewPackage writes them to the store in a transaction and lists them in the store's
// package directory. That directory is a soup entry whose "pssids" array is later used to make the
// store's packages available. Failures reach the script as exceptions, integer codes or NIL,
// depending on the function.
constexpr long kNotAPackage = -48421;
constexpr long kCannotMapPssid = -48210;
constexpr long kUnexpectedException = -10400;
constexpr unsigned long kSourceTypeStorePackage = 0x0603;
constexpr long kMostPathCharacters = 255;

// A ROM object by magic pointer, NIL when the ROM has none.
Ref RomObject(long index) {
  // A missing table and an index past its end both give NIL, so callers test the result before
  // they use it.
  if (gMagicPointerTables[0] != nullptr && index < gMagicPointerTableCounts[0])
    return gMagicPointerTables[0][index];
  return NILREF;
}

void Put(const RefVar& frame, const char* name, const RefVar& value) {
  SetFrameSlot(frame, RefVar(Intern(name)), value);
}

Ref Integer(unsigned long value) {
  return MAKEINT(static_cast<long>(value));
}

unsigned long UnsignedOf(const RefVar& value) {
  return static_cast<unsigned long>(RINT(value.Get()));
}

Ref CloneOrFrame(long index) {
  // The canonical frame is cloned because callers go on to set slots in the result. Without a
  // canonical frame they start from an empty one.
  RefVar canonical(RomObject(index));
  if (IsFrame(canonical)) return Clone(canonical);
  return AllocateFrame();
}

// Keeps a binary locked while it lives.
class SLockedBinary {
 public:
  // The data pointer may be used only while this object lives, as the destructor releases the lock
  // that keeps the binary in place.
  explicit SLockedBinary(const RefVar& binary) : fBinary(binary), fData(LockedBinaryPtr(binary)) {}
  ~SLockedBinary() { UnlockRef(fBinary.Get()); }
  // A copy would unlock the same binary a second time.
  SLockedBinary(const SLockedBinary&) = delete;
  SLockedBinary& operator=(const SLockedBinary&) = delete;
  char* Data() const { return fData; }

 private:
  RefVar fBinary;
  char* fData;
};

unsigned long AddressOf(const void* p) {
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

void* PointerOf(unsigned long address) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

// The script's path as UTF-8, at most 255 characters.
std::string HostPath(const RefVar& path) {
  std::string out;
  if (!IsString(path.Get())) return out;
  const auto* text = reinterpret_cast<const UniChar*>(BinaryData(path.Get()));
  // Length counts bytes, so it is halved to characters. The loop also ends at a terminating zero,
  // which is not copied.
  const long characters = Length(path) / static_cast<long>(sizeof(UniChar));
  for (long k = 0; k < characters && k < kMostPathCharacters && text[k] != 0; ++k) {
    const unsigned c = text[k];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      // Two bytes for values up to 0x7FF: 0xE9 becomes 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      // Three bytes for the rest: 0x20AC becomes 0xE2 0x82 0xAC. The limit of 255 counts
      // characters, so the result may have up to 765 bytes.
      out.push_back(static_cast<char>(0xE0 | c >> 12));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The package address that a package object, or an object inside a package, stands for: a large
// binary's data, else the source of its frames part, else its own address.
bool AddressOfObject(const RefVar& object, unsigned long* address) {
  Ref r = object.Get();
  // Integers, NIL and other immediates have no address. The output is left untouched, so callers
  // must check the result first.
  if (!ISPTR(r)) return false;
  if (IsLargeBinary(object)) {
    *address = AddressOf(BinaryData(r));
    return true;
  }
  if (const void* source = FramesPartSource(r)) {
    *address = AddressOf(source);
    return true;
  }
  *address = AddressOf(QuietObjectPtr(r));
  return true;
}

TStore* TStoreOf(const RefVar& store) {
  return StoreFromFrame(store);
}

long ErrorOf(Exception* caught) {
  return StoredPackageExceptionCode(caught);
}

}  // namespace store_package_natives

namespace spn = store_package_natives;

// ---------------------------------------------------------------------------------------------------
// The package directory.

Ref StoreGetPackageDirectory(const RefVar& store) {
  RefVar name(spn::RomObject(kROMIndex_systemsoupname));
  RefVar query(spn::RomObject(kROMIndex_packagequery));
  if (ISNIL(name.Get()) || ISNIL(query.Get())) return NILREF;
  // Asking first keeps a plain lookup from needing the soup: a store that has none simply has no
  // directory.
  if (ISNIL(StoreHasSoup(store, name))) return NILREF;
  RefVar soup(StoreGetSoup(store, name));
  RefVar cursor(CommonSoupQuery(soup, query));
  // The entry at which the query's cursor stands is taken as the directory.
  return CursorEntry(cursor);
}

Ref StoreMakePackageDirectory(const RefVar& store) {
  RefVar entry(StoreGetPackageDirectory(store));
  // An existing directory is returned as it is, which makes repeated calls harmless to its
  // contents.
  if (NOTNIL(entry.Get())) return entry.Get();
  RefVar name(spn::RomObject(kROMIndex_systemsoupname));
  RefVar canonical(spn::RomObject(kROMIndex_packagedirectory));
  if (ISNIL(name.Get()) || !IsFrame(canonical)) return NILREF;
  // The soup may exist without a directory entry, so it is created with its indexes only when the
  // store lacks it.
  RefVar soup(NOTNIL(StoreHasSoup(store, name))
                  ? StoreGetSoup(store, name)
                  : StoreCreateSoup(store, name, RefVar(spn::RomObject(kROMIndex_systemsoupindexes))));
  // The copy is deep so that the new entry does not share nested objects, such as arrays, with the
  // ROM's original.
  RefVar directory(DeepClone(canonical));
  return PlainSoupAdd(soup, directory);
}

void StorePackageDirectoryAdd(const RefVar& store, unsigned long pssid) {
  RefVar entry(StoreMakePackageDirectory(store));
  if (!IsFrame(entry)) return;
  RefVar pssids(GetSlot(entry, "pssids"));
  // An entry without a usable array gets a new one, placed in the entry before the id is added so
  // that both are saved together.
  if (!IsArray(pssids)) {
    pssids = MakeArray(0);
    SetSlot(entry, "pssids", pssids);
  }
  AddArraySlot(pssids, RefVar(spn::Integer(pssid)));
  // The array was changed in memory; this writes the entry back to its soup.
  EntryChange(entry);
}

void StorePackageDirectoryRemove(const RefVar& store, unsigned long pssid) {
  RefVar entry(StoreMakePackageDirectory(store));
  if (!IsFrame(entry)) return;
  RefVar pssids(GetSlot(entry, "pssids"));
  if (!IsArray(pssids)) return;
  // The array is edited in place, so the result is not needed, but the entry still has to be
  // written back afterwards.
  FSetRemove(RefVar(), pssids, RefVar(spn::Integer(pssid)));
  EntryChange(entry);
}

Ref StorePackagesAvailable(const RefVar& store) {
  RefVar entry(StoreGetPackageDirectory(store));
  if (!IsFrame(entry)) return NILREF;
  RefVar pssids(GetSlot(entry, "pssids"));
  if (!IsArray(pssids)) return NILREF;
  TStore* tstore = spn::TStoreOf(store);
  for (long k = 0; k < Length(pssids); ++k) {
    Ref pssid = GetArraySlotRef(pssids.Get(), k);
    if (!ISINT(pssid)) continue;
    // Each package gets its own handler: one that throws is passed over and the loop goes on to
    // the next. Error codes are dropped as well, so the caller learns nothing about single
    // packages.
    TExceptionHandler handler;
    handler.Run([&] {
      unsigned long id = 0;
      PackageAvailable(tstore, static_cast<unsigned long>(RINT(pssid)), &id);
    });
  }
  return NILREF;
}

Ref StorePackagesUnavailable(const RefVar& store) {
  // This goes by the list of known packages and not by the store's directory, and the list is
  // fetched once before any package is taken away.
  RefVar packages(FGetPackages(RefVar()));
  if (!IsArray(packages)) return NILREF;
  for (long k = 0; k < Length(packages); ++k) {
    RefVar package(GetArraySlotRef(packages.Get(), k));
    // Stores are compared by reference, so the package's "store" slot must hold the very frame
    // that was passed in.
    if (!IsFrame(package) || GetSlot(package, "store") != store.Get()) continue;
    Ref id = GetSlot(package, "id");
    if (!ISINT(id)) continue;
    // As when packages are made available, a failure with one must not keep the others from being
    // handled.
    TExceptionHandler handler;
    handler.Run([&] { PackageUnavailable(static_cast<unsigned long>(RINT(id))); });
  }
  return NILREF;
}

long StorePackageAvailable(const RefVar& store, unsigned long pssid) {
  unsigned long id = 0;
  return PackageAvailable(spn::TStoreOf(store), pssid, &id);
}

// Writes a package from a pipe into a new object of the store, under the store's lock. Ordinary
// failures come back as a code, while an exception aborts the transaction and is passed on.
long NewPackage(CPipe* pipe, const RefVar& store, unsigned long* packageId) {
  *packageId = 0;
  TStoreWrapper* wrapper = GetStoreWrapper(store);
  TStore* tstore = wrapper->Store();
  // The lock is taken outside the handler, so a failure here throws without an abort or unlock of
  // something that was not locked.
  ThrowIfError(wrapper->LockStore());
  long result = 0;
  {
    TExceptionHandler handler;
    Exception* caught = handler.Run([&] {
      unsigned long root = 0;
      // The root object comes first because the package is written under its id, and that same id
      // is what the directory lists.
      result = tstore->NewWithinTransaction(0, &root);
      if (result != 0) return;
      TCallbackCompressor* compressor = TCallbackCompressor::New("TLZCallbackCompressor");
      if (compressor == nullptr) {
        result = kNoCompressorMemory;
        return;
      }
      result = compressor->Init(nullptr);
      // The compressor and the decompressor name passed on below belong together: pages written by
      // the LZ compressor must be read back by the LZ reader.
      if (result == 0)
        result = NewPackage(pipe, tstore, root, packageId, "TLZStoreDecompressor", nullptr, 0, compressor);
      compressor->Delete();
      // The directory gets the id only after the package is complete. This happens before the
      // store is unlocked, so an exception while listing it aborts the package too.
      if (result == 0 && *packageId != 0) StorePackageDirectoryAdd(store, root);
    });
    if (caught != nullptr) {
      // The order matters: abort while still locked, then unlock, then throw. A failed abort is
      // reported in place of the exception that led to it.
      long aborted = wrapper->Abort();
      wrapper->UnlockStore();
      if (aborted != 0) ThrowOSErr(aborted);
      handler.PassOn();
    }
  }
  ThrowIfError(wrapper->UnlockStore());
  return result;
}

CPipe* NewStdioPipe(const char* path) {
  // The caller owns the pipe and must delete it.
  return new CStdioPipe(path, "r");
}

// ---------------------------------------------------------------------------------------------------
// Information frames.

Ref MakeBigEndianString(const unsigned char* text, long maxCharacters) {
  std::u16string characters;
  // Reads two bytes per character and stops at a zero character or at the limit, so unterminated
  // text is not overrun. The bytes 00 41 00 42 00 00 give "AB".
  for (long k = 0; k < maxCharacters; ++k) {
    const UniChar c = GetBigEndian16(text + 2 * k);
    if (c == 0) break;
    characters.push_back(static_cast<char16_t>(c));
  }
  return MakeString(reinterpret_cast<const UniChar*>(characters.data()),
                    static_cast<long>(characters.size()));
}

namespace store_package_natives {

// The text at a directory offset as a string, read no further than the variable data.
Ref DirectoryText(const TPackageIterator& iterator, const unsigned char* text) {
  if (text == nullptr) return NILREF;
  // The end must be taken from the same buffer that the text points into: the iterator's own
  // header bytes when it reads from a pipe, the package image when it reads from memory.
  const unsigned char* end = iterator.HeaderBytes() + iterator.DirectorySize();
  if (!iterator.FromPipe() && iterator.Image() != nullptr) end = iterator.Image() + iterator.DirectorySize();
  if (text >= end) return NILREF;
  // The rest of the directory bounds the text, and an odd last byte is left out: 7 remaining bytes
  // allow 3 characters.
  return MakeBigEndianString(text, static_cast<long>((end - text) / 2));
}

Ref PartTypeSymbol(unsigned long type) {
  // The highest byte comes first, so 0x706B676C gives the symbol 'pkgl. A zero byte inside the
  // type ends the name early.
  char code[5] = {static_cast<char>(type >> 24), static_cast<char>(type >> 16), static_cast<char>(type >> 8),
                  static_cast<char>(type), 0};
  return Intern(code);
}

}  // namespace store_package_natives

Ref GetPkgInfoFromVAddr(unsigned long address, unsigned long length) {
  // The frame is filled step by step, and each early return hands back what is known so far. A
  // caller may therefore get a frame with only the store and id slots set, or just the canonical
  // contents.
  RefVar frame(spn::CloneOrFrame(kROMIndex_canonicalpackageframe));
  TStore* store = nullptr;
  unsigned long root = 0;
  // A package that lies in no store, such as one in a plain binary, fails this lookup and keeps
  // the canonical values of these slots.
  if (VAddrToStore(&store, &root, address) == 0 && store != nullptr) {
    spn::Put(frame, "store", RefVar(ToObject(store)));
    spn::Put(frame, "pssid", RefVar(spn::Integer(root)));
  }
  unsigned long id = 0;
  if (VAddrToId(&id, address) == 0 && id != 0) spn::Put(frame, "id", RefVar(spn::Integer(id)));
  // A length of 0 means that the caller does not know it, and the size of the large object mapped
  // at the address is used.
  if (length == 0) {
    RDMParams params;
    params.address = address;
    if (ROMDomainUserRequest(kRDMInformation, &params) == 0 && params.size > 0)
      length = static_cast<unsigned long>(params.size);
  }
  if (length == 0) return frame.Get();
  TPackageIterator iterator(spn::PointerOf(address), length);
  // The slots below come from the package's header and directory, so they are filled only once the
  // iterator has accepted the package.
  if (iterator.Init() != 0) return frame.Get();
  const unsigned long flags = iterator.PackageFlags();
  spn::Put(frame, "size", RefVar(spn::Integer(iterator.PackageSize())));
  spn::Put(frame, "title", RefVar(spn::DirectoryText(iterator, iterator.PackageName())));
  spn::Put(frame, "version", RefVar(spn::Integer(iterator.GetVersion())));
  spn::Put(frame, "timestamp", RefVar(spn::Integer(iterator.ModifyDate())));
  // The creation date is divided by 60, so 600 becomes 10, while the timestamp above keeps its
  // value undivided.
  spn::Put(frame, "creationdate", RefVar(spn::Integer(iterator.CreationDate() / 60)));
  spn::Put(frame, "dispatchonly", RefVar((flags & kPackageDispatchOnly) != 0 ? TRUEREF : NILREF));
  // The lowest four bits are dropped: 0x120 is stored as 0x12.
  spn::Put(frame, "flags", RefVar(spn::Integer(flags >> 4)));
  spn::Put(frame, "copyright", RefVar(spn::DirectoryText(iterator, iterator.Copyright())));
  // The flag marks an uncompressed package, so the slot is true when the flag is clear.
  spn::Put(frame, "compressed", RefVar((flags & kPackageStoredUncompressed) == 0 ? TRUEREF : NILREF));
  long stored = 0;
  {
    TExceptionHandler handler;
    // If the size cannot be had because the call throws, "cmprsdSz" stays 0 and the rest of the
    // frame is still filled in.
    handler.Run([&] { stored = StorageSizeOfLargeObject(address); });
  }
  spn::Put(frame, "cmprsdSz", RefVar(MAKEINT(stored)));
  const unsigned long parts = iterator.NumberOfParts();
  spn::Put(frame, "numparts", RefVar(spn::Integer(parts)));
  // The two arrays run in parallel: index k in both belongs to part k.
  RefVar values(MakeArray(static_cast<long>(parts)));
  RefVar types(MakeArray(static_cast<long>(parts)));
  for (unsigned long k = 0; k < parts; ++k) {
    PartInfo info;
    iterator.GetPartInfo(k, &info);
    PartInfo described;
    iterator.GetPartInfoDesc(k, &described);
    RefVar type;
    // A part with notify set is named by its four-character type, another one by its kind. A kind
    // that is neither raw nor frames counts as "protocol".
    if (info.notify != 0)
      type = spn::PartTypeSymbol(info.type);
    else
      type = Intern(info.kind == kPartRaw ? "raw" : info.kind == kPartFrames ? "frame" : "protocol");
    SetArraySlotRef(types.Get(), static_cast<long>(k), type.Get());
    RefVar value;
    char* data = static_cast<char*>(spn::PointerOf(address)) + iterator.GetPartDataOffset(k);
    if (info.kind == kPartRaw) {
      // Rounds the address down to a multiple of four before it is made into a reference: 0x1006
      // becomes 0x1004.
      value = AddressToRef(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(data) & ~uintptr_t{3}));
    } else if (info.kind == kPartFrames) {
      TFramesPart* area = FindFramesPart(data);
      // A frames part already known at this address is reused. Otherwise it is imported, but only
      // when uncompressed, as its objects are used where they lie.
      if (area == nullptr && info.compressed == 0) {
        TExceptionHandler handler;
        handler.Run([&] {
          unsigned char inROM = 0;
          area = FindOrImportPackagePart(data, &info, &inROM);
          // Marked provisional because it was imported just to be described.
          // RemoveProvisionalFramesParts can then take it back when the package is unmapped or
          // deinstalled.
          if (area != nullptr) SetFramesPartProvisional(area, true);
        });
      }
      if (area != nullptr) value = FramePartToplevelFrame(area->start);
    }
    // Protocol parts, and frames parts that could not be imported, leave the value NIL, but they
    // still take up their index.
    SetArraySlotRef(values.Get(), static_cast<long>(k), value.Get());
  }
  spn::Put(frame, "parts", values);
  spn::Put(frame, "parttypes", types);
  return frame.Get();
}

// ---------------------------------------------------------------------------------------------------
// The functions.

Ref FSuckPackageFromBinary(const RefVar& store, const RefVar& binary, const RefVar& parameters) {
  // The pipe reads straight from the binary's bytes, so they must not move until AllocatePackage
  // returns. Being declared before the pipe, the lock is also released after the pipe is gone.
  spn::SLockedBinary locked(binary);
  const long length = Length(binary);
  // When the environment variable names a file, a copy of the incoming package is written there.
  // If the file cannot be opened, the installation simply goes on.
  if (const char* path = std::getenv("VELTOR_SAVE_PACKAGE"); path != nullptr && path[0] != 0) {
    if (FILE* file = std::fopen(path, "wb")) {
      std::fwrite(locked.Data(), 1, static_cast<size_t>(length), file);
      std::fclose(file);
    }
  }
  auto* segment = new CBufferSegment();
  segment->Init(locked.Data(), length);
  MemoryPipe pipe;
  pipe.Init(segment, nullptr, true);
  return AllocatePackage(&pipe, store, parameters);
}

Ref StorePackageRestore(const RefVar& store, const RefVar& binary) {
  long result = 0;
  TExceptionHandler handler;
  // The new package object is dropped: the script gets 0 for success or the code of the exception.
  Exception* caught = handler.Run([&] { FSuckPackageFromBinary(store, binary, RefVar()); });
  if (caught != nullptr) result = spn::ErrorOf(caught);
  return MAKEINT(result);
}

Ref FInstallPackage(const RefVar&, const RefVar& package) {
  RDMParams params;
  unsigned long address = 0;
  if (!IsLargeBinary(package) || !spn::AddressOfObject(package, &address))
    ThrowFramesError(spn::kNotAPackage);
  // Supplies the store and object id that InstallPackage needs besides the address. If this fails,
  // the installation is not tried and the code is thrown below.
  long result = GetLargeObjectInfo(&params, address);
  unsigned long id = 0;
  unsigned char dispatchOnly = 0;
  unsigned char restart = 0;
  if (result == 0)
    result = InstallPackage(static_cast<char*>(spn::PointerOf(address)),
                            SourceType{spn::kSourceTypeStorePackage, 0}, &id, &dispatchOnly, &restart,
                            params.store, params.objectId);
  if (result != 0) ThrowFramesError(result);
  // A dispatch-only package is installed but not entered in the global "ActivePackageList", which
  // is created here on first use.
  if (dispatchOnly == 0) {
    RefVar vars(gVarFrame);
    RefVar list(GetSlot(vars, "ActivePackageList"));
    if (!IsArray(list)) {
      list = MakeArray(0);
      SetSlot(vars, "ActivePackageList", list);
    }
    AddArraySlot(list, package);
  }
  return spn::Integer(id);
}

Ref FDeinstallPackage(const RefVar&, const RefVar& package) {
  // Sound is stopped before the package and the objects in it are taken away.
  StopFrameSound();
  unsigned long address = 0;
  if (!spn::AddressOfObject(package, &address)) return NILREF;
  unsigned long id = 0;
  // This part applies to packages with an id. The clean-up after it also runs for one that is not
  // installed.
  if (VAddrToId(&id, address) == 0 && id != 0) {
    RDMParams params;
    params.address = address;
    params.packageId = id;
    // Changes are written back while the package is still installed and its id can go with the
    // request.
    ROMDomainUserRequest(kRDMWriteBack, &params);
    DeinstallPackage(id);
    // The parameters are filled afresh after the deinstallation, then sent with package id 0 so
    // that the mapped object no longer carries the old id.
    GetLargeObjectInfo(&params, address);
    params.packageId = 0;
    ROMDomainUserRequest(kRDMSetPackageId, &params);
  }
  RefVar vars(gVarFrame);
  RefVar list(GetSlot(vars, "ActivePackageList"));
  if (IsArray(list)) FSetRemove(RefVar(), list, package);
  if (IsLargeBinary(package)) {
    RDMParams params;
    if (GetLargeObjectInfo(&params, address) == 0 && params.size > 0) {
      const char* low = static_cast<const char*>(spn::PointerOf(address));
      // Frames parts imported only for description go first. References into the package's range
      // are dealt with after that, so that nothing keeps pointing at objects of a removed package.
      RemoveProvisionalFramesParts(low, low + params.size);
      RegisterRangeForDeclawing(reinterpret_cast<uintptr_t>(low),
                                reinterpret_cast<uintptr_t>(low + params.size));
      DeclawRefsInRegisteredRanges();
    }
  }
  return NILREF;
}

Ref FIsProtocolPartInUse(const RefVar&, const RefVar& package) {
  if (!IsPackage(package)) ThrowBadTypeWithFrameData(spn::kNotAPackage, package);
  unsigned long address = 0;
  unsigned long id = 0;
  if (!spn::AddressOfObject(package, &address) || VAddrToId(&id, address) != 0 || id == 0) return NILREF;
  // Starts as 1, so if the call leaves it unchanged the package counts as not in use. The answer
  // is the reverse of this value: safe to deactivate means NIL.
  unsigned char safe = 1;
  SafeToDeactivatePackage(id, &safe);
  return safe != 0 ? NILREF : TRUEREF;
}

Ref FObjectPid(const RefVar&, const RefVar& object) {
  unsigned long address = 0;
  unsigned long id = 0;
  // An object that belongs to no installed package gives NIL, and so does an id of 0, which stands
  // for no package.
  if (!spn::AddressOfObject(object, &address) || VAddrToId(&id, address) != 0 || id == 0) return NILREF;
  return spn::Integer(id);
}

Ref FObjectPkgRef(const RefVar&, const RefVar& object) {
  unsigned long address = 0;
  unsigned long base = 0;
  // The object may lie anywhere inside the package, while the entry is found by the package's
  // start, so the address is first taken back to its base.
  if (!spn::AddressOfObject(object, &address) || VAddrToBase(&base, address) != 0) return NILREF;
  return GetEntryFromLargeObjectVAddr(base);
}

Ref FPidToPkgRef(const RefVar&, const RefVar& id) {
  unsigned long address = 0;
  // The integer test must come first, because the id is extracted from the reference in the same
  // condition.
  if (!ISINT(id.Get()) || IdToVAddr(spn::UnsignedOf(id), &address) != 0) return NILREF;
  return GetEntryFromLargeObjectVAddr(address);
}

Ref FPssidToPkgRef(const RefVar&, const RefVar& pssid, const RefVar& store) {
  unsigned long address = 0;
  // This finds packages that are already mapped. One that is only kept in the store gives NIL and
  // is not mapped for the question.
  if (!ISINT(pssid.Get()) || StoreToVAddr(&address, spn::TStoreOf(store), spn::UnsignedOf(pssid)) != 0)
    return NILREF;
  return GetEntryFromLargeObjectVAddr(address);
}

Ref FPssidToPid(const RefVar&, const RefVar& pssid, const RefVar& store) {
  unsigned long id = 0;
  if (!ISINT(pssid.Get()) || StoreToId(spn::TStoreOf(store), spn::UnsignedOf(pssid), &id) != 0) return NILREF;
  return spn::Integer(id);
}

Ref FGetPkgRefInfo(const RefVar&, const RefVar& package) {
  if (!IsBinary(package.Get())) ThrowBadTypeWithFrameData(spn::kNotAPackage, package);
  // The address of the bytes is handed on, so the binary stays locked until the frame is complete.
  spn::SLockedBinary locked(package);
  const long length = Length(package);
  if (!IsPackageHeader(locked.Data(), length)) ThrowBadTypeWithFrameData(spn::kNotAPackage, package);
  // The length is given explicitly, so a package in an ordinary binary can be described without
  // asking for a mapped object's size.
  return GetPkgInfoFromVAddr(spn::AddressOf(locked.Data()), static_cast<unsigned long>(length));
}

Ref FGetPkgInfoFromPssid(const RefVar&, const RefVar& pssid, const RefVar& store) {
  TStore* tstore = spn::TStoreOf(store);
  if (!ISINT(pssid.Get())) ThrowExFramesWithBadValue(spn::kCannotMapPssid, pssid);
  unsigned long address = 0;
  // A package that is already mapped stays mapped, so its frame may keep the references in
  // "parts".
  if (StoreToVAddr(&address, tstore, spn::UnsignedOf(pssid)) == 0) return GetPkgInfoFromVAddr(address);
  // Otherwise the package is mapped just for this call and must be unmapped again on every way
  // out.
  if (MapLargeObject(&address, tstore, spn::UnsignedOf(pssid), 1) != 0)
    ThrowExFramesWithBadValue(spn::kCannotMapPssid, pssid);
  RefVar frame;
  TExceptionHandler handler;
  // An exception is held back here so that the clean-up below still runs, and is passed on after
  // it.
  Exception* caught = handler.Run([&] {
    frame = GetPkgInfoFromVAddr(address);
    // The parts refer to memory that is unmapped below, so they must not leave with the frame.
    spn::Put(frame, "parts", RefVar());
  });
  const char* low = static_cast<const char*>(spn::PointerOf(address));
  RDMParams params;
  params.address = address;
  // Frames parts imported while describing the package lie in the mapped range and have to be
  // removed before the range goes away.
  if (ROMDomainUserRequest(kRDMInformation, &params) == 0 && params.size > 0)
    RemoveProvisionalFramesParts(low, low + params.size);
  UnmapLargeObject(address);
  if (caught != nullptr) handler.PassOn();
  return frame.Get();
}

Ref FPidToPackageLite(const RefVar&, const RefVar& id) {
  unsigned long address = 0;
  RDMParams params;
  // The tests build on each other: the id must be an integer before it is looked up, and the
  // address must be found before its object can be asked about.
  if (!ISINT(id.Get()) || IdToVAddr(spn::UnsignedOf(id), &address) != 0 ||
      GetLargeObjectInfo(&params, address) != 0)
    return NILREF;
  // The light frame is built from the large object's data alone, without opening the package, so
  // it has no title, version or parts.
  RefVar frame(spn::CloneOrFrame(kROMIndex_canonicalpackageliteframe));
  spn::Put(frame, "id", id);
  spn::Put(frame, "size", RefVar(MAKEINT(params.size)));
  spn::Put(frame, "store", RefVar(params.store != nullptr ? ToObject(params.store) : NILREF));
  spn::Put(frame, "pssid", RefVar(spn::Integer(params.objectId)));
  return frame.Get();
}

Ref FSuckPackageOffDeskTop(const RefVar&, const RefVar& path, const RefVar& store, const RefVar& parameters) {
  std::string hostPath = ISNIL(path.Get()) ? std::string("dev:StdGetFile") : spn::HostPath(path);
  // Declared outside the handler so that the pipe can be deleted after an exception. It stays null
  // when opening the file itself threw.
  CPipe* pipe = nullptr;
  RefVar package;
  long result = 0;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    pipe = NewStdioPipe(hostPath.c_str());
    package = AllocatePackage(pipe, store, parameters);
  });
  if (caught != nullptr) {
    // A code is taken from pipe and frames exceptions. Other kinds are reported as
    // kUnexpectedException.
    if (Subexception(caught->name, exPipeException) != 0 || Subexception(caught->name, exFrames) != 0)
      result = spn::ErrorOf(caught);
    else
      result = spn::kUnexpectedException;
    // An exception with code 0 would otherwise look like success and return an empty package.
    if (result == 0) result = spn::kUnexpectedException;
  }
  if (pipe != nullptr) {
    // Closing gets its own handler, so that trouble while deleting the pipe does not replace the
    // result already found.
    TExceptionHandler closing;
    closing.Run([&] { delete pipe; });
  }
  // A failure is returned as an integer and not thrown, so the script tells it from a package by
  // its type.
  if (result != 0) return MAKEINT(result);
  return package.Get();
}

Ref StoreSegmentedPackageRestore(const RefVar& store, const RefVar& soup, const RefVar& keys) {
  CPackageArchivalPipe pipe;
  pipe.Init(soup, keys, true, false);
  // Exceptions pass through to the script here, whereas StorePackageRestore turns them into a
  // code.
  return AllocatePackage(&pipe, store, RefVar(), 0, 0);
}

Ref FActivate1XPackage(const RefVar&, const RefVar& pssid, const RefVar& store) {
  unsigned long id = 0;
  long result = PackageAvailable(spn::TStoreOf(store), spn::UnsignedOf(pssid), &id);
  // Both outcomes are integers: the error code if there is one, else the new package id.
  return result != 0 ? MAKEINT(result) : spn::Integer(id);
}

Ref FDeActivate1XPackage(const RefVar&, const RefVar& id) {
  return MAKEINT(PackageUnavailable(spn::UnsignedOf(id)));
}

Ref FRemove1XPackage(const RefVar&, const RefVar& package) {
  TStore* store = nullptr;
  unsigned long pssid = 0;
  unsigned long id = 0;
  bool hasId = false;
  RefVar storeFrame;
  // The package may be given as its id or as a frame with "id", "pssid" and "store" slots.
  // Anything else leaves all values unset, and the call does nothing.
  if (ISINT(package.Get())) {
    id = spn::UnsignedOf(package);
    hasId = true;
    // The store and pssid are looked up while the id is still known, since the package is removed
    // further down.
    if (IdToStore(id, &store, &pssid) == 0 && store != nullptr) storeFrame = ToObject(store);
  } else if (IsFrame(package)) {
    Ref idSlot = GetSlot(package, "id");
    if (ISINT(idSlot)) {
      id = static_cast<unsigned long>(RINT(idSlot));
      hasId = true;
    }
    Ref pssidSlot = GetSlot(package, "pssid");
    storeFrame = GetSlot(package, "store");
    // Both slots are needed to name a package in its store. With only one of them the directory is
    // left alone.
    if (ISINT(pssidSlot) && NOTNIL(storeFrame.Get())) {
      pssid = static_cast<unsigned long>(RINT(pssidSlot));
      store = spn::TStoreOf(storeFrame);
    }
  }
  // The directory entry goes before the package itself, so the store does not go on listing a
  // package that has been removed.
  if (store != nullptr && NOTNIL(storeFrame.Get())) StorePackageDirectoryRemove(storeFrame, pssid);
  // With an id the package is removed through it. One that has only a place in a store is
  // deallocated there directly.
  if (hasId)
    RemovePackage(id);
  else if (store != nullptr)
    DeallocatePackage(store, pssid);
  return NILREF;
}

Ref Store1XPackageToVBO(const RefVar& store, const RefVar& pssid) {
  TStore* tstore = spn::TStoreOf(store);
  unsigned long address = 0;
  if (!ISINT(pssid.Get())) ThrowExFramesWithBadValue(spn::kCannotMapPssid, pssid);
  // An existing mapping is used if there is one, and the package is mapped only otherwise. It is
  // not unmapped here, as the returned binary stands on that address.
  if (StoreToVAddr(&address, tstore, spn::UnsignedOf(pssid)) != 0 &&
      MapLargeObject(&address, tstore, spn::UnsignedOf(pssid), 1) != 0)
    ThrowExFramesWithBadValue(spn::kCannotMapPssid, pssid);
  return WrapLargeObject(tstore, RefVar(MakeSymbol("package")), spn::UnsignedOf(pssid), address);
}

void RegisterStorePackageNatives() {
  // The decompressors are set up through this hook, not at once, as their class registry may not
  // be running yet.
  gStorePackageDecompressorsHook = InitializeStorePackageDecompressors;
  RegisterEndpointPackageNatives();
  // The counts are the script's arguments without the receiver, which is each function's first
  // parameter: FInstallPackage takes two references here and is registered with 1.
  static constexpr SNativeRegistration kNatives[] = {
      {"FSuckPackageFromBinary", FSuckPackageFromBinary, 2},
      {"StorePackageRestore", StorePackageRestore, 1},
      {"FInstallPackage", FInstallPackage, 1},
      {"FDeinstallPackage", FDeinstallPackage, 1},
      {"FIsProtocolPartInUse", FIsProtocolPartInUse, 1},
      {"FObjectPid", FObjectPid, 1},
      {"FObjectPkgRef", FObjectPkgRef, 1},
      {"FPidToPkgRef", FPidToPkgRef, 1},
      {"FPssidToPkgRef", FPssidToPkgRef, 2},
      {"FPssidToPid", FPssidToPid, 2},
      {"FGetPkgRefInfo", FGetPkgRefInfo, 1},
      {"FGetPkgInfoFromPssid", FGetPkgInfoFromPssid, 2},
      {"FPidToPackageLite", FPidToPackageLite, 1},
      {"FSuckPackageOffDeskTop", FSuckPackageOffDeskTop, 3},
      {"StoreSegmentedPackageRestore", StoreSegmentedPackageRestore, 2},
      {"FActivate1XPackage", FActivate1XPackage, 2},
      {"FDeActivate1XPackage", FDeActivate1XPackage, 1},
      {"FRemove1XPackage", FRemove1XPackage, 1},
      {"Store1XPackageToVBO", Store1XPackageToVBO, 1},
  };
  RegisterNativeFunctions<kNatives>();
}
