// The class-one modem tool in a booted world against a scripted modem on the other side of a
// pseudo-terminal pair: identification at bind, data calls with and without the tool's MNP (against a
// second MNP tool behind the modem's CONNECT), the fallback to a plain connection, chunked dialling,
// answering on the second ring, the hang-up, telephony commands and events, and the options table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "comms/modem/ClassOneModem.h"
#include "comms/tools/CommErrors.h"
#include "tests/comms/mnp/FramedOnTheLine.h"
#include "tests/comms/serial/SerialToolClient.h"
#include "tests/support/PtySerialChip.h"
#include "tests/support/ScriptedModem.h"
#include "tests/support/WorldPacing.h"

namespace class_one_modem_test {
namespace {

using namespace serial_tool_client;
using pty_serial_chip::NewOpenedPtyChip;
using pty_serial_chip::NewPtyChip;
using pty_serial_chip::TPtySerialChip;
using scripted_modem::Rule;
using scripted_modem::ScriptedModem;
using Strings = std::vector<std::string>;

// The opening of identification, the known modem "RC96V24AC !!!!" (generic strings, 500 ms
// responses), and the end of identification.
std::vector<Rule> KnownModem() {
  return {{"AT", {"OK"}},
          {"AT&FE0V1", {"OK"}},
          {"ATI4", {"RC96V24AC !!!!", "OK"}},
          {"ATS0=0", {"OK"}},
          {"ATI5", {"OK"}}};
}
const Strings kKnownIdentification = {"AT", "AT&FE0V1", "AT", "ATI4", "ATS0=0", "ATI5"};

// Waits (the world running) until `done` holds; false after a long while.
template <class Condition>
bool WaitFor(Condition done) {
  for (int turn = 0; turn < 2000; ++turn) {
    if (done()) return true;
    Sleep(loopback_tool::kLoopTick / 8);
  }
  return false;
}

struct World {
  ToolClient* client = nullptr;
  ScriptedModem* modem = nullptr;
  TPtySerialChip* chip = nullptr;
};

std::vector<Rule> gRules;
ScriptedModem* gPacedModem = nullptr;
unsigned long gLocation = kHWLocPCMCIASlot1;
bool gEcho = false;
bool gBind = true;
void (*gBody)(World&) = nullptr;

// Runs `body` in a booted world with an opened (and, unless told otherwise, bound) modem tool whose
// line is answered by a scripted modem with `rules`.
void RunModem(std::vector<Rule> rules, void (*body)(World&), bool bind = true, bool echo = false,
              unsigned long location = kHWLocPCMCIASlot1) {
  gRules = std::move(rules);
  gLocation = location;
  gBody = body;
  gBind = bind;
  gEcho = echo;
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    KernelCheck(InitSerialChipRegistry() == 0, "registry");
    TPtySerialChip* chip = NewOpenedPtyChip(false);
    if (chip == nullptr) return;
    KernelCheck(GetSerialChipRegistry()->Register(chip, gLocation) == 0, "registered");
    ScriptedModem modem(gRules);
    modem.Start(chip->PeerFd(), gEcho);
    // The modem answers in real time: while it has work, the world's clock must not outrun it; while it
    // waits for the tool, the world's own pauses (time-outs, delays) cost no real time. While it answers
    // the clock stands, as a device's answer takes none of the tool's time-outs however late the host
    // runs the modem's thread.
    gPacedModem = &modem;
    world_pacing::ClockPacing pacing([] { return gPacedModem->Busy(); },
                                     [] { return gPacedModem->Answering(); });
    {
      ToolClient client(StartTool<TClassOneModem>("mods"));
      client.Send("open", TCommToolOpenRequest(), kCommToolControlRequestType);
      if (gBind) client.Send("bind", TCommToolBindRequest(), kCommToolControlRequestType);
      client.Drain();
      World world{&client, &modem, chip};
      gBody(world);
      client.Control("close", kCommToolClose);
      client.Drain();
    }
    modem.Stop();
    GetSerialChipRegistry()->UnRegister(chip);
    chip->TProtocol::Delete();
  })));
}

std::string Last(const ToolClient& client) {
  return Lines(client).back();
}

// A connect or listen request with a phone number and the options given.
struct ConnectOptions {
  TOptionArray array;
  explicit ConnectOptions(const std::string& number = "") {
    KernelCheck(array.Init() == 0, "array");
    if (!number.empty()) {
      TCMAPhoneNumber phone(number.size());
      phone.fCount = number.size();
      std::memcpy(phone.fPhoneNumber, number.data(), number.size());
      KernelCheck(array.InsertOptionAt(array.GetArrayCount(), &phone) == 0, "number");
    }
  }
  void Add(TOption& option) {
    KernelCheck(array.InsertOptionAt(array.GetArrayCount(), &option) == 0, "option");
  }
  TCommToolConnectRequest Request(unsigned long code) {
    TCommToolConnectRequest request(code);
    request.fOptions.array = &array;
    request.fOptionCount = array.GetArrayCount();
    return request;
  }
};

// The connect speed a 'mspd' option among the options received.
unsigned long SpeedOf(TOptionArray& array) {
  for (long k = 0; k < array.GetArrayCount(); ++k) {
    TOption* option = array.OptionAt(k);
    if (option != nullptr && option->Label() == OptionLabel("mspd"))
      return static_cast<TCMOModemConnectSpeed*>(option)->connectSpeed;
  }
  return 0;
}

// A telephony command option: label only, set.
struct Command : TOption {
  explicit Command(const char (&label)[5]) {
    fLabel = OptionLabel(label);
    fLength = 0;
  }
};

// Manages several options in one request; answers the status of each, their data copied back.
std::vector<long> ManageAll(ToolClient& client, const std::vector<TOption*>& options,
                            const std::string& name) {
  TOptionArray array;
  KernelCheck(array.Init() == 0, "array");
  for (TOption* option : options)
    KernelCheck(array.InsertOptionAt(array.GetArrayCount(), option) == 0, "option inserted");
  KernelCheck(array.MakeShared(0) == 0, "array shared");
  TCommToolOptionMgmtRequest request;
  request.fOpCode = kOptionOpProcess;
  request.fOptions.sharedMemId = array.SharedMemId();
  request.fOptionCount = static_cast<long>(options.size());
  request.fOptionsShared = 1;
  client.Send(name, request, kCommToolControlRequestType);
  client.Drain();
  std::vector<long> statuses;
  for (size_t k = 0; k < options.size(); ++k) {
    TOption* answer = array.OptionAt(static_cast<long>(k));
    std::memcpy(reinterpret_cast<unsigned char*>(options[k]) + kOptionHeaderSize, answer->Data(),
                std::min(options[k]->Length(), answer->Length()));
    statuses.push_back(answer->Status());
  }
  return statuses;
}

// An MNP link request that an answerer refuses (class 1), framed as on the line.
Bytes RefusedLinkRequest() {
  return FramedOnTheLine({0x0A, 0x01, 0x02, 0x02, 0x01, 0x01, 0x03, 0x01, 0x04, 0x04, 0x02});
}

// The modem "RC9624AC-W2!!!!": no error correction of its own, the speed follows the line.
std::vector<Rule> ModemWithoutEC() {
  return {{"AT", {"OK"}},
          {"AT&FE0V1", {"OK"}},
          {"ATI4", {"RC9624AC-W2!!!!", "OK"}},
          {"ATS0=0", {"OK"}},
          {"ATI5", {"OK"}},
          {"ATE0&C1S12=12W2&K0&Q0", {"OK"}},
          {"ATM1L2X4S7=055S8=001S6=004S0=000", {"OK"}}};
}

Strings Tail(const Strings& all, size_t from) {
  return from < all.size() ? Strings(all.begin() + static_cast<long>(from), all.end()) : Strings{};
}

// ----- Identification -----

TEST(ClassOneModem, IdentificationOfKnownAndUnknownModems) {
  static const struct {
    const char* name;
    std::vector<Rule> rules;
    Strings commands;
    long kind;
  } cases[] = {
      {"known by ATI4", KnownModem(), kKnownIdentification, 3},
      {"the ACL modem",
       {{"AT", {"OK"}},
        {"AT&FE0V1", {"OK"}},
        {"ATI4", {"RC32ACL", "OK"}},
        {"ATS40?", {"001", "OK"}},
        {"ATF10", {"OK"}},
        {"ATS37?", {"011", "OK"}},
        {"ATF0", {"OK"}},
        {"ATS0=0", {"OK"}},
        {"ATI5", {"LCS", "OK"}}},
       {"AT", "AT&FE0V1", "AT", "ATI4", "ATS40?", "ATF10", "ATS37?", "ATF0", "ATS0=0", "ATI5"},
       6},
      {"silent to ATI4 and ATI0",
       {{"AT", {"OK"}},
        {"AT&FE0V1", {"OK"}},
        {"ATI4", {}},
        {"ATI0", {}},
        {"ATS0=0", {"OK"}},
        {"ATI5", {"OK"}}},
       {"AT", "AT&FE0V1", "AT", "ATI4", "ATI0", "ATS0=0", "ATI5"},
       kModemKindUnknown},
  };
  for (const auto& c : cases) {
    static const Strings* gExpected;
    gExpected = &c.commands;
    SCOPED_TRACE(c.name);
    RunModem(c.rules, [](World& w) {
      EXPECT_EQ(Last(*w.client), "bind: 0/32");
      EXPECT_EQ(w.modem->Commands(), *gExpected);
    });
  }
}

