// The edge cases of the store interface, the host store and the package store. Where both stores
// answer the same operation (reads, locks, the constant answers) one table covers both.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/Exceptions.h"
#include "tests/stores/StoreTestSupport.h"

namespace {

// Both stores holding one object "abcd": the host store's 40 and the package store's 0 (with an empty
// object 1 after it).
class BothStoresTest : public ::testing::Test {
 protected:
  // Format has to succeed before NewObject, since an unformatted host store refuses to create
  // objects. The id is asserted too, because the tests read the host object through
  // kStoreFirstObjectId and keep no id of their own.
  void SetUp() override {
    fHost = MakeHostStore();
    ASSERT_EQ(fHost->Format(), 0);
    unsigned long id = 0;
    ASSERT_EQ(fHost->NewObject(const_cast<char*>("abcd"), 4, &id), 0);
    ASSERT_EQ(id, kStoreFirstObjectId);
    // Five header words take 20 bytes, so the object bytes start at offset 20. The last three
    // words are offsets: object 0 spans 20 to 24 and holds "abcd", object 1 spans 24 to 24 and is
    // empty. The 2 before them is the number of objects, one less than the number of offsets,
    // because each size needs a following offset.
    fImage = Words({0, 2, 20, 24, 24}) + "abcd";
    fPackage = NewProtocolFrom<TPackageStore>(TPackageStore::kClassInfo);
    ASSERT_EQ(fPackage->Init(fImage.data(), fImage.size(), 0, 0, 0, nullptr), 0);
  }
  // The fixture holds the package store by a plain pointer, so it must be released here by hand
  // through the TStore interface. The host store goes with its HostStorePtr.
  void TearDown() override { static_cast<TStore*>(fPackage)->Delete(); }

