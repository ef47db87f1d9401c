// The rules' point geometry: strong xr types, extrema, the simplification filter on its edge cases
// (one and two points, a piece without pen lifts, a V), beaks and self-crossings.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "recognition/cursive-words/TrajectorySimplification.h"

namespace trajectory_simplification_test {
namespace {

// Runs the geometry functions on small hand-made strokes and compares the point indices they give
// with ones that follow from the coordinates. SPoints turns pairs into parallel x and y arrays
// closed by a pen lift, whose y is -1. Simplify passes them through the filter and hands back its
// result with the kept indices, while the extremum, beak and crossing functions are called on the
// arrays directly. No state is shared between tests.
struct SPoints {
  std::vector<int16_t> x;
  std::vector<int16_t> y;
  // The points, then a pen lift.
  explicit SPoints(const std::vector<std::pair<int, int>>& points) {
    for (auto [px, py] : points) {
      x.push_back(static_cast<int16_t>(px));
      y.push_back(static_cast<int16_t>(py));
    }
    x.push_back(0);
    y.push_back(-1);
  }
  // Leaves out the closing lift, so the last real point is n() - 1.
  long n() const { return static_cast<long>(x.size()) - 1; }
};

struct SSimplified {
  int result;
  std::vector<int16_t> index;
};

SSimplified Simplify(SPoints& p, long room = 50) {
  std::vector<int16_t> xo(static_cast<size_t>(room)), yo(static_cast<size_t>(room)),
      io(static_cast<size_t>(room));
  // Goes in as the capacity of the three output arrays and comes back as the number of points
  // kept.
  long count = room;
  int result = filtr_gid(p.n(), p.x.data(), p.y.data(), xo.data(), yo.data(), io.data(), &count, 80, 2);
  return {result, std::vector<int16_t>(io.begin(), io.begin() + count)};
}

TEST(TrajectorySimplification, StrongTypesAreThoseOutsideTheMarksExceptSix) {
  for (int t = 0; t < 64; ++t) {
    xrd_el_type xr{};
    xr.type = static_cast<uint8_t>(t);
    // Within 45 to 61 only the six listed types are strong, which leaves eleven weak ones, such as
    // 45 to 48.
    bool strong = t < 45 || t > 61 || t == 49 || t == 53 || t == 55 || t == 56 || t == 58 || t == 59;
    EXPECT_EQ(X_IsStrongElem(&xr), strong) << t;
  }
}

TEST(TrajectorySimplification, OneAndTwoPointsAreKeptAsTheyAre) {
  SPoints one({{5, 5}});
  EXPECT_EQ(Simplify(one).index, (std::vector<int16_t>{0}));
  SPoints two({{5, 5}, {9, 9}});
  EXPECT_EQ(Simplify(two).index, (std::vector<int16_t>{0, 1}));
  // Two points do not fit in room for one, so the filter reports failure.
  EXPECT_EQ(Simplify(two, 1).result, 1);
}

TEST(TrajectorySimplification, APieceWithoutLiftsKeepsNeitherOfItsOwnEnds) {
  std::vector<std::pair<int, int>> line;
  for (int k = 0; k < 12; ++k)
    line.emplace_back(10 * k, 50);
  SPoints p(line);
  SSimplified s = Simplify(p);
  ASSERT_EQ(s.result, 0);
  ASSERT_GE(s.index.size(), 2u);
  // Of the points 0 to 11, the first kept is 1 and the last is 10.
  EXPECT_EQ(s.index.front(), 1);
  EXPECT_EQ(s.index.back(), 10);
  EXPECT_EQ(p.y[0], 50);  // the caller's points are restored
  EXPECT_EQ(p.y[11], 50);
}

TEST(TrajectorySimplification, AVKeepsItsBottom) {
  std::vector<std::pair<int, int>> v;
  for (int k = 0; k <= 8; ++k)
    v.emplace_back(2 * k, 4 * (k <= 4 ? k : 8 - k));
  v.emplace_back(18, 0);
  SPoints p(v);
  // Point 4 is (8, 16), the largest y of the V, which is its bottom because y grows downwards.
  EXPECT_EQ(IsAnyExtr(p.x.data(), p.y.data(), 4, 2), 2);
  SSimplified s = Simplify(p);
  ASSERT_EQ(s.result, 0);
  EXPECT_NE(std::find(s.index.begin(), s.index.end(), 4), s.index.end());
}

TEST(TrajectorySimplification, AStraightPieceThatEndsAStrokeHasItsEndAsBeak) {
  std::vector<std::pair<int, int>> line;
  for (int k = 0; k < 10; ++k)
    line.emplace_back(5 * k, 10);
  SPoints p(line);
  long beak = -1;
  EXPECT_EQ(FindBeak(p.x.data(), p.y.data(), 0, 9, &beak), 0);
  EXPECT_EQ(beak, 9);
  // A sharp turn is its beak.
  SPoints turn({{0, 0}, {2, 5}, {4, 10}, {6, 15}, {8, 20}, {10, 15}, {12, 10}, {14, 5}, {16, 0}});
  // y climbs to 20 at point 4 and then falls back to 0.
  EXPECT_EQ(FindBeak(turn.x.data(), turn.y.data(), 0, 8, &beak), 0);
  EXPECT_EQ(beak, 4);
}

TEST(TrajectorySimplification, SelfCrossings) {
  // Two segments that share a point do not count as crossing.
  SPoints three({{0, 0}, {10, 10}, {10, 0}});
  EXPECT_EQ(CurveHasSelfCrossing(three.x.data(), three.y.data(), 0, 2, nullptr, nullptr, 0), 0);
  SPoints cross({{0, 0}, {10, 10}, {10, 0}, {0, 10}, {0, 20}});
  long first = -1;
  long second = -1;
  EXPECT_EQ(CurveHasSelfCrossing(cross.x.data(), cross.y.data(), 0, 4, &first, &second, 0), 1);
  // Segment 0-1 meets segment 2-3 at (5, 5): the first index is where the earlier segment starts,
  // the second where the later one ends.
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 3);
  // The loop it closes is small: a large minimum area lets it pass.
  EXPECT_EQ(CurveHasSelfCrossing(cross.x.data(), cross.y.data(), 0, 4, &first, &second, 10000), 0);
  // Segments along one line touch end to end without crossing.
  SPoints line({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}});
  EXPECT_EQ(CurveHasSelfCrossing(line.x.data(), line.y.data(), 0, 4, nullptr, nullptr, 0), 0);
}

}  // namespace
}  // namespace trajectory_simplification_test
