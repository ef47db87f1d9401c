// Connecting a connection frame where the program runs no communications: the command-line program
// makes no endpoints. Options without open options (or whose open options are nil) fail with -1 before
// any endpoint is asked for; options that name a service convert, then find no endpoint class (-26006).
// Every failed connect deletes the docker: `conncobject` and `connected` are nil, the desktop type
// stays 2, and the next call needs a new instance (-28009).
conn := {protocolversion: 10,
  Instantiate: func() FConnInstantiate(),
  Connect: func(options, password) FConnConnect(options, password),
  Serve: func() FConnDoConnection(nil, nil),
  Retry: func(p) FConnRetryPassword(p),
  DesktopType: func() FConnDesktopType()};

cases := [
  ['noOptions, nil],
  ['noOpenOptions, {connecttimeout: 5}],
  ['openOptionsNil, {openoptions: func() nil}],
  ['inet, {openoptions: func() [{label: "inet", type: 'service}], connecttimeout: 1}],
  ['unknownService, {openoptions: func() [{label: "zzzz", type: 'service}]}]];
foreach pair in cases do
  begin
    conn:Instantiate();
    try conn:Connect(pair[1], "secret")
      onexception |evt.ex.error| do Print([pair[0], CurrentException().error]);
    Print([pair[0], conn.conncobject, conn.connected, conn:DesktopType()]);
  end;

// After a failed connect the frame has no docker.
foreach name in ['Serve, 'Retry] do
  try Perform(conn, name, if name = 'Retry then ["secret"] else [])
    onexception |evt.ex.error| do Print([name, CurrentException().error]);

// The transport is set up before the password is looked at: a symbol for a password meets the same
// error.
conn:Instantiate();
try conn:Connect({openoptions: func() [{label: "inet", type: 'service}]}, 'secret)
  onexception |evt.ex.error| do Print(['symbolPassword, CurrentException().error]);
Print(conn.conncobject);