  HostStorePtr fHost;
  // The image is a member rather than a local of SetUp, so the bytes handed to Init stay valid
  // until the package store has been deleted in TearDown.
  std::string fImage;
  TPackageStore* fPackage = nullptr;
};

// One read of the object "abcd" and what each store answers. The number of bytes copied is a
// single field because the stores agree on it even where their results differ, and it can be above
// 0 although the result is an error.
struct ReadCase {
  long offset;
  long length;
  long hostResult;
  long packageResult;
  long copied;
};

// The stores part ways in one row only: a read of 0 bytes at offset 4, the end of the object,
// succeeds in the host store and is refused by the package store.
const ReadCase kReadCases[] = {
    {0, 4, 0, 0, 4},
    {1, 2, 0, 0, 2},
    {1, 0, 0, 0, 0},
    {2, 4, kStoreErrOutOfObject, kStoreErrOutOfObject, 2},  // runs past the end: what there is
    {4, 0, 0, kStoreErrOutOfObject, 0},                     // at the end, nothing asked
    {4, 1, kStoreErrOutOfObject, kStoreErrOutOfObject, 0},
    {5, 0, kStoreErrOutOfObject, kStoreErrOutOfObject, 0},
    {-1, 2, kStoreErrOutOfObject, kStoreErrOutOfObject, 0},
    {0, -1, kStoreErrOutOfObject, kStoreErrOutOfObject, 0},  // a negative length copies nothing
    {2, -5, kStoreErrOutOfObject, kStoreErrOutOfObject, 0},
};

// Each row checks the result and the buffer separately, so a read that reports an error but still
// copies a part is pinned down as well. For offset 2 and length 4 the answer is
// kStoreErrOutOfObject while the buffer holds "cd" followed by six dots.
TEST_F(BothStoresTest, ReadsAnswerByTheTable) {
  for (const ReadCase& row : kReadCases) {
    SCOPED_TRACE("offset " + std::to_string(row.offset) + " length " + std::to_string(row.length));
    for (TStore* store : {static_cast<TStore*>(fHost.get()), static_cast<TStore*>(fPackage)}) {
      bool host = store == fHost.get();
      char buffer[8];
      // The dots mark bytes the read did not touch. The buffer is twice as long as the longest
      // read asked for, so a copy that ran on past the object would show in the tail.
      std::memset(buffer, '.', sizeof buffer);
      long result = store->Read(host ? kStoreFirstObjectId : 0, row.offset, buffer, row.length);
      EXPECT_EQ(result, host ? row.hostResult : row.packageResult) << store->StoreKind();
      // The offset is converted to size_t only when something was copied. Rows with offset -1 or 5
      // copy nothing and so never reach substr, which would throw for a start beyond the four
      // characters.
      std::string expected = row.copied > 0 ? std::string("abcd").substr(static_cast<size_t>(row.offset),
                                                                         static_cast<size_t>(row.copied))
                                            : "";
      expected += std::string(8 - expected.size(), '.');
      EXPECT_EQ(std::string(buffer, 8), expected) << store->StoreKind();
    }
  }
}

// Both stores go through the same calls by way of TStore, in an order that matters: the lock count
// starts at 0 and must be back at 0 before the constant answers are asked for.
TEST_F(BothStoresTest, LockCountsAndConstantAnswersAgree) {
  for (TStore* store : {static_cast<TStore*>(fHost.get()), static_cast<TStore*>(fPackage)}) {
    SCOPED_TRACE(store->StoreKind());
    // Unlocking at a count of 0 answers 0 and changes nothing; after Abort the count is 0.
    EXPECT_EQ(store->UnlockStore(), 0);
    EXPECT_FALSE(store->IsLocked());
    store->LockStore();
    store->LockStore();
    EXPECT_TRUE(store->IsLocked());
    // A single Abort ends both locks taken above. It clears the count from 2 to 0 rather than
    // taking one off, so the UnlockStore after it again meets a count of 0.
    store->Abort();
    EXPECT_FALSE(store->IsLocked());
    EXPECT_EQ(store->UnlockStore(), 0);
    EXPECT_FALSE(store->IsLocked());
    // The flags start at 2, a value Idle does not answer, so finding 0 proves that it wrote both.
    // CheckIntegrity is the opposite case: the 77 has to survive, because the call leaves its
    // result alone.
    unsigned char flag1 = 2, flag2 = 2;
    EXPECT_EQ(store->Idle(&flag1, &flag2), 0);
    EXPECT_EQ(flag1, 0);
    EXPECT_EQ(flag2, 0);
    unsigned long result = 77;
    EXPECT_EQ(store->CheckIntegrity(&result), 0);
    EXPECT_EQ(result, 77u);
    EXPECT_EQ(store->SetBuddy(nullptr), 0);
    EXPECT_EQ(store->SetStore(nullptr, 0), 0);
    EXPECT_EQ(store->VppOff(), 0);
    EXPECT_EQ(store->Sleep(), 0);
    // The one answer in this loop that depends on the store: the host store accepts EraseObject
    // and answers 0, while the package store refuses it as it does other changes.
    EXPECT_EQ(store->EraseObject(kStoreFirstObjectId), store == fPackage ? kStoreErrReadOnly : 0);
    EXPECT_FALSE(store->IsSameStore(nullptr, 0));
    long xip = 0;
    unsigned long id = 0, a = 0, b = 0, c = 0;
    EXPECT_EQ(store->CalcXIPObjectSize(100, 0, &xip), kStoreErrNotImplemented);
    EXPECT_EQ(store->NewXIPObject(100, &id), kStoreErrNotImplemented);
    EXPECT_EQ(store->GetXIPObjectInfo(0, &a, &b, &c), kStoreErrNotImplemented);
  }
  EXPECT_STREQ(fHost->StoreKind(), "Internal");
  EXPECT_STREQ(fPackage->StoreKind(), "Package");
  EXPECT_FALSE(fHost->IsROM());
  EXPECT_TRUE(fPackage->IsROM());
}

// Each changing call is given arguments that fit object 0 or a new object of 4 bytes, so the
// refusal comes from the store being read-only and not from a bad id or range.
TEST_F(BothStoresTest, ThePackageStoreRefusesEveryChange) {
  unsigned long id = 5;
  char bytes[4] = {'w', 'x', 'y', 'z'};
  EXPECT_EQ(fPackage->Format(), kStoreErrReadOnly);
  EXPECT_EQ(fPackage->NewObject(4, &id), kStoreErrReadOnly);
  EXPECT_EQ(fPackage->NewObject(bytes, 4, &id), kStoreErrReadOnly);
  EXPECT_EQ(fPackage->NewWithinTransaction(4, &id), kStoreErrReadOnly);
  EXPECT_EQ(fPackage->DeleteObject(0), kStoreErrReadOnly);
  EXPECT_EQ(fPackage->SetObjectSize(0, 2), kStoreErrReadOnly);
  EXPECT_EQ(fPackage->Write(0, 0, bytes, 4), kStoreErrReadOnly);
  EXPECT_EQ(fPackage->ReplaceObject(0, bytes, 4), kStoreErrReadOnly);
  // Looks at the image itself and not through Read: the four object bytes at offset 20 must be
  // unchanged after the refused Write and ReplaceObject, which were given "wxyz".
  EXPECT_EQ(std::string(static_cast<const char*>(static_cast<const void*>(fImage.data() + 20)), 4), "abcd");
  unsigned char flag = 0;
  fPackage->IsReadOnly(&flag);
  EXPECT_TRUE(flag);
  fPackage->NeedsFormat(&flag);
  EXPECT_FALSE(flag);
  long total = 0, used = 0;
  fPackage->GetStoreSizes(&total, &used);
  // Both sizes are those of the whole image, 20 bytes of header words and 4 of object data, so a
  // package store reports itself as exactly full.
  EXPECT_EQ(total, 24);
  EXPECT_EQ(used, 24);
  unsigned long next = 9;
  fPackage->NextObject(0, &next);
  // The 9 is overwritten with 0 although object 1 follows object 0, so NextObject cannot be used
  // to walk the objects of a package store.
  EXPECT_EQ(next, 0u);
  // The package store claims ids it has no object for: 12345 is far beyond its two objects. A true
  // answer here does not mean that GetObjectSize will find the object.
  EXPECT_TRUE(fPackage->OwnsObject(12345));
  EXPECT_EQ(fPackage->Address(0), nullptr);
  // For the package store being in a transaction means no more than being locked: it becomes true
  // with the first lock and false when the count returns to 0.
  fPackage->LockStore();
  EXPECT_TRUE(fPackage->InTransaction());
  fPackage->UnlockStore();
  EXPECT_FALSE(fPackage->InTransaction());
}

// A size is the next object's offset less the object's own: 24 - 20 = 4 for object 0 and 24 - 24 =
// 0 for object 1. Id 2 equals the number of objects and is therefore the first one refused.
TEST_F(BothStoresTest, PackageObjectSizesComeFromTheOffsets) {
  long size = -1;
  EXPECT_EQ(fPackage->GetObjectSize(0, &size), 0);
  EXPECT_EQ(size, 4);
  // An object whose two offsets are equal has size 0, and reading it at 0 answers -10600.
  EXPECT_EQ(fPackage->GetObjectSize(1, &size), 0);
  EXPECT_EQ(size, 0);
  char buffer[1];
  EXPECT_EQ(fPackage->Read(1, 0, buffer, 0), kStoreErrOutOfObject);
  EXPECT_EQ(fPackage->GetObjectSize(2, &size), kStoreErrNoSuchObject);
  unsigned long root = 9;
  fPackage->GetRootId(&root);
  EXPECT_EQ(root, 0u);
}

// Host store ids: 0 and ids never handed out answer -10616 everywhere, deleted ones -10606.
TEST(HostStoreEdges, IdsAnswerByWhatTheyName) {
  // The two objects get ids 40 and 41, and the first is deleted at once. That leaves 42 as the
  // next id, the border between the two errors: a lower id without an object counts as deleted, 42
  // and above as never handed out.
  HostStorePtr store = MakeHostStore();
  ASSERT_EQ(store->Format(), 0);
  unsigned long deleted = 0, kept = 0;
  store->NewObject(4, &deleted);
  store->NewObject(4, &kept);
  ASSERT_EQ(store->DeleteObject(deleted), 0);
  char buffer[4] = {};
  long size = 0;
  struct IdCase {
    unsigned long id;
    long expected;
  };
  // Id 1 lies below the first id given to callers, yet it answers as deleted, because the store
  // only sees that it is below the next id and names no object. Id 0 is the exception and answers
  // as no such object.
  for (IdCase row : {IdCase{0, kStoreErrNoSuchObject}, IdCase{kept + 1, kStoreErrNoSuchObject},
                     IdCase{1000000, kStoreErrNoSuchObject}, IdCase{deleted, kStoreErrObjectDeleted},
                     IdCase{1, kStoreErrObjectDeleted}}) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(store->GetObjectSize(row.id, &size), row.expected);
    EXPECT_EQ(store->Read(row.id, 0, buffer, 1), row.expected);
    EXPECT_EQ(store->Write(row.id, 0, buffer, 1), row.expected);
    EXPECT_EQ(store->SetObjectSize(row.id, 8), row.expected);
    EXPECT_EQ(store->DeleteObject(row.id), row.expected);
    EXPECT_EQ(store->ReplaceObject(row.id, buffer, 1), row.expected);
    EXPECT_EQ(store->StartTransactionAgainst(row.id), row.expected);
    EXPECT_EQ(store->AddToCurrentTransaction(row.id), row.expected);
    EXPECT_FALSE(store->OwnsObject(row.id));
    EXPECT_EQ(store->Address(row.id), nullptr);
  }
  // SeparatelyAbort is checked apart from the loop, and only for the ids that were never handed
  // out.
  EXPECT_EQ(store->SeparatelyAbort(0), kStoreErrNoSuchObject);
  EXPECT_EQ(store->SeparatelyAbort(1000000), kStoreErrNoSuchObject);
}

