// The scaling drawing procedures on a dot printer opened with the assembling test driver at 300 dpi:
// the procedure table, the edge cases of pattern phase, pen scaling, band rejection, recording and the
// solid-pattern test; the dither table; TransferShape against a per-bit model of the eight pattern
// modes; RotateBits against netpbm's pamflip.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "base/Memory.h"
#include "graphics/Blitter.h"
#include "graphics/Pictures.h"
#include "graphics/Shapes.h"
#include "printing/ScalingProcs.h"
#include "tests/printing/AssemblingDriver.h"
#include "tests/support/views/ViewTestHost.h"

namespace scaling_procs_test {

using namespace assembling_driver;

// The map and its eight rows share one handle. baseAddr holds the offset sizeof(PixelMap) instead
// of an address, marked by kPixMapOffsetStorage, so the pattern stays valid if the block moves.
// The caller disposes of it. Give eight rows: fewer leave the last bytes unwritten, and more would
// run past the block.
PatternHandle OneBitPattern(std::initializer_list<uint8_t> rows) {
  Handle block = NewHandle(sizeof(PixelMap) + 8);
  auto pattern = reinterpret_cast<PatternHandle>(block);
  **pattern = PixelMap{};
  (*pattern)->baseAddr = reinterpret_cast<void*>(sizeof(PixelMap));
  (*pattern)->rowBytes = 1;
  (*pattern)->bounds = Rect{0, 0, 8, 8};
  (*pattern)->pixMapFlags = kPixMapOffsetStorage | 1;
  std::copy(rows.begin(), rows.end(), PatternBits(pattern));
  return pattern;
}

// At four bits a pixel a row of eight takes 4 bytes, hence the 32 bytes after the map. One byte
// holds two pixels, so 0x88 gives each pixel the value 8.
PatternHandle FourBitPattern(uint8_t everyByte) {
  Handle block = NewHandle(sizeof(PixelMap) + 32);
  auto pattern = reinterpret_cast<PatternHandle>(block);
  **pattern = PixelMap{};
  (*pattern)->baseAddr = reinterpret_cast<void*>(sizeof(PixelMap));
  (*pattern)->rowBytes = 4;
  (*pattern)->bounds = Rect{0, 0, 8, 8};
  (*pattern)->pixMapFlags = kPixMapOffsetStorage | 4;
  std::memset(PatternBits(pattern), everyByte, 32);
  return pattern;
}

// Counts set bits over whole rows of rowBytes, so padding bits that are set count as ink too.
long Ink(const PixelMap& map, long rows) {
  long ink = 0;
  const auto* bytes = static_cast<const uint8_t*>(map.baseAddr);
  for (long k = 0; k < rows * map.rowBytes; ++k)
    ink += __builtin_popcount(bytes[k]);
  return ink;
}

// Each test gets a printer opened on its first page, with the printer's port current, so plain
// drawing calls go through the scaling procedures into the band.
class ScalingProcsTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    gSetting = &fSetting;
    fSetting.prefs = DotPrinterPrefs{25, 100, 0, 0};
    fPrinter = MakeTestPrinter();
    RefVar fields(Evaluate("{}"));
    ASSERT_EQ(fPrinter->Open(fields), 0);
    ASSERT_EQ(fPrinter->OpenPage(), 0);
    SetPort(fPrinter->GetPort());
  }
  // The order matters: the screen port is made current before the printer is deleted, so the
  // current port is not left pointing at the printer's. gSetting is cleared because it points into
  // this fixture, which is about to go.
  void TearDown() override {
    fPrinter->Close();
    SetPort(&fPort);
    static_cast<TPrinter*>(fPrinter)->Delete();
    gSetting = nullptr;
    ViewTest::TearDown();
  }
  // The current band's pixels.
  long BandInk() { return Ink(*fPrinter->CurrentBand(), fPrinter->bandDeviceLines); }
  // The result addresses one device row of the stretched pattern, eight dots a byte with the
  // leftmost in the high bit.
  const uint8_t* PatternRow(long row) {
    return static_cast<const uint8_t*>(fPrinter->patternMap.baseAddr) + row * fPrinter->patternMap.rowBytes;
  }

  Setting fSetting;
  TDotPrinter* fPrinter = nullptr;
};

