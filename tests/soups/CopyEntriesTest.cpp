// Copying entries between soups: a randomised soup copied fast into an empty soup on another store and
// slowly into a soup that held an entry, after which every index of each destination holds the keys
// of the source's index on the same path for the same entries; indexes that keep keys differently
// forcing the slow copy; soups with more entries than their next unique id; a damaged source index;
// the refusals made before anything is written; and the progress callback.
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "interpreter/Functions.h"
#include "kernel/host/HostMachine.h"
#include "objects/Cloning.h"
#include "objects/ObjectErrors.h"
#include "soups/CollectCursors.h"
#include "soups/CopyEntries.h"
#include "soups/CursorNatives.h"
#include "soups/EntryChanges.h"
#include "soups/EntryKeys.h"
#include "soups/IndexDescriptions.h"
#include "soups/PlainSoups.h"
#include "soups/SoupIndexing.h"
#include "soups/Tags.h"
#include "soups/UnionSoups.h"
#include "stores/PermObjects.h"
#include "stores/StoreErrors.h"
#include "stores/index/SoupIndex.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace {

// Both counters are globals because the callbacks are plain functions with nowhere to keep state.
// SetUp resets them for each test, and the interval test resets them again for each of its cases.
long gCallbackCalls = 0;
// With -1 the callback does not throw: the count starts at 0 and is raised before it is compared,
// so it never equals -1.
long gCallbackThrowsAt = -1;

// The call is counted before the comparison, so the call that throws is counted too. With
// gCallbackThrowsAt at 3, two calls return nil, the third throws, and gCallbackCalls is left at 3,
// the number the interval test expects.
Ref CountingCallback(const RefVar&) {
  ++gCallbackCalls;
  if (gCallbackCalls == gCallbackThrowsAt) ThrowMsg("the callback stops the copy");
  return NILREF;
}

class CopyEntriesTest : public SoupLayerTest {
 protected:
  void SetUp() override {
    SoupLayerTest::SetUp();
    fOtherStore = NewStore();
    // The field is registered as a root while it still holds NILREF, so the frame assigned next is
    // covered from the moment it is stored.
    AddGCRoot(fOtherFrame);
    fOtherFrame = RegisterTStore(fOtherStore.get());
    gCallbackCalls = 0;
    gCallbackThrowsAt = -1;
  }
  // The clock is put back here as well as in the interval test, because a test that ends early
  // would leave its stepping clock to the tests after it. The store is then taken down in order:
  // unregistered, its frame dropped from the root, and only then destroyed.
  void TearDown() override {
    gCopyProgressClock = GetGlobalTime;
    if (ToObject(fOtherStore.get()) != NILREF) RemoveTStore(fOtherStore.get());
    fOtherFrame = NILREF;
    fOtherStore.reset();
    SoupLayerTest::TearDown();
  }

  // The index specs of the randomised soups: int, real, string, symbol, multi-slot and tags.
  static Ref Specs(const RefVar& tagList, bool reversed) {
    RefVar tags(IndexSpec("labels", "tags"));
    SetSlot(tags, "tags", tagList);
    std::vector<Ref> specs = {IndexSpec("i", "int"),
                              IndexSpec("r", "real"),
                              IndexSpec("s", "string"),
                              IndexSpec("y", "symbol"),
                              MultiSpec({"s", "i"}, {"string", "int"}),
                              tags.Get()};
    // Reversing changes the position of each description but not its content, so a copy or
    // comparison that paired indexes by position instead of by path would go wrong on the six
    // differing kinds.
    if (reversed) std::reverse(specs.begin(), specs.end());
    RefVar array(MakeArrayOfClassArray(0));
    for (Ref spec : specs)
      AddArraySlot(array, RefVar(spec));
    return array.Get();
  }
  Ref NewSoup(const RefVar& storeFrame, const char* name, const RefVar& specs) {
    return StoreCreateSoup(storeFrame, RefVar(MakeString(name)), specs);
  }
  // This answers the list held in the soup's own tags description. The fast case clones it before
  // building a soup on the other store from it.
  static Ref TagListOf(const RefVar& soup) {
    return GetSlot(RefVar(GetTagsIndexDesc(RefVar(SoupPersistent(soup)))), "tags");
  }

