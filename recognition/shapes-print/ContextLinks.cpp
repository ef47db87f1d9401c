// Closure, connection and context links. A chain's ends are read from its record (`order`,
// `reversed`); links are written only into records that exist: a unit without one neither connects
// nor links.
#include "recognition/shapes-print/ContextLinks.h"

#include <algorithm>

#include "recognition/framework/StrokeDomains.h"
#include "recognition/framework/Strokes.h"
#include "recognition/framework/Units.h"
#include "recognition/shapes-print/ShapeDomain.h"

// Decides whether the ends of a stroke or shape meet another shape, and records the joins.
// ExtractEnds puts the end points in gGSEnds and offers them as two pointers, a null one standing
// for an end that is not free. CheckConnect tries them against a chain's ends, CheckPtOnShape and
// CheckPtOnCircle against the sides, vertices or rim of a context shape. These share the shape's
// start_link and end_link, where a link already made gives way only to a smaller distance. The
// next FillEnds overwrites gGSEnds, so the pointers must be used before that.
FPoint gGSEnds[2] = {};

namespace context_links_cpp {
namespace {

Fixed AbsFixed(Fixed v) {
  return v < 0 ? -v : v;
}

// One end of a chain: its point and its sample index.
struct ChainEnd {
  FPoint point{0, 0};
  unsigned long index = 0;
};

// The sample of a sub-unit's stroke at the chain's start (first) or end (last) side.
bool SubEnd(TGeneralShapeUnit* unit, long chainPosition, bool first, ChainEnd* out) {
  ShapeFD* fd = unit->fd;
  // order gives the sub-unit at a chain position, while reversed is indexed by the sub-unit, so
  // the position is translated first.
  long sub = fd->order[chainPosition];
  TUnit* subUnit = unit->GetSub(sub);
  TStroke* stroke = subUnit != nullptr ? subUnit->GetStroke(0) : nullptr;
  if (stroke == nullptr || stroke->Count() == 0) return false;
  unsigned long last = stroke->Count() - 1;
  // For a stroke of 10 samples the start side is sample 0, or 9 when reversed; the end side is
  // sample 9, or 0 when reversed. A sub-unit beyond the record's range counts as not reversed.
  bool reversed = sub < kMaxChainStrokes && fd->reversed[sub] != 0;
  // A reversed stroke is walked from its last sample to its first.
  out->index = first != reversed ? 0 : last;
  stroke->GetFPoint(static_cast<long>(out->index), &out->point);
  return true;
}

// Records a link, counting it when the link was empty.
void SetLink(ShapeFD* fd, ContextLink* link, TGeneralShapeUnit* unit, unsigned long index, long kind,
             long dist) {
  // Replacing a link leaves link_count alone, so it counts filled links and not calls.
  if (link->unit == nullptr) ++fd->link_count;
  link->unit = unit;
  link->index = index;
  link->kind = kind;
  link->dist = dist;
}

bool Given(FPoint** ends, int i) {
  return ends != nullptr && ends[i] != nullptr;
}

// The connection distance that a context test grants the shape's end: of its first sub-unit for the
// start, else of its last; the closed-shape distance without one.
long ShapeLimit(FPoint** ends, TGeneralShapeUnit* shape) {
  // With both ends given, the first sub-unit decides.
  long count = shape->SubCount();
  TUnit* sub = Given(ends, 0) ? shape->GetSub(0) : shape->GetSub(count - 1);
  return sub != nullptr ? CloseDelta(sub) : gPixMaxClosedDist;
}

ContextLink* LinkOf(ShapeFD* fd, int i) {
  // The index matches the ends array: 0 is the start, 1 the end.
  return i == 0 ? &fd->start_link : &fd->end_link;
}

}  // namespace
}  // namespace context_links_cpp

namespace clc = context_links_cpp;

long CloseDelta(TUnit* unit) {
  FRect box;
  unit->GetBBox(&box);
  long larger = std::max<long>(box.right - box.left, box.bottom - box.top);
  // A box 100 wide and 40 high gives 20, which is then held between gPixMinConnectDist and
  // gPixMaxConnectDist. The lower bound keeps a tiny stroke from getting a distance near 0.
  long fifth = larger / 5;
  if (fifth > gPixMaxConnectDist) fifth = gPixMaxConnectDist;
  if (fifth < gPixMinConnectDist) fifth = gPixMinConnectDist;
  return fifth;
}

