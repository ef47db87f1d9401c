// The test agent's world: its events, its queue of report lines, the test state machine with the
// durations of test frames, and its idle step, which also feeds a running stroke replay into the
// tablet. Texts from events are read within the event's 240 bytes and written into fields of known
// size; nothing here trusts a NUL to be present.
#include "system/testing/TestAgent.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/BaseErrors.h"
#include "base/RomBugs.h"
#include "kernel/GenericCalls.h"
#include "kernel/NameServer.h"
#include "kernel/UserTasks.h"
#include "kernel/host/KernelErrors.h"
#include "kernel/host/TaskGlobals.h"
#include "recognition/framework/StrokeCentral.h"
#include "system/StrokeJournal.h"
#include "system/testing/TestHooks.h"

// Runs the test agent's task, which gathers report lines and follows a test through its states.
// The event handler passes events to HandleEvent: reports go into the message queue, and status
// events go to HandleStatus, which changes state, times frames and may notify the manager's port.
// The idle step paces itself through `fIdleUnits` and drives a stroke replay. MainConstructor
// publishes the agent, queue and reporter in the globals. During a data file request a fork takes
// over the events while the agent waits for the manager, so agent and fork share the queue and
// handler.
TTestAgent* gTestAgent = nullptr;
TMessageQueue* gTestAgentMessageQueue = nullptr;
TTestReporter* gTestReporter = nullptr;
void* gTestCasePartAddress = nullptr;
long (*gTestLocalManagerReadHook)(const char*, long, unsigned long, unsigned long*, char**) = nullptr;

namespace test_agent {

constexpr unsigned long kTagAgentMessage = AEventCode("amsg");
constexpr unsigned long kTagAgentError = AEventCode("aerr");
constexpr unsigned long kTagTestMessage = AEventCode("tmsg");
constexpr unsigned long kTagTestError = AEventCode("terr");
constexpr unsigned long kTagDataFile = AEventCode("tfil");
constexpr unsigned long kIdleSeconds = 3;
constexpr unsigned long kFastIdleMilliseconds = 50;
// Layout of the 256-byte buffers: StoreInBuffer leaves bytes 0 to 31 alone, the name has 32 to 127
// and the arguments 128 to 255.
constexpr long kBufferNameOffset = 32;
constexpr long kBufferArgumentOffset = 128;

// The event's text as a bounded C string.
void EventText(const TTestAgentEvent* event, char (&out)[kTestEventTextSize + 1]) {
  // The whole text is copied, NUL or not, and the extra byte of `out` takes the terminator. The
  // reference to an array makes a buffer of any other size fail to compile.
  std::memcpy(out, event->fText, kTestEventTextSize);
  out[kTestEventTextSize] = 0;
}

// Copies as much of text as fits into size bytes, ending it with a NUL: a long name or argument list
// is cut, as the buffer's fixed fields require.
void CopyCut(char* out, size_t size, const char* text) {
  // One byte is kept for the NUL, so size must be at least 1; zero would wrap round to a huge
  // limit.
  const size_t length = strnlen(text, size - 1);
  std::memcpy(out, text, length);
  out[length] = 0;
}

// Stores name and arguments in a 256-byte frame or case buffer.
void StoreInBuffer(char* buffer, const char* name, const char* arguments) {
  // The field is 128 - 32 = 96 bytes, so a name keeps at most 95 characters; arguments keep at
  // most 127.
  CopyCut(buffer + kBufferNameOffset, kBufferArgumentOffset - kBufferNameOffset, name);
  CopyCut(buffer + kBufferArgumentOffset, 256 - kBufferArgumentOffset, arguments);
}

}  // namespace test_agent

using namespace test_agent;

// ----- Helpers shared with the script functions -----

void ReplaceSpacesInString(char* text, char c) {
  for (; *text != 0; ++text)
    if (*text == ' ') *text = c;
}

