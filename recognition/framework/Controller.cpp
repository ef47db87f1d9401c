// The controller's queues, its idle cycle, synchronous recognition and the setting aside of its state.
#include "recognition/framework/Controller.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/LatencyTrace.h"
#include "recognition/framework/StrokeCentral.h"
#include "recognition/framework/StrokeDomains.h"
#include "recognition/framework/StrokeQueue.h"

// Carries ink units through grouping, classification and arbitration, each stage run by Idle once
// its tick deadline has come. NewClassification puts a unit on the piece list, finds its areas and
// queues requests that DoGroup hands to the domains; NewGroup takes a group in and schedules
// DoClassify for when its delay is over. MarkUnits spreads a flag such as claimed upwards to the
// units that contain the marked one. A failure only sets the error flag, and Idle then empties the
// lists through CleanupAfterError. RecognizeInArea runs the same stages in a closed loop with its
// own hooks, and the save and restore pair lets nested work run on fresh lists.
unsigned long gLastWordEndTime = 0;
// When set, RecognizeInArea makes its stroke units through this hook; when null it falls back on
// DefaultStrokeUnit.
TUnit* (*gMakeStrokeUnitHook)(TStroke* stroke, TArray* areas, long context) = nullptr;

namespace controller_cpp {

bool HasAny(TUnit* unit, unsigned long mask) {
  return (unit->Flags() & mask) != 0;
}

// The tick at which the unit's ink ends: a start of 100 and a duration of 20 give 120. Delays are
// counted from here.
unsigned long UnitEnd(TUnit* unit) {
  return unit->fStartTime + unit->fDuration;
}

// Array entries are plain bytes, so the pointer is copied out rather than read through a cast,
// which would assume the entry's alignment.
TDomain* ReadDomain(const char* entry) {
  TDomain* domain;
  std::memcpy(&domain, entry, sizeof domain);
  return domain;
}

// Compares pointers, not contents; a null list counts as empty.
bool Contains(TUnitList* list, TUnit* unit) {
  if (list == nullptr) return false;
  for (long i = 0; i < static_cast<long>(list->Count()); ++i) {
    if (list->GetUnit(i) == unit) return true;
  }
  return false;
}

// Whether some sub-unit of the unit is in the list.
bool HasSubIn(TUnit* unit, TUnitList* list) {
  long subs = unit->SubCount();
  // The cast below is made only for a unit that has sub-units, so this test has to come first.
  if (subs == 0) return false;
  auto* parent = static_cast<TSIUnit*>(unit);
  for (long i = 0; i < subs; ++i) {
    if (Contains(list, parent->GetSub(i))) return true;
  }
  return false;
}

// Lets go of a kept stroke unit's sub-units without freeing them: the lists own them and free them
// apart, so the stroke unit must not point at them any longer.
void DetachSubs(TUnit* unit) {
  if (unit->SubCount() == 0) return;
  auto* parent = static_cast<TSIUnit*>(unit);
  // Only the array that holds the pointers is disposed. The kind is reset afterwards, so that a
  // later Dispose of the stroke unit finds no sub-units to follow.
  if (parent->fSubKind == TSIUnit::kSubArray && parent->fSubs != nullptr) parent->fSubs->Dispose();
  parent->fSub = nullptr;
  parent->fSubKind = TSIUnit::kNoSubs;
}

// The controller whose RecognizeInArea is running. The hooks below get no controller as an
// argument and find it here; null means no synchronous run is in progress.
TController* gSynchronousController = nullptr;

// Stands in for the hit test during a synchronous run: a unit without areas gets the one area of
// the run, whatever its position. The result 0 makes NewClassification store the list in the unit.
unsigned long SpecialGetAreasHit(TUnit*, TAreaList* areas) {
  TController* controller = gSynchronousController;
  if (controller != nullptr && areas->Count() == 0 && controller->fSynchronousArea != nullptr)
    areas->AddArea(controller->fSynchronousArea);
  return 0;
}

// The stroke count is what lets RecognizeInArea's loop end, so each way of finishing a unit has to
// come through here. The caller's routine sees the unit before it is marked as claimed.
void HandleSynchronousUnit(TController* controller, TUnit* unit, unsigned long strokes) {
  controller->fStrokesHandled += strokes;
  if (controller->fUnitRoutine != nullptr) controller->fUnitRoutine(unit, controller->fRoutineData);
  controller->MarkUnits(unit, kUnitClaimed);
}

// Adds the strokes of each winner, not the number of winners: one word written in three strokes
// raises the handled count by 3.
long SpecialHandler(TArray* winners) {
  TController* controller = gSynchronousController;
  if (controller == nullptr || winners == nullptr) return 0;
  for (unsigned long i = 0; i < winners->Count(); ++i) {
    TUnit* unit;
    std::memcpy(&unit, winners->GetEntry(i), sizeof unit);  // a best match begins with its unit
    if (unit != nullptr)
      HandleSynchronousUnit(controller, unit, static_cast<unsigned long>(CountTStrokes(unit)));
  }
  return 0;
}

// A stroke nobody recognized still goes to the caller's routine and counts as one, so a run with
// unreadable ink can reach its expected total.
void SpecialExpireStroke(TUnit* unit) {
  if (TController* controller = gSynchronousController) HandleSynchronousUnit(controller, unit, 1);
}

// A stroke unit for synchronous recognition when the shape recognizer has installed no maker.
TUnit* DefaultStrokeUnit(TStroke* stroke) {
  // The stroke is cloned only once there is a unit to hold it; on failure it is left as it came
  // and null is returned.
  TStrokeUnit* unit = TStrokeUnit::Make(gStrokeDomain, 2, stroke, nullptr);
  if (unit != nullptr) stroke->Clone();
  return unit;
}

}  // namespace controller_cpp

namespace ctl = controller_cpp;

// ----- Construction -----

TController* TController::Make() {
  auto* controller = new TController;
  if (controller == nullptr) return nullptr;
  if (controller->IController() != 0) {
    controller->Dispose();
    return nullptr;
  }
  return controller;
}

// Each field is set before the result is worked out, so Make can call Dispose on a controller of
// which only some lists were made. Returns -1 if one of the four lists is missing.
long TController::IController() {
  fFlags = 0;
  fPieceList = TUnitList::Make();
  fUnitList = TUnitList::Make();
  fDomainList = TArray::Make(sizeof(TDomain*), 0);
  fGroupQueue = TDArray::Make(sizeof(GroupRequest), 0);
  // With kNoDeadline in all four, no stage is due. It has to compare above each real tick, because
  // deadlines are combined with min.
  fClassifyDeadline = fGroupDeadline = fArbitrationDeadline = fCleanupDeadline = kNoDeadline;
  fArbiter = nullptr;
  fStrokeCounter = 0;
  fHitTest = fSavedHitTest = nullptr;
  fExpireStroke = fSavedExpireStroke = nullptr;
  fUnitRoutine = nullptr;
  fSynchronousRecognition = 0;
  fStrokesExpected = fStrokesHandled = fRoutineData = 0;
  fSynchronousArea = nullptr;
  bool made =
      fPieceList != nullptr && fUnitList != nullptr && fDomainList != nullptr && fGroupQueue != nullptr;
  return made ? 0 : -1;
}

