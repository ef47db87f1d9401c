// Text wider than a 16-bit coordinate, and paragraphs too narrow for a character. StrWidth holds a width
// past 32,767 pixels at 32,767 instead of wrapping to a negative one; 5,462 characters posted into an
// edit view make one paragraph that keeps them all. Paragraphs that grow with their text but are 0 wide,
// or whose right edge lies left of their left one, lay out at once and keep their text.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
vars.xs := "";
for i := 1 to 5462 do vars.xs := vars.xs & "x";
t("widths", func() [StrWidth("x"), StrWidth(SubStr(vars.xs, 0, 5000)), StrWidth(vars.xs)]);
t("posted into an edit view", func() begin
  local e := {viewClass: 77, viewFlags: 0x0A01, viewBounds: RelBounds(0, 0, 160, 96), _parent: GetRoot()};
  e:Open();
  SetKeyView(e, 0);
  PostKeyString(e, vars.xs);
  RefreshViews();
  foreach c in e:ChildViewFrames() collect [c.viewClass, StrLen(c.text) = 5462];
end);
t("0 wide", func() begin
  local p := AddStepView(GetRoot(), {viewClass: 81, viewFlags: 0x1A09, viewBounds: RelBounds(10, 100, 0, 20),
                                     text: "hello world"});
  RefreshViews();
  p.text
end);
t("right of left", func() begin
  local p := AddStepView(GetRoot(), {viewClass: 81, viewFlags: 0x1A09,
                                     viewBounds: {left: 50, top: 100, right: 40, bottom: 120}, text: "abc"});
  RefreshViews();
  p.text
end);
