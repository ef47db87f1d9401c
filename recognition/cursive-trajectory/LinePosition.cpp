// The line stage. One `transfrmN` call runs, in order: the stroke classification and amplitudes, a
// first pass (border lists, correction, smoothed borders, medians, error count), perhaps a second
// pass whose better result is kept, perhaps a pass in numbers mode, the narrowing checks, the
// flat-border fallback where the evidence is poor, and the final adjustments with the rescaling.
//
// Its scratch block, one allocation:
//   4 x 50 EXTR   lower and upper lists of the first pass, then of the second pass
//   ii x i16      d_bord, the lower border at each trace point (0 at pen lifts)
//   ii x i16      u_bord, the upper border at each trace point (0 at pen lifts)
#include "recognition/cursive-trajectory/LinePosition.h"

#include <cstring>

#include "recognition/cursive-trajectory/BorderCorrection.h"
#include "recognition/cursive-trajectory/BorderGaps.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LineErrors.h"
#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/Punctuation.h"
#include "recognition/cursive-trajectory/StrokeClasses.h"

namespace {

constexpr unsigned long kPosFlags = 144;
constexpr unsigned long kPosWritingKind = 146;
constexpr unsigned long kPosLineMode = 148;
constexpr unsigned long kPosProfile = 152;
constexpr unsigned long kPosNarrowUpper = 174;
constexpr unsigned long kPosAutoNumbers = 182;
constexpr unsigned long kPosGivenHeight = 226;
constexpr unsigned long kPosGivenBase = 228;
constexpr unsigned long kPosHeightConfidence = 230;
constexpr unsigned long kPosBaseConfidence = 232;
constexpr unsigned long kPosHeight = 234;
constexpr unsigned long kPosBase = 236;
constexpr unsigned long kPosHeightSure = 238;
constexpr unsigned long kPosBaseSure = 240;
constexpr uint16_t kPosTextMode = 16;
constexpr uint16_t kPosNumbersMode = 32;
constexpr long kPosSamples = 50;
// Rescaled coordinates stay in this range: a drawable point never becomes a pen lift.
constexpr long kPosMostScaled = 30000;

long PosField(low_type* low, unsigned long offset) {
  return static_cast<int16_t>(RCGetH(low->rc, offset));
}

bool PosDrawable(const low_type* low, long i) {
  return low->y[i] != kPenUp;
}

long PosMax(long a, long b) {
  return a > b ? a : b;
}

long PosMin(long a, long b) {
  return a < b ? a : b;
}

long PosClampScaled(long v) {
  return v < 0 ? 0 : (v > kPosMostScaled ? kPosMostScaled : v);
}

// The y of the line through records a and b at abscissa at.
long PosLineAt(const EXTR& a, const EXTR& b, long at) {
  // The product is formed before the division to keep precision, and records at the same x divide
  // by 1. Records (10,100) and (30,110) give 105 at abscissa 20.
  const long q = (long{b.y} - a.y) * (at - a.x) / PosMax(long{b.x} - a.x, 1);
  return a.y + static_cast<int16_t>(q);
}

// What ends one pass.
enum class PassEnd { kDone, kNumbersDone, kFallback, kFallbackDash, kFailure };

// The extrema of one pass. The arrays belong to the scratch block, not to this struct. The n_
// counts change as corrections add or drop records, while the line_ counts keep what extraction
// found and set the smoothing width `half`. Keeping the lists per pass lets the first pass's
// borders be rebuilt later.
struct PassLists {
  EXTR* lower;
  EXTR* upper;
  long n_lower = 0, n_upper = 0;
  long line_lower = 0, line_upper = 0;
  long half = 0;
};

// State carried through all passes. There is only one d_bord, one u_bord and one i_point, so each
// pass overwrites the borders of the one before. The flags, prev_max_up and the two gap marks are
// written at the end of one text pass and steer the corrections of the next.
struct LineStage {
  low_type* low;
  int16_t* d_bord;
  int16_t* u_bord;
  int16_t* i_point;
  long n_ipoint = 0;
  bool numbers = false;
  long box_w = 0, box_h = 0;
  long med = 0, avg = 0, max_ampl = 0;
  long strokes = 0, t_height = 0, t_right = 0;
  unsigned long short_strokes = 0;
  long height = 0, upper_med = 0, base_med = 0;
  // Only grows during the stage. PosConfidence turns it into the reported confidences, and from
  // 100 on they are 0.
  long penalty = 0;
  uint8_t pass = 0;
  long up_flag = 0, low_flag = 0;
  long prev_max_up = 0;
  unsigned long up_gap = 0, low_gap = 0;
  long errors = 0;
};

bool PosMedians(LineStage& st, const PassLists& lists) {
  return calc_med_heights(st.low, lists.upper, lists.lower, st.u_bord, st.d_bord, st.i_point, lists.n_upper,
                          lists.n_lower, st.n_ipoint, &st.height, &st.upper_med, &st.base_med) == 0;
}

// The largest depth below the lower border of the elements removed from the lower list.
long PosDeepestRemoved(low_type* low, const int16_t* d_bord) {
  const int16_t* y = low->buffers[1].buf;
  const int16_t* ind = low->buffers[2].buf;
  long m = 0;
  // ipoint0 indexes the buffers, not the trace, so buffers[2] translates it before d_bord is read.
  // Elements above the border leave the result at 0.
  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr; e = e->next)
    if (e->mark == YMAX && e->code == kCodeRemovedLow)
      m = PosMax(m, long{y[e->ipoint0]} - d_bord[ind[e->ipoint0]]);
  return m;
}

