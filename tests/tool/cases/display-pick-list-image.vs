// What an open pick list and a clipboard's label look like: a text item, a gray and a black
// separator, a marked item selected by the down arrow, and a label at the left edge.
KeyboardConnect(true);
SetClipboard({label: "Clip", types: [], data: [], bounds: {left: 0, top: 0, right: 10, bottom: 10},
              xy: {x: 0, y: 70}});
GetRoot():DoPopup(["One", 'pickseparator, {item: "Two", mark: $x}, 'picksolidseparator, "Three"], 30, 5, {});
KeyEvent(125, true); KeyEvent(125, nil); KeyEvent(125, true); KeyEvent(125, nil);
RefreshViews();
Print(GetPopup() <> nil);
