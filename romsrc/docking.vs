// The docking session's soup names: the soup directory of a store (the meta soup) and the soup that
// keeps a store's restored packages (the extras soup). The system soup's name comes with the packages'
// objects.
metasoupname := "Directory";
extrassoupname := "Extras";

// The duplicate test of entries restored from a desktop. The slots left out of the comparison, by soup
// name: none for any soup.
connvalidtestexclusion := {};
// The valid test of the duplicate query: a candidate is a duplicate when it equals the entry under test.
connectiondupvalidtest := func(entry) FConnEntriesEqual(entry);
// Reloads the script globals after the system soup changed. This system keeps no globals in that soup:
// it does nothing.
loadglobals := func() nil;

// The packages a desktop restores, lists for removal and removes. This system keeps a store's packages
// in its package directory (packages.vs) and a desktop's package backups in the store's extras soup.

// The installed package of the store that the desktop names: by its title, or by its package id; nil
// when the store has none such.
getpackageentry := func(which, store)
  begin
    foreach package in GetPackages() do
      if package.store = store and (package.id = which or (IsString(which) and StrEqual(package.title, which)))
      then return package;
    nil
  end;

// Removes an installed package, given by its id or by its frame (GetPackages, GetPackageEntry).
removepackage := func(package) Remove1XPackage(package);

// Removes every package that the store holds, before a full restore brings the desktop's back.
zappackagesforfullrestore := func(store)
  begin
    foreach package in GetPackages() do
      if package.store = store then Remove1XPackage(package);
    nil
  end;

// Stores a package that the desktop restores, sent whole as a binary, on the default store, without
// activating it (a restore session installs nothing). This system's backups hold no package pieces, so
// anything else is refused with the package reader's error for data that is no package.
restoreapackagefrompieces := func(pieces, store)
  begin
    if not IsBinary(pieces) or store <> GetDefaultStore() then Throw('|evt.ex.fr|, -10401);
    SuckPackageFromBinary(pieces, {|don'tactivate|: true});
    nil
  end;

// The entries that a backup of the store's packages sends: those of the store's extras soup.
getbackupallpackagescursor := func(store)
  begin
    local soup := if store then store:GetSoup(@extrassoupname);
    if soup then soup:Query(nil)
  end;
