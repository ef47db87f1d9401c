// Every slot of the ROM's frame of bound natives is found again by its name (its map is sorted by
// symbol hash, and a look-up halves it), and the functions frame holds each under the same name.
call func() begin
  local frame := @3979;
  if not IsFrame(frame) then return Print("no ROM natives");
  local count := 0;
  local lost := 0;
  local absent := 0;
  foreach name, fn in frame do begin
    count := count + 1;
    if frame.(name) <> fn then lost := lost + 1;
    if not IsNativeFunction(functions.(name)) then absent := absent + 1
  end;
  Print([count > 1000, lost, absent]);
end with ();
