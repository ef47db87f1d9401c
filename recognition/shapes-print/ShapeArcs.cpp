// Tangents, joins and conic arcs. Key point i joins piece i-1 (ending there) and piece i (starting
// there); the first and last key points of a stroke are never smooth.
#include "recognition/shapes-print/ShapeArcs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/Angles.h"
#include "recognition/framework/RecObjects.h"
#include "recognition/framework/StrokeDomains.h"
#include "recognition/framework/Strokes.h"
#include "recognition/shapes-print/GeneralShapeUnit.h"
#include "recognition/shapes-print/ShapeGeometry.h"

int64_t gGSLastTurn = 0;
uint8_t gGSLastStraight = 0;

namespace shape_arcs_cpp {
namespace {

// Strokes meeting at this angle or more keep a corner between them; so does a closure.
constexpr long kCornerBetweenStrokes = 35 * kFixedOne;
// A smooth join whose tangent turns more than this from the piece's start tangent splits the piece.
constexpr long kSplitTurn = 110 * kFixedOne;
// A scaled end tangent within this of the inflection tangent takes it over.
constexpr long kInflectionTangentSlop = 10 * kFixedOne;
constexpr Fixed kOneAndAHalf = 98304;
constexpr Fixed kSixteenth = 4096;
// A piece shorter than this takes its central tangent from the neighbouring samples.
constexpr unsigned int kShortPiece = 8;

Fixed Diff(Fixed a, Fixed b) {
  return Wrap32(int64_t{a} - b);
}

FPoint Minus(const FPoint& a, const FPoint& b) {
  return FPoint{Diff(a.x, b.x), Diff(a.y, b.y)};
}

FPoint Plus(const FPoint& a, const FPoint& b) {
  return FPoint{Wrap32(int64_t{a.x} + b.x), Wrap32(int64_t{a.y} + b.y)};
}

bool IsZero(const FPoint& v) {
  return v.x == 0 && v.y == 0;
}

bool Same(const FPoint& a, const FPoint& b) {
  return a.x == b.x && a.y == b.y;
}

// The turn of vector v measured from the direction from -> to, in (-180, 180].
long TurnFrom(const FPoint& v, const FPoint& from, const FPoint& to) {
  long turn = VectorDirection(v) - static_cast<long>(PtsToAngle(&from, &to, kFixedOne));
  NORMD(&turn);
  return turn;
}

long TurnSign(const FPoint& v, const FPoint& from, const FPoint& to) {
  return Signum(TurnFrom(v, from, to));
}

// The angle between two vectors, folded into [0, 180].
long AngleBetween(const FPoint& a, const FPoint& b) {
  return Delta(VectorDirection(a), VectorDirection(b));
}

// Whether a control point c of the piece from p0 (tangent t0) to p1 lies ahead of p0 and within the
// chord's length of either end.
bool AcceptControl(const FPoint& c, const FPoint& p0, const FPoint& t0, const FPoint& p1) {
  if (Signum(t0.x) != Signum(Diff(c.x, p0.x)) || Signum(t0.y) != Signum(Diff(c.y, p0.y))) return false;
  Fixed chord = CheapDistPoint(&p1, &p0);
  return CheapDistPoint(&c, &p0) <= chord || CheapDistPoint(&c, &p1) <= chord;
}

// The crossing of the tangent lines at the two ends, when there is one.
bool TangentCrossing(const FPoint& p0, const FPoint& t0, const FPoint& p1, const FPoint& t1, FPoint* c) {
  FPoint a2 = Plus(p0, t0);
  FPoint b2 = Plus(p1, t1);
  return IntersectLine(c, &p0, &a2, &p1, &b2);
}

GeneralPt ReadPoint(TDArray* shape, unsigned long i) {
  GeneralPt point;
  std::memcpy(&point, shape->GetEntry(i), sizeof point);
  return point;
}

void WritePoint(TDArray* shape, unsigned long i, const GeneralPt& point) {
  std::memcpy(shape->GetEntry(i), &point, sizeof point);
}

// The curved start tangent of piece i: towards the first sample farther than a third of the chord.
void CurvedStartTangent(unsigned long i, const FPoint* S, const FPoint* kp, const unsigned int* bp,
                        SplineSeg* segs) {
  Fixed third = CheapDistPoint(&kp[i + 1], &kp[i]) / 3;
  unsigned int k = bp[i] + 1;
  while (k < bp[i + 1] - 1 && CheapDistPoint(&S[k], &S[bp[i]]) <= third)
    ++k;
  segs[i].t0 = Minus(S[k], S[bp[i]]);
}

// The curved end tangent of piece i: from the first sample, walking back, farther than a third.
void CurvedEndTangent(unsigned long i, const FPoint* S, const FPoint* kp, const unsigned int* bp,
                      SplineSeg* segs) {
  Fixed third = CheapDistPoint(&kp[i + 1], &kp[i]) / 3;
  unsigned int k = bp[i + 1] - 1;
  while (k > bp[i] + 1 && CheapDistPoint(&S[k], &S[bp[i + 1]]) <= third)
    --k;
  segs[i].t1 = Minus(S[bp[i + 1]], S[k]);
}

// A corner after a curved piece: the piece keeps its curve only when it starts at a smooth join.
void CurvedThenCorner(unsigned long i, const FPoint& inc, const FPoint& out, const FPoint& d, char* kinds,
                      SplineSeg* segs, char* smooth) {
  if (i > 1 && smooth[i - 1] == 1) {
    segs[i - 1].t1 = inc;
  } else {
    kinds[i - 1] = kPieceStraight;
    segs[i - 1].t0 = segs[i - 1].t1 = d;
  }
  segs[i].t0 = out;
  smooth[i] = 0;
}

// Moves entries from..count-1 of an array up by one.
template <typename T>
void OpenSlot(T* array, unsigned long from, unsigned long count) {
  for (unsigned long j = count; j > from; --j)
    array[j] = array[j - 1];
}

}  // namespace
}  // namespace shape_arcs_cpp

