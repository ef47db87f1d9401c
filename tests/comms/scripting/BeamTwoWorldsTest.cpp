// Two booted worlds beam to each other, each in a process of its own, through the beaming functions of
// scripts. The infrared services are the test's own: a service class for 'pkir', 'irda' and 'slir' whose
// tool is the host TCP tool answering the protocol query with the word the test chooses. The sender's
// connections reach the receiver through a relay in the test, which records the bytes each way and
// stands for the infrared link: the first connection (the protocol probe) and the second (the beam)
// each get a connection of their own to the receiver, and the sender's later connections (one item per
// connection) carry on over the beam's. Both frames log every message; the logs and the bytes are
// compared with what the beam's wire order gives.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/BigEndian.h"
#include "base/Exceptions.h"
#include "base/PtrPipe.h"
#include "comms/endpoints/EndpointPipe.h"
#include "comms/hosttools/HostTCPTool.h"
#include "comms/manager/CommManager.h"
#include "comms/scripting/Beamer.h"
#include "comms/scripting/FrameTranslators.h"
#include "comms/scripting/ScriptEndpointNatives.h"
#include "comms/tools/CommErrors.h"
#include "comms/tools/OptionCatalogue.h"
#include "objects/CObjectBinaries.h"
#include "soups/CollectCursors.h"
#include "soups/CursorNatives.h"
#include "soups/SoupIndexing.h"
#include "soups/StoreSoups.h"
#include "soups/compression/Compression.h"
#include "soups/compression/StoreCompander.h"
#include "soups/large-objects/LargeBinaries.h"
#include "stores/StoreObjects.h"
#include "stores/StreamedObjects.h"
#include "tests/comms/endpoints/ClientWorld.h"
#include "tests/comms/scripting/ScriptWorld.h"
#include "tests/interpreter/InterpreterTestSupport.h"
#include "tests/soups/large-objects/LargeObjectStoreFixture.h"
#include "tests/stores/StreamedBytes.h"

