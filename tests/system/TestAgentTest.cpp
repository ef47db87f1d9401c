// The test agent's reporters and its event handling without tasks: every report line's exact form, the
// status texts with their error counts, the queue and its tags, the test state machine and frame
// durations on the simulated clock, the bounded parsing of name and argument strings and connect
// blocks, and the test script functions' argument words and their behaviour without an agent.
#include "system/testing/TestAgent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/RomBugs.h"
#include "graphics/GrafPorts.h"
#include "interpreter/Functions.h"
#include "interpreter/NativeBinding.h"
#include "kernel/host/HostMachine.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "recognition/framework/HostTablet.h"
#include "recognition/framework/StrokeCentral.h"
#include "recognition/framework/WordReplay.h"
#include "recognition/framework/WordReplayDomain.h"
#include "system/StrokeJournal.h"
#include "system/WordReplayHooks.h"
#include "system/testing/TestHooks.h"
#include "system/testing/TestScriptFunctions.h"
#include "tests/support/views/ViewTestHost.h"

namespace test_agent_test {
namespace {

// One delivered event as the tests compare it. The defaulted equality lets a whole list of events
// be checked with a single EXPECT_EQ, so a wrong kind, value or order fails along with wrong text.
struct Sent {
  unsigned long kind;
  unsigned long value;
  std::string text;
  bool operator==(const Sent&) const = default;
};

// A reporter whose lines go to a list, and on to an agent when one is given.
class RecordingReporter : public TTestReporter {
 public:
  // Port 0 is enough because Deliver is overridden below: lines end in the list and are not sent
  // to a port.
  RecordingReporter() : TTestReporter(0) {}
  std::vector<Sent> sent;
  TTestAgent* agent = nullptr;

 protected:
  // Takes the place of sending to the agent's port. The text is measured with a bound of 240, so
  // an event without a terminator is still read within that limit. A given agent handles the event
  // at once, in the same call and with no message token, so its state can be checked right after
  // the report returns.
  long Deliver(TTestAgentEvent* event) override {
    sent.push_back({event->fKind, event->fValue, std::string(event->fText, strnlen(event->fText, 240))});
    if (agent != nullptr) agent->HandleEvent(nullptr, event);
    return 0;
  }
};

// Constant texts make the status lines comparable as whole strings; the time passed in is ignored.
void FixedClock(char* timeText, char* dateText, long) {
  std::strcpy(timeText, "10:20");
  std::strcpy(dateText, "12/15/2026");
}

// The fixture owns a recording reporter but does not make it the global one. Tests of script
// functions that report through gTestReporter must set that pointer themselves, and tests that
// want queue or state effects must also give the reporter an agent.
class TestAgentTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    RegisterTestAgentNatives();
    InstallHostNatives();
    gTestClockTextHook = FixedClock;
    unsetenv("VELTOR_ROM_BUGS");
    // The ROM behaviour setting is remembered once it has been looked up. Writing -1 forgets it,
    // so the variable is consulted again; without this a test would inherit the choice of an
    // earlier one.
    RomBugFixedState() = -1;
  }
  // The globals may point at the fixture's reporter or at a queue local to the test body, and
  // neither outlives the test, so they are cleared before the next one runs.
  void TearDown() override {
    gTestClockTextHook = nullptr;
    gTestReporter = nullptr;
    gTestReporterForVelt = nullptr;
    gTestAgentMessageQueue = nullptr;
    unsetenv("VELTOR_ROM_BUGS");
    RomBugFixedState() = -1;
    ViewTest::TearDown();
  }
  // Takes lines until the queue reports that it is empty, so a second call returns only what was
  // queued in between. When tags are wanted, tags[k] belongs to line k.
  static std::vector<std::string> Drain(TMessageQueue& queue, std::vector<unsigned long>* tags = nullptr) {
    std::vector<std::string> out;
    std::string text;
    unsigned long tag = 0;
    while (queue.Take(&text, &tag)) {
      out.push_back(text);
      if (tags != nullptr) tags->push_back(tag);
    }
    return out;
  }
  RecordingReporter fReporter;
};

