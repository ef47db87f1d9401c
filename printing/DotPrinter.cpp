// The banded dot-matrix printer. A job: Constructor (the driver made by name) -> Open (connection,
// page geometry, printer port with the scaling procedures, band buffers of the largest height that
// fits, phantom port) -> per page OpenPage (buffers again only when the page turned against the
// scaler), drawing and RepeatPage until it answers false, ClosePage, FaxEndPage -> Close -> deletion.
//
// Buffers, each bandBytes long, allocated together and freed together exactly once:
//   buffers[0]  band buffer 0 (the landscape strip)
//   buffers[1]  the spare buffer: the shape mask (and in landscape with double buffering, by turns,
//               the turned band)
//   buffers[2]  the scaled pattern
//   buffers[3]  band buffer 1 (double buffering, or the turned band of a landscape page)
//
// The screen band that the print view draws is the device band mapped back to the screen page with
// its top rounded down and its bottom rounded up, so that its image under the scaler always covers the
// whole device band (a band height that is not a whole number of screen lines loses no device row).
#include "printing/DotPrinter.h"

#include <algorithm>

#include "base/Memory.h"
#include "comms/manager/CommManager.h"
#include "printing/PrintErrors.h"
#include "printing/ScalingProcs.h"

const TClassInfo TDotPrinter::kClassInfo =
    MakeClassInfo<TDotPrinter>("TDotPrinter", "TPrinter", kNoCapabilities, kPrinterClassVersion2);

namespace {

// Restores the port that was current when it was made.
class TSavedPort {
 public:
  TSavedPort() : fPort(GetCurrentPort()) {}
  ~TSavedPort() {
    if (fPort != nullptr) SetPort(fPort);
  }
  TSavedPort(const TSavedPort&) = delete;
  TSavedPort& operator=(const TSavedPort&) = delete;

 private:
  GrafPort* fPort;
};

// A band pixel map over a buffer.
PixelMap BandMap(void* buffer, long rowBytes, const Rect& bounds) {
  PixelMap map{};
  map.baseAddr = buffer;
  map.rowBytes = static_cast<int16_t>(rowBytes);
  map.bounds = bounds;
  map.pixMapFlags = kBandMapFlags;
  return map;
}

// floor(value x numerator / denominator) and its ceiling, for non-negative values.
long ScaleDown(long value, long numerator, long denominator) {
  if (denominator <= 0) return 0;
  return static_cast<long>(static_cast<int64_t>(value) * numerator / denominator);
}
long ScaleUp(long value, long numerator, long denominator) {
  if (denominator <= 0) return 0;
  return static_cast<long>((static_cast<int64_t>(value) * numerator + denominator - 1) / denominator);
}

// Lines divided by a 16.16 scale and rounded.
long ScreenLines(long lines, Fixed scale) {
  return (static_cast<int64_t>(FixedDivide(Wrap32(int64_t{lines} << 16), scale)) + 0x8000) >> 16;
}

}  // namespace

// ----- Buffers -----

bool TDotPrinter::AllocateBuffers(long bytes, long count) {
  FreeBuffers();
  for (long k = 0; k < count; ++k) {
    buffers[k] = NewPtr(static_cast<Size>(bytes));
    if (buffers[k] == nullptr) {
      FreeBuffers();
      return false;
    }
  }
  return true;
}

void TDotPrinter::FreeBuffers() {
  for (void*& buffer : buffers) {
    DisposPtr(static_cast<Ptr>(buffer));
    buffer = nullptr;
  }
  bandMaps[0].baseAddr = nullptr;
  bandMaps[1].baseAddr = nullptr;
  maskMap.baseAddr = nullptr;
  patternMap.baseAddr = nullptr;
  rotateMap.baseAddr = nullptr;
  spareBuffer = nullptr;
}

// Everything Open made: the phantom port, the buffers, the saved regions, the scaling procedures and
// the printer port. Safe to call more than once.
void TDotPrinter::ReleaseJob() {
  GrafPort* current = GetCurrentPort();
  if (phantomOpen) {
    ::ClosePort(&phantomPort);
    phantomOpen = false;
  }
  FreeBuffers();
  DisposePattern(cachedPattern);
  cachedPattern = nullptr;
  if (savedClip != nullptr) DisposeRgn(savedClip);
  if (savedVis != nullptr) DisposeRgn(savedVis);
  savedClip = savedVis = nullptr;
  if (portOpen) {
    TearDownScalingBottlenecks(&port);
    ClosePort();
    portOpen = false;
  }
  if (current == &phantomPort || current == &port) SetPort(&gGrafPort);
}

// ----- The protocol -----