namespace beam_two_worlds_test {

using script_world::Bytes;
using script_world::Describe;
using Lines = std::vector<std::string>;

// The process's side of the beam, set before its world starts.
unsigned long gProtocolWord = 0;
uint16_t gConnectPort = 0;  // the relay, where the sender connects
uint16_t gListenPort = 0;   // where the receiver listens

// An option with room for a few data bytes.
class ShortOption : public TOption {
 public:
  uint8_t fBytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

// The host TCP tool as an infrared service: it connects to the relay or listens on the receiver's
// port, takes the beam's infrared options, and answers the protocol query with the test's word.
class TTestIRTool : public THostTCPTool {
 public:
  explicit TTestIRTool(unsigned long service) : THostTCPTool(service) {}
  unsigned long GetSizeOf() override { return sizeof *this; }
  const char* GetToolName() override { return "Test infrared"; }
  long OpenStart(TOptionArray* options) override {
    if (long result = THostTCPTool::OpenStart(options)) return result;
    ShortOption remote;
    remote.SetAsOption(OptionLabel("itrs"));
    remote.fLength = 6;
    WriteBig32(remote.fBytes, 0x7F000001);
    WriteBig16(remote.fBytes + 4, gConnectPort);
    THostTCPTool::ProcessOptionStart(&remote, OptionLabel("itrs"), kOptionOpSet);
    ShortOption local;
    local.SetAsOption(OptionLabel("ilpt"));
    local.fLength = 2;
    WriteBig16(local.fBytes, gListenPort);
    THostTCPTool::ProcessOptionStart(&local, OptionLabel("ilpt"), kOptionOpSet);
    return 0;
  }
  // A framed receive takes what has come, as the infrared link's frames would arrive, and never ends a
  // frame: the beam's values are read as one stream.
  void GetFramedBytes(CBufferList* buffer) override { GetBytesImmediate(buffer, 1); }
  long ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) override {
    switch (label) {
      case OptionLabel("irpt"):
        if (opCode == kOptionOpGetCurrent && option->Length() >= 16) {
          auto* protocol = reinterpret_cast<TCMOSlowIRProtocolType*>(option);
          protocol->fFirst = gProtocolWord;
          protocol->fSecond = 0;
        }
        return 0;
      case OptionLabel("irdi"):
      case OptionLabel("irci"):
      case OptionLabel("irrb"):
      case OptionLabel("irld"):
      case OptionLabel("irco"):
        return 0;
      default:
        return THostTCPTool::ProcessOptionStart(option, label, opCode);
    }
  }
};

// The tools started for the monitoring service.
int gSniffToolsStarted = 0;

long StartTestIRTool(TCMService* service, TOptionArray* options, unsigned long serviceId,
                     TServiceInfo* serviceInfo) {
  if (serviceId == kBeamSniffService) ++gSniffToolsStarted;
  auto* tool = new TTestIRTool(serviceId);
  long result = StartCommTool(tool, serviceId, serviceInfo);
  delete tool;
  if (result != 0) return result;
  return OpenCommTool(serviceInfo->GetPortId(), options, service);
}

long DoneStartingTestIR(TAEvent* event, unsigned long size) {
  if (size < sizeof(TCommToolReply)) return kCommToolUnknownRequest;
  return static_cast<TCommToolReply*>(event)->fResult;
}

#define BEAM_TEST_IR_SERVICE(Name, Capabilities)                                                     \
  class Name : public TCMService {                                                                   \
   public:                                                                                           \
    static const TClassInfo kClassInfo;                                                              \
    void New() {}                                                                                    \
    void Delete() {}                                                                                 \
    long Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) override { \
      return StartTestIRTool(this, options, serviceId, serviceInfo);                                 \
    }                                                                                                \
    long DoneStarting(TAEvent* event, unsigned long size, TServiceInfo*) override {                  \
      return DoneStartingTestIR(event, size);                                                        \
    }                                                                                                \
  };                                                                                                 \
  constinit const TClassInfo Name::kClassInfo =                                                      \
      MakeClassInfo<Name>(#Name, "TCMService", Capabilities, 0x10000);

BEAM_TEST_IR_SERVICE(TTestProbeService, "serv\0pkir\0")
BEAM_TEST_IR_SERVICE(TTestIrDAService, "serv\0irda\0")
BEAM_TEST_IR_SERVICE(TTestSlowIRService, "serv\0slir\0")
BEAM_TEST_IR_SERVICE(TTestSniffService, "serv\0snif\0")

// Stand-ins for the other organiser's translators: the sink writes the item as one streamed object
// through a framed pipe of its own on the endpoint it is given, and the source reads one from the pipe
// it is given. Both check the records the beamer hands them.
class TTestWizardOut : public PFrameSink {
 public:
  static const TClassInfo kClassInfo;
  intptr_t Translate(void* parms, PipeCallBack* callback) override {
    EXPECT_EQ(callback, nullptr);
    auto* record = static_cast<WizardOutParms*>(parms);
    EXPECT_NE(record->endpoint, nullptr);
    RefVar item(record->item->Get());
    EXPECT_TRUE(IsFrame(item));
    TEndpointPipe pipe;
    pipe.Init(record->endpoint, kBeamBufferSize, kBeamBufferSize, 0, 1, nullptr);
    TObjectWriter writer(item, pipe, 0);
    writer.Write();
    pipe.FlushWrite();
    return 0;
  }
};
constinit const TClassInfo TTestWizardOut::kClassInfo =
    MakeClassInfo<TTestWizardOut>("PWizard9Out", "PFrameSink", kNoCapabilities, kClassVersion1);

class TTestWizardIn : public PFrameSource {
 public:
  static const TClassInfo kClassInfo;
  intptr_t Translate(void* parms, PipeCallBack* callback) override {
    EXPECT_EQ(callback, nullptr);
    auto* record = static_cast<WizardInParms*>(parms);
    EXPECT_TRUE(ISNIL(record->object->Get()));
    EXPECT_NE(record->pipe, nullptr);
    TObjectReader reader(*record->pipe);
    return static_cast<intptr_t>(reader.Read());
  }
};
constinit const TClassInfo TTestWizardIn::kClassInfo =
    MakeClassInfo<TTestWizardIn>("PWizard9In", "PFrameSource", kNoCapabilities, kClassVersion1);

void RegisterTestIRServices() {
  TTestProbeService::kClassInfo.Register();
  TTestIrDAService::kClassInfo.Register();
  TTestSlowIRService::kClassInfo.Register();
  TTestSniffService::kClassInfo.Register();
  TTestWizardOut::kClassInfo.Register();
  TTestWizardIn::kClassInfo.Register();
}

// ----- The relay -----

// A TCP socket with SO_REUSEADDR bound to the address on a port the system picks; the port in *port.
int BoundSocket(uint32_t address, uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(address);
  socklen_t length = sizeof at;
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
  *port = ntohs(at.sin_port);
  return fd;
}

class Relay {
 public:
  Relay() {
    fListener = BoundSocket(0x7F000001, &port);
    EXPECT_EQ(listen(fListener, 4), 0);
  }
  ~Relay() {
    fStop = true;
    if (fThread.joinable()) fThread.join();
    close(fListener);
  }
  // Started after the worlds' processes are made. Without one item per connection the sender's close
  // of the beam's connection closes the receiver's too, as the link would drop.
  // Holding, the relay carries nothing more to the receiver once the receiver has answered, so that
  // the receiver's read of the item stays outstanding; it then closes the receiver's connection only
  // after the receiver has.
  void Start(uint16_t receiverPort, bool oneItemPerConnection, bool hold = false) {
    fReceiverPort = receiverPort;
    fKeepReceiver = oneItemPerConnection;
    fHold = hold;
    fThread = std::thread([this] { Serve(); });
  }
  void Stop() {
    fStop = true;
    if (fThread.joinable()) fThread.join();
  }
  uint16_t port = 0;
  Bytes toReceiver;  // the beam's bytes, from its second connection on
  Bytes toSender;
  int senderConnections = 0;

 private:
  int ConnectReceiver() {
    for (int turn = 0; turn < 2000 && !fStop; ++turn) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_addr.s_addr = htonl(0x7F000001);
      at.sin_port = htons(fReceiverPort);
      if (connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) return fd;
      close(fd);
      usleep(10000);
    }
    return -1;
  }
  // Waits until the receiver closes its side of the connection, dropping what it sends; bounded by the
  // real clock as a hang detector.
  void WaitClosedByReceiver(int receiver) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fStop && std::chrono::steady_clock::now() < deadline) {
      pollfd waiting{receiver, POLLIN, 0};
      if (poll(&waiting, 1, 20) <= 0) continue;
      uint8_t buffer[256];
      if (recv(receiver, buffer, sizeof buffer, 0) <= 0) return;
    }
  }
  void Serve() {
    int receiver = -1;
    while (!fStop) {
      pollfd waiting{fListener, POLLIN, 0};
      if (poll(&waiting, 1, 20) <= 0) continue;
      int sender = accept(fListener, nullptr, nullptr);
      if (sender < 0) continue;
      ++senderConnections;
      // The probe's connection and the beam's each get their own; later ones carry on over the beam's.
      if (senderConnections <= 2) {
        if (receiver >= 0) {
          // The receiver's probe listens until it accepts the probe's connection: a connection made
          // before then would wait in that listener's queue and go with it. Once the receiver has
          // closed the probe's connection, its listener for the beam is the only one on the port.
          WaitClosedByReceiver(receiver);
          close(receiver);
        }
        receiver = ConnectReceiver();
      }
      if (receiver < 0) {
        close(sender);
        continue;
      }
      const bool receiverOpen = Carry(sender, receiver, senderConnections >= 2);
      if (receiverOpen && fHold && senderConnections >= 2) WaitClosedByReceiver(receiver);
      if (!receiverOpen || (senderConnections >= 2 && !fKeepReceiver)) {
        close(receiver);
        receiver = -1;
      }
      close(sender);
    }
    if (receiver >= 0) close(receiver);
  }
  // Records what the sender sends until it closes its side, bounded by the real clock as a hang
  // detector.
  void RecordSenderUntilClosed(int sender) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fStop && std::chrono::steady_clock::now() < deadline) {
      pollfd waiting{sender, POLLIN, 0};
      if (poll(&waiting, 1, 20) <= 0) continue;
      uint8_t buffer[4096];
      ssize_t n = recv(sender, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      toReceiver.insert(toReceiver.end(), buffer, buffer + n);
    }
  }
  // Moves bytes both ways until the sender closes (true: the receiver's side is still open) or the
  // receiver does (false).
  bool Carry(int sender, int receiver, bool record) {
    while (!fStop) {
      pollfd both[2] = {{sender, POLLIN, 0}, {receiver, POLLIN, 0}};
      if (poll(both, 2, 20) <= 0) continue;
      uint8_t buffer[4096];
      if (both[0].revents != 0) {
        ssize_t n = recv(sender, buffer, sizeof buffer, 0);
        if (n <= 0) return true;
        if (record) toReceiver.insert(toReceiver.end(), buffer, buffer + n);
        if (!(fHold && record && !toSender.empty()))
          send(receiver, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
      }
      if (both[1].revents != 0) {
        ssize_t n = recv(receiver, buffer, sizeof buffer, 0);
        if (n <= 0) {
          // Holding, the receiver may end the beam before the sender's item has reached the relay (the
          // sender goes on once the receiver has answered): what the sender sends until it closes is
          // still the beam's record.
          if (fHold && record) RecordSenderUntilClosed(sender);
          return false;
        }
        if (record) toSender.insert(toSender.end(), buffer, buffer + n);
        send(sender, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
      }
    }
    return false;
  }

  int fListener = -1;
  uint16_t fReceiverPort = 0;
  bool fKeepReceiver = true;
  bool fHold = false;
  std::thread fThread;
  std::atomic<bool> fStop{false};
};

// The receiver's port, held for the whole beam: bound, not listening, with SO_REUSEADDR. While bound
// it is given to no other program that asks the system for a port, and the receiver's listeners, which
// reuse addresses too, still bind it (the probe's and then the beam's, one after the other). A port
// found free and given back at once could be handed to another program before the receiver listened.
class HeldPort {
 public:
  HeldPort() : fFd(BoundSocket(INADDR_ANY, &port)) {}
  ~HeldPort() { close(fFd); }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  uint16_t port = 0;  // before fFd, which sets it

 private:
  int fFd = -1;
};

// The frame both sides use: it logs every message; the sender's items are a note and a card.
const char* const kBeamerFrame =
    "log := [];"
    "beamer := {taken: 0,"
    " items: [{title: \"One\", appSymbol: 'notes, type: 'paper, body: \"first\"},"
    "         {title: \"Two\", appSymbol: 'cards, currentFormat: 'card, body: \"second\"}],"
    " store: {total: 100000, used: 0, TotalSize: func() total, UsedSize: func() used},"
    " Show: func(p) if p then (if p.gauge then p.gauge else ['barber, p.barber]) else nil,"
    " ItemCount: func(t) begin AddArraySlot(log, ['ItemCount, t]); Length(items) end,"
    " BeamNextItem: func(t, o) begin AddArraySlot(log, ['BeamNextItem, t, o]); taken := taken + 1;"
    "   items[taken - 1] end,"
    " BeamCommitSend: func(i, e) AddArraySlot(log, ['BeamCommitSend, i.title, e]),"
    " SetStatus: func(s, p) AddArraySlot(log, ['SetStatus, s, :Show(p)]),"
    " SetStatusDialog: func(s, v, p) AddArraySlot(log, ['SetStatusDialog, s, v, :Show(p)]),"
    " HandleError: func(e) AddArraySlot(log, ['HandleError, e]),"
    " GetDefaultOwnerStore: func() begin AddArraySlot(log, ['GetDefaultOwnerStore]); store end,"
    " BeamStartRecv: func(h) AddArraySlot(log, ['BeamStartRecv, h.title, h.name]),"
    " BeamCommitRecv: func(i, o, n) AddArraySlot(log, ['BeamCommitRecv, i.title, i.body, o, n]),"
    " WizardCommit: func(i) AddArraySlot(log, ['WizardCommit, i.title, i.body])}";

// Runs the body in a client world as `client_world::RunClient` does, with the wait for its end bounded
// in real time: the other world is another process, and this world's simulated clock runs ahead while
// it idles waiting for it.
void RunBeamClient(std::function<void(TAppWorld*)> body) {
  client_world::gClientBody = std::move(body);
  client_world::gClientDone = false;
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    client_world::ClientWorld world;
    ASSERT_EQ(world.Init(AEventCode("clnt"), false, 8192), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!client_world::gClientDone && std::chrono::steady_clock::now() < deadline)
      Sleep(36864);
    EXPECT_TRUE(client_world::gClientDone);
  })));
}

