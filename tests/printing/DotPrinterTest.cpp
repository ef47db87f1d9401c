// The banded dot printer with the assembling test driver: pages of random shapes, patterns, lines and
// bitmaps printed in bands of random heights, with and without double buffering and trimming, equal the
// page printed in one band bit for bit; landscape pages equal netpbm's quarter turn (pamflip -cw) of the
// page drawn wide; portrait and landscape pages alternate in one job; the band search, the busy driver,
// trimming, cancelling and drivers of version 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "base/Memory.h"
#include "comms/manager/CommManager.h"
#include "graphics/Blitter.h"
#include "graphics/Shapes.h"
#include "printing/PrintErrors.h"
#include "printing/ScalingProcs.h"
#include "tests/printing/AssemblingDriver.h"
#include "tests/support/UnderSanitizer.h"
#include "tests/support/views/ViewTestHost.h"

namespace dot_printer_test {

using namespace assembling_driver;

// A pattern handle of any depth (1, 2 or 4) from its pixel bytes, 8 rows of `depth` bytes.
PatternHandle MakePattern(long depth, const std::vector<uint8_t>& bytes) {
  Handle block = NewHandle(sizeof(PixelMap) + static_cast<Size>(8 * depth));
  auto pattern = reinterpret_cast<PatternHandle>(block);
  PixelMap* map = *pattern;
  *map = PixelMap{};
  map->baseAddr = reinterpret_cast<void*>(sizeof(PixelMap));
  map->rowBytes = static_cast<int16_t>(depth);
  map->bounds = Rect{0, 0, 8, 8};
  map->pixMapFlags = kPixMapOffsetStorage | static_cast<unsigned long>(depth);
  std::memcpy(PatternBits(pattern), bytes.data(), static_cast<size_t>(8 * depth));
  return pattern;
}

// One drawing operation of a page, in screen coordinates.
struct Op {
  int kind;
  Rect r;
  long pen;
  long mode;
  long pattern;  // index into the page's patterns
  long a, b;
};

// A page of random drawing: shapes with every verb, solid and patterned (one-bit, two- and four-bit
// gray, a pattern off solid in one row), lines of several pen sizes and modes, and a bitmap stretched.
class RandomPage {
 public:
  RandomPage(uint32_t seed, long width, long height, bool patterns = true, bool bitmaps = true) {
    std::mt19937 random(seed);
    auto pick = [&](long n) { return static_cast<long>(random() % static_cast<uint32_t>(n)); };
    fPats.push_back(GetStdPattern(kBlackPattern));
    fPats.push_back(GetStdPattern(kWhitePattern));
    if (patterns) {
      fOwned.push_back(MakePattern(1, {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}));
      fOwned.push_back(MakePattern(1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));  // off solid
      fOwned.push_back(MakePattern(1, {0xF0, 0xE1, 0xC3, 0x87, 0x0F, 0x1E, 0x3C, 0x78}));
      fOwned.push_back(MakePattern(2, std::vector<uint8_t>(16, 0xAA)));  // two-bit gray, value 2
      fOwned.push_back(MakePattern(4, std::vector<uint8_t>(32, 0x88)));  // four-bit gray, value 8
      fOwned.push_back(MakePattern(4, {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F, 0xF0, 0xF0, 0xF0,
                                       0xF0, 0x0F, 0x0F, 0x0F, 0x0F, 0x80, 0x80, 0x80, 0x80, 0x08, 0x08,
                                       0x08, 0x08, 0x80, 0x80, 0x80, 0x80, 0x08, 0x08, 0x08, 0x08}));
      fOwned.push_back(MakePattern(2, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0xFF}));  // solid black at two bits
      for (PatternHandle p : fOwned)
        fPats.push_back(p);
      fPats.push_back(GetStdPattern(kGrayPattern));
      fPats.push_back(GetStdPattern(kLightGrayPattern));
    }
    // The bitmap: a checker with a diagonal.
    fBitmapBytes.assign(4 * 20, 0);
    for (long y = 0; y < 20; ++y)
      for (long x = 0; x < 32; ++x)
        if (((x / 4 + y / 4) & 1) != 0 || x == y)
          fBitmapBytes[static_cast<size_t>(y * 4 + x / 8)] |= 0x80 >> (x % 8);
    fBitmap = PixelMap{};
    fBitmap.baseAddr = fBitmapBytes.data();
    fBitmap.rowBytes = 4;
    fBitmap.bounds = Rect{0, 0, 20, 32};
    fBitmap.pixMapFlags = kPixMapPointerStorage | 1;
    const long count = 40 + pick(30);
    for (long k = 0; k < count; ++k) {
      Op op{};
      op.kind = static_cast<int>(pick(patterns ? 12 : 11));
      if (op.kind == 9 && !bitmaps) op.kind = 0;
      const long left = pick(width + 40) - 20;
      const long top = pick(height + 40) - 20;
      op.r = Rect{static_cast<int16_t>(top), static_cast<int16_t>(left),
                  static_cast<int16_t>(top + 1 + pick(120)), static_cast<int16_t>(left + 1 + pick(160))};
      op.pen = 1 + pick(4);
      op.mode = 8 + pick(patterns ? 8 : 3);
      op.pattern = pick(static_cast<long>(fPats.size()));
      op.a = pick(360);
      op.b = 1 + pick(300);
      fOps.push_back(op);
    }
  }
  ~RandomPage() {
    for (PatternHandle p : fOwned)
      DisposePattern(p);
  }
  RandomPage(const RandomPage&) = delete;
  RandomPage& operator=(const RandomPage&) = delete;

