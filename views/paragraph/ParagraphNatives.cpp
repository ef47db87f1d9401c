// The script functions that reach paragraph views: styles and text of a range, restyling, inserting
// styled text and items, points to offsets and words, word scanning over strings, and where the caret
// stands against a rectangle.
#include "views/paragraph/ParagraphNatives.h"

#include <algorithm>
#include <vector>

#include "base/Exceptions.h"
#include "graphics/Rectangles.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/Symbols.h"
#include "recognition/framework/WordInfo.h"
#include "views/core/FontFunctions.h"
#include "views/core/ViewFunctions.h"
#include "views/core/ViewInternal.h"
#include "views/paragraph/ParagraphView.h"
#include "views/paragraph/Rerecognition.h"
#include "views/paragraph/StyleRuns.h"

namespace {

// The characters of a string argument with a final 0 (just the 0 for anything else).
std::vector<UniChar> NativeChars(const RefVar& text) {
  // The characters are copied out, so a caller's pointer stays good when a later allocation moves
  // the string object.
  int64_t count = StringCharCount(text.Get());
  std::vector<UniChar> chars;
  if (count > 0) {
    const auto* p = reinterpret_cast<const UniChar*>(BinaryData(text.Get()));
    chars.assign(p, p + count);
  }
  // Callers take the size less one as the character count. The 0 also means the data is never
  // empty, so scanners get a real pointer even for an empty string.
  chars.push_back(0);
  return chars;
}

// The class test comes before the cast; null and views of other classes both give null. Each
// caller decides what that means: a NIL answer, the styled-text path or an exception.
TParagraphView* ParagraphOrNull(TView* view) {
  return view != nullptr && view->DerivedFrom(kParagraphViewClassID) ? static_cast<TParagraphView*>(view)
                                                                     : nullptr;
}

// Scripts pass x first, but Point holds the vertical coordinate first, hence the swapped order.
Point NativePoint(const RefVar& x, const RefVar& y) {
  return Point{static_cast<int16_t>(IntegerArgument(y)), static_cast<int16_t>(IntegerArgument(x))};
}

// The word scanners over a string: the offset and the bound are kept within the string.
using Scanner = long (*)(const UniChar*, long, long);
long ScanString(Scanner scan, const RefVar& text, const RefVar& offset, const RefVar& bound) {
  std::vector<UniChar> chars = NativeChars(text);
  // The length leaves out the final 0. For "ab cd" it is 5, so an offset of 9 becomes 5 and one of
  // -2 becomes 0. An offset equal to the length is allowed, and there the scanner meets the 0.
  long length = static_cast<long>(chars.size()) - 1;
  long o = std::clamp(IntegerArgument(offset), 0L, length);
  long b = std::clamp(IntegerArgument(bound), 0L, length);
  return scan(chars.data(), o, b);
}

// The style for text inserted at a paragraph view's selection (the start of its first hilite, else the
// caret); NIL for other views.
Ref ParagraphInsertionStyle(TView* view) {
  TParagraphView* paragraph = ParagraphOrNull(view);
  if (paragraph == nullptr) return NILREF;
  TParagraphHilite* hilite = FirstParagraphHilite(paragraph);
  // A hilite wins over the caret, since inserted text would stand where the selection begins.
  int64_t start = hilite != nullptr ? hilite->start : paragraph->caretOffset;
  return paragraph->GetStyleForInsertion(start, false, false);
}

// The style at an offset of a paragraph view's runs.
Ref ParagraphStyleAtOffset(TView* view, int64_t offset) {
  // The cast is unchecked, so whoever calls through the hook must pass a paragraph view. The same
  // holds for the two functions below.
  RefVar styles(static_cast<TParagraphView*>(view)->GetStyles());
  return GetStyleAtOffset(styles, offset, nullptr, nullptr);
}

// The offset just past the last line that a paragraph view shows in its bounds; -1 when it shows all
// of its text.
int64_t ParagraphOffsetPastVisible(TView* view) {
  auto* paragraph = static_cast<TParagraphView*>(view);
  // The line cache must be up to date before its lines are counted and read.
  paragraph->EnsureCaches();
  int64_t length = paragraph->TextLength();
  long lines = paragraph->LineCount();
  // With no lines laid out, any text at all lies past the visible part, so the answer is offset 0;
  // an empty text counts as fully shown.
  if (lines == 0) return length > 0 ? 0 : -1;
  int64_t end = LineAt(paragraph->lineInfoCache, lines - 1)->end;
  // With 40 characters and a last line ending at 25, the answer is 25; a last line ending at 40
  // gives -1.
  return end < length ? end : -1;
}

// The bounds of a paragraph view's last laid-out line; its own bounds when none is.
void ParagraphBoundsOfLastLine(TView* view, Rect* bounds) {
  auto* paragraph = static_cast<TParagraphView*>(view);
  paragraph->EnsureCaches();
  long lines = paragraph->LineCount();
  *bounds = lines > 0 ? LineAt(paragraph->lineInfoCache, lines - 1)->bounds : paragraph->viewBounds;
}

bool IsStyledTextView(TView* view) {
  return view != nullptr && view->DerivedFrom(kStyledTextViewClass);
}

}  // namespace

