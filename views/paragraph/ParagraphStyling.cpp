// Restyling a paragraph's range through the replace-text command, inserting styled text, and the word
// scanning that scripts and the correction data share.
#include <algorithm>
#include <vector>

#include "base/CharCase.h"
#include "graphics/fonts/FontSpecs.h"
#include "interpreter/Locale.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"
#include "views/classes/EditViews.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/Hiliting.h"
#include "views/core/PenInput.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"
#include "views/paragraph/ParagraphView.h"
#include "views/paragraph/StyleRuns.h"

namespace {

// These say how the wanted face bits meet those of a run. With old bits 2 and wanted 1, add gives
// 3 and remove gives 2; replace applies the working style as it stands.
constexpr long kFaceReplace = 0;
constexpr long kFaceAdd = 1;
constexpr long kFaceRemove = 2;
constexpr long kFaceToggle = 3;
constexpr UniChar kScanInkChar = 0xF701;
constexpr UniChar kBackspaceChar = 8;
constexpr uint64_t kSingleLineJustifyBit = 0x800000;
constexpr long kFarOffset = 999999;
constexpr long kParaEditViewClass = 77;
constexpr long kParaRemoteViewClass = 88;
constexpr long kParaPrintViewClass = 94;

bool IsInkClass(UniChar c) {
  return c == kScanInkChar;
}

}  // namespace

// Does nothing unless a style palette is known to the root view and visible. Otherwise it is sent
// syncButtons with no arguments, so that it can follow the new selection.
void UpdateStylePalette() {
  if (gRootView == nullptr) return;
  RefVar name(gRootView->GetVar(RefVar(SymbolRef("stylePalette"))));
  if (ISNIL(name.Get())) return;
  TView* palette = GetView(name);
  if (palette == nullptr || (palette->viewFlags & vVisible) == 0) return;
  DoMessage(RefVar(palette->context.Get()), RefVar(SymbolRef("syncButtons")), RefVar(MakeArray(0)));
}

// Restyling is done as a replacement of the range by its own characters with new style runs, so it
// goes through the same command path as an edit. The style may be nil for the user's preferred
// font, an integer font, a frame with fontParms and an optional face command, or else is applied
// as given.
void TParagraphView::ChangeStylesOfRange(int64_t start, int64_t length, const RefVar& style, bool undoable) {
  // Scripts call this: the range is cut to the text first.
  int64_t textLength = TextLength();
  start = std::clamp<int64_t>(start, 0, textLength);
  length = std::clamp<int64_t>(length, 0, textLength - start);
  // 1. The working style and the face command.
  long faceCommand = kFaceReplace;
  RefVar parms;
  RefVar working;
  if (ISNIL(style.Get())) {
    working = GetPreference(RefVar(SymbolRef("userFont")));
  } else if (ISINT(style.Get())) {
    working = IntFontToFontParms(style);
  } else if (IsFrame(style) && NOTNIL(GetFrameSlotRef(style.Get(), SymbolRef("fontParms")))) {
    Ref command = GetFrameSlotRef(style.Get(), SymbolRef("command"));
    faceCommand = ISINT(command) ? static_cast<long>(RINT(command)) : kFaceReplace;
    parms = GetFrameSlotRef(style.Get(), SymbolRef("fontParms"));
    // Cloned because the loop below writes a face slot into the working style for each run, and
    // the caller's frame must not change with it.
    working = Clone(parms);
  } else {
    working = style;
  }
  // 2. The range's runs, each restyled.
  RefVar all(GetStyles());
  RefVar runs(::GetStylesOfRange(all, start, length, true));
  Ref parmsFace = IsFrame(parms) ? GetFrameSlotRef(parms.Get(), SymbolRef("face")) : NILREF;
  for (long i = 0; IsArray(runs) && 2 * i + 1 < Length(runs); ++i) {
    // Runs come in pairs with the style in the second place, so pair i has its style at 2 * i + 1.
    // The loop condition keeps an odd last element from being read as a pair.
    RefVar runStyle(GetArraySlotRef(runs.Get(), 2 * i + 1));
    if (faceCommand != kFaceReplace && NOTNIL(parmsFace) && IsFrame(working)) {
      long wanted = ISINT(parmsFace) ? static_cast<long>(RINT(parmsFace)) : 0;
      long old = GetFontFace(runStyle);
      // A toggle is decided on the first run: it adds when that run lacks a bit, else it removes.
      if (faceCommand == kFaceToggle) faceCommand = (wanted & ~old) != 0 ? kFaceAdd : kFaceRemove;
      long face = faceCommand == kFaceAdd      ? (old | wanted)
                  : faceCommand == kFaceRemove ? (old & ~wanted)
                                               : wanted;
      // The face is rebuilt from this run's own bits each time. Adding 1 to runs with faces 0 and
      // 2 gives 1 and 3, so each keeps the faces that were not asked about.
      SetFrameSlot(working, RefVar(SymbolRef("face")), RefVar(MAKEINT(face)));
    }
    // A run that holds an ink word keeps its style object unchanged, since that object is the ink
    // itself and not font parameters.
    if (IsInkWord(runStyle.Get())) continue;
    SetArraySlotRef(runs.Get(), 2 * i + 1, SetFontParms(runStyle, working));
  }
  // 3-4. The command, with the range's correction data when there is any.
  std::vector<UniChar> chars;
  {
    RefVar text(Text());
    if (IsString(text) && length > 0) {
      const auto* p = reinterpret_cast<const UniChar*>(BinaryData(text.Get()));
      chars.assign(p + start, p + start + length);
    }
  }
  static const UniChar kNone[1] = {0};
  RefVar copy(length > 0 ? MakeString(chars.data(), static_cast<long>(length)) : MakeString(kNone, 0));
  // The old hilite has to go before HiliteText below, because MakeHilite would join it with the
  // new range and could select more than was restyled.
  RemoveAllHilites();
  RefVar saved(runs);
  // The correction data is taken while the old text is still in place and travels with the
  // command. Without any, the saved value is just the array of runs.
  RefVar info(ExtractRange(this, start, start + length));
  if (NOTNIL(info.Get())) {
    RefVar proto(ROMObjectAt(kROMIndex_canonicalcorrectinfo));
    saved = IsFrame(proto) ? Clone(proto) : AllocateFrame();
    SetFrameSlot(saved, RefVar(SymbolRef("styles")), runs);
    SetFrameSlot(saved, RefVar(SymbolRef("correctInfo")), info);
  }
  RefVar command(MakeReplaceTextCommand(this, start, length, copy, length, saved, undoable, false));
  // 5. The range stays hilited.
  Rect before = viewBounds;
  HiliteText(static_cast<long>(start), static_cast<long>(length), true);
  HandleReplaceText(command);
  // New styles can change the height or width of a view that calculates its bounds, so the parent
  // is redrawn if the bounds moved.
  if (HasCalculateBounds() && parent != nullptr && !EqualRect(&before, &viewBounds)) parent->Dirty(nullptr);
}

