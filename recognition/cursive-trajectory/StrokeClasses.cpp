// Stroke classification in text mode. One walk over the list labels each extremum by its neighbours
// and each stroke end by the stroke's shape; punctuation before and after the word is labelled last.
#include "recognition/cursive-trajectory/StrokeClasses.h"

#include <initializer_list>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LineGeometry.h"
#include "recognition/cursive-trajectory/Punctuation.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

constexpr unsigned long kClassStepOffset = 224;
constexpr unsigned long kClassModeOffset = 144;

// The point that stands for an element: its characteristic point, or its first point where it has
// none (BEG and END elements).
long ClassPoint(const SPEC_TYPE* e) {
  if (e->ipoint0 >= 0) return e->ipoint0;
  // An END element is represented by its last point, so a height taken from it is that of the
  // stroke's real end.
  return e->mark == END ? e->iend : e->ibeg;
}

// Accepts null, so callers can test a neighbour beyond the end of the list without a check of
// their own.
bool ClassIs(const SPEC_TYPE* e, uint8_t mark) {
  return e != nullptr && e->mark == mark;
}

// Every extremum of the stroke beg..end and its END get `attr`.
void ClassLabelStroke(SPEC_TYPE* beg, SPEC_TYPE* end, uint8_t attr) {
  // BEG and elements of other marks keep their `attr`. A null `beg` labels nothing.
  for (SPEC_TYPE* e = beg; e != nullptr; e = e->next) {
    if (e->mark == YMIN || e->mark == YMAX || e == end) e->attr = attr;
    if (e == end) break;
  }
}

// The two pointers are the caller's outputs. They are raised to the largest height seen and are
// not reset here, so the caller must set their start values before classify_strokes.
struct ClassTHeights {
  long* right;
  long* height;
  long last = 0;  // the height of the last t test that gave one
};

void ClassNoteT(ClassTHeights* t, const SPEC_TYPE* e, const int16_t* x, long s) {
  if (*t->height < t->last) *t->height = t->last;
  // A t whose top runs leftward by more than the step does not count on the right.
  if (long{x[e->ibeg]} - x[e->iend] <= s && *t->right < t->last) *t->right = t->last;
}

}  // namespace

