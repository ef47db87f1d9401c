// The store wrapper: map entries and their hash, the reference caches and their replacement order,
// aborts that empty the caches, long and damaged entries, the copy table, the root record and the
// store bracket; and a seeded random run of the hash tables through a wrapper.
#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/GarbageCollector.h"
#include "stores/StoreWrapper.h"
#include "tests/objects/ObjectBuilders.h"
#include "tests/objects/ObjectTestSupport.h"
#include "tests/stores/CountingStore.h"

namespace {

class StoreWrapperTest : public ObjectHeapTest {
 protected:
  void SetUp() override {
    ObjectHeapTest::SetUp();
    fStore = MakeCountingStore();
    fWrapper = std::make_unique<TStoreWrapper>(fStore.get());
    fWrapper->SetMapTable(new TStoreHashTable(fStore.get(), TStoreHashTable::Create(fStore.get())));
    fWrapper->SetSymbolTable(new TStoreHashTable(fStore.get(), TStoreHashTable::Create(fStore.get())));
  }
  void TearDown() override {
    fWrapper.reset();
    fStore.reset();
    ObjectHeapTest::TearDown();
  }
  static Ref Frame(const std::vector<const char*>& slots) {
    RefVar frame(AllocateFrame());
    for (size_t i = 0; i < slots.size(); i++)
      SetFrameSlot(frame, RefVar(Intern(slots[i])), RefVar(MAKEINT(long(i))));
    return frame;
  }
  std::string MapEntry(long reference) {
    std::string bytes(4096, '\0');
    long length = long(bytes.size());
    fWrapper->MapTable()->Get(reference, bytes.data(), &length);
    return bytes.substr(0, size_t(length));
  }
  long Store(const RefVar& frame, unsigned char topLevel, std::vector<long>* indexes = nullptr) {
    long count = 0;
    long* slots = nullptr;
    long reference = fWrapper->FrameToMapReference(frame, topLevel, &count, &slots);
    if (indexes != nullptr) indexes->assign(slots, slots + count);
    delete[] slots;
    return reference;
  }

  CountingStorePtr fStore;
  std::unique_ptr<TStoreWrapper> fWrapper;
};

TEST_F(StoreWrapperTest, MapEntriesDropTheRightSlotsAndKeepTheRightOrder) {
  struct Case {
    const char* name;
    std::vector<const char*> slots;
    unsigned char topLevel;
    std::string entry;
    std::vector<long> indexes;
  };
  const std::vector<Case> cases = {
      {"sorted, _proto dropped", {"_proto", "b", "a"}, 1, std::string("\0\2a\0b\0", 6), {2, 1}},
      {"top level drops the id and time", {"b", "_uniqueID", "_modTime"}, 1, std::string("\0\1b\0", 4), {0}},
      {"nested keeps the id and time",
       {"_uniqueID", "_proto", "_modTime"},
       0,
       std::string("\0\2_modTime\0_uniqueID\0", 21),
       {2, 0}},
      {"an implementor keeps the order",
       {"z", "_implementor", "a"},
       1,
       std::string("\0\3z\0_implementor\0a\0", 19),
       {0, 1, 2}},
  };
  for (const Case& c : cases) {
    RefVar frame(Frame(c.slots));
    std::vector<long> indexes;
    long reference = Store(frame, c.topLevel, &indexes);
    EXPECT_EQ(MapEntry(reference), c.entry) << c.name;
    EXPECT_EQ(indexes, c.indexes) << c.name;
    RefVar again(Frame(c.slots));
    EXPECT_EQ(Store(again, c.topLevel), reference) << c.name;
  }
}

TEST_F(StoreWrapperTest, OnlyAFunctionClassOrAnImplementorKeepsAFramesSlotOrder) {
  struct Case {
    const char* name;
    const char* middle;  // the slot between z and a
    Ref value;           // its value
    bool kept;
  };
  const Case cases[] = {
      {"a code block's class", "class", RSSYMcodeblock, true},
      {"a plain code block's class", "class", kPlainCodeBlockClass, true},
      {"a plain C function's class", "class", kPlainCFunctionClass, true},
      {"another class", "class", RSSYMarray, false},
      {"an implementor", "_implementor", NILREF, true},
      // Names of the same stored hashes as `class` and `_implementor` are other names.
      {"a name of class's hash", "clsas", RSSYMcodeblock, false},
      {"a name of the implementor's hash", "_implemnetor", NILREF, false},
      {"neither", "m", RSSYMcodeblock, false},
  };
  ASSERT_EQ(SymbolHash(Intern("clsas")), SymbolHash(RSSYMclass));
  ASSERT_EQ(SymbolHash(Intern("_implemnetor")), SymbolHash(RSSYM_implementor));
  for (const Case& c : cases) {
    RefVar frame(AllocateFrame());
    SetFrameSlot(frame, RefVar(Intern("z")), RefVar(MAKEINT(0)));
    SetFrameSlot(frame, RefVar(Intern(c.middle)), RefVar(c.value));
    SetFrameSlot(frame, RefVar(Intern("a")), RefVar(MAKEINT(2)));
    std::vector<long> indexes;
    Store(frame, 1, &indexes);
    // Sorted as the map table keeps names: by stored hash, then by name.
    const RefVar tags[3] = {RefVar(Intern("z")), RefVar(Intern(c.middle)), RefVar(Intern("a"))};
    std::vector<long> sorted = {0, 1, 2};
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](long x, long y) { return SymbolCompare(tags[x].Get(), tags[y].Get()) < 0; });
    const std::vector<long> expected = c.kept ? std::vector<long>{0, 1, 2} : sorted;
    EXPECT_EQ(indexes, expected) << c.name;
  }
}

