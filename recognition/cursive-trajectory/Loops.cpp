// Loop-closing points: the tolerance of the closest approach grows with the loop's width and height
// and depends on what stands around the loop (a tall narrow loop, a loop against an earlier one, an
// upper-left start, the strokes that follow), so that a loop is closed where a reader would close it
// and an open u or a v is not.
#include "recognition/cursive-trajectory/Loops.h"

#include <cstdlib>

#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/SpeclOrder.h"

namespace {

// The top of the writing counts no higher than this when the circle stage sets its height threshold.
constexpr int kLoopTopLimit = 10047;
// Any top below 10047 on the page (a larger y) is replaced by this value, so T in Circle then
// always comes out as 10134 - 80 / 2 = 10094.
constexpr int kLoopTopDefault = 10054;
constexpr int kLoopCoreTop = 10134;
// The narrowest lower extremum that may be a loop's bottom.
constexpr int kLoopMinWidth = 7;

// Skips a single ANGLE element only; a second one in a row would be returned. The result may be
// null, so callers test it or go through LoopHasMark.
SPEC_TYPE* LoopPrev(SPEC_TYPE* e) {
  SPEC_TYPE* p = e->prev;
  if (p != nullptr && p->mark == ANGLE) p = p->prev;
  return p;
}

SPEC_TYPE* LoopNext(SPEC_TYPE* e) {
  SPEC_TYPE* n = e->next;
  if (n != nullptr && n->mark == ANGLE) n = n->next;
  return n;
}

bool LoopHasMark(const SPEC_TYPE* e, uint8_t mark) {
  return e != nullptr && e->mark == mark;
}

// A missing successor counts as the stroke's end.
bool LoopIsEnd(const SPEC_TYPE* e) {
  return e == nullptr || e->mark == END;
}

bool LoopStrokeStart(const SPEC_TYPE* e) {
  return e != nullptr && (e->mark == BEG || e->mark == EMPTY);
}

// Strict, like Rightward: an element whose ends share one x is neither. That is why the conditions
// below choose between Leftward and !Rightward, the second of which also admits the vertical case.
bool Leftward(const int16_t* x, const SPEC_TYPE* e) {
  return x[e->ibeg] > x[e->iend];
}

bool Rightward(const int16_t* x, const SPEC_TYPE* e) {
  return x[e->ibeg] < x[e->iend];
}

// An element spanning at least 5 points whose middle or quarter points rise above its right end, or
// that is wider than tall.
bool LoopArmShape(const int16_t* x, const int16_t* y, const SPEC_TYPE* e) {
  // Shorter elements are refused because their quarter points would nearly coincide with the ends.
  if (e->iend - e->ibeg + 1 < 5) return false;
  const int mid = (e->ibeg + e->iend) / 2;
  const int q1 = (e->ibeg + mid) / 2;
  const int q3 = (mid + e->iend) / 2;
  // When both ends have the same x, the later one counts as the right end. Since y grows downward,
  // a smaller y below means higher on the page.
  const int right = x[e->iend] >= x[e->ibeg] ? e->iend : e->ibeg;
  if (y[mid] < y[right] || y[q1] < y[right] || y[q3] < y[right]) return true;
  int left = x[e->ibeg], rightX = x[e->ibeg], top = y[e->ibeg], bottom = y[e->ibeg];
  for (int i = e->ibeg; i <= e->iend; ++i) {
    if (x[i] < left) left = x[i];
    if (x[i] > rightX) rightX = x[i];
    if (y[i] < top) top = y[i];
    if (y[i] > bottom) bottom = y[i];
  }
  return rightX - left > bottom - top;
}

// The last point of p's upper part before it turns down, and the widths d1 (of that part) and d2 (of
// the drop into e).
void LoopSteepMeasures(const int16_t* x, int16_t pbeg, int16_t pend, const SPEC_TYPE* e, int* u, int* d1,
                       int* d2) {
  *u = pbeg;
  // Walks back from the end of p until a step that the pen made rightward. Because j stays above
  // pbeg, j - 1 never leaves the element; with no such step the whole of p counts.
  for (int j = pend - 1; j > pbeg; --j)
    if (x[j] < x[j + 1]) {
      *u = j - 1;
      break;
    }
  *d1 = x[*u] - x[pend];
  *d2 = x[pend] - x[e->ibeg];
}

// Compares height over width of the two parts in tenths, so 30 over 10 gives 30 and beats 20 over
// 10. It divides by d1 and d2, so both must be nonzero on entry.
bool LoopSteeper(const int16_t* y, int16_t pend, const SPEC_TYPE* e, int u, int d1, int d2) {
  return (y[pend] - y[u]) * 10 / d1 >= (y[e->iend] - y[pend]) * 10 / d2;
}

// Together these make a sloping limit: a pair with horizontal gap adx may be (X - adx) * rn / rd
// plus percent of h apart vertically. With h 100, percent 20, X 20, ratio 1/2 and adx 8 that is 6
// + 20 = 26.
struct LoopTolerance {
  int percent;  // of h: the vertical tolerance
  int X;        // horizontal tolerance
  int rn, rd;   // ratio r = rn / rd
};

}  // namespace