// The ACL modem's string choice and the voice support it reported.
TEST(ClassOneModem, IdentificationLeavesTheModemsProfileAndVoiceSupport) {
  RunModem({{"AT", {"OK"}},
            {"AT&FE0V1", {"OK"}},
            {"ATI4", {"RC32ACL", "OK"}},
            {"ATS40?", {"000", "OK"}},
            {"ATF10", {"OK"}},
            {"ATS37?", {"011", "OK"}},
            {"ATF0", {"OK"}},
            {"ATS0=0", {"OK"}},
            {"ATI5", {"LCS", "OK"}}},
           [](World& w) {
             TCMOModemProfile profile(kMaxModemStringsSize);
             EXPECT_EQ(Manage(*w.client, &profile, "mpro", kOptionOpGetCurrent), 0);
             EXPECT_STREQ(profile.GetModemString(kModemIdString), "RC32ACL");
             EXPECT_STREQ(profile.GetModemString(kModemECFallbackString), "ATE0&C1S12=12W2&K3&Q5\r");
             EXPECT_STREQ(profile.GetModemString(kModemCellularString), "") << "S40 bit 0 clear";
             EXPECT_EQ(profile.capabilityMask, 254ul);
             EXPECT_EQ(profile.serialSpeed, 38400ul);
             EXPECT_EQ(profile.responseTimeout, 500ul);
             TCMOHandsetManagement handset;
             EXPECT_EQ(Manage(*w.client, &handset, "hsmn", kOptionOpGetCurrent), 0);
             EXPECT_EQ(handset.handsetManaged, 0) << "voice is supported";
           });
}

// ----- Data calls -----

// A data call dialled in two chunks, data both ways, and a hang-up whose first ATH0 goes unanswered
// (the modem is still in data mode): +++, ATH0 again, the reset and S0.
TEST(ClassOneModem, ADataCallDialledInChunksCarriesDataAndHangsUp) {
  std::vector<Rule> rules = KnownModem();
  rules.push_back({"ATE0&C1S12=12W2&K3&Q5", {"OK"}});
  rules.push_back({"ATM1L2X4S7=055S8=001S6=004S0=000", {"OK"}});
  rules.push_back({"ATDT5551;", {"OK"}});
  rules.push_back({"ATDT234", {"CONNECT 9600"}, 1, true});
  rules.push_back({"+++", {"OK"}});
  rules.push_back({"ATH0", {"OK"}});
  RunModem(rules, [](World& w) {
    TCMOModemProfile profile(kMaxModemStringsSize);
    ASSERT_EQ(Manage(*w.client, &profile, "mpro", kOptionOpGetCurrent), 0);
    profile.maxCommandLength = 7;
    ASSERT_EQ(Manage(*w.client, &profile, "mpro"), 0);
    const size_t before = w.modem->Commands().size();
    ConnectOptions options("5551234");
    TCMOModemConnectSpeed speed;
    speed.SetOpCode(kOptionOpGetCurrent);
    options.Add(speed);
    w.client->Send("connect", options.Request(kCommToolConnect), kCommToolControlRequestType);
    w.client->Drain();
    EXPECT_EQ(Last(*w.client), "connect: 0/40/0");
    EXPECT_EQ(Tail(w.modem->Commands(), before),
              (Strings{"ATE0&C1S12=12W2&K3&Q5", "ATM1L2X4S7=055S8=001S6=004S0=000", "ATDT5551;", "ATDT234"}));
    EXPECT_EQ(SpeedOf(options.array), 9600ul);

    Transfers transfers;
    transfers.Put(*w.client, "put", Bytes{'h', 'e', 'l', 'l', 'o'});
    Buffer& get = transfers.Get(*w.client, "get", 5);
    w.modem->SendData({'w', 'o', 'r', 'l', 'd'});
    w.client->Drain();
    EXPECT_EQ(get.storage, (Bytes{'w', 'o', 'r', 'l', 'd'}));
    EXPECT_TRUE(WaitFor([&] { return w.modem->DataReceived().size() >= 5; }));
    EXPECT_EQ(w.modem->DataReceived(), (Bytes{'h', 'e', 'l', 'l', 'o'}));

    const size_t connected = w.modem->Commands().size();
    w.client->Control("disconnect", kCommToolDisconnect);
    w.client->Drain();
    EXPECT_EQ(Last(*w.client), "disconnect: 0/32");
    EXPECT_EQ(Tail(w.modem->Commands(), connected), (Strings{"+++", "ATH0", "AT&FE0V1", "ATS0=0"}));
    EXPECT_FALSE(w.modem->InDataMode());
  });
}

// With error correction 3 on a modem without its own, the tool's MNP takes the link; a link request
// the peer refuses ends the negotiation, and the call goes on as a plain connection.
TEST(ClassOneModem, AFailedMNPNegotiationFallsBackToAPlainConnection) {
  std::vector<Rule> rules = ModemWithoutEC();
  rules.push_back({"ATDT5551234", {"CONNECT 19200"}, 1, true});
  RunModem(rules, [](World& w) {
    TCMOModemECType ec;
    ec.ecType = 3;
    ASSERT_EQ(Manage(*w.client, &ec, "mecp"), 0);
    ConnectOptions options("5551234");
    w.client->Send("connect", options.Request(kCommToolConnect), kCommToolControlRequestType);
    // The tool's link request goes out behind the CONNECT; the peer refuses it.
    ASSERT_TRUE(WaitFor([&] { return w.modem->DataReceived().size() > 10; }));
    w.modem->SendData(RefusedLinkRequest());
    w.client->Drain();
    EXPECT_EQ(Last(*w.client), "connect: 0/40/0");
    TCMOModemECType inUse;
    EXPECT_EQ(Manage(*w.client, &inUse, "mecp", kOptionOpGetCurrent), 0);
    EXPECT_EQ(inUse.ecType, 1ul) << "a plain connection";

    // Plain data now passes unframed: the line ends with its bytes as put, with no frame's end behind
    // them. (A repeat of the link request that left before the refusal was taken may come first.)
    const Bytes plain{'p', 'l', 'a', 'i', 'n'};
    Transfers transfers;
    transfers.Put(*w.client, "put", plain);
    w.client->Drain();
    EXPECT_TRUE(WaitFor([&] {
      const Bytes data = w.modem->DataReceived();
      return data.size() >= plain.size() && Bytes(data.end() - 5, data.end()) == plain;
    })) << "the last bytes the modem took: "
        << ::testing::PrintToString(w.modem->DataReceived());
    w.client->Control("disconnect", kCommToolDisconnect);
    w.client->Drain();
  });
}

