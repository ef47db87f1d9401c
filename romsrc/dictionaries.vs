// The system's numbered dictionaries. `dictionaryList` holds the ROM's frame of each dictionary: its
// id, the ROM row its data comes from (nil: none, or an empty one made in memory for 31, 35 and 36),
// its type (0 main vocabulary, 1 user vocabulary, 4 lexical), whether recognition uses it, the view
// input flags that select it, the dictionary chained with it and the locale slot that replaces it.
// The rows' data are built from Debian's word lists by tools/dictionaries/ and placed at their ROM
// addresses by dictionary-rows.txt. The ids and their domains are this system's choice.

// The frame that every dictionary's RAM frame is cloned from; its `_proto` is the ROM frame.
canonicaldictramframe := {dict: nil, custom: nil};

// The prototype of dictionaries that scripts make, with their methods and the prototype of the
// cursors made on them. The methods are native functions of the dictionaries' section of the native
// table (section 40), each a plain native function object holding the row's identifier (section *
// 4096 + row) and argument count.
protoDictionary := call func() begin
  local made := func(row, argCount) begin
    local f := Clone(functions.Clone);
    SetLength(f, 3);
    f[1] := 40 * 4096 + row;
    f[2] := argCount;
    f
  end;
  {dictID: nil, ROMDictID: nil, dictType: 0, status: 1, domainType: 0, linkedDictID: nil,
   localDictSlot: nil, dict: nil, custom: true,
   New: call made with (100, 2),
   LookupWord: call made with (101, 2),
   AddWord: call made with (102, 2),
   DeleteWord: call made with (103, 1),
   DeletePrefix: call made with (104, 1),
   WalkDictionary: call made with (105, 2),
   ChangeAttribute: call made with (106, 2),
   DictionaryType: call made with (107, 0),
   AttributeSize: call made with (108, 0),
   Dispose: call made with (109, 0),
   MakeIterator: call made with (110, 0),
   RegisterDictionary: call made with (111, 0),
   UnregisterDictionary: call made with (112, 0),
   protoDictionaryCursor: {Clone: call made with (120, 0),
                           Reset: call made with (121, 3),
                           ThisWord: call made with (122, 1),
                           NextWord: call made with (123, 0),
                           PreviousWord: call made with (124, 0),
                           Dispose: call made with (125, 0)}}
end with ();

// The prototype of letter-shapes views, which show how the cursive recognizer expects a letter (the
// view's `origin` character) and its partner written, and let the user select a group of forms and
// weight it. Its methods are native functions of the dictionaries' section (rows 130 on), made as
// protoDictionary's are.
protoLetterShapes := call func() begin
  local made := func(row, argCount) begin
    local f := Clone(functions.Clone);
    SetLength(f, 3);
    f[1] := 40 * 4096 + row;
    f[2] := argCount;
    f
  end;
  {viewClass: 74, viewFlags: 0x0201, origin: $a, indent: 20,
   viewDrawScript: func() :DrawLetterShapes(),
   viewClickScript: func(unit) begin :ClickLetterShapes(unit); true end,
   DrawLetterShapes: call made with (130, 0),
   ClickLetterShapes: call made with (131, 1),
   CountLetterShapes: call made with (132, 0),
   GetHiliteWeight: call made with (133, 0),
   SetHiliteWeight: call made with (134, 1),
   GetHiliteIndex: call made with (135, 0),
   SetHiliteIndex: call made with (136, 1),
   GetIndexChar: call made with (137, 1),
   GetLetterIndex: call made with (138, 1),
   DrawStringShapes: call made with (139, 2)}
end with ();

// The spelling document that SpellDocBegin clones: its checker state, whether skipped words count as
// misspelled, and whether the user dictionary must be saved when the document ends.
spellframe := {speller: nil, countskippedasmisspelled: nil, saveUserDict: nil};

// The configuration from which chains are built when no view has the key focus.
rcbuildchains := {inputmask: 0x1000, dictionaries: nil, inhibitSymbolsDictionary: nil};

