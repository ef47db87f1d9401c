// The word trace's extrema, intervals and chord-splitting polyline, and the polyline's geometry. The
// polyline arrays hold 201 elements and never more are written; per interval at most 50 vertices and
// 200 splitting steps. Products of coordinates are taken in 64 bits.
#include "recognition/cursive-words/WordTraceApproximation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "recognition/cursive-trajectory/CursiveMemory.h"

namespace word_trace_approximation_cpp {
namespace {

// Sines and cosines at 0, 15, 30 and 45 degrees, scaled by 10000.
constexpr int64_t kChunkSin[4] = {0, 2588, 5000, 7071};
constexpr int64_t kChunkCos[4] = {10000, 9659, 8660, 7071};

constexpr long kMaxKeyPoints = 199;
constexpr long kMaxIntervalVertices = 50;
constexpr long kMaxSplitSteps = 200;
// Directions are sectors of 15 degrees, so 8 of them make a turn of about 120 degrees.
constexpr long kSharpTurn = 8;

bool ApxPenUp(const tag_WORD_TRACE& p) {
  // A pen lift is an entry whose y is -1, so no real point may have that y.
  return p.y == -1;
}

int64_t ApxSquare(int64_t v) {
  return v * v;
}

// The step within a quadrant half: 0 within 15 degrees of the axis, 1 within 30, else 2.
int32_t ApxStep(int64_t lo, int64_t hi) {
  // Compares lo / hi with the tangent of 15 degrees without dividing. For lo 1 and hi 4, 9659 <=
  // 10352 gives step 0; for lo 1 and hi 2 this test fails and the next, 8660 <= 10000, gives step
  // 1.
  if (kChunkCos[1] * lo <= kChunkSin[1] * hi) return 0;
  if (kChunkCos[2] * lo <= kChunkSin[2] * hi) return 1;
  return 2;
}

int32_t ApxSign(int64_t v) {
  return (v > 0) - (v < 0);
}

// One stroke's first and last point (the points between two pen lifts; the stroke is closed by the
// pen lift after it).
struct SStroke {
  long first;
  long last;
};

// The strokes into `strokes` (room for kMaxWordStrokes); their number, or -1 when there are more.
long Strokes(const tag_WORD_TRACE* trace, long n, SStroke* strokes) {
  long count = 0;
  long start = -1;
  for (long k = 0; k < n; ++k) {
    if (ApxPenUp(trace[k])) {
      if (start >= 0) {
        if (count == kMaxWordStrokes) return -1;
        strokes[count++] = SStroke{start, k - 1};
      }
      start = -1;
    } else if (start < 0) {
      start = k;
    }
  }
  return count;
}

// Marks the extrema of one stroke with hysteresis t.
void MarkExtrema(tag_WORD_TRACE* trace, long first, long last, long t) {
  // The state names the kind of extremum looked for next. A turn first becomes a candidate and is
  // marked only when the walk has moved more than t away from it, so wobbles within t leave no
  // marks.
  enum class Seek { First, Lower, Upper };
  Seek seek = Seek::First;
  long candidate = first;
  bool pending = true;  // the candidate waits for its confirmation
  int16_t lastKind = 0;
  long p = first + 1;
  while (p <= last) {
    if (!pending) {
      // The candidate is the first point (from p) where the walk turns.
      bool turns =
          p < last && (seek == Seek::Lower ? trace[p + 1].y < trace[p].y : trace[p + 1].y >= trace[p].y);
      // Equal heights count as a turn when an upper extremum is sought, but not when a lower one
      // is. The stroke's last point never becomes a candidate.
      if (turns) {
        candidate = p;
        pending = true;
      }
      ++p;
      continue;
    }
    // y grows downward, so a positive dy means the walk is now below the candidate.
    long dy = static_cast<long>(trace[p].y) - trace[candidate].y;
    if (seek == Seek::First) {
      // With t 5, a first point at y 100 and a later one at 106, the first point is an upper
      // extremum and a lower one is sought next.
      if (dy > t || dy < -t) {
        lastKind = dy > t ? kTraceUpperExtremum : kTraceLowerExtremum;
        trace[candidate].flags |= lastKind;
        seek = dy > t ? Seek::Lower : Seek::Upper;
        pending = false;
        continue;  // the search starts at the confirming point
      }
    } else if (seek == Seek::Lower) {
      if (dy < -t) {
        trace[candidate].flags |= kTraceLowerExtremum;
        lastKind = kTraceLowerExtremum;
        seek = Seek::Upper;
        pending = false;
        // Going on without stepping lets the confirming point itself become the next candidate.
        continue;
      }
      if (dy > t) pending = false;  // dropped: the search goes on from the next point
    } else {
      if (dy > t) {
        trace[candidate].flags |= kTraceUpperExtremum;
        lastKind = kTraceUpperExtremum;
        seek = Seek::Lower;
        pending = false;
        continue;
      }
      if (dy < -t) pending = false;
    }
    ++p;
  }
  if (seek == Seek::First) {
    // The whole stroke stayed within t of its first point: the lower end is a lower extremum.
    bool firstLower = trace[first].y >= trace[last].y;
    trace[firstLower ? first : last].flags |= kTraceLowerExtremum;
    // A stroke of one point gets the lower mark only.
    if (last != first) trace[firstLower ? last : first].flags |= kTraceUpperExtremum;
  } else if (!pending) {
    // Both this branch and the next give the last point the kind opposite to the last confirmed
    // one, so the kinds alternate to the end of the stroke. A candidate still waiting is left
    // unmarked.
    trace[last].flags |= lastKind == kTraceUpperExtremum ? kTraceLowerExtremum : kTraceUpperExtremum;
  } else {
    trace[last].flags |= seek == Seek::Lower ? kTraceLowerExtremum : kTraceUpperExtremum;
  }
}

uint8_t ApxFlags(int16_t flags) {
  uint8_t f = 0;
  if ((flags & kTraceStrokeStart) != 0) f |= kApxStrokeStart;
  if ((flags & kTraceStrokeEnd) != 0) f |= kApxStrokeEnd;
  if ((flags & kTraceUpperExtremum) != 0) f |= kApxUpperExtremum;
  if ((flags & kTraceLowerExtremum) != 0) f |= kApxLowerExtremum;
  return f;
}

struct SVertex {
  long ind;
  uint8_t flags;
  // Set to 1 on the first vertex an interval was split at, 0 on its other vertices.
  uint8_t split;
};

// The vertices of the interval from trace point i0 to j0 by chord splitting.
long SplitInterval(const tag_WORD_TRACE* trace, long i0, long j0, long eps, SVertex* list) {
  long count = 2;
  list[0] = SVertex{i0, kApxIntervalBegin, 0};
  list[1] = SVertex{j0, kApxIntervalEnd, 0};
  int64_t whole = ApxSquare(trace[j0].x - trace[i0].x) + ApxSquare(trace[j0].y - trace[i0].y);
  bool splitMarked = false;
  long s = 0;
  // Works on the chord from vertex s to s + 1: a split keeps s and shortens the chord, an accepted
  // chord moves s on. New vertices go between the two, so the list stays in trace order.
  for (long step = 0; step < kMaxSplitSteps && s < count - 1; ++step) {
    long i = list[s].ind;
    long j = list[s + 1].ind;
    int64_t chord = ApxSquare(trace[j].x - trace[i].x) + ApxSquare(trace[j].y - trace[i].y);
    long p = v_MostFarFromChord(trace, i, j);
    int64_t d = 0;
    if (p > i && p < j)
      d = v_QDistFromChord(trace[i].x, trace[i].y, trace[j].x, trace[j].y, trace[p].x, trace[p].y);
    // d is a squared distance and eps a percentage of the chord: with eps 10 and a chord of length
    // 100, points nearer than 10 are accepted. Distances under a twentieth of the whole interval's
    // chord are accepted too, as is any chord once the list is full. A chord of length 0 is never
    // split.
    bool accepted = chord == 0 || chord * eps * eps / 100 > 100 * d || 400 * d < whole || p <= i || p >= j ||
                    count == kMaxIntervalVertices;
    if (accepted) {
      ++s;
      continue;
    }
    for (long k = count; k > s + 1; --k)
      list[k] = list[k - 1];
    list[s + 1] = SVertex{p, 0, static_cast<uint8_t>(splitMarked ? 0 : 1)};
    splitMarked = true;
    ++count;
  }
  return count;
}

}  // namespace
}  // namespace word_trace_approximation_cpp

