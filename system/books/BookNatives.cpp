// The book natives: what the reader application's scripts ask about the book being read (its entry,
// pages, bookmarks, ink marks, kiosk page, contents) and the two librarian operations that make books
// available and unavailable. The receiver is the reader's frame from which the call is made; "the
// entry" is the library entry of its `isbn` variable and r its `curRendering` variable. Page numbers,
// bookmarks and ink-mark page numbers that are not integers raise the integer type error.
#include "system/books/BookNatives.h"

#include <cstdio>

#include "interpreter/ArrayNatives.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/REPOutput.h"
#include "objects/Symbols.h"
#include "soups/Entries.h"
#include "soups/EntryChanges.h"
#include "system/books/BookAvailability.h"
#include "system/books/BookSearch.h"
#include "system/books/BookSlots.h"
#include "system/books/Librarian.h"
#include "system/books/Outline.h"
#include "system/books/PageNatives.h"

namespace book_natives {
namespace {

// Answers the reader scripts' questions about the open book, either by finding its library entry
// and reading a slot from it or by passing the call on to the librarian. `Entry` looks the entry
// up afresh each time, so nothing is held here between calls. Bookmarks and ink marks lie in
// per-rendering arrays inside the entry; the functions that change bookmarks alter those arrays in
// place and then store the entry through `WriteEntry`. Book references are kept apart from the
// entries, in a library frame keyed by the symbol made from the ISBN.
constexpr long kMaxBookmarks = 6;
constexpr long kKioskPageFlag = 0x1;

Ref Entry(const RefVar& receiver) {
  RefVar isbn(BookVariable(receiver, "isbn"));
  return TLibrarian::GetLibraryEntry(isbn);
}

// A reader with no rendering chosen yet (NIL) counts as showing rendering 0; another value that is
// not an integer raises the type error.
long RenderingIndex(const RefVar& receiver) {
  Ref r = BookVariable(receiver, "curRendering");
  return ISNIL(r) ? 0 : IntegerArgument(RefVar(r));
}

// Edits to a soup entry are stored by `EntryChange`; anything else is left alone, so callers need
// not test what `Entry` gave them.
void WriteEntry(const RefVar& entry) {
  if (IsSoupEntry(entry.Get())) EntryChange(entry);
}

// Element r of one of the entry's per-rendering arrays (`marks`, `InkMarks`).
Ref PerRendering(const RefVar& receiver, const RefVar& entry, const char* slot) {
  RefVar arrays(BookSlot(entry, slot));
  return GetArraySlotRef(arrays.Get(), RenderingIndex(receiver));
}

long Integer(const RefVar& value) {
  return IntegerArgument(value);
}

}  // namespace
}  // namespace book_natives

using namespace book_natives;

// A NIL package id reaches the librarian as 0.
Ref FBookAvailable(const RefVar&, const RefVar& part, const RefVar& packageId) {
  const long id = ISNIL(packageId.Get()) ? 0 : IntegerArgument(packageId);
  return Librarian()->BookAvailable(part, id, nullptr);
}

Ref FQuickLookDone(const RefVar&, const RefVar& flag) {
  if (ISNIL(flag.Get())) return NILREF;
  // Opening with "wb" creates the file or empties an existing one, and closing it at once leaves
  // it with no bytes. A failed open is ignored.
  if (std::FILE* file = std::fopen("bootResults", "wb")) std::fclose(file);
  return NILREF;
}

Ref FBookRemoved(const RefVar&, const RefVar& record) {
  return MAKEINT(Librarian()->BookRemoved(record));
}

Ref FBookTitle(const RefVar& receiver) {
  RefVar entry(Entry(receiver));
  return BookSlot(entry, "title");
}

Ref FCountPages(const RefVar& receiver) {
  return MAKEINT(Librarian()->CountPages(receiver));
}

Ref FCurrentBook(const RefVar& receiver) {
  return Librarian()->CurrentBook(receiver);
}

