// The geometry of tracing along a shape: segment parameters, hit ratios, the interval list, the matcher
// that follows a trace along the outline, and snapping a traced end.
#include "views/paragraph/PolygonTracing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "recognition/framework/Strokes.h"
#include "recognition/framework/Units.h"

// Heights of a quarter circle as 16.16 fractions of its radius, indexed by the distance from the
// centre in sixteenths: entry 8 is the root of 1 - 0.25, about 0.866, and entry 16 is 0 at the
// rim.
const Fixed kHiliteTracedCurve[17] = {65536, 65407, 65021, 64373, 63454, 62253, 60753, 58931, 56755,
                                      54184, 51159, 47591, 43347, 38204, 31727, 22805, 0};

namespace polygon_tracing_cpp {
namespace {

constexpr Fixed kS = gHiliteHitSlopF;

// A 16.16 value times a whole number, wrapped to 32 bits as the register holding it would.
Fixed FixedTimesLong(Fixed f, long n) {
  return Wrap32(static_cast<int64_t>(f) * static_cast<int64_t>(n));
}

Fixed AbsFixed(Fixed f) {
  return f < 0 ? (f == kSaturatedNegative ? kSaturatedPositive : -f) : f;
}

Fixed ToFixed(long n) {
  return Wrap32(static_cast<int64_t>(n) * kFixedOne);
}

// Signed distance of p from the segment's line and distance along it from a.
void DistanceAndAlong(const SegParams& s, Point p, Fixed* d, Fixed* t) {
  // (nh, nv) is the unit normal and (nv, -nh) the direction from a to b. For a segment running
  // right from h 0, v 0, nh is 0 and nv is 1, so a point at h 3, v 2 gives d = 2 and t = 3.
  long dh = static_cast<long>(p.h) - s.ah;
  long dv = static_cast<long>(p.v) - s.av;
  *d = Wrap32(static_cast<int64_t>(FixedTimesLong(s.nh, dh)) + FixedTimesLong(s.nv, dv));
  *t = Wrap32(static_cast<int64_t>(FixedTimesLong(s.nv, dh)) - FixedTimesLong(s.nh, dv));
}

Fixed PointLength(Point a, Point b) {
  return FixedLength(ToFixed(static_cast<long>(b.h) - a.h), ToFixed(static_cast<long>(b.v) - a.v));
}

// The half-chord of the circle of radius s at distance x from its centre.
Fixed Chord(Fixed x) {
  // The 16.16 ratio shifted by 12 leaves sixteenths: x at half the radius gives 32768 >> 12 = 8.
  // Distances past the radius clamp to entry 16, a half-chord of 0.
  long index = FixedDivide(AbsFixed(x), kS) >> 12;
  index = std::clamp<long>(index, 0, 16);
  return FixedMultiply(kS, kHiliteTracedCurve[index]);
}

bool SamePoint(Point a, Point b) {
  return a.h == b.h && a.v == b.v;
}

// One shape segment of the matcher's look-ahead.
struct Ahead {
  long from;
  long to;
  SegParams params;
  // sLo to sHi is the part of the segment within reach of the trace segment, and mLo to mHi the
  // trace's own ends brought into that part, measured from params.a. TracedFromVertex overwrites
  // sLo of the first segment with a gap length, which holds only until the next MatchSegment.
  Fixed sLo;
  Fixed mLo;
  Fixed mHi;
  Fixed sHi;
  Fixed distance;
  bool matched;
};

// The walk along the outline that feeds the look-ahead.
class OutlineWalk {
 public:
  OutlineWalk(const Point* points, long count, bool open, long vertex, long direction)
      : fPoints(points), fCount(count), fOpen(open), fDirection(direction), fLast(vertex), fStart(vertex) {
    fEnded = count < 2 || vertex < 0 || vertex >= count;
  }
  // The next segment (from, to), skipping points equal to the last one; false when the walk is over.
  bool Next(long* from, long* to) {
    if (fEnded) return false;
    long last = Normal(fLast);
    long next = last;
    // Points equal to the last one are skipped.
    for (long steps = 0;; ++steps) {
      if (steps >= fCount) return End();
      next = Step(next);
      if (next < 0) return End();
      if (!SamePoint(fPoints[next], fPoints[last])) break;
    }
    *from = last;
    *to = next;
    // On a closed shape the walk goes round once and then takes its first segment again, so that a
    // trace coming back onto its start is seen; then it stops.
    if (!fOpen) {
      // In a closed square of 5 points walked forwards from 3, the segments are 3-4, 0-1, 1-2, 2-3
      // and again 3-4. Reaching 3 sets fLooped; leaving it a second time sets fEnded, but that
      // last segment is still returned.
      if (Canonical(last) == Canonical(fStart) && fLooped) fEnded = true;
      if (Canonical(next) == Canonical(fStart)) fLooped = true;
    }
    fLast = next;
    return true;
  }

