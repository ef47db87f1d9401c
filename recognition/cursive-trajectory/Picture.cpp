// The picture stage. The stick list lives only while the stage runs; the descriptors' indices are
// mapped back to the unfiltered trace only when the stage succeeds. Stroke k's element names stroke
// k - 1 in `ipoint0` (-2 for the first, and after a stroke that was cut after its bar).
#include "recognition/cursive-trajectory/Picture.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/Dots.h"
#include "recognition/cursive-trajectory/Hatching.h"
#include "recognition/cursive-trajectory/InStroke.h"
#include "recognition/cursive-trajectory/RangeTests.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/StraightStrokes.h"
#include "recognition/cursive-trajectory/StrokeDescriptors.h"
#include "recognition/cursive-trajectory/StrokeGroups.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

constexpr int kPcHeights = 11;
// Value of a stroke element's `other` once its bar has been cut off. PcStroke then treats the next
// group as the rest of that stroke: it gets no predecessor in `ipoint0` and skips the bar tests.
constexpr int16_t kPcCut = 2;

_SDS_TYPE PcDescribe(low_type* low, long first, long last) {
  _SDS_TYPE record;
  std::memset(static_cast<void*>(&record), 0, sizeof(record));
  record.ibeg = static_cast<int16_t>(first);
  record.iend = static_cast<int16_t>(last);
  int16_t px, py;
  iMostFarDoubleSide(low->x, low->y, &record, &px, &py, 1);
  return record;
}

bool PcIsExtremum(const SPEC_TYPE& e) {
  return e.mark == YMIN || e.mark == YMAX;
}

// Builds the stick list from the extremum pairs of the SPECL array.
void PcSelectSticks(low_type* low) {
  // The scan follows array order, not the links. A slot counts only when VertStickBorders accepts
  // the pair, so the slot of a rejected pair is cleared and used again.
  low->n_sdb = 0;
  for (int16_t s = 2; s < low->len_specl && low->n_sdb < kPictMaxSticks; ++s) {
    if (!PcIsExtremum(low->specl[s])) continue;
    POINTS_GROUP& entry = low->p_sdb[low->n_sdb];
    std::memset(static_cast<void*>(&entry), 0, sizeof(entry));
    if (VertStickBorders(low, &low->specl[s], &entry) == 1) low->n_sdb += 1;
  }
}

// The stages of one stroke: 0, or 1 on failure.
int PcStroke(low_type* low, int16_t k, int16_t* previousOther, int16_t* h, int16_t savedCount) {
  const POINTS_GROUP group = low->groups[k];
  // Two pen lifts in a row leave a stroke of no point (its first index after its last): there is
  // nothing to describe, and an element over it would run backward.
  if (group.ibeg > group.iend) return 0;
  int16_t top, bottom;
  yMinMax(group.ibeg, group.iend, low->y, &top, &bottom);
  // This element is local and not linked into the SPECL list. Here `code` holds the zone of the
  // stroke's top and `attr` the zone of its bottom.
  SPEC_TYPE stroke{EMPTY,
                   static_cast<uint8_t>(SdsHeightZone(top, h)),
                   static_cast<uint8_t>(SdsHeightZone(bottom, h)),
                   0,
                   group.ibeg,
                   group.iend,
                   static_cast<int16_t>(k == 0 || *previousOther == kPcCut ? UNDEF : k - 1),
                   UNDEF,
                   nullptr,
                   nullptr};
  _SDS_CONTROL_TYPE* control = low->sds_control;
  if (control == nullptr || control->sds == nullptr) return 1;
  // Read before StrElements runs, since the stroke's header record is looked up at the slot that
  // was next on entry.
  const int16_t headIndex = control->count;
  if (StrElements(low, &stroke, nullptr) != 0) return 1;
  _SDS_TYPE* head = &control->sds[headIndex];
  const bool afterCut = *previousOther == kPcCut;
  // The tests run from the whole stroke to its parts, and each later one runs only if the earlier
  // ones did not settle the stroke. The rest of a cut stroke can still become a straight stroke or
  // a dot, but is not searched for further bars.
  if (SPDClass(low, 2, &stroke, head) != HATCH) {
    int dot = Dot(low, &stroke, head);
    if (dot == 1) return 1;
    if (dot != DOT && !afterCut) {
      if (HatchureS(low, &stroke, h) == 1) return 1;
      if (stroke.other != kPcCut && InStr(low, head, &stroke, h) != 0) return 1;
      // The cut has put a pen lift into the trace, so the group borders must be set up again.
      // Pict's loop reads `n_groups` on each pass and so follows the new count.
      if (stroke.other == kPcCut && InitGroupsBorder(low, 1) != 0) return 1;
    }
  }
  *previousOther = stroke.other;
  if (stroke.mark == EMPTY || stroke.mark == IN_STROKE) {
    if (k < low->extr_stop_group && stroke.other != kPcCut && SlashArcs(low, group.ibeg, group.iend) != 0)
      return 1;
    return 0;
  }
  int16_t count = savedCount;
  FantomSt(&count, low->x, low->y, &low->buffers[0], &low->buffers[1], stroke.ibeg, stroke.iend, stroke.mark);
  // The three entries are appended in trace order, BEG on the first point and END on the last,
  // with the stroke's own element between them. A full list makes the stage fail.
  if (Mark(low, BEG, 0, 0, 0, stroke.ibeg, stroke.ibeg, stroke.ibeg, stroke.ibeg) != 0) return 1;
  FillCross(low, &stroke);
  if (MarkSpecl(low, &stroke) != 0) return 1;
  if (Mark(low, END, 0, 0, 0, stroke.iend, stroke.iend, stroke.iend, stroke.iend) != 0) return 1;
  return 0;
}

}  // namespace

