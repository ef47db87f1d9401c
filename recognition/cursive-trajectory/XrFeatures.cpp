// Xr element features. Everything here reads the raw trace given to the analysis (the elements' point
// indices are in its numbering) and checks every index against its length before reading.
#include "recognition/cursive-trajectory/XrFeatures.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"
#include "recognition/cursive-trajectory/XrElements.h"

// Entry i is the upper limit of class i. Entries 0 and 15 are not read by FeatClass; values from
// 450 up fall into class 15.
const int32_t kSHRShiftLimits[16] = {0,  -32000, -100, -60, -30, -10, 10,  30,
                                     60, 100,    150,  210, 280, 360, 450, 32000};
// Ratios are in percent, so two equal heights give 100 and class 9.
const int32_t kSHRRatioLimits[16] = {0, 10, 20, 30, 40, 50, 60, 75, 90, 111, 133, 166, 200, 250, 400, 32000};
// Upper limits of 100 * |dy| / |dx| for the angle steps from flat to upright. A ratio of 100 gives
// step 4, halfway to the upright 8.
const int16_t ratio_to_angle[8] = {10, 31, 54, 83, 123, 190, 337, 1088};

namespace {

constexpr unsigned long kFeatPointCount = 150;
constexpr unsigned long kFeatLineTop = 218;
constexpr unsigned long kFeatLineBottom = 222;
constexpr long kFeatMinSlantPoints = 10;
constexpr long kFeatSegment = 11;
// Lets a piece through as long as it is at most about twice as wide as it is high.
constexpr long kFeatSteepest = 201;
constexpr long kFeatDownWeight = 8;
constexpr long kFeatSlantLimit = 100;
constexpr int64_t kFeatFewElements = 7;
constexpr int64_t kFeatRenormElements = 11;
constexpr long kFeatVScale = 127;
// A walk that leaves the trace points this far right of its origin.
constexpr long kFeatOffTrace = 10;

constexpr uint16_t kFeatBit4 = 4;
constexpr uint16_t kFeatBit8 = 8;
constexpr uint16_t kFeatBit16 = 16;
constexpr uint16_t kFeatAfterEnd = 128;
constexpr uint16_t kFeatMiddleStart = 256;

// The result lies between 1 and 15, which leaves 0 free for elements that FillSHR cannot measure.
int FeatClass(long v, const int32_t* limits) {
  if (v < limits[1]) return 1;
  for (int i = 2; i <= 14; ++i)
    if (v < limits[i]) return i;
  return 15;
}

long FeatTraceCount(low_type* low) {
  return static_cast<int16_t>(RCGetH(low->rc, kFeatPointCount));
}

// The element's point: `ipoint`, or the middle of its range when that is 0.
long FeatPointOf(const xrd_el_type* xr) {
  const long ip = XrIPoint(xr);
  return ip != 0 ? ip : (long{XrIBeg(xr)} + XrIEnd(xr)) / 2;
}

struct FeatPoint {
  long x, y;
};

// An index outside the trace, or a null trace, gives the point (0, 0) instead of a read.
FeatPoint FeatTracePoint(const PS_point_type* trace, long n, long i) {
  if (trace == nullptr || i < 0 || i >= n) return FeatPoint{0, 0};
  return FeatPoint{trace[i].x, trace[i].y};
}

// The squares are summed in 64 bits and capped before the root is taken. Both indices must already
// be known to lie in the trace.
long FeatDistance(const PS_point_type* trace, long a, long b) {
  const int64_t dx = int64_t{trace[a].x} - trace[b].x, dy = int64_t{trace[a].y} - trace[b].y;
  const int64_t d2 = dx * dx + dy * dy;
  return HWRMathILSqrt(static_cast<long>(std::min<int64_t>(d2, 0x7FFFFFFF)));
}

// The direction walk from origin o starting at start: the first point farther than dist from o or at
// the limit (0: none), or the one before it when that is closer to dist; -1 when it leaves the points.
long FeatWalk(const PS_point_type* trace, long n, long o, long start, long limit, long dist, int dir) {
  // Index 0 is refused as an origin, and the walk itself does not go below 1.
  if (o < 1 || o >= n) return -1;
  long previous = -1, dPrevious = 0;
  bool previousPenUp = false;
  for (long i = start;; i += dir) {
    if (i < 1 || i >= n) return -1;
    // Pen-ups are stepped over, but the point before one may not be chosen as the nearer point.
    if (trace[i].y == kPenUp) {
      previousPenUp = true;
      continue;
    }
    const long d = FeatDistance(trace, o, i);
    const bool atLimit = limit != 0 && (dir > 0 ? i >= limit : i <= limit);
    if (d > dist || atLimit) {
      // For a distance of 20, points at 18 and then 25 give the earlier one, since 2 is less than
      // 5. At a limit reached short of the distance, the limit point itself is returned.
      if (previous >= 0 && dPrevious != 0 && !previousPenUp && dist - dPrevious < d - dist) return previous;
      return i;
    }
    previous = i;
    dPrevious = d;
    previousPenUp = false;
  }
}

// Holds its own copy of the flag words, so classes can be changed for one word without touching
// the shared table.
struct FeatWord {
  xrd_el_type* xrd;
  long len;
  std::vector<uint16_t> m;