TEST(HostStoreEdges, AFreshStoreNeedsFormattingAndThenHoldsAnEmptyRoot) {
  HostStorePtr store = MakeHostStore();
  unsigned char needs = false;
  store->NeedsFormat(&needs);
  EXPECT_TRUE(needs);
  unsigned long id = 5;
  // A refused creation clears the caller's id: the 5 becomes 0, which names no object, so a caller
  // that ignores the error is not left with a plausible old id.
  EXPECT_EQ(store->NewObject(4, &id), kStoreErrNotFormatted);
  EXPECT_EQ(id, 0u);
  ASSERT_EQ(store->Format(), 0);
  store->NeedsFormat(&needs);
  EXPECT_FALSE(needs);
  unsigned long root = 0;
  store->GetRootId(&root);
  EXPECT_EQ(root, kStoreRootObjectId);
  long size = -1;
  EXPECT_EQ(store->GetObjectSize(root, &size), 0);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(store->NewObject(4, &id), 0);
  EXPECT_EQ(id, kStoreFirstObjectId);
  long total = 0, used = 0;
  store->GetStoreSizes(&total, &used);
  // The total is 4 MiB when MakeHostStore is given no size. The used count covers object bytes
  // only: the empty root adds nothing, so it is the 4 bytes of the new object.
  EXPECT_EQ(total, 4194304);
  EXPECT_EQ(used, 4);
}

