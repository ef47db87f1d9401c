// Snapping to context shapes.
#include "recognition/shapes-print/ContextSnap.h"

#include <cstdlib>

#include "base/Angles.h"
#include "recognition/framework/StrokeDomains.h"
#include "recognition/framework/Strokes.h"
#include "recognition/shapes-print/ContextLinks.h"
#include "recognition/shapes-print/GeneralShapeUnit.h"
#include "recognition/shapes-print/ShapeGeometry.h"

namespace context_snap_cpp {
namespace {

// An end side within this of a right angle to the radius touches the circle as a tangent (degrees).
constexpr Fixed kTangentSlop = 8 * kFixedOne;
// Means that no crossing was found. The candidate loop in SnapPtToLine skips it by equality, so
// whatever x then holds is not used.
constexpr Fixed kNoDistance = 0x7FFFFFFF;

GeneralPt* KeyPoint(TDArray* shape, long i) {
  return reinterpret_cast<GeneralPt*>(shape->GetEntry(static_cast<unsigned long>(i)));
}

TStroke* ContextStroke(TGeneralShapeUnit* unit) {
  TUnit* sub = unit != nullptr ? unit->GetSub(0) : nullptr;
  return sub != nullptr ? sub->GetStroke(0) : nullptr;
}

bool IsCircle(TGeneralShapeUnit* unit) {
  return unit != nullptr && unit->GetLabel(0) == kShapeCircle;
}

// The radius and centre of a context circle.
void CircleOf(TGeneralShapeUnit* unit, Fixed* r, FPoint* c) {
  // Only the height sets the radius, so a box that is not square still gives a circle, placed
  // against the left edge: left 100, top 10 and bottom 50 give r = 20 and the centre (120, 30).
  FRect box;
  unit->GetBBox(&box);
  *r = Wrap32(int64_t{box.bottom} - box.top) >> 1;
  c->x = Wrap32(int64_t{box.left} + *r);
  c->y = Wrap32(int64_t{box.top} + *r);
}

FPoint Add(FPoint a, FPoint b) {
  return FPoint{Wrap32(int64_t{a.x} + b.x), Wrap32(int64_t{a.y} + b.y)};
}

FPoint Sub(FPoint a, FPoint b) {
  return FPoint{Wrap32(int64_t{a.x} - b.x), Wrap32(int64_t{a.y} - b.y)};
}

// Whether the single side's two links name the same non-circle context unit in a way that leaves
// nothing to snap (a line back to the vertex it started from, or along a side of it).
bool NothingToDo(TGeneralShapeUnit* shape, long n) {
  // Applies only to a shape of two key points with both ends linked to one polyline. A true result
  // makes SnapPtToLC leave both ends where they are.
  const ShapeFD* fd = shape->fd;
  if (fd == nullptr || n != 2 || fd->link_count != 2) return false;
  const ContextLink& s = fd->start_link;
  const ContextLink& e = fd->end_link;
  if (s.unit == nullptr || s.unit != e.unit || IsCircle(s.unit)) return false;
  long si = static_cast<long>(s.index), ei = static_cast<long>(e.index);
  if (si == ei) return true;
  // An end on the vertex just after the start's index means the line follows that side: with si =
  // 2 and a vertex link at ei = 3, both points belong to the side 2..3. The next test is the same
  // with the ends swapped.
  if (ei == si + 1 && e.kind > 0) return true;
  if (ei == si - 1 && s.kind > 0) return true;
  TStroke* stroke = ContextStroke(s.unit);
  // With count samples the last side starts at count - 2, so 5 samples give index 3. A
  // kLinkClosedEnd link is matched to that side separately because the two indexes need not be
  // neighbours.
  long count = stroke != nullptr ? static_cast<long>(stroke->Count()) : 0;
  if (e.kind == kLinkClosedEnd && si == count - 2) return true;
  if (s.kind == kLinkClosedEnd && ei == count - 2) return true;
  return false;
}

}  // namespace
}  // namespace context_snap_cpp

namespace csn = context_snap_cpp;

