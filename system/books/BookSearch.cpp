// The book text search and the reader's content functions. Texts are copied out of the heap before they
// are scanned (making hit frames may move them); a hint bitmap shorter than its 128 bytes, or an item
// text that is not a string, is never read past its end: the item is searched unfiltered or skipped.
#include "system/books/BookSearch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/CharCase.h"
#include "base/CharEncoding.h"
#include "base/RomBugs.h"
#include "interpreter/ArrayNatives.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/StringNatives.h"
#include "soups/Entries.h"
#include "soups/EntryChanges.h"
#include "views/core/RootView.h"

// Searches books for a text and finds contents or pages by their slots. `CuFind` hands a private
// copy of the text to `Find`, which turns it into three-character codes, uses `CheckHints` to pass
// over items that cannot match, gives the book's own scripts a chance, and then runs `TextSearch`
// with `ExtractWords` for the previews. Hits are gathered per book and appended to the caller's
// results. `FindPageByValue` also serves `TurnToContent`, which turns the page through the hook
// here. `RomBugFixed` selects between two behaviours in several places.
void (*gPageTurnToSpreadHook)(const RefVar& context, long page) = nullptr;

namespace book_search {

constexpr uint8_t kEllipsisByte = 0xC9;
// A block whose item has either of these layout bits set is passed over by `FindPageByValue`.
constexpr long kLayoutSkipBits = 0x0800 | 0x4000;

constexpr std::array<uint8_t, 256> MakeFiveBitTable() {
  std::array<uint8_t, 256> t{};
  // Both cases of a letter get the same value, 1 for A up to 26 for Z, so codes do not depend on
  // case. Zero is left for bytes that have no value.
  for (int c = 0; c < 26; ++c) {
    t[0x41 + c] = static_cast<uint8_t>(c + 1);
    t[0x61 + c] = static_cast<uint8_t>(c + 1);
  }
  // Letters and the digits 0 to 4 use up the values 1 to 31, so 5 to 9 share those of J, Q, V, X
  // and Z. Sharing can let an unsuitable item through the filter but cannot hide a matching one.
  const uint8_t lowDigits[] = {27, 28, 29, 30, 31};
  const uint8_t highDigits[] = {10, 17, 22, 24, 26};
  for (int d = 0; d < 5; ++d) {
    t[0x30 + d] = lowDigits[d];
    t[0x35 + d] = highDigits[d];
  }
  auto set = [&t](std::initializer_list<int> bytes, uint8_t value) {
    for (int b : bytes)
      t[static_cast<size_t>(b)] = value;
  };
  set({0x80, 0x81, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0xAE, 0xBB, 0xBE, 0xCB, 0xCC, 0xE5, 0xE7}, 1);
  set({0x82, 0x8D}, 3);
  set({0x83, 0x8E, 0x8F, 0x90, 0x91, 0xE6, 0xE8, 0xE9, 0xEA}, 5);
  set({0x92, 0x93, 0x94, 0x95, 0xEB, 0xEC, 0xED}, 9);
  set({0x84, 0x96}, 14);
  set({0x85, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0xAF, 0xBC, 0xBF, 0xCD, 0xCE, 0xCF, 0xEE, 0xEF, 0xF1}, 15);
  set({0x86, 0x9C, 0x9D, 0x9E, 0x9F, 0xF2, 0xF3, 0xF4}, 21);
  set({0xD8, 0xD9}, 25);
  return t;
}
constexpr std::array<uint8_t, 256> kTable = MakeFiveBitTable();

bool IsBlank(UniChar c) {
  return c == 9 || c == 32 || c == 13;
}

Ref Sym(const char* name) {
  return Intern(name);
}

// Something that is not a frame reads as NIL, so a chain of lookups through missing parts ends in
// NIL instead of an error.
Ref Slot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Sym(name));
  return GetFrameSlotRef(frame, tag);
}

void SetSlot(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Sym(name));
  SetFrameSlot(frame, tag, value);
}

Ref Variable(const RefVar& context, const char* name) {
  if (!IsFrame(context)) return NILREF;
  long found = 0;
  RefVar tag(Sym(name));
  return GetVariable(context, tag, &found, false);
}

