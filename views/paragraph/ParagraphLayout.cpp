// The paragraph view's layout: the style-record cache, the filling of the text-object and line-info
// caches with `LineLoop`, the lines kept, the text bounds, and the geometry of runs, characters and tabs.
#include <algorithm>
#include <new>

#include "base/CharCase.h"
#include "base/Exceptions.h"
#include "base/Memory.h"
#include "objects/ArraySlots.h"
#include "objects/RichStrings.h"
#include "views/paragraph/ParagraphView.h"
#include "views/paragraph/StyleRuns.h"

namespace {

constexpr long kPrintViewClass = 94;
constexpr long kRemoteViewClass = 88;
// Style-run lengths reach text objects as signed 16-bit counts: a longer run is split into pieces of
// this many characters at most, which share its style record.
constexpr int64_t kMaxRunPiece = 32767;
// A size of 12 in 16.16 fixed point, the form in which style records hold their size.
constexpr Fixed kSmallInkSize = 12 << 16;
constexpr UniChar kTabChar = 9;
constexpr UniChar kReturnChar = 13;

}  // namespace

// Builds the style records in one of two forms. A single style uses the record inside the view and
// leaves *runLengths null. A style array gets one record for each run and two parallel lists, of
// record pointers and piece lengths. The caller owns the length list and must dispose of it; the
// rest belongs to the view until DestroyStyleRecordCache.
void TParagraphView::CreateStyleRecordCache(int16_t** runLengths) {
  *runLengths = nullptr;
  DestroyStyleRecordCache();
  RefVar styles(GetStyles());
  RefVar defaultSpec(GetDefaultViewStyle());
  if (!IsArray(styles)) {
    // DestroyStyleRecordCache leaves the contents of the built-in record alone, so the old ones
    // are disposed of here before it is filled again.
    DisposeStyleRecord(&singleStyleRecord);
    CreateParagraphStyleRecord(styles, &singleStyleRecord, textFlags, defaultSpec);
    singleStyleList[0] = &singleStyleRecord;
    singleStyleList[1] = nullptr;
    styleRecordCache = singleStyleList;
    return;
  }
  // Counting the pieces first gives the exact size of both lists. A run of 70000 characters takes
  // 3 pieces (32767, 32767 and 4466), and an empty run still takes one.
  long runs = StyleRunCount(styles.Get());
  long pieces = 0;
  for (long i = 0; i < runs; ++i)
    pieces += static_cast<long>(
        std::max<int64_t>((StyleRunLength(styles.Get(), i) + kMaxRunPiece - 1) / kMaxRunPiece, 1));
  long records = std::max(runs, 1L);
  auto* array = new (std::nothrow) StyleRecord[static_cast<size_t>(records)];
  // One pointer more than there are pieces is allocated for the null that ends the list.
  auto** pointers = reinterpret_cast<StyleRecord**>(
      NewPtrClear(static_cast<Size>((std::max(pieces, 1L) + 1) * sizeof(StyleRecord*))));
  auto* lengths =
      reinterpret_cast<int16_t*>(NewPtrClear(static_cast<Size>(std::max(pieces, 1L) * sizeof(int16_t))));
  // Whatever was obtained is released before the error is raised, and the view's fields are still
  // unset, so they do not point at freed memory.
  if (array == nullptr || pointers == nullptr || lengths == nullptr) {
    delete[] array;
    if (pointers != nullptr) DisposPtr(reinterpret_cast<Ptr>(pointers));
    if (lengths != nullptr) DisposPtr(reinterpret_cast<Ptr>(lengths));
    OutOfMemory();
  }
  styleRecordArray = array;
  styleRecordCount = records;
  styleRecordCache = pointers;
  *runLengths = lengths;
  RefVar text(Text());
  long piece = 0;
  int64_t start = 0;
  for (long i = 0; i < runs; ++i) {
    RefVar style(GetArraySlotRef(styles.Get(), 2 * i + 1));
    CreateParagraphStyleRecord(style, &array[i], textFlags, defaultSpec);
    int64_t length = StyleRunLength(styles.Get(), i);
    // A space after small ink does not make the line taller.
    if (length == 1 && i > 0 && array[i].size > kSmallInkSize && IsWhiteSpace(StringCharAt(text, start)) &&
        IsInkWordRecord(&array[i - 1]) && array[i - 1].size <= kSmallInkSize)
      array[i].size = kSmallInkSize;
    int64_t left = length;
    // The loop runs at least once, so a run of length 0 still fills the piece counted for it and
    // the lists stay in step.
    do {
      int64_t take = std::min(left, kMaxRunPiece);
      pointers[piece] = &array[i];
      lengths[piece] = static_cast<int16_t>(take);
      ++piece;
      left -= take;
    } while (left > 0);
    start += length;
  }
  pointers[piece] = nullptr;
}