// A data call whose link is the tool's MNP, against a second MNP tool behind the modem's CONNECT.
TEST(ClassOneModem, ADataCallWithMNPAgainstASecondToolBehindTheModem) {
  std::vector<Rule> rules = ModemWithoutEC();
  rules.push_back({"ATDT5551234", {"CONNECT 19200"}, 1, true});
  rules.push_back({"+++", {"OK"}});
  rules.push_back({"ATH0", {"OK"}});
  RunModem(rules, [](World& w) {
    TPtySerialChip* chip = NewPtyChip();
    ASSERT_TRUE(chip->OpenPair(0x23, false));
    chip->PaceQuietLine(true);
    ASSERT_EQ(GetSerialChipRegistry()->Register(chip, kHWLocExternalSerial), 0);
    w.modem->SetDataPeer(chip->PeerFd());
    {
      ToolClient peer(StartTool<TMNP>("mnps"));
      peer.Send("open", TCommToolOpenRequest(), kCommToolControlRequestType);
      peer.Send("bind", TCommToolBindRequest(), kCommToolControlRequestType);
      peer.Drain();
      TCMOModemECType ec;
      ec.ecType = 0x10;
      ASSERT_EQ(Manage(*w.client, &ec, "mecp"), 0);

      peer.Send("listen", TCommToolConnectRequest(kCommToolListen), kCommToolControlRequestType);
      ConnectOptions options("5551234");
      w.client->Send("connect", options.Request(kCommToolConnect), kCommToolControlRequestType);
      peer.Drain();
      EXPECT_EQ(Last(peer), "listen: 0/40/0");
      peer.Send("accept", TCommToolConnectRequest(kCommToolAccept), kCommToolControlRequestType);
      w.client->Drain();
      peer.Drain();
      EXPECT_EQ(Last(*w.client), "connect: 0/40/0");
      EXPECT_EQ(Last(peer), "accept: 0/40/0");
      TCMOModemConnectSpeed speed;
      EXPECT_EQ(Manage(*w.client, &speed, "mspd", kOptionOpGetCurrent), 0);
      EXPECT_EQ(speed.connectSpeed, 19200ul);
      TCMOModemECType inUse;
      EXPECT_EQ(Manage(*w.client, &inUse, "mecp", kOptionOpGetCurrent), 0);
      EXPECT_EQ(inUse.ecType, 2ul) << "the tool's MNP runs the link";

      Transfers transfers;
      Buffer& there = transfers.Get(peer, "get", 11);
      Buffer& back = transfers.Get(*w.client, "get", 4);
      transfers.Put(*w.client, "put", Bytes{'o', 'v', 'e', 'r', ' ', 'M', 'N', 'P', '.', '.', '.'});
      transfers.Put(peer, "put", Bytes{'a', 'c', 'k', '!'});
      w.client->Drain();
      peer.Drain();
      EXPECT_EQ(there.storage, (Bytes{'o', 'v', 'e', 'r', ' ', 'M', 'N', 'P', '.', '.', '.'}));
      EXPECT_EQ(back.storage, (Bytes{'a', 'c', 'k', '!'}));

      // The disconnect sends the link's LD, then hangs the modem up.
      const size_t connectedAt = w.modem->Commands().size();
      transfers.Get(peer, "waiting", 10);
      w.client->Control("disconnect", kCommToolDisconnect);
      w.client->Drain();
      peer.Drain();
      EXPECT_EQ(Last(*w.client), "disconnect: 0/32");
      EXPECT_EQ(Last(peer), "waiting: -20003/48/0") << "the peer heard the user's LD";
      EXPECT_EQ(Tail(w.modem->Commands(), connectedAt), (Strings{"+++", "ATH0", "AT&FE0V1", "ATS0=0"}));
      peer.Control("close", kCommToolClose);
      peer.Drain();
    }
    GetSerialChipRegistry()->UnRegister(chip);
    chip->TProtocol::Delete();
  });
}

// A listen counts rings with S1 and answers on the second; the accept then completes.
TEST(ClassOneModem, AListenAnswersOnTheSecondRing) {
  std::vector<Rule> rules = KnownModem();
  rules.push_back({"ATE0&C1S12=12W2&K3&Q5", {"OK"}});
  rules.push_back({"ATM1L2X4S7=055S8=001S6=004S0=000", {"OK"}});
  rules.push_back({"ATS1?", {"000", "OK"}, 1});
  rules.push_back({"ATS1?", {"001", "OK"}, 1});
  rules.push_back({"ATS1?", {"002", "OK"}, 1});
  rules.push_back({"ATA", {"CONNECT 2400"}, 1, true});
  RunModem(rules, [](World& w) {
    const size_t before = w.modem->Commands().size();
    w.client->Send("listen", TCommToolConnectRequest(kCommToolListen), kCommToolControlRequestType);
    ASSERT_TRUE(WaitFor([&] { return w.modem->Commands().size() == before + 3; }));
    w.modem->Unsolicited("RING");
    ASSERT_TRUE(WaitFor([&] { return w.modem->Commands().size() == before + 4; }));
    w.modem->Unsolicited("RING");
    w.client->Drain();
    EXPECT_EQ(Last(*w.client), "listen: 0/40/0");
    EXPECT_EQ(Tail(w.modem->Commands(), before),
              (Strings{"ATE0&C1S12=12W2&K3&Q5", "ATM1L2X4S7=055S8=001S6=004S0=000", "ATS1?", "ATS1?", "ATS1?",
                       "ATA"}));
    w.client->Send("accept", TCommToolConnectRequest(kCommToolAccept), kCommToolControlRequestType);
    w.client->Drain();
    EXPECT_EQ(Last(*w.client), "accept: 0/40/0");
    w.modem->DropCarrier();
    w.client->Control("disconnect", kCommToolDisconnect);
    w.client->Drain();
  });
}

// A power-on while a listen waits for rings restarts the dialogue: at once, or 2000 ms later on the
// external port; the ring count read right after the restart does not answer, the next ring does.
bool gPowerOnDelayed = false;

TEST(ClassOneModem, APowerOnRestartsAListenWithoutAnsweringAtOnce) {
  std::vector<Rule> rules = KnownModem();
  rules.push_back({"ATE0&C1S12=12W2&K3&Q5", {"OK"}});
  rules.push_back({"ATM1L2X4S7=055S8=001S6=004S0=000", {"OK"}});
  rules.push_back({"ATS1?", {"000", "OK"}, 1});
  rules.push_back({"ATS1?", {"002", "OK"}});
  rules.push_back({"ATA", {"CONNECT 2400"}, 1, true});
  for (unsigned long location : {kHWLocPCMCIASlot1, kHWLocExternalSerial}) {
    SCOPED_TRACE(location == kHWLocExternalSerial ? "external port" : "card slot");
    gPowerOnDelayed = location == kHWLocExternalSerial;
    RunModem(
        rules,
        [](World& w) {
          const size_t before = w.modem->Commands().size();
          w.client->Send("listen", TCommToolConnectRequest(kCommToolListen), kCommToolControlRequestType);
          ASSERT_TRUE(WaitFor([&] { return w.modem->Commands().size() == before + 3; }));
          Sleep(ModemMilliseconds(200));
          TAESystemEvent powerOn(kSysEvent_PowerOn);
          w.client->Send("power on", &powerOn, sizeof powerOn, 0);
          Sleep(ModemMilliseconds(500));
          EXPECT_EQ(w.modem->Commands().size(), before + (gPowerOnDelayed ? 3 : 6));
          ASSERT_TRUE(WaitFor([&] { return w.modem->Commands().size() == before + 6; }));
          Sleep(ModemMilliseconds(200));
          w.modem->Unsolicited("RING");
          w.client->Drain();
          EXPECT_EQ(Last(*w.client), "listen: 0/40/0");
          EXPECT_EQ(Tail(w.modem->Commands(), before),
                    (Strings{"ATE0&C1S12=12W2&K3&Q5", "ATM1L2X4S7=055S8=001S6=004S0=000", "ATS1?",
                             "ATE0&C1S12=12W2&K3&Q5", "ATM1L2X4S7=055S8=001S6=004S0=000", "ATS1?", "ATS1?",
                             "ATA"}));
          w.modem->DropCarrier();
          w.client->Control("disconnect", kCommToolDisconnect);
          w.client->Drain();
        },
        true, false, location);
  }
}

// A one-byte tool option ('cpcm' passive claim, 'cpst' passive state).
struct ByteOption : TOption {
  ByteOption(const char (&label)[5], uint8_t value) {
    fLabel = OptionLabel(label);
    fLength = 8;
    bytes[0] = value;
  }
  uint8_t bytes[8] = {};
};

TCommToolResArbRequest Arbitration(unsigned long kind) {
  TCommToolResArbRequest request;
  request.fKind = kind;
  return request;
}