Ref FGetStylesOfRange(const RefVar& rcvr, const RefVar& start, const RefVar& length, const RefVar& withInk) {
  TView* any = RequiredView(rcvr);
  TParagraphView* view = ParagraphOrNull(any);
  // Start and length are raised to 0 separately, so a start of -3 with a length of 5 asks for
  // offsets 0 to 5.
  int64_t s = std::max<long>(IntegerArgument(start), 0);
  int64_t n = std::max<long>(IntegerArgument(length), 0);
  if (view == nullptr) {
    // A styled-text view answers through the styled-text engine, when it runs.
    if (!IsStyledTextView(any) || gTXViewStylesHooks.getStyles == nullptr) return NILREF;
    // The hook takes an end offset where the paragraph function takes a length: start 4 and length
    // 3 are passed as 4 and 7. The ink choice is not handed on here.
    return gTXViewStylesHooks.getStyles(any, s, s + n);
  }
  RefVar styles(view->GetStyles());
  return GetStylesOfRange(styles, s, n, NOTNIL(withInk.Get()));
}

Ref FChangeStylesOfRange(const RefVar& rcvr, const RefVar& start, const RefVar& length, const RefVar& style,
                         const RefVar& undoable) {
  TView* any = RequiredView(rcvr);
  TParagraphView* view = ParagraphOrNull(any);
  // Styled-text views are dealt with before the throw below. When no hook is installed the call
  // changes nothing and still answers NIL.
  if (view == nullptr && IsStyledTextView(any)) {
    long s = IntegerArgument(start);
    long n = IntegerArgument(length);
    if (gTXViewStylesHooks.changeStyles != nullptr)
      gTXViewStylesHooks.changeStyles(any, s, s + n, style, NOTNIL(undoable.Get()));
    return NILREF;
  }
  // Reading styles from an unsuitable view answers NIL, but changing them throws, so a script
  // learns that its edit did not happen.
  if (view == nullptr) ThrowMsg("bad view for changeStylesOfRange");
  view->ChangeStylesOfRange(IntegerArgument(start), IntegerArgument(length), style, NOTNIL(undoable.Get()));
  return NILREF;
}

Ref FGetRangeText(const RefVar&, const RefVar& frame, const RefVar& start, const RefVar& length) {
  // The view comes from the frame argument, not the receiver, and need not be a paragraph.
  TView* view = FailGetView(frame);
  return view->GetRangeText(IntegerArgument(start), IntegerArgument(length));
}

Ref FExtractTextRange(const RefVar& rcvr, const RefVar& start, const RefVar& count) {
  return FailGetParagraphView(rcvr)->ExtractTextRange(IntegerArgument(start), IntegerArgument(count));
}

Ref FExtractRangeAsRichString(const RefVar& rcvr, const RefVar& start, const RefVar& count) {
  return FailGetParagraphView(rcvr)->ExtractRangeAsRichString(IntegerArgument(start), IntegerArgument(count));
}