TEST(HostStoreEdges, AbortBringsBackDeletionsAndDropsCreations) {
  HostStorePtr store = MakeHostStore();
  store->Format();
  unsigned long kept = 0, made = 0, next = 0;
  // Made while the store is unlocked, this object is committed at once. The lock that follows
  // opens the transaction that Abort undoes, so "keep" lies before it and the deletion and the new
  // object lie inside it.
  store->NewObject(const_cast<char*>("keep"), 4, &kept);
  store->LockStore();
  EXPECT_EQ(store->DeleteObject(kept), 0);
  EXPECT_EQ(store->NewObject(8, &made), 0);
  EXPECT_TRUE(store->InTransaction());
  store->Abort();
  EXPECT_EQ(StoreContents(store.get()),
            (std::map<unsigned long, std::string>{{kStoreRootObjectId, ""}, {kept, "keep"}}));
  long size = 0;
  // The dropped object answers as deleted and not as unknown, since its id was used up: Abort
  // restores the objects but does not turn the next id back.
  EXPECT_EQ(store->GetObjectSize(made, &size), kStoreErrObjectDeleted);
  // The aborted object's id is not handed out again.
  store->NewObject(1, &next);
  EXPECT_EQ(next, made + 1);
  // Deleting and committing releases the object for good.
  EXPECT_EQ(store->DeleteObject(kept), 0);
  // With no lock held, the deletion above was committed by itself, so this Abort finds nothing to
  // bring back.
  store->Abort();
  EXPECT_EQ(store->GetObjectSize(kept, &size), kStoreErrObjectDeleted);
}

TEST(HostStoreEdges, SizesChangeWithinTheLimitAndTheReserve) {
  HostStorePtr store = MakeHostStore(100);
  store->Format();
  unsigned long id = 0;
  ASSERT_EQ(store->NewObject(const_cast<char*>("abc"), 3, &id), 0);
  // Setting the size an object already has succeeds and leaves no transaction open.
  EXPECT_EQ(store->SetObjectSize(id, 3), 0);
  EXPECT_FALSE(store->InTransaction());
  EXPECT_EQ(store->SetObjectSize(id, 6), 0);
  char buffer[6];
  store->Read(id, 0, buffer, 6);
  EXPECT_EQ(std::string(buffer, 6), std::string("abc\0\0\0", 6));
  // A negative size gets the same error as one above the limit of 100, not an error of its own.
  EXPECT_EQ(store->SetObjectSize(id, -1), kStoreErrObjectTooLarge);
  EXPECT_EQ(store->SetObjectSize(id, 101), kStoreErrObjectTooLarge);
  unsigned long other = 0;
  // 6 bytes are in use, so 95 more would make 101 in a store of 100. The size is within the limit
  // for one object, and the refusal is therefore kStoreErrFull and not kStoreErrObjectTooLarge.
  EXPECT_EQ(store->NewObject(95, &other), kStoreErrFull);
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(store->NewObject(-1, &other), kStoreErrObjectTooLarge);
  // The reserve flag skips the free-space test but never the store's limit.
  EXPECT_EQ(store->NewObject(static_cast<long>(kStoreReserveFlag | 90), &other), 0);
  EXPECT_EQ(store->NewObject(static_cast<long>(kStoreReserveFlag | 101), &other), kStoreErrObjectTooLarge);
  // 6 + 90 = 96 bytes are in use. Growing the first object from 6 to 20 needs 14 more where 4 are
  // free, so it is refused; with the flag set in the id the same growth goes through and takes the
  // used count to 110, past the total of 100.
  EXPECT_EQ(store->SetObjectSize(id, 20), kStoreErrFull);
  EXPECT_EQ(store->SetObjectSize(id | kStoreReserveFlag, 20), 0);
  EXPECT_EQ(store->SetObjectSize(id | kStoreReserveFlag, 101), kStoreErrObjectTooLarge);
  long total = 0, used = 0;
  store->GetStoreSizes(&total, &used);
  EXPECT_EQ(used, 110);
}

TEST(HostStoreEdges, AnObjectShrunkAndGrownAgainReadsZerosPastItsBytes) {
  HostStorePtr store = MakeHostStore();
  store->Format();
  unsigned long id = 0;
  store->NewObject(const_cast<char*>("abcdefgh"), 8, &id);
  // Replacing sets the size to that of the new bytes, so the object is now 2 bytes long and
  // "cdefgh" must not come back when it grows.
  EXPECT_EQ(store->ReplaceObject(id, const_cast<char*>("xy"), 2), 0);
  EXPECT_EQ(StoreContents(store.get()).at(id), "xy");
  EXPECT_EQ(store->SetObjectSize(id, 6), 0);
  EXPECT_EQ(StoreContents(store.get()).at(id), std::string("xy\0\0\0\0", 6));
  // 300 bytes are far more than the 8 the object began with, so this covers growth beyond its
  // first size, where the 6 above covered growth within it.
  EXPECT_EQ(store->SetObjectSize(id, 300), 0);
  EXPECT_EQ(StoreContents(store.get()).at(id), std::string("xy") + std::string(298, '\0'));
}