void TParagraphView::DestroyStyleRecordCache() {
  // The single-style list is part of the view and was not allocated, so it is only detached.
  if (styleRecordCache == nullptr || styleRecordCache == singleStyleList) {
    styleRecordCache = nullptr;
    return;
  }
  // Disposal goes through the record array, not the pointer list: several pieces of a long run
  // point at the same record, which would otherwise be disposed of repeatedly.
  for (long i = 0; i < styleRecordCount; ++i)
    DisposeStyleRecord(&styleRecordArray[i]);
  delete[] styleRecordArray;
  styleRecordArray = nullptr;
  styleRecordCount = 0;
  DisposPtr(reinterpret_cast<Ptr>(styleRecordCache));
  styleRecordCache = nullptr;
}

void TParagraphView::ClearAllCaches() {
  DestroyStyleRecordCache();
  int64_t length = TextLength();
  InitializeTextObjectCache(&textObjectCache, length, &textOptions);
  InitializeLineInfoCache(&lineInfoCache, length);
}

// Does nothing while cachesUsable is 0, which CreateAllCaches uses to keep a bounds change from
// starting another fill.
void TParagraphView::RefillAllCaches() {
  if (!cachesUsable) return;
  ClearAllCaches();
  int16_t* lengths = nullptr;
  CreateStyleRecordCache(&lengths);
  // The piece lengths are needed only during the fill. They are released whether it succeeds or
  // throws, and the exception is passed on afterwards.
  TExceptionHandler handler;
  Exception* e = handler.Run([&] { FillAllCaches(lengths); });
  if (lengths != nullptr) DisposPtr(reinterpret_cast<Ptr>(lengths));
  if (e != nullptr) handler.PassOn();
}

// Finds the area in which lines are worth keeping: the view's own bounds, or the parent's bounds
// cut down by its ancestors. The climb ends at the root, a print view or a remote view, whose own
// bounds are still applied.
void TParagraphView::ComputeVisibleRect(Rect* visible) {
  if ((textFlags & kTextFlagKeepOwnBounds) || parent == nullptr || IsRootView(this)) {
    *visible = viewBounds;
    return;
  }
  *visible = parent->viewBounds;
  TView* ancestor = parent;
  while (!IsRootView(ancestor) && !ancestor->DerivedFrom(kPrintViewClass) &&
         !ancestor->DerivedFrom(kRemoteViewClass)) {
    ancestor = ancestor->parent;
    SectRect(visible, &ancestor->viewBounds, visible);
  }
}

