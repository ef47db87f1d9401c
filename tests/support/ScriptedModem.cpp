#include "tests/support/ScriptedModem.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace scripted_modem {

namespace {

void ScriptedNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Polls of 2 ms without bytes that make the guard time after "+++".
constexpr int kScriptedGuardPolls = 25;

}  // namespace

std::vector<uint8_t> Framed(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> framed;
  for (uint8_t byte : bytes) {
    framed.push_back(byte);
    if (byte == 0x10) framed.push_back(0x10);
  }
  framed.push_back(0x10);
  framed.push_back(0x03);
  return framed;
}

std::string ScriptedModem::LinesOut(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines)
    out += "\r\n" + line + "\r\n";
  return out;
}

// Bytes the tool wrote are seen by a poll of the line, not by FIONREAD: the terminal layer hands
// them to the reading side from a kernel worker a moment after the write, and until then FIONREAD
// counts none (on a busy host for long enough that the world's clock, running free, spent a whole
// time-out meanwhile). A poll waits for bytes so handed over before it looks. The line is looked at
// before the modem's own state: the modem marks itself working before it reads, so bytes it took
// between the two looks are still seen.
bool ScriptedModem::LineHasBytes() const {
  if (fFd < 0) return false;
  pollfd line{fFd, POLLIN, 0};
  return poll(&line, 1, 0) > 0 && (line.revents & POLLIN) != 0;
}

bool ScriptedModem::Busy() const {
  return LineHasBytes() || fWorking.load();
}

// The line first, as in `Busy`: the modem marks itself answering before it reads.
bool ScriptedModem::Answering() const {
  if (fDelaying.load()) return false;
  return LineHasBytes() || fAnswering.load();
}

std::vector<std::vector<uint8_t>> ScriptedModem::Frames() const {
  std::lock_guard<std::mutex> hold(fLock);
  return fFrames;
}

std::vector<uint8_t> ScriptedModem::FrameEnds() const {
  std::lock_guard<std::mutex> hold(fLock);
  return fFrameEnds;
}

std::vector<uint8_t> ScriptedModem::FaxBytes() const {
  std::lock_guard<std::mutex> hold(fLock);
  return fFaxBytes;
}

std::vector<uint8_t> ScriptedModem::ControlBytes() const {
  std::lock_guard<std::mutex> hold(fLock);
  return fControlBytes;
}

// Bytes of a frame the tool sends: DLE DLE is a DLE of the frame, DLE ETX ends it.
void ScriptedModem::TakeFaxBytes(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t byte = bytes[i];
    std::string out;
    {
      std::lock_guard<std::mutex> hold(fLock);
      fFaxBytes.push_back(byte);
      if (!fEscape) {
        if (byte == 0x10) {
          fEscape = true;
        } else {
          fFrame.push_back(byte);
        }
        continue;
      }
      fEscape = false;
      if (byte == 0x10) {
        fFrame.push_back(byte);
        continue;
      }
      // DLE ETX ends a frame or a page; a class 2.0 page may end with DLE '.' or DLE ','.
      if (byte != 0x03 && byte != '.' && byte != ',') continue;
      fFrameEnds.push_back(byte);
      fFrames.push_back(fFrame);
      fFrame.clear();
      std::vector<std::string> answer = {"OK"};
      if (!fFrameAnswers.empty()) {
        answer = fFrameAnswers.front();
        fFrameAnswers.erase(fFrameAnswers.begin());
      }
      fTakingFrames = !answer.empty() && answer.back() == "CONNECT";
      out = LinesOut(answer);
    }
    WriteOut(out);
  }
}

// Bytes while the modem waits for a control byte: the awaited one releases the page.
void ScriptedModem::TakeAwaitedBytes(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    std::lock_guard<std::mutex> hold(fLock);
    fControlBytes.push_back(bytes[i]);
    if (fAwait == 0 || bytes[i] != fAwait) continue;
    fAwait = 0;
    fOut.append(fAwaitData.begin(), fAwaitData.end());
    fOut += LinesOut(fAwaitAfter);
  }
}

