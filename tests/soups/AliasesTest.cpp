// Entry aliases made, resolved across the mounted and the package stores and compared with entries;
// the package store lookup; the proxy entry slots; and the soup layer's rows of the native table, all
// bound with their counts.
#include <cstring>
#include <set>

#include "interpreter/ArrayNatives.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/NativeTable.h"
#include "objects/Cloning.h"
#include "objects/ObjectErrors.h"
#include "soups/Aliases.h"
#include "soups/EntryChanges.h"
#include "soups/PlainSoups.h"
#include "soups/SoupIndexing.h"
#include "soups/SoupNatives.h"
#include "soups/StoreMethods.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace {

class AliasesTest : public SoupLayerTest {
 protected:
  void SetUp() override {
    SoupLayerTest::SetUp();
    fSecondStore = NewStore();
    AddGCRoot(fSecondFrame);
    fSecondFrame = RegisterTStore(fSecondStore.get());
  }
  void TearDown() override {
    if (ToObject(fSecondStore.get()) != NILREF) RemoveTStore(fSecondStore.get());
    fSecondFrame = NILREF;
    fSecondStore.reset();
    if (fPackageStore != nullptr) {
      // Back among the mounted stores, to be taken apart as they are.
      gPackageStores = MakeArrayOfClassArray(0);
      RefVar stores(gStores);
      AddArraySlot(stores, RefVar(fPackageFrame));
      RemoveTStore(fPackageStore.get());
      fPackageFrame = NILREF;
      fPackageStore.reset();
    }
    SoupLayerTest::TearDown();
  }
  // A soup named Names with signature 345 and n entries of unique ids 0 to n - 1.
  static Ref NamesSoup(const RefVar& storeFrame, long entries) {
    RefVar soup(StoreCreateSoup(storeFrame, RefVar(MakeString("Names")), RefVar(ArrayOf({}))));
    PlainSoupSetSignature(soup, RefVar(MAKEINT(345)));
    for (long k = 0; k < entries; ++k) {
      RefVar frame(AllocateFrame());
      SetSlot(frame, "n", MAKEINT(k));
      PlainSoupAdd(soup, frame);
    }
    return soup.Get();
  }
  static Ref EntryWithId(const RefVar& soup, long uniqueId) {
    RefVar alias(AllocateArray(RefVar(Intern("alias")), kAliasSlotCount));
    SetArraySlotRef(alias.Get(), kAliasSignatureSlot, GetSlot(RefVar(SoupPersistent(soup)), "signature"));
    SetArraySlotRef(alias.Get(), kAliasUniqueIdSlot, MAKEINT(uniqueId));
    SetArraySlotRef(alias.Get(), kAliasSoupNameSlot, GetSlot(soup, "theName"));
    RefVar stores(ArrayOf({GetSlot(soup, "storeObj")}));
    return ResolveEntryAliasInStores(alias, stores);
  }
  // A store frame listed as a package store named name, and not among the mounted stores.
  Ref AddPackageStore(const char* name) {
    fPackageStore = NewStore();
    AddGCRoot(fPackageFrame);
    RefVar frame(RegisterTStore(fPackageStore.get()));
    fPackageFrame = frame.Get();
    ArrayRemove(RefVar(gStores), frame);
    StoreSetName(frame, RefVar(MakeString(name)));
    RefVar stores(gPackageStores);
    AddArraySlot(stores, frame);
    return frame.Get();
  }

  HostStorePtr fSecondStore;
  HostStorePtr fPackageStore;
  Ref fSecondFrame = NILREF;   // a collector root
  Ref fPackageFrame = NILREF;  // a collector root once made
};

