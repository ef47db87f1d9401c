// The script-source built-ins as a program sees them: the object system started with the compiler,
// without ROM objects, and the four functions called from compiled source.
#include "compiler/CompilerEntry.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace {

class ScriptSourceBuiltinsEndToEndTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    gParseStringHook = ParseString;
    InitObjects();
    // The read-eval-print loop's set-up makes the global variables frame the global `vars`.
    RefVar vars(gVarFrame);
    RefVar name(Intern("vars"));
    SetFrameSlot(vars, name, vars);
  }
  void TearDown() override {
    gParseStringHook = nullptr;
    ObjectSystemTest::TearDown();
  }

  static Ref Evaluate(const char* text) {
    RefVar source(MakeString(text));
    RefVar block(ParseString(source));
    return InterpretBlock(block, gNoRef);
  }
};


TEST_F(ScriptSourceBuiltinsEndToEndTest, TheFourFunctionsAreCompiledAtStartUp) {
  for (const char* name : {"GlobalFnExists", "GlobalVarExists", "GetGlobalFn", "UnDefGlobalFn"}) {
    RefVar function(SlotNamed(gFunctionFrame, name));
    EXPECT_TRUE(IsFunction(function)) << name;
    EXPECT_EQ(GetFunctionArgCount(function), 1) << name;
  }
}

TEST_F(ScriptSourceBuiltinsEndToEndTest, TheyAnswerAboutGlobalFunctionsAndVariables) {
  gHeap->SetCollectOnEveryAllocation(true);
  EXPECT_EQ(Evaluate("GlobalFnExists('abs)"), TRUEREF);
  EXPECT_EQ(Evaluate("GlobalFnExists('noSuchFunction)"), NILREF);
  EXPECT_EQ(Evaluate("GlobalVarExists('functions)"), TRUEREF);
  EXPECT_EQ(Evaluate("GlobalVarExists('noSuchVariable)"), NILREF);
  RefVar abs(SlotNamed(gFunctionFrame, "abs"));
  EXPECT_EQ(Evaluate("GetGlobalFn('abs)"), abs.Get());
  gHeap->SetCollectOnEveryAllocation(false);
}

TEST_F(ScriptSourceBuiltinsEndToEndTest, UnDefGlobalFnRemovesAFunction) {
  EXPECT_EQ(Evaluate("UnDefGlobalFn('abs)"), NILREF);
  EXPECT_FALSE(HasSlotNamed(gFunctionFrame, "abs"));
  EXPECT_EQ(Evaluate("GlobalFnExists('abs)"), NILREF);
  EXPECT_EQ(Evaluate("GetGlobalFn('abs)"), NILREF);
}

TEST_F(ScriptSourceBuiltinsEndToEndTest, CompileScriptFunctionAnswersTheFunction) {
  RefVar function(CompileScriptFunction("func(x) x * 2"));
  ASSERT_TRUE(IsFunction(function));
  RefVar three(MAKEINT(3));
  EXPECT_EQ(VSCall(function, three), MAKEINT(6));
  // A compile error passes to the caller unchanged.
  CaughtError caught = CatchError([] { CompileScriptFunction("func(x"); });
  EXPECT_TRUE(caught.thrown);
  EXPECT_EQ(caught.name, exCompilerWithFrameData);
}

}  // namespace
