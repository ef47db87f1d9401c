// The paragraph view's gestures: scrubs that remove lines, words, single characters or the whole text;
// carets that insert a space, spaces, returns or vertical space, or join two words; and the vertical
// line over hilited text that changes its case. Each decides from geometry what was meant.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/CharCase.h"
#include "graphics/Rectangles.h"
#include "objects/ArraySlots.h"
#include "objects/RichStrings.h"
#include "recognition/framework/UnitPublic.h"
#include "recognition/framework/WordInfo.h"
#include "views/classes/EditViews.h"
#include "views/core/Hiliting.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"
#include "views/paragraph/ParagraphView.h"
#include "views/paragraph/StyleRuns.h"

namespace {

constexpr long kGestScrubWords = 2;
constexpr long kGestScrubLines = 3;
constexpr long kGestScrubAll = 5;
// Lets HandleScrub choose: it tries the whole text, then lines, then words.
constexpr long kGestScrubAny = -1;
// Serves two tests: the share of a line that a scrub must exceed, and the share of a scrub's width
// that must lie over the characters it would remove.
constexpr long kGestLineCoverPercent = 60;
constexpr long kGestTextCoverPercent = 70;
constexpr long kGestBandPercent = 49;
constexpr long kGestSpanPercent = 50;
constexpr long kGestWhiteSpanPercent = 89;
// From this width on, a scrub over a single character or space needs kGestManyCorners corners to
// count, so that a plain wide stroke does not delete it.
constexpr long kGestNarrowScrub = 6;
constexpr long kGestManyCorners = 7;
constexpr long kGestMostGesturePoints = 64;
constexpr long kGestFarBaseline = 10000;
constexpr long kGestJoinSlack = 15;
constexpr long kGestLineGestureSlack = 6;
constexpr long kGestFirstLetterSlack = 6;
constexpr uint64_t kGestSingleLine = 0x800000;
// The character that stands for an ink word in the text. CheckAndDoJoin uses it to tell ink from
// letters.
constexpr UniChar kGestInk = 0xF701;

// Returns a copy, so callers can go on using the characters after calls that allocate or change
// the text. Empty text gives an empty vector.
std::vector<UniChar> GestChars(TParagraphView* view) {
  Ref text = view->Text();
  int64_t count = StringCharCount(text);
  if (count <= 0) return {};
  const auto* p = reinterpret_cast<const UniChar*>(BinaryData(text));
  return std::vector<UniChar>(p, p + count);
}

// Whether [0, s) and [e, end) hold only white space.
bool GestOnlyWhiteOutside(const std::vector<UniChar>& chars, int64_t s, int64_t e) {
  // For " cat " with s = 1 and e = 4 both loops meet only spaces, and the answer is true. The
  // scrubs then treat removing the word as removing everything.
  for (int64_t i = 0; i < s && i < static_cast<int64_t>(chars.size()); ++i)
    if (!IsWhiteSpace(chars[static_cast<size_t>(i)])) return false;
  for (int64_t i = std::max<int64_t>(e, 0); i < static_cast<int64_t>(chars.size()); ++i)
    if (!IsWhiteSpace(chars[static_cast<size_t>(i)])) return false;
  return true;
}

// The number of corners of a gesture unit.
long GestCorners(PUnitPublic* unit) {
  if (unit == nullptr) return 0;
  // A TUnitPublic can be counted directly. Any other unit is asked for one point after another
  // until an unset one turns up, with a cap so that the loop ends.
  if (auto* pub = dynamic_cast<TUnitPublic*>(unit)) return CountGesturePoints(pub);
  long n = 0;
  while (n < kGestMostGesturePoints && unit->GesturePoint(n).v != kUnsetRectTop)
    ++n;
  return n;
}

long GestBaseline(const LineInfo* line) {
  return line->bounds.bottom - static_cast<long>(line->descent);
}

// A scrub drawn before the last handwritten word arrived at this end of this view is not for it.
bool GestScrubPredatesWord(TView* view, int64_t end, PUnitPublic* unit) {
  return unit != nullptr && gLastAddedWordView == view && end == gLastAddedWordEndOffset &&
         unit->StartTime() < gLastAddedWordAddTime;
}

// Both strips are one unit thick, so CoveredBy compares extents in one direction only. A band from
// 10 to 20 against a scrub from 14 to 30 comes to 60 percent, however wide the scrub is.
Rect GestVerticalStrip(long top, long bottom) {
  return Rect{static_cast<int16_t>(top), 0, static_cast<int16_t>(bottom), 1};
}

Rect GestHorizontalStrip(long left, long right) {
  return Rect{0, static_cast<int16_t>(left), 1, static_cast<int16_t>(right)};
}

// Removes all the text unless the paragraph sizes itself inside an edit view (which removes it whole).
long GestScrubAll(TParagraphView* view) {
  // For a paragraph that sizes itself nothing is removed here. The returned kind alone tells the
  // caller that the whole text was meant.
  if (!view->HasCalculateBounds()) view->RemoveText(0, view->TextLength());
  return kGestScrubAll;
}

}  // namespace

