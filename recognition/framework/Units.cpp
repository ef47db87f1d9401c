// Units and their lists. A unit's use count counts extra owners (0 = one owner); sub-units are held
// directly while there is one and in an array of pointers past that; the interpretation list is
// opened on the first interpretation and closed again when the last one goes, keeping its entry
// size meanwhile.
#include "recognition/framework/Units.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "recognition/framework/Controller.h"
#include "recognition/framework/StrokeQueue.h"
#include "views/core/PenInput.h"

namespace units_cpp {

// Copies the bytes out instead of casting the pointer, so an entry needs no particular alignment
// for T. The entry must be non-null and T must be trivially copyable.
template <typename T>
T ReadEntry(const char* entry) {
  T value;
  std::memcpy(&value, entry, sizeof value);
  return value;
}

template <typename T>
void WriteEntry(char* entry, const T& value) {
  std::memcpy(entry, &value, sizeof value);
}

TDArray* MakePointerArray(unsigned long count) {
  return TDArray::Make(sizeof(void*), count);
}

// End of the unit in ticks, valid only while fStartTime and fDuration belong together: compute it
// before changing either one.
unsigned long UnitEnd(const TUnit* unit) {
  return unit->fStartTime + unit->fDuration;
}

// The vector is built on the first call, so a registration made during static initialization
// elsewhere still finds it constructed.
std::vector<PUnitPublic*>& PublicUnits() {
  static std::vector<PUnitPublic*> units;
  return units;
}

}  // namespace units_cpp

// ----- Helpers -----

void FixRect(FRect* out, const Rect* rect) {
  // Multiplying rather than shifting keeps negative coordinates well defined.
  out->left = static_cast<Fixed>(rect->left) * kFixedOne;
  out->top = static_cast<Fixed>(rect->top) * kFixedOne;
  out->right = static_cast<Fixed>(rect->right) * kFixedOne;
  out->bottom = static_cast<Fixed>(rect->bottom) * kFixedOne;
}

void AddRect(const FRect* source, FRect* destination, unsigned char destinationEmpty) {
  // An empty destination is overwritten, not joined, because its old numbers would otherwise
  // count: joining a source with left 10 to a zeroed rectangle would give left 0.
  if (destinationEmpty != 0) {
    *destination = *source;
    return;
  }
  destination->left = std::min(destination->left, source->left);
  destination->top = std::min(destination->top, source->top);
  destination->right = std::max(destination->right, source->right);
  destination->bottom = std::max(destination->bottom, source->bottom);
}

long InitInterpretation(UnitInterpretation* interpretation, unsigned long paramEntrySize,
                        unsigned long paramCount) {
  interpretation->label = static_cast<unsigned long>(kNoLabel);
  interpretation->score = kNoScore;
  interpretation->angle = 0;
  // Cleared before either return, so the entry can be deleted even when the array was not made:
  // DeleteInterpretation disposes whatever non-null pointer it finds here.
  interpretation->parameters = nullptr;
  if (paramCount == 0) return 1;
  interpretation->parameters = TArray::Make(paramEntrySize, paramCount);
  return interpretation->parameters == nullptr ? 0 : 1;
}

// ----- TUnit -----

TUnit::TUnit() = default;
TUnit::~TUnit() = default;

long TUnit::IUnit(TDomain* domain, unsigned long type, unsigned long level, TAreaList* areas) {
  fDomain = domain;
  // The flags are cleared before SetAreas and SetDelay run, since both record their outcome in
  // flag bits.
  fFlags = 0;
  fType = type;
  fLevel = static_cast<uint8_t>(level);
  fPassCountdown = 0;
  fStartTime = GetTicks();
  fDuration = 0;
  fGroupingAge = 0;
  fUseCount = 0;
  // SetAreas first releases the areas already held, so the pointer must be null before the first
  // call.
  fAreas = nullptr;
  SetAreas(areas);
  // -1 means that no sub-unit has been merged yet. AddSub tests for it to decide whether the
  // stroke range below is real or only the initial zeros.
  fStrokeCount = -1;
  fFirstStroke = 0;
  fLastStroke = 0;
  fBounds = Rect{0, 0, 0, 0};
  SetDelay(domain == nullptr ? 0 : domain->fDelay);
  return 0;
}

void TUnit::Dispose() {
  // With a use count of 0 the first Dispose takes it to -1 and destroys the unit; after one Clone
  // it goes from 1 to 0 and the unit lives on until the next Dispose. The count is a signed byte,
  // so it can hold at most 127 extra owners.
  if (Release()) IDispose();
}

void TUnit::Dump(TMsg*) {}

unsigned long TUnit::SizeInBytes() {
  unsigned long size = sizeof(TUnit);
  if (fAreas != nullptr) size += fAreas->SizeInBytes();
  return size;
}

// The flag goes together with the pointer, because it alone tells whether fAreas is a list or a
// single area.
void TUnit::ReleaseAreas() {
  if (fAreas != nullptr) fAreas->Dispose();
  fAreas = nullptr;
  UnsetFlags(kUnitHasAreaList);
}