  bool Upper(long j) const { return (m[j] & kXrUpper) != 0; }
  bool Lower(long j) const { return (m[j] & kXrLower) != 0; }
  bool Bit16(long j) const { return (m[j] & kFeatBit16) != 0; }
  // An element of bit 16 can serve as an upper or as a lower one.
  bool UpperLike(long j) const { return Upper(j) || Bit16(j); }
  bool LowerLike(long j) const { return Lower(j) || Bit16(j); }
  bool Link(long j) const { return (m[j] & kXrLink) != 0; }
  bool Movable(long j) const { return (m[j] & kXrMovable) != 0; }
  bool Any(long j) const { return Upper(j) || Lower(j) || Bit16(j); }

  template <typename Pred>
  long Before(long k, Pred pred) const {
    // Stops at 1, so the start element is not found. A start of -1 from a failed search gives -1
    // again.
    for (long j = k - 1; j >= 1; --j)
      if (pred(j)) return j;
    return -1;
  }
  template <typename Pred>
  long After(long k, Pred pred) const {
    // Lets the result of a failed search be passed in; without this the loop would start again
    // from element 0.
    if (k < 0) return -1;
    for (long j = k + 1; j < len; ++j)
      if (pred(j)) return j;
    return -1;
  }
};

// Gives an element of bit 16 before a link the class opposite to its nearest classed neighbour.
void FeatClassBeforeLinks(FeatWord& w) {
  // Works from left to right, so a class given here counts for the elements after it. The backward
  // search stops at a link; only then is the rest of the word searched forward.
  for (long k = 0; k + 1 < w.len; ++k) {
    if (!w.Bit16(k) || !w.Link(k + 1)) continue;
    long found = -1;
    for (long j = k - 1; j >= 0 && !w.Link(j); --j)
      if (w.Upper(j) || w.Lower(j)) {
        found = j;
        break;
      }
    if (found < 0) found = w.After(k, [&](long j) { return w.Upper(j) || w.Lower(j); });
    if (found < 0) continue;
    w.m[k] |= w.Upper(found) ? kXrLower : kXrUpper;
  }
}

// Indices of two pairs: FillSHR measures the second pair, 2 and 3, against the first, 0 and 1. A
// value of -1 means not found.
struct FeatRefs {
  long r[4] = {-1, -1, -1, -1};
};

FeatRefs FeatReferences(const FeatWord& w, long k) {
  FeatRefs f;
  long* r = f.r;
  auto upLike = [&](long j) { return w.UpperLike(j); };
  auto lowLike = [&](long j) { return w.LowerLike(j); };
  auto any = [&](long j) { return w.Any(j); };
  if (w.Link(k)) {
    // A link is measured between the strokes around it: upper to lower before it, and lower and
    // upper after it.
    r[1] = w.Before(k, lowLike);
    r[0] = r[1] > 0 ? w.Before(r[1], upLike) : -1;
    r[3] = w.After(k, upLike);
    r[2] = r[3] > 0 ? w.After(r[3], lowLike) : -1;
  } else if (w.Upper(k)) {
    r[0] = w.Before(k, lowLike);
    r[1] = r[2] = k;
    r[3] = w.After(k, lowLike);
  } else if (w.Lower(k)) {
    r[0] = w.Before(k, upLike);
    r[1] = r[2] = k;
    r[3] = w.After(k, upLike);
  } else if (w.Movable(k)) {
    r[0] = w.After(k, upLike);
    r[1] = r[0] > 0 ? w.After(r[0], lowLike) : -1;
    // Without a complete stroke after the element, the last one of the word serves as the
    // yardstick.
    if (r[0] < 0 || r[1] < 0) {
      r[1] = w.Before(w.len, lowLike);
      r[0] = r[1] > 0 ? w.Before(r[1], upLike) : -1;
    }
    r[2] = r[1];
    r[3] = k;
    // With y growing downwards, an element whose top lies below the lower reference's top gets the
    // same reference twice. Its height then counts as 1.
    if (r[1] > 0 && XrBox(&w.xrd[k]).top > XrBox(&w.xrd[r[1]]).top) r[3] = r[1];
  } else if (w.Bit16(k)) {
    r[0] = w.Before(k, any);
    r[1] = r[2] = k;
    r[3] = w.After(k, any);
    // Beside a link the reference across it is replaced by one of the same class as the reference
    // on the other side.
    if (k >= 1 && w.Link(k - 1) && r[3] > 0) {
      const bool up = w.Upper(r[3]);
      r[0] = w.Before(k, [&](long j) { return up ? w.Upper(j) : w.Lower(j); });
    }
    if (k + 1 < w.len && w.Link(k + 1) && r[0] > 0) {
      const bool up = w.Upper(r[0]);
      const long other = w.After(k, [&](long j) { return up ? w.Upper(j) : w.Lower(j); });
      if (other > 0) r[3] = other;
    }
  } else {
    r[0] = w.Before(k, upLike);
    r[1] = w.After(k, lowLike);
    r[2] = r[1];
    r[3] = k;
  }
  return f;
}

FeatPoint FeatReferencePoint(const FeatWord& w, long j, const PS_point_type* trace, long n) {
  const xrd_el_type* e = &w.xrd[j];
  const _RECT box = XrBox(e);
  const long ip = XrIPoint(e);
  FeatPoint p = ip != 0 ? FeatTracePoint(trace, n, ip)
                        : FeatPoint{(long{box.left} + box.right) / 2, (long{box.top} + box.bottom) / 2};
  // The box edge replaces the point's y so that heights run from the true top to the true bottom;
  // bits 4 and 8 do the same for x with the left and right edge.
  if (w.Upper(j))
    p.y = box.top;
  else if (w.Lower(j))
    p.y = box.bottom;
  if ((w.m[j] & kFeatBit4) != 0)
    p.x = box.left;
  else if ((w.m[j] & kFeatBit8) != 0)
    p.x = box.right;
  return p;
}

}  // namespace

