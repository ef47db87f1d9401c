// Ports, messages and the copies between tasks. A message is on at most one queue through its port
// link (a port's send or receive queue, a receiver's pending list, or the deferred sends) and on at
// most one through its timer link (the timer engine or the deferred timer notifications). Copies are
// made by the copying task itself inside its own system call, so a task is in the copy state only
// between the glue and the entry's completion of the copy.
#include "kernel/Ports.h"

#include <cstddef>
#include <new>

#include "kernel/Environment.h"
#include "kernel/GenericCalls.h"
#include "kernel/Scheduler.h"
#include "kernel/Task.h"
#include "kernel/Timers.h"
#include "kernel/host/HostTasks.h"
#include "kernel/host/KernelErrors.h"

// The links live inside polymorphic objects; their offsets are fixed by the compiler like any other.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static const unsigned long kPortLinkOffset = offsetof(TSharedMemMsg, fPortItem);
// `fTaskItem` is the link by which a task sits in `gCopyTasks`; the queue finds the link inside
// the task by this offset.
static const unsigned long kTaskLinkOffset = offsetof(TTask, fTaskItem);
#pragma GCC diagnostic pop

// Filled by SendForInterrupt under FIQ protection and drained by PortDeferredSendNotify. It uses
// the port link, so a message must leave it before a port can queue the same message.
TDoubleQContainer gDeferredSends(kPortLinkOffset);
// Holds a task from EnterCopy until LowLevelCopyDoneFromKernelGlue. Membership is itself the test
// of whether a task is in the copy state.
TDoubleQContainer gCopyTasks(kTaskLinkOffset, TaskInCopyKilled, nullptr);
// Set when the copy that ends is the current task's own.
bool gCopyDone = false;
unsigned long gWellKnownObjects[kWellKnownCount] = {};

