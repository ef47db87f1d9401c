// TEMPORARY: what the store frames call of the packages subsystem, declared as its own header will
// declare it. PendingSoupParts.cpp holds the stand-in, which goes when packages kept in stores land.
#pragma once

// Packages kept in stores: `gPackageStores`, an empty array.
void InitPackageSoups();
