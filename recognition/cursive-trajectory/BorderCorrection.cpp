// Border correction of the line stage's extremum lists. Records copied from the other list carry no
// element: they are never marked suspicious by the element tests.
#include "recognition/cursive-trajectory/BorderCorrection.h"

#include <initializer_list>

#include "recognition/cursive-trajectory/BorderGaps.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

// Place of a 16-bit setting in low->rc. BordPass and glitch_to_sub_max narrow it to int16_t and
// use it as a distance in trace coordinates.
constexpr unsigned long kCorrectionStepOffset = 224;

// The outward suspicious state of a list: 101 for the lower list (YMAX), 102 for the upper (YMIN).
// CorrEachPair, the deletions and the deciders must all derive it from the same mark, or they look
// for a state nobody set.
int16_t CorrSuspOf(uint8_t mark) {
  return mark == YMAX ? kSuspLow : kSuspHigh;
}

uint8_t CorrOpposite(uint8_t mark) {
  return mark == YMAX ? YMIN : YMAX;
}

bool CorrIs(const SPEC_TYPE* e, uint8_t mark) {
  return e != nullptr && e->mark == mark;
}

// Height of a record above the lower border at its own index. y grows downward, so a higher record
// gives a larger value and one below the border a negative value.
long CorrHeight(const EXTR& r, const int16_t* d_bord) {
  return long{d_bord[r.ind]} - r.y;
}

long CorrAbs(long v) {
  return v < 0 ? -v : v;
}

bool CorrAny(const EXTR* list, long n, int16_t state) {
  for (long i = 0; i < n; ++i)
    if (list[i].susp == state) return true;
  return false;
}

bool CorrLineElement(const SPEC_TYPE* e) {
  return e != nullptr && (e->attr == 1 || e->attr == 5);
}

// Whether an element's neighbour of the opposite mark lies less than `a` away in y, or the element
// is the first or last extremum of its stroke.
bool CorrCloseOrAtStrokeEnd(const SPEC_TYPE* e, uint8_t mark, const int16_t* y, long a) {
  const uint8_t opp = CorrOpposite(mark);
  for (const SPEC_TYPE* z : {e->prev, e->next})
    if (CorrIs(z, opp) && CorrAbs(long{y[e->ipoint0]} - y[z->ipoint0]) < a) return true;
  return CorrIs(e->prev, BEG) || CorrIs(e->next, END);
}

// The test of one record of a glitch toward the middle zone; `other` is the neighbouring record
// outside the glitch (-1 when none).
bool CorrInsideQualifies(const EXTR* list, long i, long other, uint8_t mark, const int16_t* y, long a) {
  const SPEC_TYPE* e = list[i].pspec;
  // Without an element there are no neighbours to weigh, so a copied record never becomes a
  // suspicious neighbour here.
  if (e == nullptr) return false;
  if (CorrCloseOrAtStrokeEnd(e, mark, y, a)) return true;
  return other >= 0 && CorrAbs(long{list[i].y} - list[other].y) > a;
}

// The arguments both runs of BordPass share. The record count stays outside because the deletion
// between the runs shrinks it.
struct CorrInputs {
  low_type* low;
  long n_line;
  uint8_t mark;
  long height_est, med_ampl, avg_ampl, max_ampl, x_first, x_last, err_flag;
  uint8_t pass;
  const int16_t* d_bord;
  long max_up, t_height;
  unsigned long up_gap_flag, low_gap_flag;
};

// The pairs (i - 1, i) of a suspicious record and a suspicious neighbour; `decide` answers the
// record to return (i or i - 1), or -1 for none.
template <typename Decide>
void CorrEachPair(EXTR* list, long n, uint8_t mark, Decide decide) {
  // A record that ret_to_line has returned carries a negated state, so it matches neither s nor
  // kSuspNeighbour in later steps of this scan and each dispute is settled once.
  const int16_t s = CorrSuspOf(mark);
  for (long i = 1; i < n; ++i) {
    const int16_t a = list[i - 1].susp, b = list[i].susp;
    if (!((a == s && b == kSuspNeighbour) || (a == kSuspNeighbour && b == s))) continue;
    const long s_record = a == s ? i - 1 : i;
    const long g_record = a == s ? i : i - 1;
    const long j = decide(s_record, g_record);
    if (j >= 0) ret_to_line(list, n, i, j);
  }
}