Ref FCurrentKiosk(const RefVar& receiver) {
  RefVar entry(Entry(receiver));
  const long current = Integer(RefVar(BookSlot(entry, "curpage")));
  // Pages count from 1 and the current page itself is not tried: from page 5 the search reads 4,
  // 3, 2, 1, and from page 1 it gives NIL at once.
  for (long k = current - 1; k >= 1; --k) {
    RefVar page(Librarian()->GetPageN(k, receiver));
    RefVar pageTemplate(BookSlot(page, "template"));
    // A template without `flags` counts as having no bits set, so its page is passed over and no
    // NIL reaches the integer conversion.
    const long flags =
        BookHasSlot(pageTemplate, "flags") ? Integer(RefVar(BookSlot(pageTemplate, "flags"))) : 0;
    if ((flags & kKioskPageFlag) == 0) continue;
    RefVar kiosk(AllocateFrame());
    BookPutInteger(kiosk, "page", k);
    // The kiosk takes its name from the item of the page's first block.
    RefVar blocks(BookSlot(page, "blocks"));
    RefVar first(GetArraySlotRef(blocks.Get(), 0));
    RefVar item(BookSlot(first, "item"));
    BookPut(kiosk, "name", RefVar(BookSlot(item, "name")));
    return kiosk.Get();
  }
  return NILREF;
}

Ref FAddBookmark(const RefVar& receiver, const RefVar& pageArgument) {
  const long page = Integer(pageArgument);
  RefVar entry(Entry(receiver));
  RefVar marks(PerRendering(receiver, entry, "marks"));
  const long count = Length(marks);
  // The duplicate test comes before the eviction below, so marking a page twice neither drops the
  // oldest bookmark nor changes the order.
  for (long k = 0; k < count; ++k)
    if (Integer(RefVar(GetArraySlotRef(marks.Get(), k))) == page) return NILREF;
  // Bookmarks stand in the order they were added, so element 0 is the oldest. With 3, 9, 12, 20,
  // 31, 40 held, adding 55 leaves 9, 12, 20, 31, 40, 55.
  if (count == kMaxBookmarks) ArrayRemoveCount(marks, 0, 1);
  AddArraySlot(marks, RefVar(MAKEINT(page)));
  // The array was changed in place inside the entry, so storing the entry stores the new bookmark
  // too.
  WriteEntry(entry);
  return marks.Get();
}

Ref FCurrentPage(const RefVar& receiver) {
  return MAKEINT(Librarian()->CurrentPage(receiver));
}

Ref FInkMarks(const RefVar& receiver, const RefVar& pageArgument) {
  RefVar entry(Entry(receiver));
  RefVar marks(PerRendering(receiver, entry, "InkMarks"));
  // NIL has to be answered before the conversion below, which accepts integers alone.
  if (ISNIL(pageArgument.Get())) return marks.Get();
  const long page = Integer(pageArgument);
  const long count = Length(marks);
  // Keys stand at even indices with their marks right after them: in [4, a, 9, b], page 9 is found
  // at k = 2 and gives b. The `k + 1` bound leaves out a last key that has no partner.
  for (long k = 0; k + 1 < count; k += 2)
    if (Integer(RefVar(GetArraySlotRef(marks.Get(), k))) == page) return GetArraySlotRef(marks.Get(), k + 1);
  // A page without marks gives an empty array rather than NIL, so the caller can loop over the
  // result either way.
  return MakeArray(0);
}

Ref FAuthorData(const RefVar& receiver) {
  RefVar entry(Entry(receiver));
  return BookSlot(entry, "data");
}

Ref FPrepBook(const RefVar&, const RefVar& isbn) {
  // The ISBN is written as an object to the interpreter's output; with no output open the call
  // does nothing.
  if (gREPout == nullptr) return NILREF;
  for (const char* c = "PrepBook-isbn="; *c != 0; ++c)
    gREPout->Putc(*c);
  gREPout->ConsumeFrame(isbn, 0, 0);
  gREPout->Putc('\r');
  gREPout->Flush();
  return NILREF;
}

Ref FPreviousPage(const RefVar& receiver) {
  return MAKEINT(Librarian()->PreviousPage(receiver));
}

Ref FRegisterBookRef(const RefVar&, const RefVar& isbn, const RefVar& value) {
  RefVar library(Librarian()->LibraryFrame());
  // The first registration creates the library frame and hands it to the librarian before the slot
  // is set. Registering the same ISBN again replaces its earlier value.
  if (!IsFrame(library)) {
    library = AllocateFrame();
    Librarian()->SetLibraryFrame(library);
  }
  SetFrameSlot(library, RefVar(TLibrarian::StrRefToSymbol(isbn)), value);
  return NILREF;
}