// Resource arbitration: a tool that claims its port passively binds when the claim is granted; asked to
// release the port while a listen waits for rings, it hangs the modem up and releases it; when the port
// comes back the listen starts over with a bare AT.
TEST(ClassOneModem, AListenGivesThePortUpAndTakesItBack) {
  std::vector<Rule> rules = KnownModem();
  rules.push_back({"ATE0&C1S12=12W2&K3&Q5", {"OK"}});
  rules.push_back({"ATM1L2X4S7=055S8=001S6=004S0=000", {"OK"}});
  rules.push_back({"ATS1?", {"000", "OK"}, 2});
  rules.push_back({"ATS1?", {"002", "OK"}});
  rules.push_back({"ATH0", {"OK"}});
  rules.push_back({"ATA", {"CONNECT 2400"}, 1, true});
  RunModem(
      rules,
      [](World& w) {
        ByteOption passiveClaim("cpcm", 1);
        ASSERT_EQ(Manage(*w.client, &passiveClaim, "cpcm"), 0);
        w.client->Send("bind", TCommToolBindRequest(), kCommToolControlRequestType);
        w.client->Send("granted", Arbitration(kCommToolResArbClaimNotify), kCommToolResArbRequestType);
        w.client->Drain();
        ASSERT_EQ(Last(*w.client), "bind: 0/32");
        ByteOption passiveState("cpst", 1);
        ASSERT_EQ(Manage(*w.client, &passiveState, "cpst"), 0);

        const size_t before = w.modem->Commands().size();
        w.client->Send("listen", TCommToolConnectRequest(kCommToolListen), kCommToolControlRequestType);
        ASSERT_TRUE(WaitFor([&] { return w.modem->Commands().size() == before + 3; }));
        Sleep(ModemMilliseconds(200));
        w.client->Send("release", Arbitration(kCommToolResArbRelease), kCommToolResArbRequestType);
        ASSERT_TRUE(WaitFor([&] { return w.modem->Commands().size() == before + 6; }));
        Sleep(ModemMilliseconds(200));
        w.client->Collect();
        EXPECT_EQ(Last(*w.client), "release: 0/32");
        w.client->Send("claim", Arbitration(kCommToolResArbClaimNotify), kCommToolResArbRequestType);
        ASSERT_TRUE(WaitFor([&] { return w.modem->Commands().size() == before + 10; }));
        Sleep(ModemMilliseconds(200));
        w.modem->Unsolicited("RING");
        w.client->Drain();
        EXPECT_EQ(Last(*w.client), "listen: 0/40/0");
        EXPECT_EQ(Tail(w.modem->Commands(), before),
                  (Strings{"ATE0&C1S12=12W2&K3&Q5", "ATM1L2X4S7=055S8=001S6=004S0=000", "ATS1?", "ATH0",
                           "AT&FE0V1", "ATS0=0", "AT", "ATE0&C1S12=12W2&K3&Q5",
                           "ATM1L2X4S7=055S8=001S6=004S0=000", "ATS1?", "ATS1?", "ATA"}));
        w.modem->DropCarrier();
        w.client->Control("disconnect", kCommToolDisconnect);
        w.client->Drain();
      },
      false);
}

// Telephony: the connect completes once the modem is configured; 'outg' dials in chunks and switches
// blind dialling on; RING and BUSY lines become comm events 1 and 11; the disconnect hangs up.
TEST(ClassOneModem, TelephonyDialsInChunksAndReportsRingAndBusy) {
  std::vector<Rule> rules = KnownModem();
  rules.push_back({"ATE0&C1S12=12W2&K3&Q6", {"OK"}});
  rules.push_back({"ATM1L2X4S7=055S8=001S6=004S0=000", {"OK"}});
  rules.push_back({"ATDT5551;", {"OK"}});
  rules.push_back({"ATDT2345;", {"OK"}});
  rules.push_back({"ATDT67;", {"OK"}});
  rules.push_back({"ATX1", {"OK"}});
  rules.push_back({"ATX1H1", {"OK"}});
  rules.push_back({"ATH0", {"OK"}});
  RunModem(rules, [](World& w) {
    TCMOModemProfile profile(kMaxModemStringsSize);
    ASSERT_EQ(Manage(*w.client, &profile, "mpro", kOptionOpGetCurrent), 0);
    profile.maxCommandLength = 7;
    ASSERT_EQ(Manage(*w.client, &profile, "mpro"), 0);
    TCMOTAPIService taps;
    taps.telephonyEnabled = taps.telephonyActive = 1;
    ASSERT_EQ(Manage(*w.client, &taps, "taps"), 0);
    const size_t before = w.modem->Commands().size();
    w.client->Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    w.client->Drain();
    EXPECT_EQ(Last(*w.client), "connect: 0/40/0");

    Command answer("answ");
    EXPECT_EQ(ManageAll(*w.client, {&answer}, "answ"), (std::vector<long>{0}));
    TCMAPhoneNumber number(10);
    number.fCount = 10;
    std::memcpy(number.fPhoneNumber, "5551234567", 10);
    Command outgoing("outg");
    EXPECT_EQ(ManageAll(*w.client, {&number, &outgoing}, "outg"), (std::vector<long>{0, 0}));
    EXPECT_EQ(Tail(w.modem->Commands(), before),
              (Strings{"ATE0&C1S12=12W2&K3&Q6", "ATM1L2X4S7=055S8=001S6=004S0=000", "ATX1H1", "ATDT5551;",
                       "ATDT2345;", "ATDT67;", "ATX1"}));

    w.client->Send("ring", TCommToolControlRequest(kCommToolGetEventCode), kCommToolGetEventRequestType);
    w.modem->Unsolicited("RING");
    w.client->Drain();
    EXPECT_EQ(Last(*w.client), "ring: 0/72/ev7v1");
    w.modem->Unsolicited("BUSY");
    w.client->Send("busy", TCommToolControlRequest(kCommToolGetEventCode), kCommToolGetEventRequestType);
    w.client->Drain();
    EXPECT_EQ(Last(*w.client), "busy: 0/72/ev7v11");

    const size_t connectedAt = w.modem->Commands().size();
    w.client->Control("disconnect", kCommToolDisconnect);
    w.client->Drain();
    EXPECT_EQ(Tail(w.modem->Commands(), connectedAt), (Strings{"ATH0", "AT&FE0V1", "ATS0=0"}));
  });
}

// The carrier dropping for the loss delay (3 s at 2400 bit/s) ends a data call with -16009; the hang-up
// follows.
TEST(ClassOneModem, CarrierLossEndsADataCall) {
  std::vector<Rule> rules = KnownModem();
  rules.push_back({"ATE0&C1S12=12W2&K3&Q5", {"OK"}});
  rules.push_back({"ATM1L2X4S7=055S8=001S6=004S0=000", {"OK"}});
  rules.push_back({"ATDT5551234", {"CONNECT 2400"}, 1, true});
  rules.push_back({"+++", {"OK"}});
  rules.push_back({"ATH0", {"OK"}});
  RunModem(rules, [](World& w) {
    ConnectOptions options("5551234");
    w.client->Send("connect", options.Request(kCommToolConnect), kCommToolControlRequestType);
    w.client->Drain();
    ASSERT_EQ(Last(*w.client), "connect: 0/40/0");
    Transfers transfers;
    transfers.Get(*w.client, "get", 10);
    w.chip->SetLines(kSerialCTS);
    w.client->Drain();
    EXPECT_EQ(Last(*w.client), "get: -16009/48/0");
    EXPECT_EQ(w.modem->Commands().back(), "ATS0=0") << "the modem was hung up";
  });
}

// A kill during identification ends the bind with -16005.
TEST(ClassOneModem, AKillEndsIdentification) {
  RunModem(
      {{"AT", {}}},
      [](World& w) {
        w.client->Send("bind", TCommToolBindRequest(), kCommToolControlRequestType);
        ASSERT_TRUE(WaitFor([&] { return !w.modem->Commands().empty(); }));
        TCommToolKillRequest kill;
        kill.fRequestTypeMask = kCommToolControlRequestType;
        w.client->Send("kill", kill, kCommToolKillRequestType);
        w.client->Drain();
        EXPECT_EQ(Lines(*w.client), (Strings{"open: 0/40/port", "bind: -16005/32", "kill: 0/32"}));
      },
      false);
}

// ----- Options -----

