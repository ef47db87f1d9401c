/*
 * Hosts a word recognition engine inside a recognition domain and gives it the calls it needs on
 * units and strokes. `Finish` ties the two together: the engine gets its domain, is initialized,
 * and only then is the domain registered with the controller. Pieces and units then arrive at the
 * domain's `Group`, `Classify` and `Reclassify`, which hand them to the engine through `Guarded`;
 * the engine answers by calling the `TWRecognizer` services, and these reach the controller
 * through `fDomain`. An exception from the engine ends in `SignalMemoryError` and a fallback
 * result, so it does not reach the domain's caller.
 */
#include "recognition/framework/WRecDomain.h"

#include "base/Exceptions.h"
#include "base/RomBugs.h"
#include "objects/Objects.h"
#include "recognition/framework/BasicRecognizers.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/StrokeCentral.h"
#include "recognition/framework/Units.h"
#include "recognition/framework/WordUnits.h"

TWRecognizer* (*gNewHostWordEngineHook)(const char* engineName) = nullptr;
long (*gFindBaselineHook)(TStroke** strokes, Point* points) = nullptr;

namespace wrec_domain_cpp {
namespace {

constexpr unsigned long kStrokePieceType = kStrokeUnitType;
// Either bit keeps `Classify` from reporting a unit to the controller; a rejected unit has neither
// bit from its rejection and is still reported.
constexpr unsigned long kInvalidOrClassified = kUnitInvalid | kUnitClassified;

[[noreturn]] void ThrowAbort() {
  Throw(exAbort, nullptr, nullptr);
}

// Runs body with the block's handle locked (a null block is passed as it is).
template <typename Body>
void WithLockedBlock(Handle block, Body&& body) {
  if (block == nullptr) {
    body();
    return;
  }
  // The block is locked because the engine works through a pointer into it, and an unlocked
  // handle's block may move when memory is allocated. The earlier state is put back instead of
  // simply unlocking, so a block that the caller had already locked stays locked.
  long state = HGetState(block);
  HLock(block);
  TExceptionHandler handler;
  if (handler.Run([&] { body(); }) != nullptr) {
    // The state is restored before the exception goes on, since the last line of the function is
    // not reached on this path.
    HSetState(block, state);
    handler.PassOn();
  }
  HSetState(block, state);
}

void RejectAndEnd(TSIUnit* unit) {
  unit->SetFlags(kUnitRejected);
  unit->EndSubs();
}

}  // namespace
}  // namespace wrec_domain_cpp

namespace wdc = wrec_domain_cpp;

// ----- The engine's services -----

TWRecognizer* TWRecognizer::New(const char* implementationName) {
  return NewProtocolByName<TWRecognizer>("TWRecognizer", implementationName);
}

// The new unit sits one level above its stroke: a stroke at level 0 gives a unit at level 1. The
// controller hears of the unit only after the stroke is in it, so a failure at any earlier step
// leaves nothing queued.
TWRecUnit* TWRecognizer::MakeNewGroupFromStroke(TStrokeUnit* stroke) {
  TAreaList* areas = stroke->GetAreas();
  TWRecUnit* unit = TWRecUnit::Make(fDomain, static_cast<unsigned long>(stroke->fLevel) + 1, areas);
  // The area list is released before the null test, so it is freed whether or not the unit could
  // be made.
  if (areas != nullptr) areas->Dispose();
  if (unit == nullptr) wdc::ThrowAbort();
  if (unit->AddSub(stroke) != 0) {
    unit->Dispose();
    wdc::ThrowAbort();
  }
  fDomain->fController->NewGroup(unit);
  return unit;
}

TWRecUnit* TWRecognizer::GetPartialGroup(unsigned char* found) {
  TUnitList* list = fDomain->fController->GetDelayList(fDomain, fDomain->fUnitType);
  if (list == nullptr) wdc::ThrowAbort();
  TWRecUnit* last = nullptr;
  // The last unit is at Count() - 1, so three waiting units give index 2. The pointer is read
  // before the list is disposed, and an empty list leaves it null.
  if (list->Count() > 0) last = static_cast<TWRecUnit*>(list->GetUnit(static_cast<long>(list->Count()) - 1));
  list->Dispose();
  *found = last != nullptr ? 1 : 0;
  return last;
}

void TWRecognizer::AddSub(TWRecUnit* unit, TStrokeUnit* stroke) {
  unit->AddSub(stroke);
}

