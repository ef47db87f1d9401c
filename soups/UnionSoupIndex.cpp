// The union soup index. Each member keeps its own remembered position (an index state and a key
// field); only the member holding the position moves at each step, and the others are positioned
// lazily, once per direction, relative to the key the walk left. A member's state is good only while
// its node cache's change count equals the member's stamp: every walk checks the stamps before it
// steps from a remembered state, also after each call of its stop test, which may run scripts that
// change the soups.
#include "soups/UnionSoupIndex.h"

#include <cstring>

#include "base/Exceptions.h"

namespace {

// A walk commits the current member's node cache when it holds this many nodes.
constexpr long kWalkCacheLimit = 33;

}  // namespace

TUnionSoupIndex::TUnionSoupIndex(long count, UnionIndexData* members)
    : fSoupCount(count), fMembers(members) {}

TUnionSoupIndex::~TUnionSoupIndex() {
  delete[] fMembers;
}

void TUnionSoupIndex::InvalidateState() {
  for (long k = 0; k < fSoupCount; ++k)
    fMembers[k].state = UnionIndexData::kUnset;
}

void TUnionSoupIndex::SetCurrentSoup(long member) {
  fCurrentSoup = member;
  InvalidateState();
}

void TUnionSoupIndex::Commit() {
  for (long k = fSoupCount - 1; k >= 0; --k) {
    TSoupIndex* index = fMembers[k].index;
    if (index != nullptr && index->NodeCache() != nullptr) index->NodeCache()->Commit(index);
  }
}

void TUnionSoupIndex::Restamp() {
  for (long k = 0; k < fSoupCount; ++k) {
    fMembers[k].state = UnionIndexData::kUnset;
    TNodeCache* cache = fMembers[k].index->NodeCache();
    fMembers[k].stamp = cache != nullptr ? static_cast<unsigned long>(cache->ChangeCount()) : 0;
  }
}

bool TUnionSoupIndex::AnyStampChanged() const {
  for (long k = 0; k < fSoupCount; ++k) {
    TNodeCache* cache = fMembers[k].index->NodeCache();
    if (cache != nullptr && static_cast<unsigned long>(cache->ChangeCount()) != fMembers[k].stamp)
      return true;
  }
  return false;
}

long TUnionSoupIndex::Find(const SKey& key, SKey* foundKey, SKey* foundData, bool secondaryOrder) {
  if (fSoupCount == 1) return fMembers[0].index->Find(key, foundKey, foundData, secondaryOrder);
  SKey sought = key;
  long best = kSeekNoEntry;
  long candidate = -1;
  SKey candidateKey;
  for (long k = 0; k < fSoupCount; ++k) {
    TSoupIndex* index = fMembers[k].index;
    SKey memberKey;
    SKey memberData;
    long result = index->Find(sought, &memberKey, &memberData, secondaryOrder);
    bool consider =
        result == kSeekNextGreater ||
        (result == kSeekFound && (best != kSeekFound || (index->SortTable() != nullptr && !secondaryOrder)));
    if (!consider) continue;
    if (candidate >= 0 && index->CompareKeys(memberKey, candidateKey) >= 0) continue;
    candidate = k;
    candidateKey = memberKey;
    if (foundKey != nullptr) *foundKey = memberKey;
    if (foundData != nullptr) *foundData = memberData;
    SetCurrentSoup(k);
    best = result;
  }
  return best;
}

long TUnionSoupIndex::First(SKey* foundKey, SKey* foundData) {
  if (fSoupCount == 1) return fMembers[0].index->First(foundKey, foundData);
  return EndEntry(false, foundKey, foundData);
}

long TUnionSoupIndex::Last(SKey* foundKey, SKey* foundData) {
  if (fSoupCount == 1) return fMembers[0].index->Last(foundKey, foundData);
  return EndEntry(true, foundKey, foundData);
}