// Ends in delete this, so neither the unit nor its fields may be touched after the call. TSIUnit
// and TClickUnit repeat these two steps in their own overrides instead of calling this one.
void TUnit::IDispose() {
  ReleaseAreas();
  delete this;
}

void TUnit::Clone() {
  ++fUseCount;
}

bool TUnit::Release() {
  return --fUseCount < 0;
}

long TUnit::SubCount() {
  return 0;
}

long TUnit::InterpretationCount() {
  return 0;
}

long TUnit::GetBestInterpretation() {
  return -1;
}

void TUnit::DumpName() {}

long TUnit::ClaimUnit(TUnitList* list) {
  return MarkUnit(list, kUnitClaimed);
}

// The flags are set even when the list could not take the unit; the nonzero result is the only
// sign of that. A null list means mark only.
long TUnit::MarkUnit(TUnitList* list, unsigned long flags) {
  long result = list == nullptr ? 0 : list->AddUnit(this);
  SetFlags(flags);
  return result;
}

void TUnit::Invalidate() {
  SetFlags(kUnitInvalid);
}

void TUnit::DoneUsingUnit() {
  ReleaseAreas();
}

long TUnit::CountStrokes() {
  return 0;
}

TStroke* TUnit::GetStroke(long) {
  return nullptr;
}

TUnitList* TUnit::GetAllStrokes() {
  return nullptr;
}

bool TUnit::OwnsStroke() {
  return false;
}

unsigned long TUnit::ContextID() {
  return 0;
}

void TUnit::SetContextID(unsigned long) {}

void TUnit::SetDelay(unsigned long ticks) {
  // The delay is kept in one byte, so it is capped at 255: a request for 300 is stored as 255,
  // where a plain cast would leave 44.
  fDelay = static_cast<uint8_t>(std::min(ticks, kMaxUnitDelay));
  if (ticks != 0) {
    SetFlags(kUnitDelayed);
  } else {
    UnsetFlags(kUnitDelayed);
  }
}

void TUnit::SetAreas(TAreaList* areas) {
  ReleaseAreas();
  if (areas == nullptr || areas->Count() == 0) return;
  // A list of two or more is held as a list, and a list of one is reduced to its area. The flag is
  // set only in the first case, and GetAreas and GetArea rely on it to choose their cast.
  if (areas->Count() >= 2) {
    areas->Clone();
    fAreas = areas;
    SetFlags(kUnitHasAreaList);
    return;
  }
  TRecArea* area = areas->GetArea(0);
  if (area == nullptr) return;
  area->Clone();
  fAreas = area;
}

TAreaList* TUnit::GetAreas() {
  if (fAreas == nullptr) return nullptr;
  // With several areas the caller gets the unit's own list with one more use, so changes to it
  // show in the unit. A lone area is wrapped in a fresh list below. Null can mean either no areas
  // or no memory.
  if (TestFlags(kUnitHasAreaList)) {
    auto* list = static_cast<TAreaList*>(fAreas);
    list->Clone();
    return list;
  }
  TAreaList* list = TAreaList::Make();
  if (list == nullptr) return nullptr;
  auto* area = static_cast<TRecArea*>(fAreas);
  if (list->AddArea(area) != 0) {
    list->Dispose();
    return nullptr;
  }
  return list;
}

TRecArea* TUnit::GetArea() {
  if (fAreas == nullptr) return nullptr;
  if (!TestFlags(kUnitHasAreaList)) return static_cast<TRecArea*>(fAreas);
  auto* list = static_cast<TAreaList*>(fAreas);
  if (list->Count() == 0) return nullptr;
  // Of several areas the last one in the list stands for the unit: with three areas, index 2.
  return list->GetArea(list->Count() - 1);
}

void TUnit::SetBBox(const FRect* box) {
  UnfixRect(box, &fBounds);
}

void TUnit::GetBBox(FRect* box) const {
  FixRect(box, &fBounds);
}

// ----- TSIUnit -----

TSIUnit::TSIUnit() : fSub(nullptr), fEntrySize(0) {}

TSIUnit* TSIUnit::Make(TDomain* domain, unsigned long type, unsigned long level, TAreaList* areas,
                       unsigned long interpretationEntrySize) {
  auto* unit = new TSIUnit;
  if (unit == nullptr) return nullptr;
  unit->ISIUnit(domain, type, level, areas, interpretationEntrySize);
  return unit;
}

long TSIUnit::ISIUnit(TDomain* domain, unsigned long type, unsigned long level, TAreaList* areas,
                      unsigned long interpretationEntrySize) {
  IUnit(domain, type, level, areas);
  fSubKind = kNoSubs;
  fSub = nullptr;
  fInterpretationState = 0;
  // fEntrySize shares its storage with fInterpretations. While the state is 0 the union holds the
  // entry size, while it is 1 it holds the list pointer, so go through Interpretations() and
  // InterpretationEntrySize() rather than reading either field directly.
  fEntrySize = interpretationEntrySize;
  return 0;
}

