// Random compiled-style programs run in every way the interpreter can run them: the slow loop with
// tracing and breakpoints on (which takes every instruction, call and return one at a time, the
// reference), the plain slow loop, the fast loop with and without its ROM shortcuts, and each of those
// with the recorded paths on (the pre-decoded loop for whatever nothing watches). All must
// give the same outcome and count the same number of instructions. The programs are made of the
// shapes the compiler emits (for-loops, while-loops, assignments of sums, comparisons before branches,
// calls of a global function) with random operands and values, and now and then an instruction at
// random.
#include <gtest/gtest.h>

#include <random>

#include "interpreter/CallerRecords.h"
#include "objects/ArraySlots.h"
#include "tests/interpreter/ExecutionTestSupport.h"

namespace {

class LoopEquivalenceTest : public ExecutionTest {
 protected:
  // Variables 3 .. 3 + kVariables - 1; the first kScratch of them are free for assignments, the rest
  // belong to for-loops (index, limit, increment for each level of nesting).
  static constexpr long kVariables = 12;
  static constexpr long kScratch = 6;

  struct SRun {
    std::string outcome;
    unsigned long counted;
  };

  SRun RunOnce(const RefVar& block) {
    SRun run;
    unsigned long before = gInterpreterPreemptCount;
    TExceptionHandler handler;
    if (Exception* e = handler.Run([&] {
          RefVar result(Run(block));
          run.outcome = Printed(result);
        })) {
      run.outcome = std::string("! ") + e->name + " " + std::to_string(FramesException(e));
    }
    run.counted = gInterpreterPreemptCount - before;
    EXPECT_EQ(gInterpreter->control.StateCount(), 1);
    gInterpreter->values.Reset(-1);
    return run;
  }

  long Scratch() { return 3 + static_cast<long>(fRandom() % kScratch); }
  long Pick(long n) { return static_cast<long>(fRandom() % static_cast<unsigned long>(n)); }

  // A value for a variable: mostly small integers, now and then NIL, TRUE or a real.
  void PushValue(TAssembler& a) {
    switch (Pick(40)) {
      case 0:
        a.PushNil();
        break;
      case 1:
        a.PushTrue();
        break;
      case 2:
        a.Push(kRealLiteral);
        break;
      default:
        a.PushInteger(Pick(21) - 10);
    }
  }

  // A branch on the value just computed, either way, over a statement.
  void SkippableStatement(TAssembler& a, int depth) {
    auto skip = a.NewLabel();
    if (Pick(2)) {
      a.BranchIfFalse(skip);
    } else {
      a.BranchIfTrue(skip);
    }
    Statement(a, depth + 1);
    a.Bind(skip);
  }

