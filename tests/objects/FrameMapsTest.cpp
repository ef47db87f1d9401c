// Frame maps and slot access: slot order, sorting at the threshold, extension maps over shared maps,
// `_proto` and its flag, removal in each of its forms, the offset cache and its generation, the global
// functions frame, fault blocks, and the lookup-cache hooks that changes of slots call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "objects/Cloning.h"
#include "objects/InterpreterHooks.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectSystem.h"
#include "tests/objects/ObjectTestSupport.h"

namespace {

long MapFlagsOf(Ref map) {
  return static_cast<long>(RINT(ObjectPtr(map)->objClass));
}
Ref MapOf(Ref frame) {
  return ObjectPtr(frame)->objClass;
}
void SetSlot(const RefVar& frame, const char* name, Ref value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}
void Remove(const RefVar& frame, const char* name) {
  RefVar tag(Intern(name));
  RemoveSlot(frame, tag);
}
long Offset(const RefVar& frame, const char* name) {
  RefVar tag(Intern(name));
  return FindOffset(MapOf(frame), tag);
}
// The frame's tag names in slot order.
std::vector<std::string> TagNames(const RefVar& frame) {
  RefVar map(MapOf(frame));
  std::vector<std::string> names;
  for (long k = 0; k < Length(frame); ++k) {
    Ref tag = GetTag(map, k);
    names.push_back(IsSymbol(tag) ? SymbolName(tag) : "?");
  }
  return names;
}

// Counts of the lookup-cache hooks' calls.
struct HookCounts {
  int all = 0;
  int symbol = 0;
  int frame = 0;
};
HookCounts sHooks;

class FrameMapsTest : public ObjectHeapTest {
 protected:
  void SetUp() override {
    ObjectHeapTest::SetUp();
    sHooks = {};
    gLookupCacheClearHook = [] { ++sHooks.all; };
    gLookupCacheClearSymbolHook = [](Ref, uint32_t) { ++sHooks.symbol; };
    gLookupCacheClearFrameHook = [](Ref) { ++sHooks.frame; };
  }
  void TearDown() override {
    gLookupCacheClearHook = nullptr;
    gLookupCacheClearSymbolHook = nullptr;
    gLookupCacheClearFrameHook = nullptr;
    gFunctionFrame = NILREF;
    gROMBuiltinFunctions = NILREF;
    ObjectHeapTest::TearDown();
  }
};

TEST_F(FrameMapsTest, SlotsKeepTheirOrderUntilTheMapIsSortedAtTwentyOneTags) {
  RefVar frame(AllocateFrame());
  const char* first[] = {"c", "a", "b"};
  for (long k = 0; k < 3; ++k)
    SetSlot(frame, first[k], MAKEINT(k));
  EXPECT_EQ(TagNames(frame), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(MapFlagsOf(MapOf(frame)), 0);
  for (long k = 3; k < 20; ++k)
    SetSlot(frame, ("t" + std::to_string(k)).c_str(), MAKEINT(k));
  EXPECT_FALSE(MapFlagsOf(MapOf(frame)) & kMapSorted);

  RefVar last(Intern("t20"));
  long offset = AddSlot(frame, last);
  EXPECT_TRUE(MapFlagsOf(MapOf(frame)) & kMapSorted);
  ObjectPtr(frame)->Slots()[offset] = MAKEINT(20);
  // The answer for the 21st tag is its sorted position, and every value moved with its tag.
  EXPECT_EQ(GetTag(MapOf(frame), offset), last.Get());
  Ref* tags = ObjectPtr(MapOf(frame))->Slots() + 1;
  for (long k = 0; k + 1 < 21; ++k)
    EXPECT_LT(SymbolCompare(tags[k], tags[k + 1]), 0);
  for (long k = 0; k < 3; ++k)
    EXPECT_EQ(SlotNamed(frame, first[k]), MAKEINT(k));
  for (long k = 3; k <= 20; ++k)
    EXPECT_EQ(SlotNamed(frame, ("t" + std::to_string(k)).c_str()), MAKEINT(k));

  // A sorted map takes later tags in order.
  SetSlot(frame, "zz", MAKEINT(100));
  SetSlot(frame, "AA", MAKEINT(101));
  tags = ObjectPtr(MapOf(frame))->Slots() + 1;
  for (long k = 0; k + 1 < 23; ++k)
    EXPECT_LT(SymbolCompare(tags[k], tags[k + 1]), 0);
  EXPECT_EQ(SlotNamed(frame, "zz"), MAKEINT(100));
  EXPECT_EQ(SlotNamed(frame, "aa"), MAKEINT(101));
  EXPECT_EQ(SlotNamed(frame, "t7"), MAKEINT(7));
  EXPECT_EQ(Length(frame), 23);
  ExpectSoundHeap();
}

TEST_F(FrameMapsTest, ACloneSharesTheMapAndGrowsAnExtensionOfItsOwn) {
  RefVar frame(AllocateFrame());
  SetSlot(frame, "a", MAKEINT(1));
  SetSlot(frame, "b", MAKEINT(2));
  RefVar clone(gHeap->Clone(frame));
  Ref shared = MapOf(frame);
  EXPECT_EQ(MapOf(clone), shared);
  EXPECT_TRUE(MapFlagsOf(shared) & kMapShared);
  SetSlot(clone, "c", MAKEINT(3));
  EXPECT_EQ(MapOf(frame), shared);
  EXPECT_EQ(Length(frame), 2);
  Ref extension = MapOf(clone);
  EXPECT_NE(extension, shared);
  EXPECT_EQ(Length(extension), 2);
  EXPECT_EQ(ObjectPtr(extension)->Slots()[0], shared);
  EXPECT_EQ(MapFlagsOf(extension), 0);
  EXPECT_STREQ(SymbolName(GetTag(extension, 2)), "c");
  long before = 0;
  EXPECT_EQ(GetTag(extension, 3, &before), NILREF);
  EXPECT_EQ(before, 3);
  GetTag(extension, 0, &before);
  EXPECT_EQ(before, -1);
  EXPECT_EQ(SlotNamed(clone, "a"), MAKEINT(1));
  EXPECT_EQ(SlotNamed(clone, "c"), MAKEINT(3));
  EXPECT_EQ(SlotNamed(frame, "c"), NILREF);
  // Setting an existing slot of the clone writes the clone alone.
  SetSlot(clone, "a", MAKEINT(10));
  EXPECT_EQ(SlotNamed(frame, "a"), MAKEINT(1));

  // An empty shared map is not kept under an extension.
  RefVar empty(AllocateFrame());
  RefVar emptyClone(gHeap->Clone(empty));
  SetSlot(emptyClone, "x", MAKEINT(1));
  EXPECT_EQ(ObjectPtr(MapOf(emptyClone))->Slots()[0], NILREF);
  ExpectSoundHeap();
}

TEST_F(FrameMapsTest, TheProtoTagIsLookedForOnlyInMapsFlaggedForIt) {
  RefVar frame(AllocateFrame());
  SetSlot(frame, "x", MAKEINT(1));
  // A map without the flag answers -1 for `_proto` without searching, even with the tag planted.
  Ref map = MapOf(frame);
  ObjectPtr(map)->Slots()[1] = RSSYM_proto;
  EXPECT_EQ(Offset(frame, "_proto"), -1);
  ObjectPtr(map)->Slots()[1] = Intern("x");
  FindOffsetCacheClear();

  RefVar proto(AllocateFrame());
  SetSlot(frame, "_proto", proto);
  EXPECT_TRUE(MapFlagsOf(MapOf(frame)) & kMapProto);
  EXPECT_EQ(Offset(frame, "_PROTO"), 1);
  EXPECT_EQ(SlotNamed(frame, "_proto"), proto.Get());
  EXPECT_EQ(sHooks.all, 1);  // inheritance changed

  // The flag travels to extension maps and clears when the tag goes.
  RefVar clone(gHeap->Clone(frame));
  SetSlot(clone, "y", MAKEINT(2));
  EXPECT_TRUE(MapFlagsOf(MapOf(clone)) & kMapProto);
  EXPECT_EQ(SlotNamed(clone, "_proto"), proto.Get());
  Remove(frame, "_proto");
  EXPECT_FALSE(MapFlagsOf(MapOf(frame)) & kMapProto);
  EXPECT_EQ(SlotNamed(frame, "_proto"), NILREF);
}

TEST_F(FrameMapsTest, ReadingSlotsAnswersNilForAbsentAndTellsAbsentFromNil) {
  RefVar frame(AllocateFrame());
  SetSlot(frame, "empty", NILREF);
  RefVar empty(Intern("empty"));
  RefVar missing(Intern("missing"));
  EXPECT_EQ(GetFrameSlotRef(frame, empty), NILREF);
  EXPECT_EQ(FrameHasSlotRef(frame, empty), 1);
  EXPECT_EQ(FrameHasSlotRef(frame, missing), 0);
  EXPECT_EQ(FrameSlotPosition(frame, empty), 0);
  EXPECT_EQ(FrameSlotPosition(frame, missing), -1);
  int found = -1;
  EXPECT_EQ(UnsafeGetFrameSlot(frame, empty, &found), NILREF);
  EXPECT_EQ(found, 1);
  UnsafeGetFrameSlot(frame, missing, &found);
  EXPECT_EQ(found, 0);
  EXPECT_TRUE(ObjectPtr(frame)->Is(kObjDirty));

  RefVar array(MakeArray(1));
  struct Case {
    const char* what;
    Ref frame;
    Ref tag;
    const char* name;
    long error;
  } cases[] = {
      {"integer tag", frame, MAKEINT(3), exBadTypeWithFrameData, kFramesErrNotASymbol},
      {"string tag", frame, array, exBadTypeWithFrameData, kFramesErrNotASymbol},
      {"array", array, empty, exBadTypeWithFrameData, kFramesErrNotAFrame},
      {"NIL", NILREF, empty, exFramesWithFrameData, kFramesErrNotAnObject},
  };
  for (const Case& c : cases) {
    for (int which = 0; which < 3; ++which) {
      CaughtError caught = CatchError([&] {
        if (which == 0) GetFrameSlotRef(c.frame, c.tag);
        if (which == 1) FrameHasSlotRef(c.frame, c.tag);
        if (which == 2) FrameSlotPosition(c.frame, c.tag);
      });
      EXPECT_EQ(caught.name, c.name) << c.what;
      EXPECT_EQ(caught.error, c.error) << c.what;
    }
  }
  EXPECT_EQ(CatchError([&] { SetFrameSlot(frame, MAKEINT(3), NILREF); }).error, kFramesErrNotASymbol);
  EXPECT_EQ(CatchError([&] { SetFrameSlot(array, empty, NILREF); }).error, kFramesErrNotAFrame);
  EXPECT_EQ(CatchError([&] { FindOffset(MapOf(frame), NILREF); }).value, NILREF);
}

TEST_F(FrameMapsTest, ReadOnlyFramesRefuseChangesButStillGrowWhenCloned) {
  RefVar frame(AllocateFrame());
  SetSlot(frame, "a", MAKEINT(1));
  RefVar clone(gHeap->Clone(frame));
  ObjectPtr(frame)->sizeAndFlags |= kObjReadOnly;
  ObjectPtr(MapOf(frame))->sizeAndFlags |= kObjReadOnly;
  RefVar a(Intern("a"));
  RefVar b(Intern("b"));
  for (int which = 0; which < 3; ++which) {
    CaughtError caught = CatchError([&] {
      if (which == 0) SetFrameSlot(frame, a, MAKEINT(2));
      if (which == 1) RemoveSlot(frame, a);
      if (which == 2) AddSlot(frame, b);
    });
    EXPECT_EQ(caught.name, exFramesWithFrameData);
    EXPECT_EQ(caught.error, kFramesErrReadOnly);
    EXPECT_EQ(caught.value, frame.Get());
  }
  EXPECT_EQ(GetFrameSlotRef(frame, a), MAKEINT(1));
  // A writable frame over a read-only map gets an extension, and the read-only map is never flagged.
  SetFrameSlot(clone, b, MAKEINT(2));
  EXPECT_EQ(ObjectPtr(MapOf(clone))->Slots()[0], MapOf(frame));
  Ref readOnlyMap = MapOf(frame);
  ObjectPtr(readOnlyMap)->objClass = MAKEINT(0);
  ObjectPtr(frame)->sizeAndFlags &= ~kObjReadOnly;
  EXPECT_EQ(SharedFrameMap(frame), readOnlyMap);
  EXPECT_EQ(MapFlagsOf(readOnlyMap), 0);
}

TEST_F(FrameMapsTest, RemovingASlotTakesTheFormTheMapsAllow) {
  // An absent tag changes nothing.
  RefVar frame(AllocateFrame());
  SetSlot(frame, "a", MAKEINT(1));
  SetSlot(frame, "b", MAKEINT(2));
  SetSlot(frame, "c", MAKEINT(3));
  Ref map = MapOf(frame);
  int before = sHooks.all;
  Remove(frame, "absent");
  EXPECT_EQ(Length(frame), 3);
  EXPECT_EQ(sHooks.all, before);
  EXPECT_EQ(CatchError([&] { RemoveSlot(frame, MAKEINT(1)); }).error, kFramesErrNotASymbol);
  RefVar array(MakeArray(1));
  RefVar a(Intern("a"));
  EXPECT_EQ(CatchError([&] { RemoveSlot(array, a); }).error, kFramesErrNotAFrame);

  // A private map loses the tag in place.
  Remove(frame, "b");
  EXPECT_EQ(MapOf(frame), map);
  EXPECT_EQ(TagNames(frame), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(SlotNamed(frame, "c"), MAKEINT(3));
  EXPECT_EQ(Length(map), 3);
  EXPECT_EQ(sHooks.all, before + 1);

  // Removing the only tag of an extension map returns the frame to its shared map.
  RefVar clone(gHeap->Clone(frame));
  SetSlot(clone, "d", MAKEINT(4));
  Remove(clone, "d");
  EXPECT_EQ(MapOf(clone), map);
  EXPECT_EQ(Length(clone), 2);

  // A tag of a shared map: the frame gets a flattened private copy without it.
  SetSlot(clone, "e", MAKEINT(5));
  Remove(clone, "a");
  Ref flat = MapOf(clone);
  EXPECT_NE(flat, map);
  EXPECT_EQ(MapFlagsOf(flat), 0);
  EXPECT_EQ(ObjectPtr(flat)->Slots()[0], NILREF);
  EXPECT_EQ(TagNames(clone), (std::vector<std::string>{"c", "e"}));
  EXPECT_EQ(SlotNamed(clone, "c"), MAKEINT(3));
  EXPECT_EQ(SlotNamed(clone, "e"), MAKEINT(5));
  EXPECT_EQ(TagNames(frame), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(SlotNamed(frame, "a"), MAKEINT(1));

  // A tag deep in the chain whose map holds nothing else is unlinked when the maps above are private.
  RefVar deep(AllocateFrame());
  SetSlot(deep, "p", MAKEINT(1));
  RefVar deepClone(gHeap->Clone(deep));
  SetSlot(deepClone, "q", MAKEINT(2));
  SetSlot(deepClone, "r", MAKEINT(3));
  Ref extension = MapOf(deepClone);
  EXPECT_FALSE(MapFlagsOf(extension) & kMapShared);
  Remove(deepClone, "p");
  EXPECT_EQ(MapOf(deepClone), extension);
  EXPECT_EQ(ObjectPtr(extension)->Slots()[0], NILREF);
  EXPECT_EQ(TagNames(deepClone), (std::vector<std::string>{"q", "r"}));
  EXPECT_EQ(SlotNamed(deepClone, "r"), MAKEINT(3));
  EXPECT_EQ(SlotNamed(deep, "p"), MAKEINT(1));

  // The last tag of a shared map without a supermap: the frame gets a fresh empty map.
  RefVar single(AllocateFrame());
  SetSlot(single, "only", MAKEINT(1));
  RefVar singleClone(gHeap->Clone(single));
  Remove(singleClone, "only");
  EXPECT_EQ(Length(singleClone), 0);
  ASSERT_TRUE(IsArray(MapOf(singleClone)));
  EXPECT_EQ(Length(MapOf(singleClone)), 1);
  SetSlot(singleClone, "again", MAKEINT(2));
  EXPECT_EQ(SlotNamed(singleClone, "again"), MAKEINT(2));
  EXPECT_EQ(SlotNamed(single, "only"), MAKEINT(1));
  ExpectSoundHeap();
}

TEST_F(FrameMapsTest, RemovalThroughASharedMiddleMapNeverChangesTheSharedMaps) {
  RefVar base(AllocateFrame());
  SetSlot(base, "a", MAKEINT(1));
  RefVar middle(gHeap->Clone(base));
  SetSlot(middle, "b", MAKEINT(2));
  RefVar top(gHeap->Clone(middle));  // middle's extension map is shared now
  SetSlot(top, "c", MAKEINT(3));
  Ref baseMap = MapOf(base);
  Ref middleMap = MapOf(middle);
  Remove(top, "a");
  EXPECT_EQ(TagNames(top), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(SlotNamed(top, "b"), MAKEINT(2));
  EXPECT_EQ(MapOf(middle), middleMap);
  EXPECT_EQ(ObjectPtr(middleMap)->Slots()[0], baseMap);
  EXPECT_EQ(TagNames(middle), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SlotNamed(middle, "a"), MAKEINT(1));
}

// Sorted tags come out as a stable sort of the map's order leaves them, at every size a frame's
// tags are sorted by insertion and above it, names a damaged map repeats included.
TEST_F(FrameMapsTest, SortedFrameTagsAreAStableSortOfTheMapOrderAtEverySize) {
  std::mt19937 random(136);
  for (long size = 0; size <= 40; ++size) {
    RefVar tags(MakeArray(size));
    for (long k = 0; k < size; ++k) {
      // Few enough names that some repeat, as only a damaged map would.
      std::string name = "n" + std::to_string(random() % (size / 2 + 2));
      ObjectPtr(tags)->Slots()[k] = Intern(name.c_str());
    }
    RefVar frame(AllocateFrameWithMap(RefVar(AllocateMapWithTags(NILREF, tags))));
    std::vector<SortedMapTag> expected(static_cast<size_t>(size) + 1);
    ASSERT_EQ(GetFrameMapTags(frame, expected.data(), 0), size);
    expected.resize(static_cast<size_t>(size));
    std::stable_sort(expected.begin(), expected.end(), [](const SortedMapTag& a, const SortedMapTag& b) {
      return SymbolCompare(a.tag, b.tag) < 0;
    });
    std::vector<SortedMapTag> sorted(static_cast<size_t>(size) + 1);
    ASSERT_EQ(GetFrameMapTags(frame, sorted.data(), 1), size) << size;
    for (long k = 0; k < size; ++k) {
      EXPECT_EQ(sorted[static_cast<size_t>(k)].tag, expected[static_cast<size_t>(k)].tag) << size << " " << k;
      EXPECT_EQ(sorted[static_cast<size_t>(k)].index, expected[static_cast<size_t>(k)].index)
          << size << " " << k;
    }
  }
}

TEST_F(FrameMapsTest, MapsMadeFromTagArrays) {
  RefVar tags(MakeArray(3));
  ObjectPtr(tags)->Slots()[0] = Intern("one");
  ObjectPtr(tags)->Slots()[1] = Intern("two");
  ObjectPtr(tags)->Slots()[2] = Intern("three");
  RefVar map(AllocateMapWithTags(NILREF, tags));
  EXPECT_EQ(MapFlagsOf(map), kMapShared);
  EXPECT_EQ(ComputeMapSize(map), 3);
  RefVar frame(AllocateFrameWithMap(map));
  EXPECT_EQ(Length(frame), 3);
  EXPECT_EQ(TagNames(frame), (std::vector<std::string>{"one", "two", "three"}));
  SetSlot(frame, "two", MAKEINT(2));
  EXPECT_EQ(MapOf(frame), map.Get());
  SetSlot(frame, "four", MAKEINT(4));
  EXPECT_NE(MapOf(frame), map.Get());

  SortedMapTag entries[8];
  EXPECT_EQ(GetFrameMapTags(frame, entries, 0), 4);
  for (long k = 0; k < 4; ++k)
    EXPECT_EQ(entries[k].index, k);
  EXPECT_STREQ(SymbolName(entries[3].tag), "four");
  EXPECT_EQ(GetFrameMapTags(frame, entries, 1), 4);
  for (long k = 0; k + 1 < 4; ++k)
    EXPECT_LT(SymbolCompare(entries[k].tag, entries[k + 1].tag), 0);
  for (long k = 0; k < 4; ++k)
    EXPECT_EQ(GetTag(MapOf(frame), entries[k].index), entries[k].tag);
  RefVar collected(CollectFrameTags(frame));
  EXPECT_EQ(ObjectPtr(collected)->objClass, RSSYMarray);
  EXPECT_EQ(Length(collected), 4);
  for (long k = 0; k < 4; ++k)
    EXPECT_EQ(ObjectPtr(collected)->Slots()[k], GetTag(MapOf(frame), k));

  // `_proto` among the tags, or in the supermap's chain, flags the map.
  RefVar protoTags(MakeArray(1));
  ObjectPtr(protoTags)->Slots()[0] = RSSYM_proto;
  RefVar protoMap(AllocateMapWithTags(NILREF, protoTags));
  EXPECT_EQ(MapFlagsOf(protoMap), kMapShared | kMapProto);
  RefVar over(AllocateMapWithTags(protoMap, tags));
  EXPECT_EQ(MapFlagsOf(over), kMapShared | kMapProto);
  EXPECT_EQ(ComputeMapSize(over), 4);
  RefVar overFrame(AllocateFrameWithMap(over));
  EXPECT_EQ(FrameSlotPosition(overFrame, RSSYM_proto), 0);
  EXPECT_EQ(CatchError([&] { AllocateMapWithTags(NILREF, NILREF); }).error, kFramesErrNotAnArray);

  RefVar extended(ExtendSharedMap(over, 2));
  EXPECT_EQ(MapFlagsOf(extended), kMapProto);
  EXPECT_EQ(Length(extended), 3);
  EXPECT_EQ(ObjectPtr(extended)->Slots()[0], over.Get());
  EXPECT_EQ(ObjectPtr(extended)->Slots()[1], NILREF);
  RefVar emptyMap(MapOf(AllocateFrame()));
  RefVar overNothing(ExtendSharedMap(emptyMap, 1));
  EXPECT_EQ(ObjectPtr(overNothing)->Slots()[0], NILREF);
  // Room not yet filled is passed over by the search.
  RefVar extendedFrame(AllocateFrameWithMap(extended));
  EXPECT_EQ(FrameSlotPosition(extendedFrame, RSSYM_proto), 0);
  EXPECT_EQ(Length(extendedFrame), 6);

  RefVar fresh(AllocateFrame());
  Ref freshMap = MapOf(fresh);
  EXPECT_EQ(SharedFrameMap(fresh), freshMap);
  EXPECT_EQ(MapFlagsOf(freshMap), kMapShared);
}

TEST_F(FrameMapsTest, SortingAMapAnswersWhereATagWent) {
  RefVar frame(AllocateFrame());
  const char* names[] = {"delta", "alpha", "charlie", "bravo"};
  for (long k = 0; k < 4; ++k)
    SetSlot(frame, names[k], MAKEINT(k));
  RefVar bravo(Intern("bravo"));
  Ref* tags = ObjectPtr(MapOf(frame))->Slots() + 1;
  std::vector<Ref> before(tags, tags + 4);
  long moved = ConvertToSortedMap(frame, 3);
  tags = ObjectPtr(MapOf(frame))->Slots() + 1;
  EXPECT_EQ(tags[moved], bravo.Get());
  EXPECT_TRUE(MapFlagsOf(MapOf(frame)) & kMapSorted);
  for (long k = 0; k < 4; ++k)
    EXPECT_EQ(SlotNamed(frame, names[k]), MAKEINT(k));
  EXPECT_EQ(SearchSortedMap(MapOf(frame), 4, bravo), moved);
  RefVar absent(Intern("echo"));
  EXPECT_EQ(SearchSortedMap(MapOf(frame), 4, absent), -1);
  EXPECT_EQ(SearchSortedMap(MapOf(frame), 0, bravo), -1);
  EXPECT_EQ(std::set<Ref>(before.begin(), before.end()), std::set<Ref>(tags, tags + 4));
}

TEST_F(FrameMapsTest, TheOffsetCacheRemembersAnswersUntilTheGenerationMoves) {
  RefVar frame(AllocateFrame());
  SetSlot(frame, "a", MAKEINT(1));
  RefVar b(Intern("b"));
  Ref map = MapOf(frame);
  EXPECT_EQ(FindOffset(map, b), -1);
  uint32_t hash = SymbolHash(b);
  long index = static_cast<long>(
      ((hash ^ static_cast<uint32_t>(static_cast<uint64_t>(map) >> 4)) * 0x9E3779B1u) >> 22);
  FindOffsetCacheEntry& entry = gFindOffsetCache[index];
  EXPECT_EQ(entry.map, map);
  EXPECT_EQ(entry.tag, b.Get());
  EXPECT_EQ(entry.offset, -1);
  EXPECT_EQ(entry.generation, gFindOffsetCacheGeneration);
  EXPECT_EQ(gFindOffsetCacheLastHit, &entry);
  // Adding the tag turns the negative entry into the new offset.
  EXPECT_EQ(AddSlot(frame, b), 1);
  EXPECT_EQ(entry.offset, 1);
  EXPECT_EQ(FindOffset(map, b), 1);
  // A stale entry does not answer: an entry planted with a wrong offset is ignored once the
  // generation moves on.
  entry.offset = 7;
  EXPECT_EQ(FindOffset(map, b), 7);
  FindOffsetCacheClear();
  EXPECT_EQ(FindOffset(map, b), 1);

  gFindOffsetCacheGeneration = 0xFFFFFFFF;
  FindOffset(map, b);
  FindOffsetCacheClear();
  EXPECT_EQ(gFindOffsetCacheGeneration, 1u);
  EXPECT_EQ(entry.map, 0);
  EXPECT_EQ(entry.generation, 0u);
  EXPECT_EQ(FindOffset(map, b), 1);
  GC();
  EXPECT_EQ(gFindOffsetCacheGeneration, 2u);  // each collection moves it on
}

TEST_F(FrameMapsTest, ChangesOfSlotsTellTheLookupCaches) {
  RefVar frame(AllocateFrame());
  SetSlot(frame, "a", MAKEINT(1));
  EXPECT_EQ(sHooks.symbol, 1);
  EXPECT_EQ(sHooks.all, 0);
  SetSlot(frame, "a", MAKEINT(2));  // no new slot, no inheritance
  EXPECT_EQ(sHooks.symbol, 1);
  SetSlot(frame, "_PARENT", MAKEINT(2));
  EXPECT_EQ(sHooks.all, 1);
  SetSlot(frame, "_parent", MAKEINT(3));
  EXPECT_EQ(sHooks.all, 2);
  for (long k = 0; k < 19; ++k)
    SetSlot(frame, ("s" + std::to_string(k)).c_str(), MAKEINT(k));
  EXPECT_EQ(sHooks.frame, 1);  // sorted at the 21st
  SetSlot(frame, "later", MAKEINT(0));
  EXPECT_EQ(sHooks.frame, 2);  // inserted into a sorted map
  Remove(frame, "later");
  EXPECT_EQ(sHooks.all, 3);

  // Without the finer hooks, a new slot empties every cache.
  gLookupCacheClearSymbolHook = nullptr;
  gLookupCacheClearFrameHook = nullptr;
  SetSlot(frame, "newest", MAKEINT(0));
  EXPECT_EQ(sHooks.all, 5);  // the sorted insertion and the new name
}

TEST_F(FrameMapsTest, LongChainsOfMapsAreSearchedRootFirst) {
  RefVar frame(AllocateFrame());
  for (long k = 0; k < 40; ++k) {
    RefVar clone(gHeap->Clone(frame));
    SetSlot(clone, ("n" + std::to_string(k)).c_str(), MAKEINT(k));
    frame = clone;
  }
  long depth = 0;
  for (Ref m = MapOf(frame); NOTNIL(m); m = ObjectPtr(m)->Slots()[0])
    ++depth;
  EXPECT_EQ(depth, 40);
  for (long k = 0; k < 40; ++k) {
    std::string name = "n" + std::to_string(k);
    EXPECT_EQ(Offset(frame, name.c_str()), k);
    EXPECT_EQ(SlotNamed(frame, name.c_str()), MAKEINT(k));
    RefVar tag(Intern(name.c_str()));
    Ref holder;
    EXPECT_EQ(FindOffset1(MapOf(frame), tag, &holder), k);
    EXPECT_TRUE(NOTNIL(holder));
  }
  RefVar absent(Intern("absent"));
  Ref holder;
  EXPECT_EQ(FindOffset1(MapOf(frame), absent, &holder), 40);
  EXPECT_EQ(holder, NILREF);
  Remove(frame, "n3");
  EXPECT_EQ(Length(frame), 39);
  EXPECT_EQ(SlotNamed(frame, "n39"), MAKEINT(39));
  EXPECT_EQ(SlotNamed(frame, "n2"), MAKEINT(2));
  EXPECT_EQ(SlotNamed(frame, "n4"), MAKEINT(4));
}

TEST_F(FrameMapsTest, TheGlobalFunctionsFrameFallsBackOnTheRomsBuiltIns) {
  RefVar functions(AllocateFrame());
  RefVar builtins(AllocateFrame());
  SetSlot(functions, "own", MAKEINT(1));
  SetSlot(functions, "shadowed", MAKEINT(2));
  SetSlot(functions, "nothing", NILREF);
  SetSlot(builtins, "shadowed", MAKEINT(20));
  SetSlot(builtins, "builtin", MAKEINT(30));
  AddGCRoot(gFunctionFrame);
  gFunctionFrame = functions;
  RefVar own(Intern("own"));
  RefVar shadowed(Intern("shadowed"));
  RefVar builtin(Intern("builtin"));
  RefVar absent(Intern("absent"));
  RefVar nothing(Intern("nothing"));
  EXPECT_EQ(GlobalFunctionLookup(own), MAKEINT(1));
  EXPECT_EQ(GlobalFunctionLookup(builtin), NILREF);  // no ROM objects
  gROMBuiltinFunctions = builtins;
  EXPECT_EQ(GlobalFunctionLookup(shadowed), MAKEINT(2));
  EXPECT_EQ(GlobalFunctionLookup(builtin), MAKEINT(30));
  EXPECT_EQ(GlobalFunctionLookup(absent), NILREF);
  EXPECT_EQ(GlobalFunctionLookup(nothing), NILREF);
  EXPECT_EQ(GetFrameSlotRef(functions, builtin), MAKEINT(30));
  EXPECT_EQ(FrameHasSlotRef(functions, builtin), 1);
  EXPECT_EQ(FrameHasSlotRef(functions, nothing), 0);  // a NIL function is no function
  EXPECT_EQ(FrameHasSlotRef(functions, absent), 0);
  EXPECT_EQ(CatchError([] { GlobalFunctionLookup(MAKEINT(1)); }).error, kFramesErrNotASymbol);
  EXPECT_EQ(CatchError([&] { GlobalFunctionLookup(builtins); }).error, kFramesErrNotASymbol);
  // A magic pointer that names a symbol is that symbol.
  Ref table[] = {own.Get()};
  gMagicPointerTables[0] = table;
  gMagicPointerTableCounts[0] = 1;
  EXPECT_EQ(GlobalFunctionLookup(MAKEMAGICPTR(0, 0)), MAKEINT(1));
  gMagicPointerTables[0] = nullptr;
  gMagicPointerTableCounts[0] = 0;
  // A functions frame that was replaced is read through its old reference.
  RefVar replacement(gHeap->Clone(functions));
  SetSlot(replacement, "own", MAKEINT(5));
  ReplaceObjectRef(functions, replacement);
  EXPECT_EQ(gFunctionFrame, functions.Get());
  EXPECT_EQ(GlobalFunctionLookup(own), MAKEINT(5));
  EXPECT_EQ(GlobalFunctionLookup(builtin), MAKEINT(30));
  // The built-ins frame being the functions frame itself ends the search.
  gROMBuiltinFunctions = functions;
  EXPECT_EQ(GlobalFunctionLookup(absent), NILREF);
}

// A call by name looks its symbol up through `GlobalFunctionOrNil`, which remembers its last find:
// whatever changes the frame, its slots or the functions frame itself, the answer stays the frame's.
TEST_F(FrameMapsTest, TheRememberedGlobalFunctionFollowsEveryChange) {
  RefVar functions(AllocateFrame());
  SetSlot(functions, "f", MAKEINT(1));
  SetSlot(functions, "g", MAKEINT(2));
  AddGCRoot(gFunctionFrame);
  gFunctionFrame = functions;
  RefVar f(Intern("f"));
  RefVar g(Intern("g"));
  EXPECT_EQ(GlobalFunctionOrNil(f), MAKEINT(1));
  EXPECT_EQ(GlobalFunctionOrNil(f), MAKEINT(1));
  SetSlot(functions, "f", MAKEINT(3));  // a new value
  EXPECT_EQ(GlobalFunctionOrNil(f), MAKEINT(3));
  for (int k = 0; k < 40; ++k)  // more slots: the frame grows and moves
    SetSlot(functions, ("h" + std::to_string(k)).c_str(), MAKEINT(k));
  EXPECT_EQ(GlobalFunctionOrNil(f), MAKEINT(3));
  GC();
  EXPECT_EQ(GlobalFunctionOrNil(f), MAKEINT(3));
  RemoveSlot(functions, g);  // the slots after it move down
  RemoveSlot(functions, f);
  EXPECT_EQ(GlobalFunctionOrNil(f), NILREF);
  SetSlot(functions, "f", MAKEINT(4));
  EXPECT_EQ(GlobalFunctionOrNil(f), MAKEINT(4));
  RefVar other(AllocateFrame());  // another functions frame
  SetSlot(other, "g", MAKEINT(5));
  SetSlot(other, "f", MAKEINT(6));
  gFunctionFrame = other;
  EXPECT_EQ(GlobalFunctionOrNil(f), MAKEINT(6));
  EXPECT_EQ(GlobalFunctionOrNil(MAKEINT(1)), NILREF);  // not a symbol
  EXPECT_EQ(GlobalFunctionOrNil(functions), NILREF);
}

// A functions frame that grew by moving is read through its old reference: the remembered find
// reaches the moved frame through the forwarding object, and a second move is seen.
TEST_F(FrameMapsTest, TheRememberedGlobalFunctionIsReachedThroughAMovedFrame) {
  RefVar functions(AllocateFrame());
  SetSlot(functions, "f", MAKEINT(1));
  AddGCRoot(gFunctionFrame);
  gFunctionFrame = functions;
  RefVar f(Intern("f"));
  auto grow = [&](const char* prefix) {
    for (int k = 0; k < 40; ++k)
      SetSlot(functions, (prefix + std::to_string(k)).c_str(), MAKEINT(k));
  };
  grow("a");
  ASSERT_TRUE(PointerRefAddress(functions.Get())->Is(kObjForward));
  EXPECT_EQ(GlobalFunctionOrNil(f), MAKEINT(1));
  EXPECT_EQ(GlobalFunctionOrNil(f), MAKEINT(1));  // through the forwarding object
  SetSlot(functions, "f", MAKEINT(2));
  EXPECT_EQ(GlobalFunctionOrNil(f), MAKEINT(2));
  grow("b");  // moves again
  EXPECT_EQ(GlobalFunctionOrNil(f), MAKEINT(2));
  SetSlot(functions, "f", MAKEINT(3));
  EXPECT_EQ(GlobalFunctionOrNil(f), MAKEINT(3));
  EXPECT_EQ(GlobalFunctionOrNil(f), MAKEINT(3));
  RemoveSlot(functions, f);
  EXPECT_EQ(GlobalFunctionOrNil(f), NILREF);
  SetSlot(functions, "f", MAKEINT(4));
  GC();
  EXPECT_EQ(GlobalFunctionOrNil(f), MAKEINT(4));
  EXPECT_EQ(GlobalFunctionOrNil(f), MAKEINT(4));
}

int sFaultReads = 0;

// Reads a fault block in: makes the frame it stands for, allocating enough to move things about.
Ref ReadFaultBlock(const RefVar& faultBlock) {
  ++sFaultReads;
  RefVar frame(AllocateFrame());
  for (long k = 0; k < 4; ++k)
    AllocateBinary(NILREF, 64);
  SetSlot(frame, "stored", MAKEINT(42));
  NoFaultObjectPtr(faultBlock)->Slots()[kFaultBlockObjectSlot] = frame;
  return frame;
}

TEST_F(FrameMapsTest, AFaultBlockIsReadInWhileItsTagStaysPut) {
  gFollowFaultBlockProc = ReadFaultBlock;
  sFaultReads = 0;
  RefVar fault(AllocateArray(kFaultBlockClass, 4));
  RefVar tag(Intern("stored"));
  gHeap->SetCollectOnEveryAllocation(true);
  Ref before = tag.Get();
  EXPECT_EQ(GetFrameSlotRef(fault, tag), MAKEINT(42));
  EXPECT_EQ(tag.Get(), before);  // locked while the entry was read
  EXPECT_FALSE(ObjectPtr(tag)->Is(kObjLocked));
  EXPECT_EQ(FrameHasSlotRef(fault, tag), 1);
  gHeap->SetCollectOnEveryAllocation(false);
  EXPECT_EQ(sFaultReads, 1);
  EXPECT_TRUE(IsFrame(fault));
  SetFrameSlot(fault, tag, MAKEINT(43));
  EXPECT_EQ(GetFrameSlotRef(fault, tag), MAKEINT(43));
  ExpectSoundHeap();
}

// Reads a fault block in as far as a store error: allocating first, so that an unlocked tag would move.
Ref FailFaultBlockRead(const RefVar&) {
  ++sFaultReads;
  for (long k = 0; k < 4; ++k)
    AllocateBinary(NILREF, 64);
  Throw(exStoreError, reinterpret_cast<void*>(kStoreErrUnreadFaultBlock), nullptr);
}

TEST_F(FrameMapsTest, AFaultBlockWhoseReadFailsPassesTheErrorOnAndLeavesItsTagUnlocked) {
  gFollowFaultBlockProc = FailFaultBlockRead;
  sFaultReads = 0;
  RefVar fault(AllocateArray(kFaultBlockClass, 4));
  RefVar tag(Intern("stored"));
  gHeap->SetCollectOnEveryAllocation(true);
  const Ref before = tag.Get();
  CaughtError caught = CatchError([&] { GetFrameSlotRef(fault, tag); });
  EXPECT_EQ(caught.error, kStoreErrUnreadFaultBlock);
  EXPECT_EQ(tag.Get(), before);  // locked while the read ran
  EXPECT_FALSE(ObjectPtr(tag)->Is(kObjLocked));
  EXPECT_EQ(ObjectPtr(tag)->LockCount(), 0u);
  // The next read succeeds, and the tag, unlocked, moves with the collections again.
  gFollowFaultBlockProc = ReadFaultBlock;
  EXPECT_EQ(GetFrameSlotRef(fault, tag), MAKEINT(42));
  gHeap->SetCollectOnEveryAllocation(false);
  EXPECT_EQ(sFaultReads, 2);
  EXPECT_EQ(ObjectPtr(tag)->LockCount(), 0u);
  ExpectSoundHeap();
}

TEST_F(FrameMapsTest, AGlobalFunctionsFrameThatIsAFaultBlockIsReadInForTheLookup) {
  gFollowFaultBlockProc = ReadFaultBlock;
  sFaultReads = 0;
  AddGCRoot(gFunctionFrame);
  gFunctionFrame = AllocateArray(kFaultBlockClass, 4);
  RefVar tag(Intern("stored"));
  RefVar absent(Intern("absent"));
  gHeap->SetCollectOnEveryAllocation(true);
  EXPECT_EQ(GlobalFunctionLookup(tag), MAKEINT(42));
  gHeap->SetCollectOnEveryAllocation(false);
  EXPECT_EQ(sFaultReads, 1);
  EXPECT_EQ(GlobalFunctionLookup(absent), NILREF);
  EXPECT_EQ(sFaultReads, 1);
  ExpectSoundHeap();
}

TEST_F(FrameMapsTest, AddingASlotToAMapThatCannotGrowLeavesTheFrameAsItWas) {
  // A private map right below its frame, locked so that it can neither grow in place nor move.
  RefVar tags(MakeArray(3));
  for (long k = 0; k < 3; ++k)
    ObjectPtr(tags)->Slots()[k] = Intern(("t" + std::to_string(k)).c_str());
  RefVar map(AllocateMapWithTags(NILREF, tags));
  ObjectPtr(map)->objClass = MAKEINT(0);
  RefVar frame(AllocateFrameWithMap(map));
  for (long k = 0; k < 3; ++k)
    ObjectPtr(frame)->Slots()[k] = MAKEINT(k);
  LockRef(map);
  RefVar newTag(Intern("newcomer"));
  CaughtError caught = CatchError([&] { SetFrameSlot(frame, newTag, MAKEINT(9)); });
  EXPECT_EQ(caught.error, kFramesErrObjectLocked);
  EXPECT_EQ(Length(frame), 3);
  EXPECT_EQ(MapOf(frame), map.Get());
  EXPECT_EQ(Length(map), 4);
  EXPECT_EQ(GetFrameSlotRef(frame, newTag), NILREF);
  for (long k = 0; k < 3; ++k)
    EXPECT_EQ(SlotNamed(frame, ("t" + std::to_string(k)).c_str()), MAKEINT(k));
  UnlockRef(map);
  SetFrameSlot(frame, newTag, MAKEINT(9));
  EXPECT_EQ(GetFrameSlotRef(frame, newTag), MAKEINT(9));
  EXPECT_EQ(Length(frame), 4);
  ExpectSoundHeap();
}

long gCollectionsSeen = 0;
void CountCollection(void*) {
  ++gCollectionsSeen;
}

// The frame grown one tag at a time from tags, with the times that the frame and its map moved, and
// the collections that ran meanwhile.
struct SGrowth {
  long frameMoves = 0;
  long mapMoves = 0;
  long collections = 0;
};
SGrowth GrowOneSlotAtATime(const RefVar& frame, const RefVar& tags) {
  SGrowth growth;
  GCRegister(nullptr, CountCollection);
  gCollectionsSeen = 0;
  for (long k = 0; k < Length(tags); ++k) {
    ObjHeader* frameBefore = ObjectPtr(frame);
    ObjHeader* mapBefore = ObjectPtr(MapOf(frame));
    RefVar tag(ObjectPtr(tags)->Slots()[k]);
    SetFrameSlot(frame, tag, MAKEINT(k));
    growth.frameMoves += ObjectPtr(frame) != frameBefore;
    growth.mapMoves += ObjectPtr(MapOf(frame)) != mapBefore;
  }
  growth.collections = gCollectionsSeen;
  GCUnregister(nullptr);
  return growth;
}

// count tags "g0", "g1", ... in an array.
Ref MakeTags(long count) {
  RefVar tags(MakeArray(count));
  for (long k = 0; k < count; ++k) {
    Ref tag = Intern(("g" + std::to_string(k)).c_str());
    ObjectPtr(tags)->Slots()[k] = tag;
  }
  return tags;
}

// Every tag in sorted order, each slot holding the index of its tag.
void ExpectSortedFrameOfTags(const RefVar& frame, const RefVar& tags) {
  long count = Length(tags);
  ASSERT_EQ(Length(frame), count);
  ASSERT_EQ(ComputeMapSize(MapOf(frame)), count);
  RefVar map(MapOf(frame));
  for (long k = 1; k < count; ++k)
    ASSERT_LT(SymbolCompare(GetTag(map, k - 1), GetTag(map, k)), 0) << k;
  for (long k = 0; k < count; ++k) {
    RefVar tag(ObjectPtr(tags)->Slots()[k]);
    ASSERT_EQ(GetFrameSlotRef(frame, tag), MAKEINT(k)) << k;
  }
}

// A frame that moves to grow keeps room after it (and so does its map): growing it by one slot at a
// time moves each of them a number of times that grows with the logarithm of the count, not with the
// count, and each slot still goes to its sorted place.
TEST_F(FrameMapsTest, AFrameGrownOneSlotAtATimeMovesRarely) {
  RefVar tags(MakeTags(2000));
  RefVar frame(AllocateFrame());
  SGrowth growth = GrowOneSlotAtATime(frame, tags);
  EXPECT_LT(growth.frameMoves, 40);
  EXPECT_LT(growth.mapMoves, 40);
  EXPECT_LE(growth.collections, 2);
  ExpectSortedFrameOfTags(frame, tags);
  ExpectSoundHeap();
  GC();
  ExpectSoundHeap(true);
  ExpectSortedFrameOfTags(frame, tags);
}

// The slots of the model (tag index to value) are the frame's: each reads back its value, and when
// the order is read the tags are in `SymbolCompare` order, as if each had gone to its place at once.
void ExpectFrameOfModel(const RefVar& frame, const RefVar& tags, const std::map<long, long>& model) {
  ASSERT_EQ(Length(frame), static_cast<long>(model.size()));
  RefVar map(MapOf(frame));
  for (long k = 1; k < Length(frame); ++k)
    ASSERT_LT(SymbolCompare(GetTag(map, k - 1), GetTag(map, k)), 0) << k;
  for (const auto& [index, value] : model) {
    RefVar tag(ObjectPtr(tags)->Slots()[index]);
    ASSERT_EQ(GetFrameSlotRef(frame, tag), MAKEINT(value)) << index;
  }
}

// A large frame grown in a random order, with lookups, changed values, removals, collections and reads
// of its order among the adds (a seeded model check): the new tags of a large map wait in a tail until
// they are merged, and no reader sees the difference.
TEST_F(FrameMapsTest, ALargeFrameGrownAtRandomReadsAsIfEachTagWentToItsPlaceAtOnce) {
  DestroyHeap();
  MakeHeap(8 * 1024 * 1024);
  constexpr long kTags = 3000;
  RefVar tags(MakeTags(kTags));
  RefVar frame(AllocateFrame());
  std::map<long, long> model;
  std::mt19937 random(133);
  for (long step = 0; step < 30000; ++step) {
    long choice = static_cast<long>(random() % 1000);
    long index = static_cast<long>(random() % kTags);
    RefVar tag(ObjectPtr(tags)->Slots()[index]);
    if (choice < 700) {
      SetFrameSlot(frame, tag, RefVar(MAKEINT(step)));
      model[index] = step;
    } else if (choice < 950) {
      auto found = model.find(index);
      ASSERT_EQ(GetFrameSlotRef(frame, tag), found == model.end() ? NILREF : MAKEINT(found->second)) << step;
      ASSERT_EQ(FrameHasSlotRef(frame, tag), found == model.end() ? 0 : 1) << step;
    } else if (choice < 970) {
      RemoveSlot(frame, tag);
      model.erase(index);
    } else if (choice < 990) {
      GC();
    } else {
      ExpectFrameOfModel(frame, tags, model);
    }
    if (HasFatalFailure()) return;
  }
  ExpectFrameOfModel(frame, tags, model);
  ExpectSoundHeap();
}

// A second frame grown, the tags collected, a batch set and a copy each find the large map's newest
// tags in their places.
TEST_F(FrameMapsTest, ALargeMapsNewestTagsAreInPlaceForEveryReaderOfItsOrder) {
  DestroyHeap();
  MakeHeap(8 * 1024 * 1024);
  RefVar tags(MakeTags(1200));
  std::map<long, long> model;
  RefVar frame(AllocateFrame());
  auto grow = [&](long from, long to) {
    for (long k = from; k < to; ++k) {
      SetFrameSlot(frame, RefVar(ObjectPtr(tags)->Slots()[k]), RefVar(MAKEINT(k)));
      model[k] = k;
    }
  };
  grow(0, 1000);
  RefVar other(AllocateFrame());
  for (long k = 0; k < 300; ++k)
    SetFrameSlot(other, RefVar(ObjectPtr(tags)->Slots()[k]), RefVar(MAKEINT(k)));
  grow(1000, 1100);
  RefVar collected(CollectFrameTags(frame));
  ASSERT_EQ(Length(collected), 1100);
  for (long k = 1; k < 1100; ++k)
    ASSERT_LT(SymbolCompare(ObjectPtr(collected)->Slots()[k - 1], ObjectPtr(collected)->Slots()[k]), 0) << k;
  grow(1102, 1150);
  RefVar batchTags(MakeArray(2));
  RefVar batchValues(MakeArray(2));
  for (long k = 0; k < 2; ++k) {
    ObjectPtr(batchTags)->Slots()[k] = ObjectPtr(tags)->Slots()[1100 + k];
    ObjectPtr(batchValues)->Slots()[k] = MAKEINT(1100 + k);
    model[1100 + k] = 1100 + k;
  }
  SetFrameSlots(frame, batchTags, batchValues);
  ExpectFrameOfModel(frame, tags, model);
  grow(1150, 1200);
  RefVar copy(Clone(frame));
  ExpectFrameOfModel(copy, tags, model);
  ExpectSoundHeap();
}

// The maps of a frame's chain, top first, as flags and own tag names (the tail settled first).
struct SMapShape {
  Ref map;
  long flags;
  std::vector<std::string> tags;
  bool operator==(const SMapShape&) const = default;
};
std::vector<SMapShape> ChainShape(Ref frame, bool withRefs) {
  SettleFrameMapTailOf(frame);
  std::vector<SMapShape> shape;
  for (Ref map = MapOf(frame); NOTNIL(map); map = ObjectPtr(map)->Slots()[0]) {
    SMapShape one{withRefs ? map : NILREF, MapFlagsOf(map), {}};
    for (long k = 1; k < UnsafeArrayLength(ObjectPtr(map)); ++k)
      one.tags.push_back(SymbolName(ObjectPtr(map)->Slots()[k]));
    shape.push_back(one);
  }
  return shape;
}

// Two tags added at once leave the frame as adding one and then the other does, whatever form its
// maps take: private and unsorted, at and past the sorting threshold, sorted with a tail, shared with
// a clone, extensions over a shared map; with `_proto` among them, absent answers cached beforehand,
// and collections between (a seeded model check against two one-tag adds).
TEST_F(FrameMapsTest, TwoTagsAddedAtOnceLeaveTheFrameAsTwoAddsOneAfterTheOther) {
  DestroyHeap();
  MakeHeap(8 * 1024 * 1024);
  constexpr long kPool = 300;
  RefVar tags(MakeTags(kPool));
  std::mt19937 random(136);
  auto tagAt = [&](long k) { return RefVar(ObjectPtr(tags)->Slots()[k]); };
  for (long round = 0; round < 160; ++round) {
    long form = static_cast<long>(random() % 4);
    long size = round % 16 == 0 ? 250 + static_cast<long>(random() % 12) : static_cast<long>(random() % 26);
    std::vector<long> order(kPool);
    for (long k = 0; k < kPool; ++k)
      order[k] = k;
    std::shuffle(order.begin(), order.end(), random);
    long split = form >= 2 ? size / 2 : size;
    auto fill = [&](const RefVar& frame, long from, long to) {
      for (long k = from; k < to; ++k)
        SetFrameSlot(frame, tagAt(order[k]), RefVar(MAKEINT(order[k])));
    };
    RefVar base(AllocateFrame());
    RefVar one;
    RefVar other;
    if (form < 2) {
      // Private: both frames built by the same adds.
      one = AllocateFrame();
      other = AllocateFrame();
      fill(one, 0, size);
      fill(other, 0, size);
      if (form == 1 && size > 0) {
        RemoveSlot(one, tagAt(order[0]));
        RemoveSlot(other, tagAt(order[0]));
      }
    } else {
      // Shared: two clones of one frame, the second form with an extension of their own on top.
      fill(base, 0, split);
      one = gHeap->Clone(base);
      other = gHeap->Clone(base);
      if (form == 3) {
        fill(one, split, size);
        fill(other, split, size);
      }
    }
    if (random() % 16 == 0) GC();
    std::vector<SMapShape> baseBefore = ChainShape(base, true);
    RefVar a(tagAt(order[size]));
    RefVar b(tagAt(order[size + 1]));
    if (random() % 8 == 0) (random() % 2 ? a : b) = RSSYM_proto;
    if (random() % 2) {
      // Absent answers cached for both frames.
      EXPECT_EQ(FindOffset(MapOf(one), a), -1);
      EXPECT_EQ(FindOffset(MapOf(one), b), -1);
      EXPECT_EQ(FindOffset(MapOf(other), a), -1);
      EXPECT_EQ(FindOffset(MapOf(other), b), -1);
    }
    // Each way starts with no tail pending, so that settling another frame's counts in neither.
    SettleFrameMapTail();
    HookCounts before = sHooks;
    long first = -1;
    long second = -1;
    AddSlots(one, a, b, &first, &second);
    HookCounts together = {sHooks.all - before.all, sHooks.symbol - before.symbol,
                           sHooks.frame - before.frame};
    // (Offsets hold until the next change: the other frame's adds below may settle this one's tail.)
    EXPECT_EQ(FindOffset(MapOf(one), a), first);
    EXPECT_EQ(FindOffset(MapOf(one), b), second);
    ObjectPtr(one)->Slots()[first] = MAKEINT(-1);
    ObjectPtr(one)->Slots()[second] = MAKEINT(-2);
    SettleFrameMapTail();
    before = sHooks;
    AddSlot(other, a);
    AddSlot(other, b);
    HookCounts apart = {sHooks.all - before.all, sHooks.symbol - before.symbol, sHooks.frame - before.frame};
    long otherFirst = FindOffset(MapOf(other), a);
    long otherSecond = FindOffset(MapOf(other), b);
    ObjectPtr(other)->Slots()[otherFirst] = MAKEINT(-1);
    ObjectPtr(other)->Slots()[otherSecond] = MAKEINT(-2);
    SCOPED_TRACE("round " + std::to_string(round) + " form " + std::to_string(form) + " size " +
                 std::to_string(size));
    EXPECT_EQ(first, otherFirst);
    EXPECT_EQ(second, otherSecond);
    EXPECT_EQ(together.all, apart.all);
    EXPECT_EQ(together.symbol, apart.symbol);
    EXPECT_EQ(together.frame, apart.frame);
    EXPECT_EQ(Length(one), Length(other));
    EXPECT_EQ(TagNames(one), TagNames(other));
    std::vector<SMapShape> oneShape = ChainShape(one, false);
    std::vector<SMapShape> otherShape = ChainShape(other, false);
    EXPECT_EQ(oneShape, otherShape);
    // The shared map is the same under both, and unchanged.
    EXPECT_EQ(ChainShape(base, true), baseBefore);
    if (form >= 2 && split > 0) {
      std::vector<SMapShape> oneRefs = ChainShape(one, true);
      std::vector<SMapShape> otherRefs = ChainShape(other, true);
      ASSERT_EQ(oneRefs.size(), otherRefs.size());
      EXPECT_EQ(oneRefs.back(), baseBefore.front());
      EXPECT_EQ(otherRefs.back(), baseBefore.front());
    }
    for (long k = 0; k < Length(one); ++k) {
      RefVar tag(GetTag(MapOf(one), k));
      ASSERT_EQ(FindOffset(MapOf(one), tag), FindOffset(MapOf(other), tag)) << k;
      ASSERT_EQ(GetFrameSlotRef(one, tag), GetFrameSlotRef(other, tag)) << k;
    }
    if (HasFailure()) return;
  }
  ExpectSoundHeap();
}

// A pair of slots set at once reads as the two set one after the other: new tags, tags the frame
// has, the same tag twice, `_proto` and `_parent`, a shared map and a sorted one.
TEST_F(FrameMapsTest, APairOfSlotsSetAtOnceReadsAsTheTwoSetInTurn) {
  struct SCase {
    const char* name;
    long size;
    bool clone;
    const char* first;
    const char* second;
  };
  const SCase cases[] = {
      {"two new tags", 3, false, "x", "y"},
      {"two new tags at an empty frame", 0, false, "x", "y"},
      {"two new tags over a shared map", 3, true, "x", "y"},
      {"the first tag present", 3, false, "g1", "y"},
      {"the second tag present", 3, false, "x", "g2"},
      {"the same tag twice", 3, false, "x", "x"},
      {"the proto tag", 3, false, "_proto", "y"},
      {"the parent tag", 3, true, "x", "_parent"},
      {"reaching the sorting threshold", kMapSortThreshold - 2, false, "x", "y"},
      {"a sorted map", kMapSortThreshold + 4, false, "x", "y"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    RefVar tags(MakeTags(c.size));
    RefVar frames[2];
    for (RefVar& frame : frames) {
      RefVar built(AllocateFrame());
      for (long k = 0; k < c.size; ++k)
        SetFrameSlot(built, RefVar(ObjectPtr(tags)->Slots()[k]), RefVar(MAKEINT(k)));
      frame = c.clone ? gHeap->Clone(built) : built.Get();
    }
    RefVar first(Intern(c.first));
    RefVar second(Intern(c.second));
    RefVar one(MAKEINT(100));
    RefVar two(MAKEINT(200));
    HookCounts before = sHooks;
    SetFrameSlotPair(frames[0], first, one, second, two);
    HookCounts together = {sHooks.all - before.all, sHooks.symbol - before.symbol,
                           sHooks.frame - before.frame};
    before = sHooks;
    SetFrameSlot(frames[1], first, one);
    SetFrameSlot(frames[1], second, two);
    HookCounts apart = {sHooks.all - before.all, sHooks.symbol - before.symbol, sHooks.frame - before.frame};
    EXPECT_EQ(together.all, apart.all);
    EXPECT_EQ(together.symbol, apart.symbol);
    EXPECT_EQ(together.frame, apart.frame);
    EXPECT_EQ(TagNames(frames[0]), TagNames(frames[1]));
    EXPECT_EQ(ChainShape(frames[0], false), ChainShape(frames[1], false));
    for (long k = 0; k < Length(frames[1]); ++k) {
      RefVar tag(GetTag(MapOf(frames[1]), k));
      EXPECT_EQ(GetFrameSlotRef(frames[0], tag), GetFrameSlotRef(frames[1], tag)) << k;
    }
  }
  ExpectSoundHeap();
}

// A symbol made without interning: the name and the stored hash as given.
Ref UninternedSymbol(const char* name, uint32_t hash) {
  long length = static_cast<long>(std::strlen(name));
  RefVar symbol(AllocateBinary(kSymbolClass, length + 5));
  std::memcpy(ObjectPtr(symbol)->Data(), &hash, 4);
  std::memcpy(ObjectPtr(symbol)->Data() + 4, name, static_cast<size_t>(length) + 1);
  return symbol.Get();
}

// A tag stored without interning, looked for as "twin": whether the look finds it.
struct SStoredTwin {
  const char* what;
  const char* stored;
  uint32_t storedHash;
  bool found;
};
const SStoredTwin kStoredTwins[] = {
    {"the same name in another case", "TWIN", SymbolHashFunction("twin"), true},
    {"another name of the same stored hash", "other", SymbolHashFunction("twin"), false},
    {"the same name under a smaller stored hash", "twin", SymbolHashFunction("twin") - 1, false},
    {"the same name under a greater stored hash", "twin", SymbolHashFunction("twin") + 1, false},
};

// A small frame's tags are found by name whatever symbol object names them: the same name in
// another object (and case) finds the slot, another name of the same stored hash does not, and the
// same name under another stored hash does not either (the hash is compared first).
TEST_F(FrameMapsTest, AnUnsortedMapsTagIsFoundByNameAndStoredHash) {
  for (const SStoredTwin& c : kStoredTwins) {
    SCOPED_TRACE(c.what);
    RefVar frame(AllocateFrame());
    SetSlot(frame, "a", MAKEINT(1));
    RefVar stored(UninternedSymbol(c.stored, c.storedHash));
    SetFrameSlot(frame, stored, RefVar(MAKEINT(2)));
    SetSlot(frame, "c", MAKEINT(3));
    ASSERT_FALSE(MapFlagsOf(MapOf(frame)) & kMapSorted);
    RefVar sought(Intern("twin"));
    ASSERT_NE(sought.Get(), stored.Get());
    EXPECT_EQ(FrameHasSlotRef(frame, sought), c.found ? 1 : 0);
    EXPECT_EQ(GetFrameSlotRef(frame, sought), c.found ? MAKEINT(2) : NILREF);
    EXPECT_EQ(FindOffset(MapOf(frame), sought), c.found ? 1 : -1);
    EXPECT_EQ(GetFrameSlotRef(frame, stored), MAKEINT(2));
    EXPECT_EQ(GetFrameSlotRef(frame, RefVar(Intern("c"))), MAKEINT(3));
  }
}

TEST_F(FrameMapsTest, ASortedMapsTagIsFoundByNameAndStoredHashAmongTagsOfTheSameHash) {
  // Names of the same stored hash as "twin" (its letters in other orders) lie on both sides of the
  // stored tag, and the other tags' hashes lie below and above it.
  const char* anagrams[] = {"niwt", "wint", "tiwn", "nitw"};
  for (const SStoredTwin& c : kStoredTwins) {
    SCOPED_TRACE(c.what);
    RefVar frame(AllocateFrame());
    for (long k = 0; k < 24; ++k)
      SetSlot(frame, ("s" + std::to_string(k * 7)).c_str(), MAKEINT(k));
    for (long k = 0; k < 4; ++k)
      SetSlot(frame, anagrams[k], MAKEINT(100 + k));
    RefVar stored(UninternedSymbol(c.stored, c.storedHash));
    SetFrameSlot(frame, stored, RefVar(MAKEINT(-1)));
    // Every tag goes into the sorted order, where the search by halves finds it.
    SettleFrameMapTail();
    ASSERT_TRUE(MapFlagsOf(MapOf(frame)) & kMapSorted);
    RefVar sought(Intern("twin"));
    ASSERT_NE(sought.Get(), stored.Get());
    EXPECT_EQ(FrameHasSlotRef(frame, sought), c.found ? 1 : 0);
    EXPECT_EQ(GetFrameSlotRef(frame, sought), c.found ? MAKEINT(-1) : NILREF);
    EXPECT_EQ(GetFrameSlotRef(frame, stored), MAKEINT(-1));
    for (long k = 0; k < 24; ++k)
      EXPECT_EQ(SlotNamed(frame, ("S" + std::to_string(k * 7)).c_str()), MAKEINT(k)) << k;
    for (long k = 0; k < 4; ++k)
      EXPECT_EQ(SlotNamed(frame, anagrams[k]), MAKEINT(100 + k)) << anagrams[k];
    for (const char* absent : {"s1", "s200", "tinw", "twim", "twio"})
      EXPECT_EQ(FrameHasSlotRef(frame, RefVar(Intern(absent))), 0) << absent;
  }
}

}  // namespace
