// Random words on a running display (where recognition has opened the dictionaries), seeded: each is a
// word the dictionaries know (ValidateWord leaves out the unknown flag 1024) of a length within the
// bounds asked, at most 20 characters for a random word however large the maximum.
SetRandomSeed(3);
call func() begin
  for i := 1 to 6 do begin
    local w := GetRandomWord(3, 8);
    local d := GetRandomDictionaryWord(2, 6);
    Print([w, StrLen(w) >= 3 and StrLen(w) <= 8, BAnd(ValidateWord(w, nil), 1024) = 0,
           d, StrLen(d) >= 2 and StrLen(d) <= 6, BAnd(ValidateWord(d, nil), 1024) = 0]);
  end;
  local long := GetRandomWord(1, 40);
  Print(["at most 20", StrLen(long) <= 20]);
end with ();