// Undoes ReplaceSpacesInString only if the text held no `c` of its own, since each `c` becomes a
// space.
void RecoverSpacesInString(char* text, char c) {
  for (; *text != 0; ++text)
    if (*text == c) *text = ' ';
}

// Splits text into a number and two words: "2 Draw 5 9" gives 2, "Draw" and "5", and the 9 is not
// read. Names and arguments with spaces must therefore carry a placeholder. Without a leading
// number it returns false, with both words empty and `which` untouched.
bool ParseNameAndArguments(const char* text, long* which, char* first, long firstSize, char* second,
                           long secondSize) {
  first[0] = 0;
  second[0] = 0;
  char* end = nullptr;
  const long number = std::strtol(text, &end, 10);
  if (end == text) return false;
  *which = number;
  const char* p = end;
  auto word = [&p](char* out, long size) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
      ++p;
    long n = 0;
    // A word too long for its buffer is cut but still consumed to its end, so its tail does not
    // turn up as the next word.
    while (*p != 0 && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
      if (n < size - 1) out[n++] = *p;
      ++p;
    }
    out[n] = 0;
  };
  word(first, firstSize);
  word(second, secondSize);
  return true;
}

void ReadConnectNames(const char* block, long length, UniChar* manager, long managerSize, UniChar* client,
                      long clientSize) {
  auto read = [&](long offset, long end, UniChar* out, long size) {
    long n = 0;
    // Stops at the field's end, the block's end or when only the NUL still fits; `at + 1` makes
    // sure both bytes of a character lie inside.
    for (long at = offset; at + 1 < std::min(end, length) && n < size - 1; at += 2) {
      UniChar c;
      // Copied bytewise because the block need not be aligned for a UniChar.
      std::memcpy(&c, block + at, 2);
      if (c == 0) break;
      out[n++] = c;
    }
    out[n] = 0;
  };
  read(kConnectManagerNameOffset, kConnectClientNameOffset, manager, managerSize);
  read(kConnectClientNameOffset, length, client, clientSize);
}

// ----- The queue -----

void TMessageQueue::Add(unsigned long tag, const unsigned long longs[4], const char* text) {
  Entry entry;
  entry.text = text != nullptr ? text : "";
  // The text length is rounded down to a multiple of 4 and 28 is added: 10 characters give 8 + 28
  // = 36.
  entry.size = static_cast<uint32_t>((entry.text.size() & ~size_t{3}) + 28);
  entry.tag = static_cast<uint32_t>(tag);
  for (int k = 0; k < 4; ++k)
    entry.values[k] = longs != nullptr ? static_cast<uint32_t>(longs[k]) : 0;
  fEntries.push_back(std::move(entry));
}

// Hands out the oldest entry and removes it. On an empty queue neither output is written; `tag`
// may be null, `text` may not.
bool TMessageQueue::Take(std::string* text, unsigned long* tag) {
  if (fEntries.empty()) return false;
  *text = std::move(fEntries.front().text);
  if (tag != nullptr) *tag = fEntries.front().tag;
  fEntries.pop_front();
  return true;
}

// ----- The event handler -----

void TTestAgentEventHandler::AEHandlerProc(TUMsgToken* token, unsigned long*, TAEvent* event) {
  // The reply is held back because a data file request is answered later, through the token
  // HandleEvent saves.
  DeferReply();
  fAgent->HandleEvent(token, static_cast<TTestAgentEvent*>(event));
}

void TTestAgentEventHandler::IdleProc(TUMsgToken*, unsigned long*, TAEvent*) {
  fAgent->IdleProc();
  // Must follow the agent's idle step, which chooses the next interval.
  ResetIdle(fAgent->IdleUnits());
}

// ----- The 'tstp' part handler -----

