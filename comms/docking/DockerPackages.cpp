// Package commands of a session: listing the packages of the current store, restoring a package from
// the pieces a backup saved, and removing a package of the current store. Restoring and removing hand
// the work to the ROM's global functions and record the change against the current soup.
#include "comms/docking/Docker.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"
#include "packages/PackageClient.h"
#include "soups/StoreFrames.h"
#include "soups/StoreSoups.h"
#include "soups/large-objects/LargeObjectStreams.h"

void TDocker::ProcessPackageCommand(bool* known) {
  *known = true;
  switch (static_cast<unsigned long>(fCurrentCommand)) {
    case DockCode("gpin"):
      GetPackageInfo();
      break;
    case DockCode("rpkg"):
      DoRestorePackage();
      break;
    case DockCode("rmvp"):
      DoRemovePackage();
      break;
    default:
      *known = false;
      break;
  }
}

void TDocker::DoRestorePackage() {
  // The package goes to the current store's extras soup, which becomes the current soup as it is (no
  // soup set-up); without a current store there is no current soup.
  RefVar store(fCurrentStore);
  fCurrentSoup = RefVar();
  fIsExtrasSoup = 0;
  RefVar name(DockExtrasSoupName());
  if (NOTNIL(store.Get()) && IsString(name)) {
    fCurrentSoup = RefVar(StoreGetSoup(store, name));
    fIsExtrasSoup = NOTNIL(fCurrentSoup.Get()) ? 1 : 0;
  }
  fSoupCursor = RefVar();
  RefVar pieces(ReadRef(store));
  RefVar restore(MakeSymbol("RestoreAPackageFromPieces"));
  VSCallGlobalFn(restore, pieces, store);
  WriteResult(0);
  AddChangedSoup("changed", 1);
}

void TDocker::DoRemovePackage() {
  RefVar store(fCurrentStore);
  RefVar which(ReadRef(store));
  RefVar find(MakeSymbol("GetPackageEntry"));
  RefVar package(VSCallGlobalFn(find, which, store));
  if (NOTNIL(package.Get())) {
    RefVar remove(MakeSymbol("RemovePackage"));
    VSCallGlobalFn(remove, package);
  }
  WriteResult(0);
  AddChangedSoup("changed", 1);
}

namespace docker_packages {

// Ends a walk over the installed packages whichever way the walk leaves, so that the package
// semaphore is never left held.
struct WalkEnd {
  TPMIterator& iterator;
  ~WalkEnd() { iterator.Done(); }
};

void PutInteger(const RefVar& frame, const char* slot, long value) {
  SetFrameSlot(frame, RefVar(Intern(slot)), RefVar(MAKEINT(value)));
}

}  // namespace docker_packages

void TDocker::GetPackageInfo() {
  using namespace docker_packages;
  RefVar store(fCurrentStore);
  RefVar wanted(ReadRef(store));
  fError = 0;
  RefVar list(MakeArray(0));
  TStore* current = NOTNIL(store.Get()) ? StoreFromWrapper(store) : nullptr;
  TPMIterator iterator;
  {
    WalkEnd end{iterator};
    iterator.Init();
    for (; iterator.More(); iterator.NextPackage()) {
      TStore* where = nullptr;
      unsigned long root = 0;
      if (IdToStore(iterator.fPackageId, &where, &root) != 0 || where == nullptr || where != current) continue;
      long characters = 0;
      while (characters < kPackageNameCharacters && iterator.fName[characters] != 0)
        ++characters;
      RefVar name(MakeString(iterator.fName, characters));
      if (IsString(wanted)) {
        TRichString mine(name);
        TRichString theirs(wanted);
        if (mine.CompareSubStringCommon(&theirs, 0, -1, false) != 0) continue;
      }
      RefVar record(AllocateFrame());
      SetFrameSlot(record, RefVar(Intern("name")), name);
      PutInteger(record, "packageSize", static_cast<long>(iterator.fSize));
      PutInteger(record, "packageId", static_cast<long>(iterator.fPackageId));
      PutInteger(record, "packageversion", static_cast<long>(iterator.fVersion));
      PutInteger(record, "format", static_cast<long>(iterator.fSourceType.format & 0xFF));
      PutInteger(record, "deviceKind", static_cast<long>((iterator.fSourceType.format >> 8) & 0xFF));
      PutInteger(record, "deviceNumber", static_cast<long>((iterator.fSourceType.format >> 16) & 0xFFFF));
      PutInteger(record, "deviceid", static_cast<long>(iterator.fSourceType.data & 0x3FFFFFFF));
      PutInteger(record, "modtime", static_cast<long>(iterator.fModifyDate));
      PutInteger(record, "length", (characters + 1) * 2);
      unsigned char safe = 0;
      if (long error = SafeToDeactivatePackage(iterator.fPackageId, &safe)) ThrowLong(error);
      SetFrameSlot(record, RefVar(Intern("safetoremove")), safe != 0 ? RefVar(TRUEREF) : RefVar(NILREF));
      AddArraySlot(list, record);
    }
  }
  WriteRef(DockCode("pinf"), list);
}
