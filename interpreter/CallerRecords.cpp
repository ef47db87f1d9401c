// The switch of the recorded paths and the records themselves.
#include "interpreter/CallerRecords.h"

#include <cstdlib>
#include <cstring>

#include "interpreter/Interpreter.h"
#include "objects/CodeGeneration.h"

namespace {

bool ReadPreDecodedSwitch() {
  const char* value = std::getenv("VELTOR_PREDECODED");
  return value == nullptr || std::strcmp(value, "0") != 0;
}

}  // namespace

bool gPreDecodedPath = ReadPreDecodedSwitch();
SCallerRecord gCallerRecords[kCallerRecordCount];

void SetPreDecodedPath(bool on) {
  gPreDecodedPath = on;
  ForgetCallerRecords();
  // Everything else remembered for the recorded paths (the call sites' global functions) holds only
  // within one code generation.
  NoteCodeMayHaveMoved();
  WatchersChanged();
}

void ForgetCallerRecords() {
  for (SCallerRecord& record : gCallerRecords)
    record = SCallerRecord{};
}
