// Inserting items into a paragraph: strings, rich strings, ink words, text frames and word infos are
// joined (with delimiters where the text asks for them) into one text with its style runs, and go in
// through one replace-text command. The word infos among them become the change's correction data.
#include <algorithm>
#include <vector>

#include "base/CharCase.h"
#include "interpreter/Locale.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"
#include "views/classes/EditViews.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"
#include "views/paragraph/ParagraphView.h"
#include "views/paragraph/StyleRuns.h"

namespace {

constexpr unsigned long kInsertItemsCommand = 77;
constexpr UniChar kInsertInkChar = 0xF701;
// The joined text and styles grow in blocks of these many characters and elements.
constexpr long kJoinedTextBlock = 40;
constexpr long kJoinedStylesBlock = 10;
// Word-info flags: a text word, an ink word, and a word that keeps its recognition data.
constexpr long kWordInfoText = 2;
// The value 10 includes the bit 8 of kWordInfoAsInk, so a word info that HandleInsertItems has
// marked as ink passes the ink test of TextOfItem if it is inserted again. With kWordInfoUnitData
// added the marks become 11 for ink and 3 for text.
constexpr long kWordInfoInk = 10;
constexpr long kWordInfoUnitData = 1;
constexpr long kWordInfoAsInk = 8;

// Punctuation, in ascending order.
constexpr UniChar kPunctuation[] = {0x0021, 0x0022, 0x0027, 0x0028, 0x0029, 0x002C, 0x002E,
                                    0x003A, 0x003B, 0x003F, 0x2018, 0x2019, 0x201C, 0x201D};

// Gives NIL for anything that is not a frame, so callers can read slots of an absent spec or item
// and fall through to their defaults.
Ref InsertSlot(const RefVar& frame, const char* name) {
  return IsFrame(frame) ? GetFrameSlotRef(frame.Get(), SymbolRef(name)) : NILREF;
}

// An insert frame slot that is TRUE unless present and NIL.
bool InsertFlag(const RefVar& spec, const char* name) {
  // Without a spec frame the flag counts as TRUE: delimiters are added, the change is undoable and
  // the caret moves.
  if (!IsFrame(spec) || !FrameHasSlotRef(spec.Get(), SymbolRef(name))) return true;
  return NOTNIL(GetFrameSlotRef(spec.Get(), SymbolRef(name)));
}

// The result is a copy of the characters, so it keeps its contents while the string it came from
// is changed. A count of zero or less gives an empty vector.
std::vector<UniChar> InsertChars(Ref string) {
  int64_t count = StringCharCount(string);
  if (count <= 0) return {};
  const auto* p = reinterpret_cast<const UniChar*>(BinaryData(string));
  return std::vector<UniChar>(p, p + count);
}

// Appends characters to the joined text (kept with a final 0), growing it in blocks.
void GrowJoinedText(const RefVar& text, long* length, const UniChar* chars, long count) {
  if (count <= 0) return;
  long needed = *length + count;
  // Length counts bytes, two for a character, and room is kept for the final 0. With 45 characters
  // needed, 92 bytes must fit, and the new size is (46 / 40 + 1) * 40 * 2 = 160 bytes.
  if ((needed + 1) * 2 > Length(text))
    SetLength(text, ((needed + 1) / kJoinedTextBlock + 1) * kJoinedTextBlock * 2);
  auto* p = reinterpret_cast<UniChar*>(BinaryData(text.Get()));
  std::copy(chars, chars + count, p + *length);
  // The 0 lies outside *length, so the next append overwrites it and puts a new one after its own
  // characters.
  p[needed] = 0;
  *length = needed;
}

// Appends one element to the joined styles, growing them in blocks.
void GrowJoinedStyles(const RefVar& styles, long* length, Ref value) {
  // The array's Length is its capacity and *length the part in use. A full array of 10 grows to
  // (11 / 10 + 1) * 10 = 20 elements; HandleInsertItems cuts off the unused ones before the styles
  // are handed on.
  if (*length + 1 > Length(styles))
    SetLength(styles, ((*length + 1) / kJoinedStylesBlock + 1) * kJoinedStylesBlock);
  SetArraySlotRef(styles.Get(), (*length)++, value);
}

// What an item brings: its characters, its styles (an array of runs, one style, or NIL) and whether it
// is a word info that brought ink.
struct ItemText {
  // HandleInsertItems takes the size of this vector as the item's length, both for its style run
  // and for a word info's start.
  std::vector<UniChar> chars;
  RefVar styles;
  bool wordInfo = false;
  bool ink = false;
};

// An ink word takes up one placeholder character in the text, and the ink itself travels as the
// style of that character: the run array is [1, inkWord].
void InkItem(const RefVar& inkWord, ItemText* item) {
  item->chars.assign(1, kInsertInkChar);
  item->styles = MakeArray(2);
  SetArraySlotRef(item->styles.Get(), 0, MAKEINT(1));
  SetArraySlotRef(item->styles.Get(), 1, inkWord.Get());
  item->ink = true;
}

// Tries the kinds in turn, and the order decides for a value that fits several: a frame with both
// a text and a words slot is taken as text. A value that fits none gives an empty item, which adds
// neither characters nor styles.
ItemText TextOfItem(const RefVar& value, const RefVar& defaultSpec) {
  ItemText item;
  if (IsInkWord(value.Get())) {
    InkItem(value, &item);
  } else if (IsRichStringText(value)) {
    TRichString rich(value);
    RefVar text(rich.MakeParagraphTextSlot());
    item.chars = InsertChars(text.Get());
    item.styles = rich.MakeParagraphStylesSlot(defaultSpec);
  } else if (IsString(value)) {
    item.chars = InsertChars(value.Get());
  } else if (IsFrame(value) && FrameHasSlotRef(value.Get(), SymbolRef("text"))) {
    RefVar text(InsertSlot(value, "text"));
    item.chars = InsertChars(text.Get());
    item.styles = InsertSlot(value, "styles");
  } else if (IsFrame(value) && FrameHasSlotRef(value.Get(), SymbolRef("words"))) {
    item.wordInfo = true;
    RefVar words(InsertSlot(value, "words"));
    Ref flags = InsertSlot(value, "flags");
    // Ink is used when there are no recognized words or when the flags carry bit 8, even if words
    // are present too.
    bool asInk = ISNIL(words.Get()) || (ISINT(flags) && (RINT(flags) & kWordInfoAsInk) != 0);
    if (asInk) {
      RefVar ink(InsertSlot(value, "ink"));
      // Strokes are the fallback when the word info has no ink slot, and they need the compression
      // hook; without it the item stays empty.
      if (ISNIL(ink.Get()) && gParagraphCompressStrokes != nullptr) {
        RefVar strokes(InsertSlot(value, "strokes"));
        if (NOTNIL(strokes.Get())) ink = gParagraphCompressStrokes(strokes);
      }
      // The ink may be wrapped in a frame with its own ink slot, so one level is unwrapped before
      // the test for an ink word.
      if (IsFrame(ink) && !IsInkWord(ink.Get())) ink = InsertSlot(ink, "ink");
      if (IsInkWord(ink.Get())) InkItem(ink, &item);
    } else if (IsArray(words) && Length(words) > 0) {
      // The first entry supplies the text. The whole word info, with its other entries, still goes
      // into the correction data.
      RefVar first(GetArraySlotRef(words.Get(), 0));
      item.chars = InsertChars(InsertSlot(first, "word"));
    }
  }
  return item;
}

}  // namespace

