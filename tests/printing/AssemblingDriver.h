// A dot-matrix driver of the tests (not of the system): it answers page geometry and banding wishes
// from a setting, records the calls it gets, and assembles the bands it is sent into a whole physical
// page, so that a page printed in bands can be compared with the same page printed in one band. Two
// class records: version 2.0 ("TAssemblingDriver") and version 1.0 ("TAssemblingDriver1").
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "printing/DotPrinter.h"

namespace assembling_driver {

// A one-bit page, a byte a pixel (0 white, 1 black).
struct Page {
  long width = 0;
  long height = 0;
  std::vector<uint8_t> pixels;
  void Reset(long w, long h) {
    width = w;
    height = h;
    pixels.assign(static_cast<size_t>(w * h), 0);
  }
  uint8_t At(long x, long y) const { return pixels[static_cast<size_t>(y * width + x)]; }
  bool operator==(const Page& other) const {
    return width == other.width && height == other.height && pixels == other.pixels;
  }
  long Ink() const;
  // The page as a plain PBM (P1) file's text, and read back from a raw or plain PBM.
  std::string PBM() const;
  static Page FromPBM(const std::string& data);
  // Where two pages differ first, for messages.
  std::string FirstDifference(const Page& other) const;
};

struct Setting {
  PrPageInfo info{Fixed{300 << 16}, Fixed{300 << 16}, 3150, 2400};
  DotPrinterPrefs prefs{25, 3150, 0, 0};
  std::deque<long> open;       // answers of Open, then 0
  std::deque<long> imageBand;  // answers of ImageBand, then 0
  std::deque<long> endPage;    // answers of FaxEndPage, then 0
  std::deque<long> close;      // answers of Close, then 0
  long cancelAtBand = -1;      // ImageBand number k (from 0) calls DoUserAbort and answers -44004,
  bool cancelled = false;      // and ClosePage answers -44004 from then on
  std::vector<std::string> calls;
  std::vector<Rect> extents;  // the extents ImageBand was given
  long bands = 0;
  Page page;  // the assembled physical page of the last page opened
  std::function<void()> onImageBand;
};
extern Setting* gSetting;

class TAssemblingDriver : public TDotPrinterDriver {
 public:
  static const TClassInfo kClassInfo;
  long Open() override;
  long Close() override;
  long OpenPage() override;
  long ClosePage() override;
  long ImageBand(PixelMap* band, const Rect* extent) override;
  void CancelJob(unsigned char now) override;
  long IsProblemResolved() override { return 0; }
  void GetPageInfo(PrPageInfo* info) override;
  void GetBandPrefs(DotPrinterPrefs* prefs) override;
  long FaxEndPage(long pagesLeft) override;
};

class TAssemblingDriver1 : public TAssemblingDriver {
 public:
  static const TClassInfo kClassInfo;
};

// A dot printer with the assembling driver made straight from the class records (no registry):
// what the Constructor does with a registered driver.
TDotPrinter* MakeTestPrinter(bool versionOne = false);

}  // namespace assembling_driver
