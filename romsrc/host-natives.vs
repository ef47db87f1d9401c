// The global native functions bound to rows of the native table when the ROM is built, by script
// name, each a plain native function object holding its row's identifier. Start-up clones this frame
// into the functions frame, so that it neither makes nor names each of them itself; what is bound or
// defined later is set on top. The builder lays the frame out with a sorted map, so that a look-up by
// name halves its tags. The host defines a few natives of its own that no row names (the profiler's,
// the views' idle and undo functions, `ROMConstant`): they cannot be stored and are left out.
hostnatives := call func() begin
  local hostOnly := {HostVSProfileStart: true, HostVSProfileStop: true, HostVSProfileReset: true,
                     HostVSProfileRunning: true, HostVSProfileReport: true, IdleViews: true, Undo: true,
                     RunDelayedActions: true, ROMConstant: true};
  local natives := {};
  foreach name, fn in functions do
    if IsNativeFunction(fn) and not hostOnly.(name) then natives.(name) := fn;
  natives
end with ();

// The functions frame as start-up begins it, joined by the builder: every slot of hostnatives and of
// gfunky, each value the very object that frame holds, under one sorted map. Start-up clones it, so
// that it copies neither frame's slots in; the value written here is not used.
hostfunctions := nil;