// Marks the list without deleting anything: gaps and glitches first, then outward marks become
// suspects, then inward marks become suspicious neighbours, and last the adjacent pairs of both
// are settled. Each step reads the states the one before it left, so the order must hold.
void BordPass(const CorrInputs& in, EXTR* list, long n, long max_glitch_width) {
  low_type* low = in.low;
  const int16_t* x = low->buffers[0].buf;
  const int16_t* y = low->buffers[1].buf;
  const long step = static_cast<int16_t>(RCGetH(low->rc, kCorrectionStepOffset));
  // Gaps go first because the glitch search passes over nearly every window that already holds a
  // mark.
  find_gaps_in_line(list, n, in.n_line, in.med_ampl, in.mark, in.x_first, in.x_last, in.d_bord, y, 0, 0);
  find_glitches_in_line(list, n, in.med_ampl, in.mark, in.x_first, in.x_last, in.d_bord, x, y,
                        max_glitch_width, 0, 0);
  if (in.mark == YMAX) {
    glitch_to_sub_max(low, list, n, in.avg_ampl, in.low_gap_flag);
  } else {
    glitch_to_super_min(list, n, in.d_bord, in.max_up, x, y, in.up_gap_flag);
    // The undisputed records give the largest and mean height against which super_min_to_line
    // weighs the suspects. Suspects are left out so that they can't raise the limit they are
    // judged by.
    long largest = 0, sum = 0, count = 0, n_susp = 0;
    for (long i = 0; i < n; ++i) {
      if (list[i].susp == kSuspHigh) {
        ++n_susp;
        continue;
      }
      const long h = CorrHeight(list[i], in.d_bord);
      if (h > largest) largest = h;
      sum += h;
      ++count;
    }
    const long mean = count > 0 ? sum / count : sum;
    if (n_susp > 0) super_min_to_line(list, n, in.d_bord, largest, mean, &n_susp);
  }
  glitch_to_inside(list, n, in.mark, y, in.avg_ampl, in.x_first, in.x_last);
  // On the first pass a nonzero err_flag settles which side of a pair returns. Otherwise the
  // undisputed records decide, and all_susp_extr steps in only when fewer than two of them exist.
  if (in.err_flag != 0 && in.pass == 1) {
    spec_neibour_extr(list, n, in.mark, in.err_flag);
  } else {
    const long t = in.t_height - step;
    if (neibour_susp_extr(list, n, in.mark, in.d_bord, t) == 1)
      all_susp_extr(list, n, in.mark, y, in.height_est, in.max_ampl, in.d_bord, t);
  }
}

// Gives the elements of the records in `state` the code `code`, clears every other state and deletes
// the records in `state`.
void CorrDeleteState(EXTR* list, long* n, int16_t state, uint8_t code) {
  // The code is written before the deletion, while the record still leads to its element. Clearing
  // the other states also drops gap marks, on-line marks and negated states, so a following
  // BordPass starts from zeros.
  for (long i = 0; i < *n; ++i) {
    if (list[i].susp == state) {
      if (list[i].pspec != nullptr) list[i].pspec->code = code;
    } else {
      list[i].susp = 0;
    }
  }
  delete_line_extr(list, n, static_cast<unsigned long>(state));
}

void CorrClear(EXTR* list, long n) {
  for (long i = 0; i < n; ++i)
    list[i].susp = 0;
}

}  // namespace

// Marks the list, deletes the outward suspects, marks the shortened list again and then deletes
// the suspicious neighbours. Lists of fewer than two records are left alone, since there is
// nothing to compare with. States can remain set on the records that stay.
int bord_correction(low_type* low, EXTR* list, long* n, long n_line, uint8_t mark, long height_est,
                    long med_ampl, long avg_ampl, long max_ampl, long x_first, long x_last, long err_flag,
                    uint8_t pass, const int16_t* d_bord, long max_up, long t_height,
                    unsigned long up_gap_flag, unsigned long low_gap_flag) {
  if (*n < 1) return 0;
  CorrClear(list, *n);
  if (*n == 1) return 0;
  const CorrInputs in{low,    n_line,   mark, height_est, med_ampl, avg_ampl, max_ampl,    x_first,
                      x_last, err_flag, pass, d_bord,     max_up,   t_height, up_gap_flag, low_gap_flag};
  // The lower list is searched for glitches of two records only, the upper also for runs of three;
  // glitch_to_sub_max accordingly has no branch for runs.
  const long width = mark == YMAX ? 1 : 2;
  const int16_t c = CorrSuspOf(mark);
  BordPass(in, list, *n, width);
  int deleted = 0;
  if (CorrAny(list, *n, c)) {
    CorrDeleteState(list, n, c, static_cast<uint8_t>(c));
    deleted = 1;
    // Removing records changes who is next to whom, so gaps and neighbours are judged afresh.
    // Outward suspects found by this second run are not deleted.
    BordPass(in, list, *n, width);
    if (*n == 0) return 1;
  }
  // Neighbours are deleted only after the rerun, so a record that looked wrong merely beside a now
  // deleted suspect gets a second chance.
  if (CorrAny(list, *n, kSuspNeighbour)) {
    CorrDeleteState(list, n, kSuspNeighbour, 'g');
    return 1;
  }
  return deleted;
}

