// The PCL raster driver. A page is this stream, each piece one send of the endpoint (ESC is 0x1B,
// numbers in decimal ASCII without padding):
//
//   page start   ESC "%-12345X"  ESC "E"  ESC "*t300R"  ESC "*r<height>T"  ESC "*r<width>S"  ESC "*r0A"
//   blank rows   ESC "*b<rows>Y"                        (rows carried across bands until ink follows)
//   packed row   ESC "*b2m<n>W" and the n PackBits bytes
//   plain row    ESC "*b<rasterRowBytes>W" and the row's bytes
//   page end     ESC "*rC"  ESC "E"  ESC "%-12345X"
//
// Letter pages are 2400 x 3150 dots (300 bytes a row), A4 pages 2331 x 3324 (292 bytes a row). Blank
// rows at the bottom of a page are never sent: the page end ejects the page.
#include "printing/PCLDriver.h"

#include <cstdio>
#include <cstring>

#include "base/Memory.h"
#include "comms/endpoints/Endpoint.h"
#include "comms/endpoints/EndpointCreation.h"
#include "comms/tools/OptionArray.h"
#include "comms/tools/OptionCatalogue.h"
#include "graphics/Pictures.h"
#include "objects/Objects.h"
#include "printing/PrintErrors.h"

PrinterServiceHook gPrinterServiceHook = nullptr;
PrinterCloseHook gPrinterCloseHook = nullptr;

const TClassInfo ThpPCL::kClassInfo =
    MakeClassInfo<ThpPCL>("ThpPCL", "TDotPrinterDriver", kNoCapabilities, kPrinterClassVersion2);

namespace {

constexpr char kPCLEscape = 0x1B;
constexpr long kPCLUniversalExitLength = 9;
constexpr char kPCLUniversalExit[] = "\x1B%-12345X";
constexpr long kPCLLetterWidth = 2400;
constexpr long kPCLLetterHeight = 3150;
constexpr long kPCLA4Width = 2331;
constexpr long kPCLA4Height = 3324;
// A row holds one bit per dot, rounded up to whole bytes: 2400 / 8 is 300, while 2331 / 8 is
// 291.4, so an A4 row takes 292.
constexpr long kPCLLetterRowBytes = 300;
constexpr long kPCLA4RowBytes = 292;
// PackBits can lengthen a row: bytes that do not repeat cost one count byte for each run of up to
// 128, so 300 bytes may become 303. The slack keeps such a row inside packBuffer.
constexpr long kPCLPackSlack = 16;
constexpr Fixed kPCLResolution = 300 << 16;

// The kernel's answers to a send that the driver tells apart.
constexpr long kPCLKernelRefused = -10039;
constexpr long kPCLKernelTimedOut = -10021;

// The IrDA connection-info bytes that name the printer class: a length word and "IrLPT" with a zero.
constexpr long kIrLPTLengthOffset = 24;
constexpr long kIrLPTNameOffset = 36;
constexpr char kIrLPTName[] = "IrLPT";

long MapPCLSendError(long error) {
  if (error == kPCLKernelRefused) return kPrintErrCanceled;
  if (error == kPCLKernelTimedOut) return kPrintErrTimedOut;
  return kPrintErrSetup;
}

// The option's data bytes (they follow the 24-byte header).
uint8_t* PCLOptionData(TOption* option) {
  return reinterpret_cast<uint8_t*>(option) + kOptionHeaderSize;
}

}  // namespace

// In either state OpenPage and ImageBand send nothing more, and Close skips the grace period.
// Cancelled and set-up errors are not in this group, so a later page can start over after them.
bool ThpPCL::StatusIsFinal() const {
  return driverStatus == kPrintErrTimedOut || driverStatus == kPrintErrUnknownState;
}

// Close shuts the endpoint but keeps the object; it is released here. Both pointers are cleared,
// so a buffer that Close has already freed is not freed again.
void ThpPCL::Delete() {
  if (endpoint != nullptr) endpoint->Delete();
  endpoint = nullptr;
  if (packBuffer != nullptr) DisposPtr(packBuffer);
  packBuffer = nullptr;
}

void ThpPCL::InitializeFields() {
  packBuffer = nullptr;
  endpoint = nullptr;
  driverStatus = 0;
  problemPending = 0;
  cancelRemaining = 0;
  isA4 = 0;
  if (connect != nullptr) {
    // Only the symbol a4 selects A4. A missing connection, or a paper size that is anything else,
    // gives letter.
    Ref paper = connect->paperSize.Get();
    isA4 = IsSymbol(paper) && EQRef(paper, Intern("a4")) ? 1 : 0;
  }
  // A printer slot that is no frame, or a model that is no integer, throws to the print view.
  RefVar fields(connect != nullptr ? connect->fields.Get() : NILREF);
  RefVar printerTag(Intern("printer"));
  RefVar printerFrame(GetFrameSlotRef(fields.Get(), printerTag.Get()));
  RefVar modelTag(Intern("prmodel"));
  Ref model = GetFrameSlotRef(printerFrame.Get(), modelTag.Get());
  if (!ISINT(model)) _RINTError(model);
  printerModel = static_cast<long>(RINT(model));
}

