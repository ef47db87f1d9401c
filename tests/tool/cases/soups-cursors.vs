// Cursor moves, parking, the deleted mark, going to keys and entries, counting, cloning, entry
// changes seen by cursors and collect cursors.
store := GetStores()[0];
soup := store:CreateSoup("Cursors", [{structure: 'slot, path: 'n, type: 'int}]);
entries := [];
for i := 1 to 8 do AddArraySlot(entries, soup:Add({n: i * 10}));
func N(e) if IsSoupEntry(e) then e.n else e;
c := soup:Query({indexPath: 'n});
Print(N(c:move(0)));
Print(N(c:move(3)));
Print(N(c:move(-2)));
Print(N(c:move(10)));
Print(c:WhichEnd());
Print(N(c:next()));
Print(N(c:prev()));
Print(N(c:reset()));
Print(N(c:prev()));
Print(c:WhichEnd());
Print(N(c:prev()));
Print(N(c:next()));
Print(c:WhichEnd());
Print(c:soup() = soup);
Print(c:indexPath());
// Going to keys, inside the bounds.
b := soup:Query({indexPath: 'n, beginKey: 25, endKey: 65});
Print(N(b:GotoKey(5)));
Print(N(b:GotoKey(75)));
Print(N(b:GotoKey(100)));
Print(N(b:GotoKey(41)));
Print(b:EntryKey());
Print(N(c:GotoKey(85)));
Print(c:WhichEnd());
// Going to entries; an entry that fails the test lands on the next valid one.
odd := soup:Query({indexPath: 'n, validTest: func(e) e.n mod 20 = 10});
Print(odd:goTo(entries[2]));
Print(N(odd:entry()));
Print(odd:goTo(entries[3]));
Print(N(odd:entry()));
try odd:goTo({n: 1}) onexception |evt.ex.fr.store| do Print(CurrentException().error);
// Counting keeps the position, also when a test throws.
Print(odd:CountEntries());
Print(N(odd:entry()));
boom := nil;
t := soup:Query({indexPath: 'n, validTest: func(e) if boom and e.n = boom then Throw('|evt.ex.msg|, "boom") else true});
t:move(2);
boom := 70;
try t:CountEntries() onexception |evt.ex.msg| do Print("thrown");
Print(N(t:entry()));
try t:GotoKey(65) onexception |evt.ex.msg| do Print("thrown");
Print(t:entry());
Print(t:WhichEnd());
boom := nil;
// Clones stand on the same entry and move on their own.
c:reset();
c:move(2);
d := c:clone();
Print(N(d:entry()));
d:next();
Print(N(c:entry()));
Print(N(d:entry()));
// Removing the current entry.
c:GotoKey(40);
EntryRemoveFromSoup(c:entry());
Print(c:entry());
Print(N(c:move(0)));
Print(N(c:next()));
c:GotoKey(50);
EntryRemoveFromSoup(c:entry());
Print(N(c:prev()));
c:GotoKey(80);
EntryRemoveFromSoup(c:entry());
Print(c:entry());
Print(c:WhichEnd());
// A changed key moves the cursors that stand on the entry.
c:reset();
e := c:entry();
e.n := 75;
EntryChange(e);
Print(N(c:entry()));
Print(N(c:next()));
Print(N(c:prev()));
// Collect cursors.
k := soup:collect({indexPath: 'n});
Print(k:CountEntries());
Print(N(k:entry()));
Print(N(k:move(2)));
Print(N(k:move(10)));
Print(k:WhichEnd());
Print(N(k:prev()));
soup:Add({n: 5});
Print(k:CountEntries());
Print(N(k:reset()));
k:next();
EntryRemoveFromSoup(k:entry());
Print(N(k:entry()));
Print(k:CountEntries());
k:ResetToEnd();
EntryRemoveFromSoup(k:entry());
Print(N(k:entry()));
try k:goTo(entries[0]) onexception |evt.ex.fr.store| do Print(CurrentException().error);
Print(k:goTo(entries[5]));
Print(N(k:entry()));
Print(k:goTo(soup:Query({indexPath: 'n}):entry()));
Print(N(k:GotoKey(60)));
k2 := k:clone();
Print(N(k2:entry()));
Print(k2:CountEntries());
Print(N(k2:next()));
empty := soup:collect({indexPath: 'n, beginKey: 1000});
Print(empty:entry());
Print(empty:CountEntries());
Print(soup:Query({indexPath: 'n}):status());
// A start key before the begin key starts at the first entry inside the bounds.
Print(N(soup:Query({indexPath: 'n, beginKey: 55, startKey: 10}):entry()));
Print(N(soup:Query({indexPath: 'n, endKey: 30, startKey: 60}):entry()));
// Running out of memory while collecting gives an ordinary cursor for the same query.
thrown := nil;
k := soup:collect({indexPath: 'n, validTest: func(e) begin
  if not thrown and e.n > 20 then begin thrown := true; Throw('|evt.ex.outofmem|, -10007); end;
  true
end});
Print(thrown);
Print(N(k:entry()));
soup:Add({n: 1});
Print(N(k:reset()));
