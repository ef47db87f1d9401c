// Option arrays and iterators. Every change of the block unshares it first (the block may move) and
// then brings each attached iterator's current option up to date, so that no iterator keeps an address
// into a block that moved or went.
#include "comms/tools/OptionArray.h"

#include <cstdint>
#include <cstring>

#include "base/BaseErrors.h"
#include "base/RomBugs.h"
#include "comms/tools/CommErrors.h"
#include "kernel/host/KernelErrors.h"

// ----- TOptionArray -----

TOptionArray::~TOptionArray() {
  // Iterators may outlive the array, so they are detached before the block they point into is
  // freed.
  if (fIterators != nullptr) fIterators->DeleteArray();
  fIterators = nullptr;
  DisposPtr(fBlock);
}

long TOptionArray::Init() {
  if (fBlock != nullptr) return 0;
  fBlock = NewPtr(0);
  return fBlock != nullptr ? 0 : FailedMemoryError();
}

long TOptionArray::Init(unsigned long size) {
  unsigned long used = PackedSize();
  // Raised to what the options take, so that a small request cannot cut them: asking for 100 with
  // 160 in use keeps 160.
  if (size < used) size = used;
  char* block = fBlock != nullptr ? ReallocPtr(fBlock, size) : NewPtr(size);
  if (block == nullptr) return FailedMemoryError();
  fBlock = block;
  RefreshIterators();
  return 0;
}

// Walks the options by their own lengths. `used` is written only on success and may be below
// `size`: bytes after the last option are allowed, and the caller decides what to do with them.
bool TOptionArray::ValidPackedOptions(const void* block, unsigned long size, long count,
                                      unsigned long* used) {
  if (count < 0) return false;
  const auto* bytes = static_cast<const unsigned char*>(block);
  unsigned long offset = 0;
  for (long i = 0; i < count; ++i) {
    unsigned long left = size - offset;
    if (left < kOptionHeaderSize) return false;
    unsigned long length = 0;
    std::memcpy(&length, bytes + offset + offsetof(TOption, fLength), sizeof length);
    // The data and its padding must both lie inside; the first test keeps the sum from wrapping.
    if (length > left - kOptionHeaderSize || PackedOptionSize(length) > left) return false;
    // With 36 bytes left, a length of 9 passes the first test above (9 is within 12) but packs to
    // 40 and is refused; with 40 left it just fits.
    offset += PackedOptionSize(length);
  }
  *used = offset;
  return true;
}

// Takes ownership of `block`, which must already hold `count` valid options. Callers copy and
// check first and adopt last, so a failure leaves the old options in place. The refresh needs both
// fields set, as Relookup reads them through OptionAt.
void TOptionArray::Adopt(char* block, long count) {
  DisposPtr(fBlock);
  fBlock = block;
  fCount = count;
  RefreshIterators();
}

long TOptionArray::Init(const TSubArrayOption* option) {
  // The length must cover the inner count before that is subtracted, or `size` would wrap.
  if (option->fLength < sizeof option->fCount) return kOSErrSizeTooLargeError;
  unsigned long size = option->fLength - sizeof option->fCount;
  unsigned long used = 0;
  if (!ValidPackedOptions(option->InnerBlock(), size, option->fCount, &used)) return kOSErrSizeTooLargeError;
  char* copy = NewPtr(used);
  if (copy == nullptr) return FailedMemoryError();
  std::memcpy(copy, option->InnerBlock(), used);
  UnShare();
  Adopt(copy, option->fCount);
  return 0;
}

// Replaces the old options only once the new ones are copied and checked. The early count test
// uses the 24-byte header as the least an option can take: 100 bytes hold at most 4.
long TOptionArray::CopyFromShared(unsigned long sharedMemId, long count) {
  TUSharedMem memory(sharedMemId);
  unsigned long size = 0;
  long result = memory.GetSize(&size);
  if (result != 0) return result;
  // The count comes from another task: refuse it before allocating for it.
  if (count < 0 || static_cast<unsigned long>(count) > size / kOptionHeaderSize)
    return kOSErrSizeTooLargeError;
  char* copy = NewPtr(size);
  if (copy == nullptr) return FailedMemoryError();
  unsigned long copied = 0;
  result = memory.CopyFromShared(&copied, copy, size, 0);
  unsigned long used = 0;
  // The check runs on the private copy, which the other task cannot change afterwards, and against
  // the bytes that were copied, not those expected.
  if (result == 0 && !ValidPackedOptions(copy, copied, count, &used)) result = kOSErrSizeTooLargeError;
  if (result != 0) {
    DisposPtr(copy);
    return result;
  }
  // Bytes past the options are not kept: the block holds exactly its options.
  if (used < size) {
    if (char* fitted = ReallocPtr(copy, used); fitted != nullptr) copy = fitted;
  }
  UnShare();
  Adopt(copy, count);
  return 0;
}

