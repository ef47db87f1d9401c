// The test agent in a booted world: it starts as the task world 'tagt', its global reporter's lines
// reach it through its port from the test's task, and a manager takes them from the queue oldest first
// with the status lines and the frame's duration on the simulated clock; a test script part arrives in
// a package; the agent's fork serves it while it waits for the local manager.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "interpreter/NativeBinding.h"
#include "kernel/AppWorld.h"
#include "kernel/Boot.h"
#include "kernel/NameServer.h"
#include "kernel/UserTasks.h"
#include "kernel/UserTime.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "packages/PackageClient.h"
#include "packages/PackageManager.h"
#include "system/testing/TestAgent.h"
#include "system/testing/TestHooks.h"
#include "system/testing/TestScriptFunctions.h"
#include "tests/packages/FramesPartBuilder.h"
#include "tests/packages/PackageBuilder.h"
#include "tests/support/KernelTestHost.h"
#include "tests/support/views/ViewTestHost.h"

namespace test_agent_booted_test {
namespace {

void FixedClockText(char* timeText, char* dateText, long) {
  std::strcpy(timeText, "9:00");
  std::strcpy(dateText, "1/2/2027");
}

// Each line of the queue, with its line ends shown as "|".
void TraceQueue() {
  std::string text;
  unsigned long tag = 0;
  while (gTestAgentMessageQueue != nullptr && gTestAgentMessageQueue->Take(&text, &tag)) {
    for (char& c : text)
      if (c == '\r') c = '|';
    if (text.rfind("TestAgent MSG\tTotalSystemFree=", 0) == 0) text = "TestAgent MSG\tTotalSystemFree=...|";
    const char name[5] = {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16),
                          static_cast<char>(tag >> 8), static_cast<char>(tag), 0};
    KernelTrace("%s %s", name, text.c_str());
  }
}

TEST(TestAgentBooted, ReportLinesReachTheQueueInOrderWithStatusLinesAndDurations) {
  BootedWorldOptions options;
  options.seconds = 120;
  KernelWorldResult result = RunBootedWorld(
      [] {
        gTestClockTextHook = FixedClockText;
        KernelCheck(InitTestAgent() == 0, "the agent started");
        TUNameServer names;
        unsigned long port = 0, spec = 0;
        KernelCheck(names.Lookup("tagt", "TUPort", &port, &spec) == 0 && port != 0, "tagt registered");
        KernelCheck(InitTestAgent() == 0, "a second start finds it running");
        TTestReporter* reporter = gTestReporter;
        KernelCheck(reporter != nullptr, "the global reporter");
        if (reporter == nullptr) return;
        reporter->AgentReportStatus(kStatusFrameStarted, "frame");
        reporter->TestReportError("went wrong", "case", -5);
        reporter->TestReportMessage("note", nullptr);
        Sleep(250 * kMilliseconds);
        reporter->AgentReportStatus(kStatusFrameFinished, "frame");
        KernelTrace("state %ld", gTestAgent != nullptr ? gTestAgent->fState : -1);
        TraceQueue();
      },
      options);
  EXPECT_EQ(result.failures, std::vector<std::string>{});
  std::vector<std::string> lines;
  for (const std::string& line : result.trace)
    if (line.find("main: main") == std::string::npos && line.find("the run ended") == std::string::npos)
      lines.push_back(line.substr(line.find("main: ") != std::string::npos ? line.find("main: ") + 6 : 0));
  const std::vector<std::string> expected = {
      "state 2",
      "amsg ....................|TestAgent MSG: test frame started in velt at 9:00, 1/2/2027|",
      "amsg TestAgent MSG\tTotalSystemFree=...|",
      "terr Test Case ERR: -5\tcase\twent wrong|",
      "tmsg Test Case MSG: note|",
      "amsg TestAgent MSG\tTotalSystemFree=...|",
      "amsg TestAgent MSG: test frame finished at 9:00, 1/2/2027|.....1 errors reported, 1 errors "
      "logged|     duration= 250 ms, task duration= 250 ms|",
  };
  // With no tested task named by a connect block, the task time is the global time.
  EXPECT_EQ(lines, expected) << result.errors;
}

// ----- A test script part installed from a package and run through the script functions, with a local
// test manager -----

constexpr unsigned long kRunEventId = AEventCode("run ");
std::function<void()> gStep;

// The objects of a script value laid out in a frames part: frames, arrays of any class, symbols,
// binaries (their bytes as they are, so no strings) and immediates as their words.
RunValue PartValue(TFramesPartBuilder& builder, const RefVar& value) {
  if (!ISPTR(value.Get())) return Lit(static_cast<uint32_t>(value.Get()));
  if (IsSymbol(value)) return Obj(builder.Symbol(SymbolName(value.Get())));
  if (IsFrame(value)) {
    RefVar tags(CollectFrameTags(value));
    std::vector<std::pair<std::string, RunValue>> slots;
    for (long k = 0; k < Length(tags); ++k) {
      RefVar slot(Slots(value.Get())[k]);
      slots.emplace_back(SymbolName(Slots(tags.Get())[k]), PartValue(builder, slot));
    }
    return Obj(builder.Frame(slots));
  }
  RefVar objectClass(ClassOf(value));
  RunValue classValue = PartValue(builder, objectClass);
  if (IsArray(value)) {
    std::vector<RunValue> slots;
    for (long k = 0; k < Length(value); ++k) {
      RefVar slot(Slots(value.Get())[k]);
      slots.push_back(PartValue(builder, slot));
    }
    return Obj(builder.ArrayOfClass(classValue, slots));
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(BinaryData(value.Get()));
  return Obj(builder.Binary(0x40, classValue, std::vector<uint8_t>(bytes, bytes + Length(value))));
}

// A package whose one part, of type 'tsps' (a frames part its handler is told of), is the test script
// part {testScript: script} (its slot marks it runnable and is the method run).
std::vector<uint8_t> TestScriptPackage(const RefVar& script) {
  TFramesPartBuilder builder;
  RunValue method = PartValue(builder, script);
  builder.SetTop(builder.Frame({{"testScript", method}}));
  TestPackage package;
  package.name = u"agent:TEST";
  TestPart part;
  part.data = builder.Build();
  part.type = TestCode("tsps");
  part.flags = 0x81;
  package.parts = {part};
  // The run's pointers are made for the offset at which it lands in the image.
  BuiltPackage first = BuildPackage(package);
  package.parts[0].data =
      builder.Build(static_cast<uint32_t>(first.directorySize + first.relocationSize + first.partOffsets[0]));
  return BuildPackage(package).bytes;
}
std::vector<uint8_t> gScriptPackage;

// The stand-in main world: its port is registered as 'velt'; a 'run ' event runs the next step in it.
class RunHandler : public TAEventHandler {
 public:
  void AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent*) override {
    if (gStep) gStep();
  }
};
class StandInVeltWorld : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(StandInVeltWorld); }
  long MainConstructor() override {
    if (long result = TAppWorld::MainConstructor()) return result;
    auto* handler = new RunHandler;
    return handler->Init(kRunEventId, kSystemEventClass);
  }
};

