// Extremum extraction. An extremum's zone is the run of points around it that stays within the depth
// of its value; its point is the middle of its flat top or bottom. A full element array ends a run of
// `Extr` with everything it appended dropped again.
#include "recognition/cursive-trajectory/Extrema.h"

#include <cstdlib>

#include "recognition/cursive-trajectory/Specl.h"

namespace {

// 64-bit products: a general projection's factors are any 16-bit values.
int32_t Project(const low_type* low, const _ENVIRONS& env, long j) {
  if (env.d == 0) return 0;
  return static_cast<int32_t>((int64_t{env.a} * low->x[j] + int64_t{env.b} * low->y[j]) / env.d);
}

struct FoundExtremum {
  bool found;
  uint8_t mark;
  int16_t ibeg;
  int16_t iend;
  int16_t point;
};

// Tests point i for an extremum of the projection; `lastMark` keeps maxima and minima alternating.
FoundExtremum TestExtremumAt(const low_type* low, const _ENVIRONS& env, uint8_t lastMark, long i) {
  FoundExtremum none{false, 0, 0, 0, 0};
  const long ibeg = env.ibeg, iend = env.iend, depth = env.depth;
  int32_t c = Project(low, env, i);
  // The range's end points are tried without the neighbour comparison, which would read outside
  // the range. Inside, equal neighbours pass as well, so points of a plateau are tried.
  bool candidate = i == ibeg || i == iend;
  if (!candidate) {
    int32_t before = Project(low, env, i - 1), after = Project(low, env, i + 1);
    candidate = (c >= after && c >= before) || (c <= after && c <= before);
  }
  if (!candidate) return none;
  // jl and jr stop at the nearest points that differ from c by depth or more, in either direction.
  // With depth 5 and values 0, 3, 8, 6, 2, the point 8 stops at 3 and at 2, both lower, so it is a
  // maximum whose zone is 8, 6.
  long jl = i - 1;
  while (jl >= ibeg && std::abs(c - Project(low, env, jl)) < depth)
    --jl;
  long jr = i + 1;
  while (jr <= iend && std::abs(c - Project(low, env, jr)) < depth)
    ++jr;
  // A side that runs off the range passes either test, but both sides may not: a range that stays
  // within depth of c has no extremum there.
  bool leftOff = jl<ibeg, rightOff = jr> iend;
  int32_t fl = leftOff ? 0 : Project(low, env, jl);
  int32_t fr = rightOff ? 0 : Project(low, env, jr);
  bool isMax =
      (leftOff || fl < c) && (rightOff || fr < c) && !(leftOff && rightOff) && lastMark != env.mark_max;
  bool isMin =
      (leftOff || fl > c) && (rightOff || fr > c) && !(leftOff && rightOff) && lastMark != env.mark_min;
  if (!isMax && !isMin) return none;
  // The extremum point: the first zone point beyond c and beyond every zone value before it.
  long b = i;
  int32_t seen = 0;
  for (long j = jl + 1; j <= jr - 1; ++j) {
    int32_t f = Project(low, env, j);
    bool beyond = isMax ? f > c && (j == jl + 1 || f > seen) : f < c && (j == jl + 1 || f < seen);
    if (beyond) {
      b = j;
      break;
    }
    if (j == jl + 1 || (isMax ? f > seen : f < seen)) seen = f;
  }
  int32_t v = Project(low, env, b);
  // The run is counted to the right of b. Four equal values starting at point 10 give point 11,
  // the lower of the two middle ones.
  long run = 1;
  while (b + run <= iend && Project(low, env, b + run) == v)
    ++run;
  long mid = b + (run - 1) / 2;
  long zoneBegin = jl + 1, zoneEnd = jr - 1;
  // The first zone was measured around c. When the point moves, the zone is measured again around
  // v, now in one direction only: values beyond v stay inside it.
  if (mid != i) {
    long left = mid - 1;
    while (left >= ibeg && (isMax ? v - Project(low, env, left) : Project(low, env, left) - v) < depth)
      --left;
    long right = mid + 1;
    while (right <= iend && (isMax ? v - Project(low, env, right) : Project(low, env, right) - v) < depth)
      ++right;
    zoneBegin = left + 1;
    zoneEnd = right - 1;
  }
  return FoundExtremum{true, isMax ? env.mark_max : env.mark_min, static_cast<int16_t>(zoneBegin),
                       static_cast<int16_t>(zoneEnd), static_cast<int16_t>(mid)};
}

// Attaches the stroke's ends to its outermost extrema of one kind: the later-ending of the last
// maximum and minimum takes the stroke's end, the earlier-beginning of the first ones its begin.
void AttachStrokeEnds(low_type* low, int16_t ibeg, int16_t iend, uint8_t markMax, uint8_t markMin) {
  SPEC_TYPE *lastMax = nullptr, *lastMin = nullptr, *firstMax = nullptr, *firstMin = nullptr;
  // The walk goes backward to the stroke's BEG, so the first element met of a kind is the stroke's
  // last one, and the last met is its first.
  for (SPEC_TYPE* e = &low->specl[low->last_specl]; e != nullptr && e->mark != BEG && e->prev != nullptr;
       e = e->prev) {
    if (e->mark == markMax) {
      if (lastMax == nullptr) lastMax = e;
      firstMax = e;
    } else if (e->mark == markMin) {
      if (lastMin == nullptr) lastMin = e;
      firstMin = e;
    }
  }
  // Nothing is extended when one kind is missing or when either extremum already reaches the
  // stroke's end. The begin is handled the same way below.
  if (lastMax != nullptr && lastMin != nullptr && lastMax->iend < iend && lastMin->iend < iend)
    (lastMin->iend >= lastMax->iend ? lastMin : lastMax)->iend = iend;
  if (firstMax != nullptr && firstMin != nullptr && firstMax->ibeg > ibeg && firstMin->ibeg > ibeg)
    (firstMin->ibeg <= firstMax->ibeg ? firstMin : firstMax)->ibeg = ibeg;
}

bool IsSpecialStroke(low_type* low, const POINTS_GROUP& group, int16_t& searchFrom) {
  for (int16_t j = searchFrom; j < low->n_special; ++j) {
    int16_t slot = low->special[j];
    if (slot < 0 || slot >= low->len_specl_max) continue;
    const SPEC_TYPE& e = low->specl[slot];
    if (e.ibeg == group.ibeg && e.iend == group.iend) {
      // The search for the next group resumes at this entry, so the special list has to follow the
      // order of the groups.
      searchFrom = j;
      return true;
    }
  }
  return false;
}

}  // namespace

