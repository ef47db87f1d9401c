// The three forms of the four search over the staff record. Chunks before and after a chunk are its
// neighbours in drawing order (the drawn-chunk index); every index read is one the chunk construction
// made; divisions truncate toward zero.
#include "recognition/cursive-words/FourSearch.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/cursive-words/ChunkConstruction.h"
#include "recognition/cursive-words/DigitSearchL.h"
#include "recognition/cursive-words/LowObjects.h"
#include "recognition/cursive-words/WordTraceApproximation.h"

namespace four_search_cpp {
namespace {

// Both values serve as kinds inside the bar search. Only 4 goes on into a candidate code; 41 is a
// local mark, and the candidate written for it carries 1541 instead.
constexpr int32_t kFour = 4;
constexpr int32_t kOpenFour = 41;

// Passed by const reference through the three forms. The pointers are the staff record's own
// arrays and are not owned here; staff stays non-const because a proposal is added to its
// low-object list.
struct SFour {
  tag_CHUNK_STAFF* staff;
  const tag_wapx_type* apx;
  tag_CHUNK* chunks;
};

// Positive when the chunk ends higher than it begins, since y grows downward.
int32_t Rise(const tag_CHUNK& c) {
  return c.yBeg - c.yEnd;
}

// Negative for a rising chunk, so a test such as "more than h / 6" also throws out every chunk
// that goes up.
int32_t Descent(const tag_CHUNK& c) {
  return c.yEnd - c.yBeg;
}

bool Bigger(const tag_CHUNK& c, int32_t limit) {
  return c.height > limit || c.width > limit;
}

// A direction taken relative to chunk c, kept within 0-23.
int32_t Relative(int32_t d, const tag_CHUNK& c) {
  // The chunk's own direction maps to 12. The remainder is taken twice because % keeps the sign:
  // direction 7 against a chunk direction of 23 gives -4, which becomes 20.
  int32_t r = d - c.dir + 12;
  return ((r % 24) + 24) % 24;
}

int32_t Direction(const tag_wapx_type& a, const tag_wapx_type& b) {
  return GetDirection(a.x, a.y, b.x, b.y);
}

// first and last are trace points, not chunk numbers, so callers convert through the chunks before
// proposing.
long Propose(const SFour& s, long first, long last, int32_t code, int32_t param) {
  return LO_Add(s.staff->lo, s.apx, kClassCandidate, first, last, code, param);
}

// Form 1: an open 4 drawn upward in one stroke.
bool OpenUpward(const SFour& s, const tag_CHUNK& c, long ord) {
  const tag_wapx_type* apx = s.apx;
  int32_t h = c.height;
  if (c.type != kChunkUp || c.next < 0) return false;
  const tag_CHUNK& n = s.chunks[c.next];
  const tag_CHUNK* m = n.next >= 0 ? &s.chunks[n.next] : nullptr;
  if (c.prev >= 0) {
    const tag_CHUNK& before = s.chunks[c.prev];
    // The only lead-in allowed is one chunk that starts the chain, at most half as high as the
    // stick and no wider than h / 8.
    if (ord < 2 || before.prev != -1 || h < 2 * before.height || before.width > h / 8) return false;
  }
  const tag_STK& stroke = s.staff->strokes[c.stroke];
  if (stroke.lastChunk - stroke.firstChunk + 1 > 4) return false;
  int32_t middle = (c.xBeg + c.xEnd) / 2;
  int32_t g = middle - n.left;
  int32_t depth = apx[n.iLeft].y - c.yEnd;
  // g is how far the next chunk swings left of the stick's middle, depth how far below the stick's
  // top its leftmost point lies. With h = 80, g must be at least 20 and depth must lie between 20
  // and 56.
  if (g < h / 4 || depth < h / 4 || 3 * depth - 2 * h > h / 8) return false;
  long z = n.iRight;
  // z becomes the right end of the bar. It comes from the second chunk when that one reaches
  // further right, or when the first chunk's rightmost point was drawn before its leftmost.
  if (m != nullptr && (m->right > n.right || n.iRight < n.iLeft)) z = m->iRight;
  // The right end has to come after the leftmost point in drawing order, so the chunk's last point
  // stands in when it does not.
  if (z < n.iLeft) z = n.last;
  if (middle - apx[z].x > g / 4) return false;
  int32_t bottom = std::max(n.bottom, m != nullptr ? m->bottom : n.bottom);
  if (h - bottom + n.yBeg < h / 4) return false;
  if (m != nullptr && m->top - n.yBeg < h / 5) return false;
  // The bar's right end must sit between a quarter and three quarters of h above the stick's foot.
  int32_t drop = c.bottom - apx[z].y;
  if (drop < h / 4 || drop > 3 * h / 4) return false;
  // The top has to be a real turn: either the point is already marked sharp, or the directions
  // taken h / 6 before and after it differ by at least 5.
  bool corner = (apx[c.last].flags & kApxSharpCorner) != 0 ||
                distance_between_directions(find_direct_backward(apx, c.last, 0, 0, h / 6),
                                            find_direct_forward(apx, n.last + 1, c.last, 0, 0, h / 6)) >= 5;
  if (!corner) return false;
  // The candidate takes in the whole stroke, including any short lead-in or tail.
  Propose(s, s.chunks[stroke.firstChunk].first, s.chunks[stroke.lastChunk].last, CandidateCode(2, kFour), 8);
  return true;
}

// Form 2: a closed 4 in one stroke, the stick after a rising chunk. True with the candidate written.
bool ClosedInOneStroke(const SFour& s, int32_t code, const tag_CHUNK& c, long stickEnd) {
  const tag_wapx_type* apx = s.apx;
  const tag_CHUNK_STAFF* staff = s.staff;
  int32_t h = c.height;
  if (code == 401 || c.prev < 0) return false;
  const tag_CHUNK& p = s.chunks[c.prev];
  long brackets = p.lastBr - p.firstBr + 1;
  // A negative firstBr leaves the count above meaningless, so it is tested before the bracket is
  // read.
  if (p.prev < 0 || p.firstBr < 0 || brackets > 2) return false;
  const brack_type& only = staff->brackets[p.firstBr];
  if (brackets == 1 && only.type == kBracketArc && only.sign == 1) return false;
  const tag_CHUNK& beforeP = s.chunks[p.prev];
  if (p.cls == kClassStraight && !direct_suits(p.dir, 15, 19)) {
    int32_t x = x_in_curve(apx, &c, p.yBeg);
    if (x - p.xBeg > (p.right - beforeP.left) / 4 && 4 * (c.bottom - p.bottom) < 3 * c.height) return false;
  }
  if (!direct_suits(p.dir, 19, 0)) return false;
  const tag_STK& stroke = staff->strokes[c.stroke];
  long b = stroke.firstChunk;
  int32_t maxRight = p.right;
  int32_t maxBottom = p.bottom;
  long k = 0;
  // Walks back from the rising chunk to the start of the stroke, collecting the extent of the loop
  // part and counting in k the chunks that are more than specks.
  for (long j = c.prev; j >= b; --j) {
    maxRight = std::max(maxRight, s.chunks[j].right);
    maxBottom = std::max(maxBottom, s.chunks[j].bottom);
    if (Bigger(s.chunks[j], h / 6)) ++k;
  }
  if (k > 3) return false;
  long d = -1;
  for (long j = b; j < c.prev; ++j)
    if (Descent(s.chunks[j]) > h / 6) {
      d = j;
      break;
    }
  // Chunks ahead of the first real descent are discounted: k = 3 with one lead chunk leaves 2 and
  // passes, while k = 3 with none is rejected.
  if (d < 0 || k - (d - b) > 2) return false;
  const tag_CHUNK& down = s.chunks[d];
  int32_t r = Rise(p);
  // At direction 19, the edge of the accepted range, the descent stands in for the rise as the
  // loop's height and must be nearly half the stick: at least 35 for h = 80.
  if (p.dir == 19) {
    r = Descent(down);
    if (h - 2 * Descent(down) > h / 8) return false;
  }
  // hs is the height of the whole figure, never less than the stick, and w the width from the
  // descent's left edge to the end of the rise. The proportion tests below are scaled by these
  // two.
  int32_t hs = std::max(c.yEnd - down.yBeg, h);
  int32_t w = p.xEnd - down.left;
  if (c.right - hs - down.left > hs / 6 || w < hs / 8) return false;
  if (c.next >= 0)
    for (long j = c.next; j >= 0 && j <= stroke.lastChunk; j = s.chunks[j].next)
      if (c.xEnd - s.chunks[j].left > w / 3) return false;
  if (4 * r - hs < hs / 8 && Descent(down) < hs / 8) return false;
  if (r - 2 * hs / 3 > hs / 8 || maxBottom - p.yEnd - 2 * hs / 3 > hs / 8) return false;
  // l is the part of the stick that hangs below the loop; without enough of it the shape is not
  // taken as a 4.
  int32_t l = c.bottom - maxBottom;
  if (l < hs / 6 || l < h / 5) return false;
  const tag_CHUNK& lastChunk = s.chunks[staff->nChunks - 1];
  // A low rise is doubtful when more ink follows, so the direction of the chunk after the stroke
  // decides.
  if (3 * r - hs < hs / 8 && stickEnd != lastChunk.last && stroke.lastChunk + 1 < staff->nChunks) {
    int32_t dir = s.chunks[stroke.lastChunk + 1].dir;
    // Because c.dir is below 12 here the result cannot go negative, and one subtraction of 24 is
    // enough: 20 against 6 gives 26, then 2, which rejects.
    if (c.dir < 12) dir = dir - c.dir + 12;
    if (dir >= 24) dir -= 24;
    if (dir >= 1 && dir <= 5) return false;
  }
  if (maxRight - p.xEnd > h / 8) return false;
  if (c.subCls == 402 && p.yEnd - down.yBeg > r / 6 && l < hs / 2) {
    int32_t y = (p.top + p.bottom) / 2;
    if (x_in_curve(apx, &p, y) - x_in_curve(apx, &c, y) >= w / 4) return false;
  }
  if (down.yBeg - p.yEnd > r / 2 || w < r / 4) return false;
  // With chunks ahead of the descent, the opening is measured from the first of them to the rising
  // chunk; otherwise the branch below measures it from the descent to the stick.
  if (d != b) {
    const tag_CHUNK& lead = s.chunks[b];
    int32_t x = x_in_curve(apx, &p, lead.bottom);
    if (x - lead.right < r / 4 || x - lead.right < w / 4) return false;
    if (3 * (lead.right - down.xBeg) > w + w / 3) return false;
    int32_t q1 = v_QDistFromChord(c.xBeg, c.yBeg, c.xEnd, c.yEnd, lead.xBeg, lead.yBeg);
    int32_t q2 = v_QDistFromChord(c.xBeg, c.yBeg, c.xEnd, c.yEnd, apx[down.iLeft].x, apx[down.iLeft].y);
    // Widened to 64 bits before multiplying so that the product cannot overflow.
    if (q2 > 4 * int64_t{q1}) return false;
    if (9 * int64_t{q1} < 4 * int64_t{q2} && lead.subCls == 402 && down.last - down.first >= 3 &&
        GetAngleBetweenTwoDir(lead.dir, apx[down.first].dirOut) < 8)
      return false;
  } else if (c.xBeg - down.right < r / 4 || c.xBeg - down.right < w / 4) {
    return false;
  }
  long rr = take_next_point(apx, down.last + 1, down.first, 0, 0, r / 4);
  // Applies when the pen, r / 4 away from the start of the descent, is still in the upper half of
  // the loop. The opening at the top must then be at least half the width: with left edge 0 and
  // stick top at 60, e = 30 passes and e = 35 fails.
  if (rr >= 0 && maxBottom - apx[rr].y > (maxBottom - down.yBeg) / 2) {
    int32_t xt = apx[c.iTop].x;
    int32_t e = down.iRight < down.iLeft && down.iRight != down.first ? down.right : down.xBeg;
    if (d > b) e = std::max(e, s.chunks[d - 1].right);
    if (xt - down.left > 2 * (xt - e)) return false;
  }
  Propose(s, s.chunks[b].first, stickEnd, CandidateCode(2, kFour), 4);
  return true;
}

// Form 3: stick and bar in different strokes.
int BarStroke(const SFour& s, const tag_CHUNK& c, long ord, long stickEnd, long* work) {
  // The stroke after the stick is tried as the bar first, then the chunks drawn before the stick.
  // Both ways fill v, lb, d, first, last and the maxima, and the shared tests from hf onward judge
  // the pair.
  const tag_wapx_type* apx = s.apx;
  const tag_CHUNK_STAFF* staff = s.staff;
  int32_t h = c.height;
  long stickFirst = c.first;
  if (c.prev >= 0) {
    const tag_CHUNK& a = s.chunks[c.prev];
    if (ord < 2 || a.prev != -1 || h < 2 * a.height || a.xEnd - a.xBeg > h / 8) return 0;
    stickFirst = a.first;
  }
  long s0 = c.stroke;
  const tag_STK& stick = staff->strokes[s0];
  long v = -1;
  long lb = -1;
  int32_t maxRight = 0;
  int32_t maxBottom = 0;
  int32_t d = 0;
  long first = 0;
  long last = 0;
  int32_t kind = 0;
  bool after = false;
  if (s0 + 1 < staff->nStrokes) {
    const tag_STK& next = staff->strokes[s0 + 1];
    const tag_STK* previous = s0 > 0 ? &staff->strokes[s0 - 1] : nullptr;
    if (apx[stick.iTop].x - next.left >= stick.height / 6 &&
        (previous == nullptr || (previous->right <= next.right && previous->left <= next.left))) {
      long vv = -1;
      long k = 0;
      // Extents start at the first chunk that really descends; whatever the stroke draws before it
      // is ignored.
      for (long j = next.firstChunk; j <= next.lastChunk; ++j) {
        const tag_CHUNK& x = s.chunks[j];
        if (vv < 0 && x.bottom - x.yBeg > h / 6) {
          vv = j;
          maxRight = x.right;
          maxBottom = x.bottom;
        }
        if (vv < 0) continue;
        maxRight = std::max(maxRight, x.right);
        maxBottom = std::max(maxBottom, x.bottom);
        if (Bigger(x, h / 6)) ++k;
      }
      if (vv >= 0 && k <= 2) {
        const tag_CHUNK& bar = s.chunks[vv];
        int32_t span = maxRight - bar.left;
        int32_t y = (bar.top + bar.bottom) / 2;
        if ((c.left + c.right) / 2 - bar.left >= span / 3 &&
            x_in_curve(apx, &c, y) - x_in_curve(apx, &bar, y) >= span / 6) {
          v = vv;
          lb = next.lastChunk;
          d = GetDirection(s.chunks[lb].xEnd, s.chunks[lb].yEnd, c.xBeg, c.yBeg);
          // Directions 0-6 are kept as they stand; the others are turned relative to the stick
          // before the range test on d further down.
          if (d >= 7) d = Relative(d, c);
          first = stickFirst;
          last = s.chunks[lb].last;
          kind = kFour;
          after = true;
        }
      }
    }
  }
  if (!after) {
    const tag_CHUNK& firstOfStroke = s.chunks[stick.firstChunk];
    long q = firstOfStroke.ord - 1;
    // work holds the drawing index of the last bar chunk accepted, so ink at or before it is not
    // used for another bar.
    if (ord < 1 || q < 0 || q <= *work) return 0;
    d = stick.firstChunk > 0 ? s.chunks[stick.firstChunk - 1].dir : 0;
    if (d >= 7) d = Relative(d, c);
    long qi = staff->realInd[q];
    maxBottom = s.chunks[qi].bottom;
    // Starts from the end point, not the right edge, so a bulge in the last chunk itself does not
    // count as overshoot when maxRight is compared with end.xEnd.
    maxRight = s.chunks[qi].xEnd;
    long k = 0;
    long stop = qi;
    for (long j = qi; j >= 0; --j) {
      const tag_CHUNK& x = s.chunks[j];
      if (x.type == kChunkPenUp) continue;
      if (j != qi) {
        maxBottom = std::max(maxBottom, x.bottom);
        maxRight = std::max(maxRight, x.right);
      }
      if (Bigger(x, h / 6)) ++k;
      stop = j;
      if (x.prev == -1) {
        // The first chunk ends the walk here, which also keeps the j - 1 below inside the array.
        if (x.ord == 0 || j == 0) break;
        const tag_CHUNK& up = s.chunks[j - 1];
        // The walk crosses into an earlier stroke only over a tiny gap, and only if this chunk
        // runs in directions 17-19.
        if (up.height + up.width > h / 6 || !direct_suits(x.dir, 17, 19)) break;
      }
    }
    if (k > 3) return 0;
    long vv = stop;
    long before = 0;
    for (long j = stop; j <= qi; ++j) {
      const tag_CHUNK& x = s.chunks[j];
      if (x.type == kChunkPenUp) continue;
      if (x.bottom - x.yBeg > h / 6) {
        vv = j;
        break;
      }
      ++before;
    }
    // vv equals stop both when the first chunk descends and when none does; either way there is no
    // lead-in to discount.
    if (vv == stop) before = 0;
    if (k - before > 2) return 0;
    v = vv;
    lb = qi;
    first = s.chunks[stop].first;
    last = stickEnd;
    kind = 0;
  }
  const tag_CHUNK& bar = s.chunks[v];
  const tag_CHUNK& end = s.chunks[lb];
  int32_t hf = std::max(c.bottom - bar.top, h);
  int32_t wb = end.xEnd - bar.left;
  int32_t hb = maxBottom - bar.top;
  int32_t xs = x_in_curve(apx, &c, end.yEnd);
  int32_t reach = end.iRight > (bar.first + end.last) / 2 ? end.right : end.xEnd;
  // ov is the gap between bar and stick at the height of the bar's end, negative when the bar
  // crosses the stick.
  int32_t ov = xs - reach;
  if (v == lb && c.yEnd - bar.yEnd <= h / 3) {
    if (bar.subCls == 301 || bar.subCls == 401) return 0;
    if (bar.subCls == 402 && bar.chord2 > 25 * int64_t{bar.arc2}) return 0;
  }
  if (c.bottom - end.yEnd < h / 6 || c.left - end.xEnd > h / 2 || !direct_suits(d, 21, 6)) return 0;
  const tag_wapx_type& rightmost = end.iRight == bar.first ? apx[end.last] : apx[end.iRight];
  if (!direct_suits(Direction(apx[bar.iTop], rightmost), 10, 17)) return 0;
  if ((apx[c.iBottom].x + apx[c.iTop].x) / 2 - hf - bar.left > hf / 4) return 0;
  // A bar that ends well left of its rightmost point passes only if that point is in its last
  // chunk and the way back runs in directions 4-8, or if the bar began there.
  if (maxRight - end.xEnd > wb / 6 && maxRight != bar.xBeg) {
    if (end.right != maxRight || !direct_suits(Direction(apx[end.iRight], apx[end.last]), 4, 8)) return 0;
  }
  long far = take_next_point(apx, end.last + 1, bar.first, wb / 3, 0, 0);
  if (far >= 0 && direct_suits(Direction(apx[bar.first], apx[far]), 4, 6)) return 0;
  int32_t xt = apx[c.iTop].x;
  if (xt - bar.xBeg < wb / 4 || (bar.prev >= 0 && xt - s.chunks[bar.prev].right < wb / 4)) {
    int32_t in = find_direct_backward(apx, bar.iLeft, 0, 0, hb / 4);
    int32_t out = find_direct_forward(apx, end.last + 1, bar.iLeft, 0, 0, hb / 4);
    if (distance_between_directions(in, out) < 5) return 0;
  }
  if (end.yEnd - bar.yBeg < hb / 4 && end.xEnd - bar.xBeg < hb / 4) return 0;
  if (wb - 3 * hb > h / 8 || wb < hb / 8 || h > 4 * hb || ov > hf / 3 || ov > 2 * hb / 3) return 0;
  // A wide gap that survived the limits above makes the 4 open. With h = hf = 80, hb = 40 and wb =
  // 45, a gap of 21 to 26 is open and 27 was already rejected.
  if (4 * ov > hf || 2 * ov > hb || 3 * wb < 2 * ov) kind = kOpenFour;
  int32_t above = bar.top - c.top;
  // A bar that starts well down the stick counts as open at a smaller gap: for hb = 40, from 16
  // on.
  if ((3 * above > 2 * (c.bottom - end.bottom) || 3 * above > hb) && (hb - 2 * ov < hb / 4 || ov > wb))
    kind = kOpenFour;
  if (h - 3 * hb > h / 8 && end.yEnd - c.yBeg < h / 3) return 0;
  int32_t lc = c.bottom - maxBottom;
  if (lc < h / 6) return 0;
  if (4 * lc < h && xs - apx[end.last].x > h / 10) return 0;
  // A stick standing off from the bar, or a very narrow bar, must meet tighter proportions. With h
  // = hf = 80, hb must be 16 to 63 and lc 17 to 62.
  if (c.left - end.xEnd > h / 6 || hb - 3 * wb > h / 8) {
    if (hb < hf / 3 - hf / 8 || hb > 2 * hf / 3 + hf / 8 || lc <= hf / 3 - hf / 8 || lc >= 2 * h / 3 + h / 8)
      return 0;
  }
  if ((wb - 2 * hb > h / 8 || direct_suits(d, 4, 6)) && 2 * (xs - bar.left) < wb) return 0;
  const tag_wapx_type& top = apx[bar.iTop];
  constexpr uint8_t kEnds = kApxStrokeStart | kApxStrokeEnd;
  bool flatTop =
      direct_suits(top.dir, 16, 21) || (top.dir == 15 && (top.flags & kEnds) == 0 && bar.iTop > 0 &&
                                        direct_suits(apx[bar.iTop - 1].dirOut, 16, 18));
  if (kind != kFour && flatTop) {
    // A long flat top returns 1 with no candidate written and work unchanged, so a result of 1
    // does not promise a new candidate. A short one turns even an open kind into a plain 4.
    if (ShortTopBar(staff, bar.iTop, &staff->strokes[bar.stroke]) == 0) return 1;
    kind = kFour;
  }
  if (kind == kOpenFour) {
    Propose(s, first, last, 1541, 2);
  } else {
    Propose(s, first, last, CandidateCode(2, kFour), 1);
  }
  *work = end.ord;
  // work has just moved to the bar's last chunk, which a later search for a bar before the stick
  // must get past.
  return 1;
}

}  // namespace
}  // namespace four_search_cpp

