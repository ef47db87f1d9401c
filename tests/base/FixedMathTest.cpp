// Fixed-point arithmetic: the rounding and saturation of each operation at its edges, the 64-bit Comp
// operations, square roots against an exact checker, and the fixed rectangles.
#include "base/FixedMath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace fixed_math_test {
namespace {

// Checks integer-only fixed-point arithmetic against tables of edge cases and, for division and
// square roots, against properties tested on seeded random values. Operands are mostly raw bit
// patterns, which makes exact halves and limits easy to hit. The small converters here build Fixed
// values in units of 1/65536, Fract values in units of 2^-30 and 64-bit Comp values from plain
// numbers. Results that do not fit are expected to saturate in the multiplications and divisions,
// while Comp addition and point subtraction wrap.
constexpr Fixed F(double v) {
  return static_cast<Fixed>(v * 65536.0);
}
constexpr Fract Fr(double v) {
  return static_cast<Fract>(v * 1073741824.0);
}

// Splits a value into a signed upper half and an unsigned lower half: -7 becomes hi = -1 and lo =
// 0xFFFFFFF9. The lower half is zero-extended even if its type is wider than 32 bits.
Comp MakeComp(int64_t v) {
  Comp c;
  c.hi = static_cast<int32_t>(v >> 32);
  c.lo = static_cast<uint32_t>(static_cast<uint64_t>(v));
  return c;
}

// Reverses MakeComp. The upper half goes through unsigned types so that shifting a negative value
// is well defined, and the mask drops anything above 32 bits in lo.
int64_t CompToInt64(const Comp& c) {
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(c.hi)) << 32) |
                              (c.lo & 0xFFFFFFFF));
}

// Two raw operands and the raw result, in the order the function takes them.
struct BinaryCase {
  int32_t a;
  int32_t b;
  int32_t expected;
};

TEST(FixedMathTest, FixedMultiplyRoundsHalfAwayFromZeroAndSaturatesBySign) {
  // The product is divided by 65536 and rounded on its magnitude: 1 * 0x8000 is half a unit and
  // gives 1, while 1 * 0x7FFF gives 0. INT32_MIN times 1 is exactly -0x8000.
  const BinaryCase cases[] = {
      {0x00018000, 0x00020000, 0x00030000},
      {F(32767), F(2), kSaturatedPositive},
      {F(-1.5), F(2), static_cast<int32_t>(0xFFFD0000)},
      {F(-32767), F(2), kSaturatedNegative},
      {1, 0x8000, 1},    // exactly half a unit rounds up in magnitude
      {-1, 0x8000, -1},  // and down when negative
      {1, 0x7FFF, 0},
      {kFixedOne, 0x7FFFFFFF, 0x7FFFFFFF},
      {0x10001, 0x7FFF8000, kSaturatedPositive},  // the product reaches 0x7FFFFFFF8000 exactly
      {INT32_MIN, 1, -0x8000},
      {INT32_MIN, INT32_MIN, kSaturatedPositive},
      {INT32_MIN, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FixedMultiply(c.a, c.b), c.expected) << std::hex << c.a << " x " << c.b;
  }
}

TEST(FixedMathTest, FractMultiplyRoundsAndSaturates) {
  // Here the product is divided by 2^30, so half a unit is 0x20000000. The result has the scale of
  // the other operand when one of them is a Fract.
  const BinaryCase cases[] = {
      {kFractOne, kFractOne, kFractOne},
      {-kFractOne, Fr(0.5), -Fr(0.5)},
      {kFractOne, F(3), F(3)},  // a Fract times a Fixed is a Fixed
      {1, 0x20000000, 1},
      {-1, 0x20000000, -1},
      {1, 0x1FFFFFFF, 0},
      {0x7FFFFFFF, 0x7FFFFFFF, kSaturatedPositive},
      {INT32_MIN, INT32_MIN, kSaturatedPositive},
      {INT32_MIN, 0x7FFFFFFF, kSaturatedNegative},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FractMultiply(c.a, c.b), c.expected) << std::hex << c.a << " x " << c.b;
  }
}

