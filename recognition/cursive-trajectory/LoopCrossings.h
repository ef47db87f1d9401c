// The crossing stage: what each place where the trace meets itself is. A crossing pair (two adjacent
// elements of mark 6: E, the later passage, then P = E->next, the earlier one) becomes a closed loop,
// an upper or lower loop, a thin arc, one of the compound shapes `_DUR_` and `_DDL_`, or a small loop
// on one side; stick crossings (pairs of mark 9) are decided first and the elements inside loops last.
#pragma once

#include <initializer_list>

#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/LowTypes.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

// The figures of one crossing under examination.
struct CrossInfoType {
  SPEC_TYPE* pcross;
  low_type* plow;
  SPEC_TYPE* plower_extr;
  int64_t cos_passages;
  _RECT box;
  int16_t dx, dy;
  int64_t max_loop_dx;
  int64_t x_cross, y_cross;
  int64_t parts_share;
  int64_t x_center, y_center;
  int64_t x_cross_pct, y_cross_pct;
};

// Codes of small loops: above, below, to the left and to the right of the crossing.
constexpr uint8_t kCodeSmallLoopUp = 29;
constexpr uint8_t kCodeSmallLoopDown = 30;
constexpr uint8_t kCodeSmallLoopLeft = 31;
constexpr uint8_t kCodeSmallLoopRight = 32;

// Runs the three steps: stick crossings, loops, the elements inside loops. Returns 0.
int lk_cross(low_type* low);
// Classifies every unclassified crossing pair. Returns 0.
int analize_circles(low_type* low);
void FillCrossInfo(low_type* low, SPEC_TYPE* e, CrossInfoType* info);
// The widest horizontal section of the loop i1..i2 around the apex ia (above the crossing for code
// 4, below it otherwise); *ileft and *iright get its ends, both ia when there is none.
int64_t GetMaxDxInGamma(long i1, long i2, long ia, const int16_t* x, const int16_t* y, uint8_t code,
                        long* ileft, long* iright);
// Whether the loop was rewritten as a thin shape (two arcs, or a `_DUR_`); its codes are then set.
bool Isgammathin(CrossInfoType* info, SPEC_TYPE* apex);
// 4 or 5 for an upper loop whose apex is drawn backward.
uint8_t Decision_GU_or_O_(CrossInfoType* info);
// The compound shapes: on success e takes the code (21 or 28) and its neighbours that form the shape
// may leave the list.
bool IsDUR(SPEC_TYPE* e, SPEC_TYPE* up, SPEC_TYPE* down, low_type* low);
bool IsShapeDUR(const SPEC_TYPE* w1, const SPEC_TYPE* w2, const SPEC_TYPE* w3, const SPEC_TYPE* down,
                const low_type* low);
bool is_DDL(SPEC_TYPE* e, SPEC_TYPE* up, low_type* low);

// The height zone of a y.
inline int16_t ZoneAtY(low_type* low, long y) {
  return HeightInLine(static_cast<int16_t>(y), low);
}
// The direction bits (16 forward, 32 backward) and the height zone of an element.
inline uint8_t CrossDirection(const SPEC_TYPE* e) {
  return static_cast<uint8_t>(e->attr & kDirectionMask);
}
inline uint8_t CrossZone(const SPEC_TYPE* e) {
  return static_cast<uint8_t>(e->attr & 0x0F);
}
inline void SetDirectionOf(SPEC_TYPE* e, uint8_t dir) {
  e->attr = static_cast<uint8_t>((e->attr & ~kDirectionMask) | dir);
}
inline bool RangesOverlap(const SPEC_TYPE* a, const SPEC_TYPE* b) {
  return a->ibeg <= b->iend && b->ibeg <= a->iend;
}
// Whether e is an element of one of the codes.
inline bool HasCode(const SPEC_TYPE* e, std::initializer_list<uint8_t> codes) {
  if (e == nullptr) return false;
  for (uint8_t c : codes)
    if (e->code == c) return true;
  return false;
}
// The greatest minus the least y of e's points; 0 when all are pen lifts.
inline long ElementYExtent(const low_type* low, const SPEC_TYPE* e) {
  int16_t top = 0, bottom = 0;
  yMinMax(e->ibeg, e->iend, low->y, &top, &bottom);
  return top > bottom ? 0 : long{bottom} - top;
}
// The list head: the only element without a predecessor.
inline bool IsListHead(const SPEC_TYPE* e) {
  return e != nullptr && e->prev == nullptr;
}
// A point of the trace that is no pen lift.
inline bool PointInTrace(const low_type* low, long i) {
  return i >= 0 && i < low->ii && low->y[i] != kPenUp;
}
// The slot stored right after e in the element array, or null past the slots in use.
inline SPEC_TYPE* StoredAfterSlot(low_type* low, const SPEC_TYPE* e) {
  const long index = e - low->specl;
  if (index < 1 || index + 1 >= low->len_specl) return nullptr;
  return &low->specl[index + 1];
}
// Whether the slot s holds a live element of the list.
inline bool IsLinkedSlot(const low_type* low, const SPEC_TYPE* s) {
  if (s == &low->specl[0]) return true;
  return s->prev != nullptr && s->prev->next == s;
}
// Breaks (1, 18, 19, 20) and delayed points and bars (16, 13).
inline bool IsBreakOrPointCode(const SPEC_TYPE* e) {
  return HasCode(e, {1, 13, 16, 18, 19, 20});
}
// Delayed points and bars.
inline bool IsDelayedElement(const SPEC_TYPE* e) {
  return e != nullptr && (e->code == _XT_ || e->code == _ST_);
}
inline long MidOf(const SPEC_TYPE* e) {
  return (e->ibeg + e->iend) / 2;
}

// Codes of this stage besides the named ones: a wide upper turn and a loop whose apex is below.
constexpr uint8_t kCodeWideUp = 2;
constexpr uint8_t kCodeLowerLoop = 6;