// Works in three deletions: elements already marked removed, then outward gaps and pairs under
// coarse thresholds whose elements have attr 202, then single inward gaps under the normal
// thresholds.
int num_bord_correction(EXTR* list, long* n, long n_line, uint8_t mark, long med_ampl, const int16_t* d_bord,
                        const int16_t* y) {
  const int16_t c = CorrSuspOf(mark);
  const uint8_t opp = CorrOpposite(mark);
  // Elements marked while the opposite list was corrected drop out here, before they can distort
  // the gap search.
  for (long i = 0; i < *n; ++i)
    list[i].susp = list[i].pspec != nullptr && list[i].pspec->attr == kDigitRemoved ? c : 0;
  delete_line_extr(list, n, static_cast<unsigned long>(c));
  // The bounds 0 and 32767 stand in for the line's x range, and the null x and y given to the
  // glitch search switch off its slant adjustment.
  find_gaps_in_line(list, *n, n_line, med_ampl, mark, 0, 32767, d_bord, y, 1, 0);
  find_glitches_in_line(list, *n, med_ampl, mark, 0, 32767, d_bord, nullptr, nullptr, 1, 1, 0);
  const int16_t single = mark == YMAX ? kGapLow : kGapHigh;
  const int16_t pair = mark == YMAX ? kGlitchPairLow : kGlitchPairHigh;
  // Taking out an extremum also condemns its neighbours of the opposite mark. They sit in the
  // other list, so only their attr is set, and a later call for that list deletes them.
  auto remove_neighbours = [&](SPEC_TYPE* e) {
    for (SPEC_TYPE* z : {e->prev, e->next})
      if (CorrIs(z, opp)) z->attr = kDigitRemoved;
  };
  auto vertical = [](const EXTR& r) { return r.pspec != nullptr && r.pspec->attr == 202; };
  for (long i = 0; i < *n; ++i) {
    if (list[i].susp == single) {
      if (vertical(list[i])) {
        list[i].susp = c;
        remove_neighbours(list[i].pspec);
      }
    } else if (list[i].susp == pair && i + 1 < *n) {
      if (vertical(list[i]) && vertical(list[i + 1])) {
        list[i].susp = list[i + 1].susp = c;
        remove_neighbours(list[i].pspec);
        remove_neighbours(list[i + 1].pspec);
      }
      // Steps over the second record of the pair, which would otherwise be read as the start of
      // another pair.
      ++i;
    }
  }
  delete_line_extr(list, n, static_cast<unsigned long>(c));
  // Marks left by the coarse search must go: the gap search doesn't reset old marks, and the
  // glitch search would skip windows holding them.
  CorrClear(list, *n);
  find_gaps_in_line(list, *n, n_line, med_ampl, mark, 0, 32767, d_bord, y, 0, 0);
  find_glitches_in_line(list, *n, med_ampl, mark, 0, 32767, d_bord, nullptr, nullptr, 1, 0, 0);
  const int16_t toward_inside = mark == YMAX ? kGapHigh : kGapLow;
  for (long i = 0; i < *n; ++i)
    if (list[i].susp == toward_inside) list[i].susp = kSuspNeighbour;
  delete_line_extr(list, n, static_cast<unsigned long>(kSuspNeighbour));
  return 1;
}

