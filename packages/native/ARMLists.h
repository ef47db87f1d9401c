// The container classes that ARM drivers use (dynamic arrays, lists of pointers, their iterators and
// the collector-safe lists), answered by glue that works on the ARM-side objects in ARM memory with
// element blocks from the ARM heap. No host object stands behind them.
//
//   CDynamicArray (24 bytes): +0 size, +4 element size, +8 chunk, +12 allocated, +16 block,
//                             +20 the head of the iterator ring
//   CList, TGCSafeList: a CDynamicArray of 4-byte items with chunk 4; TGCSafeSortedList adds +24
//                       the item comparer
//   CArrayIterator, CListIterator (28 bytes): +0 array, +4 current, +8 low, +12 high, +16 direction
//                                             byte (1 forward), +20 next, +24 previous
//
// Everything ARM memory holds is checked as it is read: a range past the size is cut to the size, a
// block whose byte size passes 32 bits is refused with -10007, and a walk of an iterator ring that
// never comes back to its head stops after a bound.
#pragma once

#include <cstdint>

inline constexpr long kARMListNoMemory = -10007;
inline constexpr long kARMListItemNotFound = -14008;

// Registers the glue of the container classes by their ROM functions' names (once; later calls do
// nothing).
void InstallARMLists();