// The mark of the list's last element decides which kind may come next, so a found templ must be
// appended before the next point is tested.
void DirectExtr(low_type* low, _ENVIRONS* env, SPEC_TYPE* templ, int16_t i) {
  InitSpeclElement(templ);
  FoundExtremum found = TestExtremumAt(low, *env, low->specl[low->last_specl].mark, i);
  if (!found.found) return;
  templ->mark = found.mark;
  templ->ibeg = found.ibeg;
  templ->iend = found.iend;
  templ->ipoint0 = found.point;
  templ->ipoint1 = UNDEF;
}

// Appends the extrema of one projection: x for kind 1, y for 2, (x + y) / 2 for 4. Kind 8 uses (x
// - y) / 2 and, at points where that finds nothing, (2x - y) / 3. It returns 1 for another kind or
// a full array; elements appended before a failure stay until Extr drops them.
int BigExtr(low_type* low, int16_t ibeg, int16_t iend, int16_t kind, int16_t depth) {
  _ENVIRONS env{ibeg, iend, depth, 0, 0, 1, 0, 0};
  switch (kind) {
    case 1:
      env.a = 1, env.mark_max = XMAX, env.mark_min = XMIN;
      break;
    case 2:
      env.b = 1, env.mark_max = YMAX, env.mark_min = YMIN;
      break;
    case 4:
      env.a = 1, env.b = 1, env.d = 2, env.mark_max = D1MAX, env.mark_min = D1MIN;
      break;
    case 8:
      env.mark_max = D2MAX, env.mark_min = D2MIN;
      break;
    default:
      return 1;
  }
  int16_t lenAtEntry = low->len_specl;
  if (kind == 8) {
    for (long i = ibeg; i <= iend;) {
      _ENVIRONS first{ibeg, iend, depth, 1, -1, 2, D2MAX, D2MIN};
      SPEC_TYPE templ;
      DirectExtr(low, &first, &templ, static_cast<int16_t>(i));
      if (templ.mark == EMPTY) {
        _ENVIRONS second{ibeg, iend, depth, 2, -1, 3, D2MAX, D2MIN};
        DirectExtr(low, &second, &templ, static_cast<int16_t>(i));
      }
      if (templ.mark != EMPTY && templ.iend >= i) {
        if (low->len_specl > kSpeclAppendLimit || MarkSpecl(low, &templ) != 0) return 1;
        i = (templ.iend > i ? templ.iend : i) + 1;
      } else {
        ++i;
      }
    }
  } else {
    // After a BEG or a mark of another projection, a maximum or a minimum may come first; from
    // then on they alternate.
    uint8_t lastMark = low->specl[low->last_specl].mark;
    for (long i = ibeg; i <= iend;) {
      FoundExtremum found = TestExtremumAt(low, env, lastMark, i);
      if (!found.found) {
        ++i;
        continue;
      }
      if (low->len_specl > kSpeclAppendLimit) return 1;
      if (Mark(low, found.mark, 0, 0, 0, found.ibeg, found.iend, found.point, UNDEF) != 0) return 1;
      lastMark = found.mark;
      // A zone recomputed around a plateau's middle may end before i: the walk never goes back.
      i = (found.iend > i ? found.iend : i) + 1;
    }
  }
  if (low->len_specl > lenAtEntry) AttachStrokeEnds(low, ibeg, iend, env.mark_max, env.mark_min);
  return 0;
}

