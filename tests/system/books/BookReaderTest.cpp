// The librarian, block views, page turning and the page natives over a test book on the view test host,
// booted from the build's ROM objects (the page protos). The reader application is a small frame of the
// test's that answers the library entry in vars.entry; page turns are checked against a model of the
// reader's bookkeeping.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "interpreter/Instructions.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectErrors.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "system/books/BlockViews.h"
#include "system/books/BookSearch.h"
#include "system/books/Librarian.h"
#include "system/books/PageNatives.h"
#include "system/books/PageTurning.h"
#include "tests/support/views/ViewTestHost.h"
#include "tests/system/books/BookLibraryFixture.h"
#include "tests/system/books/BookWriter.h"
#include "views/core/Hiliting.h"
#include "views/paragraph/ParagraphView.h"

namespace book_reader_test {
namespace {

std::vector<long> gEffects;

void RecordEffect(TView*, long flags) {
  gEffects.push_back(flags);
}

class BookReaderTest : public BootedViewTest {
 protected:
  static Ref Run(const std::string& source) { return book_library_fixture::RunBookSource(source, Evaluate); }
  // The error number that evaluating source throws, 0 when it throws none.
  static long ErrorOf(const std::string& source) {
    ThrownView thrown = CatchView([&] { ViewTest::Evaluate(source.c_str()); });
    if (thrown.thrown) ClearRefHandles();
    return thrown.thrown ? thrown.code : 0;
  }
  void SetUp() override {
    BootedViewTest::SetUp();
    // Text blocks are paragraph views, which join the view classes when the display starts.
    RegisterParagraphViewClass();
    RegisterPageNatives();
    InstallHostNatives();
    InitFreqFuncs();
    gEffects.clear();
    gPageTurnAnimateHook = RecordEffect;
    Run("vars.entry := {curpage: 0, prevpage: 0, bookPresent: 1}; "
        "vars.reader := {CreateGetSoup: func() nil, GetLibraryEntry: func(isbn) vars.entry}");
    RefVar root(gRootView->context.Get());
    SetSlot(root, "ferrowick", RefVar(Run("vars.reader")));
    InitLibrarian();
    book_writer::BookDescription description;
    Run(book_writer::BookSource(description));
    Run("vars.library := {}; vars.library.(Intern(vars.book.isbn)) := vars.part");
    Librarian()->SetLibraryFrame(RefVar(Run("vars.library")));
    fContent = Open(
        "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 240, bottom: 300},"
        " pageTurnToScript: func() AddArraySlot(vars.trace, 'turnedTo),"
        " pageTurnAwayScript: func() AddArraySlot(vars.trace, 'turnedAway), mungeContentScript: nil}");
    // The content area keeps its book scripts in a slot of its own: leaving a page makes them its proto.
    RefVar area(fContent->context.Get());
    SetSlot(area, "bookScripts", RefVar(Run("{bookScript: true}")));
    SetSlot(RefVar(gVarFrame), "area", area);
    Run("vars.page := {contentArea: vars.area, storyCard: 1, SetBrowserPosition: func() nil,"
        " SetPageNumber: func(a, b) vars.numbers := [a, b], SetMarkIcon: func() nil, ShowMarkup: func() nil};"
        "vars.ctx := {isbn: vars.book.isbn, curRendering: 0, pagesShowing: 1, CuPage: vars.page,"
        " turn: func(n) TurnToPage(n), scroll: func(d) PageScroll(d), contents: func(n) PageContents(n),"
        " hilite: func(i, o, n) HiliteBlock(i, o, n), add: func(t) AddToContentArea(t),"
        " zoom: func(a, b) ZoomView(a, b, 2, nil), thumb: func(n) PageThumbnail(n)}");
  }
  void TearDown() override {
    gPageTurnAnimateHook = nullptr;
    gPageTurnToSpreadHook = nullptr;
    delete gLibrarian;
    gLibrarian = nullptr;
    BootedViewTest::TearDown();
  }
  long ChildCount() const { return fContent->children->Count(); }
  RefVar Context() { return RefVar(Run("vars.ctx")); }
  // The template of block k of a page of the first rendering.
  Ref BlockView(long page, long block, bool noScrollers = false) {
    RefVar blocks(Run("vars.book.rendering[0].pages[" + std::to_string(page - 1) + "].blocks"));
    return MakeBlockView(blocks, RefVar(NILREF), block, noScrollers);
  }
  TView* fContent = nullptr;
};

TEST_F(BookReaderTest, TheLibrarianIsOneResponderOfClass104) {
  EXPECT_EQ(Librarian()->ClassID(), 104);
  EXPECT_TRUE(Librarian()->DerivedFrom(104));
  EXPECT_FALSE(Librarian()->DerivedFrom(74));
  EXPECT_EQ(Run("vars.reader.library"), Librarian()->LibraryFrame());
  EXPECT_EQ(Librarian()->GetBookFrame(RefVar(Run("vars.book.isbn"))), Run("vars.book"));
  EXPECT_EQ(Librarian()->GetBookFrame(RefVar(Run("\"0-none\""))), NILREF);
  ThrownView thrown = CatchView([] { TLibrarian::StrRefToSymbol(RefVar(MAKEINT(12))); });
  EXPECT_EQ(thrown.code, kFramesErrNotAString);
}

TEST_F(BookReaderTest, ACurrentPagePastTheLastTurnsToPageOneAndForgetsThePrevious) {
  Run("vars.entry.curpage := 7; vars.entry.prevpage := 3");
  EXPECT_EQ(Librarian()->CountPages(Context()), 6);
  EXPECT_EQ(Librarian()->CurrentPage(Context()), 1);
  EXPECT_EQ(Run("vars.entry.curpage"), MAKEINT(1));
  EXPECT_EQ(Run("vars.entry.prevpage"), MAKEINT(0));
  Librarian()->SetCurrentPage(Context(), 4);
  EXPECT_EQ(Librarian()->CurrentPage(Context()), 4);
  EXPECT_EQ(Librarian()->PreviousPage(Context()), 1);
  Run("vars.entry.curpage := nil");
  ThrownView thrown = CatchView([&] { Librarian()->CurrentPage(Context()); });
  EXPECT_EQ(thrown.code, kFramesErrNotAnInteger);
}

TEST_F(BookReaderTest, VersionOneBooksHavePages318HighInACopy) {
  RefVar size(Librarian()->PageSize(Context()));
  EXPECT_EQ(Slot(size, "bottom"), MAKEINT(300));
  Run("vars.book.version := 1");
  RefVar old(Librarian()->PageSize(Context()));
  EXPECT_EQ(Slot(old, "bottom"), MAKEINT(318));
  EXPECT_EQ(Run("vars.book.rendering[0].PageSize.bottom"), MAKEINT(300));
}

TEST_F(BookReaderTest, CompareValuesTakesStringsIntegersRealsAndIdentity) {
  RefVar frame(Run("vars.f := {s: \"Apple\", i: 3, r: 3.0, y: 'sym}"));
  auto compare = [&](const char* slot, const char* value) {
    return TLibrarian::CompareValues(frame, RefVar(Intern(slot)), RefVar(Run(value)));
  };
  EXPECT_TRUE(compare("s", "\"apple\""));
  EXPECT_FALSE(compare("s", "\"pear\""));
  EXPECT_TRUE(compare("i", "3"));
  EXPECT_FALSE(compare("i", "4"));
  EXPECT_TRUE(compare("r", "3.0"));
  EXPECT_TRUE(compare("y", "'sym"));
  EXPECT_FALSE(compare("missing", "3"));
  ThrownView thrown = CatchView([&] { compare("i", "3.0"); });
  EXPECT_EQ(thrown.code, kFramesErrNotAnInteger);
}

TEST_F(BookReaderTest, ContentIsFoundByValueAllOrFirstOnly) {
  Run("vars.book.contents[5].name := \"page1\"");
  RefVar all(Librarian()->FindContentByValue(Context(), RefVar(Intern("name")), RefVar(Run("\"PAGE1\"")),
                                             RefVar(NILREF)));
  EXPECT_EQ(Length(all), 3);  // page 1 of both renderings and the renamed item
  RefVar first(Librarian()->FindContentByValue(Context(), RefVar(Intern("name")), RefVar(Run("\"page1\"")),
                                               RefVar(TRUEREF)));
  EXPECT_EQ(Length(first), 1);
  RefVar every(Librarian()->FindContentByValue(Context(), RefVar(MakeArray(0)), RefVar(MakeArray(0)),
                                               RefVar(Run("vars.book"))));
  EXPECT_EQ(Length(every), Length(RefVar(Run("vars.book.contents"))));
}

TEST_F(BookReaderTest, ThePageOfContentIsItsFirstPageAtOffsetZeroElseTheBlockThatReachesTheOffset) {
  RefVar item(Run("vars.book.contents[0]"));
  Run("vars.book.contents[0].firstPage := 5");
  long block = -1;
  EXPECT_EQ(Librarian()->FindPageByContent(Context(), item, 0, &block, RefVar(NILREF)), 5);
  EXPECT_EQ(block, -1);
  Run("vars.book.contents[0].firstPage := 1");
  EXPECT_EQ(Librarian()->FindPageByContent(Context(), item, 250, &block, RefVar(NILREF)), 2);
  EXPECT_EQ(block, 1);
  EXPECT_EQ(Librarian()->FindPageByContent(Context(), item, 120, &block, RefVar(NILREF)), 2);
  EXPECT_EQ(block, 0);
  EXPECT_EQ(Librarian()->FindPageByContent(Context(), item, 600, &block, RefVar(NILREF)), 0);
}

// The block views of the edge cases: each row a page, a block and what its template must hold.
TEST_F(BookReaderTest, BlockViewsOfASplitItemLoseTheEdgesBetweenTheirParts) {
  struct Row {
    long block;
    long look;
    long textLength;
    long firstCharacterOffset;
    const char* styles;
  };
  const Row rows[] = {{0, 0x300, 200, 0, "[100, 's1, 150, 's2, 250, 's3]"},
                      {1, 0x200, 200, 200, "[50, 's2, 250, 's3]"},
                      {2, 0x600, 99, 400, "[100, 's3]"}};
  for (const Row& row : rows) {
    RefVar view(BlockView(2, row.block));
    SCOPED_TRACE(row.block);
    EXPECT_EQ(Slot(view, "look"), MAKEINT(row.look));
    RefVar text(Slot(view, "text"));
    EXPECT_EQ((Length(text) - 2) / 2, row.textLength);
    EXPECT_EQ(Slot(view, "viewDrawScript"), BookROMObject(kROMIndex_edgedrawer));
    RefVar expected(Run(row.styles));
    RefVar styles(Slot(view, "styles"));
    ASSERT_EQ(Length(styles), Length(expected));
    for (long k = 0; k < Length(styles); ++k)
      EXPECT_EQ(GetArraySlotRef(styles.Get(), k), GetArraySlotRef(expected.Get(), k));
  }
  // The first block keeps the item's own styles; the text of a split item is a copy.
  EXPECT_EQ(Slot(RefVar(BlockView(2, 0)), "styles"), Run("vars.book.contents[0].styles"));
  // All four edges: nothing is cleared, the format draws them.
  Run("vars.book.contents[0].look := 0xF00");
  RefVar framed(BlockView(2, 1));
  EXPECT_EQ(Slot(framed, "look"), NILREF);
  EXPECT_EQ(Slot(framed, "viewFormat"), MAKEINT(0x10050 + 256));
  RefVar bounds(Slot(framed, "viewBounds"));
  EXPECT_EQ(Slot(bounds, "left"), MAKEINT(12));
  EXPECT_EQ(Slot(bounds, "top"), MAKEINT(92));
  EXPECT_EQ(Slot(bounds, "right"), MAKEINT(227));
  EXPECT_EQ(Slot(bounds, "bottom"), MAKEINT(148));
}

TEST_F(BookReaderTest, StyleRunsAreCutAtTheBlocksOffset) {
  Run("vars.book.contents[0].styles := [100, 's1, 150, 's2]");
  struct Row {
    long offset;
    const char* expected;
  };
  const Row rows[] = {{120, "[130, 's2]"}, {50, "[50, 's1, 150, 's2]"}, {100, "[150, 's2]"}};
  for (const Row& row : rows) {
    Run("vars.book.rendering[0].pages[1].blocks[1].dataoffset := " + std::to_string(row.offset));
    RefVar styles(Slot(RefVar(BlockView(2, 1)), "styles"));
    RefVar expected(Run(row.expected));
    SCOPED_TRACE(row.offset);
    ASSERT_EQ(Length(styles), Length(expected));
    for (long k = 0; k < Length(styles); ++k)
      EXPECT_EQ(GetArraySlotRef(styles.Get(), k), GetArraySlotRef(expected.Get(), k));
  }
}

TEST_F(BookReaderTest, PicturesLargerThanTheirBlockScrollUnlessForbidden) {
  RefVar scroller(BlockView(3, 0));
  EXPECT_EQ(Slot(scroller, "_proto"), BookROMObject(kROMIndex_canonicalscroller));
  RefVar children(Slot(scroller, "viewChildren"));
  ASSERT_EQ(Length(children), 2);
  RefVar scrollee(GetArraySlotRef(children.Get(), 0));
  EXPECT_EQ(Slot(RefVar(Slot(scrollee, "dataBounds")), "right"), MAKEINT(300));
  EXPECT_EQ(Slot(RefVar(Slot(scrollee, "dataBounds")), "bottom"), MAKEINT(200));
  EXPECT_EQ(Slot(RefVar(Slot(scrollee, "viewBounds")), "right"), MAKEINT(200));
  EXPECT_EQ(Slot(scrollee, "viewFormat"), MAKEINT(0));
  // For printing and thumbnails, and with the item's flags bit 3, a plain picture view.
  EXPECT_EQ(Slot(RefVar(BlockView(3, 0, true)), "viewClass"), MAKEINT(76));
  Run("vars.book.contents[1].flags := 8");
  RefVar plain(BlockView(3, 0));
  EXPECT_EQ(Slot(plain, "viewClass"), MAKEINT(76));
  EXPECT_EQ(Slot(plain, "viewFlags"), MAKEINT(513));
  // The bitmap of 8 by 8 fits its block.
  EXPECT_EQ(Slot(RefVar(BlockView(3, 1)), "viewClass"), MAKEINT(76));
  // The form is the book's own template.
  EXPECT_EQ(Slot(RefVar(BlockView(3, 2)), "_proto"), Run("vars.book.contents[3].data"));
}

TEST_F(BookReaderTest, TheShadowLookAloneSetsOnlyTheFormat) {
  Run("vars.book.contents[4].look := 0x10");
  RefVar shadow(BlockView(1, 0));
  EXPECT_EQ(Slot(shadow, "viewFormat"), MAKEINT(0x6000000));
  EXPECT_EQ(FrameHasSlotRef(shadow.Get(), Intern("look")), 0);
  Run("vars.book.contents[4].look := 0x30");
  RefVar transfer(BlockView(1, 0));
  EXPECT_EQ(Slot(transfer, "viewFormat"), MAKEINT(0x6000005));
  EXPECT_EQ(Slot(transfer, "viewTransferMode"), MAKEINT(3));
  Run("RemoveSlot(vars.book.contents[4], 'look)");
  EXPECT_EQ(FrameHasSlotRef(RefVar(BlockView(1, 0)).Get(), Intern("viewFormat")), 0);
  // The whole string is shared, not copied.
  EXPECT_EQ(Slot(RefVar(BlockView(1, 0)), "text"), Run("vars.book.contents[4].data"));
}

// Damaged books: ranges outside the string are clamped to it, short pictures have empty rectangles,
// and slots of the wrong type raise the object system's errors.
TEST_F(BookReaderTest, DamagedBlocksAreDrawnWithinTheirDataOrRefused) {
  struct Row {
    const char* offset;
    const char* length;
    long shown;
  };
  const Row rows[] = {
      {"600", "200", 0}, {"-40", "20", 20}, {"450", "200", 50}, {"0", "-5", 0}, {"10", "9999", 490}};
  for (const Row& row : rows) {
    Run(std::string("vars.book.rendering[0].pages[1].blocks[1].dataoffset := ") + row.offset +
        "; vars.book.rendering[0].pages[1].blocks[1].datalen := " + row.length);
    RefVar text(Slot(RefVar(BlockView(2, 1)), "text"));
    SCOPED_TRACE(row.offset);
    EXPECT_EQ((Length(text) - 2) / 2, row.shown);
  }
  Run("vars.book.contents[1].data := SetClass(MakeBinary(6, 'picture), 'picture)");
  RefVar shortPicture(BlockView(3, 0));
  EXPECT_EQ(Slot(shortPicture, "viewClass"), MAKEINT(76));
  Run("vars.book.rendering[0].pages[0].blocks[0].bounds := [1, 2]");
  ThrownView thrown = CatchView([&] { BlockView(1, 0); });
  EXPECT_TRUE(thrown.thrown);
  Run("vars.book.rendering[0].pages[0].blocks[0].bounds := [1, 2, 'x, 4]");
  thrown = CatchView([&] { BlockView(1, 0); });
  EXPECT_EQ(thrown.code, kFramesErrNotAnInteger);
  Run("vars.book.rendering[0].pages[0].blocks[0].bounds := [1, 2, 3, 4]; vars.book.contents[4].look := "
      "\"x\"");
  thrown = CatchView([&] { BlockView(1, 0); });
  EXPECT_EQ(thrown.code, kFramesErrNotAnInteger);
}

TEST_F(BookReaderTest, TurningPagesBuildsBlocksWithAHeaderAndAnimatesOnlyAfterTheFirst) {
  Run("vars.ctx:turn(1)");
  EXPECT_EQ(ChildCount(), 2);  // the title and one block
  EXPECT_TRUE(gEffects.empty());
  EXPECT_EQ(Run("vars.entry.curpage"), MAKEINT(1));
  Run("vars.ctx:turn(4)");
  EXPECT_EQ(ChildCount(), 1);  // flags bit 3: no header
  ASSERT_EQ(gEffects.size(), 1u);
  EXPECT_EQ(gEffects[0], kPageTurnForwardEffect);
  Run("vars.ctx:turn(2)");
  EXPECT_EQ(ChildCount(), 4);
  EXPECT_EQ(gEffects.back(), kPageTurnBackwardEffect);
  EXPECT_EQ(Run("vars.entry.prevpage"), MAKEINT(4));
  EXPECT_EQ(Run("vars.area._proto.bookScript"), TRUEREF);
}

TEST_F(BookReaderTest, SpreadsShowAnEvenPageFirstAndPageOneAlone) {
  Run("vars.ctx.pagesShowing := 2");
  Run("vars.ctx:turn(5)");
  EXPECT_EQ(Run("vars.entry.curpage"), MAKEINT(4));
  EXPECT_EQ(Run("vars.numbers[0]"), MAKEINT(4));
  EXPECT_EQ(Run("vars.numbers[1]"), MAKEINT(5));
  EXPECT_EQ(ChildCount(), 2);  // two sub-content areas
  Run("vars.ctx:turn(1)");
  EXPECT_EQ(ChildCount(), 1);
  EXPECT_EQ(Run("vars.numbers[1]"), NILREF);
  Run("vars.ctx:turn(6)");
  EXPECT_EQ(Run("vars.numbers[1]"), NILREF);  // the last page of an even count stands alone
}

TEST_F(BookReaderTest, LeavingAPageOfABookNeverOpenedDoesNothing) {
  Run("vars.trace := []");
  PageTurnAway(Context(), false, fContent);
  EXPECT_EQ(Length(RefVar(Run("vars.trace"))), 0);
  Run("vars.entry.curpage := 2");
  PageTurnAway(Context(), false, fContent);
  EXPECT_EQ(Length(RefVar(Run("vars.trace"))), 1);
  EXPECT_EQ(Run("vars.page.storyCard"), NILREF);
  // Without a content area view, a trace line instead.
  fOutput.text.clear();
  PageTurnAway(Context(), true, nullptr);
  EXPECT_NE(fOutput.text.find("context: "), std::string::npos) << fOutput.text;
}

TEST_F(BookReaderTest, APageThatFailsHalfBuiltIsTakenDownAgain) {
  Run("vars.entry.curpage := 1");
  Run("vars.ctx:turn(1)");
  ASSERT_EQ(ChildCount(), 2);
  // A form whose template cannot be built (no view class).
  Run("vars.book.contents[3].data := {viewFlags: 1}");
  EXPECT_NE(ErrorOf("vars.ctx:turn(3)"), 0);
  EXPECT_EQ(ChildCount(), 0);
  EXPECT_EQ(Run("vars.area._proto.bookScript"), TRUEREF);
  // The reader goes on.
  Run("vars.ctx:turn(1)");
  EXPECT_EQ(ChildCount(), 2);
}

// A page that no turn animation draws (the first one shown, or the same page again) is redrawn: the
// content area is marked dirty whole, for the views of the page it left were removed without it. A
// turn to another page leaves the drawing to its animation.
TEST_F(BookReaderTest, APageThatNoTurnAnimationDrawsIsRedrawnWhole) {
  auto dirtyAfter = [](const char* source) {
    ClearDirty();
    Run(source);
    RgnHandle dirty = DirtyRegion();
    return EmptyRgn(dirty) ? std::string("nothing") : RectText((*dirty)->rgnBBox);
  };
  EXPECT_EQ(dirtyAfter("vars.ctx:turn(1)"), RectText(fContent->viewBounds));
  EXPECT_EQ(dirtyAfter("vars.ctx:scroll(0)"), RectText(fContent->viewBounds));
  EXPECT_EQ(dirtyAfter("vars.ctx:turn(2)"), "nothing");
  EXPECT_EQ(gEffects.size(), 1u);
}

// A zoom between two open views (the content area and a small view) runs its animation and answers
// TRUE; its frames are drawn and taken back, so the screen is as it was.
TEST_F(BookReaderTest, AZoomBetweenTwoOpenViewsLeavesTheScreenAsItWas) {
  TView* other =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 20, top: 40, right: 100, bottom: 90}}");
  ASSERT_NE(other, nullptr);
  SetSlot(RefVar(gVarFrame), "other", RefVar(other->context.Get()));
  Run("vars.entry.curpage := 1; vars.ctx:turn(1)");
  gRootView->Update();
  std::vector<long> before;
  for (long y = 0; y < kScreenHeight; ++y)
    for (long x = 0; x < kScreenWidth; ++x)
      before.push_back(fScreen->Gray(x, y));
  EXPECT_EQ(Run("vars.ctx:zoom(vars.area, vars.other)"), TRUEREF);
  EXPECT_EQ(Run("call func() ZoomView(vars.area, vars.other, 3, true) with ()"), TRUEREF);
  std::vector<long> after;
  for (long y = 0; y < kScreenHeight; ++y)
    for (long x = 0; x < kScreenWidth; ++x)
      after.push_back(fScreen->Gray(x, y));
  EXPECT_EQ(after, before);
}

