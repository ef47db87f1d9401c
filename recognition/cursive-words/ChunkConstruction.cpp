// Chunks, strokes, brackets and shape classes over the approximation polyline. At most 100 chunks and
// as many brackets as the polyline has segments (plus one per one-element chunk) are ever made; every
// allocation is freed on failure, or left to `ChunkDestroyData` in the staff record.
#include "recognition/cursive-words/ChunkConstruction.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/WordTraceApproximation.h"

namespace chunk_construction_cpp {
namespace {

constexpr long kSpareBrackets = 40;
constexpr long kSpareReal = 20;
// Every bracket except a point covers at least one segment and a chunk adds at most one point, so
// this bound is enough for the work array and for the flags in DropHooks.
constexpr long kMaxBrackets = kMaxApxElements + kMaxChunks + 1;
constexpr long kMaxMergePasses = 1000;  // merges always shrink the list; this only guards the loop
constexpr int32_t kFlatArc = 9;         // an arc whose height squared is at most this is straight

// The parameter is 64-bit so that the product is formed in 64 bits even when the caller passes a
// 32-bit difference.
int64_t ChunkSquare(int64_t v) {
  return v * v;
}

// Lengths stay squared throughout, which avoids roots. The sum must fit 32 bits after the cast:
// differences up to 32767 on both axes give 2147352578, which still fits.
int32_t Chord2(const tag_wapx_type* apx, long a, long b) {
  return static_cast<int32_t>(ChunkSquare(apx[b].x - apx[a].x) + ChunkSquare(apx[b].y - apx[a].y));
}

// The largest squared distance of an inner element of a ... b from the chord a-b.
int32_t Height2(const tag_wapx_type* apx, long a, long b) {
  // A bracket of one segment has no inner element, so its height stays 0.
  int32_t h = 0;
  for (long k = a + 1; k < b; ++k)
    h = std::max(h, v_QDistFromChord(apx[a].x, apx[a].y, apx[b].x, apx[b].y, apx[k].x, apx[k].y));
  return h;
}

// Both values are derived from first and last, so this has to run again whenever either of them
// changes.
void Measure(const tag_wapx_type* apx, brack_type* b) {
  b->len2 = Chord2(apx, b->first, b->last);
  b->h2 = Height2(apx, b->first, b->last);
}

// Index fields start at -1 because 0 is a valid chunk, element or bracket index.
tag_CHUNK BlankChunk() {
  tag_CHUNK c{};
  c.xArc = c.yArc = -1;
  c.prev = c.next = -1;
  c.lo = -1;
  c.link = -1;
  c.ord = -1;
  c.firstBr = c.lastBr = -1;
  c.stroke = -1;
  return c;
}

// The box, extremes (first met wins) and end points of elements first ... last.
void Span(tag_CHUNK* c, const tag_wapx_type* apx, long first, long last) {
  // Both ends are inclusive, and the extremes are stored as indices into the whole polyline, not
  // relative to the chunk. Neighbouring chunks can share a border element.
  c->first = static_cast<int32_t>(first);
  c->last = static_cast<int32_t>(last);
  c->left = c->right = apx[first].x;
  c->top = c->bottom = apx[first].y;
  c->iLeft = c->iRight = c->iTop = c->iBottom = static_cast<int32_t>(first);
  for (long k = first; k <= last; ++k) {
    if (apx[k].x < c->left) {
      c->left = apx[k].x;
      c->iLeft = static_cast<int32_t>(k);
    }
    if (apx[k].x > c->right) {
      c->right = apx[k].x;
      c->iRight = static_cast<int32_t>(k);
    }
    if (apx[k].y < c->top) {
      c->top = apx[k].y;
      c->iTop = static_cast<int32_t>(k);
    }
    if (apx[k].y > c->bottom) {
      c->bottom = apx[k].y;
      c->iBottom = static_cast<int32_t>(k);
    }
  }
  c->width = c->right - c->left;
  c->height = c->bottom - c->top;
  c->xBeg = apx[first].x;
  c->yBeg = apx[first].y;
  c->xEnd = apx[last].x;
  c->yEnd = apx[last].y;
  c->dir = GetDirection(c->xBeg, c->yBeg, c->xEnd, c->yEnd);
  c->chord2 = Chord2(apx, first, last);
}

// The caller passes t as three times the mean squared chord, so a bracket is small when both its
// chord and its height are at most about 17% of the root of that mean. With a mean of 10000 the
// limit is a squared size of 300.
bool Small(const brack_type& b, int64_t t) {
  return 100 * int64_t{std::max(b.len2, b.h2)} <= t;
}

// The bracket that spans a and b (a before b, neighbours in one chunk), as an arc of `sign`.
brack_type Joined(const tag_wapx_type* apx, const brack_type& a, const brack_type& b, int32_t sign) {
  // Starting from a copy of a keeps its chunk number and first element. The lengths must be
  // measured afresh because the joined chord is not the sum of the two.
  brack_type j = a;
  j.last = b.last;
  j.type = kBracketArc;
  j.sign = sign;
  Measure(apx, &j);
  return j;
}

// The merging rules over the chunk's brackets; true when something changed.
bool MergePass(const tag_wapx_type* apx, brack_type* br, long* count, int64_t mean) {
  int64_t t = 3 * mean;
  bool changed = false;
  // Closes the gap at k, so references to entries before k stay valid while those at k or later
  // then show the following bracket.
  auto remove = [&](long k) {
    std::memmove(br + k, br + k + 1, static_cast<size_t>(*count - k - 1) * sizeof(brack_type));
    --*count;
  };
  for (long k = 0; k < *count; ++k) {
    brack_type& b = br[k];
    // Neighbours count only within the same chunk, so merging never crosses a chunk border.
    bool hasNext = k + 1 < *count && br[k + 1].chunk == b.chunk;
    bool hasPrevious = k > 0 && br[k - 1].chunk == b.chunk;
    // The bracket goes on through the rules below as a straight one in the same pass.
    if (b.type == kBracketArc && b.h2 <= kFlatArc) {
      b.type = kBracketStraight;
      b.sign = 0;
      changed = true;
    }
    if (b.type != kBracketPoint && Small(b, t)) {
      // Into the next bracket unless this one ends its interval, else into the previous one.
      long into = -1;
      if (hasNext && (apx[b.last].flags & kApxIntervalEnd) == 0) {
        into = k + 1;
      } else if (hasPrevious && (apx[b.first].flags & kApxIntervalBegin) == 0) {
        into = k - 1;
      }
      if (into >= 0) {
        long a = std::min(k, into);
        long c = std::max(k, into);
        const brack_type& neighbour = br[into];
        bool downward = apx[br[a].first].y < apx[br[c].last].y;
        // A small bracket above 1% of the mean is left alone when the joined piece would run
        // downward. With a mean of 10000, squared sizes 101 to 300 are refused there, while 100 or
        // less merges in either direction.
        bool refused = 100 * int64_t{std::max(b.len2, b.h2)} > mean && downward;
        if (!refused) {
          // A neighbour that is a real arc imposes its sign. Otherwise the sign comes from the
          // turn over the start, the joint and the end of the pair.
          int32_t sign = neighbour.type == kBracketArc && !Small(neighbour, t)
                             ? neighbour.sign
                             : SgnArc(apx, br[a].first, br[a].last, br[c].last);
          brack_type merged = Joined(apx, br[a], br[c], sign);
          if (Small(merged, t)) {
            merged.type = kBracketStraight;
            merged.sign = 0;
          }
          br[a] = merged;
          remove(c);
          changed = true;
          // The loop's increment leads back to the merged bracket, which is then tested against
          // its new neighbours.
          k = std::max<long>(a - 1, -1);
          continue;
        }
      }
    }
    // An arc whose chord is more than ten times its height becomes straight. With len2 at 10000,
    // an h2 of 99 qualifies (30000 > 29700) and 100 does not.
    if (b.type == kBracketArc && !Small(b, t) && 3 * int64_t{b.len2} > 300 * int64_t{b.h2}) {
      b.type = kBracketStraight;
      b.sign = 0;
      changed = true;
    }
    if (!hasNext) continue;
    brack_type& n = br[k + 1];
    if (b.type == kBracketPoint || n.type == kBracketPoint) continue;
    if (b.type == kBracketStraight && n.type == kBracketStraight) {
      // Two straight pieces stay apart only at a sharp corner with a turn sign of 0 or less and
      // when each squared chord is at least half the mean. This is how a chunk can keep the two
      // straight brackets that ApxToCLine classes as a corner.
      int32_t sign = SgnArc(apx, b.first, b.last, n.last);
      bool sharp = (apx[b.last].flags & kApxSharpCorner) != 0;
      if (sharp && sign <= 0 && 2 * int64_t{b.len2} >= mean && 2 * int64_t{n.len2} >= mean) continue;
      brack_type joined = Joined(apx, b, n, sign);
      // Without a sharp corner at the joint the pair may count as one straight line, by the same
      // ten-to-one ratio as above. With one it becomes an arc.
      if (!sharp && 3 * int64_t{joined.len2} > 300 * int64_t{joined.h2}) {
        joined.type = kBracketStraight;
        joined.sign = 0;
      }
      // The joined bracket is complete before its second half is removed, and stepping k back
      // makes the loop examine it again.
      b = joined;
      remove(k + 1);
      changed = true;
      --k;
      continue;
    }
    // A straight bracket before an arc, or an arc before anything.
    const brack_type& arc = b.type == kBracketArc ? b : n;
    // Arcs that turn opposite ways mark a change of curvature and are never joined.
    if (b.type == kBracketArc && n.type == kBracketArc && b.sign != n.sign) continue;
    // Here at least one of the two is an arc. If the strict test fails, the pair may still join
    // when CrossArcs gives 0, the turn right at the joint has the arc's sign and the shorter
    // bracket is nearly flat.
    bool join = PreservNextSgn(apx, br, k);
    if (!join) {
      const brack_type& shorter = b.len2 <= n.len2 ? b : n;
      join = CrossArcs(apx, 0, b.first, b.last, 0, n.first, n.last) == 0 &&
             SgnArc(apx, b.last - 1 >= b.first ? b.last - 1 : b.first, b.last,
                    n.first + 1 <= n.last ? n.first + 1 : n.last) == arc.sign &&
             shorter.h2 <= kFlatArc;
    }
    if (!join) continue;
    b = Joined(apx, b, n, arc.sign);
    remove(k + 1);
    changed = true;
    --k;
  }
  return changed;
}

// Drops a small hook at a stroke's start (the chunk's first bracket) or end (its last bracket).
void DropHooks(const tag_wapx_type* apx, const tag_CHUNK* chunks, brack_type* br, long count) {
  // Decisions are collected first and applied afterwards. Marking a bracket at once would make its
  // neighbour look like the first of the chunk and expose it to the same test.
  bool dropped[kMaxBrackets] = {};
  for (long k = 0; k < count; ++k) {
    const tag_CHUNK& c = chunks[br[k].chunk];
    bool firstOfChunk = k == 0 || br[k - 1].chunk != br[k].chunk;
    bool lastOfChunk = k + 1 == count || br[k + 1].chunk != br[k].chunk;
    if (firstOfChunk && lastOfChunk) continue;  // a chunk keeps its only bracket
    // Only the free ends of a stroke can carry a hook; where a chunk continues into another, its
    // outer brackets stay.
    bool atStart = firstOfChunk && c.prev == -1;
    bool atEnd = lastOfChunk && c.next == -1;
    if (!atStart && !atEnd) continue;
    tag_BOX box{};
    GetBox(apx, br[k].first, br[k].last, &box);
    int32_t width = box.right - box.left;
    int32_t height = box.bottom - box.top;
    long outer = atStart ? br[k].first : br[k].last;
    bool sharp = (apx[outer].flags & kApxSharpCorner) != 0;
    // For a chunk 120 high, the bracket may be at most 20 high, and it must also either be under
    // 15 both ways or be under 20 wide with a sharp corner at its outer end.
    dropped[k] = height * 6 <= c.height &&
                 ((width < c.height / 8 && height < c.height / 8) || (sharp && width * 6 < c.height));
  }
  // The mark -1 is not a chunk index; ApxToBrackets removes the marked entries before anything
  // looks up their chunk.
  for (long k = 0; k < count; ++k)
    if (dropped[k]) br[k].chunk = -1;
}

// Counts the turns from one end of the chunk up to and including the first that goes the other
// way: turns +, +, - give 3. The result is 0 when the sign never changes or there are fewer than
// three elements.
int32_t TurnRun(const tag_wapx_type* apx, const tag_CHUNK& c, bool forward) {
  long segments = c.last - c.first;
  if (c.last - c.first + 1 < 3) return 0;
  int32_t sign = 0;
  for (long step = 0; step + 1 < segments; ++step) {
    // k + 1 reaches at most the element before the last, because the direction out of the last
    // element leads beyond the chunk.
    long k = forward ? step : segments - 2 - step;
    int32_t turn = GetAngleBetweenTwoDir(apx[c.first + k].dirOut, apx[c.first + k + 1].dirOut);
    int32_t s = (turn > 0) - (turn < 0);
    // A zero turn neither sets nor breaks the sign, yet its step is still counted in the result.
    if (s == 0) continue;
    if (sign == 0) {
      sign = s;
    } else if (s != sign) {
      return static_cast<int32_t>(step + 1);
    }
  }
  return 0;
}

}  // namespace
}  // namespace chunk_construction_cpp

