// The print engine's pooled lists: order, head, tail and count through adds and removes, released
// entries marked "glFF", the misuse messages that leave a list untouched, ListDestroy stopping at a
// null item, and a seeded random sequence of operations checked against a plain model.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "recognition/shapes-print/PrintLists.h"

namespace print_lists_test {
namespace {

// Each test fills a list with small integers cast to pointers, so what comes back can be compared
// as plain numbers. Items flattens the forward chain for comparison with an expected vector,
// ExpectWellFormed checks the back links, tail and count that such a walk misses, and MarkedFreed
// looks at a single released entry. Several tests read a list or entry after releasing it, which
// relies on pooled records staying readable until ListZap. The fixture calls that after each test,
// even one cut short by a failed ASSERT.
class PrintLists : public testing::Test {
 protected:
  void TearDown() override { ListZap(); }
};

// The result is only a label and must not be dereferenced. Labels start at 1 because 0 would give
// a null item, at which ListDestroy stops.
void* Item(uintptr_t v) {
  return reinterpret_cast<void*>(v);
}

std::vector<uintptr_t> Items(const List* list) {
  std::vector<uintptr_t> items;
  for (const ListEntry* e = list->head; e != nullptr; e = e->next)
    items.push_back(reinterpret_cast<uintptr_t>(e->item));
  return items;
}

// Links both ways agree, head and tail are the ends, count is the length.
void ExpectWellFormed(const List* list) {
  long n = 0;
  const ListEntry* prev = nullptr;
  for (const ListEntry* e = list->head; e != nullptr; e = e->next) {
    EXPECT_EQ(e->prev, prev);
    prev = e;
    ++n;
  }
  // In an empty list the loop never runs, so prev is still null and tail must be null with a count
  // of 0.
  EXPECT_EQ(list->tail, prev);
  EXPECT_EQ(list->count, n);
}

// The mark overlays the item pointer itself, so the check compares bytes in memory order and does
// not depend on the machine's byte order. With 8-byte pointers, bytes 4 to 7 must also be zero.
bool MarkedFreed(const ListEntry* e) {
  unsigned char bytes[sizeof(void*)];
  std::memcpy(bytes, &e->item, sizeof(bytes));
  for (size_t k = 4; k < sizeof(bytes); ++k)
    if (bytes[k] != 0) return false;
  return std::memcmp(bytes, "glFF", 4) == 0;
}

TEST_F(PrintLists, AppendedItemsComeBackInOrderFromTheHead) {
  List* list = ListCreate();
  std::vector<long> counts{list->count};
  for (uintptr_t v = 1; v <= 3; ++v) {
    ASSERT_EQ(ListAppendEntry(list, Item(v)), 1);
    counts.push_back(list->count);
  }
  std::vector<uintptr_t> removed;
  while (list->head != nullptr) {
    ListEntry* at = list->head;
    // ListRemoveEntry moves at on to the following entry, so a second pointer is needed to inspect
    // the released one.
    ListEntry* entry = at;
    removed.push_back(reinterpret_cast<uintptr_t>(ListRemoveEntry(list, &at)));
    EXPECT_EQ(at, list->head);
    EXPECT_TRUE(MarkedFreed(entry));
    counts.push_back(list->count);
  }
  EXPECT_EQ(removed, (std::vector<uintptr_t>{1, 2, 3}));
  EXPECT_EQ(counts, (std::vector<long>{0, 1, 2, 3, 2, 1, 0}));
  EXPECT_EQ(list->tail, nullptr);
  EXPECT_EQ(ListDestroy(list, nullptr), 1);
  // A count of -1 is how a released list is told from an empty one, whose count is 0.
  EXPECT_EQ(list->count, -1);
}

TEST_F(PrintLists, AddingAfterTheTailMovesItAndAfterTheMiddleDoesNot) {
  List* list = ListCreate();
  for (uintptr_t v = 1; v <= 3; ++v)
    ListAppendEntry(list, Item(v));
  ListEntry* tail = list->tail;
  // The cursor starts on item 2; the add links 9 behind it and moves the cursor to the new entry,
  // giving 1, 2, 9, 3.
  ListEntry* at = list->head->next;
  ASSERT_EQ(ListAddEntry(list, &at, Item(9)), 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(at->item), 9u);
  EXPECT_EQ(list->tail, tail);
  EXPECT_EQ(Items(list), (std::vector<uintptr_t>{1, 2, 9, 3}));
  at = list->tail;
  ListAddEntry(list, &at, Item(7));
  EXPECT_EQ(list->tail, at);
  // A null cursor means insertion at the front for an add, while for the removal below it means
  // there is nothing to remove.
  ListEntry* front = nullptr;
  ListAddEntry(list, &front, Item(5));
  EXPECT_EQ(list->head, front);
  EXPECT_EQ(Items(list), (std::vector<uintptr_t>{5, 1, 2, 9, 3, 7}));
  ExpectWellFormed(list);
  ListEntry* none = nullptr;
  EXPECT_EQ(ListRemoveEntry(list, &none), nullptr);
  EXPECT_EQ(list->count, 6);
  ListDestroy(list, nullptr);
}

TEST_F(PrintLists, MisuseIsReportedAndChangesNothing) {
  List* list = ListCreate();
  List* freed = ListCreate();
  ListDestroy(freed, nullptr);
  ListAppendEntry(list, Item(1));
  ListAppendEntry(list, Item(2));
  // The removal moves at, so gone keeps the address of the released entry. The list is left with
  // item 2 alone, hence the count of 1 expected after every case.
  ListEntry* gone = list->head;
  ListEntry* at = gone;
  ListRemoveEntry(list, &at);
  const std::vector<uintptr_t> before = Items(list);
  struct Case {
    const char* what;
    std::function<long()> call;
    const char* message;
  };
  // Captured by reference, so a rejected call that moved the cursor would show up in the
  // comparison with gone.
  ListEntry* goneAt = gone;
  // Removals return a pointer, so their lambdas turn it into 0 or 1 and one check for 0 covers
  // every case. Removing goneAt from the freed list must report the list, which pins the order:
  // the list is examined before the entry.
  const Case cases[] = {
      {"add to null",
       [] {
         ListEntry* a = nullptr;
         return ListAddEntry(nullptr, &a, Item(3));
       },
       "Error: NULL list passed to ListAddEntry\r"},
      {"append to null", [] { return ListAppendEntry(nullptr, Item(3)); },
       "Error: NULL list passed to ListAddEntry\r"},
      {"remove from null",
       [] {
         ListEntry* a = nullptr;
         return ListRemoveEntry(nullptr, &a) != nullptr ? 1L : 0L;
       },
       "Error: NULL list passed to ListRemoveEntry\r"},
      {"destroy null", [] { return ListDestroy(nullptr, nullptr); },
       "Error: NULL list passed to ListDestroy\r"},
      {"add to freed",
       [&] {
         ListEntry* a = nullptr;
         return ListAddEntry(freed, &a, Item(3));
       },
       "Error: FREED list passed to ListAddEntry\r"},
      {"append to freed", [&] { return ListAppendEntry(freed, Item(3)); },
       "Error: FREED list passed to ListAddEntry\r"},
      {"remove from freed", [&] { return ListRemoveEntry(freed, &goneAt) != nullptr ? 1L : 0L; },
       "Error: FREED list passed to ListRemoveEntry\r"},
      {"destroy freed", [&] { return ListDestroy(freed, nullptr); },
       "Error: FREED list passed to ListDestroy\r"},
      {"add after freed entry", [&] { return ListAddEntry(list, &goneAt, Item(3)); },
       "Error: FREED item indexed in ListAddEntry\r"},
      {"remove freed entry", [&] { return ListRemoveEntry(list, &goneAt) != nullptr ? 1L : 0L; },
       "Error: FREED item indexed in ListRemoveEntry\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(Items(list), before);
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(freed->count, -1);
    EXPECT_EQ(goneAt, gone);
  }
  ListDestroy(list, nullptr);
}

// The callback receives nothing but the item, so it records into a global, which the test clears
// before use.
std::vector<uintptr_t> gDestroyed;

void RecordDestroyed(void* item) {
  gDestroyed.push_back(reinterpret_cast<uintptr_t>(item));
}

TEST_F(PrintLists, DestroyStopsAtANullItemAndStillReleasesTheList) {
  gDestroyed.clear();
  List* list = ListCreate();
  ListAppendEntry(list, Item(1));
  // The null sits between two real items: 1 reaches the callback, 3 never does, and the list is
  // released all the same.
  ListAppendEntry(list, nullptr);
  ListAppendEntry(list, Item(3));
  EXPECT_EQ(ListDestroy(list, RecordDestroyed), 1);
  EXPECT_EQ(gDestroyed, (std::vector<uintptr_t>{1}));
  EXPECT_EQ(list->count, -1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ListAppendEntry(list, Item(4)), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: FREED list passed to ListAddEntry\r");
}

TEST_F(PrintLists, PoolsGrowByBlocksOfAHundredAndReuseReleasedRecords) {
  // Starting from emptied pools makes the first entry the start of a new block, which the address
  // range check below depends on.
  ListZap();
  ListEntry* first = ListEntryAllocate();
  std::vector<ListEntry*> taken{first};
  for (int k = 1; k < 100; ++k) {
    ListEntry* e = ListEntryAllocate();
    EXPECT_TRUE(MarkedFreed(e));  // the pool's entries carry the mark until used
    taken.push_back(e);
  }
  // The first hundred come from one block, the 101st from a new one.
  for (ListEntry* e : taken) {
    EXPECT_GE(e, first);
    EXPECT_LT(e, first + 100);
  }
  ListEntry* next = ListEntryAllocate();
  // The new block may lie at a lower or a higher address than the first, so both sides are
  // accepted.
  EXPECT_TRUE(next < first || next >= first + 100);
  List* a = ListCreate();
  ListDestroy(a, nullptr);
  EXPECT_EQ(ListCreate(), a);  // a released list is the next one handed out
  EXPECT_EQ(ListEntryBlockAllocate(0), nullptr);
  ListBlockAllocate(0);
  EXPECT_EQ(Listbailout(), 1);
}

TEST_F(PrintLists, RandomOperationsMatchAPlainModel) {
  // The fixed seed gives the same sequence on every run, so a failing step can be reproduced.
  std::mt19937 rng(142);
  List* list = ListCreate();
  std::vector<uintptr_t> model;
  ListEntry* cursor = nullptr;  // the model's cursor is an index; -1 for none
  long cursorIndex = -1;
  auto entryAt = [&](long index) {
    ListEntry* e = list->head;
    for (long k = 0; k < index; ++k)
      e = e->next;
    return e;
  };
  uintptr_t next = 1;
  for (int step = 0; step < 4000; ++step) {
    // An operation whose condition does not hold, such as a removal without a cursor, changes
    // nothing, but the checks at the end of the step still run.
    const int op = static_cast<int>(rng() % 5);
    if (op == 0) {
      ASSERT_EQ(ListAppendEntry(list, Item(next)), 1);
      model.push_back(next++);
    } else if (op == 1) {
      // Add after the cursor (at the front without one); the cursor moves to the new entry.
      ASSERT_EQ(ListAddEntry(list, &cursor, Item(next)), 1);
      // With no cursor, -1 + 1 inserts at index 0; with the cursor at 2 the value lands at index
      // 3, and the increment then points there.
      model.insert(model.begin() + (cursorIndex + 1), next++);
      ++cursorIndex;
    } else if (op == 2 && !model.empty()) {
      cursorIndex = static_cast<long>(rng() % model.size());
      cursor = entryAt(cursorIndex);
    } else if (op == 3 && cursor != nullptr) {
      void* item = ListRemoveEntry(list, &cursor);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(item), model[static_cast<size_t>(cursorIndex)]);
      // Erasing slides the successor into the same index, matching the list cursor's move to the
      // next entry, so the index changes only when the last item went and the cursor became null.
      model.erase(model.begin() + cursorIndex);
      if (cursor == nullptr) cursorIndex = -1;
    } else if (op == 4 && rng() % 50 == 0) {
      // Reached about once in 250 steps. The cursor has to be dropped too, since its entry went
      // back to the pool with the list.
      ASSERT_EQ(ListDestroy(list, nullptr), 1);
      list = ListCreate();
      model.clear();
      cursor = nullptr;
      cursorIndex = -1;
    }
    ASSERT_EQ(Items(list), model);
    ExpectWellFormed(list);
    if (cursor != nullptr) {
      // Compares entry addresses, not items, so the cursor must be the very node at that position.
      ASSERT_EQ(cursor, entryAt(cursorIndex));
    }
  }
  ListDestroy(list, nullptr);
}

}  // namespace
}  // namespace print_lists_test