namespace {

constexpr unsigned long kUserTypeMask = 0xFFFFFF;
// `unsigned long` may be wider than 32 bits on the host, so filters, signatures and timeouts are
// cut to 32 bits to compare and wrap as 32-bit words.
constexpr unsigned long kSignatureMask = 0xFFFFFFFF;
constexpr unsigned long kKernelFlagsMask = 0xFFFFFF;
// Leaves out kPortBlockCaller: an interrupt send is made for no task, so there is none to block.
constexpr unsigned long kInterruptSendFlags = kPortArmTimeout | kPortReschedule | kSendAsync;
constexpr unsigned long kWordAligned = 4;
constexpr long kCopyBytewise = 1;
constexpr long kCopyWordwise = 4;

TTask* Caller() {
  return gCurrentTask.load();
}

// Tolerates a null task, so glue that only reports through registers can run with no current task.
void SetRegister(TTask* task, int number, uintptr_t value) {
  if (task != nullptr) task->fRegisters[number] = value;
}

// Takes a message out of whatever its port link is in.
void Unqueue(TSharedMemMsg* message) {
  // The link records its own container, so the caller need not know which queue holds the message.
  // `fInPendingList` is cleared with it because SMemMsgMsgDoneKernelGlue takes that flag as proof
  // of receipt.
  if (message->fPortItem.fContainer != nullptr) message->fPortItem.fContainer->RemoveFromQueue(message);
  message->fInPendingList = false;
}

// Scans from the head, so the message nearest the front wins. With `byReceiverFilter` the queue
// holds receivers and `type` is a send's type; without it the queue holds senders and `type` is
// really the receiver's filter.
TSharedMemMsg* FirstMatching(TDoubleQContainer& queue, unsigned long type, bool byReceiverFilter) {
  for (void* each = queue.Peek(); each != nullptr; each = queue.GetNext(each)) {
    auto* message = static_cast<TSharedMemMsg*>(each);
    bool matches = byReceiverFilter ? FilterMatches(message->fKernelFlagsOrFilter, type)
                                    : FilterMatches(type, message->fType);
    if (matches) return message;
  }
  return nullptr;
}

// Delivers send message S to receive message R.
void Deliver(TSharedMemMsg* sender, TSharedMemMsg* receiver) {
  // Only the sender is unqueued here, since it may be about to join the pending list through the
  // same link. The receiver leaves its own queue inside CompleteMsg.
  Unqueue(sender);
  receiver->fDeliveredMsgId = sender->fId;
  receiver->fDeliveredReplyId = sender->fReplyMemId;
  receiver->fDeliveredType = sender->fType;
  receiver->fDeliveredSignature = 0;
  // An ordinary send stays on the receiver's pending list until it is answered. A completion
  // notice needs no answer, so it is not held.
  if ((sender->fType & kMsgCompletionKinds) == 0) {
    receiver->fPendingList.Add(sender);
    sender->fInPendingList = true;
    // Each delivery gets its own signature, which later copies and the final answer must quote. If
    // `fNextSignature` is 5, the receiver is told 5, the message expects 5, and the next delivery
    // will use 6.
    sender->fCurrentSignature = sender->fNextSignature;
    receiver->fDeliveredSignature = sender->fNextSignature;
    sender->fNextSignature = NextSignature(sender->fNextSignature);
    receiver->CompleteMsg(false, kMsgReceiveCompletion, 0);
  } else {
    // With its type cleared the notice no longer looks uncollected to
    // SMemMsgCheckForDoneKernelGlue. Passing true below keeps a receive that collected a notice
    // from being posted to a port as a further notice.
    sender->fType = 0;
    receiver->CompleteMsg(true, kMsgReceiveCompletion, 0);
  }
}

// Arms a message's timeout for a send or receive; false (with the message failed) when refused.
bool ArmTimeout(TSharedMemMsg* message, unsigned long flags) {
  // A timeout of 0 means no limit, so nothing is queued and the call goes on.
  if ((flags & kPortArmTimeout) == 0 || message->fTimeout == 0) return true;
  if (!gTimerEngine->QueueTimeout(message)) {
    message->fResult = kOSErrTimedOut;
    return false;
  }
  return true;
}

// Turns the caller's flags into the port's. Blocking is the default: a call without kSendAsync
// gains kPortBlockCaller, and kSendUseTimeout gains kPortArmTimeout.
unsigned long KernelFlags(unsigned long flags) {
  unsigned long kernel = flags & kKernelFlagsMask;
  if ((flags & kSendUseTimeout) != 0) kernel |= kPortArmTimeout;
  if ((flags & kSendAsync) == 0) kernel |= kPortBlockCaller;
  return kernel;
}

// The checks and set-up the send and receive glue share; 0, or the error for the caller's register 0.
long PrepareMessage(TSharedMemMsg* message, TTask* caller, unsigned long flags) {
  // Tested before any field is written, so a refused call leaves the operation already under way
  // undisturbed.
  if (message->IsBusy()) return kOSErrMessageBusy;
  message->fResult = kMsgPending;
  message->fFlags = 0;
  // An asynchronous call reports to the message's port, which may be 0, in which case CompleteMsg
  // only records the result. A synchronous call reports to the calling task, whose registers
  // CompleteMsg fills.
  message->fNotifyTarget = (flags & kSendAsync) != 0 ? message->fMsgAvailPort : caller->fId;
  return 0;
}

// Follows `fBequeathId` from the owner, looking for the caller; an owner that is the caller
// matches at once. If A bequeaths to B and B to C, an owner A and caller C give the steps A, B, C
// and the answer true.
bool IsTaskReachedByHeirs(unsigned long ownerId, unsigned long callerId) {
  // Heirs may name each other in a cycle: the walk stops when the slow and fast walkers meet.
  unsigned long slow = ownerId;
  unsigned long fast = ownerId;
  auto heirOf = [](unsigned long id) -> unsigned long {
    TKernelObject* object = ObjectType(id) == kTaskType ? gObjectTable->Get(id) : nullptr;
    return object != nullptr ? static_cast<TTask*>(object)->fBequeathId : 0;
  };
  for (;;) {
    if (slow == callerId) return true;
    slow = heirOf(slow);
    if (slow == 0) return false;
    fast = heirOf(heirOf(fast));
    // A meeting on the caller itself is let through, so that the test at the top of the loop can
    // answer true.
    if (fast != 0 && fast == slow && slow != callerId) return false;
  }
}

// Puts the caller in the copy state; answers how the entry is to copy.
long EnterCopy(TTask* caller, void* destination, const void* source, unsigned long count, TSharedMem* memory,
               TSharedMemMsg* message, long defaultResult) {
  // Registers 0 to 2 carry destination, source and count for the copy. This overwrites the
  // caller's own values, so the program counter and the final answers are kept in the `fCopySaved`
  // fields until the copy ends.
  caller->fRegisters[0] = reinterpret_cast<uintptr_t>(destination);
  caller->fRegisters[1] = reinterpret_cast<uintptr_t>(source);
  caller->fRegisters[2] = count;
  caller->fCopySavedPC = caller->fRegisters[kRegisterProgramCounter];
  caller->fCopyMessageId = message != nullptr ? message->fId : 0;
  // Task and message point at each other by id, so whichever ends first can find the other and
  // clear its half of the link.
  if (message != nullptr) message->fCopyingTaskId = caller->fId;
  caller->fSMemEnvironment = memory->fEnvironment;
  caller->fCopyPartnerId = memory->fId;
  // What register 0 will hold if the copy itself succeeds. SMemCopyToKernelGlue uses it to report
  // a shortened copy after the bytes that fit have been moved.
  caller->fCopySavedErr = defaultResult;
  caller->fCopySavedWord = count;
  gCopyTasks.Add(caller);
  // OR-ing the three values lets one test cover them. 0x1000, 0x2004 and 8 give 0x300C, a multiple
  // of 4, so the copy goes by words; a count of 6 gives 0x3006 and it goes by bytes.
  uintptr_t all = reinterpret_cast<uintptr_t>(destination) | reinterpret_cast<uintptr_t>(source) | count;
  return all % kWordAligned == 0 ? kCopyWordwise : kCopyBytewise;
}

// The message a copy names, checked; 0 or the error.
long CheckCopyMessage(unsigned long messageId, unsigned long signature, TSharedMemMsg** message) {
  *message = nullptr;
  // A copy need not name a message; it is then made without any signature check.
  if (messageId == 0) return 0;
  long result = ConvertIdToObj(kSharedMemMsgType, messageId, message);
  if (result != 0) return result;
  // One copy at a time may hold a message, because `fCopyingTaskId` has room for a single task.
  if ((*message)->fCopyingTaskId != 0) return kOSErrCopyInProgress;
  if ((*message)->fResult != kMsgPending) return kOSErrMessageNotPending;
  // Refuses a receiver that quotes the signature of an earlier delivery of the same message.
  if ((*message)->fCurrentSignature != signature) return kOSErrStaleSignature;
  return 0;
}

// Runs `work` on the message an id names; the resolver's code when it names none.
template <typename Work>
long WithMessage(unsigned long id, Work work) {
  TSharedMemMsg* message = nullptr;
  long result = ConvertIdToObj(kSharedMemMsgType, id, &message);
  return result != 0 ? result : work(message);
}

// The memory and message of a copy, checked; 0 or the error. The caller's register 2 starts at 0.
long ResolveCopy(TTask* caller, unsigned long memoryId, unsigned long messageId, unsigned long signature,
                 TSharedMem** memory, TSharedMemMsg** message) {
  SetRegister(caller, 2, 0);
  long result = ConvertMemOrMsgIdToObj(memoryId, memory);
  return result != 0 ? result : CheckCopyMessage(messageId, signature, message);
}

// Fetches the head afresh each round instead of stepping along, because completing a message can
// put it on another queue through the same link.
void CompleteAll(TDoubleQContainer& queue, unsigned long kind, long result) {
  while (auto* message = static_cast<TSharedMemMsg*>(queue.Peek())) {
    gTimerEngine->Remove(message);
    Unqueue(message);
    message->CompleteMsg(false, kind, result);
  }
}

}  // namespace

