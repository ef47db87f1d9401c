// Task, domain and environment handles, the task calls, and the start-up handshake of task worlds.
// A world's creator waits on the world's port for the copy's constructor to answer the start message.
#include "kernel/UserTasks.h"

#include "kernel/Environment.h"
#include "kernel/GenericCalls.h"
#include "kernel/KernelHost.h"
#include "kernel/SystemCalls.h"
#include "kernel/Task.h"
#include "kernel/UserTime.h"
#include "kernel/host/KernelErrors.h"

namespace {

// Request words after the length (0) and the kind or object (2).
constexpr int kFirstParameterWord = 3;
constexpr int kTaskEntryWord = 4;  // a task's parameters start at word 4
constexpr int kRegisterValueWord = 1;

// The world's start message: its type, and the filter the copy receives it with.
constexpr unsigned long kWorldStartType = 0x800000;
constexpr unsigned long kAllOnes = 0xFFFFFFFF;

long RequestOnObject(ObjectRequest selector, unsigned long length, unsigned long id,
                     std::initializer_list<uintptr_t> parameters, ObjectMessage* request) {
  request->words[0] = length;
  request->words[2] = id;
  int word = kFirstParameterWord;
  for (uintptr_t each : parameters)
    request->words[word++] = each;
  return ObjectManagerRequest(selector, request);
}

// The kernel's task entry for worlds: its registers 0 to 2 are the data, its size and the task id.
void WorldEntryGlue(uintptr_t data, uintptr_t size, uintptr_t taskId, uintptr_t) {
  TUTaskWorld::TaskEntryProc(reinterpret_cast<void*>(data), size, taskId);
}

long MakeTask(TUTask& task, TaskProcPtr entry, unsigned long stackSize, unsigned long dataSize, void* data,
              unsigned long priority, unsigned long name, unsigned long environmentId) {
  // The kernel copies the data out of a temporary shared memory while it makes the task.
  TUSharedMem initialData;
  if (long result = initialData.Init()) return result;
  if (long result = initialData.SetBuffer(data, dataSize, kSMemOthersReadOnly)) return result;
  ObjectMessage request{};
  request.words[kTaskEntryWord] = reinterpret_cast<uintptr_t>(entry);
  request.words[kTaskEntryWord + 1] = stackSize;
  request.words[kTaskEntryWord + 2] = initialData.GetId();
  request.words[kTaskEntryWord + 3] = priority;
  request.words[kTaskEntryWord + 4] = name;
  request.words[kTaskEntryWord + 5] = environmentId;
  return task.MakeObject(kObjectKindTask, &request, kCreateTaskLength);
}

}  // namespace

// ----- TUTask -----

long TUTask::Init(TaskEntryProcPtr entry, unsigned long stackSize, unsigned long dataSize, void* data,
                  unsigned long priority, unsigned long name, unsigned long environmentId) {
  // The kernel calls an entry with four word-sized arguments; the three of this entry come first and
  // go in the same registers.
  auto kernelEntry = reinterpret_cast<TaskProcPtr>(reinterpret_cast<void (*)()>(entry));
  return MakeTask(*this, kernelEntry, stackSize, dataSize, data, priority, name, environmentId);
}

long TUTask::Start() {
  ObjectMessage request{};
  return RequestOnObject(kObjectStartTask, kObjectIdLength, fId, {}, &request);
}

long TUTask::Suspend() {
  ObjectMessage request{};
  return RequestOnObject(kObjectSuspendTask, kObjectIdLength, fId, {}, &request);
}

long TUTask::GetRegister(unsigned long number, unsigned long* value) {
  ObjectMessage request{};
  long result = RequestOnObject(kObjectGetRegister, kGetRegisterLength, fId, {number}, &request);
  if (value != nullptr) *value = request.words[kRegisterValueWord];
  return result;
}

long TUTask::SetRegister(unsigned long number, unsigned long value) {
  ObjectMessage request{};
  return RequestOnObject(kObjectSetRegister, kSetRegisterLength, fId, {number, value}, &request);
}

// ----- TUDomain and TUEnvironment -----

long TUDomain::Init(unsigned long faultMonitorId, unsigned long base, unsigned long size) {
  ObjectMessage request{};
  request.words[kFirstParameterWord] = faultMonitorId;
  request.words[kFirstParameterWord + 1] = base;
  request.words[kFirstParameterWord + 2] = size;
  return MakeObject(kObjectKindDomain, &request, kCreateDomainLength);
}

long TUDomain::SetFaultMonitor(unsigned long monitorId) {
  ObjectMessage request{};
  // The request names the domain in word 3 and the monitor in word 4.
  return RequestOnObject(kObjectSetFaultMonitor, kSetFaultMonitorLength, fId, {fId, monitorId}, &request);
}