long TUnionSoupIndex::Next(const SKey& key, const SKey& data, long mode, SKey* nextKey, SKey* nextData) {
  // One soup, a step forward from the entry the walk left, its node unchanged since (the cache's
  // change count is the stamp): the next key of the same leaf is the next entry, with nothing to pin,
  // read or commit. Asked here, before the search and its handler are set up.
  if (fSoupCount == 1 && fLastDirection == 1) {
    UnionIndexData& member = fMembers[0];
    TSoupIndex* index = member.index;
    TNodeCache* cache = index->NodeCache();
    if (member.state == UnionIndexData::kPositioned && cache != nullptr &&
        static_cast<unsigned long>(cache->ChangeCount()) == member.stamp &&
        index->kfHoldsAssembled(member.keyFieldPointer, key, data) &&
        index->NextKeyInLeaf(mode, member.keyFieldPointer, &member.indexState)) {
      index->kfDisassembleKeyField(member.keyFieldPointer, nextKey, nextData);
      return kSeekFound;
    }
  }
  return Search(true, key, data, nullptr, nullptr, nextKey, nextData, mode);
}

long TUnionSoupIndex::Prior(const SKey& key, const SKey& data, bool skipDuplicates, SKey* priorKey,
                            SKey* priorData) {
  return Search(false, key, data, nullptr, nullptr, priorKey, priorData, skipDuplicates ? 1 : 0);
}

long TUnionSoupIndex::EndEntry(bool last, SKey* foundKey, SKey* foundData) {
  long winner = -1;
  SKey winnerKey;
  SKey winnerData;
  for (long k = 0; k < fSoupCount; ++k) {
    TSoupIndex* index = fMembers[k].index;
    SKey memberKey;
    SKey memberData;
    long result = last ? index->Last(&memberKey, &memberData) : index->First(&memberKey, &memberData);
    if (result != kSeekFound) continue;
    if (winner >= 0) {
      long order = index->CompareKeys(memberKey, winnerKey);
      // On equal keys the earlier member comes first in merged order, so it is first and the later
      // member is last.
      if (last ? order < 0 : order >= 0) continue;
    }
    winner = k;
    winnerKey = memberKey;
    winnerData = memberData;
  }
  if (winner < 0) return kSeekNextGreater;
  SetCurrentSoup(winner);
  if (foundKey != nullptr) *foundKey = winnerKey;
  if (foundData != nullptr) *foundData = winnerData;
  return kSeekFound;
}

bool TUnionSoupIndex::IsValidState(const SKey& key, const SKey& data, bool* assembled) {
  *assembled = false;
  for (long k = fSoupCount - 1; k >= 0; --k) {
    UnionIndexData& member = fMembers[k];
    TSoupIndex* index = member.index;
    TNodeCache* cache = index->NodeCache();
    if (cache == nullptr || static_cast<unsigned long>(cache->ChangeCount()) != member.stamp) return false;
    if (k == fCurrentSoup) {
      if (member.state != UnionIndexData::kPositioned) return false;
      if (index->kfHoldsAssembled(member.keyFieldPointer, key, data)) {
        *assembled = true;
        cache->PinPath(member.indexState.node, member.indexState.dupNode);
        continue;
      }
      SKey heldKey;
      SKey heldData;
      index->kfDisassembleKeyField(member.keyFieldPointer, &heldKey, &heldData);
      long keySize = index->kfSizeOfKey(key.bytes);
      long dataSize = index->kfSizeOfData(data.bytes);
      if (index->kfSizeOfKey(heldKey.bytes) != keySize ||
          std::memcmp(heldKey.bytes, key.bytes, size_t(keySize)) != 0)
        return false;
      if (index->kfSizeOfData(heldData.bytes) != dataSize ||
          std::memcmp(heldData.bytes, data.bytes, size_t(dataSize)) != 0)
        return false;
    }
    if (member.state == UnionIndexData::kPositioned)
      cache->PinPath(member.indexState.node, member.indexState.dupNode);
  }
  return true;
}

