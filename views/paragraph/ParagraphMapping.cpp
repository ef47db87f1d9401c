// The paragraph view's position mapping: the line of an offset, a point or a rectangle, the rectangle
// and caret of an offset, the offset and word boundary under a point, the caret of a tap (including a
// tap below the text that starts a new line), and the caret offset.
#include <algorithm>
#include <cstdlib>
#include <span>

#include "base/CharCase.h"
#include "base/Exceptions.h"
#include "objects/ArraySlots.h"
#include "objects/RichStrings.h"
#include "views/core/Hiliting.h"
#include "views/core/ViewInternal.h"
#include "views/paragraph/ParagraphView.h"
#include "views/paragraph/StyleRuns.h"

TView* gLastAddedWordView = nullptr;
// A top of -32768 marks that no word has been recorded; WordOnLineBelowParagraph tests for it
// before using the box.
Rect gLastAddedWordBox{-32768, 0, 0, 0};
Point gLastAddedWordBase{0, 0};

namespace {

// Put in both top and bottom of a caret rectangle to say that there is no caret to show.
constexpr int16_t kNoCaret = -32768;
constexpr UniChar kMappingReturnChar = 13;
// Lines are widened this far each side to find the line of any horizontal position.
constexpr long kAnyHWidening = 1000;
constexpr long kTolerantWidening = 10;
constexpr long kNeverNearest = 10000;

// Right and bottom edges are outside, so a point on the border of two stacked lines belongs to the
// lower one. The edges are long because the widened values may not fit 16 bits.
bool InsideWide(Point p, long top, long left, long bottom, long right) {
  return p.v >= top && p.v < bottom && p.h >= left && p.h < right;
}

// Holds values at the ends of the 16-bit range instead of letting them wrap: 32000 widened by 1000
// becomes 32767, not a negative coordinate.
int16_t Clamp16(long value) {
  return static_cast<int16_t>(std::clamp<long>(value, -32768, 32767));
}

// The ascent and descent of a style (a font spec or an ink word) as the paragraph lays it out.
void StyleAscentDescent(TParagraphView* view, const RefVar& style, long* ascent, long* descent) {
  StyleRecord record;
  RefVar defaultSpec(view->GetDefaultViewStyle());
  CreateParagraphStyleRecord(style, &record, view->textFlags, defaultSpec);
  FontInfo info{};
  GetStyleFontInfo(&record, &info);
  DisposeStyleRecord(&record);
  *ascent = info.ascent;
  *descent = info.descent;
}

}  // namespace

void TParagraphView::EnsureCaches() {
  if (lineInfoCache == nullptr || textObjectCache == nullptr) CreateAllCaches();
}

// Returns the index of a cached line, or -1 for a negative offset or when there are no lines. An
// offset that no line holds gets the last line; this covers the end of the text, which lies
// outside the half-open ranges.
long TParagraphView::FindLineContainingCharOffset(int64_t offset) {
  if (lineInfoCache == nullptr || offset < 0) return -1;
  long count = LineCount();
  if (count == 0) return -1;
  for (long i = 0; i < count; ++i) {
    const LineInfo* line = LineAt(lineInfoCache, i);
    if (line->start <= offset && offset < line->end) return i;
  }
  return count - 1;
}