  // A soup of random entries: some given negative unique ids of their own, some removed again.
  Ref RandomSoup(uint32_t seed) {
    // The seed fixes the whole sequence of draws, so a failure can be repeated from the seed in
    // the trace. Each draw shifts all later ones: adding or removing a call to random() gives a
    // different soup for every seed.
    std::mt19937 random(seed);
    std::string name = "Source" + std::to_string(seed);
    RefVar soup(NewSoup(Frame(), name.c_str(), RefVar(Specs(RefVar(MakeArrayOfClassArray(0)), false))));
    const char* words[] = {"apple", "Pear", "fig", "plum", "kiwi", "lime"};
    const char* tagNames[] = {"red", "green", "blue", "ripe", "sour"};
    RefVar added(MakeArrayOfClassArray(0));
    for (int k = 0; k < 180; ++k) {
      RefVar frame(AllocateFrame());
      // Slots are left out at random, so the indexes hold different numbers of records than the
      // soup has entries. The remainder is cast to long before 20 is taken away, which gives -20
      // to 19; in unsigned arithmetic the negative values would wrap.
      if (random() % 4 != 0) SetSlot(frame, "i", MAKEINT(static_cast<long>(random() % 40) - 20));
      // The reals run from 0 to 1.5 in quarters, which binary floating point holds exactly, and
      // with seven values many entries share a key.
      if (random() % 3 == 0) SetSlot(frame, "r", RefVar(MakeReal(static_cast<double>(random() % 7) / 4)));
      if (random() % 4 != 0) SetSlot(frame, "s", RefVar(MakeString(words[random() % 6])));
      if (random() % 3 == 0) SetSlot(frame, "y", RefVar(Intern(words[random() % 6])));
      // The count of 0 to 3 covers the shapes a tags slot takes here: absent, a single symbol, and
      // an array. The names in an array are drawn independently, so the same tag may occur twice
      // in one entry.
      long tagCount = static_cast<long>(random() % 4);
      if (tagCount == 1) {
        SetSlot(frame, "labels", RefVar(Intern(tagNames[random() % 5])));
      } else if (tagCount > 1) {
        RefVar labels(MakeArrayOfClassArray(0));
        for (long t = 0; t < tagCount; ++t)
          AddArraySlot(labels, RefVar(Intern(tagNames[random() % 5])));
        SetSlot(frame, "labels", labels);
      }
      if (random() % 5 == 0) {
        // The id depends on k, so no two entries share one: k = 0 gives -1 and k = 179 gives -180.
        // Being negative, these ids also stay clear of those the soup hands out itself, which
        // count up from 0.
        SetSlot(frame, "_uniqueID", MAKEINT(-1 - k));
        AddArraySlot(added, RefVar(PlainSoupAddWithUniqueID(soup, frame)));
      } else {
        AddArraySlot(added, RefVar(PlainSoupAdd(soup, frame)));
      }
    }
    for (long k = 0; k < Length(added); ++k) {
      if (random() % 6 == 0) EntryRemoveFromSoup(RefVar(GetArraySlotRef(added.Get(), k)));
    }
    // The last entry goes, so that the soup keeps a `lastUID` that only the fast copy carries over.
    EntryRemoveFromSoup(RefVar(GetArraySlotRef(added.Get(), Length(added) - 1)));
    return soup.Get();
  }

