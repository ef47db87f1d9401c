// The fax tool's result codes, timer kinds and the modem requests it sends; every fax file names its
// codes from here and never by number.
#pragma once

#include <cstdint>

// Results the client sees from the fax tool.
constexpr long kFaxErrOutOfMemory = -10007;         // no buffer, a short read of rows, a page not kept
constexpr long kFaxErrPageStarted = -16001;         // a page was started while one is already started
constexpr long kFaxErrNotServed = -16002;           // request kind not served
constexpr long kFaxErrLineTooLong = -16004;         // a row did not fit the line buffer when encoded
constexpr long kFaxErrKilled = -16005;              // cancelled by a kill
constexpr long kFaxErrNotConnected = -16009;        // start or end of a page while not connected
constexpr long kFaxErrNothingToKill = -16015;       // a kill found nothing; no get-event request waiting
constexpr long kFaxErrNoEventPending = -16016;      // no progress event pending
constexpr long kFaxErrOptionMissing = -22000;       // the modem tool did not answer an option at bind
constexpr long kFaxErrExchangeFailed = -22001;      // retries exhausted, DCN received, T1 expired
constexpr long kFaxErrBadSequence = -22002;         // unexpected frame sequence in phase B
constexpr long kFaxErrNotSupported = -22003;        // an unexpected state, speed or command
constexpr long kFaxErrPageNotConfirmed = -22005;    // send the page again; also the page-data watchdog
constexpr long kFaxErrTrainingFailed = -22006;      // training failed at the lowest speed
constexpr long kFaxErrNoPage = -22007;              // put or end of page without a started page
constexpr long kFaxErrModemCommandFailed = -24000;  // a class 2 command failed; no usable class
constexpr long kFaxErrModemLacksCapability = -24007;

// Results of the modem tool that the fax tool tells apart.
constexpr long kFaxModemOverrun = -18003;       // receive overrun
constexpr long kFaxModemFrameCheck = -18004;    // a frame whose check failed
constexpr long kFaxModemNoCarrier = -24002;     // no carrier or nothing received in time
constexpr long kFaxModemError = -24005;         // "ERROR"
constexpr long kFaxModemOtherCarrier = -24006;  // "+FCERROR"
constexpr long kFaxModemFrameError = -24009;    // a frame received in error

// Timer kinds (one timer runs at a time).
constexpr int kFaxTimerT1 = 3;             // caller waiting for the first DIS: 35 s
constexpr int kFaxTimerResponse = 7;       // the answer to a command frame: 6500 ms
constexpr int kFaxTimerPacing = 11;        // a page-data block sent with a minimum scan line time
constexpr int kFaxTimerCommandAgain = 16;  // a post-message command arrived before the client confirmed
constexpr int kFaxTimerPageWatchdog = 17;  // a page-data block sent without pacing: 15 s
constexpr int kFaxTimerDCN = 18;           // DCN sent: 3000 ms

constexpr int32_t kFaxT1Ms = 35000;
constexpr int32_t kFaxResponseMs = 6500;
constexpr int32_t kFaxCommandAgainMs = 2250;
constexpr int32_t kFaxPageWatchdogMs = 15000;
constexpr int32_t kFaxDCNMs = 3000;
