// Scripts open, show, hide, close and toggle views from templates, add and remove child views with
// their templates, ask for their boxes, reorder them and tie them, read and set their values; misuse of
// a closing view is reported through the BadWickedNaughtyZoop the case defines. The screen at the end
// shows the two views left open: a black square in front of a gray one.
DefGlobalFn('front, func() begin local c := GetRoot():ChildViewFrames(); c[Length(c) - 1] end);
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().message];
  Display(label & " => ");
  Print(r);
end);
DefGlobalFn('BadWickedNaughtyZoop, func(code, value) Print(['zoop, code]));
DefGlobalFn('box, func(b) if b then [b.left, b.top, b.right, b.bottom]);
vars.gray := {viewClass: 74, viewFlags: 1, viewFormat: 0x3, viewBounds: RelBounds(4, 4, 30, 30),
              _parent: GetRoot()};
vars.black := {viewClass: 74, viewFlags: 1, viewFormat: 0x5, viewBounds: RelBounds(20, 20, 30, 30),
               _parent: GetRoot()};
vars.child := {viewClass: 74, viewFlags: 1, viewBounds: RelBounds(2, 3, 5, 5)};
t("Open gray", func() vars.gray:Open());
vars.g := vars.gray;
t("Visible", func() Visible(vars.g));
t("Open again", func() vars.g:Open());
t("GlobalBox", func() box(vars.g:GlobalBox()));
t("LocalBox", func() box(vars.g:LocalBox()));
t("Hide", func() vars.g:Hide());
t("Visible after Hide", func() Visible(vars.g));
t("show", func() vars.g:show());
t("AddView", func() box(AddView(vars.g, vars.child):GlobalBox()));
t("children", func() Length(vars.g:ChildViewFrames()));
t("templates", func() Length(vars.g.viewChildren));
t("RemoveView by template", func() RemoveView(vars.g, vars.child));
t("children after", func() Length(vars.g:ChildViewFrames()));
t("Open black", func() vars.black:Open());
vars.b := vars.black;
t("MoveBehind", func() vars.b:MoveBehind(vars.g));
t("front is gray", func() front() = vars.g);
t("MoveBehind nil", func() vars.b:MoveBehind(nil));
t("front is black", func() front() = vars.b);
t("TieViews", func() TieViews(vars.g, vars.b, 'Moved));
t("viewTie", func() [Length(vars.g.viewTie), vars.g.viewTie[0] = vars.b, vars.g.viewTie[1]]);
t("SetValue", func() SetValue(vars.b, 'viewFormat, 0x5));
t("GetValue", func() GetValue(vars.b, 'viewFormat, nil));
t("GetFlags", func() GetFlags(vars.b));
t("TableLookup", func() TableLookup(['a, 1, 'b, 2, 9], 'b));
t("UnionPoint", func() box(UnionPoint(nil, 5, 7)));
t("UnionPoint of what is no rectangle", func() [UnionPoint(5, 1, 1), UnionPoint("abc", 1, 1),
                                               UnionPoint([1, 2], 1, 1), UnionPoint({left: 1}, 1, 1)]);
t("DirtyBox and RevealEffect of what is no rectangle", func() [vars.b:DirtyBox(5),
                                                              vars.b:RevealEffect(3, "x", nil, nil, nil)]);
t("BubbleArraySlot", func() BubbleArraySlot(['a, 'b, 'c, 'd], 0, 2));
vars.toggled := {viewClass: 74, viewFlags: 1, viewBounds: RelBounds(40, 4, 10, 10), _parent: GetRoot()};
t("Toggle opens a template", func() vars.toggled:Toggle());
t("front is the toggled view", func() box(front():GlobalBox()));
t("Toggle closes it", func() vars.toggled:Toggle());
t("front is black again", func() front() = vars.b);
vars.closing := {viewClass: 74, viewFlags: 1, viewBounds: RelBounds(0, 0, 2, 2), _parent: GetRoot(),
                 viewSetupFormScript: func() begin Print(['first, :close()]); :close() end};
t("close inside its set-up", func() vars.closing:Open());
t("close a frame without a view", func() {_parent: GetRoot()}:close());
t("show a frame without a view", func() {_parent: GetRoot()}:show());
t("RefreshViews", func() RefreshViews());
