// Union soups over two and three host stores: members in store order, made on demand and joined by
// soups created and stores mounted later, the sort-table error and its cursors, index and tag methods
// across members, and the store functions that find and convert soups whose sort tables disagree.
#include "objects/Cloning.h"
#include "soups/CollectCursors.h"
#include "soups/CursorNatives.h"
#include "soups/IndexDescriptions.h"
#include "soups/PlainSoups.h"
#include "soups/SoupIndexing.h"
#include "soups/Tags.h"
#include "soups/UnionSoups.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace {

// Mounts a second store after the one the base fixture provides, so the base's store comes first
// in store order and Second() comes after it. A third store is left to the tests that need one.
// Tests that depend on member order use Frame() for the first store and Second() for the later
// one.
class UnionSoupsTest : public SoupLayerSortTableTest {
 protected:
  void SetUp() override {
    SoupLayerSortTableTest::SetUp();
    fSecondStore = NewStore();
    // The field is a raw Ref, which the collector would not see by itself. It becomes a root
    // before it is assigned, so the frame is covered from the moment it is stored.
    AddGCRoot(fSecondFrame);
    fSecondFrame = RegisterTStore(fSecondStore.get());
  }
  void TearDown() override {
    // Stores are unmounted in the reverse of the order they were mounted. A store the test did not
    // make is null, and one already unmounted answers NILREF from ToObject, so both are skipped.
    // This has to happen before the resets below, since RemoveTStore needs the live store.
    for (TStore* store : {fThirdStore.get(), fSecondStore.get()}) {
      if (store != nullptr && ToObject(store) != NILREF) RemoveTStore(store);
    }
    fSecondFrame = NILREF;
    fThirdStore.reset();
    fSecondStore.reset();
    SoupLayerSortTableTest::TearDown();
  }
  RefVar Second() { return RefVar(fSecondFrame); }
  // A soup with a string index on `name` of the given sort table (NIL: the registry's default).
  static Ref NamedSoup(const RefVar& storeFrame, const char* name, Ref sortId) {
    RefVar spec(IndexSpec("name", "string"));
    // The slot is left out altogether for NIL. Table 0 is a real argument and not the same thing:
    // MAKEINT(0) writes a sortID slot holding 0.
    if (NOTNIL(sortId)) SetSlot(spec, "sortID", sortId);
    return StoreCreateSoup(storeFrame, RefVar(MakeString(name)), RefVar(ArrayOf({spec.Get()})));
  }
  static void Add(const RefVar& soup, const char* name) {
    RefVar frame(AllocateFrame());
    SetSlot(frame, "name", RefVar(MakeString(name)));
    PlainSoupAdd(soup, frame);
  }
  // The names a query over the union soup's name index answers, in order.
  static std::vector<std::string> Names(const RefVar& soup) {
    RefVar spec(AllocateFrame());
    SetSlot(spec, "type", RefVar(Intern("index")));
    SetSlot(spec, "indexPath", RefVar(Intern("name")));
    RefVar cursor(CommonSoupQuery(soup, spec));
    std::vector<std::string> names;
    // CursorEntry reads the entry the cursor starts on and CursorNext steps on from it, so
    // starting with CursorNext would lose the first name. A NIL entry ends the loop, and an empty
    // soup gives an empty vector.
    for (RefVar entry(CursorEntry(cursor)); NOTNIL(entry.Get()); entry = CursorNext(cursor))
      names.push_back(Text(GetSlot(entry, "name")));
    return names;
  }
  // The sort table check and the index lookups below take a soup's persistent frame, not the soup
  // frame the tests hold.
  static Ref Persistent(const RefVar& soup) { return SoupPersistent(soup); }

  HostStorePtr fSecondStore;
  HostStorePtr fThirdStore;
  Ref fSecondFrame = NILREF;  // a collector root
};

TEST_F(UnionSoupsTest, MembersInStoreOrderMadeOnDemand) {
  RefVar name(MakeString("Shared"));
  EXPECT_EQ(GetUnionSoup(name), NILREF);
  // The second store's soup is created first, so a member list kept in order of creation would
  // fail the checks on slots 0 and 1 below.
  RefVar later(NamedSoup(Second(), "Shared", NILREF));
  RefVar first(NamedSoup(Frame(), "Shared", NILREF));
  Add(first, "b");
  Add(later, "a");
  Add(later, "b");
  RefVar unionSoup(GetUnionSoup(name));
  ASSERT_NE(unionSoup.Get(), NILREF);
  // Both calls must answer the same frame, not an equal copy, because later changes to the member
  // list have to reach whoever already holds it.
  EXPECT_EQ(GetUnionSoup(name), unionSoup.Get());
  RefVar members(GetSlot(unionSoup, "soupList"));
  ASSERT_EQ(Length(members), 2);
  EXPECT_EQ(GetArraySlotRef(members.Get(), 0), first.Get());
  EXPECT_EQ(GetArraySlotRef(members.Get(), 1), later.Get());
  EXPECT_EQ(GetSlot(unionSoup, "errorCode"), NILREF);
  // The members' indexes are merged in key order and equal keys are all kept: "a" comes from the
  // later store and "b" once from each.
  EXPECT_EQ(Names(unionSoup), (std::vector<std::string>{"a", "b", "b"}));
  EXPECT_EQ(static_cast<long>(RINT(UnionSoupGetSize(unionSoup))),
            static_cast<long>(RINT(PlainSoupGetSize(first)) + RINT(PlainSoupGetSize(later))));
  // Removing a member: the union soup keeps the other.
  PlainSoupRemoveFromStore(first);
  // The member list is read again from the union soup fetched earlier, so the removal must have
  // updated that frame in place.
  EXPECT_EQ(Length(RefVar(GetSlot(unionSoup, "soupList"))), 1);
  EXPECT_EQ(Names(unionSoup), (std::vector<std::string>{"a", "b"}));
}