Ref (*gParagraphCompressStrokes)(const RefVar& strokes) = nullptr;

// Looks the character up in kPunctuation and then takes back the answer for two marks that follow
// an s. The character before index is read only when index is above 0.
bool IsPunctSymbol(const UniChar* chars, long index) {
  UniChar c = chars[index];
  bool found = false;
  for (UniChar p : kPunctuation) {
    // Stopping early relies on the ascending order of kPunctuation; a mark added out of order
    // could be missed.
    if (p > c) break;
    if (p == c) {
      found = true;
      break;
    }
  }
  if (!found) return false;
  // A right single quote or closing parenthesis after s or S does not count. The last character of
  // dogs’ gives false, so GetAppendDelimiter does not take it for an opening mark.
  if ((c == 0x2019 || c == ')') && index > 0 && (chars[index - 1] == 's' || chars[index - 1] == 'S'))
    return false;
  return true;
}

// Decides from the characters on both sides of the joint whether a space belongs there. Returns
// the number of characters written to out, 0 or 1. If either side is empty there is no joint and
// no delimiter.
long GetAppendDelimiter(UniChar* out, const UniChar* before, const UniChar* after, int64_t beforeLength,
                        int64_t afterLength) {
  if (beforeLength <= 0 || afterLength <= 0 || before == nullptr || after == nullptr) return 0;
  UniChar p = before[beforeLength - 1];
  UniChar n = after[0];
  if (IsWhiteSpace(p) || IsWhiteSpace(n)) return 0;
  if (p == '-' || p == '(' || n == '-') return 0;
  // A single punctuation mark joins directly: "cat" and "." give "cat.". The opening parenthesis
  // is in the table as well, so it is excepted by name and "cat" and "(" give "cat (".
  if (afterLength == 1 && n != '(' && IsPunctSymbol(after, 0)) return 0;
  // Punctuation at the very start or after white space is taken as an opening mark, and what
  // follows joins it directly. A comma after a letter fails this test and gets its space.
  if (IsPunctSymbol(before, static_cast<long>(beforeLength - 1)) &&
      (beforeLength == 1 || IsWhiteSpace(before[beforeLength - 2])))
    return 0;
  if (out != nullptr) out[0] = ' ';
  return 1;
}

