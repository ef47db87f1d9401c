// Remembered positions in an index and walks built on them. A state names the node buffer and slot
// of the key reached and the duplicate node holding the current data item; a step from it needs no
// search from the root, but is good only while the node cache has not changed, so the state
// operations leave their nodes pinned and their caller commits. `Search` walks with a stop test,
// committing whenever the cache has grown to 33 entries and searching again from the root then.
#include <cstring>

#include "base/Exceptions.h"
#include "stores/StoreErrors.h"
#include "stores/StoreWrapper.h"
#include "stores/index/SoupIndex.h"

namespace {

// `Search` steps from its state while fewer entries than this are cached.
constexpr long kSearchCacheLimit = 33;

}  // namespace

void TSoupIndex::SetState(IndexState* state, uint8_t* node, long slot, uint8_t* dupNode) {
  state->node = node;
  state->slot = slot;
  state->isDataList = node != nullptr && KeyFieldKind(KeyFieldAdr(node, slot)) == kKindDataList;
  state->dupNode = dupNode;
}

uint8_t* TSoupIndex::LastItemNode(uint8_t* node, long slot) {
  uint8_t* stored = KeyFieldAdr(node, slot);
  return KeyFieldKind(stored) == kKindDataList ? LastDupNode(stored) : nullptr;
}

// A backward step lands on the key's last item, which may lie in the last node of its chain.
long TSoupIndex::KeyStep(bool forward, uint8_t* field, IndexState* state) {
  uint8_t* node = state->node;
  long slot = state->slot;
  bool reached = forward ? FindNextKey(field, &node, &slot) : FindPriorKey(field, &node, &slot);
  if (!reached) {
    SetState(state, nullptr, 0, nullptr);
    return 3;
  }
  SetState(state, node, slot, forward ? nullptr : LastItemNode(node, slot));
  return 0;
}

long TSoupIndex::FindAndGetState(uint8_t* field, IndexState* state) {
  SetState(state, nullptr, 0, nullptr);
  if (fInfo.rootNodeId == 0) return 3;
  uint8_t* node = nullptr;
  long slot = 0;
  bool exact = Search(field, &node, &slot);
  if (KeyFieldLength(field) == 0) return 3;
  SetState(state, node, slot, nullptr);
  return exact ? 0 : 2;
}

long TSoupIndex::FindLastAndGetState(uint8_t* field, IndexState* state) {
  SetState(state, nullptr, 0, nullptr);
  if (fInfo.rootNodeId == 0) return 3;
  uint8_t* node = nullptr;
  long slot = 0;
  // A root without keys is an empty tree.
  if (!FindLastKey(field, &node, &slot)) return 3;
  SetState(state, node, slot, LastItemNode(node, slot));
  return 0;
}

long TSoupIndex::FindPriorAndGetState(uint8_t* field, bool strict, IndexState* state) {
  if (fInfo.rootNodeId == 0) return FindLastAndGetState(field, state);
  uint8_t* node = nullptr;
  long slot = 0;
  bool exact = Search(field, &node, &slot);
  if (exact) {
    SetState(state, node, slot, nullptr);
    if (strict) return MoveUsingState(false, 0, field, state);
    // The key's last item.
    if (state->isDataList) {
      uint8_t* dupNode = LastItemNode(node, slot);
      TakeItem(field, LastDupDataAdr(KeyFieldAdr(node, slot)), dupNode, &state->dupNode);
    }
    return 0;
  }
  if (KeyFieldLength(field) != 0) {
    SetState(state, node, slot, nullptr);
    long result = MoveUsingState(false, 0, field, state);
    return result == 0 ? 2 : result;
  }
  // Every key is less: the last entry, a lesser one as in step 3.
  long result = FindLastAndGetState(field, state);
  return result == 0 ? 2 : result;
}

long TSoupIndex::MoveAndGetState(bool forward, long mode, uint8_t* field, IndexState* state) {
  SetState(state, nullptr, 0, nullptr);
  if (fInfo.rootNodeId == 0) return 3;
  uint8_t* node = nullptr;
  long slot = 0;
  if (mode == 1) {
    long step = forward ? SearchNext(field, &node, &slot) : SearchPrior(field, &node, &slot);
    if (step != 1 && step != -1) return 3;
    // SearchNext answers -1 for an absent key whose neighbour it reached; so does SearchPrior.
    SetState(state, node, slot, forward ? nullptr : LastItemNode(node, slot));
    return step == -1 ? 2 : 0;
  }
  uint8_t* dupNode = nullptr;
  long step =
      forward ? SearchNextDup(field, &node, &slot, &dupNode) : SearchPriorDup(field, &node, &slot, &dupNode);
  if (step == -1) return 2;
  SetState(state, node, slot, dupNode);
  if (step == 1) return 0;
  if (mode == 2) {
    SetState(state, nullptr, 0, nullptr);
    return 3;
  }
  return KeyStep(forward, field, state);
}