// Apart from the match-anything value, filter and type need only share one bit: filter 6 accepts
// type 4 but not type 1. A type of 0 would share no bit with any filter, which is why sends
// replace it with kMsgTypeZero.
bool FilterMatches(unsigned long filter, unsigned long type) {
  return (filter & kSignatureMask) == kMsgFilterAny || (filter & type) != 0;
}

// Steps over 0 when it wraps, so 0xFFFFFFFF is followed by 1. Zero is the signature given with
// completion notices, which have none of their own.
unsigned long NextSignature(unsigned long signature) {
  unsigned long next = (signature + 1) & kSignatureMask;
  return next == 0 ? 1 : next;
}

// ----- Messages -----

TSharedMemMsg::TSharedMemMsg() : fPendingList(kPortLinkOffset) {}

// Sends that this message received but never answered are completed first, so their senders are
// not left waiting for a reply that cannot come.
TSharedMemMsg::~TSharedMemMsg() {
  while (auto* held = static_cast<TSharedMemMsg*>(fPendingList.Peek())) {
    Unqueue(held);
    held->CompleteSender(kOSErrReceiverDestroyed);
  }
  if (gTimerEngine != nullptr) gTimerEngine->Remove(this);
  if (IsBusy()) {
    // A dying message is never posted to a port: the notice would outlive it. A waiting task is told.
    if (ObjectType(fNotifyTarget) != kTaskType) fNotifyTarget = 0;
    CompleteMsg(true, kMsgSendCompletion, kOSErrMessageDestroyed);
  }
  // The links are part of this object, so a queue that still held it would be left pointing at
  // freed memory.
  Unqueue(this);
  if (fTimerItem.fContainer != nullptr) fTimerItem.fContainer->RemoveFromQueue(this);
  // CompleteMsg ends a running copy and zeroes this id; this covers a message that did not go
  // through it. The task's copy goes on, but no longer names a message that is gone.
  if (fCopyingTaskId != 0) {
    TKernelObject* task = gObjectTable->Get(fCopyingTaskId);
    if (task != nullptr && ObjectType(fCopyingTaskId) == kTaskType)
      static_cast<TTask*>(task)->fCopyMessageId = 0;
  }
}

// Ends a send or receive: it stops the timer, leaves any queue, ends a copy in progress, then
// tells the notify target. A task gets the answers in its registers and is made runnable; a port
// gets the message itself as a notice. `completionKind` matters only for the port.
void TSharedMemMsg::CompleteMsg(bool isCompletion, unsigned long completionKind, long result) {
  fType = 0;
  if (gTimerEngine != nullptr) gTimerEngine->Remove(this);
  Unqueue(this);
  if (fCopyingTaskId != 0) {
    TKernelObject* object = gObjectTable->Get(fCopyingTaskId);
    if (object != nullptr && ObjectType(fCopyingTaskId) == kTaskType)
      LowLevelCopyDoneFromKernelGlue(result != 0 ? result : kOSErrCopyEndedByCompletion,
                                     static_cast<TTask*>(object), kSystemCallMarker);
    fCopyingTaskId = 0;
    fCurrentSignature = 0;
  }
  unsigned long target = fNotifyTarget;
  // Nobody asked to be told; the result waits in the message for SMemMsgCheckForDoneKernelGlue.
  if (target == 0) {
    fResult = result;
    return;
  }
  TKernelObject* object = gObjectTable->Get(target);
  if (object == nullptr) {
    fResult = kOSErrBadObjectId;
    return;
  }
  switch (ObjectType(target)) {
    case kTaskType: {
      auto* task = static_cast<TTask*>(object);
      // These are the return values of the call the task made. Deliver fills the `fDelivered`
      // fields before completing the receiver, because they are copied out here.
      task->fRegisters[0] = static_cast<uintptr_t>(result);
      task->fRegisters[1] = fDeliveredMsgId;
      task->fRegisters[2] = fDeliveredReplyId;
      task->fRegisters[3] = fDeliveredType;
      task->fRegisters[4] = fDeliveredSignature;
      fResult = result;
      // Preference and scheduling change together, so nothing can run between the two with only
      // half the change made.
      EnterAtomic();
      gKernelScheduler->SetPreferredTask(task);
      ScheduleTask(task);
      ExitAtomic();
      return;
    }
    case kPortType:
      // With `isCompletion` set, no notice is posted: the message is dying, being collected or
      // cancelled, or has just received a notice itself.
      if (isCompletion) {
        fResult = kOSErrCompletionNotPosted;
        return;
      }
      fResult = result;
      // The message now travels as a notice whose type is the completion kind. Receivers can
      // filter on it, and Deliver recognises it as something that needs no answer.
      fType = completionKind;
      static_cast<TPort*>(object)->PostCompletion(this);
      return;
    default:
      fResult = kOSErrBadNotifyTarget;
      return;
  }
}

