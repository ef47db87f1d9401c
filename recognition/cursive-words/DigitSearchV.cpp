// The chunk-by-chunk digit search in its order per chunk: the number sign, the angle brackets, the
// sticks (yen sign, 1, 7, 2), the arcs (1, 2, 4, 5, 7, 9, 0 and the loops), the threes of unclassified
// chunks, the two-arc chunks and the bent ones. Neighbours are reached only through the links that say
// they share the stroke, or through the drawn ordinals; every point index read is checked against the
// approximation. Divisions truncate toward zero.
#include "recognition/cursive-words/DigitSearchV.h"

#include <algorithm>
#include <cstdlib>

#include "base/RomBugs.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/ChunkConstruction.h"
#include "recognition/cursive-words/DigitSearchL.h"
#include "recognition/cursive-words/DigitSearchS.h"
#include "recognition/cursive-words/LowObjects.h"
#include "recognition/cursive-words/NumberHeights.h"
#include "recognition/cursive-words/WordTraceApproximation.h"

namespace digit_search_v_cpp {
namespace {

// Symbol numbers that Add puts on top of kClassCandidate, so a proposal with kV7 is stored with
// the code kClassCandidate + 7.
constexpr int32_t kV1 = 1;
constexpr int32_t kV2 = 2;
constexpr int32_t kV3 = 3;
constexpr int32_t kV4 = 4;
constexpr int32_t kV5 = 5;
constexpr int32_t kV6 = 6;
constexpr int32_t kV7 = 7;
constexpr int32_t kV8 = 8;
constexpr int32_t kV9 = 9;
constexpr int32_t kV0 = 0;
constexpr long kRomBugChunkLimit = 100;

// A light view passed by reference through the rules. It owns nothing. The point, chunk and
// real-chunk arrays stay the staff's, and nApx and nChunks are copies taken in Make, whereas the
// low objects are read live through staff and grow while the search runs.
struct VS {
  tag_CHUNK_STAFF* staff;
  const tag_wapx_type* apx;
  long nApx;
  const tag_CHUNK* chunks;
  long nChunks;
};

// The const is cast away because Add writes to the staff's low objects. HookBeforeCurve,
// BarAfterChunk and TwoTail come through here with a const staff too, and the helpers they call
// add nothing.
VS Make(const tag_CHUNK_STAFF* staff) {
  return {const_cast<tag_CHUNK_STAFF*>(staff), staff->apx, staff->nApx, staff->chunks, staff->nChunks};
}

// A missing neighbour has two forms: null from the link helpers here, and the address of kNoChunk
// in tagLocalStuff. Both must count as absent.
bool Present(const tag_CHUNK* c) {
  return c != nullptr && c != &kNoChunk;
}

// Gives null for a pen-up chunk as well as for an index out of range. Prev and Next rely on this:
// a negative link needs no test of its own.
const tag_CHUNK* Chunk(const VS& s, long k) {
  if (k < 0 || k >= s.nChunks || s.chunks[k].type == kChunkPenUp) return nullptr;
  return &s.chunks[k];
}

// Here i is a drawn ordinal, which realInd maps to a chunk index. The two numberings must not be
// mixed: Chunk takes the index, Real the ordinal.
const tag_CHUNK* Real(const VS& s, long i) {
  if (i < 0 || i >= s.staff->nReal) return nullptr;
  return Chunk(s, s.staff->realInd[i]);
}

// Steps by drawn ordinal, so unlike Next it can cross into the following stroke. The rules use it
// to find separate bars.
const tag_CHUNK* RealNext(const VS& s, const tag_CHUNK& c) {
  return Real(s, long{c.ord} + 1);
}

const tag_CHUNK* RealPrev(const VS& s, const tag_CHUNK& c) {
  return Real(s, long{c.ord} - 1);
}

const tag_CHUNK* Prev(const VS& s, const tag_CHUNK& c) {
  return Chunk(s, c.prev);
}

const tag_CHUNK* Next(const VS& s, const tag_CHUNK& c) {
  return Chunk(s, c.next);
}

// Works only for a reference into the staff's own chunk array, since it is a pointer difference. A
// copy of a chunk or kNoChunk would give a meaningless index.
long Index(const VS& s, const tag_CHUNK& c) {
  return &c - s.chunks;
}

// Callers pass the stroke number plus or minus one or two unchecked and count on null beyond
// either end of the ink.
const tag_STK* Stroke(const VS& s, long k) {
  return k >= 0 && k < s.staff->nStrokes ? &s.staff->strokes[k] : nullptr;
}

const brack_type* Bracket(const VS& s, long k) {
  return k >= 0 && k < s.staff->nBrackets ? &s.staff->brackets[k] : nullptr;
}

// X, Y, Dir and the indexed Q2 read the approximation without a check, so an index that was
// derived or may be missing has to pass through here first.
bool Point(const VS& s, long p) {
  return p >= 0 && p < s.nApx;
}

bool Begins(const tag_CHUNK& c) {
  return c.prev < 0;
}
bool Ends(const tag_CHUNK& c) {
  return c.next < 0;
}
bool Whole(const tag_CHUNK& c) {
  return Begins(c) && Ends(c);
}
bool Down(const tag_CHUNK& c) {
  return c.type == kChunkDown;
}
bool Up(const tag_CHUNK& c) {
  return c.type == kChunkUp;
}
bool Right(const tag_CHUNK& c) {
  return c.xBeg < c.xEnd;
}
bool Left(const tag_CHUNK& c) {
  return c.xBeg > c.xEnd;
}
// False for null, so a caller can test that a neighbour exists and has the right shape in one call
// and dereference it afterwards.
bool Shape(const tag_CHUNK* c, int32_t a, int32_t b = -1, int32_t d = -1, int32_t e = -1) {
  return c != nullptr && (c->subCls == a || c->subCls == b || c->subCls == d || c->subCls == e);
}
// The integer division makes the bound strict and coarse: with len2 = 90 a bracket is flat up to
// h2 = 9, and with len2 below 9 the bound is 0.
bool FlatBracket(const brack_type& b) {
  return b.h2 < b.len2 / 9;
}

// Squared distance in 64 bits, which avoids both a root and an overflowing product. Limits
// compared with it are squared as well: a third of a length appears as a ninth, a fifth as a
// twenty-fifth.
int64_t Q2(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  int64_t dx = x1 - x0;
  int64_t dy = y1 - y0;
  return dx * dx + dy * dy;
}

int64_t Q2(const VS& s, long a, long b) {
  return Q2(s.apx[a].x, s.apx[a].y, s.apx[b].x, s.apx[b].y);
}

// The direction runs from a to b, so swapping the arguments reverses it. Several rules pass the
// later point first on purpose, to look back along the ink.
int32_t Dir(const VS& s, long a, long b) {
  return GetDirection(s.apx[a].x, s.apx[a].y, s.apx[b].x, s.apx[b].y);
}

int32_t X(const VS& s, long p) {
  return s.apx[p].x;
}
int32_t Y(const VS& s, long p) {
  return s.apx[p].y;
}

// The squared distance from k's left end (its begin point when it goes right, else its end point) to
// c's begin point.
int64_t LeftEndToBegin(const tag_CHUNK& k, const tag_CHUNK& c) {
  // A chunk with equal begin and end x counts as not going right, so its end point is taken.
  bool right = k.xBeg < k.xEnd;
  return Q2(right ? k.xBeg : k.xEnd, right ? k.yBeg : k.yEnd, c.xBeg, c.yBeg);
}

int32_t MidX(const tag_CHUNK& c) {
  return (c.left + c.right) / 2;
}

// Bad or reversed ranges are dropped silently, which lets the rules pass on ends they have not
// checked. A range of a single point is accepted. The rule number goes to LO_Add unchanged and
// tells which branch made the proposal, though several branches share 0.
void Add(const VS& s, int32_t cls, long first, long last, int32_t symbol, int32_t rule) {
  if (!Point(s, first) || !Point(s, last) || last < first) return;
  LO_Add(s.staff->lo, s.apx, cls, first, last, kClassCandidate + symbol, rule);
}

void Answer(const VS& s, long first, long last, int32_t symbol, int32_t rule) {
  Add(s, kClassCandidate, first, last, symbol, rule);
}

// Widens a box that already holds something. Start it from BoxOf, since a zeroed box would pull
// the origin in.
void Grow(tag_BOX* box, const tag_CHUNK& c) {
  box->left = std::min(box->left, c.left);
  box->top = std::min(box->top, c.top);
  box->right = std::max(box->right, c.right);
  box->bottom = std::max(box->bottom, c.bottom);
}

tag_BOX BoxOf(const tag_CHUNK& c) {
  return {c.left, c.top, c.right, c.bottom};
}

// Whether every point first ... last lies in the window.
bool InWindow(const VS& s, long first, long last, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // The range is clipped to the approximation, and an empty range counts as inside: first = 5 with
  // last = 4 gives true.
  for (long k = std::max(first, 0L); k <= last && k < s.nApx; ++k)
    if (X(s, k) < left || X(s, k) > right || Y(s, k) < top || Y(s, k) > bottom) return false;
  return true;
}

// A negative xArc or yArc means the chunk has no turning point, so the coordinates may be used
// only after this test.
bool TurningPoint(const tag_CHUNK& c) {
  return c.xArc >= 0 && c.yArc >= 0;
}

// For a start given by coordinates, such as a chunk's turning point. Only b is an index, and it
// must already be valid.
int32_t DirTo(const VS& s, int32_t x, int32_t y, long b) {
  return GetDirection(x, y, X(s, b), Y(s, b));
}

int32_t DirFrom(const VS& s, long a, int32_t x, int32_t y) {
  return GetDirection(X(s, a), Y(s, a), x, y);
}

// Both ends are included and nothing wraps around zero. A range that spans zero needs two
// comparisons, as in StickSeven with d >= 22 || d <= 4.
bool InRange(int32_t d, int32_t lo, int32_t hi) {
  return d >= lo && d <= hi;
}

// The neighbourhood of one chunk within its stroke.
void Neighbourhood(const VS& s, const tag_CHUNK& c, int32_t Href, tagLocalStuff* local) {
  const tag_CHUNK* p = Prev(s, c);
  const tag_CHUNK* pp = p ? Prev(s, *p) : nullptr;
  const tag_CHUNK* n = Next(s, c);
  const tag_CHUNK* nn = n ? Next(s, *n) : nullptr;
  local->current = &c;
  // Missing neighbours are stored as kNoChunk rather than null. The rules turn them back into null
  // with Get before testing them.
  local->prev = p ? p : &kNoChunk;
  local->prevPrev = pp ? pp : &kNoChunk;
  local->next = n ? n : &kNoChunk;
  local->nextNext = nn ? nn : &kNoChunk;
  local->Href = Href;
}

const tag_CHUNK* Get(const tag_CHUNK* c) {
  return Present(c) ? c : nullptr;
}

// ---- Small parts ----

long HookBefore(const VS& s, long i) {
  const tag_CHUNK* c = Real(s, i);
  if (c == nullptr) return -1;
  const brack_type* b0 = Bracket(s, c->firstBr);
  const brack_type* bl = Bracket(s, c->lastBr);
  if (b0 == nullptr || bl == nullptr || b0->last - b0->first < 2) return -1;
  long e = b0->last;
  if (!Point(s, e) || e - 3 < -1) return -1;
  // A segment is steep when it rises more than twice its run and covers over two thirds of the
  // chunk's height. For a height of 30 that means a dy of at least 21.
  auto steep = [&](long a, long b) {
    if (!Point(s, a) || !Point(s, b)) return false;
    int32_t dx = std::abs(X(s, b) - X(s, a));
    int32_t dy = std::abs(Y(s, b) - Y(s, a));
    return dy > 2 * dx && dy > 2 * c->height / 3;
  };
  long h0 = e - 2;
  // The upright is the last but one segment of the first bracket or, failing that, the one before
  // it. The second choice needs a bracket of at least four points, or e - 3 would fall outside it.
  if (!steep(e - 2, e - 1)) {
    if (b0->last - b0->first <= 2 || !steep(e - 3, e - 2)) return -1;
    h0 = e - 3;
  }
  long q = h0 + 1;
  if (!Point(s, bl->first) || !Point(s, bl->last)) return -1;
  long leftmost = bl->first;
  for (long k = bl->first; k <= bl->last; ++k)
    if (X(s, k) < X(s, leftmost)) leftmost = k;
  int32_t x0 = X(s, leftmost);
  int32_t x1 = X(s, bl->last);
  // The foot of the upright must lie strictly in the middle third between the leftmost point of
  // the last bracket and its end. With x0 = 10 and x1 = 40 it has to be between 21 and 29.
  if (!(X(s, q) > x0 + (x1 - x0) / 3 && X(s, q) < x0 + 2 * (x1 - x0) / 3)) return -1;
  // The lead-in and this chunk must make up the whole stroke, since the answer that uses the
  // result starts at the lead-in's first point.
  const tag_CHUNK* p = Prev(s, *c);
  if (p == nullptr || !Begins(*p) || !Ends(*c)) return -1;
  const brack_type* pb = Bracket(s, p->firstBr);
  bool lead = Shape(p, 301) || (Shape(p, 401, 402) && pb != nullptr && FlatBracket(*pb));
  if (!lead) return -1;
  // Compares the lead-in traced backwards with the upright. Only a narrow opening of 0 to 3 makes
  // the lead-in the flag of a one, and then its first point is returned.
  int32_t a = GetAngleBetweenTwoDir(Dir(s, p->last, p->first), Dir(s, h0, q));
  return InRange(a, 0, 3) ? p->first : -1;
}

long BarAfter(const VS& s, long i) {
  const tag_CHUNK* c = Real(s, i);
  const tag_CHUNK* k = Real(s, i + 1);
  if (c == nullptr || k == nullptr) return -1;
  // The bar may belong to another stroke. It must end its stroke, begin left of the curve's end
  // and be more than two and a half times as wide as high: 26 by 10 passes, 25 by 10 does not.
  if (!Ends(*k) || k->xBeg >= c->xEnd || 2 * k->width <= 5 * k->height) return -1;
  int64_t diagonal = (int64_t{c->width} * c->width + int64_t{c->height} * c->height) / 9;
  // The bar's centre must lie within a third of the chunk's diagonal from the chunk's end. The
  // value named diagonal is already the squared length divided by 9.
  if (Q2(MidX(*k), (k->top + k->bottom) / 2, c->xEnd, c->yEnd) >= diagonal) return -1;
  return k->last;
}

long Tail(const VS& s, const tag_BOX& box, long chunk) {
  const tag_CHUNK* k = Chunk(s, chunk);
  if (k == nullptr) return -1;
  const tag_CHUNK* n = Next(s, *k);
  const tag_CHUNK* m = n ? Next(s, *n) : nullptr;
  // The tail may be the given chunk alone or with one or two followers in the same stroke. No
  // follower may run to the left, and the second one must end the stroke.
  if (n != nullptr && n->xEnd < n->xBeg) return -1;
  if (m != nullptr && (!Ends(*m) || m->xEnd < m->xBeg)) return -1;
  const tag_CHUNK* lastOne = m ? m : n ? n : k;
  long end = lastOne->last;
  long high = k->last;
  long low = k->last;
  // Only the chunks' end points are compared here, so a bulge inside a chunk does not affect the
  // highest or lowest joint.
  for (const tag_CHUNK* c : {n, m}) {
    if (c == nullptr) continue;
    if (Y(s, c->last) < Y(s, high)) high = c->last;
    if (Y(s, c->last) > Y(s, low)) low = c->last;
  }
  // The tail's run must lie strictly between two thirds of the box width and four times that. A
  // box 30 wide gives t = 20 and allows runs of 21 to 79.
  int32_t t = 2 * (box.right - box.left) / 3;
  int32_t run = X(s, end) - k->xBeg;
  if (!(t < run && run < 4 * t)) return -1;
  // A tail whose highest joint reaches the upper third of the box is refused, as it would climb
  // back to the head of the digit.
  if (Y(s, high) <= box.top + (box.bottom - box.top) / 3) return -1;
  if (!InRange(DirTo(s, k->xBeg, k->yBeg, low), 16, 20)) return -1;
  return end;
}

// ---- Down-going arcs ----

void FromDnArc(const tagLocalStuff& local, const VS& s, int32_t B, long i, long i2) {
  // The rules below describe one chunk, so a span of several proposes nothing.
  if (i != i2) return;
  const tag_CHUNK* c = Real(s, i);
  if (c == nullptr) return;
  const int32_t Href = local.Href;
  const int32_t h = c->height;
  const tag_CHUNK* p = Get(local.prev);
  const tag_CHUNK* n = Get(local.next);
  const tag_CHUNK* nn = Get(local.nextNext);
  // Moves the start to the previous chunk's first point when it may lead in; false when it may not.
  auto leadIn = [&](long* start) {
    if (p == nullptr) return true;
    // A lead-in must be lower than half the bowl and narrower than three bowl heights. When this
    // fails the start is left alone and the six is given up.
    if (!(p->height < h / 2 && p->width < 3 * h && !Shape(p, 401, 501))) return false;
    *start = p->first;
    return true;
  };
  // Everything in this block needs a bowl taller than half of Href and a following 402 arc below
  // seven tenths of its height: the smaller closing curve of a six, or the turn before the stem of
  // a nine.
  if (h > Href / 2 && Shape(n, 402) && n->height < 7 * h / 10) {
    long e = c->last;
    long st = c->first;
    if (Ends(*n) && n->left < c->right && n->yEnd - c->yEnd < h / 4) {
      e = n->last;
      bool circle = false;
      LOBlock* lo = s.staff->lo;
      // Looks for a live loop object that covers exactly this chunk and the next one. Such a span
      // is already recorded as a closed loop, so no six is proposed over it.
      for (long k = 0; k < lo->count; ++k)
        if (lo->objects[k].cls == kClassLoop && lo->objects[k].code != kLowObjectDiscarded &&
            lo->objects[k].first == c->first && lo->objects[k].last == n->last)
          circle = true;
      bool closed = n->iRight != n->last && (int64_t{n->arc2} >= n->chord2 / 4 || n->dir > 21);
      // The end must have curled back from the right edge by a quarter of the joint width. With
      // left 0 and right 40, an xEnd of 30 still passes and 31 does not.
      bool open = nn != nullptr || n->right - n->xEnd >= (n->right - c->left) / 4;
      if (!circle && leadIn(&st) && closed && open) Answer(s, st, e, kV6, 12);
    } else if (Right(*n) && nn != nullptr && Left(*nn) && Shape(nn, 402, 301)) {
      const tag_CHUNK* m = nn;
      const tag_CHUNK* after = Next(s, *m);
      // A slim stick that drops below the bowl by more than a third of its own height makes a
      // nine. A sizeable stroke up to the right after it cancels the nine, and no six is tried in
      // its place.
      bool stick = Shape(m, 301) && 3 * m->width < m->height && m->height / 3 < m->bottom - c->bottom;
      if (stick) {
        if (!(after != nullptr && Up(*after) && Right(*after) && after->height > m->height / 4))
          Answer(s, c->first, m->last, kV9, 13);
      } else {
        e = m->last;
        // Both directions start from the corner at n's last point, so a pen that doubles back on
        // itself makes them nearly equal. The six asks for that sharp return.
        bool closing = Point(s, n->last - 1) && Point(s, n->last + 1) &&
                       GetAngleBetweenTwoDir(Dir(s, n->last, n->last - 1), Dir(s, n->last, n->last + 1)) < 1;
        if (leadIn(&st) && m->bottom - c->bottom <= h / 4 && (n->right - c->left) / 3 <= n->right - m->left &&
            closing)
          Answer(s, st, e, kV6, 14);
      }
    }
  }
  // A two of a lead-in and a bowl that stands on the line.
  if (p == nullptr || !Begins(*p) || !Shape(p, 401, 301) || !Right(*p) || !Ends(*c)) return;
  // The bowl must stand within a third of Href of the line B and consist of a single bracket, so
  // that its second point shows which way it leaves the corner.
  if (std::abs(c->bottom - B) >= Href / 3 || c->firstBr != c->lastBr) return;
  if (int64_t{c->arc2} <= c->chord2 / 4 || !Point(s, c->first + 1) || !Point(s, p->last - 1)) return;
  long O = c->first;
  long A = c->first + 1;
  long Q = p->last - 1;
  // The cross product of the steps from the corner O to A and to Q; zero, all on one line, passes.
  // With Q (0,0), O (10,0) and A (14,5) it is 5 * 10 = 50 and a two is proposed; with A (14,-5) it
  // is -50 and nothing is.
  int64_t cross =
      int64_t{Y(s, A) - Y(s, O)} * (X(s, O) - X(s, Q)) + int64_t{Y(s, Q) - Y(s, O)} * (X(s, A) - X(s, O));
  if (cross >= 0) Answer(s, p->first, c->last, kV2, 15);
}

// Whether the ink from the stroke's first point up to `start` lies in the window, the stroke's first
// chunk at most three chunks before c.
bool LeadWindow(const VS& s, const tag_CHUNK& c, long start, int32_t left, int32_t top, int32_t right,
                int32_t bottom, long* strokeFirst) {
  const tag_STK* st = Stroke(s, c.stroke);
  if (st == nullptr || Index(s, c) - st->firstChunk > 3) return false;
  const tag_CHUNK* f = Chunk(s, st->firstChunk);
  if (f == nullptr) return false;
  *strokeFirst = f->first;
  // strokeFirst is already written when the window test fails, so callers have to look at the
  // result before using it.
  return InWindow(s, f->first, start, left, top, right, bottom);
}

bool StrokeStart(const VS& s, const tag_CHUNK& c, long point) {
  const tag_STK* st = Stroke(s, c.stroke);
  const tag_CHUNK* f = st ? Chunk(s, st->firstChunk) : nullptr;
  return f != nullptr && f->first == point;
}

void FromAloneDnArc(const tagLocalStuff& local, const VS& s, const tag_BOX& box, long i, long i2) {
  const tag_CHUNK* c = Real(s, i);
  if (c == nullptr) return;
  const int32_t Href = local.Href;
  const int32_t h = c->height;
  const tag_CHUNK* p = Get(local.prev);
  const tag_CHUNK* n = Get(local.next);
  const bool turn = TurningPoint(*c);
  // The seven of a lead-in bar and a bowl turning high.
  if (h > Href / 2 && Down(*c) && Shape(p, 401, 301) && Right(*p) && !Present(local.prevPrev) && turn &&
      c->yArc < c->top + h / 2 && Point(s, c->iBottom)) {
    // The three points judged are the lead-in's begin, the turning point and the lowest point. The
    // distance from turning point to lowest point, tq, stands for the stem.
    const int32_t tx = c->xArc;
    const int32_t ty = c->yArc;
    long Q = c->iBottom;
    int64_t tq = Q2(tx, ty, X(s, Q), Y(s, Q));
    int32_t toLead = GetDirection(tx, ty, p->xBeg, p->yBeg);
    // The lead-in must reach at least a third of the stem's length from the turning point: with tq
    // = 900 a squared distance of 100 is enough. It must also make an angle of at least 2 with the
    // stem.
    bool ok = 9 * Q2(tx, ty, p->xBeg, p->yBeg) >= tq && toLead <= 8 &&
              GetAngleBetweenTwoDir(toLead, GetDirection(tx, ty, X(s, Q), Y(s, Q))) >= 2;
    // A chunk after the stem is tolerated only as a short straight end of the stroke, less than a
    // third of the stem, that runs back nearly along it. Without one, the lead-in must be lower
    // than two thirds of the bowl.
    if (ok && n != nullptr)
      ok = !Present(local.nextNext) && Shape(n, 301) && tq > 9 * int64_t{n->chord2} &&
           std::abs(GetAngleBetweenTwoDir(n->dir, DirFrom(s, Q, tx, ty))) < 2;
    else if (ok)
      ok = 3 * p->height < 2 * h;
    if (ok) {
      long end = c->last;
      // The next drawn chunk joins the answer when it is wider than high and really crosses the
      // stem. Otherwise the seven ends with this chunk.
      const tag_CHUNK* k = RealNext(s, *c);
      if (Shape(k, 401, 402, 301) && k->width > k->height &&
          CheckQIntersec(s.apx, c->first, c->last, k->first, k->last))
        end = k->last;
      Answer(s, p->first, end, kV7, 0);
      return;
    }
  }
  if (h <= Href / 3) {
    // A bowl of middle height standing on the line: the band from Href/2 to Href/3 is empty for every
    // Href, so this check never lets a chunk through.
    if (!(h > Href / 2 && std::abs(c->bottom - box.bottom) < Href / 4)) return;
  }
  // The seven above looks at chunk i alone whatever i2 is. From here on the two must agree.
  if (i != i2) return;
  const brack_type* b0 = Bracket(s, c->firstBr);
  if (b0 == nullptr || !Point(s, b0->first) || !Point(s, b0->last)) return;
  if (Whole(*c)) {
    // A whole stroke with too little bulge is left alone, since the Sticks rules deal with
    // straight ones.
    if (b0->h2 < b0->len2 / 25) return;
    const tag_CHUNK* k = RealNext(s, *c);
    // The nine of two strokes: the arc drawn next begins within a fifth of the height from this
    // one's begin and ends clearly higher. For h = 50 the squared distance must be below 100, so
    // under 10.
    if (Shape(k, 402) && k->right > c->left && c->bottom - k->bottom > h / 4 &&
        Q2(c->xBeg, c->yBeg, k->xBeg, k->yBeg) < int64_t{h} * h / 25) {
      Answer(s, c->first, k->last, kV9, 16);
      return;
    }
    // The five whose top bar is drawn separately. A bar more than three times as wide as high must
    // also start no lower than a quarter of the height below the bowl's top, and its left end must
    // lie near the bowl's begin.
    if (k != nullptr && Ends(*k) && 2 * k->width > 3 * k->height &&
        (k->width <= 3 * k->height || k->top - c->top <= h / 4)) {
      if (LeftEndToBegin(*k, *c) < (int64_t{k->width} * k->width + int64_t{k->height} * k->height) / 9) {
        Answer(s, c->first, k->last, kV5, 17);
        return;
      }
    }
    if (c->first < s.nApx - 1 && Point(s, c->first + 1) && Dir(s, c->first + 1, c->first) < 4) return;
    long span = b0->last - b0->first + 1;
    // With fewer than 3 or more than 18 points in the bracket, its farthest point is not used. The
    // seven is then judged by the strokes around it or by the turning point.
    if (span < 3 || span > 18) {
      long start = c->first;
      long end = c->last;
      if (Shape(k, 301) && k->width > k->height && k->left < c->right) end = k->last;
      // A straight upright drawn just before, less than half as high and starting within two
      // thirds of its own length from the bowl's begin, becomes the first tick of the seven.
      const tag_CHUNK* r = RealPrev(s, *c);
      if (r != nullptr && r->cls == kClassStraight && r->height > r->width && 2 * r->height < h &&
          Q2(r->xBeg, r->yBeg, c->xBeg, c->yBeg) < 4 * int64_t{r->chord2} / 9)
        start = r->first;
      // An added tick or bar is evidence enough. Only a stroke standing alone has to prove its
      // shape through the directions into and out of the turning point.
      if (start == c->first && end == c->last) {
        if (!turn) return;
        if (GetDirection(c->xBeg, c->yBeg, c->xArc, c->yArc) < 14 ||
            GetDirection(c->xArc, c->yArc, c->xEnd, c->yEnd) < 7)
          return;
      }
      Answer(s, start, end, kV7, 20);
      return;
    }
    long F = b0->first;
    // Starting at -1 lets the first point register even at distance 0. The strict comparison keeps
    // the earliest of equally distant points.
    int32_t most = -1;
    for (long k2 = b0->first; k2 <= b0->last; ++k2) {
      int32_t d = v_QDistFromChord(X(s, b0->first), Y(s, b0->first), X(s, b0->last), Y(s, b0->last), X(s, k2),
                                   Y(s, k2));
      if (d > most) {
        most = d;
        F = k2;
      }
    }
    int32_t dF = Dir(s, F, b0->first);
    bool wide = Shape(k, 301) && k->width > k->height && k->left < c->right && Ends(*k);
    long end = wide ? k->last : c->last;
    // F is the corner and dF looks back from it to the begin. Values of 5 and 6 are enough alone,
    // while others from 2 up need a crossing bar. Failing both, the segment after F must fall more
    // than half the height, with the rightmost point in the top third.
    if (dF == 5 || dF == 6 || (dF >= 2 && wide)) {
      Answer(s, c->first, end, kV7, 18);
    } else if (dF >= 2 && Point(s, F + 1) && h < 2 * (Y(s, F + 1) - Y(s, F)) && Point(s, c->iRight) &&
               Y(s, c->iRight) - c->top < h / 3) {
      Answer(s, c->first, end, kV7, 19);
    }
    return;
  }
  if (n == nullptr) return;
  const tag_CHUNK* m = Next(s, *n);
  // Whether the start lies a quarter of the height above the bottom and the end not left of the lowest
  // point nor above the top.
  auto placed = [&](long start, long end) {
    return Point(s, c->iBottom) && Y(s, start) <= c->bottom - h / 4 && X(s, end) >= X(s, c->iBottom) &&
           Y(s, end) >= c->top;
  };
  // A start inside the stroke moves to the stroke's first point when the ink before it stays in the
  // window of a two's lead-in; false when it does not.
  auto twoWindow = [&](long* start) {
    // A start that is already the stroke's first point has no ink before it and needs no window.
    if (StrokeStart(s, *c, *start)) return true;
    long first = -1;
    int32_t x = X(s, *start);
    // The window's left edge and bottom are the start point itself, so ink before the lead-in may
    // lie above and to the right of it but not further left or lower.
    if (!LeadWindow(s, *c, *start, x, c->top - h / 4, c->right + (c->right - x) / 4, Y(s, *start), &first))
      return false;
    *start = first;
    return true;
  };
  // The two with a small loop at its base: a low stroke going up, then a chunk at about the same
  // level, then at most one more that runs right to the end of the stroke.
  if (m != nullptr) {
    if (!Shape(n, 401, 301)) return;
    if (!(Up(*n) && n->height < 2 * h / 3 && Shape(m, 401, 402, 502, 301) &&
          std::abs(n->bottom - m->bottom) < h / 3 && m->right > MidX(*c)))
      return;
    long end = m->last;
    if (const tag_CHUNK* mm = Next(s, *m)) {
      if (!(Shape(mm, 402, 301) && Ends(*mm) && Right(*mm))) return;
      end = mm->last;
    }
    // This form is accepted only with a lead-in. The form below, with a single chunk after the
    // bowl, can do without one.
    if (p == nullptr || !Shape(p, 401, 301) || !Right(*p)) return;
    long start = p->first;
    if (!placed(start, end) || !twoWindow(&start)) return;
    Answer(s, start, end, kV2, 21);
    return;
  }
  if (!(Shape(n, 401, 402, 301) || (Shape(n, 502) && n->height < h / 2))) return;
  if (!(n->right > MidX(*c) && Right(*n) && n->yEnd > c->yBeg)) return;
  long start = c->first;
  // With a lead-in the answer starts there. Without one the bowl itself has to bulge enough: arc2
  // at least a thirty-sixth of chord2.
  if (p != nullptr) {
    if (!Shape(p, 401, 301) || !Right(*p)) return;
    start = p->first;
  } else if (int64_t{c->arc2} < c->chord2 / 36) {
    return;
  }
  long end = n->last;
  if (!placed(start, end)) return;
  // When start and end meet within a third of the height the figure is closed, so it is an eight
  // or nothing. The return keeps such a shape from being tried as a seven or a two.
  if (Q2(s, start, end) < int64_t{h} * h / 9) {
    if (!Shape(n, 401)) Answer(s, start, end, kV8, 22);
    return;
  }
  bool seven = Shape(n, 301) || Shape(n, 401);
  if (Shape(n, 401) && n->yEnd - c->yBeg < h / 3) return;
  // A seven turns high, its turning point more than two thirds of the height above the bottom, and
  // has a stem over twice as long as the tail. For h = 30 the turning point must be at least 21
  // above the bottom.
  seven = seven && Right(*n) && turn && 3 * (c->bottom - c->yArc) > 2 * h &&
          int64_t{c->chord2} > 4 * int64_t{n->chord2} && c->right - X(s, start) > n->width;
  if (seven && !StrokeStart(s, *c, start)) {
    long first = -1;
    // For a seven, earlier ink may stick out to the left by a third of the width but must stay in
    // the upper half of the bowl. If it does not, the two is not tried either.
    int32_t reach = (c->right - X(s, start)) / 3;
    if (!LeadWindow(s, *c, start, X(s, start) - reach, c->top - h / 4, c->right, c->bottom - h / 2, &first))
      return;
    start = first;
  }
  if (seven && InRange(DirTo(s, c->xArc, c->yArc, c->first), 4, 7) &&
      GetAngleBetweenTwoDir(n->dir, DirFrom(s, c->last, c->xArc, c->yArc)) < 4) {
    Answer(s, start, end, kV7, 0);
    return;
  }
  // If the seven's window has already moved the start to the stroke's first point, this passes at
  // once without a second window test.
  if (!twoWindow(&start)) return;
  if (Shape(n, 401) && n->right < c->right && Point(s, n->iLeft) && Dir(s, n->iLeft, n->last) > 19) return;
  Answer(s, start, end, kV2, 23);
}

// ---- The rules per chunk ----

struct VCall {
  // References to what Search holds for the current chunk. The neighbourhood is refilled for the
  // next chunk, so a VCall must not be kept beyond its turn.
  const VS& s;
  const tag_BOX& box;
  const tagLocalStuff& local;
  const tag_CHUNK& c;
  long j;  // the chunk's index
  long i;  // its drawn ordinal
  int32_t Href;
};

// Accepts a stroke only when it consists of one chunk of shape 301. A stroke number out of range
// gives null like any other mismatch.
const tag_CHUNK* SingleStick(const VS& s, long stroke) {
  const tag_STK* st = Stroke(s, stroke);
  if (st == nullptr || st->firstChunk != st->lastChunk) return nullptr;
  const tag_CHUNK* c = Chunk(s, st->firstChunk);
  return Shape(c, 301) ? c : nullptr;
}

// The number sign: a stroke of three segments whose first and third cross two single sticks.
bool NumberSign(const VCall& v) {
  const VS& s = v.s;
  const tag_CHUNK& c = v.c;
  const tag_STK* st = Stroke(s, c.stroke);
  // Only the stroke's first chunk is tried, so one stroke cannot propose the sign again from its
  // later chunks.
  if (!Begins(c) || st == nullptr) return false;
  const tag_CHUNK* first = Chunk(s, st->firstChunk);
  const tag_CHUNK* last = Chunk(s, st->lastChunk);
  if (first == nullptr || last == nullptr) return false;
  long f = first->first;
  // A difference of 3 between the point indices means four points: bar, link, bar. The bars are f
  // to f + 1 and f + 2 to f + 3.
  if (last->last - f != 3 || !Point(s, f + 3)) return false;
  if (!InRange(GetAngleBetweenTwoDir(Dir(s, f, f + 1), Dir(s, f + 2, f + 3)), -2, 6)) return false;
  if (st->firstChunk == st->lastChunk && Down(c) && Shape(&c, 501)) return false;
  // The two sticks are sought in the two strokes before this one, then in the two after it. One on
  // each side is not accepted.
  const tag_CHUNK* a = SingleStick(s, long{c.stroke} - 2);
  const tag_CHUNK* b = SingleStick(s, long{c.stroke} - 1);
  bool before = a != nullptr && b != nullptr;
  if (!before) {
    a = SingleStick(s, long{c.stroke} + 1);
    b = SingleStick(s, long{c.stroke} + 2);
    if (a == nullptr || b == nullptr) return false;
  }
  // The bars may not cross each other, each stick must be crossed by both bars, and the sticks may
  // not cross each other. Together these keep the grid of a number sign apart from other tangles
  // of four lines.
  if (CheckQIntersec(s.apx, f, f + 1, f + 2, f + 3) != 0) return false;
  for (const tag_CHUNK* stick : {a, b})
    if (CheckQIntersec(s.apx, f, f + 1, stick->first, stick->last) == 0 ||
        CheckQIntersec(s.apx, f + 2, f + 3, stick->first, stick->last) == 0)
      return false;
  if (CheckQIntersec(s.apx, a->first, a->last, b->first, b->last) != 0) return false;
  // The answer must cover all three strokes, so its range depends on which were drawn first, the
  // sticks or the bars.
  if (before)
    Answer(s, a->first, last->last, kSymbolHash, 0);
  else
    Answer(s, f, b->last, kSymbolHash, 0);
  // Returning true makes Search skip the other rules for this chunk. Sticks drawn later fall
  // inside the answer and are passed over by InsideAnswer.
  return true;
}

// The angle brackets of a three-point stroke.
bool AngleBracket(const VCall& v) {
  const VS& s = v.s;
  const tag_CHUNK& c = v.c;
  // Exactly three points, a single chunk for the whole stroke, and a height of more than half of
  // Href. With Href = 40 a height of 21 is the least that passes.
  if (!Whole(c) || !Down(c) || c.last - c.first != 2 || v.Href >= 2 * c.height) return false;
  long b = c.first;
  long mid = b + 1;
  long e = c.last;
  if (Y(s, mid) >= Y(s, e)) return false;
  if (Shape(&c, 601)) {
    Answer(s, b, e, kSymbolLess, 0);
    return true;
  }
  if (Shape(&c, 602)) {
    Answer(s, b, e, kSymbolGreater, 0);
    return true;
  }
  if (!Shape(&c, 401, 402) || int64_t{c.chord2} >= 9 * int64_t{c.arc2}) return false;
  // The corner must lie strictly in the middle third of the height, unless the bracket is wider
  // than high, when its position does not matter.
  bool middle =
      (Y(s, mid) > c.top + c.height / 3 && Y(s, mid) < c.top + 2 * c.height / 3) || c.height < c.width;
  if (!middle) return false;
  int32_t d1 = Dir(s, b, mid);
  int32_t d2 = Dir(s, mid, e);
  if (Shape(&c, 401) && !InRange(d1, 13, 16)) return false;
  // The order of the two directions is swapped for 401 so that one lower limit of 5 serves the
  // corners of both brackets.
  int32_t turn = Shape(&c, 401) ? GetAngleBetweenTwoDir(d2, d1) : GetAngleBetweenTwoDir(d1, d2);
  if (turn < 5) return false;
  int64_t a1 = Q2(s, b, mid);
  int64_t a2 = Q2(s, mid, e);
  int64_t lo = std::min(a1, a2);
  // The arms must be of similar length. Because of the integer division, squared lengths of 190
  // and 100 give 1 and pass, while 200 and 100 give 2 and fail. The zero test comes first to keep
  // the division valid.
  if (lo == 0 || std::max(a1, a2) / lo > 1) return false;
  Answer(s, b, e, Shape(&c, 401) ? kSymbolGreater : kSymbolLess, 0);
  return true;
}

// The yen sign: a stick with two bars across it and a stroke before that bends into its top.
bool Yen(const VCall& v) {
  const VS& s = v.s;
  const tag_CHUNK& c = v.c;
  const int32_t h = c.height;
  const tag_STK* N = Stroke(s, long{c.stroke} + 1);
  // The answer starts with earlier ink and ends with the bars of the following stroke, so the
  // first drawn chunk and the last stroke cannot hold the stick.
  if (h < v.Href / 3 || c.ord == 0 || N == nullptr) return false;
  const tag_CHUNK* n = Chunk(s, N->firstChunk);
  const tag_CHUNK* nEnd = Chunk(s, N->lastChunk);
  if (n == nullptr || nEnd == nullptr) return false;
  // The ends of the two bars in drawing order: P[0] to P[1] is the first bar and P[2] to P[3] the
  // second. Four layouts fill them, and the tests after that no longer care which it was.
  long P[4] = {-1, -1, -1, -1};
  bool single = N->firstChunk == N->lastChunk;
  const tag_CHUNK* after = Chunk(s, Index(s, *n) + 2);
  const tag_STK* N2 = Stroke(s, long{c.stroke} + 2);
  long span = nEnd->last - n->first;
  if (single && Shape(n, 502) && Down(*n)) {
    // Both bars lie in one 502 chunk without lifting the pen, so its turns, counted from either
    // end, supply the inner ends.
    P[0] = n->first;
    P[1] = n->last - n->turnTail;
    P[2] = n->first + n->turnHead;
    P[3] = n->last;
  } else if (single && Shape(n, 301) && n->ord < s.staff->nReal - 1 && after != nullptr && Ends(*after)) {
    // Two separate sticks: the second is taken two places further on in the chunk array and must
    // end its stroke.
    P[0] = n->first;
    P[1] = n->last;
    P[2] = after->first;
    P[3] = after->last;
  } else if (span == 3) {
    // A stroke of exactly four points, however it was cut into chunks: its first and last segments
    // are the bars.
    for (long k = 0; k < 4; ++k)
      P[k] = n->first + k;
  } else if (span < 3 && N2 != nullptr) {
    // Two strokes of at most three points each. Only their first and last points count, so a
    // slight bend in a bar is ignored.
    const tag_CHUNK* f2 = Chunk(s, N2->firstChunk);
    const tag_CHUNK* l2 = Chunk(s, N2->lastChunk);
    if (f2 == nullptr || l2 == nullptr || l2->last - f2->first > 2) return false;
    P[0] = n->first;
    P[1] = nEnd->last;
    P[2] = f2->first;
    P[3] = l2->last;
  } else {
    return false;
  }
  for (long p : P)
    if (!Point(s, p)) return false;
  int32_t x1 = X(s, P[0]), x2 = X(s, P[1]), x3 = X(s, P[2]), x4 = X(s, P[3]);
  int32_t y1 = Y(s, P[0]), y2 = Y(s, P[1]), y3 = Y(s, P[2]), y4 = Y(s, P[3]);
  // Both bars run to the right, and the second begins left of where the first ended.
  if (!(x1 < x2 && x3 < x2 && x3 < x4)) return false;
  int32_t barsWidth = std::max(x2, x4) - std::min(x1, x3);
  if (2 * barsWidth > 3 * h || std::max(y3, y4) - std::min(y1, y2) > h) return false;
  // The link between the bars is tested along with them, so the pen must also have crossed the
  // stick on its way back to the second bar.
  for (long k = 0; k < 3; ++k)
    if (CheckQIntersec(s.apx, P[k], P[k + 1], c.first, c.last) == 0) return false;
  const tag_CHUNK* p = Get(v.local.prev);
  if (p != nullptr && !(Present(v.local.prevPrev) && Shape(p, 402, 301))) return false;
  // This steps back in the chunk array, not in drawn ordinals, and gives null if that place is a
  // pen-up. The piece found must begin its stroke, be lower than the stick and end well above its
  // foot, and the answer starts with it.
  const tag_CHUNK* x = Chunk(s, v.j - 2);
  if (x == nullptr || !Begins(*x) || x->dir <= 11 || x->height >= h || x->bottom >= c.bottom - h / 4 ||
      x->width >= 2 * barsWidth || std::abs(MidX(c) - x->right) >= x->height || !Shape(x, 402, 301))
    return false;
  Answer(s, x->first, P[3], kSymbolYen, 0);
  return true;
}

// Whether the stick lies inside an answer of class 1300 already made.
bool InsideAnswer(const VCall& v) {
  // The objects are read as they stand now, including those this search has just added, so the
  // result depends on the chunks being visited in order. Objects of other classes, such as
  // kClassEightArcs, do not block a stick.
  LOBlock* lo = v.s.staff->lo;
  for (long k = 0; k < lo->count; ++k) {
    const tag_LOWOBJ* obj = &lo->objects[k];
    if (obj->cls != kClassCandidate || obj->code == kLowObjectDiscarded) continue;
    // The object's first and last chunks are turned into drawn ordinals to be comparable with v.i.
    // The count starts at 1, so the number of chunks names the last one, and a negative result
    // makes the object be ignored.
    long a = LO_GetRealChunkInd(lo, v.s.chunks, v.s.apx, obj, 1);
    long b = LO_GetRealChunkInd(lo, v.s.chunks, v.s.apx, obj, LO_HowManyChunks(lo, obj));
    if (a >= 0 && b >= 0 && v.i >= a && v.i <= b) return true;
  }
  return false;
}

// The seven of a lead-in and a stick.
void StickSeven(const VCall& v, const tag_CHUNK& p) {
  const VS& s = v.s;
  const tag_CHUNK& c = v.c;
  const int32_t h = c.height;
  // A lead-in that starts near the level of the stick's foot cannot be the top bar of a seven.
  if (std::abs(p.yBeg - c.yEnd) < h / 3) return;
  long end = c.last;
  const tag_CHUNK* k = RealNext(s, c);
  if (Shape(k, 301) && k->width > k->height && k->left < c.right) end = k->last;
  long start = p.first;
  // A short straight tick drawn two ordinals back is added in front when it starts near the
  // lead-in's begin and the chunk between them stays high beside it.
  const tag_CHUNK* x = Real(s, v.i - 2);
  const tag_CHUNK* between = Real(s, v.i - 1);
  if (Shape(x, 301) && Begins(*x) && 2 * x->height < h && between != nullptr &&
      between->bottom - x->top < 2 * x->height / 3 &&
      Q2(x->xBeg, x->yBeg, p.xBeg, p.yBeg) < 4 * int64_t{x->chord2} / 9)
    start = x->first;
  // A last check on the whole figure: the direction from its end back to its start must lie in the
  // range that passes through zero, 22 and above or 4 and below.
  int32_t d = Dir(s, end, start);
  if (d >= 22 || d <= 4) Answer(s, start, end, kV7, 28);
}

// The two of a lead-in, a stick and a tail.
void StickTwo(const VCall& v) {
  const VS& s = v.s;
  const tag_CHUNK& c = v.c;
  const int32_t h = c.height;
  const tag_CHUNK* p = Get(v.local.prev);
  const tag_CHUNK* n = Get(v.local.next);
  // Needs a chunk on each side in the same stroke, both running right, and a lead-in lower than
  // three quarters of the stick.
  if (p == nullptr || n == nullptr || !Right(*n) || !Right(*p) || 4 * p->height >= 3 * h ||
      !Shape(p, 401, 301))
    return;
  int32_t d2 = GetDirection(c.xBeg, c.yBeg, c.xEnd, c.yEnd);
  if (GetAngleBetweenTwoDir(Dir(s, p->last, p->first), d2) <= 0) return;
  long start = p->first;
  if (const tag_CHUNK* pp = Get(v.local.prevPrev)) {
    // One more chunk before the lead-in is allowed if it begins the stroke and stays close around
    // the lead-in. The margin is a third of the lead-in's height sideways and a third of its width
    // up and down.
    if (!Begins(*pp) || !InWindow(s, pp->first, pp->last, p->left - p->height / 3, p->top - p->width / 3,
                                  p->right + p->height / 3, p->bottom + p->width / 3))
      return;
    start = pp->first;
  }
  // Tail measures its run against the head of the digit, so the box holds the lead-in and the
  // stick but not the tail itself.
  tag_BOX box = BoxOf(*p);
  Grow(&box, c);
  long end = Tail(s, box, Index(s, *n));
  if (end < 0 || X(s, end) - X(s, start) > 2 * h) return;
  Answer(s, start, end, kV2, 29);
}

void Sticks(const VCall& v) {
  const VS& s = v.s;
  const tag_CHUNK& c = v.c;
  // The yen sign comes first because it may use a stick that would otherwise be answered as a one.
  // A stick that already belongs to an answer gets no further proposal.
  if (Yen(v) || InsideAnswer(v)) return;
  if (!Down(c)) return StickTwo(v);
  if (Whole(c)) return Answer(s, c.first, c.last, kV1, 26);
  const tag_CHUNK* p = Get(v.local.prev);
  if (p == nullptr) return StickTwo(v);
  const brack_type* pb = Bracket(s, p->firstBr);
  // Besides being straight or flat, the lead-in may stick out beyond the stick's right side by no
  // more than a ninth of its own height.
  bool lead = Ends(c) && Begins(*p) && p->right <= c.right + p->height / 9 &&
              ((Shape(p, 401, 402) && pb != nullptr && FlatBracket(*pb)) || Shape(p, 301));
  if (!lead) return StickTwo(v);
  int32_t d1 = Dir(s, p->last, p->first);
  int32_t d2 = GetDirection(c.xBeg, c.yBeg, c.xEnd, c.yEnd);
  int32_t a = GetAngleBetweenTwoDir(d1, d2);
  // The angle between the lead-in, looking back, and the stick decides: 3 or more is the corner of
  // a seven, while smaller ones may be the flag of a one.
  if (a >= 3) return StickSeven(v, *p);
  if (Shape(p, 402) || d1 > 8) {
    // A separate base bar under the one is taken into the answer when there is one. Without it the
    // answer ends with the stick.
    long bar = BarAfter(s, v.i);
    return Answer(s, p->first, bar >= 0 ? bar : c.last, kV1, 111);
  }
  // The stick ends its stroke here, so StickTwo finds no next chunk and an angle below 2 yields no
  // answer.
  if (a != 2) return StickTwo(v);
  // A lead-in no longer than a quarter of the stick is a mere flag: squared, a sixteenth.
  if (int64_t{p->chord2} <= c.chord2 / 16) return Answer(s, p->first, c.last, kV1, 111);
  if (d1 < 8) return StickSeven(v, *p);
  // Only d1 = 8 is left at this point, and the angle alone cannot decide. The curvature of the
  // lead-in is read from the raw trace, whose indices come from the ind of its end points.
  long F = v_MostFarFromChord(s.staff->trace, s.apx[p->first].ind, s.apx[p->last].ind);
  if (F < 0 || F >= s.staff->nTrace) return StickSeven(v, *p);
  const tag_WORD_TRACE& f = s.staff->trace[F];
  // Tells on which side of the lead-in's chord the farthest point lies. From (0,10) to (10,0), a
  // point (5,8) below the chord gives 50 - 20 = 30 and a one; (3,2) above it gives 30 - 80 = -50
  // and a seven. A point on the chord also goes to the seven.
  int64_t side = int64_t{f.x - p->xBeg} * (p->yBeg - p->yEnd) + int64_t{f.y - p->yBeg} * (p->xEnd - p->xBeg);
  if (side >= 1) return Answer(s, p->first, c.last, kV1, 111);
  StickSeven(v, *p);
}

// The nine, four or five of a down-going arc followed by a bar and a foot.
void NineFourFive(const VCall& v) {
  const VS& s = v.s;
  const tag_CHUNK& c = v.c;
  const int32_t h = c.height;
  const tag_CHUNK* p = Get(v.local.prev);
  const tag_CHUNK* n = Get(v.local.next);
  const tag_CHUNK* m = Get(v.local.nextNext);
  if (!Shape(n, 402, 301) || !Right(*n) || m == nullptr) return;
  long start = c.first;
  if (p != nullptr) {
    if (!(Shape(p, 402, 301) && p->bottom < c.bottom && p->left > c.left)) return;
    start = p->first;
  }
  // Looks from the end of the bowl back to the start of the digit. The range keeps only bowls
  // whose start lies in the expected direction from there.
  if (!InRange(Dir(s, c.last, start), 17, 23)) return;
  const tag_CHUNK* after = Next(s, *m);
  if (Shape(m, 402, 301) && m->bottom - c.bottom > h / 2) {
    // A foot of shape 402 counts only if it is almost straight, its chord2 over sixteen times its
    // arc2, and ends the stroke.
    if (Shape(m, 402) && !(int64_t{m->chord2} > 16 * int64_t{m->arc2} && m->dir <= 12 && after == nullptr))
      return;
    if (Shape(m, 301) && after != nullptr && Up(*after) &&
        (Shape(after, 402) || (Right(*after) && int64_t{m->chord2} < 16 * int64_t{after->chord2})))
      return;
    if (p == nullptr && int64_t{n->chord2} >= 4 * int64_t{c.chord2}) return;
    // The four is considered only when the stroke is exactly bowl, bar and foot. A lead-in or a
    // further chunk makes it a nine at once.
    if (p != nullptr || after != nullptr) return Answer(s, start, m->last, kV9, 30);
    if (Point(s, m->first + 1) && 3 * (Y(s, m->first + 1) - m->yBeg) > m->height) {
      // Finds the largest drop between neighbouring points of the bowl. A four has one long
      // straight fall there, whereas a nine's round bowl spreads its fall over several steps.
      int32_t step = 0;
      long at = -1;
      for (long k = c.first; k < c.last; ++k) {
        int32_t dy = Y(s, k + 1) - Y(s, k);
        if (dy > step) {
          step = dy;
          at = k;
        }
      }
      // One step must cover more than half of the height, and the foot must begin well to the
      // right of the bowl's begin compared with the total width.
      bool four = h < 2 * step && m->right - c.left < 2 * (m->xBeg - c.xBeg);
      // The second chance for a four: the long drop is the very first segment, over two thirds of
      // the height, and the foot's first segment runs in much the same direction.
      if (!four && at == c.first && 3 * step > 2 * h && Point(s, c.first + 1))
        four = Dir(s, m->first, m->first + 1) < Dir(s, c.first, c.first + 1) + 2;
      if (four) return Answer(s, start, m->last, kV4, 0);
    }
    return Answer(s, start, m->last, kV9, 30);
  }
  if (int64_t{n->chord2} >= 4 * int64_t{c.chord2}) return;
  if (!Shape(m, 401) || m->bottom <= c.bottom) return;
  long end = m->last;
  if (after == nullptr) {
    if (!Left(*m)) return;
  } else {
    if (!(Shape(after, 401, 301) && Left(*after))) return;
    end = after->last;
  }
  if (!Shape(n, 301) || p != nullptr) return Answer(s, start, end, kV9, 32);
  if (!Point(s, m->first + 1) || !Point(s, c.last - 1)) return;
  // A is the opening at the top of the foot, compared with the opening at the end of the bowl. The
  // five needs A of at least 6 and no more than one step below the other: 7 against 8 goes on, 7
  // against 9 is a nine.
  int32_t A = GetAngleBetweenTwoDir(Dir(s, m->first, n->first), Dir(s, m->first, m->first + 1));
  if (A < 6 || A + 1 < GetAngleBetweenTwoDir(n->dir, Dir(s, c.last, c.last - 1)))
    return Answer(s, start, end, kV9, 32);
  // The five: the foot must not swing back far, and a separate bar at its top ends it.
  if (3 * (m->bottom - c.bottom) < m->bottom - c.top) {
    int32_t d = RomBugFixed() ? Dir(s, c.last, m->last) : GetDirection(c.xEnd, c.xEnd, m->xEnd, m->yEnd);
    if (d > 14) return;
  }
  const tag_STK* next = Stroke(s, long{c.stroke} + 1);
  long barIndex = next != nullptr ? next->firstChunk : -1;
  if (!RomBugFixed()) {
    long sum = v.j + (next != nullptr ? next->firstChunk : 0);
    barIndex = sum < kRomBugChunkLimit ? sum : -1;
  }
  const tag_CHUNK* bar = Chunk(s, barIndex);
  bool single = next != nullptr && next->firstChunk == next->lastChunk;
  if (single && Shape(bar, 301) && Right(*bar) && 3 * bar->height < 2 * bar->width &&
      std::abs(bar->yBeg - Y(s, start)) < bar->height && std::abs(bar->xBeg - X(s, start)) < bar->width / 2)
    end = bar->last;
  Answer(s, start, end, kV5, 31);
}

// A 402 chunk that begins a loop of GetCircles: the loop as 0, or with a foot as 9.
void ObjectCheck(const VCall& v) {
  const VS& s = v.s;
  const tag_CHUNK& c = v.c;
  LOBlock* lo = s.staff->lo;
  // The link is an index into the low objects. The class, the discard mark and both points are
  // checked again, since an object can be discarded and still be linked.
  if (c.link < 0 || c.link >= lo->count) return;
  const tag_LOWOBJ& o = lo->objects[c.link];
  if (o.cls != kClassLoop || o.code == kLowObjectDiscarded || !Point(s, o.first) || !Point(s, o.last)) return;
  const int32_t hO = o.bottom - o.top;
  // The points store their chunk number counted from 1 and possibly negated, so the sign is
  // removed and one taken off to get the index.
  const tag_CHUNK* k = Chunk(s, std::abs(s.apx[o.last].chunk) - 1);
  if (k == nullptr) return;
  const bool big = hO > 2 * v.Href / 3;
  if (Ends(*k)) {
    if (big) Answer(s, o.first, o.last, kV0, 25);
    return;
  }
  const tag_CHUNK* m = Next(s, *k);
  if (m == nullptr) return;
  // The foot must end the stroke and drop below the loop's last chunk by more than half of that
  // chunk's height. This nine is proposed whatever the loop's size, whereas the zero needs a loop
  // over two thirds of Href.
  if (Ends(*m) && Shape(m, 401, 301) && m->bottom - k->bottom > k->height / 2)
    return Answer(s, o.first, m->last, kV9, 24);
  if (!big) return;
  int32_t middle = RomBugFixed() ? (o.left + o.right) / 2 : (o.right - o.left) / 2;
  if (Down(*m) && m->left > middle && m->bottom > o.bottom - hO / 3) return;
  Answer(s, o.first, o.last, kV0, 25);
}

// The second nine: an up-going 402 chunk and a smaller one after it.
void SecondNine(const VCall& v) {
  const VS& s = v.s;
  const tag_CHUNK& c = v.c;
  const int32_t h = c.height;
  const tag_CHUNK* n = Get(v.local.next);
  const tag_CHUNK* after = Get(v.local.nextNext);
  // The large arc must begin the stroke, be at least two thirds of Href high and taller than wide.
  // The h <= 0 test also protects the division below.
  if (!Shape(n, 402) || h <= 0 || 3 * h < 2 * v.Href || Present(v.local.prev) || h <= c.width ||
      n->height <= n->width || (after != nullptr && !Shape(after, 402)))
    return;
  // The second arc's height in percent of the first, truncated. For h = 50 a second height of 37
  // gives 74 and passes, while 38 gives 76 and fails.
  int32_t ratio = 100 * n->height / h;
  if (ratio < 41 || ratio > 74 || n->chord2 / 25 > n->arc2 / 4) return;
  long end = n->last;
  // A closing arc that reaches out to the right by a third of the height or more is left outside
  // the answer, but the nine is still proposed.
  if (after != nullptr && 3 * (after->right - c.right) < h) end = after->last;
  Answer(s, c.first, end, kSymbolNineSecond, 33);
}

void Arcs(const VCall& v) {
  const VS& s = v.s;
  const tag_CHUNK& c = v.c;
  const int32_t h = c.height;
  if (Shape(&c, 401) && Down(c)) {
    FromAloneDnArc(v.local, s, v.box, v.i, v.i);
  } else if (Shape(&c, 402) && Down(c)) {
    if (Whole(c) && int64_t{c.chord2} > 16 * int64_t{c.arc2}) {
      // An almost straight whole stroke as a one: its height must lie between half and seven
      // fifths of Href, so 26 to 69 for Href = 50, and nearly all of its length must be in the
      // first segment.
      if (v.Href < 2 * h && 5 * h < 7 * v.Href && Point(s, c.iTop) && Point(s, c.iBottom) &&
          InRange(Dir(s, c.iTop, c.iBottom), 9, 13) && Point(s, c.first + 1) &&
          25 * Q2(s, c.last, c.first + 1) < 4 * Q2(s, c.first, c.first + 1))
        Answer(s, c.first, c.last, kSymbolOneSecond, 0);
    } else {
      // Both rule sets run on the same chunk, and each may propose its own digit. These are rival
      // proposals, and nothing here chooses between them.
      FromDnArc(v.local, s, v.box.bottom, v.i, v.i);
      NineFourFive(v);
    }
  } else if (Shape(&c, 402) && Up(c)) {
    SecondNine(v);
  }
  // Independent of the branch taken above: a 402 chunk going either way may also begin a loop.
  if (Shape(&c, 402)) ObjectCheck(v);
}

// The three of an unclassified chunk: a straight or right-turning start, a left turn going down and a
// return to the left.
void Three(const VCall& v) {
  const VS& s = v.s;
  const tag_CHUNK& c = v.c;
  // At least three brackets are needed, as the first, second and last are examined as distinct
  // parts. Any between the second and the last are not looked at.
  if (c.height <= 2 * v.Href / 3 || c.lastBr - c.firstBr + 1 < 3) return;
  const brack_type* b0 = Bracket(s, c.firstBr);
  const brack_type* b1 = Bracket(s, long{c.firstBr} + 1);
  const brack_type* bl = Bracket(s, c.lastBr);
  if (b0 == nullptr || b1 == nullptr || bl == nullptr) return;
  for (const brack_type* b : {b0, b1, bl})
    if (!Point(s, b->first) || !Point(s, b->last)) return;
  auto straightOrPositive = [](const brack_type& b) {
    return b.type == kBracketStraight || (b.type == kBracketArc && b.sign > 0);
  };
  if (!straightOrPositive(*b0) || X(s, b0->first) >= X(s, b0->last)) return;
  if (b1->type != kBracketArc || b1->sign >= 0 || Y(s, b1->first) >= Y(s, b1->last)) return;
  if (!straightOrPositive(*bl) || X(s, bl->first) <= X(s, bl->last)) return;
  long start = c.first;
  long end = c.last;
  // A lead-in or a closing chunk must continue the shape, running right before it and left after
  // it. A neighbour that does not fit cancels the three instead of being left out.
  if (const tag_CHUNK* p = Get(v.local.prev)) {
    if (!Shape(p, 401, 301) || !Right(*p)) return;
    start = p->first;
  }
  if (const tag_CHUNK* n = Get(v.local.next)) {
    if (!Shape(n, 401, 301) || !Left(*n)) return;
    end = n->last;
  }
  Answer(s, start, end, kV3, 4);
}

void TwoArcs(const VCall& v) {
  const VS& s = v.s;
  const tag_CHUNK& c = v.c;
  const int32_t h = c.height;
  const tag_CHUNK* p = Get(v.local.prev);
  const tag_CHUNK* n = Get(v.local.next);
  if (Shape(&c, 702) && h >= v.Href / 3) {
    const brack_type* bl = Bracket(s, c.lastBr);
    if (bl == nullptr || !Point(s, bl->first) || !Point(s, bl->last)) return;
    // The direction of the last bracket separates the digits: below 15 it is a three or a five,
    // otherwise a two.
    int32_t dk = Dir(s, bl->first, bl->last);
    long start = c.first;
    long end = c.last;
    if (dk < 15) {
      if (n != nullptr) {
        if (!Shape(n, 401, 301) || !Left(*n)) return;
        end = n->last;
      }
      const tag_CHUNK* k = RealNext(s, n != nullptr ? *n : c);
      // A bar drawn next whose left end lies within half its width of the chunk's begin makes a
      // five: for a width of 20 the squared distance must be below 100. This is tested before the
      // three, and the five leaves out any lead-in.
      if (k != nullptr && k->width > 0) {
        if (LeftEndToBegin(*k, c) < int64_t{k->width} * k->width / 4)
          return Answer(s, start, k->last, kV5, 2);
      }
      if (p != nullptr) {
        // The three's lead-in may be at most two thirds as high as the chunk itself.
        if (!Shape(p, 401, 301) || !Right(*p) || 2 * h < 3 * p->height) return;
        start = p->first;
      }
      return Answer(s, start, end, kV3, 3);
    }
    if (p != nullptr) {
      if (!Shape(p, 401, 301) || !Right(*p)) return;
      start = p->first;
    }
    return Answer(s, start, end, kV2, 1);
  }
  // This goes to kClassEightArcs rather than to the ordinary candidates, so InsideAnswer does not
  // see it. The range covers the arc before this chunk, which must be the stroke's first, while
  // this chunk must be its last.
  if (Shape(&c, 701) && Down(c) && Shape(p, 402) && !Present(v.local.prevPrev) && n == nullptr)
    Add(s, kClassEightArcs, p->first, p->last, kV9, 0);
}

// The fallback of a bent chunk that begins its stroke, narrow and going down into a 402 arc.
void BentFallback(const VCall& v) {
  const tag_CHUNK& c = v.c;
  // The limit is a width below six tenths of the height. FromDnArc then applies its own tests, so
  // reaching it is no promise of an answer.
  if (Begins(c) && 10 * c.width < 6 * c.height && Down(c) && Shape(Get(v.local.next), 402))
    FromDnArc(v.local, v.s, v.box.bottom, v.i, v.i);
}

// The 502 chunk going down: sevens of two brackets, the hooked one, eights, sevens, nines and twos.
void Bent502(const VCall& v) {
  const VS& s = v.s;
  const tag_CHUNK& c = v.c;
  const int32_t h = c.height;
  const tag_CHUNK* p = Get(v.local.prev);
  const tag_CHUNK* n = Get(v.local.next);
  const tag_CHUNK* q = Get(v.local.prevPrev);
  tag_BOX box = BoxOf(c);
  long start = c.first;
  long end = c.last;
  // F is the turn counted from the chunk's begin and G the one counted from its end. With no turn
  // in the head or tail they fall on the chunk's first or last point.
  const long F = c.first + c.turnHead;
  const long G = c.last - c.turnTail;
  if (!Point(s, F) || !Point(s, G)) return;
  if (p != nullptr) {
    // If the chunk ends near where the previous one began, the figure has closed on itself and is
    // taken as an eight. The quarter is truncated before squaring: h = 30 gives 7 and a limit of
    // 49.
    if (Q2(c.xEnd, c.yEnd, p->xBeg, p->yBeg) >= int64_t{h / 4} * (h / 4)) {
      if (!Shape(p, 401, 301) || !Right(*p) || (c.turnHead > 0 && p->yBeg > Y(s, F))) return BentFallback(v);
      Grow(&box, *p);
      start = p->first;
    } else {
      long eightEnd = c.last;
      if (n != nullptr) {
        if (!Shape(n, 402, 301)) return BentFallback(v);
        eightEnd = n->last;
      }
      return Answer(s, p->first, eightEnd, kV8, 5);
    }
  }
  const brack_type* b0 = Bracket(s, c.firstBr);
  const brack_type* b1 = Bracket(s, c.lastBr);
  if (b0 == nullptr || b1 == nullptr || !Point(s, b0->last) || !Point(s, b1->first) || !Point(s, b1->last))
    return;
  if (n != nullptr) {
    if (!Ends(*n) || !Shape(n, 402, 301) || n->xBeg > n->xEnd) return BentFallback(v);
    Grow(&box, *n);
    end = n->last;
    // A tail that climbs back to the end of the first bracket closes a loop there, and none of the
    // digits below fits that.
    if (Up(*n) && Q2(n->xEnd, n->yEnd, X(s, b0->last), Y(s, b0->last)) < int64_t{n->height} * n->height / 9)
      return;
  } else {
    // The sevens of two brackets.
    const int32_t r1 = X(s, b1->last) - X(s, b1->first);
    bool opposite = false;
    bool hook = false;
    // The last bracket runs right for at least a third of the first one's run. That may be a
    // seven, a hooked one or a two, so the closer tests below decide.
    if (r1 >= 0 && r1 >= (X(s, b0->last) - X(s, start)) / 3) {
      opposite = true;
    } else if (FlatBracket(*b1) || Y(s, b1->last) - Y(s, b1->first) < h / 4) {
      long sevenEnd = c.last;
      const tag_CHUNK* k = RealNext(s, c);
      if (Shape(k, 301) && k->width > k->height && k->left < c.right) sevenEnd = k->last;
      if (p != nullptr && q != nullptr) return;
      return Answer(s, start, sevenEnd, kV7, 6);
    } else {
      opposite = true;
    }
    if (opposite) {
      const long from = RomBugFixed() ? c.first : c.type;
      bool pass = (int64_t{b0->sign} * b1->sign < 0 && int64_t{b0->len2} > 9 * int64_t{b1->len2} &&
                   int64_t{b0->h2} > 4 * int64_t{b1->h2}) ||
                  (b1->type == kBracketStraight && Point(s, from) &&
                   2 * std::abs(Y(s, from) - Y(s, c.last)) > 3 * std::abs(r1));
      hook = !pass;
      // A chunk drawn next that is not a wide bar reaching under this one turns the seven into a
      // try at the hooked one. With nothing drawn next, the seven stands and ends with the chunk.
      long sevenEnd = end;
      if (pass) {
        if (const tag_CHUNK* k = RealNext(s, c)) {
          if (k->width > 2 * k->height && k->left < c.right)
            sevenEnd = k->last;
          else
            hook = true;
        }
      }
      if (!hook) {
        const long K = F;
        // The right-hand limit is the larger of the chunk's end x and that of the point after the
        // first turn.
        int32_t xr = K < c.last && Point(s, K + 1) && c.xEnd < X(s, K + 1) ? X(s, K + 1) : c.xEnd;
        bool toHook =
            Point(s, K + 1) && InRange(Dir(s, K, K + 1), 0, 19) && X(s, G) - X(s, start) < 2 * (xr - X(s, K));
        if (!toHook) return Answer(s, start, sevenEnd, kV7, 7);
      }
    }
    // The one with a hook.
    long lead = HookBefore(s, v.i);
    // When HookBefore finds no flag, the search goes on to the eights, sevens and twos below.
    if (lead >= 0) return Answer(s, lead, c.last, kV1, 8);
  }
  // The eight between two arcs.
  const tag_CHUNK* before = Chunk(s, v.j - 1);
  // The eight needs a 401 arc before that bulges further left than the start and a 402 arc after
  // that bulges further right than the end, with start and end within a third of the height.
  const tag_CHUNK* after = Chunk(s, v.j + 1);
  if (Down(c) && Shape(before, 401) && Point(s, before->iLeft) && X(s, before->iLeft) < X(s, start) &&
      Shape(after, 402) && Point(s, after->iRight) && X(s, after->iRight) > X(s, end) &&
      Q2(s, start, end) < int64_t{h} * h / 9)
    return Answer(s, start, end, kV8, 9);
  if (Y(s, start) > c.bottom || Y(s, end) < c.top) return BentFallback(v);
  // The seven of a whole stroke ending above its lowest point.
  if (Whole(c) && c.last != c.iBottom && Point(s, c.iBottom)) {
    long j = c.first - 1;
    // Walks back from the lowest point to the nearest step on which the pen moved left. The seven
    // needs the end to lie less than a third of the width to the right of that place. The k >= 1
    // test keeps k - 1 a valid index.
    for (long k = c.iBottom - 1; k >= c.first && k >= 1; --k)
      if (X(s, k - 1) > X(s, k)) {
        j = k;
        break;
      }
    if (Point(s, j) && X(s, end) - X(s, j) < c.width / 3) return Answer(s, start, end, kV7, 10);
  }
  if (n != nullptr) {
    // The tail of a two stays away from its start and below its upper third. For h = 30 the tail
    // must end at least 20 from the begin.
    if (Q2(c.xBeg, c.yBeg, n->xEnd, n->yEnd) < 4 * int64_t{h} * h / 9 || n->top < c.top + h / 3)
      return BentFallback(v);
  }
  if (box.right - box.left > 2 * (box.bottom - box.top)) return;
  if (Whole(c) && c.last - c.first + 1 > 9) return;
  if (p != nullptr && Up(*p) && h < 2 * p->height && X(s, end) < p->xBeg && p->dir > 10) return;
  // For a chunk ending its stroke, searches the inner points for a turn on the left from which a
  // foot runs back out. R keeps the latest turn on the right seen before it.
  if (Ends(c)) {
    long R = -1;
    const int32_t run = p != nullptr ? c.right - p->left : c.width;
    for (long L = c.first + 1; L < c.last; ++L) {
      if (X(s, L) > X(s, L - 1) && X(s, L) > X(s, L + 1)) R = L;
      if (!(X(s, L) < X(s, L - 1) && X(s, L) < X(s, L + 1))) continue;
      int32_t d = Dir(s, L, c.last);
      if (d <= 13 || run > 4 * (c.xEnd - X(s, L))) continue;
      // The foot must run almost along the line back to R and be at least a quarter as long.
      // Otherwise this turn is passed over and the next one tried.
      if (R >= 0 && (GetAngleBetweenTwoDir(d, Dir(s, L, R)) > 1 || Q2(s, R, L) > 16 * Q2(s, c.last, L)))
        continue;
      const tag_CHUNK* lead = p != nullptr ? p : &c;
      if (q == nullptr && R >= 0 && Shape(lead, 401, 301) &&
          InRange(DirTo(s, X(s, R), Y(s, R), lead->first), 4, 7))
        Answer(s, start, end, kV7, 0);
      // The first turn that passes ends the rule whether or not a seven was proposed, so such a
      // shape is not offered as a two.
      return;
    }
  }
  if (c.turnHead > 0 && Q2(s, G, F) > 16 * Q2(s, c.last, F)) return;
  if (c.turnTail > 0 && !Present(v.local.nextNext) && Shape(n, 402) && 2 * Q2(s, G, n->last) < n->chord2)
    return;
  if (p != nullptr && q != nullptr && 3 * p->height > h && Begins(*q) && X(s, G) < q->xBeg &&
      InRange(q->dir, 6, 10) && 5 * (c.xEnd - X(s, F)) < 2 * (c.right - p->left))
    return Answer(s, q->first, end, kV9, 0);
  bool two = p == nullptr || start != p->first;
  // A lead-in higher than two thirds of the chunk is too large for a two. A lower one passes, but
  // a chunk before it that begins the stroke must also stay near the lead-in.
  if (!two && 3 * p->height <= 2 * h) {
    two = true;
    if (q != nullptr && Begins(*q)) {
      const tag_STK* st = Stroke(s, c.stroke);
      const tag_CHUNK* f = st ? Chunk(s, st->firstChunk) : nullptr;
      int32_t wide = (X(s, G) - p->left) / 3;
      two = f != nullptr && InWindow(s, f->first, start, p->left - wide, p->top - p->height / 2,
                                     p->right + wide, p->bottom + p->height / 2);
    }
  }
  if (two) Answer(s, start, end, kV2, 11);
}

void Bent(const VCall& v) {
  const VS& s = v.s;
  const tag_CHUNK& c = v.c;
  if (Shape(&c, 502) && Down(c)) {
    // The chunk must not end above its begin and must be higher than a third of Href. Others get
    // only the fallback.
    if (c.yEnd >= c.yBeg && c.height > v.Href / 3) return Bent502(v);
    return BentFallback(v);
  }
  if (Shape(&c, 501) && Begins(c)) {
    const tag_STK* st = Stroke(s, c.stroke);
    // Only for strokes of at most three chunks whose right edge lies beyond this chunk, so
    // something after it must reach further right.
    if (st != nullptr && st->lastChunk - st->firstChunk + 1 <= 3 && c.right < st->right)
      FromAloneDnArc(v.local, s, v.box, v.i, v.i);
  }
}

void Search(const VS& s, const tag_BOX& box, int32_t Href, tagLocalStuff* local) {
  for (long j = 0; j < s.nChunks; ++j) {
    const tag_CHUNK* c = Chunk(s, j);
    if (c == nullptr) continue;
    // One tagLocalStuff serves the whole search, so it has to be refilled before any rule reads it
    // for the new chunk.
    Neighbourhood(s, *c, Href, local);
    VCall v{s, box, *local, *c, j, c->ord, Href};
    // Both signs use the chunk up: once one is proposed, the class rules below are skipped. The
    // number sign is tried first.
    if (NumberSign(v) || AngleBracket(v)) continue;
    // A straight chunk at least as wide as it is high gets no rule of its own. It can still join
    // an answer as a bar or lead-in of another chunk.
    if (c->cls == kClassStraight && c->width < c->height)
      Sticks(v);
    else if (c->cls == kClassArc)
      Arcs(v);
    else if (c->cls == kClassComplex)
      Three(v);
    else if (c->cls == kClassTwoArcs)
      TwoArcs(v);
    else if (c->cls == kClassBent)
      Bent(v);
  }
}

}  // namespace
}  // namespace digit_search_v_cpp

