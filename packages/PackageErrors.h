// The packages subsystem's result codes, in one place.
#pragma once

constexpr long kPackageErrStoreNotFound = -10400;   // a package store's frame is not in gPackageStores
constexpr long kPackageErrBadPackage = -10401;      // not a valid package, or an exception while reading it
constexpr long kPackageErrSameVersion = -10402;     // the same name and version is installed
constexpr long kPackageErrPipeFailed = -10404;      // the source pipe failed while filling
constexpr long kPackageErrPartDataGone = -10405;    // bytes asked that the source no longer has
constexpr long kPackageErrTypeRegistered = -10406;  // a part type is registered already
constexpr long kPackageErrNoHandler = -10407;       // no part handler for a notify part's type
constexpr long kPackageErrNoSuchPackage = -10408;   // no installed package has the id
constexpr long kPackageErrNewerInstalled = -10409;  // the same name with a higher version is installed
constexpr long kPackageErrOlderInstalled = -10410;  // the same name with a lower version is installed
constexpr long kPackageErrBadSource = -10006;       // a source of the wrong kind for the call
constexpr long kPackageErrNoMemory = -10007;        // no memory for a block
constexpr long kPackageErrNoTasks = -10039;         // no class registry and no package manager task run
constexpr long kPackageErrNotWritable = -14001;     // writing to a pipe that only reads
constexpr long kPackageRestartReason = -10077;      // the restart after an install that asks for one
