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

// The system soup of a store, which keeps the store's package directory, and its index.
systemsoupname := "System";
systemsoupindexes := [{structure: 'slot, path: 'tag, type: 'string}];

// The package directory of a store: the entry of the system soup tagged "packageDirectory", listing
// the root object ids (pssids) of the packages that the store holds; and the query that finds it (the
// tags are compared as text: two strings are never the same object).
packagedirectory := {tag: "packageDirectory", pssids: []};
packagequery := {type: 'index, indexPath: 'tag, beginKey: "packageDirectory",
                 endTest: func(entry) not StrEqual(entry.tag, "packageDirectory")};

// One package as the package-id functions describe it briefly.
canonicalpackageliteframe := {id: nil, size: nil, store: nil, pssid: nil};

// Registers a package just stored: installs it when asked to activate it, and answers the package.
registernewpackage := func(package, store, activate)
  begin
    if activate then InstallPackage(package);
    package
  end;
