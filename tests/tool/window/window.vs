// The window tests' world: a framed box whose click script says so, drawn by a delayed call once the
// booted world has drawn itself; then the screen's snapshot, which the window must equal.
AddDelayedCall(func() begin
  box := {viewClass: 74, viewFlags: 0x0E01, viewFormat: 0x151, viewBounds: RelBounds(40, 40, 100, 60),
          _parent: GetRoot(), viewClickScript: func(unit) begin Print("tapped"); true end};
  box:Open();
  RefreshViews();
  ScreenSnapshot(snapshotPath);
  Print("ready");
end, [], 1000);
