// Copying a soup's entries: fast into an empty soup with the same indexes, slowly into one that held
// entries or keeps its keys otherwise, and the refusals.
store := GetStores()[0];
src := store:CreateSoup("Source", [{structure: 'slot, path: 'name, type: 'string},
                                   {structure: 'slot, path: 'labels, type: 'tags}]);
for i := 0 to 9 do src:Add({name: "n" & i, n: i, labels: if i > 5 then 'big else 'small});
src:AddWithUniqueID({name: "neg", _uniqueID: -5});
fast := store:CreateSoup("Fast", [{structure: 'slot, path: 'labels, type: 'tags, tags: ['small, 'big]},
                                  {structure: 'slot, path: 'name, type: 'string}]);
Print(src:CopyEntries(fast));
Print(fast:GetNextUID());
Print(fast:GetSize() = src:GetSize());
Print(fast:GetTags());
other := store:CreateSoup("Other", [{structure: 'slot, path: 'labels, type: 'tags},
                                    {structure: 'slot, path: 'name, type: 'string}]);
src:CopyEntries(other);
Print(other:GetNextUID());
Print(other:GetTags());
slow := store:CreateSoup("Slow", [{structure: 'slot, path: 'n, type: 'int}]);
slow:AddWithUniqueID({n: 100, _uniqueID: 50});
calls := 0;
src:CopyEntriesWithCallback(slow, func() calls := calls + 1, 0);
Print(slow:GetNextUID());
Print(calls);
// The same unique ids again: the whole copy is refused.
size := slow:GetSize();
try src:CopyEntries(slow) onexception |evt.ex.fr.store| do Print(CurrentException().error);
Print(slow:GetSize() = size);
empty := store:CreateSoup("Empty", []);
try src:CopyEntriesWithCallback(empty, func() 1, 'x) onexception |evt.ex.fr.type| do Print(CurrentException().data.errorCode);
Print(empty:GetNextUID());
src:CopyEntriesWithCallback(empty, nil, nil);
Print(empty:GetNextUID());
gone := store:CreateSoup("Gone", []);
gone:RemoveFromStore();
try src:CopyEntries(gone) onexception |evt.ex.fr.store| do Print(CurrentException().error);
try gone:CopyEntries(src) onexception |evt.ex.fr.store| do Print(CurrentException().error);
