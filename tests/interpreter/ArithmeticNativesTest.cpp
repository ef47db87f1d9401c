// The arithmetic, comparison, boolean and bit natives called directly: tables of operands at the
// edges of the 30-bit integers and of IEEE doubles, with the results or errors each must give; and
// the binding of every built-in native row.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "interpreter/ArithmeticNatives.h"
#include "interpreter/NativeBinding.h"
#include "tests/interpreter/InterpreterTestSupport.h"
#include "tests/interpreter/NativeTableTestSupport.h"

namespace {

using Unary = Ref (*)(const RefVar&, const RefVar&);
using Binary = Ref (*)(const RefVar&, const RefVar&, const RefVar&);

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The edges are -536870912 and 536870911, that is -2^29 and 2^29 - 1.
constexpr long kMin = kMinScriptInteger;
constexpr long kMax = kMaxScriptInteger;

// A number as a table writes it: an integer or a real.
struct Num {
  // Tells an integer from a real of the same value: Int(2) and Real(2.0) are different
  // expectations.
  bool real;
  // A double holds all 30-bit integers exactly, so one field serves both kinds.
  double value;
};
Num Int(long v) {
  return {false, static_cast<double>(v)};
}
Num Real(double v) {
  return {true, v};
}

// A real is a heap object, so the caller must put the result in a RefVar before anything else
// allocates. An integer is held in the Ref itself.
Ref Make(const Num& n) {
  return n.real ? MakeReal(n.value) : MAKEINT(static_cast<long>(n.value));
}

// Used for traces only. std::to_string writes six decimals, so 1e-300 shows as "real 0.000000".
std::string Describe(const Num& n) {
  return (n.real ? "real " : "int ") + std::to_string(n.value);
}

// Checks the kind before the value: a native that answers 2.0 where the table says 2 fails,
// although the numbers are equal.
void ExpectNumber(Ref result, const Num& expected) {
  if (!expected.real) {
    ASSERT_TRUE(ISINT(result)) << "an integer was expected";
    EXPECT_EQ(RINT(result), static_cast<long>(expected.value));
    return;
  }
  ASSERT_TRUE(ISREAL(result)) << "a real was expected";
  // CDouble takes a RefVar, and the handle also keeps the real reachable while it is read.
  RefVar held(result);
  double value = CDouble(held);
  // A NaN is unequal to itself, so it needs a test of its own.
  if (std::isnan(expected.value)) {
    EXPECT_TRUE(std::isnan(value));
  } else {
    EXPECT_EQ(value, expected.value);
    // 0.0 and -0.0 compare equal; only the sign bit shows that negating 0.0 gave -0.0.
    EXPECT_EQ(std::signbit(value), std::signbit(expected.value));
  }
}

class ArithmeticNativesTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    // With a collection at each allocation, a native that holds a raw Ref across an allocation
    // fails here at once instead of now and then.
    gHeap->SetCollectOnEveryAllocation(true);
  }

  static Ref Call(Binary fn, const Num& a, const Num& b) {
    // The first operand must be in its RefVar before the second is made, because making a real
    // allocates and may move or free it.
    RefVar x(Make(a));
    RefVar y(Make(b));
    // gNoRef stands in for the receiver, the first argument of a native.
    return fn(gNoRef, x, y);
  }
  static Ref Call(Unary fn, const Num& a) {
    RefVar x(Make(a));
    return fn(gNoRef, x);
  }
};

struct BinaryCase {
  const char* name;
  Binary fn;
  Num a;
  Num b;
  Num result;
};

