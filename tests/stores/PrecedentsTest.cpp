// Precedent tables: positions of appended objects, lookups that survive collections moving the
// objects, the bucket storage, the shared and private tables, and a seeded random run checked against
// a hash map.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/GarbageCollector.h"
#include "stores/Precedents.h"
#include "tests/objects/ObjectTestSupport.h"
#include "tests/stores/CountingStore.h"

namespace {

using PrecedentsTest = ObjectHeapTest;

// Garbage allocated before the objects and dropped, so that the next collection moves them.
void AllocateGarbage(int count) {
  for (int i = 0; i < count; i++)
    MakeArray(8);
}

TEST_F(PrecedentsTest, PositionsSurviveCollectionsThatMoveTheObjects) {
  TPrecedentsForWriting table;
  AllocateGarbage(50);
  RefVar a(MakeArray(1));
  RefVar b(AllocateFrame());
  RefVar c(MakeArray(2));
  EXPECT_EQ(table.Append(a), 0);
  EXPECT_EQ(table.Append(b), 1);
  EXPECT_EQ(table.Find(b), 1);
  EXPECT_EQ(table.Find(c), -1);
  Ref before = a;
  GC();
  EXPECT_NE(Ref(a), before) << "the collection was to move the objects";
  EXPECT_EQ(table.Find(a), 0);
  EXPECT_EQ(table.Find(b), 1);
  EXPECT_EQ(table.Find(c), -1);
  table.Reset();
  EXPECT_EQ(table.Find(a), -1);
  EXPECT_EQ(table.Append(c), 0);
}

TEST_F(PrecedentsTest, BucketsFollowTheCount) {
  TBucketArray array(8);
  EXPECT_EQ(array.BucketCount(), 0);
  struct Case {
    long count;
    long buckets;
  };
  for (Case c : {Case{63, 1}, Case{64, 2}, Case{200, 4}, Case{10, 1}, Case{0, 1}}) {
    array.SetNumberOfElements(c.count);
    EXPECT_EQ(array.BucketCount(), c.buckets) << c.count;
  }
  array.SetNumberOfElements(10);
  EXPECT_EQ(StoreErrorThrownBy([&] { array.ElementAt(10); }, "evt.ex.fr"), -48219);
  EXPECT_EQ(StoreErrorThrownBy([&] { array.ElementAt(-1); }, "evt.ex.fr"), -48219);
  EXPECT_EQ(StoreErrorThrownBy([&] { array.ElementAt(9); }), 0);
}

TEST_F(PrecedentsTest, TheReadingTableAnswersPositionsAndKeepsItsObjects) {
  TPrecedentsForReading table;
  AllocateGarbage(50);
  RefVar a(MakeArray(1));
  EXPECT_EQ(table.Append(NILREF), 0);
  EXPECT_EQ(table.Append(a), 1);
  table.Replace(0, a);
  a = NILREF;
  // Only the table holds the array now: the collection keeps it and moves it.
  GC();
  EXPECT_TRUE(IsArray(table.At(0)));
  EXPECT_EQ(Length(table.At(0)), 1);
  EXPECT_EQ(table.At(0), table.At(1));
  EXPECT_EQ(StoreErrorThrownBy([&] { table.At(2); }, "evt.ex.fr"), -48219);
  table.Reset();
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(table.BucketCount(), 1);
}

TEST_F(PrecedentsTest, AReadingTableAppendedAcrossBucketsAndResetKeepsEveryPositionAndItsBuckets) {
  // Appends from a table with no bucket yet, across bucket ends, after a reset within the first
  // bucket and after one from several: each position answers what was put there, and there are
  // always count / 64 + 1 buckets.
  TPrecedentsForReading table;
  for (long total : {200L, 40L, 64L, 130L}) {
    for (long k = 0; k < total; ++k) {
      EXPECT_EQ(table.AppendRef(MAKEINT(k)), k);
      ASSERT_EQ(table.BucketCount(), (k + 1) / 64 + 1) << total << " " << k;
    }
    for (long k = 0; k < total; ++k)
      ASSERT_EQ(table.At(k), MAKEINT(k)) << total << " " << k;
    EXPECT_EQ(StoreErrorThrownBy([&] { table.At(total); }, "evt.ex.fr"), -48219) << total;
    table.Reset();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.BucketCount(), 1);
  }
}

