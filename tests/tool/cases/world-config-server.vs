// Configuration-server frames in the booted world: settings set, read back (two characters padded),
// removed (twice, the second finding nothing), shared by two frames of one name and type; a second
// instantiation replaces the first host object; a disposed frame, or one whose slot a script wrote,
// has no host object (-1).
cs := {Instantiate: GetGlobalFn('CSInstantiate), Dispose: GetGlobalFn('CSDispose),
       Get: GetGlobalFn('CSGetDefaultConfig), Set: GetGlobalFn('CSSetDefaultConfig)};
cs:Instantiate("mo", "serial");
Print(cs:Get());
Print(cs:Set("abcd"));
Print(cs:Get());
Print(cs:Set("xy"));
Print(cs:Get());
Print(cs:Set(nil));
Print(cs:Get());
Print(cs:Set(nil));
other := {Instantiate: cs.Instantiate, Dispose: cs.Dispose, Get: cs.Get, Set: cs.Set};
other:Instantiate("mo", "serial");
Print(other:Get());
cs:Set("zzzz");
Print(other:Get());
cs:Instantiate("mo", "other");
Print(cs:Get());
cs:Dispose();
Print(cs.ciprivate);
try cs:Get() onexception |evt.ex.comm| do Print(CurrentException().error);
cs.ciprivate := 4096;
try cs:Set("no") onexception |evt.ex.comm| do Print(CurrentException().error);
cs:Dispose();
Print(cs.ciprivate);
// A frame left naming a released server names nothing, even when a newer server is given the
// released one's memory; a server's slot in an endpoint frame names no endpoint.
old := {Instantiate: cs.Instantiate, Dispose: cs.Dispose};
old:Instantiate("mo", "serial");
stale := {Get: cs.Get, Set: cs.Set, ciprivate: old.ciprivate};
old:Dispose();
fresh := {Instantiate: cs.Instantiate, Dispose: cs.Dispose, Get: cs.Get, Set: cs.Set};
fresh:Instantiate("mo", "serial");
fresh:Set("new");
try stale:Set("old") onexception |evt.ex.comm| do Print(CurrentException().error);
try stale:Get() onexception |evt.ex.comm| do Print(CurrentException().error);
Print(fresh:Get());
endpoint := {Abort: GetGlobalFn('CINewAbort), ciprivate: fresh.ciprivate};
try endpoint:Abort(nil) onexception |evt.ex.comm| do Print(CurrentException().error);
fresh:Set(nil);
fresh:Dispose();
