// The registries of exported units, installed import tables, pending imports and unit areas; the
// resolution of unit references in imported areas; the ROM extensions' unit tables.
#include "packages/Units.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/BigEndian.h"
#include "base/Exceptions.h"
#include "interpreter/LookupCache.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectHeap.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"
#include "packages/PackageErrors.h"
#include "packages/ROMExtensions.h"

// Links the units that parts export with the import tables that ask for them. InstallAreaUnits
// enters a part's exports, then its imports; an import entry either links to a matching export and
// raises its count, or waits in the pending list until FulfillPendingImports finds one.
// RelocateImportRefs then rewrites the area's references from its stored words and can be repeated
// whenever links change. RemoveAreaUnits undoes this and sends imports that lose their export back
// to pending. Items point at one another with raw pointers, so links and pending imports must go
// before the item they point at is deleted.
std::vector<MPExportItem*>* gMPExportList = nullptr;
std::vector<MPImportItem*>* gMPImportList = nullptr;
TPendingImport* gMPPendingImports = nullptr;

namespace units_cpp {

// Refers to an area without owning it: deleting a link leaves the area alone, so an area must be
// unregistered before it goes away.
struct UnitAreaLink {
  TImportedObjectArea* area;
  UnitAreaLink* next;
};
UnitAreaLink* gUnitAreas = nullptr;

// The ROM extensions' magic pointer tables 2 to 9, owned here.
std::vector<Ref> gRExTables[kMagicPointerTableCount];

[[noreturn]] void ThrowNoUnitMemory() {
  Throw(exOutOfMemory, reinterpret_cast<void*>(kPackageErrNoMemory), nullptr);
}

// The copy includes the terminating zero and must be released with std::free. A null result means
// no memory, which the callers have to check.
char* CopyName(const char* name) {
  size_t length = std::strlen(name);
  auto* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy != nullptr) std::memcpy(copy, name, length + 1);
  return copy;
}

Ref Tag(const char* name) {
  return Intern(name);
}

Ref SlotOf(const RefVar& frame, const char* name) {
  RefVar tag(Tag(name));
  return GetFrameSlotRef(frame, tag);
}

// A slot that holds no integer counts as 0, so an entry without version numbers is treated as
// version 0.0.
long IntSlot(const RefVar& frame, const char* name) {
  Ref value = SlotOf(frame, name);
  return ISINT(value) ? static_cast<long>(RINT(value)) : 0;
}

// The 8-bit name of an import or export entry's `name` (a symbol; a string's characters otherwise).
const char* EntryName(const RefVar& entry) {
  Ref name = SlotOf(entry, "name");
  if (IsSymbol(name)) return SymbolName(name);
  return "";
}

// Registers the variable itself, not its present value, so the item around it must stay at its
// address until Unroot. Both calls do nothing when there is no heap.
void Root(Ref& variable) {
  if (gHeap != nullptr) AddGCRoot(variable);
}
void Unroot(Ref& variable) {
  if (gHeap != nullptr) RemoveGCRoot(variable);
}

// The major version must be equal and the minor at least the one wanted: an export 2.3 serves a
// request for 2.1, but not one for 2.4 or 1.3.
bool Matches(const MPExportItem* item, const char* name, long major, long minor) {
  return CompareUnitNames(item->name, name) == 0 && item->major == major && item->minor >= minor;
}

// The table is freed first because FreeExportTable reads the item, and the root goes before the
// memory that holds it. Links to the item must already be cleared.
void DeleteExportItem(MPExportItem* item) {
  FreeExportTable(item);
  Unroot(item->objects);
  std::free(item->name);
  delete item;
}

void DeleteImportItem(MPImportItem* item) {
  Unroot(item->table);
  delete item;
}

