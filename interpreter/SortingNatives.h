// Sorting, searching and ordered sets over arrays: one generalized test (a symbol naming a built-in
// order, or a function) applied to keys taken from the elements (the element itself, a path, or a key
// function), the four sorting engines, linear and binary search, the ordered-set engine, the unordered
// set functions that compare by identity, and binary equality. The engines work on an array's slots in
// place while the array is locked; they allocate nothing but the merge sort's one buffer.
#pragma once

#include "objects/Ref.h"
#include "objects/RefHandles.h"

// The test designators' comparison of x with y: negative when x orders first, 0 when equal, positive
// when x orders after y. Built once per call of a native; holds its values in handles, so that test
// and key functions may allocate (and collect) freely. No virtual operations: it lives on the host
// stack of the native that uses it.
class TGeneralizedTestFnVar {
 public:
  // Equality tests (`str=`, `=`, and function results of NIL) are allowed only when allowEquality is
  // set. A symbol that names no test, or an equality test where none is allowed, throws the bad-value
  // exception -48210 with the test.
  TGeneralizedTestFnVar(const RefVar& test, const RefVar& key, bool allowEquality);
  TGeneralizedTestFnVar(const TGeneralizedTestFnVar&) = delete;
  TGeneralizedTestFnVar& operator=(const TGeneralizedTestFnVar&) = delete;

  // The key of an element: the element itself, the value at the key's path (NIL where it is missing),
  // or what the key function answers for it. The answer is not rooted: store it before allocating.
  Ref ApplyKey(Ref element);
  Ref ApplyKey(const RefVar& element) { return ApplyKey(element.Get()); }

  // The test of two keys, the sense applied. Both values must stay valid for the call: pass values
  // that are held in handles or in the slots of a locked array.
  long Test(Ref x, Ref y) {
    long order = (this->*fTestMethod)(x, y);
    return fSense == kDescending ? -order : order;
  }
  // The test of the keys of two elements read from stable places (a locked array's slots or handles).
  long CompareElements(const Ref* x, const Ref* y);
  // The test of a key (held in a handle) against the key of an element read from a stable place.
  long CompareKeyWithElement(const RefVar& key, const Ref* element);

  bool HasKey() const { return fKeyKind != kNoKey; }

 private:
  enum ESense : long { kAscending = 0, kDescending = 1, kEqualityOrFunction = 2 };
  enum EKeyKind : long { kNoKey = 0, kPathKey = 1, kFunctionKey = 2 };
  using TestMethod = long (TGeneralizedTestFnVar::*)(Ref x, Ref y);

  long TestNumbers(Ref x, Ref y);
  long TestNumsRealUtil(Ref x, Ref y);
  long TestUniStrings(Ref x, Ref y);
  long TestUniChars(Ref x, Ref y);
  long TestSymbols(Ref x, Ref y);
  long TestEQ(Ref x, Ref y);
  long TestClosure(Ref x, Ref y);
  long TestEQClosure(Ref x, Ref y);

  long fSense = kAscending;
  long fKeyKind = kNoKey;
  RefVar fTestFunction;
  RefVar fFirstArgument;
  RefVar fSecondArgument;
  RefVar fKey;
  RefVar fKeyArgument;
  RefVar fLastKey;
  TestMethod fTestMethod = nullptr;
};

// Sorts the array in place with the quicksort (not stable). The array must be an array (-48401).
void SortArray(const RefVar& array, const RefVar& test, const RefVar& key);
// The linear search: the index of the first element at or after start whose key the test finds equal
// to item, or -1. Equality tests are allowed. A start beyond the end gives -1; a negative one throws
// the bad-value exception -48205.
long LSearch(const RefVar& array, const RefVar& item, long start, const RefVar& test, const RefVar& key);