 private:
  bool End() {
    fEnded = true;
    return false;
  }
  // A closed shape's point 0 repeats its last point: forwards the walk leaves it as point 0,
  // backwards as the last point.
  long Normal(long v) const {
    if (fOpen) return v;
    if (fDirection > 0 && v == fCount - 1) return 0;
    if (fDirection < 0 && v == 0) return fCount - 1;
    return v;
  }
  long Canonical(long v) const { return !fOpen && v == fCount - 1 ? 0 : v; }
  // Past either end, a closed shape skips the repeated point, going from the last point to 1 or
  // from 0 to fCount - 2. An open shape yields -1, which ends the walk.
  long Step(long v) const {
    long next = v + fDirection;
    if (fOpen) return next >= 0 && next < fCount ? next : -1;
    if (next > fCount - 1) return fCount > 2 ? 1 : -1;
    if (next < 0) return fCount - 2;
    return next;
  }

  const Point* fPoints;
  long fCount;
  bool fOpen;
  long fDirection;
  long fLast;
  long fStart;
  bool fEnded = false;
  bool fLooped = false;
};

// The next trace point after index i: the first more than 2 pixels away in h or v, else more than 1,
// else any that differs; -1 when none.
long NextTracePoint(const Point* trace, long count, long i) {
  // Each limit is tried on the whole rest of the trace before a smaller one, so a near point is
  // taken only if none farther off follows: with h at 0, 1 and 3, index 2 follows index 0.
  for (long limit : {2L, 1L, 0L}) {
    for (long j = i + 1; j < count; ++j) {
      if (std::labs(static_cast<long>(trace[j].h) - trace[i].h) > limit ||
          std::labs(static_cast<long>(trace[j].v) - trace[i].v) > limit)
        return j;
    }
  }
  return -1;
}

// Matches the trace segment (params t) against one shape segment.
void MatchSegment(const SegParams& t, Ahead* s) {
  const SegParams& p = s->params;
  Fixed d1, t1, d2, t2;
  DistanceAndAlong(p, t.a, &d1, &t1);
  DistanceAndAlong(p, t.b, &d2, &t2);
  Fixed k = Wrap32(static_cast<int64_t>(FixedMultiply(p.nh, t.nh)) + FixedMultiply(p.nv, t.nv));
  Fixed length = p.L;
  s->matched = !((d1 > kS && d2 > kS) || (d1 < -kS && d2 < -kS) || t2 < t1 || t2 < -kS ||
                 static_cast<int64_t>(t1) > static_cast<int64_t>(length) + kS || k < 0);
  if (!s->matched) {
    s->sLo = s->mLo = s->mHi = s->sHi = 0;
    s->distance = 999 * kFixedOne;
    return;
  }
  // The area within slop of the trace segment has straight sides and round ends. k is the cosine
  // of the angle between the two segments, and w decides which part meets the outline's line: for
  // an end within w of it the round end does, and Chord gives the reach. With both ends beyond w
  // on one side, only the nearer round end can touch.
  Fixed w = FixedMultiply(kS, k);
  int64_t sLo, sHi;
  if ((d1 > w && d2 > w) || (d1 < -w && d2 < -w)) {
    bool firstNearer = AbsFixed(d1) <= AbsFixed(d2);
    Fixed te = firstNearer ? t1 : t2;
    Fixed c = Chord(firstNearer ? d1 : d2);
    sLo = static_cast<int64_t>(te) - c;
    sHi = static_cast<int64_t>(te) + c;
  } else {
    Fixed h = kS;
    Fixed t0 = t1;
    Fixed dt = Wrap32(static_cast<int64_t>(t2) - t1);
    Fixed dd = AbsFixed(Wrap32(static_cast<int64_t>(d2) - d1));
    if (k != 0 && dd != 0) {
      // The slop measured along the segment, s divided by the sine of the angle: dt / dd is cosine
      // over sine, and dividing by k takes the cosine out again. At 45 degrees it is about 1.41 s.
      h = FixedMultiplyDivide(kS, FixedDivide(dt, dd), k);
      Fixed run = FixedMultiplyDivide(AbsFixed(d1), dt, dd);
      bool towards = (d1 < 0) != (d2 < 0) || AbsFixed(d2) < AbsFixed(d1);
      // t0 is where the trace's line crosses the segment's. From d1 = 2, d2 = -2, t1 = 10 and t2 =
      // 14, run is 2 and t0 is 12. If the trace moves away from the line, the crossing lies behind
      // t1 and run is subtracted.
      t0 = Wrap32(towards ? static_cast<int64_t>(t1) + run : static_cast<int64_t>(t1) - run);
    }
    sLo = AbsFixed(d1) <= w ? static_cast<int64_t>(t1) - Chord(d1) : static_cast<int64_t>(t0) - h;
    sHi = AbsFixed(d2) <= w ? static_cast<int64_t>(t2) + Chord(d2) : static_cast<int64_t>(t0) + h;
  }
  s->sLo = static_cast<Fixed>(std::clamp<int64_t>(sLo, 0, length));
  s->sHi = static_cast<Fixed>(std::clamp<int64_t>(sHi, 0, length));
  s->mLo = s->sLo > t1 ? s->sLo : std::min(s->sHi, t1);
  s->mHi = s->sLo > t2 ? s->sLo : std::min(s->sHi, t2);
  if (s->mHi == t2) {
    s->distance = AbsFixed(d2);
  } else {
    // The point at mHi along the segment, against the trace segment's end.
    int64_t h = static_cast<int64_t>(p.ah) * kFixedOne + FixedMultiply(p.nv, s->mHi);
    int64_t v = static_cast<int64_t>(p.av) * kFixedOne - FixedMultiply(p.nh, s->mHi);
    s->distance = FixedLength(Wrap32(h - static_cast<int64_t>(t.b.h) * kFixedOne),
                              Wrap32(v - static_cast<int64_t>(t.b.v) * kFixedOne));
  }
}

}  // namespace
}  // namespace polygon_tracing_cpp

