// Pop-up pick lists opened by DoPopup: texts, separators, marks, icons and grids; picks and cancels by
// keys (arrows, return, Escape, type-select); scrolling a long list; dismissing stacked pop-ups.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
vars.log := [];
vars.ctx := {pickActionScript: func(i) AddArraySlot(vars.log, ['picked, if IsFrame(i) then [i.index, i.x, i.y] else i]),
             pickCancelledScript: func() AddArraySlot(vars.log, 'cancelled)};
DefGlobalFn('key, func(code) begin KeyEvent(code, true); KeyEvent(code, nil) end);
t("KeyboardConnect", func() KeyboardConnect(true));
t("DoPopup", func() begin
  local p := GetRoot():DoPopup(["Apple", 'pickseparator, {item: "Banana", mark: $x}, {item: "Cherry", pickable: nil},
                      "Blueberry"], 10, 20, vars.ctx);
  local b := p:GlobalBox();
  [b.left, b.top, b.bottom - b.top, p.pickItemsMarkable]
end);
t("GetPopup is it", func() GetPopup() <> nil);
// Down twice skips the separator; return picks Banana.
key(125); key(125); key(36);
t("after return", func() vars.log);
t("no pop-up left", func() GetPopup());
vars.log := [];
t("DoPopup again", func() GetRoot():DoPopup(["one", "two", "three", "tree"], 10, 20, vars.ctx) <> nil);
// Type-select: t, r picks "tree".
key(17); key(15); key(36);
t("after type-select", func() vars.log);
vars.log := [];
t("DoPopup to cancel", func() GetRoot():DoPopup(["one", "two"], 10, 20, vars.ctx) <> nil);
key(53);
t("after Escape", func() vars.log);
t("no pop-up after Escape", func() GetPopup());
vars.log := [];
vars.grid := {picture: MakeBitmap(16, 16, nil), bounds: {left: 0, top: 0, right: 16, bottom: 16},
              width: 2, height: 2};
t("DoPopup grid", func() GetRoot():DoPopup(["first", vars.grid], 10, 20, vars.ctx) <> nil);
key(125); key(125); key(124); key(125); key(36);
t("after grid pick", func() vars.log);
vars.log := [];
// A long list is cut to the area and scrolls by pages.
vars.many := [];
for i := 1 to 40 do AddArraySlot(vars.many, "item " & i);
t("long list", func() begin
  local p := GetRoot():DoPopup(vars.many, 10, 20, vars.ctx);
  local b := p:GlobalBox();
  [b.bottom - b.top, p:PickViewGetScollerValues()]
end);
t("PickViewScroll down", func() begin GetPopup():PickViewScroll('down); GetPopup():PickViewGetScollerValues() end);
t("PickViewScroll up", func() begin GetPopup():PickViewScroll('up); GetPopup():PickViewGetScollerValues() end);
t("PickViewKeyDown", func() GetPopup():PickViewKeyDown($\u001B, 0));
t("after PickViewKeyDown escape", func() vars.log);
t("no pop-up", func() GetPopup());
// Two pop-ups stacked: DismissPopup closes both.
t("stack", func() begin
  GetRoot():DoPopup(["a"], 10, 20, vars.ctx);
  local p := GetRoot():DoPopup(["b"], 10, 40, vars.ctx);
  [GetPopup() = p, GetPopup().popup <> nil]
end);
t("DismissPopup", func() DismissPopup());
t("after DismissPopup", func() GetPopup());
t("ClearPopup", func() ClearPopup());
t("bad key", func() {_proto: @84}:PickViewKeyDown(65, 0));