// A string's characters (without the terminator) copied out of the heap.
std::u16string Characters(const RefVar& string) {
  // The length is in bytes and includes the two-byte terminator: "abc" takes 8 bytes, and (8 - 2)
  // / 2 gives 3.
  const long count = std::max(0L, (Length(string) - 2) / 2);
  const auto* p = reinterpret_cast<const char16_t*>(BinaryData(string));
  std::u16string out(p, p + count);
  // An embedded null ends the text, even if the object is longer.
  const size_t nul = out.find(u'\0');
  if (nul != std::u16string::npos) out.resize(nul);
  return out;
}

Ref RomText(long index) {
  // Falls back to an empty string when the table is absent, the index lies past its end or the
  // element is not a string, so the status line can still be built.
  if (gMagicPointerTables[0] == nullptr || index >= gMagicPointerTableCounts[0]) return MakeString("");
  Ref r = gMagicPointerTables[0][index];
  return IsString(r) ? r : MakeString("");
}

// An element that follows a symbol in a `scripts` array, or NIL.
Ref ScriptAfter(const RefVar& scripts, const char* name) {
  RefVar symbol(Sym(name));
  // The array alternates names and scripts, so the script stands one place after its name; a name
  // in last place gives NIL.
  RefVar index(FSetContains(gNoRef, scripts, symbol));
  if (ISNIL(index.Get())) return NILREF;
  const long k = IntegerArgument(index) + 1;
  return k < Length(scripts) ? GetArraySlotRef(scripts, k) : NILREF;
}

void AddFound(const RefVar& items, const RefVar& preview, const RefVar& owner, const RefVar& isbn,
              const RefVar& found) {
  RefVar hit(AllocateFrame());
  SetSlot(hit, "title", preview);
  SetSlot(hit, "owner", owner);
  SetSlot(hit, "isbn", isbn);
  SetSlot(hit, "found", found);
  AddArraySlot(items, hit);
}

// The selector has three forms: NIL means the whole book being read, TRUE the same book but
// stopping at the first match, and anything else is taken as the book itself.
Ref Book(const RefVar& selector, const RefVar& context, bool* firstOnly) {
  *firstOnly = selector.Get() == TRUEREF;
  if (NOTNIL(selector.Get()) && selector.Get() != TRUEREF) return selector;
  RefVar isbn(Variable(context, "isbn"));
  return Librarian()->GetBookFrame(isbn);
}

// The search's comparison: like the librarian's, but a value of another type is no match rather than an
// error (books mix the types of a slot across their items).
bool SearchCompareValues(const RefVar& item, const RefVar& slot, const RefVar& value) {
  if (!IsFrame(item) || !IsSymbol(slot) || !FrameHasSlotRef(item, slot)) return false;
  RefVar held(GetFrameSlotRef(item, slot));
  if (IsString(held) && IsString(value)) return StrEqual(held, value);
  // Numbers are compared as doubles once either is real, so 2 matches 2.0. Two integers go on to
  // the comparison below, which suits them because an integer's value is held in the ref itself.
  if (IsNumber(held) && IsNumber(value) && (IsReal(held) || IsReal(value)))
    return CoerceToDouble(held) == CoerceToDouble(value);
  return held.Get() == value.Get();
}

long ArrayLength(const RefVar& array) {
  return IsArray(array) ? Length(array) : 0;
}

}  // namespace book_search

using namespace book_search;

uint8_t FiveBitValue(uint8_t byte) {
  return kTable[byte];
}

// ----- The search primitives -----

bool TLibrarian::Encode(const uint8_t* chars, uint16_t* code) {
  // Packs three values into ten bits: "CAT" has 3, 1 and 20, and 96 ^ 8 ^ 20 is 124. The largest
  // possible code is 1023, which fits a bitmap of 128 bytes. A character without a value makes the
  // code 0.
  const uint8_t t0 = kTable[chars[0]], t1 = kTable[chars[1]], t2 = kTable[chars[2]];
  if (t0 == 0 || t1 == 0 || t2 == 0) {
    *code = 0;
    return false;
  }
  *code = static_cast<uint16_t>((t0 << 5) ^ (t1 << 3) ^ t2);
  return true;
}