long TtstpPart::Install(const PartId&, SourceType, PartInfo* info) {
  const unsigned long size = info != nullptr ? info->size : 0;
  auto* block = new (std::nothrow) char[size + 1];
  if (block == nullptr) return kOSErrOutOfMemory;
  // The part is read into a new block first, so a failed read or allocation leaves the part
  // installed before in place.
  if (long result = Copy(block)) {
    delete[] block;
    return result;
  }
  delete[] static_cast<char*>(gTestCasePartAddress);
  gTestCasePartAddress = block;
  return 0;
}

long TtstpPart::Remove(const PartId&, unsigned long, long) {
  delete[] static_cast<char*>(gTestCasePartAddress);
  // Cleared so that the next Install or Remove does not free the block again.
  gTestCasePartAddress = nullptr;
  return 0;
}

// ----- The agent -----

long InitTestAgent() {
  // Only a kernel task can start a task world (the command-line program runs none).
  if (gCurrentTaskId == 0) {
    std::printf("Could not Init TTestAgent\n");
    std::fflush(stdout);
    return kOSErrNotATask;
  }
  TUNameServer names;
  unsigned long port = 0, spec = 0;
  // An agent registered under this name is already running, so success is returned without
  // starting a second.
  if (names.Lookup("tagt", "TUPort", &port, &spec) == 0 && port != 0) return 0;
  auto* agent = new TTestAgent;
  gTestAgent = agent;
  const long result = agent->Init(kTestAgentName, true, kTestAgentStackSize);
  if (result != 0) {
    std::printf("Could not Init TTestAgent\n");
    std::fflush(stdout);
    // The global was set before Init, so it must be cleared before the agent it points to is
    // deleted.
    gTestAgent = nullptr;
    delete agent;
  }
  return result;
}

void HandleTestAgentEvent() {}

// Sets up the world, then the event handler, then the reporter and queue. A non-zero result from
// the base world or the handler ends it early, so the last two are created only once the handler
// is registered.
long TTestAgent::MainConstructor() {
  if (long result = TAppWorld::MainConstructor()) return result;
  gTestAgent = this;
  fState = 1;
  fPreviousState = 1;
  fConnected = false;
  fIdleGuard = false;
  fIdleUnits = kIdleSeconds * kSeconds;
  fPartHandler = new TtstpPart;
  fPartHandler->Init(kTestPartType);
  fHandler = new TTestAgentEventHandler(this);
  if (long result = fHandler->Init(kTestAgentEventId, kSystemEventClass)) return result;
  fHandler->InitIdler(kIdleSeconds, kSeconds, 0, true);
  auto* reporter = new TTestReporter(GetMyPort()->GetId());
  reporter->fLoggedMaximum = kTestLoggedErrors;
  gTestReporter = reporter;
  gTestReporterForVelt = reporter;
  fQueue = new TMessageQueue;
  gTestAgentMessageQueue = fQueue;
  return 0;
}

void TTestAgent::MainDestructor() {
  DoDropConnection();
  delete fHandler;
  fHandler = nullptr;
  delete fPartHandler;
  fPartHandler = nullptr;
  // The globals are cleared only while they still point to this agent's objects, as a fork may
  // have replaced them, and the queue's before the queue is deleted.
  if (gTestAgentMessageQueue == fQueue) gTestAgentMessageQueue = nullptr;
  delete fQueue;
  fQueue = nullptr;
  if (gTestAgent == this) gTestAgent = nullptr;
  TAppWorld::MainDestructor();
}

// Returns either the shared reporter or a new one, so a caller must tell them apart before
// deleting the result.
TTestReporter* TTestAgent::AllocateATestReporter() {
  if (fAgentReporting && gTestReporter != nullptr) return gTestReporter;
  return new TTestReporter(GetMyPort()->GetId());
}