TEST(FixedMathTest, FixMul32WorksInEighthBitUnits) {
  // The product is divided by 256 with halves rounded away from zero: 384 * -512 = -196608, which
  // gives -768, and 128 gives 1 where 127 gives 0.
  const BinaryCase cases[] = {
      {256, 256, 256},
      {384, -512, -768},
      {1, 128, 1},
      {1, 127, 0},
      {-1, 128, -1},
      {0x7FFFFFFF, 256, 0x7FFFFFFF},  // the product plus 128 stays below 2^39
      {0x7FFFFFFF, 257, kSaturatedPositive},
      {-0x7FFFFFFF, 257, kSaturatedNegative},
      {INT32_MIN, 256, kSaturatedNegative},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FixMul32(c.a, c.b), c.expected) << c.a << " x " << c.b;
  }
}

TEST(FixedMathTest, FixedDivideFollowsItsShortcutsThenRounds) {
  // The quotient is a * 65536 / b. Two thirds is 0xAAAA and two thirds of a unit, so it rounds up
  // to 0xAAAB; one third rounds down to 0x5555. Division by zero saturates by the sign of the
  // dividend, with 0 / 0 counted as positive.
  const BinaryCase cases[] = {
      {F(5), 0, kSaturatedPositive},
      {F(-5), 0, kSaturatedNegative},
      {0, 0, kSaturatedPositive},
      {F(1), F(3), 0x00005555},
      {F(2), F(3), 0x0000AAAB},
      {F(-1), F(3), -0x5555},
      {1, 2, 0x8000},
      {0, F(5), 0},
      {F(7), kFixedOne, F(7)},
      {0x7FFFFFFF, 0x100, kSaturatedPositive},
      {-0x7FFFFFFF, 0x100, kSaturatedNegative},
      {INT32_MIN, INT32_MIN, kFixedOne},
      {INT32_MIN, kFixedOne, INT32_MIN},
      {INT32_MIN, 2 * kFixedOne, -0x40000000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FixedDivide(c.a, c.b), c.expected) << std::hex << c.a << " / " << c.b;
  }
}

TEST(FixedMathTest, FixedDivideOfAValueByItselfOrItsNegationIsExact) {
  std::mt19937 random(1107);
  for (int i = 0; i < 2000; ++i) {
    int32_t x = static_cast<int32_t>(random());
    // Zero would take the division-by-zero path, and INT32_MIN cannot be negated in 32 bits, so
    // both are replaced.
    if (x == 0 || x == INT32_MIN) x = 3;
    EXPECT_EQ(FixedDivide(x, x), kFixedOne) << x;
    EXPECT_EQ(FixedDivide(x, -x), -kFixedOne) << x;
  }
}

TEST(FixedMathTest, FractDivideRoundsAndSaturates) {
  // The quotient is a * 2^30 / b. For -4/3 that is -1431655765.33, which rounds to the last value
  // listed.
  const BinaryCase cases[] = {
      {kFractOne, INT32_MIN, -Fr(0.5)},  // 1.0 / -2.0
      {0, 0, kSaturatedPositive},          {-kFractOne, 0, kSaturatedNegative},      {0, 5, 0},
      {Fr(0.5), kFractOne, Fr(0.5)},       {kFractOne, Fr(0.5), kSaturatedPositive},  // 2.0 is out of range
      {-kFractOne, Fr(0.75), -1431655765},                                            // -4/3
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FractDivide(c.a, c.b), c.expected) << std::hex << c.a << " / " << c.b;
  }
}

