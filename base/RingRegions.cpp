// Counts, regions and advancing for the ring discipline, all on offsets into the block.
#include "base/RingRegions.h"

#include <algorithm>

// The region functions split data or free space where it passes the block's end, and RingAdvance
// walks such a split to move an offset. Offsets must already lie within 0 to size - 1, because at
// most one wrap is applied.
long RingDataCount(long from, long put, long size) {
  if (size == 0) return 0;
  long count = put - from;
  return count < 0 ? count + size : count;
}

long RingFreeCount(long get, long put, long size) {
  if (size == 0) return 0;
  // With size 8, get 2 and put 5 this is -4, wrapped to 4 free bytes; an empty ring gives -1,
  // wrapped to size - 1.
  long count = get - put - 1;
  return count < 0 ? count + size : count;
}

SRingRegions RingDataRegions(long from, long put, long size) {
  SRingRegions regions;
  regions.first = from;
  if (put == from) return regions;
  if (put > from) {
    regions.firstLength = put - from;
  } else {
    regions.firstLength = size - from;
    regions.secondLength = put;
  }
  return regions;
}

SRingRegions RingFreeRegions(long get, long put, long size) {
  SRingRegions regions;
  regions.first = put;
  if (RingFreeCount(get, put, size) == 0) return regions;
  if (get > put) {
    regions.firstLength = get - put - 1;
  } else if (get == 0) {
    regions.firstLength = size - put - 1;  // the block's last byte stays free
  } else {
    regions.firstLength = size - put;
    // Get is at least 1 here; at exactly 1 the second region is empty.
    regions.secondLength = get - 1;
  }
  return regions;
}

long RingAdvance(long& position, long count, const SRingRegions& regions, long size) {
  if (count < 1) return count;
  long step = std::min(count, regions.firstLength);
  // Using up a first region that ends at the block's end wraps position to 0, where the second
  // region starts.
  position = RingWrapped(position + step, size);
  count -= step;
  step = std::min(count, regions.secondLength);
  position = RingWrapped(position + step, size);
  return count - step;
}