// Returns the kind of scrub recognised, or 0 if it is not for this paragraph. With doIt false the
// same tests run but the text stays as it is.
long TParagraphView::HandleScrub(const Rect& r, long kind, PUnitPublic* unit, bool doIt) {
  if (lineInfoCache == nullptr) CreateAllCaches();
  if (!Intersects(&r, &viewBounds)) return 0;
  if (kind != kGestScrubWords && kind != kGestScrubLines && kind != kGestScrubAll && kind != kGestScrubAny)
    return 0;
  if (kind == kGestScrubWords) return ScrubWords(r, unit, doIt);
  if (kind == kGestScrubAny || kind == kGestScrubAll) {
    long covered = CoveredBy(&textBounds, &r);
    // In a write-protected paragraph any overlap with the text counts as a scrub of all of it, so
    // no part is singled out.
    if (covered > kGestTextCoverPercent || (covered > 0 && (viewFlags & vWriteProtected) != 0)) {
      if (doIt) RemoveText(0, TextLength());
      return kGestScrubAll;
    }
    if (kind == kGestScrubAll) return 0;
  }
  long lines = ScrubLines(r, unit, doIt);
  if (lines != 0) return lines;
  return kind == kGestScrubAny ? ScrubWords(r, unit, doIt) : 0;
}

// Takes one unbroken group of lines, each covered by more than 60 percent. The search ends at the
// first line after the group that falls short.
long TParagraphView::ScrubLines(const Rect& r, PUnitPublic* unit, bool doIt) {
  long count = LineCount();
  long first = -1;
  long last = -1;
  for (long i = 0; i < count; ++i) {
    Rect bounds = LineAt(lineInfoCache, i)->bounds;
    // A line one pixel wide would be either fully covered or missed. Stretched to the view's right
    // edge, it is measured like a row of text.
    if (bounds.right - bounds.left == 1) bounds.right = viewBounds.right;
    if (CoveredBy(&bounds, &r) > kGestLineCoverPercent) {
      if (first < 0) first = i;
      last = i;
    } else if (first >= 0) {
      break;
    }
  }
  if (first < 0) return 0;
  int64_t s = LineAt(lineInfoCache, first)->start;
  int64_t e = LineAt(lineInfoCache, last)->end;
  // The check for a late handwritten word applies only to a single line; a scrub over several
  // lines is accepted without it.
  if (first == last && GestScrubPredatesWord(this, e, unit)) return 0;
  // A trial call answers here, before the test for remaining text, so it reports lines even where
  // acting would report the whole text.
  if (!doIt) return kGestScrubLines;
  std::vector<UniChar> chars = GestChars(this);
  if (GestOnlyWhiteOutside(chars, s, e)) return GestScrubAll(this);
  if (e - s >= 1) RemoveText(s, e - s);
  return kGestScrubLines;
}

