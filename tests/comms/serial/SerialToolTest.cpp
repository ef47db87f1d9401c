// The serial tool base in a booted world: a test tool whose byte paths copy a put straight to the chip
// shows which chip is chosen and claimed, the -16022 and -18013 refusals, the chip options that come
// too late, the data mask, and control 256 powering the chip.
#include "comms/serial/SerialTool.h"

#include <gtest/gtest.h>

#include <string>

#include "base/BufferSegment.h"
#include "comms/tools/OptionArray.h"
#include "tests/comms/serial/FakeSerialChip.h"
#include "tests/comms/tools/LoopbackTool.h"
#include "tests/support/TaskBodies.h"

namespace serial_tool_test {
namespace {

using fake_serial_chip::NewFakeChip;
using fake_serial_chip::TFakeSerialChip;
using loopback_tool::ToolClient;

// StartSerTool looks the port up with the literal "stst", so the two must change together.
constexpr unsigned long kTestService = OptionLabel("stst");

// Fills all four handler slots, so each holds a callable function although this tool does no
// interrupt work.
void NoInterrupt(void*) {}

// Puts go to the chip at once, masked; gets complete empty.
class TTestSerTool : public TSerTool {
 public:
  TTestSerTool() : TSerTool(kTestService) {}
  const char* GetToolName() override { return "Test Serial Tool"; }
  unsigned long GetSizeOf() override { return sizeof *this; }
  // Nothing is allocated here; the flag alone records the state, and DeallocateBuffers clears it.
  long AllocateBuffers() override {
    fBuffersAllocated = 1;
    return 0;
  }
  long TurnOnSerChip() override {
    fChip->PowerOn();
    fChipOn = 1;
    return 0;
  }
  void TurnOffSerChip() override {
    // Without a matching TurnOnSerChip the chip isn't touched, so a second call does nothing.
    if (!fChipOn) return;
    fChip->PowerOff();
    fChipOn = 0;
  }
  void DeallocateBuffers() override { fBuffersAllocated = 0; }
  long BytesAvailable(unsigned long& count) override {
    count = 0;
    return 0;
  }
  // Runs the whole put in one call: bytes are taken until none are left or the client buffer
  // answers a negative value, and the put then completes with the number really sent. With 7 data
  // bits the mask turns 0xC1 into 0x41 and 0xFF into 0x7F.
  void DoOutput() override {
    unsigned long count = 0;
    while (fPutBytesLeft > 0) {
      long byte = fPutClientBuffer->Get();
      if (byte < 0) break;
      fChip->PutByte(static_cast<uint8_t>(static_cast<unsigned long>(byte) & fDataMask));
      --fPutBytesLeft;
      ++count;
    }
    PutComplete(0, count);
  }
  // A get ends at once with no error and no bytes, so none is left pending.
  void DoInput() override { GetComplete(0, 0, 0); }
  void GetChannelIntHandlers(SCCChannelInts* handlers) override {
    handlers->fTxBEmptyInt = handlers->fExtStatusInt = handlers->fRxCAvailInt = handlers->fRxCSpecialInt =
        NoInterrupt;
  }
  void IHReqHandler() override {}
  void KillPut() override { KillPutComplete(0); }
  void KillGet() override { KillGetComplete(0); }
};

// Starts the tool's task and finds its port by the task id in decimal. The tool object is deleted
// once the port is known, as the tests talk to the tool only through that port.
unsigned long StartSerTool() {
  auto* tool = new TTestSerTool;
  long started = tool->StartTask(1, 0, 0, kCommToolStackSize, kCommToolPriority, kTestService);
  KernelCheck(started == 0, "tool started");
  TUNameServer names;
  unsigned long port = 0, spec = 0;
  std::string name = std::to_string(tool->GetMyTask()->GetId());
  KernelCheck(names.Lookup(name.c_str(), "stst", &port, &spec) == 0, "tool port registered");
  delete tool;
  return port;
}

// Sends options through option management and answers the first option's status once done.
long Manage(ToolClient& client, TOption* option, const std::string& name) {
  TOptionArray array;
  KernelCheck(array.Init() == 0, "array");
  KernelCheck(array.InsertOptionAt(0, option) == 0, "option inserted");
  KernelCheck(array.MakeShared(0) == 0, "array shared");
  TCommToolOptionMgmtRequest request;
  request.fOpCode = kOptionOpProcess;
  request.fOptions.sharedMemId = array.SharedMemId();
  request.fOptionCount = 1;
  request.fOptionsShared = 1;
  client.Send(name, request, kCommToolControlRequestType);
  client.Drain();
  // The status comes from the shared array, not from the caller's option. That option is left as
  // it was, so a test can send the same one again.
  return array.OptionAt(0)->Status();
}

// The segment and list live on this stack frame and the request points at them, so the put must be
// finished before returning; that is why the drain is done here and not by the caller.
void Put(ToolClient& client, const std::string& name, const char* bytes, long size) {
  CBufferSegment segment;
  CBufferList list;
  KernelCheck(segment.Init(const_cast<char*>(bytes), size) == 0, "segment");
  KernelCheck(list.Init(false) == 0 && list.Insert(&segment) == 0, "list");
  TCommToolPutRequest request;
  request.fData.list = &list;
  client.Send(name, request, kCommToolPutRequestType);
  client.Drain();
  // Unlinks the segment before both locals are destroyed.
  list.RemoveAll();
}

// The on/off byte lies directly behind the control request, so the two are built in one zeroed,
// aligned record and sent as a whole.
void Power(ToolClient& client, const std::string& name, unsigned char on) {
  alignas(8) unsigned char record[32] = {};
  TCommToolControlRequest request(kSerialControlPower);
  std::memcpy(record, &request, sizeof request);
  record[sizeof request] = on;
  client.Send(name, record, sizeof record, kCommToolControlRequestType);
  client.Drain();
}

// The record's lines without their times.
std::vector<std::string> Lines(const ToolClient& client) {
  std::vector<std::string> lines;
  for (const std::string& line : client.fRecord)
    lines.push_back(line.substr(line.find(' ') + 1));
  return lines;
}

// The lambda given to RunBootedTest captures nothing, so the body reaches it through a static
// pointer, which must be set before the world starts. The registry is set up before the tool, and
// the open is drained first, so each record begins with the "open" line.
void RunSerTool(void (*body)(ToolClient& client)) {
  static void (*gBody)(ToolClient&);
  gBody = body;
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    KernelCheck(InitSerialChipRegistry() == 0, "registry");
    ToolClient client(StartSerTool());
    TCommToolOpenRequest open;
    client.Send("open", open, kCommToolControlRequestType);
    client.Drain();
    gBody(client);
  })));
}

