// How deep a tree of views may be. A template among its own step children, and two templates that list
// each other, are refused as templates that cannot be built; a branch of 2,000 nested views builds; a
// branch of 100,000 (with a heap that holds it) ends in evt.ex.outofmem before the C stack runs out.
// What is refused leaves no view and no template behind on the root view.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
DefGlobalFn('box, func() {viewClass: 74, viewFlags: 1, viewBounds: RelBounds(0, 0, 5, 5)});
DefGlobalFn('chain, func(n) begin
  local top := box();
  local last := top;
  for i := 2 to n do begin
    local next := box();
    last.stepChildren := [next];
    last := next
  end;
  top
end);
DefGlobalFn('depth, func(v) begin
  local d := 0;
  while v do begin
    local k := v:ChildViewFrames();
    v := if Length(k) > 0 then k[0];
    d := d + 1
  end;
  d
end);
root := GetRoot();
t("itself", func() begin local s := box(); s.stepChildren := [s]; AddStepView(root, s) end);
t("each other", func() begin
  local a := box();
  local b := box();
  a.viewChildren := [b];
  b.stepChildren := [a];
  AddStepView(root, a)
end);
t("left behind", func() [Length(root:ChildViewFrames()), root.stepChildren]);
t("2,000 deep", func() depth(AddStepView(root, chain(2000))));
t("100,000 deep", func() AddStepView(root, chain(100000)));
t("left behind", func() [Length(root:ChildViewFrames()), Length(root.stepChildren)]);