TEST_F(TestAgentTest, ErrorAndMessageLinesHaveTheirExactForms) {
  fReporter.TestReportError("bad", "case1", -7);
  fReporter.TestReportError("bad", nullptr, -7);
  // Error number 0 leaves the number blank but keeps its tab, unlike -7 in the lines above.
  fReporter.TestReportError("bad", nullptr, 0);
  fReporter.TestReportMessage("hello", "case1");
  fReporter.TestReportMessage("hello", "");
  fReporter.TestReportErrorValues("vals", "c", 10, 255);
  // The hexadecimal form shows the value as an unsigned long, so -1 becomes sixteen f digits where
  // long has 64 bits.
  fReporter.TestReportErrorValues("vals", nullptr, -1, 2);
  fReporter.AgentReportError("failed", "name", 3);
  // The first argument picks the stream: 2 goes out as a message (kind 3), 1 as an error (kind 4).
  // The text is sent as formatted, with no prefix or line end added.
  fReporter.TestFPrintf(2, "n=%d", 5);
  fReporter.TestFPrintf(1, "e=%s", "x");
  fReporter.TestFlushReportQueue();
  const std::vector<Sent> expected = {
      {4, 0, "Test Case ERR: -7\tcase1\tbad\r"},
      {4, 0, "Test Case ERR: -7\tbad\r"},
      {4, 0, "Test Case ERR: \tbad\r"},
      {3, 0, "Test Case MSG: case1\thello\r"},
      {3, 0, "Test Case MSG: hello\r"},
      {4, 0, "Test Case ERR: c\tvals\r               got: 10 (0xa), expect 255 (0xff)\r"},
      {4, 0, "Test Case ERR: \tvals\r               got: -1 (0xffffffffffffffff), expect 2 (0x2)\r"},
      {2, 0, "TestAgent ERR\t3\tname\tfailed\r"},
      {3, 0, "n=5"},
      {4, 0, "e=x"},
      {10, 0, ""},
  };
  EXPECT_EQ(fReporter.sent, expected);
  // Three plain errors, two value errors, one agent error and the print to stream 1 make 7.
  // Messages and the flush do not count.
  EXPECT_EQ(fReporter.fErrorCount, 7);
}

TEST_F(TestAgentTest, TheWordReplayReportsThroughTheReporterTheJournalExports) {
  // InstallJournalHooks writes into global hook tables, so the earlier stroke and idle hooks are
  // kept here and put back at the end; otherwise later tests would run with the journal attached.
  const TStrokeCentralHooks savedStrokeHooks = gStrokeCentralHooks;
  void (*savedIdle)() = gJournalAgentIdleHook;
  InstallJournalHooks();
  EXPECT_EQ(gReplayStdioHooks.on, StdioOn);
  EXPECT_EQ(gReplayStdioHooks.off, StdioOff);
  // The journal reaches the recognition framework's replay; without a controller none starts.
  ReplayLabel label{0x57524543, 1, {'a', 0}};
  EXPECT_EQ(WordReplayStart(&label, 1), -10007);
  EXPECT_EQ(WordReplayStart(&label, -1), -10007);
  EXPECT_FALSE(WordReplayBusy());
  EXPECT_EQ(WordReplayMade(), 0);
  ExportReporter(&fReporter);
  ReporterPrintf("%s", "4\t1\tW\r");
  // Exporting null disconnects the reporter again, which is why the next print must not appear in
  // the list.
  ExportReporter(nullptr);
  ReporterPrintf("%s", "not sent");
  const std::vector<Sent> expected = {{3, 0, "4\t1\tW\r"}};
  EXPECT_EQ(fReporter.sent, expected);
  gWordReplayHooks = {};
  gReplayStdioHooks = {};
  gStrokeCentralHooks = savedStrokeHooks;
  gJournalAgentIdleHook = savedIdle;
}

TEST_F(TestAgentTest, TheValuesLineIsEmptyUnderTheRomsBehaviourWithoutACaseName) {
  setenv("VELTOR_ROM_BUGS", "1", 1);
  // The fixture has already reset the remembered setting, but it has to be forgotten again after
  // setenv for the new value to count.
  RomBugFixedState() = -1;
  fReporter.TestReportErrorValues("vals", nullptr, 1, 2);
  ASSERT_EQ(fReporter.sent.size(), 1u);
  // The second line, which normally carries the got and expected values, comes out empty here,
  // leaving two line ends in a row.
  EXPECT_EQ(fReporter.sent[0].text, "Test Case ERR: \tvals\r\r");
}