// The registry is left empty, so bind has no chip to find and answers -16022; the close after it
// still succeeds.
TEST(SerialToolTest, BindWithoutAChipFails) {
  RunSerTool([](ToolClient& client) {
    client.Send("bind", TCommToolBindRequest(), kCommToolControlRequestType);
    client.Drain();
    client.Control("close", kCommToolClose);
    client.Drain();
    EXPECT_EQ(Lines(client), (std::vector<std::string>{"open: 0/40/port", "bind: -16022/32", "close: 0/32"}));
  });
}

// Only the modem and external chips are registered, so hardware type 2 has no chip of its own
// here. The test then walks one tool through bind, connect, power off, power on and close,
// checking the chip's owner and power on the way.
TEST(SerialToolTest, InfraredKindFallsBackToTheExternalChipAndPutsReachIt) {
  RunSerTool([](ToolClient& client) {
    TFakeSerialChip* modem = NewFakeChip(kHWLocBuiltInModem);
    TFakeSerialChip* external = NewFakeChip(kHWLocExternalSerial);
    PSerialChipRegistry* registry = GetSerialChipRegistry();
    KernelCheck(registry->Register(modem, kHWLocBuiltInModem) == 0, "modem registered");
    KernelCheck(registry->Register(external, kHWLocExternalSerial) == 0, "external registered");

    TCMOSerialHardware hardware;
    hardware.fHardwareType = 2;
    EXPECT_EQ(Manage(client, &hardware, "scc"), 0);
    // Sent too early on purpose: the record shows it refused with -16009.
    Put(client, "put before bind", "x", 1);
    client.Send("bind", TCommToolBindRequest(), kCommToolControlRequestType);
    client.Drain();
    TCMOSerialChipSpec spec;
    EXPECT_EQ(Manage(client, &spec, "sers after bind"), 0) << "not yet bound to the chip's handlers";
    client.Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    client.Drain();
    EXPECT_EQ(external->fOwner != nullptr, true);
    EXPECT_TRUE(external->fPowered);
    EXPECT_EQ(modem->fOwner, nullptr);
    // The same option was accepted between bind and connect; with the chip on, its status is -1.
    // The request itself still succeeds, so the record shows 0 for it and the refusal is visible
    // only in the option's status.
    EXPECT_EQ(Manage(client, &spec, "sers once on"), -1);
    TCMOSerialHWChipLoc location;
    location.fHWLoc = kHWLocBuiltInModem;
    EXPECT_EQ(Manage(client, &location, "schp once on"), -1);

    TCMOSerialIOParms parms;
    // Seven data bits narrow the tool's mask to 0x7F, which the put below depends on.
    parms.fDataBits = 7;
    EXPECT_EQ(Manage(client, &parms, "siop"), 0);
    EXPECT_EQ(external->fDataBits, 7u);
    // Two bytes have the top bit set, so they show whether the mask is applied; 'h' and 'i' pass
    // unchanged.
    const char bytes[] = {'h', 'i', static_cast<char>(0xC1), static_cast<char>(0xFF)};
    Put(client, "put", bytes, 4);
    EXPECT_EQ(external->fSent, (std::vector<uint8_t>{'h', 'i', 0x41, 0x7F}));

    Power(client, "power off", 0);
    EXPECT_FALSE(external->fPowered);
    EXPECT_EQ(external->fOwner, nullptr) << "turning off removes the handlers";
    // Refused with -18013 and a count of 0, as the record below shows.
    Put(client, "put while off", "x", 1);
    Power(client, "power on", 1);
    EXPECT_TRUE(external->fPowered);
    Put(client, "put once on", "y", 1);
    EXPECT_EQ(external->fSent.back(), 'y');
    client.Control("close", kCommToolClose);
    client.Drain();
    EXPECT_FALSE(external->fPowered) << "closing turns the chip off";
    EXPECT_EQ(external->fOwner, nullptr);
    // Each request was drained before the next was sent, so the answers can be compared in order.
    // The last number of a put is its byte count: 4 for "put", 0 while off, 1 once on again.
    EXPECT_EQ(Lines(client),
              (std::vector<std::string>{"open: 0/40/port", "scc: 0/32", "put before bind: -16009/32",
                                        "bind: 0/32", "sers after bind: 0/32", "connect: 0/40/0",
                                        "sers once on: 0/32", "schp once on: 0/32", "siop: 0/32",
                                        "put: 0/40/4", "power off: 0/96", "put while off: -18013/40/0",
                                        "power on: 0/96", "put once on: 0/40/1", "close: 0/32"}));
    // The chips are deleted only after the close has been drained and the tool has let go of its
    // chip.
    modem->TProtocol::Delete();
    external->TProtocol::Delete();
  });
}

