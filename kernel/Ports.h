// Ports and messages: a message is a kernel object naming a buffer in its sender's memory; a send puts
// it on a port, a receive matches it by type against the receiver's filter, and the receiver completes
// it when done, which wakes the sender or posts a completion notice to a port. Everything here runs
// in the task holding the baton; interrupt-level code only adds to the deferred queues.
#pragma once

#include <cstdint>

#include "base/KernelHandles.h"
#include "kernel/KernelObjects.h"
#include "kernel/KernelQueues.h"
#include "kernel/host/HostMachine.h"

class TEnvironment;
class TTask;

// A message's state: pending while queued, delayed or held in a receiver's pending list; otherwise
// its last result (0 or a kernel error).
constexpr long kMsgPending = 1;

// Types. The low 24 bits are the user's; the kernel marks completion notices with the two kinds, and
// a user type of 0 travels as kMsgTypeZero so that it still matches an all-ones filter.
constexpr unsigned long kMsgReceiveCompletion = 0x1000000;
constexpr unsigned long kMsgSendCompletion = 0x2000000;
constexpr unsigned long kMsgCompletionKinds = kMsgReceiveCompletion | kMsgSendCompletion;
constexpr unsigned long kMsgTypeZero = 0x8000000;
constexpr unsigned long kMsgFilterAny = 0xFFFFFFFF;

// Flags of a message.
constexpr unsigned long kMsgDelaySet = 0x20;      // a deferred send carries a delay
constexpr unsigned long kMsgSendTimeout = 0x80;   // the timeout belongs to the send side
constexpr unsigned long kMsgDelayMark = 0x200;    // queued on the timer engine as a delayed send
constexpr unsigned long kMsgTimeoutMark = 0x400;  // queued on the timer engine as a timeout
constexpr unsigned long kMsgTimerMarks = kMsgDelayMark | kMsgTimeoutMark;  // both: a kernel timer

// Kernel flags of a send or receive.
constexpr unsigned long kPortFront = 0x2;
constexpr unsigned long kPortNoWait = 0x4;
constexpr unsigned long kPortAskOnly = 0x20;
constexpr unsigned long kPortArmTimeout = 0x1000000;
constexpr unsigned long kPortBlockCaller = 0x2000000;
constexpr unsigned long kPortReschedule = 0x4000000;

// Flags of the send and receive system calls.
constexpr unsigned long kSendAsync = 0x1;
constexpr unsigned long kSendUrgent = 0x2;
constexpr unsigned long kSendNoWait = 0x4;
constexpr unsigned long kSendDelayed = 0x8;
constexpr unsigned long kSendUseTimeout = 0x10;
constexpr unsigned long kSendAskOnly = 0x20;

// Flags of the check-for-done call.
constexpr unsigned long kCheckForDoneCancel = 0x1;
constexpr unsigned long kCheckForDoneWait = 0x2;

// Well-known objects answered by `GetPortInfo`.
constexpr unsigned long kWellKnownObjectManager = 0;
constexpr unsigned long kWellKnownNullPort = 1;
constexpr unsigned long kWellKnownNameServer = 2;
constexpr unsigned long kWellKnownCount = 3;

// A buffer a task publishes: the others copy into and out of it while the kernel lends them its
// creator's environment.
class TSharedMem : public TKernelObject {
 public:
  void* fBuffer = nullptr;
  unsigned long fSize = 0;         // capacity
  unsigned long fValidLength = 0;  // bytes of content
  unsigned long fPermissions = 0;
  TEnvironment* fEnvironment = nullptr;
};

using TimerProcPtr = void (*)(void* argument, Int64* due);

class TSharedMemMsg : public TSharedMem {
 public:
  TSharedMemMsg();
  ~TSharedMemMsg() override;
  TSharedMemMsg(const TSharedMemMsg&) = delete;
  TSharedMemMsg& operator=(const TSharedMemMsg&) = delete;

  void CompleteMsg(bool isCompletion, unsigned long completionKind, long result);
  void CompleteSender(long result) { CompleteMsg(false, kMsgSendCompletion, result); }
  // Delivers `sender` to this receive message, or completes it with `result` when that is not 0.
  void CompleteReceiver(TSharedMemMsg* sender, long result);
  bool IsBusy() const { return fResult == kMsgPending || (fType & kMsgCompletionKinds) != 0; }