// Finds the line under a point, with the mode setting how far beyond its bounds a line can be hit,
// and moves the caller's point onto the line found. Callers that still need the original position
// pass a copy, as PointToOffset does.
long TParagraphView::FindLineContainingPoint(Point* point, long mode) {
  long count = LineCount();
  if (count == 0) return -1;
  const LineInfo* first = LineAt(lineInfoCache, 0);
  const LineInfo* last = LineAt(lineInfoCache, count - 1);
  // In clamped mode a point above or below the view goes straight to the beginning of the first
  // line or the end of the last.
  if (mode == kLineFindClamped) {
    if (point->v < viewBounds.top) {
      point->v = first->bounds.top;
      point->h = first->bounds.left;
      return 0;
    }
    if (point->v >= viewBounds.bottom) {
      point->v = last->bounds.bottom;
      point->h = last->bounds.right;
      return count - 1;
    }
  }
  long best = -1;
  long bestDistance = kNeverNearest;
  for (long i = 0; i < count; ++i) {
    const LineInfo* line = LineAt(lineInfoCache, i);
    long top = line->bounds.top, left = line->bounds.left;
    long bottom = line->bounds.bottom, right = line->bounds.right;
    if (mode == kLineFindAnyH || mode == kLineFindClamped) {
      left -= kAnyHWidening;
      right += kAnyHWidening;
    } else if (mode == kLineFindTolerant) {
      left -= kTolerantWidening;
      right += kTolerantWidening;
      // The tolerant mode reaches up by half a line: one from 100 to 120 also takes points from 90
      // on. It then overlaps the line above it, which is why the nearest baseline decides below.
      top -= (bottom - top) / 2;
    }
    if (!InsideWide(*point, top, left, bottom, right)) continue;
    long distance = std::labs(point->v - (line->bounds.bottom - line->descent));
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  if (best >= 0) {
    const LineInfo* line = LineAt(lineInfoCache, best);
    // The widening let in points beside the line. Moving h inside the bounds lets
    // FindTextRunContainingCoordinate accept it, since that rejects anything outside.
    if (point->h < line->bounds.left || point->h >= line->bounds.right) {
      long h = std::max<long>(point->h, line->bounds.left);
      if (h >= line->bounds.right) h = line->bounds.right - 1;
      point->h = Clamp16(h);
    }
    return best;
  }
  // No line was hit, and the result stays -1, but the caller's point is still brought to the
  // nearer vertical edge of the text.
  if (mode == kLineFindClamped) {
    if (point->v < first->bounds.top)
      point->v = first->bounds.top;
    else if (point->v >= last->bounds.bottom)
      point->v = last->bounds.bottom;
  }
  return -1;
}

// Returns the first line from the top that reaches minimumPercent, not the one covered best. The
// widening and raising work on a copy of the bounds, so the cached line is unchanged.
long TParagraphView::FindLineContainingRect(const Rect& rect, long minimumPercent, bool widen, bool raise) {
  for (long i = 0, count = LineCount(); i < count; ++i) {
    Rect test = LineAt(lineInfoCache, i)->bounds;
    if (widen) {
      test.left = Clamp16(test.left - kAnyHWidening);
      test.right = Clamp16(test.right + kAnyHWidening);
    }
    if (raise) test.top = Clamp16(test.top - (test.bottom - test.top) / 2);
    if (CoveredBy(&rect, &test) >= minimumPercent) return i;
  }
  return -1;
}

// Gives the stretch of text the cached lines cover, which can be just the visible part of the
// paragraph. Returns the number of lines; with none, start and length are both 0.
long TParagraphView::GetCachedRange(int64_t* start, int64_t* length) {
  long count = LineCount();
  if (count == 0) {
    *start = 0;
    *length = 0;
    return 0;
  }
  *start = LineAt(lineInfoCache, 0)->start;
  *length = LineAt(lineInfoCache, count - 1)->end - *start;
  return count;
}

// Gives the rectangle of the character at an offset. With lines cached it looks up the line, then
// the run, then the place in the run; without lines it builds an empty position from the first
// style.
void TParagraphView::OffsetToBounds(int64_t offset, Rect* bounds) {
  EnsureCaches();
  if (LineCount() == 0) {
    RefVar styles(GetStyles());
    RefVar style(IsArray(styles) && Length(styles) >= 2 ? GetArraySlotRef(styles.Get(), 1) : styles.Get());
    long ascent = 0, descent = 0;
    StyleAscentDescent(this, style, &ascent, &descent);
    long height = ascent + descent;
    long spacing = lineSpacing != 0 ? static_cast<long>(lineSpacing) : height;
    bounds->left = bounds->right =
        static_cast<int16_t>(LeftEdgeOfEmptyLine(viewBounds, static_cast<long>(viewJustify)));
    // The text stands at the bottom of its line spacing: with spacing 20 and ascent plus descent
    // 14, the rectangle goes from 6 to 20 below the view's top.
    bounds->top = Clamp16(viewBounds.top + (spacing - height));
    bounds->bottom = Clamp16(viewBounds.top + spacing);
    return;
  }
  offset = std::clamp<int64_t>(offset, 0, TextLength());
  const LineInfo* line = LineAt(lineInfoCache, FindLineContainingCharOffset(offset));
  long kind = kRunKindInRun;
  intptr_t* run = FindTextRunContainingCharOffset(line, offset, &kind);
  OffsetInRunToBounds(offset, line, run != nullptr ? static_cast<long>(*run) : 0, kind, bounds);
}

// Works in three stages: settle which offset the caret stands at, find the rectangle there down to
// the baseline, and narrow it to the caret. An offset outside the cached lines gives a caret
// marked with kNoCaret.
void TParagraphView::OffsetToCaret(long offset, Rect* caret) {
  EnsureCaches();
  int64_t first = 0, span = 0;
  long count = GetCachedRange(&first, &span);
  int64_t length = TextLength();
  RefVar text(Text());
  int64_t at = offset;
  const LineInfo* last = count > 0 ? LineAt(lineInfoCache, count - 1) : nullptr;
  // A final return whose empty line found no room was left out of the last line: the end of the text
  // then stands at the end of that line, before the return.
  if (last != nullptr && at == length && last->end == length - 1 &&
      StringCharAt(text, length - 1) == kMappingReturnChar)
    at = last->end;
  if (at < first || at > first + span) {
    caret->top = caret->bottom = kNoCaret;
    return;
  }
  if (last != nullptr) {
    bool emptyLineAfterReturn = false;
    // More text follows the last cached line. Its end is used, or the place before its return, so
    // that the caret stays on this line and not on the one that is not cached.
    if (at > last->end || (at == last->end && length > last->end)) {
      at = last->end;
      if (at > 0 && StringCharAt(text, at - 1) == kMappingReturnChar) --at;
    } else if (at == last->end && at == length && length > 0 &&
               StringCharAt(text, length - 1) == kMappingReturnChar) {
      // The caret goes on the empty line after the return, unless that line's middle lies below a view
      // that does not grow with its text; then it stays before the return.
      long top = last->bounds.bottom;
      long bottom = last->bounds.bottom + static_cast<long>(last->nextBaselineGap);
      // With the last line ending at 100 and a gap of 20, the empty line runs from 100 to 120 and
      // its middle is 110. A view ending at 115 still gets the caret there, and the last step cuts
      // it off at 115.
      if (HasCalculateBounds() || (top + bottom) / 2 < viewBounds.bottom)
        emptyLineAfterReturn = true;
      else
        --at;
    }
    if (emptyLineAfterReturn) {
      caret->left = static_cast<int16_t>(LeftEdgeOfEmptyLine(viewBounds, static_cast<long>(viewJustify)));
      caret->top = last->bounds.bottom;
      caret->bottom = Clamp16(last->bounds.bottom + last->nextBaselineGap);
    } else {
      OffsetToBounds(at, caret);
      long lineIndex = FindLineContainingCharOffset(at);
      const LineInfo* line = LineAt(lineInfoCache, lineIndex);
      // The caret ends on the baseline, so the descent that OffsetToBounds included is taken off.
      caret->bottom = Clamp16(line->bounds.bottom - line->descent);
    }
  } else {
    OffsetToBounds(at, caret);
    RefVar styles(GetStyles());
    // Without lines there is no line info to give the descent, so it is measured from the style at
    // the offset.
    RefVar style(::GetStyleAtOffset(styles, std::max<int64_t>(at, 0), nullptr, nullptr));
    long ascent = 0, descent = 0;
    StyleAscentDescent(this, style, &ascent, &descent);
    caret->bottom = Clamp16(caret->bottom - descent);
  }
  // Two pixels wide, within the view.
  long left = std::min<long>(std::max<long>(caret->left - 1, viewBounds.left), viewBounds.right - 3);
  caret->left = Clamp16(left);
  caret->right = Clamp16(left + 2);
  if (!HasCalculateBounds() && caret->bottom > viewBounds.bottom) caret->bottom = viewBounds.bottom;
}

// Turns a point into a text offset: character picks the character under the point, otherwise the
// nearest gap between characters is used. The optional results are written only on success; a
// return of -1 leaves them as they were.
int64_t TParagraphView::PointToOffset(Point point, long mode, bool character, Rect* bounds, long* lineIndex,
                                      long* text, bool* inGap) {
  EnsureCaches();
  Point at = point;
  long index = FindLineContainingPoint(&at, mode);
  if (index < 0) return -1;
  const LineInfo* line = LineAt(lineInfoCache, index);
  bool asked = bounds != nullptr || lineIndex != nullptr || text != nullptr || inGap != nullptr;
  // A caller that asks for no details gets the start or end of the line for a point in its
  // margins. One that asks for any needs a real object or tab, so the search goes on with the
  // point moved onto the line.
  if (!asked && !PtInRect(point, &line->bounds)) return PointInMarginsToOffset(point, line);
  int64_t gapOffset = -1;
  intptr_t* run = FindTextRunContainingCoordinate(line, at.h, &gapOffset);
  if (run == nullptr && gapOffset < 0) return -1;
  long object = run != nullptr ? static_cast<long>(*run) : 0;
  Rect found{};
  int64_t result = 0;
  bool gap = gapOffset >= 0;
  if (!gap) {
    long charIndex = character ? CoordToChar(object, at.h) : CoordToInterCharGap(object, at.h);
    // The index may equal the object's length, which stands for the position after its last
    // character; CharBounds then gives no width.
    charIndex = std::clamp<long>(charIndex, 0, TextObjLength(object));
    CharBounds(line, object, charIndex, &found);
    result = TextObjOffset(object) + charIndex;
  } else {
    RefVar tabs(Tabs());
    TabBounds(line, gapOffset, object, tabs, &found);
    result = gapOffset;
  }
  if (bounds != nullptr) *bounds = found;
  if (lineIndex != nullptr) *lineIndex = index;
  if (text != nullptr) *text = object;
  if (inGap != nullptr) *inGap = gap;
  return result;
}

// Finds the word under a point as a half-open range of text offsets. It uses the line cache as it
// stands, so the caller fills it beforehand, as PointToCaret does. A result of false leaves the
// outputs unset.
bool TParagraphView::PointToWord(Point point, int64_t* wordStart, int64_t* wordEnd, long mode,
                                 long* lineIndex, long* text, bool* inGap) {
  Point at = point;
  long index = FindLineContainingPoint(&at, mode);
  if (index < 0) return false;
  const LineInfo* line = LineAt(lineInfoCache, index);
  int64_t gapOffset = -1;
  intptr_t* run = FindTextRunContainingCoordinate(line, at.h, &gapOffset);
  if (run == nullptr && gapOffset < 0) return false;
  long object = run != nullptr ? static_cast<long>(*run) : 0;
  bool gap = gapOffset >= 0;
  // A tab counts as a word of its own, one character long.
  if (gap) {
    *wordStart = gapOffset;
    *wordEnd = gapOffset + 1;
  } else {
    RefVar chars(Text());
    int64_t runStart = TextObjOffset(object);
    int64_t length = TextLength();
    if (!IsString(chars) || runStart > length) return false;
    long charIndex = std::clamp<long>(CoordToChar(object, at.h), 0, TextObjLength(object));
    std::span<const uint8_t> table;
    RefVar breaks(wordBreakTable.Get());
    // A break table is used if it is a binary that is not a string; otherwise the span stays
    // empty.
    if (IsBinary(breaks) && !IsString(breaks))
      table = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(BinaryData(breaks.Get())),
                                       static_cast<size_t>(Length(breaks)));
    long start = 0, end = 0;
    // The search gets the text from the start of the run to the end of the paragraph, and its
    // results are relative to that start. A word may therefore end beyond the run.
    const UniChar* base = reinterpret_cast<const UniChar*>(BinaryData(chars.Get())) + runStart;
    FindWordBreaks(base, static_cast<long>(length - runStart), charIndex, true, table, &start, &end);
    *wordStart = runStart + start;
    *wordEnd = runStart + end;
  }
  if (lineIndex != nullptr) *lineIndex = index;
  if (text != nullptr) *text = object;
  if (inGap != nullptr) *inGap = gap;
  return true;
}

