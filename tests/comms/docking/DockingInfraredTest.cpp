// Docking over the slow infrared service 'slir', which the system does not build (an installed package
// supplies it): the test registers a loopback one in a booted world, the host TCP tool whose link is a
// connection to the desktop driver in the test's own process. The service records what the docking
// side passes to it (the options it is started and opened with, the options it is asked to process,
// framed or plain transfers) and answers the protocol query 'irpt' with words of the test's choosing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/BigEndian.h"
#include "comms/docking/DockErrors.h"
#include "comms/docking/Docker.h"
#include "comms/docking/EzEndpointPipe.h"
#include "comms/endpoints/Endpoint.h"
#include "comms/hosttools/HostTCPTool.h"
#include "comms/manager/CommManager.h"
#include "comms/tools/CommErrors.h"
#include "comms/tools/CommToolRequests.h"
#include "comms/tools/OptionCatalogue.h"
#include "interpreter/Functions.h"
#include "objects/ArraySlots.h"
#include "tests/comms/CommsTestSupport.h"
#include "tests/comms/docking/DesktopDriver.h"
#include "tests/comms/docking/DesktopSession.h"
#include "tests/comms/endpoints/ClientWorld.h"
#include "tests/interpreter/InterpreterTestSupport.h"

namespace docking_infrared_test {

using namespace desktop_driver;
using namespace desktop_session;
using comms_test_support::Catch;
using comms_test_support::Thrown;

// The protocol word and options the service reports for its peer.
constexpr unsigned long kPeerProtocol = 0x00000008;
constexpr unsigned long kPeerProtocolOptions = 0x00000002;

// What the service saw, in order: "start <label>" for each option it was started with, "open <label>"
// for each option of its open request, "option <label> <opcode>" for each option it processed.
std::vector<std::string> gSeen;
int gFramedPuts = 0;
int gPlainPuts = 0;
int gFramedGets = 0;
int gPlainGets = 0;

std::string Hex(unsigned long value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%lX", value);
  return text;
}

// An option as "<label>", or "<label>=<service>" for a service-id option (what a script's service
// option frame becomes), whose data is the service's word in the host's order.
std::string Described(const TOption* option) {
  std::string text = Name(option->Label());
  if (option->Label() == OptionLabel("sid ") && option->Length() >= 4) {
    uint32_t service = 0;
    std::memcpy(&service, option->Data(), sizeof service);
    text += "=" + Name(service);
  }
  return text;
}

void NoteOptions(const char* what, TOptionArray* options) {
  if (options == nullptr) return;
  for (long i = 0; i < options->GetArrayCount(); ++i)
    gSeen.push_back(std::string(what) + " " + Described(options->OptionAt(i)));
}

// An option with room for a few data bytes.
class LinkOption : public TOption {
 public:
  uint8_t fBytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

// The host TCP tool as the infrared service: its link is a connection to the desktop's listener.
class TLoopbackIRTool : public THostTCPTool {
 public:
  TLoopbackIRTool() : THostTCPTool(OptionLabel("slir")) {}
  unsigned long GetSizeOf() override { return sizeof *this; }
  const char* GetToolName() override { return "Loopback infrared"; }
  long OpenStart(TOptionArray* options) override {
    NoteOptions("open", options);
    if (long result = THostTCPTool::OpenStart(options)) return result;
    LinkOption remote;
    remote.SetAsOption(OptionLabel("itrs"));
    remote.fLength = 6;
    WriteBig32(remote.fBytes, kLoopback);
    WriteBig16(remote.fBytes + 4, gPort);
    return THostTCPTool::ProcessOptionStart(&remote, OptionLabel("itrs"), kOptionOpSet) == 0 ? 0 : -1;
  }
  void PutBytes(CBufferList* buffer) override {
    ++gPlainPuts;
    THostTCPTool::PutBytes(buffer);
  }
  void PutFramedBytes(CBufferList* buffer, unsigned char endOfFrame) override {
    ++gFramedPuts;
    THostTCPTool::PutBytes(buffer);
  }
  void GetBytes(CBufferList* buffer) override {
    ++gPlainGets;
    THostTCPTool::GetBytes(buffer);
  }
  // A framed receive takes what has come, as the link's frames would arrive.
  void GetFramedBytes(CBufferList* buffer) override {
    ++gFramedGets;
    GetBytesImmediate(buffer, 1);
  }
  long ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) override {
    gSeen.push_back("option " + Name(label) + " " + Hex(opCode));
    if (label == OptionLabel("irpt")) {
      if (opCode == kOptionOpGetCurrent && option->Length() >= 8) {
        auto* protocol = static_cast<TCMOSlowIRProtocolType*>(option);
        protocol->fFirst = kPeerProtocol;
        protocol->fSecond = kPeerProtocolOptions;
      }
      return 0;
    }
    return THostTCPTool::ProcessOptionStart(option, label, opCode);
  }
};

class TDockingLoopbackIRService : public TCMService {
 public:
  static const TClassInfo kClassInfo;
  void New() {}
  void Delete() {}
  long Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) override {
    NoteOptions("start", options);
    auto* tool = new TLoopbackIRTool;
    long result = StartCommTool(tool, serviceId, serviceInfo);
    delete tool;
    if (result != 0) return result;
    return OpenCommTool(serviceInfo->GetPortId(), options, this);
  }
  long DoneStarting(TAEvent* event, unsigned long size, TServiceInfo*) override {
    if (size < sizeof(TCommToolReply)) return kCommToolUnknownRequest;
    return static_cast<TCommToolReply*>(event)->fResult;
  }
};
constinit const TClassInfo TDockingLoopbackIRService::kClassInfo = MakeClassInfo<TDockingLoopbackIRService>(
    "TDockingLoopbackIRService", "TCMService", "serv\0slir\0", 0x10000);