using namespace word_trace_approximation_cpp;

int32_t v_QDistFromChord(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x, int32_t y) {
  int64_t px = x - x0;
  int64_t py = y - y0;
  int64_t cx = x1 - x0;
  int64_t cy = y1 - y0;
  int64_t l = cx * cx + cy * cy;
  int64_t own = px * px + py * py;
  // Both ends coincide, so the distance is the one to that point.
  if (l == 0) return static_cast<int32_t>(own);
  int64_t d = px * cx + py * cy;
  int64_t q = d / l;
  // The squared distance is own - d * d / l. With d = q * l + r this is own - q * (d + r) - r * r
  // / l, which avoids squaring d. Chord (10, 0) and point (3, 4) give own 25, l 100, q 0, r 30 and
  // correction 9, so 16.
  int64_t r = d - q * l;
  int64_t correction = 0;
  int64_t ar = std::llabs(r);
  if (ar < 32768) {
    correction = r * r / l;
  } else if (l < 65) {
    correction = ((ar + l / 2) / l) * ar;
  } else {
    // r squared over L without overflow: r halved and L quartered until r is small enough.
    int64_t rr = ar;
    int64_t ll = l;
    while (ll >= 65 && rr >= 65534) {
      rr /= 2;
      ll = (ll + 2) / 4;
    }
    correction = ll >= 65 ? rr * rr / ll : ((rr + ll / 2) / std::max<int64_t>(ll, 1)) * rr;
  }
  return static_cast<int32_t>(own - q * (d + r) - correction);
}

