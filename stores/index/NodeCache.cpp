// The node cache. Entries live one after the other in a relocatable block; their buffers are fixed
// blocks that stay with the entries. The change counter rises where a remembered buffer pointer may
// have gone stale: an eviction, forgetting, deleting or dirtying a node, an abort, a clear and the
// shrink at commit; a hit, taking an empty entry and growing leave it.
#include "stores/index/NodeCache.h"

#include "base/Exceptions.h"
#include "stores/Store.h"
#include "stores/StoreWrapper.h"
#include "stores/index/IndexNodes.h"
#include "stores/index/SoupIndex.h"

TNodeCache::TNodeCache() {
  fEntries = NewHandleClear(sizeof(SNodeCacheEntry) * kInitialEntries);
  fStoredForm = reinterpret_cast<uint8_t*>(NewPtr(kIndexNodeSize));
  if (fEntries != nullptr) {
    for (; fCount < kInitialEntries; fCount++) {
      uint8_t* buffer = reinterpret_cast<uint8_t*>(NewPtrClear(kIndexNodeSize));
      if (buffer == nullptr) break;
      Entries()[fCount].buffer = buffer;
    }
  }
  if (fEntries == nullptr || fStoredForm == nullptr || fCount < kInitialEntries) {
    Release();
    OutOfMemory();
  }
}

TNodeCache::~TNodeCache() {
  Release();
}

void TNodeCache::Release() {
  if (fEntries != nullptr) {
    for (long i = 0; i < fCount; i++)
      DisposPtr(reinterpret_cast<Ptr>(Entries()[i].buffer));
    DisposHandle(fEntries);
    fEntries = nullptr;
  }
  fCount = 0;
  if (fStoredForm != nullptr) DisposPtr(reinterpret_cast<Ptr>(fStoredForm));
  fStoredForm = nullptr;
}

void TNodeCache::Empty(SNodeCacheEntry* entry) {
  entry->nodeId = 0;
  entry->inUse = 0;
  entry->stamp = 0;
  entry->owner = nullptr;
  entry->isDirty = 0;
}

void TNodeCache::Take(SNodeCacheEntry* entry, TSoupIndex* index, unsigned long nodeId, bool isDuplicateNode,
                      bool isDirty) {
  entry->nodeId = nodeId;
  entry->isDuplicateNode = isDuplicateNode;
  entry->isDirty = isDirty;
  entry->stamp = ++fUseCount;
  entry->owner = index;
  entry->inUse = 1;
}

const SNodeCacheEntry* TNodeCache::EntryOf(const uint8_t* buffer) const {
  for (long i = 0; i < fCount; i++) {
    if (Entries()[i].buffer == buffer) return &Entries()[i];
  }
  return nullptr;
}

const SNodeCacheEntry* TNodeCache::EntryOfNode(unsigned long nodeId) const {
  for (long i = 0; i < fCount; i++) {
    if (Entries()[i].nodeId == nodeId) return &Entries()[i];
  }
  return nullptr;
}

bool TNodeCache::HoldsPath(const uint8_t* node, const uint8_t* dupNode) const {
  if (dupNode != nullptr) {
    const SNodeCacheEntry* entry = EntryOf(dupNode);
    if (entry == nullptr || entry->nodeId == 0 || !entry->isDuplicateNode) return false;
  }
  const SNodeCacheEntry* entry = EntryOf(node);
  for (int depth = 0;; depth++) {
    if (entry == nullptr || entry->nodeId == 0 || entry->isDuplicateNode ||
        entry->nodeId != NodeId(entry->buffer))
      return false;
    const unsigned long parentId = NodeParentId(entry->buffer);
    if (parentId == 0) return true;
    if (depth >= kMaxIndexDepth) return false;
    entry = EntryOfNode(parentId);
  }
}

