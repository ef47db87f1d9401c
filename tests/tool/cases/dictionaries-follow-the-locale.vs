// When the recognition options are read, every dictionary whose frame names a locale slot takes what
// the current locale holds there: a locale that names ROM row 126 for the symbols dictionary (40)
// gets the symbols of Swedish text; the U.S. locale names row 1 again and gets the standard ones.
symbols := FindDictionaryFrame(40);
Print([symbols.dictID, symbols.ROMDictID, symbols.localDictSlot]);
before := symbols.dict;
SetLocale({_proto: GetLocale(), title: "Sverige", symbolsDictionary: 126});
ReadCursiveOptions();
Print([symbols.ROMDictID, symbols.dict <> before, symbols.dict <> nil]);
// A row that holds no dictionary leaves the one in place.
SetLocale({_proto: GetLocale(), title: "Nowhere", symbolsDictionary: 129});
ReadCursiveOptions();
Print(symbols.ROMDictID);
SetLocale("U.S.");
ReadCursiveOptions();
Print([symbols.ROMDictID, symbols.dict <> nil]);