TEST_F(UnionSoupsTest, AnEmptyUnionSoupGainsMembersAsSoupsAppear) {
  RefVar name(MakeString("Later"));
  // GetUnionSoup answers NILREF when no store has the soup, while GetUnionSoupAlways makes a union
  // soup with no members.
  RefVar unionSoup(GetUnionSoupAlways(name));
  EXPECT_EQ(Length(RefVar(GetSlot(unionSoup, "soupList"))), 0);
  EXPECT_EQ(UnionSoupGetSize(unionSoup), MAKEINT(0));
  EXPECT_EQ(UnionSoupHasTags(unionSoup), NILREF);
  EXPECT_EQ(UnionSoupGetTags(unionSoup), NILREF);
  EXPECT_EQ(GetUnionSoupAlways(name), unionSoup.Get());
  // Nothing asks for the union soup again after this: creating the soup is enough to add it to the
  // one already held.
  RefVar created(NamedSoup(Second(), "Later", NILREF));
  EXPECT_EQ(Length(RefVar(GetSlot(unionSoup, "soupList"))), 1);
  // A store mounted with such a soup joins too.
  fThirdStore = NewStore();
  RefVar third(RegisterTStore(fThirdStore.get()));
  NamedSoup(third, "Later", NILREF);
  // The soup stays on the unmounted store, so the count goes from 2 to 1 here and back to 2 when
  // the same store is mounted again.
  RemoveTStore(fThirdStore.get());
  EXPECT_EQ(Length(RefVar(GetSlot(unionSoup, "soupList"))), 1);
  RegisterTStore(fThirdStore.get());
  EXPECT_EQ(Length(RefVar(GetSlot(unionSoup, "soupList"))), 2);
}

