// Store hash tables and the cached read store: the bucket layout on the store, reuse of equal entries,
// the one- and two-write cases, aborts, damaged buckets, the limits of a 16-bit offset, and a seeded
// random run of inserts, commits and aborts checked against a model.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "stores/BigEndian.h"
#include "stores/CachedReadStore.h"
#include "stores/StoreHashTable.h"
#include "tests/stores/CountingStore.h"

namespace {

class HashTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fStore = MakeCountingStore();
    fTableId = TStoreHashTable::Create(fStore.get());
    fTable = std::make_unique<TStoreHashTable>(fStore.get(), fTableId);
  }
  long Insert(unsigned long hash, const std::string& bytes) {
    return fTable->Insert(hash, bytes.data(), long(bytes.size()));
  }
  // Through one buffer big enough for any value, kept from call to call: the random test reads
  // back every committed reference after each step.
  std::string Get(long reference) {
    fBuffer.resize(70000);
    long length = long(fBuffer.size());
    EXPECT_EQ(fTable->Get(reference, fBuffer.data(), &length), 1);
    return std::string(fBuffer.data(), size_t(length));
  }
  unsigned long TableWord(long bucket) {
    return GetBigEndian32(fStore->Contents(fTableId).data() + 4 * bucket);
  }

  CountingStorePtr fStore;
  unsigned long fTableId = 0;
  std::unique_ptr<TStoreHashTable> fTable;
  std::vector<char> fBuffer;
};

TEST_F(HashTableTest, FirstInsertMakesTheBucketWithExactlyTheEntry) {
  EXPECT_EQ(fStore->Contents(fTableId), std::string(256, '\0'));
  long reference = Insert(0x1C5, "abc");  // bucket 5
  EXPECT_EQ(reference, 5L << 16);
  unsigned long bucketId = fTable->BucketId(5);
  EXPECT_NE(bucketId, 0u);
  EXPECT_EQ(TableWord(5), bucketId);
  EXPECT_EQ(fStore->Contents(bucketId), std::string("\0\3abc", 5));
  EXPECT_EQ(Get(reference), "abc");
  EXPECT_EQ(fTable->TotalSize(), 256 + 5);
}

TEST_F(HashTableTest, EqualBytesShareAReferenceAndSharedBucketsAppend) {
  long first = Insert(7, "first");
  long again = Insert(7 + 64, "first");
  EXPECT_EQ(again, first);
  long second = Insert(7 + 128, "second");
  EXPECT_EQ(second, 7L << 16 | 7);
  EXPECT_EQ(fStore->Contents(fTable->BucketId(7)), std::string("\0\5first\0\6second", 15));
  long empty = Insert(7, "");
  EXPECT_EQ(empty, 7L << 16 | 15);
  EXPECT_EQ(Insert(7, ""), empty);
  EXPECT_EQ(Get(empty), "");
  EXPECT_EQ(Get(second), "second");
}

TEST_F(HashTableTest, LongEntriesAreWrittenInTwoWrites) {
  struct Case {
    long length;
    long writes;
  };
  for (Case c : {Case{1022, 1}, Case{1023, 2}, Case{40000, 2}}) {
    Insert(1, "x");  // the bucket exists: only the entry's writes remain
    fStore->ResetCounts();
    std::string bytes(size_t(c.length), char('a' + c.length % 26));
    long reference = Insert(1, bytes);
    EXPECT_EQ(fStore->Calls("Write"), c.writes) << c.length;
    EXPECT_EQ(Get(reference), bytes);
  }
}

TEST_F(HashTableTest, GetReportsTheLengthWhenTheBufferIsTooSmall) {
  long reference = Insert(3, "twelve bytes");
  char buffer[4];
  long length = 4;
  EXPECT_EQ(fTable->Get(reference, buffer, &length), 0);
  EXPECT_EQ(length, 12);
}

TEST_F(HashTableTest, AbortForgetsBucketsMadeInsideTheTransaction) {
  fStore->LockStore();
  Insert(2, "kept");
  fStore->UnlockStore();
  fStore->LockStore();
  Insert(9, "gone");
  EXPECT_NE(fTable->BucketId(9), 0u);
  fStore->Abort();
  fTable->Abort();
  EXPECT_EQ(fTable->BucketId(9), 0u);
  EXPECT_NE(fTable->BucketId(2), 0u);
  EXPECT_EQ(Insert(9, "new"), 9L << 16);
  EXPECT_EQ(Get(9L << 16), "new");
}

