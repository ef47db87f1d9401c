// Gap and glitch marks along a border list. A record's x is compressed by its stroke's shift, so the
// spaces between strokes do not flatten the slopes; heights are taken against the lower border.
#include "recognition/cursive-trajectory/BorderGaps.h"

#include "recognition/cursive-trajectory/LineGeometry.h"

// Percent thresholds, looked up as base + 4 * class + direction: base 0 for the upper list and 2
// for the lower, class 0 to 2 for the place in the line, direction 1 for a record lying lower. TG
// tables limit the slope, H tables the step against the amplitude. An inner lower-list dip reads
// H1[2 + 4 + 1] = 32.
const int32_t TG1[12] = {35, 35, 35, 35, 0, 0, 0, 0, 35, 50, 50, 50};
const int32_t H1[12] = {34, 48, 37, 48, 32, 32, 32, 32, 47, 50, 50, 50};
const int32_t TG2[12] = {35, 45, 35, 35, 45, 45, 45, 45, 35, 50, 50, 50};
const int32_t H2[12] = {48, 48, 48, 48, 32, 32, 32, 32, 47, 50, 50, 50};

namespace {

// Relies on the gap and glitch codes filling one numeric range between these two constants; a mark
// outside it would not protect its records from the window search.
bool GapsIsMark(int16_t susp) {
  return susp >= kGapHigh && susp <= kGlitchRunLow;
}

// Heights, spacings and thresholds are 64-bit so that the later products with percentages have
// room even where long has 32 bits.
int64_t GapsCx(const EXTR& r) {
  return int64_t{r.x} - r.shift;
}

int64_t GapsHeight(const EXTR& r, const int16_t* d_bord) {
  return int64_t{d_bord[r.ind]} - r.y;
}

// The record's size for the thresholds: its amplitude on the lower list, its height on the upper.
int64_t GapsSize(const EXTR& r, const int16_t* d_bord, const int16_t* y, uint8_t mark) {
  return mark == YMIN ? GapsHeight(r, d_bord) : calc_ampl(r, y, mark);
}

int64_t GapsMin(int64_t a, int64_t b) {
  return a < b ? a : b;
}

int64_t GapsAbs(int64_t v) {
  return v < 0 ? -v : v;
}

// The four rules of a list end: `dy` positive when the end record lies lower than its neighbour.
int16_t GapsEndMark(int16_t current, int64_t dx, int64_t dy, int64_t t, int64_t h, int64_t a,
                    bool third_rule) {
  // Later rules override earlier ones, and the old mark survives if none applies. With dx 200, t
  // 35, h 34 and a 60, the first rule needs dy 70; the third halves the slope but doubles the
  // height and accepts dy 41.
  int16_t mark = current;
  if (dx * t <= dy * 100 && dy * 100 >= h * a) mark = kGapLow;
  if (-dx * t >= dy * 100 && dy * 100 <= -h * a) mark = kGapHigh;
  if (third_rule && dy * 100 >= ((dx * t) >> 1) && dy * 100 >= 2 * h * a) mark = kGapLow;
  if (dy * 100 <= -((dx * t) >> 1) && dy * 100 <= -2 * h * a) mark = kGapHigh;
  return mark;
}

}  // namespace

// Measures how far a record stands from its neighbours of the opposite mark, positive when they
// lie on the expected side. Neighbours with attr 1 or 5 are preferred; others serve only when
// those give zero. Without an element the size is 0.
long calc_ampl(EXTR record, const int16_t* y, uint8_t mark) {
  const SPEC_TYPE* e = record.pspec;
  if (e == nullptr) return 0;
  const uint8_t opp = mark == YMAX ? YMIN : YMAX;
  auto d = [&](const SPEC_TYPE* z) {
    long v = long{record.y} - y[z->ipoint0];
    return mark == YMIN ? -v : v;
  };
  auto carries = [&](const SPEC_TYPE* z) { return z != nullptr && z->mark == opp; };
  auto line_neighbour = [&](const SPEC_TYPE* z) { return carries(z) && (z->attr == 1 || z->attr == 5); };
  const SPEC_TYPE* p = e->prev;
  const SPEC_TYPE* q = e->next;
  const long dp = line_neighbour(p) ? d(p) : 0;
  long result = 0;
  if (line_neighbour(q)) {
    const long dq = d(q);
    const long m = dp > dq ? dp : dq;
    // Past this test dp is nonzero, so p is not null and p->prev can be read below.
    if (dp == 0 || y[q->ipoint0] == record.y) {
      result = m;
    } else {
      const bool inner =
          !(q->next != nullptr && q->next->mark == END) && !(p->prev != nullptr && p->prev->mark == BEG);
      // Inside a stroke both distances are averaged, 30 and 40 giving 35. Beside a stroke's begin
      // or end the larger, 40, is taken.
      result = inner ? (dq + dp) >> 1 : m;
    }
  } else {
    result = dp > 0 ? dp : 0;
  }
  if (result != 0) return result;
  const long a = carries(p) ? d(p) : 0;
  long m = 0;
  if (carries(q)) {
    const long dq = d(q);
    m = dq > a ? dq : a;
  } else {
    m = a > 0 ? a : 0;
  }
  // Distances to other kinds of neighbour count for about three quarters: 20 becomes 20 - 5 = 15.
  return m - ((m + 2) >> 2);
}