// Each stroke gets a BEG, its extrema one projection after another (y, x, then the diagonals) and
// an END, so within a stroke the elements are not ordered along the trace as a whole. Strokes that
// match a special element's ends are skipped.
int Extr(low_type* low, int16_t depth2, int16_t depth1, int16_t depth4, int16_t depth8, int16_t passes,
         int16_t flags) {
  if (low->n_groups <= 0) {
    low->extr_stop_group = 0;
    return 1;
  }
  int16_t lenAtEntry = low->len_specl, lastAtEntry = low->last_specl;
  int16_t specialFrom = 0;
  for (int16_t k = 0; k < low->n_groups; ++k) {
    const POINTS_GROUP group = low->groups[k];
    if (IsSpecialStroke(low, group, specialFrom)) continue;
    bool failed = low->len_specl > kSpeclAppendLimit ||
                  Mark(low, BEG, 0, 0, 0, group.ibeg, group.ibeg, group.ibeg, group.ibeg) != 0;
    if (!failed && (flags & 2) != 0) {
      int16_t before = low->len_specl;
      // The y pass is repeated with a smaller depth while it appends nothing: depth2 = 12 with
      // passes = 3 tries 12, 6, 4 and 3. The depth is never below 2, and a quotient below 2 makes
      // that try the last.
      for (int t = 0; !failed && low->len_specl == before && t <= passes;) {
        int q = depth2 / (t + 1);
        int16_t depth = static_cast<int16_t>(q > 2 ? q : 2);
        t = q < 2 ? passes + 1 : t + 1;
        failed = BigExtr(low, group.ibeg, group.iend, 2, depth) != 0;
      }
    }
    if (!failed && (flags & 1) != 0) failed = BigExtr(low, group.ibeg, group.iend, 1, depth1) != 0;
    if (!failed && (flags & 4) != 0) failed = BigExtr(low, group.ibeg, group.iend, 4, depth4) != 0;
    if (!failed && (flags & 12) != 0) failed = BigExtr(low, group.ibeg, group.iend, 8, depth8) != 0;
    if (!failed)
      failed = low->len_specl > kSpeclAppendLimit ||
               Mark(low, END, 0, 0, 0, group.iend, group.iend, group.iend, group.iend) != 0;
    if (failed) {
      // Restoring the saved ends also drops the strokes completed earlier in this call. The next
      // pointer must be cut too, because walks over the list follow next and would still reach the
      // dropped elements.
      low->extr_stop_group = k;
      low->len_specl = lenAtEntry;
      low->last_specl = lastAtEntry;
      low->specl[lastAtEntry].next = nullptr;
      return 1;
    }
  }
  return 0;
}