  void Draw() {
    for (const Op& op : fOps) {
      PenNormal();
      PenSize(op.pen, op.pen);
      PenMode(op.mode);
      SetFgPattern(fPats[static_cast<size_t>(op.pattern)]);
      const Rect* r = &op.r;
      switch (op.kind) {
        case 0:
          PaintRect(r);
          break;
        case 1:
          FrameRect(r);
          break;
        case 2:
          FillRect(r, fPats[static_cast<size_t>((op.pattern + 3) % fPats.size())]);
          break;
        case 3:
          PaintOval(r);
          break;
        case 4:
          FrameOval(r);
          break;
        case 5:
          FillRoundRect(r, 12, 10, fPats[static_cast<size_t>(op.pattern)]);
          break;
        case 6:
          InvertRect(r);
          break;
        case 7:
          MoveTo(r->left, r->top);
          LineTo(r->right, r->bottom);
          break;
        case 8:
          PaintArc(r, op.a, op.b);
          break;
        case 9: {
          Rect source = fBitmap.bounds;
          CallBits(&fBitmap, &source, r, 0, nullptr);
          break;
        }
        case 10:
          FrameRoundRect(r, 16, 16);
          break;
        default: {
          SetBgPattern(fPats[static_cast<size_t>(op.pattern)]);
          EraseRect(r);
          SetBgPattern(GetStdPattern(kWhitePattern));
          break;
        }
      }
    }
    PenNormal();
  }

 private:
  std::vector<PatternHandle> fPats;
  std::vector<PatternHandle> fOwned;
  std::vector<uint8_t> fBitmapBytes;
  PixelMap fBitmap{};
  std::vector<Op> fOps;
};

// The page through netpbm: pamflip with the given argument.
Page Flipped(const Page& page, const char* how) {
  char name[] = "/tmp/veltor-print-XXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  {
    std::ofstream out(name);
    out << page.PBM();
  }
  const std::string command = std::string("pamflip ") + how + " " + name;
  std::string data;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
      data.append(buffer, n);
    pclose(pipe);
  }
  std::remove(name);
  if (fd >= 0) close(fd);
  return Page::FromPBM(data);
}

class DotPrinterTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    gSetting = &fSetting;
  }
  void TearDown() override {
    SetPort(&fPort);
    gSetting = nullptr;
    ViewTest::TearDown();
  }
  // Prints one job of pages (true: portrait) drawn by `draw` with the printer port current; answers the
  // assembled pages, or none when opening failed.
  std::vector<Page> Print(const std::vector<bool>& portrait, const std::function<void()>& draw,
                          long* openResult = nullptr, bool versionOne = false) {
    std::vector<Page> pages;
    fSetting.bands = 0;
    fSetting.extents.clear();
    TDotPrinter* printer = MakeTestPrinter(versionOne);
    RefVar fields(Evaluate("{printerPageBounds: {id: 'letter}}"));
    const long opened = printer->Open(fields);
    if (openResult != nullptr) *openResult = opened;
    if (opened == 0) {
      for (size_t k = 0; k < portrait.size(); ++k) {
        printer->SetPortraitOrientation(portrait[k] ? 1 : 0);
        if (printer->OpenPage() != 0) break;
        SetPort(printer->GetPort());
        do {
          draw();
        } while (printer->RepeatPage() != 0);
        printer->ClosePage();
        printer->FaxEndPage(static_cast<long>(portrait.size() - k - 1));
        pages.push_back(fSetting.page);
      }
      printer->Close();
    }
    SetPort(&fPort);
    static_cast<TPrinter*>(printer)->Delete();
    return pages;
  }
  Setting fSetting;
};

// The one-band page and the same page in random bands of whole multiples of the scale's period (25
// device lines are 6 screen lines at 300 dpi), with random double buffering and trimming.
TEST_F(DotPrinterTest, BandsOfWholeScreenLinesGiveTheOneBandPage) {
  std::mt19937 random(1234);
  // Under a sanitizer two of the four pages (each printed whole and in four random bandings, the
  // banded prints drawing the page once a band): the band and buffer paths are the same for each
  // page, and this test was the printing program's longest under ThreadSanitizer by far.
  const uint32_t pages = kUnderSanitizer ? 2 : 4;
  for (uint32_t seed = 1; seed <= pages; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomPage page(seed, 576, 756);
    fSetting.prefs = DotPrinterPrefs{25, 3150, 0, 0};
    std::vector<Page> one = Print({true}, [&] { page.Draw(); });
    ASSERT_EQ(one.size(), 1u);
    EXPECT_GT(one[0].Ink(), 1000);
    EXPECT_EQ(fSetting.bands, 1);
    for (int trial = 0; trial < 4; ++trial) {
      const long lines = 25 * (1 + static_cast<long>(random() % 126));
      fSetting.prefs = DotPrinterPrefs{25, lines, static_cast<unsigned char>(random() & 1),
                                       static_cast<unsigned char>(random() & 1)};
      fSetting.bands = 0;
      SCOPED_TRACE("band lines " + std::to_string(lines) + " double " +
                   std::to_string(fSetting.prefs.doubleBuffer) + " trim " +
                   std::to_string(fSetting.prefs.trimBands));
      std::vector<Page> banded = Print({true}, [&] { page.Draw(); });
      ASSERT_EQ(banded.size(), 1u);
      EXPECT_EQ(fSetting.bands, (3150 + lines - 1) / lines);
      EXPECT_TRUE(banded[0] == one[0]) << banded[0].FirstDifference(one[0]);
      EXPECT_EQ(std::count(fSetting.calls.begin(), fSetting.calls.end(), "ink outside the extent"), 0);
    }
  }
}

// Without patterns, any band height gives the one-band page: no device row is lost between bands whose
// height is not a whole number of screen lines.
TEST_F(DotPrinterTest, AnyBandHeightGivesTheOneBandPageOfSolidDrawing) {
  std::mt19937 random(99);
  for (uint32_t seed = 11; seed <= 13; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomPage page(seed, 576, 756, false);
    fSetting.prefs = DotPrinterPrefs{1, 3150, 0, 0};
    std::vector<Page> one = Print({true}, [&] { page.Draw(); });
    for (int trial = 0; trial < 4; ++trial) {
      const long lines = 1 + static_cast<long>(random() % 400);
      fSetting.prefs = DotPrinterPrefs{1, lines, static_cast<unsigned char>(random() & 1), 1};
      SCOPED_TRACE("band lines " + std::to_string(lines));
      std::vector<Page> banded = Print({true}, [&] { page.Draw(); });
      ASSERT_EQ(banded.size(), 1u);
      EXPECT_TRUE(banded[0] == one[0]) << banded[0].FirstDifference(one[0]);
    }
  }
}

