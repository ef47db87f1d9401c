/*
 * Keeps changed ids in an array of fixed size, where removal leaves a hole and emptying only
 * resets the counters.
 */
#include "stores/flash/FlashTracker.h"

long TFlashTracker::Init(unsigned long capacity) {
  fCapacity = capacity;
  fIds.assign(capacity, kRemoved);
  Empty();
  return 0;
}

void TFlashTracker::Add(uint32_t id) {
  if (fOverflow) return;
  fIds[fCount++] = id;
  // With capacity 8 the eighth id is stored but already sets the overflow, so a ninth is never
  // written.
  if (fCount >= fCapacity) fOverflow = true;
}

void TFlashTracker::Remove(uint32_t id) {
  for (unsigned long i = 0; i < fCount; ++i) {
    if (fIds[i] == id) {
      fIds[i] = kRemoved;
      return;
    }
  }
}

void TFlashTracker::Empty() {
  fCount = 0;
  fOverflow = false;
  fInProgress = 0;
}