long TOptionArray::Init(unsigned long sharedMemId, long count) {
  long result = CopyFromShared(sharedMemId, count);
  if (result != 0) return result;
  // Remembered so that ShadowCopyBack can later write the options to the same shared memory.
  fSharedMem.CopyObject(sharedMemId);
  fShadow = true;
  return 0;
}

// Options vary in size, so each lookup adds up the packed sizes before it. Data lengths 8 and 9
// pack to 32 and 40, which puts option 2 at 72. An index at or past the count gives the end of the
// options.
unsigned long TOptionArray::OffsetOf(long index) const {
  unsigned long offset = 0;
  for (long i = 0; i < index && i < fCount; ++i)
    offset += reinterpret_cast<const TOption*>(fBlock + offset)->PackedSize();
  return offset;
}

TOption* TOptionArray::OptionAt(long index) {
  if (fBlock == nullptr || index >= fCount) return nullptr;
  if (index < 1) index = 0;
  return reinterpret_cast<TOption*>(fBlock + OffsetOf(index));
}

// The destination's length is its room on entry and the copied length on return: 48 bytes into 40
// give 40 and kOptionDataTruncated, 8 into 40 give 8 and 0. Set the length again before reusing
// the destination for a longer option.
long TOptionArray::CopyOptionAt(long index, TOption* destination) {
  const TOption* source = OptionAt(index);
  if (source == nullptr) return kOptionNoBlock;
  unsigned long count = source->fLength < destination->fLength ? source->fLength : destination->fLength;
  destination->fLabel = source->fLabel;
  destination->fFlags = source->fFlags;
  std::memmove(destination->Data(), source->Data(), count);
  long result = source->fLength > destination->fLength ? kOptionDataTruncated : 0;
  destination->fLength = count;
  return result;
}

namespace option_array {

// Tests for overlap, not just the start: 32 bytes that begin 8 before the block count as inside.
bool Inside(const void* pointer, unsigned long count, const char* block, unsigned long size) {
  auto address = reinterpret_cast<uintptr_t>(pointer);
  auto start = reinterpret_cast<uintptr_t>(block);
  return count != 0 && block != nullptr && address < start + size && address + count > start;
}

}  // namespace option_array

// Inserts one option whose data may come in two pieces: the first `fixed` bytes, header included,
// from `option`, and the last `tailSize` bytes from `tail`. The option's length covers both: a
// sub-array with an inner block of 64 has length 72, so `fixed` is 24 + 72 - 64 = 32, its header
// and count. An index out of range moves to the nearer end.
long TOptionArray::InsertPacked(long index, const TOption* option, const void* tail, unsigned long tailSize) {
  unsigned long length = option->fLength;
  if (length > kMaxOptionLength) return kMemErrNoMemory;
  if (tailSize > length) return kOSErrBadParameter;
  UnShare();
  unsigned long fixed = kOptionHeaderSize + length - tailSize;
  unsigned long used = PackedSize();
  // A source inside this array's own block would move with it: take a copy first.
  char* scratch = nullptr;
  if (option_array::Inside(option, fixed, fBlock, used) ||
      option_array::Inside(tail, tailSize, fBlock, used)) {
    scratch = NewPtr(fixed + tailSize);
    if (scratch == nullptr) return FailedMemoryError();
    std::memcpy(scratch, option, fixed);
    if (tailSize != 0) std::memcpy(scratch + fixed, tail, tailSize);
    option = reinterpret_cast<const TOption*>(scratch);
    tail = scratch + fixed;
  }
  if (index < 0) index = 0;
  if (index > fCount) index = fCount;
  unsigned long offset = OffsetOf(index);
  unsigned long packed = PackedOptionSize(length);
  char* grown = fBlock != nullptr ? ReallocPtr(fBlock, used + packed) : NewPtr(used + packed);
  if (grown == nullptr) {
    long error = FailedMemoryError();
    DisposPtr(scratch);
    return error;
  }
  fBlock = grown;
  std::memmove(fBlock + offset + packed, fBlock + offset, used - offset);
  std::memcpy(fBlock + offset, option, fixed);
  if (tailSize != 0) std::memcpy(fBlock + offset + fixed, tail, tailSize);
  // The padding is cleared so that no leftover heap bytes travel with the block when it is copied
  // to another task.
  std::memset(fBlock + offset + kOptionHeaderSize + length, 0, packed - kOptionHeaderSize - length);
  DisposPtr(scratch);
  ++fCount;
  // Must follow the new count: the iterators look their option up through OptionAt, which gives
  // null for an index at or past it.
  AdjustIteratorsForInsert(index);
  return 0;
}

