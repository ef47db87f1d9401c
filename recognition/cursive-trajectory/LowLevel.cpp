// The low-level analysis entry: set-up of the work block, the base line and scaling, then the stages
// of the analysis in their fixed order and the conversion into xr elements. A stage that must succeed
// ends the analysis with result 1; every path frees both blocks (and the descriptor array).
//
// The point block, one allocation, in this order (max_points = trace points + 1):
//   xbuf      max_points x i16
//   ybuf      max_points x i16
//   groups    50 x POINTS_GROUP (12 bytes each)
//   special   50 x i16
//   buffers   4 x 3303 x i16 (resampled x, resampled y, trace index map, cleaning map)
#include "recognition/cursive-trajectory/LowLevel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recognition/cursive-trajectory/Angles.h"
#include "recognition/cursive-trajectory/Arcs.h"
#include "recognition/cursive-trajectory/Colons.h"
#include "recognition/cursive-trajectory/Crossings.h"
#include "recognition/cursive-trajectory/DelayedStrokes.h"
#include "recognition/cursive-trajectory/ElementSequence.h"
#include "recognition/cursive-trajectory/Extrema.h"
#include "recognition/cursive-trajectory/LetterSideExtrema.h"
#include "recognition/cursive-trajectory/LinePosition.h"
#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/LoopCrossings.h"
#include "recognition/cursive-trajectory/Loops.h"
#include "recognition/cursive-trajectory/Picture.h"
#include "recognition/cursive-trajectory/SideExtrema.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/SpeclOrder.h"
#include "recognition/cursive-trajectory/StrokeDescriptors.h"
#include "recognition/cursive-trajectory/StrokeGroups.h"
#include "recognition/cursive-trajectory/TraceFilters.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"
#include "recognition/cursive-trajectory/XrExchange.h"

// Only entries 0, 5 and 6 are read here. Entry 0 is 10, which makes h * const1[0] / 10 in
// BaselineAndScale equal to h.
const int16_t const1[25] = {10, 4,  260, 1,  1, 8,  10, 35, 30, 35, 12, 2, 32,
                            8,  14, 25,  32, 6, 10, 35, 12, 2,  10, 35, 8};

namespace {

// Offsets into the control block, read and written through RCGetH and RCSetH.
constexpr unsigned long kRCFlags = 144;
constexpr unsigned long kRCWritingKind = 146;
constexpr unsigned long kRCLineMode = 148;
constexpr unsigned long kRCSlope = 172;
constexpr unsigned long kRCLineStep = 224;
constexpr unsigned long kRCHeightConfidence = 230;
constexpr unsigned long kRCBaseConfidence = 232;
// Low byte of offset 144: bit 0 the line is given, bit 6 stop after the base line.
constexpr unsigned kLineGiven = 0x01;
constexpr unsigned kBaselineOnly = 0x40;
constexpr long kMostTracePoints = kLowBufferSize - 1;
constexpr int16_t kTabletLimit = 16383;
constexpr int16_t kDescriptorCount = 200;

// -1 until the environment has been looked up; afterwards 0 or 1, so a later change of the
// variable has no effect.
int gTracingCursive = -1;

// The count is taken as a signed 16-bit value: 40000 comes out as -25536, which low_level turns
// away with its n < 3 test.
long PointCount(rc_type* rc) {
  return static_cast<int16_t>(RCGetH(rc, kRCPointCount));
}

// Fills xbuf and ybuf and leaves the pointers x and y alone. There is no bound check, so n may not
// exceed max_points.
void CopyTrace(low_type* low, const PS_point_type* trace, long n) {
  for (long i = 0; i < n; ++i) {
    low->xbuf[i] = trace[i].x;
    low->ybuf[i] = trace[i].y;
  }
}

// Carves the point block into its arrays.
void LayOutPointBlock(low_type* low, int16_t* block, int16_t nbuf, int16_t bufsize) {
  // The arrays own nothing: they all point into the one block and die with it. The sizes used here
  // must match the sum in LowAlloc, or the last buffer would run past the end.
  uint8_t* at = reinterpret_cast<uint8_t*>(block);
  low->xbuf = reinterpret_cast<int16_t*>(at);
  at += sizeof(int16_t) * low->max_points;
  low->ybuf = reinterpret_cast<int16_t*>(at);
  at += sizeof(int16_t) * low->max_points;
  low->groups = reinterpret_cast<POINTS_GROUP*>(at);
  at += sizeof(POINTS_GROUP) * low->n_groups_max;
  low->special = reinterpret_cast<int16_t*>(at);
  at += sizeof(int16_t) * low->n_special_max;
  for (int16_t k = 0; k < nbuf && k < kLowBufferCount; ++k) {
    low->buffers[k].buf = reinterpret_cast<int16_t*>(at);
    low->buffers[k].size = bufsize;
    at += sizeof(int16_t) * bufsize;
  }
}

// Used on every way out of low_level once preparation has begun, including those where sds_control
// is still null. The descriptors go first, while `low` still refers to them; the other two calls
// skip null pointers and reset what they free.
void FreeBlocks(low_type* low, int16_t** pblock) {
  DestroySDS(low);
  low_dealloc(pblock);
  DeallocSpecl(&low->specl);
}

}  // namespace