namespace sar = shape_arcs_cpp;

long JoinMode(const Run* runs, unsigned long* cursor, unsigned int sample) {
  if (runs[0].start == kRunsDisabled) return kJoinCheck;
  while (*cursor < kMaxRuns && runs[*cursor].start != kRunEnd &&
         static_cast<int64_t>(runs[*cursor].end) < static_cast<int64_t>(sample))
    ++*cursor;
  if (*cursor >= kMaxRuns || runs[*cursor].start == kRunEnd) return kJoinSmooth;
  const Run& run = runs[*cursor];
  bool inside = static_cast<int64_t>(run.start) <= sample && sample <= static_cast<int64_t>(run.end);
  return inside ? kJoinCorner : kJoinSmooth;
}

void TVStrHead(unsigned long i, const FPoint* kp, SplineSeg* segs) {
  segs[i].t0 = sar::Minus(kp[i + 1], kp[i]);
}

void TVStrTail(unsigned long i, const FPoint* S, const FPoint* kp, char* kinds, const unsigned int* bp,
               SplineSeg* segs, char* smooth, long mode) {
  FPoint d = sar::Minus(kp[i], kp[i - 1]);
  // 1.-2.
  if (kinds[i] == kPieceStraight || bp[i + 1] == kNoBreakpoint) {
    segs[i - 1].t1 = d;
    smooth[i] = 0;
    return;
  }
  // 3.
  FPoint e = sar::Minus(S[bp[i] + (bp[i + 1] - bp[i]) / 2], S[bp[i]]);
  FPoint next = sar::Minus(kp[i + 1], kp[i]);
  // 4.-5.
  if (mode == kJoinCorner || (mode == kJoinCheck && !CheckSmooth(d, e, d, next))) {
    segs[i - 1].t1 = d;
    segs[i].t0 = e;
    smooth[i] = 0;
  } else {
    segs[i - 1].t1 = segs[i].t0 = d;
    smooth[i] = 1;
  }
}

void TVSplStr(unsigned long i, const FPoint* S, const FPoint* kp, char* kinds, const unsigned int* bp,
              SplineSeg* segs, char* smooth, long mode) {
  FPoint d = sar::Minus(kp[i], kp[i - 1]);
  FPoint next = sar::Minus(kp[i + 1], kp[i]);
  FPoint inc = sar::Minus(S[bp[i]], S[bp[i] - (bp[i] - bp[i - 1]) / 2]);
  if (mode == kJoinCorner || (mode == kJoinCheck && !CheckSmooth(inc, next, d, next))) {
    sar::CurvedThenCorner(i, inc, next, d, kinds, segs, smooth);
  } else {
    segs[i - 1].t1 = segs[i].t0 = next;
    smooth[i] = 1;
  }
}

