// Soups on a store: creating soups with their indexes, finding them by name in any case, listing
// them, refusing bad names and descriptions with nothing left behind, and the sort tables their string
// indexes keep on the store.
#include <algorithm>
#include <string>
#include <vector>

#include "soups/CollectCursors.h"
#include "soups/IndexDescriptions.h"
#include "soups/SoupIndexing.h"
#include "soups/StoreSortTables.h"
#include "stores/PermObjects.h"
#include "stores/index/SoupIndex.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace {

class StoreSoupsTest : public SoupLayerTest {
 protected:
  Ref Create(const char* name, Ref indexes = NILREF) {
    RefVar held(indexes);
    RefVar soupName(MakeString(name));
    return StoreCreateSoup(Frame(), soupName, held);
  }
  Ref Get(const char* name) {
    RefVar soupName(MakeString(name));
    return StoreGetSoup(Frame(), soupName);
  }
  std::vector<std::string> Names() {
    RefVar names(StoreGetSoupNames(Frame()));
    std::vector<std::string> texts;
    for (long k = 0; k < Length(names); ++k)
      texts.push_back(Text(GetArraySlotRef(names.Get(), k)));
    return texts;
  }
  static long Error(CaughtError caught) { return caught.thrown ? caught.error : 0; }
  // The store's objects, to show that a refused creation left nothing behind.
  std::map<unsigned long, std::string> Contents() { return StoreContents(fStore.get()); }
};

TEST_F(StoreSoupsTest, ASoupIsCreatedWithItsIndexesAndFoundInAnyCase) {
  EXPECT_EQ(Names(), std::vector<std::string>{});
  RefVar indexes(ArrayOf({IndexSpec("name", "string"), IndexSpec("age", "int")}));
  RefVar soup(Create("Names", indexes.Get()));
  EXPECT_EQ(Text(GetSlot(soup, "theName")), "Names");
  RefVar nameClass(ClassOf(RefVar(GetSlot(soup, "theName"))));
  EXPECT_TRUE(EQRef(nameClass.Get(), RSSYMstring_2Enohint));
  EXPECT_EQ(GetSlot(soup, "storeObj"), fStoreFrame);
  EXPECT_EQ(GetSlot(soup, "indexnextuid"), MAKEINT(0));
  EXPECT_TRUE(IsSymbolNamed(GetSlot(soup, "class"), "PlainSoup"));

  RefVar persistent(GetSlot(soup, "_proto"));
  EXPECT_TRUE(IsSymbolNamed(GetSlot(persistent, "class"), "DiskSoup"));
  EXPECT_EQ(GetSlot(persistent, "lastUID"), MAKEINT(0));
  Ref signature = GetSlot(persistent, "signature");
  EXPECT_TRUE(ISINT(signature) && RINT(signature) != 0);
  RefVar descriptions(GetSlot(persistent, "indexes"));
  ASSERT_EQ(Length(descriptions), 3);
  RefVar first(GetArraySlotRef(descriptions.Get(), 0));
  EXPECT_TRUE(IsSymbolNamed(GetSlot(first, "path"), "_uniqueID"));
  for (long k = 0; k < 3; ++k) {
    RefVar description(GetArraySlotRef(descriptions.Get(), k));
    Ref id = GetSlot(description, "index");
    ASSERT_TRUE(ISINT(id));
    TSoupIndex* index = GetSoupIndexObject(soup, static_cast<unsigned long>(RINT(id)));
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->InfoId(), static_cast<unsigned long>(RINT(id)));
  }
  EXPECT_EQ(GetSoupIndexObject(soup, 0), GetSoupIndexObject(soup, RINT(GetSlot(first, "index"))));
  // Without a sort table the string index keeps no sortID.
  RefVar second(GetArraySlotRef(descriptions.Get(), 1));
  EXPECT_FALSE(FrameHasSlotRef(second.Get(), RefVar(Intern("sortID")).Get()));

  EXPECT_EQ(Get("names"), soup.Get());
  EXPECT_EQ(StoreHasSoup(Frame(), RefVar(String("NAMES"))), TRUEREF);
  EXPECT_EQ(StoreHasSoup(Frame(), RefVar(String("Nam"))), NILREF);
  EXPECT_EQ(Get("Other"), NILREF);

  // Opened afresh from the store, the soup keeps its stored spelling.
  RefVar cache(GetSlot(Frame(), "soups"));
  DeleteEntryFromCache(cache, soup);
  RefVar reopened(Get("NAMES"));
  EXPECT_NE(reopened.Get(), soup.Get());
  EXPECT_EQ(Text(GetSlot(reopened, "theName")), "Names");
}