long TUnionSoupIndex::MoveToNextSoup(bool forward, long mode, const SKey& key, bool gone) {
  long candidate = gone ? -1 : fCurrentSoup;
  SKey candidateKey;
  if (candidate >= 0 && fMembers[candidate].state == UnionIndexData::kPositioned)
    fMembers[candidate].index->KeyOfField(fMembers[candidate].keyFieldPointer, &candidateKey);
  long visits = gone ? fSoupCount : fSoupCount - 1;
  long start = gone ? fCurrentSoup : fCurrentSoup + 1;
  for (long v = 0; v < visits; ++v) {
    long k = (start + v) % fSoupCount;
    bool beforeCurrent = k < fCurrentSoup;
    UnionIndexData& member = fMembers[k];
    TSoupIndex* index = member.index;
    if (member.state == UnionIndexData::kExhausted) continue;
    if (member.state == UnionIndexData::kUnset) {
      index->kfAssembleKeyField(member.keyFieldPointer, key, nullptr);
      long result;
      if (forward) {
        result = index->FindAndGetState(member.keyFieldPointer, &member.indexState);
        // Entries of the key in earlier members were passed already.
        if (result == kSeekFound && (mode == 1 || beforeCurrent))
          result = index->MoveUsingState(true, 1, member.keyFieldPointer, &member.indexState);
      } else {
        bool strict = (!beforeCurrent && k != fCurrentSoup) || mode == 1;
        result = index->FindPriorAndGetState(member.keyFieldPointer, strict, &member.indexState);
      }
      if (result == kSeekNoEntry) {
        member.state = UnionIndexData::kExhausted;
        continue;
      }
      if (result != kSeekFound && result != kSeekNextGreater) return result;
      member.state = UnionIndexData::kPositioned;
    }
    SKey memberKey;
    index->KeyOfField(member.keyFieldPointer, &memberKey);
    bool replace = candidate < 0 || fMembers[candidate].state != UnionIndexData::kPositioned;
    if (!replace) {
      long order = index->CompareKeys(memberKey, candidateKey);
      if (forward) {
        replace = order < 0 || (order == 0 && k < candidate);
      } else {
        replace = order > 0 || (order == 0 && k > candidate);
      }
    }
    if (replace) {
      candidate = k;
      candidateKey = memberKey;
    }
  }
  if (candidate < 0) return kSeekNoEntry;
  fCurrentSoup = candidate;
  return fMembers[candidate].state == UnionIndexData::kPositioned ? kSeekFound : kSeekNoEntry;
}

