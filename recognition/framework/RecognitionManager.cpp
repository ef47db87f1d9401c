/*
 * Starts, runs and stops recognition, and applies the user's recognition preferences. Init builds
 * stroke central, the controller, the arbiter and the recognizers according to a mode, then hooks
 * them into the view system; Shutdown takes them apart in a fixed order. In between, Idle moves
 * strokes and units along, Update redraws ink, and the click and modal functions decide which pen
 * input counts. FReadCursiveOptions turns preferences into globals and picks the word recognizer,
 * so it has to run after the recognizers are installed. The manager's fields mirror globals such
 * as gController and gArbiter, and both must be set and cleared together.
 */
#include "recognition/framework/RecognitionManager.h"

#include <cstdlib>
#include <cstring>

#include "base/Exceptions.h"
#include "base/Protocols.h"
#include "graphics/GrafPorts.h"
#include "interpreter/Locale.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/Symbols.h"
#include "recognition/framework/Arbiter.h"
#include "recognition/framework/BasicRecognizers.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/HostWordEngines.h"
#include "recognition/framework/RecConfig.h"
#include "recognition/framework/Recognizers.h"
#include "recognition/framework/StrokeCentral.h"
#include "recognition/framework/StrokeDomains.h"
#include "recognition/framework/UnitHandling.h"
#include "recognition/framework/WordReplayDomain.h"
#include "soups/Entries.h"
#include "soups/EntryChanges.h"
#include "views/core/RootView.h"

TRecognitionManager gRecognition;
// The id of the word recognizer that is awake, 0 for none. SetWordRecognizer sets it and Shutdown
// clears it.
unsigned long gWordID = 0;
// 2 selects the WREC recognizer, any other value XRWR.
unsigned long gLetterSetSelection = 2;
unsigned long gRecognitionTimeout = 40;
unsigned long gEnabledLanguage = 1;
bool gSaveWordTrainingData = false;
bool gUseBigTrainingData = false;
// Optional hooks; a null one is skipped. The two install hooks and the dictionary hook run once
// per Init in mode 2 or above, so they must be set before it, while the host engine and dictionary
// preference hooks run at each reading of the options.
void (*gSetUpHostEngineHook)() = nullptr;
void (*gInstallShapeRecognizerHook)(TRecognitionManager* manager) = nullptr;
void (*gInstallWordRecognizerHook)(TRecognitionManager* manager) = nullptr;
void (*gInitDictionariesHook)() = nullptr;
void (*gReadDictPrefsHook)() = nullptr;

namespace recognition_manager_cpp {
namespace {

constexpr unsigned long kClickWindow = 61;  // ticks

Point CenterOf(const Rect& r) {
  // The sums are computed as ints, so two large shorts don't overflow. Halves are dropped: top 10
  // and bottom 21 give 15.
  return Point{static_cast<short>((r.top + r.bottom) / 2), static_cast<short>((r.left + r.right) / 2)};
}

Ref UserConfigurationFrame() {
  return IsFrame(gVarFrame) ? GetFrameSlotRef(gVarFrame, Intern("userConfiguration")) : NILREF;
}

// A clone of the frame's slot, or an empty frame when the slot is missing or not a frame.
Ref ClonedFrameSlot(const RefVar& frame, const char* slot) {
  Ref value = IsFrame(frame) ? GetFrameSlotRef(frame.Get(), Intern(slot)) : NILREF;
  return IsFrame(value) ? Clone(RefVar(value)) : AllocateFrame();
}

// What the view system asks of recognition: ink redrawn after drawing, the area cache, stroke
// blocking, click suppression, modal bounds and the click views.
void InstallViewHooks() {
  gViewHooks.updateInk = [](const Rect& area) {
    // Update takes a rectangle it could change, so it is given a copy of the view system's
    // constant one.
    Rect r = area;
    gRecognition.Update(r);
  };
  gViewHooks.purgeAreaCache = PurgeAreaCache;
  gViewHooks.blockStrokes = [] { gStrokeCentral.BlockStrokes(); };
  gViewHooks.unblockStrokes = [] { gStrokeCentral.UnblockStrokes(); };
  gViewHooks.flushStrokes = [] { gStrokeCentral.FlushStrokes(); };
  gPenInputServices.ignoreClicks = [](unsigned long ticks) { gRecognition.IgnoreClicks(ticks); };
  gPenInputServices.enableModalRecognition = [](const Rect& r) { gRecognition.EnableModalRecognition(r); };
  gPenInputServices.disableModalRecognition = [] { gRecognition.DisableModalRecognition(); };
  gPenInputServices.forgetClickView = [](TView* view) { gRecognition.RemoveClickView(view); };
}

// Must clear every hook that InstallViewHooks sets, or the views would go on calling into
// recognition after it was shut down.
void RemoveViewHooks() {
  gViewHooks.updateInk = nullptr;
  gViewHooks.purgeAreaCache = nullptr;
  gViewHooks.blockStrokes = nullptr;
  gViewHooks.unblockStrokes = nullptr;
  gViewHooks.flushStrokes = nullptr;
  gPenInputServices.ignoreClicks = nullptr;
  gPenInputServices.enableModalRecognition = nullptr;
  gPenInputServices.disableModalRecognition = nullptr;
  gPenInputServices.forgetClickView = nullptr;
}

// The controller's context-unit routine: the unit list that the view under the unit hands back for
// the context-unit command, or null.
TUnitList* ContextUnitsOf(TUnit* unit, long count) {
  return reinterpret_cast<TUnitList*>(HandleGetContextUnits(unit, count));
}

}  // namespace
}  // namespace recognition_manager_cpp

