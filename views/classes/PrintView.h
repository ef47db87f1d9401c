// Printing: the print view lays a document out as its children and, on the print command, draws
// itself page after page and band after band into the port of a printer engine made by name through
// the class registry. It reports the job's status and progress to the application that asked for it
// and, when the engine reports a problem, opens the problem slip and waits for the user or the
// printer. The engines and their drivers belong to the printing subsystem; this holds their interface.
#pragma once

#include <cstdint>

#include "base/Protocols.h"
#include "graphics/GrafPorts.h"
#include "views/core/Views.h"

constexpr long kPrintViewClass = 94;
constexpr long kCmdPrint = 56;
constexpr long kCmdCancelPrint = 57;

// Print job errors.
constexpr long kPrintErrFailed = -44001;       // an exception stopped the job
constexpr long kPrintErrNoPrinter = -44002;    // no printer engine could be made
constexpr long kPrintErrCancelled = -44004;    // the user cancelled
constexpr long kPrintErrRepeat = -22005;       // the engine asks for the page (or the closing) again
constexpr long kPrintErrStopClosing = -16009;  // after a repeated closing: stop closing
constexpr long kPrintErrNoTarget = -8301;      // no status target

// Engine and driver names are 8-bit strings of at most 255 characters.
constexpr long kPrinterNameBufferSize = 256;
// The problem slip waits at most 120 seconds.
constexpr long kProblemTimeoutSeconds = 120;

// A printer engine, made by `NewByName("TPrinter", imaging name)`. Results are 0 for success.
class TPrinter : public TProtocol {
 public:
  virtual long Constructor(char* driverName) = 0;             // 0: makes its driver
  virtual long Open(const RefVar& fields) = 0;                // 1
  virtual long Close() = 0;                                   // 2
  virtual long OpenPage() = 0;                                // 3
  virtual long ClosePage() = 0;                               // 4
  virtual long RepeatPage() = 0;                              // 5: non-zero while bands remain
  virtual long CancelJob(unsigned char now) = 0;              // 6: true at once, false gracefully
  virtual long IsProblemResolved() = 0;                       // 7: 0 when resolved
  virtual void SetPortraitOrientation(unsigned char on) = 0;  // 8
  virtual long FaxEndPage(long pagesLeft) = 0;                // 9
  // The drawing port: its rectangle is the page and its visible region the current band.
  virtual GrafPort* GetPort() = 0;
  // Marks the job aborted once and cancels it.
  virtual void DoUserAbort() = 0;
};

class TPrintView : public TView {
 public:
  TPrintView() = default;
  ~TPrintView() override = default;

  long ClassID() const override { return kPrintViewClass; }
  bool DerivedFrom(long classID) const override {
    return classID == kPrintViewClass || TView::DerivedFrom(classID);
  }
  long RealDoCommand(const RefVar& command) override;
  long ROMRealDoCommand(const RefVar& command);
  long PrintPages(const RefVar& target);

  // Fields, in order.
  TPrinter* printer = nullptr;
  GrafPort* printerPort = nullptr;
  int64_t pagesLeft = 0;
  Rect pageRect{};
  bool transportProgress = false;
  bool fullPage = false;

 private:
  long Print();
};

// The engine of a printer frame (`imagingName` names it, `driverName` its driver), or null.
TPrinter* MakePrinter(const RefVar& printerFrame);
void DisposePrinter(TPrinter* printer);
void SetStatus(const RefVar& target, const RefVar& status, const RefVar& detail);
void SetPrintProgress(const RefVar& target, long page, long percent);
void SetFaxPrintProgress(const RefVar& target, long page, long percent);
// Shows the problem slip and waits for the printer or the user; see the print view for the answer.
bool HandleProblem(const RefVar& reference, TPrinter* printer, long error, unsigned long interval,
                   unsigned char retryAllowed);

// The transport progress that the drivers report through: the status target of the page being
// printed (NIL for none) and its page number.
extern RefStruct* gTransportProgressTarget;
extern long gTransportProgressPage;

void RegisterPrintViewClass();