void SnapPtToLC(TGeneralShapeUnit* shape) {
  // 1.
  TDArray* general = shape != nullptr ? shape->GetGeneralShape() : nullptr;
  if (general == nullptr || shape->fd == nullptr || general->Count() == 0) return;
  long n = static_cast<long>(general->Count());
  // 2.
  if (csn::NothingToDo(shape, n)) return;
  ShapeFD* fd = shape->fd;
  // 3.
  if (fd->start_link.unit != nullptr && n >= 2) {
    GeneralPt* pt = csn::KeyPoint(general, 0);
    GeneralPt* nb = csn::KeyPoint(general, 1);
    if (csn::IsCircle(fd->start_link.unit)) {
      // A nonzero result means that both ends already lie on a common tangent; running the end
      // step as well could pull the last point off it.
      if (SnapPtToCircle(shape, 0, &pt->pt, &nb->pt, fd->start_link.unit) != 0) return;
    } else {
      SnapPtToLine(shape, 0, pt, nb, csn::ContextStroke(fd->start_link.unit));
    }
  }
  // 4.
  if (fd->end_link.unit != nullptr && n >= 2) {
    // When n is 2 the neighbour is the first key point, which the start step may have moved, so
    // the end is fitted to the line's new course.
    GeneralPt* pt = csn::KeyPoint(general, n - 1);
    GeneralPt* nb = csn::KeyPoint(general, n - 2);
    if (csn::IsCircle(fd->end_link.unit)) {
      SnapPtToCircle(shape, 1, &pt->pt, &nb->pt, fd->end_link.unit);
    } else {
      SnapPtToLine(shape, 1, pt, nb, csn::ContextStroke(fd->end_link.unit));
    }
  }
}

long SnapPtToCircle(TGeneralShapeUnit* shape, long which, FPoint* pt, FPoint* nb, TGeneralShapeUnit* circle) {
  if (shape == nullptr || shape->fd == nullptr || circle == nullptr) return 0;
  const ShapeFD* fd = shape->fd;
  // The second circle is offered only for the start of a line between two different circles. The
  // call for the end therefore returns 0, and SnapPtToLC can ignore its result.
  TGeneralShapeUnit* other = nullptr;
  if (which == 0 && fd->link_count == 2 && shape->GetLabel(0) == kShapeLine &&
      csn::IsCircle(fd->end_link.unit) && fd->end_link.unit != fd->start_link.unit)
    other = fd->end_link.unit;
  long dist = which == 0 ? fd->start_link.dist : fd->end_link.dist;
  return CircleTan(circle, other, pt, nb, dist);
}

void SnapPtToLine(TGeneralShapeUnit* shape, long which, GeneralPt* pt, GeneralPt* nb, TStroke* stroke) {
  if (shape == nullptr || shape->fd == nullptr || stroke == nullptr) return;
  const ContextLink& link = which == 0 ? shape->fd->start_link : shape->fd->end_link;
  long i = static_cast<long>(link.index);
  long count = static_cast<long>(stroke->Count());
  // 1.
  if (link.kind < 0) return;
  if (link.kind > 0) {
    // A positive kind names a vertex, so the sample is copied exactly and the neighbour plays no
    // part.
    if (i >= 0 && i < count) stroke->GetFPoint(i, &pt->pt);
    return;
  }
  // 2.
  if (i < 0 || i + 1 >= count) return;
  FPoint a, b;
  stroke->GetFPoint(i, &a);
  stroke->GetFPoint(i + 1, &b);
  // 3. An arc's end slides along the side at its distance from A.
  if (nb->ctrl != 0) {
    FPoint v = csn::Sub(b, a);
    ScaleToSize(&v, CheapDistPoint(&pt->pt, &a));
    pt->pt = csn::Add(a, v);
    return;
  }
  // 4. The crossing with the end side, and the side's two ends.
  FPoint x{0, 0};
  Fixed dx = csn::kNoDistance;
  // A crossing counts only when it falls on the side itself, within the slop, and not on the
  // side's extension.
  if (IntersectLine(&x, &pt->pt, &nb->pt, &a, &b) && PtOnLine2(&a, &b, &x, gPixPtOnLineSlop, nullptr) != 0) {
    dx = CheapDistPoint(&pt->pt, &x);
  } else if (shape->GetLabel(0) == kShapeLine) {
    TUnit* sub = shape->GetSub(0);
    TStroke* own = sub != nullptr ? sub->GetStroke(0) : nullptr;
    if (own != nullptr && own->Count() > 0) {
      FPoint f, l;
      own->GetFPoint(0, &f);
      own->GetFPoint(static_cast<long>(own->Count()) - 1, &l);
      // A line gets a second try from nb towards the drawn stroke's own end. The nearer of the two
      // stroke ends is taken, so the key points need not run in drawing order.
      FPoint c = CheapDistPoint(&f, &pt->pt) < CheapDistPoint(&l, &pt->pt) ? f : l;
      if (IntersectLine(&x, &nb->pt, &c, &a, &b) && PtOnLine2(&a, &b, &x, gPixPtOnLineSlop, nullptr) != 0)
        dx = CheapDistPoint(&pt->pt, &x);
    }
  }
  Fixed da = CheapDistPoint(&pt->pt, &a);
  Fixed db = CheapDistPoint(&pt->pt, &b);
  // 5. The nearest eligible candidate; ties to X, then A.
  const FPoint candidates[3] = {x, a, b};
  const Fixed dists[3] = {dx, da, db};
  long best = -1;
  for (long k = 0; k < 3; ++k) {
    // Candidates beyond gPixMaxClosedDist drop out, and with none left pt stays put. The strict
    // comparison below settles ties by array order: X at 5 pixels beats A at 5, but A at 4 beats X
    // at 6.
    if (dists[k] == csn::kNoDistance || dists[k] > gPixMaxClosedDist) continue;
    if (best < 0 || dists[k] < dists[best]) best = k;
  }
  if (best >= 0) pt->pt = candidates[best];
}

