// The container classes of ARM drivers, reached through their jump-table slots as ARM code reaches
// them, and checked against a model: a plain vector of items and the iterator positions that the
// adjustment rules give.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include "packages/native/ARMAddressSpace.h"
#include "packages/native/ARMLists.h"
#include "packages/native/GlueTables.h"
#include "packages/native/NativeCalls.h"
#include "packages/native/NativeWorld.h"
#include "tests/packages/native/GlueTestFixture.h"

namespace arm_lists_test {

using namespace glue_test_fixture;

// The tests hold each object by its 32-bit ARM address and read its fields at raw offsets. In an
// array, 0 is the item count, 4 and 8 hold the element and chunk sizes, 12 is the allocated
// element count, 16 the block's address and 20 the head of its iterators. In an iterator, 0 is the
// array, and 4, 8 and 12 are the current, low and high index.
class ARMListsTest : public GlueFixture<::testing::Test> {
 protected:
  void SetUp() override {
    InstallARMLists();
    MakeWorld();
  }

  // A failed read is recorded as a test failure and yields 0, so the test goes on.
  unsigned int Word(unsigned int address) {
    unsigned int value = 0;
    EXPECT_TRUE(fWorld->Read32(address, &value));
    return value;
  }
  int Int(unsigned int address) { return static_cast<int>(Word(address)); }
  // Reads the list through its own At call rather than from the block, so the count and the
  // element lookup are both exercised.
  std::vector<unsigned int> Items(unsigned int list) {
    std::vector<unsigned int> items;
    for (int i = 0; i < Int(list); ++i)
      items.push_back(Call("CList At", {list, static_cast<unsigned int>(i)}));
    return items;
  }
};

TEST_F(ARMListsTest, ListsGrowAndShrinkByChunks) {
  // A first argument of 0 makes the constructor allocate the object itself; the result is its
  // address.
  unsigned int list = Call("CList constructor", {0});
  ASSERT_NE(list, 0u);
  EXPECT_EQ(Word(list + 4), 4u);
  EXPECT_EQ(Word(list + 8), 4u);
  EXPECT_EQ(Call("CList InsertAt", {list, 0, 0xA}), 0u);
  EXPECT_EQ(Word(list + 12), 4u);
  // Index 99 is past the end, so these four append. With five items the first chunk of 4 is too
  // small and the allocation becomes 8.
  for (unsigned int item : {0xBu, 0xCu, 0xDu, 0xEu})
    Call("CList InsertAt", {list, 99, item});
  EXPECT_EQ(Word(list + 12), 8u);
  Call("CList Remove", {list, 0xE});
  Call("CList Remove", {list, 0xA});
  EXPECT_EQ(Items(list), (std::vector<unsigned int>{0xB, 0xC, 0xD}));
  // Three items are left, so the allocation is back to one chunk of 4.
  EXPECT_EQ(Word(list + 12), 4u);
  EXPECT_EQ(Call("CList Remove", {list, 0x99}), static_cast<unsigned int>(-14008));
  EXPECT_EQ(Call("CList GetIdentityIndex", {list, 0xD}), 2u);
  EXPECT_EQ(Call("CList GetIdentityIndex", {list, 0x99}), 0xFFFFFFFFu);
  EXPECT_EQ(Call("CList At", {list, 3}), 0u);
  // Elements are 4 bytes wide, so index 1 lies 4 bytes into the block.
  EXPECT_EQ(Call("CDynamicArray SafeElementPtrAt", {list, 1}), Word(list + 16) + 4);
  EXPECT_EQ(Call("CDynamicArray SafeElementPtrAt", {list, 0xFFFFFFFF}), 0u);
  // Inserting past the end appends.
  Call("CList InsertAt", {list, 10, 0xF});
  EXPECT_EQ(Call("CList At", {list, 3}), 0xFu);
  // The last item gone, the block is freed.
  for (unsigned int item : {0xBu, 0xCu, 0xDu, 0xFu})
    EXPECT_EQ(Call("CList Remove", {list, item}), 0u);
  EXPECT_EQ(Word(list + 16), 0u);
  EXPECT_EQ(Word(list + 12), 0u);
  // The argument 1 makes the destructor free the object too, which is why the heap then reports no
  // block at that address.
  Call("CList destructor", {list, 1});
  EXPECT_EQ(ARMSharedHeap().BlockSize(list), 0u);
}

TEST_F(ARMListsTest, IteratorsOnEmptyAndDestroyedLists) {
  unsigned int list = Call("TGCSafeList constructor", {0});
  // This iterator is made while the list is empty, so it has no first index: -1, and item 0.
  unsigned int it = Call("CListIterator constructor", {0, list});
  EXPECT_EQ(Call("CArrayIterator FirstIndex", {it}), 0xFFFFFFFFu);
  EXPECT_EQ(Call("CListIterator FirstItem", {it}), 0u);
  Call("CList InsertAt", {list, 0, 0x77});
  Call("CList InsertAt", {list, 1, 0x88});
  unsigned int second = Call("CArrayIterator constructor", {0, list});
  EXPECT_EQ(Word(list + 20), second);
  EXPECT_EQ(Word(second + 20), it);  // linked before the old head
  EXPECT_EQ(Call("CListIterator FirstItem", {second}), 0x77u);
  EXPECT_EQ(Call("CListIterator NextItem", {second}), 0x88u);
  EXPECT_EQ(Call("CListIterator NextItem", {second}), 0u);
  // Having run off the end, the iterator stays at -1 instead of starting over.
  EXPECT_EQ(Call("CArrayIterator NextIndex", {second}), 0xFFFFFFFFu);
  // The list goes before its iterators. They must still answer as if empty, and their own
  // destructors must work without it.
  Call("TGCSafeList destructor", {list, 1});
  EXPECT_EQ(Call("CArrayIterator FirstIndex", {second}), 0xFFFFFFFFu);
  EXPECT_EQ(Call("CListIterator FirstItem", {it}), 0u);
  Call("CArrayIterator destructor", {second, 1});
  Call("CArrayIterator destructor", {it, 1});
  unsigned int sorted = Call("TGCSafeSortedList constructor", {0, 0x1234});
  EXPECT_EQ(Word(sorted + 24), 0x1234u);
  EXPECT_EQ(Call("TGCSafeSortedList GCMarkItems", {sorted}), 0u);
  Call("TGCSafeSortedList destructor", {sorted, 1});
}

TEST_F(ARMListsTest, ARMMemoryIsNotTrusted) {
  // A range past the size is cut to it.
  unsigned int array = Call("CDynamicArray constructor", {0, 2, 3});
  unsigned int source = ARMAlloc(16, true);
  for (unsigned int k = 0; k < 8; ++k)
    fWorld->Write8(source + k, static_cast<unsigned char>(k + 1));
  EXPECT_EQ(Call("CDynamicArray InsertElementsBefore", {array, 0, source, 4}), 0u);
  // Only two elements follow index 2, so 1000 is cut to 2. Bytes 1 to 4 remain, and read as one
  // big-endian word they give 0x01020304.
  EXPECT_EQ(Call("CDynamicArray RemoveElementsAt", {array, 2, 1000}), 0u);
  EXPECT_EQ(Int(array), 2);
  EXPECT_EQ(Word(Word(array + 16)), 0x01020304u);
  EXPECT_EQ(Call("CDynamicArray RemoveElementsAt", {array, 5, 1}), 0u);
  EXPECT_EQ(Call("CDynamicArray RemoveElementsAt", {array, 0xFFFFFFFF, 1}), 0u);
  EXPECT_EQ(Int(array), 2);
  // A block whose bytes pass 32 bits: -10007, the array as it was.
  unsigned int huge = Call("CDynamicArray constructor", {0, 0x40000000, 1});
  EXPECT_EQ(Call("CDynamicArray InsertElementsBefore", {huge, 0, source, 8}),
            static_cast<unsigned int>(-10007));
  EXPECT_EQ(Int(huge), 0);
  EXPECT_EQ(Word(huge + 16), 0u);
  // A ring that never returns to its head: the adjustment stops.
  unsigned int it = Call("CArrayIterator constructor", {0, array});
  unsigned int loop = ARMAlloc(28, true);
  // The fake iterator names the same array and links to itself at offset 24. A walk that enters it
  // from the real iterator never gets back to the head.
  fWorld->Write32(loop, array);
  fWorld->Write32(loop + 24, loop);
  fWorld->Write32(it + 24, loop);
  EXPECT_EQ(Call("CDynamicArray InsertElementsBefore", {array, 0, source, 1}), 0u);
  EXPECT_EQ(Int(array), 3);
  EXPECT_EQ(Call("CDynamicArray destructor", {array, 1}), 0u);
  Call("CDynamicArray destructor", {huge, 1});
  // The links are still bent, so both iterators are freed as plain memory and no destructor tries
  // to unlink them.
  ARMFree(loop);
  ARMFree(it);
  ARMFree(source);
}

// The model's iterator: the positions the adjustment rules predict.
struct ModelIterator {
  unsigned int address;
  int current, low, high;
  bool forward;
};

// Index is where the edit happened and delta the items added, or minus those removed. With low 0,
// current 0 and high 2, an insert at 0 gives 1, 1 and 3, so the same items stay covered. Removing
// one item at index 1 while current is 1 moves a forward iterator back to 0, so its next step
// lands on the item that slid into place. Positions of -1 never move, since index is not negative.
void Adjust(std::vector<ModelIterator>& iterators, int index, int delta) {
  for (ModelIterator& it : iterators) {
    if (delta > 0 ? it.low >= index : it.low > index) it.low += delta;
    if (it.high >= index) it.high += delta;
    if (it.forward ? it.current >= index : it.current > index) it.current += delta;
  }
}

TEST_F(ARMListsTest, RandomEditsAgreeWithTheModel) {
  for (unsigned int seed = 1; seed <= 20; ++seed) {
    // A fixed seed gives the same sequence on every run, so the seed and step in a failure message
    // are enough to repeat it.
    std::mt19937 random(seed);
    unsigned int list = Call("CList constructor", {0});
    std::vector<unsigned int> model;
    std::vector<ModelIterator> iterators;
    unsigned int next = 1;
    for (int step = 0; step < 300; ++step) {
      switch (random() % 6) {
        case 0:
        case 1:
        case 2: {
          // The index may pass the end by up to 2. The model clamps it as the list does: with 3
          // items, index 5 becomes 3.
          int index = static_cast<int>(random() % (model.size() + 3));
          unsigned int item = next++;
          ASSERT_EQ(Call("CList InsertAt", {list, static_cast<unsigned int>(index), item}), 0u);
          int at = std::min<int>(index, static_cast<int>(model.size()));
          model.insert(model.begin() + at, item);
          Adjust(iterators, at, 1);
          break;
        }
        case 3: {
          if (model.empty()) break;
          int index = static_cast<int>(random() % (model.size() + 2));
          int count = static_cast<int>(random() % 4);
          Call("CDynamicArray RemoveElementsAt",
               {list, static_cast<unsigned int>(index), static_cast<unsigned int>(count)});
          // A count of 0 or an index past the last item must change nothing, in the items or in
          // the iterators.
          if (count >= 1 && index < static_cast<int>(model.size())) {
            // Iterators move by the count really removed: 5 items, index 4 and count 3 remove one,
            // so delta is -1.
            count = std::min(count, static_cast<int>(model.size()) - index);
            model.erase(model.begin() + index, model.begin() + index + count);
            Adjust(iterators, index, -count);
          }
          break;
        }
        case 4: {
          // At most four iterators live at once. Destroying a random one unlinks from different
          // places in the ring.
          if (iterators.size() >= 4) {
            size_t k = random() % iterators.size();
            Call("CArrayIterator destructor", {iterators[k].address, 1});
            iterators.erase(iterators.begin() + static_cast<long>(k));
            break;
          }
          unsigned int it = Call("CListIterator constructor", {0, list});
          int size = static_cast<int>(model.size());
          iterators.push_back({it, size > 0 ? 0 : -1, size > 0 ? 0 : -1, size > 0 ? size - 1 : -1, true});
          break;
        }
        default: {
          if (iterators.empty()) break;
          ModelIterator& it = iterators[random() % iterators.size()];
          unsigned int index = Call("CArrayIterator NextIndex", {it.address});
          // Current can be below -1 here, as when three items are removed at 0 while it was 1,
          // giving -2. The step then yields -1, as it does at the high bound.
          it.current = it.current >= 0 && it.current < it.high ? it.current + 1 : -1;
          ASSERT_EQ(static_cast<int>(index), it.current) << "seed " << seed << " step " << step;
          break;
        }
      }
      ASSERT_EQ(Items(list), model) << "seed " << seed << " step " << step;
      for (const ModelIterator& it : iterators) {
        ASSERT_EQ(Int(it.address + 4), it.current) << "seed " << seed << " step " << step;
        ASSERT_EQ(Int(it.address + 8), it.low) << "seed " << seed << " step " << step;
        ASSERT_EQ(Int(it.address + 12), it.high) << "seed " << seed << " step " << step;
      }
    }
    Call("CList destructor", {list, 1});
    for (const ModelIterator& it : iterators) {
      // Destroying the list clears each iterator's array field, so the destructor that follows has
      // no list to unlink from.
      EXPECT_EQ(Word(it.address), 0u);
      Call("CArrayIterator destructor", {it.address, 1});
    }
  }
}

}  // namespace arm_lists_test
