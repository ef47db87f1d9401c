// The kernel boot. `OsBoot` runs its steps as if inside a task (a temporary boot task record with its
// own globals), so that the object manager and the kernel's allocations find a caller and a heap; the
// boot task is never entered in the object table and is released when the run has ended.
#include "kernel/Boot.h"

#include <cstring>

#include "base/ClassRegistry.h"
#include "base/EventCollector.h"
#include "base/Exceptions.h"
#include "base/HeapSetup.h"
#include "base/Random.h"
#include "kernel/AppWorld.h"
#include "kernel/Environment.h"
#include "kernel/Events.h"
#include "kernel/KernelHost.h"
#include "kernel/KernelObjects.h"
#include "kernel/MemObjects.h"
#include "kernel/Monitors.h"
#include "kernel/NameServer.h"
#include "kernel/ObjectManager.h"
#include "kernel/RealTimeClock.h"
#include "kernel/Scheduler.h"
#include "kernel/SystemCalls.h"
#include "kernel/Task.h"
#include "kernel/Timers.h"
#include "kernel/UserPorts.h"
#include "kernel/UserSemaphores.h"
#include "kernel/UserTasks.h"
#include "kernel/UserTime.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/HostTasks.h"
#include "kernel/host/KernelErrors.h"
#include "kernel/host/Reboot.h"

TaskEntryProcPtr gHostUserMain = nullptr;
void (*gHostKernelServicesTask)() = nullptr;
long (*gPackageManagerStart)(unsigned long environmentId) = nullptr;
unsigned long gMainCPUType = 0;
unsigned long gMainCPUClockSpeed = 0;
unsigned long gKernelDomainId = 0;
TSharedMemMsg gOverflowDetectMsg;

namespace {

constexpr unsigned long kBootTaskPriority = 21;
constexpr unsigned long kUserBootStack = 2048;
constexpr unsigned long kUserBootPriority = 20;
constexpr unsigned long kServicesStack = 26624;
constexpr unsigned long kServicesPriority = 10;
constexpr unsigned long kWorldStack = 6000;
constexpr unsigned long kWorldPriority = 10;
constexpr unsigned long kOverflowDetectUnits = 0xD2F0000;  // 60 seconds
constexpr long kKernelDomainNumber = 2;
constexpr unsigned long kCPUType1Speed = 1310720;
constexpr unsigned long kCPUType2Speed = 1630745;

TEnvironment* gKernelEnvironment = nullptr;

// A task made through the object manager on behalf of the current task (the boot runs as the idle
// task): its third argument is its own id.
TTask* NewBootTask(BootTaskEntry entry, unsigned long stackSize, unsigned long priority, unsigned long name) {
  ObjectMessage message{};
  message.words[0] = kCreateTaskLength;
  message.words[2] = kObjectKindTask;
  message.words[4] = reinterpret_cast<uintptr_t>(entry);
  message.words[5] = stackSize;
  message.words[7] = priority;
  message.words[8] = name;
  message.words[9] = gKernelEnvironment->fId;
  if (gTheObjectManager->MonitorProc(kObjectCreate, &message) != 0) return nullptr;
  return static_cast<TTask*>(gObjectTable->Get(message.words[0]));
}

// The idle task's entry until the run replaces it with the host's idle loop.
void IdleBootEntry(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {}

unsigned long IdleTaskId() {
  return gIdleTask != nullptr ? gIdleTask->fId : 0;
}

// The environment of that name in the memory-object database, or 0 when it has none.
unsigned long EnvironmentNamed(unsigned long name) {
  unsigned long id = 0;
  return MemObjManager::FindEnvironmentId(name, &id) == 0 ? id : 0;
}

// The loader world: initialises events and starts the main task in its own environment, then dies.
class TLoader : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(TLoader); }
  void TheMain() override {
    InitEvents();
    TUTask main;
    if (main.Init(UserMain, kServicesStack, 0, nullptr, kServicesPriority, AEventCode("main")) == 0) {
      main.Start();
      main.DetachId();
    }
    SetBequeathId(IdleTaskId());
    TaskKillSelf();
  }
};

}  // namespace

TEnvironment* KernelEnvironment() {
  return gKernelEnvironment;
}

void InitCPUGlobals() {
  gMainCPUType = LowLevelGetCPUType();
  if (gMainCPUType == 1)
    gMainCPUClockSpeed = kCPUType1Speed;
  else if (gMainCPUType == 2)
    gMainCPUClockSpeed = kCPUType2Speed;
  else if (gMainCPUType == 3)
    gMainCPUClockSpeed = GetCPUClockSpeed();
}

void InitKernelDomainAndEnvironment() {
  gKernelEnvironment = new TEnvironment;
  gKernelEnvironment->Init(gKernelHeap);
  unsigned long environmentId = gObjectTable->Add(gKernelEnvironment, kEnvironmentType, kOwnedBySelf);
  auto* domain = new TKDomain;
  unsigned long domainId = gObjectTable->Add(domain, kDomainType, kOwnedBySelf);
  DomainInfo info{};
  MemObjManager::GetDomainInfoByName(AEventCode("krnl"), &info);
  domain->InitWithDomainNumber(0, info.base, info.size, kKernelDomainNumber);
  gKernelEnvironment->Add(domain, 0, 0, 0);
  MemObjManager::RegisterDomainId(AEventCode("krnl"), domainId);
  MemObjManager::RegisterEnvironmentId(AEventCode("krnl"), environmentId);
  gKernelDomainId = domainId;
}

void InitGlobalWorld() {
  gSchedule = false;
  gKernelScheduler = new TScheduler;
  gBlockedOnMemory = TTaskQueue();
  // The copy-task and deferred-send queues, and the null port (well-known object 1).
  InitPorts();
  InitObjectManager(gKernelEnvironment);
}