using namespace polygon_tracing_cpp;

// Fills in the length, the unit normal and the constant c, so that nh x h + nv x v = c holds along
// the line, up to rounding. Matching, hit testing and snapping all rest on these values.
void TPolygonView::CalcSegParameters(Point a, Point b, SegParams* params) {
  long dh = static_cast<long>(b.h) - a.h;
  long dv = static_cast<long>(b.v) - a.v;
  SegParams& s = *params;
  s.a = a;
  s.b = b;
  s.ah = a.h;
  s.av = a.v;
  if (dv != 0 && dh != 0) {
    Fixed fdh = ToFixed(dh);
    Fixed fdv = ToFixed(dv);
    Fixed rough = FixedLength(fdh, fdv);
    // One Newton step for the square root: with sides 3 and 4 and a rough length of 5.2, (25 / 5.2
    // + 5.2) / 2 gives about 5.004. Dividing before multiplying keeps the squares from
    // overflowing.
    int64_t sum = static_cast<int64_t>(FixedMultiply(fdh, FixedDivide(fdh, rough))) + rough +
                  FixedMultiply(fdv, FixedDivide(fdv, rough));
    s.L = Wrap32(sum / 2);
    if (s.L <= 0) s.L = rough;
    s.nh = FixedDivide(-fdv, s.L);
    s.nv = FixedDivide(fdh, s.L);
    s.c = Wrap32(static_cast<int64_t>(FixedTimesLong(s.nv, a.v)) + FixedTimesLong(s.nh, a.h));
  } else if (dh == 0 && dv != 0) {
    s.L = ToFixed(std::labs(dv));
    s.nv = 0;
    s.nh = dv < 0 ? kFixedOne : -kFixedOne;
    s.c = FixedTimesLong(s.nh, a.h);
  } else {
    // Two equal points get length 1 and the normal of a segment running right, so later divisions
    // by L have no zero divisor.
    s.L = dh == 0 ? kFixedOne : ToFixed(std::labs(dh));
    s.nh = 0;
    s.nv = dh >= 0 ? kFixedOne : -kFixedOne;
    s.c = FixedTimesLong(s.nv, a.v);
  }
  s.slop = gHiliteHitSlopF;
  Pt2Rect(a, b, &s.box);
  s.slopBox = s.box;
  InsetRect(&s.slopBox, -gHiliteHitSlop, -gHiliteHitSlop);
}

