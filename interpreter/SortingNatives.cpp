// Sorting, searching and ordered sets. The engines read and write the slots of a locked array
// directly; every element they hold outside the array's slots, and every key, sits in a handle, since
// a test or key function may collect and move objects at any comparison. While an engine works the
// array is also marked read-only: a lock keeps an array from moving but not from being resized in
// place, and the engines rely on its length.
#include "interpreter/SortingNatives.h"

#include <strings.h>

#include <cstring>

#include "interpreter/ArrayNatives.h"
#include "interpreter/BinaryNatives.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/Objects.h"
#include "objects/Paths.h"
#include "objects/RichStrings.h"

namespace {

// Below this many elements the quicksort leaves a range to the insertion sort.
constexpr long kQuickSortThreshold = 12;
// Room the merge sort leaves free beside its buffer, for what test and key functions allocate.
constexpr unsigned long kMergeSortSpareBytes = 1008;

// Action bits of the ordered-set engine.
constexpr long kAdvanceA = 1;
constexpr long kAdvanceB = 2;
constexpr long kOutputA = 4;
constexpr long kOutputB = 8;
constexpr long kRunA = 16;
constexpr long kRunB = 32;

void CheckArray(const RefVar& array) {
  if (!IsArray(array)) ThrowBadTypeWithFrameData(kFramesErrNotAnArray, array);
}

bool IsSymbolNamedIgnoringCase(Ref value, const char* name) {
  return IsSymbol(value) && strcasecmp(SymbolName(value), name) == 0;
}

// Holds an array still while an engine works on its slots: locked, so that it cannot move, and marked
// read-only, so that nothing resizes it (or stores into it) meanwhile. Both are undone when the guard
// ends, also when an exception passes. An array that is read-only already, or lies outside the heap
// (where nothing resizes it), is left as it is.
class TArrayWorkGuard {
 public:
  explicit TArrayWorkGuard(const RefVar& array) : fArray(array) {
    ObjHeader* header = LockRef(fArray.Get());
    fMarked = !header->Is(kObjReadOnly) && gHeap->Contains(header);
    if (fMarked) header->SetFlags(header->Flags() | kObjReadOnly);
  }
  ~TArrayWorkGuard() {
    if (fMarked) {
      ObjHeader* header = ObjectPtr(fArray.Get());
      header->SetFlags(header->Flags() & ~kObjReadOnly);
    }
    UnlockRef(fArray.Get());
  }
  TArrayWorkGuard(const TArrayWorkGuard&) = delete;
  TArrayWorkGuard& operator=(const TArrayWorkGuard&) = delete;

  Ref* Slots() const { return ObjectPtr(fArray.Get())->Slots(); }

