// Geometry functions of the line stage. Every "32-bit" value is computed modulo 2^32 in unsigned
// arithmetic and read back as signed, so that large coordinates wrap as the callers expect and never
// meet the undefined overflow of signed arithmetic. Quotients and sums said not to wrap are 64-bit.
#include "recognition/cursive-trajectory/LineGeometry.h"

#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

// Keeps the low 32 bits and reads them as signed, so 2147483648 comes back as -2147483648.
int32_t Wrap32(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}
int32_t Mul32(int64_t a, int64_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
int32_t Add32(int64_t a, int64_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t Sub32(int64_t a, int64_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// A 32-bit quotient truncated toward zero; the one quotient that overflows (-2^31 / -1) wraps.
int32_t Div32(int32_t a, int32_t b) {
  return Wrap32(static_cast<int64_t>(a) / b);
}
int64_t Abs64(int64_t v) {
  return v < 0 ? -v : v;
}

// The crossing kept as unreduced fractions: it lies at tNum / den along the first segment and at
// -uNum / den along the second. That minus sign is why the range tests on tNum and uNum mirror
// each other.
struct SegmentCross {
  int32_t den;
  int32_t tNum;
  int32_t uNum;
  int answer;
};

SegmentCross CrossSegments(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t x4,
                           int16_t y4) {
  int32_t d1x = Sub32(x2, x1), d1y = Sub32(y2, y1);
  int32_t d2x = Sub32(x4, x3), d2y = Sub32(y4, y3);
  int32_t wx = Sub32(x1, x3), wy = Sub32(y1, y3);
  SegmentCross c;
  c.den = Sub32(Mul32(d1x, d2y), Mul32(d1y, d2x));
  c.tNum = Sub32(Mul32(wy, d2x), Mul32(wx, d2y));
  c.uNum = Sub32(Mul32(wx, d1y), Mul32(wy, d1x));
  c.answer = 0;
  // Parallel or zero-length segments give den 0 and do not count as crossing, even when they
  // overlap.
  if (c.den == 0) return c;
  // Both fractions must lie in 0 to 1, ends included. For (0,0)-(10,10) and (0,10)-(10,0), den is
  // -200, tNum -100 and uNum 100, so both fractions are one half and the answer is 1.
  if ((c.tNum > 0 && c.den < 0) || (c.tNum < 0 && c.den > 0) || Abs64(c.tNum) > Abs64(c.den)) return c;
  if ((c.den > 0 && c.uNum > 0) || (c.den < 0 && c.uNum < 0) || Abs64(c.uNum) > Abs64(c.den)) return c;
  c.answer = 1;
  return c;
}

// One axis of the box overlap: intervals [a1, a2] and [b1, b2]; `contained` tells whether one
// interval holds the other (the two axes test it differently).
int AxisOverlap(int16_t a1, int16_t a2, int16_t b1, int16_t b2, bool contained, unsigned long strict) {
  if (contained) return 1;
  int ma = (a1 + a2) >> 1;
  int mb = (b1 + b2) >> 1;
  // A centre exactly on an edge does not count. [0, 10] and [4, 20] have centres 5 and 12, and
  // only the 5 lies inside the other interval, so the answer is 1 when strict is 0 and 0
  // otherwise.
  bool aCentreInB = b1 < ma && ma < b2;
  bool bCentreInA = a1 < mb && mb < a2;
  return (strict != 0 ? (aCentreInB && bCentreInA) : (aCentreInB || bCentreInA)) ? 1 : 0;
}

}  // namespace

long sign(long a, long b) {
  return a > b ? 1 : (a == b ? 0 : -1);
}

// The squared distance from the endless line through the chord, point - dot^2 / length. Splitting
// dot into q * length + r avoids squaring it: dot^2 / length equals q * dot + q * r + r^2 /
// length. For chord (0,0)-(10,0) and point (13,4), 185 - 30 - 130 - 9 gives 16.
long QDistFromChord(long x1, long y1, long x2, long y2, long x, long y) {
  int32_t dx = Sub32(x, x1), dy = Sub32(y, y1);
  int32_t point = Add32(Mul32(dx, dx), Mul32(dy, dy));
  int32_t ax = Sub32(x2, x1), ay = Sub32(y2, y1);
  if (ax == 0 && ay == 0) return point;
  int32_t dot = Add32(Mul32(dx, ax), Mul32(dy, ay));
  int32_t length = Add32(Mul32(ax, ax), Mul32(ay, ay));
  // Only wrapped lengths (far beyond 16-bit coordinates) can be 0.
  if (length == 0) return point;
  int32_t q = Div32(dot, length);
  int32_t r = Sub32(dot, Mul32(q, length));
  int64_t a = Abs64(r);
  int32_t c;
  // Below 32768 the square of r fits in 32 bits. A larger remainder is halved while the length is
  // quartered, which keeps r^2 / length nearly unchanged.
  if (a < 32768) {
    c = Div32(Mul32(r, r), length);
  } else if (length >= 65) {
    int64_t lastLength;
    int64_t l = length;
    for (;;) {
      int64_t lastA = a;
      lastLength = l;
      a >>= 1;
      l = (l + 2) >> 2;
      if (!(lastA >= 65534 && lastLength > 257)) break;
    }
    if (lastLength > 257)
      c = Div32(Mul32(a, a), Wrap32(l));
    else
      c = Mul32(a, (a + l / 2) / l);
  } else {
    int64_t l = length;
    c = Mul32(a, Wrap32((a + l / 2) / l));
  }
  return Sub32(Sub32(Sub32(point, Mul32(q, r)), Mul32(q, dot)), c);
}

int is_cross(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t x4, int16_t y4) {
  return CrossSegments(x1, y1, x2, y2, x3, y3, x4, y4).answer;
}

int FindCrossPoint(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t x4,
                   int16_t y4, int16_t* xc, int16_t* yc) {
  SegmentCross cross = CrossSegments(x1, y1, x2, y2, x3, y3, x4, y4);
  if (cross.den == 0) {
    *xc = 32767;
    *yc = 32767;
    return cross.answer;
  }
  int32_t d2x = Sub32(x4, x3), d2y = Sub32(y4, y3);
  // The position along the second segment is uNum / -den, so negating den leaves the plain ratio n
  // / d.
  int32_t d = Wrap32(-static_cast<int64_t>(cross.den));
  int32_t n = cross.uNum;
  bool large = d > 65534 || n > 65534;
  if (large && d >= 33) {
    // Halving both terms keeps n / d nearly the same while the products with d2x and d2y shrink.
    while (!((d < 131070 && n / 2 < 65535) || d < 66)) {
      d >>= 1;
      n >>= 1;
    }
    d >>= 1;
    n >>= 1;
  }
  int64_t xcLong, ycLong;
  if (large && n > 65534 && d <= 31) {
    int64_t u = (static_cast<int64_t>(n) + (d >> 1)) / d;
    xcLong = x3 + static_cast<int64_t>(Mul32(d2x, u));
    ycLong = y3 + static_cast<int64_t>(Mul32(d2y, u));
  } else {
    xcLong = x3 + ((d >> 1) + static_cast<int64_t>(Mul32(d2x, n))) / d;
    ycLong = y3 + (static_cast<int64_t>(Mul32(d2y, n)) + (d >> 1)) / d;
  }
  *xc = static_cast<int16_t>(xcLong);
  *yc = static_cast<int16_t>(ycLong);
  return cross.answer;
}

long cos_pointvect(long x1, long y1, long x2, long y2, long x3, long y3, long x4, long y4) {
  int32_t ax = Sub32(x2, x1), ay = Sub32(y2, y1);
  int32_t bx = Sub32(x4, x3), by = Sub32(y4, y3);
  int32_t a2 = Add32(Mul32(ax, ax), Mul32(ay, ay));
  int32_t b2 = Add32(Mul32(bx, bx), Mul32(by, by));
  int32_t dot = Add32(Mul32(ax, bx), Mul32(ay, by));
  int64_t s;
  bool bothLarge = a2 >= 32767 && b2 > 32766;
  // A single root of the product is used only while a2 * b2 is small enough for 32 bits; otherwise
  // two roots are multiplied. Vectors (3,4) and (10,0) give 25, 100 and dot 30, so 3000 / 50
  // answers 60, the cosine in hundredths.
  if (!bothLarge && static_cast<int64_t>((a2 + int64_t{32767}) >> 16) * b2 < 16383 &&
      static_cast<int64_t>((b2 + int64_t{32767}) >> 16) * a2 < 16383)
    s = HWRMathILSqrt(Mul32(a2, b2));
  else
    s = static_cast<int64_t>(HWRMathILSqrt(a2)) * HWRMathILSqrt(b2);
  if (s < 1) return 0;
  return Mul32(dot, 100) / s;
}

long cos_horizline(long i, long j, const int16_t* x, const int16_t* y) {
  return cos_pointvect(x[i], y[i], x[j], y[j], 0, 0, 10, 0);
}

int xHardOverlapRect(const _RECT* a, const _RECT* b, unsigned long strict) {
  // True when a lies within b, shared edges allowed, or when b lies within a without touching
  // either edge. [0, 10] against [0, 4] shares an edge and goes on to the centre test.
  bool contained = (a->right <= b->right) != (a->left < b->left);
  return AxisOverlap(a->left, a->right, b->left, b->right, contained, strict);
}

int yHardOverlapRect(const _RECT* a, const _RECT* b, unsigned long strict) {
  bool contained = (a->top >= b->top) != (a->bottom > b->bottom);
  return AxisOverlap(a->top, a->bottom, b->top, b->bottom, contained, strict);
}

int HardOverlapRect(const _RECT* a, const _RECT* b, unsigned long strict) {
  return xHardOverlapRect(a, b, strict) && yHardOverlapRect(a, b, strict) ? 1 : 0;
}
