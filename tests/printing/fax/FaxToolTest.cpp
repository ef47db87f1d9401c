// The fax tool in a booted world: opened with the modem service among its options, it starts the
// class-one modem tool through the comm manager; that tool drives a scripted modem on the far side of a
// pseudo-terminal pair. Binding asks the modem for its fax classes and class 1 modulations; the fax
// options answer through the tool; a call that the modem cannot place ends the connect with the
// modem's error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "comms/manager/CommManager.h"
#include "comms/modem/ClassOneModem.h"
#include "comms/serial/SerialChipRegistry.h"
#include "printing/fax/FaxOptions.h"
#include "printing/fax/FaxTool.h"
#include "printing/fax/FaxToolCodes.h"
#include "tests/comms/serial/SerialToolClient.h"
#include "tests/printing/fax/FaxToolWorld.h"
#include "tests/support/PtySerialChip.h"
#include "tests/support/ScriptedModem.h"
#include "tests/support/WorldPacing.h"

namespace FaxToolTest {
namespace {

using namespace serial_tool_client;
using pty_serial_chip::NewOpenedPtyChip;
using pty_serial_chip::TPtySerialChip;
using scripted_modem::Rule;
using scripted_modem::ScriptedModem;
using namespace fax_tool_world;

// A modem the modem tool identifies at bind, and its answers to the fax capability queries: classes
// `classes`, frames `frames` both ways.
std::vector<Rule> FaxModem(const std::string& classes, const std::string& frames = "3") {
  return {{"AT", {"OK"}},
          {"AT&FE0V1", {"OK"}},
          {"ATI4", {"RC96V24AC !!!!", "OK"}},
          {"ATS0=0", {"OK"}},
          {"ATI5", {"OK"}},
          {"AT+FCLASS=?", {classes, "OK"}},
          {"AT+FCLASS=1", {"OK"}},
          {"AT+FCLASS=0", {"OK"}},
          {"AT+FTM=?", {"24,48,72,96", "OK"}},
          {"AT+FTH=?", {frames, "OK"}},
          {"AT+FRM=?", {"24,48,72,96", "OK"}},
          {"AT+FRH=?", {frames, "OK"}}};
}

bool Contains(const Strings& all, const std::string& one) {
  return std::find(all.begin(), all.end(), one) != all.end();
}

// Binding picks the first fax class the modem offers, class 1 before the others, and needs class 1
// frames both ways.
TEST(FaxTool, BindChoosesClassOneAndNeedsItsFrames) {
  RunFaxTool(FaxModem("0,1,2,2.0"), [](World& w) {
    EXPECT_EQ(w.bindResult, 0);
    const Strings commands = w.modem->Commands();
    EXPECT_TRUE(Contains(commands, "AT+FCLASS=?"));
    EXPECT_TRUE(Contains(commands, "AT+FCLASS=1")) << "class 1 selected";
    EXPECT_TRUE(Contains(commands, "AT+FTH=?"));
    EXPECT_TRUE(Contains(commands, "AT+FRH=?"));
  });
}

// The service 'faxs' started through the comm manager: its tool starts the modem service named next
// among the options, and binds through it.
TEST(FaxTool, TheFaxServiceStartsItsToolAndTheModemService) {
  RunFaxTool(FaxModem("0,1"), [](World& w) { EXPECT_EQ(w.bindResult, 0); }, {.throughService = true});
}

TEST(FaxTool, BindFailsWithoutAFaxClass) {
  RunFaxTool(FaxModem("0"), [](World& w) { EXPECT_EQ(w.bindResult, kFaxErrModemLacksCapability); });
}

TEST(FaxTool, BindFailsWithoutClassOneFrames) {
  RunFaxTool(FaxModem("0,1", "24"), [](World& w) { EXPECT_EQ(w.bindResult, kFaxErrModemLacksCapability); });
}

// The fax options answer through the tool once it is bound; options it does not know go on to the
// modem tool.
TEST(FaxTool, OptionsAreAnsweredByTheToolAndOthersForwarded) {
  RunFaxTool(FaxModem("0,1"), [](World& w) {
    ASSERT_EQ(w.bindResult, 0);
    ToolClient& client = *w.client;
    TCMOFaxLocalId local;
    std::strcpy(local.id, "ABC");
    EXPECT_EQ(Manage(client, &local, "flid set", kOptionOpSet), 0);
    TCMOFaxLocalId read;
    EXPECT_EQ(Manage(client, &read, "flid get", kOptionOpGetCurrent), 0);
    EXPECT_STREQ(read.id, "ABC");

    TCMOFaxMinScanLineTime scan;
    scan.minScanLineTime = 5000;
    EXPECT_EQ(Manage(client, &scan, "fmsl 5000", kOptionOpSet), 0);
    scan.minScanLineTime = 5001;
    EXPECT_NE(Manage(client, &scan, "fmsl 5001", kOptionOpSet), 0);

    TCMOFaxRemoteId remote;
    EXPECT_NE(Manage(client, &remote, "frid set", kOptionOpSet), 0);

    // 'fsgp' before any call: not connected.
    TCMOFaxStartPage start;
    EXPECT_NE(Manage(client, &start, "fsgp", kOptionOpSet), 0);
    EXPECT_EQ(static_cast<long>(start.fExtensionError), kFaxErrNotConnected);

    // The modem's own option goes through to the modem tool.
    TCMOModemFaxClass inUse;
    EXPECT_EQ(Manage(client, &inUse, "mfsc", kOptionOpGetCurrent), 0);
    EXPECT_EQ(inUse.serviceClass, kServiceClass1);
  });
}

// A call that the modem cannot place ends the connect with the modem tool's error.
TEST(FaxTool, AFailedDialEndsTheConnectWithTheModemError) {
  std::vector<Rule> rules = FaxModem("0,1");
  rules.push_back({"ATE0&C1S12=12W2&K3&Q6", {"OK"}});
  rules.push_back({"ATM1L2X4S7=055S8=001S6=004S0=000", {"OK"}});
  rules.push_back({"ATDT5551234", {"BUSY"}});
  RunFaxTool(rules, [](World& w) {
    ASSERT_EQ(w.bindResult, 0);
    TOptionArray options;
    KernelCheck(options.Init() == 0, "array");
    TCMAPhoneNumber phone(7);
    phone.fCount = 7;
    std::memcpy(phone.fPhoneNumber, "5551234", 7);
    KernelCheck(options.InsertOptionAt(0, &phone) == 0, "number");
    TCMOModemConnectType fax;
    fax.faxConnection = 1;
    fax.dataConnection = 0;
    KernelCheck(options.InsertOptionAt(1, &fax) == 0, "fax connection");
    TCommToolConnectRequest connect(kCommToolConnect);
    connect.fOptions.array = &options;
    connect.fOptionCount = options.GetArrayCount();
    auto* pending = w.client->Send("connect", connect, kCommToolControlRequestType);
    w.client->Drain(4000);
    EXPECT_EQ(ResultOf(pending), -24003);
    EXPECT_TRUE(Contains(w.modem->Commands(), "ATDT5551234"));
  });
}

}  // namespace
}  // namespace FaxToolTest

