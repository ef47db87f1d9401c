// The fax printer driver. A job: Open (the fax service started, the call's options made from the job's
// fields, the number dialled, the wait for the session) -> GetPageInfo (the page of the negotiated
// resolution) -> per page OpenPage (start of page, top margin) -> ImageBand per band -> ClosePage
// (bottom margin) -> FaxEndPage while pages remain -> Close (the last page ended, the session closed).
//
// Pages, in fax lines at the session's resolutions (200 dots per inch across, 100 or 200 down):
//   letter  1650 x 1025 standard, 1650 x 2050 fine
//   A4      1596 x 1094 standard, 1596 x 2188 fine
// Each row goes out after hRes / 8 white pixels; the tool fills the rest of the scan line with white.
// The top and bottom margins are vRes / 4 blank lines each. At most one band is with the tool at a
// time; each transfer first waits for the previous one, giving up control so that its completion (an
// event of this world) is served.
#include "printing/FaxDriver.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/RomBugs.h"
#include "comms/scripting/ModemNavigator.h"
#include "comms/tools/OptionCatalogue.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "printing/PrintErrors.h"

const TClassInfo TFaxDriver::kClassInfo =
    MakeClassInfo<TFaxDriver>("TFaxDriver", "TDotPrinterDriver", kNoCapabilities, kPrinterClassVersion2);

namespace {

struct SFaxPage {
  long width;
  long height;
};
constexpr SFaxPage kLetterStandard{1650, 1025};
constexpr SFaxPage kLetterFine{1650, 2050};
constexpr SFaxPage kA4Standard{1596, 1094};
constexpr SFaxPage kA4Fine{1596, 2188};
constexpr long kFaxPageHRes = 200;
constexpr long kFaxPageVResStandard = 100;
constexpr long kFaxPageVResFine = 200;
// The session's vertical resolution of a fine page.
constexpr long kFaxSessionFine = 196;

constexpr unsigned long kFaxPageSetUpStandard = 1;
constexpr unsigned long kFaxPageSetUpFine = 2;

TOption* FindOption(TOptionArray* options, unsigned long label) {
  if (options == nullptr) return nullptr;
  for (long index = 0; index < options->GetArrayCount(); ++index) {
    TOption* option = options->OptionAt(index);
    if (option != nullptr && option->Label() == label) return option;
  }
  return nullptr;
}

Ref FieldsSlot(const RefVar& fields, const char* name) {
  if (!IsFrame(fields.Get())) return NILREF;
  RefVar tag(Intern(name));
  return GetFrameSlotRef(fields.Get(), tag.Get());
}

}  // namespace

// ----- The interface's completions -----

void TFaxDriverData::OpenSessionComplete(long result, unsigned long arg1, unsigned long arg2,
                                         unsigned long hResolution, unsigned long vResolution) {
  waitingOpen = 0;
  sessionOpen = 1;
  openResult = result;
  openArg1 = static_cast<long>(arg1);
  openArg2 = static_cast<long>(arg2);
  hRes = static_cast<long>(hResolution);
  vRes = static_cast<long>(vResolution);
  if (printer != nullptr) PrRegainControl(printer);
}

void TFaxDriverData::PrintBandComplete(long result) {
  bandInFlight = 0;
  bandResult = result;
  if (printer != nullptr) PrRegainControl(printer);
}

// ----- The driver -----

void TFaxDriver::Delete() {
  // Destroying the interface closes the fax tool.
  delete faxInterface;
  faxInterface = nullptr;
  delete configOptions;
  configOptions = nullptr;
  delete callOptions;
  callOptions = nullptr;
}

bool TFaxDriver::TransfersAllowed() const {
  return driverStatus == 0 || driverStatus == kPrintErrCanceled || driverStatus == kPrintFaxPageAgain;
}

void TFaxDriver::WaitForBand() {
  while (faxInterface != nullptr && faxInterface->bandInFlight != 0)
    PrReleaseControl(kPrWaitForRegain, printer);
}

void TFaxDriver::SendLines(unsigned char* bits, long lines, long rowBytes, long leftWhite) {
  if (faxInterface == nullptr || lines <= 0) return;
  WaitForBand();
  faxInterface->bandInFlight = 1;
  faxInterface->PrintBand(bits, static_cast<unsigned long>(lines), static_cast<unsigned long>(rowBytes),
                          static_cast<unsigned long>(leftWhite), 1);
  linesSent += lines;
}

long TFaxDriver::EndFaxPage(unsigned char lastPage) {
  // The page's last lines reach the tool before its end.
  WaitForBand();
  faxInterface->endPageResult = 0;
  faxInterface->EndPage(0, lastPage);
  pageOpen = 0;
  return faxInterface->endPageResult;
}

