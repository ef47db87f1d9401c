// Recognition areas and their type associations, and the defaults of a domain's parameter slots.
#include <cstdio>
#include <cstring>

#include "base/Exceptions.h"
#include "objects/FrameMaps.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/Symbols.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/Domains.h"
#include "recognition/framework/RecConfig.h"
#include "recognition/framework/Recognizers.h"
#include "recognition/framework/Units.h"
#include "views/core/PenInput.h"
#include "views/core/RootView.h"
#include "views/core/Views.h"

// By default a domain has no parameter block: id 0 reports size 0, which makes GetInfoFor give up
// before allocating, and other ids change nothing. The ids used in this code are 0 for the size, 1
// to fill a new block and 3 just before a block is freed.
long TDomain::DomainParameter(long id, unsigned long* out, Handle) {
  if (id == 0 && out != nullptr) *out = 0;
  return 0;
}

// Compares the handle, not its contents, and returns true when the domain has switched blocks. A
// block edited in place goes unnoticed unless InvalParameters ran first.
bool TDomain::SetParameters(char** block) {
  if (block == fParameters) return false;
  fParameters = block;
  return true;
}

void TDomain::InvalParameters() {
  fParameters = kInvalidParameters;
}

// ----- TTypeAssoc -----

namespace areas_cpp {

// Parameters and the shared flag are left out of the comparison, so an entry still matches after
// GetInfoFor has attached a block to it.
bool SameAssoc(const Assoc& a, const Assoc& b) {
  return a.type == b.type && a.domain == b.domain && a.info == b.info && a.handler == b.handler;
}

}  // namespace areas_cpp

TTypeAssoc* TTypeAssoc::Make() {
  auto* list = new TTypeAssoc;
  if (list == nullptr) return nullptr;
  if (list->ITypeAssoc() != 0) {
    list->TArray::IDispose();
    return nullptr;
  }
  return list;
}

long TTypeAssoc::ITypeAssoc() {
  return IDArray(sizeof(Assoc), 0);
}

// Frees the parameter blocks this list owns, skipping shared ones. The domain gets id 3 while the
// handle is still valid, so that call must stay ahead of DisposHandle.
void TTypeAssoc::IDispose() {
  for (unsigned long i = 0; i < fCount; ++i) {
    Assoc entry;
    std::memcpy(&entry, GetEntry(i), sizeof entry);
    if (entry.parameters == nullptr || entry.shared != 0) continue;
    if (entry.domain != nullptr) entry.domain->DomainParameter(3, nullptr, entry.parameters);
    DisposHandle(entry.parameters);
  }
  TArray::IDispose();
}

// Points into the array's own storage, so the pointer must be fetched again after anything that
// may add entries.
Assoc* TTypeAssoc::GetAssoc(unsigned long index) {
  return reinterpret_cast<Assoc*>(GetEntry(index));
}

long TTypeAssoc::Find(const Assoc* assoc) {
  for (unsigned long i = 0; i < fCount; ++i) {
    Assoc entry;
    std::memcpy(&entry, GetEntry(i), sizeof entry);
    if (areas_cpp::SameAssoc(entry, *assoc)) return static_cast<long>(i);
  }
  return -1;
}

// Keeps the list sorted by type and returns the entry's index, or a negative value on failure. A
// duplicate is not added; the index of the present one comes back. The <= places a new entry
// behind those of equal type: adding type 5 to types 2, 5, 9 puts it at index 2.
long TTypeAssoc::AddAssoc(const Assoc* assoc) {
  long present = Find(assoc);
  if (present >= 0) return present;
  unsigned long place = 0;
  while (place < fCount && GetAssoc(place)->type <= assoc->type)
    ++place;
  return InsertEntry(place, reinterpret_cast<const char*>(assoc));
}

TTypeAssoc* TTypeAssoc::Copy() {
  TTypeAssoc* copy = Make();
  if (copy == nullptr) return nullptr;
  if (copy->MergeAssoc(this) < 0) {
    copy->TArray::IDispose();
    return nullptr;
  }
  return copy;
}