  // Every record of the soup's index on a path as (key bytes, unique id of the entry) pairs, sorted;
  // for the tags index (unique id, tag bits). Entries with the unique id skip are left out.
  static std::vector<std::pair<std::string, long>> Records(const RefVar& soup, const RefVar& path,
                                                           long skip) {
    // Records reads the index itself, not a cursor, so it shows what the copy stored. Object ids
    // belong to one store and differ between a source and its copy; each id is therefore resolved
    // to its entry and replaced by the `_uniqueID`, which copying keeps.
    RefVar description(IndexPathToIndexDesc(RefVar(SoupPersistent(soup)), path, nullptr));
    EXPECT_NE(description.Get(), NILREF);
    bool isTags = IsSymbolNamed(GetSlot(description, "type"), "tags");
    TSoupIndex* index = IndexObjectOf(soup, description.Get());
    TStoreWrapper* wrapper = GetSoupStoreWrapper(soup);
    std::vector<std::pair<std::string, long>> records;
    SKey key;
    SKey data;
    long result = index->First(&key, &data);
    while (result == 0) {
      // The tags index is the other way round from the rest: the entry's id is the key and the tag
      // bits are the data. The mask keeps the low 32 bits, because an id with its top bit set
      // would be sign-extended on the way through a 64-bit long.
      unsigned long id = static_cast<unsigned long>(static_cast<long>(isTags ? key : data)) & 0xFFFFFFFFUL;
      RefVar entry(LoadPermObject(wrapper, id, nullptr));
      long uniqueId = static_cast<long>(RINT(GetSlot(entry, "_uniqueID")));
      const SKey& kept = isTags ? data : key;
      if (uniqueId != skip)
        records.emplace_back(std::string(reinterpret_cast<const char*>(kept.bytes), SKey::kSize), uniqueId);
      SKey nextKey;
      SKey nextData;
      // Next is given both the current key and its data, since equal keys can be told apart only
      // by their data. The results go into separate variables because the current pair is still
      // the input of the call.
      result = index->Next(key, data, 0, &nextKey, &nextData);
      key = nextKey;
      data = nextData;
    }
    // The loop stops at any nonzero result. Requiring 3, the result of a walk that reached the
    // end, keeps a walk cut short by some other result from passing as a short but valid list.
    EXPECT_EQ(result, 3);
    // Sorting takes the order among equal keys out of the comparison. It also hides the index's
    // own order, which ExpectSameAnswers checks through cursors.
    std::sort(records.begin(), records.end());
    return records;
  }
  // The loop follows the source's indexes and finds each one in the destination by path, so the
  // two lists may be in different orders. An index that only the destination has goes unnoticed
  // here.
  static void ExpectSameIndexes(const RefVar& source, const RefVar& destination, long skip) {
    RefVar indexes(GetSlot(RefVar(SoupPersistent(source)), "indexes"));
    for (long k = 0; k < Length(indexes); ++k) {
      RefVar path(GetSlot(RefVar(GetArraySlotRef(indexes.Get(), k)), "path"));
      auto expected = Records(source, path, skip);
      // Two empty lists would compare equal, so each source index must hold at least one record
      // for the next check to mean anything.
      EXPECT_FALSE(expected.empty()) << "index " << k;
      EXPECT_EQ(Records(destination, path, skip), expected) << "index " << k;
    }
  }
  // What a query answers: each entry's key bytes on the path (none for a tags query) and unique id,
  // in the cursor's order, leaving out the unique id skip.
  static std::vector<std::pair<std::string, long>> Answers(const RefVar& soup, const RefVar& querySpec,
                                                           const RefVar& path, long skip) {
    // A nil path stands for a tags query. No key is then worked out, every answer carries the key
    // as constructed, and the pairs differ by unique id alone.
    RefVar description(ISNIL(path.Get()) ? NILREF
                                         : IndexPathToIndexDesc(RefVar(SoupPersistent(soup)), path, nullptr));
    RefVar cursor(CommonSoupQuery(soup, querySpec));
    std::vector<std::pair<std::string, long>> answers;
    for (RefVar entry(CursorEntry(cursor)); NOTNIL(entry.Get()); entry = CursorNext(cursor)) {
      long uniqueId = static_cast<long>(RINT(GetSlot(entry, "_uniqueID")));
      if (uniqueId == skip) continue;
      SKey key;
      bool truncatable = false;
      // The key is computed afresh from the entry's slots, not read from the index, so an entry
      // filed under a key that does not match its slots shows up as a wrong sequence of keys.
      if (NOTNIL(description.Get())) GetEntrySKey(entry, description, &key, &truncatable);
      answers.emplace_back(std::string(reinterpret_cast<const char*>(key.bytes), SKey::kSize), uniqueId);
    }
    return answers;
  }
  // Every index query and a table of tag queries answer alike on both soups: the same keys in the same
  // order, with the same entries under each key.
  static void ExpectSameAnswers(const RefVar& source, const RefVar& destination, long skip) {
    RefVar indexes(GetSlot(RefVar(SoupPersistent(source)), "indexes"));
    for (long k = 0; k < Length(indexes); ++k) {
      RefVar description(GetArraySlotRef(indexes.Get(), k));
      if (IsSymbolNamed(GetSlot(description, "type"), "tags")) continue;
      RefVar path(GetSlot(description, "path"));
      RefVar spec(AllocateFrame());
      SetSlot(spec, "type", RefVar(Intern("index")));
      SetSlot(spec, "indexPath", path);
      auto expected = Answers(source, spec, path, skip);
      auto answered = Answers(destination, spec, path, skip);
      EXPECT_FALSE(expected.empty()) << "index " << k;
      // The sizes are asserted because the loop below indexes both vectors by the length of the
      // expected one; a shorter answer would be read past its end.
      ASSERT_EQ(answered.size(), expected.size()) << "index " << k;
      // Order and content are checked separately. The first pass compares keys place by place; the
      // entries under one key may come in a different order, so whole pairs are compared only
      // after sorting. Answers (k, 5), (k, 2) and (k, 2), (k, 5) therefore count as alike.
      for (size_t j = 0; j < expected.size(); ++j)
        EXPECT_EQ(answered[j].first, expected[j].first) << "index " << k << " answer " << j;
      std::sort(expected.begin(), expected.end());
      std::sort(answered.begin(), answered.end());
      EXPECT_EQ(answered, expected) << "index " << k;
    }
    const std::vector<std::pair<const char*, std::vector<const char*>>> tagQueries = {
        {"any", {"red", "blue"}},
        {"all", {"green", "ripe"}},
        {"none", {"sour"}},
        {"equal", {"red"}},
        {"equal", {}},
        {"any", {"unknown"}},
    };
    for (const auto& [mode, names] : tagQueries) {
      RefVar tags(MakeArrayOfClassArray(0));
      for (const char* name : names)
        AddArraySlot(tags, RefVar(Intern(name)));
      RefVar tagSpec(AllocateFrame());
      SetSlot(tagSpec, mode, tags);
      RefVar spec(AllocateFrame());
      SetSlot(spec, "type", RefVar(Intern("index")));
      SetSlot(spec, "tagspec", tagSpec);
      RefVar nil(NILREF);
      auto expected = Answers(source, spec, nil, skip);
      // Tag answers are compared unsorted, so here the order of the entries must agree as well as
      // the set.
      EXPECT_EQ(Answers(destination, spec, nil, skip), expected) << mode;
      // Only the query for either of two known tags has to find something. The others may rightly
      // be empty, as the one for an unknown tag shows.
      if (std::strcmp(mode, "any") == 0 && names.size() == 2) {
        EXPECT_FALSE(expected.empty());
      }
    }
  }
  static long EntryCount(const RefVar& soup) {
    long count = 0;
    EachSoupEntryId(soup, [&](unsigned long) { ++count; });
    return count;
  }