using namespace chunk_construction_cpp;

const tag_CHUNK kNoChunk{};

// Walks the polyline from interval to interval and succeeds only if the last chunk ends exactly on
// the last element. It also changes the polyline: it clears the split marks it uses and writes
// chunk numbers, which must be 0 on entry.
long ChunkFillMainData(tag_CHUNK* chunks, tag_wapx_type* apx, long nApx) {
  if (chunks == nullptr || apx == nullptr || nApx < 1) return -1;
  long n = 0;
  long ordinal = 0;
  long e = 0;
  bool done = false;
  while (e < nApx) {
    // The pen-up move joins the last element of the previous stroke to the first of this one and
    // takes a slot of its own in the chunk list.
    if (e > 0 && (apx[e].flags & kApxStrokeStart) != 0) {
      if (n == kMaxChunks) return -1;
      tag_CHUNK& up = chunks[n++];
      up = BlankChunk();
      Span(&up, apx, e - 1, e);
      up.type = kChunkPenUp;
    }
    if ((apx[e].flags & kApxIntervalBegin) == 0) break;
    // The search starts after e because an element shared by two intervals carries the end flag of
    // the earlier one and would otherwise close this chunk at once.
    long f = e + 1;
    while (f < nApx && (apx[f].flags & kApxIntervalEnd) == 0)
      ++f;
    if (f >= nApx) break;
    if (n == kMaxChunks) return -1;
    tag_CHUNK& c = chunks[n];
    c = BlankChunk();
    Span(&c, apx, e, f);
    // A start that also ends an interval is shared with the chunk just made, so that chunk is the
    // predecessor. A stroke's first chunk keeps -1.
    if ((apx[e].flags & kApxIntervalEnd) != 0 && n > 0) c.prev = static_cast<int32_t>(n - 1);
    bool arcTop = false;
    // The first inner element marked for splitting becomes the arc's top. Its mark is cleared, and
    // later marks in the same chunk are left as they are.
    for (long k = e + 1; k < f && !arcTop; ++k) {
      if (apx[k].split != 1) continue;
      apx[k].split = 0;
      c.xArc = apx[k].x;
      c.yArc = apx[k].y;
      arcTop = true;
    }
    // The link is set ahead of time: the next round starts at f and puts its chunk in slot n + 1.
    if ((apx[f].flags & kApxIntervalBegin) != 0) c.next = static_cast<int32_t>(n + 1);
    // A level chunk, with equal end heights, counts as going down.
    c.type = c.yEnd < c.yBeg ? kChunkUp : kChunkDown;
    c.arc2 = arcTop ? v_QDistFromChord(c.xBeg, c.yBeg, c.xEnd, c.yEnd, c.xArc, c.yArc) : 0;
    // Only drawn chunks are numbered; pen-up moves keep -1, and ChunkConstruct relies on these
    // numbers being without gaps.
    c.ord = static_cast<int32_t>(ordinal++);
    ++n;
    if (f == nApx - 1) {
      done = true;
      break;
    }
    // With intervals meeting at element 3, the chunks cover 0 to 3 and 3 to 6. If f does not begin
    // an interval, the next chunk starts one element later.
    e = (apx[f].flags & kApxIntervalBegin) != 0 ? f : f + 1;
  }
  if (!done) return -1;
  // Elements receive the chunk index plus one, so that 0 can mean unassigned. The first chunk to
  // reach an element keeps it, and an element shared with the next chunk gets the negative number:
  // between chunks 0 and 1 it holds -1.
  for (long k = 0; k < n; ++k) {
    tag_CHUNK& c = chunks[k];
    if (c.type == kChunkPenUp) continue;
    for (long m = c.first; m <= c.last; ++m)
      if (apx[m].chunk == 0) apx[m].chunk = static_cast<int32_t>(k + 1);
    if (c.next >= 0) apx[c.last].chunk = -static_cast<int32_t>(k + 1);
  }
  return n;
}