void TSharedMemMsg::CompleteReceiver(TSharedMemMsg* sender, long result) {
  if (result != 0 || sender == nullptr)
    CompleteMsg(false, kMsgReceiveCompletion, result);
  else
    Deliver(sender, this);
}

// ----- Ports -----

TPort::TPort() : fSenders(kPortLinkOffset), fReceivers(kPortLinkOffset) {}

// Completes what still waits at the port. A send already received is on its receiver's pending
// list, not here, and is unaffected.
TPort::~TPort() {
  CompleteAll(fSenders, kMsgSendCompletion, kOSErrPortDestroyed);
  CompleteAll(fReceivers, kMsgReceiveCompletion, kOSErrPortDestroyed);
}

long TPort::Send(TSharedMemMsg* message, unsigned long flags) {
  // The timer is armed before matching and Deliver does not stop the sender's, so the limit also
  // covers the time the receiver holds the message before answering.
  if (!ArmTimeout(message, flags)) return kOSErrTimedOut;
  // Lets NotifyTimeout tell a timed-out send from a timed-out receive.
  if ((flags & kPortArmTimeout) != 0 && message->fTimeout != 0) message->fFlags |= kMsgSendTimeout;
  TSharedMemMsg* receiver = FirstMatching(fReceivers, message->fType, true);
  if ((flags & kPortBlockCaller) != 0) UnScheduleTask(Caller());
  if (receiver != nullptr) {
    if ((flags & kPortReschedule) != 0) WantSchedule();
    Deliver(message, receiver);
    return 0;
  }
  if ((flags & kPortFront) != 0)
    fSenders.AddToFront(message);
  else
    fSenders.Add(message);
  return 0;
}

// Takes a matching send at once if there is one; otherwise it queues the receive, unless the
// caller asked only to look or not to wait.
long TPort::Receive(TSharedMemMsg* message, unsigned long flags) {
  if (!ArmTimeout(message, flags)) return kOSErrTimedOut;
  TSharedMemMsg* sender = FirstMatching(fSenders, message->fKernelFlagsOrFilter, false);
  if (sender != nullptr) {
    // Only reports that a matching send exists. The send stays queued, and the timer armed above
    // is withdrawn because no receive remains in progress.
    if ((flags & kPortAskOnly) != 0) {
      message->fResult = 0;
      gTimerEngine->Remove(message);
      return 0;
    }
    // Completes the receive on the spot, so a blocking caller is not unscheduled on this path.
    Deliver(sender, message);
    return 0;
  }
  if ((flags & (kPortAskOnly | kPortNoWait)) != 0) {
    // The timer was armed on entry and must not fire for a receive that was never queued.
    gTimerEngine->Remove(message);
    message->fResult = kOSErrNoMessageWaiting;
    return kOSErrNoMessageWaiting;
  }
  if ((flags & kPortFront) != 0)
    fReceivers.AddToFront(message);
  else
    fReceivers.Add(message);
  if ((flags & kPortBlockCaller) != 0) UnScheduleTask(Caller());
  return 0;
}

long TPort::ResetFilter(TSharedMemMsg* receiver, unsigned long filter) {
  // Only a receive still waiting at this very port can have its filter changed; one already
  // completed or queued elsewhere is refused.
  if (receiver->fPortItem.fContainer != &fReceivers) return kOSErrNoMessageWaiting;
  receiver->fKernelFlagsOrFilter = filter;
  // A send passed over under the old filter may match the new one, and no later event would pair
  // the two.
  TSharedMemMsg* sender = FirstMatching(fSenders, filter, false);
  if (sender != nullptr) Deliver(sender, receiver);
  return 0;
}

void TPort::Reset(unsigned long sendersCode, unsigned long receiversCode) {
  // A code of 0 leaves that queue alone. Otherwise the low bit picks the error: 1 gives
  // kOSErrNotATask, 2 gives kOSErrTimedOut.
  auto codeOf = [](unsigned long code) { return (code & 1) != 0 ? kOSErrNotATask : kOSErrTimedOut; };
  if (sendersCode != 0) CompleteAll(fSenders, kMsgSendCompletion, codeOf(sendersCode));
  if (receiversCode != 0) CompleteAll(fReceivers, kMsgReceiveCompletion, codeOf(receiversCode));
}

// A notice is treated like a send: it goes to the first receiver whose filter accepts its kind, or
// waits among the senders. It is the completed message itself, so posting needs no memory.
void TPort::PostCompletion(TSharedMemMsg* notice) {
  TSharedMemMsg* receiver = FirstMatching(fReceivers, notice->fType, true);
  if (receiver != nullptr)
    Deliver(notice, receiver);
  else
    fSenders.Add(notice);
}

// ----- Set-up -----

long NewPort(unsigned long owner, unsigned long* id) {
  auto* port = new (std::nothrow) TPort;
  if (port == nullptr) return kOSErrNoKernelObjectMemory;
  return RegisterObject(port, kPortType, owner, id);
}

