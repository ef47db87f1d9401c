// Soup definitions behind a union soup: registering, the member made from the definition with its
// init hook, the definition kept in the soup's info after unregistering, and the discontinued Add.
store := GetStores()[0];
u := RegUnionSoup('myApp, {name: "Defined", indexes: [{structure: 'slot, path: 'labels, type: 'tags}], initHook: func(soup, def) Print("init " & soup:GetName())});
Print(u:GetName());
Print(u:HasTags());
Print(GetSoupDef("Defined").name);
Print(GetSoupIndexesFromSoupDef("Defined")[0].type);
m := u:GetMember(store);
Print(m:GetName());
Print(m:GetInfo('soupDef).name);
Print(Length(u:GetSoupList()));
u:AddToDefaultStore({name: "x"});
Print(u:GetSize() > 0);
UnRegUnionSoup("Defined", 'myApp);
Print(GetSoupDef("Defined").name);
Print(Length(UnionSoupRegistry));
u:Add({name: "y"});