void TWRecognizer::EndSubs(TWRecUnit* unit) {
  unit->EndSubs();
}

void TWRecognizer::EndInkStrokeGroup(TStrokeUnit** strokes) {
  WRecEndInkStrokeGroup(strokes);
}

void TWRecognizer::NewClassification(TWRecUnit* unit) {
  fDomain->fController->NewClassification(unit);
}

void TWRecognizer::InvalidateUnit(TWRecUnit* unit) {
  unit->Invalidate();
}

bool TWRecognizer::TestInvalidUnit(TWRecUnit* unit) {
  return unit->TestFlags(kUnitInvalid);
}

void TWRecognizer::RejectUnit(TWRecUnit* unit) {
  unit->SetFlags(kUnitRejected);
}

bool TWRecognizer::TestRejectedUnit(TWRecUnit* unit) {
  return unit->TestFlags(kUnitRejected);
}

bool TWRecognizer::TestClassifiedUnit(TWRecUnit* unit) {
  return unit->TestFlags(kUnitClassified);
}

long TWRecognizer::SubCount(TWRecUnit* unit) {
  return unit->SubCount();
}

TUnit* TWRecognizer::GetSub(TWRecUnit* unit, long index) {
  return unit->GetSub(index);
}

long TWRecognizer::AddWordInterpretation(TWRecUnit* unit) {
  return unit->AddWordInterpretation();
}

void TWRecognizer::SetCharWordString(TWRecUnit* unit, long index, const char* text) {
  unit->SetCharWordString(index, text);
}

void TWRecognizer::SetWordString(TWRecUnit* unit, long index, const UniChar* text) {
  unit->SetWordString(index, text);
}

Handle TWRecognizer::GetWordString(TWRecUnit* unit, long index) {
  // Valid indexes run from 0 to the count less one: with two interpretations, 0 and 1 are passed
  // on and 2 gives null. The other services that take an index pass it to the unit unchecked.
  if (index < 0 || index >= unit->InterpretationCount()) return nullptr;
  return unit->GetString(index);
}

void TWRecognizer::SetLabel(TWRecUnit* unit, long index, long label) {
  unit->SetLabel(index, label);
}

long TWRecognizer::GetLabel(TWRecUnit* unit, long index) {
  return unit->GetLabel(index);
}

void TWRecognizer::SetScore(TWRecUnit* unit, long index, long score) {
  unit->SetScore(index, score);
}

long TWRecognizer::GetScore(TWRecUnit* unit, long index) {
  return unit->GetScore(index);
}

long TWRecognizer::InterpretationCount(TWRecUnit* unit) {
  return unit->InterpretationCount();
}

TStroke* TWRecognizer::StrokeUnitStroke(TStrokeUnit* stroke) {
  return stroke->GetStroke(0);
}

long TWRecognizer::StrokeSize(TStrokeUnit* stroke) {
  TStroke* s = stroke->GetStroke(0);
  // A stroke unit without a stroke counts as having no samples; `GetSamplePtAddress` answers null
  // for the same case.
  return s != nullptr ? static_cast<long>(s->Count()) : 0;
}

long TWRecognizer::StrokeSize(TStroke* stroke) {
  return static_cast<long>(stroke->Count());
}

SamplePt* TWRecognizer::GetSamplePtAddress(TStrokeUnit* stroke, long index) {
  TStroke* s = stroke->GetStroke(0);
  return s != nullptr ? s->GetPoint(index) : nullptr;
}

SamplePt* TWRecognizer::GetSamplePtAddress(TStroke* stroke, long index) {
  return stroke->GetPoint(index);
}

Fixed TWRecognizer::StrokeSampleX(SamplePt* sample) {
  return SampleX(sample);
}

Fixed TWRecognizer::StrokeSampleY(SamplePt* sample) {
  return SampleY(sample);
}

unsigned long TWRecognizer::GetStartTime(TUnit* unit) {
  return unit->fStartTime;
}

unsigned long TWRecognizer::GetEndTime(TUnit* unit) {
  // A unit stores a start and a duration, so its end is their sum: 100 and 25 give 125. A stroke
  // stores both ends itself.
  return unit->fStartTime + unit->fDuration;
}

unsigned long TWRecognizer::GetStartTime(TStroke* stroke) {
  return static_cast<unsigned long>(stroke->fDownTime);
}

