// The functions frame's natives, booted or not: every global native is there under its script name
// with its argument count, a call reaches its host function, and removing or redefining one holds.
call func() begin
  local natives := 0;
  local counts := 0;
  foreach name, fn in functions do
    if IsNativeFunction(fn) then begin
      natives := natives + 1;
      counts := counts + GetFunctionArgCount(fn)
    end;
  Print([natives, counts]);
end with ();
Print([abs(-3), Floor(2.5), StrLen("four")]);
UnDefGlobalFn('abs);
Print([GlobalFnExists('abs), GlobalFnExists('floor)]);
DefGlobalFn('floor, func(x) 42);
Print(floor(2.5));
DefGlobalFn('abs, func(x) if x < 0 then -x else x);
Print(abs(-7));
