// Object manager requests made from inside a kernel task world: through the 'OBJM' monitor when a task
// runs, directly before the run. Shared by the tests of ports, semaphores and monitors.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "kernel/ObjectManager.h"
#include "tests/support/KernelTestHost.h"

using WorldTrace = std::vector<std::string>;
using WorldEntry = void (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t);

extern const char kIdleStopMessage[];

// A world that ended normally, with no failed checks, this trace and these lines on standard error.
void ExpectWorld(const KernelWorldResult& result, const WorldTrace& trace,
                 const std::string& errors = kIdleStopMessage);
// Makes and starts a task named by the first four characters of `name`, before the run.
void StartTask(WorldEntry entry, unsigned long priority, const char* name);

// Creates an object of `kind` with the request's words from word 3 on and the request length the kind
// wants; answers the new id, or 0 (with the error in `result` when given).
unsigned long WorldCreate(ObjectTypes kind, std::initializer_list<uintptr_t> arguments = {},
                          long* result = nullptr);
long WorldDestroy(unsigned long id);
// A four-character name as a number.
constexpr unsigned long FourCharName(const char (&text)[5]) {
  return static_cast<unsigned long>(text[0]) << 24 | static_cast<unsigned long>(text[1]) << 16 |
         static_cast<unsigned long>(text[2]) << 8 | static_cast<unsigned long>(text[3]);
}
// "clock task: text", for traces.
void TraceAt(const char* format, ...) __attribute__((format(printf, 1, 2)));