// Picks one line, then tries three readings in turn: a range of words between the scrub's ends, a
// single character, and the word under its left end. What is found must still pass the white space
// and late word tests before it is removed.
long TParagraphView::ScrubWords(const Rect& r, PUnitPublic* unit, bool doIt) {
  const long w = r.right - r.left;
  // 1. The line whose band from top to baseline the scrub covers.
  long lineIndex = -1;
  for (long i = 0; i < LineCount(); ++i) {
    const LineInfo* line = LineAt(lineInfoCache, i);
    // Once a line starts below the scrub, the lines after it are not looked at.
    if (line->bounds.top > r.bottom) return 0;
    if (!Intersects(&line->bounds, &r)) continue;
    Rect band = GestVerticalStrip(line->bounds.top, GestBaseline(line));
    Rect extent = GestVerticalStrip(r.top, r.bottom);
    bool inside = r.top >= band.top && r.bottom <= band.bottom;
    // A small scrub may cover too little of the band, such as 6 pixels of 20, yet lie wholly
    // inside it. That is accepted as well.
    if (CoveredBy(&band, &extent) > kGestBandPercent || inside) {
      lineIndex = i;
      break;
    }
  }
  if (lineIndex < 0) return 0;
  const LineInfo* line = LineAt(lineInfoCache, lineIndex);
  // 2. The word boundaries under the scrub's two ends.
  auto middle = static_cast<int16_t>((line->bounds.top + line->bounds.bottom) / 2);
  long sLine = -1, eLine = -1, sText = 0, eText = 0;
  bool sTab = false, eTab = false;
  int64_t s =
      PointToWordBoundary(Point{middle, r.left}, kLineFindAnyH, -kGestSpanPercent, &sLine, &sText, &sTab);
  int64_t e =
      PointToWordBoundary(Point{middle, r.right}, kLineFindAnyH, kGestSpanPercent, &eLine, &eText, &eTab);
  if (s < 0 || e < 0) return 0;
  bool takeRange = false;
  bool haveCharacter = false;
  // 3. A span of whole words.
  if (e - s >= 2) {
    // Within one run the scrub's width is compared with the distance between the two boundaries.
    // Over a distance of 50, a width of 30 gives 60 percent and takes the range, while 20 gives 40
    // and falls through to the single character. Boundaries in different runs or lines are taken
    // without measuring.
    if (sLine == eLine && sText == eText && sLine >= 0) {
      const LineInfo* at = LineAt(lineInfoCache, sLine);
      Rect sb{};
      Rect eb{};
      OffsetInRunToBounds(s, at, sText, sTab ? kRunKindTab : kRunKindInRun, &sb);
      OffsetInRunToBounds(e, at, eText, eTab ? kRunKindTab : kRunKindInRun, &eb);
      long span = eb.left - sb.left;
      if (span != 0 && w * 100 / span > kGestSpanPercent) takeRange = true;
    } else {
      takeRange = true;
    }
  }
  // 4. A single character under the scrub.
  if (!takeRange) {
    int64_t c = -1;
    if (!sTab && sLine >= 0) {
      int64_t found = -1;
      if (ScrubCharacter(LineAt(lineInfoCache, sLine), sText, r, &found)) {
        // A character was found, but a wide scrub with few corners is not clear enough. The whole
        // gesture is refused here rather than tried as a word.
        if (w >= kGestNarrowScrub && GestCorners(unit) < kGestManyCorners) return 0;
        c = found;
      }
    }
    // The right end is tried only if it lies in another run, as the same run has already been
    // searched from the left end.
    if (c < 0 && eText != sText && !eTab && eLine >= 0) {
      int64_t found = -1;
      if (ScrubCharacter(LineAt(lineInfoCache, eLine), eText, r, &found)) c = found;
    }
    if (c >= 0) {
      s = c;
      e = c + 1;
      haveCharacter = true;
    }
  }
  if (!takeRange && !haveCharacter) {
    // 5. The word under the scrub's left point, or the boundaries in order.
    if (s == e) {
      int64_t ws = 0, we = 0;
      long wl = -1, wt = 0;
      bool wg = false;
      if (PointToWord(Point{middle, r.left}, &ws, &we, kLineFindAnyH, &wl, &wt, &wg)) {
        s = ws;
        e = we;
      }
    } else if (e < s) {
      std::swap(s, e);
    }
    // 6. The characters must lie under most of the scrub.
    if (e > s) {
      Rect firstBounds{};
      Rect lastBounds{};
      OffsetToBounds(s, &firstBounds);
      OffsetToBounds(e - 1, &lastBounds);
      Rect span = GestHorizontalStrip(firstBounds.left, lastBounds.right);
      // Here the scrub is what gets measured. If it is 100 wide and the characters lie under only
      // 50 of that, it reaches too far past them and is refused.
      Rect extent = GestHorizontalStrip(r.left, r.right);
      if (CoveredBy(&extent, &span) < kGestLineCoverPercent) return 0;
    } else {
      return 0;
    }
  }
  // 7. Whether the range may go.
  std::vector<UniChar> chars = GestChars(this);
  auto length = static_cast<int64_t>(chars.size());
  // The offsets index chars from here on, so they are held to its length, with e never before s.
  s = std::clamp<int64_t>(s, 0, length);
  e = std::clamp<int64_t>(e, s, length);
  bool mayGo = false;
  for (int64_t i = s; i < e && !mayGo; ++i)
    mayGo = !IsWhiteSpace(chars[static_cast<size_t>(i)]);
  if (!mayGo) {
    if (e - s == 1 && chars[static_cast<size_t>(s)] == ' ') {
      // A lone space goes only for a narrow scrub or one with at least seven corners, since a
      // space is easily hit by accident.
      mayGo = w < kGestNarrowScrub || GestCorners(unit) > kGestManyCorners - 1;
    } else {
      Rect sb{};
      Rect before{};
      OffsetToBounds(s, &sb);
      long right = 0;
      if (e > 0) {
        OffsetToBounds(e - 1, &before);
        right = before.right;
      }
      long span = right - sb.left;
      // White space that ends at or left of where it starts, as after a line wrap, is measured to
      // the end of the chosen line instead.
      if (span <= 0) span = line->bounds.right - sb.left;
      // Over a gap 40 wide, a scrub of 36 gives 90 percent and passes, while one of 35 gives 87
      // and does not.
      mayGo = span == 0 || (span > 0 && w * 100 / span > kGestWhiteSpanPercent);
    }
  }
  // 8.
  if (!mayGo || GestScrubPredatesWord(this, e, unit)) return 0;
  if (!doIt) return kGestScrubWords;
  // 9.
  if (GestOnlyWhiteOutside(chars, s, e)) return GestScrubAll(this);
  if (e > s) RemoveText(s, e - s);
  return kGestScrubWords;
}