void TParagraphView::ChangeStyleOfSelection(const RefVar& style) {
  auto* hilite = FirstParagraphHilite(this);
  if (hilite == nullptr) return;
  // The bounds are passed as plain numbers, which matters because the called method removes the
  // hilite before it uses them again.
  ChangeStylesOfRange(hilite->start, hilite->end - hilite->start, style, true);
}

void TParagraphView::HiliteText(long start, long length, bool) {
  // The start is widened before the addition, so the sum cannot overflow a 32-bit long.
  MakeHilite(start, static_cast<int64_t>(start) + length, true);
}

// Wraps an edit in one undoable replace-text command and runs it. Correction data, when given, is
// packed with the styles in a single frame, in the same form ChangeStylesOfRange uses. A null
// pointer or a count of zero stands for an empty replacement, that is, a plain removal.
void TParagraphView::MakeAndDoReplaceCommand(int64_t offset, const UniChar* chars, int64_t count,
                                             const RefVar& styles, const RefVar& correctInfo, int64_t prefix,
                                             int64_t removeCount, bool typing) {
  static const UniChar kNone[1] = {0};
  RefVar text(count > 0 && chars != nullptr ? MakeString(chars, static_cast<long>(count))
                                            : MakeString(kNone, 0));
  RefVar saved(styles);
  if (NOTNIL(correctInfo.Get())) {
    RefVar proto(ROMObjectAt(kROMIndex_canonicalcorrectinfo));
    saved = IsFrame(proto) ? Clone(proto) : AllocateFrame();
    SetFrameSlot(saved, RefVar(SymbolRef("styles")), styles);
    SetFrameSlot(saved, RefVar(SymbolRef("correctInfo")), correctInfo);
  }
  RefVar command(MakeReplaceTextCommand(this, offset, removeCount, text, count, saved, true, true));
  // The prefix and the typing flag have no place in the maker's arguments, so they are set as
  // parameters 3 and 6 and must be in place before the command is handled.
  CommandSetIndexParameter(command, 3, static_cast<long>(prefix));
  CommandSetIndexParameter(command, 6, typing ? 1 : 0);
  HandleReplaceText(command);
}