  HostStorePtr fOtherStore;
  Ref fOtherFrame = NILREF;  // a collector root
};

TEST_F(CopyEntriesTest, FastAndSlowCopiesIndexTheSameEntries) {
  for (uint32_t seed : {11u, 2024u}) {
    SCOPED_TRACE(seed);
    RefVar source(RandomSoup(seed));
    RefVar sourcePersistent(SoupPersistent(source));
    // Without a `lastUID` in the source, the comparison after the fast copy would hold trivially,
    // nil against nil.
    ASSERT_NE(GetSlot(sourcePersistent, "lastUID"), NILREF);
    RefVar other(fOtherFrame);
    // Fast: an empty soup with the same indexes, listed in another order, and the same tag list.
    std::string fastName = "Fast" + std::to_string(seed);
    RefVar fast(
        NewSoup(other, fastName.c_str(), RefVar(Specs(RefVar(Clone(RefVar(TagListOf(source)))), true))));
    PlainSoupCopyEntries(source, fast);
    RefVar fastPersistent(SoupPersistent(fast));
    // Together with the nil expected after the slow copy, this tells which way the copy went: the
    // fast one carries `lastUID` over and the slow one leaves it unset.
    EXPECT_EQ(GetSlot(fastPersistent, "lastUID"), GetSlot(sourcePersistent, "lastUID"));
    EXPECT_EQ(GetSlot(fast, "indexnextuid"), GetSlot(source, "indexnextuid"));
    EXPECT_EQ(EntryCount(fast), EntryCount(source));
    ExpectSameIndexes(source, fast, -1000000);
    ExpectSameAnswers(source, fast, -1000000);

    // Slow: a soup that already held an entry.
    std::string slowName = "Slow" + std::to_string(seed);
    RefVar slow(NewSoup(other, slowName.c_str(), RefVar(Specs(RefVar(MakeArrayOfClassArray(0)), false))));
    RefVar held(AllocateFrame());
    // An id of 5000 lies far above those of the 180 source entries, so the held entry collides
    // with none of them and can be left out of every comparison by its id.
    SetSlot(held, "_uniqueID", MAKEINT(5000));
    SetSlot(held, "i", MAKEINT(1));
    PlainSoupAddWithUniqueID(slow, held);
    PlainSoupCopyEntries(source, slow);
    EXPECT_EQ(GetSlot(RefVar(SoupPersistent(slow)), "lastUID"), NILREF);
    // The next id was 5001 once the held entry was in. Adding copied entries with lower ids must
    // not pull it back, or the soup could later hand out an id already in use.
    EXPECT_EQ(GetSlot(slow, "indexnextuid"), MAKEINT(5001));
    EXPECT_EQ(EntryCount(slow), EntryCount(source) + 1);
    // The slow copy numbers tags by the destination's own list: compare tags by name.
    RefVar slowList(TagListOf(slow));
    RefVar sourceList(TagListOf(source));
    EXPECT_EQ(Length(slowList), Length(sourceList));
    RefVar labels(Intern("labels"));
    for (const RefVar& path :
         {RefVar(Intern("i")), RefVar(Intern("r")), RefVar(Intern("s")), RefVar(Intern("y"))})
      EXPECT_EQ(Records(slow, path, 5000), Records(source, path, 5000));
    if (EQRef(GetArraySlotRef(slowList.Get(), 0), GetArraySlotRef(sourceList.Get(), 0))) {
      // Only the number of records is compared, since the bits for one tag may differ between the
      // two lists. The tag queries below compare the tags by name.
      EXPECT_EQ(Records(slow, labels, 5000).size(), Records(source, labels, 5000).size());
    }
    ExpectSameAnswers(source, slow, 5000);
    // Entries keep their unique ids and slots.
    EachSoupEntryId(fast, [&](unsigned long id) {
      RefVar copied(LoadPermObject(GetSoupStoreWrapper(fast), id, nullptr));
      EXPECT_TRUE(ISINT(GetSlot(copied, "_uniqueID")));
    });
  }
}

