// The print engine's pooled lists. Every list and entry lives in a block of the pool chains until
// `ListZap` frees the blocks; nothing here frees a single record. A misuse message leaves the list
// exactly as it was.
#include "recognition/shapes-print/PrintLists.h"

#include <cstdio>
#include <cstring>

#include "recognition/shapes-print/PrintStrokes.h"

namespace {

// A pool block: this header, then its records.
struct ListPoolBlock {
  ListPoolBlock* next;
  unsigned long records;
};

// Heads of the two free pools and of the two block chains. Free lists are linked through head and
// free entries through next, so the pools need no storage beyond the records themselves.
List* gFreeLists = nullptr;
ListEntry* gFreeListEntries = nullptr;
ListPoolBlock* gListBlocks = nullptr;
ListPoolBlock* gListEntryBlocks = nullptr;

constexpr char kListFreedMark[4] = {'g', 'l', 'F', 'F'};

// The whole pointer is cleared before the four mark bytes go in, so on a platform with 8-byte
// pointers the other four are zero and ListEntryIsFreed can compare complete pointers.
void ListMarkFreed(ListEntry* entry) {
  entry->item = nullptr;
  std::memcpy(&entry->item, kListFreedMark, sizeof(kListFreedMark));
}

bool ListEntryIsFreed(const ListEntry* entry) {
  void* marked = nullptr;
  std::memcpy(&marked, kListFreedMark, sizeof(kListFreedMark));
  return entry->item == marked;
}

// Reports a misuse; the messages end in a carriage return, as the engine's other messages do.
void ListReport(const char* format, const char* operation) {
  std::fprintf(stderr, format, operation);
}

// Checks the list argument of an operation; false after reporting.
bool ListUsable(const List* list, const char* operation) {
  if (list == nullptr) {
    ListReport("Error: NULL list passed to %s\r", operation);
    return false;
  }
  if (list->count < 0) {
    ListReport("Error: FREED list passed to %s\r", operation);
    return false;
  }
  return true;
}

template <typename Record>
Record* ListPoolGrow(ListPoolBlock** blocks, unsigned long n) {
  // Returning before the allocation for n = 0 also protects the callers' loops, whose unsigned n -
  // 1 would wrap round.
  if (n == 0) return nullptr;
  const long size = static_cast<long>(sizeof(ListPoolBlock) + n * sizeof(Record));
  auto* block = static_cast<ListPoolBlock*>(TesAllocate(size));
  block->next = *blocks;
  block->records = n;
  *blocks = block;
  return reinterpret_cast<Record*>(block + 1);
}

// A block of n lists; all but the first go to the pool, the first is answered.
List* ListPoolGrowLists(unsigned long n) {
  List* records = ListPoolGrow<List>(&gListBlocks, n);
  if (records == nullptr) return nullptr;
  // Counting down leaves records[1] at the head of the pool, so records are later handed out in
  // ascending order. With n = 1 the loop does not run.
  for (unsigned long i = n - 1; i >= 1; --i) {
    records[i].tail = nullptr;
    records[i].count = -1;
    records[i].head = reinterpret_cast<ListEntry*>(gFreeLists);
    gFreeLists = &records[i];
  }
  return &records[0];
}

// Overwrites item and next, so a caller must read both before releasing the entry.
void ListFreeListEntry(ListEntry* entry) {
  ListMarkFreed(entry);
  entry->prev = nullptr;
  entry->next = gFreeListEntries;
  gFreeListEntries = entry;
}

// The count of -1 is what ListUsable recognises as a released list. The entries are not touched
// here; ListDestroy removes them first.
void ListFreeList(List* list) {
  list->tail = nullptr;
  list->count = -1;
  list->head = reinterpret_cast<ListEntry*>(gFreeLists);
  gFreeLists = list;
}

void ListReleaseBlocks(ListPoolBlock** blocks) {
  while (*blocks != nullptr) {
    // The link lies inside the block being freed, so it is read first.
    ListPoolBlock* next = (*blocks)->next;
    TesFree(*blocks);
    *blocks = next;
  }
}

}  // namespace

// A list taken from the pool still has count -1 and its pool link in head, and ListUsable would
// reject it. ListCreate sets all three fields for that reason.
List* ListAllocate() {
  if (gFreeLists == nullptr) return ListPoolGrowLists(kListBlockRecords);
  List* list = gFreeLists;
  gFreeLists = reinterpret_cast<List*>(list->head);
  return list;
}

