// The print view and the printer status.
#include "views/classes/PrintView.h"

#include <cstring>
#include <string>

#include "base/CharEncoding.h"
#include "base/FixedMath.h"
#include "graphics/Regions.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "kernel/AppWorld.h"
#include "kernel/UserTasks.h"
#include "kernel/UserTime.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/REPOutput.h"
#include "objects/SortTables.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"
#include "views/core/ViewClasses.h"
#include "views/core/ViewFunctions.h"
#include "views/core/ViewInternal.h"

// Runs a print job: it builds a printer engine from the names in a printer frame, draws the view
// into the engine's port page by page and band by band, and sends status and progress to a target
// as script messages. Print prepares the job, owns the engine and turns root exceptions into an
// error number in the fields frame, while PrintPages loops over pages and bands and closes the
// job. The current port switches between screen and printer, so scripts that report to the user
// are called with the screen port current.
RefStruct* gTransportProgressTarget = nullptr;
long gTransportProgressPage = 0;

namespace print_view {

constexpr long kNoPageCount = 32767;
constexpr long kProgressStep = 26;
// The counters are raised before they are compared with this, so two repeats are granted and a
// third request stands as an error.
constexpr long kPageRetries = 3;
constexpr uint64_t kBuildingAndClosing = 0x90000000;

Ref Proto(const RefVar& frame, const char* name) {
  if (!IsFrame(frame.Get())) return NILREF;
  return GetProtoVariable(frame, RefVar(SymbolRef(name)), nullptr);
}

bool Is(Ref value, const char* name) {
  return IsSymbol(value) && EQRef(value, SymbolRef(name));
}

// Makes the screen's port current.
void ScreenPort() {
  SetPort(&gGrafPort);
}

// A script string as an 8-bit string in the system encoding; false when it does not fit.
bool EightBitName(const RefVar& name, char* buffer) {
  if (!IsString(name.Get())) return false;
  const UniChar* chars = GetCString(name);
  const long units = Length(name) / static_cast<long>(sizeof(UniChar));
  long length = 0;
  while (length < units && chars[length] != 0)
    ++length;
  // An equal length is refused too, since the closing zero needs a place of its own.
  if (length >= kPrinterNameBufferSize) return false;
  ConvertFromUnicode(chars, buffer, 1, length);
  buffer[length] = 0;
  return true;
}

void PublishTransportProgress(const RefVar& target, long page) {
  // The holder is made on first use and then kept. Withdrawing only sets its value to nil, so a
  // reader must test the value as well as the pointer.
  if (gTransportProgressTarget == nullptr) gTransportProgressTarget = new RefStruct;
  *gTransportProgressTarget = target.Get();
  gTransportProgressPage = page;
}

void WithdrawTransportProgress() {
  if (gTransportProgressTarget != nullptr) *gTransportProgressTarget = NILREF;
}

// The exception's error code for the job: the data of "evt.ex.outofmem", else -44001.
long JobError(Exception* e) {
  if (Subexception(e->name, exOutOfMemory)) return static_cast<long>(reinterpret_cast<intptr_t>(e->data));
  return kPrintErrFailed;
}

}  // namespace print_view

// ----- Engines, status and progress -----

TPrinter* MakePrinter(const RefVar& printerFrame) {
  using namespace print_view;
  // imagingName picks the engine's implementation and driverName goes to its constructor. Any
  // failure gives null; on success the caller owns the engine and hands it back through
  // DisposePrinter.
  RefVar driverName(Proto(printerFrame, "driverName"));
  RefVar imagingName(Proto(printerFrame, "imagingName"));
  if (ISNIL(driverName.Get()) || ISNIL(imagingName.Get())) return nullptr;
  // Names longer than the buffers make no engine.
  char imaging[kPrinterNameBufferSize];
  char driver[kPrinterNameBufferSize];
  if (!EightBitName(imagingName, imaging) || !EightBitName(driverName, driver)) return nullptr;
  auto* printer = static_cast<TPrinter*>(NewByName("TPrinter", imaging));
  if (printer == nullptr) return nullptr;
  if (printer->Constructor(driver) != 0) {
    printer->Delete();
    return nullptr;
  }
  return printer;
}

