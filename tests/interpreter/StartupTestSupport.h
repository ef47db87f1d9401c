// A fixture that starts the object system the way the program does (`InitObjects`, with no ROM objects
// unless a test imports some first) and takes every piece of it down again afterwards, checking that
// the host heap got back every block that start-up took.
#pragma once

#include <gtest/gtest.h>

#include "base/CharEncoding.h"
#include "interpreter/Functions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterSetup.h"
#include "interpreter/LookupCache.h"
#include "interpreter/ObjectStartup.h"
#include "interpreter/PackageNatives.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/REPOutput.h"
#include "objects/ROMConstants.h"
#include "tests/objects/HeapVerifier.h"
#include "tests/objects/ObjectTestSupport.h"
#include "tests/support/HeapChecker.h"

class ObjectSystemTest : public ::testing::Test {
 protected:
  // Small enough to keep each test quick; start-up needs far less.
  static constexpr long kTestHeapSize = 512 * 1024;

  void SetUp() override {
    // The block of built-in symbols is made once per process and kept for its life.
    InitROMSymbols();
    fPtrsBefore = gPtrsUsed;
    fHandlesBefore = gHandlesUsed;
    gObjectHeapSize = kTestHeapSize;
  }
  void TearDown() override {
    ShutDownObjectSystem();
    gObjectHeapSize = kDefaultObjectHeapSize;
    gInitPrinterHook = nullptr;
    gInitRExMagicPointerTables = nullptr;
    gVSProfilerInitHook = nullptr;
    EXPECT_EQ(gPtrsUsed, fPtrsBefore);
    EXPECT_EQ(gHandlesUsed, fHandlesBefore);
    EXPECT_HEAP_SOUND(GetHeap());
  }

  // Everything `InitObjects` made, in reverse; the ROM's objects too when a test imported them.
  static void ShutDownObjectSystem() {
    ShutDownUnicode();
    delete gInterpreter;
    gInterpreter = nullptr;
    DisposeICache();
    ForgetPackageNativeHashes();
    // A frame map still growing a tail is put in order while the symbols it compares, some of them the
    // ROM's, are still there.
    if (gHeap != nullptr) SettleFrameMapTail();
    DisposeROMObjects();
    SetROMObjectAreaBounds(0, 0);
    if (gHeap != nullptr) {
      ClearGCRoots();
      ClearGCHooks();
      delete gHeap;
      gHeap = nullptr;
    }
    for (Ref* global :
         {&gVarFrame, &gFunctionFrame, &gInheritanceFrame, &gStores, &gUnionSoups, &gPackageStores,
          &gROMBuiltinFunctions, &gCodeBlockPrototype, &gDebugCodeBlockPrototype, &gCFunctionPrototype,
          &gConstantsFrame, &gFramesBreakPoints, &gSymbolTable}) {
      *global = NILREF;
    }
    ClearROMConstantGlobals();
    gFramesBreakPointsEnabled = false;
    gFramesFunctionProfilingEnabled = 0;
    gFramesFunctionProfiler = nullptr;
    gFramesFunctionProfilerData = nullptr;
    gUseCFunctionDocStrings = false;
    gREPout = nullptr;
    gCurrentStackPos = 1;
    FindOffsetCacheClear();
  }

  // How often the collector's root list holds the variable.
  static long RootRegistrations(const Ref& variable) {
    if (gGCRoots == nullptr) return 0;
    long count = 0;
    Size records = GetHandleSize(gGCRoots) / static_cast<Size>(sizeof(Ref*));
    Ref** roots = reinterpret_cast<Ref**>(*gGCRoots);
    for (Size k = 0; k < records; ++k)
      count += roots[k] == &variable;
    return count;
  }

  static bool HasSlotNamed(const RefVar& frame, const char* name) {
    RefVar tag(Intern(name));
    return FrameHasSlotRef(frame, tag) != 0;
  }

  Size fPtrsBefore = 0;
  Size fHandlesBefore = 0;
};
