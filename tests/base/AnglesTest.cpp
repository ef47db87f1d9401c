// Angles and slopes: normalisation, the slope tables (including their deliberately non-tangent
// entries), directions between points, and the CORDIC and polynomial trigonometry against exact values
// and, with a tolerance, against the host's floating point.
#include "base/Angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

// Checks fixed-point angle arithmetic, with degrees, radians and slopes in 16.16 Fixed and sines
// and cosines in 2.30 Fract. F turns a literal into 16.16 at compile time and cuts off anything
// below 1/65536, so expectations that hang on the last bit are written as raw integers instead.
// The tests typically walk a table of exact cases, and several then sweep a range against the
// host's floating point with a tolerance. The state that calls share is gSineCosineCache, which
// the last test overwrites on purpose.
constexpr Fixed F(double v) {
  return static_cast<Fixed>(v * 65536.0);
}

TEST(AnglesTest, MapDegreesReducesIntoTheHalfOpenCircle) {
  // The range is -180 exclusive to 180 inclusive, so -180 becomes 180. INT32_MIN is -32768
  // degrees, and adding 91 turns (32760) leaves -8.
  const struct {
    Fixed a;
    Fixed expected;
  } cases[] = {
      {F(180), F(180)},   {F(-180), F(180)},     {F(181), F(-179)},  {F(540), F(180)},
      {F(720.5), F(0.5)}, {F(-181), F(179)},     {F(-179), F(-179)}, {0, 0},
      {INT32_MIN, F(-8)}, {0x7FFFFFFF, 0x7FFFF},  // 32767.99998 is 91 turns and 7.99998 degrees
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MapDegrees(c.a), c.expected) << c.a / 65536.0;
  }
}

TEST(AnglesTest, AngleSumsDifferencesAndMidpointsAreMapped) {
  EXPECT_EQ(AddAngle(F(170), F(20)), F(-170));
  // The sum is 65536 degrees less two units; taking off 182 turns (65520) leaves 16 degrees less
  // two units, which is 0xFFFFE. A sum wrapped in 32 bits would give -2.
  EXPECT_EQ(AddAngle(0x7FFFFFFF, 0x7FFFFFFF), 0xFFFFE);  // exact, not wrapped in 32 bits
  // The difference is the second angle minus the first, taken the short way round: -170 - 170 =
  // -340, which maps to 20.
  EXPECT_EQ(DeltaAngle(F(170), F(-170)), F(20));
  EXPECT_EQ(DeltaAngle(F(-170), F(170)), F(-20));
  EXPECT_EQ(DeltaAngle(INT32_MIN, 0x7FFFFFFF), 0xFFFFF);  // 2^32 - 1 units, less 182 turns
  // The midpoint is the first angle plus half the mapped difference: 170 + 20 / 2 = 180. A plain
  // average of the two would give 0, on the opposite side of the circle.
  EXPECT_EQ(MidAngle(F(170), F(-170)), F(180));
  EXPECT_EQ(MidAngle(0, F(90)), F(45));
  EXPECT_EQ(MidAngle(0, -1), -1);  // half a turn of -1 is -1: halved towards minus infinity
}