// What a two-world beam runs: the protocol word, each side's setup script, whether the relay holds the
// item back from the receiver, and each world's own steps before the setup scripts and after the beam
// (whose lines follow the log).
struct BeamPlan {
  unsigned long word = 0;
  std::string senderSetup;
  std::string receiverSetup;
  bool hold = false;
  bool withInet = false;   // the host TCP service and the script endpoint functions too
  bool worldsPass = true;  // off: a world's failure is kept in the beam, not a failure of the test
  std::function<void(int side)> prepare;
  std::function<Lines(int side)> finish;
};

// One side's world: the comm manager with the test's infrared services, the beaming functions, the
// frame; then the beam; its result and log go to the file.
void BeamWorld(int side, const std::string& logPath, const BeamPlan& plan) {
  RunBeamClient([&](TAppWorld*) {
    InitTranslators();
    CMAddROMServices(RegisterTestIRServices);
    if (plan.withInet) CMAddROMServices(RegisterHostCommServices);
    KernelCheck(InitializeCommManager() == 0, "comm manager");
    RegisterBeamerNatives();
    if (plan.withInet) RegisterCommsNatives();
    comms_test_support::RegisterClientNatives(true);
    script_world::RunScript("userConfiguration := {name: \"Ann\"};");
    script_world::RunScript(kBeamerFrame);
    if (plan.prepare) plan.prepare(side);
    const std::string& setup = side == 0 ? plan.senderSetup : plan.receiverSetup;
    if (!setup.empty()) script_world::RunScript(setup);
    RefVar result(script_world::RunScript(side == 0 ? "ZapSend(beamer, 'target)" : "ZapReceive(beamer)"));
    std::ofstream out(logPath);
    out << "result " << Describe(result.Get()) << "\n";
    RefVar log(comms_test_support::GlobalValue("log"));
    for (long i = 0; i < Length(log); ++i)
      out << Describe(GetArraySlotRef(log.Get(), i)) << "\n";
    if (plan.finish)
      for (const std::string& line : plan.finish(side))
        out << line << "\n";
  });
}

