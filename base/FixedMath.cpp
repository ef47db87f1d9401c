// Fixed-point arithmetic. All work is done on magnitudes in unsigned 64-bit arithmetic and the sign
// applied last, so no signed operation can overflow; the most negative 32-bit value has magnitude
// 2^31. The rounding of each operation is fixed: callers store and compare its results bit for bit.
#include "base/FixedMath.h"

#include <cmath>

namespace {

// The absolute value of a 32-bit operand as an unsigned number (INT32_MIN gives 2^31).
constexpr uint64_t Magnitude(int32_t v) {
  return v < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(v)) : static_cast<uint64_t>(v);
}

// The saturated answer for operands whose exact result overflows: judged by the sign of a XOR b.
constexpr int32_t Saturated(int32_t a, int32_t b) {
  return (a ^ b) < 0 ? kSaturatedNegative : kSaturatedPositive;
}

// A magnitude of at most 2^31 - 1 (or 2^31 when negative), negated when signSource is negative.
constexpr int32_t WithSign(uint64_t magnitude, int32_t signSource) {
  const int64_t value = static_cast<int64_t>(magnitude);
  return static_cast<int32_t>(signSource < 0 ? -value : value);
}

int64_t CompValue(const Comp* c) {
  const uint64_t hi = static_cast<uint32_t>(static_cast<unsigned long>(c->hi));
  const uint64_t lo = static_cast<uint32_t>(c->lo);
  return static_cast<int64_t>((hi << 32) | lo);
}

void SetComp(Comp* c, int64_t v) {
  c->hi = static_cast<int32_t>(v >> 32);
  c->lo = static_cast<uint32_t>(static_cast<uint64_t>(v));
}

// The square root of x rounded to the nearest integer. The floating-point root is only an estimate
// (within one of the true floor for every 64-bit x); the integer steps after it make the answer exact,
// so it is the same on every host. The answer may be 2^32 (for x close to 2^64); callers clamp it.
uint64_t RoundedSquareRoot(uint64_t x) {
  using Wide = unsigned __int128;
  uint64_t root = static_cast<uint64_t>(std::sqrt(static_cast<double>(x)));
  while (static_cast<Wide>(root) * root > x)
    --root;
  while (static_cast<Wide>(root + 1) * (root + 1) <= x)
    ++root;
  // Now x = root^2 + remainder; x lies above (root + 1/2)^2 exactly when remainder > root.
  const uint64_t remainder = x - root * root;
  return remainder > root ? root + 1 : root;
}

}  // namespace

Fixed FixedMultiply(Fixed a, Fixed b) {
  const uint64_t p = Magnitude(a) * Magnitude(b);
  if (p >= 0x7FFFFFFF8000) return Saturated(a, b);
  return WithSign((p + 0x8000) >> 16, a ^ b);
}

Fract FractMultiply(Fract a, Fract b) {
  const uint64_t p = Magnitude(a) * Magnitude(b);
  if (p >= 0x1FFFFFFFE0000000) return Saturated(a, b);
  return WithSign((p + 0x20000000) >> 30, a ^ b);
}

int32_t FixMul32(int32_t a, int32_t b) {
  const uint64_t p = Magnitude(a) * Magnitude(b) + 128;
  if ((p >> 39) != 0) return Saturated(a, b);
  return WithSign(p >> 8, a ^ b);
}

Fixed FixedDivide(Fixed a, Fixed b) {
  if (b == 0) return Saturated(a, b);
  if (a == b) return kFixedOne;
  if (static_cast<uint32_t>(a) + static_cast<uint32_t>(b) == 0) return -kFixedOne;
  if (a == 0 || b == kFixedOne) return a;
  const uint64_t q = (Magnitude(a) << 17) / Magnitude(b);
  if (q >= 0xFFFFFFFF) return Saturated(a, b);
  return WithSign((q + 1) >> 1, a ^ b);
}

Fract FractDivide(Fract a, Fract b) {
  if (b == 0) return Saturated(a, b);
  if (a == 0) return 0;
  const uint64_t q = (Magnitude(a) << 31) / Magnitude(b);
  if (q >= 0xFFFFFFFF) return Saturated(a, b);
  return WithSign((q + 1) >> 1, a ^ b);
}

int32_t FixedMultiplyDivide(int32_t a, int32_t b, int32_t c) {
  Comp product;
  CompMul(a, b, &product);
  return CompDiv(&product, c, nullptr);
}

Fract FractSquareRoot(uint32_t x) {
  // sqrt(x / 2^30) x 2^30 = sqrt(x x 2^30). Only x = 0xFFFFFFFF rounds up to 2.0, which a Fract
  // can't hold; it gets the largest Fract instead of wrapping to -2.0.
  const uint64_t root = RoundedSquareRoot(static_cast<uint64_t>(x) << 30);
  return root > static_cast<uint64_t>(kSaturatedPositive) ? kSaturatedPositive : static_cast<Fract>(root);
}

Fixed FixedLength(Fixed dx, Fixed dy) {
  // Worked in 64 bits on the magnitudes: the estimate of a long vector exceeds 32 bits, and then the
  // largest Fixed is the answer rather than a wrapped, negative length.
  const int64_t a = static_cast<int64_t>(Magnitude(dx));
  const int64_t b = static_cast<int64_t>(Magnitude(dy));
  const int64_t big = a >= b ? a : b;
  const int64_t small = a >= b ? b : a;
  int64_t length;
  if (small < (big >> 1)) {
    length = big + (small >> 2) - ((small >> 7) + (small >> 8) + (small >> 9));
  } else {
    length = big + (small >> 1) + (small >> 4) + (small >> 5) - ((big >> 3) + (big >> 5) + (big >> 6));
  }
  return length > kSaturatedPositive ? kSaturatedPositive : static_cast<Fixed>(length);
}

