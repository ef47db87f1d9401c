// The book reader's text search: a trigram prefilter over the hint bitmaps that books carry per content
// item, a matcher that finds words beginning with the search text, previews around each hit, and the
// reader's functions that find content items and pages by slot and value, turn to them and keep ink
// marks per page. The librarian here is the least one these functions read: the library frame of
// book frames by isbn, renderings and pages, and the reader application's library entries.
#pragma once

#include <cstdint>

#include "base/UnicodeText.h"
#include "objects/Ref.h"

class RefVar;

// A hint bitmap holds one bit per trigram code (0 to 1023): bit n is bit n mod 8 of byte n div 8.
constexpr long kHintBitmapSize = 128;
constexpr long kPreviewCharacters = 34;

// The five-bit value of a byte of the 8-bit encoding (0: the byte has none).
uint8_t FiveBitValue(uint8_t byte);

class TLibrarian {
 public:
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

  // The library frame: book entries under their isbn symbols. Until the book reader keeps its own,
  // the global variable `library`.
  Ref LibraryFrame();
  Ref StrRefToSymbol(const RefVar& isbn);
  Ref GetBookFrame(const RefVar& isbn);
  // The reader application's (`ferrowick` in the root view) entry for the isbn, or NIL.
  Ref GetLibraryEntry(const RefVar& isbn);
  Ref Rendering(const RefVar& context);
  Ref Pages(const RefVar& context);
  static bool CompareValues(const RefVar& item, const RefVar& slot, const RefVar& value);
};

extern TLibrarian* gLibrarian;
// Turns the reader to the spread that holds a 1-based page; the book reader installs it.
extern void (*gPageTurnToSpreadHook)(const RefVar& context, long page);

void RegisterSearchNatives();

Ref CuFind(const RefVar& receiver, const RefVar& text, const RefVar& owner, const RefVar& results,
           const RefVar& ignored, const RefVar& statusReceiver, const RefVar& books);
Ref FindContentBySlot(const RefVar& receiver, const RefVar& slots, const RefVar& selector);
Ref FindPageByValue(const RefVar& receiver, const RefVar& slots, const RefVar& values,
                    const RefVar& selector);
Ref FindPageBySubject(const RefVar& receiver, const RefVar& subject);
Ref TurnToContent(const RefVar& receiver, const RefVar& slot, const RefVar& value);
Ref AddInkMarks(const RefVar& receiver, const RefVar& key, const RefVar& marks);