void FillEnds(TUnit* strokeUnit) {
  // Cleared first, so a unit without samples leaves zeros and not the ends of the previous stroke.
  gGSEnds[0] = FPoint{0, 0};
  gGSEnds[1] = FPoint{0, 0};
  TStroke* stroke = strokeUnit != nullptr ? strokeUnit->GetStroke(0) : nullptr;
  if (stroke == nullptr || stroke->Count() == 0) return;
  stroke->GetFPoint(0, &gGSEnds[0]);
  stroke->GetFPoint(static_cast<long>(stroke->Count()) - 1, &gGSEnds[1]);
}

bool CheckClosed(TUnit* strokeUnit) {
  TStroke* stroke = strokeUnit != nullptr ? strokeUnit->GetStroke(0) : nullptr;
  // The test for 0 stands apart from the minimum because the minimum is a variable; without
  // samples, Count() - 1 below would be no valid index.
  if (stroke == nullptr || static_cast<long>(stroke->Count()) < gSmpMinClosedShapePts || stroke->Count() == 0)
    return false;
  FPoint first;
  FPoint last;
  stroke->GetFPoint(0, &first);
  stroke->GetFPoint(static_cast<long>(stroke->Count()) - 1, &last);
  // A gap equal to the limit still counts as open.
  return CheapDistPoint(&first, &last) < CloseDelta(strokeUnit);
}

void ExtractEnds(TUnit* s, TGeneralShapeUnit* shape, FPoint** ends) {
  ends[0] = &gGSEnds[0];
  ends[1] = &gGSEnds[1];
  long n = shape != nullptr ? shape->SubCount() : 0;
  // With a shape, its newest sub-unit is examined and s is not used.
  TUnit* examined = shape != nullptr ? shape->GetSub(n - 1) : s;
  FillEnds(examined);
  // A lone stroke, or a shape without a usable record, keeps both ends on offer.
  if (shape == nullptr || n < 2 || shape->fd == nullptr || n > kMaxChainStrokes) return;
  // After the swap gGSEnds[0] is the end towards the chain's start, whichever way the stroke was
  // drawn.
  if (shape->fd->reversed[n - 1] != 0) std::swap(gGSEnds[0], gGSEnds[1]);
  // Only the newest stroke's free end is offered: the other one joins the chain.
  if (shape->fd->order[n - 1] == n - 1) {
    ends[0] = nullptr;
  } else {
    ends[1] = nullptr;
  }
}

