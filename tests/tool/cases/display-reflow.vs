// Reflow on the display: a paragraph alone cut into pieces of one, two and three pages (the pieces
// measured by paragraph views), a final return left out, items that overlap gathered into a group
// placed relative to it, fonts unified, and the fonts a set of items uses.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
DefGlobalFn('pieces, func(groups) foreach g in groups collect g.viewChildren[0].text);
page := {left: 0, top: 0, right: 100, bottom: 24};
old := {left: 0, top: 0, right: 200, bottom: 200};
para := func(text) {viewClass: 81, viewFlags: 9, text: text, viewFont: 10240,
                     viewBounds: {left: 10, top: 10, right: 210, bottom: 30}};
t("one page", func() pieces(ReFlow([call para with ("short words")], {}, old, page)));
t("final return", func() pieces(ReFlow([call para with ("ends here\n")], {}, old, page)));
t("two lines", func() pieces(ReFlow([call para with ("one two three four five six seven eight")], {}, old, page)));
t("two pages", func() pieces(ReFlow([call para with ("one two three four five six seven eight nine ten eleven twelve")], {}, old, page)));
t("three pages", func() pieces(ReFlow([call para with ("one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen")], {}, old, page)));
t("piece bounds", func() begin
  local g := ReFlow([call para with ("one two three four five six seven eight nine ten eleven twelve")], {}, old, page);
  foreach p in g collect [p.viewChildren[0].viewBounds.left, p.viewChildren[0].viewBounds.top, p.viewChildren[0].viewBounds.right]
end);
t("unistyle all", func() begin
  local item := call para with ("ab");
  item.styles := [1, 10240, 1, 11264];
  local g := ReFlow([item], {unistyle: 'all, reflowFont: 12288}, old, page);
  [g[0].viewChildren[0].viewFont, g[0].viewChildren[0].styles]
end);
t("unistyle font", func() begin
  local item := call para with ("ab");
  item.styles := [1, 10240, 1, 9217];
  local g := ReFlow([item], {unistyle: 'font, reflowFont: 12289}, old, page);
  [g[0].viewChildren[0].viewFont, g[0].viewChildren[0].styles]
end);
t("group", func() begin
  local g := ReFlow([{viewBounds: {left: 20, top: 30, right: 60, bottom: 70}},
                     {viewBounds: {left: 50, top: 60, right: 90, bottom: 100}},
                     {viewBounds: {left: 0, top: 300, right: 10, bottom: 310}}],
                    {graphicsGutter: 0, viewLineSpacing: 2}, old, {left: 0, top: 0, right: 100, bottom: 400});
  foreach group in g collect [group.viewJustify, group.viewLineSpacing,
                              foreach c in group.viewChildren collect c.viewBounds]
end);
t("bad bounds", func() ReFlow([], {}, nil, page));
t("preflight", func() ReflowPreflight([{viewFont: 10240, styles: [2, 11264, 3, 10240]}, {styles: 9217}]));
t("preflight none", func() ReflowPreflight(nil));
