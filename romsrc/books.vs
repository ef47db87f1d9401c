// The book reader's objects: the protos of the views that a book page is built from (titles, text
// blocks, scrolling pictures and their compass, the edge drawer, the sub-content area of a spread, the
// page thumbnail) and the reader application that the root view knows as `ferrowick`, with the library
// soup of one entry per book ever seen.

// A page header: one line of text across the top of the page.
canonicaltitle := {viewClass: 81, viewFlags: 0x1, viewFormat: 0, viewJustify: 2,
                   viewBounds: {left: 0, top: 0, right: 240, bottom: 16}};

// A text block of a page: a read-only paragraph.
canonicaltextblock := {viewClass: 81, viewFlags: 0x1, viewFormat: 0};

// A picture larger than its block: a clipping view around the picture (the scrollee) and a compass.
canonicalscroller := {viewClass: 74, viewFlags: 0x1, viewFormat: 0};
canonicalscrollee := {viewClass: 76, viewFlags: 0x1};
canonicalcompass := {viewClass: 74, viewFlags: 0x1, viewFormat: 0x151,
                     viewBounds: {left: 0, top: 0, right: 12, bottom: 12}};

// Draws the edges that a block's `look` asks for (0x100 top, 0x200 left, 0x400 bottom, 0x800 right),
// just outside the view, `edgeWidth` pixels thick, filled black (pattern 5).
edgedrawer := func() begin
  local b := :LocalBox();
  local e := if edgeWidth then edgeWidth else 1;
  local bits := look div 256;
  local shapes := [];
  if bits mod 2 = 1 then
    AddArraySlot(shapes, MakeRect(b.left - e - 1, b.top - e - 1, b.right + e + 1, b.top - 1));
  if (bits div 2) mod 2 = 1 then
    AddArraySlot(shapes, MakeRect(b.left - e - 1, b.top - e - 1, b.left - 1, b.bottom + e + 1));
  if (bits div 4) mod 2 = 1 then
    AddArraySlot(shapes, MakeRect(b.left - e - 1, b.bottom + 1, b.right + e + 1, b.bottom + e + 1));
  if (bits div 8) mod 2 = 1 then
    AddArraySlot(shapes, MakeRect(b.right + 1, b.top - e - 1, b.right + e + 2, b.bottom + e + 1));
  if Length(shapes) > 0 then :DrawShape(shapes, {fillPattern: 5, pensize: 0});
end;

// One page of a spread.
protosubcontentarea := {viewClass: 74, viewFlags: 0x1, viewFormat: 0, pageNumber: 0};

// A page thumbnail: a remote view of the page's blocks, drawn scaled into its own bounds.
curemotethumb := {viewClass: 88, viewFlags: 0x1, viewFormat: 0x151,
                  viewBounds: {left: 0, top: 0, right: 60, bottom: 80}};

