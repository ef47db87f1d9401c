// The number's height band and its loops: the upper and lower lines of the digits from the strokes'
// boxes (overlapping boxes merged, small pieces set aside), the zone of every chunk's ends in that
// band, and the closed counter-clockwise loops (of 0, 6, 8, 9) filed as low objects of class 200.
#pragma once

#include "recognition/cursive-words/NumberRecords.h"

constexpr int32_t kClassLoop = 200;
// Zones of a point in the band: its upper quarter, the middle, its lower quarter.
constexpr int32_t kZoneUpper = 60;
constexpr int32_t kZoneMiddle = 45;
constexpr int32_t kZoneLower = 30;

void DefHeightsForNumber(tag_CHUNK_STAFF* staff);
int GetCircles(tag_CHUNK_STAFF* staff);