// Stops at the first entry that cannot be added and returns -1; entries merged before that stay in
// this list.
long TTypeAssoc::MergeAssoc(TTypeAssoc* other) {
  for (unsigned long i = 0; i < other->Count(); ++i) {
    Assoc entry;
    std::memcpy(&entry, other->GetEntry(i), sizeof entry);
    if (AddAssoc(&entry) < 0) return -1;
  }
  return 0;
}

// ----- TRecArea -----

TRecArea* TRecArea::Make(unsigned long kind, unsigned long flags) {
  auto* area = new TRecArea;
  if (area == nullptr) return nullptr;
  if (area->IRecArea(kind, flags) != 0) {
    area->IDispose();
    return nullptr;
  }
  return area;
}

// Returns -1 when either list is missing. Make then calls IDispose, which accepts a null list, so
// a half-built area can be torn down.
long TRecArea::IRecArea(unsigned long kind, unsigned long flags) {
  fFlags = flags;
  fKind = kind;
  fArbitrationTypes = TTypeAssoc::Make();
  fGroupTypes = TTypeAssoc::Make();
  return fArbitrationTypes == nullptr || fGroupTypes == nullptr ? -1 : 0;
}

void TRecArea::Dispose() {
  if (Release()) IDispose();
}

// Tears down without looking at the use count, which is why sharers go through Dispose instead.
// The object deletes itself, so nothing may touch it afterwards.
void TRecArea::IDispose() {
  if (fArbitrationTypes != nullptr) fArbitrationTypes->IDispose();
  if (fGroupTypes != nullptr) fGroupTypes->IDispose();
  fArbitrationTypes = nullptr;
  fGroupTypes = nullptr;
  for (TRecObject*& extension : fExtensions) {
    if (extension != nullptr) extension->Dispose();
    extension = nullptr;
  }
  delete this;
}

unsigned long TRecArea::SizeInBytes() {
  unsigned long size = TRecObject::SizeInBytes();
  if (fArbitrationTypes != nullptr) size += fArbitrationTypes->SizeInBytes();
  if (fGroupTypes != nullptr) size += fGroupTypes->SizeInBytes();
  return size;
}

// Registers a type for arbitration and returns its entry, or null when the list cannot grow.
// Adding the same type, handler and info again returns the first entry with its original
// arbitration kind.
Assoc* TRecArea::AddAType(unsigned long type, TUnitHandler handler, unsigned long arbitrationKind,
                          dInfoRec* info) {
  Assoc entry{type, nullptr, nullptr, info, handler, arbitrationKind, 0};
  long present = fArbitrationTypes->Find(&entry);
  if (present >= 0) return fArbitrationTypes->GetAssoc(static_cast<unsigned long>(present));
  long place = fArbitrationTypes->AddAssoc(&entry);
  if (place < 0) return nullptr;
  // Counted for new entries alone: registering one association twice with kind 1 leaves the count
  // at 1. The arbiter lets units win at once when a single arbitrated type is asked for, so double
  // counting would make them wait.
  if (arbitrationKind == 1) ++fArbitratedTypes;
  return fArbitrationTypes->GetAssoc(static_cast<unsigned long>(place));
}

// Matches on the domain's unit type rather than the entry's own type; the first match in list
// order is taken.
Assoc* TRecArea::GroupAssocFor(unsigned long type) {
  for (unsigned long i = 0; i < fGroupTypes->Count(); ++i) {
    Assoc* entry = fGroupTypes->GetAssoc(i);
    if (entry->domain != nullptr && entry->domain->fUnitType == type) return entry;
  }
  return nullptr;
}