// Integer results keep their low 30 bits, read as signed. kMax + 1 is 2^29 and comes out as kMin;
// 65536 * 65536 is 2^32, whose low 30 bits are 0; kMax * kMax is 2^58 - 2^30 + 1 and leaves 1. One
// real operand is enough to make the result real.
TEST_F(ArithmeticNativesTest, BinaryArithmeticWrapsIntegersAndMakesRealsOtherwise) {
  // "/" gives an integer only if two integers divide evenly (6 / 3 is 2, 7 / 2 is 3.5), and a zero
  // divisor gives an infinity or NaN, not an error. "div" cuts toward zero (-7 div 2 is -3), and
  // "mod" takes the sign of the dividend (-7 mod 2 is -1, 7 mod -2 is 1). kMin divided by -1 is
  // 2^29, which wraps back to kMin, with a remainder of 0.
  const std::vector<BinaryCase> cases = {
      {"+", FAdd, Int(kMax), Int(1), Int(kMin)},
      {"+", FAdd, Int(kMin), Int(-1), Int(kMax)},
      {"+", FAdd, Int(2), Int(3), Int(5)},
      {"+", FAdd, Int(1), Real(2.5), Real(3.5)},
      {"+", FAdd, Real(0.5), Int(-1), Real(-0.5)},
      {"-", FSubtract, Int(kMin), Int(1), Int(kMax)},
      {"-", FSubtract, Int(kMax), Int(-1), Int(kMin)},
      {"-", FSubtract, Int(1), Real(0.25), Real(0.75)},
      {"*", FMultiply, Int(65536), Int(65536), Int(0)},
      {"*", FMultiply, Int(kMin), Int(-1), Int(kMin)},
      {"*", FMultiply, Int(kMax), Int(kMax), Int(1)},
      {"*", FMultiply, Int(-7), Int(6), Int(-42)},
      {"*", FMultiply, Real(1.5), Int(2), Real(3.0)},
      {"/", FDivide, Int(7), Int(2), Real(3.5)},
      {"/", FDivide, Int(6), Int(3), Int(2)},
      {"/", FDivide, Int(-6), Int(3), Int(-2)},
      {"/", FDivide, Int(0), Int(-5), Int(0)},
      {"/", FDivide, Int(1), Int(0), Real(kInf)},
      {"/", FDivide, Int(-1), Int(0), Real(-kInf)},
      {"/", FDivide, Int(0), Int(0), Real(kNaN)},
      {"/", FDivide, Real(1.0), Int(0), Real(kInf)},
      {"/", FDivide, Int(kMin), Int(-1), Int(kMin)},
      {"/", FDivide, Int(1), Int(3), Real(1.0 / 3.0)},
      {"/", FDivide, Real(6.0), Int(3), Real(2.0)},
      {"div", FDiv, Int(7), Int(-2), Int(-3)},
      {"div", FDiv, Int(-7), Int(2), Int(-3)},
      {"div", FDiv, Int(-7), Int(-2), Int(3)},
      {"div", FDiv, Int(kMin), Int(-1), Int(kMin)},
      {"div", FDiv, Int(0), Int(9), Int(0)},
      {"mod", FMod, Int(-7), Int(2), Int(-1)},
      {"mod", FMod, Int(7), Int(-2), Int(1)},
      {"mod", FMod, Int(7), Int(2), Int(1)},
      {"mod", FMod, Int(5), Int(-1), Int(0)},
      {"mod", FMod, Int(kMin), Int(-1), Int(0)},
      {"mod", FMod, Int(kMin), Int(kMax), Int(-1)},
  };
  for (const BinaryCase& c : cases) {
    // The table is one loop, so without this trace a failure would not tell which row it came
    // from.
    SCOPED_TRACE(std::string(c.name) + " of " + Describe(c.a) + " and " + Describe(c.b));
    ExpectNumber(Call(c.fn, c.a, c.b), c.result);
  }
}

struct UnaryCase {
  const char* name;
  Unary fn;
  Num a;
  Num result;
};

