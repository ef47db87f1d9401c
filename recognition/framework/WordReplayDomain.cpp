// The replay unit, domain and recognizer, and the replay's area handler. The domain hands every played
// stroke to the replay unit of the label it belongs to, counting strokes from the replay's first; a
// unit is closed once it has its label's strokes or a stroke of another label arrives.
#include "recognition/framework/WordReplayDomain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interpreter/VariableLookup.h"
#include "objects/ObjectExceptions.h"
#include "objects/Symbols.h"
#include "recognition/framework/Arbiter.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/ReplayStatistics.h"
#include "recognition/framework/WordReplay.h"

// Matches played strokes to known labels: a stroke's distance from gWordReplay.firstStroke picks
// the label, and Group adds the stroke to that label's waiting unit or makes a new one. A unit
// with its strokes complete, or whose label has been left, is ended, and Classify passes it to the
// controller. The winners reach HandleReplayUnit, which writes the statistics and asks for the
// next arbitration. InstallWordReplayRecognizer has to run first, since it makes the domain and
// sets both hooks. The arbiter's fWordReplay switches grouping and area joining on.
TReplayStdioHooks gReplayStdioHooks = {};

namespace word_replay_domain_cpp {
namespace {

constexpr long kReplayScore = 9999;
constexpr unsigned char kReplayRecognizerFlags = 0x02;
constexpr unsigned long kReplayArbitrateTime = 1;
constexpr UniChar kEmptyReplayText[1] = {0};

// The environment is read on the first call and the answer kept, so a later change of the variable
// has no effect. A variable set to an empty string counts as off.
bool ReplayTraceOn() {
  static const bool on = [] {
    const char* value = std::getenv("VELTOR_TRACE_REPLAY");
    return value != nullptr && *value != 0;
  }();
  return on;
}

// A missing controller or arbiter counts as no replay running.
bool ReplayByteSet() {
  return gController != nullptr && gController->fArbiter != nullptr &&
         gController->fArbiter->fWordReplay != 0;
}

// The arbiter's hook: the first replay winner gets the case and the time, the others the case.
void SetReplayCaseAndTime(TUnit* unit, unsigned long recognitionCase, unsigned long time) {
  // The type is tested before the cast because the hook takes a plain TUnit, and the two fields
  // written below belong to TWordReplayUnit.
  if (unit == nullptr || unit->fType != kWordReplayUnitType) return;
  auto* replay = static_cast<TWordReplayUnit*>(unit);
  replay->fRecCase = recognitionCase;
  replay->fReplayTime = time;
}

// Gives null for an empty slot and for a unit of another type alike, so Group can skip both with
// one test.
TWordReplayUnit* ReplayUnitAt(TUnitList* list, unsigned long index) {
  TUnit* unit = list->GetUnit(static_cast<long>(index));
  return unit != nullptr && unit->fType == kWordReplayUnitType ? static_cast<TWordReplayUnit*>(unit)
                                                               : nullptr;
}

}  // namespace
}  // namespace word_replay_domain_cpp

namespace wrd = word_replay_domain_cpp;

// ----- TWordReplayUnit -----

// A unit's class is fixed at construction; the replay unit is always made through this.
TWordReplayUnit* TWordReplayUnit::Make(TDomain* domain, unsigned long level, TAreaList* areas,
                                       unsigned long expectedType, const UniChar* text) {
  auto* unit = new TWordReplayUnit;
  if (unit->IWordReplayUnit(domain, level, areas, expectedType, text) != 0) {
    unit->Dispose();
    return nullptr;
  }
  return unit;
}

