// Shape tests for the strokes that are no letter bodies. Products are taken in 64 bits, except the
// bends of the curved-comma test, which are 32-bit products that wrap as the rest of the analysis's
// geometry does.
#include "recognition/cursive-trajectory/Punctuation.h"

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LineGeometry.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

constexpr unsigned long kPunctStepOffset = 224;

int64_t PunctAbs(int64_t v) {
  return v < 0 ? -v : v;
}

int32_t PunctWrap32(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

long PunctStep(low_type* low) {
  return static_cast<int16_t>(RCGetH(low->rc, kPunctStepOffset));
}

// The BEG element that starts the stroke ending at `end`; null when the list has none before it.
SPEC_TYPE* PunctStrokeBeg(SPEC_TYPE* end) {
  SPEC_TYPE* e = end;
  while (e != nullptr && e->mark != BEG)
    e = e->prev;
  return e;
}

// The END element of the stroke before the one starting at `beg`; null for the word's first stroke.
SPEC_TYPE* PunctPrevEnd(SPEC_TYPE* beg) {
  for (SPEC_TYPE* e = beg->prev; e != nullptr; e = e->prev)
    if (e->mark == END) return e;
  return nullptr;
}

// The END of the first stroke at or after e; null when none follows.
SPEC_TYPE* PunctNextEnd(SPEC_TYPE* e) {
  for (; e != nullptr; e = e->next)
    if (e->mark == END) return e;
  return nullptr;
}

// One stroke of the list: its ends, point range and box.
struct PunctStroke {
  SPEC_TYPE* beg = nullptr;
  SPEC_TYPE* end = nullptr;
  long i = 0;
  long j = 0;
  _RECT box{kEmptyBoxLow, kEmptyBoxLow, kEmptyBoxHigh, kEmptyBoxHigh};
};

bool PunctStrokeOf(low_type* low, SPEC_TYPE* end, PunctStroke* stroke) {
  if (end == nullptr) return false;
  SPEC_TYPE* beg = PunctStrokeBeg(end);
  if (beg == nullptr) return false;
  stroke->beg = beg;
  stroke->end = end;
  stroke->i = beg->ibeg;
  stroke->j = end->iend;
  GetTraceBox(low->buffers[0].buf, low->buffers[1].buf, stroke->i, stroke->j, &stroke->box);
  return true;
}

bool PunctCommaLike(low_type* low, const PunctStroke& st) {
  const int16_t* x = low->buffers[0].buf;
  const int16_t* y = low->buffers[1].buf;
  return str_com(st.i, st.j, x, y, 5) != 0 || curve_com_or_brkt(low, st.end, st.i, st.j, 5, 16) != 0;
}

// The signed bend of the point farthest from the chord a..b (32-bit products).
int32_t PunctBend(const int16_t* x, const int16_t* y, long a, long b) {
  long f = iMostFarFromChord(x, y, a, b);
  int64_t dx = int64_t{x[b]} - x[a];
  int64_t dy = int64_t{y[b]} - y[a];
  return PunctWrap32(PunctWrap32((int64_t{y[f]} - y[a]) * dx) - PunctWrap32(dy * (int64_t{x[f]} - x[a])));
}

// Whether the point k lies within t of the point m in x and in y.
bool PunctNear(const int16_t* x, const int16_t* y, long k, long m, int64_t t) {
  return PunctAbs(int64_t{x[k]} - x[m]) <= t && PunctAbs(int64_t{y[k]} - y[m]) <= t;
}

// Straight within 1/5 and flat (20 |dy| < 10 |dx|) from a to b.
bool PunctFlatPiece(const int16_t* x, const int16_t* y, long a, long b) {
  int64_t dx = PunctAbs(int64_t{x[b]} - x[a]);
  int64_t dy = PunctAbs(int64_t{y[b]} - y[a]);
  return straight_stroke(a, b, x, y, 5) != 0 && 20 * dy < 10 * dx;
}

}  // namespace

int straight_stroke(long i, long j, const int16_t* x, const int16_t* y, long k) {
  long f = iMostFarFromChord(x, y, i, j);
  int64_t cx = int64_t{x[j]} - x[i];
  int64_t cy = int64_t{y[i]} - y[j];
  int64_t l2 = cx * cx + cy * cy;
  int64_t c = (int64_t{y[f]} - y[i]) * cx + (int64_t{x[f]} - x[i]) * cy;
  return l2 != 0 && PunctAbs(c) * k <= l2 ? 1 : 0;
}