// Font specs match when size, face and family are the same refs, whatever their other slots hold.
// Everything else, ink words included, matches by identity, so two different ink words keep
// separate runs.
bool EqualStyles(const RefVar& a, const RefVar& b) {
  if (IsFrame(a) && IsFrame(b) && !IsInkWord(a.Get()) && !IsInkWord(b.Get())) {
    for (const char* name : {"size", "face", "family"})
      if (!EQRef(GetFrameSlotRef(a.Get(), SymbolRef(name)), GetFrameSlotRef(b.Get(), SymbolRef(name))))
        return false;
    return true;
  }
  return EQRef(a.Get(), b.Get());
}

void AppendStyleRun(const RefVar& styles, long* stylesLength, long count, const RefVar& style) {
  // Styles are stored as pairs of count and style, so the last style is at length - 1 and its
  // count at length - 2. Adding 3 characters of an equal style to [5, plain] gives [8, plain]
  // instead of a second run.
  if (*stylesLength >= 2 && EqualStyles(RefVar(GetArraySlotRef(styles.Get(), *stylesLength - 1)), style)) {
    long grown = RINT(GetArraySlotRef(styles.Get(), *stylesLength - 2)) + count;
    SetArraySlotRef(styles.Get(), *stylesLength - 2, MAKEINT(grown));
    return;
  }
  GrowJoinedStyles(styles, stylesLength, MAKEINT(count));
  GrowJoinedStyles(styles, stylesLength, style.Get());
}

Ref MakeInkWordCharacter() {
  const UniChar chars[1] = {kInsertInkChar};
  return MakeString(chars, 1);
}

Ref NewCorrectInfo() {
  RefVar proto(ROMObjectAt(kROMIndex_protocorrectinfo));
  // The clone keeps the ROM prototype unchanged, and the new info array set below is private to
  // this change, so word infos can be added to it.
  RefVar info(IsFrame(proto) ? Clone(proto) : AllocateFrame());
  SetFrameSlot(info, RefVar(SymbolRef("info")), RefVar(MakeArray(0)));
  return info.Get();
}

