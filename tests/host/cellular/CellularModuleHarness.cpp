// The scripted module answers as a module in text mode answers a host: each command line ends with a
// carriage return, each response line comes as "\r\n<line>\r\n", and the final result is "OK" or an
// error line. It follows the commands' own definitions, not the service's code.
#include "tests/host/cellular/CellularModuleHarness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace cellular_module_harness {
namespace {

// Each session forks a child that joins the service to a scripted module through a pty. The
// service's commands go out through SessionWrite, reach Serve on the slave side, are answered by
// Answer, and come back through SessionRead. RunSession fills these globals in the child before it
// starts the service's thread, and the test body then steers the module through setters that share
// its lock. The parent's copies stay as they are here; only the child's exit status and log file
// come back.
ScriptedModule* gModule = nullptr;
SSessionRecord gRecord;
HostCellularLink gSessionLink;
int gMaster = -1;
long gScale = kSessionTimeScale;
std::string gLogPath;

long SessionRead(void* context, void* buffer, size_t capacity, long timeout) {
  const int fd = *static_cast<int*>(context);
  pollfd entry{fd, POLLIN, 0};
  // The service's timeout shrinks by the scale: at 10, a timeout of 500 waits 50 ms. One of 5
  // would become 0, so it is raised to 1 and still waits; zero or less only looks.
  const long wait = timeout <= 0 ? 0 : std::max(1L, timeout / gScale);
  if (poll(&entry, 1, static_cast<int>(wait)) <= 0) return 0;
  const ssize_t got = read(fd, buffer, capacity);
  return got < 0 ? -1 : static_cast<long>(got);
}

void SessionWrite(void* context, const void* bytes, size_t count) {
  const int fd = *static_cast<int*>(context);
  const char* at = static_cast<const char*>(bytes);
  // A write may take only part of the bytes, so the loop carries on from where it stopped. A
  // failure drops the rest, as there is no result to report it in.
  while (count > 0) {
    const ssize_t put = write(fd, at, count);
    if (put <= 0) return;
    at += put;
    count -= static_cast<size_t>(put);
  }
}

void SessionClock(int64_t seconds, long offset, bool) {
  gRecord.clockSeconds = seconds;
  gRecord.clockOffset = offset;
  ++gRecord.clockCalls;
}

// Switching off only silences the module: its thread keeps reading and recording commands, and its
// stored messages survive until it is switched on again.
bool SessionPower(bool on) {
  if (on) {
    ++gRecord.switchedOn;
    gModule->Restart();
  } else {
    ++gRecord.switchedOff;
    gModule->SetSilent(true);
  }
  return true;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Bytes written to a pty are handed to its other side by a kernel worker a moment after the write; a
// poll waits for that hand-over before it looks, so it sees them (FIONREAD would not yet).
bool LineHasBytes(int fd) {
  if (fd < 0) return false;
  pollfd line{fd, POLLIN, 0};
  return poll(&line, 1, 0) > 0 && (line.revents & POLLIN) != 0;
}

// The module's side first: its answer is on the service's side before it stops answering.
bool SessionHoldsTheClock() {
  // The other order could miss an answer: the line is still empty, then the module writes and goes
  // idle, and both looks say no.
  return gModule->Answering() || LineHasBytes(gMaster);
}

}  // namespace

ScriptedModule::ScriptedModule(int slave) : slave_(slave) {}

void ScriptedModule::Start() {
  // Serve never returns and uses this object, so the module must outlive the thread; RunSession
  // never deletes it.
  std::thread([this] { Serve(); }).detach();
}

void ScriptedModule::Write(const std::string& text) {
  // A lock apart from lock_: text emitted by the test cannot land inside an answer, and the
  // settings stay within reach while a write blocks.
  std::lock_guard<std::mutex> hold(writeLock_);
  const char* at = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t put = write(slave_, at, left);
    if (put <= 0) return;
    at += put;
    left -= static_cast<size_t>(put);
  }
}

void ScriptedModule::Emit(const std::string& text) {
  Write(text);
}