int str_com(long i, long j, const int16_t* x, const int16_t* y, long k) {
  if (straight_stroke(i, j, x, y, k) == 0) return 0;
  int64_t dx = PunctAbs(int64_t{x[j]} - x[i]);
  int64_t dy = PunctAbs(int64_t{y[j]} - y[i]);
  return dx - (dx + 2) / 4 <= dy ? 1 : 0;
}

int curve_com_or_brkt(low_type* low, SPEC_TYPE* end, long i, long j, long k, unsigned short mode) {
  const int16_t* x = low->buffers[0].buf;
  const int16_t* y = low->buffers[1].buf;
  const int64_t s = PunctStep(low);
  const bool strict = mode == 32;
  const int64_t scale = strict ? 2 : 1;  // the shift left by m
  int64_t dx = int64_t{x[j]} - x[i];
  int64_t dy = int64_t{y[j]} - y[i];
  // 1. Too flat.
  if (PunctAbs(dx) - (PunctAbs(dx) + 2) / 4 > PunctAbs(dy)) return 0;
  // 2. At most three elements before the END; the last one narrow against the height.
  SPEC_TYPE* e1 = end == nullptr ? nullptr : end->prev;
  if (e1 == nullptr || e1->mark == BEG || e1->mark == EMPTY) return 0;
  if (PunctAbs(int64_t{x[e1->iend]} - x[e1->ibeg]) > (2 * PunctAbs(dy) + 1) / 3) return 0;
  // 3. The weight; in the strict mode a top must follow its predecessor without a gap, and the
  // predecessor stands for it in the width test and as the element before E2.
  int w = e1->mark == YMIN && !strict ? 10 : 1;
  SPEC_TYPE* elem = e1;
  if (strict && e1->mark == YMIN) {
    SPEC_TYPE* pred = e1->prev;
    if (pred == nullptr || pred->mark == EMPTY) return 0;
    if (int64_t{e1->ibeg} - pred->iend > 1) return 0;
    elem = pred;
    // A top right after the BEG leaves no element to stand for it.
    if (elem->mark == BEG) return 0;
  }
  const int64_t limit = strict ? 8 * s : 2 * s;
  if (PunctAbs(int64_t{x[elem->iend]} - x[elem->ibeg]) * scale > limit) w = 10;
  // 4. E2: it must not run far in either direction.
  SPEC_TYPE* e2 = elem->prev;
  if (e2 == nullptr || e2->mark == BEG || e2->mark == EMPTY) return 0;
  int64_t a = x[e2->ibeg];
  int64_t b = x[e2->iend];
  if ((a - b) * scale > limit || (b - a) * scale > (strict ? 5 * s : 2 * s)) return 0;
  // 5. E3: narrow and close to the element after it, and the last one.
  SPEC_TYPE* e3 = e2->prev;
  if (e3 != nullptr && e3->mark != BEG && e3->mark != EMPTY) {
    if (!strict) w = 10;
    if (e3->prev == nullptr || e3->prev->mark != BEG) return 0;
    if (PunctAbs(int64_t{x[e3->iend]} - x[e3->ibeg]) > s + s / 2) return 0;
    SPEC_TYPE* after = e3->next;
    if (PunctAbs(int64_t{x[after->ibeg]} - x[e3->iend]) > s || PunctAbs(int64_t{y[after->ibeg]} - y[e3->iend]) > s)
      return 0;
    if (strict && int64_t{after->ibeg} - e3->iend > 1) return 0;
  }
  // 6. Bent enough.
  int32_t c = PunctBend(x, y, i, j);
  if (dx * dx + dy * dy >= k * PunctAbs(c)) return 0;
  // 7. No sub-piece of the thirds, quarters and fifths bends the other way.
  for (long parts = 3; parts <= 5; ++parts) {
    long from = i;
    for (long t = 1; t <= parts; ++t) {
      long to = i + (j - i) * t / parts;
      int32_t cs = PunctBend(x, y, from, to);
      int64_t sdx = int64_t{x[to]} - x[from];
      int64_t sdy = int64_t{y[to]} - y[from];
      bool opposite = (cs > 0 && c < 0) || (cs < 0 && c > 0);
      if (sdx * sdx + sdy * sdy <= 5 * PunctAbs(cs) && opposite) return 0;
      from = to;
    }
  }
  // 8.
  return c > 0 ? w : -w;
}