TEST(ClassOneModem, OptionsAnswerTheirDefaultsAndKeepWhatIsSet) {
  RunModem(
      {},
      [](World& w) {
        ToolClient& client = *w.client;
        TCMOModemECType ec;
        EXPECT_EQ(Manage(client, &ec, "mecp", kOptionOpGetDefault), 0);
        EXPECT_EQ(ec.ecType, 7ul);
        TCMOModemConnectSpeed speed;
        EXPECT_EQ(Manage(client, &speed, "mspd"), -1) << "not settable";
        EXPECT_EQ(Manage(client, &speed, "mspd", kOptionOpGetCurrent), 0);
        EXPECT_EQ(speed.connectSpeed, 0ul);

        // The older 'mpre' leaves dashes stripped.
        TCMOModemPrefs prefs;
        prefs.stripDialDashes = 0;
        EXPECT_EQ(Manage(client, &prefs, "mpre"), 0);
        TCMOModemPrefs_Ver_1 older;
        older.sendDialPrefs = 0;
        EXPECT_EQ(Manage(client, &older, "mpre"), 0);
        TCMOModemPrefs current;
        EXPECT_EQ(Manage(client, &current, "mpre", kOptionOpGetCurrent), 0);
        EXPECT_EQ(current.stripDialDashes, 1);
        EXPECT_EQ(current.sendDialPrefs, 0);

        // A shorter 'mcto' clears the call in progress; both telephony switches follow the voice byte.
        TCMOModemConnectType type;
        type.callInProgress = 1;
        type.voiceConnection = 1;
        EXPECT_EQ(Manage(client, &type, "mcto"), 0);
        struct ShortConnectType : TOption {
          ShortConnectType() {
            fLabel = OptionLabel("mcto");
            fLength = 4;
          }
          uint8_t bytes[8] = {0, 1, 1, 0, 0, 0, 0, 0};
        } shorter;
        EXPECT_EQ(Manage(client, &shorter, "mcto"), 0);
        TCMOModemConnectType kept;
        EXPECT_EQ(Manage(client, &kept, "mcto", kOptionOpGetCurrent), 0);
        EXPECT_EQ(kept.callInProgress, 0);
        EXPECT_EQ(kept.faxConnection, 1);
        TCMOTAPIService taps;
        EXPECT_EQ(Manage(client, &taps, "taps", kOptionOpGetCurrent), 0);
        EXPECT_EQ(taps.telephonyEnabled, 0);

        TCMOHandsetManagement handset;
        EXPECT_EQ(Manage(client, &handset, "hsmn", kOptionOpGetCurrent), 0);
        EXPECT_EQ(handset.handsetManaged, 1) << "no voice support";
        TCMOListenTimer listen;
        EXPECT_EQ(Manage(client, &listen, "cltr", kOptionOpGetCurrent), 0);
        EXPECT_EQ(listen.fListenTime, 120ul);

        // Telephony commands are refused outside a telephony connection.
        Command answer("answ");
        EXPECT_EQ(ManageAll(client, {&answer}, "answ"), (std::vector<long>{-1}));

        // The capability queries are refused while the tool is not bound.
        TCMOModemFaxCapabilities fax;
        EXPECT_EQ(Manage(client, &fax, "mfax", kOptionOpGetCurrent), -1);
        EXPECT_EQ(static_cast<long>(fax.fExtensionError), kModemErrNotBound);
        TCMOModemFaxClassesSupported classes;
        EXPECT_EQ(Manage(client, &classes, "mfsq", kOptionOpGetCurrent), -1);
        EXPECT_EQ(static_cast<long>(classes.fExtensionError), kModemErrNotBound);
        EXPECT_TRUE(w.modem->Commands().empty()) << "an unbound tool says nothing to the modem";
      },
      false);
}

// The capability queries ask the modem and answer through their options, masked by the enabled
// capabilities; a class selection changes the class in use.
TEST(ClassOneModem, CapabilityQueriesAskTheModem) {
  std::vector<Rule> rules = KnownModem();
  rules.push_back({"AT+FCLASS=?", {"0,1,2,2.0", "OK"}});
  rules.push_back({"AT+FCLASS=1", {"OK"}});
  rules.push_back({"AT+FCLASS=0", {"OK"}});
  rules.push_back({"AT+FTM=?", {"24,48,72,96", "OK"}});
  rules.push_back({"AT+FTH=?", {"3", "OK"}});
  rules.push_back({"AT+FRM=?", {"24,48,72,96,145", "OK"}});
  rules.push_back({"AT+FRH=?", {"3", "OK"}});
  rules.push_back({"AT+FCLASS=2", {"ERROR"}});
  RunModem(rules, [](World& w) {
    ToolClient& client = *w.client;
    const size_t before = w.modem->Commands().size();
    TCMOModemFaxCapabilities fax;
    EXPECT_EQ(Manage(client, &fax, "mfax", kOptionOpGetCurrent), 0);
    EXPECT_EQ(fax.fExtensionError, 0ul);
    EXPECT_EQ(fax.serviceClasses, 7ul) << "class 2.0 is not enabled";
    EXPECT_EQ(fax.transmitDataMods, 78ul);
    EXPECT_EQ(fax.transmitHDLCMods, 1ul);
    EXPECT_EQ(fax.receiveDataMods, 2126ul);
    EXPECT_EQ(fax.receiveHDLCMods, 1ul);
    EXPECT_EQ(Tail(w.modem->Commands(), before),
              (Strings{"AT+FCLASS=?", "AT+FCLASS=1", "AT+FTM=?", "AT+FTH=?", "AT+FRM=?", "AT+FRH=?",
                       "AT+FCLASS=0"}));

    TCMOModemFaxClassesSupported classes;
    EXPECT_EQ(Manage(client, &classes, "mfsq", kOptionOpGetCurrent), 0);
    EXPECT_EQ(classes.serviceClasses, 7ul);

    TCMOModemFaxClass1Cap class1;
    EXPECT_EQ(Manage(client, &class1, "mf1c", kOptionOpGetCurrent), -1) << "class 1 is not in use";
    EXPECT_EQ(static_cast<long>(class1.fExtensionError), kModemErrErrorResponse);
    TCMOModemFaxClass select;
    select.serviceClass = kServiceClass1;
    EXPECT_EQ(Manage(client, &select, "mfsc"), 0);
    TCMOModemFaxClass inUse;
    EXPECT_EQ(Manage(client, &inUse, "mfsc", kOptionOpGetCurrent), 0);
    EXPECT_EQ(inUse.serviceClass, kServiceClass1);
    EXPECT_EQ(Manage(client, &class1, "mf1c", kOptionOpGetCurrent), 0);
    EXPECT_EQ(class1.transmitDataMods, 78ul);
    EXPECT_EQ(class1.receiveDataMods, 2126ul);
    EXPECT_EQ(class1.receiveHDLCMods, 1ul);

    // A class the modem refuses is an error, and the class in use stays.
    select.serviceClass = kServiceClass2;
    EXPECT_EQ(Manage(client, &select, "mfsc"), -1);
    EXPECT_EQ(static_cast<long>(select.fExtensionError), kModemErrErrorResponse);
    EXPECT_EQ(Manage(client, &inUse, "mfsc", kOptionOpGetCurrent), 0);
    EXPECT_EQ(inUse.serviceClass, kServiceClass1);
  });
}

// Connecting while unbound, and a configuration the modem rejects.
TEST(ClassOneModem, ConnectFailures) {
  std::vector<Rule> rules = KnownModem();
  rules.push_back({"ATE0&C1S12=12W2&K3&Q5", {"ERROR"}});
  RunModem(rules, [](World& w) {
    ConnectOptions options("5551234");
    w.client->Send("rejected", options.Request(kCommToolConnect), kCommToolControlRequestType);
    w.client->Drain();
    EXPECT_EQ(Last(*w.client), "rejected: -24005/40/0");
    TCMOModemConnectType noData;
    noData.dataConnection = 0;
    EXPECT_EQ(Manage(*w.client, &noData, "mcto"), 0);
    w.client->Send("no data", options.Request(kCommToolConnect), kCommToolControlRequestType);
    w.client->Drain();
    EXPECT_EQ(Last(*w.client), "no data: -16006/40/0");
    w.client->Control("unbind", kCommToolUnbind);
    w.client->Drain();
    w.client->Send("unbound", options.Request(kCommToolConnect), kCommToolControlRequestType);
    w.client->Drain();
    EXPECT_EQ(Last(*w.client), "unbound: -16019/40/0");
  });
}

// ----- The fax data path -----

// A fax tool's control request.
TClassOneModemControlRequest FaxRequest(unsigned long code, unsigned long argument = 0,
                                        CBufferList* buffer = nullptr, unsigned long value = 0,
                                        bool end = false) {
  TClassOneModemControlRequest request(code);
  request.fArgument = argument;
  request.fBuffer = buffer;
  request.fValue = value;
  request.fEndFlag = end ? 1 : 0;
  return request;
}

// The reply of a fax request: result, the result code of the last response and the first data byte.
std::string FaxReply(const loopback_tool::PendingRequest* pending) {
  const auto* reply = reinterpret_cast<const TClassOneModemCmdReply*>(pending->reply);
  return std::to_string(reply->fResult) + "/" + std::to_string(reply->fSize) + "/rc" +
         std::to_string(reply->fResultCode) + "/d" + std::to_string(reply->fData[0]);
}

// Sends a fax request and waits for its answer.
std::string Fax(World& w, const std::string& name, const TClassOneModemControlRequest& request) {
  loopback_tool::PendingRequest* pending = w.client->Send(name, request, kCommToolControlRequestType);
  w.client->Drain();
  return FaxReply(pending);
}

// The known modem, class 1 selected, a fax call dialled: the modem's CONNECT comes with the answering
// station's first frame (its DLE doubled) and the OK after it.
const Bytes kFirstFrame = {0xFF, 0x13, 0x80, 0x10, 0x00, 0x4E};
std::vector<Rule> Class1FaxModem() {
  std::vector<Rule> rules = KnownModem();
  rules.push_back({"AT+FCLASS=1", {"OK"}});
  rules.push_back({"ATE0&C1S12=12W2&K3&Q6", {"OK"}});
  rules.push_back({"ATM1L2X4S7=055S8=001S6=004S0=000", {"OK"}});
  Rule dial{"ATDT5551234", {"CONNECT"}};
  dial.data = scripted_modem::Framed(kFirstFrame);
  dial.after = {"OK"};
  rules.push_back(dial);
  return rules;
}

