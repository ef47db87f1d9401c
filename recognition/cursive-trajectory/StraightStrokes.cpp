// Straight strokes and slash arcs. Products are taken in 64 bits: they equal the 32-bit ones on any
// coordinates the analysis admits.
#include "recognition/cursive-trajectory/StraightStrokes.h"

#include <cstdlib>

#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/RangeTests.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/StrokeDescriptors.h"
#include "recognition/cursive-trajectory/StrokeGroups.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

// A slope of this value marks a vertical piece, for which SsWithinTolerance measures horizontal
// distance instead of using the line equation.
constexpr int16_t kSsVertical = 32767;
// A percentage: in mode 1 a slope limit of 50 becomes 61.
constexpr int kSsWiden = 122;
constexpr int16_t kSsSideLeft = 6;
constexpr int16_t kSsSideRight = 7;
// The flag bit every slash arc carries beside its grade.
constexpr uint8_t kSsArcFlag = 1;

// Whether point i of the trace is a pen lift or outside it.
bool SsPenUpAt(const low_type* low, long i) {
  // The range test comes first, so the trace is not read outside its points.
  return i < 0 || i >= low->ii || low->y[i] == kPenUp;
}

// Whether every point of the stroke but its last lies within tol of the piece's line.
bool SsWithinTolerance(const low_type* low, const _SDS_TYPE& piece, const SPEC_TYPE& stroke, int64_t tol) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  const int64_t s = piece.des.slope;
  const int64_t x0 = x[piece.ibeg], y0 = y[piece.ibeg];
  for (long i = stroke.ibeg; i < stroke.iend; ++i) {
    if (y[i] == kPenUp) continue;
    if (s == kSsVertical) {
      if (std::llabs((x0 + x[piece.iend]) / 2 - x[i]) > tol) return false;
    } else if (s == 0) {
      if (std::llabs((y0 + y[piece.iend]) / 2 - y[i]) > tol) return false;
    } else {
      // The slope is in hundredths, so this is the height of the piece's line at x[i].
      int64_t line = y0 + s * x[i] / 100 - s * x0 / 100;
      int64_t d = line - y[i];
      int64_t q = s * s / 100 + 100;
      // u and w are the two components of the perpendicular from the point to the line. With slope
      // 100 and a vertical gap of 10, q is 200, both are 5, and the squared distance of 50 fails a
      // tolerance of 7 but passes 8.
      int64_t u = d * 100 / q, w = d * s / q;
      if (u * u + w * w > tol * tol) return false;
    }
  }
  return true;
}

}  // namespace

int SPDClass(low_type* low, int16_t mode, SPEC_TYPE* stroke, _SDS_TYPE* head) {
  // Set before any test, so that every refusal below leaves the stroke EMPTY; HATCH is written
  // once all the tests have passed.
  stroke->mark = EMPTY;
  if (stroke->code >= kSdsZones || stroke->attr >= kSdsZones || stroke->code < stroke->attr) return 0;
  // In the head record, crook holds the index of the piece to judge, counted from the head itself,
  // and a value below 1 means there is none.
  const int16_t k = head->des.crook;
  if (k < 1) return 0;
  _SDS_TYPE& piece = head[k];
  int16_t maxA, maxCR, minL;
  FieldSt(head, stroke->attr, stroke->code, k, &maxA, &maxCR, &minL);
  int64_t limitA = maxA;
  if (mode == 1) limitA = limitA * kSsWiden / 100;
  const SDB_TYPE& des = piece.des;
  if (des.chord <= minL || des.crook >= maxCR || std::labs(des.slope) >= limitA) return 0;
  if (stroke->attr < 6 && des.len_ratio > 129 && des.crook > 7) return 0;
  // The tolerance is a percentage of the chord: maxCR 10 on a chord of 80 allows 8 units, and mode
  // 1 widens that to 9 after truncation.
  int64_t tol = int64_t{maxCR} * des.chord / 100;
  if (mode == 1) tol = tol * kSsWiden / 100;
  if (!SsWithinTolerance(low, piece, *stroke, tol)) return 0;
  if ((mode == 1 || mode == 2) && YFilter(low, &piece, stroke) == 1) return 0;
  stroke->mark = HATCH;
  return HATCH;
}

