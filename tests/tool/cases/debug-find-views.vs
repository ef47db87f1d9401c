// Debug finds open views and their templates' children from the root view: by a view's `debug` name
// (exactly), by the hash of a name in a `debug` integer (any case), by `text`, and by paths of names and
// child indexes; a path stops at its first miss.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
vars.inner := {viewClass: 74, viewFlags: 1, viewBounds: RelBounds(2, 3, 5, 5), debug: "innerView"};
vars.label := {viewClass: 74, viewFlags: 1, viewBounds: RelBounds(8, 3, 5, 5), text: "Total"};
vars.odd := {viewClass: 74, viewFlags: 1, viewBounds: RelBounds(14, 3, 5, 5), text: 12,
             viewChildren: [{viewClass: 74, viewFlags: 1, viewBounds: RelBounds(0, 0, 2, 2), debug: "deep"}]};
// A child template without the visible flag has no view while its parent is open: the search of open
// views passes it by, a path through it searches its templates.
vars.hidden := {viewClass: 74, viewFlags: 0, viewBounds: RelBounds(20, 3, 5, 5), viewChildren: [vars.odd]};
// 16809 is the hash of "outerview".
vars.outer := {viewClass: 74, viewFlags: 1, viewBounds: RelBounds(4, 4, 30, 30), _parent: GetRoot(),
               debug: 16809, viewChildren: [vars.inner, vars.label, vars.hidden]};
t("before it opens", func() Debug("outerview"));
vars.outer:Open();
t("hash, upper case", func() Debug("OUTERVIEW").debug);
t("hash, mixed case", func() Debug("OuterView").viewBounds = vars.outer.viewBounds);
t("the view frame", func() Debug("outerview").viewChildren = vars.outer.viewChildren);
t("debug string", func() Debug("innerView").debug);
t("debug string, other case", func() Debug("innerview"));
t("by text", func() Debug("Total").text);
t("path of names", func() Debug(["outerView", "innerView"]).debug);
t("path with an index", func() Debug(["outerView", 1]).text);
t("index of a closed template", func() Debug(["outerView", 2]) = vars.hidden);
t("index out of range", func() Debug(["outerView", 3]));
t("path stops at a miss", func() Debug(["nowhere", "innerView"]));
t("nowhere", func() Debug("nowhere"));
t("not among the open views", func() Debug("deep"));
t("a text that is no string", func() Debug(["outerView", 2, "Zip"]));
t("past it, into its children", func() Debug(["outerView", 2, "deep"]).debug);
