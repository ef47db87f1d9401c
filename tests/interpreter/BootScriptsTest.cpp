// The script globals built from the ROM's templates and the ROM's start-up scripts, with native
// functions standing in for the ROM's scripts.
#include <string>

#include "interpreter/NativeBinding.h"
#include "interpreter/NativeTable.h"
#include "objects/MagicPointers.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace {

using HostFunction0 = Ref (*)(const RefVar& receiver);

int gBootCalls = 0;
Ref CountingBoot(const RefVar&) {
  ++gBootCalls;
  return NILREF;
}
Ref ThrowingMessageBoot(const RefVar&) {
  ++gBootCalls;
  ThrowMsg("the ROM script failed");
}
constexpr const char* kForeignException = "host.failure";
Ref ThrowingForeignBoot(const RefVar&) {
  Throw(kForeignException, nullptr, nullptr);
}

class BootScriptsTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
    gBootCalls = 0;
    // The templates stand in for ROM objects here, so they live in the heap and need roots.
    for (Ref* constant :
         {&Rvarsmapstarter, &Rinitialinheritanceframe, &Rgfunky, &Rbootinitvsglobals, &Rbootruninitscripts}) {
      AddGCRoot(*constant);
    }
  }

  static Ref Native(HostFunction0 function) { return MakeCFunction(function, 0, nullptr); }
  static void SetSlot(const RefVar& frame, const char* name, const RefVar& value) {
    RefVar tag(Intern(name));
    SetFrameSlot(frame, tag, value);
  }
  static Ref FrameWith(const char* name, Ref value) {
    RefVar frame(AllocateFrame());
    RefVar held(value);
    SetSlot(frame, name, held);
    return frame;
  }
};


TEST_F(BootScriptsTest, AStartUpScriptThatThrowsIsReportedOnceAndSkipped) {
  Rbootruninitscripts = Native(ThrowingMessageBoot);
  long controlPosition = gInterpreter->ControlPosition();
  long valuePosition = gInterpreter->ValuePosition();
  testing::internal::CaptureStderr();
  RunInitScripts();
  std::string output = testing::internal::GetCapturedStderr();
  EXPECT_EQ(output, "[boot] RunInitScripts gave up on evt.ex.msg\n");
  EXPECT_EQ(gBootCalls, 1);
  EXPECT_EQ(gInterpreter->ControlPosition(), controlPosition);
  EXPECT_EQ(gInterpreter->ValuePosition(), valuePosition);
}

TEST_F(BootScriptsTest, AnExceptionOutsideTheSystemsOwnPassesOn) {
  Rbootruninitscripts = Native(ThrowingForeignBoot);
  testing::internal::CaptureStderr();
  CaughtError caught = CatchError([] { RunInitScripts(); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(caught.thrown);
  EXPECT_EQ(caught.name, kForeignException);
}

TEST_F(BootScriptsTest, WithoutTheROMsScriptsNothingRuns) {
  RefVar vars(gVarFrame);
  RefVar inheritance(gInheritanceFrame);
  testing::internal::CaptureStderr();
  RunInitScripts();
  InitScriptGlobals();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The frames stay the ones start-up made, now also reachable as `classes` and `functions`.
  EXPECT_EQ(gVarFrame, vars.Get());
  EXPECT_EQ(gInheritanceFrame, inheritance.Get());
  EXPECT_EQ(SlotNamed(gVarFrame, "classes"), gInheritanceFrame);
  EXPECT_EQ(SlotNamed(gVarFrame, "functions"), gFunctionFrame);
}

TEST_F(BootScriptsTest, TheScriptGlobalsAreBuiltFromTheROMsTemplates) {
  gHeap->SetCollectOnEveryAllocation(true);
  Rvarsmapstarter = FrameWith("fromTemplate", MAKEINT(1));
  Rinitialinheritanceframe = FrameWith("protoThing", RSSYMframe);
  Rgfunky = FrameWith("romFunction", MAKEINT(5));
  Rbootinitvsglobals = Native(CountingBoot);
  {
    RefVar vars(gVarFrame);
    RefVar two(MAKEINT(2));
    SetSlot(vars, "hostVariable", two);
  }
  // Host code that holds the global variables frame before keeps reaching it afterwards.
  RefVar heldBefore(gVarFrame);

  InitScriptGlobals();
  gHeap->SetCollectOnEveryAllocation(false);

  EXPECT_EQ(SlotNamed(gVarFrame, "fromTemplate"), MAKEINT(1));
  EXPECT_EQ(SlotNamed(gVarFrame, "hostVariable"), MAKEINT(2));
  EXPECT_EQ(ObjectPtr(heldBefore), ObjectPtr(gVarFrame));
  EXPECT_EQ(SlotNamed(heldBefore, "fromTemplate"), MAKEINT(1));
  EXPECT_EQ(ObjectPtr(MAKEMAGICPTR(1, 1)), ObjectPtr(gVarFrame));

  // The inheritance frame is a copy of the template, so the template stays as the ROM has it.
  EXPECT_NE(ObjectPtr(gInheritanceFrame), ObjectPtr(Rinitialinheritanceframe));
  EXPECT_EQ(SlotNamed(gInheritanceFrame, "protoThing"), RSSYMframe);
  EXPECT_EQ(SlotNamed(gVarFrame, "classes"), gInheritanceFrame);

  EXPECT_EQ(SlotNamed(gFunctionFrame, "romFunction"), MAKEINT(5));
  EXPECT_EQ(SlotNamed(gVarFrame, "functions"), gFunctionFrame);
  EXPECT_EQ(gBootCalls, 1);
  EXPECT_EQ(VerifyHeap(gHeap, false), "");
}

TEST_F(BootScriptsTest, TheScriptFunctionRunsTheStartUpScripts) {
  Rbootruninitscripts = Native(CountingBoot);
  EXPECT_EQ(FRunInitScripts(gNoRef), NILREF);
  EXPECT_EQ(gBootCalls, 1);

  // Its row binds it, and without ROM objects it becomes a global function.
  RegisterScriptBootNatives();
  const ROMNativeEntry* row = nullptr;
  for (long k = 0; k < gROMNativeCount; ++k) {
    if (std::string(gROMNativeEntries[k].name) == "RunInitScripts") row = &gROMNativeEntries[k];
  }
  ASSERT_NE(row, nullptr);
  long argCount = -1;
  EXPECT_EQ(ResolveNativeFunction(row->identifier, &argCount), reinterpret_cast<void*>(FRunInitScripts));
  EXPECT_EQ(argCount, 0);
  InstallHostNatives();
  EXPECT_TRUE(IsNativeFunction(SlotNamed(gFunctionFrame, "RunInitScripts")));
}

}  // namespace
