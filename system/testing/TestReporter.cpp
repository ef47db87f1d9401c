// Test reporters: each operation formats one report line and sends it to the agent's port as an agent
// event. Every line is bounded: message texts are cut to 200 characters before formatting and the
// event's text to its 240 bytes.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/BaseErrors.h"
#include "base/CharEncoding.h"
#include "base/Exceptions.h"
#include "base/Memory.h"
#include "base/RomBugs.h"
#include "interpreter/Dates.h"
#include "kernel/GenericCalls.h"
#include "kernel/RealClock.h"
#include "recognition/framework/WordReplay.h"
#include "system/testing/TestAgent.h"
#include "system/testing/TestHooks.h"

namespace test_reporter {

// Each operation turns its arguments into one line of text, puts it in a fixed-size agent event
// stamped with the reporter's tag and passes the event to the agent's port. Message, error and
// status calls all end in SendToTestAgent and from there in Deliver, while a data file request
// needs an answer and uses DeliverRPC. Error calls raise fErrorCount, which AgentReportStatus
// clears on a start status and prints on a finish status. Data files may also come directly from
// the file system or through the local manager's hook, without an event.
constexpr long kClockTextSize = 32;

// Copies at most limit characters of text (NUL when null).
void Cut(const char* text, long limit, char* out) {
  const char* source = text != nullptr ? text : "";
  long n = 0;
  while (n < limit && source[n] != 0) {
    out[n] = source[n];
    ++n;
  }
  // The terminator comes after the copied characters, so out needs limit + 1 bytes: with a limit
  // of 200, a long text gets its NUL at index 200.
  out[n] = 0;
}

bool HasText(const char* text) {
  return text != nullptr && text[0] != 0;
}

void ClockTexts(char* timeText, char* dateText) {
  // Both texts start empty, so a caller can print them whatever happens below; each buffer needs
  // kClockTextSize + 1 bytes.
  timeText[0] = 0;
  dateText[0] = 0;
  if (gTestClockTextHook != nullptr) {
    gTestClockTextHook(timeText, dateText, kClockTextSize);
    return;
  }
  UniChar time[kClockTextSize + 1] = {};
  UniChar date[kClockTextSize + 1] = {};
  TExceptionHandler handler;
  // An exception during formatting ends here, and the report still goes out, with an empty time
  // and date.
  if (handler.Run([&] {
        TDate now(RealClock());
        RefVar locale;
        now.SetFormatResource(locale);
        now.TimeString(0, time, kClockTextSize);
        now.ShortDateString(0, date, kClockTextSize);
      }) != nullptr)
    return;
  ConvertFromUnicode(time, timeText, kSystemEncoding, kClockTextSize);
  ConvertFromUnicode(date, dateText, kSystemEncoding, kClockTextSize);
}

}  // namespace test_reporter

using namespace test_reporter;

void (*gTestClockTextHook)(char* timeText, char* dateText, long size) = nullptr;

void TTestReporter::SendToTestAgent(unsigned long kind, const char* text, unsigned long value,
                                    const void* bytes, long length) {
  TTestAgentEvent event;
  event.fKind = kind;
  event.fValue = value;
  event.fTag = fTag;
  if (bytes != nullptr) {
    // Raw bytes are copied by length, not up to a NUL, because a connect block has zero bytes
    // inside it. The length is clamped to 0 to 240 and the rest of the field stays zero; a block
    // of the full 240 bytes need not end in a NUL.
    std::memcpy(event.fText, bytes, static_cast<size_t>(std::clamp(length, 0L, kTestEventTextSize)));
  } else {
    // Callers may format lines of up to 479 characters; the event keeps the first 239 and a NUL.
    Cut(text, kTestEventTextSize - 1, event.fText);
  }
  Deliver(&event);
}

// SendToTestAgent ignores this result, so a failed send does not reach the code that reports.
long TTestReporter::Deliver(TTestAgentEvent* event) {
  return fPort.SendGoo(1, 0, event, sizeof(TTestAgentEvent), 0);
}

long TTestReporter::DeliverRPC(TTestAgentEvent* event, TTestDataFileReply* reply) {
  unsigned long replySize = 0;
  // A remote procedure call needs a reply memory object besides the message object.
  return fPort.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, event, sizeof(TTestAgentEvent),
                          0, 0, 0, reply, sizeof(TTestDataFileReply));
}