void TVSplSpl(unsigned long i, const FPoint* S, const FPoint* kp, char* kinds, const unsigned int* bp,
              SplineSeg* segs, char* smooth, long mode) {
  FPoint d = sar::Minus(kp[i], kp[i - 1]);
  FPoint next = sar::Minus(kp[i + 1], kp[i]);
  unsigned int a = bp[i] - bp[i - 1];
  unsigned int b = bp[i + 1] - bp[i];
  FPoint inc = sar::Minus(S[bp[i]], S[bp[i] - a / 2]);
  FPoint out = sar::Minus(S[bp[i] + b / 2], S[bp[i]]);
  if (mode == kJoinCorner || (mode == kJoinCheck && !CheckSmooth(inc, out, d, next))) {
    sar::CurvedThenCorner(i, inc, out, d, kinds, segs, smooth);
    return;
  }
  // A smooth join: the central difference around the key point.
  unsigned int qa = a < sar::kShortPiece ? 1 : a / 4;
  unsigned int qb = b < sar::kShortPiece ? 1 : b / 4;
  FPoint tangent = sar::Minus(S[bp[i] + qb], S[bp[i] - qa]);
  segs[i - 1].t1 = segs[i].t0 = tangent;
  smooth[i] = 1;
  long turn = static_cast<long>(VectorDirection(tangent)) - VectorDirection(segs[i - 1].t0);
  NORMD(&turn);
  if (std::labs(turn) > sar::kSplitTurn) {
    // The signal for FindCubic1 to split the previous piece at its middle sample.
    segs[i - 1].p1 = S[bp[i] - a / 2];
    segs[i - 1].t1 = sar::Minus(segs[i - 1].p1, segs[i - 1].p0);
  }
}

void TVSplEnds(unsigned char atEnd, unsigned long i, const FPoint* S, const FPoint* kp, char*,
               const unsigned int* bp, SplineSeg* segs, char*) {
  if (atEnd == 0) {
    sar::CurvedStartTangent(i, S, kp, bp, segs);
  } else {
    sar::CurvedEndTangent(i, S, kp, bp, segs);
  }
}

void FindCubic1(unsigned int* n, const FPoint* S, FPoint* kp, char* kinds, unsigned int* bp, const Run* runs,
                SplineSeg* segs, char* smooth) {
  // 1.
  smooth[*n - 1] = smooth[0] = 0;
  if (*n <= 1) return;
  unsigned long cursor = 0;
  for (unsigned long i = 0; i + 2 <= *n; ++i) {
    // 2.
    segs[i].p0 = kp[i];
    segs[i].p1 = kp[i + 1];
    long mode = JoinMode(runs, &cursor, bp[i + 1]);
    bool last = i + 2 == *n;
    // 3.
    if (kinds[i] == kPieceStraight) {
      if (i == 0 || kinds[i - 1] == kPieceStraight) TVStrHead(i, kp, segs);
      TVStrTail(i + 1, S, kp, kinds, bp, segs, smooth, mode);
      continue;
    }
    // 4.
    if (i == 0) TVSplEnds(0, i, S, kp, kinds, bp, segs, smooth);
    // 5. A last piece is kept curved only after a smooth join.
    if (last) {
      if (i > 0 && smooth[i] == 1) {
        TVSplEnds(1, i, S, kp, kinds, bp, segs, smooth);
      } else {
        kinds[i] = kPieceStraight;
        segs[i].t0 = segs[i].t1 = sar::Minus(kp[i + 1], kp[i]);
      }
      continue;
    }
    // 6.
    if (kinds[i + 1] == kPieceStraight) {
      TVSplStr(i + 1, S, kp, kinds, bp, segs, smooth, mode);
      continue;
    }
    TVSplSpl(i + 1, S, kp, kinds, bp, segs, smooth, mode);
    if (smooth[i + 1] != 1 || sar::Same(segs[i].t1, segs[i + 1].t0)) continue;
    if (*n > kMaxKeyPointsForInsert) {
      segs[i].t1 = segs[i + 1].t0;
      segs[i].p1 = segs[i + 1].p0;
      continue;
    }
    // The piece turned too far: its middle sample becomes a smooth key point of its own.
    unsigned long count = *n;
    sar::OpenSlot(kp, i + 1, count);
    sar::OpenSlot(kinds, i + 1, count);
    sar::OpenSlot(bp, i + 1, count + 1);  // with the index list's end mark
    sar::OpenSlot(smooth, i + 1, count);
    sar::OpenSlot(segs, i + 1, count);
    *n = static_cast<unsigned int>(count + 1);
    kp[i + 1] = segs[i].p1;
    bp[i + 1] = (bp[i] + bp[i + 2]) / 2;
    kinds[i + 1] = kPieceCurved;
    smooth[i + 1] = 1;
    segs[i].t1 = sar::Minus(kp[i + 2], kp[i]);
    segs[i + 1].p0 = kp[i + 1];
    segs[i + 1].p1 = kp[i + 2];
    segs[i + 1].t0 = segs[i].t1;
    segs[i + 1].t1 = segs[i + 2].t0;
    ++i;
  }
}

