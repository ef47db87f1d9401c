// The fax tool interface on its own: the service options of a sending session in their order, the
// events it accepts, and the sessions refused without options before any request goes to a tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "comms/scripting/ModemNavigator.h"
#include "comms/tools/CommErrors.h"
#include "comms/tools/ModemOptions.h"
#include "comms/tools/OptionCatalogue.h"
#include "kernel/AppWorld.h"
#include "kernel/GenericCalls.h"
#include "printing/FaxToolInterface.h"
#include "tests/printing/fax/FaxToolWorld.h"
#include "tests/support/TaskBodies.h"
#include "tests/support/views/ViewFunctionsHost.h"

namespace fax_tool_interface_test {

// Records every completion as (routine, result).
class TRecordingInterface : public TFaxToolInterface {
 public:
  // Kept in the order of arrival, so a test can compare the whole sequence at once. Derived
  // classes that override a completion call the version here first or pass through it, otherwise
  // that step would be missing from the list.
  std::vector<std::pair<std::string, long>> completions;
  void OpenSessionComplete(long result, unsigned long, unsigned long, unsigned long, unsigned long) override {
    completions.emplace_back("open", result);
  }
  void AcceptSessionComplete(long result, unsigned long, unsigned long, unsigned long) override {
    completions.emplace_back("accept", result);
  }
  void CloseSessionComplete(long result) override { completions.emplace_back("close", result); }
  void BeginPageComplete(long result) override { completions.emplace_back("begin", result); }
  void EndPageComplete(long result) override { completions.emplace_back("end", result); }
  void PrintBandComplete(long result) override { completions.emplace_back("band", result); }
  void GetBandComplete(long result, unsigned long, unsigned char) override {
    completions.emplace_back("get", result);
  }
  void ConfirmReceivedPageComplete(long result, unsigned char) override {
    completions.emplace_back("confirm", result);
  }
};

TEST(FaxToolInterface, DefaultConfigNamesFaxAndModemServicesThenConnectTypeAndDirection) {
  TOptionArray config;
  ASSERT_EQ(config.Init(), 0);
  TCMOFaxPageSetUp stale;
  // An option put in beforehand shows that SetDefaultConfig empties the array: four entries are
  // expected afterwards, not five with this one among them.
  ASSERT_EQ(config.InsertOptionAt(0, &stale), 0);
  ASSERT_EQ(TFaxToolInterface::SetDefaultConfig(&config, 0x1234), 0);
  // Fatal on a mismatch, because the casts below rely on both the count and the position of each
  // option.
  ASSERT_EQ(config.GetArrayCount(), 4);
  auto* fax = static_cast<TCMOServiceIdentifier*>(config.OptionAt(0));
  EXPECT_EQ(fax->Label(), kFaxService);
  EXPECT_EQ(fax->fServiceId, kFaxService);
  auto* modem = static_cast<TCMOServiceIdentifier*>(config.OptionAt(1));
  EXPECT_EQ(modem->Label(), kModemServiceId);
  EXPECT_EQ(modem->fPortId, 0x1234u) << "the modem flags in the second data word";
  auto* connect = static_cast<TCMOModemConnectType*>(config.OptionAt(2));
  EXPECT_EQ(connect->Label(), OptionLabel("mcto"));
  EXPECT_EQ(connect->OpCode(), kOptionOpSetRequired);
  EXPECT_EQ(connect->Data()[1], 1);
  EXPECT_EQ(connect->Data()[2], 0);
  auto* direction = static_cast<TCMOFaxDirection*>(config.OptionAt(3));
  EXPECT_EQ(direction->Label(), OptionLabel("fdir"));
  EXPECT_EQ(direction->OpCode(), kOptionOpSetRequired);
  EXPECT_EQ(direction->Data()[0], 1);
  EXPECT_EQ(direction->Data()[1], 0);
}

TEST(FaxToolInterface, PageSetUpOptionsReplaceTheArray) {
  TOptionArray options;
  ASSERT_EQ(options.Init(), 0);
  // The four default options go in first, so the count of one after SetFaxOptions proves
  // replacement and not an append to an empty array.
  ASSERT_EQ(TFaxToolInterface::SetDefaultConfig(&options, 0), 0);
  ASSERT_EQ(TFaxToolInterface::SetFaxOptions(&options), 0);
  ASSERT_EQ(options.GetArrayCount(), 1);
  EXPECT_EQ(options.OptionAt(0)->Label(), OptionLabel("fpsu"));
  EXPECT_EQ(options.OptionAt(0)->OpCode(), kOptionOpSetRequired);
}

TEST(FaxToolInterface, AcceptsOnlyFaxEventsOfTheSystemClass) {
  TRecordingInterface fax;
  // The event class is left as the constructor sets it, so the first expectation also depends on
  // that default being the class the interface accepts.
  TAEvent event;
  event.fEventID = AEventCode("faxs");
  EXPECT_TRUE(fax.AETestEvent(&event));
  event.fEventID = AEventCode("comt");
  EXPECT_FALSE(fax.AETestEvent(&event));
  // The ID goes back to the accepted "faxs", so the changed class alone can cause the refusal.
  event.fEventClass = AEventCode("test");
  event.fEventID = AEventCode("faxs");
  EXPECT_FALSE(fax.AETestEvent(&event));
}

TEST(FaxToolInterface, SessionsWithoutOptionsCompleteWithTheMissingOptionsError) {
  TRecordingInterface fax;
  // The array also holds a terminating zero; the length of 7 passed below counts the digits alone.
  unsigned char number[] = "5551234";
  fax.OpenSession(nullptr, number, 7, 0);
  // This call asks for the asynchronous form (last argument 1), yet its error is expected in the
  // list straight after the call, just as for the synchronous open.
  fax.AcceptSession(nullptr, 1);
  EXPECT_EQ(fax.completions,
            (std::vector<std::pair<std::string, long>>{{"open", -16006}, {"accept", -16006}}));
}

// PrintBandContinue completes the band with a failure it is given; otherwise the band goes to the tool
// again (here there is none: the missing-options error).
TEST(FaxToolInterface, PrintBandContinuePassesAFailureOnAndOtherwiseSendsTheBandAgain) {
  TRecordingInterface fax;
  fax.PrintBandContinue(-22005, 0);
  fax.PrintBandContinue(0, 0);
  EXPECT_EQ(fax.completions, (std::vector<std::pair<std::string, long>>{{"band", -22005}, {"band", -16006}}));
}

// ----- Against the fax tool over a scripted class 2 modem -----

using scripted_modem::Rule;
using Completions = std::vector<std::pair<std::string, long>>;

// A class 2 modem that takes a call to 5551234 and one page, confirms it and hangs up.
std::vector<Rule> OnePageModem() {
  // The order of the last rules matters to the tests that edit this list. Cutting two rules leaves
  // the dial rule at the back, ready to be replaced; cutting six also removes the dial, "ATH0" and
  // the two set-up lines before it. A rule added at the end means those counts must change too.
  return {{"AT", {"OK"}},
          {"AT&FE0V1", {"OK"}},
          {"ATI4", {"RC96V24AC !!!!", "OK"}},
          {"ATS0=0", {"OK"}},
          {"ATI5", {"OK"}},
          {"AT+FCLASS=?", {"0,2", "OK"}},
          {"AT+FCLASS=2", {"OK"}},
          {"AT+FCLASS=0", {"OK"}},
          {"AT+FDCC=?", {"(0,1),(0-5),(0-4),(0-2),(0-2),(0,1),(0),(0-7)", "OK"}},
          {"AT+FCR=?", {"(0,1)", "OK"}},
          {"AT+FAA=0", {"OK"}},
          {"AT+FMINSP=0", {"OK"}},
          {"AT+FLID=\"\"", {"OK"}},
          {"AT+FDCC=1,5,0,2,0,0,0,0", {"OK"}},
          {"AT+FCR=0", {"OK"}},
          {"AT+FBOR=0", {"OK"}},
          {"ATE0&C1S12=12W2&K3&Q6", {"OK"}},
          {"ATM1L2X4S7=055S8=001S6=004S0=000", {"OK"}},
          {"ATH0", {"OK"}},
          {"ATDT5551234", {"+FCON", "+FCSI: \"REMOTE 1\"", "+FDIS:1,5,0,2,0,0,0,0", "OK"}},
          {"AT+FDT", {"+FDCS:1,5,0,2,0,0,0,0", "CONNECT"}, 1, false, 0, {}, {}, {{"OK"}}},
          {"AT+FET=2", {"+FPTS:1", "+FHNG:0", "OK"}}};
}

// What the client world saw.
struct SClientRun {
  Completions completions;
  unsigned long hRes = 0, vRes = 0;
  // Starts at a value other than 0, so a run whose handler never reached Init fails the check for
  // 0 instead of passing by default.
  long initResult = 1;
};
// The client's world writes this and the test body reads it once the session is over. It outlives
// the interface object, and each test that uses it resets it first so that no earlier results
// remain.
SClientRun gRun;
// A plain function pointer, so a scenario cannot capture locals and takes its data from globals
// such as gBand. The "run " handler calls it without a null check; it must be set before
// RunClient.
void (*gScenario)(TFaxToolInterface&) = nullptr;

class TWorldInterface : public TRecordingInterface {
 public:
  void OpenSessionComplete(long result, unsigned long a, unsigned long b, unsigned long hRes,
                           unsigned long vRes) override {
    gRun.hRes = hRes;
    gRun.vRes = vRes;
    TRecordingInterface::OpenSessionComplete(result, a, b, hRes, vRes);
  }
};

// The fax interface is initialised with kSystemEventClass, so the commands the test sends to a
// client world travel under a class of their own.
constexpr unsigned long kTestClass = AEventCode("test");

// The client's world: its "run" event makes an interface on the fax service and plays the scenario.
class FaxClientApp : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(FaxClientApp); }
  // The fork is a fresh object that takes nothing over from this one, which is why state to be
  // shared, such as gPort, is static and not a member.
  TForkWorld* MakeFork() override { return new FaxClientApp; }
  long MainConstructor() override {
    long result = TAppWorld::MainConstructor();
    // The port is asked for only once the base constructor has succeeded. Until this line has run,
    // SendToClient has no valid destination.
    if (result == 0) gPort = GetMyPort()->GetId();
    return result;
  }
  // One Handler class serves both events: Init ties each object to an event ID, and the letter
  // given to the constructor picks the branch in AEHandlerProc.
  long PreMain() override {
    (new Handler('r'))->Init(AEventCode("run "), kTestClass);
    (new Handler('q'))->Init(AEventCode("quit"), kTestClass);
    return 0;
  }
  class Handler : public TAEventHandler {
   public:
    explicit Handler(char kind) : fKind(kind) {}
    void AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent*) override {
      if (fKind == 'q') {
        static_cast<TAppWorld*>(GetForkWorld())->AETerminateLoop();
        return;
      }
      TOptionArray config;
      KernelCheck(config.Init() == 0, "config");
      KernelCheck(TFaxToolInterface::SetDefaultConfig(&config, 0) == 0, "default config");
      auto* fax = new TWorldInterface;
      gRun.initResult = fax->Init(&config, kFaxToolEventId, kSystemEventClass);
      // The scenario uses the synchronous calls, so the whole session is over when it returns and
      // the completion list is final.
      if (gRun.initResult == 0) gScenario(*fax);
      // Copied before the delete below, because the list is a member of the interface.
      gRun.completions = fax->completions;
      delete fax;
    }
    char fKind;
  };
  // Every client world in these tests stores its port here, and SendToClient reads nothing else,
  // so only one client world can be driven at a time.
  static inline unsigned long gPort = 0;
};

