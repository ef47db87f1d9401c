// Line position errors. Element points come from the resampled buffers; the borders are read at the
// trace point each element stands for.
#include "recognition/cursive-trajectory/LineErrors.h"

#include <initializer_list>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/Punctuation.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

constexpr unsigned long kMistStepOffset = 224;
constexpr unsigned long kMistFlagsOffset = 144;
constexpr unsigned long kMistGivenHeight = 226;
constexpr unsigned long kMistGivenBase = 228;
constexpr unsigned long kMistHeightConfidence = 230;
constexpr unsigned long kMistBaseConfidence = 232;

long MistField(low_type* low, unsigned long offset) {
  // The cast restores the sign of a 16-bit field, so negative stored values come out negative.
  return static_cast<int16_t>(RCGetH(low->rc, offset));
}

// The nearest element of `mark` with code 'd' before (dir -1) or after (+1) e, anywhere in the list.
const SPEC_TYPE* MistNearestTaken(const SPEC_TYPE* e, uint8_t mark, int dir) {
  for (const SPEC_TYPE* z = dir < 0 ? e->prev : e->next; z != nullptr && z->mark != EMPTY;
       z = dir < 0 ? z->prev : z->next)
    if (z->mark == mark && z->code == kCodeTaken) return z;
  return nullptr;
}

// The nearest earlier element of the stroke with `mark` and a nonzero code, else the stroke's BEG.
SPEC_TYPE* MistEarlierCoded(SPEC_TYPE* e, uint8_t mark) {
  for (SPEC_TYPE* z = e->prev; z != nullptr && z->mark != EMPTY; z = z->prev) {
    // Callers may therefore recode the BEG element itself. Null comes back only when the list or
    // an EMPTY mark ends the walk first.
    if (z->mark == BEG) return z;
    if (z->mark == mark && z->code != 0) return z;
  }
  return nullptr;
}

// Tallies for one stroke, reset at its BEG. g_up and g_low count 'g' extrema and stay at -1 once
// an extremum on that side is accepted, while run_up and run_low restart from 0. top is a least y
// and bottom a greatest y, so their starting values lose to real points.
struct MistStroke {
  long g_up = 0, g_low = 0;  // -1: blocked
  long run_up = 0, run_low = 0;
  long top = 32767, bottom = 0;
  bool has_extrema = false;
  long number = 0;
  _RECT box{};
  SPEC_TYPE* beg = nullptr;
};

}  // namespace