PassEnd PosPass(LineStage& st, PassLists& lists) {
  low_type* low = st.low;
  const int16_t* x = low->buffers[0].buf;
  const int16_t* y = low->buffers[1].buf;
  // Needed because the numbers pass runs on lists and borders an earlier pass has already filled.
  std::memset(static_cast<void*>(lists.lower), 0, sizeof(EXTR) * kExtrMax);
  std::memset(static_cast<void*>(lists.upper), 0, sizeof(EXTR) * kExtrMax);
  std::memset(st.d_bord, 0, sizeof(int16_t) * static_cast<size_t>(low->ii));
  std::memset(st.u_bord, 0, sizeof(int16_t) * static_cast<size_t>(low->ii));
  long lx_first = 0, lx_last = 0, ux_first = 0, ux_last = 0;
  int lower_changed = 0;
  if (st.numbers) {
    long stroke_height = 0;
    classify_num_strokes(low, &stroke_height);
    st.med = stroke_height;
    if (extract_num_extr(low, YMAX, lists.lower, &lists.n_lower) != 0) return PassEnd::kFailure;
    if (extract_num_extr(low, YMIN, lists.upper, &lists.n_upper) != 0) return PassEnd::kFailure;
    if (lists.n_lower == 0 || lists.n_upper == 0) return PassEnd::kFallbackDash;
    lists.line_lower = lists.n_lower;
    lists.line_upper = lists.n_upper;
    sort_extr(lists.lower, lists.n_lower);
    sort_extr(lists.upper, lists.n_upper);
    // No smoothed border exists yet, so d_bord is still all zeros here. The lower list is
    // corrected once more below, after the border has been smoothed and the upper list corrected.
    num_bord_correction(lists.lower, &lists.n_lower, lists.line_lower, YMAX, st.med, st.d_bord, y);
  } else {
    int16_t shift = 0;
    if (extract_all_extr(low, YMAX, lists.lower, &lists.line_lower, &lists.n_lower, &shift) != 0)
      return PassEnd::kFailure;
    if (extract_all_extr(low, YMIN, lists.upper, &lists.line_upper, &lists.n_upper, &shift) != 0)
      return PassEnd::kFailure;
    if (lists.n_lower == 0 || lists.n_upper == 0) return PassEnd::kFallbackDash;
    sort_extr(lists.lower, lists.n_lower);
    sort_extr(lists.upper, lists.n_upper);
    lx_first = lists.lower[0].x;
    lx_last = lists.lower[lists.n_lower - 1].x;
    ux_first = lists.upper[0].x;
    ux_last = lists.upper[lists.n_upper - 1].x;
    if (st.strokes >= 4 && st.short_strokes == 1) st.t_height = st.t_right = 0;
  }
  // The height estimate from the spacing of the bottoms (or the given height).
  const long g = PosField(low, kPosGivenHeight), cg = PosField(low, kPosHeightConfidence);
  const long span = lists.n_lower > 1 ? lx_last - lx_first : st.box_w;
  const long k = 10 * PosMax(lists.n_lower, 1);
  long estimate = 0;
  // The estimate is 1.4 times the mean spacing of the bottoms: 5 bottoms spanning 400 give 400 *
  // 14 / 50 = 112. A span shorter than the box is high says little, so the given height is used
  // from confidence 50, or else the box width replaces the span. From confidence 90 the given
  // height replaces either result.
  if (span < st.box_h) {
    estimate = cg >= 50 ? g : st.box_w * 14 / k;
  } else {
    estimate = span * 14 / k;
  }
  if (cg >= 90) estimate = g;
  // The first pass has no error directions to follow, so it corrects with 0.
  const long err_low = st.pass != 0 ? st.low_flag : 0;
  const long err_up = st.pass != 0 ? st.up_flag : 0;
  auto correct_lower = [&] {
    return bord_correction(low, lists.lower, &lists.n_lower, lists.line_lower, YMAX, estimate, st.med, st.avg,
                           st.max_ampl, lx_first, lx_last, err_low, st.pass, st.d_bord, st.prev_max_up,
                           st.t_height, st.up_gap, st.low_gap);
  };
  if (!st.numbers) lower_changed = correct_lower();
  // Half the mean spacing of the extrema: a box 600 wide with 6 of them gives 50, so the smoothing
  // window spans about one spacing.
  lists.half = st.box_w / (2 * PosMax(PosMax(lists.line_lower, lists.line_upper), 1));
  smooth_d_bord(lists.lower, lists.n_lower, low, lists.half, st.d_bord);
  long max_up = 0;
  if (st.numbers) {
    num_bord_correction(lists.upper, &lists.n_upper, lists.line_upper, YMIN, st.med, st.d_bord, y);
    num_bord_correction(lists.lower, &lists.n_lower, lists.line_lower, YMAX, st.med, st.d_bord, y);
    smooth_d_bord(lists.lower, lists.n_lower, low, lists.half, st.d_bord);
  } else {
    // A changed list makes the border just smoothed out of date as a reference, so the list is
    // moved to the line and corrected again. The border is smoothed again only when one of these
    // steps reports a change, since every later step measures against d_bord.
    if (lower_changed == 1) {
      const int moved =
          sub_max_to_line(low, lists.lower, &lists.n_lower, st.d_bord, PosDeepestRemoved(low, st.d_bord));
      const int again = correct_lower();
      if (moved == 1 || again == 1) smooth_d_bord(lists.lower, lists.n_lower, low, lists.half, st.d_bord);
      if (again == 1 && sub_max_to_line(low, lists.lower, &lists.n_lower, st.d_bord,
                                        PosDeepestRemoved(low, st.d_bord)) == 1)
        smooth_d_bord(lists.lower, lists.n_lower, low, lists.half, st.d_bord);
    }
    // Taken before del_tail_min can drop records, so it covers the whole upper list. It reaches
    // prev_max_up only after the upper corrections, which therefore still see the value of the
    // previous pass.
    for (long i = 0; i < lists.n_upper; ++i)
      max_up = PosMax(max_up, long{st.d_bord[lists.upper[i].ind]} - lists.upper[i].y);
    del_tail_min(lists.upper, &lists.n_upper, y, st.d_bord, st.pass);
    auto correct_upper = [&] {
      return bord_correction(low, lists.upper, &lists.n_upper, lists.line_upper, YMIN, estimate, st.med,
                             st.avg, st.max_ampl, ux_first, ux_last, err_up, st.pass, st.d_bord,
                             st.prev_max_up, st.t_height, st.up_gap, st.low_gap);
    };
    if (correct_upper() == 1) correct_upper();
  }
  // The order matters from here: the upper border may be derived from the lower one, the medians
  // read both borders through i_point, and the error count needs the medians.
  smooth_u_bord(lists.upper, lists.n_upper, low, lists.half, st.u_bord, st.d_bord);
  st.n_ipoint = fill_i_point(st.i_point, low);
  if (!PosMedians(st, lists)) return PassEnd::kFailure;
  if (st.numbers) return PassEnd::kNumbersDone;
  st.prev_max_up = max_up;
  const long count = line_pos_mist(low, st.upper_med, st.base_med, st.height, lists.n_upper, lists.n_lower,
                                   lists.lower, &st.up_flag, &st.low_flag, st.u_bord, st.d_bord, st.pass);
  if (count > 99) return PassEnd::kFallback;
  for (long i = 0; i < lists.n_lower; ++i)
    lists.lower[i].susp = 0;
  for (long i = 0; i < lists.n_upper; ++i)
    lists.upper[i].susp = 0;
  find_gaps_in_line(lists.lower, lists.n_lower, lists.line_lower, st.med, YMAX, lx_first, lx_last, st.d_bord,
                    y, 0, 1);
  find_glitches_in_line(lists.lower, lists.n_lower, st.med, YMAX, lx_first, lx_last, st.d_bord, x, y, 2, 0,
                        1);
  find_gaps_in_line(lists.upper, lists.n_upper, lists.line_upper, st.med, YMIN, ux_first, ux_last, st.d_bord,
                    y, 0, 1);
  find_glitches_in_line(lists.upper, lists.n_upper, st.med, YMIN, ux_first, ux_last, st.d_bord, x, y, 2, 0,
                        1);
  // This pass's corrections have already used the old marks; the new ones are for a second pass.
  // The upper list reports only the high kinds and the lower list only the low kinds, and together
  // they add at most one error.
  st.up_gap = st.low_gap = 0;
  for (long i = 0; i < lists.n_upper; ++i) {
    const int16_t s = lists.upper[i].susp;
    if (s == kGapHigh || s == kGlitchPairHigh || s == kGlitchRunHigh) st.up_gap = 1;
  }
  for (long i = 0; i < lists.n_lower; ++i) {
    const int16_t s = lists.lower[i].susp;
    if (s == kGapLow || s == kGlitchPairLow) st.low_gap = 1;
  }
  st.errors = count + (st.up_gap == 1 || st.low_gap == 1 ? 1 : 0);
  return PassEnd::kDone;
}