namespace FaxToolTest {
namespace {

// The answering station's first frames end without a DIS (a lone DCN): the session ends the connect
// with -22002, sends no frame of its own, and the modem hangs up.
TEST(FaxTool, FirstFramesWithoutDISEndTheConnectAndHangUp) {
  std::vector<Rule> rules = FaxModem("0,1");
  rules.push_back({"ATE0&C1S12=12W2&K3&Q6", {"OK"}});
  rules.push_back({"ATM1L2X4S7=055S8=001S6=004S0=000", {"OK"}});
  Rule dial{"ATDT5551234", {"CONNECT"}};
  dial.data = scripted_modem::Framed({0xFF, 0x13, 0xFA});
  dial.after = {"OK"};
  rules.push_back(dial);
  rules.push_back({"ATH", {"OK"}});
  rules.push_back({"ATH0", {"OK"}});
  RunFaxTool(rules, [](World& w) {
    ASSERT_EQ(w.bindResult, 0);
    CallOptions options;
    auto* pending = w.client->Send("connect", options.Request(), kCommToolControlRequestType);
    w.client->Drain(4000);
    EXPECT_EQ(ResultOf(pending), kFaxErrBadSequence);
    const Strings commands = w.modem->Commands();
    const auto dial = std::find(commands.begin(), commands.end(), "ATDT5551234");
    ASSERT_NE(dial, commands.end());
    EXPECT_NE(std::find(dial, commands.end(), "ATH0"), commands.end()) << "hung up after the call";
    EXPECT_TRUE(w.modem->Frames().empty()) << "no frame of ours went out";
  });
}

}  // namespace
}  // namespace FaxToolTest

