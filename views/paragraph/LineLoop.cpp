#include <algorithm>
#include <span>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "views/paragraph/ParagraphView.h"

namespace {

constexpr UniChar kTab = 9;
constexpr UniChar kReturn = 13;
constexpr UniChar kSpace = 32;
// A run that fits no character is widened 3 pixels at a time, but never past what a 16-bit coordinate
// can measure.
constexpr long kFirstRunWidening = 3;
constexpr long kMaxRunWidth = 32767;

// A break table binary as the word finder reads it (empty for anything else). Good until the next
// allocation.
std::span<const uint8_t> BreakTable(Ref table) {
  if (!IsBinary(table) || Length(table) <= 0) return {};
  return {reinterpret_cast<const uint8_t*>(BinaryData(table)), static_cast<size_t>(Length(table))};
}

}  // namespace

LineLoop::LineLoop(TParagraphView* view, CacheBlock* cache, StyleRecord** records, int16_t* lengths)
    : paragraph(view),
      textObjectCache(cache),
      styleRecords(records),
      runLengths(lengths),
      sharedOptions(&view->textOptions),
      currentStyle(records) {
  // 1. The text, locked for the life of the loop.
  lockedText = view->Text();
  long length = 0;
  if (NOTNIL(lockedText.Get())) {
    LockRef(lockedText.Get());
    length = static_cast<long>(view->TextLength());
    textStart = reinterpret_cast<const UniChar*>(BinaryData(lockedText.Get()));
  } else {
    static const UniChar kNoText[1] = {0};
    textStart = kNoText;
  }
  cursor = textStart;
  textEnd = textStart + length;
  // 2. The edges.
  const Rect& bounds = view->viewBounds;
  leftEdge = penH = runLeft = bounds.left;
  lineTop = previousBottom = bounds.top;
  rightEdge = (view->textFlags & kTextFlagWidthFollowsText) && view->parent != nullptr
                  ? view->parent->viewBounds.right
                  : bounds.right;
  // 3. The first baseline.
  long spacing = static_cast<long>(view->lineSpacing);
  if (spacing >= 1 && spacing <= 20) {
    baseline = bounds.top + spacing - 3;
  } else if (spacing >= 21) {
    baseline = bounds.top + spacing - 4;
  } else if (view->firstBaselineOffset != 0) {
    baseline = bounds.top + view->firstBaselineOffset;
  } else {
    FontInfo info{};
    if (styleRecords != nullptr && styleRecords[0] != nullptr) GetStyleFontInfo(styleRecords[0], &info);
    baseline = bounds.top + info.ascent;
  }
  // 4. The shared options; text with tabs is always flush left.
  long justify = static_cast<long>(view->viewJustify & 3);
  if (justify != 0 && std::find(textStart, textEnd, kTab) != textEnd) justify = 0;
  InitializeTextOptions(sharedOptions, justify, rightEdge - leftEdge, static_cast<long>(view->transferMode));
  interLineSpacing = view->GetInterLineSpacing();
  requestedSpacing = view->GetRequestedLineSpacing();
  tabStops = view->Tabs();
}

LineLoop::~LineLoop() {
  if (NOTNIL(lockedText.Get())) UnlockRef(lockedText.Get());
}

bool LineLoop::ViewIsFirstLine() const {
  return lineTop == paragraph->viewBounds.top;
}

void LineLoop::TakeOffRunLengths(int64_t count, StyleRecord*** lastStyle) {
  StyleRecord** last = currentStyle;
  if (runLengths != nullptr && count > 0)
    UpdateStyleRunLengths(&runLengths, &currentStyle, &last, count, false);
  if (lastStyle != nullptr) *lastStyle = last;
}

long LineLoop::SkipLeadingTabs(bool* skipped) {
  *skipped = false;
  if (cursor >= textEnd || *cursor != kTab) return 0;
  *skipped = true;
  ++cursor;
  long stop = 0;
  long position = FindNextTabStop(tabStops, leftEdge, penH, &stop);
  while (cursor < textEnd && *cursor == kTab && position < rightEdge) {
    ++cursor;
    ++stop;
    position = TabStopPosition(tabStops, leftEdge, stop);
  }
  return position;
}

long TParagraphView::LineFitsInBounds(long top, long base, long spacing, const StyleRecord* style) {
  if (HasCalculateBounds()) return 0;
  FontInfo info{};
  if (style != nullptr) GetStyleFontInfo(style, &info);
  long h = info.ascent + info.descent;
  long bottomEstimate = spacing < 1 ? top + h : base + info.descent;
  long middle = bottomEstimate - (h >> 1);
  long lower = middle + (spacing < 1 ? h + info.leading : spacing);
  if (lower <= viewBounds.bottom) return 0;
  if (middle <= viewBounds.bottom || top == viewBounds.top) return 1;
  return 2;
}

