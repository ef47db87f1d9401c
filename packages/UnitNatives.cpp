// The script functions that report on units: the exports, the import tables, the pending imports and
// the clients of an export, with re-resolution and fulfilment on request.
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ImportedAreas.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"
#include "packages/Units.h"
#include "soups/large-objects/LargeBinaries.h"
#include "soups/large-objects/LargeObjectMapping.h"

namespace unit_natives_cpp {

// Interning the name gives the symbol that GetFrameSlotRef and script code look the slot up by.
// The tag sits in a handle while the slot is set.
void Put(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

Ref Get(const RefVar& frame, const char* name) {
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame, tag);
}

// The entry of the stored package that holds the area, or nil.
Ref ClientEntry(const TImportedObjectArea* area) {
  // An area without a stored source has no large object behind it, so its client is nil. The same
  // answer comes back when VAddrToBase finds no base for the source address.
  if (area == nullptr || area->source == nullptr) return NILREF;
  unsigned long base = 0;
  if (VAddrToBase(&base, reinterpret_cast<unsigned long>(area->source)) != 0) return NILREF;
  return GetEntryFromLargeObjectVAddr(base);
}

// Stores the unit name as a symbol, next to `major` and `minor` as integers. The export and
// pending lists both use it, so their frames can be compared slot by slot.
void PutVersion(const RefVar& frame, const char* name, long major, long minor) {
  RefVar symbol(Intern(name));
  Put(frame, "name", symbol);
  Put(frame, "major", RefVar(MAKEINT(major)));
  Put(frame, "minor", RefVar(MAKEINT(minor)));
}

}  // namespace unit_natives_cpp

using namespace unit_natives_cpp;

// Answers one frame per installed export, in the list's order, which InstallExportTables keeps
// sorted by unit name. `ExportTable` refers to the export's own objects array, the same reference
// that FGetExportTableClients compares by identity. Without a registry the answer is an empty
// array.
Ref FCurrentExports(const RefVar&) {
  RefVar result(MakeArray(0));
  if (gMPExportList == nullptr) return result;
  for (size_t k = 0; k < gMPExportList->size(); ++k) {
    MPExportItem* item = (*gMPExportList)[k];
    RefVar frame(AllocateFrame());
    PutVersion(frame, item->name, item->major, item->minor);
    Put(frame, "refCount", RefVar(MAKEINT(item->refCount)));
    Put(frame, "ExportTable", RefVar(item->objects));
    AddArraySlot(result, frame);
  }
  return result;
}

// Frames come in ascending order of the areas' start addresses, as InstallImportTable inserts
// them. `client` is nil for an area that ClientEntry cannot trace to a stored package.
Ref FCurrentImports(const RefVar&) {
  RefVar result(MakeArray(0));
  if (gMPImportList == nullptr) return result;
  for (size_t k = 0; k < gMPImportList->size(); ++k) {
    MPImportItem* item = (*gMPImportList)[k];
    RefVar frame(AllocateFrame());
    Put(frame, "ImportTable", RefVar(item->table));
    Put(frame, "client", RefVar(ClientEntry(item->area)));
    AddArraySlot(result, frame);
  }
  return result;
}

// Walks the pending list from its head, so the import registered last is reported first.
Ref FPendingImports(const RefVar&) {
  RefVar result(MakeArray(0));
  for (TPendingImport* pending = gMPPendingImports; pending != nullptr; pending = pending->next) {
    RefVar frame(AllocateFrame());
    PutVersion(frame, pending->name, pending->major, pending->minor);
    RefVar client;
    // The cast holds for kind 0 alone: the other kind belongs to a ROM extension and has no import
    // item from which to find a client.
    if (pending->kind == 0) client = ClientEntry(static_cast<PkgPendingImport*>(pending)->fItem->area);
    Put(frame, "client", client);
    AddArraySlot(result, frame);
  }
  return result;
}

// Resolves the unit references of every installed import table's area again from the stored words.
// Links and counts stay as they are.
Ref FFlushImports(const RefVar&) {
  if (gMPImportList != nullptr) {
    for (size_t k = 0; k < gMPImportList->size(); ++k)
      FlushPackageCache((*gMPImportList)[k]->area);
  }
  return NILREF;
}

// Answers one frame per matching import entry, not per client: a part whose table reaches the
// export through two entries appears twice.
Ref FGetExportTableClients(const RefVar&, const RefVar& exportTable) {
  RefVar result(MakeArray(0));
  if (gMPExportList == nullptr || gMPImportList == nullptr) return result;
  for (size_t e = 0; e < gMPExportList->size(); ++e) {
    MPExportItem* exported = (*gMPExportList)[e];
    // Tables are compared by identity, so the caller must pass the very array that FCurrentExports
    // answered, not an equal copy.
    if (exported->objects != exportTable.Get()) continue;
    for (size_t k = 0; k < gMPImportList->size(); ++k) {
      MPImportItem* item = (*gMPImportList)[k];
      for (long i = 0; i < item->count; ++i) {
        if (item->links[static_cast<size_t>(i)] != exported || item->area == nullptr) continue;
        RefVar client(FramePartToplevelFrame(item->area->start));
        if (client == NILREF) continue;
        RefVar table(item->table);
        // Links and import table entries run in parallel, so index i of the link also finds the
        // entry that asked for the unit.
        RefVar entry(GetArraySlotRef(table, i));
        RefVar frame(AllocateFrame());
        Put(frame, "name", RefVar(Get(entry, "name")));
        // These are the versions asked for, not those exported: an entry wanting 1.2 that is
        // linked to a 1.5 export reports minor 2.
        Put(frame, "major", RefVar(Get(entry, "major")));
        Put(frame, "minor", RefVar(Get(entry, "minor")));
        Put(frame, "client", client);
        AddArraySlot(result, frame);
      }
    }
  }
  return result;
}

// Offers the installed exports, in list order, to the pending imports of this table. A nil table
// works as no filter, and the pending imports of ROM extensions are offered whatever the table is.
// The answer is true even if nothing was fulfilled.
Ref FFulfillImportTable(const RefVar&, const RefVar& importTable) {
  if (gMPExportList != nullptr) {
    // Fulfilling changes no export list; the items stay where they are.
    for (size_t k = 0; k < gMPExportList->size(); ++k)
      FulfillPendingImports((*gMPExportList)[k], importTable.Get());
  }
  return TRUEREF;
}

void RegisterPackageUnitNatives() {
  // The table is a template argument below, which needs static storage. The counts leave out the
  // first parameter: FGetExportTableClients declares two and is registered with 1.
  static constexpr SNativeRegistration kNatives[] = {
      {"FCurrentExports", FCurrentExports, 0},
      {"FCurrentImports", FCurrentImports, 0},
      {"FPendingImports", FPendingImports, 0},
      {"FFlushImports", FFlushImports, 0},
      {"FGetExportTableClients", FGetExportTableClients, 1},
      {"FFulfillImportTable", FFulfillImportTable, 1},
  };
  RegisterNativeFunctions<kNatives>();
}