// True means the item may contain the text, not that it does. A single clear bit rules it out;
// with no codes, each item passes. Code 124 is looked up in byte 15, bit 4.
bool TLibrarian::CheckHints(const uint16_t* codes, const uint8_t* bitmap, long count) {
  for (long k = 0; k < count; ++k) {
    const uint16_t code = codes[k];
    // Zero stands for "no code" and can't rule anything out. A few valid triples also come to
    // zero, such as "AEH" (32 ^ 40 ^ 8); they are ignored here too, which weakens the filter
    // without losing a match.
    if (code == 0) continue;
    if ((bitmap[code >> 3] & (1u << (code & 7))) == 0) return false;
  }
  return true;
}

// The pattern must be in upper case already, since just the text is folded here, and for a to z
// alone. On success `position` moves past the match, so repeated calls give hits that do not
// overlap; on failure it is set to the end.
bool TLibrarian::TextSearch(const UniChar* pattern, long patternLength, const UniChar* text, long* position,
                            long textLength, long* matchStart) {
  for (long p = *position; p + patternLength <= textLength; ++p) {
    long k = 0;
    for (; k < patternLength; ++k) {
      UniChar c = text[p + k];
      if (c >= 'a' && c <= 'z') c = static_cast<UniChar>(c - ('a' - 'A'));
      if (c != pattern[k]) break;
    }
    // A match has to begin a word but need not end one. In "concat cat", "CAT" is refused at 3,
    // after the n, and found at 7; it would also be found at the start of "catalog".
    if (k == patternLength && (p == 0 || !IsAlphaNumeric(text[p - 1]))) {
      *matchStart = p;
      *position = p + patternLength;
      return true;
    }
  }
  *position = textLength;
  return false;
}

// Builds a preview from the matched word and its neighbours, one on each side. In "the old red
// barn door" with a match at 8, the blanks found are 7 and then 3, the end is 16, and " old red
// barn" is shown between ellipses, unless `kPreviewCharacters` cuts it shorter.
Ref TLibrarian::ExtractWords(const UniChar* text, long m, long p, UniChar ellipsis) {
  long start = 0;
  bool line = false;
  long b = 0;
  for (long k = std::min(p, m - 1); k >= 1; --k) {
    if (IsBlank(text[k])) {
      b = k;
      break;
    }
  }
  // When the match's word opens a line, the preview starts at that line break and does not reach
  // back into the previous line.
  if (b != 0 && text[b] == 13) {
    start = b;
    line = true;
  } else {
    for (long k = b - 1; k >= 1; --k) {
      if (IsBlank(text[k])) {
        start = k;
        break;
      }
    }
  }
  auto nextBlank = [&](long from) {
    long k = std::max(from, 0L);
    while (k < m && !IsBlank(text[k]))
      ++k;
    return k;
  };
  const long q = nextBlank(p);
  // The end lies after the word that follows the match, or at the end of the text when the match
  // is in the last word.
  long end = q < m ? nextBlank(q + 1) : m;
  // At the start of a line no earlier word is shown, so one more following word is taken.
  if (line && end < m) end = nextBlank(end + 1);
  std::u16string preview;
  if (p >= 1) preview += static_cast<char16_t>(ellipsis);
  const long shown = std::min(kPreviewCharacters, std::max(0L, end - start));
  preview.append(reinterpret_cast<const char16_t*>(text) + start, static_cast<size_t>(shown));
  preview += static_cast<char16_t>(ellipsis);
  return MakeString(reinterpret_cast<const UniChar*>(preview.c_str()));
}