// Each stroke ends at a chunk without a successor, so counting those gives the array size in
// advance. Returns 0 when there are none and -1 when allocation fails; otherwise the caller owns
// the array.
long ChunkMakeStrokes(tag_CHUNK* chunks, const tag_wapx_type*, long nChunks, tag_STK** out, long* n) {
  *out = nullptr;
  *n = 0;
  long count = 0;
  for (long k = 0; k < nChunks; ++k)
    if (chunks[k].type != kChunkPenUp && chunks[k].next == -1) ++count;
  if (count == 0) return 0;
  auto* strokes = static_cast<tag_STK*>(HWRMemoryAlloc(static_cast<unsigned long>(count) * sizeof(tag_STK)));
  if (strokes == nullptr) return -1;
  std::memset(strokes, 0, static_cast<size_t>(count) * sizeof(tag_STK));
  long s = 0;
  bool open = false;
  tag_STK current{};
  for (long k = 0; k < nChunks && s < count; ++k) {
    tag_CHUNK& c = chunks[k];
    if (c.type == kChunkPenUp) {
      c.stroke = -1;
      continue;
    }
    if (c.prev == -1 || !open) {
      // The values are positional and must follow the field order of tag_STK. Note that the
      // extreme indices run top, right, left, bottom while the box runs left, top, right, bottom.
      current = tag_STK{static_cast<int32_t>(k),
                        static_cast<int32_t>(k),
                        c.iTop,
                        c.iRight,
                        c.iLeft,
                        c.iBottom,
                        c.left,
                        c.top,
                        c.right,
                        c.bottom,
                        0,
                        0};
      open = true;
    } else {
      // Each index moves together with its extreme, and on equal values the earlier chunk's
      // element stays.
      if (c.left < current.left) {
        current.left = c.left;
        current.iLeft = c.iLeft;
      }
      if (c.right > current.right) {
        current.right = c.right;
        current.iRight = c.iRight;
      }
      if (c.top < current.top) {
        current.top = c.top;
        current.iTop = c.iTop;
      }
      if (c.bottom > current.bottom) {
        current.bottom = c.bottom;
        current.iBottom = c.iBottom;
      }
    }
    // The stroke is stored only when it closes, but s is already the index it will get.
    c.stroke = static_cast<int32_t>(s);
    if (c.next == -1) {
      current.lastChunk = static_cast<int32_t>(k);
      current.width = current.right - current.left;
      current.height = current.bottom - current.top;
      strokes[s++] = current;
      open = false;
    }
  }
  *out = strokes;
  *n = s;
  return s;
}

