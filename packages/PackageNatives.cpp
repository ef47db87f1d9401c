// The package functions for scripts (the installed packages, a package by id, the package stores, the
// package test) and the installation of the ROM extensions' packages at start.
#include "packages/PackageNatives.h"

#include "base/BigEndian.h"
#include "base/Exceptions.h"
#include "interpreter/NativeBinding.h"
#include "kernel/AppWorld.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"
#include "packages/PackageClient.h"
#include "packages/PackageErrors.h"
#include "packages/PackageIterator.h"
#include "packages/ROMExtensions.h"
#include "packages/StorePackageNatives.h"
#include "packages/Units.h"
#include "packages/native/ARMCardHandlers.h"
#include "packages/native/ARMProtocols.h"
#include "packages/native/ARMStores.h"
#include "packages/native/NativeCalls.h"
#include "soups/StoreFrames.h"
#include "soups/large-objects/LargeBinaries.h"
#include "soups/large-objects/LargeObjectStore.h"
#include "soups/large-objects/LargeObjectStreams.h"

namespace package_natives_cpp {

constexpr unsigned long kPackageHiddenFlag = 1UL << 29;
constexpr unsigned long kPackageSizeOffset = 28;
// The least number of bytes needed before a package header is read, both for a binary object and
// in an extension's list.
constexpr unsigned long kPackageHeaderBytes = 52;

void Put(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

// The caller's world hands its event loop to a fork while the package manager answers.
void ForkOrThrow() {
  TForkWorld* world = GetForkWorld();
  // Without a fork world the call simply goes on; only a failed fork throws.
  if (world != nullptr && world->Fork() < 0) ThrowMsg("couldn't fork it over");
}

Ref PackageFrame(const TPMIterator& iterator) {
  RefVar frame;
  // The canonical frame is cloned so that the slots set below do not change the shared one. If the
  // table or the entry is not there, an empty frame takes its place.
  if (gMagicPointerTables[0] != nullptr && kROMIndex_canonicalpackageframe < gMagicPointerTableCounts[0]) {
    RefVar canonical(gMagicPointerTables[0][kROMIndex_canonicalpackageframe]);
    if (IsFrame(canonical)) frame = Clone(canonical);
  }
  if (frame == NILREF) frame = AllocateFrame();
  Put(frame, "id", RefVar(MAKEINT(static_cast<long>(iterator.fPackageId))));
  Put(frame, "size", RefVar(MAKEINT(static_cast<long>(iterator.fSize))));
  RefVar title(MakeString(iterator.fName));
  Put(frame, "title", title);
  Put(frame, "version", RefVar(MAKEINT(static_cast<long>(iterator.fVersion))));
  Put(frame, "timestamp", RefVar(MAKEINT(static_cast<long>(iterator.fModifyDate))));
  TStore* store = nullptr;
  unsigned long rootId = 0;
  // The store slots are written only for a package whose id leads to a store.
  if (IdToStore(iterator.fPackageId, &store, &rootId) == 0 && store != nullptr) {
    RefVar storeObject(ToObject(store));
    Put(frame, "store", storeObject);
    Put(frame, "pssid", RefVar(MAKEINT(static_cast<long>(rootId))));
  }
  return frame;
}

// Walks the installed packages, always ending the walk; the visitor answers false to stop.
template <typename Visit>
void WalkPackages(Visit&& visit) {
  // Forking comes before the iterator exists, so a throw here leaves no walk to end.
  ForkOrThrow();
  TPMIterator iterator;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    // If the walk cannot start, the visitor is not called and the callers return their empty
    // answers: an empty array or nil.
    if (iterator.Init() != 0) return;
    for (; iterator.More(); iterator.NextPackage()) {
      if ((iterator.fFlags & kPackageHiddenFlag) != 0) continue;
      if (!visit(iterator)) break;
    }
  });
  // The exception is held back until the walk has been ended, then passed on to the caller.
  iterator.Done();
  if (caught != nullptr) handler.PassOn();
}

}  // namespace package_natives_cpp

using namespace package_natives_cpp;

// The tests run from cheap to costly, and each protects the next: the length must cover a header
// before the iterator reads one, and the header must be accepted before the store is asked about
// the address.
bool IsPackage(const RefVar& object) {
  if (!IsLargeBinary(object)) return false;
  RefVar packageClass(Intern("package"));
  if (!IsInstance(object, packageClass)) return false;
  LBData* data = LargeBinaryData(object);
  if (data == nullptr || data->address == 0 || data->length < static_cast<long>(kPackageHeaderBytes))
    return false;
  TPackageIterator iterator(reinterpret_cast<const void*>(data->address),
                            static_cast<unsigned long>(data->length));
  if (iterator.Init() != 0) return false;
  return IsOnStoreAsPackage(data->address);
}