long CircleTan(TGeneralShapeUnit* circle, TGeneralShapeUnit* other, FPoint* pt, FPoint* nb, long dist) {
  if (circle == nullptr) return 0;
  Fixed r;
  FPoint c;
  csn::CircleOf(circle, &r, &c);
  // 1.-2. Quadrant points.
  if (std::labs(static_cast<long>(c.x) - pt->x) < dist) {
    *pt = FPoint{c.x, pt->y < c.y ? c.y - r : c.y + r};
    return 0;
  }
  // Reached only when pt is not close to the vertical through the centre. With the centre (120,
  // 30), r = 20 and dist = 5, pt (102, 33) goes to the left quadrant point (100, 30).
  if (std::labs(static_cast<long>(c.y) - pt->y) < dist) {
    *pt = FPoint{pt->x < c.x ? c.x - r : c.x + r, c.y};
    return 0;
  }
  // 3. The end side nearly a tangent.
  long t = PtsToAngle(pt, &c, kFixedOne) - PtsToAngle(pt, nb, kFixedOne);
  // Folding makes t the angle at pt between the radius and the end side, free of sign. An exact
  // tangent gives 90; 85 is 5 degrees off and still passes.
  NORMD(&t);
  t = std::labs(t);
  if (std::labs(t - 90 * kFixedOne) < csn::kTangentSlop) {
    Fixed r2 = 0;
    FPoint c2{0, 0};
    if (other != nullptr) csn::CircleOf(other, &r2, &c2);
    bool common = other != nullptr && r2 == r;
    // A quarter turn of the centre line, or of the end side when there is no common tangent, gives
    // the direction from the centre to the touching point. Centres (100, 100) and (200, 100) with
    // r = 20 give the offset (0, -20), so p is (100, 80).
    FPoint nrm = common ? FPoint{Wrap32(int64_t{c2.y} - c.y), Wrap32(int64_t{c.x} - c2.x)}
                        : FPoint{Wrap32(int64_t{nb->y} - pt->y), Wrap32(int64_t{pt->x} - nb->x)};
    ScaleToSize(&nrm, r);
    FPoint p = csn::Add(c, nrm);
    // The normal may point to the wrong side of the circle, so a p too far from pt is replaced by
    // the opposite point, here (100, 120).
    if (CheapDistPoint(&p, pt) > gPixMaxClosedDist) p = csn::Sub(c, nrm);
    *pt = p;
    // Equal radii keep this tangent parallel to the centre line, so shifting p by the offset
    // between the centres puts nb on the second circle.
    if (common) {
      *nb = csn::Add(p, csn::Sub(c2, c));
      return 1;
    }
    return 0;
  }
  // 4. The radial projection.
  FPoint v = csn::Sub(*pt, c);
  ScaleToSize(&v, r);
  *pt = csn::Add(c, v);
  return 0;
}
