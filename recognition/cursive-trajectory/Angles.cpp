// Angles: a point is examined where the points 6 before and 6 after it lie close together (the trace
// folds back within a short stretch); a run of examined points whose turn (the cosine between the
// vectors to the points 4 before and 4 after) is 127 degrees or sharper becomes one angle, its apex at
// the sharpest point.
#include "recognition/cursive-trajectory/Angles.h"

#include "recognition/cursive-trajectory/LineGeometry.h"
#include "recognition/cursive-trajectory/Specl.h"

namespace {

constexpr int16_t kAngleExcluded = 32767;
// Points left out at each end of the trace, and on each side of a pen lift.
constexpr int kAngleEndMargin = 13;
constexpr int kAngleLiftMargin = 6;
// The fewest points in which an angle is looked for.
constexpr int kAngleMinPoints = 22;
// Largest squared distance between the points 6 before and 6 after a point that is examined.
constexpr long kAngleCloseness = 1000;
// Smallest cosine (hundredths) of a turn that counts as an angle.
constexpr long kAngleMinCosine = -60;
// Reach of the vectors that measure the turn and the direction.
constexpr int kAngleArm = 4;

void ExcludeAngleRange(int16_t* scratch, long size, long first, long last) {
  if (first < 0) first = 0;
  if (last >= size) last = size - 1;
  for (long i = first; i <= last; ++i)
    scratch[i] = kAngleExcluded;
}

}  // namespace

uint8_t angle_direction(int16_t dx, int16_t dy, int16_t) {
  const long a = static_cast<long>(dx) * 373 / 100;
  const long vy = dy;
  if (a + vy > 0) return a <= vy ? kAngleInsideBelow : kAngleInsideRight;
  return a > vy ? kAngleInsideAbove : kAngleInsideLeft;
}

int store_angle(low_type* low, int16_t apex, int16_t k, int16_t first, int16_t last, int16_t c) {
  if (first == last) return 0;
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  // The vector from the apex to the middle of the two arms points into the angle.
  const long mx = (static_cast<long>(x[apex - k]) + x[apex + k]) / 2;
  const long my = (static_cast<long>(y[apex - k]) + y[apex + k]) / 2;
  const uint8_t dir = angle_direction(static_cast<int16_t>(mx - x[apex]), static_cast<int16_t>(my - y[apex]));
  if (first + 1 >= last && (dir == kAngleInsideBelow || dir == kAngleInsideAbove)) return 0;
  return Mark(low, ANGLE, 0, c < 0 ? 1 : 0, dir, first, last, apex, UNDEF);
}

int angl(low_type* low) {
  int16_t* scratch = low->buffers[3].buf;
  const long size = low->buffers[3].size;
  for (long i = 0; i < size; ++i)
    scratch[i] = 0;
  const long ii = low->ii;
  if (ii < kAngleMinPoints || ii >= size) return 0;
  const int16_t* x = low->x;
  const int16_t* y = low->y;

  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr; e = e->next)
    if (e->mark == HATCH || e->mark == DOT) ExcludeAngleRange(scratch, ii + 1, e->ibeg, e->iend);
  ExcludeAngleRange(scratch, size, 0, kAngleEndMargin - 1);
  ExcludeAngleRange(scratch, size, ii - (kAngleEndMargin - 1), ii);
  for (long k = kAngleLiftMargin; k <= ii - kAngleLiftMargin; ++k)
    if (y[k] == kPenUp) ExcludeAngleRange(scratch, size, k - kAngleLiftMargin, k + kAngleLiftMargin);

  bool open = false;
  bool examined = false;
  int16_t first = 0;
  int16_t apex = 0;
  long cmax = 0;
  auto closeRun = [&](long k) {
    open = false;
    return store_angle(low, apex, kAngleArm, first, static_cast<int16_t>(k - 1), static_cast<int16_t>(cmax));
  };
  for (long k = 0; k <= ii - kAngleLiftMargin; ++k) {
    bool close = false;
    if (scratch[k] != kAngleExcluded) {
      const long dx = static_cast<long>(x[k + kAngleLiftMargin]) - x[k - kAngleLiftMargin];
      const long dy = static_cast<long>(y[k + kAngleLiftMargin]) - y[k - kAngleLiftMargin];
      close = dx * dx + dy * dy <= kAngleCloseness;
    }
    if (!close) {
      if (!examined) continue;
      examined = false;
      if (open && closeRun(k) != 0) return 1;
      continue;
    }
    const long c = cos_pointvect(x[k], y[k], x[k - kAngleArm], y[k - kAngleArm], x[k], y[k], x[k + kAngleArm],
                                 y[k + kAngleArm]);
    examined = true;
    if (!open) {
      if (c >= kAngleMinCosine) {
        open = true;
        first = apex = static_cast<int16_t>(k);
        cmax = c;
      }
      continue;
    }
    if (c > cmax) {
      cmax = c;
      apex = static_cast<int16_t>(k);
    }
    if (c < kAngleMinCosine && closeRun(k) != 0) return 1;
  }
  return 0;
}
