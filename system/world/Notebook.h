// The booted system world's application object: the notebook (`TNotebook`, and `TARMNotebook` over
// it), whose toolbox start brings up the display parameters, the orientation, the splash screen and
// boot sound, ink and recognition, whose `Run` gives views and recognition their idle passes after
// every event, and which keeps the one system alarm event. Beside it, the functions that tell scripts
// about failures: the action description, action errors and exceptions.
#pragma once

#include "base/Exceptions.h"
#include "objects/RefHandles.h"
#include "system/world/VeltEventHandler.h"
#include "system/world/WorldErrors.h"
#include "views/core/Application.h"
#include "views/core/RootView.h"

constexpr long kNotebookClass = 68;
constexpr long kARMNotebookClass = 70;
// The button bar's thickness in the display parameters of screens other than 320 by 480.
constexpr long kButtonBarThickness = 46;
// The splash screen: the logo leaves this much of the screen's bottom free; up to three text lines,
// the first on a baseline this far above the bottom, each next one a step lower.
constexpr long kSplashLogoSpace = 140;
constexpr long kSplashTextLines = 3;
constexpr long kSplashTextFirstLine = 170;
constexpr long kSplashTextLineStep = 10;

// The system alarm event (56 bytes as delivered): header and code, a word the handler does not read,
// then the arguments, the function and a third handle.
class TVeltAlarmEvent : public TVeltWorldEvent {
 public:
  unsigned long fFourth = 0;
  RefHandle* fArguments = nullptr;
  RefHandle* fFunction = nullptr;
  RefHandle* fThird = nullptr;
};

class TNotebook : public TApplication {
 public:
  TNotebook();
  ~TNotebook() override;
  long ClassID() const override { return kNotebookClass; }
  bool DerivedFrom(long classID) const override {
    return classID == kNotebookClass || TApplication::DerivedFrom(classID);
  }
  void Constructor() override;
  void Run() override;
  void Idle() override;
  void Quit() override;
  void InitToolbox() override;
  virtual bool NeedsIdle();
  virtual bool InitOffscreenBitmaps();

  void InitInker();
  void DrawSplashScreen();
  TVeltAlarmEvent* AlarmEvent() { return &fAlarmEvent; }
  // How many passes the last `Run` made (for tests).
  long LastRunPasses() const { return fLastRunPasses; }

 private:
  TVeltAlarmEvent fAlarmEvent;
  long fLastRunPasses = 0;
};

class TARMNotebook : public TNotebook {
 public:
  long ClassID() const override { return kARMNotebookClass; }
  bool DerivedFrom(long classID) const override {
    return classID == kARMNotebookClass || TNotebook::DerivedFrom(classID);
  }
};

extern RgnHandle gScreenRgn;
extern RgnHandle gWideRgn;

void DrawNotebookSplashScreen(TRootView* root, Rect& area);
void SetActionDescription(long code);
Ref Notify(const RefVar& args);
void ActionErrorNotify(long error, long context);
void ExceptionNotify(Exception* exception);
// The orientation the toolbox start sets: the preference p, except that no preference keeps the
// current one c, and a portrait preference (0 or 2) does not turn a landscape screen (1 or 3).
long NotebookOrientation(long current, Ref preference);
// The display parameters [portrait, landscape, portrait flipped, landscape flipped] of a w by h
// portrait screen of that depth.
Ref MakeAllRawDisplayParams(long width, long height, long depth);