Ref TLibrarian::Find(UniChar* text, long n, const RefVar& owner, const RefVar& results,
                     const RefVar& statusReceiver, const RefVar& books) {
  // The trigram codes of the search text, in the 8-bit encoding.
  std::string eight(static_cast<size_t>(n) + 1, '\0');
  ConvertFromUnicode(text, eight.data(), kSystemEncoding, n);
  // A text of n characters has n - 2 triples: five characters give three codes. Below three there
  // are none, and the hint bitmaps then filter nothing.
  const long codeCount = std::max(n - 2, 0L);
  std::vector<uint16_t> codes(static_cast<size_t>(codeCount));
  for (long k = 0; k < codeCount; ++k)
    Encode(reinterpret_cast<const uint8_t*>(eight.data()) + k, &codes[static_cast<size_t>(k)]);
  // Folds the caller's buffer in place to meet the precondition of `TextSearch`.
  for (long k = 0; k < n; ++k)
    if (text[k] >= 'a' && text[k] <= 'z') text[k] = static_cast<UniChar>(text[k] - ('a' - 'A'));
  const std::u16string pattern(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(n));
  const UniChar ellipsis = ConvertToUnicode(static_cast<char>(kEllipsisByte));
  const bool romBehaviour = !RomBugFixed();

  RefVar lastResult(NILREF);
  RefVar searchScript(NILREF);
  RefVar mungeScript(NILREF);
  const long bookCount = ArrayLength(books);
  for (long b = 0; b < bookCount; ++b) {
    RefVar bookEntry(GetArraySlotRef(books, b));
    RefVar isbn(Slot(bookEntry, "isbn"));
    RefVar book(GetBookFrame(isbn));
    // Without this reset, a script found in one book stays in force for later books that have none
    // of their own.
    if (!romBehaviour) {
      searchScript = NILREF;
      mungeScript = NILREF;
    }
    RefVar scripts(Slot(book, "scripts"));
    if (IsArray(scripts)) {
      RefVar search(ScriptAfter(scripts, "booksearchscript"));
      if (NOTNIL(search.Get())) searchScript = search;
      RefVar munge(ScriptAfter(scripts, "mungecontentscript"));
      if (NOTNIL(munge.Get())) mungeScript = munge;
    }
    RefVar title(Slot(book, "title"));
    {
      // The status text is prefix, title and suffix joined by the global `Stringer`, sent before
      // the book is searched so that the user sees which one is in progress.
      RefVar pieces(MakeArray(3));
      RefVar prefix(RomText(kROMIndex_searchstatusprefix));
      RefVar suffix(RomText(kROMIndex_searchstatussuffix));
      SetArraySlotRef(pieces, 0, prefix);
      SetArraySlotRef(pieces, 1, title);
      SetArraySlotRef(pieces, 2, suffix);
      RefVar status(VSCallGlobalFn(RefVar(Sym("Stringer")), pieces));
      VSSend(statusReceiver, RefVar(Sym("setstatus")), status);
    }
    RefVar items(MakeArray(0));
    RefVar hints(Slot(book, "hints"));
    RefVar contents(Slot(book, "contents"));
    long count = 0;
    // Hints and contents run in parallel, one hint for each item. A book without hints is passed
    // over under the ROM behaviour; otherwise its contents are searched unfiltered.
    if (IsArray(hints))
      count = Length(hints);
    else if (romBehaviour)
      continue;
    else if (IsArray(contents))
      count = Length(contents);
    else
      continue;
    RefVar dataClass(Sym("data"));
    for (long i = 0; i < count; ++i) {
      // TRUE stands in for a missing hints array: it is neither NIL nor binary, so it passes both
      // tests below. A NIL hint in an existing array excludes its item.
      RefVar hint(IsArray(hints) ? GetArraySlotRef(hints, i) : TRUEREF);
      if (ISNIL(hint.Get())) continue;
      // The order of the tests matters: the length is checked before `CheckHints` reads the
      // bitmap, because a code may point at its last byte.
      if (IsBinary(hint) && EQRef(RefVar(ClassOf(hint)).Get(), dataClass.Get()) &&
          Length(hint) >= kHintBitmapSize &&
          !CheckHints(codes.data(), reinterpret_cast<const uint8_t*>(BinaryData(hint)), codeCount))
        continue;
      if (!IsArray(contents) || i >= Length(contents)) continue;
      RefVar item(GetArraySlotRef(contents, i));
      // The script's result takes the item's place from here on, both for the search and in the
      // `item` slot of the hits.
      if (NOTNIL(mungeScript.Get())) {
        RefVar args(MakeArray(1));
        SetArraySlotRef(args, 0, item);
        item = DoBlock(mungeScript, args);
      }
      // A script returns its own result frame; the item and book are added to it, and its `title`
      // serves as the preview.
      auto scriptHit = [&](const RefVar& result) {
        SetSlot(result, "item", item);
        SetSlot(result, "booksoup", book);
        RefVar preview(Slot(result, "title"));
        AddFound(items, preview, owner, isbn, result);
      };
      if (NOTNIL(searchScript.Get())) {
        RefVar args(MakeArray(5));
        RefVar upper(MakeString(reinterpret_cast<const UniChar*>(pattern.c_str())));
        SetArraySlotRef(args, 0, upper);
        SetArraySlotRef(args, 1, MAKEINT(n));
        SetArraySlotRef(args, 2, item);
        RefVar bookData(Slot(book, "data"));
        SetArraySlotRef(args, 3, bookData);
        SetArraySlotRef(args, 4, book);
        RefVar result(DoBlock(searchScript, args));
        // The script's answer decides what follows: TRUE drops the item, a frame is recorded as a
        // hit, another non-NIL value ends the item without a hit, and NIL leaves it to the
        // built-in search below.
        if (result.Get() == TRUEREF) continue;
        if (NOTNIL(result.Get())) {
          if (IsFrame(result)) scriptHit(result);
          continue;
        }
      }
      RefVar itemText;
      RefVar type(Slot(item, "type"));
      if (EQRef(type.Get(), RefVar(Sym("form")).Get())) {
        itemText = Slot(item, "text");
        // A form with a `text` slot is searched like other text. Without one, the form's script is
        // asked if there is one, and the item ends there in either case.
        if (ISNIL(itemText.Get())) {
          RefVar formData(Slot(item, "data"));
          long found = 0;
          RefVar formScript(IsFrame(formData)
                                ? GetVariable(formData, RefVar(Sym("formsearchscript")), &found, false)
                                : NILREF);
          if (found != 0 && NOTNIL(formScript.Get())) {
            RefVar args(MakeArray(2));
            RefVar upper(MakeString(reinterpret_cast<const UniChar*>(pattern.c_str())));
            SetArraySlotRef(args, 0, upper);
            SetArraySlotRef(args, 1, MAKEINT(n));
            RefVar result(DoBlock(formScript, args));
            if (NOTNIL(result.Get()) && IsFrame(result)) scriptHit(result);
          }
          continue;
        }
      } else {
        itemText = Slot(item, "data");
      }
      // An empty pattern has to stop here: `TextSearch` would match it at 0 without moving
      // `position`, and the loop below would not end.
      if (!IsString(itemText) || n == 0) continue;
      const std::u16string chars = Characters(itemText);
      const long m = static_cast<long>(chars.size());
      if (n > m) continue;
      const auto* textChars = reinterpret_cast<const UniChar*>(chars.data());
      long position = 0, match = 0;
      while (
          TextSearch(reinterpret_cast<const UniChar*>(pattern.data()), n, textChars, &position, m, &match)) {
        RefVar found(AllocateFrame());
        SetSlot(found, "len", RefVar(MAKEINT(n)));
        SetSlot(found, "item", item);
        SetSlot(found, "booksoup", book);
        // The hit's place is a character offset from 0 into the item's text, and goes with `len`
        // to mark the matched range.
        SetSlot(found, "char", RefVar(MAKEINT(match)));
        RefVar preview(ExtractWords(textChars, m, match, ellipsis));
        AddFound(items, preview, owner, isbn, found);
      }
    }
    if (Length(items) > 0) {
      RefVar bookResult(AllocateFrame());
      SetSlot(bookResult, "title", title);
      SetSlot(bookResult, "items", items);
      SetSlot(bookResult, "appsymbol", RefVar(Sym("ferrowick")));
      // The results array is optional. The return value is the last book that had hits, or NIL if
      // none had.
      if (IsArray(results)) AddArraySlot(results, bookResult);
      lastResult = bookResult;
    }
  }
  return lastResult;
}

