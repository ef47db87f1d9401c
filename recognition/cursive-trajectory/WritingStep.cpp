// The writing step: the trace is cut at the points where the pen reverses its horizontal or vertical
// sense; short wobbles join the piece before them; the last point of each stroke never ends a piece.
#include "recognition/cursive-trajectory/WritingStep.h"

#include <cstdlib>

#include "recognition/cursive-trajectory/TrajectoryFunctions.h"

namespace {

// Direction ratio of a counted piece.
constexpr long kStepPieceRatio = 4;
// The fewest pieces that give a step, and the most that still get blended.
constexpr long kStepMinPieces = 4;
constexpr long kStepBlendedPieces = 7;

bool SameSense(long a, long b) {
  return (a >= 0) == (b >= 0);
}

struct StepPieces {
  long k, slope;
  long sumDx = 0, sumDy = 0, count = 0;
  long minA = 0, maxA = 0, minC = 0, maxC = 0;

  void Measure(const int16_t* x, const int16_t* y, long s, long q) {
    const int16_t dy = static_cast<int16_t>(y[q] - y[s]);
    const int16_t dx = static_cast<int16_t>(x[q] - x[s] + SlopeShiftDx(dy, slope));
    const long a = std::abs(static_cast<long>(dx));
    const long c = std::abs(static_cast<long>(dy));
    if (!(c < k * a && a < k * c && q > s + 3)) return;
    if (count == 0 || a < minA) minA = a;
    if (count == 0 || a > maxA) maxA = a;
    if (count == 0 || c < minC) minC = c;
    if (count == 0 || c > maxC) maxC = c;
    sumDx += a;
    sumDy += c;
    count += 1;
  }
};

}  // namespace

long ClampedWritingSlope(long slope) {
  if (slope < 0) return 0;
  if (slope <= 50) return slope;
  return 50 + (slope - 50) / 2;
}

bool delta_interval(const int16_t* x, const int16_t* y, long ibeg, long iend, long k, long slope, long* sum_dx,
                    long* sum_dy, long* count, unsigned long trim) {
  *sum_dx = *sum_dy = *count = 0;
  long b = ibeg;
  while (b <= iend && y[b] == kPenUp)
    ++b;
  long e = iend;
  while (e >= b && y[e] == kPenUp)
    --e;
  if (b > iend || e < b || e - b < 3) return false;

  StepPieces pieces{k, slope};
  auto results = [&] {
    *sum_dx = pieces.sumDx;
    *sum_dy = pieces.sumDy;
    *count = pieces.count;
    return pieces.count != 0;
  };
  bool directed = false;
  long dirX = 0, dirY = 0, s = b;
  long i = b;
  while (i <= e) {
    if (!directed) {
      if (y[i] == kPenUp) {
        ++i;
        continue;
      }
      // The first step of the stroke that moves in both coordinates sets the direction.
      const long a = i;
      long j = a + 1;
      while (j < e && y[j] != kPenUp && (x[j] == x[a] || y[j] == y[a]))
        ++j;
      if (j >= e) return results();
      if (y[j] == kPenUp) {
        i = j + 1;
        continue;
      }
      dirX = x[j] - x[a];
      dirY = y[j] - y[a];
      directed = true;
      s = j;
      i = j + 1;
      continue;
    }
    if (y[i] == kPenUp || i == e) {
      pieces.Measure(x, y, s, i - 1);
      directed = false;
      ++i;
      continue;
    }
    const long q = i - 1;
    const long stepX = x[i] - x[q];
    const long stepY = y[i] - y[q];
    if (stepX == 0 || stepY == 0 || (SameSense(stepX, dirX) && SameSense(stepY, dirY))) {
      ++i;
      continue;
    }
    // q is a turning point.
    pieces.Measure(x, y, s, q);
    dirX = stepX;
    dirY = stepY;
    if (q > s + 3) s = q;
    i = y[i + 1] == kPenUp ? i + 1 : i + 2;
  }
  if (trim != 0 && pieces.count >= kStepMinPieces) {
    pieces.sumDx -= pieces.minA + pieces.maxA;
    pieces.sumDy -= pieces.minC + pieces.maxC;
    pieces.count -= 2;
  }
  return results();
}

int16_t DefineWritingStep(low_type* low, int16_t* step, unsigned long blend) {
  long sumDx = 0, sumDy = 0, n = 0;
  int16_t measured = 0;
  if (low->ii > 0 && delta_interval(low->x, low->y, 0, low->ii - 1, kStepPieceRatio,
                                    ClampedWritingSlope(low->slope), &sumDx, &sumDy, &n, 1) &&
      n >= kStepMinPieces)
    measured = static_cast<int16_t>((5 * sumDx + 3 * n / 2) / (3 * n));
  if (measured != 0) {
    if (n > kStepBlendedPieces) {
      *step = measured;
      return kStepMeasured;
    }
    *step = blend != 0 ? static_cast<int16_t>((measured + kDefaultWritingStep) / 2) : measured;
    return kStepBlended;
  }
  *step = blend != 0 ? kDefaultWritingStep : 0;
  return kStepDefault;
}
