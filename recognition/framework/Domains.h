// Domains and recognition areas: the domain base with its piece types, classification delay and
// per-area parameters; the recognition areas a unit's strokes hit (shared by use count) with their type
// associations; the area cache, the making of areas and the hit test.
#pragma once

#include "base/FixedMath.h"
#include "graphics/Rectangles.h"
#include "recognition/framework/RecObjects.h"

class RefVar;
class TAreaList;

class TRecArea;
struct Exception;
class TController;
class TTypeList;
class TUnit;
struct dInfoRec;

// A domain groups pieces (units of its piece types) into units of its own type and classifies them
// once their delay (ticks) is over. Domains keep, per area, a parameter block that the area makes on
// demand: `DomainParameter` with id 0 gives its size, 1 fills a new block with the defaults, 3 frees
// what a block refers to before the block itself is disposed.
//
// `Group` returns nonzero when it made or extended a unit and handed it to `TController::NewGroup`,
// 0 to leave the piece waiting for a later pass. `Classify` fills a unit's interpretations and hands
// it on with `TController::NewClassification`, rejected or not.
class TDomain : public TRecObject {
 public:
  TDomain() = default;
  // Does not register the domain with the controller; null when out of memory.
  static TDomain* Make(TController* controller, unsigned long unitType, const char* name);
  long IDomain(TController* controller, unsigned long unitType, const char* name);
  // Frees the piece-type list and the domain.
  void Dispose() override;
  void Dump(TMsg* message) override {}
  unsigned long SizeInBytes() override;

  virtual void Classify(TUnit* unit) {}
  virtual void Reclassify(TUnit* unit) {}
  virtual long Group(TUnit* piece, dInfoRec* info) { return 0; }
  virtual long PreGroup(TUnit* unit) { return 0; }
  virtual void DumpName(TMsg* message) {}
  virtual long PruneDictionary(TUnit* unit) { return 0; }
  virtual long PruneConstraints(TUnit* unit) { return 0; }
  virtual long DomainParameter(long id, unsigned long* out, Handle block);
  // Stores the block when it differs from the last one; true when it changed.
  virtual bool SetParameters(char** block);
  // The next `SetParameters` counts as a change whatever it is given.
  virtual void InvalParameters();
  virtual void ConfigureSubDomain(TRecArea* area) {}
  virtual long CompleteUnit() { return 0; }

  // Adds the type to the piece types once; nonzero when the list cannot grow.
  long AddPieceType(unsigned long type);
  bool HasPieceType(unsigned long type);
  // Whether units of the type belong to the class: only the word class has members.
  bool VUnitInClass(unsigned long type, unsigned long unitClass) { return TypeInClass(type, unitClass); }
  static bool TypeInClass(unsigned long type, unsigned long unitClass);

  TController* fController = nullptr;
  TTypeList* fPieceTypes = nullptr;  // owned
  unsigned long fUnitType = 0;       // the type of the units it makes
  const char* fName = "";
  unsigned long fDelay = 0;
  unsigned long fLevel = 0;      // its depth in the grouping graph: 2 for stroke domains, 0 until known
  char** fParameters = nullptr;  // the block last set; kInvalidParameters after `InvalParameters`
};
inline char** const kInvalidParameters = reinterpret_cast<char**>(-1);

// Whether a unit type is that of a host word engine; null until the host engines install it.
extern bool (*gIsHostWordEngineTypeHook)(unsigned long type);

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
// Disposes every cached area and the cache itself.
void DoneAreas();
// The cached area made for the view and mask, stamped with the current tick, or null; every other
// area idle for `kAreaIdleTicks` or more is dropped meanwhile.
TRecArea* FindCachedArea(TView* view, unsigned long mask);
// Keeps a new area (the cache's reference) for the view and mask; nonzero when the cache cannot grow.
long CacheArea(TRecArea* area, TView* view, unsigned long mask);
// Whether the cache holds an area of another view that somebody besides the cache holds.
bool OtherViewInUse(TView* view);
// Whether the unit's area takes clicks and nothing else (false without an area).
bool ClicksOnlyArea(TUnit* unit);

// Making areas. The configuration frame comes from the view (`BuildRecConfig`), or without a view
// from the given configuration (`BuildRCProto`); every recognizer enables itself on the area, the
// controller derives its group types, and every recognizer configures it. Null when out of memory.
TRecArea* MakeArea(TController* controller, TView* view, unsigned long mask, const RefVar& config);
TRecArea* MakeArea(TController* controller, TView* view, unsigned long mask);
// The cached area for the view and mask, else a new one that the cache keeps; null when none can be
// made.
TRecArea* FindMatchingArea(TView* view, unsigned long mask);
// An area for recognizing one character written in a box: baseline and height in 16.16.
TRecArea* MakeCharArea(TController* controller, Fixed baseline, Fixed height, const Rect* box);
// Classifies the unit again as one character of the given baseline and height (16.16) within its
// bounds.
void ReclassifyCharacter(TUnit* unit, const Rect* bounds, Fixed baseline, Fixed height);
// An area for recognizing ink again; a NIL configuration stands for the ROM's re-recognition one.
TRecArea* MakeRerecognizeArea(TController* controller, const RefVar& config);

// What the hit test asks of the public unit view: the view flags the unit requires, the view under the
// unit that has them, that view's input mask, and turning the unit's ink off. Null until installed,
// when the hit test finds no view.
struct TAreaHitHooks {
  unsigned long (*requiredMask)(TUnit* unit);
  TView* (*findView)(TUnit* unit, unsigned long mask);
  unsigned long (*inputMask)(TUnit* unit, TView* view);
  void (*cleanup)(TUnit* unit);
};
extern TAreaHitHooks gAreaHitHooks;
// The hit test: the area of the view under the unit. An empty list receives the area and 0 is answered;
// a list that already has other areas is left alone, the unit is given a list of the one area, and 1
// is answered. 0 when no view takes the unit (a click then closes an open pop-up) or the list already
// serves the view.
unsigned long TryGetAreasHit(TUnit* unit, TAreaList* list);
// The same; an "evt.ex" exception is reported and answers 0.
unsigned long GetAreasHit(TUnit* unit, TAreaList* list);
// How the hit test reports an exception; null prints it on standard error.
extern void (*gSafeExceptionNotifyHook)(Exception* exception);

// A list of `TRecArea*`. Each owner of the list holds one reference on every area in it: `Clone`
// adds an owner to the list and to each area, `Dispose` drops one from each area and from the list.
class TAreaList : public TDArray {
 public:
  static TAreaList* Make();
  long IAreaList();
  void Dispose() override;
  void IDispose() override;
  void Clone();

  TRecArea* GetArea(unsigned long index);
  // Appends the area and clones it; nonzero when the list cannot grow.
  long AddArea(TRecArea* area);
  // The last area, or null.
  TRecArea* GetMergedArea();
  // Whether an area of the list serves the view (by its id).
  bool FindMatchingView(unsigned long view);
};

// The controller; null until recognition starts.
extern TController* gController;