// The amplitude statistics and the text-mode stroke classification; false on failure.
bool PosClassify(LineStage& st) {
  low_type* low = st.low;
  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr; e = e->next) {
    if (e->mark != YMIN && e->mark != YMAX) continue;
    e->code = 0;
    e->attr = 1;
  }
  auto* ampl = static_cast<int16_t*>(HWRMemoryAlloc(sizeof(int16_t) * kAmplMax));
  if (ampl == nullptr) return false;
  long n = 0;
  if (extract_ampl(low, ampl, &n) != 0) {
    HWRMemoryFree(ampl);
    return false;
  }
  st.med = n > 0 ? calc_mediana(ampl, n) : st.box_h;
  st.max_ampl = 0;
  for (long i = 0; i < n; ++i)
    st.max_ampl = PosMax(st.max_ampl, ampl[i]);
  st.strokes = classify_strokes(low, st.med, st.max_ampl, n, &st.t_right, &st.t_height, &st.short_strokes);
  // The amplitudes are extracted again because classify_strokes may have changed which elements
  // count. The median and average come from this second extraction, while max_ampl keeps the value
  // of the first. Without amplitudes the box height stands in.
  if (extract_ampl(low, ampl, &n) != 0) {
    HWRMemoryFree(ampl);
    return false;
  }
  st.med = n > 0 ? calc_mediana(ampl, n) : st.box_h;
  st.avg = n > 0 ? calc_average(ampl, n) : st.box_h;
  HWRMemoryFree(ampl);
  return true;
}