void TNodeCache::ShrinkToCommitted() {
  SNodeCacheEntry* entries = Entries();
  // Without room to count children the last entries go, as they came.
  constexpr long kMostCounted = 64;
  long children[kMostCounted] = {};
  const bool counted = fCount <= kMostCounted;
  if (counted) {
    for (long i = 0; i < fCount; i++) {
      if (entries[i].nodeId == 0 || entries[i].isDuplicateNode) continue;
      const unsigned long parentId = NodeParentId(entries[i].buffer);
      for (long j = 0; parentId != 0 && j < fCount; j++) {
        if (j != i && entries[j].nodeId == parentId && !entries[j].isDuplicateNode) children[j]++;
      }
    }
  }
  while (fCount > kCommittedEntries) {
    long victim = fCount - 1;
    if (counted) {
      for (long i = 0; i < fCount; i++) {
        if (children[i] == 0 && (children[victim] != 0 || entries[i].stamp < entries[victim].stamp))
          victim = i;
      }
      // A kept node's parent may now be childless here.
      if (entries[victim].nodeId != 0 && !entries[victim].isDuplicateNode) {
        const unsigned long parentId = NodeParentId(entries[victim].buffer);
        for (long j = 0; parentId != 0 && j < fCount; j++) {
          if (j != victim && entries[j].nodeId == parentId && !entries[j].isDuplicateNode && children[j] > 0)
            children[j]--;
        }
      }
    }
    DisposPtr(reinterpret_cast<Ptr>(entries[victim].buffer));
    fCount--;
    entries[victim] = entries[fCount];
    if (counted) children[victim] = children[fCount];
  }
}

uint8_t* TNodeCache::FindNode(TSoupIndex* index, unsigned long nodeId) {
  if (nodeId == 0) return nullptr;
  for (long i = 0; i < fCount; i++) {
    SNodeCacheEntry* entry = &Entries()[i];
    if (entry->nodeId != nodeId) continue;
    entry->inUse = 1;
    entry->stamp = ++fUseCount;
    entry->owner = index;
    return entry->buffer;
  }
  return nullptr;
}

uint8_t* TNodeCache::RememberNode(TSoupIndex* index, unsigned long nodeId, long size, bool isDuplicateNode,
                                  bool isDirty) {
  // The last empty entry or, after it, the least recently stamped entry not in use.
  long candidate = -1;
  long lowestStamp = fUseCount + 1;
  for (long i = 0; i < fCount; i++) {
    SNodeCacheEntry* entry = &Entries()[i];
    if (entry->nodeId == 0) candidate = i;
    if (!entry->inUse && entry->stamp < lowestStamp) {
      lowestStamp = entry->stamp;
      candidate = i;
    }
  }
  // Below the size a commit keeps, the cache grows rather than evict a node: the indexes of one soup
  // take turns with it, and each finds its path from the root still there at its next change.
  if (candidate >= 0 && (Entries()[candidate].nodeId == 0 || fCount >= kCommittedEntries)) {
    SNodeCacheEntry* entry = &Entries()[candidate];
    // Taking an entry that held a node evicts it: pointers to its buffer go stale.
    if (entry->nodeId != 0) fChangeCount++;
    Take(entry, index, nodeId, isDuplicateNode, isDirty);
    return entry->buffer;
  }
  // Every entry is in use, or the cache is still small: one more.
  if (SetHandleSize(fEntries, sizeof(SNodeCacheEntry) * size_t(fCount + 1)) != 0) OutOfMemory();
  uint8_t* buffer = reinterpret_cast<uint8_t*>(NewPtrClear(Size(size)));
  if (buffer == nullptr) {
    SetHandleSize(fEntries, sizeof(SNodeCacheEntry) * size_t(fCount));
    OutOfMemory();
  }
  SNodeCacheEntry* entry = &Entries()[fCount++];
  *entry = SNodeCacheEntry{};
  entry->buffer = buffer;
  Take(entry, index, nodeId, isDuplicateNode, isDirty);
  return buffer;
}

void TNodeCache::ForgetNode(unsigned long nodeId) {
  if (nodeId == 0) return;
  for (long i = 0; i < fCount; i++) {
    SNodeCacheEntry* entry = &Entries()[i];
    if (entry->nodeId != nodeId) continue;
    Empty(entry);
    fChangeCount++;
  }
}

void TNodeCache::DirtyNode(const uint8_t* buffer) {
  for (long i = 0; i < fCount; i++) {
    SNodeCacheEntry* entry = &Entries()[i];
    if (entry->buffer != buffer) continue;
    entry->isDirty = 1;
    fChangeCount++;
    return;
  }
}

void TNodeCache::DeleteNode(unsigned long nodeId) {
  if (nodeId == 0) return;
  fSoundNodes.erase(nodeId);
  for (long i = 0; i < fCount; i++) {
    SNodeCacheEntry* entry = &Entries()[i];
    if (entry->nodeId != nodeId) continue;
    TSoupIndex* owner = entry->owner;
    Empty(entry);
    fChangeCount++;
    if (owner != nullptr) {
      long error = owner->Store()->DeleteObject(nodeId);
      if (error != 0) ThrowOSErr(error);
    }
    return;
  }
}