int com(low_type* low, SPEC_TYPE* end, long i, long j, long k) {
  if (str_com(i, j, low->buffers[0].buf, low->buffers[1].buf, k) != 0) return 1;
  return curve_com_or_brkt(low, end, i, j, k, 16) != 0 ? 1 : 0;
}

int pnt(_RECT box, long size) {
  long t = (size + 1) / 3;
  return t > long{box.right} - box.left && t > long{box.bottom} - box.top ? 1 : 0;
}

int lead_punct(low_type* low) {
  PunctStroke s1, s2;
  if (!PunctStrokeOf(low, PunctNextEnd(low->specl[0].next), &s1)) return 0;
  long middle = low->box.bottom / 2 + low->box.top / 2;
  // 1-2. A comma-like first stroke that ends above the middle line.
  if (!PunctCommaLike(low, s1)) return 0;
  if (s1.box.bottom >= middle) return 0;
  // 3. A second one high too makes a double quote.
  if (!PunctStrokeOf(low, PunctNextEnd(s1.end->next), &s2) || !PunctCommaLike(low, s2)) return 1;
  return s2.box.bottom < middle ? 2 : 1;
}

int end_punct(low_type* low, SPEC_TYPE* last_end, long size) {
  PunctStroke l, p;
  if (!PunctStrokeOf(low, last_end, &l)) return 0;
  bool hasP = PunctStrokeOf(low, PunctPrevEnd(l.beg), &p);
  const long s = PunctStep(low);
  const long middle = low->box.bottom / 2 + low->box.top / 2;
  const _RECT& b1 = l.box;
  const _RECT& b2 = p.box;
  if (pnt(b1, size) == 0) {
    bool lComma = PunctCommaLike(low, l);
    if (lComma && hasP && pnt(b2, size) != 0) {
      bool rightInside = b1.left - s < b2.right && b2.right < b1.right + s;
      // A comma under a point, or a point under the comma: a semicolon.
      if (b1.top > b2.bottom && rightInside) return 2;
      if (b2.top > b1.bottom && rightInside) return 2;
    }
    if (lComma && b1.bottom < middle) {
      // Closing quotes.
      if (!hasP || !PunctCommaLike(low, p)) return 1;
      return b2.bottom < middle ? 2 : 1;
    }
    if (!lComma) return 0;
    // A comma starts in the lower two thirds of the word.
    return b1.top > (2 * long{low->box.top} + 1) / 3 + (long{low->box.bottom} + 1) / 3 ? 1 : 0;
  }
  if (!hasP) return 1;
  // A point over a point: a colon.
  if (pnt(b2, size) != 0 && HWRAbs(long{b1.left} - b2.left) < s && (b1.top > b2.bottom || b2.top > b1.bottom))
    return 2;
  // A point under a straight stroke beside it: an exclamation mark's foot.
  if (str_com(p.i, p.j, low->buffers[0].buf, low->buffers[1].buf, 5) != 0 && b1.top > b2.bottom &&
      (HWRAbs(long{b1.right} - b2.left) < s || HWRAbs(long{b1.left} - b2.right) < s))
    return 2;
  if (b1.top > b2.bottom && b2.left < b1.left && b1.right < b2.right) return 2;
  return 1;
}

