// The container classes of ARM drivers, on their ARM-side layouts (see ARMLists.h). A failing access
// reads as 0 and writes nothing; nothing here throws.
#include "packages/native/ARMLists.h"

#include <algorithm>
#include <cstdint>

#include "packages/native/ARMAddressSpace.h"
#include "packages/native/GlueHelpers.h"
#include "packages/native/GlueTables.h"
#include "packages/native/NativeCalls.h"

namespace arm_lists {

using glue_helpers::Constructed;

// Byte offsets into the ARM-side objects. The ARM code addresses the same fields, so these numbers
// are a fixed layout and can't be reordered for the host's convenience. The first six fields are
// common to all the arrays and lists here, which is why one set of functions serves them all.
constexpr unsigned int kArraySize = 0, kArrayElementSize = 4, kArrayChunk = 8, kArrayAllocated = 12,
                       kArrayBlock = 16, kArrayIterators = 20, kSortedComparer = 24;
constexpr unsigned int kIteratorArray = 0, kIteratorCurrent = 4, kIteratorLow = 8, kIteratorHigh = 12,
                       kIteratorDirection = 16, kIteratorNext = 20, kIteratorPrevious = 24;
// The most iterators a ring walk visits: ARM memory can make a ring that never returns to its head.
constexpr int kRingWalkBound = 4096;

// An ARM object seen through its address. Nothing is cached: every Get goes back to ARM memory, so
// a value read before a call that may change the object, such as SetArraySize, has to be read
// again afterwards.
struct Object {
  ARMTrapContext& trap;
  unsigned int address;

