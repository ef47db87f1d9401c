// Helpers for script endpoint tests in a booted world over a real loopback connection: a peer thread
// with plain sockets, a `stop` function that ends the world's event loop, and short texts of script
// values for comparisons.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "interpreter/Functions.h"
#include "kernel/AppWorld.h"
#include "kernel/UserTime.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "tests/comms/CommsTestSupport.h"

namespace script_world {

// The booted world runs on a simulated clock that jumps to the next deadline whenever its tasks are
// idle, so its waits pass far faster than the peer's real time. Waits for the peer are bounded by the
// real clock instead: a hang detector, far above what any wait needs.
class RealDeadline {
 public:
  explicit RealDeadline(int seconds = 120)
      : fEnd(std::chrono::steady_clock::now() + std::chrono::seconds(seconds)) {}
  bool Passed() const { return std::chrono::steady_clock::now() >= fEnd; }

 private:
  std::chrono::steady_clock::time_point fEnd;
};

using Bytes = std::vector<uint8_t>;
using comms_test_support::GlobalValue;

// Runs script source; an exception it throws is a failure of the test (with its name) instead of one
// that ends the world.
inline Ref RunScript(const std::string& source) {
  RefVar result;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] { result = comms_test_support::RunScript(source); }))
    ADD_FAILURE() << "the script " << source << " threw " << (caught->name != nullptr ? caught->name : "?");
  return result.Get();
}

// The peer: accepts connections one after another, keeps what it reads from all of them in one stream,
// and writes what the test queues to the connection it serves.
class Peer {
 public:
  Peer() {
    fListener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(0x7F000001);
    socklen_t length = sizeof at;
    EXPECT_EQ(bind(fListener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(listen(fListener, 4), 0);
    getsockname(fListener, reinterpret_cast<sockaddr*>(&at), &length);
    port = ntohs(at.sin_port);
    fThread = std::thread([this] { Serve(); });
  }
  ~Peer() {
    fStop = true;
    if (fThread.joinable()) fThread.join();
    close(fListener);
  }
  void Write(const Bytes& bytes) {
    std::lock_guard<std::mutex> lock(fMutex);
    fOut.insert(fOut.end(), bytes.begin(), bytes.end());
  }
  void Write(const std::string& text) { Write(Bytes(text.begin(), text.end())); }
  // The first `count` bytes read and not yet taken, waiting (in the world's time) until they are there.
  Bytes Take(size_t count) {
    for (RealDeadline deadline; !deadline.Passed() && Available() < count;)
      Sleep(36864);
    std::lock_guard<std::mutex> lock(fMutex);
    size_t n = std::min(count, fIn.size());
    Bytes bytes(fIn.begin(), fIn.begin() + static_cast<long>(n));
    fIn.erase(fIn.begin(), fIn.begin() + static_cast<long>(n));
    return bytes;
  }
  size_t Available() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fIn.size();
  }
  // Waits (in the world's time) until `count` connections have been closed by the other side.
  bool WaitClosed(int count) {
    for (RealDeadline deadline; !deadline.Passed() && closed < count;)
      Sleep(36864);
    return closed >= count;
  }
  uint16_t port = 0;
  std::atomic<int> accepted{0};
  std::atomic<int> closed{0};

 private:
  // Serves connections one after another; a connection that the other side closed is counted.
  void Serve() {
    while (!fStop) {
      pollfd waiting{fListener, POLLIN, 0};
      if (poll(&waiting, 1, 20) <= 0) continue;
      int peer = accept(fListener, nullptr, nullptr);
      if (peer < 0) continue;
      ++accepted;
      ServeOne(peer);
      close(peer);
    }
  }
  void ServeOne(int peer) {
    while (!fStop) {
      Bytes pending;
      {
        std::lock_guard<std::mutex> lock(fMutex);
        pending.swap(fOut);
      }
      size_t sent = 0;
      while (sent < pending.size()) {
        ssize_t n = send(peer, pending.data() + sent, pending.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      pollfd readable{peer, POLLIN, 0};
      if (poll(&readable, 1, 10) <= 0) continue;
      uint8_t buffer[4096];
      ssize_t n = recv(peer, buffer, sizeof buffer, 0);
      if (n <= 0) {
        ++closed;
        return;
      }
      std::lock_guard<std::mutex> lock(fMutex);
      fIn.insert(fIn.end(), buffer, buffer + n);
    }
  }

  int fListener = -1;
  std::thread fThread;
  std::mutex fMutex;
  std::deque<uint8_t> fIn;
  Bytes fOut;
  std::atomic<bool> fStop{false};
};

// The script's way to say that what the test waits for has arrived: `stop` (called as
// `call stop with ()`) only sets a flag, which `WaitForStop` looks at between short pseudo-synchronous
// waits while the world's other fork serves events.
inline std::atomic<bool> gStopped{false};
// The step of the waits, in clock units.
constexpr unsigned long kStopStep = 36864;

inline Ref StopLoop(const RefVar&) {
  gStopped = true;
  return NILREF;
}

// Waits until a script calls `stop` (at once when one already has since the last wait).
inline void WaitForStop(const char* what) {
  TPseudoSyncState state;
  ASSERT_EQ(state.Init(), 0);
  for (RealDeadline deadline; !gStopped && !deadline.Passed();)
    state.Block(kStopStep);
  EXPECT_TRUE(gStopped) << "waiting after " << what;
  gStopped = false;
}

// Runs `source`, then waits until a script calls `stop`.
inline void RunUntilStopped(const std::string& source) {
  gStopped = false;
  RunScript(source);
  WaitForStop(source.c_str());
}

// A short text of a script value for comparisons: integers, symbols, strings, nil, true, arrays and
// binaries (as their byte count).
inline std::string Describe(Ref value) {
  RefVar held(value);
  if (ISNIL(value)) return "nil";
  if (ISINT(value)) return std::to_string(RINT(value));
  if (value == TRUEREF) return "true";
  if (IsSymbol(value)) return std::string(SymbolName(value));
  if (IsString(held)) {
    std::string text = "\"";
    const auto* units = reinterpret_cast<const UniChar*>(BinaryData(value));
    for (long i = 0; i < Length(held) / 2 && units[i] != 0; ++i)
      text.push_back(units[i] == 13 ? '|' : static_cast<char>(units[i]));
    return text + "\"";
  }
  if (IsArray(held)) {
    std::string text = "[";
    for (long i = 0; i < Length(held); ++i)
      text += (i > 0 ? " " : "") + Describe(GetArraySlotRef(held.Get(), i));
    return text + "]";
  }
  if (IsBinary(held)) return "<" + std::to_string(Length(held)) + " bytes>";
  if (IsFrame(held)) return "{frame}";
  return "?";
}

inline std::vector<std::string> TakeLog() {
  RefVar log(GlobalValue("log"));
  std::vector<std::string> lines;
  for (long i = 0; i < Length(log); ++i)
    lines.push_back(Describe(GetArraySlotRef(log.Get(), i)));
  RunScript("log := []");
  return lines;
}

inline std::vector<std::string> Lines(std::initializer_list<const char*> lines) {
  return std::vector<std::string>(lines.begin(), lines.end());
}

}  // namespace script_world
