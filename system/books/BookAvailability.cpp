// Making a book available and unavailable: the library slot under the book's ISBN symbol, the reader's
// library entry, the extras drawer's icon, the reader's place among the applications that Find searches
// (while ordinary books are available), and the book's assistant task templates. The texts the entry,
// the icon and the book record keep are new strings cut to 23 (ISBN) and 63 (title) characters; the
// library slot is named by the whole ISBN.
#include <algorithm>

#include "interpreter/ArrayNatives.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/StringNatives.h"
#include "objects/Symbols.h"
#include "soups/Entries.h"
#include "soups/EntryChanges.h"
#include "system/books/BookAvailability.h"
#include "system/books/BookSlots.h"
#include "system/books/Librarian.h"
#include "views/core/RootView.h"

Ref (*gRegTaskTemplateHook)(const RefVar& taskTemplate) = nullptr;
Ref (*gUnRegTaskTemplateHook)(const RefVar& taskTemplate) = nullptr;

namespace book_availability {
namespace {

constexpr long kIsbnCharacters = 23;
constexpr long kTitleCharacters = 63;

// A new string of at most n characters of a string; NIL for a value that is not one.
Ref CutString(const RefVar& text, long n) {
  if (!IsString(text)) return NILREF;
  const long length = Length(text) / static_cast<long>(sizeof(UniChar)) - 1;
  return MakeString(GetCString(text), std::clamp<long>(length, 0, n));
}

Ref Tag(const char* name) {
  return Intern(name);
}

// A message sent with one argument (or none) when the receiver is a frame.
void Send(const RefVar& receiver, const char* message, const RefVar* argument) {
  if (!IsFrame(receiver)) return;
  RefVar args(MakeArray(argument != nullptr ? 1 : 0));
  if (argument != nullptr) SetArraySlotRef(args.Get(), 0, argument->Get());
  DoMessage(receiver, RefVar(Tag(message)), args);
}

// The extras drawer: the root view's variable `ExtrasDrawer`.
Ref ExtrasDrawer() {
  if (gRootView == nullptr) return NILREF;
  return gRootView->GetVar(RefVar(Tag("ExtrasDrawer")));
}

// The global `findApps` array, made when the global variables frame has none.
Ref FindApps() {
  RefVar vars(gVarFrame);
  if (!IsFrame(vars)) return NILREF;
  RefVar apps(BookSlot(vars, "findApps"));
  if (!IsArray(apps)) {
    apps = MakeArray(0);
    BookPut(vars, "findApps", apps);
  }
  return apps.Get();
}

bool IconWanted(const BookSource* source) {
  if (source == nullptr) return true;
  if (source->kind == kBookSourceSystemImage) return (source->flags & kBookSourceInMemory) != 0;
  if (source->kind == kBookSourceStore) return (source->flags & kBookSourceStoreOrObject) != 0;
  return false;
}

}  // namespace
}  // namespace book_availability

using namespace book_availability;

Ref TLibrarian::BookAvailable(const RefVar& part, long packageId, const BookSource* source) {
  // 1.
  RefVar book(IsFrame(part) ? BookSlot(part, "Book") : NILREF);
  if (!IsFrame(book)) return NILREF;
  const bool help = NOTNIL(BookSlot(part, "help"));
  RefVar isbn(BookSlot(book, "isbn"));
  if (ISNIL(isbn.Get())) return NILREF;
  // 2. 3.
  RefVar shortIsbn(CutString(isbn, kIsbnCharacters));
  RefVar title(CutString(RefVar(BookSlot(book, "title")), kTitleCharacters));
  RefVar symbol(StrRefToSymbol(isbn));
  RefVar library(LibraryFrame());
  if (!IsFrame(library)) {
    library = AllocateFrame();
    SetLibraryFrame(library);
  }
  if (FrameHasSlotRef(library.Get(), symbol.Get()) != 0) return TRUEREF;
  // 4. The reader's entry for an ordinary book.
  RefVar reader(ReaderApplication());
  if (!help) {
    RefVar entry(GetLibraryEntry(isbn));
    if (ISNIL(entry.Get())) {
      entry = AllocateFrame();
      BookPutInteger(entry, "bookPresent", 1);
      BookPut(entry, "title", title);
      BookPut(entry, "isbn", shortIsbn);
      BookPutInteger(entry, "curpage", 0);
      BookPutInteger(entry, "prevpage", 0);
      RefVar renderings(BookSlot(book, "rendering"));
      const long count = IsArray(renderings) ? Length(renderings) : 0;
      for (const char* slot : {"marks", "InkMarks"}) {
        RefVar perRendering(MakeArray(count));
        for (long k = 0; k < count; ++k) {
          RefVar empty(MakeArray(0));
          SetArraySlotRef(perRendering.Get(), k, empty.Get());
        }
        BookPut(entry, slot, perRendering);
      }
      RefVar data(AllocateFrame());
      BookPut(entry, "data", data);
      BookPutInteger(entry, "packageId", packageId);
      BookPutInteger(entry, "curRendering", 0);
      BookPutInteger(entry, "flags", 0);
      if (IsFrame(reader)) {
        RefVar soup(DoMessage(reader, RefVar(Tag("CreateGetSoup")), RefVar(MakeArray(0))));
        if (IsFrame(soup)) Send(soup, "Add", &entry);
      }
    } else {
      BookPutInteger(entry, "bookPresent", 1);
      BookPutInteger(entry, "packageId", packageId);
      if (IsSoupEntry(entry.Get())) EntryChange(entry);
    }
  }
  // 5.
  SetFrameSlot(library, symbol, part);
  // 6. 7. The extras drawer's icon.
  if (IconWanted(source)) {
    RefVar icon(AllocateFrame());
    BookPut(icon, "app", RefVar(Tag(help ? "Mintobar" : "ferrowick")));
    RefVar text(BookHasSlot(book, "shortTitle") ? BookSlot(book, "shortTitle") : BookSlot(book, "title"));
    BookPut(icon, "text", RefVar(CutString(text, kTitleCharacters)));
    BookPut(icon, "isbn", shortIsbn);
    BookPutInteger(icon, "packageId", packageId);
    BookPut(icon, "type", RefVar(Tag("book")));
    if (BookHasSlot(book, "icon")) BookPut(icon, "icon", RefVar(TotalClone(RefVar(BookSlot(book, "icon")))));
    RefVar drawer(ExtrasDrawer());
    if (source != nullptr && (source->flags & kBookSourceInMemory) != 0 &&
        source->kind == kBookSourceSystemImage) {
      Send(drawer, "SetupROMHelpBook", &icon);
    } else {
      BookPut(icon, "_proto", RefVar(BookROMObject(kROMIndex_proto1_2Exformentry)));
      Send(drawer, "addIcon", &icon);
    }
  }
  // 8. The reader joins Find's applications with the first ordinary book.
  if (!help) {
    if (OrdinaryBookCount() == 0) {
      RefVar apps(FindApps());
      if (IsArray(apps)) AddArraySlot(apps, RefVar(Tag("ferrowick")));
    }
    AdjustOrdinaryBookCount(1);
  }
  // 9. The book record.
  RefVar record(AllocateFrame());
  BookPut(record, "isbn", shortIsbn);
  if (BookHasSlot(book, "assist")) {
    RefVar templates(BookSlot(book, "assist"));
    const long count = IsArray(templates) ? Length(templates) : 0;
    RefVar registered(MakeArray(count));
    for (long k = 0; k < count; ++k) {
      RefVar taskTemplate(GetArraySlotRef(templates.Get(), k));
      RefVar result(gRegTaskTemplateHook != nullptr ? gRegTaskTemplateHook(taskTemplate) : NILREF);
      SetArraySlotRef(registered.Get(), k, result.Get());
    }
    BookPut(record, "assist", registered);
  }
  return record.Get();
}

