// Handles on kernel objects as tasks hold them: each names an object by its id and turns every
// operation into system calls or object-manager requests. No operation throws; each answers 0 or a
// negative kernel error, and -10039 wherever no task runs (the command-line program).
#pragma once

#include <cstdint>

#include "kernel/KernelHost.h"
#include "kernel/ObjectManager.h"
#include "kernel/Ports.h"

class TTime;
class TUMsgToken;

// The base's names for the permission bits of a published buffer.
constexpr unsigned long kSMemReadOnly = kSMemOthersReadOnly;       // other tasks may only read
constexpr unsigned long kSMemNoSizeChange = kSMemKeepValidLength;  // copies in keep the content size

// A buffer or reply-memory argument of all ones leaves the buffer already attached in place.
inline void* const kKeepBuffer = reinterpret_cast<void*>(~uintptr_t{0});

// Holder of a kernel object: its id (0 when none) and whether this holder created it. A holder that
// created its object destroys it when it lets go of it; holders made from an id never own. A holder
// copied byte for byte keeps its owner flag.
class TUObject {
 public:
  TUObject() = default;
  explicit TUObject(unsigned long id) : fId(id) {}
  ~TUObject();
  TUObject(const TUObject&) = delete;
  TUObject& operator=(const TUObject&) = delete;

  // Creates an object of `kind` through the object manager; -10040 when this holder already owns one.
  long MakeObject(ObjectTypes kind, ObjectMessage* request, unsigned long length);
  // Refers to another object without owning it; an object this holder created is destroyed first.
  // The same id again changes nothing.
  void CopyObject(unsigned long id);
  // Destroys an object this holder created (the result is not looked at), and clears the holder.
  void DestroyObject();

  unsigned long GetId() const { return fId; }
  operator unsigned long() const { return fId; }
  bool IsOwner() const { return fOwner; }

  // Takes an existing object as this holder's own (one handed on by `DetachId`).
  void AdoptId(unsigned long id);
  // Gives up ownership and answers the id, so that the object outlives this holder.
  unsigned long DetachId();

 protected:
  unsigned long fId = 0;
  unsigned char fOwner = 0;
};

// Sends a request to the object-manager monitor on behalf of the calling task.
long ObjectManagerRequest(long selector, ObjectMessage* request);

// Copies up to `size` bytes of a message's contents from an offset, naming the message and its
// signature. The kernel copies what fits; a copy that filled `size` while more contents follow
// answers -10033, so that a receiver learns that its buffer cut the message.
long CopyFromSharedMemory(unsigned long memoryId, void* to, unsigned long size, unsigned long offset,
                          unsigned long msgId, unsigned long signature, unsigned long* copied);

// A shared-memory object: a window on a buffer of its creator's memory that other tasks copy into or
// out of. Message buffers are attached read-only for others (1), reply buffers writable (0).
class TUSharedMem : public TUObject {
 public:
  TUSharedMem() = default;
  explicit TUSharedMem(unsigned long id) : TUObject(id) {}

  long Init();
  long SetBuffer(void* buffer, unsigned long size, unsigned long permissions);
  // The content size and, where the kernel shows it to this task, the buffer's address.
  long GetSize(unsigned long* size, void** address = nullptr);
  // Copies into the buffer at an offset; with a token the copy is part of that message's reply.
  long CopyToShared(const void* from, unsigned long size, unsigned long offset, TUMsgToken* token = nullptr);
  // Copies up to `size` bytes from an offset, as many as the contents hold past it.
  long CopyFromShared(unsigned long* copied, void* to, unsigned long size, unsigned long offset,
                      TUMsgToken* token = nullptr);
};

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

// Lets the runtime base's protocol parts run in monitors (base/Protocols.h); the user-level set-up
// (`UserInit`) installs it.
void InstallProtocolMonitorHooks();
