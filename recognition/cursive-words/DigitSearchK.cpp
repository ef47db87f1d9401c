// The digit search K in its order: the hash sign of four strokes, the straight sticks (an x, a 4, a
// stick under a bar, a stick between two rings), the flat arcs offered to the four search, and the 8 of
// two S-shaped halves. Every index read is one the chunk construction made; divisions truncate toward
// zero.
#include "recognition/cursive-words/DigitSearchK.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "base/RomBugs.h"
#include "recognition/cursive-words/ChunkConstruction.h"
#include "recognition/cursive-words/DigitSearchL.h"
#include "recognition/cursive-words/FourSearch.h"
#include "recognition/cursive-words/LowObjects.h"
#include "recognition/cursive-words/WordTraceApproximation.h"

namespace digit_search_k_cpp {
namespace {

// Looks for a few digit and sign shapes in the chunks of a trace and adds the matches to the low
// objects as candidates. SearchDigit_K drives it: HashSign judges the first four strokes once,
// then straight and arc objects go through TwoStrokeX and FourK, the straight ones also through
// Seven and PercentSign, and the bent ones through Eight. The tests share the chunks, strokes and
// low objects of one tag_CHUNK_STAFF, where a next or prev index of -1 means none. The caller's
// work class is saved at the start and restored at the end.
constexpr int32_t kKHash = 71;
constexpr int32_t kKCross = 69;
constexpr int32_t kKSeven = 7;
constexpr int32_t kKPercent = 17;
constexpr int32_t kKEight = 8;
constexpr int32_t kKHashChunkLimit = 12;

bool Flat(const tag_CHUNK& c, int64_t k) {
  return c.chord2 >= k * c.arc2;
}

int32_t Rise(const tag_CHUNK& c) {
  return c.yBeg - c.yEnd;
}

// Turns d into a direction relative to the chunk, where 12 is the chunk's own direction. With dir
// 20, d = 2 gives -6 and then 18; the added 24 is needed because % keeps the negative sign.
int32_t KRelative(int32_t d, const tag_CHUNK& c) {
  int32_t r = d - c.dir + 12;
  return ((r % 24) + 24) % 24;
}

long KStrokeChunks(const tag_STK& s) {
  return s.lastChunk - s.firstChunk + 1;
}

long AddCandidate(tag_CHUNK_STAFF* staff, long first, long last, int32_t symbol, int32_t param) {
  return LO_Add(staff->lo, staff->apx, kClassCandidate, first, last, CandidateCode(2, symbol), param);
}

long ChunkOf(const tag_CHUNK_STAFF* staff, long object) {
  for (long k = 0; k < staff->nChunks; ++k)
    if (staff->chunks[k].lo == object) return k;
  return -1;
}

// For a saved class of 0 the working record is first written back to its class record, since
// clearing it would otherwise lose what it holds.
void RestoreWorkClass(LOBlock* lo, int32_t saved) {
  if (saved != 0) {
    LO_SetWorkClass(lo, saved);
    return;
  }
  if (SLowObjectClass* current = ClassRecord(lo, lo->workClass)) *current = lo->work;
  lo->work = SLowObjectClass{};
  lo->workClass = 0;
}

// The width rule of a stick's small neighbour.
bool NarrowNeighbour(const tag_CHUNK& neighbour, const tag_CHUNK& stick) {
  // Beside a stick 60 high, a neighbour 20 high may be 6 wider than the stick, and one 10 high may
  // be 10 wider.
  int32_t h = stick.height;
  int32_t slack = h < 4 * neighbour.height ? h / 10 : h / 6;
  return neighbour.width - stick.width <= slack;
}

bool IsArc(const tag_CHUNK& c) {
  return c.subCls == 401 || c.subCls == 402;
}

// 1. Four strokes, two across and two down, crossing each other.
void HashSign(tag_CHUNK_STAFF* staff) {
  if (staff->nStrokes < 4 || staff->strokes[3].lastChunk >= kKHashChunkLimit) return;
  long across[2];
  long down[2];
  int nAcross = 0;
  int nDown = 0;
  for (long k = 0; k < 4; ++k) {
    const tag_STK& s = staff->strokes[k];
    if (KStrokeChunks(s) > 4) return;
    if (s.width > 2 * s.height) {
      if (nAcross == 2) return;
      across[nAcross++] = k;
    } else if (s.height > s.width) {
      if (nDown == 2) return;
      down[nDown++] = k;
    } else {
      return;
    }
  }
  const tag_STK* st = staff->strokes;
  const tag_STK& h1 = st[across[0]];
  const tag_STK& h2 = st[across[1]];
  const tag_STK& v1 = st[down[0]];
  const tag_STK& v2 = st[down[1]];
  if (h1.width - h2.width > h1.width / 2 || h2.width - h1.width > h2.width / 2) return;
  if (v1.height - v2.height > v1.height / 2 || v2.height - v1.height > v2.height / 2) return;
  // Two bars spanning much of their union, the other two strokes not reaching far past it.
  auto agree = [](int32_t lo1, int32_t hi1, int32_t lo2, int32_t hi2,
                  std::initializer_list<std::pair<int32_t, int32_t>> others) {
    int32_t lo = std::min(lo1, lo2);
    int32_t hi = std::max(hi1, hi2);
    int32_t u = hi - lo;
    // The overlap must be at least half the union: 0 to 40 and 10 to 50 share 30 of 50 and pass.
    // The other two strokes may then reach out by 6 at most.
    if (u > 2 * (std::min(hi1, hi2) - std::max(lo1, lo2))) return false;
    for (auto [l, h] : others)
      if (h - hi > u / 8 || lo - l > u / 8) return false;
    return true;
  };
  if (!agree(h1.left, h1.right, h2.left, h2.right, {{v1.left, v1.right}, {v2.left, v2.right}})) return;
  if (!agree(v1.top, v1.bottom, v2.top, v2.bottom, {{h1.top, h1.bottom}, {h2.top, h2.bottom}})) return;
  auto ends = [&](const tag_STK& s, long* a, long* b) {
    *a = staff->chunks[s.firstChunk].first;
    *b = staff->chunks[s.lastChunk].last;
  };
  long a1 = 0, a2 = 0, b1 = 0, b2 = 0;
  // All four pairs of an across and a down stroke must cross, while the two down strokes must not
  // cross each other.
  for (const tag_STK* h : {&h1, &h2}) {
    ends(*h, &a1, &a2);
    for (const tag_STK* v : {&v1, &v2}) {
      ends(*v, &b1, &b2);
      if (CheckQIntersec(staff->apx, a1, a2, b1, b2) == 0) return;
    }
  }
  ends(v1, &a1, &a2);
  ends(v2, &b1, &b2);
  if (CheckQIntersec(staff->apx, a1, a2, b1, b2) != 0) return;
  if (GetAngleBetweenTwoDir(staff->chunks[v2.firstChunk].dir, staff->chunks[v1.firstChunk].dir) >= 2) return;
  AddCandidate(staff, staff->chunks[st[0].firstChunk].first, staff->chunks[st[3].lastChunk].last, kKHash, -1);
}

// The bar test of the seven: the chunks before the stick back to its stroke's first chunk.
bool SevenBar(tag_CHUNK_STAFF* staff, long ci, long ei, bool strict) {
  const tag_CHUNK* chunks = staff->chunks;
  const tag_wapx_type* apx = staff->apx;
  const tag_CHUNK& c = chunks[ci];
  const tag_CHUNK& e = chunks[ei];
  int32_t h = c.height;
  long f = staff->strokes[c.stroke].firstChunk;
  tag_BOX box{chunks[c.prev].left, chunks[c.prev].top, chunks[c.prev].right, chunks[c.prev].bottom};
  long big = 0;
  int32_t r0 = 0;
  for (long j = c.prev; j >= f; --j) {
    const tag_CHUNK& x = chunks[j];
    box.left = std::min(box.left, x.left);
    box.top = std::min(box.top, x.top);
    box.right = std::max(box.right, x.right);
    box.bottom = std::max(box.bottom, x.bottom);
    if (x.height > h / 6 || x.width > h / 6) ++big;
    if (direct_suits(x.dir, 7, 15)) r0 = std::max(r0, x.height);
  }
  if (big > 3) return false;
  int32_t b = box.bottom - box.top;
  int32_t x = c.xBeg - chunks[f].left;
  // With a stick 60 high, the bar may be 10 to 90 wide and up to 40 high, and a bar 30 high needs
  // a width of at least 20.
  if (3 * x < 2 * b || 2 * x > 3 * h || 6 * x < h || 3 * b > 2 * h) return false;
  const tag_CHUNK& before = chunks[c.prev];
  int32_t r = r0;
  bool clockwise = before.firstBr >= 0 && staff->brackets[before.firstBr].type == kBracketArc &&
                   staff->brackets[before.firstBr].sign == 1;
  if (r0 > 0 && !clockwise) r = std::max(r, Rise(before));
  // Where the bar rises or is tall, strict mode allows r a quarter of the stick's height and loose
  // mode a half.
  if ((r0 > 0 || b > x || 2 * b > h) && ((strict && r > h / 4) || r > h / 2)) return false;
  // With no such rise, a strict seven needs a level approach to the stick; if the whole chunk's
  // direction does not fit, the part after its arc point is tried.
  if (strict && r == 0) {
    bool level = direct_suits(KRelative(before.dir, c), 17, 20);
    if (!level && (before.xArc != -1 || before.yArc != -1) && before.cls != kClassStraight)
      level = direct_suits(KRelative(GetDirection(before.xArc, before.yArc, before.xEnd, before.yEnd), c), 17,
                           20);
    if (!level) return false;
  }
  if (staff->strokes[e.stroke].right - apx[e.last].x > 2 * h) return false;
  AddCandidate(staff, chunks[f].first, e.last, kKSeven, 6);
  return true;
}

// Decides what follows the stick and so where the seven ends: a crossbar drawn without lifting, a
// small hook, a separate crossbar, or nothing. With a crossbar SevenBar runs in its loose form, as
// the crossbar itself speaks for a seven; a bare or hooked stick gets the strict one.
bool Seven(tag_CHUNK_STAFF* staff, long ci) {
  const tag_CHUNK* chunks = staff->chunks;
  const tag_wapx_type* apx = staff->apx;
  const tag_CHUNK& c = chunks[ci];
  int32_t h = c.height;
  if (c.type != kChunkDown || c.prev < 0) return false;
  long ei = ci;
  if (c.next >= 0) {
    const tag_CHUNK& n = chunks[c.next];
    int32_t tailRight = n.xEnd;
    long tailEnd = n.last;
    int32_t tailLeft = n.left;
    int32_t tailTop = n.top;
    ei = c.next;
    if (n.next >= 0) {
      const tag_CHUNK& m = chunks[n.next];
      int32_t sum = n.dir + c.dir - 12;
      // Here n stays clear of the stick's foot by a quarter of its height and m does not run back
      // to the left, so both are taken as the crossbar; ei moves past m if another chunk follows.
      if (n.right <= c.right && n.yEnd - c.top >= h / 4 && (sum < 6 || sum > 23) &&
          c.bottom - n.bottom >= h / 4 && m.xEnd >= m.xBeg && c.bottom - m.bottom >= h / 6) {
        if (m.right > n.xEnd) {
          tailRight = m.right;
          tailEnd = m.iRight;
        }
        tailTop = std::min(tailTop, m.top);
        ei = m.next >= 0 ? m.next : n.next;
      }
    }
    if (c.xEnd > tailLeft && n.bottom - tailTop >= h / 4) {
      if (tailRight > (c.xBeg + c.xEnd) / 2 && n.iLeft < tailEnd) {
        bool crosses = false;
        for (long k = c.last + 1; k < tailEnd; ++k)
          if (apx[k].x < c.xEnd) crosses = true;
        if (!crosses) return false;
      }
      return SevenBar(staff, ci, ei, false);
    }
    // What remains must be a small hook. On a stick 60 high it may be 30 high and 15 wide, and
    // above a height of 15 it may not be wider than the stick.
    if (ei - ci > 1 || n.bottom - tailTop > h / 2 || tailRight - tailLeft > h / 4) return false;
    if (n.bottom - tailTop > h / 4 && tailRight - tailLeft > c.width) return false;
  }
  const tag_CHUNK& e = chunks[ei];
  // The crossbar may be a stroke of its own, two chunks on; the direction of chunk ei + 1 leads to
  // it. On a stick 60 high it must start 11 to 44 above the stick's bottom.
  if (e.next == -1 && ei + 2 < staff->nChunks) {
    const tag_CHUNK& next = chunks[ei + 2];
    int32_t d = chunks[ei + 1].dir - c.dir + 12;
    if (d >= 24) d -= 24;
    int32_t x = x_in_line(c.xBeg, c.yBeg, c.xEnd, c.yEnd, next.yBeg);
    int32_t above = c.bottom - next.yBeg;
    if (above > h / 6 && 4 * above < 3 * h && ((d >= 2 && d <= 5) || ((d == 0 || d == 1) && x > next.xBeg)))
      return SevenBar(staff, ci, ei + 2, false);
  }
  if (e.next != -1) return false;
  return SevenBar(staff, ci, ei, true);
}

// The stick must be the stroke between two smaller ones, the earlier one in its upper half and the
// later one in its lower half, give or take an eighth of its height.
bool PercentSign(tag_CHUNK_STAFF* staff, long ci, long ord) {
  const tag_CHUNK* chunks = staff->chunks;
  const tag_CHUNK& c = chunks[ci];
  int32_t hc = c.height;
  if (c.next >= 0) {
    const tag_CHUNK& a = chunks[c.next];
    int32_t slack = hc < 4 * a.height ? hc / 10 : hc / 6;
    if (a.next != -1 || a.yEnd > a.yBeg || 3 * a.height > hc || a.width - c.width > slack) return false;
  }
  if (c.prev >= 0) {
    const tag_CHUNK& b = chunks[c.prev];
    if (ord < 2 || b.prev != -1 || hc < 2 * b.height || b.xEnd - b.xBeg > hc / 8) return false;
  }
  long si = c.stroke;
  if (si < 1 || si + 1 >= staff->nStrokes) return false;
  const tag_STK& s = staff->strokes[si];
  const tag_STK& a = staff->strokes[si - 1];
  const tag_STK& b = staff->strokes[si + 1];
  int32_t hs = s.height;
  int32_t ms = (s.top + s.bottom) / 2;
  if (hs < 2 * a.height || hs < 2 * b.height || 2 * a.width - hs > hs / 8 || 2 * b.width - hs > hs / 8 ||
      a.bottom - ms > hs / 8 || ms - b.top > hs / 8)
    return false;
  for (int k = 0; k < 2; ++k) {
    const tag_STK& r = k == 0 ? a : b;
    const tag_STK& other = k == 0 ? b : a;
    bool clear = k == 0 ? ms - a.bottom >= hs / 8 : b.top - ms >= hs / 8;
    // A stroke that is narrow enough and either flat or well clear of the middle passes as a plain
    // mark; otherwise SmallRing has to find a ring in it.
    bool plain = 2 * r.width <= hs && (hs >= 4 * r.height || clear) &&
                 (r.width <= 2 * other.width || r.height <= 2 * other.height ||
                  (3 * r.width <= hs && hs >= 4 * r.height)) &&
                 (3 * r.width <= hs || 3 * r.height <= hs);
    if (!plain && SmallRing(chunks, staff->strokes, k == 0 ? si - 1 : si + 1, r.width) == 0) return false;
  }
  // The sideways gap allowed depends on the slant: a stick 80 high allows 20 when it is 10 wide
  // and 30 when it is 60 wide.
  int32_t g = s.width < hs / 4 ? hs / 4 : s.width / 2;
  if (s.left - a.right > g || b.left - s.right > g) return false;
  AddCandidate(staff, chunks[a.firstChunk].first, chunks[b.lastChunk].last, kKPercent, 7);
  return true;
}

// 1 when the class-500 object's chunk ci and its partner form an 8.
bool Eight(tag_CHUNK_STAFF* staff, long ci, long* acceptedFirst, long* acceptedLast) {
  const tag_CHUNK* chunks = staff->chunks;
  const tag_wapx_type* apx = staff->apx;
  const tag_CHUNK& c = chunks[ci];
  if (c.next < 0 && c.prev < 0) return false;
  int32_t h = c.height;
  long u = -1;
  long d = -1;
  int choice = 0;
  // Pairs the object's chunk with a neighbour; u is the earlier and d the later of the two. The
  // next chunk is preferred when it is at least as tall as the one before, but then the object's
  // chunk must be a down chunk.
  if (c.next >= 0 && (c.prev < 0 || chunks[c.next].height >= chunks[c.prev].height)) {
    if (c.type != kChunkDown) return false;
    u = ci;
    d = c.next;
    choice = 1;
  } else if (c.prev >= 0 && chunks[c.prev].type == kChunkDown) {
    u = c.prev;
    d = ci;
    choice = 2;
  } else if (c.next >= 0) {
    u = ci;
    d = c.next;
    choice = 3;
  } else {
    return false;
  }
  const tag_CHUNK& up = chunks[u];
  const tag_CHUNK& down = chunks[d];
  const tag_CHUNK& partner = u == ci ? down : up;
  int32_t p = partner.height;
  if (p > 2 * h || h > 4 * p) return false;
  // The sense is that of the earlier chunk, so it is swapped when the object's chunk is the later
  // one: 501 there gives 502.
  int32_t sense = u == ci ? c.subCls : (c.subCls == 501 ? 502 : 501);
  auto senseOf = [&](const tag_CHUNK& x, int32_t highest) {
    if (direct_suits(x.dir, 3, 9)) return 501;
    if (direct_suits(x.dir, 15, highest)) return 502;
    return x.last > x.first && apx[x.last - 1].dirOut < 12 ? 501 : 502;
  };
  const tag_CHUNK* a = up.prev >= 0 ? &chunks[up.prev] : nullptr;
  bool aFits = false;
  if (a != nullptr) {
    if (a->prev != -1 || a->height > h || a->width > h || (choice != 3 && 2 * h < 3 * a->height) ||
        (up.cls == kClassBent && 4 * a->width > 3 * h))
      return false;
    aFits = senseOf(*a, 20) == sense;
  }
  const tag_CHUNK* b = down.next >= 0 ? &chunks[down.next] : nullptr;
  bool bFits = true;
  if (b != nullptr) {
    if (b->next != -1 || 2 * h < 3 * b->height || b->width > h ||
        (down.cls == kClassBent && 4 * b->width > 3 * h))
      return false;
    bFits = senseOf(*b, 21) == sense;
  }
  if (b != nullptr && 4 * down.height < 3 * up.height && (b->height > h / 6 || b->width > h / 6))
    return false;
  const brack_type* firstBracket = c.firstBr >= 0 ? &staff->brackets[c.firstBr] : nullptr;
  if (up.height > 2 * down.height && firstBracket != nullptr && (apx[firstBracket->last].dir >> 8) != 0)
    return false;
  if (b != nullptr && !bFits && 3 * b->width > h) return false;
  if (a != nullptr && !aFits && 4 * a->width > h) return false;
  // A second half under a third of the first is accepted only with a fitting lead-in that starts
  // less than half of h above the second half's end.
  if (3 * down.height < up.height) {
    if (a == nullptr || !aFits || 2 * (down.yEnd - a->yBeg) >= h) return false;
  }
  int32_t xs = up.xBeg;
  int32_t xe = down.xEnd;
  if (xs != xe) {
    if (a != nullptr && (xe > xs ? a->xBeg > xs : a->xBeg < xs)) xs = a->xBeg;
    if (b != nullptr && (xs > xe ? b->xEnd > xe : b->xEnd < xe)) xe = b->xEnd;
  }
  int32_t g = std::abs(xs - xe);
  // For h = 60 and a width of 24, the gap between the ends may be 40, but above 32 the partner
  // must be at least 53 high.
  if (3 * g / 2 > h || g > 2 * c.width || (3 * g > 4 * c.width && h - h / 8 > p)) return false;
  if (u == ci && down.next >= 0) {
    const tag_CHUNK& x = chunks[down.next];
    if (c.type == kChunkDown ? c.yEnd - x.yEnd < h / 4 : x.yEnd - c.yEnd < h / 4) return false;
  }
  bool secondStraight =
      c.firstBr >= 0 && c.firstBr < c.lastBr && staff->brackets[c.firstBr + 1].type == kBracketStraight;
  if (d == ci && c.subCls == 501 && p >= h && direct_suits(partner.dir, 9, 15) && secondStraight) {
    long e = firstBracket->last;
    int32_t dx = c.xEnd - apx[e].x;
    if (2 * dx > h - h / 8 && dx > 4 * (apx[e].y - c.yEnd)) return false;
  }
  bool firstStraight = firstBracket != nullptr && firstBracket->type == kBracketStraight;
  bool crossing = ((c.type == kChunkDown && firstStraight) || (c.type == kChunkUp && secondStraight)) &&
                  firstBracket != nullptr && apx[firstBracket->last].y - c.top > h / 4;
  if (crossing) {
    // At the height where the first bracket ends, the partner must keep a third of c's width away,
    // on the side that the subclass gives.
    const tag_wapx_type& e = apx[firstBracket->last];
    int32_t xp = x_in_curve(apx, &partner, e.y);
    int32_t distance = c.subCls == 501 ? xp - e.x : e.x - xp;
    if (3 * distance < c.width) return false;
  } else {
    int32_t y = partner.top;
    // Otherwise the halves must come near each other at one height. With h and p both 60 that is
    // 20 below c's top, and the distance may be 15.
    if (h <= 2 * p) y = 4 * p <= 5 * h ? c.top + h / 3 : c.top + h / 4;
    int32_t xc = x_in_curve(apx, &c, y);
    int32_t xp = x_in_curve(apx, &partner, y);
    int32_t distance = c.subCls == 501 ? xc - xp : xp - xc;
    if (distance > (h > 2 * p ? h / 3 : h / 4)) return false;
  }
  long first = a != nullptr ? a->first : up.first;
  long last = b != nullptr ? b->last : down.last;
  AddCandidate(staff, first, last, kKEight, 5);
  *acceptedFirst = a != nullptr ? up.prev : u;
  *acceptedLast = b != nullptr ? down.next : d;
  return true;
}

}  // namespace
}  // namespace digit_search_k_cpp