// A world's log. A world that ended before its beam returned wrote none: its log is the one line
// kNoLog, so that the comparisons fail on that line, and none reads past the end of an empty log.
const char* const kNoLog = "no log";

Lines ReadLog(const std::string& path) {
  Lines lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  if (lines.empty()) lines.push_back(kNoLog);
  return lines;
}

// The line for a record that stops being read at byte `at`: the reader's exception and, where it
// carries one, its error code.
std::string Unreadable(long at, long size, const Exception* caught) {
  const char* name = caught->name != nullptr ? caught->name : "?";
  std::string line =
      "unreadable from byte " + std::to_string(at) + " of " + std::to_string(size) + ": " + name;
  if (ExceptionDataKind(name) == EExceptionData::kWord)
    line += " " + std::to_string(static_cast<long>(reinterpret_cast<intptr_t>(caught->data)));
  return line;
}

// The values of one direction of the beam, each a streamed object, described as the unit tests do.
// A record the reader refuses (cut inside a value when a connection closed early, or bytes that are no
// streamed object) ends with the line `Unreadable` makes: the values before it are kept, and the test
// fails on the comparison instead of the exception ending the test program.
Lines DescribeStream(const Bytes& bytes) {
  Lines lines;
  if (bytes.empty()) return lines;
  Bytes copy = bytes;
  CPtrPipe pipe;
  const long size = static_cast<long>(copy.size());
  pipe.Init(copy.data(), size);
  while (pipe.ReadPosition() < size) {
    const long before = pipe.ReadPosition();
    RefVar value;
    TExceptionHandler handler;
    if (Exception* caught = handler.Run([&] {
          TObjectReader reader(pipe);
          value = reader.Read();
        })) {
      lines.push_back(Unreadable(before, size, caught));
      break;
    }
    const long taken = pipe.ReadPosition() - before;
    if (ISINT(value.Get())) {
      lines.push_back(Describe(value.Get()));
    } else if (IsFrame(value) && FrameHasSlotRef(value.Get(), Intern("size"))) {
      lines.push_back("header " + Describe(GetFrameSlotRef(value.Get(), Intern("title"))) + " size " +
                      Describe(GetFrameSlotRef(value.Get(), Intern("size"))));
    } else if (IsFrame(value)) {
      lines.push_back("item " + Describe(GetFrameSlotRef(value.Get(), Intern("title"))) + " " +
                      std::to_string(taken) + " bytes");
    } else {
      lines.push_back("?");
    }
  }
  return lines;
}

int FailedParts() {
  const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i)
    if (result->GetTestPartResult(i).failed()) ++failed;
  return failed;
}

struct Beam {
  Lines sender;
  Lines receiver;
  Lines toReceiver;
  Lines toSender;
  size_t toReceiverBytes = 0;
  int connections = 0;
  bool worldFailed[2] = {false, false};
};

// Runs the plan's beam between two worlds. `describe` off leaves the wire's values unread (only its
// byte count is kept): reading an item back here needs what the item's world had.
Beam RunBeam(const BeamPlan& plan, bool describe = true) {
  char directory[] = "/tmp/veltor-beam-XXXXXX";
  EXPECT_NE(mkdtemp(directory), nullptr);
  const std::string paths[2] = {std::string(directory) + "/sender", std::string(directory) + "/receiver"};
  Relay relay;
  const HeldPort held;
  const uint16_t listenPort = held.port;
  pid_t worlds[2];
  std::fflush(nullptr);
  for (int side = 0; side < 2; ++side) {
    worlds[side] = fork();
    if (worlds[side] == 0) {
      gProtocolWord = plan.word;
      gConnectPort = relay.port;
      gListenPort = listenPort;
      // Failures the test had before the fork are not this world's.
      const int before = FailedParts();
      BeamWorld(side, paths[side], plan);
      std::fflush(nullptr);
      if (FailedParts() > before)
        std::fprintf(stderr, "the %s's world failed\n", side == 0 ? "sender" : "receiver");
      std::fflush(nullptr);
      _exit(FailedParts() > before ? 1 : 0);
    }
  }
  relay.Start(listenPort, (plan.word & kBeamProtocolOneItem) != 0, plan.hold);
  Beam beam;
  for (int side = 0; side < 2; ++side) {
    int status = 0;
    EXPECT_EQ(waitpid(worlds[side], &status, 0), worlds[side]);
    beam.worldFailed[side] = !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (plan.worldsPass) {
      EXPECT_FALSE(beam.worldFailed[side]) << "a world failed, protocol word " << plan.word;
    }
  }
  relay.Stop();
  beam.sender = ReadLog(paths[0]);
  beam.receiver = ReadLog(paths[1]);
  if (describe) {
    beam.toReceiver = DescribeStream(relay.toReceiver);
    beam.toSender = DescribeStream(relay.toSender);
  }
  beam.toReceiverBytes = relay.toReceiver.size();
  beam.connections = relay.senderConnections;
  for (const std::string& path : paths)
    unlink(path.c_str());
  rmdir(directory);
  return beam;
}

