// Dynamic arrays: the capacity rule, element moves, merging, and iterators that keep their place while
// elements are inserted and removed under them.
#include "base/DynamicArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "base/BaseErrors.h"

namespace {

// An array of longs 0..count-1.
void Fill(CDynamicArray& array, long count) {
  // Inserting before Count() appends. A failed ASSERT_EQ leaves only this function, so the calling
  // test goes on with a shorter array.
  for (long i = 0; i < count; ++i)
    ASSERT_EQ(array.InsertElementsBefore(array.Count(), &i, 1), noErr);
}

std::vector<long> Contents(const CDynamicArray& array) {
  std::vector<long> values(static_cast<size_t>(array.Count()));
  array.GetElementsAt(0, values.data(), array.Count());
  return values;
}

TEST(DynamicArrayTest, CapacityGrowsInChunksAndGivesBackWholeChunks) {
  CDynamicArray array(sizeof(long), 4);
  struct Step {
    long count;
    long capacity;
  } steps[] = {{1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 12}, {8, 12}, {3, 4}, {4, 4}, {0, 0}};
  for (const Step& step : steps) {
    ASSERT_EQ(array.SetElementCount(step.count), noErr);
    EXPECT_EQ(array.Count(), step.count);
    EXPECT_EQ(array.Capacity(), step.capacity) << "count " << step.count;
  }
  CDynamicArray fresh(sizeof(long), 4);
  ASSERT_EQ(fresh.SetElementCount(4), noErr);
  EXPECT_EQ(fresh.Capacity(), 8);  // an empty array set straight to a full chunk gets one more
  // SetArraySize changes the room and not the number of elements: 9 / 4 + 1 = 3 chunks, while the
  // count stays 4.
  EXPECT_EQ(fresh.SetArraySize(9), noErr);
  EXPECT_EQ(fresh.Capacity(), 12);
  EXPECT_EQ(fresh.Count(), 4);
}

TEST(DynamicArrayTest, DefaultArrayHoldsFourByteElements) {
  CDynamicArray array;
  EXPECT_EQ(array.ElementSize(), 4);
  EXPECT_EQ(array.Count(), 0);
  EXPECT_EQ(array.SafeElementPtrAt(0), nullptr);
}

TEST(DynamicArrayTest, InsertRemoveAndReplaceMoveTheRightElements) {
  CDynamicArray array(sizeof(long), 3);
  Fill(array, 6);
  long inserted[] = {100, 101};
  ASSERT_EQ(array.InsertElementsBefore(2, inserted, 2), noErr);
  EXPECT_EQ(Contents(array), (std::vector<long>{0, 1, 100, 101, 2, 3, 4, 5}));
  ASSERT_EQ(array.InsertElementsBefore(99, inserted, 1), noErr);  // past the count appends
  EXPECT_EQ(Contents(array).back(), 100);
  // Takes out 1, 100 and 101, and the elements above close the gap.
  ASSERT_EQ(array.RemoveElementsAt(1, 3), noErr);
  EXPECT_EQ(Contents(array), (std::vector<long>{0, 2, 3, 4, 5, 100}));
  long replacement = 7;
  ASSERT_EQ(array.ReplaceElementsAt(5, &replacement, 1), noErr);
  EXPECT_EQ(*static_cast<long*>(array.SafeElementPtrAt(5)), 7);
  EXPECT_EQ(array.SafeElementPtrAt(6), nullptr);
  EXPECT_EQ(array.SafeElementPtrAt(-1), nullptr);
  // Inserting no elements is a success that changes nothing.
  EXPECT_EQ(array.InsertElementsBefore(0, inserted, 0), noErr);
  EXPECT_EQ(array.Count(), 6);
}

TEST(DynamicArrayTest, MergeAppendsOnlyArraysOfTheSameElementSize) {
  CDynamicArray first(sizeof(long), 4);
  CDynamicArray second(sizeof(long), 2);
  Fill(first, 2);
  Fill(second, 3);
  ASSERT_EQ(first.Merge(&second), noErr);
  EXPECT_EQ(Contents(first), (std::vector<long>{0, 1, 0, 1, 2}));
  CDynamicArray shorts(2, 4);
  // The sizes are compared even though the other array is empty and has nothing to copy.
  EXPECT_EQ(first.Merge(&shorts), kListErrElementSizeMismatch);
  EXPECT_EQ(first.Count(), 5);
}

TEST(DynamicArrayTest, AnArrayMergedOrInsertedFromItselfCopiesItsOwnElements) {
  // The source lies in the array's own block, which the insertion resizes (and may move) and shifts.
  CDynamicArray array(sizeof(long), 1);
  Fill(array, 3);
  // With chunks of one, three elements have a capacity of 4, so merging in three more must resize
  // the block that the source is in.
  ASSERT_EQ(array.Merge(&array), noErr);
  EXPECT_EQ(Contents(array), (std::vector<long>{0, 1, 2, 0, 1, 2}));
  // Elements 1..3 (1, 2, 0) inserted before index 2: one stands before the insertion point, two after.
  ASSERT_EQ(array.InsertElementsBefore(2, array.SafeElementPtrAt(1), 3), noErr);
  // The copied 1, 2, 0 stand between the original 0, 1 and the original 2, 0, 1, 2. The values
  // must be those from before the shift.
  EXPECT_EQ(Contents(array), (std::vector<long>{0, 1, 1, 2, 0, 2, 0, 1, 2}));
}

TEST(DynamicArrayTest, FailedGrowthLeavesTheArrayAsItWas) {
  CDynamicArray array(1L << 20, 1);
  ASSERT_EQ(array.SetElementCount(2), noErr);
  // 2^30 elements of 2^20 bytes each would take 2^50 bytes, so the growth is bound to fail.
  long error = array.SetElementCount(1L << 30);
  EXPECT_NE(error, noErr);
  EXPECT_EQ(array.Count(), 2);
  // The capacity is still that of the first call: 2 / 1 + 1 = 3.
  EXPECT_EQ(array.Capacity(), 3);
  // The null source does no harm here, because the array fails to grow before there is anything to
  // copy.
  EXPECT_NE(array.InsertElementsBefore(0, nullptr, 1L << 30), noErr);
  EXPECT_EQ(array.Count(), 2);
}

TEST(DynamicArrayTest, IteratorBoundsAreClampedToTheArray) {
  CDynamicArray array(sizeof(long), 4);
  CArrayIterator empty(&array);
  // In an empty array no index is valid, so both bounds are -1 and the iterator is finished from
  // the start.
  EXPECT_EQ(empty.LowBound(), -1);
  EXPECT_EQ(empty.HighBound(), -1);
  EXPECT_FALSE(empty.More());
  Fill(array, 5);
  CArrayIterator clamped(&array, -3, 99, true);
  EXPECT_EQ(clamped.LowBound(), 0);
  EXPECT_EQ(clamped.HighBound(), 4);
  CArrayIterator backward(&array, 3, 1, false);
  // When the bounds are given the wrong way round, the low one is brought down to the high one,
  // which leaves the single index 1. A backward iterator starts at its high bound.
  EXPECT_EQ(backward.HighBound(), 1);
  EXPECT_EQ(backward.LowBound(), 1);
  EXPECT_EQ(backward.CurrentIndex(), 1);
  std::vector<long> seen;
  CArrayIterator walk(&array, false);
  for (long i = walk.FirstIndex(); walk.More(); i = walk.NextIndex())
    seen.push_back(i);
  EXPECT_EQ(seen, (std::vector<long>{4, 3, 2, 1, 0}));
  EXPECT_EQ(walk.NextIndex(), -1);  // finished stays finished
  CArrayIterator detached;
  EXPECT_FALSE(detached.More());
  EXPECT_EQ(detached.CurrentIndex(), -1);
}

TEST(DynamicArrayTest, InsertionMovesIteratorsAtOrAfterTheInsertionPoint) {
  CDynamicArray array(sizeof(long), 4);
  Fill(array, 10);
  long two[] = {-1, -2};
  CArrayIterator forward(&array, true);
  for (int i = 0; i < 5; ++i)
    forward.Advance();
  ASSERT_EQ(forward.CurrentIndex(), 5);
  CArrayIterator backward(&array, false);
  for (int i = 0; i < 4; ++i)
    backward.Advance();
  // The backward iterator starts at index 9, so four steps bring it to 5, the same element that
  // the forward one reached in five.
  ASSERT_EQ(backward.CurrentIndex(), 5);

  ASSERT_EQ(array.InsertElementsBefore(6, two, 2), noErr);
  EXPECT_EQ(forward.CurrentIndex(), 5);
  EXPECT_EQ(backward.CurrentIndex(), 5);
  ASSERT_EQ(array.InsertElementsBefore(5, two, 2), noErr);
  // The forward iterator follows its element from 5 to 7, which leaves the new elements behind it.
  // The backward one stays at 5 and goes on to 4, so the old element, now at 7, lies behind it.
  // Neither comes to that element twice.
  EXPECT_EQ(forward.CurrentIndex(), 7);
  EXPECT_EQ(backward.CurrentIndex(), 5);
  // The high bound grows with both insertions: 9 + 2 + 2 = 13.
  EXPECT_EQ(forward.HighBound(), 13);
}

TEST(DynamicArrayTest, RemovingTheCurrentElementGoesOnWithTheNextOne) {
  CDynamicArray array(sizeof(long), 4);
  Fill(array, 6);
  std::vector<long> seen;
  CArrayIterator iterator(&array);
  for (long i = iterator.FirstIndex(); iterator.More(); i = iterator.NextIndex()) {
    // A negative index names no element, so the body is skipped, but the walk goes on for as long
    // as More() holds.
    if (i < 0) continue;
    long value = *static_cast<long*>(array.SafeElementPtrAt(i));
    seen.push_back(value);
    // After the removal i is out of date. When 0 is removed at index 0, the 1 moves into its
    // place, so NextIndex must answer 0 again for it not to be skipped.
    if (value % 2 == 0) array.RemoveElementsAt(i, 1);  // including the very first element
  }
  EXPECT_EQ(seen, (std::vector<long>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(Contents(array), (std::vector<long>{1, 3, 5}));
}

// A forward or backward walk over an array that is changed at random under it visits every element
// that was there from the start and never removed exactly once, and never visits a removed element.
TEST(DynamicArrayTest, IteratorsSurviveRandomInsertionsAndRemovals) {
  // The fixed seed repeats the same changes on each run, so a failing round number can be
  // reproduced.
  std::mt19937 random(1234);
  for (int round = 0; round < 200; ++round) {
    bool forward = round % 2 == 0;
    CDynamicArray array(sizeof(long), 3);
    long nextId = 0;
    long initial = 1 + static_cast<long>(random() % 20);
    for (; nextId < initial; ++nextId)
      array.InsertElementsBefore(array.Count(), &nextId, 1);
    std::set<long> removed, visited;
    CArrayIterator iterator(&array, forward);
    for (long i = iterator.FirstIndex(); iterator.More(); i = iterator.NextIndex()) {
      if (i >= 0) {
        long id = *static_cast<long*>(array.SafeElementPtrAt(i));
        ASSERT_FALSE(removed.count(id)) << "round " << round;
        ASSERT_TRUE(visited.insert(id).second) << "visited twice, round " << round;
      }
      int operations = static_cast<int>(random() % 3);
      for (int k = 0; k < operations; ++k) {
        if (random() % 2 == 0 && array.Count() > 0) {
          long at = static_cast<long>(random() % array.Count());
          // The count is 1 to 3, cut down so that the range doesn't run past the end of the array.
          long count = std::min<long>(1 + static_cast<long>(random() % 3), array.Count() - at);
          // The ids have to be noted before the removal, while the elements can still be read.
          for (long j = at; j < at + count; ++j)
            removed.insert(*static_cast<long*>(array.SafeElementPtrAt(j)));
          ASSERT_EQ(array.RemoveElementsAt(at, count), noErr);
        } else {
          long at = static_cast<long>(random() % (array.Count() + 1));
          // The initial ids are at most 19, so ids from 1000 upwards can't be confused with them.
          long id = 1000 + nextId++;
          ASSERT_EQ(array.InsertElementsBefore(at, &id, 1), noErr);
        }
      }
    }
    // Only the initial elements must have been visited. An inserted one may land behind the
    // iterator and is then rightly passed over.
    for (long id = 0; id < initial; ++id) {
      if (!removed.count(id)) {
        EXPECT_TRUE(visited.count(id)) << "missed " << id << ", round " << round;
      }
    }
  }
}

TEST(DynamicArrayTest, IteratorsOutliveTheirArrayDetached) {
  auto* array = new CDynamicArray(sizeof(long), 4);
  Fill(*array, 3);
  CArrayIterator first(array);
  CArrayIterator second(array, false);
  CArrayIterator third(array);
  // One iterator leaves before the array is deleted, so the destructor has to detach the remaining
  // two from what is left.
  third.Init();  // detaches again
  delete array;
  // The array is gone by now, so these calls must answer without touching it.
  EXPECT_FALSE(first.More());
  EXPECT_FALSE(second.More());
  EXPECT_EQ(first.NextIndex(), -1);
}

TEST(DynamicArrayTest, SwitchArrayAndBoundsFollowTheNewArray) {
  CDynamicArray small(sizeof(long), 4);
  CDynamicArray large(sizeof(long), 4);
  Fill(small, 2);
  Fill(large, 7);
  CArrayIterator iterator(&small);
  EXPECT_EQ(iterator.HighBound(), 1);
  // Switching to the larger array takes over its bounds, and the backward direction puts the
  // iterator at the last index, 6.
  iterator.SwitchArray(&large, false);
  EXPECT_EQ(iterator.HighBound(), 6);
  EXPECT_EQ(iterator.CurrentIndex(), 6);
  iterator.InitBounds(2, 4, true);
  EXPECT_EQ(iterator.FirstIndex(), 2);
  ASSERT_EQ(small.RemoveElementsAt(0, 1), noErr);  // no longer attached: untouched
  EXPECT_EQ(iterator.CurrentIndex(), 2);
  // Resetting drops the range 2 to 4 and spans the whole attached array again.
  iterator.ResetBounds();
  EXPECT_EQ(iterator.LowBound(), 0);
  EXPECT_EQ(iterator.HighBound(), 6);
}

}  // namespace