bool TTestReporter::ReadsFromLocalManager() const {
  return this == gTestReporter && gTestLocalManagerReadHook != nullptr;
}

void TTestReporter::TestReportError(const char* text, const char* caseName, long code) {
  char message[kTestMessageCut + 1];
  Cut(text, kTestMessageCut, message);
  char line[kTestEventTextSize * 2];
  // With a case name the code is printed even when it is 0; without one, a code of 0 is left out.
  // Code 7, case "a" and text "b" give "Test Case ERR: 7", a tab, "a", a tab, "b" and a carriage
  // return.
  if (HasText(caseName))
    std::snprintf(line, sizeof line, "Test Case ERR: %ld\t%s\t%s\r", code, caseName, message);
  else if (code != 0)
    std::snprintf(line, sizeof line, "Test Case ERR: %ld\t%s\r", code, message);
  else
    std::snprintf(line, sizeof line, "Test Case ERR: \t%s\r", message);
  ++fErrorCount;
  SendToTestAgent(kTestError, line, 0);
}

void TTestReporter::TestReportErrorValues(const char* text, const char* caseName, long got, long expected) {
  char message[kTestMessageCut + 1];
  Cut(text, kTestMessageCut, message);
  char values[128] = "";
  // Without a case name the values are filled in only when RomBugFixed() holds; otherwise the
  // second line of the report is empty. A got of -1 prints as -1 (0xffffffffffffffff), as longs
  // have 64 bits here.
  if (HasText(caseName) || RomBugFixed())
    std::snprintf(values, sizeof values, "               got: %ld (0x%lx), expect %ld (0x%lx)", got,
                  static_cast<unsigned long>(got), expected, static_cast<unsigned long>(expected));
  char line[kTestEventTextSize * 2];
  if (HasText(caseName))
    std::snprintf(line, sizeof line, "Test Case ERR: %s\t%s\r%s\r", caseName, message, values);
  else
    std::snprintf(line, sizeof line, "Test Case ERR: \t%s\r%s\r", message, values);
  ++fErrorCount;
  SendToTestAgent(kTestError, line, 0);
}

void TTestReporter::TestReportMessage(const char* text, const char* caseName) {
  char message[kTestMessageCut + 1];
  Cut(text, kTestMessageCut, message);
  char line[kTestEventTextSize * 2];
  if (HasText(caseName))
    std::snprintf(line, sizeof line, "Test Case MSG: %s\t%s\r", caseName, message);
  else
    std::snprintf(line, sizeof line, "Test Case MSG: %s\r", message);
  SendToTestAgent(kTestMessage, line, 0);
}

void TTestReporter::TestFPrintf(long kind, const char* format, ...) {
  char line[kTestFormatLimit + 1];
  va_list arguments;
  va_start(arguments, format);
  // No carriage return is added, so the format has to bring its own; the result is cut to 255
  // characters here and to 239 in the event.
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  // Kind 2 alone is a message; any other value is sent, and counted, as an error.
  const unsigned long eventKind = kind == 2 ? kTestMessage : kTestError;
  if (eventKind == kTestError) ++fErrorCount;
  SendToTestAgent(eventKind, line, 0);
}

void TTestReporter::AgentReportError(const char* text, const char* name, long code) {
  char line[kTestEventTextSize * 2];
  // Null texts are replaced because "%s" must not be given a null pointer.
  std::snprintf(line, sizeof line, "TestAgent ERR\t%ld\t%s\t%s\r", code, name != nullptr ? name : "",
                text != nullptr ? text : "");
  ++fErrorCount;
  SendToTestAgent(kAgentError, line, 0);
}

void TTestReporter::ReportMemoryInfo() {
  char line[64];
  std::snprintf(line, sizeof line, "TestAgent MSG\tTotalSystemFree=%ld\r",
                static_cast<long>(TotalSystemFree()));
  SendToTestAgent(kAgentMessage, line, 0);
}

