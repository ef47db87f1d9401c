// Recognition arrays: growth by steps of six, sharing by reference count, copies that never share a
// handle, the iterator's move correction, and a seeded random run of every operation against a
// vector model (under AddressSanitizer no write may leave the block).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/DaveHeap.h"
#include "base/HeapSetup.h"
#include "recognition/framework/RecObjects.h"

namespace {

// Entry i of an array of longs.
long At(TArray* array, unsigned long i) {
  // The bytes are copied out because GetEntry hands back a char pointer, which promises no
  // alignment for a long. The index must be below the count: GetEntry gives null otherwise and the
  // copy would read through it.
  long value;
  std::memcpy(&value, array->GetEntry(i), sizeof value);
  return value;
}

// SetEntry takes raw bytes, so the array must have been made with an entry size of sizeof(long); a
// larger one would read past the parameter.
void Put(TArray* array, unsigned long i, long value) {
  array->SetEntry(i, reinterpret_cast<const char*>(&value));
}

// The array's invariant: its block holds count + free entries.
void ExpectSound(TArray* array) {
  // A fatal assertion in a helper leaves just the helper. Here that keeps GetHandleSize away from
  // a null handle, while the calling test carries on with the failure recorded.
  ASSERT_NE(array->Data(), nullptr);
  // The block may be larger than the entries need but not smaller, since Add hands out free
  // entries without resizing.
  EXPECT_GE(GetHandleSize(array->Data()), (array->Count() + array->FreeCount()) * array->EntrySize());
}

}  // namespace

// CopyHandle replaces the handle behind its argument by a new one and leaves the old handle with
// the caller, so both have to be deleted.
TEST(RecShims, MemoryErrorIsAlwaysMinusOneAndCopyHandleLeavesTheOldHandle) {
  EXPECT_EQ(MemoryError(), -1);
  Handle original = MakeHandle(8);
  ASSERT_NE(original, nullptr);
  std::memcpy(*original, "abcdefgh", 8);
  Handle copy = original;
  EXPECT_EQ(CopyHandle(&copy), 0);
  EXPECT_NE(copy, original);
  EXPECT_EQ(std::memcmp(*copy, "abcdefgh", 8), 0);
  EXPECT_EQ(SizeOfHandle(copy), 8);
  EXPECT_EQ(SizeOfHandle(nullptr), 0);
  DeleteHandle(nullptr);
  DeleteHandle(copy);
  DeleteHandle(original);
  char bytes[6] = "abcde";
  // Four bytes move up by one: "abcd" lands on positions 1 to 4, giving "aabcd". A plain forward
  // byte loop would read what it had just written and spread the first 'a' over the whole text.
  MoveBlock(bytes, bytes + 1, 4);  // overlapping, source first
  EXPECT_STREQ(bytes, "aabcd");
}

TEST(RecObject, FlagsAndCopyInto) {
  TRecObject* a = new TRecObject;
  TRecObject* b = new TRecObject;
  EXPECT_EQ(a->Flags(), 0u);
  a->SetFlags(0x5);
  EXPECT_TRUE(a->TestFlags(0x4));
  EXPECT_FALSE(a->TestFlags(0x2));
  // 0x5 without 0x1 leaves 0x4, the value that CopyInto must carry over to the other object.
  a->UnsetFlags(0x1);
  EXPECT_EQ(a->CopyInto(b), 0);
  EXPECT_EQ(b->Flags(), 0x4u);
  EXPECT_EQ(a->SizeInBytes(), 0u);
  a->Dispose();
  b->Dispose();
}