// Tells whether brackets k and k + 1 can become one arc without changing the turn sign at their
// joint; entry k + 1 must exist. The comparisons of first and last keep the elements next to the
// joint inside their own bracket.
bool PreservNextSgn(const tag_wapx_type* apx, const brack_type* brackets, long k) {
  const brack_type& b = brackets[k];
  const brack_type& n = brackets[k + 1];
  bool bArc = b.type == kBracketArc;
  bool nArc = n.type == kBracketArc;
  // The turn from the arc's last segment to the far end of the straight piece must continue the
  // arc's sign.
  if (bArc && !nArc) {
    return b.last - 1 >= b.first && SgnArc(apx, b.last - 1, b.last, n.last) == b.sign &&
           CrossArcs(apx, 0, b.first, b.last - 1, 0, n.first, n.last) == 0;
  }
  if (bArc && nArc) {
    return b.sign == n.sign && b.last - 1 >= b.first && n.first + 1 <= n.last &&
           SgnArc(apx, b.last - 1, b.last, n.first + 1) == b.sign &&
           CrossArcs(apx, 0, b.first, b.last, 0, n.first, n.last) == 0;
  }
  // The mirrored case: the turn from the whole straight piece into the arc's first segment must
  // already have the arc's sign.
  if (!bArc && nArc) {
    return n.first + 1 <= n.last && SgnArc(apx, b.first, b.last, n.first + 1) == n.sign &&
           CrossArcs(apx, 0, b.first, b.last, 0, n.first + 1, n.last) == 0;
  }
  return true;
}

