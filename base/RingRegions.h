// The ring discipline on offsets into a block of `size` bytes, shared by rings over this task's memory
// (base/RingBuffer.h) and shadow rings over another task's (base/ShadowRingBuffer.h): put = get is
// empty, put just before get (circularly) is full, so one byte always stays unused. Nothing here
// touches the bytes themselves.
#pragma once

// The one or two contiguous regions that can be read or written next, as offsets. The second, when its
// length is not 0, always starts at the block's start (offset 0).
struct SRingRegions {
  long first = 0;
  long firstLength = 0;
  long second = 0;
  long secondLength = 0;
};

// (put - from) and (get - put - 1), each modulo the size; 0 for a block of no bytes.
long RingDataCount(long from, long put, long size);
long RingFreeCount(long get, long put, long size);
// The data from `from` (the get or a read-ahead offset) up to put; both lengths 0 when they meet.
SRingRegions RingDataRegions(long from, long put, long size);
// The free space from put up to the byte before get; both lengths 0 when the ring is full.
SRingRegions RingFreeRegions(long get, long put, long size);
// An offset moved on by at most one lap, wrapped back into the block.
inline long RingWrapped(long offset, long size) {
  return offset >= size ? offset - size : offset;
}
// Moves `position` over the first region by up to its length, then over the second; answers the part
// of count that did not fit. A count below 1 is answered unchanged and moves nothing.
long RingAdvance(long& position, long count, const SRingRegions& regions, long size);
