/*
 * Makes a single-stroke word engine available beside the ordinary word recognizers and lets a
 * preference switch to it. RegisterHostWordEngines must run first, because InstallHostWordEngines
 * gives up unless the engine's class record can be found. Installing puts a sleeping recognizer on
 * the manager's list, and the look-ups by type and choice then answer from that list.
 * SetUpHostEngine makes the engine current, and recognized units then reach HandleUnit, which
 * types them as keys or passes them on as words.
 */
#include "recognition/framework/HostWordEngines.h"

#include "base/Protocols.h"
#include "interpreter/Locale.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "recognition/framework/BasicRecognizers.h"
#include "recognition/framework/Domains.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/Unistroke.h"
#include "recognition/framework/UnitHandling.h"
#include "recognition/framework/UnitPublic.h"
#include "recognition/framework/Units.h"
#include "recognition/framework/WRecDomain.h"
#include "recognition/framework/WordUnits.h"
#include "views/classes/KeyEvents.h"

const HostWordEngineRow kWordEngines[1] = {
    {kUnistrokeUnitType, kUnistrokeEngineChoice, "TUnistrokeRecognizer", "Unistroke (single strokes)",
     "Unistroke Word-rec", 0, &RegisterUnistrokeRecognizer, &UnistrokeExample},
};

namespace host_word_engines_cpp {
namespace {

constexpr const char* kHostEngineInterface = "THostWordEngine";
constexpr unsigned char kHostEngineFlags = 0x01;
constexpr unsigned long kHostEngineArbitrateTime = 1;
constexpr UniChar kBackspaceKey = 8;
constexpr UniChar kReturnKey = 13;
constexpr UniChar kSpaceKey = 32;

// Reads the list of the global gRecognition, so it answers null both before that list exists and
// before the engine's recognizer has been added to it.
TRecognizer* InstalledUnistroke() {
  TRecognizerList* list = gRecognition.fRecognizers;
  return list != nullptr ? list->FindRecognizer(kUnistrokeUnitType) : nullptr;
}

// Drops the answer of SetUpHostEngine, so a caller coming through the hook isn't told whether the
// switch happened.
void SetUpHostEngineHookEntry() {
  SetUpHostEngine();
}

}  // namespace
}  // namespace host_word_engines_cpp

namespace hwe = host_word_engines_cpp;

void RegisterHostWordEngines() {
  if (gProtocolRegistry == nullptr) return;
  for (const HostWordEngineRow& row : kWordEngines)
    row.registerEngine();
  gNewHostWordEngineHook = NewHostWordEngine;
  gIsHostWordEngineTypeHook = IsHostWordEngineType;
  gSetUpHostEngineHook = hwe::SetUpHostEngineHookEntry;
}

TWRecognizer* NewHostWordEngine(const char* implementationName) {
  if (gProtocolRegistry == nullptr) return nullptr;
  TProtocol* part = AllocInstanceByName(hwe::kHostEngineInterface, implementationName);
  if (part == nullptr) return nullptr;
  if (part->GlueNew() == nullptr) return nullptr;
  return ProtocolCast<TWRecognizer>(part);
}

// Calling this again is harmless: a recognizer already listed for the unit type ends the call
// before a second domain is made.
void InstallHostWordEngines(TRecognitionManager* manager) {
  const HostWordEngineRow& row = kWordEngines[0];
  if (ClassInfoByName(hwe::kHostEngineInterface, row.implementationName, 0) == nullptr) return;
  if (manager == nullptr || manager->fController == nullptr || manager->fRecognizers == nullptr) return;
  if (manager->fRecognizers->FindRecognizer(row.unitType) != nullptr) return;
  TWRecDomain* domain =
      TWRecDomain::MakeHostEngine(manager->fController, row.unitType, row.implementationName, row.domainName);
  if (domain == nullptr) return;
  auto* recognizer = new THostWRecRecognizer;
  recognizer->Init(domain, domain->fUnitType, kRecognizedWordCommand, hwe::kHostEngineFlags,
                   hwe::kHostEngineArbitrateTime);
  recognizer->InitServices(kTextServices, 0);
  // A nonzero answer means the list did not take the recognizer, so it is still owned here and
  // must be deleted.
  if (manager->fRecognizers->AddRecognizer(recognizer) != 0) {
    delete recognizer;
    return;
  }
  recognizer->Sleep();
}

