// 4 MB through an endpoint pipe on the host TCP tool ('inet') to a local TCP echo server, against the
// same transfer over a blocking POSIX socket. Both send 64 KB pieces and read each echo back before the
// next; each is timed five times and the best time counts. Prints the two times and their ratio;
// asserts nothing. The tool polls its socket on its tick
// of just under 10 ms of the world's clock by design. The task world runs in a child process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "base/Memory.h"
#include "comms/endpoints/EndpointPipe.h"
#include "comms/hosttools/HostTCPTool.h"
#include "tests/comms/endpoints/SerialEndpointWorld.h"

namespace {

constexpr long kTotal = 4 << 20;
constexpr long kPiece = 64 << 10;
constexpr uint32_t kLoopback = 0x7F000001;
// Each transfer is timed this many times; the best time counts.
constexpr int kRounds = 5;
uint16_t gEchoPort = 0;
double gPosixSeconds = 0;

// Echoes every connection it accepts, one at a time, until the process ends.
void EchoServer(int listener) {
  std::vector<char> buffer(kPiece);
  for (;;) {
    int peer = accept(listener, nullptr, nullptr);
    if (peer < 0) continue;
    for (;;) {
      ssize_t n = read(peer, buffer.data(), buffer.size());
      if (n <= 0) break;
      for (ssize_t done = 0; done < n;) {
        ssize_t w = write(peer, buffer.data() + done, static_cast<size_t>(n - done));
        if (w <= 0) break;
        done += w;
      }
    }
    close(peer);
  }
}

double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

double PosixSeconds() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(kLoopback);
  to.sin_port = htons(gEchoPort);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return -1;
  std::vector<char> out(kPiece, 'x'), in(kPiece);
  double best = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (long sent = 0; sent < kTotal; sent += kPiece) {
      if (write(fd, out.data(), out.size()) != kPiece) return -1;
      for (long got = 0; got < kPiece;) {
        ssize_t n = read(fd, in.data(), static_cast<size_t>(kPiece - got));
        if (n <= 0) return -1;
        got += n;
      }
    }
    best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
  }
  close(fd);
  return best;
}

void InetBody(TAppWorld*) {
  CMAddROMServices(RegisterHostCommServices);
  if (InitializeCommManager() != 0) return;
  TOptionArray options;
  options.Init();
  TCMOServiceIdentifier sid;
  sid.fServiceId = kHostInetService;
  options.InsertOptionAt(0, &sid);
  alignas(8) unsigned char record[sizeof(TOption) + 8] = {};
  TOption remote;
  remote.SetAsOption(OptionLabel("itrs"));
  remote.fLength = 6;
  std::memcpy(record, &remote, sizeof remote);
  const unsigned char address[6] = {
      127, 0, 0, 1, static_cast<unsigned char>(gEchoPort >> 8), static_cast<unsigned char>(gEchoPort)};
  std::memcpy(record + sizeof remote, address, sizeof address);
  options.InsertOptionAt(1, reinterpret_cast<TOption*>(record));
  TEndpoint* endpoint = nullptr;
  if (CMGetEndpoint(&options, &endpoint, 1) != 0 || endpoint == nullptr) {
    std::printf("no 'inet' endpoint\n");
    return;
  }
  serial_endpoint_world::RecordingClient client;
  serial_endpoint_world::Connect(static_cast<TSerialEndpoint*>(endpoint), client);
  TEndpointPipe pipe;
  pipe.Init(endpoint, kPiece, kPiece, 0, 0, nullptr);
  std::vector<unsigned char> out(kPiece, 'x'), in(kPiece);
  double seconds = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (long sent = 0; sent < kTotal; sent += kPiece) {
      pipe.WriteChunk(out.data(), kPiece, 1);
      for (long got = 0; got < kPiece;) {
        long n = kPiece - got;
        unsigned char eof = 0;
        pipe.ReadChunk(in.data() + got, n, eof);
        got += n;
      }
      if (in != out) {
        std::printf("the echo differs\n");
        return;
      }
      std::fill(in.begin(), in.end(), 0);
    }
    seconds = std::min(seconds, Seconds(std::chrono::steady_clock::now() - start));
  }
  std::printf("4 MB echoed, endpoint pipe on 'inet':     %8.3f s\n", seconds);
  std::printf("ratio (pipe / POSIX):                    %8.2f (target 3 or less)\n", seconds / gPosixSeconds);
  std::fflush(stdout);
  endpoint->Delete();
}

}  // namespace

int main() {
  InitHostStandaloneHeap(16 * 1024 * 1024);
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(kLoopback);
  socklen_t length = sizeof at;
  if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener, 4) != 0) return 1;
  getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
  gEchoPort = ntohs(at.sin_port);
  // The echo thread serves the parent's socket and, after the world's fork, the world's connection.
  std::thread([listener] { EchoServer(listener); }).detach();
  gPosixSeconds = PosixSeconds();
  std::printf("4 MB echoed, blocking POSIX socket:      %8.3f s\n", gPosixSeconds);
  std::fflush(stdout);
  client_world::RunClient(InetBody);
  return 0;
}
