// Error codes answered by the kernel's calls, in the host layer so that the runtime base and the host
// areas name them too. Kernel calls return these instead of throwing.
#pragma once

constexpr long kOSErrNoMemory = -10007;           // memory for a kernel object could not be had
constexpr long kOSErrBadParameter = -10006;       // an address or range the kernel does not know
constexpr long kOSErrSizeTooLargeError = -10033;  // a shared-memory copy ran past the end
constexpr long kOSErrNoPermission = -10034;       // shared memory refuses copies from other tasks
constexpr long kOSErrNotATask = -10039;         // a system call with no task system or from a non-task thread
constexpr long kOSErrRebootRequested = -10075;  // the error recorded when a throw finds no handler
constexpr long kOSErrNotImplemented = -10005;   // an operation this kernel does not offer
constexpr long kOSErrNoKernelObjectMemory = -10009;  // no memory for a kernel object
constexpr long kOSErrBadObjectId = -10015;           // no object of the right kind has this id
constexpr long kOSErrAlreadyOwnsObject = -10040;     // a holder that owns an object was asked to make another
constexpr long kOSErrBadObject = -10008;             // the object table holds no object with this id
constexpr long kOSErrNoMoreTasks = -10013;           // no task follows the given one in the table
constexpr long kOSErrNoSuchTask = -10026;            // task information asked of an id that names no task
constexpr long kOSErrTaskNotSuspendable = -10028;    // the task is not in a state that can be suspended
constexpr long kOSErrBadRegisterNumber = -10029;     // a task register number above 15
constexpr long kOSErrNotOwner = -10035;              // only an object's owner may destroy it
constexpr long kOSErrNotAFaultMonitor = -10050;      // a domain's fault monitor must be marked as one
constexpr long kOSErrNotATaskId = -10011;            // a yield to an id that names no task
constexpr long kOSErrMessageNotReceived = -10014;    // the message is in no receiver's pending list
constexpr long kOSErrMessageBusy = -10017;           // the message is pending or holds a completion
constexpr long kOSErrPortDestroyed = -10019;         // the port went while the message waited on it
constexpr long kOSErrNoMessageWaiting = -10020;      // no matching message waits on the port
constexpr long kOSErrTimedOut = -10021;              // timed out, or aborted by a port reset
constexpr long kOSErrBadSemaphoreGroupId = -10022;   // no semaphore group has this id
constexpr long kOSErrBadSemaphoreOpListId = -10023;  // no semaphore operation list has this id
constexpr long kOSErrSemaphoreDestroyed = -10024;    // the semaphore went while the task waited
constexpr long kOSErrSemaphoreWouldBlock = -10025;   // the operation would wait and the caller won't
constexpr long kOSErrMonitorSuspended = -10031;      // the monitor is suspended or destroyed
constexpr long kOSErrNotOffered = -10036;            // the object was not offered to the caller
constexpr long kOSErrBadNotifyTarget = -10037;       // a notify target neither a task nor a port
constexpr long kOSErrAnotherTaskWaiting = -10038;    // another task already waits for the message
constexpr long kOSErrCompletionNotPosted = -10041;   // a completion notice is not posted again
constexpr long kOSErrMessageDestroyed = -10042;      // the message went while pending
constexpr long kOSErrNoReplyComing = -10043;         // received without a reply, none will come
constexpr long kOSErrCopyEndedByCompletion = -10044;  // the message completed during the copy
constexpr long kOSErrStaleSignature = -10045;         // the signature is not the message's current one
constexpr long kOSErrMessageNotPending = -10046;      // the message is not pending
constexpr long kOSErrReceiverDestroyed = -10048;      // the receive message holding it went
constexpr long kOSErrThrowInCopy = -10056;            // a monitor threw while its caller copied
constexpr long kOSErrCopyInProgress = -10057;         // a copy runs, or timer marks are set
constexpr long kOSErrUndefinedModeThrow = kOSErrRebootRequested;  // -10075: a throw outside user mode
constexpr long kOSErrRebootKeptReason = -10076;    // a reboot reason that a 'BLTG' reboot does not clear
constexpr long kOSErrRebootStickyReason = -10080;  // a reboot reason that later reasons never replace
constexpr long kAEErrNoHandler = -14100;  // no handler of the event's chain accepted the event