// Marks single records that stand out, comparing the ends with their one neighbour and inner
// records with both. Records that don't stand out keep their old state, so callers clear the list
// first.
void find_gaps_in_line(EXTR* list, long n, long n_line, long med_ampl, uint8_t mark, long x_first,
                       long x_last, const int16_t* d_bord, const int16_t* y, unsigned long coarse,
                       unsigned long wide) {
  if (n < 2) return;
  const int base = mark == YMIN ? 0 : 2;
  const bool upper = mark == YMIN;
  auto widened = [&](int64_t h) { return wide == 1 ? h * 3 / 2 : h; };
  auto size = [&](long i) { return GapsSize(list[i], d_bord, y, mark); };
  // The first record against the second.
  {
    const int64_t dx = GapsCx(list[1]) - GapsCx(list[0]);
    const int64_t dy = int64_t{list[0].y} - list[1].y;
    const int cls = list[0].x > x_first ? 1 : 0;
    const int index = base + 4 * cls + (dy >= 0 ? 1 : 0);
    int64_t t = TG1[index], h = H1[index];
    // Overrides apply in this order: the coarse search, a rising first record of the lower list
    // when n_line is 2, then a list of only two records.
    if (coarse != 0) {
      t = 30;
      h = 20;
    } else if (n_line == 2 && !upper && dy < 0) {
      t = 30;
      h = 10;
    } else if (n == 2) {
      t = 35;
      h = 40;
    }
    // The smallest of both sizes and med_ampl scales the height test, so one oversized record
    // can't hide a gap.
    const int64_t a = GapsMin(GapsMin(size(0), size(1)), med_ampl);
    list[0].susp = GapsEndMark(list[0].susp, dx, dy, t, widened(h), a, upper);
  }
  // Inner records: strict local extrema of the y sequence with an angle not too flat.
  for (long j = 1; j + 1 < n; ++j) {
    const int64_t a = int64_t{list[j].y} - list[j - 1].y;
    const int64_t b = int64_t{list[j].y} - list[j + 1].y;
    if (!((a > 0 && b > 0) || (a < 0 && b < 0))) continue;
    const long c = cos_pointvect(GapsCx(list[j]), list[j].y, GapsCx(list[j - 1]), list[j - 1].y,
                                 GapsCx(list[j]), list[j].y, GapsCx(list[j + 1]), list[j + 1].y);
    if (c < -80) continue;
    const int64_t h = widened(coarse != 0 ? 20 : H1[base + 4 + (a >= 0 ? 1 : 0)]);
    const int64_t sj = size(j);
    // Each side has its own scale, and both steps must pass. With h 32 and al 50, the left step
    // must be at least 16.
    const int64_t al = GapsMin(GapsMin(sj, size(j - 1)), med_ampl);
    const int64_t ar = GapsMin(GapsMin(sj, size(j + 1)), med_ampl);
    if (a * 100 >= h * al && b * 100 >= h * ar) list[j].susp = kGapLow;
    if (a * 100 <= -h * al && b * 100 <= -h * ar) list[j].susp = kGapHigh;
  }
  // The last record against the one before it.
  {
    const long l = n - 1;
    const int64_t dx = GapsCx(list[l]) - GapsCx(list[l - 1]);
    const int64_t dy = int64_t{list[l].y} - list[l - 1].y;
    const int cls = list[l].x < x_last ? 1 : 2;
    const int index = base + 4 * cls + (dy >= 0 ? 1 : 0);
    int64_t t = TG1[index], h = H1[index];
    if (coarse != 0) {
      t = 30;
      h = 20;
    } else if (n == 2) {
      t = 35;
      h = 40;
    }
    const int64_t a = GapsMin(GapsMin(size(l), size(l - 1)), med_ampl);
    list[l].susp = GapsEndMark(list[l].susp, dx, dy, t, widened(h), a, true);
  }
}