long LineLoop::CurrentLineFitsInBounds() {
  const StyleRecord* style = nullptr;
  if (currentStyle != nullptr) {
    style = *currentStyle;
    if (style == nullptr && currentStyle != styleRecords) style = currentStyle[-1];
  }
  return paragraph->LineFitsInBounds(lineTop, baseline, interLineSpacing, style);
}

bool LineLoop::AddNextTextRun(bool* lineDone, StyleRecord*** lastStyle) {
  // 1-2. Text left, and room for it.
  if (cursor >= textEnd) return false;
  bool overflowing = false;
  if (!paragraph->HasCalculateBounds()) {
    long fit = CurrentLineFitsInBounds();
    if (fit == 2) return false;
    overflowing = fit == 1;
  }
  // 3-4. Tabs and a return at the cursor.
  *lineDone = false;
  const UniChar* before = cursor;
  bool afterTabs = false;
  long tabPosition = SkipLeadingTabs(&afterTabs);
  bool returnConsumed = false;
  if (cursor < textEnd && *cursor == kReturn) {
    ++cursor;
    returnConsumed = true;
  }
  long width = static_cast<long>(sharedOptions->width >> 16);
  if (afterTabs) {
    penH = runLeft = tabPosition;
    width = rightEdge - tabPosition;
  }
  TakeOffRunLengths(cursor - before, lastStyle);
  // A line that has taken nothing yet takes at least one character, however narrow the paragraph
  // (a width of 0 or less, a right edge left of the left one): otherwise each line would take nothing
  // and a paragraph that grows with its text would add empty lines without end.
  const bool lineEmpty = cursor == lineStartCursor;
  if (returnConsumed || (penH >= rightEdge && !lineEmpty) || cursor >= textEnd) {
    *lineDone = true;
    return true;
  }
  if (lineEmpty && width < 1) width = 1;
  // 5. The run stops before the next tab or return.
  long rest = static_cast<long>(textEnd - cursor);
  long runLength = rest;
  bool stopsBeforeReturn = false;
  if (!noTabOrReturnLeft) {
    const UniChar* stop = std::find_if(cursor, textEnd, [](UniChar c) { return c == kTab || c == kReturn; });
    if (stop == textEnd) {
      noTabOrReturnLeft = true;
    } else {
      runLength = static_cast<long>(stop - cursor);
      stopsBeforeReturn = *stop == kReturn;
    }
  }
  if (runLength == 0) {
    // A tab follows at once: the next run starts after it.
    return true;
  }
  // 6. The text object.
  auto* ref = new TextRef;
  ref->view = paragraph;
  ref->offset = cursor - textStart;
  TextOptions* options = sharedOptions;
  if ((sharedOptions->width >> 16) != width) {
    options = new TextOptions(*sharedOptions);
    options->width = static_cast<Fixed>(width << 16);
  }
  FPoint origin{static_cast<Fixed>(runLeft * 65536), static_cast<Fixed>(baseline * 65536)};
  long text = NewText(ref, runLength, currentStyle, runLengths, &origin, options);
  auto discard = [&] {
    if (text != 0) DisposeText(text);
    delete ref;
    if (options != sharedOptions) delete options;
  };
  if (text == 0) {
    discard();
    OutOfMemory();
  }
  // 7. How many characters fit.
  long fit = 0;
  GetTextObjField(text, kTextLength, &fit);
  if (fit <= 0) {
    if (afterTabs) {
      discard();
      *lineDone = true;
      return true;
    }
    // The line's first run fits nothing: it is widened until one character fits, or until its width
    // leaves the coordinate range, when it takes one character.
    while (fit <= 0) {
      long wider = FixedToWholePixels(options->width) + kFirstRunWidening;
      if (wider > kMaxRunWidth) {
        fit = 1;
        break;
      }
      options->width = static_cast<Fixed>(wider << 16);
      SetTextObjField(text, kTextOptions, reinterpret_cast<intptr_t>(options));
      SetTextObjField(text, kTextLength, reinterpret_cast<intptr_t>(&runLength));
      GetTextObjField(text, kTextLength, &fit);
    }
  }
  fit = std::min(fit, runLength);
  // 8. Where the line breaks.
  if (stopsBeforeReturn || fit < runLength || fit == rest) *lineDone = true;
  long breakAt = fit;
  if (fit < runLength && cursor[fit - 1] != kSpace && cursor[fit] != kSpace) {
    if (overflowing) {
      breakAt = std::max(fit - 2, 1L);
    } else {
      long wordStart = 0, wordEnd = 0;
      FindWordBreaks(cursor, runLength, fit, true, BreakTable(paragraph->lineBreakTable.Get()), &wordStart,
                     &wordEnd);
      if (wordStart <= 0) {
        if (afterTabs) {
          discard();
          *lineDone = true;
          return true;
        }
        breakAt = fit;
      } else {
        breakAt = std::min(wordStart, fit);
      }
    }
  }
  // 9. Right and centred lines leave a trailing space out of the text object.
  long objectLength = breakAt;
  if (options->flush != 0 && breakAt >= 2 && cursor[breakAt - 1] == kSpace) objectLength = breakAt - 1;
  // Set even when it equals the fit count: the layout that counted was of the whole run.
  SetTextObjField(text, kTextLength, reinterpret_cast<intptr_t>(&objectLength));
  // 10. The characters consumed, their run lengths, and the spaces and return that end the line.
  cursor += breakAt;
  if (runLengths != nullptr) {
    StyleRecord** last = currentStyle;
    int16_t* copied = nullptr;
    TExceptionHandler handler;
    if (handler.Run(
            [&] { copied = UpdateStyleRunLengths(&runLengths, &currentStyle, &last, objectLength, true); })) {
      discard();
      handler.PassOn();
    }
    SetTextObjField(text, kTextRunLengths, reinterpret_cast<intptr_t>(copied));
    if (lastStyle != nullptr) *lastStyle = last;
    if (breakAt > objectLength) TakeOffRunLengths(breakAt - objectLength, nullptr);
  } else if (lastStyle != nullptr) {
    *lastStyle = currentStyle;
  }
  const UniChar* swallowed = SkipUpToTwoSpacesAndCR(cursor, textEnd);
  TakeOffRunLengths(swallowed - cursor, nullptr);
  cursor = swallowed;
  // 11. The text object joins the cache.
  ++runIndex;
  if (CacheMaxLength(*textObjectCache) <= runIndex) {
    TExceptionHandler handler;
    if (Exception* e = handler.Run([&] { GrowTextObjectCache(textObjectCache, kCacheGrowth); })) {
      (void)e;
      --runIndex;
      if (TextOf(text)->runLengths != nullptr)
        DisposPtr(reinterpret_cast<Ptr>(const_cast<int16_t*>(TextOf(text)->runLengths)));
      discard();
      OutOfMemory();
    }
  }
  (*textObjectCache)[runIndex] = text;
  Rect objectBounds{};
  GetTextObjBounds(text, &objectBounds);
  penH = runLeft = objectBounds.right;
  return true;
}