ListEntry* ListEntryAllocate() {
  if (gFreeListEntries == nullptr) return ListEntryBlockAllocate(kListBlockRecords);
  ListEntry* entry = gFreeListEntries;
  gFreeListEntries = entry->next;
  return entry;
}

void ListBlockAllocate(unsigned long n) {
  ListPoolGrowLists(n);
}

ListEntry* ListEntryBlockAllocate(unsigned long n) {
  ListEntry* records = ListPoolGrow<ListEntry>(&gListEntryBlocks, n);
  if (records == nullptr) return nullptr;
  for (unsigned long i = n - 1; i >= 1; --i)
    ListFreeListEntry(&records[i]);
  return &records[0];
}

List* ListCreate() {
  List* list = ListAllocate();
  list->head = nullptr;
  list->tail = nullptr;
  list->count = 0;
  return list;
}

long ListAddEntry(List* list, ListEntry** at, void* item) {
  if (!ListUsable(list, "ListAddEntry")) return 0;
  ListEntry* after = at != nullptr ? *at : nullptr;
  // Tested before an entry is taken from the pool, so a refused call changes neither the list nor
  // the pool.
  if (after != nullptr && ListEntryIsFreed(after)) {
    ListReport("Error: FREED item indexed in %s\r", "ListAddEntry");
    return 0;
  }
  ListEntry* entry = ListEntryAllocate();
  entry->item = item;
  entry->prev = after;
  if (after == nullptr) {
    entry->next = list->head;
    list->head = entry;
  } else {
    entry->next = after->next;
    after->next = entry;
  }
  // Both branches above have set entry->next, so this one test completes the back link or moves
  // the tail. In an empty list the new entry becomes both head and tail.
  if (entry->next != nullptr) {
    entry->next->prev = entry;
  } else {
    list->tail = entry;
  }
  ++list->count;
  if (at != nullptr) *at = entry;
  return 1;
}

long ListAppendEntry(List* list, void* item) {
  if (list == nullptr) {
    ListReport("Error: NULL list passed to %s\r", "ListAddEntry");
    return 0;
  }
  // An empty list has a null tail, which ListAddEntry takes as insertion at the front. A released
  // list is passed on with a null position, and ListAddEntry reports it.
  ListEntry* at = list->count >= 0 ? list->tail : nullptr;
  return ListAddEntry(list, &at, item);
}

// The entry at *at must belong to this list, because it is this list's head, tail and count that
// are adjusted.
void* ListRemoveEntry(List* list, ListEntry** at) {
  if (!ListUsable(list, "ListRemoveEntry")) return nullptr;
  if (at == nullptr || *at == nullptr) return nullptr;
  ListEntry* entry = *at;
  if (ListEntryIsFreed(entry)) {
    ListReport("Error: FREED item indexed in %s\r", "ListRemoveEntry");
    return nullptr;
  }
  if (entry->prev != nullptr) {
    entry->prev->next = entry->next;
  } else {
    list->head = entry->next;
  }
  if (entry->next != nullptr) {
    entry->next->prev = entry->prev;
  } else {
    list->tail = entry->prev;
  }
  *at = entry->next;
  // The item and the following entry are both saved before ListFreeListEntry overwrites them.
  void* item = entry->item;
  ListFreeListEntry(entry);
  --list->count;
  return item;
}

long ListDestroy(List* list, void (*destroy)(void*)) {
  if (!ListUsable(list, "ListDestroy")) return 0;
  while (list->head != nullptr) {
    // A local copy of the head is passed, since ListRemoveEntry advances both the list's head and
    // the position it is given.
    ListEntry* at = list->head;
    void* item = ListRemoveEntry(list, &at);
    if (item == nullptr) break;
    if (destroy != nullptr) destroy(item);
  }
  ListFreeList(list);
  return 1;
}

void ListZap() {
  ListReleaseBlocks(&gListBlocks);
  ListReleaseBlocks(&gListEntryBlocks);
  // The pool heads point into the blocks just released, so they must be cleared before the next
  // allocation.
  gFreeLists = nullptr;
  gFreeListEntries = nullptr;
}

long Listbailout() {
  return 1;
}