long TUnionSoupIndex::Search(bool forward, const SKey& key, const SKey& data, IndexStopTest stopTest,
                             void* refCon, SKey* foundKey, SKey* foundData, long mode) {
  if (fSoupCount == 0) return kSeekNoEntry;
  uint8_t direction = forward ? 1 : 0;
  // A field that already holds the key and data is left as it is; one that became a data list (the
  // walk reached a key with several entries) is made a one-data field again.
  bool assembled = false;
  if (fLastDirection != direction || !IsValidState(key, data, &assembled)) {
    Restamp();
    assembled = false;
  }
  fLastDirection = direction;
  if (!assembled)
    fMembers[fCurrentSoup].index->kfAssembleKeyField(fMembers[fCurrentSoup].keyFieldPointer, key, &data);
  SKey startKey = key;
  long result = kSeekFound;
  TExceptionHandler handler;
  if (handler.Run([&] {
        for (;;) {
          UnionIndexData& member = fMembers[fCurrentSoup];
          TSoupIndex* index = member.index;
          long step = member.state == UnionIndexData::kPositioned
                          ? index->MoveUsingState(forward, mode, member.keyFieldPointer, &member.indexState)
                          : index->MoveAndGetState(forward, mode, member.keyFieldPointer, &member.indexState);
          // The entry the walk stood on left the index (a test removed it): on from its key.
          if (step == kSeekNextGreater && member.state != UnionIndexData::kPositioned)
            step = StepPastMissingEntry(forward, member);
          bool keep = false;
          if (step == kSeekNoEntry) {
            member.state = UnionIndexData::kExhausted;
          } else if (step != kSeekFound) {
            member.state = UnionIndexData::kUnset;
            result = step;
            return;
          } else {
            member.state = UnionIndexData::kPositioned;
            if (fSoupCount == 1) {
              keep = true;
            } else {
              SKey reached;
              index->KeyOfField(member.keyFieldPointer, &reached);
              keep = index->CompareKeys(reached, startKey) == 0;
            }
          }
          if (!keep) {
            long moved = MoveToNextSoup(forward, mode, startKey, false);
            if (moved != kSeekFound) {
              result = moved;
              return;
            }
          }
          if (stopTest == nullptr) return;
          UnionIndexData& current = fMembers[fCurrentSoup];
          SKey currentKey;
          SKey currentData;
          current.index->kfDisassembleKeyField(current.keyFieldPointer, &currentKey, &currentData);
          if (stopTest(currentKey, currentData, refCon) != 0) return;
          // The test may have run scripts that changed the soups: a remembered state whose node cache
          // changed is searched again from its key field.
          if (AnyStampChanged()) {
            SKey heldKey;
            SKey heldData;
            UnionIndexData& held = fMembers[fCurrentSoup];
            held.index->kfDisassembleKeyField(held.keyFieldPointer, &heldKey, &heldData);
            Restamp();
            held.index->kfAssembleKeyField(held.keyFieldPointer, heldKey, &heldData);
          }
          startKey = currentKey;
          TNodeCache* cache = current.index->NodeCache();
          if (cache != nullptr && cache->EntryCount() >= kWalkCacheLimit) {
            cache->Commit(current.index);
            current.state = UnionIndexData::kUnset;
            current.stamp = static_cast<unsigned long>(cache->ChangeCount());
          }
        }
      }) != nullptr) {
    Commit();
    handler.PassOn();
  }
  Commit();
  if (result == kSeekFound) {
    UnionIndexData& current = fMembers[fCurrentSoup];
    current.index->kfDisassembleKeyField(current.keyFieldPointer, foundKey, foundData);
    // Without a stop test nothing but this walk ran since the states were last good, and a walk only
    // reads: a change counted meanwhile is the cache taking nodes in or letting them go, so the
    // position stays good while the cache still holds its path (the next step then needs no descent).
    TNodeCache* cache = current.index->NodeCache();
    if (stopTest == nullptr && current.state == UnionIndexData::kPositioned && cache != nullptr &&
        static_cast<unsigned long>(cache->ChangeCount()) != current.stamp &&
        cache->HoldsPath(current.indexState.node, current.indexState.dupNode))
      current.stamp = static_cast<unsigned long>(cache->ChangeCount());
  }
  return result;
}

long TUnionSoupIndex::StepPastMissingEntry(bool forward, UnionIndexData& member) {
  TSoupIndex* index = member.index;
  SKey key;
  index->KeyOfField(member.keyFieldPointer, &key);
  index->kfAssembleKeyField(member.keyFieldPointer, key, nullptr);
  long result;
  if (forward) {
    // The other entries of the key, if any, may have been passed already: they are skipped.
    result = index->FindAndGetState(member.keyFieldPointer, &member.indexState);
    if (result == kSeekFound)
      result = index->MoveUsingState(true, 1, member.keyFieldPointer, &member.indexState);
  } else {
    result = index->FindPriorAndGetState(member.keyFieldPointer, true, &member.indexState);
  }
  return result == kSeekNextGreater ? kSeekFound : result;
}

long TUnionSoupIndex::CurrentSoupGone(const SKey& key, SKey* foundKey, SKey* foundData) {
  long result = kSeekNoEntry;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] {
        Restamp();
        result = MoveToNextSoup(true, 0, key, true);
        if (result == kSeekFound) {
          UnionIndexData& current = fMembers[fCurrentSoup];
          current.index->kfDisassembleKeyField(current.keyFieldPointer, foundKey, foundData);
        } else {
          SetCurrentSoup(0);
        }
      })) {
    result = static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
  }
  Commit();
  return result;
}
