// The script-source built-ins as a program sees them: the object system started with the compiler,
// without ROM objects, and the four functions called from compiled source.
#include <string>

#include "compiler/CompilerEntry.h"
#include "interpreter/Functions.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "tests/compiler/CompilerTestSupport.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace {

// The function as a program can look at it: its class, argument count, every slot printed (the
// literals and the debugging names in full) and its instruction bytes, from which `Disasm` is made.
std::string FunctionShape(const RefVar& function) {
  std::string shape =
      PrintValue(ClassOf(function)) + " args " + std::to_string(GetFunctionArgCount(function));
  shape += " " + PrintValue(function.Get()) + " code";
  RefVar instructions(Slots(function.Get())[kCodeBlockInstructionsSlot]);
  if (!IsBinary(instructions)) return shape;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(BinaryData(instructions.Get()));
  for (long i = 0; i < Length(instructions); ++i)
    shape += " " + std::to_string(bytes[i]);
  return shape;
}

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

namespace {

TEST_F(ScriptSourceBuiltinsEndToEndTest, EachGlobalFunctionCompiledAloneIsTheOneTheWholeFrameMakes) {
  // The tree's whole frame of global functions compiled at once, as the ROM holds it as one object.
  RefVar whole(CompileScriptFunction(ROMTreeSource("gfunky")));
  ASSERT_TRUE(IsFrame(whole));
  long count = 0;
  for (const ScriptFunctionEntry* entry = gROMTreeSlotSources; entry->name != nullptr; ++entry) {
    RefVar name(Intern(entry->name));
    RefVar fromWhole(GetFrameSlotRef(whole.Get(), name.Get()));
    RefVar installed(GetFrameSlotRef(gFunctionFrame, name.Get()));
    ASSERT_TRUE(IsFunction(installed)) << entry->name;
    EXPECT_EQ(FunctionShape(installed), FunctionShape(fromWhole)) << entry->name;
    RefVar alone(CompileScriptFunction(entry->source));
    EXPECT_EQ(FunctionShape(alone), FunctionShape(fromWhole)) << entry->name;
    ++count;
  }
  EXPECT_EQ(count, Length(whole));
}

// The names of a frame's slots in their order, and each function's shape.
std::string FrameShape(const RefVar& frame) {
  RefVar tags(CollectFrameTags(frame));
  std::string shape;
  RefVar value;
  for (long i = 0; i < Length(tags); ++i) {
    shape += std::string(SymbolName(Slots(tags.Get())[i])) + "=";
    value = GetFrameSlotRef(frame.Get(), Slots(tags.Get())[i]);
    shape += (IsFunction(value) ? FunctionShape(value) : PrintValue(value.Get())) + "\n";
  }
  return shape;
}

TEST_F(ScriptSourceBuiltinsEndToEndTest, StartUpLeavesTheFunctionsFrameAsCopyingTheWholeFrameDoes) {
  RefVar whole(CompileScriptFunction(ROMTreeSource("gfunky")));
  RefVar wholeTags(CollectFrameTags(whole));
  RefVar started(Clone(gFunctionFrame));
  // Without the global functions (new slots, appended) and with all of them (replaced in place).
  RefVar without(Clone(gFunctionFrame));
  for (long i = 0; i < Length(wholeTags); ++i) {
    RefVar tag(Slots(wholeTags.Get())[i]);
    RemoveSlot(without, tag);
  }
  for (const RefVar* before : {&without, &started}) {
    RefVar copied(Clone(*before));
    CopySlots(whole, copied);
    RefVar installed(Clone(*before));
    RefVar saved(gFunctionFrame);
    gFunctionFrame = installed.Get();
    InstallHostScriptBuiltins();
    gFunctionFrame = saved.Get();
    EXPECT_EQ(FrameShape(installed), FrameShape(copied));
  }
}

}  // namespace

namespace {

TEST_F(ScriptSourceBuiltinsEndToEndTest, StringerIsSpelledAsItsNativeWhetherOrNotACollectionRan) {
  // The frequent functions' table names it in lower case. Start-up without ROM objects no longer
  // collects, so that spelling would outlive it and become the symbol that compiled appends and
  // programs meet, where a collection used to drop it first.
  EXPECT_STREQ(SymbolName(Intern("STRINGER")), "Stringer");
  RefVar function(CompileScriptFunction("func(a) a && 1"));
  EXPECT_STREQ(SymbolName(Intern("stringer")), "Stringer");
}

}  // namespace
