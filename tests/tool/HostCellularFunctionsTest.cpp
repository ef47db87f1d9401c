// The cellular script functions over a running service: the modem thread on a pty with the scripted
// module (in a child process, as the service keeps its state for the process), the functions called
// from scripts of a fresh object world: status frames and symbols, texts with date numbers and ages
// from both queues, send ids and states, call events and the pass-through command.
#include <gtest/gtest.h>

#include <string>

#include "host/cellular/HostCellular.h"
#include "tests/host/cellular/CellularModuleHarness.h"
#include "tests/tool/ToolTestSupport.h"
#include "tool/HostCellularFunctions.h"

namespace host_cellular_functions_test {
namespace {

using namespace cellular_module_harness;

class HostCellularFunctionsTest : public ScriptToolTest {
 protected:
  void SetUp() override {
    ScriptToolTest::SetUp();
    HostRegisterCellularFunctions();
  }
  std::string RunPrinted(const char* source) {
    RefVar result(Run(source));
    return Printed(result);
  }
};

const SStoredMessage kZonedText{
    "+CMGR: \"REC UNREAD\",\"+4915112345\",\"\",\"24/05/15,10:20:30+08\",145,4,0,0,\"+491710760000\",145,5",
    {"Hello"}};
const SStoredMessage kUnstampedText{"+CMGR: \"REC UNREAD\",\"+4917\",,\"yesterday\"", {"No time"}};

TEST_F(HostCellularFunctionsTest, StatusTextsSendsEventsAndCommandsReachScriptsAsFramesAndSymbols) {
  SSessionOptions options;
  options.stored = {{1, kZonedText}, {2, kUnstampedText}};
  EXPECT_TRUE(RunSession(options, [this] {
    ASSERT_TRUE(WaitForState(kCellStateHome));
    EXPECT_EQ(RunPrinted("HostCellAvailable()"), "TRUE");
    EXPECT_EQ(RunPrinted("HostCellStatus()"),
              "{state: home, operator: \"Veltor Net\", rssi: -73, callState: idle, number: NIL, seconds: 0}");

    // The transport's copy first: the scripts' own queue still holds the text.
    ASSERT_TRUE(WaitFor([this] {
      return RunPrinted("begin local t := HostCellTransportText(); t and t.time end") == "63310100";
    }));
    const std::string text = RunPrinted("HostCellNextText()");
    EXPECT_EQ(text.find("{number: \"+4915112345\", text: \"Hello\", time: 63310100, age: "), 0u) << text;
    std::string second;
    ASSERT_TRUE(WaitFor([&] { return (second = RunPrinted("HostCellNextText()")) != "NIL"; }));
    EXPECT_EQ(second, "{number: \"+4917\", text: \"No time\", time: NIL, age: NIL}");
    EXPECT_EQ(RunPrinted("HostCellNextText()"), "NIL");

    EXPECT_EQ(RunPrinted("HostCellSendText(\"+4915\", \"hello\")"), "1");
    ASSERT_TRUE(WaitFor([this] { return RunPrinted("HostCellSendState(1)") == "sent"; }));
    EXPECT_EQ(RunPrinted("HostCellSendState(2)"), "NIL");
    EXPECT_GT(Module().FindInOrder({"AT+CMGS=\"+4915\"", "text:hello"}), 0);

    Module().SetReply("AT+GMR", {"Revision: 1.0"});
    EXPECT_EQ(RunPrinted("HostCellCommand(\"AT+GMR\")"), "{ok: TRUE, reply: \"Revision: 1.0\n\"}");
    Module().Refuse("AT+BAD");
    EXPECT_EQ(RunPrinted("HostCellCommand(\"AT+BAD\")"), "{ok: NIL, reply: \"\"}");

    Module().SetCalls({"+CLCC: 1,1,4,0,0,\"+4930\",145"});
    Module().Emit("\r\nRING\r\n\r\n+CLIP: \"+4930\",145\r\n");
    ASSERT_TRUE(WaitFor([this] { return RunPrinted("HostCellStatus().callState") == "incoming"; }));
    ASSERT_TRUE(
        WaitFor([this] { return RunPrinted("HostCellNextEvent()") == "{event: ring, number: \"+4930\"}"; }));
    EXPECT_EQ(RunPrinted("HostCellNextEvent()"), "NIL");
    EXPECT_EQ(RunPrinted("HostCellDial(\"123\")"), "TRUE");
    EXPECT_EQ(RunPrinted("HostCellHangUp()"), "TRUE");
  }));
}

// The module holds its answer to the storage setting: the service is configuring it.
TEST_F(HostCellularFunctionsTest, WhileTheModuleIsConfiguredTheStatusIsStartingWithNothingElse) {
  SSessionOptions options;
  options.start = false;
  EXPECT_TRUE(RunSession(options, [this] {
    EXPECT_EQ(RunPrinted("HostCellAvailable()"), "TRUE");
    EXPECT_EQ(RunPrinted("HostCellStatus().state"), "none");
    Module().Hold("AT+CPMS=");
    StartService();
    ASSERT_TRUE(WaitFor([] { return Module().FindInOrder({"AT+CPMS=\"SM\",\"SM\",\"SM\""}) > 0; }));
    EXPECT_EQ(RunPrinted("HostCellStatus()"),
              "{state: starting, operator: NIL, rssi: NIL, callState: idle, number: NIL, seconds: 0}");
    Module().Release();
    ASSERT_TRUE(WaitFor([this] { return RunPrinted("HostCellStatus().state") == "home"; }));
  }));
}

}  // namespace
}  // namespace host_cellular_functions_test