TEST(FixedMathTest, FixedMultiplyDivideRoundsThroughSixtyFourBits) {
  struct {
    int32_t a, b, c, expected;
  } cases[] = {
      {3, 4, 2, 6},
      {1, 1, 2, 1},
      {-1, 1, 2, -1},
      {7, 1, -2, -4},
      {0x40000000, 0x40000000, 0x40000000, 0x40000000},  // the product needs 62 bits
      {0x7FFFFFFF, 2, 1, kSaturatedPositive},
      {5, 5, 0, kSaturatedPositive},
      {-5, 5, 0, kSaturatedNegative},
      {INT32_MIN, -1, 1, kSaturatedPositive},
      {INT32_MIN, 1, 1, kSaturatedNegative},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FixedMultiplyDivide(c.a, c.b, c.c), c.expected) << c.a << " x " << c.b << " / " << c.c;
  }
}

// With a remainder pointer the quotient is cut towards zero and the remainder takes the sign of
// the dividend: -7 / 2 gives -3 and -1, and -3 * 2 - 1 = -7. On saturation the remainder is
// INT32_MIN, which marks the quotient as no real result. This includes a quotient of exactly
// -2^31.
TEST(FixedMathTest, CompDivTruncatesWithARemainderAndSaturates) {
  struct {
    int64_t value;
    int32_t divisor;
    int32_t quotient;
    int32_t remainder;
  } cases[] = {
      {int64_t{1} << 40, 1, kSaturatedPositive, INT32_MIN},
      {7, 2, 3, 1},
      {-7, 2, -3, -1},
      {7, -2, -3, 1},
      {-7, -2, 3, -1},
      {0, 0, kSaturatedPositive, INT32_MIN},
      {-5, 0, kSaturatedNegative, INT32_MIN},
      {(int64_t{1} << 31) - 1, 1, 0x7FFFFFFF, 0},
      {-(int64_t{1} << 31), 1, kSaturatedNegative, INT32_MIN},
      {INT64_MIN, INT32_MIN, kSaturatedPositive, INT32_MIN},
  };
  for (const auto& c : cases) {
    const Comp value = MakeComp(c.value);
    // A value that no case expects, so a remainder left unwritten shows up.
    int32_t remainder = 12345;
    EXPECT_EQ(CompDiv(&value, c.divisor, &remainder), c.quotient) << c.value << " / " << c.divisor;
    EXPECT_EQ(remainder, c.remainder) << c.value << " / " << c.divisor;
  }
  const Comp seven = MakeComp(7);
  const Comp minusSeven = MakeComp(-7);
  // Without a remainder pointer the quotient is rounded instead, halves away from zero: 3.5 gives
  // 4 and -3.5 gives -4.
  EXPECT_EQ(CompDiv(&seven, 2, nullptr), 4);
  EXPECT_EQ(CompDiv(&minusSeven, 2, nullptr), -4);
}

TEST(FixedMathTest, CompMulAddSubAndCompareKeepTheTwoWordForm) {
  Comp product;
  // 2^31 * 2^31 = 2^62, which is 0x40000000 in the upper word and zero in the lower.
  CompMul(INT32_MIN, INT32_MIN, &product);
  EXPECT_EQ(product.hi, 0x40000000);
  EXPECT_EQ(product.lo, 0u);
  CompMul(-1, 1, &product);
  EXPECT_EQ(product.hi, -1);            // sign-extended
  EXPECT_EQ(product.lo, 0xFFFFFFFFul);  // zero-extended

  const Comp lowAllOnes = {0, 0xFFFFFFFF};
  const Comp one = {0, 1};
  Comp b = one;
  // The second argument is both operand and result. CompSub takes the first argument away from it,
  // so {1, 0} minus one becomes {0, 0xFFFFFFFF}.
  CompAdd(&lowAllOnes, &b);  // the carry reaches hi
  EXPECT_EQ(b.hi, 1);
  EXPECT_EQ(b.lo, 0u);
  CompSub(&one, &b);  // the borrow comes from hi
  EXPECT_EQ(b.hi, 0);
  EXPECT_EQ(b.lo, 0xFFFFFFFFul);
  // Goes from 0xFFFFFFFF to zero and then to minus one, so the borrow also has to carry the sign
  // into hi.
  CompSub(&lowAllOnes, &b);
  CompSub(&one, &b);
  EXPECT_EQ(b.hi, -1);
  EXPECT_EQ(b.lo, 0xFFFFFFFFul);
  Comp largest = {0x7FFFFFFF, 0xFFFFFFFF};
  CompAdd(&one, &largest);  // wraps
  EXPECT_EQ(largest.hi, INT32_MIN);
  EXPECT_EQ(largest.lo, 0u);

  const Comp minusOne = {-1, 0xFFFFFFFF};
  const Comp zero = {0, 0};
  const Comp lowHigh = {0, 0x80000000};
  const Comp lowOne = {0, 1};
  // The upper words decide as signed numbers. Lower words count when the upper ones are equal, and
  // then as unsigned.
  EXPECT_EQ(CompCompare(&minusOne, &zero), -1);
  EXPECT_EQ(CompCompare(&zero, &minusOne), 1);
  EXPECT_EQ(CompCompare(&lowHigh, &lowOne), 1);  // lo compares unsigned
  EXPECT_EQ(CompCompare(&lowOne, &lowOne), 0);
}

