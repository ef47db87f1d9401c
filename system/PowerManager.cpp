// The power manager world, the power cycle, the power switch's interrupt source and the host and
// script functions that press the switch. Trace lines ("[power] ...") go to standard output while
// VELTOR_TRACE_POWER is set to any value.
#include "system/PowerManager.h"

#include <cstdio>
#include <cstdlib>

#include "graphics/ScreenBridge.h"
#include "interpreter/Functions.h"
#include "kernel/GenericCalls.h"
#include "kernel/KernelHost.h"
#include "kernel/Ports.h"
#include "kernel/RealTimeClock.h"
#include "kernel/Scheduler.h"
#include "kernel/SystemCalls.h"
#include "kernel/UserTasks.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/KernelErrors.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Symbols.h"
#include "recognition/framework/TabletBuffer.h"
#include "stores/flash/InternalFlash.h"

// Carries a press of the power switch or backlight button to the main world, and puts the machine
// to sleep and wakes it. A press waits in gHostPowerPress until the interrupt source sends it to
// the manager's port, where the event handler passes it to DoCommand. DoCommand sends an
// asynchronous request to the port in gVeltPort, and its completion returns through DoReply, where
// a timeout forces the power off. The same handler answers battery requests from the installed
// driver. CyclePower is a separate path that shuts devices down, sleeps and brings them back.
// Presses are held until the manager's port and the interrupt message are both ready.
TPowerManager* gPowerMgr = nullptr;
unsigned long gPowerPort = 0;
std::atomic<unsigned long> gHostPowerPress{0};
unsigned long gVeltPort = 0;

namespace power_manager {
namespace {

// The switch interrupt's event and message: prepared once, sent from interrupt level.
TPowerIdleEvent gPowerInterruptAEvent;
TUAsyncMessage gPowerInterruptAsyncMessage;
// Set only when the message's Init succeeds; both the delivery of presses and the abort after a
// wake depend on it.
bool gPowerInterruptReady = false;

constexpr unsigned long kPowerEventSize = sizeof(TPowerIdleEvent);  // class, id and code
constexpr unsigned long kPowerOnEventSize = sizeof(TPowerEvent);    // with the wake reasons
constexpr unsigned long kDefaultWakeAfter = 1000;                   // milliseconds
constexpr unsigned long kWakeRTCAlarmOnly = kHostWakeRTCAlarm;
constexpr unsigned long kAsyncFlag = 1;

bool TracePower() {
  // The environment is read once, at the first call, so a later change has no effect.
  static const bool on = std::getenv("VELTOR_TRACE_POWER") != nullptr;
  return on;
}

bool PowerSwitchDeadline(Int64* deadline) {
  // A press waits until the manager's port and the message that carries it exist.
  if (gHostPowerPress.load() == 0 || gPowerPort == 0 || !gPowerInterruptReady) return false;
  // The deadline is the present time, which makes a waiting press due at once.
  GetClock(deadline);
  return true;
}

void PowerSwitchDeliver() {
  // Reading and clearing in one atomic step means that a press stored meanwhile by a host thread
  // is neither lost nor delivered twice.
  unsigned long code = gHostPowerPress.exchange(0);
  if (code != 0) SendPowerSwitchEvent(code);
}

// The machine sleeps in the FIQ-atomic section until a reason other than the real-time clock's alarm
// wakes it, or that alarm is due; answers the reasons.
unsigned long SleepUntilWoken() {
  unsigned long wake = 0;
  for (;;) {
    IOPowerOffAll();
    PowerOffSystem();
    PlatformPowerOnSystem();
    unsigned long reasons = PlatformPowerEvent();
    // Reasons add up over the passes, so an alarm that led back to sleep still shows beside the
    // reason that ended it.
    wake |= reasons;
    // A wake with the alarm alone, or with no reason at all, goes on to SleepingCheckFire, and a
    // true answer there sends the machine back to sleep.
    if ((reasons & ~kWakeRTCAlarmOnly) != 0) break;
    if (!TRealTimeClock::SleepingCheckFire()) break;
  }
  return wake;
}

// The size decides what receivers get: kPowerEventSize stops after the code, while
// kPowerOnEventSize includes the value. If the sender cannot be initialised, the broadcast is
// skipped and the caller goes on.
void Broadcast(unsigned long code, unsigned long value, unsigned long size) {
  TPowerEvent event;
  event.fEvent = code;
  event.fValue = value;
  TSendSystemEvent sender(code);
  if (sender.Init() == 0) sender.SendSystemEvent(&event, size);
}

}  // namespace
}  // namespace power_manager