void TNodeCache::Reuse(TSoupIndex* index) {
  for (long i = 0; i < fCount; i++) {
    if (Entries()[i].owner == index) Entries()[i].inUse = 1;
  }
}

void TNodeCache::PinPath(const uint8_t* node, const uint8_t* dupNode) {
  SNodeCacheEntry* entries = Entries();
  const long count = fCount;
  // One pass finds the node (and the duplicate node); each pass after it finds the parent of the last.
  unsigned long parentId = 0;
  for (long i = 0; i < count; i++) {
    SNodeCacheEntry& entry = entries[i];
    if (entry.nodeId == 0) continue;
    if (entry.buffer == dupNode) entry.inUse = 1;
    if (entry.buffer == node) {
      entry.inUse = 1;
      parentId = NodeParentId(entry.buffer);
    }
  }
  for (int depth = 0; parentId != 0 && depth < kMaxIndexDepth; depth++) {
    const unsigned long id = parentId;
    parentId = 0;
    for (long i = 0; i < count; i++) {
      SNodeCacheEntry& entry = entries[i];
      if (entry.nodeId != id) continue;
      entry.inUse = 1;
      parentId = NodeParentId(entry.buffer);
      break;
    }
  }
}

void TNodeCache::Commit(TSoupIndex* index) {
  // The entries are locked only once a dirty one is written (writing may allocate); a commit with
  // nothing to write, as after every step of a walk, costs one pass over them.
  bool locked = false;
  SNodeCacheEntry* entries = Entries();
  bool othersInUse = false;
  for (long i = 0; i < fCount; i++) {
    SNodeCacheEntry* entry = &entries[i];
    if (entry->owner != index) {
      if (entry->inUse) othersInUse = true;
      continue;
    }
    if (entry->isDirty) {
      if (!locked) {
        HLock(fEntries);
        locked = true;
      }
      long size = 0;
      uint8_t* bytes = entry->buffer;
      if (entry->isDuplicateNode) {
        size = long(kIndexNodeSize) - DupFree(bytes);
      } else {
        size = NodeToStoredForm(bytes, fStoredForm);
        bytes = fStoredForm;
      }
      long error = index->Store()->ReplaceObject(entry->nodeId, reinterpret_cast<char*>(bytes), size);
      if (error != 0) {
        // The failing entry stays dirty and so in use; those written before it are clean.
        HUnlock(fEntries);
        ThrowOSErr(error);
      }
      NoteSound(entry->nodeId, index->InfoId(), size, entry->isDuplicateNode != 0);
      entry->isDirty = 0;
    }
    entry->inUse = 0;
  }
  if (!othersInUse && fCount > kCommittedEntries) {
    // Freeing may shrink the heap, which may move unlocked blocks.
    if (!locked) {
      HLock(fEntries);
      locked = true;
    }
    ShrinkToCommitted();
    HUnlock(fEntries);
    SetHandleSize(fEntries, sizeof(SNodeCacheEntry) * size_t(fCount));
    fChangeCount++;
    return;
  }
  if (locked) HUnlock(fEntries);
}

void TNodeCache::Abort(TSoupIndex* index) {
  for (long i = 0; i < fCount; i++) {
    SNodeCacheEntry* entry = &Entries()[i];
    if (entry->owner != index) continue;
    entry->nodeId = 0;
    entry->owner = nullptr;
    entry->isDirty = 0;
  }
  fChangeCount++;
}

void TNodeCache::Clear() {
  fSoundNodes.clear();
  for (long i = 0; i < fCount; i++) {
    SNodeCacheEntry* entry = &Entries()[i];
    entry->nodeId = 0;
    entry->isDirty = 0;
    entry->stamp = 0;
    entry->owner = nullptr;
  }
  fChangeCount++;
}

bool TNodeCache::IsKnownSound(unsigned long nodeId, unsigned long indexId, long size,
                              bool isDuplicateNode) const {
  auto found = fSoundNodes.find(nodeId);
  return found != fSoundNodes.end() && found->second.indexId == indexId && found->second.size == size &&
         found->second.isDuplicateNode == isDuplicateNode;
}

void TNodeCache::NoteSound(unsigned long nodeId, unsigned long indexId, long size, bool isDuplicateNode) {
  if (fSoundNodes.size() >= kMostSoundNodes && fSoundNodes.find(nodeId) == fSoundNodes.end())
    fSoundNodes.clear();
  fSoundNodes[nodeId] = SSoundNode{indexId, size, isDuplicateNode};
}
