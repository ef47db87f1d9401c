// The system event handler and its idling. Every dispatch and every idle runs under one exception
// frame (`VeltDispatchFrame`): an exception is reported, idling re-armed at once, and the world goes on;
// the temporary reference handles are cleared on every path. The tail of every event lets the
// application run and re-arms the idle timer for the next due time.
#include "system/world/VeltEventHandler.h"

#include <cstring>

#include "base/Exceptions.h"
#include "cards-sound/cardservices/CardEvents.h"
#include "graphics/GrafPorts.h"
#include "graphics/ScreenBridge.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/TimeNatives.h"
#include "kernel/AppWorld.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/REPOutput.h"
#include "objects/RefHandles.h"
#include "recognition/framework/RecObjects.h"
#include "recognition/framework/StrokeCentral.h"
#include "system/PowerManager.h"
#include "system/world/Notebook.h"
#include "system/world/RunScriptEvents.h"
#include "system/world/StorageCards.h"
#include "system/world/VeltWorld.h"
#include "system/world/WorldErrors.h"
#include "views/classes/KeyEvents.h"
#include "views/core/Application.h"
#include "views/core/PenInput.h"
#include "views/core/RootView.h"

TTime gLastWakeupTime;
TTime gLastIOEvent;
TTime gLastPenupTime;
// True while the GotoSleep script runs, so a power event handled during that time does not start
// the script again.
bool gGoingToSleep = false;

namespace {

constexpr int64_t kOneSecondUnits = static_cast<int64_t>(kSeconds);

// Milliseconds from now to t, at least 1.
unsigned long MillisecondsUntil(TTime t) {
  int64_t units = t.Value() - GetGlobalTime().Value();
  // The division drops fractions, and a time already past gives a negative count; the next line
  // lifts both cases to 1. The upper limit of 0x7FFFFFFF milliseconds is about 24.8 days.
  int64_t ms = units / static_cast<int64_t>(kMilliseconds);
  if (ms < 2) return 1;
  if (ms > 0x7FFFFFFF) return 0x7FFFFFFF;
  return static_cast<unsigned long>(ms);
}

// A zero time means that no idle is wanted, and it is also the answer without an application.
// ArmFor and SetWakeupTime rely on that meaning.
TTime ApplicationNextIdleTime() {
  return gApplication != nullptr ? gApplication->nextIdleTime : TTime();
}

// Takes the application's delayed actions into account on top of `start`. Called with a zero time
// it tells whether any action is waiting: the answer is then zero only if none is.
TTime NextDueTime(TTime start) {
  return gApplication != nullptr ? gApplication->NextDelayedActionTime(start) : start;
}

// Turns an absolute time into the relative delay of the idle timer; a zero time stops the timer,
// as nothing is due.
void ArmFor(TVeltEventHandler* handler, TTime t) {
  if (handler == nullptr) return;
  if (t.Value() == 0) {
    handler->StopIdle();
  } else {
    handler->ResetIdle(MillisecondsUntil(t), kMilliseconds);
  }
}

// A preference used when it is an integer, else the default.
long IntegerPreference(const char* name, long fallback) {
  RefVar tag(Intern(name));
  Ref value = GetPreference(tag);
  return ISINT(value) ? RINT(value) : fallback;
}

// The global function of that name called with the arguments, when it exists.
void CallGlobalIfDefined(const char* name, const RefVar& args) {
  RefVar symbol(Intern(name));
  RefVar functions(gFunctionFrame);
  // With no function frame yet, or no function of that name, the call quietly does nothing, so
  // system events may arrive before scripts have defined their handlers.
  if (!IsFrame(functions)) return;
  RefVar function(GetFrameSlotRef(functions.Get(), symbol.Get()));
  if (ISNIL(function)) return;
  DoBlock(function, args);
}

void RunRootScript(const char* name) {
  if (gRootView == nullptr) return;
  RefVar message(Intern(name));
  gRootView->RunScript(message, RefVar(NILREF), true);
}

void ApplicationRun() {
  if (gApplication != nullptr) gApplication->Run();
}

// The embedding host hears when no delayed action is waiting any more.
void TellTheHostWhenNothingIsDue() {
  if (gVeltHostServices.worldIdle != nullptr && NextDueTime(TTime()).Value() == 0)
    gVeltHostServices.worldIdle();
}

// The application runs first because that can change its idle time or leave new delayed actions;
// the timer is then set from the result.
void EventTail(TVeltEventHandler* handler) {
  ApplicationRun();
  ArmFor(handler, NextDueTime(ApplicationNextIdleTime()));
  TellTheHostWhenNothingIsDue();
}

// Carries a call's arguments through the untyped context of VeltDispatchFrame, whose body is a
// plain function pointer and cannot capture. It lives on the caller's stack, which is enough
// because the body runs before the frame returns.
struct SWorldEventCall {
  TVeltWorld* world;
  TVeltEventHandler* handler;
  unsigned long type;
  TUMsgToken* token;
  unsigned long* size;
  TAEvent* event;
  long result;
};

}  // namespace