long LineLoop::GetPseudoSpacing(long lineAscent, long lineDescent) const {
  if (paragraph->lineSpacing != 0) return static_cast<long>(paragraph->lineSpacing);
  long h = lineAscent + lineDescent;
  long r = requestedSpacing;
  if (r != 0 && h + 3 <= r && r * 8 / 10 <= h) return r;
  return h;
}

void LineLoop::ComputeLineBounds(long firstRun, long runCount, long ascent, long descent, long lineAscent,
                                 long lineDescent, Rect* bounds) {
  TParagraphView* view = paragraph;
  const Rect viewRect = view->viewBounds;
  long a = std::max(ascent, lineAscent);
  long d = std::max(descent, lineDescent);
  long h = a + d;
  long spacing = view->lineSpacing != 0 ? static_cast<long>(view->lineSpacing)
                                        : GetPseudoSpacing(lineAscent, lineDescent);
  // 2. The horizontal extent.
  long left = leftEdge;
  long right = penH;
  if (sharedOptions->flush != 0) {
    if (runCount > 0) {
      Rect first{};
      GetTextObjBounds(TextObjectAt(*textObjectCache, firstRun), &first);
      left = first.left;
    } else if ((view->viewJustify & 3) == 2) {
      left = right = viewRect.left + ((viewRect.right - viewRect.left) >> 1);
    } else {
      left = right = viewRect.right - 1;
    }
  }
  bool firstLine = ViewIsFirstLine();
  long top = 0;
  long bottom = 0;
  long shift = 0;
  baselineMoved = 0;
  if (firstLine && (view->lineSpacing != 0 || view->firstBaselineOffset != 0)) {
    // 3. The first line keeps its baseline.
    top = baseline - a;
    bottom = top + h;
    if (view->HasCalculateBounds() && view->lineSpacing == 0 && top != lineTop) {
      Rect moved = view->BoundsInParent();
      moved.top = static_cast<int16_t>(moved.top + (top - lineTop));
      if ((view->viewFlags & 0x82) == 0) {
        RefVar boundsFrame(ToObject(moved));
        view->SetDataSlot(RefVar(Intern("viewBounds")), boundsFrame);
      }
      uint8_t usable = view->cachesUsable;
      view->cachesUsable = 0;
      TExceptionHandler handler;
      Exception* e = handler.Run([&] { view->SetBounds(moved); });
      view->cachesUsable = usable;
      if (e != nullptr) handler.PassOn();
    }
  } else if (!firstLine && spacing == previousSpacing) {
    // 4. A later line at the same spacing.
    top = std::min(lineTop, baseline - a);
    bottom = std::max(lineTop + spacing, baseline + d);
  } else {
    if ((view->viewJustify & 0x800000) && (view->viewJustify & 0xC) != 0) {
      // 5. A single line placed vertically in the view.
      long room = (viewRect.bottom - viewRect.top) - h;
      long vertical = static_cast<long>(view->viewJustify & 0xC);
      shift = vertical == 8 ? room : vertical == 4 ? room / 2 : 0;
      top = lineTop + shift;
    } else if (!firstLine) {
      // 6. The baseline below the previous line's bottom.
      long newBaseline = previousBottom + lineAscent;
      top = newBaseline - a;
      shift = newBaseline - baseline;
    } else {
      long newBaseline = lineTop + ascent;
      top = lineTop;
      shift = newBaseline - baseline;
    }
    // 7. The line's text objects move with its baseline.
    if (shift != 0) {
      for (long i = firstRun; i < firstRun + runCount; ++i) {
        long text = TextObjectAt(*textObjectCache, i);
        Point origin{};
        GetTextObjBaseline(text, &origin);
        origin.v = static_cast<int16_t>(origin.v + shift);
        SetTextObjBaseline(text, origin);
      }
      baseline += shift;
      baselineMoved = shift;
    }
    bottom = top + h;
    if (!firstLine) top = std::min(top, lineTop);
  }
  // 8. The rectangle.
  if (right == left) ++right;
  bounds->top = static_cast<int16_t>(top);
  bounds->left = static_cast<int16_t>(left);
  bounds->bottom = static_cast<int16_t>(bottom);
  bounds->right = static_cast<int16_t>(std::min(right, rightEdge));
}