TEST(RecArray, MakeWithNoEntriesHasRoomForSixAndGrowsBySix) {
  TArray* array = TArray::Make(sizeof(long), 0);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->FreeCount(), 6u);
  EXPECT_EQ(array->GrowthStep(), 6u);
  EXPECT_EQ(array->ReferenceCount(), 0);
  Size room = GetHandleSize(array->Data());
  EXPECT_EQ(room, 6 * sizeof(long));
  for (long i = 0; i < 6; ++i)
    EXPECT_EQ(array->Add(), i);
  // Adds that find a free entry take it from the count of free ones; an unchanged handle size
  // shows that no resize was made for them.
  EXPECT_EQ(GetHandleSize(array->Data()), room);  // the first six did not resize
  // With nothing free, the seventh Add makes room for itself and for a fresh step of six: 6 + 1 +
  // 6 = 13 entries, of which 7 are in use.
  EXPECT_EQ(array->Add(), 6);
  EXPECT_EQ(array->FreeCount(), 6u);
  EXPECT_EQ(GetHandleSize(array->Data()), 13 * sizeof(long));
  EXPECT_EQ(array->GetEntry(array->Count()), nullptr);
  // As an unsigned index, -1 is the largest possible value, so the range check has to reject it
  // before any offset is computed from it.
  EXPECT_EQ(array->GetEntry(static_cast<unsigned long>(-1)), nullptr);
  array->Dispose();

  // A nonzero initial count gets exactly that many entries and no spare ones; the room for six is
  // given just when the count is zero.
  TArray* exact = TArray::Make(sizeof(long), 3);
  EXPECT_EQ(exact->Count(), 3u);
  EXPECT_EQ(exact->FreeCount(), 0u);
  exact->Dispose();
}

// The reference count holds the owners beyond the first: it starts at 0, two Clones make it 2, and
// so it takes three Dispose calls to free the array.
TEST(RecArray, DisposeFreesOnlyAtTheLastOwner) {
  // Usage is compared with a value taken beforehand, so handles that other code already holds do
  // not disturb the result.
  size_t before = gHandlesUsed;
  TArray* array = TArray::Make(4, 0);
  array->Clone();
  array->Clone();
  EXPECT_EQ(array->ReferenceCount(), 2);
  array->Dispose();
  array->Dispose();
  EXPECT_EQ(gHandlesUsed, before + 6 * 4);  // bytes in handles
  array->Dispose();
  EXPECT_EQ(gHandlesUsed, before);
}

TEST(RecArray, ReleaseCountsWithoutFreeing) {
  TArray* array = TArray::Make(4, 0);
  array->Clone();
  EXPECT_FALSE(array->Release());
  EXPECT_TRUE(array->Release());
  // Release has reported the last owner gone but freed nothing, so the test must still tear the
  // array down itself.
  array->IDispose();
}

TEST(RecArray, CopyIntoNeverSharesTheHandle) {
  TArray* source = TArray::Make(sizeof(long), 0);
  for (long i = 0; i < 4; ++i)
    Put(source, static_cast<unsigned long>(source->Add()), i * 10);
  source->SetFlags(0x80);
  // The extra owner gives the source a count of 1, so a count of 0 in the copy shows that
  // ownership is not copied. It is also why the source is disposed twice below.
  source->Clone();
  // The destination starts with two entries and a block of its own, which CopyInto has to replace
  // rather than add to.
  TArray* copy = TArray::Make(sizeof(long), 2);
  EXPECT_EQ(source->CopyInto(copy), 0);
  EXPECT_NE(copy->Data(), source->Data());
  EXPECT_EQ(copy->Count(), 4u);
  EXPECT_EQ(copy->FreeCount(), source->FreeCount());
  EXPECT_EQ(copy->ReferenceCount(), 0);
  EXPECT_EQ(copy->Flags(), 0x80u);
  EXPECT_EQ(GetHandleSize(copy->Data()), GetHandleSize(source->Data()));  // allocated size included
  for (unsigned long i = 0; i < 4; ++i)
    EXPECT_EQ(At(copy, i), static_cast<long>(i) * 10);
  EXPECT_EQ(source->CopyInto(nullptr), 1);
  source->Dispose();
  source->Dispose();
  copy->Dispose();
}