void DisposePrinter(TPrinter* printer) {
  if (printer != nullptr) printer->Delete();
}

void SetStatus(const RefVar& target, const RefVar& status, const RefVar& detail) {
  RefVar args(MakeArray(2));
  SetArraySlotRef(args, 0, status);
  SetArraySlotRef(args, 1, detail);
  DoMessage(target, RefVar(SymbolRef("SetStatus")), args);
}

void SetPrintProgress(const RefVar& target, long page, long percent) {
  // PrintPages calls this with the printer's port current, so the screen port is set for the
  // script. The old port is put back before an exception is passed on, or later drawing would go
  // to the wrong port.
  GrafPort* saved = GetCurrentPort();
  print_view::ScreenPort();
  RefVar args(MakeArray(2));
  SetArraySlotRef(args, 0, RefVar(MAKEINT(static_cast<int32_t>(page))));
  SetArraySlotRef(args, 1, RefVar(MAKEINT(static_cast<int32_t>(percent))));
  TExceptionHandler handler;
  Exception* failure = handler.Run([&] { DoMessage(target, RefVar(SymbolRef("SetPrintProgress")), args); });
  SetPort(saved);
  if (failure != nullptr) handler.PassOn();
}

void SetFaxPrintProgress(const RefVar& target, long page, long percent) {
  // A percent of 0 only notes which page has begun. Later calls use the noted page and not their
  // own argument: after page 3 with 0, a call with 40 reports 40 percent of page 3.
  if (percent == 0) {
    gTransportProgressPage = page;
    return;
  }
  if (NOTNIL(target.Get())) SetPrintProgress(target, gTransportProgressPage, percent);
}

bool HandleProblem(const RefVar&, TPrinter* printer, long error, unsigned long interval,
                   unsigned char retryAllowed) {
  using namespace print_view;
  // Shows the problem slip and polls until the printer recovers, time runs out or the user
  // dismisses it. The result is false when the job may go on and true when it may not; without a
  // slip to show it is true at once.
  GrafPort* saved = GetCurrentPort();
  // 1.
  ScreenPort();
  RefVar slip(gRootView != nullptr ? gRootView->GetVar(RefVar(SymbolRef("printProblem"))) : NILREF);
  if (!IsFrame(slip.Get())) {
    SetPort(saved);
    return true;
  }
  SetFrameSlot(slip, RefVar(SymbolRef("error")), RefVar(MAKEINT(error)));
  SetFrameSlot(slip, RefVar(SymbolRef("retryAllowed")), RefVar(retryAllowed != 0 ? TRUEREF : NILREF));
  const TTime deadline = GetGlobalTime() + TTime(kProblemTimeoutSeconds, kSeconds);
  FOpenX(slip);
  // 2.
  bool resolved = false;
  bool timedOut = false;
  TForkWorld* world = GetForkWorld();
  for (;;) {
    // The world's mutex is released during the sleep, so that tasks sharing it can run and handle
    // the user's action on the slip. It is taken again before any object is read.
    if (world != nullptr) world->ReleaseMutex();
    Sleep(interval);
    if (world != nullptr) world->AcquireMutex();
    resolved = printer != nullptr && printer->IsProblemResolved() == 0;
    TTime now = GetGlobalTime();
    timedOut = !(now < deadline);
    const bool dismissed = NOTNIL(Proto(slip, "userDismissed"));
    if (resolved || timedOut) {
      if (!dismissed) FCloseX(slip);
      break;
    }
    if (dismissed) {
      resolved = false;
      timedOut = false;
      break;
    }
  }
  // 3.
  SetPort(saved);
  // A problem solved in the round in which the deadline passed still returns true. After a
  // dismissal the slip's fixed slot decides.
  if (resolved) return timedOut;
  return ISNIL(Proto(slip, "fixed")) || timedOut;
}