// A result of 1 rejects the piece. That needs a gently sloping piece in the given zones, crossed
// by a stick of the group just before or just after its own, with the crossing point far nearer to
// the piece's right end than to its left.
int YFilter(low_type* low, _SDS_TYPE* piece, SPEC_TYPE* stroke) {
  const SDB_TYPE& des = piece->des;
  if (des.slope < 15 || des.slope > 48 || des.crook > 18) return 0;
  if ((stroke->code != 5 && stroke->code != 6) || (stroke->attr != 3 && stroke->attr != 4)) return 0;
  if (low->p_sdb == nullptr) return 0;
  const long g = GetGroupNumber(low, stroke->ibeg);
  PS_point_type crossing{0, 0};
  bool crossed = false;
  for (int16_t s = static_cast<int16_t>(low->n_sdb - 1); s >= 0 && !crossed; --s) {
    const POINTS_GROUP stick = low->p_sdb[s];
    long sg = GetGroupNumber(low, stick.ibeg);
    // Sticks are scanned from the last one backward, and the search ends at the first that lies
    // more than one group earlier, which relies on their being stored in trace order.
    if (sg < g - 1) return 0;
    if (sg != g - 1 && sg != g + 1) continue;
    int16_t top, bottom;
    yMinMax(stick.ibeg, stick.iend, low->y, &top, &bottom);
    if (bottom < kLineBottom) return 0;
    POINTS_GROUP pieceRange{piece->ibeg, piece->iend, {}};
    POINTS_GROUP stickRange{stick.ibeg, stick.iend, {}};
    crossed = Find_Cross(low, &crossing, &pieceRange, &stickRange) != 0;
  }
  if (!crossed) return 0;
  long a = ixMin(piece->ibeg, piece->iend, low->x, low->y);
  long b = ixMax(piece->ibeg, piece->iend, low->x, low->y);
  if (a < 0 || b < 0) return 0;
  auto length = [&](long i) {
    long dx = long{crossing.x} - low->x[i], dy = long{crossing.y} - low->y[i];
    return long{HWRMathILSqrt(dx * dx + dy * dy)};
  };
  long dA = length(a), dB = length(b);
  // A crossing exactly on the right end would divide by zero, so the left part alone decides.
  // Otherwise it must be at least 2.5 times the right: 50 to 20 gives 250 and rejects, 49 to 20
  // gives 245 and does not.
  if (dB == 0) return dA > 15 ? 1 : 0;
  return dA * 100 / dB > 249 ? 1 : 0;
}

// The bend is signed so that turning to the wanted side is positive. The range is also tried one
// point longer at either end and at both, where no pen lift or trace end prevents it, and the best
// value must exceed 7.
int ArcTurnsOK(low_type* low, long side, long i1, long i2) {
  const long s = side == kSsSideLeft ? -1 : 1;
  int16_t dev;
  long best = s * CrookCalc(low, &dev, i1, i2);
  if (best < -32767) best = -32767;
  const bool before = !SsPenUpAt(low, i1 - 1), after = !SsPenUpAt(low, i2 + 1);
  auto consider = [&](long a, long b) {
    long v = s * CrookCalc(low, &dev, a, b);
    if (v > best) best = v;
  };
  if (before) consider(i1 - 1, i2);
  if (after) consider(i1, i2 + 1);
  if (before && after) consider(i1 - 1, i2 + 1);
  return best > 7 ? 1 : 0;
}

