// The debugger's view of a stopped interpreter, names of functions and frames, the stack trace and the
// break loop, with compiled source run in-process. Object addresses in printed text are replaced by
// "#ADDR" before comparing, since they differ from run to run.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

#include "compiler/CompilerEntry.h"
#include "interpreter/ArithmeticNatives.h"
#include "interpreter/InterpreterSetup.h"
#include "interpreter/Instructions.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VSDebugAPI.h"
#include "objects/ObjectSystem.h"
#include "interpreter/Functions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterErrors.h"
#include "tests/tool/ToolTestSupport.h"
#include "tool/DebugNatives.h"
#include "tool/StackTrace.h"

namespace {

// What the inspecting native saw of the interpreter it stopped.
std::function<void(TVSDebugAPI&)> gInspection;

Ref SlotIfPresentForTest(const RefVar& frame, const char* name) {
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame.Get(), tag.Get());
}

Ref FInspect(const RefVar&) {
  TVSDebugAPI api(gInterpreter);
  gInspection(api);
  return NILREF;
}

class DebugTest : public ScriptToolTest {
 protected:
  void SetUp() override {
    ScriptToolTest::SetUp();
    RefVar inspect(MakeCFunction(FInspect, 0, nullptr));
    RefVar name(Intern("Inspect"));
    RefVar functions(gFunctionFrame);
    SetFrameSlot(functions, name, inspect);
    gAccurateStackTrace = false;
  }
  void TearDown() override {
    gAccurateStackTrace = false;
    gInspection = nullptr;
    ScriptToolTest::TearDown();
  }

  std::string Normalized(const std::string& text) {
    return std::regex_replace(text, std::regex("#[0-9A-F]{5,}"), "#ADDR");
  }
};

TEST_F(DebugTest, StackTraceShowsGlobalFunctionsMethodsAndTheirValues) {
  Run("DefGlobalFn('f, func(a, b) begin local c := a + b; StackTrace(); c end);"
      "obj := {m: func() f(1, 2)};");
  Output();
  Run("obj:m()");
  std::string trace = Normalized(Output());
  EXPECT_EQ(trace,
            "\n(The stack trace may be inaccurate; use SetDebugMode(true) for an accurate one.)\n"
            "\nStack trace:\n"
            "   3 : (functions.StackTrace) [native]\n"
            "   2 : (functions.f) : 6\n"
            "       0 [arg 0]: 1\n"
            "       1 [arg 1]: 2\n"
            "       2: 3\n"
            "   1 : #ADDR.m : 6\n"
            "       Receiver: (vars.obj)\n"
            "   0 : (#ADDR) <function, 0 arg(s) #ADDR> : 3\n")
      << trace;
  // With accurate traces on there is no warning; printDepth is left as it was.
  EXPECT_EQ(FSetDebugMode(NILREF, RefVar(TRUEREF)), NILREF);
  EXPECT_EQ(FSetDebugMode(NILREF, RefVar(TRUEREF)), TRUEREF);
  Run("printDepth := 2; obj:m()");
  trace = Output();
  EXPECT_EQ(trace.rfind("\nStack trace:\n", 0), 0u) << trace;
  EXPECT_EQ(Run("printDepth"), MAKEINT(2));
}

TEST_F(DebugTest, AFrameThatCannotBePrintedIsSkippedAndTheTraceGoesOn) {
  // A frame-form code block whose variable is missing from its context cannot be printed.
  Run("compilercompatibility := 0");
  Run("DefGlobalFn('g, func(x) begin local y := x; Inspect(); y end)");
  gInspection = [](TVSDebugAPI& api) {
    RefVar context(api.StackFrameAt(1)[kStateContext].Get());
    RefVar emptied(AllocateFrame());
    api.StackFrameAt(1)[kStateContext] = emptied;
    REPStackTrace(gInterpreter);
    api.StackFrameAt(1)[kStateContext] = context;
  };
  Output();
  Run("g(4)");
  std::string trace = Normalized(Output());
  EXPECT_NE(trace.find("   1 : (functions.g) : "), std::string::npos) << trace;
  EXPECT_NE(trace.find("  *** Skipping bad stack frame\n   0 : "), std::string::npos) << trace;

  // No activation at all: nothing is printed.
  TInterpreter idle;
  REPStackTrace(&idle);
  EXPECT_EQ(Output(), "");
}