// Sorts the caret by type and angle into line breaks, vertical space, a join or horizontal space,
// and returns 1 if the chosen action was done. The order of the tests matters: the left margin
// case and the join return before the general rules are reached.
long TParagraphView::HandleCaret(unsigned long type, long angle, Point& p0, Point& p1, Point& p2, Point& p3) {
  // 1. Hit test.
  Rect hit = viewBounds;
  long grow = std::labs(static_cast<long>(p1.v) - p0.v);
  // The view is extended above and below by the caret's own height, so one drawn just outside the
  // text still counts.
  hit.top = static_cast<int16_t>(hit.top - grow);
  hit.bottom = static_cast<int16_t>(hit.bottom + grow);
  // Capped at the largest 16-bit coordinate, which the added 1000 could otherwise pass.
  if (type == 6) hit.right = static_cast<int16_t>(std::min<long>(hit.right + 1000L, 32767));
  Point tested = type == 2 && angle == 180 ? p0 : p1;
  if (!PtInRect(tested, &hit)) return 0;
  long extentV = std::labs(static_cast<long>(p3.v) - p1.v);
  long extentH = std::labs(static_cast<long>(p3.h) - p1.h);
  // 2. At the left margin: line breaks or vertical space.
  if ((type == 2 || type == 3) && angle == 90) {
    // The tip must lie from 10 left of the view's edge to 20 right of it. For an edge at 100 that
    // is 90 to 120.
    if (p1.h < viewBounds.left - 10 || p1.h > viewBounds.left + 20) return 0;
    return InsertVerticalSpace(p1, type == 2 ? -1 : extentV) ? 1 : 0;
  }
  // 3. The upside-down caret joins.
  if (type == 2 && angle == 180) return CheckAndDoJoin(p0, p1, p2) ? 1 : 0;
  if (type == 2 && angle != 0) return 0;
  // 4.
  bool singleLine = (viewJustify & kGestSingleLine) != 0;
  if (type == 5 && singleLine) return 0;
  if (type == 6 && !singleLine) return 0;
  if (type == 5 && angle == 90) return InsertVerticalSpace(p1, extentV) ? 1 : 0;
  // This type has to be compact: both outer points must be within 10 of the middle one.
  if (type == 6 && (CheapDistance(p1, p0) > 10 || CheapDistance(p1, p2) > 10)) return 0;
  // 5. Horizontal space on the line nearest the caret's first point.
  long index = FindClosestBaseline(p0.v);
  if (index < 0 || index >= LineCount()) return 0;
  // The height comes from the baseline and the horizontal place from the caret's middle point, so
  // the space goes into the nearest line.
  Point at{static_cast<int16_t>(GestBaseline(LineAt(lineInfoCache, index))), p1.h};
  long a = 0;
  long b = 0;
  bool remember = true;
  if (type == 2) {
    // There is no measured extent for this caret, and -1 is passed in its place.
    a = -1;
  } else if (type == 3 && angle == 0) {
    a = extentH;
  } else if (type == 5 || type == 3) {
    b = extentV;
  } else if (type == 6) {
    a = -1;
    remember = false;
  } else {
    return 0;
  }
  return InsertHorizontalSpace(at, a, b, remember) ? 1 : 0;
}