long TDotPrinter::Constructor(char* driverName) {
  status = kPrintErrNoDriver;
  abortRequested = 0;
  abortHandled = 0;
  driver = static_cast<TDotPrinterDriver*>(NewByName("TDotPrinterDriver", driverName));
  if (driver == nullptr) return kPrintErrNoDriver;
  status = 0;
  connectRecord = new PrintConnect;
  driver->connect = connectRecord;
  driver->printer = this;
  return status;
}

void TDotPrinter::Delete() {
  ReleaseJob();
  delete connectRecord;
  connectRecord = nullptr;
  if (driver != nullptr) driver->Delete();
  driver = nullptr;
  gSCPDevicePackageBusy = 0;
}

long TDotPrinter::Open(const RefVar& fields) {
  if (CheckUserAbort()) return status;
  SetupConnect(connectRecord, fields);
  // The connection: a busy driver is asked again every ten seconds.
  gSCPDevicePackageBusy = 1;
  status = driver->Open();
  while (status == kPrintErrBusy) {
    PrReleaseControl(kPrinterRetryDelay, this);
    if (CheckUserAbort()) return status;
    gSCPDevicePackageBusy = 1;
    status = driver->Open();
  }
  if (status != 0) return status;
  PrintPatchpoint();
  // The page and the printer port.
  TSavedPort saved;
  PrPageInfo info{};
  driver->GetPageInfo(&info);
  OpenPort(info);
  portOpen = true;
  port.portBits.pixMapFlags |= kDotPrinterPortBit;
  SetupScalingBottlenecks(&port);
  scalerLandscape = false;
  driver->GetBandPrefs(&prefs);
  bandMapCount = prefs.doubleBuffer != 0 ? 2 : 1;
  // The band: the preferred height halved until every buffer fits, never below the driver's minimum.
  const long width = scaler.devicePage.right;
  const long rowBytes = BandRowBytes(width);
  const long minLines = std::max(prefs.minBandLines, 1L);
  long lines = prefs.bandLines;
  bool allocated = false;
  while (lines >= minLines) {
    if (AllocateBuffers(lines * rowBytes, bandMapCount + 2)) {
      allocated = true;
      break;
    }
    lines >>= 1;
  }
  if (!allocated) {
    driver->Close();
    status = kPrintErrSetup;
    return status;
  }
  PrintPatchpoint();
  bandBytes = lines * rowBytes;
  SetRect(&deviceBand, 0, 0, width, lines);
  bandMaps[0] = BandMap(buffers[0], rowBytes, deviceBand);
  bandMaps[1] = BandMap(bandMapCount == 2 ? buffers[3] : nullptr, rowBytes, deviceBand);
  bandDeviceLines = lines;
  bandScreenLines = ScreenLines(lines, scaler.vScale);
  bandIndex = 0;
  savedClip = NewRgn();
  savedVis = NewRgn();
  maskMap = BandMap(buffers[1], rowBytes, deviceBand);
  patternMap = BandMap(buffers[2], rowBytes, deviceBand);
  spareBuffer = buffers[1];
  cachedPattern = GetStdPattern(kBlackPattern);
  cachedPatternKey = -1;
  ::OpenPort(&phantomPort);
  phantomOpen = true;
  SetPortBits(&bandMaps[0]);
  phantomPort.portRect = deviceBand;
  phantomOwner = this;
  return status;
}

long TDotPrinter::Close() {
  status = driver->Close();
  // A fax receiver that wants the last page again makes the print view print it once more: the port
  // and the buffers stay for that page, and the next Close (or the deletion) frees them.
  if (status == kPrintFaxPageAgain) return status;
  ReleaseJob();
  return status;
}

// The printer port's visible region and both saved regions become the screen band that covers the
// device band.
void TDotPrinter::SetScreenBand() {
  const Rect& screen = scaler.screenPage;
  const Rect& device = scaler.devicePage;
  screenBand = screen;
  if (!Landscape()) {
    screenBand.top = static_cast<int16_t>(ScaleDown(deviceBand.top, screen.bottom, device.bottom));
    screenBand.bottom = static_cast<int16_t>(
        std::min<long>(ScaleUp(deviceBand.bottom, screen.bottom, device.bottom), screen.bottom));
  } else {
    screenBand.left = static_cast<int16_t>(ScaleDown(deviceBand.left, screen.right, device.right));
    screenBand.right = static_cast<int16_t>(
        std::min<long>(ScaleUp(deviceBand.right, screen.right, device.right), screen.right));
  }
  RectRgn(port.visRgn, &screenBand);
  if (savedClip != nullptr) RectRgn(savedClip, &screenBand);
  if (savedVis != nullptr) RectRgn(savedVis, &screenBand);
}

// The phantom port draws into a fresh band.
void TDotPrinter::StartBand(PixelMap* band) {
  SetPort(&phantomPort);
  SetPortBits(band);
  ZeroBytes(band->baseAddr, bandBytes);
  phantomPort.portRect = deviceBand;
  RectRgn(phantomPort.visRgn, &deviceBand);
  RectRgn(phantomPort.clipRgn, &deviceBand);
  PenNormal();
  maskMap.bounds = deviceBand;
  patternMap.bounds = deviceBand;
  cachedPatternKey = -1;
}