TEST(HostStoreEdges, AnObjectShrunkInItsBlockAndGrownAgainReadsZerosPastItsBytes) {
  HostStorePtr store = MakeHostStore();
  store->Format();
  unsigned long id = 0;
  store->NewObject(const_cast<char*>("abcdefgh"), 8, &id);
  // Shrunk by its size alone, the object keeps its block; growing again within it reads zeros, not the
  // bytes the larger size had, within one transaction and across a commit.
  for (bool commitBetween : {false, true}) {
    SCOPED_TRACE(commitBetween ? "across a commit" : "in one transaction");
    store->LockStore();
    // Puts the eight letters back at the start of each pass, so that there are nonzero bytes
    // behind the shortened object that a careless growth would show again.
    EXPECT_EQ(store->ReplaceObject(id, const_cast<char*>("abcdefgh"), 8), 0);
    EXPECT_EQ(store->SetObjectSize(id, 5), 0);
    EXPECT_EQ(StoreContents(store.get()).at(id), "abcde");
    if (commitBetween) {
      // Unlocking to 0 commits and locking again opens a new transaction, so in this pass the
      // growth to 7 no longer belongs to the transaction that shrank the object.
      store->UnlockStore();
      store->LockStore();
    }
    EXPECT_EQ(store->SetObjectSize(id, 7), 0);
    EXPECT_EQ(StoreContents(store.get()).at(id), std::string("abcde\0\0", 7));
    // Shrinks below the earlier 5 before growing to the full 8. The "de" that survived the first
    // shrink must now read as zeros too, not only the bytes cut off before.
    EXPECT_EQ(store->SetObjectSize(id, 3), 0);
    EXPECT_EQ(store->SetObjectSize(id, 8), 0);
    EXPECT_EQ(StoreContents(store.get()).at(id), std::string("abc\0\0\0\0\0", 8));
    store->UnlockStore();
  }
}

TEST(HostStoreEdges, AnObjectGrownByteByByteMovesOnlyWhenItPassesItsRoom) {
  HostStorePtr store = MakeHostStore();
  store->Format();
  unsigned long id = 0, other = 0;
  store->NewObject(const_cast<char*>("a"), 1, &id);
  // The lock keeps the 2999 growth steps in one transaction. Without it each step would commit by
  // itself and the Abort at the end could not return to the single byte.
  store->LockStore();
  int moves = 0;
  const char* last = nullptr;
  // Each step adds one byte and writes it, so the final contents also prove that every move
  // carried the earlier bytes along.
  for (long size = 2; size <= 3000; ++size) {
    ASSERT_EQ(store->SetObjectSize(id, size), 0);
    ASSERT_EQ(store->Write(id, size - 1, const_cast<char*>("z"), 1), 0);
    // Another object made between the steps leaves the allocator no room beside the block.
    ASSERT_EQ(store->NewObject(const_cast<char*>("bb"), 2, &other), 0);
    const char* bytes = nullptr;
    long length = 0;
    ASSERT_TRUE(store->ObjectBytes(id, &bytes, &length));
    ASSERT_EQ(length, size);
    // The addresses are only compared, never read through, because a later growth may have moved
    // the object away from the last one. The first step counts as a move, since last starts as
    // null.
    if (bytes != last) ++moves;
    last = bytes;
  }
  // 2999 steps with fewer than 40 moves means that a block is given room to spare when it moves.
  // Growth to the exact size would move the object far more often with the other objects in
  // between.
  EXPECT_LT(moves, 40);
  EXPECT_EQ(StoreContents(store.get()).at(id), "a" + std::string(2999, 'z'));
  // An abort puts back the one byte the transaction began with.
  store->Abort();
  EXPECT_EQ(StoreContents(store.get()).at(id), "a");
}

// Blocks of copied bytes are not zeroed first, but an object made without bytes reads zeros, also
// where its block is one that held another object's bytes a moment ago.
TEST(HostStoreEdges, AnObjectMadeWithoutBytesReadsZerosWhereCopiesLayBefore) {
  HostStorePtr store = MakeHostStore(100000);
  store->Format();
  // The sizes run from 1 to 1000 bytes so that blocks of several sizes are tried. Each round
  // deletes its two copies first and then asks for the same size, which gives the allocator the
  // chance to hand one of their blocks back.
  for (long size : {1, 24, 40, 200, 1000}) {
    const std::string bytes(static_cast<size_t>(size), 'x');
    unsigned long copied = 0, replaced = 0, made = 0;
    ASSERT_EQ(store->NewObject(const_cast<char*>(bytes.data()), size, &copied), 0);
    // This object starts with one byte and gets the long ones by ReplaceObject, so the round
    // covers the blocks made by replacing as well as those made by creating.
    ASSERT_EQ(store->NewObject(const_cast<char*>("y"), 1, &replaced), 0);
    ASSERT_EQ(store->ReplaceObject(replaced, const_cast<char*>(bytes.data()), size), 0);
    EXPECT_EQ(StoreContents(store.get()).at(replaced), bytes);
    ASSERT_EQ(store->DeleteObject(copied), 0);
    ASSERT_EQ(store->DeleteObject(replaced), 0);
    ASSERT_EQ(store->NewObject(size, &made), 0);
    EXPECT_EQ(StoreContents(store.get()).at(made), std::string(static_cast<size_t>(size), '\0')) << size;
  }
}