TEST_F(TestAgentTest, MessagesAreCutTo200CharactersAndEventsTo240Bytes) {
  const std::string longText(250, 'x');
  fReporter.TestReportError(longText.c_str(), nullptr, 0);
  ASSERT_EQ(fReporter.sent.size(), 1u);
  EXPECT_EQ(fReporter.sent[0].text, "Test Case ERR: \t" + std::string(200, 'x') + "\r");
  fReporter.TestReportError(longText.c_str(), std::string(60, 'c').c_str(), 1);
  // Uncut, the line would have 279 characters: 17 for the prefix, number and tab, 61 for the case
  // name and its tab, 200 for the cut message and 1 for the line end. The event keeps 239 and a
  // terminator, so the closing line end is lost too.
  EXPECT_EQ(fReporter.sent[1].text.size(), 239u);
}

TEST_F(TestAgentTest, StatusLinesCountErrorsAndReportMemory) {
  fReporter.AgentReportStatus(kStatusFrameStarted, "frame");
  for (int k = 0; k < 25; ++k)
    fReporter.TestReportError("e", nullptr, 0);
  fReporter.AgentReportStatus(kStatusFrameFinished, "frame");
  fReporter.AgentReportStatus(kStatusCaseStartedTask, "t");
  // A started status sends its line and then the memory line; a finished one sends memory first.
  // With 25 errors between them, the finished pair sits at indexes 27 and 28 and the second start
  // at 29.
  ASSERT_EQ(fReporter.sent.size(), 1u + 1u + 25u + 2u + 2u);
  EXPECT_EQ(
      fReporter.sent[0],
      (Sent{5, 2, "....................\rTestAgent MSG: test frame started in velt at 10:20, 12/15/2026\r"}));
  EXPECT_EQ(fReporter.sent[1].kind, 1u);
  EXPECT_EQ(fReporter.sent[1].text.rfind("TestAgent MSG\tTotalSystemFree=", 0), 0u);
  EXPECT_EQ(fReporter.sent[27].kind, 1u);  // the memory line before the finished line
  // The logged figure stops at 20 although all 25 error lines were delivered, as the size check
  // above shows.
  EXPECT_EQ(fReporter.sent[28], (Sent{5, 4,
                                      "TestAgent MSG: test frame finished at 10:20, 12/15/2026\r"
                                      ".....25 errors reported, 20 errors logged\r"}));
  EXPECT_EQ(fReporter.sent[29].text,
            "....................\rTestAgent MSG: test t started in ttsk at 10:20, 12/15/2026\r");
  EXPECT_EQ(fReporter.fErrorCount, 0);
}

