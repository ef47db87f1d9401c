// The booted system world in the kernel test host: the script world booted and the main world started
// as an embedding host does, then events posted to the world's port from the test's task, scripts run
// from another task, and the power manager's time-out when the world does not answer a power-off.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/CompilerEntry.h"
#include "interpreter/Functions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "kernel/AppWorld.h"
#include "kernel/GenericCalls.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTasks.h"
#include "kernel/UserTime.h"
#include "kernel/host/HostMachine.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "recognition/framework/Calibration.h"
#include "system/PowerManager.h"
#include "system/world/Notebook.h"
#include "system/world/RunScriptEvents.h"
#include "system/world/VeltEventHandler.h"
#include "system/world/VeltWorld.h"
#include "system/world/WorldErrors.h"
#include "tests/support/KernelTestHost.h"
#include "tool/DisplayStartup.h"
#include "tool/Pending.h"
#include "tool/ToolboxGlobals.h"
#include "views/classes/KeyEvents.h"
#include "views/core/RootView.h"

namespace velt_world_test {
namespace {

using Lines = std::vector<std::string>;

// The clock when the power switch was pressed.
long long gPressTime = 0;

// `WorldTrace(value)`: a trace line from the world's scripts (a symbol, string-free on purpose, an
// integer, NIL or TRUE).
Ref FWorldTrace(const RefVar&, const RefVar& value) {
  Ref v = value.Get();
  if (ISINT(v)) {
    KernelTrace("script %ld", static_cast<long>(RINT(v)));
  } else if (IsSymbol(v)) {
    KernelTrace("script %s", SymbolName(v));
  } else {
    KernelTrace("script %s", ISNIL(v) ? "NIL" : "non-nil");
  }
  return NILREF;
}

// `BlockWorld(milliseconds)`: the world's task waits that long.
Ref FBlockWorld(const RefVar&, const RefVar& milliseconds) {
  Sleep(static_cast<unsigned long>(RINT(milliseconds.Get())) * kMilliseconds);
  return NILREF;
}

// `ForkTwice()`: makes two forks of the running world and traces the numbers of every interpreter
// besides the running one, counted from the running one's.
Ref FForkTwice(const RefVar&) {
  auto* world = dynamic_cast<TVeltWorld*>(GetForkWorld());
  if (world == nullptr) return NILREF;
  long mainNumber = gInterpreter->id;
  KernelTrace("forks made: %ld %ld", world->Fork(new TVeltWorld), world->Fork(new TVeltWorld));
  // The forks make their globals as they start.
  Sleep(10 * kMilliseconds);
  std::vector<long> numbers;
  for (TInterpreter* interpreter = gInterpreterList; interpreter != nullptr; interpreter = interpreter->next)
    if (interpreter != gInterpreter) numbers.push_back(interpreter->id - mainNumber);
  std::sort(numbers.begin(), numbers.end());
  std::string text;
  for (long number : numbers)
    text += " " + std::to_string(number);
  KernelTrace("fork interpreters:%s", text.c_str());
  return NILREF;
}

const char* gSetupSource = nullptr;
// A boot script file that the world compiles and runs itself, in place of the setup source.
const char* gBootFile = nullptr;

bool RunSetupScript() {
  RefVar functions(gFunctionFrame);
  SetFrameSlot(functions, RefVar(Intern("WorldTrace")), RefVar(MakeCFunction(FWorldTrace, 1, nullptr)));
  SetFrameSlot(functions, RefVar(Intern("BlockWorld")), RefVar(MakeCFunction(FBlockWorld, 1, nullptr)));
  SetFrameSlot(functions, RefVar(Intern("ForkTwice")), RefVar(MakeCFunction(FForkTwice, 0, nullptr)));
  if (gSetupSource == nullptr) return false;
  TExceptionHandler handler;
  Exception* caught = handler.Run([] {
    RefVar receiver(CompileScriptFunction(gSetupSource));
    if (gRootView != nullptr && IsFrame(receiver)) {
      // Each slot of the answer becomes a variable of the root view.
      RefVar tags(Intern("receiver"));
      gRootView->SetContextSlot(tags, receiver);
    }
  });
  if (caught != nullptr) KernelTrace("setup failed: %s", caught->name);
  return caught != nullptr;
}

// Boots the script world in the test's task and starts the main world; answers once it runs.
void BootWorld(const char* setup) {
  gSetupSource = setup;
  gVeltHostServices.registerAllNatives = [] {
    RegisterAllNatives();
    InitToolboxGlobals();
  };
  gVeltHostServices.startDisplay = [](long width, long height, long depth) {
    HostStartDisplay(width, height, depth);
  };
  gVeltHostServices.initViewToolbox = HostInitViewToolbox;
  gVeltHostServices.runBootScript = gBootFile != nullptr ? nullptr : RunSetupScript;
  gVeltBootTestScript = gBootFile;
  gVeltHostBoot = [] {};
  gVeltHostBeforeCalibration = [] { gInkerCalibrated = 1; };
  gParseStringHook = ParseString;
  HostConfigureVeltWorld(VELTOR_ROMSRC_OBJECTS_FILE, 4 * 1024 * 1024, 320, 480, 1);
  HostBootVeltWorld();
  TVeltWorld world;
  KernelCheck(world.Init(kVeltWorldName, true, kVeltWorldStackSize) == 0, "the world started");
  for (int k = 0; k < 100 && !gVeltIsAliveAndWell; ++k)
    Sleep(100 * kMilliseconds);
  KernelCheck(gVeltIsAliveAndWell, "the world is alive");
  KernelCheck(gVeltPort != 0, "the world has a port");
}

// Sends an event to the world and waits for its reply; answers the send's result.
long SendToWorld(TAEvent* event, unsigned long size, unsigned long* replySize) {
  TUPort velt(gVeltPort);
  long result =
      velt.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, replySize, event, size, 0, 0, 0, event, size);
  velt.DetachId();
  return result;
}

Lines WithoutBootLines(const KernelWorldResult& result) {
  Lines lines;
  for (const std::string& line : result.trace)
    if (line != "main: main" && line != "the run ended") lines.push_back(line);
  return lines;
}

struct DispatchCase {
  const char* code;
  unsigned long word3;  // the payload's first word
  Lines trace;          // what the world's scripts recorded
};

TEST(VeltWorld, EachEventCodeIsAnsweredAndActedOn) {
  const std::vector<DispatchCase> cases = {
      {"bats", 0, {"script BadBatteryAlert"}},
      {"dead", 0, {"script BadAdapterAlert"}},
      {"pwch", 0, {"script CallPowerStatusChangeFns"}},
      {"ic  ", 1, {"script AutoDock", "script connect", "script non-nil"}},
      {"ic  ", 0, {"script AutoDock", "script disconnect", "script NIL"}},
      {"idle", 0, {}},
      {"ext ", 0, {}},
      {"bklt", 0, {}},
      {"zzzz", 0, {}},
  };
  KernelWorldResult result = RunBootedWorld([&cases] {
    BootWorld(R"({dummy: 0, ok: begin
        functions.BadBatteryAlert := func() WorldTrace('BadBatteryAlert);
        functions.BadAdapterAlert := func() WorldTrace('BadAdapterAlert);
        functions.CallPowerStatusChangeFns := func() WorldTrace('CallPowerStatusChangeFns);
        functions.AutoDock := func(state, on) begin WorldTrace('AutoDock); WorldTrace(state); WorldTrace(on) end;
        true end})");
    for (const DispatchCase& c : cases) {
      struct {
        TVeltWorldEvent header;
        unsigned long word3;
      } event;
      event.header.fEventClass = kVeltWorldName;
      event.header.fEventID = kVeltIdleId;
      event.header.fCode = AEventCode(*reinterpret_cast<const char(*)[5]>(c.code));
      event.word3 = c.word3;
      unsigned long replySize = 0;
      Sleep(kMilliseconds);
      TTime before = gTickleTime;
      long sent = SendToWorld(&event.header, sizeof event, &replySize);
      KernelTrace("%s: sent %ld, reply %lu, tickled %d", c.code, sent, replySize,
                  static_cast<int>(before < gTickleTime));
    }
  });
  EXPECT_EQ(result.failures, Lines{});
  Lines expected;
  for (const DispatchCase& c : cases) {
    for (const std::string& line : c.trace)
      expected.push_back(line);
    bool tickles = std::strcmp(c.code, "ext ") == 0 || std::strcmp(c.code, "bklt") == 0;
    // Every event is answered with the event itself.
    expected.push_back(std::string(c.code) + ": sent 0, reply " +
                       std::to_string(sizeof(TVeltWorldEvent) + sizeof(long)) + ", tickled " +
                       (tickles ? "1" : "0"));
  }
  EXPECT_EQ(WithoutBootLines(result), expected) << result.errors;
}

TEST(VeltWorld, AKeyEventIsAnsweredWithTheKeyRepeatSettings) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(nullptr);
    KeyboardEvent event(kKeyDownEvent, 0);
    event.fEventClass = kVeltWorldName;
    event.fEventID = kVeltIdleId;
    event.fKind = kVeltEventKeyboard;
    unsigned long replySize = 0;
    long sent = SendToWorld(&event, sizeof event, &replySize);
    KernelTrace("sent %ld: %lu %ld %ld %ld %ld", sent, event.fKind, event.fType, event.fWord, event.fData,
                event.fKeyCount);
  });
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(WithoutBootLines(result), (Lines{"sent 0: 36 200 600 16 2500"})) << result.errors;
}

TEST(VeltWorld, AnExceptionInAnEventIsReportedAndTheWorldGoesOn) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({ok: begin
        functions.BadBatteryAlert := func() throw('|evt.ex.msg|, "bad");
        functions.CallPowerStatusChangeFns := func() WorldTrace(vars.lastexerror);
        true end})");
    for (unsigned long code : {kVeltEventBadBattery, kVeltEventPowerChange}) {
      TVeltWorldEvent event(code);
      event.fEventClass = kVeltWorldName;
      unsigned long replySize = 0;
      KernelTrace("sent %ld", SendToWorld(&event, sizeof event, &replySize));
    }
  });
  EXPECT_EQ(result.failures, Lines{});
  // The exception is reported (its error kept for scripts), and the next event is handled.
  EXPECT_EQ(WithoutBootLines(result), (Lines{"sent 0", "script -8007", "sent 0"})) << result.errors;
}