TEST_F(BookReaderTest, PageNativesAnswerNilForViewsAndBlocksThatAreNotThere) {
  Run("vars.entry.curpage := 1; vars.ctx:turn(1)");
  EXPECT_EQ(Run("vars.ctx:hilite(vars.book.contents[0], 0, 5)"), NILREF);  // not on page 1
  EXPECT_EQ(Run("vars.ctx:zoom('nowhere, 'nothing)"), NILREF);
  Run("vars.ctx:turn(3)");
  EXPECT_EQ(Run("vars.ctx:hilite(vars.book.contents[1], 0, 5)"), NILREF);  // a picture
  EXPECT_EQ(Run("vars.ctx:hilite(vars.book.contents[3], 4, 2)"), TRUEREF);
  EXPECT_EQ(Run("vars.formHilites[0]"), MAKEINT(4));
  // A page whose first block of the long item begins at its character 200: offset 230 of the item is
  // offset 30 of that block's text.
  Run("begin local p := vars.book.rendering[0].pages[1]; p.blocks := [p.blocks[1], p.blocks[2]] end");
  Run("vars.ctx:turn(2)");
  EXPECT_EQ(Run("vars.ctx:hilite(vars.book.contents[0], 230, 10)"), TRUEREF);
  ASSERT_EQ(ChildCount(), 3);
  TParagraphHilite* hilite = FirstParagraphHilite(static_cast<TView*>(fContent->children->At(1)));
  ASSERT_NE(hilite, nullptr);
  EXPECT_EQ(hilite->start, 30);
  EXPECT_EQ(hilite->end, 40);
  EXPECT_EQ(FirstParagraphHilite(static_cast<TView*>(fContent->children->At(2))), nullptr);
  RefVar made(
      Run("vars.ctx:add({viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 5, bottom: 5}})"));
  EXPECT_TRUE(IsFrame(made));
  Run("vars.page.contentArea := nil");
  EXPECT_EQ(Run("vars.ctx:add({viewClass: 74, viewFlags: 1})"), NILREF);
}