// Walks the elements once, recoding YMIN and YMAX extrema against the borders and adding to the
// error, then judges whole strokes at END and the whole word after the loop. The flags are written
// only when a test fires, and *low_flag is also read, so the caller must set both beforehand.
long line_pos_mist(low_type* low, long upper_med, long base_med, long height, long n_upper, long n_lower,
                   const EXTR* lower_list, long* up_flag, long* low_flag, const int16_t* u_bord,
                   const int16_t* d_bord, uint8_t pass) {
  const int16_t* x = low->buffers[0].buf;
  const int16_t* y = low->buffers[1].buf;
  const int16_t* ind = low->buffers[2].buf;
  const long s = MistField(low, kMistStepOffset);
  const bool numbers_check = ((RCGetH(low->rc, kMistFlagsOffset) >> 8) & 8) != 0;
  const _RECT word = low->box;
  // The spread of the trace about its borders.
  long spread = 0;
  for (long i = 0; i < low->ii; ++i) {
    const long below = long{d_bord[i]} - low->y[i];
    const long above = long{low->y[i]} - u_bord[i];
    if (below > spread) spread = below;
    if (above > spread) spread = above;
  }
  long err = spread >= 8 * height ? 5 : 0;
  long above_u = 0, below_u = 0, above_l = 0, below_l = 0, uppers = 0, lowers = 0;
  bool high_mark = false;
  MistStroke st;
  long strokes = 0;
  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr; e = e->next) {
    if (e->mark == BEG) {
      st = MistStroke{};
      st.number = ++strokes;
      st.beg = e;
      const SPEC_TYPE* end = FindMarkRight(e, END);
      GetTraceBox(x, y, e->ibeg, end != nullptr ? end->iend : e->ibeg, &st.box);
      continue;
    }
    if (e->mark == YMIN) {
      st.has_extrema = true;
      ++uppers;
      const long ye = y[e->ipoint0];
      const long u = u_bord[ind[e->ipoint0]], d = d_bord[ind[e->ipoint0]];
      if (e->attr == 1 || e->attr == 5) st.top = ye < st.top ? ye : st.top;
      // The code on entry is kept because the tally below must recognise an extremum that has just
      // left kCodeNever.
      const uint8_t was = e->code;
      if (e->code == kCodeNever) {
        // Above the upper border gives 'f', below it 'g'. A point exactly on the border keeps
        // kCodeNever.
        if (ye < u) e->code = 'f';
        if (ye > u) e->code = 'g';
      } else if (e->code == kCodeOnLine) {
        e->code = kCodeTaken;
      }
      if ((was == kCodeNever && e->code != kCodeNever) || e->code == 'f' || e->code == 'g' || e->attr == 3) {
        if (ye < u) ++above_u;
        if (ye > u) ++below_u;
      }
      if (e->code == 'g' && ye < d) {
        ++st.run_up;
        // From the second such 'g' on, an open pair is put on the line together. The new code also
        // makes the tests below skip the 'g' count, clear the run and block g_up, so this step
        // must come before them.
        if (st.run_up >= 2 && extrs_open(low, e, YMIN, 2) == 1) {
          SPEC_TYPE* earlier = MistEarlierCoded(e, YMIN);
          e->code = kCodeOnLine;
          if (earlier != nullptr) earlier->code = kCodeOnLine;
          err += 1;
        }
      }
      if (e->code == 'g' && st.g_up >= 0) ++st.g_up;
      if (e->code == kCodeTaken || e->code == 'f' || e->code == kCodeOnLine ||
          (e->code == 0 && ye <= upper_med)) {
        st.run_up = 0;
        st.g_up = -1;
      }
      // Runs after the blocking test, so g_up is already -1, and before the border test, which
      // then checks the new kCodeOnLine as well.
      if (e->code == 'f' && numbers_check && st.number >= 3 && st.box.right < word.right - s) {
        e->code = kCodeOnLine;
        err += 1;
      }
      if (e->code == kCodeOnLine || e->code == kCodeTaken) {
        if (ye > d) {
          e->code = kCodeNever;
          err += 4;
        } else {
          const long h = d - ye;
          // An extremum close to the lower border is doubtful. With height 40 that means closer
          // than 20, unless attr is 5, or closer than an eighth of the spread whatever attr is.
          if (8 * h < spread || (2 * h < height && e->attr != 5)) {
            for (int dir : {-1, 1}) {
              const SPEC_TYPE* z = MistNearestTaken(e, YMIN, dir);
              if (z == nullptr) continue;
              // Demoted when it lies lower than a taken neighbour by a tenth of the height: with
              // height 50, 105 against 100 gives 500 >= 500. The break keeps the charge to one
              // even if both neighbours qualify.
              if ((ye - y[z->ipoint0]) * 100 >= 10 * height) {
                e->code = kCodeNever;
                err += 1;
                break;
              }
            }
          }
        }
      }
      continue;
    }
    // The mirror of the YMIN branch, with the roles of the borders swapped and a run of three
    // needed instead of two.
    if (e->mark == YMAX) {
      st.has_extrema = true;
      ++lowers;
      const long ye = y[e->ipoint0];
      const long u = u_bord[ind[e->ipoint0]], d = d_bord[ind[e->ipoint0]];
      if (e->attr == 1) st.bottom = ye > st.bottom ? ye : st.bottom;
      const uint8_t was = e->code;
      if (e->code == kCodeNever) {
        if (ye < d) e->code = 'g';
        if (ye > d) e->code = 'e';
      } else if (e->code == kCodeOnLine) {
        e->code = kCodeTaken;
      }
      if ((was == kCodeNever && e->code != kCodeNever) || e->code == 'e' || e->code == 'g') {
        if (ye < d) ++above_l;
        if (ye > d) ++below_l;
      }
      if (e->code == 'g' && ye > u) {
        ++st.run_low;
        if (st.run_low >= 3 && extrs_open(low, e, YMAX, 2) == 1) {
          SPEC_TYPE* earlier = MistEarlierCoded(e, YMAX);
          e->code = kCodeOnLine;
          if (earlier != nullptr) earlier->code = kCodeOnLine;
          // The run passes 3 only when the third extremum was not open with its predecessor, and a
          // later hit then costs 1 instead of 2.
          err += st.run_low == 3 ? 2 : 1;
        }
      }
      if (e->code == 'g' && st.g_low >= 0) ++st.g_low;
      if (e->code == kCodeTaken || e->code == 'e' || e->code == kCodeOnLine ||
          (e->code == 0 && ye >= base_med)) {
        st.run_low = 0;
        st.g_low = -1;
      }
      if (e->code == kCodeTaken) {
        if (ye < u) {
          e->code = kCodeNever;
          err += 4;
        } else {
          const long h = ye - u;
          if (8 * h < spread || 2 * h < height) {
            for (int dir : {-1, 1}) {
              const SPEC_TYPE* z = MistNearestTaken(e, YMAX, dir);
              if (z == nullptr) continue;
              // Here the doubtful extremum is the one standing higher than its taken neighbour by
              // a tenth of the height.
              if ((y[z->ipoint0] - ye) * 100 >= 10 * height) {
                e->code = kCodeNever;
                err += 1;
                break;
              }
            }
          }
        }
      }
      continue;
    }
    // A stroke is judged only if at least one side collected 'g' extrema and was never blocked.
    if (e->mark != END || !st.has_extrema || (st.g_up <= 0 && st.g_low <= 0) || st.beg == nullptr) continue;
    const long w = long{st.box.right} - st.box.left, v = long{st.box.bottom} - st.box.top;
    // A small stroke near the word's right edge is not charged. With height 40, a stroke 18 high
    // qualifies when it is under 27 wide.
    if (st.box.right > word.right - s && v < height / 2 && w < v + v / 2) continue;
    const long ibeg = st.beg->ibeg, iend = e->iend;
    // Straight strokes and those matched by curve_com_or_brkt keep their codes. They can only set
    // high_mark, when a stroke at least as tall as wide ends in a YMAX more than a quarter of the
    // height above the lower border.
    if (straight_stroke(ibeg, iend, x, y, 5) != 0 || curve_com_or_brkt(low, e, ibeg, iend, 5, 16) != 0) {
      const SPEC_TYPE* last = e->prev;
      if (st.g_low > 0 && w <= v && last != nullptr && last->mark == YMAX &&
          long{d_bord[ind[last->ipoint0]]} - y[last->ipoint0] > (height + 2) / 4)
        high_mark = true;
      continue;
    }
    const long quarter = (base_med - upper_med + 2) / 4;
    // With upper_med 60 and base_med 100, the top must be above 80 + 12 = 92. Otherwise a nonzero
    // pass with a stroke taller than a quarter of the band, or more than two 'g' extrema, is
    // enough.
    const bool raise_top = st.g_up > 0 && (st.top < (4 * base_med) / 5 + upper_med / 5 ||
                                           (pass != 0 && quarter < st.bottom - st.top) || st.g_up > 2);
    // With the same medians, the bottom must lie below 45 + 25 = 70 and the top below 60, unless
    // one of the other two conditions holds.
    const bool raise_bottom =
        st.g_low > 0 && (((3 * upper_med) / 4 + base_med / 4 < st.bottom && upper_med < st.top) ||
                         (pass != 0 && quarter < st.bottom - st.top) || st.g_low > 2);
    // A side that needs no change starts as done, so the backward walk stops as soon as the wanted
    // ones are found. Among equal extrema the latest in the stroke is recoded.
    bool top_done = !raise_top, bottom_done = !raise_bottom;
    for (SPEC_TYPE* z = e->prev; z != nullptr && z != st.beg && !(top_done && bottom_done); z = z->prev) {
      if (!top_done && z->mark == YMIN && y[z->ipoint0] == st.top) {
        z->code = kCodeOnLine;
        err += 1;
        top_done = true;
      } else if (!bottom_done && z->mark == YMAX && y[z->ipoint0] == st.bottom) {
        z->code = kCodeOnLine;
        err += 1;
        bottom_done = true;
      }
    }
  }
  // Flags from the counts of extrema on the wrong side.
  if (above_u > 5 && above_u > n_upper + 1) {
    *up_flag = -1;
    // Only the excess is charged: 8 extrema above the border with n_upper 4 add 3.
    err += above_u - n_upper - 1;
  }
  // A single stroke at least as tall as it is wide skips these counts.
  if (word.right - word.left > word.bottom - word.top || strokes > 1) {
    // This test and the below_l one exclude each other through above_l, so *low_flag is set at
    // most once in this block.
    if (above_l > n_lower && below_l <= n_lower + 1) {
      *low_flag = 1;
      err += above_l - n_lower;
    }
    if (below_u > n_upper && above_u <= n_upper + 1) {
      *up_flag = 1;
      err += below_u - n_upper;
    }
    if (below_l > n_lower + 1 && above_l <= n_lower) {
      *low_flag = -1;
      err += below_l - n_lower - 1;
    }
    if (lowers > 4 && uppers > 4 && above_l > 1) {
      const long half = (long{word.right} - word.left) / 2;
      // No charge when the last entry of lower_list lies in the right half of the word. The
      // n_lower test guards the index.
      if (!(n_lower > 0 && lower_list[n_lower - 1].x >= word.right - half)) err += 2;
    }
  }
  // Against the line given in the control block.
  const long g = MistField(low, kMistGivenHeight), b = MistField(low, kMistGivenBase);
  const long cg = MistField(low, kMistHeightConfidence), cb = MistField(low, kMistBaseConfidence);
  // The fewer extrema back the measured line, the less confidence the given line needs to overrule
  // it: both values above 54 for k up to 1, above 74 for 2, above 89 for 3. From 4 on the
  // measurement stands.
  auto sure = [&](long k) {
    return (k < 4 && cg > 89 && cb > 89) || (k < 3 && cg > 74 && cb > 74) || (k < 2 && cg > 54 && cb > 54);
  };
  // The measured base lies above the given one by more than the given height. The tests from here
  // on may overwrite flags set from the counts.
  if (base_med < b - g && sure(n_lower)) {
    err += 3;
    *low_flag = -1;
  }
  // With a given height of 40 this fires below 82 / 5 = 16. It is skipped once *low_flag is -1.
  if (height < (2 * g + 2) / 5 && *low_flag != -1 && sure(n_upper)) {
    err += 3;
    *up_flag = -1;
  }
  if (b + g < base_med && sure(n_lower)) {
    err += 3;
    *low_flag = 1;
  }
  // Too tall means over two and a half times the given height: above 100 for 40.
  if (2 * g + g / 2 < height && sure(n_lower)) {
    err += 3;
    *up_flag = 1;
  }
  if (upper_med > b) {
    const bool both3 = n_upper > 3 && n_lower > 3, both2 = n_upper > 2 && n_lower > 2,
               both1 = n_upper > 1 && n_lower > 1;
    // Only the base confidence matters here, and below 55 nothing is charged. The higher it is,
    // the more extrema both sides need to escape the charge: more than 1, 2 or 3.
    if ((cb >= 90 && !both3) || (cb >= 75 && cb < 90 && !both2) || (cb >= 55 && cb < 75 && !both1)) {
      err += 5;
      *up_flag = -1;
    }
  }
  // The large charge needs a high mark in a short word where no counted extremum fell outside the
  // borders.
  if (below_l == 0 && above_u == 0 && high_mark && n_upper <= 5 && n_lower <= 5) err += 100;
  return err;
}
