// The two printer engines against each other: the same shapes drawn through the PostScript printer and
// rendered by Ghostscript at 300 dots per inch, and drawn through the dot printer with the assembling
// test driver at the same resolution. Both pages have their origin at the top left corner and one
// screen unit is 300/72 device dots in both, so each shape's bounding box and ink agree; rasterisers
// differ at edges, so a box may differ by a few dots and the ink by a small fraction.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/Blitter.h"
#include "graphics/PixelMaps.h"
#include "graphics/Rectangles.h"
#include "graphics/Shapes.h"
#include "objects/Objects.h"
#include "printing/DotPrinter.h"
#include "printing/PSPrinter.h"
#include "tests/printing/AssemblingDriver.h"
#include "tests/support/views/ViewTestHost.h"

namespace ps_against_dot_test {

using assembling_driver::Page;
using assembling_driver::Setting;

// Dots a box edge may differ by, and the fraction the ink may differ by besides its edges.
constexpr long kEdgeTolerance = 6;
constexpr double kInkTolerance = 0.08;

std::string* gText = nullptr;

class TTextDriver : public TPSPrinterDriver {
 public:
  static const TClassInfo kClassInfo;
  void New() {}
  void Delete() {}
  long Open() override { return 0; }
  long Close(unsigned char) override { return 0; }
  long OpenPage() override { return 0; }
  long ClosePage() override { return 0; }
  void CancelJob(unsigned char) override {}
  bool IsProblemResolved() override { return false; }
  long GetStatus() override { return 0; }
  long SendPSText(char* text, unsigned long& sent, unsigned char) override {
    sent = std::strlen(text);
    gText->append(text, sent);
    return 0;
  }
  long RepeatPSPage() override { return 0; }
  long SendPSBinary(char* data, unsigned long length, unsigned long& sent) override {
    gText->append(data, length);
    sent = length;
    return 0;
  }
  long RecvPSText(char*, unsigned long& length) override {
    length = 0;
    return -44001;
  }
};
const TClassInfo TTextDriver::kClassInfo =
    MakeClassInfo<TTextDriver>("TTextDriver", "TPSPrinterDriver", kNoCapabilities, 0x00020000);

struct Measure {
  long left = 0, top = 0, right = 0, bottom = 0;
  long ink = 0;
};

Measure MeasurePage(const Page& page) {
  Measure m{page.width, page.height, -1, -1, 0};
  for (long y = 0; y < page.height; ++y)
    for (long x = 0; x < page.width; ++x) {
      if (page.At(x, y) == 0) continue;
      ++m.ink;
      m.left = std::min(m.left, x);
      m.top = std::min(m.top, y);
      m.right = std::max(m.right, x + 1);
      m.bottom = std::max(m.bottom, y + 1);
    }
  return m;
}

// Ghostscript writes a comment line after the magic number; the page reader takes none.
std::string WithoutComment(const std::string& pbm) {
  if (pbm.size() < 3 || pbm[3] != '#') return pbm;
  const size_t end = pbm.find('\n', 3);
  return end == std::string::npos ? pbm : pbm.substr(0, 3) + pbm.substr(end + 1);
}

class PSAgainstDotTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    saved = GetCurrentPort();
  }
  void TearDown() override {
    SetPort(saved);
    ViewTest::TearDown();
  }
  // The pages of the shapes drawn through the PostScript printer, rendered by Ghostscript.
  std::vector<Page> ThroughPostScript(const std::vector<std::function<void()>>& shapes) {
    std::string text;
    gText = &text;
    auto* printer = static_cast<TPSPrinter*>(NewProtocolFrom<TPrinter>(TPSPrinter::kClassInfo));
    printer->driver =
        static_cast<TPSPrinterDriver*>(NewProtocolFrom<TPSPrinterDriver>(TTextDriver::kClassInfo));
    printer->connectRecord = new PrintConnect;
    printer->driver->connect = printer->connectRecord;
    printer->driver->printer = printer;
    RefVar fields(Evaluate("{printerPageBounds: {id: 'letter}}"));
    EXPECT_EQ(printer->Open(fields), 0);
    for (const auto& shape : shapes) {
      EXPECT_EQ(printer->OpenPage(), 0);
      SetPort(printer->GetPort());
      shape();
      SetPort(saved);
      printer->ClosePage();
    }
    printer->Close();
    static_cast<TProtocol*>(printer)->Delete();
    gText = nullptr;
    const std::string base = ::testing::TempDir() + "ps-against-dot-" + std::to_string(getpid());
    {
      std::ofstream out(base + ".ps", std::ios::binary);
      out << text;
    }
    const std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r300 -sOutputFile=" + base +
                                "-%d.pbm " + base + ".ps > " + base + ".log 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::vector<Page> pages;
    for (size_t k = 1; k <= shapes.size(); ++k) {
      const std::string name = base + "-" + std::to_string(k) + ".pbm";
      std::ifstream in(name, std::ios::binary);
      std::stringstream all;
      all << in.rdbuf();
      pages.push_back(Page::FromPBM(WithoutComment(all.str())));
      std::remove(name.c_str());
    }
    std::remove((base + ".ps").c_str());
    std::remove((base + ".log").c_str());
    return pages;
  }
  // The same shapes through the dot printer and the assembling driver.
  std::vector<Page> ThroughDots(const std::vector<std::function<void()>>& shapes) {
    Setting setting;
    setting.prefs = DotPrinterPrefs{25, 400, 0, 1};
    assembling_driver::gSetting = &setting;
    TDotPrinter* printer = assembling_driver::MakeTestPrinter();
    RefVar fields(Evaluate("{printerPageBounds: {id: 'letter}}"));
    std::vector<Page> pages;
    EXPECT_EQ(printer->Open(fields), 0);
    for (const auto& shape : shapes) {
      EXPECT_EQ(printer->OpenPage(), 0);
      SetPort(printer->GetPort());
      do {
        shape();
      } while (printer->RepeatPage() != 0);
      SetPort(saved);
      printer->ClosePage();
      pages.push_back(setting.page);
    }
    printer->Close();
    static_cast<TPrinter*>(printer)->Delete();
    assembling_driver::gSetting = nullptr;
    return pages;
  }
  GrafPort* saved = nullptr;
};