TEST_F(CopyEntriesTest, IndexesThatKeepKeysDifferentlyAreCopiedSlowly) {
  RefVar source(NewSoup(Frame(), "Ordered", RefVar(ArrayOf({IndexSpec("n", "int")}))));
  for (long n : {3, 1, 2}) {
    RefVar frame(AllocateFrame());
    SetSlot(frame, "n", MAKEINT(n));
    PlainSoupAdd(source, frame);
  }
  RefVar descending(IndexSpec("n", "int"));
  SetSlot(descending, "order", RefVar(Intern("descending")));
  RefVar destination(NewSoup(RefVar(fOtherFrame), "Descending", RefVar(ArrayOf({descending.Get()}))));
  // This confirms that the indexes count as different, so the copy that follows has to build the
  // keys for the destination instead of taking over the source's records.
  EXPECT_FALSE(CompareSoupIndexes(RefVar(SoupPersistent(source)), RefVar(SoupPersistent(destination))));
  PlainSoupCopyEntries(source, destination);
  RefVar description(IndexPathToIndexDesc(RefVar(SoupPersistent(destination)), RefVar(Intern("n")), nullptr));
  TSoupIndex* index = IndexObjectOf(destination, description.Get());
  std::vector<long> keys;
  SKey key;
  SKey data;
  // The index is walked directly from First to show the order in which the destination keeps its
  // keys. Entries were added as 3, 1, 2, so 3, 2, 1 can come only from the descending order.
  for (long result = index->First(&key, &data); result == 0;) {
    keys.push_back(static_cast<long>(key));
    SKey nextKey;
    SKey nextData;
    result = index->Next(key, data, 0, &nextKey, &nextData);
    key = nextKey;
    data = nextData;
  }
  EXPECT_EQ(keys, (std::vector<long>{3, 2, 1}));

  // Other kinds of difference: a key type, a sort table, a tag list.
  struct SCase {
    const char* what;
    Ref source;
    Ref destination;
  };
  RefVar sorted(IndexSpec("s", "string"));
  SetSlot(sorted, "sortID", MAKEINT(0));
  RefVar redTags(IndexSpec("t", "tags"));
  SetSlot(redTags, "tags", RefVar(ArrayOf({Intern("red")})));
  RefVar blueTags(IndexSpec("t", "tags"));
  // The tag red is at place 0 in the other list and at place 1 in this one. Tag bits follow the
  // list, so records copied as they stand would name the wrong tags.
  SetSlot(blueTags, "tags", RefVar(ArrayOf({Intern("blue"), Intern("red")})));
  RefVar sameTags(IndexSpec("t", "tags"));
  SetSlot(sameTags, "tags", RefVar(ArrayOf({Intern("red")})));
  const SCase cases[] = {
      {"type", IndexSpec("n", "int"), IndexSpec("n", "real")},
      {"count", IndexSpec("n", "int"), NILREF},
      {"tags", redTags.Get(), blueTags.Get()},
  };
  long k = 0;
  for (const SCase& c : cases) {
    std::string a = "A" + std::to_string(k);
    std::string b = "B" + std::to_string(k++);
    RefVar from(NewSoup(Frame(), a.c_str(), RefVar(ArrayOf({c.source}))));
    RefVar to(NewSoup(RefVar(fOtherFrame), b.c_str(),
                      RefVar(ISNIL(c.destination) ? ArrayOf({}) : ArrayOf({c.destination}))));
    EXPECT_FALSE(CompareSoupIndexes(RefVar(SoupPersistent(from)), RefVar(SoupPersistent(to)))) << c.what;
  }
  // The counterpart of the cases above: two lists built separately with the same content must
  // compare equal, which shows that the tag lists are compared by content and not by identity.
  RefVar from(NewSoup(Frame(), "SameA", RefVar(ArrayOf({redTags.Get()}))));
  RefVar to(NewSoup(RefVar(fOtherFrame), "SameB", RefVar(ArrayOf({sameTags.Get()}))));
  EXPECT_TRUE(CompareSoupIndexes(RefVar(SoupPersistent(from)), RefVar(SoupPersistent(to))));
}