// The map hash as a 64-bit value: more than 32 names shift bits past bit 31 that must not fold back.
// Frame after frame of one form is sorted once; a frame of the same tags in another order, fewer or
// other tags, or more tags than are remembered, each gets the map and slot order that a wrapper new
// to it gives.
TEST_F(StoreWrapperTest, FramesInTurnEachGetTheMapAndSlotOrderOfTheirOwnTags) {
  std::vector<std::string> names;
  for (int k = 0; k < 17; k++)
    names.push_back("t" + std::to_string(100 - k));
  std::vector<const char*> many;
  for (const std::string& name : names)
    many.push_back(name.c_str());
  const std::vector<std::vector<const char*>> frames = {
      {"c", "b", "a"}, {"c", "b", "a"},
      {"c", "b"},      {"c", "b", "d"},
      {"b", "c", "d"}, many,
      {"c", "b", "a"}, {"z", "_implementor", "a"},
      {"c", "b", "a"},
  };
  for (size_t k = 0; k < frames.size(); k++) {
    RefVar frame(Frame(frames[k]));
    std::vector<long> indexes;
    std::string entry = MapEntry(Store(frame, 1, &indexes));
    TStoreWrapper fresh(fStore.get());
    fresh.SetMapTable(new TStoreHashTable(fStore.get(), TStoreHashTable::Create(fStore.get())));
    fresh.SetSymbolTable(new TStoreHashTable(fStore.get(), TStoreHashTable::Create(fStore.get())));
    long count = 0;
    long* slots = nullptr;
    long reference = fresh.FrameToMapReference(frame, 1, &count, &slots);
    std::vector<long> freshIndexes(slots, slots + count);
    delete[] slots;
    std::string freshEntry(4096, '\0');
    long length = long(freshEntry.size());
    fresh.MapTable()->Get(reference, freshEntry.data(), &length);
    freshEntry.resize(size_t(length));
    EXPECT_EQ(entry, freshEntry) << "frame " << k;
    EXPECT_EQ(indexes, freshIndexes) << "frame " << k;
    EXPECT_EQ(indexes.size(), frames[k].size()) << "frame " << k;
  }
}

TEST_F(StoreWrapperTest, TheMapHashIsSixtyFourBitsWide) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; i++)
    names.push_back("s" + std::to_string(100 + i));
  std::vector<const char*> slots;
  for (const std::string& name : names)
    slots.push_back(name.c_str());
  RefVar frame(Frame(slots));
  long reference = Store(frame, 1);
  // The names in their stored order, from the entry.
  std::string entry = MapEntry(reference);
  names.clear();
  for (size_t at = 2; at < entry.size(); at = entry.find('\0', at) + 1)
    names.push_back(entry.c_str() + at);
  ASSERT_EQ(names.size(), 40u);
  uint64_t h = 0;
  for (size_t i = 0; i < names.size(); i++) {
    uint64_t x = uint64_t(SymbolHashFunction(names[i].c_str())) ^ h;
    unsigned turn = unsigned(i % 32);
    h = turn == 0 ? x : (x << (32 - turn)) | (x >> turn);
  }
  EXPECT_EQ(reference >> 16, long(h & 63));
}