void TTestReporter::AgentReportStatus(unsigned long status, const char* name) {
  const char* testName = name != nullptr ? name : "";
  char line[kTestEventTextSize * 2];
  char timeText[kClockTextSize + 1];
  char dateText[kClockTextSize + 1];
  switch (status) {
    case kStatusFrameStarted:
    case kStatusCaseStartedTask:
    case kStatusCaseStarted:
      // A start clears the count, so the finish line covers just the errors reported since then.
      fErrorCount = 0;
      ClockTexts(timeText, dateText);
      std::snprintf(line, sizeof line,
                    "....................\rTestAgent MSG: test %s started in %s at %s, %s\r", testName,
                    status == kStatusCaseStartedTask ? "ttsk" : "velt", timeText, dateText);
      break;
    case kStatusFrameFinished:
    case kStatusCaseFinished:
    case kStatusCaseReported: {
      // This sends an event of its own, so the free memory line reaches the agent ahead of the
      // finish line.
      ReportMemoryInfo();
      ClockTexts(timeText, dateText);
      const int used = std::snprintf(line, sizeof line, "TestAgent MSG: test %s finished at %s, %s\r",
                                     testName, timeText, dateText);
      // snprintf returns the length it wanted, not the length it wrote, so the counts are appended
      // only if the first part fitted. With 25 errors and the default maximum of 20 they read "25
      // errors reported, 20 errors logged".
      if (used >= 0 && used < static_cast<int>(sizeof line))
        std::snprintf(line + used, sizeof line - static_cast<size_t>(used),
                      ".....%ld errors reported, %ld errors logged\r", fErrorCount,
                      std::min(fErrorCount, fLoggedMaximum));
      break;
    }
    default:
      Cut(testName, kTestEventTextSize - 1, line);
      break;
  }
  SendToTestAgent(kTestStatus, line, status);
  // For these two starts the memory line follows the status; a case started with
  // kStatusCaseStarted sends none.
  if (status == kStatusFrameStarted || status == kStatusCaseStartedTask) ReportMemoryInfo();
}

void TTestReporter::AgentReportStatusBytes(unsigned long status, const void* bytes, long length) {
  SendToTestAgent(kTestStatus, nullptr, status, bytes, length);
}

void TTestReporter::TestFlushReportQueue() {
  SendToTestAgent(kTestFlush, "", 0);
}

long TTestReporter::TestReadDataFile(const char* name, long id, unsigned long* size, char** data) {
  // size works both ways: it brings the requested size in and takes the actual one out. Clearing
  // both outputs first means that a failure leaves 0 and null.
  const unsigned long requested = *size;
  *size = 0;
  *data = nullptr;
  // An id of -1 reads the whole file at the path name and does not use the requested size.
  if (id == -1) {
    FILE* file = std::fopen(name, "r");
    if (file == nullptr) return kTestDataFileUnopened;
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
    if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
      std::fclose(file);
      return kTestDataFileUnopened;
    }
    auto* block = new (std::nothrow) char[static_cast<size_t>(length) + 4];
    if (block == nullptr) {
      std::fclose(file);
      return kOSErrOutOfMemory;
    }
    const size_t read = std::fread(block, 1, static_cast<size_t>(length), file);
    std::fclose(file);
    // Four zero bytes follow what was actually read, which may be less than length, so the block
    // also works as a C string. An empty file still yields a block, with size 0.
    std::memset(block + read, 0, 4);
    *size = read;
    *data = block;
    return 0;
  }
  if (ReadsFromLocalManager()) return gTestLocalManagerReadHook(name, id, requested, size, data);
  TTestAgentEvent event;
  event.fKind = kTestDataFileRequest;
  event.fTag = fTag;
  event.fLongs[0] = static_cast<unsigned long>(id);
  event.fLongs[1] = requested;
  Cut(name, kTestEventTextSize - 1, event.fText);
  TTestDataFileReply reply;
  // Two failures are told apart: the call itself may fail, or it succeeds and the reply carries an
  // error.
  if (long result = DeliverRPC(&event, &reply)) return result;
  if (reply.result != 0) return reply.result;
  *size = reply.size;
  *data = reply.data;
  return 0;
}

namespace test_reporter {

// The word replay hands its statistics lines to the reporter it was given (a `TTestReporter`, the
// agent's global one).
void PrintReplayLine(void* reporter, long channel, const char* text) {
  // The text goes through "%s" so that a percent sign in it is printed and not taken as a format.
  if (reporter != nullptr) static_cast<TTestReporter*>(reporter)->TestFPrintf(channel, "%s", text);
}

}  // namespace test_reporter

void InstallReplayReporterHook() {
  gReplayReporterPrintHook = test_reporter::PrintReplayLine;
}