using namespace digit_search_v_cpp;

// The return value is -1 on every path and says nothing about success. The results are the low
// objects added to the staff.
int New_SearchDigit_V(tag_CHUNK_STAFF* staff, const tag_BOX& box, int32_t Href) {
  if (staff == nullptr || staff->nChunks <= 0 || staff->chunks == nullptr || staff->apx == nullptr) return -1;
  // If the allocation fails, nothing is searched or added. Search has no way out that would skip
  // the release below.
  auto* local = static_cast<tagLocalStuff*>(HWRMemoryAlloc(sizeof(tagLocalStuff)));
  if (local == nullptr) return -1;
  Search(Make(staff), box, Href, local);
  HWRMemoryFree(local);
  return -1;
}

// Takes a drawn ordinal and returns the index of the lead-in's first point, or -1 if there is no
// such lead-in.
long HookBeforeCurve(const tag_CHUNK_STAFF* staff, long i) {
  return HookBefore(Make(staff), i);
}

// Also takes a drawn ordinal. The result is the bar's last point, or -1.
long BarAfterChunk(const tag_CHUNK_STAFF* staff, long i) {
  return BarAfter(Make(staff), i);
}

// Unlike the two functions above, this takes a chunk index. The box should cover the digit's head,
// as the tail is measured against its width and height.
long TwoTail(const tag_CHUNK_STAFF* staff, const tag_BOX& box, long chunk) {
  return Tail(Make(staff), box, chunk);
}

// The neighbourhood must have been filled for the chunk with ordinal i: the chunk itself is looked
// up from i, but its neighbours and Href come from local.
void DgtFromDnArc(const tagLocalStuff& local, tag_CHUNK_STAFF* staff, int32_t boxBottom, long i, long i2) {
  FromDnArc(local, Make(staff), boxBottom, i, i2);
}

// The same demand on local applies here. Of the box only the bottom is read.
void DgtFromAloneDnArc(const tagLocalStuff& local, tag_CHUNK_STAFF* staff, const tag_BOX& box, long i,
                       long i2) {
  FromAloneDnArc(local, Make(staff), box, i, i2);
}