namespace pm = power_manager;

// ----- The manager -----

long InitPowerManager() {
  auto* manager = new TPowerManager;
  gPowerMgr = manager;
  if (long result = manager->Init(kPowerManagerName, true, kPowerManagerStackSize)) return result;
  return InitializePowerInterrupt();
}

long InitializePowerInterrupt() {
  pm::gPowerInterruptAEvent.fEventID = kPowerManagerEventId;
  pm::gPowerInterruptAEvent.fCode = kPowerSwitchCode;
  // The message is initialised once. A failure leaves the flag false, which holds presses back
  // although the answer is still 0; a later call tries again.
  if (!pm::gPowerInterruptReady) pm::gPowerInterruptReady = pm::gPowerInterruptAsyncMessage.Init(false) == 0;
  HostRegisterPowerSwitch();
  return 0;
}

unsigned long GetPowerPort() {
  return gPowerPort;
}

long TPowerManager::MainConstructor() {
  if (long result = TAppWorld::MainConstructor()) return result;
  fHandler = new TPowerEventHandler(this);
  if (long result = fHandler->Init(kPowerManagerEventId, kSystemEventClass)) return result;
  unsigned long port = GetMyPort()->GetId();
  fOutgoingMessage = new TUAsyncMessage;
  fNoticeMessage = new TUAsyncMessage;
  // Both messages are collected on the manager's own port and carry the handler, so the task need
  // not block while a receiver answers.
  for (TUAsyncMessage* message : {fOutgoingMessage, fNoticeMessage}) {
    if (long result = message->Init(true)) return result;
    if (long result = message->SetCollectorPort(port)) return result;
    if (long result = message->fMsg.SetUserRefCon(reinterpret_cast<unsigned long>(fHandler))) return result;
  }
  fNotice = TAESystemEvent(kSysEvent_PowerOffPending);
  fNoticeSender = new TSendSystemEvent(kSysEvent_PowerOffPending);
  if (long result = fNoticeSender->Init()) return result;
  // Published only after the handler and messages exist, because a nonzero port releases waiting
  // presses and DoCommand uses those messages. An earlier error return leaves it 0.
  gPowerPort = port;
  BatteryInitialize();
  return 0;
}

void TPowerManager::DoCommand(TUMsgToken*, unsigned long*, TAEvent* event) {
  // A switch press arrives as the shorter TPowerIdleEvent, which ends after the code, so nothing
  // beyond fCode may be read here.
  unsigned long code = static_cast<TPowerManagerEvent*>(event)->fCode;
  if (pm::TracePower()) {
    std::printf("[power] %c%c%c%c\n", static_cast<int>((code >> 24) & 0xFF),
                static_cast<int>((code >> 16) & 0xFF), static_cast<int>((code >> 8) & 0xFF),
                static_cast<int>(code & 0xFF));
    std::fflush(stdout);
  }
  if (code == kPowerBacklightCode) {
    long backlight = 0;
    GetGrafInfo(kGrafInfoBacklight, &backlight);
    // Any nonzero state becomes 0 and 0 becomes 1. The light changes here, before the main world
    // is told, so the button works even while gVeltPort is 0.
    SetGrafInfo(kGrafInfoBacklight, backlight == 0 ? 1 : 0);
    BacklightMessage();
  } else if (code == kPowerSwitchCode) {
    PowerOffMessage();
  }
}

void TPowerManager::BacklightMessage() {
  if (gVeltPort == 0) return;
  fOutgoingEvent.fCode = kPowerBacklightCode;
  TUPort velt(gVeltPort);
  // The event is a member and not a local because the send is asynchronous: the reply goes into
  // the same record after this method has returned. No timeout is passed, unlike for a power-off.
  velt.SendRPCGoo(fOutgoingMessage->GetMsgId(), fOutgoingMessage->GetReplyMemId(), nullptr, &fOutgoingEvent,
                  sizeof fOutgoingEvent, 0, pm::kAsyncFlag, 0, &fOutgoingEvent, sizeof fOutgoingEvent);
  // The port belongs to the main world, so the wrapper lets go of its id before it is destroyed.
  velt.DetachId();
}

