// Handles on kernel objects as tasks hold them: each names an object by its id and turns every
// operation into system calls or object-manager requests. No operation throws; each answers 0 or a
// negative kernel error, and -10039 wherever no task runs (the command-line program).
#pragma once

#include <cstdint>

#include "base/KernelHandles.h"
#include "kernel/KernelHost.h"
#include "kernel/ObjectManager.h"
#include "kernel/Ports.h"

class TTime;
class TUMsgToken;

// A buffer or reply-memory argument of all ones leaves the buffer already attached in place.
inline void* const kKeepBuffer = reinterpret_cast<void*>(~uintptr_t{0});

// Sends a request to the object-manager monitor on behalf of the calling task.
long ObjectManagerRequest(long selector, ObjectMessage* request);

// Copies up to `size` bytes of a message's contents from an offset, naming the message and its
// signature. The kernel copies what fits; a copy that filled `size` while more contents follow
// answers -10033, so that a receiver learns that its buffer cut the message.
long CopyFromSharedMemory(unsigned long memoryId, void* to, unsigned long size, unsigned long offset,
                          unsigned long msgId, unsigned long signature, unsigned long* copied);

// A shared-memory message: a buffer plus the user's reference constant, timer parameters, the port
// that learns of its completion and the task that sent it.
class TUSharedMemMsg : public TUObject {
 public:
  TUSharedMemMsg() = default;
  explicit TUSharedMemMsg(unsigned long id) : TUObject(id) {}

  long Init();
  // The timeout in clock units (0 none) and the time delivery waits for; none clears the delay.
  long SetTimerParms(unsigned long timeout, const TTime* delayUntil = nullptr);
  long SetMsgAvailPort(unsigned long portId);
  long GetSenderTaskId(unsigned long* taskId);
  long SetBuffer(void* buffer, unsigned long size, unsigned long permissions);
  long GetSize(unsigned long* size, void** address = nullptr, unsigned long* refCon = nullptr);
  long SetUserRefCon(unsigned long refCon);
  long GetUserRefCon(unsigned long* refCon);
};

// A monitor: a procedure run in a task of its own for callers that block until it returns. An owned
// monitor is told to quit (selector -1) before it is destroyed.
class TUMonitor : public TUObject {
 public:
  TUMonitor() = default;
  explicit TUMonitor(unsigned long id) : TUObject(id) {}
  ~TUMonitor();

  long Init(MonitorProcPtr procedure, unsigned long stackSize, void* context, unsigned long environmentId,
            unsigned char isFaultMonitor, unsigned long name, unsigned char protectsReboot);
  void DestroyObject();
  void CopyObject(unsigned long id);
  void CopyObject(const TUMonitor& other) { CopyObject(other.GetId()); }

 private:
  void Quit();
};

// The object-manager monitor (well-known object 0), set up by `UserInit`.
extern TUMonitor gUObjectMgrMonitor;

// Lets the runtime base's protocol parts run in monitors (base/Protocols.h) and its kernel handles make
// their system calls (base/KernelHandles.h); the user-level set-up (`UserInit`) installs both.
void InstallProtocolMonitorHooks();
void InstallKernelCalls();