int hor_stroke(SPEC_TYPE* end, const int16_t* x, const int16_t* y, long n_strokes) {
  SPEC_TYPE* beg = PunctStrokeBeg(end);
  if (beg == nullptr) return 0;
  long count = 0;
  for (SPEC_TYPE* e = beg->next; e != nullptr && e != end; e = e->next)
    ++count;
  // 1. Too many elements for a bar.
  if ((n_strokes >= 2 && count > 3) || (n_strokes == 1 && count >= 6)) return 0;
  // 2. Straight and flat.
  long ib = beg->ibeg;
  long ie = end->iend;
  int64_t adx = PunctAbs(int64_t{x[ie]} - x[ib]);
  int64_t ady = PunctAbs(int64_t{y[ie]} - y[ib]);
  if (straight_stroke(ib, ie, x, y, 5) != 0 && 18 * ady < 10 * adx) return 1;
  if (straight_stroke(ib, ie, x, y, 4) != 0 && 30 * ady < 10 * adx) return 1;
  // 3. A flat middle with short hooks at its ends.
  long mid = (ib + ie) / 2;
  long f1 = iMostFarFromChord(x, y, ib, mid);
  long f2 = iMostFarFromChord(x, y, mid, ie);
  if (PunctFlatPiece(x, y, f1, f2)) {
    int64_t t = (PunctAbs(int64_t{x[f2]} - x[f1]) + 2) / 4;
    return PunctNear(x, y, ib, f1, t) && PunctNear(x, y, ie, f2, t) ? 1 : 0;
  }
  if (PunctFlatPiece(x, y, f1, ie)) {
    int64_t t = (PunctAbs(int64_t{x[ie]} - x[f1]) + 2) / 4;
    return PunctNear(x, y, ib, f1, t) ? 1 : 0;
  }
  if (PunctFlatPiece(x, y, ib, f2)) {
    int64_t t = (PunctAbs(int64_t{x[f2]} - x[ib]) + 2) / 4;
    return PunctNear(x, y, ie, f2, t) ? 1 : 0;
  }
  return 0;
}

int is_i_point(low_type* low, SPEC_TYPE* end, _RECT box, long size) {
  const int16_t* x = low->buffers[0].buf;
  const int16_t* y = low->buffers[1].buf;
  const long s = PunctStep(low);
  long t = (size + 1) / 3;
  long width = long{box.right} - box.left;
  long height = long{box.bottom} - box.top;
  // 1. Small and in the upper two thirds of the word.
  if (box.bottom >= (long{low->box.top} + 1) / 3 + (2 * long{low->box.bottom} + 1) / 3 || t <= height ||
      t <= width)
    return 0;
  SPEC_TYPE* beg = PunctStrokeBeg(end);
  if (beg == nullptr) return 0;
  // 2. The open letter top below the dot closest to its centre; on a tie the later one.
  long centre = box.left / 2 + box.right / 2;
  SPEC_TYPE* best = nullptr;
  long bestDist = 0;
  for (SPEC_TYPE* e = beg->prev; e != nullptr && e->mark != EMPTY; e = e->prev) {
    if (e->mark != YMIN || e->next == nullptr || e->next->mark == END) continue;
    if (y[e->ipoint0] <= box.bottom) continue;
    if (e->attr == 3 || e->attr == 6 || e->attr == 63) continue;
    if (extrs_open(low, e, YMIN, 1) == 0) continue;
    long d = HWRAbs(long{x[e->ipoint0]} - centre);
    if (best == nullptr || d < bestDist) {
      best = e;
      bestDist = d;
    }
  }
  // 3. Close enough.
  long reach = width / 2 > 2 * s ? width / 2 : 2 * s;
  if (best == nullptr || bestDist > reach) return 0;
  best->attr = 5;
  return 1;
}

int extrs_open(low_type* low, SPEC_TYPE* e, uint8_t mark, long mode) {
  const int16_t* x = low->buffers[0].buf;
  const int16_t* y = low->buffers[1].buf;
  const long h = PunctStep(low) >> 1;
  const long v = mark == YMIN ? 1 : -1;
  SPEC_TYPE* q = e;
  if (mode == 2) {
    for (SPEC_TYPE* p = e->prev; p != nullptr && p->mark != BEG && p->mark != EMPTY; p = p->prev) {
      if (p->mark == mark && p->code != 0) {
        q = p;
        break;
      }
    }
  }
  // The range: from the element before the same-mark element preceding q (or the stroke's BEG) to
  // before the end of the element after the next same-mark element after e (or the stroke's END).
  long from = -1;
  for (SPEC_TYPE* p = q->prev; p != nullptr && p->mark != EMPTY; p = p->prev) {
    if (p->mark == BEG) {
      from = p->ibeg;
      break;
    }
    if (p->mark == mark) {
      from = p->prev != nullptr ? p->prev->ibeg : p->ibeg;
      break;
    }
  }
  long to = -1;
  for (SPEC_TYPE* n = e->next; n != nullptr; n = n->next) {
    if (n->mark == END) {
      to = n->iend;
      break;
    }
    if (n->mark == mark) {
      to = n->next != nullptr ? n->next->iend : n->iend;
      break;
    }
  }
  if (from < 0 || to < 0) return 1;
  const long ye = y[e->ipoint0], xe = x[e->ipoint0];
  const long yq = y[q->ipoint0], xq = x[q->ipoint0];
  for (long k = from; k < to; ++k) {
    if (y[k] == kPenUp) continue;
    bool outsideE = k < e->ibeg || k > e->iend;
    bool outsideQ = k < q->ibeg || k > q->iend;
    if (outsideE && (ye - y[k]) * v >= 1 && HWRAbs(xe - x[k]) < h) return 0;
    if (outsideQ && (yq - y[k]) * v >= 1 && HWRAbs(xq - x[k]) < h) return 0;
  }
  return 1;
}

