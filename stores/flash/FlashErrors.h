// The result codes of the flash layer: the host flash file, the flash drivers and the internal flash.
// Flash operations answer them as negative longs and never throw.
#pragma once

constexpr long kFlashErrNone = 0;
constexpr long kFlashErrNotSupported = -10005;      // an operation this flash does not offer
constexpr long kFlashErrBadParameter = -10006;      // a flash file that does not open; outside a card
constexpr long kFlashErrNoMemory = -10007;          // working memory from the allocator ran out
constexpr long kFlashErrIdentifyFailed = -10059;    // an exception while identifying a flash card
constexpr long kFlashErrWriteProtected = -10065;    // the card is write-protected
constexpr long kFlashErrRebootStopped = -10069;     // a failure that reboots the machine ended the call
constexpr long kFlashErrUnknownCard = -10501;       // a flash card whose code or geometry is not known
constexpr long kFlashErrEraseSuspend = -10552;      // erases cannot be suspended
constexpr long kFlashErrBadLaneMask = -10555;       // a lane mask the bank control register does not know
constexpr long kFlashErrEraseFailed = -10555;       // an erase failed (the card and host drivers)
constexpr long kFlashErrWriteFailed = -10556;       // a word write failed (the card and host drivers)
constexpr long kFlashErrWriteRetry = -10557;        // a word write did not take; tag writes retry once
constexpr long kFlashErrBadConfiguration = -10561;  // the ROM extensions' flash configuration is refused
constexpr long kFlashErrOutOfRange = -10562;        // an address outside the flash
constexpr long kFlashErrNoFlash = -10563;           // no flash chips were found
constexpr long kFlashErrMapInvalid = -10615;        // the block map is not valid