void TPowerManager::PowerOffMessage() {
  // The warning has its own message and goes out first, even when there is no main world to ask.
  fNoticeSender->SendSystemEvent(fNoticeMessage, &fNotice, pm::kPowerEventSize, &fNoticeReply,
                                 sizeof fNoticeReply);
  if (gVeltPort == 0) return;
  fOutgoingEvent.fCode = kPowerSwitchCode;
  TUPort velt(gVeltPort);
  // The timeout is what leads to a forced power-off. At 36864000 units for 10 seconds, one second
  // is 3686400 units.
  velt.SendRPCGoo(fOutgoingMessage->GetMsgId(), fOutgoingMessage->GetReplyMemId(), nullptr, &fOutgoingEvent,
                  sizeof fOutgoingEvent, 0, pm::kAsyncFlag, 0, &fOutgoingEvent, sizeof fOutgoingEvent,
                  kPowerOffTimeout);
  velt.DetachId();
}

void TPowerManager::PowerOffTimeout() {
  // An answer in time, or the completion of a backlight request, has another result and ends here.
  if (fOutgoingMessage->GetResult() != kOSErrTimedOut) return;
  EnterFIQAtomic();
  IOPowerOffAll();
  DisableAllInterrupts();
  PowerOffSystem();
  ExitFIQAtomic();
  // Reached once PowerOffSystem returns: the main world that did not answer is started afresh, not
  // resumed.
  Reboot(0, 0, true);
}

bool TPowerManager::IsOutgoingCompletion(const TUMsgToken* token) const {
  unsigned long id = fOutgoingMessage->GetMsgId();
  // A send's completion names the message itself; a collected one names it as collected.
  return token != nullptr && (token->GetMsgId() == id || token->GetCollectedId() == id);
}

void TPowerManager::DoReply(TUMsgToken* token, unsigned long*, TAEvent*) {
  // The completion of the power-off notice also arrives here and is ignored, since only the
  // outgoing message can time out into a forced power-off.
  if (IsOutgoingCompletion(token)) PowerOffTimeout();
}

void TPowerEventHandler::AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) {
  auto* request = static_cast<TPowerManagerEvent*>(event);
  switch (request->fCode) {
    case kPowerRequestPing1:
    case kPowerRequestPing2:
    case kPowerRequestPing3:
      request->fCode = kPowerManagerAcknowledged;
      SetReply(kPowerEventHeaderSize, event);
      return;
    case kPowerRequestStatus:
    case kPowerRequestRawStatus: {
      PowerPlantStatus status{};
      // fCode is the request on the way in and the driver's result on the way out, so it must
      // choose the call before it is overwritten below.
      long result = request->fCode == kPowerRequestStatus
                        ? GetPowerPlantStatus(request->fArgument, &status)
                        : GetRawPowerPlantStatus(request->fArgument, &status);
      request->fStatus = status;
      request->fCode = static_cast<unsigned long>(result);
      // The status lies behind the header, so this reply needs the full record where the others
      // send only the header.
      SetReply(kPowerStatusReplySize, event);
      return;
    }
    case kPowerRequestCount:
      request->fArgument = static_cast<unsigned long>(GetPowerPlantCount());
      SetReply(kPowerEventHeaderSize, event);
      return;
    case kPowerRequestSetType:
      // Index and type are both read before the result replaces the index in fArgument; fCode
      // keeps the request number.
      request->fArgument =
          static_cast<unsigned long>(SetBatteryType(request->fArgument, request->fArgument2));
      SetReply(kPowerEventHeaderSize, event);
      return;
    default:
      // Button codes and unknown codes end up here. DoCommand ignores the unknown ones, but the
      // sender gets a reply either way.
      fManager->DoCommand(token, size, event);
      SetReply(kPowerEventHeaderSize, event);
      return;
  }
}

void TPowerEventHandler::AECompletionProc(TUMsgToken* token, unsigned long* size, TAEvent* event) {
  fManager->DoReply(token, size, event);
}

// ----- The switch -----

long SendPowerSwitchEvent(unsigned long code) {
  // The one prepared event and message are reused for each press, so nothing has to be allocated
  // at interrupt level.
  pm::gPowerInterruptAEvent.fCode = code;
  return SendForInterrupt(gPowerPort, pm::gPowerInterruptAsyncMessage.GetMsgId(), 0,
                          &pm::gPowerInterruptAEvent, pm::kPowerEventSize, kPowerInterruptMessageType, 0,
                          nullptr, false);
}

void HostRegisterPowerSwitch() {
  HostRegisterInterruptSource(pm::PowerSwitchDeadline, pm::PowerSwitchDeliver);
}

void HostPowerSwitchPress(unsigned long code) {
  if (HostPowerAsleep()) {
    // The waking press is not stored; otherwise it would be delivered after the wake as a new
    // request to power off.
    if (code == kPowerSwitchCode) HostPowerWake(kHostWakePowerSwitch);
    return;
  }
  gHostPowerPress.store(code);
  // The idle task may sleep with nothing due: it must look at the switch's deadline now.
  HostWakeIdleSleep();
}

