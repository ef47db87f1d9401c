// Starting the object system as the program does: the globals, frames and arrays it makes, their
// roots, the magic pointers of table 1, the order of the start-up steps, and a start with ROM objects.
#include <string>
#include <vector>

#include "interpreter/Instructions.h"
#include "interpreter/InterpreterSymbols.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "objects/MagicPointers.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/support/ObjectFileWriter.h"

namespace {

bool IsSymbolNamed(Ref r, const char* name) {
  return IsSymbol(r) && symcmp(SymbolName(r), name) == 0;
}

bool IsEmptyArrayOfClassArray(Ref r) {
  return IsArray(r) && Length(r) == 0 && IsSymbolNamed(ObjectPtr(r)->objClass, "Array");
}

}  // namespace

TEST_F(ObjectSystemTest, StartUpMakesTheGlobalFramesAndArrays) {
  InitObjects();
  ASSERT_NE(gHeap, nullptr);
  EXPECT_EQ(static_cast<long>(gHeap->fHeapEnd - gHeap->fHeapStart), kTestHeapSize);
  EXPECT_EQ(gCurrentStackPos, 1);

  // The global variables hold the functions frame and nothing else.
  ASSERT_TRUE(IsFrame(gVarFrame));
  ASSERT_TRUE(IsFrame(gFunctionFrame));
  EXPECT_EQ(Length(gVarFrame), 1);
  EXPECT_EQ(SlotNamed(gVarFrame, "functions"), gFunctionFrame);
  ASSERT_TRUE(IsFrame(gInheritanceFrame));
  EXPECT_EQ(Length(gInheritanceFrame), 0);
  ASSERT_TRUE(IsFrame(gConstantsFrame));
  EXPECT_EQ(Length(gConstantsFrame), 0);

  EXPECT_TRUE(IsEmptyArrayOfClassArray(gStores));
  EXPECT_TRUE(IsEmptyArrayOfClassArray(gPackageStores));
  EXPECT_NE(gStores, gPackageStores);
  EXPECT_EQ(gUnionSoups, NILREF);
  EXPECT_EQ(gROMBuiltinFunctions, NILREF);

  ASSERT_NE(gInterpreter, nullptr);
  EXPECT_EQ(gInterpreter->id, 0);
  EXPECT_EQ(GetGInterpreter(), gInterpreter);
  EXPECT_EQ(GetTInterpreter(0), gInterpreter);
  EXPECT_EQ(gFramesBreakPoints, NILREF);
  EXPECT_FALSE(gFramesBreakPointsEnabled);
}

TEST_F(ObjectSystemTest, StartUpBuildsThePrototypesAndTheFakeContext) {
  InitObjects();
  // The native-function prototype names the three slots of a native function.
  ASSERT_TRUE(IsFrame(gCFunctionPrototype));
  EXPECT_EQ(Length(gCFunctionPrototype), 3);
  EXPECT_TRUE(IsSymbolNamed(SlotNamed(gCFunctionPrototype, "class"), "CFunction"));
  EXPECT_TRUE(HasSlotNamed(gCFunctionPrototype, "funcPtr"));
  EXPECT_TRUE(HasSlotNamed(gCFunctionPrototype, "numArgs"));
  EXPECT_FALSE(HasSlotNamed(gCFunctionPrototype, "docString"));

  ASSERT_TRUE(IsFrame(gCodeBlockPrototype));
  EXPECT_TRUE(IsSymbolNamed(SlotNamed(gCodeBlockPrototype, "class"), "CodeBlock"));
  EXPECT_FALSE(HasSlotNamed(gCodeBlockPrototype, "DebuggerInfo"));
  ASSERT_TRUE(IsFrame(gDebugCodeBlockPrototype));
  EXPECT_TRUE(HasSlotNamed(gDebugCodeBlockPrototype, "DebuggerInfo"));

  // Without the ROM's fake context, the three slots of an argument frame, all NIL.
  ASSERT_TRUE(IsFrame(Rcanonicalfakecontext));
  EXPECT_EQ(Length(Rcanonicalfakecontext), 3);
  for (const char* name : {"_nextArgFrame", "_parent", "_implementor"}) {
    EXPECT_TRUE(HasSlotNamed(Rcanonicalfakecontext, name)) << name;
    EXPECT_EQ(SlotNamed(Rcanonicalfakecontext, name), NILREF) << name;
  }
}