std::string ScriptedModem::CommandLine(std::string command) {
  while (!command.empty() && command.back() == '\r')
    command.pop_back();
  return command;
}

std::vector<std::string> ScriptedModem::Answer(std::string command, bool* connects, int* delayMs) {
  command = CommandLine(std::move(command));
  std::lock_guard<std::mutex> hold(fLock);
  fCommands.push_back(command);
  return RuleAnswer(command, connects, delayMs);
}

std::vector<std::string> ScriptedModem::RuleAnswer(const std::string& command, bool* connects, int* delayMs) {
  for (Rule& rule : fRules) {
    if (rule.command != command || rule.uses == 0) continue;
    if (rule.uses > 0) --rule.uses;
    if (connects != nullptr) *connects = rule.connects;
    if (delayMs != nullptr) *delayMs = rule.delayMs;
    if (!rule.frameAnswers.empty()) {
      fFrameAnswers = rule.frameAnswers;
      fTakingFrames = true;
      fEscape = false;
      fFrame.clear();
    }
    if (rule.awaitByte != 0) {
      fAwait = rule.awaitByte;
      fAwaitData = rule.data;
      fAwaitAfter = rule.after;
      return rule.lines;
    }
    if (rule.data.empty() && rule.after.empty()) return rule.lines;
    // The data and the lines after it follow the answer at once.
    std::vector<std::string> lines = rule.lines;
    fFaxFollow.assign(rule.data.begin(), rule.data.end());
    fFaxFollow += LinesOut(rule.after);
    return lines;
  }
  return {"ERROR"};
}

std::vector<std::string> ScriptedModem::Commands() const {
  std::lock_guard<std::mutex> hold(fLock);
  return fCommands;
}

void ScriptedModem::AddRules(const std::vector<Rule>& rules) {
  std::lock_guard<std::mutex> hold(fLock);
  fRules.insert(fRules.end(), rules.begin(), rules.end());
}

void ScriptedModem::Start(int fd, bool echo) {
  fFd = fd;
  fEcho = echo;
  ScriptedNonBlocking(fd);
  fRunning = true;
  fThread = std::thread([this] { Run(); });
}

void ScriptedModem::Stop() {
  if (!fRunning.exchange(false)) return;
  if (fThread.joinable()) fThread.join();
}

void ScriptedModem::SetDataPeer(int fd) {
  ScriptedNonBlocking(fd);
  std::lock_guard<std::mutex> hold(fLock);
  fPeerFd = fd;
}

void ScriptedModem::Unsolicited(const std::string& line) {
  std::lock_guard<std::mutex> hold(fLock);
  fOut += "\r\n" + line + "\r\n";
}

void ScriptedModem::SendData(const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> hold(fLock);
  fOut.append(bytes.begin(), bytes.end());
}

std::vector<uint8_t> ScriptedModem::DataReceived() const {
  std::lock_guard<std::mutex> hold(fLock);
  return fData;
}

void ScriptedModem::DropCarrier() {
  std::lock_guard<std::mutex> hold(fLock);
  fDataMode = false;
  fOut += "\r\nNO CARRIER\r\n";
}

void ScriptedModem::WriteOut(const std::string& bytes) {
  std::lock_guard<std::mutex> hold(fLock);
  fOut += bytes;
}

// The command is recorded only together with its answer, so a test that waits for a command and then
// sends an unsolicited line (RING) knows the line follows the answer on the wire.
void ScriptedModem::Command(const std::string& given) {
  const std::string command = CommandLine(given);
  bool connects = false;
  int delayMs = 0;
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> hold(fLock);
    lines = RuleAnswer(command, &connects, &delayMs);
  }
  if (delayMs > 0) {
    // The rule's delay is the modem's own: the world's clock runs on meanwhile.
    fDelaying = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    fDelaying = false;
  }
  {
    std::lock_guard<std::mutex> hold(fLock);
    fOut += LinesOut(lines) + fFaxFollow;
    fFaxFollow.clear();
    fCommands.push_back(command);
  }
  if (connects) fDataMode = true;
}