// Reads the choices from the spec, joins the items in local buffers and changes the paragraph
// once, at the end. Choices that are missing get defaults, and the offset and count really used
// are written back to the spec.
bool TParagraphView::HandleInsertItems(const RefVar& spec) {
  // 1-2. The insert frame's choices. The offset and count come from scripts: both are kept within the text.
  RefVar text(Text());
  const int64_t textLength = StringCharCount(text.Get());
  // The view's kTextFlagWordsAsGiven wins over the addspace slot: with it set no delimiter is
  // added anywhere.
  bool addSpace = (textFlags & kTextFlagWordsAsGiven) == 0 && InsertFlag(spec, "addspace");
  Ref offsetSlot = InsertSlot(spec, "insertOffset");
  int64_t offset = ISINT(offsetSlot) ? RINT(offsetSlot) : caretOffset;
  offset = std::clamp<int64_t>(offset, 0, textLength);
  bool undoable = InsertFlag(spec, "undoable");
  bool moveCaret = InsertFlag(spec, "moveCaret");
  Ref replaceSlot = InsertSlot(spec, "replaceChars");
  int64_t replace = 0;
  if (ISINT(replaceSlot)) {
    replace = RINT(replaceSlot);
  } else if (TParagraphHilite* hilite = FirstParagraphHilite(this)) {
    // Without an explicit count the first hilite's length is replaced. It has to be read here,
    // before step 3 removes the hilites.
    replace = hilite->end - hilite->start;
  }
  // The replaced range ends at the end of the text at the latest: with 10 characters and offset 8,
  // a count of 5 becomes 2.
  replace = std::clamp<int64_t>(replace, 0, textLength - offset);
  // 3. The hilites go unless the root keeps them.
  if (gRootView == nullptr || !gRootView->GetPreserveHilites()) {
    TView* editView = GetEnclosingEditView();
    (editView != nullptr ? editView : this)->RemoveAllHilites();
  }
  // 4. The style of items that bring none.
  RefVar defaultSpec(InsertSlot(spec, "defaultFontSpec"));
  if (ISNIL(defaultSpec.Get())) defaultSpec = GetStyleForInsertion(offset, true, true);
  // 5. The items, joined.
  static const UniChar kNone[1] = {0};
  RefVar joinedText(MakeString(kNone, 0));
  RefVar joinedStyles(MakeArray(0));
  SetClass(joinedStyles, RefVar(SymbolRef("styles")));
  long joinedLength = 0;
  long stylesLength = 0;
  RefVar correct;
  RefVar items(InsertSlot(spec, "insertItems"));
  // A value that is not an array is treated as a single item; NIL then yields an empty one.
  long itemCount = IsArray(items) ? Length(items) : 1;
  // Taken before the change, since both the first item's delimiter and the one in step 6 depend on
  // the old text.
  std::vector<UniChar> paragraphChars = InsertChars(Text());
  for (long k = 0; k < itemCount; ++k) {
    RefVar value(IsArray(items) ? GetArraySlotRef(items.Get(), k) : items.Get());
    ItemText item = TextOfItem(value, defaultSpec);
    long delimiter = 0;
    // The first item is judged against the paragraph text before the offset, the later ones
    // against what has been joined so far.
    AppendInsertItem(k == 0 ? &paragraphChars : nullptr, offset, joinedText, joinedStyles, &joinedLength,
                     &stylesLength, addSpace, item.chars.data(), static_cast<long>(item.chars.size()),
                     item.styles, defaultSpec, &delimiter);
    if (!item.wordInfo) continue;
    long wordEnd = joinedLength;
    // The offsets count from the start of the joined text, not of the paragraph. The item's
    // characters come last, so a delimiter in front stays outside: after "one", the word "two"
    // makes "one two" with start 4 and stop 7.
    long wordStart = wordEnd - static_cast<long>(item.chars.size());
    SetFrameSlot(value, RefVar(SymbolRef("start")), RefVar(MAKEINT(wordStart)));
    SetFrameSlot(value, RefVar(SymbolRef("stop")), RefVar(MAKEINT(wordEnd)));
    long flags = item.ink ? kWordInfoInk : kWordInfoText;
    if (NOTNIL(InsertSlot(value, "unitData"))) flags += kWordInfoUnitData;
    SetFrameSlot(value, RefVar(SymbolRef("flags")), RefVar(MAKEINT(flags)));
    // The correction frame is made at the first word info, so a change without any passes on the
    // plain style array.
    if (ISNIL(correct.Get())) correct = NewCorrectInfo();
    RefVar info(InsertSlot(correct, "info"));
    if (IsArray(info)) AddArraySlot(info, value);
  }
  // 6. A delimiter between the items and the text after the replaced range.
  if (addSpace && offset + replace < textLength && !IsWhiteSpace(paragraphChars[offset + replace])) {
    UniChar delimiter[1];
    long count = GetAppendDelimiter(delimiter, reinterpret_cast<const UniChar*>(BinaryData(joinedText.Get())),
                                    paragraphChars.data() + offset + replace, joinedLength,
                                    textLength - offset - replace);
    if (count > 0) {
      GrowJoinedText(joinedText, &joinedLength, delimiter, count);
      AppendStyleRun(joinedStyles, &stylesLength, count, defaultSpec);
    }
  }
  // 7. One replace-text command.
  SetLength(joinedText, (joinedLength + 1) * 2);
  SetLength(joinedStyles, stylesLength);
  RefVar saved(joinedStyles);
  // With word infos the command gets a frame holding both styles and correctInfo in place of the
  // bare style array.
  if (NOTNIL(correct.Get())) {
    RefVar proto(ROMObjectAt(kROMIndex_canonicalstyles));
    saved = IsFrame(proto) ? Clone(proto) : AllocateFrame();
    SetFrameSlot(saved, RefVar(SymbolRef("styles")), joinedStyles);
    SetFrameSlot(saved, RefVar(SymbolRef("correctInfo")), correct);
  }
  RefVar command(
      MakeReplaceTextCommand(this, offset, replace, joinedText, joinedLength, saved, undoable, moveCaret));
  HandleReplaceText(command);
  // 8. What was done, for the caller.
  if (IsFrame(spec)) {
    // The spec now tells where the text went in and how many characters were inserted, delimiters
    // included; replaceChars no longer holds the count that was replaced.
    SetFrameSlot(spec, RefVar(SymbolRef("insertOffset")), RefVar(MAKEINT(offset)));
    SetFrameSlot(spec, RefVar(SymbolRef("replaceChars")), RefVar(MAKEINT(joinedLength)));
  }
  return true;
}