// Turns downward marks of the lower list into suspects when the dip is a real descender.
// low_gap_flag 1 accepts single dips without the depth tests, though not those with a null element
// or on-line code, and accepts pairs unconditionally.
void glitch_to_sub_max(low_type* low, EXTR* list, long n, long avg_ampl, unsigned long low_gap_flag) {
  const int16_t* x = low->buffers[0].buf;
  const int16_t* y = low->buffers[1].buf;
  const long step = static_cast<int16_t>(RCGetH(low->rc, kCorrectionStepOffset));
  const long a = avg_ampl;
  // A top neighbour of the element lies more than A above it.
  auto high_top = [&](const SPEC_TYPE* e, const SPEC_TYPE* z) {
    // With A = 20, a bottom at y 150 needs a neighbouring top above y 130; one at 129 lies 21 away
    // and counts.
    return CorrIs(z, YMIN) && long{y[e->ipoint0]} - y[z->ipoint0] > a;
  };
  auto record_above = [&](long i, long other) {
    return other >= 0 && other<n&& long{list[i].y} - list[other].y> a;
  };
  // A record of a two-record dip that is no real descender.
  auto shallow = [&](long i, long other) {
    SPEC_TYPE* e = list[i].pspec;
    if (e == nullptr) return true;
    if (non_sub(e, x, y, step) == 1 || e->code == kCodeOnLine) return true;
    return !high_top(e, e->prev) && !high_top(e, e->next) && !record_above(i, other);
  };
  for (long i = 0; i < n; ++i) {
    if (list[i].susp == kGapLow) {
      SPEC_TYPE* e = list[i].pspec;
      if (e == nullptr) {
        list[i].susp = 0;
        continue;
      }
      // The gap mark stays as it is; it is no suspicious state, so the record is not deleted for
      // it.
      if (e->code == kCodeOnLine) continue;
      bool deep = low_gap_flag == 1;
      if (!deep && non_sub(e, x, y, step) == 0)
        deep =
            high_top(e, e->prev) || high_top(e, e->next) || record_above(i, i - 1) || record_above(i, i + 1);
      list[i].susp = deep ? kSuspLow : 0;
    } else if (list[i].susp == kGlitchPairLow && i + 1 < n) {
      const int16_t v = low_gap_flag == 1 ? kSuspLow : 0;
      // One shallow record spares the whole pair, unless the flag forces it. The outer neighbours
      // i - 1 and i + 2 are used because the partner lies at a similar depth and proves nothing.
      if (shallow(i, i - 1) || shallow(i + 1, i + 2)) {
        list[i].susp = list[i + 1].susp = v;
      } else {
        list[i].susp = list[i + 1].susp = kSuspLow;
      }
      ++i;
    }
  }
}

// Turns upward marks into suspects when each record of the group has an element with attr 1 or 5
// and is tall. up_gap_flag 1 drops the height test but not the attr test. One failing record
// clears the whole group.
void glitch_to_super_min(EXTR* list, long n, const int16_t* d_bord, long max_up, const int16_t* x,
                         const int16_t* y, unsigned long up_gap_flag) {
  // A record must reach 55 percent of max_up: with max_up 40, t is 2200 and a height of 22 just
  // passes.
  const long t = 55 * max_up;
  const bool forced = up_gap_flag == 1;
  auto tall = [&](long i) {
    return non_super(list, i, x, y, d_bord) == 0 && CorrHeight(list[i], d_bord) * 100 >= t;
  };
  auto line = [&](long i) { return CorrLineElement(list[i].pspec); };
  for (long i = 0; i < n; ++i) {
    if (list[i].susp == kGlitchPairHigh && i + 1 < n) {
      int16_t v = 0;
      if (line(i) && line(i + 1) && (forced || (tall(i) && tall(i + 1)))) v = kSuspHigh;
      list[i].susp = list[i + 1].susp = v;
      ++i;
    } else if (list[i].susp == kGapHigh) {
      list[i].susp = line(i) && (forced || tall(i)) ? kSuspHigh : 0;
    } else if (list[i].susp == kGlitchRunHigh && i + 2 < n) {
      int16_t v = 0;
      if (line(i) && line(i + 1) && line(i + 2) && (forced || (tall(i) && tall(i + 1) && tall(i + 2))))
        v = kSuspHigh;
      list[i].susp = list[i + 1].susp = list[i + 2].susp = v;
      i += 2;
    }
  }
}

void super_min_to_line(EXTR* list, long n, const int16_t* d_bord, long max_h, long mean_h, long* n_susp) {
  // About three quarters of the largest undisputed height plus a quarter of the mean. Heights 40
  // and 20 give 40 - 10 + 5 = 35, so a suspect of height 35 returns to the line and one of 36
  // stays suspicious.
  const long limit = max_h - (max_h + 2) / 4 + (mean_h + 2) / 4;
  for (long i = 0; i < n; ++i) {
    if (list[i].susp != kSuspHigh || CorrHeight(list[i], d_bord) > limit) continue;
    list[i].susp = kSuspOnLine;
    --*n_susp;
  }
}