// Extends one end of the lists where the middle zone there is narrow; true when a list changed.
bool PosNarrowEnds(LineStage& st, PassLists& lists, bool* upper_changed, bool* lower_changed) {
  const int16_t i0 = st.i_point[0], i1 = st.i_point[st.n_ipoint - 1];
  EXTR* lo = lists.lower;
  EXTR* up = lists.upper;
  // An end is narrow when its zone is at most half the median height, such as 20 against 40. The
  // list whose outermost extremum lies further in is the one extended, using that extremum's
  // distance from the opposite border. The penalty applies even when an empty list prevents the
  // extension.
  if (st.height >= 2 * (long{st.d_bord[i0]} - st.u_bord[i0])) {
    st.penalty += 5;
    if (lists.n_lower == 0 || lists.n_upper == 0) return false;
    if (up[0].x <= lo[0].x) {
      correct_narrow_ends(lo, &lists.n_lower, up, lists.n_upper, long{lo[0].y} - st.u_bord[lo[0].ind], 16);
      *lower_changed = true;
    } else {
      correct_narrow_ends(up, &lists.n_upper, lo, lists.n_lower, long{up[0].y} - st.d_bord[up[0].ind], 16);
      *upper_changed = true;
    }
  }
  if (st.height >= 2 * (long{st.d_bord[i1]} - st.u_bord[i1])) {
    st.penalty += 5;
    if (lists.n_lower == 0 || lists.n_upper == 0) return false;
    const EXTR& last_up = up[lists.n_upper - 1];
    const EXTR& last_lo = lo[lists.n_lower - 1];
    if (last_up.x <= last_lo.x) {
      const long dy = long{last_up.y} - st.d_bord[last_up.ind];
      correct_narrow_ends(up, &lists.n_upper, lo, lists.n_lower, dy, 32);
      *upper_changed = true;
    } else {
      const long dy = long{last_lo.y} - st.u_bord[last_lo.ind];
      correct_narrow_ends(lo, &lists.n_lower, up, lists.n_upper, dy, 32);
      *lower_changed = true;
    }
  }
  // Also true when neither end was narrow. The two flags tell which border must be smoothed again,
  // whereas false makes the caller skip both that and the poor-line check.
  return true;
}

// Whether the measured line is too poor to keep (the fallback takes over).
bool PosPoorLine(LineStage& st, const PassLists& lists) {
  low_type* low = st.low;
  for (long i = 0; i < low->ii; ++i)
    if (PosDrawable(low, i) && st.d_bord[i] <= st.u_bord[i]) return true;
  const long g = PosField(low, kPosGivenHeight), cg = PosField(low, kPosHeightConfidence);
  const long h = st.height;
  if (h < 12) return true;
  if (g * 3 < h && cg >= 75) return true;
  const long fewest = PosMin(lists.n_upper, lists.n_lower);
  // A height under a third of the given one is rejected only when few extrema support it: fewer
  // than 4 at confidence 90 or more, fewer than 3 from 75 to 89. With a given height of 90 the
  // limit is 91 / 3 = 30.
  if (h < (g + 1) / 3 && ((cg >= 90 && fewest < 4) || (cg >= 75 && cg < 90 && fewest < 3))) return true;
  // Poor when all three hold: the height is under half the given one, that one has confidence 55
  // or more, and a list has fewer than 2 extrema.
  return !(h >= g / 2 || cg < 55 || (lists.n_lower >= 2 && lists.n_upper >= 2));
}

// Later lines override earlier ones, so the strongest condition met decides. Five extrema earn 90
// without penalty, 75 with a penalty of 5 and 50 with a penalty of 10; from 100 on the answer is
// 0.
long PosConfidence(long penalty, long k) {
  long value = 0;
  if (penalty <= 99 && k >= 1) value = 45;
  if (penalty <= 99 && k >= 2) value = 50;
  if (penalty <= 9 && k >= 3) value = 55;
  if (penalty <= 9 && k >= 4) value = 75;
  if (penalty == 0 && k >= 5) value = 90;
  return value;
}

// The final adjustments, the rescaling and the control block's results; answers the stage's result.
int PosFinish(LineStage& st, const PassLists& lists) {
  low_type* low = st.low;
  rc_type* rc = low->rc;
  const long h0 = st.box_h;
  long h = st.height;
  // 1. Few extrema and a zone nearly as high as the box: narrow it.
  if (lists.line_lower + lists.line_upper <= 6 && h0 >= 1 && h0 - (h0 + 2) / 4 < h) {
    const long d = (h + 3) / 6;
    h -= 2 * d;
    st.upper_med += d;
    st.base_med -= d;
    for (long i = 0; i < low->ii; ++i) {
      if (!PosDrawable(low, i)) continue;
      // The shift follows the local zone and is capped at d. In the same example a point whose
      // zone is 80 moves by (50 + 80 * 13) / 100 = 10.
      const long t = PosMin((h0 / 2 + (long{st.d_bord[i]} - st.u_bord[i]) * d) / h0, d);
      st.u_bord[i] = static_cast<int16_t>(st.u_bord[i] + t);
      st.d_bord[i] = static_cast<int16_t>(st.d_bord[i] - t);
    }
  }
  // 2. A zone under 12 is widened by 6 on each side.
  if (h < 12) {
    st.penalty += 20;
    for (long i = 0; i < low->ii; ++i) {
      if (!PosDrawable(low, i)) continue;
      st.u_bord[i] = static_cast<int16_t>(st.u_bord[i] - 6);
      st.d_bord[i] = static_cast<int16_t>(st.d_bord[i] + 6);
    }
    h += 12;
    st.upper_med -= 6;
    st.base_med += 6;
  }
  // 3. Where the zone is wide, its top comes down.
  if ((RCGetH(rc, kPosNarrowUpper) >> 8) != 0) {
    // With h at 80, zones wider than 20 have their top lowered by 10. Neither h nor upper_med
    // changes, so the scale below is unaffected.
    for (long i = 0; i < low->ii; ++i)
      if (PosDrawable(low, i) && long{st.d_bord[i]} - st.u_bord[i] > (h + 2) / 4)
        st.u_bord[i] = static_cast<int16_t>(st.u_bord[i] + (h + 4) / 8);
  }
  // 4. Rescaling: the upper border to 10134, the lower to 10214, the zone 80 units high (also in x).
  if (low->ii >= 1) {
    const long s = PosMax(h, 1);
    const bool numbers = RCGetH(rc, kPosLineMode) == kPosNumbersMode;
    for (long i = 0; i < low->ii; ++i) {
      if (!PosDrawable(low, i)) continue;
      const long y = low->y[i], u = st.u_bord[i], d = st.d_bord[i];
      long scaled = 0;
      // Points outside the zone are scaled by the median height, so ascenders and descenders keep
      // an even size; points inside use the local zone, so both borders land exactly on their
      // lines. With borders 100 and 180 and h 80, y 140 becomes 10174 and y 200 becomes 10234.
      // Numbers mode uses the local zone throughout.
      if (!numbers && y > d) {
        scaled = (y - d) * 80 / s + kLineBottom;
      } else if (!numbers && y < u) {
        scaled = (y - u) * 80 / s + kLineTop;
      } else {
        scaled = (y - u) * 80 / PosMax(d - u, 1) + kLineTop;
      }
      low->y[i] = static_cast<int16_t>(PosClampScaled(scaled));
      low->x[i] = static_cast<int16_t>(PosClampScaled((long{low->x[i]} - low->box.left) * 80 / s + 80));
    }
  }
  // 5. The results and their confidences.
  RCSetH(rc, kPosHeight, h);
  RCSetH(rc, kPosBase, st.base_med);
  // The height depends on both borders, so the shorter list limits its confidence; the base
  // depends on the lower list alone.
  RCSetH(rc, kPosHeightSure, PosConfidence(st.penalty, PosMin(lists.n_upper, lists.n_lower)));
  RCSetH(rc, kPosBaseSure, PosConfidence(st.penalty, lists.n_lower));
  // 6. A lower border far from its median is not sure.
  long sum = 0, count = 0;
  for (long i = 0; i < low->ii; ++i) {
    if (!PosDrawable(low, i)) continue;
    const long v = long{st.d_bord[i]} - st.base_med;
    sum += v < 0 ? -v : v;
    ++count;
  }
  // The mean distance is compared with about two fifths of the height, 32 for a height of 80. The
  // test for 50 keeps a lower confidence from being raised.
  if (count > 0 && sum / count >= (2 * h + 2) / 5 && PosField(low, kPosBaseSure) >= 50)
    RCSetH(rc, kPosBaseSure, 50);
  // 7. A given line is not measured.
  if (PosField(low, kPosBaseConfidence) == 100 && PosField(low, kPosHeightConfidence) == 100) {
    RCSetH(rc, kPosHeightSure, 0);
    RCSetH(rc, kPosBaseSure, 0);
  }
  return FillRCNB(st.i_point, st.n_ipoint, low, st.u_bord, st.d_bord);
}

}  // namespace

