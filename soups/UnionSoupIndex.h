// The union soup index: the indexes of several soups on one index path presented as one index in one
// key order, so that a cursor walks the same-named soups of all stores as if they were one soup. It
// only reads its member indexes, remembering where each member would continue; it never changes
// them, and it owns none of them.
#pragma once

#include <cstdint>

#include "stores/index/SoupIndex.h"

// One member of a union index: the member soup's index and where that member stands.
// What a seek or a walk step of an index answers.
constexpr long kSeekFound = 0;
constexpr long kSeekNextGreater = 2;
constexpr long kSeekNoEntry = 3;

struct UnionIndexData {
  // Member states.
  static constexpr long kUnset = 0;       // must be searched afresh
  static constexpr long kPositioned = 1;  // the index state and key field hold its candidate entry
  static constexpr long kExhausted = 2;   // ran off its end in the current direction

  TSoupIndex* index = nullptr;
  long state = kUnset;
  IndexState indexState;
  uint8_t keyField[kIndexNodeSize] = {};
  uint8_t* keyFieldPointer = keyField;
  unsigned long stamp = 0;

  UnionIndexData() = default;
  UnionIndexData(const UnionIndexData&) = delete;
  UnionIndexData& operator=(const UnionIndexData&) = delete;
};

// Merged order: by key (the member index's `CompareKeys`), then by the member's position, the first
// member first; equal keys in one member keep that member's own order. Backward is the exact reverse.
class TUnionSoupIndex : public TAbstractSoupIndex {
 public:
  // Takes ownership of the member array (made with new[]).
  TUnionSoupIndex(long count, UnionIndexData* members);
  ~TUnionSoupIndex() override;
  TUnionSoupIndex(const TUnionSoupIndex&) = delete;
  TUnionSoupIndex& operator=(const TUnionSoupIndex&) = delete;

  long Find(const SKey& key, SKey* foundKey, SKey* foundData, bool secondaryOrder) override;
  long First(SKey* foundKey, SKey* foundData) override;
  long Last(SKey* foundKey, SKey* foundData) override;
  long Next(const SKey& key, const SKey& data, long mode, SKey* nextKey, SKey* nextData) override;
  long Prior(const SKey& key, const SKey& data, bool skipDuplicates, SKey* priorKey,
             SKey* priorData) override;
  // Moves from (key, data) in the direction; with a stop test, keeps moving until the test accepts an
  // entry. On 0 the entry reached goes to the outputs given.
  long Search(bool forward, const SKey& key, const SKey& data, IndexStopTest stopTest, void* refCon,
              SKey* foundKey, SKey* foundData, long mode);

  void SetCurrentSoup(long member);
  void InvalidateState();
  // Commits every member's node cache, last member first.
  void Commit();
  // After the members were rebuilt without the soup that held the position: the next entry at or
  // after key (strictly after in the members before the current one). Never throws: an exception's
  // data word becomes the result.
  long CurrentSoupGone(const SKey& key, SKey* foundKey, SKey* foundData);

  long SoupCount() const { return fSoupCount; }
  long CurrentSoup() const { return fCurrentSoup; }
  TSoupIndex* Member(long k) const { return fMembers[k].index; }
  TSoupIndex* CurrentIndex() const { return fMembers[fCurrentSoup].index; }

 private:
  long MoveToNextSoup(bool forward, long mode, const SKey& key, bool gone);
  // True when every member's node cache is unchanged and the current member stands on key and data;
  // *assembled is then true when its key field already holds them as assembling would write them.
  bool IsValidState(const SKey& key, const SKey& data, bool* assembled);
  long EndEntry(bool last, SKey* foundKey, SKey* foundData);
  // The member's step from an entry that is no longer in its index: to the next key in the direction.
  long StepPastMissingEntry(bool forward, UnionIndexData& member);
  // Every member unset, stamped with its node cache's change count.
  void Restamp();
  // True when some member's node cache changed since its stamp.
  bool AnyStampChanged() const;

  long fSoupCount;
  UnionIndexData* fMembers;
  long fCurrentSoup = 0;
  uint8_t fLastDirection = 0;
};