// Sends the event record straight to the tool's port with message type 0, without a broadcast
// through the name server.
void SystemEvent(ToolClient& client, const std::string& name, unsigned long event) {
  TAESystemEvent record(event);
  client.Send(name, &record, sizeof record, 0);
  client.Drain();
}

// Runs the same off and on pair twice, first on a chip that is bound but not connected, then on a
// running one. Only the second pair may change the power, although the chip is told of all four
// events.
TEST(SerialToolTest, PowerEventsTurnOnlyARunningChipOffAndOn) {
  RunSerTool([](ToolClient& client) {
    TFakeSerialChip* external = NewFakeChip(kHWLocExternalSerial);
    KernelCheck(GetSerialChipRegistry()->Register(external, kHWLocExternalSerial) == 0, "registered");
    client.Send("bind", TCommToolBindRequest(), kCommToolControlRequestType);
    client.Drain();
    // Off: a power cycle leaves the chip off and the chip hears both events (feature 0x02).
    SystemEvent(client, "pwof", OptionLabel("pwof"));
    SystemEvent(client, "pwon", OptionLabel("pwon"));
    // The power-on event must not start a chip that wasn't running before the power-off.
    EXPECT_FALSE(external->fPowered);
    client.Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    client.Drain();
    EXPECT_TRUE(external->fPowered);
    // Broadcast by the name server to the tool, which registered for it.
    TSendSystemEvent powerOff(OptionLabel("pwof"));
    // The broadcaster must be initialised before it can send; the drain after the broadcast gives
    // the tool time to handle it.
    KernelCheck(powerOff.Init() == 0, "broadcaster");
    TAESystemEvent record(OptionLabel("pwof"));
    KernelCheck(powerOff.SendSystemEvent(&record, sizeof record) == 0, "power-off broadcast");
    client.Drain();
    EXPECT_FALSE(external->fPowered);
    // This differs from the power control with 0, which clears the owner. Keeping it lets the next
    // power-on event resume without a new connect.
    EXPECT_NE(external->fOwner, nullptr) << "a power-off keeps the handlers";
    SystemEvent(client, "pwon on", OptionLabel("pwon"));
    EXPECT_TRUE(external->fPowered);
    // Two events came before the connect and two after; the third is the broadcast one, so this
    // also shows that it arrived exactly once.
    EXPECT_EQ(external->fEvents, (std::vector<unsigned long>{OptionLabel("pwof"), OptionLabel("pwon"),
                                                             OptionLabel("pwof"), OptionLabel("pwon")}));

    TCMOSerialBitRate rate;
    // Sent after the power cycle, so the rate must reach a chip that was turned off and on again.
    rate.fBitsPerSecond = 57600;
    EXPECT_EQ(Manage(client, &rate, "sbps"), 0);
    EXPECT_EQ(external->fSpeed, 57600u);
    TCMOSerialHalfDuplex halfDuplex;
    halfDuplex.fHalfDuplex = 1;
    // For half duplex only the option's status is checked, in both directions.
    EXPECT_EQ(Manage(client, &halfDuplex, "1way on"), 0);
    halfDuplex.fHalfDuplex = 0;
    EXPECT_EQ(Manage(client, &halfDuplex, "1way off"), 0);
    client.Control("close", kCommToolClose);
    client.Drain();
    external->TProtocol::Delete();
  });
}

// The chip is withdrawn between bind and connect, so the refusal with -16022 shows up on the
// connect, and the chip must stay unpowered.
TEST(SerialToolTest, AChipRemovedFromTheRegistryCannotBeBound) {
  RunSerTool([](ToolClient& client) {
    TFakeSerialChip* external = NewFakeChip(kHWLocExternalSerial);
    PSerialChipRegistry* registry = GetSerialChipRegistry();
    KernelCheck(registry->Register(external, kHWLocExternalSerial) == 0, "registered");
    client.Send("bind", TCommToolBindRequest(), kCommToolControlRequestType);
    client.Drain();
    KernelCheck(registry->UnRegister(external) == 0, "unregistered");
    client.Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    client.Drain();
    EXPECT_FALSE(external->fPowered);
    // Only the last record line is compared, with its time cut off as in Lines; the result of the
    // bind isn't checked here.
    EXPECT_EQ(client.fRecord.back().substr(client.fRecord.back().find(' ') + 1), "connect: -16022/40/0");
    client.Control("close", kCommToolClose);
    client.Drain();
    // The chip has already left the registry, so after the close it only remains to delete it.
    external->TProtocol::Delete();
  });
}

}  // namespace
}  // namespace serial_tool_test