void RunInVelt(unsigned long port, std::function<void()> step) {
  gStep = std::move(step);
  TAEvent event;
  event.fEventID = kRunEventId;
  TUPort velt(port);
  KernelCheck(velt.SendGoo(1, 0, &event, sizeof event, 0) == 0, "step sent");
  velt.DetachId();
}

class TestAgentBootedScripts : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    RegisterTestAgentNatives();
    InstallHostNatives();
    RefVar globals(gVarFrame);
    SetSlot(globals, "vars", globals);
  }
};

TEST_F(TestAgentBootedScripts, ATestScriptPartReportsAndTheLocalManagerFetchesTheLinesInOrder) {
  RefVar manager(Evaluate("vars.manager := {done: [], "
                          "testMgrFrameDoneScript: func() AddArraySlot(done, 'frameDone), "
                          "testMgrCaseDoneScript: func() AddArraySlot(done, 'caseDone)}"));
  Evaluate(
      "DefGlobalFn('PartBody, func() begin TestReportError(\"went wrong\"); "
      "TestReportMessage(\"a note\") end)");
  // The part's method calls a global function of the world, so that its code holds no strings.
  gScriptPackage = TestScriptPackage(RefVar(Evaluate("func() PartBody()")));
  // The real package manager, which hands the part to the 'tsps' handler in the world that activated
  // the agent.
  long (*start)(unsigned long) = gPackageManagerStart;
  gPackageManagerStart = InitializePackageManagerWorld;
  BootedWorldOptions options;
  options.seconds = 120;
  KernelWorldResult result = RunBootedWorld(
      [] {
        gTestClockTextHook = FixedClockText;
        StandInVeltWorld velt;
        KernelCheck(velt.Init(AEventCode("velt"), true, 256 * 1024) == 0, "main world started");
        TUNameServer names;
        unsigned long port = 0, spec = 0;
        KernelCheck(names.Lookup("velt", "TUPort", &port, &spec) == 0, "velt registered");
        RunInVelt(port, [] {
          RefVar managerFrame(GetFrameSlotRef(gVarFrame, RefVar(Intern("manager"))));
          FActivateTestAgent(managerFrame, RefVar(MakeString("*")), RefVar(NILREF));
          KernelTrace("reporter %s", gTestReporter != nullptr ? "made" : "missing");
        });
        Sleep(100 * kMilliseconds);
        unsigned long id = 0;
        const long installed = InstallPackage(reinterpret_cast<char*>(gScriptPackage.data()),
                                              SourceType{1, 0}, &id, nullptr, nullptr);
        KernelTrace("installed %ld, part %s", installed,
                    gTestScriptPartFrame != nullptr ? "kept" : "missing");
        RunInVelt(port, [] { FTestMStartTestFrame(gNoRef, RefVar(MakeString("frame")), RefVar(NILREF)); });
        Sleep(100 * kMilliseconds);
        RunInVelt(port, [] {
          for (;;) {
            RefVar line(FTestMGetReportMsg(gNoRef));
            if (ISNIL(line.Get())) break;
            std::string text;
            for (const UniChar* c = GetCString(line); *c != 0; ++c) text += *c == '\r' ? '|' : static_cast<char>(*c);
            if (text.rfind("TestAgent MSG\tTotalSystemFree=", 0) == 0) text = "TestAgent MSG\tTotalSystemFree=...|";
            KernelTrace("%s", text.c_str());
          }
          RefVar done(GetFrameSlotRef(RefVar(GetFrameSlotRef(gVarFrame, RefVar(Intern("manager")))),
                                      RefVar(Intern("done"))));
          KernelTrace("manager heard %ld", Length(done));
          KernelTrace("part %s", gTestScriptPartFrame == nullptr ? "released" : "kept");
        });
        Sleep(100 * kMilliseconds);
      },
      options);
  gPackageManagerStart = start;
  EXPECT_EQ(result.failures, std::vector<std::string>{});
  std::vector<std::string> lines;
  for (const std::string& line : result.trace)
    if (line.find("main: main") == std::string::npos && line.find("the run ended") == std::string::npos)
      lines.push_back(line.substr(line.find(": ") <= 4 ? line.find(": ") + 2 : 0));  // without "velt: "
  const std::vector<std::string> expected = {
      "reporter made",
      "installed 0, part kept",
      "....................|TestAgent MSG: test frame started in velt at 9:00, 1/2/2027|",
      "TestAgent MSG\tTotalSystemFree=...|",
      "Test Case ERR: \twent wrong|",
      "Test Case MSG: a note|",
      "TestAgent MSG\tTotalSystemFree=...|",
      "TestAgent MSG: test frame finished at 9:00, 1/2/2027|.....1 errors reported, 1 errors logged|"
      "     duration= 0 ms, task duration= 0 ms|",
      "manager heard 1",
      "part released",
  };
  EXPECT_EQ(lines, expected) << result.errors;
}