TEST_F(StoreSoupsTest, NamesAreListedInNameOrderAsStored) {
  for (const char* name : {"Zeta", "alpha", "Mid"})
    Create(name);
  EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "Mid", "Zeta"}));
}

TEST_F(StoreSoupsTest, EachNewSoupIsReturnedOpenWhileTheNameIndexGrows) {
  // Names of the longest length fill the name index's nodes soonest, so that its root splits while
  // the soups are made.
  std::vector<std::string> expected;
  for (int k = 0; k < 80; ++k) {
    std::string name(kMaxSoupNameLength, static_cast<char>('a' + k % 26));
    name.replace(0, 2, std::to_string(10 + (k * 37) % 80));
    RefVar soup(Create(name.c_str()));
    ASSERT_TRUE(NOTNIL(soup.Get())) << name;
    EXPECT_EQ(Text(GetSlot(soup, "theName")), name);
    EXPECT_EQ(Get(name.c_str()), soup.Get()) << name;
    EXPECT_EQ(Error(CatchError([&] { Create(name.c_str()); })), kSoupErrSoupNameInUse) << name;
    expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected);
  // Opened afresh, every soup is found under its name.
  RefVar cache(GetSlot(Frame(), "soups"));
  for (const std::string& name : expected) {
    RefVar cached(Get(name.c_str()));
    DeleteEntryFromCache(cache, cached);
    RefVar reopened(Get(name.c_str()));
    ASSERT_TRUE(NOTNIL(reopened.Get())) << name;
    EXPECT_EQ(Text(GetSlot(reopened, "theName")), name);
  }
}

TEST_F(StoreSoupsTest, BadNamesAreRefusedWithTheirCodes) {
  std::string longest(39, 'n');
  RefVar accepted(Create(longest.c_str()));
  EXPECT_EQ(Text(GetSlot(accepted, "theName")), longest);
  auto before = Contents();
  std::string tooLong(40, 'n');
  CaughtError caught = CatchError([&] { Create(tooLong.c_str()); });
  EXPECT_EQ(caught.name, "evt.ex.fr;type.ref.frame");
  EXPECT_EQ(caught.error, kSoupErrSoupNameTooLong);
  RefVar number(MAKEINT(5));
  caught = CatchError([&] { StoreCreateSoup(Frame(), number, gNoRef); });
  EXPECT_EQ(caught.name, "evt.ex.fr.type;type.ref.frame");
  EXPECT_EQ(caught.error, kFramesErrNotAString);
  EXPECT_EQ(Error(CatchError([&] { Create(longest.c_str()); })), kSoupErrSoupNameInUse);
  EXPECT_EQ(Contents(), before);
}

TEST_F(StoreSoupsTest, ASoupIsMadeUnlessItsNameIsTakenWhenAsked) {
  RefVar name(MakeString("Only"));
  RefVar indexes(ArrayOf({IndexSpec("n", "int")}));
  RefVar made(StoreCreateSoupUnlessNamed(Frame(), name, indexes));
  ASSERT_TRUE(IsFrame(made));
  EXPECT_EQ(Text(GetSlot(made, "theName")), "Only");
  EXPECT_EQ(StoreGetSoup(Frame(), name), made.Get());
  auto before = Contents();
  RefVar again(MakeString("Only"));
  EXPECT_EQ(StoreCreateSoupUnlessNamed(Frame(), again, indexes), NILREF);
  EXPECT_EQ(Contents(), before);
  EXPECT_EQ(Error(CatchError([&] { StoreCreateSoup(Frame(), name, indexes); })), kSoupErrSoupNameInUse);
  RefVar number(MAKEINT(5));
  EXPECT_EQ(CatchError([&] { StoreCreateSoupUnlessNamed(Frame(), number, indexes); }).error,
            kFramesErrNotAString);
  EXPECT_EQ(Contents(), before);
}

// How two object graphs are compared: frames slot for slot in order, or by their tags whatever the
// order (a frame kept in memory holds the slots it was given in that order; the store reads them back
// in the order it keeps them).
enum class SlotOrder { kSame, kAny };

