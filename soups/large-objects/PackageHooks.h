// What large objects need of the packages subsystem and of sound, which come later than the soup
// layer: hooks they install, null until then. Without them a mapped package's size is its mapping's
// size.
#pragma once

// Whether the bytes begin a package: "package0" or "package1" and at least 52 bytes.
bool IsPackageHeader(const void* bytes, long length);

// The package's own size read from its header by a package iterator, or a negative number when the
// iterator refuses the header.
using PackageSizeProc = long (*)(const void* bytes, long length);
extern PackageSizeProc gPackageSizeProc;

class TStore;

// Hands a package in memory to the package manager and waits: the source type, the store and root id
// of its large object; out the package id and two flags (keep no id; restart the system). Answers 0
// or an error. On success for a store it records the package id on the mapping (request 4).
using InstallPackageProc = long (*)(char* package, long sourceType, unsigned long* packageId,
                                    unsigned char* noId, unsigned char* restart, TStore* store,
                                    unsigned long rootId);
// Asks the package manager to remove an active package and waits; answers its result.
using DeinstallPackageProc = long (*)(unsigned long packageId);
// Stops the sound that scripts play, before a package's memory goes away.
using StopFrameSoundProc = void (*)();
// Restarts the system with the error given.
using RebootProc = void (*)(long error);
extern InstallPackageProc gInstallPackageProc;
extern DeinstallPackageProc gDeinstallPackageProc;
extern StopFrameSoundProc gStopFrameSoundProc;
extern RebootProc gRebootProc;

// The calls themselves: without a package manager installing and removing answer -10006 and change
// nothing; without sound or restart hooks nothing happens.
constexpr long kPackageSourceStore = 1283;
long InstallPackage(char* package, long sourceType, unsigned long* packageId, unsigned char* noId,
                    unsigned char* restart, TStore* store, unsigned long rootId);
long DeinstallPackage(unsigned long packageId);
void StopFrameSound();
