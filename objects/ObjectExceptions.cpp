// Throwing exceptions with script objects as data, building the standard error frames, and reading
// error numbers back out of caught exceptions. Every handle taken here is released by its destructor
// while the throw unwinds.
#include "objects/ObjectExceptions.h"

#include "base/BaseErrors.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectHeap.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"

namespace {

constexpr const char* kTypeRef = "type.ref";

[[noreturn]] void ThrowErrorFrame(const char* name, long code, const char* valueSlot, const RefVar& value) {
  RefVar frame(gHeap->AllocateFrame());
  SetFrameSlot(frame, Intern("errorCode"), MAKEINT(code));
  SetFrameSlot(frame, Intern(valueSlot), value);
  ThrowRefException(name, frame);
}

// The value of a "type.ref" exception: its `RefStruct`'s `Ref`.
Ref ExceptionValue(Exception* exception) {
  auto* data = static_cast<RefStruct*>(exception->data);
  return data != nullptr ? data->Get() : NILREF;
}

bool HasErrorFrame(Ref value) {
  if (!ISREALPTR(value)) return false;
  return IsFaultBlock(value) || ObjectPtr(value)->IsFrame();
}

}  // namespace

void ThrowRefException(const char* name, const RefVar& data) {
  if (!Subexception(name, exRootException) || !Subexception(name, kTypeRef)) {
    ThrowExFramesWithBadValue(kFramesErrBadExceptionName, Intern(name));
  }
  RefStruct* refStruct = new RefStruct(data);
  Throw(name, refStruct, DeleteRefStructData);
}

void ThrowExFramesWithBadValue(long code, const RefVar& value) {
  ThrowErrorFrame(exFramesWithFrameData, code, "value", value);
}

void ThrowBadTypeWithFrameData(long code, const RefVar& value) {
  ThrowErrorFrame(exBadTypeWithFrameData, code, "value", value);
}

void ThrowExInterpreterWithSymbol(long code, const RefVar& symbol) {
  ThrowErrorFrame(exInterpreterWithFrameData, code, "symbol", symbol);
}

void ThrowOutOfBounds(const RefVar& value, long index) {
  RefVar frame(gHeap->AllocateFrame());
  SetFrameSlot(frame, Intern("errorCode"), MAKEINT(kFramesErrOutOfBounds));
  SetFrameSlot(frame, Intern("value"), value);
  SetFrameSlot(frame, Intern("index"), MAKEINT(index));
  ThrowRefException(exFramesWithFrameData, frame);
}

void ThrowFramesError(long code) {
  Throw(exFrames, reinterpret_cast<void*>(code), nullptr);
}

void _RINTError(Ref r) {
  ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, r);
}

void _RCHARError(Ref r) {
  ThrowBadTypeWithFrameData(kFramesErrNotACharacter, r);
}

long GetExceptionErr(Exception* exception) {
  long data = static_cast<long>(reinterpret_cast<intptr_t>(exception->data));
  if (Subexception(exception->name, exOutOfMemory)) return data != 0 ? data : kOSErrOutOfMemory;
  if (Subexception(exception->name, kTypeRef)) {
    RefVar value(ExceptionValue(exception));
    if (!HasErrorFrame(value)) return kErrNoErrorNumber;
    RefVar tag(Intern("errorCode"));
    Ref code = GetFrameSlotRef(value, tag);
    return ISINT(code) ? static_cast<long>(RINT(code)) : kErrNoErrorNumber;
  }
  if (Subexception(exception->name, exMsgException)) return data;
  return kErrNoErrorNumber;
}

long FramesException(Exception* exception) {
  if (!Subexception(exception->name, kTypeRef)) {
    return static_cast<long>(reinterpret_cast<intptr_t>(exception->data));
  }
  RefVar value(ExceptionValue(exception));
  if (!HasErrorFrame(value)) return -1;
  RefVar tag(Intern("errorCode"));
  if (!FrameHasSlotRef(value, tag)) return -1;
  Ref code = GetFrameSlotRef(value, tag);
  if (!ISINT(code)) _RINTError(code);
  return static_cast<long>(RINT(code));
}
