// Text: the character tables of the system encoding, its conversions to and from Unicode, its word
// delimiters and the sort tables. The build writes every table from the host's Unicode data
// (tools/unicode/); start-up installs them before any text is compared, folded or converted.
//
// The system encoding's bytes are the characters U+0000 to U+00FF; a character it lacks becomes
// byte 26. charClass gives each byte's class; the lists are indexed by class: typelist the kind of
// character (0 control, 1 blank, 2 punctuation, 3 symbol, 4 digit, 5 upper-case letter, 6 lower-case
// letter, 7 other letter, 8 other number), the others the amount to add to a byte, modulo 256, for
// its upper-case form, lower-case form, upper-case form without marks and form without marks.
unicode := {
  charClass: @product("unicode/charclass.bin", 'charTable),
  typelist: @product("unicode/typelist.bin", 'charTable),
  upperList: @product("unicode/upperlist.bin", 'charTable),
  lowerList: @product("unicode/lowerlist.bin", 'charTable),
  upperNoMarkList: @product("unicode/uppernomarklist.bin", 'charTable),
  noMarkList: @product("unicode/nomarklist.bin", 'charTable),
  charEncodings: [{encodingID: 1, mapFromUnicode: @product("unicode/fromunicode-1.bin", 'encodingTable),
                   mapToUnicode: @product("unicode/tounicode-1.bin", 'encodingTable)}]};

// The sort tables by which text is ordered: id 1 orders the Latin, Greek and Cyrillic alphabets, a
// letter's forms with and without marks and in either case together at the first level; blanks,
// punctuation, symbols and digits sort before letters; ligatures sort as their two letters.
sorttables := [@product("unicode/sorttable-1.bin", 'sortTable)];

// The bytes of the system encoding that delimit words: every byte but letters and digits.
asciibreak := @product("unicode/asciibreak.bin", 'charTable);
