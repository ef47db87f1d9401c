// Pointer lists, their iterator and the sorted list's binary search.
#include "base/List.h"

#include "base/BaseErrors.h"

// Keeps a list of pointers in a dynamic array of pointer-sized slots, so inserting and removing
// come down to the array's element calls. Searches hand slot contents to a tester: the plain list
// scans from the front for an answer of 0, while the sorted list also uses the sign to choose
// which half to keep. The base tester answers -1 whatever it is given and so matches nothing. The
// sorted list keeps its order as long as items go in at the index its own search gives.
int CItemTester::TestItem(const void*) const {
  return -1;
}

int CItemComparer::TestItem(const void* item) const {
  return CompareAddresses(fItem, item);
}

CList::CList() : CDynamicArray(sizeof(void*), 4) {}

CList* CList::Make() {
  return new CList();
}

CList* CList::Make(long) {
  return new CList();
}

void* CList::At(long index) const {
  void* const* slot = static_cast<void* const*>(SafeElementPtrAt(index));
  return slot != nullptr ? *slot : nullptr;
}

long CList::InsertAt(long index, void* item) {
  return InsertElementsBefore(index, &item, 1);
}

long CList::InsertUnique(void* item) {
  if (GetIdentityIndex(item) >= 0) return 0;
  long error = InsertAt(fCount, item);
  return error != noErr ? error : 1;
}

long CList::GetIdentityIndex(const void* item) const {
  for (long i = 0; i < fCount; ++i) {
    if (At(i) == item) return i;
  }
  return -1;
}

long CList::Remove(const void* item) {
  long index = GetIdentityIndex(item);
  if (index < 0) return kListErrItemNotFound;
  return RemoveElementsAt(index, 1);
}

long CList::RemoveAt(long index) {
  if (index < 0 || index >= fCount) return kListErrItemNotFound;
  return RemoveElementsAt(index, 1);
}

long CList::Replace(const void* oldItem, void* newItem) {
  long index = GetIdentityIndex(oldItem);
  if (index < 0) return kListErrItemNotFound;
  return ReplaceAt(index, newItem);
}

long CList::ReplaceAt(long index, void* item) {
  if (index < 0 || index >= fCount) return kListErrItemNotFound;
  return ReplaceElementsAt(index, &item, 1);
}

void* CList::Search(const CItemTester* tester, long& index) const {
  for (long i = 0; i < fCount; ++i) {
    void* item = At(i);
    if (tester->TestItem(item) == 0) {
      index = i;
      return item;
    }
  }
  index = -1;
  return nullptr;
}

void* CListIterator::CurrentItem() const {
  if (fDynamicArray == nullptr) return nullptr;
  return static_cast<CList*>(fDynamicArray)->At(fIndices.current);
}

void* CListIterator::FirstItem() {
  Reset();
  return CurrentItem();
}

void* CListIterator::NextItem() {
  Advance();
  return CurrentItem();
}

// With 10, 20, 30 in the list and 25 sought, slot 1 (20) tests positive and low becomes 2; slot 2
// (30) tests negative, the range is used up and index is 2, the place for 25.
void* CSortedList::Search(const CItemTester* tester, long& index) const {
  // An empty list has no slot to test: high would start at -1.
  if (fCount == 0) {
    index = 0;
    return nullptr;
  }
  long low = 0;
  long high = fCount - 1;
  long mid = 0;
  int result = 0;
  for (;;) {
    mid = (low + high) >> 1;
    result = tester->TestItem(At(mid));
    if (result > 0) {
      low = mid + 1;
      if (low > high) break;
    } else {
      high = mid - 1;
      if (result == 0 || low > high) break;
    }
  }
  if (result == 0) {
    index = mid;
    return At(mid);
  }
  index = result > 0 ? mid + 1 : mid;
  return nullptr;
}

// The comparer keeps the new item as its test item afterwards, so its former test item is lost.
long CSortedList::Insert(void* item) {
  fComparer->SetTestItem(item);
  long index = 0;
  Search(fComparer, index);
  return InsertAt(index, item);
}

long CSortedList::InsertUnique(void* item) {
  fComparer->SetTestItem(item);
  long index = 0;
  if (Search(fComparer, index) != nullptr) return 0;
  long error = InsertAt(index, item);
  return error != noErr ? error : 1;
}

// The index is taken as given; the comparer is not asked whether the order holds.
long CSortedList::InsertDuplicate(long index, void*, void* item) {
  return InsertAt(index, item);
}
