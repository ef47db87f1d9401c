// The string functions that build and edit strings. Reads go through `TRichString`, whose text is
// bounded by the object's byte length, and raw text is taken up to its first 0 unit within that; a
// raw address into an object is never held across an allocation.
#include "interpreter/StringBuilding.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/CharCase.h"
#include "base/CharEncoding.h"
#include "base/Exceptions.h"
#include "base/RomBugs.h"
#include "interpreter/ArrayNatives.h"
#include "interpreter/NativeArguments.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectHeap.h"
#include "objects/Objects.h"
#include "objects/RichStrings.h"
#include "objects/StringNatives.h"

namespace {

constexpr long kSmartBufferGrowth = 128;  // the least a smart buffer grows by, in bytes
constexpr UniChar kBlank = 32;
constexpr long kPascalStringMax = 255;

void CheckString(const RefVar& value) {
  if (!IsString(value)) ThrowBadTypeWithFrameData(kFramesErrNotAString, value);
}

void CheckWritable(const RefVar& str) {
  if (ObjectFlags(str.Get()) & kObjReadOnly) ThrowExFramesWithBadValue(kFramesErrReadOnly, str);
}

// The characters of a view up to its first 0 unit.
long RawTextLength(const TRichString& view) {
  const UniChar* text = view.Data();
  long n = view.TextCount();
  long k = 0;
  while (k < n && text[k] != 0)
    ++k;
  return k;
}

// Runs an in-place edit of a writable string's raw text (up to its first 0 unit) with the object
// locked, so that the address stays good, and marks the object changed.
template <typename Edit>
void EditRawText(const RefVar& str, Edit edit) {
  CheckString(str);
  CheckWritable(str);
  TRichString view(str);
  long count = RawTextLength(view);
  if (count == 0) return;
  UniChar* text = view.GrabPtr();
  edit(text, count);
  view.ReleasePtr();
  DirtyObject(str.Get());
}

bool IsSymbolNamed(Ref value, const char* name) {
  return IsSymbol(value) && symcmp(SymbolName(value), name) == 0;
}

// A new, empty string of class `string` (its terminator only).
Ref EmptyString() {
  return AllocateBinary(RSSYMstring, sizeof(UniChar));
}

// Appends count characters of source from start to the end of the string, ink words with their data.
void AppendRange(const RefVar& str, const TRichString& source, long start, long count) {
  TRichString target(str);
  target.InsertRange(&source, start, count, target.TextCount());
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Substrings and concatenation

Ref Substring(const RefVar& str, long start, long count) {
  CheckString(str);
  RefVar objClass(ClassOf(str));
  RefVar result(AllocateBinary(objClass, sizeof(UniChar)));
  StrMunger(result, 0, -1, str, start, count);
  return result;
}

Ref FSubstr(const RefVar&, const RefVar& str, const RefVar& start, const RefVar& count) {
  long first = IntegerArgument(start);
  long n = ISNIL(count.Get()) ? -1 : IntegerArgument(count);
  return Substring(str, first, n);
}

Ref FStrConcat(const RefVar&, const RefVar& a, const RefVar& b) {
  CheckString(a);
  TRichString tail(b);
  RefVar result(Clone(a));
  AppendRange(result, tail, 0, tail.TextCount());
  return result;
}

// ---------------------------------------------------------------------------------------------------
// The smart buffer
//
// A plain string whose byte length is its room: the characters written so far, then zeros. The
// caller keeps the index (the characters written) between calls. A buffer that has taken in a rich
// string is rich from then on and keeps its own length.

UniChar SmartChar(const RefVar& c) {
  if (!ISCHAR(c.Get())) _RCHARError(c.Get());
  UniChar code = RCHAR(c.Get());
  if (code == 0 || code == kRichInkChar) {
    RefVar frame(AllocateFrame());
    SetFrameSlot(frame, RSSYMerrorcode, MAKEINT(kFramesErrNotACharacter));
    SetFrameSlot(frame, RSSYMvalue, c);
    ThrowRefException(exInterpreterWithFrameData, frame);
  }
  return code;
}

Ref FSmartStart(const RefVar&, const RefVar& size) {
  return AllocateBinary(RSSYMstring, IntegerArgument(size));
}

namespace {

// Makes room in a plain buffer for needed bytes: the given growth, or more when the index lies beyond
// the room (a caller's error that must still not write outside the object).
void GrowSmartBuffer(const RefVar& buffer, long needed, long growth) {
  long length = Length(buffer);
  if (length >= needed) return;
  SetLength(buffer, std::max(length + growth, needed));
}

Ref AppendToRichBuffer(const RefVar& buffer, const RefVar& item) {
  RefVar piece(item);
  if (!IsString(item)) {
    UniChar one[2] = {SmartChar(item), 0};
    piece = MakeString(one);
  }
  TRichString source(piece);
  AppendRange(buffer, source, 0, source.TextCount());
  TRichString result(buffer);
  return MAKEINT(result.TextCount());
}

}  // namespace

Ref FSmartConcat(const RefVar&, const RefVar& buffer, const RefVar& index, const RefVar& item) {
  CheckString(buffer);
  long at = IntegerArgument(index);
  TRichString view(buffer);
  if (view.Format() == kRichStringFormat) return AppendToRichBuffer(buffer, item);
  if (at < 0) ThrowOutOfBounds(buffer, at);
  CheckWritable(buffer);

  if (IsString(item)) {
    TRichString source(item);
    if (source.Format() == kRichStringFormat) {
      // The plain text so far, then the rich item with its ink.
      SetLength(buffer, (RawTextLength(view) + 1) * static_cast<long>(sizeof(UniChar)));
      return AppendToRichBuffer(buffer, item);
    }
    long count = source.TextCount();
    long itemBytes = (count + 1) * static_cast<long>(sizeof(UniChar));
    GrowSmartBuffer(buffer, 2 * at + itemBytes, std::max(itemBytes, kSmartBufferGrowth));
    // The item is read again after the resize, which may have moved it (it may even be the buffer).
    std::vector<UniChar> text(source.Data(), source.Data() + count);
    text.push_back(0);
    std::memcpy(BinaryData(buffer.Get()) + 2 * at, text.data(), text.size() * sizeof(UniChar));
    DirtyObject(buffer.Get());
    return MAKEINT(at + count);
  }

  UniChar c = SmartChar(item);
  GrowSmartBuffer(buffer, 2 * at + 2 * static_cast<long>(sizeof(UniChar)), kSmartBufferGrowth);
  UniChar unit[2] = {c, 0};
  std::memcpy(BinaryData(buffer.Get()) + 2 * at, unit, sizeof unit);
  DirtyObject(buffer.Get());
  return MAKEINT(at + 1);
}

Ref FSmartStop(const RefVar&, const RefVar& buffer, const RefVar& index) {
  CheckString(buffer);
  long at = IntegerArgument(index);
  TRichString view(buffer);
  if (view.Format() == kRichStringFormat) return NILREF;
  if (at < 0) ThrowOutOfBounds(buffer, at);
  CheckWritable(buffer);
  SetLength(buffer, (at + 1) * static_cast<long>(sizeof(UniChar)));
  return NILREF;
}

// ---------------------------------------------------------------------------------------------------
// Trimming and replacing

void TrimString(const RefVar& str) {
  CheckString(str);
  CheckWritable(str);
  TRichString view(str);
  const UniChar* text = view.Data();
  long n = RawTextLength(view);
  long leading = 0;
  while (leading < n && IsWhiteSpace(text[leading]))
    ++leading;
  long trailing = 0;
  while (trailing < n - leading && IsWhiteSpace(text[n - 1 - trailing]))
    ++trailing;
  if (trailing > 0) view.DeleteRange(n - trailing, trailing);
  if (leading > 0) view.DeleteRange(0, leading);
}

Ref FTrimString(const RefVar&, const RefVar& str) {
  TrimString(str);
  return str;
}

long StrReplace(const RefVar& str, const RefVar& sub, const RefVar& repl, long count) {
  CheckString(str);
  CheckString(sub);
  CheckString(repl);
  long limit = count == -1 ? Length(str) / static_cast<long>(sizeof(UniChar)) : count;
  if (limit <= 0) return 0;
  long subCount = TRichString(sub).TextCount();
  long replCount = TRichString(repl).TextCount();
  if (TRichString(str).TextCount() < subCount) return 0;
  CheckWritable(str);
  long made = 0;
  long position = 0;
  while (made < limit) {
    long found = StrPosition(str, sub, position);
    if (found < 0) break;
    StrMunger(str, found, subCount, repl, 0, replCount);
    ++made;
    position = found + replCount;
    if (position > TRichString(str).TextCount()) break;
  }
  return made;
}

Ref FStrReplace(const RefVar&, const RefVar& str, const RefVar& sub, const RefVar& repl, const RefVar& count) {
  long n = ISNIL(count.Get()) ? -1 : IntegerArgument(count);
  return MAKEINT(StrReplace(str, sub, repl, n));
}

// ---------------------------------------------------------------------------------------------------
// Single characters

Ref FGetChar(const RefVar&, const RefVar& str, const RefVar& index) {
  long i = IntegerArgument(index);
  TRichString view(str);
  // The terminator's place reads as the character 0; nothing beyond it is read.
  if (i < 0 || i > view.TextCount()) ThrowOutOfBounds(str, i);
  long inkWord = view.InkWordNoAtOffset(i);
  if (inkWord >= 0) return view.CloneInkWordNo(inkWord);
  return MAKECHAR(view.GetChar(i));
}

Ref FSetChar(const RefVar&, const RefVar& str, const RefVar& index, const RefVar& value) {
  long i = IntegerArgument(index);
  TRichString view(str);
  // No write may reach the terminator.
  if (i < 0 || i >= view.TextCount()) ThrowOutOfBounds(str, i);
  if (ISCHAR(value.Get())) {
    CheckWritable(str);
    view.SetChar(i, RCHAR(value.Get()));
  } else if (IsInkWord(value.Get())) {
    CheckWritable(str);
    UniChar paragraphInk[2] = {kParagraphInkChar, 0};
    RefVar text(MakeString(paragraphInk));
    RefVar styles(AllocateArray(RSSYMstyles, 2));
    SetArraySlotRef(styles.Get(), 0, MAKEINT(1));
    SetArraySlotRef(styles.Get(), 1, value.Get());
    RefVar word(MakeRichString(text, styles));
    TRichString replacement(word);
    TRichString target(str);
    target.MungeRange(i, 1, &replacement, 0, 1);
  }
  return str;
}

// ---------------------------------------------------------------------------------------------------
// Case and diacritics

void StrUpcase(const RefVar& str) {
  EditRawText(str, [](UniChar* text, long count) { UppercaseText(text, count); });
}

void StrDowncase(const RefVar& str) {
  EditRawText(str, [](UniChar* text, long count) { LowercaseText(text, count); });
}

void StrCapitalize(const RefVar& str) {
  EditRawText(str, [](UniChar* text, long) { text[0] = UToUpper(text[0]); });
}

void StrCapitalizeWords(const RefVar& str) {
  EditRawText(str, [](UniChar* text, long count) {
    bool inWord = false;
    for (long i = 0; i < count; ++i) {
      if (IsDelimiter(text[i])) {
        inWord = false;
      } else if (!inWord) {
        text[i] = UToUpper(text[i]);
        inWord = true;
      }
    }
  });
}

Ref FUpcase(const RefVar&, const RefVar& value) {
  if (ISCHAR(value.Get())) return MAKECHAR(UToUpper(RCHAR(value.Get())));
  StrUpcase(value);
  return value;
}

Ref FDowncase(const RefVar&, const RefVar& value) {
  if (ISCHAR(value.Get())) return MAKECHAR(UToLower(RCHAR(value.Get())));
  StrDowncase(value);
  return value;
}

Ref FCapitalize(const RefVar&, const RefVar& str) {
  StrCapitalize(str);
  return str;
}

Ref FCapitalizeWords(const RefVar&, const RefVar& str) {
  StrCapitalizeWords(str);
  return str;
}

Ref FStripDiacriticals(const RefVar&, const RefVar& str) {
  EditRawText(str, [](UniChar* text, long count) { NoDiacriticsText(text, count); });
  return str;
}

// ---------------------------------------------------------------------------------------------------
// Splitting, filtering and substituting

long StringLeftTrim(const RefVar& str) {
  TRichString view(str);
  const UniChar* text = view.Data();
  long n = RawTextLength(view);
  long k = 0;
  while (k < n && text[k] == kBlank)
    ++k;
  return k;
}

long StringRightTrim(const RefVar& str) {
  TRichString view(str);
  long n = RawTextLength(view);
  if (!RomBugFixed()) return n;
  const UniChar* text = view.Data();
  while (n > 0 && text[n - 1] == kBlank)
    --n;
  return n;
}

// The words are split in the string's own characters, so text beyond the 8-bit set survives. An ink
// word has no text of its own and becomes the character that stands for "no byte" (26), as it would
// through the 8-bit set.
Ref SplitString(const RefVar&, const RefVar& str) {
  TRichString view(str);
  long n = RawTextLength(view);
  std::vector<UniChar> text(view.Data(), view.Data() + n);
  for (UniChar& c : text)
    if (c == kRichInkChar && view.Format() == kRichStringFormat) c = kNoByteForChar;
  RefVar words(MakeArray(0));
  long i = 0;
  while (i < n) {
    while (i < n && text[i] == kBlank)
      ++i;
    long start = i;
    while (i < n && text[i] != kBlank)
      ++i;
    if (i > start) {
      RefVar word(MakeString(text.data() + start, i - start));
      AddArraySlot(words, word);
    }
  }
  if (Length(words) == 0) AddArraySlot(words, RefVar(NILREF));
  return words;
}

namespace {

enum class FilterMode { kPassAll, kRejectAll, kPassBeginning, kRejectBeginning, kPassOne, kRejectOne, kOther };

FilterMode FilterModeOf(Ref mode) {
  static constexpr struct {
    const char* name;
    FilterMode mode;
  } kModes[] = {{"passAll", FilterMode::kPassAll},
                {"rejectAll", FilterMode::kRejectAll},
                {"passBeginning", FilterMode::kPassBeginning},
                {"rejectBeginning", FilterMode::kRejectBeginning},
                {"passOne", FilterMode::kPassOne},
                {"rejectOne", FilterMode::kRejectOne}};
  for (const auto& entry : kModes)
    if (IsSymbolNamed(mode, entry.name)) return entry.mode;
  return FilterMode::kOther;
}

// Which characters of text the mode keeps, given which of them are in the set.
std::vector<bool> KeptCharacters(const std::vector<bool>& inSet, FilterMode mode) {
  long n = static_cast<long>(inSet.size());
  std::vector<bool> kept(inSet.size(), true);
  bool begun = false;
  for (long i = 0; i < n; ++i) {
    switch (mode) {
      case FilterMode::kPassAll: kept[i] = inSet[i]; break;
      case FilterMode::kRejectAll: kept[i] = !inSet[i]; break;
      case FilterMode::kPassBeginning:
        begun = begun || inSet[i];
        kept[i] = begun;
        break;
      case FilterMode::kRejectBeginning:
        begun = begun || !inSet[i];
        kept[i] = begun;
        break;
      case FilterMode::kPassOne: kept[i] = !(inSet[i] && i > 0 && inSet[i - 1]); break;
      case FilterMode::kRejectOne: kept[i] = !(!inSet[i] && i > 0 && !inSet[i - 1]); break;
      case FilterMode::kOther: break;
    }
  }
  return kept;
}

}  // namespace

// A plain string gives the kept characters as a plain string. A rich one keeps the data of every ink
// word it keeps: the kept runs are copied with their ink, so the result is always a valid string (the
// beginning modes are a copy with the dropped lead deleted, which comes to the same).
Ref FStringFilter(const RefVar&, const RefVar& str, const RefVar& characters, const RefVar& mode) {
  TRichString view(str);
  TRichString setView(characters);
  long n = RawTextLength(view);
  const UniChar* set = setView.Data();
  long setCount = RawTextLength(setView);
  std::vector<UniChar> text(view.Data(), view.Data() + n);
  std::vector<bool> inSet(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i)
    inSet[i] = std::find(set, set + setCount, text[i]) != set + setCount;
  FilterMode filterMode = FilterModeOf(mode.Get());
  std::vector<bool> kept = KeptCharacters(inSet, filterMode);

  if (view.Format() != kRichStringFormat) {
    std::vector<UniChar> result;
    for (long i = 0; i < n; ++i)
      if (kept[i]) result.push_back(text[i]);
    return MakeString(result.data(), static_cast<long>(result.size()));
  }
  RefVar result(EmptyString());
  for (long i = 0; i < n;) {
    if (!kept[i]) {
      ++i;
      continue;
    }
    long start = i;
    while (i < n && kept[i])
      ++i;
    TRichString source(str);
    AppendRange(result, source, start, i - start);
  }
  return result;
}

// Each character of str found in from becomes the character of to at the same place, to repeating
// when it is shorter (an empty to gives the character 0). Ink words are never replaced. The string is
// copied at the first replacement only.
Ref FSubstituteChars(const RefVar&, const RefVar& str, const RefVar& from, const RefVar& to) {
  TRichString view(str);
  TRichString fromView(from);
  CheckString(to);
  TRichString toView(to);
  long n = RawTextLength(view);
  long fromCount = RawTextLength(fromView);
  long toCount = RawTextLength(toView);
  if (fromCount == 0) return str;
  std::vector<UniChar> text(view.Data(), view.Data() + n);
  std::vector<UniChar> fromText(fromView.Data(), fromView.Data() + fromCount);
  bool rich = view.Format() == kRichStringFormat;
  RefVar result(str);
  bool copied = false;
  for (long i = 0; i < n; ++i) {
    if (rich && text[i] == kRichInkChar) continue;
    long toIndex = 0;
    for (long k = 0; k < fromCount; ++k) {
      if (fromText[k] == text[i]) {
        if (!copied) {
          result = Clone(str);
          copied = true;
        }
        TRichString target(result);
        TRichString replacement(to);
        if (replacement.InkWordNoAtOffset(toIndex) >= 0) {
          target.MungeRange(i, 1, &replacement, toIndex, 1);
        } else {
          target.SetChar(i, replacement.GetChar(toIndex));
        }
        break;
      }
      if (++toIndex >= toCount) toIndex = 0;
    }
  }
  return result;
}

// ---------------------------------------------------------------------------------------------------
// Strings for host code

void CToPString(const char* cstring, unsigned char* pstring) {
  long length = std::min(static_cast<long>(std::strlen(cstring)), kPascalStringMax);
  pstring[0] = static_cast<unsigned char>(length);
  std::memcpy(pstring + 1, cstring, static_cast<size_t>(length));
}

UniChar* MakeStringPtr(const UniChar* text, long count) {
  if (count < 0) return nullptr;
  Ptr block = NewPtr(static_cast<Size>(count) * sizeof(UniChar));
  if (block == nullptr) return nullptr;
  std::memcpy(block, text, static_cast<size_t>(count) * sizeof(UniChar));
  return reinterpret_cast<UniChar*>(block);
}

Handle MakeStringHandle(const UniChar* text, long count) {
  if (count < 0) return nullptr;
  Handle handle = NewHandle((static_cast<Size>(count) + 1) * sizeof(UniChar));
  if (handle == nullptr) return nullptr;
  UniChar* data = reinterpret_cast<UniChar*>(*handle);
  std::memcpy(data, text, static_cast<size_t>(count) * sizeof(UniChar));
  data[count] = 0;
  return handle;
}

char* NewASCIIString(const RefVar& str) {
  TRichString view(str);
  long n = RawTextLength(view);
  // Half the byte length: room for every character and the terminator.
  Ptr block = NewPtr(static_cast<Size>(std::max(view.ByteLength() / 2, n + 1)));
  if (block == nullptr) return nullptr;
  std::vector<UniChar> text(view.Data(), view.Data() + n);
  text.push_back(0);
  ConvertFromUnicode(text.data(), block, kSystemEncoding, n);
  return block;
}

SOwnedAppend gOwnedAppend;

namespace {

// The bytes of text an element adds to an append, as `Stringer` reads it: a string without ink gives
// every unit before its last, a character one unit; -1 for anything else.
long PlainTextBytes(Ref element) {
  if (ISCHAR(element)) return static_cast<long>(sizeof(UniChar));
  if (!IsString(element)) return -1;
  const UniChar* units = reinterpret_cast<const UniChar*>(BinaryData(element));
  long byteLength = Length(element);
  long count = byteLength / static_cast<long>(sizeof(UniChar));
  if (units == nullptr || (count > 0 && (units[count - 1] & kStringFormatMask) == kRichStringFormat))
    return -1;
  return std::max(count - 1, 0L) * static_cast<long>(sizeof(UniChar));
}

// Writes the elements' texts from `text` on; nothing here allocates.
void WritePlainTexts(char* text, const Ref* elements, long count) {
  for (long k = 0; k < count; ++k) {
    Ref element = elements[k];
    if (ISCHAR(element)) {
      UniChar unit = RCHAR(element);
      std::memcpy(text, &unit, sizeof unit);
      text += sizeof unit;
      continue;
    }
    long bytes = PlainTextBytes(element);
    if (bytes > 0) std::memcpy(text, BinaryData(element), static_cast<size_t>(bytes));
    text += bytes;
  }
}

}  // namespace

bool AppendIntoVariable(Ref* elements, long count, Ref* variable) {
  Ref first = elements[0];
  bool owned =
      first == *variable && first == gOwnedAppend.string && gOwnedAppend.heapGeneration == gHeapGeneration;
  long added = 0;
  for (long k = owned ? 1 : 0; k < count; ++k) {
    long bytes = PlainTextBytes(elements[k]);
    if (bytes < 0) return false;
    added += bytes;
  }
  constexpr long kEndBytes = static_cast<long>(sizeof(UniChar));
  // Too long a result is left to the instructions, which raise the error.
  long textBytes = owned ? Length(first) - kEndBytes : 0;
  if (textBytes + added + kEndBytes >= kMaxBinaryLength) return false;
  if (owned) {
    // The owned string is its text and one 0 unit; the text grows over that unit.
    RefVar string(first);
    Ref grown = gHeap->ResizeDataObject(string, kObjHeaderSize + textBytes + added + kEndBytes);
    // A collection may have moved the elements: they are read from the stack again.
    char* text = BinaryData(grown);
    WritePlainTexts(text + textBytes, elements + 1, count - 1);
    std::memset(text + textBytes + added, 0, kEndBytes);
    DirtyObject(grown);
    *variable = grown;
    gOwnedAppend = {grown, gHeapGeneration};
    return true;
  }
  RefVar stringClass(RSSYMstring);
  Ref result = gHeap->AllocateBinaryToFill(stringClass, added + kEndBytes);
  char* text = BinaryData(result);
  WritePlainTexts(text, elements, count);
  std::memset(text + added, 0, kEndBytes);
  *variable = result;
  gOwnedAppend = {result, gHeapGeneration};
  return true;
}
