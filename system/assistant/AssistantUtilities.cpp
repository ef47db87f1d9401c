// The assistant's list and string utilities. Every function takes script values and checks their
// kinds: a list that is not an array throws the object layer's array error, a text that is not a string
// its string error. Nothing here keeps state between calls.
#include "system/assistant/AssistantUtilities.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "base/CharCase.h"
#include "base/CharEncoding.h"
#include "base/RomBugs.h"
#include "interpreter/StringBuilding.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/SortTables.h"
#include "objects/StringNatives.h"

namespace {

// Builds, searches and edits the arrays and strings that the assistant passes around, and exposes
// some of these operations to scripts. Duplicates are judged in two ways: strings by content
// through `FindStringInList`, other objects by identity through `member_p`. Several functions
// change their argument in place and return it, so a caller that needs the old value must copy it
// first. Joining rests on `NStringCat`, which grows its first argument; functions that promise a
// new string start from an empty one. The script functions at the end ignore the receiver and
// forward their arguments.
constexpr UniChar kTab = 9;
constexpr UniChar kLineFeed = 10;
constexpr UniChar kReturn = 13;
constexpr UniChar kBlankChar = 32;
// Guillemets: their Unicode codes, and the codes the handheld's ROM tested instead.
constexpr UniChar kLeftGuillemet = 171;
constexpr UniChar kRightGuillemet = 187;
constexpr UniChar kOldLeftGuillemet = 199;
constexpr UniChar kOldRightGuillemet = 200;
// Both bounds are inclusive: a word of 2, 3 or 4 characters is looked up in the stop-word list,
// and other lengths skip the search.
constexpr long kStopWordShortest = 2;
constexpr long kStopWordLongest = 4;

void CheckListArray(const RefVar& list) {
  if (!IsArray(list)) ThrowBadTypeWithFrameData(kFramesErrNotAnArray, list);
}

void CheckText(const RefVar& string) {
  if (!IsString(string)) ThrowBadTypeWithFrameData(kFramesErrNotAString, string);
}

// Comes before an in-place edit, so a read-only string is refused before any of it has changed.
void CheckWritable(const RefVar& object) {
  if (IsReadOnly(object)) ThrowBadTypeWithFrameData(kFramesErrReadOnly, object);
}

// The characters of a string before its terminator (or its end, when a 0 is missing).
long CharacterCount(const RefVar& string) {
  // `Length` is in bytes and a character takes two. "abc" with its terminator is 8 bytes, giving
  // room for 4, and the loop stops at 3.
  long room = Length(string) / 2;
  const UniChar* text = GetCString(string);
  long n = 0;
  while (n < room && text[n] != 0)
    ++n;
  return n;
}

// A new string of the characters [start, start + count) of a string.
Ref CharacterRun(const RefVar& string, long start, long count) {
  // The characters are copied out before `MakeString` allocates, so it does not read through a
  // pointer into the source object. The caller must keep start and count inside the string.
  std::vector<UniChar> text(GetCString(string) + start, GetCString(string) + start + count);
  return MakeString(text.data(), count);
}

}  // namespace

// Tests identity, not content: two separate strings with equal text are different objects here.
// Symbols are left to `EQRef`, and a magic pointer is compared by the object it leads to.
bool SameAssistantObject(Ref a, Ref b) {
  if (a == b) return true;
  if (IsSymbol(a) || IsSymbol(b)) return EQRef(a, b);
  if (ISMAGICPTR(a) || ISMAGICPTR(b)) {
    // An immediate value has no object to resolve, so it cannot match a magic pointer and is
    // turned away before `QuietObjectPtr`.
    if (!(ISPTR(a) || ISMAGICPTR(a)) || !(ISPTR(b) || ISMAGICPTR(b))) return false;
    ObjHeader* x = QuietObjectPtr(a);
    // The null test keeps two references that both fail to resolve from counting as the same
    // object.
    return x != nullptr && x == QuietObjectPtr(b);
  }
  return false;
}

// Answers NIL when the first magic-pointer table is not installed or the index lies outside it, so
// callers must be ready for a missing object.
Ref AssistantROMObject(long index) {
  if (gMagicPointerTables[0] != nullptr && index >= 0 && index < gMagicPointerTableCounts[0])
    return gMagicPointerTables[0][index];
  return NILREF;
}

// Lists.

