// Fixed matrices: identity, the order of products (row vectors, so later operations apply last),
// rotation about a centre, aliasing in Concatenate and 32-bit wrapping of sums.
#include "base/FixedMatrix.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fixed_matrix_test {
namespace {

constexpr Fixed F(double v) {
  return static_cast<Fixed>(v * 65536.0);
}

FPoint Transformed(const Fixed* m, Fixed x, Fixed y) {
  FPoint p = {x, y};
  MxTransform(m, &p);
  return p;
}

TEST(FixedMatrixTest, IdentityLeavesPointsAlone) {
  FixedMatrix m;
  for (Fixed& entry : m)
    entry = 99;
  EXPECT_EQ(SetIdentityMatrix(m), 0);
  const Fixed identity[kMatrixEntries] = {kFixedOne, 0, 0, 0, kFixedOne, 0, 0, 0, kFixedOne};
  for (int i = 0; i < kMatrixEntries; ++i)
    EXPECT_EQ(m[i], identity[i]) << i;
  FixedMatrix n;
  EXPECT_EQ(MxInit(n), n);
  const FPoint p = Transformed(n, F(-3.25), F(7));
  EXPECT_EQ(p.x, F(-3.25));
  EXPECT_EQ(p.y, F(7));
  MxRotate(n, 0);
  for (int i = 0; i < kMatrixEntries; ++i)
    EXPECT_EQ(n[i], identity[i]) << i;
}

TEST(FixedMatrixTest, LaterOperationsApplyToThePointLast) {
  FixedMatrix scaleThenMove;
  MxInit(scaleThenMove);
  MxScale(scaleThenMove, F(2), F(3));
  MxMove(scaleThenMove, F(1), F(-1));
  FPoint p = Transformed(scaleThenMove, F(1), F(1));
  EXPECT_EQ(p.x, F(3));
  EXPECT_EQ(p.y, F(2));

  FixedMatrix moveThenScale;
  MxInit(moveThenScale);
  MxMove(moveThenScale, F(1), F(-1));
  MxScale(moveThenScale, F(2), F(3));
  p = Transformed(moveThenScale, F(1), F(1));
  EXPECT_EQ(p.x, F(4));
  EXPECT_EQ(p.y, F(0));
}

TEST(FixedMatrixTest, ConcatenateMultipliesOnTheRightAndMayAlias) {
  FixedMatrix a = {F(2), 0, 0, 0, F(2), 0, F(1), 0, kFixedOne};
  Concatenate(a, a);  // a = a x a: scale 4, translation 1 x 2 + 1
  EXPECT_EQ(a[0], F(4));
  EXPECT_EQ(a[4], F(4));
  EXPECT_EQ(a[6], F(3));
  EXPECT_EQ(a[8], kFixedOne);

  FixedMatrix copy;
  MxCopy(a, copy);
  for (int i = 0; i < kMatrixEntries; ++i)
    EXPECT_EQ(copy[i], a[i]);
  MxCopy(copy, copy);
  for (int i = 0; i < kMatrixEntries; ++i)
    EXPECT_EQ(copy[i], a[i]);
}

TEST(FixedMatrixTest, RotateMatrixTurnsClockwiseOnTheScreenAboutTheCentre) {
  FixedMatrix m;
  MxInit(m);
  EXPECT_EQ(RotateMatrix(m, F(90), F(10), F(10)), 0);
  FPoint points[3] = {{F(20), F(10)}, {F(10), F(10)}, {F(10), F(0)}};
  TransformPoints(m, 3, points);
  // Right of the centre goes below it, the centre stays, above goes to the right. The Fixed cosine of
  // the rotation is -1/65536 rather than 0 (the Fract is shifted down, which floors), an error of one
  // unit per unit of distance from the centre.
  const FPoint expected[3] = {{F(10), F(20)}, {F(10), F(10)}, {F(20), F(10)}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_LE(std::abs(points[i].x - expected[i].x), 16) << i;
    EXPECT_LE(std::abs(points[i].y - expected[i].y), 16) << i;
  }
}

TEST(FixedMatrixTest, TransformSumsWrapInThirtyTwoBits) {
  FixedMatrix m;
  MxInit(m);
  m[6] = 0x7FFFFFFF;
  const FPoint p = Transformed(m, kFixedOne, 0);
  EXPECT_EQ(p.x, static_cast<Fixed>(0x8000FFFF));
  FPoint none = {F(1), F(2)};
  TransformPoints(m, 0, &none);
  EXPECT_EQ(none.x, F(1));
}

}  // namespace

}  // namespace fixed_matrix_test
