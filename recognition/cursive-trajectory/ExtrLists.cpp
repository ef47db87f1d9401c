// The extremum lists. Every insertion is bounded by the 50 records the arrays hold: an insertion
// that does not fit is dropped (the element keeps its code).
#include "recognition/cursive-trajectory/ExtrLists.h"

#include <initializer_list>

#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

// Inserts `rec` at position `at`; false when the list is full.
bool ExtrInsertAt(EXTR* list, long* n, long at, const EXTR& rec) {
  // The test must precede the shift, which writes list[*n]: that slot exists only while fewer than
  // 50 records are held.
  if (*n >= kExtrMax) return false;
  for (long k = *n; k > at; --k)
    list[k] = list[k - 1];
  list[at] = rec;
  ++*n;
  return true;
}

// The record of an element inserted onto the line; its shift is the attr of the first END after it.
bool ExtrInsertElement(low_type* low, SPEC_TYPE* e, EXTR* list, long* n) {
  const int16_t* x = low->buffers[0].buf;
  const int16_t* y = low->buffers[1].buf;
  EXTR rec{110, x[e->ipoint0], y[e->ipoint0], low->buffers[2].buf[e->ipoint0], 0, e};
  for (SPEC_TYPE* k = e->next; k != nullptr; k = k->next) {
    if (k->mark == END) {
      rec.shift = k->attr;
      break;
    }
  }
  // The list must already be sorted by x. The strict comparison puts the new record in front of
  // those with the same x.
  long at = 0;
  while (at < *n && list[at].x < rec.x)
    ++at;
  return ExtrInsertAt(list, n, at, rec);
}

}  // namespace

// A stroke's records get their shift at its END, because its box is known only then. The END's
// attr is overwritten with that shift, which ExtrInsertElement reads, so later insertions depend
// on this pass. It returns 1 when a 51st record is needed, and *n and *total_shift are then not
// written.
int extract_all_extr(low_type* low, uint8_t mark, EXTR* list, long* n_line, long* n, int16_t* total_shift) {
  const int16_t* x = low->buffers[0].buf;
  const int16_t* y = low->buffers[1].buf;
  const int16_t* ind = low->buffers[2].buf;
  long count = 0, stroke_first = 0, ibeg = 0;
  long prev_right = 0, reference = 0, gap = 0, shift = 0;
  *n_line = 0;
  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr; e = e->next) {
    if (e->mark == BEG) {
      ibeg = e->ibeg;
      // prev_right is the right edge of the last stroke whose END did not have attr 8. Strokes
      // with attr 8 add no gap, and their records keep shift 0.
      reference = prev_right;
      stroke_first = count;
    } else if (e->mark == mark) {
      if (e->attr == 1 || e->attr == 3 || e->attr == 5 || e->attr == 8) ++*n_line;
      if (e->code != kCodeNever && (e->attr == 1 || e->attr == 5 || e->code == kCodeOnLine)) {
        if (count >= kExtrMax) return 1;
        list[count++] = EXTR{0, x[e->ipoint0], y[e->ipoint0], ind[e->ipoint0], 0, e};
        if (e->code != kCodeOnLine) e->code = kCodeTaken;
      }
    } else if (e->mark == END && e->attr != 8) {
      // The gap to the previous stroke (two thirds of it) compresses this stroke and all after it.
      _RECT box;
      GetTraceBox(x, y, ibeg, e->iend, &box);
      // With the previous right edge at 100 and this left edge at 130 the gap is 61 / 3 = 20.
      // Overlapping strokes give a negative gap, which adds nothing to the running shift.
      if (reference != 0) gap = ((box.left - reference) * 2 + 1) / 3;
      shift += gap > 0 ? gap : 0;
      e->attr = static_cast<uint8_t>(shift & 0xFF);
      for (long k = stroke_first; k < count; ++k)
        list[k].shift = static_cast<int16_t>(shift);
      prev_right = box.right;
    }
  }
  *n = count;
  *total_shift = static_cast<int16_t>(shift);
  return 0;
}