void TController::Dispose() {
  // The unit lists go before the domains, since units point at their domains.
  for (TUnitList* list : {fPieceList, fUnitList}) {
    if (list == nullptr) continue;
    list->Purge();
    list->Dispose();
  }
  fPieceList = fUnitList = nullptr;
  if (fDomainList != nullptr) {
    // Registering a domain hands it over: it is disposed here, the last registered first.
    for (long i = DomainCount() - 1; i >= 0; --i) {
      if (TDomain* domain = DomainAt(i)) domain->Dispose();
    }
    fDomainList->Dispose();
  }
  fDomainList = nullptr;
  if (fGroupQueue != nullptr) fGroupQueue->Dispose();
  fGroupQueue = nullptr;
  if (gController == this) gController = nullptr;
  delete this;
}

long TController::DomainCount() {
  return fDomainList == nullptr ? 0 : static_cast<long>(fDomainList->Count());
}

// Gives null for an index outside the list, so callers that loop over the domains test the result.
TDomain* TController::DomainAt(long index) {
  if (index < 0 || index >= DomainCount()) return nullptr;
  return ctl::ReadDomain(fDomainList->GetEntry(static_cast<unsigned long>(index)));
}

void TController::RegisterDomain(TDomain* domain) {
  domain->fController = this;
  if (fDomainList == nullptr) return;
  if (char* entry = fDomainList->AddEntry()) std::memcpy(entry, &domain, sizeof domain);
  fDomainList->Compact();
}

// If several domains make the same type, the one registered first is found.
TDomain* TController::GetTypedDomain(unsigned long type) {
  for (long i = 0; i < DomainCount(); ++i) {
    TDomain* domain = DomainAt(i);
    if (domain != nullptr && domain->fUnitType == type) return domain;
  }
  return nullptr;
}

// Levels grow one step a round from the stroke domains; a cycle among the domains' piece types would
// raise them for ever, so there are at most as many rounds as domains.
void TController::Initialize() {
  // Works from the domain list as it stands, so the domains have to be registered before this
  // runs.
  std::vector<TDomain*> current;
  for (long i = 0; i < DomainCount(); ++i) {
    TDomain* domain = DomainAt(i);
    if (domain != nullptr && domain->fUnitType == kStrokeUnitType) {
      domain->fLevel = 2;
      current.push_back(domain);
    }
  }
  unsigned long level = 2;
  for (long round = 0; !current.empty() && round < DomainCount(); ++round) {
    ++level;
    std::vector<TDomain*> next;
    for (TDomain* made : current) {
      for (long i = 0; i < DomainCount(); ++i) {
        TDomain* domain = DomainAt(i);
        if (domain == nullptr || !domain->HasPieceType(made->fUnitType)) continue;
        // A later round overwrites an earlier level, so a domain ends up above its highest piece.
        // If C takes both strokes and the groups of B, and B takes strokes, the first round gives
        // both level 3 and the second raises C to 4.
        domain->fLevel = level;
        next.push_back(domain);
      }
    }
    current.swap(next);
  }
}

// A domain with delay 0 keeps it, as its units do not wait at all; only domains that already wait
// get the new delay.
void SetDomainDelays(TController* controller, unsigned long delay) {
  if (controller == nullptr) return;
  for (long i = 0; i < static_cast<long>(controller->fDomainList->Count()); ++i) {
    TDomain* domain = ctl::ReadDomain(controller->fDomainList->GetEntry(static_cast<unsigned long>(i)));
    if (domain != nullptr && domain->fDelay != 0) domain->fDelay = delay;
  }
}

// ----- Queues -----

GroupRequest TController::RequestAt(unsigned long index) {
  // This is a copy: a change to it reaches the queue only if it is written back, as CleanGroupQ
  // does.
  GroupRequest request;
  std::memcpy(&request, fGroupQueue->GetEntry(index), sizeof request);
  return request;
}

// Returns 1 when the queue cannot grow and leaves it to the caller to signal the error.
long TController::AppendRequest(const GroupRequest& request) {
  char* entry = fGroupQueue->AddEntry();
  if (entry == nullptr) return 1;
  std::memcpy(entry, &request, sizeof request);
  return 0;
}

unsigned long TController::NewClassification(TUnit* unit) {
  unsigned long queued = fGroupQueue->Count();
  TAreaList* held = nullptr;
  bool failed = false;
  if (unit == nullptr) {
    failed = true;
  } else {
    // This flag also tells DoClassify to take the unit off the unit list, where a group may still
    // be standing.
    unit->SetFlags(kUnitClassified);
    if (fPieceList->AddUnit(unit) != 0) {
      failed = true;
    } else {
      // A group coming from the unit list is on both lists for a while. DoClassify later disposes
      // it for the unit list, and the clone makes up for that, so the piece list's unit lives on.
      if (ctl::Contains(fUnitList, unit)) unit->Clone();
      // A count of -1 marks a unit that has no stroke number yet. With the counter at 7 it gets 7
      // as first and last stroke and the counter goes to 8; a unit that comes through again, like
      // the click after an error, keeps its number.
      if (unit->fStrokeCount == -1) {
        unit->fFirstStroke = fStrokeCounter;
        unit->fLastStroke = fStrokeCounter;
        ++fStrokeCounter;
      }
      unit->fStrokeCount = static_cast<int16_t>(unit->CountStrokes());
      held = unit->GetAreas();
      if (held == nullptr) held = TAreaList::Make();
      if (held == nullptr) {
        failed = true;
      } else {
        // A hit test that returns something other than 0 leaves the unit's areas as they were. The
        // list is then fetched again, to judge by what the unit really holds.
        if (fHitTest == nullptr || fHitTest(unit, held) == 0) unit->SetAreas(held);
        held->Dispose();
        held = unit->GetAreas();
        if (held == nullptr || held->Count() == 0) {
          // A unit that hit no area can go to no domain, so it is claimed at once and the clean-up
          // made due instead of leaving it on the piece list.
          MarkUnits(unit, kUnitClaimed);
          fCleanupDeadline = GetTicks();
        } else if (QueuePiece(unit, unit->GetArea()) != 0) {
          failed = true;
        }
        if (held != nullptr) held->Dispose();
        held = nullptr;
      }
    }
  }
  if (failed) {
    SignalMemoryError();
    if (held != nullptr) held->Dispose();
  }
  unsigned long now = GetTicks();
  // Grouping is made due only if this call added requests; a unit that only goes to the arbiter
  // wakes just the arbitration stage.
  if (fGroupQueue->Count() > queued) fGroupDeadline = now;
  if (fArbiter != nullptr && !fArbiter->QueueEmpty()) fArbitrationDeadline = now;
  return failed ? 1 : 0;
}