void TTestAgent::AgentReportDirect(unsigned long tag, const char* text) {
  char line[kTestEventTextSize + 32];
  // Unless RomBugFixed() holds, the line goes out with its prefix but without the text.
  const char* shown = RomBugFixed() && text != nullptr ? text : "";
  // The 32 spare bytes cover the 14 of the prefix, the return and the NUL, so a full 240-byte text
  // still fits.
  std::snprintf(line, sizeof line, "TestAgent ERR\t%.*s\r", static_cast<int>(kTestEventTextSize), shown);
  if (fQueue != nullptr) fQueue->Add(tag, nullptr, line);
}

long TTestAgent::ForkInit(TForkWorld* main) {
  long result = TAppWorld::ForkInit(main);
  const auto* agent = static_cast<const TTestAgent*>(main);
  fManagerPort = agent->fManagerPort;
  fState = agent->fState;
  fPreviousState = agent->fPreviousState;
  // The handlers and the queue are shared pointers, not copies; the frame and case buffers and the
  // names are copied.
  fPartHandler = agent->fPartHandler;
  fHandler = agent->fHandler;
  std::memcpy(fFrameBuffer, agent->fFrameBuffer, sizeof fFrameBuffer);
  std::memcpy(fCaseBuffer, agent->fCaseBuffer, sizeof fCaseBuffer);
  fFrameGlobalStart = agent->fFrameGlobalStart;
  fFrameTaskStart = agent->fFrameTaskStart;
  fTestedTask = agent->fTestedTask;
  fConnected = agent->fConnected;
  fQueue = agent->fQueue;
  // Starts clear whatever the agent's own guard says, so that the fork's idle step can run.
  fIdleGuard = false;
  std::memcpy(fManagerName, agent->fManagerName, sizeof fManagerName);
  std::memcpy(fClientName, agent->fClientName, sizeof fClientName);
  fAgentReporting = agent->fAgentReporting;
  fNotify = agent->fNotify;
  fIdleUnits = agent->fIdleUnits;
  fFork = nullptr;
  return result;
}

long TTestAgent::ForkConstructor(TForkWorld* main) {
  if (long result = TAppWorld::ForkConstructor(main)) return result;
  // Gives the waiting agent a way to pass state changes and a dropped connection on to its fork.
  static_cast<TTestAgent*>(main)->fFork = this;
  // From here on the shared handler delivers events to the fork instead of the agent.
  if (fHandler != nullptr) fHandler->SetAgent(this);
  gTestAgent = this;
  return 0;
}

void TTestAgent::SetState(long state) {
  fState = state;
  if (fFork != nullptr) fFork->fState = state;
}

void TTestAgent::DoDropConnection() {
  fConnected = false;
  fIdleGuard = false;
  if (fFork != nullptr) {
    fFork->fConnected = false;
    fFork->fIdleGuard = false;
  }
}

void TTestAgent::RequestFromLocalManager(const unsigned long longs[4], const char* name) {
  TTestScriptEvent request;
  request.fKind = kScriptDataFile;
  std::snprintf(request.fFirst, sizeof request.fFirst, "%.*s", static_cast<int>(sizeof request.fFirst - 1),
                name);
  // Sends the first two numbers and two zeros as text: 12 and 34 become "12 34 0 0".
  std::snprintf(request.fSecond, sizeof request.fSecond, "%ld %ld %d %d", static_cast<long>(longs[0]),
                static_cast<long>(longs[1]), 0, 0);
  TTestDataFileReply reply;
  // The manager's script may report lines while it reads: the fork takes them while the agent waits.
  long sent = Fork();
  if (sent == 0) {
    // The fork needs the mutex to run; held across the call, it would stop the report lines the
    // manager's script may be waiting to send.
    ReleaseMutex();
    unsigned long replySize = 0;
    TUPort manager(fManagerPort);
    sent = manager.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &request, sizeof request, 0,
                              0, 0, &reply, sizeof reply);
    AcquireMutex();
  }
  // A failed fork or send becomes the reply's result, so the requester is answered either way and
  // does not wait on.
  if (sent != 0) reply = TTestDataFileReply{sent, 0, nullptr};
  fSavedToken.ReplyRPC(&reply, sizeof reply, 0);
}

