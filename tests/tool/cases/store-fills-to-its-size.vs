// The internal store holds its size in small entries: an indexed soup takes entries until the store
// is full (-10617) with more than 90% of its total size used; removing entries makes their room usable
// again in the same run: after a thousand removes about a thousand entries go in, and the store,
// emptied by removes, fills up once more.
store := GetStores()[0];
soup := store:CreateSoup("Fill", [{structure: 'slot, path: 'n, type: 'int}]);
global Fill(from)
  begin
    local n := from;
    try
      loop begin soup:Add({n: n, s: "row " & NumberStr(n)}); n := n + 1; end
    onexception |evt.ex.fr.store| do
      Print(CurrentException().error);
    n - from
  end;
global RemoveEntries(count)
  begin
    local cursor := soup:Query({indexPath: 'n});
    local removed := [];
    for k := 1 to count do begin AddArraySlot(removed, cursor:Entry()); cursor:Next(); end;
    foreach entry in removed do EntryRemoveFromSoup(entry);
  end;
global Full() store:UsedSize() * 10 > store:TotalSize() * 9;
Print(store:TotalSize());
empty := store:UsedSize();
added := Fill(0);
Print(added > 40000);
Print(Full());
used := store:UsedSize();
RemoveEntries(1000);
Print(store:UsedSize() < used);
again := Fill(added);
Print(again > 900);
Print(Full());
count := soup:Query({indexPath: 'n}):CountEntries();
Print(count = added - 1000 + again);
for k := 1 to count div 1000 do RemoveEntries(1000);
RemoveEntries(count mod 1000);
Print(soup:Query({indexPath: 'n}):CountEntries());
Print(store:UsedSize() - empty < 4096);
Print(Fill(0) > 40000);
Print(Full());
