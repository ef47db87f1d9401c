// The application responder: every command is delivered through it; it keeps the undo history as
// groups of undo commands, runs script actions put off to later (delayed and deferred actions), and
// keeps the time at which idle processing is next wanted. There is one, `gApplication`, made by the
// view system's start-up (or by the system world before it).
#pragma once

#include "graphics/GraphicsErrors.h"
#include "kernel/UserTime.h"
#include "objects/Objects.h"
#include "views/core/Views.h"

constexpr long kApplicationClass = 67;
// The error reported when a command finds no responder, or an undo finds nothing that succeeded.
constexpr long kErrNoResponder = -8003;
constexpr long kErrorNotifyLevel = 3;

class TApplication : public TResponder {
 public:
  TApplication();
  ~TApplication() override;
  long ClassID() const override { return kApplicationClass; }
  bool DerivedFrom(long classID) const override {
    return classID == kApplicationClass || TResponder::DerivedFrom(classID);
  }
  bool DoCommand(const RefVar& command) override;
  virtual void Constructor();
  virtual void Run() {}
  virtual void Idle();
  virtual void Quit() {}
  virtual void InitToolbox() {}

  long DispatchCommand(const RefVar& command);
  void PostUndoCommand(const RefVar& command);
  void PostUndoCommand(unsigned long id, TResponder* responder, long parameter);
  void Undo();
  void ClearUndo();
  Ref GetUndoState();
  Ref GetUndoStack(long which);
  void AddDelayedAction(const RefVar& receiver, const RefVar& function, const RefVar& args,
                        const RefVar& delay);
  long RunNextDelayedAction();
  TTime NextDelayedActionTime(TTime start);
  void UpdateNextIdleTime(TTime t);

  // Fields, in order.
  TTime nextIdleTime;
  RefStruct undoStack;
  RefStruct previousUndoStack;
  bool newUndoGroup = false;
  bool redoNext = false;
  RefStruct delayedActions;
  // The flag word that command 112 sets bit 31 of.
  uint64_t applicationFlags = 0;
};
extern TApplication* gApplication;

// Called after every new delayed action (the system world re-arms its idle timer).
extern void (*gArmDelayedActionIdleProc)();

// Reports an error to the user through the root view's `Notify` script; the application installs it
// as the graphics' `ErrorNotify`.
void ViewErrorNotify(long error, long level);
// The application area of the screen from `displayParams`.
void GetAppAreaBounds(Rect* bounds);
// Posts a run-script undo command for the receiver's view script.
Ref FAddUndoAction(const RefVar& receiver, const RefVar& selector, const RefVar& args);
// Registers the application's script functions, and defines `Undo` and `RunDelayedActions`.
void RegisterApplicationNatives();