TVeltWorldEvent::TVeltWorldEvent() {
  // FSetSysAlarm puts this same ID into alarm events, so it is fCode that tells the kinds of event
  // apart in AEHandlerProc.
  fEventID = kVeltIdleId;
}

TVeltWorldEvent::TVeltWorldEvent(unsigned long code) : TVeltWorldEvent() {
  fCode = code;
}

TVeltRedrawEvent::TVeltRedrawEvent() : TVeltWorldEvent(kVeltEventRedraw) {}

// Prefers the world of the running fork. If that is not a TVeltWorld the global one is used, and
// the answer may be null, which ArmFor and ArmIdleTimer accept.
TVeltEventHandler* RunningVeltEventHandler() {
  auto* world = dynamic_cast<TVeltWorld*>(GetForkWorld());
  if (world != nullptr) return world->GetEventHandler();
  return gVeltWorld != nullptr ? gVeltWorld->GetEventHandler() : nullptr;
}

// Runs the body and then the delayed actions that are due. An exception in the body skips those
// actions; the idle armed in the handler below comes through this frame again and gives them their
// turn. The result is 0 even then, so a failed script does not look like a failed dispatch.
long VeltDispatchFrame(TVeltEventHandler* handler, bool releaseScreenLock, void (*body)(void*),
                       void* context) {
  GrafPort* remembered = GetCurrentPort();
  SetPort(&gGrafPort);
  long result = 0;
  TExceptionHandler frame;
  Exception* caught = frame.Run([&] {
    SetActionDescription(kActionDescriptionDispatch);
    BusyBoxSend(kBusyBoxDispatchBegins);
    body(context);
    RunDelayedActionProcs();
    if (releaseScreenLock) ReleaseScreenLock();
  });
  if (caught != nullptr) {
    // Reporting has a handler of its own: an exception thrown while reporting must not keep the
    // timer from being armed or the port from being restored.
    TExceptionHandler reporting;
    reporting.Run([&] {
      ExceptionNotify(caught);
      if (gREPout != nullptr) gREPout->ExceptionNotify(caught);
    });
    ArmIdleTimer(handler, true);
    result = 0;
  }
  BusyBoxSend(kBusyBoxDispatchEnds);
  if (remembered != nullptr) SetPort(remembered);
  ClearRefHandles();
  return result;
}

long TVeltWorld::AEDispatch(unsigned long type, TUMsgToken* token, unsigned long* size, TAEvent* event) {
  SWorldEventCall call{this, fEventHandler, type, token, size, event, 0};
  long result = VeltDispatchFrame(
      fEventHandler, true,
      [](void* context) {
        auto* c = static_cast<SWorldEventCall*>(context);
        // The qualified name reaches the base class; a plain call would enter this method again.
        c->result = c->world->TAppWorld::AEDispatch(c->type, c->token, c->size, c->event);
      },
      &call);
  // An error code of the base class is passed on. If it threw, call.result still holds its initial
  // 0.
  return call.result != 0 && result == 0 ? call.result : result;
}

void TVeltEventHandler::IdleProc(TUMsgToken* token, unsigned long* size, TAEvent* event) {
  SWorldEventCall call{nullptr, this, 0, token, size, event, 0};
  // The same frame runs the due delayed actions after the handler, which is how arming the idle
  // timer gets them done.
  VeltDispatchFrame(
      this, false,
      [](void* context) {
        auto* c = static_cast<SWorldEventCall*>(context);
        // The idle event's code word: an idle timer's event carries the timer there, so a copy with
        // the code set is handed on.
        TVeltWorldEvent idle(kVeltEventIdle);
        // The size is that of the local copy, so the size test in AEHandlerProc passes and it
        // finds the idle code.
        unsigned long idleSize = sizeof(idle);
        c->handler->AEHandlerProc(c->token, &idleSize, &idle);
      },
      &call);
}