void ScriptedModule::Serve() {
  // These outlive a single read, so a command or message text split over several reads is still
  // put together whole.
  std::string line;
  std::string text;
  bool typing = false;  // after a send prompt: the message text up to Ctrl-Z
  char buffer[256];
  for (;;) {
    pollfd entry{slave_, POLLIN, 0};
    if (poll(&entry, 1, 100) <= 0) continue;
    answering_ = true;
    // Run late: the bytes wait on the line meanwhile, and what follows them comes in the same read.
    if (lateMs_.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(lateMs_.load()));
    const ssize_t got = read(slave_, buffer, sizeof buffer);
    if (got <= 0) {
      answering_ = false;
      continue;
    }
    for (ssize_t i = 0; i < got; ++i) {
      const char c = buffer[i];
      if (typing) {
        if (c == 0x1A || c == 0x1B) {
          typing = false;
          {
            std::lock_guard<std::mutex> hold(lock_);
            commands_.push_back(c == 0x1A ? "text:" + text : "cancelled");
          }
          // The setting is copied under the lock and the answer written after it is released. A
          // cancelled text gets no answer.
          bool answer = false;
          {
            std::lock_guard<std::mutex> hold(lock_);
            answer = answerSends_;
          }
          if (c == 0x1A && answer) Write("\r\n+CMGS: 7\r\n\r\nOK\r\n");
          text.clear();
        } else {
          text += c;
        }
        continue;
      }
      // Outside a message text a line feed is dropped, so a command ended by "\r\n" does not leave
      // one at the head of the next.
      if (c == '\n') continue;
      if (c == 0x1B) {  // nothing to cancel: noted, and ignored
        std::lock_guard<std::mutex> hold(lock_);
        commands_.push_back("cancelled");
        continue;
      }
      if (c != '\r') {
        line += c;
        continue;
      }
      // A carriage return alone is neither recorded nor answered.
      if (line.empty()) continue;
      std::string command;
      command.swap(line);
      Answer(command);
      bool prompt = false;
      {
        std::lock_guard<std::mutex> hold(lock_);
        prompt = !silent_ && !withholdPrompt_ && StartsWith(command, "AT+CMGS=");
      }
      // Once this is set, the bytes that follow count as message text, even those from this same
      // read.
      typing = prompt;
    }
    answering_ = false;
  }
}

bool ScriptedModule::Answering() const {
  // Comes first because a held command keeps answering_ set; without this the service's clock
  // would stand still and its timeouts could not run out during a Hold.
  if (slowOnPurpose_.load()) return false;
  return LineHasBytes(slave_) || answering_.load();
}

void ScriptedModule::AnswerLate(int ms) {
  lateMs_ = ms;
}

void ScriptedModule::Answer(const std::string& command) {
  {
    // Recorded before any hold, silence or refusal, so a test can see that a command arrived even
    // when it gets no answer.
    std::lock_guard<std::mutex> hold(lock_);
    commands_.push_back(command);
  }
  // Held on purpose: the service's clock runs on meanwhile, as it would for a slow module.
  for (;;) {
    {
      // Taken afresh on each round and let go before the sleep, so that Release can get in and
      // clear the prefix.
      std::lock_guard<std::mutex> hold(lock_);
      if (held_.empty() || !StartsWith(command, held_)) break;
    }
    slowOnPurpose_ = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  slowOnPurpose_ = false;
  std::vector<std::string> lines;
  std::string result = "OK";
  bool echo = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Looked at after the hold: a module silenced while it held a command gives neither echo nor
    // result.
    if (silent_) return;
    // Copied before "ATE0" clears it, so that command is itself still echoed: "ATE0\r\r\nOK\r\n".
    echo = echo_;
    bool refused = false;
    for (const std::string& prefix : refused_)
      if (StartsWith(command, prefix)) refused = true;
    // A refusal, matched by prefix, wins over a set reply, matched by the whole command, and that
    // wins over the built-in answers. A set reply also replaces the built-in effect: one for
    // "ATE0" leaves the echo on. A command that nothing matches gets a plain "OK".
    auto reply = replies_.find(command);
    if (refused) {
      result = "ERROR";
    } else if (reply != replies_.end()) {
      lines = reply->second;
    } else if (command == "ATE0") {
      echo_ = false;
    } else if (command == "AT+CPIN?") {
      lines = {"+CPIN: READY"};
    } else if (command == "AT+CSQ") {
      lines = {"+CSQ: 20,99"};
    } else if (command == "AT+CREG?") {
      lines = {"+CREG: 0,1"};
    } else if (command == "AT+COPS?") {
      lines = {"+COPS: 0,0,\"Veltor Net\",7"};
    } else if (command == "AT+CCLK?") {
      lines = {"+CCLK: \"" + clock_ + "\""};
    } else if (command == "AT+CLCC") {
      lines = calls_;
    } else if (command == "AT+CMGL=\"ALL\"") {
      for (const auto& [index, message] : stored_) {
        lines.push_back("+CMGL: " + std::to_string(index) + ",\"REC UNREAD\"");
        lines.insert(lines.end(), message.body.begin(), message.body.end());
      }
    } else if (StartsWith(command, "AT+CMGR=")) {
      // The index starts after the eight characters of "AT+CMGR=", so "AT+CMGR=3" looks up 3.
      // Reading leaves the message in place.
      auto found = stored_.find(std::atoi(command.c_str() + 8));
      if (found == stored_.end()) {
        result = "+CMS ERROR: 321";
      } else {
        lines.push_back(found->second.header);
        lines.insert(lines.end(), found->second.body.begin(), found->second.body.end());
      }
    } else if (StartsWith(command, "AT+CMGD=")) {
      // Deleting an index that holds nothing still answers "OK".
      stored_.erase(std::atoi(command.c_str() + 8));
    } else if (StartsWith(command, "AT+CMGS=")) {
      if (withholdPrompt_) result = "+CMS ERROR: 500";
    }
  }
  std::string out = echo ? command + "\r" : "";
  // The prompt stands in place of the final result; "OK" comes from Serve once the text has ended
  // with Ctrl-Z.
  if (StartsWith(command, "AT+CMGS=") && result == "OK") {
    Write(out + "\r\n> ");
    return;
  }
  for (const std::string& line : lines)
    out += "\r\n" + line + "\r\n";
  Write(out + "\r\n" + result + "\r\n");
}