  unsigned long fTimeout = 0;  // clock units, 0 = none
  Int64 fDelay{0, 0};          // the delay of a delayed send; the due time while on the timer engine
  TDoubleQItem fTimerItem;
  unsigned long fFlags = 0;
  unsigned long fTargetPort = 0;
  long fResult = 0;
  unsigned long fUserRefCon = 0;
  unsigned long fReplyMemId = 0;
  unsigned long fType = 0;
  unsigned long fKernelFlagsOrFilter = 0;
  unsigned long fDeliveredMsgId = 0;
  unsigned long fDeliveredReplyId = 0;
  unsigned long fDeliveredType = 0;
  unsigned long fDeliveredSignature = 0;
  unsigned long fMsgAvailPort = 0;
  unsigned long fNotifyTarget = 0;
  unsigned long fSenderTaskId = 0;
  unsigned long fCurrentSignature = 0;
  unsigned long fNextSignature = 1;
  unsigned long fCopyingTaskId = 0;
  TDoubleQItem fPortItem;
  bool fInPendingList = false;
  TDoubleQContainer fPendingList;
  TimerProcPtr fTimerProc = nullptr;
  void* fTimerArgument = nullptr;
};

class TPort : public TKernelObject {
 public:
  TPort();
  ~TPort() override;
  TPort(const TPort&) = delete;
  TPort& operator=(const TPort&) = delete;

  long Send(TSharedMemMsg* message, unsigned long flags);
  long Receive(TSharedMemMsg* message, unsigned long flags);
  long ResetFilter(TSharedMemMsg* receiver, unsigned long filter);
  void Reset(unsigned long sendersCode, unsigned long receiversCode);
  // Posts a completion notice: to the first matching waiting receiver, else on the send queue.
  void PostCompletion(TSharedMemMsg* notice);

  TDoubleQContainer fSenders;
  TDoubleQContainer fReceivers;
};

// The queues the interrupt-level paths fill and the switch points drain, and the tasks in a copy.
extern TDoubleQContainer gDeferredSends;
extern TDoubleQContainer gCopyTasks;
extern bool gCopyDone;
extern unsigned long gWellKnownObjects[kWellKnownCount];

// Sets up the queues and the null port and installs the deferred work at the switch points.
void InitPorts();
unsigned long GetPortInfo(unsigned long which);
void SetWellKnownObject(unsigned long which, unsigned long id);

bool FilterMatches(unsigned long filter, unsigned long type);
// A signature that follows `signature`: never 0, wrapping from all ones to 1.
unsigned long NextSignature(unsigned long signature);

// The glue of the system calls: each works on behalf of the current task, and the results the caller
// sees are its registers.
long PortSendKernelGlue(unsigned long port, unsigned long message, unsigned long replyMemory,
                        unsigned long type, unsigned long flags);
long PortReceiveKernelGlue(unsigned long port, unsigned long message, unsigned long filter,
                           unsigned long flags);
long PortResetFilterKernelGlue(unsigned long port, unsigned long message, unsigned long filter);
long PortResetKernelGlue(unsigned long port, unsigned long sendersCode, unsigned long receiversCode);
long SMemSetBufferKernelGlue(unsigned long memory, void* buffer, unsigned long size,
                             unsigned long permissions);
long SMemGetSizeKernelGlue(unsigned long memory);
long SMemCopyToKernelGlue(unsigned long memory, void* buffer, unsigned long size, unsigned long offset,
                          unsigned long message, unsigned long signature);
long SMemCopyFromKernelGlue(unsigned long memory, void* buffer, unsigned long size, unsigned long offset,
                            unsigned long message, unsigned long signature);
long LowLevelCopyDoneFromKernelGlue(long result, TTask* task, uintptr_t marker);
long SMemMsgSetTimerParmsKernelGlue(unsigned long message, unsigned long timeout, unsigned long delayLow,
                                    unsigned long delayHigh);
long SMemMsgSetMsgAvailPortKernelGlue(unsigned long message, unsigned long port);
long SMemMsgGetSenderTaskIdKernelGlue(unsigned long message);
long SMemMsgSetUserRefConKernelGlue(unsigned long message, unsigned long refCon);
long SMemMsgGetUserRefConKernelGlue(unsigned long message);
long SMemMsgCheckForDoneKernelGlue(unsigned long message, unsigned long flags);
long SMemMsgMsgDoneKernelGlue(unsigned long message, long result, unsigned long signature);

// The send for interrupt-level code: the message is sent at the next switch point.
long SendForInterrupt(unsigned long port, unsigned long message, unsigned long replyMemory, void* buffer,
                      unsigned long size, unsigned long type, unsigned long timeout, const Int64* delay,
                      bool urgent);

// Timer notifications and the deferred work at switch points.
void NotifySend(TSharedMemMsg* message);
void NotifyTimeout(TSharedMemMsg* message);
void QueueNotify(void* message, Int64* due);
void DeferredNotify();
void PortDeferredSendNotify();
void CheckCopyTask();
// Ends the copies of tasks whose partner is gone; called when a task is deleted too.
void TaskInCopyKilled(void* context, char* task);

// Makes the kernel objects of the object manager's create requests; 0 or a kernel error.
long NewPort(unsigned long owner, unsigned long* id);
long NewSharedMem(bool isMessage, unsigned long owner, TEnvironment* environment, unsigned long* id);