long GetCurSlope(long n, const PS_point_type* trace) {
  if (n < kFeatMinSlantPoints || trace == nullptr) return 0;
  // The starting 300 keeps the divisor above zero and pulls short samples towards upright: one
  // rise of 100 with a shift of 50 gives 5000 / 400 = 12, not 50.
  long sy = 300, sx = 0;
  long s = 0;
  for (long i = 0; i < n; ++i) {
    if (trace[i].y == kPenUp) {
      s = i + 1;
      continue;
    }
    const long dx = long{trace[i].x} - trace[s].x;
    const long dy = long{trace[s].y} - trace[i].y;
    // Short moves are not dropped: the start s stays put until the piece is at least 11 long.
    if (std::labs(dx) + std::labs(dy) < kFeatSegment) continue;
    if (dy != 0 && 100 * std::labs(dx) / std::labs(dy) < kFeatSteepest) {
      if (dy > 0) {
        sy += dy;
        sx += dx;
      } else {
        // Downward pieces count eightfold. The sign of dx is turned so that a stroke leans the
        // same way in both directions: dx -10 with dy -20 adds 80 and 160.
        sy += kFeatDownWeight * std::labs(dy);
        sx += -kFeatDownWeight * dx;
      }
    }
    // The next piece starts here even when this one was too flat to count.
    s = i;
  }
  return sx * 100 / sy;
}

