// Key commands on views and along their key chains, and the keyboard functions for scripts: finding,
// sending, matching, gathering and grouping commands, adding and blocking them, commands fired by keys,
// chains that come back on themselves, the soft key map, translation with a dead key, and posting keys.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
DefGlobalFn('messages, func(commands) foreach c in commands collect c.keyMessage);
vars.log := [];
vars.kv := {viewClass: 74, viewFlags: 0x1201, viewBounds: RelBounds(0, 0, 40, 20), _parent: GetRoot(),
            _keyCommands: [{char: $\u0008, keyMessage: 'DoSave},
                           {char: $s, modifiers: 0x2000000, keyMessage: 'DoSave, name: "Save",
                            category: "File"},
                           {char: $z, modifiers: 0x2000000, keyMessage: 'DoUndo, name: "Undo"},
                           {char: $w, modifiers: 0x2000000, keyMessage: 'DoClose, name: "Close",
                            category: "File"}],
            DoSave: func(v) begin AddArraySlot(vars.log, 'saving); 'saved end,
            DoUndo: func(v) begin AddArraySlot(vars.log, 'undoing); 'undone end,
            viewKeyStringScript: func(s) begin AddArraySlot(vars.log, s); true end,
            viewKeyDownScript: func(c, k) begin AddArraySlot(vars.log, c); nil end};
vars.kv:Open();
vars.k := vars.kv;
t("InRepeatedKeyCommand", func() InRepeatedKeyCommand());
t("FindKeyCommand cmd-s", func() FindKeyCommand(vars.k, $s, 0x2000000).keyMessage);
t("FindKeyCommand cmd-shift-s", func() FindKeyCommand(vars.k, $s, 0x6000000).keyMessage);
t("FindKeyCommand s", func() FindKeyCommand(vars.k, $s, 0));
t("FindKeyCommand not open", func() FindKeyCommand(nil, $s, 0x2000000));
t("FindKeyCommand bad char", func() FindKeyCommand(vars.k, 115, 0));
t("MatchKeyMessage", func() MatchKeyMessage(vars.k, 'DoSave).char);
t("MatchKeyMessage none", func() MatchKeyMessage(vars.k, 'Nothing));
t("GatherKeyCommands", func() messages(GatherKeyCommands(vars.k)));
t("GatherKeyCommands not open", func() GatherKeyCommands(nil));
t("CategorizeKeyCommands", func()
  foreach g in CategorizeKeyCommands(GatherKeyCommands(vars.k)) collect [g.category, messages(g.keyCommands)]);
t("SendKeyMessage", func() SendKeyMessage(vars.k, 'DoUndo));
t("SendKeyMessage none", func() SendKeyMessage(vars.k, 'Nothing));
vars.k.AddOne := func(c) AddKeyCommand(c);
t("AddKeyCommand", func() vars.k:AddOne({char: $q, modifiers: 0x2000000, keyMessage: 'DoQuit}));
t("AddKeyCommands", func() vars.k:AddKeyCommands([{char: $p, keyMessage: 'DoPrint}]));
t("after adding", func() messages(vars.k._keyCommands));
t("BlockKeyCommand", func() vars.k:BlockKeyCommand('DoUndo));
t("blocked cmd-z", func() FindKeyCommand(vars.k, $z, 0x2000000).keyMessage);
t("SetKeyView", func() SetKeyView(vars.k, 0));
t("KeyboardConnect", func() KeyboardConnect(true));
// command-s fires DoSave; command-z is blocked and reaches nothing.
KeyEvent(55, true); KeyEvent(1, true); KeyEvent(1, nil); KeyEvent(6, true); KeyEvent(6, nil); KeyEvent(55, nil);
t("log", func() vars.log);
// A view naming itself, then two naming each other: every walk ends.
vars.k._nextKeyView := vars.k;
t("self FindKeyCommand", func() FindKeyCommand(vars.k, $x, 0));
t("self SendKeyMessage", func() SendKeyMessage(vars.k, 'Nothing));
t("self MatchKeyMessage", func() MatchKeyMessage(vars.k, 'Nothing));
t("self GatherKeyCommands", func() Length(GatherKeyCommands(vars.k)));
vars.kv2 := {viewClass: 74, viewFlags: 0x1201, viewBounds: RelBounds(0, 20, 40, 20), _parent: GetRoot(),
             _keyCommands: [{char: $x, keyMessage: 'DoX}]};
vars.kv2:Open();
vars.k2 := vars.kv2;
vars.k._nextKeyView := vars.k2;
vars.k2._nextKeyView := vars.k;
t("pair FindKeyCommand", func() FindKeyCommand(vars.k, $x, 0).keyMessage);
t("pair FindKeyCommand none", func() FindKeyCommand(vars.k2, $y, 0));
t("pair SendKeyMessage", func() SendKeyMessage(vars.k2, 'DoSave));
t("pair GatherKeyCommands", func() messages(GatherKeyCommands(vars.k2)));
vars.k._nextKeyView := 'none;
t("none GatherKeyCommands", func() messages(GatherKeyCommands(vars.k)));
// The soft key map and translation.
t("KeyIn a", func() KeyIn(0, true));
t("KeyIn a up", func() KeyIn(0, nil));
t("KeyIn caps", func() KeyIn(57, true));
t("KeyIn caps up", func() KeyIn(57, nil));
t("KeyIn A", func() KeyIn(0, true));
t("KeyIn A up", func() KeyIn(0, nil));
t("KeyIn caps again", func() KeyIn(57, true));
t("IsKeyDown soft caps", func() IsKeyDown(57, nil));
t("KeyIn caps nil", func() KeyIn(57, nil));
t("KeyIn a again", func() KeyIn(0, true));
t("KeyIn a again up", func() KeyIn(0, nil));
t("TranslateKey a", func() TranslateKey(0, 0, 0));
t("TranslateKey shift-a", func() TranslateKey(0, 0x4000000, nil));
vars.dead := TranslateKey(14, 0x10000000, 0);
t("TranslateKey option-e", func() vars.dead > 0);
t("TranslateKey then e", func() TranslateKey(14, 0, vars.dead));
t("TranslateKey bad", func() TranslateKey("e", 0, 0));
KeyEvent(55, true);
t("IsKeyDown hard", func() IsKeyDown(55, true));
t("IsKeyDown soft", func() IsKeyDown(55, nil));
t("GetTrueModifiers", func() GetTrueModifiers());
KeyEvent(55, nil);
t("GetTrueModifiers up", func() GetTrueModifiers());
t("IsCommandKeystroke cmd-a", func() IsCommandKeystroke($a, 0x2000000));
t("IsCommandKeystroke a", func() IsCommandKeystroke($a, 0));
t("IsCommandKeystroke escape", func() IsCommandKeystroke($\u001B, 0));
t("IsCommandKeystroke function key", func() IsCommandKeystroke($\uF725, 0));
// Posting keys to the key view.
vars.log := [];
t("PostKeyString", func() PostKeyString(vars.k, "hi"));
t("HandleKeyEvents", func() HandleKeyEvents([0x80, 0]));
t("log", func() vars.log);
KeyEvent(56, true);
t("ClearHardKeymap", func() ClearHardKeymap());
t("IsKeyDown after clear", func() IsKeyDown(56, true));