// Labels extrema from their neighbours as the walk meets them, then may relabel the whole stroke
// when its END is reached. Within each branch a later rule overwrites an earlier one, so the order
// of the tests is part of the result. Returns the number of strokes finished.
int classify_strokes(low_type* low, long med_ampl, long max_ampl, long n_ampl, long* t_height_right,
                     long* t_height, unsigned long* short_strokes) {
  const int16_t* x = low->buffers[0].buf;
  const int16_t* y = low->buffers[1].buf;
  const long s = static_cast<int16_t>(RCGetH(low->rc, kClassStepOffset));
  // Bit 8 in the high byte of this word switches off both searches for t tops.
  const bool tests_t = ((RCGetH(low->rc, kClassModeOffset) >> 8) & 8) == 0;
  // The height limits. With med_ampl = 40 and max_ampl = 100 they are a = 40, q = 104 / 8 = 13, r
  // = min(13, 20) = 13 and tt = 101 / 3 = 33. a and q do not drop below 12, so small writing keeps
  // a usable tolerance.
  const long a = med_ampl > 12 ? med_ampl : 12;
  const long q = (max_ampl + 4) / 8 > 12 ? (max_ampl + 4) / 8 : 12;
  const long r = (max_ampl + 4) / 8 < med_ampl / 2 ? (max_ampl + 4) / 8 : med_ampl / 2;
  const long tt = (max_ampl + 1) / 3;
  ClassTHeights t{t_height_right, t_height};
  *short_strokes = 1;
  SPEC_TYPE* head = &low->specl[0];

  // The strokes are counted beforehand because the main walk has to know whether it is in the last
  // one.
  long n_strokes = 0;
  for (SPEC_TYPE* e = head->next; e != nullptr; e = e->next) {
    if (e->mark == END) ++n_strokes;
    // 1. Every extremum starts as an ordinary letter extremum.
    if (e->mark == YMIN || e->mark == YMAX) {
      e->code = 0;
      e->attr = 1;
    }
  }

  // `beg` is null between strokes, which makes the walk ignore extrema that belong to no open
  // stroke.
  SPEC_TYPE* beg = nullptr;
  SPEC_TYPE* prev_beg = nullptr;
  SPEC_TYPE* prev_end = nullptr;
  _RECT prev_box{};
  bool prev_horizontal = false;
  long stroke = 0;  // strokes finished so far
  long tops = 0, bottoms = 0;
  SPEC_TYPE* first_end = nullptr;
  SPEC_TYPE* last_end = nullptr;
  for (SPEC_TYPE* e = head->next; e != nullptr; e = e->next) {
    SPEC_TYPE* p = e->prev;
    SPEC_TYPE* n = e->next;
    if (e->mark == BEG) {
      beg = e;
      tops = bottoms = 0;
    } else if (e->mark == YMIN && beg != nullptr && n != nullptr) {
      // y grows downward, so a YMIN is a top and a YMAX a bottom.
      ++tops;
      const long ye = y[ClassPoint(e)], xe = x[ClassPoint(e)];
      // 2. A top under the previous stroke's bar.
      if (tests_t && ClassIs(n, YMAX) && prev_horizontal && prev_end != nullptr) {
        // This covers a bar written before its stem. A bar written after the stem is handled at
        // the bar's own END, by searching back over the earlier tops.
        if (is_t_min(e, x, y, prev_box, s, prev_beg->ibeg, prev_end->iend, 0, &t.last) != 0) {
          e->attr = 3;
          ClassNoteT(&t, e, x, s);
        }
      }
      if (n->mark == END) {
        // A final top that rises less than `a` above the bottom before it is taken as part of an
        // ending.
        if (ClassIs(p, YMAX) && y[ClassPoint(p)] - ye < a) e->attr = 10;
        long xEnd = x[n->iend];
        bool last_stroke = stroke + 1 == n_strokes;
        // The bend of the tail is examined only for the last stroke, or for one that ends within a
        // step of the word's left or right edge.
        if (last_stroke || HWRAbs(xEnd - low->box.left) <= s || HWRAbs(xEnd - low->box.right) <= s) {
          long ip = ClassPoint(p);
          long f = iMostFarFromChord(x, y, ip, e->iend);
          // The sign tells on which side of the chord the farthest point lies. From (0, 100) to
          // (40, 60) with the farthest point (30, 95), it is 30 * 40 + 40 * -5 = 1000: the tail
          // sags below the chord and gets 10. The products are formed in 64 bits so that they
          // cannot overflow.
          int64_t bend = (int64_t{x[f]} - x[ip]) * (int64_t{y[ip]} - y[e->iend]) +
                         (int64_t{x[e->iend]} - x[ip]) * (int64_t{y[f]} - y[ip]);
          if (bend > 0) e->attr = 10;
          // A top left of the preceding bottom, where that bottom's piece ran leftward, replaces
          // the ending label.
          if (ClassIs(p, YMAX) && xe < x[ClassPoint(p)] && x[p->iend] < x[p->ibeg]) e->attr = 6;
        }
      }
      if (ClassIs(p, YMAX)) {
        const long xp = x[ClassPoint(p)], yp = y[ClassPoint(p)];
        if (xe <= xp && x[p->iend] < x[p->ibeg] && ClassIs(n, YMAX)) {
          const long xn = x[ClassPoint(n)], yn = y[ClassPoint(n)];
          // The top lies no further right than both neighbouring bottoms, which open leftward
          // before it and rightward after it. The larger height difference must stay under tt:
          // with tt = 33, a top at 130 between bottoms at 150 and 160 gives 30 and passes.
          if (xe <= xn && x[n->iend] > x[n->ibeg] && (yn > yp ? yn : yp) - ye < tt && ClassIs(p->prev, YMIN))
            e->attr = 6;
        }
      }
      if (ClassIs(p, BEG)) {
        const long yn = y[ClassPoint(n)];
        // A stroke's first top with a small drop after it counts as a lead-in. Before a bottom the
        // drop may reach the larger of r and 12, before any other element 12.
        if (ClassIs(n, YMAX) ? (yn - ye <= r || yn - ye <= 12) : yn - ye < 13) e->attr = 11;
      }
    } else if (e->mark == YMAX && beg != nullptr && n != nullptr) {
      ++bottoms;
      const long ye = y[ClassPoint(e)], xe = x[ClassPoint(e)];
      // 3. Bottoms.
      if (ClassIs(p, BEG)) {
        SPEC_TYPE* nn = n->next;
        // In the word's first stroke a first bottom that lies higher than the next one is a
        // lead-in when n_ampl is above 5. Otherwise the rise to the following top must be under
        // `a`.
        if (n_ampl > 5 && stroke == 0 && ClassIs(nn, YMAX) && ye < y[ClassPoint(nn)])
          e->attr = 9;
        else if (ClassIs(n, YMIN) && ye - y[ClassPoint(n)] < a)
          e->attr = 9;
      }
      if (n->mark == END && ClassIs(p, YMIN) && ye - y[ClassPoint(p)] <= q) e->attr = 12;
      if (n->mark != END || ClassIs(p, YMIN)) {
        SPEC_TYPE* pp = ClassIs(p, YMIN) ? p->prev : nullptr;
        // The height test asks that the previous bottom lie lower than this one by more than a
        // quarter of the drop from the top between them. With that top at 100 and this bottom at
        // 140, 5 * 140 - 100 = 600, so the previous bottom must be below 150.
        if (ClassIs(pp, YMAX) && 5 * ye - y[ClassPoint(p)] < 4 * long{y[ClassPoint(pp)]} &&
            x[pp->iend] > x[pp->ibeg] && x[p->iend] < x[p->ibeg] && x[pp->ibeg] < xe &&
            x[e->ibeg] < x[pp->iend] + s && x[e->ibeg] < x[p->ibeg] + s)
          e->attr = 61;
        SPEC_TYPE* nn = ClassIs(n, YMIN) ? n->next : nullptr;
        // The counterpart looking forward: the next bottom is lower and its piece runs rightward
        // across this point, while the top between them runs leftward across it.
        if (ClassIs(nn, YMAX) && ye < y[ClassPoint(nn)] && x[nn->ibeg] < xe && xe < x[nn->iend] &&
            xe < x[n->ibeg] && x[n->iend] < xe)
          e->attr = 62;
      }
    } else if (e->mark == END && beg != nullptr) {
      // 4. The stroke's shape labels its end.
      if (tops > 3 || bottoms > 3) *short_strokes = 0;
      if (first_end == nullptr) first_end = e;
      last_end = e;
      e->attr = 0;
      _RECT box;
      GetTraceBox(x, y, beg->ibeg, e->iend, &box);
      // Each test that answers labels the stroke; a later answer overrides an earlier one.
      bool horizontal = false;
      if (is_umlyut(e, box, beg->ibeg, e->iend, x, y, med_ampl) != 0) ClassLabelStroke(beg, e, 7);
      if (hor_stroke(e, x, y, n_strokes) != 0) {
        ClassLabelStroke(beg, e, 2);
        horizontal = true;
        if (tests_t) {
          // Mode 1 is tried only when mode 0 found no t top. The search goes back through all
          // earlier strokes, not just the one before the bar.
          for (uint8_t mode = 0; mode <= 1; ++mode) {
            bool found = false;
            for (SPEC_TYPE* k = beg->prev; k != nullptr && k != head; k = k->prev) {
              if (k->mark != YMIN) continue;
              if (is_t_min(k, x, y, box, s, beg->ibeg, e->iend, mode, &t.last) != 0) {
                k->attr = 3;
                ClassNoteT(&t, k, x, s);
                found = true;
              }
            }
            if (found) break;
          }
        }
      }
      if (is_i_point(low, e, box, med_ampl) != 0) ClassLabelStroke(beg, e, 4);
      // A stroke without extrema and narrower than the step becomes a dot even if an earlier test
      // labelled it otherwise.
      if (tops == 0 && bottoms == 0 && long{box.right} - box.left < s) e->attr = 4;
      prev_beg = beg;
      prev_end = e;
      prev_box = box;
      prev_horizontal = horizontal;
      beg = nullptr;
      ++stroke;
    }
  }

  // 5. Punctuation after and then before the word.
  long remaining = stroke;
  // At least two strokes are needed, so that labelling the mark leaves a stroke for the word. An
  // answer of 2 takes in the stroke before it as well, provided there are more than two.
  if (stroke >= 2 && last_end != nullptr) {
    int answer = end_punct(low, last_end, med_ampl);
    if (answer != 0) {
      SPEC_TYPE* lbeg = FindMarkLeft(last_end, BEG);
      ClassLabelStroke(lbeg, last_end, 8);
      --remaining;
      if (answer == 2 && stroke > 2) {
        SPEC_TYPE* pend = FindMarkLeft(lbeg, END);
        if (pend != nullptr) {
          ClassLabelStroke(FindMarkLeft(pend, BEG), pend, 8);
          --remaining;
        }
      }
    }
  }
  // `remaining` leaves out the strokes already given to closing punctuation, so the opening test
  // cannot use up the last one.
  if (remaining >= 2 && first_end != nullptr) {
    int answer = lead_punct(low);
    if (answer != 0) {
      SPEC_TYPE* fbeg = FindMarkLeft(first_end, BEG);
      ClassLabelStroke(fbeg, first_end, 8);
      if (answer == 2 && remaining > 2) {
        SPEC_TYPE* send = FindMarkRight(first_end->next, END);
        if (send != nullptr) ClassLabelStroke(FindMarkLeft(send, BEG), send, 8);
      }
    }
  }
  return static_cast<int>(stroke);
}