TEST_F(StoreWrapperTest, TheMapCacheAnswersRepeatsAndReplacesInTurn) {
  std::vector<long> references;
  for (int i = 0; i < 9; i++) {
    std::string name = "slot" + std::to_string(i);
    RefVar frame(Frame({name.c_str()}));
    references.push_back(Store(frame, 1));
  }
  RefVar first(fWrapper->ReferenceToMap(references[0]));
  EXPECT_EQ(fWrapper->ReferenceToMap(references[0]), Ref(first));
  EXPECT_EQ(Length(RefVar(CollectFrameTags(RefVar(AllocateFrameWithMap(first))))), 1);
  for (int i = 1; i < 9; i++)
    fWrapper->ReferenceToMap(references[size_t(i)]);
  // The ninth map took the first one's slot: reading the first again makes a new map.
  EXPECT_NE(fWrapper->ReferenceToMap(references[0]), Ref(first));

  RefVar symbol(Intern("alpha"));
  long symbolReference = fWrapper->SymbolToReference(symbol);
  EXPECT_EQ(fWrapper->ReferenceToSymbol(symbolReference), Ref(symbol));
}

TEST_F(StoreWrapperTest, CachedMapsAndSymbolsAreAnsweredWhereACollectionMovedThem) {
  // Garbage below them, so that the collection slides what the caches hold.
  for (int i = 0; i < 64; i++)
    MakeArray(32);
  RefVar symbol(Intern("movedByTheCollector"));
  long symbolReference = fWrapper->SymbolToReference(symbol);
  RefVar frame(Frame({"movedSlot"}));
  long mapReference = Store(frame, 1);
  RefVar map(fWrapper->ReferenceToMap(mapReference));
  RefVar entryMap(fWrapper->ReferenceToEntryMap(mapReference));
  ASSERT_TRUE(NOTNIL(entryMap.Get()));
  EXPECT_EQ(fWrapper->ReferenceToSymbol(symbolReference), symbol.Get());
  const Ref symbolBefore = symbol.Get();
  const Ref mapBefore = map.Get();
  GC();
  ASSERT_NE(symbol.Get(), symbolBefore);
  ASSERT_NE(map.Get(), mapBefore);
  EXPECT_EQ(fWrapper->ReferenceToSymbol(symbolReference), symbol.Get());
  EXPECT_EQ(fWrapper->ReferenceToMap(mapReference), map.Get());
  EXPECT_EQ(fWrapper->ReferenceToEntryMap(mapReference), entryMap.Get());
  RefVar read(AllocateFrameWithMap(entryMap));
  EXPECT_EQ(Length(read), 3);
}

TEST_F(StoreWrapperTest, AbortEmptiesTheCachesSoNoReusedReferenceYieldsTheOldMap) {
  fWrapper->LockStore();
  RefVar kept(Frame({"kept"}));
  Store(kept, 1);
  fWrapper->UnlockStore();

  fWrapper->LockStore();
  RefVar gone(Frame({"gone"}));
  long goneReference = Store(gone, 1);
  RefVar goneSymbol(Intern("goneSymbol"));
  long goneSymbolReference = fWrapper->SymbolToReference(goneSymbol);
  fWrapper->ReferenceToMap(goneReference);
  fWrapper->ReferenceToSymbol(goneSymbolReference);
  fWrapper->Abort();

  // New entries that land where the aborted ones were get their references.
  fWrapper->LockStore();
  std::string entry = std::string("\0\1new\0", 6);
  long reused = fWrapper->MapTable()->Insert(uint64_t(goneReference >> 16), entry.data(), long(entry.size()));
  EXPECT_EQ(reused, goneReference);
  long reusedSymbol = fWrapper->SymbolTable()->Insert(uint64_t(goneSymbolReference >> 16), "other", 5);
  EXPECT_EQ(reusedSymbol, goneSymbolReference);
  RefVar map(fWrapper->ReferenceToMap(reused));
  RefVar frame(AllocateFrameWithMap(map));
  RefVar tags(CollectFrameTags(frame));
  EXPECT_EQ(GetArraySlotRef(tags, 0), Intern("new"));
  EXPECT_EQ(fWrapper->ReferenceToSymbol(reusedSymbol), Intern("other"));
  fWrapper->UnlockStore();
}