TEST(VeltWorld, RunScriptEventsFromAnotherTaskAnswerTheirResultOrError) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({Answer: func(data) 42,
                  Length: func(data) Length(data),
                  Words: func(data) "not a number",
                  Fail: func(data) throw('|evt.ex.fr.intrp;type.ref.frame|, {errorCode: -48001}),
                  FailMessage: func(data) throw('|evt.ex.msg|, "no")})");
    struct Call {
      const char* receiver;
      const char* message;
    };
    const char bytes[3] = {1, 2, 3};
    for (Call call : {Call{"receiver", "Answer"}, Call{"receiver", "Length"}, Call{"receiver", "Words"},
                      Call{"receiver", "Fail"}, Call{"receiver", "FailMessage"}, Call{"nobody", "Answer"}}) {
      long value = -1;
      long error = SendRunScriptEvent(call.receiver, call.message, bytes, sizeof bytes, &value);
      KernelTrace("%s: error %ld, result %ld", call.message, error, value);
    }
  });
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(WithoutBootLines(result),
            (Lines{"Answer: error 0, result 42", "Length: error 0, result 3", "Words: error 0, result 0",
                   "Fail: error -48001, result -1", "FailMessage: error -8007, result -1",
                   "Answer: error -48204, result -1"}))
      << result.errors;
}

// The world answers a power-off request at once and then runs its sleep script; a world busy with
// something else cannot answer, and the power manager forces the power off.
TEST(VeltWorld, AWorldThatCannotAnswerAPowerOffIsPoweredOffAfterTenSeconds) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({ok: begin AddDelayedCall(func() BlockWorld(20000), [], 1000); true end})");
    gHostResetHook = [] {
      KernelTrace("reset at %lld.%03lld", (ClockNow() - gPressTime) / kSeconds,
                  (ClockNow() - gPressTime) % kSeconds / kMilliseconds);
    };
    Sleep(2 * kSeconds);
    gPressTime = ClockNow();
    HostPowerSwitchPress(kPowerSwitchCode);
    Sleep(12 * kSeconds);
    KernelTrace("slept on");
  });
  EXPECT_EQ(WithoutBootLines(result), (Lines{"reset at 10.000", "slept on"})) << result.errors;
  EXPECT_NE(result.errors.find("[host] power off requested"), std::string::npos) << result.errors;
}

