// The paragraph's word services: selecting and finding the word under a point, ink words under the
// hilite, scrubbing hilited text, flushing the word at the caret, and the idle clean-up of the white
// space that handwriting left around inserted words.
#include <algorithm>
#include <vector>

#include "base/CharCase.h"
#include "graphics/Rectangles.h"
#include "kernel/RealClock.h"
#include "objects/RichStrings.h"
#include "recognition/framework/StrokeCentral.h"
#include "views/core/CommandFrames.h"
#include "views/core/Hiliting.h"
#include "views/core/PenInput.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"
#include "views/paragraph/ParagraphView.h"

namespace {

// This character alone doesn't prove there is ink: HitsHilitedInkWord also requires the style at
// that offset to be an ink word.
constexpr UniChar kWordsInkChar = 0xF701;
constexpr UniChar kWordsReturnChar = 13;
constexpr long kInsertIdlePhase = 1;
constexpr long kTapIdlePhase = 2;
// Ticks that writing must have stopped for before inserted white space is cleaned up.
constexpr unsigned long kInsertSettleTicks = 91;
constexpr long kInsertIdleAgain = 1500;

// The characters are copied out, so callers can keep and extend them while the view's text
// changes. The copy has no terminator, and empty text gives an empty vector.
std::vector<UniChar> WordsTextChars(TParagraphView* view) {
  Ref text = view->Text();
  int64_t count = StringCharCount(text);
  if (count <= 0) return {};
  const auto* p = reinterpret_cast<const UniChar*>(BinaryData(text));
  return std::vector<UniChar>(p, p + count);
}

}  // namespace

// May be null, which turns the service off. The pointer passed is into a temporary copy without a
// terminator, so it is good only during the call and only for count characters.
void (*gParagraphAutoAddHook)(const UniChar* chars, long count) = nullptr;

bool TParagraphView::SelectWordAt(Point point) {
  if (viewFlags & (vReadOnly | vWriteProtected)) return false;
  if (!IsString(Text())) return false;
  int64_t offset = PointToOffset(point, kLineFindExact, true, nullptr, nullptr, nullptr, nullptr);
  std::vector<UniChar> chars = WordsTextChars(this);
  auto length = static_cast<int64_t>(chars.size());
  // A point past the last character finds no word, even though that offset is a valid caret
  // position.
  if (offset < 0 || offset >= length) return false;
  // The terminator is added after length was taken, so the scanners have a zero to stop on while
  // the end bound still excludes it.
  chars.push_back(0);
  long start = ScanWordStart(chars.data(), static_cast<long>(offset), 0);
  long end = ScanWordEnd(chars.data(), static_cast<long>(offset), static_cast<long>(length));
  if (end <= start) return false;
  MakeHilite(start, end, true);
  return true;
}

// Returns the word's length in characters, or 0 when the point is in a gap, on a space or outside
// the cached lines. Either output pointer may be null, and both stay unwritten when the result is
// 0.
long TParagraphView::FindWordOffset(Point point, int64_t* offset, Point* topLeft) {
  EnsureCaches();
  int64_t start = 0;
  int64_t end = 0;
  long lineIndex = -1;
  long text = 0;
  bool inGap = false;
  if (!PointToWord(point, &start, &end, kLineFindExact, &lineIndex, &text, &inGap) || inGap) return 0;
  if (StringCharAt(Text(), start) == ' ' || lineIndex < 0 || lineIndex >= LineCount()) return 0;
  const LineInfo* line = LineAt(lineInfoCache, lineIndex);
  long kind = kRunKindInRun;
  intptr_t* run = FindTextRunContainingCharOffset(line, start, &kind);
  Rect bounds{};
  OffsetInRunToBounds(start, line, run != nullptr ? static_cast<long>(*run) : 0, kind, &bounds);
  if (offset != nullptr) *offset = start;
  // Point holds the vertical value first, hence top before left.
  if (topLeft != nullptr) *topLeft = Point{bounds.top, bounds.left};
  return static_cast<long>(end - start);
}

bool HitsHilitedInkWord(TView* view, Point point) {
  if (view == nullptr || !view->DerivedFrom(kParagraphViewClassID)) return false;
  auto* paragraph = static_cast<TParagraphView*>(view);
  TParagraphHilite* hilite = FirstParagraphHilite(view);
  if (hilite == nullptr) return false;
  Ref text = paragraph->Text();
  // The hilite is clamped to the current text, so a range reaching past either end isn't read
  // outside the string.
  int64_t end = std::min<int64_t>(hilite->end, StringCharCount(text));
  for (int64_t k = std::max<int64_t>(hilite->start, 0); k < end; ++k) {
    if (StringCharAt(paragraph->Text(), k) != kWordsInkChar) continue;
    if (!IsInkWord(paragraph->GetStyleAtOffset(k, nullptr, nullptr))) continue;
    Rect r{};
    Rect next{};
    paragraph->OffsetToBounds(k, &r);
    paragraph->OffsetToBounds(k + 1, &next);
    // The box runs to where the next offset starts, so the whole advance of the ink word counts as
    // a hit.
    r.right = next.left;
    if (PtInRect(point, &r)) return true;
  }
  return false;
}