bool Connect(unsigned long n, long phase, long linkCount, SplineSeg* segs, char* smooth, char* kinds,
             unsigned int* total, SplineSeg* segsA, char* smoothA, char* kindsA) {
  auto copyFrom = [&](unsigned long first, unsigned long count) {
    for (unsigned long m = 0; m + 1 < count; ++m) {
      segsA[first + m] = segs[m];
      kindsA[first + m] = kinds[m];
      smoothA[first + m + 1] = smooth[m + 1];
    }
  };
  // 1. The first stroke (or a chain of one lone key point, which the stroke's first key point
  // replaces: the lone point carries no direction to join against, so the stroke is not moved).
  if (*total <= 1) {
    if (*total == 1 && phase == kConnectEndContext) return true;
    if (n > kKeyPointSlots) return false;
    if (n == 1) segsA[0].p0 = segsA[0].p1 = segs[0].p0;
    copyFrom(0, n);
    *total = static_cast<unsigned int>(n);
    smoothA[0] = 0;
    smoothA[*total - 1] = 0;
    return true;
  }
  // A stroke of one key point adds no piece.
  if (n <= 1) {
    if (phase != kConnectEndContext) smoothA[*total - 1] = 0;
    return true;
  }
  // 2.
  SplineSeg& L = segsA[*total - 2];
  long theta = sar::AngleBetween(L.t1, segs[0].t0);
  bool merged = false;
  unsigned long skip = 0;
  if (theta >= sar::kCornerBetweenStrokes) {
    // 3. A corner between the strokes.
    if (n > 2 || phase == kConnectOwn || linkCount < 2) {
      segs[0].p0 = L.p1;
    }
    if (phase == kConnectEndContext) return true;
  } else if (phase == kConnectEndContext) {
    // 4. The end context stroke bends the chain's end.
    long j = static_cast<long>(*total) - 2;
    for (long k = j; k >= 0; --k) {
      long a = sar::TurnSign(segsA[k].t0, segsA[k].p0, segs[0].p0);
      long b = sar::TurnSign(segs[0].t0, segsA[k].p0, segs[0].p0);
      if (a == 0 || b == 0 || a != b) {
        *total -= static_cast<unsigned int>(j - k);
        j = k;
        break;
      }
      if (smoothA[k] != 1) break;
    }
    segsA[j].p1 = segs[0].p0;
    segsA[j].t1 = segs[0].t0;
    return true;
  } else {
    if (phase == kConnectOwn) {
      smoothA[*total - 1] = 1;
      if (kindsA[*total - 2] == kPieceStraight && kinds[0] == kPieceStraight) {
        // Two straight pieces meeting smoothly become one.
        L.p1 = segs[0].p1;
        L.t0 = L.t1 = sar::Minus(L.p1, L.p0);
        if (*total >= 3 && smoothA[*total - 2] == 1) segsA[*total - 3].t1 = L.t0;
        if (n > 2 && smooth[1] == 1) segs[1].t0 = L.t0;
        merged = true;
        skip = 1;
      }
    }
    if (!merged) {
      for (unsigned long k = 0; k + 2 <= n; ++k) {
        long a = sar::TurnSign(L.t1, L.p1, segs[k].p1);
        long b = sar::TurnSign(segs[k].t1, L.p1, segs[k].p1);
        if (a == 0 || b == 0 || a != b) {
          skip = k;
          break;
        }
        if (smooth[k + 1] != 1) break;
      }
      segs[skip].p0 = L.p1;
      segs[skip].t0 = L.t1;
    }
  }
  // The skipped pieces of the stroke.
  segs += skip;
  smooth += skip;
  kinds += skip;
  n -= skip;
  // 5.-6.
  unsigned long first = phase == kConnectAfterStartContext ? 0 : *total - 1;
  if (first + n > kKeyPointSlots) return false;
  // The copy leaves the flag of the chain's last key point (the join between the strokes) alone.
  if (phase == kConnectAfterStartContext) {
    smoothA[0] = 0;
    *total = 0;
  }
  copyFrom(first, n);
  *total = static_cast<unsigned int>(std::max<long>(static_cast<long>(*total) - 1, 0) + static_cast<long>(n));
  smoothA[*total - 1] = 0;
  return true;
}

