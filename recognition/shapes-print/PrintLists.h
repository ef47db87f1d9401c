// The print engine's small doubly linked lists of untyped items. Lists and entries come from pools that
// grow by blocks of 100 and are given back only as a whole (`ListZap`), so that adding and removing
// never allocate in the common case. Misuse (a null list, a released list, a released entry) is
// reported on standard error and changes nothing.
#pragma once

struct ListEntry {
  void* item;       // a released entry holds "glFF" in its first four bytes, the rest zero
  ListEntry* next;  // a released entry links the pool of free entries
  ListEntry* prev;
};

struct List {
  ListEntry* head;  // a released list links the pool of free lists here
  ListEntry* tail;
  long count;  // -1 for a released list
};

// Records per pool block.
constexpr unsigned long kListBlockRecords = 100;

// An empty list from the pool.
List* ListCreate();
// A list or an entry from its pool, not cleared; the pool grows by a block of 100 when empty.
List* ListAllocate();
ListEntry* ListEntryAllocate();
// A block of n records with all but the first put on the pool; nothing for n = 0. The entry variant
// answers the first record, the list variant keeps it unused until `ListZap`.
void ListBlockAllocate(unsigned long n);
ListEntry* ListEntryBlockAllocate(unsigned long n);

// Inserts item after *at (at the front when *at is null); *at then addresses the new entry. 1, or 0
// on misuse.
long ListAddEntry(List* list, ListEntry** at, void* item);
// Adds item after the tail.
long ListAppendEntry(List* list, void* item);
// Unlinks *at, moves *at to the following entry and answers the removed item; 0 on misuse or when *at
// is null.
void* ListRemoveEntry(List* list, ListEntry** at);
// Removes entries from the head until the list is empty or an item is null, handing each non-null
// item to destroy when given, then puts the list back on the pool. 1, or 0 on misuse.
long ListDestroy(List* list, void (*destroy)(void*));
// Releases every block and empties both pools: lists and entries handed out before become invalid.
void ListZap();
long Listbailout();