// Queues one request for each group entry of the area that takes the unit's type, then a match for
// each arbitration entry of that type. Returns 1 on failure, which includes having no area.
unsigned long TController::QueuePiece(TUnit* unit, TRecArea* area) {
  if (area == nullptr) return 1;
  TTypeAssoc* groups = area->fGroupTypes;
  if (groups != nullptr && groups->Count() > 0) {
    for (unsigned long i = 0; i < groups->Count(); ++i) {
      Assoc assoc;
      std::memcpy(&assoc, groups->GetEntry(i), sizeof assoc);
      if (assoc.type != unit->fType) continue;
      if (AppendRequest(GroupRequest{unit, assoc.domain, assoc.info, assoc.parameters}) != 0) return 1;
    }
  } else if (unit->fType == kStrokeUnitType) {
    // A stroke has to be grouped into something, so an area without group types is a failure for
    // it. Units of other types may go to arbitration alone.
    return 1;
  }
  if (fArbiter == nullptr) return 0;
  TTypeAssoc* handlers = area->fArbitrationTypes;
  for (unsigned long i = 0; handlers != nullptr && i < handlers->Count(); ++i) {
    Assoc assoc;
    std::memcpy(&assoc, handlers->GetEntry(i), sizeof assoc);
    // Entries of kind 2 do not enter the arbiter's queue; IsExternallyArbitrated reports them.
    if (assoc.type != unit->fType || assoc.arbitrationKind == 2) continue;
    // The unit has to come first in the match, because SpecialHandler reads it from the start of
    // the entry.
    BestMatch match{unit, 0, assoc.arbitrationKind, assoc};
    if (fArbiter->QueueMatch(&match) != 0) return 1;
  }
  return 0;
}

void TController::NewGroup(TUnit* unit) {
  unsigned long taken = 0;
  // A unit that brings its own delay keeps it; otherwise it takes its domain's, cut to
  // kMaxUnitDelay, or 0 without a domain.
  if (unit->fDelay == 0) {
    taken = unit->fDomain != nullptr ? std::min(unit->fDomain->fDelay, kMaxUnitDelay) : 0;
    unit->SetDelay(taken);
  }
  if (fUnitList->AddUnit(unit) != 0) {
    SignalMemoryError();
    return;
  }
  // For a unit ending at tick 120 with a domain delay of 30, classification is made due at 150.
  // For one with its own delay it is due at 120 already, and DoClassify then puts it off.
  if (!ctl::HasAny(unit, kUnitClaimed | kUnitInvalid | kUnitClassified | kUnitHeld))
    LowerClassifyDeadline(ctl::UnitEnd(unit) + taken);
}

// Only moves the deadline earlier. Several units wait on this one value, and a later tick would
// make the one due first oversleep.
void TController::LowerClassifyDeadline(unsigned long tick) {
  fClassifyDeadline = std::min(fClassifyDeadline, tick);
}

// A unit needs at least one of withFlags and none of withoutFlags, so withFlags of 0 matches
// nothing. A null domain stands for any domain. The caller disposes the list; the units in it are
// not cloned for it.
TUnitList* TController::GetUList(TDomain* domain, unsigned long type, unsigned long withFlags,
                                 unsigned long withoutFlags) {
  TUnitList* list = TUnitList::Make();
  if (list == nullptr) {
    SignalMemoryError();
    return nullptr;
  }
  for (long i = 0; i < static_cast<long>(fUnitList->Count()); ++i) {
    TUnit* unit = fUnitList->GetUnit(i);
    if (unit == nullptr || unit->fType != type || (domain != nullptr && unit->fDomain != domain)) continue;
    if (!ctl::HasAny(unit, withFlags) || ctl::HasAny(unit, withoutFlags)) continue;
    if (list->AddUnit(unit) != 0) {
      list->Dispose();
      SignalMemoryError();
      return nullptr;
    }
  }
  return list;
}

TUnitList* TController::GetDelayList(TDomain* domain, unsigned long type) {
  return GetUList(domain, type, kUnitDelayed, kUnitClaimed | kUnitInvalid);
}

namespace controller_cpp {

// Goes down through all levels of sub-units. With a delay of 0, DoClassify no longer looks for
// events that follow the unit.
void TimeOutSubs(TUnit* unit) {
  unit->SetDelay(0);
  long subs = unit->SubCount();
  for (long i = 0; i < subs; ++i) {
    if (TUnit* sub = static_cast<TSIUnit*>(unit)->GetSub(i)) TimeOutSubs(sub);
  }
}

}  // namespace controller_cpp

// Leaves the classify deadline alone: the zero delays take effect when DoClassify next runs.
void TController::TimeOut(unsigned long type) {
  for (long i = 0; i < static_cast<long>(fUnitList->Count()); ++i) {
    TUnit* unit = fUnitList->GetUnit(i);
    if (unit == nullptr || unit->fType != type) continue;
    if (ctl::HasAny(unit, kUnitClaimed | kUnitInvalid | kUnitHeld)) continue;
    ctl::TimeOutSubs(unit);
  }
}

void TController::MarkContaining(TUnitList* list, TUnitList* from, TUnitList* next, unsigned long flags) {
  for (long i = 0; i < static_cast<long>(from->Count()); ++i) {
    TUnit* unit = from->GetUnit(i);
    if (unit == nullptr || !ctl::HasSubIn(unit, list)) continue;
    unit->SetFlags(flags);
    // The same unit can be on both the piece list and the unit list, so it is added only once for
    // the next round.
    if (next->AddUnique(unit) != 0) SignalMemoryError();
  }
}

void TController::MarkUnits(TUnit* unit, unsigned long flags) {
  TUnitList* list = TUnitList::Make();
  TUnitList* next = TUnitList::Make();
  if (list == nullptr || next == nullptr) {
    SignalMemoryError();
    if (list != nullptr) list->Dispose();
    if (next != nullptr) next->Dispose();
    // Without the two work lists the unit itself is still marked, but the units that contain it
    // are not; the error signalled above then leads to the clean-up.
    unit->MarkUnit(nullptr, flags);
    return;
  }
  if (unit->MarkUnit(list, flags) != 0) SignalMemoryError();
  // Each round climbs one level: the units holding a unit of the last round are marked.
  long rounds = 0;
  // Starting from a stroke in a letter in a word, the first round marks the letter, the second the
  // word, and the third finds nothing and ends the loop. The limit of 256 stops a climb through
  // units that contain each other.
  while (list->Count() > 0 && rounds++ < 256) {
    MarkContaining(list, fPieceList, next, flags);
    MarkContaining(list, fUnitList, next, flags);
    // The finished round is emptied before the swap, so that it can collect the next one.
    list->Clear();
    std::swap(list, next);
  }
  list->Dispose();
  next->Dispose();
}

// Queues the sub-unit again, but only for the domain that made the unit, using the area the unit
// lies in.
void TController::RegroupSub(TUnit* unit, TUnit* sub) {
  if (TRecArea* area = unit->GetArea()) {
    TTypeAssoc* groups = area->fGroupTypes;
    for (unsigned long i = 0; groups != nullptr && i < groups->Count(); ++i) {
      Assoc assoc;
      std::memcpy(&assoc, groups->GetEntry(i), sizeof assoc);
      if (assoc.type != sub->fType || assoc.domain != unit->fDomain) continue;
      if (AppendRequest(GroupRequest{sub, assoc.domain, assoc.info, assoc.parameters}) != 0) {
        SignalMemoryError();
        return;
      }
    }
  }
  fGroupDeadline = GetTicks();
}

