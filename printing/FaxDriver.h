// The fax printer driver: a dot-matrix driver that sends the dot printer's bands as a fax through the
// fax tool interface. Every band row becomes one fax scan line, placed after a white left margin; the
// page geometry follows the resolution the session negotiated. Bands go out asynchronously, one at a
// time, and every wait gives up control so that the world's completions are served meanwhile.
#pragma once

#include "printing/FaxToolInterface.h"
#include "printing/Printer.h"

// The fax tool interface of the driver: its completions store their results and unblock the printer.
class TFaxDriverData : public TFaxToolInterface {
 public:
  void OpenSessionComplete(long result, unsigned long arg1, unsigned long arg2, unsigned long hResolution,
                           unsigned long vResolution) override;
  void AcceptSessionComplete(long, unsigned long, unsigned long, unsigned long) override {}
  void CloseSessionComplete(long result) override { closeResult = result; }
  void BeginPageComplete(long result) override { beginPageResult = result; }
  void EndPageComplete(long result) override { endPageResult = result; }
  void PrintBandComplete(long result) override;
  void GetBandComplete(long, unsigned long, unsigned char) override {}
  void ConfirmReceivedPageComplete(long, unsigned char) override {}

  TPrinterBase* printer = nullptr;
  unsigned char waitingOpen = 0;  // the driver is blocked in its Open
  unsigned char sessionOpen = 0;  // the open completed, successfully or not
  long openResult = 0;
  long openArg1 = 0;
  long openArg2 = 0;
  long hRes = 0;
  long vRes = 0;
  long closeResult = 0;
  long beginPageResult = 0;
  long endPageResult = 0;
  long bandResult = 0;
  unsigned char bandInFlight = 0;
};

class TFaxDriver : public TDotPrinterDriver {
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
  long IsProblemResolved() override { return 1; }
  void GetPageInfo(PrPageInfo* info) override;
  void GetBandPrefs(DotPrinterPrefs* prefs) override;
  long FaxEndPage(long pagesLeft) override;

  TFaxDriverData* faxInterface = nullptr;
  TOptionArray* configOptions = nullptr;
  TOptionArray* callOptions = nullptr;
  unsigned char pageOpen = 0;
  long driverStatus = 0;
  long linesSent = -1;
  long pageLines = 0;

 private:
  // 0, cancelled and "send the page again" still let lines go to the tool; any other status stops them.
  bool TransfersAllowed() const;
  // Waits (giving up control) until the band in flight has completed.
  void WaitForBand();
  // Sends lines of a band, or blank lines without bits, after the band in flight has completed.
  void SendLines(unsigned char* bits, long lines, long rowBytes, long leftWhite);
  void SendBlankLines(long lines) { SendLines(nullptr, lines, 0, 0); }
  // Ends the page in the tool, synchronously; the end-page result.
  long EndFaxPage(unsigned char lastPage);
};

// The dial string holds at most this many characters: a longer phone number is cut.
constexpr long kFaxDialStringLength = 255;
// Identifications hold at most 20 characters.
constexpr long kFaxIdentificationLength = 20;

// The options of a call from the job's fields: the page set-up ('fpsu', its resolution from
// `faxResolution`), dialing from the preferences ('mdo ', manual with `manualDialing`), the local
// identity from `localId` ('flid') and the remote identity to read back ('frid').
long MakeFaxCallOptions(TOptionArray* options, const RefVar& fields);
// The number to dial from the job's `phoneNumber` as 8-bit characters, cut at kFaxDialStringLength; a
// single space when the job has none. Answers its length.
long MakeFaxDialString(const RefVar& fields, char (&dialString)[kFaxDialStringLength + 1]);