TEST(HostStoreEdges, AFirstReplaceInATransactionIsUndoneWholeOrRefusedUntouched) {
  HostStorePtr store = MakeHostStore(100);
  store->Format();
  unsigned long id = 0, filler = 0;
  const std::string bytes(40, 'o');
  store->NewObject(const_cast<char*>(bytes.data()), 40, &id);
  store->NewObject(50, &filler);
  // Refused for the store's limit or its free space, before the object or the used count changes.
  const std::string large(101, 'x'), over(51, 'x');
  // 40 + 50 = 90 of 100 bytes are in use. The object's own 40 count as free when it is replaced,
  // so 50 bytes just fit (90 - 40 + 50 = 100) and 51 do not.
  store->LockStore();
  EXPECT_EQ(store->ReplaceObject(id, const_cast<char*>(large.data()), 101), kStoreErrObjectTooLarge);
  EXPECT_EQ(store->ReplaceObject(id, const_cast<char*>(over.data()), 51), kStoreErrFull);
  EXPECT_EQ(store->ReplaceObject(id, const_cast<char*>("x"), -1), kStoreErrObjectTooLarge);
  long total = 0, used = 0;
  store->GetStoreSizes(&total, &used);
  EXPECT_EQ(used, 90);
  EXPECT_EQ(StoreContents(store.get()).at(id), bytes);
  // Replaced by a larger, a smaller and then an empty object, and written in between: the abort
  // brings back the 40 bytes the transaction began with.
  const std::string fifty(50, 'f');
  EXPECT_EQ(store->ReplaceObject(id, const_cast<char*>(fifty.data()), 50), 0);
  EXPECT_EQ(StoreContents(store.get()).at(id), fifty);
  EXPECT_EQ(store->ReplaceObject(id, const_cast<char*>("tiny"), 4), 0);
  EXPECT_EQ(store->Write(id, 1, const_cast<char*>("I"), 1), 0);
  EXPECT_EQ(StoreContents(store.get()).at(id), "tIny");
  // A null pointer is accepted together with length 0, and the object stays in the store as an
  // empty one.
  EXPECT_EQ(store->ReplaceObject(id, nullptr, 0), 0);
  EXPECT_EQ(StoreContents(store.get()).at(id), "");
  store->Abort();
  EXPECT_EQ(StoreContents(store.get()).at(id), bytes);
  store->GetStoreSizes(&total, &used);
  EXPECT_EQ(used, 90);
  // Replaced from its own bytes, the object reads as they were.
  store->LockStore();
  const char* own = nullptr;
  long length = 0;
  ASSERT_TRUE(store->ObjectBytes(id, &own, &length));
  // The source is bytes 10 to 29 of the object being replaced. They must be copied before the old
  // block is given up or overwritten, or the object would be filled from bytes that are already
  // gone.
  EXPECT_EQ(store->ReplaceObject(id, const_cast<char*>(own) + 10, 20), 0);
  store->UnlockStore();
  EXPECT_EQ(StoreContents(store.get()).at(id), std::string(20, 'o'));
}

TEST(HostStoreEdges, AbortRestoresTheJournalledSizeWhateverBlockHoldsIt) {
  HostStorePtr store = MakeHostStore();
  store->Format();
  unsigned long large = 0, small = 0;
  // The two lengths differ on purpose: a 60-byte journal placed in a block that once held 100
  // bytes must bring back 60 bytes, so the size cannot be taken from the block.
  const std::string largeBytes(100, 'L'), smallBytes(60, 's');
  store->NewObject(const_cast<char*>(largeBytes.data()), 100, &large);
  store->NewObject(const_cast<char*>(smallBytes.data()), 60, &small);
  // A committed change of the large object leaves its journal's block free for the next transaction.
  store->LockStore();
  EXPECT_EQ(store->ReplaceObject(large, const_cast<char*>("new"), 3), 0);
  store->UnlockStore();
  store->LockStore();
  EXPECT_EQ(store->ReplaceObject(small, const_cast<char*>("changed"), 7), 0);
  store->Abort();
  EXPECT_EQ(StoreContents(store.get()), (std::map<unsigned long, std::string>{
                                            {kStoreRootObjectId, ""}, {large, "new"}, {small, smallBytes}}));
  long total = 0, used = 0;
  store->GetStoreSizes(&total, &used);
  // 3 bytes of "new" and the restored 60 make 63, so the abort corrected the used count as well as
  // the contents.
  EXPECT_EQ(used, 63);
}

