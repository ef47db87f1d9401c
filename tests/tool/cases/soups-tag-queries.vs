// Queries by tags: equal, all, any and none, untagged entries, unknown tags, cursors that encode
// their tags again when tags are added, and the refusals.
store := GetStores()[0];
soup := store:CreateSoup("TagQueries", [{structure: 'slot, path: 'labels, type: 'tags, tags: ['work, 'home]}]);
soup:Add({name: "w", labels: ['work]});
soup:Add({name: "wh", labels: ['work, 'home]});
soup:Add({name: "h", labels: 'home});
soup:Add({name: "none"});
names := func(spec) begin
  local c := soup:Query({type: 'index, tagspec: spec});
  local result := [];
  local e := c:Entry();
  while e do begin AddArraySlot(result, e.name); e := c:Next() end;
  result
end;
Print(call names with ({equal: ['work]}));
Print(call names with ({equal: []}));
Print(call names with ({all: ['work, 'home]}));
Print(call names with ({all: ['work, 'garden]}));
Print(call names with ({any: ['work, 'garden]}));
Print(call names with ({any: 'home}));
Print(call names with ({none: ['work]}));
Print(call names with ({none: ['work], any: ['home]}));
try call names with ({other: ['work]}) onexception |evt.ex.fr.store| do Print(CurrentException().error);
try call names with ({any: [3]}) onexception |evt.ex.fr| do Print(CurrentException().data.errorCode);
c := soup:Query({type: 'index, tagspec: {any: ['garden]}});
Print(c:Entry());
soup:Add({name: "g", labels: ['garden]});
Print(soup:GetTags());
Print(c:Reset().name);
soup:RemoveTags(['home]);
Print(call names with ({any: ['work, 'home]}));
soup:ModifyTag('work, 'office);
Print(call names with ({equal: ['office]}));
Print(call names with ({none: ['office, 'garden]}));
plain := store:CreateSoup("NoTags", []);
try plain:Query({type: 'index, tagspec: {any: ['x]}}) onexception |evt.ex.fr.store| do Print(CurrentException().error);
