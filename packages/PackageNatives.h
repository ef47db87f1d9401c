// The package functions for scripts and the installation of the ROM extensions' packages.
#pragma once

#include "objects/Ref.h"

class RefVar;

// True when the object is a large binary of class 'package whose bytes begin with a package and which
// lies on its store as a package.
bool IsPackage(const RefVar& object);

// Installs the packages of a 'pkgl' list (back to back) in order: the list goes on while an install
// answers 0, -10402 or -10407 and the next package lies inside the list; the answer is the last
// install's.
long InstallRExPackageList(const unsigned char* list, unsigned long length);
// Installs the packages of every ROM extension, 0 to 3.
void LoadHighROMFramesPackages();

Ref FGetPackages(const RefVar& rcvr);
Ref FPidToPackage(const RefVar& rcvr, const RefVar& id);
Ref FGetPackageStores(const RefVar& rcvr);
Ref FIsPackage(const RefVar& rcvr, const RefVar& object);

// Registers the package functions, then the unit functions and the store package functions.
void RegisterPackageNatives();