// Selects class 1 and dials a fax call.
void DialFaxCall(World& w, unsigned long serviceClass = kServiceClass1) {
  TCMOModemFaxClass select;
  select.serviceClass = serviceClass;
  ASSERT_EQ(Manage(*w.client, &select, "mfsc"), 0);
  TCMOModemConnectType fax;
  fax.faxConnection = 1;
  fax.dataConnection = 0;
  ASSERT_EQ(Manage(*w.client, &fax, "mcto"), 0);
  ConnectOptions options("5551234");
  w.client->Send("connect", options.Request(kCommToolConnect), kCommToolControlRequestType);
  w.client->Drain();
  ASSERT_EQ(Last(*w.client), "connect: 0/40/0");
}

// A class 1 exchange: the first frame arrives with the CONNECT of the dial; two frames go out under one
// +FTH, the second without a command; a page goes out under +FTM with fill while its data is late; a
// page comes in under +FRM over two requests.
TEST(ClassOneModem, AClass1FaxExchangesFramesAndPages) {
  std::vector<Rule> rules = Class1FaxModem();
  Rule hdlc{"AT+FTH=3", {"CONNECT"}};
  hdlc.frameAnswers = {{"CONNECT"}, {"OK"}};
  rules.push_back(hdlc);
  Rule page{"AT+FTM=145", {"CONNECT"}};
  page.frameAnswers = {{"OK"}};
  rules.push_back(page);
  Rule incoming{"AT+FRM=96", {"CONNECT"}};
  incoming.data = scripted_modem::Framed({0x00, 0x10, 0x80, 0x01, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66});
  incoming.after = {"NO CARRIER"};
  rules.push_back(incoming);
  RunModem(rules, [](World& w) {
    // Packets need a connection.
    Buffer early(Bytes(8));
    EXPECT_EQ(Fax(w, "early frame", FaxRequest(kModemTransmitHDLC, 1, &early.list, 0, true)),
              "-16009/80/rc0/d0");
    EXPECT_EQ(Fax(w, "early page", FaxRequest(kModemReceivePage, 64, &early.list, 0)), "-16009/80/rc0/d0");
    EXPECT_EQ(Fax(w, "early class 2", FaxRequest(kModemClass2ReceivePage, 0, &early.list, 0)),
              "-16009/80/rc0/d0");

    DialFaxCall(w);
    const size_t connected = w.modem->Commands().size();

    // The originated call's first frame needs no +FRH.
    Buffer frame(Bytes(64));
    EXPECT_EQ(Fax(w, "frame in", FaxRequest(kModemReceiveHDLC, 1, &frame.list, 0)), "0/80/rc0/d1");
    EXPECT_EQ(Bytes(frame.storage.begin(), frame.storage.begin() + frame.list.GetSize()), kFirstFrame);

    // Two frames out: the modem answers CONNECT after the first, so the second needs no command.
    Buffer first(Bytes{0xFF, 0x03, 0x10, 0x01});
    Buffer second(Bytes{0xFF, 0x13, 0x20});
    EXPECT_EQ(Fax(w, "frame 1", FaxRequest(kModemTransmitHDLC, 1, &first.list, 0, true)), "0/80/rc1/d0");
    EXPECT_EQ(Fax(w, "frame 2", FaxRequest(kModemTransmitHDLC, 1, &second.list, 0, true)), "0/80/rc0/d0");
    EXPECT_EQ(w.modem->Frames(), (std::vector<Bytes>{{0xFF, 0x03, 0x10, 0x01}, {0xFF, 0x13, 0x20}}));

    // A page at 14400 bit/s in two buffers: fill runs between them while the second is late.
    Buffer part1(Bytes{0x01, 0x10, 0x02, 0x03});
    Buffer part2(Bytes{0x04, 0x05});
    EXPECT_EQ(Fax(w, "page 1", FaxRequest(kModemTransmitPage, 2048, &part1.list, 75)), "0/80/rc1/d0");
    Sleep(ModemMilliseconds(400));
    EXPECT_EQ(Fax(w, "page 2", FaxRequest(kModemTransmitPage, 2048, &part2.list, 0, true)), "0/80/rc0/d0");
    const std::vector<Bytes> frames = w.modem->Frames();
    ASSERT_EQ(frames.size(), 3u);
    const Bytes& sent = frames[2];
    ASSERT_GE(sent.size(), 6u + 25u);
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 4), (Bytes{0x01, 0x10, 0x02, 0x03}));
    EXPECT_EQ(Bytes(sent.end() - 2, sent.end()), (Bytes{0x04, 0x05}));
    EXPECT_TRUE(std::all_of(sent.begin() + 4, sent.end() - 2, [](uint8_t b) { return b == 0; }))
        << "only fill between the buffers";
    // On the line the DLE went doubled and the page ended with DLE ETX.
    const Bytes raw = w.modem->FaxBytes();
    EXPECT_EQ(Bytes(raw.end() - 4, raw.end()), (Bytes{0x04, 0x05, 0x10, 0x03}));

    // A page in, in two requests: the first buffer fills before DLE ETX, the second continues without
    // a new +FRM.
    Buffer in1(Bytes(4));
    Buffer in2(Bytes(32));
    EXPECT_EQ(Fax(w, "page in 1", FaxRequest(kModemReceivePage, 64, &in1.list, 2000)), "0/80/rc1/d0");
    EXPECT_EQ(in1.storage, (Bytes{0x00, 0x10, 0x80, 0x01}));
    EXPECT_EQ(Fax(w, "page in 2", FaxRequest(kModemReceivePage, 64, &in2.list, 2000)), "0/80/rc3/d1");
    EXPECT_EQ(Bytes(in2.storage.begin(), in2.storage.begin() + in2.list.GetSize()),
              (Bytes{0x10, 0x22, 0x33, 0x44, 0x55, 0x66}));
    EXPECT_EQ(Tail(w.modem->Commands(), connected), (Strings{"AT+FTH=3", "AT+FTM=145", "AT+FRM=96"}));

    // A disconnect while fill runs: the fill stops before the hang-up's commands go out (the modem,
    // still taking the page, hears them as page bytes and answers none).
    Buffer part3(Bytes{0x07});
    EXPECT_EQ(Fax(w, "page 3", FaxRequest(kModemTransmitPage, 2048, &part3.list, 0)), "0/80/rc1/d0");
    Sleep(ModemMilliseconds(300));
    w.client->Control("disconnect", kCommToolDisconnect);
    w.client->Drain();
    EXPECT_EQ(Last(*w.client), "disconnect: 0/32");
    const Bytes line = w.modem->FaxBytes();
    const Bytes hangUp = {'A', 'T', 'H', '0', '\r'};
    auto at = std::search(line.begin(), line.end(), hangUp.begin(), hangUp.end());
    ASSERT_NE(at, line.end());
    EXPECT_GT(std::count(line.begin() + static_cast<long>(raw.size()), at, 0), 25) << "fill ran";
    EXPECT_EQ(std::count(at, line.end(), 0), 0) << "no fill after the hang-up began";
  });
}

