// The printer framework's base operations and free functions. The scaler is computed in 16.16 fixed
// point exactly as drivers and the drawing procedures expect it (a page of 2400 x 3150 dots at 300 dpi
// is a screen page of 576 x 756 with both scales 25/6); nothing here allocates except the wait state.
#include "printing/Printer.h"

#include <cstring>

#include "base/CharEncoding.h"
#include "kernel/AppWorld.h"
#include "kernel/UserTasks.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "printing/DotPrinter.h"
#include "printing/FaxDriver.h"
#include "printing/PCLDriver.h"
#include "printing/PSPrinter.h"
#include "printing/PrintErrors.h"

// SetScaler:
//   screen width  = round((pageWidth / hRes) x 72), screen height = round((pageHeight / vRes) x 72),
//   each quotient a 16.16 division multiplied in 16.16 by 72 and rounded by 0x8000;
//   hScale = device width / screen width, vScale = device height / screen height, in 16.16.
void SetScaler(ScalerInfo* scaler, const PrPageInfo& info, Rect* screenPage) {
  const Fixed dpi = static_cast<Fixed>(kScreenDotsPerInch << 16);
  const Fixed widthInches = FixedDivide(static_cast<Fixed>(info.pageWidth) << 16, info.hRes);
  const Fixed heightInches = FixedDivide(static_cast<Fixed>(info.pageHeight) << 16, info.vRes);
  const long screenWidth = (static_cast<int64_t>(FixedMultiply(widthInches, dpi)) + 0x8000) >> 16;
  const long screenHeight = (static_cast<int64_t>(FixedMultiply(heightInches, dpi)) + 0x8000) >> 16;
  SetRect(&scaler->screenPage, 0, 0, screenWidth, screenHeight);
  *screenPage = scaler->screenPage;
  SetRect(&scaler->devicePage, 0, 0, info.pageWidth, info.pageHeight);
  scaler->hScale = FixedDivide(static_cast<Fixed>(info.pageWidth) << 16,
                               static_cast<Fixed>(Wrap32(int64_t{screenWidth} << 16)));
  scaler->vScale = FixedDivide(static_cast<Fixed>(info.pageHeight) << 16,
                               static_cast<Fixed>(Wrap32(int64_t{screenHeight} << 16)));
}

void TPrinterBase::SetScalerInfo(const PrPageInfo& info) {
  Rect dropped;
  SetScaler(&scaler, info, &dropped);
}

// The port has no pixels: the drawing procedures that the engine installs draw elsewhere. Its bits
// and rectangle are the screen page, its visible region the page (the band once pages are drawn) and
// its clip region wide open.
void TPrinterBase::OpenPort(const PrPageInfo& info) {
  Rect page;
  SetScaler(&scaler, info, &page);
  GrafPort* saved = GetCurrentPort();
  ::OpenPort(&port);
  port.portBits.baseAddr = nullptr;
  port.portBits.rowBytes = 0;
  port.portBits.bounds = page;
  port.portBits.pixMapFlags = kPrinterPortFlags;
  port.portBits.deviceRes = Point{0, 0};
  port.portBits.grayTable = nullptr;
  port.portRect = page;
  RectRgn(port.visRgn, &page);
  SetRectRgn(port.clipRgn, -kWideOpenCoordinate, -kWideOpenCoordinate, kWideOpenCoordinate,
             kWideOpenCoordinate);
  portOwner = this;
  if (saved != nullptr && saved != &port) SetPort(saved);
}

void TPrinterBase::ClosePort() {
  GrafPort* current = GetCurrentPort();
  ::ClosePort(&port);
  if (current == &port) SetPort(&gGrafPort);
}

void TPrinterBase::SetupConnect(PrintConnect* connect, const RefVar& fields) {
  connect->version = kPrintConnectVersion;
  connect->fields = fields;
  Ref bounds = IsFrame(fields.Get()) ? GetFrameSlotRef(fields.Get(), Intern("printerPageBounds")) : NILREF;
  bool a4 = false;
  if (IsFrame(bounds)) {
    Ref id = GetFrameSlotRef(bounds, Intern("id"));
    a4 = IsSymbol(id) && EQRef(id, Intern("a4"));
  }
  connect->paperSize = Intern(a4 ? "a4" : "letter");
  connect->portrait = 1;
}

void TPrinterBase::DoUserAbort() {
  if (abortRequested != 0) return;
  abortRequested = 1;
  abortHandled = 1;
  CancelJob(1);
}

bool TPrinterBase::CheckUserAbort() const {
  return status == kPrintErrCanceled;
}

void PrReleaseControl(unsigned long timeout, TPrinterBase* printer) {
  if (timeout != kPrWaitForRegain) {
    TForkWorld* world = GetForkWorld();
    if (world == nullptr || world->ReleaseMutex() != 0) return;
    Sleep(timeout);
    world->AcquireMutex();
    return;
  }
  auto* state = new TPseudoSyncState;
  if (state->Init() == 0) {
    printer->waitState = state;
    state->Block(0);
    printer->waitState = nullptr;
  }
  delete state;
}

void PrRegainControl(TPrinterBase* printer) {
  if (printer->waitState != nullptr) printer->waitState->Unblock();
}

std::string PrintEncodedText(const RefVar& value, long limit) {
  if (!IsString(value.Get())) return {};
  const UniChar* chars = GetCString(value);
  long count = 0;
  while (chars[count] != 0 && (limit < 0 || count < limit))
    ++count;
  std::string out(static_cast<size_t>(count) + 1, '\0');
  ConvertFromUnicode(GetCString(value), out.data(), 1, count);
  out.resize(std::strlen(out.c_str()));
  return out;
}

void InitPrintDrivers() {
  TDotPrinter::kClassInfo.Register();
  TPSPrinter::kClassInfo.Register();
  TPSPAPDriver::kClassInfo.Register();
  TFaxDriver::kClassInfo.Register();
  ThpPCL::kClassInfo.Register();
}

void PrintPatchpoint() {}