// Sub-units already claimed belong to an accepted result and are not offered again.
void TController::RegroupUnclaimedSubs(TUnit* unit) {
  long subs = unit->SubCount();
  for (long i = 0; i < subs; ++i) {
    TUnit* sub = static_cast<TSIUnit*>(unit)->GetSub(i);
    if (sub != nullptr && !sub->TestFlags(kUnitClaimed)) RegroupSub(unit, sub);
  }
}

// Later entries move down by one after the deletion, so a caller that loops over the list has to
// allow for that.
void TController::DeletePiece(long index) {
  if (TUnit* unit = fPieceList->GetUnit(index)) {
    unit->Dispose();
    fPieceList->Delete(static_cast<unsigned long>(index));
  }
}

void TController::DeleteUnit(long index) {
  if (TUnit* unit = fUnitList->GetUnit(index)) {
    unit->Dispose();
    fUnitList->Delete(static_cast<unsigned long>(index));
  }
}

// Blanks the requests instead of deleting them, because DoGroup may be walking the queue by index
// at that moment. DoGroup passes over entries with a null unit, and they are gone when it rebuilds
// the queue.
void TController::CleanGroupQ(TUnit* unit) {
  for (unsigned long i = 0; i < fGroupQueue->Count(); ++i) {
    GroupRequest request = RequestAt(i);
    if (request.unit != unit) continue;
    request.unit = nullptr;
    std::memcpy(fGroupQueue->GetEntry(i), &request, sizeof request);
  }
}

// True if the unit's area has an entry of kind 2 for its type, the kind QueuePiece keeps from the
// arbiter.
bool TController::IsExternallyArbitrated(TUnit* unit) {
  TRecArea* area = unit != nullptr ? unit->GetArea() : nullptr;
  if (area == nullptr || area->fArbitrationTypes == nullptr) return false;
  for (unsigned long i = 0; i < area->fArbitrationTypes->Count(); ++i) {
    Assoc* assoc = area->fArbitrationTypes->GetAssoc(i);
    if (assoc->type == unit->fType && assoc->arbitrationKind == 2) return true;
  }
  return false;
}

// ----- Scheduling -----

long TController::Idle() {
  // In a synchronous run each stage counts as due, whatever its deadline.
  bool synchronous = TestFlags(kControllerSynchronous);
  auto due = [&](unsigned long deadline) { return synchronous || deadline <= GetTicks(); };
  if (!ControllerError()) {
    // The order follows the path of a unit, and each deadline is read only when its turn comes: a
    // group made here without a delay can be classified and arbitrated in the same call. An error
    // in one stage skips the rest and goes to the clean-up.
    if (due(fGroupDeadline)) DoGroup();
    if (!ControllerError() && due(fClassifyDeadline)) DoClassify();
    if (!ControllerError() && due(fArbitrationDeadline)) DoArbitration();
    if (!ControllerError() && due(fCleanupDeadline)) CleanUp();
    if (!ControllerError()) return NextIdleTime();
  }
  CleanupAfterError();
  return NextIdleTime();
}

// Returns the milliseconds until Idle has work, 0 for at once and -1 if nothing is waiting.
long TController::NextIdleTime() {
  unsigned long d = std::min({fClassifyDeadline, fGroupDeadline, fArbitrationDeadline, fCleanupDeadline});
  unsigned long now = GetTicks();
  if (d == kNoDeadline) {
    // Pieces with no deadline and no click in progress would stay for good. Signalling an error
    // makes the next Idle expire them.
    if (fPieceList->Count() == 0 || GetClickInProgress() != nullptr) return -1;
    SignalMemoryError();
    return 0;
  }
  if (fArbiter != nullptr) {
    // Some deadline is set at this point, so if the other three are not, only the clean-up is
    // left. During a word replay the arbiter is then made to decide first.
    if (fArbiter->fWordReplay != 0 && fArbitrationDeadline == kNoDeadline &&
        fClassifyDeadline == kNoDeadline && fGroupDeadline == kNoDeadline) {
      fArbiter->fArbitrateNow = 1;
      fArbitrationDeadline = now;
      return 0;
    }
    if (fArbiter->fArbitrateNow != 0) {
      fArbitrationDeadline = now;
      return 0;
    }
  }
  if (d <= now) return 0;
  // Ticks are sixtieths of a second: 30 ticks give 500 milliseconds and 1 tick gives 16.
  return static_cast<long>((d - now) * 1000 / 60);
}

// Makes each stage due at the next Idle, but does not shorten the delays of units; TimeOut does
// that.
void TController::TriggerRecognition() {
  unsigned long now = GetTicks();
  fClassifyDeadline = fGroupDeadline = fArbitrationDeadline = fCleanupDeadline = now;
}

// Frees nothing itself, so callers further up can go on using their units until they return. Idle
// does the clean-up when it sees the flag, and the clean-up deadline set here makes NextIdleTime
// ask for it at once.
void TController::SignalMemoryError() {
  SetFlags(kControllerError);
  unsigned long now = GetTicks();
  fCleanupDeadline = now;
  if (fArbiter != nullptr && fArbiter->fWordReplay != 0) {
    fArbitrationDeadline = now;
    fArbiter->fArbitrateNow = 1;
  }
}

// Called when a domain has taken on other parameters. Its delayed units from areas with different
// parameters stop waiting, since further ink under the new ones is not meant for them. Blocks are
// compared by handle, not by content.
void TController::HandleAreaSwitched(TDomain* domain, char** block, unsigned long type) {
  for (long i = 0; i < static_cast<long>(fUnitList->Count()); ++i) {
    TUnit* unit = fUnitList->GetUnit(i);
    if (unit == nullptr || unit->fDomain != domain || unit->fType != type) continue;
    if (!unit->TestFlags(kUnitDelayed) || ctl::HasAny(unit, kUnitClaimed | kUnitInvalid)) continue;
    TRecArea* area = unit->GetArea();
    char** own = area != nullptr ? area->GetInfoFor(type, false) : nullptr;
    if (own != block) unit->SetDelay(0);
  }
}