class BeamTwoWorldsTest : public InterpreterTest {
 protected:
  Beam RunBeam(unsigned long word, const std::string& senderSetup = "",
               const std::string& receiverSetup = "") {
    BeamPlan plan;
    plan.word = word;
    plan.senderSetup = senderSetup;
    plan.receiverSetup = receiverSetup;
    return beam_two_worlds_test::RunBeam(plan);
  }
  Beam RunBeam(const BeamPlan& plan) { return beam_two_worlds_test::RunBeam(plan); }
};

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST_F(BeamTwoWorldsTest, BothWorldsFollowTheWireOrderForEachProtocolWord) {
  const Lines sendItem[2] = {{"[SetStatus Confirming nil]", "[SetStatusDialog Sending vGauge 0]",
                              "[SetStatusDialog Sending vStatus nil]", "[BeamCommitSend \"One\" nil]"},
                             {"[SetStatus Confirming nil]", "[SetStatusDialog Sending vGauge 0]",
                              "[SetStatusDialog Sending vStatus nil]", "[BeamCommitSend \"Two\" nil]"}};
  const Lines idle = {"[SetStatusDialog idle vStatus nil]", "[SetStatus idle nil]"};
  const Lines wire[2] = {{"header \"One\" size 71", "item \"One\" 71 bytes"},
                         {"header \"Two\" size 81", "item \"Two\" 81 bytes"}};
  for (unsigned long word : {0ul, 2ul, 4ul, 8ul, 6ul}) {
    SCOPED_TRACE("protocol word " + std::to_string(word));
    const bool counted = (word & 12) != 0;
    const bool oneO = (word & 2) != 0;
    const std::string flag = oneO ? "oneO" : "nil";
    auto receiveItem = [&](const char* title, const char* body) {
      return Lines{"[GetDefaultOwnerStore]",
                   "[SetStatus Confirming nil]",
                   std::string("[BeamStartRecv \"") + title + "\" \"Ann\"]",
                   "[SetStatusDialog Receiving vGauge 0]",
                   "[SetStatus Receiving 100]",
                   "[SetStatusDialog Receiving vStatus nil]",
                   std::string("[BeamCommitRecv \"") + title + "\" \"" + body + "\" " + flag + " nil]"};
    };
    const std::string next = "[BeamNextItem target " + flag + "]";
    Lines sender =
        Join({{"result nil", "[SetStatus SendWaiting nil]", "[ItemCount target]", next}, sendItem[0]});
    Lines receiver = Join({{"result nil", "[SetStatus RecvWaiting nil]"}, receiveItem("One", "first")});
    Lines toReceiver = wire[0];
    if (counted) {
      sender.push_back(next);
      if (oneO) sender.push_back("[SetStatus SendWaiting nil]");
      sender = Join({sender, sendItem[1]});
      receiver = Join({receiver, receiveItem("Two", "second")});
      toReceiver = Join({{"2"}, wire[0], wire[1]});
    }
    Beam beam = RunBeam(word, counted ? "" : "beamer.items := [beamer.items[0]]");
    EXPECT_EQ(beam.sender, Join({sender, idle}));
    EXPECT_EQ(beam.receiver, Join({receiver, idle}));
    EXPECT_EQ(beam.toReceiver, toReceiver);
    EXPECT_EQ(beam.toSender, Lines(counted ? 2 : 1, "1"));
    // The probe's connection, the beam's, and one more for each item after the first with one item
    // per connection.
    EXPECT_EQ(beam.connections, counted && oneO ? 3 : 2);
  }
}

// A full store on the receiving side: the receiver answers 0 and ends with -10617, the sender's item is
// committed with the refusal.
TEST_F(BeamTwoWorldsTest, AFullStoreRefusesTheItem) {
  Beam beam = RunBeam(0, "beamer.items := [beamer.items[0]]", "beamer.store.used := beamer.store.total");
  EXPECT_EQ(beam.sender, Lines({"result nil", "[SetStatus SendWaiting nil]", "[ItemCount target]",
                                "[BeamNextItem target nil]", "[SetStatus Confirming nil]",
                                "[BeamCommitSend \"One\" -38002]", "[SetStatusDialog idle vStatus nil]",
                                "[SetStatus idle nil]"}));
  EXPECT_EQ(beam.receiver, Lines({"result -10617", "[SetStatus RecvWaiting nil]", "[GetDefaultOwnerStore]",
                                  "[SetStatus Confirming nil]", "[SetStatusDialog idle vStatus nil]",
                                  "[SetStatus idle nil]", "[HandleError -10617]"}));
  EXPECT_EQ(beam.toSender, Lines({"0"}));
}

}  // namespace beam_two_worlds_test

namespace beam_two_worlds_test {

// The lines of a log from the first that starts with `prefix`.
Lines From(const Lines& log, const std::string& prefix) {
  for (size_t i = 0; i < log.size(); ++i)
    if (log[i].rfind(prefix, 0) == 0) return Lines(log.begin() + static_cast<long>(i), log.end());
  return {};
}

// Scripts that end a beam across the two worlds: the receiver's frame refusing the item by throwing,
// and the sender's frame answering `ItemMissing` for the second item. The side whose script ended the
// beam reports its own error; the other side sees the connection close under it (-16013).
TEST_F(BeamTwoWorldsTest, ScriptsThatEndTheBeamOnEitherSide) {
  const Lines idle = {"[SetStatusDialog idle vStatus nil]", "[SetStatus idle nil]"};
  {
    SCOPED_TRACE("the receiver's script throws");
    Beam beam = RunBeam(0, "beamer.items := [beamer.items[0]]",
                        "beamer.BeamStartRecv := func(h) begin AddArraySlot(log, ['refusing, h.title]);"
                        " Throw('|evt.ex.msg|, \"no\") end");
    EXPECT_EQ(beam.receiver, Join({{"result -38008", "[SetStatus RecvWaiting nil]", "[GetDefaultOwnerStore]",
                                    "[SetStatus Confirming nil]", "[refusing \"One\"]"},
                                   idle,
                                   {"[HandleError -38008]"}}));
    EXPECT_EQ(beam.sender, Join({{"result nil", "[SetStatus SendWaiting nil]", "[ItemCount target]",
                                  "[BeamNextItem target nil]", "[SetStatus Confirming nil]",
                                  "[BeamCommitSend \"One\" -16013]"},
                                 idle}));
    EXPECT_TRUE(beam.toSender.empty()) << "no answer went back";
  }
  {
    SCOPED_TRACE("the sender's second item is missing");
    Beam beam = RunBeam(4,
                        "beamer.BeamNextItem := func(t, o) begin AddArraySlot(log, ['BeamNextItem, t, o]);"
                        " taken := taken + 1; if taken = 2 then 'ItemMissing else items[taken - 1] end");
    EXPECT_EQ(beam.sender.front(), "result -8305");
    EXPECT_EQ(
        From(beam.sender, "[BeamCommitSend"),
        Join({{"[BeamCommitSend \"One\" nil]", "[BeamNextItem target nil]"}, idle, {"[HandleError -8305]"}}));
    EXPECT_EQ(beam.receiver.front(), "result -16013");
    EXPECT_EQ(From(beam.receiver, "[BeamCommitRecv"),
              Join({{"[BeamCommitRecv \"One\" \"first\" nil nil]", "[GetDefaultOwnerStore]",
                     "[SetStatus Confirming nil]"},
                    idle,
                    {"[HandleError -16013]"}}));
  }
}

}  // namespace beam_two_worlds_test

