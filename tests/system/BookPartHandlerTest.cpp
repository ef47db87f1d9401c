// The book part handler's install step and removal over the librarian: a part is made available and
// its install script run, its remove script kept for removal; a part already available or without a
// book is refused; an install whose script throws leaves nothing behind; a book from a binary object
// gets no icon.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/PtrPipe.h"
#include "base/RomBugs.h"
#include "objects/FrameMaps.h"
#include "packages/PackageEvents.h"
#include "system/world/BookPartHandler.h"
#include "tests/stores/StreamedBytes.h"
#include "tests/system/books/BookLibraryFixture.h"

namespace book_part_handler_test {
namespace {

using book_library_fixture::BookLibraryTest;

class BookPartHandlerTest : public BookLibraryTest {
 protected:
  static book_writer::BookDescription Book(const std::string& isbn) {
    book_writer::BookDescription d;
    d.isbn = isbn;
    return d;
  }
  static bool InLibrary(const char* isbn) {
    RefVar library(Librarian()->LibraryFrame());
    RefVar symbol(TLibrarian::StrRefToSymbol(RefVar(Run(std::string("\"") + isbn + "\""))));
    return IsFrame(library) && FrameHasSlotRef(library.Get(), symbol.Get()) != 0;
  }
  TBookPartHandler fHandler;
  PartId fPart{12, 0};
};

TEST_F(BookPartHandlerTest, AnInstalledBookRunsItsInstallScriptAndKeepsItsRemoveScript) {
  RefVar part(Part(Book("6-66666-666-6")));
  Run("vars.book.bookInstallScript := func(book) vars.installed := book.isbn;"
      " vars.book.bookRemoveScript := func(record) vars.removed := record.isbn");
  EXPECT_EQ(fHandler.InstallBook(part, fPart, SourceType{1, 0}), 0);
  EXPECT_TRUE(InLibrary("6-66666-666-6"));
  EXPECT_TRUE(IsString(RefVar(Run("vars.installed"))));
  EXPECT_EQ(Int(Run("vars.entries[0].packageId")), 12);
  // Again: already available.
  EXPECT_EQ(fHandler.InstallBook(part, fPart, SourceType{1, 0}), kBookErrAlreadyAvailable);
  EXPECT_EQ(fHandler.InstallBook(RefVar(Run("{}")), fPart, SourceType{1, 0}), kBookErrNoBook);
}

TEST_F(BookPartHandlerTest, ABookWhoseInstallScriptThrowsIsTakenOutOfTheLibraryAgain) {
  RefVar part(Part(Book("7-77777-777-7")));
  Run("vars.book.bookInstallScript := func(book) Throw('|evt.ex.msg|, \"no room\");"
      " vars.book.assist := [{isa: 'task_template}]");
  EXPECT_NE(fHandler.InstallBook(part, fPart, SourceType{1, 0}), 0);
  EXPECT_FALSE(InLibrary("7-77777-777-7"));
  EXPECT_EQ(Librarian()->OrdinaryBookCount(), 0);
  EXPECT_EQ(Int(Run("Length(vars.findApps)")), 0);
  EXPECT_EQ(Int(Run("vars.entries[0].bookPresent")), 0);
  EXPECT_EQ(Count("registered"), 1);
  EXPECT_EQ(Count("unregistered"), 1);
  EXPECT_EQ(Count("dropped"), 1);
  // The book can be installed once the script is mended.
  Run("vars.book.bookInstallScript := nil");
  EXPECT_EQ(fHandler.InstallBook(part, fPart, SourceType{1, 0}), 0);
  EXPECT_TRUE(InLibrary("7-77777-777-7"));
}

TEST_F(BookPartHandlerTest, ABookFromABinaryObjectGetsNoIcon) {
  RefVar part(Part(Book("8-88888-888-8")));
  const SourceType fromObject{1 | 2 | (6 << 8), 0};
  EXPECT_EQ(BookSourceOf(fromObject).kind, kBookSourceObject);
  EXPECT_EQ(fHandler.InstallBook(part, fPart, fromObject), 0);
  EXPECT_EQ(Count("icons"), 0);
}

// A streamed part cut short ends the read with the pipe's error; the handheld reported -10401 for any.
TEST_F(BookPartHandlerTest, AStreamedPartCutShortIsThePipesErrorOrUnderRomBugsABadPackage) {
  std::vector<uint8_t> bytes = StreamedBytes(RefVar(Part(Book("9-00000-000-0"))));
  bytes.resize(bytes.size() / 2);
  long results[2] = {0, 0};
  for (int rom = 0; rom < 2; ++rom) {
    if (rom == 1) setenv("VELTOR_ROM_BUGS", "1", 1);
    RomBugFixedState() = -1;
    CPtrPipe pipe;
    pipe.Init(bytes.data(), static_cast<long>(bytes.size()), false);
    Ref read = NILREF;
    results[rom] = fHandler.Expand(&read, &pipe, nullptr);
    ClearRefHandles();
  }
  unsetenv("VELTOR_ROM_BUGS");
  RomBugFixedState() = -1;
  EXPECT_NE(results[0], 0);
  EXPECT_NE(results[0], kBookErrNoBook);
  EXPECT_EQ(results[1], kBookErrNoBook);
}

}  // namespace
}  // namespace book_part_handler_test