TEST_F(PrecedentsTest, NestedUsersGetPrivateTables) {
  TPrecedentsForWriting* outer = TakePrecedentsForWriting();
  EXPECT_EQ(outer, gPrecedentsForWriting);
  TPrecedentsForWriting* inner = TakePrecedentsForWriting();
  EXPECT_NE(inner, outer);
  GiveBackPrecedentsForWriting(inner);
  EXPECT_TRUE(gPrecedentsForWritingUsed);
  RefVar a(MakeArray(1));
  outer->Append(a);
  GiveBackPrecedentsForWriting(outer);
  EXPECT_FALSE(gPrecedentsForWritingUsed);
  EXPECT_EQ(gPrecedentsForWriting->Count(), 1);

  TPrecedentsForReading* reader = TakePrecedentsForReading();
  TPrecedentsForReading* nested = TakePrecedentsForReading();
  EXPECT_EQ(reader, gPrecedentsForReading);
  EXPECT_NE(nested, reader);
  GiveBackPrecedentsForReading(nested);
  GiveBackPrecedentsForReading(reader);
  EXPECT_FALSE(gPrecedentsForReadingUsed);
}

// How many records of the client a collector's list holds (records of count words, the client first).
long RecordsOf(Handle list, long words, const void* client) {
  if (list == nullptr) return 0;
  const Size recordSize = static_cast<Size>(words) * sizeof(void*);
  long found = 0;
  for (Size offset = 0; offset + recordSize <= GetHandleSize(list); offset += recordSize) {
    const void* key;
    std::memcpy(&key, *list + offset, sizeof key);
    if (key == client) ++found;
  }
  return found;
}

void NoGCWork(void*) {}

// The shared tables, taken again and again, hold one record each in the collector's lists: taken
// after their records were removed they register again, and after other clients came and went (the
// lists moved) they are found, not registered twice; a collection then updates what they hold.
TEST_F(PrecedentsTest, ASharedTableTakenAgainIsInTheCollectorsListsOnceWhateverTheyWentThrough) {
  int other = 0;
  for (int round = 0; round < 4; round++) {
    SCOPED_TRACE(round);
    TPrecedentsForReading* reader = TakePrecedentsForReading();
    TPrecedentsForWriting* writer = TakePrecedentsForWriting();
    EXPECT_EQ(RecordsOf(gDIYGCEntries, 3, reader), 1);
    EXPECT_EQ(RecordsOf(gDIYGCEntries, 3, writer), 1);
    EXPECT_EQ(RecordsOf(gGCProcEntries, 2, writer), 1);
    GiveBackPrecedentsForReading(reader);
    GiveBackPrecedentsForWriting(writer);
    if (round == 0) {
      DIYGCUnregister(reader);
      DIYGCUnregister(writer);
    } else if (round == 1) {
      GCUnregister(writer);
    } else if (round == 2) {
      // Another client before them: their records move down the lists when it goes.
      DIYGCUnregister(reader);
      DIYGCRegister(&other, NoGCWork, NoGCWork);
      DIYGCRegister(reader, TPrecedentsForReading::GCMark, TPrecedentsForReading::GCUpdate);
      DIYGCUnregister(&other);
    }
  }
  TPrecedentsForReading* reader = TakePrecedentsForReading();
  AllocateGarbage(50);
  reader->Append(RefVar(MakeArray(3)));
  Ref before = reader->At(0);
  GC();
  EXPECT_NE(reader->At(0), before) << "the collection was to move the array";
  EXPECT_TRUE(IsArray(reader->At(0)));
  EXPECT_EQ(Length(reader->At(0)), 3);
  GiveBackPrecedentsForReading(reader);
}