bool TracingCursive() {
  if (gTracingCursive < 0) gTracingCursive = std::getenv("VELTOR_TRACE_CURSIVE") != nullptr ? 1 : 0;
  return gTracingCursive == 1;
}

// The same sum as in LowAlloc with the fixed counts filled in: 100 points need 400 + 600 + 100 +
// 26,424 = 27,524 bytes.
unsigned long LowPointBlockSize(long maxPoints) {
  return sizeof(int16_t) * 2 * maxPoints + sizeof(POINTS_GROUP) * kGroupsMax + sizeof(int16_t) * kSpecialMax +
         sizeof(int16_t) * kLowBufferCount * kLowBufferSize;
}

bool TraceWithinTablet(const PS_point_type* trace, long count) {
  // The last point is left out because low_level overwrites its y with a pen lift. Existing pen
  // lifts are passed over with their x unchecked.
  for (long i = 0; i + 1 < count; ++i) {
    const PS_point_type& p = trace[i];
    if (p.y == kPenUp) continue;
    if (p.y < kPenUp || p.y > kTabletLimit || p.x > kTabletLimit) return false;
  }
  return true;
}

// Narrowed back to 16 bits, so n must stay below 32767; PrepareLowData does its own sum in full
// width.
int16_t MaxPointsGrown(int16_t n) {
  return static_cast<int16_t>(n + 1);
}

void SetXYToInitial(low_type* low) {
  low->x = low->xbuf;
  low->y = low->ybuf;
}

// Writes through x and y, so SetXYToInitial must have run first. The trace is kept by pointer, not
// copied, and has to outlive the analysis because later stages read p_trace.
void FillLowDataTrace(low_type* low, PS_point_type* trace) {
  low->ii = static_cast<int16_t>(PointCount(low->rc));
  for (long i = 0; i < low->ii; ++i) {
    low->x[i] = trace[i].x;
    low->y[i] = trace[i].y;
  }
  if (low->ii > 1 && low->y[low->ii - 1] != kPenUp) low->y[low->ii - 1] = kPenUp;
  low->p_trace = trace;
}

void GetLowDataRect(low_type* low) {
  // An empty trace would give GetTraceBox a last index of -1, so it gets the fixed empty box
  // instead.
  if (low->ii < 1) {
    low->box = _RECT{kEmptyBoxLow, kEmptyBoxLow, kEmptyBoxHigh, kEmptyBoxHigh};
    return;
  }
  GetTraceBox(low->x, low->y, 0, low->ii - 1, &low->box);
}

// Reads max_points, n_groups_max and n_special_max, which must be set beforehand. Returns 1 on
// failure and then leaves *pblock as it was.
int LowAlloc(int16_t** pblock, int16_t nbuf, int16_t bufsize, low_type* low) {
  unsigned long size = sizeof(int16_t) * 2 * low->max_points + sizeof(POINTS_GROUP) * low->n_groups_max +
                       sizeof(int16_t) * low->n_special_max + sizeof(int16_t) * nbuf * bufsize;
  auto* block = static_cast<int16_t*>(HWRMemoryAlloc(size));
  if (block == nullptr) return 1;
  *pblock = block;
  LayOutPointBlock(low, block, nbuf, bufsize);
  return 0;
}

void low_dealloc(int16_t** pblock) {
  if (*pblock != nullptr) HWRMemoryFree(*pblock);
  *pblock = nullptr;
}

bool AllocSpecl(SPEC_TYPE** pspecl, int16_t n) {
  *pspecl = static_cast<SPEC_TYPE*>(HWRMemoryAlloc(sizeof(SPEC_TYPE) * n));
  return *pspecl != nullptr;
}