unsigned long TController::DoGroup() {
  bool clickHandled = false;
  bool strokeGroupHandled = false;
  bool secondKept = false;
  std::vector<GroupRequest> kept;
  // The count is fixed before the loop, so requests added while domains group wait for a later
  // pass.
  unsigned long count = fGroupQueue->Count();
  for (unsigned long i = 0; i < count; ++i) {
    GroupRequest request = RequestAt(i);
    if (ControllerError()) break;  // an error drops the requests after it
    if (request.unit == nullptr || request.unit->TestFlags(kUnitClaimed)) continue;
    unsigned long type = request.unit->fType;
    bool limited = type == kClickUnitType || type == kCursiveStrokeGroupUnitType;
    bool& handledOne = type == kClickUnitType ? clickHandled : strokeGroupHandled;
    // One pass handles at most one click and one cursive stroke group. With two clicks queued, the
    // second is kept and the deadline set to now, so the next Idle takes it.
    if (limited && handledOne) {
      kept.push_back(request);
      secondKept = true;
      continue;
    }
    if (limited) handledOne = true;
    TDomain* domain = request.domain;
    // One domain serves several areas, so it is switched only when the request carries other
    // parameters than it last used.
    if (request.parameters != domain->fParameters) {
      domain->SetParameters(request.parameters);
      domain->fParameters = request.parameters;
      HandleAreaSwitched(domain, request.parameters, domain->fUnitType);
    }
    // A result of 0 means the domain has not finished with the request, which then stays queued.
    if (domain->Group(request.unit, request.info) == 0) kept.push_back(request);
  }
  // Requests queued during the pass (regrouping) stay after the kept ones.
  for (unsigned long i = count; i < fGroupQueue->Count(); ++i)
    kept.push_back(RequestAt(i));
  fGroupQueue->Clear();
  for (const GroupRequest& request : kept) {
    if (AppendRequest(request) != 0) {
      SignalMemoryError();
      break;
    }
  }
  // Only a click or stroke group put off by the limit asks for another pass straight away. A
  // request kept because Group returned 0 does not set a deadline.
  fGroupDeadline = secondKept ? GetTicks() : kNoDeadline;
  return ControllerError() ? 1 : 0;
}

// A unit without an area is reported through noArea, which ends the pass with an error; one
// without a domain is passed over. If the area has no block for the type, the domain keeps its
// current parameters.
void TController::ClassifyUnit(TUnit* unit, bool* noArea) {
  TRecArea* area = unit->GetArea();
  if (area == nullptr) {
    *noArea = true;
    return;
  }
  TDomain* domain = unit->fDomain;
  if (domain == nullptr) return;
  char** block = area->GetInfoFor(unit->fType, false);
  if (block != nullptr && block != domain->fParameters) {
    domain->SetParameters(block);
    domain->fParameters = block;
  }
  domain->Classify(unit);
}

unsigned long TController::DoClassify() {
  // Cleared before the loop, because each unit that still has to wait lowers it again.
  fClassifyDeadline = kNoDeadline;
  bool synchronous = TestFlags(kControllerSynchronous);
  bool noArea = false;
  for (long i = 0; i < static_cast<long>(fUnitList->Count()); ++i) {
    TUnit* unit = fUnitList->GetUnit(i);
    if (unit == nullptr || ctl::HasAny(unit, kUnitSkipMask)) continue;
    if (unit->fDelay == 0) {
      // The countdown is in passes, not ticks: a value of 2 skips the unit twice and lets it be
      // classified in the third pass.
      if (unit->fPassCountdown != 0) {
        --unit->fPassCountdown;
        continue;
      }
    } else if (!synchronous && !NoEventsWithinDelay(unit)) {
      // The delay is over only after its last tick: waking at that tick would find nothing to do.
      LowerClassifyDeadline(ctl::UnitEnd(unit) + unit->fDelay + 1);
      continue;
    } else if (unit->TestFlags(kUnitInvalid)) {
      continue;
    } else {
      LatencyTraceRested(GetTicks());
    }
    ClassifyUnit(unit, &noArea);
    if (noArea || ControllerError()) break;
  }
  // Flagged units are removed only now, so the indices of the loop above hold while it classifies.
  // Running downwards keeps a deletion from moving entries not yet looked at.
  for (long i = static_cast<long>(fUnitList->Count()) - 1; i >= 0; --i) {
    TUnit* unit = fUnitList->GetUnit(i);
    if (unit == nullptr || !unit->TestFlags(kUnitClassified)) continue;
    fUnitList->Delete(static_cast<unsigned long>(i));
    unit->Dispose();
  }
  if (noArea) {
    SignalMemoryError();
    return 1;
  }
  return 0;
}

void TController::DoArbitration() {
  if (fArbiter != nullptr) fArbiter->DoArbitration();
  // Cleared after the arbiter has run, unlike in DoClassify, so a deadline set during its work
  // does not last.
  fArbitrationDeadline = kNoDeadline;
}

void TController::CleanUp() {
  if (fArbiter != nullptr) fArbiter->CleanUp();
  fPieceList->Compact();
  fUnitList->Compact();
  fGroupQueue->Compact();
  fCleanupDeadline = kNoDeadline;
}

// Tells whether the unit may be classified: its delay is over and nothing written meanwhile could
// belong to it. With an end at 120 and a delay of 30 it returns false up to and including tick
// 150. It may lengthen the unit's delay as it answers.
bool TController::NoEventsWithinDelay(TUnit* unit, unsigned long) {
  if (unit->fDelay == 0) return true;
  unsigned long now = GetTicks();
  unsigned long end = ctl::UnitEnd(unit);
  unsigned long limit = end + unit->fDelay;
  if (now <= limit) return false;
  TUnit* click = nullptr;
  bool found = false;
  // An event of the same area view starting inside the window holds the unit, unless a click is in
  // progress there, which is looked at below.
  auto scan = [&](TUnitList* list, bool clicksCount) -> bool {
    for (long i = 0; i < static_cast<long>(list->Count()); ++i) {
      TUnit* other = list->GetUnit(i);
      if (other == nullptr || other == unit) continue;
      // Stopping here relies on the list being in order of start time.
      if (other->fStartTime > limit) break;
      // Only a start strictly between the unit's end and the limit counts, and only in the same
      // view.
      if (other->fStartTime <= end || other->fStartTime >= limit || !UnitsHitSameArea(unit, other)) continue;
      if (clicksCount && other->fType == kClickUnitType) {
        TStroke* stroke = other->GetStroke(0);
        // The first click whose stroke is still being written is remembered; a finished click does
        // not hold the unit.
        if (stroke != nullptr && !stroke->Done() && click == nullptr) click = other;
        continue;
      }
      found = true;
      return true;
    }
    return false;
  };
  bool queued = false;
  // The unit list is searched only if the piece list had no such event; clicks are looked at in
  // the piece list alone.
  if (scan(fPieceList, true) || scan(fUnitList, false)) {
    if (click == nullptr) {
      // More ink has arrived, so the unit waits for as long as is allowed, to give that ink time
      // to be grouped with it.
      unit->SetDelay(kMaxUnitDelay);
      return false;
    }
  } else {
    // Ink that has not become a unit yet is on neither list, so the stroke queue is asked as well.
    queued = CheckStrokeQueueEvents(end, static_cast<long>(unit->fDelay));
    if (click == nullptr) return !queued;
  }
  TDomain* domain = unit->fDomain;
  // From here a stroke is being written inside the window. Only a domain that takes strokes as
  // pieces and answers the null probe with something other than 0 can judge it unfinished; for the
  // others the unit waits.
  if (domain == nullptr || domain->PreGroup(nullptr) == 0 || !domain->HasPieceType(kStrokeUnitType)) {
    unit->SetDelay(kMaxUnitDelay);
    return false;
  }
  TStroke* stroke = click->GetStroke(0);
  long samples = stroke != nullptr ? static_cast<long>(stroke->Count()) : 0;
  if (samples < kPreGroupSamples) {
    // Waits one tick for each missing sample. With the end at 100, the time at 140 and 6 samples
    // short, the delay becomes 46, so the limit is tick 146.
    unit->SetDelay((now - end) + static_cast<unsigned long>(kPreGroupSamples - samples) * 60 / 60);
    return false;
  }
  // The unfinished stroke is wrapped in a temporary stroke unit, so the domain can say whether it
  // stands apart from the unit. If it does, the unit need not wait for the pen to lift.
  TStrokeUnit* probe = TStrokeUnit::Make(gStrokeDomain, 2, stroke, nullptr);
  if (probe == nullptr) return !(found || queued);
  stroke->Clone();
  probe->AddSub(click);
  probe->EndSubs();
  bool apart = domain->PreGroup(probe) != 0;
  ctl::DetachSubs(probe);  // the click stays the piece list's
  probe->Dispose();
  if (apart) return true;
  unit->SetDelay(kMaxUnitDelay);
  return false;
}

