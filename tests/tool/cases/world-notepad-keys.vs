// Keys typed into the notepad: a tap in its empty space puts the caret there (once the wait for a
// second tap is over), the first key starts a paragraph at the caret, and the rest go into it. The
// paragraph widens with its text (it does not break after every character), a shifted key gives a
// capital, Return starts a new line, and Delete takes back the character before the caret. The screen
// is shown once the keys are in.
AddDelayedCall(func() begin
  KeyboardConnect(true);
  HostTabletTap(40, 60, 60);
  AddDelayedCall(func() begin
    Print(["caret before the keys", GetCaretInfo().info]);
    local type := func(k) begin KeyEvent(k, true); KeyEvent(k, nil) end;
    local shifted := func(k) begin KeyEvent(56, true); call type with (k); KeyEvent(56, nil) end;
    // "Hello, World", Return, "ab", Delete.
    call shifted with (4);
    foreach k in [14, 37, 37, 31, 43, 49] do call type with (k);
    call shifted with (13);
    foreach k in [31, 15, 37, 2, 36, 0, 11, 51] do call type with (k);
    AddDelayedCall(func() begin
      local notepad := GetRoot():ChildViewFrames()[0];
      foreach v in notepad:ChildViewFrames() do Print([v.text, v.viewBounds]);
      Print(["caret after the keys", GetCaretInfo().info]);
      ScreenSnapshot(snapshotPath);
    end, [], 1000);
  end, [], 2000);
end, [], 500);