TEST(RecArray, CopyIntoFromAnArrayWithoutDataGivesOneAndAnEmptyDestination) {
  // An array whose data allocation failed: IArray on a handle of impossible size.
  TArray* empty = TArray::Make(4, 0);
  // One entry of 2 to the power of 40 bytes is asked for; the shift needs an unsigned long of 64
  // bits. The failed call leaves the array with no data and a count of 0.
  EXPECT_NE(empty->IArray(static_cast<unsigned long>(1) << 40, 1), 0);
  EXPECT_EQ(empty->Data(), nullptr);
  EXPECT_EQ(empty->Count(), 0u);
  TArray* destination = TArray::Make(4, 3);
  // The three entries of the destination are given up even though the copy reports 1, so a caller
  // cannot count on its old contents after a failure.
  EXPECT_EQ(empty->CopyInto(destination), 1);
  EXPECT_EQ(destination->Count(), 0u);
  EXPECT_EQ(destination->Data(), nullptr);
  EXPECT_EQ(empty->Add(), -1);
  EXPECT_EQ(empty->AddEntry(), nullptr);
  empty->Dispose();
  destination->Dispose();
}

TEST(RecArray, AddFallsBackToExactlyOneMoreThenFails) {
  // A small heap of its own, so that growth runs out of room.
  constexpr size_t kHeapBytes = 3 * 1024 * 1024 + 512 * 1024;
  // This vector is the storage of the small heap and therefore has to outlive everything allocated
  // there.
  std::vector<char> memory(kHeapBytes + 64);
  Heap small = nullptr;
  ASSERT_EQ(NewHeapAt(memory.data(), kHeapBytes, &small), 0);
  Heap previous = GetHeap();
  // Allocations go to the current heap, so the small one must be in place before Make is called.
  SetHeap(small);
  constexpr unsigned long kMegabyte = 1024 * 1024;
  TArray* array = TArray::Make(kMegabyte, 1);
  ASSERT_NE(array, nullptr);
  // Seven more entries do not fit: the array takes exactly one more.
  EXPECT_EQ(array->Add(), 1);
  EXPECT_EQ(array->Count(), 2u);
  EXPECT_EQ(array->FreeCount(), 0u);
  EXPECT_EQ(GetHandleSize(array->Data()), 2 * kMegabyte);
  // Neither fits now: -1, the count unchanged and the entries kept.
  std::memset(array->GetEntry(1), 0x5A, kMegabyte);
  // Whether a third entry fits depends on how the heap grows a block: extending two megabytes in
  // place needs three in all, while copying to a new block needs five for a time. The checks
  // therefore apply only when Add failed.
  long third = array->Add();
  if (third == -1) {
    EXPECT_EQ(array->Count(), 2u);
    EXPECT_EQ(array->FreeCount(), 0u);
    EXPECT_EQ(static_cast<unsigned char>(array->GetEntry(1)[kMegabyte - 1]), 0x5A);
    EXPECT_EQ(array->Add(), -1);
  }
  // The order matters: the array goes while its heap still exists, then the previous heap becomes
  // current again, and only then is the small one removed.
  array->Dispose();
  SetHeap(previous);
  RemoveHeapFromTree(static_cast<DaveHeap*>(small));
}

