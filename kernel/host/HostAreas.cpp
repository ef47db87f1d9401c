// The kernel's page-level memory calls on the host: areas taken from the host allocator, kept in a
// list newest first. Each area's start is its block rounded up to a page, its end the start plus the
// size asked for. The list is locked, since the runtime base may ask from any thread.
#include "kernel/host/HostAreas.h"

#include <cstdlib>
#include <mutex>
#include <new>

#include "kernel/host/KernelErrors.h"

namespace {

constexpr size_t kAreaPage = 4096;

struct HostArea {
  void* block;
  VAddr start;
  VAddr end;
  HostArea* next;
};

HostArea* gHostAreas = nullptr;

std::mutex& HostAreasLock() {
  static std::mutex lock;
  return lock;
}

long NewArea(size_t size, VAddr* start, VAddr* end) {
  if (size > SIZE_MAX - kAreaPage) return kOSErrNoMemory;
  void* block = std::malloc(size + kAreaPage);
  auto* area = new (std::nothrow) HostArea;
  if (block == nullptr || area == nullptr) {
    std::free(block);
    delete area;
    return kOSErrNoMemory;
  }
  VAddr aligned = (reinterpret_cast<VAddr>(block) + kAreaPage - 1) & ~static_cast<VAddr>(kAreaPage - 1);
  *area = HostArea{block, aligned, aligned + size, nullptr};
  std::lock_guard<std::mutex> guard(HostAreasLock());
  area->next = gHostAreas;
  gHostAreas = area;
  *start = area->start;
  *end = area->end;
  return 0;
}

// The newest area holding the address (both ends included), or null; under the lock.
HostArea* AreaHolding(VAddr address, HostArea** previous = nullptr) {
  HostArea* before = nullptr;
  for (HostArea* area = gHostAreas; area != nullptr; before = area, area = area->next) {
    if (area->start <= address && address <= area->end) {
      if (previous != nullptr) *previous = before;
      return area;
    }
  }
  return nullptr;
}

}  // namespace

long NewStack(unsigned long, unsigned long size, unsigned long, unsigned long* top, unsigned long* base) {
  VAddr start = 0, end = 0;
  long result = NewArea(size, &start, &end);
  if (result != 0) return result;
  *base = start;
  *top = end;
  return 0;
}

long NewHeapArea(unsigned long, unsigned long, size_t size, unsigned long, VAddr* start, VAddr* end) {
  return NewArea(size, start, end);
}

long SetHeapLimits(VAddr start, VAddr end) {
  std::lock_guard<std::mutex> guard(HostAreasLock());
  HostArea* area = AreaHolding(start);
  return area != nullptr && end <= area->end ? 0 : kOSErrBadParameter;
}

long GetHeapAreaInfo(VAddr address, VAddr* start, VAddr* end) {
  std::lock_guard<std::mutex> guard(HostAreasLock());
  HostArea* area = AreaHolding(address);
  if (area == nullptr) return kOSErrBadParameter;
  *start = area->start;
  *end = area->end;
  return 0;
}

void FreePagedMem(VAddr address) {
  HostArea* area = nullptr;
  {
    std::lock_guard<std::mutex> guard(HostAreasLock());
    HostArea* previous = nullptr;
    area = AreaHolding(address, &previous);
    if (area == nullptr) return;
    (previous != nullptr ? previous->next : gHostAreas) = area->next;
  }
  std::free(area->block);
  delete area;
}

long LockHeapRange(VAddr, VAddr, unsigned long) {
  return 0;
}

long UnlockHeapRange(VAddr, VAddr) {
  return 0;
}

long LockStack(VAddr, VAddr) {
  return 0;
}

long UnlockStack(VAddr, VAddr) {
  return 0;
}

long SetRemoveRoutine(void*, long (*)(void*, VAddr*, VAddr*, bool), void*) {
  return 0;
}