using namespace recognition_manager_cpp;

TRecognitionManager* Recognition() {
  return &gRecognition;
}

// Mode 0 makes only the recognizer list, mode 1 adds stroke handling and the basic recognizers,
// and mode 2 or above adds word and shape recognition. If the controller can't be made, the start
// goes on without an arbiter, and later calls test for the missing controller.
void TRecognitionManager::Init(unsigned char mode) {
  // A second start frees what the first one made.
  if (fMode != 0 || fRecognizers != nullptr) Shutdown();
  fIgnoreClicksUntil = 0;
  fStrokeCentral = nullptr;
  fController = nullptr;
  fArbiter = nullptr;
  fAreaCache = nullptr;
  fLastUnit = 1;
  fMode = mode;
  std::free(fModalBounds);
  fModalBounds = nullptr;
  fRecognizers = TRecognizerList::Make();
  gRecognizerList = fRecognizers;
  if (mode == 0) return;
  StrokeCentralInit();
  fStrokeCentral = &gStrokeCentral;
  InitAreas();
  fAreaCache = gAreaCache;
  gController = TController::Make();
  fController = gController;
  if (fController != nullptr) {
    // The arbiter is built on the controller, so the controller has to come first.
    gArbiter = TStdArbiter::Make(fController);
    fArbiter = gArbiter;
  }
  InstallControllerHooks();
  // The hit test, the expire-stroke routine, the unit handler and the exception report.
  InstallUnitHandling();
  SetContextUnitRoutine(ContextUnitsOf);
  fUnitHandler = gUnitHandler;
  InstallViewHooks();
  // Recognizers register with the controller and the list, so both exist by now; the controller is
  // initialized only once they are in place.
  InitRecognizers();
  if (fController != nullptr) fController->Initialize();
}

void TRecognitionManager::Shutdown() {
  DisableModalRecognition();
  // Stroke central's hold on expired units first, while their domains still exist; then the arbiter
  // and the controller, which disposes its units (a click unit takes its stroke out of the stroke
  // queue) and every domain registered with it; then what is left in the stroke queue.
  if (fStrokeCentral != nullptr) gStrokeCentral.DropGroupedUnits();
  if (fArbiter != nullptr) fArbiter->Dispose();
  fArbiter = nullptr;
  gArbiter = nullptr;
  if (fController != nullptr) fController->Dispose();
  fController = nullptr;
  gController = nullptr;
  if (fStrokeCentral != nullptr) StrokeCentralDone();
  fStrokeCentral = nullptr;
  DoneAreas();
  fAreaCache = nullptr;
  if (gRootDomain != nullptr) gRootDomain->Dispose();
  gRootDomain = nullptr;
  if (fRecognizers != nullptr) {
    // The recognizers are deleted one by one before the list that names them is disposed, and
    // after the controller that worked with their domains.
    for (unsigned long i = 0; i < fRecognizers->Count(); ++i)
      delete fRecognizers->GetRecognizer(i);
    fRecognizers->Dispose();
  }
  // The global is cleared only if it still names this manager's list.
  if (gRecognizerList == fRecognizers) gRecognizerList = nullptr;
  fRecognizers = nullptr;
  gWordID = 0;
  // Init sets these hooks only for a nonzero mode, so fMode must keep its old value until this
  // test is done.
  if (fMode != 0) {
    RemoveViewHooks();
    RemoveUnitHandling();
    SetContextUnitRoutine(nullptr);
    gStrokeCentralHooks.newClassification = nullptr;
    gStrokeCentralHooks.checkBusy = nullptr;
    gStrokeCentralHooks.isExternallyArbitrated = nullptr;
    gStrokeCentralHooks.triggerRecognition = nullptr;
  }
  fMode = 0;
  fIgnoreClicksUntil = 0;
  fLastUnit = 0;
  fPreviousClickView = fLastClickView = nullptr;
  fUnitHandler = nullptr;
  fClickSwallowed = 0;
  fSpare = 0;
}

