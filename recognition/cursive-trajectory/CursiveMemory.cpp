// The cursive recognizer's allocator over the base's pointer blocks, and the field access of the
// recognition-control block. The control block is always read through `RCByte`, so a field that the
// block does not keep is never touched.
#include "recognition/cursive-trajectory/CursiveMemory.h"

#include "base/BigEndian.h"
#include "base/Memory.h"

namespace {

long gHWRAllocationErrors = 0;
long gHWRBlocksInUse = 0;
// Allocations still to pass before the one that fails; 0 when none is to fail.
long gHWRFailCountdown = 0;

bool IsRCField(unsigned long offset) {
  return offset <= 47 || (offset >= 144 && offset <= 187) || (offset >= 192 && offset <= 247) ||
         (offset >= 252 && offset <= 263);
}

}  // namespace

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

void* HWRMemoryAlloc(unsigned long size) {
  bool fail = size > kHWRMemoryMaxBlock;
  if (gHWRFailCountdown > 0 && --gHWRFailCountdown == 0) fail = true;
  void* block = fail ? nullptr : NewPtr(size == 0 ? 1 : size);
  if (block == nullptr) {
    ++gHWRAllocationErrors;
    return nullptr;
  }
  ++gHWRBlocksInUse;
  return block;
}

int HWRMemoryFree(void* block) {
  if (block != nullptr) {
    DisposPtr(static_cast<Ptr>(block));
    --gHWRBlocksInUse;
  }
  return 1;
}

long HWRAbs(long v) {
  return v < 0 ? -v : v;
}

long HWRMemoryAllocationErrors() {
  return gHWRAllocationErrors;
}
long HWRMemoryBlocksInUse() {
  return gHWRBlocksInUse;
}
void HWRMemoryFailAllocation(long n) {
  gHWRFailCountdown = n > 0 ? n : 0;
}