// Chooses the nearer end of the word by a percentage of its width. A threshold of 0 or more is
// measured from the left edge, a negative one from the right edge. Returns -1 when there is no
// word.
int64_t TParagraphView::PointToWordBoundary(Point point, long mode, long thresholdPercent, long* lineIndex,
                                            long* text, bool* inGap) {
  int64_t start = 0, end = 0;
  long index = -1, object = 0;
  bool gap = false;
  if (!PointToWord(point, &start, &end, mode, &index, &object, &gap)) return -1;
  if (lineIndex != nullptr) *lineIndex = index;
  if (text != nullptr) *text = object;
  if (inGap != nullptr) *inGap = gap;
  const LineInfo* line = LineAt(lineInfoCache, index);
  long left = 0, right = 0;
  if (gap) {
    RefVar tabs(Tabs());
    Rect tab{};
    TabBounds(line, start, object, tabs, &tab);
    left = tab.left;
    right = tab.right;
  } else {
    int64_t base = TextObjOffset(object);
    long count = TextObjLength(object);
    Point edge{};
    // Both ends are held within the object, because edges can only be asked for inside it. The
    // width then covers just this part of a word that runs on, while the returned end is the true
    // one.
    CharLeftEdge(object, static_cast<long>(std::clamp<int64_t>(start - base, 0, count)), &edge);
    left = edge.h;
    CharLeftEdge(object, static_cast<long>(std::clamp<int64_t>(end - base, 0, count)), &edge);
    right = edge.h;
  }
  long width = right - left;
  // A word without width has no nearer side, and the divisions below would divide by zero.
  if (width == 0) return start;
  // For a word from 100 to 140 and a threshold of 50, a point at 118 gives 45 and the start, and
  // one at 120 gives 50 and the end. With -25, a point at 132 gives 20 from the right and so the
  // end.
  if (thresholdPercent >= 0) return (point.h - left) * 100 / width < thresholdPercent ? start : end;
  return (right - point.h) * 100 / width < -thresholdPercent ? end : start;
}