void TSIUnit::Dump(TMsg*) {}

unsigned long TSIUnit::SizeInBytes() {
  // TUnit's figure already includes sizeof(TUnit), so only the difference is added. Sub-units are
  // not counted, only the array that points to them.
  unsigned long size = TUnit::SizeInBytes() + (sizeof(TSIUnit) - sizeof(TUnit));
  if (fSubKind == kSubArray && fSubs != nullptr) size += fSubs->SizeInBytes();
  if (TDArray* list = Interpretations()) {
    size += list->SizeInBytes();
    for (long i = 0; i < static_cast<long>(list->Count()); ++i) {
      if (TArray* parameters = GetParam(i)) size += parameters->SizeInBytes();
    }
  }
  return size;
}

unsigned long TSIUnit::InterpretationEntrySize() const {
  return fInterpretationState == 1 ? fInterpretations->EntrySize() : fEntrySize;
}

void TSIUnit::IDispose() {
  // Only the array of pointers is disposed here, not the sub-units it names; DeleteSub is the
  // method that disposes a sub-unit.
  if (fSubKind == kSubArray && fSubs != nullptr) fSubs->Dispose();
  fSub = nullptr;
  fSubKind = kNoSubs;
  // Counting down keeps the remaining indexes valid while entries disappear. Each deletion also
  // disposes that entry's parameter array, and the last one closes the list.
  for (long i = InterpretationCount() - 1; i >= 0; --i)
    DeleteInterpretation(i);
  fInterpretationState = 0;
  ReleaseAreas();
  delete this;
}

long TSIUnit::SubCount() {
  if (fSubKind == kOneSub) return 1;
  if (fSubKind == kSubArray) return fSubs == nullptr ? 0 : static_cast<long>(fSubs->Count());
  return 0;
}

long TSIUnit::InterpretationCount() {
  TDArray* list = Interpretations();
  return list == nullptr ? 0 : static_cast<long>(list->Count());
}

UnitInterpretation* TSIUnit::Entry(long index) {
  TDArray* list = Interpretations();
  // Entries smaller than UnitInterpretation cannot be viewed as one. A click event unit is set up
  // with entry size 0, so its label, score and parameter accessors all take the null path.
  if (list == nullptr || index < 0 || list->EntrySize() < sizeof(UnitInterpretation)) return nullptr;
  return reinterpret_cast<UnitInterpretation*>(list->GetEntry(static_cast<unsigned long>(index)));
}

// Lower scores are better. The search starts at kNoScore (10000) and compares strictly, so an
// entry at 10000 or above never wins and a tie keeps the earlier one: scores 300, 120, 120 give
// index 1. Entries without a label are passed over, and -1 means none qualified.
long TSIUnit::GetBestInterpretation() {
  long best = -1;
  long bestScore = kNoScore;
  long count = InterpretationCount();
  for (long i = 0; i < count; ++i) {
    UnitInterpretation* entry = Entry(i);
    if (entry == nullptr || entry->label == static_cast<unsigned long>(kNoLabel)) continue;
    if (entry->score < bestScore) {
      bestScore = entry->score;
      best = i;
    }
  }
  return best;
}

long TSIUnit::ClaimUnit(TUnitList* list) {
  return MarkUnit(list, kUnitClaimed);
}

// Flags are set on this unit and everything beneath it, but only units without sub-units enter the
// list. The walk goes on after a failed add and returns the first nonzero result. A leaf reached
// through two parents is added twice, since AddUnit does not look for duplicates.
long TSIUnit::MarkUnit(TUnitList* list, unsigned long flags) {
  SetFlags(flags);
  long count = SubCount();
  if (count == 0) return list == nullptr ? 0 : (list->AddUnit(this) != 0 ? 1 : 0);
  long result = 0;
  for (long i = 0; i < count; ++i) {
    TUnit* sub = GetSub(i);
    if (sub == nullptr) continue;
    long subResult = sub->MarkUnit(list, flags);
    if (result == 0) result = subResult;
  }
  return result;
}

void TSIUnit::DoneUsingUnit() {
  for (long i = InterpretationCount() - 1; i >= 0; --i)
    DeleteInterpretation(i);
  // Deleting the last entry has already closed the list, and then this does nothing; it matters
  // only for an open list without entries. The sub-units stay in place.
  CloseInterpList();
  ReleaseAreas();
}

// Adds up the counts of the sub-units, so a stroke reached through two of them counts twice. The
// free function CountStrokes counts distinct strokes instead.
long TSIUnit::CountStrokes() {
  long total = 0;
  long count = SubCount();
  for (long i = 0; i < count; ++i) {
    if (TUnit* sub = GetSub(i)) total += sub->CountStrokes();
  }
  return total;
}

TStroke* TSIUnit::GetStroke(long index) {
  if (index < 0 || index >= CountStrokes()) return nullptr;
  long count = SubCount();
  for (long i = 0; i < count; ++i) {
    TUnit* sub = GetSub(i);
    if (sub == nullptr) continue;
    long strokes = sub->CountStrokes();
    // The index runs through the sub-units in order. With sub-units of 2 and 3 strokes, index 3
    // skips the first, becomes 1, and asks the second for its stroke 1.
    if (index < strokes) return sub->GetStroke(index);
    index -= strokes;
  }
  return nullptr;
}