// The result is the number of ends joined: 0, 1 or 2. kConnectTest stops at that number,
// kConnectChain enters the stroke in the target's record, and kConnectContext writes links into
// the shape's record.
long CheckConnect(long mode, FPoint** ends, TGeneralShapeUnit* shape, TGeneralShapeUnit* target) {
  if (target == nullptr || target->fd == nullptr) return 0;
  if (mode == kConnectContext && (shape == nullptr || shape->fd == nullptr)) return 0;
  long n = target->SubCount();
  if (n < 1 || n > kMaxChainStrokes) return 0;
  // A chain of 8 strokes takes no further stroke.
  if (mode == kConnectChain && n >= kMaxChainStrokes) return 0;

  // 1. Own limits.
  long startLim = gPixLargeInitialValue;
  long endLim = gPixLargeInitialValue;
  long own = gPixLargeInitialValue;
  if (mode == kConnectContext) {
    // The distance of a link already made becomes the limit for that end; an end without one keeps
    // the large starting value.
    if (clc::Given(ends, 0) && shape->fd->start_link.unit != nullptr) startLim = shape->fd->start_link.dist;
    if (clc::Given(ends, 1) && shape->fd->end_link.unit != nullptr) endLim = shape->fd->end_link.dist;
    TUnit* first = shape->GetSub(0);
    if (first != nullptr) own = CloseDelta(first);
  }

  // 2. The chain's ends.
  clc::ChainEnd s;
  clc::ChainEnd e;
  if (!clc::SubEnd(target, 0, true, &s) || !clc::SubEnd(target, n - 1, false, &e)) return 0;
  TUnit* firstSub = target->GetSub(target->fd->order[0]);
  TUnit* lastSub = target->GetSub(target->fd->order[n - 1]);
  // The stricter of the two strokes' limits holds. Outside kConnectContext, own keeps its large
  // value, so the target's stroke decides.
  long limS = std::min(CloseDelta(firstSub), own);
  long limE = std::min(CloseDelta(lastSub), own);

  // 3. The tests, in order. A link already made is beaten only by a join strictly nearer.
  FPoint* p0 = clc::Given(ends, 0) ? ends[0] : nullptr;
  FPoint* p1 = clc::Given(ends, 1) ? ends[1] : nullptr;
  // dist is written even when the point is too far, so d0 and d1 mean something only beside their
  // matched flags.
  auto within = [](FPoint* p, const FPoint& q, long limit, long* dist) {
    if (p == nullptr) return false;
    *dist = CheapDistPoint(p, &q);
    return *dist <= limit;
  };
  long result = 0;
  bool reversed = false;
  bool appended = false;
  bool p0Matched = false;
  bool p1Matched = false;
  bool p0AtEnd = false;    // P0 matched E (else S)
  bool p1AtStart = false;  // P1 matched S (else E)
  long d0 = 0;
  long d1 = 0;
  // With a link at distance 300 the limit becomes 299, so an equally near join loses. Here the
  // stroke's start meets the chain's end E and it follows on in its own direction; if its other
  // end also reaches S, the chain closes and the result is 2.
  if (within(p0, e.point, std::min(limE, startLim - 1), &d0)) {
    appended = true;
    p0Matched = p0AtEnd = true;
    result = 1;
    if (within(p1, s.point, std::min(limS, endLim - 1), &d1)) {
      p1Matched = p1AtStart = true;
      result = 2;
    }
  } else if (within(p0, s.point, std::min(limS, startLim - 1), &d0)) {
    // Start meets start: the stroke goes in front and is walked backwards, so that its start lies
    // next to S.
    reversed = true;
    p0Matched = true;
    result = 1;
    if (within(p1, e.point, std::min(limE, endLim - 1), &d1)) {
      p1Matched = true;
      result = 2;
    }
  } else if (within(p1, s.point, std::min(limS, endLim - 1), &d1)) {
    // The stroke's end meets the chain's start, so it goes in front in its own direction.
    p1Matched = p1AtStart = true;
    result = 1;
  } else if (within(p1, e.point, std::min(limE, endLim - 1), &d1)) {
    // End meets end: the stroke goes behind and is walked backwards.
    appended = true;
    reversed = true;
    p1Matched = true;
    result = 1;
  }

  // 4.
  if (mode == kConnectTest || result == 0) return result;

  ShapeFD* fd = target->fd;
  if (mode == kConnectChain) {
    // 5. The stroke becomes the target's sub-unit n.
    fd->reversed[n] = reversed ? 1 : 0;
    // n is the index the stroke will have once it is added as the next sub-unit; just the record
    // changes here. The chain's old end is now covered, so a link from it is marked obsolete but
    // kept.
    if (appended) {
      fd->order[n] = static_cast<uint8_t>(n);
      if (fd->end_link.unit != nullptr) fd->end_link.kind = kLinkObsolete;
    } else {
      // With n = 2, an order of 0, 1 becomes 2, 0, 1. Going down from n moves each entry before it
      // is overwritten.
      for (long i = n; i > 0; --i)
        fd->order[i] = fd->order[i - 1];
      fd->order[0] = static_cast<uint8_t>(n);
      if (fd->start_link.unit != nullptr) fd->start_link.kind = kLinkObsolete;
    }
    return result;
  }

  // 6. Links of the shape to the target, an open context shape joined end to end.
  fd->reversed[0] = reversed ? 1 : 0;
  ShapeFD* own_fd = shape->fd;
  if (p0Matched)
    clc::SetLink(own_fd, &own_fd->start_link, target, p0AtEnd ? e.index : s.index, kLinkEndVertex, d0);
  if (p1Matched)
    clc::SetLink(own_fd, &own_fd->end_link, target, p1AtStart ? s.index : e.index, kLinkEndVertex, d1);
  return result;
}

