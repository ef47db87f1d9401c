// The script functions for packages kept in stores: receiving a package from a binary, a host file or
// a soup of chunks, installing and removing package objects, the mappings between package ids, root
// object ids in stores (pssids) and package objects, the information frames of packages, and the
// package directory of a store (its system soup entry listing the pssids of the packages it holds).
#pragma once

#include "objects/Ref.h"

class CPipe;
class RefVar;
class TStore;

// Store level.
Ref StoreGetPackageDirectory(const RefVar& store);
Ref StoreMakePackageDirectory(const RefVar& store);
void StorePackageDirectoryAdd(const RefVar& store, unsigned long pssid);
void StorePackageDirectoryRemove(const RefVar& store, unsigned long pssid);
Ref StorePackagesAvailable(const RefVar& store);
Ref StorePackagesUnavailable(const RefVar& store);
long StorePackageAvailable(const RefVar& store, unsigned long pssid);
// Stores the package from the pipe with LZ pages and installs it; lists it in the store's package
// directory. 0 or an error; the package id out (0 for a patch or a package for dispatch only).
long NewPackage(CPipe* pipe, const RefVar& store, unsigned long* packageId);
// A pipe reading the host file; throws "evt.ex.pipe" when the file cannot be opened.
CPipe* NewStdioPipe(const char* path);
// The information frame of the package image at address, of length bytes at most (0: the length of
// the mapped large object there).
Ref GetPkgInfoFromVAddr(unsigned long address, unsigned long length = 0);
// A string from a zero-terminated big-endian UTF-16 text of at most maxCharacters characters.
Ref MakeBigEndianString(const unsigned char* text, long maxCharacters);

Ref FSuckPackageFromBinary(const RefVar& store, const RefVar& binary, const RefVar& parameters);
Ref StorePackageRestore(const RefVar& store, const RefVar& binary);
Ref FInstallPackage(const RefVar& receiver, const RefVar& package);
Ref FDeinstallPackage(const RefVar& receiver, const RefVar& package);
Ref FIsProtocolPartInUse(const RefVar& receiver, const RefVar& package);
Ref FObjectPid(const RefVar& receiver, const RefVar& object);
Ref FObjectPkgRef(const RefVar& receiver, const RefVar& object);
Ref FPidToPkgRef(const RefVar& receiver, const RefVar& id);
Ref FPssidToPkgRef(const RefVar& receiver, const RefVar& pssid, const RefVar& store);
Ref FPssidToPid(const RefVar& receiver, const RefVar& pssid, const RefVar& store);
Ref FGetPkgRefInfo(const RefVar& receiver, const RefVar& package);
Ref FGetPkgInfoFromPssid(const RefVar& receiver, const RefVar& pssid, const RefVar& store);
Ref FPidToPackageLite(const RefVar& receiver, const RefVar& id);
Ref FSuckPackageOffDeskTop(const RefVar& receiver, const RefVar& path, const RefVar& store,
                           const RefVar& parameters);
Ref StoreSegmentedPackageRestore(const RefVar& store, const RefVar& soup, const RefVar& keys);
Ref FActivate1XPackage(const RefVar& receiver, const RefVar& pssid, const RefVar& store);
Ref FDeActivate1XPackage(const RefVar& receiver, const RefVar& id);
Ref FRemove1XPackage(const RefVar& receiver, const RefVar& package);
Ref Store1XPackageToVBO(const RefVar& store, const RefVar& pssid);

// Registers the endpoint functions, then these; installs the store set-up's hook for the page
// decompressors.
void RegisterStorePackageNatives();
