// The printer framework: the fields and base operations that every printer engine shares (its status,
// the abort bytes, its wait state, the scaler between screen and device resolution and the port the
// print view draws into), the dot-matrix driver protocol, the giving up and taking back of control
// while a printer waits, and the registration of the built-in engines and drivers. Status codes are
// answered, never thrown; exceptions of the script world pass through to the print view.
#pragma once

#include <cstdint>
#include <string>

#include "base/FixedMath.h"
#include "base/Protocols.h"
#include "graphics/GrafPorts.h"
#include "objects/RefHandles.h"
#include "views/classes/PrintView.h"

class TPseudoSyncState;

// The record through which a driver sees the job; SetupConnect fills it at Open.
struct PrintConnect {
  long version = 0;
  RefStruct fields;     // the job's fields frame as given to Open
  RefStruct paperSize;  // the symbol a4 or letter
  unsigned char portrait = 1;
};
constexpr long kPrintConnectVersion = 0x00010000;

// A page as a driver describes it.
struct PrPageInfo {
  Fixed hRes;          // dots per inch, 16.16
  Fixed vRes;          // dots per inch, 16.16
  int16_t pageHeight;  // printable height in device dots
  int16_t pageWidth;   // printable width in device dots
};

// The mapping between the page at 72 dots per inch and the page in device dots.
struct ScalerInfo {
  Rect screenPage;
  Rect devicePage;
  Fixed hScale;  // device width / screen width
  Fixed vScale;  // device height / screen height
};

// A driver's wishes for banding.
struct DotPrinterPrefs {
  long minBandLines;
  long bandLines;
  unsigned char doubleBuffer;  // the driver may still send one band while the next is drawn
  unsigned char trimBands;     // the driver wants only the inked part of each band
};

// The screen resolution that pages are drawn at.
constexpr long kScreenDotsPerInch = 72;
// The flags of the printer port's pixel map: pointer storage, depth 1, no pixels.
constexpr unsigned long kPrinterPortFlags = 0x40000001;
// A clip region wide open in every direction.
constexpr int16_t kWideOpenCoordinate = 32767;
// PrReleaseControl's time limit that means "until PrRegainControl".
constexpr unsigned long kPrWaitForRegain = 0xFFFFFFFF;

// The fields and base operations of every printer engine; the operations of the print view's
// interface stay for the engines to implement. `portOwner` follows `port` immediately, so that a
// drawing procedure that finds `port` current reaches the printer (PrinterOfPort).
class TPrinterBase : public TPrinter {
 public:
  GrafPort* GetPort() override { return &port; }
  GrafPort* GetPrinterPort() { return &port; }
  ScalerInfo* GetScalerInfo() { return &scaler; }
  // Recomputes the scaler for a page; the screen page is dropped.
  void SetScalerInfo(const PrPageInfo& info);
  // Sets the scaler and opens the port at the screen page (see Printer.cpp).
  void OpenPort(const PrPageInfo& info);
  void ClosePort();
  // Fills the record from the job's fields frame.
  void SetupConnect(PrintConnect* connect, const RefVar& fields);
  // Cancels the job at once, the first time only.
  void DoUserAbort() override;
  // Whether the driver reported a cancellation.
  bool CheckUserAbort() const;

  long status = 0;
  unsigned char abortRequested = 0;
  unsigned char abortHandled = 0;
  TPseudoSyncState* waitState = nullptr;
  ScalerInfo scaler{};
  GrafPort port{};
  TPrinterBase* portOwner = nullptr;
};

// The printer that owns a printer port (the pointer stored right after the port).
inline TPrinterBase* PrinterOfPort(GrafPort* port) {
  return *reinterpret_cast<TPrinterBase**>(port + 1);
}

// A dot-matrix driver: the transport under `TDotPrinter`. The printer that makes it sets `connect` and
// `printer`; a driver passes `printer` to PrReleaseControl, PrRegainControl and the problem slip.
class TDotPrinterDriver : public TProtocol {
 public:
  virtual long Open() = 0;                                         // 0; -44003: wait and try again
  virtual long Close() = 0;                                        // 1
  virtual long OpenPage() = 0;                                     // 2
  virtual long ClosePage() = 0;                                    // 3
  virtual long ImageBand(PixelMap* band, const Rect* extent) = 0;  // 4: extent in page device dots
  virtual void CancelJob(unsigned char now) = 0;                   // 5
  virtual long IsProblemResolved() = 0;                            // 6
  virtual void GetPageInfo(PrPageInfo* info) = 0;                  // 7
  virtual void GetBandPrefs(DotPrinterPrefs* prefs) = 0;           // 8
  virtual long FaxEndPage(long pagesLeft) = 0;                     // 9: class version 2.0 and later

  PrintConnect* connect = nullptr;
  TPrinterBase* printer = nullptr;
};

// The built-in engines and drivers carry this class version.
constexpr uint32_t kPrinterClassVersion2 = 0x00020000;

// Fills the scaler from a page and answers the screen page (see Printer.cpp).
void SetScaler(ScalerInfo* scaler, const PrPageInfo& info, Rect* screenPage);
// Gives up control while a printer waits: for `timeout` clock units with the fork lock released, or,
// with kPrWaitForRegain, until PrRegainControl while the world goes on serving events.
void PrReleaseControl(unsigned long timeout, TPrinterBase* printer);
void PrRegainControl(TPrinterBase* printer);
// A string object's text in encoding 1, at most `limit` characters (no limit when negative); empty for
// anything that is not a string.
std::string PrintEncodedText(const RefVar& value, long limit);
// Registers the class records of the built-in engines and drivers.
void InitPrintDrivers();
// A fixed point of the dot printer's page and band set-up; does nothing.
void PrintPatchpoint();
