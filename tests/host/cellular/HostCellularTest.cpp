// The cellular service in sessions against a scripted module on a pty: start-up and the stored
// messages, rings, calls and the call list, received and sent texts, the pass-through command, a module
// that falls silent or is switched off, the request ring and the send slots, and readers outside the
// two.
#include "host/cellular/HostCellular.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/host/cellular/CellularModuleHarness.h"

namespace host_cellular_test {
namespace {

using namespace cellular_module_harness;

const SStoredMessage kGSMMessage{
    "+CMGR: \"REC UNREAD\",\"+4915112345\",\"\",\"24/05/15,10:20:30+08\",145,4,0,0,\"+491710760000\",145,11",
    {"Hello there"}};
// No coding scheme: the body's hexadecimal digits with a letter among them make it UCS2.
const SStoredMessage kUCS2MessageWithoutScheme{
    "+CMGR: \"REC UNREAD\",\"+4917099999\",,\"24/05/16,08:00:00+00\"", {"0047007200FC00DF00650020D83DDE00"}};
const SStoredMessage kUCS2Message{
    "+CMGR: \"REC UNREAD\",\"+4930555\",\"\",\"24/05/15,10:20:30+08\",145,4,0,8,\"+491710760000\",145,8",
    {"00630061006600E9"}};

bool WaitForHome() {
  return WaitForState(kCellStateHome);
}

void ExpectEvent(HostCellReader reader, HostCellEventKind kind, const std::string& number) {
  HostCellEvent event;
  ASSERT_TRUE(NextEventWithin(&event, reader)) << "reader " << reader << " waited for event " << kind;
  EXPECT_EQ(event.kind, kind);
  EXPECT_EQ(std::string(event.number), number);
}

void ExpectEventOnBoth(HostCellEventKind kind, const std::string& number) {
  ExpectEvent(kCellReaderScripts, kind, number);
  ExpectEvent(kCellReaderTransport, kind, number);
}

// Lets the service run several loop passes and ring announcements (500 ms of its time is 50 ms).
void LetItRun() {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

HostCellStatusInfo Status() {
  HostCellStatusInfo info;
  HostCellularStatus(&info);
  return info;
}

TEST(HostCellularTest, StartUpConfiguresInOrderThenReadsAndDeletesTheStoredMessages) {
  SSessionOptions options;
  options.stored = {{1, kGSMMessage}, {4, kUCS2MessageWithoutScheme}};
  EXPECT_TRUE(RunSession(options, [] {
    HostCellText text;
    ASSERT_TRUE(NextTextWithin(&text, kCellReaderScripts));
    EXPECT_EQ(std::string(text.number), "+4915112345");
    EXPECT_EQ(std::string(text.text), "Hello there");
    EXPECT_EQ(text.time, 1715761230);  // 2024-05-15 08:20:30 UTC
    ASSERT_TRUE(NextTextWithin(&text, kCellReaderScripts));
    EXPECT_EQ(std::string(text.number), "+4917099999");
    EXPECT_EQ(std::string(text.text),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xF0\x9F\x98\x80");
    EXPECT_EQ(text.time, 1715846400);
    ASSERT_TRUE(NextTextWithin(&text, kCellReaderTransport));
    EXPECT_EQ(std::string(text.text), "Hello there");
    ASSERT_TRUE(NextTextWithin(&text, kCellReaderTransport));
    EXPECT_EQ(std::string(text.number), "+4917099999");
    EXPECT_FALSE(HostCellularNextText(&text, kCellReaderScripts));

    ASSERT_TRUE(WaitFor([] { return Module().FindInOrder({"AT+CMGD=4"}) > 0; }));
    const std::vector<std::string> commands = Module().Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands[0], "AT");
    EXPECT_GT(Module().FindInOrder({"AT",
                                    "ATE0",
                                    "AT+CMEE=1",
                                    "AT+CLIP=1",
                                    "AT+CMGF=1",
                                    "AT+CSCS=\"GSM\"",
                                    "AT+CPMS=\"SM\",\"SM\",\"SM\"",
                                    "AT+CNMI=2,1,0,0,0",
                                    "AT+CSDH=1",
                                    "AT+CSMP=17,167,0,0",
                                    "AT+CTZU=1",
                                    "AT+CTZR=1",
                                    "AT+COPS=3,0",
                                    "AT+CPIN?",
                                    "AT+CSQ",
                                    "AT+CREG?",
                                    "AT+COPS?",
                                    "AT+CMGL=\"ALL\"",
                                    "AT+CMGR=1",
                                    "AT+CMGD=1",
                                    "AT+CMGR=4",
                                    "AT+CMGD=4"}),
              0);
    EXPECT_FALSE(Module().Stored(1));
    EXPECT_FALSE(Module().Stored(4));

    ASSERT_TRUE(WaitForHome());
    const HostCellStatusInfo info = Status();
    EXPECT_EQ(std::string(info.operatorName), "Veltor Net");
    EXPECT_EQ(info.rssi, -73);
    EXPECT_EQ(info.callState, kCellCallIdle);
    // The network time: once, with the zone of the module's stamp.
    ASSERT_TRUE(WaitFor([] { return Record().clockCalls.load() == 1; }));
    EXPECT_EQ(Record().clockSeconds.load(), 1715761230);
    EXPECT_EQ(Record().clockOffset.load(), 120);
    EXPECT_NE(ServiceLog().find("[cell] the module answers; configuring it\n"), std::string::npos);
  }));
}

void RingsWithAndWithoutCallerId(int lateMs = 0) {
  EXPECT_TRUE(RunSession({}, [lateMs] {
    ASSERT_TRUE(WaitForHome());
    Module().AnswerLate(lateMs);
    Module().SetCalls({"+CLCC: 1,1,4,0,0,\"+4930123\",145"});
    Module().Emit("\r\nRING\r\n\r\n+CLIP: \"+4930123\",145,,,,0\r\n");
    ExpectEventOnBoth(kCellEventRing, "+4930123");
    LetItRun();
    EXPECT_TRUE(TakeEvents(kCellReaderScripts).empty());
    EXPECT_TRUE(TakeEvents(kCellReaderTransport).empty());
    EXPECT_EQ(Status().callState, kCellCallIncoming);
    EXPECT_EQ(std::string(Status().number), "+4930123");

    // Hung up: the number goes; a ring without a caller id is announced on its own. The module lists
    // the call until the hang-up has ended it: a call list that found no call would end it first, and
    // the hang-up carried out after it would end the next ring's call.
    ASSERT_EQ(HostCellularHangUp(), 1);
    ExpectEventOnBoth(kCellEventEnded, "+4930123");
    EXPECT_GT(Module().FindInOrder({"AT+CHUP"}), 0);
    Module().SetCalls({});
    Module().SetCalls({"+CLCC: 1,1,4,0,0,\"\",128"});
    Module().Emit("\r\nRING\r\n");
    ExpectEventOnBoth(kCellEventRing, "");
    LetItRun();
    EXPECT_TRUE(TakeEvents(kCellReaderScripts).empty());

    // A second ring while the first is unannounced announces the first at once: two rings.
    Module().Emit("\r\nRING\r\n\r\nRING\r\n");
    ExpectEvent(kCellReaderScripts, kCellEventRing, "");
    ExpectEvent(kCellReaderScripts, kCellEventRing, "");
    LetItRun();
    EXPECT_TRUE(TakeEvents(kCellReaderScripts).empty());
    EXPECT_EQ(TakeEvents(kCellReaderTransport).size(), 2u);
  }));
}

TEST(HostCellularTest, ARingWithCallerIdGivesOneRingEventAndOneWithoutItAfterHalfASecond) {
  RingsWithAndWithoutCallerId();
}

TEST(HostCellularTest, ADialConnectsAndNoCarrierEndsItWithTheNumber) {
  EXPECT_TRUE(RunSession({}, [] {
    ASSERT_TRUE(WaitForHome());
    Module().SetCalls({"+CLCC: 1,0,2,0,0,\"123\",129"});
    ASSERT_EQ(HostCellularDial("123"), 1);
    ASSERT_TRUE(WaitFor([] { return Module().FindInOrder({"ATD123;"}) > 0; }));
    EXPECT_NE(ServiceLog().find("[cell] dialling: ATD123;\n"), std::string::npos);
    EXPECT_EQ(Status().callState, kCellCallDialing);
    EXPECT_EQ(std::string(Status().number), "123");

    Module().SetCalls({"+CLCC: 1,0,0,0,0,\"123\",129"});
    Module().Emit("\r\nVOICE CALL: BEGIN\r\n");
    ExpectEventOnBoth(kCellEventConnected, "123");
    EXPECT_EQ(Status().callState, kCellCallActive);
    LetItRun();  // the call list finds the call active: no second connected event
    EXPECT_TRUE(TakeEvents(kCellReaderScripts).empty());

    Module().SetCalls({});
    Module().Emit("\r\nNO CARRIER\r\n");
    ExpectEventOnBoth(kCellEventEnded, "123");
    EXPECT_EQ(Status().callState, kCellCallIdle);
    EXPECT_EQ(std::string(Status().number), "");
    LetItRun();
    EXPECT_TRUE(TakeEvents(kCellReaderScripts).empty());
  }));
}

// The module's call list answered "dialling" and the call connected before the list's final line: the
// event is newer than the list, which must not set the call back to dialling (and the next list, which
// finds it dialling again before the same event, must not connect it a second time).
TEST(HostCellularTest, ACallEventAmongTheCallListsLinesIsNotUndoneByTheList) {
  EXPECT_TRUE(RunSession({}, [] {
    ASSERT_TRUE(WaitForHome());
    Module().SetCalls({"+CLCC: 1,0,2,0,0,\"123\",129"});
    ASSERT_EQ(HostCellularDial("123"), 1);
    ASSERT_TRUE(WaitFor([] { return Module().FindInOrder({"ATD123;"}) > 0; }));
    Module().SetCalls({"+CLCC: 1,0,2,0,0,\"123\",129", "VOICE CALL: BEGIN"});
    ExpectEventOnBoth(kCellEventConnected, "123");
    LetItRun();
    LetItRun();
    EXPECT_EQ(Status().callState, kCellCallActive);
    EXPECT_TRUE(TakeEvents(kCellReaderScripts).empty());
    EXPECT_TRUE(TakeEvents(kCellReaderTransport).empty());
  }));
}

TEST(HostCellularTest, ARefusedDialEndsTheCallAndAHangUpWhileIdleGivesNoEvent) {
  EXPECT_TRUE(RunSession({}, [] {
    ASSERT_TRUE(WaitForHome());
    Module().Refuse("ATD");
    ASSERT_EQ(HostCellularDial("555"), 1);
    ExpectEventOnBoth(kCellEventEnded, "555");
    EXPECT_EQ(Status().callState, kCellCallIdle);
    ASSERT_EQ(HostCellularHangUp(), 1);
    ASSERT_TRUE(WaitFor([] { return Module().FindInOrder({"ATD555;", "AT+CHUP"}) > 0; }));
    LetItRun();
    EXPECT_TRUE(TakeEvents(kCellReaderScripts).empty());
    EXPECT_TRUE(TakeEvents(kCellReaderTransport).empty());
  }));
}

void CallListMovesTheCall(int lateMs = 0) {
  EXPECT_TRUE(RunSession({}, [lateMs] {
    ASSERT_TRUE(WaitForHome());
    Module().AnswerLate(lateMs);
    Module().SetCalls({"+CLCC: 1,1,4,0,0,\"+4977\",145", "+CLCC: 2,1,5,0,0,\"+4988\",145"});
    ASSERT_EQ(HostCellularDial("777"), 1);
    ASSERT_TRUE(WaitFor([] { return Status().callState == kCellCallIncoming; }));
    EXPECT_EQ(std::string(Status().number), "+4977");
    EXPECT_TRUE(TakeEvents(kCellReaderScripts).empty());
    Module().SetCalls({"+CLCC: 1,1,0,0,0,\"+4977\",145"});
    ExpectEventOnBoth(kCellEventConnected, "+4977");
    LetItRun();
    EXPECT_TRUE(TakeEvents(kCellReaderScripts).empty());
    EXPECT_GE(Status().seconds, 0);
    Module().SetCalls({});
    ExpectEventOnBoth(kCellEventEnded, "+4977");
  }));
}

TEST(HostCellularTest, TheCallListMovesTheCallWithoutEventsUntilItIsActiveOrGone) {
  CallListMovesTheCall();
}

TEST(HostCellularTest, ANewMessageInUCS2IsReadDeliveredToBothReadersAndDeleted) {
  EXPECT_TRUE(RunSession({}, [] {
    ASSERT_TRUE(WaitForHome());
    Module().Store(3, kUCS2Message);
    Module().Emit("\r\n+CMTI: \"SM\",3\r\n");
    HostCellText text;
    ASSERT_TRUE(NextTextWithin(&text, kCellReaderScripts));
    EXPECT_EQ(std::string(text.number), "+4930555");
    EXPECT_EQ(std::string(text.text), "caf\xC3\xA9");
    ASSERT_TRUE(NextTextWithin(&text, kCellReaderTransport));
    EXPECT_EQ(std::string(text.text), "caf\xC3\xA9");
    ASSERT_TRUE(WaitFor([] { return Module().FindInOrder({"AT+CMGR=3", "AT+CMGD=3"}) > 0; }));
    EXPECT_FALSE(Module().Stored(3));
  }));
}

// A body of many long lines: the service keeps what fits (the delivered text is its first 639 bytes)
// and reads on past it; the next message arrives whole.
TEST(HostCellularTest, AMessageBodyLongerThanItsBufferIsCutAndTheNextMessageStillArrives) {
  EXPECT_TRUE(RunSession({}, [] {
    ASSERT_TRUE(WaitForHome());
    SStoredMessage longMessage{
        "+CMGR: \"REC UNREAD\",\"+4940\",,\"24/05/15,10:20:30+00\",145,4,0,0,\"+49\",145,9", {}};
    std::string expected;
    for (int i = 0; i < 6; ++i) {
      longMessage.body.push_back(std::string(250, static_cast<char>('a' + i)));
      expected += (i == 0 ? "" : "\n") + longMessage.body.back();
    }
    Module().Store(5, longMessage);
    Module().Store(6, kGSMMessage);
    Module().Emit("\r\n+CMTI: \"SM\",5\r\n\r\n+CMTI: \"SM\",6\r\n");
    HostCellText text;
    ASSERT_TRUE(NextTextWithin(&text, kCellReaderScripts));
    EXPECT_EQ(std::string(text.text), expected.substr(0, kHostCellTextSize - 1));
    ASSERT_TRUE(NextTextWithin(&text, kCellReaderScripts));
    EXPECT_EQ(std::string(text.text), "Hello there");
  }));
}

TEST(HostCellularTest, TextsGoOutInGSMOrUCS2AndFoldedWhenTheModuleRefusesUCS2) {
  EXPECT_TRUE(RunSession({}, [] {
    ASSERT_TRUE(WaitForHome());
    const int64_t plain = HostCellularSendText("+4915", "hello");
    EXPECT_EQ(plain, 1);
    ASSERT_TRUE(WaitFor([plain] { return HostCellularSendState(plain) == kCellSendSent; }));
    size_t from = 0;
    long at = Module().FindInOrder({"AT+CMGF=1", "AT+CMGS=\"+4915\"", "text:hello"});
    ASSERT_GT(at, 0);
    from = static_cast<size_t>(at);

    const int64_t wide = HostCellularSendText("+4915", "caf\xC3\xA9");
    ASSERT_TRUE(WaitFor([wide] { return HostCellularSendState(wide) == kCellSendSent; }));
    // The character set and parameters are put back after the text has gone out: wait for them.
    ASSERT_TRUE(WaitFor([&at, from] {
      at = Module().FindInOrder(
          {"AT+CSCS=\"UCS2\"", "AT+CSMP=17,167,0,8", "AT+CMGF=1", "AT+CMGS=\"002B0034003900310035\"",
           "text:00630061006600E9", "AT+CSCS=\"GSM\"", "AT+CSMP=17,167,0,0"},
          from);
      return at > 0;
    }));
    from = static_cast<size_t>(at);

    Module().Refuse("AT+CSCS=\"UCS2\"");
    const int64_t folded = HostCellularSendText("+4915", "caf\xC3\xA9 \xE2\x80\x93 ok");
    ASSERT_TRUE(WaitFor([folded] { return HostCellularSendState(folded) == kCellSendSent; }));
    EXPECT_GT(Module().FindInOrder({"AT+CSCS=\"UCS2\"", "AT+CMGS=\"+4915\"", "text:caf? - ok"}, from), 0);
    EXPECT_NE(ServiceLog().find("[cell] UCS2 refused; sent as GSM-7 instead\n"), std::string::npos);

    Module().WithholdPrompt(true);
    const int64_t refused = HostCellularSendText("+4915", "again");
    ASSERT_TRUE(WaitFor([refused] { return HostCellularSendState(refused) == kCellSendFailed; }));
    EXPECT_TRUE(WaitFor([from] { return Module().FindInOrder({"cancelled"}, from) != -1; }));
    EXPECT_NE(ServiceLog().find("[cell] no prompt to send to; the module said: +CMS ERROR: 500\n"),
              std::string::npos);
  }));
}

TEST(HostCellularTest, SendIdsCountFromOneAndTheNinthTakesTheFirstSlot) {
  EXPECT_TRUE(RunSession({}, [] {
    ASSERT_TRUE(WaitForHome());
    for (int64_t id = 1; id <= 9; ++id) {
      ASSERT_EQ(HostCellularSendText("+4915", "n"), id);
      ASSERT_TRUE(WaitFor([id] { return HostCellularSendState(id) == kCellSendSent; }));
    }
    EXPECT_EQ(HostCellularSendState(1), kCellSendNone);
    EXPECT_EQ(HostCellularSendState(2), kCellSendSent);
    EXPECT_EQ(HostCellularSendState(0), kCellSendNone);
    EXPECT_EQ(HostCellularSendState(17), kCellSendNone);
    EXPECT_EQ(HostCellularSendText("", "n"), 0);
    EXPECT_EQ(HostCellularSendText("+4915", ""), 0);
  }));
}

// The thread not yet running: six requests wait, the seventh and a text are refused and leave no slot
// busy; once it runs, the six are carried out in order.
TEST(HostCellularTest, TheRequestRingHoldsSixAndTheyRunInOrderOnceTheThreadRuns) {
  SSessionOptions options;
  options.start = false;
  EXPECT_TRUE(RunSession(options, [] {
    EXPECT_TRUE(HostCellularStarted());
    EXPECT_EQ(HostCellularDial(""), 0);
    EXPECT_EQ(HostCellularSendDigits(nullptr), 0);
    EXPECT_EQ(HostCellularSetSpeaker(1), 1);
    EXPECT_EQ(HostCellularSendDigits("1x#"), 1);
    EXPECT_EQ(HostCellularSetSpeaker(0), 1);
    EXPECT_EQ(HostCellularSendDigits("A*"), 1);
    EXPECT_EQ(HostCellularSetSpeaker(1), 1);
    EXPECT_EQ(HostCellularAnswer(), 1);
    EXPECT_EQ(HostCellularHangUp(), 0);
    const int64_t id = 1;
    EXPECT_EQ(HostCellularSendText("+4915", "no room"), 0);
    EXPECT_EQ(HostCellularSendState(id), kCellSendNone);
    StartService();
    ExpectEventOnBoth(kCellEventConnected, "");
    EXPECT_GT(Module().FindInOrder({"AT+CSDVC=3", "AT+VTS=1", "AT+VTS=#", "AT+CSDVC=1", "AT+VTS=A",
                                    "AT+VTS=*", "AT+CSDVC=3", "ATA"}),
              0);
    EXPECT_EQ(Module().FindInOrder({"AT+VTS=x"}), -1);
  }));
}

TEST(HostCellularTest, PassThroughGivesTheResponseLinesWithoutEchoOrFinalLine) {
  EXPECT_TRUE(RunSession({}, [] {
    ASSERT_TRUE(WaitForHome());
    Module().SetReply("AT+GMR", {"Revision: 1.0", "Build 7"});
    char reply[1024];
    EXPECT_TRUE(HostCellularCommand("AT+GMR", reply, sizeof reply, 10000));
    EXPECT_EQ(std::string(reply), "Revision: 1.0\nBuild 7\n");
    EXPECT_TRUE(HostCellularCommand("AT", reply, sizeof reply, 10000));
    EXPECT_EQ(std::string(reply), "");
    Module().Refuse("AT+BAD");
    EXPECT_FALSE(HostCellularCommand("AT+BAD", reply, sizeof reply, 10000));
    EXPECT_EQ(std::string(reply), "");
    char small[8];
    EXPECT_TRUE(HostCellularCommand("AT+GMR", small, sizeof small, 10000));
    EXPECT_EQ(std::string(small), "Revisio");
  }));
}

TEST(HostCellularTest, BeforeTheServiceStartsEveryRequestIsRefused) {
  SSessionOptions options;
  options.willRun = false;
  options.start = false;
  EXPECT_TRUE(RunSession(options, [] {
    EXPECT_FALSE(HostCellularStarted());
    EXPECT_EQ(HostCellularDial("123"), 0);
    EXPECT_EQ(HostCellularAnswer(), 0);
    EXPECT_EQ(HostCellularSendText("+49", "x"), 0);
    char reply[16] = "stale";
    EXPECT_FALSE(HostCellularCommand("AT", reply, sizeof reply, 1000));
    EXPECT_EQ(std::string(reply), "");
    EXPECT_EQ(Status().state, kCellStateNone);
    EXPECT_FALSE(HostCellularPowerSwitchable());
    EXPECT_FALSE(HostCellularSetPower(false));
  }));
}

void SilentModuleIsProbed(int lateMs = 0) {
  EXPECT_TRUE(RunSession({}, [lateMs] {
    ASSERT_TRUE(WaitForHome());
    Module().AnswerLate(lateMs);
    Module().SetCalls({"+CLCC: 1,1,4,0,0,\"+4930\",145"});
    Module().Emit("\r\nRING\r\n\r\n+CLIP: \"+4930\",145\r\n");
    ExpectEventOnBoth(kCellEventRing, "+4930");
    Module().SetSilent(true);
    ASSERT_TRUE(WaitForState(kCellStateNone));
    EXPECT_NE(ServiceLog().find("[cell] the module stopped answering\n"), std::string::npos);
    ExpectEventOnBoth(kCellEventEnded, "+4930");
    const size_t silentFrom = Module().CommandCount();
    Module().Restart();
    ASSERT_TRUE(WaitForHome());
    // The stored messages are listed after the status that makes the state home: wait for the listing.
    EXPECT_TRUE(WaitFor([silentFrom] {
      return Module().FindInOrder({"AT", "ATE0", "AT+COPS=3,0", "AT+CPIN?", "AT+CMGL=\"ALL\""}, silentFrom) >
             0;
    }));
  }));
}

TEST(HostCellularTest, AModuleThatFallsSilentIsProbedUntilItAnswersAgain) {
  SilentModuleIsProbed();
}

TEST(HostCellularTest, SwitchingOffSendsThePowerDownCommandFirstAndSwitchingOnStartsAgain) {
  SSessionOptions options;
  options.powerSwitch = true;
  EXPECT_TRUE(RunSession(options, [] {
    EXPECT_TRUE(HostCellularPowerSwitchable());
    EXPECT_TRUE(HostCellularPowered());
    ASSERT_TRUE(WaitForHome());
    EXPECT_TRUE(HostCellularSetPower(true));
    EXPECT_EQ(Record().switchedOn.load(), 0);
    const size_t before = Module().CommandCount();
    EXPECT_TRUE(HostCellularSetPower(false));
    EXPECT_FALSE(HostCellularPowered());
    EXPECT_EQ(Record().switchedOff.load(), 1);
    EXPECT_GT(Module().FindInOrder({"AT+CPOF"}, before), 0);  // before the switch went off
    ASSERT_TRUE(WaitForState(kCellStateNone));
    EXPECT_TRUE(HostCellularSetPower(true));
    EXPECT_EQ(Record().switchedOn.load(), 1);
    ASSERT_TRUE(WaitForHome());
  }));
}

int CountOf(const std::string& command) {
  int count = 0;
  for (const std::string& seen : Module().Commands())
    count += seen == command ? 1 : 0;
  return count;
}

// The service's clock thirty times as fast: its 30-second waits take one second.
SSessionOptions FastClock() {
  SSessionOptions options;
  options.timeScale = 30;
  return options;
}

TEST(HostCellularTest, ANetworkTimeBefore2020IsIgnoredAndAskedAgainAndATimeZoneCodeAsksOnceMore) {
  EXPECT_TRUE(RunSession(FastClock(), [] {
    Module().SetClock("04/01/01,00:00:00+00");  // a module that has not heard the network yet
    ASSERT_TRUE(WaitForHome());
    ASSERT_TRUE(WaitFor([] { return CountOf("AT+CCLK?") >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // answered, well before 30 s
    EXPECT_EQ(Record().clockCalls.load(), 0);
    Module().SetClock("24/05/15,10:20:30+08");
    ASSERT_TRUE(WaitFor([] { return Record().clockCalls.load() == 1; }));
    // Asked again every 30 s (one second here) until the time is good: on a loaded machine more than
    // one such second may pass before the module's clock is set, so only "at least once more" holds.
    const int asked = CountOf("AT+CCLK?");
    EXPECT_GE(asked, 2);
    EXPECT_EQ(Record().clockSeconds.load(), 1715761230);
    // A good time is not asked for again; a time-zone code asks exactly once more.
    Module().Emit("\r\n+CTZV: +08\r\n");
    ASSERT_TRUE(WaitFor([] { return Record().clockCalls.load() == 2; }));
    EXPECT_EQ(CountOf("AT+CCLK?"), asked + 1);
  }));
}

// While the thread waits for a sent text's answer, a command is not taken: its caller gives up after
// its time-out and 5 seconds, and the command never runs.
TEST(HostCellularTest, ACommandWhileTheThreadIsBusyGivesUpAndIsNeverRun) {
  EXPECT_TRUE(RunSession(FastClock(), [] {
    ASSERT_TRUE(WaitForHome());
    Module().AnswerSends(false);
    const int64_t id = HostCellularSendText("+4915", "slow");
    ASSERT_TRUE(WaitFor([] { return CountOf("text:slow") == 1; }));
    char reply[64] = "stale";
    EXPECT_FALSE(HostCellularCommand("AT+GMR", reply, sizeof reply, 10000));
    EXPECT_EQ(std::string(reply), "");
    ASSERT_TRUE(WaitFor([id] { return HostCellularSendState(id) == kCellSendFailed; }));
    Module().AnswerSends(true);
    EXPECT_TRUE(HostCellularCommand("AT", reply, sizeof reply, 10000));
    EXPECT_EQ(CountOf("AT+GMR"), 0);
  }));
}

// The reader is an index into the queues: any other value is refused, not read.
TEST(HostCellularTest, AReaderOtherThanTheTwoIsRefused) {
  SSessionOptions options;
  options.stored = {{1, kGSMMessage}};
  EXPECT_TRUE(RunSession(options, [] {
    ASSERT_TRUE(WaitFor([] { return Module().FindInOrder({"AT+CMGD=1"}) > 0; }));
    Module().SetCalls({"+CLCC: 1,1,4,0,0,\"\",128"});
    Module().Emit("\r\nRING\r\n");
    ExpectEvent(kCellReaderTransport, kCellEventRing, "");
    HostCellText text;
    HostCellEvent event;
    for (int reader : {-1, 2, 1000}) {
      EXPECT_FALSE(HostCellularNextText(&text, static_cast<HostCellReader>(reader)));
      EXPECT_FALSE(HostCellularNextEvent(&event, static_cast<HostCellReader>(reader)));
    }
    EXPECT_TRUE(HostCellularNextText(&text, kCellReaderScripts));
    EXPECT_TRUE(HostCellularNextEvent(&event, kCellReaderScripts));
  }));
}

// From home on, the module's thread runs late at each read, as a loaded host may run it: later than
// the service's windows at the session's scale (a probe's 1000 ms of the service's time is 100 ms of
// real time, a line read's 200 ms is 20, a call list's 3000 ms is 300). The service's clock stands
// while the module answers, so each session goes as it does on time, only slower.
constexpr int kLateModule = 350;

TEST(HostCellularTest, RingsAreAnnouncedAsOnTimeWhenTheModulesThreadRunsLate) {
  RingsWithAndWithoutCallerId(kLateModule);
}

TEST(HostCellularTest, TheCallListMovesTheCallAsOnTimeWhenTheModulesThreadRunsLate) {
  CallListMovesTheCall(kLateModule);
}

TEST(HostCellularTest, AModuleThatFallsSilentIsNoticedAsOnTimeWhenItsThreadRunsLate) {
  SilentModuleIsProbed(kLateModule);
}

}  // namespace
}  // namespace host_cellular_test