long ApxToBrackets(const tag_wapx_type* apx, tag_CHUNK* chunks, long nChunks, brack_type** out) {
  *out = nullptr;
  // Brackets are built at full capacity here and copied later into an array of the final size plus
  // the spare entries.
  auto* work = static_cast<brack_type*>(HWRMemoryAlloc(kMaxBrackets * sizeof(brack_type)));
  if (work == nullptr) return 0;
  long count = 0;
  int64_t chordSum = 0;
  long drawn = 0;
  for (long c = 0; c < nChunks; ++c) {
    const tag_CHUNK& chunk = chunks[c];
    if (chunk.type == kChunkPenUp) continue;
    // Pen-up moves are left out of the mean, so long jumps between strokes do not raise the limit
    // for small brackets.
    chordSum += chunk.chord2;
    ++drawn;
    if (chunk.first == chunk.last) {
      if (count < kMaxBrackets)
        work[count++] = brack_type{static_cast<int32_t>(c), chunk.first, chunk.last, kBracketPoint, 0, 0, 0};
      continue;
    }
    long a = chunk.first;
    while (a < chunk.last && count < kMaxBrackets) {
      brack_type b{static_cast<int32_t>(c), static_cast<int32_t>(a), 0, kBracketStraight, 0, 0, 0};
      constexpr uint8_t kStops = kApxStrokeEnd | kApxSharpCorner;
      // A single segment before the chunk's end or a stop has no turn to measure, and reading
      // element a + 2 could leave the chunk.
      if (a + 1 == chunk.last || (apx[a + 1].flags & kStops) != 0) {
        b.last = static_cast<int32_t>(a + 1);
      } else {
        int32_t sign = SgnArc(apx, a, a + 1, a + 2);
        long end = a + 2;
        // The bracket grows while the turns keep one sign. In a chunk 0 to 6 with positive turns
        // at 1, 2 and 3 and a negative one at 4, it covers 0 to 4, and the next starts at 4,
        // sharing that element.
        while (end < chunk.last && (apx[end].flags & kStops) == 0 &&
               SgnArc(apx, end - 1, end, end + 1) == sign)
          ++end;
        b.last = static_cast<int32_t>(end);
        b.type = kBracketArc;
        b.sign = sign;
      }
      Measure(apx, &b);
      work[count++] = b;
      a = b.last;
    }
  }
  int64_t mean = drawn > 0 ? chordSum / drawn : 0;
  // One merge can make another possible, so passes repeat until one changes nothing.
  for (long pass = 0; pass < kMaxMergePasses && MergePass(apx, work, &count, mean); ++pass) {
  }
  // Hooks are judged after merging, when the outer brackets have their final extent.
  DropHooks(apx, chunks, work, count);
  long kept = 0;
  for (long k = 0; k < count; ++k)
    if (work[k].chunk >= 0) work[kept++] = work[k];
  if (kept == 0) {
    HWRMemoryFree(work);
    return 0;
  }
  auto* brackets = static_cast<brack_type*>(
      HWRMemoryAlloc(static_cast<unsigned long>(kept + kSpareBrackets) * sizeof(brack_type)));
  if (brackets == nullptr) {
    HWRMemoryFree(work);
    return 0;
  }
  std::memset(brackets, 0, static_cast<size_t>(kept + kSpareBrackets) * sizeof(brack_type));
  std::memcpy(brackets, work, static_cast<size_t>(kept) * sizeof(brack_type));
  HWRMemoryFree(work);
  // Bracket ranges are set only now because they index the compacted array. A chunk's brackets are
  // contiguous and in order, so the first and last describe them all.
  for (long c = 0; c < nChunks; ++c)
    chunks[c].firstBr = chunks[c].lastBr = -1;
  for (long k = 0; k < kept; ++k) {
    tag_CHUNK& c = chunks[brackets[k].chunk];
    if (c.firstBr < 0) c.firstBr = static_cast<int32_t>(k);
    c.lastBr = static_cast<int32_t>(k);
  }
  *out = brackets;
  return kept;
}