// Returns how far along the segment p lies, as a 16.16 fraction from 0 to kFixedOne, or kSegMiss.
// distance is filled in on a miss too, so callers must look at the result first.
long TPolygonView::SegHitRatio(Point p, const SegParams& params, long* distance) {
  Fixed d, t;
  DistanceAndAlong(params, p, &d, &t);
  Fixed s = params.slop;
  if (d > s || d < -s || t < -s || static_cast<int64_t>(t) > static_cast<int64_t>(params.L) + s) {
    if (distance != nullptr) *distance = AbsFixed(d);
    return kSegMiss;
  }
  // Within about half a pixel of an end, or past it, the result is that end and the distance is
  // taken straight to the vertex. This rounds off the slop area: a point 0.75 s beyond the end and
  // 0.75 s to the side passes the test above, but is 1.06 s away and misses.
  if (t < 32769) {
    Fixed length = PointLength(params.a, p);
    if (distance != nullptr) *distance = length;
    return length > s ? kSegMiss : 0;
  }
  if (static_cast<int64_t>(t) >= static_cast<int64_t>(params.L) - 32768) {
    Fixed length = PointLength(params.b, p);
    if (distance != nullptr) *distance = length;
    return length > s ? kSegMiss : kFixedOne;
  }
  if (distance != nullptr) *distance = AbsFixed(d);
  return FixedDivide(t, params.L);
}

// The list holds ascending pairs of starts and ends. An odd result means that x is within an
// interval, limits included, an even one that it lies in a gap. For {10, 20}, 5 gives 0; 10, 15
// and 20 give 1; 25 gives 2.
long IntervalIndex(long x, const long* list, long count) {
  long ends = 2 * count;
  for (long k = 0; k < ends; ++k) {
    if (list[k] >= x) return (k % 2 == 0 && list[k] == x) ? k + 1 : k;
  }
  return ends;
}

// Adds the span to the sorted list and joins the intervals it touches. The list needs room for 2 x
// kMaxTracedIntervals values. An empty span is ignored, and so is one that needs a new entry when
// the list is full.
void TPolygonView::AddInterval(long x, long y, long* list, long* count) {
  long lo = std::min(x, y);
  long hi = std::max(x, y);
  if (lo == hi) return;
  long n = std::clamp<long>(*count, 0, kMaxTracedIntervals);
  long ends = 2 * n;
  long i = IntervalIndex(lo, list, n);
  long j = IntervalIndex(hi, list, n);
  if (i == j) {
    if (i % 2 == 1 || n > kMaxTracedIntervals - 1) return;
    for (long k = ends - 1; k >= i; --k)
      list[k + 2] = list[k];
    list[i] = lo;
    list[i + 1] = hi;
    *count = n + 1;
    return;
  }
  if (i % 2 == 1)
    i -= 1;
  else
    list[i] = lo;
  if (j % 2 == 0) {
    j -= 1;
    list[j] = hi;
  }
  // The limits strictly between the outer two vanish. Adding 15 to 35 to {10, 20, 30, 40} gives i
  // = 0 and j = 3, so 20 and 30 go and {10, 40} is left.
  long removed = j - i - 1;
  if (removed > 0) {
    for (long k = j; k < ends; ++k)
      list[k - removed] = list[k];
    *count = n - removed / 2;
  }
}

bool IsOpenForTracing(long kind) {
  return kind == 2 || kind == 3 || kind == 5 || kind == 7 || kind == 8 || kind >= 13;
}

