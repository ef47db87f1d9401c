// Event handlers, their chains and idle timers, and the system-event handler. Nothing here blocks
// except a reply made at once; nothing throws.
#include "kernel/Events.h"

#include "kernel/Scheduler.h"
#include "kernel/Task.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTasks.h"
#include "kernel/host/KernelErrors.h"

// Connects handlers to the event world of the task that is running. An event enters at a chain's
// head through AEDoEvent or AEDoComplete, goes to the first handler whose AETestEvent accepts it,
// and is answered through the world's reply calls. Idle timers take a shorter path: Timeout calls
// IdleProc on the timer's own handler, with no chain walk. The world is looked up afresh from the
// current task at each use, so a handler has to be initialised and destroyed by the same task.
// System events need a registration through this hook before their handler is installed.
long (*gRegisterForSystemEvent)(unsigned long eventCode, unsigned long portId, unsigned long messageType,
                                unsigned long timeout) = nullptr;

namespace {

constexpr long kIdleFailed = -1;
constexpr unsigned long kResetAsTimedOut = 2;

// Class first, then id, as unsigned numbers: 1 when the key is greater, -1 when smaller.
int CompareClassAndId(unsigned long keyClass, unsigned long keyId, const TAEventHandler* handler) {
  // Class decides before id: key class 2, id 1 against handler class 1, id 9 gives 1. Values are
  // compared, not subtracted, because the difference of two unsigned longs need not fit an int.
  if (keyClass != handler->GetEventClass()) return keyClass > handler->GetEventClass() ? 1 : -1;
  if (keyId != handler->GetEventID()) return keyId > handler->GetEventID() ? 1 : -1;
  return 0;
}

// A period of count × units in clock units, the longest one a timer holds when it is longer.
unsigned long PeriodOf(unsigned long count, TimeUnits units) {
  return TTime(count, units).ConvertTo(kClockUnits);
}

}  // namespace

TAEventWorld* GetEventWorld() {
  // Only a task whose globals hold at least a task world can be asked what its world is; a task
  // started without data has no globals to read.
  TTask* task = gCurrentTask.load();
  if (task == nullptr || task->fTaskDataSize < kTaskGlobalsBytes + sizeof(TUTaskWorld)) return nullptr;
  return dynamic_cast<TAEventWorld*>(static_cast<TUTaskWorld*>(GetGlobals()));
}

void TAEIdleTimer::Timeout() {
  // Lives on this stack frame, so an idle procedure must copy what it wants to keep. The token it
  // gets is null.
  TAEIdleEvent event;
  // The event's constructor sets the class but leaves the id without a value.
  event.fEventID = 0;
  event.fTimer = this;
  event.fRefCon = GetRefCon();
  unsigned long size = kIdleEventSize;
  fHandler->IdleProc(nullptr, &size, &event);
}

TAEventHandler::~TAEventHandler() {
  delete fIdler;
  fIdler = nullptr;
  // Both words stay 0 until an Init sets them, so a handler that was never initialised does not
  // ask the world to remove it.
  if (fEventClass != 0 && fEventID != 0) {
    if (TAEventWorld* world = GetEventWorld()) world->AERemoveHandler(this);
  }
}

long TAEventHandler::Init(unsigned long eventID, unsigned long eventClass) {
  // Set before installing, since the comparers order handlers by these two fields.
  fEventClass = eventClass;
  fEventID = eventID;
  TAEventWorld* world = GetEventWorld();
  if (world == nullptr) return kOSErrNotATask;
  world->AEInstallHandler(this);
  return 0;
}

// Accepts everything unless overridden. Such a handler ends the walk, so older handlers behind it
// in the chain are not asked.
bool TAEventHandler::AETestEvent(TAEvent*) {
  return true;
}

void TAEventHandler::AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent*) {}

void TAEventHandler::AECompletionProc(TUMsgToken*, unsigned long*, TAEvent*) {}

void TAEventHandler::IdleProc(TUMsgToken*, unsigned long*, TAEvent*) {}

// In a chain A, B, C, removing B links A to C and answers A; removing A answers B. Removing the
// only handler answers null, and a handler that is not in the chain leaves it unchanged.
TAEventHandler* TAEventHandler::RemoveHandler(TAEventHandler* head) {
  if (head == this) return fNext;
  for (TAEventHandler* handler = head; handler != nullptr; handler = handler->fNext) {
    if (handler->fNext == this) {
      handler->fNext = fNext;
      break;
    }
  }
  return head;
}

TAEventHandler* TAEventHandler::FirstAccepting(TAEvent* event) {
  for (TAEHandlerIterator it(this); it.GetCurrentHandler() != nullptr; it.Advance()) {
    if (it.GetCurrentHandler()->AETestEvent(event)) return it.GetCurrentHandler();
  }
  return nullptr;
}

long TAEventHandler::AEDoEvent(TUMsgToken* token, unsigned long* size, TAEvent* event) {
  TAEventHandler* handler = FirstAccepting(event);
  if (handler == nullptr) return kAEErrNoHandler;
  handler->AEHandlerProc(token, size, event);
  return 0;
}

// The handler is chosen anew by AETestEvent, not remembered from the request, so a test must
// accept the completion too if the same handler is to receive it.
long TAEventHandler::AEDoComplete(TUMsgToken* token, unsigned long* size, TAEvent* event) {
  if (TAEventHandler* handler = FirstAccepting(event)) handler->AECompletionProc(token, size, event);
  return 0;
}

void TAEventHandler::DeferReply() {
  if (TAEventWorld* world = GetEventWorld()) world->AEDeferReply();
}

