// Objects that carry host addresses, added to a soup and read back once the collector has dropped
// them: a native function is bound to its host function again; a store frame, a soup and a cursor
// come back dead, their methods failing with the soups' errors; a native of no row is refused.
store := GetStores()[0];
s := store:CreateSoup("Holder", []);
s:Add({m: functions.StrLen});
gc();
Print(call s:Query({}):entry().m with ("abc"));
other := store:CreateSoup("Other", []);
other:Add({n: 1});
s:AddFlushed(store);
s:AddFlushed({soup: other, cursor: other:Query({}), getName: store._parent.GetName});
try s:Add({f: functions.HostVSProfileStart}) onexception |evt.ex.fr.store| do Print(CurrentException().error);
gc();
c := s:Query({});
Print(call c:entry().m with ("abcd"));
c:Next();
e := c:entry();
try e:GetName() onexception |evt.ex.fr.store| do Print(CurrentException().error);
try e:GetSoupNames() onexception |evt.ex.fr.store| do Print(CurrentException().error);
c:Next();
e := c:entry();
try e.soup:Add({n: 2}) onexception |evt.ex.fr.store| do Print(CurrentException().error);
try e.soup:Query({}) onexception |evt.ex.fr.store| do Print(CurrentException().error);
try e.cursor:Next() onexception |evt.ex| do Print(CurrentException().error);
try e.cursor:Entry() onexception |evt.ex| do Print(CurrentException().error);
try e:getName() onexception |evt.ex.fr.store| do Print(CurrentException().error);
Print(c:Next());
Print(other:Query({}):entry().n);
