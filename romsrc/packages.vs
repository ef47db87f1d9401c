// Packages: the frames that the frames part handlers and the package functions clone, and the ROM's
// global functions through which a frames part installs and leaves.

// The argument of InstallPart: what a frames part's install script is told of its part.
canonicalframepartinstallinfo := {partType: nil, partFrame: nil, packageId: nil, packageName: nil,
                                  partIndex: nil, size: nil, packageType: nil, deviceKind: nil,
                                  deviceNumber: nil, packageStyle: nil};

// What a frames part keeps while it is installed, for its removal.
canonicalframepartsavedobject := {partFrame: nil, packageStyle: nil, removeCookie: nil};

// The first argument of RemovePart.
canonicalframepartremoveinfo := {partType: nil, partFrame: nil, packageStyle: nil, packageId: nil,
                                 partIndex: nil};

// One import left without its unit when the exporting part goes.
canonicaldeadimport := {name: nil, major: nil, minor: nil, client: nil};

// One installed package as the package functions list it.
canonicalpackageframe := {id: nil, size: nil, title: nil, version: nil, timestamp: nil};
