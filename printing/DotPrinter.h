// The banded dot-matrix printer: the print view draws each page once per band into the printer port at
// screen resolution; the scaling procedures (ScalingProcs.h) redraw every shape at device resolution,
// clipped to the band, into a band buffer through the phantom port, and after each pass the band goes
// to the driver. Landscape pages are drawn as vertical strips and turned a quarter before sending. A
// page is never held whole: only a band, its mask, its scaled pattern and a fourth buffer for double
// buffering or the turned strip.
#pragma once

#include "printing/Printer.h"

class TDotPrinter : public TPrinterBase {
 public:
  static const TClassInfo kClassInfo;

  void Delete();

  long Constructor(char* driverName) override;
  long Open(const RefVar& fields) override;
  long Close() override;
  long OpenPage() override;
  long ClosePage() override;
  long RepeatPage() override;
  long CancelJob(unsigned char now) override;
  long IsProblemResolved() override;
  void SetPortraitOrientation(unsigned char portrait) override;
  long FaxEndPage(long pagesLeft) override;

  // The band buffer that the current band is drawn into.
  PixelMap* CurrentBand() { return &bandMaps[bandIndex]; }

  TDotPrinterDriver* driver = nullptr;
  DotPrinterPrefs prefs{};
  PixelMap bandMaps[2]{};
  long bandScreenLines = 0;
  long bandDeviceLines = 0;
  Rect screenBand{};
  Rect deviceBand{};
  long bandMapCount = 1;
  long bandIndex = 0;
  RgnHandle savedClip = nullptr;
  RgnHandle savedVis = nullptr;
  long bandBytes = 0;
  PixelMap maskMap{};
  PixelMap patternMap{};
  PixelMap rotateMap{};
  void* spareBuffer = nullptr;
  PatternHandle cachedPattern = nullptr;
  long cachedPatternKey = -1;
  GrafPort phantomPort{};
  TDotPrinter* phantomOwner = nullptr;

  // Host fields: the connection record made by the Constructor, and the four band-sized buffers
  // (band 0, spare, pattern, band 1) as allocated, so that each is freed exactly once whatever the
  // pixel maps point at.
  PrintConnect* connectRecord = nullptr;
  void* buffers[4]{};
  bool phantomOpen = false;
  bool scalerLandscape = false;  // the orientation of the page that the scaler describes
  bool portOpen = false;

 private:
  bool AllocateBuffers(long bytes, long count);
  void FreeBuffers();
  void ReleaseJob();
  void SetScreenBand();
  void StartBand(PixelMap* band);
  bool Landscape() const { return connectRecord != nullptr && connectRecord->portrait == 0; }
};

// The band buffers' pixel-map flags: pointer storage, printer device bit, depth 1.
constexpr unsigned long kBandMapFlags = 0x40000101;
// The printer port's flag bit that the dot printer sets at Open.
constexpr unsigned long kDotPrinterPortBit = 0x100;
// A driver that cannot connect is tried again after ten seconds.
constexpr unsigned long kPrinterRetryDelay = 36864000;

// 32-bit aligned row bytes of a band `width` dots wide.
inline long BandRowBytes(long width) {
  return ((width + 31) >> 5) * 4;
}

// The smallest rectangle holding every set bit of a band, at row and 32-bit word granularity; the
// empty rectangle 0,0,0,0 for a blank band.
void CalcMinBounds(const PixelMap* band, long ignored, Rect* result);