// ----- The view -----

long TPrintView::RealDoCommand(const RefVar& command) {
  // The stack range that a job runs on needs no locking on the host.
  return ROMRealDoCommand(command);
}

long TPrintView::ROMRealDoCommand(const RefVar& command) {
  if (!IsFrame(command.Get())) return 0;
  switch (CommandID(command)) {
    case kCmdShow:
      return 1;
    case kCmdPrint:
      Print();
      return 1;
    case kCmdCancelPrint:
      if (printer != nullptr) printer->DoUserAbort();
      return 1;
    default:
      return 0;
  }
}

long TPrintView::Print() {
  using namespace print_view;
  // 1. The world's event loop goes on in a fork; a world that can't fork prints in place.
  if (TForkWorld* world = GetForkWorld()) {
    // Only the side on which Fork returns 0 goes on to print; the other returns to its caller at
    // once.
    if (world->Fork() != 0) return 1;
  }
  // 2.
  RefVar fields(GetVar(RefVar(SymbolRef("fields"))));
  RefVar category(Proto(fields, "category"));
  RefVar target(gRootView != nullptr && IsSymbol(category.Get()) ? gRootView->GetVar(category) : NILREF);
  if (ISNIL(target.Get())) Throw(exRootException, reinterpret_cast<void*>(kPrintErrNoTarget), nullptr);
  Ref count = Proto(fields, "pageCount");
  pagesLeft = ISINT(count) ? RINT(count) : kNoPageCount;
  // 3.
  SetStatus(target, RefVar(SymbolRef("connecting")), RefVar());
  long error = 0;
  // Cleared before the handler runs, so the failure paths can call DisposePrinter even if no
  // engine was made.
  printer = nullptr;
  TExceptionHandler handler;
  Exception* failure = handler.Run([&] {
    // 4.
    RefVar printerFrame(Proto(fields, "printer"));
    RefVar driverName(Proto(printerFrame, "driverName"));
    transportProgress = false;
    if (IsString(driverName.Get())) {
      RefVar papName(MakeString("TPSPAPDriver"));
      transportProgress = CompareStringNoCase(GetCString(driverName), GetCString(papName)) == 0;
    }
    printer = MakePrinter(printerFrame);
    if (printer == nullptr) {
      error = kPrintErrNoPrinter;
      return;
    }
    // 5.
    RemoveAllViews();
    AddViews(false);
    fullPage = false;
    RefVar format(GetVar(RefVar(SymbolRef("theFormat"))));
    RefVar printForm(GetProto(RefVar(SymbolRef("printForm"))));
    if (NOTNIL(format.Get()) && NOTNIL(Proto(format, "useFullPage")) && NOTNIL(printForm.Get())) {
      if (TView* formView = GetView(printForm)) {
        pageRect = formView->viewBounds;
        fullPage = true;
      }
    }
    // 6.
    {
      TExceptionHandler openHandler;
      // If Open throws, the engine is disposed of and the pointer cleared before the exception
      // reaches the outer handler. That one disposes again, and the null makes its call harmless.
      if (openHandler.Run([&] { error = printer->Open(fields); }) != nullptr) {
        DisposePrinter(printer);
        printer = nullptr;
        openHandler.PassOn();
      }
    }
    ScreenPort();
    if (error == 0) {
      // 7.
      TExceptionHandler printHandler;
      // An exception here can leave the printer's port current, so the screen port is set before
      // the status script runs. The engine is left to the outer failure path.
      if (printHandler.Run([&] {
            SetStatus(target, RefVar(SymbolRef("preparing")), RefVar());
            printerPort = printer->GetPort();
            SetPort(printerPort);
            RunScript(RefVar(SymbolRef("viewShowScript")), RefVar(), true);
            error = PrintPages(target);
          }) != nullptr) {
        ScreenPort();
        SetStatus(target, RefVar(SymbolRef("Disconnecting")), RefVar());
        printHandler.PassOn();
      }
      // 8.
      ScreenPort();
      SetStatus(target, RefVar(SymbolRef("Disconnecting")), RefVar());
    }
    // 9.
    DisposePrinter(printer);
    printer = nullptr;
  });
  if (failure != nullptr) {
    // Exceptions outside the exRootException family are not turned into a job error: the engine is
    // freed and they travel on, so no idle status is sent and the error slot is not written.
    if (!Subexception(failure->name, exRootException)) {
      DisposePrinter(printer);
      printer = nullptr;
      handler.PassOn();
    }
    viewFlags &= ~kBuildingAndClosing;
    error = JobError(failure);
    DisposePrinter(printer);
    printer = nullptr;
  }
  // 10.
  ScreenPort();
  RefVar result(error != 0 ? MAKEINT(error) : NILREF);
  SetStatus(target, RefVar(SymbolRef("idle")), RefVar());
  if (IsFrame(fields.Get())) {
    SetFrameSlot(fields, RefVar(SymbolRef("error")), result);
    if (gViewHooks.printObject != nullptr && gREPout != nullptr) {
      RefVar text(gViewHooks.printObject(fields));
      if (IsString(text.Get())) {
        std::string line;
        const UniChar* chars = GetCString(text);
        for (long k = 0; chars[k] != 0; ++k)
          line.push_back(chars[k] < 0x80 ? static_cast<char>(chars[k]) : '?');
        gREPout->Print("%s\n", line.c_str());
      }
    }
  }
  return 1;
}