// ----- The power cycle -----

void PowerOffSystem() {
  GenericSWI(kGenericPowerOff);
}

long PowerOnSystem() {
  return PlatformPowerOnSystem();
}

unsigned long TranslatePowerEvent(unsigned long reasons) {
  return PlatformTranslatePowerEvent(reasons);
}

unsigned long CyclePower() {
  // Sent while the devices are still on, and without a value, since there are no wake reasons yet.
  pm::Broadcast(kSysEvent_PowerOff, 0, pm::kPowerEventSize);
  BatteryShutDown();
  LCDPowerOff(1);
  TabShutDown();
  // A flash erase must finish before the power goes. The wait sleeps a tick at a time, so it has
  // to come before the atomic section.
  while (IsInternalFlashEraseActive())
    Sleep(kTimeUnitsPerTick);
  // The host's stacks are never paged out, so the stack needs no locking around the sleep.
  unsigned long wake = 0;
  // The check for messages and the sleep share one atomic section, so that no interrupt can post a
  // message between them that would be slept through.
  EnterFIQAtomic();
  HoldSchedule();
  bool pending = false;
  if (gVeltPort != 0) {
    TUPort velt(gVeltPort);
    // A message already waiting for the main world cancels the sleep. The reasons then stay 0, but
    // the devices, already shut down, are still brought back below.
    pending = velt.Receive(static_cast<TUAsyncMessage*>(nullptr), 0, kMsgFilterAny, 1) == 0;
    velt.DetachId();
  }
  AllowSchedule();
  if (!pending) wake = pm::SleepUntilWoken();
  ExitFIQAtomic();
  if (pm::TracePower()) {
    std::printf("[power] woke: event %#lx\n", wake);
    std::fflush(stdout);
  }
  LCDPowerInit(1);
  pm::Broadcast(kSysEvent_PowerOn, wake, pm::kPowerOnEventSize);
  TabWakeUp();
  LCDPowerOn(1);
  BatteryWakeUp();
  // Drops a press message still outstanding at the wake, which could otherwise reach the manager
  // and ask for another power-off.
  if (pm::gPowerInterruptReady) pm::gPowerInterruptAsyncMessage.Abort();
  return wake;
}

// ----- Script functions -----

Ref FHostPowerSwitch(const RefVar&) {
  HostPowerSwitchPress(kPowerSwitchCode);
  return NILREF;
}

Ref FHostBacklightButton(const RefVar&) {
  if (!HostPowerAsleep()) gHostPowerPress.store(kPowerBacklightCode);
  return NILREF;
}

Ref FHostWakeAfter(const RefVar&, const RefVar& milliseconds) {
  Ref value = milliseconds.Get();
  // Stands when the argument is not an integer: nil waits 1000 ms, 250 waits 250 ms and -5 becomes
  // 0.
  unsigned long delay = pm::kDefaultWakeAfter;
  // A delay below 1 ms asks for the shortest wait the host has.
  if (ISINT(value)) delay = RINT(value) > 0 ? static_cast<unsigned long>(RINT(value)) : 0;
  HostPowerWakeAfter(delay);
  return NILREF;
}

Ref FHostSleepCount(const RefVar&) {
  return MAKEINT(static_cast<int64_t>(HostPowerSleeps()));
}

void HostInstallPowerGlobals() {
  struct GlobalFunction {
    const char* name;
    void* function;
    long arguments;
  };
  // The last column counts script arguments without the receiver: FHostWakeAfter takes a receiver
  // and a delay, and is listed with 1.
  const GlobalFunction functions[] = {
      {"HostPowerSwitch", reinterpret_cast<void*>(FHostPowerSwitch), 0},
      {"HostBacklightButton", reinterpret_cast<void*>(FHostBacklightButton), 0},
      {"HostWakeAfter", reinterpret_cast<void*>(FHostWakeAfter), 1},
      {"HostSleepCount", reinterpret_cast<void*>(FHostSleepCount), 0},
      {"HostSetBattery", reinterpret_cast<void*>(FHostSetBattery), 1},
  };
  for (const GlobalFunction& entry : functions) {
    RefVar function(MakeCFunction(entry.function, entry.arguments, nullptr));
    RefVar name(Intern(entry.name));
    // The function frame has to exist by now, since the functions become slots in it under their
    // interned names.
    RefVar globals(gFunctionFrame);
    SetFrameSlot(globals, name, function);
  }
}