TEST_F(ArithmeticNativesTest, UnaryArithmeticAndRounding) {
  // Rounding gives an integer if the result fits 30 bits and a real otherwise: the ceiling of
  // 536870910.5 is kMax, that of 536870911.5 is the real 536870912.0. Infinities and NaN stay
  // real. "signum" answers an integer for reals too, with 0 for -0.0 and NaN. Negating kMin, or
  // taking its "abs", gives 2^29, which wraps to kMin again.
  const std::vector<UnaryCase> cases = {
      {"negate", FNegate, Int(kMin), Int(kMin)},
      {"negate", FNegate, Int(kMax), Int(-kMax)},
      {"negate", FNegate, Int(0), Int(0)},
      {"negate", FNegate, Real(2.5), Real(-2.5)},
      {"negate", FNegate, Real(0.0), Real(-0.0)},
      {"abs", FAbs, Int(kMin), Int(kMin)},
      {"abs", FAbs, Int(-5), Int(5)},
      {"abs", FAbs, Int(5), Int(5)},
      {"abs", FAbs, Real(-2.5), Real(2.5)},
      {"signum", FSignum, Int(-5), Int(-1)},
      {"signum", FSignum, Int(0), Int(0)},
      {"signum", FSignum, Int(kMax), Int(1)},
      {"signum", FSignum, Real(-0.5), Int(-1)},
      {"signum", FSignum, Real(1e-300), Int(1)},
      {"signum", FSignum, Real(-0.0), Int(0)},
      {"signum", FSignum, Real(kNaN), Int(0)},
      {"ceiling", FCeiling, Int(5), Int(5)},
      {"ceiling", FCeiling, Real(2.1), Int(3)},
      {"ceiling", FCeiling, Real(-2.9), Int(-2)},
      {"ceiling", FCeiling, Real(536870910.5), Int(kMax)},
      {"ceiling", FCeiling, Real(536870911.5), Real(536870912.0)},
      {"ceiling", FCeiling, Real(-536870912.5), Int(kMin)},
      {"ceiling", FCeiling, Real(kInf), Real(kInf)},
      {"ceiling", FCeiling, Real(kNaN), Real(kNaN)},
      {"floor", FFloor, Real(-1.0e10), Real(-1.0e10)},
      {"floor", FFloor, Real(-2.1), Int(-3)},
      {"floor", FFloor, Real(536870911.5), Int(kMax)},
      {"floor", FFloor, Real(-536870912.5), Real(-536870913.0)},
      {"floor", FFloor, Real(-kInf), Real(-kInf)},
      {"Real", FReal, Int(3), Real(3.0)},
      {"Real", FReal, Real(-0.25), Real(-0.25)},
  };
  for (const UnaryCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of " + Describe(c.a));
    ExpectNumber(Call(c.fn, c.a), c.result);
  }
}

TEST_F(ArithmeticNativesTest, TheHelpersAlwaysAnswerReals) {
  RefVar one(MAKEINT(1));
  RefVar two(MAKEINT(2));
  RefVar zero(MAKEINT(0));
  // Two integers give the real 3.0 here, where FAdd would give the integer 3. The helpers also do
  // not wrap, since they work in doubles.
  ExpectNumber(NumberAdd(one, two), Real(3.0));
  ExpectNumber(NumberSubtract(one, two), Real(-1.0));
  ExpectNumber(NumberMultiply(two, two), Real(4.0));
  ExpectNumber(NumberDivide(one, zero), Real(kInf));
}

TEST_F(ArithmeticNativesTest, IntegerDivisionChecksTheDivisorFirstThenZero) {
  RefVar five(MAKEINT(5));
  RefVar zero(MAKEINT(0));
  RefVar two(MakeReal(2.0));
  RefVar word(MakeString("x"));
  // Both natives must agree on the order of their checks, so they share the cases.
  for (Binary fn : {FDiv, FMod}) {
    CaughtError caught = CatchError([&] { fn(gNoRef, five, zero); });
    EXPECT_EQ(caught.name, exDivideByZero);
    // A division by zero is told by its exception name; its error number is 0.
    EXPECT_EQ(caught.error, 0);
    // 2.0 is refused although it is a whole number: the kind of the operand counts, not its value.
    caught = CatchError([&] { fn(gNoRef, five, two); });
    EXPECT_EQ(caught.error, kFramesErrNotAnInteger);
    EXPECT_EQ(caught.value, two.Get());
    // The divisor is checked before the dividend, and both before the zero test.
    caught = CatchError([&] { fn(gNoRef, word, two); });
    // Both operands are wrong here, so the value in the error shows which one was looked at first:
    // the divisor.
    EXPECT_EQ(caught.value, two.Get());
    caught = CatchError([&] { fn(gNoRef, two, zero); });
    // A bad dividend over a zero divisor gives the type error, so the zero test comes last.
    EXPECT_EQ(caught.error, kFramesErrNotAnInteger);
    EXPECT_EQ(caught.value, two.Get());
  }
}

