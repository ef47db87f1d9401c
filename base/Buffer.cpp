// Position arithmetic shared by every kind of buffer. Offsets come from callers and may be anything;
// the sums saturate so that no target can wrap around.
#include "base/Buffer.h"

#include <climits>

namespace {

long SaturatingAdd(long a, long b) {
  long sum;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? LONG_MAX : LONG_MIN;
  return sum;
}

long SaturatingSubtract(long a, long b) {
  long difference;
  if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? LONG_MAX : LONG_MIN;
  return difference;
}

long Clamp(long value, long low, long high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

// Where `Hide(count, direction)` moves a window boundary: the boundary minus count (end) or plus count
// (start), clamped to [low, high].
long BufferHideTarget(long boundary, long count, int direction, long low, long high) {
  long target = direction == kHideEnd ? SaturatingSubtract(boundary, count) : SaturatingAdd(boundary, count);
  return Clamp(target, low, high);
}

}  // namespace

long BufferSeekTarget(long start, long position, long end, long offset, int whence) {
  long target;
  switch (whence) {
    case kSeekFromStart:
      target = SaturatingAdd(start, offset);
      break;
    case kSeekFromCurrent:
      target = SaturatingAdd(position, offset);
      break;
    case kSeekFromEnd:
      target = SaturatingSubtract(end, offset);
      break;
    default:
      target = position;
      break;
  }
  return Clamp(target, start, end);
}

long BufferSeek(long start, long& position, long end, long offset, int whence) {
  if (offset == 0) {
    if (whence == kSeekFromStart) {
      position = start;
    } else if (whence == kSeekFromEnd) {
      position = end;
    }
    return position - start;
  }
  position = BufferSeekTarget(start, position, end, offset, whence);
  return position - start;
}

long BufferHide(long& start, long& position, long& end, long count, int direction, long limit) {
  if (count == 0) return 0;
  if (direction == kHideEnd) {
    long target = BufferHideTarget(end, count, direction, start, limit);
    long moved = end - target;
    end = position = target;
    return moved;
  }
  if (direction == kHideStart) {
    long target = BufferHideTarget(start, count, direction, 0, end);
    long moved = target - start;
    start = position = target;
    return moved;
  }
  return 0;
}
