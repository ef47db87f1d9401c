// Tracing and breakpoints: the trace settings from the global variable `trace`, the call, return and
// slot lines with their indentation and filters, and breakpoints that enter the break loop. In the
// slow loop the frequent functions past `<>` are traced as calls of function values ("[call with]").
#include <gtest/gtest.h>

#include "objects/ArraySlots.h"
#include "tests/interpreter/ExecutionTestSupport.h"

namespace trace_test {
namespace {

long sBreakLoops = 0;
Ref TestBreakLoop(const RefVar&) {
  ++sBreakLoops;
  return NILREF;
}

class TraceTest : public ExecutionTest {
 protected:
  void SetUp() override {
    ExecutionTest::SetUp();
    sBreakLoops = 0;
    DefineGlobalVariable("gv", MAKEINT(42));
    // Foo(x) = x + gv; Fact(n) = if n <= 1 then 1 else n * Fact(n - 1).
    RefVar foo(MakeCompactCodeBlock(TAssembler().GetVar(3).FindVar(0).FreqFunc(kFreqAdd).Return(),
                                    MakeLiterals({Intern("gv")}), 1, 0));
    DefineGlobalFunction("Foo", foo);
    TAssembler fact;
    auto recurse = fact.NewLabel();
    fact.GetVar(3).PushInteger(1).FreqFunc(kFreqLessOrEqual).BranchIfFalse(recurse).PushInteger(1).Return();
    fact.Bind(recurse).GetVar(3).GetVar(3).PushInteger(1).FreqFunc(kFreqSubtract).Push(0).Call(1);
    fact.FreqFunc(kFreqMultiply).Return();
    RefVar factBlock(MakeCompactCodeBlock(fact, MakeLiterals({Intern("Fact")}), 1, 0));
    DefineGlobalFunction("Fact", factBlock);
  }
  void SetTrace(const RefVar& value) { DefineGlobalVariable("trace", value); }
  // How trace lines show a heap object below the full level.
  static std::string Hex(Ref object) {
    char text[32];
    std::snprintf(text, sizeof text, "#%lX", static_cast<unsigned long>(object));
    return text;
  }
  // Runs `name(argument)` from a top-level block and answers the trace text.
  std::string Traced(const char* name, long argument) {
    RefVar literals(MakeLiterals({Intern(name)}));
    RefVar block(MakeCompactCodeBlock(TAssembler().PushInteger(argument).Push(0).Call(1).Return(), literals));
    fOutput.text.clear();
    Run(block);
    return fOutput.text;
  }
};

TEST_F(TraceTest, TheTraceVariableSetsTheLevelAndTheFilters) {
  TInterpreter* in = gInterpreter;
  struct SSetting {
    std::function<Ref()> value;
    long level, slots, calls;
    bool nameFilter, contextFilter, slotFilter;
  };
  std::vector<SSetting> settings = {
      {[] { return TRUEREF; }, 2, 1, 1, false, false, false},
      {[] { return NILREF; }, 0, 1, 1, false, false, false},  // the rest stays
      {[] { return MAKEINT(3); }, 2, 1, 1, false, false, false},
      {[] { return Intern("functions"); }, 1, 0, 1, false, false, false},
      {[] { return Intern("full"); }, 3, 1, 1, false, false, false},
      {[] { return Intern("Foo"); }, 2, 1, 1, true, false, false},
      {[] {
         return MakeFrame({{"viewCObject", MAKEINT(0)}});
       },
       2, 1, 1, false, true, false},
      {[] {
         return MakeFrame({{"functions", NILREF}, {"name", Intern("Foo")}});
       },
       2, 0, 1, true, false, false},
      {[] {
         return MakeFrame({{"slot", Intern("x")}});
       },
       2, 1, 0, false, false, true},
      {[] {
         return MakeFrame({{"slot", TRUEREF}});
       },
       2, 1, 1, false, false, false},
  };
  for (const SSetting& setting : settings) {
    RefVar value(setting.value());
    SetTrace(value);
    TraceSetOptions();
    EXPECT_EQ(in->traceLevel, setting.level) << Printed(value);
    EXPECT_EQ(in->traceSlots, setting.slots) << Printed(value);
    EXPECT_EQ(in->traceCalls, setting.calls) << Printed(value);
    EXPECT_EQ(NOTNIL(in->traceNameFilter->ref), setting.nameFilter) << Printed(value);
    EXPECT_EQ(NOTNIL(in->traceContextFilter->ref), setting.contextFilter) << Printed(value);
    EXPECT_EQ(NOTNIL(in->traceSlotFilter->ref), setting.slotFilter) << Printed(value);
    EXPECT_EQ(in->fastLoop, 0);
  }
}

TEST_F(TraceTest, FunctionsTracesCallsAndReturnsButNoSlots) {
  RefVar functions(Intern("functions"));
  SetTrace(functions);
  EXPECT_EQ(Traced("Foo", 5), " Foo(5)\n    +(5, 42)\n    => 47\n => 47\n");
  SetTrace(TRUEREF);
  EXPECT_EQ(Traced("Foo", 5),
            " Foo(5)\n    42 <= (" + Hex(gVarFrame) + ").'gv\n    +(5, 42)\n    => 47\n => 47\n");
}

TEST_F(TraceTest, ANameFilterTracesOnlyInsideThatFunction) {
  RefVar foo(Intern("Foo"));
  SetTrace(foo);
  RefVar literals(MakeLiterals({Intern("Fact"), Intern("Foo")}));
  RefVar block(MakeCompactCodeBlock(TAssembler()
                                        .PushInteger(1)
                                        .Push(0)
                                        .Call(1)
                                        .PushInteger(2)
                                        .Push(1)
                                        .Call(1)
                                        .PushInteger(2)
                                        .Push(0)
                                        .Call(1)
                                        .Return(),
                                    literals));
  fOutput.text.clear();
  EXPECT_EQ(Run(block), MAKEINT(2));
  EXPECT_EQ(fOutput.text,
            " Foo(2)\n    42 <= (" + Hex(gVarFrame) + ").'gv\n    +(2, 42)\n    => 44\n => 44\n");
  EXPECT_EQ(gInterpreter->traceNameDepth, 0);
  EXPECT_EQ(gInterpreter->traceIndent, 0);
}

TEST_F(TraceTest, RecursionIndentsEachLevelByFour) {
  RefVar functions(Intern("functions"));
  SetTrace(functions);
  std::string text = Traced("Fact", 3);
  EXPECT_EQ(text,
            " Fact(3)\n"
            "    [call with](3, 1)\n"
            "    => nil\n"
            "    -(3, 1)\n"
            "    => 2\n"
            "    Fact(2)\n"
            "        [call with](2, 1)\n"
            "        => nil\n"
            "        -(2, 1)\n"
            "        => 1\n"
            "        Fact(1)\n"
            "            [call with](1, 1)\n"
            "            => true\n"
            "        => 1\n"
            "        [call with](2, 1)\n"
            "        => 2\n"
            "    => 2\n"
            "    [call with](3, 2)\n"
            "    => 6\n"
            " => 6\n");
  EXPECT_EQ(gInterpreter->traceIndent, 0);
}

TEST_F(TraceTest, ASendPrintsTheReceiverAndExactlyItsArguments) {
  RefVar functions(Intern("functions"));
  SetTrace(functions);
  RefVar argFrame(MakeArgFrame(MAKEINT(1), MAKEINT(1), {}));
  RefVar method(MakeCompactCodeBlock(TAssembler().GetVar(4).Return(), gNoRef, 2, 0, argFrame));
  RefVar receiver(MakeFrame({}));
  SetSlot(receiver, "m", method);
  RefVar literals(MakeLiterals({receiver, Intern("m")}));
  RefVar block(MakeCompactCodeBlock(
      TAssembler().PushInteger(9).PushInteger(1).PushInteger(2).Push(0).Push(1).Send(2).Return(), literals));
  fOutput.text.clear();
  EXPECT_EQ(Run(block), MAKEINT(2));
  char expected[128];
  std::snprintf(expected, sizeof expected, " (#%lX):m(1, 2)\n => 2\n",
                static_cast<unsigned long>(receiver.Get()));
  EXPECT_EQ(fOutput.text, expected);
  // At the full level objects are printed whole.
  RefVar full(Intern("full"));
  SetTrace(full);
  fOutput.text.clear();
  Run(block);
  EXPECT_EQ(fOutput.text.substr(0, 7), " ({m: [") << fOutput.text;
}

TEST_F(TraceTest, TheCallInterfaceTracesCallsWithThoughtForTheirName) {
  RefVar functions(Intern("functions"));
  SetTrace(functions);
  RefVar name(Intern("Foo"));
  RefVar foo(VSGetGlobalFn(name));
  // The trace level is read by each run; the call interface traces once the level is set.
  TraceSetOptions();
  fOutput.text.clear();
  EXPECT_EQ(VSCall(foo, MAKEINT(1)), MAKEINT(43));
  EXPECT_EQ(fOutput.text, " [call with](1)\n    +(1, 42)\n    => 43\n => 43\n");
}

TEST_F(TraceTest, ATemporaryBreakpointStopsOnce) {
  DefineGlobalNative("BreakLoop", TestBreakLoop, 0);
  TAssembler code;
  code.PushInteger(1).PushInteger(2).FreqFunc(kFreqAdd).Return();  // the freq-func is at offset 4
  RefVar block(MakeCompactCodeBlock(code, gNoRef));
  RefVar instructions(Slots(block)[kCodeBlockInstructionsSlot]);
  auto breakPoint = [&](long pc, Ref temporary, Ref disabled) -> Ref {
    RefVar frame(
        MakeFrame({{"programCounter", MAKEINT(pc)}, {"temporary", temporary}, {"disabled", disabled}}));
    SetSlot(frame, "instructions", instructions);
    return frame;
  };
  RefVar once(breakPoint(4, TRUEREF, NILREF));
  RefVar list(MakeArrayOf({once}));
  RefVar breakPoints(MakeFrame({}));
  SetSlot(breakPoints, "programCounter", list);
  SetBreakPoints(breakPoints);
  EXPECT_FALSE(EnableBreakPoints(true));
  for (ELoop loop : kAllLoops) {
    UseLoop(loop);
    EXPECT_EQ(Run(block), MAKEINT(3));
  }
  EXPECT_EQ(sBreakLoops, 1);
  EXPECT_EQ(gFramesBreakPoints, NILREF);
  // A lasting breakpoint hits every time; a disabled one and one elsewhere never.
  RefVar lasting(breakPoint(0, NILREF, NILREF));
  RefVar disabled(breakPoint(4, NILREF, TRUEREF));
  RefVar elsewhere(breakPoint(2, NILREF, NILREF));  // inside the instruction at 1
  RefVar list2(MakeArrayOf({lasting, disabled, elsewhere}));
  RefVar breakPoints2(MakeFrame({{"other", NILREF}}));
  SetSlot(breakPoints2, "programCounter", list2);
  EXPECT_EQ(SetBreakPoints(breakPoints2), NILREF);
  Run(block);
  Run(block);
  EXPECT_EQ(sBreakLoops, 3);
  EXPECT_EQ(Length(list2), 3);
  // Without breakpoints enabled nothing is checked.
  EXPECT_TRUE(EnableBreakPoints(false));
  Run(block);
  EXPECT_EQ(sBreakLoops, 3);
  // A temporary breakpoint that was the last of its list, in a frame with other slots.
  RefVar last(breakPoint(0, TRUEREF, NILREF));
  RefVar list3(MakeArrayOf({last}));
  SetSlot(breakPoints2, "programCounter", list3);
  EnableBreakPoints(true);
  Run(block);
  EXPECT_EQ(sBreakLoops, 4);
  EXPECT_EQ(gFramesBreakPoints, breakPoints2.Get());
  EXPECT_EQ(Printed(breakPoints2), "{other: nil}");
}

// A native may switch breakpoints on while the slow loop runs: the instructions after its call stop
// at their breakpoints.
Ref BreakPointsOnNative(const RefVar&) {
  EnableBreakPoints(true);
  return NILREF;
}

TEST_F(TraceTest, BreakpointsSwitchedOnByANativeStopTheInstructionsAfterIt) {
  DefineGlobalNative("BreakLoop", TestBreakLoop, 0);
  DefineGlobalNative("BreakPointsOn", BreakPointsOnNative, 0);
  TAssembler code;
  // push, call, pop, push 1, push 2 (long form, at 4), then the freq-func at offset 7.
  code.Push(0).Call(0).Pop().PushInteger(1).PushInteger(2).FreqFunc(kFreqAdd).Return();
  RefVar block(MakeCompactCodeBlock(code, MakeLiterals({Intern("BreakPointsOn")})));
  RefVar breakPoint(MakeFrame({{"programCounter", MAKEINT(7)}}));
  SetSlot(breakPoint, "instructions", RefVar(Slots(block)[kCodeBlockInstructionsSlot]));
  RefVar list(MakeArrayOf({breakPoint}));
  RefVar breakPoints(MakeFrame({}));
  SetSlot(breakPoints, "programCounter", list);
  SetBreakPoints(breakPoints);
  EnableBreakPoints(false);
  UseLoop(ELoop::kSlow);
  EXPECT_EQ(Run(block), MAKEINT(3));
  EXPECT_EQ(sBreakLoops, 1);
  EnableBreakPoints(false);
}

TEST_F(TraceTest, ABreakpointWithoutABreakLoopFailsTheScript) {
  RefVar block(MakeCompactCodeBlock(TAssembler().PushInteger(1).Return(), gNoRef));
  RefVar breakPointAt0(MakeFrame({{"programCounter", MAKEINT(0)}}));
  SetSlot(breakPointAt0, "instructions", RefVar(Slots(block)[kCodeBlockInstructionsSlot]));
  RefVar list(MakeArrayOf({breakPointAt0}));
  RefVar breakPoints(MakeFrame({}));
  SetSlot(breakPoints, "programCounter", list);
  SetBreakPoints(breakPoints);
  EnableBreakPoints(true);
  CaughtError caught = CatchError([&] { Run(block); });
  EXPECT_EQ(caught.error, kFramesErrNotAFunction);
  EXPECT_EQ(gInterpreter->control.StateCount(), 1);
  gInterpreter->values.Reset(-1);
}

TEST_F(TraceTest, TheStackTraceGoesToTheOutput) {
  struct TStackOutput : TTraceOutput {
    void StackTrace(void* interpreter) override { seen = interpreter; }
    void* seen = nullptr;
  } output;
  gREPout = &output;
  StackTrace();
  EXPECT_EQ(output.seen, gInterpreter);
  gREPout = &fOutput;
}

// A native that the fast loop calls may switch tracing on; the fast loop goes on to the end of the
// activation, and its return is then traced as in the slow loop.
Ref TraceOnNative(const RefVar&) {
  gInterpreter->traceLevel = 1;
  gInterpreter->traceCalls = 1;
  gInterpreter->traceIndent = 8;  // as if both calls had been traced
  gInterpreter->SetFastLoopFlag();
  return MAKEINT(7);
}

TEST_F(TraceTest, AReturnAfterTracingWasSwitchedOnInTheFastLoopIsTraced) {
  DefineGlobalNative("TraceOn", TraceOnNative, 0);
  // Inner() calls TraceOn(), drops its 7 and answers 5; the outer block answers Inner() + 1.
  RefVar inner(MakeCompactCodeBlock(TAssembler().Push(0).Call(0).Pop().PushInteger(5).Return(),
                                    MakeLiterals({Intern("TraceOn")})));
  DefineGlobalFunction("Inner", inner);
  RefVar outer(MakeCompactCodeBlock(TAssembler().Push(0).Call(0).PushInteger(1).FreqFunc(kFreqAdd).Return(),
                                    MakeLiterals({Intern("Inner")})));
  for (ELoop loop : {ELoop::kSlow, ELoop::kFast}) {
    UseLoop(loop);
    fOutput.text.clear();
    EXPECT_EQ(Run(outer), MAKEINT(6));
    EXPECT_EQ(fOutput.text, "    => 7\n => 5\n +(5, 1)\n => 6\n") << LoopName(loop);
    EXPECT_EQ(gInterpreter->traceIndent, 0);
  }
  gInterpreter->traceLevel = 0;
  gInterpreter->traceCalls = 0;
  gInterpreter->SetFastLoopFlag();
}

Ref SlotTraceOnNative(const RefVar&) {
  gInterpreter->traceLevel = 2;
  gInterpreter->traceSlots = 1;
  gInterpreter->SetFastLoopFlag();
  return MAKEINT(7);
}

// A read of a receiver's slot by name after a native switched slot tracing on is traced, although the
// lookup cache holds its answer from the read before.
TEST_F(TraceTest, AReadByNameAfterSlotTracingWasSwitchedOnIsTraced) {
  DefineGlobalNative("SlotTraceOn", SlotTraceOnNative, 0);
  RefVar frame(MakeFrame({{"k", MAKEINT(10)}}));
  RefVar method(MakeCompactCodeBlock(
      TAssembler().FindVar(0).Push(1).Call(0).Pop().FindVar(0).FreqFunc(kFreqAdd).Return(),
      MakeLiterals({Intern("k"), Intern("SlotTraceOn")}), 0, 0));
  SetSlot(frame, "m", method);
  RefVar block(MakeCompactCodeBlock(TAssembler().Push(0).Push(1).Send(0).Return(),
                                    MakeLiterals({frame, Intern("m")})));
  GC();  // the frame grew by moving: afterwards its references address it directly
  for (ELoop loop : kAllLoops) {
    UseLoop(loop);
    fOutput.text.clear();
    EXPECT_EQ(Run(block), MAKEINT(20));
    EXPECT_NE(fOutput.text.find("10 <= "), std::string::npos) << LoopName(loop);
    gInterpreter->traceLevel = 0;
    gInterpreter->traceSlots = 0;
    gInterpreter->SetFastLoopFlag();
  }
}

}  // namespace
}  // namespace trace_test