// Events pass through three stages: the switch does the work or sets a flag, the sender gets its
// reply, and then come the slow jobs and EventTail. Keyboard events leave early, having done all
// three themselves.
void TVeltEventHandler::AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) {
  auto* velt = static_cast<TVeltWorldEvent*>(event);
  // An event too short to hold a code word is read as code 0 instead of reading past its end.
  // Cases that need a larger event test its size again.
  const unsigned long code = *size >= sizeof(TVeltWorldEvent) ? velt->fCode : 0;
  bool sleepAfterReply = false;
  bool storeAfterReply = false;
  switch (code) {
    case kVeltEventAlarm:
      HandleAlarmEvent(event);
      break;
    case kVeltEventBadBattery:
      CallGlobalIfDefined("BadBatteryAlert", RefVar(AllocateArray(NILREF, 0)));
      break;
    case kVeltEventBacklight:
    case kVeltEventExtern:
      // Moving gTickleTime to now restarts the pause that FEventPause measures, so this counts as
      // activity.
      gTickleTime = GetGlobalTime();
      break;
    case kVeltEventNewCard:
      if (*size >= sizeof(TNewCardEvent)) HandleNewCard(*reinterpret_cast<TNewCardEvent*>(event));
      break;
    case kVeltEventBadAdapter:
      CallGlobalIfDefined("BadAdapterAlert", RefVar(AllocateArray(NILREF, 0)));
      break;
    case kVeltEventRedraw:
      HandleRedrawEvent(event);
      break;
    case kVeltEventInterConnect:
      if (*size >= sizeof(TInterConnectEvent)) HandleInterConnect(static_cast<TInterConnectEvent*>(event));
      break;
    case kVeltEventIdle:
      break;
    case kVeltEventInfrared:
      RunRootScript("IRConnectRequest");
      break;
    case kVeltEventKeyboard: {
      if (*size < sizeof(KeyboardEvent)) break;
      auto* incoming = reinterpret_cast<KeyboardEvent*>(event);
      // The reply is written over the incoming event, so the key must be copied first;
      // HandleKeyEvent works on the copy. Repeat frequency, threshold and command-key threshold go
      // back in fType, fWord and fKeyCount.
      KeyboardEvent copy = *incoming;
      incoming->fKind = kKeyRepeatReplyKind;
      incoming->fType = IntegerPreference("keyRepeatFrequency", kDefaultKeyRepeatFrequency);
      incoming->fWord = IntegerPreference("keyRepeatThreshold", kDefaultKeyRepeatThreshold);
      incoming->fData = kKeyRepeatFixedValue;
      incoming->fKeyCount = IntegerPreference("cmdKeyRepeatThreshold", kDefaultCmdKeyRepeatThreshold);
      SetReply(*size, event);
      if (token != nullptr && token->GetReplyId() != 0) ReplyImmed();
      HandleKeyEvent(&copy);
      EventTail(this);
      // Returning here keeps the common ending from setting and sending the reply a second time.
      return;
    }
    case kVeltEventPowerChange:
      CallGlobalIfDefined("CallPowerStatusChangeFns", RefVar(AllocateArray(NILREF, 0)));
      break;
    case kVeltEventStoreRemoved:
      StorageCardRemoved(event);
      break;
    case kVeltEventPackage:
      if (*size >= sizeof(TSCPEvent)) HandleSCPEvent(static_cast<TSCPEvent*>(event));
      break;
    case kVeltEventRunScript:
      if (*size >= sizeof(TRunScriptEvent)) HandleRunScriptEvent(static_cast<TRunScriptEvent*>(event));
      gTickleTime = GetGlobalTime();
      break;
    case kVeltEventExternal:
      if (*size >= sizeof(TExternalVeltEvent))
        HandleExternalVeltEvent(static_cast<TExternalVeltEvent*>(event));
      break;
    case kVeltEventPower:
      // Sleeping and mounting a store are only noted in the switch and done after the reply, so
      // the sender does not wait for the scripts or the user.
      sleepAfterReply = true;
      break;
    case kVeltEventStoreInserted:
      storeAfterReply = true;
      break;
    default:
      break;
  }
  // For an idle, `event` is the local copy made by IdleProc, so there is no sender's event to fill
  // in.
  if (code != kVeltEventIdle) SetReply(*size, event);
  if (token != nullptr && token->GetReplyId() != 0) ReplyImmed();
  // A power event within one second of the last wakeup is ignored; otherwise the press that woke
  // the machine could send it back to sleep.
  if (sleepAfterReply && !gGoingToSleep &&
      GetGlobalTime().Value() - gLastWakeupTime.Value() > kOneSecondUnits) {
    gGoingToSleep = true;
    TExceptionHandler sleeping;
    // The exception is held back just long enough to clear gGoingToSleep; left set, it would block
    // every later sleep. PassOn then hands it to VeltDispatchFrame, which arms the idle timer in
    // place of the skipped EventTail.
    Exception* caught = sleeping.Run([] { RunRootScript("GotoSleep"); });
    gGoingToSleep = false;
    if (caught != nullptr) sleeping.PassOn();
  }
  if (storeAfterReply) StorageCardInserted(event);
  EventTail(this);
}

