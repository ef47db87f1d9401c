// The mathematics natives called directly: rounding in every rounding mode, the packed environment
// round trip, the integer conversion of values no integer holds, and the generator's saved state.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "base/Random.h"
#include "interpreter/ArithmeticNatives.h"
#include "interpreter/MathNatives.h"
#include "objects/ArraySlots.h"
#include "tests/interpreter/InterpreterTestSupport.h"

namespace {

// Holds the tests that change the thread's rounding mode and exception flags, state which outlives
// a test unless it is put back.
class MathNativesTest : public InterpreterTest {
 protected:
  void TearDown() override {
    // Without this a mode set by a test, such as FE_UPWARD, would still round the arithmetic of
    // whatever runs next on the thread.
    std::fesetround(FE_TONEAREST);
    std::feclearexcept(FE_ALL_EXCEPT);
    InterpreterTest::TearDown();
  }
  static double Real(Ref r) {
    RefVar held(r);
    return CDouble(held);
  }
};

struct RoundingCase {
  int mode;
  double value;
  double rint;  // rint and nearbyint
  long rinttol;
};

TEST_F(MathNativesTest, RoundingFollowsTheCurrentMode) {
  // Ties go to the even neighbour under FE_TONEAREST, so 2.5 gives 2 and -3.5 gives -4. No value
  // is whole, so rint has to raise inexact in every case.
  const RoundingCase cases[] = {
      {FE_TONEAREST, 2.5, 2.0, 2},   {FE_TONEAREST, -3.5, -4.0, -4}, {FE_DOWNWARD, 2.5, 2.0, 2},
      {FE_DOWNWARD, -2.1, -3.0, -3}, {FE_UPWARD, 2.1, 3.0, 3},       {FE_TOWARDZERO, -2.9, -2.0, -2},
  };
  for (const RoundingCase& c : cases) {
    RefVar mode(MAKEINT(c.mode));
    EXPECT_EQ(Ffesetround(gNoRef, mode), MAKEINT(0));
    EXPECT_EQ(Ffegetround(gNoRef), MAKEINT(c.mode));
    RefVar value(MakeReal(c.value));
    // Cleared here so that the next check sees only what Fnearbyint raises; Frint has to come
    // after that check, because it sets the flag.
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(Real(Fnearbyint(gNoRef, value)), c.rint) << c.mode << " " << c.value;
    EXPECT_EQ(std::fetestexcept(FE_INEXACT), 0) << "nearbyint raises no inexact";
    EXPECT_EQ(Real(Frint(gNoRef, value)), c.rint);
    EXPECT_NE(std::fetestexcept(FE_INEXACT), 0) << "rint raises inexact when the value changes";
    EXPECT_EQ(Frinttol(gNoRef, value), MAKEINT(c.rinttol));
    // round and trunc ignore the mode.
    EXPECT_EQ(Real(Fround(gNoRef, value)), std::copysign(std::floor(std::fabs(c.value) + 0.5), c.value));
    EXPECT_EQ(Real(Ftrunc(gNoRef, value)), std::trunc(c.value));
  }
}

TEST_F(MathNativesTest, RinttolOfValuesNoIntegerHoldsAnswersAnInteger) {
  for (double value :
       {std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300, std::numeric_limits<double>::infinity()}) {
    RefVar real(MakeReal(value));
    // Only the kind of answer is checked, since C leaves the number unspecified when the rounded
    // value does not fit.
    EXPECT_TRUE(ISINT(Frinttol(gNoRef, real))) << value;
  }
  // Beyond 30 bits: the low 30 bits of the two's-complement value, signed.
  RefVar big(MakeReal(536870912.0 + 5));
  // 536870917 is 2^29 + 5, so bit 29 becomes the sign: less 2^30 it is -536870907.
  EXPECT_EQ(Frinttol(gNoRef, big), MAKEINT(-536870912 + 5));
}

TEST_F(MathNativesTest, TheEnvironmentRoundTripsThroughItsPackedForm) {
  RefVar upward(MAKEINT(FE_UPWARD));
  Ffesetround(gNoRef, upward);
  std::feclearexcept(FE_ALL_EXCEPT);
  // Mode and flags both differ from the defaults, so a packed form that lost either would fail
  // below.
  std::feraiseexcept(FE_DIVBYZERO | FE_INEXACT);
  RefVar packed(Ffegetenv(gNoRef));
  ASSERT_TRUE(ISINT(packed.Get()));

  // feholdexcept answers the same and clears the flags.
  EXPECT_EQ(Ffeholdexcept(gNoRef, gNoRef), packed.Get());
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
  std::fesetround(FE_TONEAREST);

  Ffesetenv(gNoRef, packed);
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_DIVBYZERO | FE_INEXACT);

  // feupdateenv keeps the flags raised before it.
  std::fesetround(FE_TONEAREST);
  std::feclearexcept(FE_ALL_EXCEPT);
  // Overflow is absent from the packed flags, so finding it afterwards shows a merge. Raising it
  // may also raise inexact, which the expected set already holds.
  std::feraiseexcept(FE_OVERFLOW);
  Ffeupdateenv(gNoRef, packed);
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_DIVBYZERO | FE_INEXACT | FE_OVERFLOW);

  // Saved flags set the flags they were taken from.
  RefVar all(MAKEINT(FE_ALL_EXCEPT));
  RefVar saved(Ffegetexcept(gNoRef, all));
  std::feclearexcept(FE_ALL_EXCEPT);
  Ffesetexcept(gNoRef, saved, all);
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_DIVBYZERO | FE_INEXACT | FE_OVERFLOW);
}

TEST_F(MathNativesTest, ASavedRandomStateReplaysTheDraws) {
  RefVar seed(MAKEINT(-7));
  FSetRandomSeed(gNoRef, seed);
  EXPECT_EQ(gRandState, -7);
  RefVar one(MAKEINT(1));
  FSetRandomSeed(gNoRef, one);
  // Taken before any draw, so restoring it replays the sequence from its start.
  RefVar state(FGetRandomState(gNoRef));
  EXPECT_EQ(Length(state), 4);
  RefVar low(MAKEINT(-3));
  RefVar high(MAKEINT(3));
  // Raw Refs can wait here across later calls because the draws are integers, held in the Ref
  // itself.
  Ref first[20];
  for (Ref& r : first) {
    r = FRandom(gNoRef, low, high);
    EXPECT_GE(RINT(r), -3);
    EXPECT_LE(RINT(r), 3);
  }
  FSetRandomState(gNoRef, state);
  for (Ref r : first)
    EXPECT_EQ(FRandom(gNoRef, low, high), r);
  // After the seed 1 the generator answers 16807 first.
  FSetRandomState(gNoRef, state);
  RefVar zero(MAKEINT(0));
  RefVar top(MAKEINT(kMaxScriptInteger));
  // The range starts at 0 and is wide enough to leave the draw unreduced, which -3 to 3 could not
  // show.
  EXPECT_EQ(FRandom(gNoRef, zero, top), MAKEINT(16807));
}

}  // namespace