// Works down the tree one level at a time: next collects the distinct sub-units of level, then
// takes its place. Each list is disposed once it has been expanded, and the caller owns the one
// returned. The result holds units, not TStroke objects, and is empty rather than null when this
// unit has no sub-units.
TUnitList* TSIUnit::GetAllStrokes() {
  TUnitList* level = TUnitList::Make();
  if (level == nullptr) return nullptr;
  if (level->AddUnit(this) != 0) {
    level->Dispose();
    return nullptr;
  }
  for (;;) {
    TUnitList* next = TUnitList::Make();
    if (next == nullptr) {
      level->Dispose();
      return nullptr;
    }
    bool ownsStroke = false;
    for (long i = 0; i < static_cast<long>(level->Count()); ++i) {
      TUnit* unit = level->GetUnit(i);
      long subs = unit->SubCount();
      for (long j = 0; j < subs; ++j) {
        // The cast is made only inside the loop over sub-units. A plain TUnit answers 0 to
        // SubCount, so it never gets here.
        auto* siUnit = static_cast<TSIUnit*>(unit);
        TUnit* sub = siUnit->GetSub(j);
        if (sub == nullptr) continue;
        if (next->AddUnique(sub) != 0) {
          next->Dispose();
          level->Dispose();
          return nullptr;
        }
        ownsStroke = sub->OwnsStroke();
      }
    }
    level->Dispose();
    if (ownsStroke || next->Count() == 0) return next;
    level = next;
  }
}

// Stores the sub-unit, then widens this unit's bounds, time span and stroke range to cover it. The
// pointer must not be null, and no extra use is taken on it. Returns the new index, or -1 with the
// unit unchanged when memory runs out.
long TSIUnit::AddSub(TUnit* sub) {
  long index;
  if (fSubKind == kNoSubs) {
    fSub = sub;
    fSubKind = kOneSub;
    index = 0;
  } else if (fSubKind == kOneSub) {
    // Both pointers are written to the new array before fSubs is assigned, because fSubs and fSub
    // are the same storage. If the array cannot be made, the single sub-unit is still in place.
    TDArray* subs = units_cpp::MakePointerArray(2);
    if (subs == nullptr) return -1;
    units_cpp::WriteEntry(subs->GetEntry(0), fSub);
    units_cpp::WriteEntry(subs->GetEntry(1), sub);
    fSubs = subs;
    fSubKind = kSubArray;
    index = 1;
  } else if (fSubKind == kSubArray) {
    long added = fSubs->Add();
    if (added < 0) return -1;
    units_cpp::WriteEntry(fSubs->GetEntry(static_cast<unsigned long>(added)), sub);
    index = added;
  } else {
    return -1;
  }
  if (index == 0) {
    fBounds = sub->fBounds;
    fStartTime = sub->fStartTime;
    fDuration = sub->fDuration;
  } else {
    UnionRect(&fBounds, &sub->fBounds, &fBounds);
    // The end is taken before fStartTime moves, since UnitEnd reads it. A unit from 100 to 120
    // joined by a sub-unit from 90 to 140 gets start 90 and duration 140 - 90 = 50.
    unsigned long end = std::max(units_cpp::UnitEnd(this), units_cpp::UnitEnd(sub));
    fStartTime = std::min(fStartTime, sub->fStartTime);
    fDuration = static_cast<uint16_t>(end - fStartTime);
  }
  unsigned long now = GetTicks();
  fGroupingAge = static_cast<uint16_t>(now - fStartTime);
  if (fDomain != nullptr && fDomain->fDelay != 0) {
    SetFlags(kUnitDelayed);
    fDelay = static_cast<uint8_t>(std::min(fDomain->fDelay, kMaxUnitDelay));
  }
  // The first sub-unit sets the stroke range outright; a minimum against the initial 0 would pin
  // fFirstStroke at 0. The count becomes 0, not the real number, so for a range of several strokes
  // MarkStrokes looks into the sub-units instead of taking the range as full.
  if (fStrokeCount == -1) {
    fStrokeCount = 0;
    fFirstStroke = sub->fFirstStroke;
    fLastStroke = sub->fLastStroke;
  } else {
    fFirstStroke = std::min(fFirstStroke, sub->fFirstStroke);
    fLastStroke = std::max(fLastStroke, sub->fLastStroke);
  }
  // The controller is asked to classify no later than the end of this unit's delay, counted from
  // now.
  if (gController != nullptr) gController->LowerClassifyDeadline(now + fDelay);
  if (sub->TestFlags(kUnitInheritedMark)) SetFlags(kUnitInheritedMark);
  return index;
}