long v_MostFarFromChord(const tag_WORD_TRACE* trace, long i, long j) {
  if (j <= i) return i;
  int64_t cx = trace[j].x - trace[i].x;
  int64_t cy = trace[j].y - trace[i].y;
  // The cross product is the distance times the chord's length. The length is the same for every
  // k, so comparing needs no division.
  auto distance = [&](long k) {
    return std::llabs(cx * (trace[k].y - trace[i].y) - cy * (trace[k].x - trace[i].x));
  };
  long best = -1;
  int64_t most = -1;
  for (long k = i + 1; k <= j; ++k) {
    if (ApxPenUp(trace[k])) continue;
    int64_t v = distance(k);
    if (v > most) {
      most = v;
      best = k;
    }
  }
  if (best < 0) return i;
  long run = 1;
  // Where several neighbouring points are equally far, the middle one is taken: best 10 and a run
  // of 3 give 11.
  while (best + run <= j && !ApxPenUp(trace[best + run]) && distance(best + run) == most)
    ++run;
  return best + run / 2;
}

long ExtrWordTrace_V(tag_WORD_TRACE* trace, long n, long div, long* strokeHeight) {
  *strokeHeight = 0;
  if (trace == nullptr || n <= 0) return 0;
  SStroke strokes[kMaxWordStrokes];
  long count = Strokes(trace, n, strokes);
  // Too many strokes end the call before any point is marked.
  if (count < 0) return -1;
  long heights[kMaxWordStrokes];
  for (long k = 0; k < count; ++k) {
    int16_t top = trace[strokes[k].first].y;
    int16_t bottom = top;
    for (long p = strokes[k].first; p <= strokes[k].last; ++p) {
      top = std::min(top, trace[p].y);
      bottom = std::max(bottom, trace[p].y);
    }
    heights[k] = bottom - top;
  }
  std::stable_sort(heights, heights + count);
  long h = 0;
  if (count == 1) h = heights[0];
  // Takes a height a little above the median: the larger of 2, the third smallest of 4, the fourth
  // smallest of 5. A few tiny strokes such as dots therefore pull it down less.
  if (count >= 2) h = heights[std::min((count + 1) / 2 + 1, count) - 1];
  *strokeHeight = h;
  // The hysteresis is a fraction of the typical stroke height: 60 with div 6 gives 10. With div 0
  // the full height is used.
  long t = div != 0 ? h / div : h;
  for (long k = 0; k < count; ++k)
    MarkExtrema(trace, strokes[k].first, strokes[k].last, t);
  return 0;
}

