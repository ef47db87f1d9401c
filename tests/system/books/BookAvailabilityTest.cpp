// Making books available and unavailable through the librarian, and the book natives over the entry of
// the book being read: a sequence of ordinary and help books coming and going (library slots, entries,
// the extras drawer's icons, Find's applications, the assistant's templates), ISBNs cut to 23
// characters, bookmarks, ink marks and the kiosk page.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/REPOutput.h"
#include "system/books/BookNatives.h"
#include "tests/system/books/BookLibraryFixture.h"

namespace book_availability_test {
namespace {

using book_library_fixture::BookLibraryTest;

// The helpers look at the librarian and at the fixture's `vars` lists from outside, so that each
// test can check a book's arrival or removal without relying on the answer of the call that made
// it.
class BookAvailabilityTest : public BookLibraryTest {
 protected:
  static book_writer::BookDescription Book(const std::string& isbn, bool help = false) {
    book_writer::BookDescription d;
    d.isbn = isbn;
    d.title = "Book " + isbn;
    d.help = help;
    return d;
  }
  // The ISBN goes through the conversion from string to symbol and is then looked up as a slot
  // name in the library frame. It is pasted into script source between quotes, so it must not
  // contain a quote itself.
  static bool InLibrary(const std::string& isbn) {
    RefVar library(Librarian()->LibraryFrame());
    RefVar symbol(TLibrarian::StrRefToSymbol(RefVar(Run("\"" + isbn + "\""))));
    return FrameHasSlotRef(library.Get(), symbol.Get()) != 0;
  }
  // Counting the matches, rather than testing for one, makes a second registration of the reader
  // show up as 2.
  static long FerrowickInFindApps() {
    return Int(
        Run("begin local n := 0; foreach a in vars.findApps do if a = 'ferrowick then n := n + 1; n end"));
  }
};

TEST_F(BookAvailabilityTest, OrdinaryAndHelpBooksComeAndGoInAnyOrder) {
  RefVar a(Part(Book("1-11111-111-1")));
  RefVar b(Part(Book("2-22222-222-2")));
  RefVar help(Part(Book("9-99999-999-9", true)));
  // The answer is a record frame, kept because BookRemoved takes it later. The 7 is the package id
  // that the entry must then hold.
  RefVar ra(Librarian()->BookAvailable(a, 7, nullptr));
  ASSERT_TRUE(IsFrame(ra));
  EXPECT_EQ(Librarian()->OrdinaryBookCount(), 1);
  EXPECT_EQ(FerrowickInFindApps(), 1);
  EXPECT_EQ(Count("entries"), 1);
  EXPECT_EQ(Int(Run("vars.entries[0].bookPresent")), 1);
  EXPECT_EQ(Int(Run("vars.entries[0].packageId")), 7);
  EXPECT_EQ(Int(Run("Length(vars.entries[0].marks)")), 2);
  EXPECT_EQ(Count("icons"), 1);
  EXPECT_EQ(Run("vars.icons[0].app"), Intern("ferrowick"));
  RefVar rh(Librarian()->BookAvailable(help, 8, nullptr));
  // A help book has no entry and leaves Find's applications and the count alone.
  EXPECT_EQ(Librarian()->OrdinaryBookCount(), 1);
  EXPECT_EQ(Count("entries"), 1);
  EXPECT_EQ(Run("vars.icons[1].app"), Intern("Mintobar"));
  RefVar rb(Librarian()->BookAvailable(b, 9, nullptr));
  EXPECT_EQ(Librarian()->OrdinaryBookCount(), 2);
  // The second ordinary book raises the count to 2, yet 'ferrowick stays in the list once: it is
  // there for the books together, not per book.
  EXPECT_EQ(FerrowickInFindApps(), 1);
  // Removing in another order: the first book, the help book (which has no entry), the second.
  EXPECT_EQ(Librarian()->BookRemoved(ra), 0);
  EXPECT_FALSE(InLibrary("1-11111-111-1"));
  // Removal keeps the entry and only marks it: bookPresent goes to 0 and packageId to NIL. With
  // one ordinary book left, 'ferrowick must stay in Find's applications.
  EXPECT_EQ(Int(Run("vars.entries[0].bookPresent")), 0);
  EXPECT_EQ(Run("vars.entries[0].packageId"), NILREF);
  EXPECT_EQ(Librarian()->OrdinaryBookCount(), 1);
  EXPECT_EQ(FerrowickInFindApps(), 1);
  EXPECT_EQ(Count("dropped"), 1);
  // A help book has no entry, but its package's removal still takes it out of the library.
  EXPECT_EQ(Librarian()->BookRemoved(rh), 0);
  EXPECT_FALSE(InLibrary("9-99999-999-9"));
  EXPECT_EQ(Librarian()->OrdinaryBookCount(), 1);
  // An ISBN that was not made available is an error, unlike the help book above, which has no
  // entry either but is in the library.
  EXPECT_EQ(Librarian()->BookRemoved(RefVar(Run("{isbn: \"0-00000-000-0\"}"))), kBookErrNoLibraryEntry);
  EXPECT_EQ(Librarian()->BookRemoved(rb), 0);
  EXPECT_EQ(Librarian()->OrdinaryBookCount(), 0);
  EXPECT_EQ(FerrowickInFindApps(), 0);
  // The fixture's RemoveOldestBook only adds one to this counter and takes nothing out of
  // `vars.entries`, so two entries are still there for the check below.
  EXPECT_EQ(Int(Run("vars.removedOldest")), 3);
  // Made available again, the first book keeps its entry.
  EXPECT_TRUE(IsFrame(RefVar(Librarian()->BookAvailable(a, 10, nullptr))));
  // Still two entries, one for each ordinary book: entry 0 went from package 7 to NIL and now to
  // 10, and no third was appended.
  EXPECT_EQ(Count("entries"), 2);
  EXPECT_EQ(Int(Run("vars.entries[0].packageId")), 10);
  EXPECT_EQ(FerrowickInFindApps(), 1);
}

TEST_F(BookAvailabilityTest, ABookMadeAvailableTwiceAnswersTrueAndChangesNothing) {
  RefVar a(Part(Book("1-11111-111-1")));
  EXPECT_TRUE(IsFrame(RefVar(Librarian()->BookAvailable(a, 1, nullptr))));
  // The second call answers TRUE and not another record, so the record needed for a removal comes
  // from the first call.
  EXPECT_EQ(Librarian()->BookAvailable(a, 1, nullptr), TRUEREF);
  EXPECT_EQ(Librarian()->OrdinaryBookCount(), 1);
  EXPECT_EQ(Count("icons"), 1);
  // No book, or a book without an ISBN: NIL.
  EXPECT_EQ(Librarian()->BookAvailable(RefVar(Run("{}")), 1, nullptr), NILREF);
  EXPECT_EQ(Librarian()->BookAvailable(RefVar(Run("{Book: {title: \"x\"}}")), 1, nullptr), NILREF);
}

// The entry, the icon and the record each hold 23 of the 30 characters, while the library slot is
// named by all 30. A cut ISBN therefore does not name the slot of the book it came from.
TEST_F(BookAvailabilityTest, ALongIsbnIsCutTo23CharactersButNamesTheLibrarySlotWhole) {
  const std::string isbn = "123456789012345678901234567890";
  RefVar record(Librarian()->BookAvailable(RefVar(Part(Book(isbn))), 1, nullptr));
  EXPECT_TRUE(InLibrary(isbn));
  EXPECT_EQ(Int(Run("StrLen(vars.entries[0].isbn)")), 23);
  EXPECT_EQ(Int(Run("StrLen(vars.icons[0].isbn)")), 23);
  SetSlot(RefVar(gVarFrame), "record", record);
  EXPECT_EQ(Int(Run("StrLen(vars.record.isbn)")), 23);
}

TEST_F(BookAvailabilityTest, TheIconDependsOnTheSourcesKindAndFlags) {
  struct Case {
    BookSource source;
    long icons;
  };
  // Neither member decides alone: kBookSourceInMemory gives an icon together with
  // kBookSourceSystemImage but none together with kBookSourceStore.
  const Case cases[] = {{{kBookSourceInMemory, kBookSourceSystemImage}, 1},
                        {{0, kBookSourceSystemImage}, 0},
                        {{kBookSourceStoreOrObject, kBookSourceStore}, 1},
                        {{kBookSourceInMemory, kBookSourceStore}, 0},
                        {{kBookSourceInMemory | kBookSourceStoreOrObject, kBookSourceObject}, 0}};
  long k = 0;
  for (const Case& c : cases) {
    Run("vars.icons := []");
    // Each pass needs an ISBN of its own, from 3-00000-000-0 to 3-00000-000-4, because a book
    // already available would add no icon whatever its source.
    RefVar part(Part(Book("3-00000-000-" + std::to_string(k++))));
    Librarian()->BookAvailable(part, 1, &c.source);
    EXPECT_EQ(Count("icons"), c.icons) << "kind " << int{c.source.kind} << " flags " << int{c.source.flags};
  }
  // A record from a binary object (type 2) drops no icon when removed.
  RefVar record(Run("{isbn: \"3-00000-000-4\", type: 2}"));
  Run("vars.dropped := []");
  EXPECT_EQ(Librarian()->BookRemoved(record), 0);
  EXPECT_EQ(Count("dropped"), 0);
}

TEST_F(BookAvailabilityTest, ABooksAssistTemplatesAreRegisteredAndUnregistered) {
  RefVar part(Part(Book("4-44444-444-4")));
  // Part leaves the book in `vars.book`, so the templates can be added after it is built, but this
  // must happen before BookAvailable registers them.
  Run("vars.book.assist := [{isa: 'task_template, name: \"one\"}, {isa: 'task_template, name: \"two\"}]");
  RefVar record(Librarian()->BookAvailable(part, 1, nullptr));
  EXPECT_EQ(Count("registered"), 2);
  SetSlot(RefVar(gVarFrame), "record", record);
  EXPECT_EQ(Int(Run("Length(vars.record.assist)")), 2);
  EXPECT_EQ(Librarian()->BookRemoved(record), 0);
  EXPECT_EQ(Count("unregistered"), 2);
}

class BookNativesTest : public BookAvailabilityTest {
 protected:
  // The base SetUp has to run first, for it creates the librarian and empties the lists. The book
  // made here is then `vars.entries[0]`, which the tests below change directly, and the context
  // names it by its ISBN.
  void SetUp() override {
    BookAvailabilityTest::SetUp();
    Librarian()->BookAvailable(RefVar(Part(Book("5-55555-555-5"))), 1, nullptr);
    Run("vars.ctx := {isbn: \"5-55555-555-5\", curRendering: 0}");
  }
  static RefVar Context() { return RefVar(Run("vars.ctx")); }
};

// Six marks fill the list. Page 4 is already among them and gives NIL, then page 9 pushes out page
// 1, leaving 2 3 4 5 6 9.
TEST_F(BookNativesTest, ASeventhBookmarkPushesOutTheFirstAndAMarkedPageIsRefused) {
  for (long page = 1; page <= 6; ++page)
    EXPECT_TRUE(IsArray(RefVar(FAddBookmark(Context(), RefVar(MAKEINT(page))))));
  EXPECT_EQ(FAddBookmark(Context(), RefVar(MAKEINT(4))), NILREF);
  RefVar marks(FAddBookmark(Context(), RefVar(MAKEINT(9))));
  std::string text;
  for (long k = 0; k < Length(marks); ++k)
    text += std::to_string(Int(GetArraySlotRef(marks.Get(), k))) + " ";
  EXPECT_EQ(text, "2 3 4 5 6 9 ");
  // The comparison is by identity: both natives answer the same array, not equal copies.
  EXPECT_EQ(FBookmarks(Context()), marks.Get());
}

TEST_F(BookNativesTest, InkMarksFindAPagesMarksOrANewEmptyArray) {
  // Pages and marks alternate in one flat array: page 3 is at index 2, so its mark is the next
  // element, 'm3.
  Run("vars.entries[0].InkMarks[0] := [1, 'm1, 3, 'm3]");
  EXPECT_EQ(FInkMarks(Context(), RefVar(MAKEINT(3))), Intern("m3"));
  EXPECT_EQ(Length(RefVar(FInkMarks(Context(), RefVar(MAKEINT(2))))), 0);
  // A NIL page asks for the whole stored array, answered as itself and not as a copy.
  EXPECT_EQ(FInkMarks(Context(), RefVar(NILREF)), Run("vars.entries[0].InkMarks[0]"));
  Run("vars.entries[0].InkMarks[0] := []");
  RefVar fresh(FInkMarks(Context(), RefVar(MAKEINT(1))));
  EXPECT_EQ(Length(fresh), 0);
  // Even when the stored array is empty the answer is a different one, so adding to it would not
  // change the entry.
  EXPECT_NE(fresh.Get(), Run("vars.entries[0].InkMarks[0]"));
}

TEST_F(BookNativesTest, TheKioskIsTheNearestEarlierPageFlaggedSo) {
  Run("vars.entries[0].curpage := 1");
  EXPECT_EQ(FCurrentKiosk(Context()), NILREF);
  Run("vars.entries[0].curpage := 0");
  EXPECT_EQ(FCurrentKiosk(Context()), NILREF);
  // The pages array counts from 0 and curpage from 1, so `pages[1]` is page 2. From page 5 the
  // answer is the frame whose page slot is 2.
  Run("vars.book.rendering[0].pages[1].template.flags := 1; vars.entries[0].curpage := 5");
  RefVar kiosk(FCurrentKiosk(Context()));
  ASSERT_TRUE(IsFrame(kiosk));
  EXPECT_EQ(Int(GetFrameSlotRef(kiosk.Get(), Intern("page"))), 2);
}

TEST_F(BookNativesTest, TheEntrysTitlePagesAndWhereTheBookIs) {
  EXPECT_EQ(FBookTitle(Context()), Run("vars.entries[0].title"));
  EXPECT_EQ(Int(FCountPages(Context())), 6);
  RefVar where(FWhereIsBook(Context(), RefVar(NILREF)));
  ASSERT_TRUE(IsFrame(where));
  EXPECT_EQ(GetFrameSlotRef(where.Get(), Intern("library")), Run("vars.entries[0]"));
  // A given ISBN is looked up in place of the context's own; NIL means the context's.
  EXPECT_EQ(FWhereIsBook(Context(), RefVar(Run("\"0-none\""))), NILREF);
  FUnregisterBookRef(Context(), RefVar(Run("\"5-55555-555-5\"")));
  EXPECT_EQ(FWhereIsBook(Context(), RefVar(NILREF)), NILREF);
  // `vars.part` still holds the part made in SetUp, so registering it under the same ISBN makes
  // the book findable again.
  FRegisterBookRef(Context(), RefVar(Run("\"5-55555-555-5\"")), RefVar(Run("vars.part")));
  EXPECT_TRUE(IsFrame(RefVar(FWhereIsBook(Context(), RefVar(NILREF)))));
  EXPECT_EQ(FBookClosed(Context()), TRUEREF);
}

// The read-eval-print output as characters, with each object it is given as its class.
class TRecordingOutput : public POutTranslator {
 public:
  // Only the format is recorded and the arguments are dropped, so expected text must show any
  // conversion unexpanded.
  long Print(const char* format, ...) override {
    text += format;
    return 0;
  }
  void Putc(int character) override { text += static_cast<char>(character); }
  void ConsumeFrame(const RefVar& object, int, long) override {
    text += "<" + std::string(IsString(object) ? "string" : "object") + ">";
  }
  std::string text;
};

TEST_F(BookNativesTest, PrepBookPrintsTheIsbnOnTheOutputInOneLine) {
  RefVar isbn(Run("\"5-55555-555-5\""));
  RefVar context(Context());
  TRecordingOutput recording;
  POutTranslator* saved = gREPout;
  gREPout = &recording;
  EXPECT_EQ(FPrepBook(context, isbn), NILREF);
  // The recorder is a local object, so the global must be put back before the test ends. The check
  // before it is an EXPECT, which lets a failure still reach this line.
  gREPout = saved;
  EXPECT_EQ(recording.text, "PrepBook-isbn=<string>\r");
}

TEST_F(BookNativesTest, QuickLookDoneLeavesAnEmptyBootResultsFileOnlyWhenTold) {
  // mkdtemp writes the generated name over the X characters, so this must be a writable array.
  char directory[] = "/tmp/velt-quick-look-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  // The file is looked for by a relative name, so the test moves into a new, empty directory where
  // no earlier bootResults can exist.
  ASSERT_EQ(chdir(directory), 0);
  struct stat info {};
  EXPECT_EQ(FQuickLookDone(Context(), RefVar(NILREF)), NILREF);
  EXPECT_NE(stat("bootResults", &info), 0);
  EXPECT_EQ(FQuickLookDone(Context(), RefVar(TRUEREF)), NILREF);
  EXPECT_EQ(stat("bootResults", &info), 0);
  EXPECT_EQ(info.st_size, 0);
  unlink("bootResults");
  // The order matters: rmdir takes only an empty directory, so the file goes first, and the
  // process returns to its previous directory before this one is removed.
  ASSERT_EQ(chdir(previous), 0);
  rmdir(directory);
}

}  // namespace
}  // namespace book_availability_test