FPoint DoConic(SplineSeg* s) {
  FPoint c;
  if (sar::TangentCrossing(s->p0, s->t0, s->p1, s->t1, &c) && sar::AcceptControl(c, s->p0, s->t0, s->p1))
    return c;
  ScaleToSize(&s->t0, CheapDistPoint(&s->p1, &s->p0));
  return sar::Plus(s->p0, s->t0);
}

FPoint DoConicInfl(unsigned char firstHalf, const SplineSeg* s, const SplineSeg* mid) {
  const FPoint& start = firstHalf ? s->p0 : mid->p0;
  const FPoint& startTangent = firstHalf ? s->t0 : mid->t0;
  const FPoint& end = firstHalf ? mid->p0 : s->p1;
  const FPoint& endTangent = firstHalf ? mid->t0 : s->t1;
  FPoint c;
  if (sar::TangentCrossing(start, startTangent, end, endTangent, &c) &&
      sar::AcceptControl(c, start, startTangent, end))
    return c;
  return start;
}

long FindInflection(unsigned char first, SplineSeg* segsA, unsigned long k, char* smoothA, const char* kindsA,
                    SplineSeg* out) {
  SplineSeg& s = segsA[k];
  long s0 = 0;
  long s1 = 0;
  long a0 = 0;
  long a1 = 0;
  // 1.
  if (kindsA[k] != kPieceStraight) {
    if (sar::IsZero(s.t0) || sar::IsZero(s.t1)) return kPieceFailed;
    a0 = sar::TurnFrom(s.t0, s.p0, s.p1);
    a1 = sar::TurnFrom(s.t1, s.p0, s.p1);
    s0 = Signum(a0);
    s1 = Signum(a1);
  }
  // 2. A C-shaped arc.
  if (s0 != 0 && s1 != 0 && s0 != s1) {
    bool inflectsAtStart = k > 0 && smoothA[k] == 1 && s0 != gGSLastTurn && gGSLastStraight == 0;
    gGSLastTurn = s0;
    gGSLastStraight = 0;
    return inflectsAtStart ? kPieceInflectAtStart : kPieceArc;
  }
  // 3. An S-shaped piece.
  if (s0 != 0 && s1 != 0) {
    gGSLastStraight = 1;
    gGSLastTurn = s0;
    FPoint m{sar::Diff(s.p1.x, s.p0.x) / 2, sar::Diff(s.p1.y, s.p0.y) / 2};
    Fixed r = FixedDivide(static_cast<Fixed>(a0), static_cast<Fixed>(a1));
    if (first == 0) {
      if (smoothA[k + 1] == 1 && (smoothA[k] == 0 || r > kFixedOne)) return kPieceArcInflectAtEnd;
      gGSLastTurn = -s0;
      gGSLastStraight = 0;
      return kPieceInflectAtStart;
    }
    Fixed half = DistPoint(&m, &ptZero);
    FPoint u0 = s.t0;
    FPoint u1 = s.t1;
    ScaleToSize(&u0, half);
    ScaleToSize(&u1, half);
    FPoint v{Wrap32((int64_t{u0.x} + u1.x) / 2), Wrap32((int64_t{u0.y} + u1.y) / 2)};
    Reflect(&v, &m);
    out->t0 = FPoint{Wrap32((int64_t{v.x} + FixedMultiply(sar::kOneAndAHalf, m.x)) / 2),
                     Wrap32((int64_t{v.y} + FixedMultiply(sar::kOneAndAHalf, m.y)) / 2)};
    if (r >= kFixedOne) {
      if (smoothA[k + 1] == 0 && SameAngle(u1, out->t0, sar::kInflectionTangentSlop)) {
        s.t1 = out->t0;
        gGSLastStraight = 0;
        return kPieceArcEndTangent;
      }
      Fixed f = std::max(FixedDivide(kFixedOne, r), sar::kSixteenth);
      out->p0 = FPoint{sar::Diff(s.p1.x, FixedMultiply(f, m.x)), sar::Diff(s.p1.y, FixedMultiply(f, m.y))};
    } else {
      if (smoothA[k] == 0 && SameAngle(u0, out->t0, sar::kInflectionTangentSlop)) {
        s.t0 = out->t0;
        gGSLastStraight = 0;
        return kPieceArcStartTangent;
      }
      Fixed f = std::max(r, sar::kSixteenth);
      out->p0 = sar::Plus(s.p0, FPoint{FixedMultiply(f, m.x), FixedMultiply(f, m.y)});
    }
    return kPieceTwoArcs;
  }
  // 4. A straight piece, or a tangent along the chord.
  gGSLastStraight = 1;
  if (smoothA[k] == 0 || smoothA[k + 1] == 0) return kPieceStraightLine;
  const SplineSeg& next = segsA[k + 1];
  if (sar::IsZero(next.t0)) return kPieceFailed;
  return sar::TurnSign(next.t0, next.p0, next.p1) == gGSLastTurn ? kPieceStraightLine : kPieceStraightInflect;
}