namespace beam_two_worlds_test {

// The other organiser's protocol (word 1) between the two worlds, through the test's stand-ins for its
// translators: no count, no header and no answer; the item goes through the sink and comes out of the
// source, and the receiving frame gets it with `WizardCommit`.
TEST_F(BeamTwoWorldsTest, TheWizardProtocolGoesThroughItsTranslators) {
  Beam beam = RunBeam(1, "beamer.items := [beamer.items[0]]");
  const Lines idle = {"[SetStatusDialog idle vStatus nil]", "[SetStatus idle nil]"};
  EXPECT_EQ(beam.sender,
            Join({{"result nil", "[SetStatus SendWaiting nil]", "[ItemCount target]",
                   "[BeamNextItem target nil]", "[SetStatus Sending nil]", "[BeamCommitSend \"One\" nil]"},
                  idle}));
  EXPECT_EQ(beam.receiver, Join({{"result nil", "[SetStatus RecvWaiting nil]", "[SetStatus Receiving nil]",
                                  "[WizardCommit \"One\" \"first\"]"},
                                 idle}));
  ASSERT_EQ(beam.toReceiver.size(), 1u);
  EXPECT_EQ(beam.toReceiver[0].rfind("item \"One\"", 0), 0u) << "only the item travelled";
  EXPECT_TRUE(beam.toSender.empty());
}

}  // namespace beam_two_worlds_test

