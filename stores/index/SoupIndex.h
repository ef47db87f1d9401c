// The index of one soup on one store: a B-tree of key fields kept as store objects (an info object,
// nodes and duplicate nodes) and read through the store wrapper's node cache. This file gives the
// class, the key comparison, the info object, the reading and writing of nodes and the operations on
// key fields and duplicate nodes. Every index operation uses shared work buffers, so one runs at a
// time on any index of any store. Store errors are thrown as "evt.ex.fr.store"; nodes and info
// objects read from a store are checked before a byte of them is used, a damaged one giving -48022.
#pragma once

#include <cstdint>

#include "objects/SortTables.h"
#include "stores/index/IndexKeys.h"
#include "stores/index/IndexNodes.h"
#include "stores/index/NodeCache.h"

class TStoreWrapper;
class TStore;

// A remembered position in an index: the node's cache buffer and the slot of the key reached, whether
// that key field holds a data list, and the duplicate node holding the current data item (null while
// the item lies inside the key field). Good only while the node cache's change counter stays as it was
// when the state was made.
struct IndexState {
  uint8_t* node = nullptr;
  long slot = 0;
  uint8_t isDataList = 0;
  uint8_t* dupNode = nullptr;
};

// A stop test of `Search`: non-zero stops the walk at the entry (key, data).
using IndexStopTest = long (*)(const SKey& key, const SKey& data, void* refCon);

// What an index and the soup layer's union index both offer.
class TAbstractSoupIndex {
 public:
  virtual ~TAbstractSoupIndex() = default;

  // Results: 0 an entry was found or reached, 2 the key or entry is not in the index (for `Find`, the
  // next greater key is answered), 3 no such entry. Outputs may be null.
  virtual long Find(const SKey& key, SKey* foundKey, SKey* foundData, bool exactKey) = 0;
  virtual long First(SKey* foundKey, SKey* foundData) = 0;
  virtual long Last(SKey* foundKey, SKey* foundData) = 0;
  // mode 0: the key's next item, else the next key's first; 1: the next key's first; 2: the key's
  // next item only.
  virtual long Next(const SKey& key, const SKey& data, long mode, SKey* nextKey, SKey* nextData) = 0;
  virtual long Prior(const SKey& key, const SKey& data, bool skipDuplicates, SKey* priorKey,
                     SKey* priorData) = 0;
  // The last entry whose key is at most key (less than key when strict): 0 when that key is the one
  // sought, 2 when it is a lesser one, 3 when there is none.
  long FindPrior(const SKey& key, SKey* foundKey, SKey* foundData, bool exactKey, bool strict);
};

class TSoupIndex : public TAbstractSoupIndex {
 public:
  using KeyCompareFn = long (TSoupIndex::*)(const SKey&, const SKey&) const;

  // Sizes of the fixed key and data types (0 for variable ones) and compare functions, by type.
  static const int16_t fKeySizes[kKeyTypeCount];
  static const KeyCompareFn fKeyCompareFns[kKeyTypeCount];
  // Work buffers of one key field each, shared by all indexes.
  static uint8_t theKeyField[kIndexNodeSize];
  static uint8_t savedKey[kIndexNodeSize];
  static uint8_t leafKey[kIndexNodeSize];

  TSoupIndex() = default;
  ~TSoupIndex() override = default;

  // Opens the index described by the info object; a store error or an unusable description is thrown.
  void Init(TStoreWrapper* storeWrapper, unsigned long infoId, const TSortingTable* sortTable);
  // Sets the description's root to 0 and node size to 512, clears the reserved bytes, and makes a new
  // 28-byte info object from it; answers its id.
  static unsigned long Create(TStoreWrapper* storeWrapper, IndexInfo* info);
  // Writes the description over the first min(size, 28) bytes of the info object, whose size never
  // changes.
  static void WriteInfo(TStoreWrapper* storeWrapper, unsigned long infoId, const IndexInfo& info);
  // Reads min(size, 28) bytes of the info object over the description (`descending` cleared first
  // when the object has 28 bytes or fewer). Answers the store's code, or -48022 for a description
  // that cannot be served (nothing is changed then); never throws.
  long ReadInfo();

  // Compares with the key type's function, negated for a descending index.
  long CompareKeys(const SKey& a, const SKey& b) const;
  long CompareData(const SKey& a, const SKey& b) const { return (this->*fDataCompare)(a, b); }

