// Hand-made ink for the word segmentation and grouping tests: words as strokes of arcs (one arc a
// letter), flat strokes and dots, in trace units with y growing downward.
#pragma once

#include <cstdint>
#include <vector>

#include "recognition/cursive-trajectory/LowTypes.h"

namespace HandInk {

using Stroke = std::vector<PS_point_type>;

// A word written as one stroke of `letters` arcs (each `pitch` wide and `height` high, sitting on the
// base line), starting at x; its points lie about 3 units apart.
inline Stroke ArcWord(long x, long base, long letters, long pitch = 28, long height = 40) {
  Stroke stroke;
  for (long letter = 0; letter < letters; ++letter) {
    for (long step = 0; step < 12; ++step) {
      long t = step;  // 0..11: up the left side, over the top, down the right side
      long px = x + letter * pitch + t * pitch / 12;
      long py = t < 6 ? base - height * t / 6 : base - height * (12 - t) / 6;
      stroke.push_back(PS_point_type{static_cast<int16_t>(px), static_cast<int16_t>(py)});
    }
  }
  stroke.push_back(PS_point_type{static_cast<int16_t>(x + letters * pitch), static_cast<int16_t>(base)});
  return stroke;
}

// A flat stroke (a hyphen or a space gesture) from x to x + length at height y.
inline Stroke FlatStroke(long x, long y, long length) {
  Stroke stroke;
  for (long px = x; px <= x + length; px += 3) {
    stroke.push_back(PS_point_type{static_cast<int16_t>(px), static_cast<int16_t>(y)});
  }
  return stroke;
}

// A small dot at (x, y).
inline Stroke Dot(long x, long y) {
  return Stroke{PS_point_type{static_cast<int16_t>(x), static_cast<int16_t>(y)},
                PS_point_type{static_cast<int16_t>(x + 1), static_cast<int16_t>(y + 1)}};
}

}  // namespace HandInk
