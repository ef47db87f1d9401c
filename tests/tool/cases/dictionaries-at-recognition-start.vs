// When recognition starts with the display, the dictionaries open: every frame of `dictionaries` over
// the ROM's frame, with its dictionary opened over its ROM row, and the empty in-memory ones of 31, 35
// and 36.
Print(Length(dictionaries));
Print(foreach d in dictionaries collect [d.dictID, d.ROMDictID, d.dict <> nil]);
Print(foreach d in dictionaries collect if d.dict then d.dictID);
// Dictionary 6, the main word list that random and common words come from, holds the whole list: its
// words counted through a cursor, from the first to the last.
call func() begin
  local words := {_proto: @3803, dict: FindDictionaryFrame(6).dict};
  local c := words:MakeIterator();
  local first := if c:Reset("", nil, 'first) then c:ThisWord(nil);
  local count := 1;
  while c:NextWord() do count := count + 1;
  Print([first, count, (c:Reset("", nil, 'last)), c:ThisWord(nil)]);
end with ();