  long StringKeyCompare(const SKey& a, const SKey& b) const;
  long LongKeyCompare(const SKey& a, const SKey& b) const;
  long CharacterKeyCompare(const SKey& a, const SKey& b) const;
  long DoubleKeyCompare(const SKey& a, const SKey& b) const;
  long ASCIIKeyCompare(const SKey& a, const SKey& b) const;
  long RawKeyCompare(const SKey& a, const SKey& b) const;
  long MultiKeyCompare(const SKey& a, const SKey& b) const;

  // Nodes through the node cache. `ReadANode` and `ReadADupNode` check what they read from the store
  // before it reaches a cache buffer.
  uint8_t* ReadANode(unsigned long nodeId, unsigned long parentId);
  uint8_t* ReadADupNode(unsigned long nodeId);
  uint8_t* NewNode();
  uint8_t* NewDupNode();
  void UpdateNode(const uint8_t* node);
  void UpdateDupNode(const uint8_t* node);
  void ChangeNode(const uint8_t*) {}
  // Drops the node from the cache and deletes its store object (only when it is cached).
  void DeleteNode(unsigned long nodeId);
  // The index's bytes in its store: the info object and every node and duplicate node.
  long TotalSize();

  // Key fields.
  long kfSizeOfKey(const uint8_t* key) const;
  long kfSizeOfData(const uint8_t* data) const;
  uint8_t* kfFirstDataAdr(uint8_t* field) const;
  // The item after item (the first when item is null) into *next; false when no item lies there.
  bool kfNextDataAdr(uint8_t* field, uint8_t* item, uint8_t** next) const;
  uint8_t* kfLastDataAdr(uint8_t* field) const;
  long kfDupCount(const uint8_t* field) const;
  void kfSetDupCount(uint8_t* field, long count) const;
  uint32_t kfNextDupID(const uint8_t* field) const;
  void kfSetNextDupID(uint8_t* field, uint32_t id) const;
  // Kind 01: opens room at `at` for the padded item; the field's buffer must have that room.
  void kfInsertData(uint8_t* field, uint8_t* at, const SKey& data) const;
  void kfDeleteData(uint8_t* field, uint8_t* item) const;
  void kfReplaceFirstData(uint8_t* field, const SKey& data) const;
  // The item equal to data by the data compare, or null; *previous gets the item before it (null for
  // the first).
  uint8_t* kfFindDataAdr(uint8_t* field, const SKey& data, uint8_t** previous) const;
  // A kind-00 field of the key and the data (which may be null); -48022 over the size limit, or for a
  // key or data item whose length byte exceeds 78.
  void kfAssembleKeyField(uint8_t* field, const SKey& key, const SKey* data) const;
  // True when field holds, byte for byte, what kfAssembleKeyField(field, key, &data) would write: a
  // kind-00 field (never a data list) of the key and the data, padding included.
  bool kfHoldsAssembled(const uint8_t* field, const SKey& key, const SKey& data) const;
  void kfDisassembleKeyField(const uint8_t* field, SKey* key, SKey* data) const;
  void kfConvertKeyField(int kind, uint8_t* field) const;
  // The key of a field as an `SKey`.
  void KeyOfField(const uint8_t* field, SKey* key) const;

  // Binary search of the field's key in the node: true with *slot the equal key's slot, else false
  // with *slot the insertion slot; *childId the child id in front of *slot.
  bool KeyInNode(const uint8_t* field, uint8_t* node, uint32_t* childId, long* slot) const;

  // Duplicate nodes.
  uint8_t* FirstDupDataAdr(uint8_t* node) const;
  bool NextDupDataAdr(uint8_t* node, uint8_t* item, uint8_t** next) const;
  bool AppendDupData(uint8_t* node, const SKey& data) const;
  bool PrependDupData(uint8_t* node, const SKey& data) const;
  // Closes the item's room; true when the node held that one item.
  bool DeleteDupData(uint8_t* node, uint8_t* item) const;
  uint8_t* FindDupDataAdr(uint8_t* node, const SKey& data, uint8_t** previous) const;
  // The last data item of the key: of the last node of its duplicate chain, else of the field.
  uint8_t* LastDupDataAdr(uint8_t* field);
  // The last node of the key's duplicate chain, or null.
  uint8_t* LastDupNode(uint8_t* field);
  // Throws -48022 when the key's duplicate chain comes back on itself. Reads only each node's next id
  // (from the cache when it holds the node), so that a long chain does not fill the cache; a forward
  // step from a field into its chain checks it once, and then follows it node by node.
  void CheckDupChain(uint8_t* field);

  // Opening and the root.
  // After the store aborted its transaction: drops this index's cache entries and reads the info
  // object again; answers the store's code.
  long StoreAborted();
  // The root's buffer; with create, an empty tree gets a new root first. Null for an empty tree.
  uint8_t* ReadRootNode(bool create);
  void SetRootNode(unsigned long nodeId);
  void CreateFirstRoot();