void TInkerProgressHandler::AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent*) {
  // Once idling, stroke central keeps the views idling while pen input is on its way.
  ArmIdleTimer(RunningVeltEventHandler(), true);
}

// Arms the timer for the earliest of the application's idle time, its delayed actions and the
// given ticks from now; 0 ticks adds no time of its own. With an idle due in five seconds, 60
// ticks bring the wakeup forward to one second.
void TVeltEventHandler::SetWakeupTime(unsigned long ticks) {
  TTime t = ApplicationNextIdleTime();
  if (ticks != 0) {
    TTime w = TTime::FromValue(GetGlobalTime().Value() + static_cast<int64_t>(ticks) * kClockUnitsPerTick);
    if (t.Value() == 0 || w < t) t = w;  // zero is no idle time, not the earliest
  }
  ArmFor(this, NextDueTime(t));
}

// Sets the ordinary wakeup first and then, if `soon`, shortens it to the minimum delay.
void ArmIdleTimer(TVeltEventHandler* handler, bool soon) {
  if (handler == nullptr) return;
  handler->SetWakeupTime(0);
  if (!soon) return;
  TTime s = TTime::FromValue(GetGlobalTime().Value() + 1);
  TTime n = NextDueTime(ApplicationNextIdleTime());
  // Something due no later than one clock unit from now already has the shortest delay from
  // SetWakeupTime, so the timer is left alone. A zero n means nothing is due and must not count as
  // early.
  if (n.Value() != 0 && !(s < n)) return;
  handler->ResetIdle(MillisecondsUntil(s), kMilliseconds);
}

void ArmDelayedActionIdle() {
  ArmFor(RunningVeltEventHandler(), NextDueTime(ApplicationNextIdleTime()));
}

// Runs nothing itself: the deferred actions follow in the idle that this brings on.
void CheckForDeferredActions() {
  ArmIdleTimer(RunningVeltEventHandler(), true);
}

// Runs due actions one by one up to a fixed number, so actions that keep queueing new ones cannot
// hold up events for ever.
void RunDelayedActionProcs() {
  if (gApplication == nullptr) return;
  bool ranTenth = false;
  for (long k = 0; k < kMaxDelayedActionsPerCall; ++k) {
    if (!gVeltIsAliveAndWell) break;
    long ran = gApplication->RunNextDelayedAction();
    if (ran == 0) {
      // With nothing run, the timer needs no change, so the re-arming below is skipped.
      if (k == 0) return;
      break;
    }
    if (k == kMaxDelayedActionsPerCall - 1) {
      ranTenth = true;
      break;
    }
    // The views are brought up to date between actions, so the next one starts from a drawn
    // screen.
    if (gRootView != nullptr) gRootView->Update();
    gApplication->Idle();
  }
  // Each action but the tenth was followed by an idle pass, so the application's next idle time says
  // what they left for the views; after the tenth more actions may be due at once.
  ArmIdleTimer(RunningVeltEventHandler(), ranTenth);
  // The last action may have been the last thing due: no later idle would tell the host.
  TellTheHostWhenNothingIsDue();
}

void HandleRedrawEvent(TAEvent* event) {
  if (gRootView == nullptr) return;
  auto* redraw = static_cast<TVeltRedrawEvent*>(event);
  Rect area{redraw->fTop, redraw->fLeft, redraw->fBottom, redraw->fRight};
  gRootView->InvalidateRect(area, nullptr);
  gRootView->Update();
}

void HandleAlarmEvent(TAEvent* event) {
  auto* alarm = static_cast<TVeltAlarmEvent*>(event);
  if (alarm->fFunction == nullptr) return;
  // Both objects are copied out of the event's handles before the call, so a function that sets
  // the next alarm can overwrite the handles without disturbing the one running.
  RefVar function(alarm->fFunction->ref);
  RefVar args(alarm->fArguments != nullptr ? alarm->fArguments->ref : NILREF);
  if (ISNIL(function)) return;
  // Arguments that are not an array, NIL included, become an empty one, and the function is called
  // without arguments.
  if (!IsArray(args)) args = AllocateArray(NILREF, 0);
  DoBlock(function, args);
}

