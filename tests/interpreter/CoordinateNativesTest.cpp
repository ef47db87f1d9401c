// Map coordinates and great-circle distances: the edge values of the fixed-point formulas, the
// extreme integers (no signed overflow), and distances between random places against the same
// distance computed in double arithmetic.
#include "interpreter/CoordinateNatives.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "tests/interpreter/LocaleTestSupport.h"

namespace {

// Angles count in units of 2^29 to the full turn, so 2^28 is 180 degrees and 2^27 is 90. One unit
// is about 7.5 cm along the equator.
constexpr long kHalfTurn = 1L << 28;
constexpr long kQuarterTurn = 1L << 27;
// The extreme integers as angles: kLeast is exactly one full turn backwards, so it is equivalent
// to 0, and kGreatest is equivalent to -1.
constexpr long kLeast = -(1L << 29);
constexpr long kGreatest = (1L << 29) - 1;

using Conversion = Ref (*)(const RefVar&, const RefVar&, const RefVar&);

class CoordinateNativesTest : public LocaleTest {
 protected:
  // Boxes both operands and unboxes the result, so the tables can hold plain longs. The receiver
  // stays nil.
  static long Call(Conversion f, long a, long b) {
    RefVar rcvr;
    RefVar x(MAKEINT(a));
    RefVar y(MAKEINT(b));
    return static_cast<long>(RINT(f(rcvr, x, y)));
  }
  // Each place is given longitude first, then latitude. The units travel as an interned symbol,
  // not as a string.
  static long Distance(long lon1, long lat1, long lon2, long lat2, const char* units) {
    RefVar rcvr;
    RefVar a(MAKEINT(lon1));
    RefVar b(MAKEINT(lat1));
    RefVar c(MAKEINT(lon2));
    RefVar d(MAKEINT(lat2));
    RefVar u(Intern(units));
    return static_cast<long>(RINT(FCircleDistance(rcvr, a, b, c, d, u)));
  }
};

TEST_F(CoordinateNativesTest, EdgeValuesOfTheConversions) {
  // The function pointer in each row lets one loop drive all four conversions. For the forward
  // ones, a is the angle and b the map's width or height; for the inverse ones, a is the position
  // and b the size.
  struct Case {
    Conversion f;
    long a, b, result;
  };
  // Longitude 0 lies in the middle of the width and a quarter turn at three quarters: 320 + 640 /
  // 4 = 480. One unit short of a half turn rounds up to the right edge, 640. Latitude runs the
  // other way, with a quarter turn north at 0 and a quarter turn south at the full height.
  // Coordinate 640 of 640 converts back to +kHalfTurn, not to its equivalent -kHalfTurn.
  const Case cases[] = {
      {FLongitudeToCoordinate, 0, 640, 320},
      {FLongitudeToCoordinate, kQuarterTurn, 640, 480},
      {FLongitudeToCoordinate, kHalfTurn - 1, 640, 640},
      {FLongitudeToCoordinate, kHalfTurn, 640, 0},  // taken modulo a full turn: 180 degrees west
      {FLongitudeToCoordinate, -kHalfTurn, 640, 0},
      {FLongitudeToCoordinate, kLeast, 640, 320},
      {FLongitudeToCoordinate, kGreatest, kGreatest, kHalfTurn - 1},  // f = 2^29 - 2
      {FLatitudeToCoordinate, 0, 480, 240},
      {FLatitudeToCoordinate, kQuarterTurn, 480, 0},
      {FLatitudeToCoordinate, -kQuarterTurn, 480, 480},
      {FLatitudeToCoordinate, kGreatest, kLeast, -kHalfTurn - 2},  // f = 2^29 + 4
      {FCoordinateToLongitude, 320, 640, 0},
      {FCoordinateToLongitude, 0, 640, -kHalfTurn},
      {FCoordinateToLongitude, 640, 640, kHalfTurn},
      {FCoordinateToLongitude, 1, 0, -kHalfTurn - 1},   // the quotient saturates
      {FCoordinateToLongitude, kLeast, 1, -kHalfTurn},  // so does this one, negative
      {FCoordinateToLatitude, 0, 480, kQuarterTurn},
      {FCoordinateToLatitude, 240, 480, 0},
      {FCoordinateToLatitude, 480, 480, -kQuarterTurn},
      {FCoordinateToLatitude, kGreatest, 1, kQuarterTurn},  // 2^30 - 2 x saturated wraps
      {FCoordinateToLatitude, kLeast, 1, kQuarterTurn},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Call(c.f, c.a, c.b), c.result) << c.a << " " << c.b;
}

TEST_F(CoordinateNativesTest, DistancesComeInStepsOfTen) {
  // The expected values are the radius times the angle, rounded to the nearest ten: 6371 * pi / 2
  // = 10007.5 gives 10010, 3959 * pi / 2 = 6218.8 gives 6220, and pole to pole 6371 * pi = 20015.1
  // gives 20020.
  EXPECT_EQ(Distance(12345678, -2345678, 12345678, -2345678, "km"), 0);
  EXPECT_EQ(Distance(0, 0, kQuarterTurn, 0, "km"), 10010);
  EXPECT_EQ(Distance(0, 0, kQuarterTurn, 0, "miles"), 6220);
  EXPECT_EQ(Distance(0, kQuarterTurn, 0, -kQuarterTurn, "km"), 20020);
  // Modulo a full turn these places are (0, 0) and (-1, -1), a few centimetres apart, although the
  // raw integers differ by almost 2^30.
  EXPECT_EQ(Distance(kLeast, kLeast, kGreatest, kGreatest, "km"), 0);
  // A degree is 2^28 / 180 units; about 111.2 km, whose units digit 1 rounds down, and 69.1 miles,
  // whose 9 rounds up.
  EXPECT_EQ(Distance(0, 0, 0, kHalfTurn / 180, "km"), 110);
  EXPECT_EQ(Distance(0, 0, 0, kHalfTurn / 180, "miles"), 70);
}

TEST_F(CoordinateNativesTest, NonIntegerArgumentsThrow) {
  RefVar rcvr;
  RefVar zero(MAKEINT(0));
  RefVar nil;
  RefVar text(MakeString("x"));
  RefVar units(Intern("km"));
  // Both places are identical here and in the next call, yet the call must throw. A shortcut
  // returning 0 for equal places must therefore not come before the type checks.
  EXPECT_EQ(CatchError([&] { FCircleDistance(rcvr, nil, zero, nil, zero, units); }).error, -48406);
  EXPECT_EQ(CatchError([&] { FCircleDistance(rcvr, text, zero, text, zero, units); }).error, -48406);
  EXPECT_EQ(CatchError([&] { FCircleDistance(rcvr, zero, zero, zero, text, units); }).error, -48406);
  EXPECT_EQ(CatchError([&] { FLongitudeToCoordinate(rcvr, zero, nil); }).error, -48406);
  EXPECT_EQ(CatchError([&] { FCoordinateToLatitude(rcvr, text, zero); }).error, -48406);
  // The units are not checked in the same way: nil is accepted without an error.
  EXPECT_FALSE(CatchError([&] { FCircleDistance(rcvr, zero, zero, zero, zero, nil); }).thrown);
}

// Random places against the great-circle distance in double arithmetic, within 20 units or 0.2%.
TEST_F(CoordinateNativesTest, RandomDistancesAgreeWithDoubleArithmetic) {
  // The fixed seed repeats the same places on every run with a given standard library, so a
  // failure can be reproduced.
  std::mt19937 random(20261214);
  // Both ends of the longitude range stop one unit short of the half turn, while the latitudes
  // include both poles.
  std::uniform_int_distribution<long> longitude(-kHalfTurn + 1, kHalfTurn - 1);
  std::uniform_int_distribution<long> latitude(-kQuarterTurn, kQuarterTurn);
  const double unitsToRadians = M_PI / static_cast<double>(kHalfTurn);
  for (int k = 0; k < 2000; ++k) {
    long lon1 = longitude(random);
    long lat1 = latitude(random);
    long lon2 = longitude(random);
    long lat2 = latitude(random);
    bool miles = k % 2 == 0;
    double phi1 = lat1 * unitsToRadians;
    double phi2 = lat2 * unitsToRadians;
    // The difference may exceed a half turn, but it needs no wrapping because only its cosine is
    // used.
    double deltaLambda = static_cast<double>(lon1 - lon2) * unitsToRadians;
    double c = std::sin(phi1) * std::sin(phi2) + std::cos(phi1) * std::cos(phi2) * std::cos(deltaLambda);
    // Rounding can push c just past 1 or -1 for places that nearly coincide or lie opposite each
    // other, and acos would then return NaN.
    double expected = (miles ? 3959.0 : 6371.0) * std::acos(std::clamp(c, -1.0, 1.0));
    long actual = Distance(lon1, lat1, lon2, lat2, miles ? "miles" : "km");
    // The fixed 20 applies up to an expected 10000, and 0.2% takes over beyond that: 20000 km
    // allows 40. Rounding to tens alone accounts for up to 5.
    double tolerance = std::max(20.0, expected * 0.002);
    EXPECT_NEAR(static_cast<double>(actual), expected, tolerance)
        << lon1 << " " << lat1 << " " << lon2 << " " << lat2 << (miles ? " miles" : " km");
  }
}

}  // namespace