// Builds the option list and opens the endpoint from it. The hook goes first; if it declines, a
// nonzero printerModel gives the infrared link and zero the serial line at 57600. InitializeFields
// must have run, because it reads printerModel and expects driverStatus to be 0.
bool ThpPCL::InitializeConnection() {
  TOptionArray options;
  long error = options.Init();
  if (error != 0) {
    driverStatus = error;
    return false;
  }
  bool hooked = gPrinterServiceHook != nullptr && gPrinterServiceHook(this, &options);
  if (!hooked) {
    TCMOServiceIdentifier service;
    if (printerModel != 0) {
      service.fServiceId = OptionLabel("irda");
      error = options.InsertOptionAt(0, &service);
      TCMOIrDAConnectionInfo info;
      uint8_t* data = PCLOptionData(&info);
      const unsigned long nameLength = sizeof kIrLPTName - 1;
      std::memcpy(data + kIrLPTLengthOffset, &nameLength, sizeof nameLength);
      std::memcpy(data + kIrLPTNameOffset, kIrLPTName, sizeof kIrLPTName);
      if (error == 0) error = options.InsertOptionAt(1, &info);
    } else {
      service.fServiceId = OptionLabel("aser");
      error = options.InsertOptionAt(0, &service);
      TCMOSerialIOParms io;
      io.fSpeed = 57600;
      if (error == 0) error = options.InsertOptionAt(1, &io);
      TCMOOutputFlowControlParms flow;
      flow.SetOpCode(kOptionOpSetRequired);
      flow.fUseHardFlowControl = 1;
      if (error == 0) error = options.InsertOptionAt(2, &flow);
    }
    if (error != 0) driverStatus = error;
  }
  // A hook that answered true can still stop the connection by leaving an error in driverStatus,
  // so the status is tested here and not just the option errors above.
  if (driverStatus != 0) return false;
  error = CMGetEndpoint(&options, &endpoint, 0);
  if (error == 0 && endpoint != nullptr) error = endpoint->EasyOpen(0);
  return error == 0 && endpoint != nullptr;
}

// InitializeFields comes first because the connection depends on printerModel and the row size on
// isA4. Whatever made the connection fail, the caller sees kPrintErrSetup. A packing buffer that
// cannot be had is no failure: the pages then go out as plain rows.
long ThpPCL::Open() {
  InitializeFields();
  if (!InitializeConnection()) {
    driverStatus = kPrintErrSetup;
    return driverStatus;
  }
  rasterRowBytes = isA4 != 0 ? kPCLA4RowBytes : kPCLLetterRowBytes;
  packBuffer = NewPtr(rasterRowBytes + kPCLPackSlack);
  return 0;
}

long ThpPCL::Close() {
  if (!StatusIsFinal() && problemPending == 0) PrReleaseControl(kPCLCloseGrace, printer);
  long result = endpoint != nullptr ? endpoint->EasyClose() : 0;
  if (gPrinterCloseHook != nullptr) result = gPrinterCloseHook(this, result);
  if (packBuffer != nullptr) DisposPtr(packBuffer);
  packBuffer = nullptr;
  // An error from earlier in the job wins over the close result, even one the close hook supplied.
  if (driverStatus != 0) return driverStatus;
  driverStatus = result;
  return result;
}

// Success leaves driverStatus alone, so a caller may send several pieces in a row and look at the
// status once at the end: an earlier failure is still there. An earlier failure does not stop
// later pieces either; callers that want that must test the answer.
long ThpPCL::Send(const void* bytes, long count) {
  if (endpoint == nullptr) {
    driverStatus = kPrintErrSetup;
    return driverStatus;
  }
  long size = count;
  long error = endpoint->Snd(static_cast<unsigned char*>(const_cast<void*>(bytes)), size, 0, kPCLSendTimeout);
  if (error == 0) return 0;
  driverStatus = MapPCLSendError(error);
  return driverStatus;
}

long ThpPCL::SendCommand(const char* text) {
  // The buffer takes ESC, ten characters and the zero. "*b2m303W", a letter row that did not pack,
  // needs eight. A longer command would be cut short.
  std::snprintf(command, sizeof command, "%c%s", kPCLEscape, text);
  return Send(command, static_cast<long>(std::strlen(command)));
}

long ThpPCL::SendSkip(long rows) {
  char text[sizeof command - 1];
  std::snprintf(text, sizeof text, "*b%ldY", rows);
  return SendCommand(text);
}