long TUEnvironment::Init(void* heap) {
  ObjectMessage request{};
  request.words[kFirstParameterWord] = reinterpret_cast<uintptr_t>(heap);
  return MakeObject(kObjectKindEnvironment, &request, kCreateEnvironmentLength);
}

long TUEnvironment::Add(unsigned long domainId, unsigned char manager, unsigned char stackDomain,
                        unsigned char heapDomain) {
  unsigned long flags = (manager != 0 ? kDomainManager : 0) | (stackDomain != 0 ? kDomainStack : 0) |
                        (heapDomain != 0 ? kDomainHeap : 0);
  return GenericSWI(kGenericAddDomain, fId, domainId, flags);
}

long TUEnvironment::Remove(unsigned long domainId) {
  return GenericSWI(kGenericRemoveDomain, fId, domainId);
}

long TUEnvironment::HasDomain(unsigned long domainId, unsigned char* member, unsigned char* manager) {
  unsigned long isMember = 0, isManager = 0;
  long result = GenericWithReturnSWI(kGenericHasDomain, fId, domainId, 0, &isMember, &isManager, nullptr);
  if (member != nullptr) *member = isMember != 0 ? 1 : 0;
  if (manager != nullptr) *manager = isManager != 0 ? 1 : 0;
  return result;
}

// ----- Task calls -----

long TaskGiveObject(unsigned long objectId, unsigned long toTaskId) {
  return GenericSWI(kGenericGiveObject, objectId, toTaskId);
}

long TaskAcceptObject(unsigned long objectId) {
  return GenericSWI(kGenericAcceptObject, objectId);
}

long Yield(unsigned long taskId) {
  return GenericSWI(kGenericYield, taskId);
}

long SetBequeathId(unsigned long taskId) {
  return GenericSWI(kGenericSetBequeathId, taskId);
}

long Sleep(unsigned long delay) {
  if (delay == 0) return 0;
  // All ones sends without a timeout: nothing ever receives from the null port.
  unsigned long timeout = (delay & kAllOnes) == kAllOnes ? 0 : delay;
  return gUNullPort.SendGoo(kLocalOwnMessage, 0, nullptr, 0, 0, 0, 0, timeout);
}

long SleepTill(const TTime* until) {
  return gUNullPort.SendGoo(kLocalOwnMessage, 0, nullptr, 0, 0, 0, 0, kAllOnes, until);
}

void* GetGlobals() {
  return gCurrentGlobals;
}

// ----- TUTaskWorld -----

// The task handle goes first, then the port (members go in reverse order).
TUTaskWorld::~TUTaskWorld() = default;

long TUTaskWorld::TaskConstructor() {
  return 0;
}

void TUTaskWorld::TaskDestructor() {}

long TUTaskWorld::StartTask(unsigned char wantPort, unsigned char takeOwnership, unsigned long rpcTimeout,
                            unsigned long stackSize, unsigned long priority, unsigned long name,
                            unsigned long environmentId) {
  fWantPort = wantPort;
  fTakeOwnership = takeOwnership;
  if (wantPort != 0) {
    if (long result = fPort.Init()) return result;
  }
  if (long result =
          MakeTask(fTask, WorldEntryGlue, stackSize, GetSizeOf(), this, priority, name, environmentId))
    return result;
  if (long result = fTask.Start()) return result;
  if (takeOwnership != 0) {
    // A new task is the kernel's, offered to its creator: accepting it makes the creator its owner.
    fTask.DetachId();
    if (long result = TaskAcceptObject(fTask.GetId())) return result;
  }
  if (wantPort == 0) return 0;
  unsigned long replySize = 0;
  return fPort.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, nullptr, 0, kWorldStartType, 0,
                          0, nullptr, 0, rpcTimeout);
}

void TUTaskWorld::TaskEntryProc(void* data, unsigned long size, unsigned long taskId) {
  static_cast<TUTaskWorld*>(data)->TaskEntry(size, taskId);
}

void TUTaskWorld::TaskEntry(unsigned long, unsigned long taskId) {
  fTask.CopyObject(taskId);
  fRunningInOwnTask = 1;
  bool started = true;
  TUMsgToken start;
  if (fWantPort != 0) {
    unsigned long size = 0;
    started = fPort.Receive(&size, nullptr, 0, &start, nullptr, 0, kWorldStartType) == 0;
  }
  if (started) {
    long result = TaskConstructor();
    long replied = fWantPort != 0 ? start.ReplyRPC(nullptr, 0, result) : 0;
    if (result == 0 && replied == 0) TaskMain();
  }
  TaskDestructor();
  this->~TUTaskWorld();
}