void DeallocSpecl(SPEC_TYPE** pspecl) {
  if (*pspecl != nullptr) HWRMemoryFree(*pspecl);
  *pspecl = nullptr;
}

// Returns 1 for success and 0 for failure, the reverse of the stages below. *pblock must be null
// or a live block on entry, because the first failure path already frees it.
int PrepareLowData(low_type* low, PS_point_type*, rc_type* rc, int16_t** pblock) {
  // Clearing comes before anything else, so that FreeBlocks finds null pointers for whatever was
  // never allocated.
  std::memset(static_cast<void*>(low), 0, sizeof(*low));
  low->rc = rc;
  if (!AllocSpecl(&low->specl, kSpeclMax)) {
    low_dealloc(pblock);
    return 0;
  }
  low->len_specl_max = kSpeclMax;
  // The count plus one in full width: a count of 32767 must not wrap past the limit.
  long n = PointCount(rc) + 1;
  // Since n already includes the extra slot, at most 3302 trace points are accepted. The element
  // array stays allocated on this return and is released by the caller's FreeBlocks.
  if (n > kLowBufferSize || n < 1) return 0;
  low->max_points = static_cast<int16_t>(n);
  low->n_special_max = kSpecialMax;
  low->n_groups_max = kGroupsMax;
  low->extr_stop_group = 32767;
  *pblock = nullptr;
  if (LowAlloc(pblock, kLowBufferCount, kLowBufferSize, low) != 0) {
    *pblock = nullptr;
    DeallocSpecl(&low->specl);
    return 0;
  }
  return 1;
}

// The filter and the search for extrema scale with the height of the writing: h is a sixteenth of
// the box, at least 2. A box 320 high gives h 20.
int BaselineAndScale(low_type* low) {
  rc_type* rc = low->rc;
  RCSetH(rc, kRCLineMode, 0);
  int16_t h = static_cast<int16_t>((low->box.bottom - low->box.top) / 16);
  if (h < 2) h = 2;
  Errorprov(low);
  if (Filt(low, static_cast<int16_t>(h * const1[0] / 10), 0) != 0) return 1;
  RCSetH(rc, kRCLineStep, const1[5]);
  // With the line supplied by the caller, both confidences are set to full and the extremum pass
  // is left out; the line step then stays at const1[5].
  if ((RCGetH(rc, kRCFlags) & kLineGiven) != 0) {
    RCSetH(rc, kRCHeightConfidence, 100);
    RCSetH(rc, kRCBaseConfidence, 100);
  } else {
    // Eight tenths of h, and half as much again: h 20 gives 16 + 8 = 24. The smallest h, 2, gives
    // 1 and is raised to 2. The value is also stored as the line step for the stages that follow.
    int16_t depth = static_cast<int16_t>(h * const1[5] / 10);
    depth = static_cast<int16_t>(depth + depth / 2);
    if (depth < 2) depth = 2;
    if (depth == const1[5]) depth = 7;
    if (InitGroupsBorder(low, 0) != 0) return 1;
    InitSpecl(low, low->len_specl_max);
    if (Extr(low, depth, UNDEF, UNDEF, UNDEF, 0, 2) != 0) return 1;
    RCSetH(rc, kRCLineStep, depth);
  }
  // The pen-up cleaning compacted xbuf and ybuf in place: the line stage reads the trace again, in
  // the numbering its maps and borders use.
  SetXYToInitial(low);
  low->ii = static_cast<int16_t>(PointCount(rc));
  CopyTrace(low, low->p_trace, low->ii);
  if (low->ii > 1 && low->y[low->ii - 1] != kPenUp) low->y[low->ii - 1] = kPenUp;
  return transfrmN(low) != 0 ? 1 : 0;
}

