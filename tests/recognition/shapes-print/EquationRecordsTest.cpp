// The beautifier's equation makers: the coefficient rows each maker writes, the full system refusing
// the 42nd equation, sides beyond the coefficients refused, and the unknowns read from key points.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "recognition/framework/RecObjects.h"
#include "recognition/shapes-print/EquationRecords.h"
#include "recognition/shapes-print/GeneralShapeUnit.h"

namespace equation_records_test {
namespace {

// 1.0 in 16.16 fixed point, the scale of the coefficients.
constexpr Fixed kOne = 65536;

// Owns the equations a test makes and releases their coefficients at the end, even when an ASSERT
// leaves the test early. Copying is deleted because two copies would release the same
// coefficients.
struct System {
  EqSystem eqs{};
  System() = default;
  System(const System&) = delete;
  System& operator=(const System&) = delete;
  ~System() { ReleaseEqs(&eqs); }
  // The nonzero coefficients of equation k, by index.
  std::map<long, Fixed> Row(long k) const {
    // Zero coefficients are left out, so comparing with an expected row also proves that every
    // index not listed there is zero. Index 0 is the constant term.
    std::map<long, Fixed> row;
    // The coefficients are reached through two pointers, so the equation must exist: after a
    // release the outer one is null.
    const Fixed* c = reinterpret_cast<const Fixed*>(*eqs.eq[k].coeffs);
    for (long j = 0; j < kEquationCoefficients; ++j)
      if (c[j] != 0) row[j] = c[j];
    return row;
  }
};

struct Expected {
  std::map<long, Fixed> row;
  uint8_t off;
};

struct Case {
  const char* name;
  long (*make)(EqSystem*);
  // In the order the maker appends them; a maker that ties both components of two sides gives two
  // equations.
  std::vector<Expected> equations;
};

const long kAlternating[] = {1, -1, 1};
// The zeros for sides 0 and 3 must leave no coefficient behind: only Y(1) at index 4 and Y(2) at
// index 6 remain.
const long kMixed[] = {0, 3, -2, 0};

// Unknowns: X(k) = 2k + 1, Y(k) = 2k + 2.
const Case kCases[] = {
    {"mirrored across a horizontal line: X(1) = X(3), Y(1) = -Y(3)",
     [](EqSystem* e) { return GenSameAngEqs(1, 3, 0, kOne, kOne, 1, -1, e); },
     {{{{3, kOne}, {7, -kOne}}, 0}, {{{4, kOne}, {8, kOne}}, 0}}},
    {"turned and doubled: X(0) = 2 Y(2), Y(0) = -2 X(2)",
     [](EqSystem* e) { return GenSameAngEqs(0, 2, 1, kOne, 2 * kOne, 1, -1, e); },
     {{{{1, kOne}, {6, -2 * kOne}}, 0}, {{{2, kOne}, {5, 2 * kOne}}, 0}}},
    {"halved and reversed: 2 side 2 = -(side 0)",
     [](EqSystem* e) { return GenSameAngEqs(2, 0, 0, 2 * kOne, kOne, -1, -1, e); },
     {{{{5, 2 * kOne}, {1, kOne}}, 0}, {{{6, 2 * kOne}, {2, kOne}}, 0}}},
    {"placeholder",
     [](EqSystem* e) { return GenSlopeEqs(0, 1, 0, -kOne, e); },
     {{{{0, -kOne}, {1, kOne}, {4, kOne}, {2, kOne / 2}, {3, kOne / 2}}, 1}}},
    {"placeholder turned",
     [](EqSystem* e) { return GenSlopeEqs(0, 1, 1, kOne, e); },
     {{{{0, kOne}, {1, kOne}, {3, kOne}, {2, kOne / 2}, {4, kOne / 2}}, 1}}},
    {"vertical side: X(2) = 0",
     [](EqSystem* e) { return GenAlignEqs(2, kComponentX, e); },
     {{{{5, kOne}}, 0}}},
    {"horizontal side: Y(2) = 0",
     [](EqSystem* e) { return GenAlignEqs(2, kComponentY, e); },
     {{{{6, kOne}}, 0}}},
    {"2 Y(0) - Y(1) = 0",
     [](EqSystem* e) { return GenEqEqs(0, 1, kComponentY, 0, 2 * kOne, -1, kOne, e); },
     {{{{2, 2 * kOne}, {4, -kOne}}, 0}}},
    {"the other component of a: 2 X(0) - Y(1) = 0",
     [](EqSystem* e) { return GenEqEqs(0, 1, kComponentY, 1, 2 * kOne, -1, kOne, e); },
     {{{{1, 2 * kOne}, {4, -kOne}}, 0}}},
    {"X(0) - X(1) + X(2) = 0",
     [](EqSystem* e) { return GenSumEqs(2, kAlternating, kComponentX, e); },
     {{{{1, kOne}, {3, -kOne}, {5, kOne}}, 0}}},
    {"3 Y(1) - 2 Y(2) = 0",
     [](EqSystem* e) { return GenSumEqs(3, kMixed, kComponentY, e); },
     {{{{4, 3 * kOne}, {6, -2 * kOne}}, 0}}},
    {"an empty sum", [](EqSystem* e) { return GenSumEqs(-1, nullptr, kComponentX, e); }, {{{}, 0}}},
};

TEST(EquationRecords, MakersWriteTheirCoefficientRows) {
  for (const Case& c : kCases) {
    // A new system for each case, so that its equations are numbered from 0.
    System s;
    EXPECT_EQ(c.make(&s.eqs), 0) << c.name;
    // An ASSERT, since the loop below would otherwise read coefficients of equations that were
    // never made.
    ASSERT_EQ(s.eqs.neqs, static_cast<long>(c.equations.size())) << c.name;
    for (size_t k = 0; k < c.equations.size(); ++k) {
      EXPECT_EQ(s.Row(static_cast<long>(k)), c.equations[k].row) << c.name << " equation " << k;
      EXPECT_EQ(s.eqs.eq[k].off, c.equations[k].off) << c.name;
      EXPECT_EQ(s.eqs.eq[k].last, -1) << c.name;
    }
  }
}

TEST(EquationRecords, TheFortySecondEquationIsRefused) {
  System s;
  // The sides repeat modulo 18 to stay within the range an equation can name, so that only the
  // number of equations can cause a refusal.
  for (long k = 0; k < 40; ++k)
    ASSERT_EQ(GenAlignEqs(k % 18, kComponentX, &s.eqs), 0);
  // This maker needs two equations and only one place is left. The first, X(0) - X(1) = 0, is
  // written and kept as number 40 although the call reports failure, so a failed call may still
  // have changed the system.
  EXPECT_EQ(GenSameAngEqs(0, 1, 0, kOne, kOne, 1, 1, &s.eqs), 1);
  EXPECT_EQ(s.eqs.neqs, 41);
  EXPECT_EQ(s.Row(40), (std::map<long, Fixed>{{1, kOne}, {3, -kOne}}));
  EXPECT_EQ(GenAlignEqs(0, kComponentY, &s.eqs), 1);
  // Even an empty sum takes up an equation, so it is refused as well.
  EXPECT_EQ(GenSumEqs(-1, nullptr, kComponentX, &s.eqs), 1);
  EXPECT_EQ(GenSlopeEqs(0, 1, 0, kOne, &s.eqs), 1);
  EXPECT_EQ(GenEqEqs(0, 1, kComponentX, 0, kOne, 1, kOne, &s.eqs), 1);
  EXPECT_EQ(NewCoeffs(&s.eqs), nullptr);
  EXPECT_EQ(s.eqs.neqs, 41);
  // The destructor releases the system again at the end of the test, so a second release has to
  // work on a system that is already empty.
  ReleaseEqs(&s.eqs);
  EXPECT_EQ(s.eqs.neqs, 0);
  for (const Equation& e : s.eqs.eq)
    EXPECT_EQ(e.coeffs, nullptr);
}

// An equation holds the constant and 36 unknowns: side 17's Y is the last one it can name.
TEST(EquationRecords, SidesBeyondTheCoefficientsAreRefused) {
  System s;
  // Y(17) is coefficient 2 * 17 + 2 = 36, the last one; X(18) would be 37.
  EXPECT_EQ(GenAlignEqs(17, kComponentY, &s.eqs), 0);
  EXPECT_EQ(GenAlignEqs(18, kComponentX, &s.eqs), 1);
  EXPECT_EQ(GenAlignEqs(-1, kComponentX, &s.eqs), 1);
  EXPECT_EQ(GenAlignEqs(0, 3, &s.eqs), 1);
  // One side out of range refuses both equations: unlike in the full system, nothing is written,
  // as the count below shows.
  EXPECT_EQ(GenSameAngEqs(0, 18, 0, kOne, kOne, 1, 1, &s.eqs), 1);
  EXPECT_EQ(GenEqEqs(18, 0, kComponentX, 0, kOne, 1, kOne, &s.eqs), 1);
  EXPECT_EQ(GenSlopeEqs(18, 0, 0, kOne, &s.eqs), 1);
  std::vector<long> ones(19, 1);
  // The first argument is the highest side index, not a count, so this sum would run over 19
  // sides, 0 to 18.
  EXPECT_EQ(GenSumEqs(18, ones.data(), kComponentX, &s.eqs), 1);
  EXPECT_EQ(GenSumEqs(17, ones.data(), kComponentY, &s.eqs), 0);
  // Only the two accepted calls, the ones that returned 0, have added an equation.
  EXPECT_EQ(s.eqs.neqs, 2);
  EXPECT_EQ(s.Row(1).size(), 18u);
}

TEST(EquationRecords, UnknownsComeFromTheKeyPoints) {
  TDArray* shape = TDArray::Make(sizeof(GeneralPt), 0);
  ASSERT_NE(shape, nullptr);
  // The last point repeats the first, so the shape can be read as 3 distinct points that close or
  // as 4 points in a row.
  const GeneralPt points[] = {{{10 << 16, 20 << 16}, 0, 0, 0},
                              {{50 << 16, 20 << 16}, 0, 1, 0},
                              {{50 << 16, -5 << 16}, 1, 1, 1},
                              {{10 << 16, 20 << 16}, 0, 0, 0}};
  for (const GeneralPt& p : points)
    shape->InsertEntry(shape->Count(), reinterpret_cast<const char*>(&p));
  long dx = 0, dy = 0;
  // Side 1 runs from point 1 at (50, 20) to point 2 at (50, -5), and the point returned is the one
  // at its end.
  GeneralPt* end = FindCoords(1, 0, 3, shape, &dx, &dy);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->ctrl, 1);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, -25 << 16);
  // The closing side of a closed shape of 3 distinct points runs back to point 0.
  end = FindCoords(2, 1, 3, shape, &dx, &dy);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->pt.x, 10 << 16);
  EXPECT_EQ(dx, -40 << 16);
  EXPECT_EQ(dy, 25 << 16);
  // Read as an open shape of 4 points, side 3 would need a point 4. The differences are cleared as
  // well, since dx still held -40 from the call before.
  EXPECT_EQ(FindCoords(3, 0, 4, shape, &dx, &dy), nullptr);
  EXPECT_EQ(dx, 0);
  GeneralPt copy{};
  AccessPoint(2, shape, &copy);
  EXPECT_EQ(copy.pt.y, -5 << 16);
  EXPECT_EQ(copy.ctrl, 1);
  EXPECT_EQ(copy.smooth, 1);
  EXPECT_EQ(copy.inflect, 1);
  // The index is past the end, and the copy, which held x = 50, now reads 0 instead of keeping the
  // old point.
  AccessPoint(9, shape, &copy);
  EXPECT_EQ(copy.pt.x, 0);
  long values[kEquationValues + 1] = {};
  // A guard value just past the last slot, checked after the calls that would write too far.
  values[kEquationValues] = 77;
  GenAuxEqs(1, &points[1], &points[2], values);
  EXPECT_EQ(values[3], 0);
  EXPECT_EQ(values[4], -25 << 16);
  // Side k goes to slots 2k + 1 and 2k + 2, so side 36 fills 73 and 74, while side 37 would need
  // 75 and 76 and is ignored.
  GenAuxEqs(36, &points[0], &points[1], values);
  EXPECT_EQ(values[73], 40 << 16);
  EXPECT_EQ(values[74], 0);
  GenAuxEqs(37, &points[0], &points[1], values);
  EXPECT_EQ(values[kEquationValues], 77);
  // Here the first argument is a coefficient offset, not a side: the values go to the two slots
  // after it, 73 and 74.
  GenTopLevEqs(72, 5, 6, values);
  EXPECT_EQ(values[73], 5);
  EXPECT_EQ(values[74], 6);
  // The pair would need slots 74 and 75. Neither is written, so slot 74 keeps its 6 and no half of
  // the pair is stored.
  GenTopLevEqs(73, 8, 9, values);
  EXPECT_EQ(values[74], 6);
  EXPECT_EQ(values[kEquationValues], 77);
  shape->Dispose();
}

}  // namespace
}  // namespace equation_records_test