// Returns the parameter block for a unit type, building it on first request when make is set. Null
// means no group entry, no block yet with make false, a domain that reports size 0, or no memory.
Handle TRecArea::GetInfoFor(unsigned long type, bool make) {
  Assoc* entry = GroupAssocFor(type);
  if (entry == nullptr) return nullptr;
  if (entry->parameters != nullptr || !make) return entry->parameters;
  TDomain* domain = entry->domain;
  unsigned long size = 0;
  domain->DomainParameter(0, &size, nullptr);
  if (size == 0) return nullptr;
  Handle block = MakeHandle(static_cast<long>(size));
  if (block == nullptr) return nullptr;
  domain->DomainParameter(1, nullptr, block);
  // The domain may have grown the list meanwhile: find the entry again before keeping the block.
  entry = GroupAssocFor(type);
  // With the entry gone nothing would own the filled block, so it is released here the same way
  // the list releases its own.
  if (entry == nullptr) {
    domain->DomainParameter(3, nullptr, block);
    DisposHandle(block);
    return nullptr;
  }
  // From here the list owns the block, and IDispose frees it unless the entry is marked shared.
  entry->parameters = block;
  return block;
}

// Call after changing a block's contents. Invalidating first makes the next SetParameters report a
// change even when it is handed the same handle.
void TRecArea::ParamsAllSet(unsigned long type) {
  Assoc* entry = GroupAssocFor(type);
  if (entry == nullptr) return;
  TDomain* domain = entry->domain;
  domain->InvalParameters();
  domain->ConfigureSubDomain(this);
}

bool DomainOn(TRecArea* area, unsigned long type) {
  return area != nullptr && area->GroupAssocFor(type) != nullptr;
}

// ----- The area cache -----

TDArray* gAreaCache = nullptr;

namespace areas_cpp {

// Returns a copy: changes must be written back, as FindCachedArea does, and the copy stays usable
// after the array entry is deleted.
AreaCacheEntry CacheEntry(unsigned long index) {
  AreaCacheEntry entry;
  std::memcpy(&entry, gAreaCache->GetEntry(index), sizeof entry);
  return entry;
}

// Areas remember a view by its id, not by pointer; 0 stands for no view.
unsigned long ViewKey(TView* view) {
  return view != nullptr ? static_cast<unsigned long>(view->id) : 0;
}

}  // namespace areas_cpp

void InitAreas() {
  if (gAreaCache == nullptr) gAreaCache = TDArray::Make(sizeof(AreaCacheEntry), 0);
}

// Gives up the cache's use of the areas; one that is still held elsewhere lives on until its last
// Dispose.
void PurgeAreaCache() {
  if (gAreaCache == nullptr) return;
  for (unsigned long i = 0; i < gAreaCache->Count(); ++i)
    areas_cpp::CacheEntry(i).area->Dispose();
  gAreaCache->Clear();
  gAreaCache->Compact();
}

// The purge has to come first, because the array holds plain bytes and would not dispose the areas
// they point to.
void DoneAreas() {
  if (gAreaCache == nullptr) return;
  PurgeAreaCache();
  gAreaCache->Dispose();
  gAreaCache = nullptr;
}

// Looks an area up by view and mask, then sweeps out idle entries on the same call. The result is
// borrowed from the cache: no use is added for the caller.
TRecArea* FindCachedArea(TView* view, unsigned long mask) {
  if (gAreaCache == nullptr) return nullptr;
  unsigned long now = GetTicks();
  unsigned long key = areas_cpp::ViewKey(view);
  TRecArea* found = nullptr;
  for (unsigned long i = 0; i < gAreaCache->Count(); ++i) {
    AreaCacheEntry entry = areas_cpp::CacheEntry(i);
    if (entry.mask == mask && entry.area->fView == key) {
      // Refreshed before the sweep below, so the area about to be returned has an idle time of 0
      // and is not evicted.
      entry.lastUse = now;
      std::memcpy(gAreaCache->GetEntry(i), &entry, sizeof entry);
      found = entry.area;
      break;
    }
  }
  // Runs from the end so that deleting an entry does not shift those still to be checked.
  for (unsigned long i = gAreaCache->Count(); i-- > 0;) {
    AreaCacheEntry entry = areas_cpp::CacheEntry(i);
    if (now - entry.lastUse < kAreaIdleTicks) continue;
    gAreaCache->Delete(i);
    entry.area->Dispose();
  }
  return found;
}

