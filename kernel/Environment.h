// Kernel domains and environments: the domain access word, the fault-monitor table, `TKDomain`,
// `TEnvironment` and their registry, the memory-architecture manager. On the desktop host a domain's
// range is bookkeeping only (`SetDomainRange`), so nothing here touches memory.
#pragma once

#include "kernel/KernelObjects.h"

// The domain access word: two bits per domain number n at bits 2n and 2n+1: 00 no access, 01 client,
// 11 manager. Domain number 15 is never handed out.
constexpr int kDomainNumberCount = 16;
constexpr unsigned long kDomainClientBits = 1;
constexpr unsigned long kDomainManagerBits = 3;

unsigned long DefaultDCR();
unsigned long AddClientToDCR(unsigned long dcr, long number);
unsigned long AddManagerToDCR(unsigned long dcr, long number);
unsigned long RemoveFromDCR(unsigned long dcr, long number);
// Marks `number` as manager and answers it when its bits were clear; else -1.
long GetSpecificDomainFromDCR(unsigned long& dcr, long number);
// Marks the lowest number from 0 to 14 whose bits are clear and answers it; -1 when none is left.
long NextAvailDomainInDCR(unsigned long& dcr);

// The fault monitor of each domain number: a monitor id and the domain's id.
struct FaultMonitorEntry {
  unsigned long monitorId = 0;
  unsigned long domainId = 0;
};
extern FaultMonitorEntry gFaultMonitorTable[kDomainNumberCount];
void RegisterFaultMonitor(long number, unsigned long domainId, unsigned long monitorId);
void DeregisterFaultMonitorByDomainNumber(long number);

// A named address range with a domain number; the number of a removed domain stays used.
class TKDomain : public TKernelObject {
 public:
  ~TKDomain() override;

  // -10063 when the range wraps, is not a multiple of 1 MB or overlaps a domain; -10064 when no number
  // is free. Marks the range.
  long Init(unsigned long faultMonitorId, unsigned long base, unsigned long size);
  // The same checks with the given number (-10006 when it is taken); the range is not marked.
  long InitWithDomainNumber(unsigned long faultMonitorId, unsigned long base, unsigned long size,
                            long number);
  void SetFaultMonitor(unsigned long monitorId);
  bool Intersects(unsigned long start, unsigned long end) const;

  unsigned long fFaultMonitorId = 0;
  unsigned long fBase = 0;
  unsigned long fSize = 0;
  long fDomainNumber = -1;
  TKDomain* fNextDomain = nullptr;

 private:
  long CheckRange(unsigned long base, unsigned long size) const;
};

// The domains a task may use, with a heap; tasks count their references.
class TEnvironment : public TKernelObject {
 public:
  ~TEnvironment() override;

  // The given heap, no stack or heap domain; enters the manager's list with the default access word.
  long Init(void* heap);
  void Add(const TKDomain* domain, unsigned char manager, unsigned char stackDomain,
           unsigned char heapDomain);
  void Remove(const TKDomain* domain);
  void HasDomain(const TKDomain* domain, unsigned char* member, unsigned char* manager) const;
  void IncrRefCount() { ++fRefCount; }
  // Answers true when the last reference of an environment already removed went.
  bool DecrRefCount() { return --fRefCount == 0 && fRemoved; }

  unsigned long fDomainAccess = 0;
  void* fHeap = nullptr;
  unsigned long fStackDomainId = 0;
  unsigned long fHeapDomainId = 0;
  long fRefCount = 0;
  bool fRemoved = false;
  TEnvironment* fNextEnvironment = nullptr;
};

// The registry of domains and environments; its access word records the domain numbers in use.
class TMemArchManager {
 public:
  void AddEnvironment(TEnvironment* environment);
  void RemoveEnvironment(TEnvironment* environment);
  long AddDomain(TKDomain* domain);
  long AddDomainWithDomainNumber(TKDomain* domain, long number);
  void RemoveDomain(TKDomain* domain);
  bool DomainRangeIsFree(unsigned long start, unsigned long end) const;

  TEnvironment* fEnvironments = nullptr;
  TKDomain* fDomains = nullptr;
  unsigned long fDomainsInUse = DefaultDCR();
};
extern TMemArchManager* gTheMemArchManager;
// Makes the manager and clears the fault-monitor table.
void InitMemArchCore();

// Flags of `AddDomainToEnvironment`.
constexpr unsigned long kDomainHeap = 1;
constexpr unsigned long kDomainStack = 2;
constexpr unsigned long kDomainManager = 4;

// The kernel sides of generic calls 35 to 39, on behalf of the calling task.
long SetEnvironment(unsigned long envId, unsigned long* oldEnvId);
long GetEnvironment(unsigned long* envId);
long AddDomainToEnvironment(unsigned long envId, unsigned long domainId, unsigned long flags);
long RemoveDomainFromEnvironment(unsigned long envId, unsigned long domainId);
long EnvironmentHasDomain(unsigned long envId, unsigned long domainId, unsigned char* member,
                          unsigned char* manager);