  // Frees every node and duplicate node of the tree and records it empty; the info object stays.
  void Destroy();

  // Lookups.
  long Find(const SKey& key, SKey* foundKey, SKey* foundData, bool exactKey) override;
  long First(SKey* foundKey, SKey* foundData) override;
  long Last(SKey* foundKey, SKey* foundData) override;
  long Next(const SKey& key, const SKey& data, long mode, SKey* nextKey, SKey* nextData) override;
  long Prior(const SKey& key, const SKey& data, bool skipDuplicates, SKey* priorKey,
             SKey* priorData) override;

  // Search primitives on working buffers; node and slot are the position reached. A descent or climb
  // longer than any valid tree, or a duplicate chain that loops, is damage (-48022).
  bool Search(uint8_t* field, uint8_t** node, long* slot);
  bool FindNextKey(uint8_t* field, uint8_t** node, long* slot);
  bool FindPriorKey(uint8_t* field, uint8_t** node, long* slot);
  bool FindFirstKey(uint8_t* field, uint8_t** node, long* slot);
  bool FindLastKey(uint8_t* field, uint8_t** node, long* slot);
  // 1 a key after (before) the field's key was reached, 0 none, -1 the field's key is absent and its
  // neighbour was reached.
  long SearchNext(uint8_t* field, uint8_t** node, long* slot);
  long SearchPrior(uint8_t* field, uint8_t** node, long* slot);
  // 1 the key's next (previous) item replaced the field's data, 0 the item was the last (first), -1
  // the key or the item is not in the index.
  long SearchNextDup(uint8_t* field, uint8_t** node, long* slot, uint8_t** dupNode);
  long SearchPriorDup(uint8_t* field, uint8_t** node, long* slot, uint8_t** dupNode);

  // Walks the entries from (key, data), or from the first entry when key is null, and answers the first
  // one that stopTest accepts; the start entry given by key is never offered.
  long Search(bool forward, const SKey* key, const SKey* data, IndexStopTest stopTest, void* refCon,
              SKey* foundKey, SKey* foundData);

  // Positions. The field holds the current key and data and receives the ones reached; the nodes
  // touched stay pinned for the caller to commit.
  long FindAndGetState(uint8_t* field, IndexState* state);
  long FindLastAndGetState(uint8_t* field, IndexState* state);
  long FindPriorAndGetState(uint8_t* field, bool strict, IndexState* state);
  long MoveAndGetState(bool forward, long mode, uint8_t* field, IndexState* state);
  // The step from state without a search; the state must still be good.
  long MoveUsingState(bool forward, long mode, uint8_t* field, IndexState* state);
  // A forward step from a good state to the next key of the same leaf, as `MoveUsingState` would take
  // it: true with the field and state moved; false, with nothing changed, where the step needs more
  // (the key's other items, another node). It reads no node and pins nothing.
  bool NextKeyInLeaf(long mode, uint8_t* field, IndexState* state);

  // Updates. `Add` commits and on failure aborts this index's cache entries; `AddInTransaction`
  // leaves its nodes pinned and dirty for the caller (committing only when 33 entries are cached).
  // Failures: -48022 for a field over the size limit, 1 for an entry already present or a second data
  // item without duplicates, 2 from `Delete` for a present key without the data item.
  long Add(const SKey& key, const SKey& data);
  long AddInTransaction(const SKey& key, const SKey& data);
  // 0 removed, 2 the key is not in the index.
  long Delete(const SKey& key, const SKey& data);

  long _BTEnterKey(uint8_t* field);
  // Inserts the field below node; when node had to split, *promote is set, field holds the key that
  // goes up and *right the new node to its right.
  void InsertKey(uint8_t* field, uint8_t* node, uint32_t* right, bool* promote, int depth = 0);
  void InsertDupData(uint8_t* field, uint8_t* node, long slot, uint32_t* right, bool* promote);
  // Throws 1 unless the index takes one more data item for the key of the stored field.
  void CheckForDupData(uint8_t* nodeField, const SKey& item);
  // Appends the item to the key's data list: inside the field, or along its duplicate chain.
  void StoreDupData(uint8_t* field, const SKey& item);
  void SplitANode(uint8_t* field, uint32_t* right, uint8_t* node, long slot);
  void CreateNewRoot(uint8_t* field, uint32_t right);
  long _BTRemoveKey(uint8_t* field);
  // True when the entry was found; *under that node fell under half full.
  bool DeleteKey(uint8_t* field, uint8_t* node, bool* under, int depth = 0);
  void DeleteTheKey(uint8_t* node, long slot, uint8_t* field);
  bool GetLeafKey(uint8_t* field, uint8_t* node);
  bool BalanceTwoNodes(uint8_t* parent, uint8_t* child, long slot);
  bool MergeTwoNodes(uint8_t* divider, uint8_t* parent, uint8_t* left, uint8_t* right);
  void InsertAfterDelete(uint8_t* field, uint32_t right, uint8_t* node);
  // Deletes the duplicate chain of a stored kind-01 field.
  void FreeDupNodes(uint8_t* field);