int is_narrow_prev(const int16_t* x, const int16_t* y, int16_t pbeg, int16_t pend, const SPEC_TYPE* e) {
  int u, d1, d2;
  LoopSteepMeasures(x, pbeg, pend, e, &u, &d1, &d2);
  // The two zero cases are settled before LoopSteeper divides. A drop more than ten times as wide
  // as the upper part counts as narrow outright: d2 45 against d1 3 gives 4 > 3.
  if (d1 < 1 || d2 / 10 > d1) return 1;
  if (d2 == 0) return 0;
  return LoopSteeper(y, pend, e, u, d1, d2) ? 1 : 0;
}

// Works in four steps: measure the loop, pick a tolerance, fix the search range on each flank,
// then compare all pairs of points in those ranges. The early returns of 0 leave a and b
// untouched. With dir 1 the default tolerance stays and the first flank is just p.
int Clash_my(const int16_t* x, const int16_t* y, int16_t slope, int16_t T, SPEC_TYPE* e, SPEC_TYPE* p,
             SPEC_TYPE* n, int16_t* a, int16_t* b, int16_t dir) {
  // Measures.
  int w = std::abs(x[e->iend] - x[e->ibeg]);
  {
    // If the way down passes left of p's start and is still moving in the direction of the bottom,
    // the bottom is measured from a quarter of the way back. With p ending at 40 and e starting at
    // 60, q is 55. This can only widen w.
    const int half = (p->iend + e->ibeg) / 2;
    const int q = e->ibeg - (e->ibeg - p->iend) / 4;
    const int lo = x[q] < x[e->iend] ? x[q] : x[e->iend];
    const int hi = x[q] < x[e->iend] ? x[e->iend] : x[q];
    if (x[half] < x[p->ibeg] && lo < x[e->ibeg] && x[e->ibeg] < hi) w = std::abs(x[e->iend] - x[q]);
  }
  const int h = std::abs(y[e->iend] - y[p->ibeg]);
  const int Ye = (y[e->ibeg] + y[e->iend]) / 2;
  const int Yp = (y[p->ibeg] + y[p->iend]) / 2;
  const int Yn = (y[n->ibeg] + y[n->iend]) / 2;
  // Positive differences mean e lies below its neighbour. L asks that n rise by more than two
  // fifths of the height between p and e: with dp 50, dn must be at least 21. Several cases below
  // refuse the loop without it.
  const int dp = Ye - Yp;
  const int dn = Ye - Yn;
  const bool L = dp >= 1 && dn >= 1 && 5 * dn > 2 * dp;

  SPEC_TYPE* pp = LoopPrev(p);
  SPEC_TYPE* nx = LoopNext(n);
  SPEC_TYPE* nx2 = nx != nullptr ? LoopNext(nx) : nullptr;

  // Tolerances.
  LoopTolerance t{20, h / 10 + w * 40 / 100, 1, 1};
  if (dir == 0) {
    // The cases are tried from the most specific to the general one, and the first that sets
    // `decided` wins, so their order matters.
    bool decided = false;
    const bool pFirst = LoopStrokeStart(pp);
    const bool nLast = LoopIsEnd(nx);
    // Width under a fifth of the height, as 10 against 60. The horizontal allowance is then a
    // share of w alone, slightly larger when the loop is the whole stroke and both flanks run
    // leftward.
    if (5 * w < h) {
      if (!L) return 0;
      t = {20, pFirst && nLast && Leftward(x, p) && Leftward(x, n) ? w * 30 / 100 : w * 20 / 100, 1, 2};
      decided = true;
    }
    if (!decided && LoopHasMark(pp, YMAX) && x[pp->ibeg] <= x[e->iend] && !Rightward(x, p) &&
        x[pp->ibeg] <= x[p->ibeg]) {
      // The search for an earlier stroke close by starts at the lower extremum before p, or
      // halfway back to the element preceding it when that one ends further left.
      int s = pp->ibeg;
      const SPEC_TYPE* ppp = pp->prev;
      if (ppp != nullptr && ppp->mark != BEG && ppp->mark != EMPTY && x[ppp->iend] < x[pp->ibeg])
        s = (pp->ibeg + ppp->iend) / 2;
      int gap = w, bi = s, bj = e->ibeg;
      if (s < p->ibeg && p->iend < e->ibeg) {
        int j = e->ibeg;
        // For each point on the way up to p, j moves up the way down until it is no lower, and the
        // horizontal gap at that height is taken. j is never reset, so the walk is linear; only
        // gaps smaller than w count.
        for (int i = s; i < p->ibeg; ++i) {
          while (j > p->iend + 1 && y[j] > y[i])
            --j;
          const int d = x[i] - x[j];
          if (d >= 0 && d < gap) {
            gap = d;
            bi = i;
            bj = j;
          }
        }
      }
      // The opening between the two strokes higher up, halfway between the narrowest place and p.
      // For w 40 the test below wants a gap of at most 10 and an opening of at least 8, or 10 when
      // p is not high.
      const int c = static_cast<int16_t>(x[(bi + p->ibeg) / 2] - x[(bj + p->iend) / 2]);
      if (w >= 4 * gap && c >= 0 && 5 * c >= w && (y[p->ipoint0] - T <= h / 6 || 4 * c >= w) &&
          y[e->ibeg] - y[bj] + 5 >= 0) {
        if (!L) return 0;
        t = {20, w * 20 / 100, 1, 2};
        decided = true;
      }
    }
    if (!decided && LoopArmShape(x, y, p) && !Rightward(x, p)) {
      const int y0 = y[e->ibeg];
      // The height band above the start of the bottom where the closing stroke must arrive: with h
      // 60 and y0 200 it runs from 160 to 185.
      auto inBand = [&](int v) { return v >= y0 - 2 * h / 3 && v <= y0 - h / 4; };
      if (LoopHasMark(n->next, END)) {
        if (LoopArmShape(x, y, n) && !Leftward(x, n)) {
          // Finds where the final rightward run of n begins. That point must be near p's start
          // horizontally and inside the band, and the run after it may not be steeper than 45
          // degrees.
          int j = n->iend;
          while (j - 1 > e->iend && x[j - 1] <= x[j])
            --j;
          if (j > e->iend && x[j] - x[p->ibeg] <= w / 6 && inBand(y[j]) &&
              std::abs(y[n->iend] - y[j]) <= x[n->iend] - x[j]) {
            t = {20, w * 20 / 100, 1, 2};
            decided = true;
          }
        }
      } else if (LoopHasMark(nx, YMAX)) {
        // Here the trace goes on to another lower extremum, so n itself must come back left by a
        // third of w, end inside the band, and be followed by a bottom clearly higher than this
        // one.
        if (!Rightward(x, n) && 3 * (x[n->ibeg] - x[n->iend]) >= w && inBand(y[n->iend]) &&
            y[nx->ibeg] < y0 - h / 4 + h / 8) {
          t = {20, w * 20 / 100, 1, 2};
          decided = true;
        }
      }
    }
    if (!decided) {
      t = {40, 0, 7, 4};
      // For w 40 and h 60, wideX is 6 + 16 = 22 and midX is 5 + 14 = 19, against 8 for the 20
      // percent used by the stricter cases.
      const int wideX = h / 10 + w * 40 / 100;
      const int midX = h / 12 + w * 35 / 100;
      if (nx == nullptr || nx->mark == END || nx->ibeg <= n->iend + 1) {
        if (!L) return 0;
        if (LoopHasMark(p->prev, BEG)) {
          t.X = wideX;
        } else {
          int u, d1, d2;
          LoopSteepMeasures(x, p->ibeg, p->iend, e, &u, &d1, &d2);
          // G keeps d1 positive, and the test on d2 keeps zero out as well, since LoopSteeper
          // divides by both.
          const bool G = d1 >= 1 && d2 / 10 <= d1;
          if (G && d2 != 0 && LoopSteeper(y, p->iend, e, u, d1, d2))
            t.X = w * 30 / 100;
          else if (d1 >= 1 && d2 / 10 == d1)
            t.X = wideX;
          else
            t.X = w * 30 / 100;
        }
      } else if (y[p->ipoint0] <= T || y[p->ipoint0] - T < h / 6) {
        t.X = w * 20 / 100;
      } else if (y[nx->ibeg] < y[n->ibeg]) {
        if (!L) return 0;
        t.X = midX;
      } else {
        // How far the next element starts above the loop's bottom. When the pen hardly came down
        // again, over half of h, the widest allowance applies, but only with L.
        const int D = y[e->ibeg] - y[nx->ibeg];
        const int nWidth = std::abs(x[n->iend] - x[n->ibeg]);
        if (D > h / 2) {
          if (!L) return 0;
          t.X = wideX;
        } else if (y[p->ibeg] - y[n->ibeg] > h / 6) {
          if (!L) return 0;
          t.X = midX;
        } else if (LoopHasMark(nx2, YMIN) && Rightward(x, nx) && x[nx2->iend] <= x[nx->iend] && Leftward(x, nx2) &&
                   std::abs(y[nx->iend] - y[p->iend]) < h / 4) {
          // The smallest allowance of the general case: the trace continues to the right and turns
          // back at about the height where p ended.
          t.percent = 20;
          t.X = w * 10 / 100;
        } else if (D > h / 4) {
          if (!L) return 0;
          t.X = midX;
        } else if (x[n->iend] < x[e->ibeg] || Leftward(x, e)) {
          if (!L) return 0;
          t.X = midX;
        } else if (5 * nWidth < 2 * w && is_narrow_prev(x, y, p->ibeg, p->iend, e) != 0 && !LoopIsEnd(nx2)) {
          t.X = w * 20 / 100;
        } else if (5 * nWidth >= 2 * w && (x[n->iend] <= x[n->ibeg] || x[n->ibeg + 1] >= x[n->ibeg])) {
          t.X = w * 20 / 100;
        } else if (y[n->ibeg] - y[p->ibeg] <= h / 3 + 5) {
          if (!L) return 0;
          t.X = midX;
        } else {
          // n starts more than h / 3 + 5 below p here, so the flanks meet at different heights and
          // the vertical allowance has to cover that: 42 for h 60.
          t.percent = 70;
          t.X = w * 20 / 100;
        }
      }
    }
  }

  // Search ranges.
  int s1 = p->ibeg, e1 = p->iend, e2 = n->iend;
  bool restrict = false;
  const int limit = n->iend;
  if (dir == 0) {
    const int xp = x[p->ibeg];
    if (LoopHasMark(pp, YMAX)) {
      const int xq = x[pp->ibeg];
      const bool near = (xq >= x[e->ibeg] && 3 * w > 2 * (xq - xp)) || (xq < x[e->ibeg] && xq > xp) ||
                        (xq < xp && !(xp - xq >= w / 3 && y[pp->ibeg] - y[p->ibeg] >= h / 3));
      if (near && y[pp->ibeg] < y[e->ibeg]) {
        // The stroke rising into p joins the search, whole if the previous bottom is not left of p
        // and not much lower, otherwise its nearer half.
        s1 = xq >= xp && y[pp->ibeg] - y[p->ibeg] <= 2 * h / 5 ? pp->ibeg : (pp->ibeg + p->ibeg) / 2;
      } else if (x[p->ibeg - 1] >= xp) {
        // The trace came into p from the right, so part of that approach is included: a third of
        // it, else a sixth, else point by point while it stays right of p's start. With g 18 that
        // tries 6 points, then 3.
        const int g = p->ibeg - pp->iend;
        if (x[p->ibeg - g / 3] >= xp) {
          s1 = p->ibeg - g / 3;
        } else if (x[p->ibeg - g / 6] >= xp) {
          s1 = p->ibeg - g / 6;
        } else {
          s1 = p->ibeg;
          while (s1 - 1 > p->ibeg - g / 6 && x[s1 - 1] >= xp)
            --s1;
        }
      }
    }
    if (LoopHasMark(nx, YMAX) && x[n->iend] <= x[n->ibeg] && LoopArmShape(x, y, p) &&
        y[p->ibeg] - y[n->ibeg] > h / 8 && !Rightward(x, p) && 2 * std::abs(y[nx->ibeg] - y[e->ibeg]) <= h &&
        nx->ibeg > n->iend) {
      // n may be extended to the next bottom only if the trace goes left of n's start without
      // straying more than w / 4 left of the loop's bottom.
      bool farLeft = false, leftOfN = false;
      for (int i = n->iend; i < nx->ibeg; ++i) {
        if (x[i] < x[e->ibeg] - w / 4) farLeft = true;
        if (x[i] < x[n->ibeg]) leftOfN = true;
      }
      if (!farLeft && leftOfN) {
        e2 = nx->ibeg;
        t.X = w / 3;
        // The longer range decides whether the loop closes, but the pair handed back is then
        // limited to points before `limit`, the original end of n.
        restrict = true;
      }
    }
    if (!restrict && LoopHasMark(nx, YMAX) && y[e->ibeg] - y[nx->ibeg] >= h / 3)
      e2 = y[e->iend] - y[nx->iend] >= h / 2 ? nx->iend : (n->iend + nx->iend) / 2;
    if ((LoopIsEnd(nx) || (nx->mark == YMAX && LoopHasMark(nx->next, END))) && Leftward(x, n) &&
        y[n->ibeg] - y[p->ibeg] >= h / 3 && (LoopIsEnd(nx) || x[nx->iend] <= x[n->iend])) {
      // A final n that starts low can only meet the lower half of the way down, so the first range
      // moves there. This replaces any s1 and X chosen above and must therefore come after them.
      s1 = (p->iend + e->ibeg) / 2;
      t.X = 2 * w / 5;
      e1 = e->ibeg;
    } else if (x[p->iend + 1] < x[p->iend]) {
      e1 = p->iend;
    } else {
      // The trace does not turn left right after p, so the start of the way down is added by
      // thirds or sixths, as long as it has not passed left of p's start.
      const int g = e->ibeg - p->iend;
      if (x[p->iend + g / 3] >= x[p->ibeg]) {
        e1 = p->iend + g / 3;
      } else if (x[p->iend + g / 6] >= x[p->ibeg]) {
        e1 = p->iend + g / 6;
      } else if (p->iend + g / 6 > p->iend + 1) {
        int k = p->iend + 2;
        while (k < p->iend + g / 6 && x[k] >= x[p->iend])
          ++k;
        e1 = k - 1;
      } else {
        e1 = 0;
      }
    }
  }
  int s2 = n->ibeg;
  {
    // The second range should begin on the rise towards n. If n reaches far right, the scan goes
    // back from n to the first point more than a quarter of the rise below its start; otherwise it
    // goes up from e to the first point within three fifths of the rise from n's end. For dY 40
    // these are 10 and 24.
    const int q = (n->ibeg - e->iend) / 4;
    const int dY = y[e->iend] - y[n->ibeg];
    bool found = false;
    if (x[n->iend] - x[p->ibeg] > w && n->ibeg - q > e->iend) {
      for (int k = n->ibeg - q; k > e->iend; --k)
        if (4 * (y[k] - y[n->ibeg]) > dY) {
          s2 = k;
          found = true;
          break;
        }
    }
    if (!found)
      for (int k = e->iend + q; k < n->ibeg; ++k)
        if (5 * (y[k] - y[n->iend]) <= 3 * dY) {
          s2 = k;
          break;
        }
  }

  // Search.
  const int Y = h * t.percent / 100;
  // Takes the slant out of a horizontal distance; slope is in hundredths and the result is rounded
  // to the nearest unit. Slope 20 and dy 30 add 6. A slope of 0 or less changes nothing.
  auto corrected = [&](int dx, int dy) {
    if (slope <= 0) return dx;
    return dx + (slope * dy + (dy >= 0 ? 50 : -50)) / 100;
  };
  int ca = e1, cb = e2;
  int ra = -1, rb = -1;
  int ba = -1, bb = -1;
  if (s1 <= e1 && s2 <= e2) {
    // Three minima are kept in one pass: the closest pair overall, the closest before `limit`, and
    // the closest inside the tolerance. The last one decides the result, while a and b receive one
    // of the first two, so the returned pair need not be the one that passed.
    long best = -1, bestRestricted = -1, bestCandidate = -1;
    // However generous the tolerance, a pair separated vertically by nine tenths of h or more is
    // no candidate.
    const int cap = 9 * h / 10;
    for (int i = s1; i <= e1; ++i)
      for (int j = s2; j <= e2; ++j) {
        const int dy = y[j] - y[i];
        const int dx = x[j] - x[i];
        const int adx = std::abs(corrected(dx, dy));
        const long d2 = static_cast<long>(dy) * dy + static_cast<long>(dx) * dx;
        if (best < 0 || d2 < best) {
          best = d2;
          ca = i;
          cb = j;
        }
        if (restrict && j < limit && (bestRestricted < 0 || d2 < bestRestricted)) {
          bestRestricted = d2;
          ra = i;
          rb = j;
        }
        if (adx < t.X) {
          const int reach = (t.X - adx) * t.rn / t.rd + Y;
          if (std::abs(dy) < (cap < reach ? cap : reach) && (bestCandidate < 0 || d2 < bestCandidate)) {
            bestCandidate = d2;
            ba = i;
            bb = j;
          }
        }
      }
  }
  if (ba < 0) {
    ba = e1;
    bb = s2;
  }
  // Without a candidate, the end of the first range and the start of the second are tested
  // instead, this time without the cap.
  const int dy = y[bb] - y[ba];
  const int adx = std::abs(corrected(x[bb] - x[ba], dy));
  const int result = adx < t.X && std::abs(dy) < (t.X - adx) * t.rn / t.rd + Y ? 1 : 0;
  if (restrict && ra >= 0) {
    ca = ra;
    cb = rb;
  }
  *a = static_cast<int16_t>(ca);
  *b = static_cast<int16_t>(cb);
  return result;
}

