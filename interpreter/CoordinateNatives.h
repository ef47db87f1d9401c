// Geographic positions against points of a world map of a given size, and the great-circle distance
// between two places, all in fixed point (2.30 fractions, 16.16 radians). Angles are script integers
// in units of 2^-28 of a half turn: 180 degrees is 2^28, 90 degrees 2^27. A map has longitude 0 at its
// horizontal middle and the equator at its vertical middle, north up.
#pragma once

#include "objects/Ref.h"

class RefVar;

constexpr long kEarthRadiusMiles = 3959;
constexpr long kEarthRadiusKilometres = 6371;

void RegisterCoordinateNatives();

Ref FLongitudeToCoordinate(const RefVar& rcvr, const RefVar& longitude, const RefVar& width);
Ref FLatitudeToCoordinate(const RefVar& rcvr, const RefVar& latitude, const RefVar& height);
Ref FCoordinateToLongitude(const RefVar& rcvr, const RefVar& x, const RefVar& width);
Ref FCoordinateToLatitude(const RefVar& rcvr, const RefVar& y, const RefVar& height);
// Rounded to steps of ten, in miles when units is the symbol `miles`, else in kilometres.
Ref FCircleDistance(const RefVar& rcvr, const RefVar& longitude1, const RefVar& latitude1,
                    const RefVar& longitude2, const RefVar& latitude2, const RefVar& units);