TEST_F(HashTableTest, TheIteratorWalksEveryEntryInBucketOrder) {
  Insert(63, "z");
  Insert(0, "a");
  Insert(64, "b");
  Insert(10, "m");
  std::string seen;
  std::vector<long> references;
  for (TStoreHashTableIterator it(fTable.get()); !it.Done(); it.Next()) {
    char buffer[8];
    long length = sizeof buffer;
    it.GetData(buffer, &length);
    seen.append(buffer, size_t(length));
    references.push_back(it.Reference());
  }
  EXPECT_EQ(seen, "abmz");
  EXPECT_EQ(references, (std::vector<long>{0, 3, 10L << 16, 63L << 16}));
  TStoreHashTable empty(fStore.get(), TStoreHashTable::Create(fStore.get()));
  EXPECT_TRUE(TStoreHashTableIterator(&empty).Done());
}

TEST_F(HashTableTest, EntriesBeyondTheReachOfAReferenceAreRefused) {
  std::string longest(65535, 'q');
  EXPECT_EQ(StoreErrorThrownBy([&] { Insert(4, longest + "q"); }), kStoreErrObjectTooLarge);
  EXPECT_EQ(Get(Insert(4, longest)), longest);
  // The bucket now ends at 65,537: a further entry would start beyond offset 65,535.
  EXPECT_EQ(StoreErrorThrownBy([&] { Insert(4, "more"); }), kStoreErrObjectTooLarge);
  EXPECT_EQ(fStore->Contents(fTable->BucketId(4)).size(), 65537u);
  // Equal bytes are still found.
  EXPECT_EQ(Insert(4, longest), 4L << 16);
}

TEST_F(HashTableTest, DamagedBucketsAndReferencesAreReported) {
  Insert(6, "ok");
  unsigned long bucketId = fTable->BucketId(6);
  struct Case {
    const char* name;
    std::string bucket;
  };
  const Case cases[] = {
      {"a length running past the bucket", std::string("\0\2ok\0\x09short", 11)},
      {"half a length field at the end", std::string("\0\2ok\0", 5)},
  };
  for (const Case& c : cases) {
    fStore->SetContents(bucketId, c.bucket);
    EXPECT_EQ(StoreErrorThrownBy([&] { Insert(6, "new"); }), kStoreErrDamaged) << c.name;
    EXPECT_EQ(StoreErrorThrownBy([&] {
                for (TStoreHashTableIterator it(fTable.get()); !it.Done(); it.Next()) {
                }
              }),
              kStoreErrDamaged)
        << c.name;
  }
  EXPECT_EQ(StoreErrorThrownBy([&] { Get(6L << 16 | 4); }), kStoreErrDamaged);
  EXPECT_EQ(StoreErrorThrownBy([&] { Get(6L << 16 | 400); }), kStoreErrDamaged);
  EXPECT_EQ(StoreErrorThrownBy([&] { Get(8L << 16); }), kStoreErrDamaged);  // no such bucket
}

TEST(CachedReadStore, ServesTheCachedBytesFromOneReadAndTheRestFromTheStore) {
  CountingStorePtr store = MakeCountingStore();
  std::string bytes;
  for (int i = 0; i < 96; i++)
    bytes.push_back(char(i));
  unsigned long id = 0;
  ASSERT_EQ(store->NewObject(bytes.data(), 96, &id), 0);
  store->ResetCounts();

  TCachedReadStore cache(store.get(), id, -1);
  void* pointer = nullptr;
  ASSERT_EQ(cache.GetDataPtr(0, 8, &pointer), 0);
  EXPECT_EQ(std::string(static_cast<char*>(pointer), 8), bytes.substr(0, 8));
  ASSERT_EQ(cache.GetDataPtr(88, 8, &pointer), 0);
  EXPECT_EQ(std::string(static_cast<char*>(pointer), 8), bytes.substr(88, 8));
  EXPECT_EQ(store->Calls("Read"), 1);

  // Bytes 100 to 107 lie beyond the object: straight from the store, which has none of them.
  EXPECT_EQ(cache.GetDataPtr(100, 8, &pointer), kStoreErrOutOfObject);
  EXPECT_EQ(std::string(static_cast<char*>(pointer), 8), std::string(8, '\0'));
  EXPECT_EQ(store->Calls("Read"), 2);
  EXPECT_EQ(cache.GetDataPtr(-1, 8, &pointer), kStoreErrOutOfObject);
  EXPECT_EQ(cache.GetDataPtr(0, -8, &pointer), kStoreErrOutOfObject);
}

