// Shape geometry: angles, vectors, line intersection and the writing of key points.
#include "recognition/shapes-print/ShapeGeometry.h"

#include <cstdlib>
#include <cstring>

#include "base/Angles.h"
#include "recognition/framework/StrokeDomains.h"
#include "recognition/framework/Strokes.h"
#include "recognition/shapes-print/GeneralShapeUnit.h"

// Fixed-point geometry for fitting shapes to strokes, in two halves. The first works on angles and
// vectors: directions are folded into half a turn, vectors are scaled, projected and mirrored, and
// lines are intersected, with sums and differences wrapped to 32 bits. The second writes key
// points into a shape's entry array and keeps the ordered breakpoint list. Point writing depends
// on shared globals: the clip rectangle has to be set before the points are written, and the
// off-screen flag is only raised here, so whoever reads it must clear it beforehand.
const FPoint ptZero{0, 0};
FRect gGSClipRect{0, kGSClipOff, 0, 0};
uint8_t gGSOffScreen = 0;

namespace shape_geometry_cpp {
namespace {

// Direction vectors longer than this (|x| + |y|) are brought to about 32 before intersecting, so that
// the products stay in range.
constexpr Fixed kIntersectScaleFrom = 32 * kFixedOne;

// Dividing by a 32nd of |x| + |y| keeps the direction and brings the sum to about 32: (48, 16) has
// sum 64, divisor 2, and becomes (24, 8).
void ShrinkForIntersect(FPoint* d) {
  long sum = std::labs(static_cast<long>(d->x)) + std::labs(static_cast<long>(d->y));
  if (sum > kIntersectScaleFrom) {
    Fixed divisor = static_cast<Fixed>(sum >> 5);
    d->x = FixedDivide(d->x, divisor);
    d->y = FixedDivide(d->y, divisor);
  }
}

// Widened to 64 bits so that the subtraction cannot overflow before the result is wrapped.
Fixed Sub(Fixed a, Fixed b) {
  return Wrap32(int64_t{a} - b);
}

}  // namespace
}  // namespace shape_geometry_cpp

namespace sgeo = shape_geometry_cpp;

void NORMD(long* angle) {
  // Whole turns are removed at once, so that any value ends in range without a long loop.
  long a = *angle;
  // Rounding up sends 540 to 180 with one turn, while anything just above 540 takes two.
  if (a > kFixed180Degrees) {
    long turns = (a - kFixed180Degrees + kFixed360Degrees - 1) / kFixed360Degrees;
    a -= turns * kFixed360Degrees;
  } else if (a <= -kFixed180Degrees) {
    // The extra turn makes the lower bound exclusive: -180 gives 0 + 1 turns and ends at 180.
    long turns = (-kFixed180Degrees - a) / kFixed360Degrees + 1;
    a += turns * kFixed360Degrees;
  }
  *angle = a;
}

// For 170 and -170 the raw difference 340 folds to 20. One fold is enough when both angles come
// from NORMD, as they then differ by less than 360.
long Delta(long a, long b) {
  long d = std::labs(a - b);
  return d > kFixed180Degrees ? kFixed360Degrees - d : d;
}

long VectorDirection(const FPoint& v) {
  return PtsToAngle(&ptZero, &v, kFixedOne);
}

bool SameAngle(FPoint u, FPoint v, long tol) {
  // Both angles run from the vector's end back to the origin, opposite to VectorDirection; the
  // half turn cancels in the difference.
  long d =
      std::labs(static_cast<long>(PtsToAngle(&u, &ptZero, kFixedOne)) - PtsToAngle(&v, &ptZero, kFixedOne));
  if (d > kFixed180Degrees) d = kFixed360Degrees - d;
  return d < tol;
}

void ScaleToSize(FPoint* v, long length) {
  Fixed current = DistPoint(v, &ptZero);
  // Avoids dividing by zero; the zero vector then stays zero whatever the factor.
  if (current == 0) current = kFixedOne;
  Fixed factor = FixedDivide(static_cast<Fixed>(length), current);
  v->x = FixedMultiply(v->x, factor);
  v->y = FixedMultiply(v->y, factor);
}

FPoint Project(FPoint v, FPoint dir) {
  Fixed length = CheapDistPoint(&dir, &ptZero);
  // With dir (4, 0), length 4 and v (3, 5), dot is 12, t is 12 / 4 / 4 = 0.75 and the result (3,
  // 0). A squared length would leave the 16.16 range from about 182 up.
  Fixed dot = Wrap32(int64_t{FixedMultiply(dir.x, v.x)} + FixedMultiply(dir.y, v.y));
  // Two divisions, in this order: the rounding of each is part of the result.
  Fixed t = FixedDivide(FixedDivide(dot, length), length);
  return FPoint{FixedMultiply(dir.x, t), FixedMultiply(dir.y, t)};
}