namespace FaxToolTest {
namespace {

// A kill of the control channel while the modem dials: the tool's termination kills the modem's
// connect, and the connect ends with -16005.
// A tool that may receive adds a serial buffer option of 11264 bytes to its bind, which the modem tool
// takes for its line; one that only sends leaves the line's buffers as they were.
TEST(FaxTool, AReceivingBindGivesTheLineAnElevenKilobyteReceiveBuffer) {
  for (bool receiving : {true, false}) {
    SCOPED_TRACE(receiving ? "receiving" : "sending");
    RunFaxTool(FaxModem("0,1"),
               [](World& w) {
                 ASSERT_EQ(w.bindResult, 0);
                 TCMOSerialBuffers buffers;
                 EXPECT_EQ(Manage(*w.client, &buffers, "sbuf", kOptionOpGetCurrent), 0);
                 if (gSetup.receiving)
                   EXPECT_EQ(buffers.fReceiveSize, kFaxSerialReceiveSize);
                 else
                   EXPECT_NE(buffers.fReceiveSize, kFaxSerialReceiveSize);
               },
               {.receiving = receiving});
  }
}

// T1 through the modem tool: a far end that answers the call but never sends a frame (the first frame
// never comes, each later reception ends with NO CARRIER) ends the connect after 35 seconds of the world's
// time with -22001 and the call is hung up; no DCN is owed, so none is sent.
TEST(FaxTool, TheCallerGivesUpAfterT1WithoutAFrame) {
  std::vector<Rule> rules = FaxModem("0,1");
  rules.push_back({"ATE0&C1S12=12W2&K3&Q6", {"OK"}});
  rules.push_back({"ATM1L2X4S7=055S8=001S6=004S0=000", {"OK"}});
  rules.push_back({"ATDT5551234", {"CONNECT"}});
  rules.push_back({"AT+FRH=3", {"NO CARRIER"}});
  rules.push_back({"ATH0", {"OK"}});
  RunFaxTool(rules, [](World& w) {
    ASSERT_EQ(w.bindResult, 0);
    const int64_t start = world_pacing::WorldNow();
    CallOptions options;
    auto* pending = w.client->Send("connect", options.Request(), kCommToolControlRequestType);
    w.client->Drain(60000);
    const double seconds = static_cast<double>(world_pacing::WorldNow() - start) / 3686400.0;
    EXPECT_EQ(ResultOf(pending), kFaxErrExchangeFailed);
    EXPECT_GE(seconds, 35.0);
    EXPECT_LT(seconds, 45.0);
    EXPECT_TRUE(w.modem->Frames().empty()) << "no DCN";
    EXPECT_TRUE(Contains(w.modem->Commands(), "ATH0"));
  });
}

// A kill while the bind waits for the modem's answer to a capability query ends the bind as killed
// (the modem tool's command is killed too); the next bind goes through.
TEST(FaxTool, AKillDuringTheBindEndsItAsKilledAndTheToolBindsAgain) {
  std::vector<Rule> rules = FaxModem("0,1");
  rules.insert(rules.begin() + 5, Rule{"AT+FCLASS=?", {}, 1});
  RunFaxTool(rules,
             [](World& w) {
               auto* binding = w.client->Send("bind", TCommToolBindRequest(), kCommToolControlRequestType);
               bool asked = false;
               for (int turn = 0; turn < 4000 && !asked; ++turn) {
                 asked = Contains(w.modem->Commands(), "AT+FCLASS=?");
                 if (!asked) Sleep(loopback_tool::kLoopTick / 8);
               }
               ASSERT_TRUE(asked);
               TCommToolKillRequest kill;
               kill.fRequestTypeMask = kCommToolControlRequestType;
               auto* killed = w.client->Send("kill", kill, kCommToolKillRequestType);
               w.client->Drain(4000);
               EXPECT_EQ(ResultOf(binding), kFaxErrKilled);
               EXPECT_EQ(ResultOf(killed), 0);
               auto* bound = w.client->Send("bind", TCommToolBindRequest(), kCommToolControlRequestType);
               w.client->Drain(4000);
               EXPECT_EQ(ResultOf(bound), 0);
             },
             {.unbound = true});
}

TEST(FaxTool, AKillDuringTheDialEndsTheConnectAsKilled) {
  std::vector<Rule> rules = FaxModem("0,1");
  rules.push_back({"ATE0&C1S12=12W2&K3&Q6", {"OK"}});
  rules.push_back({"ATM1L2X4S7=055S8=001S6=004S0=000", {"OK"}});
  rules.push_back({"ATDT5551234", {}});
  rules.push_back({"ATH0", {"OK"}});
  RunFaxTool(rules, [](World& w) {
    ASSERT_EQ(w.bindResult, 0);
    CallOptions options;
    auto* pending = w.client->Send("connect", options.Request(), kCommToolControlRequestType);
    bool dialling = false;
    for (int turn = 0; turn < 4000 && !dialling; ++turn) {
      dialling = Contains(w.modem->Commands(), "ATDT5551234");
      if (!dialling) Sleep(loopback_tool::kLoopTick / 8);
    }
    ASSERT_TRUE(dialling);
    TCommToolKillRequest kill;
    kill.fRequestTypeMask = kCommToolControlRequestType;
    auto* killed = w.client->Send("kill", kill, kCommToolKillRequestType);
    w.client->Drain(4000);
    EXPECT_EQ(ResultOf(pending), kFaxErrKilled);
    EXPECT_EQ(ResultOf(killed), 0);
  });
}

}  // namespace
}  // namespace FaxToolTest

