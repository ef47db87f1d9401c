// The client calls of the package manager: what code in any task calls to install, remove and list
// packages. Each wraps one event of PackageEvents.h sent to 'pckm' by remote procedure call. Calls
// that wait make the caller's fork first and give up the caller's world mutex while they wait, so a
// world keeps serving its other events.
#pragma once

#include "packages/PackageEvents.h"

class TStore;
class TULockingSemaphore;

// Serialises whole installations and walks over the installed packages; made by the manager.
extern TULockingSemaphore* gPackageSemaphore;

// The manager's port, or 0 when no manager runs.
unsigned long PackageManagerPortId();

long InstallPackage(char* source, SourceType type, unsigned long* packageId, unsigned char* dispatchOnly,
                    unsigned char* restart, TStore* store, unsigned long objectId);
long InstallPackage(char* source, SourceType type, unsigned long* packageId, unsigned char* dispatchOnly,
                    unsigned char* restart);
// -10006 unless the source is in memory.
long LoadPackage(char* source, SourceType type, unsigned long* packageId);
// Asks the manager to remove a package and waits; answers 0 once answered, whatever the manager said
// (its own answer goes to *answer when asked for). The caller's world serves its ports meanwhile, so a
// part handler of the caller's (a book's, a form's) is told of its part's removal.
long DeinstallPackageFromManager(unsigned long packageId, long* answer = nullptr);
// A package kept in a store's large object is deleted from its store; any other is deinstalled.
long RemovePackage(unsigned long packageId);
long SafeToDeactivatePackage(unsigned long packageId, unsigned char* safe);
long cGetPackageBackupInfo(unsigned long packageId, UniChar* name, unsigned long* size, unsigned long* id,
                           unsigned long* version, SourceType* type, long* index, unsigned long* flags,
                           unsigned long* modifyDate);

// Walks the installed packages that are not hidden, holding the package semaphore from `Init` to `Done`.
class TPMIterator {
 public:
  long Init();
  bool More() const { return fIndex != -1 && fSize != 0; }
  long NextPackage();
  void Done();

  long fIndex = 0;
  unsigned long fSize = 0;
  unsigned long fPackageId = 0;
  UniChar fName[kPackageNameCharacters + 1] = {};
  unsigned long fVersion = 0;
  SourceType fSourceType;
  unsigned long fModifyDate = 0;
  unsigned long fFlags = 0;

 private:
  long Fetch();
  bool fHolding = false;
};

// Sends an event to the manager by remote procedure call, the reply into the same record; answers the
// send's error (a kernel error when no manager runs).
long SendToPackageManager(TPkEvent* event, unsigned long size, unsigned long timeout = 0);

// Installs the hooks through which the large objects and the kernel's boot reach this subsystem:
// the package manager's start, installing and removing packages, the package size, and the ROM
// extensions' magic pointer tables that the object loader makes.
void InstallPackageHooks();
