// The ROM's global functions that the docker and the modem navigator call by name, booted or compiled
// from the same sources without ROM objects: the modem set-up is the built-in modem's, no country entry
// is found, a store without packages has none to name or remove, a store's package backups are its
// extras soup's entries, and a restore that is no package is refused with -10401.
names := ['GetCurrentModemSetup, 'GetCountryEntry, 'GetPackageEntry, 'RemovePackage, 'ZapPackagesForFullRestore,
          'RestoreAPackageFromPieces, 'GetBackupAllPackagesCursor];
present := [];
foreach name in names do AddArraySlot(present, GlobalFnExists(name));
Print(present);
if GlobalFnExists('GetCurrentModemSetup) then
  begin
    Print(GetCurrentModemSetup().modemName);
    Print(GetCountryEntry('France));
    store := GetStores()[0];
    Print([GetPackageEntry("none", store), GetPackageEntry(7, store), ZapPackagesForFullRestore(store)]);
    Print(GetBackupAllPackagesCursor(store));
    soup := store:CreateSoup("Extras", []);
    soup:Add({kept: 1});
    Print(GetBackupAllPackagesCursor(store):Entry().kept);
    foreach pieces in ['symbol, MakeBinary(138, 'binary), [1, 2]] do
      try RestoreAPackageFromPieces(pieces, store) onexception |evt.ex.fr| do Print(CurrentException().error);
  end;