// The reader application. Its library entries live in the soup "Library" of the default store, one
// per book ever seen, found by their `isbn`.
ferrowick := {
  viewClass: 74, viewFlags: 0, viewBounds: {left: 0, top: 0, right: 0, bottom: 0},
  library: nil,
  // The book being read: its ISBN (NIL while no book is open), its reader context and the outline
  // slip last opened over it.
  isbn: nil, readerContext: nil, contentsView: nil,
  librarySoupName: "Library",
  CreateGetSoup: func() begin
    local store := GetDefaultStore();
    if not store then return nil;
    if store:HasSoup(librarySoupName) then store:GetSoup(librarySoupName)
    else store:CreateSoup(librarySoupName, [])
  end,
  GetLibraryEntry: func(isbn) begin
    local soup := :CreateGetSoup();
    if not soup or not IsString(isbn) then return nil;
    local cursor := soup:Query(nil);
    local entry := cursor:Entry();
    while entry do begin
      if IsString(entry.isbn) and StrEqual(entry.isbn, isbn) then return entry;
      entry := cursor:Next()
    end;
    nil
  end,
  // Removes the entry of the book removed longest ago (the lowest `removed` time); true when one went.
  RemoveOldestBook: func() begin
    local soup := :CreateGetSoup();
    if not soup then return nil;
    local cursor := soup:Query(nil);
    local entry := cursor:Entry();
    local oldest := nil;
    while entry do begin
      if entry.bookPresent = 0 and (not oldest or entry._modTime < oldest._modTime) then oldest := entry;
      entry := cursor:Next()
    end;
    if oldest then begin EntryRemoveFromSoup(oldest); true end
  end,
  // The page view: the content area that pages are built into, and the reader's bookkeeping that page
  // turning reports to it.
  pageView: {
    viewClass: 74, viewFlags: 0x1, viewFormat: 0,
    contentArea: nil, storyCard: nil, pageNumbers: nil, browserPosition: 0, markIcon: nil,
    SetBrowserPosition: func() browserPosition := browserPosition + 1,
    SetPageNumber: func(first, second) pageNumbers := [first, second],
    SetMarkIcon: func() markIcon := true,
    ShowMarkup: func() begin
      local layer := contentArea.markupLayer;
      if layer then layer.viewFlags := 1
    end
  },
  // The outline slip: the table of contents of the book being read (its first browser) in an outline
  // view over the top of the screen. A tap on a topic turns the book to the topic's page (the outline
  // reaches the reader's bookkeeping through `ferrowick`, the context it is opened with), and the slip
  // then closes itself (`autoClose`, `BrowserClose`).
  outlineSlip: {
    viewClass: 74, viewFlags: 0x1, viewFormat: 0x151, declareSelf: 'outlineSlipView,
    viewBounds: {left: 20, top: 10, right: 300, bottom: 120},
    browsers: nil, ferrowick: nil,
    BrowserClose: func() outlineSlipView:Close(),
    viewChildren: [{viewClass: 105, viewFlags: 0x201, viewFormat: 0, viewableTopics: 10, paneIndex: 0,
                    autoClose: true, viewFont: {family: 'vesk, face: 0, size: 10},
                    viewBounds: {left: 4, top: 4, right: 276, bottom: 106}}]
  },
  // Opens the outline slip over the book with the given browsers, for a reader context (the frame
  // with `isbn`, `curRendering`, `pagesShowing` and `CuPage` that the book natives read); the slip's
  // view frame, or NIL for a book without browsers.
  OpenOutline: func(context, browsers) begin
    if not browsers or Length(browsers) = 0 then return nil;
    // A view added is drawn once it is marked dirty.
    local slip := AddView(GetRoot(), {_proto: outlineSlip, browsers: browsers, ferrowick: context});
    slip:Dirty();
    self.contentsView := slip;
    slip
  end,
  // Opens a book of the library for reading: a content area with the given bounds, which draws each
  // page once it is built, and a page view over it; the book is turned to its entry's current page (the
  // first for a book never read). The answer is the reader context that the book natives read (`isbn`,
  // `curRendering`, `pagesShowing`, `CuPage`, and `TurnTo` to turn it), or NIL for a book that is not
  // in the library. The reader shows one book at a time: a book open before is closed, and the reader
  // keeps the ISBN of the book it shows, by which a book removed while it is read closes the reader.
  OpenBook: func(isbn, bounds) begin
    if not IsString(isbn) or not library or not library.(Intern(isbn)) then return nil;
    :Close();
    local entry := :GetLibraryEntry(isbn);
    local area := AddView(GetRoot(), {viewClass: 74, viewFlags: 0x1, viewFormat: 0x151, viewBounds: bounds});
    area.bookScripts := {_proto: area._proto, pageTurnToScript: func() :Dirty()};
    local page := {_proto: pageView, contentArea: area};
    local context := {isbn: isbn, curRendering: if entry then entry.curRendering else 0, pagesShowing: 1,
                      CuPage: page, TurnTo: func(n) TurnToPage(n)};
    page._parent := context;
    context:TurnTo(if entry and entry.curpage > 0 then entry.curpage else 1);
    self.isbn := isbn;
    self.readerContext := context;
    context
  end,
  // Closes the book being read: its content area and its outline slip go from the screen and the
  // reader shows no book.
  Close: func() begin
    if readerContext then readerContext.CuPage.contentArea:Close();
    if contentsView then contentsView:Close();
    self.readerContext := nil;
    self.contentsView := nil;
    self.isbn := nil;
  end
};

// What an icon that a book adds to the extras drawer inherits: the application that opens it, its
// text, the book's ISBN and package, and its kind.
proto1_2Exformentry := {app: nil, text: "", isbn: nil, packageId: nil, type: 'book};

// The extras drawer as the book reader reaches it (the root view's `ExtrasDrawer`, a frame of its own
// over this one): it keeps the icons of the available books in `icons`, the system's own help books
// among them, and drops a book's icons by ISBN (the reader's and a help book's alike).
extrasdrawer := {
  icons: nil,
  addIcon: func(icon) begin
    if not icons then icons := [];
    AddArraySlot(icons, icon);
    icon
  end,
  SetupROMHelpBook: func(icon) :addIcon(icon),
  DropIcon: func(which) begin
    if icons then
      for k := Length(icons) - 1 to 0 by -1 do
        if icons[k].type = 'book and IsString(icons[k].isbn) and StrEqual(icons[k].isbn, which.isbn) then
          ArrayRemoveCount(icons, k, 1);
    nil
  end
};