// Accepts null because an import table keeps null links for entries without an export. When the
// last user goes, a table the item owns is freed and the item falls back to its installed one.
void LowerCount(MPExportItem* item) {
  if (item == nullptr) return;
  if (item->refCount > 0) --item->refCount;
  if (item->refCount == 0 && item->owned) FreeExportTable(item);
}

// Deletes the pending imports for which the test holds.
template <typename Test>
void DeletePendingImportsIf(Test&& test) {
  // Holds the address of the pointer that leads to the current item, so removing the head and
  // removing a later item are the same assignment. The link moves on only past an item that is
  // kept.
  TPendingImport** link = &gMPPendingImports;
  while (*link != nullptr) {
    TPendingImport* pending = *link;
    if (test(pending)) {
      *link = pending->next;
      delete pending;
    } else {
      link = &pending->next;
    }
  }
}

// Re-resolves every registered unit area equal to the area.
void RelocateUnitAreasLike(TImportedObjectArea* area) {
  if (area == nullptr) return;
  // Areas are compared by address, so one that was not registered with RegisterUnitArea is left
  // untouched.
  for (UnitAreaLink* link = gUnitAreas; link != nullptr; link = link->next) {
    if (link->area == area) RelocateImportRefs(link->area);
  }
}

// Finds the import table in whose area the address lies, start included and end excluded. The
// cache keeps the last hit because neighbouring slots mostly share an area; it must not outlive
// the removal of that item.
MPImportItem* ImportItemHolding(const void* address, MPImportItem** cache) {
  auto at = reinterpret_cast<uintptr_t>(address);
  auto holds = [at](const MPImportItem* item) {
    return at >= reinterpret_cast<uintptr_t>(item->start) && at < reinterpret_cast<uintptr_t>(item->end);
  };
  if (cache != nullptr && *cache != nullptr && holds(*cache)) return *cache;
  if (gMPImportList == nullptr) return nullptr;
  for (MPImportItem* item : *gMPImportList) {
    if (holds(item)) {
      if (cache != nullptr) *cache = item;
      return item;
    }
  }
  return nullptr;
}

// The value a unit reference word takes in the host slot at slot.
Ref ResolveUnitWord(uint32_t word, const void* slot, MPImportItem** cache) {
  // Below the mark, the word holds a table number from bit 14 up, a 12-bit object index and two
  // tag bits. For table 3 and object 5 that is 3 * 16384 + 5 * 4 = 49172 plus the tag. Clearing
  // the mark lets a word left unresolved earlier be tried again.
  uint32_t value = word & ~kUnitRefUnresolved;
  uint32_t table = value >> 14;
  uint32_t object = (value >> 2) & 0xFFF;
  MPImportItem* item = ImportItemHolding(slot, cache);
  // Unit tables count from 2, so table 2 is the first import entry and table 3 reads links[1]. The
  // host slot's address decides whose import table applies: the same word can mean different units
  // in two areas.
  if (item != nullptr && table >= 2 && static_cast<long>(table - 2) < item->count) {
    MPExportItem* linked = item->links[table - 2];
    if (linked != nullptr && static_cast<long>(object) < linked->count && linked->table != nullptr)
      return linked->table[object];
  }
  // Without a usable link the slot keeps its table and object numbers under the unresolved mark,
  // so that ResolveImportRef can still look it up later.
  return static_cast<Ref>(static_cast<int32_t>(value | kUnitRefUnresolved));
}

// Clones the ROM's canonical frame when magic pointer table 0 reaches that far and holds a frame
// there; otherwise starts from an empty frame. Callers set their slots by name, so both cases
// serve.
Ref NewFrameLike(long romIndex) {
  if (romIndex < gMagicPointerTableCounts[0] && gMagicPointerTables[0] != nullptr) {
    RefVar canonical(gMagicPointerTables[0][romIndex]);
    if (IsFrame(canonical)) return Clone(canonical);
  }
  return AllocateFrame();
}

void SetSlotNamed(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Tag(name));
  SetFrameSlot(frame, tag, value);
}