// Tells whether a rectangle below the text belongs to a new line there. It accepts one that starts
// within a line height of the text; further down it compares with the last added word, if that was
// in this view.
bool TParagraphView::WordOnLineBelowParagraph(const Rect& rect, Point point) {
  long textBottom = textBounds.bottom;
  bool here = gLastAddedWordView == this && gLastAddedWordBox.top != kNoCaret;
  long boxHeight = gLastAddedWordBox.bottom - gLastAddedWordBox.top;
  // A tall last word makes the accepted strip taller than the normal line height.
  long extent = std::max<long>(static_cast<long>(lineHeight), here ? boxHeight : 0);
  if (rect.top >= textBottom && rect.top < textBottom + extent) return true;
  if (rect.top < textBottom || !here || rect.top == kNoCaret) return false;
  long middle = gLastAddedWordBox.bottom - boxHeight / 2;
  long rectHeight = rect.bottom - rect.top;
  // Writing just below the last word: for a box ending at 120 and heights of 20 and 30, a top of
  // 150 is 30 away, less than 30 + 10, and is accepted.
  if (rect.top > middle && rect.top - gLastAddedWordBox.bottom < std::max(rectHeight, boxHeight) + 10)
    return true;
  // Writing to the right of the last word on the same level: it may overlap the word's right edge
  // by less than 5 pixels, and its point must be within 18 pixels of the word's base vertically.
  return rect.left > gLastAddedWordBox.right - 5 && rect.left <= gLastAddedWordBox.right + 1000 &&
         std::labs(static_cast<long>(point.v) - gLastAddedWordBase.v) < 19;
}