// The parameter type takes exactly four characters and the terminating zero, so an ID of another
// length does not compile; hence the trailing space in "run ". With wantReply the call waits until
// the client has answered, without it the event is only sent. The result is that of the send, not
// of the fax session.
long SendToClient(const char (&id)[5], bool wantReply) {
  TUPort port(FaxClientApp::gPort);
  TAEvent event;
  event.fEventClass = kTestClass;
  event.fEventID = AEventCode(id);
  long result = 0;
  if (wantReply) {
    unsigned long replySize = 0;
    result = port.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &event, sizeof event, 1, 0,
                             0, nullptr, 0);
  } else {
    result = port.SendGoo(kLocalOwnMessage, 0, &event, sizeof event, 1);
  }
  // The port belongs to the client's world. This object only borrowed its ID and lets go of it
  // before it is destroyed.
  port.DetachId();
  return result;
}

// Starts the client's world, runs the scenario in it and ends the world.
void RunClient(scripted_modem::ScriptedModem&) {
  FaxClientApp app;
  KernelCheck(app.Init(AEventCode("FAXC"), false, 16384) == 0, "client world");
  EXPECT_EQ(SendToClient("run ", true), 0);
  // No reply is awaited here, since the handler for "quit" ends the very loop that serves the
  // world's events.
  EXPECT_EQ(SendToClient("quit", false), 0);
}