TEST_F(ObjectSystemTest, WithDocumentationStringsTheNativePrototypeHasFourSlots) {
  gUseCFunctionDocStrings = true;
  InitObjects();
  EXPECT_EQ(Length(gCFunctionPrototype), 4);
  EXPECT_TRUE(HasSlotNamed(gCFunctionPrototype, "docString"));
}

TEST_F(ObjectSystemTest, EveryGlobalIsRegisteredAsARootOnce) {
  InitObjects();
  struct Root {
    const char* name;
    const Ref& variable;
  };
  const Root roots[] = {
      {"gVarFrame", gVarFrame},
      {"gFunctionFrame", gFunctionFrame},
      {"gInheritanceFrame", gInheritanceFrame},
      {"gStores", gStores},
      {"gUnionSoups", gUnionSoups},
      {"gPackageStores", gPackageStores},
      {"gCFunctionPrototype", gCFunctionPrototype},
      {"gCodeBlockPrototype", gCodeBlockPrototype},
      {"gDebugCodeBlockPrototype", gDebugCodeBlockPrototype},
      {"gConstantsFrame", gConstantsFrame},
      {"gFramesBreakPoints", gFramesBreakPoints},
      {"Rcanonicalfakecontext", Rcanonicalfakecontext},
      {"gSymbolTable", gSymbolTable},
  };
  for (const Root& root : roots)
    EXPECT_EQ(RootRegistrations(root.variable), 1) << root.name;
  // The ROM's built-in functions live outside the heap.
  EXPECT_EQ(RootRegistrations(gROMBuiltinFunctions), 0);
}

TEST_F(ObjectSystemTest, WhatStartUpMadeSurvivesCollections) {
  InitObjects();
  gHeap->SetCollectOnEveryAllocation(true);
  // Garbage between and after the globals, then collections that compact the heap.
  for (int k = 0; k < 20; ++k) {
    RefVar garbage(AllocateFrame());
    RefVar array(AllocateArray(gNoRef, 8));
  }
  GC();
  EXPECT_EQ(VerifyHeap(gHeap, true), "");
  ASSERT_TRUE(IsFrame(gVarFrame));
  EXPECT_EQ(SlotNamed(gVarFrame, "functions"), gFunctionFrame);
  EXPECT_TRUE(IsEmptyArrayOfClassArray(gStores));
  EXPECT_TRUE(IsSymbolNamed(SlotNamed(gCFunctionPrototype, "class"), "CFunction"));
  EXPECT_TRUE(IsSymbolNamed(SlotNamed(gCodeBlockPrototype, "class"), "CodeBlock"));
  EXPECT_EQ(Length(Rcanonicalfakecontext), 3);
  gHeap->SetCollectOnEveryAllocation(false);
}

TEST_F(ObjectSystemTest, TableOneNamesTheGlobalVariablesAndTheROMBuiltInFunctions) {
  InitObjects();
  constexpr Ref kVarFrameMagic = 0x4007;
  constexpr Ref kBuiltinFunctionsMagic = 0x400B;
  static_assert(MAKEMAGICPTR(1, kVarFrameMagicIndex) == kVarFrameMagic);
  static_assert(MAKEMAGICPTR(1, kROMBuiltinFunctionsMagicIndex) == kBuiltinFunctionsMagic);
  EXPECT_EQ(ObjectPtr(kVarFrameMagic), ObjectPtr(gVarFrame));
  // Without ROM objects there are no built-in functions: NIL is no object.
  EXPECT_EQ(CatchError([] { ObjectPtr(kBuiltinFunctionsMagic); }).error, kFramesErrNotAnObject);
}

TEST_F(ObjectSystemTest, ASecondStartUpChangesNothing) {
  InitObjects();
  TObjectHeap* heap = gHeap;
  RefVar vars(gVarFrame);
  TInterpreter* interpreter = gInterpreter;
  InitObjects();
  EXPECT_EQ(gHeap, heap);
  EXPECT_EQ(gVarFrame, vars.Get());
  EXPECT_EQ(gInterpreter, interpreter);
  EXPECT_EQ(RootRegistrations(gVarFrame), 1);
}

// Each hook records its step and what already exists when it runs.
namespace {
std::vector<std::string> gSteps;
void NoteStep(const char* step) {
  gSteps.push_back(step);
}
}  // namespace

