// Soups changed by a query's own tests while its cursor walks them, and notices reaching many cursors.
store := GetStores()[0];
func Fill(name) begin
  local soup := store:CreateSoup(name, [{structure: 'slot, path: 'n, type: 'int}]);
  for i := 1 to 40 do soup:Add({n: i});
  soup
end;
func Walk(cursor) begin
  local e := cursor:entry();
  local out := [];
  while e do begin AddArraySlot(out, e.n); e := cursor:next(); end;
  out
end;
// A test that adds an index in the middle of a walk.
soup := Fill("AddsIndex");
added := nil;
c := soup:Query({indexPath: 'n, validTest: func(e) begin
  if e.n = 15 and not added then begin
    added := true;
    soup:AddIndex({structure: 'slot, path: 'm, type: 'int});
  end;
  e.n mod 10 = 0
end});
Print(Walk(c));
Print(c:CountEntries());
Print(Length(soup:GetIndexes()));
// A test that removes an index, and one that removes the query's own index.
c := soup:Query({indexPath: 'n, validTest: func(e) begin
  if e.n = 12 then soup:RemoveIndex('m);
  e.n mod 10 = 0
end});
Print(Walk(c));
c := soup:Query({indexPath: 'n, validTest: func(e) begin
  if e.n = 12 then soup:RemoveIndex('n);
  e.n mod 10 = 0
end});
Print(Walk(c));
Print(c:CountEntries());
// A test that removes the soup.
soup := Fill("RemovesSoup");
c := soup:Query({indexPath: 'n, validTest: func(e) begin
  if e.n = 25 then soup:RemoveFromStore();
  e.n mod 10 = 0
end});
Print(c:entry().n);
Print(c:next());
Print(c:CountEntries());
soup := Fill("RemovesSoupCounting");
c := soup:Query({indexPath: 'n, validTest: func(e) begin
  if e.n = 25 then soup:RemoveFromStore();
  e.n mod 10 = 0
end});
Print(c:CountEntries());
Print(c:entry());
// A test that removes the entry it is given, and entries ahead of the walk.
soup := Fill("RemovesEntries");
c := soup:Query({indexPath: 'n, validTest: func(e) begin
  if e.n mod 7 = 0 then begin EntryRemoveFromSoup(e); nil end else e.n mod 5 = 0
end});
Print(Walk(c));
c := soup:collect({indexPath: 'n, validTest: func(e) begin
  if e.n = 3 then soup:Add({n: 100});
  e.n > 30
end});
Print(Walk(c));
// Cursors that open cursors while a notice walks the soup's cursor list.
soup := Fill("ManyCursors");
opened := [];
cursors := [];
for i := 1 to 12 do
  AddArraySlot(cursors, soup:Query({indexPath: 'n, validTest: func(e) begin
    AddArraySlot(opened, soup:Query({indexPath: 'n}));
    true
  end}));
first := cursors[0]:entry();
EntryRemoveFromSoup(first);
Print(cursors[5]:entry());
Print(cursors[11]:next().n);
Print(Length(opened) > 12);
// A collect cursor collects again, from its first entry, after the soup's indexes change.
soup := Fill("Recollects");
k := soup:collect({indexPath: 'n, beginKey: 30});
k:move(3);
Print(k:entry().n);
soup:Add({n: 35});
soup:AddIndex({structure: 'slot, path: 'm, type: 'int});
Print(k:entry().n);
Print(k:CountEntries());