long NewSharedMem(bool isMessage, unsigned long owner, TEnvironment* environment, unsigned long* id) {
  TSharedMem* memory = isMessage ? new (std::nothrow) TSharedMemMsg : new (std::nothrow) TSharedMem;
  if (memory == nullptr) return kOSErrNoKernelObjectMemory;
  // EnterCopy hands this environment to the copying task for the length of a copy.
  memory->fEnvironment = environment;
  return RegisterObject(memory, isMessage ? kSharedMemMsgType : kSharedMemType, owner, id);
}

// Starts from empty queues and a cleared table, then installs the two deferred handlers. The null
// port is made last, because clearing the table afterwards would lose its id; if it cannot be
// made, its entry stays 0.
void InitPorts() {
  gDeferredSends = TDoubleQContainer(kPortLinkOffset);
  gCopyTasks = TDoubleQContainer(kTaskLinkOffset, TaskInCopyKilled, nullptr);
  for (unsigned long& id : gWellKnownObjects)
    id = 0;
  gCopyDone = false;
  gPortDeferredSendNotify = PortDeferredSendNotify;
  gDeferredNotify = DeferredNotify;
  unsigned long nullPort = 0;
  if (NewPort(kOwnedBySelf, &nullPort) == 0) SetWellKnownObject(kWellKnownNullPort, nullPort);
}

unsigned long GetPortInfo(unsigned long which) {
  return which < kWellKnownCount ? gWellKnownObjects[which] : 0;
}

void SetWellKnownObject(unsigned long which, unsigned long id) {
  if (which < kWellKnownCount) gWellKnownObjects[which] = id;
}

// ----- Glue of the port calls -----

long PortSendKernelGlue(unsigned long portId, unsigned long messageId, unsigned long replyMemory,
                        unsigned long type, unsigned long flags) {
  TTask* caller = Caller();
  SetRegister(caller, 0, 0);
  TPort* port = nullptr;
  TSharedMemMsg* message = nullptr;
  long result = ConvertIdToObj(kPortType, portId, &port);
  if (result == 0) result = ConvertIdToObj(kSharedMemMsgType, messageId, &message);
  if (result == 0) result = PrepareMessage(message, caller, flags);
  if (result != 0) return result;
  // The reply memory's id is stored in global form, since the receiver that will be given it may
  // be another task.
  message->fReplyMemId = LocalToGlobalId(replyMemory);
  type &= kUserTypeMask;
  message->fType = type == 0 ? kMsgTypeZero : type;
  message->fSenderTaskId = caller->fId;
  message->fTargetPort = port->fId;
  unsigned long kernelFlags = KernelFlags(flags);
  // If the timer engine does not take the delay, control falls through and the message is sent at
  // once.
  if ((flags & kSendDelayed) != 0 && gTimerEngine->QueueDelay(message)) {
    message->fKernelFlagsOrFilter = kernelFlags;
    // The caller blocks now, not when the delay ends. NotifySend therefore strips
    // kPortBlockCaller, or it would unschedule whichever task was current by then.
    if ((flags & kSendAsync) == 0) UnScheduleTask(caller);
    return 0;
  }
  message->fKernelFlagsOrFilter = kernelFlags;
  result = port->Send(message, kernelFlags);
  if (result != 0) {
    // A refused send was never queued, so the message must stop reading as pending or it could not
    // be used again.
    message->fResult = result;
    SetRegister(caller, 0, static_cast<uintptr_t>(result));
  }
  return result;
}

long PortReceiveKernelGlue(unsigned long portId, unsigned long messageId, unsigned long filter,
                           unsigned long flags) {
  TTask* caller = Caller();
  SetRegister(caller, 0, 0);
  TPort* port = nullptr;
  TSharedMemMsg* message = nullptr;
  long result = ConvertIdToObj(kPortType, portId, &port);
  if (result == 0) result = ConvertIdToObj(kSharedMemMsgType, messageId, &message);
  if (result == 0) result = PrepareMessage(message, caller, flags);
  if (result != 0) return result;
  message->fType = 0;
  // The field has two uses: a receive keeps its filter here, a send its kernel flags. Port code
  // relies on knowing which kind of message it holds.
  message->fKernelFlagsOrFilter = filter & kSignatureMask;
  message->fSenderTaskId = caller->fId;
  result = port->Receive(message, KernelFlags(flags));
  if (result != 0) SetRegister(caller, 0, static_cast<uintptr_t>(result));
  return result;
}

long PortResetFilterKernelGlue(unsigned long portId, unsigned long messageId, unsigned long filter) {
  TPort* port = nullptr;
  TSharedMemMsg* message = nullptr;
  long result = ConvertIdToObj(kPortType, portId, &port);
  if (result == 0) result = ConvertIdToObj(kSharedMemMsgType, messageId, &message);
  if (result != 0) return result;
  return port->ResetFilter(message, filter & kSignatureMask);
}

long PortResetKernelGlue(unsigned long portId, unsigned long sendersCode, unsigned long receiversCode) {
  TPort* port = nullptr;
  long result = ConvertIdToObj(kPortType, portId, &port);
  if (result != 0) return result;
  port->Reset(sendersCode, receiversCode);
  return 0;
}

// ----- Glue of the shared-memory calls -----

long SMemSetBufferKernelGlue(unsigned long memoryId, void* buffer, unsigned long size,
                             unsigned long permissions) {
  TSharedMem* memory = nullptr;
  long result = ConvertMemOrMsgIdToObj(memoryId, &memory);
  if (result != 0) return result;
  memory->fBuffer = buffer;
  memory->fSize = size;
  // The whole buffer counts as filled until a copy into it sets a shorter valid length.
  memory->fValidLength = size;
  memory->fPermissions = permissions;
  return 0;
}