int VertStickBorders(low_type* low, SPEC_TYPE* e, POINTS_GROUP* out) {
  // The successor is the next array slot, so `e` must point into `specl`; the last used slot has
  // none and gives 0.
  const long index = e - low->specl;
  if (index < 0 || index + 1 >= low->len_specl) return 0;
  SPEC_TYPE* n = &low->specl[index + 1];
  if (!PcIsExtremum(*e) || !PcIsExtremum(*n)) return 0;
  _SDS_TYPE whole = PcDescribe(low, e->ipoint0, n->ipoint0);
  // The whole range is tried first. With dx 20 and dy 40 the slope is 200 and the chord 45; a
  // deviation of 5 gives crook 11 and passes, 6 gives 13 and fails.
  if (std::labs(whole.des.slope) >= 91 && whole.des.crook <= 11 && whole.des.chord >= 11) {
    out->ibeg = e->ipoint0;
    out->iend = n->ipoint0;
    return 1;
  }
  // The marks that bound the straight middle part swap with the drawing direction, so a stick
  // drawn upward is trimmed by the mirrored pair of marks.
  const bool fromLower = e->mark == YMAX;
  const uint8_t startA = fromLower ? D1MAX : D1MIN, startB = fromLower ? D2MIN : D2MAX;
  const uint8_t endA = fromLower ? D1MIN : D1MAX, endB = fromLower ? D2MAX : D2MIN;
  // The start can only move inward from the end of `e`, and only the first matching element
  // counts. With ipoint0 40 and iend 45 it moves to 42.
  long s = e->iend;
  for (SPEC_TYPE* p = e->next; p != nullptr && p != n; p = p->next)
    if (p->mark == startA || p->mark == startB) {
      long middle = (long{p->ipoint0} + p->iend) / 2;
      if (middle > s) s = middle;
      break;
    }
  // The mirror of the start, searched backward from `n` and rounded up: ibeg 60 and ipoint0 65
  // give 63.
  long t = n->ibeg;
  for (SPEC_TYPE* p = n->prev; p != nullptr && p != e; p = p->prev)
    if (p->mark == endA || p->mark == endB) {
      long middle = (long{p->ibeg} + p->ipoint0 + 1) / 2;
      if (middle < t) t = middle;
      break;
    }
  if (t <= s) return 0;
  _SDS_TYPE part = PcDescribe(low, s, t);
  // Slope and chord limits equal those for the whole range, but the trimmed part may be more bent,
  // with crook up to 34.
  if (std::labs(part.des.slope) > 90 && part.des.chord > 10 && part.des.crook < 35) {
    out->ibeg = static_cast<int16_t>(s);
    out->iend = static_cast<int16_t>(t);
    return 1;
  }
  return 0;
}

void VertSticksSelector(low_type* low) {
  if (low->p_sdb == nullptr) return;
  PcSelectSticks(low);
}

