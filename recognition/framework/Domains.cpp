// The domain base with its piece types, the root domain, the controller and the lists of areas
// units hold.
#include "recognition/framework/Domains.h"

#include "recognition/framework/Units.h"

// Sets up domains with the piece types they accept, and lets several owners share one list of
// recognition areas. `AddPieceType` fills the list that `HasPieceType` searches. An area list
// keeps its own use count in step with the counts of its areas, so owners add, clone and dispose
// through `TAreaList`, not the array beneath.
TDomain* gRootDomain = nullptr;
TController* gController = nullptr;
bool (*gIsHostWordEngineTypeHook)(unsigned long type) = nullptr;

// ----- TDomain -----

TDomain* TDomain::Make(TController* controller, unsigned long unitType, const char* name) {
  auto* domain = new TDomain;
  if (domain == nullptr) return nullptr;
  if (domain->IDomain(controller, unitType, name) != 0) {
    // `IDomain` fails only when the piece-type list could not be made, so `Dispose` finds it null
    // and skips it.
    domain->Dispose();
    return nullptr;
  }
  return domain;
}

long TDomain::IDomain(TController* controller, unsigned long unitType, const char* name) {
  fFlags = 0;
  fController = controller;
  fUnitType = unitType;
  fName = name != nullptr ? name : "";
  fDelay = 0;
  fLevel = 0;
  fParameters = nullptr;
  fPieceTypes = TTypeList::Make();
  return fPieceTypes == nullptr ? -1 : 0;
}

void TDomain::Dispose() {
  if (fPieceTypes != nullptr) fPieceTypes->Dispose();
  fPieceTypes = nullptr;
  delete this;
}

unsigned long TDomain::SizeInBytes() {
  unsigned long size = sizeof(TDomain);
  if (fPieceTypes != nullptr) size += fPieceTypes->SizeInBytes();
  return size;
}

long TDomain::AddPieceType(unsigned long type) {
  if (fPieceTypes == nullptr) {
    fPieceTypes = TTypeList::Make();
    if (fPieceTypes == nullptr) return -1;
  }
  long result = fPieceTypes->AddUnique(type);
  fPieceTypes->Compact();
  return result;
}

bool TDomain::HasPieceType(unsigned long type) {
  return fPieceTypes != nullptr && fPieceTypes->FindType(type) >= 0;
}

bool TDomain::TypeInClass(unsigned long type, unsigned long unitClass) {
  if (unitClass != kWordClass) return false;
  // These three types are settled first; the hook decides on others, and while it is null they are
  // not words.
  if (type == kKanjiUnitType || type == kWRecUnitType || type == kCursiveWordUnitType) return true;
  return gIsHostWordEngineTypeHook != nullptr && gIsHostWordEngineTypeHook(type);
}

// ----- TAreaList -----

TAreaList* TAreaList::Make() {
  auto* list = new TAreaList;
  if (list == nullptr) return nullptr;
  if (list->IAreaList() != 0) {
    list->TArray::IDispose();
    return nullptr;
  }
  return list;
}

long TAreaList::IAreaList() {
  return IDArray(sizeof(TRecArea*), 0);
}

void TAreaList::Dispose() {
  // Runs for each owner, not just the last, and before `Release`, since the entries must still be
  // there. An area with count 0 goes to 1 in `AddArea` and 2 in `Clone`; one `Dispose` brings it
  // back to 1.
  for (unsigned long i = 0; i < Count(); ++i) {
    if (TRecArea* area = GetArea(i)) area->Dispose();
  }
  if (Release()) IDispose();
}

void TAreaList::IDispose() {
  TArray::IDispose();
}

void TAreaList::Clone() {
  for (unsigned long i = 0; i < Count(); ++i) {
    if (TRecArea* area = GetArea(i)) area->Clone();
  }
  TArray::Clone();
}

TRecArea* TAreaList::GetArea(unsigned long index) {
  if (index >= Count()) return nullptr;
  TRecArea* area;
  // The source comes first: this copies the stored pointer out and adds no reference for the
  // caller.
  MoveBlock(GetEntry(index), &area, sizeof area);
  return area;
}

long TAreaList::AddArea(TRecArea* area) {
  char* entry = AddEntry();
  // Leaving before the clone keeps the area's count unchanged when the list cannot grow.
  if (entry == nullptr) return -1;
  MoveBlock(&area, entry, sizeof area);
  area->Clone();
  return 0;
}

TRecArea* TAreaList::GetMergedArea() {
  return Count() == 0 ? nullptr : GetArea(Count() - 1);
}

bool TAreaList::FindMatchingView(unsigned long view) {
  for (unsigned long i = 0; i < Count(); ++i) {
    if (TRecArea* area = GetArea(i); area != nullptr && area->fView == view) return true;
  }
  return false;
}