std::vector<std::string> ScriptedModule::Commands() {
  std::lock_guard<std::mutex> hold(lock_);
  return commands_;
}

size_t ScriptedModule::CommandCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return commands_.size();
}

// With A, B, A, C received, looking for A, C from 1 finds them at 2 and 3 and returns 4, which can
// serve as `from` for the next search. `from` must not exceed the number of commands received.
long ScriptedModule::FindInOrder(const std::vector<std::string>& expected, size_t from) {
  const std::vector<std::string> seen = Commands();
  size_t at = from;
  for (const std::string& command : expected) {
    while (at < seen.size() && seen[at] != command)
      ++at;
    if (at == seen.size()) return -1;
    ++at;
  }
  return static_cast<long>(at);
}

void ScriptedModule::SetSilent(bool silent) {
  std::lock_guard<std::mutex> hold(lock_);
  silent_ = silent;
}

// Refusals, set replies, calls and stored messages stay as they were.
void ScriptedModule::Restart() {
  std::lock_guard<std::mutex> hold(lock_);
  silent_ = false;
  echo_ = true;
}

void ScriptedModule::Store(int index, const SStoredMessage& message) {
  std::lock_guard<std::mutex> hold(lock_);
  stored_[index] = message;
}

bool ScriptedModule::Stored(int index) {
  std::lock_guard<std::mutex> hold(lock_);
  return stored_.count(index) != 0;
}

void ScriptedModule::SetCalls(const std::vector<std::string>& clccLines) {
  std::lock_guard<std::mutex> hold(lock_);
  calls_ = clccLines;
}

// Matches by prefix and adds to the earlier refusals; no setter takes one back.
void ScriptedModule::Refuse(const std::string& command) {
  std::lock_guard<std::mutex> hold(lock_);
  refused_.push_back(command);
}

void ScriptedModule::SetReply(const std::string& command, const std::vector<std::string>& lines) {
  std::lock_guard<std::mutex> hold(lock_);
  replies_[command] = lines;
}

void ScriptedModule::SetClock(const std::string& stamp) {
  std::lock_guard<std::mutex> hold(lock_);
  clock_ = stamp;
}

// One prefix is held at a time: a second call replaces the first, and an empty one holds nothing.
void ScriptedModule::Hold(const std::string& prefix) {
  std::lock_guard<std::mutex> hold(lock_);
  held_ = prefix;
}

void ScriptedModule::Release() {
  std::lock_guard<std::mutex> hold(lock_);
  held_.clear();
}

void ScriptedModule::AnswerSends(bool answer) {
  std::lock_guard<std::mutex> hold(lock_);
  answerSends_ = answer;
}

