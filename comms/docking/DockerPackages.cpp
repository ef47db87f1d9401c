// Package commands of a session: restoring a package from the pieces a backup saved, and removing a
// package of the current store. Both hand the work to the ROM's global functions and record the change
// against the current soup.
#include "comms/docking/Docker.h"
#include "interpreter/ScriptCalls.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "soups/StoreSoups.h"

void TDocker::ProcessPackageCommand(bool* known) {
  *known = true;
  switch (static_cast<unsigned long>(fCurrentCommand)) {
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