// A landscape page: its turned strips assembled equal the quarter turn clockwise of the page drawn as
// a wide portrait page in one band. Bitmaps are left out: graphics' stretching of a bitmap clipped at
// a strip's left edge (which landscape strips have and portrait bands do not) starts its column
// stepping afresh there.
TEST_F(DotPrinterTest, LandscapeStripsEqualTheWidePageTurnedByPamflip) {
  for (uint32_t seed = 21; seed <= 22; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomPage page(seed, 756, 576, true, false);
    fSetting.info = PrPageInfo{300 << 16, 300 << 16, 2400, 3150};  // wide
    fSetting.prefs = DotPrinterPrefs{25, 2400, 0, 0};
    std::vector<Page> wide = Print({true}, [&] { page.Draw(); });
    ASSERT_EQ(wide.size(), 1u);
    ASSERT_EQ(wide[0].width, 3150);
    const Page turned = Flipped(wide[0], "-cw");
    ASSERT_EQ(turned.width, 2400);
    ASSERT_EQ(turned.height, 3150);
    for (unsigned char doubleBuffer : {0, 1}) {
      fSetting.info = PrPageInfo{300 << 16, 300 << 16, 3150, 2400};  // the physical page
      fSetting.prefs = DotPrinterPrefs{25, seed == 21 ? 400 : 3150, doubleBuffer, 0};
      fSetting.bands = 0;
      std::vector<Page> landscape = Print({false}, [&] { page.Draw(); });
      ASSERT_EQ(landscape.size(), 1u);
      EXPECT_TRUE(landscape[0] == turned) << landscape[0].FirstDifference(turned);
    }
  }
}

// Portrait, landscape, portrait: the scaler and the buffers turn twice, and each page equals its own
// one-band page.
TEST_F(DotPrinterTest, PortraitLandscapePortraitInOneJob) {
  RandomPage tall(31, 576, 756);
  RandomPage wide(32, 756, 576, true, false);
  bool portrait = true;
  long page = 0;
  auto draw = [&] { (page == 1 ? wide : tall).Draw(); };
  for (unsigned char doubleBuffer : {0, 1}) {
    SCOPED_TRACE("double " + std::to_string(doubleBuffer));
    fSetting.prefs = DotPrinterPrefs{25, 3150, 0, 0};
    page = 0;
    std::vector<Page> alone = Print({true}, draw);
    page = 1;
    std::vector<Page> aloneWide = Print({false}, draw);
    fSetting.prefs = DotPrinterPrefs{25, 300, doubleBuffer, doubleBuffer};
    std::vector<Page> job;
    {
      TDotPrinter* printer = MakeTestPrinter();
      RefVar fields(Evaluate("{}"));
      ASSERT_EQ(printer->Open(fields), 0);
      for (page = 0; page < 3; ++page) {
        portrait = page != 1;
        printer->SetPortraitOrientation(portrait ? 1 : 0);
        ASSERT_EQ(printer->OpenPage(), 0);
        SetPort(printer->GetPort());
        do {
          draw();
        } while (printer->RepeatPage() != 0);
        EXPECT_EQ(printer->ClosePage(), 0);
        job.push_back(fSetting.page);
        if (page == 1) {
          EXPECT_EQ(printer->scaler.devicePage.right, 3150);
          EXPECT_EQ(printer->scaler.screenPage.right, 756);
        }
      }
      EXPECT_EQ(printer->scaler.devicePage.right, 2400);
      EXPECT_EQ(printer->Close(), 0);
      SetPort(&fPort);
      static_cast<TPrinter*>(printer)->Delete();
    }
    ASSERT_EQ(job.size(), 3u);
    EXPECT_TRUE(job[0] == alone[0]) << job[0].FirstDifference(alone[0]);
    EXPECT_TRUE(job[1] == aloneWide[0]) << job[1].FirstDifference(aloneWide[0]);
    EXPECT_TRUE(job[2] == alone[0]) << job[2].FirstDifference(alone[0]);
  }
}

