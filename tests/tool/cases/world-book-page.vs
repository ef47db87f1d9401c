// A book page in the booted world, as the screen shows it: the book's title as the page's header, a
// text block framed on all four sides and one framed on its top, left and bottom only, in a content
// area the size of the page.
reader := GetRoot().ferrowick;
first := {data: "A page of a small book, framed on every side.", name: 'first,
          look: 0xF00};
second := {data: "A block with no edge on its right.", name: 'second, look: 0x700};
page := {blocks: [{item: first, bounds: [20, 40, 220, 90]},
                  {item: second, bounds: [20, 120, 220, 160]}],
         template: {flags: 0}};
book := {isbn: "1-55555-300-3", title: "A Small Book", version: 2, contents: [first, second],
         rendering: [{pages: [page], PageSize: {left: 0, top: 0, right: 240, bottom: 300}, contents: []}]};
reader.library.(Intern(book.isbn)) := {Book: book};
reader:CreateGetSoup():Add({isbn: book.isbn, title: book.title, curpage: 0, prevpage: 0, bookPresent: 1,
                            marks: [[]], InkMarks: [[]], data: {}, curRendering: 0, flags: 0});
area := AddView(GetRoot(), {viewClass: 74, viewFlags: 1, viewFormat: 0x151,
                            viewBounds: {left: 40, top: 20, right: 280, bottom: 320}});
area.bookScripts := {_proto: area._proto};
ctx := {isbn: book.isbn, curRendering: 0, pagesShowing: 1,
        CuPage: {contentArea: area, storyCard: nil, SetBrowserPosition: func() nil,
                 SetPageNumber: func(a, b) Print(["page", a, b]), SetMarkIcon: func() nil,
                 ShowMarkup: func() nil}};
ctx.turn := func(n) TurnToPage(n);
ctx:turn(1);
foreach v in area:ChildViewFrames() do Print([v.text, v.viewFormat]);
Print(Length(area:ChildViewFrames()));
