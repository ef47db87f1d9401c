// A book package in the booted world, from the package manager to the page: a package image holding one
// streamed 'book' part (a small guide with a table of contents and an assistant template) is made here and
// received onto the internal store, and the package manager installs it: the book part handler makes the
// book available (the library, its entry, Find's applications, the template whose word the assistant then
// parses a request into; a package installed by script from a binary object adds no icon to the extras
// drawer). The reader then opens the book from the library at page 1 (a book it does not hold opens
// nothing), and an outline of two lines lists the library's book's topics. A tap on the closed chapter on the last line opens it and
// scrolls its first section into view; a tap on that section turns the book to the section's page; a tap on
// the chapter, now on the first line, closes it again. Removing the package takes the book out of all of
// it, and the reader, which showed the book, closes: its content area leaves the screen. The screen is
// shown after each step.
reader := GetRoot().ferrowick;
isbn := "1-55555-430-6";

texts := ["Getting started.", "Turning the power on.", "Writing a first note.", "Finding things.",
          "Searching by word.", "Searching by date."];
contents := foreach t in texts collect {data: t, name: t};
pages := foreach item in contents collect
  {blocks: [{item: item, bounds: [20, 40, 220, 90]}], template: {flags: 0}};
toc := [{level: 1, name: "Getting started", item: contents[0]},
        {level: 2, name: "The power switch", item: contents[1]},
        {level: 2, name: "A first note", item: contents[2]},
        {level: 1, name: "Finding things", item: contents[3]},
        {level: 2, name: "By word", item: contents[4]},
        {level: 2, name: "By date", item: contents[5]}];
SetGlobal('tGuide, {isa: 'user_obj, Lexicon: ["guidebook"]});
template := {value: "Guide", isa: 'task_template, primary_act: nil, preconditions: ['what], taskSlip: nil,
             postParse: func() nil, score: 0, signature: ['tGuide]};
part := {Book: {isbn: isbn, title: "A Packed Guide", version: 2, contents: contents,
                browsers: [{list: toc}], assist: [template],
                rendering: [{pages: pages, PageSize: {left: 0, top: 0, right: 240, bottom: 300},
                             contents: [[1, 2, 3, 4, 5, 6]]}]}};
package := SuckPackageFromBinary(call bookPackage with ("guide:TEST", part), nil);
entry := reader:GetLibraryEntry(isbn);
book := reader.library.(Intern(isbn)).Book;
icons := func() begin local icons := GetRoot().ExtrasDrawer.icons; if icons then Length(icons) else 0 end;
Print(["installed", IsPackage(package), Length(GetPackages()), Length(reader.library), call icons with (),
       vars.findApps, entry.title, entry.bookPresent, entry.packageId = ObjectPid(package),
       Length(FastStrLookup("guidebook"))]);
Print(["parsed", ParseUtter("guidebook").value]);

ctx := reader:OpenBook(isbn, {left: 40, top: 160, right: 280, bottom: 460});
area := ctx.CuPage.contentArea;
Print(["opened", reader.isbn, reader:OpenBook("0-00000-000-0", {}), reader.isbn, ctx.CuPage.pageNumbers,
       Visible(area)]);
outline := AddView(GetRoot(), {viewClass: 105, viewFlags: 0x201, viewFormat: 0x151, viewableTopics: 2,
                               viewBounds: {left: 40, top: 20, right: 280, bottom: 52},
                               viewFont: {family: 'vesk, face: 0, size: 10}, paneIndex: 0,
                               ferrowick: ctx, browsers: book.browsers,
                               SetScroller: func(a, b, c, d) Print(["scroller", a, b, c, d])});
topicLine := func(line) 20 + line * 10 + 5;
show := func(step) begin
  Print(["step", step, "page", reader:GetLibraryEntry(isbn).curpage, ctx.CuPage.pageNumbers, "showing",
         foreach v in area:ChildViewFrames() collect v.text]);
  ScreenSnapshot(snapshots[step - 1]);
end;
// The lines tapped after each step: the closed chapter, its section once scrolled, the chapter.
steps := [1, 1, 0];
for k := 1 to 4 do
  AddDelayedCall(func(step) begin
    call show with (step);
    if step < 4 then HostTabletTap(80, call topicLine with (steps[step - 1]), 60)
    else begin
      DeinstallPackage(package);
      Print(["removed", Length(GetPackages()), Length(reader.library), call icons with (), vars.findApps,
             reader:GetLibraryEntry(isbn), FastStrLookup("guidebook"), ParseUtter("guidebook"), "reader",
             reader.isbn, area.viewCObject]);
      ScreenSnapshot(snapshots[4]);
    end;
  end, [k], 500 + (k - 1) * 3000);