// Answers 0 when the line was set and 1 on failure. Every path that succeeds passes through
// PosFinish, which rewrites the trace coordinates in place, so whatever needs the original
// coordinates must run before it. A line given with full confidence skips classification and all
// passes.
int transfrmN(low_type* low) {
  rc_type* rc = low->rc;
  LineStage st{low, nullptr, nullptr, low->buffers[3].buf};
  const bool text = PosField(low, kPosWritingKind) != 2 && (RCGetH(rc, kPosFlags) & 0x10) != 0;
  st.numbers = !text;
  RCSetH(rc, kPosLineMode, text ? kPosTextMode : kPosNumbersMode);
  st.box_h = long{low->box.bottom} - low->box.top;
  st.box_w = long{low->box.right} - low->box.left;
  const bool given = PosField(low, kPosHeightConfidence) == 100 && PosField(low, kPosBaseConfidence) == 100;
  if (!given && text && !PosClassify(st)) return 1;
  const long ii = low->ii > 0 ? low->ii : 0;
  auto* scratch =
      static_cast<uint8_t*>(HWRMemoryAlloc(sizeof(EXTR) * 4 * kExtrMax + sizeof(int16_t) * 2 * ii));
  if (scratch == nullptr) return 1;
  auto* arrays = reinterpret_cast<EXTR*>(scratch);
  // The records come first in the block and the 16-bit arrays follow, as these have the weaker
  // alignment need.
  st.d_bord = reinterpret_cast<int16_t*>(scratch + sizeof(EXTR) * 4 * kExtrMax);
  st.u_bord = st.d_bord + ii;
  PassLists first{arrays, arrays + kExtrMax};
  PassLists second{arrays + 2 * kExtrMax, arrays + 3 * kExtrMax};
  PassLists* current = &first;
  // The fallback's lower list: none (no fallback), the current lists, or an empty list.
  const PassLists* fallback_lists = nullptr;
  bool fallback_empty = false;
  unsigned long dash = 0;
  // Once the block is allocated, each early return goes through here so that it is released.
  auto fail = [&] {
    HWRMemoryFree(scratch);
    return 1;
  };
  // The 100 added brings both confidences to 0. The dash test is made only when extraction left a
  // list without extrema, and then SpecBord gets no lower records either.
  auto fallback_for = [&](PassEnd end, const PassLists& lists) {
    st.penalty += 100;
    if (end == PassEnd::kFallbackDash) dash = static_cast<unsigned long>(is_defis(low, st.strokes));
    fallback_lists = &lists;
    fallback_empty = end == PassEnd::kFallbackDash;
  };
  bool finished = false;
  if (given) {
    st.penalty = 100;
    fallback_lists = current;
    fallback_empty = true;
  } else {
    PassEnd end = PosPass(st, first);
    if (end == PassEnd::kFailure) return fail();
    if (end == PassEnd::kNumbersDone) finished = true;
    if (end == PassEnd::kFallback || end == PassEnd::kFallbackDash) fallback_for(end, first);
    // A pass without errors is kept as it is. Otherwise the codes are first saved in `other`,
    // because the second pass rewrites them and the first may still win.
    if (end == PassEnd::kDone && st.errors >= 1) {
      // A second pass on the other two arrays; the better of the two stays.
      for (SPEC_TYPE* e = low->specl[0].next; e != nullptr; e = e->next)
        if (e->mark == YMIN || e->mark == YMAX) e->other = e->code;
      const long first_errors = st.errors;
      st.pass = 1;
      current = &second;
      end = PosPass(st, second);
      if (end == PassEnd::kFailure) return fail();
      if (end == PassEnd::kFallback || end == PassEnd::kFallbackDash) fallback_for(end, second);
      if (end == PassEnd::kDone) {
        const bool short_now = second.n_lower <= 1 || second.n_upper <= 1;
        const bool short_before = !(first.n_lower > 1 && first.n_upper > 1);
        // Two bad passes, each with a list of at most one extremum, leave nothing worth choosing
        // between.
        if (st.errors >= 3 && first_errors >= 3 && short_now && short_before) {
          fallback_for(PassEnd::kFallback, second);
        } else if (st.errors >= first_errors) {
          // A tie keeps the first pass but costs 10. Since the second pass overwrote the shared
          // borders and codes, those of the first are restored from `other` and from its own
          // lists, and the medians are taken again. i_point comes from the trace rather than from
          // the lists and is left alone.
          if (st.errors == first_errors) st.penalty += 10;
          current = &first;
          for (SPEC_TYPE* e = low->specl[0].next; e != nullptr; e = e->next)
            if (e->mark == YMIN || e->mark == YMAX) e->code = e->other;
          smooth_u_bord(first.upper, first.n_upper, low, first.half, st.u_bord, st.d_bord);
          smooth_d_bord(first.lower, first.n_lower, low, first.half, st.d_bord);
          if (!PosMedians(st, first)) return fail();
        }
      }
    }
    // The numbers check.
    if (fallback_lists == nullptr && !finished && text) {
      const bool asked = ((RCGetH(rc, kPosFlags) >> 8) & 8) != 0;
      const bool automatic = (RCGetH(rc, kPosAutoNumbers) >> 8) == 0 && st.short_strokes == 1;
      if ((asked || automatic) && numbers_in_text(low, st.u_bord, st.d_bord) == 1) {
        // A given line with both confidences at 90 or more is preferred to measuring digits:
        // SpecBord then draws it flat. Otherwise the current lists are overwritten by a pass in
        // numbers mode.
        if (PosField(low, kPosHeightConfidence) >= 90 && PosField(low, kPosBaseConfidence) >= 90) {
          st.penalty += 100;
          fallback_lists = current;
          fallback_empty = true;
        } else {
          st.penalty += 10;
          // Must be stored before the pass, because smooth_u_bord and PosFinish read the mode from
          // the control block and not from st.numbers.
          RCSetH(rc, kPosLineMode, kPosNumbersMode);
          st.numbers = true;
          end = PosPass(st, *current);
          if (end == PassEnd::kFailure) return fail();
          if (end == PassEnd::kFallback || end == PassEnd::kFallbackDash) fallback_for(end, *current);
          if (end == PassEnd::kNumbersDone) finished = true;
        }
      }
    }
    // Narrow ends, then the checks that send a poor line to the fallback.
    if (fallback_lists == nullptr && !finished && st.n_ipoint >= 1) {
      bool upper_changed = false, lower_changed = false;
      if (PosNarrowEnds(st, *current, &upper_changed, &lower_changed)) {
        if (upper_changed || lower_changed) {
          if (upper_changed)
            smooth_u_bord(current->upper, current->n_upper, low, current->half, st.u_bord, st.d_bord);
          if (lower_changed) smooth_d_bord(current->lower, current->n_lower, low, current->half, st.d_bord);
          if (!PosMedians(st, *current)) return fail();
        }
        // The lower list is still usable here, so fallback_empty stays false and SpecBord may take
        // the base from it.
        if (PosPoorLine(st, *current)) {
          st.penalty += 100;
          fallback_lists = current;
          dash = 0;
        }
      }
    }
  }
  if (fallback_lists != nullptr) {
    SpecBord(low, st.d_bord, st.u_bord, &st.base_med, &st.upper_med, &st.height, &st.n_ipoint, dash,
             fallback_lists->lower, fallback_empty ? 0 : fallback_lists->n_lower);
  }
  // The counts still matter after a fallback, since PosFinish uses them to decide whether to
  // narrow the zone.
  PassLists counts = fallback_lists != nullptr ? *fallback_lists : *current;
  const int result = PosFinish(st, counts);
  HWRMemoryFree(scratch);
  return result;
}

