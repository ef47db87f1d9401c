// The PCL raster driver: prints the dot printer's bands at 300 dots per inch on a printer that speaks
// PCL raster graphics, through an endpoint (a serial line with hardware flow control, an infrared
// printer link, or what the printer-service hook sets up). Blank rows are skipped with one vertical
// offset, inked rows go out PackBits-packed when the packing buffer could be had. It never throws.
#pragma once

#include "printing/Printer.h"

class TEndpoint;
class TOptionArray;
class ThpPCL;

// Set by the host IPP installation: fills the options for the printer of the job and answers true
// (its `driverStatus` decides whether the endpoint is made), or answers false to leave the driver to
// its own connection.
using PrinterServiceHook = bool (*)(ThpPCL* driver, TOptionArray* options);
// Called at Close with the endpoint's close result; its answer becomes the close result.
using PrinterCloseHook = long (*)(ThpPCL* driver, long closeResult);
extern PrinterServiceHook gPrinterServiceHook;
extern PrinterCloseHook gPrinterCloseHook;

class ThpPCL : public TDotPrinterDriver {
 public:
  static const TClassInfo kClassInfo;

  void New() {}
  void Delete();

  long Open() override;
  long Close() override;
  long OpenPage() override;
  long ClosePage() override;
  long ImageBand(PixelMap* band, const Rect* extent) override;
  void CancelJob(unsigned char now) override;
  long IsProblemResolved() override;
  void GetPageInfo(PrPageInfo* info) override;
  void GetBandPrefs(DotPrinterPrefs* prefs) override;
  long FaxEndPage(long pagesLeft) override;

  TEndpoint* endpoint = nullptr;
  long driverStatus = 0;
  unsigned char problemPending = 0;
  unsigned char cancelRemaining = 0;
  unsigned char isA4 = 0;
  long pendingBlankRows = 0;
  long rasterRowBytes = 0;
  char rowHeader[12]{};
  char command[12]{};
  char* packBuffer = nullptr;
  long printerModel = 0;

 private:
  void InitializeFields();
  bool InitializeConnection();
  // Sends one piece; a failure is mapped, stored in driverStatus and answered.
  long Send(const void* bytes, long count);
  long SendCommand(const char* text);
  long SendSkip(long rows);
  bool StatusIsFinal() const;
};

// The printer model of an IPP printer, which the printer-service hook serves.
constexpr long kPCLModelIPP = 100;
// One piece waits at most 15 seconds for the endpoint; Close grants the printer five seconds.
constexpr unsigned long kPCLSendTimeout = 55296000;
constexpr unsigned long kPCLCloseGrace = 18432000;