// Cuts each stroke at its key points, splits every stretch between two of them and joins the
// results into one polyline. Extrema count as key points only if ExtrWordTrace_V has marked them
// before. A positive result hands the block to the caller; 0 and -1 leave *out null.
long GetLineApprox(tag_WORD_TRACE* trace, long n, long eps, tag_wapx_type** out) {
  *out = nullptr;
  if (trace == nullptr || n <= 0) return 0;
  for (long k = 0; k < n; ++k) {
    if (ApxPenUp(trace[k])) continue;
    if (k + 1 < n && ApxPenUp(trace[k + 1])) trace[k].flags |= kTraceStrokeEnd;
    if (k == 0 || ApxPenUp(trace[k - 1])) trace[k].flags |= kTraceStrokeStart;
  }
  long keys[kMaxKeyPoints];
  long keyCount = 0;
  constexpr int16_t kAny = kTraceLowerExtremum | kTraceUpperExtremum | kTraceStrokeStart | kTraceStrokeEnd;
  for (long k = 0; k < n; ++k) {
    if (ApxPenUp(trace[k]) || (trace[k].flags & kAny) == 0) continue;
    if (keyCount >= kMaxKeyPoints) return -1;
    keys[keyCount++] = k;
  }
  if (keyCount < 2) return 0;
  auto* apx = static_cast<tag_wapx_type*>(HWRMemoryAlloc((kMaxApxElements + 1) * sizeof(tag_wapx_type)));
  if (apx == nullptr) return -1;
  std::memset(apx, 0, (kMaxApxElements + 1) * sizeof(tag_wapx_type));
  long count = 0;
  // True between a stroke's start and its end. A start while inside, or an end while outside,
  // stops the walk, and the polyline made so far is kept.
  bool inside = false;
  SVertex list[kMaxIntervalVertices + 1];
  for (long k = 0; k + 1 < keyCount; ++k) {
    int16_t flags = trace[keys[k]].flags;
    bool start = (flags & kTraceStrokeStart) != 0;
    bool end = (flags & kTraceStrokeEnd) != 0;
    if (start && inside) break;
    if (start && end) continue;  // a stroke of one point
    // No interval begins at a stroke's end, so the polyline never bridges a pen lift.
    if (end) {
      if (!inside) break;
      inside = false;
      continue;
    }
    if (start) inside = true;
    if (!inside) continue;
    long vertices = SplitInterval(trace, keys[k], keys[k + 1], eps, list);
    // Neighbouring intervals of a stroke meet in one vertex, which is stored once. Its flags are
    // joined, so it carries both the begin and the end mark, and SetAllDirections treats it as an
    // inner vertex.
    bool shared = count > 0 && apx[count - 1].ind == keys[k];
    // An interval that does not fit is left out whole, so the polyline ends at a key point and not
    // in the middle of an interval.
    if (count + vertices - (shared ? 1 : 0) > kMaxApxElements) break;
    for (long v = 0; v < vertices; ++v) {
      uint8_t f = list[v].flags;
      if (v == 0 || v == vertices - 1) f |= ApxFlags(trace[list[v].ind].flags);
      if (v == 0 && shared) {
        apx[count - 1].flags |= f;
        continue;
      }
      tag_wapx_type& e = apx[count++];
      e.ind = static_cast<int32_t>(list[v].ind);
      e.flags = f;
      e.split = list[v].split;
    }
  }
  // Directions are taken from the trace through ind, so the vertices' own x and y need not be
  // filled yet.
  SetAllDirections(trace, apx, count);
  for (long k = 0; k < count; ++k) {
    apx[k].x = trace[apx[k].ind].x;
    apx[k].y = trace[apx[k].ind].y;
  }
  if (count == 0) {
    HWRMemoryFree(apx);
    return 0;
  }
  *out = apx;
  return count;
}

