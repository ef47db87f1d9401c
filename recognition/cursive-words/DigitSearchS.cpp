// The digit search S in its stages: arc pairs and three-arc eights, single chunks and strokes (the at
// sign, parentheses, nine, bars with what they make, three), the line from the digits found, small
// marks, pending dashes, stacked pairs and the dots left. Chunks of a rule's neighbourhood are reached
// only through the links that say they belong to the same stroke; divisions truncate toward zero.
#include "recognition/cursive-words/DigitSearchS.h"

#include <algorithm>
#include <cstdlib>

#include "base/RomBugs.h"
#include "recognition/cursive-words/ChunkConstruction.h"
#include "recognition/cursive-words/DigitSearchL.h"
#include "recognition/cursive-words/LowObjects.h"
#include "recognition/cursive-words/WordTraceApproximation.h"

namespace digit_search_s_cpp {
namespace {

// Proposes digits, brackets, signs and marks from the geometry of chunks and whole strokes, in
// seven stages that share one SS record. Answers go to the candidate class and mark their chunks
// as used, which keeps stages 1, 2 and 4 from starting on them again. Dashes and dots that cannot
// be settled yet go to the pending class, and stages 5 to 7 turn them into candidates or discard
// them. Stage 3 replaces the line by the mean of the digits found, so it has to run after the
// digit stages and before the small marks are measured against it.
constexpr int32_t kS0 = 0;
constexpr int32_t kS3 = 3;
constexpr int32_t kS5 = 5;
constexpr int32_t kS6 = 6;
constexpr int32_t kS7 = 7;
constexpr int32_t kS8 = 8;
constexpr int32_t kS9 = 9;
constexpr int32_t kSOpen = 10;
constexpr int32_t kSClose = 11;
constexpr int32_t kSPlus = 12;
constexpr int32_t kSDash = 13;
constexpr int32_t kSDot = 14;
constexpr int32_t kSColon = 15;
constexpr int32_t kSSlash = 16;
constexpr int32_t kSPercent = 17;
constexpr int32_t kSComma = 19;
constexpr int32_t kSAt = 20;

// The number's line as this search sees it: the staff's until the digits found replace it.
struct SLine {
  // After Stage3 replaces the line, H is exactly B - T; until then the three values are simply
  // copied from the staff.
  int32_t H;
  int32_t T;
  int32_t B;
};

// Passed as const nearly everywhere, yet the chunks' used marks can still be written through the
// pointer. Only Stage3 takes it as changeable, because it replaces the line.
struct SS {
  tag_CHUNK_STAFF* staff;
  LOBlock* lo;
  const tag_wapx_type* apx;
  tag_CHUNK* chunks;
  const tag_STK* strokes;
  long nStrokes;
  SLine line;
};

// A range of approximation points.
struct SRange {
  // Both ends are inclusive and in drawing order, ready to be handed to LO_Add.
  long first;
  long last;
};

// Takes the ordinal of a drawn chunk, not a chunk index, and goes through realInd. Null outside
// the range lets callers ask for i - 1 or i + 2 without checking; whether the result is in the
// same stroke still has to be tested through the links.
const tag_CHUNK* Real(const SS& s, long i) {
  if (i < 0 || i >= s.staff->nReal) return nullptr;
  int32_t k = s.staff->realInd[i];
  return k >= 0 && k < s.staff->nChunks ? &s.chunks[k] : nullptr;
}

const tag_CHUNK* Chunk(const SS& s, long k) {
  return k >= 0 && k < s.staff->nChunks ? &s.chunks[k] : nullptr;
}

const tag_CHUNK* Prev(const SS& s, const tag_CHUNK& c) {
  return Chunk(s, c.prev);
}

const tag_CHUNK* Next(const SS& s, const tag_CHUNK& c) {
  return Chunk(s, c.next);
}

long Index(const SS& s, const tag_CHUNK& c) {
  return &c - s.chunks;
}

bool Begins(const tag_CHUNK& c) {
  return c.prev < 0;
}

bool Ends(const tag_CHUNK& c) {
  return c.next < 0;
}

bool Down(const tag_CHUNK& c) {
  return c.type == kChunkDown;
}

bool Up(const tag_CHUNK& c) {
  return c.type == kChunkUp;
}

bool Stick(const tag_CHUNK& c) {
  return c.subCls == 301;
}

// Compares in 64 bits, as sixteen times arc2 could overflow 32.
bool FlatArc(const tag_CHUNK& c) {
  return c.cls == kClassArc && int64_t{c.chord2} >= 16 * int64_t{c.arc2};
}

bool Corner(const SS& s, long p) {
  return (s.apx[p].flags & kApxSharpCorner) != 0;
}

// The direction at a point that is no corner, else -1.
int32_t SingleDirection(const SS& s, long p) {
  // The -1 for a corner makes callers refuse the point through their test for a negative
  // direction.
  return Corner(s, p) ? -1 : (s.apx[p].dir & 0xFF);
}

const tag_STK* Stroke(const SS& s, long k) {
  return k >= 0 && k < s.nStrokes ? &s.strokes[k] : nullptr;
}

long StrokeChunks(const tag_STK& st) {
  return st.lastChunk - st.firstChunk + 1;
}

long StrokeFirst(const SS& s, const tag_STK& st) {
  return s.chunks[st.firstChunk].first;
}

long StrokeLast(const SS& s, const tag_STK& st) {
  return s.chunks[st.lastChunk].last;
}

SRange Whole(const SS& s, const tag_STK& st) {
  return {StrokeFirst(s, st), StrokeLast(s, st)};
}

// The chunk a point belongs to (the earlier one at a junction of two chunks).
long ChunkOfPoint(const SS& s, long p) {
  // The stored number counts from 1 and may be negative, so a value of -3 means chunk 2.
  return std::abs(s.apx[p].chunk) - 1;
}

// Marks the chunks a range of points covers: from the chunk of its first point (the next one when
// that point only ends the chunk before) to the chunk of its last point.
void S_MarkChunks(const tag_wapx_type* apx, tag_CHUNK* chunks, long nChunks, long first, long last,
                  int32_t mark) {
  // An empty or reversed range marks nothing.
  if (first < 0 || last < first) return;
  long from = std::abs(apx[first].chunk) - 1;
  // Example: a first point with -3 and a last point with 5 mark chunks 3 and 4. When the range is
  // a single point the step is left out, or nothing would be marked.
  if (apx[first].chunk < 0 && first < last) ++from;
  long to = std::abs(apx[last].chunk) - 1;
  for (long k = std::max(from, 0L); k <= to && k < nChunks; ++k)
    chunks[k].used = mark;
}

void Mark(const SS& s, SRange r, int32_t mark) {
  S_MarkChunks(s.apx, s.chunks, s.staff->nChunks, r.first, r.last, mark);
}

void MarkStroke(const SS& s, const tag_STK& st) {
  // Covers the whole stroke whatever range was answered, so that its remaining chunks are not
  // tried by later rules.
  for (long k = st.firstChunk; k <= st.lastChunk; ++k)
    s.chunks[k].used = kMarkUsed;
}

void Answer(const SS& s, SRange r, int32_t symbol, int32_t rule, int32_t mark = kMarkUsed) {
  // The rule number is stored as the object's parameter. Marking follows the range of points, so
  // chunks of the same strokes outside it stay free unless the caller also marks the stroke.
  LO_Add(s.lo, s.apx, kClassCandidate, r.first, r.last, kSearchSBase + symbol, rule);
  Mark(s, r, mark);
}

void Pending(const SS& s, SRange r, int32_t symbol, int32_t rule) {
  // Does not mark the chunks, unlike Answer. The callers mark the stroke themselves so that it is
  // not examined again.
  LO_Add(s.lo, s.apx, kClassPending, r.first, r.last, kSearchSBase + symbol, rule);
}

// Walks the objects of a class with the work class switched to it and back afterwards; visit answers
// false to stop the walk.
template <typename Visit>
void WalkClass(const SS& s, int32_t cls, Visit visit) {
  // The class in use is remembered so that a walk leaves the caller's selection as it was. The
  // visitor may recode the object it is given, which is how pending objects are retired.
  int32_t saved = LO_GetWorkClassID(s.lo);
  LO_SetWorkClass(s.lo, cls);
  tag_LOWOBJ* obj = nullptr;
  for (int more = LO_PickFirst(s.lo, &obj); more != 0; more = LO_PickNext(s.lo, &obj))
    if (!visit(obj)) break;
  if (saved != 0) {
    LO_SetWorkClass(s.lo, saved);
  } else if (SLowObjectClass* current = ClassRecord(s.lo, s.lo->workClass)) {
    *current = s.lo->work;
    // Reached when no class was selected before: the work record has just been copied to its class
    // and is then emptied.
    s.lo->work = SLowObjectClass{};
    s.lo->workClass = 0;
  }
}

// The chunk of the k-th (from 1) chunk of an object, or null.
const tag_CHUNK* ObjectChunk(const SS& s, const tag_LOWOBJ* obj, long k) {
  return Real(s, LO_GetRealChunkInd(s.lo, s.chunks, s.apx, obj, k));
}

const tag_CHUNK* ObjectLastChunk(const SS& s, const tag_LOWOBJ* obj) {
  return ObjectChunk(s, obj, LO_HowManyChunks(s.lo, obj));
}

// The chunk that carries the slash of a percent sign in a stroke of at most three chunks: its first
// when that goes down (no slash then in a stroke of three), else its second.
const tag_CHUNK* SlashChunk(const SS& s, const tag_STK& m) {
  // Strokes with more than three chunks give null, as does a single chunk that does not go down.
  long n = StrokeChunks(m);
  if (n > 3) return nullptr;
  const tag_CHUNK& first = s.chunks[m.firstChunk];
  if (Down(first)) return n == 3 ? nullptr : &first;
  return n >= 2 ? &s.chunks[m.firstChunk + 1] : nullptr;
}

// Whether chunk x is a slash standing between an upper (left) and a lower (right) piece.
bool SlashBetween(const tag_CHUNK& x, int32_t g, int32_t upperBottom, int32_t upperRight, int32_t lowerTop,
                  int32_t lowerLeft) {
  if (!Stick(x) && !FlatArc(x)) return false;
  // The slash may be only slightly wider than tall: a width of 80 needs a height of at least 70.
  if (x.width - x.height > x.width / 8) return false;
  // The slash must be at least half of g tall, come within g / 6 of both pieces vertically, and
  // reach from the lower piece's left edge to the upper piece's right edge.
  return 2 * x.height >= g && lowerTop - x.bottom <= g / 6 && x.top - upperBottom <= g / 6 &&
         x.right >= upperRight && x.left <= lowerLeft;
}

// ---------------------------------------------------------------------------------------------------
// Helpers of the arc pairs.

bool S_EvenPair(const SS& s, long i) {
  // The two chunks must be linked neighbours of similar height, with at most one small chunk on
  // either side of them in the stroke.
  const tag_CHUNK* a = Real(s, i);
  const tag_CHUNK* b = Real(s, i + 1);
  if (a == nullptr || b == nullptr || a->next != Index(s, *b)) return false;
  int32_t d = std::abs(a->height - b->height);
  int32_t m = std::max(a->height, b->height);
  // The heights may differ by 3/8 of the taller one: with m = 80, d = 30 gives 90 - 80 = 10 and
  // passes, while 31 fails.
  if (3 * d - m > m / 8) return false;
  if (!Ends(*b)) {
    const tag_CHUNK* c = Next(s, *b);
    if (c == nullptr || !Ends(*c) || (c->subCls != a->subCls && !Stick(*c)) || c->height > b->height)
      return false;
  }
  if (Begins(*a)) return true;
  const tag_CHUNK* p = Prev(s, *a);
  return p != nullptr && Begins(*p) && (p->subCls == a->subCls || Stick(*p)) && p->height <= a->height;
}

bool S_ZeroShape(const SS& s, long i) {
  const tag_CHUNK* a = Real(s, i);
  const tag_CHUNK* b = Real(s, i + 1);
  if (a == nullptr || b == nullptr) return false;
  int32_t W = a->right - b->left;
  int32_t hb = b->height;
  // The ring counts as closed when its end is not far to the right of its beginning and the second
  // side is not much taller than the first.
  if (b->xEnd - a->xBeg < W / 4 && hb - a->height < hb / 4 + hb / 8) return true;
  // Otherwise the sides are compared a quarter of the height above the bottom, where they must
  // still stand W / 4 apart. A narrow wedge fails here.
  int32_t y0 = b->bottom - hb / 4;
  if (a->bottom < y0) return false;
  return x_in_curve(s.apx, a, y0) - x_in_curve(s.apx, b, y0) >= W / 4;
}

// The turning sense of a ring stroke: the shape of the first chunk that is no stick among the chunk of
// its lowest point, the one after and the one before; 0 when all are sticks.
int32_t RingSense(const SS& s, const tag_STK& st) {
  long k = ChunkOfPoint(s, st.iBottom);
  for (long c : {k, k + 1, k - 1}) {
    if (c < st.firstChunk || c > st.lastChunk) continue;
    if (!Stick(s.chunks[c])) return s.chunks[c].subCls;
  }
  return 0;
}

bool RingOfSense(const SS& s, const tag_STK& st, int32_t sense) {
  // A ring has two to four chunks, each of the wanted sense or a stick. Sticks alone do not make
  // one.
  long n = StrokeChunks(st);
  if (n < 2 || n > 4) return false;
  bool any = false;
  for (long k = st.firstChunk; k <= st.lastChunk; ++k) {
    const tag_CHUNK& c = s.chunks[k];
    if (c.subCls == sense) {
      any = true;
    } else if (!Stick(c)) {
      return false;
    }
  }
  return any;
}

bool PercentThreeStrokes(const SS& s, long st, SRange* range) {
  long N = s.nStrokes;
  long leftIndex = -1;
  long rightIndex = -1;
  // The three strokes must be the last of the number. With five strokes, stroke 4 is taken as the
  // right ring and stroke 2 as the left one, and both give strokes 2, 3 and 4.
  if (st == N - 1 && st >= 2) {
    leftIndex = st - 2;
    rightIndex = st;
  } else if (st == N - 3) {
    leftIndex = st;
    rightIndex = N - 1;
  } else {
    return false;
  }
  const tag_STK& left = s.strokes[leftIndex];
  const tag_STK& right = s.strokes[rightIndex];
  const tag_STK& m = s.strokes[leftIndex + 1];
  const tag_CHUNK* x = SlashChunk(s, m);
  if (x == nullptr) return false;
  // g is the line's height, or the vertical gap between the rings when that is larger, so widely
  // spaced rings ask for a longer slash.
  int32_t g = std::max(s.line.H, right.top - left.bottom);
  if (!SlashBetween(*x, g, left.bottom, left.right, right.top, right.left)) return false;
  // The sense is read from the ring that started the search, and the other ring has to turn the
  // same way.
  int32_t sense = RingSense(s, s.strokes[st]);
  if (sense == 0) return false;
  const tag_STK& other = st == leftIndex ? right : left;
  if (!RingOfSense(s, other, sense)) return false;
  if (left.bottom - right.top > right.height / 2) return false;
  *range = {StrokeFirst(s, m), StrokeLast(s, right)};
  return true;
}

bool PercentTwoStrokes(const SS& s, long st, SRange* range) {
  const tag_STK& P = s.strokes[st - 1];
  const tag_STK& C = s.strokes[st];
  // Here the first ring and the slash share stroke P, and C is the second ring. For P 90 tall, C
  // may be at most 60 tall and must start at least 30 below P's top.
  if (3 * C.height / 2 > P.height || P.height / 3 > C.top - P.top) return false;
  long xi = P.lastChunk;
  // A last chunk that does not go down is accepted as a small flick only if the chunk before it is
  // at least four times as tall; that one is then the slash.
  if (!Down(s.chunks[xi])) {
    if (xi == P.firstChunk || s.chunks[xi - 1].height < 4 * s.chunks[xi].height) return false;
    --xi;
  }
  const tag_CHUNK& X = s.chunks[xi];
  if (P.height - X.height > P.height / 6) return false;
  long pFirst = StrokeFirst(s, P);
  long k = 0;
  if (xi == P.firstChunk) {
    if (X.subCls != 501 || X.lastBr < 0) return false;
    // The stroke's own first two points stand for the approximation's points 0 and 1.
    if (P.iBottom <= pFirst + 1) return false;
    // k becomes the point where the first ring gives way to the slash. It has to lie before the
    // bottom point, otherwise the stroke's second point is used.
    k = s.staff->brackets[X.lastBr].first;
    if (k >= P.iBottom) k = pFirst + 1;
  } else {
    if (xi - P.firstChunk > 5) return false;
    if (X.cls == kClassStraight) {
      k = X.first;
    } else {
      if (X.subCls != 501 && X.subCls != 401) return false;
      k = X.iBottom - 1;
      if (k >= X.iTop) {
        // Back to the nearest point high enough; the approximation's first point when none is.
        int32_t limit = X.top + X.height / 4;
        while (k > 0 && s.apx[k].y >= limit)
          --k;
      }
      k = std::max(k, 0L);
    }
  }
  // The ring must run over into the slash near the slash's top, within an eighth of P's height.
  if (s.apx[k].y - X.top > P.height / 8) return false;
  tag_BOX G{};
  // The box of the points up to k is the first ring. The max keeps the range from running
  // backwards.
  GetBox(s.apx, pFirst, std::max(k, pFirst), &G);
  if (G.bottom - G.top > 2 * C.height) return false;
  // The ring has to sit in the upper part of the stroke: for P 80 tall its bottom lies at least 35
  // above P's, as 80 - 70 = 10 just passes.
  if (P.height + 2 * (G.bottom - P.bottom) > P.height / 8) return false;
  range->first = pFirst;
  range->last = StrokeLast(s, C);
  if (st >= 2) {
    const tag_STK& e = s.strokes[st - 2];
    // A small stroke before P, higher up and about as tall as C, is taken into the sign as well.
    if (2 * e.height - X.height < X.height / 8 && e.bottom - C.top < C.height / 3 &&
        std::abs(C.height - e.height) < C.height / 4)
      range->first = StrokeFirst(s, e);
  }
  return true;
}

bool S_Percent(const SS& s, long i, SRange* range) {
  const tag_CHUNK* c = Real(s, i);
  if (c == nullptr) return false;
  // Stroke 0 is refused because the two-stroke form reads the stroke before this one.
  long st = c->stroke;
  if (st <= 0 || st >= s.nStrokes) return false;
  if (PercentThreeStrokes(s, st, range)) return true;
  return st == s.nStrokes - 1 && PercentTwoStrokes(s, st, range);
}

// The even-pair decision: a percent sign when the pair is the ring of one, else a zero when shaped so.
bool EvenPairDecision(const SS& s, long pairFirst, long percentAt, SRange range, int32_t mark,
                      bool zeroShape) {
  if (!S_EvenPair(s, pairFirst)) return false;
  SRange percent{};
  // The percent sign is asked first, because each of its rings would also pass as a zero. True
  // means that something was answered; on false nothing was added or marked.
  if (S_Percent(s, percentAt, &percent)) {
    Answer(s, percent, kSPercent, 1, mark);
    return true;
  }
  if (zeroShape && !S_ZeroShape(s, pairFirst)) return false;
  Answer(s, range, kS0, 1, mark);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Stage 1: arcs.

bool EightOfThreeArcs(const SS& s, const tag_CHUNK& c) {
  // Three linked arcs of the same sense, the middle one tallest, with the outer two forming the
  // upper and lower loops and at most one small extra chunk beyond each.
  if (c.subCls != 402) return false;
  const tag_CHUNK* p = Prev(s, c);
  const tag_CHUNK* n = Next(s, c);
  if (p == nullptr || n == nullptr || p->subCls != 402 || n->subCls != 402) return false;
  int32_t h = c.height;
  if (p->height > h - h / 8 || n->height > h - h / 8) return false;
  if (s.strokes[c.stroke].width > h + h / 8) return false;
  if (n->top - p->bottom > h / 10 + 1) return false;
  if (std::abs(n->height - p->height) > h / 3 + h / 10) return false;
  // For h = 80 each outer arc may be at most 60 tall; the limit of 70 above is the looser one.
  if (3 * n->height / 2 > h + h / 8 || 3 * p->height / 2 > h + h / 8) return false;
  // a and b are the points that show how far each loop comes back to the left. Extra chunks at the
  // ends may move them further left.
  long a = p->iLeft <= p->iBottom ? p->iLeft : p->first;
  long b = n->iRight <= n->iLeft ? n->iLeft : n->last;
  SRange r{p->first, n->last};
  if (const tag_CHUNK* pp = Prev(s, *p)) {
    if (!Begins(*pp) || (!Stick(*pp) && pp->subCls != 402) || pp->height > p->height) return false;
    r.first = pp->first;
    if (pp->left < s.apx[a].x) a = pp->iLeft;
  }
  if (const tag_CHUNK* nn = Next(s, *n)) {
    if (!Ends(*nn) || (!Stick(*nn) && nn->subCls != 402) || nn->height > n->height) return false;
    r.last = nn->last;
    if (nn->left < s.apx[b].x) b = nn->iLeft;
  }
  int32_t W = std::max(p->right, n->right) - c.left;
  // Both loops must come back to within 5/8 of the width from the middle arc's left edge, 50 for a
  // width of 80. Otherwise the loops are open.
  int32_t lim = W / 2 + W / 8;
  if (s.apx[a].x - c.left > lim || s.apx[b].x - c.left > lim) return false;
  Mark(s, r, kMarkUsed);
  // The result goes to a class of its own instead of the candidates, so Stage3 does not count it
  // in the line.
  LO_Add(s.lo, s.apx, kClassEightArcs, r.first, r.last, kSearchSBase + kS8, 0);
  return true;
}

// 1.2: c closes a pair of counter-clockwise arcs with the chunk before it. Done when it answered.
bool PairWithPrevious(const SS& s, long i, const tag_CHUNK& c) {
  const tag_CHUNK* p = Real(s, i - 1);
  if (p == nullptr || p->next != Index(s, c) || p->subCls != 402 || c.subCls != 402) return false;
  int32_t hp = p->height;
  int32_t hc = c.height;
  // The second arc may be up to a quarter lower than the first, and there is no limit here on its
  // being taller.
  if (hp - hc > hp / 4) return false;
  const tag_CHUNK* pp = Prev(s, *p);
  if (pp != nullptr && (!Begins(*pp) || 2 * pp->height > hp || (pp->subCls != 402 && !Stick(*pp))))
    return false;
  const tag_CHUNK* nn = Next(s, c);
  if (nn != nullptr && (nn->height > hc || (nn->subCls != 402 && !Stick(*nn)))) return false;
  int32_t d = p->right - c.left;
  // d is the ring's width. A ring too narrow, or with a corner where the two arcs meet, is
  // refused.
  if (d < hp / 5 || Corner(s, p->last)) return false;
  // xl and xr are the places where the ring's outline begins and ends, taken from the extra chunks
  // when there are any. The beginning may lie at most d / 2 to the right of the end.
  int32_t xl = pp != nullptr ? pp->left : p->xBeg;
  int32_t xr = nn != nullptr ? nn->right : c.xEnd;
  if (d < 2 * (xl - xr)) return false;
  SRange range{StrokeFirst(s, s.strokes[p->stroke]), StrokeLast(s, s.strokes[c.stroke])};
  // A nine offered inside the pair; with these limits it answers only for a pair a few points tall.
  int32_t drop = p->bottom - c.bottom;
  if (hp >= 3 * hc / 2 && hp / 3 <= drop && drop <= hp / 6) {
    Answer(s, range, kS9, 1, kMarkPair);
    return true;
  }
  // The chunks get kMarkPair instead of kMarkUsed, and the shape test for a zero is asked for as
  // well.
  return EvenPairDecision(s, i - 1, i, range, kMarkPair, true);
}

// The loop-ends veto of 1.3: both ends of the pair start steeply down at their tops, far apart.
bool LoopEndsVeto(const SS& s, const tag_CHUNK& c, const tag_CHUNK& n, int32_t d, bool clockwise) {
  int32_t hc = c.height;
  if (c.first != c.iTop || n.last != n.iTop) return false;
  // The clockwise flag only mirrors the horizontal differences, so one set of limits serves both
  // senses.
  int32_t apart = clockwise ? n.xEnd - c.xBeg : c.xBeg - n.xEnd;
  if (apart <= 3 * d / 4) return false;
  // Outside RomBugFixed the difference between the tops is taken as 0, so this test then stops
  // only chunks under 4 units tall.
  int32_t topDifference = RomBugFixed() ? std::abs(c.top - n.top) : 0;
  if (topDifference >= hc / 4) return false;
  const tag_wapx_type* apx = s.apx;
  int32_t dy1 = apx[c.first + 1].y - apx[c.first].y;
  int32_t dy2 = apx[n.last - 1].y - apx[n.last].y;
  int32_t dx1 = clockwise ? apx[c.first + 1].x - apx[c.first].x : apx[c.first].x - apx[c.first + 1].x;
  int32_t dx2 = clockwise ? apx[n.last].x - apx[n.last - 1].x : apx[n.last - 1].x - apx[n.last].x;
  // Both ends have to fall by more than a sixth of the height and more than they move sideways:
  // the shape is open at the top like a cup, not a ring.
  return hc / 6 < dy1 && hc / 6 < dy2 && dx1 < dy1 && dx2 < dy2;
}

// kEvenPair asks the caller to try the pair as a zero or percent sign; kAnswered means a candidate
// has been added.
enum class STest { kAnswered, kEvenPair, kNothing };

// The six-or-eight test of a counter-clockwise pair c, n (q the chunk after n, or null).
STest SixOrEightCCW(const SS& s, long i, const tag_CHUNK& c, const tag_CHUNK& n, const tag_CHUNK* q,
                    SRange range) {
  int32_t hc = c.height;
  int32_t hn = n.height;
  // The closing arc must be clearly smaller than the body but not tiny: for hc = 80, hn runs from
  // 18 to 47.
  if (3 * hn / 2 > hc - hc / 8 || hc - 4 * hn > hc / 8) return STest::kEvenPair;
  if (q != nullptr) {
    // A corner at the start of the chunk after gives -1 and sends the pair to the even test.
    int32_t dq = SingleDirection(s, q->first);
    if (q->height > 2 * hn || dq < 0 || !direct_suits(dq, 4, 10)) return STest::kEvenPair;
  }
  int32_t xq = q != nullptr ? q->left : n.xEnd;
  int32_t W = n.right - c.left;
  // The outline must end well to the left so that the lower loop is closed: within 45 of the
  // body's left edge for a width of 80.
  if (2 * (xq - c.left) - W > W / 8) return STest::kEvenPair;
  if (Begins(c)) {
    Answer(s, range, kS6, 1);
    return STest::kAnswered;
  }
  const tag_CHUNK* p = Real(s, i - 1);
  if (p == nullptr || p->next != Index(s, c) || !Begins(*p) || 2 * p->height > hc) return STest::kEvenPair;
  // A lead that turns clockwise or runs to the right may be the top of an 8. A large gap between
  // it and the lower loop means that the top never closes, which leaves a 6.
  if (p->subCls == 401 || (Stick(*p) && direct_suits(p->dir, 15, 18))) {
    int32_t g = n.top - p->bottom;
    if (g >= hc / 4 && (g >= hc / 3 || p->width <= hc / 4)) {
      Answer(s, range, kS6, 1);
      return STest::kAnswered;
    }
    if (Stick(*p) && c.xBeg < p->right && 3 * hn / 2 < p->height) return STest::kEvenPair;
    // For an 8, the loop's top must be at its end, or else be no corner and lie within hc / 8 of
    // its beginning.
    if (n.iTop != n.last && (Corner(s, n.iTop) || std::abs(s.apx[n.iTop].x - n.xBeg) > hc / 8 ||
                             std::abs(s.apx[n.iTop].y - n.yBeg) > hc / 8))
      return STest::kEvenPair;
    Answer(s, range, kS8, 1);
    return STest::kAnswered;
  }
  Answer(s, range, kS6, 1);
  return STest::kAnswered;
}

// The mirrored test of a clockwise pair c, n (q the chunk before c, or null).
STest SixOrEightCW(const SS& s, long i, const tag_CHUNK& c, const tag_CHUNK& n, const tag_CHUNK* q,
                   SRange range) {
  int32_t hc = c.height;
  int32_t hn = n.height;
  // In this sense the small arc comes first and the tall one after it. For hn = 80, hc runs from
  // 18 to 60, a wider range than in the other sense.
  if (3 * hc / 2 - hn > hn / 8 || hn - 4 * hc > hn / 8) return STest::kEvenPair;
  if (q != nullptr) {
    int32_t dc = SingleDirection(s, c.first);
    if (q->height - hc > hn / 8 || dc < 0 || !direct_suits(dc, 16, 20)) return STest::kEvenPair;
  }
  int32_t xq = q != nullptr ? q->left : c.xBeg;
  int32_t W = c.right - n.left;
  if (2 * (xq - n.left) - W > W / 8) return STest::kEvenPair;
  if (Ends(n)) {
    Answer(s, range, kS6, 1);
    return STest::kAnswered;
  }
  const tag_CHUNK* m = Real(s, i + 2);
  if (m == nullptr || n.next != Index(s, *m)) return STest::kEvenPair;
  // A nine offered for a tail below the pair; with these limits it answers only for tiny ink.
  if (m->subCls == 401 || Stick(*m)) {
    int32_t span = m->bottom - c.top;
    int32_t drop = m->bottom - c.bottom;
    if (Ends(*m) && span / 3 <= drop && drop <= span / 6) {
      Answer(s, range, kS9, 1);
      return STest::kAnswered;
    }
  }
  if (!Ends(*m) || 2 * m->height > hn) return STest::kEvenPair;
  if (m->subCls == 402 || (Stick(*m) && direct_suits(m->dir, 6, 9))) {
    // g is the open space between the tail's bottom and the small loop's top. When it is large the
    // upper part stays open and the shape is a 6; otherwise it may be an 8.
    int32_t g = c.top - m->bottom;
    if (g >= hn / 4 && (g >= hn / 3 || m->width <= hn / 4)) {
      Answer(s, range, kS6, 1);
      return STest::kAnswered;
    }
    if ((Stick(*m) && n.xEnd < m->right) || 3 * hc / 2 < m->height) return STest::kEvenPair;
    bool topNearBegin = !Corner(s, c.iTop) && std::abs(s.apx[c.iTop].x - c.xBeg) <= hn / 8 &&
                        std::abs(s.apx[c.iTop].y - c.yBeg) <= hn / 8;
    if (c.first == c.iTop || topNearBegin) {
      Answer(s, range, kS8, 1);
      return STest::kAnswered;
    }
    return STest::kEvenPair;
  }
  Answer(s, range, kS6, 1);
  return STest::kAnswered;
}

void PairWithNext(const SS& s, long i, const tag_CHUNK& c) {
  const tag_CHUNK* n = Real(s, i + 1);
  if (n == nullptr || c.next != Index(s, *n)) return;
  // Answers cover the whole stroke, including the small chunks around the pair.
  SRange range = Whole(s, s.strokes[c.stroke]);
  // The fallback for an undecided pair. S_ZeroShape is not consulted here, because the distance
  // between the ends has already been limited.
  auto even = [&] { EvenPairDecision(s, i, i, range, kMarkUsed, false); };
  if (c.subCls == 402) {
    if (n->subCls != 402 && !Stick(*n)) return;
    int32_t d = n->right - c.left;
    const tag_CHUNK* pc = Prev(s, c);
    const tag_CHUNK* nn = Next(s, *n);
    int32_t xl = pc != nullptr ? pc->right : c.xBeg;
    int32_t xr = nn != nullptr ? nn->left : n->xEnd;
    if (LoopEndsVeto(s, c, *n, d, false)) return;
    // The end may lie at most d / 2 to the right of the beginning, otherwise the ring is too open
    // for any of these symbols.
    if (2 * (xr - xl) > d) return;
    if (Ends(*n)) {
      // With nothing after it, a stick cannot close the ring, so only a second arc of the same
      // sense goes on.
      if (n->subCls != 402) return;
      if (SixOrEightCCW(s, i, c, *n, nullptr, range) == STest::kEvenPair) even();
      return;
    }
    const tag_CHUNK* q = Real(s, i + 2);
    if (q != nullptr && n->next == Index(s, *q) && n->subCls == 402 && Ends(*q) &&
        (q->subCls == 402 || Stick(*q))) {
      if (SixOrEightCCW(s, i, c, *n, q, range) == STest::kEvenPair) even();
      return;
    }
    even();
    return;
  }
  if (c.subCls == 401) {
    // The first arc may be at most twice as tall as the second. From here on the rules are the
    // mirror of those above, with the chunk before c in the part of q.
    if (n->subCls != 401 || c.height > 2 * n->height) return;
    int32_t d = c.right - n->left;
    const tag_CHUNK* pc = Prev(s, c);
    const tag_CHUNK* nn = Next(s, *n);
    int32_t xl = pc != nullptr ? pc->left : c.xBeg;
    int32_t xr = nn != nullptr ? nn->right : n->xEnd;
    if (LoopEndsVeto(s, c, *n, d, true)) return;
    if (2 * (xl - xr) > d) return;
    const tag_CHUNK* q = nullptr;
    if (!Begins(c)) {
      q = Real(s, i - 1);
      if (q == nullptr || q->next != Index(s, c) || (q->subCls != 401 && !Stick(*q)) || !Begins(*q)) {
        even();
        return;
      }
    }
    if (SixOrEightCW(s, i, c, *n, q, range) == STest::kEvenPair) even();
  }
}

void Stage1(const SS& s) {
  WalkClass(s, kClassArc, [&](tag_LOWOBJ* obj) {
    // From here i is the ordinal among drawn chunks, which is what Real and the pair rules expect.
    long i = LO_GetRealChunkInd(s.lo, s.chunks, s.apx, obj, 1);
    const tag_CHUNK* cp = Real(s, i);
    if (cp == nullptr) return true;
    const tag_CHUNK& c = *cp;
    if (c.used != 0 || !Down(c)) return true;
    // The three-arc eight goes first, because its middle arc would otherwise be taken for one side
    // of a pair.
    if (EightOfThreeArcs(s, c)) return true;
    if (!Begins(c)) {
      if (PairWithPrevious(s, i, c)) return true;
      const tag_CHUNK* p = Real(s, i - 1);
      // A chunk before c is tolerated only if it opens the stroke, is no taller than c and is
      // either a stick or of the same subclass.
      if (p == nullptr || !Begins(*p) || p->height > c.height || (p->subCls != obj->code && !Stick(*p)))
        return true;
    }
    PairWithNext(s, i, c);
    return true;
  });
}

// ---------------------------------------------------------------------------------------------------
// Stage 2: single chunks and strokes.

bool Tiny(const tag_CHUNK* neighbour, int32_t h) {
  // Needs a neighbour that exists; TinyEnds checks for null before each call.
  return neighbour->height <= h / 6 && neighbour->width <= h / 6;
}

// A previous chunk, if any, is tiny and begins the stroke; a next chunk, if any, is tiny and ends it.
bool TinyEnds(const SS& s, const tag_CHUNK& c) {
  const tag_CHUNK* p = Prev(s, c);
  const tag_CHUNK* n = Next(s, c);
  if (p != nullptr && (!Tiny(p, c.height) || !Begins(*p))) return false;
  return n == nullptr || (Tiny(n, c.height) && Ends(*n));
}

SRange WithTinyEnds(const SS& s, const tag_CHUNK& c) {
  // Takes in whatever neighbours there are, so it is meant to be called only after TinyEnds has
  // accepted the chunk.
  const tag_CHUNK* p = Prev(s, c);
  const tag_CHUNK* n = Next(s, c);
  return {p != nullptr ? p->first : c.first, n != nullptr ? n->last : c.last};
}

bool AtSign(const SS& s, const tag_CHUNK& c) {
  if (!Begins(c) || Ends(c)) return false;
  const tag_STK& S = s.strokes[c.stroke];
  long L = S.lastChunk;
  // A closing upward flick is left out of the shape if it is no taller than the chunk before it.
  // It still belongs to the range that is answered.
  if (Up(s.chunks[L])) {
    if (L - 1 < S.firstChunk || s.chunks[L - 1].height < s.chunks[L].height) return false;
    --L;
  }
  long ci = Index(s, c);
  long n = L - ci;
  if (n < 2 || n > 5) return false;
  if (n == 2) {
    // Under the handheld's behaviour the chunk's kind is compared with 701, which it never is.
    int32_t shape = RomBugFixed() ? c.subCls : c.type;
    if (Up(c) || shape != 701) return false;
  }
  if (n == 5 && !Up(c)) return false;
  const tag_CHUNK& l = s.chunks[L];
  const tag_CHUNK& l1 = s.chunks[L - 1];
  // The last two chunks must both turn counter-clockwise: they form the outer ring, and the chunks
  // before them the inner letter.
  if (l.subCls != 402 || l1.subCls != 402) return false;
  tag_BOX R{};
  DefRectForChunks(s.chunks, s.apx, ci, L - 2, &R);
  int32_t d = l1.right - l.left;
  int32_t hL = l.height;
  if (2 * d < hL || d > 3 * hL || 3 * hL < s.line.H) return false;
  // The inner part's box may stick out of the ring by an eighth of its width at the sides and a
  // sixth of its height at the top.
  if (l.left - R.left > d / 8 || l.yBeg - R.top > hL / 6 || R.right - l1.right > d / 8) return false;
  Answer(s, Whole(s, S), kSAt, 20);
  MarkStroke(s, S);
  return true;
}

bool OpenParenthesis(const SS& s, const tag_CHUNK& c) {
  if (s.staff->nReal < 4) return false;
  int32_t h = c.height;
  // An opening parenthesis is at least as tall as the line and narrower than it is tall.
  if (h < s.line.H || c.width >= h || !Down(c) || c.subCls != 402) return false;
  if (find_direct_backward(s.apx, c.last, 0, 0, h / 6) < 12) return false;
  // The zero test protects the division two steps further down. A leftmost point that is also the
  // top or the bottom means a slant, not a bow.
  if (c.arc2 == 0 || c.iTop == c.iLeft || c.iBottom == c.iLeft) return false;
  if (!TinyEnds(s, c)) return false;
  // Above 49 the arc is too flat and counts as a straight stroke.
  if (c.chord2 / c.arc2 > 49) return false;
  Answer(s, WithTinyEnds(s, c), kSOpen, 32);
  return true;
}

bool CloseParenthesis(const SS& s, long i, const tag_CHUNK& c) {
  if (i <= 0 || c.stroke <= 0) return false;
  int32_t h = c.height;
  int32_t w = c.width;
  if (c.subCls != 401 || s.line.H > h || w > h || c.yEnd - c.yBeg < h / 2) return false;
  const tag_STK& P = s.strokes[c.stroke - 1];
  // The stroke before must fit beside the parenthesis: not much taller, and reaching neither far
  // below nor far above it.
  if (P.height - h > h / 6 || P.bottom - c.bottom > h / 6 || c.top - P.top > h / 6) return false;
  if (c.iBottom == c.iRight || !TinyEnds(s, c)) return false;
  long r = c.iRight;
  int32_t dy = s.apx[r].y - c.top;
  // A bulge at or below roughly the middle is accepted at once: for h = 80 the rightmost point
  // lies 35 or more below the top.
  bool accept = h - 2 * dy <= h / 8;
  if (!accept) {
    int32_t tolerance = 5;
    // With the bulge in about the upper third (dy up to 29 for h = 80) the shape resembles a 7, so
    // the turn allowed is smaller and at least two points must follow.
    if (3 * dy - h < h / 10) {
      if (c.last - r < 2) return false;
      tolerance = 4;
    }
    int32_t before = find_direct_backward(s.apx, r, 0, 0, w / 4);
    int32_t after = find_direct_forward(s.apx, c.last + 1, r, 0, 0, w / 4);
    // A sharp change of direction at the rightmost point is the corner of a digit, not a bow.
    if (distance_between_directions(before, after) >= tolerance) return false;
    int32_t e = find_direct_forward(s.apx, r + 1, c.first, w / 2 - w / 8, 0, 0);
    if (!direct_suits(e, 17, 19)) {
      accept = true;
    } else {
      int32_t f = find_direct_backward(s.apx, c.last, w / 3, 0, h / 2);
      // When the chunk starts off to the right, its end has to run back in nearly the opposite
      // direction; adding 12 reverses a direction.
      accept = f < 12 && distance_between_directions(e, f + 12) < 3;
    }
  }
  if (!accept) return false;
  SRange r2 = WithTinyEnds(s, c);
  LO_Add(s.lo, s.apx, kClassCandidate, r2.first, r2.last, kSearchSBase + kSClose, 32);
  // Only the bow itself is marked. The tiny end chunks inside the range stay unmarked.
  s.chunks[Index(s, c)].used = kMarkUsed;
  return true;
}

bool Nine(const SS& s, long i, const tag_CHUNK& c) {
  if (!Up(c) || c.subCls != 401 || Ends(c)) return false;
  const tag_CHUNK* n = Real(s, i + 1);
  if (n == nullptr || c.next != Index(s, *n) || n->subCls != 401) return false;
  // The loop's rising side is at most 2/3 and at least 1/5 of the falling side: 18 to 60 for a
  // falling side of 90.
  if (c.height > 2 * n->height / 3 || n->height > 5 * c.height) return false;
  int32_t d = n->right - c.left;
  const tag_CHUNK* p = Begins(c) ? nullptr : Real(s, i - 1);
  if (!Begins(c)) {
    if (p == nullptr || !Begins(*p) || p->height > c.height || (p->subCls != 401 && !Stick(*p)) ||
        d < p->width)
      return false;
  }
  if (!Ends(*n)) {
    const tag_CHUNK* m = Real(s, i + 2);
    if (m == nullptr || n->next != Index(s, *m) || !Ends(*m) || 3 * m->height > n->height) return false;
    // A wide hook running to the right at the foot rules the nine out.
    if (3 * m->width > d && direct_suits(m->dir, 14, 19)) return false;
  }
  // k is the point on the loop's left part that shows how near it comes to the falling side. Which
  // point serves depends on how the stroke begins.
  long k = 0;
  if (p != nullptr && p->top > c.top) {
    k = p->iRight;
  } else if (c.iLeft <= c.iRight) {
    k = c.iBottom;
    if (s.apx[k].x < c.xBeg) k = c.first;
  } else {
    k = c.iRight;
  }
  // The loop must be nearly closed at that height: with d = 80 the gap has to be under 35.
  if (2 * (x_in_curve(s.apx, n, s.apx[k].y) - s.apx[k].x) >= d - d / 8) return false;
  const tag_STK& S = s.strokes[c.stroke];
  Answer(s, Whole(s, S), kS9, 9);
  MarkStroke(s, S);
  return true;
}

bool IsBar(const SS& s, const tag_STK& S) {
  int32_t H = s.line.H;
  // For H = 60 a bar is at most 19 tall and at least 11 wide, with its height no more than 2/3 of
  // its width.
  if (3 * S.height > 2 * S.width || 3 * S.height >= H || S.width <= H / 6 || StrokeChunks(S) > 3)
    return false;
  if (StrokeChunks(S) == 1) return true;
  // In a bar of several chunks at least one has to be wide and flat by itself; a zigzag of small
  // pieces is not enough.
  for (long k = S.firstChunk; k <= S.lastChunk; ++k) {
    const tag_CHUNK& c = s.chunks[k];
    if (c.width > H / 6 && 3 * c.height <= 2 * c.width) return true;
  }
  return false;
}

bool S_FiveBody(const SS& s, const tag_STK& body, const tag_STK& bar) {
  int32_t h = body.height;
  // Finds the chunk t that holds the body's top. formA means that the body is drawn downwards from
  // there; without it the body is drawn upwards and ends at the top.
  const tag_CHUNK& first = s.chunks[body.firstChunk];
  long topChunk = ChunkOfPoint(s, body.iTop);
  long t = -1;
  bool formA = false;
  bool second = false;
  if (body.iTop == first.last && first.next >= 0 && !Up(s.chunks[first.next])) {
    t = first.next;
    formA = true;
    // The short chunk leading up to the top is not counted in n below.
    second = true;
  } else if (topChunk == body.firstChunk && Down(first)) {
    t = body.firstChunk;
    formA = true;
  } else if (topChunk == body.lastChunk && Up(s.chunks[body.lastChunk])) {
    t = body.lastChunk;
  } else {
    return false;
  }
  const tag_CHUNK& tc = s.chunks[t];
  long n = StrokeChunks(body) - (second ? 1 : 0);
  // The top chunk covers less than about three quarters of the body, so the belly has to be a
  // separate chunk two places further on, which only a downward body can have.
  if (h - tc.height >= h / 4) {
    if (!formA || n < 3 || t + 2 > body.lastChunk) return false;
    const tag_CHUNK& belly = s.chunks[t + 2];
    // Under the handheld's behaviour the top is added rather than taken off.
    int32_t reach = RomBugFixed() ? belly.bottom - tc.top : belly.bottom + tc.top;
    if (h - reach > h / 8 || belly.subCls != 401 || belly.top - tc.top < tc.height / 3) return false;
    if (Ends(belly)) return true;
    return s.chunks[t + 3].height <= belly.height;
  }
  if (n > 2) return false;
  const tag_wapx_type& top = s.apx[body.iTop];
  // Subclass 702 needs stricter proof: the bar begins close to the top point and at nearly the
  // same height.
  if (tc.subCls == 702) {
    if (std::abs(bar.left - top.x) > bar.width / 8) return false;
    if (!Corner(s, body.iTop) && (top.flags & 1) == 0) return false;
    int32_t barY = s.apx[bar.iLeft].y;
    // For h = 80 the bar's left point may lie up to 28 above the body's top or 10 below it.
    if (body.top - barY > h / 4 + h / 10 || barY - body.top > h / 8) return false;
  } else if (tc.cls == kClassArc) {
    if (s.apx[tc.iTop].x - bar.left > bar.width / 4) return false;
    // Drawn upwards, the same belly turns the other way, so the expected subclass changes with
    // formA.
    if (tc.subCls != (formA ? 401 : 402)) return false;
  } else if (tc.subCls != 501) {
    return false;
  }
  if (n == 2) {
    const tag_CHUNK& other = s.chunks[formA ? body.lastChunk : body.firstChunk];
    return 2 * other.height <= tc.height;
  }
  return true;
}

bool S_FiveWithBar(const SS& s, const tag_STK& body, const tag_STK& bar) {
  int32_t h = body.height;
  int32_t w = body.width;
  int32_t H = s.line.H;
  // The direction is taken from the body's foot, straight below its top point, to the bar's left
  // point. The bar has to lie nearly overhead.
  int32_t toBar = GetDirection(s.apx[body.iTop].x, body.bottom, bar.left, s.apx[bar.iLeft].y);
  if (direct_suits(toBar, 2, 20)) return false;
  if (body.right < bar.left || 2 * w > 3 * h || h > 4 * w || H > 3 * w) return false;
  if (2 * (body.right - bar.right) > 3 * H || bar.left - body.left > H) return false;
  int32_t d = body.top - bar.bottom;
  // For h = 60 the bar may float up to 26 above the body's top or dip 15 below it.
  if (d > h / 3 + h / 10 || d < -(h / 4)) return false;
  long span = StrokeLast(s, body) - StrokeFirst(s, body);
  // Bodies with fewer than 4 or more than 15 steps between points are too simple or too winding
  // for a five.
  if (StrokeChunks(body) > 5 || span < 4 || span > 15) return false;
  return S_FiveBody(s, body, bar);
}

bool S_CrossesBar(const SS& s, const tag_STK& V, const tag_STK& bar) {
  if (StrokeChunks(V) != 1) return false;
  const tag_CHUNK& C = s.chunks[V.firstChunk];
  if (C.cls != kClassArc && C.cls != kClassStraight) return false;
  if (3 * V.width > 2 * V.height || bar.width > 2 * V.height) return false;
  // The widest chunk stands for the bar, so that hooks at its ends do not spoil the shape test.
  long widest = bar.firstChunk;
  for (long k = bar.firstChunk + 1; k <= bar.lastChunk; ++k)
    if (s.chunks[k].width > s.chunks[widest].width) widest = k;
  const tag_CHUNK& Bb = s.chunks[widest];
  if (!Stick(Bb) && Bb.cls != kClassArc) return false;
  if (2 * bar.height - bar.width > bar.width / 6 || 2 * Bb.height - Bb.width > Bb.width / 6) return false;
  if (3 * bar.height > V.height) return false;
  if (V.right > bar.right || bar.left > V.left) return false;
  int32_t xm = (V.left + V.right) / 2;
  // The bar must reach at least a quarter of its width to either side of the upright's middle.
  if (bar.right < xm + bar.width / 4 || bar.left > xm - bar.width / 4) return false;
  if (bar.bottom > V.bottom || V.top > bar.top) return false;
  int32_t ym = (bar.top + bar.bottom) / 2;
  // The upright must go on for a third of its height below the bar and a quarter above it, which
  // sets a cross apart from a T.
  if (ym + V.height / 3 > V.bottom || V.top > ym - V.height / 4) return false;
  // A falling counter-clockwise arc whose end has turned past the chunk's overall direction is not
  // a plus sign's upright.
  return !(Down(C) && C.subCls == 402 && find_direct_backward(s.apx, C.last, 0, 0, V.height / 8) > C.dir);
}

bool SevenOfBar(const SS& s, long si, const tag_STK& S) {
  if (si <= 0) return false;
  // The stroke before is taken as the digit's body and S as the short bar drawn across its stem.
  const tag_STK& T = s.strokes[si - 1];
  long nT = StrokeChunks(T);
  if (nT > 2) return false;
  const tag_CHUNK& C0 = s.chunks[T.firstChunk];
  const tag_CHUNK& C1 = s.chunks[T.lastChunk];
  int32_t H = s.line.H;
  // A first chunk counts as the lead to the top only when it is at most a third as tall as the
  // stem.
  if (nT == 2 && 3 * C0.height > C1.height) return false;
  if (!Down(C1) || (C1.subCls != 401 && !(nT == 2 && Stick(C1)))) return false;
  if (T.right < S.left || S.left - T.left > H) return false;
  int32_t barY = s.apx[S.iLeft].y;
  int32_t toBar = GetDirection(s.apx[T.iBottom].x, T.bottom, S.left, barY);
  if (!direct_suits(toBar, 22, 5)) return false;
  int32_t e = find_direct_backward(s.apx, C1.last, 0, T.height / 3, 0);
  if (!direct_suits(e, 9, 14)) return false;
  if ((toBar == 22 || toBar == 23) && e > toBar - 12) return false;
  int32_t v = T.bottom - barY;
  // The bar has to cross between a fifth and seven tenths of the height above the foot: 20 to 70
  // for a body 100 tall.
  if (10 * v > 7 * T.height || T.height > 5 * v) return false;
  if (H > 3 * T.width || H > 3 * (s.apx[T.iTop].x - C0.xBeg)) return false;
  Answer(s, {C0.first, StrokeLast(s, S)}, kS7, 35);
  MarkStroke(s, T);
  return true;
}

void BarStroke(const SS& s, long si, const tag_STK& S) {
  // Marked before any test, so the bar is not examined again through its other chunks, whichever
  // rule takes it.
  MarkStroke(s, S);
  const tag_STK* before = Stroke(s, si - 1);
  const tag_STK* after = Stroke(s, si + 1);
  if (before != nullptr) {
    // When the bar's middle is not left of the next stroke's top point, the bar may belong to that
    // stroke, so the stroke before is not tried for a five.
    bool leftOfNext = after == nullptr || (S.left + S.right) / 2 < s.apx[after->iTop].x;
    if (leftOfNext && S_FiveWithBar(s, *before, S)) {
      Answer(s, {StrokeFirst(s, *before), StrokeLast(s, S)}, kS5, 33);
      MarkStroke(s, *before);
      return;
    }
  }
  if (after != nullptr && S_FiveWithBar(s, *after, S)) {
    Answer(s, {StrokeFirst(s, S), StrokeLast(s, *after)}, kS5, 34);
    MarkStroke(s, *after);
    return;
  }
  if (SevenOfBar(s, si, S)) return;
  if (before != nullptr && S_CrossesBar(s, *before, S)) {
    MarkStroke(s, *before);
    // A plus sign is accepted only at the very beginning of the trace. Further on, the upright is
    // marked as used and the bar alone becomes a dash.
    if (StrokeFirst(s, *before) == 0) {
      Answer(s, {0, StrokeLast(s, S)}, kSPlus, 35);
    } else {
      Answer(s, Whole(s, S), kSDash, 35);
    }
    return;
  }
  if (after != nullptr && S_CrossesBar(s, *after, S)) {
    MarkStroke(s, *after);
    if (StrokeFirst(s, S) == 0) Answer(s, {0, StrokeLast(s, *after)}, kSPlus, 34);
    return;
  }
  // Nothing near the bar explains it. Whether it is a dash or a dot is left to Stage5, which
  // measures it against its neighbours.
  Pending(s, Whole(s, S), kSDash, 36);
}

bool ThreeOfTwoBows(const SS& s, long i, const tag_CHUNK& c, int32_t hS) {
  const tag_CHUNK* n = Next(s, c);
  if (n == nullptr || Ends(*n)) return false;
  const tag_CHUNK* m = Real(s, i + 2);
  if (m == nullptr || n->next != Index(s, *m)) return false;
  // One more chunk may follow the lower bow if it ends the stroke and is at most half the stroke's
  // height.
  if (!Ends(*m)) {
    const tag_CHUNK* after = Next(s, *m);
    if (after == nullptr || !Ends(*after) || 2 * after->height > hS) return false;
  }
  if (m->subCls != 401 || (n->subCls != 401 && !Stick(*n))) return false;
  if (3 * n->height / 2 > c.height) return false;
  int32_t e = hS / 8;
  // Each bow must fill a fair share of the stroke: for hS = 80 between 18 and 60.
  if (3 * m->height / 2 > hS + e || hS - e > 4 * m->height) return false;
  if (3 * c.height / 2 > hS + e || hS - e > 4 * c.height) return false;
  if (!direct_suits(m->dir, 9, 14)) return false;
  return direct_suits(GetDirection(s.apx[c.iTop].x, c.top, s.apx[m->iBottom].x, m->bottom), 9, 14);
}

bool ThreeOfOneChunk(const SS& s, const tag_CHUNK& c, int32_t hS) {
  if (!Down(c)) return false;
  const tag_CHUNK* p = Prev(s, c);
  if (p != nullptr && (!Begins(*p) || 2 * p->height > hS)) return false;
  const brack_type* br = s.staff->brackets;
  // The bracket after the first must exist and belong to this same chunk, because both bows of the
  // digit are read from it.
  if (c.firstBr < 0 || c.firstBr + 1 >= s.staff->nBrackets || br[c.firstBr + 1].chunk != Index(s, c))
    return false;
  if (br[c.firstBr].type == kBracketStraight || br[c.firstBr + 1].type == kBracketStraight) return false;
  // k is the end of the upper bow and so the digit's waist; dd is the height of the lower bow.
  long k = br[c.firstBr].last;
  int32_t yk = s.apx[k].y;
  int32_t dd = c.bottom - yk;
  // For hS = 80 the lower bow is between 18 and 64 tall.
  if (5 * dd > 4 * hS || hS - hS / 8 > 4 * dd) return false;
  int32_t dk = GetDirection(s.apx[k].x, yk, c.xEnd, c.yEnd);
  if (direct_suits(dk, 16, 23)) return false;
  if (direct_suits(dk, 14, 15) && 3 * dd < hS + hS / 8) {
    const tag_CHUNK* n = Next(s, c);
    int32_t follow = n != nullptr ? n->dir : s.apx[c.last - 1].dirOut;
    if (!direct_suits(follow, 3, 6)) return false;
  }
  if (p != nullptr && hS <= 4 * p->width && direct_suits(p->dir, 3, 6)) return false;
  if (const tag_CHUNK* n = Next(s, c)) {
    if (2 * n->height > hS || !Ends(*n) || c.height > 5 * (yk - c.yBeg)) return false;
    if (direct_suits(n->dir, 16, 20) && 4 * n->width >= c.height && c.height > 4 * (yk - c.yBeg))
      return false;
  }
  // Climbs back from the waist for as long as the points do not get lower, ending at the top of
  // the upper bow. Reaching the chunk's start this way means there is no hook to judge.
  long j = k;
  while (j > c.first + 1 && s.apx[j - 1].y <= s.apx[j].y)
    --j;
  if (j <= c.first + 1 && !(j == c.first + 1 && s.apx[j - 1].y > s.apx[j].y)) return true;
  int32_t toJ = GetDirection(c.xBeg, c.yBeg, s.apx[j].x, s.apx[j].y);
  // A bow whose top lies far to the left of the start belongs to another shape.
  return !(direct_suits(toJ, 3, 14) && c.xBeg - s.apx[j].x >= hS / 4);
}

bool Three(const SS& s, long i, const tag_CHUNK& c) {
  const tag_STK& S = s.strokes[c.stroke];
  int32_t hS = S.height;
  bool three = false;
  if (c.subCls == 702) {
    three = ThreeOfOneChunk(s, c, hS);
  } else if (c.subCls == 401) {
    three = ThreeOfTwoBows(s, i, c, hS);
  }
  if (!three) return false;
  Answer(s, Whole(s, S), kS3, 3);
  MarkStroke(s, S);
  return true;
}

void Stage2(const SS& s) {
  // Ordinals are walked in order, and the used mark is read afresh for each one, so chunks taken
  // by an earlier answer are passed over.
  for (long i = 0; i < s.staff->nReal; ++i) {
    const tag_CHUNK* cp = Real(s, i);
    if (cp == nullptr || cp->used != 0 || cp->stroke < 0 || cp->stroke >= s.nStrokes) continue;
    const tag_CHUNK& c = *cp;
    // The first rule that answers ends the chunk's turn, so the order decides when several would
    // fit.
    if (AtSign(s, c) || OpenParenthesis(s, c) || CloseParenthesis(s, i, c) || Nine(s, i, c)) continue;
    const tag_STK& S = s.strokes[c.stroke];
    if (IsBar(s, S)) {
      BarStroke(s, c.stroke, S);
      continue;
    }
    Three(s, i, c);
  }
}

// ---------------------------------------------------------------------------------------------------
// Stage 3: the line from the digits found.

void Stage3(SS* s) {
  int64_t tops = 0;
  int64_t bottoms = 0;
  long n = 0;
  WalkClass(*s, kClassCandidate, [&](tag_LOWOBJ* obj) {
    // Counts digits only, so tall brackets and low marks do not shift the line. Every digit
    // already in the class counts, whichever search added it.
    if (obj->code != kLowObjectDiscarded && obj->code % 100 < 10) {
      tops += obj->top;
      bottoms += obj->bottom;
      ++n;
    }
    return true;
  });
  // Without digits the staff's own line stays in force, which also avoids a division by zero.
  if (n == 0) return;
  // Sums are kept in 64 bits and the mean truncates: tops of 10, 12 and 15 give 12.
  auto top = static_cast<int32_t>(tops / n);
  auto bottom = static_cast<int32_t>(bottoms / n);
  s->line = {bottom - top, top, bottom};
}

// ---------------------------------------------------------------------------------------------------
// Stage 4: small marks.

// The nearest stroke of full height before (step -1) or after (step 1) stroke si is not nearly as tall
// as stroke si.
bool FullNeighbourLower(const SS& s, long si, long step) {
  const SLine& L = s.line;
  for (long k = si + step; k >= 0 && k < s.nStrokes; k += step) {
    // Small marks are skipped on the way. For H = 60 a stroke counts as full when it is at least
    // 40 tall and its bottom is less than 15 above the line's.
    const tag_STK& f = s.strokes[k];
    if (L.H <= 3 * f.height / 2 && L.B - f.bottom < L.H / 4)
      return s.strokes[si].height - f.height >= f.height / 4;
  }
  // With no full stroke on that side there is nothing to contradict the slash.
  return true;
}

bool Slash(const SS& s, const tag_CHUNK& c, long si, const tag_STK& S) {
  if (si <= 0 || si + 1 >= s.nStrokes || 2 * S.width > 3 * S.height) return false;
  const tag_STK& P = s.strokes[si - 1];
  const tag_STK& A = s.strokes[si + 1];
  int32_t m = std::max(P.height, A.height);
  // The slash must exceed its taller neighbour by a quarter, and the neighbours must overlap
  // vertically by a quarter of the following one's height.
  if (m / 4 > S.height - m || A.height / 4 > P.bottom - A.top) return false;
  // At the height of the left neighbour's rightmost point, the slash's line has to run to the
  // right of it. The same is asked in mirror image for the stroke after.
  if (P.right > S.right || x_in_line(c.xBeg, c.yBeg, c.xEnd, c.yEnd, s.apx[P.iRight].y) <= P.right)
    return false;
  if (!FullNeighbourLower(s, si, -1)) return false;
  if (S.left > A.left || x_in_line(c.xBeg, c.yBeg, c.xEnd, c.yEnd, s.apx[A.iLeft].y) >= A.left) return false;
  return FullNeighbourLower(s, si, 1);
}

void Stage4(const SS& s) {
  const SLine& L = s.line;
  for (long i = 0; i < s.staff->nReal; ++i) {
    const tag_CHUNK* cp = Real(s, i);
    if (cp == nullptr || cp->used != 0 || cp->stroke < 0 || cp->stroke >= s.nStrokes) continue;
    const tag_CHUNK& c = *cp;
    long si = c.stroke;
    const tag_STK& S = s.strokes[si];
    int32_t w = S.width;
    int32_t h = S.height;
    long n = StrokeChunks(S);
    // These two tests measure the whole stroke, so they are made only once, at its first chunk.
    if (Begins(c)) {
      // For H = 60 both sides must be under 20, and neither may greatly exceed the other unless it
      // is itself under 15. That admits a round or tiny mark.
      bool small = h < L.H / 3 && w < L.H / 3 && (w < 2 * h || w < L.H / 4) && (3 * w > 2 * h || h < L.H / 4);
      if (small && S.top < L.B + L.H / 6 && n <= 3) {
        Pending(s, Whole(s, S), kSDot, 24);
        MarkStroke(s, S);
        continue;
      }
      // Taller than a dot, at least half as tall again as wide, and starting in the lowest third
      // of the line or below it.
      if (n <= 2 && 3 * w < 2 * h && L.H / 4 < h && L.B - L.H / 3 < S.top && h < 2 * L.H / 3) {
        Answer(s, Whole(s, S), kSComma, 25);
        MarkStroke(s, S);
        continue;
      }
    }
    if (!Stick(c) || !Down(c) || n > 3 || !TinyEnds(s, c)) continue;
    if (Slash(s, c, si, S)) {
      Answer(s, Whole(s, S), kSSlash, 28);
      MarkStroke(s, S);
      continue;
    }
    if (c.top > L.T + L.H / 2) {
      // A straight mark in the lower half is a comma if it drops more than H / 6 below the line.
      // Otherwise it waits as a dot, since it may turn out to be part of a colon.
      if (c.bottom > L.B + L.H / 6) {
        Answer(s, Whole(s, S), kSComma, 29);
      } else {
        Pending(s, Whole(s, S), kSDot, 30);
      }
      MarkStroke(s, S);
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Stage 5: pending dashes.

struct SSide {
  bool present;
  int32_t bottom;
  int32_t height;
};

SSide Side(const SS& s, long a, long b) {
  const tag_STK* x = Stroke(s, a);
  const tag_STK* y = Stroke(s, b);
  SSide side{false, 0, 0};
  // With two strokes the larger bottom and height count, so a small mark beside a digit does not
  // pull the measure down. The second is ignored when the first is missing.
  if (x != nullptr && y != nullptr) {
    side = {true, std::max(x->bottom, y->bottom), std::max(x->height, y->height)};
  } else if (x != nullptr) {
    side = {true, x->bottom, x->height};
  }
  if (side.bottom == 0) side.present = false;
  return side;
}

void Stage5(const SS& s) {
  WalkClass(s, kClassPending, [&](tag_LOWOBJ* obj) {
    if (obj->code != kSearchSBase + kSDash) return true;
    const tag_CHUNK* c = ObjectChunk(s, obj, 1);
    if (c == nullptr) return true;
    long st = c->stroke;
    SSide before{false, 0, 0};
    // Stroke 1 has a single neighbour before it and stroke 0 has none; later ones look at two.
    if (st == 1) before = Side(s, 0, -1);
    if (st >= 2) before = Side(s, st - 2, st - 1);
    SSide after = Side(s, st + 1, st + 2);
    int32_t Bp = s.line.B;
    int32_t Hp = s.line.H;
    // The local bottom and height, averaged over both sides, stand in for the line, so a number
    // written at a slant is still judged fairly.
    if (before.present && after.present) {
      Bp = (before.bottom + after.bottom) / 2;
      Hp = (before.height + after.height) / 2;
    } else if (before.present || after.present) {
      const SSide& one = before.present ? before : after;
      Bp = one.bottom;
      Hp = one.height;
    }
    int32_t width = obj->right - obj->left;
    // For Hp = 60 a dash is wider than 20, or lies more than 12 above the bottom and is wider than
    // 3. Anything else becomes a dot.
    bool dash = width > Hp / 3 || (Bp - c->bottom > Hp / 5 && width > Hp / 6 - Hp / 8);
    SRange r{obj->first, obj->last};
    // The pending object is retired because a candidate replaces it either way. A dot answered
    // here is no longer pending, so stages 6 and 7 do not see it.
    obj->code = kLowObjectDiscarded;
    if (dash) {
      Answer(s, r, kSDash, 3);
    } else {
      Answer(s, r, kSDot, 2);
    }
    return true;
  });
}

// ---------------------------------------------------------------------------------------------------
// Stage 6: stacked pairs.

bool S_StackedPair(const SS& s, const tag_STK& A, const tag_STK& B, bool same, const SLine& line,
                   const tag_STK** upper, const tag_STK** lower) {
  int32_t H = line.H;
  // Two marks already met one after the other in the walk may differ in size twice as much as
  // others.
  int32_t t = same ? H / 2 : H / 4;
  int32_t hm = std::max(A.height, B.height);
  int32_t dh = std::abs(A.height - B.height);
  int32_t dw = std::abs(A.width - B.width);
  if (dh > t || dw > t) return false;
  auto within = [&](int32_t x) { return B.left <= x && x <= B.right; };
  int32_t gx = 0;
  // gx is the horizontal gap: with B from 10 to 20 and A from 26 to 30 it is 6. It stays 0 when an
  // edge of A lies within B.
  if (!within(A.left) && !within(A.right)) gx = std::max(A.left - B.right, B.left - A.right);
  if (gx > H) return false;
  long nA = StrokeChunks(A);
  // Taller pieces must have the two to four chunks of a ring. Low ones must be narrow and have at
  // most two chunks, as dots do.
  if (hm > H / 4) {
    if (nA < 2 || nA > 4) return false;
  } else if (nA > 2 || A.width > H / 4) {
    return false;
  }
  const tag_STK& U = A.bottom <= B.bottom ? A : B;
  // A and B refer to elements of the stroke array, so the pointers handed back stay valid and
  // Stage6 can turn them into indexes.
  const tag_STK& D = &U == &A ? B : A;
  int32_t span = D.bottom - U.top;
  if (D.bottom - U.bottom < hm / 3 || D.top - U.top < hm / 3 || gx > span / 2) return false;
  // Pieces that stand apart sideways are paired only if they are nearly equal in size.
  if ((gx > H / 4 || gx > span / 4) && (dh > H / 8 || dw > H / 8)) return false;
  *upper = &U;
  *lower = &D;
  if (U.bottom < D.top) return true;
  return U.bottom - D.top < hm / 2 && gx == 0;
}

// The slash of a percent sign standing beside a stacked pair of strokes lo ... hi; its stroke or -1.
long SlashBeside(const SS& s, long lo, long hi, const tag_STK& U, const tag_STK& D, int32_t gap) {
  // The slash is measured by the staff's original height, or by the gap between the pieces when
  // that is larger, not by the line from Stage3.
  int32_t g = std::max(s.staff->numHeight, gap);
  for (long k : {lo - 1, hi + 1}) {
    const tag_STK* m = Stroke(s, k);
    if (m == nullptr || StrokeChunks(*m) > 3) continue;
    const tag_CHUNK* x = SlashChunk(s, *m);
    if (x == nullptr) continue;
    if (SlashBetween(*x, g, U.bottom, U.right, D.top, D.left)) return k;
  }
  return -1;
}

void Stage6(const SS& s) {
  // These four values carry over from one visited object to the next: the last dot seen, and the
  // chunk range of the last accepted pair.
  long lastStroke = -1;
  int32_t lastValue = -1;
  long acceptedFirst = -1;
  long acceptedLast = -1;
  WalkClass(s, kClassPending, [&](tag_LOWOBJ* obj) {
    if (obj->code != kSearchSBase + kSDot) return true;
    const tag_CHUNK* first = ObjectChunk(s, obj, 1);
    const tag_CHUNK* last = ObjectLastChunk(s, obj);
    if (first == nullptr || last == nullptr || first->stroke != last->stroke || first->stroke < 0 ||
        first->stroke >= s.nStrokes)
      return true;
    long st = first->stroke;
    const tag_STK& S = s.strokes[st];
    // A dot has to cover one whole stroke, since the pair is measured by strokes.
    if (Index(s, *first) != S.firstChunk || Index(s, *last) != S.lastChunk) return true;
    auto inside = [&](const tag_CHUNK* c) {
      long k = Index(s, *c);
      return acceptedFirst >= 0 && acceptedFirst <= k && k <= acceptedLast;
    };
    // The other half of a pair that was already accepted is dropped, otherwise it would start the
    // same pair again.
    if (inside(first) || inside(last)) {
      obj->code = kLowObjectDiscarded;
      return true;
    }
    if (st == 0 && s.nStrokes < 2) return false;
    int32_t value = obj->code;
    bool accepted = false;
    const tag_STK* U = nullptr;
    const tag_STK* D = nullptr;
    for (long partner : {st - 1, st + 1}) {
      if (partner < 0 || partner >= s.nStrokes) continue;
      bool same = partner == lastStroke && value == lastValue;
      if (S_StackedPair(s, s.strokes[partner], S, same, s.line, &U, &D)) {
        accepted = true;
        break;
      }
    }
    // Recorded even when no pair was found, so that the next dot can recognise this one as its
    // partner.
    lastStroke = st;
    lastValue = value;
    if (!accepted) return true;
    obj->code = kLowObjectDiscarded;
    long uIndex = U - s.strokes;
    long dIndex = D - s.strokes;
    long lo = std::min(uIndex, dIndex);
    long hi = std::max(uIndex, dIndex);
    acceptedFirst = s.strokes[lo].firstChunk;
    acceptedLast = s.strokes[hi].lastChunk;
    SRange range{StrokeFirst(s, s.strokes[lo]), StrokeLast(s, s.strokes[hi])};
    int32_t gap = D->top - U->bottom;
    int32_t H2 = D->bottom - U->top;
    bool overlapX = U->left <= D->right && D->left <= U->right;
    // Two tall pieces close together form an 8: for H2 = 80 the gap is under 20 and each piece is
    // taller than 16.
    if (gap < H2 / 4 && D->height + H2 / 8 > H2 / 3 && U->height + H2 / 8 > H2 / 3 && overlapX) {
      Answer(s, range, kS8, 1);
      return true;
    }
    // The upper piece must also stand to the left, as in a percent sign. The slash may have been
    // drawn before or after the pair, and the range grows on that side.
    if (U->right <= D->right && U->left <= D->left) {
      long slash = SlashBeside(s, lo, hi, *U, *D, gap);
      if (slash >= 0) {
        if (slash < lo) range.first = StrokeFirst(s, s.strokes[slash]);
        if (slash > hi) range.last = StrokeLast(s, s.strokes[slash]);
        Answer(s, range, kSPercent, 1);
        return true;
      }
    }
    // For H2 = 60 a colon needs both marks under 20 tall and more than 15 between them.
    if (D->height < H2 / 3 && gap > H2 / 4 && U->height < H2 / 3) Answer(s, range, kSColon, 1);
    return true;
  });
}

// ---------------------------------------------------------------------------------------------------
// Stage 7: the dots left.

void Stage7(const SS& s) {
  WalkClass(s, kClassPending, [&](tag_LOWOBJ* obj) {
    if (obj->code != kSearchSBase + kSDot) return true;
    const tag_CHUNK* first = ObjectChunk(s, obj, 1);
    const tag_CHUNK* last = ObjectLastChunk(s, obj);
    if (first == nullptr || last == nullptr) return true;
    if (last->bottom > s.line.B - s.line.H / 3) {
      SRange r{obj->first, obj->last};
      obj->code = kLowObjectDiscarded;
      Answer(s, r, kSDot, 1);
      return true;
    }
    long k = Index(s, *first);
    if (k > 0 && !direct_suits(s.chunks[k - 1].dir, 5, 22)) return false;
    obj->code = kLowObjectDiscarded;
    return true;
  });
}

}  // namespace
}  // namespace digit_search_s_cpp

using namespace digit_search_s_cpp;

int SearchDigit_S(tag_CHUNK_STAFF* staff) {
  // Stops before any work when a table it reads is absent. The result is 0 on every path, so it
  // does not tell whether anything was found.
  if (staff == nullptr || staff->lo == nullptr || staff->chunks == nullptr || staff->apx == nullptr ||
      staff->strokes == nullptr || staff->realInd == nullptr)
    return 0;
  SS s{staff,
       staff->lo,
       staff->apx,
       staff->chunks,
       staff->strokes,
       staff->nStrokes,
       {staff->numHeight, staff->numTop, staff->numBottom}};
  // Marks left by an earlier search would hide chunks from stages 1, 2 and 4. Pen-up chunks keep
  // theirs.
  for (long k = 0; k < staff->nChunks; ++k)
    if (staff->chunks[k].type != kChunkPenUp) staff->chunks[k].used = 0;
  Stage1(s);
  Stage2(s);
  // Given by address because it replaces the line held in s, which the four stages after it read.
  Stage3(&s);
  Stage4(s);
  Stage5(s);
  Stage6(s);
  Stage7(s);
  return 0;
}