Ref UMAppend(const RefVar& list, const RefVar& item) {
  // A NIL list starts a new array, so the caller must keep the returned value. With an existing
  // array the item is added in place and the same array comes back.
  if (ISNIL(list.Get())) {
    RefVar fresh(MakeArray(0));
    AddArraySlot(fresh, item);
    return fresh;
  }
  CheckListArray(list);
  AddArraySlot(list, item);
  return list;
}

// Returns the matching element itself, not a boolean. NIL is never reported as found, which is why
// the callers that add unique items test for a NIL item separately.
Ref member_p(const RefVar& list, const RefVar& x) {
  if (ISNIL(list.Get()) || ISNIL(x.Get()) || !IsArray(list)) return NILREF;
  long n = Length(list);
  for (long i = 0; i < n; ++i) {
    Ref element = GetArraySlotRef(list, i);
    if (SameAssistantObject(element, x)) return element;
  }
  return NILREF;
}

bool IsReadOnly(const RefVar& object) {
  Ref r = object.Get();
  // Immediate values have no object flags to read, so they count as writable.
  if (!ISPTR(r) && !ISMAGICPTR(r)) return false;
  return (ObjectFlags(r) & kObjReadOnly) != 0;
}

// Returns the index of the first equal string, or -1, which also covers a list that is not an
// array and a key that is not a string. Elements of other kinds are skipped.
long FindStringInList(const RefVar& list, const RefVar& string) {
  if (!IsArray(list) || !IsString(string)) return -1;
  long n = Length(list);
  for (long i = 0; i < n; ++i) {
    RefVar element(GetArraySlotRef(list, i));
    if (IsString(element) && StrEqual(element, string)) return i;
  }
  return -1;
}

// Only strings are checked for duplicates; other elements are appended each time. A string added
// earlier in the loop is found later: ["a"] with ["a", "b", "b"] becomes ["a", "b"]. A NIL list is
// returned as NIL, not replaced by a new array.
Ref UniqueAppendList(const RefVar& list, const RefVar& items) {
  if (ISNIL(list.Get()) || ISNIL(items.Get())) return list;
  CheckListArray(items);
  long n = Length(items);
  for (long i = 0; i < n; ++i) {
    RefVar element(GetArraySlotRef(items, i));
    if (!IsString(element) || FindStringInList(list, element) < 0) UMAppend(list, element);
  }
  return list;
}

// Compares by identity, so equal strings held in separate objects are both kept, and NIL elements
// are always appended. When one side is NIL, the other is returned itself, not a copy.
Ref UniqueAppendListGen(const RefVar& a, const RefVar& b) {
  if (ISNIL(b.Get())) return a;
  if (ISNIL(a.Get())) return b;
  CheckListArray(a);
  CheckListArray(b);
  // A writable first list is extended in place, and its owner sees the additions; a read-only one
  // is cloned so that the additions go to the copy.
  RefVar result(IsReadOnly(a) ? Clone(a) : a.Get());
  RefVar source(IsReadOnly(b) ? Clone(b) : b.Get());
  long n = Length(source);
  for (long i = 0; i < n; ++i) {
    RefVar element(GetArraySlotRef(source, i));
    if (ISNIL(element.Get()) || ISNIL(member_p(result, element))) AddArraySlot(result, element);
  }
  return result;
}

// A value that is not a string yields -1 from the search and is therefore appended each time. The
// result must be kept, since a NIL list makes `UMAppend` create an array.
Ref UniqueAppendString(const RefVar& list, const RefVar& string) {
  if (FindStringInList(list, string) < 0) return UMAppend(list, string);
  return list;
}

Ref UniqueAppendItem(const RefVar& list, const RefVar& item) {
  if (ISNIL(item.Get()) || ISNIL(member_p(list, item))) return UMAppend(list, item);
  return list;
}

// 8-bit text.

char* Bstrcpy(char* destination, const char* source) {
  return std::strcpy(destination, source);
}

char* DownCase(char* text) {
  // The cast to unsigned char is needed because `tolower` is undefined for negative values other
  // than EOF, which a signed char above 127 would produce.
  for (char* c = text; *c != 0; ++c)
    *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  return text;
}