// Global because the scenario cannot capture it, and because an asynchronous PrintBand needs the
// data to stay in place after the call has returned.
std::vector<unsigned char> gBand;

// The script world of the view test host, which the modem navigator looks into.
class FaxToolInterfaceWorld : public ViewFunctionsHostTest {};

TEST_F(FaxToolInterfaceWorld, SendsAPageThroughTheFaxToolAndClosesTheSession) {
  gRun = SClientRun();
  // 24 rows of 216 bytes; at 8 pixels a byte a row is 1728 pixels wide, and the band is 5184 bytes
  // long.
  gBand.assign(24 * 216, 0);
  // 216 is not a multiple of 7, so the marks move from row to row: row 0 has them from byte 0,
  // while the first one in row 1 is at k = 217, which is byte 1 of that row.
  for (size_t k = 0; k < gBand.size(); k += 7)
    gBand[k] = 0x3C;
  gScenario = [](TFaxToolInterface& fax) {
    TOptionArray session;
    KernelCheck(session.Init() == 0, "session options");
    TCMOModemConnectType connectType;
    connectType.faxConnection = 1;
    connectType.dataConnection = 0;
    KernelCheck(session.InsertOptionAt(0, &connectType) == 0, "connect type");
    unsigned char number[] = "5551234";
    // The last argument 0 asks for the synchronous form, as do the zeros in the calls below. Each
    // step has completed when its call returns, so the next can follow directly without looking at
    // a result.
    fax.OpenSession(&session, number, 7, 0);
    fax.BeginPage(0);
    fax.PrintBand(gBand.data(), 24, 216, 0, 0);
    fax.EndPage(0, 1);
    fax.CloseSession(0);
  };
  fax_tool_world::RunFaxLine(OnePageModem(), [](scripted_modem::ScriptedModem& modem) {
    RunClient(modem);
    EXPECT_EQ(gRun.initResult, 0);
    EXPECT_EQ(gRun.completions,
              (Completions{{"open", 0}, {"begin", 0}, {"band", 0}, {"end", 0}, {"close", 0}}));
    EXPECT_EQ(gRun.hRes, 204u);
    // The modem's "+FDCS:1,5,..." settles this: a first field of 1 means fine vertical resolution,
    // 196 lines per inch. The answering test scripts a 0 there and expects 98.
    EXPECT_EQ(gRun.vRes, 196u);
    const std::vector<std::string> commands = modem.Commands();
    // The set-up commands before the dial are not compared. From the dial on, the next two
    // commands must follow with nothing in between.
    auto dial = std::find(commands.begin(), commands.end(), "ATDT5551234");
    ASSERT_NE(dial, commands.end());
    EXPECT_EQ(std::vector<std::string>(dial, std::min(dial + 3, commands.end())),
              (std::vector<std::string>{"ATDT5551234", "AT+FDT", "AT+FET=2"}));
    EXPECT_EQ(modem.Frames().size(), 1u);
  });
}

