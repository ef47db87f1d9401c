// Synchronized scrolling on the screen, over an array and over a soup. The array: paging inside a
// tall item, the next items, back onto an item exactly two view-heights tall (its second page, so that
// its end shows), and nothing at either end. The soup: entries one, two and three pages tall (the
// view's height less the overlap of twice its line spacing), children kept by their data, and the
// cursor reset at either end.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error, CurrentException().data];
  Display(label & " => ");
  Print(r);
end);
vars.userConfiguration.nofx := 4;
vars.items := foreach h in [50, 60, 10, 40, 5] collect
  {viewClass: 74, viewFlags: 1, viewBounds: RelBounds(0, 0, 10, 10), height: h};
vars.lv := {viewClass: 74, viewFlags: 1, viewBounds: RelBounds(0, 0, 40, 30), index: 0, _parent: GetRoot(),
            Scroll: func(d) begin
              local r := SyncScroll(vars.items, index, d);
              [if r then foreach x in r collect x.height, index, viewOriginY, Length(:ChildViewFrames())]
            end};
vars.lv:Open();
vars.l := vars.lv;
t("a page inside the first", func() vars.l:Scroll(0));
t("the second", func() vars.l:Scroll(1));
t("a page inside the second", func() vars.l:Scroll(1));
t("the third and fourth", func() vars.l:Scroll(1));
t("two on", func() vars.l:Scroll(2));
t("back two", func() vars.l:Scroll(-2));
t("back onto the second's last page", func() vars.l:Scroll(-1));
t("back a page", func() vars.l:Scroll(-1));
t("back onto the first's last page", func() vars.l:Scroll(-1));
t("back to its top", func() vars.l:Scroll(-1));
t("nothing before", func() vars.l:Scroll(-1));
t("not a number", func() vars.l:Scroll('down));
t("no view", func() SyncScroll(vars.items, 0, 1));

// The soup: entries are their own templates (data views), so children are found by their data.
store := GetStores()[0];
soup := store:CreateSoup("Scrolled", []);
foreach h in [20, 44, 60, 10] do
  soup:Add({viewClass: 0x1004A, viewFlags: 1, viewBounds: RelBounds(0, 0, 10, 10), height: h});
vars.cursor := soup:Query(nil);
vars.sv := {viewClass: 74, viewFlags: 1, viewBounds: RelBounds(0, 0, 40, 30), viewLineSpacing: 4, _parent: GetRoot(),
            viewOriginY: 0,
            viewSetupChildrenScript: func() begin
              local e := vars.cursor:Entry();
              self.viewChildren := if e then [e] else [];
            end,
            Scroll: func(d) begin
              local kids := :ChildViewFrames();
              SyncScroll(vars.cursor, nil, d);
              local now := :ChildViewFrames();
              [vars.cursor:Entry().height, viewOriginY, Length(now),
               Length(kids) > 0 and Length(now) > 0 and kids[0] = now[0]]
            end};
vars.sv:Open();
vars.s := vars.sv;
t("soup to the second", func() vars.s:Scroll(1));
t("soup a page into the second", func() vars.s:Scroll(1));
t("soup to the third", func() vars.s:Scroll(1));
t("soup back onto the second's last page", func() vars.s:Scroll(-1));
t("soup back a page", func() vars.s:Scroll(-1));
t("soup back to the first", func() vars.s:Scroll(-1));
t("soup nothing before the first", func() vars.s:Scroll(-1));
t("soup to the second again", func() vars.s:Scroll(1));
t("soup a page into it", func() vars.s:Scroll(1));
t("soup to the third again", func() vars.s:Scroll(1));
t("soup a page into the third", func() vars.s:Scroll(1));
t("soup another page", func() vars.s:Scroll(1));
t("soup to the last", func() vars.s:Scroll(1));
t("soup nothing after the last", func() vars.s:Scroll(1));
