// The cursive recognizer's allocator over the memory manager's handles, and the field access of the
// recognition-control block. The control block is always read through `RCByte`, so a field that the
// block does not keep is never touched.
//
// A recognizer handle's data:
//   0-7   the handle itself (host pointer), written when the handle is locked
//   8...  the user's bytes
#include "recognition/cursive-trajectory/CursiveMemory.h"

#include <cstring>

#include "base/BigEndian.h"
#include "recognition/cursive-trajectory/LowTypes.h"

namespace cursive_memory_cpp {
namespace {

long gQuilHandlesInUse = 0;
// Allocations still to pass before the one that fails; 0 when none is to fail.
long gQuilFailCountdown = 0;

bool IsRCField(unsigned long offset) {
  return offset <= 47 || (offset >= 144 && offset <= 187) || (offset >= 192 && offset <= 247) ||
         (offset >= 252 && offset <= 263);
}

}  // namespace
}  // namespace cursive_memory_cpp

using namespace cursive_memory_cpp;

uint8_t* RCByte(rc_type* rc, unsigned long offset) {
  if (rc == nullptr || !IsRCField(offset)) return nullptr;
  return rc->bytes + offset;
}

unsigned short RCGetH(rc_type* rc, unsigned long offset) {
  const uint8_t* field = RCByte(rc, offset);
  if (field == nullptr) return 0;
  return static_cast<unsigned short>(field[0] << 8 | field[1]);
}

void RCSetH(rc_type* rc, unsigned long offset, long value) {
  uint8_t* field = RCByte(rc, offset);
  if (field != nullptr) WriteBig16(field, value);
}

Handle HWRMemoryAllocHandle(unsigned long size) {
  if (size > kHWRMemoryMaxBlock) return nullptr;
  bool fail = gQuilFailCountdown > 0 && --gQuilFailCountdown == 0;
  Handle handle = fail ? nullptr : NewHandle(static_cast<Size>(size + kQuilPrefixSize));
  if (handle == nullptr) {
    ++gRecMemErrCount;
    return nullptr;
  }
  SetHandleName(handle, kQuilHandleTag);
  ++gQuilHandlesInUse;
  return handle;
}

void* HWRMemoryLockHandle(Handle handle) {
  if (handle == nullptr || GetHandleSize(handle) < static_cast<Size>(kQuilPrefixSize)) return nullptr;
  Ptr data = HLock(handle);
  if (data == nullptr) return nullptr;
  std::memcpy(data, &handle, sizeof(Handle));
  return data + kQuilPrefixSize;
}

int HWRMemoryUnlockHandle(Handle handle) {
  if (handle != nullptr) HUnlock(handle);
  return 1;
}

int HWRMemoryFreeHandle(Handle handle) {
  if (handle != nullptr) {
    DisposHandle(handle);
    --gQuilHandlesInUse;
  }
  return 1;
}

void* GetQuilPtr(Handle handle) {
  if (handle == nullptr || *handle == nullptr) return nullptr;
  if (GetHandleSize(handle) < static_cast<Size>(kQuilPrefixSize)) return nullptr;
  return *handle + kQuilPrefixSize;
}

void* HWRMemoryAlloc(unsigned long size) {
  Handle handle = HWRMemoryAllocHandle(size);
  if (handle == nullptr) return nullptr;
  void* block = HWRMemoryLockHandle(handle);
  if (block == nullptr) HWRMemoryFreeHandle(handle);
  return block;
}

int HWRMemoryFree(void* block) {
  if (block != nullptr) {
    Handle handle;
    std::memcpy(&handle, static_cast<char*>(block) - kQuilPrefixSize, sizeof(Handle));
    HWRMemoryUnlockHandle(handle);
    HWRMemoryFreeHandle(handle);
  }
  return 1;
}

long HWRAbs(long v) {
  return v < 0 ? -v : v;
}

int AllocXrdata(xrdata_type* xrdata, long n) {
  if (xrdata == nullptr) return 1;
  *xrdata = xrdata_type{};
  if (n <= 0 || n > kXrMaxElements) return 1;
  void* block = HWRMemoryAlloc(static_cast<unsigned long>(n) * sizeof(xrd_el_type));
  if (block == nullptr) return 1;
  std::memset(block, 0, static_cast<size_t>(n) * sizeof(xrd_el_type));
  xrdata->xrd = static_cast<xrd_el_type*>(block);
  xrdata->size = n;
  return 0;
}

void FreeXrdata(xrdata_type* xrdata) {
  if (xrdata == nullptr) return;
  HWRMemoryFree(xrdata->xrd);
  *xrdata = xrdata_type{};
}

long HWRMemoryAllocationErrors() {
  return static_cast<long>(gRecMemErrCount);
}
long HWRMemoryBlocksInUse() {
  return gQuilHandlesInUse;
}
void HWRMemoryFailAllocation(long n) {
  gQuilFailCountdown = n > 0 ? n : 0;
}
