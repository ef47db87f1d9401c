// The serial tools over real lines. The async tool drives the master side of a pseudo-terminal pair
// while the test, on the other side, checks byte for byte what went out (data, XON/XOFF, breaks) and
// sends bytes, marked errors and breaks in. Then two booted worlds, each with a framed tool on one end
// of a line that socat makes, exchange frames both ways.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "comms/serial/FramedSerialTool.h"
#include "kernel/UserTime.h"
#include "tests/comms/serial/SerialToolClient.h"
#include "tests/comms/serial/SocatLine.h"
#include "tests/support/PtySerialChip.h"

namespace serial_line_test {
namespace {

using namespace serial_tool_client;
using pty_serial_chip::NewOpenedPtyChip;
using pty_serial_chip::NewPtyChip;
using pty_serial_chip::TPtySerialChip;

// A short pause that lets the world (and the chip's polls) run.
void Pause() {
  Sleep(loopback_tool::kLoopTick / 8);
}

// Reads `count` bytes from the peer side, letting the world run between tries.
Bytes ReadPeer(int fd, size_t count) {
  Bytes got;
  for (int turn = 0; turn < 20000 && got.size() < count; ++turn) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 0) > 0) {
      uint8_t buffer[512];
      ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
      if (n > 0) got.insert(got.end(), buffer, buffer + n);
      continue;
    }
    Pause();
  }
  return got;
}

// What the peer side has now, after letting the world run a while.
Bytes ReadPeerNow(int fd) {
  for (int turn = 0; turn < 8; ++turn)
    Pause();
  Bytes got;
  pollfd ready{fd, POLLIN, 0};
  while (poll(&ready, 1, 0) > 0) {
    uint8_t buffer[512];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

void WritePeer(int fd, const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  KernelCheck(done == bytes.size(), "peer wrote");
}

void RunOnPty(void (*body)(ToolClient& client, TPtySerialChip* chip, int peer)) {
  static void (*gBody)(ToolClient&, TPtySerialChip*, int);
  gBody = body;
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    KernelCheck(InitSerialChipRegistry() == 0, "registry");
    TPtySerialChip* chip = NewOpenedPtyChip(true);
    if (chip == nullptr) return;
    KernelCheck(GetSerialChipRegistry()->Register(chip, kHWLocExternalSerial) == 0, "registered");
    ToolClient client(StartTool<TAsyncSerTool>("aser"));
    client.Send("open", TCommToolOpenRequest(), kCommToolControlRequestType);
    client.Send("bind", TCommToolBindRequest(), kCommToolControlRequestType);
    client.Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    client.Drain();
    KernelTrace("connected");
    gBody(client, chip, chip->PeerFd());
    client.Control("close", kCommToolClose);
    client.Drain();
    GetSerialChipRegistry()->UnRegister(chip);
    chip->TProtocol::Delete();
  })));
}

TEST(SerialLine, BytesFlowControlAndBreaksGoOutAsSent) {
  RunOnPty([](ToolClient& client, TPtySerialChip*, int peer) {
    Transfers transfers;
    Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<uint8_t>(i * 5 + 3);
    data.push_back(0xFF);
    transfers.Put(client, "put", data);
    client.Drain();
    Bytes expected = data;
    expected.push_back(0xFF);  // a data byte 0xFF is doubled on a line that marks errors
    EXPECT_EQ(ReadPeer(peer, expected.size()), expected);

    // Software output flow control: XOFF from the peer holds the put until XON.
    TCMOOutputFlowControlParms flow;
    flow.fUseSoftFlowControl = 1;
    EXPECT_EQ(Manage(client, &flow, "oflc"), 0);
    WritePeer(peer, {0x13});
    ReadPeerNow(peer);
    transfers.Put(client, "held", {'a', 'b', 'c'});
    EXPECT_TRUE(ReadPeerNow(peer).empty()) << "stopped by XOFF";
    WritePeer(peer, {0x11});
    client.Drain();
    EXPECT_EQ(ReadPeer(peer, 3), (Bytes{'a', 'b', 'c'}));

    // Break framing: each copy of the put is preceded by a break.
    TCMOBreakFraming breaks;
    breaks.fBreakLength = 40;
    breaks.fRepeatCount = 1;
    EXPECT_EQ(Manage(client, &breaks, "sbkf"), 0);
    transfers.Put(client, "framed by breaks", {'x', 'y'});
    client.Drain();
    EXPECT_EQ(ReadPeer(peer, 10), (Bytes{0xFF, 0, 0, 'x', 'y', 0xFF, 0, 0, 'x', 'y'}));
  });
}

