// The librarian and the book data model as the host reads it. Nothing here catches: a value that must be
// an integer and is not raises the object system's integer type error, and a slot read on NIL (a book
// that is not available, an entry the reader does not have) raises the object system's own error.
#include "system/books/Librarian.h"

#include <string>

#include "base/CharEncoding.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/StringNatives.h"
#include "objects/Symbols.h"
#include "soups/Entries.h"
#include "soups/EntryChanges.h"
#include "system/books/BookSlots.h"
#include "views/core/RootView.h"

// Answers questions about the book being read by resolving them afresh on each call. A context's
// `isbn` leads through the library frame to a part frame and its `Book`; `curRendering` then picks
// the rendering, and from there the pages, blocks and content items are reached. The reading
// position lives in the library entry that the reader application hands out, so a change to it is
// written back through that entry. InitLibrarian makes the one object held here, and Librarian()
// calls it on first use; the pointer read directly may still be null.
TLibrarian* gLibrarian = nullptr;

static Ref LibrarySymbol(const char* name) {
  return Intern(name);
}

// Writes a changed library entry back to its soup; a plain frame has nowhere to go.
static void LibraryWriteEntry(const RefVar& entry) {
  if (IsSoupEntry(entry.Get())) EntryChange(entry);
}

// The holder is allocated once and belongs to the librarian; SetLibraryFrame changes what it
// refers to, never the pointer.
TLibrarian::TLibrarian() : fLibrary(new RefStruct(NILREF)) {}

TLibrarian::~TLibrarian() {
  delete fLibrary;
}

// Made on first use where the notebook application has not made it (the command-line program).
TLibrarian* Librarian() {
  if (gLibrarian == nullptr) InitLibrarian();
  return gLibrarian;
}

Ref ReaderApplication() {
  if (gRootView == nullptr) return NILREF;
  RefVar name(LibrarySymbol("ferrowick"));
  return gRootView->GetVar(name);
}

void InitLibrarian() {
  if (gLibrarian != nullptr) return;
  // Set before any script runs, so a Librarian() call made during `CreateGetSoup` finds this
  // object instead of starting a second one. Until the last line of this function LibraryFrame
  // still gives NIL.
  gLibrarian = new TLibrarian;
  // The root view's reader: a frame of its own over the ROM's application, so that the reader can keep
  // its `library` and its state (the ROM's frame is read-only).
  RefVar rom(BookROMObject(kROMIndex_ferrowick));
  if (gRootView != nullptr && NOTNIL(rom.Get())) {
    RefVar root(gRootView->context.Get());
    RefVar tag(LibrarySymbol("ferrowick"));
    // A reader that the root view already holds is kept as it is; only a missing one is made.
    if (IsFrame(root) && FrameHasSlotRef(root.Get(), tag.Get()) == 0) {
      RefVar reader(AllocateFrame());
      BookPut(reader, "_proto", rom);
      BookPut(reader, "_parent", root);
      SetFrameSlot(root, tag, reader);
    }
  }
  RefVar reader(ReaderApplication());
  if (IsFrame(reader)) {
    RefVar args(MakeArray(0));
    DoMessage(reader, RefVar(LibrarySymbol("CreateGetSoup")), args);
  }
  RefVar library(AllocateFrame());
  gLibrarian->SetLibraryFrame(library);
}

Ref TLibrarian::LibraryFrame() const {
  return fLibrary->Get();
}

// The holder and the reader's slot must change together, or code that goes through the reader
// would keep using the old frame. Without a reader only the holder changes.
void TLibrarian::SetLibraryFrame(const RefVar& library) {
  *fLibrary = library;
  RefVar reader(ReaderApplication());
  if (IsFrame(reader)) BookPut(reader, "library", library);
}

Ref TLibrarian::StrRefToSymbol(const RefVar& isbn) {
  if (!IsString(isbn)) ThrowBadTypeWithFrameData(kFramesErrNotAString, isbn);
  // The characters up to the terminator (or the end of the binary, whichever comes first).
  const long capacity = (Length(isbn) - 2) / 2;
  std::u16string characters;
  {
    // The characters are copied out first, so the pointer into the binary is no longer in use when
    // Intern runs.
    const auto* p = reinterpret_cast<const char16_t*>(BinaryData(isbn.Get()));
    for (long k = 0; k < capacity && p[k] != 0; ++k)
      characters.push_back(p[k]);
  }
  // Two bytes are reserved for each character, and two more for the end: 13 characters get 28
  // bytes. The zero fill lets c_str() stop after the converted text.
  std::string name(characters.size() * 2 + 2, '\0');
  ConvertFromUnicode(reinterpret_cast<const UniChar*>(characters.c_str()), name.data(), kSystemEncoding,
                     static_cast<long>(characters.size()));
  return Intern(name.c_str());
}