TUnit* TSIUnit::GetSub(long index) {
  if (fSubKind == kSubArray) {
    if (fSubs == nullptr || index < 0) return nullptr;
    char* entry = fSubs->GetEntry(static_cast<unsigned long>(index));
    return entry == nullptr ? nullptr : units_cpp::ReadEntry<TUnit*>(entry);
  }
  if (fSubKind == kOneSub && index == 0) return fSub;
  return nullptr;
}

// Removes a sub-unit and gives up one use of it. Only the storage changes: bounds, times and
// stroke range stay as AddSub left them. An index without a sub-unit is ignored.
void TSIUnit::DeleteSub(long index) {
  if (fSubKind == kSubArray) {
    TUnit* removed = GetSub(index);
    if (removed == nullptr) return;
    fSubs->Delete(static_cast<unsigned long>(index));
    if (fSubs->Count() == 1) {
      // The surviving pointer is read out before the array is disposed and before fSub overwrites
      // the shared storage. Falling back to the direct form keeps an array from lingering with a
      // single entry.
      TUnit* remaining = units_cpp::ReadEntry<TUnit*>(fSubs->GetEntry(0));
      fSubs->Dispose();
      fSub = remaining;
      fSubKind = kOneSub;
    }
    removed->Dispose();
  } else if (fSubKind == kOneSub && index == 0) {
    TUnit* removed = fSub;
    fSub = nullptr;
    fSubKind = kNoSubs;
    removed->Dispose();
  }
}

// Once the sub-units are complete there is nothing to wait for, so the delay is dropped and the
// classify deadline is pulled in to now. A later AddSub sets the delay again if the domain has
// one.
long TSIUnit::EndSubs() {
  fDelay = 0;
  UnsetFlags(kUnitDelayed);
  if (fSubKind == kSubArray && fSubs != nullptr) fSubs->Compact();
  if (gController != nullptr) gController->LowerClassifyDeadline(GetTicks());
  return 0;
}

long TSIUnit::OpenInterpList() {
  if (fInterpretationState == 1) return 0;
  // The list starts with one entry, so opening it already creates interpretation 0. The entry size
  // is read here, before the list pointer replaces it in the union.
  TDArray* list = TDArray::Make(fEntrySize, 1);
  if (list == nullptr) return -1;
  fInterpretations = list;
  fInterpretationState = 1;
  // Must follow the state change, because Entry sees no list while the state is 0.
  ClearInterpretation(0);
  return 0;
}

// A new entry holds the template (and no parameter array) until its owner fills it, so that deleting
// it never disposes a stray pointer.
void TSIUnit::ClearInterpretation(long index) {
  if (UnitInterpretation* entry = Entry(index)) InitInterpretation(entry, 0, 0);
}

void TSIUnit::CloseInterpList() {
  if (fInterpretationState != 1) return;
  // Saved first, since the size lives in the list and must go back into the union after the list
  // is gone. Parameter arrays of remaining entries are not disposed here, so delete the entries
  // beforehand.
  unsigned long entrySize = fInterpretations->EntrySize();
  fInterpretations->Dispose();
  fEntrySize = entrySize;
  fInterpretationState = 0;
}

long TSIUnit::AddInterpretation(const char* entry) {
  if (fInterpretationState != 1) {
    // Opening has already made entry 0, so the first interpretation fills it; calling Add here
    // would leave a blank entry in front.
    if (OpenInterpList() != 0) return -1;
    fInterpretations->SetEntry(0, entry);
    return 0;
  }
  long index = fInterpretations->Add();
  if (index < 0) return -1;
  fInterpretations->SetEntry(static_cast<unsigned long>(index), entry);
  return index;
}

char* TSIUnit::GetInterpretation(long index) {
  return reinterpret_cast<char*>(Entry(index));
}

bool TSIUnit::CheckInterpretationIndex(long index) {
  return index < InterpretationCount();
}

// Disposes the entry's parameter array before removing the entry, as nothing else would still
// point to it. Removing the last entry closes the list, so a list pointer or entry address taken
// earlier must not be used afterwards. The result is 1 even when the index matched nothing.
long TSIUnit::DeleteInterpretation(long index) {
  TDArray* list = Interpretations();
  if (list == nullptr || index < 0 || index >= static_cast<long>(list->Count())) return 1;
  if (UnitInterpretation* entry = Entry(index)) {
    if (entry->parameters != nullptr) entry->parameters->Dispose();
    entry->parameters = nullptr;
  }
  fInterpretations->Delete(static_cast<unsigned long>(index));
  if (fInterpretations->Count() == 0) CloseInterpList();
  return 1;
}

long TSIUnit::InsertInterpretation(long index) {
  // On a closed list the index is ignored: opening creates the only entry, so the result is 0
  // whatever position was asked for.
  if (fInterpretationState != 1) return OpenInterpList() == 0 ? 0 : -1;
  if (index < 0) return -1;
  long at = fInterpretations->Insert(static_cast<unsigned long>(index));  // past the end appends
  if (at < 0) return -1;
  ClearInterpretation(at);
  return at;
}

Handle TSIUnit::LockInterpretations() {
  TDArray* list = Interpretations();
  if (list == nullptr) return nullptr;
  list->Lock();
  return list->Data();
}

