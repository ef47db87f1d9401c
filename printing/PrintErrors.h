// The printing status codes that printer engines and their drivers answer and keep in a printer's
// status. They are results, never thrown: the print view reads them and ends or repeats the job.
#pragma once

// -44000 to -44099 end the job.
constexpr long kPrintErrUnknownState = -44000;  // an unrecognised printer state, or a reset job
constexpr long kPrintErrSetup = -44001;         // no memory for the bands, or a transfer failed
constexpr long kPrintErrNoDriver = -44002;      // the printer or its driver could not be made
constexpr long kPrintErrBusy = -44003;          // the connection cannot be opened now: wait and retry
constexpr long kPrintErrCanceled = -44004;      // the job was cancelled
constexpr long kPrintErrTimedOut = -44005;      // a transfer to the printer timed out
constexpr long kPrintErrPostScript = -44006;    // a PostScript error in the printer

// -44100 to -44199 are problems the user can clear while the job waits.
constexpr long kPrintProblemFirst = -44199;
constexpr long kPrintProblemLast = -44100;
constexpr long kPrintProblemNoTray = -44102;
constexpr long kPrintProblemNoPaper = -44104;
constexpr long kPrintProblemNoToner = -44105;
constexpr long kPrintProblemPaperJam = -44106;
constexpr long kPrintProblemCoverOpen = -44107;
constexpr long kPrintProblemOffLine = -44108;

// The fax receiver asked for the page again: the print view prints it once more.
constexpr long kPrintFaxPageAgain = -22005;
