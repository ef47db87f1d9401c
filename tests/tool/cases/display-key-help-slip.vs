// The key help slip on a screen 240 wide: one column of 133 pixels, centred; a title per category, then
// each command's name, its modifier icons and its key. A key view's `_keyHelpOpenScript` opens the
// slip from the ROM's template (here called as the command key's repeat would send it), its
// `_keyHelpCloseScript` closes it.
vars.kv := {viewClass: 74, viewFlags: 0x1201, viewBounds: RelBounds(0, 0, 40, 20), _parent: GetRoot(),
            _keyCommands: [{char: $s, modifiers: 0x2000000, keyMessage: 'DoSave, name: "Save", category: "File"},
                           {char: $w, modifiers: 0x2000000, keyMessage: 'DoClose, name: "Close", category: "File"},
                           {char: $p, modifiers: 0x6000000, keyMessage: 'DoPrint, name: "Print everything",
                            category: "File"},
                           {char: $z, modifiers: 0x2000000, keyMessage: 'DoUndo, name: "Undo", category: "Edit"},
                           {char: $x, modifiers: 0x36000000, keyMessage: 'DoCut,
                            name: "Cut the selection to the clipboard", category: "Edit"},
                           {char: $f, modifiers: 0x22000000, keyMessage: 'DoFind, name: "Find"}],
            _keyHelpOpenScript: func(v) begin vars.slip := BuildContext(@89); vars.slip:Open(); vars.slip end,
            _keyHelpCloseScript: func(v) vars.slip:Close()};
vars.kv:Open();
vars.k := vars.kv;
SetKeyView(vars.k, 0);
vars.k:_keyHelpOpenScript(vars.k);
RefreshViews();
Print(vars.slip.numcols);
Print(vars.slip.viewBounds);
Print(foreach g in vars.slip.keyCommands collect g.category);
Print(vars.slip.widths);