  void Statement(TAssembler& a, int depth) {
    // With the while-loop shapes, now and then one of them instead.
    if (fWhileShapes && Pick(3) == 0) {
      WhileShape(a, depth);
      return;
    }
    switch (Pick(depth < 2 ? 7 : 6)) {
      case 0: {  // x := y + z, or -
        a.GetVar(Scratch()).GetVar(Scratch()).FreqFunc(Pick(2) ? kFreqAdd : kFreqSubtract).SetVar(Scratch());
        break;
      }
      case 1: {  // if x op k then statement
        static const EFreqFunc kOps[] = {
            kFreqLessThan, kFreqGreaterThan, kFreqLessOrEqual, kFreqGreaterOrEqual,
            kFreqEqual,    kFreqMultiply,    kFreqDiv,         kFreqBitAnd,
            kFreqAdd,      kFreqSubtract,    kFreqNotEqual,    kFreqBitOr};
        a.GetVar(Scratch()).PushInteger(Pick(7) - 3).FreqFunc(kOps[Pick(12)]);
        SkippableStatement(a, depth);
        break;
      }
      case 2:  // x := G(y)
        a.GetVar(Scratch()).Push(kFunctionLiteral).Call(1).SetVar(Scratch());
        break;
      case 3:  // x := value
        PushValue(a);
        a.SetVar(Scratch());
        break;
      case 4:  // x := x + k through incr-var, which leaves the increment and the sum
        a.PushInteger(Pick(3) - 1).IncrVar(Scratch()).Pop().Pop();
        break;
      case 5: {  // an instruction at random, mostly harmless, now and then a fault
        switch (Pick(12)) {
          case 0:
            a.GetVar(Pick(3 + kVariables + 6));
            a.Pop();
            break;
          case 1:  // never a loop's own variable: the loops must end
            a.PushInteger(1).SetVar(Pick(2) ? Scratch() : Pick(3) + (Pick(2) ? 0 : 3 + kVariables));
            break;
          case 2:
            a.Dup();
            break;
          case 3:
            a.Pop();
            break;
          case 4:
            if (Pick(4) == 0) a.FreqFunc(Pick(kFreqFuncCount + 2));
            break;
          default:
            a.GetVar(Scratch()).GetVar(Scratch()).FreqFunc(kFreqLessThan).Pop();
        }
        break;
      }
      default: {  // for index := start to limit by increment do statements
        long index = 3 + kScratch + 3 * depth;
        long limit = index + 1;
        long increment = index + 2;
        auto body = a.NewLabel();
        auto test = a.NewLabel();
        a.PushInteger(Pick(9) - 4).SetVar(index);
        if (Pick(8) == 0) {
          PushValue(a);
        } else {
          a.PushInteger(Pick(13) - 6);
        }
        a.SetVar(limit);
        a.PushInteger(Pick(10) == 0 ? 0 : (Pick(2) ? 1 : -1) * (1 + Pick(3))).SetVar(increment);
        a.GetVar(increment).GetVar(index).Branch(test);
        a.Bind(body);
        for (long k = 1 + Pick(3); k > 0; --k)
          Statement(a, depth + 1);
        a.GetVar(increment).IncrVar(index);
        a.Bind(test).GetVar(limit).BranchIfLoopNotDone(body);
      }
    }
  }

  // The shapes of a while-loop: x := y + k or - k, and a comparison of a variable with a literal (an
  // integer, large or small, or a real or a symbol, which the comparison takes one instruction at a
  // time) before a branch; and a loop counting a scratch variable up to a literal.
  void WhileShape(TAssembler& a, int depth) {
    static const EFreqFunc kComparisons[] = {kFreqLessThan,       kFreqGreaterThan, kFreqLessOrEqual,
                                             kFreqGreaterOrEqual, kFreqEqual,       kFreqNotEqual};
    static const long kLiterals[] = {kSmallIntegerLiteral, kLargeIntegerLiteral, kNegativeIntegerLiteral,
                                     kRealLiteral, kFunctionLiteral};
    switch (Pick(depth < 2 ? 3 : 2)) {
      case 0:
        a.GetVar(Scratch())
            .PushInteger(Pick(7) - 3)
            .FreqFunc(Pick(2) ? kFreqAdd : kFreqSubtract)
            .SetVar(Scratch());
        break;
      case 1: {
        a.GetVar(Scratch()).Push(kLiterals[Pick(5)]).FreqFunc(kComparisons[Pick(6)]);
        SkippableStatement(a, depth);
        break;
      }
      default: {  // x := start; while x < literal do begin statements; x := x + 1 end (the body may
                  // set x too: the loop ends, since the literal is small and x keeps growing)
        long x = 3 + kScratch + 3 * depth;  // a loop variable of this depth, as the for-loops take
        auto body = a.NewLabel();
        auto test = a.NewLabel();
        a.PushInteger(Pick(9) - 4).SetVar(x).Branch(test);
        a.Bind(body);
        for (long k = 1 + Pick(2); k > 0; --k)
          Statement(a, depth + 1);
        a.GetVar(x).PushInteger(1 + Pick(2)).FreqFunc(kFreqAdd).SetVar(x);
        a.Bind(test)
            .GetVar(x)
            .Push(kSmallIntegerLiteral)
            .FreqFunc(Pick(2) ? kFreqLessThan : kFreqLessOrEqual);
        a.BranchIfTrue(body);
      }
    }
  }