void CopyImportEntry(const RefVar& to, const RefVar& entry) {
  RefVar name(SlotOf(entry, "name"));
  SetSlotNamed(to, "name", name);
  RefVar major(SlotOf(entry, "major"));
  SetSlotNamed(to, "major", major);
  RefVar minor(SlotOf(entry, "minor"));
  SetSlotNamed(to, "minor", minor);
}

}  // namespace units_cpp

using namespace units_cpp;

// Orders names without regard to ASCII case; other bytes compare as unsigned values. A prefix
// comes first: "unit" against "Unit2" ends at 0 against '2' and gives -1. The export list is
// sorted by this order, so changing it affects insertion as well as matching.
int CompareUnitNames(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

// CopyName may leave the name null, and a constructor has no result to report that with, so both
// RegisterPendingImport functions check it before linking the item in.
TPendingImport::TPendingImport(long k, const char* n, long ma, long mi) : kind(k), major(ma), minor(mi) {
  name = CopyName(n);
}

TPendingImport::~TPendingImport() {
  std::free(name);
}

// Puts the export into the waiting link and then rewrites the area, whose slots still hold marked
// words. The count was already raised by FulfillPendingImports. The lookup cache is cleared
// because objects it may know have changed.
void PkgPendingImport::Fulfill(MPExportItem* item) {
  fItem->links[static_cast<size_t>(fIndex)] = item;
  RelocateUnitAreasLike(fItem->area);
  ICacheClear();
}

bool PkgPendingImport::Match(void* source) const {
  return fItem->start == source;
}

// Copies the smaller of the two counts: with 10 objects wanted and 7 exported, the first 7 are
// filled and the last 3 keep their value.
void RExPendingImport::Fulfill(MPExportItem* item) {
  long n = std::min(fObjects, item->count);
  for (long k = 0; k < n; ++k)
    fDestination[k] = item->table[k];
}

// Can be called repeatedly: a list that exists is kept. Both lists are made together, which lets
// RemoveExportTables check one before it walks the other.
void InitMPTableRegistry() {
  if (gMPExportList == nullptr) gMPExportList = new (std::nothrow) std::vector<MPExportItem*>;
  if (gMPImportList == nullptr) gMPImportList = new (std::nothrow) std::vector<MPImportItem*>;
  if (gMPExportList == nullptr || gMPImportList == nullptr) ThrowNoUnitMemory();
}

// Clearing `owned` along with the free makes a second call harmless. The item stays usable
// afterwards through its installed table.
void FreeExportTable(MPExportItem* item) {
  if (item->owned) {
    std::free(item->table);
    item->owned = 0;
  }
  item->table = item->installed;
}

void AllocateExportTable(MPExportItem*) {}

bool IsInRDMSpace(const void*) {
  return false;
}

// Enters one item per frame of the table; a table that is no array, or an entry that is no frame,
// is passed over. `source` is the key by which RemoveExportTables later finds these items.
void InstallExportTables(const RefVar& exportTable, void* source) {
  InitMPTableRegistry();
  if (!IsArray(exportTable)) return;
  long n = Length(exportTable);
  for (long k = 0; k < n; ++k) {
    RefVar entry(GetArraySlotRef(exportTable, k));
    if (!IsFrame(entry)) continue;
    RefVar objects(SlotOf(entry, "objects"));
    auto* item = new (std::nothrow) MPExportItem;
    if (item == nullptr) ThrowNoUnitMemory();
    item->source = source;
    item->objects = IsArray(objects) ? objects.Get() : NILREF;
    // An entry whose `objects` is no array still becomes an export, with count 0 and no table. It
    // can be linked, but ResolveUnitWord finds no object in it.
    item->count = IsArray(objects) ? Length(objects) : 0;
    item->table = item->count > 0 ? Slots(objects) : nullptr;
    item->installed = item->table;
    item->major = IntSlot(entry, "major");
    item->minor = IntSlot(entry, "minor");
    item->name = CopyName(EntryName(entry));
    // Nothing is rooted yet, so a plain delete is enough. Past the Root call below, a failure has
    // to go through DeleteExportItem.
    if (item->name == nullptr) {
      delete item;
      ThrowNoUnitMemory();
    }
    Root(item->objects);
    // upper_bound keeps the list sorted by name and places an item behind those of the same name,
    // in order of installation.
    auto position = std::upper_bound(
        gMPExportList->begin(), gMPExportList->end(), item,
        [](const MPExportItem* a, const MPExportItem* b) { return CompareUnitNames(a->name, b->name) < 0; });
    try {
      gMPExportList->insert(position, item);
    } catch (const std::bad_alloc&) {
      DeleteExportItem(item);
      ThrowNoUnitMemory();
    }
    // A nil filter offers the new export to every pending import. This happens entry by entry, so
    // an import is taken by the first entry that matches it.
    FulfillPendingImports(item, NILREF);
  }
}

void FulfillPendingImports(MPExportItem* item, Ref filter) {
  TPendingImport** link = &gMPPendingImports;
  while (*link != nullptr) {
    TPendingImport* pending = *link;
    // The order of the tests matters: kind 1 has no import item, so it must be accepted before the
    // cast to PkgPendingImport.
    bool offered = filter == NILREF || pending->kind == 1 ||
                   static_cast<PkgPendingImport*>(pending)->fItem->table == filter;
    if (offered && Matches(item, pending->name, pending->major, pending->minor)) {
      // The pending import is counted, unlinked and only then fulfilled, so the list is whole
      // while Fulfill runs. Each restart from the head follows the deletion of one item, so the
      // walk ends.
      ++item->refCount;
      *link = pending->next;
      pending->next = nullptr;
      pending->Fulfill(item);
      delete pending;
      // Fulfilling may have changed the list; walk it again from its head.
      link = &gMPPendingImports;
    } else {
      link = &pending->next;
    }
  }
}

// Puts the import at the head of the list, so the newest is offered first. The name is copied, so
// the caller's string need not last; the item must outlive the pending import.
void RegisterPendingImport(MPImportItem* item, long index, const char* name, long major, long minor) {
  auto* pending = new (std::nothrow) PkgPendingImport(item, index, name, major, minor);
  if (pending == nullptr || pending->name == nullptr) {
    delete pending;
    ThrowNoUnitMemory();
  }
  pending->next = gMPPendingImports;
  gMPPendingImports = pending;
}

// The destination is written to when the import is fulfilled, so the table behind it must not be
// reallocated while the import waits.
void RegisterPendingImport(const void* record, Ref* destination, long objects, const char* name, long major,
                           long minor) {
  auto* pending = new (std::nothrow) RExPendingImport(record, destination, name, major, minor, objects);
  if (pending == nullptr || pending->name == nullptr) {
    delete pending;
    ThrowNoUnitMemory();
  }
  pending->next = gMPPendingImports;
  gMPPendingImports = pending;
}

// No count is lowered here, since an import that is still pending has not raised one.
void RemovePendingImports(void* source) {
  DeletePendingImportsIf([source](TPendingImport* pending) { return pending->Match(source); });
}

// Links each entry to an installed export or leaves it pending, then enters the item sorted by
// start address. It does not touch the area's references: the caller runs RelocateImportRefs
// afterwards.
void InstallImportTable(TImportedObjectArea* area, const RefVar& importTable, void* start, long size) {
  InitMPTableRegistry();
  auto* item = new (std::nothrow) MPImportItem;
  if (item == nullptr) ThrowNoUnitMemory();
  item->area = area;
  item->start = static_cast<char*>(start);
  item->end = static_cast<char*>(start) + size;
  item->table = IsArray(importTable) ? importTable.Get() : NILREF;
  item->count = IsArray(importTable) ? Length(importTable) : 0;
  Root(item->table);
  // From here on exports may be counted and pending imports may point at the item, so an exception
  // has to be caught and undone before it is passed on.
  TExceptionHandler handler;
  if (handler.Run([&] {
        try {
          // One link per entry, null at first. An entry that is no frame keeps its null link and
          // is not registered as pending.
          item->links.assign(static_cast<size_t>(item->count), nullptr);
        } catch (const std::bad_alloc&) {
          ThrowNoUnitMemory();
        }
        for (long i = 0; i < item->count; ++i) {
          RefVar entry(GetArraySlotRef(importTable, i));
          if (!IsFrame(entry)) continue;
          const char* name = EntryName(entry);
          long major = IntSlot(entry, "major");
          long minor = IntSlot(entry, "minor");
          MPExportItem* best = nullptr;
          for (MPExportItem* exported : *gMPExportList) {
            // Among the matches the highest minor wins: a request for 1.2 with exports 1.1, 1.3
            // and 1.5 takes 1.5. Of equal versions, the first in the list stays.
            if (Matches(exported, name, major, minor) && (best == nullptr || exported->minor > best->minor))
              best = exported;
          }
          if (best != nullptr) {
            item->links[static_cast<size_t>(i)] = best;
            ++best->refCount;
          } else {
            RegisterPendingImport(item, i, name, major, minor);
          }
        }
        auto position = std::upper_bound(gMPImportList->begin(), gMPImportList->end(), item,
                                         [](const MPImportItem* a, const MPImportItem* b) {
                                           return reinterpret_cast<uintptr_t>(a->start) <
                                                  reinterpret_cast<uintptr_t>(b->start);
                                         });
        try {
          gMPImportList->insert(position, item);
        } catch (const std::bad_alloc&) {
          ThrowNoUnitMemory();
        }
      })) {
    // Pending imports that point at the item go first, then the counts it raised are lowered, and
    // only then is the item deleted. Links not yet filled are null, which LowerCount passes over.
    DeletePendingImportsIf([item](TPendingImport* pending) {
      return pending->kind == 0 && static_cast<PkgPendingImport*>(pending)->fItem == item;
    });
    for (MPExportItem* linked : item->links)
      LowerCount(linked);
    DeleteImportItem(item);
    handler.PassOn();
  }
}

void RemoveImportTable(void* source) {
  // Must come first: Match reads the start address from the import item, which is deleted below.
  RemovePendingImports(source);
  if (gMPImportList == nullptr) return;
  for (size_t k = 0; k < gMPImportList->size();) {
    MPImportItem* item = (*gMPImportList)[k];
    if (item->start != source) {
      ++k;
      continue;
    }
    for (MPExportItem* linked : item->links)
      LowerCount(linked);
    // After the erase, index k already names the next item, so it is not advanced.
    gMPImportList->erase(gMPImportList->begin() + static_cast<long>(k));
    DeleteImportItem(item);
  }
}

// Removes the exports of one source and answers a frame for each import entry that thereby lost
// its unit. An import whose client has no top-level frame is left out of the answer but still goes
// back to pending.
Ref RemoveExportTables(void* source) {
  RefVar dead(MakeArray(0));
  if (gMPExportList == nullptr) return dead;
  for (size_t k = 0; k < gMPExportList->size();) {
    MPExportItem* exported = (*gMPExportList)[k];
    if (exported->source != source) {
      ++k;
      continue;
    }
    for (MPImportItem* item : *gMPImportList) {
      bool changed = false;
      for (long i = 0; i < item->count; ++i) {
        if (item->links[static_cast<size_t>(i)] != exported) continue;
        // The link is cleared before the area is rewritten below; otherwise its slots would again
        // be resolved to the table that is going away.
        item->links[static_cast<size_t>(i)] = nullptr;
        LowerCount(exported);
        changed = true;
        RefVar importTable(item->table);
        RefVar entry(GetArraySlotRef(importTable, i));
        RefVar client(item->area != nullptr ? FramePartToplevelFrame(item->area->start) : NILREF);
        if (client != NILREF) {
          RefVar frame(NewFrameLike(kROMIndex_canonicaldeadimport));
          CopyImportEntry(frame, entry);
          SetSlotNamed(frame, "client", client);
          AddArraySlot(dead, frame);
        }
        // The entry waits again under its original request, so a suitable export installed later,
        // or FFulfillImportTable, can link it.
        RegisterPendingImport(item, i, EntryName(entry), IntSlot(entry, "major"), IntSlot(entry, "minor"));
      }
      if (changed) {
        // One pass per import table suffices, after all of its links to this export are cleared.
        // The affected slots return to marked, unresolved words before the export is deleted.
        RelocateUnitAreasLike(item->area);
        ICacheClear();
      }
    }
    gMPExportList->erase(gMPExportList->begin() + static_cast<long>(k));
    DeleteExportItem(exported);
  }
  return dead;
}

void RegisterUnitArea(TImportedObjectArea* area) {
  auto* link = new (std::nothrow) UnitAreaLink{area, gUnitAreas};
  if (link == nullptr) ThrowNoUnitMemory();
  gUnitAreas = link;
}

// Removes the first link to the area, which is the one registered last, and does nothing when
// there is none.
void UnregisterUnitArea(TImportedObjectArea* area) {
  for (UnitAreaLink** link = &gUnitAreas; *link != nullptr; link = &(*link)->next) {
    if ((*link)->area == area) {
      UnitAreaLink* gone = *link;
      *link = gone->next;
      delete gone;
      return;
    }
  }
}

// Works from the stored big-endian image, not from the host slots, which may already hold resolved
// references. That makes it repeatable after links were set or cleared.
void RelocateImportRefs(TImportedObjectArea* area) {
  if (area == nullptr || area->source == nullptr) return;
  MPImportItem* cache = nullptr;
  for (long k = 0; k < area->count; ++k) {
    const ImportedObjectIndexEntry& entry = area->index[k];
    const unsigned char* stored = area->source + (entry.address - area->base);
    uint32_t size =
        static_cast<uint32_t>(stored[0]) << 16 | static_cast<uint32_t>(stored[1]) << 8 | stored[2];
    // For a slotted object the words run from the class at byte 8 to the end: a size of 20 gives
    // (20 - 8) / 4 = 3, the class and two slots. Other objects hold data after the class, so only
    // the class word is looked at.
    bool slotted = (stored[3] & kObjSlotted) != 0;
    // The import checked that every object holds its 12-byte header.
    uint32_t words = slotted ? (size - 8) / 4 : 1;
    ObjHeader* object = entry.object;
    for (uint32_t j = 0; j < words; ++j) {
      uint32_t word = ReadBig32(stored + 8 + 4 * j);
      if ((word & kTagMask) != kTagMagicPointer) continue;
      // Word 0 is the class, so word j belongs to slot j - 1. A magic pointer below the unit range
      // is put in as stored; others go through the import links.
      Ref* slot = j == 0 ? &object->objClass : &object->Slots()[j - 1];
      *slot = word < kUnitRefMinimum ? static_cast<Ref>(word) : ResolveUnitWord(word, slot, &cache);
    }
  }
}

// Treats one reference in place and leaves it alone unless it is a unit reference. The mark is
// stripped before the range test, so a reference left unresolved earlier qualifies. The reference
// must lie inside the importing area, since its address selects the import table.
void ResolveImportRef(Ref* reference, MPImportItem** cache) {
  if (!ISMAGICPTR(*reference)) return;
  auto word = static_cast<uint32_t>(*reference);
  if ((word & ~kUnitRefUnresolved) < kUnitRefMinimum) return;
  *reference = ResolveUnitWord(word, reference, cache);
}

void FlushPackageCache(TImportedObjectArea* area) {
  RelocateUnitAreasLike(area);
  ICacheClear();
}

// Fills in the exported objects that lie in one part, so an extension's table is completed over
// several calls with different ranges.
void FillRExExportTables(TImportedObjectArea* area, unsigned long partStart, unsigned long partEnd) {
  for (unsigned long r = 0; r < kRExCount; ++r) {
    unsigned long length = 0;
    auto* words = static_cast<const unsigned char*>(GetRExConfigEntry(r, kRExExportTag, &length));
    if (words == nullptr || length < 4) continue;
    // Each extension has two tables, exports at 2r + 2 and imports at 2r + 3: extension 0 uses 2
    // and 3, extension 1 uses 4 and 5.
    size_t table = 2 * r + 2;
    size_t count = std::min<unsigned long>(length / 4, kMagicPointerIndexMask + 1);
    // The table is made anew only when its size or its place in gMagicPointerTables does not fit.
    // Otherwise it is kept, because it may hold objects that earlier calls filled in.
    if (gRExTables[table].size() != count || gMagicPointerTables[table] != gRExTables[table].data()) {
      gRExTables[table].assign(count, NILREF);
      gMagicPointerTables[table] = gRExTables[table].data();
      gMagicPointerTableCounts[table] = static_cast<long>(count);
    }
    for (size_t k = 0; k < count; ++k) {
      uint32_t word = ReadBig32(words + 4 * k);
      // A pointer word carries its tag in the low bits, so 1 is taken off to get the address.
      // Addresses outside this part, or without an object there, leave the entry as it was.
      uint32_t address = (word & kTagMask) == kTagPointer ? word - 1 : word;
      if (address < partStart || address >= partEnd) continue;
      if (ObjHeader* object = area->ObjectAt(address)) gRExTables[table][k] = AddressPointerRef(object);
    }
  }
}

void InitRExMagicPointerTables() {
  // Imports registered by an earlier start point into the tables about to be made again.
  DeletePendingImportsIf([](TPendingImport* pending) { return pending->kind == 1; });
  for (unsigned long r = 0; r < kRExCount; ++r) {
    size_t exports = 2 * r + 2;
    size_t imports = 2 * r + 3;
    unsigned long length = 0;
    GetRExConfigEntry(r, kRExExportTag, &length);
    size_t count = std::min<unsigned long>(length / 4, kMagicPointerIndexMask + 1);
    // An export table of the right size keeps its contents, while the import tables below are
    // emptied and built again.
    if (count != 0 && gRExTables[exports].size() != count) gRExTables[exports].assign(count, NILREF);
    gMagicPointerTables[exports] = count != 0 ? gRExTables[exports].data() : nullptr;
    gMagicPointerTableCounts[exports] = static_cast<long>(count);

    gRExTables[imports].clear();
    gMagicPointerTables[imports] = nullptr;
    gMagicPointerTableCounts[imports] = 0;
    auto* entry = static_cast<const unsigned char*>(GetRExConfigEntry(r, kRExImportTag, &length));
    if (entry == nullptr || length < 4) continue;
    size_t entries = std::min<unsigned long>(ReadBig32(entry), kMagicPointerIndexMask + 1);
    // A table of no entries has nowhere for an import to land: its records are not registered.
    if (entries == 0) continue;
    // Sized in full before any record is registered, because the pending imports keep pointers
    // into it and growing it later could move it.
    gRExTables[imports].assign(entries, NILREF);
    gMagicPointerTables[imports] = gRExTables[imports].data();
    gMagicPointerTableCounts[imports] = static_cast<long>(entries);
    // Records: major, minor, a word not read, the number of objects, then the 0-terminated name; a
    // record is 20 bytes and the name's length rounded down to a multiple of 4. Records lie inside the
    // entry, and a slice that would pass the table's entries is not registered.
    unsigned long at = 4;
    size_t slice = 0;
    // `at` does not pass `length`, since a record that would is refused below, so this unsigned
    // difference cannot wrap.
    while (length - at >= 20) {
      const unsigned char* record = entry + at;
      long major = static_cast<long>(ReadBig32(record));
      long minor = static_cast<long>(ReadBig32(record + 4));
      unsigned long objects = ReadBig32(record + 12);
      const auto* name = reinterpret_cast<const char*>(record + 16);
      // The name starts at byte 16 of the record, and its terminating zero must lie inside the
      // entry; otherwise reading stops here.
      const void* end = std::memchr(name, 0, length - at - 16);
      if (end == nullptr) break;
      size_t nameLength = static_cast<size_t>(static_cast<const char*>(end) - name);
      // This leaves room for the zero and the padding: a name of 3 characters gives 20 bytes, and
      // one of 5 gives 24, of which 16 + 6 = 22 are used.
      unsigned long recordLength = 20 + static_cast<unsigned long>(nameLength / 4 * 4);
      if (recordLength > length - at) break;
      if (objects <= entries - slice) {
        RegisterPendingImport(record, gRExTables[imports].data() + slice, static_cast<long>(objects), name,
                              major, minor);
        slice += objects;
      } else {
        // Marks the table as full, so that later records asking for objects are not placed in
        // slots meant for this one.
        slice = entries;
      }
      at += recordLength;
    }
  }
}

// Exports go in before imports, so a part can be linked to units it exports itself. Parts in ROM
// install their exports only.
void InstallAreaUnits(TImportedObjectArea* area, const RefVar& partFrame, bool inROM) {
  RefVar exportTable(SlotOf(partFrame, "_ExportTable"));
  if (exportTable != NILREF) InstallExportTables(exportTable, area->start);
  RefVar importTable(SlotOf(partFrame, "_ImportTable"));
  if (!inROM && importTable != NILREF) {
    // The area has to be registered before its imports are: a pending import fulfilled later
    // rewrites only registered areas. The first resolution is the explicit call below, once the
    // links are known.
    RegisterUnitArea(area);
    InstallImportTable(area, importTable, area->start, area->end - area->start);
    RelocateImportRefs(area);
  }
}

// If the part imports its own units, removing the exports first makes those entries pending again;
// RemoveImportTable then clears them by the same start address. The answer is the list of imports
// left without a unit.
Ref RemoveAreaUnits(TImportedObjectArea* area) {
  RefVar dead(RemoveExportTables(area->start));
  RemoveImportTable(area->start);
  UnregisterUnitArea(area);
  return dead;
}

// Pending imports go first, since they point at import items. Counts are not lowered, as the
// exports are deleted right after.
void DisposeUnitRegistries() {
  DeletePendingImportsIf([](TPendingImport*) { return true; });
  if (gMPImportList != nullptr) {
    for (MPImportItem* item : *gMPImportList)
      DeleteImportItem(item);
    delete gMPImportList;
    gMPImportList = nullptr;
  }
  if (gMPExportList != nullptr) {
    for (MPExportItem* item : *gMPExportList)
      DeleteExportItem(item);
    delete gMPExportList;
    gMPExportList = nullptr;
  }
  while (gUnitAreas != nullptr)
    UnregisterUnitArea(gUnitAreas->area);
  for (long table = 2; table < kMagicPointerTableCount; ++table) {
    // Only a magic pointer table that still points at the storage here is detached; one set from
    // elsewhere stays.
    if (gMagicPointerTables[table] == gRExTables[table].data()) {
      gMagicPointerTables[table] = nullptr;
      gMagicPointerTableCounts[table] = 0;
    }
    // Swapping with an empty vector gives the memory back, which clear() alone need not do.
    std::vector<Ref>().swap(gRExTables[table]);
  }
}
