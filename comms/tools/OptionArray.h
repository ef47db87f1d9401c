// Option arrays and their iterators. An array keeps its options back to back in one exactly-sized
// block with no index, so that one shared-memory copy carries a whole request to a tool in another task;
// iterators walk an index range of it and are kept valid as options are inserted and removed.
//
// Invariants: the first `PackedSize()` bytes of the block hold exactly `fCount` well-formed options
// (each header and its padded data inside the block); every attached iterator's current option is an
// option of the block or none: after any change of the block, the option at its current index. A block that
// comes from another task (a shadow copy, a sub-array option) is checked against both before anything is
// built from it.
#pragma once

#include "base/Memory.h"
#include "comms/tools/Option.h"
#include "kernel/UserObjects.h"

class TOptionIterator;

class TOptionArray {
 public:
  TOptionArray() = default;
  // Detaches every attached iterator, frees the block and destroys the shared memory object.
  ~TOptionArray();
  TOptionArray(const TOptionArray&) = delete;
  TOptionArray& operator=(const TOptionArray&) = delete;

  // An empty block, when there is none yet.
  long Init();
  // A block of `size` bytes (the block resized when there is one); the count is unchanged, and a block
  // that holds options never shrinks below them.
  long Init(unsigned long size);
  // A copy of the option's inner array; -10033 when its count and lengths do not fit its length.
  long Init(const TSubArrayOption* option);
  // A shadow: a copy of the packed options in another task's shared memory object, which `ShadowCopyBack`
  // later writes back into. -10033 when the count or a length runs past the object's contents.
  long Init(unsigned long sharedMemId, long count);
  // Replaces the block with a copy of a shared memory object's contents holding `count` options. The
  // kernel's error, or -10033 (nothing changed) when the options do not lie inside the contents.
  long CopyFromShared(unsigned long sharedMemId, long count);

  long GetArrayCount() const { return fCount; }
  bool IsEmpty() const { return fCount == 0; }
  // The bytes the options occupy.
  unsigned long PackedSize() const { return OffsetOf(fCount); }
  const char* Block() const { return fBlock; }

  // The option at the index (an index below 1 gives the first); none at or beyond the count.
  TOption* OptionAt(long index);
  // Copies the header and at most `destination->fLength` data bytes of the option at the index; the
  // destination's length becomes the bytes copied. 0, -7 when the data was cut, -6 without such option.
  long CopyOptionAt(long index, TOption* destination);

  // Inserts a copy of the option; an index past the end appends. 0 or the memory error, the array
  // unchanged on an error.
  long InsertOptionAt(long index, const TOption* option);
  // As `InsertOptionAt`, the last `dataSize` bytes of the data taken from `data` and the header and
  // fixed part (length - dataSize bytes of data) from the option.
  long InsertVarOptionAt(long index, const TOption* option, const void* data, unsigned long dataSize);
  // A 'suba' option holding the inner array.
  long InsertSubArrayAt(long index, const TOptionArray* inner);
  // Appends the other array's options (iterators keep their indexes).
  long Merge(const TOptionArray* other);
  // Removes the option at the index; nothing at or beyond the count or below 0. Should the block not
  // shrink, the option is still removed and the memory error answered.
  long RemoveOptionAt(long index);
  long RemoveAllOptions();
  // Clears every option's status and processed bit, then unshares.
  long Reset();

  // Exposes the block to other tasks through a shared memory object (once).
  long MakeShared(unsigned long permissions);
  // Destroys the shared memory object; every change calls it first, since the block may move.
  long UnShare();
  bool IsShared() const { return fShared; }
  bool IsShadow() const { return fShadow; }
  unsigned long SharedMemId() const { return fSharedMem.GetId(); }
  // Copies the packed options into another task's shared memory object at offset 0.
  long CopyToShared(unsigned long sharedMemId);
  // A shadow writes its options back into the object it was copied from; 0 for any other array.
  long ShadowCopyBack();

  // Whether `size` bytes at `block` hold `count` options, each header and padded data inside them;
  // the bytes they take in `*used`.
  static bool ValidPackedOptions(const void* block, unsigned long size, long count, unsigned long* used);

 private:
  friend class TOptionIterator;

  // The offset of the option at the index, stepping from the block's start.
  unsigned long OffsetOf(long index) const;
  long InsertPacked(long index, const TOption* option, const void* tail, unsigned long tailSize);
  // Takes a validated copy of `used` bytes holding `count` options as the block.
  void Adopt(char* block, long count);
  void AdjustIteratorsForInsert(long index);
  void AdjustIteratorsForRemove(long index);
  // Looks every iterator's current option up again after the block moved.
  void RefreshIterators();
  template <typename Visit>
  void ForEachIterator(Visit visit);

  long fCount = 0;
  char* fBlock = nullptr;
  TOptionIterator* fIterators = nullptr;
  TUSharedMem fSharedMem;
  bool fShared = false;
  bool fShadow = false;
};

class TOptionIterator {
 public:
  // Detached: no array, indexes -1, a ring of itself.
  TOptionIterator() = default;
  explicit TOptionIterator(TOptionArray* array);
  TOptionIterator(TOptionArray* array, long first, long last);
  // Unlinks itself from its ring.
  ~TOptionIterator();
  TOptionIterator(const TOptionIterator&) = delete;
  TOptionIterator& operator=(const TOptionIterator&) = delete;

  // Joins the array's ring as its head (leaving any earlier ring) and sets the bounds.
  void Init(TOptionArray* array, long first, long last);
  // Bounds on a count n: none when n < 1; otherwise last clamped into 0..n-1, first into 0..last, and
  // the current index the first.
  void InitBounds(long first, long last);
  void ResetBounds();

  void Reset();
  long FirstIndex();
  TOption* FirstOption();
  long NextIndex();
  TOption* NextOption();
  void Advance() { NextIndex(); }
  bool More() const { return fArray != nullptr && fCurrentIndex != -1; }
  long CurrentIndex() const { return fArray != nullptr ? fCurrentIndex : -1; }
  TOption* CurrentOption() const { return fArray != nullptr ? fCurrentOption : nullptr; }
  long FirstBound() const { return fFirstIndex; }
  long LastBound() const { return fLastIndex; }
  TOptionArray* Array() const { return fArray; }

  // From the first index to the last, the first option whose whole label word equals `label`, which
  // becomes the current one; none (and no current option) when there is none.
  TOption* FindOption(unsigned long label);

  // The adjustment after an insert or a removal at the index, applied to this iterator and each of its
  // predecessors in the ring up to the array's ring head (the array's own changes adjust the whole ring).
  void InsertOptionAt(long index);
  void RemoveOptionAt(long index);
  // Detaches every iterator of the ring.
  void DeleteArray();

 private:
  friend class TOptionArray;

  // The current index set to the first; the current option is the option there, or, with the handheld
  // ROM's behaviour, the array's first option whatever the first index.
  void StartAtFirst();
  void AdjustForInsert(long index);
  void AdjustForRemove(long index);
  void Relookup();
  void Unlink();

  TOptionArray* fArray = nullptr;
  long fCurrentIndex = -1;
  long fFirstIndex = -1;
  long fLastIndex = -1;
  TOption* fCurrentOption = nullptr;
  TOptionIterator* fNext = this;
  TOptionIterator* fPrev = this;
};