// Follows the trace along the outline from one vertex in one direction, and gives the stretch
// covered as vertex index plus 16.16 fraction. start and end are written only on success. On a
// closed shape start may exceed end, when the stretch runs over the seam.
bool TracedFromVertex(const Point* points, long count, long kind, long vertex, long direction,
                      const Point* trace, long traceCount, Point offset, long* start, long* end) {
  if (points == nullptr || trace == nullptr || count < 2 || traceCount < 2) return false;
  direction = direction < 0 ? -1 : 1;
  bool open = IsOpenForTracing(kind);
  OutlineWalk walk(points, count, open, vertex, direction);
  auto moved = [&](long i) {
    return Point{Wrap16(static_cast<long>(trace[i].v) + offset.v),
                 Wrap16(static_cast<long>(trace[i].h) + offset.h)};
  };
  constexpr long kMaxAhead = 8;
  Ahead ahead[kMaxAhead];
  long aheadCount = 0;
  int64_t beyond = 0;  // the look-ahead's length beyond what the trace has covered
  // 16.16 lengths: matched is outline the trace followed, error is outline it jumped over, and
  // unmatched is trace with no outline near it.
  int64_t matched = 0;
  int64_t error = 0;
  int64_t unmatched = 0;
  bool started = false;
  long startVertex = 0;
  Fixed startFraction = 0;
  long endVertex = 0;
  Fixed endFraction = 0;
  bool leftStart = false;
  bool roundTrip = false;
  Fixed earlierHi = 0;
  Fixed mark = 0;
  long current = 0;
  Point here = moved(0);
  for (;;) {
    long next = NextTracePoint(trace, traceCount, current);
    if (next < 0) break;
    Point there = moved(next);
    current = next;
    SegParams t;
    TPolygonView::CalcSegParameters(here, there, &t);
    here = there;
    Fixed traceLength = PointLength(t.a, t.b);
    // Keeps the look-ahead longer than the slop past the covered part, so that a trace rounding a
    // corner finds the next segment.
    while (aheadCount < kMaxAhead && beyond <= kS) {
      long from, to;
      if (!walk.Next(&from, &to)) break;
      Ahead& a = ahead[aheadCount++];
      a = Ahead{};
      a.from = from;
      a.to = to;
      TPolygonView::CalcSegParameters(points[from], points[to], &a.params);
      beyond += a.params.L;
    }
    long best = -1;
    for (long k = 0; k < aheadCount; ++k) {
      MatchSegment(t, &ahead[k]);
      // A tie goes to the later segment, so a trace ending on a shared vertex can move on.
      if (ahead[k].matched && (best < 0 || ahead[k].distance <= ahead[best].distance)) best = k;
    }
    if (best < 0) {
      unmatched += traceLength;
    } else {
      Ahead& first = ahead[0];
      Ahead& b = ahead[best];
      if (!started) {
        started = true;
        startVertex = first.from;
        startFraction = FixedDivide(first.mLo, first.params.L);
        // Where the trace begins on its first segment is no error.
        earlierHi = first.sLo;
        mark = 0;
      }
      endVertex = b.from;
      endFraction = FixedDivide(b.mHi, b.params.L);
      first.sHi = std::max(first.sHi, earlierHi);
      Fixed gap = std::max<Fixed>(0, first.sLo - earlierHi);
      first.sLo = gap;
      error += gap;
      if (best > 0) error += static_cast<int64_t>(first.params.L) - first.sHi;
      // mark is how far this segment was counted already: with mark at 10, a match from 8 to 15
      // adds 5.
      if (first.mHi > mark) matched += static_cast<int64_t>(first.mHi) - std::max(first.mLo, mark);
      for (long k = 1; k <= best; ++k) {
        error += ahead[k].sLo;
        if (k < best) error += static_cast<int64_t>(ahead[k].params.L) - ahead[k].sHi;
        matched += static_cast<int64_t>(ahead[k].mHi) - ahead[k].mLo;
      }
      long canonicalStart = !open && startVertex == count - 1 ? 0 : startVertex;
      long canonicalHere = !open && b.from == count - 1 ? 0 : b.from;
      // A round trip needs the trace to leave its first segment, come back to it and get at least
      // as far as where it began.
      if (canonicalHere != canonicalStart) {
        leftStart = true;
      } else if (leftStart && endFraction >= startFraction) {
        roundTrip = true;
      }
      earlierHi = b.sHi;
      mark = b.mHi;
      for (long k = best; k < aheadCount; ++k)
        ahead[k - best] = ahead[k];
      aheadCount -= best;
      // Segments before the best one are dropped and beyond is counted anew: lengths 10 and 20
      // with sHi at 6 give 24.
      beyond = -static_cast<int64_t>(ahead[0].sHi);
      for (long k = 0; k < aheadCount; ++k)
        beyond += ahead[k].params.L;
    }
    // Both sums run over the whole trace, so each has twice the slop to spend in total, not per
    // segment.
    if (error > 2 * kS || unmatched > 2 * kS) return false;
  }
  if (matched < 8 * kFixedOne) return false;
  // A round trip gives the whole outline. Backwards, a fraction counts down from its vertex and
  // the ends swap, so the result still runs forwards: from vertex 3 at 0.25 to vertex 1 at 0.5
  // gives 0.5 to 2.75.
  if (roundTrip) {
    *start = 0;
    *end = (count - 1) * kFixedOne;
  } else if (direction > 0) {
    *start = startVertex * kFixedOne + startFraction;
    *end = endVertex * kFixedOne + endFraction;
  } else {
    *start = endVertex * kFixedOne - endFraction;
    *end = startVertex * kFixedOne - startFraction;
  }
  return true;
}