void TRecognitionManager::InitRecognizers() {
  if (fMode != 0 && fController != nullptr) {
    InstallGestureRecognizer();
    InstallEventRecognizer();
    InstallStrokeRecognizer();
    InstallClickRecognizer();
    gRootDomain = TDomain::Make(fController, UnitTypeCode("ROOT"), "TDomain");
    if (fMode >= 2) {
      if (gInitDictionariesHook != nullptr) gInitDictionariesHook();
      if (gInstallShapeRecognizerHook != nullptr) gInstallShapeRecognizerHook(this);
      InstallWRecRecognizer(this);
      if (gInstallWordRecognizerHook != nullptr) gInstallWordRecognizerHook(this);
      InstallHostWordEngines(this);
      InstallWordReplayRecognizer(this);
    }
  }
  // Comes last because it chooses a word recognizer by looking its id up in the list; before the
  // installs above, the lookup would find nothing and leave none awake. It runs even without a
  // controller, so the globals still get their values.
  FReadCursiveOptions(RefVar(NILREF));
}

// New strokes are read first, so the controller's idle pass can already work on them.
void TRecognitionManager::Idle() {
  if (fMode == 0) return;
  IdleStrokes();
  gStrokeCentral.IdleCompress();
  if (fController != nullptr) fController->Idle();
}

TTime TRecognitionManager::NextIdle() {
  // -1 stands for nothing due and 0 for due at once; a positive value is a delay in milliseconds.
  long m = -1;
  if (fMode != 0 && fController != nullptr) m = fController->NextIdleTime();
  // Pen input on its way is read at the next idle, whatever else is due.
  if (fMode != 0 && StrokeCentralPenActive()) m = 0;
  // With nothing due in the controller, the next call is when stroke central's pending ink compresses
  // (zero, no call, when none is pending).
  if (m < 0) return TTime::FromValue(gStrokeCentral.fCompressTime);
  // The delay is made absolute: 250 gives a time a quarter of a second from now. Widening to 64
  // bits comes before the multiplication, which could overflow a 32-bit long.
  return GetGlobalTime() + TTime::FromValue(static_cast<int64_t>(m) * static_cast<int64_t>(kMilliseconds));
}

void TRecognitionManager::Update(Rect& rect) {
  if (fMode == 0 || fController == nullptr) return;
  Ref size = GetPreference(RefVar(Intern("userPenSize")));
  if (ISINT(size)) PenSize(RINT(size), RINT(size));
  // Coordinates become 16.16 fixed point, so 100 is passed as 6553600.
  FRect area{rect.left << 16, rect.top << 16, rect.right << 16, rect.bottom << 16};
  fController->UpdateInk(&area);
  if (area.right > area.left && area.bottom > area.top) {
    // Whatever area is left after UpdateInk is turned back into whole pixels, rounding outward so
    // that no edge is missed: a top of 10.5 becomes 10 and a bottom of 10.5 becomes 11.
    // AdjustForInk then adapts the rectangle before it is invalidated.
    Rect stray{static_cast<short>(area.top >> 16), static_cast<short>(area.left >> 16),
               static_cast<short>((area.bottom + 0xFFFF) >> 16),
               static_cast<short>((area.right + 0xFFFF) >> 16)};
    AdjustForInk(&stray);
    if (gRootView != nullptr) gRootView->SmartInvalidate(stray);
  }
  // Built afresh from the rectangle, since UpdateInk was given a pointer to the first area and may
  // have changed it.
  FRect group{rect.left << 16, rect.top << 16, rect.right << 16, rect.bottom << 16};
  gStrokeCentral.UpdateCompressGroup(&group);
}