long SMemGetSizeKernelGlue(unsigned long memoryId) {
  TTask* caller = Caller();
  TSharedMem* memory = nullptr;
  long result = ConvertMemOrMsgIdToObj(memoryId, &memory);
  if (result != 0) return result;
  // The buffer's address is given only to the owner or a task found along its heirs; others get 0
  // in register 2 but still learn the valid length.
  bool reached = caller != nullptr && IsTaskReachedByHeirs(memory->fOwner, caller->fId);
  SetRegister(caller, 1, memory->fValidLength);
  SetRegister(caller, 2, reached ? reinterpret_cast<uintptr_t>(memory->fBuffer) : 0);
  SetRegister(
      caller, 3,
      ObjectType(memory->fId) == kSharedMemMsgType ? static_cast<TSharedMemMsg*>(memory)->fUserRefCon : 0);
  return 0;
}

long SMemCopyToKernelGlue(unsigned long memoryId, void* buffer, unsigned long size, unsigned long offset,
                          unsigned long messageId, unsigned long signature) {
  TTask* caller = Caller();
  TSharedMem* memory = nullptr;
  TSharedMemMsg* message = nullptr;
  if (long result = ResolveCopy(caller, memoryId, messageId, signature, &memory, &message)) return result;
  if ((memory->fPermissions & kSMemOthersReadOnly) != 0 &&
      (caller == nullptr || memory->fOwner != caller->fId))
    return kOSErrNoPermission;
  // An offset past the capacity copies nothing; the count never wraps below zero.
  if (offset > memory->fSize) return kOSErrSizeTooLargeError;
  unsigned long room = memory->fSize - offset;
  // With a size of 100, an offset of 80 and 50 bytes asked for, the room is 20. Those 20 bytes are
  // copied, the valid length becomes 100, and the caller finally gets kOSErrSizeTooLargeError.
  bool cut = size > room;
  unsigned long count = cut ? room : size;
  long defaultResult = cut ? kOSErrSizeTooLargeError : 0;
  if ((memory->fPermissions & kSMemKeepValidLength) == 0) memory->fValidLength = offset + count;
  // Nothing to move, so the task never enters the copy state and the answer is returned directly.
  if (count == 0) return defaultResult;
  void* destination = static_cast<char*>(memory->fBuffer) + offset;
  return EnterCopy(caller, destination, buffer, count, memory, message, defaultResult);
}

long SMemCopyFromKernelGlue(unsigned long memoryId, void* buffer, unsigned long size, unsigned long offset,
                            unsigned long messageId, unsigned long signature) {
  TTask* caller = Caller();
  TSharedMem* memory = nullptr;
  TSharedMemMsg* message = nullptr;
  if (long result = ResolveCopy(caller, memoryId, messageId, signature, &memory, &message)) return result;
  // Reading stops at the valid length, or at the capacity if that is smaller. Unlike a copy in, a
  // short read is no error: 100 valid bytes, offset 90 and 50 asked for give 10 bytes and result
  // 0.
  unsigned long valid = memory->fValidLength < memory->fSize ? memory->fValidLength : memory->fSize;
  SetRegister(caller, 1, 0);
  if (offset >= valid) return 0;
  unsigned long count = size < valid - offset ? size : valid - offset;
  if (count == 0) return 0;
  const void* source = static_cast<const char*>(memory->fBuffer) + offset;
  return EnterCopy(caller, buffer, source, count, memory, message, 0);
}

// Ends a copy, whether it finished or was cut short, by undoing what EnterCopy set up. A nonzero
// `result` overrides the saved default.
long LowLevelCopyDoneFromKernelGlue(long result, TTask* task, uintptr_t marker) {
  // The task is not in the copy state, so there is no saved program counter to restore; it gets
  // `marker` instead.
  if (task->fTaskItem.fContainer != &gCopyTasks) {
    task->fRegisters[kRegisterProgramCounter] = marker;
    return kOSErrBadParameter;
  }
  gCopyTasks.RemoveFromQueue(task);
  if (task == gCurrentTask.load()) gCopyDone = true;
  if (task->fCopyMessageId != 0) {
    TSharedMemMsg* message = nullptr;
    // Frees the message for the next copy; CheckCopyMessage refuses one that still names a copying
    // task.
    if (ConvertIdToObj(kSharedMemMsgType, task->fCopyMessageId, &message) == 0) message->fCopyingTaskId = 0;
  }
  task->fSMemEnvironment = nullptr;
  task->fRegisters[kRegisterProgramCounter] = task->fCopySavedPC;
  task->fRegisters[0] = static_cast<uintptr_t>(result != 0 ? result : task->fCopySavedErr);
  // This is the count fixed when the copy began, given even when the copy failed, so register 0
  // must be checked first.
  task->fRegisters[1] = task->fCopySavedWord;
  task->fCopySavedPC = 0;
  task->fCopySavedErr = 0;
  task->fCopySavedWord = 0;
  task->fCopyPartnerId = 0;
  task->fCopyMessageId = 0;
  if (task->fMonitorQItem.fContainer != nullptr) task->fMonitorQItem.fContainer->RemoveFromQueue(task);
  return 0;
}

// Only the message's half of the link needs clearing, since the task is going away. Otherwise the
// message would refuse later copies as still in progress.
void TaskInCopyKilled(void*, char* element) {
  auto* task = reinterpret_cast<TTask*>(element);
  if (task->fCopyMessageId == 0) return;
  TSharedMemMsg* message = nullptr;
  if (ConvertIdToObj(kSharedMemMsgType, task->fCopyMessageId, &message) == 0) message->fCopyingTaskId = 0;
}