bool MeetEnds(unsigned long total, unsigned long last, SplineSeg* segsA, TDArray* shape) {
  if (total < 2 || shape == nullptr || last >= shape->Count()) return true;
  const SplineSeg F = segsA[0];
  const SplineSeg& L = segsA[total - 2];
  // 1. A corner closure: the last key point becomes the first.
  if (sar::AngleBetween(L.t1, F.t0) >= sar::kCornerBetweenStrokes) {
    SetGeneralPt(shape, last, F.p0, 0, 0, 0);
    return true;
  }
  // 2. A smooth closure: walk back over the arcs at the shape's end.
  long sigma = sar::TurnSign(F.t0, F.p0, F.p1);
  bool arc = false;
  uint8_t closing = 0;
  long keepTo;
  long chosen;
  for (long m = 0;; ++m) {
    long P = static_cast<long>(last) - 2 - 2 * m;
    long after = P + 1;
    long s = static_cast<long>(total) - 2 - m;
    // a.
    if (P < 0 || s < 0 || sar::ReadPoint(shape, static_cast<unsigned long>(after)).ctrl != 1) {
      keepTo = after;
      chosen = m == 0 ? s : s + 1;
      if (chosen < 0) chosen = 0;
      break;
    }
    // b.-c.
    GeneralPt point = sar::ReadPoint(shape, static_cast<unsigned long>(P));
    long a = sar::TurnSign(F.t0, point.pt, F.p0);
    long b = sar::TurnSign(segsA[s].t0, point.pt, F.p0);
    keepTo = P;
    chosen = s;
    if (a == 0 && b == 0) break;
    if (a != 0 && b != 0 && a != b) {
      arc = true;
      closing = sigma != b ? 1 : 0;
      break;
    }
    if (point.smooth != 1) break;
  }
  // 3.
  shape->CutToIndex(static_cast<unsigned long>(keepTo + 1));
  SplineSeg& piece = segsA[chosen];
  piece.p1 = F.p0;
  piece.t1 = F.t0;
  // 4.
  if (arc) {
    FPoint c = DoConic(&piece);
    if (!SetGeneralPt(shape, shape->Count(), c, 1, 1, 0)) {
      SetGeneralPt(shape, shape->Count(), F.p0, 0, 1, closing);
      return true;
    }
  } else if (sigma == 0) {
    if (shape->Count() == 0) {
      SetGeneralPt(shape, 0, piece.p0, 0, 0, 0);
    } else {
      sar::WritePoint(shape, 0, GeneralPt{piece.p0, 0, 0, 0});
    }
    return true;
  }
  // 5.
  GeneralPt first = sar::ReadPoint(shape, 0);
  first.smooth = 1;
  first.inflect = closing;
  sar::WritePoint(shape, 0, first);
  SetGeneralPt(shape, shape->Count(), F.p0, 0, arc ? 1 : 0, closing);
  return true;
}