 private:
  RefVar fArray;
  bool fMarked = false;
};

// A sort writes into the array: one that may not change (read-only, or outside the heap) is refused
// before anything moves.
void CheckSortable(const RefVar& array) {
  CheckArray(array);
  ObjHeader* header = ObjectPtr(array.Get());
  if (header->Is(kObjReadOnly) || !gHeap->Contains(header))
    ThrowExFramesWithBadValue(kFramesErrReadOnly, array);
}

void Swap(Ref* slots, long i, long j) {
  Ref t = slots[i];
  slots[i] = slots[j];
  slots[j] = t;
}

// Insertion sort over the elements of [lo, hi] that lie gap apart from lo: each element is moved left
// past the elements that order strictly after it, so equal keys keep their order.
void GapInsertionSort(Ref* slots, long lo, long hi, long gap, TGeneralizedTestFnVar& tester) {
  RefVar element;
  RefVar key;
  for (long i = lo + gap; i <= hi; ++i) {
    element = slots[i];
    key = tester.ApplyKey(element);
    long j = i;
    while (j - gap >= lo && tester.CompareKeyWithElement(key, &slots[j - gap]) < 0) {
      slots[j] = slots[j - gap];
      j -= gap;
    }
    slots[j] = element;
  }
}

// Merges the sorted runs a and b into destination, taking a's element unless it orders after b's.
// destination may overlap the unread end of b (it never overtakes it).
void MergeUtil(Ref* a, long lengthA, Ref* b, long lengthB, Ref* destination, TGeneralizedTestFnVar& tester) {
  long i = 0;
  long j = 0;
  long k = 0;
  while (i < lengthA && j < lengthB) {
    if (tester.CompareElements(&a[i], &b[j]) > 0) {
      destination[k++] = b[j++];
    } else {
      destination[k++] = a[i++];
    }
  }
  while (i < lengthA)
    destination[k++] = a[i++];
  while (j < lengthB)
    destination[k++] = b[j++];
}

// Sorts a run in place (using the buffer as scratch) or into the buffer (using the run as scratch).
// The buffer has room for the run.
void MergeSortUtil(Ref* run, Ref* buffer, long length, bool inPlace, TGeneralizedTestFnVar& tester) {
  if (length == 0) return;
  if (length == 1) {
    if (!inPlace) buffer[0] = run[0];
    return;
  }
  if (length == 2) {
    bool swap = tester.CompareElements(&run[0], &run[1]) > 0;
    if (inPlace) {
      if (swap) Swap(run, 0, 1);
    } else {
      buffer[0] = run[swap ? 1 : 0];
      buffer[1] = run[swap ? 0 : 1];
    }
    return;
  }
  long half = length / 2;
  MergeSortUtil(run, buffer, half, !inPlace, tester);
  MergeSortUtil(run + half, buffer + half, length - half, !inPlace, tester);
  if (inPlace) {
    MergeUtil(buffer, half, buffer + half, length - half, run, tester);
  } else {
    MergeUtil(run, half, run + half, length - half, buffer, tester);
  }
}

// The number of buffer slots the merge sort can have: half the array's elements, or fewer when the
// heap's largest free block holds fewer beside the spare room. Collects once when even half of them
// do not fit; when they still do not, throws the heap's out-of-memory exception.
long MergeBufferSlots(long count, long maxBufferSlots) {
  long wanted = (count + 1) / 2;
  if (maxBufferSlots > 0 && maxBufferSlots < wanted) wanted = maxBufferSlots;
  unsigned long needed = static_cast<unsigned long>(wanted) * sizeof(Ref) + kMergeSortSpareBytes;
  unsigned long totalFree = 0;
  unsigned long largestFree = 0;
  gHeap->Statistics(&totalFree, &largestFree);
  if (largestFree < needed) {
    GC();
    gHeap->Statistics(&totalFree, &largestFree);
    if (largestFree < needed)
      Throw(exOutOfMemory, reinterpret_cast<void*>(kFramesErrOutOfObjectMemory), nullptr);
  }
  long room = static_cast<long>((largestFree - kMergeSortSpareBytes) / sizeof(Ref));
  return room < wanted ? room : wanted;
}

// Sorts one range of a locked array with the quicksort, given the range stack's memory.
void QuickSortRange(Ref* slots, long count, TGeneralizedTestFnVar& tester) {
  // Ranges deferred while the smaller side is sorted first: at most one per halving of the length.
  struct Range {
    long lo;
    long hi;
  };
  Range deferred[64];
  long depth = 0;
  RefVar pivot;
  long lo = 0;
  long hi = count - 1;
  for (;;) {
    while (hi - lo + 1 >= kQuickSortThreshold) {
      // The median of the keys at lo, the middle and hi goes to hi.
      Swap(slots, lo + (hi - lo) / 2, hi);
      if (tester.CompareElements(&slots[lo], &slots[hi - 1]) > 0) Swap(slots, lo, hi - 1);
      if (tester.CompareElements(&slots[hi], &slots[hi - 1]) <= 0) {
        if (tester.CompareElements(&slots[hi], &slots[lo]) < 0) Swap(slots, hi, lo);
      } else {
        Swap(slots, hi, hi - 1);
      }
      pivot = tester.ApplyKey(slots[hi]);

      // Partition: keys before the pivot to the left of p, the rest to its right. The key at hi - 1
      // does not order before the pivot, which stops the scan from the left.
      long p = lo;
      long j = hi - 1;
      for (;;) {
        ++p;
        while (p < j && tester.CompareKeyWithElement(pivot, &slots[p]) > 0)
          ++p;
        if (--j <= p) break;
        while (tester.CompareKeyWithElement(pivot, &slots[j]) < 0) {
          if (--j <= p) break;
        }
        if (j <= p) break;
        Swap(slots, p, j);
      }
      Swap(slots, hi, p);

      // Defer the larger side (the right one when they are equal) and go on with the smaller.
      long leftSize = p - lo;
      long rightSize = hi - p;
      if (leftSize < rightSize || leftSize == rightSize) {
        deferred[depth++] = {p + 1, hi};
        hi = p - 1;
      } else {
        deferred[depth++] = {lo, p - 1};
        lo = p + 1;
      }
    }
    if (hi > lo) GapInsertionSort(slots, lo, hi, 1, tester);
    for (;;) {
      if (depth == 0) return;
      Range next = deferred[--depth];
      lo = next.lo;
      hi = next.hi;
      if (hi - lo + 1 >= kQuickSortThreshold) break;
      if (hi > lo) GapInsertionSort(slots, lo, hi, 1, tester);
    }
  }
}

// The first gap of the Shell sort: the largest of 1, 4, 13, 40, ... not above count (0 for none).
long FirstShellGap(long count) {
  long h = 1;
  while (h <= count)
    h = 3 * h + 1;
  return h / 3;
}

}  // namespace