// Takes at most one element per accepted stroke: one whose point lies exactly on the top edge
// (YMIN) or bottom edge of the stroke's box. The search runs back from the END, so among equal
// heights the latest wins.
int extract_num_extr(low_type* low, uint8_t mark, EXTR* list, long* n) {
  const int16_t* x = low->buffers[0].buf;
  const int16_t* y = low->buffers[1].buf;
  const int16_t* ind = low->buffers[2].buf;
  long count = 0;
  *n = 0;
  for (SPEC_TYPE* end = low->specl[0].next; end != nullptr; end = end->next) {
    if (end->mark != END) continue;
    if (!(end->attr == 1 || end->attr == 202 || (end->attr == 205 && mark == YMIN))) continue;
    SPEC_TYPE* beg = FindMarkLeft(end, BEG);
    if (beg == nullptr) continue;
    _RECT box;
    GetTraceBox(x, y, beg->ibeg, end->iend, &box);
    const int16_t target = mark == YMIN ? box.top : box.bottom;
    for (SPEC_TYPE* e = end->prev; e != nullptr && e != beg; e = e->prev) {
      if (e->mark != mark || y[e->ipoint0] != target) continue;
      if (count >= kExtrMax) return 1;
      list[count++] = EXTR{0, x[e->ipoint0], y[e->ipoint0], ind[e->ipoint0], 0, e};
      *n = count;
      // extract_ampl selects tops by attr, so an END's 1 or 202 copied here makes the element
      // count there.
      e->attr = end->attr;
      e->code = kCodeTaken;
      break;
    }
  }
  return 0;
}

int extract_ampl(low_type* low, int16_t* ampl, long* n) {
  const int16_t* y = low->buffers[1].buf;
  long count = 0;
  *n = 0;
  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr; e = e->next) {
    if (e->mark != YMIN || !(e->attr == 1 || e->attr == 202 || e->attr == 5)) continue;
    // Only direct neighbours count. y grows downward, so a top at 40 between bottoms at 100 and 90
    // gives the amplitudes 60 and 50.
    for (SPEC_TYPE* side : {e->prev, e->next}) {
      if (side == nullptr || side->mark != YMAX) continue;
      if (count >= kAmplMax) return 1;
      ampl[count++] = static_cast<int16_t>(y[side->ipoint0] - y[e->ipoint0]);
      *n = count;
    }
  }
  return 0;
}

void sort_extr(EXTR* list, long n) {
  for (long i = 0; i + 1 < n; ++i) {
    long best = i;
    for (long k = i + 1; k < n; ++k)
      if (list[k].x < list[best].x) best = k;
    EXTR t = list[i];
    list[i] = list[best];
    list[best] = t;
  }
}

int delete_line_extr(EXTR* list, long* n, unsigned long code) {
  // The cast lets a negated code passed as unsigned long match the signed susp.
  const auto wanted = static_cast<int16_t>(code);
  long kept = 0;
  for (long k = 0; k < *n; ++k)
    if (list[k].susp != wanted) list[kept++] = list[k];
  *n = kept;
  return 1;
}

int insert_line_extr(low_type* low, SPEC_TYPE* e, EXTR* list, long* n) {
  ExtrInsertElement(low, e, list, n);
  return 1;
}

int sub_max_to_line(low_type* low, EXTR* list, long* n, const int16_t* d_bord, long m) {
  const int16_t* y = low->buffers[1].buf;
  const int16_t* ind = low->buffers[2].buf;
  int inserted = 0;
  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr; e = e->next) {
    if (e->mark != YMAX || e->code != kCodeRemovedLow) continue;
    // For m = 40 the limit is 1400: a bottom 13 below the border is taken, one 14 below is not. A
    // bottom above the border has a negative depth and passes.
    long depth = long{y[e->ipoint0]} - d_bord[ind[e->ipoint0]];
    if (depth * 100 >= 35 * m) continue;
    if (!ExtrInsertElement(low, e, list, n)) continue;
    e->code = kCodeOnLine;
    inserted = 1;
  }
  return inserted;
}