void TParagraphView::InsertStyledText(int64_t offset, const UniChar* chars, int64_t count,
                                      const RefVar& styles, const RefVar& correctInfo, int64_t prefix,
                                      int64_t removeCount, bool typing) {
  MakeAndDoReplaceCommand(offset, chars, count, styles, correctInfo, prefix, removeCount, typing);
  // Only a pure removal goes on to the trimming. A backspace is recognised by its character even
  // though count is 0, so chars must be null or point to at least one readable character. Trailing
  // space then survives while the user is backing up.
  if (count != 0 || removeCount <= 0 || (chars != nullptr && chars[0] == kBackspaceChar)) return;
  // A removal leaves no white space at the end of the text.
  RefVar text(Text());
  int64_t length = TextLength();
  if (!IsString(text)) return;
  const auto* p = reinterpret_cast<const UniChar*>(BinaryData(text.Get()));
  int64_t k = length;
  while (k > 0 && IsWhiteSpace(p[k - 1]))
    --k;
  // Removing "two" from "one two" leaves "one ", where k is 3 and one character is cut. The
  // command is made directly, so the trimming does not start over.
  if (k < length) MakeAndDoReplaceCommand(k, nullptr, 0, RefVar(), RefVar(), 0, length - k, false);
}

// Walks back to where the word at offset begins. A word is a stretch without white space that is
// either all ink or all ordinary characters, so the edge between ink and text also splits words.
// In "ab cd", offset 4 gives 3. If offset is itself on white space, the result is offset + 1.
long ScanWordStart(const UniChar* chars, long offset, long low) {
  if (offset < low) return low;
  bool ink = IsInkClass(chars[offset]);
  long i = offset;
  while (i >= low) {
    UniChar c = chars[i];
    if (IsWhiteSpace(c) || IsInkClass(c) != ink) return i + 1;
    --i;
  }
  return low;
}

// Gives the exclusive end of the word: in "ab cd", offset 0 gives 2. The character at offset is
// read before any limit is tested, so it must be readable even when high is not above offset, in
// which case offset comes back.
long ScanWordEnd(const UniChar* chars, long offset, long high) {
  long limit = std::max(high, offset);
  bool ink = IsInkClass(chars[offset]);
  long i = offset;
  while (i < limit) {
    UniChar c = chars[i];
    if (IsWhiteSpace(c) || IsInkClass(c) != ink) return i;
    ++i;
  }
  return limit;
}

long ScanNextWord(const UniChar* chars, long offset, long high) {
  if (offset >= high) return offset;
  for (long i = offset; i < high; ++i)
    if (!IsWhiteSpace(chars[i])) return i;
  return high;
}

// The character at offset is included in the search, and the result is one past the last character
// of the word: in "ab  cd", offset 3 gives 2. With nothing but white space down to low it is -1.
long ScanPrevWordEnd(const UniChar* chars, long offset, long low) {
  for (long i = offset; i >= low; --i)
    if (!IsWhiteSpace(chars[i])) return i + 1;
  return -1;
}

// A tap clears the hilites even in a read-only view, but only an editable one gets the caret.
void TParagraphView::HandleTap(Point& where) {
  RemoveAllHilites();
  if (viewFlags & (vReadOnly | vWriteProtected)) return;
  int64_t offset = PointToOffset(where, kLineFindClamped, false, nullptr, nullptr, nullptr, nullptr);
  // When the point matches no offset, a tap at or below the top of the text goes to its end and
  // one above it goes to the start.
  if (offset < 0) offset = where.v >= textBounds.top ? TextLength() : 0;
  if (gRootView == nullptr) return;
  gRootView->SetKeyView(this, static_cast<long>(offset), 0, true);
  if (gRootView->CaretEnabled()) FClicker();
}

// Moves the caret one line while keeping its horizontal place. At the first or last line it
// crosses into the neighbouring paragraph of an edit view. A single-line view has no line to move
// to, so the key jumps to one end instead.
void TParagraphView::HandleUpDownKey(bool up) {
  if (gRootView == nullptr) return;
  if (viewJustify & kSingleLineJustifyBit) {
    gRootView->SetKeyView(this, up ? 0 : kFarOffset, 0, true);
    return;
  }
  long count = LineCount();
  if (lineInfoCache == nullptr || count == 0 || caretOffset < 0) return;
  long index = count - 1;
  for (long i = 0; i < count; ++i) {
    const LineInfo* line = LineAt(lineInfoCache, i);
    if (line->start <= caretOffset && caretOffset < line->end) {
      index = i;
      break;
    }
  }
  const LineInfo* current = LineAt(lineInfoCache, index);
  long kind = kRunKindInRun;
  intptr_t* run = FindTextRunContainingCharOffset(current, caretOffset, &kind);
  Rect caret{};
  OffsetInRunToBounds(caretOffset, current, run != nullptr ? static_cast<long>(*run) : 0, kind, &caret);
  TParagraphView* target = this;
  const LineInfo* line = current;
  if (up && index > 0) {
    line = LineAt(lineInfoCache, index - 1);
  } else if (!up && index + 1 < count) {
    line = LineAt(lineInfoCache, index + 1);
  } else if (parent != nullptr && parent->DerivedFrom(kParaEditViewClass)) {
    TView* next = static_cast<TEditView*>(parent)->MoveBetweenParagraphs(viewBounds.top, up ? -1 : 1);
    if (next != nullptr && next->DerivedFrom(kParagraphViewClassID)) {
      target = static_cast<TParagraphView*>(next);
      // The neighbour may not have its lines laid out yet, so they are built before being counted.
      // Moving up enters at its last line, moving down at its first.
      target->EnsureCaches();
      long lines = target->LineCount();
      if (lines == 0) return;
      line = LineAt(target->lineInfoCache, up ? lines - 1 : 0);
      long h = std::clamp<long>(caret.left, line->bounds.left, line->bounds.right - 1);
      int64_t offset = target->PointToOffset(Point{line->bounds.top, static_cast<int16_t>(h)}, kLineFindExact,
                                             false, nullptr, nullptr, nullptr, nullptr);
      if (offset >= 0) gRootView->SetKeyView(target, static_cast<long>(offset), 0, true);
      return;
    }
  }
  // A shorter line is entered at its last pixel, as the right edge is exclusive. With no neighbour
  // to go to, line is still the current one and the lookup stays on it.
  long h = caret.left < line->bounds.right ? caret.left : line->bounds.right - 1;
  int64_t offset = PointToOffset(Point{line->bounds.top, static_cast<int16_t>(h)}, kLineFindExact, false,
                                 nullptr, nullptr, nullptr, nullptr);
  if (offset >= 0) gRootView->SetKeyView(this, static_cast<long>(offset), 0, true);
}