// On success the cache takes over the caller's use of the area. On -1 the caller still owns it and
// must dispose it.
long CacheArea(TRecArea* area, TView* view, unsigned long mask) {
  InitAreas();
  if (gAreaCache == nullptr) return -1;
  area->fView = areas_cpp::ViewKey(view);
  AreaCacheEntry entry{area, mask, GetTicks()};
  char* place = gAreaCache->AddEntry();
  if (place == nullptr) return -1;
  std::memcpy(place, &entry, sizeof entry);
  gAreaCache->Compact();
  return 0;
}

bool OtherViewInUse(TView* view) {
  if (gAreaCache == nullptr) return false;
  unsigned long key = areas_cpp::ViewKey(view);
  for (unsigned long i = 0; i < gAreaCache->Count(); ++i) {
    AreaCacheEntry entry = areas_cpp::CacheEntry(i);
    if (entry.area->fView != key && entry.area->UseCount() > 0) return true;
  }
  return false;
}

// Demands exactly one arbitration entry, so an area with two click entries that differ in handler
// does not qualify.
bool ClicksOnlyArea(TUnit* unit) {
  TRecArea* area = unit != nullptr ? unit->GetArea() : nullptr;
  if (area == nullptr || area->fArbitrationTypes->Count() != 1) return false;
  return area->fArbitrationTypes->GetAssoc(0)->type == kClickUnitType;
}

// ----- Making areas -----

TAreaHitHooks gAreaHitHooks = {nullptr, nullptr, nullptr, nullptr};
// Receives exceptions that GetAreasHit swallows; while null, they are reported on stderr.
void (*gSafeExceptionNotifyHook)(Exception* exception) = nullptr;

namespace areas_cpp {

// Disposes a new area when making it is left by an exception.
struct AreaGuard {
  TRecArea* area;
  ~AreaGuard() {
    if (area != nullptr) area->Dispose();
  }
  // Hands ownership to the caller and clears the field, so the destructor then does nothing.
  TRecArea* Release() {
    TRecArea* kept = area;
    area = nullptr;
    return kept;
  }
};

// Rounds 16.16 fixed point to the nearest integer, halves upward: 2.5 (0x28000) becomes 0x30000
// and gives 3, while -2.5 gives -2.
long RoundFixed(Fixed value) {
  return (static_cast<long>(value) + 0x8000) >> 16;
}

}  // namespace areas_cpp

// The config counts only when there is no view. Types are set up before ConfigureArea because
// GetInfoFor and ParamsAllSet do nothing for a type without a group entry.
TRecArea* MakeArea(TController* controller, TView* view, unsigned long mask, const RefVar& config) {
  areas_cpp::AreaGuard guard{TRecArea::Make(0, 0)};
  if (guard.area == nullptr) return nullptr;
  RefVar frame(view != nullptr ? BuildRecConfig(view, mask) : BuildRCProto(nullptr, config));
  SetUpArea(guard.area, frame);
  if (controller != nullptr) controller->BuildGTypes(guard.area);
  ConfigureArea(guard.area, frame);
  return guard.Release();
}

TRecArea* MakeArea(TController* controller, TView* view, unsigned long mask) {
  return MakeArea(controller, view, mask, RefVar(NILREF));
}

TRecArea* FindMatchingArea(TView* view, unsigned long mask) {
  if (TRecArea* cached = FindCachedArea(view, mask)) return cached;
  ChooseUnitHandler();
  TRecArea* area = MakeArea(gController, view, mask, RefVar(NILREF));
  if (area == nullptr) return nullptr;
  // The caller gets a borrowed area, so one that the cache could not take is disposed here rather
  // than returned without an owner.
  if (CacheArea(area, view, mask) != 0) {
    area->Dispose();
    return nullptr;
  }
  return area;
}