// A call the modem reports as failed completes the open with the modem's error; the session is then
// closed as usual.
TEST_F(FaxToolInterfaceWorld, AFailedCallCompletesTheOpenWithTheModemError) {
  struct SCase {
    const char* report;
    long error;
  };
  for (SCase c : {SCase{"BUSY", -24003}, SCase{"NO CARRIER", -24002}}) {
    SCOPED_TRACE(c.report);
    gRun = SClientRun();
    std::vector<Rule> rules = OnePageModem();
    // Drops the "AT+FDT" and "AT+FET=2" rules, which leaves the dial rule last; the next line
    // replaces it with one that answers with the failure report.
    rules.resize(rules.size() - 2);
    rules.back() = {"ATDT5551234", {c.report}};
    gScenario = [](TFaxToolInterface& fax) {
      // An initialised but empty array is enough to get past the missing-options check that a null
      // pointer fails, so the call does reach the modem.
      TOptionArray session;
      KernelCheck(session.Init() == 0, "session options");
      unsigned char number[] = "5551234";
      fax.OpenSession(&session, number, 7, 0);
      fax.CloseSession(0);
    };
    // Static, so the lambda below can use it without a capture. The value is assigned on a
    // separate line because a static initialiser runs only once: the "NO CARRIER" round would
    // otherwise still expect the -24003 of "BUSY".
    static long gError;
    gError = c.error;
    fax_tool_world::RunFaxLine(rules, [](scripted_modem::ScriptedModem& modem) {
      RunClient(modem);
      ASSERT_EQ(gRun.completions.size(), 2u);
      EXPECT_EQ(gRun.completions[0], (std::pair<std::string, long>{"open", gError}));
      // Only the arrival of the close is checked, not its result.
      EXPECT_EQ(gRun.completions[1].first, "close");
      EXPECT_EQ(gRun.hRes, 0u);
      const std::vector<std::string> commands = modem.Commands();
      // No page transfer may be started after a call that failed.
      EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT+FDT"), 0);
    });
  }
}

// ----- The asynchronous forms -----

