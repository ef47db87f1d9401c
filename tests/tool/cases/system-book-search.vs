// The book text search over books built here, in the booted world: the books are made available in the
// reader's library, each book's entry holding its book frame. Hits begin words; previews show a word
// before and one or two after; hint bitmaps of 128 bytes exclude items whose trigrams they lack (all
// bits clear) and a shorter one filters nothing; scripts of one book do not carry over to the next.
DefGlobalFn('bitmap, func(byte) begin
  local b := MakeBinary(128, 'data);
  for i := 0 to 127 do StuffByte(b, i, byte);
  b
end);
books := {
  b1: {book: {title: "Birds", data: 'birdData,
    contents: [
      {type: 'text, data: "The blackbird sings at dawn"},
      {type: 'text, data: "A bird in the hand"},
      {type: 'text, data: "Bird watching\nbirds of prey and more"},
      {type: 'text, data: "hidden bird"},
      {type: 'text, data: 'notAString}],
    hints: [bitmap(255), bitmap(255), true, bitmap(0), true]}},
  b2: {book: {title: "Scripts",
    scripts: ['booksearchscript, func(text, n, item, data, book)
                if item.skip then true else if item.own then {title: "own " & text & " " & n} else nil],
    contents: [{type: 'text, data: "bird one", skip: true}, {type: 'text, data: "bird two", own: true},
               {type: 'text, data: "bird three"}]}},
  b3: {book: {title: "Plain", contents: [{type: 'text, data: "bird after scripts", own: true}]}},
  b4: {book: {title: "Empty"}}};
foreach isbn, entry in books do GetRoot().ferrowick.library.(isbn) := entry;
vars.receiver := {setstatus: func(s) Print(s)};
DefGlobalFn('search, func(text) begin
  local results := [];
  local last := CuFind(text, 'owner, results, nil, vars.receiver,
                       [{isbn: "b1"}, {isbn: "b2"}, {isbn: "b3"}, {isbn: "b4"}]);
  foreach book in results do begin
    Display(book.title & ":");
    Print(Length(book.items));
    foreach hit in book.items do begin
      Display("  ");
      Print(hit.title);
      if hit.found.char then begin Display("  at "); Print(hit.found.char) end;
    end;
  end;
  Display("last: ");
  Print(if last then last.title else nil);
end);
search("bird");
search("bi");
search("");
search("nothing");
vars.context := {isbn: "b2", currendering: 0,
                 find: func(slots, selector) FindContentBySlot(slots, selector)};
Print(Length(vars.context:find('own, nil)));
Print(Length(vars.context:find([], nil)));
Print(Length(vars.context:find([], true)));
Print(Length(vars.context:find(['type, 'skip], nil)));