// Directions run from 0 to 31 with dy positive upwards: (10, 10) gives 4, (-10, 10) gives 12,
// (-10, -10) gives 20 and (10, -10) gives 28. The last line turns 32 into 0.
int GetAngle(long dx, long dy) {
  int c = 0;
  if (dx != 0 || dy != 0) {
    const long r = dx == 0 ? 32000 : 100 * std::labs(dy) / std::labs(dx);
    c = 8;
    for (int i = 0; i < 8; ++i)
      if (r < ratio_to_angle[i]) {
        c = i;
        break;
      }
  }
  if (dx >= 0 && dy >= 0) return c;
  if (dx < 0 && dy >= 0) return 16 - c;
  if (dx < 0) return 16 + c;
  return c == 0 ? 0 : 32 - c;
}

int FillSHR(long slant, xrdata_type* xr, low_type* low) {
  const long len = static_cast<long>(std::min<int64_t>(xr->len, xr->size));
  if (len < 3) return 1;
  FeatWord w{xr->xrd, len, std::vector<uint16_t>(static_cast<size_t>(len))};
  for (long k = 0; k < len; ++k)
    w.m[k] = GetXrMetrics(&w.xrd[k]) & 0xFF;
  // Must come before the references are looked up, since they depend on the classes it adds.
  FeatClassBeforeLinks(w);
  const PS_point_type* trace = low->p_trace;
  const long n = FeatTraceCount(low);
  std::vector<long> scaled(static_cast<size_t>(len), 0);
  for (long k = 0; k < len; ++k) {
    xrd_el_type* e = &w.xrd[k];
    const FeatRefs f = FeatReferences(w, k);
    // Index 0, the start element, is no valid reference either; one missing reference leaves both
    // features at 0.
    if (std::any_of(f.r, f.r + 4, [](long r) { return r <= 0; })) {
      e->height = e->shift = 0;
      continue;
    }
    FeatPoint p[4];
    for (int i = 0; i < 4; ++i)
      p[i] = FeatReferencePoint(w, f.r[i], trace, n);
    // The lower bound of 1 keeps both divisions below from dividing by zero.
    const long a = std::max(std::labs(p[0].y - p[1].y), 1L);
    const long b = std::max(std::labs(p[2].y - p[3].y), 1L);
    // A height of 30 against 40 gives 75 percent, which is class 8.
    e->height = static_cast<uint8_t>(FeatClass(100 * b / a, kSHRRatioLimits));
    long total;
    if (w.Link(k)) {
      // Multiplying y by the slant cancels the lean: with slant 20, a rise of 50 (dy -50) and a
      // shift of 10 give -1000 + 1000 = 0.
      total = ((p[3].y - p[2].y) + (p[1].y - p[0].y)) * slant + (p[3].x - p[0].x) * 100;
    } else {
      total = (p[3].y - p[2].y) * slant + (p[3].x - p[2].x) * 100 + (p[1].y - p[0].y) * slant +
              (p[1].x - p[0].x) * 100;
    }
    const long v = total / ((a + b) / 2);
    e->shift = static_cast<uint8_t>(FeatClass(v, kSHRShiftLimits));
    // Stored at a quarter of its size. A result of 0 is taken as unmeasured by the steps below.
    scaled[k] = std::clamp(v / 4, -kFeatVScale, kFeatVScale);
  }
  if (len >= kFeatRenormElements) {
    long count = 0, sum = 0;
    for (long v : scaled)
      if (v != 0) {
        ++count;
        sum += v;
      }
    // This is a hundred times the average, so 4600 stands for an average of 46.
    const long mean = count > 0 ? 100 * sum / count : 0;
    if (count >= 9 && mean >= 501 && mean <= 79999) {
      // The factor is a percentage that moves the average three quarters of the way towards 23: a
      // mean of 4600 gives 50, then (150 + 100) / 4 = 62.
      const long factor = ((230000 / mean) * 3 + 100) / 4;
      int32_t quarter[16];
      // The limits are divided by four to match the scaled values.
      for (int i = 0; i < 16; ++i)
        quarter[i] = kSHRShiftLimits[i] / 4;
      for (long k = 0; k < len; ++k)
        if (scaled[k] != 0)
          w.xrd[k].shift = static_cast<uint8_t>(FeatClass(scaled[k] * factor / 100, quarter));
    }
  }
  return 0;
}

