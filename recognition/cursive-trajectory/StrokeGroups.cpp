// Stroke groups. The table holds at most `n_groups_max` strokes; a 51st stroke fails the rebuild
// before anything is written past the table.
#include "recognition/cursive-trajectory/StrokeGroups.h"

#include <cstring>

#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

// Fixes the last point of group k. The box needs the final range, so it is computed here, and in
// mode 1 alone.
void CloseGroup(low_type* low, int16_t k, int16_t iend, int16_t mode) {
  POINTS_GROUP& group = low->groups[k];
  group.iend = iend;
  if (mode == 1) GetTraceBox(low->x, low->y, group.ibeg, group.iend, &group.box);
}

}  // namespace

int InitGroupsBorder(low_type* low, int16_t mode) {
  std::memset(static_cast<void*>(low->groups), 0, sizeof(POINTS_GROUP) * low->n_groups_max);
  // The count stays 0 until every check has passed, so a failed rebuild shows no groups to
  // GetGroupNumber.
  low->n_groups = 0;
  if (low->ii < 1 || low->n_groups_max < 1 || low->y[0] != kPenUp) return 1;
  low->groups[0].ibeg = 1;
  int16_t k = 1;
  // With pen lifts at 0, 5 and 9 and `ii` 10, the groups are 1..4 and 6..8; the closing lift is
  // checked after the loop.
  for (int16_t i = 1; i <= low->ii - 2; ++i) {
    if (low->y[i] != kPenUp) continue;
    CloseGroup(low, k - 1, i - 1, mode);
    if (k >= low->n_groups_max) return 1;
    low->groups[k].ibeg = i + 1;
    ++k;
  }
  CloseGroup(low, k - 1, low->ii - 2, mode);
  if (low->y[low->ii - 1] != kPenUp) return 1;
  low->n_groups = k;
  return 0;
}

int ClearGroupsBorder(low_type* low) {
  int16_t old = low->n_groups;
  std::memset(static_cast<void*>(low->groups), 0, sizeof(POINTS_GROUP) * low->n_groups_max);
  low->n_groups = 0;
  // The answer tells whether the table was full before it was cleared.
  return old >= low->n_groups_max ? 1 : 0;
}

long GetGroupNumber(low_type* low, long i) {
  if (i >= 0 && i < low->ii && low->y[i] == kPenUp) return -2;
  for (long k = 0; k < low->n_groups; ++k)
    if (low->groups[k].ibeg <= i && i <= low->groups[k].iend) return k;
  return -1;
}

long IsPointCont(low_type* low, long i, uint8_t mark) {
  if (i < 0 || i >= low->ii || low->y[i] == kPenUp) return -2;
  // The first element in list order that has this mark and touches the point decides. An element
  // of a single point answers 3, since its beginning is tested before its end.
  for (long s = 0; s < low->len_specl; ++s) {
    const SPEC_TYPE& e = low->specl[s];
    if (e.mark != mark) continue;
    if (e.ibeg < i && i < e.iend) return 5;
    if (e.ibeg == i) return 3;
    if (e.iend == i) return 4;
  }
  return -2;
}