// The limit counts characters and longer text is cut without an error. The result ends at the
// first zero byte, since the buffer is resized to its C string length after conversion.
std::string EightBitText(const RefVar& string, long limit) {
  CheckText(string);
  long n = CharacterCount(string);
  if (n > limit) n = limit;
  std::vector<UniChar> text(GetCString(string), GetCString(string) + n);
  text.push_back(0);
  std::string bytes(static_cast<size_t>(n) + 1, '\0');
  ConvertFromUnicode(text.data(), bytes.data(), kSystemEncoding, n);
  bytes.resize(std::strlen(bytes.c_str()));
  return bytes;
}

// The count is in characters without a terminator. The buffer has one extra place, so it ends in 0
// even when the count is 0 and the conversion is skipped.
Ref StringFromEightBit(const char* text, long count) {
  std::vector<UniChar> wide(static_cast<size_t>(count) + 1, 0);
  if (count > 0) ConvertToUnicode(text, wide.data(), kSystemEncoding, count);
  wide[static_cast<size_t>(count)] = 0;
  return MakeString(wide.data(), count);
}

// Strings.

Ref NStringCat(const RefVar& a, const RefVar& b) {
  CheckText(a);
  CheckText(b);
  CheckWritable(a);
  long na = CharacterCount(a);
  long nb = CharacterCount(b);
  // The tail is copied before the first string is resized, because both arguments may be the same
  // object. Appending "ab" to itself then gives "abab": 2 + 2 characters and a terminator, 10
  // bytes.
  std::vector<UniChar> tail(GetCString(b), GetCString(b) + nb);
  SetLength(a, (na + nb + 1) * static_cast<long>(sizeof(UniChar)));
  // The text pointer is fetched after `SetLength`, since one taken earlier could refer to storage
  // the string no longer uses.
  UniChar* text = GetCString(a);
  for (long i = 0; i < nb; ++i)
    text[na + i] = tail[static_cast<size_t>(i)];
  text[na + nb] = 0;
  return a;
}

// Puts one blank between elements and none at the ends. A NIL list gives a new empty string, while
// an element that is not a string makes `NStringCat` throw.
Ref GlueStrings(const RefVar& list) {
  RefVar result(MakeString(""));
  if (ISNIL(list.Get())) return result;
  CheckListArray(list);
  RefVar blank(MakeString(" "));
  long n = Length(list);
  for (long i = 0; i < n; ++i) {
    if (i > 0) NStringCat(result, blank);
    RefVar element(GetArraySlotRef(list, i));
    NStringCat(result, element);
  }
  return result;
}

Ref AssistantWords(const RefVar& text) {
  RefVar words(SplitString(RefVar(NILREF), text));
  // An array holding a single NIL stands for text without words; it is turned into NIL so that
  // callers have one test for that case.
  if (Length(words) == 1 && ISNIL(GetArraySlotRef(words, 0))) return NILREF;
  return words;
}

Ref GenerateSubstrings(const RefVar& text) {
  RefVar words(AssistantWords(text));
  long n = ISNIL(words.Get()) ? 0 : Length(words);
  RefVar result(MakeArray(0));
  RefVar blank(MakeString(" "));
  // Phrases come longest first and, within a length, from left to right: "a b c" gives "a b c", "a
  // b", "b c", "a", "b", "c". With n words that is n(n + 1) / 2 strings, and without words the
  // array is empty.
  for (long length = n; length >= 1; --length) {
    for (long start = 0; start + length <= n; ++start) {
      RefVar phrase(MakeString(""));
      for (long k = 0; k < length; ++k) {
        if (k > 0) NStringCat(phrase, blank);
        RefVar word(GetArraySlotRef(words, start + k));
        NStringCat(phrase, word);
      }
      AddArraySlot(result, phrase);
    }
  }
  return result;
}

Ref CleanString(const RefVar& string) {
  CheckText(string);
  long n = CharacterCount(string);
  // An empty string has nothing to change and returns before the writable check, so a read-only
  // empty string does not throw.
  if (n == 0) return string;
  CheckWritable(string);
  UniChar* text = GetCString(string);
  // Each break becomes one blank in place: the length stays the same and runs of blanks are not
  // merged.
  for (long i = 0; i < n; ++i)
    if (text[i] == kTab || text[i] == kLineFeed || text[i] == kReturn) text[i] = kBlankChar;
  return string;
}

Ref MakeLowerCase(const RefVar& string) {
  CheckText(string);
  long n = CharacterCount(string);
  if (n == 0) return string;
  CheckWritable(string);
  LowercaseText(GetCString(string), n);
  return string;
}

