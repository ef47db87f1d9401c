// The desktop's side of whole docking sessions over a real loopback TCP connection, for the tests whose
// docker runs in a booted task world: a listener whose first connection a thread of the world's own
// process serves message by message, the transcript of what each side sent, and the world's set-up
// before a docker connects (the comm manager with the host services, the display, the user's name).
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comms/hosttools/HostTCPTool.h"
#include "comms/manager/CommManager.h"
#include "comms/scripting/FrameTranslators.h"
#include "interpreter/Functions.h"
#include "kernel/GraphicsHooks.h"
#include "kernel/host/HostMachine.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "tests/comms/docking/DesktopDriver.h"
#include "tests/support/KernelTestHost.h"
#include "tests/support/WorldPacing.h"

namespace desktop_session {

using namespace desktop_driver;

constexpr uint32_t kLoopback = 0x7F000001;
inline uint16_t gPort = 0;

// ----- The world's clock while the desktop works -----
// The docker's waits for the desktop (the pipe's time-out of 10 or 20 seconds) are measured on the
// world's clock, which jumps ahead while the world idles: the world is paced (tests/support/WorldPacing.h)
// while the desktop has work to do (a connection to accept, bytes to read, or a message being answered).
namespace pacer {

inline std::atomic<int> gListenerFd{-1};
inline std::atomic<int> gPeerFd{-1};
// Set by the desktop from the moment it has bytes to read until it waits for more.
inline std::atomic<bool> gWorking{false};

inline bool Readable(int fd) {
  if (fd < 0) return false;
  pollfd waiting{fd, POLLIN, 0};
  return poll(&waiting, 1, 0) > 0;
}

inline bool DesktopBusy() {
  return gWorking || Readable(gListenerFd) || Readable(gPeerFd);
}

}  // namespace pacer

// Paces the world's clock while it lives: `listener` is a listening socket whose connections the
// desktop has still to accept, `peer` the desktop's side of a line already open (either may be -1; a
// `Desktop` names its own connection).
class WorldPacing {
 public:
  explicit WorldPacing(int listener, int peer = -1) : fPacing(Start(listener, peer)) {
    EXPECT_TRUE(fPacing.Registered());
  }
  ~WorldPacing() {
    pacer::gListenerFd = -1;
    pacer::gPeerFd = -1;
    pacer::gWorking = false;
  }
  WorldPacing(const WorldPacing&) = delete;
  WorldPacing& operator=(const WorldPacing&) = delete;

