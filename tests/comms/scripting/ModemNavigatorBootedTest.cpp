// The modem navigator in a booted world with the build's ROM objects: a test-only 'mods' service runs
// the host TCP tool, so that the navigator's endpoint and the client's own reach a peer of the test over
// a real loopback connection. The navigator runs only when the current modem set-up is the ROM's
// built-in modem; its script drives the line over the endpoint it is handed, and the client's endpoint
// then reaches the same tool. A navigate answer of an error makes the client start a tool of its own,
// and an endpoint that the navigator script keeps in a client of its own is left to that client.
#include <gtest/gtest.h>

#include <string>

#include "comms/hosttools/HostTCPTool.h"
#include "comms/manager/CommManager.h"
#include "comms/scripting/CommScriptingNatives.h"
#include "comms/scripting/FrameTranslators.h"
#include "comms/scripting/ScriptEndpointNatives.h"
#include "comms/tools/CommErrors.h"
#include "objects/MagicPointers.h"
#include "tests/comms/endpoints/ClientWorld.h"
#include "tests/comms/scripting/ScriptWorld.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace modem_navigator_booted_test {

using namespace script_world;

// Starts of the test's modem service (in the booted world's process).
int gModemStarts = 0;

// The modem service of the test: a host TCP tool under the service id 'mods'.
class TTestModemService : public TCMService {
 public:
  static const TClassInfo kClassInfo;
  void New() {}
  void Delete() {}
  long Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) override {
    ++gModemStarts;
    auto* tool = new THostTCPTool(serviceId);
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

constinit const TClassInfo TTestModemService::kClassInfo =
    MakeClassInfo<TTestModemService>("TTestModemService", "TCMService", "serv\0mods\0", 0x10000);

void RegisterServices() {
  TTestModemService::kClassInfo.Register();
  RegisterHostCommServices();
}

class ModemNavigatorBootedTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    gObjectHeapSize = 2 * 1024 * 1024;
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
    InitObjects();
  }
};

// The world: the comm manager with the test's modem service, the natives, `stop`, the peer's address
// as `remote`, the current modem set-up named by `setupName`, and a navigator whose modem navigator runs
// `navigate(address)`.
void PrepareWorld(uint16_t port) {
  gModemStarts = 0;
  InitTranslators();
  CMAddROMServices(RegisterServices);
  KernelCheck(InitializeCommManager() == 0, "comm manager");
  RegisterCommsNatives();
  comms_test_support::RegisterClientNatives(true);
  RefVar variables(gVarFrame);
  RefVar stop(MakeCFunction(StopLoop, 0, "stop"));
  SetFrameSlot(variables, RefVar(Intern("stop")), stop);
  const uint8_t address[6] = {127, 0, 0, 1, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
  RefVar binaryClass(Intern("binary"));
  RefVar remote(ToObject(binaryClass, address, 6));
  SetFrameSlot(variables, RefVar(Intern("remote")), remote);
  RunScript(
      "log := [];"
      "opts := [{label: \"mods\", type: 'service}, {label: \"itrs\", type: 'option, form: 'binary,"
      " data: remote}];"
      "methods := {"
      " Open: func() begin CINewInstantiate(self, opts); CINewBind(nil, nil); CINewConnect(nil, nil) end,"
      " Make: func() CINewInstantiate(self, opts),"
      " Send: func(d) CINewOutput(d, nil, nil),"
      " State: func() CINewState(),"
      " LeaveEndpoint: func() CINewDisposeLeavingTEndpoint(),"
      " Adopt: func(a) CINewInstantiateFromEndpoint(self, opts, a),"
      " Close: func() begin CINewDisconnect(true, nil); CINewUnBind(nil); CINewDispose() end};"
      "setupName := \"Built-in modem\";"
      "DefGlobalFn('GetCurrentModemSetup, func() begin AddArraySlot(log, 'setup); {modemName: setupName}"
      " end);"
      "navigate := func(address) nil;"
      "navigator := {modemNavigator: {modemNavigate: func(address) begin"
      " AddArraySlot(log, ['navigate, IsInteger(address)]); call navigate with (address) end}}");
}

TEST_F(ModemNavigatorBootedTest, TheROMNamesTheBuiltInModem) {
  ASSERT_GT(gMagicPointerTableCounts[0], 220);
  RefVar name(gMagicPointerTables[0][220]);
  ASSERT_TRUE(IsString(name));
  EXPECT_EQ(Describe(name.Get()), "\"Built-in modem\"");
}

TEST_F(ModemNavigatorBootedTest, TheNavigatorDrivesTheLineAndTheClientReachesTheSameTool) {
  client_world::RunClient([](TAppWorld*) {
    Peer peer;
    PrepareWorld(peer.port);
    // The navigator's script makes a client over the endpoint, dials and gives the endpoint back.
    RunScript(
        "navigate := func(address) begin local line := {_proto: methods}; line:Adopt(address);"
        " line:Send(\"ATDT5551212\\u000D\"); AddArraySlot(log, ['given, line:LeaveEndpoint() = address]);"
        " nil end;"
        "ep := {_proto: methods}; ep:Open()");
    EXPECT_EQ(TakeLog(), Lines({"setup", "[navigate true]", "[given true]"}));
    EXPECT_EQ(peer.Take(12), Bytes({'A', 'T', 'D', 'T', '5', '5', '5', '1', '2', '1', '2', 13}));
    // The navigator disconnected; the client's endpoint reached the tool that the navigator started.
    EXPECT_TRUE(peer.WaitClosed(1));
    EXPECT_EQ(gModemStarts, 1);
    RunScript("ep:Send(\"hello\")");
    EXPECT_EQ(peer.Take(5), Bytes({'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(peer.accepted, 2);
    RunScript("ep:Close()");
    EXPECT_TRUE(peer.WaitClosed(2));

    // Another modem set-up: no navigator, and the client starts its own tool.
    RunScript("setupName := \"Acme 56K\"; ep := {_proto: methods}; ep:Open(); ep:Send(\"plain\")");
    EXPECT_EQ(TakeLog(), Lines({"setup"}));
    EXPECT_EQ(peer.Take(5), Bytes({'p', 'l', 'a', 'i', 'n'}));
    EXPECT_EQ(gModemStarts, 2);
    RunScript("ep:Close()");
    EXPECT_TRUE(peer.WaitClosed(3));

    // A navigate answer of 5 is an error that the client ignores: the navigator's tool goes, and the
    // client's endpoint starts a tool of its own.
    RunScript(
        "setupName := \"Built-in modem\"; navigate := func(address) 5;"
        "ep := {_proto: methods}; ep:Open(); ep:Send(\"again\")");
    EXPECT_EQ(TakeLog(), Lines({"setup", "[navigate true]"}));
    EXPECT_EQ(peer.Take(5), Bytes({'a', 'g', 'a', 'i', 'n'}));
    EXPECT_EQ(gModemStarts, 4);
    RunScript("ep:Close()");

    // A navigator script that keeps the endpoint in a client of its own: the navigator leaves it to
    // that client instead of deleting it under it.
    RunScript(
        "kept := {_proto: methods}; navigate := func(address) begin kept:Adopt(address); nil end;"
        "ep := {_proto: methods}; ep:Make()");
    EXPECT_EQ(TakeLog(), Lines({"setup", "[navigate true]"}));
    EXPECT_TRUE(ISINT(RunScript("kept:State()")));
    EXPECT_TRUE(ISINT(RunScript("ep:State()")));
  });
}

}  // namespace modem_navigator_booted_test
