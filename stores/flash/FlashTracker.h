// The transaction tracker: the ids of the objects that the open transaction changed, so that a commit
// visits only them. Past its capacity it overflows and the commit visits the whole store; while a
// change is in progress (or one failed midway) the commit does not trust it either.
#pragma once

#include <cstdint>
#include <vector>

class TFlashTracker {
 public:
  static constexpr uint32_t kRemoved = 0xFFFFFFFF;

  long Init(unsigned long capacity);
  void Deinit() { fIds.clear(); }
  void Add(uint32_t id);
  void Remove(uint32_t id);
  void Empty();
  void BeginChange() { ++fInProgress; }
  void EndChange() {
    if (fInProgress > 0) --fInProgress;
  }

  unsigned long Count() const { return fCount; }
  bool Overflowed() const { return fOverflow; }
  unsigned long InProgress() const { return fInProgress; }
  uint32_t At(unsigned long index) const { return fIds[index]; }
  // Whether a commit may visit only the tracked ids.
  bool Trusted() const { return !fOverflow && fInProgress == 0; }

 private:
  std::vector<uint32_t> fIds;
  unsigned long fCapacity = 0;
  unsigned long fCount = 0;
  bool fOverflow = false;
  unsigned long fInProgress = 0;
};