  // Because a failing read gives 0, an array at a bad address looks like one of size 0 and the
  // index checks of the callers turn it away.
  unsigned int Get(unsigned int offset) const {
    unsigned int value = 0;
    if (!trap.Read32(address + offset, &value)) return 0;
    return value;
  }
  // Indexes use -1 for "none", stored as 0xFFFFFFFF, so index fields must be read signed for the
  // comparisons to work.
  int32_t GetInt(unsigned int offset) const { return static_cast<int32_t>(Get(offset)); }
  void Set(unsigned int offset, unsigned int value) const { trap.Write32(address + offset, value); }
};

// Byte copies through ARM memory, backward when the destination overlaps above the source.
void MoveBytes(ARMTrapContext& trap, unsigned int destination, unsigned int source, uint64_t count) {
  // The copy goes byte by byte through the trap, since source and destination are ARM addresses
  // and not host pointers.
  auto one = [&](uint64_t k) {
    unsigned char c = 0;
    trap.Read8(source + static_cast<unsigned int>(k), &c);
    trap.Write8(destination + static_cast<unsigned int>(k), c);
  };
  // Moving 8 bytes from 100 to 104 must start at the last byte: going forward, byte 104 would be
  // overwritten with byte 100 before it had been copied to 108. The sum is made in 64 bits, so it
  // doesn't wrap at the top of the ARM address space.
  if (destination > source && destination < source + count)
    for (uint64_t k = count; k-- > 0;)
      one(k);
  else
    for (uint64_t k = 0; k < count; ++k)
      one(k);
}

// Makes the block fit n elements and leaves the size field alone, which callers set themselves. On
// failure the old block and the allocated count are untouched. The block may move, so a caller
// must read its address again afterwards.
long SetArraySize(ARMTrapContext& trap, unsigned int array, int64_t n) {
  Object a{trap, array};
  unsigned int block = a.Get(kArrayBlock);
  // Emptying the array gives its block back at once; the next insertion starts from no block.
  if (n <= 0) {
    if (block != 0) ARMFree(block);
    a.Set(kArrayBlock, 0);
    a.Set(kArrayAllocated, 0);
    return 0;
  }
  int64_t allocated = a.GetInt(kArrayAllocated);
  int64_t chunk = a.GetInt(kArrayChunk);
  // A block with less than one chunk to spare is kept, so adding and removing around the same size
  // does not reallocate each time.
  if (allocated >= n && allocated - n < chunk) return 0;
  // Rounds up to whole chunks, going one chunk further when n is already a multiple. With chunk 4,
  // n = 5 gives 8 and n = 4 also gives 8. Shrinking from 8 to 4 therefore changes nothing, while
  // shrinking to 3 gives 4. A chunk of 0 or less means an exact fit.
  int64_t wanted = chunk <= 0 ? n : ((n + chunk) / chunk) * chunk;
  if (wanted == allocated) return 0;
  uint64_t elementSize = a.Get(kArrayElementSize);
  uint64_t bytes = static_cast<uint64_t>(wanted) * elementSize;
  // The product is made in 64 bits, so a size past the 32-bit ARM address range is seen here
  // instead of wrapping to a small allocation.
  if (wanted > INT32_MAX || bytes > 0xFFFFFFFFu) return kARMListNoMemory;
  unsigned int fresh = ARMAlloc(static_cast<unsigned int>(bytes), false);
  // Elements of size 0 ask for 0 bytes, and an answer of 0 is then not a failure.
  if (fresh == 0 && bytes != 0) return kARMListNoMemory;
  if (block != 0) {
    uint64_t old = static_cast<uint64_t>(std::max<int64_t>(allocated, 0)) * elementSize;
    // Copies the smaller of the two block sizes, as the new block may be shorter than the old one.
    MoveBytes(trap, fresh, block, std::min(old, bytes));
    ARMFree(block);
  }
  a.Set(kArrayBlock, fresh);
  a.Set(kArrayAllocated, static_cast<unsigned int>(wanted));
  return 0;
}

// Calls visit(iterator) for every iterator of the array's ring, from the head through the previous
// links, at most `kRingWalkBound` of them.
template <typename Visit>
void ForEachIterator(ARMTrapContext& trap, unsigned int array, Visit visit) {
  // The head is remembered to recognise the end of the circle. The previous link is read after the
  // visit, so a visitor must not change it.
  unsigned int head = Object{trap, array}.Get(kArrayIterators);
  unsigned int iterator = head;
  for (int steps = 0; iterator != 0 && steps < kRingWalkBound; ++steps) {
    visit(iterator);
    iterator = Object{trap, iterator}.Get(kIteratorPrevious);
    if (iterator == head) break;
  }
}

// Keeps live iterators on their elements after an insertion (delta above 0) or a removal (delta
// below 0) at index. Iterators hold plain indexes, so without this a walk would skip or repeat
// elements when the array changes under it.
void AdjustIterators(ARMTrapContext& trap, unsigned int array, int32_t index, int32_t delta) {
  bool insertion = delta > 0;
  ForEachIterator(trap, array, [&](unsigned int address) {
    Object it{trap, address};
    int32_t low = it.GetInt(kIteratorLow), high = it.GetInt(kIteratorHigh),
            current = it.GetInt(kIteratorCurrent);
    unsigned char direction = 0;
    trap.Read8(address + kIteratorDirection, &direction);
    // An insertion at the low bound pushes the bound up, so the new elements stay outside the
    // walk. A removal at the low bound leaves it where it is, on the element that moved down.
    if (insertion ? low >= index : low > index) it.Set(kIteratorLow, static_cast<unsigned int>(low + delta));
    // An element appended at the end is outside existing walks: with 5 elements high is 4, and an
    // insertion at 5 does not move it.
    if (high >= index) it.Set(kIteratorHigh, static_cast<unsigned int>(high + delta));
    // Removing one element at 2 while a forward iterator stands on 2 sets current to 1, so the
    // next step gives 2, where the following element now is. A backward iterator stays at 2 and
    // goes on to 1, which did not move.
    if (direction != 0 ? current >= index : current > index)
      it.Set(kIteratorCurrent, static_cast<unsigned int>(current + delta));
  });
}

// Copies count elements from ARM memory at source into the array. The order matters: grow the
// block, open the gap, fill it, then set the size and shift the iterators. If growing fails, the
// array is unchanged.
long InsertElementsBefore(ARMTrapContext& trap, unsigned int array, int32_t index, unsigned int source,
                          int32_t count) {
  if (count < 1) return 0;
  Object a{trap, array};
  int32_t size = std::max(a.GetInt(kArraySize), 0);
  // Any index outside 0 to size means append, so -1 adds at the end.
  if (index > size || index < 0) index = size;
  int64_t newSize = int64_t{size} + count;
  if (newSize > INT32_MAX) return kARMListNoMemory;
  if (long error = SetArraySize(trap, array, newSize); error != 0) return error;
  uint64_t elementSize = a.Get(kArrayElementSize);
  // Read only now, because SetArraySize may have put the elements in another block.
  unsigned int block = a.Get(kArrayBlock);
  unsigned int at = block + static_cast<unsigned int>(index * elementSize);
  if (index < size)
    MoveBytes(trap, at + static_cast<unsigned int>(count * elementSize), at,
              static_cast<uint64_t>(size - index) * elementSize);
  MoveBytes(trap, at, source, static_cast<uint64_t>(count) * elementSize);
  a.Set(kArraySize, static_cast<unsigned int>(newSize));
  AdjustIterators(trap, array, index, count);
  return 0;
}

// Closes the gap before shrinking, since a smaller block receives only the bytes that fit in it. A
// count below 1 or an index outside the array removes nothing and still answers 0.
long RemoveElementsAt(ARMTrapContext& trap, unsigned int array, int32_t index, int32_t count) {
  Object a{trap, array};
  int32_t size = a.GetInt(kArraySize);
  if (count < 1 || size <= 0) return 0;
  // A range past the size is cut to the elements there are.
  if (index < 0 || index >= size) return 0;
  // With 5 elements, index 3 and count 10, this leaves a count of 2.
  count = std::min(count, size - index);
  uint64_t elementSize = a.Get(kArrayElementSize);
  unsigned int block = a.Get(kArrayBlock);
  unsigned int at = block + static_cast<unsigned int>(index * elementSize);
  MoveBytes(trap, at, at + static_cast<unsigned int>(count * elementSize),
            static_cast<uint64_t>(size - index - count) * elementSize);
  if (long error = SetArraySize(trap, array, size - count); error != 0) return error;
  a.Set(kArraySize, static_cast<unsigned int>(size - count));
  AdjustIterators(trap, array, index, -count);
  return 0;
}

// Leaves the array without a block; the first insertion allocates it.
void InitArray(ARMTrapContext& trap, unsigned int self, unsigned int elementSize, unsigned int chunk) {
  Object a{trap, self};
  a.Set(kArraySize, 0);
  a.Set(kArrayElementSize, elementSize);
  a.Set(kArrayChunk, chunk);
  a.Set(kArrayAllocated, 0);
  a.Set(kArrayBlock, 0);
  a.Set(kArrayIterators, 0);
}

// Argument 1 is the element size and argument 2 the chunk. A zero object address is answered as it
// is, with nothing written.
bool DynamicArrayConstructor(void*, ARMTrapContext& trap) {
  unsigned int self = Constructed(trap, 24);
  if (self != 0) InitArray(trap, self, trap.Arg(1), trap.Arg(2));
  trap.Return(self);
  return true;
}
bool ListConstructor(void*, ARMTrapContext& trap) {
  unsigned int self = Constructed(trap, 24);
  if (self != 0) InitArray(trap, self, 4, 4);
  trap.Return(self);
  return true;
}
// Four bytes longer than a plain list, for the comparer kept behind the common fields.
bool SortedListConstructor(void*, ARMTrapContext& trap) {
  unsigned int self = Constructed(trap, 28);
  if (self != 0) {
    InitArray(trap, self, 4, 4);
    Object{trap, self}.Set(kSortedComparer, trap.Arg(1));
  }
  trap.Return(self);
  return true;
}
// Serves arrays and lists alike. Bit 0 of argument 1 says whether the object's own memory is freed
// too.
bool ArrayDestructor(void*, ARMTrapContext& trap) {
  unsigned int self = trap.Arg(0);
  if (self != 0) {
    // Iterators may outlive the array. With their array field at 0, Advance answers -1 and their
    // destructor leaves the ring alone, so neither touches the freed array.
    ForEachIterator(trap, self, [&](unsigned int it) { Object{trap, it}.Set(kIteratorArray, 0); });
    Object a{trap, self};
    a.Set(kArrayIterators, 0);
    if (unsigned int block = a.Get(kArrayBlock); block != 0) ARMFree(block);
    a.Set(kArrayBlock, 0);
    if ((trap.Arg(1) & 1) != 0) ARMFree(self);
  }
  trap.Return(0);
  return true;
}
// The answer points into the element block, so it holds only until an insertion or removal moves
// the block or the elements.
bool SafeElementPtrAt(void*, ARMTrapContext& trap) {
  Object a{trap, trap.Arg(0)};
  int32_t index = static_cast<int32_t>(trap.Arg(1));
  if (index < 0 || index >= a.GetInt(kArraySize)) {
    trap.Return(0);
    return true;
  }
  trap.Return(a.Get(kArrayBlock) + a.Get(kArrayElementSize) * static_cast<unsigned int>(index));
  return true;
}
bool InsertElements(void*, ARMTrapContext& trap) {
  trap.Return(static_cast<unsigned int>(InsertElementsBefore(
      trap, trap.Arg(0), static_cast<int32_t>(trap.Arg(1)), trap.Arg(2), static_cast<int32_t>(trap.Arg(3)))));
  return true;
}
bool RemoveElements(void*, ARMTrapContext& trap) {
  trap.Return(static_cast<unsigned int>(RemoveElementsAt(trap, trap.Arg(0), static_cast<int32_t>(trap.Arg(1)),
                                                         static_cast<int32_t>(trap.Arg(2)))));
  return true;
}

// The item at an index of a list, or 0 out of range.
unsigned int ItemAt(ARMTrapContext& trap, unsigned int list, int32_t index) {
  Object a{trap, list};
  // An item that is itself 0 can't be told from an index out of range by the answer alone.
  if (index < 0 || index >= a.GetInt(kArraySize)) return 0;
  unsigned int item = 0;
  trap.Read32(a.Get(kArrayBlock) + a.Get(kArrayElementSize) * static_cast<unsigned int>(index), &item);
  return item;
}
// Compares the item words, not what they point at, and answers the first match, or -1 when there
// is none.
int32_t IdentityIndex(ARMTrapContext& trap, unsigned int list, unsigned int item) {
  int32_t size = Object{trap, list}.GetInt(kArraySize);
  for (int32_t i = 0; i < size; ++i)
    if (ItemAt(trap, list, i) == item) return i;
  return -1;
}
bool ListAt(void*, ARMTrapContext& trap) {
  trap.Return(ItemAt(trap, trap.Arg(0), static_cast<int32_t>(trap.Arg(1))));
  return true;
}
bool ListInsertAt(void*, ARMTrapContext& trap) {
  // InsertElementsBefore copies from ARM memory, but the item arrives as an argument value, so it
  // is put in a temporary ARM cell first.
  unsigned int cell = ARMAlloc(4, false);
  if (cell == 0) {
    trap.Return(static_cast<unsigned int>(kARMListNoMemory));
    return true;
  }
  trap.Write32(cell, trap.Arg(2));
  long error = InsertElementsBefore(trap, trap.Arg(0), static_cast<int32_t>(trap.Arg(1)), cell, 1);
  ARMFree(cell);
  trap.Return(static_cast<unsigned int>(error));
  return true;
}
bool ListGetIdentityIndex(void*, ARMTrapContext& trap) {
  trap.Return(static_cast<unsigned int>(IdentityIndex(trap, trap.Arg(0), trap.Arg(1))));
  return true;
}
// Of equal items only the first is removed. A missing one answers -14008.
bool ListRemove(void*, ARMTrapContext& trap) {
  int32_t index = IdentityIndex(trap, trap.Arg(0), trap.Arg(1));
  long error = index < 0 ? kARMListItemNotFound : RemoveElementsAt(trap, trap.Arg(0), index, 1);
  trap.Return(static_cast<unsigned int>(error));
  return true;
}

// Links the new iterator into the array's ring and makes it the head, so that later changes to the
// array reach it through AdjustIterators. Without an array it forms a ring of its own.
bool IteratorConstructor(void*, ARMTrapContext& trap) {
  unsigned int self = Constructed(trap, 28);
  if (self == 0) {
    trap.Return(0);
    return true;
  }
  unsigned int array = trap.Arg(1);
  Object it{trap, self};
  it.Set(kIteratorArray, array);
  if (array != 0) {
    Object a{trap, array};
    unsigned int head = a.Get(kArrayIterators);
    if (head == 0) {
      it.Set(kIteratorNext, self);
      it.Set(kIteratorPrevious, self);
    } else {
      // Just before the head: between the head's previous iterator and the head.
      unsigned int previous = Object{trap, head}.Get(kIteratorPrevious);
      // With head B and previous A, the new C gets next B and previous A, then A's next and B's
      // previous become C. The head's old previous link must be read before it is overwritten.
      it.Set(kIteratorNext, head);
      it.Set(kIteratorPrevious, previous);
      Object{trap, previous}.Set(kIteratorNext, self);
      Object{trap, head}.Set(kIteratorPrevious, self);
    }
    a.Set(kArrayIterators, self);
  } else {
    it.Set(kIteratorNext, self);
    it.Set(kIteratorPrevious, self);
  }
  int32_t size = array != 0 ? Object{trap, array}.GetInt(kArraySize) : 0;
  // Three elements give bounds 0 and 2; an empty array gives -1 for both, so the first step
  // already answers -1.
  int32_t low = size > 0 ? 0 : -1, high = size > 0 ? size - 1 : -1;
  it.Set(kIteratorLow, static_cast<unsigned int>(low));
  it.Set(kIteratorHigh, static_cast<unsigned int>(high));
  trap.Write8(self + kIteratorDirection, 1);
  // The iterator starts on the low element, so a next step without a first step goes to the second
  // one.
  it.Set(kIteratorCurrent, static_cast<unsigned int>(low));
  trap.Return(self);
  return true;
}
bool IteratorDestructor(void*, ARMTrapContext& trap) {
  unsigned int self = trap.Arg(0);
  if (self != 0) {
    Object it{trap, self};
    unsigned int array = it.Get(kIteratorArray);
    unsigned int next = it.Get(kIteratorNext), previous = it.Get(kIteratorPrevious);
    if (array != 0) {
      // Must be decided before the ring is relinked, as it also tells whether the array is left
      // with no iterator at all.
      bool alone = previous == self || previous == 0;
      if (!alone) {
        Object{trap, previous}.Set(kIteratorNext, next);
        if (next != 0) Object{trap, next}.Set(kIteratorPrevious, previous);
      }
      Object a{trap, array};
      // The array must not keep a head that is going away, so the previous iterator takes over.
      if (a.Get(kArrayIterators) == self) a.Set(kArrayIterators, alone ? 0 : previous);
    }
    it.Set(kIteratorArray, 0);
    if ((trap.Arg(1) & 1) != 0) ARMFree(self);
  }
  trap.Return(0);
  return true;
}

// Advances and answers the new current index, -1 when exhausted or detached.
int32_t Advance(ARMTrapContext& trap, unsigned int self, bool first) {
  Object it{trap, self};
  if (it.Get(kIteratorArray) == 0) return -1;
  unsigned char direction = 0;
  trap.Read8(self + kIteratorDirection, &direction);
  int32_t low = it.GetInt(kIteratorLow), high = it.GetInt(kIteratorHigh),
          current = it.GetInt(kIteratorCurrent);
  if (first)
    current = direction != 0 ? low : high;
  else if (direction != 0)
    current = current >= 0 && current < high ? current + 1 : -1;
  else
    current = current > low ? current - 1 : -1;
  it.Set(kIteratorCurrent, static_cast<unsigned int>(current));
  return current;
}
template <bool First>
bool IteratorIndex(void*, ARMTrapContext& trap) {
  trap.Return(static_cast<unsigned int>(Advance(trap, trap.Arg(0), First)));
  return true;
}
// An item of 0 reads the same as the end of the walk. ItemAt checks the index again against the
// size the array has now.
template <bool First>
bool IteratorItem(void*, ARMTrapContext& trap) {
  unsigned int self = trap.Arg(0);
  int32_t current = Advance(trap, self, First);
  unsigned int array = Object{trap, self}.Get(kIteratorArray);
  trap.Return(array == 0 || current < 0 ? 0 : ItemAt(trap, array, current));
  return true;
}
// Takes part in the table so that these calls are answered; it changes nothing in the list.
bool Nothing(void*, ARMTrapContext& trap) {
  trap.Return(0);
  return true;
}

struct Row {
  SHostName name;
  RegisteredGlue glue;
};
// Classes with the same layout share one function, so a change to, say, ArrayDestructor affects
// every list and array class named here.
constexpr Row kListGlue[] = {
    {"CDynamicArray constructor", DynamicArrayConstructor},
    {"CDynamicArray destructor", ArrayDestructor},
    {"CList destructor", ArrayDestructor},
    {"CDynamicArray SafeElementPtrAt", SafeElementPtrAt},
    {"CDynamicArray InsertElementsBefore", InsertElements},
    {"CDynamicArray RemoveElementsAt", RemoveElements},
    {"CList constructor", ListConstructor},
    {"CList At", ListAt},
    {"CList InsertAt", ListInsertAt},
    {"CList GetIdentityIndex", ListGetIdentityIndex},
    {"CList Remove", ListRemove},
    {"CArrayIterator constructor", IteratorConstructor},
    {"CListIterator constructor", IteratorConstructor},
    {"CArrayIterator destructor", IteratorDestructor},
    {"CArrayIterator FirstIndex", IteratorIndex<true>},
    {"CArrayIterator NextIndex", IteratorIndex<false>},
    {"CListIterator FirstItem", IteratorItem<true>},
    {"CListIterator NextItem", IteratorItem<false>},
    {"TGCSafeList constructor", ListConstructor},
    {"TGCSafeSortedList constructor", SortedListConstructor},
    {"TGCSafeList destructor", ArrayDestructor},
    {"TGCSafeSortedList destructor", ArrayDestructor},
    {"TGCSafeList GCMarkItems", Nothing},
    {"TGCSafeList GCUpdateItems", Nothing},
    {"TGCSafeList GCMarkRefs", Nothing},
    {"TGCSafeList GCUpdateRefs", Nothing},
    {"TGCSafeSortedList GCMarkItems", Nothing},
    {"TGCSafeSortedList GCUpdateItems", Nothing},
    {"TGCSafeSortedList GCMarkRefs", Nothing},
    {"TGCSafeSortedList GCUpdateRefs", Nothing},
};

}  // namespace arm_lists

void InstallARMLists() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const arm_lists::Row& row : arm_lists::kListGlue)
    ARMRegisterGlue(row.name, row.glue);
}
