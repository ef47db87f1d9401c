// Letter traces for the shape database's tests: strokes as point lists, written into the trace form
// the training reads (a leading break, a break after every stroke, a second break at the end).
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "recognition/cursive-trajectory/LowTypes.h"

namespace ortho_test {

using Stroke = std::vector<std::pair<int, int>>;

inline std::vector<PS_point_type> LetterTrace(const std::vector<Stroke>& strokes) {
  std::vector<PS_point_type> trace{{0, -1}};
  for (const Stroke& stroke : strokes) {
    for (auto [x, y] : stroke)
      trace.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
    trace.push_back({0, -1});
  }
  trace.push_back({0, -1});
  return trace;
}

// An open loop like a written "o" or "a" body: n points on a circle from the top, counterclockwise.
inline Stroke Loop(int cx, int cy, int r, int n, double jitter = 0) {
  Stroke s;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * 3.14159265358979 * i / n + jitter * std::sin(i * 1.7);
    s.emplace_back(cx + static_cast<int>(std::lround(r * std::sin(-a))),
                   cy - static_cast<int>(std::lround(r * std::cos(a))));
  }
  return s;
}

// A straight line of n points.
inline Stroke Line(int x0, int y0, int x1, int y1, int n) {
  Stroke s;
  for (int i = 0; i < n; ++i) {
    s.emplace_back(x0 + (x1 - x0) * i / (n - 1), y0 + (y1 - y0) * i / (n - 1));
  }
  return s;
}

}  // namespace ortho_test