// A half turn is 205887 units, pi rounded down. The angle is reduced first, so 540 converts like
// 180, and a quarter turn of 102943.5 rounds away from zero on both sides.
TEST(AnglesTest, DegToRadUsesTheLowerPi) {
  const struct {
    Fixed degrees;
    Fixed radians;
  } cases[] = {{F(180), 205887}, {F(540), 205887}, {F(90), 102944}, {F(-90), -102944}, {0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(DegToRad(c.degrees), c.radians) << c.degrees / 65536.0;
  }
}

// A whole turn is 411774 units, twice 205887, and results run from -205886 to 205887. For example
// 617662 less two turns (823548) is -205886.
TEST(AnglesTest, NormBringsRadiansIntoRangeByWholeTurns) {
  const struct {
    Fixed radians;
    Fixed expected;
  } cases[] = {
      {205888, -205886}, {-205887, 205887},   {205887, 205887},    {-205886, -205886}, {0, 0},
      {617662, -205886}, {0x7FFFFFFF, 82237}, {INT32_MIN, -82238},
  };
  for (const auto& c : cases) {
    Fixed value = c.radians;
    NORM(&value);
    EXPECT_EQ(value, c.expected) << c.radians;
  }
}

// A slope is the negated tangent, so 45 degrees gives -1. It repeats every 180 degrees: 270 reads
// like 90, and 181 like 1. A vertical line has no finite slope and answers -0x7FFFFFFF.
TEST(AnglesTest, SlopeFromAngleReadsTheTablesAsListed) {
  const struct {
    long degrees;
    Fixed slope;
  } cases[] = {
      {90, -0x7FFFFFFF},
      {270, -0x7FFFFFFF},
      {0, 0},
      {180, 0},
      {45, -kFixedOne},
      {135, kFixedOne},
      {1, -1144},
      {179, 1144},
      {-1, 1144},
      {181, -1144},
      {44, -63287},
      {63, -((1 << 16) | 63086)},
      {64, -((2 << 16) | 3297)},
      {81, -((6 << 16) | 20561)},  // these four fractions are not tan's fraction
      {86, -((14 << 16) | 19701)},
      {88, -((28 << 16) | 41687)},
      {89, -((57 << 16) | 18992)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SlopeFromAngle(c.degrees), c.slope) << c.degrees;
  }
  // Every table entry lies close to the tangent.
  for (int d = 0; d < 90; ++d) {
    const double tangent = std::tan(d * std::numbers::pi / 180.0);
    // The tolerance is 16 units of 1/65536, wide enough for the entries whose fraction is not the
    // tangent's.
    EXPECT_NEAR(-SlopeFromAngle(d) / 65536.0, tangent, 1.0 / 4096) << d;
  }
}

TEST(AnglesTest, AngleFromSlopeInvertsSlopeFromAngle) {
  // The round trip starts at 1 because 0 and 180 degrees share slope 0, which reads back as 180.
  for (long d = 1; d < 180; ++d) {
    EXPECT_EQ(AngleFromSlope(SlopeFromAngle(d)), d) << d;
  }
  const struct {
    Fixed slope;
    long degrees;
  } cases[] = {{-kFixedOne, 45}, {0, 180},    {kFixedOne, 135}, {F(-0.5), 27},    {INT32_MIN, 90},
               {0x7FFFFFFF, 90}, {F(-8), 83}, {F(-7.99), 83},   {-0x7FFFFFFF, 90}};
  for (const auto& c : cases) {
    EXPECT_EQ(AngleFromSlope(c.slope), c.degrees) << c.slope / 65536.0;
  }
}

TEST(AnglesTest, SlopeDegreesAreTheNearestWholeDegreeOfTheArctangent) {
  std::mt19937 random(108);
  for (int i = 0; i < 20000; ++i) {
    // Slopes spread over every magnitude from 2^-16 to 2^15.
    const int bits = static_cast<int>(random() % 31) + 1;
    // The mask keeps between 1 and 31 low bits, so the slope is never negative and can be negated
    // below without overflow.
    const Fixed slope = static_cast<Fixed>(random() & ((1u << bits) - 1));
    const double degrees = std::atan(slope / 65536.0) * 180.0 / std::numbers::pi;
    // Close to half a degree, the rounding of the host's arctangent could fall either way, so
    // those slopes are left out.
    if (slope == 0 || std::fabs(degrees - std::floor(degrees) - 0.5) < 1e-6) continue;  // 0 gives 180
    EXPECT_EQ(AngleFromSlope(-slope), std::lround(degrees)) << slope;
  }
}

// The y axis grows downwards, so (10, 10) seen from the origin lies at 135 degrees. The result is
// rounded to a multiple of the unit: the direction to (20, -10) is about 63.43 degrees, giving 63
// with a unit of 1 and 65 with a unit of 5. Coinciding points give 0.
TEST(AnglesTest, PtsToAngleMeasuresClockwiseFromUp) {
  const struct {
    FPoint a;
    FPoint b;
    Fixed unit;
    Fixed expected;
  } cases[] = {
      {{0, 0}, {F(10), F(10)}, kFixedOne, F(135)},  {{0, F(10)}, {F(10), 0}, kFixedOne, F(45)},
      {{F(10), 0}, {0, F(10)}, kFixedOne, F(-135)}, {{F(10), F(10)}, {0, 0}, kFixedOne, F(-45)},
      {{0, 0}, {F(10), 0}, kFixedOne, F(90)},       {{F(10), 0}, {0, 0}, kFixedOne, F(-90)},
      {{0, 0}, {0, F(10)}, kFixedOne, F(180)},      {{0, F(10)}, {0, 0}, kFixedOne, 0},
      {{F(3), F(3)}, {F(3), F(3)}, kFixedOne, 0},   {{0, 0}, {F(20), F(-10)}, kFixedOne, F(63)},
      {{0, 0}, {F(20), F(-10)}, F(5), F(65)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PtsToAngle(&c.a, &c.b, c.unit), c.expected) << c.b.x / 65536.0 << ", " << c.b.y / 65536.0;
    // GetSlope takes no unit and agrees with PtsToAngle at a unit of one degree.
    if (c.unit == kFixedOne) {
      EXPECT_EQ(GetSlope(&c.a, &c.b), c.expected);
    }
  }
  const FPoint origin = {0, 0};
  EXPECT_EQ(PtsToAngle(nullptr, &origin, kFixedOne), 0);
  EXPECT_EQ(PtsToAngle(&origin, nullptr, kFixedOne), 0);
}

// PtsToAngleR answers in radians and has another zero than PtsToAngle: straight down is 0, right
// is minus a quarter turn, and straight up is minus a half turn.
TEST(AnglesTest, PtsToAngleRAndFixedAtan2) {
  const FPoint origin = {0, 0};
  const FPoint above = {0, F(-1)};
  const FPoint below = {0, F(1)};
  const FPoint right = {F(1), 0};
  EXPECT_EQ(PtsToAngleR(&origin, &above), -205887);
  EXPECT_EQ(PtsToAngleR(&origin, &below), 0);
  EXPECT_EQ(PtsToAngleR(&origin, &right), FixedAtan2(0, F(-1)));
  EXPECT_EQ(PtsToAngleR(&origin, &right), -102944);
  EXPECT_EQ(PtsToAngleR(nullptr, &right), 0);

  // FixedAtan2 takes x before y, the reverse of std::atan2. The negative x axis gives 205888, one
  // unit more than the half turn DegToRad uses.
  const struct {
    Fixed x;
    Fixed y;
    Fixed expected;
  } cases[] = {
      {F(3), F(4), 60771}, {F(-1), 0, 205888},     {0, 0, 0}, {F(1), 0, 0}, {0, F(1), 102944},
      {0, F(-1), -102944}, {INT32_MIN, 0, 205888},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FixedAtan2(c.x, c.y), c.expected) << c.x / 65536.0 << ", " << c.y / 65536.0;
  }
  std::mt19937 random(2);
  for (int i = 0; i < 20000; ++i) {
    // Shifting by 0 to 15 places mixes large and small coordinates of both signs.
    const Fixed x = static_cast<Fixed>(random()) >> (random() % 16);
    const Fixed y = static_cast<Fixed>(random()) >> (random() % 16);
    const double expected = std::atan2(static_cast<double>(y), static_cast<double>(x)) * 65536.0;
    EXPECT_NEAR(FixedAtan2(x, y), expected, 2.0) << x << ", " << y;
  }
}