TEST_F(ObjectSystemTest, StartUpStepsRunInTheirOrder) {
  gSteps.clear();
  gInitRExMagicPointerTables = [] {
    NoteStep("extension tables");
    EXPECT_TRUE(IsFrame(gVarFrame));
    EXPECT_EQ(gSymbolTable, NILREF);
  };
  gInitPrinterHook = [] {
    NoteStep("printer");
    EXPECT_NE(gSymbolTable, NILREF);
    EXPECT_EQ(gInheritanceFrame, NILREF);
    EXPECT_EQ(gInterpreter, nullptr);
  };
  gVSProfilerInitHook = [] {
    NoteStep("profiler");
    // The natives are global functions and the frequent functions are bound by now.
    EXPECT_TRUE(IsFrame(gInheritanceFrame));
    EXPECT_TRUE(IsNativeFunction(SlotNamed(gFunctionFrame, "+")));
    EXPECT_TRUE(IsArray(gFreqFuncs));
    EXPECT_NE(gInterpreter, nullptr);
    EXPECT_TRUE(IsFrame(gConstantsFrame));
    EXPECT_EQ(gStores, NILREF);
  };
  InitObjects();
  EXPECT_EQ(gSteps, (std::vector<std::string>{"extension tables", "printer", "profiler"}));
}

TEST_F(ObjectSystemTest, TheFrequentFunctionsAreTheGlobalFunctionsOfTheirNames) {
  InitObjects();
  ASSERT_TRUE(IsArray(gFreqFuncs));
  ASSERT_EQ(Length(gFreqFuncs), kFreqFuncCount);
  EXPECT_EQ(RootRegistrations(gFreqFuncs), 1);
  RefVar plus(SlotNamed(gFunctionFrame, "+"));
  ASSERT_TRUE(IsNativeFunction(plus));
  EXPECT_EQ(Slots(gFreqFuncs)[kFreqAdd], plus.Get());
  for (long k = 0; k < kFreqFuncCount; ++k) {
    RefVar name(Intern(gFreqFuncInfo[k].name));
    EXPECT_EQ(Slots(gFreqFuncs)[k], GlobalFunctionLookup(name)) << gFreqFuncInfo[k].name;
  }
}

// The interpreter's well-known symbols, several of them taken from the object system's own, are the
// symbols their names intern to, each a collector root once, also when set-up runs again.
TEST_F(ObjectSystemTest, TheInterpretersWellKnownSymbolsAreTheSymbolsOfTheirNames) {
  struct SNamed {
    const Ref* variable;
    const char* name;
  };
  const SNamed named[] = {{&gSymProto, "_proto"},
                          {&gSymParent, "_parent"},
                          {&gSymNextArgFrame, "_nextArgFrame"},
                          {&gSymImplementor, "_implementor"},
                          {&gSymCodeBlock, "CodeBlock"},
                          {&gSymBinCFunction, "binCFunction"},
                          {&gSymCFunction, "CFunction"},
                          {&gSymNumArgs, "numArgs"},
                          {&gSymCode, "code"},
                          {&gSymClosure, "closure"},
                          {&gSymOffset, "offset"},
                          {&gSymArray, "array"},
                          {&gSymTrace, "trace"},
                          {&gSymUserConfiguration, "userConfiguration"}};
  InitObjects();
  for (int round = 0; round < 2; ++round) {
    for (const SNamed& each : named) {
      EXPECT_EQ(*each.variable, Intern(each.name)) << each.name;
      EXPECT_EQ(RootRegistrations(*each.variable), 1) << each.name;
    }
    GC();
    InitInterpreterSymbols();
  }
}

// Set-up reads the frequent functions a second time once the natives are registered. A collection
// between the runs frees the name that nothing holds any more; the second run still finds every global
// function by its name, the one defined again under a name made afresh included.
TEST_F(ObjectSystemTest, TheFrequentFunctionsReadAgainAfterACollectionAreTheGlobalFunctionsOfTheirNames) {
  InitObjects();
  RefVar functions(gFunctionFrame);
  RefVar kept(SlotNamed(functions, gFreqFuncInfo[kFreqHasPath].name));
  ASSERT_NE(kept.Get(), NILREF);
  {
    RefVar tag(Intern(gFreqFuncInfo[kFreqHasPath].name));
    RemoveSlot(functions, tag);
  }
  InitFreqFuncs();
  EXPECT_EQ(Slots(gFreqFuncs)[kFreqHasPath], NILREF);
  GC();
  RefVar tag(Intern(gFreqFuncInfo[kFreqHasPath].name));
  SetFrameSlot(functions, tag, kept);
  InitFreqFuncs();
  EXPECT_EQ(Slots(gFreqFuncs)[kFreqHasPath], kept.Get());
  for (long k = 0; k < kFreqFuncCount; ++k) {
    RefVar name(Intern(gFreqFuncInfo[k].name));
    EXPECT_EQ(Slots(gFreqFuncs)[k], GlobalFunctionLookup(name)) << gFreqFuncInfo[k].name;
  }
}