void StartTime() {
  gTimerInterruptCount = 0;
  gTimerEngine->Start();
  gTimerEngine->QueueTimer(&gOverflowDetectMsg, kOverflowDetectUnits, nullptr, RestartTimerOverflowDetect);
}

void RestartTimerOverflowDetect(void*, Int64*) {
  // The host's clock needs no update; the check comes again in a minute.
  gTimerEngine->QueueTimer(&gOverflowDetectMsg, kOverflowDetectUnits, nullptr, RestartTimerOverflowDetect);
}

void OsBoot() {
  // 1. A temporary boot task, so that the steps below run as if inside a task.
  TEnvironment bootEnvironment;
  uintptr_t bootGlobals[kTaskGlobalsWords] = {};
  TTask bootTask;
  bootTask.fPriority = kBootTaskPriority;
  bootTask.fEnvironment = &bootEnvironment;
  bootTask.fGlobals = bootGlobals + kTaskGlobalsWords;
  gCurrentTask = &bootTask;
  gCurrentTaskId = 0;
  gCurrentGlobals = bootGlobals + kTaskGlobalsWords;
  InitializeExceptionGlobals(gCurrentGlobals - 1);
  // The runtime base's kernel handles and monitor calls reach this kernel from now on.
  InstallKernelCalls();

  // 2. The memory-object database and the kernel heap.
  if (!InitMemObjDatabase(GetRamSize()) || InitHostKernelHeap() == nullptr) {
    Reboot(kOSErrNoMemory, 0, false);
    return;
  }
  bootEnvironment.fHeap = gKernelHeap;
  bootGlobals[kTaskGlobalsWords - 4] = reinterpret_cast<uintptr_t>(gKernelHeap);

  // 3 and 4. The processor, the object tables, the memory architecture, the kernel domain and
  // environment.
  InitCPUGlobals();
  gObjectTable = new TObjectTable;
  gObjectTable->Init();
  gTheMemArchObjTbl = new TObjectTable;
  gTheMemArchObjTbl->Init();
  InitMemArchCore();
  InitKernelDomainAndEnvironment();

  // 5. The global world, time, the user-level handles and the idle task.
  EnterFIQAtomic();
  InitGlobalWorld();
  InitTime();
  InitRealTimeClock();
  UserInit();
  auto* idle = new TTask;
  unsigned long idleId = gObjectTable->Add(idle, kTaskType, kOwnedBySelf);
  idle->Init(IdleBootEntry, 0, reinterpret_cast<void*>(idleId), 0, 0, AEventCode("idle"), gKernelEnvironment);
  gIdleTask = idle;

  // 6. The idle task becomes current; the first user task.
  gCurrentTask = idle;
  SwapInGlobals(idle);
  TTask* user = NewBootTask(UserBoot, kUserBootStack, kUserBootPriority, AEventCode("user"));

  // 7. The timer engine with the overflow check, run-time accounting, the time slice; then the run.
  StartTime();
  gCountTaskTime = true;
  StopScheduler();
  StartScheduler();
  ExitFIQAtomic();
  InstallHostKernelHooks();
  gHostKernel.alarmIsHousekeeping = [] {
    TSharedMemMsg* head = gTimerEngine->Head();
    return head == &gOverflowDetectMsg && gTimerEngine->Next(head) == nullptr;
  };
  if (user != nullptr) {
    EnterAtomic();
    ScheduleTask(user);
    ExitAtomic();
  }
  HostRunTasks(idle);

  // 8. The boot records go.
  gTimerEngine->Remove(&gOverflowDetectMsg);
  gHostKernel.alarmIsHousekeeping = nullptr;
  bootTask.fEnvironment = nullptr;
}

// ----- The boot chain -----

void UserBoot(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  TULockingSemaphore::StaticInit();
  TURdWrSemaphore::StaticInit();
  InitDomainsAndEnvironments();
  gOSIsRunning = true;
  VeltorSrand(GetMachineRandomSeed(TURealTimeAlarm::Time().ConvertTo(kSeconds)));
  if (unsigned long services = EnvironmentNamed(AEventCode("ksrv")); services != 0) {
    TUTask task;
    if (task.Init(InitialKSRVTask, kServicesStack, 0, nullptr, kServicesPriority, AEventCode("ksrv"),
                  services) == 0) {
      task.Start();
      task.DetachId();
    }
  }
  SetBequeathId(IdleTaskId());
}

void InitialKSRVTask(void*, unsigned long, unsigned long) {
  StartupProtocolRegistry();
  InitNameServer();
  if (unsigned long protectedId = EnvironmentNamed(AEventCode("prot")); protectedId != 0)
    InitializePackageManager(protectedId);
  if (unsigned long userId = EnvironmentNamed(AEventCode("user")); userId != 0) {
    TLoader loader;
    loader.Init(AEventCode("drvl"), 1, kWorldStack, kWorldPriority, userId);
  }
  if (gHostKernelServicesTask != nullptr) gHostKernelServicesTask();
  SetBequeathId(IdleTaskId());
}

void UserMain(void* globals, unsigned long dataSize, unsigned long ownId) {
  if (gHostUserMain != nullptr) gHostUserMain(globals, dataSize, ownId);
}

long InitializePackageManager(unsigned long environmentId) {
  if (gPackageManagerStart != nullptr) return gPackageManagerStart(environmentId);
  // Until the packages subsystem installs its own, the package manager is a world without handlers.
  TAppWorld world;
  return world.Init(AEventCode("pckm"), 1, kWorldStack, kWorldPriority, environmentId);
}