void ScriptedModem::TakeCommandBytes(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const char c = static_cast<char>(bytes[i]);
    if (fEcho) WriteOut(std::string(1, c));
    if (c == '\r') {
      std::string command = fPending;
      fPending.clear();
      if (!command.empty()) Command(command);
      // The rest goes to the mode the command began.
      bool framesNow = false;
      bool awaiting = false;
      {
        std::lock_guard<std::mutex> hold(fLock);
        framesNow = fTakingFrames;
        awaiting = fAwait != 0;
      }
      if (framesNow) {
        TakeFaxBytes(bytes + i + 1, n - i - 1);
        return;
      }
      if (awaiting) {
        TakeAwaitedBytes(bytes + i + 1, n - i - 1);
        return;
      }
    } else if (c != '\n') {
      fPending += c;
    }
  }
}

void ScriptedModem::Run() {
  while (fRunning) {
    // Out to the tool, and to the data peer.
    {
      std::lock_guard<std::mutex> hold(fLock);
      while (!fOut.empty()) {
        ssize_t n = write(fFd, fOut.data(), fOut.size());
        if (n <= 0) break;
        fOut.erase(0, static_cast<size_t>(n));
      }
      while (fPeerFd >= 0 && !fToPeer.empty()) {
        ssize_t n = write(fPeerFd, fToPeer.data(), fToPeer.size());
        if (n <= 0) break;
        fToPeer.erase(fToPeer.begin(), fToPeer.begin() + n);
      }
    }
    pollfd ready[2] = {{fFd, POLLIN, 0}, {-1, POLLIN, 0}};
    {
      std::lock_guard<std::mutex> hold(fLock);
      if (fDataMode && fPeerFd >= 0) ready[1].fd = fPeerFd;
    }
    poll(ready, 2, 2);
    uint8_t buffer[512];
    bool heard = false;
    if ((ready[0].revents & POLLIN) != 0) {
      // Busy from before the bytes leave the line until the answer to them is written.
      fWorking = true;
      fAnswering = true;
      ssize_t n = read(fFd, buffer, sizeof buffer);
      if (n > 0 && fLateMs.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fLateMs.load()));
      if (n > 0) {
        heard = true;
        if (fDataMode) {
          std::lock_guard<std::mutex> hold(fLock);
          // The escape is "+++" alone between two guard times; the bytes still pass as data.
          bool pluses = true;
          for (ssize_t i = 0; i < n; ++i)
            pluses = pluses && buffer[i] == '+';
          if (pluses) {
            fPending.append(static_cast<size_t>(n), '+');
          } else {
            fPending.clear();
          }
          if (fPeerFd >= 0) {
            fToPeer.insert(fToPeer.end(), buffer, buffer + n);
          } else {
            fData.insert(fData.end(), buffer, buffer + n);
          }
        } else if (fTakingFrames) {
          TakeFaxBytes(buffer, static_cast<size_t>(n));
        } else if (fAwait != 0) {
          TakeAwaitedBytes(buffer, static_cast<size_t>(n));
        } else {
          fPending.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
          std::string taken;
          taken.swap(fPending);
          if (taken == "+++") {
            fPending = "+++";
          } else {
            TakeCommandBytes(reinterpret_cast<const uint8_t*>(taken.data()), taken.size());
          }
        }
      }
    }
    if (ready[1].fd >= 0 && (ready[1].revents & POLLIN) != 0) {
      ssize_t n = read(ready[1].fd, buffer, sizeof buffer);
      if (n > 0) {
        std::lock_guard<std::mutex> hold(fLock);
        fOut.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
      }
    }
    fQuietPolls = heard ? 0 : fQuietPolls + 1;
    if (fQuietPolls >= kScriptedGuardPolls && fPending == "+++") {
      fPending.clear();
      fDataMode = false;
      Command("+++");
    }
    {
      std::lock_guard<std::mutex> hold(fLock);
      fWorking = !fOut.empty() || !fToPeer.empty() || !fPending.empty();
      // The answer is written; a command still without its CR waits for the tool, not the modem.
      fAnswering = !fOut.empty();
    }
  }
}

}  // namespace scripted_modem
