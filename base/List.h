// Lists of pointers built on the dynamic array: the plain list with identity search, its iterator,
// the tester and comparer objects that searches use, and the list kept in ascending order. A list
// never owns the items it points to.
#pragma once

#include "base/DynamicArray.h"

// Tells where an item lies relative to the one sought: 0 when it matches, positive when the item lies
// before the sought one, negative when after.
class CItemTester {
 public:
  virtual ~CItemTester() = default;
  virtual int TestItem(const void* item) const;
};

// A tester that compares its own item with the given one. The base compares the two as unsigned
// addresses; subclasses compare contents.
class CItemComparer : public CItemTester {
 public:
  CItemComparer() = default;
  CItemComparer(const void* item, const void* key) : fItem(item), fKey(key) {}
  int TestItem(const void* item) const override;

  void SetTestItem(const void* item) { fItem = item; }
  void SetKey(const void* key) { fKey = key; }
  const void* TestedItem() const { return fItem; }
  const void* Key() const { return fKey; }

 protected:
  const void* fItem = nullptr;
  const void* fKey = nullptr;
};

class CList : public CDynamicArray {
 public:
  CList();
  static CList* Make();
  static CList* Make(long unused);

  void* At(long index) const;
  void* First() const { return At(0); }
  void* Last() const { return At(fCount - 1); }
  // Inserts before index (past the count appends); the result is the array's error.
  long InsertAt(long index, void* item);
  long Insert(void* item) { return InsertAt(fCount, item); }
  // 0 when the same pointer is already there; else appends it and answers 1.
  long InsertUnique(void* item);
  long GetIdentityIndex(const void* item) const;
  bool Contains(const void* item) const { return GetIdentityIndex(item) >= 0; }
  // -14008 when the item is not in the list.
  long Remove(const void* item);
  // -14008 when index is not an index of the list.
  long RemoveAt(long index);
  long Replace(const void* oldItem, void* newItem);
  long ReplaceAt(long index, void* item);
  // The first item that the tester matches, with its index; null and -1 when none does.
  void* Search(const CItemTester* tester, long& index) const;
};

// An iterator that answers items instead of indices; null when there is no item.
class CListIterator : public CArrayIterator {
 public:
  using CArrayIterator::CArrayIterator;

  void* CurrentItem() const;
  void* FirstItem();
  void* NextItem();
};

// A list kept in ascending order by its comparer, which it uses but does not own.
class CSortedList : public CList {
 public:
  explicit CSortedList(CItemComparer* comparer) : fComparer(comparer) {}

  // Binary search: the matching item (null when none), and in index the match or the place where the
  // sought item belongs.
  void* Search(const CItemTester* tester, long& index) const;
  // Inserts at the place the comparer finds (before an equal item when there is one); the array's
  // error.
  long Insert(void* item);
  // 0 without inserting when an equal item exists; 1 after inserting; or the array's error.
  long InsertUnique(void* item);
  long InsertDuplicate(long index, void* existing, void* item);

  CItemComparer* Comparer() const { return fComparer; }

 private:
  CItemComparer* fComparer;
};