TEST(RecArray, CompactCutReuseLoadAndSave) {
  TArray* array = TArray::Make(sizeof(long), 0);
  for (long i = 0; i < 8; ++i)
    Put(array, static_cast<unsigned long>(array->Add()), i);
  // Eight Adds leave 13 entries of room with 5 free; cutting at 5 turns three used entries into
  // free ones, hence 8 free and an unchanged block.
  array->CutToIndex(5);
  EXPECT_EQ(array->Count(), 5u);
  EXPECT_EQ(array->FreeCount(), 8u);
  array->Compact();
  EXPECT_EQ(array->FreeCount(), 0u);
  EXPECT_EQ(GetHandleSize(array->Data()), 5 * sizeof(long));
  // Clear keeps the block and counts its five entries as free.
  array->Clear();
  EXPECT_EQ(array->Count(), 0u);
  EXPECT_EQ(array->FreeCount(), 5u);
  // Reuse sets the count and a full step of six free entries, so the block grows from 5 to 3 + 6 =
  // 9 entries.
  EXPECT_EQ(array->Reuse(3), 0);
  EXPECT_EQ(array->Count(), 3u);
  EXPECT_EQ(array->FreeCount(), 6u);
  EXPECT_EQ(GetHandleSize(array->Data()), 9 * sizeof(long));
  EXPECT_EQ(array->Load(1, 2, 3, 4), 0);
  // Save also compacts: the six free entries are gone afterwards, which is what the next two
  // checks rely on.
  EXPECT_EQ(array->Save(1, 2, 3, 4), 1);
  EXPECT_EQ(array->FreeCount(), 0u);
  EXPECT_EQ(array->SizeInBytes(), 3 * sizeof(long));
  testing::internal::CaptureStdout();
  array->DumpObject("array");
  // The expected "es: 8" is sizeof(long), so this text holds on platforms where a long has eight
  // bytes.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "array\r\tes: 8  cnt: 3  free: 0\n");
  array->Dispose();
}

TEST(RecDArray, DeleteInsertAndTheirEdges) {
  TDArray* array = TDArray::Make(sizeof(long), 0);
  for (long i = 0; i < 5; ++i)
    Put(array, static_cast<unsigned long>(array->Add()), i);
  // Deleting no entries gives 0 rather than the index, so a result of 0 can mean either nothing
  // done or a deletion at index 0.
  EXPECT_EQ(array->DeleteEntries(1, 0), 0);
  EXPECT_EQ(array->DeleteEntries(5, 1), -1);
  EXPECT_EQ(array->DeleteEntries(3, 10), 3);  // beyond the count: to the end
  EXPECT_EQ(array->Count(), 3u);
  unsigned long block = GetHandleSize(array->Data());
  EXPECT_EQ(array->Delete(0), 0);
  EXPECT_EQ(GetHandleSize(array->Data()), block);  // never shrinks
  EXPECT_EQ(At(array, 0), 1);
  long value = 99;
  // Deleting index 0 left 1, 2; inserting 99 in front makes 99, 1, 2.
  EXPECT_EQ(array->InsertEntry(0, reinterpret_cast<char*>(&value)), 0);
  EXPECT_EQ(At(array, 0), 99);
  EXPECT_EQ(At(array, 1), 1);
  EXPECT_EQ(array->Insert(50), 3);  // beyond the count: the new last index
  long run[3] = {7, 8, 9};
  EXPECT_EQ(array->InsertEntries(1, reinterpret_cast<char*>(run), 3), 1);
  EXPECT_EQ(array->Count(), 7u);
  // Two entries were free before the run of three went in. Inserting a run leaves a fresh step of
  // six free whatever was there before, unlike a single insert, which uses up one free entry.
  EXPECT_EQ(array->FreeCount(), 6u);
  EXPECT_EQ(At(array, 1), 7);
  EXPECT_EQ(At(array, 3), 9);
  EXPECT_EQ(At(array, 4), 1);
  // An index beyond the count inserts at the count.
  EXPECT_EQ(array->InsertEntries(100, reinterpret_cast<char*>(run), 2), 7);
  EXPECT_EQ(At(array, 7), 7);
  EXPECT_EQ(At(array, 8), 8);
  ExpectSound(array);
  array->Dispose();
}

TEST(RecDArray, AddsAfterDeletionsAndInsertionsStayInsideTheBlock) {
  TDArray* array = TDArray::Make(sizeof(long), 0);
  for (long i = 0; i < 20; ++i)
    Put(array, static_cast<unsigned long>(array->Add()), i);
  array->DeleteEntries(2, 9);
  long run[4] = {1, 2, 3, 4};
  array->InsertEntries(3, reinterpret_cast<char*>(run), 4);
  for (long i = 0; i < 40; ++i) {
    long index = array->Add();
    // Stops at a failed Add, since -1 cast to unsigned would be passed on as a huge index.
    ASSERT_GE(index, 0);
    Put(array, static_cast<unsigned long>(index), i);
    // Checked after each Add because a free count that is too high does harm only once the surplus
    // entries are handed out, several Adds after the deletion or insertion that caused it.
    ExpectSound(array);
  }
  array->Dispose();
}