 private:
  static bool (*Start(int listener, int peer))() {
    pacer::gListenerFd = listener;
    pacer::gPeerFd = peer;
    pacer::gWorking = false;
    return pacer::DesktopBusy;
  }
  world_pacing::ClockPacing fPacing;
};

// ----- The desktop, in the test's process -----

// One side of a conversation as the desktop saw it: "->" what the desktop sent, "<-" what it read.
struct Transcript {
  std::vector<std::string> lines;
  std::vector<Parsed> received;
  void Note(const char* direction, const Parsed& message) {
    lines.push_back(std::string(direction) + " " + Name(message.command));
  }
};

class Desktop {
 public:
  // The desktop's side of the connection; the world is paced while it has work to do.
  explicit Desktop(int fd) : fFd(fd) {
    pacer::gPeerFd = fd;
    pacer::gWorking = true;
  }
  ~Desktop() {
    pacer::gWorking = false;
    pacer::gPeerFd = -1;
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;
  // The next whole message from the handheld; command 0 when the connection ended or stalled.
  Parsed Read() {
    Parsed message;
    uint8_t header[16];
    if (!ReadExactly(header, 16)) return message;
    Bytes h(header, header + 16);
    message.command = GetWord(h, 8);
    const uint32_t length = GetWord(h, 12);
    Bytes data((length + 3u) & ~3u);
    if (!data.empty() && !ReadExactly(data.data(), data.size())) return Parsed{};
    data.resize(length);
    message.data = data;
    transcript.Note("<-", message);
    transcript.received.push_back(message);
    return message;
  }
  void Send(uint32_t command, const Bytes& data = {}) {
    Bytes bytes = Message(command, data);
    (void)!write(fFd, bytes.data(), bytes.size());
    Parsed sent;
    sent.command = command;
    transcript.Note("->", sent);
  }
  // Several messages in one write, so that they reach the handheld's line together.
  void SendTogether(const std::vector<Parsed>& messages) {
    Bytes bytes;
    for (const Parsed& message : messages) {
      Bytes one = Message(message.command, message.data);
      bytes.insert(bytes.end(), one.begin(), one.end());
      transcript.Note("->", message);
    }
    (void)!write(fFd, bytes.data(), bytes.size());
  }
  // Whether the handheld closed the connection (nothing more arrives).
  bool Closed() {
    uint8_t byte;
    return !ReadExactly(&byte, 1);
  }
  Transcript transcript;

 private:
  bool ReadExactly(uint8_t* bytes, size_t count) {
    size_t got = 0;
    while (got < count) {
      pollfd waiting{fFd, POLLIN, 0};
      pacer::gWorking = false;
      const int ready = poll(&waiting, 1, 60000);
      pacer::gWorking = true;
      if (ready <= 0) return false;
      ssize_t n = read(fFd, bytes + got, count - got);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  int fFd;
};

// Runs `conversation` on the first connection to the listener, on a thread of its own. The tests make
// it inside the booted world's process: a process that forks while a second thread runs cannot start
// the world's task threads under ThreadSanitizer.
class DesktopThread {
 public:
  explicit DesktopThread(std::function<void(Desktop&)> conversation) {
    fListener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(kLoopback);
    socklen_t length = sizeof at;
    EXPECT_EQ(bind(fListener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(listen(fListener, 4), 0);
    getsockname(fListener, reinterpret_cast<sockaddr*>(&at), &length);
    gPort = ntohs(at.sin_port);
    fPacing = std::make_unique<WorldPacing>(fListener);
    fThread = std::thread([this, conversation] {
      pollfd waiting{fListener, POLLIN, 0};
      if (poll(&waiting, 1, 120000) <= 0) return;
      pacer::gWorking = true;
      int peer = accept(fListener, nullptr, nullptr);
      if (peer < 0) return;
      {
        Desktop desktop(peer);
        conversation(desktop);
        transcript = desktop.transcript;
      }
      close(peer);
    });
  }
  ~DesktopThread() {
    if (fThread.joinable()) fThread.join();
    fPacing.reset();
    close(fListener);
  }
  Transcript Finish() {
    if (fThread.joinable()) fThread.join();
    return transcript;
  }
  Transcript transcript;

 private:
  int fListener = -1;
  std::unique_ptr<WorldPacing> fPacing;
  std::thread fThread;
};

inline Ref Sym(const char* name) {
  return Intern(name);
}

inline void Set(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

// The display that the kernel's system information record describes: 320 by 480 at 85 dots per inch
// both ways (-85 vertically, to see the sign carried), depth 4.
inline void DisplayInfo(unsigned long which, void* info) {
  if (which == kGestaltGrafDisplay) {
    auto* display = static_cast<SGestaltDisplayInfo*>(info);
    display->fWidth = 320;
    display->fHeight = 480;
    display->fDepth = 4;
  } else if (which == kGestaltGrafWord) {
    *static_cast<unsigned long*>(info) = 85ul << 16 | 0xFFABul;
  }
}

// What the world needs before a docker connects: the translators, the comm manager with the host
// services, the display that the system information record reports, the user's name.
inline void PrepareWorld(const char* userName) {
  InitTranslators();
  CMAddROMServices(RegisterHostCommServices);
  KernelCheck(InitializeCommManager() == 0, "comm manager");
  gGestaltGrafInfo = DisplayInfo;
  RefVar variables(gVarFrame);
  RefVar configuration(AllocateFrame());
  if (userName != nullptr) {
    RefVar name(MakeString(userName));
    Set(configuration, "name", name);
  }
  Set(variables, "userConfiguration", configuration);
}

// The desktop's side of the opening, up to its 'dres' 0: 'dock', optionally 'dinf' (protocol 10 with
// the challenge), 'wicn'.
struct Opening {
  uint32_t sessionType = 1;
  bool withInfo = true;
  uint32_t challenge[2] = {0x01234567, 0x89ABCDEF};
  bool withIcons = true;
};

// Answers the opening and returns the handheld's challenge from 'ninf'.
inline void Open(Desktop& desktop, const Opening& opening, uint32_t handheldChallenge[2]) {
  Parsed rtdk = desktop.Read();
  desktop.Send(Code("dock"), Words({opening.sessionType}));
  desktop.Read();  // 'name'
  if (opening.withInfo) {
    desktop.Send(Code("dinf"),
                 Words({10, 1, opening.challenge[0], opening.challenge[1], opening.sessionType, 1}));
    Parsed ninf = desktop.Read();
    if (ninf.data.size() == 12) {
      handheldChallenge[0] = GetWord(ninf.data, 4);
      handheldChallenge[1] = GetWord(ninf.data, 8);
    }
  }
  if (opening.withIcons) {
    desktop.Send(Code("wicn"), Words({7}));
    desktop.Read();  // 'dres' 0
  }
}

inline Bytes Encrypted(const std::u16string& password, const uint32_t block[2], bool encrypt = true) {
  uint32_t key[2];
  PasswordKey(password, key);
  uint32_t copy[2] = {block[0], block[1]};
  Crypt(key, copy, encrypt);
  return Words({copy[0], copy[1]});
}

// Answers the opening and then the handheld's 'dres' with 0; returns the data of the handheld's 'pass'.
inline Bytes OpenToPass(Desktop& desktop, const Opening& opening, uint32_t handheldChallenge[2]) {
  Open(desktop, opening, handheldChallenge);
  desktop.Send(Code("dres"), Words({0}));
  return desktop.Read().data;
}

}  // namespace desktop_session