TEST_F(ArithmeticNativesTest, ANonNumberIsRefusedAndTheFirstOperandIsCheckedFirst) {
  RefVar one(MAKEINT(1));
  RefVar word(MakeString("x"));
  RefVar symbol(Intern("y"));
  for (Binary fn : {FAdd, FSubtract, FMultiply, FDivide}) {
    // Only the second operand is wrong, so the error must carry that one.
    CaughtError caught = CatchError([&] { fn(gNoRef, one, word); });
    EXPECT_EQ(caught.name, exBadTypeWithFrameData);
    EXPECT_EQ(caught.error, kFramesErrNotANumber);
    EXPECT_EQ(caught.value, word.Get());
    // With both wrong the first is named, the reverse of "div" and "mod". Code that merges these
    // checks has to keep the two orders apart.
    caught = CatchError([&] { fn(gNoRef, symbol, word); });
    EXPECT_EQ(caught.value, symbol.Get());
  }
  for (Unary fn : {FNegate, FAbs, FSignum, FCeiling, FFloor, FReal}) {
    EXPECT_EQ(CatchError([&] { fn(gNoRef, word); }).error, kFramesErrNotANumber);
  }
}

// Ordered comparisons.

TEST_F(ArithmeticNativesTest, OrderedComparisonsOfNumbersCharactersAndStrings) {
  RefVar one(MAKEINT(1));
  RefVar two(MAKEINT(2));
  // The value is 2.5, so it lies above both integers.
  RefVar half(MakeReal(2.5));
  EXPECT_EQ(FLessThan(gNoRef, one, half), TRUEREF);
  EXPECT_EQ(FGreaterThan(gNoRef, one, half), NILREF);
  EXPECT_EQ(FLessOrEqual(gNoRef, two, two), TRUEREF);
  EXPECT_EQ(FGreaterOrEqual(gNoRef, one, two), NILREF);
  EXPECT_EQ(FLessThan(gNoRef, MAKEINT(kMin), MAKEINT(kMax)), TRUEREF);

  RefVar a(MAKECHAR('a'));
  RefVar b(MAKECHAR('b'));
  // This code has the top bit of 16 set. Read as signed it would be negative and sort before 'b'.
  RefVar high(MAKECHAR(0xF000));
  EXPECT_EQ(FLessThan(gNoRef, a, b), TRUEREF);
  EXPECT_EQ(FGreaterThan(gNoRef, high, b), TRUEREF);
  EXPECT_EQ(CompareForOrder(a, a), 0);

  RefVar abc(MakeString("abc"));
  RefVar abd(MakeString("abd"));
  RefVar ab(MakeString("ab"));
  // The answer is -1, 0 or 1, and the first difference decides. A string that is the beginning of
  // another comes first, as "ab" before "abc".
  EXPECT_EQ(CompareForOrder(abc, abd), -1);
  EXPECT_EQ(CompareForOrder(abd, abc), 1);
  EXPECT_EQ(CompareForOrder(ab, abc), -1);
  // Another object with the same text: order goes by content, while FEqual tells two such strings
  // apart.
  RefVar copy(MakeString("abc"));
  EXPECT_EQ(CompareForOrder(abc, copy), 0);
}

TEST_F(ArithmeticNativesTest, ValuesWithoutAnOrderThrowAPlainError) {
  RefVar one(MAKEINT(1));
  RefVar word(MakeString("abc"));
  RefVar frame(AllocateFrame());
  RefVar other(AllocateFrame());
  RefVar character(MAKECHAR('a'));
  RefVar nil(NILREF);
  RefVar truth(TRUEREF);
  // Each throw allocates its error frame, which moves objects: the table holds the handles.
  const std::vector<std::pair<const RefVar*, const RefVar*>> pairs = {
      {&word, &one}, {&one, &word}, {&frame, &other}, {&character, &one}, {&nil, &nil}, {&truth, &one}};
  for (const auto& pair : pairs) {
    // FMin and FMax are in the list because they need an order as well. Even nil against itself is
    // refused, so being the same object does not count as being equal in order.
    for (Binary fn : {FLessThan, FLessOrEqual, FGreaterThan, FGreaterOrEqual, FMin, FMax}) {
      CaughtError caught = CatchError([&] { fn(gNoRef, *pair.first, *pair.second); });
      // The plain exception name is expected, not the one with a value that the arithmetic natives
      // throw for a non-number.
      EXPECT_EQ(caught.name, exFrames);
      EXPECT_EQ(caught.error, kFramesErrNotComparable);
    }
  }
}