TEST(CachedReadStore, NeverHandsOutBytesBeyondAShortObject) {
  CountingStorePtr store = MakeCountingStore();
  std::string bytes(2000, 'b');
  unsigned long id = 0;
  ASSERT_EQ(store->NewObject(bytes.data(), 2000, &id), 0);
  for (long cachedSize : {3000L, 1000L, 1024L}) {
    TCachedReadStore cache(store.get(), id, cachedSize);
    void* pointer = nullptr;
    EXPECT_EQ(cache.GetDataPtr(1990, 10, &pointer), 0) << cachedSize;
    EXPECT_EQ(std::string(static_cast<char*>(pointer), 10), std::string(10, 'b'));
    // A request running past the object's end answers -10600 with zeros for what is missing.
    EXPECT_EQ(cache.GetDataPtr(1996, 8, &pointer), kStoreErrOutOfObject) << cachedSize;
    EXPECT_EQ(std::string(static_cast<char*>(pointer), 8), std::string(4, 'b') + std::string(4, '\0'));
    // Large requests go through the scratch buffer.
    EXPECT_EQ(cache.GetDataPtr(0, 2000, &pointer), 0);
    EXPECT_EQ(std::string(static_cast<char*>(pointer), 2000), bytes);
  }
}

// Random byte strings, many in the same few buckets, inserted inside transactions that commit or
// abort at random. After every step each committed reference reads back its own bytes and equal
// strings have equal references; an aborted insert leaves nothing that a later insert could collide
// with.
TEST_F(HashTableTest, RandomInsertsCommitsAndAbortsKeepEveryCommittedReference) {
  std::mt19937 random(61310);
  std::map<std::string, long> committed;
  std::map<std::string, long> pending;
  auto randomBytes = [&] {
    std::string bytes(random() % 3 == 0 ? random() % 1100 : random() % 12, '\0');
    for (char& c : bytes)
      c = char('a' + random() % 3);
    return bytes;
  };
  std::vector<std::string> known;
  fStore->LockStore();
  for (int step = 0; step < 3000; step++) {
    int action = int(random() % 100);
    if (action < 3) {
      fStore->UnlockStore();
      committed.insert(pending.begin(), pending.end());
      pending.clear();
      fStore->LockStore();
    } else if (action < 5) {
      fStore->Abort();
      fTable->Abort();
      pending.clear();
      fStore->LockStore();
    } else {
      std::string bytes = !known.empty() && random() % 2 ? known[random() % known.size()] : randomBytes();
      known.push_back(bytes);
      // Equal bytes land in the same bucket (the hash is a function of the bytes alone); 16 of the 64
      // buckets take every entry, so buckets hold many.
      unsigned long hash = std::hash<std::string>()(bytes) & 15;
      long reference = -1;
      ASSERT_EQ(StoreErrorThrownBy([&] { reference = Insert(hash, bytes); }), 0)
          << step << " " << bytes.size();
      auto found = committed.find(bytes);
      if (found != committed.end()) {
        ASSERT_EQ(reference, found->second) << step;
      } else {
        auto [at, added] = pending.emplace(bytes, reference);
        ASSERT_EQ(reference, at->second) << step;
      }
    }
    if (step % 100 == 0 || action < 5) {
      std::map<long, std::string> byReference;
      for (const auto& [bytes, reference] : committed) {
        ASSERT_EQ(Get(reference), bytes) << step;
        ASSERT_TRUE(byReference.emplace(reference, bytes).second) << step;
      }
      for (const auto& [bytes, reference] : pending) {
        ASSERT_EQ(Get(reference), bytes) << step;
        ASSERT_TRUE(byReference.emplace(reference, bytes).second) << step;
      }
    }
  }
  fStore->UnlockStore();
}

}  // namespace
