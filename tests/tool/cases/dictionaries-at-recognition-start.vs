// When recognition starts with the display, the dictionaries open: every frame of `dictionaries` over
// the ROM's frame, with its dictionary opened over its ROM row, and the empty in-memory ones of 31, 35
// and 36.
Print(Length(dictionaries));
Print(foreach d in dictionaries collect [d.dictID, d.ROMDictID, d.dict <> nil]);
Print(foreach d in dictionaries collect if d.dict then d.dictID);
