// Domains, environments and the memory-architecture manager. Domain numbers come from the manager's
// access word and are never given back, so a removed domain's number is not reused; the fault-monitor
// table is changed only inside the atomic section, since fault handling reads it.
#include "kernel/Environment.h"

#include <new>

#include "kernel/GenericCalls.h"
#include "kernel/Scheduler.h"
#include "kernel/Task.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/KernelErrors.h"

// Keeps track of which domains exist and which of them an environment may use, both as words with
// two bits per domain number. A new domain has its range checked against the listed ones, claims a
// number in the manager's word and enters its fault monitor under that number. Environments record
// access by number, not by pointer, so a domain needs its number before it is added to one.
// `InitMemArchCore` must run before domains are initialised; the calls at the end resolve ids to
// objects and work on those.
FaultMonitorEntry gFaultMonitorTable[kDomainNumberCount];
TMemArchManager* gTheMemArchManager = nullptr;

namespace {

constexpr unsigned long kMegabyteMask = 0xFFFFF;
constexpr unsigned long long kAddressSpaceEnd = 0x100000000ULL;
constexpr long kHighestHandedOutNumber = 14;
constexpr long kOSErrDomainRange = -10063;
constexpr long kOSErrNoDomainNumber = -10064;

unsigned long DomainBits(unsigned long dcr, long number) {
  return (dcr >> (2 * number)) & kDomainManagerBits;
}

// Clears both bits before setting, so a manager can be turned back into a client. A number out of
// range, such as the -1 of an unregistered domain, leaves the word as it was.
unsigned long SetDomainBits(unsigned long dcr, long number, unsigned long bits) {
  if (number < 0 || number >= kDomainNumberCount) return dcr;
  return (dcr & ~(kDomainManagerBits << (2 * number))) | (bits << (2 * number));
}

}  // namespace

// ----- The access word -----

unsigned long DefaultDCR() {
  // Numbers 0 and 1 as client give the word 5. The manager's in-use word starts from the same
  // value, so the search for a free number begins at 2.
  return AddClientToDCR(AddClientToDCR(0, 0), 1);
}

unsigned long AddClientToDCR(unsigned long dcr, long number) {
  return SetDomainBits(dcr, number, kDomainClientBits);
}

unsigned long AddManagerToDCR(unsigned long dcr, long number) {
  return SetDomainBits(dcr, number, kDomainManagerBits);
}

unsigned long RemoveFromDCR(unsigned long dcr, long number) {
  return SetDomainBits(dcr, number, 0);
}

// Claims with manager bits, but any nonzero pair counts as taken, so the client bits of 0 and 1
// block those numbers too. On -1 the word is unchanged.
long GetSpecificDomainFromDCR(unsigned long& dcr, long number) {
  if (number < 0 || number >= kDomainNumberCount || DomainBits(dcr, number) != 0) return -1;
  dcr = AddManagerToDCR(dcr, number);
  return number;
}

long NextAvailDomainInDCR(unsigned long& dcr) {
  for (long number = 0; number <= kHighestHandedOutNumber; ++number)
    if (DomainBits(dcr, number) == 0) return GetSpecificDomainFromDCR(dcr, number);
  return -1;
}

// ----- Fault monitors -----

void RegisterFaultMonitor(long number, unsigned long domainId, unsigned long monitorId) {
  if (number < 0 || number >= kDomainNumberCount) return;
  EnterAtomic();
  gFaultMonitorTable[number].domainId = domainId;
  // A monitor id of 0 keeps the monitor already entered for this number; only the domain id is
  // replaced.
  if (monitorId != 0) gFaultMonitorTable[number].monitorId = monitorId;
  ExitAtomic();
}

void DeregisterFaultMonitorByDomainNumber(long number) {
  if (number < 0 || number >= kDomainNumberCount) return;
  EnterAtomic();
  gFaultMonitorTable[number] = FaultMonitorEntry{};
  ExitAtomic();
}

// ----- TKDomain -----

TKDomain::~TKDomain() {
  // This comes before `RemoveDomain`, which resets the number to -1 and so would lose the table
  // index.
  if (fDomainNumber >= 0) DeregisterFaultMonitorByDomainNumber(fDomainNumber);
  ClearDomainRange(fBase, fSize, 0);
  if (gTheMemArchManager != nullptr) gTheMemArchManager->RemoveDomain(this);
  fDomainNumber = -1;
}