TEST(VeltWorld, AWorldAnsweringItsSleepScriptIsNotPoweredOff) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({ok: begin GetRoot().GotoSleep := func() WorldTrace('sleeping); true end})");
    gHostResetHook = [] { KernelTrace("reset"); };
    // The sleep script runs only more than a second after the world woke.
    Sleep(2 * kSeconds);
    HostPowerSwitchPress(kPowerSwitchCode);
    Sleep(12 * kSeconds);
    KernelTrace("not powered off");
  });
  EXPECT_EQ(WithoutBootLines(result), (Lines{"script sleeping", "not powered off"})) << result.errors;
}

TEST(VeltWorld, APowerOffWithinASecondOfWakingDoesNotRunTheSleepScript) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({ok: begin GetRoot().GotoSleep := func() WorldTrace('sleeping); true end})");
    gHostResetHook = [] { KernelTrace("reset"); };
    HostPowerSwitchPress(kPowerSwitchCode);
    Sleep(12 * kSeconds);
    KernelTrace("slept on");
  });
  EXPECT_EQ(WithoutBootLines(result), (Lines{"slept on"})) << result.errors;
}

TEST(VeltWorld, ABootScriptThatThrowsLeavesTheWorldAliveAndServing) {
  char path[] = "/tmp/velt-boot-script-XXXXXX";
  int descriptor = mkstemp(path);
  ASSERT_GE(descriptor, 0);
  const char script[] = "vars.bootRan := true;\nthrow('|evt.ex.msg|, \"boot script failed\");\n";
  ASSERT_EQ(write(descriptor, script, sizeof script - 1), static_cast<ssize_t>(sizeof script - 1));
  close(descriptor);
  gBootFile = path;
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(nullptr);
    TVeltWorldEvent event(kVeltEventPowerChange);
    unsigned long replySize = 0;
    KernelTrace("sent %ld, alive %d", SendToWorld(&event, sizeof event, &replySize),
                static_cast<int>(gVeltIsAliveAndWell));
  });
  gBootFile = nullptr;
  unlink(path);
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(WithoutBootLines(result), (Lines{"sent 0, alive 1"})) << result.errors;
}

TEST(VeltWorld, ForksGetTheInterpreterNumbersOneAndTwoAboveTheMainFork) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({ok: begin ForkTwice(); true end})");
    Sleep(kSeconds);
  });
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(WithoutBootLines(result), (Lines{"forks made: 0 0", "fork interpreters: 1 2"})) << result.errors;
}

TEST(VeltWorld, ARunScriptEventCutsLongNamesTo63Characters) {
  std::string name(70, 'n');
  TRunScriptEvent event(name.c_str(), "Message", nullptr, 0);
  EXPECT_EQ(std::string(event.fReceiverName), std::string(63, 'n'));
  EXPECT_EQ(std::string(event.fMessageName), "Message");
  EXPECT_EQ(sizeof event, 184u);
  EXPECT_EQ(event.fCode, kVeltEventRunScript);
}

}  // namespace
}  // namespace velt_world_test