// Drives a one-page session by its completions: open; on open, BeginPage and, while it is out, an
// EndPage that must be refused; the band; the end of the last page; the close.
class TChainedInterface : public TRecordingInterface {
 public:
  void OpenSessionComplete(long result, unsigned long a, unsigned long b, unsigned long hRes,
                           unsigned long vRes) override {
    gRun.hRes = hRes;
    gRun.vRes = vRes;
    TRecordingInterface::OpenSessionComplete(result, a, b, hRes, vRes);
    if (result != 0) {
      // When the client has asked for the close itself, the end is left to CloseSessionComplete.
      // Finishing here would copy the list without its "close" entry and let the test go on too
      // early.
      if (!gClosing) Finish();
      return;
    }
    BeginPage(1);
    // BeginPage(1) has only been started at this point, so this request meets one that is still
    // out and completes with kFaxInterfaceErrOptionPending.
    EndPage(1, 1);
  }
  void BeginPageComplete(long result) override {
    TRecordingInterface::BeginPageComplete(result);
    // A failure at any step goes to the close, whose completion calls Finish, so the test need not
    // wait until its polling loop runs out.
    if (result != 0) return CloseSession(1);
    PrintBand(gBand.data(), 24, 216, 0, 1);
  }
  void PrintBandComplete(long result) override {
    TRecordingInterface::PrintBandComplete(result);
    if (result != 0) return CloseSession(1);
    EndPage(1, 1);
  }
  void EndPageComplete(long result) override {
    TRecordingInterface::EndPageComplete(result);
    // This is the refusal of the early EndPage. The session must stay open, because BeginPage is
    // still out and its completion carries the chain on.
    if (result == kFaxInterfaceErrOptionPending) return;
    CloseSession(1);
  }
  void CloseSessionComplete(long result) override {
    TRecordingInterface::CloseSessionComplete(result);
    Finish();
  }
  // The copy comes before the flag: the test reads gRun as soon as it sees gFinished set.
  void Finish() {
    gRun.completions = completions;
    gFinished = true;
  }
  // Set in the client's world and polled by the test body. As a static it keeps its value from one
  // test to the next, so each test clears it before starting a client.
  static inline std::atomic<bool> gFinished = false;
  static inline bool gClosing = false;  // the client closes the session itself
};

// The client's world for the asynchronous forms: "strt" makes the interface and opens the session
// asynchronously, then returns; the completions arrive as the world's events; "quit" ends the world
// and deletes the interface.
class AsyncClientApp : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(AsyncClientApp); }
  TForkWorld* MakeFork() override { return new AsyncClientApp; }
  long MainConstructor() override {
    long result = TAppWorld::MainConstructor();
    // Stored in the other class's static on purpose of reuse: SendToClient then reaches this world
    // without any change.
    if (result == 0) FaxClientApp::gPort = GetMyPort()->GetId();
    return result;
  }
  long PreMain() override {
    (new Handler('s'))->Init(AEventCode("strt"), kTestClass);
    (new Handler('q'))->Init(AEventCode("quit"), kTestClass);
    (new Handler('c'))->Init(AEventCode("clos"), kTestClass);
    return 0;
  }
  class Handler : public TAEventHandler {
   public:
    explicit Handler(char kind) : fKind(kind) {}
    void AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent*) override {
      if (fKind == 'c') {
        // Set before CloseSession, because that call makes the pending open complete as killed,
        // and OpenSessionComplete must already find the flag set.
        TChainedInterface::gClosing = true;
        gFax->CloseSession(1);
        return;
      }
      if (fKind == 'q') {
        delete gFax;
        gFax = nullptr;
        static_cast<TAppWorld*>(GetForkWorld())->AETerminateLoop();
        return;
      }
      // Static, because this handler returns while the open is still out and the options must
      // outlive it. The same object serves every client world in the process, so it is initialised
      // again and refilled each time.
      static TOptionArray config;
      KernelCheck(config.Init() == 0, "config");
      KernelCheck(TFaxToolInterface::SetDefaultConfig(&config, 0) == 0, "default config");
      gFax = new TChainedInterface;
      gRun.initResult = gFax->Init(&config, kFaxToolEventId, kSystemEventClass);
      // No completion will follow a failed Init, so the run is marked finished here; the interface
      // itself is deleted by "quit".
      if (gRun.initResult != 0) return gFax->Finish();
      static TOptionArray session;
      KernelCheck(session.Init() == 0, "session options");
      unsigned char number[] = "5551234";
      gFax->OpenSession(&session, number, 7, 1);
    }
    char fKind;
  };
  static inline TChainedInterface* gFax = nullptr;
};

TEST_F(FaxToolInterfaceWorld, TheAsynchronousFormsSendAPageAndRefuseASecondOptionRequest) {
  gRun = SClientRun();
  gBand.assign(24 * 216, 0);
  for (size_t k = 0; k < gBand.size(); k += 5)
    gBand[k] = 0x81;
  fax_tool_world::RunFaxLine(OnePageModem(), [](scripted_modem::ScriptedModem& modem) {
    // Both flags are cleared before the client's world exists, so nothing the new client sets can
    // be lost.
    TChainedInterface::gFinished = false;
    TChainedInterface::gClosing = false;
    AsyncClientApp app;
    KernelCheck(app.Init(AEventCode("FAXA"), false, 16384) == 0, "client world");
    EXPECT_EQ(SendToClient("strt", true), 0);
    // A hang detector only: the session takes a few seconds of world time.
    for (int turn = 0; turn < 2000 && !TChainedInterface::gFinished; ++turn)
      Sleep(3686 * 100);
    EXPECT_TRUE(TChainedInterface::gFinished);
    EXPECT_EQ(SendToClient("quit", false), 0);
    EXPECT_EQ(gRun.initResult, 0);
    // The refused "end" stands before "begin" because it is answered while BeginPage is still out.
    // The second "end" is the real one, sent after the band.
    EXPECT_EQ(gRun.completions, (Completions{{"open", 0},
                                             {"end", kFaxInterfaceErrOptionPending},
                                             {"begin", 0},
                                             {"band", 0},
                                             {"end", 0},
                                             {"close", 0}}));
    EXPECT_EQ(gRun.hRes, 204u);
    EXPECT_EQ(gRun.vRes, 196u);
    EXPECT_EQ(modem.Frames().size(), 1u);
  });
}