long TKDomain::CheckRange(unsigned long base, unsigned long size) const {
  // The range lives in a 32-bit address space: its last byte must not wrap past the end.
  unsigned long long last = static_cast<unsigned long long>(base) + size - 1;
  // The sum is made in 64 bits so that a wrap shows: base 0xFFF00000 with size 0x100000 ends at
  // 0xFFFFFFFF and passes, while size 0x200000 ends at 0x1000FFFFF and fails.
  if ((size == 0 && base == 0) || last >= kAddressSpaceEnd || (base & kMegabyteMask) != 0 ||
      (size & kMegabyteMask) != 0)
    return kOSErrDomainRange;
  if (gTheMemArchManager != nullptr && !gTheMemArchManager->DomainRangeIsFree(base, base + size))
    return kOSErrDomainRange;
  return 0;
}

long TKDomain::Init(unsigned long faultMonitorId, unsigned long base, unsigned long size) {
  if (long error = CheckRange(base, size); error != 0) return error;
  if (gTheMemArchManager == nullptr) return kOSErrNoDomainNumber;
  fBase = base;
  fSize = size;
  // The number has to be claimed first: both marking the range and registering the monitor use it.
  if (long error = gTheMemArchManager->AddDomain(this); error != 0) return error;
  SetDomainRange(base, size, static_cast<unsigned long>(fDomainNumber));
  SetFaultMonitor(faultMonitorId);
  return 0;
}

long TKDomain::InitWithDomainNumber(unsigned long faultMonitorId, unsigned long base, unsigned long size,
                                    long number) {
  if (long error = CheckRange(base, size); error != 0) return error;
  if (gTheMemArchManager == nullptr) return kOSErrBadParameter;
  fBase = base;
  fSize = size;
  // Fails when the number is taken. The boot claims 2 this way, after which `AddDomain` hands out
  // 3 to 14.
  if (long error = gTheMemArchManager->AddDomainWithDomainNumber(this, number); error != 0) return error;
  SetFaultMonitor(faultMonitorId);
  return 0;
}

void TKDomain::SetFaultMonitor(unsigned long monitorId) {
  fFaultMonitorId = monitorId;
  // The table gets a copy of `fId`, so the domain needs its object id before it is initialised;
  // the boot enters it in the object table first.
  RegisterFaultMonitor(fDomainNumber, fId, monitorId);
}

bool TKDomain::Intersects(unsigned long start, unsigned long end) const {
  // The end is exclusive, so neighbours do not overlap: a domain from 0x100000 of size 0x100000
  // does not intersect a range starting at 0x200000.
  return fBase < end && fBase + fSize > start;
}

// ----- TEnvironment -----

TEnvironment::~TEnvironment() {
  if (gTheMemArchManager != nullptr) gTheMemArchManager->RemoveEnvironment(this);
  fRemoved = true;
}

long TEnvironment::Init(void* heap) {
  fHeap = heap;
  fStackDomainId = 0;
  fHeapDomainId = 0;
  fRefCount = 0;
  fDomainAccess = DefaultDCR();
  if (gTheMemArchManager != nullptr) gTheMemArchManager->AddEnvironment(this);
  return 0;
}

void TEnvironment::Add(const TKDomain* domain, unsigned char manager, unsigned char stackDomain,
                       unsigned char heapDomain) {
  // Adding a domain again replaces its access, so a manager added as client loses the manager
  // right. Starting from 5, number 2 gives 0x15 as client and 0x35 as manager.
  fDomainAccess = manager != 0 ? AddManagerToDCR(fDomainAccess, domain->fDomainNumber)
                               : AddClientToDCR(fDomainAccess, domain->fDomainNumber);
  if (stackDomain != 0) fStackDomainId = domain->fId;
  if (heapDomain != 0) fHeapDomainId = domain->fId;
}

void TEnvironment::Remove(const TKDomain* domain) {
  fDomainAccess = RemoveFromDCR(fDomainAccess, domain->fDomainNumber);
}

void TEnvironment::HasDomain(const TKDomain* domain, unsigned char* member, unsigned char* manager) const {
  // The test keeps -1 from becoming a negative shift; a domain without a number is reported as
  // neither member nor manager.
  unsigned long bits = domain->fDomainNumber >= 0 ? DomainBits(fDomainAccess, domain->fDomainNumber) : 0;
  if (member != nullptr) *member = bits == kDomainClientBits || bits == kDomainManagerBits;
  if (manager != nullptr) *manager = bits == kDomainManagerBits;
}

// ----- TMemArchManager -----

void TMemArchManager::AddEnvironment(TEnvironment* environment) {
  // An environment may be entered only once: adding the list's head again would link it to itself
  // and a walk might never end.
  environment->fNextEnvironment = fEnvironments;
  fEnvironments = environment;
}

// An environment that was never entered, such as the boot's temporary one, is not found and the
// list stays as it is.
void TMemArchManager::RemoveEnvironment(TEnvironment* environment) {
  for (TEnvironment** link = &fEnvironments; *link != nullptr; link = &(*link)->fNextEnvironment) {
    if (*link == environment) {
      *link = environment->fNextEnvironment;
      environment->fNextEnvironment = nullptr;
      return;
    }
  }
}