TEST_F(CopyEntriesTest, SoupsWithMoreEntriesThanTheirNextUniqueIdCopyWhole) {
  RefVar source(NewSoup(Frame(), "Negative", RefVar(ArrayOf({IndexSpec("n", "int")}))));
  for (long uid : {-3, -2, -1}) {
    RefVar frame(AllocateFrame());
    SetSlot(frame, "_uniqueID", MAKEINT(uid));
    SetSlot(frame, "n", MAKEINT(uid * 10));
    PlainSoupAddWithUniqueID(source, frame);
  }
  // Negative ids do not move the next id, so the soup holds three entries while its next id is 0.
  // A copy that took that number as its count or upper limit would stop before the first entry.
  EXPECT_EQ(GetSlot(source, "indexnextuid"), MAKEINT(0));
  RefVar destination(NewSoup(RefVar(fOtherFrame), "Copy", RefVar(ArrayOf({IndexSpec("n", "int")}))));
  PlainSoupCopyEntries(source, destination);
  EXPECT_EQ(EntryCount(destination), 3);
  ExpectSameIndexes(source, destination, -1000000);
}

TEST_F(CopyEntriesTest, AKeyWithoutItsEntryAbortsTheCopy) {
  RefVar source(NewSoup(Frame(), "Damaged", RefVar(ArrayOf({IndexSpec("n", "int")}))));
  RefVar frame(AllocateFrame());
  SetSlot(frame, "n", MAKEINT(7));
  PlainSoupAdd(source, frame);
  RefVar description(IndexPathToIndexDesc(RefVar(SoupPersistent(source)), RefVar(Intern("n")), nullptr));
  SKey key;
  key = 8L;
  SKey stray;
  stray = 999999L;
  // The index now has key 7 for a real entry and key 8 for an id that no entry has. The copy meets
  // the good record as well as the stray one, so it may have begun work that has to be undone.
  ASSERT_EQ(IndexObjectOf(source, description.Get())->Add(key, stray), 0);
  RefVar destination(NewSoup(RefVar(fOtherFrame), "Copy", RefVar(ArrayOf({IndexSpec("n", "int")}))));
  auto before = StoreContents(fOtherStore.get());
  EXPECT_EQ(CatchError([&] { PlainSoupCopyEntries(source, destination); }).error, kSoupErrBadIndexDesc);
  EXPECT_EQ(StoreContents(fOtherStore.get()), before);
  // The store's content alone does not prove the copy undone: the soup frame in memory has its own
  // next id, which must be back at 0 too.
  EXPECT_EQ(GetSlot(destination, "indexnextuid"), MAKEINT(0));
  EXPECT_EQ(EntryCount(destination), 0);
}

