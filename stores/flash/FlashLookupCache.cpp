/*
 * Maps an id to one set of consecutive entries and searches only that set. `Add`, `Forget` and
 * both lookups share `SetStart`, so they agree on where an id may be. Before `Init` and after
 * `Destroy` lookups miss and changes do nothing.
 */
#include "stores/flash/FlashLookupCache.h"

#include "base/RomBugs.h"
#include "stores/flash/FlashStoreLayout.h"

// The capacity must be a power of two, since `SetStart` uses it as a mask.
long TFlashStoreLookupCache::Init(unsigned long capacity) {
  fCapacity = capacity;
  fNext = 0;
  fWays = kWays;
  fEntries.assign(capacity, SFlashStoreLookupCacheEntry());
  return 0;
}

void TFlashStoreLookupCache::Destroy() {
  fEntries.clear();
  fCapacity = 0;
}

unsigned long TFlashStoreLookupCache::SetStart(uint32_t id) const {
  unsigned long slot = HashPSSID(id) & (fCapacity - 1);
  // The handheld ROM clears only the bit of value `ways`, so that sets overlap; within the 64 entries
  // of 8 ways that the store uses, every set still lies inside the array.
  if (!RomBugFixed()) return slot & ~fWays;
  // With 64 entries and 8 ways, slot 45 starts its set at 40; the ROM's form above gives 37.
  return slot & ~(fWays - 1);
}

unsigned long TFlashStoreLookupCache::Lookup(uint32_t id, long state) const {
  if (fWays == 0 || fCapacity == 0) return 0xFFFFFFFF;
  unsigned long start = SetStart(id);
  for (unsigned long i = start; i < start + fWays && i < fCapacity; ++i)
    if (fEntries[i].Matches(id, state)) return fEntries[i].offset;
  return 0xFFFFFFFF;
}

unsigned long TFlashStoreLookupCache::LookupAnyState(uint32_t id) const {
  if (fWays == 0 || fCapacity == 0) return 0xFFFFFFFF;
  unsigned long start = SetStart(id);
  for (unsigned long i = start; i < start + fWays && i < fCapacity; ++i)
    if (fEntries[i].id == id) return fEntries[i].offset;
  return 0xFFFFFFFF;
}

void TFlashStoreLookupCache::Add(uint32_t id, unsigned long offset, long state) {
  if (fWays == 0 || fCapacity == 0) return;
  unsigned long start = SetStart(id);
  for (unsigned long i = start; i < start + fWays && i < fCapacity; ++i) {
    if (fEntries[i].Matches(id, state)) {
      fEntries[i].offset = offset;
      return;
    }
  }
  // The victim is chosen by turn alone, even if another entry of the set is empty.
  unsigned long slot = start + fNext;
  if (slot < fCapacity) fEntries[slot] = {id, offset, state};
  fNext = (fNext + 1) & (fWays - 1);
}

// Goes through the whole set, because one id may be cached once for each of several states.
void TFlashStoreLookupCache::Forget(uint32_t id) {
  if (fWays == 0 || fCapacity == 0) return;
  unsigned long start = SetStart(id);
  for (unsigned long i = start; i < start + fWays && i < fCapacity; ++i) {
    if (fEntries[i].id == id) {
      fEntries[i].id = 0;
      fEntries[i].offset = 0;
    }
  }
}

void TFlashStoreLookupCache::ForgetAll() {
  for (SFlashStoreLookupCacheEntry& entry : fEntries)
    entry = SFlashStoreLookupCacheEntry();
}