void Reflect(FPoint* p, FPoint* axis) {
  FPoint q = Project(*p, *axis);
  // Twice the projection minus the point: (3, 5) about (4, 0) projects to (3, 0) and lands on (3,
  // -5). The unsigned shift lets the doubling wrap.
  p->x = sgeo::Sub(static_cast<Fixed>(static_cast<uint32_t>(q.x) << 1), p->x);
  p->y = sgeo::Sub(static_cast<Fixed>(static_cast<uint32_t>(q.y) << 1), p->y);
}

bool IntersectLine(FPoint* out, const FPoint* a1, const FPoint* a2, const FPoint* b1, const FPoint* b2) {
  using sgeo::Sub;
  FPoint d1{Sub(a2->x, a1->x), Sub(a2->y, a1->y)};
  FPoint d2{Sub(b2->x, b1->x), Sub(b2->y, b1->y)};
  sgeo::ShrinkForIntersect(&d1);
  sgeo::ShrinkForIntersect(&d2);
  if (d1.x != 0 && d2.x != 0) {
    // Solves a1 + t * d1 on line b. For (0,0)-(4,4) and (0,4)-(4,0), den is 32, num 16 and t 0.5,
    // giving (2, 2). As t counts in the shrunken d1, the same d1 must be used for out. The lines
    // are endless: t is not limited to the segment.
    Fixed den = Sub(FixedMultiply(d2.x, d1.y), FixedMultiply(d1.x, d2.y));
    if (den == 0) return false;
    Fixed num = Sub(FixedMultiply(d2.x, Sub(b1->y, a1->y)), FixedMultiply(d2.y, Sub(b1->x, a1->x)));
    Fixed t = FixedDivide(num, den);
    out->x = Wrap32(int64_t{a1->x} + FixedMultiply(t, d1.x));
    out->y = Wrap32(int64_t{a1->y} + FixedMultiply(t, d1.y));
    return true;
  }
  // Line b is vertical here, so its x is the answer and line a's slope gives y.
  if (d1.x != 0) {
    Fixed m = FixedDivide(d1.y, d1.x);
    out->x = b1->x;
    out->y = Wrap32(int64_t{a1->y} + FixedMultiply(m, b1->x) - FixedMultiply(m, a1->x));
    return true;
  }
  if (d2.x != 0) {
    Fixed m = FixedDivide(d2.y, d2.x);
    out->x = a1->x;
    out->y = Wrap32(int64_t{b1->y} + FixedMultiply(m, a1->x) - FixedMultiply(m, b1->x));
    return true;
  }
  return false;
}

void InitGeneralPt(TDArray* shape, unsigned long i, FPoint p) {
  // An index at or past the count appends, so the entry lands at the old count whatever i was.
  char* entry = i < shape->Count() ? shape->GetEntry(i) : shape->AddEntry();
  if (entry == nullptr) return;
  GeneralPt point{p, 0, 0, 0};
  std::memcpy(entry, &point, sizeof point);
}

bool SetGeneralPt(TDArray* shape, unsigned long i, FPoint p, unsigned char ctrl, unsigned char smooth,
                  unsigned char inflect) {
  // Tested before clamping, so a point off the screen is refused even if the clip rectangle would
  // have pulled it in.
  if (!PointInRectangle(&p, &gGSScreenRect)) {
    if (ctrl == 0) gGSOffScreen = 1;
    return false;
  }
  if (gGSClipRect.top != kGSClipOff) {
    if (p.x < gGSClipRect.left) p.x = gGSClipRect.left;
    if (p.x > gGSClipRect.right) p.x = gGSClipRect.right;
    if (p.y < gGSClipRect.top) p.y = gGSClipRect.top;
    if (p.y > gGSClipRect.bottom) p.y = gGSClipRect.bottom;
  }
  unsigned long count = shape->Count();
  // Points must be written without gaps: i may replace an entry or be the next one.
  if (i > count) return false;
  char* entry = i < count ? shape->GetEntry(i) : shape->AddEntry();
  if (entry == nullptr) return false;
  GeneralPt point{p, ctrl, smooth, static_cast<uint8_t>(i == 0 ? 0 : inflect)};
  std::memcpy(entry, &point, sizeof point);
  return true;
}

bool PlaceAfter(unsigned int* list, unsigned int after, unsigned int value) {
  constexpr unsigned long kLast = kBreakpointSlots - 1;
  // The last slot is not searched, since nothing can follow it. Placing 12 after 9 turns 5, 9, 20
  // into 5, 9, 12, 20.
  for (unsigned long j = 0; j < kLast; ++j) {
    if (list[j] != after) continue;
    // The old last entry is lost.
    for (unsigned long k = kLast; k > j + 1; --k)
      list[k] = list[k - 1];
    list[j + 1] = value;
    return true;
  }
  return false;
}