// A close while the connect is out kills the connect first (its open completes as killed), then
// disconnects.
TEST_F(FaxToolInterfaceWorld, CloseDuringAConnectKillsItFirst) {
  gRun = SClientRun();
  std::vector<Rule> rules = OnePageModem();
  rules.resize(rules.size() - 2);
  // The dial gets no reply at all, so the connect stays out until the client closes it.
  rules.back() = {"ATDT5551234", {}};
  fax_tool_world::RunFaxLine(rules, [](scripted_modem::ScriptedModem& modem) {
    TChainedInterface::gFinished = false;
    TChainedInterface::gClosing = false;
    AsyncClientApp app;
    KernelCheck(app.Init(AEventCode("FAXA"), false, 16384) == 0, "client world");
    EXPECT_EQ(SendToClient("strt", true), 0);
    auto dialled = [&modem] {
      const std::vector<std::string> commands = modem.Commands();
      return std::find(commands.begin(), commands.end(), "ATDT5551234") != commands.end();
    };
    // The close is sent only after the dial has reached the modem; an earlier one could arrive
    // before there was a connect to kill.
    for (int turn = 0; turn < 2000 && !dialled(); ++turn)
      Sleep(3686 * 10);
    EXPECT_TRUE(dialled());
    EXPECT_EQ(SendToClient("clos", true), 0);
    for (int turn = 0; turn < 2000 && !TChainedInterface::gFinished; ++turn)
      Sleep(3686 * 100);
    EXPECT_TRUE(TChainedInterface::gFinished);
    EXPECT_EQ(SendToClient("quit", false), 0);
    // The disconnect finds no connection, and its answer is the close's result.
    EXPECT_EQ(gRun.completions, (Completions{{"open", kCommToolKilled}, {"close", kCommToolNotConnected}}));
    EXPECT_EQ(gRun.hRes, 0u);
  });
}

// ----- Answering -----

using Rows = std::vector<std::vector<uint8_t>>;

// Rows of 1728 pixels: vertical stripes that shift with the row, and a blank row every seventh.
Rows StripedRows(int count) {
  Rows rows;
  for (int y = 0; y < count; ++y) {
    std::vector<uint8_t> row(216, 0);
    // Rows 6, 13, 20 and so on stay blank. Elsewhere the start byte follows y % 5 and the bit
    // shift y % 4: row 1 has 0x78 at bytes 1, 10, 19, and row 5 has 0x78 from byte 0, so
    // neighbouring rows differ.
    if (y % 7 != 6)
      for (size_t x = static_cast<size_t>(y % 5); x < row.size(); x += 9)
        row[x] = static_cast<uint8_t>(0xF0 >> (y % 4));
    rows.push_back(row);
  }
  return rows;
}