// Two object graphs hold the same values: frames the same tags (in the same order when asked) with the
// same values, arrays and binaries the same class and contents, and each object read-only or writable
// alike.
void ExpectSameGraph(Ref kept, Ref read, SlotOrder order, const std::string& where) {
  if (!ISREALPTR(kept) || !ISREALPTR(read)) {
    EXPECT_EQ(kept, read) << where;
    return;
  }
  if (IsSymbol(kept) || IsSymbol(read)) {
    EXPECT_TRUE(IsSymbol(kept) && IsSymbol(read) && EQRef(kept, read)) << where;
    return;
  }
  RefVar a(kept);
  RefVar b(read);
  EXPECT_EQ(ObjectFlags(kept) & kObjReadOnly, ObjectFlags(read) & kObjReadOnly) << where;
  ASSERT_EQ(IsFrame(a), IsFrame(b)) << where;
  ASSERT_EQ(IsArray(a), IsArray(b)) << where;
  ASSERT_EQ(Length(a), Length(b)) << where;
  if (IsFrame(a)) {
    RefVar tagsA(CollectFrameTags(a));
    RefVar tagsB(CollectFrameTags(b));
    for (long k = 0; k < Length(tagsA); ++k) {
      Ref tag = GetArraySlotRef(tagsA.Get(), k);
      std::string name = SymbolName(tag);
      if (order == SlotOrder::kSame) {
        ASSERT_TRUE(EQRef(tag, GetArraySlotRef(tagsB.Get(), k)))
            << where << " slot " << k << ": " << name << " against "
            << SymbolName(GetArraySlotRef(tagsB.Get(), k));
      } else {
        ASSERT_TRUE(FrameHasSlotRef(b.Get(), tag)) << where << " has no " << name;
      }
      ExpectSameGraph(GetFrameSlotRef(a.Get(), tag), GetFrameSlotRef(b.Get(), tag), order,
                      where + "." + name);
    }
    return;
  }
  ExpectSameGraph(ClassOf(a), ClassOf(b), order, where + " class");
  if (IsArray(a)) {
    for (long k = 0; k < Length(a); ++k)
      ExpectSameGraph(GetArraySlotRef(a.Get(), k), GetArraySlotRef(b.Get(), k), order,
                      where + "[" + std::to_string(k) + "]");
    return;
  }
  EXPECT_EQ(std::string(BinaryData(a.Get()), static_cast<size_t>(Length(a))),
            std::string(BinaryData(b.Get()), static_cast<size_t>(Length(b))))
      << where;
}

// A new soup's stored frame is the one the store reads back, slot for slot in the store's order, and
// holds the same values as the stored one through adds, a new index and a rewrite (the new index's
// description keeps the slot order it was made with until the soup is opened afresh): a soup opened
// afresh sees the same frame and finds the same entries in the same order.
TEST_F(StoreSoupsTest, ANewSoupsStoredFrameIsTheOneTheStoreReadsBack) {
  RefVar indexes(ArrayOf(
      {IndexSpec("name", "string"), IndexSpec("age", "int"), MultiSpec({"name", "age"}, {"string", "int"})}));
  RefVar soup(Create("Kept", indexes.Get()));
  RefVar persistent(GetSlot(soup, "_proto"));
  TStoreWrapper* wrapper = GetSoupStoreWrapper(soup);
  unsigned long id = EntryObjectId(persistent);
  RefVar kept(FaultBlockSlot(persistent.Get(), kFaultBlockObjectSlot));
  ASSERT_TRUE(IsFrame(kept));
  RefVar read(LoadPermObject(wrapper, id, nullptr));
  ExpectSameGraph(kept.Get(), read.Get(), SlotOrder::kSame, "created");

  // After adds and an index added, the kept frame and the stored one still agree, and the soup opened
  // afresh from the store finds the same entries in the same order.
  for (const char* name : {"Clara", "adam", "Bert"}) {
    RefVar entry(AllocateFrame());
    SetSlot(entry, "name", RefVar(String(name)));
    SetSlot(entry, "age", MAKEINT(static_cast<long>(std::string(name).size())));
    PlainSoupAdd(soup, entry);
  }
  PlainSoupAddIndex(soup, RefVar(IndexSpec("town", "symbol")));
  SetSlot(persistent, "flags", MAKEINT(3));
  WriteFaultBlock(persistent);
  RefVar readAfter(LoadPermObject(wrapper, id, nullptr));
  ExpectSameGraph(FaultBlockSlot(persistent.Get(), kFaultBlockObjectSlot), readAfter.Get(), SlotOrder::kAny,
                  "after adds");

  auto namesInOrder = [&](const RefVar& of) {
    RefVar spec(AllocateFrame());
    SetSlot(spec, "indexPath", Intern("name"));
    RefVar cursor(CommonSoupQuery(of, spec));
    std::vector<std::string> names;
    for (RefVar entry(CursorEntry(cursor)); NOTNIL(entry.Get()); entry = CursorNext(cursor))
      names.push_back(Text(GetSlot(entry, "name")));
    return names;
  };
  std::vector<std::string> expected{"adam", "Bert", "Clara"};
  EXPECT_EQ(namesInOrder(soup), expected);
  RefVar cache(GetSlot(Frame(), "soups"));
  DeleteEntryFromCache(cache, soup);
  RefVar reopened(Get("Kept"));
  ASSERT_NE(reopened.Get(), soup.Get());
  ExpectSameGraph(FaultBlockSlot(persistent.Get(), kFaultBlockObjectSlot),
                  FaultBlockSlot(GetSlot(reopened, "_proto"), kFaultBlockObjectSlot), SlotOrder::kAny,
                  "reopened");
  EXPECT_EQ(namesInOrder(reopened), expected);
  EXPECT_EQ(GetSlot(reopened, "indexnextuid"), GetSlot(soup, "indexnextuid"));
}

