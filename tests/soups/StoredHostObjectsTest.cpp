// Objects that carry host addresses, written into an entry and read back after a collection and after
// the store is mounted again: native functions (a store's method among them), store frames, soups and
// cursors. Their native functions are bound to their host functions again, and nothing read back
// reaches a host address: the frames are dead, the cursor is no cursor.
#include <vector>

#include "interpreter/Functions.h"
#include "objects/GarbageCollector.h"
#include "soups/CollectCursors.h"
#include "soups/SoupIndexing.h"
#include "soups/StoreMethods.h"
#include "stores/StoreErrors.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace stored_host_objects_test {
namespace {

long ErrorOf(CaughtError caught) {
  return caught.thrown ? caught.error : 0;
}

// Whether every native function of a live methods frame is, in the frame read back, bound to the same
// host function with the same count.
void ExpectSameMethods(const RefVar& live, const RefVar& back, const char* what) {
  ASSERT_TRUE(IsFrame(back)) << what;
  EXPECT_EQ(Length(back), Length(live)) << what;
  std::vector<SortedMapTag> tags(static_cast<size_t>(Length(live)) + 1);
  long count = GetFrameMapTags(live, tags.data(), 0);
  for (long k = 0; k < count; ++k) {
    RefVar tag(tags[static_cast<size_t>(k)].tag);
    RefVar method(GetFrameSlotRef(live, tag));
    RefVar read(GetFrameSlotRef(back, tag));
    ASSERT_TRUE(IsArray(read)) << what << " " << SymbolName(tag);
    for (long slot : {0L, kCFunctionPtrSlot, kCFunctionNumArgsSlot})
      EXPECT_EQ(GetArraySlotRef(read, slot), GetArraySlotRef(method, slot)) << what << " " << SymbolName(tag);
  }
}

TEST_F(SoupLayerTest, HostObjectsInEntriesComeBackBoundOrDead) {
  RefVar holderName(String("Holder"));
  RefVar otherName(String("Other"));
  RefVar holder(StoreCreateSoup(Frame(), holderName, gNoRef));
  RefVar other(StoreCreateSoup(Frame(), otherName, gNoRef));
  RefVar item(AllocateFrame());
  SetSlot(item, "n", MAKEINT(1));
  PlainSoupAdd(other, item);
  RefVar everything(AllocateFrame());
  RefVar cursor(CommonSoupQuery(other, everything));

  RefVar storeMethods(GetSlot(Frame(), "_parent"));
  RefVar soupMethods(GetSlot(other, "_parent"));
  RefVar cursorMethods(GetSlot(cursor, "_parent"));
  RefVar contents(AllocateFrame());
  SetSlot(contents, "getName", GetSlot(storeMethods, "GetName"));
  SetSlot(contents, "store", Frame());
  SetSlot(contents, "soup", other);
  SetSlot(contents, "cursor", cursor);
  SoupAddFlushed(holder, contents);
  contents = NILREF;

  for (bool remount : {false, true}) {
    SCOPED_TRACE(remount ? "after a remount" : "after a collection");
    if (remount) {
      RemoveTStore(fStore.get());
      fStoreFrame = RegisterTStore(fStore.get());
    }
    holder = StoreGetSoup(Frame(), holderName);
    GC();
    RefVar query(CommonSoupQuery(holder, everything));
    RefVar entry(CursorEntry(query));
    ASSERT_TRUE(IsFrame(entry));

    RefVar getName(GetSlot(entry, "getName"));
    EXPECT_EQ(GetArraySlotRef(getName, kCFunctionPtrSlot),
              HostFunctionWord(reinterpret_cast<void*>(StoreGetName)));

    RefVar store(GetSlot(entry, "store"));
    ExpectSameMethods(storeMethods, RefVar(GetSlot(store, "_parent")), "store");
    EXPECT_EQ(StoreFrameWrapper(store.Get()), nullptr);
    EXPECT_EQ(ErrorOf(CatchError([&] { StoreGetSoupNames(store); })), kSoupErrDeadStoreFrame);

    RefVar soup(GetSlot(entry, "soup"));
    ExpectSameMethods(soupMethods, RefVar(GetSlot(soup, "_parent")), "soup");
    EXPECT_EQ(ErrorOf(CatchError([&] { GetSoupStoreWrapper(soup); })), kSoupErrInvalidSoup);
    EXPECT_EQ(ErrorOf(CatchError([&] { PlainSoupAdd(soup, item); })), kSoupErrInvalidSoup);
    EXPECT_EQ(ErrorOf(CatchError([&] { CommonSoupQuery(soup, everything); })), kSoupErrInvalidSoup);

    RefVar storedCursor(GetSlot(entry, "cursor"));
    ExpectSameMethods(cursorMethods, RefVar(GetSlot(storedCursor, "_parent")), "cursor");
    RefVar held;
    EXPECT_EQ(CursorObjOrNull(storedCursor, held), nullptr);
    EXPECT_TRUE(CatchError([&] { CursorEntry(storedCursor); }).thrown);
  }
}

}  // namespace

}  // namespace stored_host_objects_test