namespace {

// Whether yc lies in the middle band of ymin..ymax: a quarter of the height in from each end.
bool ClassInMiddleBand(long yc, long ymin, long ymax) {
  // For 100..180 the limits are 100 - 25 + 45 = 120 and 180 - 45 + 25 = 160, a quarter of 80 in
  // from either end.
  return ymin - (ymin + 2) / 4 + (ymax + 2) / 4 <= yc && yc <= ymax - (ymax + 2) / 4 + (ymin + 2) / 4;
}

}  // namespace

// Labels strokes through the `attr` of their END elements: 1 for an ordinary stroke, 4 for a dot,
// 201 to 208 for special shapes. Each stroke is judged with the one before it, whose label may
// still be changed, so a label is final only after the following stroke has been seen.
int classify_num_strokes(low_type* low, long* stroke_height) {
  const int16_t* x = low->buffers[0].buf;
  const int16_t* y = low->buffers[1].buf;
  const long s = static_cast<int16_t>(RCGetH(low->rc, kClassStepOffset));
  SPEC_TYPE* head = &low->specl[0];
  SPEC_TYPE* beg = nullptr;
  SPEC_TYPE* prev_beg = nullptr;
  SPEC_TYPE* prev_end = nullptr;
  _RECT prev_box{};
  long extrema = 0;
  long prev_extrema = 0;
  long strokes = 0;
  for (SPEC_TYPE* e = head->next; e != nullptr; e = e->next) {
    if (e->mark == BEG) {
      beg = e;
      extrema = 0;
      continue;
    }
    if (e->mark == YMIN || e->mark == YMAX) ++extrema;
    if (e->mark != END || beg == nullptr) continue;
    const long i0 = beg->ibeg, i1 = e->iend;
    const long x0 = x[i0], y0 = y[i0], x1 = x[i1], y1 = y[i1];
    _RECT box;
    GetTraceBox(x, y, i0, i1, &box);
    const long prev_class = prev_end != nullptr ? prev_end->attr : 0;
    long cls = 1;
    if (extrema == 0 && long{box.right} - box.left < s) {
      // 1. A dot.
      cls = 4;
    } else {
      // 2. Straight strokes: bars, crossings, the stem of a four.
      const bool straight = straight_stroke(i0, i1, x, y, 7) != 0;
      if (straight || hor_stroke(e, x, y, 1) != 0) {
        // Steeper than 45 degrees between the end points is 202; an exact diagonal or flatter is
        // 203.
        cls = HWRAbs(y1 - y0) > HWRAbs(x1 - x0) ? 202 : 203;
        const long p0 = prev_beg != nullptr ? prev_beg->ibeg : 0;
        const long p1 = prev_end != nullptr ? prev_end->iend : 0;
        // Two straight strokes in a row that cross. A previous class other than 0 also guarantees
        // that prev_end is set.
        if ((prev_class == 202 || prev_class == 203) &&
            is_cross(x[p0], y[p0], x[p1], y[p1], static_cast<int16_t>(x0), static_cast<int16_t>(y0),
                     static_cast<int16_t>(x1), static_cast<int16_t>(y1)) != 0) {
          cls = 204;
        } else if (cls == 202 && (prev_class == 207 || prev_class == 1) && prev_end != nullptr) {
          // The previous stroke is reduced to the line from its leftmost point to its end, and
          // this stem has to cut that line in its own middle half.
          const long k = ixMin(p0, p1, x, y);
          const long ymin = y0 < y1 ? y0 : y1, ymax = y0 < y1 ? y1 : y0;
          int16_t xc = 0, yc = 0;
          int crosses =
              FindCrossPoint(static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x1),
                             static_cast<int16_t>(y1), x[k], y[k], x[p1], y[p1], &xc, &yc);
          if (crosses != 0) {
            if (ClassInMiddleBand(yc, ymin, ymax)) cls = 205;
          } else {
            SPEC_TYPE* first = prev_beg->next;
            bool narrow_top = first != nullptr && first->mark == YMIN &&
                              HWRAbs(long{x[first->iend]} - x[first->ibeg]) <=
                                  HWRAbs(long{y[first->iend]} - y[first->ibeg]);
            // The arm may stop short of the stem. The limit is a squared distance: with s = 10 it
            // is 300, about 17 units. The other conditions keep out strokes with many extrema, a
            // first top wider than it is tall, or an end outside the stem's middle half.
            if (QDistFromChord(x0, y0, x1, y1, x[p1], y[p1]) <= 3 * s * s && prev_extrema <= 3 &&
                narrow_top && ClassInMiddleBand(y[p1], ymin, ymax))
              cls = 205;
          }
        }
      }
      // 3. Curves, and curves that start low after another stroke.
      if (!straight) {
        // Runs after the tests for bars, so a stroke accepted by hor_stroke alone can still be
        // relabelled as a curve.
        int curve = curve_com_or_brkt(low, e, i0, i1, 7, 32);
        if (curve == 1) cls = 207;
        if (curve == -1) cls = 208;
        if (curve < 0 && prev_end != nullptr &&
            y0 > (2 * long{prev_box.top} + 1) / 3 + (long{prev_box.bottom} + 1) / 3)
          cls = 201;
      }
    }
    // 4. The pair classes label both strokes.
    if (cls == 205) {
      // The stem of the pair becomes an ordinary stroke and the stroke before it carries 205, so
      // the pair contributes one ordinary stroke to later counts.
      e->attr = 1;
      prev_end->attr = 205;
    } else if (cls == 204) {
      e->attr = 204;
      prev_end->attr = 204;
    } else {
      e->attr = static_cast<uint8_t>(cls);
    }
    prev_beg = beg;
    prev_end = e;
    prev_box = box;
    prev_extrema = extrema;
    beg = nullptr;
    ++strokes;
  }
  // 5. The mean height of the ordinary and vertical strokes, or of all.
  if (stroke_height != nullptr) {
    long sum = 0, count = 0, sum_all = 0, count_all = 0;
    for (SPEC_TYPE* e = head->next; e != nullptr; e = e->next) {
      if (e->mark != END) continue;
      SPEC_TYPE* b = FindMarkLeft(e, BEG);
      if (b == nullptr) continue;
      _RECT box;
      GetTraceBox(x, y, b->ibeg, e->iend, &box);
      long h = long{box.bottom} - box.top;
      sum_all += h;
      ++count_all;
      // Read in a second walk because the pair rules may have changed a stroke's class after it
      // was first set.
      if (e->attr == 1 || e->attr == 202) {
        sum += h;
        ++count;
      }
    }
    *stroke_height = count > 0 ? sum / count : (count_all > 0 ? sum_all / count_all : 0);
  }
  return static_cast<int>(strokes);
}

