// The flash store's lookup cache: sets of 8 ways with one round-robin index, matching by state, and
// the sets of the corrected behaviour and of the handheld ROM's.
#include <gtest/gtest.h>

#include <vector>

#include "base/RomBugs.h"
#include "stores/flash/FlashLookupCache.h"
#include "stores/flash/FlashStoreLayout.h"

namespace {

// Ids whose sets start at the same entry.
std::vector<uint32_t> IdsOfOneSet(const TFlashStoreLookupCache& cache, size_t count) {
  // Walks ids upward from 0x1000, so the first one returned is 0x1000 itself and the rest ascend.
  // The loop ends only once enough ids have landed in that set.
  std::vector<uint32_t> ids;
  for (uint32_t id = 0x1000; ids.size() < count; ++id)
    if (cache.SetStart(id) == cache.SetStart(0x1000)) ids.push_back(id);
  return ids;
}

TEST(FlashLookupCache, TheNinthIdOfASetReplacesTheRoundRobinEntry) {
  TFlashStoreLookupCache cache;
  // 64 entries make eight sets of 8 ways, so eight ids fill one set and the ninth must displace
  // one.
  ASSERT_EQ(cache.Init(64), 0);
  std::vector<uint32_t> ids = IdsOfOneSet(cache, 9);
  for (size_t i = 0; i < 9; ++i)
    cache.Add(ids[i], 100 + i, kStateCommitted);
  EXPECT_EQ(cache.Lookup(ids[0], kStateCommitted), 0xFFFFFFFFu);  // evicted by the ninth
  for (size_t i = 1; i < 9; ++i)
    EXPECT_EQ(cache.Lookup(ids[i], kStateCommitted), 100 + i);
  // Adding a cached id again replaces its offset and evicts nothing.
  cache.Add(ids[3], 7, kStateCommitted);
  EXPECT_EQ(cache.Lookup(ids[3], 0), 7u);
  // After nine adds ids[1] is next in turn for eviction, so it would be the one missing had the
  // repeated Add taken a new way.
  EXPECT_EQ(cache.Lookup(ids[1], kStateCommitted), 101u);
}

TEST(FlashLookupCache, StatesMatch) {
  TFlashStoreLookupCache cache;
  ASSERT_EQ(cache.Init(64), 0);
  const std::vector<std::pair<long, bool>> visible = {{8, false},  {9, false}, {10, true}, {11, true},
                                                      {12, false}, {13, true}, {14, false}};
  for (auto [state, found] : visible) {
    // Without this an entry left by an earlier state of the same id could answer the lookups
    // below.
    cache.ForgetAll();
    cache.Add(0x345, 40, state);
    // State 0 acts as a filter, not as an exact state: it finds entries of states 10, 11 and 13
    // only.
    EXPECT_EQ(cache.Lookup(0x345, 0) == 40, found) << state;
    EXPECT_EQ(cache.Lookup(0x345, state), 40u);
    EXPECT_EQ(cache.Lookup(0x346, state), 0xFFFFFFFFu);
  }
}

TEST(FlashLookupCache, ForgetRemovesEveryStateOfAnId) {
  TFlashStoreLookupCache cache;
  ASSERT_EQ(cache.Init(64), 0);
  // One id may hold several entries, one for each state.
  cache.Add(0x345, 40, 12);
  cache.Add(0x345, 44, 13);
  cache.Add(0x347, 48, 11);
  cache.Forget(0x345);
  EXPECT_EQ(cache.Lookup(0x345, 12), 0xFFFFFFFFu);
  EXPECT_EQ(cache.Lookup(0x345, 13), 0xFFFFFFFFu);
  EXPECT_EQ(cache.Lookup(0x347, 11), 48u);
  // Change moves the entry to a new offset and state together, so the old state 11 must miss
  // afterwards.
  cache.Change(0x347, 52, 13);
  EXPECT_EQ(cache.Lookup(0x347, 11), 0xFFFFFFFFu);
  EXPECT_EQ(cache.Lookup(0x347, 0), 52u);
}

TEST(FlashLookupCache, SetsOfBothBehaviours) {
  // The setting is global to the process. The one ASSERT comes before it is changed, so the
  // restore at the end is always reached.
  int32_t saved = RomBugFixedState();
  TFlashStoreLookupCache cache;
  ASSERT_EQ(cache.Init(64), 0);
  for (int32_t fixed : {1, 0}) {
    RomBugFixedState() = fixed;
    for (uint32_t id = 17; id < 2000; ++id) {
      unsigned long slot = HashPSSID(id) & 63;
      unsigned long start = cache.SetStart(id);
      // Slot 13 starts its set at 8 when the state is 1, but at 5 when it is 0. Clearing only bit
      // 3 gives starts that are not multiples of 8, so those sets overlap.
      EXPECT_EQ(start, fixed == 1 ? (slot & ~7UL) : (slot & ~8UL)) << id;
      EXPECT_LE(start + 8, 64u);
      cache.Add(id, id * 4, kStateCommitted);
      EXPECT_EQ(cache.Lookup(id, kStateCommitted), id * 4);
    }
  }
  RomBugFixedState() = saved;
}

}  // namespace
