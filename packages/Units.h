// Units: frames parts export named, versioned tables of objects, and other parts (or ROM extensions)
// import them by name and version and reach their objects through unit references.
//
// A unit reference is a magic pointer whose 32-bit value is at least 0x8000: bits 14-31 hold the table
// number t, bits 2-13 the object number o. t − 2 names an import of the import table that covers the
// referring object; resolved, the reference is the o-th object of the unit that import is linked to.
// One that cannot be resolved is kept as its value with bit 31 set, until a matching unit arrives.
//
// The registries are global and unlocked: they change only on the task that installs and removes parts
// and are read by script functions on that task.
#pragma once

#include <cstdint>
#include <vector>

#include "objects/ImportedAreas.h"
#include "objects/Ref.h"

class RefVar;

constexpr uint32_t kUnitRefMinimum = 0x8000;
constexpr uint32_t kUnitRefUnresolved = 0x80000000;

// One exported unit.
struct MPExportItem {
  void* source = nullptr;  // the exporting area's start
  long count = 0;          // objects in the unit
  Ref objects = NILREF;    // the `objects` array (a collector root while the item lives)
  Ref* table = nullptr;    // the objects, as current
  Ref* installed = nullptr;
  unsigned char owned = 0;  // the current table is a block of the item's own
  long major = 0;
  long minor = 0;
  long refCount = 0;  // linked imports
  char* name = nullptr;
};

// One installed import table.
struct MPImportItem {
  TImportedObjectArea* area = nullptr;
  char* start = nullptr;  // the area's host objects
  char* end = nullptr;
  Ref table = NILREF;  // the import table (a collector root while the item lives)
  long count = 0;
  std::vector<MPExportItem*> links;
};

// An import waiting for its unit.
class TPendingImport {
 public:
  TPendingImport(long kind, const char* name, long major, long minor);
  virtual ~TPendingImport();
  TPendingImport(const TPendingImport&) = delete;
  TPendingImport& operator=(const TPendingImport&) = delete;

  virtual void Fulfill(MPExportItem* item) = 0;
  virtual bool Match(void* source) const = 0;

  TPendingImport* next = nullptr;
  long kind;  // 0 from a package part, 1 from a ROM extension
  char* name = nullptr;
  long major;
  long minor;
};

class PkgPendingImport : public TPendingImport {
 public:
  PkgPendingImport(MPImportItem* item, long index, const char* name, long major, long minor)
      : TPendingImport(0, name, major, minor), fItem(item), fIndex(index) {}
  void Fulfill(MPExportItem* item) override;
  bool Match(void* source) const override;
  MPImportItem* fItem;
  long fIndex;
};

class RExPendingImport : public TPendingImport {
 public:
  RExPendingImport(const void* record, Ref* destination, const char* name, long major, long minor,
                   long objects)
      : TPendingImport(1, name, major, minor),
        fRecord(record),
        fDestination(destination),
        fObjects(objects) {}
  void Fulfill(MPExportItem* item) override;
  bool Match(void*) const override { return false; }
  const void* fRecord;
  Ref* fDestination;  // a slice of a ROM extension's import table (as `Ref`s)
  long fObjects;
};

extern std::vector<MPExportItem*>* gMPExportList;
extern std::vector<MPImportItem*>* gMPImportList;
extern TPendingImport* gMPPendingImports;

void InitMPTableRegistry();

// Throws "evt.ex.outofmem" (-10007) when memory runs out.
void InstallExportTables(const RefVar& exportTable, void* source);
// Answers the array of dead-import frames.
Ref RemoveExportTables(void* source);
void InstallImportTable(TImportedObjectArea* area, const RefVar& importTable, void* start, long size);
void RemoveImportTable(void* source);

void RegisterPendingImport(MPImportItem* item, long index, const char* name, long major, long minor);
void RegisterPendingImport(const void* record, Ref* destination, long objects, const char* name, long major,
                           long minor);
void RemovePendingImports(void* source);
// Offers the export to the pending imports: all of them with a nil filter, else the ROM extensions'
// and the package imports whose import table is the filter.
void FulfillPendingImports(MPExportItem* item, Ref filter);

void RegisterUnitArea(TImportedObjectArea* area);
void UnregisterUnitArea(TImportedObjectArea* area);
void RelocateImportRefs(TImportedObjectArea* area);
void ResolveImportRef(Ref* reference, MPImportItem** cache);
void FlushPackageCache(TImportedObjectArea* area);

void FreeExportTable(MPExportItem* item);
void AllocateExportTable(MPExportItem* item);
bool IsInRDMSpace(const void* address);

// Sizes the ROM extensions' export tables and registers their imports (the object loader's hook).
void InitRExMagicPointerTables();
// Fills the entries of the ROM extensions' export tables that name objects of a part imported from
// the ROM at [partStart, partEnd).
void FillRExExportTables(TImportedObjectArea* area, unsigned long partStart, unsigned long partEnd);

// A frames part's units, as its handler installs and removes them: the export tables of the part
// frame's `_ExportTable`, and (for a part outside the ROM) the import table of its `_ImportTable` with
// the area registered as a unit area and its references resolved. Throws as the calls above.
void InstallAreaUnits(TImportedObjectArea* area, const RefVar& partFrame, bool inROM);
// Takes back what `InstallAreaUnits` installed and answers the dead imports (an array).
Ref RemoveAreaUnits(TImportedObjectArea* area);

// Empties every registry and frees the ROM extensions' tables (tests and an embedding host that stops).
void DisposeUnitRegistries();

// Whether two unit names are equal, comparing the letters a to z without regard to case.
int CompareUnitNames(const char* a, const char* b);

void RegisterPackageUnitNatives();
