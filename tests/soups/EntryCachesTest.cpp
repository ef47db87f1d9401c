// Entry caches with their host-side index: every find and every add answers what a walk over the
// array answers, across collections that clear and move, array growth, deletes, slots cleared by other
// code, and blocks changed behind the index's back.
#include <algorithm>
#include <random>
#include <vector>

#include "objects/CodeGeneration.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectHeap.h"
#include "tests/objects/ObjectTestSupport.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace {

class EntryCachesTest : public SoupLayerTest {
 protected:
  static Ref Block(long id) {
    RefVar nil;
    return MakeFaultBlock(nil, nullptr, static_cast<unsigned long>(id));
  }
  static Ref& IdSlot(Ref block) { return NoFaultObjectPtr(block)->Slots()[kFaultBlockIdSlot]; }
  static std::vector<Ref> Slots(const RefVar& cache) {
    std::vector<Ref> slots;
    for (long k = 0; k < Length(cache); ++k)
      slots.push_back(GetArraySlotRef(cache.Get(), k));
    return slots;
  }
  // The first fault block of that id, by a walk over the array.
  static Ref WalkFind(const RefVar& cache, long id) {
    for (Ref slot : Slots(cache))
      if (IsFaultBlock(slot) && IdSlot(slot) == MAKEINT(id)) return slot;
    return NILREF;
  }
  // The array an add leaves: the live slots in their order, the object after them, and the length
  // grown by half (at least 8) when all were live, back to 8 when at most 7 were, else as it was.
  static std::vector<Ref> AfterPut(const std::vector<Ref>& before, Ref object) {
    std::vector<Ref> after;
    for (Ref slot : before)
      if (NOTNIL(slot)) after.push_back(slot);
    long live = static_cast<long>(after.size());
    long length = static_cast<long>(before.size());
    if (live == length) {
      length += std::max(length / 2, kEntryCacheSize);
    } else if (live < kEntryCacheSize) {
      length = kEntryCacheSize;
    }
    after.push_back(object);
    after.resize(static_cast<size_t>(length), NILREF);
    return after;
  }
};

TEST_F(EntryCachesTest, ACollectionBetweenAddsLeavesNoStaleSlot) {
  RefVar cache(MakeEntryCache());
  std::vector<RefVar> held;
  for (long id = 0; id < 20; ++id) {
    RefVar block(Block(id));
    PutEntryIntoCache(cache, block);
    if (id % 2 == 0) held.push_back(block);
  }
  EXPECT_EQ(FindEntryInCache(cache, 7), WalkFind(cache, 7));
  GC();
  EXPECT_EQ(FindEntryInCache(cache, 7), NILREF);
  EXPECT_EQ(FindEntryInCache(cache, 8), held[4].Get());
  RefVar added(Block(100));
  std::vector<Ref> expected = AfterPut(Slots(cache), added.Get());
  PutEntryIntoCache(cache, added);
  EXPECT_EQ(Slots(cache), expected);
  EXPECT_EQ(GetArraySlotRef(cache.Get(), 10), added.Get());
}

TEST_F(EntryCachesTest, ABlockChangedBehindTheIndexIsNotFoundUnderItsOldId) {
  RefVar cache(MakeEntryCache());
  RefVar renamed(Block(5));
  RefVar replaced(Block(6));
  RefVar kept(Block(7));
  for (const RefVar* block : {&renamed, &replaced, &kept})
    PutEntryIntoCache(cache, *block);
  ASSERT_EQ(FindEntryInCache(cache, 5), renamed.Get());
  IdSlot(renamed.Get()) = MAKEINT(50);
  RefVar frame(AllocateFrame());
  ReplaceObjectRef(replaced.Get(), frame.Get());
  EXPECT_EQ(FindEntryInCache(cache, 5), NILREF);
  EXPECT_EQ(FindEntryInCache(cache, 6), NILREF);
  EXPECT_EQ(FindEntryInCache(cache, 50), renamed.Get());
  EXPECT_EQ(FindEntryInCache(cache, 7), kept.Get());
  ClearEntryCacheSlot(cache, 2);
  EXPECT_EQ(FindEntryInCache(cache, 7), NILREF);
  RefVar added(Block(8));
  PutEntryIntoCache(cache, added);
  EXPECT_EQ(GetArraySlotRef(cache.Get(), 2), added.Get());
}

TEST_F(EntryCachesTest, DeletingTheFirstBlockOfAnIdFindsTheNext) {
  RefVar cache(MakeEntryCache());
  RefVar first(Block(4));
  RefVar second(Block(4));
  PutEntryIntoCache(cache, first);
  PutEntryIntoCache(cache, second);
  EXPECT_EQ(FindEntryInCache(cache, 4), first.Get());
  DeleteEntryFromCache(cache, first);
  EXPECT_EQ(FindEntryInCache(cache, 4), second.Get());
}

