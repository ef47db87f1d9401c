// The switch of the recorded paths and the records themselves.
#include "interpreter/CallerRecords.h"

#include <cstdlib>
#include <cstring>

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
}

void ForgetCallerRecords() {
  for (SCallerRecord& record : gCallerRecords)
    record = SCallerRecord{};
}