unsigned long TWRecognizer::GetEndTime(TStroke* stroke) {
  return static_cast<unsigned long>(stroke->fUpTime);
}

char* TWRecognizer::UnitInfoGetPtr(TWRecUnit* unit) {
  return static_cast<char*>(unit->fUnitInfo);
}

void TWRecognizer::UnitInfoSetPtr(TWRecUnit* unit, char* info) {
  unit->fUnitInfo = info;
}

// ----- The hosting domain -----

template <typename Body>
bool TWRecDomain::Guarded(Body&& body) {
  // True means that body ran to its end. Any exception, whatever its kind, is counted as a memory
  // error and turned into false, so each caller must supply its own result for a failure.
  TExceptionHandler handler;
  if (handler.Run([&] { body(); }) == nullptr) return true;
  SignalMemoryError();
  return false;
}

TWRecDomain* TWRecDomain::Make(TController* controller) {
  auto* domain = new TWRecDomain;
  // The error starts as a failure and becomes 0 only when the set-up returns it, so a thrown
  // exception and an error code both lead to disposal. The domain may then be half built, which is
  // why `Dispose` accepts a null engine.
  long error = -1;
  TExceptionHandler handler;
  if (handler.Run([&] { error = domain->IWRecDomain(controller); }) != nullptr || error != 0) {
    domain->Dispose();
    return nullptr;
  }
  return domain;
}

long TWRecDomain::IWRecDomain(TController* controller) {
  if (IDomain(controller, kWRecUnitType, "Protocol-based Word-rec") != 0) wdc::ThrowAbort();
  fEngine = TWRecognizer::New(nullptr);
  if (fEngine == nullptr) wdc::ThrowAbort();
  return Finish(controller);
}

TWRecDomain* TWRecDomain::MakeHostEngine(TController* controller, unsigned long type, const char* engineName,
                                         const char* domainName) {
  auto* domain = new TWRecDomain;
  long error = -1;
  TExceptionHandler handler;
  if (handler.Run([&] { error = domain->IHostEngineDomain(controller, type, engineName, domainName); }) !=
          nullptr ||
      error != 0) {
    domain->Dispose();
    return nullptr;
  }
  return domain;
}

long TWRecDomain::IHostEngineDomain(TController* controller, unsigned long type, const char* engineName,
                                    const char* domainName) {
  if (IDomain(controller, type, domainName) != 0) wdc::ThrowAbort();
  // Without an installed hook the engine stays null, the next line throws, and `MakeHostEngine`
  // answers null.
  fEngine = gNewHostWordEngineHook != nullptr ? gNewHostWordEngineHook(engineName) : nullptr;
  if (fEngine == nullptr) wdc::ThrowAbort();
  return Finish(controller);
}

// Expects `fEngine` to be set and `IDomain` to have succeeded. Registration comes last, so the
// controller is not given a domain whose set-up has thrown.
long TWRecDomain::Finish(TController* controller) {
  fEngine->fDomain = this;
  fEngine->Initialize();
  // The flag marks the domains that the hook below may cast to `TWRecDomain`. The hook is one
  // global shared by all domains, so it must tell them apart by this flag.
  SetFlags(kWRecDomainFlag);
  if (AddPieceType(wdc::kStrokePieceType) != 0) wdc::ThrowAbort();
  fDelay = kWRecDelay;
  // A word unit's engine record goes back to the engine that made it.
  gUnitInfoFreeHook = [](TDomain* domain, void* info) {
    if (domain != nullptr && domain->TestFlags(kWRecDomainFlag))
      static_cast<TWRecDomain*>(domain)->UnitInfoFreePtr(static_cast<char*>(info));
  };
  if (controller != nullptr) controller->RegisterDomain(this);
  return 0;
}

void TWRecDomain::Dispose() {
  // The engine goes first and the pointer is cleared; the base class's `Dispose` runs last, so no
  // member is touched after it.
  if (fEngine != nullptr) fEngine->Delete();
  fEngine = nullptr;
  TDomain::Dispose();
}

void TWRecDomain::SignalMemoryError() {
  // The controller may be null, as when set-up fails early or the domain was made without one; the
  // global count rises either way.
  if (fController != nullptr) fController->SignalMemoryError();
  ++gRecMemErrCount;
}

