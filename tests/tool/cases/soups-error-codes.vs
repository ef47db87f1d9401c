// The error codes a script reaches through entries, soups and stores, each with what it left behind;
// and the card-slot functions, which answer nil where no card-store manager runs.
store := GetStores()[0];
func Code(f) begin
  try
    call f with ()
  onexception |evt.ex.fr.store| do
    return CurrentException().error
  onexception |evt.ex.fr| do
    return CurrentException().data.errorCode;
  'done
end;
soup := store:CreateSoup("Errors", [{structure: 'slot, path: 'n, type: 'int}]);
kept := soup:Add({n: 1});
// A key of the wrong class for its index: the soup keeps only the first entry.
Print(Code(func() soup:Add({n: "one"})));
Print(soup:GetNextUID());
// Proxy entries: a store entry is not a proxy, a frame not an entry.
Print(Code(func() EntryHandler(kept)));
Print(Code(func() EntryCachedObject({})));
Print(Code(func() EntrySetHandler(kept, {})));
Print(Code(func() EntrySetCachedObject(3, {})));
proxy := NewProxyEntry({}, {p: 1});
Print(EntryCachedObject(proxy));
EntrySetCachedObject(proxy, {p: 2});
Print(EntryCachedObject(proxy));
// Entry operations given something that is not an entry.
Print(Code(func() EntryChange({n: 2})));
Print(Code(func() EntryUniqueID("x")));
// Not a frame where a frame is needed; the internal store takes no password.
Print(Code(func() soup:Add(5)));
Print(store:SetPassword(nil, "secret"));
Print(store:HasPassword());
// Flags that are not an integer make marking the soup changed fail; the entry stays as stored.
soup:SetFlags('bad);
kept.n := 5;
Print(Code(func() EntryChange(kept)));
EntryUndoChanges(kept);
Print(kept.n);
soup:SetFlags(0);
// A soup removed from its store: its entries become plain frames, the soup is no longer valid.
other := store:CreateSoup("Gone", nil);
lost := other:Add({m: 1});
lost.m := 2;
other:RemoveFromStore();
Print(IsSoupEntry(lost));
Print(lost);
Print(Code(func() other:GetSignature()));
Print(Code(func() other:Add({m: 3})));
// A dead store frame, and an entry of the store it was.
fresh := store:Erase();
Print(Code(func() store:GetSoupNames()));
Print(Code(func() EntryChange(kept)));
Print(Code(func() store:Lock()));
Print(fresh:GetSoupNames());
// No card-store manager: no slot, no type, no stores.
Print(GetStoreCardSlot());
Print(GetStoreCardType());
Print(GetCardSlotStores(0));