TEST_F(BookReaderTest, PageContentsAreDistinctItemsInBlockOrder) {
  RefVar items(Run("vars.ctx:contents(2)"));
  EXPECT_EQ(Length(items), 1);
  Run("AddArraySlot(vars.book.rendering[0].pages[2].blocks, {item: vars.book.contents[1], bounds: [0, 0, 1, "
      "1]})");
  EXPECT_EQ(Length(RefVar(Run("vars.ctx:contents(3)"))), 3);
}

TEST_F(BookReaderTest, ThumbnailsShowThePageBlocksOrWhatTheThumbnailScriptGives) {
  RefVar thumb(Run("vars.ctx:thumb(3)"));
  RefVar form(Slot(thumb, "form"));
  EXPECT_EQ(Length(form), 3);
  EXPECT_EQ(Slot(RefVar(GetArraySlotRef(form.Get(), 0)), "viewClass"), MAKEINT(76));  // no scrollers
  EXPECT_EQ(Slot(RefVar(Slot(thumb, "pageBounds")), "bottom"), MAKEINT(300));
  Run("vars.book.rendering[0].pages[0].template.scripts := ['thumbnailScript, func() {viewClass: 74}]");
  RefVar scripted(Run("vars.ctx:thumb(1)"));
  EXPECT_EQ(Length(RefVar(Slot(scripted, "form"))), 1);
  Run("vars.book.rendering[0].pages[0].template.scripts := ['thumbnailScript, func() nil]");
  EXPECT_EQ(Length(RefVar(Slot(RefVar(Run("vars.ctx:thumb(1)")), "form"))), 1);
}

