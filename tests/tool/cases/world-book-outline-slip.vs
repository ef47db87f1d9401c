// The reader's outline slip in the booted world: opened over a small book's content area, it lists the
// book's table of contents; a tap on a topic turns the book to the topic's page and the slip closes
// itself. The screen is shown with the slip open and after the tap.
reader := GetRoot().ferrowick;
texts := ["Getting started.", "Turning the power on.", "Writing a first note.", "Finding things."];
contents := foreach t in texts collect {data: t, name: t};
pages := foreach item in contents collect
  {blocks: [{item: item, bounds: [20, 40, 220, 90]}], template: {flags: 0}};
toc := [{level: 1, name: "Getting started", item: contents[0]},
        {level: 2, name: "The power switch", item: contents[1]},
        {level: 2, name: "A first note", item: contents[2]},
        {level: 1, name: "Finding things", item: contents[3]}];
book := {isbn: "1-55555-410-1", title: "A Slip", version: 2, contents: contents, browsers: [{list: toc}],
         rendering: [{pages: pages, PageSize: {left: 0, top: 0, right: 240, bottom: 300},
                      contents: [[1, 2, 3, 4]]}]};
reader.library.(Intern(book.isbn)) := {Book: book};
reader:CreateGetSoup():Add({isbn: book.isbn, title: book.title, curpage: 1, prevpage: 0, bookPresent: 1,
                            marks: [[]], InkMarks: [[]], data: {}, curRendering: 0, flags: 0});
area := AddView(GetRoot(), {viewClass: 74, viewFlags: 1, viewFormat: 0x151,
                            viewBounds: {left: 40, top: 160, right: 280, bottom: 460}});
area.bookScripts := {_proto: area._proto};
page := {contentArea: area, storyCard: nil, SetBrowserPosition: func() nil,
         SetPageNumber: func(a, b) Print(["page", a, b]), SetMarkIcon: func() nil, ShowMarkup: func() nil};
ctx := {isbn: book.isbn, curRendering: 0, pagesShowing: 1, CuPage: page};
page._parent := ctx;
ctx.turn := func(n) TurnToPage(n);
ctx:turn(1);
Print(["no browsers", reader:OpenOutline(ctx, nil)]);
slip := reader:OpenOutline(ctx, book.browsers);
Print(["slip", slip.viewClass, slip.browsers = book.browsers]);
show := func(step) begin
  Print(["step", step, "page", reader:GetLibraryEntry(book.isbn).curpage, "slip open",
         GetRoot():ChildViewFrames()[Length(GetRoot():ChildViewFrames()) - 1] = slip]);
  ScreenSnapshot(snapshots[step - 1]);
end;
// The second line of the outline ("Finding things", the chapters showing closed), tapped once the slip
// has been drawn.
AddDelayedCall(func() begin
  call show with (1);
  HostTabletTap(80, 10 + 4 + 1 * 10 + 5, 60);
end, [], 500);
AddDelayedCall(show, [2], 3500);
