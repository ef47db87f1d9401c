// Handles on kernel objects: shared-memory messages and monitors, the object-manager requests, and the
// table of system calls through which the runtime base's handles (base/KernelHandles.h) reach the
// kernel. Nothing here keeps state of its own beyond the holder's id and owner flag.
#include "kernel/UserObjects.h"

#include "base/Protocols.h"
#include "kernel/GenericCalls.h"
#include "kernel/Monitors.h"
#include "kernel/SystemCalls.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTime.h"
#include "kernel/host/KernelErrors.h"

// ObjectManagerRequest sends to this handle's id, so UserInit has to fill it in before objects are
// made through the object manager.
TUMonitor gUObjectMgrMonitor;

namespace {

long MakePlainObject(TUObject& holder, ObjectTypes kind) {
  ObjectMessage request{};
  return holder.MakeObject(kind, &request, kCreatePlainLength);
}

// The protocol parts' monitors (base/Protocols.h): a monitor made through the object manager, with
// the part as its context; and its end, as when its handle is destroyed.
long StartProtocolMonitor(MonitorProcPtr entry, size_t stackSize, void* refCon, unsigned long environment,
                          uint32_t name, bool flag, unsigned long* monitorId) {
  TUMonitor monitor;
  long error = monitor.Init(entry, stackSize, refCon, environment, false, name, flag);
  // Detaching the id keeps the local handle's destructor from stopping the monitor just made; from
  // here on the id belongs to the caller, who ends it through DestroyProtocolMonitor. On an error
  // the caller's variable is left unchanged.
  if (error == 0) *monitorId = monitor.DetachId();
  return error;
}

void DestroyProtocolMonitor(unsigned long monitorId) {
  TUMonitor monitor;
  // Adopting the id makes the local handle its owner, so leaving the function sends the quit
  // selector and destroys the monitor.
  monitor.AdoptId(monitorId);
}

// The system calls behind the base's handles.
long SetSemGroupRefConCall(unsigned long group, void* refCon) {
  return GenericSWI(kGenericSetSemGroupRefCon, group, reinterpret_cast<uintptr_t>(refCon));
}

long GetSemGroupRefConCall(unsigned long group, void** refCon) {
  // The kernel writes to a local word, so the caller's pointer changes only when the call
  // succeeds.
  unsigned long value = 0;
  long result = GenericWithReturnSWI(kGenericGetSemGroupRefCon, group, 0, 0, &value, nullptr, nullptr);
  if (result == 0) *refCon = reinterpret_cast<void*>(value);
  return result;
}

long SemaphoreOpCall(unsigned long group, unsigned long list, SemFlags flags) {
  return SemaphoreOpGlue(group, list, flags);
}

}  // namespace

void InstallProtocolMonitorHooks() {
  gProtocolMonitorHooks.start = StartProtocolMonitor;
  gProtocolMonitorHooks.destroy = DestroyProtocolMonitor;
}

// The base's handles reach the kernel through these pointers, so they must be in place before such
// a handle makes a call; UserInit installs them first.
void InstallKernelCalls() {
  gKernelCalls.objectManagerRequest = ObjectManagerRequest;
  gKernelCalls.monitorDispatch = MonitorDispatchSWI;
  gKernelCalls.monitorThrow = MonitorThrowSWI;
  gKernelCalls.semaphoreOp = SemaphoreOpCall;
  gKernelCalls.setSemGroupRefCon = SetSemGroupRefConCall;
  gKernelCalls.getSemGroupRefCon = GetSemGroupRefConCall;
  gKernelCalls.sharedMemSetBuffer = SMemSetBufferSWI;
  gKernelCalls.sharedMemGetSize = SMemGetSizeSWI;
  gKernelCalls.sharedMemCopyTo = SMemCopyToSharedSWI;
  gKernelCalls.sharedMemCopyFrom = SMemCopyFromSharedSWI;
}

long ObjectManagerRequest(long selector, ObjectMessage* request) {
  return MonitorDispatchSWI(gUObjectMgrMonitor.GetId(), selector, request);
}