TEST(SerialLine, InputMarkedErrorsBreaksAndInputFlowControl) {
  RunOnPty([](ToolClient& client, TPtySerialChip*, int peer) {
    Transfers transfers;
    Buffer& plain = transfers.Get(client, "get", 5);
    WritePeer(peer, {'1', '2', '3', '4', '5'});
    client.Drain();
    EXPECT_EQ(Lines(client).back(), "get: 0/48/5");
    EXPECT_EQ(plain.storage, (Bytes{'1', '2', '3', '4', '5'}));

    // A byte with a parity error ends the get after it.
    Buffer& marked = transfers.Get(client, "marked", 8);
    WritePeer(peer, {'a', 0xFF, 0x00, 'b'});
    client.Drain();
    EXPECT_EQ(Lines(client).back(), "marked: -18003/48/2");
    EXPECT_EQ(marked.storage[1], 'b');
    TCMOSerialIOStats stats;
    EXPECT_EQ(Manage(client, &stats, "sios", kOptionOpGetCurrent), 0);
    EXPECT_EQ(stats.fParityErrors, 1u);

    // A break is reported as its start and end.
    TCMOSerialEventEnables enables;
    enables.fEnables = kSerialEventBreakStarted | kSerialEventBreakEnded;
    EXPECT_EQ(Manage(client, &enables, "sevt"), 0);
    client.Send("event", TCommToolControlRequest(), kCommToolGetEventRequestType);
    WritePeer(peer, {0xFF, 0x00, 0x00});
    client.Drain();
    EXPECT_EQ(EventValue(Lines(client).back()) & 0xFFF, kSerialEventBreakStarted | kSerialEventBreakEnded);

    // Input flow control: XOFF past the high water, XON below the low water.
    TCMOInputFlowControlParms input;
    input.fUseSoftFlowControl = 1;
    EXPECT_EQ(Manage(client, &input, "iflc"), 0);
    WritePeer(peer, Bytes(400, 'q'));
    EXPECT_EQ(ReadPeer(peer, 1), Bytes{0x13});
    transfers.Get(client, "drain", 300);
    client.Drain();
    EXPECT_EQ(ReadPeer(peer, 1), Bytes{0x11});
    EXPECT_TRUE(ReadPeerNow(peer).empty()) << "one XOFF and one XON";
  });
}

// ----- Two worlds joined by socat -----

std::string gLinePath;
std::string gOtherPath;
int gSide = 0;

// This side's step of the line's rendezvous.
void Rendezvous(const char* step) {
  socat_line::Rendezvous(gLinePath, gOtherPath, step);
}

Bytes FramePayload(int side, size_t size) {
  Bytes data(size);
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<uint8_t>(i % 7 == 0 ? kFrameDLE : i * (side + 3) + 1);
  return data;
}

void SendFramed(ToolClient& client, Transfers& transfers, const std::string& name, const Bytes& bytes,
                bool endOfFrame) {
  transfers.buffers.push_back(std::make_unique<Buffer>(bytes));
  TCommToolPutRequest request;
  request.fData.list = &transfers.buffers.back()->list;
  request.fFrameData = 1;
  request.fEndOfFrame = endOfFrame ? 1 : 0;
  client.Send(name, request, kCommToolPutRequestType);
}

Buffer& GetFramed(ToolClient& client, Transfers& transfers, const std::string& name, unsigned long size) {
  transfers.buffers.push_back(std::make_unique<Buffer>(Bytes(size)));
  TCommToolGetRequest request;
  request.fData.list = &transfers.buffers.back()->list;
  request.fFrameData = 1;
  client.Send(name, request, kCommToolGetRequestType);
  return *transfers.buffers.back();
}

