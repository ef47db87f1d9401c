// Angles, slopes and trigonometry in fixed point. The tables and constants below are part of the
// definition of the results: they must not be recomputed or "corrected" (some slope fractions are
// deliberately not the fraction of the tangent). Arithmetic that could leave 32 bits is done in 64.
#include "base/Angles.h"

#include <array>

namespace {

// The fraction of tan(d degrees) in units of 1/65536, d = 0 to 90, as stored data expects it. The
// entries for 81 and 86 to 89 degrees are not the tangent's fraction; the entry for 90 makes the
// slope of 90 degrees 0x7FFFFFFF.
constexpr uint16_t kSlopeFraction[91] = {
    0,     1144,  2289,  3435,  4583,  5734,  6888,  8047,  9210,  10380, 11556, 12739, 13930,
    15130, 16340, 17560, 18792, 20036, 21294, 22566, 23853, 25157, 26478, 27818, 29179, 30560,
    31964, 33392, 34846, 36327, 37837, 39378, 40951, 42560, 44205, 45889, 47615, 49385, 51202,
    53070, 54991, 56970, 59009, 61113, 63287, 0,     2329,  4743,  7249,  9855,  12567, 15394,
    18346, 21433, 24667, 28059, 31625, 35381, 39343, 43534, 47976, 52694, 57719, 63086, 3297,
    9470,  16124, 23321, 31135, 39655, 48987, 59258, 5091,  17750, 31943, 47976, 706,   21723,
    46178, 9473,  43993, 20561, 7560,  9459,  33709, 28183, 19701, 5309,  41687, 18992, 65535};

// The whole part of tan(d degrees) for d = 63 to 90 (index d - 63); 90 degrees has its own whole part.
constexpr uint8_t kSlopeWhole[28] = {1,                                           // 63
                                     2, 2, 2, 2, 2, 2, 2,  2,                     // 64 to 71
                                     3, 3, 3, 3,                                  // 72 to 75
                                     4, 4, 4,                                     // 76 to 78
                                     5, 5, 6, 7, 8, 9, 11, 14, 19, 28, 57, 255};  // 79 to 89, 90
constexpr int kSlopeWholeFirstDegree = 63;
constexpr uint32_t kSlopeWholeOf90 = 0x7FFF;

// Thresholds between whole degrees: entry i of kTangentBelowOne is floor(tan(i + 0.5 degrees) x
// 65536) for i = 0 to 44; entry i of kTangentAboveOne is floor(tan(45.5 + i degrees) x 65536) for
// i = 0 to 42, then two fixed entries. The last entry of each stops the walks below.
constexpr uint32_t kTangentBelowOne[46] = {
    571,   1716,  2861,  4008,  5157,  6310,  7466,  8627,  9794,  10966, 12146, 13333,
    14528, 15733, 16948, 18174, 19412, 20663, 21928, 23207, 24502, 25815, 27145, 28495,
    29866, 31259, 32675, 34115, 35583, 37078, 38603, 40160, 41751, 43377, 45041, 46746,
    48494, 50287, 52129, 54023, 55973, 57981, 60052, 62191, 64402, 65535};
constexpr uint32_t kTangentAboveOne[46] = {
    66689,  69060,  71519,  74074,  76732,  79501,   82390,   85408,   88566,   91878,     95355,  99014,
    102870, 106945, 111258, 115834, 120702, 125893,  131444,  137399,  143805,  150722,    158217, 166372,
    175283, 185067, 195866, 207853, 221245, 236315,  253408,  272977,  295613,  322119,    353600, 391627,
    438511, 497795, 575202, 680617, 832713, 1071504, 1501021, 2502719, 7509682, 0xFFFFFFFF};

// Starting points for the walks: entry k of kDegreesOfFraction counts the entries of kTangentBelowOne
// below k x 1024; entry k of kDegreesOfWhole is 45 plus the entries 0 to 44 of kTangentAboveOne below
// k x 8192 (used for k = 8 to 63, slopes 1.0 to 8.0).
constexpr std::array<uint8_t, 64> kDegreesOfFraction = [] {
  std::array<uint8_t, 64> table{};
  for (uint32_t k = 0; k < table.size(); ++k) {
    for (uint32_t tangent : kTangentBelowOne) {
      if (tangent < k * 1024) ++table[k];
    }
  }
  return table;
}();
constexpr std::array<uint8_t, 64> kDegreesOfWhole = [] {
  std::array<uint8_t, 64> table{};
  for (uint32_t k = 0; k < table.size(); ++k) {
    table[k] = 45;
    for (int i = 0; i <= 44; ++i) {
      if (kTangentAboveOne[i] < k * 8192) ++table[k];
    }
  }
  return table;
}();
constexpr uint32_t kSlopeOfEight = 8 * kFixedOne;
constexpr unsigned kDegreesAboveEight = 83;

// kCordicTable[i - 1] = round(atan(2^-i) in degrees x 2^25), i = 1 to 30.
constexpr int32_t kCordicTable[30] = {
    891375203, 470978177, 239075877, 120001869, 60059434, 30037045, 15019439, 7509834, 3754931, 1877468,
    938734,    469367,    234684,    117342,    58671,    29335,    14668,    7334,    3667,    1833,
    917,       458,       229,       115,       57,       29,       14,       7,       4,       2};
constexpr int kCordicSteps = 30;
// The CORDIC gain of the 30 steps folded into the start vector (x = y, at 45 degrees).
constexpr int32_t kCordicStart = 652032874;
constexpr uint32_t kCordic45Degrees = 0x5A000000;  // 45 degrees in units of 2^-25 degree

// Fixed radians to Fixed degrees: 180 / pi x 65536, and the magnitude from which the result
// saturates.
constexpr uint64_t kDegreesPerRadian = 3754944;
constexpr uint64_t kLargestConvertibleRadians = 37480583;

// The arctangent polynomial in t = small / big (Fract constants, highest power first).
constexpr Fract kAtanC9 = 12583326;
constexpr Fract kAtanC8 = 56529662;
constexpr Fract kAtanC6 = 125011982;
constexpr Fract kAtanC4 = 207812396;
constexpr Fract kAtanC2 = 357151042;
constexpr Fract kAtanC0 = 1073717363;

// FixedASin answers +-pi/2 when x x x exceeds this (|x| >= 1.0).
constexpr uint64_t kLargestSineSquare = 0x0FFFFFFFDFFFFFFF;

constexpr uint32_t UnsignedMagnitude(int32_t v) {
  return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

Fixed MapDegreesWide(int64_t a) {
  int64_t r = a % kFixed360Degrees;
  if (r > kFixed180Degrees) {
    r -= kFixed360Degrees;
  } else if (r <= -kFixed180Degrees) {
    r += kFixed360Degrees;
  }
  return static_cast<Fixed>(r);
}

// The whole degree nearest to atan(s), for a slope magnitude s taken as unsigned.
unsigned DegreesOfSlope(uint32_t s) {
  if (s < static_cast<uint32_t>(kFixedOne)) {
    unsigned d = kDegreesOfFraction[s >> 10];
    if (kTangentBelowOne[d] < s) ++d;
    return d;
  }
  unsigned d = s < kSlopeOfEight ? kDegreesOfWhole[s >> 13] : kDegreesAboveEight;
  while (kTangentAboveOne[d - 45] < s)
    ++d;
  return d;
}

// The angle of a slope as `AngleFromSlope` gives it: falling slopes (negative) lie between 0 and 90
// degrees, rising ones between 90 and 180.
long SlopeAngle(Fixed s) {
  const long d = DegreesOfSlope(UnsignedMagnitude(s));
  return s < 0 ? d : 180 - d;
}

Fixed RadiansToDegrees(Fixed radians) {
  const uint64_t magnitude = UnsignedMagnitude(radians);
  if (magnitude >= kLargestConvertibleRadians) {
    return radians > 0 ? kSaturatedPositive : kSaturatedNegative;
  }
  const int64_t degrees = static_cast<int64_t>((magnitude * kDegreesPerRadian + 0x8000) >> 16);
  return static_cast<Fixed>(radians < 0 ? -degrees : degrees);
}

}  // namespace

SSineCosineCache gSineCosineCache = {0, 0, kFractOne};

Fixed MapDegrees(Fixed a) {
  return MapDegreesWide(a);
}

Fixed AddAngle(Fixed a, Fixed b) {
  return MapDegreesWide(int64_t{a} + b);
}

Fixed DeltaAngle(Fixed a, Fixed b) {
  return MapDegreesWide(int64_t{b} - a);
}

Fixed MidAngle(Fixed a, Fixed b) {
  return MapDegreesWide(int64_t{a} + (DeltaAngle(a, b) >> 1));
}

Fixed DegToRad(Fixed degrees) {
  return FixedMultiplyDivide(MapDegrees(degrees), kFixedPiDown, kFixed180Degrees);
}

void NORM(Fixed* radians) {
  int64_t v = *radians;
  if (v >= kFixedPiUp) {
    v -= ((v - kFixedPiUp) / kFixedTwoPi + 1) * kFixedTwoPi;
  } else if (v <= -kFixedPiDown) {
    v += ((-kFixedPiDown - v) / kFixedTwoPi + 1) * kFixedTwoPi;
  }
  *radians = static_cast<Fixed>(v);
}

// Screen slopes fall as the angle rises: 45 degrees gives -1.0, 135 gives +1.0, and 90 gives
// -0x7FFFFFFF.
Fixed SlopeFromAngle(long degrees) {
  long t = degrees % 180;
  if (t < 0) t += 180;
  const bool falling = t <= 90;
  const long f = falling ? t : 180 - t;
  uint32_t whole;
  if (f < 45) {
    whole = 0;
  } else if (f <= kSlopeWholeFirstDegree) {
    whole = 1;
  } else if (f < 90) {
    whole = kSlopeWhole[f - kSlopeWholeFirstDegree];
  } else {
    whole = kSlopeWholeOf90;
  }
  const int32_t magnitude = static_cast<int32_t>((whole << 16) | kSlopeFraction[f]);
  return falling ? -magnitude : magnitude;
}

long AngleFromSlope(Fixed slope) {
  return SlopeAngle(slope);
}

Fixed PtsToAngle(const FPoint* a, const FPoint* b, Fixed unit) {
  if (a == nullptr || b == nullptr) return 0;
  const Fixed rise = Wrap32(int64_t{a->y} - b->y);
  long angle;
  if (a->x < b->x) {
    angle = SlopeAngle(FixedDivide(Wrap32(int64_t{a->x} - b->x), rise));
  } else if (a->x > b->x) {
    angle = -SlopeAngle(FixedDivide(Wrap32(int64_t{b->x} - a->x), rise));
  } else {
    angle = a->y < b->y ? 180 : 0;
  }
  return FixedRoundBy(MapDegrees(static_cast<Fixed>(angle * kFixedOne)), unit);
}

Fixed GetSlope(const FPoint* a, const FPoint* b) {
  return PtsToAngle(a, b, kFixedOne);
}

Fixed PtsToAngleR(const FPoint* a, const FPoint* b) {
  if (a == nullptr || b == nullptr) return 0;
  if (a->x == b->x) return b->y < a->y ? -kFixedPiDown : 0;
  return FixedAtan2(Wrap32(int64_t{b->y} - a->y), Wrap32(int64_t{a->x} - b->x));
}

Fixed FixedAtan2(Fixed x, Fixed y) {
  const uint32_t ax = x == INT32_MIN ? 0x7FFFFFFF : UnsignedMagnitude(x);
  const uint32_t ay = y == INT32_MIN ? 0x7FFFFFFF : UnsignedMagnitude(y);
  const uint32_t big = ax >= ay ? ax : ay;
  const uint32_t small = ax >= ay ? ay : ax;
  Fixed base = 0;
  if (big != 0) {
    const uint64_t quotient = (static_cast<uint64_t>(small) << 31) / big;
    const Fract t = quotient >= 0xFFFFFFFF ? kSaturatedPositive : static_cast<Fract>((quotient + 1) >> 1);
    const Fract u = FractMultiply(t, t);
    Fract p = kAtanC8 - FractMultiply(u, kAtanC9);
    p = FractMultiply(u, p) - kAtanC6;
    p = FractMultiply(u, p) + kAtanC4;
    p = FractMultiply(u, p) - kAtanC2;
    p = FractMultiply(u, p) + kAtanC0;
    const Fract r = FractMultiply(t, p);
    base = (r >> 14) + ((r >> 13) & 1);
  }
  if (ax < ay) base = kFixedHalfPi - base;
  if (x < 0) base = kFixedPiUp - base;
  if (y < 0) base = -base;
  return base;
}

Fixed FixedASin(Fract x) {
  const uint64_t magnitude = UnsignedMagnitude(x);
  const uint64_t square = magnitude * magnitude;
  if (square > kLargestSineSquare) return x > 0 ? kFixedHalfPi : -kFixedHalfPi;
  // cos = sqrt(1 - x^2), then the angle of the point (cos, |x|).
  const uint32_t cosineSquare =
      static_cast<uint32_t>(kFractOne) - static_cast<uint32_t>((square + 0x20000000) >> 30);
  const Fixed angle = FixedAtan2(FractSquareRoot(cosineSquare), static_cast<Fixed>(magnitude));
  return x < 0 ? -angle : angle;
}

Fixed FixedACos(Fract x) {
  return kFixedHalfPi - FixedASin(x);
}

Fract FractSin(Fixed radians) {
  return FractSineCosine(RadiansToDegrees(radians), nullptr);
}

Fract FractCos(Fixed radians) {
  Fract cosine;
  FractSineCosine(RadiansToDegrees(radians), &cosine);
  return cosine;
}

Fract FractSineCosine(Fixed degrees, Fract* cosine) {
  if (degrees != gSineCosineCache.angle) {
    // Fold into the first quadrant: a in [0, 360), f in [0, 180], g in [0, 90].
    int64_t a = degrees % int64_t{kFixed360Degrees};
    if (a < 0) a += kFixed360Degrees;
    const int64_t f = a > kFixed180Degrees ? kFixed360Degrees - a : a;
    const int64_t g = f > kFixed90Degrees ? kFixed180Degrees - f : f;
    // z is the angle still to turn, in units of 2^-25 degree; the vector starts at 45 degrees.
    int32_t z = static_cast<int32_t>((static_cast<uint32_t>(g) << 9) - kCordic45Degrees);
    int32_t x = kCordicStart;
    int32_t y = kCordicStart;
    for (int i = 1; i <= kCordicSteps; ++i) {
      const int32_t half = int32_t{1} << (i - 1);
      const int32_t dx = (y + half) >> i;
      const int32_t dy = (x + half) >> i;
      if (z > 0) {
        y += dy;
        x -= dx;
        z -= kCordicTable[i - 1];
      } else {
        y -= dy;
        x += dx;
        z += kCordicTable[i - 1];
      }
    }
    gSineCosineCache.angle = degrees;
    gSineCosineCache.sine = a > kFixed180Degrees ? -y : y;
    gSineCosineCache.cosine = f > kFixed90Degrees ? -x : x;
  }
  if (cosine != nullptr) *cosine = gSineCosineCache.cosine;
  return gSineCosineCache.sine;
}