// Lays out the text line by line and keeps line infos and text objects just for lines that overlap
// the visible rectangle. Skipped lines still count for the text offsets, baselines and bounds. The
// object cache stays packed: keptRuns is both the number of kept objects and the index of the next
// line's first one.
void TParagraphView::FillAllCaches(int16_t* runLengths) {
  // 1. The visible rectangle and the loop.
  Rect visible{};
  ComputeVisibleRect(&visible);
  LineLoop loop(this, &textObjectCache, styleRecordCache, runLengths);
  Rect accumulated{-32768, 0, 0, 0};
  int64_t previousEnd = 0;
  long keptRuns = 0;
  long keptLines = 0;
  long laidOut = 0;
  long keptObjects = 0;
  LineInfo* lastKept = nullptr;
  long runCount = 0, gap = 0, descent = 0, lineAscent = 0, lineDescent = 0;
  Rect lineRect{};
  Rect lastRect{};
  long lastDescent = 0;
  long lastLineDescentValue = 0;
  // 2-5. Lines until there is no more text or room.
  while (loop.AddNextLine(&runCount, &gap, &descent, &lineAscent, &lineDescent, &lineRect)) {
    int64_t position = loop.Position();
    Rect test = lineRect;
    // Only the vertical position decides, so a line scrolled out sideways is still kept.
    test.left = visible.left;
    test.right = visible.right;
    bool kept = Overlaps(&test, &visible);
    // With kTextFlagKeepOwnBounds a line that would be cut off at the bottom is dropped instead of
    // shown in part.
    if (kept && (textFlags & kTextFlagKeepOwnBounds) && lineRect.bottom > visible.bottom) kept = false;
    bool stop = false;
    if (kept) {
      if (CacheLength(lineInfoCache) >= CacheMaxLength(lineInfoCache))
        GrowLineInfoCache(&lineInfoCache, kCacheGrowth);
      auto* line = new LineInfo{};
      // The previous line's end is this line's start, so the lines cover the text without gaps.
      line->start = previousEnd;
      line->end = position;
      RefVar text(Text());
      line->endsInSpace = position > 0 && IsWhiteSpace(StringCharAt(text, position - 1)) ? 1 : 0;
      // firstRun and endRun form a half-open range of indexes into textObjectCache; a line made up
      // of tabs alone can have an empty one.
      line->firstRun = keptRuns;
      line->endRun = keptRuns + runCount;
      line->nextBaselineGap = gap;
      line->descent = descent;
      line->bounds = lineRect;
      lineInfoCache[keptLines++] = reinterpret_cast<intptr_t>(line);
      lastKept = line;
      keptRuns += runCount;
      keptObjects += runCount;
    } else {
      // The line's text objects go; its text is skipped above the window, and below it the fill ends
      // unless the view sizes itself to all its text.
      for (long i = loop.RunIndex() - runCount + 1; i <= loop.RunIndex(); ++i) {
        DestroyCachedTextObject(TextObjectAt(textObjectCache, i), &textOptions);
        textObjectCache[i] = 0;
      }
      loop.StepBackRuns(runCount);
      // A dropped line whose bottom is still at or above the top of the window lets the loop go
      // on, because visible lines may follow.
      if (lineRect.bottom > visible.top && !calculateBounds) stop = true;
    }
    // Moved on for dropped lines too, so that the first kept line starts at its true text offset.
    previousEnd = position;
    lineHeight = lineRect.bottom - lineRect.top;
    // Taken from the first line laid out, even if it lies above the window and is not kept.
    if (laidOut == 0) {
      firstBaseline = static_cast<int16_t>(lineRect.bottom - descent);
      firstLineAscent = static_cast<int16_t>(lineAscent);
    }
    Union(&accumulated, &lineRect);
    lastRect = lineRect;
    lastDescent = descent;
    lastLineDescentValue = lineDescent;
    ++laidOut;
    // The test comes last, so the line that ends the fill still enters the accumulated bounds and
    // the last-line measures.
    if (stop) break;
  }
  // A line left unfinished when the room ran out is not reported: its text objects go too.
  for (long i = keptRuns, used = CacheLength(textObjectCache); i < used; ++i) {
    DestroyCachedTextObject(TextObjectAt(textObjectCache, i), &textOptions);
    textObjectCache[i] = 0;
  }
  if (laidOut > 0) {
    lastBaseline = static_cast<int16_t>(lastRect.bottom - lastDescent);
    lastLineDescent = static_cast<int16_t>(lastLineDescentValue);
  }
  // 6. A final return whose empty line has no room ends the last visible line.
  RefVar text(Text());
  int64_t textLength = TextLength();
  bool endsInReturn = previousEnd > 0 && StringCharAt(text, previousEnd - 1) == kReturnChar;
  // With 12 characters ending in a return, the last line's end goes from 12 to 11. OffsetToCaret
  // recognizes this state by the end being one less than the text length and puts the caret before
  // the return.
  if (textLength > 0 && previousEnd == textLength && endsInReturn && !HasCalculateBounds() &&
      lastKept != nullptr && loop.CurrentLineFitsInBounds() == 2)
    lastKept->end -= 1;
  // 7. The first text object's origin relative to the view.
  if (keptObjects > 0) {
    Point origin{};
    GetTextObjBaseline(TextObjectAt(textObjectCache, 0), &origin);
    // Stored relative to the view, so that OffsetCachedBounds can tell later how far the view has
    // moved since the layout.
    firstOriginV = static_cast<int16_t>(origin.v - viewBounds.top);
    firstOriginH = static_cast<int16_t>(origin.h - viewBounds.left);
  }
  // 8. The text bounds.
  if (laidOut == 0) {
    // With nothing laid out the bounds keep the view's top and height but have no width.
    textBounds = viewBounds;
    textBounds.right = textBounds.left;
  } else {
    textBounds = accumulated;
    // A view that does not size itself stops laying out below its window, so the accumulated
    // bottom says nothing about the whole text; the view's height is used instead.
    if (!calculateBounds)
      textBounds.bottom = static_cast<int16_t>(textBounds.top + (viewBounds.bottom - viewBounds.top));
  }
  // The empty line after a final return has no line info of its own, so its height is added here.
  if (endsInReturn) textBounds.bottom = static_cast<int16_t>(textBounds.bottom + lineHeight);
  // Slanted letters lean out past their advance width. The 10 extra pixels are given only where
  // the parent has room for them.
  if (hasSlantedFace && parent != nullptr && textBounds.right + 10 <= parent->viewBounds.right)
    textBounds.right = static_cast<int16_t>(textBounds.right + 10);
  // 9. The caret stays within the text.
  if (caretOffset > textLength) caretOffset = textLength;
}

