// Calls, sends and returns between compiled functions, and compiled for-loops: results that must not
// depend on how the interpreter runs them.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do begin
    local e := CurrentException();
    r := if e.data then [e.name, e.data] else [e.name, e.error];
  end;
  Display(label & " => ");
  Print(r);
end);
global fib(n) if n < 2 then n else fib(n - 1) + fib(n - 2);
global depth(n) 1 + depth(n + 1);
global sumTo(n) begin local s := 0; for i := 1 to n do s := s + i; s end;
global firstOver(limit) begin for i := 1 to 100 do if i * i > limit then return i; nil end;
global guarded(x) begin try if x then Throw('|evt.ex.foo|, 3) else 'fine onexception |evt.ex.foo| do 'caught end;
global adder(k) func(x) x + k;
t("fib(20)", func() fib(20));
t("the control stack overflows", func() depth(0));
t("sumTo(1000)", func() sumTo(1000));
t("sumTo(0)", func() sumTo(0));
t("firstOver(50)", func() firstOver(50));
t("firstOver(20000)", func() firstOver(20000));
t("a handler in a callee, no throw", func() [guarded(nil), guarded(nil)]);
t("a handler in a callee, a throw", func() [guarded(true), guarded(nil)]);
t("a closure", func() call adder(5) with (10));
t("down by 3", func() begin local s := []; for i := 10 to 1 by -3 do AddArraySlot(s, i); s end);
t("a step of 0", func() begin local s := 0; for i := 1 to 3 by 0 do s := s + 1; s end);
t("a sum that wraps", func() begin local s := 536870910; for i := 1 to 2 do s := s + i; s end);
t("a real sum", func() begin local s := 0.5; for i := 1 to 3 do s := s + i; s end);
p := {x: 7, get: func() x, twice: func() :get() + :get()};
q := {_proto: {_proto: p}, x: 1};
t("a send through _proto", func() q:twice());
t("sends in a loop", func() begin local s := 0; for i := 1 to 100 do s := s + q:get(); s end);
t("an inherited send", func() {_proto: p, get: func() 100 + inherited:get()}:get());
t("wrong argument count", func() call func(a) a with (1, 2));
