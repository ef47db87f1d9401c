// The flash store's lookup cache: for recently found objects, where their directory entries are, so
// that a lookup by id and state skips the walk through the block directories. Set-associative: the
// set of an id is `ways` consecutive entries, and one round-robin index chooses the entry a new id
// replaces in any set. An entry with id 0 is empty.
#pragma once

#include <cstdint>
#include <vector>

struct SFlashStoreLookupCacheEntry {
  uint32_t id = 0;
  unsigned long offset = 0;  // the logical offset of the object's directory entry
  long state = 0;

  // The same id, and the same state or, asked for state 0, a visible state (3, 4 and 6 are the
  // visible states of a store in battery-backed memory). Inline: every lookup asks it of each way.
  bool Matches(uint32_t wantedId, long wantedState) const {
    if (id != wantedId) return false;
    if (state == wantedState) return true;
    return wantedState == 0 &&
           (state == 10 || state == 11 || state == 13 || state == 3 || state == 4 || state == 6);
  }
};

class TFlashStoreLookupCache {
 public:
  static constexpr unsigned long kWays = 8;

  long Init(unsigned long capacity);
  void Destroy();
  // The directory entry offset cached for (id, state); 0xFFFFFFFF when none.
  unsigned long Lookup(uint32_t id, long state) const;
  // The directory entry offset cached for the id in whatever state; 0xFFFFFFFF when none.
  unsigned long LookupAnyState(uint32_t id) const;
  void Add(uint32_t id, unsigned long offset, long state);
  void Forget(uint32_t id);
  void Change(uint32_t id, unsigned long offset, long state) {
    Forget(id);
    Add(id, offset, state);
  }
  void ForgetAll();
  // The first entry of an id's set.
  unsigned long SetStart(uint32_t id) const;

 private:
  std::vector<SFlashStoreLookupCacheEntry> fEntries;
  unsigned long fCapacity = 0;
  unsigned long fNext = 0;
  unsigned long fWays = 0;
};