void AppendInsertItem(const std::vector<UniChar>* paragraphText, int64_t insertOffset,
                      const RefVar& joinedText, const RefVar& joinedStyles, long* joinedLength,
                      long* stylesLength, bool addSpace, const UniChar* itemChars, long itemLength,
                      const RefVar& itemStyles, const RefVar& defaultSpec, long* delimiterCount) {
  // 1. The delimiter in front of the item.
  *delimiterCount = 0;
  if (addSpace) {
    UniChar delimiter[1];
    long count = 0;
    if (paragraphText != nullptr)
      count = GetAppendDelimiter(delimiter, paragraphText->data(), itemChars, insertOffset, itemLength);
    else
      count = GetAppendDelimiter(delimiter, reinterpret_cast<const UniChar*>(BinaryData(joinedText.Get())),
                                 itemChars, *joinedLength, itemLength);
    *delimiterCount = count;
    // A count of 0 returns at once in GrowJoinedText, so the unset delimiter buffer is not read.
    GrowJoinedText(joinedText, joinedLength, delimiter, count);
    if (count > 0) AppendStyleRun(joinedStyles, stylesLength, count, defaultSpec);
  }
  // 2. The item's characters.
  GrowJoinedText(joinedText, joinedLength, itemChars, itemLength);
  // 3. Its styles.
  if (IsArray(itemStyles)) {
    // Ready-made runs are copied pair by pair without merging, so an ink word's [1, inkWord]
    // arrives unchanged.
    long n = Length(itemStyles);
    for (long k = 0; k < n; ++k)
      GrowJoinedStyles(joinedStyles, stylesLength, GetArraySlotRef(itemStyles.Get(), k));
    return;
  }
  RefVar style(itemStyles);
  if (ISNIL(style.Get())) {
    // Styles sit at odd indexes, so the search steps back by two and passes over ink words, which
    // cannot style ordinary text. In [3, plain, 1, ink] it tries index 3, then takes plain at
    // index 1.
    for (long k = *stylesLength - 1; k >= 1 && ISNIL(style.Get()); k -= 2) {
      Ref candidate = GetArraySlotRef(joinedStyles.Get(), k);
      if (!IsInkWord(candidate)) style = candidate;
    }
    if (ISNIL(style.Get())) style = defaultSpec;
  }
  // An empty item adds no run, which keeps zero-length runs out of the joined styles.
  if (itemLength > 0) AppendStyleRun(joinedStyles, stylesLength, itemLength, style);
}

