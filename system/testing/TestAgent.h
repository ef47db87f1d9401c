// The test agent: the task world 'tagt' that collects the report lines of running tests in a queue for a
// test manager, follows test frames and cases through status reports (with their durations), keeps the
// tests' name and argument strings, answers data file requests and feeds a running stroke replay. Tests
// reach it through reporters, which format one line each and send it to the agent's port. Every text
// read from an event is bounded by the event's own fields.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "base/UnicodeText.h"
#include "kernel/AppWorld.h"
#include "kernel/Events.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTime.h"
#include "packages/PartHandler.h"

constexpr unsigned long kTestAgentName = AEventCode("tagt");
constexpr unsigned long kTestAgentEventId = AEventCode("tste");
constexpr unsigned long kTestScriptEventId = AEventCode("tsse");
constexpr unsigned long kTestAgentStackSize = 6000;
constexpr unsigned long kTestPartType = AEventCode("tstp");
constexpr unsigned long kTestScriptPartType = AEventCode("tsps");

// Kinds of agent events.
enum TestAgentKind : unsigned long {
  kAgentMessage = 1,
  kAgentError = 2,
  kTestMessage = 3,
  kTestError = 4,
  kTestStatus = 5,
  kTestDataFileRequest = 9,
  kTestFlush = 10,
};

// Status codes (kind 5).
enum TestStatus : unsigned long {
  kStatusConnect = 1,
  kStatusFrameStarted = 2,
  kStatusFrameFinished = 4,
  kStatusCaseStartedTask = 5,
  kStatusCaseFinished = 6,
  kStatusCaseOptions = 7,
  kStatusCaseStarted = 8,
  kStatusCaseReported = 9,
  kStatusNameAndArguments = 10,
  kStatusQuit = 11,
  kStatusDropConnection = 12,
  kStatusFastIdle = 13,
};

// Kinds of script events ('tsse'), which the agent sends to the manager's world.
enum TestScriptKind : unsigned long {
  kScriptRunSource = 1,
  kScriptRunPart = 2,
  kScriptReportCase = 3,
  kScriptCaseDone = 5,
  kScriptFrameDone = 6,
  kScriptDataFile = 7,
};

constexpr unsigned long kTestReporterTag = 9;
constexpr long kTestEventTextSize = 240;
constexpr long kTestMessageCut = 200;
constexpr long kTestFormatLimit = 255;
constexpr long kTestNameSize = 96;
constexpr long kTestArgumentSize = 296;
constexpr long kTestLoggedErrors = 20;
constexpr char kSpacePlaceholder = 1;
constexpr long kTestDataFileUnopened = -2;

// The agent event: 328 bytes, class 'velt', id 'tste'.
//   0 class, 8 id, 16 kind, 24 value (the status for kind 5), 32 reporter tag, 40 unused,
//   48 four longs (kind 9: data id, size), 80 unused, 88 240 bytes of NUL-terminated 8-bit text.
class TTestAgentEvent : public TAEvent {
 public:
  TTestAgentEvent() { fEventID = kTestAgentEventId; }
  unsigned long fKind = 0;
  unsigned long fValue = 0;
  unsigned long fTag = kTestReporterTag;
  unsigned long fUnused1 = 0;
  unsigned long fLongs[4] = {0, 0, 0, 0};
  unsigned long fUnused2 = 0;
  char fText[kTestEventTextSize] = {};
};
static_assert(sizeof(TTestAgentEvent) == 328);

// The connect block, the text of status 1: the task id (8), the local manager context (8, 0 for none),
// the manager name (UTF-16 from 16), the client name (UTF-16 from 82).
constexpr long kConnectManagerNameOffset = 16;
constexpr long kConnectClientNameOffset = 82;

// The script event: 288 bytes, class 'velt', id 'tsse': kind at 16, a source text pointer at 32
// (kind 1), the first text at 40 (96 bytes), the second at 136.
class TTestScriptEvent : public TAEvent {
 public:
  TTestScriptEvent() { fEventID = kTestScriptEventId; }
  unsigned long fKind = 0;
  unsigned long fUnused = 0;
  char* fSource = nullptr;
  char fFirst[kTestNameSize] = {};
  char fSecond[152] = {};
};
static_assert(sizeof(TTestScriptEvent) == 288);

// The reply to a data file request: result, size, the data (a block the receiver frees).
struct TTestDataFileReply {
  long result = 0;
  unsigned long size = 0;
  char* data = nullptr;
};
static_assert(sizeof(TTestDataFileReply) == 24);

// The queue of report lines, oldest first. An entry is drawn as the manager receives it:
//   0 total size (text length rounded down to 4, + 28), 4 tag, 8 four 32-bit values, 24 the text.
class TMessageQueue {
 public:
  void Add(unsigned long tag, const unsigned long longs[4], const char* text);
  // The oldest entry's text (removed); false when the queue is empty.
  bool Take(std::string* text, unsigned long* tag = nullptr);
  long Count() const { return static_cast<long>(fEntries.size()); }

 private:
  struct Entry {
    uint32_t size;
    uint32_t tag;
    uint32_t values[4];
    std::string text;
  };
  std::deque<Entry> fEntries;
};

// A reporter: formats lines and sends each to the agent's port.
class TTestReporter {
 public:
  explicit TTestReporter(unsigned long agentPort) : fPort(agentPort) {}
  virtual ~TTestReporter() = default;