long CopyFromSharedMemory(unsigned long memoryId, void* to, unsigned long size, unsigned long offset,
                          unsigned long msgId, unsigned long signature, unsigned long* copied) {
  unsigned long count = 0;
  long result = SMemCopyFromSharedSWI(memoryId, to, size, offset, msgId, signature, &count);
  // The count is handed out even when the copy failed or was cut short.
  if (copied != nullptr) *copied = count;
  if (result != 0 || count != size) return result;
  unsigned long contents = 0;
  // Only a copy that filled the buffer can have cut the message. With size 100 and offset 0,
  // contents of 150 answer the error and contents of 100 answer 0; a size of 0 answers the error
  // when there are any contents. Testing contents against offset first keeps the unsigned
  // difference from wrapping. If the size cannot be read, the copy still counts as good.
  if (SMemGetSizeSWI(memoryId, &contents, nullptr, nullptr) == 0 && contents > offset &&
      contents - offset > size)
    return kOSErrSizeTooLargeError;
  return 0;
}

// ----- TUSharedMemMsg -----

long TUSharedMemMsg::Init() {
  return MakePlainObject(*this, kObjectKindSharedMemMsg);
}

long TUSharedMemMsg::SetTimerParms(unsigned long timeout, const TTime* delayUntil) {
  // The step through 32 bits keeps a negative high word from spreading its sign where unsigned
  // long is wider. Without a time both words are 0, which clears the delay.
  unsigned long high =
      delayUntil != nullptr ? static_cast<unsigned long>(static_cast<uint32_t>(delayUntil->fHigh)) : 0;
  unsigned long low = delayUntil != nullptr ? delayUntil->fLow : 0;
  return SMemMsgSetTimerParmsSWI(fId, timeout, low, high);
}

long TUSharedMemMsg::SetMsgAvailPort(unsigned long portId) {
  return SMemMsgSetMsgAvailPortSWI(fId, portId);
}

long TUSharedMemMsg::GetSenderTaskId(unsigned long* taskId) {
  return SMemMsgGetSenderTaskIdSWI(fId, taskId);
}

long TUSharedMemMsg::SetBuffer(void* buffer, unsigned long size, unsigned long permissions) {
  return SMemSetBufferSWI(fId, buffer, size, permissions);
}

long TUSharedMemMsg::GetSize(unsigned long* size, void** address, unsigned long* refCon) {
  return SMemGetSizeSWI(fId, size, address, refCon);
}

long TUSharedMemMsg::SetUserRefCon(unsigned long refCon) {
  return SMemMsgSetUserRefConSWI(fId, refCon);
}

long TUSharedMemMsg::GetUserRefCon(unsigned long* refCon) {
  return SMemMsgGetUserRefConSWI(fId, refCon);
}

// ----- TUMonitor -----

TUMonitor::~TUMonitor() {
  DestroyObject();
}

long TUMonitor::Init(MonitorProcPtr procedure, unsigned long stackSize, void* context,
                     unsigned long environmentId, unsigned char isFaultMonitor, unsigned long name,
                     unsigned char protectsReboot) {
  // Words 3 to 8: procedure, stack size, context, environment, the two flag bytes, name.
  ObjectMessage request{};
  // The flag bytes share word 7, and a nonzero flag of whatever value counts as 1: a fault monitor
  // that also protects reboot gives 0x0101, reboot protection alone 0x0100.
  request.words[3] = reinterpret_cast<uintptr_t>(procedure);
  request.words[4] = stackSize;
  request.words[5] = reinterpret_cast<uintptr_t>(context);
  request.words[6] = environmentId;
  request.words[7] = static_cast<uintptr_t>(isFaultMonitor != 0 ? 1 : 0) |
                     static_cast<uintptr_t>(protectsReboot != 0 ? 1 : 0) << 8;
  request.words[8] = name;
  return MakeObject(kObjectKindMonitor, &request, kCreateMonitorLength);
}

void TUMonitor::Quit() {
  // Only the owner stops the monitor; a handle that merely names it by id can go away without
  // disturbing it. The call's result is ignored, so destruction goes on even when the request
  // fails.
  if (fOwner && fId != 0) MonitorDispatchSWI(fId, kMonitorSuspendSelector, nullptr);
}

void TUMonitor::DestroyObject() {
  // The quit request needs the id, so it must be sent before the base class destroys the object.
  Quit();
  TUObject::DestroyObject();
}

void TUMonitor::CopyObject(unsigned long id) {
  // Without this test an owner given its own id would stop the very monitor it is meant to keep
  // naming.
  if (id == fId) return;
  Quit();
  TUObject::CopyObject(id);
}
