// A help book's outline in the booted world: a help outline (view class 107) over a help book that is
// not in the library, reached through its `bookRef`, showing up to 15 topics and no current-page bar.
// A tap on a topic without subtopics turns the reader's page to the topic's page and hides the outline;
// a topic found by name is revealed and selected first. The screen is shown before and after the tap.
reader := GetRoot().ferrowick;
texts := ["Welcome to the help.", "Tapping and writing.", "Typing with a keyboard.", "Turning pages."];
contents := foreach t in texts collect {data: t, name: t};
pages := foreach item in contents collect {blocks: [{item: item, bounds: [20, 40, 220, 90]}], template: {flags: 0}};
help := {isbn: "0-00000-900-0", title: "Help", version: 2, contents: contents,
         browsers: [{list: [{level: 1, name: "Welcome", item: contents[0]},
                            {level: 1, name: "Using the pen", item: contents[1]},
                            {level: 2, name: "Typing", item: contents[2]},
                            {level: 1, name: "Reading books", item: contents[3]}]}],
         rendering: [{pages: pages, PageSize: {left: 0, top: 0, right: 240, bottom: 300}, contents: []}]};
reader.library.(Intern(help.isbn)) := {Book: help, help: true};
reader:CreateGetSoup():Add({isbn: help.isbn, title: help.title, curpage: 1, prevpage: 0, bookPresent: 1,
                            marks: [[]], InkMarks: [[]], data: {}, curRendering: 0, flags: 0});
area := AddView(GetRoot(), {viewClass: 74, viewFlags: 1, viewFormat: 0x151,
                            viewBounds: {left: 40, top: 160, right: 280, bottom: 460}});
// As the reader's content area does, a page turned to is drawn once it is built.
area.bookScripts := {_proto: area._proto, pageTurnToScript: func() :Dirty()};
page := {contentArea: area, storyCard: nil, SetBrowserPosition: func() nil,
         SetPageNumber: func(a, b) Print(["page", a, b]), SetMarkIcon: func() nil, ShowMarkup: func() nil};
ctx := {isbn: help.isbn, curRendering: 0, pagesShowing: 1, CuPage: page};
page._parent := ctx;
ctx.turn := func(n) TurnToPage(n);
ctx:turn(1);
outline := AddView(GetRoot(), {viewClass: 107, viewFlags: 0x201, viewFormat: 0x151,
                               viewBounds: {left: 40, top: 20, right: 280, bottom: 72},
                               viewFont: {family: 'vesk, face: 0, size: 10}, bookRef: help, CuPage: page,
                               isbn: help.isbn, curRendering: 0, topic: func(name) TopicByName(name)});
Print(["found", outline:topic("Typing.")]);
Print(["found", outline:topic("Typing with a keyboard.")]);
AddDelayedCall(func() begin
  ScreenSnapshot(snapshots[0]);
  // The third line: "Typing", a topic without subtopics.
  HostTabletTap(80, 20 + 2 * 10 + 5, 60);
end, [], 500);
AddDelayedCall(func() begin
  // The page is shown, not recorded: a help book keeps no current page.
  Print(["shown", foreach v in area:ChildViewFrames() collect v.text,
         "recorded", reader:GetLibraryEntry(help.isbn).curpage]);
  ScreenSnapshot(snapshots[1]);
end, [], 3500);
