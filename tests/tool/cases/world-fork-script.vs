// A script run in a fork of its own gives its result; yielding lets other forks run; frame inspection
// answers only for frames (their map) and fault blocks, and NIL for anything else.
AddDelayedCall(func() begin
  Print(FForkScript(func(x) begin FYieldToFork(); x * 2 end, [21]));
  try FForkScript(func() throw('|evt.ex.msg|, "inside the fork"), [])
    onexception |evt.ex.msg| do Print(CurrentException().message);
  Print(FYieldToFork());
end, [], 10);
Print(IsArray(FGetFrameStuff({a: 1, b: 2}, 0)));
Print(FGetFrameStuff([1, 2], 0));
Print(FGetFrameStuff("text", 0));
Print(FGetFrameStuff(42, 0));
Print(FGetFrameStuff({a: 1}, 1));
Print(FGetFrameStuff({a: 1}, 4));
Print(FGetFrameStuff(nil, -1));
Print(FGetFrameStuff(nil, 2));
Print(FGetFrameStuff(nil, 3));
try FGetFrameStuff({a: 1}, 'map) onexception |evt.ex.fr| do Print(CurrentException().name);
// An entry not yet read from its store is a fault block: selector 1 answers its soup, selector 0 NIL.
soup := GetStores()[0]:CreateSoup("frameStuffTest", []);
soup:Add({a: 1});
entry := Query(soup, {type: 'index}):Entry();
Print(FGetFrameStuff(entry, 1) = soup);
Print(FGetFrameStuff(entry, 0));
"inspected"