bool LineLoop::AddNextLine(long* runCount, long* nextBaselineGap, long* descentOut, long* lineAscentOut,
                           long* lineDescentOut, Rect* bounds) {
  long firstRun = runIndex + 1;
  lineStartCursor = cursor;
  StyleRecord** firstStyle = currentStyle;
  StyleRecord** lastStyle = currentStyle;
  bool done = false;
  while (!done) {
    StyleRecord** last = lastStyle;
    if (!AddNextTextRun(&done, &last)) return false;
    lastStyle = last;
  }
  long count = runIndex + 1 - firstRun;
  // 2. The line's metrics over the styles it used.
  long descent = 0, lineAscent = 0, lineDescent = 0, ascent = 0;
  if (firstStyle != nullptr && *firstStyle != nullptr) {
    if (lastStyle == nullptr || *lastStyle == nullptr || lastStyle < firstStyle) lastStyle = firstStyle;
    ascent = GetMaxAscent(firstStyle, lastStyle, &descent, &lineAscent, &lineDescent);
  }
  // 3-4. The rectangle; the next line starts below it.
  ComputeLineBounds(firstRun, count, ascent, descent, lineAscent, lineDescent, bounds);
  previousBottom = baseline + lineDescent;
  if (lineNumber == 0)
    paragraph->firstBaselineOffset = static_cast<int16_t>(baseline - paragraph->viewBounds.top);
  ++lineNumber;
  // 5-6. The pen returns; the spacing to the next baseline.
  penH = runLeft = leftEdge;
  lineTop = bounds->bottom;
  long spacing = requestedSpacing;
  if (spacing <= 0) {
    long a = 0, d = 0, la = 0, ld = 0;
    StyleRecord* const* style = lastStyle != nullptr && *lastStyle != nullptr ? lastStyle : firstStyle;
    if (style != nullptr && *style != nullptr) GetParagraphStyleRecordMetrics(*style, &a, &d, &la, &ld);
    spacing = la + ld;
  }
  previousSpacing = spacing;
  long lineBaseline = baseline;
  baseline += spacing;
  // 7. The outputs.
  *runCount = count;
  *descentOut = bounds->bottom - lineBaseline;
  *nextBaselineGap = static_cast<int16_t>(spacing + baselineMoved - *descentOut);
  *lineAscentOut = lineAscent;
  *lineDescentOut = lineDescent;
  return true;
}