bool TParagraphView::PointInHilite(Point& p) {
  // Hilite areas are kept relative to the view's top left, so the point is brought into the same
  // coordinates first.
  Point local{static_cast<int16_t>(p.v - viewBounds.top), static_cast<int16_t>(p.h - viewBounds.left)};
  HiliteLoop loop(this);
  while (loop.Next()) {
    auto* hilite = dynamic_cast<TParagraphHilite*>(loop.Current());
    if (hilite == nullptr) continue;
    SetupArea(hilite);
    if (hilite->Encloses(local)) return true;
  }
  return false;
}

// Removes a range and tidies the spaces around it, so that cutting a word does not leave a double
// gap. A range that begins or ends with a space is removed exactly as given.
void TParagraphView::RemoveText(int64_t start, int64_t count) {
  RefVar text(Text());
  int64_t length = TextLength();
  start = std::clamp<int64_t>(start, 0, length);
  int64_t end = std::clamp<int64_t>(start + count, start, length);
  if (IsString(text)) {
    const auto* chars = reinterpret_cast<const UniChar*>(BinaryData(text.Get()));
    // Positions outside the text read as 0, so the neighbour tests need no checks at either end.
    auto at = [&](int64_t i) -> UniChar { return i >= 0 && i < length ? chars[i] : 0; };
    UniChar c = at(start), p = at(start - 1), n = at(end);
    if (c != ' ' && at(end - 1) != ' ') {
      // A single character is cut alone when it touches a letter, digit or ink, or is itself
      // punctuation. Taking "c" out of "cat" moves no space, but taking "a" out of "a cat" takes
      // the space too and leaves "cat".
      bool keep = end - start == 1 && (IsAlphaNumeric(p) || (!IsAlphaNumeric(c) && c != kScanInkChar) ||
                                       p == kScanInkChar || IsAlphaNumeric(n) || n == kScanInkChar);
      if (!keep) {
        // The span takes one neighbouring run of up to two spaces with it.
        if (n == ' ')
          end += at(end + 1) == ' ' ? 2 : 1;
        else if (p == ' ')
          start = std::max<int64_t>(start - (at(start - 2) == ' ' ? 2 : 1), 0);
      }
    }
  }
  InsertStyledText(start, nullptr, 0, RefVar(), RefVar(), 0, end - start, false);
}

void TParagraphView::DeleteHilitedTextOnly(TParagraphHilite* hilite) {
  // The start is saved first because the removal may change or drop the hilite.
  int64_t start = hilite->start;
  RemoveText(start, hilite->end - start);
  if (gRootView != nullptr) gRootView->SetKeyView(this, static_cast<long>(start), 0, true);
}

bool InPrintOrPreview(TView* view) {
  // The view itself is tested as well as its ancestors; the walk stops before the root view.
  for (TView* v = view; v != nullptr && !IsRootView(v); v = v->parent)
    if (v->DerivedFrom(kParaRemoteViewClass) || v->DerivedFrom(kParaPrintViewClass)) return true;
  return false;
}

// Stops at count or at a zero character, and an empty text counts as only white space.
bool ContainsOnlyWhiteSpace(const UniChar* chars, long count) {
  for (long i = 0; i < count && chars[i] != 0; ++i)
    if (!IsWhiteSpace(chars[i])) return false;
  return true;
}