long TDotPrinter::OpenPage() {
  if (CheckUserAbort()) return status;
  status = driver->OpenPage();
  if (status != 0) return status;
  TSavedPort saved;
  const bool landscape = Landscape();
  // The printer port: tall for portrait, wide for landscape.
  Rect& page = port.portRect;
  if (!landscape ? page.right > page.bottom : page.bottom > page.right) std::swap(page.right, page.bottom);
  port.portBits.bounds = page;
  port.portBits.rowBytes = static_cast<int16_t>(((page.right + 31) >> 3) & 0xFFFC);
  SetPort(&port);
  SetOrigin(0, 0);
  PenNormal();
  bandMapCount = !landscape && prefs.doubleBuffer == 0 ? 1 : 2;
  const long firstIndex = !landscape && prefs.doubleBuffer != 0 ? 1 - bandIndex : 0;
  if (scalerLandscape != landscape) {
    // The page turned: the scaler describes the turned page and the buffers take its geometry.
    FreeBuffers();
    PrPageInfo info{};
    driver->GetPageInfo(&info);
    if (landscape) {
      std::swap(info.hRes, info.vRes);
      std::swap(info.pageHeight, info.pageWidth);
    }
    SetScalerInfo(info);
    scalerLandscape = landscape;
    const long deviceWidth = scaler.devicePage.right;
    const long deviceHeight = scaler.devicePage.bottom;
    const long minLines = std::max(prefs.minBandLines, 1L);
    long lines = bandDeviceLines;
    long rowBytes = 0;
    long bytes = 0;
    for (;;) {
      if (!landscape) {
        rowBytes = BandRowBytes(deviceWidth);
        bytes = lines * rowBytes;
      } else {
        // A strip lines wide and the page tall; the turned band it becomes is a page wide and
        // lines high, and shares the buffers, so each buffer holds the larger of the two.
        rowBytes = ((lines + 31) >> 3) & ~3L;
        bytes = std::max(rowBytes * deviceHeight, BandRowBytes(deviceHeight) * lines);
      }
      if (lines >= minLines && AllocateBuffers(bytes, bandMapCount + 2)) break;
      if ((lines >> 1) < minLines) {
        status = kPrintErrSetup;
        return status;
      }
      lines >>= 1;
    }
    bandDeviceLines = lines;
    bandBytes = bytes;
    bandScreenLines = ScreenLines(lines, landscape ? scaler.hScale : scaler.vScale);
    if (!landscape)
      SetRect(&deviceBand, 0, 0, deviceWidth, lines);
    else
      SetRect(&deviceBand, 0, 0, lines, deviceHeight);
    bandMaps[0] = BandMap(buffers[0], rowBytes, deviceBand);
    maskMap = BandMap(buffers[1], rowBytes, deviceBand);
    patternMap = BandMap(buffers[2], rowBytes, deviceBand);
    spareBuffer = buffers[1];
    bandMaps[1] = BandMap(bandMapCount == 2 ? buffers[3] : nullptr, rowBytes, deviceBand);
    if (landscape) {
      rotateMap = prefs.doubleBuffer == 0 ? bandMaps[1] : maskMap;
      rotateMap.rowBytes = static_cast<int16_t>(((deviceBand.bottom + 31) >> 3) & 0xFFFC);
      SetRect(&rotateMap.bounds, 0, 0, deviceHeight, lines);
    }
  } else if (!landscape) {
    SetRect(&deviceBand, 0, 0, scaler.devicePage.right, bandDeviceLines);
  } else {
    SetRect(&deviceBand, 0, 0, bandDeviceLines, scaler.devicePage.bottom);
    rotateMap.bounds.top = 0;
    rotateMap.bounds.bottom = static_cast<int16_t>(bandDeviceLines);
  }
  if (!landscape) deviceBand.bottom = std::min(deviceBand.bottom, scaler.devicePage.bottom);
  if (landscape) {
    deviceBand.right = std::min(deviceBand.right, scaler.devicePage.right);
    rotateMap.bounds.bottom = deviceBand.right;
  }
  PrintPatchpoint();
  SetScreenBand();
  // The first band.
  bandIndex = firstIndex;
  PixelMap* band = &bandMaps[landscape ? 0 : bandIndex];
  band->bounds = deviceBand;
  StartBand(band);
  return status;
}

