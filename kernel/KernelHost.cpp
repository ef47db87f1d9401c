// Host forms of the kernel calls used by the runtime base, for a process without kernel tasks. They
// keep bookkeeping only and never throw: the exception and memory code call them on their own paths.
#include "kernel/KernelHost.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "kernel/KernelErrors.h"

long MonitorThrowSWI(const char*, void*, void (*)(void*)) {
  return kOSErrNotATask;
}

namespace {

long gLastRebootError = 0;

// One area of paged memory: the host allocation and the aligned range handed out.
struct HostArea {
  void* allocation;
  VAddr start;
  VAddr end;
};

std::vector<HostArea>& Areas() {
  static std::vector<HostArea> areas;
  return areas;
}

std::mutex& AreasLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

long Reboot(long error, unsigned long, bool) {
  gLastRebootError = error;
  return Reset();
}

long LastRebootError() {
  return gLastRebootError;
}

long NewHeapArea(unsigned long, unsigned long, size_t size, unsigned long, VAddr* start, VAddr* end) {
  constexpr size_t kPage = 4096;
  if (size > SIZE_MAX - kPage) return kOSErrNoMemory;
  void* allocation = std::malloc(size + kPage);
  if (allocation == nullptr) return kOSErrNoMemory;
  VAddr aligned = (reinterpret_cast<VAddr>(allocation) + kPage - 1) & ~static_cast<VAddr>(kPage - 1);
  std::lock_guard<std::mutex> guard(AreasLock());
  Areas().push_back({allocation, aligned, aligned + size});
  *start = aligned;
  *end = aligned + size;
  return 0;
}

long SetHeapLimits(VAddr start, VAddr end) {
  std::lock_guard<std::mutex> guard(AreasLock());
  for (const HostArea& area : Areas()) {
    if (area.start <= start && start <= area.end && end <= area.end) return 0;
  }
  return kOSErrBadParameter;
}

long LockHeapRange(VAddr, VAddr, unsigned long) {
  return 0;
}

long UnlockHeapRange(VAddr, VAddr) {
  return 0;
}

void FreePagedMem(VAddr address) {
  std::lock_guard<std::mutex> guard(AreasLock());
  auto& areas = Areas();
  auto found = std::find_if(areas.begin(), areas.end(), [address](const HostArea& area) {
    return area.start <= address && address <= area.end;
  });
  if (found == areas.end()) return;
  std::free(found->allocation);
  areas.erase(found);
}

long GetHeapAreaInfo(VAddr address, VAddr* start, VAddr* end) {
  std::lock_guard<std::mutex> guard(AreasLock());
  for (const HostArea& area : Areas()) {
    if (area.start <= address && address <= area.end) {
      *start = area.start;
      *end = area.end;
      return 0;
    }
  }
  return kOSErrBadParameter;
}

long SetRemoveRoutine(void*, long (*)(void*, VAddr*, VAddr*, bool), void*) {
  return 0;
}

namespace {

std::vector<PersistentDBEntry>& MemoryObjects() {
  static std::vector<PersistentDBEntry> entries;
  return entries;
}

}  // namespace

void PersistentDBEntry::Init(PersistentDBEntry* entry, unsigned long name, unsigned long kind,
                             unsigned long index) {
  *entry = PersistentDBEntry{};
  entry->name = name;
  entry->kind = kind;
  entry->index = index;
}

bool MemObjManager::FindEntryByIndex(unsigned long kind, unsigned long index, PersistentDBEntry* entry) {
  std::lock_guard<std::mutex> guard(AreasLock());
  unsigned long seen = 0;
  for (const PersistentDBEntry& each : MemoryObjects()) {
    if (each.kind != kind) continue;
    if (seen++ == index) {
      *entry = each;
      return true;
    }
  }
  return false;
}

long MemObjManager::FindEntryByName(unsigned long kind, unsigned long name, PersistentDBEntry* entry) {
  std::lock_guard<std::mutex> guard(AreasLock());
  for (const PersistentDBEntry& each : MemoryObjects()) {
    if (each.kind == kind && each.name == name) {
      *entry = each;
      return 0;
    }
  }
  return kOSErrBadParameter;
}

long MemObjManager::RegisterEntryByName(unsigned long kind, const PersistentDBEntry* entry) {
  std::lock_guard<std::mutex> guard(AreasLock());
  for (const PersistentDBEntry& each : MemoryObjects())
    if (each.kind == kind && each.name == entry->name) return kOSErrBadParameter;
  PersistentDBEntry added = *entry;
  added.kind = kind;
  MemoryObjects().push_back(added);
  return 0;
}

long MemObjManager::DeregisterEntryByName(unsigned long kind, unsigned long name) {
  std::lock_guard<std::mutex> guard(AreasLock());
  auto& entries = MemoryObjects();
  auto found = std::find_if(entries.begin(), entries.end(), [&](const PersistentDBEntry& each) {
    return each.kind == kind && each.name == name;
  });
  if (found == entries.end()) return kOSErrBadParameter;
  entries.erase(found);
  return 0;
}

struct TULockingSemaphore::Lock {
  std::recursive_mutex mutex;
};

TULockingSemaphore::TULockingSemaphore() : fLock(nullptr) {}

TULockingSemaphore::~TULockingSemaphore() {
  delete fLock;
}

long TULockingSemaphore::Init() {
  if (fLock != nullptr) return 0;
  fLock = new (std::nothrow) Lock;
  return fLock == nullptr ? kOSErrNoMemory : 0;
}

long TULockingSemaphore::Acquire(unsigned long) {
  if (fLock == nullptr) return kOSErrBadParameter;
  fLock->mutex.lock();
  return 0;
}

long TULockingSemaphore::Release() {
  if (fLock == nullptr) return kOSErrBadParameter;
  fLock->mutex.unlock();
  return 0;
}

long MonitorDispatchSWI(unsigned long, long, void*) {
  return kOSErrNotATask;
}

TUMonitor::~TUMonitor() {
  if (fOwns && fId != 0) {
    long request = -1;
    MonitorDispatchSWI(fId, request, nullptr);
  }
}

long TUMonitor::Init(MonitorProcPtr, size_t, void*, unsigned long, bool, uint32_t, bool) {
  return kOSErrNotATask;
}

void TUMonitor::AdoptId(unsigned long id) {
  fId = id;
  fOwns = id != 0;
}

unsigned long TUMonitor::DetachId() {
  fOwns = false;
  return fId;
}
