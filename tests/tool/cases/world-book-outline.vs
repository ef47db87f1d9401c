// A book's outline in the booted world: the table of contents of a small book listed in an outline
// view above the book's content area, the current page's topic marked with a bar. A tap on a chapter
// turns to its page and opens it (closing the chapter that was open); a tap on a section turns the book
// to the section's page, which the outline then marks. The screen is shown after each step.
reader := GetRoot().ferrowick;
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
book := {isbn: "1-55555-400-4", title: "A Guide", version: 2, contents: contents, browsers: [{list: toc}],
         rendering: [{pages: pages, PageSize: {left: 0, top: 0, right: 240, bottom: 300},
                      contents: [[1, 2, 3, 4, 5, 6]]}]};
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
outline := AddView(GetRoot(), {viewClass: 105, viewFlags: 0x201, viewFormat: 0x151, viewableTopics: 4,
                               viewBounds: {left: 40, top: 20, right: 280, bottom: 72},
                               viewFont: {family: 'vesk, face: 0, size: 10}, paneIndex: 0,
                               ferrowick: ctx, browsers: book.browsers,
                               SetScroller: func(a, b, c, d) Print(["scroller", a, b, c, d])});
topicLine := func(line) 20 + line * 10 + 5;
show := func(step) begin
  Print(["step", step, "page", reader:GetLibraryEntry(book.isbn).curpage]);
  ScreenSnapshot(snapshots[step - 1]);
end;
// Each step shows the screen, then taps a line of the outline; the next step comes once the tap is
// through.
steps := [0, 3, 3, nil];
for k := 1 to 4 do
  AddDelayedCall(func(step) begin
    call show with (step);
    if step < 4 then HostTabletTap(80, call topicLine with (steps[step - 1]), 60);
  end, [k], 500 + (k - 1) * 3000);