int DownStepOK(low_type* low, SPEC_TYPE* e1, SPEC_TYPE* e2) {
  // y grows downward, so e2's point must lie at least 8 units below the end of e1.
  return low->y[e2->ipoint0] - low->y[e1->iend] > 7 ? 1 : 0;
}

// Looks for a D2MIN directly followed by a D2MAX between an upper and a lower extremum of one
// stroke, and appends an IN_STROKE for each pair that bends enough. Returns 1 as soon as an append
// fails; arcs added before that stay.
int SlashArcs(low_type* low, long ibeg, long iend) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  // Elements appended from here on are the arcs themselves: the walk covers the list as it was.
  const int16_t count = low->len_specl;
  for (int16_t s = 1; s < count; ++s) {
    SPEC_TYPE* e = &low->specl[s];
    // Stopping here relies on the slots being in order of ibeg.
    if (e->ibeg > iend) break;
    if (e->iend < ibeg || e->mark != D2MIN || s + 1 >= count) continue;
    SPEC_TYPE* f = &low->specl[s + 1];
    if (f->mark != D2MAX) continue;
    SPEC_TYPE* up = nullptr;
    for (SPEC_TYPE* p = e->prev; p != nullptr; p = p->prev) {
      if (p->mark == BEG || p->mark == YMAX) break;
      if (p->mark == YMIN) {
        up = p;
        break;
      }
    }
    if (up == nullptr) continue;
    bool earlierArc = false;
    // An earlier D2MAX in the same stroke is required as well; the search runs back to the
    // stroke's BEG.
    for (SPEC_TYPE* p = e->prev; p != nullptr && p->mark != BEG; p = p->prev)
      if (p->mark == D2MAX) {
        earlierArc = true;
        break;
      }
    if (!earlierArc) continue;
    SPEC_TYPE* down = nullptr;
    for (SPEC_TYPE* p = f->next; p != nullptr; p = p->next) {
      if (p->mark == YMIN || p->mark == END) break;
      if (p->mark == YMAX) {
        down = p;
        break;
      }
    }
    if (down == nullptr) continue;
    bool otherLower = false;
    for (SPEC_TYPE* p = up; p != nullptr && p != down; p = p->next)
      if (p->mark == YMAX) otherLower = true;
    if (otherLower) continue;
    if (e->ipoint0 >= f->ipoint0 || y[down->ipoint0] - y[e->iend] < 8) continue;
    if (HWRMathILSqrt(DistanceSquare(e->ipoint0, f->ipoint0, x, y)) < 11) continue;
    if (ArcTurnsOK(low, kSsSideLeft, e->ibeg, e->iend) == 0 ||
        ArcTurnsOK(low, kSsSideRight, f->ibeg, f->iend) == 0)
      continue;
    int16_t dev;
    long c = std::labs(CrookCalc(low, &dev, up->ipoint0, down->ipoint0));
    // Nearly straight runs are skipped, but a small crook with a deviation of 10 or more still
    // counts.
    if (c <= 9 && dev < 10) continue;
    int16_t height = HeightInLine(y[down->ipoint0], low);
    uint8_t flag;
    // The grade grows with the bend: crook 12 with deviation 15 gives 2 when the height is below
    // 11 and 4 otherwise, crook 16 gives 4, and crook 20 with deviation 20 gives 8. With the arc
    // flag these are stored as 3, 5 and 9.
    if (c <= 13 && dev <= 20)
      flag = height < 11 ? 2 : 4;
    else if (c < 19 || dev < 19)
      flag = 4;
    else
      flag = 8;
    // The element spans the points of the two bends, and the surrounding extrema are kept in
    // ipoint0 and ipoint1.
    SPEC_TYPE arc{IN_STROKE,  0,          0,           static_cast<uint8_t>(flag | kSsArcFlag),
                  e->ipoint0, f->ipoint0, up->ipoint0, down->ipoint0,
                  nullptr,    nullptr};
    if (MarkSpecl(low, &arc) != 0) return 1;
  }
  return 0;
}