long TWordReplayUnit::IWordReplayUnit(TDomain* domain, unsigned long level, TAreaList* areas,
                                      unsigned long expectedType, const UniChar* text) {
  ISIUnit(domain, kWordReplayUnitType, level, areas, sizeof(UnitInterpretation));
  fExpectedType = expectedType;
  fRecCase = 0;
  fReplayTime = 0;
  fWordIndex = -1;
  fExpectedStrokeCount = 0;
  // The unit is alive from here, so that its disposal after a failure balances the count.
  ++gWordReplay.liveUnits;
  // A label's text need not end within its 64 characters: at most 64 are copied, and a 0 added.
  long length = 0;
  // The length is tested before the character is read, so a full 64-character text is not read
  // past its end. A text of 3 characters takes 2 * (3 + 1) = 8 bytes; a null text gives length 0
  // and a handle of 2 bytes for the ending 0.
  while (text != nullptr && length < kReplayLabelTextSize && text[length] != 0)
    ++length;
  fExpectedText = NewHandle(static_cast<Size>(2 * (length + 1)));
  if (fExpectedText == nullptr) return 1;
  auto* copy = reinterpret_cast<UniChar*>(*fExpectedText);
  if (length > 0) std::memcpy(copy, text, static_cast<size_t>(2 * length));
  copy[length] = 0;
  UnitInterpretation interpretation{0, wrd::kReplayScore, 0, nullptr};
  if (AddInterpretation(reinterpret_cast<const char*>(&interpretation)) < 0) return 1;
  // Counted once nothing more can fail, whereas liveUnits has already risen for a unit that is
  // about to be disposed.
  ++gWordReplay.wordsMade;
  return 0;
}

void TWordReplayUnit::IDispose() {
  if (fExpectedText != nullptr) DisposHandle(fExpectedText);
  fExpectedText = nullptr;
  --gWordReplay.liveUnits;
  TSIUnit::IDispose();
}

// The pointer leads into the unit's own handle, so it is good only until the unit is disposed.
const UniChar* TWordReplayUnit::ExpectedText() const {
  return fExpectedText != nullptr ? reinterpret_cast<const UniChar*>(*fExpectedText) : wrd::kEmptyReplayText;
}

// ----- TWordReplayDomain -----

TWordReplayDomain* TWordReplayDomain::Make(TController* controller) {
  auto* domain = new TWordReplayDomain;
  if (domain->IWordReplayDomain(controller) != 0) {
    domain->Dispose();
    return nullptr;
  }
  gWordReplay.domain = domain;
  return domain;
}

long TWordReplayDomain::IWordReplayDomain(TController* controller) {
  if (IDomain(controller, kWordReplayUnitType, "WordReplay Domain") != 0) return -1;
  if (AddPieceType(kStrokeUnitType) != 0) return -1;
  fDelay = kWordReplayDelay;
  // Registration comes last, with the piece type and delay already set, so a domain that fails
  // earlier is not registered.
  if (controller != nullptr) controller->RegisterDomain(this);
  return 0;
}

void TWordReplayDomain::Dispose() {
  // The pointer is cleared only if it is this domain's, so disposing one that failed to start
  // leaves a published one in place.
  if (gWordReplay.domain == this) gWordReplay.domain = nullptr;
  TDomain::Dispose();
}

long TWordReplayDomain::Group(TUnit* piece, dInfoRec*) {
  if (!wrd::ReplayByteSet() || gWordReplay.labels == nullptr || piece == nullptr) return 1;
  // The difference is cut to 16 bits, so stroke numbers may wrap: with a first stroke of 65530,
  // stroke 4 gives offset 10.
  const auto offset = static_cast<uint16_t>(piece->fFirstStroke - gWordReplay.firstStroke);
  const long word = ReplayWordIndex(offset);
  if (word < 0) return 1;
  TWordReplayUnit* unit = nullptr;
  if (TUnitList* waiting = fController->GetDelayList(this, kWordReplayUnitType)) {
    // The first waiting unit of this word is kept and other replay units are ended, even if short
    // of strokes. A stroke of word 3 thus closes a unit of word 2 that has 1 of its 2 strokes.
    for (unsigned long i = 0; i < waiting->Count(); ++i) {
      TWordReplayUnit* candidate = wrd::ReplayUnitAt(waiting, i);
      if (candidate == nullptr) continue;
      if (candidate->fWordIndex == word && unit == nullptr)
        unit = candidate;
      else
        candidate->EndSubs();
    }
    waiting->Dispose();
  }
  if (unit != nullptr) {
    if (unit->AddSub(piece) < 0) {
      fController->SignalMemoryError();
      return 0;
    }
  } else {
    const ReplayLabel& label = gWordReplay.labels[word];
    TAreaList* areas = piece->GetAreas();
    unit = TWordReplayUnit::Make(this, static_cast<unsigned long>(piece->fLevel) + 1, areas, label.type,
                                 label.text);
    // The list from GetAreas is given back on both outcomes, before the result is tested.
    if (areas != nullptr) areas->Dispose();
    if (unit == nullptr) return 0;
    // Set before the unit goes to the controller, because later calls find it in the delay list by
    // fWordIndex and the test at the end reads fExpectedStrokeCount.
    unit->fWordIndex = word;
    unit->fExpectedStrokeCount = static_cast<long>(label.strokeCount);
    // The controller has not been given the unit yet, so on failure it is disposed here.
    if (unit->AddSub(piece) < 0) {
      unit->Dispose();
      return 0;
    }
    fController->NewGroup(unit);
  }
  if (wrd::ReplayTraceOn())
    std::fprintf(stderr, "[replay] stroke %u is word %ld's %ld of %ld\n",
                 static_cast<unsigned>(piece->fFirstStroke), word, unit->SubCount(),
                 unit->fExpectedStrokeCount);
  // A label of one stroke is closed in the same call that made its unit, one of three on its third
  // stroke. The test follows NewGroup, so a unit is handed over before it is ended.
  if (unit->SubCount() >= unit->fExpectedStrokeCount) unit->EndSubs();
  return 1;
}