// A model of the reader's bookkeeping: current and previous page, the animation and the views of the
// content area after random turns, scrolls and spread changes.
TEST_F(BookReaderTest, RandomTurnsKeepTheReadersBookkeeping) {
  std::mt19937 random(178);
  const long pages = 6;
  long current = 0;
  long spread = 1;
  for (int step = 0; step < 60; ++step) {
    const int what = static_cast<int>(random() % 4);
    long target = current;
    if (what == 0) {
      spread = spread == 1 ? 2 : 1;
      Run("vars.ctx.pagesShowing := " + std::to_string(spread));
      continue;
    }
    const size_t effects = gEffects.size();
    if (what == 1 || current == 0) {
      target = 1 + static_cast<long>(random() % pages);
      Run("vars.ctx:turn(" + std::to_string(target) + ")");
    } else {
      const long delta = static_cast<long>(random() % 3) - 1;
      const long wanted = current + delta;
      if (delta != 0 && (wanted < 1 || wanted > pages)) {
        Run("vars.ctx:scroll(" + std::to_string(delta) + ")");
        EXPECT_EQ(gEffects.size(), effects);
        continue;
      }
      target = wanted;
      Run("vars.ctx:scroll(" + std::to_string(delta) + ")");
    }
    if (spread == 2 && target != 1 && target % 2 == 1) target -= 1;
    SCOPED_TRACE(step);
    EXPECT_EQ(Run("vars.entry.curpage"), MAKEINT(target));
    EXPECT_EQ(Run("vars.entry.prevpage"), MAKEINT(current));
    if (current != 0 && current != target) {
      ASSERT_EQ(gEffects.size(), effects + 1);
      EXPECT_EQ(gEffects.back(), target >= current ? kPageTurnForwardEffect : kPageTurnBackwardEffect);
    } else {
      EXPECT_EQ(gEffects.size(), effects);
    }
    const long blocks[] = {0, 1, 3, 3, 1, 1, 1};
    const long headers[] = {0, 1, 1, 1, 0, 1, 1};
    long expected;
    if (spread == 2) {
      expected = (target != 1 && target + 1 <= pages) ? 2 : 1;
    } else {
      expected = blocks[target] + headers[target];
    }
    EXPECT_EQ(ChildCount(), expected);
    current = target;
  }
}

}  // namespace
}  // namespace book_reader_test