TEST_F(DebugTest, TheDebugInterfaceReadsAndChangesEveryKindOfFrame) {
  Run("DefGlobalFn('compact, func(a, b) begin local c := a * b; Inspect(); c end)");
  Run("compilercompatibility := 0");
  Run("DefGlobalFn('framed, func(x) begin local y := x + 1; compact(x, y) end)");
  gInspection = [](TVSDebugAPI& api) {
    long count = api.NumStackFrames();
    ASSERT_EQ(count, 4);  // the top-level block, framed, compact, Inspect
    // Inspect: a native of no arguments.
    EXPECT_TRUE(IsNativeFunction(RefVar(api.Function(3))));
    EXPECT_EQ(api.PC(3), -1);
    EXPECT_EQ(Length(api.Locals(3)), 0);
    // compact: values on the stack.
    RefVar locals(api.Locals(2));
    ASSERT_EQ(Length(locals), 3);
    EXPECT_EQ(GetArraySlotRef(locals.Get(), 0), MAKEINT(5));
    EXPECT_EQ(GetArraySlotRef(locals.Get(), 1), MAKEINT(6));
    EXPECT_EQ(GetArraySlotRef(locals.Get(), 2), MAKEINT(30));
    api.SetVar(2, 2, RefVar(MAKEINT(99)));
    EXPECT_EQ(api.GetVar(2, 2), MAKEINT(99));
    EXPECT_EQ(CatchError([&] { api.GetVar(2, 3); }).error, kFramesErrSizeTooLarge);
    EXPECT_EQ(CatchError([&] { api.GetVar(2, -1); }).value, MAKEINT(-1));
    EXPECT_GE(api.NumTemps(2), 0);
    EXPECT_EQ(CatchError([&] { api.TempValue(2, api.NumTemps(2)); }).error, kFramesErrSizeTooLarge);
    // framed: values in the context frame, found by name too.
    RefVar x(Intern("x"));
    RefVar y(Intern("y"));
    EXPECT_EQ(api.GetVar(1, 0), MAKEINT(5));
    EXPECT_EQ(api.FindVar(1, y), MAKEINT(6));
    api.SetFindVar(1, y, RefVar(MAKEINT(7)));
    EXPECT_EQ(api.GetVar(1, 1), MAKEINT(7));
    EXPECT_EQ(GetLocalFromStack(gInterpreter, RefVar(MAKEINT(1)), x), MAKEINT(5));
    EXPECT_EQ(GetLocalFromStack(gInterpreter, RefVar(MAKEINT(1)), RefVar(MAKEINT(1))), MAKEINT(7));
    RefVar missing(Intern("nowhere"));
    CaughtError notFound = CatchError([&] { api.FindVar(1, missing); });
    EXPECT_EQ(notFound.error, kInterpErrUndefinedVariable);
    // Frame numbers out of range and the unsupported return.
    EXPECT_EQ(CatchError([&] { api.StackFrameAt(count); }).value, MAKEINT(count));
    EXPECT_EQ(CatchError([&] { api.Function(-1); }).error, kFramesErrSizeTooLarge);
    EXPECT_EQ(CatchError([&] { api.Return(0, RefVar(NILREF)); }).error, kFramesErrUnsupported);
    EXPECT_EQ(api.StackStart(count), gInterpreter->ValuePosition());
    // The nub's description of the compact frame.
    RefVar info(KivoStackFrameInfo(&api, 2));
    RefVar codeBlock(SlotIfPresentForTest(info, "CodeBlock"));
    EXPECT_TRUE(IsString(codeBlock));
    EXPECT_EQ(SlotIfPresentForTest(info, "programCounter"), MAKEINT(api.PC(2)));
  };
  // compact's c was changed to 99 by the inspection.
  EXPECT_EQ(Run("framed(5)"), MAKEINT(99));
}

TEST_F(DebugTest, NamesComeFromDebugHashesAndGlobalPlaces) {
  RefVar hash(MAKEINT(12345));
  RefVar name(GetNameFromDebugHash(hash));
  ASSERT_TRUE(IsString(name));
  EXPECT_EQ(Printed(name), "\"12345\"");
  EXPECT_EQ(GetNameFromDebugHash(RefVar(NILREF)), NILREF);
  EXPECT_EQ(GetNameFromDebugHash(RefVar(Intern("x"))), NILREF);
  Run("DefGlobalFn('DebugHashToName, func(h) \"name\" & h)");
  EXPECT_EQ(Printed(RefVar(GetNameFromDebugHash(hash))), "\"name12345\"");

  Run("thing := {a: 1}");
  RefVar thing(Run("thing"));
  EXPECT_EQ(Printed(RefVar(SearchForObjectName(thing))), "\"vars.thing\"");
  EXPECT_EQ(Printed(RefVar(FrameDebugName(thing))), "\"vars.thing\"");
  RefVar tagged(Run("{debug: 12345}"));
  EXPECT_EQ(Printed(RefVar(FrameDebugName(tagged))), "\"name12345\"");
  EXPECT_EQ(SearchForObjectName(RefVar(Run("{}"))), NILREF);
}

TEST_F(DebugTest, StatsPrintsTheFreeBytesAndAnswersThem) {
  Output();
  Ref free = FStats(NILREF);
  std::string line = Output();
  std::smatch match;
  ASSERT_TRUE(std::regex_match(line, match, std::regex("Free: ([0-9]+), Largest: ([0-9]+)\n"))) << line;
  EXPECT_EQ(std::stol(match[1]), RINT(free));
  EXPECT_LE(std::stol(match[2]), std::stol(match[1]));
}

}  // namespace