// Starts with the caret marked as absent, so a plain return anywhere below means that the tap sets
// none. A tap on a line snaps to the nearer word boundary; a tap off the text may open a new line
// beneath it.
void TParagraphView::PointToCaret(Point& point, Rect* caret, Rect* strokeBounds) {
  caret->top = caret->bottom = kNoCaret;
  EnsureCaches();
  int64_t length = TextLength();
  if (length == 0) {
    OffsetToCaret(0, caret);
    return;
  }
  long spacing = lineSpacing != 0 ? static_cast<long>(lineSpacing) : static_cast<long>(lineHeight);
  long lineIndex = -1;
  int64_t boundary = PointToWordBoundary(point, kLineFindAnyH, 50, &lineIndex, nullptr, nullptr);
  TParagraphHilite* hilite = FirstParagraphHilite(this);
  if (boundary >= 0) {
    if (hilite != nullptr) {
      RefVar first(FirstHilite());
      if (IsCompletelyHilited(first)) return;
      // A tap within the hilite puts the caret at its start.
      if (boundary >= hilite->start && boundary <= hilite->end) boundary = hilite->start;
      long startLine = FindLineContainingCharOffset(hilite->start);
      // When the hilite runs to the end of the text, a tap below its first line shows no caret.
      if (hilite->end >= length && startLine >= 0 &&
          point.v > LineAt(lineInfoCache, startLine)->bounds.bottom)
        return;
    }
    int64_t at = boundary;
    // The end of a line is also the start of the next, where the caret would be drawn. For a
    // tapped line from 0 to 12 the boundary 12 becomes 11, which keeps the caret on that line. At
    // the end of the text no line follows.
    if (lineIndex >= 0 && boundary == LineAt(lineInfoCache, lineIndex)->end && boundary != length) --at;
    OffsetToCaret(static_cast<long>(at), caret);
    return;
  }
  // Off the text: a tap just below it starts a new line.
  long count = LineCount();
  if (count == 0) return;
  // Without strokes the tap stands for a rectangle of one pixel just above the point.
  Rect test{static_cast<int16_t>(point.v - 1), point.h, point.v, static_cast<int16_t>(point.h + 1)};
  if (strokeBounds != nullptr) {
    test = *strokeBounds;
    // The strokes keep their size, but their top left corner is moved to the point before the
    // test.
    OffsetRect(&test, point.h - strokeBounds->left, point.v - strokeBounds->top);
  }
  if (!WordOnLineBelowParagraph(test, point)) return;
  // Less than half a line is left under the text, so a new line needs a view that grows with its
  // contents.
  if (textBounds.bottom + spacing / 2 > viewBounds.bottom) {
    if (!HasCalculateBounds()) return;
    if (hilite != nullptr && hilite->end >= length &&
        FindLineContainingCharOffset(hilite->start) != FindLineContainingCharOffset(length))
      return;
  }
  const LineInfo* last = LineAt(lineInfoCache, count - 1);
  long left = LeftEdgeOfEmptyLine(viewBounds, static_cast<long>(viewJustify));
  // For right-justified text the empty line begins at the view's right edge; three pixels less
  // leaves room for a caret of two.
  if (left == viewBounds.right) left -= 3;
  caret->left = Clamp16(left);
  caret->right = Clamp16(left + 2);
  caret->top = textBounds.bottom;
  caret->bottom = Clamp16(last->bounds.bottom + last->nextBaselineGap);
}