int FantomSt(int16_t* npoints, int16_t* x, int16_t* y, low_buffer* bx, low_buffer* by, int16_t ibeg,
             int16_t iend, uint8_t mark) {
  // A stroke of one or two points is left as it is, and so is a trace that does not fit the
  // scratch buffers.
  if (iend - ibeg < 2) return 0;
  const long n = *npoints;
  if (n > bx->size || n > by->size || iend >= n) return 0;
  long a, b;
  if (mark == HATCH) {
    a = ixMin(ibeg, iend, x, y);
    b = ixMax(ibeg, iend, x, y);
    // With no width, leftmost and rightmost give no direction, so the top and bottom points are
    // used instead. The swap below keeps the drawing direction.
    if (a >= 0 && b >= 0 && x[a] == x[b]) {
      a = iyMin(ibeg, iend, y);
      b = iyMax(ibeg, iend, y);
    }
    if (a < 0 || b < 0) return 0;
    if (b < a) std::swap(a, b);
  } else {
    int16_t xmin, xmax, ymin, ymax;
    xMinMax(ibeg, iend, x, y, &xmin, &xmax);
    yMinMax(ibeg, iend, y, &ymin, &ymax);
    // The corners overwrite the stroke's real end points, which are then read back as the
    // segment's ends. A box of x 10..14 and y 20..26 runs from (14, 20) to (10, 26).
    x[ibeg] = xmax;
    y[ibeg] = ymin;
    x[iend] = xmin;
    y[iend] = ymax;
    a = ibeg;
    b = iend;
  }
  int16_t* sx = bx->buf;
  int16_t* sy = by->buf;
  std::memset(sx, 0, sizeof(int16_t) * static_cast<size_t>(bx->size));
  std::memset(sy, 0, sizeof(int16_t) * static_cast<size_t>(by->size));
  std::memcpy(sx, x, sizeof(int16_t) * static_cast<size_t>(ibeg));
  std::memcpy(sy, y, sizeof(int16_t) * static_cast<size_t>(ibeg));
  const long ax = x[a], ay = y[a], bxv = x[b], byv = y[b];
  const long dx = bxv - ax, dy = byv - ay;
  const long length = HWRMathILSqrt(dx * dx + dy * dy);
  // The step is cut to an integer. A length of 50 over 8 intervals gives 6, so the last inner
  // point lies at 42 and the end point takes up the rest. A length shorter than the interval count
  // gives 0 and leaves all inner points on the start.
  const long step = length / (iend - ibeg);
  sx[ibeg] = static_cast<int16_t>(ax);
  sy[ibeg] = static_cast<int16_t>(ay);
  for (long k = 1; k < iend - ibeg; ++k) {
    sx[ibeg + k] = static_cast<int16_t>(length == 0 ? ax : ax + k * step * dx / length);
    sy[ibeg + k] = static_cast<int16_t>(length == 0 ? ay : ay + k * step * dy / length);
  }
  sx[iend] = static_cast<int16_t>(bxv);
  sy[iend] = static_cast<int16_t>(byv);
  for (long i = iend + 1; i < n; ++i) {
    sx[i] = x[i];
    sy[i] = y[i];
  }
  std::memcpy(x, sx, sizeof(int16_t) * static_cast<size_t>(n));
  std::memcpy(y, sy, sizeof(int16_t) * static_cast<size_t>(n));
  return 0;
}

int Pict(low_type* low) {
  const int16_t saved = low->ii;
  int16_t h[kPcHeights];
  BildHigh(low->box.top, low->box.bottom, h);
  low->p_sdb = static_cast<POINTS_GROUP*>(HWRMemoryAlloc(sizeof(POINTS_GROUP) * kPictMaxSticks));
  if (low->p_sdb == nullptr) {
    low->ii = saved;
    return 1;
  }
  PcSelectSticks(low);
  int result = 0;
  int16_t previousOther = 0;
  for (int16_t k = 0; k < low->n_groups; ++k) {
    if (PcStroke(low, k, &previousOther, h, saved) != 0) {
      result = 1;
      break;
    }
  }
  // The cleanup runs on failure too. With the pointer null, VertSticksSelector does nothing after
  // the stage.
  HWRMemoryFree(low->p_sdb);
  low->p_sdb = nullptr;
  low->n_sdb = 0;
  low->ii = saved;
  if (result != 0) return 1;
  if (low->sds_control != nullptr && low->sds_control->count > 0) Recount(low);
  return 0;
}