TEST_F(CopyEntriesTest, RefusalsComeBeforeAnyWrite) {
  RefVar source(NewSoup(Frame(), "Source", RefVar(ArrayOf({}))));
  PlainSoupAdd(source, RefVar(AllocateFrame()));
  RefVar destination(NewSoup(RefVar(fOtherFrame), "Copy", RefVar(ArrayOf({}))));
  RefVar unionSoup(GetUnionSoup(RefVar(MakeString("Copy"))));
  // Clearing `_proto` in a clone gives a frame that no longer passes as a soup, while the real
  // destination stays usable for the other cases.
  RefVar dead(Clone(destination));
  SetSlot(dead, "_proto", NILREF);
  RefVar callback(MakeCFunction(CountingCallback, 0, nullptr));
  RefVar notInteger(MakeString("x"));
  auto before = StoreContents(fOtherStore.get());
  struct SCase {
    const char* what;
    std::function<void()> call;
    long error;
  };
  for (const SCase& c : std::vector<SCase>{
           {"union", [&] { PlainSoupCopyEntries(source, unionSoup); }, kSoupErrCopyIntoUnion},
           {"dead destination", [&] { PlainSoupCopyEntries(source, dead); }, kSoupErrInvalidSoup},
           {"dead source", [&] { PlainSoupCopyEntries(dead, destination); }, kSoupErrInvalidSoup},
           {"interval", [&] { PlainSoupCopyEntriesWithCallBack(source, destination, callback, notInteger); },
            kFramesErrNotAnInteger},
       }) {
    EXPECT_EQ(CatchError(c.call).error, c.error) << c.what;
    // The source has one entry, so a copy that went ahead before its checks were done would change
    // the destination store and be caught here.
    EXPECT_EQ(StoreContents(fOtherStore.get()), before) << c.what;
  }
}

TEST_F(CopyEntriesTest, CallBackIfDueCallsOnceTheIntervalHasPassed) {
  RefVar callback(MakeCFunction(CountingCallback, 0, nullptr));
  TTime last = GetGlobalTime();
  constexpr unsigned long kUnits = 200 * kMilliseconds;
  EXPECT_FALSE(CallBackIfDue(callback, kUnits, &last));
  // One unit short of the interval must not call, and the single unit added next must: the limit
  // is inclusive. The call then moves `last` to the present time, so asking again at once answers
  // false.
  HostAdvanceClock(kUnits - 1);
  EXPECT_FALSE(CallBackIfDue(callback, kUnits, &last));
  EXPECT_EQ(gCallbackCalls, 0);
  HostAdvanceClock(1);
  EXPECT_TRUE(CallBackIfDue(callback, kUnits, &last));
  EXPECT_EQ(gCallbackCalls, 1);
  EXPECT_EQ(last.Value(), GetGlobalTime().Value());
  EXPECT_FALSE(CallBackIfDue(callback, kUnits, &last));
}