// Draws two level borders and replaces every result a pass would have left, including i_point,
// which no pass has filled when the line was given. Trusted given values come first, then the dash
// rule, then the box and the bottoms.
long SpecBord(low_type* low, int16_t* d_bord, int16_t* u_bord, long* base, long* upper, long* height,
              long* n_ipoint, unsigned long is_dash, const EXTR* lower_list, long n_lower) {
  const long g = PosField(low, kPosGivenHeight), b_given = PosField(low, kPosGivenBase);
  const long cg = PosField(low, kPosHeightConfidence), cb = PosField(low, kPosBaseConfidence);
  const _RECT box = low->box;
  const long box_h = long{box.bottom} - box.top;
  auto lower_median = [&]() -> long {
    // A single bottom is too little for a median, so the box bottom is used.
    if (n_lower < 2) return box.bottom;
    int16_t ys[kExtrMax];
    const long n = PosMin(n_lower, kExtrMax);
    for (long i = 0; i < n; ++i)
      ys[i] = lower_list[i].y;
    return calc_mediana(ys, n);
  };
  long b = 0, u = 0;
  if (cg >= 50) {
    if (cb >= 50) {
      b = b_given;
      u = b_given - g;
    } else if (box_h >= g) {
      b = lower_median();
      u = b - g;
    } else {
      // The given height exceeds the box, so the zone is centred on it. A box from 100 to 140 with
      // height 60 has its middle at 120 and gets borders 90 and 150.
      const long m = box.top / 2 + box.bottom / 2;
      b = m + g / 2;
      u = m - g / 2;
    }
  } else if (is_dash != 0) {
    // A dash has almost no height of its own, so its zone reaches beyond the box by the box
    // height, at least 12, on each side. A box from 200 to 210 gives 188 and 222.
    const long d = PosMax(box_h, 12);
    b = box.bottom + d;
    u = box.top - d;
  } else {
    b = lower_median();
    u = PosMax(b - (2 * box_h + 1) / 3, box.top);
  }
  for (long i = 0; i < low->ii; ++i) {
    const bool drawable = PosDrawable(low, i);
    d_bord[i] = static_cast<int16_t>(drawable ? b : 0);
    u_bord[i] = static_cast<int16_t>(drawable ? u : 0);
  }
  *base = static_cast<int16_t>(b);
  *upper = static_cast<int16_t>(u);
  *height = *base - *upper;
  *n_ipoint = fill_i_point(low->buffers[3].buf, low);
  return *n_ipoint;
}