Ref TLibrarian::FindContentBySlot(const RefVar& context, const RefVar& slots, const RefVar& selector) {
  bool firstOnly = false;
  RefVar book(Book(selector, context, &firstOnly));
  RefVar contents(Slot(book, "contents"));
  RefVar result(MakeArray(0));
  const long count = ArrayLength(contents);
  for (long i = 0; i < count; ++i) {
    RefVar item(GetArraySlotRef(contents, i));
    bool qualifies = IsFrame(item);
    // With an array of slots an item must have all of them, so an empty array accepts each frame
    // in the contents.
    if (qualifies && IsArray(slots)) {
      for (long k = 0; k < Length(slots) && qualifies; ++k)
        qualifies = FrameHasSlotRef(item, RefVar(GetArraySlotRef(slots, k))) != 0;
    } else if (qualifies) {
      qualifies = FrameHasSlotRef(item, slots) != 0;
    }
    if (!qualifies) continue;
    AddArraySlot(result, item);
    if (firstOnly) break;
  }
  return result;
}

Ref TLibrarian::FindPageByValue(const RefVar& context, const RefVar& slots, const RefVar& values,
                                const RefVar& selector) {
  bool firstOnly = false;
  RefVar pages;
  // Given a book, its pages come from the rendering with the reader's current index; an index
  // outside the array leaves the pages NIL and the result empty.
  if (NOTNIL(selector.Get()) && selector.Get() != TRUEREF) {
    RefVar renderings(Slot(selector, "rendering"));
    RefVar current(Variable(context, "currendering"));
    const long index = IntegerArgument(current);
    RefVar rendering(IsArray(renderings) && index >= 0 && index < Length(renderings)
                         ? GetArraySlotRef(renderings, index)
                         : NILREF);
    pages = Slot(rendering, "pages");
  } else {
    firstOnly = selector.Get() == TRUEREF;
    pages = Pages(context);
  }
  RefVar result(MakeArray(0));
  const bool romBehaviour = !RomBugFixed();
  const long pageCount = ArrayLength(pages);
  for (long i = 0; i < pageCount; ++i) {
    RefVar page(GetArraySlotRef(pages, i));
    RefVar blocks(Slot(page, "blocks"));
    const long blockCount = ArrayLength(blocks);
    bool stop = false;
    for (long k = 0; k < blockCount && !stop; ++k) {
      RefVar block(GetArraySlotRef(blocks, k));
      RefVar item(Slot(block, "item"));
      RefVar layout(Slot(item, "layout"));
      if (ISINT(layout.Get()) && (RINT(layout.Get()) & kLayoutSkipBits) != 0) continue;
      bool matches;
      if (IsArray(slots)) {
        // Slots and values are paired by index. Too few values means no match, so the loop does
        // not read past their end.
        matches = IsArray(values) && Length(values) >= Length(slots);
        for (long s = 0; s < Length(slots) && matches; ++s)
          matches = SearchCompareValues(item, RefVar(GetArraySlotRef(slots, s)),
                                        RefVar(GetArraySlotRef(values, s)));
      } else {
        matches = SearchCompareValues(item, slots, values);
      }
      if (!matches) continue;
      // Page numbers count from 1. Unless the first match was asked for, a page is added once for
      // each matching block and may appear several times.
      AddArraySlot(result, RefVar(MAKEINT(i + 1)));
      if (firstOnly) stop = true;
    }
    // `stop` has ended the block loop alone. Under the ROM behaviour the page loop goes on, so
    // with matches on pages 2 and 5 a TRUE selector gives both; otherwise it gives just 2.
    if (stop && !romBehaviour) break;
  }
  return result;
}