// The generalized test.

TGeneralizedTestFnVar::TGeneralizedTestFnVar(const RefVar& test, const RefVar& key, bool allowEquality) {
  Ref t = test.Get();
  if (IsSymbol(t)) {
    struct Designator {
      const char* name;
      ESense sense;
      TestMethod method;
    };
    static const Designator kDesignators[] = {
        {"<", kAscending, &TGeneralizedTestFnVar::TestNumbers},
        {">", kDescending, &TGeneralizedTestFnVar::TestNumbers},
        {"str<", kAscending, &TGeneralizedTestFnVar::TestUniStrings},
        {"str>", kDescending, &TGeneralizedTestFnVar::TestUniStrings},
        {"chr<", kAscending, &TGeneralizedTestFnVar::TestUniChars},
        {"chr>", kDescending, &TGeneralizedTestFnVar::TestUniChars},
        {"sym<", kAscending, &TGeneralizedTestFnVar::TestSymbols},
        {"sym>", kDescending, &TGeneralizedTestFnVar::TestSymbols},
        {"str=", kEqualityOrFunction, &TGeneralizedTestFnVar::TestUniStrings},
        {"=", kEqualityOrFunction, &TGeneralizedTestFnVar::TestEQ},
    };
    for (const Designator& designator : kDesignators) {
      if (!IsSymbolNamedIgnoringCase(t, designator.name)) continue;
      if (designator.sense == kEqualityOrFunction && !allowEquality) break;
      fSense = designator.sense;
      fTestMethod = designator.method;
      break;
    }
    if (fTestMethod == nullptr) ThrowExFramesWithBadValue(kFramesErrNotComparable, test);
  } else {
    fSense = kEqualityOrFunction;
    fTestFunction = test;
    fTestMethod = allowEquality ? &TGeneralizedTestFnVar::TestEQClosure : &TGeneralizedTestFnVar::TestClosure;
  }
  fKey = key;
  if (ISNIL(key.Get())) {
    fKeyKind = kNoKey;
  } else if (IsPathExpr(key)) {
    fKeyKind = kPathKey;
  } else {
    fKeyKind = kFunctionKey;
  }
}

Ref TGeneralizedTestFnVar::ApplyKey(Ref element) {
  if (fKeyKind == kNoKey) return element;
  fKeyArgument = element;
  fLastKey = fKeyKind == kPathKey ? GetFramePath(fKeyArgument, fKey) : VSCall(fKey, fKeyArgument);
  return fLastKey;
}

long TGeneralizedTestFnVar::CompareElements(const Ref* x, const Ref* y) {
  if (fKeyKind == kNoKey) return Test(*x, *y);
  fFirstArgument = ApplyKey(*x);
  fSecondArgument = ApplyKey(*y);
  return Test(fFirstArgument, fSecondArgument);
}

long TGeneralizedTestFnVar::CompareKeyWithElement(const RefVar& key, const Ref* element) {
  if (fKeyKind == kNoKey) return Test(key, *element);
  fSecondArgument = ApplyKey(*element);
  fFirstArgument = key;
  return Test(fFirstArgument, fSecondArgument);
}

long TGeneralizedTestFnVar::TestNumbers(Ref x, Ref y) {
  if (ISINT(x) && ISINT(y)) return static_cast<long>(RINT(x) - RINT(y));
  return TestNumsRealUtil(x, y);
}