// Tries one candidate per run of consecutive segments that the first trace point hits, namely the
// closest, forwards first and then backwards. A later run is tried only when it is closer than the
// best one that succeeded.
bool FindTracedStretch(const Point* points, long count, long kind, const Point* trace, long traceCount,
                       Point offset, long* start, long* end) {
  if (points == nullptr || trace == nullptr || count < 2 || traceCount < 1) return false;
  Point first{Wrap16(static_cast<long>(trace[0].v) + offset.v),
              Wrap16(static_cast<long>(trace[0].h) + offset.h)};
  long bestSoFar = gHiliteHitSlopF + 1;
  bool found = false;
  long j = 1;
  while (j < count) {
    // The next run of segments that the first point hits, and its closest segment.
    long closest = -1;
    long closestDistance = 0;
    for (; j < count; ++j) {
      SegParams p;
      TPolygonView::CalcSegParameters(points[j - 1], points[j], &p);
      long distance = 0;
      if (TPolygonView::SegHitRatio(first, p, &distance) == kSegMiss) {
        if (closest >= 0) break;
        continue;
      }
      if (closest < 0 || distance < closestDistance) {
        closest = j;
        closestDistance = distance;
      }
    }
    if (closest < 0) break;
    if (closestDistance < bestSoFar) {
      long s = 0, e = 0;
      if (TracedFromVertex(points, count, kind, closest - 1, 1, trace, traceCount, offset, &s, &e) ||
          TracedFromVertex(points, count, kind, closest, -1, trace, traceCount, offset, &s, &e)) {
        *start = s;
        *end = e;
        bestSoFar = closestDistance;
        found = true;
      }
    }
  }
  return found;
}

