// A scripted modem for the modem tool's tests: a dialogue table maps each command line the tool sends
// to the response lines the modem answers (none: the modem stays silent). A rule may be limited to a
// number of uses, so that the same command is answered differently the next time; a command that no
// rule answers gets "ERROR". The modem records every command it was sent, together with its answer.
//
// Started on a line (the test's side of a pseudo-terminal pair), it runs on a thread of its own as a
// modem would: it collects command lines ending in CR, echoes them when echo is on, answers each after
// the rule's delay, sends unsolicited lines (RING, BUSY) when told, and a rule that connects puts it in
// data mode: the tool's bytes then go to a data peer (another line, such as a second tool's) or are
// kept, and the peer's bytes come back to the tool, until "+++" followed by a pause (guard time) takes
// it back to command mode with "OK", or the test drops the carrier.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace scripted_modem {

struct Rule {
  std::string command;             // the command line without its "\r" ("+++" for the escape)
  std::vector<std::string> lines;  // the answer, line by line
  int uses = -1;                   // how often the rule answers (-1: always)
  bool connects = false;           // after answering, the modem is in data mode
  int delayMs = 0;                 // real milliseconds before the answer
  // Fax: bytes sent to the tool after the lines (already framed, see `Framed`), and lines after them.
  std::vector<uint8_t> data = {};
  std::vector<std::string> after = {};
  // Fax transmission: after answering, the modem takes frames from the tool (DLE doubled, ended by DLE
  // ETX), keeps each and answers it with the next of these; an answer that does not end in "CONNECT"
  // takes the modem back to command mode.
  std::vector<std::vector<std::string>> frameAnswers = {};
  // Class 2 page reception: `data` and `after` wait for this byte from the tool (DC2 or DC1).
  uint8_t awaitByte = 0;
};

// Bytes as a class 1 or class 2 modem frames them: every DLE doubled, DLE ETX at the end.
std::vector<uint8_t> Framed(const std::vector<uint8_t>& bytes);

class ScriptedModem {
 public:
  explicit ScriptedModem(std::vector<Rule> rules) : fRules(std::move(rules)) {}
  ~ScriptedModem() { Stop(); }
  ScriptedModem(const ScriptedModem&) = delete;
  ScriptedModem& operator=(const ScriptedModem&) = delete;

  // The answer to one command line (with or without its "\r"); a connecting rule sets `connects`.
  std::vector<std::string> Answer(std::string command, bool* connects = nullptr, int* delayMs = nullptr);
  std::vector<std::string> Commands() const;

  // Runs the modem on `fd` (made non-blocking) until `Stop`.
  void Start(int fd, bool echo = false);
  void Stop();
  // Rules added while the modem runs are tried after the earlier ones.
  void AddRules(const std::vector<Rule>& rules);
  // Sends a line the tool did not ask for.
  void Unsolicited(const std::string& line);
  // In data mode, the bytes go to and come from `fd` (made non-blocking).
  void SetDataPeer(int fd);
  // Data mode: bytes for the tool, and those the tool sent when there is no data peer.
  void SendData(const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> DataReceived() const;
  bool InDataMode() const { return fDataMode.load(); }
  // Whether the modem has work under way: bytes from the tool it has not yet taken, a command it is
  // answering, or an answer not yet written. A world that paces its clock only while this holds lets
  // the modem answer in time and spends no real time on its own pauses.
  bool Busy() const;
  // Whether the modem is answering: bytes from the tool are on the line or taken, and the answer to
  // them is not yet written (a rule's delay not counted). A world that stands its clock while this
  // holds gives the modem the instant answer a device gives, however late the host runs its thread.
  bool Answering() const;
  // From now on the modem's thread waits `ms` after each read before it answers, as a thread that a
  // loaded host runs late would (unlike a rule's delay, this is no part of the modem's answer).
  void AnswerLate(int ms) { fLateMs = ms; }
  // The frames the tool sent in fax transmission (unescaped), and the raw bytes of them as they came.
  std::vector<std::vector<uint8_t>> Frames() const;
  std::vector<uint8_t> FaxBytes() const;
  // The byte after the DLE that ended each frame: ETX, or '.' or ',' for a class 2.0 page.
  std::vector<uint8_t> FrameEnds() const;
  // Control bytes the tool wrote outside command lines (DC1, DC2) while the modem waited for one.
  std::vector<uint8_t> ControlBytes() const;
  // Leaves data mode with "NO CARRIER", as a modem whose line dropped.
  void DropCarrier();

 private:
  // Whether bytes from the tool wait on the line.
  bool LineHasBytes() const;
  void Run();
  static std::string CommandLine(std::string command);
  // The rule's answer to a command line (the lock held); the command is not recorded.
  std::vector<std::string> RuleAnswer(const std::string& command, bool* connects, int* delayMs);
  void WriteOut(const std::string& bytes);
  void TakeCommandBytes(const uint8_t* bytes, size_t n);
  void Command(const std::string& command);
  void TakeFaxBytes(const uint8_t* bytes, size_t n);
  void TakeAwaitedBytes(const uint8_t* bytes, size_t n);
  static std::string LinesOut(const std::vector<std::string>& lines);

  mutable std::mutex fLock;
  std::vector<Rule> fRules;
  std::vector<std::string> fCommands;
  std::thread fThread;
  std::atomic<bool> fRunning{false};
  std::atomic<bool> fDataMode{false};
  std::atomic<bool> fWorking{false};
  std::atomic<bool> fAnswering{false};
  std::atomic<bool> fDelaying{false};
  std::atomic<int> fLateMs{0};
  int fFd = -1;
  int fPeerFd = -1;
  bool fEcho = false;
  std::string fPending;   // command bytes not yet ended by CR
  std::string fOut;       // bytes for the tool not yet written
  std::vector<uint8_t> fToPeer;
  std::vector<uint8_t> fData;
  int fQuietPolls = 0;  // polls without bytes from the tool since the last ones
  // Fax transmission: the answers still to give, the frame being taken and whether a DLE came last.
  std::vector<std::vector<std::string>> fFrameAnswers;
  bool fTakingFrames = false;
  bool fEscape = false;
  std::vector<uint8_t> fFrame;
  std::vector<std::vector<uint8_t>> fFrames;
  std::vector<uint8_t> fFrameEnds;
  std::vector<uint8_t> fFaxBytes;
  // Class 2 page reception: the byte awaited and what follows it.
  uint8_t fAwait = 0;
  std::vector<uint8_t> fAwaitData;
  std::vector<std::string> fAwaitAfter;
  std::vector<uint8_t> fControlBytes;
  std::string fFaxFollow;  // data and lines that follow the answer being written
};

}  // namespace scripted_modem
