// A store's version, dirty mark and overhead; card slots through the card-store manager's hooks;
// proxy entries' handler and object; the generic soup functions; and the soup section of the native
// table, every row bound to a host function of its argument count.
#include <cstring>
#include <vector>

#include "interpreter/Functions.h"
#include "objects/ObjectErrors.h"
#include "soups/PlainSoups.h"
#include "soups/SoupIndexing.h"
#include "soups/StoreCardSlots.h"
#include "soups/StoreMethods.h"
#include "soups/StoreStatus.h"
#include "stores/StoreErrors.h"
#include "stores/StoreHashTable.h"
#include "stores/StoreManagerHooks.h"
#include "stores/index/SoupIndex.h"
#include "tests/interpreter/NativeTableTestSupport.h"
#include "tests/objects/ObjectTestSupport.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace {

// Checks store and soup functions through the SoupLayerTest fixture's store fStore and its frame,
// comparing record bytes, returned refs and caught error numbers. The card slot tests install two
// global hooks that answer from sInfo, sKnownStore and sSlotStores, so a test fills those
// variables before it calls the functions. The generic soup test puts numbered native functions
// into a plain frame and learns what they received through sLastArgument. Several tests end by
// removing the store, since its frame is dead from then on.
constexpr uint32_t kSoupNativeGroup = 22;

// The root object's bytes.
std::string RootBytes(TStore* store) {
  unsigned long rootId = 0;
  // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that returns
  // void.
  EXPECT_EQ(store->GetRootId(&rootId), 0);
  return StoreContents(store)[rootId];
}

TEST_F(SoupLayerTest, StoreVersionIsReadAndWrittenInTheRootRecord) {
  long version = 0;
  EXPECT_EQ(GetStoreVersion(fStore.get(), &version), 0);
  EXPECT_EQ(version, 4);
  // A store whose root object is still empty reads as version 4 too.
  HostStorePtr empty = NewStore();
  // Cleared so that the 4 checked next must come from the empty store and not from the call
  // before.
  version = 0;
  EXPECT_EQ(GetStoreVersion(empty.get(), &version), 0);
  EXPECT_EQ(version, 4);

  RefVar frame(Frame());
  std::string before = RootBytes(fStore.get());
  EXPECT_EQ(SetStoreVersion(frame, 3), 0);
  std::string after = RootBytes(fStore.get());
  ASSERT_EQ(after.size(), before.size());
  // The version occupies bytes 4 to 7, high byte first, so 3 is stored as 00 00 00 03. The
  // explicit length is needed: built from the literal alone, the string would end at its first
  // zero byte and be empty.
  EXPECT_EQ(after.substr(4, 4), std::string("\0\0\0\3", 4));
  EXPECT_EQ(after.substr(0, 4), before.substr(0, 4));
  EXPECT_EQ(after.substr(8), before.substr(8));
  // Setting the version also updates the frame's own slot, so the frame and the record agree.
  EXPECT_EQ(GetSlot(frame, "version"), MAKEINT(3));
  EXPECT_EQ(GetStoreVersion(fStore.get(), &version), 0);
  EXPECT_EQ(version, 3);
  // The same version writes nothing.
  auto contents = StoreContents(fStore.get());
  EXPECT_EQ(SetStoreVersion(frame, 3), 0);
  EXPECT_EQ(StoreContents(fStore.get()), contents);
}

TEST_F(SoupLayerTest, StoreVersionKeepsThePasswordWordOfALongRootRecord) {
  RefVar frame(Frame());
  RefVar none(NILREF);
  RefVar secret(String("secret"));
  ASSERT_EQ(StoreSetPassword(frame, none, secret), TRUEREF);
  std::string before = RootBytes(fStore.get());
  // A fatal check, since substr(20) below throws on a record shorter than 20 bytes. With 24 bytes,
  // it yields the last four, which the version write at bytes 4 to 7 must leave alone.
  ASSERT_EQ(before.size(), 24u);
  EXPECT_EQ(SetStoreVersion(frame, 2), 0);
  std::string after = RootBytes(fStore.get());
  ASSERT_EQ(after.size(), 24u);
  EXPECT_EQ(after.substr(20), before.substr(20));
  EXPECT_TRUE(CheckStorePassword(fStore.get(), secret));
}

