// The test platform for the cellular service. HostCellularRun never returns and keeps its state for the
// whole process, so each session runs in a child process of the test program: the service's thread on
// the master side of a pty pair and a scripted AT module on the slave side (a thread of its own), with
// the service's clock running ten times (or as the session asks) as fast as the steady clock so that its
// refreshes, probes and call listings come within a test's second or two. That clock stands while the
// module has the service's bytes or its answer waits for the service on the line: the windows of the
// service's time, small in real time at that scale, then hold however late the host runs either thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/cellular/HostCellular.h"

namespace cellular_module_harness {

constexpr long kSessionTimeScale = 10;

// One message in the module's storage: the "+CMGR:" header line and the body lines after it.
struct SStoredMessage {
  std::string header;
  std::vector<std::string> body;
};

// The module: answers AT commands as a module in text mode does, echoing until "ATE0".
class ScriptedModule {
 public:
  explicit ScriptedModule(int slave);
  void Start();

  // Every command line received, in order (the text after a send prompt as "text:" and what it held,
  // Ctrl-Z left out; a cancelled prompt as "cancelled").
  std::vector<std::string> Commands();
  // Whether `expected` came in this order (other commands may come between), from the command at `from`
  // on; the index after the last one found, or -1.
  long FindInOrder(const std::vector<std::string>& expected, size_t from = 0);
  size_t CommandCount();
  void Emit(const std::string& text);

  // Settings, each under the module's lock.
  void SetSilent(bool silent);
  void Restart();  // powered up again: answering, echo on
  void Store(int index, const SStoredMessage& message);
  bool Stored(int index);
  void SetCalls(const std::vector<std::string>& clccLines);
  void Refuse(const std::string& command);  // answered "ERROR"
  void SetReply(const std::string& command, const std::vector<std::string>& lines);
  void SetClock(const std::string& stamp);
  void WithholdPrompt(bool withhold);
  void AnswerSends(bool answer);  // false: a text sent gets no answer at all
  // The module takes its time over a command beginning with prefix: it answers once released.
  void Hold(const std::string& prefix);
  void Release();
  // From now on the module's thread waits `ms` before each read, as a thread that a loaded host runs
  // late would.
  void AnswerLate(int ms);
  // Whether the module has the service's bytes: on its line, or taken and not yet answered; never
  // while it waits for Release. The line is looked at first: the module marks itself answering before
  // it reads.
  bool Answering() const;

 private:
  void Serve();
  void Answer(const std::string& command);
  void Write(const std::string& text);

  int slave_;
  std::atomic<bool> answering_{false};
  std::atomic<bool> slowOnPurpose_{false};  // waiting for Release
  std::atomic<int> lateMs_{0};
  std::mutex lock_;
  std::mutex writeLock_;
  std::vector<std::string> commands_;
  bool silent_ = false;
  bool echo_ = true;
  bool withholdPrompt_ = false;
  bool answerSends_ = true;
  std::string held_;
  std::map<int, SStoredMessage> stored_;
  std::vector<std::string> calls_;
  std::vector<std::string> refused_;
  std::map<std::string, std::vector<std::string>> replies_;
  std::string clock_ = "24/05/15,10:20:30+08";
};

struct SSessionOptions {
  std::map<int, SStoredMessage> stored;
  bool powerSwitch = false;
  bool willRun = true;
  bool start = true;  // start the service's thread before the body
  long timeScale = kSessionTimeScale;
};

// What the child recorded.
struct SSessionRecord {
  std::atomic<int> clockCalls{0};
  std::atomic<int64_t> clockSeconds{0};
  std::atomic<long> clockOffset{0};
  std::atomic<int> switchedOn{0};
  std::atomic<int> switchedOff{0};
};

ScriptedModule& Module();
SSessionRecord& Record();
void StartService();
// What the service logged so far (its standard error, captured in the child).
std::string ServiceLog();

// Runs body in a child process with a fresh service; whether every check in it passed.
bool RunSession(const SSessionOptions& options, const std::function<void()>& body);

// Waits for a condition, at most `seconds` (a hang detector, far above need).
bool WaitFor(const std::function<bool()>& condition, double seconds = 20);
bool WaitForState(int32_t state);
std::vector<HostCellEvent> TakeEvents(HostCellReader reader);
// Waits for the next event of the reader.
bool NextEventWithin(HostCellEvent* event, HostCellReader reader, double seconds = 20);
bool NextTextWithin(HostCellText* text, HostCellReader reader, double seconds = 20);

}  // namespace cellular_module_harness