// Joins what lies on either side of the caret's two ends, p0 and p2. It returns false and changes
// nothing unless both ends fall on text of one line.
bool TParagraphView::CheckAndDoJoin(Point p0, Point p1, Point p2) {
  // 1. The two ends.
  if (std::labs(static_cast<long>(p0.v) - p2.v) > kGestJoinSlack) return false;
  // The ends are ordered by position, so the direction of drawing does not matter.
  Point left = p0.h <= p2.h ? p0 : p2;
  Point right = p0.h <= p2.h ? p2 : p0;
  // 2. Both on one line, moved onto its baseline.
  long index = FindClosestBaseline(right.v);
  if (index < 0 || index >= LineCount()) return false;
  const LineInfo* line = LineAt(lineInfoCache, index);
  long baseline = GestBaseline(line);
  if (std::labs(right.v - baseline) > kGestFarBaseline) return false;
  // Each end may be at most half the line spacing from the baseline; with a gap of 20 that is 10
  // pixels either way.
  long g = static_cast<long>(line->nextBaselineGap) / 2;
  if (std::labs(left.v - baseline) > g || std::labs(right.v - baseline) > g) return false;
  // Exact hit testing follows, so both points are put on the baseline where they will meet this
  // line.
  left.v = right.v = static_cast<int16_t>(baseline);
  // 3. The offsets.
  int64_t a = PointToOffset(left, kLineFindExact, false, nullptr, nullptr, nullptr, nullptr);
  int64_t b = PointToOffset(right, kLineFindExact, false, nullptr, nullptr, nullptr, nullptr);
  if (a < 0 || b < 0) return false;
  std::vector<UniChar> chars = GestChars(this);
  auto length = static_cast<int64_t>(chars.size());
  // Offsets outside the text read as 0, which spares the steps below their own range checks.
  auto at = [&](int64_t i) -> UniChar { return i >= 0 && i < length ? chars[static_cast<size_t>(i)] : 0; };
  // An end that lands on white space steps one character outward to the word beside it. In "ab
  // cd", with both ends on the space at offset 2, a becomes 1 and b becomes 3.
  if (a > 0 && IsWhiteSpace(at(a))) --a;
  if (at(b) != 0 && IsWhiteSpace(at(b))) ++b;
  if (a > b) return false;
  // 4. Two ink words with only white space between them become one.
  if (at(a) == kGestInk && at(b) == kGestInk) {
    for (int64_t i = a + 1; i < b; ++i)
      if (!IsWhiteSpace(at(i))) return false;
    // One ink word cannot be joined to itself, and without both hooks there is no way to fetch or
    // merge ink.
    if (a == b || gCorrectionHooks.getInkAt == nullptr || gParagraphInkHooks.mergeInk == nullptr)
      return false;
    RefVar first(gCorrectionHooks.getInkAt(this, static_cast<long>(a)));
    RefVar second(gCorrectionHooks.getInkAt(this, static_cast<long>(b)));
    if (ISNIL(first.Get()) || ISNIL(second.Get())) return false;
    RefVar merged(gParagraphInkHooks.mergeInk(first, second));
    if (ISNIL(merged.Get())) return false;
    if (gEditViewServices.adjustInkWordXHeight != nullptr)
      merged = gEditViewServices.adjustInkWordXHeight(merged, ViewExpectsNumbers(this));
    // The count takes in both ink characters and the gap. With a = 3 and b = 5, three characters
    // give way to the one merged word.
    DoInsertItems(this, merged, false, true, a, b - a + 1, false, RefVar());
    return true;
  }
  // 5. Two words of text lose the white space between them.
  if (IsWhiteSpace(at(a)) || IsWhiteSpace(at(b))) return false;
  int64_t ws = -1;
  for (int64_t i = a + 1; i < b; ++i) {
    if (IsWhiteSpace(at(i))) {
      ws = i;
      break;
    }
  }
  if (ws < 0) return false;
  // Only the first gap after a is removed, but all of it: in "ab  cd" ws is 2, we becomes 4, and
  // both spaces go.
  int64_t we = ws;
  while (we < length && IsWhiteSpace(at(we)))
    ++we;
  static const UniChar kNothing[1] = {0};
  // Inserting an empty string over the gap is what deletes it.
  DoInsertItems(this, RefVar(MakeString(kNothing, 0)), false, true, ws, we - ws, false, RefVar());
  return true;
}