// page counts up from 1 while pagesLeft counts down; endPage moves both, and a repeat after it
// moves both back. The result is the first error that stands, or 0.
long TPrintView::PrintPages(const RefVar& target) {
  using namespace print_view;
  long error = 0;
  long page = 1;
  long pageRetries = 0;
  long closeRetries = 0;
  bool morePages = true;
  RefVar fields(GetVar(RefVar(SymbolRef("fields"))));
  // 1.
  RefVar cover(GetVar(RefVar(SymbolRef("coverForm"))));
  Ref printType = Proto(cover, "printType");
  if (ISNIL(printType)) printType = Proto(RefVar(Proto(cover, "mainFormat")), "printType");
  if (!Is(printType, "receivedFax")) transportProgress = false;
  // Closes the job, keeping an earlier error over that of Close. If Close asks for a repeat, the
  // last page is counted back in and the loop goes on: after page 3 of 3, page goes from 4 to 3
  // and pagesLeft from 0 to 1.
  auto closeJob = [&](bool repeat) {
    if (!(closeRetries != 0 && error == kPrintErrStopClosing)) {
      long closed = printer->Close();
      if (error == 0) {
        error = closed;
        if (repeat && error == kPrintErrRepeat && ++closeRetries < kPageRetries) {
          --page;
          ++pagesLeft;
          error = 0;
          morePages = true;
        }
      }
    }
    WithdrawTransportProgress();
  };
  // 2.
  TExceptionHandler h1;
  Exception* failure = h1.Run([&] {
    while (morePages && pagesLeft != 0 && error == 0) {
      bool retried = false;
      // 2.1
      SetPrintProgress(target, page, 0);
      // 2.2
      RefVar pageBounds(Proto(fields, "printerPageBounds"));
      const bool portrait = !Is(Proto(pageBounds, "orientation"), "landscape");
      printer->SetPortraitOrientation(portrait ? 1 : 0);
      // 2.3 A page whose opening asks to be repeated is opened again without moving the counters.
      error = printer->OpenPage();
      if (error == kPrintErrRepeat && ++pageRetries < kPageRetries) {
        error = 0;
        retried = true;
      }
      if (error == 0 && !retried) {
        // 2.4
        auto endPage = [&] {
          // Runs for every page that was opened, even one that failed. Both printer calls are made
          // whatever the error, and the first error is kept. FaxEndPage gets the count after the
          // decrement, so with 3 pages left it is passed 2.
          long closed = printer->ClosePage();
          if (error == 0) error = closed;
          ++page;
          --pagesLeft;
          long ended = printer->FaxEndPage(static_cast<long>(pagesLeft));
          if (error == 0) error = ended;
        };
        TExceptionHandler h2;
        if (h2.Run([&] {
              Dirty(nullptr);
              GrafPort* port = printer->GetPort();
              const Rect portRect = port != nullptr ? port->portRect : Rect{};
              const long extent = portrait ? portRect.bottom - portRect.top : portRect.right - portRect.left;
              long last = 0;
              if (transportProgress) PublishTransportProgress(target, page);
              // 2.5
              do {
                // The status is read before each band, so a cancel takes effect between bands and
                // not only at the end of the page.
                if (Is(Proto(target, "status"), "Canceling")) {
                  error = kPrintErrCancelled;
                  break;
                }
                Rect band = port != nullptr && port->visRgn != nullptr ? (*port->visRgn)->rgnBBox : portRect;
                long percent = 0;
                if (extent != 0) {
                  // The band's far edge is taken as a share of the port's extent, down the page in
                  // portrait and across it in landscape. Adding 0x8000 rounds to the nearest
                  // percent: a band ending at 200 of 800 gives 25.
                  const long done = portrait ? band.bottom - portRect.top : band.right - portRect.left;
                  Fixed ratio = FixedDivide(static_cast<Fixed>(done << 16), static_cast<Fixed>(extent << 16));
                  percent = (FixedMultiply(ratio, static_cast<Fixed>(100 << 16)) + 0x8000) >> 16;
                }
                // From last 0, 25 percent is below the step and reports nothing. If the next band
                // reaches 50, then 25 is reported before drawing and 50 after it, unless
                // transportProgress replaces the first report.
                const bool step = percent - last >= kProgressStep;
                if (step) {
                  if (transportProgress)
                    PublishTransportProgress(target, page);
                  else
                    SetPrintProgress(target, page, last + (percent - last) / 2);
                }
                Rect area = band;
                if (fullPage) {
                  RefVar printForm(GetProto(RefVar(SymbolRef("printForm"))));
                  if (TView* formView = NOTNIL(printForm.Get()) ? GetView(printForm) : nullptr)
                    pageRect = formView->viewBounds;
                  area = pageRect;
                } else {
                  InsetRect(&area, -1, -1);
                }
                Draw(area, true);
                if (step) {
                  SetPrintProgress(target, page, percent);
                  last = percent;
                }
              } while (printer->RepeatPage() != 0);
              // 2.6
              SetPrintProgress(target, page, 100);
            }) != nullptr) {
          endPage();
          h2.PassOn();
        }
        // 2.7
        endPage();
        // 2.8
        if (error == kPrintErrRepeat && ++pageRetries < kPageRetries) {
          // Takes back what endPage counted, so the same page is drawn again: page 2 had become 3
          // and is 2 once more.
          --page;
          ++pagesLeft;
          error = 0;
          retried = true;
        } else if (pagesLeft != 0 && error == 0) {
          // 2.9
          pageRetries = 0;
          // A port with null procs draws with the standard routines. The printer's own procs are
          // lifted out while the script prepares the next page, then put back for printing it.
          GfxProcs* procs = printerPort != nullptr ? printerPort->grafProcs : nullptr;
          if (printerPort != nullptr) printerPort->grafProcs = nullptr;
          Ref next = RunScript(RefVar(SymbolRef("printNextPageScript")), RefVar(), false);
          if (printerPort != nullptr) printerPort->grafProcs = procs;
          morePages = NOTNIL(next);
        }
      }
      // 2.10
      if (!retried && !(morePages && pagesLeft != 0 && error == 0)) closeJob(true);
    }
  });
  // 3.
  if (failure != nullptr) {
    closeJob(false);
    h1.PassOn();
  }
  return error;
}

void RegisterPrintViewClass() {
  RegisterViewClass(kPrintViewClass, [] { return static_cast<TView*>(new TPrintView); });
}
