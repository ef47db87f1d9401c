// In-stroke bars. The slope limit of the flat piece narrows by a quarter for every candidate piece
// whose bottom lies in zone 4, and stays narrowed for the rest of the stroke.
#include "recognition/cursive-trajectory/InStroke.h"

#include <cstdlib>

#include "recognition/cursive-trajectory/LineGeometry.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/StrokeDescriptors.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

constexpr long kIsFirstLimit = 40;
constexpr int16_t kIsMinChord = 16;
constexpr long kIsSteep = 250;

}  // namespace

int InStr(low_type* low, _SDS_TYPE* head, SPEC_TYPE* stroke, int16_t* h) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  _SDS_CONTROL_TYPE* control = low->sds_control;
  // Descriptors from the header to the end of the filled array. This bounds the loop even when no
  // end mark turns up.
  const long available = control->count - (head - control->sds);
  long limit = kIsFirstLimit;
  for (long j = 1; j < available; ++j) {
    const _SDS_TYPE& piece = head[j];
    if (piece.mark == 0 && piece.kind == kSdsEnd) break;
    // The steep piece is read at j - 2, so j = 3 is the first index that keeps it off the header
    // at head[0].
    if (j < 3) continue;
    const _SDS_TYPE& steep = head[j - 2];
    const _SDS_TYPE& between = head[j - 1];
    if (piece.des.chord < kIsMinChord || x[piece.ibeg] >= x[piece.iend]) continue;
    int16_t zoneBottom, zoneTop;
    RelHigh(y, piece.ibeg, piece.iend, h, &zoneBottom, &zoneTop);
    if (zoneBottom < 4) continue;
    // Integer division makes the limit run 40, 30, 22, 16. Pieces rejected by the slope test below
    // have already narrowed it.
    if (zoneBottom == 4) limit = limit * 75 / 100;
    if (std::labs(piece.des.slope) > limit || piece.des.crook >= 21) continue;
    if (std::labs(steep.des.slope) < kIsSteep || steep.des.crook >= 20 || steep.des.chord < kIsMinChord)
      continue;
    int16_t cx, cy;
    if (FindCrossPoint(x[piece.ibeg], y[piece.ibeg], x[piece.iend], y[piece.iend], x[steep.ibeg],
                       y[steep.ibeg], x[steep.iend], y[steep.iend], &cx, &cy) == 0)
      continue;
    long topPiece = iyMin(piece.ibeg, piece.iend, y), topBetween = iyMin(between.ibeg, between.iend, y);
    // y grows downward. With the flat piece's top at 100, a connecting piece reaching up to 95
    // passes and one reaching 94 is refused.
    if (topPiece < 0 || topBetween < 0 || y[topPiece] - 5 > y[topBetween]) continue;
    long c = iClosestToXY(steep.ibeg, steep.iend, x, y, cx, cy);
    // The template is overwritten in place, so after the call it still holds the last bar tried.
    stroke->mark = IN_STROKE;
    stroke->ibeg = piece.ibeg;
    stroke->iend = piece.iend;
    // Each neighbour of the crossing point is used unless it is a pen lift or off the array, where
    // the crossing point itself stands in.
    stroke->ipoint0 = static_cast<int16_t>(c - 1 >= 0 && y[c - 1] != kPenUp ? c - 1 : c);
    stroke->ipoint1 = static_cast<int16_t>(c + 1 < low->ii && y[c + 1] != kPenUp ? c + 1 : c);
    int result = MarkSpecl(low, stroke);
    // Only a refused addition ends the search, so one stroke can yield several bars.
    if (result != 0) return result;
  }
  return 0;
}