// 0x20000000 is 0.5 in 2.30. That format reaches almost 2, so inputs beyond 1 are possible and are
// held to plus or minus a quarter turn. The arccosine is 102944 minus the arcsine, which makes it
// 205888 at -1.
TEST(AnglesTest, FixedASinAndACos) {
  const struct {
    Fract x;
    Fixed asin;
  } cases[] = {
      {0x20000000, 34314},  {-0x20000000, -34314}, {0, 0}, {kFractOne, 102944}, {-kFractOne, -102944},
      {0x7FFFFFFF, 102944}, {INT32_MIN, -102944},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FixedASin(c.x), c.asin) << c.x;
    EXPECT_EQ(FixedACos(c.x), 102944 - c.asin) << c.x;
  }
  for (int i = -1000; i <= 1000; ++i) {
    const Fract x = static_cast<Fract>(i * (kFractOne / 1000));
    EXPECT_NEAR(FixedASin(x), std::asin(x / 1073741824.0) * 65536.0, 3.0) << x;
  }
}

TEST(AnglesTest, SineAndCosineHitTheExactValues) {
  // INT32_MIN is -2.0 as a Fract, so it cannot be mistaken for a real cosine.
  constexpr Fract kNotChecked = INT32_MIN;
  const struct {
    Fixed degrees;
    Fract sine;
    Fract cosine;
  } cases[] = {
      {F(30), 0x20000000, kNotChecked}, {F(90), kFractOne, 0},   {F(180), 0, -kFractOne},
      {F(270), -kFractOne, 0},          {F(-90), -kFractOne, 0}, {0, 0, kFractOne},
      {F(360), 0, kFractOne},
  };
  for (const auto& c : cases) {
    Fract cosine;
    EXPECT_EQ(FractSineCosine(c.degrees, &cosine), c.sine) << c.degrees / 65536.0;
    if (c.cosine != kNotChecked) {
      EXPECT_EQ(cosine, c.cosine) << c.degrees / 65536.0;
    }
  }
  EXPECT_EQ(FractSin(102944), kFractOne);                                 // pi/2 in radians
  // 32768 radians are far more degrees than 16.16 can hold, so the conversion stops at the largest
  // Fixed. The null pointer shows that the cosine output is optional.
  EXPECT_EQ(FractSin(0x7FFFFFFF), FractSineCosine(0x7FFFFFFF, nullptr));  // saturated conversions
  EXPECT_EQ(FractCos(INT32_MIN), [] {
    Fract cosine;
    FractSineCosine(INT32_MIN, &cosine);
    return cosine;
  }());
}

