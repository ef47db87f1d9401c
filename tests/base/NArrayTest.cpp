// Virtual arrays and sorted arrays: argument checks, capacity with and without giving memory back,
// the sorted array's insertion point, and iterator records.
#include "base/NArray.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/BaseErrors.h"

namespace {

// Keys are the longs the elements hold.
class LongComparator : public NComparator {
 public:
  // The result is always -1, 0 or 1, and comparing instead of subtracting can't overflow.
  int CompareKeys(const void* a, const void* b) const override {
    long left = *static_cast<const long*>(a);
    long right = *static_cast<const long*>(b);
    return left == right ? 0 : (left > right ? 1 : -1);
  }
};

// The caller owns the array and must delete it. Starting with room for one element in steps of 4
// makes longer lists grow on the way, and inserting at the count appends.
NArray* MakeLongs(std::initializer_list<long> values) {
  auto* array = new NArray;
  EXPECT_EQ(array->Init(sizeof(long), 4, 1, true), noErr);
  for (long value : values)
    EXPECT_EQ(array->InsertElements(array->Count(), 1, &value), noErr);
  return array;
}

TEST(NArrayTest, InitRejectsSizesBelowOne) {
  NArray array;
  EXPECT_EQ(array.Init(0, 4, 4, true), kListErrItemNotFound);
  EXPECT_EQ(array.Init(4, 0, 4, true), kListErrItemNotFound);
  EXPECT_EQ(array.Init(4, 4, 0, true), kListErrItemNotFound);
  // A refused set-up leaves the array ready for another try. Room for 5 elements is rounded up to
  // 8, the next multiple of the step of 4.
  EXPECT_EQ(array.Init(8, 4, 5, true), noErr);
  EXPECT_EQ(array.Capacity(), 8);
}

TEST(NArrayTest, BadRangesChangeNothing) {
  NArray* array = MakeLongs({1, 2, 3});
  // Two elements from index 2 would end at 4, past the count of 3. The request is refused whole,
  // not cut short.
  EXPECT_EQ(array->RemoveElements(2, 2), kListErrItemNotFound);
  EXPECT_EQ(array->RemoveElements(3, 1), kListErrItemNotFound);
  EXPECT_EQ(array->RemoveElements(-1, 1), kListErrItemNotFound);
  EXPECT_EQ(array->InsertElements(-1, 1, nullptr), kListErrItemNotFound);
  EXPECT_EQ(array->InsertElements(0, -1, nullptr), kListErrItemNotFound);
  // Removing nothing is allowed, unlike a negative count or index.
  EXPECT_EQ(array->RemoveElements(0, 0), noErr);
  EXPECT_EQ(array->Count(), 3);
  EXPECT_EQ(*static_cast<long*>(array->At(2)), 3);
  EXPECT_EQ(array->At(3), nullptr);
  long value = 9;
  EXPECT_EQ(array->InsertElements(99, 1, &value), noErr);  // past the count appends
  EXPECT_EQ(*static_cast<long*>(array->At(3)), 9);
  long two = 2, four = 4;
  EXPECT_EQ(array->Contains(&two), 1);
  EXPECT_EQ(array->Contains(&four), -1);
  // In an unsorted array a missing element's place is the end, here 4, while the search for it
  // answers -1.
  EXPECT_EQ(array->Where(&four), 4);
  delete array;
}

TEST(NArrayTest, ShrinkingArraysGiveMemoryBackOthersKeepIt) {
  NArray shrinking, keeping;
  ASSERT_EQ(shrinking.Init(sizeof(long), 4, 16, true), noErr);
  ASSERT_EQ(keeping.Init(sizeof(long), 4, 16, false), noErr);
  EXPECT_EQ(shrinking.Capacity(), 16);
  // Five elements need two steps of 4, so the shrinking array drops from 16 to 8 and the other
  // stays at 16.
  ASSERT_EQ(shrinking.SetCount(5), noErr);
  ASSERT_EQ(keeping.SetCount(5), noErr);
  EXPECT_EQ(shrinking.Capacity(), 8);
  EXPECT_EQ(keeping.Capacity(), 16);
  // Growth is in whole steps in both kinds: 17 elements need 20 places. Later the emptied array
  // still holds on to those 20.
  ASSERT_EQ(keeping.SetCount(17), noErr);
  EXPECT_EQ(keeping.Capacity(), 20);
  ASSERT_EQ(shrinking.SetCount(0), noErr);
  EXPECT_EQ(shrinking.Capacity(), 0);
  ASSERT_EQ(keeping.SetCount(0), noErr);
  EXPECT_EQ(keeping.Capacity(), 20);
}

TEST(NSortedArrayTest, WhereAndContainsFollowTheComparator) {
  NSortedArray array;
  LongComparator comparator;
  // Without a comparator there is no order to keep, so set-up fails; the same array can then be
  // set up properly.
  EXPECT_EQ(array.Init(nullptr, sizeof(long), 4, 4, true), kSortedArrayErrNoComparator);
  ASSERT_EQ(array.Init(&comparator, sizeof(long), 4, 4, true), noErr);
  long key = 2;
  EXPECT_EQ(array.Where(&key), 0);
  EXPECT_EQ(array.Contains(&key), -1);
  // Asking for the place before each insertion is what keeps the array sorted; the insertion
  // itself goes where it is told.
  for (long value : {1L, 2L, 2L, 3L})
    ASSERT_EQ(array.InsertElements(array.Where(&value), 1, &value), noErr);
  // The place for an equal key is behind the equals already there: with 1, 2, 2, 3 that is index
  // 3, and the match reported is the last 2, at index 2.
  EXPECT_EQ(array.Where(&key), 3);
  EXPECT_EQ(array.Contains(&key), 2);
  long zero = 0, five = 5;
  EXPECT_EQ(array.Where(&zero), 0);
  EXPECT_EQ(array.Contains(&zero), -1);
  EXPECT_EQ(array.Where(&five), 4);
  EXPECT_EQ(array.Contains(&five), -1);
}

TEST(NSortedArrayTest, InsertingAtWhereKeepsOrderAndInsertionOrderOfEquals) {
  // The key must stay the first member, because the comparator reads a long from the start of the
  // element.
  struct Entry {
    long key;
    long serial;
  };
  LongComparator comparator;  // compares the leading key only
  NSortedArray array;
  ASSERT_EQ(array.Init(&comparator, sizeof(Entry), 160, 104, false), noErr);
  std::mt19937 random(5);
  // 500 entries share 40 keys, so ties are certain. Rising serials among equal keys prove that a
  // newcomer goes behind its equals.
  for (long serial = 0; serial < 500; ++serial) {
    Entry entry{static_cast<long>(random() % 40), serial};
    ASSERT_EQ(array.InsertElements(array.Where(&entry), 1, &entry), noErr);
  }
  for (long i = 1; i < array.Count(); ++i) {
    auto* before = static_cast<Entry*>(array.At(i - 1));
    auto* after = static_cast<Entry*>(array.At(i));
    ASSERT_TRUE(before->key < after->key || (before->key == after->key && before->serial < after->serial));
  }
}

TEST(NSortedArrayTest, BlockComparatorComparesBytes) {
  NBlockComparator comparator(3);
  EXPECT_EQ(comparator.CompareKeys("abc", "abd"), -1);
  EXPECT_EQ(comparator.CompareKeys("abc", "abc"), 0);
  EXPECT_EQ(comparator.CompareKeys("bcd", "abc"), 1);
  // The base comparator uses the element's own address as its key, so the earlier of two array
  // elements compares lower.
  NComparator byAddress;
  const char pair[2] = {0, 0};
  EXPECT_EQ(byAddress.KeyOf(&pair[0]), &pair[0]);
  EXPECT_EQ(byAddress.CompareKeys(&pair[0], &pair[1]), -1);
}

TEST(NArrayTest, IteratorRecordsMoveWithTheElements) {
  NArray* array = MakeLongs({0, 1, 2, 3, 4, 5});
  NIterator forward(array, true);
  NIterator backward(array, false);
  forward.Advance();
  forward.Advance();   // at 2
  backward.Advance();  // at 4
  long values[] = {7, 8};
  // The two new elements lie before both positions, so these move from 2 to 4 and from 4 to 6,
  // still on the same elements. The upper bound goes from 5 to 7.
  ASSERT_EQ(array->InsertElements(1, 2, values), noErr);
  EXPECT_EQ(forward.CurrentIndex(), 4);
  EXPECT_EQ(backward.CurrentIndex(), 6);
  EXPECT_EQ(forward.HighBound(), 7);
  ASSERT_EQ(array->RemoveElements(0, 5), noErr);  // removes forward's element and those before
  // With its element gone, the iterator waits just before the new first one, so the next advance
  // lands on 3 and skips nothing. The backward one goes from 6 to 1 and still stands on 4.
  EXPECT_EQ(forward.CurrentIndex(), -1);
  EXPECT_TRUE(forward.More());
  forward.Advance();
  EXPECT_EQ(forward.CurrentIndex(), 0);
  EXPECT_EQ(*static_cast<long*>(array->At(0)), 3);
  EXPECT_EQ(backward.CurrentIndex(), 1);
  {
    // This iterator ends before the array does, so the array must not reach for it when it is
    // deleted below.
    NIterator shortLived(array);
    EXPECT_EQ(shortLived.HighBound(), 2);
  }
  // The two remaining iterators outlive the array. Deleting it has to detach them, so that asking
  // for more answers false instead of reading freed memory.
  delete array;
  EXPECT_FALSE(forward.More());
  EXPECT_FALSE(backward.More());
}

}  // namespace