TEST_F(TestAgentTest, TheAgentQueuesLinesUnderTheirTagsAndFollowsTheTestState) {
  TTestAgent agent;
  TMessageQueue queue;
  agent.fQueue = &queue;
  fReporter.agent = &agent;
  // On the simulated clock, time moves here only through HostAdvanceClock, so the duration is
  // exact.
  HostUseRealClock(false);
  fReporter.TestReportMessage("m", nullptr);
  fReporter.TestReportError("e", nullptr, 0);
  fReporter.AgentReportError("a", "n", 1);
  fReporter.ReportMemoryInfo();
  std::vector<unsigned long> tags;
  std::vector<std::string> lines = Drain(queue, &tags);
  EXPECT_EQ(tags, (std::vector<unsigned long>{AEventCode("tmsg"), AEventCode("terr"), AEventCode("aerr"),
                                              AEventCode("amsg")}));
  // Status 7 moves 1 to 5; a finished frame in 5 moves to 4; started lines are queued as they are.
  fReporter.AgentReportStatusBytes(kStatusCaseOptions, "1", 2);
  EXPECT_EQ(agent.fState, 5);
  EXPECT_TRUE(agent.fAgentReporting);
  fReporter.AgentReportStatus(kStatusFrameStarted, "f");
  // The clock runs at 3686400 units a second, so 5529600 units give the 1500 ms expected below.
  HostAdvanceClock(3 * 3686400 / 2);  // 1.5 seconds
  fReporter.AgentReportStatus(kStatusFrameFinished, "f");
  EXPECT_EQ(agent.fState, 4);
  lines = Drain(queue);
  // The options status changed the state but queued no line, so only the two frame statuses and
  // their memory lines are here.
  ASSERT_EQ(lines.size(), 4u);  // started, memory, memory, finished
  EXPECT_NE(lines[3].find("     duration= 1500 ms, task duration= "), std::string::npos) << lines[3];
  // From state 4 a finished case leads to 2. Options "0" then lead from 2 back to 4 and turn agent
  // reporting off, and a reported case ends in 2 as well.
  fReporter.AgentReportStatus(kStatusCaseFinished, "c");
  EXPECT_EQ(agent.fState, 2);
  fReporter.AgentReportStatusBytes(kStatusCaseOptions, "0", 2);
  EXPECT_EQ(agent.fState, 4);
  EXPECT_FALSE(agent.fAgentReporting);
  fReporter.AgentReportStatus(kStatusCaseReported, "c");
  EXPECT_EQ(agent.fState, 2);
  HostUseRealClock(true);
}

TEST_F(TestAgentTest, NamesAndArgumentsWithSpacesSurviveTheirTripThroughTheAgent) {
  TTestAgent agent;
  TMessageQueue queue;
  agent.fQueue = &queue;
  fReporter.agent = &agent;
  gTestReporter = &fReporter;
  RefVar which(MAKEINT(2));
  RefVar first(MakeString("my test"));
  RefVar second(MakeString("a 'b c' \"d e\" f"));
  // The strings go from the script function through the global reporter to the agent as one event,
  // and are parsed on both sides. Spaces inside the name must therefore not be taken for the gap
  // between name and arguments.
  FTestMSetParameterString(gNoRef, which, first, second);
  EXPECT_STREQ(fReporter.fName, "my test");
  EXPECT_STREQ(fReporter.fArguments, "a 'b c' \"d e\" f");
  EXPECT_STREQ(agent.fFrameBuffer + 32, "my test");
  // Parameters are not report lines, so nothing may reach the manager's queue.
  EXPECT_EQ(queue.Count(), 0);
  // The argument words: quoted words run to the next mark of their kind.
  RefVar words(FTestGetParameterArray(gNoRef));
  // The name stays one word despite its space, and the arguments split into four: a, b c, d e and
  // f, without their quotes.
  ASSERT_EQ(Length(words), 5);
  const char* expected[] = {"my test", "a", "b c", "d e", "f"};
  for (long k = 0; k < 5; ++k) {
    RefVar word(GetArraySlotRef(words, k));
    std::string text;
    for (const UniChar* c = GetCString(word); *c != 0; ++c)
      text += static_cast<char>(*c);
    EXPECT_EQ(text, expected[k]);
  }
}

TEST_F(TestAgentTest, OverlongNameAndArgumentFieldsAreBounded) {
  char first[kTestNameSize];
  char second[kTestArgumentSize];
  long which = 0;
  std::string text = "2 " + std::string(200, 'n') + " " + std::string(400, 'a');
  // Both fields are longer than their buffers. The rest of the name must be skipped, not just cut,
  // or the second field would begin with leftover n characters.
  EXPECT_TRUE(ParseNameAndArguments(text.c_str(), &which, first, kTestNameSize, second, kTestArgumentSize));
  EXPECT_EQ(which, 2);
  EXPECT_EQ(std::string(first), std::string(kTestNameSize - 1, 'n'));
  EXPECT_EQ(std::string(second), std::string(kTestArgumentSize - 1, 'a'));
  // Parsing fails when the text does not begin with a number.
  EXPECT_FALSE(ParseNameAndArguments("x y", &which, first, kTestNameSize, second, kTestArgumentSize));
}