// The tags of a frame in its slot order, and of each frame in its `indexes` array, as names.
std::vector<std::string> TagsInOrder(const RefVar& frame) {
  std::vector<std::string> names;
  RefVar tags(CollectFrameTags(frame));
  for (long k = 0; k < Length(tags); ++k) names.push_back(SymbolName(GetArraySlotRef(tags.Get(), k)));
  RefVar descriptions(GetSlot(frame, "indexes"));
  for (long d = 0; IsArray(descriptions) && d < Length(descriptions); ++d) {
    names.push_back("|");
    RefVar description(GetArraySlotRef(descriptions.Get(), d));
    RefVar descriptionTags(CollectFrameTags(description));
    for (long k = 0; k < Length(descriptionTags); ++k)
      names.push_back(SymbolName(GetArraySlotRef(descriptionTags.Get(), k)));
  }
  return names;
}

// A soup left unopened is stored as an opened one is (the same objects of the same sizes), its name
// listed, and nothing holds it until the first look-up opens it from the store as it opens a soup an
// earlier run stored: its frame read back in the store's slot order, as an opened soup's, its indexes
// working. A union soup of the name, which takes the soup at once, has it opened and added; a taken
// name changes nothing.
TEST_F(StoreSoupsTest, ASoupLeftUnopenedIsStoredAlikeAndOpenedWhenAsked) {
  RefVar indexes(ArrayOf({IndexSpec("name", "string"), IndexSpec("age", "int")}));
  RefVar opened(Create("Open", indexes.Get()));
  RefVar openedFrame(FaultBlockSlot(GetSlot(opened, "_proto"), kFaultBlockObjectSlot));
  struct Case {
    const char* name;
    bool unionSoup;
  };
  for (const Case& c : {Case{"Left", false}, Case{"Held", true}}) {
    SCOPED_TRACE(c.name);
    RefVar name(MakeString(c.name));
    RefVar unionSoup;
    if (c.unionSoup) unionSoup = GetUnionSoupAlways(name);
    // As many new objects as an opened soup's creation just before adds.
    size_t before = Contents().size();
    Create((std::string(c.name) + "Opened").c_str(), indexes.Get());
    size_t openedMade = Contents().size() - before;
    before = Contents().size();
    StoreCreateUnopenedSoupUnlessNamed(Frame(), name, indexes);
    EXPECT_EQ(Contents().size() - before, openedMade);
    RefVar cache(GetSlot(Frame(), "soups"));
    RefVar cached(FindSoupInCache(cache, name));
    EXPECT_EQ(NOTNIL(cached.Get()), c.unionSoup);
    if (c.unionSoup) {
      RefVar members(GetSlot(unionSoup, "soupList"));
      ASSERT_EQ(Length(members), 1);
      EXPECT_EQ(GetArraySlotRef(members.Get(), 0), cached.Get());
    }
    std::vector<std::string> names = Names();
    EXPECT_TRUE(std::find(names.begin(), names.end(), std::string(c.name)) != names.end());

    RefVar soup(Get(c.name));
    ASSERT_TRUE(IsFrame(soup));
    if (c.unionSoup) {
      EXPECT_EQ(soup.Get(), cached.Get());
    }
    EXPECT_EQ(Get(c.name), soup.Get());
    EXPECT_EQ(GetSlot(soup, "indexnextuid"), MAKEINT(0));
    RefVar persistent(GetSlot(soup, "_proto"));
    RefVar held(FaultBlockSlot(persistent.Get(), kFaultBlockObjectSlot));
    RefVar read(LoadPermObject(GetSoupStoreWrapper(soup), EntryObjectId(persistent), nullptr));
    ExpectSameGraph(held.Get(), read.Get(), SlotOrder::kSame, c.name);
    EXPECT_EQ(TagsInOrder(held), TagsInOrder(openedFrame));
    EXPECT_TRUE(ISINT(GetSlot(held, "signature")));
    EXPECT_NE(GetSlot(held, "signature"), GetSlot(openedFrame, "signature"));

    RefVar entry(AllocateFrame());
    SetSlot(entry, "name", RefVar(String("Dora")));
    SetSlot(entry, "age", MAKEINT(4));
    PlainSoupAdd(soup, entry);
    RefVar spec(AllocateFrame());
    SetSlot(spec, "indexPath", Intern("age"));
    RefVar cursor(CommonSoupQuery(soup, spec));
    RefVar found(CursorEntry(cursor));
    ASSERT_TRUE(IsFrame(found));
    EXPECT_EQ(Text(GetSlot(found, "name")), "Dora");

    auto withEntry = Contents();
    StoreCreateUnopenedSoupUnlessNamed(Frame(), name, indexes);
    EXPECT_EQ(Contents(), withEntry);
  }
}