TEST_F(ArithmeticNativesTest, ANaNOrdersAsTheSameAsEverything) {
  RefVar nan(MakeReal(kNaN));
  RefVar one(MAKEINT(1));
  // A comparison with NaN counts as a tie here: neither less nor greater, yet both "or equal"
  // forms are true. The IEEE comparisons and FEqual further down treat NaN otherwise.
  EXPECT_EQ(FLessThan(gNoRef, nan, one), NILREF);
  EXPECT_EQ(FGreaterThan(gNoRef, nan, one), NILREF);
  EXPECT_EQ(FLessOrEqual(gNoRef, nan, one), TRUEREF);
  EXPECT_EQ(FGreaterOrEqual(gNoRef, nan, one), TRUEREF);
  // As on any tie, the first argument comes back, so which operand wins depends on their order.
  EXPECT_EQ(FMin(gNoRef, nan, one), nan.Get());
  EXPECT_EQ(FMax(gNoRef, one, nan), one.Get());
}

TEST_F(ArithmeticNativesTest, MinAndMaxGiveTheFirstArgumentOnATie) {
  RefVar one(MAKEINT(1));
  RefVar two(MAKEINT(2));
  RefVar realOne(MakeReal(1.0));
  // 1 and 1.0 tie in value but have different Refs, so comparing Refs shows which argument was
  // returned. It also shows that the operand itself comes back and not a converted number.
  EXPECT_EQ(FMin(gNoRef, one, realOne), one.Get());
  EXPECT_EQ(FMin(gNoRef, realOne, one), realOne.Get());
  EXPECT_EQ(FMax(gNoRef, realOne, one), realOne.Get());
  EXPECT_EQ(FMax(gNoRef, one, realOne), one.Get());
  EXPECT_EQ(FMin(gNoRef, two, one), one.Get());
  EXPECT_EQ(FMax(gNoRef, one, two), two.Get());
  EXPECT_EQ(FMin(gNoRef, one, two), one.Get());
  EXPECT_EQ(FMax(gNoRef, two, one), two.Get());
}

// The IEEE comparisons: one row of operands, one column per function.
struct IEEECase {
  Num a;
  Num b;
  // The expected answers in the order of the `functions` array in the test below; moving an entry
  // in one means moving it in the other.
  bool results[8];
};

TEST_F(ArithmeticNativesTest, IEEEComparisons) {
  // The first six answer true when an operand is NaN, the last two false. For ordinary numbers
  // FUnordered is false and FLessEqualOrGreater true, whichever operand is larger.
  const Binary functions[8] = {FUnorderedOrGreater,   FUnorderedGreaterOrEqual, FUnorderedOrLess,
                               FUnorderedLessOrEqual, FUnorderedOrEqual,        FUnordered,
                               FLessOrGreater,        FLessEqualOrGreater};
  // The rows cover less, greater and equal, first with two integers and then with a real among
  // them, and last a NaN on either side.
  const std::vector<IEEECase> cases = {
      {Int(1), Int(2), {false, false, true, true, false, false, true, true}},
      {Int(2), Int(1), {true, true, false, false, false, false, true, true}},
      {Int(2), Int(2), {false, true, false, true, true, false, false, true}},
      {Real(1.0), Int(2), {false, false, true, true, false, false, true, true}},
      {Real(2.0), Int(2), {false, true, false, true, true, false, false, true}},
      {Int(3), Real(2.5), {true, true, false, false, false, false, true, true}},
      {Real(kNaN), Int(1), {true, true, true, true, true, true, false, false}},
      {Int(1), Real(kNaN), {true, true, true, true, true, true, false, false}},
  };
  for (const IEEECase& c : cases) {
    for (int k = 0; k < 8; ++k) {
      SCOPED_TRACE("column " + std::to_string(k) + " with " + Describe(c.a) + " and " + Describe(c.b));
      EXPECT_EQ(Call(functions[k], c.a, c.b), c.results[k] ? TRUEREF : NILREF);
    }
  }
  RefVar one(MAKEINT(1));
  RefVar word(MakeString("s"));
  for (Binary fn : functions) {
    // Strings have an order for FLessThan, but these functions take numbers only.
    EXPECT_EQ(CatchError([&] { fn(gNoRef, one, word); }).error, kFramesErrNotANumber);
  }
}