// The three medians are taken separately, so the height need not equal base minus upper. Bases 10,
// 20, 30 with uppers 0, 15, 5 give a height of 10, while the other two medians differ by 15.
int calc_med_heights(low_type* low, const EXTR* upper_list, const EXTR* lower_list, const int16_t* u_bord,
                     const int16_t* d_bord, const int16_t* i_point, long n_upper, long n_lower, long n_ipoint,
                     long* height, long* upper_med, long* base_med) {
  const int16_t* x = low->x;
  long first = 0, last = n_ipoint - 1;
  // With two extrema or more on both sides, points outside their x range are left out, as the
  // borders there only continue the outermost values.
  if (n_upper >= 2 && n_lower >= 2 && n_ipoint >= 1) {
    const long from = PosMin(upper_list[0].x, lower_list[0].x);
    const long to = PosMax(upper_list[n_upper - 1].x, lower_list[n_lower - 1].x);
    while (first < n_ipoint - 1 && x[i_point[first]] < from)
      ++first;
    last = first;
    while (last < n_ipoint - 1 && x[i_point[last]] < to)
      ++last;
  }
  const long n = n_ipoint >= 1 ? last - first + 1 : 0;
  auto* scratch = static_cast<int16_t*>(HWRMemoryAlloc(sizeof(int16_t) * 3 * PosMax(kPosSamples, n)));
  if (scratch == nullptr) return 1;
  const long room = PosMax(kPosSamples, n);
  int16_t* heights = scratch;
  int16_t* bases = scratch + room;
  int16_t* uppers = scratch + 2 * room;
  long count = 0;
  auto take = [&](long entry) {
    const int16_t p = i_point[entry];
    heights[count] = static_cast<int16_t>(d_bord[p] - u_bord[p]);
    bases[count] = d_bord[p];
    uppers[count] = u_bord[p];
    ++count;
  };
  // Samples are spaced evenly in x so that densely traced parts do not outweigh the rest. From x
  // 100 to 600 the targets are 100, 110 and so on to 590. They only increase, so `at` never moves
  // back, and one entry may be taken twice.
  if (n >= kPosSamples) {
    const long x_first = x[i_point[first]], x_last = x[i_point[last]];
    long at = first;
    for (long k = 0; k < kPosSamples; ++k) {
      const long target = x_first + k * (x_last - x_first) / kPosSamples;
      while (at < last && x[i_point[at]] < target)
        ++at;
      long pick = at;
      if (at != first && target - x[i_point[at - 1]] < x[i_point[at]] - target) pick = at - 1;
      take(pick);
    }
  } else {
    for (long entry = first; n >= 1 && entry <= last; ++entry)
      take(entry);
  }
  *height = calc_mediana(heights, count);
  *base_med = calc_mediana(bases, count);
  *upper_med = calc_mediana(uppers, count);
  HWRMemoryFree(scratch);
  return 0;
}

// Writes up to ten pairs of border bytes, at the leftmost point and at each ninth of the box
// width. The x values come from p_trace because PosFinish has already rescaled low->x when it
// calls this.
int FillRCNB(const int16_t* i_point, long n_ipoint, low_type* low, const int16_t* u_bord,
             const int16_t* d_bord) {
  if (i_point == nullptr || n_ipoint < 1) return 1;
  const _RECT box = low->box;
  const long h = long{box.bottom} - box.top != 0 ? long{box.bottom} - box.top : 1;
  const long w = long{box.right} - box.left != 0 ? long{box.right} - box.left : 1;
  // The depth below the box top, held within 1 to h, as a share of 255: a depth of 40 in a box 100
  // high gives 102.
  auto value = [&](long v) { return static_cast<uint8_t>(PosMin(PosMax(v - box.top, 1), h) * 255 / h); };
  auto write = [&](long pair, long point) {
    uint8_t* at = RCByte(low->rc, kPosProfile + 2 * static_cast<unsigned long>(pair));
    if (at == nullptr) return;
    at[0] = value(u_bord[point]);
    at[1] = value(d_bord[point]);
  };
  write(0, i_point[0]);
  long from = 0;
  for (long j = 1; j <= 9; ++j) {
    const long position = box.left + j * w / 9;
    long found = -1;
    // The positions only increase, so the search resumes at the last point found, which may serve
    // again. When none is left, the remaining pairs keep their old bytes.
    for (long k = from; k < n_ipoint; ++k) {
      const PS_point_type& p = low->p_trace[i_point[k]];
      if (p.y != kPenUp && p.x >= position && u_bord[i_point[k]] != 0) {
        found = k;
        break;
      }
    }
    if (found < 0) break;
    write(j, i_point[found]);
    from = found;
  }
  return 0;
}