// A positive count shifts right, a negative one left. Half a unit is added before rounding down,
// so 1.5 gives 2 but -1.5 gives -1. At 64 the value -5 still rounds to 0; at 65 just the sign is
// left, giving -1. A left shift by 64 clears the value.
TEST(FixedMathTest, CompShiftRoundsHalfUpAndHandlesEveryCount) {
  struct {
    int64_t value;
    long n;
    int64_t expected;
  } cases[] = {
      {3, 1, 2},           {-3, 1, -1},         {0x180, 8, 2}, {0x17F, 8, 1}, {5, 0, 5},
      {-1, 63, 0},         {INT64_MIN, 63, -1}, {-5, 64, 0},   {-5, 65, -1},  {5, 65, 0},
      {1, -63, INT64_MIN}, {-3, -2, -12},       {1, -64, 0},
  };
  for (const auto& c : cases) {
    Comp value = MakeComp(c.value);
    CompShift(&value, c.n);
    EXPECT_EQ(CompToInt64(value), c.expected) << c.value << " shifted by " << c.n;
  }
}

// The last value that rounds down to k is k * k + k, which gives the pairs 2 and 3, 6 and 7, 12
// and 13 around the changes. The argument is read as unsigned, so UINT64_MAX is a large number and
// not minus one.
TEST(FixedMathTest, CompSquareRootRoundsToTheNearestInteger) {
  struct {
    uint64_t value;
    uint32_t expected;
  } cases[] = {
      {0, 0},
      {1, 1},
      {2, 1},
      {3, 2},
      {6, 2},
      {7, 3},
      {12, 3},
      {13, 4},
      {uint64_t{1} << 62, 0x80000000},
      {0xFFFFFFFE00000001, 0xFFFFFFFF},  // (2^32 - 1)^2
      {UINT64_MAX, 0xFFFFFFFF},          // would round to 2^32
  };
  for (const auto& c : cases) {
    const Comp value = MakeComp(static_cast<int64_t>(c.value));
    EXPECT_EQ(CompSquareRoot(&value), c.expected) << c.value;
  }
}