void ScriptedModule::WithholdPrompt(bool withhold) {
  std::lock_guard<std::mutex> hold(lock_);
  withholdPrompt_ = withhold;
}

// Valid only in a session's child, where RunSession has created the module.
ScriptedModule& Module() {
  return *gModule;
}

SSessionRecord& Record() {
  return gRecord;
}

void StartService() {
  std::thread([] { HostCellularRun(&gSessionLink); }).detach();
}

std::string ServiceLog() {
  std::fflush(stderr);
  std::ifstream in(gLogPath);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The child's standard error goes to a file that the parent shows when the child failed: the service's
// log lines, and a sanitizer's report when one ended the child.
bool RunSession(const SSessionOptions& options, const std::function<void()>& body) {
  char path[] = "/tmp/cellular-session-XXXXXX";
  const int log = mkstemp(path);
  // Output still buffered at the fork would be copied into the child and printed twice.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    if (log >= 0) {
      gLogPath = path;
      dup2(log, 2);
    }
    gMaster = posix_openpt(O_RDWR | O_NOCTTY);
    if (gMaster < 0 || grantpt(gMaster) != 0 || unlockpt(gMaster) != 0) ADD_FAILURE() << "no pty";
    const int slave = open(ptsname(gMaster), O_RDWR | O_NOCTTY);
    termios mode{};
    tcgetattr(slave, &mode);
    // Without raw mode the terminal would turn each carriage return into a line feed, which Serve
    // drops, so no command would ever end; it would also echo the service's bytes back.
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    gModule = new ScriptedModule(slave);
    // Messages, scale, link and handlers are all set before the service's thread starts, so it
    // finds them complete from its first command.
    for (const auto& [index, message] : options.stored)
      gModule->Store(index, message);
    gModule->Start();
    gScale = options.timeScale;
    HostCellularSetTimeScale(options.timeScale);
    HostCellularSetClockHold(SessionHoldsTheClock);
    gSessionLink.context = &gMaster;
    gSessionLink.read = SessionRead;
    gSessionLink.write = SessionWrite;
    HostCellularSetClockHandler(SessionClock);
    if (options.powerSwitch) HostCellularSetPowerSwitch(SessionPower, true);
    if (options.willRun) HostCellularWillRun();
    if (options.start) StartService();
    // A failure the current test recorded before the fork is copied into the child and counts here
    // too: the body is then skipped and the session fails.
    if (!::testing::Test::HasFailure()) body();
    std::fflush(stdout);
    std::fflush(stderr);
    // Ends the process with the detached threads still running and without static destructors they
    // could collide with. It flushes no streams, hence the two calls above.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  // A child ended by a signal has no exit status and counts as failed. A failed fork leaves status
  // at 0, which would read as success without the test of child.
  const bool passed = child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (log >= 0) {
    if (!passed) {
      std::ifstream in(path);
      std::stringstream text;
      text << in.rdbuf();
      std::fprintf(stderr, "%s", text.str().c_str());
    }
    close(log);
    unlink(path);
  }
  return passed;
}

bool WaitFor(const std::function<bool()>& condition, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is tried before the deadline is looked at, so one that already holds succeeds
  // even with no time left. The seconds are real ones, not the service's.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Looks about every 2 ms, some 20 ms of the service's time at scale 10, so a state that passes
// more quickly can be missed.
bool WaitForState(int32_t state) {
  return WaitFor([state] {
    HostCellStatusInfo info;
    HostCellularStatus(&info);
    return info.state == state;
  });
}

// Takes what is there now without waiting; an empty result does not mean that nothing will come.
std::vector<HostCellEvent> TakeEvents(HostCellReader reader) {
  std::vector<HostCellEvent> events;
  HostCellEvent event;
  while (HostCellularNextEvent(&event, reader))
    events.push_back(event);
  return events;
}

bool NextEventWithin(HostCellEvent* event, HostCellReader reader, double seconds) {
  // The condition itself takes the event, and WaitFor stops at its first success, so later events
  // are left for the next call.
  return WaitFor([&] { return HostCellularNextEvent(event, reader); }, seconds);
}

bool NextTextWithin(HostCellText* text, HostCellReader reader, double seconds) {
  return WaitFor([&] { return HostCellularNextText(text, reader); }, seconds);
}

}  // namespace cellular_module_harness
