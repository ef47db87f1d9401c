// What the two families of growable arrays (base/DynamicArray.h and base/NArray.h) share: resizing the
// block of elements, the indices of an iterator, which move as the array inserts and removes elements
// so that the iterator stays on its element, and the base comparison of their orderings. Nothing
// outside the two families uses it.
#pragma once

// Makes `block` (null: none yet) hold `capacity` elements of `elementSize` bytes, the size figured in
// 64 bits; `wanted` is the count that the capacity was rounded up from. On success `block` and
// `allocated` take the new values; on failure both stay and the answer is the memory error, except that
// a smaller block that can't be had is no error, since giving memory back is optional.
long ResizeElementBlock(char*& block, long& allocated, long capacity, long wanted, long elementSize);

// Orders two addresses as unsigned numbers: 1, 0 or -1.
int CompareAddresses(const void* a, const void* b);

// An iterator's place in its array: the current index and the bounds of the range it walks.
struct SIteratorIndices {
  // The range in an array of `count` elements, then `Reset`: for an empty array both bounds are -1,
  // else high is clamped to 0..count-1 and low to 0..high.
  void SetRange(long lowBound, long highBound, bool isForward, long count);
  // The current index back to the start: low going forward, high going backward.
  void Reset();
  bool More() const { return current != -1 || beforeFirst; }
  // One step in the direction; past the bound the current index becomes -1.
  void Advance();
  // Moves the indices after `count` elements were inserted before `index`, or removed at it: an index
  // past the change moves by the count, so each stays on its element.
  void InsertElements(long index, long count);
  void RemoveElements(long index, long count);

  long current = -1;  // -1 when finished
  long low = -1;
  long high = -1;
  bool forward = true;
  // Set when a forward iterator's element was removed at the start of the array: its next step is
  // index 0, which a current index of -1 alone cannot say (-1 means finished).
  bool beforeFirst = false;
};
