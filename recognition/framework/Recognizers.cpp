// The recognizer base and the manager's recognizer list.
#include "recognition/framework/Recognizers.h"

#include <cstring>

#include "interpreter/VariableLookup.h"
#include "objects/ObjectExceptions.h"
#include "objects/Symbols.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/StrokeQueue.h"

// Keeps the installed recognizers in one ordered list and asks them in turn what an area should
// listen for. `SetUpArea` passes a view's configuration to `EnableArea`, which registers the
// recognizer's type together with whatever `gUnitHandler` holds at that moment.
// `ChooseUnitHandler` therefore has to run before areas are set up, and again when a word replay
// starts or ends. While `gRecognizerList` is null, both area walks do nothing.
TRecognizerList* gRecognizerList = nullptr;
TUnitHandler gUnitHandler = nullptr;
TUnitHandler gHandleUnitRoutine = nullptr;
TUnitHandler gHandleReplayUnitRoutine = nullptr;

void TRecognizer::Init(TDomain* domain, unsigned long id, unsigned long command, unsigned char flags,
                       unsigned long arbitrateTime) {
  fDomain = domain;
  fID = id;
  fCommand = command;
  fRecognizerFlags = flags;
  fArbitrateTime = arbitrateTime;
  // Clears both service masks, so real services must be given through `InitServices` after `Init`;
  // set earlier, they would be lost and `EnableArea` would match nothing.
  InitServices(0, 0);
}

void TRecognizer::InitServices(unsigned long possible, unsigned long enabled) {
  fServicesPossible = possible;
  fServicesEnabled = enabled;
}

long TRecognizer::EnableArea(TRecArea* area, const RefVar& config) {
  Ref mask = IsFrame(config) ? GetVariable(config, RefVar(Intern("inputmask")), nullptr, false) : NILREF;
  // The check comes before the services are looked at, so a configuration without an integer mask
  // raises the error even for a recognizer with no services enabled.
  if (!ISINT(mask)) _RINTError(mask);
  // One shared bit is enough: mask 6 with enabled services 4 gives 4, and the type is added.
  if ((static_cast<unsigned long>(RINT(mask)) & ServicesEnabled()) != 0)
    area->AddAType(ID(), gUnitHandler, ArbitrateTime(), nullptr);
  return 0;
}

Ref TRecognizer::GetLearningData(PUnitPublic*) {
  return NILREF;
}

// ----- TRecognizerList -----

TRecognizerList* TRecognizerList::Make() {
  auto* list = new TRecognizerList;
  if (list == nullptr) return nullptr;
  if (list->IRecognizerList() != 0) {
    list->TArray::IDispose();
    return nullptr;
  }
  return list;
}

long TRecognizerList::IRecognizerList() {
  return IArray(sizeof(TRecognizer*), 0);
}

long TRecognizerList::AddRecognizer(TRecognizer* recognizer) {
  char* entry = AddEntry();
  if (entry == nullptr) return -1;
  // The entry is raw bytes, so the pointer itself is copied in. Duplicate IDs are not refused;
  // `FindRecognizer` then answers the earlier one.
  std::memcpy(entry, &recognizer, sizeof recognizer);
  return 0;
}

TRecognizer* TRecognizerList::GetRecognizer(unsigned long index) {
  if (index >= Count()) return nullptr;
  TRecognizer* recognizer;
  std::memcpy(&recognizer, GetEntry(index), sizeof recognizer);
  return recognizer;
}

TRecognizer* TRecognizerList::FindRecognizer(unsigned long type) {
  for (unsigned long i = 0; i < Count(); ++i) {
    TRecognizer* recognizer = GetRecognizer(i);
    if (recognizer != nullptr && recognizer->ID() == type) return recognizer;
  }
  return nullptr;
}

void ChooseUnitHandler() {
  bool replaying =
      gController != nullptr && gController->fArbiter != nullptr && gController->fArbiter->fWordReplay != 0;
  gUnitHandler = replaying ? gHandleReplayUnitRoutine : gHandleUnitRoutine;
}

void SetUpArea(TRecArea* area, const RefVar& config) {
  if (gRecognizerList == nullptr) return;
  for (unsigned long i = 0; i < gRecognizerList->Count(); ++i) {
    if (TRecognizer* recognizer = gRecognizerList->GetRecognizer(i)) recognizer->EnableArea(area, config);
  }
}

void ConfigureArea(TRecArea* area, const RefVar& config) {
  if (gRecognizerList == nullptr) return;
  for (unsigned long i = 0; i < gRecognizerList->Count(); ++i) {
    if (TRecognizer* recognizer = gRecognizerList->GetRecognizer(i)) recognizer->ConfigureArea(area, config);
  }
}

bool OnlyStrokeWritten(TStrokeUnit* unit) {
  if (gController != nullptr && gController->fPieceList != nullptr) {
    TUnitList* pieces = gController->fPieceList;
    for (long i = 0; i < static_cast<long>(pieces->Count()); ++i) {
      TUnit* other = pieces->GetUnit(i);
      if (other != nullptr && other != unit && other->fType == kStrokeUnitType &&
          !other->TestFlags(kUnitClaimed))
        return false;
    }
  }
  // A null unit, or one without a stroke, has no pen-up time to check the queue against, so the
  // piece list alone decides.
  if (unit == nullptr) return true;
  TStroke* stroke = unit->GetStroke(0);
  if (stroke == nullptr) return true;
  return !CheckStrokeQueueEvents(static_cast<unsigned long>(stroke->fUpTime), 255);
}