// Data that never comes: the page and frame watchdogs abort the reception with a bare AT (-24002); a
// kill during an HDLC reception ends it with -16005 and answers the kill.
TEST(ClassOneModem, WatchdogsAndKillsEndFaxReceptions) {
  std::vector<Rule> rules = Class1FaxModem();
  rules.push_back({"AT+FRM=96", {"CONNECT"}});
  for (const char* verdict : {"ERROR", "NO CARRIER"}) {
    Rule frame{"AT+FRH=3", {"CONNECT"}, 1};
    frame.data = scripted_modem::Framed({0xFF, 0x13});
    frame.after = {verdict};
    rules.push_back(frame);
  }
  rules.push_back({"AT+FRH=3", {"CONNECT"}});
  RunModem(rules, [](World& w) {
    DialFaxCall(w);
    Buffer frame(Bytes(64));
    ASSERT_EQ(Fax(w, "frame in", FaxRequest(kModemReceiveHDLC, 1, &frame.list, 0)), "0/80/rc0/d1");
    const size_t before = w.modem->Commands().size();
    Buffer page(Bytes(64));
    EXPECT_EQ(Fax(w, "page in", FaxRequest(kModemReceivePage, 64, &page.list, 300)), "-24002/80/rc0/d0");
    EXPECT_EQ(Tail(w.modem->Commands(), before), (Strings{"AT+FRM=96", "AT"}));

    // A frame whose check failed, then one after which the carrier dropped.
    EXPECT_EQ(Fax(w, "bad frame", FaxRequest(kModemReceiveHDLC, 1, &frame.list, 2000)), "-18004/80/rc4/d1");
    EXPECT_EQ(Fax(w, "no carrier", FaxRequest(kModemReceiveHDLC, 1, &frame.list, 2000)), "-24009/80/rc3/d1");

    loopback_tool::PendingRequest* pending = w.client->Send(
        "hdlc in", FaxRequest(kModemReceiveHDLC, 1, &frame.list, 2000), kCommToolControlRequestType);
    ASSERT_TRUE(WaitFor([&] { return w.modem->Commands().size() == before + 5; }));
    TCommToolKillRequest kill;
    kill.fRequestTypeMask = kCommToolControlRequestType;
    w.client->Send("kill", kill, kCommToolKillRequestType);
    w.client->Drain();
    EXPECT_EQ(FaxReply(pending), "-16005/80/rc0/d0");
    EXPECT_EQ(Last(*w.client), "kill: 0/32");
    EXPECT_EQ(Tail(w.modem->Commands(), before),
              (Strings{"AT+FRM=96", "AT", "AT+FRH=3", "AT+FRH=3", "AT+FRH=3", "AT"}));

    // An HDLC frame that never comes: its own watchdog (3000 ms) ends the reception.
    EXPECT_EQ(Fax(w, "silent frame", FaxRequest(kModemReceiveHDLC, 1, &frame.list, 2000)),
              "-24002/80/rc0/d0");
    EXPECT_EQ(Tail(w.modem->Commands(), before + 6), (Strings{"AT+FRH=3", "AT"}));
  });
}

// A fax call answered with the call in progress: the first frame goes out without +FTH.
TEST(ClassOneModem, AnAnsweredFaxCallSendsItsFirstFrameAtOnce) {
  std::vector<Rule> rules = KnownModem();
  rules.push_back({"AT+FCLASS=1", {"OK"}});
  rules.push_back({"ATE0&C1S12=12W2&K3&Q6", {"OK"}});
  rules.push_back({"ATM1L2X4S7=055S8=001S6=004S0=000", {"OK"}});
  Rule answer{"ATA", {"CONNECT"}};
  answer.frameAnswers = {{"OK"}};
  rules.push_back(answer);
  RunModem(rules, [](World& w) {
    TCMOModemFaxClass select;
    select.serviceClass = kServiceClass1;
    ASSERT_EQ(Manage(*w.client, &select, "mfsc"), 0);
    TCMOModemConnectType fax;
    fax.faxConnection = 1;
    fax.dataConnection = 0;
    fax.callInProgress = 1;
    ASSERT_EQ(Manage(*w.client, &fax, "mcto"), 0);
    const size_t before = w.modem->Commands().size();
    w.client->Send("listen", TCommToolConnectRequest(kCommToolListen), kCommToolControlRequestType);
    w.client->Drain();
    ASSERT_EQ(Last(*w.client), "listen: 0/40/0");
    w.client->Send("accept", TCommToolConnectRequest(kCommToolAccept), kCommToolControlRequestType);
    w.client->Drain();
    ASSERT_EQ(Last(*w.client), "accept: 0/40/0");
    Buffer frame(Bytes{0xFF, 0x13, 0x80});
    EXPECT_EQ(Fax(w, "frame", FaxRequest(kModemTransmitHDLC, 1, &frame.list, 0, true)), "0/80/rc0/d0");
    EXPECT_EQ(w.modem->Frames(), (std::vector<Bytes>{{0xFF, 0x13, 0x80}}));
    EXPECT_EQ(Tail(w.modem->Commands(), before),
              (Strings{"ATE0&C1S12=12W2&K3&Q6", "ATM1L2X4S7=055S8=001S6=004S0=000", "AT+FCLASS=1", "ATA"}));
  });
}

// A fax call answered after the rings have been counted: the call completes on the modem's CONNECT to
// ATA and the first frames go out at once, without +FTH; the frame after them is received under +FRH.
TEST(ClassOneModem, AFaxCallAnsweredOnTheSecondRingSendsItsFirstFrameAtOnce) {
  std::vector<Rule> rules = KnownModem();
  rules.push_back({"AT+FCLASS=1", {"OK"}});
  rules.push_back({"ATE0&C1S12=12W2&K3&Q6", {"OK"}});
  rules.push_back({"ATM1L2X4S7=055S8=001S6=004S0=000", {"OK"}});
  rules.push_back({"ATS1?", {"000", "OK"}, 1});
  rules.push_back({"ATS1?", {"001", "OK"}, 1});
  rules.push_back({"ATS1?", {"002", "OK"}, 1});
  Rule answer{"ATA", {"CONNECT"}, 1};
  answer.frameAnswers = {{"CONNECT"}, {"OK"}};
  rules.push_back(answer);
  Rule reply{"AT+FRH=3", {"CONNECT"}};
  reply.data = scripted_modem::Framed({0xFF, 0x13, 0x83, 0x10});
  reply.after = {"OK"};
  rules.push_back(reply);
  RunModem(rules, [](World& w) {
    TCMOModemFaxClass select;
    select.serviceClass = kServiceClass1;
    ASSERT_EQ(Manage(*w.client, &select, "mfsc"), 0);
    TCMOModemConnectType fax;
    fax.faxConnection = 1;
    fax.dataConnection = 0;
    ASSERT_EQ(Manage(*w.client, &fax, "mcto"), 0);
    const size_t before = w.modem->Commands().size();
    w.client->Send("listen", TCommToolConnectRequest(kCommToolListen), kCommToolControlRequestType);
    ASSERT_TRUE(WaitFor([&] { return w.modem->Commands().size() == before + 4; }));
    w.modem->Unsolicited("RING");
    ASSERT_TRUE(WaitFor([&] { return w.modem->Commands().size() == before + 5; }));
    w.modem->Unsolicited("RING");
    w.client->Drain();
    ASSERT_EQ(Last(*w.client), "listen: 0/40/0");
    w.client->Send("accept", TCommToolConnectRequest(kCommToolAccept), kCommToolControlRequestType);
    w.client->Drain();
    ASSERT_EQ(Last(*w.client), "accept: 0/40/0");

    // Two frames under the answer's carrier: the modem answers CONNECT after the first.
    Buffer first(Bytes{0xFF, 0x03, 0x40, 0x10});
    Buffer second(Bytes{0xFF, 0x13, 0x80, 0x00});
    EXPECT_EQ(Fax(w, "first frame", FaxRequest(kModemTransmitHDLC, 1, &first.list, 0, true)), "0/80/rc1/d0");
    EXPECT_EQ(Fax(w, "second frame", FaxRequest(kModemTransmitHDLC, 1, &second.list, 0, true)),
              "0/80/rc0/d0");
    EXPECT_EQ(w.modem->Frames(), (std::vector<Bytes>{{0xFF, 0x03, 0x40, 0x10}, {0xFF, 0x13, 0x80, 0x00}}));

    Buffer in(Bytes(16));
    EXPECT_EQ(Fax(w, "frame in", FaxRequest(kModemReceiveHDLC, 1, &in.list, 2000)), "0/80/rc0/d1");
    EXPECT_EQ(Bytes(in.storage.begin(), in.storage.begin() + in.list.GetSize()),
              (Bytes{0xFF, 0x13, 0x83, 0x10}));
    EXPECT_EQ(Tail(w.modem->Commands(), before),
              (Strings{"ATE0&C1S12=12W2&K3&Q6", "ATM1L2X4S7=055S8=001S6=004S0=000", "AT+FCLASS=1", "ATS1?",
                       "ATS1?", "ATS1?", "ATA", "AT+FRH=3"}));
  });
}