TEST(FixedMathTest, CompSquareRootIsTheNearestIntegerAroundSquaresAndHalfwayPoints) {
  // Checker: r is nearest when (2r - 1)^2 <= 4x and (2r + 1)^2 > 4x, over values next to k^2 and
  // next to k^2 + k (the last value that rounds down), for k across the whole 32-bit range; values
  // whose nearest root is 2^32 are clamped (the case table above).
  std::mt19937_64 random(64);
  for (int i = 0; i < 20000; ++i) {
    // The mask keeps k within 32 bits, so k * k fits in 64.
    const uint64_t k = (random() >> (random() % 33)) & 0xFFFFFFFF;
    const uint64_t square = k * k;
    const int64_t offsets[] = {-1, 0, 1, static_cast<int64_t>(k), static_cast<int64_t>(k) + 1};
    for (int64_t d : offsets) {
      const uint64_t x = square + static_cast<uint64_t>(d);
      // Below a square of zero, -1 would wrap to the largest value. The upper limit is k * k + k
      // for k = 2^32 - 1, the last value whose nearest root still fits in 32 bits.
      if ((d < 0 && square == 0) || x > 0xFFFFFFFF00000000) continue;
      const Comp value = MakeComp(static_cast<int64_t>(x));
      // 128 bits are needed because 4x and the squares of 2r + 1 can go beyond 64.
      const unsigned __int128 r = CompSquareRoot(&value);
      const unsigned __int128 four = static_cast<unsigned __int128>(x) * 4;
      // For a root of zero, 2r - 1 would wrap in unsigned arithmetic, and there is no lower limit
      // to test.
      if (r > 0) {
        EXPECT_LE((2 * r - 1) * (2 * r - 1), four) << x;
      }
      EXPECT_GT((2 * r + 1) * (2 * r + 1), four) << x;
    }
  }
}

TEST(FixedMathTest, FractSquareRootIsTheNearestFract) {
  // The argument is unsigned in units of 2^-30, so the raw root is that of x * 2^30: 0x10000000 is
  // 0.25 and gives 0.5, or 0x20000000. For 0xFFFFFFFE the root lies just under half a unit below
  // 2^31, so it rounds to the largest Fract without being clamped.
  struct {
    uint32_t x;
    Fract expected;
  } cases[] = {
      {0x40000000, 0x40000000},
      {0x80000000, 0x5A82799A},
      {0x20000000, 0x2D413CCD},
      {0x10000000, 0x20000000},
      {0, 0},
      {0xFFFFFFFE, 0x7FFFFFFF},
      {0xFFFFFFFF, 0x7FFFFFFF},  // 2.0 does not fit: the largest Fract, not -2.0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FractSquareRoot(c.x), c.expected) << std::hex << c.x;
  }
  // Checker: r is nearest when (2r - 1)^2 <= 4 x 2^30 x and (2r + 1)^2 > 4 x 2^30 x.
  std::mt19937 random(30);
  for (int i = 0; i < 5000; ++i) {
    const uint32_t x = static_cast<uint32_t>(random());
    // Shifting by 32 is the factor 4 * 2^30 of the check.
    const unsigned __int128 four = static_cast<unsigned __int128>(x) << 32;
    const unsigned __int128 r = static_cast<uint32_t>(FractSquareRoot(x));
    // Leaves out the clamped argument, which is not the nearest root, and zero, where 2r - 1 would
    // wrap.
    if (x == 0xFFFFFFFF || r == 0) continue;
    EXPECT_LE((2 * r - 1) * (2 * r - 1), four) << x;
    EXPECT_GT((2 * r + 1) * (2 * r + 1), four) << x;
  }
}

TEST(FixedMathTest, FixedLengthEstimatesByShiftsAndSaturates) {
  // The result is an estimate: sides 3 and 4 give 5.09375 and not 5, and 1 and 1 give 1.421875.
  // Neither the order nor the signs of the sides matter, and with one side zero the other's
  // magnitude comes back unchanged.
  const BinaryCase cases[] = {
      {F(3), F(4), F(5.09375)},
      {F(4), F(3), F(5.09375)},
      {F(-3), F(-4), F(5.09375)},
      {F(1), F(1), F(1.421875)},
      {0, 0, 0},
      {F(10), 0, F(10)},
      {0, F(-10), F(10)},
      {0x40000000, 0, 0x40000000},
      {INT32_MIN, 0, kSaturatedPositive},  // 2^31 does not fit
      {0x7FFFFFFF, 0x7FFFFFFF, kSaturatedPositive},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FixedLength(c.a, c.b), c.expected) << std::hex << c.a << ", " << c.b;
  }
}