long ThpPCL::OpenPage() {
  if (StatusIsFinal()) return driverStatus;
  if (problemPending != 0 && driverStatus != 0) return driverStatus;
  // A status that is not final belongs to the previous page and is dropped, so what this method
  // answers comes from the sends below.
  driverStatus = 0;
  char text[sizeof command - 1];
  Send(kPCLUniversalExit, kPCLUniversalExitLength);
  SendCommand("E");
  SendCommand("*t300R");
  std::snprintf(text, sizeof text, "*r%ldT", isA4 != 0 ? kPCLA4Height : kPCLLetterHeight);
  SendCommand(text);
  std::snprintf(text, sizeof text, "*r%ldS", isA4 != 0 ? kPCLA4Width : kPCLLetterWidth);
  SendCommand(text);
  SendCommand("*r0A");
  pendingBlankRows = 0;
  // Needed just for plain rows, whose length is the same for the whole page; packed rows carry
  // their own count and build the header each time.
  if (packBuffer == nullptr)
    std::snprintf(rowHeader, sizeof rowHeader, "%c*b%ldW", kPCLEscape, rasterRowBytes);
  return driverStatus;
}

long ThpPCL::ImageBand(PixelMap* band, const Rect* extent) {
  if (StatusIsFinal() || problemPending != 0) return driverStatus;
  const long bandRows = band->bounds.bottom - band->bounds.top;
  // After CancelJob with a nonzero argument the band's ink is dropped, but its height still goes
  // out as a skip together with the rows carried so far, which keeps the position on the page
  // right.
  if (cancelRemaining != 0) {
    long error = SendSkip(pendingBlankRows + bandRows);
    pendingBlankRows = 0;
    return error == 0 ? driverStatus : error;
  }
  if (extent->bottom == 0) {
    pendingBlankRows += bandRows;
    return driverStatus;
  }
  // Blank rows above the ink join those carried from earlier bands. With 50 carried, a band
  // starting at 100 and ink starting at 110, one skip of 60 rows is sent.
  pendingBlankRows += extent->top - band->bounds.top;
  if (pendingBlankRows != 0) {
    SendSkip(pendingBlankRows);
    pendingBlankRows = 0;
  }
  const auto* bits = static_cast<const char*>(band->baseAddr);
  for (long row = extent->top; row < extent->bottom && driverStatus == 0; ++row) {
    const char* source = bits + (row - band->bounds.top) * band->rowBytes;
    if (packBuffer != nullptr) {
      char* end = packBuffer;
      // PackBits moves both pointers on, so the packed length is how far end has travelled from
      // packBuffer.
      PackBits(&source, &end, rasterRowBytes);
      const long packed = end - packBuffer;
      char text[sizeof command - 1];
      std::snprintf(text, sizeof text, "*b2m%ldW", packed);
      if (SendCommand(text) == 0) Send(packBuffer, packed);
    } else {
      if (Send(rowHeader, static_cast<long>(std::strlen(rowHeader))) == 0) Send(source, rasterRowBytes);
    }
  }
  pendingBlankRows += band->bounds.bottom - extent->bottom;
  // An error that is not final ended the row loop early. It is cleared here unless a problem is
  // pending, so the next band is tried again.
  if (StatusIsFinal()) return driverStatus;
  if (problemPending == 0) driverStatus = 0;
  return 0;
}

long ThpPCL::ClosePage() {
  SendCommand("*rC");
  SendCommand("E");
  long error = Send(kPCLUniversalExit, kPCLUniversalExitLength);
  return error != 0 ? error : driverStatus;
}

void ThpPCL::CancelJob(unsigned char now) {
  if (now != 0)
    cancelRemaining = 1;
  else
    driverStatus = kPrintErrCanceled;
}

// For a listed problem the answer is 1 and the status stays. Any other status is cleared, and the
// answer is 1 if it was already 0: after a cancelled job the first call gives 0 and the next gives
// 1.
long ThpPCL::IsProblemResolved() {
  if (driverStatus == kPrintProblemCoverOpen || driverStatus == kPrintProblemNoPaper ||
      driverStatus == kPrintErrTimedOut || driverStatus == kPrintErrUnknownState || problemPending != 0)
    return 1;
  const long was = driverStatus;
  driverStatus = 0;
  return was == 0 ? 1 : 0;
}

void ThpPCL::GetPageInfo(PrPageInfo* info) {
  info->hRes = kPCLResolution;
  info->vRes = kPCLResolution;
  // At 300 dots per inch the letter area is 8 by 10.5 inches (2400 / 300 and 3150 / 300).
  info->pageWidth = static_cast<int16_t>(isA4 != 0 ? kPCLA4Width : kPCLLetterWidth);
  info->pageHeight = static_cast<int16_t>(isA4 != 0 ? kPCLA4Height : kPCLLetterHeight);
}

void ThpPCL::GetBandPrefs(DotPrinterPrefs* prefs) {
  prefs->minBandLines = 25;
  prefs->bandLines = 50;
  prefs->doubleBuffer = 0;
  prefs->trimBands = 1;
}

long ThpPCL::FaxEndPage(long) {
  return 0;
}