long TOptionArray::InsertOptionAt(long index, const TOption* option) {
  return InsertPacked(index, option, nullptr, 0);
}

long TOptionArray::InsertVarOptionAt(long index, const TOption* option, const void* data,
                                     unsigned long dataSize) {
  return InsertPacked(index, option, data, dataSize);
}

long TOptionArray::InsertSubArrayAt(long index, const TOptionArray* inner) {
  // Size and count are read before the insertion, so an array can be inserted into itself as it
  // stood.
  unsigned long size = inner->PackedSize();
  TSubArrayOption header(size, inner->fCount);
  return InsertPacked(index, &header, inner->fBlock, size);
}

// Appends the other array's packed block as one run of bytes. Attached iterators keep their
// bounds, so the added options stay outside their ranges until ResetBounds.
long TOptionArray::Merge(const TOptionArray* other) {
  UnShare();
  long count = other->fCount;
  if (count == 0) return 0;
  unsigned long otherUsed = other->PackedSize();
  unsigned long used = PackedSize();
  char* grown = fBlock != nullptr ? ReallocPtr(fBlock, used + otherUsed) : NewPtr(used + otherUsed);
  if (grown == nullptr) return FailedMemoryError();
  // Merging an array into itself copies its own options, which now begin the grown block.
  const char* source = other == this ? grown : other->fBlock;
  std::memcpy(grown + used, source, otherUsed);
  fBlock = grown;
  fCount += count;
  RefreshIterators();
  return 0;
}

long TOptionArray::RemoveOptionAt(long index) {
  UnShare();
  if (index < 0 || index >= fCount) return 0;
  unsigned long used = PackedSize();
  unsigned long offset = OffsetOf(index);
  unsigned long packed = reinterpret_cast<const TOption*>(fBlock + offset)->PackedSize();
  std::memmove(fBlock + offset, fBlock + offset + packed, used - offset - packed);
  --fCount;
  // Should the block not shrink it stays larger, the option removed all the same: the options still
  // begin it and the count says how many there are.
  long result = 0;
  if (char* shrunk = ReallocPtr(fBlock, used - packed); shrunk != nullptr)
    fBlock = shrunk;
  else
    result = FailedMemoryError();
  // Needed even when the shrink failed, as the options behind the removed one have moved down
  // either way.
  AdjustIteratorsForRemove(index);
  return result;
}

long TOptionArray::RemoveAllOptions() {
  UnShare();
  if (fBlock != nullptr) {
    char* empty = ReallocPtr(fBlock, 0);
    if (empty == nullptr) return FailedMemoryError();
    fBlock = empty;
  }
  // Cleared before the refresh, so that each iterator's current option becomes null. Their bounds
  // stay as they were until ResetBounds.
  fCount = 0;
  RefreshIterators();
  return 0;
}

long TOptionArray::Reset() {
  unsigned long offset = 0;
  for (long i = 0; i < fCount; ++i) {
    auto* option = reinterpret_cast<TOption*>(fBlock + offset);
    option->Reset();
    offset += option->PackedSize();
  }
  return UnShare();
}

// An array already shared keeps its earlier permissions. Init supplies an empty block where there
// is none, and the shared size is the one at this moment, so after a change has ended the sharing
// this must be called again. fShared is set last, once there is an object for UnShare to destroy.
long TOptionArray::MakeShared(unsigned long permissions) {
  if (fShared) return 0;
  long result = Init();
  if (result != 0) return result;
  result = fSharedMem.Init();
  if (result != 0) return result;
  result = fSharedMem.SetBuffer(fBlock, PackedSize(), permissions);
  if (result != 0) {
    fSharedMem.DestroyObject();
    return result;
  }
  fShared = true;
  return 0;
}