namespace {

struct NumStroke {
  SPEC_TYPE* beg;
  SPEC_TYPE* end;
  _RECT box;
};

// The boxes must be fully apart in height; a shared row is not enough.
bool NumBelow(const _RECT& other, const _RECT& box) {
  return other.top > box.bottom;
}

bool NumAbove(const _RECT& other, const _RECT& box) {
  return other.bottom < box.top;
}

// The x range of an element's piece, ends included.
void NumRange(const SPEC_TYPE* e, const int16_t* x, long* from, long* to) {
  const long a = x[e->ibeg], b = x[e->iend];
  *from = a < b ? a : b;
  *to = a < b ? b : a;
}

}  // namespace

// Decides whether the word reads as a number: 1 if so, 0 otherwise. It rejects step by step on
// shape, height and position. The classes written to the END elements by the first call stay in
// place even when the answer is 0.
int numbers_in_text(low_type* low, const int16_t* u_bord, const int16_t* d_bord) {
  const int16_t* x = low->buffers[0].buf;
  const int16_t* y = low->buffers[1].buf;
  const int16_t* ind = low->buffers[2].buf;
  classify_num_strokes(low, nullptr);
  NumStroke strokes[kGroupsMax + 1];
  long n_strokes = 0;
  SPEC_TYPE* beg = nullptr;
  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr; e = e->next) {
    if (e->mark == BEG) beg = e;
    // The array has one slot more than kGroupsMax, and the test stops exactly when it is full;
    // further strokes are ignored.
    if (e->mark != END || beg == nullptr || n_strokes > kGroupsMax) continue;
    NumStroke& s = strokes[n_strokes++];
    s.beg = beg;
    s.end = e;
    GetTraceBox(x, y, beg->ibeg, e->iend, &s.box);
    beg = nullptr;
  }
  const _RECT word = low->box;
  long counted = 0, dots = 0, hmin = 32767, hmax = 0;
  bool all_low = true, all_high = true;
  for (long k = 0; k < n_strokes; ++k) {
    const NumStroke& s = strokes[k];
    const uint8_t cls = s.end->attr;
    if (cls == 204 && s.box.top == word.top) return 0;
    if (cls == 4) ++dots;
    // A curve must reach into the lowest fifth of the word. For a word from 100 to 200, a bottom
    // above 180 (5 * 179 < 900) rejects.
    if ((cls == 207 || cls == 208) && long{s.box.bottom} * 5 < word.top + 4L * word.bottom) return 0;
    if (cls != 1 && cls != 207 && cls != 202) continue;
    long h = long{s.box.bottom} - s.box.top;
    const long width = long{s.box.right} - s.box.left;
    // A digit stroke may be at most 1.4 times as wide as it is high: 70 for a height of 50.
    if (14 * h < 10 * width) return 0;
    const long left = ixMin(s.beg->ibeg, s.end->iend, x, y);
    const long right = ixMax(s.beg->ibeg, s.end->iend, x, y);
    long zone = 0;
    for (long p : {left, right}) {
      if (p < 0) continue;
      const long t = ind[p];
      // The borders are indexed by the original point numbers, hence the step through `ind`. The
      // wider of the zones at the stroke's left and right ends is kept.
      const long v = long{d_bord[t]} - u_bord[t];
      zone = v > zone ? v : zone;
    }
    // The stroke must be at least 1.1 times the zone height: 44 for a zone of 40.
    if (11 * zone > 10 * h) return 0;
    ++counted;
    bool is_low = false, is_high = false;
    for (SPEC_TYPE* e = s.beg; e != nullptr && e != s.end; e = e->next) {
      if (e->mark == YMAX && e->code == 'e') is_low = true;
      if (e->mark != YMIN) continue;
      const bool above = y[e->ipoint0] < u_bord[ind[e->ipoint0]];
      if (e->code == 'f' || (above && (e->attr == 3 || e->code == 'n' || e->code == 13))) is_high = true;
    }
    // Neighbours are consulted only while this stroke would break a run of low or high strokes.
    // One lying wholly below or above may supply the missing part, and h then spans both boxes.
    // The previous stroke is looked at last, so its height wins.
    if ((all_low && !is_low) || (all_high && !is_high)) {
      if (k + 1 < n_strokes) {
        const _RECT& next = strokes[k + 1].box;
        if (next.left > s.box.right && NumBelow(next, s.box)) {
          is_low = true;
          h = long{next.bottom} - s.box.top;
        } else if (next.left > s.box.right && NumAbove(next, s.box)) {
          is_high = true;
          h = long{s.box.bottom} - next.top;
        }
      }
      if (k > 0) {
        const _RECT& prev = strokes[k - 1].box;
        if (NumBelow(prev, s.box) && prev.right > s.box.left) {
          is_low = true;
          h = long{prev.bottom} - s.box.top;
        } else if (NumAbove(prev, s.box) && prev.right > s.box.left) {
          is_high = true;
          h = long{s.box.bottom} - prev.top;
        }
      }
    }
    all_low = all_low && is_low;
    all_high = all_high && is_high;
    hmin = h < hmin ? h : hmin;
    hmax = h > hmax ? h : hmax;
  }
  // Several digit strokes must agree: all reach low or all reach high.
  if (counted >= 2 && !all_low && !all_high) return 0;
  // The smallest height must be at least two thirds of the largest: 60 for a largest of 90.
  if (15 * hmin < 10 * hmax) return 0;
  if (counted == 0) return 0;
  if (counted == 1 && n_strokes > 3) return 0;
  if (n_strokes == 2 && dots == 1) return 0;
  if (counted >= 2) return 1;
  if (!all_low) return 0;
  // One digit stroke reaching below the line: its last ordinary element decides.
  SPEC_TYPE* last = nullptr;
  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr; e = e->next)
    last = e;
  SPEC_TYPE* first_ordinary = nullptr;
  for (SPEC_TYPE* e = last; e != nullptr && e != &low->specl[0]; e = e->prev) {
    // Going back from the end of the list, a 202 met before any element labelled 1 rejects.
    if (e->attr == 202) return 0;
    if (e->attr == 1) {
      first_ordinary = e;
      break;
    }
  }
  if (first_ordinary == nullptr) return 0;
  SPEC_TYPE* stroke_beg = first_ordinary;
  while (stroke_beg != nullptr && stroke_beg->mark != BEG && stroke_beg != &low->specl[0])
    stroke_beg = stroke_beg->prev;
  // Every 'd' bottom between here and the stroke's start needs an 'e' bottom in the same stretch
  // whose x range meets its own. With no 'd' bottom the answer is 1.
  for (SPEC_TYPE* e = first_ordinary; e != nullptr && e != stroke_beg; e = e->prev) {
    if (e->mark != YMAX || e->code != 'd') continue;
    long from = 0, to = 0;
    NumRange(e, x, &from, &to);
    bool overlaps = false;
    for (SPEC_TYPE* f = first_ordinary; f != nullptr && f != stroke_beg && !overlaps; f = f->prev) {
      if (f->mark != YMAX || f->code != 'e') continue;
      long f_from = 0, f_to = 0;
      NumRange(f, x, &f_from, &f_to);
      // Ranges that just touch count as overlapping, such as 10..20 and 20..30.
      overlaps = f_from <= to && from <= f_to;
    }
    if (!overlaps) return 0;
  }
  return 1;
}
