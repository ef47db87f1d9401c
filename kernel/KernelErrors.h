// Error codes answered by the kernel's calls. Kernel calls return these instead of throwing.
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
