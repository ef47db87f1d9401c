// The services of the cursive recognizer's binding that the trajectory analysis calls: its allocator
// (`HWRMemoryAlloc`, blocks that never move, at most 300,000 bytes each) and the recognition-control
// block `rc_type` with its 16-bit big-endian fields. Nothing here throws; failures answer null.
#pragma once

#include <cstddef>
#include <cstdint>

// The recognition-control block: 268 bytes whose fields are 16-bit big-endian values at their logical
// offsets (the byte at an offset is the high byte, the next one the low byte). Only offsets 0-47,
// 144-187, 192-247 and 252-263 are fields; `RCByte` answers null for any other.
struct rc_type {
  uint8_t bytes[268];
};

constexpr unsigned long kRCBlockSize = sizeof(rc_type);

// The address of the 2-byte field at a logical offset, or null when the offset is not a field.
uint8_t* RCByte(rc_type* rc, unsigned long offset);
// The 16-bit field at an offset as unsigned ((high << 8) | low); 0 for an offset that is no field.
unsigned short RCGetH(rc_type* rc, unsigned long offset);
// Writes the 16-bit field at an offset, high byte first; nothing for an offset that is no field.
void RCSetH(rc_type* rc, unsigned long offset, long value);

// The largest block `HWRMemoryAlloc` hands out.
constexpr unsigned long kHWRMemoryMaxBlock = 300000;

// A block of `size` bytes that stays at one address until freed, its contents not cleared; null when
// the size exceeds 300,000 bytes or no memory is left, which also counts an allocation error.
void* HWRMemoryAlloc(unsigned long size);
// Frees a block of `HWRMemoryAlloc` (null is allowed); returns 1.
int HWRMemoryFree(void* block);
long HWRAbs(long v);

// The recognizer's allocation-error counter.
long HWRMemoryAllocationErrors();
// Blocks handed out and not yet freed (for the tests' leak checks).
long HWRMemoryBlocksInUse();
// Test seam: the n-th allocation from now fails as if memory had run out (n = 1: the next one);
// 0 lets every allocation through again.
void HWRMemoryFailAllocation(long n);
