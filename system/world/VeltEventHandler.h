// The system event handler: every event of class 'velt' and id 'idle' on the main world's port, acted
// on by the code in its third word; its idle procedure runs the application's idle passes and due
// delayed actions; and the functions that keep its idle timer armed for the next moment something is
// due. The alarm, event-pause, abort and busy-box script functions live here too.
#pragma once

#include "kernel/Events.h"
#include "kernel/UserTime.h"
#include "objects/Ref.h"

class RefVar;

class TUMsgToken;

// The header of every system world event: class, id, then the code.
class TVeltWorldEvent : public TAEvent {
 public:
  TVeltWorldEvent();
  explicit TVeltWorldEvent(unsigned long code);
  unsigned long fCode = 0;
};

// A 'draw' event: the rectangle to redraw.
class TVeltRedrawEvent : public TVeltWorldEvent {
 public:
  TVeltRedrawEvent();
  short fTop = 0, fLeft = 0, fBottom = 0, fRight = 0;
};

class TVeltEventHandler : public TAEventHandler {
 public:
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void AECompletionProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override {}
  void IdleProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;

  // Re-arms the idle timer for the earlier of `ticks` sixtieths of a second from now (when not 0) and
  // the application's next due time; stops it when nothing is due.
  void SetWakeupTime(unsigned long ticks);
};

// Hears the inker's progress messages (class 'velt', id 'inkr': a stroke begun, classified while it is
// written, or ended) and makes the views idle at once. A world with nothing due sleeps; without this a
// pen put down would wait for whatever woke the world next, and its strokes with it.
class TInkerProgressHandler : public TAEventHandler {
 public:
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void AECompletionProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override {}
};

// Activity times.
extern TTime gLastWakeupTime;
extern TTime gLastIOEvent;
extern TTime gLastPenupTime;
extern bool gGoingToSleep;

void ArmIdleTimer(TVeltEventHandler* handler, bool soon);
void ArmDelayedActionIdle();
void CheckForDeferredActions();
void RunDelayedActionProcs();
void HandleRedrawEvent(TAEvent* event);
void HandleAlarmEvent(TAEvent* event);
// The running world's handler, or null outside the system world.
TVeltEventHandler* RunningVeltEventHandler();

Ref FSetSysAlarm(const RefVar& receiver, const RefVar& time, const RefVar& function, const RefVar& args);
Ref FEventPause(const RefVar& receiver, const RefVar& reset);
Ref FSendAbort(const RefVar& receiver);
Ref FBusyBoxControl(const RefVar& receiver, const RefVar& command);