TEST_F(ScalingProcsTest, TheTableReplacesElevenProceduresAndKeepsThreeStandard) {
  GfxProcs* procs = fPrinter->GetPort()->grafProcs;
  ASSERT_NE(procs, nullptr);
  EXPECT_EQ(procs->arcProc, &ScaleStdArc);
  EXPECT_EQ(procs->bitsProc, &ScaleStdBits);
  EXPECT_EQ(procs->curveProc, &ScaleStdCurve);
  EXPECT_EQ(procs->lineProc, &ScaleStdLine);
  EXPECT_EQ(procs->ovalProc, &ScaleStdOval);
  EXPECT_EQ(procs->pathsProc, &ScaleStdPaths);
  EXPECT_EQ(procs->polyProc, &ScaleStdPoly);
  EXPECT_EQ(procs->rectProc, &ScaleStdRect);
  EXPECT_EQ(procs->rgnProc, &ScaleStdRgn);
  EXPECT_EQ(procs->rRectProc, &ScaleStdRRect);
  EXPECT_EQ(procs->textProc, &ScaleStdText);
  GfxProcs standard{};
  // The three procedures that stay are compared with a freshly filled standard table, so the test
  // need not name them.
  SetStdProcs(&standard);
  EXPECT_EQ(procs->getPicProc, standard.getPicProc);
  EXPECT_EQ(procs->commentProc, standard.commentProc);
  EXPECT_EQ(procs->putPicProc, standard.putPicProc);
}

// Level 8 has 32 of its 64 bits set, which is half. The last level breaks the step: 4 * 15 would
// be 60, but it must be 64 to give full black.
TEST_F(ScalingProcsTest, DitherLevelsHaveFourPixelsAStep) {
  for (long level = 0; level < 16; ++level) {
    long ink = 0;
    for (long row = 0; row < 8; ++row)
      ink += __builtin_popcount(kDitherPatterns[level * 8 + row]);
    EXPECT_EQ(ink, level == 15 ? 64 : 4 * level) << level;
  }
}

