// Object manager requests from inside a kernel task world.
#include "tests/kernel/KernelWorldCalls.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>

#include "kernel/Ports.h"
#include "kernel/Scheduler.h"
#include "kernel/SystemCalls.h"
#include "kernel/host/HostTasks.h"
#include "tests/support/KernelTestHost.h"

namespace {

// Counts four bytes for a message word. A semaphore list has 16 bytes with its first argument and
// 8 more for each further one, so three arguments give 32. It needs at least one argument.
unsigned long LengthOf(ObjectTypes kind, size_t argumentCount) {
  switch (kind) {
    case kObjectKindSemGroup:
      return 16;
    case kObjectKindSemList:
      return static_cast<unsigned long>(8 * (argumentCount - 1) + 16);
    case kObjectKindMonitor:
      return 36;
    case kObjectKindTask:
      return 40;
    default:
      return 12;
  }
}

// A request runs through the monitor when a task thread makes it, else directly.
long Request(long selector, ObjectMessage* message) {
  // Both ways hand over the same message, so callers read the answer from it without knowing which
  // was taken.
  if (SystemCallRefusal() == 0 && gCurrentTask.load() != gIdleTask)
    return MonitorDispatchSWI(GetPortSWI(kWellKnownObjectManager), selector, message);
  return gTheObjectManager->MonitorProc(selector, message);
}

}  // namespace

// Word 2 holds the kind and the arguments follow from word 3. On success word 0, sent as the
// length, holds the new id. A failure returns 0.
unsigned long WorldCreate(ObjectTypes kind, std::initializer_list<uintptr_t> arguments, long* result) {
  ObjectMessage message{};
  message.words[0] = LengthOf(kind, arguments.size());
  message.words[2] = kind;
  int word = 3;
  for (uintptr_t each : arguments)
    message.words[word++] = each;
  long answer = Request(kObjectCreate, &message);
  if (result != nullptr) *result = answer;
  return answer == 0 ? message.words[0] : 0;
}

// The manager answers kOSErrNotOwner when the current task does not own the object.
long WorldDestroy(unsigned long id) {
  ObjectMessage message{};
  message.words[0] = 12;
  message.words[2] = id;
  return Request(kObjectDestroy, &message);
}

void TraceAt(const char* format, ...) {
  // The line is passed on as a plain pointer, so it must stay in scope until KernelTraceList
  // returns.
  std::string line = std::to_string(ClockNow()) + " " + CurrentTaskName() + ": " + format;
  va_list arguments;
  va_start(arguments, format);
  KernelTraceList(line.c_str(), arguments);
  va_end(arguments);
}

const char kIdleStopMessage[] = "[host] idle with nothing to wait for: stopping\n";

void ExpectWorld(const KernelWorldResult& result, const WorldTrace& trace, const std::string& errors) {
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.failures, WorldTrace{});
  EXPECT_EQ(result.trace, trace);
  EXPECT_EQ(result.errors, errors);
}

// Packs the first four characters, first one highest: "main" becomes 0x6D61696E. The name must
// have that many. The cast stops a character above 0x7F from being extended with its sign and
// spoiling the higher bytes.
void StartTask(WorldEntry entry, unsigned long priority, const char* name) {
  unsigned long number = 0;
  for (int i = 0; i < 4; ++i)
    number = number << 8 | static_cast<unsigned char>(name[i]);
  KernelWorldStartTask(KernelWorldNewTask(entry, priority, number));
}