int ApxToCLine(const tag_wapx_type* apx, const brack_type* brackets, long, tag_CHUNK* chunks, long nChunks) {
  for (long k = 0; k < nChunks; ++k) {
    tag_CHUNK& c = chunks[k];
    c.cls = c.subCls = 0;
    // Pen-up moves have no brackets and keep class 0.
    if (c.firstBr < 0) continue;
    long count = c.lastBr - c.firstBr + 1;
    const brack_type& a = brackets[c.firstBr];
    if (count >= 3) {
      c.cls = kClassComplex;
      continue;
    }
    if (count == 1) {
      // Types 3 to 5 give a single bracket the same classes that pairs of brackets receive below.
      switch (a.type) {
        case kBracketStraight:
          c.cls = kClassStraight;
          c.subCls = 301;
          break;
        case kBracketArc:
          c.cls = kClassArc;
          c.subCls = a.sign != -1 ? 401 : 402;
          break;
        case 3:
          c.cls = kClassCorner;
          c.subCls = a.sign == -1 ? 601 : 602;
          break;
        case 4:
          c.cls = kClassTwoArcs;
          c.subCls = a.sign == -1 ? 701 : 702;
          break;
        case 5:
          c.cls = kClassBent;
          c.subCls = 501;
          if (a.sign != -1) {
            // A descending chunk that ends its stroke is read as straight when its arc height is
            // under a fifth of its chord: for a chord of 100, chord2 is 10000 and arc2 must be
            // below 400.
            bool flatEnd = c.type == kChunkDown && c.next == -1 && 25 * int64_t{c.arc2} < c.chord2;
            c.cls = flatEnd ? kClassStraight : kClassBent;
            c.subCls = flatEnd ? 301 : 502;
          }
          break;
        default:
          c.cls = kClassComplex;
          break;
      }
      continue;
    }
    const brack_type& b = brackets[c.lastBr];
    if (a.type == kBracketStraight && b.type == kBracketStraight) {
      c.cls = kClassCorner;
      c.subCls = SgnArc(apx, a.first, a.last, b.last) == -1 ? 601 : 602;
    } else if (a.type == kBracketArc && b.type == kBracketArc && a.sign == b.sign) {
      c.cls = kClassTwoArcs;
      c.subCls = a.sign == -1 ? 701 : 702;
    } else {
      // The remaining pairs mix a straight piece with an arc or join arcs of opposite sign. A
      // straight first bracket takes the reverse of the second's sign: straight then an arc of
      // sign 1 gives -1, hence 501.
      int32_t s = a.type != kBracketStraight ? a.sign : -b.sign;
      if (s == -1) {
        c.cls = kClassBent;
        c.subCls = 501;
      } else if (c.type == kChunkDown && c.next == -1 && 25 * int64_t{c.arc2} < c.chord2) {
        c.cls = kClassStraight;
        c.subCls = 301;
      } else {
        c.cls = kClassBent;
        c.subCls = 502;
      }
    }
  }
  return 1;
}

