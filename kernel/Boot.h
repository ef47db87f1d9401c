// The kernel boot: `OsBoot` builds the kernel from nothing on the calling host thread and runs the
// task world until the run ends. The boot is a chain of tasks, each starting the next and ending:
// 'user' (domains and environments), 'ksrv' (the protocol registry, the name server, the package
// manager, the loader), 'drvl' (events) and finally 'main', which enters the embedding host's code.
#pragma once

#include <cstdint>

#include "kernel/Ports.h"
#include "kernel/UserTasks.h"

using BootTaskEntry = void (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t);

// Where an embedding host plugs in (none by default): the main task's body, called with the main
// task's own arguments (globals, data size, own id); and a procedure the kernel-services task calls
// after starting its services.
extern TaskEntryProcPtr gHostUserMain;
extern void (*gHostKernelServicesTask)();
// The package manager's start, installed by the packages subsystem; without it `InitializePackageManager`
// starts a bare application world 'pckm'.
extern long (*gPackageManagerStart)(unsigned long environmentId);

extern unsigned long gMainCPUType;
extern unsigned long gMainCPUClockSpeed;
extern unsigned long gKernelDomainId;
extern TSharedMemMsg gOverflowDetectMsg;

// Boots and runs the kernel; returns after the run has ended.
void OsBoot();

// The steps of the boot, also offered one by one (the memory-object database: kernel/MemObjects.h).
void InitCPUGlobals();
void InitKernelDomainAndEnvironment();
void InitGlobalWorld();
void StartTime();
void RestartTimerOverflowDetect(void* argument, Int64* due);

// Task bodies of the boot chain.
void UserBoot(uintptr_t, uintptr_t, uintptr_t, uintptr_t);
void InitialKSRVTask(void* globals, unsigned long dataSize, unsigned long ownId);
void UserMain(void* globals, unsigned long dataSize, unsigned long ownId);

// Starts the package manager in the environment; 0 or the world's error.
long InitializePackageManager(unsigned long environmentId);

// The kernel environment the boot made, or null before the boot.
class TEnvironment;
TEnvironment* KernelEnvironment();
