// Pointer lists, their iterator and the sorted list's search and insertion.
#include "base/List.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/BaseErrors.h"

namespace {

// Orders items that point at longs by the values they point at.
class ValueComparer : public CItemComparer {
 public:
  // The sign is seen from the test item's side: with 25 as the test item, an item of 20 gives 1.
  // Comparing instead of subtracting avoids overflow for values far apart. A test item must be set
  // first.
  int TestItem(const void* item) const override {
    long own = *static_cast<const long*>(fItem);
    long other = *static_cast<const long*>(item);
    if (own == other) return 0;
    return own > other ? 1 : -1;
  }
};

TEST(ListTest, IdentityOperations) {
  long a = 1, b = 2, c = 3;
  CList list;
  EXPECT_EQ(list.InsertUnique(&a), 1);
  EXPECT_EQ(list.InsertUnique(&b), 1);
  // The result counts what was added: 1 for a new pointer and 0 for one already there. Items are
  // matched by address, not by the value behind it.
  EXPECT_EQ(list.InsertUnique(&a), 0);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetIdentityIndex(&b), 1);
  EXPECT_EQ(list.GetIdentityIndex(&c), -1);
  EXPECT_EQ(list.Remove(&c), kListErrItemNotFound);
  EXPECT_EQ(list.Replace(&c, &a), kListErrItemNotFound);
  // The replacement takes over the old item's place, so c is now at index 1.
  EXPECT_EQ(list.Replace(&b, &c), noErr);
  EXPECT_EQ(list.At(1), &c);
  EXPECT_EQ(list.At(2), nullptr);
  // The order is now b, a, c. Removing a below closes the gap and leaves b, c.
  EXPECT_EQ(list.InsertAt(0, &b), noErr);
  EXPECT_EQ(list.First(), &b);
  EXPECT_EQ(list.Last(), &c);
  EXPECT_EQ(list.Remove(&a), noErr);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.RemoveAt(5), kListErrItemNotFound);
  EXPECT_EQ(list.ReplaceAt(-1, &a), kListErrItemNotFound);
}

TEST(ListTest, SearchFindsTheFirstMatch) {
  long values[] = {5, 7, 7, 9};
  CList* list = CList::Make();
  for (long& value : values)
    list->Insert(&value);
  long seven = 7, eight = 8;
  ValueComparer comparer;
  comparer.SetTestItem(&seven);
  // The start value is neither a real index nor the -1 for "not found", so a search that failed to
  // write it would show.
  long index = -5;
  // Both indices 1 and 2 hold a 7; the pointer compared here shows that the first one was taken.
  EXPECT_EQ(list->Search(&comparer, index), &values[1]);
  EXPECT_EQ(index, 1);
  comparer.SetTestItem(&eight);
  EXPECT_EQ(list->Search(&comparer, index), nullptr);
  EXPECT_EQ(index, -1);
  // The plain tester accepts no item, so the search runs through the list and finds nothing.
  CItemTester never;
  EXPECT_EQ(list->Search(&never, index), nullptr);
  delete list;
}

TEST(ListTest, IteratorAnswersItems) {
  long a = 1, b = 2, c = 3;
  CList list;
  list.Insert(&a);
  list.Insert(&b);
  list.Insert(&c);
  CListIterator iterator(&list);
  std::vector<void*> seen;
  // The item just visited is removed during the walk, which moves b down to index 0. The iterator
  // has to follow that shift, or the next step would skip b and answer c.
  for (void* item = iterator.FirstItem(); iterator.More(); item = iterator.NextItem()) {
    seen.push_back(item);
    if (item == &a) list.Remove(&a);
  }
  EXPECT_EQ(seen, (std::vector<void*>{&a, &b, &c}));
  EXPECT_EQ(iterator.CurrentItem(), nullptr);
  // A backward walk starts at the last item. Only b and c are left, so the third request answers
  // null.
  CListIterator backward(&list, false);
  EXPECT_EQ(backward.FirstItem(), &c);
  EXPECT_EQ(backward.NextItem(), &b);
  EXPECT_EQ(backward.NextItem(), nullptr);
}

TEST(ListTest, AddressComparerOrdersByAddress) {
  long pair[2] = {0, 0};
  // Without an override the comparer orders by address, and a later array element has the higher
  // one; the second argument isn't needed for that.
  CItemComparer comparer(&pair[1], nullptr);
  EXPECT_EQ(comparer.TestItem(&pair[1]), 0);
  EXPECT_EQ(comparer.TestItem(&pair[0]), 1);
  comparer.SetTestItem(&pair[0]);
  EXPECT_EQ(comparer.TestItem(&pair[1]), -1);
}

TEST(SortedListTest, SearchAnswersTheMatchOrTheInsertionPoint) {
  ValueComparer comparer;
  CSortedList list(&comparer);
  long sought = 0;
  long index = -5;
  comparer.SetTestItem(&sought);
  // An empty list has no match, and its insertion point is 0.
  EXPECT_EQ(list.Search(&comparer, index), nullptr);
  EXPECT_EQ(index, 0);
  long values[] = {10, 20, 30};
  for (long& value : values)
    ASSERT_EQ(list.Insert(&value), noErr);
  // The index is the match's position or the place to insert: 25 belongs between 20 and 30, at 2,
  // and 35 goes to 3, the count.
  struct Case {
    long value;
    bool found;
    long index;
  } cases[] = {{25, false, 2}, {20, true, 1}, {5, false, 0}, {35, false, 3}, {10, true, 0}, {30, true, 2}};
  for (const Case& c : cases) {
    sought = c.value;
    comparer.SetTestItem(&sought);
    void* item = list.Search(&comparer, index);
    EXPECT_EQ(item != nullptr, c.found) << c.value;
    if (c.found) {
      EXPECT_EQ(*static_cast<long*>(item), c.value);
    }
    EXPECT_EQ(index, c.index) << c.value;
  }
}

TEST(SortedListTest, InsertionKeepsTheOrder) {
  // A fixed seed gives the same values in each run, so a failure can be repeated.
  std::mt19937 random(77);
  // The lists store addresses of these elements, so the vector must not be resized or reordered
  // once insertion starts.
  std::vector<long> values(300);
  // 300 values drawn from 50 possible ones guarantee duplicates.
  for (long& value : values)
    value = static_cast<long>(random() % 50);
  ValueComparer comparer;
  CSortedList list(&comparer);
  CSortedList unique(&comparer);
  long uniqueCount = 0;
  for (long& value : values) {
    ASSERT_EQ(list.Insert(&value), noErr);
    // Adding up the 0 and 1 results gives the number of distinct values.
    long result = unique.InsertUnique(&value);
    ASSERT_TRUE(result == 0 || result == 1);
    uniqueCount += result;
  }
  ASSERT_EQ(list.Count(), 300);
  for (long i = 1; i < list.Count(); ++i)
    EXPECT_LE(*static_cast<long*>(list.At(i - 1)), *static_cast<long*>(list.At(i)));
  // The expected result is worked out on a copy, because sorting the original would change the
  // values behind the stored pointers.
  std::vector<long> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_EQ(uniqueCount, static_cast<long>(sorted.size()));
  for (long i = 0; i < unique.Count(); ++i)
    EXPECT_EQ(*static_cast<long*>(unique.At(i)), sorted[i]);
  // -1 is below every value in the list, so placing it at index 0 keeps the order.
  long extra = -1;
  EXPECT_EQ(list.InsertDuplicate(0, nullptr, &extra), noErr);
  EXPECT_EQ(list.At(0), &extra);
}

}  // namespace
