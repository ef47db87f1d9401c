// A store's package directory: removing a 1.x package by its pssid and store takes the pssid out of
// the store's directory, which is made first (the entry tagged "packageDirectory" of the store's
// "System" soup) when the ROM's objects are there; without them there is no directory and nothing
// is made. A package id that names no package is removed without a trace.
store := GetStores()[0];
Print(store:HasSoup("System"));
Print(Remove1XPackage({pssid: 12345, store: store}));
Print(Remove1XPackage(77));
if store:HasSoup("System") then begin
  cursor := store:GetSoup("System"):Query({type: 'index, indexPath: 'tag});
  Print(cursor:Entry().tag);
  Print(cursor:Entry().pssids);
end else
  Print("no directory");