// Handles marks pointing toward the middle zone: dips of the upper list, rises of the lower. Those
// that qualify become suspicious neighbours; a null element, attr 5 or on-line code prevents that.
void glitch_to_inside(EXTR* list, long n, uint8_t mark, const int16_t* y, long avg_ampl, long x_first,
                      long x_last) {
  const bool upper = mark == YMIN;
  const int16_t single = upper ? kGapLow : kGapHigh;
  const int16_t pair = upper ? kGlitchPairLow : kGlitchPairHigh;
  const long a = avg_ampl;
  for (long i = 0; i < n; ++i) {
    SPEC_TYPE* e = list[i].pspec;
    if (list[i].susp == single && e != nullptr && e->code != kCodeOnLine) {
      if (e->attr == 5) {
        list[i].susp = 0;
      } else {
        // The left neighbour is preferred; only the first record is compared with the one to its
        // right.
        const long other = i > 0 ? i - 1 : (i + 1 < n ? i + 1 : -1);
        if (CorrInsideQualifies(list, i, other, mark, y, a)) list[i].susp = kSuspNeighbour;
      }
    }
    if (list[i].susp != pair || i + 1 >= n) continue;
    SPEC_TYPE* f = list[i + 1].pspec;
    bool clear = e == nullptr || f == nullptr || e->attr == 5 || f->attr == 5 || e->code == kCodeOnLine ||
                 f->code == kCodeOnLine;
    // On the upper list, a low pair at the very start or end of the line's x range is accepted as
    // part of the border.
    if (!clear && upper) {
      if (i + 2 == n && CorrIs(f->next, YMAX) && list[i + 1].x >= x_last) clear = true;
      if (i == 0 && list[i].x <= x_first) clear = true;
    }
    if (clear) {
      list[i].susp = list[i + 1].susp = 0;
    } else if (CorrInsideQualifies(list, i, i - 1, mark, y, a) &&
               CorrInsideQualifies(list, i + 1, i + 2 < n ? i + 2 : -1, mark, y, a)) {
      list[i].susp = list[i + 1].susp = kSuspNeighbour;
    }
    ++i;
  }
}

// Returns record j of the pair (i - 1, i) by negating its state, together with up to two more
// records of the same state on the side away from its partner. With states 103, 103, 101 and j on
// the middle record, both 103 become -103 and escape deletion.
void ret_to_line(EXTR* list, long n, long i, long j) {
  const int16_t state = list[j].susp;
  list[j].susp = static_cast<int16_t>(-state);
  const long away = j == i ? 1 : -1;
  for (long k = j + away, count = 0; count < 2 && k >= 0 && k < n; k += away, ++count) {
    if (list[k].susp != state) break;
    list[k].susp = static_cast<int16_t>(-state);
  }
}

// Settles each pair by the mean of the undisputed records, heights for the upper list and y for
// the lower. Answers 1 without touching a record when fewer than two are undisputed, since their
// mean would say little.
int neibour_susp_extr(EXTR* list, long n, uint8_t mark, const int16_t* d_bord, long thr) {
  const int16_t s = CorrSuspOf(mark);
  const bool upper = mark == YMIN;
  auto value = [&](long i) { return upper ? CorrHeight(list[i], d_bord) : long{list[i].y}; };
  long sum = 0, count = 0;
  for (long i = 0; i < n; ++i) {
    if (list[i].susp == s || list[i].susp == kSuspNeighbour) continue;
    sum += value(i);
    ++count;
  }
  if (count < 2) return 1;
  const long reference = sum / count;
  CorrEachPair(list, n, mark, [&](long s_record, long g_record) {
    // A suspect at least thr high on the upper list is too tall to belong, so its neighbour
    // returns whatever the mean says.
    if (upper && thr >= 1 && CorrHeight(list[s_record], d_bord) >= thr) return g_record;
    const long first = s_record < g_record ? s_record : g_record;
    const long second = first + 1;
    // The record nearer the mean returns, the first on a tie. With mean 100 and y values 130 and
    // 104 the second returns, being 4 away instead of 30.
    return CorrAbs(value(second) - reference) < CorrAbs(value(first) - reference) ? second : first;
  });
  return 0;
}

// err_flag 1 returns the neighbour and -1 the suspect; with other values both stay disputed.
void spec_neibour_extr(EXTR* list, long n, uint8_t mark, long err_flag) {
  CorrEachPair(list, n, mark, [&](long s_record, long g_record) {
    if (err_flag == 1) return g_record;
    if (err_flag == -1) return s_record;
    return -1L;
  });
}

