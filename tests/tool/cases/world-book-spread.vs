// A spread of a book in the booted world, as the screen shows it: turned to page 3, the reader shows
// pages 2 and 3 side by side, each in a sub-content area of its own 15 pixels apart; page 2 has a
// header of its own text, page 3 none.
reader := GetRoot().ferrowick;
texts := ["The first page.", "The left page of the spread, with a header of its own.",
          "The right page of the spread, without a header."];
contents := foreach t in texts collect {data: t, name: t, look: 0xF00};
pages := [{blocks: [{item: contents[0], bounds: [10, 30, 140, 70]}], template: {flags: 0}},
          {blocks: [{item: contents[1], bounds: [10, 30, 140, 100]}],
           template: {flags: 0, Header: {data: "Left"}}},
          {blocks: [{item: contents[2], bounds: [10, 30, 140, 100]}], template: {flags: 8}}];
book := {isbn: "1-55555-400-4", title: "A Small Book", version: 2, contents: contents,
         rendering: [{pages: pages, PageSize: {left: 0, top: 0, right: 150, bottom: 200}, contents: []}]};
reader.library.(Intern(book.isbn)) := {Book: book};
reader:CreateGetSoup():Add({isbn: book.isbn, title: book.title, curpage: 0, prevpage: 0, bookPresent: 1,
                            marks: [[]], InkMarks: [[]], data: {}, curRendering: 0, flags: 0});
area := AddView(GetRoot(), {viewClass: 74, viewFlags: 1, viewFormat: 0x151,
                            viewBounds: {left: 2, top: 20, right: 317, bottom: 220}});
area.bookScripts := {_proto: area._proto};
ctx := {isbn: book.isbn, curRendering: 0, pagesShowing: 2,
        CuPage: {contentArea: area, storyCard: nil, SetBrowserPosition: func() nil,
                 SetPageNumber: func(a, b) Print(["page", a, b]), SetMarkIcon: func() nil,
                 ShowMarkup: func() nil}};
ctx.turn := func(n) TurnToPage(n);
ctx:turn(3);
foreach sub in area:ChildViewFrames() do
  Print([sub.pageNumber, sub:GlobalBox(), foreach v in sub:ChildViewFrames() collect v.text]);