TEST_F(AliasesTest, AnAliasNamesSignatureUniqueIdAndSoupName) {
  RefVar soup(NamesSoup(Frame(), 13));
  RefVar entry(EntryWithId(soup, 12));
  ASSERT_TRUE(IsSoupEntry(entry.Get()));
  RefVar alias(MakeEntryAlias(entry));
  EXPECT_TRUE(EQRef(ClassOf(alias), Intern("alias")));
  ASSERT_EQ(Length(alias), 4);
  EXPECT_EQ(GetArraySlotRef(alias.Get(), 0), NILREF);
  EXPECT_EQ(GetArraySlotRef(alias.Get(), 1), MAKEINT(345));
  EXPECT_EQ(GetArraySlotRef(alias.Get(), 2), MAKEINT(12));
  EXPECT_EQ(Text(GetArraySlotRef(alias.Get(), 3)), "Names");
  EXPECT_TRUE(IsEntryAlias(alias));
  EXPECT_FALSE(IsEntryAlias(entry));
  // An entry is never an alias, whatever its class.
  SetClass(entry, RefVar(Intern("alias")));
  EXPECT_FALSE(IsEntryAlias(entry));
  EXPECT_EQ(ResolveEntryAlias(entry), NILREF);
}

TEST_F(AliasesTest, ResolvingGivesTheCachedEntryAndNilOnceItIsGone) {
  RefVar soup(NamesSoup(Frame(), 3));
  RefVar entry(EntryWithId(soup, 1));
  RefVar alias(MakeEntryAlias(entry));
  EXPECT_EQ(ResolveEntryAlias(alias), entry.Get());
  EntryRemoveFromSoup(entry);
  EXPECT_EQ(ResolveEntryAlias(alias), NILREF);
  RefVar renamed(Clone(alias));
  SetArraySlotRef(renamed.Get(), kAliasSoupNameSlot, MakeString("Other"));
  EXPECT_EQ(ResolveEntryAlias(renamed), NILREF);
  RefVar notInteger(Clone(alias));
  SetArraySlotRef(notInteger.Get(), kAliasUniqueIdSlot, MakeString("2"));
  EXPECT_EQ(CatchError([&] { ResolveEntryAlias(notInteger); }).error, kFramesErrNotAnInteger);
}

TEST_F(AliasesTest, TheLastStoreWithTheSoupDecidesThenThePackageStores) {
  RefVar first(NamesSoup(Frame(), 5));
  RefVar second(NamesSoup(RefVar(fSecondFrame), 2));
  RefVar inFirst(EntryWithId(first, 4));
  RefVar alias(MakeEntryAlias(inFirst));
  // The later store's soup lacks unique id 4: no answer, though the first store has it.
  EXPECT_EQ(ResolveEntryAlias(alias), NILREF);
  SetArraySlotRef(alias.Get(), kAliasUniqueIdSlot, MAKEINT(1));
  RefVar found(ResolveEntryAlias(alias));
  EXPECT_EQ(EntrySoup(found), second.Get());
  // Another signature on the later store: the earlier store's soup answers.
  PlainSoupSetSignature(second, RefVar(MAKEINT(999)));
  EXPECT_EQ(EntrySoup(RefVar(ResolveEntryAlias(alias))), first.Get());
  // A soup only on a package store answers after the mounted stores gave nothing.
  RefVar packageFrame(AddPackageStore("Extras"));
  RefVar packaged(StoreCreateSoup(packageFrame, RefVar(MakeString("Packaged")), RefVar(ArrayOf({}))));
  PlainSoupAdd(packaged, RefVar(AllocateFrame()));
  RefVar packagedAlias(MakeEntryAlias(RefVar(EntryWithId(packaged, 0))));
  EXPECT_EQ(EntrySoup(RefVar(ResolveEntryAlias(packagedAlias))), packaged.Get());
  EXPECT_EQ(FGetPackageStore(RefVar(NILREF), RefVar(MakeString("extras"))), packageFrame.Get());
  EXPECT_EQ(FGetPackageStore(RefVar(NILREF), RefVar(MakeString("Extra"))), NILREF);
  EXPECT_EQ(FGetPackageStore(RefVar(NILREF), RefVar(MAKEINT(3))), NILREF);
}