// Ends copies whose memory has gone, or whose memory is owned by some other object that no longer
// exists.
void CheckCopyTask() {
  void* each = gCopyTasks.Peek();
  while (each != nullptr) {
    // Taken before the copy is ended, because ending it removes the task from this queue and its
    // link can no longer be followed.
    void* next = gCopyTasks.GetNext(each);
    auto* task = static_cast<TTask*>(each);
    TKernelObject* partner = gObjectTable->Get(task->fCopyPartnerId);
    bool gone = partner == nullptr || (partner->fOwner != partner->fId && partner->fOwner != task->fId &&
                                       !gObjectTable->Exists(partner->fOwner));
    if (gone) LowLevelCopyDoneFromKernelGlue(kOSErrBadObjectId, task, kSystemCallMarker);
    each = next;
  }
}

// ----- Glue of the message calls -----

long SMemMsgSetTimerParmsKernelGlue(unsigned long messageId, unsigned long timeout, unsigned long delayLow,
                                    unsigned long delayHigh) {
  return WithMessage(messageId, [&](TSharedMemMsg* message) {
    // The marks show the timer machinery still has the message, so its times must not change
    // beneath it.
    if ((message->fFlags & kMsgTimerMarks) != 0) return kOSErrCopyInProgress;
    message->fTimeout = timeout & kSignatureMask;
    // The high word is sign-extended and the low word is not: a high word of 0xFFFFFFFF becomes
    // -1.
    message->fDelay = Int64{static_cast<long>(static_cast<int32_t>(delayHigh)), delayLow & kSignatureMask};
    return 0L;
  });
}

long SMemMsgSetMsgAvailPortKernelGlue(unsigned long messageId, unsigned long portId) {
  TSharedMemMsg* message = nullptr;
  long result = ConvertIdToObj(kSharedMemMsgType, messageId, &message);
  if (result != 0) return result;
  // A port of 0 is accepted and turns notices off: later asynchronous calls then only record their
  // result.
  if (portId != 0) {
    TPort* port = nullptr;
    result = ConvertIdToObj(kPortType, portId, &port);
    if (result != 0) return result;
    portId = port->fId;
  }
  message->fMsgAvailPort = portId;
  return 0;
}

long SMemMsgGetSenderTaskIdKernelGlue(unsigned long messageId) {
  return WithMessage(messageId, [](TSharedMemMsg* message) {
    // Zero for a message sent by SendForInterrupt, which has no sending task.
    SetRegister(Caller(), 1, message->fSenderTaskId);
    return 0L;
  });
}

long SMemMsgSetUserRefConKernelGlue(unsigned long messageId, unsigned long refCon) {
  return WithMessage(messageId, [refCon](TSharedMemMsg* message) {
    message->fUserRefCon = refCon;
    return 0L;
  });
}

long SMemMsgGetUserRefConKernelGlue(unsigned long messageId) {
  return WithMessage(messageId, [](TSharedMemMsg* message) {
    SetRegister(Caller(), 1, message->fUserRefCon);
    return 0L;
  });
}

// Polls, waits for or cancels an operation, depending on `flags`. Registers 1 to 4 are filled from
// the last delivery before the outcome is known.
long SMemMsgCheckForDoneKernelGlue(unsigned long messageId, unsigned long flags) {
  TTask* caller = Caller();
  TSharedMemMsg* message = nullptr;
  long result = ConvertIdToObj(kSharedMemMsgType, messageId, &message);
  if (result != 0) return result;
  SetRegister(caller, 1, message->fDeliveredMsgId);
  SetRegister(caller, 2, message->fDeliveredReplyId);
  SetRegister(caller, 3, message->fDeliveredType);
  SetRegister(caller, 4, message->fDeliveredSignature);
  // The message is itself a notice not yet collected. Making the caller its target takes it off
  // the port, so no receiver there gets it as well.
  if ((message->fType & kMsgCompletionKinds) != 0) {
    message->fNotifyTarget = caller->fId;
    long outcome = message->fResult == kMsgPending ? 0 : message->fResult;
    message->CompleteMsg(true, message->fType & kMsgCompletionKinds, outcome);
    return outcome;
  }
  if (message->fResult == kMsgPending) {
    if ((flags & kCheckForDoneWait) != 0) {
      unsigned long target = message->fNotifyTarget;
      // `fNotifyTarget` holds one id, so a second live task may not wait. A port, a vanished task
      // or the caller itself is simply replaced.
      if (ObjectType(target) == kTaskType && target != caller->fId && gObjectTable->Exists(target))
        return kOSErrAnotherTaskWaiting;
      message->fNotifyTarget = caller->fId;
      UnScheduleTask(caller);
      return 0;
    }
    if ((flags & kCheckForDoneCancel) != 0) {
      // The cancelling task takes the place of the earlier target, so the completion is reported
      // to it.
      message->fNotifyTarget = caller->fId;
      message->CompleteMsg(true, kMsgSendCompletion, kOSErrNotATask);
      return kOSErrNotATask;
    }
    // Still pending, and the caller asked neither to wait nor to cancel: 1 says not done yet.
    SetRegister(caller, 0, 1);
    return 1;
  }
  SetRegister(caller, 0, static_cast<uintptr_t>(message->fResult));
  return message->fResult;
}