long SetAllDirections(const tag_WORD_TRACE* trace, tag_wapx_type* apx, long n) {
  auto direction = [&](long a, long b) {
    const tag_WORD_TRACE& p = trace[apx[a].ind];
    const tag_WORD_TRACE& q = trace[apx[b].ind];
    return GetDirection(p.x, p.y, q.x, q.y);
  };
  for (long k = 0; k < n; ++k) {
    tag_wapx_type& e = apx[k];
    bool begins = (e.flags & kApxIntervalBegin) != 0;
    bool ends = (e.flags & kApxIntervalEnd) != 0;
    bool hasPrevious = k > 0;
    bool hasNext = k + 1 < n;
    if ((ends && !begins) || !hasNext) {
      // A vertex with no neighbour gets 17, the value GetDirection also gives for two equal
      // points.
      e.dir = e.dirOut = hasPrevious ? direction(k - 1, k) : 17;
    } else if ((begins && !ends) || !hasPrevious) {
      e.dir = e.dirOut = direction(k, k + 1);
    } else {
      int32_t incoming = direction(k - 1, k);
      e.dirOut = direction(k, k + 1);
      if (distance_between_directions(incoming, e.dirOut) >= kSharpTurn) {
        e.flags |= kApxSharpCorner;
        // A sharp corner keeps both directions, the outgoing one in the higher byte: incoming 2
        // and outgoing 12 give 3074. Readers of dir must look at kApxSharpCorner before using it
        // as a plain direction; dirOut is always plain here.
        e.dir = e.dirOut << 8 | incoming;
      } else {
        // At a gentle bend the direction runs from the previous vertex to the next, which evens
        // out the two edges.
        e.dir = direction(k - 1, k + 1);
      }
    }
  }
  return n;
}

int32_t GetDirection(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  int64_t dx = int64_t{x1} - x0;
  // Taken so that up is positive, since y grows downward. The result is one of 24 sectors counted
  // against the clock: straight up is 0, left 6, down 12 and right 18.
  int64_t u = int64_t{y0} - y1;
  int64_t ax = std::llabs(dx);
  int64_t au = std::llabs(u);
  int32_t s = ApxStep(std::min(ax, au), std::max(ax, au));
  if (dx >= 1 && u >= 0) return dx > u ? 18 + s : 23 - s;
  if (dx <= 0 && u >= 1) return ax < u ? s : 5 - s;
  if (dx < 0 && u <= 0) return ax > -u ? 6 + s : 11 - s;
  return -u > dx ? 12 + s : 17 - s;
}

int32_t GetAngleBetweenTwoDir(int32_t a, int32_t b) {
  int32_t d = b - a;
  // Takes the shorter way round, positive against the clock: from 22 to 1 the difference of -21
  // becomes 3. Opposite directions give 12 or -12.
  if (d > 12) d -= 24;
  if (d < -12) d += 24;
  return d;
}

int32_t distance_between_directions(int32_t a, int32_t b) {
  int32_t d = std::abs(a - b);
  // Expects plain directions from 0 to 23: 22 and 1 are 3 apart, not 21.
  return std::min(d, 24 - d);
}

bool direct_suits(int32_t d, int32_t a, int32_t b) {
  if (a < b) return a <= d && d <= b;
  // A range with b below a runs through 0: from 22 to 3 it takes in 22, 23 and 0 to 3.
  if (b < a) return d >= a || d <= b;
  return d == a;
}

int32_t SgnArc(const tag_wapx_type* apx, long i, long j, long k) {
  int64_t v = (int64_t{apx[j].x} - apx[i].x) * (int64_t{apx[k].y} - apx[i].y) -
              (int64_t{apx[k].x} - apx[i].x) * (int64_t{apx[j].y} - apx[i].y);
  // With y growing downward, 1 means the path from i over j to k turns clockwise on the screen, -1
  // the other way, and 0 that the three points lie on one line.
  return ApxSign(v);
}