// Runs the stages on one shared `low`, each working on the points and elements left by those
// before, so the order is fixed. A first set of extrema serves the picture stage and Surgeon; the
// list is then built on by the second Extr call, from which the loops, angles and crossings are
// worked out.
int AnalyzeLowData(low_type* low, PS_point_type* trace) {
  rc_type* rc = low->rc;
  // The stage that ends the analysis is named on the trace switch.
  auto failed = [](const char* stage) {
    if (TracingCursive()) std::fprintf(stderr, "[cursive] %s failed\n", stage);
    return 1;
  };
  GetLowDataRect(low);
  Errorprov(low);
  if (PreFilt(const1[0], low) != 0) return failed("PreFilt");
  if (InitGroupsBorder(low, 1) != 0) return failed("InitGroupsBorder");
  DefLineThresholds(low);
  InitSpecl(low, low->len_specl_max);
  Extr(low, const1[5], const1[6], const1[6], static_cast<int16_t>(const1[5] / 2), 0, 7);
  OperateSpeclArray(low);
  if (Sort_specl(low->specl, low->len_specl) != 0) return failed("Sort_specl");
  if (InitGroupsBorder(low, 1) != 0) return failed("InitGroupsBorder");
  if (Pict(low) != 0) return failed("Pict");
  Surgeon(low);
  if (Filt(low, 10, 1) != 0) return failed("Filt");
  if (InitGroupsBorder(low, 1) != 0) return failed("InitGroupsBorder");
  // Puts the caller's coordinates back into xbuf and ybuf, over whatever the filtering left there,
  // before the second extremum pass.
  CopyTrace(low, trace, PointCount(rc));
  if (Extr(low, const1[5], UNDEF, UNDEF, UNDEF, 5, 2) != 0) return failed("Extr");
  bool lineGiven = (RCGetH(rc, kRCFlags) & kLineGiven) != 0;
  // Has to be settled before Circle, which hands the slope to Clash_my. When the line is given or
  // the writing kind is 2 it is 0, and the loop search then compares horizontal distances
  // uncorrected.
  low->slope = !lineGiven && RCGetH(rc, kRCWritingKind) != 2 ? measure_slope(low) : 0;
  if (Circle(low) != 0) return failed("Circle");
  if (angl(low) != 0) return failed("angl");
  // FindSideExtr and PostFindSideExtr report failure with 0, unlike the stages around them, hence
  // the reversed test.
  if (FindSideExtr(low) == 0) return failed("FindSideExtr");
  if (Cross(low) != 0) return failed("Cross");
  if (Clear_specl(low->specl, low->len_specl) != 0) return failed("Clear_specl");
  if (lk_begin(low) != 0) return failed("lk_begin");
  lk_cross(low);
  lk_duga(low);
  Adjust_I_U(low);
  if (xt_st_zz(low) != 0) return failed("xt_st_zz");
  if (RestoreColons(low) != 0) return failed("RestoreColons");
  if (PostFindSideExtr(low) == 0) return failed("PostFindSideExtr");
  return 0;
}

int low_level(PS_point_type* trace, xrdata_type* xrdata, rc_type* rc) {
  if (trace == nullptr || xrdata == nullptr || rc == nullptr) return 1;
  const long n = PointCount(rc);
  if (n < 3) return 1;
  // Cleared before any stage can fail, so the failures below leave an empty result.
  xrdata->len = 0;
  low_type low;
  int16_t* block = nullptr;
  // Lives on this stack frame and is only lent to `low` through sds_control, so FreeBlocks has to
  // run before the function returns.
  _SDS_CONTROL_TYPE descriptors{0, 0, -2, nullptr};
  if (PrepareLowData(&low, trace, rc, &block) == 0) {
    FreeBlocks(&low, &block);
    return 1;
  }
  // Coordinates far beyond any tablet would overflow the stages' 32-bit products.
  if (!TraceWithinTablet(trace, n)) {
    FreeBlocks(&low, &block);
    return 1;
  }
  SetXYToInitial(&low);
  low.ii = static_cast<int16_t>(n);
  CopyTrace(&low, trace, n);
  if (n != 1 && low.y[n - 1] != kPenUp) low.y[n - 1] = kPenUp;
  low.p_trace = trace;
  GetLowDataRect(&low);
  low.slope = static_cast<int16_t>(RCGetH(rc, kRCSlope));
  if (BaselineAndScale(&low) != 0) {
    FreeBlocks(&low, &block);
    return 1;
  }
  // With the base line alone requested, the call succeeds with no elements: len stays 0, and the
  // slope is still written back.
  if ((RCGetH(rc, kRCFlags) & kBaselineOnly) == 0) {
    low.sds_control = &descriptors;
    // Evaluated left to right, so a failure stops the rest: CreateSDS signals it with 0, the other
    // two with a nonzero value. len is reset afterwards because exchange may have begun to fill
    // the output.
    if (CreateSDS(&low, kDescriptorCount) == 0 || AnalyzeLowData(&low, trace) != 0 ||
        exchange(&low, xrdata) != 0) {
      xrdata->len = 0;
      FreeBlocks(&low, &block);
      return 1;
    }
  }
  // Reached only on success; a failed analysis leaves the caller's slope as it was passed in.
  RCSetH(rc, kRCSlope, low.slope);
  FreeBlocks(&low, &block);
  return 0;
}