  long LastStatus() const { return fLastStatus; }
  const IndexInfo& Info() const { return fInfo; }
  unsigned long InfoId() const { return fInfoId; }
  TStoreWrapper* StoreWrapper() const { return fStoreWrapper; }
  TNodeCache* NodeCache() const { return fNodeCache; }
  const TSortingTable* SortTable() const { return fSortTable; }
  TStore* Store() const;

 private:
  template <typename Step>
  uint8_t* FindDataItem(Step next, const SKey& data, uint8_t** previous) const;
  long CompareTyped(long type, const uint8_t* a, long aLength, const uint8_t* b, long bLength) const;
  // As `CompareKeys` for the fixed-size key types (long, character, double, where fKeySize is not 0),
  // over the keys' bytes where they lie.
  long CompareFixedKeys(const uint8_t* a, const uint8_t* b) const;
  // Whether a stored node or duplicate node of size bytes agrees with itself and with this index's
  // types.
  bool NodeIsSound(const uint8_t* stored, long size) const;
  bool DupNodeIsSound(const uint8_t* stored, long size) const;
  bool KeyFieldIsSound(const uint8_t* field, long length) const;
  // The size of the item at data when it lies inside [data, end), else -1.
  long DataSizeWithin(const uint8_t* data, const uint8_t* end) const;
  // Reads a node's object into the read buffer after checking its size; answers the size.
  long ReadStoredNode(unsigned long nodeId, bool isDuplicateNode);
  long SubtreeSize(unsigned long nodeId, unsigned long parentId, int depth, long limit);
  long ObjectSize(unsigned long id) const;
  // Lookup helpers.
  uint8_t* Descend(const uint8_t* field, long* slot, bool* found);
  uint8_t* Climb(uint8_t* node, bool forward, long* slot);
  bool PriorFromGap(uint8_t* field, uint8_t** node, long* slot);
  bool Reach(uint8_t* field, uint8_t* n, long s, uint8_t** node, long* slot);
  uint8_t* EdgeLeaf(uint8_t* node, bool last);
  long TakeItem(uint8_t* field, uint8_t* item, uint8_t* inDupNode, uint8_t** dupNode);
  void TakeLastData(uint8_t* field, uint8_t* nodeField);
  void AssembleArgument(const SKey& key, const SKey* data);
  void CopyOut(SKey* key, SKey* data) const;
  void FreeNodes(unsigned long nodeId, unsigned long parentId, int depth);
  // The stored data list of the field's key, the field's data item in *data; else null with *result
  // -1 (the key is absent, or a single item sorting before the field's) or 0.
  uint8_t* DataListOf(uint8_t* field, uint8_t** node, long* slot, SKey* data, long* result);
  // Position helpers: the state at a key (its current item in dupNode, or inside the field when null),
  // the step to the next or previous key from a state, and the item of a data step.
  static void SetState(IndexState* state, uint8_t* node, long slot, uint8_t* dupNode);
  long KeyStep(bool forward, uint8_t* field, IndexState* state);
  uint8_t* DataStep(bool forward, uint8_t* field, IndexState* state, uint8_t** inDupNode, bool* redo);
  // The duplicate node that holds the key's last item when a backward step landed on it.
  uint8_t* LastItemNode(uint8_t* node, long slot);
  // `First` (the tree's first entry) or `Last`.
  long EndEntry(bool last, SKey* foundKey, SKey* foundData);

  TStoreWrapper* fStoreWrapper = nullptr;
  TNodeCache* fNodeCache = nullptr;
  unsigned long fInfoId = 0;
  IndexInfo fInfo;
  long fLastStatus = 0;
  long fKeySize = 0;
  long fDataSize = 0;
  KeyCompareFn fKeyCompare = &TSoupIndex::LongKeyCompare;
  KeyCompareFn fDataCompare = &TSoupIndex::LongKeyCompare;
  const TSortingTable* fSortTable = nullptr;
};

// Walk limits for damaged indexes: no valid tree of 512-byte nodes is deeper.
constexpr int kMaxIndexDepth = 32;