long MakeFaxCallOptions(TOptionArray* callOptions, const RefVar& fields) {
  if (long result = TFaxToolInterface::SetDefaultOptions(callOptions)) return result;
  // The dialing option from the user's preferences; manual dialing neither waits for a dial tone nor
  // listens for busy.
  TCMOModemDialing dialing;
  SetDialingOptionsFromPrefs(&dialing);
  if (NOTNIL(FieldsSlot(fields, "manualDialing"))) {
    dialing.manualDial = 1;
    dialing.detectDialTone = 0;
    dialing.detectBusy = 0;
  } else {
    dialing.manualDial = 0;
  }
  if (long result = callOptions->InsertOptionAt(callOptions->GetArrayCount(), &dialing)) return result;
  RefVar localId(FieldsSlot(fields, "localId"));
  if (NOTNIL(localId.Get())) {
    TCMOFaxLocalId identity;
    identity.SetOpCode(kOptionOpSetRequired);
    const std::string text = PrintEncodedText(localId, kFaxIdentificationLength);
    std::memset(identity.id, 0, sizeof identity.id);
    std::memcpy(identity.id, text.data(), text.size());
    if (long result = callOptions->InsertOptionAt(callOptions->GetArrayCount(), &identity)) return result;
  }
  RefVar resolution(FieldsSlot(fields, "faxResolution"));
  if (NOTNIL(resolution.Get())) {
    if (auto* pageSetUp = static_cast<TCMOFaxPageSetUp*>(FindOption(callOptions, OptionLabel("fpsu")))) {
      RefVar normal(Intern("normal"));
      const bool standard = IsSymbol(resolution.Get()) && EQRef(resolution.Get(), normal.Get());
      pageSetUp->verticalResolution = standard ? kFaxPageSetUpStandard : kFaxPageSetUpFine;
    }
  }
  TCMOFaxRemoteId remote;
  remote.SetOpCode(kOptionOpGetCurrent);
  return callOptions->InsertOptionAt(callOptions->GetArrayCount(), &remote);
}

long MakeFaxDialString(const RefVar& fields, char (&dialString)[kFaxDialStringLength + 1]) {
  RefVar phone(FieldsSlot(fields, "phoneNumber"));
  const std::string number = IsString(phone.Get()) ? PrintEncodedText(phone, kFaxDialStringLength) : " ";
  std::memcpy(dialString, number.c_str(), number.size() + 1);
  return static_cast<long>(number.size());
}

long TFaxDriver::Open() {
  // 1.
  delete faxInterface;
  delete configOptions;
  delete callOptions;
  configOptions = new TOptionArray;
  callOptions = new TOptionArray;
  faxInterface = new TFaxDriverData;
  faxInterface->printer = printer;
  driverStatus = 0;
  linesSent = -1;
  pageOpen = 0;
  if (long result = configOptions->Init()) return driverStatus = result;
  if (long result = callOptions->Init()) return driverStatus = result;
  // 2.
  if (long result = TFaxToolInterface::SetDefaultConfig(configOptions, 0)) return driverStatus = result;
  driverStatus = faxInterface->Init(configOptions, kFaxToolEventId, kSystemEventClass);
  if (driverStatus != 0) return driverStatus;
  // 3.-7.
  RefVar fields(connect != nullptr ? connect->fields.Get() : NILREF);
  if (long result = MakeFaxCallOptions(callOptions, fields)) return driverStatus = result;
  char dialString[kFaxDialStringLength + 1];
  const long dialLength = MakeFaxDialString(fields, dialString);
  // 8. The session is opened asynchronously; its completion regains control.
  if (driverStatus != kPrintErrCanceled) {
    faxInterface->OpenSession(callOptions, reinterpret_cast<unsigned char*>(dialString),
                              static_cast<unsigned long>(dialLength), 1);
    while (faxInterface->sessionOpen == 0 && driverStatus != kPrintErrCanceled) {
      faxInterface->waitingOpen = 1;
      PrReleaseControl(kPrWaitForRegain, printer);
    }
    faxInterface->waitingOpen = 0;
  }
  // 9.
  if (driverStatus == 0) {
    if (auto* remote = static_cast<TCMOFaxRemoteId*>(FindOption(callOptions, OptionLabel("frid")))) {
      const size_t length = strnlen(remote->id, kFaxIdentificationLength);
      RefVar text(MakeString(std::string(remote->id, length).c_str()));
      if (IsFrame(fields.Get())) SetFrameSlot(fields, RefVar(Intern("remoteId")), text);
    }
  }
  // 10. A session that could not be made shows at the first page.
  return driverStatus;
}

long TFaxDriver::Close() {
  if (faxInterface == nullptr) return driverStatus;
  if (TransfersAllowed() && pageOpen != 0) {
    driverStatus = EndFaxPage(1);
    // The receiver wants the last page again: the session stays up for the print view's next try, and
    // the Close after it ends the call (or the tool is closed when the driver is deleted).
    if (driverStatus == kPrintFaxPageAgain) return driverStatus;
  }
  if (TransfersAllowed()) WaitForBand();
  faxInterface->closeResult = 0;
  faxInterface->CloseSession(0);
  if (driverStatus != 0) return driverStatus;
  driverStatus = faxInterface->closeResult;
  return driverStatus;
}

