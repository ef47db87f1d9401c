// The string natives that measure, compare and search, the rich-string and sort-table natives, and the
// host searches of raw text. Strings are read through `TRichString`, which keeps every read inside the
// object; raw addresses are never held across an allocation (matches are recorded by allocating).
#include "objects/StringNatives.h"

#include <algorithm>

#include "base/CharCase.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectIterator.h"
#include "objects/Objects.h"
#include "objects/Paths.h"
#include "objects/RichStrings.h"
#include "objects/SortTables.h"

// Script natives here check and convert their arguments, hand the work to host functions such as
// `StrPosition` and `StrEqual`, and turn the result back into a Ref, with -1 becoming nil.
// `FFindStringInFrame` goes another way: it runs one `TFrameSearch` per pattern, and these share
// one answer array and one scratch path array. It also sets `gOneResultOnly`, which the searches
// read while they run, so the flag must be set before the first of them starts. The rich-string
// natives work through a view on the string object or build frames from it.
bool gOneResultOnly = false;

namespace {

void CheckString(const RefVar& value) {
  if (!IsString(value)) ThrowBadTypeWithFrameData(kFramesErrNotAString, value);
}

// The symbol test comes first because `SymbolName` needs a symbol. `symcmp` folds case, so a
// symbol spelled `First` matches "first" too.
bool IsSymbolNamed(Ref value, const char* name) {
  return IsSymbol(value) && symcmp(SymbolName(value), name) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Measuring and comparing

bool StrEmpty(const RefVar& str) {
  if (ISNIL(str.Get())) return true;
  TRichString view(str);
  return view.TextCount() == 0;
}

bool StrEqual(const RefVar& a, const RefVar& b) {
  // The same object counts as equal only if it is a string; a non-string passed twice must still
  // reach the type errors below.
  if (a.Get() == b.Get() && IsString(a)) return true;
  long lengthA = Length(a);
  long lengthB = Length(b);
  // Byte lengths settle the answer only between two strings. With a non-string on either side,
  // control goes on to the views, which report it.
  if (lengthA != lengthB && IsString(a) && IsString(b)) return false;
  TRichString viewA(a);
  TRichString viewB(b);
  return viewA.CompareSubStringCommon(&viewB, 0, -1, false) == 0;
}

bool StrBeginsWith(const RefVar& str, const RefVar& prefix) {
  TRichString view(str);
  TRichString prefixView(prefix);
  long m = prefixView.TextCount();
  if (view.TextCount() < m) return false;
  return view.CompareSubStringCommon(&prefixView, 0, m, false) == 0;
}

bool StrEndsWith(const RefVar& str, const RefVar& suffix) {
  TRichString view(str);
  TRichString suffixView(suffix);
  long n = view.TextCount();
  long m = suffixView.TextCount();
  if (n < m) return false;
  return view.CompareSubStringCommon(&suffixView, n - m, m, false) == 0;
}

long StrPosition(const RefVar& str, const RefVar& sub, long start) {
  TRichString view(str);
  TRichString subView(sub);
  long n = view.TextCount();
  long m = subView.TextCount();
  start = std::max(start, 0L);
  // Also covers a sub longer than the string: n - m is then negative while start is at least 0.
  // With n = 5 and m = 2 the last possible place is 3, so a start of 4 answers -1 at once.
  if (start > n - m) return -1;
  for (long p = start; p + m <= n; ++p)
    if (view.CompareSubStringCommon(&subView, p, m, false) == 0) return p;
  return -1;
}

long CharacterPosition(const RefVar& str, UniChar c, long start) {
  TRichString view(str);
  long n = view.TextCount();
  start = std::max(start, 0L);
  // The raw address holds only because nothing in the loop allocates; a call added there that
  // could collect would leave it stale.
  const UniChar* text = view.Data();
  for (long i = start; i < n; ++i)
    if (text[i] == c) return i;
  return -1;
}

const UniChar* FindString(const UniChar* text, long length, const UniChar* pattern) {
  long m = Ustrlen(pattern);
  // The bound keeps each comparison inside length, so the text itself needs no terminator; only
  // the pattern does.
  for (long p = 0; p + m <= length; ++p)
    if (CompareUnicodeText(text + p, m, pattern, m, kDefaultSortTable, 0, nullptr, nullptr) == 0)
      return text + p;
  return nullptr;
}

// Tests the word once at the first character of each run of non-delimiters. Looking for "cat" in
// "concat cat", place 0 fails, the inner "cat" at 3 is passed over, the space at 6 sets
// `wordStart`, and 7 matches. The end of the word is not tested, so "cat" is also found at the
// start of "catalog".
const UniChar* FindWord(const UniChar* text, long length, const UniChar* word, bool atWordStart) {
  if (IsDelimiter(word[0])) return FindString(text, length, word);
  long m = Ustrlen(word);
  // When false, a run of non-delimiters at the very start of the text counts as the rest of an
  // earlier word and is skipped.
  bool wordStart = atWordStart;
  for (long p = 0; p + m <= length; ++p) {
    if (IsDelimiter(text[p])) {
      wordStart = true;
      continue;
    }
    if (!wordStart) continue;
    // Cleared before the comparison, so that a failed try does not repeat at the next character of
    // the same word.
    wordStart = false;
    if (CompareUnicodeText(text + p, m, word, m, kDefaultSortTable, 0, nullptr, nullptr) == 0)
      return text + p;
  }
  return nullptr;
}

Ref FStrLen(const RefVar& receiver, const RefVar& str) {
  TRichString view(str);
  return MAKEINT(view.TextCount());
}

Ref FStrFilled(const RefVar& receiver, const RefVar& str) {
  return MAKEBOOLEAN(!StrEmpty(str));
}

Ref FStrEqual(const RefVar& receiver, const RefVar& a, const RefVar& b) {
  return MAKEBOOLEAN(StrEqual(a, b));
}

namespace {

// The shared body of `FStrCompare` and `FStrExactCompare`, which differ only in strict.
Ref CompareStrings(const RefVar& a, const RefVar& b, bool strict) {
  if (a.Get() == b.Get() && IsString(a)) return MAKEINT(0);
  TRichString viewA(a);
  TRichString viewB(b);
  return MAKEINT(viewA.CompareSubStringCommon(&viewB, 0, -1, strict));
}

}  // namespace

Ref FStrCompare(const RefVar& receiver, const RefVar& a, const RefVar& b) {
  return CompareStrings(a, b, false);
}

Ref FStrExactCompare(const RefVar& receiver, const RefVar& a, const RefVar& b) {
  return CompareStrings(a, b, true);
}

// Orders by case-folded name, unlike `SymbolCompare`, which orders by hash first. An argument that
// is not a symbol throws.
Ref FSymbolCompareLex(const RefVar& receiver, const RefVar& a, const RefVar& b) {
  return MAKEINT(SymbolCompareLexRef(a, b));
}

Ref FBeginsWith(const RefVar& receiver, const RefVar& str, const RefVar& prefix) {
  return MAKEBOOLEAN(StrBeginsWith(str, prefix));
}

Ref FEndsWith(const RefVar& receiver, const RefVar& str, const RefVar& suffix) {
  return MAKEBOOLEAN(StrEndsWith(str, suffix));
}

// ---------------------------------------------------------------------------------------------------
// Searching

Ref FStrPos(const RefVar& receiver, const RefVar& str, const RefVar& sub, const RefVar& start) {
  if (!ISINT(start.Get())) _RINTError(start);
  long position = StrPosition(str, sub, static_cast<long>(RINT(start)));
  return position < 0 ? NILREF : MAKEINT(position);
}

Ref FCharPos(const RefVar& receiver, const RefVar& str, const RefVar& character, const RefVar& start) {
  // The checks must precede `RCHAR` and `RINT`, which unpack the immediates below.
  if (!ISCHAR(character.Get())) _RCHARError(character);
  if (!ISINT(start.Get())) _RINTError(start);
  CheckString(str);
  long position = CharacterPosition(str, RCHAR(character), static_cast<long>(RINT(start)));
  return position < 0 ? NILREF : MAKEINT(position);
}

// Arguments of the wrong type answer nil, but an element that is not a string throws when the loop
// reaches it; a match before it returns first. The comparison is the strict one, unlike that of
// `FStrPos`.
Ref FFindStringInArray(const RefVar& receiver, const RefVar& array, const RefVar& str) {
  if (!IsString(str) || !IsArray(array)) return NILREF;
  TRichString target(str);
  TRichString element;
  long count = Length(array);
  for (long i = 0; i < count; ++i) {
    RefVar value(GetArraySlotRef(array, i));
    CheckString(value);
    // One view is pointed at each element in turn instead of making a new one.
    element.SetStringData(value);
    if (element.CompareSubStringCommon(&target, 0, -1, true) == 0) return MAKEINT(i);
  }
  return NILREF;
}

namespace {

// One pattern's search through an object and the frames and arrays below it.
class TFrameSearch {
 public:
  // With a list answer, every match adds the string, its path and its position to answer; with none,
  // the first match ends the search.
  TFrameSearch(const RefVar& pattern, const RefVar& answer, const RefVar& path)
      : fPattern(pattern), fAnswer(answer), fPath(path), fCollect(NOTNIL(answer.Get())) {}

  long Found() const { return fFound; }

  void SearchObject(const RefVar& object, long depth) {
    // Only the searched object itself can be a string here, since strings below it go straight to
    // `SearchString`. Having no slot, it is recorded with `gNoRef` in place of a tag.
    if (depth == 0 && IsString(object)) {
      SearchString(object, gNoRef, -1);
      return;
    }
    for (TObjectIterator it(object); !it.Done() && !Finished(); it.Next()) {
      RefVar tag(it.Tag());
      RefVar value(it.Value());
      // Prototypes are not searched: the `_proto` slot is not followed.
      if (EQRef(tag, RSSYM_proto)) continue;
      if (IsString(value)) {
        // Strings in a container at the deepest level are still searched; the limit below only
        // stops going further down. It also ends the walk through frames that refer to themselves.
        SearchString(value, tag, depth);
      } else if ((IsFrame(value) || IsArray(value)) && depth + 1 <= kMaxFrameSearchDepth) {
        // Each level writes its own slot before going down, so slots 0 to depth always spell the
        // way to value.
        if (fCollect) Slots(fPath)[depth] = tag;
        SearchObject(value, depth + 1);
      }
    }
  }

 private:
  // Tested at every level of the recursion, so one match unwinds the whole walk when nothing is
  // collected.
  bool Finished() const { return !fCollect && fFound > 0; }

  // Tries the word starts of the string (or, for a pattern that begins with a delimiter, its start and
  // its delimiters); a match found while collecting moves the search past it, to a place that is not
  // a word start.
  void SearchString(const RefVar& str, const RefVar& tag, long depth) {
    TRichString view(str);
    long n = view.TextCount();
    long m = fPattern.TextCount();
    if (n < m) return;
    bool delimiterPattern = IsDelimiter(fPattern.GetChar(0));
    bool afterDelimiter = true;  // the start counts as a word start
    long q = 0;
    while (q <= n - m) {
      bool delimiter = IsDelimiter(view.GetChar(q));
      bool candidate = delimiterPattern ? (delimiter || q == 0) : (!delimiter && afterDelimiter);
      if (candidate && view.CompareSubStringCommon(&fPattern, q, m, false) == 0) {
        ++fFound;
        if (!fCollect || gOneResultOnly) {
          Record(str, tag, depth, q);
          return;
        }
        Record(str, tag, depth, q);
        // The step is at least 1, so an empty pattern cannot hold the loop in place.
        q += std::max(m, 1L);
        // For "cat" in "catcat cat", the match at 0 moves q to 3, which is not tried; the space at
        // 6 makes 7 a word start again.
        afterDelimiter = false;
        continue;
      }
      afterDelimiter = delimiter;
      ++q;
    }
  }

  // Adds three slots per match: the string, its tag or path, and the position. A string directly
  // in the searched object gets its bare tag, a deeper one a path array.
  void Record(const RefVar& str, const RefVar& tag, long depth, long position) {
    if (!fCollect) return;
    AddArraySlot(fAnswer, str);
    if (depth <= 0) {
      AddArraySlot(fAnswer, tag);
    } else {
      // Copied because the walk goes on overwriting `fPath`, and cut because slots past depth may
      // be left from earlier branches. For a match at a.b.c depth is 2: the copy keeps a and b, is
      // set to length 3, and takes c in slot 2.
      RefVar path(Clone(fPath));
      SetLength(path, depth + 1);
      Slots(path)[depth] = tag;
      AddArraySlot(fAnswer, path);
    }
    AddArraySlot(fAnswer, RefVar(MAKEINT(position)));
  }

  TRichString fPattern;
  RefVar fAnswer;
  RefVar fPath;
  bool fCollect;
  long fFound = 0;
};

}  // namespace

// A nil how asks only whether every pattern occurs and answers true or nil; any other value
// collects matches, with the symbol `first` limiting them to one per string and pattern. The
// matches of successive patterns follow one another in one flat array, with nothing marking where
// a pattern's begin.
Ref FFindStringInFrame(const RefVar& receiver, const RefVar& object, const RefVar& strings,
                       const RefVar& how) {
  gOneResultOnly = IsSymbolNamed(how, "first");
  bool collect = NOTNIL(how.Get());
  RefVar answer(collect ? MakeArray(0) : NILREF);
  RefVar pathClass(RSSYMpathexpr);
  RefVar path(collect ? AllocateArray(pathClass, kFrameSearchPathSlots) : NILREF);
  for (TObjectIterator it(strings); !it.Done(); it.Next()) {
    RefVar pattern(it.Value());
    CheckString(pattern);
    TFrameSearch search(pattern, answer, path);
    search.SearchObject(object, 0);
    // A pattern found nowhere makes the answer nil, whatever the others find.
    if (search.Found() == 0) return NILREF;
  }
  return collect ? answer.Get() : TRUEREF;
}

// ---------------------------------------------------------------------------------------------------
// Rich strings

Ref FMakeRichString(const RefVar& receiver, const RefVar& text, const RefVar& styles) {
  return MakeRichString(text, styles);
}

Ref FGetRichString(const RefVar& receiver) {
  RefVar textTag(RSSYMtext);
  RefVar stylesTag(RSSYMstyles);
  RefVar text(ProtoVariable(receiver, textTag, nullptr));
  RefVar styles(ProtoVariable(receiver, stylesTag, nullptr));
  return MakeRichString(text, styles);
}

// Goes the opposite way to `FGetRichString`: it splits a string into a frame with `text` and
// `styles` slots. The frame stays in a handle because making the slot values allocates.
Ref FDecodeRichString(const RefVar& receiver, const RefVar& str, const RefVar& style) {
  CheckString(str);
  TRichString view(str);
  RefVar frame(AllocateFrame());
  RefVar textTag(RSSYMtext);
  RefVar text(view.MakeParagraphTextSlot());
  SetFrameSlot(frame, textTag, text);
  RefVar stylesTag(RSSYMstyles);
  RefVar styles(view.MakeParagraphStylesSlot(style));
  SetFrameSlot(frame, stylesTag, styles);
  return frame;
}

// Edits str itself and returns the same object. Nil deletes the ink characters, a character
// replaces each and keeps the length, and any other replacement leaves the string as it is.
Ref FStripInk(const RefVar& receiver, const RefVar& str, const RefVar& replacement) {
  CheckString(str);
  TRichString view(str);
  if (ISNIL(replacement.Get())) {
    for (long i = 0; i < view.TextCount() && view.GetChar(i) != 0;) {
      if (view.GetChar(i) == kRichInkChar)
        view.DeleteRange(i, 1);
      else
        ++i;
    }
  } else if (ISCHAR(replacement.Get())) {
    UniChar c = RCHAR(replacement);
    for (long i = 0; i < view.TextCount(); ++i)
      if (view.GetChar(i) == kRichInkChar) view.SetChar(i, c);
  }
  return str;
}

Ref FIsValidString(const RefVar& receiver, const RefVar& value) {
  if (!IsString(value)) return NILREF;
  TRichString view(value);
  // `Verify` reports trouble with a nonzero result, hence the negation.
  return MAKEBOOLEAN(!view.Verify());
}

// ---------------------------------------------------------------------------------------------------
// The default sort table

Ref FGetSortID(const RefVar& receiver, const RefVar& arg) {
  if (NOTNIL(arg.Get())) return NILREF;
  long id = GetSortID();
  return id == 0 ? NILREF : MAKEINT(id);
}

// An argument that is neither nil nor an integer answers nil without touching the current default.
Ref FSetSortID(const RefVar& receiver, const RefVar& arg) {
  long id;
  if (ISNIL(arg.Get()))
    id = 0;
  else if (ISINT(arg.Get()))
    id = static_cast<long>(RINT(arg));
  else
    return NILREF;
  return MAKEBOOLEAN(SetSortID(id));
}