TEST_F(TestAgentTest, ConnectBlockNamesStopAtTheBlocksEnd) {
  char block[240];
  std::memset(block, 'z', sizeof block);  // no terminators anywhere
  UniChar manager[33], client[80];
  ReadConnectNames(block, 240, manager, 33, client, 80);
  // Each name is cut one short of its buffer, 32 of 33 and 79 of 80, which leaves room for the
  // terminator.
  EXPECT_EQ(Ustrlen(manager), 32);
  EXPECT_EQ(Ustrlen(client), 79);
  std::memset(block, 0, sizeof block);
  // The manager's name begins at byte 16 of the block; the zero bytes after it end the name, and
  // the client name stays empty.
  block[16] = '*';
  ReadConnectNames(block, 240, manager, 33, client, 80);
  EXPECT_EQ(manager[0], '*');
  EXPECT_EQ(manager[1], 0);
  EXPECT_EQ(client[0], 0);
}

TEST_F(TestAgentTest, WithoutAnAgentTheReportingFunctionsPrintAndTheOthersDoNothing) {
  RefVar text(MakeString("nobody listens"));
  EXPECT_EQ(FTestReportError(gNoRef, text), NILREF);
  EXPECT_EQ(FTestReportMessage(gNoRef, text), NILREF);
  // This one answers with an empty array instead of nil, so a script can loop over the result
  // unchecked.
  EXPECT_EQ(Length(RefVar(FTestGetParameterArray(gNoRef))), 0);
  EXPECT_EQ(FTestMGetReportMsg(gNoRef), NILREF);
  EXPECT_EQ(FTestReadTextFile(gNoRef, text, RefVar(MAKEINT(-1)), RefVar(MAKEINT(0))), NILREF);
  // The command-line program runs no tasks: the agent cannot start.
  EXPECT_EQ(FActivateTestAgent(gNoRef, RefVar(MakeString("*")), RefVar(NILREF)), NILREF);
  EXPECT_EQ(gTestReporter, nullptr);
}

TEST_F(TestAgentTest, TheQueueGivesLinesOldestFirst) {
  TMessageQueue queue;
  // The script function reads the global queue directly, so no agent is needed. Nil marks the
  // empty queue, and fetching loops stop on it.
  gTestAgentMessageQueue = &queue;
  queue.Add(AEventCode("amsg"), nullptr, "one");
  queue.Add(AEventCode("amsg"), nullptr, "two");
  RefVar first(FTestMGetReportMsg(gNoRef));
  RefVar second(FTestMGetReportMsg(gNoRef));
  EXPECT_EQ(GetCString(first)[0], 'o');
  EXPECT_EQ(GetCString(second)[0], 't');
  EXPECT_EQ(FTestMGetReportMsg(gNoRef), NILREF);
}

TEST_F(TestAgentTest, StartTestFrameWithAnIntegerSendsTheOptionsLowByte) {
  gTestReporter = &fReporter;
  FTestMStartTestFrame(gNoRef, RefVar(MakeString("f")), RefVar(MAKEINT(300)));
  ASSERT_EQ(fReporter.sent.size(), 1u);
  // 300 is 0x12C and its low byte 0x2C is 44, sent as decimal text under status 7, the case
  // options.
  EXPECT_EQ(fReporter.sent[0], (Sent{5, 7, "44"}));
  FTestMStartTestCase(gNoRef, RefVar(NILREF));
  FTestMStartTestCase(gNoRef, RefVar(TRUEREF));
  EXPECT_EQ(fReporter.sent[1].text, "0");
  EXPECT_EQ(fReporter.sent[2].text, "1");
}

