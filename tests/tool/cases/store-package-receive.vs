// Receiving packages in the command-line program, which runs neither the class registry (the package
// store and its decompressors) nor tasks (the package manager): a package from a host file or from a
// binary is read and then refused with -10039, the kernel's answer where no task runs, and nothing is
// left on the store; a host file that is not there gives the pipe's error, and a file that holds no
// package -10401.
store := GetStores()[0];
before := store:UsedSize();
Print(SuckPackageOffDeskTop("store-package.pkg", store, nil));
Print(SuckPackageOffDeskTop("store-package.pkg", store, {callbackfreq: 16, |don'tactivate|: true}));
Print(SuckPackageOffDeskTop("no-such-file.pkg", store, nil));
Print(SuckPackageOffDeskTop("store-package-receive.vs", store, nil));
Print(store:UsedSize() = before);
// From a binary, onto the default store: stored packages are registered through RegisterNewPackage.
Print(IsFunction(GetGlobalFn('RegisterNewPackage)));
binary := MakeBinary(138, 'binary);
try SuckPackageFromBinary(binary, nil) onexception |evt.ex.fr| do Print(CurrentException().error);
Print(store:UsedSize() = before);