void GetBox(const tag_wapx_type* apx, long i, long j, tag_BOX* box) {
  *box = tag_BOX{apx[i].x, apx[i].y, apx[i].x, apx[i].y};
  for (long k = i; k <= j; ++k) {
    box->left = std::min(box->left, apx[k].x);
    box->right = std::max(box->right, apx[k].x);
    box->top = std::min(box->top, apx[k].y);
    box->bottom = std::max(box->bottom, apx[k].y);
  }
}

int CheckQIntersecXY(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                     int32_t y3) {
  auto orient = [](int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy) {
    return ApxSign((bx - ax) * (cy - ay) - (cx - ax) * (by - ay));
  };
  // Needed next to a zero orientation, which only says that a point is on the line through the
  // segment. Two segments on one line but apart fail here and do not intersect.
  auto within = [](int64_t a, int64_t b, int64_t v) { return std::min(a, b) <= v && v <= std::max(a, b); };
  int32_t o1 = orient(x0, y0, x1, y1, x2, y2);
  int32_t o2 = orient(x0, y0, x1, y1, x3, y3);
  int32_t o3 = orient(x2, y2, x3, y3, x0, y0);
  int32_t o4 = orient(x2, y2, x3, y3, x1, y1);
  // A true crossing: the ends of each segment lie strictly on opposite sides of the other.
  if (o1 * o2 < 0 && o3 * o4 < 0) return 1;
  // An end of one segment on the other.
  if (o1 == 0 && within(x0, x1, x2) && within(y0, y1, y2)) return 1;
  if (o2 == 0 && within(x0, x1, x3) && within(y0, y1, y3)) return 1;
  if (o3 == 0 && within(x2, x3, x0) && within(y2, y3, y0)) return 1;
  if (o4 == 0 && within(x2, x3, x1) && within(y2, y3, y1)) return 1;
  return 0;
}

int CheckQIntersec(const tag_wapx_type* apx, long i, long j, long k, long l) {
  return CheckQIntersecXY(apx[i].x, apx[i].y, apx[j].x, apx[j].y, apx[k].x, apx[k].y, apx[l].x, apx[l].y);
}

int CrossArcs(const tag_wapx_type* apx, long m1, long a1, long a2, long m2, long b1, long b2) {
  if (a1 >= a2 || b1 >= b2) return 0;
  // Mode 1 takes the whole arc as a single chord, any other value goes edge by edge: arc 2 to 5 is
  // one segment in mode 1 and three otherwise.
  long aStep = m1 == 1 ? a2 - a1 : 1;
  long bStep = m2 == 1 ? b2 - b1 : 1;
  for (long a = a1; a < a2; a += aStep) {
    long aEnd = a + aStep;
    for (long b = b1; b < b2; b += bStep) {
      long bEnd = b + bStep;
      // Segments with a common vertex always touch there, so they are passed over and do not count
      // as a crossing.
      if (a == b || a == bEnd || aEnd == b || aEnd == bEnd) continue;
      if (CheckQIntersec(apx, a, aEnd, b, bEnd) != 0) return 1;
    }
  }
  return 0;
}

long take_next_point(const tag_wapx_type* apx, long n, long i, int32_t dx, int32_t dy, int32_t sum) {
  // Without a positive limit, or with a negative sum, the direct neighbour is the answer.
  if ((dx <= 0 && dy <= 0 && sum <= 0) || sum < 0) return i + 1 < n ? i + 1 : -1;
  for (long j = i + 1; j < n; ++j) {
    int64_t ax = std::llabs(int64_t{apx[j].x} - apx[i].x);
    int64_t ay = std::llabs(int64_t{apx[j].y} - apx[i].y);
    // Every axis limit that is not 0 must be exceeded, and a limit of 0 leaves its axis free: dx
    // 10 with dy 0 finds the first vertex more than 10 away sideways. Exceeding a positive sum is
    // enough by itself.
    bool axes = (dx != 0 || dy != 0) && (dx == 0 || ax > dx) && (dy == 0 || ay > dy);
    if (axes || (sum > 0 && ax + ay > sum)) return j;
  }
  return -1;
}