void TRecognitionManager::EnableModalRecognition(const Rect& rect) {
  // There is room for one set of bounds only, so each call must be paired with
  // DisableModalRecognition before the next. The manager owns the copy made below.
  if (fModalBounds != nullptr) ThrowMsg("Can't nest modal bounds");
  auto* copy = static_cast<Rect*>(std::malloc(sizeof(Rect)));
  if (copy == nullptr) OutOfMemory();
  *copy = rect;
  fModalBounds = copy;
}

void TRecognitionManager::DisableModalRecognition() {
  // Freeing null does nothing, so this may be called when no bounds are set, as Shutdown does.
  std::free(fModalBounds);
  fModalBounds = nullptr;
}

bool TRecognitionManager::ModalRecognitionOK(const Rect& box) {
  // The center of the box decides, not its edges. With bounds from 0 to 100 across, a box from 60
  // to 130 has its center at 95 and passes, while one from 80 to 140 has it at 110 and fails. A
  // failure also closes an open popup, so this is more than a plain test.
  if (fModalBounds == nullptr || PtInRect(CenterOf(box), fModalBounds)) return true;
  if (gRootView != nullptr && gRootView->popupView != nullptr) gRootView->SetPopup(nullptr, true);
  return false;
}

void TRecognitionManager::IgnoreClicks(unsigned long ticks) {
  fIgnoreClicksUntil = GetTicks() + ticks;
}

void TRecognitionManager::SetNextClick(unsigned long clickTime) {
  // The suppression is kept only if it ends 0 to 60 ticks after the click. With an end at 1000, a
  // click at 950 keeps it, while clicks at 1001 or 900 clear it. Comparing first keeps the
  // unsigned subtraction from wrapping.
  if (fIgnoreClicksUntil >= clickTime && fIgnoreClicksUntil - clickTime < kClickWindow) return;
  fIgnoreClicksUntil = 0;
}

void TRecognitionManager::SaveClickView(TView* view) {
  // The older view must be shifted before the newer one is stored, or both fields would name the
  // same view.
  fPreviousClickView = fLastClickView;
  fLastClickView = view;
}

void TRecognitionManager::RemoveClickView(TView* view) {
  // Both fields are tested, since two clicks in a row on one view put it in both. A view has to be
  // removed here before it goes away, or a dangling pointer stays behind.
  if (fPreviousClickView == view) fPreviousClickView = nullptr;
  if (fLastClickView == view) fLastClickView = nullptr;
}

// Sets the current state aside and leaves the manager with a cleared one. The result belongs to
// the caller until RestoreRecognitionState frees it. A null result means nothing was changed.
RecognitionState* TRecognitionManager::SaveRecognitionState(unsigned char* failed) {
  *failed = 0;
  auto* state = static_cast<RecognitionState*>(std::malloc(sizeof(RecognitionState)));
  if (state == nullptr) {
    *failed = 1;
    return nullptr;
  }
  state->spare = fSpare;
  state->ignoreClicksUntil = fIgnoreClicksUntil;
  state->lastUnit = fLastUnit;
  state->clickSwallowed = fClickSwallowed;
  unsigned char centralFailed = 0;
  unsigned char controllerFailed = 0;
  state->strokeCentral = gStrokeCentral.SaveRecognitionState(&centralFailed);
  state->controller =
      gController != nullptr ? ::SaveRecognitionState(gController, &controllerFailed) : nullptr;
  // A partial failure still answers a state, and the fields below are cleared all the same, so the
  // caller needs to restore it to get them back.
  if (centralFailed != 0 || controllerFailed != 0) *failed = 1;
  fIgnoreClicksUntil = 0;
  fLastUnit = 0;
  fClickSwallowed = 0;
  // The click views are not part of the saved state: they are forgotten here and again on
  // restoring.
  fPreviousClickView = fLastClickView = nullptr;
  PurgeAreaCache();
  return state;
}

void TRecognitionManager::RestoreRecognitionState(RecognitionState* state) {
  // A null state, as a failed save gives, restores nothing and only purges the area cache.
  if (state != nullptr) {
    fSpare = state->spare;
    fIgnoreClicksUntil = state->ignoreClicksUntil;
    fLastUnit = state->lastUnit;
    fClickSwallowed = state->clickSwallowed;
    gStrokeCentral.RestoreRecognitionState(state->strokeCentral);
    if (gController != nullptr) ::RestoreRecognitionState(gController, state->controller);
    fPreviousClickView = fLastClickView = nullptr;
    std::free(state);
  }
  PurgeAreaCache();
}

