// Drawing, data and debugging functions on the display: mapping a copy of a soup cursor, the text of a
// set of views, the style at an offset of a paragraph, cutting a paragraph's text (a negative start or
// count gives nothing), drawing messages clipped to a view, gray levels put back when gray shrinking
// fails, the errors of the drawing functions, and the debugging functions.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
store := GetStores()[0];
soup := store:CreateSoup("Mapped", [{structure: 'slot, path: 'n, type: 'int}]);
for i := 1 to 5 do soup:Add({n: i});
c := soup:Query({indexPath: 'n});
c:Next();
t("MapCursor", func() MapCursor(c, func(e) if e.n mod 2 = 1 then e.n * 10));
t("MapCursor entries", func() Length(MapCursor(c, nil)));
t("MapCursor none", func() MapCursor(c, func(e) nil));
t("cursor unmoved", func() c:Entry().n);
t("ExtractData", func() ExtractData([{text: "cd", viewBounds: {left: 0, top: 9, right: 1, bottom: 10}},
                                     {text: "a\tb", viewBounds: {left: 0, top: 0, right: 1, bottom: 1}},
                                     {ink: 'strokes, viewBounds: {left: 0, top: 20, right: 1, bottom: 21}},
                                     {viewStationery: 'poly, viewBounds: {left: 0, top: 30, right: 1, bottom: 31}},
                                     {viewStationery: 'number, viewBounds: {left: 0, top: 40, right: 1, bottom: 41}}],
                                    ", ", 100));
t("ExtractData limit", func() ExtractData([{text: "ab", viewBounds: {left: 0, top: 0, right: 1, bottom: 1}},
                                           {text: "cd", viewBounds: {left: 0, top: 9, right: 1, bottom: 10}}],
                                          ", ", 5));
t("ExtractRichStringFromParaSlots", func() ExtractRichStringFromParaSlots("hello", [5, 10240], 1, 3));
t("ExtractRichStringFromParaSlots negative start", func() ExtractRichStringFromParaSlots("hello", [5, 10240], -2, 3));
t("ExtractRichStringFromParaSlots negative count", func() ExtractRichStringFromParaSlots("hello", [5, 10240], 1, -3));
root := GetRoot();
AddView(root, {viewClass: 81, viewFlags: 1, text: "one two", styles: [4, 10240, 3, 11264],
               viewBounds: {left: 0, top: 0, right: 100, bottom: 20}, styleAt: func(n) GetStyleAtOffset(n)});
vars.para := root:ChildViewFrames()[Length(root:ChildViewFrames()) - 1];
t("GetStyleAtOffset", func() [vars.para:styleAt(0), vars.para:styleAt(5), vars.para:styleAt(99)]);
AddView(root, {viewClass: 74, viewFlags: 1, viewBounds: {left: 120, top: 0, right: 160, bottom: 40},
               styleAt: func(n) GetStyleAtOffset(n), paint: func(n) begin :InvertRect(0, 0, 4, 4); n * 2 end,
               fail: func() Throw('|evt.ex.msg|, "stopped"), shrink: func(b, o) GrayShrink(b, o)});
vars.box := root:ChildViewFrames()[Length(root:ChildViewFrames()) - 1];
t("GetStyleAtOffset not a paragraph", func() vars.box:styleAt(0));
t("GetStyleAtOffset no view", func() {styleAt: func(n) GetStyleAtOffset(n)}:styleAt(0));
t("DoDrawing", func() vars.box:DoDrawing('paint, [21]));
t("DoDrawing fails", func() vars.box:DoDrawing('fail, []));
t("CopyBits bad x", func() vars.box:CopyBits(nil, "1", 2, nil));
t("DrawXBitmap bad bounds", func() vars.box:DrawXBitmap(nil, nil, 0, 0));
t("DrawXBitmap negative index", func() vars.box:DrawXBitmap(nil, nil, -1, 0));
t("GrayShrink bad transform", func() vars.box:shrink(nil, {transform: [1, {left: 0, top: 0, right: 1, bottom: 1}]}));
t("GrayShrink no view", func() GrayShrink(nil, {}));
t("DrawPolygons no view", func() {DrawPolygons: root.DrawPolygons}:DrawPolygons([]));
t("DV none", func() DV({}));
t("ViewAutopsy", func() ViewAutopsy(0));