// Both coerced to doubles, x first; a NaN on either side counts as equal.
long TGeneralizedTestFnVar::TestNumsRealUtil(Ref x, Ref y) {
  fFirstArgument = x;
  fSecondArgument = y;
  double a = CoerceToDouble(fFirstArgument);
  double b = CoerceToDouble(fSecondArgument);
  return a < b ? -1 : (a > b ? 1 : 0);
}

long TGeneralizedTestFnVar::TestUniStrings(Ref x, Ref y) {
  fFirstArgument = x;
  fSecondArgument = y;
  TRichString first(fFirstArgument);
  TRichString second(fSecondArgument);
  return first.CompareSubStringCommon(&second, 0, -1, false);
}

long TGeneralizedTestFnVar::TestUniChars(Ref x, Ref y) {
  if (!ISCHAR(x)) _RCHARError(x);
  if (!ISCHAR(y)) _RCHARError(y);
  return static_cast<long>(RCHAR(x)) - static_cast<long>(RCHAR(y));
}

long TGeneralizedTestFnVar::TestSymbols(Ref x, Ref y) {
  return SymbolCompareLexRef(x, y);
}

long TGeneralizedTestFnVar::TestEQ(Ref x, Ref y) {
  return EQRef(x, y) ? 0 : 1;
}

// A function's answer where an order is needed: it must be an integer.
long TGeneralizedTestFnVar::TestClosure(Ref x, Ref y) {
  fFirstArgument = x;
  fSecondArgument = y;
  Ref order = VSCall(fTestFunction, fFirstArgument, fSecondArgument);
  if (!ISINT(order)) _RINTError(order);
  return static_cast<long>(RINT(order));
}

// A function's answer where equality is asked: an integer is the order, NIL unequal, else equal.
long TGeneralizedTestFnVar::TestEQClosure(Ref x, Ref y) {
  fFirstArgument = x;
  fSecondArgument = y;
  Ref order = VSCall(fTestFunction, fFirstArgument, fSecondArgument);
  if (ISINT(order)) return static_cast<long>(RINT(order));
  return ISNIL(order) ? 1 : 0;
}

// The engines.

void QSort(const RefVar& array, TGeneralizedTestFnVar& tester) {
  TArrayWorkGuard guard(array);
  long count = Length(array);
  if (count > 1) QuickSortRange(guard.Slots(), count, tester);
}

void ShellSortUtil(const RefVar& array, TGeneralizedTestFnVar& tester, long gap) {
  TArrayWorkGuard guard(array);
  long count = Length(array);
  Ref* slots = guard.Slots();
  for (; gap > 0; gap = gap >= 3 ? gap / 3 : 0) {
    for (long start = 0; start < gap; ++start)
      GapInsertionSort(slots, start, count - 1, gap, tester);
    if (gap == 1) break;
  }
}

// Sorts the last block in place, then each earlier block into the buffer and merges it with the
// sorted elements behind it, from the block's first position on.
void MergeSort(const RefVar& array, TGeneralizedTestFnVar& tester, long maxBufferSlots) {
  long count = Length(array);
  if (count < 4) {
    ShellSortUtil(array, tester, 1);
    return;
  }
  long blockSize = MergeBufferSlots(count, maxBufferSlots);
  RefVar buffer(MakeArray(blockSize));
  TArrayWorkGuard arrayGuard(array);
  TArrayWorkGuard bufferGuard(buffer);
  Ref* slots = arrayGuard.Slots();
  Ref* scratch = bufferGuard.Slots();
  long blocks = (count + blockSize - 1) / blockSize;
  long lastStart = (blocks - 1) * blockSize;
  MergeSortUtil(slots + lastStart, scratch, count - lastStart, true, tester);
  for (long block = blocks - 2; block >= 0; --block) {
    long start = block * blockSize;
    MergeSortUtil(slots + start, scratch, blockSize, false, tester);
    long tail = start + blockSize;
    MergeUtil(scratch, blockSize, slots + tail, count - tail, slots + start, tester);
  }
}