unsigned long TRecognitionManager::GetCommand(unsigned long type) {
  TRecognizer* recognizer = fRecognizers != nullptr ? fRecognizers->FindRecognizer(type) : nullptr;
  return recognizer != nullptr ? recognizer->Command() : 0;
}

unsigned long TRecognitionManager::DoIndexedLearning(unsigned long type, const RefVar& data,
                                                     unsigned long index) {
  // The type is answered whether or not anything was learned, so the result tells nothing about
  // success.
  if (ISNIL(data.Get())) return type;
  if (TRecognizer* recognizer = fRecognizers != nullptr ? fRecognizers->FindRecognizer(type) : nullptr)
    recognizer->DoLearning(data, static_cast<long>(index));
  return type;
}

// Puts the current word recognizer to sleep and wakes the one with this id. The current one is
// retired even when the new id is 0 or not in the list; then no recognizer is awake and the answer
// is false.
bool SetWordRecognizer(unsigned long id) {
  TRecognizerList* list = gRecognition.fRecognizers;
  TRecognizer* next = list != nullptr ? list->FindRecognizer(id) : nullptr;
  if (TRecognizer* current = list != nullptr && gWordID != 0 ? list->FindRecognizer(gWordID) : nullptr) {
    // The same set of possible services is passed with 0 to turn them all off, and below with
    // itself to turn them all on. Services go off before Sleep and on before WakeUp.
    current->InitServices(current->ServicesPossible(), 0);
    current->Sleep();
    gWordID = 0;
  }
  if (next == nullptr || id == 0) {
    PurgeAreaCache();
    return false;
  }
  next->InitServices(next->ServicesPossible(), next->ServicesPossible());
  gWordID = id;
  next->WakeUp();
  PurgeAreaCache();
  return true;
}

unsigned long GetIDFromRef(const RefVar& ref) {
  // Length counts bytes, so this accepts exactly four characters and their terminator. The first
  // character lands in the top byte: "WREC" gives 0x57524543. Other values give 0, which callers
  // read as no recognizer.
  if (!IsString(ref) || Length(ref) != 5 * static_cast<long>(sizeof(UniChar))) return 0;
  const UniChar* c = GetCString(ref);
  return static_cast<unsigned long>(c[0]) << 24 | static_cast<unsigned long>(c[1]) << 16 |
         static_cast<unsigned long>(c[2] & 255) << 8 | static_cast<unsigned long>(c[3]);
}

Ref FUseWRec(const RefVar&, const RefVar& id) {
  if (!IsString(id)) return NILREF;
  unsigned long code = GetIDFromRef(id);
  if (code != 0) {
    // Asking for the recognizer already in use succeeds without putting it to sleep and waking it
    // again.
    if (code == gWordID) return TRUEREF;
    return SetWordRecognizer(code) ? TRUEREF : NILREF;
  }
  // A string that is no four-character id switches word recognition off. The answer is true if it
  // was off already and NIL if a recognizer had to be retired.
  if (gWordID == 0) return TRUEREF;
  SetWordRecognizer(0);
  return NILREF;
}

long GetDefaultedPreference(const RefVar& symbol, long defaultValue) {
  Ref value = GetPreference(symbol);
  if (NOTNIL(value)) {
    // A preference that is set but is not an integer raises the integer error; the default
    // replaces only a missing one.
    if (!ISINT(value)) _RINTError(value);
    return static_cast<long>(RINT(value));
  }
  RefVar configuration(UserConfigurationFrame());
  if (IsFrame(configuration)) {
    // The default is also written to the user configuration, so the next reading finds it there.
    // EntryChange follows only when the configuration is a valid soup entry.
    SetFrameSlot(configuration, symbol, RefVar(MAKEINT(defaultValue)));
    if (EntryValid(configuration)) EntryChange(configuration);
  }
  return defaultValue;
}