TEST(FixedMathTest, FixedRoundByRoundsToAMultipleOfTheUnit) {
  // A tie does not go the same way in all cases: by a unit of 1, 2.5 and -2.5 go down to 2 and -3,
  // while by 5, 7.5 and 12.5 go up to 10 and 15. A unit of zero gives zero rather than a division.
  const BinaryCase cases[] = {
      {F(2.5), F(1), F(2)},
      {F(-2.5), F(1), F(-3)},
      {F(7.5), F(5), F(10)},
      {F(12.5), F(5), F(15)},
      {0x28001, F(1), F(3)},    // 2.50002
      {-0x27FFF, F(1), F(-2)},  // -2.49998
      {F(27), F(5), F(25)},
      {F(63), F(5), F(65)},
      {F(5), 0, 0},
      {INT32_MIN, F(1), kSaturatedNegative},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FixedRoundBy(c.a, c.b), c.expected) << std::hex << c.a << " by " << c.b;
  }
}

TEST(FixedMathTest, PointsAndRectsWrapAndCompare) {
  FPoint a;
  FPoint b;
  FPoint difference;
  SetFixedPoint(&a, INT32_MIN, F(3));
  SetFixedPoint(&b, 1, F(1));
  // Takes the third argument from the second, without saturation: INT32_MIN - 1 wraps to
  // 0x7FFFFFFF.
  SubtractFixedPoints(&difference, &a, &b);
  EXPECT_EQ(difference.x, 0x7FFFFFFF);
  EXPECT_EQ(difference.y, F(2));
  // The destination comes first, so b receives the values of a.
  CopyFixedPoint(&b, &a);
  EXPECT_EQ(b.x, INT32_MIN);
  EXPECT_EQ(b.y, F(3));

  FRect r;
  SetFixedRect(&r, F(1), F(2), F(4), F(8));
  FPoint size;
  FixedRectSize(&size, &r);
  EXPECT_EQ(size.x, F(3));
  EXPECT_EQ(size.y, F(6));
  // The first factor applies to left and right, the second to top and bottom, so the edges move
  // relative to the origin and not to the corner of the rectangle.
  XYFixedScaleFixedRect(&r, F(2), F(0.5));
  EXPECT_EQ(r.left, F(2));
  EXPECT_EQ(r.right, F(8));
  EXPECT_EQ(r.top, F(1));
  EXPECT_EQ(r.bottom, F(4));

  const FRect zero = {0, 0, 0, 0};
  // Extent in one direction is zero; that is enough to be valid and not to count as empty.
  const FRect line = {F(1), F(1), F(1), F(5)};
  const FRect inverted = {F(3), 0, F(1), F(1)};
  EXPECT_TRUE(ValidFixedRect(&zero));
  EXPECT_TRUE(ValidFixedRect(&line));
  EXPECT_FALSE(ValidFixedRect(&inverted));
  EXPECT_TRUE(EmptyFixedRect(&zero));
  EXPECT_FALSE(EmptyFixedRect(&line));
}

TEST(FixedMathTest, OrFixedRectTakesTheUnionOfUsableRects) {
  const FRect empty = {0, 0, 0, 0};
  const FRect invalid = {F(5), F(5), F(1), F(1)};
  const FRect a = {F(1), F(2), F(3), F(4)};
  const FRect b = {F(-1), F(3), F(2), F(9)};
  struct {
    FRect destination;
    FRect source;
    FRect expected;
  } cases[] = {
      {empty, invalid, invalid},  // an empty destination takes even an invalid source
      {invalid, a, a},
      {a, invalid, a},
      {a, empty, a},
      {a, b, {F(-1), F(2), F(3), F(9)}},
      {b, a, {F(-1), F(2), F(3), F(9)}},
  };
  // Taken by reference without const, because OrFixedRect writes the union into the destination.
  for (auto& c : cases) {
    OrFixedRect(&c.destination, &c.source);
    EXPECT_EQ(c.destination.left, c.expected.left);
    EXPECT_EQ(c.destination.top, c.expected.top);
    EXPECT_EQ(c.destination.right, c.expected.right);
    EXPECT_EQ(c.destination.bottom, c.expected.bottom);
  }
}

}  // namespace

}  // namespace fixed_math_test