long TLibrarian::BookRemoved(const RefVar& record) {
  // 1. A help book has no entry of its own: it is found by its library slot, so that removing its
  // package takes it out of the library before the package's objects go.
  RefVar isbn(BookSlot(record, "isbn"));
  RefVar entry(GetLibraryEntry(isbn));
  RefVar symbol(StrRefToSymbol(isbn));
  RefVar library(LibraryFrame());
  const bool listed = IsFrame(library) && FrameHasSlotRef(library.Get(), symbol.Get()) != 0;
  RefVar listedPart(listed ? GetFrameSlotRef(library.Get(), symbol.Get()) : NILREF);
  const bool help = IsFrame(listedPart) && NOTNIL(BookSlot(listedPart, "help"));
  if (ISNIL(entry.Get()) && !help) return kBookErrNoLibraryEntry;
  // 2.
  RefVar script(BookHasSlot(record, "bookRemoveScript") ? BookSlot(record, "bookRemoveScript") : NILREF);
  if (NOTNIL(script.Get())) {
    RefVar args(MakeArray(1));
    SetArraySlotRef(args.Get(), 0, record.Get());
    DoBlock(script, args);
  }
  // 3. A reader showing the book closes.
  RefVar reader(ReaderApplication());
  if (IsFrame(reader)) {
    RefVar showing(BookVariable(reader, "isbn"));
    if (IsString(showing) && IsString(isbn) && StrEqual(showing, isbn))
      DoMessage(reader, RefVar(Tag("Close")), RefVar(MakeArray(0)));
  }
  // 4.
  bool ordinary = false;
  if (listed) {
    ordinary = !help && OrdinaryBookCount() > 0;
    RemoveSlot(library, symbol);
  }
  // 5.
  if (NOTNIL(entry.Get())) {
    BookPutInteger(entry, "bookPresent", 0);
    BookPut(entry, "packageId", RefVar(NILREF));
    if (IsSoupEntry(entry.Get())) EntryChange(entry);
  }
  // 6.
  if (BookHasSlot(record, "assist")) {
    RefVar registered(BookSlot(record, "assist"));
    const long count = IsArray(registered) ? Length(registered) : 0;
    for (long k = 0; k < count; ++k) {
      RefVar element(GetArraySlotRef(registered.Get(), k));
      if (gUnRegTaskTemplateHook != nullptr) gUnRegTaskTemplateHook(element);
    }
  }
  // 7.
  if (!BookHasSlot(record, "type") || ISNIL(BookSlot(record, "type"))) {
    RefVar drop(AllocateFrame());
    BookPut(drop, "app", RefVar(Tag("ferrowick")));
    BookPut(drop, "isbn", isbn);
    RefVar drawer(ExtrasDrawer());
    Send(drawer, "DropIcon", &drop);
  }
  // 8.
  if (ordinary) {
    AdjustOrdinaryBookCount(-1);
    if (OrdinaryBookCount() == 0) {
      RefVar apps(FindApps());
      const long count = IsArray(apps) ? Length(apps) : 0;
      for (long k = 0; k < count; ++k) {
        if (GetArraySlotRef(apps.Get(), k) == Tag("ferrowick")) {
          ArrayRemoveCount(apps, k, 1);
          break;
        }
      }
    }
  }
  // 9.
  if (IsFrame(reader)) DoMessage(reader, RefVar(Tag("RemoveOldestBook")), RefVar(MakeArray(0)));
  return 0;
}