int Circle(low_type* low) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  const int top = low->box.top <= kLoopTopLimit ? low->box.top : kLoopTopDefault;
  // Halfway between the top and kLoopCoreTop: a top of 10000 gives 10134 - 67 = 10067.
  const int16_t T = static_cast<int16_t>(kLoopCoreTop - (kLoopCoreTop - top) / 2);
  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr; e = e->next) {
    if (e->mark != YMAX) continue;
    SPEC_TYPE* p = LoopPrev(e);
    SPEC_TYPE* n = LoopNext(e);
    if (p == nullptr || n == nullptr || look_like_circle(e, p, n, y) == 0) continue;
    const int w = std::abs(x[e->iend] - x[e->ibeg]);
    const int h = std::abs(y[e->iend] - y[p->ibeg]);
    // Discards shapes too narrow, too tall or too flat before the costly search: a width of 10
    // passes with heights from 5 to 130.
    if (w < kLoopMinWidth || h > 13 * w || w > 2 * h) continue;
    int16_t a = 0, b = 0;
    int closes = 0;
    if (x[e->ibeg] < x[e->iend]) {
      closes = Clash_my(x, y, low->slope, T, e, p, n, &a, &b, 0);
    } else {
      // A bottom drawn leftward, or with no width gained, is tried only when the loop is nearly
      // the whole stroke, with at most one further element on either side, and n ends no further
      // right than p began.
      const bool pNearStart = LoopStrokeStart(p->prev) || (p->prev != nullptr && LoopStrokeStart(p->prev->prev));
      const bool nNearEnd = LoopIsEnd(n->next) || LoopIsEnd(n->next->next);
      if (pNearStart && nNearEnd && x[n->iend] <= x[p->ibeg]) closes = Clash_my(x, y, low->slope, T, e, p, n, &a, &b, 1);
    }
    if (closes != 1) continue;
    // The codes say which point comes later in the trace, so the indices are ordered here and not
    // taken from the flank they were found on.
    const int16_t later = a > b ? a : b;
    const int16_t earlier = a > b ? b : a;
    if (Mark(low, CLASH, 0, 0, kClashLater, later, later, later, UNDEF) != 0) return 1;
    if (Mark(low, CLASH, 0, 0, kClashEarlier, earlier, earlier, earlier, UNDEF) != 0) return 1;
  }
  return 0;
}
