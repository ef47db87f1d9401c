// The host side of the styled-text engine's tests: a pointing device that replays a list of pen
// locations (the first is where the pen went down; the pen stays down while locations remain).
#pragma once

#include <cstddef>
#include <vector>

#include "text/engine/TXUtilities.h"

namespace engine_test_host {

class TReplayPen : public TXPointingDevice {
 public:
  explicit TReplayPen(std::vector<Point> points, long doubleClickTime = 30)
      : fPoints(std::move(points)), fDoubleClickTime(doubleClickTime) {}
  Point FirstLocation() override { return fPoints.front(); }
  Point CurrentLocation() override {
    Point point = fPoints[fNext < fPoints.size() ? fNext : fPoints.size() - 1];
    ++fNext;
    return point;
  }
  bool IsStillDown() override { return fNext < fPoints.size(); }
  long GetDoubleClickTime() override { return fDoubleClickTime; }

 private:
  std::vector<Point> fPoints;
  size_t fNext = 1;
  long fDoubleClickTime;
};

}  // namespace engine_test_host