TEST(RecArrayIterator, FollowsTheBlockAndRemoveCurrent) {
  TDArray* array = TDArray::Make(sizeof(long), 0);
  for (long i = 0; i < 5; ++i)
    Put(array, static_cast<unsigned long>(array->Add()), i * 10);
  TArrayIterator iterator;
  char* entry = array->GetIterator(&iterator);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(iterator.count, 5u);
  std::vector<long> seen;
  long value;
  std::memcpy(&value, entry, sizeof value);
  seen.push_back(value);
  // Growing past a block allocated behind it moves the array's block; the iterator follows it.
  char* block = *array->Data();
  Handle behind = NewHandle(64);
  for (int i = 0; i < 200; ++i)
    array->Add();
  // Cut back to five so that the array agrees again with the count the iterator recorded at the
  // start.
  array->CutToIndex(5);
  // Without an actual move of the block the following steps would prove nothing about the
  // iterator.
  EXPECT_NE(*array->Data(), block);
  DisposHandle(behind);
  // Delete the entry at index 1 while standing on it.
  entry = iterator.Next();
  std::memcpy(&value, entry, sizeof value);
  EXPECT_EQ(value, 10);
  // The deletion comes first and slides 20 into index 1; RemoveCurrent then steps the iterator
  // back to index 0 with a count of 4, so the next call of Next lands on 20 instead of skipping
  // it.
  array->Delete(iterator.index);
  iterator.RemoveCurrent();
  while (iterator.index + 1 < iterator.count) {
    entry = iterator.Next();
    std::memcpy(&value, entry, sizeof value);
    seen.push_back(value);
  }
  EXPECT_EQ(seen, (std::vector<long>{0, 20, 30, 40}));
  std::memcpy(&value, iterator.Current(), sizeof value);
  EXPECT_EQ(value, 40);

  TArray* empty = TArray::Make(4, 0);
  // The iterator still describes the other array at this point, so a null result must also clear
  // its count and handle.
  EXPECT_EQ(empty->GetIterator(&iterator), nullptr);
  EXPECT_EQ(iterator.count, 0u);
  EXPECT_EQ(iterator.handle, nullptr);
  empty->Dispose();
  array->Dispose();
}