// Slides windows of w + 1 records along the list and marks those that shift together to one side
// of their surroundings. Narrow windows go first, and a window holding a mark is passed over,
// except the first window of the upper list, which may overwrite marks.
void find_glitches_in_line(EXTR* list, long n, long med_ampl, uint8_t mark, long x_first, long x_last,
                           const int16_t* d_bord, const int16_t* x, const int16_t* y, long max_width,
                           unsigned long fixed, unsigned long wide) {
  if (max_width < 1 || n < 3) return;
  const bool upper = mark == YMIN;
  const int base = upper ? 0 : 2;
  // At least two records must stay outside the window, so pairs need four records and runs of
  // three need five.
  for (long w = 1; w <= max_width && w + 1 < n - 1; ++w) {
    for (long k = w; k <= n - 1; ++k) {
      const long first = k - w;
      bool held_mark = false;
      for (long r = first; r <= k; ++r)
        if (GapsIsMark(list[r].susp)) held_mark = true;
      const bool exempt = upper && k == w;
      if (held_mark && !exempt) continue;
      int64_t dyl = 0, dxl = 0, dyr = 0, dxr = 0;
      long sl = 0, sr = 0;
      if (first == 0) {
        // A missing outer neighbour counts as a step of twice med_ampl with no horizontal
        // distance, so the side that exists decides.
        dyl = 2 * int64_t{med_ampl};
      } else {
        dyl = GapsAbs(int64_t{list[first].y} - list[first - 1].y);
        dxl = GapsCx(list[first]) - GapsCx(list[first - 1]);
        sl = sign(list[first].y, list[first - 1].y);
      }
      if (k == n - 1) {
        dyr = 2 * int64_t{med_ampl};
      } else {
        dyr = GapsAbs(int64_t{list[k].y} - list[k + 1].y);
        dxr = GapsCx(list[k + 1]) - GapsCx(list[k]);
        sr = sign(list[k].y, list[k + 1].y);
      }
      // One side steps up and the other down: this is a slope, not a glitch.
      if (sl * sr < 0) continue;
      const bool down = sl >= 0 && sr >= 0;
      int64_t al = med_ampl, ar = med_ampl;
      if (upper) {
        al = GapsMin(GapsHeight(list[first], d_bord), med_ampl);
        if (first > 0) al = GapsMin(al, GapsHeight(list[first - 1], d_bord));
        ar = GapsMin(GapsHeight(list[k], d_bord), med_ampl);
        if (k + 1 < n) ar = GapsMin(ar, GapsHeight(list[k + 1], d_bord));
      }
      // The two classes can differ: the slope limit also looks at whether the end record reaches
      // x_first or x_last, while the height limit goes by list position alone.
      int slope_class = 1, step_class = 1;
      if (first == 0) {
        slope_class = list[0].x > x_first ? 1 : 0;
        step_class = 0;
      }
      if (k == n - 1) {
        if (list[n - 1].x >= x_last) slope_class = 2;
        step_class = 2;
      }
      int64_t t = TG2[base + 4 * slope_class + (down ? 1 : 0)];
      int64_t h = H2[base + 4 * step_class + (down ? 1 : 0)];
      if (fixed != 0) {
        t = 40;
        h = 30;
      }
      if (wide != 0) h = 3 * h / 2;
      // A rising top right after a downstroke that leans: measure the left step along the slant.
      if (upper && x != nullptr && y != nullptr && w == 1 && !down && first > 0 &&
          list[first].pspec != nullptr) {
        const SPEC_TYPE* e = list[first].pspec;
        const SPEC_TYPE* q = e->next;
        if (q != nullptr && q->mark == YMAX && (q->code == 'd' || q->code == 'e')) {
          const int64_t run = int64_t{x[e->ipoint0]} - x[q->ipoint0];
          const int64_t rise = int64_t{y[q->ipoint0]} - y[e->ipoint0];
          // The part of the step explained by the slant is taken off: dxl 20, dyl 30, run 10 and
          // rise 60 give 20 - 5 = 15. The rise is checked for zero because it divides.
          if (run >= 1 && rise != 0) dxl = GapsAbs(dxl - (dyl * run) / rise);
        }
      }
      // Despite the names, lowest holds the smallest y and highest the largest; only their
      // difference is used.
      int64_t lowest = list[first].y, highest = list[first].y;
      for (long r = first; r <= k; ++r) {
        if (list[r].y < lowest) lowest = list[r].y;
        if (list[r].y > highest) highest = list[r].y;
      }
      // The window must be level compared with its smaller step. For a step of 30 the spread must
      // stay below 30, below 17.1 in fixed mode, and below 16.5 when the first upper window
      // overrides existing marks.
      const int64_t c = fixed != 0 ? 57 : (exempt && held_mark ? 55 : 100);
      const bool glitch = dxl * t <= dyl * 100 && dyl * 100 >= h * al && dxr * t <= dyr * 100 &&
                          dyr * 100 >= h * ar && (highest - lowest) * 100 < c * GapsMin(dyl, dyr);
      if (!glitch) continue;
      const int16_t code =
          w == 1 ? (down ? kGlitchPairLow : kGlitchPairHigh) : (down ? kGlitchRunLow : kGlitchRunHigh);
      for (long r = first; r <= k; ++r)
        list[r].susp = code;
    }
  }
}