Ref UMStringEQ(const RefVar& a, const RefVar& b) {
  if (!IsString(a) || !IsString(b)) return NILREF;
  return MAKEBOOLEAN(CompareStringNoCase(GetCString(a), GetCString(b)) == 0);
}

// True when every word of the first list occurs somewhere in the second, ignoring case. Order and
// repetition do not count: ["a", "a"] matches ["b", "a"]. An empty first list matches, and one
// longer than the second fails at once.
Ref UMPartialStrMatch(const RefVar& a, const RefVar& b) {
  CheckListArray(a);
  CheckListArray(b);
  long na = Length(a);
  long nb = Length(b);
  if (na > nb) return NILREF;
  for (long i = 0; i < na; ++i) {
    RefVar word(GetArraySlotRef(a, i));
    bool found = false;
    for (long j = 0; j < nb && !found; ++j) {
      RefVar other(GetArraySlotRef(b, j));
      found = NOTNIL(other.Get()) && NOTNIL(UMStringEQ(word, other));
    }
    if (!found) return NILREF;
  }
  return TRUEREF;
}

Ref UMHasStopString(const RefVar& words) {
  if (!IsArray(words)) return NILREF;
  RefVar stopWords(AssistantROMObject(kROMIndex_stopwordlist));
  long n = Length(words);
  for (long i = 0; i < n; ++i) {
    RefVar word(GetArraySlotRef(words, i));
    if (!IsString(word)) continue;
    long length = CharacterCount(word);
    // The length test comes first so that the list is searched only for words that could be in it.
    // If the ROM list is absent, the search yields -1 and no word matches.
    if (length >= kStopWordShortest && length <= kStopWordLongest && FindStringInList(stopWords, word) >= 0)
      return TRUEREF;
  }
  return NILREF;
}

Ref StringAssoc(const RefVar& key, const RefVar& list) {
  if (!IsString(key) || !IsArray(list)) return NILREF;
  long n = Length(list);
  for (long i = 0; i < n; ++i) {
    RefVar pair(GetArraySlotRef(list, i));
    // An element that is not an array ends the whole search with NIL, even if a later pair would
    // match, whereas an empty array is merely passed over.
    if (!IsArray(pair)) return NILREF;
    if (Length(pair) == 0) continue;
    RefVar first(GetArraySlotRef(pair, 0));
    if (IsString(first) && StrEqual(first, key)) return pair;
  }
  return NILREF;
}

// Takes off a trailing note of the form `StringAnnotate` adds. Text that does not end in ")" is
// returned unchanged, as the same object.
Ref StringShorten(const RefVar& string) {
  if (ISNIL(string.Get())) return NILREF;
  CheckText(string);
  long n = CharacterCount(string);
  if (n == 0 || GetCString(string)[n - 1] != ')') return string;
  long open = n - 2;
  while (open >= 0 && GetCString(string)[open] != '(')
    --open;
  // For "Bob (home)" the search starts at index 8 and finds "(" at 4; keeping 4 - 1 = 3 characters
  // also drops the blank, leaving "Bob". NIL results when there is no "(" or when it is the first
  // character.
  if (open <= 0) return NILREF;
  return CharacterRun(string, 0, open - 1);
}

Ref StringAnnotate(const RefVar& a, const RefVar& b) {
  CheckText(a);
  CheckText(b);
  // Starting from an empty string leaves the first argument untouched, as `NStringCat` would
  // otherwise write into it.
  RefVar result(MakeString(""));
  NStringCat(result, a);
  RefVar open(MakeString(" ("));
  NStringCat(result, open);
  NStringCat(result, b);
  RefVar close(MakeString(")"));
  NStringCat(result, close);
  return result;
}

// A position at or past the end starts from the last character: the text past it is not the
// string's.
long UMPrevSubStr(const RefVar& string, long position) {
  CheckText(string);
  if (position < 1) return 0;
  long n = CharacterCount(string);
  if (position > n - 1) position = n - 1;
  const UniChar* text = GetCString(string);
  // Returns the index just after the nearest blank at or before the position, or 0 when none is
  // found. In "call bob", position 6 scans back to the blank at 4 and gives 5. An empty string
  // makes the position -1, so the loop does not run.
  for (long i = position; i >= 1; --i)
    if ((text[i] & 0xFF) == kBlankChar) return i + 1;
  return 0;
}