long TFaxDriver::OpenPage() {
  if (faxInterface == nullptr) return driverStatus;
  if (TransfersAllowed()) {
    faxInterface->beginPageResult = 0;
    faxInterface->BeginPage(0);
    driverStatus = faxInterface->beginPageResult;
    pageOpen = 1;
  }
  linesSent = 0;
  if (!TransfersAllowed()) return driverStatus;
  SendBlankLines(faxInterface->vRes / 4);
  return driverStatus;
}

long TFaxDriver::ClosePage() {
  if (faxInterface != nullptr && TransfersAllowed()) SendBlankLines(faxInterface->vRes / 4);
  linesSent = -1;
  return driverStatus;
}

long TFaxDriver::ImageBand(PixelMap* band, const Rect* extent) {
  // 1.
  if (!TransfersAllowed() || faxInterface == nullptr) return driverStatus;
  const Rect& bounds = band->bounds;
  // 2. A blank band.
  if (extent->bottom <= extent->top) {
    SendBlankLines(bounds.bottom - bounds.top);
    return driverStatus;
  }
  // 3. The blank rows above the ink.
  auto* bits = static_cast<unsigned char*>(band->baseAddr);
  if (extent->top > bounds.top) {
    SendBlankLines(extent->top - bounds.top);
    bits += static_cast<long>(extent->top - bounds.top) * band->rowBytes;
  }
  // 4. A band that failed stops the page's ink.
  if (TransfersAllowed()) WaitForBand();
  if (faxInterface->bandResult != 0) return 1;
  // 5. Whole rows: the extent's left and right are not used.
  if (TransfersAllowed())
    SendLines(bits, extent->bottom - extent->top, band->rowBytes, faxInterface->hRes / 8);
  // 6. The blank rows below it.
  if (extent->bottom < bounds.bottom && TransfersAllowed()) SendBlankLines(bounds.bottom - extent->bottom);
  return driverStatus;
}

void TFaxDriver::CancelJob(unsigned char now) {
  if (faxInterface != nullptr && now == 0 && faxInterface->sessionOpen != 0) {
    // A graceful cancel finishes the page in progress with up to an inch of blank lines.
    if (linesSent > 0 && TransfersAllowed()) {
      const long remaining = pageLines - linesSent;
      SendBlankLines(std::min(faxInterface->vRes, remaining));
    }
    driverStatus = kPrintErrCanceled;
    return;
  }
  if (faxInterface != nullptr && now != 0 && faxInterface->waitingOpen != 0) {
    faxInterface->CloseSession(0);
    driverStatus = kPrintErrCanceled;
    PrRegainControl(printer);
    return;
  }
  driverStatus = kPrintErrCanceled;
}

void TFaxDriver::GetPageInfo(PrPageInfo* info) {
  // 1.
  Ref paper = connect != nullptr ? connect->paperSize.Get() : NILREF;
  RefVar a4Symbol(Intern("a4"));
  const bool a4 = IsSymbol(paper) && EQRef(paper, a4Symbol.Get());
  // 2. The page follows the negotiated resolution; the handheld's own ROM took what it knew then.
  if (RomBugFixed() && faxInterface != nullptr) {
    while (faxInterface->sessionOpen == 0 && driverStatus != kPrintErrCanceled) {
      faxInterface->waitingOpen = 1;
      PrReleaseControl(kPrWaitForRegain, printer);
    }
    faxInterface->waitingOpen = 0;
  }
  // 3.
  const bool fine = faxInterface != nullptr && faxInterface->vRes == kFaxSessionFine;
  const SFaxPage& page = a4 ? (fine ? kA4Fine : kA4Standard) : (fine ? kLetterFine : kLetterStandard);
  info->hRes = static_cast<Fixed>(kFaxPageHRes << 16);
  info->vRes = static_cast<Fixed>((fine ? kFaxPageVResFine : kFaxPageVResStandard) << 16);
  info->pageHeight = static_cast<int16_t>(page.height);
  info->pageWidth = static_cast<int16_t>(page.width);
  pageLines = page.height;
}

void TFaxDriver::GetBandPrefs(DotPrinterPrefs* prefs) {
  prefs->minBandLines = 25;
  prefs->bandLines = 25;
  prefs->doubleBuffer = 1;
  prefs->trimBands = 1;
}

long TFaxDriver::FaxEndPage(long pagesLeft) {
  if (pagesLeft == 0 || !TransfersAllowed() || pageOpen == 0 || faxInterface == nullptr) return driverStatus;
  const long ended = EndFaxPage(0);
  if (driverStatus != 0) return driverStatus;
  driverStatus = ended;
  return driverStatus;
}