// The world readied for docking, with the loopback service registered.
void PrepareInfraredWorld(const char* userName) {
  PrepareWorld(userName);
  TDockingLoopbackIRService::kClassInfo.Register();
  gSeen.clear();
  gFramedPuts = gPlainPuts = gFramedGets = gPlainGets = 0;
}

// Whether `seen` holds `line`.
bool Holds(const std::vector<std::string>& seen, const std::string& line) {
  for (const std::string& each : seen)
    if (each == line) return true;
  return false;
}

class DockingInfraredTest : public InterpreterTest {};

// The connection-type set-up for infrared (type 4) starts 'slir' with its service option alone,
// connects without options, and frames what it carries; the service answers the protocol query with
// status 0 and its two words.
TEST_F(DockingInfraredTest, TheInfraredSetUpStartsSlirAloneAndFramesItsData) {
  client_world::RunClient([&](TAppWorld*) {
    const Bytes hello = Message(Code("test"), Bytes{'h', 'i'});
    DesktopThread thread([&](Desktop& desktop) {
      Parsed got = desktop.Read();
      EXPECT_EQ(got.command, Code("test"));
      EXPECT_EQ(got.data, (Bytes{'h', 'i'}));
      desktop.Send(Code("tset"), Bytes{'o', 'k'});
      desktop.Closed();
    });
    PrepareInfraredWorld(nullptr);
    auto* pipe = new TEzEndpointPipe;
    Thrown thrown = Catch([&] { pipe->Init(ConnectionType::kSharpIR, nullptr, kEzPipeDefaultTimeout); });
    EXPECT_EQ(thrown.name, "");
    ASSERT_NE(pipe->GetEndpoint(), nullptr);
    EXPECT_EQ(pipe->UsingFraming(), 1);
    EXPECT_EQ(gSeen, (std::vector<std::string>{"start slir", "open slir"}));

    // The protocol query, as the beamer asks it.
    TOptionArray options;
    ASSERT_EQ(options.Init(), 0);
    TCMOSlowIRProtocolType query;
    query.SetOpCode(kOptionOpGetCurrent);
    ASSERT_EQ(options.InsertOptionAt(0, &query), 0);
    EXPECT_EQ(pipe->GetEndpoint()->nOptMgmt(kOptionOpProcess, &options, kEzPipeDefaultTimeout, 1), 0);
    TOption* answer = options.OptionAt(0);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->Label(), OptionLabel("irpt"));
    EXPECT_EQ(answer->Status(), 0);
    unsigned long words[2] = {0, 0};
    std::memcpy(words, answer->Data(), sizeof words);
    EXPECT_EQ(words[0], kPeerProtocol);
    EXPECT_EQ(words[1], kPeerProtocolOptions);
    EXPECT_TRUE(Holds(gSeen, "option irpt 0x400"));

    // The data goes and comes framed.
    thrown = Catch([&] {
      pipe->WriteChunk(hello.data(), static_cast<long>(hello.size()), 0);
      pipe->FlushWrite();
      uint8_t reply[20];
      long count = sizeof reply;
      long got = 0;
      unsigned char eof = 0;
      while (got < 20) {
        count = 20 - got;
        pipe->ReadChunk(reply + got, count, eof);
        got += count;
      }
      EXPECT_EQ(Bytes(reply, reply + 20), Message(Code("tset"), Bytes{'o', 'k'}));
    });
    EXPECT_EQ(thrown.name, "");
    EXPECT_GE(gFramedPuts, 1);
    EXPECT_GE(gFramedGets, 1);
    EXPECT_EQ(gPlainPuts, 0);
    EXPECT_EQ(gPlainGets, 0);
    EXPECT_EQ(pipe->TearDown(), 0);
    delete pipe;
    thread.Finish();
  });
}