// The rows as netpbm's pbmtog3 codes them (most significant bit first, as a class 2 modem hands them
// over).
std::vector<uint8_t> PbmToG3(const Rows& rows) {
  // A writable array, since mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/fax-interface-XXXXXX";
  // An empty result, here or when pbmtog3 fails, raises no error by itself. It shows up later as a
  // received page that differs from gSentRows.
  if (mkdtemp(dir) == nullptr) return {};
  const std::string pbm = std::string(dir) + "/page.pbm";
  const std::string g3 = std::string(dir) + "/page.g3";
  {
    // The inner scope closes the stream, so the whole file is on disk before pbmtog3 reads it.
    std::ofstream out(pbm, std::ios::binary);
    // The raw PBM format packs 8 pixels into a byte and pads rows to whole bytes; 1728 pixels are
    // exactly 216 bytes, so the rows go out unchanged.
    out << "P4\n1728 " << rows.size() << "\n";
    for (const std::vector<uint8_t>& row : rows)
      out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
  }
  std::vector<uint8_t> coded;
  if (std::system(("pbmtog3 '" + pbm + "' > '" + g3 + "' 2>/dev/null").c_str()) == 0) {
    std::ifstream in(g3, std::ios::binary);
    coded.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Both files have to go first, because rmdir removes only an empty directory.
  std::remove(pbm.c_str());
  std::remove(g3.c_str());
  rmdir(dir);
  return coded;
}

// A class 2 modem that answers a ring from the station "SENDER 9" and hands over one page, the last,
// which the tool judges as the modem does; "+FDR" then brings the hang-up.
std::vector<Rule> AnsweringModem(const Rows& page) {
  std::vector<Rule> rules = OnePageModem();
  // Takes off everything from "ATE0&C1..." to "AT+FET=2". The three set-up rules are added again
  // below, followed by the answering dialogue in place of the dialling one.
  rules.resize(rules.size() - 6);
  // Here the modem must be allowed to receive, so the tool is expected to send "AT+FCR=1" where a
  // sending session sends 0.
  for (Rule& rule : rules)
    if (rule.command == "AT+FCR=0") rule.command = "AT+FCR=1";
  rules.push_back({"ATE0&C1S12=12W2&K3&Q6", {"OK"}});
  rules.push_back({"ATM1L2X4S7=055S8=001S6=004S0=000", {"OK"}});
  rules.push_back({"ATH0", {"OK"}});
  rules.push_back({"ATS1?", {"009", "OK"}});
  // The first two fields of "+FDCS:0,5,..." are what the test checks later: normal vertical
  // resolution (98) and 14400 bits per second.
  rules.push_back({"ATA", {"+FCON", "+FTSI: \"SENDER 9\"", "+FDCS:0,5,0,2,0,0,0,0", "OK"}});
  Rule data{"AT+FDR", {"CONNECT"}};
  data.awaitByte = 0x12;  // DC2: the tool is ready for the page
  data.data = scripted_modem::Framed(PbmToG3(page));
  data.after = {"+FPTS:1", "+FET:2", "OK"};
  // Good for one use, so the second "AT+FDR" falls through to the rule added after it, which
  // brings the hang-up.
  data.uses = 1;
  rules.push_back(data);
  rules.push_back({"AT+FDR", {"+FHNG:0", "OK"}});
  return rules;
}

// Answers by its completions: accept; bands of eight rows until the page's frame ends; the page
// confirmed as kept; the close.
class TAnsweringInterface : public TRecordingInterface {
 public:
  void AcceptSessionComplete(long result, unsigned long hRes, unsigned long vRes,
                             unsigned long rate) override {
    TRecordingInterface::AcceptSessionComplete(result, hRes, vRes, rate);
    gRun.hRes = hRes;
    gRun.vRes = vRes;
    gRate = rate;
    if (result != 0) return CloseSession(1);
    NextBand();
  }
  void NextBand() {
    // A band is 8 * 216 = 1728 bytes and is cleared before each request. The buffer is a member
    // because GetBand is asynchronous and fills it after this method has returned.
    fBand.assign(8 * 216, 0);
    GetBand(fBand.data(), fBand.size(), 1);
  }
  void GetBandComplete(long result, unsigned long count, unsigned char endOfFrame) override {
    // Only a failed band is recorded as "get". Successful ones leave no entry, so the expected
    // list does not depend on the number of bands.
    if (result != 0) {
      TRecordingInterface::GetBandComplete(result, count, endOfFrame);
      return CloseSession(1);
    }
    // The count is in bytes, and only whole rows inside both the count and the buffer are taken:
    // 1728 bytes give 8 rows, from offsets 0 to 1512. The rows are copied out before NextBand
    // clears the buffer.
    for (unsigned long at = 0; at + 216 <= count && at + 216 <= fBand.size(); at += 216)
      gReceived.emplace_back(fBand.begin() + static_cast<long>(at),
                             fBand.begin() + static_cast<long>(at + 216));
    if (endOfFrame == 0) return NextBand();
    // A single entry stands for all the bands of the page.
    completions.emplace_back("page", 0);
    ConfirmReceivedPage(1, 1);
  }
  void ConfirmReceivedPageComplete(long result, unsigned char lastPage) override {
    TRecordingInterface::ConfirmReceivedPageComplete(result, lastPage);
    gLastPage = lastPage;
    CloseSession(1);
  }
  void CloseSessionComplete(long result) override {
    TRecordingInterface::CloseSessionComplete(result);
    gRun.completions = completions;
    gFinished = true;
  }
  std::vector<uint8_t> fBand;
  // Static, so the received rows can still be compared after "quit" has deleted the interface. The
  // test clears them before it starts a client.
  static inline Rows gReceived;
  static inline unsigned char gLastPage = 0;
  static inline unsigned long gRate = 0;
  static inline std::atomic<bool> gFinished = false;
};

// The client's world for answering: "answ" makes the interface on a receiving configuration and
// accepts asynchronously; "quit" deletes it and ends the world.
class AnsweringClientApp : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(AnsweringClientApp); }
  TForkWorld* MakeFork() override { return new AnsweringClientApp; }
  long MainConstructor() override {
    long result = TAppWorld::MainConstructor();
    if (result == 0) FaxClientApp::gPort = GetMyPort()->GetId();
    return result;
  }
  long PreMain() override {
    (new Handler('a'))->Init(AEventCode("answ"), kTestClass);
    (new Handler('q'))->Init(AEventCode("quit"), kTestClass);
    return 0;
  }
  class Handler : public TAEventHandler {
   public:
    explicit Handler(char kind) : fKind(kind) {}
    void AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent*) override {
      if (fKind == 'q') {
        delete gFax;
        gFax = nullptr;
        static_cast<TAppWorld*>(GetForkWorld())->AETerminateLoop();
        return;
      }
      static TOptionArray config;
      KernelCheck(config.Init() == 0, "config");
      KernelCheck(TFaxToolInterface::SetDefaultConfig(&config, 0) == 0, "default config");
      // SetDefaultConfig puts the direction at index 3, set to sending. It is turned round before
      // Init, which takes the configuration. A change in the order of the default options would
      // make this cast wrong.
      auto* direction = static_cast<TCMOFaxDirection*>(config.OptionAt(3));
      direction->transmit = 0;
      direction->receive = 1;
      gFax = new TAnsweringInterface;
      gRun.initResult = gFax->Init(&config, kFaxToolEventId, kSystemEventClass);
      if (gRun.initResult != 0) {
        // Without this the test would poll through all its turns, as no completion follows a
        // failed Init.
        TAnsweringInterface::gFinished = true;
        return;
      }
      static TOptionArray session;
      KernelCheck(session.Init() == 0, "session options");
      TCMOModemConnectType connectType;
      connectType.faxConnection = 1;
      connectType.dataConnection = 0;
      KernelCheck(session.InsertOptionAt(0, &connectType) == 0, "connect type");
      gFax->AcceptSession(&session, 1);
    }
    char fKind;
  };
  static inline TAnsweringInterface* gFax = nullptr;
};