void TWordReplayDomain::Classify(TUnit* unit) {
  // The unchecked cast relies on this domain's units being the ones Group makes.
  auto* replay = static_cast<TWordReplayUnit*>(unit);
  replay->EndUnit();
  if (wrd::ReplayTraceOn())
    std::fprintf(stderr, "[replay] word %ld (strokes %u..%u) ready\n", replay->fWordIndex,
                 static_cast<unsigned>(replay->fFirstStroke), static_cast<unsigned>(replay->fLastStroke));
  fController->NewClassification(unit);
}

// ----- TWordReplayRecognizer -----

long TWordReplayRecognizer::EnableArea(TRecArea* area, const RefVar& config) {
  if (!wrd::ReplayByteSet() || area == nullptr) return 0;
  Ref mask = IsFrame(config) ? GetVariable(config, RefVar(Intern("inputmask")), nullptr, false) : NILREF;
  if (!ISINT(mask)) _RINTError(mask);
  // One shared bit is enough: a mask of 0x1000 joins the area, a mask of 0x800 does not.
  if ((static_cast<unsigned long>(RINT(mask)) & kWordReplayServices) != 0)
    area->AddAType(kWordReplayUnitType, gUnitHandler, wrd::kReplayArbitrateTime, nullptr);
  return 0;
}

void InstallWordReplayRecognizer(TRecognitionManager* manager) {
  if (manager == nullptr || manager->fController == nullptr || manager->fRecognizers == nullptr) return;
  TWordReplayDomain* domain = TWordReplayDomain::Make(manager->fController);
  if (domain == nullptr) return;
  auto* recognizer = new TWordReplayRecognizer;
  recognizer->Init(domain, kWordReplayUnitType, 0, wrd::kReplayRecognizerFlags, wrd::kReplayArbitrateTime);
  recognizer->InitServices(0, 0);
  if (manager->fRecognizers->AddRecognizer(recognizer) != 0) {
    delete recognizer;
    return;
  }
  // Both hooks are set last, so an early return above leaves them as they were.
  gHandleReplayUnitRoutine = HandleReplayUnit;
  gSetReplayCaseAndTimeHook = wrd::SetReplayCaseAndTime;
}

// ----- The area handler -----

long HandleReplayUnit(TArray* winners) {
  if (winners == nullptr || winners->Count() == 1) return 1;
  // The two hooks bracket just the statistics and are tested separately, since either may be null.
  if (gReplayStdioHooks.on != nullptr) gReplayStdioHooks.on();
  WriteTapStats(winners);
  if (gReplayStdioHooks.off != nullptr) gReplayStdioHooks.off();
  // Set after the statistics are written, so the winners are recorded before arbitration is asked
  // for again.
  if (gController != nullptr && gController->fArbiter != nullptr) gController->fArbiter->fArbitrateNow = 1;
  return 1;
}