void TTestAgent::HandleEvent(TUMsgToken* token, TTestAgentEvent* event) {
  char text[kTestEventTextSize + 1];
  EventText(event, text);
  switch (event->fKind) {
    case kAgentMessage:
      fQueue->Add(kTagAgentMessage, event->fLongs, text);
      break;
    case kAgentError:
      fQueue->Add(kTagAgentError, event->fLongs, text);
      break;
    case kTestMessage:
      fQueue->Add(kTagTestMessage, event->fLongs, text);
      break;
    case kTestError:
      fQueue->Add(kTagTestError, event->fLongs, text);
      break;
    case kTestDataFileRequest:
      if (token != nullptr) fSavedToken = *token;
      // Only a manager that asked for notices and has a known port is called directly; otherwise
      // the request is queued and the saved token stays unanswered here.
      if (fNotify != 0 && fManagerPort != 0) {
        RequestFromLocalManager(event->fLongs, text);
      } else {
        fQueue->Add(kTagDataFile, event->fLongs, text);
      }
      break;
    case kTestFlush:
      if (fConnected) IdleProc();
      break;
    case kTestStatus:
      HandleStatus(event);
      break;
    default:
      break;
  }
}

void TTestAgent::HandleStatus(TTestAgentEvent* event) {
  char text[kTestEventTextSize + 1];
  EventText(event, text);
  // Cases that break reach the common end below, where 0 means no state change and no notice;
  // cases that return skip it.
  long newState = 0;
  bool queue = false;
  unsigned long notifyKind = 0;
  switch (event->fValue) {
    case kStatusConnect: {
      TUNameServer names;
      unsigned long port = 0, spec = 0;
      // If the lookup fails, the port found earlier is kept.
      if (names.Lookup("velt", "TUPort", &port, &spec) == 0) fManagerPort = port;
      // The task id and the notify value sit at fixed offsets in the text bytes and are copied
      // out, as those bytes need not be aligned.
      std::memcpy(&fTestedTask, event->fText, sizeof fTestedTask);
      std::memcpy(&fNotify, event->fText + 8, sizeof fNotify);
      ReadConnectNames(event->fText, kTestEventTextSize, fManagerName, 33, fClientName, 80);
      // A manager name of just "*" asks for the connection to be dropped.
      if (fManagerName[0] == '*' && fManagerName[1] == 0) DoDropConnection();
      return;
    }
    case kStatusFrameStarted:
      // Both clocks are noted, so that the finish can report elapsed time and the tested task's
      // own time separately.
      fFrameGlobalStart = GetGlobalTime();
      fFrameTaskStart = GetTaskTime(fTestedTask);
      queue = true;
      break;
    case kStatusFrameFinished: {
      // State 5, set by the case options, goes to 4 here and to 3 when a case ends; other states
      // go to 2.
      newState = fState == 5 ? 4 : 2;
      const TTime globalNow = GetGlobalTime();
      const TTime taskNow = GetTaskTime(fTestedTask);
      const unsigned long global =
          TTime::FromValue(globalNow.Value() - fFrameGlobalStart.Value()).ConvertTo(kMilliseconds);
      const unsigned long task =
          TTime::FromValue(taskNow.Value() - fFrameTaskStart.Value()).ConvertTo(kMilliseconds);
      // The durations are added behind the text and cut to the room left: a full 240-byte text
      // leaves one byte, which takes just the NUL.
      const size_t used = std::strlen(text);
      std::snprintf(text + used, sizeof text - used, "     duration= %lu ms, task duration= %lu ms\r", global,
                    task);
      queue = true;
      notifyKind = kScriptFrameDone;
      break;
    }
    case kStatusCaseFinished:
    case kStatusCaseReported:
      newState = fState == 5 ? 3 : 2;
      queue = true;
      notifyKind = kScriptCaseDone;
      break;
    case kStatusCaseStartedTask:
    case kStatusCaseStarted:
      queue = true;
      break;
    case kStatusCaseOptions:
      // State 2 becomes 4 and any other state 5. The text is read as a number, and zero or no
      // number turns the shared reporter off.
      SetState(fState == 2 ? 4 : 5);
      fAgentReporting = std::strtol(text, nullptr, 10) != 0;
      return;
    case kStatusNameAndArguments: {
      long which = 0;
      char first[kTestNameSize];
      char second[kTestArgumentSize];
      if (!ParseNameAndArguments(text, &which, first, kTestNameSize, second, kTestArgumentSize)) return;
      // Done after the parsing, since real spaces would have split the words.
      RecoverSpacesInString(first, kSpacePlaceholder);
      RecoverSpacesInString(second, kSpacePlaceholder);
      auto toReporter = [&] {
        if (gTestReporter == nullptr) return;
        std::snprintf(gTestReporter->fName, sizeof gTestReporter->fName, "%s", first);
        std::snprintf(gTestReporter->fArguments, sizeof gTestReporter->fArguments, "%s", second);
      };
      // 2 fills the frame buffer and the reporter, 1 only the case buffer, 4 the case buffer and
      // the reporter; other numbers change nothing.
      if (which == 2) {
        StoreInBuffer(fFrameBuffer, first, second);
        toReporter();
      } else if (which == 1) {
        StoreInBuffer(fCaseBuffer, first, second);
      } else if (which == 4) {
        StoreInBuffer(fCaseBuffer, first, second);
        toReporter();
      }
      return;
    }
    case kStatusQuit:
      DoDropConnection();
      AETerminateLoop();
      return;
    case kStatusDropConnection:
      DoDropConnection();
      return;
    case kStatusFastIdle:
      // The field alone would take effect only after the next idle step, so the idler is reset
      // too. That step then picks the pace anew, going back to 3 seconds if `fNotify` is 0.
      fIdleUnits = kFastIdleMilliseconds * kMilliseconds;
      if (fHandler != nullptr) fHandler->ResetIdle(kFastIdleMilliseconds, kMilliseconds);
      return;
    default:
      return;
  }
  // The line is queued and the state set before the manager is notified, so that a manager acting
  // on the notice finds both in place.
  if (queue) fQueue->Add(kTagAgentMessage, event->fLongs, text);
  if (newState != 0) SetState(newState);
  if (fNotify != 0 && notifyKind != 0) SendScriptEvent(notifyKind);
}