Ref FGetPackages(const RefVar&) {
  RefVar result(MakeArray(0));
  WalkPackages([&](const TPMIterator& iterator) {
    RefVar frame(PackageFrame(iterator));
    AddArraySlot(result, frame);
    return true;
  });
  return result;
}

Ref FPidToPackage(const RefVar&, const RefVar& id) {
  RefVar found;
  // An id that is not an integer gives nil, as does an id that no visible package has.
  if (!ISINT(id.Get())) return NILREF;
  auto wanted = static_cast<unsigned long>(RINT(id.Get()));
  WalkPackages([&](const TPMIterator& iterator) {
    if (iterator.fPackageId != wanted) return true;
    found = PackageFrame(iterator);
    return false;
  });
  return found;
}

Ref FGetPackageStores(const RefVar&) {
  // Returns the global object itself, not a copy, so a change made by a script is seen by everyone
  // who uses it.
  return gPackageStores;
}

Ref FIsPackage(const RefVar&, const RefVar& object) {
  return IsPackage(object) ? TRUEREF : NILREF;
}

Ref FBackupPatchPackage(const RefVar&) {
  return NILREF;
}

Ref FRestorePatchPackage(const RefVar&, const RefVar&) {
  return MAKEINT(0);
}

// Installs packages that lie one after another in memory. In a list of 300 bytes with packages of
// 200 and 60, the position goes from 0 to 200 to 260, and the 40 bytes left are too few for a
// header, which ends the walk.
long InstallRExPackageList(const unsigned char* list, unsigned long length) {
  unsigned long at = 0;
  long result = 0;
  // The subtraction is unsigned and relies on 'at' never passing the length; the size check below
  // keeps that true.
  while (length - at >= kPackageHeaderBytes) {
    const unsigned char* package = list + at;
    unsigned long size = ReadBig32(package + kPackageSizeOffset);
    // A package must hold its header and end inside the list: a size of 0 would install the same
    // package for ever.
    if (size < kPackageHeaderBytes || size > length - at) break;
    ForkOrThrow();
    unsigned long id = 0;
    result = InstallPackage(const_cast<char*>(reinterpret_cast<const char*>(package)), SourceType{1, 0}, &id,
                            nullptr, nullptr);
    // A package that is already installed in the same version, or has a part without a handler,
    // does not stop the list; other errors do.
    if (result != 0 && result != kPackageErrSameVersion && result != kPackageErrNoHandler) break;
    at += size;
  }
  // This is the result of the last package tried, so it can be one of the two tolerated codes, and
  // an earlier one is overwritten by a later success.
  return result;
}

void LoadHighROMFramesPackages() {
  for (unsigned long number = 0; number < kRExCount; ++number) {
    unsigned long length = 0;
    auto* list = static_cast<const unsigned char*>(GetPackageList(number, &length));
    // The result is dropped, so an error in one extension's list does not keep the following
    // extensions from being installed.
    if (list != nullptr) InstallRExPackageList(list, length);
  }
}

void RegisterPackageNatives() {
  // The table is static because it is passed as a template argument. The number is the count of
  // script arguments, without the receiver that each function takes first.
  static constexpr SNativeRegistration kNatives[] = {
      {"FGetPackages__FRC6RefVar", FGetPackages, 0},
      {"FPidToPackage", FPidToPackage, 1},
      {"FGetPackageStores", FGetPackageStores, 0},
      {"FIsPackage", FIsPackage, 1},
      {"FBackupPatchPackage", FBackupPatchPackage, 0},
      {"FRestorePatchPackage", FRestorePatchPackage, 1},
  };
  RegisterNativeFunctions<kNatives>();
  RegisterPackageUnitNatives();
  RegisterStorePackageNatives();
  // Package natives in ARM code run on the interpreter of the native world, with the glue of the
  // containers, the kernel and ARM-coded protocols; ARM-coded card drivers and store drivers get their
  // proxies, their glue and the store manager's view.
  InstallPackageNativeCPU();
  InstallARMProtocols();
  InstallARMCardHandlers();
  InstallARMPSSManager();
  InstallARMStores();
}
