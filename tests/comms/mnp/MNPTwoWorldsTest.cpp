// Two MNP tools on a real line: two booted worlds, each in a process of its own, joined by a pair of
// pseudo-terminals that socat links. One side originates, the other listens and accepts; then both move
// data each way at once with no compression, with class 5 or with V.42bis, while each side's chip loses
// and damages received bytes at random. Then the originator releases the link in order.
//
// Each side moves 256 KB unless `VELTOR_MNP_TEST_BYTES` gives another amount (rounded up to whole 4 KB
// pieces); bench/mnp-two-worlds.sh runs the test with 1 MB each way and prints the times.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "comms/mnp/MNPTool.h"
#include "kernel/UserTime.h"
#include "tests/comms/mnp/TextLikeData.h"
#include "tests/comms/serial/SerialToolClient.h"
#include "tests/comms/serial/SocatLine.h"
#include "tests/support/PtySerialChip.h"

namespace mnp_two_worlds_test {
namespace {

using namespace serial_tool_client;
using pty_serial_chip::NewPtyChip;
using pty_serial_chip::TPtySerialChip;

// About one received byte in this many is lost once the link is up, and as many are damaged.
constexpr unsigned long kNoise = 8000;
constexpr size_t kPiece = 4096;
// 256 KB each way by default: with loss on the line this already takes each compression through many
// resends, and the test stays short enough for a loaded machine of two cores.
constexpr size_t kDefaultEachWay = 256 * 1024;
// The world's hang detector for the default amount; a larger amount gets as much more.
constexpr unsigned kDefaultWorldSeconds = 600;

// The bytes each side sends: the environment's amount in whole pieces, at least one piece.
size_t EachWay() {
  static const size_t amount = [] {
    const char* text = std::getenv("VELTOR_MNP_TEST_BYTES");
    if (text == nullptr || *text == 0) return kDefaultEachWay;
    char* end = nullptr;
    const unsigned long long asked = std::strtoull(text, &end, 10);
    if (end == text || *end != 0 || asked == 0) return kDefaultEachWay;
    const unsigned long long capped = asked < (1ull << 30) ? asked : (1ull << 30);
    return static_cast<size_t>((capped + kPiece - 1) / kPiece * kPiece);
  }();
  return amount;
}

unsigned WorldSeconds() {
  const size_t scale = (EachWay() + kDefaultEachWay - 1) / kDefaultEachWay;
  return kDefaultWorldSeconds * static_cast<unsigned>(scale < 1 ? 1 : scale);
}

std::string gLinePath;
std::string gOtherPath;
int gSide = 0;
unsigned long gCompression = 1;

void Rendezvous(const char* step) {
  socat_line::Rendezvous(gLinePath, gOtherPath, step);
}

// Each side's data, different for the two sides.
Bytes SideData(int side) {
  return TextLikeData(EachWay(), static_cast<unsigned>(side + 7));
}

void MNPWorld() {
  KernelCheck(InitSerialChipRegistry() == 0, "registry");
  TPtySerialChip* chip = NewPtyChip();
  KernelCheck(chip->OpenDevice(gLinePath, 0x23, false), "line opened");
  // The peer is another process that answers in real time: the world's time-outs must not pass while
  // the line is quiet faster than the real time the peer takes.
  chip->PaceQuietLine(true);
  KernelCheck(GetSerialChipRegistry()->Register(chip, kHWLocExternalSerial) == 0, "registered");
  ToolClient client(StartTool<TMNP>("mnps"));
  client.Send("open", TCommToolOpenRequest(), kCommToolControlRequestType);
  client.Send("bind", TCommToolBindRequest(), kCommToolControlRequestType);
  client.Drain();
  TCMOSerialBitRate rate;
  rate.fBitsPerSecond = 230400;
  KernelCheck(Manage(client, &rate, "sbps") == 0, "line speed");
  TCMOMNPDataRate lineRate;
  lineRate.fDataRate = 38400;
  KernelCheck(Manage(client, &lineRate, "eter") == 0, "line rate");
  TCMOMNPCompression compression;
  compression.fCompressionType = gCompression;
  KernelCheck(Manage(client, &compression, "mnpc") == 0, "compression");
  if (gSide == 1) {
    client.Send("listen", TCommToolConnectRequest(kCommToolListen), kCommToolControlRequestType);
    Rendezvous("ready");
    client.Drain(200000);
    client.Send("accept", TCommToolConnectRequest(kCommToolAccept), kCommToolControlRequestType);
  } else {
    Rendezvous("ready");
    client.Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
  }
  client.Drain(200000);
  const std::string connected = Lines(client).back();
  KernelCheck(connected == "accept: 0/40/0" || connected == "connect: 0/40/0", "connected");
  KernelTrace("%s", connected.c_str());
  // The link is up: from here the line is noisy.
  chip->SetNoise(static_cast<unsigned>(gSide * 16 + gCompression), kNoise);

  Transfers transfers;
  const Bytes mine = SideData(gSide);
  std::vector<Buffer*> gets;
  for (size_t at = 0; at < EachWay(); at += kPiece) {
    gets.push_back(&transfers.Get(client, "get", kPiece));
    transfers.Put(client, "put",
                  Bytes(mine.begin() + static_cast<long>(at), mine.begin() + static_cast<long>(at + kPiece)));
  }
  client.Drain(400000);
  // The first answer that was not a success, if any, says where the link ended.
  for (const std::string& line : Lines(client))
    if (line.find(": 0/") == std::string::npos) {
      KernelTrace("%s", line.c_str());
      break;
    }
  Bytes got;
  for (Buffer* get : gets)
    got.insert(got.end(), get->storage.begin(), get->storage.end());
  KernelCheck(got == SideData(1 - gSide), "the other side's data arrived whole");
  TCMOMNPStatistics stats;
  // A link that ended has no statistics left to read.
  const bool haveStatistics = Manage(client, &stats, "mnps", kOptionOpGetCurrent) == 0;
  KernelCheck(haveStatistics, "statistics");
  if (haveStatistics)
    KernelTrace("to compressor %lu, from compressor %lu, delivered %lu, damaged frames %lu, LTs resent %lu",
                stats.fCounters[kMNPStatToCompressor], stats.fCounters[kMNPStatFromCompressor],
                stats.fCounters[kMNPStatDelivered], stats.fCounters[kMNPStatDamagedFrames],
                stats.fCounters[kMNPStatLTsResent]);
  KernelCheck(stats.fCounters[kMNPStatDelivered] == EachWay(), "all delivered");
  if (kNoise != 0) {
    KernelCheck(stats.fCounters[kMNPStatDamagedFrames] > 0, "the noise damaged frames");
    KernelCheck(stats.fCounters[kMNPStatLTsResent] > 0, "the other side's noise made this side resend");
  }
  if (gCompression != 1)
    KernelCheck(stats.fCounters[kMNPStatFromCompressor] < stats.fCounters[kMNPStatToCompressor],
                "the data were compressed");
  // An orderly release on a clean line: the originator's release waits for the acknowledgement of its
  // last LT, then its LD ends the answerer's waiting get.
  chip->SetNoise(0, 0);
  Transfers after;
  if (gSide == 1) after.Get(client, "after", 1);
  Rendezvous("quiet");
  if (gSide == 0) client.Control("release", kCommToolRelease);
  client.Drain(200000);
  const std::string released = Lines(client).back();
  KernelTrace("%s", released.c_str());
  KernelCheck(released == (gSide == 0 ? "release: 0/32" : "after: -20003/48/0"), "released");
  chip->WaitForAllSent();
  Rendezvous("done");
  client.Control("close", kCommToolClose);
  client.Drain(200000);
  GetSerialChipRegistry()->UnRegister(chip);
  chip->TProtocol::Delete();
}

// Each side waits for all its bytes to leave the line while its tool still sends the other side's
// acknowledgements and resends: the line's chip must keep raising its transmit interrupts meanwhile.
class MNPTwoWorlds : public ::testing::TestWithParam<unsigned long> {};

TEST_P(MNPTwoWorlds, OriginatorAndAnswererMoveDataEachWay) {
  if (system("command -v socat > /dev/null 2>&1") != 0) GTEST_SKIP() << "socat is not installed";
  const unsigned long compression = GetParam();
  char directory[] = "/tmp/veltor-mnp-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string first = std::string(directory) + "/a", second = std::string(directory) + "/b";
  pid_t socat = socat_line::StartSocat(first, second);
  ASSERT_NE(socat, 0) << "socat did not start";
  pid_t worlds[2];
  for (int side = 0; side < 2; ++side) {
    worlds[side] = fork();
    if (worlds[side] == 0) {
      gSide = side;
      gCompression = compression;
      gLinePath = side == 0 ? first : second;
      gOtherPath = side == 0 ? second : first;
      BootedWorldOptions options;
      options.seconds = WorldSeconds();
      KernelWorldResult result = RunBootedTest(MNPWorld, options);
      ::testing::AssertionResult passed = WorldPassed(result);
      if (!passed) {
        std::fprintf(stderr, "world %d: %s\n", side, passed.message());
        for (const std::string& line : result.trace)
          std::fprintf(stderr, "world %d: %s\n", side, line.c_str());
        // The end of what the world wrote on standard error (the link's trace, when it is on).
        const size_t tail = result.errors.size() > 20000 ? result.errors.size() - 20000 : 0;
        std::fprintf(stderr, "world %d wrote:\n%s\n", side, result.errors.c_str() + tail);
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
    unlink((path + ".quiet").c_str());
    unlink((path + ".done").c_str());
  }
  rmdir(directory);
}

std::string CompressionName(const ::testing::TestParamInfo<unsigned long>& info) {
  switch (info.param) {
    case 1:
      return "None";
    case 3:
      return "Class5";
    default:
      return "V42bis";
  }
}

INSTANTIATE_TEST_SUITE_P(MNP, MNPTwoWorlds, ::testing::Values(1ul, 3ul, 9ul), CompressionName);

}  // namespace
}  // namespace mnp_two_worlds_test
