// The store list and the soups of the internal store: creating, listing and finding them by name in
// any case, as stored.
stores := GetStores();
Print(Length(stores));
store := stores[0];
Print(store.version);
Print(store:GetSoupNames());
Print(store:HasSoup("Names"));
soup := store:CreateSoup("Zeta", [{structure: 'slot, path: 'name, type: 'string},
                                  {structure: 'multiSlot, path: ['last, 'first], type: ['string, 'string]}]);
Print(soup.theName);
Print(ClassOf(soup.theName));
Print(soup.indexnextuid);
Print(Length(soup._proto.indexes));
store:CreateSoup("alpha", nil);
store:CreateSoup("Mid", []);
Print(store:GetSoupNames());
Print(store:HasSoup("ZETA"));
Print(store:GetSoup("zeta") = soup);
Print(store:GetSoup("MID").theName);
Print(store:GetSoup("Nothing"));
Print(GetStores() = stores);