// With all at 0, stroke units and the click in progress stay and the rest is disposed. With all
// set the strokes go too, and the click is taken off the piece list but lives on.
void TController::CleanUpUnits(unsigned char all) {
  TUnit* click = GetClickInProgress();
  for (TUnitList* list : {fPieceList, fUnitList}) {
    long kept = 0;
    for (long i = 0; i < static_cast<long>(list->Count()); ++i) {
      TUnit* unit = list->GetUnit(i);
      if (unit == nullptr) continue;
      bool keep = !all && (unit->fType == kStrokeUnitType || (list == fPieceList && unit == click));
      if (all && unit == click && list == fPieceList) continue;  // dropped from the list, not freed
      if (!keep) {
        unit->Dispose();
        continue;
      }
      // Kept units are moved down over the gaps; kept is at most i, so no unread entry is
      // overwritten. If the second of three is disposed, the third moves to index 1 and the list
      // is cut to 2.
      list->SetEntry(static_cast<unsigned long>(kept++), reinterpret_cast<const char*>(&unit));
    }
    list->CutToIndex(static_cast<unsigned long>(kept));
    list->Compact();
  }
}

void TController::CleanupAfterError() {
  TUnit* click = GetClickInProgress();
  // The arbiter's matches point at units, so they are cleared before the units are disposed.
  ClearArbiter();
  // Clicks and other units go now; the stroke units kept for expiry must not point at them.
  for (TUnitList* list : {fPieceList, fUnitList}) {
    for (long i = 0; i < static_cast<long>(list->Count()); ++i) {
      TUnit* unit = list->GetUnit(i);
      if (unit != nullptr && unit->fType == kStrokeUnitType) ctl::DetachSubs(unit);
    }
  }
  // Leaves only the strokes and the click in progress, so the loop below can expire the ink nobody
  // has claimed.
  CleanUpUnits(0);
  for (long i = 0; i < static_cast<long>(fPieceList->Count()); ++i) {
    TUnit* unit = fPieceList->GetUnit(i);
    if (unit == nullptr || unit->fType != kStrokeUnitType || unit->TestFlags(kUnitClaimed) ||
        fExpireStroke == nullptr)
      continue;
    if (fPieceList->Count() >= kExpireMarkCount) unit->SetFlags(kUnitExpired);
    fExpireStroke(unit);
  }
  // The click in progress is not freed: stroke central still follows it.
  if (click != nullptr) click->UnsetFlags(kUnitClassified);
  // Has to come after the expiry above, which still needs the stroke units.
  CleanUpUnits(1);
  for (TArray* list : {static_cast<TArray*>(fPieceList), static_cast<TArray*>(fUnitList),
                       static_cast<TArray*>(fGroupQueue)}) {
    list->Clear();
    list->Compact();
  }
  // Drops the error flag, without which the next Idle would clean up again, and also the
  // synchronous one.
  fFlags = 0;
  fClassifyDeadline = fGroupDeadline = fArbitrationDeadline = fCleanupDeadline = kNoDeadline;
  // The click starts over as the only piece. It comes after the resets, so that its requests and
  // deadlines are not wiped out, nor an error raised while adding it.
  if (click != nullptr) NewClassification(click);
}

void TController::ClearArbiter() {
  if (fArbiter != nullptr) fArbiter->ClearArrays();
}

// Only forgets the entries: units still on the lists are not disposed. Deadlines and flags stay as
// they are.
void TController::ClearController() {
  for (TArray* list : {static_cast<TArray*>(fPieceList), static_cast<TArray*>(fUnitList),
                       static_cast<TArray*>(fGroupQueue)}) {
    list->Clear();
    list->Compact();
  }
}

// ----- Queries -----

TUnit* TController::GetIndexedStroke(unsigned long n) {
  for (long i = 0; i < static_cast<long>(fPieceList->Count()); ++i) {
    TUnit* unit = fPieceList->GetUnit(i);
    if (unit != nullptr && unit->fType == kStrokeUnitType && unit->fFirstStroke == n &&
        unit->fLastStroke == n)
      return unit;
  }
  return nullptr;
}

TUnit* TController::GetClickInProgress() {
  for (long i = 0; i < static_cast<long>(fPieceList->Count()); ++i) {
    TUnit* unit = fPieceList->GetUnit(i);
    if (unit != nullptr && unit->fType == kClickUnitType && unit->TestFlags(kUnitClickInProgress))
      return unit;
  }
  return nullptr;
}

bool TController::ClickInProgress(TUnit* unit) {
  return unit != nullptr && unit->fType == kClickUnitType && unit->TestFlags(kUnitClickInProgress);
}

bool TController::IsLastCompleteStroke(TUnit* unit) {
  // With the counter at 5, stroke 4 is the last. It still is if click 5 is in progress and the
  // counter stands at 6. The cast makes number 65535 be followed by 0.
  if (static_cast<uint16_t>(unit->fFirstStroke + 1) == fStrokeCounter) return true;
  TUnit* click = GetClickInProgress();
  return click != nullptr && click->fFirstStroke == static_cast<uint16_t>(unit->fFirstStroke + 1);
}

// Looks at the global controller's pieces, not at this object's; without a global controller the
// answer is false.
bool TController::AreStrokesAfterUnit(TUnit* unit) {
  if (gController == nullptr) return false;
  TUnitList* pieces = gController->fPieceList;
  for (long i = 0; i < static_cast<long>(pieces->Count()); ++i) {
    TUnit* other = pieces->GetUnit(i);
    if (other != nullptr && other->fLastStroke > unit->fLastStroke) return true;
  }
  return false;
}