TEST_F(UnionSoupsTest, DisagreeingSortTablesLeaveCursorsOnTheLastMember) {
  // This index names table 0 and the next one takes the registry's default. The two disagree only
  // while the default is not 0, which is asserted further down.
  RefVar first(NamedSoup(Frame(), "Sorted", MAKEINT(0)));
  RefVar later(NamedSoup(Second(), "Sorted", NILREF));
  Add(first, "x");
  Add(later, "y");
  RefVar unionSoup(GetUnionSoup(RefVar(MakeString("Sorted"))));
  EXPECT_EQ(GetSlot(unionSoup, "errorCode"), MAKEINT(kUnionErrSortTables));
  // While the error is set, a cursor walks the last member alone: "x" in the first store is passed
  // over, although its soup is still in the list.
  EXPECT_EQ(Names(unionSoup), (std::vector<std::string>{"y"}));
  // The answer is the path of the index whose tables differ, or NIL when the soups agree, as after
  // the conversion below.
  EXPECT_EQ(CheckSoupsSortTables(RefVar(Persistent(first)), RefVar(Persistent(later))), Intern("name"));
  // The stores' check names the soup; converting the later store's soup takes the first's table.
  RefVar names(StoreCheckUnion(Second()));
  ASSERT_TRUE(IsArray(names));
  ASSERT_EQ(Length(names), 1);
  EXPECT_EQ(Text(GetArraySlotRef(names.Get(), 0)), "Sorted");
  // The registry's default table is not 0 and the first store's index has no sortID: the index is
  // added again without one, once, and the conversion ends.
  ASSERT_NE(gSortTables.DefaultTableId(), 0);
  StoreConvertSoupSortTables(Second(), RefVar(MakeString("Sorted")));
  EXPECT_EQ(CheckSoupsSortTables(RefVar(Persistent(first)), RefVar(Persistent(later))), NILREF);
  // The conversion also clears the error on the union soup already held, and the next query merges
  // both members again.
  EXPECT_EQ(GetSlot(unionSoup, "errorCode"), NILREF);
  EXPECT_EQ(Names(unionSoup), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(StoreCheckUnion(Second()), NILREF);
  EXPECT_EQ(StoreConvertSoupSortTables(Second(), RefVar(MakeString("Nothing"))), NILREF);
  // Removing the member that disagreed clears the error too.
  RefVar other(NamedSoup(Second(), "Other", NILREF));
  // The tables are the same pair as before, but the soups are created in the other order, which
  // makes no difference to the error.
  RefVar otherFirst(NamedSoup(Frame(), "Other", MAKEINT(0)));
  RefVar otherUnion(GetUnionSoup(RefVar(MakeString("Other"))));
  EXPECT_EQ(GetSlot(otherUnion, "errorCode"), MAKEINT(kUnionErrSortTables));
  // One member is left, so there is no second table for it to disagree with.
  PlainSoupRemoveFromStore(otherFirst);
  EXPECT_EQ(GetSlot(otherUnion, "errorCode"), NILREF);
}

TEST_F(UnionSoupsTest, StoreCheckUnionIsNilWithoutSortTables) {
  // Both indexes name the same table, 0, so a soup found on two stores is not by itself reported.
  NamedSoup(Frame(), "Plain", MAKEINT(0));
  NamedSoup(Second(), "Plain", MAKEINT(0));
  EXPECT_EQ(StoreCheckUnion(Frame()), NILREF);
}

TEST_F(UnionSoupsTest, IndexAndTagMethodsReachEveryMember) {
  RefVar tags(IndexSpec("labels", "tags"));
  RefVar first(StoreCreateSoup(Frame(), RefVar(MakeString("Tagged")), RefVar(ArrayOf({tags.Get()}))));
  RefVar later(StoreCreateSoup(Second(), RefVar(MakeString("Tagged")), RefVar(ArrayOf({tags.Get()}))));
  PlainSoupAddTags(first, RefVar(ArrayOf({Intern("red"), Intern("blue")})));
  PlainSoupAddTags(later, RefVar(ArrayOf({Intern("blue"), Intern("green")})));
  RefVar unionSoup(GetUnionSoup(RefVar(MakeString("Tagged"))));
  RefVar all(UnionSoupGetTags(unionSoup));
  // The members hold red and blue, and blue and green. The union counts blue once, which gives 3
  // and not 4.
  ASSERT_EQ(Length(all), 3);
  EXPECT_EQ(UnionSoupHasTags(unionSoup), TRUEREF);
  UnionSoupAddTags(unionSoup, RefVar(ArrayOf({Intern("gold")})));
  EXPECT_EQ(Length(RefVar(PlainSoupGetTags(first))), 3);
  EXPECT_EQ(Length(RefVar(PlainSoupGetTags(later))), 3);
  // After the rename and the removal the first member has red and silver and the later one green
  // and silver, so the union again has 3 tags: red, green and silver.
  UnionSoupModifyTag(unionSoup, RefVar(Intern("gold")), RefVar(Intern("silver")));
  UnionSoupRemoveTags(unionSoup, RefVar(ArrayOf({Intern("blue")})));
  EXPECT_EQ(Length(RefVar(UnionSoupGetTags(unionSoup))), 3);
  UnionSoupAddIndex(unionSoup, RefVar(IndexSpec("n", "int")));
  // Each member is asked directly, because an answer from the union soup would not show that the
  // index reached both.
  for (const RefVar* member : {&first, &later})
    EXPECT_NE(IndexPathToIndexDesc(RefVar(Persistent(*member)), RefVar(Intern("n")), nullptr), NILREF);
  UnionSoupRemoveIndex(unionSoup, RefVar(Intern("n")));
  for (const RefVar* member : {&first, &later})
    EXPECT_EQ(IndexPathToIndexDesc(RefVar(Persistent(*member)), RefVar(Intern("n")), nullptr), NILREF);
  // A member without a tags index: nothing changes anywhere.
  RefVar untagged(StoreCreateSoup(Frame(), RefVar(MakeString("Mixed")), RefVar(ArrayOf({}))));
  StoreCreateSoup(Second(), RefVar(MakeString("Mixed")), RefVar(ArrayOf({tags.Get()})));
  RefVar mixed(GetUnionSoup(RefVar(MakeString("Mixed"))));
  // The second store's soup could take the tag by itself. Comparing the store's contents before
  // and after shows that the missing index on the first member stops the change before this one is
  // written.
  auto before = StoreContents(fSecondStore.get());
  EXPECT_EQ(CatchError([&] { UnionSoupAddTags(mixed, RefVar(ArrayOf({Intern("x")}))); }).error,
            kSoupErrNoTagsIndex);
  EXPECT_EQ(StoreContents(fSecondStore.get()), before);
  EXPECT_EQ(UnionSoupGetTags(mixed), NILREF);
}

TEST_F(UnionSoupsTest, AddGoesToTheFirstMember) {
  RefVar first(NamedSoup(Frame(), "Adds", NILREF));
  NamedSoup(Second(), "Adds", NILREF);
  RefVar unionSoup(GetUnionSoup(RefVar(MakeString("Adds"))));
  RefVar frame(AllocateFrame());
  SetSlot(frame, "name", RefVar(MakeString("new")));
  RefVar entry(UnionSoupAdd(unionSoup, frame));
  EXPECT_EQ(EntrySoup(entry), first.Get());
  RefVar empty(GetUnionSoupAlways(RefVar(MakeString("None"))));
  // With no members there is no first soup to add to, and the error is the out of bounds one of
  // the empty member list.
  EXPECT_EQ(CatchError([&] { UnionSoupAdd(empty, RefVar(AllocateFrame())); }).error, kFramesErrOutOfBounds);
}

}  // namespace