Ref FUnregisterBookRef(const RefVar&, const RefVar& isbn) {
  RefVar library(Librarian()->LibraryFrame());
  // With no library frame there is nothing to remove, and none is created for it.
  if (IsFrame(library)) RemoveSlot(library, RefVar(TLibrarian::StrRefToSymbol(isbn)));
  return NILREF;
}

Ref FBookmarks(const RefVar& receiver) {
  RefVar entry(Entry(receiver));
  return PerRendering(receiver, entry, "marks");
}

Ref FUpdateBookmarks(const RefVar& receiver, const RefVar& bookmarks) {
  RefVar entry(Entry(receiver));
  RefVar marks(BookSlot(entry, "marks"));
  // Replaces the whole list of the current rendering. The call returns the outer array with the
  // lists of all renderings, whereas `FBookmarks` returns the current rendering's list.
  SetArraySlotRef(marks.Get(), RenderingIndex(receiver), bookmarks.Get());
  WriteEntry(entry);
  return marks.Get();
}

Ref FWhereIsBook(const RefVar& receiver, const RefVar& isbnArgument) {
  // NIL asks about the book being read, through the receiver's own `isbn`.
  RefVar isbn(ISNIL(isbnArgument.Get()) ? BookVariable(receiver, "isbn") : isbnArgument.Get());
  if (!IsString(isbn)) return NILREF;
  RefVar library(Librarian()->LibraryFrame());
  RefVar symbol(TLibrarian::StrRefToSymbol(isbn));
  // The answer depends on `FRegisterBookRef`: a book without a slot in the library frame gives
  // NIL, even if it has a library entry. The registered value is what comes back as `bookSoup`.
  if (!IsFrame(library) || FrameHasSlotRef(library.Get(), symbol.Get()) == 0) return NILREF;
  RefVar where(AllocateFrame());
  BookPut(where, "library", RefVar(TLibrarian::GetLibraryEntry(isbn)));
  BookPut(where, "bookSoup", RefVar(GetFrameSlotRef(library.Get(), symbol.Get())));
  return where.Get();
}

Ref FBookClosed(const RefVar& receiver) {
  RefVar entry(Entry(receiver));
  // Changes nothing itself; it stores whatever the scripts have altered in the entry while the
  // book was open.
  WriteEntry(entry);
  return TRUEREF;
}

Ref FFindContentByValue(const RefVar& receiver, const RefVar& slots, const RefVar& values,
                        const RefVar& book) {
  return Librarian()->FindContentByValue(receiver, slots, values, book);
}

Ref FFindPageByContent(const RefVar& receiver, const RefVar& content, const RefVar& offset,
                       const RefVar& book) {
  return MAKEINT(Librarian()->FindPageByContent(receiver, content, IntegerArgument(offset), nullptr, book));
}

void RegisterBookNatives() {
  // The number is the count of script arguments, without the receiver, and has to agree with the
  // function's parameters: `FFindContentByValue` takes three after the receiver. The table is
  // static because it serves as a template argument.
  static constexpr SNativeRegistration kNatives[] = {
      {"FBookAvailable", FBookAvailable, 2},
      {"FQuickLookDone", FQuickLookDone, 1},
      {"FBookRemoved", FBookRemoved, 1},
      {"BookTitle", FBookTitle, 0},
      {"CountPages", FCountPages, 0},
      {"CurrentBook", FCurrentBook, 0},
      {"CurrentKiosk", FCurrentKiosk, 0},
      {"AddBookmark", FAddBookmark, 1},
      {"CurrentPage", FCurrentPage, 0},
      {"InkMarks", FInkMarks, 1},
      {"AuthorData", FAuthorData, 0},
      {"PrepBook", FPrepBook, 1},
      {"PreviousPage", FPreviousPage, 0},
      {"RegisterBookRef", FRegisterBookRef, 2},
      {"UnregisterBookRef", FUnregisterBookRef, 1},
      {"Bookmarks", FBookmarks, 0},
      {"UpdateBookmarks", FUpdateBookmarks, 1},
      {"WhereIsBook", FWhereIsBook, 1},
      {"BookClosed", FBookClosed, 0},
      {"FindContentByValue", FFindContentByValue, 3},
      {"FindPageByContent", FFindPageByContent, 3},
  };
  RegisterNativeFunctions<kNatives>();
  RegisterOutlineNatives();
  RegisterSearchNatives();
  RegisterPageNatives();
}
