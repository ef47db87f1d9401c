// Queries with each slot of a query spec, and the errors of a bad query.
store := GetStores()[0];
soup := store:CreateSoup("Queries", [{structure: 'slot, path: 'n, type: 'int},
                                     {structure: 'slot, path: 'name, type: 'string},
                                     {structure: 'slot, path: 'r, type: 'real},
                                     {structure: 'slot, path: 'kind, type: 'symbol},
                                     {structure: 'multiSlot, path: ['kind, 'n], type: ['symbol, 'int]}]);
names := ["apple pie", "Banana split", "cherry tart", "date loaf", "elder flower", "fig roll",
          "grape jelly", "apple crumble"];
for i := 0 to Length(names) - 1 do
  soup:Add({n: i * 10, name: names[i], r: i / 4, kind: if i mod 2 = 0 then 'even else 'odd,
            note: "note " & names[i]});
func Walk(cursor) begin
  local e := cursor:entry();
  local out := [];
  while e do begin AddArraySlot(out, e.n); e := cursor:next(); end;
  out
end;
Print(Walk(soup:Query(nil)));
Print(Walk(soup:Query({indexPath: 'name})));
Print(Walk(soup:Query({indexPath: 'n, beginKey: 20, endKey: 50})));
Print(Walk(soup:Query({indexPath: 'n, beginExclKey: 20, endExclKey: 50})));
Print(Walk(soup:Query({indexPath: 'r, beginKey: 0.5, endExclKey: 1.25})));
Print(Walk(soup:Query({indexPath: 'kind, beginKey: 'ODD})));
Print(Walk(soup:Query({indexPath: ['kind, 'n], endKey: ['even]})));
Print(Walk(soup:Query({indexPath: ['kind, 'n], beginExclKey: ['even]})));
Print(Walk(soup:Query({indexPath: 'n, startKey: 35})));
Print(soup:Query({indexPath: 'n, startKey: 35}):reset().n);
Print(Walk(soup:Query({words: "apple"})));
Print(Walk(soup:Query({words: ["app", "pie"]})));
Print(Walk(soup:Query({words: "app", entirewords: true})));
Print(Walk(soup:Query({words: "apple", entirewords: true})));
Print(Walk(soup:Query({text: "LL"})));
Print(Walk(soup:Query({indexPath: 'n, IndexValidTest: func(k) k > 40})));
Print(Walk(soup:Query({validTest: func(e) StrPos(e.name, "a", 0) = 0})));
Print(Walk(soup:Query({indexPath: 'n, endTest: func(e) e.n > 30})));
c := soup:Query({indexPath: 'n, endTest: func(e) e.n < 30});
Print(c:ResetToEnd().n);
Print(Walk(soup:Query({indexPath: 'name, beginKey: "b", secorder: true})));
// Tags.
tagged := store:CreateSoup("Tagged", [{structure: 'slot, path: 'tags, type: 'tags}]);
tagged:Add({n: 1, tags: 'red});
tagged:Add({n: 2, tags: ['red, 'blue]});
tagged:Add({n: 3, tags: 'blue});
tagged:Add({n: 4});
Print(Walk(tagged:Query({tagspec: {all: 'red}})));
Print(Walk(tagged:Query({tagspec: {any: ['red, 'blue]}})));
Print(Walk(tagged:Query({tagspec: {none: 'red}})));
Print(Walk(tagged:Query({tagspec: {equal: ['blue, 'red]}})));
Print(Walk(tagged:Query({tagspec: {all: 'green}})));
// A cursor on an entry whose tags change so that it fails the query moves on.
tc := tagged:Query({tagspec: {any: 'red}});
e := tc:entry();
e.tags := 'blue;
EntryChange(e);
Print(tc:entry().n);
// Errors.
func Error(spec) try soup:Query(spec) onexception |evt.ex.fr.store| do CurrentException().error;
Print(Error({indexPath: 'missing}));
Print(Error({tagspec: {any: 'red}}));
Print(Error({indexPath: 'tags, tagspec: {any: 'red}}));
try tagged:Query({indexPath: 'tags}) onexception |evt.ex.fr.store| do Print(CurrentException().error);
try soup:Query("spec") onexception |evt.ex.fr.type| do Print(CurrentException().data.errorCode);
try soup:Query(5) onexception |evt.ex.fr.type| do Print(CurrentException().data.errorCode);
try soup:Query($a) onexception |evt.ex.fr.type| do Print(CurrentException().data.errorCode);
try soup:Query({indexPath: 'n, beginKey: "x"}) onexception |evt.ex.fr.store| do
  Print(CurrentException().error);
c := soup:Query({indexPath: 'n});
try c:move("x") onexception |evt.ex.fr.type| do Print(CurrentException().data.errorCode);
bad := Clone(c);
bad.tcursor := "x";
try bad:next() onexception |evt.ex.fr.type| do Print(CurrentException().data.errorCode);
gone := store:CreateSoup("Gone", []);
gone:RemoveFromStore();
try gone:Query(nil) onexception |evt.ex.fr.store| do Print(CurrentException().error);