  Ref Program() {
    TAssembler a;
    for (long v = 0; v < kVariables; ++v) {
      PushValue(a);
      a.SetVar(3 + v);
    }
    for (long k = 3 + Pick(10); k > 0; --k)
      Statement(a, 0);
    for (long v = 0; v < kScratch; ++v)
      a.GetVar(3 + v);
    a.Push(kArrayClassLiteral).MakeArray(kScratch).Return();
    RefVar arrayClass(Intern("array"));
    RefVar real(MakeReal(2.5));
    RefVar function(Intern("G"));
    RefVar small(MAKEINT(5));
    RefVar large(MAKEINT(20000000));
    RefVar negative(MAKEINT(-70000));
    RefVar literals(MakeLiterals({arrayClass, real, function, small, large, negative}));
    return MakeCompactCodeBlock(a, literals, 0, kVariables);
  }

  static constexpr long kArrayClassLiteral = 0;
  static constexpr long kRealLiteral = 1;
  static constexpr long kFunctionLiteral = 2;
  static constexpr long kSmallIntegerLiteral = 3;
  static constexpr long kLargeIntegerLiteral = 4;
  static constexpr long kNegativeIntegerLiteral = 5;
  std::mt19937 fRandom{20261213};
  bool fWhileShapes = false;

  void RunPrograms(int programs);
};

void LoopEquivalenceTest::RunPrograms(int programs) {
  // G(x) = if x < 3 then x * 2 else G(x - 3) + 1: calls, returns and recursion between compact blocks.
  TAssembler g;
  auto recurse = g.NewLabel();
  g.GetVar(3).PushInteger(3).FreqFunc(kFreqLessThan).BranchIfFalse(recurse);
  g.GetVar(3).PushInteger(2).FreqFunc(kFreqMultiply).Return();
  g.Bind(recurse).GetVar(3).PushInteger(3).FreqFunc(kFreqSubtract).Push(0).Call(1);
  g.PushInteger(1).FreqFunc(kFreqAdd).Return();
  RefVar gBlock(MakeCompactCodeBlock(g, MakeLiterals({Intern("G")}), 1, 0));
  DefineGlobalFunction("G", gBlock);

  bool wasOn = gPreDecodedPath;
  RefVar functions(Intern("functions"));
  RefVar traceTag(Intern("trace"));
  long ran = 0;
  long failed = 0;
  for (int k = 0; k < programs; ++k) {
    // Every program's instructions stay (the fixture keeps them to lock them for the fast loop);
    // a collection while they are all unlocked keeps the small heap in one piece.
    UseLoop(ELoop::kSlow);
    if (k % 25 == 0) gHeap->GC();
    RefVar block(Program());
    DefineGlobalVariable("trace", functions);
    gFramesBreakPointsEnabled = true;
    SRun expected = RunOnce(block);
    gFramesBreakPointsEnabled = false;
    DefineGlobalVariable("trace", NILREF);
    fOutput.text.clear();
    ++ran;
    if (expected.outcome[0] == '!') ++failed;
    for (ELoop loop : kAllLoops) {
      UseLoop(loop);
      // With the recorded paths on, the pre-decoded loop runs what the fast loop would.
      for (bool decoded : {false, true}) {
        SetPreDecodedPath(decoded);
        SRun got = RunOnce(block);
        const char* way = decoded ? " loop, pre-decoded" : " loop";
        EXPECT_EQ(got.outcome, expected.outcome) << "program " << k << " in the " << LoopName(loop) << way;
        EXPECT_EQ(got.counted, expected.counted) << "program " << k << " in the " << LoopName(loop) << way;
      }
    }
  }
  SetPreDecodedPath(wasOn);
  // The programs reach both ends and fail part of the time, not always.
  EXPECT_GT(failed, 0);
  EXPECT_LT(failed, ran);
}

TEST_F(LoopEquivalenceTest, EveryWayOfRunningGivesTheSameOutcomeAndCount) {
  RunPrograms(250);
}

// The same with the shapes of while-loops: constants summed into variables, comparisons with integer
// literals (and with literals that are not integers) before branches.
TEST_F(LoopEquivalenceTest, WhileLoopShapesGiveTheSameOutcomeAndCountEveryWay) {
  fWhileShapes = true;
  fRandom.seed(20261219);
  RunPrograms(250);
}

}  // namespace
