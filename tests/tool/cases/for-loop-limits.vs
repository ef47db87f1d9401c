// For-loops whose index steps past the largest or the smallest integer, or whose step jumps past the
// limit near either end of the range, end after their last index: the index never wraps around.
// Each loop runs once in a function whose variables live on the stack (the loop's step is done at
// once) and once in one whose variables live in a frame (a closure reads them).
global indexes(first, last, step) begin
  local seen := [];
  for i := first to last by step do AddArraySlot(seen, i);
  seen
end;
global indexesInAFrame(first, last, step) begin
  local seen := [];
  local f := func() seen;
  for i := first to last by step do AddArraySlot(call f with (), i);
  seen
end;
DefGlobalFn('t, func(first, last, step) begin
  Print(indexes(first, last, step));
  Print(indexesInAFrame(first, last, step));
end);
t(536870910, 536870911, 1);
t(0, 536870000, 300000000);
t(536870911, 536870911, 536870911);
t(-536870911, -536870912, -1);
t(0, -536870000, -300000000);
t(-536870912, -536870912, -536870912);
Print("done");