// With unit 1.0 a value exactly halfway rounds down (2.5 gives 2.0, -2.5 gives -3.0); with larger
// units the rounding of the division can carry a halfway value up (7.5 by 5.0 gives 10.0).
Fixed FixedRoundBy(Fixed x, Fixed unit) {
  const Fixed shifted = Wrap32(int64_t{x} + (unit >> 1) - 1);
  const Fixed quotient = FixedDivide(shifted, unit);
  const Fixed floor = static_cast<Fixed>(static_cast<uint32_t>(quotient) & 0xFFFF0000u);
  const uint64_t p = Magnitude(floor) * Magnitude(unit);
  if (p > 0x7FFFFFFF7FFF) return Saturated(floor, unit);
  return WithSign(p >> 16, floor ^ unit);
}

void CompAdd(const Comp* a, Comp* b) {
  SetComp(b, static_cast<int64_t>(static_cast<uint64_t>(CompValue(a)) + static_cast<uint64_t>(CompValue(b))));
}

void CompSub(const Comp* a, Comp* b) {
  SetComp(b, static_cast<int64_t>(static_cast<uint64_t>(CompValue(b)) - static_cast<uint64_t>(CompValue(a))));
}

void CompMul(int32_t a, int32_t b, Comp* out) {
  SetComp(out, int64_t{a} * int64_t{b});
}

int32_t CompDiv(const Comp* c, int32_t divisor, int32_t* remainder) {
  const int64_t v = CompValue(c);
  const uint64_t absolute = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  const uint64_t n = Magnitude(divisor);
  const bool negative = (v < 0) != (divisor < 0);
  uint64_t m = absolute;
  if (remainder == nullptr) m += n >> 1;
  // Also catches a zero divisor.
  if (m >= (n << 31)) {
    if (remainder != nullptr) *remainder = INT32_MIN;
    return negative ? kSaturatedNegative : kSaturatedPositive;
  }
  if (remainder != nullptr) {
    const int64_t rest = static_cast<int64_t>(absolute % n);
    *remainder = static_cast<int32_t>(v < 0 ? -rest : rest);
  }
  const int64_t quotient = static_cast<int64_t>(m / n);
  return static_cast<int32_t>(negative ? -quotient : quotient);
}

int CompCompare(const Comp* a, const Comp* b) {
  const int64_t x = CompValue(a);
  const int64_t y = CompValue(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

void CompShift(Comp* c, long n) {
  const int64_t v = CompValue(c);
  int64_t result;
  if (n == 0) {
    result = v;
  } else if (n >= 1 && n <= 63) {
    result = (v >> n) + ((v >> (n - 1)) & 1);
  } else if (n == 64) {
    result = 0;
  } else if (n > 64) {
    result = v < 0 ? -1 : 0;
  } else if (n >= -63) {
    result = static_cast<int64_t>(static_cast<uint64_t>(v) << -n);
  } else {
    result = 0;
  }
  SetComp(c, result);
}

uint32_t CompSquareRoot(const Comp* c) {
  const uint64_t root = RoundedSquareRoot(static_cast<uint64_t>(CompValue(c)));
  return root > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(root);
}

void SetFixedPoint(FPoint* p, Fixed x, Fixed y) {
  p->x = x;
  p->y = y;
}

void CopyFixedPoint(FPoint* destination, const FPoint* source) {
  *destination = *source;
}

void SubtractFixedPoints(FPoint* destination, const FPoint* a, const FPoint* b) {
  destination->x = Wrap32(int64_t{a->x} - b->x);
  destination->y = Wrap32(int64_t{a->y} - b->y);
}

void SetFixedRect(FRect* r, Fixed left, Fixed top, Fixed right, Fixed bottom) {
  *r = FRect{left, top, right, bottom};
}

void CopyFixedRect(FRect* destination, const FRect* source) {
  *destination = *source;
}

void FixedRectSize(FPoint* size, const FRect* r) {
  size->x = Wrap32(int64_t{r->right} - r->left);
  size->y = Wrap32(int64_t{r->bottom} - r->top);
}

bool ValidFixedRect(const FRect* r) {
  return r->top <= r->bottom && r->right >= r->left;
}

bool EmptyFixedRect(const FRect* r) {
  return r->left == 0 && r->top == 0 && r->right == 0 && r->bottom == 0;
}

// An invalid or empty destination takes the source whatever it holds; an invalid or empty source adds
// nothing to a usable destination.
void OrFixedRect(FRect* destination, const FRect* source) {
  if (!ValidFixedRect(destination) || EmptyFixedRect(destination)) {
    *destination = *source;
    return;
  }
  if (!ValidFixedRect(source) || EmptyFixedRect(source)) return;
  if (source->left < destination->left) destination->left = source->left;
  if (source->top < destination->top) destination->top = source->top;
  if (source->right > destination->right) destination->right = source->right;
  if (source->bottom > destination->bottom) destination->bottom = source->bottom;
}

void XYFixedScaleFixedRect(FRect* r, Fixed xScale, Fixed yScale) {
  r->left = FixedMultiply(r->left, xScale);
  r->right = FixedMultiply(r->right, xScale);
  r->top = FixedMultiply(r->top, yScale);
  r->bottom = FixedMultiply(r->bottom, yScale);
}
