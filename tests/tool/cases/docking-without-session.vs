// The docking functions of a connection frame that has no session. Without a docker every function that
// needs one throws evt.ex.error -28009; the desktop type is 2 and a state that is no integer changes
// nothing. A made docker describes its session; an integer written into conncobject, or a clone of the
// frame, reaches no docker. Aborting deletes the docker without an exception. Reading or writing without
// a session fails (-112088, -28022; -28012 for data that was never announced) and ends the docker too,
// whatever the function: none of them reaches a connection that was never made.
conn := {
  Instantiate: func() FConnInstantiate(),
  Stop: func() FConnStop(),
  State: func() FConnectionState(),
  SetState: func(s) FConnSetState(s),
  DesktopType: func() FConnDesktopType(),
  Abort: func(e) FConnAbort(e),
  SyncChanges: func() FConnGetSyncChanges(),
  CurrentStore: func() FConnGetCurrentStore(),
  Available: func() FConnBytesAvailable(),
  Read: func() FConnReadCommand(nil),
  ReadHeader: func() FConnReadCommandHeader(true),
  ReadData: func() FConnReadCommandData(),
  FlushData: func() FConnFlushCommandData(),
  ReadBytes: func() FConnReadBytes(4, MakeBinary(4, 'binary)),
  Write: func() FConnWriteCommand("abcd", 7, true),
  Helo: func() FConnWriteCommand("helo", nil, true),
  WriteHeader: func() FConnWriteCommandHeader("abcd", 8),
  WriteBytes: func() FConnWriteBytes(MakeBinary(4, 'binary)),
  Builtin: func() FProcessBuiltinCommand(),
  Keyboard: func() FConnDoKeyboardPassthrough(),
  Install: func() FConnInstallProtocolExtension("abcd", func() nil),
  Remove: func() FConnRemoveProtocolExtension("abcd"),
  Serve: func() FConnDoConnection(nil, nil),
  Retry: func() FConnRetryPassword("secret"),
  Connect: func() FConnConnect({}, "secret"),
  Same: func(e) FConnEntriesEqual(e)};
// The names go as strings: a symbol prints as its first spelling, which the ROM's objects may give.
foreach name in ["Stop", "State", "SyncChanges", "CurrentStore", "Available", "Read", "ReadHeader", "ReadData",
                 "FlushData",
                 "ReadBytes", "Write", "WriteHeader", "WriteBytes", "Builtin", "Keyboard", "Install", "Remove",
                 "Serve", "Retry", "Connect"] do
  try Perform(conn, Intern(name), []) onexception |evt.ex.error| do Print([name, CurrentException().error]);
try conn:Abort(0) onexception |evt.ex.error| do Print(['abort, CurrentException().error]);
Print([(conn:DesktopType()), conn:SetState(2.5), conn:Same({a: 1})]);

conn:Instantiate();
Print(IsInteger(conn.conncobject));
state := conn:State();
Print([state.protocolversion, state.state, state.store, state.soup, state.selectivesyncok]);
conn:SetState(9);
conn:SetState(3.5);
conn:SetState('restore);
Print(conn:State().state);
Print([(conn:DesktopType()), conn:SyncChanges(), conn:CurrentStore(), conn:Available(), conn:Stop()]);
conn.thedesktoptype := 1;
Print(conn:DesktopType());
conn.thedesktoptype := 2;
Print(conn:DesktopType());

copy := Clone(conn);
try copy:State() onexception |evt.ex.error| do Print(['clone, CurrentException().error]);
kept := conn.conncobject;
forged := {State: func() FConnectionState(), conncobject: kept + 4};
try forged:State() onexception |evt.ex.error| do Print(['forged, CurrentException().error]);

// Instantiating again replaces the docker.
conn:Instantiate();
Print(IsInteger(conn.conncobject));
Print(conn:Abort(-28013));
Print([conn.conncobject, conn.connected]);
try conn:Stop() onexception |evt.ex.error| do Print(['stopAfterAbort, CurrentException().error]);

// Without a session, a read answers -112088 and a write -28022; either ends the docker. The functions
// that only ask (bytes waiting, stop) answer and keep it.
foreach name in ['Read, 'Write, 'Builtin, 'Retry, 'Helo, 'ReadHeader, 'ReadData, 'FlushData, 'ReadBytes,
                 'WriteHeader, 'WriteBytes, 'Keyboard, 'Serve, 'Available, 'Stop] do
  begin
    conn:Instantiate();
    try Perform(conn, name, []) onexception |evt.ex.error| do Print([name, CurrentException().error]);
    Print(IsInteger(conn.conncobject));
  end;
conn:Instantiate();
// The extension words: an empty word or one installed twice is no error.
conn:Install();
conn:Install();
Print(['install, conn:Remove(), IsInteger(conn.conncobject)]);
conn:Abort(0);

// The password key: 8 bytes of class deskey; only a string is a password.
key := FDESCreatePasswordKey("secret");
Print([ClassOf(key), Length(key)]);
bytes := [];
for i := 0 to 7 do AddArraySlot(bytes, ExtractByte(key, i));
Print(bytes);
empty := FDESCreatePasswordKey("");
bytes := [];
for i := 0 to 7 do AddArraySlot(bytes, ExtractByte(empty, i));
Print(bytes);
try FDESCreatePasswordKey('secret) onexception |evt.ex.error| do Print(['symbol, CurrentException().error]);
try FDESCreatePasswordKey(nil) onexception |evt.ex.error| do Print(['nil, CurrentException().error]);

// A store described for the desktop, with and without its info frame.
store := GetStores()[0];
frame := FConnBuildStoreFrame(store, true);
names := [];
foreach slot, value in frame do AddArraySlot(names, slot);
Print(names);
Print([frame.name, frame.kind, frame.defaultStore, frame.readOnly, frame.storepassword,
       IsInteger(frame.storeversion), IsFrame(frame.info), IsInteger(frame.TotalSize)]);
names := [];
foreach slot, value in FConnBuildStoreFrame(store, nil) do AddArraySlot(names, slot);
Print(names);