// A put writes its slot as the checked write does: the array marked dirty and its write told to the
// watcher, and an array that is read-only refused with its slots as they were. The cases that grow
// the array and the one that writes into room it has already take different ways to the slot.
TEST_F(EntryCachesTest, APutWritesItsSlotAsACheckedWriteDoesAndARefusedOneChangesNothing) {
  struct Case {
    long heldBefore;  // blocks put before the one checked
    bool readOnly;
  } cases[] = {{0, false}, {7, false}, {8, false}, {9, false}, {9, true}, {3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heldBefore);
    SCOPED_TRACE(c.readOnly);
    RefVar cache(MakeEntryCache());
    for (long id = 0; id < c.heldBefore; ++id)
      PutEntryIntoCache(cache, RefVar(Block(id)));
    RefVar added(Block(100));
    ObjHeader* array = NoFaultObjectPtr(cache.Get());
    array->sizeAndFlags &= ~kObjDirty;
    if (c.readOnly) array->sizeAndFlags |= kObjReadOnly;
    std::vector<Ref> before = Slots(cache);
    const ObjHeader* watched = gWatchedObject;
    gWatchedObject = array;
    const unsigned long writes = gWatchedObjectWrites;
    CaughtError caught = CatchError([&] { PutEntryIntoCache(cache, added); });
    gWatchedObject = watched;
    if (c.readOnly) {
      EXPECT_EQ(caught.error, kFramesErrReadOnly);
      EXPECT_EQ(Slots(cache), before);
      NoFaultObjectPtr(cache.Get())->sizeAndFlags &= ~kObjReadOnly;
      continue;
    }
    EXPECT_FALSE(caught.thrown);
    EXPECT_EQ(Slots(cache), AfterPut(before, added.Get()));
    EXPECT_EQ(FindEntryInCache(cache, 100), added.Get());
    EXPECT_TRUE(NoFaultObjectPtr(cache.Get())->Is(kObjDirty));
    // A grown array is a new block, which the watcher no longer names.
    if (NoFaultObjectPtr(cache.Get()) == array) {
      EXPECT_GT(gWatchedObjectWrites, writes);
    }
  }
}

// A seeded random run over blocks of distinct ids, so that deletes take single ids out of the index
// rather than rebuilding it: adds, deletes and finds of present, deleted and unknown ids, each find
// checked against a walk over the array.
TEST_F(EntryCachesTest, RandomRunsOfDistinctIdsAnswerAsAWalkDoes) {
  std::mt19937 random(kSeed + 1);
  RefVar cache(MakeEntryCache());
  std::vector<RefVar> held;
  long nextId = 0;
  auto pick = [&](long n) { return static_cast<long>(random() % static_cast<unsigned long>(n)); };
  for (int step = 0; step < 6000; ++step) {
    int action = static_cast<int>(random() % 100);
    if (action < 40) {
      RefVar object(Block(nextId++));
      held.push_back(object);
      PutEntryIntoCache(cache, object);
    } else if (action < 65 && !held.empty()) {
      size_t k = static_cast<size_t>(pick(static_cast<long>(held.size())));
      DeleteEntryFromCache(cache, held[k]);
      held.erase(held.begin() + static_cast<long>(k));
    } else {
      long id = pick(nextId + 10);
      ASSERT_EQ(FindEntryInCache(cache, static_cast<unsigned long>(id)), WalkFind(cache, id))
          << "step " << step << " id " << id;
    }
  }
}

// A seeded random run of adds (new blocks with ids from a small range, so that ids repeat, blocks
// already in, frames), deletes, cleared slots, finds and collections; each step is checked against
// a walk over the array.
TEST_F(EntryCachesTest, RandomRunsAnswerAsAWalkDoes) {
  std::mt19937 random(kSeed);
  RefVar cache(MakeEntryCache());
  std::vector<RefVar> held;
  auto pick = [&](long n) { return static_cast<long>(random() % static_cast<unsigned long>(n)); };
  for (int step = 0; step < 6000; ++step) {
    int action = static_cast<int>(random() % 100);
    if (action < 45) {
      RefVar object;
      if (action < 5 && !held.empty()) {
        object = held[static_cast<size_t>(pick(static_cast<long>(held.size())))];
      } else if (action < 8) {
        object = AllocateFrame();
      } else {
        object = Block(pick(300));
      }
      if (pick(3) != 0) held.push_back(object);
      unsigned long generation = gHeapGeneration;
      std::vector<Ref> expected = AfterPut(Slots(cache), object.Get());
      PutEntryIntoCache(cache, object);
      // A collection while the array grows may clear slots before the add: nothing to compare then.
      if (generation == gHeapGeneration) {
        ASSERT_EQ(Slots(cache), expected) << "step " << step;
      }
    } else if (action < 55 && !held.empty()) {
      size_t k = static_cast<size_t>(pick(static_cast<long>(held.size())));
      DeleteEntryFromCache(cache, held[k]);
      for (Ref slot : Slots(cache)) {
        ASSERT_NE(slot, held[k].Get()) << "step " << step;
      }
    } else if (action < 58 && Length(cache) > 0) {
      ClearEntryCacheSlot(cache, pick(Length(cache)));
    } else if (action < 60) {
      held.erase(held.begin(), held.begin() + static_cast<long>(held.size()) / 2);
      GC();
    } else if (action < 61 && !held.empty()) {
      held.pop_back();
    } else {
      long id = pick(310);
      ASSERT_EQ(FindEntryInCache(cache, static_cast<unsigned long>(id)), WalkFind(cache, id))
          << "step " << step << " id " << id;
    }
  }
}

}  // namespace