// The mean height of the broken line through the extrema over a window around point i. The list
// must be sorted by x and hold at least one record; the callers handle an empty list themselves.
// Records a to b - 1 lie strictly inside the window.
int16_t point_of_smooth_bord(long i, long n, const EXTR* list, low_type* low, long half_window) {
  const long px = low->x[i], w = half_window;
  long a = 0;
  while (a < n && list[a].x <= px - w)
    ++a;
  long b = a;
  while (b < n && list[b].x < px + w)
    ++b;
  // Eight inner vertices and the two window ends fill the ten places of vx and vy.
  const long inner = PosMin(b - a, 8);
  long vx[10], vy[10];
  long count = 0;
  vx[count] = PosMax(px - w, low->box.left);
  // Left of the first extremum or right of the last, the line continues level; elsewhere the
  // window end is interpolated between its two neighbours.
  vy[count++] = a == 0 ? list[0].y : (a == n ? list[n - 1].y : PosLineAt(list[a - 1], list[a], px - w));
  for (long k = 0; k < inner; ++k) {
    vx[count] = list[a + k].x;
    vy[count++] = list[a + k].y;
  }
  vx[count] = PosMin(px + w, low->box.right);
  vy[count++] = b == 0 ? list[0].y : (b == n ? list[n - 1].y : PosLineAt(list[b - 1], list[b], px + w));
  // Runs of vertices at one x: the run's first and last take the run's mean y.
  for (long r0 = 0; r0 < count;) {
    long r1 = r0;
    long sum = vy[r0];
    while (r1 + 1 < count && vx[r1 + 1] == vx[r0])
      sum += vy[++r1];
    if (r1 > r0) vy[r0] = vy[r1] = sum / (r1 - r0 + 1);
    r0 = r1 + 1;
  }
  const long left = vx[0], right = vx[count - 1];
  if (right == left) return static_cast<int16_t>(vy[0]);
  long area = 0;
  // Each term is twice a trapezoid's area, hence the halving below. Vertices (0,10), (10,20) and
  // (20,20) sum to 700, and 350 / 20 gives 17.
  for (long k = 0; k + 1 < count; ++k)
    area += (vy[k] + vy[k + 1]) * (vx[k + 1] - vx[k]);
  return static_cast<int16_t>((area >> 1) / PosMax(right - left, 1));
}

void smooth_d_bord(const EXTR* lower_list, long n, low_type* low, long half_window, int16_t* d_bord) {
  const long flat = PosField(low, kPosBaseConfidence) > 49 ? PosField(low, kPosGivenBase) : low->box.bottom;
  for (long i = 0; i < low->ii; ++i) {
    if (!PosDrawable(low, i)) {
      d_bord[i] = 0;
    } else if (n == 0) {
      d_bord[i] = static_cast<int16_t>(flat);
    } else {
      d_bord[i] = point_of_smooth_bord(i, n, lower_list, low, half_window);
    }
  }
}

// A single extremum cannot show a slope, so the upper border then runs parallel to the lower one
// at that extremum's distance, and d_bord must already be filled. If the lower border is 200 there
// and the extremum is at 120, a point with lower border 210 gets 130.
void smooth_u_bord(const EXTR* upper_list, long n, low_type* low, long half_window, int16_t* u_bord,
                   const int16_t* d_bord) {
  long flat = low->box.top;
  if (n == 0 && RCGetH(low->rc, kPosLineMode) != kPosNumbersMode) {
    if (PosField(low, kPosHeightConfidence) >= 50 && PosField(low, kPosBaseConfidence) > 49) {
      flat = PosField(low, kPosGivenBase) - PosField(low, kPosGivenHeight);
    } else {
      long m = 32767;
      for (long i = 0; i < low->ii; ++i)
        if (PosDrawable(low, i)) m = PosMin(m, d_bord[i]);
      // A third of the way from the box top to the highest point of the lower border: top 100 and
      // border 190 give 67 + 63 = 130.
      flat = (2 * long{low->box.top} + 1) / 3 + (m + 1) / 3;
    }
  }
  for (long i = 0; i < low->ii; ++i) {
    if (!PosDrawable(low, i)) {
      u_bord[i] = 0;
    } else if (n >= 2) {
      u_bord[i] = point_of_smooth_bord(i, n, upper_list, low, half_window);
    } else if (n == 1) {
      u_bord[i] = static_cast<int16_t>(long{d_bord[i]} - d_bord[upper_list[0].ind] + upper_list[0].y);
    } else {
      u_bord[i] = static_cast<int16_t>(flat);
    }
  }
}

// Lists the drawable points by strictly increasing x, keeping the first traced point of each x.
// Points at x 5, 9, 7, 9 give the indices 0, 2, 1. Writing that moves right is simply appended; a
// point further left is inserted by shifting the later entries.
long fill_i_point(int16_t* i_point, low_type* low) {
  long n = 0;
  long largest = -1;
  for (long i = 0; i < low->ii; ++i) {
    if (!PosDrawable(low, i)) continue;
    const long px = low->x[i];
    if (px > largest) {
      i_point[n++] = static_cast<int16_t>(i);
      largest = px;
      continue;
    }
    long k = n - 1;
    while (k >= 0 && low->x[i_point[k]] > px)
      --k;
    if (k >= 0 && low->x[i_point[k]] == px) continue;
    for (long m = n; m > k + 1; --m)
      i_point[m] = i_point[m - 1];
    i_point[k + 1] = static_cast<int16_t>(i);
    ++n;
  }
  return n;
}