TEST_F(StoreWrapperTest, AMapJustWrittenReadsBackAsFromTheStoreWithoutReadingIt) {
  RefVar frame(Frame({"writtenB", "writtenA", "_proto", "writtenC"}));
  long mapReference = Store(frame, 1);
  fStore->ResetCounts();
  RefVar map(fWrapper->ReferenceToMap(mapReference));
  EXPECT_EQ(fStore->Calls("Read"), 0);

  // Another wrapper over the same tables reads both from the store: the same names, in the same order,
  // as the same symbols.
  TStoreWrapper reader(fStore.get());
  reader.SetMapTable(new TStoreHashTable(fStore.get(), fWrapper->MapTable()->TableId()));
  reader.SetSymbolTable(new TStoreHashTable(fStore.get(), fWrapper->SymbolTable()->TableId()));
  RefVar stored(reader.ReferenceToMap(mapReference));
  EXPECT_GT(fStore->Calls("Read"), 0);
  RefVar tags(CollectFrameTags(RefVar(AllocateFrameWithMap(map))));
  RefVar storedTags(CollectFrameTags(RefVar(AllocateFrameWithMap(stored))));
  ASSERT_EQ(Length(tags), 3);
  ASSERT_EQ(Length(storedTags), 3);
  for (long k = 0; k < 3; k++)
    EXPECT_EQ(GetArraySlotRef(tags, k), GetArraySlotRef(storedTags, k)) << k;
  // Read again, the map is the cached one.
  EXPECT_EQ(fWrapper->ReferenceToMap(mapReference), map.Get());
}

TEST_F(StoreWrapperTest, AnOutsideSymbolJustWrittenAsATagReadsBackAsTheInternedOne) {
  THostObjects outside;
  // Read-only, as a package's are: the collector passes over them.
  Ref outsideTag = outside.Symbol("outsideTag", true);
  RefVar frame(AllocateFrame());
  SetFrameSlot(frame, RefVar(outsideTag), RefVar(MAKEINT(1)));
  SetFrameSlot(frame, RefVar(Intern("insideTag")), RefVar(MAKEINT(2)));
  long mapReference = Store(frame, 1);
  RefVar map(fWrapper->ReferenceToMap(mapReference));
  RefVar tags(CollectFrameTags(RefVar(AllocateFrameWithMap(map))));
  ASSERT_EQ(Length(tags), 2);
  const Ref read[] = {GetArraySlotRef(tags, 0), GetArraySlotRef(tags, 1)};
  // The map's order is the stored one (by hash): either tag may come first.
  const bool insideFirst = read[0] == Intern("insideTag");
  EXPECT_EQ(read[insideFirst ? 0 : 1], Intern("insideTag"));
  EXPECT_EQ(read[insideFirst ? 1 : 0], Intern("outsideTag"));
  EXPECT_NE(read[0], outsideTag);
  EXPECT_NE(read[1], outsideTag);
}