TEST_F(TestAgentTest, ATestScriptPartThatThrowsIsReportedAndReleased) {
  gTestReporter = &fReporter;
  struct Case {
    const char* frame;
    const char* line;
  };
  // The error number and symbol are used when the exception carries a frame with an integer
  // errorCode. A symbol as errorCode, or a message exception, falls back to 0 and (unknown). A
  // missing slot is reported with an empty name.
  const Case cases[] = {
      {"{testscript: true, testScript: func() Throw('|evt.ex.fr.type;type.ref.frame|, "
       "{errorCode: -48406, symbol: 'wrongKind})}",
       "TestAgent ERR\t-48406\twrongKind\tTest script failed!! \r"},
      {"{testscript: true, testScript: func() Throw('|evt.ex.fr.type;type.ref.frame|, {errorCode: 'x})}",
       "TestAgent ERR\t0\t(unknown)\tTest script failed!! \r"},
      {"{testscript: true, testScript: func() Throw('|evt.ex.msg|, \"words\")}",
       "TestAgent ERR\t0\t(unknown)\tTest script failed!! \r"},
      {"{notTheSlot: true}", "TestAgent ERR\t0\t\tCannot find testscript slot\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    fReporter.sent.clear();
    // RunTestScriptPart takes over this allocation and clears the pointer when it releases the
    // part.
    gTestScriptPartFrame = new RefStruct(Evaluate(c.frame));
    RunTestScriptPart();
    ASSERT_EQ(fReporter.sent.size(), 1u);
    EXPECT_EQ(fReporter.sent[0], (Sent{2, 0, c.line}));
    EXPECT_TRUE(gTestWillExit);
    EXPECT_EQ(gTestScriptPartFrame, nullptr);  // released: the test did not call TestWillCallExit
  }
  // A test script that says it will call TestExit keeps its part until then.
  gTestScriptPartFrame = new RefStruct(Evaluate("{testscript: true, testScript: func() TestWillCallExit()}"));
  RunTestScriptPart();
  // The list was not cleared after the loop, so the one entry is the last case's line and this run
  // added none.
  EXPECT_TRUE(fReporter.sent.size() == 1u);
  EXPECT_FALSE(gTestWillExit);
  ASSERT_NE(gTestScriptPartFrame, nullptr);
  // The part was kept for a later TestExit that does not come here, so the test frees it itself.
  delete gTestScriptPartFrame;
  gTestScriptPartFrame = nullptr;
}

// The port current while the local manager's script runs for a script event.
GrafPort* gPortSeen = nullptr;
// Registered with 0 arguments: the one parameter is the receiver.
Ref RecordPort(const RefVar&) {
  gPortSeen = GetCurrentPort();
  return NILREF;
}

TEST_F(TestAgentTest, ScriptEventsRunWithTheScreenPortAndPutTheCallersPortBack) {
  RefVar functions(gFunctionFrame);
  SetFrameSlot(functions, RefVar(Intern("RecordPort")),
               RefVar(MakeCFunction(RecordPort, 0, "records the current port")));
  gTestMgrAppContext = new RefStruct(Evaluate("{testMgrCaseDoneScript: func() RecordPort()}"));
  GrafPort* before = gCurrentPort;
  GrafPort other{};
  // A port that is neither the screen's nor the one current before, so the two checks below can
  // tell switching from restoring.
  SetPort(&other);
  TTestScriptEvent event;
  event.fKind = kScriptCaseDone;
  unsigned long size = sizeof event;
  TVeltTestScriptEventHandler handler;
  handler.AEHandlerProc(nullptr, &size, &event);
  EXPECT_EQ(gPortSeen, &gGrafPort);
  EXPECT_EQ(GetCurrentPort(), &other);
  // The other port is a local variable and must not stay current after the test returns.
  gCurrentPort = before;
  delete gTestMgrAppContext;
  gTestMgrAppContext = nullptr;
}

TEST_F(TestAgentTest, ADataFileIsReadWholeFromTheHost) {
  char path[] = "/tmp/veltor-test-data-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "abc", 3), 3);
  close(fd);
  unsigned long size = 0;
  char* data = nullptr;
  // With -1 the file comes from the host and the size is an output: it starts at 0 and still all 3
  // bytes arrive. The buffer belongs to the caller, who frees it with delete[].
  EXPECT_EQ(fReporter.TestReadDataFile(path, -1, &size, &data), 0);
  EXPECT_EQ(size, 3u);
  // The comparison relies on a terminator after the data, which the size of 3 does not count.
  EXPECT_STREQ(data, "abc");
  delete[] data;
  unlink(path);
  EXPECT_EQ(fReporter.TestReadDataFile("/nonexistent/file", -1, &size, &data), kTestDataFileUnopened);
}

}  // namespace
}  // namespace test_agent_test