TEST_F(SoupLayerTest, StoreVersionRefusesADeadFrameAndAShortRootRecord) {
  RefVar frame(Frame());
  unsigned long rootId = 0;
  ASSERT_EQ(fStore->GetRootId(&rootId), 0);
  ASSERT_EQ(fStore->LockStore(), 0);
  // Four tag bytes and then version 4, high byte first. Although the version bytes are present, a
  // record of this length is refused for both reading and writing.
  char shortRecord[8] = {'Q', 'U', 'A', 'V', 0, 0, 0, 4};
  ASSERT_EQ(fStore->ReplaceObject(rootId, shortRecord, 8), 0);
  ASSERT_EQ(fStore->UnlockStore(), 0);
  auto contents = StoreContents(fStore.get());
  EXPECT_EQ(SetStoreVersion(frame, 3), kStoreErrObjectDeleted);
  long version = 0;
  EXPECT_EQ(GetStoreVersion(fStore.get(), &version), kStoreErrObjectDeleted);
  EXPECT_EQ(StoreContents(fStore.get()), contents);
  // The short record is still in place, yet the error changes, which shows that the dead frame is
  // detected before the record is examined.
  RemoveTStore(fStore.get());
  EXPECT_EQ(SetStoreVersion(frame, 3), kSoupErrDeadStoreFrame);
}

TEST_F(SoupLayerTest, StoreDirtyHoldsTheLockUntilFlushedClean) {
  RefVar frame(Frame());
  EXPECT_FALSE(Wrapper()->IsDirty());
  EXPECT_EQ(StoreDirty(frame), 0);
  EXPECT_EQ(StoreDirty(frame), 0);
  EXPECT_TRUE(Wrapper()->IsDirty());
  EXPECT_TRUE(fStore->IsLocked());
  // One flush releases the lock although the store was marked dirty twice, so repeated marks don't
  // stack up locks.
  EXPECT_EQ(Wrapper()->SparklingClean(), 0);
  EXPECT_FALSE(fStore->IsLocked());
}

TEST_F(SoupLayerTest, StoreOverheadCountsTheNameIndexAndBothHashTables) {
  RefVar frame(Frame());
  // Adds up the sizes afresh on each call, so the same sum serves both before and after the soup
  // is created.
  auto expected = [&] {
    TSoupIndex names;
    InitNameIndex(&names, frame);
    return names.TotalSize() + Wrapper()->MapTable()->TotalSize() + Wrapper()->SymbolTable()->TotalSize();
  };
  long empty = StoreOverhead(frame);
  EXPECT_EQ(empty, expected());
  EXPECT_GE(empty, 2 * 256);
  RefVar name(String("Names"));
  RefVar specs(ArrayOf({IndexSpec("who", "string")}));
  StoreCreateSoup(frame, name, specs);
  EXPECT_EQ(StoreOverhead(frame), expected());
  EXPECT_GT(StoreOverhead(frame), empty);
}

// The card-store manager as the tests play it: one record for the fixture's store, slot 2 holding it
// and a store that has no frame.
SPSSStoreInfo sInfo;
TStore* sKnownStore = nullptr;
TStore* sSlotStores[2] = {nullptr, nullptr};

// Null means that the manager has no record of the store, which the callers turn into nil.
SPSSStoreInfo* TestStoreInfo(const TStore* store) {
  return store == sKnownStore ? &sInfo : nullptr;
}

// Returns how many stores were written. For slot 2 the caller's array needs room for two; for
// other slots it is left untouched.
int TestCardSlotStores(int slot, TStore** stores) {
  if (slot != 2) return 0;
  stores[0] = sSlotStores[0];
  stores[1] = sSlotStores[1];
  return 2;
}

class CardSlotTest : public SoupLayerTest {
 protected:
  // The hooks are globals that outlive the test, so they are cleared here to keep later tests from
  // reaching stores that are gone.
  void TearDown() override {
    gPSSStoreInfoProc = nullptr;
    gPSSCardSlotStoresProc = nullptr;
    SoupLayerTest::TearDown();
  }
};

