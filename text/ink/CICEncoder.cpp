// The CIC stream's encoder and the converter between its formats. A stroke with one distinct point is a
// short stroke; any other is cut greedily into the longest curved segments whose fit to the pen trace
// stays within a fixed error. Integer arithmetic only; the format is drawn above the decoder.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "text/ink/CICStream.h"

namespace {

// Turns pen points into a bit stream by fitting curves and rounding them, and re-codes an already
// decoded stream with other quantiser steps. Points come from a callback, are scaled to 1/1024 ink
// unit and gathered in a trace; the trace is fitted, the fit is quantised, and the values pass
// through the code tables into PutBits. The encoder struct carries the state between functions:
// its x and y follow the position that the written values add up to, so differences are taken from
// rounded positions and rounding errors do not accumulate. Opening locks a code book that the
// write functions need and closing releases it. Conversion enters at the same write functions and
// skips the fitting.
struct EncFixedCode {
  int value;
  int length;
  uint32_t code;
};
// Prefix codes, sent lowest bit first by PutBits: value 0 goes out as 1, value 1 as 0 1, and value
// 2 as 0 0 0 1.
constexpr EncFixedCode kInkEncStrokeCodes[] = {{0, 1, 1}, {1, 2, 2}, {2, 4, 8}};
constexpr EncFixedCode kInkEncFormatCodes[] = {{7, 1, 0}, {8, 1, 1}};

// Stands in for the coefficients of a pass that has not happened, so that the first pass normally
// shows a change far above kSmallChange and is not taken for convergence.
constexpr int64_t kNoHistory = 1000000;
constexpr int64_t kUnit = 1024;
constexpr int64_t kRatioOne = int64_t{1} << 24;
constexpr int64_t kRatioFits = 18519392;  // 1.1038 in 8.24
constexpr int64_t kRatioLimit = int64_t{16} << 24;
constexpr int64_t kSmallChange = 80;

// x times a constant given as three shifted partial products (a/128 + b/32768 + c/8388608).
int64_t Times(int64_t x, int64_t a, int64_t b, int64_t c) {
  // Each partial product is shifted on its own, so each rounds down, also for negative x; the
  // result can lie a few units below the exact product.
  return (x * a >> 7) + (x * b >> 15) + (x * c >> 23);
}
int64_t TimesR2(int64_t x) {
  // The square root of 2: 1024 gives 1448 + 0 + 0 = 1448, against an exact 1448.15.
  return Times(x, 181, 4, 243);
}
int64_t TimesK1(int64_t x) {
  // Twice the cosine of 22.5 degrees, about 1.84776.
  return Times(x, 236, 131, 94);
}
int64_t TimesK2(int64_t x) {
  // Twice the cosine of 67.5 degrees, about 0.76537.
  return Times(x, 97, 247, 138);
}

// The length of a step, pre-shifted so that the square root's argument fits 32 bits.
int64_t EncStepLength(int64_t dx, int64_t dy) {
  uint64_t ax = static_cast<uint64_t>(dx < 0 ? -dx : dx), ay = static_cast<uint64_t>(dy < 0 ? -dy : dy);
  uint64_t sum = ax + ay + (ax > ay ? ax : ay);
  int shifts = 0;
  // The bound on ax + ay + max keeps ax * ax + ay * ay below 2^32: a lone axis stays under 65536
  // and two equal ones under 43691. A step of 102400 along x has the sum 204800, is halved once to
  // 51200, and the root is shifted back to 102400.
  while (sum >= 131072) {
    ax >>= 1;
    ay >>= 1;
    sum >>= 1;
    ++shifts;
  }
  return static_cast<int64_t>(SQRT32(static_cast<uint32_t>(ax * ax + ay * ay))) << shifts;
}

short NextSourcePoint(CICEncoder* e, CICTracePoint* out) {
  for (;;) {
    InkPoint p{};
    short answer = e->proc(kInkProcFetch, &p, e->context);
    if (answer != kInkProcPoint) {
      e->strokeEnded = true;
      // Any answer other than a point or the end of a stroke ends the ink as well as the stroke,
      // which stops EncoderRun's outer loop.
      if (answer != kInkProcEndStroke) e->inkEnded = true;
      return answer == kInkProcEndStroke ? kInkProcEndStroke : kInkProcEndInk;
    }
    out->x = int64_t{p.x} * kUnit;
    out->y = int64_t{p.y} * kUnit;
    return kInkProcPoint;
  }
}

// Writes without a bounds check, so callers must keep traceCount below kCICTracePoints. The step
// and the lengths are recomputed from the previous trace point; whatever p carries in those fields
// is ignored.
void AppendTrace(CICEncoder* e, const CICTracePoint& p) {
  CICTracePoint& t = e->trace[e->traceCount];
  t = p;
  if (e->traceCount == 0) {
    t.dx = t.dy = t.length = t.cumulative = 0;
  } else {
    const CICTracePoint& prev = e->trace[e->traceCount - 1];
    t.dx = p.x - prev.x;
    t.dy = p.y - prev.y;
    t.length = EncStepLength(t.dx, t.dy);
    t.cumulative = prev.cumulative + t.length;
  }
  ++e->traceCount;
}

// Adds a point unless it lies within one ink unit of the trace's last point; false when dropped.
bool AddPointToOdata(CICEncoder* e, const CICTracePoint& p) {
  if (e->traceCount > 0) {
    const CICTracePoint& last = e->trace[e->traceCount - 1];
    // A neighbour at (1, 0) is 1024 away and is dropped; one at (1, 1) is 1448 away and is kept. A
    // stroke that never leaves this radius around its first point therefore ends with one trace
    // point and is written as a short stroke.
    if (EncStepLength(p.x - last.x, p.y - last.y) <= kUnit) return false;
  }
  AppendTrace(e, p);
  return true;
}

void ResetParam(CICEncoder* e) {
  // Spaces the nine points at ninths of the trace, so the last lies at 8/9 of its length. For a
  // length of 9216 it is at 8192, and TestStrokeSeg computes a ratio of 1.125. That exceeds
  // kRatioFits, so the first pass after a reset of a trace with nonzero length cannot be accepted
  // as a fit.
  int64_t total = e->traceCount > 0 ? e->trace[e->traceCount - 1].cumulative : 0;
  for (int k = 0; k < 9; ++k)
    e->param[k] = {0, 0, total / 9, k * total / 9};
}

void ResetHistory(CICEncoder* e) {
  for (int i = 0; i < 4; ++i)
    e->previousX[i] = e->previousY[i] = kNoHistory;
}

void StoreContext(CICEncoder* e) {
  // Saves just the count of the trace, not its points: the trace grows at its end, so lowering the
  // count is enough to go back.
  std::memcpy(e->savedParam, e->param, sizeof e->param);
  e->savedTraceCount = e->traceCount;
}

void RestoreContext(CICEncoder* e) {
  std::memcpy(e->param, e->savedParam, sizeof e->param);
  e->traceCount = e->savedTraceCount;
}

// Resamples the trace at the parameter points' arc lengths stretched by r (8.24).
void Repar(CICEncoder* e, int64_t r) {
  int n = e->traceCount;
  // The outer samples are pinned to the trace's ends, so the ratio affects the seven inner ones
  // alone.
  e->samplesX[0] = e->trace[0].x;
  e->samplesY[0] = e->trace[0].y;
  e->samplesX[8] = e->trace[n - 1].x;
  e->samplesY[8] = e->trace[n - 1].y;
  // The targets do not decrease with k, so the search goes on from the last step instead of
  // starting over.
  int step = 1;
  for (int k = 1; k < 8; ++k) {
    // With the even spacing for a length of 9216, point 4 is at 4096; times 1.125 this gives 4608,
    // the middle of the trace.
    int64_t target = static_cast<int64_t>((static_cast<__int128>(e->param[k].cumulative) * r) >> 24);
    while (step < n - 1 && e->trace[step].cumulative <= target)
      ++step;
    const CICTracePoint& end = e->trace[step];
    const CICTracePoint& begin = e->trace[step - 1];
    int64_t into = target - begin.cumulative;
    if (into < 0) into = 0;
    // Also covers a step of zero length, which would otherwise be a division by zero.
    if (end.length == 0 || into >= end.length) {
      e->samplesX[k] = end.x;
      e->samplesY[k] = end.y;
      continue;
    }
    // The offset is the step times into / length, with the sign applied last.
    int64_t ox = std::llabs(end.dx) * into / end.length, oy = std::llabs(end.dy) * into / end.length;
    e->samplesX[k] = begin.x + (end.dx < 0 ? -ox : ox);
    e->samplesY[k] = begin.y + (end.dy < 0 ? -oy : oy);
  }
}

// The projection of nine samples on T2 and T3 at the nodes cos(k x 22.5 degrees), and the coefficients
// that put the curve's ends on the segment's start a and end b.
void RFFT_9_4(const int64_t s[9], int64_t a, int64_t b, int64_t c[4]) {
  // A cosine sum over the nine nodes in which the end samples count half. The factors 2cos(45k)
  // are 2, root 2, 0 or their negatives, hence the single multiplier; the shift by 3 divides by
  // the eight intervals.
  c[2] = (s[0] - 2 * s[4] + s[8] + TimesR2(s[1] - s[3] - s[5] + s[7])) >> 3;
  c[3] = (s[0] + TimesK1(s[5] - s[3]) - s[8] + TimesR2(s[6] - s[2]) + TimesK2(s[1] - s[7])) >> 3;
  // At the first node the curve is c0 + c1 + c2 + c3 and at the last c0 - c1 + c2 - c3. Solving
  // these for a and b fixes c0 and c1, so a segment needs just its displacement, c2 and c3 in the
  // stream.
  c[0] = ((a + b) >> 1) - c[2];
  c[1] = ((a - b) >> 1) - c[3];
}

// The curve rebuilt at the same nodes: T1..T3 at cos(k x 22.5 degrees) from the halved constants.
void RIFT_4_9(const int64_t c[4], int64_t out[9]) {
  // The multipliers hold twice the cosines, so each product is halved here before use.
  int64_t c1k1 = TimesK1(c[1]) >> 1, c1r2 = TimesR2(c[1]) >> 1, c1k2 = TimesK2(c[1]) >> 1;
  int64_t c2r2 = TimesR2(c[2]) >> 1;
  int64_t c3k1 = TimesK1(c[3]) >> 1, c3r2 = TimesR2(c[3]) >> 1, c3k2 = TimesK2(c[3]) >> 1;
  // T1 = cos(x), T2 = cos(2x), T3 = cos(3x) at x = k x 22.5 degrees.
  out[0] = c[0] + c[1] + c[2] + c[3];
  out[1] = c[0] + c1k1 + c2r2 + c3k2;
  out[2] = c[0] + c1r2 - c3r2;
  out[3] = c[0] + c1k2 - c2r2 - c3k1;
  out[4] = c[0] - c[2];
  out[5] = c[0] - c1k2 - c2r2 + c3k1;
  out[6] = c[0] - c1r2 + c3r2;
  out[7] = c[0] - c1k1 + c2r2 - c3k2;
  out[8] = c[0] - c[1] + c[2] - c[3];
}

int64_t MSQError(const CICEncoder* e) {
  int64_t sum = 0;
  for (int k = 0; k < 9; ++k) {
    int64_t dx = e->samplesX[k] - e->rebuiltX[k], dy = e->samplesY[k] - e->rebuiltY[k];
    sum += dx * dx + dy * dy;
  }
  // This is a sum over the nine nodes, not a mean. The default errorLimit of 15776784 equals 9 x
  // 1324 squared, a root mean square distance of about 1.29 ink units.
  return sum;
}

// The rebuilt points' step and cumulative lengths become the parameter points.
int64_t Tracing(CICEncoder* e) {
  int64_t cumulative = 0;
  for (int k = 0; k < 9; ++k) {
    int64_t length =
        k == 0 ? 0 : EncStepLength(e->rebuiltX[k] - e->rebuiltX[k - 1], e->rebuiltY[k] - e->rebuiltY[k - 1]);
    cumulative += length;
    // The next Repar samples the pen trace at these arc lengths, so trace samples and curve nodes
    // move towards matching positions from pass to pass.
    e->param[k] = {e->rebuiltX[k], e->rebuiltY[k], length, cumulative};
  }
  return cumulative;
}

int64_t TryQuantVariant(int64_t start, int64_t qd, int64_t q2, int64_t q3, const CICSteps& s,
                        const int64_t exact[4], int64_t best) {
  // Rebuilds the four coefficients from the three quantised values, using the same end conditions
  // as RFFT_9_4 with the rounded displacement in place of b - a.
  int64_t c2 = q2 * s.second, c3 = q3 * s.third;
  int64_t c0 = (2 * start + qd * s.point) / 2 - c2;
  int64_t c1 = -(qd * s.point) / 2 - c3;
  const int64_t variant[4] = {c2, c3, c0, c1};
  const int64_t order[4] = {exact[2], exact[3], exact[0], exact[1]};
  int64_t error = 0;
  for (int i = 0; i < 4; ++i) {
    int64_t d = variant[i] - order[i];
    error += d * d;
    // A partial sum above best is enough for the caller to reject the variant.
    if (error > best) return error;
  }
  return error;
}

// Tries each of the three quantised values one lower, as is and one higher; the later of equal errors wins.
void SegVectQuant(int64_t start, const CICSteps& s, const int64_t exact[4], int64_t q[3]) {
  // The three values are tried together because c0 and c1 depend on the displacement as well as on
  // c2 and c3, so rounding each value by itself need not give the smallest total error. If no
  // variant gets down to 2^30, the incoming values stay.
  int64_t best = int64_t{1} << 30;
  int64_t chosen[3] = {q[0], q[1], q[2]};
  for (int a = -1; a <= 1; ++a)
    for (int b = -1; b <= 1; ++b)
      for (int c = -1; c <= 1; ++c) {
        int64_t error = TryQuantVariant(start, q[0] + a, q[1] + b, q[2] + c, s, exact, best);
        if (error <= best) {
          best = error;
          chosen[0] = q[0] + a;
          chosen[1] = q[1] + b;
          chosen[2] = q[2] + c;
        }
      }
  for (int i = 0; i < 3; ++i)
    q[i] = chosen[i];
}

bool SelectEncoderBook(CICEncoder* e, int mode) {
  // Mode 1 uses book 1, modes 2 and 3 share book 2. EncoderClose repeats this mapping, so the two
  // must change together.
  const uint8_t* book = LockCodeBook(mode == 1 ? 1 : 2);
  if (book == nullptr) return false;
  e->bookLocked = true;
  for (int t = 0; t < kCodeTablesPerBook; ++t)
    e->tables[t] = CodeBookTable(book, t);
  e->steps = CICStepsForMode(mode);
  return true;
}

bool Fail(CICEncoder* e, int error) {
  // The first error is kept, so a later failure does not hide its cause. Returning false lets
  // callers write return Fail(...).
  if (e->error == kCICErrorNone) e->error = error;
  return false;
}

}  // namespace