TEST_F(StoreSoupsTest, BadDescriptionsAreRefusedAndLeaveNothingBehind) {
  Create("Kept");
  auto before = Contents();
  struct Case {
    const char* what;
    Ref indexes;
    long error;
  } cases[] = {
      {"a second index on a path", ArrayOf({IndexSpec("a", "int"), IndexSpec("a", "string")}),
       kSoupErrIndexExists},
      {"the unique-id path again", ArrayOf({IndexSpec("_uniqueID", "int")}), kSoupErrIndexExists},
      {"a second tags index", ArrayOf({IndexSpec("t", "tags"), IndexSpec("u", "tags")}), kSoupErrIndexExists},
      {"seven paths",
       ArrayOf({MultiSpec({"a", "b", "c", "d", "e", "f", "g"},
                          {"int", "int", "int", "int", "int", "int", "int"})}),
       kSoupErrBadMultiSlot},
      {"two paths and three types", ArrayOf({MultiSpec({"a", "b"}, {"int", "int", "int"})}),
       kSoupErrBadMultiSlot},
      {"an unknown type", ArrayOf({IndexSpec("when", "date")}), kSoupErrUnknownKeyType},
      {"an unknown multi-slot type", ArrayOf({MultiSpec({"a", "b"}, {"string", "date"})}),
       kSoupErrUnknownKeyType},
      {"tags in a multi-slot type", ArrayOf({MultiSpec({"a", "b"}, {"int", "tags"})}),
       kSoupErrUnknownKeyType},
      {"a string after a bad one", ArrayOf({IndexSpec("a", "string"), IndexSpec("b", "date")}),
       kSoupErrUnknownKeyType},
      {"an unknown sort table", ArrayOf({IndexSpec("a", "string")}), kSoupErrUnknownSortTable},
      {"indexes that are no array", MAKEINT(3), kSoupErrBadIndexDesc},
  };
  // The unknown sort table's case names one.
  RefVar withSortTable(GetArraySlotRef(cases[9].indexes, 0));
  SetSlot(withSortTable, "sortID", MAKEINT(77));
  RefVar foo(IndexSpec("a", "int"));
  SetSlot(foo, "structure", Intern("foo"));
  for (const Case& c : cases) {
    RefVar indexes(c.indexes);
    EXPECT_EQ(Error(CatchError([&] { Create("Bad", indexes.Get()); })), c.error) << c.what;
    EXPECT_EQ(Contents(), before) << c.what;
    EXPECT_EQ(Get("Bad"), NILREF) << c.what;
  }
  RefVar withFoo(ArrayOf({foo.Get()}));
  EXPECT_EQ(Error(CatchError([&] { Create("Bad", withFoo.Get()); })), kSoupErrBadIndexDesc);
  EXPECT_EQ(Names(), std::vector<std::string>{"Kept"});
}