long TWRecDomain::Group(TUnit* piece, dInfoRec*) {
  Guarded([&] { fEngine->Group(static_cast<TStrokeUnit*>(piece)); });
  // The answer is 1 even when the engine threw, and the dInfoRec argument is not used.
  return 1;
}

void TWRecDomain::Classify(TUnit* unit) {
  auto* word = static_cast<TWRecUnit*>(unit);
  // After a failure the unit is marked rejected and the method stops there, without reporting it
  // to the controller.
  if (!Guarded([&] { fEngine->Classify(word); })) {
    word->SetFlags(kUnitRejected);
    return;
  }
  // An engine that found no interpretation leaves a rejected unit with its sub-units ended. Such a
  // unit still goes on to the test below and can be reported.
  if (word->InterpretationCount() == 0) wdc::RejectAndEnd(word);
  if ((word->Flags() & wdc::kInvalidOrClassified) == 0 && fController != nullptr)
    fController->NewClassification(word);
}

void TWRecDomain::Reclassify(TUnit* unit) {
  auto* word = static_cast<TWRecUnit*>(unit);
  // Old interpretations are deleted from the last to the first, so the indexes still to come stay
  // valid: with three, the order is 2, 1, 0. They must go before the engine runs, or old guesses
  // would mix with new ones and hide an empty result.
  for (long i = word->InterpretationCount(); i-- > 0;)
    word->DeleteInterpretation(i);
  if (!Guarded([&] { fEngine->Reclassify(word); })) word->SetFlags(kUnitRejected);
  if (word->InterpretationCount() == 0) wdc::RejectAndEnd(word);
}

// Answers 0 for a request that was carried out and -1 for an unknown id or an exception. Id 0
// writes the block size through `out`, so it needs a real pointer there.
long TWRecDomain::DomainParameter(long id, unsigned long* out, Handle block) {
  long result = -1;
  auto* area = reinterpret_cast<char**>(block);
  bool ok = Guarded([&] {
    wdc::WithLockedBlock(block, [&] {
      switch (id) {
        case 0:
          *out = static_cast<unsigned long>(fEngine->AreaInfoGetSize());
          result = 0;
          break;
        case 1:
          fEngine->AreaInfoFillDefaults(area);
          result = 0;
          break;
        case 2:
          // Here `out` is read as a number and not followed: 0 to 3 give 0, and 4 or more gives
          // -1.
          result = reinterpret_cast<uintptr_t>(out) >= 4 ? -1 : 0;
          break;
        case 3:
          fEngine->AreaInfoFreeDependents(area);
          result = 0;
          break;
        default:
          result = -1;
      }
    });
  });
  return ok ? result : -1;
}

void TWRecDomain::ConfigureArea(const RefVar& config, unsigned long block) {
  // The number carries a Handle; a null one reaches the engine unlocked.
  auto handle = reinterpret_cast<Handle>(block);
  Guarded([&] {
    wdc::WithLockedBlock(handle,
                         [&] { fEngine->AreaInfoConfigure(reinterpret_cast<char**>(handle), config); });
  });
}

bool TWRecDomain::SetParameters(char** block) {
  if (!RomBugFixed()) {
    // The handheld neither remembered the block nor reported a change, except after a failure.
    return !Guarded([&] { fEngine->AreaInfoSetParameters(block); });
  }
  // The base class's answer is what the caller gets, even if the engine then fails to take the
  // parameters.
  bool changed = TDomain::SetParameters(block);
  Guarded([&] { fEngine->AreaInfoSetParameters(block); });
  return changed;
}

long TWRecDomain::UnitConfidence(TSIUnit* unit) {
  long confidence = 2;
  // A failed engine counts as confidence 2, the value for which `MakeWordInfo` in the word info
  // code treats a unit as not recognized.
  if (!Guarded([&] { confidence = fEngine->UnitConfidence(static_cast<TWRecUnit*>(unit)); })) return 2;
  return confidence;
}

long TWRecDomain::VerifyWordSymbols(unsigned short* word) {
  long verified = 0;
  if (!Guarded([&] { verified = fEngine->VerifyWordSymbols(word); })) return 0;
  return verified;
}

void TWRecDomain::UnitInfoFreePtr(char* info) {
  Guarded([&] { fEngine->UnitInfoFreePtr(info); });
}

void TWRecDomain::Sleep() {
  Guarded([&] { fEngine->Sleep(); });
}

void TWRecDomain::WakeUp() {
  Guarded([&] { fEngine->WakeUp(); });
}