uint32_t SQRT32(uint32_t n) {
  uint32_t root = 0, bit = 1u << 30;
  // For n = 0 this runs until bit is 0, which skips the main loop and returns 0.
  while (bit > n)
    bit >>= 2;
  while (bit != 0) {
    if (n >= root + bit) {
      n -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  if (n > root) ++root;  // rounds to nearest: the remainder exceeds root when n is past root + 1/2 squared
  return root;
}

int64_t QvantUN(int64_t value, int64_t step) {
  // Rounds to the nearest step with halves going away from zero: 5 by 2 gives twice = 5 and the
  // result 3, and -5 by 2 gives -3. Small values vanish: -1 by 4 gives twice = 0 and the result 0.
  // The step must not be zero.
  int64_t twice = 2 * value / step;
  return (twice + (twice < 0 ? -1 : 1)) / 2;
}

bool PutBits(CICEncoder* e, uint32_t value, int n) {
  if (e->buffer == nullptr && e->growable == nullptr) return Fail(e, kCICErrorNoBuffer);
  if (e->bitPos + n > e->capacityBits) {
    if (e->growable == nullptr) return Fail(e, kCICErrorBufferFull);
    // Doubles, with at least 64 bytes and at most growLimit: 612 bytes become 1224. If the capped
    // size still cannot hold the bits, the call fails before anything is written.
    size_t bytes = e->growable->size() * 2;
    if (bytes < 64) bytes = 64;
    if (bytes > e->growLimit) bytes = e->growLimit;
    if (e->bitPos + n > uint64_t{bytes} * 8) return Fail(e, kCICErrorBufferFull);
    e->growable->resize(bytes, 0);
    // Growing the vector may move its storage, so the raw pointer must be fetched again.
    e->buffer = e->growable->data();
    e->capacityBits = uint64_t{bytes} * 8;
  }
  // Fills bytes from their lowest bit up and sends the lowest bit of value first. Zero bits are
  // cleared explicitly, so the buffer need not start out zeroed.
  for (int i = 0; i < n; ++i, ++e->bitPos) {
    uint8_t mask = static_cast<uint8_t>(1u << (e->bitPos & 7));
    if (value >> i & 1)
      e->buffer[e->bitPos >> 3] |= mask;
    else
      e->buffer[e->bitPos >> 3] &= static_cast<uint8_t>(~mask);
  }
  if (e->bitPos > e->maxBits) e->maxBits = e->bitPos;
  return true;
}

bool EncodeWord_NEW(CICEncoder* e, int value, int fixedTable) {
  const EncFixedCode* codes = fixedTable == kInkStrokeCodeTable ? kInkEncStrokeCodes : kInkEncFormatCodes;
  int count = fixedTable == kInkStrokeCodeTable ? 3 : 2;
  for (int i = 0; i < count; ++i)
    if (codes[i].value == value) return PutBits(e, codes[i].code, codes[i].length);
  // An unlisted value returns false without setting an error.
  return false;
}

long FindCodeWord(long value, long count, const uint8_t* table) {
  for (long i = 0; i < count; ++i)
    if (CodeTableValue(table, i) == value) return i;
  return -1;
}

bool EncodeWord_OLD(CICEncoder* e, long value, int t) {
  const uint8_t* table = e->tables[t];
  long count = CodeTableCount(table);
  // Checked before any escape is written, which also bounds the number of escapes below.
  if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max())
    return Fail(e, kCICErrorUncodable);
  auto put = [e, table, count](long v) {
    long index = FindCodeWord(v, count, table);
    if (index < 0) return Fail(e, kCICErrorUncodable);
    return PutBits(e, CodeTableCode(table, index), static_cast<int>(CodeTableLength(table, index)));
  };
  // Large values are sent as repeated escapes and a remainder. With an upward base of 100, 250
  // becomes two upward escapes and then 50; a base of 0 turns that direction off. The escapes are
  // looked up in the table like ordinary values.
  long up = CodeTableBaseUp(table), down = CodeTableBaseDown(table);
  while (up > 0 && value >= up) {
    if (!put(CodeTableEscapeUp(table))) return false;
    value -= up;
  }
  while (down < 0 && value <= down) {
    if (!put(CodeTableEscapeDown(table))) return false;
    value -= down;
  }
  return put(value);
}

bool WriteNewStroke(CICEncoder* e, int kind, int64_t firstX, int64_t firstY) {
  if (kind == kCICEndOfInk) return EncodeWord_NEW(e, kCICEndOfInk, kInkStrokeCodeTable);
  int64_t u = e->steps.start;
  // Measured from the position written so far, which is the origin for the first stroke.
  int64_t qx = QvantUN(firstX - e->x, u), qy = QvantUN(firstY - e->y, u);
  if (!e->firstStroke) {
    if (!EncodeWord_NEW(e, kind, kInkStrokeCodeTable) || !EncodeWord_OLD(e, qx, 0) ||
        !EncodeWord_OLD(e, qy, 1))
      return false;
  } else if (qx < 0 || qy < 0) {
    // The start field is unsigned: a start left of or above the origin cannot be said.
    return Fail(e, kCICErrorStartOutside);
  } else if (e->mode == 2) {
    // A first start that reaches 511 on either axis is split: a one-point short stroke goes to the
    // clamped position, then the real stroke starts relative to it. For (600, 20) the first
    // carries (511, 20) and the second (89, 0), if the start lies exactly on the step grid.
    if (qx >= 511 || qy >= 511) {
      int64_t cx = qx < 511 ? qx : 511, cy = qy < 511 ? qy : 511;
      if (!EncodeWord_NEW(e, kCICShortStroke, kInkStrokeCodeTable) ||
          !PutBits(e, static_cast<uint32_t>(cx), 9) || !PutBits(e, static_cast<uint32_t>(cy), 9) ||
          !EncodeWord_NEW(e, kCICStop, kInkFormatCodeTable))
        return false;
      e->x += cx * u;
      e->y += cy * u;
      qx = QvantUN(firstX - e->x, u);
      qy = QvantUN(firstY - e->y, u);
      if (!EncodeWord_NEW(e, kind, kInkStrokeCodeTable) || !EncodeWord_OLD(e, qx, 0) ||
          !EncodeWord_OLD(e, qy, 1))
        return false;
    } else if (!EncodeWord_NEW(e, kind, kInkStrokeCodeTable) || !PutBits(e, static_cast<uint32_t>(qx), 9) ||
               !PutBits(e, static_cast<uint32_t>(qy), 9)) {
      return false;
    }
  } else {
    if (qx >= 65536 || qy >= 65536) return Fail(e, kCICErrorStartOutside);
    // One width serves both axes, so the larger value decides: (300, 20) needs 12 bits for each.
    int width = qx < 256 && qy < 256 ? 8 : (qx >= 4096 || qy >= 4096 ? 16 : 12);
    // The low four bits equal the stroke code for value 2, bits 4 and 5 give the width and bit 6
    // marks mode 3. A 12-bit start gives 0x28 in mode 1 and 0x68 in mode 3.
    uint32_t header = 8u |
                      static_cast<uint32_t>(width == 8    ? 1
                                            : width == 12 ? 2
                                                          : 3)
                          << 4 |
                      (e->mode == 3 ? 0x40u : 0u);
    if (!PutBits(e, header, 8) || !PutBits(e, static_cast<uint32_t>(qx), width) ||
        !PutBits(e, static_cast<uint32_t>(qy), width) || !EncodeWord_NEW(e, kind, kInkStrokeCodeTable))
      return false;
  }
  e->firstStroke = false;
  // Advances by the rounded amounts, not to firstX and firstY, so the next difference makes up for
  // this rounding.
  e->x += qx * u;
  e->y += qy * u;
  e->startX = e->x;
  e->startY = e->y;
  return true;
}

bool WriteShortStroke(CICEncoder* e) {
  // Point 0 has already gone out as the stroke's start, so a one-point stroke writes nothing but
  // the stop code.
  for (int i = 1; i < e->shortCount; ++i) {
    int64_t qx = QvantUN(int64_t{e->shortX[i]} * kUnit - e->x, e->steps.point);
    int64_t qy = QvantUN(int64_t{e->shortY[i]} * kUnit - e->y, e->steps.point);
    if (!EncodeWord_NEW(e, kCICMore, kInkFormatCodeTable) || !EncodeWord_OLD(e, qx, 2) ||
        !EncodeWord_OLD(e, qy, 3))
      return false;
    e->x += qx * e->steps.point;
    e->y += qy * e->steps.point;
  }
  return EncodeWord_NEW(e, kCICStop, kInkFormatCodeTable);
}

// Alternates between sampling the trace and refitting the curve, leaving the latest coefficients
// in coefX and coefY. With a positive limit the result says whether the trace fits. With limit 0
// the passes just refine the coefficients until they settle, and WriteLongStroke ignores the
// result.
bool TestStrokeSeg(CICEncoder* e, int64_t limit, int passes) {
  if (e->traceCount < 2) return false;
  int64_t a[2] = {e->x, e->y};
  int64_t b[2] = {e->trace[e->traceCount - 1].x, e->trace[e->traceCount - 1].y};
  int64_t length = e->trace[e->traceCount - 1].cumulative;
  for (int pass = 0; pass < passes; ++pass) {
    int64_t paramLength = e->param[8].cumulative;
    int64_t r = paramLength > 0 ? static_cast<int64_t>((static_cast<__int128>(length) << 24) / paramLength)
                                : kRatioOne;
    Repar(e, r);
    RFFT_9_4(e->samplesX, a[0], b[0], e->coefX);
    RFFT_9_4(e->samplesY, a[1], b[1], e->coefY);
    RIFT_4_9(e->coefX, e->rebuiltX);
    RIFT_4_9(e->coefY, e->rebuiltY);
    // The error counts only when the trace is at most about 1.1 times as long as the parameter
    // curve; a larger ratio means the samples still follow an outdated curve.
    if (limit > 0 && r <= kRatioFits) {
      if (MSQError(e) < limit) return true;
    }
    if (r > kRatioLimit) return false;
    // Only the second and third coefficients are compared, since the other two follow from them
    // and the fixed ends.
    int64_t change = std::llabs(e->coefX[2] - e->previousX[2]) + std::llabs(e->coefX[3] - e->previousX[3]) +
                     std::llabs(e->coefY[2] - e->previousY[2]) + std::llabs(e->coefY[3] - e->previousY[3]);
    std::memcpy(e->previousX, e->coefX, sizeof e->coefX);
    std::memcpy(e->previousY, e->coefY, sizeof e->coefY);
    // A fit that has stopped moving without meeting the limit will gain little from more passes.
    // The refining call may not stop on its first pass.
    if (change < kSmallChange && !(limit <= 0 && pass == 0)) return false;
    // A curve shorter than one ink unit is accepted as it is; its lengths are too small to guide
    // another pass, so the spacing is taken from the trace again.
    if (Tracing(e) < kUnit) {
      ResetParam(e);
      return true;
    }
  }
  return false;
}

bool WriteSegment(CICEncoder* e, int more) {
  const CICSteps& s = e->steps;
  int64_t qx[3] = {QvantUN(e->endX - e->startX, s.point), QvantUN(e->coefX[2], s.second),
                   QvantUN(e->coefX[3], s.third)};
  int64_t qy[3] = {QvantUN(e->endY - e->startY, s.point), QvantUN(e->coefY[2], s.second),
                   QvantUN(e->coefY[3], s.third)};
  // Replaces the separately rounded values with the best joint choice, so the position must be
  // computed after this and not before.
  SegVectQuant(e->startX, s, e->coefX, qx);
  SegVectQuant(e->startY, s, e->coefY, qy);
  e->x = e->startX + qx[0] * s.point;
  e->y = e->startY + qy[0] * s.point;
  // Displacement, second and third coefficients, x before y, with tables 2 to 7 in that order. The
  // displacement tables are also used by short strokes.
  if (!EncodeWord_OLD(e, qx[0], 2) || !EncodeWord_OLD(e, qy[0], 3) || !EncodeWord_OLD(e, qx[1], 4) ||
      !EncodeWord_OLD(e, qy[1], 5) || !EncodeWord_OLD(e, qx[2], 6) || !EncodeWord_OLD(e, qy[2], 7))
    return false;
  e->startX = e->x;
  e->startY = e->y;
  return EncodeWord_NEW(e, more, kInkFormatCodeTable);
}

bool WriteLongStroke(CICEncoder* e) {
  for (;;) {
    ResetHistory(e);
    ResetParam(e);
    // Saved before any fit, so a failure on the very first try falls back to the initial two
    // points and a segment is still written.
    StoreContext(e);
    bool failed = false;
    for (;;) {
      if (!TestStrokeSeg(e, e->errorLimit, e->growPasses)) {
        failed = true;
        break;
      }
      // Marks this length as the last good one before another point is tried. The parameter points
      // also carry over, so the next fit starts from the current curve.
      StoreContext(e);
      // A full trace ends the segment without counting as a failure; its last point becomes the
      // start of the next one.
      if (e->traceCount >= kCICTracePoints) break;
      CICTracePoint next{};
      if (e->pendingCount > 0) {
        next = e->pending[0];
        --e->pendingCount;
        std::memmove(e->pending, e->pending + 1, sizeof(CICTracePoint) * e->pendingCount);
      } else if (e->strokeEnded || NextSourcePoint(e, &next) != kInkProcPoint) {
        break;
      }
      AddPointToOdata(e, next);
    }
    if (failed && e->savedTraceCount < e->traceCount) {
      // The points past the last good fit wait for the next segment, in order.
      int extra = e->traceCount - e->savedTraceCount;
      std::memmove(e->pending + extra, e->pending, sizeof(CICTracePoint) * e->pendingCount);
      std::memcpy(e->pending, e->trace + e->savedTraceCount, sizeof(CICTracePoint) * extra);
      e->pendingCount += extra;
    }
    // Returns to the last good length and its parameter points, from which the refining passes
    // below start.
    if (failed) RestoreContext(e);
    ResetHistory(e);
    TestStrokeSeg(e, 0, e->finalPasses);
    CICTracePoint end = e->trace[e->traceCount - 1];
    e->endX = end.x;
    e->endY = end.y;
    // The next trace starts at this segment's end and takes the points read after it.
    e->traceCount = 0;
    // Uses a copy of the end point, since this overwrites the first trace entry.
    AppendTrace(e, end);
    // Looks for a second point before the segment is written, because the code after the segment
    // must say whether another follows. Points within one ink unit of the end are dropped here, so
    // a tiny tail does not open a new segment.
    while (e->traceCount < 2) {
      CICTracePoint next{};
      if (e->pendingCount > 0) {
        next = e->pending[0];
        --e->pendingCount;
        std::memmove(e->pending, e->pending + 1, sizeof(CICTracePoint) * e->pendingCount);
      } else if (e->strokeEnded || NextSourcePoint(e, &next) != kInkProcPoint) {
        break;
      }
      AddPointToOdata(e, next);
    }
    bool last = e->traceCount < 2;
    if (!WriteSegment(e, last ? kCICStop : kCICMore)) return false;
    if (last) return true;
    // The next segment starts where the decoder will be; keep the trace's first point there.
    e->trace[0].x = e->x;
    e->trace[0].y = e->y;
    // Moving the first point changes the step to the second, so the second is appended again to
    // recompute its lengths.
    e->traceCount = 1;
    CICTracePoint second = e->trace[1];
    AppendTrace(e, second);
  }
}

bool EncoderOpen(CICEncoder* e, InkPointProc proc, void* context, uint8_t* buffer, long bytes, long mode) {
  *e = CICEncoder{};
  // Rejected after the reset, so a close that follows finds no locked book and unlocks nothing.
  if (mode < 1 || mode > 3) return false;
  e->proc = proc;
  e->context = context;
  e->buffer = buffer;
  e->capacityBits = buffer != nullptr && bytes > 0 ? uint64_t(bytes) * 8 : 0;
  e->mode = static_cast<int>(mode);
  e->firstStroke = true;
  ResetHistory(e);
  if (!SelectEncoderBook(e, e->mode)) return Fail(e, kCICErrorNoBook);
  return true;
}

short GetInputTraceDefault(short code, InkPoint* point, void* context) {
  auto* e = static_cast<CICEncoder*>(context);
  auto isSeparator = [e](long i) { return e->sourcePoints[i].x == 0 && e->sourcePoints[i].y == -1; };
  if (code == kInkProcStart) {
    e->sourceIndex = 0;
    // A leading separator is skipped so that it does not produce an empty first stroke.
    if (e->sourceCount > 0 && isSeparator(0)) e->sourceIndex = 1;
    return 1;
  }
  if (e->sourceIndex >= e->sourceCount) return kInkProcEndInk;
  if (isSeparator(e->sourceIndex)) {
    ++e->sourceIndex;
    // Two separators in a row, or one at the end of the array, end the ink; a single one between
    // points ends a stroke.
    if (e->sourceIndex >= e->sourceCount || isSeparator(e->sourceIndex)) return kInkProcEndInk;
    return kInkProcEndStroke;
  }
  long i = e->sourceIndex;
  // A run of equal points is returned once: A, A, B yields A and B.
  while (i + 1 < e->sourceCount && e->sourcePoints[i + 1].x == e->sourcePoints[i].x &&
         e->sourcePoints[i + 1].y == e->sourcePoints[i].y)
    ++i;
  *point = e->sourcePoints[i];
  e->sourceIndex = i + 1;
  return kInkProcPoint;
}

bool EncoderOpen(CICEncoder* e, const InkPoint* points, long count, uint8_t* buffer, long bytes, long mode) {
  if (points == nullptr || count <= 0 || buffer == nullptr || bytes <= 0) return false;
  if (!EncoderOpen(e, GetInputTraceDefault, nullptr, buffer, bytes, mode)) return false;
  // Set after the inner open, which resets the whole struct. The context points to the encoder
  // itself, so it must not be moved or copied before the run ends. The points are not copied and
  // must stay alive as long.
  e->context = e;
  e->sourcePoints = points;
  e->sourceCount = count;
  return true;
}

bool EncoderRun(CICEncoder* e) {
  if (!e->bookLocked) return Fail(e, kCICErrorNoBook);
  if (e->proc == nullptr) return Fail(e, kCICErrorNoSource);
  if (e->proc(kInkProcStart, nullptr, e->context) == 0) return Fail(e, kCICErrorRefused);
  while (!e->inkEnded) {
    e->strokeEnded = false;
    e->traceCount = 0;
    e->pendingCount = 0;
    // The first two distinct points decide the kind of stroke. A stroke without points writes
    // nothing.
    while (e->traceCount < 2) {
      CICTracePoint next{};
      if (NextSourcePoint(e, &next) != kInkProcPoint) break;
      AddPointToOdata(e, next);
    }
    if (e->traceCount == 1) {
      e->shortCount = 1;
      e->shortX[0] = static_cast<int16_t>(e->trace[0].x / kUnit);
      e->shortY[0] = static_cast<int16_t>(e->trace[0].y / kUnit);
      if (!WriteNewStroke(e, kCICShortStroke, e->trace[0].x, e->trace[0].y) || !WriteShortStroke(e))
        return false;
    } else if (e->traceCount == 2) {
      if (!WriteNewStroke(e, kCICLongStroke, e->trace[0].x, e->trace[0].y)) return false;
      // The fit must start at the rounded position that was written, so the first point moves
      // there and the second step is measured again.
      e->trace[0].x = e->x;
      e->trace[0].y = e->y;
      CICTracePoint second = e->trace[1];
      e->traceCount = 1;
      AppendTrace(e, second);
      if (!WriteLongStroke(e)) return false;
      // The rest of a stroke cut short by the trace's limit is read and dropped by the next stroke's
      // start; a stroke's points all go into its segments, so this only skips to the stroke's end.
      while (!e->strokeEnded) {
        CICTracePoint skip{};
        NextSourcePoint(e, &skip);
      }
    }
  }
  return WriteNewStroke(e, kCICEndOfInk, 0, 0) && e->error == kCICErrorNone;
}

bool EncoderClose(CICEncoder* e, uint64_t* bits) {
  if (e->bookLocked) UnlockCodeBook(e->mode == 1 ? 1 : 2);
  e->bookLocked = false;
  // Reported after a failure too, so the caller must check the result of the run before using the
  // bits.
  if (bits != nullptr) *bits = e->maxBits;
  return true;
}

bool ConverterRun(CICEncoder* e, CICDecoder* d) {
  for (;;) {
    int code;
    if (!ReadNewStroke(d, &code)) return false;
    if (code == kCICEndOfInk) return WriteNewStroke(e, kCICEndOfInk, 0, 0) && e->error == kCICErrorNone;
    if (!WriteNewStroke(e, code, d->x, d->y)) return false;
    if (code == kCICLongStroke) {
      int more = kCICMore;
      while (more == kCICMore) {
        if (!ReadSegmentNear(d, &more)) return false;
        // The start is the new stream's own position while the end is the source's absolute one,
        // so rounding in the new format is corrected by the following segment.
        e->startX = e->x;
        e->startY = e->y;
        e->endX = d->segEndX;
        e->endY = d->segEndY;
        // The source's coefficients are rounded straight to the new steps; no curve is fitted
        // again.
        std::memcpy(e->coefX, d->coefX, sizeof e->coefX);
        std::memcpy(e->coefY, d->coefY, sizeof e->coefY);
        if (!WriteSegment(e, more == kCICMore ? kCICMore : kCICStop)) return false;
      }
    } else {
      if (!ReadShortStroke(d)) return false;
      e->shortCount = d->shortCount;
      std::memcpy(e->shortX, d->shortX, sizeof e->shortX);
      std::memcpy(e->shortY, d->shortY, sizeof e->shortY);
      if (!WriteShortStroke(e)) return false;
    }
  }
}

bool ConvertData(uint8_t** data, long* length, long format) {
  if (data == nullptr || *data == nullptr || length == nullptr || *length < 3) return false;
  long from = GetInkFormat(*data);
  if (from == 0 || format < 1 || format > 3) return false;
  if (from == format) return true;
  // A fixed buffer that cannot grow: if the new stream does not fit, PutBits fails and the
  // conversion returns false with the input unchanged.
  long bytes = 2 * *length + 32;
  auto* out = new uint8_t[bytes]();
  CICDecoder decoder;
  DecoderOpen(&decoder, *data, *length, nullptr, nullptr, 3);
  CICEncoder encoder;
  bool ok = EncoderOpen(&encoder, nullptr, nullptr, out, bytes, format) && ConverterRun(&encoder, &decoder);
  uint64_t bits = 0;
  // Both codecs are closed before the result is checked, so a failed conversion also releases the
  // encoder's book.
  EncoderClose(&encoder, &bits);
  DecoderClose(&decoder, 0);
  if (!ok) {
    delete[] out;
    return false;
  }
  *data = out;
  *length = static_cast<long>((bits + 7) / 8);
  return true;
}