// A NIL ISBN or a library not yet set gives NIL, but once there is a library an ISBN that is not a
// string raises the type error.
Ref TLibrarian::GetBookFrame(const RefVar& isbn) {
  RefVar library(LibraryFrame());
  if (!IsFrame(library) || ISNIL(isbn.Get())) return NILREF;
  RefVar symbol(StrRefToSymbol(isbn));
  RefVar part(GetFrameSlotRef(library.Get(), symbol.Get()));
  if (!IsFrame(part)) return NILREF;
  return BookSlot(part, "Book");
}

// The entry is whatever the reader's own script answers. The page functions below read its slots
// without a test, so a NIL answer raises there.
Ref TLibrarian::GetLibraryEntry(const RefVar& isbn) {
  RefVar reader(ReaderApplication());
  if (!IsFrame(reader)) return NILREF;
  RefVar args(MakeArray(1));
  SetArraySlotRef(args.Get(), 0, isbn.Get());
  return DoMessage(reader, RefVar(LibrarySymbol("GetLibraryEntry")), args);
}

Ref TLibrarian::CurrentBook(const RefVar& context) {
  RefVar isbn(BookVariable(context, "isbn"));
  if (ISNIL(isbn.Get())) return NILREF;
  return GetBookFrame(isbn);
}

Ref TLibrarian::Rendering(const RefVar& context) {
  RefVar isbn(BookVariable(context, "isbn"));
  // `bookRef` is used only when `isbn` is NIL. An `isbn` whose book is not available does not fall
  // back to it: the book is then NIL and the slot read below raises.
  RefVar book(NOTNIL(isbn.Get()) ? GetBookFrame(isbn) : BookVariable(context, "bookRef"));
  RefVar renderings(BookSlot(book, "rendering"));
  const long index = IntegerArgument(RefVar(BookVariable(context, "curRendering")));
  return GetArraySlotRef(renderings.Get(), index);
}

Ref TLibrarian::Pages(const RefVar& context) {
  RefVar rendering(Rendering(context));
  return BookSlot(rendering, "pages");
}

Ref TLibrarian::GetPageN(long n, const RefVar& context) {
  RefVar pages(Pages(context));
  return GetArraySlotRef(pages.Get(), n - 1);
}

long TLibrarian::CountPages(const RefVar& context) {
  RefVar pages(Pages(context));
  if (!IsArray(pages)) ThrowBadTypeWithFrameData(kFramesErrNotAnArray, pages);
  return Length(pages);
}

Ref TLibrarian::PageSize(const RefVar& context) {
  RefVar rendering(Rendering(context));
  RefVar size(BookSlot(rendering, "PageSize"));
  RefVar book(CurrentBook(context));
  if (IsFrame(book)) {
    RefVar version(BookSlot(book, "version"));
    if (IntegerArgument(version) == 1) {
      // The copy keeps the rendering's own `PageSize` unchanged; writing `bottom` into `size`
      // would alter the frame the rendering holds.
      RefVar copy(Clone(size));
      BookPut(copy, "bottom", RefVar(MAKEINT(kVersionOnePageBottom)));
      return copy;
    }
  }
  return size;
}

// Reading the page can also write. With a saved page of 12 and a rendering of 10 pages, the entry
// gets `curpage` 1 and `prevpage` 0, is written back, and 1 is returned.
long TLibrarian::CurrentPage(const RefVar& context) {
  RefVar entry(GetLibraryEntry(RefVar(BookVariable(context, "isbn"))));
  const long current = IntegerArgument(RefVar(BookSlot(entry, "curpage")));
  if (current > CountPages(context)) {
    BookPut(entry, "prevpage", RefVar(MAKEINT(0)));
    BookPut(entry, "curpage", RefVar(MAKEINT(1)));
    LibraryWriteEntry(entry);
    return 1;
  }
  return current;
}

long TLibrarian::PreviousPage(const RefVar& context) {
  RefVar entry(GetLibraryEntry(RefVar(BookVariable(context, "isbn"))));
  return IntegerArgument(RefVar(BookSlot(entry, "prevpage")));
}

void TLibrarian::SetCurrentPage(const RefVar& context, long page) {
  RefVar entry(GetLibraryEntry(RefVar(BookVariable(context, "isbn"))));
  // The old page must be read before `curpage` is overwritten: going from 4 to 9 leaves `prevpage`
  // 4 and `curpage` 9. The new page is not checked against the page count here; CurrentPage does
  // that when it is next read.
  RefVar current(BookSlot(entry, "curpage"));
  BookPut(entry, "prevpage", current);
  BookPut(entry, "curpage", RefVar(MAKEINT(page)));
  LibraryWriteEntry(entry);
}