// Compares the views of the areas, so two different areas of one view count as the same. A view of
// 0 matches nothing, not even another 0.
bool TController::UnitsHitSameArea(TUnit* a, TUnit* b) {
  TRecArea* first = a->GetArea();
  TRecArea* second = b->GetArea();
  return first != nullptr && second != nullptr && first->fView != 0 && first->fView == second->fView;
}

// ----- Areas and synchronous recognition -----

void TController::BuildGTypes(TRecArea* area) {
  // Works out which units must be grouped by which domain to arrive at the types the area
  // arbitrates. If the lists below cannot be made, the group types stay empty.
  area->fGroupTypes->Clear();
  TTypeAssoc* wanted = area->fArbitrationTypes->Copy();
  TTypeAssoc* next = TTypeAssoc::Make();
  if (wanted == nullptr || next == nullptr) {
    if (wanted != nullptr) wanted->Dispose();
    if (next != nullptr) next->Dispose();
    return;
  }
  unsigned long top = 0;
  // Each round goes one grouping step down; a cycle among the domains ends after as many rounds as
  // there are domains.
  for (long round = 0; wanted->Count() > 0 && round <= DomainCount(); ++round) {
    for (long d = 0; d < DomainCount(); ++d) {
      TDomain* domain = DomainAt(d);
      if (domain == nullptr) continue;
      for (unsigned long i = 0; i < wanted->Count(); ++i) {
        if (wanted->GetAssoc(i)->type != domain->fUnitType) continue;
        // Uses the levels set by Initialize, which therefore has to run first.
        top = std::max(top, domain->fLevel);
        TTypeList* pieces = domain->fPieceTypes;
        for (long p = 0; pieces != nullptr && p < static_cast<long>(pieces->Count()); ++p) {
          unsigned long type = pieces->GetType(p);
          // A domain that takes its own type as a piece would ask for itself again in each round.
          if (type == domain->fUnitType) continue;
          Assoc assoc{type, domain, nullptr, nullptr, nullptr, 0, 0};
          next->AddAssoc(&assoc);
        }
      }
    }
    // The pieces found in this round are what the next one wants. If words are made of letters and
    // letters of strokes, the first round adds letters for the word domain and the second strokes
    // for the letter domain.
    area->fGroupTypes->MergeAssoc(next);
    wanted->Clear();
    std::swap(wanted, next);
  }
  area->fTopDomainLevel = top;
  wanted->Dispose();
  next->Dispose();
}

// Classifies a finished unit again as if it lay in the given area, sub-units first, so that the
// unit is judged on fresh results of its parts.
void TController::ClassifyInArea(TUnit* unit, TRecArea* area) {
  long subs = unit->SubCount();
  for (long i = 0; i < subs; ++i) {
    if (TUnit* sub = static_cast<TSIUnit*>(unit)->GetSub(i)) ClassifyInArea(sub, area);
  }
  TDomain* domain = unit->fDomain;
  if (domain == nullptr) return;
  char** block = area->GetInfoFor(unit->fType, false);
  if (block != nullptr && block != domain->fParameters) {
    domain->SetParameters(block);
    domain->fParameters = block;
  }
  // The unit's own areas are held while it carries the single one, and put back after Reclassify.
  // The domain keeps the new parameters; DoGroup and ClassifyUnit compare them and switch back
  // when needed.
  TAreaList* kept = unit->GetAreas();
  TAreaList* one = TAreaList::Make();
  if (one == nullptr || one->AddArea(area) != 0) {
    if (one != nullptr) one->Dispose();
    if (kept != nullptr) kept->Dispose();
    SignalMemoryError();
    return;
  }
  unit->SetAreas(one);
  one->Dispose();
  domain->Reclassify(unit);
  unit->SetAreas(kept);
  if (kept != nullptr) kept->Dispose();
}

void TController::RecognizeInArea(TArray* strokes, TRecArea* area, TUnitRoutine unitRoutine,
                                  unsigned long data) {
  // Remembered so that a run started from within another hands the hooks back to the outer
  // controller at the end.
  TController* outer = ctl::gSynchronousController;
  ctl::gSynchronousController = this;
  fSynchronousRecognition = 1;
  fStrokesHandled = 0;
  fStrokesExpected = strokes != nullptr ? strokes->Count() : 0;
  fRoutineData = data;
  fUnitRoutine = unitRoutine;
  fSavedHitTest = fHitTest;
  fSavedExpireStroke = fExpireStroke;
  fHitTest = ctl::SpecialGetAreasHit;
  fExpireStroke = ctl::SpecialExpireStroke;
  for (unsigned long i = 0; area != nullptr && i < area->fArbitrationTypes->Count(); ++i) {
    Assoc* assoc = area->fArbitrationTypes->GetAssoc(i);
    // Entries that already have a handler keep it; the others report their winners to this run.
    if (assoc->handler == nullptr) assoc->handler = ctl::SpecialHandler;
  }
  fSynchronousArea = area;

  unsigned long now = GetTicks();
  // The strokes get made-up times from two ticks after the last word, but at most a second back.
  // At tick 1000, a last word at 980 gives a start of 982, while one at 500 gives 940.
  unsigned long start = gLastWordEndTime + 2;
  // Within a second of the clock's start there is no earlier tick to begin from.
  unsigned long earliest = now >= 60 ? now - 60 : 0;
  if (start > now || start < earliest) start = earliest;
  unsigned long n = fStrokesExpected;
  if (n > 0) {
    // Spreads the strokes evenly up to now. Six strokes from 940 to 1000 are 10 ticks apart, and
    // each lasts 8, which leaves a gap of 2 before the next.
    unsigned long step = (now - start) / n;
    for (unsigned long i = 0; i < n; ++i) {
      TStroke* stroke;
      std::memcpy(&stroke, strokes->GetEntry(i), sizeof stroke);
      TUnit* unit = nullptr;
      if (stroke != nullptr)
        unit = gMakeStrokeUnitHook != nullptr ? gMakeStrokeUnitHook(stroke, nullptr, 0)
                                              : ctl::DefaultStrokeUnit(stroke);
      if (unit == nullptr) {
        // A stroke that cannot become a unit counts as handled, so that the run still ends.
        ++fStrokesHandled;
        SignalMemoryError();
        continue;
      }
      unit->fStartTime = start + i * step;
      unit->fDuration = static_cast<uint16_t>(step - 2);
      NewClassification(unit);
    }
  }
  // The next run begins its strokes after this tick, so the ink of two runs does not overlap in
  // time.
  gLastWordEndTime = now;

  // Every pass runs every stage; once nothing is left on the controller's lists no further unit can be
  // handled, so the loop also ends there (and, as a hang guard, after a bounded number of passes).
  // The error clean-up clears every flag: each pass sets the synchronous one again.
  for (long passes = 0; passes < 100000; ++passes) {
    SetFlags(kControllerSynchronous);
    Idle();
    if (fStrokesHandled >= fStrokesExpected) break;
    if (fPieceList->Count() == 0 && fUnitList->Count() == 0 && fGroupQueue->Count() == 0) break;
  }
  UnsetFlags(kControllerSynchronous);
  // The hooks are put back only after the loop, since the error clean-up inside Idle still expires
  // strokes through them.
  fHitTest = fSavedHitTest;
  fExpireStroke = fSavedExpireStroke;
  fSynchronousArea = nullptr;
  fSynchronousRecognition = 0;
  ctl::gSynchronousController = outer;
}