int is_umlyut(SPEC_TYPE* end, _RECT box, long i, long j, const int16_t* x, const int16_t* y, long size) {
  SPEC_TYPE* beg = PunctStrokeBeg(end);
  if (beg == nullptr) return 0;
  SPEC_TYPE* prevEnd = PunctPrevEnd(beg);
  if (prevEnd == nullptr) return 0;
  long uppers = 0, lowers = 0;
  for (SPEC_TYPE* e = beg->next; e != nullptr && e != end; e = e->next) {
    if (e->mark == YMIN) ++uppers;
    if (e->mark == YMAX) ++lowers;
  }
  if (uppers > 2 || lowers > 2) return 0;
  auto below = [&](const SPEC_TYPE* e) { return y[e->ipoint0] > box.bottom; };
  auto last = [](const SPEC_TYPE* e) { return e->next == nullptr || e->next->mark == END; };
  SPEC_TYPE* k = nullptr;
  for (SPEC_TYPE* e = prevEnd; e != nullptr && e->mark != EMPTY; e = e->prev) {
    if (e->mark != YMIN || (e->attr != 1 && e->attr != 5)) continue;
    long xe = x[e->ipoint0];
    if (xe >= box.left && xe <= box.right && below(e) && !last(e)) return 1;
    if (xe < box.left) {
      k = e;
      break;
    }
  }
  if (k == nullptr || !below(k)) return 0;
  SPEC_TYPE* after = FindMarkRight(k->next, YMIN);
  if (after != nullptr && below(after) && x[after->ipoint0] > box.right && !last(k)) return 1;
  SPEC_TYPE* before = FindMarkLeft(k->prev, YMIN);
  if (before == nullptr || !below(before) || last(before)) return 0;
  if (straight_stroke(i, j, x, y, 5) != 0) return 1;
  return long{box.bottom} - box.top < size / 2 ? 1 : 0;
}

int is_t_min(SPEC_TYPE* e, const int16_t* x, const int16_t* y, _RECT bar, long s, long bar_i, long bar_j,
             uint8_t mode, long* height) {
  SPEC_TYPE* n = e->next != nullptr && e->next->mark == YMAX ? e->next : e->prev;
  // A top with no lower extremum beside it is no stem.
  if (n == nullptr || n->mark != YMAX) return 0;
  const long ye = y[e->ipoint0], yn = y[n->ipoint0], xe = x[e->ipoint0];
  const long xEnd = x[e->iend], xBeg = x[e->ibeg];
  int cross = is_cross(static_cast<int16_t>(xEnd), static_cast<int16_t>(ye), x[n->ibeg], static_cast<int16_t>(yn),
                       x[bar_i], y[bar_i], x[bar_j], y[bar_j]);
  // 1. A narrow top: crossed, or (mode 1) the bar's bottom between top and bottom over the stem.
  if (HWRAbs(xEnd - xBeg) < s) {
    bool under = mode == 1 && ye < bar.bottom && bar.bottom < yn && bar.left - s < xe && xe < bar.right + s;
    if (cross == 1 || under) {
      if (height != nullptr) *height = yn - ye;
      return 1;
    }
  }
  // 2. A top running leftward that reaches above the bar's middle.
  if (xEnd >= xBeg) return 0;
  if (ye - (ye + 2) / 4 + (yn + 2) / 4 >= (long{bar.top} + bar.bottom) / 2) return 0;
  return cross;
}

int is_defis(low_type* low, long n_strokes) {
  if (n_strokes != 1 && n_strokes != 2) return 0;
  SPEC_TYPE* end = PunctNextEnd(low->specl[0].next);
  for (long k = 0; k < n_strokes; ++k) {
    if (end == nullptr || end->prev == nullptr || end->prev->attr != 2) return 0;
    end = PunctNextEnd(end->next);
  }
  return 1;
}