TEST_F(AliasesTest, SameEntryForEntriesAndAliases) {
  RefVar soup(NamesSoup(Frame(), 3));
  RefVar entry(EntryWithId(soup, 2));
  RefVar other(EntryWithId(soup, 1));
  RefVar alias(MakeEntryAlias(entry));
  RefVar renamed(Clone(alias));
  SetArraySlotRef(renamed.Get(), kAliasSoupNameSlot, MakeString("Elsewhere"));
  RefVar resigned(Clone(alias));
  SetArraySlotRef(resigned.Get(), kAliasSignatureSlot, MAKEINT(346));
  RefVar plain(AllocateFrame());
  struct SCase {
    Ref a;
    Ref b;
    bool same;
  };
  const SCase cases[] = {
      {entry.Get(), alias.Get(), true},   {alias.Get(), entry.Get(), true},
      {alias.Get(), renamed.Get(), true}, {alias.Get(), resigned.Get(), false},
      {alias.Get(), plain.Get(), false},  {other.Get(), alias.Get(), false},
      {entry.Get(), entry.Get(), true},   {entry.Get(), other.Get(), false},
      {MAKEINT(3), MAKEINT(3), true},
  };
  long k = 0;
  for (const SCase& c : cases) {
    EXPECT_EQ(IsSameEntry(RefVar(c.a), RefVar(c.b)), c.same) << "case " << k;
    ++k;
  }
}

TEST_F(AliasesTest, ProxyEntrySlots) {
  RefVar handler(AllocateFrame());
  RefVar object(AllocateFrame());
  RefVar proxy(NewProxyEntry(handler, object));
  RefVar nil(NILREF);
  EXPECT_EQ(FEntryHandler(nil, proxy), handler.Get());
  EXPECT_EQ(FEntryCachedObject(nil, proxy), object.Get());
  RefVar other(AllocateFrame());
  EXPECT_EQ(FEntrySetHandler(nil, proxy, other), NILREF);
  EXPECT_EQ(FEntrySetCachedObject(nil, proxy, other), NILREF);
  EXPECT_EQ(FEntryHandler(nil, proxy), other.Get());
  EXPECT_EQ(FEntryCachedObject(nil, proxy), other.Get());
  RefVar soup(NamesSoup(Frame(), 1));
  RefVar entry(EntryWithId(soup, 0));
  EXPECT_EQ(CatchError([&] { FEntryHandler(nil, entry); }).error, kSoupErrNotProxyEntry);
  EXPECT_EQ(CatchError([&] { FEntryCachedObject(nil, other); }).error, kSoupErrNotAnEntry);
}

TEST_F(AliasesTest, EverySoupNativeIsBoundWithItsCount) {
  // The soup layer's start-up registered its natives; every row of its section is bound.
  constexpr uint32_t kSoupsSection = 22;
  std::set<uint32_t> natives;  // a method row shares its identifier with its global function's row
  auto check = [&](const ROMNativeEntry* entries, long count) {
    for (long k = 0; k < count; ++k) {
      const ROMNativeEntry& row = entries[k];
      if ((row.identifier >> 14) != kSoupsSection) continue;
      natives.insert(row.identifier);
      long argCount = -1;
      EXPECT_NE(ResolveNativeFunction(row.identifier, &argCount), nullptr) << row.hostName;
      EXPECT_EQ(argCount, row.argCount) << row.hostName;
    }
  };
  check(kSystemNativeEntries, kSystemNativeCount);
  check(kSystemMethodEntries, kSystemMethodCount);
  // The 104 natives of the soups and entries, the cursors' 17, the union soups' 13, the large
  // binaries' 9 and the store methods' own 8.
  EXPECT_EQ(natives.size(), 104u + 17 + 13 + 9 + 8);
}

}  // namespace