using namespace digit_search_k_cpp;

// Gives 1 when the stroke holds two successive arcs of one subclass, with an optional lead-in and
// tail, and the opening left between the ends is at most a quarter of size. Ends that overlap give
// a negative opening, which passes.
int SmallRing(const tag_CHUNK* chunks, const tag_STK* strokes, long stroke, int32_t size) {
  const tag_STK& s = strokes[stroke];
  long count = KStrokeChunks(s);
  if (count > 4) return 0;
  long start = s.firstChunk;
  const tag_CHUNK* lead = nullptr;
  if (chunks[start].type != kChunkDown) {
    if (count < 3) return 0;
    lead = &chunks[start];
    ++start;
  }
  if (start + 1 > s.lastChunk) return 0;
  const tag_CHUNK& r1 = chunks[start];
  const tag_CHUNK& r2 = chunks[start + 1];
  if (r1.cls != kClassArc || r2.cls != kClassArc || r1.subCls != r2.subCls) return 0;
  // The handheld tested the ring's first arc in the lead-in's place.
  if (lead != nullptr && !RomBugFixed()) lead = &r1;
  auto fits = [&](const tag_CHUNK* x) {
    return x->height <= r1.height &&
           (x->cls == kClassStraight || (x->cls == kClassArc && x->subCls == r1.subCls));
  };
  // When lead points to r1 this holds by itself, since r1 is an arc of its own subclass and
  // height.
  if (lead != nullptr && !fits(lead)) return 0;
  const tag_CHUNK* tail = r2.next >= 0 ? &chunks[r2.next] : nullptr;
  if (tail != nullptr && !fits(tail)) return 0;
  if (r1.subCls == 402) {
    int32_t right = tail != nullptr ? tail->left : r1.xEnd;
    int32_t left = lead != nullptr ? lead->right : r1.xBeg;
    return right - left <= size / 4 ? 1 : 0;
  }
  int32_t left = lead != nullptr ? lead->left : r1.xBeg;
  int32_t right = tail != nullptr ? tail->right : r1.xEnd;
  return left - right <= size / 4 ? 1 : 0;
}

