// Error codes of the runtime base. Memory calls answer them through `MemError`; containers return
// them; pipes throw them as "evt.ex.pipe".
#pragma once

constexpr long noErr = 0;
constexpr long kMemErrBadHandle = -1;             // a null or fake handle where a real one is needed
constexpr long kHandToHandNoMemory = 1;           // `HandToHand` could not allocate the copy
constexpr long kMemErrNoMemory = -108;            // a block could not be had
constexpr long kOSErrOutOfMemory = -10007;        // the data of "evt.ex.outofmem"
constexpr long kMemErrHeapCheckAborted = -34019;  // a processor abort arose while a heap was checked
constexpr long kMemErrNoPageManager = -10005;     // the host has no page manager to give whole pages
constexpr long kMemErrAreaNotFound = -10206;      // no memory object of the kernel names that area
constexpr long kRegistryErrRefused = -1;          // the class registry refused a record, or no registry runs

// Containers (returned).
constexpr long kListErrItemNotFound = -14008;         // not in the list; also bad arguments of `NArray`
constexpr long kListErrElementSizeMismatch = -14009;  // `Merge` of arrays with different element sizes
constexpr long kSortedArrayErrNoComparator = -1;      // `NSortedArray::Init` without a comparator

// Pipes (thrown as "evt.ex.pipe" with the code as data).
constexpr long kPipeErrResetNotSupported = -14001;  // this pipe cannot reset one side alone
constexpr long kPipeErrBadSize = -14005;            // `CPtrPipe` made with a size below 1
constexpr long kPipeErrWritePastEnd = -14006;       // `CPtrPipe` write past its size
constexpr long kPipeErrReadPastEnd = -14007;        // `CPtrPipe` read past its size; a number read short
constexpr long kPipeErrNoBuffer = -14010;           // the pipe has no buffer on the side asked for
constexpr long kMemoryPipeErrFull = -1;             // `CMemoryPipe` write side full
constexpr long kStdioPipeErrOpen = -1;              // the host file could not be opened
constexpr long kStdioPipeErrClose = -2;             // the host file could not be closed
constexpr long kStdioPipeErrEndOfFile = -3;         // a read reached the end of the file early
constexpr long kStdioPipeErrRead = -4;              // a read failed
constexpr long kStdioPipeErrWrite = -5;             // a write or flush failed
constexpr long kStdioPipeErrSeek = -6;              // a seek failed

// Results of `TCircleBuf` operations (returned; -10007 when its block cannot be had).
constexpr long kCircleBufDone = 0;
constexpr long kCircleBufEndOfMessage = 1;   // the end of a message was reached and its marker taken
constexpr long kCircleBufEmpty = 2;          // nothing to read
constexpr long kCircleBufFull = 3;           // the ring is full; not everything was stored
constexpr long kCircleBufNoMarkerRoom = 4;   // no room for an end-of-message marker, or no markers
constexpr long kCircleBufNothingCopied = 5;  // a copy from a buffer list brought nothing
constexpr long kCircleBufCountUsedUp = 6;    // the caller's count ran out before the end of the message
constexpr long kCircleBufNoMarker = 7;       // no marker to flush to
