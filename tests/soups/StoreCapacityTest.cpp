// A host store holds its size limit in soup entries: small entries fill it to more than 90% before the
// store reports itself full, and the room of removed entries is usable again in the same run.
#include <string>

#include "base/Exceptions.h"
#include "soups/CollectCursors.h"
#include "soups/CursorNatives.h"
#include "soups/EntryChanges.h"
#include "soups/SoupIndexing.h"
#include "stores/StoreErrors.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace {

class StoreCapacityTest : public SoupLayerTest {
 protected:
  static constexpr unsigned long kLimit = 512 * 1024;

  void SetUp() override {
    SoupLayerTest::SetUp();
    // A store of its own size in place of the fixture's, so that filling it stays quick.
    RemoveTStore(fStore.get());
    fStore = MakeHostStore(kLimit);
    fStore->Format();
    fStoreFrame = RegisterTStore(fStore.get());
    AddGCRoot(fSoup);
    RefVar indexes(ArrayOf({IndexSpec("n", "int")}));
    fSoup = StoreCreateSoup(Frame(), RefVar(String("Fill")), indexes);
  }
  void TearDown() override {
    fSoup = NILREF;
    SoupLayerTest::TearDown();
  }

  // Adds {n, s: "row n"} entries from n = from on until an add fails; answers how many went in, and
  // the failure's store error through *error.
  long Fill(long from, long* error) {
    static long next;
    static Ref* soup;
    next = from;
    soup = &fSoup;
    TExceptionHandler handler;
    Exception* failed = handler.Run([] {
      for (;;) {
        RefVar frame(AllocateFrame());
        SetSlot(frame, "n", MAKEINT(next));
        SetSlot(frame, "s", RefVar(String(("row " + std::to_string(next)).c_str())));
        PlainSoupAdd(RefVar(*soup), frame);
        ++next;
      }
    });
    *error = failed != nullptr ? static_cast<long>(reinterpret_cast<intptr_t>(failed->data)) : 0;
    return next - from;
  }
  // Removes the first count entries in index order.
  void RemoveFirst(long count) {
    RefVar query(AllocateFrame());
    SetSlot(query, "indexPath", Intern("n"));
    RefVar cursor(CommonSoupQuery(RefVar(fSoup), query));
    for (long k = 0; k < count; ++k) {
      RefVar entry(FCursorEntry(cursor));
      ASSERT_FALSE(ISNIL(entry.Get()));
      FCursorNext(cursor);
      EntryRemoveFromSoup(entry);
    }
  }
  long Used() {
    long total = 0;
    long used = 0;
    fStore->GetStoreSizes(&total, &used);
    return used;
  }
  bool NinetyPercentFull() { return Used() * 10 > static_cast<long>(kLimit) * 9; }

  Ref fSoup = NILREF;  // a collector root
};

TEST_F(StoreCapacityTest, SmallEntriesFillTheStoreAndRemovedRoomIsUsedAgain) {
  long emptyUsed = Used();
  long error = 0;
  long added = Fill(0, &error);
  EXPECT_EQ(error, kStoreErrFull);
  EXPECT_TRUE(NinetyPercentFull()) << Used() << " bytes used after " << added << " entries";

  // A hundred entries removed make room for about a hundred more (their numbers are longer now).
  RemoveFirst(100);
  long again = Fill(added, &error);
  EXPECT_EQ(error, kStoreErrFull);
  EXPECT_GE(again, 90);
  EXPECT_LE(again, 100);

  // Emptied by removes, the store is as it was when the soup was new, and fills up again.
  RemoveFirst(added - 100 + again);
  EXPECT_LT(Used() - emptyUsed, 4096);
  long refilled = Fill(0, &error);
  EXPECT_EQ(error, kStoreErrFull);
  EXPECT_TRUE(NinetyPercentFull());
  EXPECT_GE(refilled, added * 9 / 10);
}

}  // namespace