// Equality.

TEST_F(ArithmeticNativesTest, EqualityComparesNumbersByValueAndObjectsByIdentity) {
  RefVar one(MAKEINT(1));
  RefVar realOne(MakeReal(1.0));
  // A second real object of the same value, to show that reals compare by value and not by
  // identity.
  RefVar otherOne(MakeReal(1.0));
  RefVar nan(MakeReal(kNaN));
  RefVar frame(AllocateFrame());
  RefVar otherFrame(AllocateFrame());
  RefVar word(MakeString("a"));
  RefVar sameWord(MakeString("a"));
  RefVar symbol(Intern("Hello"));
  RefVar two(MAKEINT(2));
  RefVar a(MAKECHAR('a'));
  // The integer 97 is the code of 'a', yet it is not equal to the character.
  RefVar aCode(MAKEINT('a'));
  // The character with code 1, set against the real 1.0; it must not be taken for a number.
  RefVar one16(MAKECHAR(1));
  RefVar nil(NILREF);
  RefVar truth(TRUEREF);
  // The cases point to the handles above and not to the objects, so they stay right if a
  // collection moves an object.
  struct EqualCase {
    const RefVar* a;
    const RefVar* b;
    bool equal;
  };
  const std::vector<EqualCase> cases = {
      {&one, &one, true},       {&one, &two, false},          {&one, &realOne, true},
      {&realOne, &one, true},   {&realOne, &otherOne, true},  {&nan, &nan, false},
      {&a, &a, true},           {&a, &aCode, false},          {&realOne, &one16, false},
      {&realOne, &word, false}, {&nil, &nil, true},           {&nil, &truth, false},
      {&frame, &frame, true},   {&frame, &otherFrame, false}, {&word, &sameWord, false},
      {&symbol, &symbol, true},
  };
  for (const EqualCase& c : cases) {
    // Mixed kinds give NILREF and no error, unlike the ordered comparisons.
    EXPECT_EQ(FEqual(gNoRef, *c.a, *c.b), c.equal ? TRUEREF : NILREF) << c.a->Get() << " and " << c.b->Get();
    // The exact opposite of FEqual in all rows; for NaN against itself it is therefore true.
    EXPECT_EQ(FUnorderedLessOrGreater(gNoRef, *c.a, *c.b), c.equal ? NILREF : TRUEREF);
  }
}

// Booleans and bits.

TEST_F(ArithmeticNativesTest, OnlyNilIsFalse) {
  RefVar zero(MAKEINT(0));
  RefVar nil(NILREF);
  EXPECT_EQ(FNot(gNoRef, nil), TRUEREF);
  EXPECT_EQ(FNot(gNoRef, zero), NILREF);
  // The answer is TRUEREF and not one of the operands, and 0 counts as true.
  EXPECT_EQ(FBoolAnd(gNoRef, zero, zero), TRUEREF);
  EXPECT_EQ(FBoolAnd(gNoRef, nil, zero), NILREF);
  EXPECT_EQ(FBoolAnd(gNoRef, zero, nil), NILREF);
  EXPECT_EQ(FBoolOr(gNoRef, nil, nil), NILREF);
  EXPECT_EQ(FBoolOr(gNoRef, nil, zero), TRUEREF);
}

