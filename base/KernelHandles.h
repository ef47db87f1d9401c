// The kernel as the runtime base reaches it: handles on the kernel objects the base keeps (shared
// memory, semaphore groups and operation lists, and the lock built on them) and the table of system
// calls through which they and the base's monitor calls go. The kernel fills the table when its user
// level starts (`UserInit`); until then every call answers -10039, as the kernel itself answers where
// no task runs (the command-line program). Also the object manager's request format, which the
// handles and the kernel share. Nothing here throws; each call answers 0 or a kernel error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

// ----- The object manager's requests -----

// An object message, machine words: word 0 the request length in nominal bytes on entry and the new id
// after a create; word 1 a result value (get register); word 2 the object kind for a create, else the
// object id; words 3 on the request's arguments. Task information writes words 2 to 9.
constexpr int kObjectMessageWords = 10;
struct ObjectMessage {
  uintptr_t words[kObjectMessageWords];
};

// Nominal request lengths in bytes, as the requests' first word carries them.
constexpr unsigned long kObjectIdLength = 12;  // destroy, start and suspend: the object id
constexpr unsigned long kSetRegisterLength = 20;
constexpr unsigned long kGetRegisterLength = 16;
constexpr unsigned long kSetFaultMonitorLength = 20;
constexpr unsigned long kAddDomainLength = 20;
constexpr unsigned long kRemoveDomainLength = 16;
constexpr unsigned long kCreatePlainLength = 12;  // ports, shared memory and messages
constexpr unsigned long kCreateTaskLength = 40;
constexpr unsigned long kCreateEnvironmentLength = 16;
constexpr unsigned long kCreateDomainLength = 24;
constexpr unsigned long kCreateSemGroupLength = 16;
constexpr unsigned long kCreateSemListBaseLength = 16;
constexpr unsigned long kCreateSemListOperationLength = 8;
constexpr unsigned long kCreateMonitorLength = 36;

// Selectors of the object manager's monitor (`TObjectManager::MonitorProc`).
enum ObjectRequest : long {
  kObjectCreate = 0,
  kObjectDestroy = 1,
  kObjectStartTask = 3,
  kObjectSuspendTask = 4,
  kObjectSetRegister = 5,
  kObjectGetRegister = 6,
  kObjectAddDomain = 7,
  kObjectTaskInformation = 8,
  kObjectRemoveDomain = 9,
  kObjectSetFaultMonitor = 10,
  kObjectKillCaller = 255,
};

// Object kinds of a create request.
enum ObjectTypes : unsigned long {
  kObjectKindPort = 0,
  kObjectKindTask = 1,
  kObjectKindEnvironment = 2,
  kObjectKindDomain = 3,
  kObjectKindSemList = 4,
  kObjectKindSemGroup = 5,
  kObjectKindSharedMem = 6,
  kObjectKindSharedMemMsg = 7,
  kObjectKindMonitor = 8,
};

// Semaphore operations: flag 1 answers at once instead of waiting.
using SemFlags = unsigned long;
constexpr SemFlags kSemNoWait = 0x1;

// Permission bits of a shared memory, and the base's names for them: other tasks may only read the
// buffer; copies in keep the content size.
constexpr unsigned long kSMemOthersReadOnly = 0x1;
constexpr unsigned long kSMemKeepValidLength = 0x2;
constexpr unsigned long kSMemReadOnly = kSMemOthersReadOnly;
constexpr unsigned long kSMemNoSizeChange = kSMemKeepValidLength;

// ----- The system calls -----

// A monitor's entry: a kernel monitor runs it for each request in a task of its own.
using MonitorProcPtr = long (*)(void* refcon, long request, void* argumentBlock);

