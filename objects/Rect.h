// The graphics rectangle that the object interface exchanges with host code: four 16-bit signed
// coordinates in the order top, left, bottom, right. Bounds frames convert to and from it.
#pragma once

#include <cstdint>

struct Rect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};
