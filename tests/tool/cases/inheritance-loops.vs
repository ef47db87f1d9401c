// A `_proto` or `_parent` chain that loops back ends every lookup along it with the interpreter's
// error -48812, instead of running for ever.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do begin
    local e := CurrentException();
    r := if e.data then [e.name, e.data] else [e.name, e.error];
  end;
  Display(label & " => ");
  Print(r);
end);
x := {a: 1};
x._proto := x;
t("a slot that the frame has", func() x.a);
t("a path through _proto", func() x.nothing);
t("a send of a missing message", func() x:nothing());
t("a send if defined", func() x:?nothing());
y := {b: 2, _parent: nil};
z := {_parent: y};
y._parent := z;
y.read := func() nothing;
y.write := func() nothing := 5;
t("a variable through _parent", func() y:read());
t("an assignment through _parent", func() y:write());
p := {_proto: {}};
p._proto._proto := p;
p.m := func() inherited:nothing();
t("an inherited send of a missing message", func() p:m());
Print("done");
