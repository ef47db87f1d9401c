// Tasks as tasks see them: handles on tasks, domains and environments, the calls by which a task
// yields, sleeps and hands objects on, and task worlds: objects built in their creator's memory,
// copied byte for byte into a new task and run there as its globals. Nothing here throws.
#pragma once

#include "base/SingleObject.h"
#include "kernel/UserPorts.h"

class TTime;

// A task's entry: its initial data (in the task's own memory), the data's size and the task's id. The
// kernel calls it as it calls every task entry, with word-sized arguments in that order.
using TaskEntryProcPtr = void (*)(void* data, unsigned long size, unsigned long taskId);

class TUTask : public TUObject {
 public:
  TUTask() = default;
  explicit TUTask(unsigned long id) : TUObject(id) {}

  // Creates a task whose initial data is a copy of `dataSize` bytes at `data`; environment 0 is the
  // creator's.
  long Init(TaskEntryProcPtr entry, unsigned long stackSize, unsigned long dataSize, void* data,
            unsigned long priority, unsigned long name, unsigned long environmentId = 0);
  long Start();
  long Suspend();
  // Registers 0 to 15; the value is stored also when the request fails.
  long GetRegister(unsigned long number, unsigned long* value);
  long SetRegister(unsigned long number, unsigned long value);
};

// A protected range of memory.
class TUDomain : public TUObject {
 public:
  TUDomain() = default;
  explicit TUDomain(unsigned long id) : TUObject(id) {}

  long Init(unsigned long faultMonitorId, unsigned long base, unsigned long size);
  long SetFaultMonitor(unsigned long monitorId);
};

// The domains a task may use, each as client or manager, with a heap.
class TUEnvironment : public TUObject {
 public:
  TUEnvironment() = default;
  explicit TUEnvironment(unsigned long id) : TUObject(id) {}

  long Init(void* heap);
  long Add(unsigned long domainId, unsigned char manager, unsigned char stackDomain,
           unsigned char heapDomain);
  long Remove(unsigned long domainId);
  long HasDomain(unsigned long domainId, unsigned char* member, unsigned char* manager);
};

// Offers an object the caller owns to another task, which becomes its owner by accepting it.
long TaskGiveObject(unsigned long objectId, unsigned long toTaskId);
long TaskAcceptObject(unsigned long objectId);
// Asks the scheduler to run that task next; -10011 when the id names no task.
long Yield(unsigned long taskId);
// Names the task that receives the caller's objects when it dies.
long SetBequeathId(unsigned long taskId);
// Blocks the caller for `delay` clock units: 0 returns at once, all ones blocks for good. Answers the
// send to the null port that does the waiting.
long Sleep(unsigned long delay);
long SleepTill(const TTime* until);
// The calling task's globals: its task world.
void* GetGlobals();

// The base of every object that runs as a task of its own. The world is copied byte for byte into
// the new task, so a world class must stay valid under such a copy: no pointers into itself made
// before the copy, no members that own memory through pointers.
class TUTaskWorld : public SingleObject {
 public:
  TUTaskWorld() = default;
  virtual ~TUTaskWorld();
  TUTaskWorld(const TUTaskWorld&) = delete;
  TUTaskWorld& operator=(const TUTaskWorld&) = delete;

  // Starts the world in a new task. With a port the creator waits (up to `rpcTimeout`) for the copy's
  // constructor and answers its result; without one it answers as soon as the task is started.
  long StartTask(unsigned char wantPort, unsigned char takeOwnership, unsigned long rpcTimeout,
                 unsigned long stackSize, unsigned long priority, unsigned long name,
                 unsigned long environmentId = 0);
  // The entry handed to the kernel: runs the copy at `data`.
  static void TaskEntryProc(void* data, unsigned long size, unsigned long taskId);

  bool IsRunningInOwnTask() const { return fRunningInOwnTask != 0; }
  TUPort* GetMyPort() { return &fPort; }
  TUTask* GetMyTask() { return &fTask; }

  // The size in bytes of the most derived world: what is copied.
  virtual unsigned long GetSizeOf() = 0;
  virtual long TaskConstructor();
  virtual void TaskDestructor();
  virtual void TaskMain() = 0;

 private:
  void TaskEntry(unsigned long size, unsigned long taskId);

  unsigned char fRunningInOwnTask = 0;
  unsigned char fTakeOwnership = 0;
  unsigned char fWantPort = 0;
  TUPort fPort;
  TUTask fTask;
};
