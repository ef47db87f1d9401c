// The test agent in a booted world: it starts as the task world 'tagt', its global reporter's lines
// reach it through its port from the test's task, and a manager takes them from the queue oldest first
// with the status lines and the frame's duration on the simulated clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/NameServer.h"
#include "kernel/UserTasks.h"
#include "kernel/UserTime.h"
#include "system/testing/TestAgent.h"
#include "system/testing/TestHooks.h"
#include "tests/support/KernelTestHost.h"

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

}  // namespace
}  // namespace test_agent_booted_test