// Takes the stick whose top lies further left as l. It must lean right going down and the other
// one left, so that they change sides between top and bottom.
int CrossedX(tag_CHUNK_STAFF* staff, long a, long b, long first, long last) {
  const tag_wapx_type* apx = staff->apx;
  const tag_CHUNK* l = &staff->chunks[a];
  const tag_CHUNK* r = &staff->chunks[b];
  if (apx[l->iTop].x > apx[r->iTop].x) std::swap(l, r);
  int32_t t = std::max(l->height, r->height);
  int32_t sum = l->height + r->height;
  if (std::abs(l->bottom - r->bottom) - t / 3 >= t / 10 || std::abs(l->top - r->top) - t / 3 >= t / 10)
    return 0;
  // With heights adding up to 120 the sticks must stand at least 10 apart at the top and, in
  // reverse order, at the bottom.
  if (apx[r->iTop].x - apx[l->iTop].x <= sum / 8 - sum / 20) return 0;
  if (apx[l->iBottom].x - apx[r->iBottom].x <= sum / 8 - sum / 20) return 0;
  int32_t ld = GetDirection(apx[l->iTop].x, apx[l->iTop].y, apx[l->iBottom].x, apx[l->iBottom].y);
  int32_t rd = GetDirection(apx[r->iTop].x, apx[r->iTop].y, apx[r->iBottom].x, apx[r->iBottom].y);
  if (!(direct_suits(ld, 13, 16) || (ld == 12 && apx[l->iBottom].x > apx[l->iTop].x))) return 0;
  if (!direct_suits(rd, 8, 11)) return 0;
  LOBlock* lo = staff->lo;
  int32_t saved = LO_GetWorkClassID(lo);
  AddCandidate(staff, first, last, kKCross, 9);
  for (long k = 0; k < lo->count; ++k) {
    tag_LOWOBJ& obj = lo->objects[k];
    if (obj.cls != kClassCandidate || obj.code == kLowObjectDiscarded) continue;
    int32_t symbol = obj.code % 100;
    // Discarding marks the object and leaves it in place, so low-object indices held by chunks
    // stay right. It drops these rival readings only where they cover exactly the span of the new
    // candidate.
    if ((symbol == 4 || symbol == 41 || symbol == 44) && obj.first == first && obj.last == last)
      obj.code = kLowObjectDiscarded;
  }
  RestoreWorkClass(lo, saved);
  return 1;
}