// Resets every chunk's list index first, so a null list leaves them all at -1 and returns 0. A
// negative result from LO_Add is not counted.
long ChunkPutClassesToLO(LOBlock* lo, const tag_wapx_type* apx, tag_CHUNK* chunks, long nChunks) {
  long added = 0;
  for (long k = 0; k < nChunks; ++k) {
    tag_CHUNK& c = chunks[k];
    c.lo = -1;
    if (c.type == kChunkPenUp || lo == nullptr) continue;
    c.lo = static_cast<int32_t>(LO_Add(lo, apx, c.cls, c.first, c.last, c.subCls, -1));
    if (c.lo >= 0) ++added;
  }
  return added;
}

// Takes all elements from the start of c1 to the end of c2, including chunks in between, so c1
// must not come after c2.
int DefRectForChunks(const tag_CHUNK* chunks, const tag_wapx_type* apx, long c1, long c2, tag_BOX* box) {
  GetBox(apx, chunks[c1].first, chunks[c2].last, box);
  return 1;
}

// The steps depend on each other: chunks, then strokes and brackets, then classes. On -1, what was
// built remains in the record for ChunkDestroyData, and pointers not yet reached keep the caller's
// values, so the record must not arrive with stale ones.
long ChunkConstruct(tag_CHUNK_STAFF* staff) {
  staff->chunks = static_cast<tag_CHUNK*>(HWRMemoryAlloc(kMaxChunks * sizeof(tag_CHUNK)));
  if (staff->chunks == nullptr) return -1;
  std::memset(staff->chunks, 0, kMaxChunks * sizeof(tag_CHUNK));
  staff->capChunks = kMaxChunks;
  long n = ChunkFillMainData(staff->chunks, staff->apx, staff->nApx);
  if (n <= 0) return -1;
  staff->nChunks = n;
  tag_CHUNK* chunks = staff->chunks;
  if (ChunkMakeStrokes(chunks, staff->apx, n, &staff->strokes, &staff->nStrokes) < 1) return -1;
  staff->nBrackets = ApxToBrackets(staff->apx, chunks, n, &staff->brackets);
  if (staff->nBrackets < 1) return -1;
  ApxToCLine(staff->apx, staff->brackets, staff->nBrackets, chunks, n);
  // A curved chunk beside a much longer neighbour is read as straight.
  auto curved = [](const tag_CHUNK& c) {
    return c.subCls == 501 || c.subCls == 502 || c.subCls == 701 || c.subCls == 702 || c.cls == kClassComplex;
  };
  for (long k = 0; k < n; ++k) {
    tag_CHUNK& c = chunks[k];
    if (c.type == kChunkPenUp || !curved(c)) continue;
    // The factor 4 on squared chords means more than twice as long: a chunk of chord 30 needs a
    // neighbour above 60. The upper check on next matters because that link was set before its
    // chunk existed.
    bool longer = (c.prev >= 0 && chunks[c.prev].chord2 > 4 * int64_t{c.chord2}) ||
                  (c.next >= 0 && c.next < n && chunks[c.next].chord2 > 4 * int64_t{c.chord2});
    if (longer) {
      c.subCls = 301;
      continue;
    }
    // Subclass 701 is curved but gets no turn runs. The head run counts from the chunk's start,
    // the tail run from its end.
    if (c.subCls == 501 || c.subCls == 502 || c.subCls == 702 || c.cls == kClassComplex) {
      c.turnHead = static_cast<uint8_t>(TurnRun(staff->apx, c, true));
      c.turnTail = static_cast<uint8_t>(TurnRun(staff->apx, c, false));
    }
  }
  long drawn = 0;
  for (long k = 0; k < n; ++k)
    if (chunks[k].type != kChunkPenUp) ++drawn;
  if (drawn == 0) return -1;
  staff->realInd =
      static_cast<int32_t*>(HWRMemoryAlloc(static_cast<unsigned long>(drawn + kSpareReal) * sizeof(int32_t)));
  if (staff->realInd == nullptr) return -1;
  std::memset(staff->realInd, 0, static_cast<size_t>(drawn + kSpareReal) * sizeof(int32_t));
  // Maps the ordinal of a drawn chunk to its place in the full list. For two drawn chunks, a
  // pen-up move and another drawn chunk, the entries are 0, 1 and 3.
  for (long k = 0; k < n; ++k)
    if (chunks[k].type != kChunkPenUp && chunks[k].ord >= 0 && chunks[k].ord < drawn)
      staff->realInd[chunks[k].ord] = static_cast<int32_t>(k);
  staff->nReal = static_cast<int32_t>(drawn);
  // Runs after the subclass adjustments so that the list receives the adjusted values.
  ChunkPutClassesToLO(staff->lo, staff->apx, chunks, n);
  // The capacities include the spare entries, which were zeroed, while nBrackets and nReal count
  // only the used ones.
  staff->capBrackets = static_cast<int32_t>(staff->nBrackets + kSpareBrackets);
  staff->capReal = static_cast<int32_t>(drawn + kSpareReal);
  return n;
}

// Frees the four arrays built by ChunkConstruct; the polyline and the low-object list stay with
// the caller. Clearing pointers and counts lets the record be used for another construction.
int ChunkDestroyData(tag_CHUNK_STAFF* staff) {
  HWRMemoryFree(staff->realInd);
  HWRMemoryFree(staff->brackets);
  HWRMemoryFree(staff->strokes);
  HWRMemoryFree(staff->chunks);
  staff->realInd = nullptr;
  staff->brackets = nullptr;
  staff->strokes = nullptr;
  staff->chunks = nullptr;
  staff->nReal = 0;
  staff->nBrackets = 0;
  staff->nStrokes = 0;
  staff->nChunks = 0;
  staff->capChunks = staff->capBrackets = staff->capReal = 0;
  return 1;
}