Handle TSIUnit::UnlockInterpretations() {
  TDArray* list = Interpretations();
  if (list == nullptr) return nullptr;
  list->Unlock();
  return list->Data();
}

void TSIUnit::CompactInterpretations() {
  if (TDArray* list = Interpretations()) list->Compact();
}

// Adjusts the list to count entries while keeping the contents of those that stay. Going from 5 to
// 2 deletes indexes 4, 3 and 2; going from 2 to 5 initializes only 2, 3 and 4. A count of 0 closes
// the list.
long TSIUnit::InterpretationReuse(unsigned long count, unsigned long paramEntrySize,
                                  unsigned long paramCount) {
  for (long i = InterpretationCount() - 1; i >= static_cast<long>(count); --i)
    DeleteInterpretation(i);
  if (count == 0) {
    CloseInterpList();
    return 0;
  }
  if (fInterpretationState != 1 && OpenInterpList() != 0) return -1;
  unsigned long old = fInterpretations->Count();
  if (old >= count) return 0;
  if (fInterpretations->Reuse(count) != 0) {
    CloseInterpList();
    return -1;
  }
  for (unsigned long i = old; i < count; ++i) {
    if (paramCount == 0) {
      ClearInterpretation(static_cast<long>(i));
    } else if (UnitInterpretation* entry = Entry(static_cast<long>(i))) {
      InitInterpretation(entry, paramEntrySize, paramCount);
    }
  }
  return 0;
}

// With several sub-units this is the unit's own array with one more use, not a duplicate, so treat
// it as read-only. With one sub-unit a new one-entry array is made. Null means no sub-units or no
// memory.
TDArray* TSIUnit::GetSubsCopy() {
  if (fSubKind == kSubArray) {
    fSubs->Clone();
    return fSubs;
  }
  if (fSubKind != kOneSub) return nullptr;
  TDArray* copy = units_cpp::MakePointerArray(1);
  if (copy == nullptr) return nullptr;
  units_cpp::WriteEntry(copy->GetEntry(0), fSub);
  return copy;
}

// A missing entry reads as 0, while an entry without a label reads as kNoLabel (-1), so the two
// can be told apart.
long TSIUnit::GetLabel(long index) {
  UnitInterpretation* entry = Entry(index);
  return entry == nullptr ? 0 : static_cast<long>(entry->label);
}

// A missing entry also reads as 0, which would rank ahead of real positive scores; check the index
// before comparing.
long TSIUnit::GetScore(long index) {
  UnitInterpretation* entry = Entry(index);
  return entry == nullptr ? 0 : entry->score;
}

long TSIUnit::GetAngle(long index) {
  UnitInterpretation* entry = Entry(index);
  return entry == nullptr ? 0 : entry->angle;
}

TArray* TSIUnit::GetParam(long index) {
  UnitInterpretation* entry = Entry(index);
  return entry == nullptr ? nullptr : entry->parameters;
}

void TSIUnit::SetLabel(long index, long label) {
  if (UnitInterpretation* entry = Entry(index)) entry->label = static_cast<unsigned long>(label);
}

void TSIUnit::SetScore(long index, long score) {
  if (UnitInterpretation* entry = Entry(index)) entry->score = score;
}

void TSIUnit::SetAngle(long index, long angle) {
  if (UnitInterpretation* entry = Entry(index)) entry->angle = angle;
}

// Call it when sub-units and interpretations are complete. It ends the waiting through EndSubs,
// then trims each parameter array and finally the list that holds them.
void TSIUnit::EndUnit() {
  EndSubs();
  long count = InterpretationCount();
  for (long i = 0; i < count; ++i) {
    if (TArray* parameters = GetParam(i)) parameters->Compact();
  }
  CompactInterpretations();
}

// ----- TStrokeUnit -----

TStrokeUnit* TStrokeUnit::Make(TDomain* domain, unsigned long level, TStroke* stroke, TAreaList* areas) {
  auto* unit = new TStrokeUnit;
  if (unit == nullptr) return nullptr;
  unit->IStrokeUnit(domain, level, stroke, areas);
  return unit;
}

long TStrokeUnit::IStrokeUnit(TDomain* domain, unsigned long level, TStroke* stroke, TAreaList* areas) {
  ISIUnit(domain, kStrokeUnitType, level, areas, sizeof(UnitInterpretation));
  fContextID = 0;
  // The stroke is kept without an extra use although IDispose disposes it, so the unit takes over
  // the caller's use.
  fStroke = stroke;
  if (stroke != nullptr) {
    UnfixRect(&stroke->fBounds, &fBounds);
    // Replaces the creation time set by IUnit with the time the pen went down, so the unit's span
    // is that of the stroke.
    fStartTime = static_cast<unsigned long>(stroke->fDownTime);
    fDuration = static_cast<uint16_t>(stroke->fUpTime - stroke->fDownTime);
  }
  return 0;
}

void TStrokeUnit::Dump(TMsg*) {}