int FillOrients(long slant, xrdata_type* xr, low_type* low) {
  const long len = static_cast<long>(std::min<int64_t>(xr->len, xr->size));
  if (len < 2) return 0;
  xrd_el_type* xrd = xr->xrd;
  const PS_point_type* trace = low->p_trace;
  const long n = FeatTraceCount(low);
  if (trace == nullptr) return 0;
  // The typical height: tops of upper and bottoms of lower elements taken in turn.
  long sum = 0, taken = 0, last = 0;
  // Strict turns between upper and lower make each difference span the writing's height; a second
  // upper in a row is skipped.
  bool wantUpper = true;
  for (long k = 1; k < len; ++k) {
    const uint16_t m = GetXrMetrics(&xrd[k]);
    const _RECT box = XrBox(&xrd[k]);
    long value;
    if (wantUpper && (m & kXrUpper) != 0)
      value = box.top;
    else if (!wantUpper && (m & kXrLower) != 0)
      value = box.bottom;
    else
      continue;
    if (taken > 0) sum += std::labs(value - last);
    last = value;
    ++taken;
    wantUpper = !wantUpper;
  }
  long height = taken >= 2 ? sum / taken
                           : long{static_cast<int16_t>(RCGetH(low->rc, kFeatLineBottom))} -
                                 static_cast<int16_t>(RCGetH(low->rc, kFeatLineTop));
  // A third of the typical height is how far the walks below go from an element's point.
  const long dist = height / 3;
  auto classed = [&](long j) {
    const uint16_t m = GetXrMetrics(&xrd[j]);
    return (m & (kXrUpper | kXrLower | kFeatBit16)) != 0;
  };
  for (long k = 1; k < len; ++k) {
    xrd_el_type* e = &xrd[k];
    const uint16_t m = GetXrMetrics(e);
    // Also true before a break, because breaks carry the link flag. The bound is `size`, so the
    // terminator may be looked at too.
    const bool nextIsLink = k + 1 < xr->size ? IsXrLink(&xrd[k + 1]) : false;
    FeatPoint p1{0, 0}, p2{0, 0};
    if ((m & kXrMovable) != 0) {
      p1 = FeatTracePoint(trace, n, XrIBeg(e));
      p2 = FeatTracePoint(trace, n, XrIEnd(e));
    } else if (nextIsLink && (m & kXrLink) == 0) {
      p1 = FeatTracePoint(trace, n, XrIEnd(e));
      p2 = FeatTracePoint(trace, n, XrIEnd(&xrd[k + 1]));
    } else if ((m & kXrLink) != 0) {
      const xrd_el_type* prev = &xrd[k - 1];
      // After an element with flag 128 the link is measured from that element's end, otherwise
      // from its point.
      const long o = (GetXrMetrics(prev) & kFeatAfterEnd) != 0 ? XrIEnd(prev) : FeatPointOf(prev);
      long limit = 0;
      // The search starts two elements back because the previous element is the origin itself. A
      // limit of 0 lets the walk run until the distance or the trace's edge.
      for (long j = k - 2; j >= 1; --j)
        if (classed(j)) {
          limit = FeatPointOf(&xrd[j]);
          break;
        }
      p2 = FeatTracePoint(trace, n, o);
      const long found = FeatWalk(trace, n, o, o, limit, dist, -1);
      // A failed backward walk puts the earlier point to the right, which gives direction 16; a
      // failed forward walk gives 0.
      p1 = found < 0 ? FeatPoint{p2.x + kFeatOffTrace, p2.y} : FeatTracePoint(trace, n, found);
    } else {
      const long o = FeatPointOf(e);
      // Flag 256 starts the walk halfway to the element's end, while the distance is still
      // measured from its point.
      const long start = (m & kFeatMiddleStart) != 0 ? (long{XrIPoint(e)} + XrIEnd(e)) / 2 : o;
      long limit = 0;
      for (long j = k + 1; j < len; ++j)
        if (classed(j)) {
          limit = FeatPointOf(&xrd[j]);
          break;
        }
      p1 = FeatTracePoint(trace, n, o);
      const long found = FeatWalk(trace, n, o, start, limit, dist, 1);
      p2 = found < 0 ? FeatPoint{p1.x + kFeatOffTrace, p1.y} : FeatTracePoint(trace, n, found);
    }
    const long dy = p1.y - p2.y;
    // The lean is taken out of the x difference: with slant 20, dy 50 and dx 10 give 10 - 10 = 0,
    // the upright direction 8.
    e->orient = static_cast<uint8_t>(GetAngle((p2.x - p1.x) - dy * slant / 100, dy));
  }
  return 0;
}