TEST_F(StoreSoupsTest, TheNextUniqueIdFollowsTheLargestWhenNoneIsStored) {
  RefVar soup(Create("Counted"));
  TSoupIndex* uniqueIds = GetSoupIndexObject(soup, 0);
  SKey key;
  SKey data;
  for (long id : {3, 41, 7}) {
    key = id;
    data = id + 100;
    ASSERT_EQ(uniqueIds->Add(key, data), 0);
  }
  RefVar persistent(GetSlot(soup, "_proto"));
  SetSlot(persistent, "lastUID", NILREF);
  WriteFaultBlock(persistent);
  RefVar cache(GetSlot(Frame(), "soups"));
  DeleteEntryFromCache(cache, soup);
  RefVar reopened(Get("Counted"));
  EXPECT_EQ(GetSlot(reopened, "indexnextuid"), MAKEINT(42));
}

TEST_F(SoupLayerSortTableTest, StringIndexesKeepTheirSortTableOnTheStore) {
  long before = UseCount();
  RefVar indexes(ArrayOf({IndexSpec("name", "string")}));
  RefVar noSortTable(IndexSpec("plain", "string"));
  SetSlot(noSortTable, "sortID", MAKEINT(0));
  AddArraySlot(indexes, noSortTable);
  RefVar name(String("Sorted"));
  RefVar soup(StoreCreateSoup(Frame(), name, indexes));
  RefVar persistent(GetSlot(soup, "_proto"));
  RefVar descriptions(GetSlot(persistent, "indexes"));
  RefVar sorted(GetArraySlotRef(descriptions.Get(), 1));
  EXPECT_EQ(GetSlot(sorted, "sortID"), MAKEINT(kTableId));
  RefVar plain(GetArraySlotRef(descriptions.Get(), 2));
  EXPECT_FALSE(FrameHasSlotRef(plain.Get(), RefVar(Intern("sortID")).Get()));
  // The directory's table was saved at formatting; the index is one more user of it.
  RefVar root(Root());
  RefVar tables(GetSlot(root, "sortTables"));
  ASSERT_EQ(Length(tables), 1);
  EXPECT_EQ(GetArraySlotRef(GetArraySlotRef(tables.Get(), 0), 1), MAKEINT(2));
  EXPECT_EQ(UseCount(), before);
  // Names compare by the directory's table.
  RefVar lower(String("sorted"));
  EXPECT_EQ(StoreGetSoup(Frame(), lower), soup.Get());
  // Removing the index's use keeps the table; removing the last deletes it.
  StoreRemoveSortTable(Frame(), kTableId);
  StoreRemoveSortTable(Frame(), kTableId);
  RefVar after(Root());
  EXPECT_EQ(GetSlot(after, "sortTables"), NILREF);
  EXPECT_EQ(UseCount(), before - 1);
}

TEST_F(SoupLayerSortTableTest, ARefusedDescriptionLeavesTheSortTablesAsTheyWere) {
  // A fresh store without the directory's table, so that the first string index stores it anew.
  RefVar root(Root());
  StoreRemoveSortTable(Frame(), kTableId);
  long before = UseCount();
  auto contents = StoreContents(fStore.get());
  struct Case {
    const char* what;
    Ref indexes;
  } cases[] = {
      {"a multi-slot string and date", ArrayOf({MultiSpec({"a", "b"}, {"string", "date"})})},
      {"a string index, then a bad one", ArrayOf({IndexSpec("a", "string"), IndexSpec("b", "date")})},
  };
  for (const Case& c : cases) {
    RefVar indexes(c.indexes);
    RefVar name(String("Bad"));
    EXPECT_EQ(CatchError([&] { StoreCreateSoup(Frame(), name, indexes); }).error, kSoupErrUnknownKeyType)
        << c.what;
    EXPECT_EQ(UseCount(), before) << c.what;
    RefVar reloaded(Root());
    EXPECT_EQ(GetSlot(reloaded, "sortTables"), NILREF) << c.what;
    EXPECT_EQ(StoreContents(fStore.get()), contents) << c.what;
  }
  // A later write of the root frame stores no triple for a table the store does not hold.
  RefVar reloaded(Root());
  RefVar name(String("Renamed"));
  SetSlot(reloaded, "name", name);
  WriteFaultBlock(reloaded);
  UncacheIfFaultBlock(reloaded);
  EXPECT_EQ(GetSlot(reloaded, "sortTables"), NILREF);
}

}  // namespace