long take_prev_point(const tag_wapx_type* apx, long i, int32_t dx, int32_t dy, int32_t sum) {
  if ((dx <= 0 && dy <= 0 && sum <= 0) || sum < 0) return i - 1 >= 0 ? i - 1 : -1;
  for (long j = i - 1; j >= 0; --j) {
    int64_t ax = std::llabs(int64_t{apx[j].x} - apx[i].x);
    int64_t ay = std::llabs(int64_t{apx[j].y} - apx[i].y);
    bool axes = (dx != 0 || dy != 0) && (dx == 0 || ax > dx) && (dy == 0 || ay > dy);
    if (axes || (sum > 0 && ax + ay > sum)) return j;
  }
  return -1;
}

int32_t find_direct_forward(const tag_wapx_type* apx, long n, long i, int32_t dx, int32_t dy, int32_t sum) {
  long j = take_next_point(apx, n, i, dx, dy, sum);
  // If no vertex is far enough, the polyline's last one stands in. The search does not stop at
  // stroke ends.
  if (j < 0) j = n - 1;
  return GetDirection(apx[i].x, apx[i].y, apx[j].x, apx[j].y);
}

int32_t find_direct_backward(const tag_wapx_type* apx, long i, int32_t dx, int32_t dy, int32_t sum) {
  long j = take_prev_point(apx, i, dx, dy, sum);
  if (j < 0) j = 0;
  // The direction still runs along the writing, from the earlier vertex to i, so it can be
  // compared directly with that of find_direct_forward.
  return GetDirection(apx[j].x, apx[j].y, apx[i].x, apx[i].y);
}

int32_t x_in_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t y) {
  if (x1 == x0 || y == y0) return x0;
  // A horizontal line is never at another height, which is reported as -1. Heights outside a
  // sloping line's ends are extended along it.
  if (y1 == y0) return -1;
  return static_cast<int32_t>(x0 + (int64_t{y} - y0) * (int64_t{x1} - x0) / (int64_t{y1} - y0));
}

int32_t x_in_curve(const tag_wapx_type* apx, const tag_CHUNK* chunk, int32_t y) {
  for (long k = chunk->first; k <= chunk->last; ++k)
    if (apx[k].y == y) return apx[k].x;
  for (long k = chunk->first; k < chunk->last; ++k) {
    int32_t ya = apx[k].y;
    int32_t yb = apx[k + 1].y;
    // Vertices at exactly y were answered above, so the edge found here has one end on each side
    // of y. It is never horizontal, and x_in_line cannot return -1.
    if (std::min(ya, yb) <= y && y <= std::max(ya, yb)) return x_in_line(apx[k].x, ya, apx[k + 1].x, yb, y);
  }
  // Never at that height: the upper end when it lies below it, else the lower end.
  const tag_wapx_type& a = apx[chunk->first];
  const tag_wapx_type& b = apx[chunk->last];
  const tag_wapx_type& upper = a.y <= b.y ? a : b;
  const tag_wapx_type& lower = a.y <= b.y ? b : a;
  return upper.y > y ? upper.x : lower.x;
}

int cross_with_line(const tag_wapx_type* apx, const tag_CHUNK* chunk, int32_t x1, int32_t y1, int32_t x2,
                    int32_t y2) {
  int32_t lineTop = std::min(y1, y2);
  int32_t lineBottom = std::max(y1, y2);
  for (long k = chunk->first; k < chunk->last; ++k) {
    int32_t ya = apx[k].y;
    int32_t yb = apx[k + 1].y;
    int32_t xl = std::min(apx[k].x, apx[k + 1].x);
    int32_t xr = std::max(apx[k].x, apx[k + 1].x);
    if (std::max(ya, yb) < lineTop || std::min(ya, yb) > lineBottom) continue;
    // Each edge is judged at its middle height only, by whether the line's x there lies within the
    // edge's x range, ends included. An edge from (0, 10) to (10, 20) has middle 15 and meets a
    // vertical line at x 4 that spans those heights.
    int32_t middle = (ya + yb) / 2;
    if (y1 == y2) {
      if (middle == y1 && xl <= x1 && x1 <= xr) return 1;
      continue;
    }
    int32_t x = x1 == x2 ? x1 : x_in_line(x1, y1, x2, y2, middle);
    if (xl <= x && x <= xr) return 1;
  }
  return 0;
}
