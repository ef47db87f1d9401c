// What the interpreter tests share: a fixture that gives each test a fresh object heap with the
// function prototypes, the lookup caches, a global interpreter and a global variables frame, and takes
// all of it down again before the heap goes.
#pragma once

#include "interpreter/Functions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/LookupCache.h"
#include "interpreter/PackageNatives.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "tests/objects/ObjectTestSupport.h"

class InterpreterTest : public ObjectHeapTest {
 protected:
  void SetUp() override {
    ObjectHeapTest::SetUp();
    InitFunctions();
    InitICache();
    gVarFrame = AllocateFrame();
    AddGCRoot(gVarFrame);
    gInterpreter = new TInterpreter;
  }
  void TearDown() override {
    delete gInterpreter;
    gInterpreter = nullptr;
    DisposeICache();
    ForgetPackageNativeHashes();
    SetROMObjectAreaBounds(0, 0);
    gVarFrame = NILREF;
    gFunctionFrame = NILREF;
    gROMBuiltinFunctions = NILREF;
    gCodeBlockPrototype = NILREF;
    gDebugCodeBlockPrototype = NILREF;
    gUseCFunctionDocStrings = false;
    ObjectHeapTest::TearDown();
  }

  // A frame with the named slots in this order. The values must be immediates: objects are set with
  // `SetSlot`, since a bare Ref in the list would not follow a collection.
  static Ref MakeFrame(std::initializer_list<std::pair<const char*, Ref>> slots) {
    RefVar frame(AllocateFrame());
    for (const auto& [name, value] : slots) {
      RefVar tag(Intern(name));
      RefVar held(value);
      SetFrameSlot(frame, tag, held);
    }
    return frame;
  }
  static void SetSlot(const RefVar& frame, const char* name, const RefVar& value) {
    RefVar tag(Intern(name));
    SetFrameSlot(frame, tag, value);
  }
};
