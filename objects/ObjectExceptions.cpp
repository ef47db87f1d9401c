// Throwing exceptions with script objects as data, building the standard error frames, tracing those
// throws, and reading error numbers back out of caught exceptions. Every handle taken here is released
// by its destructor while the throw unwinds.
#include "objects/ObjectExceptions.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>

#include "base/BaseErrors.h"
#include "objects/Objects.h"
#include "objects/REPOutput.h"

void (*gTracePrintObjectHook)(const RefVar& object, long indent) = nullptr;
void (*gTraceStackHook)() = nullptr;

namespace {

constexpr const char* kTraceVariable = "VELTOR_TRACE_EXCEPTIONS";
constexpr int kHostStackDepth = 24;
// Error frames are built with allocations and slot changes that can themselves throw error frames;
// past this depth something basic (the symbols, the heap) is missing, and the bare code is thrown.
constexpr int kMaxErrorFrameDepth = 4;

// The trace switch, read from the environment the first time a throw asks.
enum class TraceSwitch { kUnread, kOff, kOn, kOnWithHostStack };
TraceSwitch sTraceSwitch = TraceSwitch::kUnread;
bool sTracing = false;  // a trace is printing: throws made meanwhile are not traced
int sErrorFrameDepth = 0;

TraceSwitch ReadTraceSwitch() {
  const char* value = std::getenv(kTraceVariable);
  if (value == nullptr) return TraceSwitch::kOff;
  return value[0] == '2' ? TraceSwitch::kOnWithHostStack : TraceSwitch::kOn;
}

void PrintHostStack() {
  void* addresses[kHostStackDepth];
  int count = backtrace(addresses, kHostStackDepth);
  uintptr_t base = HostImageBase();
  gREPout->Print("    the C stack, as image offsets:");
  for (int k = 0; k < count; ++k)
    gREPout->Print(" %#lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(addresses[k]) - base));
  gREPout->Print("\n");
}

void TraceThrow(const char* name, const RefVar& data) {
  if (sTraceSwitch == TraceSwitch::kUnread) sTraceSwitch = ReadTraceSwitch();
  if (sTraceSwitch == TraceSwitch::kOff || gREPout == nullptr || sTracing) return;
  struct Guard {
    Guard() { sTracing = true; }
    ~Guard() { sTracing = false; }
  } guard;
  TExceptionHandler handler;
  if (Exception* e = handler.Run([&] {
        gREPout->Print("--- %s: ", name);
        if (gTracePrintObjectHook != nullptr) gTracePrintObjectHook(data, 0);
        gREPout->Print("\n");
        if (gTraceStackHook != nullptr) gTraceStackHook();
        if (sTraceSwitch == TraceSwitch::kOnWithHostStack) PrintHostStack();
      })) {
    gREPout->Print(" *** (the trace itself threw %s)\n", e->name);
  }
}

[[noreturn]] void ThrowErrorFrame(const char* name, long code, const Ref& slot, const RefVar& value) {
  struct Depth {
    Depth() { ++sErrorFrameDepth; }
    ~Depth() { --sErrorFrameDepth; }
  } depth;
  if (sErrorFrameDepth > kMaxErrorFrameDepth) ThrowFramesError(code);
  RefVar frame(AllocateFrame());
  SetFrameSlot(frame, RSSYMerrorcode, MAKEINT(code));
  SetFrameSlot(frame, slot, value);
  ThrowRefException(name, frame);
}

// The value of a "type.ref" exception: its `RefStruct`'s `Ref`.
Ref ExceptionValue(Exception* exception) {
  auto* data = static_cast<RefStruct*>(exception->data);
  return data != nullptr ? data->Get() : NILREF;
}

}  // namespace

void ThrowRefException(const char* name, const RefVar& data) {
  TraceThrow(name, data);
  if (!Subexception(name, exRootException) || !Subexception(name, exTypeRef)) {
    RefVar symbol(Intern(name));
    ThrowExFramesWithBadValue(kFramesErrBadExceptionName, symbol);
  }
  RefStruct* refStruct = new RefStruct(data);
  Throw(name, refStruct, DeleteRefStructData);
}

void ThrowExFramesWithBadValue(long code, const RefVar& value) {
  ThrowErrorFrame(exFramesWithFrameData, code, RSSYMvalue, value);
}

void ThrowBadTypeWithFrameData(long code, const RefVar& value) {
  ThrowErrorFrame(exBadTypeWithFrameData, code, RSSYMvalue, value);
}

void ThrowExInterpreterWithSymbol(long code, const RefVar& symbol) {
  ThrowErrorFrame(exInterpreterWithFrameData, code, RSSYMsymbol, symbol);
}

void ThrowOutOfBounds(const RefVar& value, long index) {
  RefVar frame(AllocateFrame());
  SetFrameSlot(frame, RSSYMerrorcode, MAKEINT(kFramesErrOutOfBounds));
  SetFrameSlot(frame, RSSYMvalue, value);
  SetFrameSlot(frame, RSSYMindex, MAKEINT(index));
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

// The kind of data is decided first, as the throw decided it: a name under both "evt.ex.outofmem" and
// "type.ref" carries a `RefStruct`, whose address is no error number.
long GetExceptionErr(Exception* exception) {
  long data = static_cast<long>(reinterpret_cast<intptr_t>(exception->data));
  switch (ExceptionDataKind(exception->name)) {
    case EExceptionData::kRefStruct: {
      RefVar value(ExceptionValue(exception));
      if (!IsFrame(value)) return kErrNoErrorNumber;
      Ref code = GetFrameSlotRef(value, RSSYMerrorcode);
      return ISINT(code) ? static_cast<long>(RINT(code)) : kErrNoErrorNumber;
    }
    case EExceptionData::kMessage:
    case EExceptionData::kWord:
      if (Subexception(exception->name, exOutOfMemory)) return data != 0 ? data : kOSErrOutOfMemory;
      if (Subexception(exception->name, exMsgException)) return data;
      return kErrNoErrorNumber;
  }
  return kErrNoErrorNumber;
}

long FramesException(Exception* exception) {
  if (ExceptionDataKind(exception->name) != EExceptionData::kRefStruct) {
    return static_cast<long>(reinterpret_cast<intptr_t>(exception->data));
  }
  RefVar value(ExceptionValue(exception));
  if (!IsFrame(value)) return -1;
  if (!FrameHasSlotRef(value, RSSYMerrorcode)) return -1;
  Ref code = GetFrameSlotRef(value, RSSYMerrorcode);
  if (!ISINT(code)) _RINTError(code);
  return static_cast<long>(RINT(code));
}

void ResetExceptionTraceSwitch() {
  sTraceSwitch = TraceSwitch::kUnread;
}

uintptr_t HostImageBase() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&HostImageBase), &info) == 0) return 0;
  return reinterpret_cast<uintptr_t>(info.dli_fbase);
}
