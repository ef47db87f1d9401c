/*
 * Keeps two tables in step: entry offsets by id, which lookups use, and ids by block, which lets
 * one block be forgotten without a search of all ids. `Add` does nothing until the state is
 * `kBuilt`, so a rebuild has to call `MarkBuilt` before it adds entries.
 */
#include "stores/flash/FlashObjectIndex.h"

#include <algorithm>

void TFlashObjectIndex::MarkStale() {
  fById.clear();
  for (std::vector<uint32_t>& ids : fIdsByBlock)
    ids.clear();
  // An unusable index stays so here; `Reset` makes it stale again.
  if (fState != kUnusable) fState = kStale;
}

void TFlashObjectIndex::MarkUnusable() {
  fById.clear();
  for (std::vector<uint32_t>& ids : fIdsByBlock)
    ids.clear();
  fState = kUnusable;
}

void TFlashObjectIndex::Reset(unsigned long blockCount, unsigned long blockShift) {
  fById.clear();
  fIdsByBlock.assign(blockCount, {});
  fBlockShift = blockShift;
  fState = kStale;
}

void TFlashObjectIndex::Add(uint32_t id, unsigned long entryOffset, unsigned long block) {
  if (fState != kBuilt || block >= fIdsByBlock.size()) return;
  // An offset noted twice only costs a second check.
  fById[id].push_back(static_cast<uint32_t>(entryOffset));
  fIdsByBlock[block].push_back(id);
}

std::vector<uint32_t>* TFlashObjectIndex::Find(uint32_t id) {
  auto found = fById.find(id);
  return found == fById.end() || found->second.empty() ? nullptr : &found->second;
}

void TFlashObjectIndex::ForgetBlock(unsigned long block) {
  if (block >= fIdsByBlock.size()) return;
  for (uint32_t id : fIdsByBlock[block]) {
    auto found = fById.find(id);
    if (found == fById.end()) continue;
    std::vector<uint32_t>& offsets = found->second;
    // The block follows from the offset: with a shift of 16, 0x2A010 lies in block 2.
    std::erase_if(offsets, [&](uint32_t offset) { return (offset >> fBlockShift) == block; });
    // Erasing the list invalidates a pointer that `Find` returned for this id.
    if (offsets.empty()) fById.erase(found);
  }
  fIdsByBlock[block].clear();
}

void TFlashObjectIndex::Drop(std::vector<uint32_t>& offsets, unsigned long position) {
  if (position >= offsets.size()) return;
  offsets[position] = offsets.back();
  offsets.pop_back();
}

void TFlashObjectIndex::Forget(uint32_t id, unsigned long entryOffset) {
  std::vector<uint32_t>* offsets = Find(id);
  if (offsets == nullptr) return;
  // The position stays put after a drop, since the former last offset now stands there and must be
  // checked too.
  for (unsigned long position = 0; position < offsets->size();) {
    if ((*offsets)[position] == entryOffset)
      Drop(*offsets, position);
    else
      ++position;
  }
}