namespace FaxToolTest {
namespace {

// A caller whose training check is never answered: through the modem tool it sends TSI and DCS for the
// remote's DIS (two frames, the first answered CONNECT as the carrier stays up), then the training check, and
// repeats them three times; then DCN (X bit set) before the hang-up, and the connect ends with -22001.
TEST(FaxTool, ACallerWithoutAnAnswerToItsTrainingSendsDCNBeforeHangingUp) {
  std::vector<Rule> rules = FaxModem("0,1");
  rules.push_back({"ATE0&C1S12=12W2&K3&Q6", {"OK"}});
  rules.push_back({"ATM1L2X4S7=055S8=001S6=004S0=000", {"OK"}});
  Rule dial{"ATDT5551234", {"CONNECT"}};
  dial.data = scripted_modem::Framed({0xFF, 0x13, 0x80, 0x00, 0x6E, 0xFA, 0x80, 0x00});
  dial.after = {"OK"};
  rules.push_back(dial);
  // Four times TSI and DCS (the first try and three repeats), then DCN alone.
  Rule frames{"AT+FTH=3", {"CONNECT"}};
  frames.frameAnswers = {{"CONNECT"}, {"OK"}};
  frames.uses = 4;
  rules.push_back(frames);
  Rule dcn{"AT+FTH=3", {"CONNECT"}};
  dcn.frameAnswers = {{"OK"}};
  rules.push_back(dcn);
  rules.push_back({"ATH0", {"OK"}});
  RunFaxTool(rules, [](World& w) {
    ASSERT_EQ(w.bindResult, 0);
    CallOptions options;
    auto* pending = w.client->Send("connect", options.Request(), kCommToolControlRequestType);
    w.client->Drain(8000);
    EXPECT_EQ(ResultOf(pending), kFaxErrExchangeFailed);
    // Each frame ends on its own (DLE ETX): TSI, then DCS on the same carrier.
    Bytes tsi = {0xFF, 0x03, 0x43};
    tsi.insert(tsi.end(), 20, ' ');
    const Bytes dcs = {0xFF, 0x13, 0x83, 0x00, 0x46, 0xF8, 0x00};
    const std::vector<Bytes> sent = w.modem->Frames();
    int commands = 0;
    for (size_t k = 0; k + 1 < sent.size(); ++k)
      if (sent[k] == tsi && sent[k + 1] == dcs) ++commands;
    EXPECT_EQ(commands, 4) << "TSI and DCS, sent once and repeated three times";
    EXPECT_EQ(sent.size(), 9u);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), (Bytes{0xFF, 0x13, 0xFB})) << "DCN last";
    const Strings modemCommands = w.modem->Commands();
    const auto dial = std::find(modemCommands.begin(), modemCommands.end(), "ATDT5551234");
    ASSERT_NE(dial, modemCommands.end());
    EXPECT_NE(std::find(dial, modemCommands.end(), "ATH0"), modemCommands.end()) << "hung up after DCN";
  });
}

}  // namespace
}  // namespace FaxToolTest