// Every operation at random against a vector model: counts, free counts and contents after each.
TEST(RecArrayModel, RandomOperationsMatchAVector) {
  // A fixed seed makes a failure repeatable, as the whole sequence of operations follows from it.
  std::mt19937 random(8206);
  for (int round = 0; round < 20; ++round) {
    // Sizes from 1 to 12 include odd ones, so offsets that are right only for aligned entries show
    // up.
    unsigned long entrySize = 1 + random() % 12;
    unsigned long initial = random() % 4;
    TDArray* array = TDArray::Make(entrySize, initial);
    ASSERT_NE(array, nullptr);
    std::vector<std::vector<char>> model(initial, std::vector<char>(entrySize));
    unsigned long freeCount = initial == 0 ? 6 : 0;
    // The initial entries are written explicitly, so the comparison does not depend on what Make
    // leaves in them.
    for (unsigned long i = 0; i < initial; ++i)
      array->SetEntry(i, model[i].data());
    auto entry = [&](int seed) {
      std::vector<char> bytes(entrySize);
      for (unsigned long b = 0; b < entrySize; ++b)
        bytes[b] = static_cast<char>(seed + 7 * b);
      // Neighbouring bytes differ by 7, so an entry shifted by a byte or taken from the wrong
      // offset does not compare equal by accident.
      return bytes;
    };
    for (int step = 0; step < 400; ++step) {
      int seed = static_cast<int>(random());
      unsigned long count = model.size();
      switch (random() % 9) {
        case 0: {
          long index = array->Add();
          ASSERT_EQ(index, static_cast<long>(count));
          model.push_back(entry(seed));
          array->SetEntry(count, model.back().data());
          // One free entry is used up, or, when there is none, the block grows by the new entry
          // and six more.
          freeCount = freeCount > 0 ? freeCount - 1 : 6;
          break;
        }
        case 1: {
          // Up to two places beyond the count are tried as well, and the added 3 keeps the divisor
          // above zero for an empty array.
          unsigned long index = random() % (count + 3);
          unsigned long n = random() % 5;
          long result = array->DeleteEntries(index, n);
          // The zero length is tested before the index, since it gives 0 even when the index is
          // out of range.
          if (n == 0) {
            ASSERT_EQ(result, 0);
          } else if (index >= count) {
            ASSERT_EQ(result, -1);
          } else {
            ASSERT_EQ(result, static_cast<long>(index));
            n = std::min(n, count - index);
            model.erase(model.begin() + static_cast<long>(index),
                        model.begin() + static_cast<long>(index + n));
            freeCount += n;
          }
          break;
        }
        case 2: {
          unsigned long index = random() % (count + 3);
          std::vector<char> bytes = entry(seed);
          long result = array->InsertEntry(index, bytes.data());
          unsigned long place = index < count ? index : count;
          ASSERT_EQ(result, static_cast<long>(place));
          model.insert(model.begin() + static_cast<long>(place), bytes);
          freeCount = freeCount > 0 ? freeCount - 1 : 6;
          break;
        }
        case 3: {
          unsigned long index = random() % (count + 3);
          unsigned long n = random() % 4;
          std::vector<char> run;
          std::vector<std::vector<char>> entries;
          for (unsigned long i = 0; i < n; ++i) {
            entries.push_back(entry(seed + static_cast<int>(i)));
            run.insert(run.end(), entries.back().begin(), entries.back().end());
          }
          unsigned long place = std::min(index, count);
          ASSERT_EQ(array->InsertEntries(index, run.data(), n), static_cast<long>(place));
          model.insert(model.begin() + static_cast<long>(place), entries.begin(), entries.end());
          // This holds for a run of no entries too: with n = 0 the contents stay the same, yet the
          // free count becomes six.
          freeCount = 6;
          break;
        }
        case 4: {
          unsigned long index = random() % (count + 2);
          array->CutToIndex(index);
          if (index < count) {
            freeCount += count - index;
            model.resize(index);
          }
          break;
        }
        case 5:
          array->Compact();
          freeCount = 0;
          break;
        case 6:
          if (count > 0) {
            unsigned long index = random() % count;
            model[index] = entry(seed);
            array->SetEntry(index, model[index].data());
          }
          break;
        case 7: {
          // The copy takes the array's place for the remaining steps. Disposing the source first
          // means that a shared block would be noticed in the comparisons that follow.
          TDArray* copy = TDArray::Make(entrySize, 0);
          ASSERT_EQ(array->CopyInto(copy), 0);
          array->Dispose();
          array = copy;
          break;
        }
        case 8: {
          TArrayIterator iterator;
          char* at = array->GetIterator(&iterator);
          for (unsigned long i = 0; i < iterator.count; ++i) {
            ASSERT_EQ(std::memcmp(at, model[i].data(), entrySize), 0);
            // GetIterator already gave the first entry, so Next is called one time fewer than
            // there are entries and does not run past the end.
            if (i + 1 < iterator.count) at = iterator.Next();
          }
          break;
        }
      }
      ASSERT_EQ(array->Count(), model.size());
      ASSERT_EQ(array->FreeCount(), freeCount);
      ExpectSound(array);
      for (unsigned long i = 0; i < model.size(); ++i)
        ASSERT_EQ(std::memcmp(array->GetEntry(i), model[i].data(), entrySize), 0) << "entry " << i;
    }
    array->Dispose();
  }
}