Ref StringDicer(const RefVar& string, long maximum) {
  CheckText(string);
  long first = StringLeftTrim(string);
  long last = StringRightTrim(string);
  RefVar words(MakeArray(0));
  if (last > first) {
    RefVar middle(CharacterRun(string, first, last - first));
    std::string text = EightBitText(middle, last - first);
    size_t i = 0;
    // Words past the maximum are dropped: "call bob" with a maximum of 1 gives only "call".
    while (i < text.size() && Length(words) < maximum) {
      auto isBreak = [](char c) { return c == kTab || c == kLineFeed || c == kReturn || c == kBlankChar; };
      while (i < text.size() && isBreak(text[i]))
        ++i;
      size_t start = i;
      while (i < text.size() && !isBreak(text[i]))
        ++i;
      // Breaks at the end of the text leave start equal to i, and the test keeps that from adding
      // an empty word.
      if (i > start) {
        RefVar word(StringFromEightBit(text.data() + start, static_cast<long>(i - start)));
        AddArraySlot(words, word);
      }
    }
  }
  // Text without words gives an array holding one NIL, the same shape that `AssistantWords` tests
  // for, so the result is not empty.
  if (Length(words) == 0) AddArraySlot(words, RefVar(NILREF));
  return words;
}

bool IsBlankOrPunct(UniChar c) {
  switch (c) {
    case kTab:
    case kLineFeed:
    case kReturn:
    case kBlankChar:
    case '!':
    case '"':
    case '\'':
    case '(':
    case ')':
    case ',':
    case '-':
    case '.':
    case ':':
    case ';':
    case '?':
    case 0x2018:
    case 0x2019:
    case 0x201C:
    case 0x201D:
      return true;
    default:
      break;
  }
  // The guillemet codes depend on `RomBugFixed`: 171 and 187 when it is true, 199 and 200
  // otherwise. The characters in the switch count either way.
  if (RomBugFixed()) return c == kLeftGuillemet || c == kRightGuillemet;
  return c == kOldLeftGuillemet || c == kOldRightGuillemet;
}

Ref TrimBlanksAndPunct(const RefVar& string) {
  CheckText(string);
  long n = CharacterCount(string);
  const UniChar* text = GetCString(string);
  long start = 0;
  while (start < n && IsBlankOrPunct(text[start]))
    ++start;
  // A string made up wholly of blanks and punctuation gives NIL, not an empty string.
  if (start == n) return NILREF;
  long end = n;
  while (end > start && IsBlankOrPunct(text[end - 1]))
    --end;
  // With nothing to trim, the argument itself is returned, so editing the result would edit the
  // original. Otherwise the result is new: "  Bob, " has start 2 and end 5, giving "Bob".
  if (start == 0 && end == n) return string;
  return CharacterRun(string, start, end - start);
}

// Script functions.

Ref FAppend(const RefVar&, const RefVar& list, const RefVar& item) {
  return UMAppend(list, item);
}
Ref FUniqueAppendList(const RefVar&, const RefVar& list, const RefVar& items) {
  return UniqueAppendList(list, items);
}
Ref FUniqueAppendListGen(const RefVar&, const RefVar& a, const RefVar& b) {
  return UniqueAppendListGen(a, b);
}
Ref FGlueStrings(const RefVar&, const RefVar& list) {
  return GlueStrings(list);
}
Ref FGenerateSubstrings(const RefVar&, const RefVar& text) {
  return GenerateSubstrings(text);
}
Ref FCleanString(const RefVar&, const RefVar& string) {
  return CleanString(string);
}
Ref FMakeLowerCase(const RefVar&, const RefVar& string) {
  return MakeLowerCase(string);
}
Ref FStringAssoc(const RefVar&, const RefVar& key, const RefVar& list) {
  return StringAssoc(key, list);
}
Ref FStringShorten(const RefVar&, const RefVar& string) {
  return StringShorten(string);
}
Ref FStringAnnotate(const RefVar&, const RefVar& a, const RefVar& b) {
  return StringAnnotate(a, b);
}
Ref FUMPrevSubStr(const RefVar&, const RefVar& string, const RefVar& position) {
  // The kind is checked before `RINT` unpacks the integer, so a position of another kind throws;
  // the resulting index is packed again for the script.
  if (!ISINT(position.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, position);
  return MAKEINT(UMPrevSubStr(string, static_cast<long>(RINT(position.Get()))));
}