// The receiver's answer to a send. The message must be pending, carry this delivery's signature
// and be on a receiver's pending list, so a send can be answered once per delivery and not before
// it is received.
long SMemMsgMsgDoneKernelGlue(unsigned long messageId, long outcome, unsigned long signature) {
  TSharedMemMsg* message = nullptr;
  long result = ConvertIdToObj(kSharedMemMsgType, messageId, &message);
  if (result != 0) return result;
  if (message->fResult != kMsgPending) return kOSErrMessageNotPending;
  if (message->fCurrentSignature != signature) return kOSErrStaleSignature;
  if (!message->fInPendingList) return kOSErrMessageNotReceived;
  Unqueue(message);
  message->CompleteSender(outcome);
  return 0;
}

// ----- Interrupt sends and timer notifications -----

long SendForInterrupt(unsigned long portId, unsigned long messageId, unsigned long replyMemory, void* buffer,
                      unsigned long size, unsigned long type, unsigned long timeout, const Int64* delay,
                      bool urgent) {
  TKernelObject* object = ObjectType(messageId) == kSharedMemMsgType ? gObjectTable->Get(messageId) : nullptr;
  if (object == nullptr) return kOSErrBadObjectId;
  if (replyMemory != 0 && (ObjectType(replyMemory) != kSharedMemType || !gObjectTable->Exists(replyMemory)))
    return kOSErrBadObjectId;
  auto* message = static_cast<TSharedMemMsg*>(object);
  // The busy test and the claim happen in one protected stretch, so two interrupts cannot both
  // take the same message.
  EnterFIQAtomic();
  if (message->IsBusy()) {
    ExitFIQAtomic();
    return kOSErrMessageBusy;
  }
  message->fResult = kMsgPending;
  message->fKernelFlagsOrFilter = kInterruptSendFlags | (urgent ? kPortFront : 0);
  if (delay != nullptr && Int64Value(*delay) != 0) {
    // Only marks the delay; PortDeferredSendNotify hands the message to the timer engine later.
    message->fFlags = kMsgDelaySet;
    message->fDelay = *delay;
  } else {
    message->fFlags = 0;
    message->fDelay = Int64{0, 0};
  }
  message->fBuffer = buffer;
  message->fSize = size;
  message->fValidLength = size;
  // Tasks that receive the message may read the interrupt's buffer but not write to it.
  message->fPermissions = kSMemOthersReadOnly;
  message->fTargetPort = portId;
  message->fReplyMemId = replyMemory;
  type &= kUserTypeMask;
  message->fType = type == 0 ? kMsgTypeZero : type;
  message->fTimeout = timeout;
  message->fNotifyTarget = message->fMsgAvailPort;
  message->fSenderTaskId = 0;
  // Nothing is matched here. `portId` has not been checked either: a bad port comes to light in
  // NotifySend and is reported through the message's completion, not by this call's result.
  gDeferredSends.Add(message);
  gWantDeferred = true;
  ExitFIQAtomic();
  return 0;
}

// Looks the port up now, since it may have gone since the send was requested. No call is waiting
// for a return value, so failure is reported by completing the sender.
void NotifySend(TSharedMemMsg* message) {
  TKernelObject* object =
      ObjectType(message->fTargetPort) == kPortType ? gObjectTable->Get(message->fTargetPort) : nullptr;
  // The sender of a synchronous delayed send blocked when it sent.
  unsigned long flags = message->fKernelFlagsOrFilter & ~kPortBlockCaller;
  long result = object != nullptr ? static_cast<TPort*>(object)->Send(message, flags) : kOSErrBadObjectId;
  if (result != 0) message->CompleteSender(result);
}

void NotifyTimeout(TSharedMemMsg* message) {
  unsigned long kind = (message->fFlags & kMsgSendTimeout) != 0 ? kMsgSendCompletion : kMsgReceiveCompletion;
  message->CompleteMsg(false, kind, kOSErrTimedOut);
}

// Runs when a timer expires and only queues the message; DeferredNotify does the work later. The
// timer link is used, so a timed-out message can still be on a port's queue meanwhile.
void QueueNotify(void* argument, Int64*) {
  auto* message = static_cast<TSharedMemMsg*>(argument);
  EnterAtomic();
  gTimerDeferred->Add(message);
  gWantDeferred = true;
  ExitAtomic();
}

void DeferredNotify() {
  for (;;) {
    EnterAtomic();
    auto* message =
        static_cast<TSharedMemMsg*>(gTimerDeferred != nullptr ? gTimerDeferred->Remove() : nullptr);
    // The marks are read and cleared in the same protected stretch as the removal. Once it ends,
    // the message may be given new timer settings, and the copy in `marks` still says why it
    // expired.
    unsigned long marks = message != nullptr ? message->fFlags & kMsgTimerMarks : 0;
    if (message != nullptr) message->fFlags &= ~kMsgTimerMarks;
    ExitAtomic();
    if (message == nullptr) return;
    // A timeout fails the operation; otherwise a delay has run out and the send is now made.
    if ((marks & kMsgTimeoutMark) != 0)
      NotifyTimeout(message);
    else
      NotifySend(message);
  }
}

void PortDeferredSendNotify() {
  for (;;) {
    EnterFIQAtomic();
    auto* message = static_cast<TSharedMemMsg*>(gDeferredSends.Remove());
    ExitFIQAtomic();
    if (message == nullptr) return;
    // A delayed message goes to the timer engine and comes back through DeferredNotify. If the
    // engine refuses it, it is sent at once.
    if ((message->fFlags & kMsgDelaySet) != 0 && gTimerEngine->QueueDelay(message)) continue;
    NotifySend(message);
  }
}
