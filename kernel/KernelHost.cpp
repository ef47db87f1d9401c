// Host forms of the kernel services used by the runtime base that keep bookkeeping only: the table of
// memory objects. They never throw: the exception and memory code call them on their own paths.
#include "kernel/KernelHost.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "kernel/KernelErrors.h"

namespace {

// Keeps one process-wide list of entries, looked up by kind together with either a name or a
// position. Each lookup or change holds this mutex throughout and copies entries in or out, so no
// caller keeps a pointer into the vector. The mutex is not recursive, so these operations must not
// call one another. Mutex and list are both built at first use.
std::mutex& MemoryObjectsLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

namespace {

std::vector<PersistentDBEntry>& MemoryObjects() {
  static std::vector<PersistentDBEntry> entries;
  return entries;
}

}  // namespace

void PersistentDBEntry::Init(PersistentDBEntry* entry, unsigned long name, unsigned long kind,
                             unsigned long index) {
  *entry = PersistentDBEntry{};
  entry->name = name;
  entry->kind = kind;
  entry->index = index;
}

// The index counts entries of this kind only, from 0, in order of registration; the entry's own
// index field is not consulted. With kinds A, B, A, index 1 of A finds the third entry.
bool MemObjManager::FindEntryByIndex(unsigned long kind, unsigned long index, PersistentDBEntry* entry) {
  std::lock_guard<std::mutex> guard(MemoryObjectsLock());
  unsigned long seen = 0;
  for (const PersistentDBEntry& each : MemoryObjects()) {
    if (each.kind != kind) continue;
    if (seen++ == index) {
      *entry = each;
      return true;
    }
  }
  return false;
}

long MemObjManager::FindEntryByName(unsigned long kind, unsigned long name, PersistentDBEntry* entry) {
  std::lock_guard<std::mutex> guard(MemoryObjectsLock());
  for (const PersistentDBEntry& each : MemoryObjects()) {
    if (each.kind == kind && each.name == name) {
      *entry = each;
      return 0;
    }
  }
  return kOSErrBadParameter;
}

long MemObjManager::RegisterEntryByName(unsigned long kind, const PersistentDBEntry* entry) {
  std::lock_guard<std::mutex> guard(MemoryObjectsLock());
  // Names are unique within a kind, and the check shares one lock with the insertion so that two
  // threads cannot add the same name.
  for (const PersistentDBEntry& each : MemoryObjects())
    if (each.kind == kind && each.name == entry->name) return kOSErrBadParameter;
  PersistentDBEntry added = *entry;
  // The kind argument replaces whatever kind the caller's entry held.
  added.kind = kind;
  MemoryObjects().push_back(added);
  return 0;
}

long MemObjManager::DeregisterEntryByName(unsigned long kind, unsigned long name) {
  std::lock_guard<std::mutex> guard(MemoryObjectsLock());
  auto& entries = MemoryObjects();
  auto found = std::find_if(entries.begin(), entries.end(), [&](const PersistentDBEntry& each) {
    return each.kind == kind && each.name == name;
  });
  if (found == entries.end()) return kOSErrBadParameter;
  // Later entries move up, so positions used with FindEntryByIndex shift.
  entries.erase(found);
  return 0;
}