// Packs its arguments into a clone of the starter spec and sends it as a command. The returned
// spec is the frame the command was given, so after HandleInsertItems it carries the actual offset
// and inserted count.
Ref DoInsertItems(TView* view, const RefVar& items, bool addSpace, bool undoable, int64_t insertOffset,
                  int64_t replaceChars, bool moveCaret, const RefVar& defaultFontSpec) {
  RefVar proto(ROMObjectAt(kROMIndex_starterinsertspec));
  RefVar spec(IsFrame(proto) ? Clone(proto) : AllocateFrame());
  SetFrameSlot(spec, RefVar(SymbolRef("insertItems")), items);
  SetFrameSlot(spec, RefVar(SymbolRef("addspace")), RefVar(addSpace ? TRUEREF : NILREF));
  SetFrameSlot(spec, RefVar(SymbolRef("undoable")), RefVar(undoable ? TRUEREF : NILREF));
  SetFrameSlot(spec, RefVar(SymbolRef("insertOffset")), RefVar(MAKEINT(insertOffset)));
  SetFrameSlot(spec, RefVar(SymbolRef("replaceChars")), RefVar(MAKEINT(replaceChars)));
  SetFrameSlot(spec, RefVar(SymbolRef("moveCaret")), RefVar(moveCaret ? TRUEREF : NILREF));
  SetFrameSlot(spec, RefVar(SymbolRef("defaultFontSpec")), defaultFontSpec);
  SendInsertCommand(view, spec);
  return spec.Get();
}

// Returns 1 if DoCommand reports the command as handled and 0 otherwise, also when there is no
// view.
long SendInsertCommand(TView* view, const RefVar& spec) {
  if (view == nullptr) return 0;
  RefVar command(MakeCommand(kInsertItemsCommand, view, kNoParameter));
  CommandSetFrameParameter(command, spec);
  return view->DoCommand(command) ? 1 : 0;
}

// Sends the spec to the key view; if there is none or it does not handle the command, the system
// beep tells the user. Without a root view it returns 0 silently.
long InsertItemsAtCaret(const RefVar& spec) {
  if (gRootView == nullptr) return 0;
  long handled = gRootView->keyView != nullptr ? SendInsertCommand(gRootView->keyView, spec) : 0;
  if (handled == 0) gRootView->RunScript(RefVar(SymbolRef("SysBeep")), RefVar(), false);
  return handled;
}