// Measures p in the segment's own axes: perp is its signed distance from the line through a and b,
// along its position from a towards b. dist is written on a hit and left alone on a miss, so a
// caller must look at the result first.
long SegmentTest(const FPoint* a, const FPoint* b, const FPoint* p, Fixed tol, Fixed* dist) {
  Fixed length = FixedLength(b->x - a->x, b->y - a->y);
  // A segment shorter than 1 is treated as the point a, which also keeps a length of 0 out of the
  // divisions below.
  if (length < kFixedOne) {
    Fixed d = FixedLength(p->x - a->x, p->y - a->y);
    if (d > tol) return kSegmentMiss;
    *dist = clc::AbsFixed(d);
    return kSegmentNearStart;
  }
  // (nx, ny) is the unit normal; turned by a right angle, (ny, -nx) points from a to b and serves
  // for along.
  Fixed nx = FixedDivide(a->y - b->y, length);
  Fixed ny = FixedDivide(b->x - a->x, length);
  Fixed dx = p->x - a->x;
  Fixed dy = p->y - a->y;
  Fixed perp = FixedMultiply(nx, dx) + FixedMultiply(ny, dy);
  if (perp > tol || perp < -tol) return kSegmentMiss;
  Fixed along = FixedMultiply(ny, dx) - FixedMultiply(nx, dy);
  if (along < -tol || along > length + tol) return kSegmentMiss;
  const FPoint* end = a;
  long result = kSegmentNearStart;
  // Beyond the middle the position is counted back from b, so one set of tests serves both ends.
  // From (0, 0) to (10, 0) with tolerance 2, the point (7, 1) gives along 3, a middle hit at
  // distance 1; (9, 1) gives along 1 and is near b.
  if (along > length / 2) {
    along = length - along;
    end = b;
    result = kSegmentNearEnd;
  }
  if (along > tol) {
    *dist = clc::AbsFixed(perp);
    return kSegmentMiddle;
  }
  // Past an end the straight distance to it counts, which rounds the corners: in that example
  // (11.8, 1.5) passes both earlier limits but lies about 2.3 from b and misses.
  if (along < 0) {
    Fixed d = FixedLength(p->x - end->x, p->y - end->y);
    if (d > tol) return kSegmentMiss;
    *dist = clc::AbsFixed(d);
    return result;
  }
  *dist = clc::AbsFixed(perp);
  return result;
}

long PtOnLine2(const FPoint* a, const FPoint* b, const FPoint* p, long tol, long* dist) {
  Fixed d = 0;
  // tol comes in whole units and is turned into Fixed, while the distance goes back as Fixed.
  long result = SegmentTest(a, b, p, static_cast<Fixed>(tol * kFixedOne), &d);
  if (dist != nullptr && result != kSegmentMiss) *dist = d;
  return result;
}

void CheckPtOnShape(FPoint** ends, TGeneralShapeUnit* shape, TGeneralShapeUnit* context) {
  if (shape == nullptr || shape->fd == nullptr || context == nullptr) return;
  // 1. Only polygons and polylines offer vertices and sides.
  long type = context->GetLabel(0);
  switch (type) {
    case kShapeClosedPolygon:
    case kShapePolyline:
    case kShapeLine:
    case kShapeTriangle:
    case kShapeSquare:
    case kShapeRectangle:
    case kShapeFourSided:
      break;
    default:
      return;
  }
  // The first and last vertices are free ends only in an open shape; in the closed ones they get a
  // kind of their own.
  long endKind = type == kShapePolyline || type == kShapeLine ? kLinkEndVertex : kLinkClosedEnd;
  // 2. The vertices: the samples of the context shape's only stroke.
  TUnit* sub = context->GetSub(0);
  TStroke* stroke = sub != nullptr ? sub->GetStroke(0) : nullptr;
  long m = stroke != nullptr ? static_cast<long>(stroke->Count()) : 0;
  if (m == 0) return;
  // 3.
  long lim = clc::ShapeLimit(ends, shape);
  if (m < 2) return;
  auto vertex = [stroke](long k) {
    FPoint point;
    stroke->GetFPoint(k, &point);
    return point;
  };
  // 4.
  for (int i = 0; i < 2; ++i) {
    if (!clc::Given(ends, i)) continue;
    ContextLink* link = clc::LinkOf(shape->fd, i);
    // The mean of the maximum and the shape's limit, capped at the maximum: for a maximum of 10, a
    // limit of 6 gives 8 and a limit of 20 gives 10, not 15.
    Fixed tol = std::min<long>(gPixMaxClosedDist, (gPixMaxClosedDist + lim) / 2);
    // The mask drops the fraction, so 5.5 (0x58000) becomes 5 (0x50000).
    Fixed wholeTol = tol & ~0xFFFF;
    long best = link->unit != nullptr ? link->dist : tol;
    bool found = false;
    long kind = kLinkNone;
    unsigned long index = 0;
    for (long k = 1; k < m; ++k) {
      FPoint a = vertex(k - 1);
      FPoint b = vertex(k);
      Fixed d = 0;
      long result = SegmentTest(&a, &b, ends[i], wholeTol, &d);
      // An equal distance does not replace the earlier side. At a shared corner both sides name
      // the same vertex: vertex 2 ends side k = 2 and starts side k = 3, with index 2 both times.
      if (result == kSegmentMiss || d >= best) continue;
      best = d;
      found = true;
      if (k == 1) {
        if (result == kSegmentNearStart) {
          kind = endKind;
          index = 0;
        } else if (result == kSegmentNearEnd) {
          // With two samples the first side is also the last, so its far vertex is an end and not
          // an inner one.
          kind = m == 2 ? endKind : kLinkInnerVertex;
          index = 1;
        } else {
          kind = kLinkSide;
          index = 0;
        }
      } else if (result == kSegmentNearStart) {
        kind = kLinkInnerVertex;
        index = static_cast<unsigned long>(k - 1);
      } else if (result == kSegmentNearEnd) {
        kind = k < m - 1 ? kLinkInnerVertex : endKind;
        index = static_cast<unsigned long>(k);
      } else {
        // A side is named by the vertex it starts from, so side k has index k - 1.
        kind = kLinkSide;
        index = static_cast<unsigned long>(k - 1);
      }
    }
    // Written once, after the nearest side is known; without a hit the old link stays.
    if (found) clc::SetLink(shape->fd, link, context, index, kind, best);
  }
}