// The fallback without a reference mean: sizes are compared with height_est, using height on the
// upper list and calc_ampl on the lower.
void all_susp_extr(EXTR* list, long n, uint8_t mark, const int16_t* y, long height_est, long max_ampl,
                   const int16_t* d_bord, long thr) {
  const bool upper = mark == YMIN;
  auto size = [&](long i) { return upper ? CorrHeight(list[i], d_bord) : calc_ampl(list[i], y, mark); };
  CorrEachPair(list, n, mark, [&](long s_record, long g_record) {
    if (upper && thr >= 1 && CorrHeight(list[s_record], d_bord) >= thr) return g_record;
    const SPEC_TYPE* g = list[g_record].pspec;
    // A neighbour that opens its stroke loses to a suspect smaller than one and a half times
    // height_est: with an estimate of 20, a suspect of size 29 returns.
    if (g != nullptr && CorrIs(g->prev, BEG) && 2 * size(s_record) < 3 * height_est) return s_record;
    const long first = s_record < g_record ? s_record : g_record;
    const long second = first + 1;
    const long a = size(first), b = size(second);
    // A record no larger than an eighth of max_ampl is too small to trust as a border point, so
    // its partner returns: at 80 the bound is 10.
    if (8 * a <= max_ampl) return second;
    if (8 * b <= max_ampl) return first;
    return CorrAbs(b - height_est) < CorrAbs(a - height_est) ? second : first;
  });
}

// Answers 1 for a top that is no ascender: it has the on-line code, or it is a flat arch between
// two bottoms that reach well down toward the lower border. The first four records of the list
// pass only by their code.
int non_super(EXTR* list, long i, const int16_t* x, const int16_t* y, const int16_t* d_bord) {
  const SPEC_TYPE* e = list[i].pspec;
  if (e == nullptr) return 0;
  if (e->code == kCodeOnLine) return 1;
  if (i < 4 || !CorrIs(e->prev, YMAX) || !CorrIs(e->next, YMAX)) return 0;
  const long side = y[e->ibeg] > y[e->iend] ? y[e->ibeg] : y[e->iend];
  // Flat means a rise below a third of the width, measured from the lower end. A rise of 6 over a
  // width of 30 gives 18 < 30 and goes on.
  if ((side - y[e->ipoint0]) * 3 >= long{x[e->iend]} - x[e->ibeg]) return 0;
  // The level two thirds of the way down from the top to the border: y 40 and border 100 give 13 +
  // 67 = 80, and both bottoms must lie below it.
  const long l = (long{list[i].y} + 1) / 3 + (2 * long{d_bord[list[i].ind]} + 1) / 3;
  return y[e->prev->ipoint0] > l && y[e->next->ipoint0] > l ? 1 : 0;
}

// Answers 1 for a bottom that is no descender: a shallow arc between two tops from which the trace
// moves on to the right by at least step.
int non_sub(SPEC_TYPE* e, const int16_t* x, const int16_t* y, long step) {
  const long side = y[e->ibeg] < y[e->iend] ? y[e->ibeg] : y[e->iend];
  // A depth above 40 percent of the width is a real dip: over a width of 50, a depth of 21 gives
  // 105 > 100.
  if ((long{y[e->ipoint0]} - side) * 5 > (long{x[e->iend]} - x[e->ibeg]) * 2) return 0;
  const SPEC_TYPE* p = e->prev;
  const SPEC_TYPE* q = e->next;
  if (!CorrIs(p, YMIN) || !CorrIs(q, YMIN)) return 0;
  if (x[q->ipoint0] < x[q->ibeg] && y[p->ipoint0] < y[q->ipoint0]) return 0;
  const long limit_x = long{x[e->iend]} + step;
  const long limit_y = long{y[e->iend]} - step;
  const long k = ixMin(e->iend, q->iend, x, y);
  // If the trace rises more than step above the arc's end, the point ixMin found decides alone: it
  // must lie at least step to the right.
  if (k >= 0 && y[k] < limit_y) return x[k] >= limit_x ? 1 : 0;
  long i = e->iend;
  // Otherwise the trace is followed until it leaves the box of one step upward and to the right.
  // Never leaving it before the next top ends counts as no descender.
  while (i < q->iend && y[i] >= limit_y && x[i] <= limit_x)
    ++i;
  if (i >= q->iend) return 1;
  const long m = ixMin(i, q->iend, x, y);
  return m >= 0 && x[m] >= limit_x ? 1 : 0;
}
