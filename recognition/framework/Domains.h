// Domains, recognition areas and the controller as units and areas see them: the domain's
// classification delay and per-area parameters, the recognition areas a unit's strokes hit (shared
// by use count) with their type associations, and the controller's next-work deadline.
#pragma once

#include "recognition/framework/RecObjects.h"

class TRecArea;
struct dInfoRec;

// A domain groups pieces into units; a unit waits its domain's delay (ticks) before classification.
// Domains keep, per area, a parameter block that the area makes on demand: `DomainParameter` with
// id 0 gives its size, 1 fills a new block with the defaults, 3 frees what a block refers to before
// the block itself is disposed.
class TDomain : public TRecObject {
 public:
  virtual long DomainParameter(long id, unsigned long* out, Handle block);
  // Stores the block when it differs from the last one; true when it changed.
  virtual bool SetParameters(char** block);
  // The next `SetParameters` counts as a change whatever it is given.
  virtual void InvalParameters();
  virtual void ConfigureSubDomain(TRecArea* area) {}

  unsigned long fUnitType = 0;  // the type of the units it makes
  unsigned long fDelay = 0;
  char** fParameters = nullptr;  // the block last set; kInvalidParameters after `InvalParameters`
};
inline char** const kInvalidParameters = reinterpret_cast<char**>(-1);

// The root domain, which owns click and click-event units; null until recognition starts.
extern TDomain* gRootDomain;

// A recognition area's unit handler: takes the winning units of one type.
using TUnitHandler = long (*)(TArray* units);

// One association of a unit type: in an area's group types the domain that groups pieces of the type
// with its parameter block for the area; in its arbitration types the handler and how the type is
// arbitrated (0 handed over at once, 1 arbitrated, 2 arbitrated outside the arbiter).
struct Assoc {
  unsigned long type;
  TDomain* domain;
  Handle parameters;  // made on demand; nil until then
  dInfoRec* info;
  TUnitHandler handler;
  unsigned long arbitrationKind;
  unsigned long shared;  // nonzero: the parameter block is not the list's to dispose
};

// A list of associations kept sorted by type. Two entries are the same association when type,
// domain, info and handler are equal.
class TTypeAssoc : public TDArray {
 public:
  static TTypeAssoc* Make();
  long ITypeAssoc();
  void Dump(TMsg* message) override {}
  // Frees every parameter block the list owns (its domain first lets go of what the block refers
  // to), then the list.
  void IDispose() override;

  // The index of the association, inserted after the entries of equal or lower type unless it is
  // present; -1 when the list cannot grow.
  long AddAssoc(const Assoc* assoc);
  Assoc* GetAssoc(unsigned long index);
  long Find(const Assoc* assoc);
  TTypeAssoc* Copy();
  // Adds every association of other that this list lacks; -1 when the list cannot grow.
  long MergeAssoc(TTypeAssoc* other);
};

// A recognition area: how recognition behaves for the units that fall into one view. Shared by use
// count as units are: `Clone` adds an owner, `Release` drops one, `Dispose` drops one and frees the
// area at the last.
class TRecArea : public TRecObject {
 public:
  // Null when out of memory.
  static TRecArea* Make(unsigned long kind, unsigned long flags);
  long IRecArea(unsigned long kind, unsigned long flags);
  void Dispose() override;
  void Dump(TMsg* message) override {}
  unsigned long SizeInBytes() override;
  virtual void IDispose();

  void Clone() { ++fUseCount; }
  bool Release() { return --fUseCount < 0; }  // true when it fell below zero (nothing is freed)
  long UseCount() const { return fUseCount; }

  // The arbitration type's entry, added unless one with the same type, handler and info is present;
  // null when the list cannot grow.
  Assoc* AddAType(unsigned long type, TUnitHandler handler, unsigned long arbitrationKind, dInfoRec* info);
  // The parameter block of the domain that makes units of the type, made with its defaults when
  // make is set; null when there is no such domain or no block.
  Handle GetInfoFor(unsigned long type, bool make);
  // Tells the domain that makes the type that its parameters changed.
  void ParamsAllSet(unsigned long type);
  // The group type whose domain makes units of the type, or null.
  Assoc* GroupAssocFor(unsigned long type);

  unsigned long fKind = 0;
  unsigned long fTopDomainLevel = 0;
  unsigned long fArbitratedTypes = 0;  // arbitration types added with kind 1
  TTypeAssoc* fArbitrationTypes = nullptr;
  TTypeAssoc* fGroupTypes = nullptr;
  TRecObject* fExtensions[3] = {};  // owned
  unsigned long fView = 0;          // the id of the view it serves

 protected:
  long fUseCount = 0;
};

// Whether one of the area's group types has a domain that makes units of the type.
bool DomainOn(TRecArea* area, unsigned long type);

class TView;
class TUnit;

// The area cache: areas by the view they serve and the input mask they were made for, each with the
// tick of its last use. An area unused for `kAreaIdleTicks` is dropped at the next search.
struct AreaCacheEntry {
  TRecArea* area;
  unsigned long mask;
  unsigned long lastUse;
};
constexpr unsigned long kAreaIdleTicks = 601;
extern TDArray* gAreaCache;
// Makes the empty cache (once).
void InitAreas();
// Disposes every cached area and empties the cache.
void PurgeAreaCache();
// The cached area made for the view and mask, stamped with the current tick, or null; every other
// area idle for `kAreaIdleTicks` or more is dropped meanwhile.
TRecArea* FindCachedArea(TView* view, unsigned long mask);
// Keeps a new area (the cache's reference) for the view and mask; nonzero when the cache cannot grow.
long CacheArea(TRecArea* area, TView* view, unsigned long mask);
// Whether the cache holds an area of another view that somebody besides the cache holds.
bool OtherViewInUse(TView* view);
// Whether the unit's area takes clicks and nothing else (false without an area).
bool ClicksOnlyArea(TUnit* unit);

// A list of `TRecArea*`, shared by use count like every array.
class TAreaList : public TDArray {
 public:
  static TAreaList* Make();
  TRecArea* GetArea(unsigned long index);
  long AddArea(TRecArea* area);  // nonzero when the list cannot grow; the area is not cloned
};

// The controller as units see it: the time (ticks) by which its next work is due, 0xFFFFFFFF when
// none.
class TController {
 public:
  unsigned long fNextWorkTime = 0xFFFFFFFF;
};

// The controller; null until recognition starts.
extern TController* gController;