void TTestAgent::SendScriptEvent(unsigned long kind) {
  if (fManagerPort == 0) return;
  TTestScriptEvent event;
  event.fKind = kind;
  TUPort manager(fManagerPort);
  manager.SendGoo(1, 0, &event, sizeof event, 0);
}

void TTestAgent::IdleProc() {
  // Keeps the step from being entered again while the journal call or the hook below is still
  // running.
  if (fIdleGuard) return;
  fIdleGuard = true;
  bool replayEnded = false;
  if (gJournallingState == kJournalReplaying) {
    // Each idle step feeds the replay once, then checks whether it has finished.
    JournalInsertTabletSamople();
    if (!IsJournalReplayBusy()) {
      gJournallingState = kJournalIdle;
      replayEnded = true;
    }
  }
  // In state 2 the hook is called on every idle step, not just on entering the state.
  if (fState == 2 && gTestReleasePartFrameHook != nullptr) gTestReleasePartFrameHook();
  // The step that ends a replay waits the slow 3 seconds even with a manager to notify; the one
  // after it returns to 50 milliseconds in that case.
  if (replayEnded)
    fIdleUnits = kIdleSeconds * kSeconds;
  else if (fNotify != 0)
    fIdleUnits = kFastIdleMilliseconds * kMilliseconds;
  else
    fIdleUnits = kIdleSeconds * kSeconds;
  fPreviousState = fState;
  fIdleGuard = false;
}
