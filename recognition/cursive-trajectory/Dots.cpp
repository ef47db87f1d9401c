// Dots. Every comparison with a limit is strict; the limits of the last stroke of the trace grow,
// and in numbers mode those of strokes reaching low shrink to 80 percent.
#include "recognition/cursive-trajectory/Dots.h"

// clang-format off
const int16_t maxX_H_end[kSdsZones][kSdsZones] = {
    {35, -2, -2, -2, -2, -2, -2, -2, -2, -2},
    {35, 35, -2, -2, -2, -2, -2, -2, -2, -2},
    {35, 35, 32, -2, -2, -2, -2, -2, -2, -2},
    {32, 32, 32, 32, -2, -2, -2, -2, -2, -2},
    {30, 30, 30, 30, 20, -2, -2, -2, -2, -2},
    {30, 30, 30, 20, 18, 18, -2, -2, -2, -2},
    {30, 30, 30, 30, 20, 25, 25, -2, -2, -2},
    {30, 30, 30, 30, 30, 25, 30, 45, -2, -2},
    {30, 30, 30, 30, 30, 30, 35, 65, 68, -2},
    {30, 30, 30, 30, 30, 30, 30, 68, 70, 90},
};
// Rows go by stroke->code and columns by stroke->attr. Width and height are never negative, so a
// cell of -2 can't be undercut, and it stays negative under the scaling in Dot.
const int16_t maxY_H_end[kSdsZones][kSdsZones] = {
    {30, -2, -2, -2, -2, -2, -2, -2, -2, -2},
    {30, 30, -2, -2, -2, -2, -2, -2, -2, -2},
    {30, 30, 30, -2, -2, -2, -2, -2, -2, -2},
    {32, 32, 25, 25, -2, -2, -2, -2, -2, -2},
    {35, 35, 22, 22, 22, -2, -2, -2, -2, -2},
    {35, 35, 35, 22, 22, 22, -2, -2, -2, -2},
    {35, 35, 35, 35, 25, 28, 32, -2, -2, -2},
    {35, 35, 35, 35, 35, 32, 35, 43, -2, -2},
    {35, 35, 35, 35, 35, 35, 40, 50, 60, -2},
    {35, 35, 35, 35, 35, 35, 35, 60, 85, 100},
};
// clang-format on

namespace {

constexpr unsigned long kDotWritingKind = 146;
constexpr unsigned short kDotNumbersKind = 2;

// The stroke's longest-chord piece, when the header names one of its own records.
const _SDS_TYPE* DotLongestPiece(const low_type* low, const _SDS_TYPE* head) {
  // crook serves as the offset from the header record to the piece. An offset below 1 or one
  // leading past the record count gives nullptr; head itself must point into the control's array.
  const _SDS_CONTROL_TYPE* control = low->sds_control;
  int16_t k = head->des.crook;
  if (control == nullptr || control->sds == nullptr || k < 1) return nullptr;
  long at = head - control->sds;
  if (at < 0 || at + k >= control->count) return nullptr;
  return &head[k];
}

int DotMake(SPEC_TYPE* stroke) {
  // The middle is computed in long and rounds down: 10..15 gives 12 for both points.
  stroke->mark = DOT;
  stroke->ipoint0 = stroke->ipoint1 = static_cast<int16_t>((long{stroke->ibeg} + stroke->iend) / 2);
  return DOT;
}

}  // namespace

int Dot(low_type* low, SPEC_TYPE* stroke, const _SDS_TYPE* head) {
  // A one-point stroke is accepted before its zones are looked at, so it needs no valid table
  // index.
  if (stroke->ibeg == stroke->iend) return DotMake(stroke);
  if (stroke->code >= kSdsZones || stroke->attr >= kSdsZones) return 0;
  const int zt = stroke->code, zb = stroke->attr;
  long maxX = maxX_H_end[zt][zb], maxY = maxY_H_end[zt][zb];
  const long w = long{head->xmax} - head->xmin, h = long{head->ymax} - head->ymin;
  // Limits are truncated to integers: 35 becomes 42 and 30 becomes 37 for the last stroke. The
  // numbers scaling below works on the already raised value.
  if (stroke->iend == low->ii - 2) {
    if (zt < 5) {
      maxX = maxX * 120 / 100, maxY = maxY * 125 / 100;
    } else if (zt <= 6) {
      maxX = maxX * 110 / 100, maxY = maxY * 115 / 100;
    }
  }
  if (RCGetH(low->rc, kDotWritingKind) == kDotNumbersKind && zb > 3) {
    maxX = maxX * 80 / 100, maxY = maxY * 80 / 100;
  }
  if (!(h < maxY && w < maxX)) return 0;
  // For the last stroke, or a code above 5, size alone decides.
  if (stroke->iend >= low->ii - 2 || zt > 5) return DotMake(stroke);
  const _SDS_TYPE* piece = DotLongestPiece(low, head);
  // Without a piece both values are 0, so the stroke passes as a dot at the s < 51 test.
  const long s = piece != nullptr ? piece->des.len_share : 0;
  const long a = piece != nullptr ? (piece->des.slope < 0 ? -long{piece->des.slope} : piece->des.slope) : 0;
  const bool tall = h >= maxY * 60 / 100;
  // The greater the piece's share of the length, the less slope is needed to refuse: share 95 with
  // slope 165 is refused, share 75 with 165 is not.
  if (tall && ((s > 90 && a > 160) || (s > 80 && a > 170) || (s > 70 && a > 200))) return 0;
  if (s < 51) return DotMake(stroke);
  // With maxY = 30, share 60 and slope 600, a height of 20 is a dot and 21 is not.
  return a < 501 || h < maxY * 70 / 100 ? DotMake(stroke) : 0;
}