void SetUpTessaly(unsigned long selection) {
  // This function and SetUpQuillmark test opposite conditions, so calling both with one selection
  // runs exactly one of them.
  if (selection != 2) return;
  RefVar word(MakeString("WREC"));
  // The answer is ignored: the preference below names WREC even if that recognizer isn't
  // installed.
  FUseWRec(RefVar(NILREF), word);
  SetPreference(RefVar(Intern("currentwordrecognizer")), word);
  SetPreference(RefVar(Intern("lineAtATime")), RefVar(NILREF));
  Ref fragmentation = GetPreference(RefVar(Intern("dofragmentation")));
  if (fragmentation == Intern("default")) {
    // The host's processor is always fast enough for fragmentation.
    fragmentation = TRUEREF;
  }
  FragmentLigatures = NOTNIL(fragmentation) ? 1 : 0;
  if (gRootView == nullptr) return;
  // A ROM without the user choices, or with levels missing, gets empty frames in their place.
  Ref romChoices = RecROMObject(kROMIndex_recognizeruserchoices);
  RefVar choices(IsFrame(romChoices) ? Clone(RefVar(romChoices)) : AllocateFrame());
  // Each level is cloned and stored in its cloned parent before the next is changed, so the new
  // text choices go into copies and the ROM's frames stay as they are.
  RefVar recognizers(ClonedFrameSlot(choices, "recognizers"));
  SetFrameSlot(choices, RefVar(Intern("recognizers")), recognizers);
  RefVar text(ClonedFrameSlot(recognizers, "text"));
  SetFrameSlot(recognizers, RefVar(Intern("text")), text);
  SetFrameSlot(text, RefVar(Intern("choices")), RefVar(RecROMObject(kROMIndex_tessalychoices)));
  gRootView->SetContextSlot(RefVar(Intern("_recognizerUserChoices")), choices);
}

void SetUpQuillmark(unsigned long selection) {
  if (selection == 2) return;
  RefVar word(MakeString("XRWR"));
  FUseWRec(RefVar(NILREF), word);
  SetPreference(RefVar(Intern("currentwordrecognizer")), word);
  SetPreference(RefVar(Intern("lineAtATime")), RefVar(TRUEREF));
  // Puts the ROM's own choices in the slot, replacing the altered copy that a selection of 2 would
  // have stored there.
  if (gRootView != nullptr)
    gRootView->SetContextSlot(RefVar(Intern("_recognizerUserChoices")),
                              RefVar(RecROMObject(kROMIndex_recognizeruserchoices)));
}

// Reads the preferences into the globals that recognition uses, filling in defaults on the way. It
// may run again whenever preferences change, and answers NIL each time.
Ref FReadCursiveOptions(const RefVar&) {
  gLetterSetSelection =
      static_cast<unsigned long>(GetDefaultedPreference(RefVar(Intern("letterSetSelection")), 2));
  SetUpTessaly(gLetterSetSelection);
  SetUpQuillmark(gLetterSetSelection);
  if (gSetUpHostEngineHook != nullptr) gSetUpHostEngineHook();
  auto timeout =
      static_cast<unsigned long>(GetDefaultedPreference(RefVar(Intern("timeoutCursiveOption")), 40));
  // Only the value in use is held to 15 to 60; the stored preference keeps what it had. A negative
  // preference becomes a huge unsigned number and so ends up as 60.
  if (timeout < 15) timeout = 15;
  if (timeout > 60) timeout = 60;
  gRecognitionTimeout = timeout;
  if (gController != nullptr) SetDomainDelays(gController, timeout);
  // Half of the timeout above 15 is added to 15: 15 gives 15, 40 gives 27 and 60 gives 37.
  gDoubleTapInterval = static_cast<long>(((timeout - 15) >> 1) + 15);
  // The scale is reversed, so a higher option gives a smaller spacing; the default of 4 gives 5.
  gRecognitionLetterSpacing = 9 - GetDefaultedPreference(RefVar(Intern("letterSpaceCursiveOption")), 4);
  RefVar configuration(UserConfigurationFrame());
  // The mask starts from 0xC00 and is computed with the configuration's allow slots ignored. It is
  // stored back into the same frame it was computed from.
  if (IsFrame(configuration))
    SetFrameSlot(configuration, RefVar(Intern("inputmask")),
                 RefVar(MAKEINT(static_cast<long>(BuildInputMask(configuration, 0xC00, true)))));
  gEnabledLanguage = ISNIL(GetLocaleSlot(RefVar(Intern("enabledlanguage")))) ? 1 : 8;
  if (gReadDictPrefsHook != nullptr) gReadDictPrefsHook();
  gSaveWordTrainingData = NOTNIL(GetPreference(RefVar(Intern("learningEnabledOption"))));
  gUseBigTrainingData = NOTNIL(GetPreference(RefVar(Intern("bigLearningEnabled"))));
  PurgeAreaCache();
  return NILREF;
}

// Gives C++ callers the script function without having to supply a view of self.
Ref ReadDomainOptions() {
  return FReadCursiveOptions(RefVar(NILREF));
}