// ----- Script functions -----

Ref CuFind(const RefVar&, const RefVar& text, const RefVar& owner, const RefVar& results, const RefVar&,
           const RefVar& statusReceiver, const RefVar& books) {
  if (!IsString(text)) return NILREF;
  RefVar clone(Clone(text));
  // `Find` folds its buffer to upper case, so it gets this copy and the script's string stays as
  // it was.
  std::u16string characters = Characters(clone);
  return Librarian()->Find(reinterpret_cast<UniChar*>(characters.data()),
                           static_cast<long>(characters.size()), owner, results, statusReceiver, books);
}

Ref FindContentBySlot(const RefVar& receiver, const RefVar& slots, const RefVar& selector) {
  return Librarian()->FindContentBySlot(receiver, slots, selector);
}

Ref FindPageByValue(const RefVar& receiver, const RefVar& slots, const RefVar& values,
                    const RefVar& selector) {
  return Librarian()->FindPageByValue(receiver, slots, values, selector);
}

Ref FindPageBySubject(const RefVar& receiver, const RefVar& subject) {
  // Subjects count from 1: subject 3 reads element 2 of the first contents list. A number outside
  // the list gives NIL.
  const long index = IntegerArgument(subject) - 1;
  RefVar rendering(Librarian()->Rendering(receiver));
  RefVar contents(Slot(rendering, "contents"));
  if (ArrayLength(contents) == 0) return NILREF;
  RefVar first(GetArraySlotRef(contents, 0));
  if (index < 0 || index >= ArrayLength(first)) return NILREF;
  return GetArraySlotRef(first, index);
}