// ----- Saving the state -----

ControllerState* SaveRecognitionState(TController* controller, unsigned char* failed) {
  *failed = 0;
  // If this block cannot be had, the controller is left untouched and null is returned, which
  // RestoreRecognitionState accepts.
  auto* state = static_cast<ControllerState*>(static_cast<void*>(NewPtr(sizeof(ControllerState))));
  if (state == nullptr) {
    *failed = 1;
    return nullptr;
  }
  state->flags = controller->Flags();
  // The lists themselves move to the state, units included. The domains are not set aside: nested
  // work uses the same ones.
  state->pieceList = controller->fPieceList;
  state->unitList = controller->fUnitList;
  state->groupQueue = controller->fGroupQueue;
  state->classifyDeadline = controller->fClassifyDeadline;
  state->groupDeadline = controller->fGroupDeadline;
  state->arbitrationDeadline = controller->fArbitrationDeadline;
  state->cleanupDeadline = controller->fCleanupDeadline;
  state->arbiterState = controller->fArbiter != nullptr ? controller->fArbiter->SaveState(failed) : nullptr;
  // Nested work starts without flags, so a pending error or a synchronous run outside does not
  // affect it.
  controller->UnsetFlags(0xFFFFFFFF);
  controller->fPieceList = TUnitList::Make();
  controller->fUnitList = TUnitList::Make();
  controller->fGroupQueue = TDArray::Make(sizeof(GroupRequest), 0);
  controller->fClassifyDeadline = controller->fGroupDeadline = kNoDeadline;
  controller->fArbitrationDeadline = controller->fCleanupDeadline = kNoDeadline;
  // The state is returned even if a new list is missing, because it now holds the old lists and
  // has to be restored to get them back.
  if (controller->fPieceList == nullptr || controller->fUnitList == nullptr ||
      controller->fGroupQueue == nullptr)
    *failed |= 1;
  state->saveFailed = *failed;
  return state;
}

void RestoreRecognitionState(TController* controller, ControllerState* state) {
  if (state == nullptr) return;
  // The nested work is cleaned up first; after a failed save the lists may be missing.
  if (state->saveFailed == 0) {
    // Raising an error is the way to run the clean-up: Idle sees the flag, skips the stages and
    // goes straight to CleanupAfterError, which expires the strokes the nested work left.
    controller->SignalMemoryError();
    controller->Idle();
  }
  if (controller->fPieceList != nullptr) {
    controller->fPieceList->Purge();
    controller->fPieceList->Dispose();
  }
  if (controller->fUnitList != nullptr) {
    controller->fUnitList->Purge();
    controller->fUnitList->Dispose();
  }
  if (controller->fGroupQueue != nullptr) controller->fGroupQueue->Dispose();
  // Flags left by the nested work are removed first, so that only the saved ones remain.
  controller->UnsetFlags(0xFFFFFFFF);
  controller->SetFlags(state->flags);
  controller->fPieceList = state->pieceList;
  controller->fUnitList = state->unitList;
  controller->fGroupQueue = state->groupQueue;
  controller->fClassifyDeadline = state->classifyDeadline;
  controller->fGroupDeadline = state->groupDeadline;
  controller->fArbitrationDeadline = state->arbitrationDeadline;
  controller->fCleanupDeadline = state->cleanupDeadline;
  if (controller->fArbiter != nullptr) controller->fArbiter->RestoreState(state->arbiterState);
  // The state is used up here and must not be restored a second time.
  DisposPtr(reinterpret_cast<Ptr>(state));
}

// ----- Ink -----

void TController::UpdateInk(FRect* rect) {
  for (long i = 0; i < static_cast<long>(fPieceList->Count()); ++i) {
    TUnit* unit = fPieceList->GetUnit(i);
    if (unit == nullptr || unit->fType != kStrokeUnitType || unit->TestFlags(kUnitClaimed)) continue;
    TStroke* stroke = unit->GetStroke(0);
    if (stroke == nullptr) continue;
    // A stroke with this flag is redrawn only if its box meets the rectangle; the others are drawn
    // in any case.
    if (stroke->TestFlags(kStrokeDrawnAfterDone)) {
      FRect box;
      unit->GetBBox(&box);
      FRect common;
      if (!SectRectangle(&common, &box, rect)) continue;
    }
    stroke->Draw();
  }
  FRect stray;
  SetRectangleEmpty(&stray);
  if (fPieceList->Count() == 0) NukeEgregiousStrokes(&stray);
  // This is the last use of the rectangle as input. It then becomes the result: the stray ink's
  // rectangle, or an empty one while pieces remain.
  StrokeUpdate(rect);
  *rect = stray;
}

void TController::CleanupStrayInk(FRect* rect) {
  SetRectangleEmpty(rect);
  // While there are pieces, ink on the screen may still belong to them, so nothing is removed and
  // the rectangle stays empty.
  if (fPieceList->Count() == 0) NukeEgregiousStrokes(rect);
}

void TController::ExpireAllStrokes() {
  for (long i = 0; i < static_cast<long>(fPieceList->Count()); ++i) {
    TUnit* unit = fPieceList->GetUnit(i);
    if (unit == nullptr || unit->fType != kStrokeUnitType || unit->TestFlags(kUnitClaimed) ||
        fExpireStroke == nullptr)
      continue;
    // The count covers all pieces, not just strokes; from kExpireMarkCount on, each stroke is
    // flagged before the hook sees it. Unlike the error clean-up, this leaves the strokes on the
    // list.
    if (fPieceList->Count() >= kExpireMarkCount) unit->SetFlags(kUnitExpired);
    fExpireStroke(unit);
  }
}

// ----- Stroke central's hooks -----

namespace controller_cpp {

// The hook takes over the unit: without a controller to keep it, it is disposed here.
void NewClassificationHook(TUnit* unit) {
  if (gController != nullptr) {
    gController->NewClassification(unit);
  } else {
    unit->Dispose();
  }
}

bool CheckBusyHook() {
  return gController != nullptr && gController->CheckBusy();
}

bool IsExternallyArbitratedHook(TUnit* unit) {
  return gController != nullptr && gController->IsExternallyArbitrated(unit);
}

void TriggerRecognitionHook() {
  if (gController != nullptr) gController->TriggerRecognition();
}

}  // namespace controller_cpp

// The hooks look up the global controller at each call, so they can be installed before it exists
// and stay in place after Dispose has set it to null.
void InstallControllerHooks() {
  gStrokeCentralHooks.newClassification = ctl::NewClassificationHook;
  gStrokeCentralHooks.checkBusy = ctl::CheckBusyHook;
  gStrokeCentralHooks.isExternallyArbitrated = ctl::IsExternallyArbitratedHook;
  gStrokeCentralHooks.triggerRecognition = ctl::TriggerRecognitionHook;
}