  void TestReportError(const char* text, const char* caseName, long code);
  void TestReportErrorValues(const char* text, const char* caseName, long got, long expected);
  void TestReportMessage(const char* text, const char* caseName);
  void TestFPrintf(long kind, const char* format, ...);
  void AgentReportError(const char* text, const char* name, long code);
  void ReportMemoryInfo();
  void AgentReportStatus(unsigned long status, const char* name = "");
  // Sends status with a text of its own (the connect block, options, names), as it is.
  void AgentReportStatusBytes(unsigned long status, const void* bytes, long length);
  void TestFlushReportQueue();
  long TestReadDataFile(const char* name, long id, unsigned long* size, char** data);

  // Builds the agent event and sends it; the text is cut to 240 bytes.
  void SendToTestAgent(unsigned long kind, const char* text, unsigned long value, const void* bytes = nullptr,
                       long length = 0);

  char fName[kTestNameSize] = {};
  char fArguments[kTestArgumentSize] = {};
  unsigned long fTag = kTestReporterTag;
  long fOne = 1;
  long fLoggedMaximum = kTestLoggedErrors;
  long fErrorCount = 0;

 protected:
  // Sends the event synchronously; tests override it to watch the lines.
  virtual long Deliver(TTestAgentEvent* event);
  virtual long DeliverRPC(TTestAgentEvent* event, TTestDataFileReply* reply);
  // Whether this is the global reporter of a world with a local manager (data files come from it).
  virtual bool ReadsFromLocalManager() const;

  TUPort fPort;
};

class TTestAgent;

class TTestAgentEventHandler : public TAEventHandler {
 public:
  explicit TTestAgentEventHandler(TTestAgent* agent) : fAgent(agent) {}
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void IdleProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  // The agent's fork serves the events once it is made.
  void SetAgent(TTestAgent* agent) { fAgent = agent; }

 private:
  TTestAgent* fAgent;
};

// The 'tstp' part handler: keeps a copy of the installed test part's data.
class TtstpPart : public TPartHandler {
 public:
  long Install(const PartId& part, SourceType type, PartInfo* info) override;
  long Remove(const PartId& part, unsigned long type, long removeObject) override;
};

class TTestAgent : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(TTestAgent); }
  long MainConstructor() override;
  void MainDestructor() override;
  // The fork serves the agent's events while the agent waits for its manager: it starts with the
  // agent's fields, and the event handler is pointed at it.
  TForkWorld* MakeFork() override { return new TTestAgent; }
  long ForkInit(TForkWorld* main) override;
  long ForkConstructor(TForkWorld* main) override;

  // One agent event, as the event handler passes it (the reply is deferred by the handler).
  void HandleEvent(TUMsgToken* token, TTestAgentEvent* event);
  void IdleProc();
  void DoDropConnection();
  // The time to the next idle step in clock units, as the last idle step or status 13 set it.
  unsigned long IdleUnits() const { return fIdleUnits; }

  // A reporter for a test: the global one once a case asked for the agent's own reporting.
  TTestReporter* AllocateATestReporter();
  // Queues "TestAgent ERR\t%s\r" under the tag, without an event.
  void AgentReportDirect(unsigned long tag, const char* text);

  unsigned long fManagerPort = 0;
  long fState = 1;
  long fPreviousState = 1;
  TtstpPart* fPartHandler = nullptr;
  TTestAgentEventHandler* fHandler = nullptr;
  char fFrameBuffer[256] = {};
  char fCaseBuffer[256] = {};
  TTime fFrameGlobalStart;
  TTime fFrameTaskStart;
  unsigned long fTestedTask = 0;
  bool fConnected = false;
  TMessageQueue* fQueue = nullptr;
  bool fIdleGuard = false;
  TUMsgToken fSavedToken;
  UniChar fManagerName[33] = {};
  UniChar fClientName[80] = {};
  bool fAgentReporting = false;
  uintptr_t fNotify = 0;  // the local manager context of the connect block
  unsigned long fIdleUnits = 0;
  TTestAgent* fFork = nullptr;  // the fork made while the agent waited, which has the later states

 private:
  void HandleStatus(TTestAgentEvent* event);
  // A data file request answered by the local manager, while the fork serves the agent's events.
  void RequestFromLocalManager(const unsigned long longs[4], const char* name);
  // The state, and the connection dropped, in the agent and in its fork.
  void SetState(long state);
  void SendScriptEvent(unsigned long kind);
};

// ----- Globals -----
extern TTestAgent* gTestAgent;
extern TMessageQueue* gTestAgentMessageQueue;
extern TTestReporter* gTestReporter;  // the global reporter (also `gTestReporterForVelt`)
extern void* gTestCasePartAddress;

// Lets the word replay write its statistics lines through the reporter the journal exports to it.
void InstallReplayReporterHook();

// Starts the agent unless "tagt" is registered; 0 or the failure (after "Could not Init TTestAgent").
long InitTestAgent();
// The main system world's hook: nothing.
void HandleTestAgentEvent();

// Spaces in the name and argument strings travel as the placeholder byte.
void ReplaceSpacesInString(char* text, char c);
void RecoverSpacesInString(char* text, char c);
// Reads "%d %s %s" of a status 10 text into bounded fields; false when the number is missing.
bool ParseNameAndArguments(const char* text, long* which, char* first, long firstSize, char* second,
                           long secondSize);
// Reads the names of a connect block of length bytes, each stopped at its terminator or the end.
void ReadConnectNames(const char* block, long length, UniChar* manager, long managerSize, UniChar* client,
                      long clientSize);