using namespace four_search_cpp;

// Tries the drawn chunk ord as the stick, form by form, stopping at the first that answers. The
// upward form runs before the tail test because it needs chunks after the stick which that test
// would refuse.
int FourK(tag_CHUNK_STAFF* staff, int32_t code, long ord, long* work) {
  if (staff->lo == nullptr || staff->realInd == nullptr || ord < 0 || ord >= staff->nReal) return 0;
  SFour s{staff, staff->apx, staff->chunks};
  const tag_CHUNK& c = staff->chunks[staff->realInd[ord]];
  if (c.stroke < 0 || c.stroke >= staff->nStrokes) return 0;
  if (OpenUpward(s, c, ord)) return 1;
  long stickEnd = c.last;
  int32_t h = c.height;
  if (c.next >= 0) {
    const tag_CHUNK& n = staff->chunks[c.next];
    // A small tail may be wider than the stick by more than a large one: for h = 80 the slack is
    // 13 at tail height 20, but 8 at 21.
    int32_t slack = h < 4 * n.height ? h / 10 : h / 6;
    bool flag = n.next == -1 && n.yEnd <= n.yBeg && 3 * n.height <= h && n.width - c.width <= slack &&
                (n.xBeg - n.xEnd <= h / 8 || (staff->apx[n.first].dir >> 8) != 0);
    if (!flag) return 0;
    // The accepted tail belongs to the stick, so candidates that end with the stick include it.
    stickEnd = n.last;
  }
  if (c.prev >= 0 && ClosedInOneStroke(s, code, c, stickEnd)) return 1;
  return BarStroke(s, c, ord, stickEnd, work);
}

// Grows a run both ways from the given point while each step moves right at least as far as it
// moves up or down. A step to the left ends it. Returns 1 when the run is at most a quarter of the
// stroke's height: 20 for a height of 80.
int ShortTopBar(const tag_CHUNK_STAFF* staff, long element, const tag_STK* stroke) {
  const tag_wapx_type* apx = staff->apx;
  long firstElement = staff->chunks[stroke->firstChunk].first;
  long lastElement = staff->chunks[stroke->lastChunk].last;
  long forward = element;
  // The strict bound keeps the stroke's last point out of the run, whereas the backward walk may
  // reach the first.
  while (forward + 1 < lastElement &&
         std::abs(apx[forward + 1].y - apx[forward].y) <= apx[forward + 1].x - apx[forward].x)
    ++forward;
  long backward = element;
  while (backward - 1 >= firstElement &&
         std::abs(apx[backward].y - apx[backward - 1].y) <= apx[backward].x - apx[backward - 1].x)
    --backward;
  return apx[forward].x - apx[backward].x <= stroke->height / 4 ? 1 : 0;
}
