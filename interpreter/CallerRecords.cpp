// The switch of the recorded paths and the records themselves.
#include "interpreter/CallerRecords.h"

#include <cstdlib>
#include <cstring>

#include "interpreter/Interpreter.h"
#include "objects/CodeGeneration.h"
#include "objects/Ref.h"

namespace {

const ObjHeader* gWatchedFunctionFrame = nullptr;
const ObjHeader* gWatchedFreqTable = nullptr;

void NoteFunctionChanged() {
  ++gFunctionGeneration;
  ++gLookupChanges;
}

// The object layer's write hook: nothing here allocates, throws or writes an object.
void NoteFunctionWrite(const ObjHeader* object) {
  if (object == gWatchedFunctionFrame || object == gWatchedFreqTable) {
    NoteFunctionChanged();
    return;
  }
  if (!object->IsSlotted() || UnsafeArrayLength(object) == 0) return;
  // The hook only reads: the object's slots begin just past its header.
  Ref first = const_cast<ObjHeader*>(object)->Slots()[0];
  if (first == kPlainCodeBlockClass || first == kPlainCFunctionClass) NoteFunctionChanged();
}

bool ReadPreDecodedSwitch() {
  const char* value = std::getenv("VELTOR_PREDECODED");
  return value == nullptr || std::strcmp(value, "0") != 0;
}

}  // namespace

bool gPreDecodedPath = ReadPreDecodedSwitch();
SCallerRecord gCallerRecords[kCallerRecordCount];
SReturnLink gReturnLinks[kCallerRecordCount];
unsigned long gFunctionGeneration = 1;

void WatchFunctionWrites() {
  gObjectWriteHook = NoteFunctionWrite;
}

void WatchFunctionFrameWrites(const ObjHeader* frame) {
  gObjectWriteHook = NoteFunctionWrite;
  // Writes into the frame watched until now go uncounted from here on, so nothing remembered under it
  // may hold.
  if (frame != gWatchedFunctionFrame) {
    gWatchedFunctionFrame = frame;
    NoteFunctionChanged();
  }
}

void WatchFreqTableWrites(const ObjHeader* table) {
  gObjectWriteHook = NoteFunctionWrite;
  if (table != gWatchedFreqTable) {
    gWatchedFreqTable = table;
    NoteFunctionChanged();
  }
}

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
  for (SReturnLink& link : gReturnLinks)
    link = SReturnLink{};
}