long TOptionArray::UnShare() {
  // Covers only an object made by MakeShared; an array filled from another task's memory sets
  // fShadow instead and keeps its link.
  if (fShared) {
    fSharedMem.DestroyObject();
    fShared = false;
  }
  return 0;
}

long TOptionArray::CopyToShared(unsigned long sharedMemId) {
  TUSharedMem memory(sharedMemId);
  return memory.CopyToShared(fBlock, PackedSize(), 0);
}

long TOptionArray::ShadowCopyBack() {
  if (!fShadow) return 0;
  return fSharedMem.CopyToShared(fBlock, PackedSize(), 0);
}

template <typename Visit>
void TOptionArray::ForEachIterator(Visit visit) {
  // The iterators form a ring, so the walk ends on coming back to the head. fNext is read after
  // the visit, so `visit` must not unlink or relink an iterator.
  TOptionIterator* head = fIterators;
  if (head == nullptr) return;
  TOptionIterator* each = head;
  do {
    visit(each);
    each = each->fNext;
  } while (each != head);
}

void TOptionArray::AdjustIteratorsForInsert(long index) {
  ForEachIterator([index](TOptionIterator* each) { each->AdjustForInsert(index); });
}

void TOptionArray::AdjustIteratorsForRemove(long index) {
  ForEachIterator([index](TOptionIterator* each) { each->AdjustForRemove(index); });
}

void TOptionArray::RefreshIterators() {
  ForEachIterator([](TOptionIterator* each) { each->Relookup(); });
}

// ----- TOptionIterator -----

TOptionIterator::TOptionIterator(TOptionArray* array) {
  Init(array, 0, array != nullptr ? array->fCount - 1 : -1);
}

TOptionIterator::TOptionIterator(TOptionArray* array, long first, long last) {
  Init(array, first, last);
}

TOptionIterator::~TOptionIterator() {
  Unlink();
}

void TOptionIterator::Unlink() {
  // The array may enter the ring at this iterator, so its entry moves to a neighbour, or to null
  // when none is left. Init comes here even from the constructors, so the links must point to the
  // iterator itself beforehand.
  if (fArray != nullptr) fArray->fIterators = fNext == this ? nullptr : fPrev;
  fPrev->fNext = fNext;
  fNext->fPrev = fPrev;
  fNext = this;
  fPrev = this;
}

void TOptionIterator::Init(TOptionArray* array, long first, long last) {
  Unlink();
  fArray = array;
  fFirstIndex = fLastIndex = fCurrentIndex = -1;
  fCurrentOption = nullptr;
  if (array == nullptr) return;
  if (TOptionIterator* head = array->fIterators; head != nullptr) {
    fNext = head;
    fPrev = head->fPrev;
    head->fPrev->fNext = this;
    head->fPrev = this;
  }
  array->fIterators = this;
  InitBounds(first, last);
}

void TOptionIterator::InitBounds(long first, long last) {
  if (fArray == nullptr) return;
  long count = fArray->fCount;
  if (count < 1) {
    fFirstIndex = fLastIndex = fCurrentIndex = -1;
    fCurrentOption = nullptr;
    return;
  }
  // `last` is fitted first because `first` is then held to it: with 3 options, 5 to 9 becomes 2 to
  // 2, and -4 to 1 becomes 0 to 1.
  fLastIndex = last < 0 ? 0 : (last > count - 1 ? count - 1 : last);
  fFirstIndex = first < 0 ? 0 : (first > fLastIndex ? fLastIndex : first);
  StartAtFirst();
}

void TOptionIterator::ResetBounds() {
  if (fArray != nullptr) InitBounds(0, fArray->fCount - 1);
}

// While RomBugFixed() is false, the current option is the array's first whatever fFirstIndex says;
// for a range from 0 both choices are the same.
void TOptionIterator::StartAtFirst() {
  fCurrentIndex = fFirstIndex;
  if (fFirstIndex == -1)
    fCurrentOption = nullptr;
  else
    fCurrentOption = fArray->OptionAt(RomBugFixed() ? fFirstIndex : 0);
}

void TOptionIterator::Reset() {
  if (fArray != nullptr) StartAtFirst();
}