Rows gSentRows;

// The interface answers a ring, takes a page the caller sends in bands of framed data until the
// frame ends, confirms it (the tool reports it was the last) and closes.
TEST_F(FaxToolInterfaceWorld, AnAnsweringSessionTakesAPageInBandsAndConfirmsIt) {
  gRun = SClientRun();
  // 40 rows make five full bands of eight, including the blank rows 6, 13, 20, 27 and 34, which
  // must arrive as well.
  gSentRows = StripedRows(40);
  TAnsweringInterface::gReceived.clear();
  TAnsweringInterface::gLastPage = 0;
  TAnsweringInterface::gFinished = false;
  fax_tool_world::RunFaxLine(AnsweringModem(gSentRows), [](scripted_modem::ScriptedModem& modem) {
    AnsweringClientApp app;
    KernelCheck(app.Init(AEventCode("FAXR"), false, 16384) == 0, "client world");
    EXPECT_EQ(SendToClient("answ", true), 0);
    // "ATH0" is the last set-up command in the script, so its arrival is taken as the sign that
    // the tool is about to wait for a call.
    auto waiting = [&modem] {
      const std::vector<std::string> commands = modem.Commands();
      return std::find(commands.begin(), commands.end(), "ATH0") != commands.end();
    };
    // Hang detectors only.
    for (int turn = 0; turn < 2000 && !waiting(); ++turn)
      Sleep(3686 * 10);
    // The command list shows what the modem was sent, not that the tool has dealt with the reply,
    // so some time passes before the ring.
    Sleep(3686 * 100);
    modem.Unsolicited("RING");
    for (int turn = 0; turn < 2000 && !TAnsweringInterface::gFinished; ++turn)
      Sleep(3686 * 100);
    EXPECT_TRUE(TAnsweringInterface::gFinished);
    EXPECT_EQ(SendToClient("quit", false), 0);
    EXPECT_EQ(gRun.initResult, 0);
    // The commands are gathered only for the failure message, to show how far the dialogue got.
    std::string all;
    for (const std::string& c : modem.Commands())
      all += c + " | ";
    EXPECT_EQ(gRun.completions, (Completions{{"accept", 0}, {"page", 0}, {"confirm", 0}, {"close", 0}}))
        << all;
    EXPECT_EQ(gRun.hRes, 204u);
    EXPECT_EQ(gRun.vRes, 98u);
    EXPECT_EQ(TAnsweringInterface::gRate, 14400u);
    // Compared inside EXPECT_TRUE, so a mismatch prints the number of rows received and not the
    // contents of both pages.
    EXPECT_TRUE(TAnsweringInterface::gReceived == gSentRows)
        << TAnsweringInterface::gReceived.size() << " rows";
    EXPECT_EQ(TAnsweringInterface::gLastPage, 1);
    const std::vector<std::string> commands = modem.Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "ATA"), commands.end());
  });
}

}  // namespace fax_tool_interface_test
