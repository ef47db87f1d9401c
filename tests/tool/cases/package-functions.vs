// The package functions outside a booted system: no package manager runs, so no package is listed or
// found; objects that are not packages are not; the unit registries are empty.
Print(GetPackages());
Print(PidToPackage(1));
Print(PidToPackage('one));
Print(GetPackageStores());
Print(IsPackage(nil));
Print(IsPackage("package"));
Print(IsPackage(SetClass(MakeBinary(60, 'package), 'package)));
Print(CurrentExports());
Print(CurrentImports());
Print(PendingImports());
Print(FlushImports());
Print(GetExportTableClients([]));
Print(FulfillImportTable([]));
Print(BackupPatchPackage());
Print(RestorePatchPackage(nil));
