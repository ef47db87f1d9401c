// Hilite strokes on a paragraph: a stroke over most of the text hilites all of it, a vertical stroke
// beside lines hilites those lines, and a stroke through words hilites from the word it starts on to
// the word it ends on.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "graphics/Rectangles.h"
#include "views/core/PenInput.h"
#include "views/paragraph/ParagraphView.h"

namespace {

constexpr long kHiliteKindParagraph = 1;
constexpr long kHiliteKindLines = 2;
constexpr long kHiliteKindRange = 3;
// Tries the paragraph, then lines, then a range, and takes the first that fits.
constexpr long kHiliteKindAny = -1;
constexpr long kParagraphCoverPercent = 61;
constexpr long kParagraphHeightPercent = 60;
constexpr long kLineCoverPercent = 50;
constexpr long kHiliteProbeThreshold = -50;

// Vertical means at least twice as tall as wide: 20 by 10 qualifies, 20 by 11 does not.
bool StrokeIsVertical(const Rect& r) {
  return r.bottom - r.top >= 2 * (r.right - r.left);
}

// Only the vertical extent of a rectangle.
Rect VerticalExtent(const Rect& r) {
  // With the width fixed at one, CoveredBy compares heights alone, so a stroke beside a line can
  // still cover it.
  return Rect{r.top, 0, r.bottom, 1};
}

bool RectsMeet(const Rect& a, const Rect& b) {
  Rect out{};
  return SectRect(&a, &b, &out);
}

}  // namespace

// Returns the kind of hilite recognised, or 0. With act false it only tests. The caches are
// brought up to date first, because the line tests read the line information from them.
long TParagraphView::HandleHilite(PUnitPublic* unit, long kind, bool act) {
  if (unit == nullptr) return 0;
  EnsureCaches();
  Rect bounds{};
  unit->Bounds(&bounds);
  if (!RectsMeet(bounds, viewBounds)) return 0;
  switch (kind) {
    case kHiliteKindLines:
      return HiliteLines(unit, act) ? kHiliteKindLines : 0;
    case kHiliteKindRange:
      return HiliteRange(unit, act) ? kHiliteKindRange : 0;
    case kHiliteKindParagraph:
      return HiliteParagraph(unit, act) ? kHiliteKindParagraph : 0;
    case kHiliteKindAny:
      if (HiliteParagraph(unit, act)) return kHiliteKindParagraph;
      if (HiliteLines(unit, act)) return kHiliteKindLines;
      return HiliteRange(unit, act) ? kHiliteKindRange : 0;
    default:
      return 0;
  }
}

// Accepts a stroke over at least 61 percent of the text's area, or a vertical one within the
// view's sides whose height spans more than 60 percent of the text. Beside text 100 high, a stroke
// 70 high is enough.
bool TParagraphView::HiliteParagraph(PUnitPublic* unit, bool act) {
  if (TextLength() == 0) return false;
  Rect stroke{};
  unit->Bounds(&stroke);
  bool taken = CoveredBy(&textBounds, &stroke) >= kParagraphCoverPercent;
  if (!taken && StrokeIsVertical(stroke) && stroke.left >= viewBounds.left &&
      stroke.right <= viewBounds.right) {
    Rect text = VerticalExtent(textBounds);
    Rect cover = VerticalExtent(stroke);
    taken = CoveredBy(&text, &cover) > kParagraphHeightPercent;
  }
  if (taken && act) HiliteAll();
  return taken;
}

bool TParagraphView::HiliteLines(PUnitPublic* unit, bool act) {
  Rect stroke{};
  unit->Bounds(&stroke);
  if (!StrokeIsVertical(stroke)) return false;
  Rect cover = VerticalExtent(stroke);
  long first = -1;
  long last = -1;
  for (long k = 0; k < LineCount(); ++k) {
    Rect line = VerticalExtent(LineAt(lineInfoCache, k)->bounds);
    // A line counts from half its height. For one from 10 to 30, a stroke starting at 18 and
    // running past it covers 60 percent and takes it; starting at 22 gives 40 and does not.
    if (CoveredBy(&line, &cover) >= kLineCoverPercent) {
      if (first < 0) first = k;
      last = k;
    } else if (first >= 0) {
      // The hilite must be one continuous range, so the first line missed after a hit ends it.
      break;
    }
  }
  if (first < 0) return false;
  if (act) MakeHilite(LineAt(lineInfoCache, first)->start, LineAt(lineInfoCache, last)->end, true);
  return true;
}

bool TParagraphView::HiliteRange(PUnitPublic* unit, bool act) {
  Rect bounds{};
  unit->Bounds(&bounds);
  if (!RectsMeet(bounds, viewBounds)) return false;
  // The stroke's own points stand for its rough shape.
  PStrokePublic* stroke = unit->Stroke();
  if (stroke == nullptr || stroke->Size() <= 0) return false;
  std::vector<Point> points;
  for (long k = 0; k < stroke->Size(); ++k)
    points.push_back(stroke->GetPoint(k));
  Point origin{0, 0};
  int64_t from = FindFirstWordHitByHilite(points.data(), static_cast<long>(points.size()), origin, false);
  int64_t to = FindFirstWordHitByHilite(points.data(), static_cast<long>(points.size()), origin, true);
  // Both searches must find text, and at different offsets, or there would be nothing between them
  // to hilite.
  if (from < 0 || to < 0 || from == to) return false;
  // A stroke drawn backwards finds the later offset first, so the two are put in order.
  if (act) MakeHilite(std::min(from, to), std::max(from, to), true);
  return true;
}

// Walks the stroke from either end and returns the first word boundary it meets, or -1. Gaps
// between recorded points are probed too, since a fast stroke may leap over a short word. The
// origin is added to every point before it is tested.
int64_t TParagraphView::FindFirstWordHitByHilite(const Point* points, long count, Point origin,
                                                 bool fromEnd) {
  if (count <= 0) return -1;
  auto probe = [&](long v, long h) {
    Point p{static_cast<int16_t>(v + origin.v), static_cast<int16_t>(h + origin.h)};
    return PointToWordBoundary(p, kLineFindExact, kHiliteProbeThreshold, nullptr, nullptr, nullptr);
  };
  for (long n = 0; n < count; ++n) {
    long k = fromEnd ? count - 1 - n : n;
    Point a = points[k];
    int64_t hit = probe(a.v, a.h);
    if (hit >= 0) return hit;
    long next = fromEnd ? k - 1 : k + 1;
    if (next < 0 || next >= count) break;
    Point b = points[next];
    long dh = b.h - a.h;
    long dv = b.v - a.v;
    long steps = std::labs(dh);
    // Points less than two pixels apart horizontally have no column between them to probe, however
    // far apart they are vertically.
    if (steps < 2) continue;
    // Along the segment a pixel at a time.
    long direction = dh > 0 ? 1 : -1;
    // Whole-number division, so the path is approximate. A segment 4 across and 9 down steps 2 at
    // a time and probes 2, 4 and 6 below its start; one 10 across and 5 down stays level.
    long stepV = dv / steps;
    // Leaves out both ends: the first was probed above, and the second is the next point of the
    // outer loop.
    for (long s = 1; s < steps; ++s) {
      hit = probe(a.v + stepV * s, a.h + direction * s);
      if (hit >= 0) return hit;
    }
  }
  return -1;
}
