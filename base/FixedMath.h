// Fixed-point arithmetic: 16.16 `Fixed`, 2.30 `Fract`, the 64-bit `Comp` for exact intermediates,
// fixed points and rectangles. Every operation is a bit-exact integer function of its operands (stored
// data and recognizer tuning depend on that), allocates nothing, and saturates by sign instead of
// wrapping where a result can't be represented.
#pragma once

#include <cstdint>

#include "kernel/host/Comp.h"  // `Comp`, the 64-bit value in two words

using Fixed = int32_t;  // value x 65536
using Fract = int32_t;  // value x 2^30

constexpr Fixed kFixedOne = 0x00010000;
constexpr Fract kFractOne = 0x40000000;

// The answers of an overflowing operation: the first when the exact result is positive (the operands'
// signs agree), the second when it is negative.
constexpr int32_t kSaturatedPositive = 0x7FFFFFFF;
constexpr int32_t kSaturatedNegative = INT32_MIN;

// The low 32 bits of a wider result, as the 32-bit register holding it reads them.
constexpr int32_t Wrap32(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

struct FPoint {
  Fixed x;
  Fixed y;
};

struct FRect {
  Fixed left;
  Fixed top;
  Fixed right;
  Fixed bottom;
};

// Products and quotients. Each rounds half away from zero and saturates by sign.
Fixed FixedMultiply(Fixed a, Fixed b);
Fract FractMultiply(Fract a, Fract b);   // a x b / 2^30; b may be of any fixed type
int32_t FixMul32(int32_t a, int32_t b);  // values with 8 fraction bits: a x b / 256
Fixed FixedDivide(Fixed a, Fixed b);
Fract FractDivide(Fract a, Fract b);
int32_t FixedMultiplyDivide(int32_t a, int32_t b, int32_t c);  // a x b / c through 64 bits

// The square root of x taken as unsigned (0 to 4.0), rounded to the nearest 2^-30.
Fract FractSquareRoot(uint32_t x);
// An estimate of the length of (dx, dy) by shifts and adds only.
Fixed FixedLength(Fixed dx, Fixed dy);
// x rounded to a multiple of unit (halfway values: see FixedMath.cpp).
Fixed FixedRoundBy(Fixed x, Fixed unit);

// 64-bit values.
void CompAdd(const Comp* a, Comp* b);  // b = a + b
void CompSub(const Comp* a, Comp* b);  // b = b - a
void CompMul(int32_t a, int32_t b, Comp* out);
// c / divisor. Without a remainder pointer the quotient is rounded half away from zero; with one it is
// truncated and the remainder takes the sign of c. An unrepresentable quotient saturates and sets the
// remainder to -2^31.
int32_t CompDiv(const Comp* c, int32_t divisor, int32_t* remainder);
int CompCompare(const Comp* a, const Comp* b);  // -1, 0 or 1
void CompShift(Comp* c, long n);                // right by n, rounding half up; left when n < 0
uint32_t CompSquareRoot(const Comp* c);         // of c taken as unsigned, rounded

// Fixed points and rectangles. Coordinate differences wrap in 32 bits.
void SetFixedPoint(FPoint* p, Fixed x, Fixed y);
void CopyFixedPoint(FPoint* destination, const FPoint* source);
void SubtractFixedPoints(FPoint* destination, const FPoint* a, const FPoint* b);  // a - b
void SetFixedRect(FRect* r, Fixed left, Fixed top, Fixed right, Fixed bottom);
void CopyFixedRect(FRect* destination, const FRect* source);
void FixedRectSize(FPoint* size, const FRect* r);
bool ValidFixedRect(const FRect* r);  // top <= bottom and right >= left
bool EmptyFixedRect(const FRect* r);  // all four coordinates are 0
void OrFixedRect(FRect* destination, const FRect* source);
void XYFixedScaleFixedRect(FRect* r, Fixed xScale, Fixed yScale);