Ref FExtractRichStringFromParaSlots(const RefVar&, const RefVar& text, const RefVar& styles,
                                    const RefVar& start, const RefVar& count) {
  // This works on the slot values alone and needs no view; the same helper is also installed as a
  // hook at registration.
  return ExtractRichStringFromParaSlots(text, styles, IntegerArgument(start), IntegerArgument(count));
}

Ref FStyleArrayContainsInk(const RefVar&, const RefVar& styles) {
  return MakeTruth(StyleArrayContainsInk(styles));
}

Ref FInsertStyledText(const RefVar&, const RefVar& frame, const RefVar& offset, const RefVar& replaced,
                      const RefVar& text, const RefVar& styles) {
  TParagraphView* view = FailGetParagraphView(frame);
  std::vector<UniChar> chars = NativeChars(text);
  // Text that is not a string gives a count of 0, so the call then only removes the replaced
  // range.
  auto count = static_cast<int64_t>(chars.size()) - 1;
  int64_t length = view->TextLength();
  int64_t at = std::clamp<int64_t>(IntegerArgument(offset), 0, length);
  // This depends on the offset already being clamped: in a text of 10 characters, offset 8 with 5
  // to replace removes just 2.
  int64_t removed = std::clamp<int64_t>(IntegerArgument(replaced), 0, length - at);
  // The replace-text command already moves the correction data past the edit: it is not moved twice.
  view->InsertStyledText(at, chars.data(), count, styles, RefVar(), 0, removed, false);
  return NILREF;
}

Ref FInsertItemsAtCaret(const RefVar&, const RefVar& items) {
  RefVar spec(items);
  // Items given without an insert frame take the choices of `starterinsertspec`.
  if (!IsFrame(items) || !FrameHasSlotRef(items.Get(), SymbolRef("insertItems"))) {
    RefVar proto(ROMObjectAt(kROMIndex_starterinsertspec));
    // The prototype is cloned because the next step writes a slot, which must not change the
    // shared object. If it is not a frame, an empty frame serves instead.
    spec = IsFrame(proto) ? Clone(proto) : AllocateFrame();
    SetFrameSlot(spec, RefVar(SymbolRef("insertItems")), items);
  }
  return MakeTruth(InsertItemsAtCaret(spec) != 0);
}

Ref FPointToCharOffset(const RefVar& rcvr, const RefVar& x, const RefVar& y) {
  TParagraphView* view = ParagraphOrNull(RequiredView(rcvr));
  if (view == nullptr) return NILREF;
  // Finding the offset relies on the laid-out lines, so the caches are brought up to date first.
  view->EnsureCaches();
  int64_t offset =
      view->PointToOffset(NativePoint(x, y), kLineFindClamped, true, nullptr, nullptr, nullptr, nullptr);
  return MAKEINT(offset);
}

Ref FPointToWord(const RefVar& rcvr, const RefVar& x, const RefVar& y) {
  TParagraphView* view = ParagraphOrNull(RequiredView(rcvr));
  if (view == nullptr) return NILREF;
  view->EnsureCaches();
  int64_t start = 0;
  int64_t end = 0;
  // A point that meets no word answers NIL, so scripts must test the result before reading its
  // slots.
  if (!view->PointToWord(NativePoint(x, y), &start, &end, kLineFindClamped, nullptr, nullptr, nullptr))
    return NILREF;
  RefVar result(AllocateFrame());
  SetFrameSlot(result, RefVar(SymbolRef("startchar")), RefVar(MAKEINT(start)));
  SetFrameSlot(result, RefVar(SymbolRef("endchar")), RefVar(MAKEINT(end)));
  return result.Get();
}