// A table that pretends to hold as many elements as the right link can name.
class FullTable : public TPrecedentsForWriting {
 public:
  void PretendFull(bool full) { fCount = full ? kMaxElements : 1; }
};

TEST_F(PrecedentsTest, ATableWhoseLinksCannotNameANewElementRefusesIt) {
  FullTable table;
  RefVar a(MakeArray(1));
  table.PretendFull(true);
  EXPECT_EQ(StoreErrorThrownBy([&] { table.Append(a); }, "evt.ex.fr"), -48219);
  table.PretendFull(false);
  EXPECT_EQ(table.Append(a), 0);
}

// Objects appended at random, some met again, with collections that move them forced in between;
// every object's position is checked against a hash map after every step.
TEST_F(PrecedentsTest, RandomAppendsAndCollectionsAgreeWithAHashMap) {
  RemakeHeap(2 * 1024 * 1024);
  std::mt19937 random(61340);
  TPrecedentsForWriting* table = TakePrecedentsForWriting();
  RefVar objects(MakeArray(0));
  std::vector<long> positions;  // by index into objects; -1 when not appended
  for (int step = 0; step < 3000; step++) {
    int action = int(random() % 100);
    if (action < 40 || positions.empty()) {
      if (random() % 2) AllocateGarbage(int(random() % 4));
      AddArraySlot(objects, random() % 3 ? MakeArray(long(random() % 3)) : MakeString("s"));
      positions.push_back(-1);
    } else if (action < 90) {
      size_t k = random() % positions.size();
      RefVar object(GetArraySlotRef(objects, long(k)));
      long found = table->Find(object);
      ASSERT_EQ(found, positions[k]) << step;
      if (found < 0) positions[k] = table->Append(object);
    } else {
      GC();
    }
  }
  std::unordered_map<Ref, long> model;
  for (size_t k = 0; k < positions.size(); k++)
    if (positions[k] >= 0) model[GetArraySlotRef(objects, long(k))] = positions[k];
  for (size_t k = 0; k < positions.size(); k++) {
    Ref object = GetArraySlotRef(objects, long(k));
    auto found = model.find(object);
    ASSERT_EQ(table->Find(object), found == model.end() ? -1 : found->second);
  }
  GiveBackPrecedentsForWriting(table);
}

// Tables emptied and filled again to sizes on both sides of the point where the tree is linked, with
// collections that move the objects in between; every position is checked against a map.
TEST_F(PrecedentsTest, SmallAndGrowingTablesAgreeWithAHashMap) {
  RemakeHeap(2 * 1024 * 1024);
  std::mt19937 random(20261219);
  TPrecedentsForWriting* table = TakePrecedentsForWriting();
  for (int round = 0; round < 200; round++) {
    table->Reset();
    RefVar objects(MakeArray(0));
    std::vector<long> positions;
    const long size = long(random() % 40);
    for (long k = 0; k < size; k++) {
      if (random() % 4 == 0) AllocateGarbage(int(random() % 3));
      AddArraySlot(objects, MakeArray(long(random() % 2)));
      positions.push_back(-1);
      const size_t pick = random() % positions.size();
      RefVar object(GetArraySlotRef(objects, long(pick)));
      ASSERT_EQ(table->Find(object), positions[pick]) << round;
      if (positions[pick] < 0) positions[pick] = table->Append(object);
      if (random() % 16 == 0) GC();
    }
    for (size_t k = 0; k < positions.size(); k++)
      ASSERT_EQ(table->Find(RefVar(GetArraySlotRef(objects, long(k)))), positions[k]) << round;
  }
  GiveBackPrecedentsForWriting(table);
}

}  // namespace
