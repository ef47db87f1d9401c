// The recognition manager: the front of recognition for the rest of the system. It makes stroke
// central, the area cache, the controller, the arbiter and the recognizers at start-up, runs
// recognition from the view world's idle time, redraws recognition ink, keeps modal bounds and click
// suppression, sets the whole recognition state aside for nested event loops, and chooses the active
// word recognizer from the user's options.
#pragma once

#include <cstdint>

#include "graphics/Rectangles.h"
#include "kernel/UserTime.h"
#include "objects/Objects.h"
#include "recognition/framework/Domains.h"

class StrokeCentral;
class TArbiter;
class TController;
class TRecognizerList;
class TView;
struct ControllerState;
struct StrokeCentralState;

// What `SaveRecognitionState` sets aside.
struct RecognitionState {
  unsigned long spare;
  unsigned long ignoreClicksUntil;
  uint8_t lastUnit;
  uint8_t clickSwallowed;
  StrokeCentralState* strokeCentral;
  ControllerState* controller;
};

class TRecognitionManager {
 public:
  // Makes stroke central, the area cache, the controller, the arbiter and the recognizers; a manager
  // that already runs is taken down first.
  void Init(unsigned char mode);
  // Takes down what `Init` made: stroke central's strokes, the controller with its units and domains,
  // the arbiter, the root domain, the recognizers and their list, the area cache, the modal bounds and
  // the hooks it installed. The manager is all zero again.
  void Shutdown();
  void InitRecognizers();
  void Idle();
  // When the view world must call `Idle` again.
  TTime NextIdle();
  void Update(Rect& rect);

  // Throws "Can't nest modal bounds" when bounds are already set.
  void EnableModalRecognition(const Rect& rect);
  void DisableModalRecognition();
  bool ModalRecognitionOK(const Rect& box);
  void IgnoreClicks(unsigned long ticks);
  void SetNextClick(unsigned long clickTime);
  void SaveClickView(TView* view);
  void RemoveClickView(TView* view);
  RecognitionState* SaveRecognitionState(unsigned char* failed);
  void RestoreRecognitionState(RecognitionState* state);
  // The command of the recognizer of the type; 0 when none is installed.
  unsigned long GetCommand(unsigned long type);
  unsigned long DoIndexedLearning(unsigned long type, const RefVar& data, unsigned long index);

  uint8_t fMode = 0;
  StrokeCentral* fStrokeCentral = nullptr;
  TController* fController = nullptr;
  TArbiter* fArbiter = nullptr;
  void* fAreaCache = nullptr;
  TRecognizerList* fRecognizers = nullptr;
  unsigned long fIgnoreClicksUntil = 0;
  uint8_t fLastUnit = 0;
  Rect* fModalBounds = nullptr;
  TView* fPreviousClickView = nullptr;
  TView* fLastClickView = nullptr;
  TUnitHandler fUnitHandler = nullptr;
  uint8_t fClickSwallowed = 0;
  unsigned long fSpare = 0;
};

extern TRecognitionManager gRecognition;
TRecognitionManager* Recognition();

// The active word recognizer's ID, 0 for none.
extern unsigned long gWordID;
// The user's recognition options (with the double-tap interval and ligature fragmentation of the
// stroke domains).
extern unsigned long gLetterSetSelection;
extern unsigned long gRecognitionTimeout;
extern unsigned long gEnabledLanguage;
extern bool gSaveWordTrainingData;
extern bool gUseBigTrainingData;

// Switches the active word recognizer off and the one with the ID on; false (and none on) when no
// recognizer has the ID.
bool SetWordRecognizer(unsigned long id);
// The four-character code of a four-character string, else 0.
unsigned long GetIDFromRef(const RefVar& ref);
Ref FUseWRec(const RefVar& rcvr, const RefVar& id);
void InstallWRecRecognizer(TRecognitionManager* manager);
// Installs the shape recognizer with the other recognizers; null until the shape recognizer sets it.
extern void (*gInstallShapeRecognizerHook)(TRecognitionManager* manager);
// Installs the cursive word recognizer with the other recognizers; null until the cursive recognizer
// sets it.
extern void (*gInstallWordRecognizerHook)(TRecognitionManager* manager);
// Opens the system's dictionaries when recognition starts at level 2 or above; null until the
// dictionaries install it.
extern void (*gInitDictionariesHook)();
// Puts the current locale's replacement dictionaries into the dictionary list when the recognition
// options are read; null until the dictionaries install it.
extern void (*gReadDictPrefsHook)();
// The preference as an integer; a missing one is written as the default into the user configuration
// (and its soup entry) and answered.
long GetDefaultedPreference(const RefVar& symbol, long defaultValue);
Ref FReadCursiveOptions(const RefVar& rcvr);
Ref ReadDomainOptions();
void SetUpTessaly(unsigned long selection);
void SetUpQuillmark(unsigned long selection);
// How the host engines choose themselves after the options are read; null until installed.
extern void (*gSetUpHostEngineHook)();