// Input flags (bits of a view's flags) that select a dictionary: characters (0x1000) select the word
// dictionaries, which spelling also checks against; names (0x400000) the first names and honorifics;
// addresses (0x200000) the street words, cities, countries and states.
dictionaryList := [
  // Word dictionaries (input flag 0x1000). Dictionary 6 is the main word list, the one that common and
  // random words are drawn from and that unknown ids (0 among them) fall back to; it opens row 17,
  // the only word-list row with room for the whole list (row 80's gap holds barely a thousand words).
  {dictID: 3, ROMDictID: 3, dictType: 0, status: 1, domainType: 0x1000, linkedDictID: nil, localDictSlot: nil},
  {dictID: 6, ROMDictID: 17, dictType: 0, status: 1, domainType: 0x1000, linkedDictID: nil, localDictSlot: nil},
  {dictID: 25, ROMDictID: 32, dictType: 0, status: 1, domainType: 0x1000, linkedDictID: nil, localDictSlot: nil},
  // Names (input flag 0x400000) and places (input flag 0x200000).
  {dictID: 22, ROMDictID: 22, dictType: 0, status: 1, domainType: 0x400000, linkedDictID: nil, localDictSlot: nil},
  {dictID: 24, ROMDictID: 24, dictType: 0, status: 1, domainType: 0x400000, linkedDictID: nil, localDictSlot: nil},
  {dictID: 26, ROMDictID: 28, dictType: 0, status: 1, domainType: 0x200000, linkedDictID: nil, localDictSlot: nil},
  {dictID: 29, ROMDictID: 29, dictType: 0, status: 1, domainType: 0x200000, linkedDictID: nil, localDictSlot: nil},
  {dictID: 30, ROMDictID: 30, dictType: 0, status: 1, domainType: 0x200000, linkedDictID: nil, localDictSlot: nil},
  {dictID: 34, ROMDictID: 31, dictType: 0, status: 1, domainType: 0x200000, linkedDictID: nil, localDictSlot: nil},
  // The single letters of the print recognizer, and the user's words, made empty in memory.
  {dictID: 31, ROMDictID: nil, dictType: 0, status: 0, domainType: 0, linkedDictID: nil, localDictSlot: nil},
  {dictID: 35, ROMDictID: nil, dictType: 1, status: 1, domainType: 0x1000, linkedDictID: 36, localDictSlot: nil},
  {dictID: 36, ROMDictID: nil, dictType: 1, status: 1, domainType: 0x1000, linkedDictID: nil, localDictSlot: nil},
  // Symbols, chained unless a configuration inhibits them. A locale bundle whose `symbolsDictionary`
  // names another ROM row (126, the symbols of Swedish text) puts that row in their place.
  {dictID: 40, ROMDictID: 1, dictType: 4, status: 1, domainType: 0, linkedDictID: nil, localDictSlot: 'symbolsDictionary},
  // Prefixes and suffixes of words.
  {dictID: 45, ROMDictID: 123, dictType: 0, status: 1, domainType: 0x1000, linkedDictID: 48, localDictSlot: nil},
  {dictID: 48, ROMDictID: 122, dictType: 0, status: 1, domainType: 0x1000, linkedDictID: nil, localDictSlot: nil},
  // Lexical dictionaries: times (0x100000), dates (0x80000), telephone numbers (0x40000), numbers
  // and money, and postal codes (0x2000).
  {dictID: 100, ROMDictID: 16, dictType: 4, status: 1, domainType: 0x100000, linkedDictID: nil, localDictSlot: 'timeDictionary},
  {dictID: 101, ROMDictID: 7, dictType: 4, status: 1, domainType: 0x80000, linkedDictID: nil, localDictSlot: 'dateDictionary},
  {dictID: 102, ROMDictID: 15, dictType: 4, status: 1, domainType: 0x40000, linkedDictID: nil, localDictSlot: 'phoneDictionary},
  {dictID: 103, ROMDictID: 116, dictType: 4, status: 1, domainType: 0x2000, linkedDictID: nil, localDictSlot: 'numberDictionary},
  {dictID: 113, ROMDictID: 115, dictType: 4, status: 1, domainType: 0x2000, linkedDictID: nil, localDictSlot: nil},
  {dictID: 116, ROMDictID: 107, dictType: 4, status: 1, domainType: 0x2000, linkedDictID: nil, localDictSlot: nil}];
