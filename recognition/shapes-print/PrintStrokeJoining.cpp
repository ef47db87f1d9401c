// Stroke joining and forced boundaries: interval overlap, the closest point pair of two strokes, the
// crossing and linking tests, and the per-stroke decision that segmentation runs before it proposes
// characters. Differences of coordinates are taken in 64 bits, so far-out strokes never overflow.
#include "recognition/shapes-print/PrintStrokeJoining.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintSegment.h"
#include "recognition/shapes-print/PrintStrokes.h"

namespace {

// A difference of two 32-bit coordinates can need 33 bits, so results are worked out in 64 bits
// and pinned to the Fixed range here instead of wrapping to the wrong sign.
Fixed JoinClamp(int64_t v) {
  return static_cast<Fixed>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The margin is the truncated share of the count: with 20 points and a fraction of 0.25, m is 5
// and indices 5 through 15 pass. When the margin truncates to 0, as with 3 points, even the end
// points pass.
bool JoinAwayFromEnds(long index, long count, Fixed fraction) {
  const long m = static_cast<long>((static_cast<int64_t>(count) * fraction) >> 16);
  return index >= m && index <= count - m;
}

// The null tests must come first, because JoinFarApart leaves both stroke pointers null. A pair
// with an empty stroke is refused as well.
bool JoinUsable(const SegmentDistance* d) {
  return d->later != nullptr && d->earlier != nullptr && d->later->count > 0 && d->earlier->count > 0 &&
         d->dist <= SegmentTuning()->cross_dist_max;
}

// Fills in a result that stands for no pair at all. The distance lies 1.0 beyond limit, so it
// fails a comparison with limit, unless limit is so large that the sum saturates.
void JoinFarApart(SegmentDistance* d, Fixed limit) {
  const Fixed far = JoinClamp(static_cast<int64_t>(limit) + kFixedOne);
  d->dist = far;
  d->dx = far;
  d->dy = far;
  d->later = nullptr;
  d->earlier = nullptr;
  d->later_point = 0;
  d->earlier_point = 0;
  d->has_dot = 0;
}

// The approach of earlier and later replaces best when it is closer.
void JoinTryCloser(TesStroke* earlier, TesStroke* later, SegmentDistance* best) {
  SegmentDistance d;
  SegmentStrokeMinDistance(earlier, later, &d);
  // Strictly closer: on a tie the approach found first stays, together with its point indices and
  // has_dot.
  if (d.dist < best->dist) *best = d;
}

bool JoinIsDot(const TesStroke* s) {
  return s->is_dot != 0;
}

}  // namespace

const TesCIBlock* SegmentTuning() {
  return TesCI != nullptr ? TesCI : &tesCI;
}

// Squaring raw 16.16 values and taking the root gives raw 16.16 again: 3.0 and 4.0 yield 5.0. Each
// square is at most 2^62, so the sum of two fits the unsigned 64-bit type.
Fixed SegmentHypot(Fixed dx, Fixed dy) {
  const uint64_t sum = static_cast<uint64_t>(static_cast<int64_t>(dx) * dx) +
                       static_cast<uint64_t>(static_cast<int64_t>(dy) * dy);
  // An estimate from the double square root, corrected to the exact integer root.
  auto root = static_cast<uint64_t>(std::sqrt(static_cast<double>(sum)));
  // A double holds 53 bits while sum may need 64, so the estimate can be off either way; the two
  // loops settle on the largest root whose square does not exceed sum.
  while (root > 0 && root * root > sum)
    --root;
  while ((root + 1) * (root + 1) <= sum)
    ++root;
  // Rounded: up when sum lies beyond (root + 0.5)^2 = root^2 + root + 0.25.
  if (sum - root * root > root) ++root;
  return root > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<Fixed>(root);
}

// Example: [0, 3.0] and [2.0, 5.0] both have length 4.0 and share 2.0, so each is half covered and
// the result is 0.5. The added 1.0 gives a zero-width extent a length, which keeps the divisors
// below from being zero.
Fixed SegmentOverlapAr(Fixed a0, Fixed a1, Fixed b0, Fixed b1) {
  const int64_t la = static_cast<int64_t>(a1) - a0 + kFixedOne;
  const int64_t lb = static_cast<int64_t>(b1) - b0 + kFixedOne;
  int64_t o;
  // The order of the cases matters: the last two formulas hold only once disjoint and containing
  // extents have been ruled out.
  if (b1 < a0 || a1 < b0) {
    o = 0;
  } else if (b0 <= a0 && b1 >= a1) {
    o = la;  // b contains a
  } else if (a0 <= b0 && a1 >= b1) {
    o = lb;  // a contains b
  } else if (b0 < a0) {
    o = static_cast<int64_t>(b1) - a0 + kFixedOne;  // b starts before a and ends inside it
  } else {
    o = static_cast<int64_t>(a1) - b0 + kFixedOne;  // b starts inside a and ends after it
  }
  // A narrow extent inside a wide one still scores above one half: lengths 2.0 and 10.0 give (1.0
  // + 0.2) / 2 = 0.6.
  const int64_t sum = static_cast<int64_t>(FixedDivide(JoinClamp(o), JoinClamp(lb))) +
                      FixedDivide(JoinClamp(o), JoinClamp(la));
  return JoinClamp(sum >> 1);
}

Fixed SegmentOverlap(const FRect* a, const FRect* b) {
  return SegmentOverlapAr(a->left, a->right, b->left, b->right);
}

// Works from the strokes' stored bounds, which must be current, and writes only their overlap
// fields.
void SegmentSetStrokeOverlaps(TesSegment* seg, const TesSegment* prev) {
  TesStrokeList* list = seg->strokes;
  if (list == nullptr || list->count < 1) return;
  const TesStrokeList* before = prev != nullptr ? prev->strokes : nullptr;
  if (before != nullptr && before->count > 0) {
    list->strokes[0]->overlap =
        SegmentOverlap(&before->strokes[before->count - 1]->bounds, &list->strokes[0]->bounds);
  } else {
    list->strokes[0]->overlap = 0;
  }
  for (long k = 1; k < list->count; ++k)
    list->strokes[k]->overlap = SegmentOverlap(&list->strokes[k - 1]->bounds, &list->strokes[k]->bounds);
}

// Compares every point of one stroke with every point of the other, so the cost is the product of
// the counts. Only recorded points count; the lines between them are not examined.
void SegmentStrokeMinDistance(TesStroke* earlier, TesStroke* later, SegmentDistance* out) {
  out->later = later;
  out->earlier = earlier;
  out->later_point = 0;
  out->earlier_point = 0;
  out->has_dot = static_cast<uint8_t>(JoinIsDot(later) || JoinIsDot(earlier));
  if (later->count < 1 || earlier->count < 1) {
    out->dist = INT32_MAX;
    out->dx = INT32_MAX;
    out->dy = INT32_MAX;
    return;
  }
  int64_t bestSum = -1;
  int64_t bestDx = 0;
  int64_t bestDy = 0;
  for (int16_t j = 0; j < later->count; ++j) {
    const FPoint& p = later->points[j];
    for (int16_t k = 0; k < earlier->count; ++k) {
      const FPoint& q = earlier->points[k];
      const int64_t dx = std::abs(static_cast<int64_t>(p.x) - q.x);
      const int64_t dy = std::abs(static_cast<int64_t>(p.y) - q.y);
      // Pairs are ranked by |dx| + |dy|, and the Euclidean length is taken only for the winner.
      // Offsets (0, 5) therefore beat (3, 3), with sums of 5 and 6.
      const int64_t sum = dx + dy;
      if (bestSum < 0 || sum < bestSum) {
        bestSum = sum;
        bestDx = dx;
        bestDy = dy;
        out->later_point = j;
        out->earlier_point = k;
        // No later pair can beat zero, so the scan ends here.
        if (sum == 0) {
          out->dist = 0;
          out->dx = 0;
          out->dy = 0;
          return;
        }
      }
    }
  }
  out->dx = JoinClamp(bestDx);
  out->dy = JoinClamp(bestDy);
  out->dist = SegmentHypot(out->dx, out->dy);
}

// Both closest points must lie in the interior of their strokes, so two strokes that meet at an
// end do not count as crossed.
long SegmentCrossed(const SegmentDistance* d) {
  if (!JoinUsable(d)) return 0;
  const Fixed fraction = SegmentTuning()->cross_end_fraction;
  return JoinAwayFromEnds(d->later_point, d->later->count, fraction) &&
                 JoinAwayFromEnds(d->earlier_point, d->earlier->count, fraction)
             ? 1
             : 0;
}

// One interior point is enough, as where the end of one stroke touches the middle of another.
// Whatever passes SegmentCrossed passes here too.
long SegmentNonTailLinked(const SegmentDistance* d) {
  if (!JoinUsable(d)) return 0;
  const Fixed fraction = SegmentTuning()->cross_end_fraction;
  if (!JoinAwayFromEnds(d->later_point, d->later->count, fraction))
    return JoinAwayFromEnds(d->earlier_point, d->earlier->count, fraction) ? 1 : 0;
  return 1;
}

void SegmentMultiStrokeMinDistance(short i, TesStroke* const* strokes, Fixed limit, short n,
                                   SegmentDistance* best, SegmentDistance* first) {
  if (i < 1 || i >= n) {
    JoinFarApart(best, limit);
    JoinFarApart(first, limit);
    return;
  }
  SegmentStrokeMinDistance(strokes[i - 1], strokes[i], best);
  *first = *best;
  // A following stroke that reaches back to the left may bridge the gap in front of stroke i, so
  // its approach counts as well.
  if (i + 1 < n && strokes[i + 1]->bounds.left < strokes[i]->bounds.left)
    JoinTryCloser(strokes[i - 1], strokes[i + 1], best);
  if (i >= 2) JoinTryCloser(strokes[i - 2], strokes[i], best);
  if (i >= 3) JoinTryCloser(strokes[i - 3], strokes[i], best);
}

Fixed SegmentMultiStrokeMinDistBoundX(short i, TesStroke* const* strokes, Fixed limit, short n) {
  if (i < 1 || i >= n) return JoinClamp(static_cast<int64_t>(limit) + kFixedOne);
  // The gap is negative when the extents overlap. With the left edge at 10.0 and earlier right
  // edges at 7.0 and 12.0, the candidates are 3.0 and -2.0, and -2.0 is kept.
  int64_t g = static_cast<int64_t>(strokes[i]->bounds.left) - strokes[i - 1]->bounds.right;
  if (i + 1 < n && strokes[i + 1]->bounds.left < strokes[i]->bounds.left)
    g = std::min(g, static_cast<int64_t>(strokes[i + 1]->bounds.left) - strokes[i - 1]->bounds.right);
  if (i >= 2) g = std::min(g, static_cast<int64_t>(strokes[i]->bounds.left) - strokes[i - 2]->bounds.right);
  if (i >= 3) g = std::min(g, static_cast<int64_t>(strokes[i]->bounds.left) - strokes[i - 3]->bounds.right);
  return JoinClamp(g);
}

// Must run for i in rising order, since joining reads and rewrites the join_type that the call for
// stroke i - 1 left behind.
void SegmentStroke(short i, short n, TesStroke* const* strokes, Fixed gap_limit, Fixed join_limit,
                   unsigned char simple, short* breaks, short* nbreaks) {
  const TesCIBlock* ci = SegmentTuning();
  TesStroke* s = strokes[i];
  if (simple) {
    s->join_type = kSegAlone;
    s->overlap = i >= 1 && !JoinIsDot(strokes[i - 1]) && !JoinIsDot(s)
                     ? SegmentOverlap(&strokes[i - 1]->bounds, &s->bounds)
                     : 0;
    return;
  }
  if (i == 0) {
    s->overlap = 0;
    s->join_type = kSegAlone;
    return;
  }
  TesStroke* p = strokes[i - 1];
  const Fixed ov = SegmentOverlap(&p->bounds, &s->bounds);
  // The lowest of the three overlap thresholds: at or below it none of the join tests can succeed,
  // so the costly point scan is skipped.
  const Fixed joinFloor = std::min({ci->join_overlap_high, ci->join_overlap_cross, ci->join_overlap_link});
  SegmentDistance d{};
  bool haveD = false;
  bool joined = false;
  if (!JoinIsDot(p) && !JoinIsDot(s) && ov > joinFloor) {
    SegmentStrokeMinDistance(p, s, &d);
    haveD = true;
    // The less the strokes overlap, the firmer the contact must be. Past the high threshold
    // closeness alone is enough; the other two also ask for a crossing or a link.
    if (d.dist <= join_limit)
      joined = ov > ci->join_overlap_high || (ov > ci->join_overlap_cross && SegmentCrossed(&d)) ||
               (ov > ci->join_overlap_link && SegmentNonTailLinked(&d));
  }
  s->overlap = ov;
  if (joined) {
    s->join_type = kSegGroupLast;
    // The former last member moves inward as the group grows: joining strokes 0, 1 and 2 leaves
    // them as first, inside and last.
    if (p->join_type == kSegAlone) {
      p->join_type = kSegGroupFirst;
    } else if (p->join_type == kSegGroupLast) {
      p->join_type = kSegGroupInside;
    }
    return;
  }
  s->join_type = kSegAlone;
  const bool besideDot = JoinIsDot(s) || JoinIsDot(p);
  const int64_t gapAllowance = besideDot ? 2 * static_cast<int64_t>(gap_limit) : gap_limit;
  // A clear horizontal gap settles the boundary without looking at points. Beside a dot the
  // allowance doubles, so a limit of 5.0 becomes 10.0.
  if (SegmentMultiStrokeMinDistBoundX(i, strokes, gap_limit, n) > gapAllowance) {
    breaks[(*nbreaks)++] = i;
    return;
  }
  SegmentDistance first{};
  // A distance already within gap_limit rules out a boundary in the test below, and further
  // candidates could only lower it, so the wider search is left out.
  if (haveD && d.dist >= 0 && d.dist <= gap_limit) {
    first = d;
  } else {
    SegmentMultiStrokeMinDistance(i, strokes, gap_limit, n, &d, &first);
  }
  const int64_t distAllowance = d.has_dot ? 2 * static_cast<int64_t>(gap_limit) : gap_limit;
  // A boundary needs all of these: a distance beyond the allowance, a separation more horizontal
  // than vertical for both the best pair and the direct neighbours, and an overlap no greater than
  // the maximum.
  if (d.dist <= distAllowance || d.dx <= d.dy || first.dx <= first.dy || ov > ci->break_overlap_max) return;
  breaks[(*nbreaks)++] = i;
}