// The engines, on a locked array. `MergeSort` takes a scratch buffer of at most maxBufferSlots slots
// from the heap (fewer when the heap has less room); the natives pass no limit.
void QSort(const RefVar& array, TGeneralizedTestFnVar& tester);
void ShellSortUtil(const RefVar& array, TGeneralizedTestFnVar& tester, long gap);
void MergeSort(const RefVar& array, TGeneralizedTestFnVar& tester, long maxBufferSlots);
// The first position whose key does not order before item (the length when none), and the last
// position whose key does not order after it (-1 when none). item is a key, held in a handle.
long BSearchLeft(const RefVar& array, const RefVar& item, TGeneralizedTestFnVar& tester);
long BSearchRight(const RefVar& array, const RefVar& item, TGeneralizedTestFnVar& tester);
bool KeyMatchesAt(const RefVar& array, long index, const RefVar& item, TGeneralizedTestFnVar& tester);

// The ordered-set engine: walks two arrays sorted by the test and key, asking action what to do with
// each comparison, into a new array of class `array` of the given capacity, then shortens it.
using OrderedSetAction = long (*)(long comparison, bool unique);
long GOSOP_Merge(long comparison, bool unique);
long GOSOP_Intersection(long comparison, bool unique);
long GOSOP_Difference(long comparison, bool unique);
Ref GenOrderedSetOp(const RefVar& a, const RefVar& b, const RefVar& test, const RefVar& key, bool unique,
                    OrderedSetAction action, long capacity, bool copyRestOfA, bool copyRestOfB);

// True when two binaries (-48408 for the first that is not one) have the same length and bytes.
bool BinEqual(const RefVar& a, const RefVar& b);

// The natives.
Ref FQuickSort(const RefVar& rcvr, const RefVar& array, const RefVar& test, const RefVar& key);
Ref FStableSort(const RefVar& rcvr, const RefVar& array, const RefVar& test, const RefVar& key);
Ref FShellSort(const RefVar& rcvr, const RefVar& array, const RefVar& test, const RefVar& key);
Ref FInsertionSort(const RefVar& rcvr, const RefVar& array, const RefVar& test, const RefVar& key);
Ref FLSearch(const RefVar& rcvr, const RefVar& array, const RefVar& item, const RefVar& start,
             const RefVar& test, const RefVar& key);
Ref FLFetch(const RefVar& rcvr, const RefVar& array, const RefVar& item, const RefVar& start,
            const RefVar& test, const RefVar& key);
Ref FBSearchLeft(const RefVar& rcvr, const RefVar& array, const RefVar& item, const RefVar& test,
                 const RefVar& key);
Ref FBSearchRight(const RefVar& rcvr, const RefVar& array, const RefVar& item, const RefVar& test,
                  const RefVar& key);
Ref FBInsert(const RefVar& rcvr, const RefVar& array, const RefVar& element, const RefVar& test,
             const RefVar& key, const RefVar& uniqueOnly);
Ref FBInsertRight(const RefVar& rcvr, const RefVar& array, const RefVar& element, const RefVar& test,
                  const RefVar& key, const RefVar& uniqueOnly);
Ref FBDelete(const RefVar& rcvr, const RefVar& array, const RefVar& item, const RefVar& test,
             const RefVar& key, const RefVar& count);
Ref FBFind(const RefVar& rcvr, const RefVar& array, const RefVar& item, const RefVar& test,
           const RefVar& key);
Ref FBFindRight(const RefVar& rcvr, const RefVar& array, const RefVar& item, const RefVar& test,
                const RefVar& key);
Ref FBFetch(const RefVar& rcvr, const RefVar& array, const RefVar& item, const RefVar& test,
            const RefVar& key);
Ref FBFetchRight(const RefVar& rcvr, const RefVar& array, const RefVar& item, const RefVar& test,
                 const RefVar& key);
Ref FBMerge(const RefVar& rcvr, const RefVar& a, const RefVar& b, const RefVar& test, const RefVar& key,
            const RefVar& uniqueOnly);
Ref FBIntersect(const RefVar& rcvr, const RefVar& a, const RefVar& b, const RefVar& test, const RefVar& key,
                const RefVar& unique);
Ref FBDifference(const RefVar& rcvr, const RefVar& a, const RefVar& b, const RefVar& test, const RefVar& key);
Ref FSetOverlaps(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FSetUnion(const RefVar& rcvr, const RefVar& a, const RefVar& b, const RefVar& unique);
Ref FSetDifference(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FBinEqual(const RefVar& rcvr, const RefVar& a, const RefVar& b);

// Binds the sorting, searching and set natives, then the binary access natives.
void RegisterArrayNatives();