long BSearchLeft(const RefVar& array, const RefVar& item, TGeneralizedTestFnVar& tester) {
  TArrayWorkGuard guard(array);
  Ref* slots = guard.Slots();
  long lo = 0;
  long hi = Length(array) - 1;
  while (lo <= hi) {
    long mid = lo + (hi - lo) / 2;
    if (tester.CompareKeyWithElement(item, &slots[mid]) <= 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

long BSearchRight(const RefVar& array, const RefVar& item, TGeneralizedTestFnVar& tester) {
  TArrayWorkGuard guard(array);
  Ref* slots = guard.Slots();
  long lo = 0;
  long hi = Length(array) - 1;
  while (lo <= hi) {
    long mid = lo + (hi - lo) / 2;
    if (tester.CompareKeyWithElement(item, &slots[mid]) < 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return hi;
}

bool KeyMatchesAt(const RefVar& array, long index, const RefVar& item, TGeneralizedTestFnVar& tester) {
  TArrayWorkGuard guard(array);
  return tester.CompareKeyWithElement(item, &guard.Slots()[index]) == 0;
}

void SortArray(const RefVar& array, const RefVar& test, const RefVar& key) {
  CheckSortable(array);
  TGeneralizedTestFnVar tester(test, key, false);
  QSort(array, tester);
}

long LSearch(const RefVar& array, const RefVar& item, long start, const RefVar& test, const RefVar& key) {
  CheckArray(array);
  long count = Length(array);
  if (start >= count) return -1;
  if (start < 0) ThrowExFramesWithBadValue(kFramesErrOutOfBounds, MAKEINT(start));
  if (IsSymbolNamedIgnoringCase(test.Get(), "=") && ISNIL(key.Get())) {
    Ref* slots = ObjectPtr(array.Get())->Slots();
    for (long i = start; i < count; ++i) {
      if (EQRef(slots[i], item.Get())) return i;
    }
    return -1;
  }
  TGeneralizedTestFnVar tester(test, key, true);
  TArrayWorkGuard guard(array);
  Ref* slots = guard.Slots();
  for (long i = start; i < count; ++i) {
    if (tester.CompareKeyWithElement(item, &slots[i]) == 0) return i;
  }
  return -1;
}

// The ordered sets.

long GOSOP_Merge(long comparison, bool unique) {
  if (unique) return comparison < 0 ? 5 : (comparison == 0 ? 7 : 10);
  return comparison <= 0 ? 53 : 58;
}

long GOSOP_Intersection(long comparison, bool unique) {
  if (unique) return comparison < 0 ? 1 : (comparison == 0 ? 7 : 2);
  return comparison < 0 ? 49 : (comparison == 0 ? 63 : 50);
}

long GOSOP_Difference(long comparison, bool) {
  return comparison < 0 ? 21 : (comparison == 0 ? 51 : 34);
}

namespace {

// One side of the ordered-set engine: its slots, where it stands, and its action bits.
struct SetSide {
  Ref* slots;
  long count;
  long index;
  long advanceBit;
  long outputBit;
  long runBit;
};

// Moves one side past its current element, or past the run of elements whose keys equal it, writing
// each element passed to the result when the flags say so.
void AdvanceSide(SetSide& side, long flags, Ref* result, long& written, RefVar& previousKey,
                 TGeneralizedTestFnVar& tester) {
  bool output = (flags & side.outputBit) != 0;
  previousKey = tester.ApplyKey(side.slots[side.index]);
  if (output) result[written++] = side.slots[side.index];
  ++side.index;
  if (!(flags & side.runBit)) return;
  while (side.index < side.count && tester.CompareKeyWithElement(previousKey, &side.slots[side.index]) == 0) {
    if (output) result[written++] = side.slots[side.index];
    ++side.index;
  }
}

}  // namespace

Ref GenOrderedSetOp(const RefVar& a, const RefVar& b, const RefVar& test, const RefVar& key, bool unique,
                    OrderedSetAction action, long capacity, bool copyRestOfA, bool copyRestOfB) {
  CheckArray(a);
  CheckArray(b);
  TGeneralizedTestFnVar tester(test, key, false);
  RefVar result(MakeArray(capacity));
  long written = 0;
  {
    TArrayWorkGuard guardA(a);
    TArrayWorkGuard guardB(b);
    TArrayWorkGuard guardResult(result);
    Ref* out = guardResult.Slots();
    SetSide sideA{guardA.Slots(), Length(a), 0, kAdvanceA, kOutputA, kRunA};
    SetSide sideB{guardB.Slots(), Length(b), 0, kAdvanceB, kOutputB, kRunB};
    RefVar previousKey;
    while (sideA.index < sideA.count && sideB.index < sideB.count) {
      long comparison = tester.CompareElements(&sideA.slots[sideA.index], &sideB.slots[sideB.index]);
      long flags = action(comparison, unique);
      if (flags & kAdvanceA) AdvanceSide(sideA, flags, out, written, previousKey, tester);
      if (flags & kAdvanceB) AdvanceSide(sideB, flags, out, written, previousKey, tester);
    }
    if (copyRestOfA) {
      while (sideA.index < sideA.count)
        out[written++] = sideA.slots[sideA.index++];
    }
    if (copyRestOfB) {
      while (sideB.index < sideB.count)
        out[written++] = sideB.slots[sideB.index++];
    }
  }
  SetLength(result, written);
  return result;
}

bool BinEqual(const RefVar& a, const RefVar& b) {
  if (!IsBinary(a)) ThrowBadTypeWithFrameData(kFramesErrNotABinary, a);
  if (!IsBinary(b)) ThrowBadTypeWithFrameData(kFramesErrNotABinary, b);
  long length = Length(a);
  if (length != Length(b)) return false;
  return std::memcmp(BinaryData(a.Get()), BinaryData(b.Get()), static_cast<size_t>(length)) == 0;
}

// The natives.

namespace {

enum class ESortEngine { kQuick, kStable, kShell, kInsertion };

Ref SortNative(const RefVar& array, const RefVar& test, const RefVar& key, ESortEngine engine) {
  CheckSortable(array);
  TGeneralizedTestFnVar tester(test, key, false);
  switch (engine) {
    case ESortEngine::kQuick:
      QSort(array, tester);
      break;
    case ESortEngine::kStable:
      MergeSort(array, tester, 0);
      break;
    case ESortEngine::kShell:
      ShellSortUtil(array, tester, FirstShellGap(Length(array)));
      break;
    case ESortEngine::kInsertion:
      ShellSortUtil(array, tester, 1);
      break;
  }
  DirtyObject(array.Get());
  return array;
}

// The position a binary search gives, when the key there matches the item; else -1.
enum class ESearchSide { kLeft, kRight };
long FindMatch(const RefVar& array, const RefVar& item, const RefVar& test, const RefVar& key,
               ESearchSide side) {
  CheckArray(array);
  TGeneralizedTestFnVar tester(test, key, false);
  long i = side == ESearchSide::kLeft ? BSearchLeft(array, item, tester) : BSearchRight(array, item, tester);
  if (i < 0 || i >= Length(array) || !KeyMatchesAt(array, i, item, tester)) return -1;
  return i;
}

Ref IndexOrNil(long i) {
  return i < 0 ? NILREF : MAKEINT(i);
}

Ref ElementOrNil(const RefVar& array, long i) {
  return i < 0 ? NILREF : GetArraySlotRef(array, i);
}

bool IsReturnElt(const RefVar& uniqueOnly) {
  return IsSymbolNamedIgnoringCase(uniqueOnly.Get(), "returnElt");
}

Ref InsertSorted(const RefVar& array, const RefVar& element, const RefVar& test, const RefVar& key,
                 const RefVar& uniqueOnly, ESearchSide side) {
  CheckArray(array);
  TGeneralizedTestFnVar tester(test, key, false);
  RefVar elementKey(tester.ApplyKey(element));
  long i;
  long insertAt;
  if (side == ESearchSide::kLeft) {
    i = BSearchLeft(array, elementKey, tester);
    insertAt = i;
  } else {
    i = BSearchRight(array, elementKey, tester);
    insertAt = i + 1;
  }
  bool returnElt = IsReturnElt(uniqueOnly);
  if (NOTNIL(uniqueOnly.Get()) && i >= 0 && i < Length(array) && KeyMatchesAt(array, i, elementKey, tester))
    return returnElt ? GetArraySlotRef(array, i) : NILREF;
  ArrayInsert(array, element, insertAt);
  return returnElt ? element.Get() : MAKEINT(insertAt);
}

}  // namespace

Ref FQuickSort(const RefVar&, const RefVar& array, const RefVar& test, const RefVar& key) {
  return SortNative(array, test, key, ESortEngine::kQuick);
}

Ref FStableSort(const RefVar&, const RefVar& array, const RefVar& test, const RefVar& key) {
  return SortNative(array, test, key, ESortEngine::kStable);
}

Ref FShellSort(const RefVar&, const RefVar& array, const RefVar& test, const RefVar& key) {
  return SortNative(array, test, key, ESortEngine::kShell);
}

Ref FInsertionSort(const RefVar&, const RefVar& array, const RefVar& test, const RefVar& key) {
  return SortNative(array, test, key, ESortEngine::kInsertion);
}

Ref FLSearch(const RefVar&, const RefVar& array, const RefVar& item, const RefVar& start, const RefVar& test,
             const RefVar& key) {
  CheckArray(array);
  return IndexOrNil(LSearch(array, item, IntegerArgument(start), test, key));
}

Ref FLFetch(const RefVar&, const RefVar& array, const RefVar& item, const RefVar& start, const RefVar& test,
            const RefVar& key) {
  CheckArray(array);
  return ElementOrNil(array, LSearch(array, item, IntegerArgument(start), test, key));
}

Ref FBSearchLeft(const RefVar&, const RefVar& array, const RefVar& item, const RefVar& test,
                 const RefVar& key) {
  CheckArray(array);
  TGeneralizedTestFnVar tester(test, key, false);
  return MAKEINT(BSearchLeft(array, item, tester));
}

Ref FBSearchRight(const RefVar&, const RefVar& array, const RefVar& item, const RefVar& test,
                  const RefVar& key) {
  CheckArray(array);
  TGeneralizedTestFnVar tester(test, key, false);
  return MAKEINT(BSearchRight(array, item, tester));
}

Ref FBInsert(const RefVar&, const RefVar& array, const RefVar& element, const RefVar& test, const RefVar& key,
             const RefVar& uniqueOnly) {
  return InsertSorted(array, element, test, key, uniqueOnly, ESearchSide::kLeft);
}

Ref FBInsertRight(const RefVar&, const RefVar& array, const RefVar& element, const RefVar& test,
                  const RefVar& key, const RefVar& uniqueOnly) {
  return InsertSorted(array, element, test, key, uniqueOnly, ESearchSide::kRight);
}

Ref FBDelete(const RefVar&, const RefVar& array, const RefVar& item, const RefVar& test, const RefVar& key,
             const RefVar& count) {
  CheckArray(array);
  TGeneralizedTestFnVar tester(test, key, false);
  long i = BSearchLeft(array, item, tester);
  long length = Length(array);
  long limit = length;
  if (ISINT(count.Get()) && i + RINT(count.Get()) <= length) limit = i + static_cast<long>(RINT(count.Get()));
  long j = i;
  {
    TArrayWorkGuard guard(array);
    Ref* slots = guard.Slots();
    while (j < limit && tester.CompareKeyWithElement(item, &slots[j]) == 0)
      ++j;
  }
  if (j > i) ArrayRemoveCount(array, i, j - i);
  return MAKEINT(j - i);
}

Ref FBFind(const RefVar&, const RefVar& array, const RefVar& item, const RefVar& test, const RefVar& key) {
  return IndexOrNil(FindMatch(array, item, test, key, ESearchSide::kLeft));
}

Ref FBFindRight(const RefVar&, const RefVar& array, const RefVar& item, const RefVar& test,
                const RefVar& key) {
  return IndexOrNil(FindMatch(array, item, test, key, ESearchSide::kRight));
}

Ref FBFetch(const RefVar&, const RefVar& array, const RefVar& item, const RefVar& test, const RefVar& key) {
  return ElementOrNil(array, FindMatch(array, item, test, key, ESearchSide::kLeft));
}

Ref FBFetchRight(const RefVar&, const RefVar& array, const RefVar& item, const RefVar& test,
                 const RefVar& key) {
  return ElementOrNil(array, FindMatch(array, item, test, key, ESearchSide::kRight));
}

Ref FBMerge(const RefVar&, const RefVar& a, const RefVar& b, const RefVar& test, const RefVar& key,
            const RefVar& uniqueOnly) {
  CheckArray(a);
  CheckArray(b);
  return GenOrderedSetOp(a, b, test, key, NOTNIL(uniqueOnly.Get()), GOSOP_Merge, Length(a) + Length(b), true,
                         true);
}

Ref FBIntersect(const RefVar&, const RefVar& a, const RefVar& b, const RefVar& test, const RefVar& key,
                const RefVar& unique) {
  CheckArray(a);
  CheckArray(b);
  bool isUnique = NOTNIL(unique.Get());
  long lengthA = Length(a);
  long lengthB = Length(b);
  long capacity = isUnique ? (lengthA > lengthB ? lengthA : lengthB) : lengthA + lengthB;
  return GenOrderedSetOp(a, b, test, key, isUnique, GOSOP_Intersection, capacity, false, false);
}

Ref FBDifference(const RefVar&, const RefVar& a, const RefVar& b, const RefVar& test, const RefVar& key) {
  CheckArray(a);
  CheckArray(b);
  return GenOrderedSetOp(a, b, test, key, false, GOSOP_Difference, Length(a), true, false);
}

Ref FSetOverlaps(const RefVar&, const RefVar& a, const RefVar& b) {
  CheckArray(a);
  CheckArray(b);
  long lengthA = Length(a);
  long lengthB = Length(b);
  Ref* slotsA = ObjectPtr(a.Get())->Slots();
  Ref* slotsB = ObjectPtr(b.Get())->Slots();
  for (long i = 0; i < lengthA; ++i) {
    for (long j = 0; j < lengthB; ++j) {
      if (EQRef(slotsA[i], slotsB[j])) return MAKEINT(i);
    }
  }
  return NILREF;
}

Ref FSetUnion(const RefVar&, const RefVar& a, const RefVar& b, const RefVar& unique) {
  if (ISNIL(a.Get())) return ISNIL(b.Get()) ? MakeArray(0) : Clone(b);
  if (ISNIL(b.Get())) return Clone(a);
  CheckArray(a);
  CheckArray(b);
  if (ISNIL(unique.Get())) {
    long lengthA = Length(a);
    long lengthB = Length(b);
    RefVar result(MakeArray(lengthA + lengthB));
    Ref* out = ObjectPtr(result.Get())->Slots();
    std::memcpy(out, ObjectPtr(a.Get())->Slots(), static_cast<size_t>(lengthA) * sizeof(Ref));
    std::memcpy(out + lengthA, ObjectPtr(b.Get())->Slots(), static_cast<size_t>(lengthB) * sizeof(Ref));
    return result;
  }
  RefVar result(MakeArray(0));
  RefVar element;
  for (const RefVar* source : {&a, &b}) {
    for (long i = 0; i < Length(*source); ++i) {
      element = GetArraySlotRef(*source, i);
      FSetAdd(gNoRef, result, element, TRUEREF);
    }
  }
  return result;
}

Ref FSetDifference(const RefVar&, const RefVar& a, const RefVar& b) {
  if (ISNIL(a.Get())) return NILREF;
  CheckArray(a);
  RefVar result(Clone(a));
  if (ISNIL(b.Get())) return result;
  CheckArray(b);
  RefVar element;
  for (long i = 0; i < Length(b); ++i) {
    element = GetArraySlotRef(b, i);
    ArrayRemove(result, element);
  }
  return result;
}

Ref FBinEqual(const RefVar&, const RefVar& a, const RefVar& b) {
  return BinEqual(a, b) ? TRUEREF : NILREF;
}

void RegisterArrayNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FQuickSort", FQuickSort, 3},
      {"FStableSort", FStableSort, 3},
      {"FShellSort", FShellSort, 3},
      {"FInsertionSort", FInsertionSort, 3},
      {"FLSearch", FLSearch, 5},
      {"FLFetch", FLFetch, 5},
      {"FBSearchLeft", FBSearchLeft, 4},
      {"FBSearchRight", FBSearchRight, 4},
      {"FBInsert", FBInsert, 5},
      {"FBInsertRight", FBInsertRight, 5},
      {"FBDelete", FBDelete, 5},
      {"FBFind", FBFind, 4},
      {"FBFindRight", FBFindRight, 4},
      {"FBFetch", FBFetch, 4},
      {"FBFetchRight", FBFetchRight, 4},
      {"FBMerge", FBMerge, 5},
      {"FBIntersect", FBIntersect, 5},
      {"FBDifference", FBDifference, 4},
      {"FSetOverlaps", FSetOverlaps, 2},
      {"FSetUnion", FSetUnion, 3},
      {"FSetDifference", FSetDifference, 2},
      {"FBinEqual", FBinEqual, 2},
  };
  RegisterNativeFunctions<kNatives>();
  RegisterBinaryNatives();
}
