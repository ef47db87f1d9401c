// Compiling and defining global functions from script source, with a stand-in for the compiler whose
// code blocks answer a copy of their source, so that each defined function shows where it came from.
#include <cstring>
#include <string>

#include "interpreter/InterpreterErrors.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "objects/ROMConstants.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace {

// A source with exactly this text makes the test compiler below produce code that cannot run.
constexpr const char* kFailingSource = "fail";
long gCompiles = 0;

// Each character is narrowed to a char, so the result is right for plain ASCII sources. The string
// is held in a handle while its characters are read.
std::string Text(Ref string) {
  std::string text;
  RefVar held(string);
  for (const UniChar* c = GetCString(held); *c != 0; ++c)
    text.push_back(static_cast<char>(*c));
  return text;
}

// Compiles any source into a compact code block that answers a copy of the source string: push
// literal 0, return. The failing source compiles into an invalid instruction instead.
constexpr uint8_t kPushLiteralZero = 0x18;
constexpr uint8_t kReturn = 0x02;
constexpr uint8_t kInvalidInstruction = 0x08;
// The code block is put together by hand. Running it answers the copied source, so a function
// defined from it is that string and can be compared with the table.
Ref CompileToSourceCopy(const RefVar& source) {
  ++gCompiles;
  bool failing = Text(source) == kFailingSource;
  const uint8_t answer[] = {kPushLiteralZero, kReturn};
  const uint8_t invalid[] = {kInvalidInstruction};
  RefVar instructionsClass(Intern("instructions"));
  RefVar instructions(failing ? ToObject(instructionsClass, invalid, sizeof invalid)
                              : ToObject(instructionsClass, answer, sizeof answer));
  RefVar literals(MakeArray(1));
  // The copy is made before Slots is called, because Clone allocates and a collection could move
  // the array whose slots are being written.
  Ref copy = Clone(source);
  Slots(literals)[0] = copy;
  RefVar codeBlock(AllocateArray(gNoRef, kCodeBlockSlotCount));
  // The pointer is taken after the last allocation. Nothing below allocates, so it stays good
  // while the slots are filled.
  Ref* slots = Slots(codeBlock);
  slots[kCodeBlockClassSlot] = kFunctionClassLowByte;
  slots[kCodeBlockInstructionsSlot] = instructions;
  slots[kCodeBlockLiteralsSlot] = literals;
  slots[kCodeBlockNumArgsSlot] = MAKEINT(0);
  return codeBlock;
}

// SetUp installs the compiler but does not call InitObjects. Start-up itself compiles, so each
// test decides when it happens and what is in place before it.
class ScriptSourceBuiltinsTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    gCompiles = 0;
    gParseStringHook = CompileToSourceCopy;
  }
  void TearDown() override {
    // The hook is a global and would otherwise still be set after the test.
    gParseStringHook = nullptr;
    ObjectSystemTest::TearDown();
  }
  // Answers an empty string for a function that is missing and also for one that is not a string.
  static std::string FunctionText(const char* name) {
    RefVar functions(gFunctionFrame);
    Ref function = SlotNamed(functions, name);
    return IsString(function) ? Text(function) : "";
  }
};

TEST_F(ScriptSourceBuiltinsTest, StartUpWithoutROMObjectsCompilesEachOfTheTreesGlobalFunctionsOnce) {
  // Each slot of the tree's frame of global functions is compiled from its own source and defined
  // under its name: here as the stand-in compiler's copy of that source.
  InitObjects();
  long count = 0;
  for (const ScriptFunctionEntry* entry = gROMTreeSlotSources; entry->name != nullptr; ++entry) {
    EXPECT_EQ(FunctionText(entry->name), entry->source) << entry->name;
    ++count;
  }
  // A lower bound, so that an empty or very short table cannot pass by skipping the loop.
  EXPECT_GT(count, 4);
  // The counter began at 0 in SetUp, so equality means one compilation per table entry and none
  // besides.
  EXPECT_EQ(gCompiles, count);
  EXPECT_EQ(FunctionText("GlobalFnExists"), "( func(name) HasSlot(functions, name))");
}

TEST_F(ScriptSourceBuiltinsTest, TheTreesSourcesWriteOutTheObjectsTheyReach) {
  // The name is in capitals here and in small letters further down; both find the object.
  const char* funky = ROMTreeSource("GFUNKY");
  ASSERT_NE(funky, nullptr);
  EXPECT_NE(std::strstr(funky, "GlobalFnExists: ("), nullptr);
  EXPECT_NE(std::strstr(funky, "func(name) HasSlot(functions, name)"), nullptr);
  // No '@' may remain in the text, since the objects reached have to be written out in place.
  EXPECT_EQ(std::strchr(funky, '@'), nullptr);
  EXPECT_NE(ROMTreeSource("unionsoupmethods"), nullptr);
  EXPECT_EQ(ROMTreeSource("canonicalrect"), nullptr);
}