// Changes the case of the first hilite the line crosses, either its first letter or all of it. It
// returns 1 when text was changed and 0 otherwise.
long TParagraphView::HandleLineGesture(long angle, Point& p0, Point& p1) {
  // 1. Up for capitals, down for small letters.
  if (angle != 0 && angle != 180) return 0;
  if (!Hilited()) return 0;
  Point top = p0;
  Point bottom = p1;
  // At angle 0 the stroke ends at its upper point, so the swap puts the higher one in top. A
  // stroke running the wrong way then fails the next test.
  if (angle == 0) std::swap(top, bottom);
  if (top.v >= bottom.v) return 0;
  // 2. The gesture must meet the view.
  // A straight line counts as one pixel wide.
  Rect gesture{
      top.v, static_cast<int16_t>(std::min(top.h, bottom.h)), bottom.v,
      static_cast<int16_t>(std::max<long>(std::max(top.h, bottom.h), std::min(top.h, bottom.h) + 1))};
  Rect widened = viewBounds;
  widened.left = static_cast<int16_t>(widened.left - kGestLineGestureSlack);
  if (!Intersects(&gesture, &widened)) return 0;
  // Hilite bounds are compared relative to the view's corner, so the gesture is moved into those
  // coordinates after the view test.
  OffsetRect(&gesture, static_cast<int16_t>(-viewBounds.left), static_cast<int16_t>(-viewBounds.top));
  long length = bottom.v - top.v;
  long middleH = (gesture.left + gesture.right) / 2;
  bool whole = false;
  if (TParagraphHilite* first = FirstParagraphHilite(this))
    whole = first->start == 0 && first->end >= TextLength();
  // 3. The first hilite the gesture runs over from top to bottom.
  HiliteLoop loop(this);
  while (loop.Next()) {
    auto* hilite = dynamic_cast<TParagraphHilite*>(loop.Current());
    if (hilite == nullptr) continue;
    // Called before the bounds are read, so that they describe the hilite as it is now laid out.
    SetupArea(hilite);
    Rect bounds = hilite->bounds;
    bounds.left = static_cast<int16_t>(bounds.left - kGestLineGestureSlack);
    if (!Intersects(&bounds, &gesture)) continue;
    if (gesture.top > hilite->bounds.top || gesture.bottom < hilite->bounds.bottom) continue;
    long height = hilite->bounds.bottom - hilite->bounds.top;
    // Too long a line is not meant for this hilite. For a height of 20 the limit is 60, or 84 when
    // all the text is hilited, and it is never under 50.
    if (length > std::max(3 * height + (whole ? 24 : 0), 50L)) continue;
    // 4. The first letter alone, or the whole hilite.
    int64_t start = hilite->start;
    int64_t end = std::min<int64_t>(hilite->end, TextLength());
    if (end <= start) return 0;
    std::vector<UniChar> all = GestChars(this);
    std::vector<UniChar> chars(all.begin() + start, all.begin() + end);
    size_t n = 0;
    // Leading white space is skipped to find the first letter. If there is none, the whole hilite
    // is processed.
    while (n < chars.size() && IsWhiteSpace(chars[n]))
      ++n;
    size_t changeCount = chars.size();
    if (n < chars.size()) {
      Rect c{};
      OffsetToBounds(start + static_cast<int64_t>(n), &c);
      long cl = c.left - viewBounds.left;
      long cr = c.right - viewBounds.left;
      // Aiming at the first letter changes only that letter. With its edges at 50 and 58, a stroke
      // centred from 44 to 58 qualifies; a letter narrower than 6 is treated as 6 wide.
      if (middleH >= cl - kGestFirstLetterSlack && middleH <= std::max(cl + kGestFirstLetterSlack, cr))
        changeCount = n + 1;
    }
    for (size_t i = 0; i < changeCount; ++i)
      chars[i] = angle == 0 ? UToUpper(chars[i]) : UToLower(chars[i]);
    // The runs of the affected characters are fetched first and go back in with them, so a change
    // of case keeps the styles.
    RefVar styles(GetStyles());
    RefVar runs(IsArray(styles) ? ::GetStylesOfRange(styles, start, static_cast<int64_t>(changeCount), true)
                                : NILREF);
    InsertStyledText(start, chars.data(), static_cast<int64_t>(changeCount), runs, RefVar(), 0,
                     static_cast<int64_t>(changeCount), false);
    // Each character is replaced by exactly one, so the old offsets still mark the same text and
    // can be hilited again.
    HiliteText(static_cast<long>(start), static_cast<long>(end - start), true);
    if (gRootView != nullptr) gRootView->dropHilitesFirst = true;
    return 1;
  }
  return 0;
}