// Builds an area for a single character from a baseline, a height and a box. It bypasses the
// cache, so the caller must dispose it.
TRecArea* MakeCharArea(TController* controller, Fixed baseline, Fixed height, const Rect* box) {
  RefVar config(BuildRCProto(nullptr, RefVar(RecConfigROMFrame(kROMIndex_rcsinglecharacterconfig))));
  WordBaseInfo base{};
  WriteRecordField(base.base, areas_cpp::RoundFixed(baseline));
  WriteRecordField(base.smallHeight, areas_cpp::RoundFixed(height));
  SetFrameSlot(config, RefVar(Intern("rcBaseInfo")), RefVar(ToObject(&base)));
  RecGridInfo grid{};
  WriteRecordField(grid.boxTop, box->top);
  WriteRecordField(grid.boxBottom, box->bottom);
  WriteRecordField(grid.boxLeft, box->left);
  WriteRecordField(grid.boxRight, box->right);
  SetFrameSlot(config, RefVar(Intern("rcGridInfo")), RefVar(ToObject(&grid)));
  ChooseUnitHandler();
  return MakeArea(controller, nullptr, 0, config);
}

void ReclassifyCharacter(TUnit* unit, const Rect* bounds, Fixed baseline, Fixed height) {
  constexpr Fixed kHeightDivisor = 180224;  // 2.75
  // The small height is what remains after taking off height / 2.75: a height of 22 loses 8 and
  // gives 14.
  TRecArea* area = MakeCharArea(gController, baseline, height - FixedDivide(height, kHeightDivisor), bounds);
  if (area == nullptr) return;
  if (gController != nullptr) gController->ClassifyInArea(unit, area);
  area->Dispose();
}

// Clears the unit handler where the other makers call ChooseUnitHandler, and falls back to the ROM
// config when given nil. The area is not cached; the caller disposes it.
TRecArea* MakeRerecognizeArea(TController* controller, const RefVar& config) {
  gUnitHandler = nullptr;
  RefVar frame(ISNIL(config.Get()) ? RecConfigROMFrame(kROMIndex_rcrerecognizeconfig) : config.Get());
  return MakeArea(controller, nullptr, 0, frame);
}

// ----- The hit test -----

unsigned long TryGetAreasHit(TUnit* unit, TAreaList* list) {
  const TAreaHitHooks& hooks = gAreaHitHooks;
  // Hooks that are not installed count as a zero mask or no view, which leads to the no-input
  // branch below.
  unsigned long mask = hooks.requiredMask != nullptr ? hooks.requiredMask(unit) : 0;
  TView* view = hooks.findView != nullptr ? hooks.findView(unit, mask) : nullptr;
  unsigned long input = view != nullptr && hooks.inputMask != nullptr ? hooks.inputMask(unit, view) : 0;
  if (input == 0) {
    // A click that lands on no view taking input closes an open popup.
    if (unit->fType == kClickUnitType && gRootView != nullptr && gRootView->popupView != nullptr) {
      gRootView->SetPopup(nullptr, true);
      gInhibitPopup = false;
    }
    if (hooks.cleanup != nullptr) hooks.cleanup(unit);
    return 0;
  }
  if (list->FindMatchingView(areas_cpp::ViewKey(view))) return 0;
  TRecArea* area = FindMatchingArea(view, input);
  if (area == nullptr) return 0;
  // The first area hit goes into the caller's list and the result is 0, so 0 does not mean that
  // nothing was hit.
  if (list->Count() == 0) {
    list->AddArea(area);
    return 0;
  }
  // When the list already holds an area of another view, the unit gets a list of its own and the
  // result is 1. The Dispose below drops this function's use of that list.
  TAreaList* own = TAreaList::Make();
  if (own == nullptr) return 0;
  if (own->AddArea(area) == 0) unit->SetAreas(own);
  own->Dispose();
  return 1;
}

unsigned long GetAreasHit(TUnit* unit, TAreaList* list) {
  unsigned long result = 0;
  TExceptionHandler handler;
  if (Exception* exception = handler.Run([&] { result = TryGetAreasHit(unit, list); })) {
    // Exceptions outside the exRootException family are passed on; the rest end here with a result
    // of 0.
    if (!Subexception(exception->name, exRootException)) handler.PassOn();
    if (gSafeExceptionNotifyHook != nullptr) {
      gSafeExceptionNotifyHook(exception);
    } else {
      std::fprintf(stderr, "[recognition] exception %s in the hit test\n", exception->name);
    }
    return 0;
  }
  return result;
}