// The item a data step reaches from the state's current item, or null; *redo when the step must be
// taken again from the root.
uint8_t* TSoupIndex::DataStep(bool forward, uint8_t* field, IndexState* state, uint8_t** inDupNode,
                              bool* redo) {
  SKey data;
  kfDisassembleKeyField(field, nullptr, &data);
  uint8_t* stored = KeyFieldAdr(state->node, state->slot);
  uint8_t* previous = nullptr;
  uint8_t* next = nullptr;
  *inDupNode = nullptr;
  *redo = false;
  uint8_t* dupNode = state->dupNode;
  if (dupNode == nullptr) {
    uint8_t* current = kfFindDataAdr(stored, data, &previous);
    if (!forward) {
      *redo = current == nullptr || previous == nullptr;
      return previous;
    }
    if (current == nullptr) return kfFirstDataAdr(stored);
    if (kfNextDataAdr(stored, current, &next)) return next;
    if (kfNextDupID(stored) == 0) return nullptr;
    CheckDupChain(stored);
    *inDupNode = ReadADupNode(kfNextDupID(stored));
    return FirstDupDataAdr(*inDupNode);
  }
  uint8_t* current = FindDupDataAdr(dupNode, data, &previous);
  if (current == nullptr) {
    *redo = true;
    return nullptr;
  }
  if (forward) {
    if (NextDupDataAdr(dupNode, current, &next)) {
      *inDupNode = dupNode;
      return next;
    }
    if (DupNextId(dupNode) == 0) return nullptr;
    *inDupNode = ReadADupNode(DupNextId(dupNode));
    return FirstDupDataAdr(*inDupNode);
  }
  if (previous != nullptr) {
    *inDupNode = dupNode;
    return previous;
  }
  uint32_t id = kfNextDupID(stored);
  if (id == NodeId(dupNode)) return kfLastDataAdr(stored);
  // The node before this one along the chain, and its last item.
  TIdChainGuard guard(id);
  uint8_t* before = nullptr;
  while (id != 0 && id != NodeId(dupNode)) {
    before = ReadADupNode(id);
    id = DupNextId(before);
    if (id != 0 && !guard.Step(id)) ThrowOSErr(kStoreErrBadIndex);
  }
  if (before == nullptr || id == 0) {
    *redo = true;
    return nullptr;
  }
  uint8_t* last = nullptr;
  for (uint8_t* at = nullptr; NextDupDataAdr(before, at, &at);)
    last = at;
  *inDupNode = before;
  return last;
}

long TSoupIndex::MoveUsingState(bool forward, long mode, uint8_t* field, IndexState* state) {
  if (state->node == nullptr) return 3;
  if (mode != 1 && state->isDataList) {
    uint8_t* inDupNode = nullptr;
    bool redo = false;
    uint8_t* item = DataStep(forward, field, state, &inDupNode, &redo);
    if (redo) return MoveAndGetState(forward, mode, field, state);
    if (item != nullptr) {
      TakeItem(field, item, inDupNode, &state->dupNode);
      return 0;
    }
  }
  if (mode == 2) return 3;
  return KeyStep(forward, field, state);
}

bool TSoupIndex::NextKeyInLeaf(long mode, uint8_t* field, IndexState* state) {
  uint8_t* node = state->node;
  if (node == nullptr || mode == 2 || (mode != 1 && state->isDataList)) return false;
  const long slot = state->slot;
  if (slot + 1 >= NodeKeyCount(node) || RightNodeNo(node, slot) != 0) return false;
  MoveKey(KeyFieldAdr(node, slot + 1), field);
  SetState(state, node, slot + 1, nullptr);
  return true;
}

long TSoupIndex::Search(bool forward, const SKey* key, const SKey* data, IndexStopTest stopTest, void* refCon,
                        SKey* foundKey, SKey* foundData) {
  // The walk's own field: a stop test may use the index, and with it the shared work buffers.
  uint8_t field[kIndexNodeSize];
  SKey current;
  SKey currentData;
  if (key != nullptr) {
    kfAssembleKeyField(field, *key, data);
  } else {
    long result = First(&current, &currentData);
    if (result != 0) return result;
    if (stopTest(current, currentData, refCon) != 0) {
      if (foundKey != nullptr) *foundKey = current;
      if (foundData != nullptr) *foundData = currentData;
      return 0;
    }
    kfAssembleKeyField(field, current, &currentData);
  }
  long result = 3;
  TExceptionHandler handler;
  if (handler.Run([&] {
        IndexState state;
        result = MoveAndGetState(forward, 0, field, &state);
        while (result == 0) {
          kfDisassembleKeyField(field, &current, &currentData);
          long changes = fNodeCache->ChangeCount();
          if (stopTest(current, currentData, refCon) != 0) break;
          if (fNodeCache->EntryCount() < kSearchCacheLimit && fNodeCache->ChangeCount() == changes) {
            result = MoveUsingState(forward, 0, field, &state);
          } else {
            // The cache is committed to bound it, or was changed by the stop test: the state is
            // stale, so the step starts from the root.
            fNodeCache->Commit(this);
            result = MoveAndGetState(forward, 0, field, &state);
          }
        }
      }) != nullptr) {
    fNodeCache->Abort(this);
    handler.PassOn();
  }
  if (result == 0) kfDisassembleKeyField(field, foundKey, foundData);
  fNodeCache->Commit(this);
  return result;
}