bool TParagraphView::ScrubHilite(const Rect& rect) {
  TParagraphHilite* hilite = FirstParagraphHilite(this);
  if (hilite == nullptr) return false;
  Rect local = rect;
  // The hilite is tested in the view's own coordinates, while the rectangle arrives in those of
  // viewBounds.
  OffsetRect(&local, -viewBounds.left, -viewBounds.top);
  if (!hilite->Overlaps(local)) return false;
  // The start is kept in a local because it is needed again for the caret once the hilited text is
  // gone.
  int64_t start = hilite->start;
  RemoveText(start, hilite->end - start);
  if (gRootView != nullptr) gRootView->SetKeyView(this, static_cast<long>(start), 0, true);
  return true;
}

// Spreads out from the caret to the nearest white space on both sides. In "ab cd" with the caret
// at 4, start moves back to 3 and end forward to 5, so "cd" is handed over. A caret with white
// space on both sides gives an empty range and no call.
void TParagraphView::FlushWordAtCaret() {
  std::vector<UniChar> chars = WordsTextChars(this);
  auto length = static_cast<int64_t>(chars.size());
  int64_t caret = std::clamp<int64_t>(caretOffset, 0, length);
  int64_t start = caret;
  while (start > 0 && !IsWhiteSpace(chars[start - 1]))
    --start;
  int64_t end = caret;
  while (end < length && !IsWhiteSpace(chars[end]))
    ++end;
  if (end > start && gParagraphAutoAddHook != nullptr)
    gParagraphAutoAddHook(chars.data() + start, static_cast<long>(end - start));
}

// Walks backwards from the end of the area to one character before it, replacing each white space
// block with a single character. Going backwards keeps the offsets still to be searched valid as
// the text shrinks.
void TParagraphView::RemoveExcessWhiteSpace(const InsertRun& area) {
  auto s = static_cast<long>(area.start);
  auto e = static_cast<long>(area.start + area.length);
  long limit = std::max(s - 1, 0L);
  long from = e;
  for (;;) {
    // Read again on each pass, because the replacement below changes the text.
    std::vector<UniChar> chars = WordsTextChars(this);
    auto length = static_cast<long>(chars.size());
    long blockStart = 0;
    long blockLength = 0;
    if (!FindPreviousWhiteSpaceBlock(chars.data(), length, from, limit, &blockStart, &blockLength)) return;
    auto at = [&](long i) -> UniChar { return i >= 0 && i < length ? chars[i] : 0; };
    // A line break at the area's edge must survive as a return, not a space. With start 5, a block
    // beginning at 4 whose first character is a return collapses to one return.
    bool keepReturn = (blockStart + blockLength == e && at(e) == kWordsReturnChar) ||
                      (s > 0 && blockStart == s - 1 && at(s - 1) == kWordsReturnChar);
    UniChar one[1] = {keepReturn ? kWordsReturnChar : static_cast<UniChar>(' ')};
    RefVar command(MakeReplaceTextCommand(this, blockStart, blockLength, RefVar(MakeString(one, 1)), 1,
                                          RefVar(), true, false));
    HandleReplaceText(command);
    // The next search starts left of the character just put in.
    from = blockStart;
    if (from <= limit) return;
  }
}

long TParagraphView::Idle(long phase) {
  long result = TView::Idle(phase);
  if (phase == kInsertIdlePhase && insertIdlerArmed) {
    unsigned long now = Ticks();
    // Both the last insertion and the last pen-up must be at least 91 ticks old, and the pen must
    // be up. With now at 1000, a change at 900 passes, but a pen-up at 950 is only 50 ticks old
    // and delays the clean-up.
    bool settled = now - lastInsertChange >= kInsertSettleTicks &&
                   gStrokeCentral.fLastUpTime > gStrokeCentral.fLastDownTime &&
                   now - static_cast<unsigned long>(gStrokeCentral.fLastUpTime) >= kInsertSettleTicks;
    if (settled && insertAreas != nullptr) {
      // The last changed area first: cleaning it moves only the areas after it.
      for (;;) {
        auto changed = std::find_if(insertAreas->rbegin(), insertAreas->rend(),
                                    [](const InsertRun& area) { return area.changed; });
        if (changed == insertAreas->rend()) break;
        // Copied because the erase destroys the element. Erasing before cleaning also shortens the
        // list on each pass.
        InsertRun area = *changed;
        // A reverse iterator's base is one element further on, so it is advanced first to make the
        // base point at this same element.
        insertAreas->erase(std::next(changed).base());
        RemoveExcessWhiteSpace(area);
      }
    }
    // The idler stays armed while areas remain, whether writing hasn't settled or they aren't
    // marked as changed. It is disarmed only when the list is empty or absent.
    if (insertAreas != nullptr && !insertAreas->empty()) return kInsertIdleAgain;
    insertIdlerArmed = 0;
    lastInsertChange = 0;
    return result;
  }
  if (phase == kTapIdlePhase && tapPending) {
    // The flag is cleared only after HandleTap returns, so the tap still counts as pending while
    // it is handled.
    Point where = tapPoint;
    HandleTap(where);
    tapPending = 0;
  }
  return result;
}