TEST_F(PSAgainstDotTest, RandomShapesHaveTheSameBoxesAndInkInBothEngines) {
  std::mt19937 random(183);
  auto pick = [&](long low, long high) {
    return low + static_cast<long>(random() % static_cast<unsigned>(high - low));
  };
  struct Named {
    std::string name;
    std::function<void()> draw;
  };
  std::vector<Named> shapes;
  for (int round = 0; round < 1; ++round) {
    Rect r{};
    const long left = pick(20, 300);
    const long top = pick(20, 500);
    SetRect(&r, static_cast<short>(left), static_cast<short>(top), static_cast<short>(left + pick(30, 200)),
            static_cast<short>(top + pick(30, 200)));
    const long pen = pick(1, 5);
    shapes.push_back({"PaintRect", [r] { PaintRect(&r); }});
    shapes.push_back({"FrameRect", [r, pen] {
                        PenSize(pen, pen);
                        FrameRect(&r);
                      }});
    shapes.push_back({"PaintOval", [r] { PaintOval(&r); }});
    shapes.push_back({"FrameOval", [r, pen] {
                        PenSize(pen, pen);
                        FrameOval(&r);
                      }});
    shapes.push_back({"PaintRoundRect", [r] { PaintRoundRect(&r, 24, 18); }});
    const long start = pick(0, 360);
    shapes.push_back({"PaintArc", [r, start] { PaintArc(&r, start, 120); }});
    const long h2 = pick(20, 500);
    const long v2 = pick(20, 700);
    shapes.push_back({"Line", [r, pen, h2, v2] {
                        PenSize(pen, pen);
                        MoveTo(r.left, r.top);
                        LineTo(h2, v2);
                      }});
  }
  // A one-bit image at 72 dots per inch: a black block with a white window, drawn from a source
  // rectangle that starts inside a byte.
  static uint8_t bits[40 * 8];
  for (long y = 0; y < 40; ++y)
    for (long x = 0; x < 64; ++x)
      if (!(y > 10 && y < 30 && x > 20 && x < 44))
        bits[y * 8 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  static PixelMap map{};
  map.baseAddr = bits;
  map.rowBytes = 8;
  SetRect(&map.bounds, 0, 0, 64, 40);
  map.pixMapFlags = kPixMapPointerStorage | 1;
  map.deviceRes = Point{72, 72};
  shapes.push_back({"Bits", [] {
                      Rect source{};
                      SetRect(&source, 3, 0, 64, 40);
                      Rect destination{};
                      SetRect(&destination, 100, 100, 161, 140);
                      CallBits(&map, &source, &destination, 0, nullptr);
                    }});
  std::vector<std::function<void()>> draws;
  for (const Named& shape : shapes)
    draws.push_back(shape.draw);
  const std::vector<Page> ps = ThroughPostScript(draws);
  const std::vector<Page> dots = ThroughDots(draws);
  ASSERT_EQ(ps.size(), shapes.size());
  ASSERT_EQ(dots.size(), shapes.size());
  for (size_t k = 0; k < shapes.size(); ++k) {
    SCOPED_TRACE(shapes[k].name + " " + std::to_string(k));
    const Measure a = MeasurePage(ps[k]);
    const Measure b = MeasurePage(dots[k]);
    ASSERT_GT(a.ink, 0);
    ASSERT_GT(b.ink, 0);
    EXPECT_NEAR(a.left, b.left, kEdgeTolerance);
    EXPECT_NEAR(a.top, b.top, kEdgeTolerance);
    EXPECT_NEAR(a.right, b.right, kEdgeTolerance);
    EXPECT_NEAR(a.bottom, b.bottom, kEdgeTolerance);
    // Each edge of a shape or a stroke may gain or lose a row of dots between the rasterisers: the ink
    // agrees within a fraction plus two dots along the box's outline.
    const double outline = 2.0 * static_cast<double>((b.right - b.left) + (b.bottom - b.top));
    EXPECT_NEAR(static_cast<double>(a.ink), static_cast<double>(b.ink),
                kInkTolerance * static_cast<double>(b.ink) + 2.0 * outline);
  }
}

// Images of 2, 4 and 8 bits a pixel with a gray table are drawn through it: white pixels (value 0)
// that the table makes black print black, and the same image without a table prints nothing.
TEST_F(PSAgainstDotTest, GrayImagesAreDrawnThroughTheirGrayTables) {
  for (long depth : {2L, 4L, 8L}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    static long gDepth;
    gDepth = depth;
    static std::vector<uint8_t> gBits;
    static std::vector<uint8_t> gTable;
    gBits.assign(static_cast<size_t>(8 * depth * 40), 0);
    gTable.assign(static_cast<size_t>(1) << depth, static_cast<uint8_t>((1u << depth) - 1));
    auto draw = [](bool withTable) {
      return [withTable] {
        PixelMap map{};
        map.baseAddr = gBits.data();
        map.rowBytes = static_cast<int16_t>(8 * gDepth);
        SetRect(&map.bounds, 0, 0, 64, 40);
        map.pixMapFlags = kPixMapPointerStorage | static_cast<unsigned long>(gDepth);
        map.deviceRes = Point{72, 72};
        map.grayTable = withTable ? gTable.data() : nullptr;
        Rect source{};
        SetRect(&source, 0, 0, 64, 40);
        Rect destination{};
        SetRect(&destination, 100, 100, 164, 140);
        CallBits(&map, &source, &destination, 0, nullptr);
      };
    };
    const std::vector<Page> pages = ThroughPostScript({draw(true), draw(false)});
    ASSERT_EQ(pages.size(), 2u);
    const Measure black = MeasurePage(pages[0]);
    // 64 x 40 points at 300 dots per inch.
    EXPECT_NEAR(static_cast<double>(black.ink), 267.0 * 167.0, 267.0 * 167.0 * 0.05);
    EXPECT_EQ(MeasurePage(pages[1]).ink, 0);
  }
}

}  // namespace ps_against_dot_test