// The built-in natives are bound at set-up and, without ROM objects, become global functions.
TEST_F(ObjectSystemTest, BoundNativesBecomeGlobalFunctionsWithoutROMObjects) {
  InitObjects();
  RefVar abs(SlotNamed(gFunctionFrame, "abs"));
  ASSERT_TRUE(IsNativeFunction(abs));
  EXPECT_EQ(GetFunctionArgCount(abs), 1);
  RefVar minus(MAKEINT(-3));
  EXPECT_EQ(VSCall(abs, minus), MAKEINT(3));
}

// ROM objects whose table 0 holds, in this order, the built-in functions, the two code-block
// prototypes, the fake context and the native-function prototype; the globals name them. This system
// does not know where the handheld's ROM keeps these constants, so the test names them.
namespace {
void ImportStartUpROMObjects() {
  TObjectRunWriter run(0x100000);
  uint32_t codeBlock = run.AddSymbol("CodeBlock");
  uint32_t cFunction = run.AddSymbol("CFunction");
  uint32_t classTag = run.AddSymbol("class");
  uint32_t debugTag = run.AddSymbol("DebuggerInfo");
  uint32_t builtins = run.AddFrame(run.AddMap({}), {});
  uint32_t prototype = run.AddFrame(run.AddMap({classTag}), {codeBlock});
  uint32_t debugPrototype = run.AddFrame(run.AddMap({classTag, debugTag}), {codeBlock, kRunNil});
  uint32_t fakeContext = run.AddFrame(run.AddMap({}), {});
  uint32_t nativePrototype =
      run.AddFrame(run.AddMap({classTag, run.AddSymbol("funcPtr"), run.AddSymbol("numArgs")}),
                   {cFunction, kRunNil, kRunNil});
  BuiltObjectsContents contents;
  contents.base = run.Base();
  contents.run = run.Run();
  contents.constants = {builtins, prototype, debugPrototype, fakeContext, nativePrototype};
  static Bytes file;  // the ROM state points into it while imported
  file = WriteBuiltObjects(contents);
  ASSERT_EQ(ImportBuiltObjects(file.data(), file.size()), 0);

  Rbuiltinfunctions = gMagicPointerTables[0][0];
  gROMBuiltinFunctions = Rbuiltinfunctions;
  Rcodeblockprototype = gMagicPointerTables[0][1];
  Rdebugcodeblockprototype = gMagicPointerTables[0][2];
  Rcanonicalfakecontext = gMagicPointerTables[0][3];
  Rcfunctionprototype = gMagicPointerTables[0][4];
  ASSERT_TRUE(InROMObjectArea(Rbuiltinfunctions));
}
}  // namespace

// A start with ROM objects takes the ROM's built-in functions, prototypes and fake context, and no
// native becomes a global function.
TEST_F(ObjectSystemTest, WithROMObjectsStartUpTakesTheROMsObjects) {
  ImportStartUpROMObjects();
  InitObjects();
  EXPECT_EQ(gCodeBlockPrototype, Rcodeblockprototype);
  EXPECT_EQ(gDebugCodeBlockPrototype, Rdebugcodeblockprototype);
  EXPECT_EQ(Rcanonicalfakecontext, gMagicPointerTables[0][3]);
  EXPECT_EQ(RootRegistrations(Rcanonicalfakecontext), 0);
  EXPECT_EQ(gCFunctionPrototype, Rcfunctionprototype);
  EXPECT_FALSE(HasSlotNamed(gFunctionFrame, "abs"));
  EXPECT_EQ(ObjectPtr(MAKEMAGICPTR(1, kROMBuiltinFunctionsMagicIndex)), ObjectPtr(Rbuiltinfunctions));
}

// The ROM's native-function prototype has no documentation string: with them on, start-up builds one.
TEST_F(ObjectSystemTest, WithDocumentationStringsStartUpBuildsTheNativePrototypeOverTheROMs) {
  gUseCFunctionDocStrings = true;
  ImportStartUpROMObjects();
  InitObjects();
  EXPECT_NE(gCFunctionPrototype, Rcfunctionprototype);
  EXPECT_FALSE(InROMObjectArea(gCFunctionPrototype));
  EXPECT_EQ(Length(gCFunctionPrototype), 4);
  EXPECT_TRUE(IsSymbolNamed(SlotNamed(gCFunctionPrototype, "class"), "CFunction"));
}