TEST_F(ScriptSourceBuiltinsTest, ATreeObjectIsTheROMsWhenTheROMHasIt) {
  InitObjects();
  // InitObjects has already compiled the table, so the count starts again for the calls below.
  gCompiles = 0;
  RefVar rom(AllocateFrame());
  // An object that is given is answered as it is, without compiling.
  EXPECT_EQ(ROMTreeObject(rom.Get(), "gfunky"), rom.Get());
  EXPECT_EQ(gCompiles, 0);
  EXPECT_EQ(ROMTreeObject(NILREF, "noSuchObject"), NILREF);
  EXPECT_EQ(gCompiles, 0);
  gParseStringHook = nullptr;
  // Without a compiler the answer is nil and not an exception.
  EXPECT_EQ(ROMTreeObject(NILREF, "gfunky"), NILREF);
}

TEST_F(ScriptSourceBuiltinsTest, StartUpCopiesTheROMsGlobalFunctionsWithoutCompiling) {
  InitObjects();
  RefVar funky(AllocateFrame());
  RefVar name(Intern("RomFunction"));
  RefVar value(MAKEINT(7));
  SetFrameSlot(funky, name, value);
  Rgfunky = funky.Get();
  // Rgfunky is a bare Ref, and the installation allocates. As a root it is followed by the
  // collector until it is removed again.
  AddGCRoot(Rgfunky);
  gCompiles = 0;
  InstallHostScriptBuiltins();
  RemoveGCRoot(Rgfunky);
  Rgfunky = NILREF;
  EXPECT_EQ(gCompiles, 0);
  // The value is the integer from the frame, which the test compiler could not have produced,
  // since it answers strings.
  EXPECT_EQ(SlotNamed(gFunctionFrame, "RomFunction"), MAKEINT(7));
}

TEST_F(ScriptSourceBuiltinsTest, WithTheROMsBuiltInFunctionsNothingIsDefined) {
  InitObjects();
  RefVar functions(gFunctionFrame);
  // Start-up has defined this function, so it is removed first; otherwise a new definition could
  // not be told from the old one.
  RemoveSlot(functions, Intern("GlobalFnExists"));
  // Any frame that outlives the test stands for the ROM's frame here.
  gROMBuiltinFunctions = Rcanonicalfakecontext;
  gCompiles = 0;
  InstallHostScriptBuiltins();
  EXPECT_EQ(gCompiles, 0);
  EXPECT_EQ(FunctionText("GlobalFnExists"), "");
}

TEST_F(ScriptSourceBuiltinsTest, WithoutACompilerStartUpDefinesNothingAndCompilingThrows) {
  gParseStringHook = nullptr;
  InitObjects();
  EXPECT_EQ(FunctionText("GlobalFnExists"), "");
  // Start-up without a compiler goes through quietly, but a direct request to compile throws a
  // message exception.
  CaughtError caught = CatchError([] { CompileScriptFunction("func() 1"); });
  EXPECT_EQ(caught.name, exMsgException);
}

TEST_F(ScriptSourceBuiltinsTest, AFailingEntryStopsTheTableWithTheEarlierOnesDefined) {
  InitObjects();
  static const ScriptFunctionEntry table[] = {
      {"First", "func() 1"},
      {"Second", kFailingSource},
      {"Third", "func() 3"},
      {nullptr, nullptr},
  };
  // "Second" compiles, but into an invalid instruction, so it fails when its block is run. "First"
  // is already defined by then, and "Third" is not reached.
  CaughtError caught = CatchError([] { InstallScriptFunctions(table); });
  EXPECT_EQ(caught.name, exInterpreter);
  EXPECT_EQ(caught.error, kInterpErrBadInstruction);
  EXPECT_EQ(FunctionText("First"), "func() 1");
  EXPECT_EQ(FunctionText("Second"), "");
  EXPECT_EQ(FunctionText("Third"), "");
}

TEST_F(ScriptSourceBuiltinsTest, AnEntryReplacesAFunctionOfItsName) {
  InitObjects();
  // With a collection on every allocation, a Ref that is held outside a handle during the
  // installation would show up as damage.
  gHeap->SetCollectOnEveryAllocation(true);
  {
    RefVar functions(gFunctionFrame);
    RefVar name(Intern("GetGlobalFn"));
    // The old value is an integer, for which FunctionText would answer an empty string, so the
    // final comparison can only succeed after a replacement.
    RefVar old(MAKEINT(1));
    SetFrameSlot(functions, name, old);
  }
  static const ScriptFunctionEntry table[] = {{"GetGlobalFn", "func(name) 2"}, {nullptr, nullptr}};
  InstallScriptFunctions(table);
  gHeap->SetCollectOnEveryAllocation(false);
  EXPECT_EQ(FunctionText("GetGlobalFn"), "func(name) 2");
}

}  // namespace