// A page whose width is not a whole number of 32-bit words, turned: the turned band (rows padded to
// words across the page) is larger than the strip it comes from, and the buffers hold it.
TEST_F(DotPrinterTest, ALandscapePageOfAnOddWidthFitsItsTurnedBands) {
  fSetting.info = PrPageInfo{204 << 16, 196 << 16, 2200, 1727};
  fSetting.prefs = DotPrinterPrefs{32, 64, 1, 0};
  std::vector<Page> pages = Print({false}, [] {
    const Rect r{10, 10, 400, 600};
    PaintRect(&r);
  });
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].width, 1727);
  EXPECT_GT(pages[0].Ink(), 1000000);
}

TEST_F(DotPrinterTest, ABusyDriverIsAskedAgainAndTheBusyByteIsClearedAtTheEnd) {
  fSetting.open = {kPrintErrBusy, kPrintErrBusy};
  gSCPDevicePackageBusy = 0;
  long opened = -1;
  TDotPrinter* printer = MakeTestPrinter();
  RefVar fields(Evaluate("{}"));
  opened = printer->Open(fields);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(gSCPDevicePackageBusy, 1);
  EXPECT_EQ(fSetting.calls, (std::vector<std::string>{"Open -> -44003", "Open -> -44003", "Open"}));
  printer->Close();
  static_cast<TPrinter*>(printer)->Delete();
  EXPECT_EQ(gSCPDevicePackageBusy, 0);
}

TEST_F(DotPrinterTest, TheBandHalvesUntilItFitsAndFailsBelowTheMinimum) {
  // Far more than memory holds: halved down to a size that fits.
  fSetting.prefs = DotPrinterPrefs{25, 1L << 28, 0, 0};
  TDotPrinter* printer = MakeTestPrinter();
  RefVar fields(Evaluate("{}"));
  EXPECT_EQ(printer->Open(fields), 0);
  EXPECT_LT(printer->bandDeviceLines, 1L << 28);
  EXPECT_GE(printer->bandDeviceLines, 25);
  EXPECT_EQ(printer->bandBytes, printer->bandDeviceLines * 300);
  EXPECT_EQ(printer->bandMaps[0].rowBytes, 300);
  EXPECT_EQ(printer->bandMaps[0].pixMapFlags, 0x40000101u);
  EXPECT_EQ(printer->GetPort()->portBits.pixMapFlags, 0x40000101u);
  printer->Close();
  static_cast<TPrinter*>(printer)->Delete();
  // Nothing fits even at the minimum: the driver is closed and the job fails.
  fSetting.calls.clear();
  fSetting.prefs = DotPrinterPrefs{1L << 27, 1L << 28, 0, 0};
  printer = MakeTestPrinter();
  EXPECT_EQ(printer->Open(fields), kPrintErrSetup);
  EXPECT_EQ(fSetting.calls, (std::vector<std::string>{"Open", "Close"}));
  static_cast<TPrinter*>(printer)->Delete();
}

TEST_F(DotPrinterTest, RowBytesAndScreenLinesOfABand) {
  struct Case {
    int16_t width;
    long rowBytes;
  } cases[] = {{2400, 300}, {1728, 216}, {1, 4}, {32, 4}, {33, 8}, {2401, 304}};
  for (const Case& c : cases)
    EXPECT_EQ(BandRowBytes(c.width), c.rowBytes) << c.width;
  fSetting.prefs = DotPrinterPrefs{10, 51, 0, 0};
  TDotPrinter* printer = MakeTestPrinter();
  RefVar fields(Evaluate("{}"));
  ASSERT_EQ(printer->Open(fields), 0);
  EXPECT_EQ(printer->bandScreenLines, 12);  // 51 / (25/6) = 12.24
  printer->Close();
  static_cast<TPrinter*>(printer)->Delete();
}

