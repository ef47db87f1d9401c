// Handles on kernel objects: object-manager requests for making and destroying, and the shared-memory
// system calls. Nothing here keeps state of its own beyond the holder's id and owner flag.
#include "kernel/UserObjects.h"

#include "base/Protocols.h"
#include "kernel/Monitors.h"
#include "kernel/SystemCalls.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTime.h"
#include "kernel/host/KernelErrors.h"

TUMonitor gUObjectMgrMonitor;

namespace {

constexpr int kRequestLengthWord = 0;
constexpr int kRequestKindWord = 2;

void SendDestroyRequest(unsigned long id) {
  ObjectMessage request{};
  request.words[kRequestLengthWord] = kObjectIdLength;
  request.words[kRequestKindWord] = id;
  ObjectManagerRequest(kObjectDestroy, &request);
}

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
  if (error == 0) *monitorId = monitor.DetachId();
  return error;
}

void DestroyProtocolMonitor(unsigned long monitorId) {
  TUMonitor monitor;
  monitor.AdoptId(monitorId);
}

// A copy made as part of a reply names the message and its signature; other copies name neither.
unsigned long TokenMessage(const TUMsgToken* token) {
  return token != nullptr ? token->fMsgId : 0;
}

unsigned long TokenSignature(const TUMsgToken* token) {
  return token != nullptr ? token->fSignature : 0;
}

}  // namespace

void InstallProtocolMonitorHooks() {
  gProtocolMonitorHooks.start = StartProtocolMonitor;
  gProtocolMonitorHooks.destroy = DestroyProtocolMonitor;
}

long ObjectManagerRequest(long selector, ObjectMessage* request) {
  return MonitorDispatchSWI(gUObjectMgrMonitor.GetId(), selector, request);
}

long CopyFromSharedMemory(unsigned long memoryId, void* to, unsigned long size, unsigned long offset,
                          unsigned long msgId, unsigned long signature, unsigned long* copied) {
  unsigned long count = 0;
  long result = SMemCopyFromSharedSWI(memoryId, to, size, offset, msgId, signature, &count);
  if (copied != nullptr) *copied = count;
  if (result != 0 || count != size) return result;
  unsigned long contents = 0;
  if (SMemGetSizeSWI(memoryId, &contents, nullptr, nullptr) == 0 && contents > offset &&
      contents - offset > size)
    return kOSErrSizeTooLargeError;
  return 0;
}

// ----- TUObject -----

TUObject::~TUObject() {
  DestroyObject();
}

long TUObject::MakeObject(ObjectTypes kind, ObjectMessage* request, unsigned long length) {
  if (fOwner) return kOSErrAlreadyOwnsObject;
  request->words[kRequestLengthWord] = length;
  request->words[kRequestKindWord] = kind;
  long result = ObjectManagerRequest(kObjectCreate, request);
  if (result != 0) {
    fId = 0;
    return result;
  }
  fId = request->words[kRequestLengthWord];
  fOwner = 1;
  return 0;
}

void TUObject::CopyObject(unsigned long id) {
  if (id == fId) return;
  if (fOwner && fId != 0) SendDestroyRequest(fId);
  fOwner = 0;
  fId = id;
}

void TUObject::DestroyObject() {
  if (fId == 0) return;
  if (fOwner) SendDestroyRequest(fId);
  fId = 0;
  fOwner = 0;
}

void TUObject::AdoptId(unsigned long id) {
  fId = id;
  fOwner = id != 0 ? 1 : 0;
}

unsigned long TUObject::DetachId() {
  fOwner = 0;
  return fId;
}

// ----- TUSharedMem -----

long TUSharedMem::Init() {
  return MakePlainObject(*this, kObjectKindSharedMem);
}

long TUSharedMem::SetBuffer(void* buffer, unsigned long size, unsigned long permissions) {
  return SMemSetBufferSWI(fId, buffer, size, permissions);
}

long TUSharedMem::GetSize(unsigned long* size, void** address) {
  return SMemGetSizeSWI(fId, size, address, nullptr);
}

long TUSharedMem::CopyToShared(const void* from, unsigned long size, unsigned long offset,
                               TUMsgToken* token) {
  return SMemCopyToSharedSWI(fId, from, size, offset, TokenMessage(token), TokenSignature(token));
}

long TUSharedMem::CopyFromShared(unsigned long* copied, void* to, unsigned long size, unsigned long offset,
                                 TUMsgToken* token) {
  return SMemCopyFromSharedSWI(fId, to, size, offset, TokenMessage(token), TokenSignature(token), copied);
}

// ----- TUSharedMemMsg -----

long TUSharedMemMsg::Init() {
  return MakePlainObject(*this, kObjectKindSharedMemMsg);
}

long TUSharedMemMsg::SetTimerParms(unsigned long timeout, const TTime* delayUntil) {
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
  if (fOwner && fId != 0) MonitorDispatchSWI(fId, kMonitorSuspendSelector, nullptr);
}

void TUMonitor::DestroyObject() {
  Quit();
  TUObject::DestroyObject();
}

void TUMonitor::CopyObject(unsigned long id) {
  if (id == fId) return;
  Quit();
  TUObject::CopyObject(id);
}