unsigned long TStrokeUnit::SizeInBytes() {
  unsigned long size = TSIUnit::SizeInBytes() + (sizeof(TStrokeUnit) - sizeof(TSIUnit));
  if (fStroke != nullptr) size += fStroke->SizeInBytes();
  return size;
}

void TStrokeUnit::IDispose() {
  // Only a unit that still has the plain stroke type gives up the stroke; with another fType the
  // pointer is merely dropped.
  if (fType == kStrokeUnitType && fStroke != nullptr) fStroke->Dispose();
  fStroke = nullptr;
  TSIUnit::IDispose();
}

// A stroke unit is itself the bottom of the tree, so it answers with a list of just itself instead
// of searching sub-units. The caller disposes the list.
TUnitList* TStrokeUnit::GetAllStrokes() {
  TUnitList* list = TUnitList::Make();
  if (list == nullptr) return nullptr;
  if (list->AddUnit(this) != 0) {
    list->Dispose();
    return nullptr;
  }
  return list;
}

// ----- TClickUnit -----

TClickUnit* TClickUnit::Make(TDomain* domain, unsigned long level, TStroke* stroke, TAreaList* areas) {
  auto* unit = new TClickUnit;
  if (unit == nullptr) return nullptr;
  unit->IClickUnit(domain, level, stroke, areas);
  return unit;
}

long TClickUnit::IClickUnit(TDomain* domain, unsigned long level, TStroke* stroke, TAreaList* areas) {
  IUnit(domain, kClickUnitType, level, areas);
  fStroke = stroke;
  if (stroke != nullptr) {
    UnfixRect(&stroke->fBounds, &fBounds);
    fStartTime = static_cast<unsigned long>(stroke->fDownTime);
  }
  // A click counts as a moment: it starts at pen down and its length stays 0 however long the pen
  // was held.
  fDuration = 0;
  return 0;
}

void TClickUnit::Dump(TMsg*) {}

void TClickUnit::IDispose() {
  if (fStroke != nullptr) {
    // The stroke is detached from the queue while it still exists; disposing it first would leave
    // these two calls working on a released object.
    fStroke->UnsetFlags(kStrokeInQueue);
    UnbufferStroke(fStroke);
    fStroke->Dispose();
    fStroke = nullptr;
  }
  ReleaseAreas();
  delete this;
}

long TClickUnit::MarkUnit(TUnitList* list, unsigned long flags) {
  // Marking a click also takes its stroke out of the queued state, which the base method does not
  // do.
  if (fStroke != nullptr) fStroke->UnsetFlags(kStrokeInQueue);
  long result = list == nullptr ? 0 : list->AddUnit(this);
  SetFlags(flags);
  return result;
}

// ----- TClickEventUnit -----

TClickEventUnit* TClickEventUnit::Make(TDomain* domain, unsigned long level, TAreaList* areas) {
  auto* unit = new TClickEventUnit;
  if (unit == nullptr) return nullptr;
  unit->IClickEventUnit(domain, level, areas);
  return unit;
}

long TClickEventUnit::IClickEventUnit(TDomain* domain, unsigned long level, TAreaList* areas) {
  ISIUnit(domain, kClickEventUnitType, level, areas, 0);
  fEvent = -1;
  return 0;
}

TStroke* TClickEventUnit::ClickStroke() {
  TUnit* click = GetSub(0);
  return click == nullptr ? nullptr : click->GetStroke(0);
}

// The code is read from the stroke once and then kept in fEvent. Without a click sub-unit or
// stroke the answer stays -1, and the next call tries again.
long TClickEventUnit::Event() {
  if (fEvent == -1) {
    if (TStroke* stroke = ClickStroke()) fEvent = stroke->fClickEventCode;
  }
  return fEvent;
}

void TClickEventUnit::ClearEvent() {
  // Caches the code before the stroke's copy is overwritten; otherwise a later Event() would
  // report kClickStroke instead of the original event.
  Event();
  if (TStroke* stroke = ClickStroke()) stroke->fClickEventCode = kClickStroke;
}

// ----- TUnitList -----

TUnitList* TUnitList::Make() {
  auto* list = new TUnitList;
  if (list == nullptr) return nullptr;
  if (list->IUnitList() != 0) {
    list->IDispose();
    return nullptr;
  }
  return list;
}

long TUnitList::IUnitList() {
  return IDArray(sizeof(TUnit*), 0);
}

void TUnitList::Dump(TMsg* message) {
  for (long i = 0; i < static_cast<long>(Count()); ++i) {
    if (TUnit* unit = GetUnit(i)) unit->Dump(message);
  }
}

// Stores the bare pointer without taking a use, so the list does not keep the unit alive by
// itself.
long TUnitList::AddUnit(TUnit* unit) {
  char* entry = AddEntry();
  if (entry == nullptr) return -1;
  units_cpp::WriteEntry(entry, unit);
  return 0;
}

// A unit already present counts as success and returns 0, the same as a fresh add; only running
// out of memory gives nonzero. The scan is linear.
long TUnitList::AddUnique(TUnit* unit) {
  for (long i = 0; i < static_cast<long>(Count()); ++i) {
    if (GetUnit(i) == unit) return 0;
  }
  return AddUnit(unit);
}