// Fills the caches and, for a view that sizes itself, writes bounds that fit the text. The right
// edge follows the text only with kTextFlagWidthFollowsText.
void TParagraphView::CreateAllCaches() {
  RefillAllCaches();
  if (HasCalculateBounds()) {
    Rect wanted = viewBounds;
    wanted.bottom = textBounds.bottom;
    if (textFlags & kTextFlagWidthFollowsText) wanted.right = textBounds.right;
    // textBounds and viewBounds share one coordinate system; WriteBounds is given the rectangle
    // relative to the parent's contents.
    Point origin = parent->ContentsOrigin();
    OffsetRect(&wanted, -origin.h, -origin.v);
    uint8_t usable = cachesUsable;
    // While this is 0 RefillAllCaches returns at once, so a refill caused by the new bounds cannot
    // throw away the layout just made. The old value comes back even when WriteBounds throws.
    cachesUsable = 0;
    TExceptionHandler handler;
    Exception* e = handler.Run([&] { WriteBounds(wanted); });
    cachesUsable = usable;
    if (e != nullptr) handler.PassOn();
  }
}

// Ignores its argument and works out the shift from where the first object is and where it should
// be. With the view's left at 50, firstOriginH 5 and the object at 25, the shift is 30. A second
// call finds 0 and changes nothing, so repeated calls do not add up.
void TParagraphView::OffsetCachedBounds(Point) {
  if (CacheLength(lineInfoCache) == 0 || CacheLength(textObjectCache) == 0) return;
  Point origin{};
  GetTextObjBaseline(TextObjectAt(textObjectCache, 0), &origin);
  long dh = viewBounds.left + firstOriginH - origin.h;
  long dv = viewBounds.top + firstOriginV - origin.v;
  if (dh == 0 && dv == 0) return;
  for (long i = 0; i < CacheLength(lineInfoCache); ++i)
    OffsetRect(&LineAt(lineInfoCache, i)->bounds, dh, dv);
  for (long i = 0; i < CacheLength(textObjectCache); ++i) {
    long text = TextObjectAt(textObjectCache, i);
    Point at{};
    GetTextObjBaseline(text, &at);
    at.h = static_cast<int16_t>(at.h + dh);
    at.v = static_cast<int16_t>(at.v + dv);
    SetTextObjBaseline(text, at);
  }
  OffsetRect(&textBounds, dh, dv);
}

