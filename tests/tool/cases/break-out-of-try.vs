// A break out of a try block removes the handlers it installed: a later throw in the same function
// leaves the function, instead of entering the handler of a loop that is over (and, through it, the
// loop again; the count of passes stops that here).
global f() begin
  local passes := 0;
  loop begin
    passes := passes + 1;
    if passes > 3 then return 'reentered;
    try break onexception |evt.ex| do Print("the loop's handler ran");
  end;
  Throw('|evt.ex.late|, 1);
end;
try f() onexception |evt.ex.late| do Print("f's throw left f");
// Two try blocks left at once, in a for-loop.
global g() begin
  local passes := 0;
  for i := 1 to 3 do begin
    passes := passes + 1;
    if passes > 3 then return 'reentered;
    try begin
      try if i = 2 then break onexception |evt.ex.inner| do Print("the inner handler ran");
    end onexception |evt.ex| do Print("the outer handler ran");
  end;
  Throw('|evt.ex.inner|, 2);
end;
try g() onexception |evt.ex.inner| do Print("g's throw left g");
// A break with a value out of a try in a foreach loop, then a throw caught in the same function.
global h() begin
  local r := foreach x in [1, 2, 3] collect
    try if x = 2 then break 'early else x onexception |evt.ex| do 'wrong;
  try Throw('|evt.ex.late|, 3) onexception |evt.ex.late| do r := [r, 'caught];
  r
end;
Print(h());
Print("done");