int del_tail_min(EXTR* list, long* n, const int16_t* y, const int16_t* d_bord, uint8_t pass) {
  // A neighbouring bottom is small when it lies less than 2h / k below the top: for h = 50, less
  // than 20 when pass is 0 and less than 10 otherwise.
  const long k = pass != 0 ? 10 : 5;
  for (long i = 0; i < *n; ++i) {
    SPEC_TYPE* e = list[i].pspec;
    if (e == nullptr) continue;
    const long h = long{d_bord[list[i].ind]} - list[i].y;
    auto small_side = [&](const SPEC_TYPE* side, uint8_t stroke_end) {
      if (side == nullptr) return false;
      if (side->mark == stroke_end) return true;
      return side->mark == YMAX && k * (long{y[side->ipoint0]} - list[i].y) < 2 * h;
    };
    if (small_side(e->prev, BEG) && small_side(e->next, END)) {
      list[i].susp = 13;
      e->code = kCodeTail;
    }
  }
  delete_line_extr(list, n, 13);
  return 1;
}

int correct_narrow_ends(EXTR* list, long* n, const EXTR* other, long n_other, long dy, uint8_t end) {
  if (n_other <= 0) return 1;
  auto copy = [&](const EXTR& o) { return EXTR{110, o.x, static_cast<int16_t>(o.y + dy), o.ind, 0, nullptr}; };
  if (end == 16) {
    const bool empty = *n == 0;
    // The limit is fixed before the loop, so the copies do not move it. If the list starts at 40
    // and the other has 10, 25 and 60, then 10 and 25 go in front, in that order.
    const int16_t first = empty ? 0 : list[0].x;
    long at = 0;
    for (long k = 0; k < n_other; ++k)
      if ((empty || other[k].x < first) && ExtrInsertAt(list, n, at, copy(other[k]))) ++at;
  } else if (end == 32) {
    const bool empty = *n == 0;
    const int16_t last = empty ? 0 : list[*n - 1].x;
    for (long k = 0; k < n_other; ++k)
      if (empty || other[k].x > last) ExtrInsertAt(list, n, *n, copy(other[k]));
  }
  return 1;
}

int16_t calc_average(const int16_t* a, long n) {
  if (n < 1) return 1;
  int64_t sum = 0;
  for (long k = 0; k < n; ++k)
    sum += a[k];
  return static_cast<int16_t>(sum / n);
}

// Starts at the mean and moves m from value to value toward the side that holds more values, until
// it no longer does. {10, 20, 30, 100} starts at 40 with 3 below and 1 above, then steps to 30 and
// 20.
int16_t calc_mediana(const int16_t* a, long n) {
  if (n < 1) return 1;
  long m = calc_average(a, n);
  long below = 0, above = 0;
  for (long k = 0; k < n; ++k) {
    if (a[k] < m) ++below;
    if (a[k] > m) ++above;
  }
  if (below == above) return static_cast<int16_t>(m);
  const long dir = below > above ? -1 : 1;
  long step = 0, c = 0;
  do {
    // The nearest values on the heavier side.
    step = 0;
    for (long k = 0; k < n; ++k) {
      long d = (a[k] - m) * dir;
      if (d > 0 && d < 32767 && (step == 0 || d < step)) step = d;
    }
    if (step == 0) return static_cast<int16_t>(m);
    c = 0;
    long q = 0;
    for (long k = 0; k < n; ++k) {
      if ((a[k] - m) * dir == step) ++c;
      if (a[k] == m) ++q;
    }
    m += step * dir;
    if (dir < 0) {
      below -= c;
      above += q;
    } else {
      below += q;
      above -= c;
    }
  } while (dir < 0 ? below > above : above > below);
  // r is how far the last step overshot the balance. In the example 1 value lies below 20 and 2
  // above, so r equals c and the result is the midpoint, 25. If c is larger, m itself is the
  // middle; if smaller, the value before the step is, as 30 in {10, 20, 30, 30, 100}.
  const long r = (below - above) * dir;
  if (c > r) return static_cast<int16_t>(m);
  if (c == r) return static_cast<int16_t>(m - ((step * dir) >> 1));
  return static_cast<int16_t>(m - step * dir);
}