// Moves a position, with the segment index above a 16-bit fraction, onto the best nearby target,
// or leaves it alone. A position already on a vertex has fraction 0 and stays.
void SearchForSnapAmong(const Point* points, long count, long top, long left, long hiliteStart,
                        long hiliteEnd, const SnapEdges* edges, long edgeCount, long* position) {
  long f = *position & 0xFFFF;
  if (f == 0 || points == nullptr) return;
  long i = *position >> 16;
  if (i < 0 || i + 1 >= count) return;
  Point a{Wrap16(static_cast<long>(points[i].v) + top), Wrap16(static_cast<long>(points[i].h) + left)};
  Point b{Wrap16(static_cast<long>(points[i + 1].v) + top),
          Wrap16(static_cast<long>(points[i + 1].h) + left)};
  SegParams p;
  TPolygonView::CalcSegParameters(a, b, &p);
  Fixed length = p.L;
  // The exact point at the fraction, in 16.16.
  int64_t qh, qv;
  if (f >= 65535) {
    qh = static_cast<int64_t>(b.h) * kFixedOne;
    qv = static_cast<int64_t>(b.v) * kFixedOne;
  } else {
    qh = static_cast<int64_t>(a.h) * kFixedOne + (static_cast<int64_t>(b.h) - a.h) * f;
    qv = static_cast<int64_t>(a.v) * kFixedOne + (static_cast<int64_t>(b.v) - a.v) * f;
  }
  Fixed best = gHiliteHitSlopF + 1;
  long snap = -1;
  // A candidate must be strictly closer, so on a tie the earlier one stays. Vertices compete only
  // within the outer tenths of the segment, the midpoint only within a twentieth either side: at
  // fraction 3277 on a 40 pixel segment the first vertex is about 2 pixels away.
  auto compete = [&](Fixed distance, long fraction) {
    distance = AbsFixed(distance);
    if (distance < best) {
      best = distance;
      snap = fraction;
    }
  };
  // 1. Vertices and the midpoint.
  if (f < 6554)
    compete(FixedMultiply(static_cast<Fixed>(f), length), 0);
  else if (f >= 29492 && f < 36045)
    compete(FixedMultiply(static_cast<Fixed>(f - 32768), length), 32768);
  else if (f >= 58981)
    compete(FixedMultiply(static_cast<Fixed>(65536 - f), length), 65536);
  // 2. The ends of the hilite.
  for (long end : {hiliteStart, hiliteEnd}) {
    if (end == kNoPosition) continue;
    // Made relative to this segment: on segment 2 a hilite end at 2.5 gives 32768, while one at
    // 4.5 falls outside the range and does not compete.
    long here = end - i * kFixedOne;
    if (here >= 0 && here <= kFixedOne) compete(FixedMultiply(static_cast<Fixed>(f - here), length), here);
  }
  // 3.
  if (best < kFixedOne) {
    if (snap >= 0) *position = i * kFixedOne + snap;
    return;
  }
  // 4. Crossings with the straight edges of other shapes.
  Point rounded{Wrap16((qv + 0x8000) >> 16), Wrap16((qh + 0x8000) >> 16)};
  for (long e = 0; e < edgeCount && best >= 1; ++e) {
    const SnapEdges& edge = edges[e];
    for (long k = 1; k < edge.count && best >= 1; ++k) {
      SegParams q;
      TPolygonView::CalcSegParameters(edge.points[k - 1], edge.points[k], &q);
      if (!Overlaps(&p.box, &q.box)) continue;
      if (TPolygonView::SegHitRatio(rounded, q, nullptr) == kSegMiss) continue;
      // Solve nh x h + nv x v = c for both lines, pivoting on the largest coefficient.
      double a1 = p.nh, b1 = p.nv, c1 = p.c, a2 = q.nh, b2 = q.nv, c2 = q.c;
      double largest = std::max({std::abs(a1), std::abs(b1), std::abs(a2), std::abs(b2)});
      if (largest == 0) continue;
      double h = 0, v = 0;
      if ((a1 == 0 && a2 == 0) || (b1 == 0 && b2 == 0)) continue;
      // Columns are swapped if the largest coefficient belongs to v, then rows so that it comes
      // first. For v = 5 crossing h = 7, with rows (0, 1, 5) and (-1, 0, -7), the rows swap,
      // factor is 0, second is 5 and firstCoord is -7 / -1 = 7.
      bool pivotOnA = std::abs(a1) == largest || std::abs(a2) == largest;
      if (!pivotOnA) {
        std::swap(a1, b1);
        std::swap(a2, b2);
      }
      if (std::abs(a2) > std::abs(a1)) {
        std::swap(a1, a2);
        std::swap(b1, b2);
        std::swap(c1, c2);
      }
      double factor = a2 / a1;
      double reduced = b2 - factor * b1;
      // Coefficients are raw 16.16 values: below 11/65536 the lines count as parallel.
      if (std::abs(reduced) < 11.0) continue;
      double second = (c2 - factor * c1) / reduced;
      double firstCoord = (c1 - b1 * second) / a1;
      if (pivotOnA) {
        h = firstCoord;
        v = second;
      } else {
        v = firstCoord;
        h = second;
      }
      // The normals are 16.16 and c is 16.16, so h and v come out in pixels.
      double dqh = h - static_cast<double>(qh) / 65536.0;
      double dqv = v - static_cast<double>(qv) / 65536.0;
      Fixed distance = FixedLength(Wrap32(static_cast<int64_t>(dqh * 65536.0)),
                                   Wrap32(static_cast<int64_t>(dqv * 65536.0)));
      if (distance >= best) continue;
      if (h < -32768.0 || h > 32767.0 || v < -32768.0 || v > 32767.0) continue;
      Point x{static_cast<int16_t>(std::lround(v)), static_cast<int16_t>(std::lround(h))};
      // The crossing must lie on the segment being snapped, and its ratio there becomes the new
      // fraction.
      Fixed ratio = TPolygonView::SegHitRatio(x, p, nullptr);
      if (ratio == kSegMiss) continue;
      snap = ratio;
      best = distance;
    }
  }
  // 5.
  if (snap >= 0) *position = i * kFixedOne + snap;
}