TEST_F(StoreWrapperTest, AMapWrittenBeforeACollectionIsReadFromTheStore) {
  // Nothing dead below, then a dead object of a symbol's size and three symbols of that size: the
  // collection slides each symbol into the place of the one before, so that the places the tags had
  // hold other symbols. (The first name made grows the heap's symbol table: it is made before.)
  RefVar first(Intern("slidTen"));
  GC();
  AllocateBinary(RefVar(RSSYMbinary), kSymbolHashSize + 8);
  RefVar a(Intern("slidOne"));
  RefVar b(Intern("slidTwo"));
  RefVar c(Intern("slidSix"));
  const Ref aBefore = a.Get();
  const Ref bBefore = b.Get();
  ASSERT_EQ(c.Get() - bBefore, bBefore - aBefore);
  RefVar frame(AllocateFrame());
  SetFrameSlot(frame, a, RefVar(MAKEINT(1)));
  SetFrameSlot(frame, b, RefVar(MAKEINT(2)));
  long mapReference = Store(frame, 1);
  GC();
  ASSERT_EQ(b.Get(), aBefore);
  ASSERT_EQ(c.Get(), bBefore);
  fStore->ResetCounts();
  RefVar tags(CollectFrameTags(RefVar(AllocateFrameWithMap(RefVar(fWrapper->ReferenceToMap(mapReference))))));
  ASSERT_EQ(Length(tags), 2);
  EXPECT_TRUE((GetArraySlotRef(tags, 0) == a.Get() && GetArraySlotRef(tags, 1) == b.Get()) ||
              (GetArraySlotRef(tags, 0) == b.Get() && GetArraySlotRef(tags, 1) == a.Get()));
  EXPECT_GT(fStore->Calls("Read"), 0);
}

TEST_F(StoreWrapperTest, AMapWrittenAgainAnswersItsReferenceUntilAnAbortOrACollection) {
  RefVar frame(Frame({"first", "second"}));
  fWrapper->LockStore();
  std::vector<long> indexes;
  long reference = Store(frame, 1, &indexes);
  RefVar same(Frame({"first", "second"}));
  std::vector<long> again;
  EXPECT_EQ(Store(same, 1, &again), reference);
  EXPECT_EQ(again, indexes);
  // Another form, then the first again.
  RefVar other(Frame({"second", "third"}));
  long otherReference = Store(other, 1);
  EXPECT_NE(otherReference, reference);
  EXPECT_EQ(Store(frame, 1), reference);
  // Across a collection, which may move the tags' symbols.
  GC();
  EXPECT_EQ(Store(frame, 1, &again), reference);
  EXPECT_EQ(again, indexes);
  // Aborted, the map's place may go to another entry: the frame's names are looked up again.
  fWrapper->Abort();
  fWrapper->LockStore();
  std::string entry = std::string("\0\1new\0", 6);
  long reused = fWrapper->MapTable()->Insert(uint64_t(reference >> 16), entry.data(), long(entry.size()));
  ASSERT_EQ(reused, reference);
  long after = Store(frame, 1, &again);
  EXPECT_NE(after, reference);
  EXPECT_EQ(again, indexes);
  RefVar map(fWrapper->ReferenceToMap(after));
  RefVar tags(CollectFrameTags(RefVar(AllocateFrameWithMap(map))));
  ASSERT_EQ(Length(tags), 2);
  EXPECT_EQ(GetArraySlotRef(tags, 0), Intern("first"));
  EXPECT_EQ(GetArraySlotRef(tags, 1), Intern("second"));
  fWrapper->UnlockStore();
}

TEST_F(StoreWrapperTest, LongSymbolNamesReadBackAndDamagedEntriesAreReported) {
  std::string longName(300, 'n');
  RefVar symbol(Intern(longName.c_str()));
  long reference = fWrapper->SymbolToReference(symbol);
  EXPECT_EQ(fWrapper->ReferenceToSymbol(reference), Ref(symbol));

  struct Case {
    const char* name;
    bool map;
    std::string entry;
  };
  const std::vector<Case> cases = {
      {"a map entry shorter than its count", true, std::string("\0", 1)},
      {"a name without its zero byte", true, std::string("\0\2a\0b", 5)},
      {"more names counted than held", true, std::string("\0\3a\0b\0", 6)},
      {"a zero byte inside a symbol name", false, std::string("ab\0c", 4)},
  };
  for (const Case& c : cases) {
    TStoreHashTable* table = c.map ? fWrapper->MapTable() : fWrapper->SymbolTable();
    long damaged = table->Insert(5, c.entry.data(), long(c.entry.size()));
    long code = StoreErrorThrownBy([&] {
      if (c.map)
        fWrapper->ReferenceToMap(damaged);
      else
        fWrapper->ReferenceToSymbol(damaged);
    });
    EXPECT_EQ(code, kStoreErrDamaged) << c.name;
  }
}

