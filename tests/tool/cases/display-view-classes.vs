// Views of the view classes opened from templates by the view functions: a text view whose text a
// script changes with SetValue, a math expression, a picture view without a picture and an edit view
// whose caret a script places. The screen at the end shows the changed text over the edit view.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().message];
  Display(label & " => ");
  Print(r);
end);
DefGlobalFn('front, func() begin local c := GetRoot():ChildViewFrames(); c[Length(c) - 1] end);
vars.edit := {viewClass: 77, viewFlags: 0x1201, viewFormat: 0x151, viewBounds: RelBounds(2, 30, 60, 30),
              _parent: GetRoot()};
t("Open edit", func() vars.edit:Open());
vars.e := vars.edit;
vars.e.Place := func(x, y) PositionCaret(x, y, nil);
t("PositionCaret", func() vars.e:Place(10, 10));
t("GetFlags edit", func() GetFlags(vars.e));
vars.text := {viewClass: 98, viewFlags: 1, viewBounds: RelBounds(2, 2, 60, 14), text: "Hi",
              _parent: GetRoot()};
t("Open text", func() vars.text:Open());
vars.x := vars.text;
t("GetValue text", func() GetValue(vars.x, 'text, nil));
t("SetValue text", func() SetValue(vars.x, 'text, "Yo"));
t("GetValue again", func() GetValue(vars.x, 'text, nil));
vars.pict := {viewClass: 76, viewFlags: 1, viewBounds: RelBounds(40, 2, 10, 10), _parent: GetRoot()};
t("Open picture", func() vars.pict:Open());
t("picture box", func() begin local b := vars.pict:GlobalBox(); [b.left, b.top, b.right, b.bottom] end);
t("close picture", func() vars.pict:close());
vars.math := {viewClass: 84, viewFlags: 1, viewBounds: RelBounds(2, 16, 30, 12), _parent: GetRoot()};
t("Open math", func() vars.math:Open());
t("math is front", func() GetFlags(front()));
t("close math", func() vars.math:close());
t("front is text", func() front() = vars.x);
t("RefreshViews", func() RefreshViews());