// The calls the handles and the base make; each answers 0 or a kernel error and, when refused, writes
// none of its outputs.
struct KernelCallTable {
  long (*objectManagerRequest)(long selector, ObjectMessage* request);
  long (*monitorDispatch)(unsigned long monitorId, long request, void* argumentBlock);
  // Ends the current monitor request and rethrows in its caller.
  long (*monitorThrow)(const char* name, void* data, void (*destructor)(void*));
  long (*semaphoreOp)(unsigned long group, unsigned long list, SemFlags flags);
  long (*setSemGroupRefCon)(unsigned long group, void* refCon);
  long (*getSemGroupRefCon)(unsigned long group, void** refCon);
  long (*sharedMemSetBuffer)(unsigned long memory, void* buffer, unsigned long size,
                             unsigned long permissions);
  long (*sharedMemGetSize)(unsigned long memory, unsigned long* size, void** address, unsigned long* refCon);
  long (*sharedMemCopyTo)(unsigned long memory, const void* from, unsigned long size, unsigned long offset,
                          unsigned long message, unsigned long signature);
  long (*sharedMemCopyFrom)(unsigned long memory, void* to, unsigned long size, unsigned long offset,
                            unsigned long message, unsigned long signature, unsigned long* copied);
};

// Filled by the kernel; every entry refuses (-10039) until then.
extern KernelCallTable gKernelCalls;

// ----- Handles -----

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
  // Copies into the buffer at an offset; a copy made as part of a message's reply names that message
  // and its signature.
  long CopyToShared(const void* from, unsigned long size, unsigned long offset, unsigned long msgId = 0,
                    unsigned long signature = 0);
  // Copies up to `size` bytes from an offset, as many as the contents hold past it.
  long CopyFromShared(unsigned long* copied, void* to, unsigned long size, unsigned long offset,
                      unsigned long msgId = 0, unsigned long signature = 0);
};

// A kernel list of operations, each word a counter number (bits 31..16) and a signed 16-bit delta.
class TUSemaphoreOpList : public TUObject {
 public:
  TUSemaphoreOpList() = default;
  explicit TUSemaphoreOpList(unsigned long id) : TUObject(id) {}

  // Builds a list of `count` operation words given as further arguments; -10006 for none.
  long Init(unsigned long count, ...);
};

// A group of counters, all 0 when made, with a reference constant the kernel keeps.
class TUSemaphoreGroup : public TUObject {
 public:
  TUSemaphoreGroup() = default;
  explicit TUSemaphoreGroup(unsigned long id) : TUObject(id) {}

  long Init(unsigned long count);
  // Applies a list to the group at once; flag 1 answers -10025 instead of waiting.
  long SemOp(unsigned long opListId, SemFlags flags);
  long SemOp(TUSemaphoreOpList* list, SemFlags flags) { return SemOp(list->GetId(), flags); }
  long SetRefCon(void* refCon);
  long GetRefCon(void** refCon);
};

// A mutual-exclusion lock: a group of one counter plus an owner word (host memory, its address the
// group's reference constant) that an atomic swap sets to the id of the last task that tried to take
// the lock. Not recursive: a task that acquires a lock it holds waits for good.
class TULockingSemaphore : public TUSemaphoreGroup {
 public:
  TULockingSemaphore() = default;
  ~TULockingSemaphore();

  // Makes the lists `faquireOP` and `freleaseOP` once, before any lock is taken.
  static long StaticInit();
  long Init();
  // Frees the owner word of a lock this handle made, then lets go of the group.
  void DestroyObject();
  // Wraps another lock's group and finds its owner word.
  void CopyObject(unsigned long id);
  // Both answer -10006 and touch nothing on a lock without its owner word.
  long Acquire(SemFlags flags);
  long Release();

  static TUSemaphoreOpList faquireOP;   // wait for counter 0 to be 0, then add 1
  static TUSemaphoreOpList freleaseOP;  // subtract 1 from counter 0, waiting while it is 0

 private:
  void FreeOwnerWord();

  unsigned long* fOwnerWord = nullptr;
};

// Runs the makers of a lock kind's static operation lists in order and answers the first error; a
// list made before is kept.
long MakeOperationLists(std::initializer_list<long (*)()> makers);