// The edge cases, one row each.
TEST_F(ScalingProcsTest, EdgeCases) {
  // Row r has just bit r set, so the place of the ink tells which pattern row was used.
  PatternHandle rows = OneBitPattern({0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80});
  // One clear bit out of 64, placed in the last row: a solid test that stopped a row early would
  // take this pattern for black.
  PatternHandle offSolid = OneBitPattern({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE});
  PatternHandle gray4 = FourBitPattern(0x88);
  struct Case {
    const char* what;
    std::function<void()> check;
  } cases[] = {
      {"a band whose screen top is 13 uses vertical phase 5, and no turn at screen left 0",
       [&] {
         // The pattern repeats every 8 screen rows, so top 13 starts at row 13 - 8 = 5. The
         // expected key carries that phase from bit 16 up and zero below.
         fPrinter->screenBand.top = 13;
         UpdateScalePat(fPrinter, rows);
         EXPECT_EQ(fPrinter->cachedPatternKey, 5L << 16);
         // Pattern row 5 (0x20: pixel 2) stretched: dots 8 to 11 of the first device row.
         const uint8_t* first = PatternRow(0);
         // Dots 8 to 11 are the high half of the second byte, so the first byte has to be empty.
         EXPECT_EQ(first[0], 0x00);
         EXPECT_EQ(first[1], 0xF0);
       }},
      {"a 1 x 1 pen becomes 4 x 4 dots at 300 dpi",
       [&] {
         PenSize(1, 1);
         const Rect r{2, 2, 10, 10};
         FrameRect(&r);
         EXPECT_EQ(fPrinter->phantomPort.pnSize.h, 4);
         EXPECT_EQ(fPrinter->phantomPort.pnSize.v, 4);
         Point pen{1, 1};
         ScalePt(&pen, &fPrinter->scaler.screenPage, &fPrinter->scaler.devicePage);
         // Half the divisor is added before the division, so the result rounds to the nearest dot:
         // 2688 / 576 and 3528 / 756 are both 4.67, cut to 4.
         EXPECT_EQ(pen.h, (2400 * 1 + 288) / 576);
         EXPECT_EQ(pen.v, (3150 * 1 + 378) / 756);
         EXPECT_GT(BandInk(), 0);
       }},
      {"a rectangle below the band draws nothing and leaves the pattern cache",
       [&] {
         const Rect below{200, 10, 300, 100};
         FillRect(&below, rows);
         // The key is -1 until a pattern has been scaled for the page. Finding it unchanged shows
         // that the rectangle was rejected before the pattern was touched.
         EXPECT_EQ(fPrinter->cachedPatternKey, -1);
         EXPECT_EQ(BandInk(), 0);
       }},
      {"drawing while a picture is recorded records it in screen coordinates and draws nothing",
       [&] {
         const Rect frame{0, 0, 40, 40};
         PicHandle picture = OpenPicture(&frame, false);
         ASSERT_NE(picture, nullptr);
         const Rect r{5, 6, 15, 16};
         PaintRect(&r);
         ClosePicture();
         EXPECT_EQ(BandInk(), 0);
         // Played on the screen the rectangle is where the screen coordinates say.
         SetPort(&fPort);
         DrawPicture(picture, &frame, false);
         // The rectangle covers rows 5 to 14 and columns 6 to 15, so (10, 10) is inside. Recorded
         // in device dots it would begin near row 21 and column 25, and this pixel would stay
         // blank.
         EXPECT_NE(GetPixel(&fPort.portBits, 10, 10), 0u);
         EXPECT_EQ(GetPixel(&fPort.portBits, 20, 20), 0u);
         KillPicture(picture);
         SetPort(fPrinter->GetPort());
       }},
      {"a pattern off solid black in its last row is scaled and transferred through the mask",
       [&] {
         const Rect all{0, 0, 24, 576};
         FillRect(&all, offSolid);
         EXPECT_NE(fPrinter->cachedPatternKey, -1);
         // The 24 screen rows become 24 * 3150 / 756 = 100 device lines, and the 576 columns
         // become 2400 dots.
         const long full = 2400 * 100;
         // The pattern has 63 of 64 bits set, about 98 % ink. Being short of full shows that the
         // one clear pixel survived the scaling.
         EXPECT_LT(BandInk(), full);
         EXPECT_GT(BandInk(), full * 9 / 10);
       }},
      {"solid black is drawn directly",
       [&] {
         const Rect all{0, 0, 24, 576};
         FillRect(&all, GetStdPattern(kBlackPattern));
         // A key still at -1 shows that black skipped the pattern scaling, and the exact count
         // shows that no dot was missed.
         EXPECT_EQ(fPrinter->cachedPatternKey, -1);
         EXPECT_EQ(BandInk(), 2400 * 100);
       }},
      {"erasing black with a gray background pattern leaves the pattern's ink, not all of it",
       [&] {
         // The black goes down first so that an erase that merely added the gray would leave full
         // ink. About half is expected, with a margin of a tenth each way for the uneven
         // stretching.
         const Rect all{0, 0, 24, 576};
         PaintRect(&all);
         SetBgPattern(GetStdPattern(kGrayPattern));
         EraseRect(&all);
         SetBgPattern(GetStdPattern(kWhitePattern));
         const long full = 2400 * 100;
         EXPECT_GT(BandInk(), full * 4 / 10);
         EXPECT_LT(BandInk(), full * 6 / 10);
       }},
      {"painting in the clearing mode with gray clears the pattern's dots from black",
       [&] {
         const Rect all{0, 0, 24, 576};
         PaintRect(&all);
         // Mode 11 has low bits 3 and is below 12, so it clears the band where the pattern itself
         // is set, without inverting it. Half the black should go.
         PenMode(11);
         SetFgPattern(GetStdPattern(kGrayPattern));
         PaintRect(&all);
         PenNormal();
         const long full = 2400 * 100;
         EXPECT_GT(BandInk(), full * 4 / 10);
         EXPECT_LT(BandInk(), full * 6 / 10);
       }},
      {"a solid 50 % gray four-bit pattern is dither level 8, one device row a pattern row",
       [&] {
         UpdateScalePat(fPrinter, gray4);
         const long rowBytes = fPrinter->patternMap.rowBytes;
         // Rows 0 and 2 match while 0 and 1 differ, so the dither alternates on each device row.
         // Were the pattern stretched downwards as it is sideways, rows 0 and 1 would be the same.
         EXPECT_EQ(std::memcmp(PatternRow(0), PatternRow(2), static_cast<size_t>(rowBytes)), 0);
         EXPECT_NE(std::memcmp(PatternRow(0), PatternRow(1), static_cast<size_t>(rowBytes)), 0);
         // 0xAA stretched: each pattern pixel is 4 or 5 dots.
         EXPECT_EQ(PatternRow(0)[0], 0xF0);
         // The odd row sets the other pixels: pixel 1 stretches to dots 4 to 7, the low half of
         // the first byte.
         EXPECT_EQ(PatternRow(1)[0], 0x0F);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A page is opened for each case because the cases count ink from an empty band and expect the
    // pattern key back at -1. PenNormal below undoes the pen size or mode an earlier case left.
    ASSERT_EQ(fPrinter->OpenPage(), 0);
    SetPort(fPrinter->GetPort());
    PenNormal();
    c.check();
  }
  // Just the three patterns built here are disposed of; those from GetStdPattern are not this
  // test's to free.
  DisposePattern(rows);
  DisposePattern(offSolid);
  DisposePattern(gray4);
}

// TransferShape over random words equals a per-bit model: the pattern (inverted for modes 4 to 7)
// copied, or-ed, xor-ed or cleared into the band where the mask is set.
TEST_F(ScalingProcsTest, TransferShapeAgreesWithAPerBitModelInEveryMode) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 random(7);
  const long words = fPrinter->bandBytes / 4;
  auto* mask = static_cast<uint32_t*>(fPrinter->maskMap.baseAddr);
  auto* pattern = static_cast<uint32_t*>(fPrinter->patternMap.baseAddr);
  auto* band = static_cast<uint32_t*>(fPrinter->CurrentBand()->baseAddr);
  // The transfer draws into the phantom port, so its map must be the current band, the same memory
  // that band points to.
  fPrinter->phantomPort.portBits = *fPrinter->CurrentBand();
  // Taking 8 from the mode gives the numbering used above: mode 13 is 5, an inverted or.
  for (int mode = 8; mode < 16; ++mode) {
    std::vector<uint32_t> before(static_cast<size_t>(words));
    for (long k = 0; k < words; ++k) {
      mask[k] = random();
      pattern[k] = random();
      // The transfer overwrites the band, so its old words are kept for the model.
      band[k] = before[static_cast<size_t>(k)] = random();
    }
    fPrinter->phantomPort.pnMode = static_cast<int16_t>(mode);
    TransferShape(fPrinter);
    long wrong = 0;
    for (long k = 0; k < words && k < 4096; ++k) {
      for (int bit = 0; bit < 32; ++bit) {
        const bool m = (mask[k] >> bit) & 1;
        const bool p = (pattern[k] >> bit) & 1;
        const bool d = (before[static_cast<size_t>(k)] >> bit) & 1;
        const bool source = mode >= 12 ? !p : p;
        bool expected = d;
        if (m) {
          // The low two bits choose the operation whether or not the pattern is inverted: mode 14
          // gives 2, an exclusive or with the inverted pattern.
          switch (mode & 3) {
            case 0:
              expected = source;
              break;
            case 1:
              expected = d || source;
              break;
            case 2:
              expected = d != source;
              break;
            default:
              expected = d && !source;
              break;
          }
        }
        if (((band[k] >> bit) & 1) != static_cast<uint32_t>(expected)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "mode " << mode;
  }
}

// RotateBits against pamflip -cw: source row r lands in the padded row's last-but-r bit.
TEST(RotateBits, AQuarterTurnClockwiseAsPamflipTurns) {
  std::mt19937 random(3);
  // A height of 50 is not a multiple of eight, so its turned rows must have padding bits, while 64
  // fills whole bytes.
  for (long height : {64L, 50L}) {
    const long width = 45;
    const long sourceRowBytes = BandRowBytes(width);
    std::vector<uint8_t> sourceBytes(static_cast<size_t>(sourceRowBytes * height));
    Page page;
    page.Reset(width, height);
    for (long y = 0; y < height; ++y)
      for (long x = 0; x < width; ++x)
        if (random() % 3 == 0) {
          // The same pixel goes into the packed source and into the page that pamflip reads. The
          // leftmost pixel is the high bit: x = 10 sets 0x20 in byte 1.
          sourceBytes[static_cast<size_t>(y * sourceRowBytes + x / 8)] |= 0x80 >> (x % 8);
          page.pixels[static_cast<size_t>(y * width + x)] = 1;
        }
    PixelMap source{sourceBytes.data(),
                    static_cast<int16_t>(sourceRowBytes),
                    Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)},
                    kBandMapFlags,
                    Point{},
                    nullptr};
    const long rowBytes = BandRowBytes(height);
    // The output starts as 0xA5, not zero, so a padding bit or byte that RotateBits fails to write
    // shows up as wrong.
    std::vector<uint8_t> out(static_cast<size_t>(rowBytes * width), 0xA5);
    PixelMap destination{out.data(),
                         static_cast<int16_t>(rowBytes),
                         Rect{0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)},
                         kBandMapFlags,
                         Point{},
                         nullptr};
    RotateBits(&source, &destination);
    // pamflip's turn.
    char name[] = "/tmp/veltor-rotate-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    {
      // The inner block closes the stream, which flushes the picture to disk before pamflip opens
      // it by name.
      std::ofstream file(name);
      file << page.PBM();
    }
    std::string data;
    if (FILE* pipe = popen((std::string("pamflip -cw ") + name).c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        data.append(buffer, n);
      pclose(pipe);
    }
    std::remove(name);
    close(fd);
    const Page turned = Page::FromPBM(data);
    ASSERT_EQ(turned.width, height);
    ASSERT_EQ(turned.height, width);
    // The unused bits are on the left of each turned row. Source row 0 becomes the last picture
    // column, height - 1, and with the padding added that is the very last bit of the row.
    const long pad = rowBytes * 8 - height;
    long wrong = 0;
    for (long y = 0; y < width; ++y) {
      for (long x = 0; x < rowBytes * 8; ++x) {
        const bool bit = (out[static_cast<size_t>(y * rowBytes + x / 8)] >> (7 - x % 8)) & 1;
        const bool expected = x >= pad && turned.At(x - pad, y) != 0;
        if (bit != expected) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "height " << height;
  }
}

}  // namespace scaling_procs_test