// The docker's own set-up names 'slir' in its options frame and asks for framing: a whole protocol 10
// session runs over the service, every message framed.
Ref InfraredOpenOptions(const RefVar&) {
  RefVar list(MakeArray(0));
  RefVar service(AllocateFrame());
  RefVar label(MakeString("slir"));
  Set(service, "label", label);
  RefVar type(Sym("service"));
  Set(service, "type", type);
  AddArraySlot(list, service);
  return list.Get();
}

TEST_F(DockingInfraredTest, ADockingSessionRunsFramedOverTheService) {
  Opening opening;
  client_world::RunClient([&](TAppWorld*) {
    DesktopThread thread([&](Desktop& desktop) {
      uint32_t handheld[2] = {0, 0};
      EXPECT_EQ(OpenToPass(desktop, opening, handheld), Encrypted(u"beam", opening.challenge));
      desktop.Send(Code("pass"), Encrypted(u"beam", handheld));
      desktop.Read();  // the serving loop opens with 'dres' 0
      desktop.Send(Code("disc"));
      EXPECT_TRUE(desktop.Closed());
    });
    PrepareInfraredWorld("Ivy");
    {
      TDocker docker;
      RefVar connection(AllocateFrame());
      RefVar version(MAKEINT(10));
      Set(connection, "protocolversion", version);
      RefVar options(AllocateFrame());
      RefVar open(MakeCFunction(InfraredOpenOptions, 0, "infrared options"));
      Set(options, "openoptions", open);
      RefVar framed(TRUEREF);
      Set(options, "useEOP", framed);
      RefVar password(MakeString("beam"));
      EXPECT_EQ(docker.Connect(connection, options, password), 0);
      ASSERT_NE(docker.EndpointPipe(), nullptr);
      EXPECT_EQ(docker.EndpointPipe()->UsingFraming(), 1);
      RefVar none;
      bool done = false;
      EXPECT_EQ(docker.DoConnection(none, none, none, &done), 0);
      EXPECT_TRUE(done);
    }
    Transcript transcript = thread.Finish();
    EXPECT_EQ(transcript.lines,
              (std::vector<std::string>{"<- rtdk", "-> dock", "<- name", "-> dinf", "<- ninf", "-> wicn",
                                        "<- dres", "-> dres", "<- pass", "-> pass", "<- dres", "-> disc"}));
    ASSERT_GE(gSeen.size(), 2u);
    // The script's service option frame arrives as a service-id option naming 'slir'.
    EXPECT_EQ(gSeen[0], "start sid =slir");
    EXPECT_EQ(gSeen[1], "open sid =slir");
    EXPECT_GE(gFramedPuts, 5);
    EXPECT_GE(gFramedGets, 1);
    EXPECT_EQ(gPlainPuts, 0);
    EXPECT_EQ(gPlainGets, 0);
  });
}

}  // namespace docking_infrared_test