bool TLibrarian::CompareValues(const RefVar& frame, const RefVar& slot, const RefVar& value) {
  if (!IsFrame(frame) || !IsSymbol(slot) || FrameHasSlotRef(frame.Get(), slot.Get()) == 0) return false;
  RefVar held(GetFrameSlotRef(frame.Get(), slot.Get()));
  RefVar stringClass(LibrarySymbol("string"));
  if (ISREALPTR(held.Get()) && ClassOf(held) == stringClass.Get()) return StrEqual(held, value);
  // An integer slot compared with a value of another type raises instead of giving false, and that
  // ends a whole FindContentByValue search.
  if (ISINT(held.Get())) return RINT(held.Get()) == IntegerArgument(value);
  if (IsReal(held)) return CoerceToDouble(held) == CoerceToDouble(value);
  return held.Get() == value.Get();
}

Ref TLibrarian::FindContentByValue(const RefVar& context, const RefVar& slots, const RefVar& values,
                                   const RefVar& bookOrSelector) {
  const bool firstOnly = bookOrSelector.Get() == TRUEREF;
  RefVar book(ISNIL(bookOrSelector.Get()) || firstOnly ? CurrentBook(context) : bookOrSelector.Get());
  RefVar contents(BookSlot(book, "contents"));
  RefVar result(MakeArray(0));
  const long count = Length(contents);
  for (long i = 0; i < count; ++i) {
    RefVar item(GetArraySlotRef(contents.Get(), i));
    bool matches = true;
    // A single slot is compared with a single value; arrays are compared pairwise by index and
    // every pair must match. An empty slot array therefore matches every item.
    if (!IsArray(slots)) {
      matches = CompareValues(item, slots, values);
    } else {
      const long slotCount = Length(slots);
      for (long k = 0; k < slotCount && matches; ++k)
        matches = CompareValues(item, RefVar(GetArraySlotRef(slots.Get(), k)),
                                RefVar(GetArraySlotRef(values.Get(), k)));
    }
    if (!matches) continue;
    AddArraySlot(result, item);
    if (firstOnly) break;
  }
  return result;
}

long TLibrarian::FindPageByContent(const RefVar& context, const RefVar& content, long offset,
                                   long* blockIndex, const RefVar& book) {
  RefVar firstPage(BookHasSlot(content, "firstPage") ? BookSlot(content, "firstPage") : NILREF);
  long start = 0;
  const bool given = NOTNIL(firstPage.Get());
  if (given) {
    RefVar arrayClass(LibrarySymbol("array"));
    // An array holds one first page per rendering, indexed by `curRendering`; any other value must
    // be an integer that serves for all renderings.
    if (ISREALPTR(firstPage.Get()) && ClassOf(firstPage) == arrayClass.Get()) {
      const long rendering = IntegerArgument(RefVar(BookVariable(context, "curRendering")));
      start = IntegerArgument(RefVar(GetArraySlotRef(firstPage.Get(), rendering)));
    } else {
      start = IntegerArgument(firstPage);
    }
  }
  // The stored page answers offset 0 at once, without looking at the pages. A later offset may lie
  // on a following page, so it needs the search.
  if (offset == 0 && given) return start;
  RefVar pages;
  if (ISNIL(book.Get())) {
    pages = Pages(context);
  } else {
    const long rendering = IntegerArgument(RefVar(BookVariable(context, "curRendering")));
    RefVar renderings(BookSlot(book, "rendering"));
    RefVar chosen(GetArraySlotRef(renderings.Get(), rendering));
    pages = BookSlot(chosen, "pages");
  }
  const long pageCount = Length(pages);
  for (long p = given ? start - 1 : 0; p < pageCount; ++p) {
    // A `firstPage` of 0 starts the loop at -1, which is skipped.
    if (p < 0) continue;
    RefVar page(GetArraySlotRef(pages.Get(), p));
    RefVar blocks(BookSlot(page, "blocks"));
    const long blockCount = Length(blocks);
    for (long b = 0; b < blockCount; ++b) {
      RefVar block(GetArraySlotRef(blocks.Get(), b));
      if (BookSlot(block, "item") != content.Get()) continue;
      RefVar length(BookHasSlot(block, "datalen") ? BookSlot(block, "datalen") : NILREF);
      bool qualifies = ISNIL(length.Get());
      if (!qualifies) {
        const long shown = IntegerArgument(length);
        RefVar at(BookHasSlot(block, "dataoffset") ? BookSlot(block, "dataoffset") : NILREF);
        const long from = ISNIL(at.Get()) ? 0 : IntegerArgument(at);
        // The first block whose end reaches the offset is taken. With blocks covering 0 to 200 and
        // 200 to 350, offset 200 gives the first (0 + 200 >= 200) and 201 the second (200 + 150 >=
        // 201). A block without `datalen` suits any offset.
        qualifies = from + shown >= offset;
      }
      if (!qualifies) continue;
      // Written only here: the early return for offset 0 and the result 0 leave the caller's
      // variable as it was.
      if (blockIndex != nullptr) *blockIndex = b;
      return p + 1;
    }
  }
  return 0;
}

Ref BookROMObject(long index) {
  if (gMagicPointerTables[0] == nullptr || index < 0 || index >= gMagicPointerTableCounts[0]) return NILREF;
  return MAKEMAGICPTR(0, index);
}