TEST(HostStoreEdges, WritesStayWithinTheObject) {
  HostStorePtr store = MakeHostStore();
  store->Format();
  unsigned long id = 0;
  store->NewObject(const_cast<char*>("abcd"), 4, &id);
  char byte = 'z';
  // Writing nothing at the very end is allowed, as a host store read of 0 bytes there is.
  EXPECT_EQ(store->Write(id, 4, &byte, 0), 0);
  EXPECT_EQ(store->Write(id, 4, &byte, 1), kStoreErrOutOfObject);
  // Unlike a read, a write that runs past the end does nothing at all: the byte at offset 3 would
  // have fitted, but the object still reads "abcd" afterwards.
  EXPECT_EQ(store->Write(id, 3, &byte, 2), kStoreErrOutOfObject);
  EXPECT_EQ(store->Write(id, -1, &byte, 1), kStoreErrOutOfObject);
  EXPECT_EQ(store->Write(id, 0, &byte, -1), kStoreErrOutOfObject);
  EXPECT_EQ(StoreContents(store.get()).at(id), "abcd");
  EXPECT_EQ(store->Write(id, 3, &byte, 1), 0);
  EXPECT_EQ(StoreContents(store.get()).at(id), "abcz");
}

TEST(HostStoreEdges, ReadOnlyLocksRefuseChangesAndCountDownToZero) {
  HostStorePtr store = MakeHostStore();
  store->Format();
  unsigned long id = 0;
  store->NewObject(4, &id);
  // Unlocking with no read-only lock held answers 0 and must not take the count below 0, or the
  // locks that follow would not make the store read-only.
  EXPECT_EQ(store->UnlockReadOnly(false), 0);
  unsigned char readOnly = true;
  store->IsReadOnly(&readOnly);
  EXPECT_FALSE(readOnly);
  store->LockReadOnly();
  store->LockReadOnly();
  store->IsReadOnly(&readOnly);
  EXPECT_TRUE(readOnly);
  char byte = 'x';
  EXPECT_EQ(store->Write(id, 0, &byte, 1), kStoreErrReadOnly);
  EXPECT_EQ(store->NewObject(1, &id), kStoreErrReadOnly);
  EXPECT_EQ(store->NewWithinTransaction(1, &id), kStoreErrReadOnly);
  // Names the object by the constant and not by id, because id was handed to the refused creations
  // above and may no longer hold the object's id.
  EXPECT_EQ(store->DeleteObject(kStoreFirstObjectId), kStoreErrReadOnly);
  // The read-only count does not stop formatting; a read-only medium does.
  store->UnlockReadOnly(false);
  store->IsReadOnly(&readOnly);
  EXPECT_TRUE(readOnly);
  store->UnlockReadOnly(true);
  store->IsReadOnly(&readOnly);
  EXPECT_FALSE(readOnly);
  // A second store is needed here because its refusal comes from how it was initialised: no
  // read-only lock is ever taken on it.
  HostStorePtr medium = MakeHostStore();
  medium->Init(nullptr, 4096, 0, 0, kStoreInitCardStore, nullptr);
  EXPECT_EQ(medium->Format(), kStoreErrReadOnly);
}

TEST(HostStoreEdges, SeparateTransactionsOutliveTheMainOne) {
  HostStorePtr store = MakeHostStore();
  store->Format();
  unsigned long existing = 0, separate = 0;
  store->NewObject(const_cast<char*>("old"), 3, &existing);
  // From here the object has a transaction of its own that keeps "old" apart from the main one, so
  // it must be started before the write it is to undo.
  ASSERT_EQ(store->StartTransactionAgainst(existing), 0);
  EXPECT_TRUE(store->InSeparateTransaction(existing));
  ASSERT_EQ(store->NewWithinTransaction(2, &separate), 0);
  store->Write(existing, 0, const_cast<char*>("new"), 3);
  store->Abort();  // the main transaction's abort leaves separate objects alone
  EXPECT_EQ(StoreContents(store.get()).at(existing), "new");
  EXPECT_TRUE(store->OwnsObject(separate));
  store->LockStore();
  store->UnlockStore();  // nor does its commit end them
  // Each separate object is ended by its own call: the first gets its old bytes back, and the
  // second, created inside its transaction, disappears.
  EXPECT_EQ(store->SeparatelyAbort(existing), 0);
  EXPECT_EQ(store->SeparatelyAbort(separate), 0);
  EXPECT_EQ(StoreContents(store.get()).at(existing), "old");
  EXPECT_FALSE(store->OwnsObject(separate));
  // Added to the main transaction, its abort decides.
  store->StartTransactionAgainst(existing);
  store->Write(existing, 0, const_cast<char*>("mid"), 3);
  store->LockStore();
  // The object's saved bytes move with it into the main transaction. "mid" was written before the
  // main lock was taken, yet the main Abort still returns to "old".
  EXPECT_EQ(store->AddToCurrentTransaction(existing), 0);
  EXPECT_FALSE(store->InSeparateTransaction(existing));
  store->Abort();
  EXPECT_EQ(StoreContents(store.get()).at(existing), "old");
}

