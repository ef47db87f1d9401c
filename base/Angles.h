// Angles and slopes in fixed point: normalisation of 16.16 degrees, conversions between slopes and
// whole degrees by table, the direction between two points, and sine, cosine, arctangent and arcsine.
// Results are bit-exact functions of the inputs (recognizers are tuned to them); nothing allocates.
#pragma once

#include "base/FixedMath.h"

// Degrees as Fixed.
constexpr Fixed kFixed90Degrees = 0x005A0000;
constexpr Fixed kFixed180Degrees = 0x00B40000;
constexpr Fixed kFixed360Degrees = 0x01680000;

// Radians as Fixed. Pi is rounded differently in different places: `DegToRad` and `PtsToAngleR` use
// kFixedPiDown, `FixedAtan2`, `FixedASin` and `NORM` use kFixedPiUp.
constexpr Fixed kFixedPiDown = 205887;
constexpr Fixed kFixedPiUp = 205888;
constexpr Fixed kFixedHalfPi = 102944;
constexpr Fixed kFixedTwoPi = 411774;

// 16.16 degrees.
Fixed MapDegrees(Fixed a);           // into (-180, 180]
Fixed AddAngle(Fixed a, Fixed b);    // MapDegrees(a + b)
Fixed DeltaAngle(Fixed a, Fixed b);  // MapDegrees(b - a)
Fixed MidAngle(Fixed a, Fixed b);    // a plus half the turn from a to b (halved towards minus infinity)
Fixed DegToRad(Fixed degrees);

// Brings a Fixed radian angle in place into (-kFixedPiDown, kFixedPiUp) by whole turns of kFixedTwoPi.
void NORM(Fixed* radians);

// Slopes: Fixed rise over run on a screen whose y grows downward, against whole degrees.
Fixed SlopeFromAngle(long degrees);
long AngleFromSlope(Fixed slope);

// The direction from a to b in 16.16 degrees (whole degrees from the tangent tables, 0 when b lies
// straight above a, 90 to its right, 180 below), rounded to a multiple of unit; 0 when either point
// is null.
Fixed PtsToAngle(const FPoint* a, const FPoint* b, Fixed unit);
Fixed GetSlope(const FPoint* a, const FPoint* b);  // PtsToAngle(a, b, 1.0)
// The angle of the line from a to b in Fixed radians; 0 when either point is null.
Fixed PtsToAngleR(const FPoint* a, const FPoint* b);

// The angle of the point (x, y) in Fixed radians, in [-kFixedPiUp, kFixedPiUp].
Fixed FixedAtan2(Fixed x, Fixed y);
Fixed FixedASin(Fract x);
Fixed FixedACos(Fract x);

// Sine and cosine by CORDIC. The last angle and both its results are cached, since callers mostly ask
// for both of one angle; the cache is one process-wide record, like the callers' single thread.
struct SSineCosineCache {
  Fixed angle;  // 16.16 degrees
  Fract sine;
  Fract cosine;
};
extern SSineCosineCache gSineCosineCache;

Fract FractSin(Fixed radians);
Fract FractCos(Fixed radians);
// The sine of an angle in 16.16 degrees; stores its cosine when cosine is not null.
Fract FractSineCosine(Fixed degrees, Fract* cosine);