Ref TurnToContent(const RefVar& receiver, const RefVar& slot, const RefVar& value) {
  RefVar pages(Librarian()->FindPageByValue(receiver, slot, value, RefVar(TRUEREF)));
  // Under either behaviour of `FindPageByValue`, element 0 is the earliest matching page. NIL
  // tells the script that no page matched.
  if (Length(pages) == 0) return NILREF;
  const long page = static_cast<long>(RINT(GetArraySlotRef(pages, 0)));
  if (gPageTurnToSpreadHook != nullptr) gPageTurnToSpreadHook(receiver, page);
  return TRUEREF;
}

Ref AddInkMarks(const RefVar& receiver, const RefVar& key, const RefVar& marks) {
  const long keyValue = IntegerArgument(key);
  RefVar isbn(Variable(receiver, "isbn"));
  RefVar entry(Librarian()->GetLibraryEntry(isbn));
  RefVar inkmarks(Slot(entry, "inkmarks"));
  RefVar current(Variable(receiver, "currendering"));
  const long rendering = IntegerArgument(current);
  // Without a list for the current rendering nothing is stored, yet the script still gets TRUE.
  if (!IsArray(inkmarks) || rendering < 0 || rendering >= Length(inkmarks)) return TRUEREF;
  RefVar list(GetArraySlotRef(inkmarks, rendering));
  if (!IsArray(list)) return TRUEREF;
  // An empty array, binary or frame counts as no marks, like NIL, and so asks for the page's pair
  // to be removed.
  const bool hasMarks = NOTNIL(marks.Get()) && (IsArray(marks) || IsBinary(marks) || IsFrame(marks))
                            ? Length(marks) != 0
                            : NOTNIL(marks.Get());
  const long count = Length(list);
  long at = -1;
  // Steps by two to look at keys alone, so that marks which happen to be an integer are not taken
  // for a page number.
  for (long k = 0; k + 1 < count; k += 2) {
    Ref held = GetArraySlotRef(list, k);
    if (ISINT(held) && RINT(held) == keyValue) {
      at = k;
      break;
    }
  }
  if (at >= 0) {
    if (hasMarks) {
      SetArraySlotRef(list, at + 1, marks);
    } else {
      // The marks go before their key, so that `at` still points at the key for the second call.
      ShrinkArray(list, at + 1);
      ShrinkArray(list, at);
    }
  } else if (hasMarks) {
    // The key goes in first, which keeps the pair layout that `FInkMarks` and the loop above rely
    // on.
    AddArraySlot(list, key);
    AddArraySlot(list, marks);
  } else {
    // There was nothing to remove, so the entry is unchanged and need not be written.
    return TRUEREF;
  }
  // The reader's entries live in a soup; a frame that is not an entry has nowhere to be written.
  if (IsSoupEntry(entry.Get())) EntryChange(entry);
  return TRUEREF;
}

void RegisterSearchNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"CuFind", CuFind, 6},
      {"FindContentBySlot", FindContentBySlot, 2},
      {"FindPageByValue", FindPageByValue, 3},
      {"FindPageBySubject", FindPageBySubject, 1},
      {"TurnToContent", TurnToContent, 2},
      {"AddInkMarks", AddInkMarks, 2},
  };
  RegisterNativeFunctions<kNatives>();
}