TEST(HostStoreEdges, FilesLoadWithTheirObjectsAndTheStoresOwnLimit) {
  ScratchDirectory directory;
  std::string empty = directory.File("empty");
  // The header names 40 as the next id and no records. Its third value, 1234 here and 1 in the
  // second file, does not reach the store's sizes: the total stays at the 5000 given to
  // MakeHostStore.
  WriteWholeFile(empty, HostStoreHeader(40, 0, 1234));
  HostStorePtr store = MakeHostStore(5000);
  EXPECT_EQ(store->SetBackingFile(empty.c_str()), 1);
  unsigned char needs = true;
  store->NeedsFormat(&needs);
  EXPECT_FALSE(needs);
  EXPECT_EQ(store->NumObjects(), 0);  // formatted, without a root object
  long total = 0, used = 0;
  store->GetStoreSizes(&total, &used);
  EXPECT_EQ(total, 5000);

  std::string full = directory.File("full");
  WriteWholeFile(full, HostStoreHeader(60, 3, 1) + HostStoreRecord(39, "") + HostStoreRecord(45, "xy") +
                           HostStoreRecord(50, std::string(300, 'q')));
  // Setting another file on the same store replaces what it held. The used count is added up from
  // the records: 0 + 2 + 300 = 302.
  ASSERT_EQ(store->SetBackingFile(full.c_str()), 1);
  EXPECT_EQ(StoreContents(store.get()),
            (std::map<unsigned long, std::string>{{39, ""}, {45, "xy"}, {50, std::string(300, 'q')}}));
  store->GetStoreSizes(&total, &used);
  EXPECT_EQ(total, 5000);
  EXPECT_EQ(used, 302);
  long size = 0;
  // The header's next id, 60, decides the error for ids without a record: 44 is below it and
  // counts as deleted, 60 is not and names no object yet.
  EXPECT_EQ(store->GetObjectSize(44, &size), kStoreErrObjectDeleted);
  EXPECT_EQ(store->GetObjectSize(60, &size), kStoreErrNoSuchObject);
  unsigned long id = 0;
  store->NewObject(1, &id);
  EXPECT_EQ(id, 60u);
  // The creation went to the file without a call to Save, as the next id stored there is already
  // 61.
  EXPECT_EQ(FileNextId(full), 61u);
}

// The last 32-bit id is never handed out, so the next id never wraps to 0.
TEST(HostStoreEdges, CreationStopsBeforeTheNextIdWraps) {
  ScratchDirectory directory;
  std::string path = directory.File("store");
  WriteWholeFile(path, HostStoreHeader(0xFFFFFFFF, 1) + HostStoreRecord(39, "root"));
  HostStorePtr store = MakeHostStore();
  ASSERT_EQ(store->SetBackingFile(path.c_str()), 1);
  unsigned long id = 5;
  // The store has room for one byte, so kStoreErrFull here means that the ids have run out. The id
  // is cleared as in other refused creations.
  EXPECT_EQ(store->NewObject(1, &id), kStoreErrFull);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(store->NewWithinTransaction(1, &id), kStoreErrFull);
  // The refused creations leave the next id in the file as it was.
  EXPECT_EQ(FileNextId(path), 0xFFFFFFFFu);
  long size = 0;
  EXPECT_EQ(store->GetObjectSize(0xFFFFFFFF, &size), kStoreErrNoSuchObject);
}

TEST(HostStoreEdges, WithoutABackingFileNothingIsWritten) {
  HostStorePtr store = MakeHostStore();
  store->Format();
  EXPECT_EQ(store->SetBackingFile(nullptr), 0);
  EXPECT_EQ(store->SetBackingFile(""), 0);
  // Save and Commit succeed with nothing to write to, so callers need not ask first whether the
  // store has a file.
  EXPECT_EQ(store->Save(), 0);
  unsigned long id = 0;
  EXPECT_EQ(store->NewObject(3, &id), 0);
  EXPECT_EQ(store->Commit(true), 0);
}

TEST(StoreInterface, StoreErrorsAreThrownAsStoreExceptions) {
  TExceptionHandler handler;
  // Run calls the function and hands back the exception thrown in it, so the test can look at the
  // name and data after the throw.
  Exception* caught = handler.Run([] { ThrowOSErr(kStoreErrFull); });
  ASSERT_NE(caught, nullptr);
  EXPECT_STREQ(caught->name, "evt.ex.fr.store");
  // The error code travels in the data pointer itself and not in memory it points to, so it has to
  // be cast back to an integer and never read through.
  EXPECT_EQ(reinterpret_cast<intptr_t>(caught->data), kStoreErrFull);
  // Without a class registry nothing is made by name, and registering is refused quietly.
  EXPECT_EQ(TStore::New("THostStore"), nullptr);
  RegisterStoreImplementations();
  // The request is kept in a global that outlives the test, so the second call both checks that it
  // can be cleared and leaves it at 0 for the tests that run later.
  AskForFlush(true);
  EXPECT_EQ(gAskedForFlush, 1);
  AskForFlush(false);
  EXPECT_EQ(gAskedForFlush, 0);
}

}  // namespace