TEST_F(CardSlotTest, WithoutTheManagerEveryAnswerIsNil) {
  RefVar frame(Frame());
  RefVar slot(MAKEINT(0));
  RefVar none;
  EXPECT_EQ(GetStorePSSInfo(fStore.get()), nullptr);
  TStore* stores[kMaxStoresPerCardSlot] = {};
  EXPECT_EQ(GetCardSlotStores(0, stores), 0);
  EXPECT_EQ(StoreGetCardSlot(frame), NILREF);
  EXPECT_EQ(StoreGetCardType(frame), NILREF);
  EXPECT_EQ(FGetCardSlotStores(none, slot), NILREF);
}

TEST_F(CardSlotTest, TheManagersRecordGivesSlotTypeAndStores) {
  HostStorePtr unframed = NewStore();
  sInfo.Clear();
  sInfo.socket = 2;
  sInfo.storeType = 0x666C7368;  // 'flsh'
  sKnownStore = fStore.get();
  sSlotStores[0] = unframed.get();
  sSlotStores[1] = fStore.get();
  gPSSStoreInfoProc = TestStoreInfo;
  gPSSCardSlotStoresProc = TestCardSlotStores;

  RefVar frame(Frame());
  RefVar none;
  EXPECT_EQ(StoreGetCardSlot(frame), MAKEINT(2));
  // The type's four bytes become a symbol, high byte first: 0x66, 0x6C, 0x73, 0x68 give f, l, s,
  // h.
  EXPECT_EQ(StoreGetCardType(frame), Intern("flsh"));
  RefVar slot(MAKEINT(2));
  RefVar frames(FGetCardSlotStores(none, slot));
  ASSERT_TRUE(IsArray(frames.Get()));
  // The hook reports two stores, but the first has no frame and is skipped, so the array holds one
  // element and no nil gap.
  ASSERT_EQ(Length(frames), 1);
  EXPECT_EQ(GetArraySlotRef(frames.Get(), 0), frame.Get());
  RefVar emptySlot(MAKEINT(1));
  EXPECT_EQ(FGetCardSlotStores(none, emptySlot), NILREF);
  RefVar notInteger(String("2"));
  EXPECT_EQ(CatchError([&] { FGetCardSlotStores(none, notInteger); }).error, kFramesErrNotAnInteger);
  // A slot whose only stores have no frame, and a store the manager does not know.
  sSlotStores[1] = unframed.get();
  // With no frames left to list, the answer is nil and not an empty array.
  EXPECT_EQ(FGetCardSlotStores(none, slot), NILREF);
  sKnownStore = nullptr;
  EXPECT_EQ(StoreGetCardSlot(frame), NILREF);
  EXPECT_EQ(StoreGetCardType(frame), NILREF);
  // A dead store frame has no card.
  sKnownStore = fStore.get();
  RemoveTStore(fStore.get());
  EXPECT_EQ(StoreGetCardSlot(frame), NILREF);
}

TEST_F(SoupLayerTest, AProxyEntryKeepsItsHandlerAndObject) {
  RefVar handler(AllocateFrame());
  RefVar object(AllocateFrame());
  RefVar proxy(NewProxyEntry(handler, object));
  EXPECT_EQ(EntryHandler(proxy), handler.Get());
  EXPECT_EQ(EntryCachedObject(proxy), object.Get());
  RefVar other(AllocateFrame());
  EntrySetCachedObject(proxy, other);
  EntrySetHandler(proxy, object);
  EXPECT_EQ(EntryCachedObject(proxy), other.Get());
  EXPECT_EQ(EntryHandler(proxy), object.Get());

  RefVar name(String("Names"));
  RefVar soup(StoreCreateSoup(Frame(), name, RefVar(NILREF)));
  RefVar entry(PlainSoupAdd(soup, RefVar(AllocateFrame())));
  RefVar frame(AllocateFrame());
  for (RefVar* value : {&entry, &frame}) {
    // Two kinds of wrong value are told apart: a real soup entry that is no proxy, and a frame
    // that is no entry at all. All four accessors must make this distinction.
    long expected = value == &entry ? kSoupErrNotProxyEntry : kSoupErrNotAnEntry;
    EXPECT_EQ(CatchError([&] { EntryHandler(*value); }).error, expected);
    EXPECT_EQ(CatchError([&] { EntryCachedObject(*value); }).error, expected);
    EXPECT_EQ(CatchError([&] { EntrySetHandler(*value, handler); }).error, expected);
    EXPECT_EQ(CatchError([&] { EntrySetCachedObject(*value, object); }).error, expected);
  }
}