TEST_F(StoreWrapperTest, CopiesBetweenStoresTranslateOnceAndRemember) {
  CountingStorePtr targetStore = MakeCountingStore();
  TStoreWrapper target(targetStore.get());
  target.SetMapTable(new TStoreHashTable(targetStore.get(), TStoreHashTable::Create(targetStore.get())));
  target.SetSymbolTable(new TStoreHashTable(targetStore.get(), TStoreHashTable::Create(targetStore.get())));
  RefVar frame(Frame({"x", "y"}));
  long source = Store(frame, 1);
  RefVar symbol(Intern("sym"));
  long sourceSymbol = fWrapper->SymbolToReference(symbol);

  target.StartCopyMaps_Symbols();
  long count = 0;
  long copied = target.CopyMap(source, fWrapper.get(), &count);
  EXPECT_EQ(count, 2);
  long copiedSymbol = target.CopySymbol(sourceSymbol, fWrapper.get());
  // Copied again, both come from the copy table without a store call.
  targetStore->ResetCounts();
  EXPECT_EQ(target.CopyMap(source, fWrapper.get(), &count), copied);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(target.CopySymbol(sourceSymbol, fWrapper.get()), copiedSymbol);
  EXPECT_EQ(targetStore->TotalCalls(), 0);
  target.EndCopyMaps_Symbols();
  // The copied map is where storing the same frame on the target puts it.
  long direct = 0;
  long* slots = nullptr;
  EXPECT_EQ(target.FrameToMapReference(frame, 1, &direct, &slots), copied);
  delete[] slots;
  EXPECT_EQ(target.ReferenceToSymbol(copiedSymbol), Ref(symbol));
}

TEST_F(StoreWrapperTest, TheRootRecordReadsTwentyOrTwentyFourBytesAndWritesTwenty) {
  unsigned long rootId = 0;
  ASSERT_EQ(fStore->GetRootId(&rootId), 0);
  StoreRootData data = {kStoreRootSignature, 4, 41, 42, 43, 44};
  WriteStoreRootData(fStore.get(), 0, &data);
  EXPECT_EQ(fStore->Contents(rootId), Words({0x51554156, 4, 41, 42, 43}));

  struct Case {
    std::string bytes;
    long size;
    uint32_t rootFrame;
    uint32_t password;
  };
  const std::vector<Case> cases = {
      {Words({0x51554156, 4, 1, 2, 3}), 20, 3, 0},
      {Words({0x51554156, 4, 1, 2, 3, 9}), 24, 3, 9},
      {Words({0x51554156, 4, 1, 2, 3, 9, 7}), 24, 3, 9},
      {Words({0x51554156, 4, 1, 2}) + "abc", 19, 77, 77},
  };
  for (const Case& c : cases) {
    fStore->SetContents(rootId, c.bytes);
    StoreRootData read = {77, 77, 77, 77, 77, 77};
    long size = 0;
    EXPECT_EQ(ReadStoreRootData(fStore.get(), 0, &read, &size), 0);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(read.rootFrame, c.rootFrame);
    EXPECT_EQ(read.password, c.password);
  }
  StoreRootData unused;
  EXPECT_EQ(ReadStoreRootData(fStore.get(), 999, &unused, nullptr), kStoreErrNoSuchObject);
}

TEST_F(StoreWrapperTest, DirtyLocksOnceAndSparklingCleanUnlocks) {
  gAskedForFlush = 0;
  EXPECT_FALSE(fStore->IsLocked());
  fWrapper->Dirty();
  fWrapper->Dirty();
  EXPECT_EQ(gAskedForFlush, 1);
  EXPECT_TRUE(fWrapper->IsDirty());
  EXPECT_TRUE(fStore->IsLocked());
  EXPECT_EQ(fWrapper->SparklingClean(), 0);
  EXPECT_FALSE(fStore->IsLocked());
  EXPECT_FALSE(fWrapper->IsDirty());
  EXPECT_EQ(fWrapper->SparklingClean(), 0);
  long total = 0;
  long used = 0;
  EXPECT_EQ(fWrapper->GetStoreSizes(&total, &used), 0);
  EXPECT_GT(used, 0);
  gAskedForFlush = 0;
}