// A data file that the local manager reads for another reporter: the agent asks the manager's world
// and waits, while its fork takes the line that the manager's script reports meanwhile.
TEST_F(TestAgentBootedScripts, TheAgentsForkTakesLinesWhileTheAgentWaitsForTheLocalManager) {
  RefVar manager(
      Evaluate("vars.manager := {testMgrReadDataFile: func(name, id, size) begin "
               "TestReportMessage(name); MakeBinary(size + id, 'data) end}"));
  BootedWorldOptions options;
  options.seconds = 120;
  KernelWorldResult result = RunBootedWorld(
      [] {
        gTestClockTextHook = FixedClockText;
        StandInVeltWorld velt;
        KernelCheck(velt.Init(AEventCode("velt"), true, 256 * 1024) == 0, "main world started");
        TUNameServer names;
        unsigned long port = 0, spec = 0;
        KernelCheck(names.Lookup("velt", "TUPort", &port, &spec) == 0, "velt registered");
        RunInVelt(port, [] {
          RefVar managerFrame(GetFrameSlotRef(gVarFrame, RefVar(Intern("manager"))));
          FActivateTestAgent(managerFrame, RefVar(MakeString("*")), RefVar(NILREF));
        });
        Sleep(100 * kMilliseconds);
        unsigned long agentPort = 0;
        KernelCheck(names.Lookup("tagt", "TUPort", &agentPort, &spec) == 0, "tagt registered");
        TTestReporter reporter(agentPort);
        unsigned long size = 6;
        char* data = nullptr;
        const long read = reporter.TestReadDataFile("data.bin", 4, &size, &data);
        KernelTrace("read %ld, %lu bytes", read, size);
        delete[] data;
        RunInVelt(port, [] {
          for (;;) {
            RefVar line(FTestMGetReportMsg(gNoRef));
            if (ISNIL(line.Get())) break;
            std::string text;
            for (const UniChar* c = GetCString(line); *c != 0; ++c)
              text += *c == '\r' ? '|' : static_cast<char>(*c);
            KernelTrace("%s", text.c_str());
          }
        });
        Sleep(100 * kMilliseconds);
        KernelTrace("forked %s", gTestAgent != nullptr && !gTestAgent->IsMain() ? "yes" : "no");
      },
      options);
  EXPECT_EQ(result.failures, std::vector<std::string>{});
  std::vector<std::string> lines;
  for (const std::string& line : result.trace)
    if (line.find("main: main") == std::string::npos && line.find("the run ended") == std::string::npos)
      lines.push_back(line.substr(line.find(": ") <= 4 ? line.find(": ") + 2 : 0));
  const std::vector<std::string> expected = {
      "read 0, 10 bytes",
      "Test Case MSG: data.bin|",
      "forked yes",
  };
  EXPECT_EQ(lines, expected) << result.errors;
}

}  // namespace
}  // namespace test_agent_booted_test
