// Views shown and hidden with their effects, with `nofx` unset and set, the slide, reveal and delete
// effects of the view methods, and the effect functions on a frame whose view is closed (they do
// nothing). The screen at the end shows the one view left: a black band in a framed box.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().message];
  Display(label & " => ");
  Print(r);
end);
vars.banded := {viewClass: 74, viewFlags: 0, viewFormat: 0x151, viewBounds: RelBounds(10, 10, 40, 30),
                viewEffect: 0x20000, _parent: GetRoot(),
                viewChildren: [{viewClass: 74, viewFlags: 1, viewFormat: 0x5,
                                viewBounds: RelBounds(0, 10, 40, 10)}]};
t("Open hidden", func() AddView(GetRoot(), vars.banded) <> nil);
vars.v := GetRoot():ChildViewFrames()[Length(GetRoot():ChildViewFrames()) - 1];
t("show with the effect", func() vars.v:show());
t("visible", func() Visible(vars.v));
t("Hide with the effect", func() vars.v:Hide());
t("Effect 0xA0000 showing", func() vars.v:Effect(0xA0000, nil, nil, 'show, []));
t("SlideEffect up", func() vars.v:SlideEffect(-8, 0, nil, nil, nil));
t("RevealEffect", func() vars.v:RevealEffect(6, {left: 0, top: 0, right: 40, bottom: 10}, nil, nil, nil));
vars.userConfiguration.nofx := 0xF;
t("Hide with nofx", func() vars.v:Hide());
t("show with nofx", func() vars.v:show());
vars.userConfiguration.nofx := nil;
// A frame whose view has been closed: it still finds the view methods through its parent.
vars.gone := {viewClass: 74, viewFlags: 1, viewBounds: RelBounds(0, 0, 4, 4), _parent: GetRoot()};
t("Effect without a view", func() vars.gone:Effect(0x20000, nil, nil, nil, nil));
t("SlideEffect without a view", func() vars.gone:SlideEffect(4, 1, nil, nil, nil));
t("delete without a view", func() vars.gone:delete(nil, nil));
t("RefreshViews", func() RefreshViews());
