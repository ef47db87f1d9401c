// The book reader's text search: a trigram prefilter over the hint bitmaps that books carry per content
// item, a matcher that finds words beginning with the search text, previews around each hit, and the
// reader's functions that find content items and pages by slot and value, turn to them and keep ink
// marks per page. The books, renderings, pages and library entries are the librarian's.
#pragma once

#include <cstdint>

#include "base/UnicodeText.h"
#include "objects/Ref.h"
#include "system/books/Librarian.h"

class RefVar;

// A hint bitmap holds one bit per trigram code (0 to 1023): bit n is bit n mod 8 of byte n div 8.
constexpr long kHintBitmapSize = 128;
constexpr long kPreviewCharacters = 34;

// The five-bit value of a byte of the 8-bit encoding (0: the byte has none).
uint8_t FiveBitValue(uint8_t byte);

// Turns the reader to the spread that holds a 1-based page: page turning installs it when its natives
// are registered; tests put their own.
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