void TAEventHandler::SetReply(unsigned long size, TAEvent* reply) {
  if (TAEventWorld* world = GetEventWorld()) world->AESetReply(size, reply);
}

void TAEventHandler::SetReply(TUMsgToken* token) {
  if (TAEventWorld* world = GetEventWorld()) world->AESetReply(token);
}

void TAEventHandler::SetReply(TUMsgToken* token, unsigned long size, TAEvent* reply) {
  if (TAEventWorld* world = GetEventWorld()) world->AESetReply(token, size, reply);
}

long TAEventHandler::ReplyImmed() {
  TAEventWorld* world = GetEventWorld();
  return world != nullptr ? world->AEReplyImmed() : 0;
}

// Replaces any earlier timer, so a pointer taken from GetIdler before this call is no longer
// valid.
long TAEventHandler::InitIdler(unsigned long period, unsigned long refCon, unsigned char start) {
  TAEventWorld* world = GetEventWorld();
  delete fIdler;
  fIdler = new TAEIdleTimer(world != nullptr ? world->GetTimerQueue() : nullptr, refCon, this, period);
  // The timer exists but is not primed; StartIdle can prime it later with the period stored here.
  if (start == 0) return 0;
  return fIdler->Prime(period) ? 0 : kIdleFailed;
}

long TAEventHandler::InitIdler(unsigned long count, TimeUnits units, unsigned long refCon,
                               unsigned char start) {
  return InitIdler(PeriodOf(count, units), refCon, start);
}

long TAEventHandler::StartIdle() {
  return ResetIdle();
}

// Uses the period given to InitIdler, which the other overloads do not change: after InitIdler
// with 100 and ResetIdle(40), a plain ResetIdle primes for 100 again.
long TAEventHandler::ResetIdle() {
  if (fIdler == nullptr) return kIdleFailed;
  return ResetIdle(fIdler->GetPeriod());
}

long TAEventHandler::ResetIdle(unsigned long period) {
  if (fIdler == nullptr) return kIdleFailed;
  return fIdler->Prime(period) ? 0 : kIdleFailed;
}

long TAEventHandler::ResetIdle(unsigned long count, TimeUnits units) {
  // Primed before the port is reset, so that the loop finds the new due time when it computes its
  // wait.
  long result = ResetIdle(PeriodOf(count, units));
  // Receivers code 2 ends a receive in progress as timed out: the event loop computes its wait again.
  if (TAEventWorld* world = GetEventWorld()) world->GetMyPort()->Reset(0, kResetAsTimedOut);
  return result;
}

long TAEventHandler::ResetIdle(unsigned long, TimeUnits, TUPort*) {
  return 0;
}

long TAEventHandler::StopIdle() {
  if (fIdler == nullptr) return kIdleFailed;
  // Cancelled but not deleted, so StartIdle can prime it again.
  fIdler->Cancel();
  return 0;
}

int TAEventComparer::TestItem(const void* item) const {
  // The key arrives as an untyped pointer, so this comparer must be given an event and
  // TAEHandlerComparer a handler; the cast cannot tell them apart.
  auto key = static_cast<const TAEvent*>(TestedItem());
  return CompareClassAndId(key->fEventClass, key->fEventID, static_cast<const TAEventHandler*>(item));
}

int TAEHandlerComparer::TestItem(const void* item) const {
  auto key = static_cast<const TAEventHandler*>(TestedItem());
  return CompareClassAndId(key->GetEventClass(), key->GetEventID(), static_cast<const TAEventHandler*>(item));
}

long TSystemEventHandler::Init(unsigned long eventCode, unsigned long messageType) {
  TAEventWorld* world = GetEventWorld();
  if (world == nullptr) return kOSErrNotATask;
  if (gRegisterForSystemEvent == nullptr) return kOSErrNotImplemented;
  long result = gRegisterForSystemEvent(eventCode, world->GetMyPort()->GetId(), messageType, 0);
  // Init may be called once for each event code. Two codes make two registrations but one
  // installation, because the handler has a single fNext and cannot stand in a chain twice. After
  // a failed first registration, class and id are still 0.
  if (result == 0 && !fInstalled) {
    fEventClass = kSystemEventClass;
    fEventID = kSystemEventId;
    world->AEInstallHandler(this);
    fInstalled = true;
  }
  return result;
}

void TSystemEventHandler::AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent* event) {
  // Called before the switch for each notice, including codes the switch does not know, which
  // reach no other operation.
  AnySystemEvents(event);
  switch (static_cast<TAESystemEvent*>(event)->fEvent) {
    case kSysEvent_PowerOn:
      PowerOn(event);
      break;
    case kSysEvent_PowerOff:
      PowerOff(event);
      break;
    case kSysEvent_NewCard:
      NewCard(event);
      break;
    case kSysEvent_AppAlive:
      AppAlive(event);
      break;
    case kSysEvent_DeviceNotification:
      DeviceNotification(event);
      break;
    case kSysEvent_PowerOffPending:
      PowerOffPending(event);
      break;
    default:
      break;
  }
}

void TSystemEventHandler::AnySystemEvents(TAEvent*) {}
void TSystemEventHandler::PowerOn(TAEvent*) {}
void TSystemEventHandler::PowerOff(TAEvent*) {}
void TSystemEventHandler::NewCard(TAEvent*) {}
void TSystemEventHandler::AppAlive(TAEvent*) {}
void TSystemEventHandler::DeviceNotification(TAEvent*) {}
void TSystemEventHandler::PowerOffPending(TAEvent*) {}