// A clock that moves on by a millisecond at every reading, and the times of the callback's calls.
int64_t gSteppingNow = 0;
std::vector<int64_t> gCallTimes;

// Time passes only when the clock is read, so the number of calls depends on how often the copy
// looks at it and not on the speed of the machine.
TTime SteppingClock() {
  gSteppingNow += static_cast<int64_t>(kMilliseconds);
  return TTime::FromValue(gSteppingNow);
}

Ref TimedCallback(const RefVar& receiver) {
  // The current value is recorded without reading the clock, which would itself move the time on
  // by a millisecond.
  gCallTimes.push_back(gSteppingNow);
  return CountingCallback(receiver);
}

TEST_F(CopyEntriesTest, TheCallbackRunsAtItsIntervalAndItsExceptionAbortsTheCopy) {
  RefVar source(NewSoup(Frame(), "Source", RefVar(ArrayOf({IndexSpec("n", "int")}))));
  for (long n = 0; n < 300; ++n) {
    RefVar frame(AllocateFrame());
    // The remainder leaves 17 keys for 300 entries, so each key is shared by 17 or 18 entries and
    // the copy passes through long runs of equals.
    SetSlot(frame, "n", MAKEINT(n % 17));
    PlainSoupAdd(source, frame);
  }
  RefVar callback(MakeCFunction(TimedCallback, 0, nullptr));
  RefVar other(fOtherFrame);
  gCopyProgressClock = SteppingClock;
  struct SCase {
    const char* name;
    bool fast;
    Ref callback;
    Ref interval;
    long throwsAt;
  };
  const SCase cases[] = {
      {"NoCallback", true, NILREF, MAKEINT(5), 0},
      {"Zero", true, callback.Get(), MAKEINT(0), 0},
      {"FastCalls", true, callback.Get(), MAKEINT(20), 0},
      {"SlowCalls", false, callback.Get(), MAKEINT(20), 0},
      {"FastThrows", true, callback.Get(), MAKEINT(20), 3},
      {"SlowThrows", false, callback.Get(), MAKEINT(20), 3},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    gCallbackCalls = 0;
    gCallbackThrowsAt = c.throwsAt == 0 ? -1 : c.throwsAt;
    gCallTimes.clear();
    int64_t start = gSteppingNow;
    RefVar to(NewSoup(other, c.name, RefVar(ArrayOf({IndexSpec("n", "int")}))));
    // An index the source lacks makes the copy slow.
    if (!c.fast) PlainSoupAddIndex(to, RefVar(IndexSpec("m", "int")));
    auto before = StoreContents(fOtherStore.get());
    CaughtError caught = CatchError(
        [&] { PlainSoupCopyEntriesWithCallBack(source, to, RefVar(c.callback), RefVar(c.interval)); });
    if (c.throwsAt != 0) {
      EXPECT_TRUE(caught.thrown);
      EXPECT_EQ(gCallbackCalls, c.throwsAt);
      // An exception from the third call comes in the middle of the copy. The store must be as it
      // was before, and the soup frame must again show no entries and a next id of 0.
      EXPECT_EQ(StoreContents(fOtherStore.get()), before);
      EXPECT_EQ(EntryCount(to), 0);
      EXPECT_EQ(GetSlot(to, "indexnextuid"), MAKEINT(0));
      continue;
    }
    EXPECT_FALSE(caught.thrown);
    EXPECT_EQ(EntryCount(to), 300);
    // Neither a nil callback nor an interval of 0 leads to a call, though the copy itself still
    // has to be complete.
    if (ISNIL(c.callback) || c.interval == MAKEINT(0)) {
      EXPECT_EQ(gCallbackCalls, 0);
      continue;
    }
    // At one millisecond a reading and at least 20 between calls, a third call needs 60 or more
    // readings. This also shows that the throwing cases can reach their third call.
    EXPECT_GT(gCallbackCalls, 2);
    int64_t previous = start;
    for (int64_t time : gCallTimes) {
      // The first gap is measured from the time before the copy began, so a callback made right at
      // the start would fail as well.
      EXPECT_GE(time - previous, 20 * static_cast<int64_t>(kMilliseconds));
      previous = time;
    }
  }
  gCopyProgressClock = GetGlobalTime;
}

}  // namespace