// The height alone gives the diameter, and the centre lies half of it from the left and top edges:
// left 10, top 20 and bottom 60 give 40 and (30, 40).
void CircleParams(TUnit* unit, FPoint* centre, long* diameter) {
  FRect box;
  unit->GetBBox(&box);
  *diameter = box.bottom - box.top;
  centre->x = box.left + (*diameter >> 1);
  centre->y = box.top + (*diameter >> 1);
}

// Measures from the rim, inside and outside alike: with radius 20, a point 17 from the centre is 3
// away. best is both the distance to beat and the place for the new one.
bool PtOnCircle(const FPoint* p, TUnit* unit, long* best) {
  FPoint centre;
  long diameter = 0;
  CircleParams(unit, &centre, &diameter);
  long d = CheapDistPoint(&centre, p) - (diameter >> 1);
  if (d < 0) d = -d;
  if (d >= *best) return false;
  *best = d;
  return true;
}

void CheckPtOnCircle(FPoint** ends, TGeneralShapeUnit* shape, TGeneralShapeUnit* context) {
  if (shape == nullptr || shape->fd == nullptr || context == nullptr) return;
  if (context->GetLabel(0) != kShapeCircle) return;
  long lim = clc::ShapeLimit(ends, shape);
  for (int i = 0; i < 2; ++i) {
    if (!clc::Given(ends, i)) continue;
    ContextLink* link = clc::LinkOf(shape->fd, i);
    // An existing link's distance replaces the limit, so the rim has to be strictly nearer than
    // that link.
    long best = link->unit != nullptr ? link->dist : std::min<long>(lim, gPixMaxClosedDist);
    // The index means nothing for a circle and is left as it was.
    if (PtOnCircle(ends[i], context, &best))
      clc::SetLink(shape->fd, link, context, link->index, kLinkCircle, best);
  }
}

TUnitList* GetContextUnits(TUnit* unit, long all) {
  // Without the gravity flag or an installed routine there is no context. An empty list is
  // disposed and turned into null below, so a caller that gets a list finds at least one unit in
  // it.
  if (unit == nullptr || gGravityFlag == 0 || gContextUnitRoutine == nullptr) return nullptr;
  TUnitList* list = gContextUnitRoutine(unit, all);
  if (list != nullptr && list->Count() == 0) {
    list->Dispose();
    return nullptr;
  }
  return list;
}

void DisposeContextUnits(TUnitList* list) {
  if (list == nullptr) return;
  PurgeDeep(list);
  list->Dispose();
}