namespace beam_two_worlds_test {

// The receiver's canceller: a script endpoint to a peer in the receiver's world, whose input script
// cancels the beam from the serving fork while the beam's read of the item is outstanding.
std::unique_ptr<script_world::Peer> gCancelPeer;
std::thread gCancelWaker;

void PrepareCanceller(int side) {
  if (side != 1) return;
  gCancelPeer = std::make_unique<script_world::Peer>();
  const uint16_t port = gCancelPeer->port;
  const uint8_t address[6] = {127, 0, 0, 1, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
  RefVar binaryClass(Intern("binary"));
  RefVar variables(gVarFrame);
  SetFrameSlot(variables, RefVar(Intern("cancelPeer")), RefVar(ToObject(binaryClass, address, 6)));
  script_world::RunScript(
      "canceller := {opts: [{label: \"inet\", type: 'service}, {label: \"itrs\", type: 'option, form: "
      "'binary,"
      " data: cancelPeer}],"
      " Open: func() begin CINewInstantiate(self, opts); CINewBind(nil, nil); CINewConnect(nil, nil) end,"
      " Send: func(d, s) CINewOutput(d, nil, s),"
      " Spec: func(s) CINewSetInputSpec(s),"
      " Close: func() begin CINewDisconnect(true, nil); CINewUnBind(nil); CINewDispose() end};"
      "canceller:Open();"
      "canceller:Spec({form: 'string, termination: {byteCount: 4}, InputScript: func(e, d, t, o) begin"
      " AddArraySlot(log, ['cancel, d, ClassOf(beamer.ep)]); canceller.gone := beamer.ep; "
      "ZapCancel(beamer.ep);"
      " AddArraySlot(log, ['cancelled]) end})");
  // The peer answers the receiver's "go" with the bytes that run the cancel.
  gCancelWaker = std::thread([] {
    for (script_world::RealDeadline deadline; !deadline.Passed() && gCancelPeer->Available() < 2;)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    gCancelPeer->Write("stop");
  });
}

Lines FinishCanceller(int side) {
  if (side != 1) return {};
  gCancelWaker.join();
  Lines lines;
  lines.push_back(
      std::string("ep ") +
      (FrameHasSlotRef(comms_test_support::GlobalValue("beamer"), Intern("ep")) ? "present" : "absent"));
  // A second cancel with the address of the ended beam reaches nothing.
  lines.push_back("stale cancel " + Describe(script_world::RunScript("ZapCancel(canceller.gone)")));
  script_world::RunScript("canceller:Close()");
  lines.push_back(gCancelPeer->WaitClosed(1) ? "canceller closed" : "canceller open");
  gCancelPeer.reset();
  return lines;
}

// `ZapCancel` from the receiving side while the receiver's read of the item is outstanding: the relay
// holds the item back, and a script that the receiver's serving fork runs (the input script of another
// endpoint) cancels the beam with the frame's `ep`. The read ends with the abort's error, the beam
// closes its endpoint and reports the error; the sender, whose item went out whole, ends with success.
TEST_F(BeamTwoWorldsTest, ZapCancelOnTheReceivingSideEndsAnOutstandingRead) {
  BeamPlan plan;
  plan.word = 0;
  plan.hold = true;
  plan.withInet = true;
  plan.senderSetup = "beamer.items := [beamer.items[0]]";
  plan.receiverSetup =
      "beamer.SetStatusDialog := func(s, v, p) begin AddArraySlot(log, ['SetStatusDialog, s, v, :Show(p)]);"
      " if v = 'vGauge then canceller:Send(\"go\", {async: true, completionscript: func(e, o, r) nil}) end";
  plan.prepare = PrepareCanceller;
  plan.finish = FinishCanceller;
  Beam beam = RunBeam(plan);
  const Lines idle = {"[SetStatusDialog idle vStatus nil]", "[SetStatus idle nil]"};
  EXPECT_EQ(beam.receiver,
            Join({{"result -16005", "[SetStatus RecvWaiting nil]", "[GetDefaultOwnerStore]",
                   "[SetStatus Confirming nil]", "[BeamStartRecv \"One\" \"Ann\"]",
                   "[SetStatusDialog Receiving vGauge 0]", "[cancel \"stop\" int]", "[cancelled]"},
                  idle,
                  {"[HandleError -16005]", "ep absent", "stale cancel nil", "canceller closed"}}));
  EXPECT_EQ(beam.sender, Lines({"result nil", "[SetStatus SendWaiting nil]", "[ItemCount target]",
                                "[BeamNextItem target nil]", "[SetStatus Confirming nil]",
                                "[SetStatusDialog Sending vGauge 0]", "[SetStatusDialog Sending vStatus nil]",
                                "[BeamCommitSend \"One\" nil]", "[SetStatusDialog idle vStatus nil]",
                                "[SetStatus idle nil]"}));
  EXPECT_EQ(beam.toReceiver, Lines({"header \"One\" size 71", "item \"One\" 71 bytes"}));
  EXPECT_EQ(beam.toSender, Lines({"1"}));
}

}  // namespace beam_two_worlds_test

namespace beam_two_worlds_test {

// Both worlds on a store that holds large objects: the sender's item is a soup entry whose `data` is a
// large binary of a few hundred kilobytes; the receiver reads the item onto its store and adds it to a
// soup there, and the entry read back from that soup holds the binary whole, on the receiver's store.
class BeamIntoAStoreTest : public LargeObjectStoreFixture {};

constexpr long kBeamedBinarySize = 300000;

// Text-like bytes, so that the item's large binary travels compressed.
uint8_t BeamedByte(long i) {
  static const char kWords[] = "the beam carries a large binary onto the store of the receiver ";
  return static_cast<uint8_t>(kWords[(i * 7 + i / 4099) % (sizeof kWords - 1)]);
}

// The store both worlds keep their soups on (each world has its own copy).
RefStruct* gBeamStore = nullptr;

// `keep(name, frame)` for scripts: adds the frame to the soup of that name on the store, made when
// missing; answers the entry.
Ref KeepInSoup(const RefVar&, const RefVar& name, const RefVar& frame) {
  RefVar store(gBeamStore->Get());
  RefVar soup(StoreGetSoup(store, name));
  if (ISNIL(soup.Get())) soup = StoreCreateSoup(store, name, RefVar(NILREF));
  return PlainSoupAdd(soup, frame);
}

TEST_F(BeamIntoAStoreTest, ALargeBinaryBeamedIntoAStoreIsReadBackWhole) {
  BeamPlan plan;
  plan.word = 0;
  plan.prepare = [this](int side) {
    InitializeCompression();
    InitializeStoreCompanders();
    gBeamStore = new RefStruct(LOFrame());
    RefVar variables(gVarFrame);
    SetFrameSlot(variables, RefVar(Intern("realStore")), LOFrame());
    SetFrameSlot(variables, RefVar(Intern("keep")), RefVar(MakeCFunction(KeepInSoup, 2, "keep")));
    if (side == 0) {
      RefVar big(script_world::RunScript("big := realStore:NewCompressedVBO('binary, " +
                                         std::to_string(kBeamedBinarySize) +
                                         ", \"TLZStoreCompander\", nil)"));
      KernelCheck(IsLargeBinary(big), "the sender's binary is large");
      for (long i = 0; i < kBeamedBinarySize; ++i)
        BinaryData(big.Get())[i] = static_cast<char>(BeamedByte(i));
      // Only a large binary written with its entry is finished and can travel.
      script_world::RunScript(
          "beamer.items := [call keep with (\"Outgoing\", {title: \"Big\", appSymbol: 'notes, type: 'paper,"
          " data: big})]");
    } else {
      script_world::RunScript(
          "beamer.store := realStore;"
          "beamer.BeamStartRecv := func(h) AddArraySlot(log, ['BeamStartRecv, h.title, h.size < " +
          std::to_string(kBeamedBinarySize) +
          "]);"
          "beamer.BeamCommitRecv := func(i, o, n) begin AddArraySlot(log, ['BeamCommitRecv, i.title]);"
          " call keep with (\"Incoming\", i) end");
    }
  };
  plan.finish = [this](int side) -> Lines {
    if (side != 1) return {};
    // The entry as the soup gives it back.
    RefVar soup(StoreGetSoup(LOFrame(), RefVar(MakeString("Incoming"))));
    if (ISNIL(soup.Get())) return {"no soup"};
    RefVar cursor(CommonSoupQuery(soup, RefVar(NILREF)));
    RefVar entry(CursorEntry(cursor));
    if (!IsFrame(entry)) return {"no entry"};
    RefVar binary(GetFrameSlotRef(entry.Get(), Intern("data")));
    Lines lines;
    lines.push_back(std::string("large ") + (IsLargeBinary(binary) ? "yes" : "no"));
    RefVar none;
    lines.push_back(std::string("on the receiver's store ") +
                    (FGetBinaryStore(none, binary) == LOFrame().Get() ? "yes" : "no"));
    lines.push_back("length " + std::to_string(Length(binary)));
    long differing = 0;
    for (long i = 0; i < Length(binary) && i < kBeamedBinarySize; ++i)
      if (static_cast<uint8_t>(BinaryData(binary.Get())[i]) != BeamedByte(i)) ++differing;
    lines.push_back("bytes differing " + std::to_string(differing));
    return lines;
  };
  Beam beam = RunBeam(plan, false);
  // The gauge rises buffer by buffer to 100.
  Lines receiver;
  std::vector<long> gauge;
  for (const std::string& line : beam.receiver)
    if (line.rfind("[SetStatus Receiving ", 0) == 0)
      gauge.push_back(std::stol(line.substr(21)));
    else
      receiver.push_back(line);
  ASSERT_FALSE(gauge.empty());
  EXPECT_TRUE(std::is_sorted(gauge.begin(), gauge.end()));
  EXPECT_EQ(gauge.back(), 100);
  EXPECT_EQ(receiver,
            Lines({"result nil", "[SetStatus RecvWaiting nil]", "[GetDefaultOwnerStore]",
                   "[SetStatus Confirming nil]", "[BeamStartRecv \"Big\" true]",
                   "[SetStatusDialog Receiving vGauge 0]", "[SetStatusDialog Receiving vStatus nil]",
                   "[BeamCommitRecv \"Big\"]", "[SetStatusDialog idle vStatus nil]", "[SetStatus idle nil]",
                   "large yes", "on the receiver's store yes", "length " + std::to_string(kBeamedBinarySize),
                   "bytes differing 0"}));
  EXPECT_EQ(beam.sender.front(), "result nil");
  EXPECT_EQ(
      From(beam.sender, "[BeamCommitSend"),
      Lines({"[BeamCommitSend \"Big\" nil]", "[SetStatusDialog idle vStatus nil]", "[SetStatus idle nil]"}));
  // The binary travelled compressed.
  EXPECT_GT(beam.toReceiverBytes, 0u);
  EXPECT_LT(beam.toReceiverBytes, static_cast<size_t>(kBeamedBinarySize));
}

}  // namespace beam_two_worlds_test

namespace beam_two_worlds_test {

// With a monitoring service installed: a stop without a start does nothing, a second start keeps the
// one endpoint the first opened, a stop closes it, and a later start opens a new one.
TEST_F(BeamTwoWorldsTest, MonitoringKeepsOneEndpointFromStartToStop) {
  RunBeamClient([](TAppWorld*) {
    InitTranslators();
    CMAddROMServices(RegisterTestIRServices);
    KernelCheck(InitializeCommManager() == 0, "comm manager");
    RegisterBeamerNatives();
    comms_test_support::RegisterClientNatives(true);
    EXPECT_TRUE(ISNIL(script_world::RunScript("StopIRSniffing()")));
    EXPECT_EQ(SnifferEndpoint(), nullptr);
    EXPECT_TRUE(ISNIL(script_world::RunScript("StartIRSniffing()")));
    TEndpoint* first = SnifferEndpoint();
    EXPECT_NE(first, nullptr);
    EXPECT_TRUE(ISNIL(script_world::RunScript("StartIRSniffing()")));
    EXPECT_EQ(SnifferEndpoint(), first);
    EXPECT_EQ(gSniffToolsStarted, 1);
    EXPECT_TRUE(ISNIL(script_world::RunScript("StopIRSniffing()")));
    EXPECT_EQ(SnifferEndpoint(), nullptr);
    script_world::RunScript("StartIRSniffing()");
    EXPECT_NE(SnifferEndpoint(), nullptr);
    EXPECT_EQ(gSniffToolsStarted, 2);
    script_world::RunScript("StopIRSniffing()");
    EXPECT_EQ(SnifferEndpoint(), nullptr);
  });
}

}  // namespace beam_two_worlds_test

namespace beam_two_worlds_test {

// A direction's record cut at every length, as a connection closed early leaves it: the values wholly
// before the cut are described, and the value the cut falls in is the pipe's read past the end, at the
// byte where that value began. Bytes that are no streamed object, or a large binary (which the test
// process has no store to read onto), are the reader's own store errors at the byte where they begin.
TEST_F(BeamTwoWorldsTest, ARecordCutShortOrNotStreamedIsDescribedUpToWhereItStops) {
  const char* const sources[] = {"2", "{title: \"One\", size: 71}", "{title: \"One\", body: \"first\"}"};
  const Lines whole = {"2", "header \"One\" size 71", "item \"One\" 40 bytes"};
  Bytes record;
  std::vector<long> starts;
  for (const char* source : sources) {
    starts.push_back(static_cast<long>(record.size()));
    const Bytes value = StreamedBytes(RefVar(script_world::RunScript(source)));
    record.insert(record.end(), value.begin(), value.end());
  }
  ASSERT_EQ(DescribeStream(record), whole);
  const long size = static_cast<long>(record.size());
  for (long cut = 1; cut < size; ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    size_t inside = 0;  // the value the cut falls in, or after the last whole one
    while (inside + 1 < starts.size() && starts[inside + 1] <= cut)
      ++inside;
    Lines expected(whole.begin(), whole.begin() + static_cast<long>(inside));
    if (starts[inside] < cut)
      expected.push_back("unreadable from byte " + std::to_string(starts[inside]) + " of " +
                         std::to_string(cut) + ": evt.ex.pipe -14007");
    EXPECT_EQ(DescribeStream(Bytes(record.begin(), record.begin() + cut)), expected);
  }
  // Another program's bytes after the beam's first value, and a large binary's tag.
  Bytes foreign(record.begin(), record.begin() + starts[1]);
  for (char c : std::string("HTTP/1.1 400"))
    foreign.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(DescribeStream(foreign),
            Lines({"2", "unreadable from byte " + std::to_string(starts[1]) + " of " +
                            std::to_string(foreign.size()) + ": evt.ex.fr.store -48006"}));
  EXPECT_EQ(DescribeStream(Bytes({kStreamVersion, static_cast<uint8_t>(kStoreTagLargeBinary), 0, 0})),
            Lines({"unreadable from byte 0 of 4: evt.ex.fr.store -48017"}));
}

// A world that ends before its beam returns writes no log: the beam keeps the world's failure and the
// one line that stands for its log, so that a test reading the log's first line fails on it.
TEST_F(BeamTwoWorldsTest, AWorldThatEndsBeforeItsLogLeavesTheNoLogLine) {
  BeamPlan plan;
  plan.worldsPass = false;
  plan.prepare = [](int) {
    std::fflush(nullptr);
    _exit(3);
  };
  Beam beam = RunBeam(plan);
  EXPECT_TRUE(beam.worldFailed[0]);
  EXPECT_TRUE(beam.worldFailed[1]);
  EXPECT_EQ(beam.sender, Lines({kNoLog}));
  EXPECT_EQ(beam.receiver, Lines({kNoLog}));
  EXPECT_EQ(beam.sender.front(), "no log");
}

}  // namespace beam_two_worlds_test
