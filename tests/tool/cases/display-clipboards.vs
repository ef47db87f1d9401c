// Clipboards set and read by scripts: the label form and its pins, the clipboard's frame, the icons,
// removing the front clipboard, and the edit command function on a view and on a frame without one.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
t("GetClipboard none", func() GetClipboard());
t("GetClipboardIcon none", func() GetClipboardIcon());
vars.clip := {label: "Groceries\tand\rmore things to buy", types: [['text]], data: [[{text: "milk"}]],
              bounds: {left: 10, top: 10, right: 60, bottom: 40}, bits: nil, xy: {x: 500, y: 100}};
t("SetClipboard", func() SetClipboard(vars.clip) = vars.clip);
t("GetClipboard", func() begin
  local c := GetClipboard();
  [c.label, c.types, c.data, c.bounds, c.bits]
end);
t("icon", func() begin
  local i := GetClipboardIcon()[0];
  [i.pin, i.viewFlags, i.viewFormat, i.viewBounds.right]
end);
t("second clipboard", func() begin
  SetClipboard({label: "Two", types: [], data: [], bounds: {left: 0, top: 0, right: 10, bottom: 10}});
  [Length(GetClipboardIcon()), GetClipboard().label]
end);
t("SetClipboard nil", func() SetClipboard(nil));
t("after removing", func() GetClipboard());
t("SetClipboard bad xy", func() SetClipboard({label: "x", xy: {x: "far", y: 0}}));
// A view that takes the clipboard's methods (@84) as its proto.
vars.v := {_proto: @84, viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 20, bottom: 20},
           _parent: GetRoot()};
vars.v:Open();
t("ClipboardCommand", func() begin
  local c := GetRoot():ChildViewFrames();
  c[Length(c) - 1]:ClipboardCommand(0)
end);
t("ClipboardCommand no view", func() begin
  local f := {ClipboardCommand: @84.ClipboardCommand};
  f:ClipboardCommand(0)
end);