// Handles points outside a line's text: above or to the left gives its start, otherwise its end.
// After a trailing space the result is one less, because the end offset already belongs to the
// next line: a line from 0 to 6 ending in a space gives 5.
int64_t PointInMarginsToOffset(Point point, const LineInfo* line) {
  if (point.v < line->bounds.top || point.h <= line->bounds.left) return line->start;
  if (PtInRect(point, &line->bounds)) return line->end;
  return line->endsInSpace ? line->end - 1 : line->end;
}

void CharBounds(const LineInfo* line, long text, long index, Rect* bounds) {
  long length = TextObjLength(text);
  // An index equal to the length is allowed and gives a rectangle of no width at the object's
  // trailing edge.
  index = std::clamp(index, 0L, length);
  Point left{};
  CharLeftEdge(text, index, &left);
  Point right = left;
  if (index < length) CharLeftEdge(text, index + 1, &right);
  bounds->top = line->bounds.top;
  bounds->bottom = line->bounds.bottom;
  bounds->left = left.h;
  bounds->right = right.h;
}

// Works out where the tab at offset lies, given the text object before it, or 0 if the tabs start
// the line. Tabs have no text object, so their places are counted from the end of that object.
// Returns the tab's right edge as well.
long TabBounds(const LineInfo* line, int64_t offset, long text, const RefVar& tabs, Rect* bounds) {
  long x = line->bounds.left;
  int64_t from = line->start;
  if (text != 0) {
    Rect objectBounds{};
    GetTextObjBounds(text, &objectBounds);
    x = objectBounds.right;
    from = TextObjOffset(text) + TextObjLength(text);
  }
  long index = 0;
  long stop = FindNextTabStop(tabs, line->bounds.left, x, &index);
  long left = x;
  // Each tab before this one moves the left edge on to its stop (bounded by the line's characters).
  for (int64_t o = from; o < offset && o < line->end; ++o) {
    left = stop;
    ++index;
    stop = TabStopPosition(tabs, line->bounds.left, index);
  }
  bounds->top = line->bounds.top;
  bounds->bottom = line->bounds.bottom;
  bounds->left = static_cast<int16_t>(left);
  bounds->right = static_cast<int16_t>(stop);
  return stop;
}

// Returns the cache slot of the object holding the offset. For a tab or a position after the
// objects it gives the object before it, or null if there is none. OffsetInRunToBounds needs the
// kind together with the slot, since a null slot alone does not tell a leading tab from an empty
// line.
intptr_t* TParagraphView::FindTextRunContainingCharOffset(const LineInfo* line, int64_t offset, long* kind) {
  *kind = kRunKindInRun;
  if (offset < 0) return nullptr;
  for (int64_t i = line->firstRun; i < line->endRun; ++i) {
    long text = TextObjectAt(textObjectCache, static_cast<long>(i));
    int64_t start = TextObjOffset(text);
    // This is the first object ending beyond the offset. If it also starts beyond it, the offset
    // falls in the gap before it, and gaps hold tabs.
    if (start + TextObjLength(text) > offset) {
      if (start <= offset) return &textObjectCache[i];
      *kind = kRunKindTab;
      return i > line->firstRun ? &textObjectCache[i - 1] : nullptr;
    }
  }
  RefVar text(Text());
  *kind = StringCharAt(text, offset) == kTabChar ? kRunKindTab : kRunKindAfterRuns;
  return line->endRun > line->firstRun ? &textObjectCache[line->endRun - 1] : nullptr;
}