void SearchForSnapInShape(const Point* points, long count, long top, long left, long hiliteStart,
                          long hiliteEnd, TUnitList* contextUnits, long* position) {
  std::vector<std::vector<Point>> strokes;
  if (contextUnits != nullptr) {
    for (long u = 0; u < static_cast<long>(contextUnits->Count()); ++u) {
      auto* unit = static_cast<TSIUnit*>(contextUnits->GetUnit(u));
      if (unit == nullptr || unit->SubCount() < 1 || unit->InterpretationCount() < 1) continue;
      long label = unit->GetLabel(unit->GetBestInterpretation());
      if (!(label == 4 || label == 5 || (label >= 8 && label <= 12))) continue;
      TUnit* sub = unit->GetSub(0);
      TStroke* stroke = sub != nullptr ? sub->GetStroke(0) : nullptr;
      if (stroke == nullptr) continue;
      std::vector<Point> samples;
      for (long k = 0; k < static_cast<long>(stroke->Count()); ++k) {
        FPoint fp;
        stroke->GetFPoint(k, &fp);
        samples.push_back(Point{Wrap16((static_cast<int64_t>(fp.y) + 0x8000) >> 16),
                                Wrap16((static_cast<int64_t>(fp.x) + 0x8000) >> 16)});
      }
      strokes.push_back(std::move(samples));
    }
  }
  // These entries point into strokes, which is complete by now and lives until the search returns.
  std::vector<SnapEdges> edges;
  for (const auto& s : strokes)
    edges.push_back(SnapEdges{s.data(), static_cast<long>(s.size())});
  SearchForSnapAmong(points, count, top, left, hiliteStart, hiliteEnd, edges.data(),
                     static_cast<long>(edges.size()), position);
}

// Joins a traced stretch with the present hilite, if they touch, into one new hilite. Returns
// false and leaves the outputs alone when the result is not a single run.
bool MergeTracedStretch(long start, long end, long hiliteStart, long hiliteEnd, long count, bool closed,
                        long* hiliteFrom, long* hiliteTo) {
  long list[2 * kMaxTracedIntervals] = {};
  long n = 0;
  long last = (count - 1) * kFixedOne;
  // On a closed outline, start above end stands for a run over the seam and is stored as two
  // pieces; on an open one it adds nothing.
  if (start <= end) {
    TPolygonView::AddInterval(start, end, list, &n);
  } else if (closed) {
    TPolygonView::AddInterval(0, end, list, &n);
    TPolygonView::AddInterval(start, last, list, &n);
  }
  long hs = hiliteStart;
  long he = hiliteEnd;
  if (hs != kNoPosition && he != kNoPosition && hs >= 0 && hs <= last && he >= 0 && he <= last) {
    long i = IntervalIndex(hs, list, n);
    long j = IntervalIndex(he, list, n);
    // Different indexes mean that the hilite touches something in the list. With equal ones it can
    // still join over the seam, where 0 and last are the same point of a closed outline.
    if (hs <= he && i < j) {
      TPolygonView::AddInterval(hs, he, list, &n);
    } else if (hs <= he) {
      if (closed && n > 0 && ((hs == 0 && list[2 * n - 1] == last) || (he == last && list[0] == 0)))
        TPolygonView::AddInterval(hs, he, list, &n);
    } else if (!(j == 0 && i == 2 * n)) {
      // Here the hilite itself runs over the seam. It is left out only when the whole list fits
      // into its gap, with he before everything and hs after everything.
      TPolygonView::AddInterval(hs, last, list, &n);
      TPolygonView::AddInterval(0, he, list, &n);
    }
  }
  // Two pieces count as one run if they meet at the seam. With count 5, pieces 0 to 0.5 and 3.5 to
  // 4 give hiliteFrom 3.5 and hiliteTo 0.5.
  bool make = n == 1 || (closed && n == 2 && list[0] == 0 && list[3] >= last - 1);
  if (!make) return false;
  *hiliteFrom = list[2 * n - 2];
  *hiliteTo = list[1];
  return true;
}

bool TPolygonView::HiliteTracedFrom(const PolygonShape* shape, long vertex, long direction,
                                    const Point* trace, long count, Point offset, long* start, long* end) {
  if (shape == nullptr) return false;
  return TracedFromVertex(shape->Points(), shape->Count(), shape->kind, vertex, direction, trace, count,
                          offset, start, end);
}

// The count passed on reaches just past the position's own segment, so no later vertex is read.
void TPolygonView::SearchForSnap(const Point* points, long top, long left, long hiliteStart, long hiliteEnd,
                                 TUnitList* contextUnits, long* position) {
  // The caller's position lies on a segment of the shape: its two vertices are there.
  SearchForSnapInShape(points, (*position >> 16) + 2, top, left, hiliteStart, hiliteEnd, contextUnits,
                       position);
}