// A modem that stays silent while a packet waits for its command's answer or its frame's result: the
// response time-out aborts the packet as a watchdog would (a bare AT, -24002), whether the abort's AT
// is answered or not.
TEST(ClassOneModem, ASilentModemEndsAPacketWithAnAbort) {
  std::vector<Rule> rules = Class1FaxModem();
  // Identification takes the first two; the aborts after them are answered once, then no more.
  rules.erase(rules.begin());
  rules.insert(rules.begin(), Rule{"AT", {"OK"}, 5});
  rules.push_back({"AT", {}});
  rules.push_back({"AT+FTH=3", {}, 1});
  rules.push_back({"AT+FRH=3", {}, 1});
  Rule resultless{"AT+FRH=3", {"CONNECT"}, 1};
  resultless.data = scripted_modem::Framed({0xFF, 0x13});
  rules.push_back(resultless);
  rules.push_back({"AT+FRM=96", {}, 1});
  RunModem(rules, [](World& w) {
    DialFaxCall(w);
    Buffer frame(Bytes(64));
    ASSERT_EQ(Fax(w, "frame in", FaxRequest(kModemReceiveHDLC, 1, &frame.list, 0)), "0/80/rc0/d1");
    const size_t before = w.modem->Commands().size();

    Buffer out(Bytes{0xFF, 0x13, 0x80});
    Buffer page(Bytes(64));
    static const struct {
      const char* name;
      unsigned long code;
      unsigned long argument;
      unsigned long value;
      const char* reply;
      Strings commands;
    } cases[] = {
        {"no CONNECT to +FTH", kModemTransmitHDLC, 1, 0, "-24002/80/rc0/d0", {"AT+FTH=3", "AT"}},
        {"no CONNECT to +FRH", kModemReceiveHDLC, 1, 500, "-24002/80/rc0/d0", {"AT+FRH=3", "AT"}},
        {"no result after a frame", kModemReceiveHDLC, 1, 2000, "-24002/80/rc0/d1", {"AT+FRH=3", "AT"}},
        {"no CONNECT to +FRM, nor to the AT",
         kModemReceivePage,
         64,
         2000,
         "-24002/80/rc0/d0",
         {"AT+FRM=96", "AT"}},
    };
    size_t at = before;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      CBufferList* buffer = c.code == kModemTransmitHDLC ? &out.list : &page.list;
      EXPECT_EQ(Fax(w, c.name, FaxRequest(c.code, c.argument, buffer, c.value, true)), c.reply);
      EXPECT_EQ(Tail(w.modem->Commands(), at), c.commands);
      at = w.modem->Commands().size();
    }

    EXPECT_TRUE(w.modem->Frames().empty()) << "no frame went out";
  });
}

// Class 2 page data in several buffers under one +FDT: each buffer but the last leaves the carrier on
// and completes at once; the modem takes them as one page, with no fill between them however late the
// next buffer comes.
TEST(ClassOneModem, AClass2PageIsSentInSeveralBuffers) {
  std::vector<Rule> rules = KnownModem();
  rules.push_back({"AT+FCLASS=2", {"OK"}});
  rules.push_back({"ATE0&C1S12=12W2&K3&Q6", {"OK"}});
  rules.push_back({"ATM1L2X4S7=055S8=001S6=004S0=000", {"OK"}});
  rules.push_back({"ATDT5551234", {"+FCON"}});
  Rule transmit{"AT+FDT", {"CONNECT"}};
  transmit.frameAnswers = {{"+FPTS:1,2200,0,0", "OK"}};
  rules.push_back(transmit);
  RunModem(rules, [](World& w) {
    DialFaxCall(w, kServiceClass2);
    const size_t before = w.modem->Commands().size();
    EXPECT_EQ(Fax(w, "fdt", FaxRequest(kModemClass2CodeOffset + 45)), "0/80/rc1/d0");
    Buffer part1(Bytes{0x00, 0x10, 0x01});
    Buffer part2(Bytes{0x02, 0x03});
    Buffer part3(Bytes{0x10, 0x04});
    EXPECT_EQ(Fax(w, "part 1", FaxRequest(kModemTransmitPage, 2048, &part1.list, 0)), "0/80/rc1/d0");
    Sleep(ModemMilliseconds(400));
    EXPECT_EQ(Fax(w, "part 2", FaxRequest(kModemTransmitPage, 2048, &part2.list, 0)), "0/80/rc1/d0");
    EXPECT_TRUE(w.modem->Frames().empty()) << "the page is not over";
    EXPECT_EQ(Fax(w, "part 3", FaxRequest(kModemTransmitPage, 2048, &part3.list, 0, true)), "0/80/rc1/d0");
    EXPECT_EQ(Fax(w, "pts", FaxRequest(kModemReadResponse)), "0/80/rc36/d49");
    EXPECT_EQ(Fax(w, "ok", FaxRequest(kModemReadResponse)), "0/80/rc0/d0");
    EXPECT_EQ(w.modem->Frames(), (std::vector<Bytes>{{0x00, 0x10, 0x01, 0x02, 0x03, 0x10, 0x04}}));
    EXPECT_EQ(w.modem->FaxBytes(), scripted_modem::Framed({0x00, 0x10, 0x01, 0x02, 0x03, 0x10, 0x04}))
        << "no fill, one DLE ETX";
    EXPECT_EQ(Tail(w.modem->Commands(), before), (Strings{"AT+FDT"}));
  });
}

// Class 2: +FDR answers CONNECT; the page starts when the tool writes DC2 (or, with the modem still
// silent 200 ms later, DC1 as well); the lines after the page are read one request each.
std::vector<Rule> Class2ReceptionRules() {
  std::vector<Rule> rules = KnownModem();
  rules.push_back({"AT+FCLASS=2", {"OK"}});
  rules.push_back({"ATE0&C1S12=12W2&K3&Q6", {"OK"}});
  rules.push_back({"ATM1L2X4S7=055S8=001S6=004S0=000", {"OK"}});
  rules.push_back({"ATDT5551234", {"+FCON"}});
  rules.push_back({"AT+FET=2", {"OK"}});
  Rule transmit{"AT+FDT", {"CONNECT"}};
  transmit.frameAnswers = {{"OK"}};
  rules.push_back(transmit);
  for (uint8_t awaited : {0x12, 0x11}) {
    Rule receive{"AT+FDR", {"CONNECT"}, 1};
    receive.awaitByte = awaited;
    receive.data = scripted_modem::Framed({0x00, 0x80, 0x10, 0x35, awaited});
    receive.after = {"+FPTS:1,2200,0,0", "OK"};
    rules.push_back(receive);
  }
  return rules;
}

void ReceiveClass2Pages(World& w) {
  DialFaxCall(w, kServiceClass2);
  for (uint8_t page : {0x12, 0x11}) {
    SCOPED_TRACE(page == 0x12 ? "DC2 starts the page" : "DC1 after a silent modem");
    EXPECT_EQ(Fax(w, "fdr", FaxRequest(kModemClass2CodeOffset + 44)), "0/80/rc1/d0");
    Buffer received(Bytes(32));
    EXPECT_EQ(Fax(w, "page", FaxRequest(kModemClass2ReceivePage, 0, &received.list, 2000)), "0/80/rc1/d1");
    EXPECT_EQ(Bytes(received.storage.begin(), received.storage.begin() + received.list.GetSize()),
              (Bytes{0x00, 0x80, 0x10, 0x35, page}));
    EXPECT_EQ(Fax(w, "pts", FaxRequest(kModemReadResponse)), "0/80/rc36/d49");
    EXPECT_EQ(Fax(w, "ok", FaxRequest(kModemReadResponse)), "0/80/rc0/d0");
  }
  EXPECT_EQ(w.modem->ControlBytes(), (Bytes{0x12, 0x12, 0x11}));

  // A command with an argument character, then a page out under +FDT: no fill, no +FTM, and the
  // request ends as soon as the page is written.
  TClassOneModemControlRequest fet = FaxRequest(kModemClass2CodeOffset + 48, '2');
  EXPECT_EQ(Fax(w, "fet", fet), "0/80/rc0/d0");
  EXPECT_EQ(Fax(w, "fdt", FaxRequest(kModemClass2CodeOffset + 45)), "0/80/rc1/d0");
  Buffer page(Bytes{0x00, 0x10, 0x01});
  EXPECT_EQ(Fax(w, "page out", FaxRequest(kModemTransmitPage, 2048, &page.list, 0, true)), "0/80/rc1/d0");
  EXPECT_EQ(Fax(w, "ok", FaxRequest(kModemReadResponse)), "0/80/rc0/d0");
  EXPECT_EQ(w.modem->Frames(), (std::vector<Bytes>{{0x00, 0x10, 0x01}}));
  EXPECT_EQ(Tail(w.modem->Commands(), w.modem->Commands().size() - 2), (Strings{"AT+FET=2", "AT+FDT"}));
}

TEST(ClassOneModem, Class2PagesAreReceived) {
  RunModem(Class2ReceptionRules(), ReceiveClass2Pages);
}

// The same with the modem's thread run late at every answer, longer than the tool's 200 ms wait for the
// page: the world's clock stands while the modem answers, so the page still starts on DC2 alone.
TEST(ClassOneModem, Class2PagesAreReceivedFromAModemWhoseThreadRunsLate) {
  RunModem(Class2ReceptionRules(), [](World& w) {
    w.modem->AnswerLate(250);
    ReceiveClass2Pages(w);
  });
}

}  // namespace
}  // namespace class_one_modem_test