// The result has two forms. A hit on an object returns its slot with *offset at -1. A hit on a tab
// sets *offset to a text offset and returns the object before the gap, possibly null. A null
// result with -1 means the point is outside the line.
intptr_t* TParagraphView::FindTextRunContainingCoordinate(const LineInfo* line, long h, int64_t* offset) {
  *offset = -1;
  if (h < line->bounds.left || h >= line->bounds.right) return nullptr;
  RefVar tabs(Tabs());
  for (int64_t i = line->firstRun; i < line->endRun; ++i) {
    long text = TextObjectAt(textObjectCache, static_cast<long>(i));
    Rect objectBounds{};
    GetTextObjBounds(text, &objectBounds);
    if (objectBounds.right <= h) continue;
    // An object with a nonzero flush also takes hits to the left of its bounds, so no tabs are
    // looked for there.
    if (h >= objectBounds.left || GetTextObjFlush(text) != 0) return &textObjectCache[i];
    // The gap before the object holds tabs: which one is under h.
    long fromH = 0;
    FindNextTabStop(tabs, line->bounds.left, h, &fromH);
    long fromObject = 0;
    // The object starts exactly on a stop, so the search begins one pixel earlier to find that
    // stop and not the one after it. With stops at 50 and 100 and the object at 100 with offset 5,
    // a point at 40 gives 5 - (1 - 0 + 1) = 3, the first of two tabs.
    FindNextTabStop(tabs, line->bounds.left, objectBounds.left - 1, &fromObject);
    int64_t tabOffset = TextObjOffset(text) - (fromObject - fromH + 1);
    intptr_t* previous = i > line->firstRun ? &textObjectCache[i - 1] : nullptr;
    Rect tab{};
    TabBounds(line, tabOffset, previous != nullptr ? static_cast<long>(*previous) : 0, tabs, &tab);
    if (h > tab.left + (objectBounds.left - tab.left) / 2) ++tabOffset;
    *offset = tabOffset;
    return previous;
  }
  // Right of every object: the characters after them are tabs.
  intptr_t* last = line->endRun > line->firstRun ? &textObjectCache[line->endRun - 1] : nullptr;
  long x = line->bounds.left;
  int64_t at = line->start;
  if (last != nullptr) {
    Rect objectBounds{};
    GetTextObjBounds(static_cast<long>(*last), &objectBounds);
    x = objectBounds.right;
    at = TextObjOffset(static_cast<long>(*last)) + TextObjLength(static_cast<long>(*last));
  }
  long index = 0;
  long stop = FindNextTabStop(tabs, line->bounds.left, x, &index);
  // Moves on one tab for each stop at or left of h, but not past the line's last character.
  while (stop <= h && at < line->end - 1) {
    ++at;
    ++index;
    stop = TabStopPosition(tabs, line->bounds.left, index);
  }
  *offset = at;
  return last;
}

void TParagraphView::OffsetInRunToBounds(int64_t offset, const LineInfo* line, long text, long kind,
                                         Rect* bounds) {
  if (kind == kRunKindInRun && text != 0) {
    CharBounds(line, text, static_cast<long>(offset - TextObjOffset(text)), bounds);
    return;
  }
  if (kind == kRunKindTab) {
    RefVar tabs(Tabs());
    TabBounds(line, offset, text, tabs, bounds);
    return;
  }
  // What is left lies after the runs: the rectangle reaches from the end of the line to the view's
  // right edge. A line less than 2 pixels wide counts as empty and starts where the justification
  // puts it.
  bounds->top = line->bounds.top;
  bounds->bottom = line->bounds.bottom;
  bounds->left = line->bounds.right;
  bounds->right = viewBounds.right;
  if (line->bounds.right - line->bounds.left < 2)
    bounds->left = static_cast<int16_t>(LeftEdgeOfEmptyLine(viewBounds, static_cast<long>(viewJustify)));
}
