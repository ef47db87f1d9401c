// Where the flash store's objects are, kept in memory: for each id, the logical offsets of directory
// entries that may point at one of its headers. It is rebuilt from the block directories when a store
// is mounted and when a block is compacted, and told of every directory entry the store adds, so that
// it names every entry a walk of the directories could reach. It may name more (entries since zapped,
// entries of another id after a failed write): a lookup checks every entry it names on the flash, and
// drops the ones that can never point at an object again. Nothing of it is written to the flash.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

class TFlashObjectIndex {
 public:
  enum EState : int {
    kStale = 0,     // to be built from the directories before its next use
    kBuilt = 1,     // names every reachable entry
    kUnusable = 2,  // the directories could not be read whole: lookups walk them until the next mount
  };

  EState State() const { return fState; }
  bool IsBuilt() const { return fState == kBuilt; }
  // Forgets everything; the next use builds it again.
  void MarkStale();
  void MarkBuilt() { fState = kBuilt; }
  void MarkUnusable();
  // Forgets everything and sizes the table of blocks (of 2^`blockShift` bytes each).
  void Reset(unsigned long blockCount, unsigned long blockShift);

  // Notes a directory entry at `entryOffset` (in logical block `block`) that may point at `id`.
  void Add(uint32_t id, unsigned long entryOffset, unsigned long block);
  // The entry offsets noted for `id`; null when none. (An emptied list stays until its block is
  // forgotten, so that what `Find` answered stays valid while entries are dropped from it.)
  std::vector<uint32_t>* Find(uint32_t id);
  // Forgets every entry of `block`.
  void ForgetBlock(unsigned long block);
  // Forgets one noted entry (by its position in what `Find` answered); the last takes its place.
  static void Drop(std::vector<uint32_t>& offsets, unsigned long position);
  // Forgets the entry at `entryOffset` noted for `id`.
  void Forget(uint32_t id, unsigned long entryOffset);
  // The ids with at least one noted entry.
  unsigned long IdCount() const { return fById.size(); }

 private:
  EState fState = kStale;
  unsigned long fBlockShift = 0;
  std::unordered_map<uint32_t, std::vector<uint32_t>> fById;
  // The ids noted in each block (with repeats): what forgetting a block visits.
  std::vector<std::vector<uint32_t>> fIdsByBlock;
};