// Random symbol names, many in the same buckets, stored through the wrapper in transactions that
// commit or abort at random. Every reference of a committed state reads back its own name, equal names
// get equal references, and after an abort no reference yields a name that is gone.
TEST_F(StoreWrapperTest, RandomSymbolsThroughCommitsAndAbortsReadBackTheirOwnNames) {
  std::mt19937 random(61300);
  std::map<std::string, long> committed;
  std::map<std::string, long> pending;
  fWrapper->LockStore();
  for (int step = 0; step < 1500; step++) {
    int action = int(random() % 100);
    if (action < 4) {
      fWrapper->UnlockStore();
      committed.insert(pending.begin(), pending.end());
      pending.clear();
      fWrapper->LockStore();
      continue;
    }
    if (action < 7) {
      fWrapper->Abort();
      pending.clear();
      fWrapper->LockStore();
      continue;
    }
    std::string name(1 + random() % (random() % 8 == 0 ? 400 : 6), 'a');
    for (char& c : name)
      c = char('a' + random() % 3);
    RefVar symbol(Intern(name.c_str()));
    long reference = fWrapper->SymbolToReference(symbol);
    auto found = committed.find(name);
    if (found != committed.end()) {
      ASSERT_EQ(reference, found->second) << step;
    }
    auto [at, added] = pending.emplace(name, reference);
    ASSERT_EQ(at->second, reference) << step;
    // Read back through the cache a few of the known references.
    for (int k = 0; k < 3; k++) {
      auto& pool = random() % 2 && !committed.empty() ? committed : pending;
      auto it = pool.begin();
      std::advance(it, long(random() % pool.size()));
      ASSERT_EQ(fWrapper->ReferenceToSymbol(it->second), Intern(it->first.c_str())) << step;
    }
  }
  fWrapper->UnlockStore();
}

TEST_F(StoreWrapperTest, ReferencesReadInAnyTurnAnswerTheirOwnSymbolsAndMaps) {
  // More symbols and maps than the caches hold, read in runs of two or three in turn (as an entry's
  // classes and map are) and at random, with collections and aborts between: each reference answers
  // the symbol it names and a map of its own tag, whichever slots it was last found in.
  std::mt19937 random(136136);
  constexpr int kSymbols = 24;
  constexpr int kMaps = 12;
  std::vector<long> symbols;
  for (int i = 0; i < kSymbols; i++)
    symbols.push_back(fWrapper->SymbolToReference(RefVar(Intern(("class" + std::to_string(i)).c_str()))));
  std::vector<long> maps;
  for (int i = 0; i < kMaps; i++) {
    std::string name = "field" + std::to_string(i);
    RefVar frame(Frame({name.c_str()}));
    maps.push_back(Store(frame, 1));
  }
  auto mapTag = [&](long reference) {
    RefVar map(fWrapper->ReferenceToMap(reference));
    RefVar tags(CollectFrameTags(RefVar(AllocateFrameWithMap(map))));
    return std::string(SymbolName(GetArraySlotRef(tags.Get(), 0)));
  };
  for (int step = 0; step < 3000; step++) {
    const int action = static_cast<int>(random() % 100);
    if (action == 0) {
      GC();
    } else if (action == 1) {
      fWrapper->LockStore();
      fWrapper->Abort();
    } else if (action < 60) {
      // A run over a few neighbouring symbols and one map, as entries of one soup read them.
      const int first = static_cast<int>(random() % kSymbols);
      const int width = 2 + static_cast<int>(random() % 2);
      const int map = static_cast<int>(random() % kMaps);
      for (int round = 0; round < 4; round++) {
        ASSERT_EQ(mapTag(maps[size_t(map)]), "field" + std::to_string(map)) << step;
        for (int k = 0; k < width; k++) {
          const int i = (first + k) % kSymbols;
          ASSERT_EQ(fWrapper->ReferenceToSymbol(symbols[size_t(i)]),
                    Intern(("class" + std::to_string(i)).c_str()))
              << step;
        }
      }
    } else {
      const int i = static_cast<int>(random() % kSymbols);
      ASSERT_EQ(fWrapper->ReferenceToSymbol(symbols[size_t(i)]),
                Intern(("class" + std::to_string(i)).c_str()))
          << step;
      const int map = static_cast<int>(random() % kMaps);
      ASSERT_EQ(mapTag(maps[size_t(map)]), "field" + std::to_string(map)) << step;
    }
  }
}

}  // namespace