// Matches an x of two strokes: ord must name a chunk of the first stroke, and each stroke may add
// one small chunk to its stick.
int TwoStrokeX(tag_CHUNK_STAFF* staff, long ord) {
  if (ord < 0 || ord >= staff->nReal || staff->nStrokes < 2) return 0;
  const tag_CHUNK* chunks = staff->chunks;
  long ci = staff->realInd[ord];
  const tag_CHUNK& c = chunks[ci];
  const tag_STK& first = staff->strokes[0];
  const tag_STK& second = staff->strokes[1];
  if (c.stroke != 0 || KStrokeChunks(first) > 2 || KStrokeChunks(second) > 2) return 0;
  if (c.subCls != 301 && !Flat(c, 4)) return 0;
  long ni = c.next >= 0 ? c.next : c.prev;
  if (ni >= 0) {
    const tag_CHUNK& n = chunks[ni];
    // Beside a stick 80 high, an arc may be 26 high and a straight chunk 56.
    bool small =
        IsArc(n) ? 3 * n.height <= c.height : n.subCls == 301 && 3 * n.height - 2 * c.height <= c.height / 8;
    if (!small || !NarrowNeighbour(n, c)) return 0;
  }
  long si = second.firstChunk;
  if (second.lastChunk > second.firstChunk && chunks[second.lastChunk].height >= chunks[si].height)
    si = second.lastChunk;
  const tag_CHUNK& s = chunks[si];
  long oi = si == second.firstChunk ? second.lastChunk : second.firstChunk;
  if (oi != si) {
    const tag_CHUNK& o = chunks[oi];
    if (3 * o.height > s.height || !NarrowNeighbour(o, s)) return 0;
  }
  if (!(s.subCls == 301 || (IsArc(s) && Flat(s, 4)))) return 0;
  const tag_wapx_type* apx = staff->apx;
  // An arc bulging left past the other stick's line at the same height speaks against an x; nearly
  // straight chunks and those without an arc point are exempt.
  auto bulgesAcross = [&](const tag_CHUNK& x, const tag_CHUNK& other) {
    bool leftward = (x.subCls == 402 && x.type == kChunkDown) || (x.subCls == 401 && x.type == kChunkUp);
    if (!leftward || Flat(x, 25) || (x.xArc == -1 && x.yArc == -1)) return false;
    int32_t line =
        x_in_line(apx[other.iTop].x, apx[other.iTop].y, apx[other.iBottom].x, apx[other.iBottom].y, x.yArc);
    return x.xArc < line;
  };
  if (bulgesAcross(c, s) || bulgesAcross(s, c)) return 0;
  int32_t t = std::max(c.height, s.height);
  if (std::abs(c.top - s.top) - t / 3 > t / 10 || std::abs(c.bottom - s.bottom) - t / 3 > t / 10) return 0;
  return CrossedX(staff, ci, si, chunks[first.firstChunk].first, chunks[second.lastChunk].last);
}