// Sets the walk limit to the point of the nearest upper, lower or bit 16 element on the chosen
// side, or to 0 without one, the form FeatWalk expects.
int GetBlp(long forward, vect_type* v, long k, xrdata_type* xr) {
  const long len = static_cast<long>(std::min<int64_t>(xr->len, xr->size));
  v->ilimit = 0;
  for (long j = forward != 0 ? k + 1 : k - 1; j >= 1 && j < len; j += forward != 0 ? 1 : -1) {
    if ((GetXrMetrics(&xr->xrd[j]) & (kXrUpper | kXrLower | kFeatBit16)) != 0) {
      v->ilimit = FeatPointOf(&xr->xrd[j]);
      break;
    }
  }
  return 0;
}

// Needs `ipoint`, `istart` and `ilimit` filled in beforehand. The origin comes first for a forward
// walk and second for a backward one, so the vector keeps the writing direction.
int GetVect(long forward, vect_type* v, const PS_point_type* trace, long npoints, long dist) {
  const long o = static_cast<long>(v->ipoint);
  const FeatPoint origin = FeatTracePoint(trace, npoints, o);
  const long found = FeatWalk(trace, npoints, o, static_cast<long>(v->istart), static_cast<long>(v->ilimit),
                              dist, forward != 0 ? 1 : -1);
  const FeatPoint p =
      found < 0 ? FeatPoint{origin.x + kFeatOffTrace, origin.y} : FeatTracePoint(trace, npoints, found);
  const FeatPoint& first = forward != 0 ? origin : p;
  const FeatPoint& second = forward != 0 ? p : origin;
  v->x1 = first.x;
  v->y1 = first.y;
  v->x2 = second.x;
  v->y2 = second.y;
  return 0;
}

int FillXrFeatures(xrdata_type* xr, low_type* low) {
  const long n = FeatTraceCount(low);
  long slant = n >= kFeatMinSlantPoints ? GetCurSlope(n, low->p_trace) : 0;
  slant = std::clamp(slant, -kFeatSlantLimit, kFeatSlantLimit);
  // Short words give a less reliable slant, so half of it is used. This reads `len`, which must be
  // set before the call.
  if (xr->len < kFeatFewElements) slant /= 2;
  const int result = FillSHR(slant, xr, low);
  // Both features use the same slant. Directions are filled even when FillSHR reports 1 for fewer
  // than three elements, and that report is what the caller gets.
  FillOrients(slant, xr, low);
  return result;
}