// ----- Script functions -----

Ref FSetSysAlarm(const RefVar& receiver, const RefVar& time, const RefVar& function, const RefVar& args) {
  // There is one alarm under this name, and it is cleared before anything else. A NIL time
  // therefore just cancels, and a time of the wrong type has already lost the old alarm when
  // _RINTError is reached.
  TURealTimeAlarm::ClearAlarm(VeltAlarmName);
  if (ISNIL(time.Get())) return NILREF;
  if (!ISINT(time.Get())) _RINTError(time.Get());
  long scriptSeconds = RINT(time.Get());
  // The script's time is local, so the zone offset is taken off to reach the clock's own time.
  // Widening first makes the subtraction a signed one.
  int64_t seconds =
      static_cast<int64_t>(ClockSecondsFromScriptSeconds(scriptSeconds)) - RealClockZoneOffset();
  auto* notebook = dynamic_cast<TNotebook*>(gApplication);
  if (notebook == nullptr || gVeltWorld == nullptr) return NILREF;
  TVeltAlarmEvent* alarm = notebook->AlarmEvent();
  // Class, ID and code together route the event to this world and there to the alarm case of
  // AEHandlerProc, which reads function and arguments back through the handles filled below.
  alarm->fEventClass = kVeltWorldName;
  alarm->fEventID = kVeltIdleId;
  alarm->fCode = kVeltEventAlarm;
  alarm->fArguments->ref = args.Get();
  alarm->fFunction->ref = function.Get();
  TTime when(static_cast<unsigned long>(seconds), kSeconds);
  TUSharedMemMsg* message = gVeltWorld->GetAlarmMessage();
  TURealTimeAlarm::SetAlarm(VeltAlarmName, when, gVeltPort, message != nullptr ? message->GetId() : 0, alarm,
                            kAlarmEventSize, 1);
  return NILREF;
}

// Answers the whole seconds since the latest sign of activity. While the ioBusy variable is set,
// the present moment counts as activity; an argument other than NIL restarts the count and answers
// 0.
Ref FEventPause(const RefVar& receiver, const RefVar& reset) {
  TTime now = GetGlobalTime();
  RefVar ioBusy(Intern("ioBusy"));
  if (IsFrame(RefVar(gVarFrame)) && NOTNIL(GetFrameSlotRef(gVarFrame, ioBusy.Get()))) gLastIOEvent = now;
  if (NOTNIL(reset.Get())) {
    gTickleTime = now;
    return MAKEINT(0);
  }
  if (gStrokeCentral.fLastUpTime != 0) {
    // The pen's time is kept in ticks and is converted in whole seconds: 125 ticks since the pen
    // went up put gLastPenupTime 2 seconds before now.
    long ticks = static_cast<long>(GetTicks()) - gStrokeCentral.fLastUpTime;
    gLastPenupTime = TTime::FromValue(now.Value() - static_cast<int64_t>(ticks / 60) * kOneSecondUnits);
  }
  TTime reference = gLastIOEvent;
  // The latest of the four times wins: with the pen up 40 seconds ago and gTickleTime 12 seconds
  // ago, the answer is 12 at most.
  for (const TTime& t : {gLastPenupTime, gLastWakeupTime, gTickleTime})
    if (reference < t) reference = t;
  int64_t seconds = (now.Value() - reference.Value()) / kOneSecondUnits;
  return MAKEINT(static_cast<long>(seconds));
}

Ref FSendAbort(const RefVar& receiver) {
  return NILREF;
}

Ref FBusyBoxControl(const RefVar& receiver, const RefVar& command) {
  if (!ISINT(command.Get())) return NILREF;
  long n = RINT(command.Get());
  // Only -2 to 2 are passed on, shifted by kBusyBoxScriptBase; other integers are ignored without
  // an error.
  if (n >= -2 && n <= 2) BusyBoxSend(n + kBusyBoxScriptBase);
  return NILREF;
}

void RegisterAlarmNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FSetSysAlarm", FSetSysAlarm, 3},
      {"FEventPause", FEventPause, 1},
      {"SendAbort", FSendAbort, 0},
  };
  RegisterNativeFunctions<kNatives>();
}

void RegisterBusyBoxNatives() {
  RegisterNativeFunction("FBusyBoxControl", FBusyBoxControl, 1);
}