Ref FCaretRelativeToVisibleRect(const RefVar& rcvr, const RefVar& bounds) {
  TParagraphView* view = FailGetParagraphView(rcvr);
  Rect r{};
  if (!FromObject(bounds, r)) return NILREF;
  // The order must match the numbers that the view method returns: 2 gives `bottom`, for example.
  // Entry 0 has no name.
  static const char* const kPlaces[] = {nullptr, "inbox", "bottom", "top", "left", "right"};
  long place = view->CaretRelativeToVisibleRect(r);
  // The range test keeps out both the null entry and numbers past the table, which answer NIL. A
  // new place needs a new entry and a higher limit.
  return place >= 1 && place <= 5 ? SymbolRef(kPlaces[place]) : NILREF;
}

Ref FScanWordStart(const RefVar&, const RefVar& text, const RefVar& offset, const RefVar& end) {
  return MAKEINT(ScanString(ScanWordStart, text, offset, end));
}

Ref FScanWordEnd(const RefVar&, const RefVar& text, const RefVar& offset, const RefVar& end) {
  return MAKEINT(ScanString(ScanWordEnd, text, offset, end));
}

Ref FScanNextWord(const RefVar&, const RefVar& text, const RefVar& offset, const RefVar& end) {
  // The bound is clamped just as in ScanString, so the test below compares with the value the
  // scanner received. For a string of 5 characters and an end of 99, a result of 5 then counts as
  // no next word.
  long bound = std::clamp(IntegerArgument(end), 0L, static_cast<long>(StringCharCount(text.Get())));
  long next = ScanString(ScanNextWord, text, offset, end);
  return next >= bound ? NILREF : MAKEINT(next);
}

Ref FScanPrevWordEnd(const RefVar&, const RefVar& text, const RefVar& offset, const RefVar& end) {
  long previous = ScanString(ScanPrevWordEnd, text, offset, end);
  // Only a negative result means there is no earlier word; 0 is passed on as an offset.
  return previous < 0 ? NILREF : MAKEINT(previous);
}

void RegisterParagraphNatives() {
  RegisterRerecognizeNatives();
  // The hooks let other code reach these paragraph functions through pointers, so this must run
  // before that code needs them.
  gParagraphStyleHooks.insertionStyle = ParagraphInsertionStyle;
  // The correction info takes a word to be what the paragraphs' word scanner finds.
  gCorrectionHooks.scanWordEnd = ScanWordEnd;
  gParagraphStyleHooks.styleAtOffset = ParagraphStyleAtOffset;
  gParagraphStyleHooks.extractRichString = ExtractRichStringFromParaSlots;
  gParagraphStyleHooks.offsetPastVisible = ParagraphOffsetPastVisible;
  gParagraphStyleHooks.boundsOfLastLine = ParagraphBoundsOfLastLine;
  // Each count covers the script's arguments without the receiver: FPointToWord takes three
  // parameters here but is registered with 2. The table is static because it is used as a template
  // argument, which needs a fixed address.
  static constexpr SNativeRegistration kNatives[] = {
      {"FGetStylesOfRange", FGetStylesOfRange, 3},
      {"FChangeStylesOfRange", FChangeStylesOfRange, 4},
      {"FGetRangeText", FGetRangeText, 3},
      {"FExtractTextRange", FExtractTextRange, 2},
      {"FExtractRangeAsRichString", FExtractRangeAsRichString, 2},
      {"FExtractRichStringFromParaSlots", FExtractRichStringFromParaSlots, 4},
      {"FStyleArrayContainsInk__FRC6RefVarT1", FStyleArrayContainsInk, 1},
      {"FInsertStyledText", FInsertStyledText, 5},
      {"FInsertItemsAtCaret", FInsertItemsAtCaret, 1},
      {"FPointToCharOffset", FPointToCharOffset, 2},
      {"FPointToWord", FPointToWord, 2},
      {"FCaretRelativeToVisibleRect", FCaretRelativeToVisibleRect, 1},
      {"FScanWordStart", FScanWordStart, 3},
      {"FScanWordEnd", FScanWordEnd, 3},
      {"FScanNextWord", FScanNextWord, 3},
      {"FScanPrevWordEnd", FScanPrevWordEnd, 3},
  };
  RegisterNativeFunctions<kNatives>();
}
