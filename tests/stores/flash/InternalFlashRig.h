// The internal flash started over a host flash in memory (4 MB: 32 blocks, the first reserved, one
// spare), for tests that run the flash store on it under power cuts: each store erase rotates a block
// with the spare. Kept apart from the flash store's headers, whose names clash with the kernel's.
#pragma once

#include <memory>
#include <vector>

class TFlash;

class InternalFlashRig {
 public:
  // Over a copy of `bytes`, an existing flash; over erased memory, a new one, when empty.
  explicit InternalFlashRig(std::vector<char> bytes = {});
  ~InternalFlashRig();
  InternalFlashRig(const InternalFlashRig&) = delete;
  InternalFlashRig& operator=(const InternalFlashRig&) = delete;

  TFlash* Flash();
  // Words written and erases, counted by the backing; from the cut-th on nothing is applied.
  long Events() const;
  void CutAt(long events);
  std::vector<char> Take();

  // The flash's windows, mapped once before any rig starts, and the sections cleared afterwards.
  static void MapWindows();
  static void UnmapWindows();

 private:
  struct Parts;
  std::unique_ptr<Parts> fParts;
};
