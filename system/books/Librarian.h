// The librarian: the one object that keeps the library frame (the books available right now, by ISBN
// symbol) and reaches the reader application's persistent library entries, and the questions about the
// book being read that the page builder, the page natives and the book search ask. It never keeps a
// book frame of its own: everything is read afresh from the library and from the context's variables.
//
// A context is a frame of the reader (usually the receiver of a book native) from which the variables
// `isbn`, `curRendering` and `bookRef` are looked up with `_proto` and `_parent` inheritance.
#pragma once

#include <cstdint>

#include "base/UnicodeText.h"
#include "objects/RefHandles.h"
#include "system/books/BookAvailability.h"
#include "views/core/Views.h"

constexpr long kLibrarianClassID = 104;
// Old-format books (`version` 1) have pages this tall, whatever their rendering says.
constexpr long kVersionOnePageBottom = 318;

class TLibrarian : public TResponder {
 public:
  TLibrarian();
  ~TLibrarian() override;
  TLibrarian(const TLibrarian&) = delete;
  TLibrarian& operator=(const TLibrarian&) = delete;
  long ClassID() const override { return kLibrarianClassID; }
  bool DerivedFrom(long classID) const override { return classID == kLibrarianClassID; }

  // The library frame (book part frames under their ISBN symbols); NIL before `InitLibrarian`.
  Ref LibraryFrame() const;
  // Replaces the library frame (the holder and the reader application's `library` slot).
  void SetLibraryFrame(const RefVar& library);

  // The symbol named by a string's text in the system encoding; the string type error otherwise.
  static Ref StrRefToSymbol(const RefVar& isbn);
  // The book frame (`Book` of the library's slot) for an ISBN string, NIL when it is not available.
  Ref GetBookFrame(const RefVar& isbn);
  // The reader application's library entry for an ISBN, NIL when it has none (or there is no reader).
  static Ref GetLibraryEntry(const RefVar& isbn);
  // The book of the context: the library's book for its `isbn`, NIL when `isbn` is NIL.
  Ref CurrentBook(const RefVar& context);
  // The rendering being read, its pages, one page (1-based) and their count.
  Ref Rendering(const RefVar& context);
  Ref Pages(const RefVar& context);
  Ref GetPageN(long n, const RefVar& context);
  long CountPages(const RefVar& context);
  // The rendering's `PageSize`; for a book of `version` 1 a copy whose `bottom` is 318.
  Ref PageSize(const RefVar& context);
  // The library entry's current and previous pages; a current page past the last turns to page 1.
  long CurrentPage(const RefVar& context);
  long PreviousPage(const RefVar& context);
  void SetCurrentPage(const RefVar& context, long page);

  // Whether a frame's slot holds the value: strings by `StrEqual` (class exactly `string`), integers
  // exactly (the value must be an integer too), reals as doubles, anything else by identity.
  static bool CompareValues(const RefVar& frame, const RefVar& slot, const RefVar& value);
  // The content items of a book whose slots hold the values (book NIL: the context's book, all of them;
  // TRUE: the context's book, the first only; else the book frame itself).
  Ref FindContentByValue(const RefVar& context, const RefVar& slots, const RefVar& values,
                         const RefVar& book);
  // The 1-based page that shows a content item at a character offset, 0 when none does; the block's
  // index goes to *blockIndex when given.
  long FindPageByContent(const RefVar& context, const RefVar& content, long offset, long* blockIndex,
                         const RefVar& book);

  // ----- Book availability (BookAvailability.cpp) -----
  // Makes a book part available: the book record, TRUE when the book already was, NIL when the part
  // has no book or the book no `isbn`. A null source counts as given by script.
  Ref BookAvailable(const RefVar& part, long packageId, const BookSource* source);
  // Makes a book unavailable: 0, or -10008 when the reader has no library entry for the record's ISBN
  // (a help book, which has none, is found by its library slot).
  long BookRemoved(const RefVar& record);

  // ----- The book text search (BookSearch.cpp) -----
  // The search; the book result frame of the last book with hits, or NIL. text holds n characters and
  // is upper-cased in place.
  Ref Find(UniChar* text, long n, const RefVar& owner, const RefVar& results, const RefVar& statusReceiver,
           const RefVar& books);
  // The trigram code of three 8-bit characters; false (code 0) when any has no five-bit value.
  static bool Encode(const uint8_t* chars, uint16_t* code);
  // Whether every nonzero code among the first count has its bit set in a 128-byte bitmap.
  static bool CheckHints(const uint16_t* codes, const uint8_t* bitmap, long count);
  // One step of the matcher from *position (the pattern already upper-cased): on success the match's
  // offset in *matchStart and *position just past it; on failure *position becomes textLength.
  static bool TextSearch(const UniChar* pattern, long patternLength, const UniChar* text, long* position,
                         long textLength, long* matchStart);
  // The preview of a hit at offset p of a text of m characters.
  static Ref ExtractWords(const UniChar* text, long m, long p, UniChar ellipsis);
  Ref FindContentBySlot(const RefVar& context, const RefVar& slots, const RefVar& selector);
  Ref FindPageByValue(const RefVar& context, const RefVar& slots, const RefVar& values,
                      const RefVar& selector);

 private:
  RefStruct* fLibrary;
  long fOrdinaryBookCount = 0;

 public:
  // Books whose part frame has no `help` slot, counted as they come and go.
  long OrdinaryBookCount() const { return fOrdinaryBookCount; }
  void AdjustOrdinaryBookCount(long delta) { fOrdinaryBookCount += delta; }
};

extern TLibrarian* gLibrarian;
TLibrarian* Librarian();

// Makes the librarian (once): the reader application makes its soup, and an empty library frame goes
// into the librarian and into the reader's `library` slot.
void InitLibrarian();
// The reader application: the root view's variable `ferrowick`, NIL without one.
Ref ReaderApplication();

// A ROM object of the book reader by its magic pointer index; NIL without the ROM's objects.
Ref BookROMObject(long index);
