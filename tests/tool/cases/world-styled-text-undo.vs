// In the booted world, keys typed into a styled-text view opened on the notepad make one typing
// command; the world's undo takes it back and, with undo and redo on, does it again; typed again after
// an undo, a new command starts. Each step runs from its own delayed call, so that the world idles, and
// a new undo group begins, between them.
DefGlobalFn('typeKeys, func(codes) foreach code in codes do begin KeyEvent(code, true); KeyEvent(code, nil) end);
DefGlobalFn('report, func(label) begin
  Print([label, vars.tv:Externalize().text, vars.tv:GetHiliteRange(), GetUndoState()]);
end);
AddDelayedCall(func() begin
  KeyboardConnect(true);
  vars.userConfiguration.undoRedo := true;
  vars.tv := BuildContext({_proto: @3202, viewClass: 108, viewFlags: 0x1201,
                           viewBounds: {left: 20, top: 60, right: 300, bottom: 160}});
  vars.tv:Open();
  SetKeyView(vars.tv, 0);
  // u n d o, space, m e e, backspace
  typeKeys([32, 45, 2, 31, 49, 46, 14, 14, 51]);
  AddDelayedCall(func() begin
    report("typed");
    ScreenSnapshot(snapshot1);
    Undo();
    AddDelayedCall(func() begin
      report("undone");
      ScreenSnapshot(snapshot2);
      Undo();
      AddDelayedCall(func() begin
        report("redone");
        ScreenSnapshot(snapshot3);
        Undo();
        AddDelayedCall(func() begin
          // t w o
          typeKeys([17, 13, 31]);
          AddDelayedCall(func() begin
            report("typed again");
            Undo();
            AddDelayedCall(func() begin
              report("undone again");
              ScreenSnapshot(snapshot4);
            end, [], 500);
          end, [], 500);
        end, [], 500);
      end, [], 500);
    end, [], 500);
  end, [], 1000);
end, [], 500);
