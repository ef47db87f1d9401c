// A keyboard drawn on the screen: taps on its keys post their characters to the key view, key codes
// go through the keyboard mapping with a sticky shift that changes the legends, text keys post each
// character, and a keyboard with no view to take its keys beeps. The screen is kept with shift down.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
// A tap; the recognition areas kept from the last one are dropped first (views open and close here).
DefGlobalFn('tap, func(x, y) begin PurgeAreaCache(); PenDown(x, y); PenUp(); IdleStrokes() end);
vars.log := [];
vars.kv := {viewClass: 74, viewFlags: 0x1201, viewBounds: RelBounds(0, 0, 100, 16), _parent: GetRoot(),
            viewKeyDownScript: func(c, k) begin AddArraySlot(vars.log, c); true end};
vars.kv:Open();
vars.k := vars.kv;
SetKeyView(vars.k, 0);
// Row 1: the keys of codes 0, 1 and 2 (legends from the mapping) and a key giving "hi"; row 2: shift
// (hilited while the pen is on it and while it is down) and a wide space bar.
vars.board := {viewClass: 79, viewFlags: 0x201, viewBounds: RelBounds(0, 20, 100, 40), _parent: GetRoot(),
               keyResultsAreKeycodes: true,
               keyDefinitions: [[8, 8, nil, 0, 0x00900808, nil, 1, 0x00900808, nil, 2, 0x00900808,
                                 "hi", "hi", 0x00900C08],
                                [8, 8, "shift", 56, 0x10900C08, nil, 49, 0x01A01A08]]};
vars.board:Open();
t("a", func() begin tap(10, 30); vars.log end);
t("hi", func() begin tap(80, 30); vars.log end);
t("shift", func() begin tap(10, 50); IsKeyDown(56, nil) end);
t("A", func() begin tap(10, 30); vars.log end);
t("shift let go", func() IsKeyDown(56, nil));
t("space", func() begin tap(60, 50); vars.log end);
t("s", func() begin tap(30, 30); vars.log end);
t("between the keys", func() begin tap(99, 30); vars.log end);
vars.beeps := 0;
GetRoot().SysBeep := func() vars.beeps := vars.beeps + 1;
vars.lone := {viewClass: 79, viewFlags: 0x201, viewBounds: RelBounds(80, 0, 20, 16), _parent: GetRoot(),
              keyReceiverView: 'nowhere, keyResultsAreKeycodes: true,
              keyDefinitions: [[8, 8, nil, 3, 0x00900808]]};
vars.k:Close();
t("key view", func() GetKeyView());
t("no receiver", func() begin vars.lone:Open(); tap(85, 5); [vars.beeps, vars.log] end);
// Shift down: its key is hilited and the legends from the mapping are capitals.
t("shift again", func() begin tap(10, 50); IsKeyDown(56, nil) end);
