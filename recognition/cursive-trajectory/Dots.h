// The dot test of the picture stage: a stroke of one point, or one whose width and height stay below
// limits by the height zones of its top and bottom, is a dot (mark 8) unless it is low down and its
// longest piece is a steep, tall straight line.
#pragma once

#include "recognition/cursive-trajectory/StrokeDescriptors.h"

// Width and height limits of a dot by [zone of top][zone of bottom]; -2 above the diagonal.
extern const int16_t maxX_H_end[kSdsZones][kSdsZones];
extern const int16_t maxY_H_end[kSdsZones][kSdsZones];

// 8 when the stroke (top zone in `code`, bottom zone in `attr`) is a dot: its mark becomes 8 and its
// two points its middle; else 0. head is the stroke's header descriptor.
int Dot(low_type* low, SPEC_TYPE* stroke, const _SDS_TYPE* head);