TEST_F(ArithmeticNativesTest, BitFunctionsWrapAndTakeShiftCountsModulo64) {
  // The count is taken modulo 64 first: 64 shifts by 0, 65 by 1, and -1 by 63, which leaves 0. The
  // result then keeps its low 30 bits as a signed number, so 1 << 29 is kMin, 1 << 30 is 0 and
  // kMax << 1 is -2. Right shifts copy the sign: -8 >> 1 is -4, and kMin >> 29 is -1.
  const std::vector<BinaryCase> cases = {
      {"band", FBitAnd, Int(6), Int(3), Int(2)},   {"band", FBitAnd, Int(-1), Int(kMin), Int(kMin)},
      {"bor", FBitOr, Int(6), Int(3), Int(7)},     {"bor", FBitOr, Int(kMin), Int(kMax), Int(-1)},
      {"bxor", FBitXor, Int(6), Int(3), Int(5)},   {"<<", FLShift, Int(1), Int(29), Int(kMin)},
      {"<<", FLShift, Int(1), Int(30), Int(0)},    {"<<", FLShift, Int(1), Int(64), Int(1)},
      {"<<", FLShift, Int(3), Int(65), Int(6)},    {"<<", FLShift, Int(1), Int(-1), Int(0)},
      {"<<", FLShift, Int(kMax), Int(1), Int(-2)}, {">>", FRShift, Int(-8), Int(1), Int(-4)},
      {">>", FRShift, Int(-1), Int(40), Int(-1)},  {">>", FRShift, Int(kMin), Int(29), Int(-1)},
      {">>", FRShift, Int(kMax), Int(29), Int(0)}, {">>", FRShift, Int(5), Int(64), Int(5)},
  };
  for (const BinaryCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of " + Describe(c.a) + " and " + Describe(c.b));
    ExpectNumber(Call(c.fn, c.a, c.b), c.result);
  }
  ExpectNumber(Call(FBitNot, Int(0)), Int(-1));
  // Inverting all bits of n gives -n - 1, so kMin turns into kMax and no wrapping is needed.
  ExpectNumber(Call(FBitNot, Int(kMin)), Int(kMax));
}

TEST_F(ArithmeticNativesTest, BitFunctionsNeedIntegersAndCheckTheFirstArgumentFirst) {
  RefVar real(MakeReal(1.0));
  RefVar character(MAKECHAR('a'));
  RefVar one(MAKEINT(1));
  for (Binary fn : {FBitAnd, FBitOr, FBitXor, FLShift, FRShift}) {
    // Both arguments are wrong, and the error must carry the first. 1.0 is refused even though it
    // is a whole number.
    CaughtError caught = CatchError([&] { fn(gNoRef, real, character); });
    EXPECT_EQ(caught.error, kFramesErrNotAnInteger);
    EXPECT_EQ(caught.value, real.Get());
    // With a proper first argument the second is checked too, and a character does not pass for
    // its code.
    caught = CatchError([&] { fn(gNoRef, one, character); });
    EXPECT_EQ(caught.value, character.Get());
  }
  EXPECT_EQ(CatchError([&] { FBitNot(gNoRef, real); }).error, kFramesErrNotAnInteger);
}

// Registration.

// The native table's sections for numbers (1), objects (4) and mungers (7).
bool IsBuiltinGroupRow(const ROMNativeEntry& row) {
  // The section number stands above the low 14 bits of the identifier: 0x4005 >> 14 is 1, 0x10000
  // >> 14 is 4.
  uint32_t group = row.identifier >> 14;
  return group == 1 || group == 4 || group == 7;
}

TEST_F(ArithmeticNativesTest, RegistrationBindsEveryRowOfTheGroupsWithItsCount) {
  RegisterBuiltinNatives();
  RegisterBuiltinNatives();  // a second registration binds the same functions again
  // The counts add up to 109 rows. Adding a row to one of these sections means raising its count
  // here.
  EXPECT_EQ(ExpectRowsBound(IsBuiltinGroupRow), 37 + 62 + 10);
  // The native table is shared state, so the test ends by setting the full system tables.
  SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
}

TEST_F(ArithmeticNativesTest, ScriptNamesReachTheirHostFunctions) {
  RegisterBuiltinNatives();
  // Looks a script name up in the system table and resolves the identifier of the first row that
  // has it. An unknown name gives null, which fails the comparison below.
  auto bound = [](const char* scriptName) -> void* {
    for (long k = 0; k < kSystemNativeCount; ++k) {
      // Made a std::string so that the characters are compared, not the two pointers.
      if (std::string(kSystemNativeEntries[k].name) == scriptName)
        return ResolveNativeFunction(kSystemNativeEntries[k].identifier, nullptr);
    }
    return nullptr;
  };
  EXPECT_EQ(bound("+"), reinterpret_cast<void*>(FAdd));
  // "<>" must lead to the version that is true for NaN. FLessOrGreater, which has a similar name,
  // is false there.
  EXPECT_EQ(bound("<>"), reinterpret_cast<void*>(FUnorderedLessOrGreater));
  EXPECT_EQ(bound(">>"), reinterpret_cast<void*>(FRShift));
  EXPECT_EQ(bound("min"), reinterpret_cast<void*>(FMin));
  SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
}

}  // namespace
