// The coordinate and distance natives. An angle is first taken modulo 2^29 units as a 32-bit quantity
// (shifted left by 3 bits); that shift is done on unsigned values, since it wraps by design and signed
// overflow is undefined. Products and quotients round and saturate (`FractMultiply`, `FractDivide`).
#include "interpreter/CoordinateNatives.h"

#include <cstdint>

#include "base/Angles.h"
#include "base/FixedMath.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/TimeNatives.h"
#include "objects/Symbols.h"

namespace {

constexpr int32_t kFractHalf = kFractOne / 2;  // 2^29
constexpr Fixed kMinimumDistanceAngle = 96;    // about 0.0015 radians: nearer places are the same
constexpr int64_t kDistanceStep = 10;
constexpr int64_t kDistanceRoundingBias = 6;

// The angle times 8 as a signed 32-bit value: the angle modulo 2^29 units, as a 2.30 fraction of a
// quarter turn.
int32_t AngleTimesEight(int64_t angle) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(angle) << 3));
}

// The angle in 16.16 radians.
Fixed AngleToRadians(int64_t angle) {
  return FractMultiply(AngleTimesEight(angle), kFixedHalfPi);
}

bool IsMiles(const RefVar& units) {
  return IsSymbol(units) && symcmp(SymbolName(units.Get()), "miles") == 0;
}

}  // namespace

void RegisterCoordinateNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"LongitudeToCoordinate", FLongitudeToCoordinate, 2},
      {"LatitudeToCoordinate", FLatitudeToCoordinate, 2},
      {"CoordinateToLongitude", FCoordinateToLongitude, 2},
      {"CoordinateToLatitude", FCoordinateToLatitude, 2},
      {"CircleDistance", FCircleDistance, 5},
  };
  RegisterNativeFunctions<kNatives>();
}

Ref FLongitudeToCoordinate(const RefVar&, const RefVar& longitude, const RefVar& width) {
  long lon = IntegerArgument(longitude);
  long w = IntegerArgument(width);
  Fract f = kFractHalf + AngleTimesEight(lon) / 4;
  return MAKEINT(FractMultiply(static_cast<Fract>(w), f));
}

Ref FLatitudeToCoordinate(const RefVar&, const RefVar& latitude, const RefVar& height) {
  long lat = IntegerArgument(latitude);
  long h = IntegerArgument(height);
  Fract f = kFractHalf - AngleTimesEight(lat) / 2;
  return MAKEINT(FractMultiply(static_cast<Fract>(h), f));
}

Ref FCoordinateToLongitude(const RefVar&, const RefVar& x, const RefVar& width) {
  long position = IntegerArgument(x);
  long w = IntegerArgument(width);
  int64_t f = FractDivide(static_cast<Fract>(position), static_cast<Fract>(w));
  return MAKEINT((f - kFractHalf) / 2);
}

// (2^30 - 2f) / 8 in signed 32-bit arithmetic: the difference wraps as the handheld's did.
Ref FCoordinateToLatitude(const RefVar&, const RefVar& y, const RefVar& height) {
  long position = IntegerArgument(y);
  long h = IntegerArgument(height);
  Fract f = FractDivide(static_cast<Fract>(position), static_cast<Fract>(h));
  uint32_t difference = static_cast<uint32_t>(kFractOne) - 2u * static_cast<uint32_t>(f);
  return MAKEINT(static_cast<int32_t>(difference) / 8);
}

// Each longitude must be an integer: two values of another kind must not pass as a difference.
Ref FCircleDistance(const RefVar&, const RefVar& longitude1, const RefVar& latitude1,
                    const RefVar& longitude2, const RefVar& latitude2, const RefVar& units) {
  Fixed lat1 = AngleToRadians(IntegerArgument(latitude1));
  Fixed lat2 = AngleToRadians(IntegerArgument(latitude2));
  int64_t difference = static_cast<int64_t>(IntegerArgument(longitude1)) - IntegerArgument(longitude2);
  Fixed deltaLongitude = AngleToRadians(difference);

  int64_t sines = FractMultiply(FractSin(lat1), FractSin(lat2));
  int64_t cosines = FractMultiply(FractMultiply(FractCos(lat1), FractCos(lat2)), FractCos(deltaLongitude));
  Fract c = static_cast<Fract>(static_cast<uint32_t>(static_cast<uint64_t>(sines + cosines)));
  Fixed a = FixedACos(c);
  if (a < 0) a += kFixedPiDown;
  if (a < kMinimumDistanceAngle) a = 0;
  Fixed radius = IsMiles(units) ? kEarthRadiusMiles : kEarthRadiusKilometres;
  int64_t d = FixedMultiply(a, radius);
  return MAKEINT((d + kDistanceRoundingBias) / kDistanceStep * kDistanceStep);
}