long TDotPrinter::RepeatPage() {
  if (CheckUserAbort() || status != 0) return 0;
  TSavedPort saved;
  const bool landscape = Landscape();
  const Rect& device = scaler.devicePage;
  if (!landscape) {
    PixelMap* band = &bandMaps[bandIndex];
    Rect extent = band->bounds;
    if (prefs.trimBands != 0) CalcMinBounds(band, 0, &extent);
    status = driver->ImageBand(band, &extent);
    if (status != 0) return 0;
    deviceBand.top = static_cast<int16_t>(deviceBand.top + bandDeviceLines);
    deviceBand.bottom =
        static_cast<int16_t>(std::min<long>(deviceBand.bottom + bandDeviceLines, device.bottom));
    if (deviceBand.top >= deviceBand.bottom) return 0;
  } else {
    RotateBits(&bandMaps[0], &rotateMap);
    status = driver->ImageBand(&rotateMap, &rotateMap.bounds);
    if (status != 0) return 0;
    deviceBand.left = static_cast<int16_t>(deviceBand.left + bandDeviceLines);
    deviceBand.right = static_cast<int16_t>(std::min<long>(deviceBand.right + bandDeviceLines, device.right));
    if (deviceBand.left >= deviceBand.right) return 0;
  }
  // The next band.
  PrintPatchpoint();
  bandIndex = !landscape && prefs.doubleBuffer != 0 ? 1 - bandIndex : 0;
  if (!landscape) {
    bandMaps[bandIndex].bounds = deviceBand;
  } else {
    rotateMap.bounds.top = deviceBand.left;
    rotateMap.bounds.bottom = deviceBand.right;
    if (prefs.doubleBuffer != 0) {
      // The driver may still be sending the turned band: the mask and the next turn take the other
      // buffer.
      void* other = maskMap.baseAddr == spareBuffer ? buffers[3] : spareBuffer;
      maskMap.baseAddr = other;
      rotateMap.baseAddr = other;
    }
    bandMaps[0].bounds = deviceBand;
  }
  StartBand(&bandMaps[bandIndex]);
  SetPort(&port);
  SetOrigin(0, 0);
  SetScreenBand();
  PenNormal();
  return 1;
}

long TDotPrinter::ClosePage() {
  status = driver->ClosePage();
  CheckUserAbort();
  return status;
}

long TDotPrinter::CancelJob(unsigned char now) {
  if (driver != nullptr) driver->CancelJob(now);
  return 0;
}

long TDotPrinter::IsProblemResolved() {
  return driver != nullptr ? driver->IsProblemResolved() : 0;
}

void TDotPrinter::SetPortraitOrientation(unsigned char portrait) {
  if (connectRecord != nullptr) connectRecord->portrait = portrait;
}

long TDotPrinter::FaxEndPage(long pagesLeft) {
  if (driver->ClassInfo()->Version() < kPrinterClassVersion2) return status;
  status = driver->FaxEndPage(pagesLeft);
  return status;
}

// CalcMinBounds: rows from the first to the last that hold a non-zero 32-bit word; columns, in whole
// words, from the first to the last that hold ink in any of those rows. Coordinates are the band's
// (page device dots).
void CalcMinBounds(const PixelMap* band, long, Rect* result) {
  const Rect& bounds = band->bounds;
  const long rows = bounds.bottom - bounds.top;
  const long rowBytes = band->rowBytes;
  SetRect(result, 0, 0, 0, 0);
  if (rows <= 0 || rowBytes <= 0 || (rows * rowBytes) / 4 < 1) return;
  const auto* bytes = static_cast<const uint8_t*>(band->baseAddr);
  auto rowHasInk = [&](long row) {
    const uint8_t* p = bytes + row * rowBytes;
    for (long k = 0; k < rowBytes; ++k)
      if (p[k] != 0) return true;
    return false;
  };
  long first = 0;
  while (first < rows && !rowHasInk(first))
    ++first;
  if (first == rows) return;
  long last = rows - 1;
  while (!rowHasInk(last))
    --last;
  result->top = static_cast<int16_t>(bounds.top + first);
  result->bottom = static_cast<int16_t>(bounds.top + last + 1);
  if (rowBytes < 4) {
    result->left = bounds.left;
    result->right = bounds.right;
    return;
  }
  const long words = rowBytes / 4;
  long firstWord = words;
  long lastWord = -1;
  for (long row = first; row <= last; ++row) {
    const uint8_t* p = bytes + row * rowBytes;
    for (long w = 0; w < words; ++w) {
      if ((p[4 * w] | p[4 * w + 1] | p[4 * w + 2] | p[4 * w + 3]) == 0) continue;
      firstWord = std::min(firstWord, w);
      lastWord = std::max(lastWord, w);
    }
  }
  const long roundedRight = (static_cast<long>(bounds.right) + 31) & ~31L;
  result->left = static_cast<int16_t>(bounds.left + 32 * firstWord);
  result->right =
      static_cast<int16_t>(std::min<long>(bounds.right, roundedRight - 32 * (words - 1 - lastWord)));
}