TEST_F(DotPrinterTest, TrimmedBandsSendOnlyTheirInkedWords) {
  fSetting.info = PrPageInfo{300 << 16, 300 << 16, 100, 1000};  // 1000 dots: the last word is partial
  fSetting.prefs = DotPrinterPrefs{10, 50, 0, 1};
  std::vector<Page> pages = Print({true}, [] {
    const Rect near{2, 100, 4, 110};  // screen rows 2-3, columns 100-109
    const Rect last{5, 238, 6, 240};  // the page's last screen columns
    PaintRect(&near);
    PaintRect(&last);
  });
  ASSERT_EQ(fSetting.extents.size(), 2u);
  const Rect& first = fSetting.extents[0];
  // Screen rows 2 to 5 are device rows 8 to 25; columns 100-109 are dots 417-457 (words 13 and 14),
  // 238-239 are dots 992-999, in the last word, which ends at the band's right, not beyond.
  EXPECT_EQ(first.top, 8);
  EXPECT_EQ(first.bottom, 25);
  EXPECT_EQ(first.left, 416);
  EXPECT_EQ(first.right, 1000);
  const Rect& blank = fSetting.extents[1];
  EXPECT_EQ(blank.top, 0);
  EXPECT_EQ(blank.left, 0);
  EXPECT_EQ(blank.bottom, 0);
  EXPECT_EQ(blank.right, 0);
  EXPECT_GT(pages[0].Ink(), 0);
}

TEST_F(DotPrinterTest, TheLastBandEndsAtThePageBottom) {
  fSetting.prefs = DotPrinterPrefs{10, 1000, 1, 0};
  Print({true}, [] {});
  ASSERT_EQ(fSetting.extents.size(), 4u);
  EXPECT_EQ(fSetting.extents[3].top, 3000);
  EXPECT_EQ(fSetting.extents[3].bottom, 3150);
}

TEST_F(DotPrinterTest, ACancelDuringABandEndsThePage) {
  fSetting.prefs = DotPrinterPrefs{10, 500, 0, 0};
  fSetting.cancelAtBand = 1;
  TDotPrinter* printer = MakeTestPrinter();
  RefVar fields(Evaluate("{}"));
  ASSERT_EQ(printer->Open(fields), 0);
  ASSERT_EQ(printer->OpenPage(), 0);
  long passes = 1;
  while (printer->RepeatPage() != 0)
    ++passes;
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(printer->status, kPrintErrCanceled);
  EXPECT_TRUE(printer->CheckUserAbort());
  // Once cancelled, pages open no more and draw no band.
  EXPECT_EQ(printer->OpenPage(), kPrintErrCanceled);
  EXPECT_EQ(printer->RepeatPage(), 0);
  EXPECT_EQ(std::count(fSetting.calls.begin(), fSetting.calls.end(), "OpenPage"), 1);
  printer->Close();
  static_cast<TPrinter*>(printer)->Delete();
  EXPECT_EQ(std::count(fSetting.calls.begin(), fSetting.calls.end(), "CancelJob now"), 1);
}

TEST_F(DotPrinterTest, ADriverOfVersionOneNeverSeesFaxEndPage) {
  Print(
      {true, true}, [] {}, nullptr, true);
  EXPECT_EQ(std::count(fSetting.calls.begin(), fSetting.calls.end(), "FaxEndPage 0"), 0);
  EXPECT_EQ(std::count(fSetting.calls.begin(), fSetting.calls.end(), "FaxEndPage 1"), 0);
  fSetting.calls.clear();
  Print({true, true}, [] {});
  EXPECT_EQ(std::count(fSetting.calls.begin(), fSetting.calls.end(), "FaxEndPage 1"), 1);
  EXPECT_EQ(std::count(fSetting.calls.begin(), fSetting.calls.end(), "FaxEndPage 0"), 1);
}

}  // namespace dot_printer_test