TEST(AnglesTest, SineAndCosineFollowTheCircle) {
  // The step is about 0.37 degrees, so the four turns are sampled mostly between whole degrees.
  for (Fixed degrees = F(-720); degrees <= F(720); degrees += 24247) {
    Fract cosine;
    const Fract sine = FractSineCosine(degrees, &cosine);
    const double radians = degrees / 65536.0 * std::numbers::pi / 180.0;
    EXPECT_NEAR(sine, std::sin(radians) * 1073741824.0, 16.0) << degrees / 65536.0;
    EXPECT_NEAR(cosine, std::cos(radians) * 1073741824.0, 16.0) << degrees / 65536.0;
  }
}

TEST(AnglesTest, SineThenCosineOfOneAngleComputeOnce) {
  const Fixed radians = 12345;
  const Fract sine = FractSin(radians);
  // FractSin stores the sine and the cosine together, which is what lets FractCos answer the same
  // angle from the cache.
  EXPECT_EQ(gSineCosineCache.sine, sine);
  // Mark the cached cosine: the next call for the same angle must answer it without computing.
  const Fract computed = gSineCosineCache.cosine;
  gSineCosineCache.cosine = 77;
  EXPECT_EQ(FractCos(radians), 77);
  // Another angle replaces the cache.
  FractSin(radians + 1000);
  // The 77 has gone with the old entry, so this call computes the cosine again and must match the
  // value saved before it was marked.
  EXPECT_EQ(FractCos(radians), computed);
}

}  // namespace