// The inherited move comes first because UpdateCachedBounds compares the caches with the view's
// new position.
void TParagraphView::SimpleOffset(Point delta, bool fromParent) {
  TView::SimpleOffset(delta, fromParent);
  UpdateCachedBounds();
}

void TParagraphView::UpdateCachedBounds() {
  Rect visible{};
  ComputeVisibleRect(&visible);
  long count = LineCount();
  int64_t length = TextLength();
  // Some of the text has no cached line, so the move may have brought unlaid lines into sight, and
  // shifting the old ones would not be enough.
  bool partial = count == 0
                     ? length > 0
                     : LineAt(lineInfoCache, 0)->start > 0 || LineAt(lineInfoCache, count - 1)->end < length;
  if (Overlaps(&viewBounds, &visible) && partial && cachesUsable) {
    // Sizing to the text is switched off during FixupBBox, and the old setting returns even if it
    // throws.
    uint8_t saved = calculateBounds;
    calculateBounds = 0;
    TExceptionHandler handler;
    Exception* e = handler.Run([&] { FixupBBox(); });
    calculateBounds = saved;
    if (e != nullptr) handler.PassOn();
    // The hilites' areas were measured against the old layout.
    UpdateHiliteArea();
    return;
  }
  // The cached lines still serve, so they are just shifted; the argument is unused because the
  // distance comes from the stored first origin.
  OffsetCachedBounds(Point{0, 0});
}

// Corrects the caller's offset and length in place as well as setting the caret. The length is cut
// to what follows the offset: with 10 characters, offset 8 and length 5 become 8 and 2.
void TParagraphView::SetCaretOffset(long* offset, long* length) {
  long textLength = static_cast<long>(TextLength());
  // -1 and offsets past the end stand for the end; any other negative offset is the start.
  if (*offset == -1 || *offset > textLength)
    *offset = textLength;
  else if (*offset < 0)
    *offset = 0;
  if (*length < 0) *length = 0;
  if (*length > textLength - *offset) *length = textLength - *offset;
  caretOffset = *offset;
}

void (*gParagraphInkWordMetrics)(const RefVar& inkWord, long* ascent, long* height) = nullptr;

// Returns the style at the offset, whether or not it is ink. The bounds are written only for an
// ink word, so a caller has to check the result before using them. Without a line or the metrics
// hook they stay the character's rectangle.
Ref TParagraphView::GetInkRefAndBounds(int64_t offset, Rect* bounds) {
  RefVar style(GetStyleAtOffset(offset, nullptr, nullptr));
  if (!IsInkWord(style.Get())) return style.Get();
  OffsetToBounds(offset, bounds);
  long index = FindLineContainingCharOffset(offset);
  long ascent = 0;
  long height = 0;
  if (index < 0 || gParagraphInkWordMetrics == nullptr) return style.Get();
  gParagraphInkWordMetrics(style, &ascent, &height);
  // The ink stands on the line's baseline at its own scaled size.
  const LineInfo* line = LineAt(lineInfoCache, index);
  bounds->top = static_cast<int16_t>(bounds->top + line->nextBaselineGap - ascent);
  bounds->bottom = static_cast<int16_t>(bounds->top + height);
  return style.Get();
}