TUnit* TUnitList::GetUnit(long index) {
  if (index < 0) return nullptr;
  char* entry = GetEntry(static_cast<unsigned long>(index));
  return entry == nullptr ? nullptr : units_cpp::ReadEntry<TUnit*>(entry);
}

// Gives up one use of each unit but leaves the pointers in the list, so entries must not be
// followed afterwards unless another owner is known to exist.
void TUnitList::Purge() {
  for (long i = 0; i < static_cast<long>(Count()); ++i) {
    if (TUnit* unit = GetUnit(i)) unit->Dispose();
  }
}

// ----- TTypeList -----

TTypeList* TTypeList::Make() {
  auto* list = new TTypeList;
  if (list == nullptr) return nullptr;
  if (list->ITypeList() != 0) {
    list->IDispose();
    return nullptr;
  }
  return list;
}

long TTypeList::ITypeList() {
  long error = IDArray(sizeof(unsigned long), 0);
  if (error == 0) Compact();
  return error;
}

void TTypeList::Dump(TMsg*) {}

long TTypeList::AddType(unsigned long type) {
  char* entry = AddEntry();
  if (entry == nullptr) return -1;
  units_cpp::WriteEntry(entry, type);
  return 0;
}

long TTypeList::AddUnique(unsigned long type) {
  if (FindType(type) >= 0) return 0;
  return AddType(type);
}

long TTypeList::FindType(unsigned long type) {
  for (long i = 0; i < static_cast<long>(Count()); ++i) {
    if (GetType(i) == type) return i;
  }
  return -1;
}

// A missing index reads as type 0, so use FindType, which returns -1, to test for presence.
unsigned long TTypeList::GetType(long index) {
  if (index < 0) return 0;
  char* entry = GetEntry(static_cast<unsigned long>(index));
  return entry == nullptr ? 0 : units_cpp::ReadEntry<unsigned long>(entry);
}

// ----- Strokes of a unit tree -----

TStroke* GetTStroke(TUnit* unit) {
  return unit->GetStroke(0);
}

long CountTStrokes(TUnit* unit) {
  return unit->CountStrokes();
}

// Marks one slot per stroke index, offset by base; marks must cover the unit's whole range. A
// range of one stroke is marked directly, and so is a range whose count shows no gaps: strokes 6
// to 8 with count 3 and base 4 mark slots 2, 3 and 4. Otherwise the sub-units are visited.
void MarkStrokes(TUnit* unit, char* marks, long base) {
  if (unit == nullptr) return;
  long first = unit->fFirstStroke;
  long last = unit->fLastStroke;
  if (first == last) {
    ++marks[first - base];
  } else if (unit->fStrokeCount == last - first + 1) {
    for (long i = first; i <= last; ++i)
      ++marks[i - base];
  } else {
    long count = unit->SubCount();
    auto* siUnit = static_cast<TSIUnit*>(unit);
    for (long i = 0; i < count; ++i)
      MarkStrokes(siUnit->GetSub(i), marks, base);
  }
}

// Counts distinct strokes by marking them and counting marked slots. Sub-units on strokes 3, 3 and
// 5 give range 3 to 5 and marks 2, 0, 1, so the answer is 2, where TSIUnit::CountStrokes would add
// up to 3.
long CountStrokes(TUnit* unit) {
  if (unit == nullptr) return 0;
  long first = unit->fFirstStroke;
  long last = unit->fLastStroke;
  if (first == last) return 1;
  long n = last - first + 1;
  if (n <= 0) return 0;
  char stackMarks[32];
  Handle handle = nullptr;
  char* marks = stackMarks;
  // The difference is one less than the number of slots, so 32 strokes still fit the stack buffer
  // and 33 need a handle. If that cannot be made the answer is 0, the same as for no strokes.
  if (last - first >= 32) {
    handle = MakeHandle(n);
    if (handle == nullptr) return 0;
    marks = *handle;
  }
  std::memset(marks, 0, static_cast<size_t>(n));
  MarkStrokes(unit, marks, first);
  long count = 0;
  for (long i = 0; i < n; ++i) {
    if (marks[i] != 0) ++count;
  }
  DeleteHandle(handle);
  return count;
}

// ----- Public units -----

void RegisterPublicUnit(PUnitPublic* unit) {
  // Duplicates are not checked: a unit registered twice must be unregistered twice before it stops
  // counting as live.
  units_cpp::PublicUnits().push_back(unit);
}

void UnregisterPublicUnit(PUnitPublic* unit) {
  auto& units = units_cpp::PublicUnits();
  auto found = std::find(units.begin(), units.end(), unit);
  if (found != units.end()) units.erase(found);
}

bool IsLivePublicUnit(const void* address) {
  auto& units = units_cpp::PublicUnits();
  // Only the address is compared and it is never followed, so it may be asked about a pointer
  // whose object is already gone.
  return std::find(units.begin(), units.end(), address) != units.end();
}
