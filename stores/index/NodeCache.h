// The node cache of one store's index B-trees, shared by all its indexes: every node an index
// operation touches is pinned in a buffer here until the operation commits (changed nodes written
// back) or aborts (changes dropped). Buffers are allocated once and never move, so a pointer to one
// stays good while its entry keeps the node; the change counter tells holders of such pointers when
// they may have gone stale. No lock of its own: one task uses it at a time.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "base/Memory.h"

class TSoupIndex;

struct SNodeCacheEntry {
  unsigned long nodeId;  // 0 = empty
  uint8_t* buffer;       // 512 bytes, the node's working form; stays with the entry
  uint8_t isDuplicateNode;
  uint8_t isDirty;  // a dirty entry is in use
  uint8_t inUse;    // touched by the current operation of some index: never evicted
  long stamp;       // the use counter at the last use, for least-recently-used eviction
  TSoupIndex* owner;
};

class TNodeCache {
 public:
  static constexpr long kInitialEntries = 3;
  // `Commit` shrinks a grown cache back to this many entries when no other index holds one in use.
  static constexpr long kCommittedEntries = 8;

  // Three empty entries with their buffers; "evt.ex.outofmem" -10007 when memory runs out.
  TNodeCache();
  ~TNodeCache();
  TNodeCache(const TNodeCache&) = delete;
  TNodeCache& operator=(const TNodeCache&) = delete;

  // The cached node's buffer (in use, stamped, owned by index), or null.
  uint8_t* FindNode(TSoupIndex* index, unsigned long nodeId);
  // A buffer for a node that is not cached: an empty entry or the least recently used one not in use,
  // else a new entry.
  uint8_t* RememberNode(TSoupIndex* index, unsigned long nodeId, long size, bool isDuplicateNode,
                        bool isDirty);
  // Empties every entry of the node.
  void ForgetNode(unsigned long nodeId);
  void DirtyNode(const uint8_t* buffer);
  // Empties the node's first entry and deletes its store object; nothing when it is not cached.
  void DeleteNode(unsigned long nodeId);
  // Pins the entries of index again.
  void Reuse(TSoupIndex* index);
  // Pins again only what a remembered position steps from: node, its parents up to the root, and
  // dupNode unless null. The other nodes of its index may then be evicted instead of the cache growing.
  void PinPath(const uint8_t* node, const uint8_t* dupNode);
  // Writes back the dirty entries of index and unpins them; shrinks a grown cache.
  void Commit(TSoupIndex* index);
  // Empties the entries of index and drops their changes.
  void Abort(TSoupIndex* index);
  // Empties every entry and forgets which nodes are known to be sound.
  void Clear();

  // Whether the node's stored form, of size bytes, is one this cache wrote for the index (by its info
  // id) or one read and checked since: reading it again need not check it. A store abort clears them
  // with the entries; a deleted node is forgotten.
  bool IsKnownSound(unsigned long nodeId, unsigned long indexId, long size, bool isDuplicateNode) const;
  void NoteSound(unsigned long nodeId, unsigned long indexId, long size, bool isDuplicateNode);
  // At most this many nodes are remembered as sound; past it they are all forgotten and checked again.
  static constexpr size_t kMostSoundNodes = 65536;

  long EntryCount() const { return fCount; }
  long ChangeCount() const { return fChangeCount; }
  const SNodeCacheEntry* Entry(long i) const { return &Entries()[i]; }
  // The entry whose buffer this is, or null. Valid until the next call that may grow or shrink.
  const SNodeCacheEntry* EntryOf(const uint8_t* buffer) const;
  // Whether a remembered position is still good after a change: node is cached as the node its bytes
  // name, so is every parent up to the root (a step climbs through them), and dupNode, unless null, is
  // a cached duplicate node. The caller knows no node's bytes changed meanwhile, only which are cached.
  bool HoldsPath(const uint8_t* node, const uint8_t* dupNode) const;

 private:
  SNodeCacheEntry* Entries() const { return reinterpret_cast<SNodeCacheEntry*>(*fEntries); }
  // Frees every buffer and the entries.
  void Release();
  void Empty(SNodeCacheEntry* entry);
  void Take(SNodeCacheEntry* entry, TSoupIndex* index, unsigned long nodeId, bool isDuplicateNode,
            bool isDirty);
  // The entry holding the node, or null.
  const SNodeCacheEntry* EntryOfNode(unsigned long nodeId) const;
  // Frees entries down to kCommittedEntries, least recently used first but never a node whose child
  // stays, so the path a walk stands on is kept whole.
  void ShrinkToCommitted();

  long fCount = 0;
  Handle fEntries = nullptr;
  long fUseCount = 0;
  long fChangeCount = 0;
  // Where `Commit` builds a node's stored form.
  uint8_t* fStoredForm = nullptr;
  struct SSoundNode {
    unsigned long indexId;
    long size;
    bool isDuplicateNode;
  };
  std::unordered_map<unsigned long, SSoundNode> fSoundNodes;
};