long TOptionIterator::FirstIndex() {
  if (fArray == nullptr) return -1;
  StartAtFirst();
  return fCurrentIndex;
}

TOption* TOptionIterator::FirstOption() {
  if (fArray == nullptr) return nullptr;
  StartAtFirst();
  return fCurrentOption;
}

namespace option_iterator {

// One step of an attached iterator. Past the last index it ends; a current index above the last (left
// by removals that took the range's end) ends it too, so that no walk runs on without bound. The next
// option follows the current one in the block, or is looked up when there is no current option.
void Step(TOptionArray* array, long last, long* current, TOption** option) {
  // -1 is let through while `last` is higher: removing option 0 while it is current leaves -1, and
  // the next step then reaches 0, the option that followed it.
  if (*current >= last && *current != -1) {
    *current = -1;
    *option = nullptr;
    return;
  }
  if (*current == last) {  // both -1: nothing to walk
    *option = nullptr;
    return;
  }
  ++*current;
  if (*current >= array->GetArrayCount())
    *option = nullptr;
  else if (*option == nullptr)
    *option = array->OptionAt(*current);
  else
    *option = reinterpret_cast<TOption*>(reinterpret_cast<char*>(*option) + (*option)->PackedSize());
}

}  // namespace option_iterator

long TOptionIterator::NextIndex() {
  if (fArray == nullptr) return -1;
  option_iterator::Step(fArray, fLastIndex, &fCurrentIndex, &fCurrentOption);
  return fCurrentIndex;
}

TOption* TOptionIterator::NextOption() {
  if (fArray == nullptr) return nullptr;
  option_iterator::Step(fArray, fLastIndex, &fCurrentIndex, &fCurrentOption);
  return fCurrentOption;
}

// Searches from the start of the range each time, so repeated calls find the same option. The
// match stays current, and NextOption goes on behind it.
TOption* TOptionIterator::FindOption(unsigned long label) {
  if (fArray == nullptr) return nullptr;
  StartAtFirst();
  while (fCurrentIndex != -1) {
    if (fCurrentOption != nullptr && fCurrentOption->fLabel == label) return fCurrentOption;
    option_iterator::Step(fArray, fLastIndex, &fCurrentIndex, &fCurrentOption);
  }
  return nullptr;
}

// Keeps the same option current: range 1 to 3 with current 2 becomes 1 to 4 with current 3 after
// an insertion at 2. An option inserted at the first index lands before the range, and one added
// behind the last index stays outside it.
void TOptionIterator::AdjustForInsert(long index) {
  if (fFirstIndex >= index) ++fFirstIndex;
  if (fLastIndex >= index) ++fLastIndex;
  if (fCurrentIndex >= index) ++fCurrentIndex;
  Relookup();
}

// Removing the current option steps back by one, so the next step gives the option that followed
// it: current 2 becomes 1, then 2 again. The first index stays when its own option goes, as the
// following one moves into that place.
void TOptionIterator::AdjustForRemove(long index) {
  if (fFirstIndex > index) --fFirstIndex;
  if (fLastIndex >= index) --fLastIndex;
  if (fCurrentIndex >= index) --fCurrentIndex;
  Relookup();
}

void TOptionIterator::Relookup() {
  fCurrentOption = fArray != nullptr && fCurrentIndex >= 0 ? fArray->OptionAt(fCurrentIndex) : nullptr;
}

void TOptionIterator::InsertOptionAt(long index) {
  if (fArray == nullptr) return;
  TOptionIterator* head = fArray->fIterators;
  TOptionIterator* each = this;
  do {
    each->AdjustForInsert(index);
    each = each->fPrev;
  } while (each != head);
}

void TOptionIterator::RemoveOptionAt(long index) {
  if (fArray == nullptr) return;
  TOptionIterator* head = fArray->fIterators;
  TOptionIterator* each = this;
  do {
    each->AdjustForRemove(index);
    each = each->fPrev;
  } while (each != head);
}

// Cuts only the tie to the array. The ring among the iterators stays whole, so each can still
// unlink itself when it is destroyed, in whatever order.
void TOptionIterator::DeleteArray() {
  TOptionIterator* each = this;
  do {
    each->fArray = nullptr;
    each->fCurrentOption = nullptr;
    each->fFirstIndex = each->fLastIndex = each->fCurrentIndex = -1;
    each = each->fNext;
  } while (each != this);
}
