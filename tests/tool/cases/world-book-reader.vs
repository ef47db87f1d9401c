// The book reader in the booted world: a book made available in the reader's library, opened in a
// content area of its own, turned page by page and by spreads, its page contents listed, a thumbnail
// made, a block hilited and two views zoomed.
reader := GetRoot().ferrowick;
texts := ["The first page.", "The second page tells more.", "A third page.", "The fourth page.", "Five."];
contents := foreach t in texts collect {data: t, name: t};
pages := [];
for p := 1 to 5 do
  AddArraySlot(pages, {blocks: [{item: contents[p - 1], bounds: [10, 30, 150, 70]}],
                       template: {flags: if p = 3 then 8 else 0}});
book := {isbn: "1-55555-200-2", title: "A Small Book", version: 2, contents: contents,
         rendering: [{pages: pages, PageSize: {left: 0, top: 0, right: 160, bottom: 240}, contents: []}]};
reader.library.(Intern(book.isbn)) := {Book: book};
Print(Length(reader.library));
soup := reader:CreateGetSoup();
soup:Add({isbn: book.isbn, title: book.title, curpage: 0, prevpage: 0, bookPresent: 1, marks: [[]],
          InkMarks: [[]], data: {}, curRendering: 0, flags: 0});
Print(reader:GetLibraryEntry(book.isbn).title);
area := AddView(GetRoot(), {viewClass: 74, viewFlags: 1, viewFormat: 0x151,
                            viewBounds: {left: 0, top: 0, right: 320, bottom: 260},
                            mungeContentScript: nil});
// Leaving a page makes the content area's book scripts its proto: they lead on to its template.
area.bookScripts := {_proto: area._proto, pageTurnToScript: func() Print(["shown", Length(:ChildViewFrames())])};
page := {contentArea: area, storyCard: nil, SetBrowserPosition: func() nil,
         SetPageNumber: func(a, b) Print(["page", a, b]), SetMarkIcon: func() nil, ShowMarkup: func() nil};
ctx := {isbn: book.isbn, curRendering: 0, pagesShowing: 1, CuPage: page};
ctx.turn := func(n) TurnToPage(n);
ctx.scroll := func(d) PageScroll(d);
ctx.contents := func(n) PageContents(n);
ctx.thumb := func(n) PageThumbnail(n);
ctx.hilite := func(i, o, n) HiliteBlock(i, o, n);
ctx:turn(1);
ctx:scroll(1);
ctx:turn(3);
Print(reader:GetLibraryEntry(book.isbn).prevpage);
ctx.pagesShowing := 2;
ctx:turn(5);
Print(Length(ctx:contents(2)));
Print(Length(ctx:thumb(2).form));
Print(ctx:hilite(contents[3], 4, 3));