int SearchDigit_K(tag_CHUNK_STAFF* staff) {
  LOBlock* lo = staff->lo;
  if (lo == nullptr || staff->chunks == nullptr || staff->realInd == nullptr) return -1;
  int32_t saved = LO_GetWorkClassID(lo);
  HashSign(staff);
  long work = -1;
  for (int32_t cls : {kClassStraight, kClassArc}) {
    LO_SetWorkClass(lo, cls);
    // FourK gets this by pointer, so what it leaves there carries over to later objects of the
    // same class but not to the next class.
    work = -1;
    tag_LOWOBJ* obj = nullptr;
    for (int more = LO_PickFirst(lo, &obj); more != 0; more = LO_PickNext(lo, &obj)) {
      if (obj->nChunks != 1) continue;
      long ci = ChunkOf(staff, obj - lo->objects);
      if (ci < 0) continue;
      const tag_CHUNK& c = staff->chunks[ci];
      long ord = c.ord;
      if (ord <= 1 && TwoStrokeX(staff, ord) != 0) continue;
      // With a numHeight of 120 the chunk must be at least 20 high, and one 50 high may be 55
      // wide.
      bool upright = c.width - c.height <= c.height / 10 && 6 * c.height >= staff->numHeight;
      if (cls == kClassArc) {
        bool flat = c.firstBr < 0;
        if (!flat) {
          const brack_type& br = staff->brackets[c.firstBr];
          // Code 401 has to be flatter than the other arcs to be offered as a stick, 25 against 9;
          // the cast keeps the product in 64 bits.
          flat = br.len2 >= (obj->code == 401 ? 25 : 9) * int64_t{br.h2};
        }
        if (upright && flat) FourK(staff, obj->code, ord, &work);
        continue;
      }
      if (!upright) continue;
      // The order decides: a match by FourK ends the search for this stick, and PercentSign runs
      // only after Seven has declined.
      if (FourK(staff, obj->code, ord, &work) != 0) continue;
      if (!Seven(staff, ci)) PercentSign(staff, ci, ord);
    }
  }
  LO_SetWorkClass(lo, kClassBent);
  // Stays -1 when no bent object belongs to a chunk.
  int result = -1;
  long acceptedFirst = -1;
  long acceptedLast = -1;
  tag_LOWOBJ* obj = nullptr;
  for (int more = LO_PickFirst(lo, &obj); more != 0; more = LO_PickNext(lo, &obj)) {
    long ci = ChunkOf(staff, obj - lo->objects);
    if (ci < 0) continue;
    result = 0;
    // Chunks inside the last accepted 8, its lead-in and tail included, are skipped, so its other
    // half does not add it again.
    if (acceptedFirst >= 0 && ci >= acceptedFirst && ci <= acceptedLast) continue;
    if (Eight(staff, ci, &acceptedFirst, &acceptedLast)) result = 1;
  }
  RestoreWorkClass(lo, saved);
  return result;
}