long TMemArchManager::AddDomain(TKDomain* domain) {
  long number = NextAvailDomainInDCR(fDomainsInUse);
  if (number < 0) return kOSErrNoDomainNumber;
  domain->fDomainNumber = number;
  domain->fNextDomain = fDomains;
  fDomains = domain;
  return 0;
}

long TMemArchManager::AddDomainWithDomainNumber(TKDomain* domain, long number) {
  if (GetSpecificDomainFromDCR(fDomainsInUse, number) < 0) return kOSErrBadParameter;
  domain->fDomainNumber = number;
  domain->fNextDomain = fDomains;
  fDomains = domain;
  return 0;
}

void TMemArchManager::RemoveDomain(TKDomain* domain) {
  for (TKDomain** link = &fDomains; *link != nullptr; link = &(*link)->fNextDomain) {
    if (*link == domain) {
      *link = domain->fNextDomain;
      domain->fNextDomain = nullptr;
      break;
    }
  }
  // The bits in `fDomainsInUse` stay set on purpose: environments may still hold access bits for
  // this number, and a new domain under it would inherit that access.
  domain->fDomainNumber = -1;
}

bool TMemArchManager::DomainRangeIsFree(unsigned long start, unsigned long end) const {
  for (const TKDomain* domain = fDomains; domain != nullptr; domain = domain->fNextDomain)
    if (domain->Intersects(start, end)) return false;
  return true;
}

void InitMemArchCore() {
  // Domains and environments on the old manager's list are not carried over, so this belongs
  // before the kernel domain and environment are made.
  delete gTheMemArchManager;
  gTheMemArchManager = new TMemArchManager;
  for (FaultMonitorEntry& entry : gFaultMonitorTable)
    entry = FaultMonitorEntry{};
}

// ----- Generic calls 35 to 39 -----

long SetEnvironment(unsigned long envId, unsigned long* oldEnvId) {
  TEnvironment* environment = nullptr;
  if (ConvertIdToObj(kEnvironmentType, envId, &environment) != 0) return kOSErrBadObjectId;
  TTask* task = gCurrentTask.load();
  if (task == nullptr) return kOSErrNotATask;
  TEnvironment* old = task->fEnvironment;
  if (oldEnvId != nullptr) *oldEnvId = old != nullptr ? old->fId : 0;
  // Setting the environment the task already has lowers the count and raises it again, leaving it
  // unchanged.
  if (old != nullptr) old->DecrRefCount();
  task->fEnvironment = environment;
  environment->IncrRefCount();
  return 0;
}

long GetEnvironment(unsigned long* envId) {
  TTask* task = gCurrentTask.load();
  if (task == nullptr) return kOSErrNotATask;
  *envId = task->fEnvironment != nullptr ? task->fEnvironment->fId : 0;
  return 0;
}

long AddDomainToEnvironment(unsigned long envId, unsigned long domainId, unsigned long flags) {
  TEnvironment* environment = nullptr;
  TKDomain* domain = nullptr;
  if (ConvertIdToObj(kEnvironmentType, envId, &environment) != 0 ||
      ConvertIdToObj(kDomainType, domainId, &domain) != 0)
    return kOSErrBadParameter;
  // Each flag becomes 0 or 1 on its own: flags 5 adds the domain as manager and heap domain, flags
  // 0 as a plain client.
  environment->Add(domain, (flags & kDomainManager) != 0, (flags & kDomainStack) != 0,
                   (flags & kDomainHeap) != 0);
  return 0;
}

long RemoveDomainFromEnvironment(unsigned long envId, unsigned long domainId) {
  TEnvironment* environment = nullptr;
  TKDomain* domain = nullptr;
  if (ConvertIdToObj(kEnvironmentType, envId, &environment) != 0 ||
      ConvertIdToObj(kDomainType, domainId, &domain) != 0)
    return kOSErrBadParameter;
  // Only this environment's access goes; the domain stays registered and keeps its number.
  environment->Remove(domain);
  return 0;
}

long EnvironmentHasDomain(unsigned long envId, unsigned long domainId, unsigned char* member,
                          unsigned char* manager) {
  TEnvironment* environment = nullptr;
  TKDomain* domain = nullptr;
  if (ConvertIdToObj(kEnvironmentType, envId, &environment) != 0 ||
      ConvertIdToObj(kDomainType, domainId, &domain) != 0)
    return kOSErrBadObjectId;
  // Either result pointer may be null when the caller wants just the other; neither is written
  // when an id fails to convert.
  environment->HasDomain(domain, member, manager);
  return 0;
}