// One world: a framed tool on its end of the line sends a 600-byte frame (in two puts) and a small
// one, and reads the other side's two frames, the big one in 256-byte gets.
void FramedWorld() {
  KernelCheck(InitSerialChipRegistry() == 0, "registry");
  TPtySerialChip* chip = NewPtyChip();
  KernelCheck(chip->OpenDevice(gLinePath, 0x23, false), "line opened");
  KernelTrace("opened");
  KernelCheck(GetSerialChipRegistry()->Register(chip, kHWLocExternalSerial) == 0, "registered");
  ToolClient client(StartTool<TFramedAsyncSerTool>("fser"));
  client.Send("open", TCommToolOpenRequest(), kCommToolControlRequestType);
  client.Send("bind", TCommToolBindRequest(), kCommToolControlRequestType);
  client.Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
  client.Drain();
  KernelTrace("connected");
  Rendezvous("ready");
  KernelTrace("ready");
  Transfers transfers;
  const int other = 1 - gSide;
  Buffer& first = GetFramed(client, transfers, "get 1", 256);
  Buffer& second = GetFramed(client, transfers, "get 2", 256);
  Buffer& third = GetFramed(client, transfers, "get 3", 256);
  Buffer& small = GetFramed(client, transfers, "get small", 64);
  const Bytes big = FramePayload(gSide, 600);
  SendFramed(client, transfers, "put part", Bytes(big.begin(), big.begin() + 250), false);
  SendFramed(client, transfers, "put rest", Bytes(big.begin() + 250, big.end()), true);
  SendFramed(client, transfers, "put small", {0x41, 0x10, 0x42}, true);
  client.Drain(200000);
  KernelTrace("drained");
  chip->WaitForAllSent();
  Rendezvous("done");
  const std::vector<std::string> lines = Lines(client);
  const std::vector<std::string> expected = {"open: 0/40/port",    "bind: 0/32",         "connect: 0/40/0",
                                             "get 1: 0/48/256",    "get 2: 0/48/256",    "get 3: 0/48/88e",
                                             "get small: 0/48/3e", "put part: 0/40/250", "put rest: 0/40/350",
                                             "put small: 0/40/3"};
  Bytes joined = first.storage;
  joined.insert(joined.end(), second.storage.begin(), second.storage.end());
  joined.insert(joined.end(), third.storage.begin(), third.storage.begin() + 88);
  bool ok = joined == FramePayload(other, 600) &&
            Bytes(small.storage.begin(), small.storage.begin() + 3) == Bytes{0x41, 0x10, 0x42};
  KernelCheck(ok, "the other side's frames arrived whole");
  std::vector<std::string> sorted = lines, wanted = expected;
  std::sort(sorted.begin(), sorted.end());
  std::sort(wanted.begin(), wanted.end());
  KernelCheck(sorted == wanted, "every request answered as expected");
  if (sorted != wanted)
    for (const std::string& line : lines)
      KernelTrace("%s", line.c_str());
  client.Control("close", kCommToolClose);
  client.Drain();
  GetSerialChipRegistry()->UnRegister(chip);
  chip->TProtocol::Delete();
}

TEST(SerialLine, TwoWorldsExchangeFramesThroughSocat) {
  if (system("command -v socat > /dev/null 2>&1") != 0) GTEST_SKIP() << "socat is not installed";
  char directory[] = "/tmp/veltor-line-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string first = std::string(directory) + "/a", second = std::string(directory) + "/b";
  pid_t socat = socat_line::StartSocat(first, second);
  ASSERT_NE(socat, 0) << "socat did not start";
  // Each world runs in a process of its own, both at once.
  pid_t worlds[2];
  for (int side = 0; side < 2; ++side) {
    worlds[side] = fork();
    if (worlds[side] == 0) {
      gSide = side;
      gLinePath = side == 0 ? first : second;
      gOtherPath = side == 0 ? second : first;
      KernelWorldResult result = RunBootedTest(FramedWorld);
      ::testing::AssertionResult passed = WorldPassed(result);
      if (!passed) {
        std::fprintf(stderr, "world %d: %s\n", side, passed.message());
        for (const std::string& line : result.trace)
          std::fprintf(stderr, "world %d: %s\n", side, line.c_str());
        for (const std::string& line : result.failures)
          std::fprintf(stderr, "world %d failed: %s\n", side, line.c_str());
        std::fprintf(stderr, "world %d errors: %s\n", side, result.errors.c_str());
      }
      std::fflush(nullptr);
      _exit(passed ? 0 : 1);
    }
  }
  for (pid_t world : worlds) {
    int status = 0;
    ASSERT_EQ(waitpid(world, &status, 0), world);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a world failed";
  }
  kill(socat, SIGTERM);
  waitpid(socat, nullptr, 0);
  for (const std::string& path : {first, second}) {
    unlink(path.c_str());
    unlink((path + ".ready").c_str());
    unlink((path + ".done").c_str());
  }
  rmdir(directory);
}

}  // namespace
}  // namespace serial_line_test