const HostWordEngineRow* HostWordEngineByType(unsigned long type) {
  if (type != kWordEngines[0].unitType || hwe::InstalledUnistroke() == nullptr) return nullptr;
  return &kWordEngines[0];
}

const HostWordEngineRow* HostWordEngineByChoice(long choice) {
  if (choice != kWordEngines[0].choice || hwe::InstalledUnistroke() == nullptr) return nullptr;
  return &kWordEngines[0];
}

// Compares the type alone, so unlike HostWordEngineByType it answers true even when the engine
// isn't installed.
bool IsHostWordEngineType(unsigned long type) {
  return type == kUnistrokeUnitType;
}

TDomain* HostWordEngineDomainInUse() {
  if (gWordID != kUnistrokeUnitType) return nullptr;
  TRecognizer* recognizer = hwe::InstalledUnistroke();
  return recognizer != nullptr ? recognizer->Domain() : nullptr;
}

Ref HostWordEngineSlot() {
  return Intern("hostWordEngine");
}

// Every check and the switch itself come before the preferences are written, so a false answer
// leaves them as they were.
bool SetUpHostEngine() {
  Ref choice = GetPreference(RefVar(HostWordEngineSlot()));
  // ISINT guards RINT, since an unset preference need not hold an integer.
  if (!ISINT(choice) || RINT(choice) != kUnistrokeEngineChoice || gRecognition.fRecognizers == nullptr)
    return false;
  if (hwe::InstalledUnistroke() == nullptr) return false;
  // When the engine is already current the switch is skipped, but the preferences below are still
  // written.
  if (gWordID != kUnistrokeUnitType && !SetWordRecognizer(kUnistrokeUnitType)) return false;
  SetPreference(RefVar(Intern("currentwordrecognizer")), RefVar(MakeString("UNIS")));
  SetPreference(RefVar(Intern("lineAtATime")), RefVar(NILREF));
  return true;
}

// Answers an empty array, not nil, while the engine isn't installed.
Ref FHostWordEngines(const RefVar&) {
  RefVar engines(MakeArray(0));
  if (hwe::InstalledUnistroke() != nullptr) {
    const HostWordEngineRow& row = kWordEngines[0];
    RefVar frame(AllocateFrame());
    SetFrameSlot(frame, RefVar(Intern("text")), RefVar(MakeString(row.displayText)));
    SetFrameSlot(frame, RefVar(Intern("value")), RefVar(MAKEINT(row.choice)));
    SetFrameSlot(frame, RefVar(Intern("type")), RefVar(MakeString("UNIS")));
    SetFrameSlot(frame, RefVar(Intern("example")), RefVar(row.example()));
    AddArraySlot(engines, frame);
  }
  return engines;
}

// Answers 0 once a unit has been typed or swallowed; taps, unlabelled words and units with
// confidence 2 go on to WordRecognizerHandleUnit.
unsigned long THostWRecRecognizer::HandleUnit(PUnitPublic* unit) {
  auto* pub = dynamic_cast<TUnitPublic*>(unit);
  if (pub == nullptr) return 0;
  auto* word = dynamic_cast<TStdWordUnit*>(pub->fUnit);
  if (!pub->IsTap() && word != nullptr && word->InterpretationCount() > 0 &&
      static_cast<unsigned long>(word->GetLabel(0)) == kTypeLabel && UnitConfidence(pub) != 2) {
    // Stays 0 when the word has no text, which both branches below treat as nothing to type.
    UniChar c = 0;
    Handle text = word->GetString(0);
    if (text != nullptr && *text != nullptr) c = reinterpret_cast<UniChar*>(*text)[0];
    if (TView* view = GetPostingView(false)) {
      if (c != 0) {
        UniChar key[2] = {c, 0};
        PostKeyString(view, key, 1);
      }
      gHostUnitTyped = 1;
      return 0;
    }
    // With no view to post to, editing keys and blanks must not become words: a 13 is swallowed
    // here, while an "a" (97) falls through to ordinary word handling.
    if (c == 0 || c == hwe::kBackspaceKey || c == hwe::kReturnKey || c == hwe::kSpaceKey) {
      gHostUnitTyped = 1;
      return 0;
    }
  }
  return WordRecognizerHandleUnit(this, pub);
}
