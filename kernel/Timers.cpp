// The timer engine. The queue is sorted by due time, ties in the order of queueing; its head's due time
// is what the timer alarm is programmed for. A message already due is never queued: the caller acts at
// once instead. The queue changes only inside atomic sections, because the alarm runs at interrupt
// level.
#include "kernel/Timers.h"

#include <cstddef>

#include "kernel/Scheduler.h"
#include "kernel/host/HostTasks.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Both the engine's queue and the deferred queue link messages through this one member, so a
// message can be in only one of them at a time; Remove reads the member's container to find out
// which.
static const unsigned long kTimerLinkOffset = offsetof(TSharedMemMsg, fTimerItem);
#pragma GCC diagnostic pop

TTimerEngine* gTimerEngine = nullptr;
TDoubleQContainer* gTimerDeferred = nullptr;
unsigned long gTimerInterruptCount = 0;

namespace {

int64_t Now() {
  Int64 now;
  GetClock(&now);
  return Int64Value(now);
}

// While a message is queued its fDelay holds an absolute clock time, not a length: QueueTimer and
// QueueTimeout add the current time before storing it.
int64_t DueOf(const TSharedMemMsg* message) {
  return Int64Value(message->fDelay);
}

}  // namespace

bool SetAlarmAtomic(const Int64* when) {
  EnterFIQAtomic();
  bool set = SetAlarm(when);
  ExitFIQAtomic();
  return set;
}

void ClearAlarmAtomic() {
  EnterFIQAtomic();
  DisableAlarm1();
  ExitFIQAtomic();
}

TTimerEngine::TTimerEngine() : fQueue(kTimerLinkOffset) {}

TSharedMemMsg* TTimerEngine::Head() const {
  return static_cast<TSharedMemMsg*>(fQueue.Peek());
}

TSharedMemMsg* TTimerEngine::Next(TSharedMemMsg* message) const {
  return static_cast<TSharedMemMsg*>(fQueue.GetNext(message));
}

bool TTimerEngine::Queue(TSharedMemMsg* message) {
  EnterAtomic();
  int64_t due = DueOf(message);
  TSharedMemMsg* later = Head();
  while (later != nullptr && DueOf(later) <= due)
    later = Next(later);
  bool queued = true;
  // This also covers the empty queue, where both are null, so it must be tested before the null
  // case below. With 100 and 200 queued, a message due at 50 lands here, 150 goes before the 200,
  // and 200 goes to the end; the last two leave the alarm alone.
  if (later == Head()) {
    if (SetAlarmAtomic(&message->fDelay)) {
      fQueue.AddToFront(message);
    } else {
      queued = false;
      // The refused time was not programmed, so the alarm is set again for the present head,
      // running whatever has fallen due meanwhile.
      Alarm();
    }
  } else if (later == nullptr) {
    fQueue.Add(message);
  } else {
    fQueue.AddBefore(later, message);
  }
  ExitAtomic();
  return queued;
}

bool TTimerEngine::QueueMarked(TSharedMemMsg* message, const Int64& due, TimerProcPtr procedure,
                               void* argument, unsigned long marks) {
  message->fDelay = due;
  message->fTimerProc = procedure;
  message->fTimerArgument = argument;
  // The marks go on before queueing because the alarm may take the message as soon as Queue leaves
  // its atomic section, and Alarm reads them.
  message->fFlags |= marks;
  if (Queue(message)) return true;
  message->fFlags &= ~marks;
  return false;
}

bool TTimerEngine::QueueTimer(TSharedMemMsg* message, unsigned long delay, void* argument,
                              TimerProcPtr procedure) {
  if ((message->fFlags & kMsgTimerMarks) != 0) return false;
  return QueueMarked(message, MakeInt64(Now() + static_cast<int64_t>(delay)), procedure, argument,
                     kMsgTimerMarks);
}

bool TTimerEngine::QueueTimeout(TSharedMemMsg* message) {
  if (message->fTimeout == kTimeoutRefused) return false;
  return QueueMarked(message, MakeInt64(Now() + static_cast<int64_t>(message->fTimeout)), QueueNotify,
                     message, kMsgTimeoutMark);
}

bool TTimerEngine::QueueDelay(TSharedMemMsg* message) {
  // The message's fDelay is already an absolute time here, so the current time is not added; 0
  // means that no delay was asked for.
  if (Int64Value(message->fDelay) == 0) return false;
  return QueueMarked(message, message->fDelay, QueueNotify, message, kMsgDelayMark);
}

void TTimerEngine::Remove(TSharedMemMsg* message) {
  EnterAtomic();
  TDoubleQContainer* container = message->fTimerItem.fContainer;
  if (container != nullptr && container == gTimerDeferred) {
    gTimerDeferred->RemoveFromQueue(message);
  } else if (container == &fQueue) {
    // This has to be read before the removal. Only the head's due time is programmed, so taking
    // out a later message needs no change to the alarm.
    bool wasHead = message == Head();
    fQueue.RemoveFromQueue(message);
    if (wasHead) {
      if (Head() != nullptr)
        Alarm();
      else
        ClearAlarmAtomic();
    }
  }
  message->fFlags &= ~kMsgTimerMarks;
  ExitAtomic();
}

void TTimerEngine::Alarm() {
  EnterAtomic();
  if (Head() == nullptr) ClearAlarmAtomic();
  while (TSharedMemMsg* head = Head()) {
    if (Now() >= DueOf(head)) {
      fQueue.RemoveFromQueue(head);
      // QueueTimer sets the full set of marks and refuses a message that has any of them. Dropping
      // them before the call lets the procedure queue the message again.
      if ((head->fFlags & kMsgTimerMarks) == kMsgTimerMarks) head->fFlags &= ~kMsgTimerMarks;
      Int64 due = head->fDelay;
      if (head->fTimerProc != nullptr) head->fTimerProc(head->fTimerArgument, &due);
      continue;
    }
    // A refusal means that the head fell due since the clock was read, so the loop goes round and
    // runs it instead of waiting for an alarm that would not come.
    if (SetAlarmAtomic(&head->fDelay)) break;
  }
  ExitAtomic();
}

void TimerInterruptHandler() {
  ++gTimerInterruptCount;
  if (gTimerEngine != nullptr) gTimerEngine->Alarm();
}

void InitTime() {
  gTimerEngine = new TTimerEngine;
  gTimerDeferred = new TDoubleQContainer(kTimerLinkOffset);
  gHostKernel.timerInterrupt = TimerInterruptHandler;
}