// A soup of any kind as the generic functions see it: each method answers its own number and keeps
// its argument.
Ref sLastArgument = NILREF;
// Each N gives a separate host function, so the number returned tells which of the soup's methods
// was reached.
template <int N>
Ref AnswerWithArgument(const RefVar& rcvr, const RefVar& argument) {
  sLastArgument = argument.Get();
  return MAKEINT(N);
}
template <int N>
Ref Answer(const RefVar& rcvr) {
  sLastArgument = NILREF;
  return MAKEINT(N);
}

TEST_F(SoupLayerTest, GenericSoupFunctionsSendTheirMessage) {
  RefVar soup(AllocateFrame());
  auto method = [&](const char* name, Ref function) {
    RefVar held(function);
    SetSlot(soup, name, held);
  };
  method("Query", MakeCFunction(AnswerWithArgument<1>, 1, nullptr));
  method("CopyEntries", MakeCFunction(AnswerWithArgument<2>, 1, nullptr));
  method("AddIndex", MakeCFunction(AnswerWithArgument<3>, 1, nullptr));
  method("RemoveIndex", MakeCFunction(AnswerWithArgument<4>, 1, nullptr));
  method("Add", MakeCFunction(AnswerWithArgument<5>, 1, nullptr));
  method("AddWithUniqueID", MakeCFunction(AnswerWithArgument<6>, 1, nullptr));
  method("flush", MakeCFunction(Answer<7>, 0, nullptr));
  // Query and SoupQuery both expect 1, as both send the Query message.
  struct SCase {
    Ref (*function)(const RefVar&, const RefVar&);
    long answer;
  } cases[] = {{Query, 1},           {SoupQuery, 1}, {SoupCopyEntries, 2},    {SoupAddIndex, 3},
               {SoupRemoveIndex, 4}, {SoupAdd, 5},   {SoupAddWithUniqueID, 6}};
  // sLastArgument is a bare global Ref, so it is registered as a root to keep it valid if a
  // collection runs during the loop.
  AddGCRoot(sLastArgument);
  for (const SCase& c : cases) {
    RefVar argument(AllocateFrame());
    EXPECT_EQ(c.function(soup, argument), MAKEINT(c.answer));
    EXPECT_EQ(sLastArgument, argument.Get());
  }
  EXPECT_EQ(SoupFlush(soup), MAKEINT(7));
  RemoveGCRoot(sLastArgument);
  // Once unregistered, the variable must not keep a ref that a later collection could make stale.
  sLastArgument = NILREF;
}

TEST_F(SoupLayerTest, GenericSoupFunctionsReachAPlainSoup) {
  RefVar name(String("Names"));
  RefVar soup(StoreCreateSoup(Frame(), name, RefVar(NILREF)));
  RefVar frame(AllocateFrame());
  RefVar who(String("Ann"));
  SetSlot(frame, "who", who);
  RefVar entry(SoupAdd(soup, frame));
  EXPECT_TRUE(IsSoupEntry(entry.Get()));
  RefVar spec(IndexSpec("who", "string"));
  SoupAddIndex(soup, spec);
  EXPECT_EQ(Length(RefVar(SoupGetIndexes(soup))), 1);
  RefVar path(Intern("who"));
  SoupRemoveIndex(soup, path);
  EXPECT_EQ(Length(RefVar(SoupGetIndexes(soup))), 0);
  RefVar withId(AllocateFrame());
  SetSlot(withId, "_uniqueID", RefVar(MAKEINT(40)));
  RefVar kept(SoupAddWithUniqueID(soup, withId));
  // The id supplied by the caller, 40, survives the add.
  EXPECT_EQ(GetSlot(kept, "_uniqueID"), MAKEINT(40));
  EXPECT_EQ(SoupFlush(soup), NILREF);
}

TEST_F(SoupLayerTest, EverySoupNativeRowIsBoundWithItsArgumentCount) {
  // The group is held in the bits from 14 upward, so group 22 covers identifiers 360448 (22 *
  // 16384) to 376831.
  auto isSoupRow = [](const ROMNativeEntry& row) { return (row.identifier >> 14) == kSoupNativeGroup; };
  // The lower bound of 92 rows keeps the test from passing when the filter matches few rows or
  // none.
  EXPECT_GE(ExpectRowsBound(isSoupRow), 29 + 63);
}

}  // namespace
