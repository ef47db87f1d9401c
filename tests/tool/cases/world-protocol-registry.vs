// The protocol registry from scripts: a walk visits every class once; classes found by name with their
// names, version and capabilities; a frame whose address slot a script wrote names nothing; a
// dispatch without a live instance or with selector 0 fails with -10005.
seed := ClassInfoRegistrySeed();
Print(IsInteger(seed));
count := 0;
seen := {};
c := NextClassInfo(nil, seed);
while c do begin
  count := count + 1;
  local key := Intern(c:InterfaceName() & ":" & c:ImplementationName());
  if seen.(key) then Print("twice " & key);
  seen.(key) := true;
  c := NextClassInfo(c, seed);
end;
Print(count > 5);
r := ClassInfoByName("TClassInfoRegistry", nil, nil);
Print(r:InterfaceName());
Print(r:ImplementationName());
Print(IsInteger(r:Version()));
Print(ClassInfoByName("NoSuchInterface", nil, nil));
Print(NewByName("NoSuchInterface", nil, nil));
forged := {_proto: r, _classinfo: 4096};
Print(forged:InterfaceName());
Print(forged:New());
fake := {_instance: 1234, _parent: r, Dispatch: r.New};
try DispatchProtocol([], [], 1, 'long) onexception |evt.ex.fr| do Print(CurrentException().error);
Print(NextClassInfo(forged, seed));
