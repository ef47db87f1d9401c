// The host screen driver: configuration, the shown and content buffers under power and backlight,
// blits and pixel queries, and snapshots checked byte for byte and by independent readers (netpbm's
// pamfile and pnmtoplainpnm, ImageMagick's compare).
#include "graphics/HostScreenDriver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/Blitter.h"
#include "graphics/ScreenBridge.h"
#include "tests/graphics/PeerTools.h"
#include "tests/graphics/PortTestSupport.h"
#include "tests/graphics/TestPixelMap.h"

namespace {

// The words of a text, one space apart.
std::string Tokens(const std::string& text) {
  // Extraction with >> splits at any run of whitespace, so line breaks and double spaces vanish:
  // "P1\n5 3\n" becomes "P1 5 3". The plain output of pnmtoplainpnm can then be compared without
  // regard to where it wraps its lines.
  std::istringstream in(text);
  std::string word;
  std::string out;
  while (in >> word)
    out += (out.empty() ? "" : " ") + word;
  return out;
}

// Gives each test a new driver and a scratch directory on top of the port set up by
// PortObjectTest. The driver object is held as THostScreenDriver, because the tests need its
// host-side queries (Gray, Colour, BlitCount) and snapshot writers as well as the TScreenDriver
// calls.
class HostScreenTest : public PortObjectTest {
 protected:
  void SetUp() override {
    PortObjectTest::SetUp();
    // The downcast holds only because the class info passed in names THostScreenDriver itself;
    // another implementation's class info here would make every later call through fScreen
    // undefined.
    fScreen = static_cast<THostScreenDriver*>(NewProtocolFrom<TScreenDriver>(THostScreenDriver::kClassInfo));
    ASSERT_NE(fScreen, nullptr);
    // The process id in the name keeps test processes that run side by side from writing into, or
    // removing, each other's files.
    fDirectory = std::filesystem::temp_directory_path() / ("veltor-screen-" + std::to_string(getpid()));
    std::filesystem::create_directories(fDirectory);
  }
  void TearDown() override {
    // The driver is deleted before the base fixture is torn down, the reverse of the order in
    // SetUp.
    static_cast<TScreenDriver*>(fScreen)->Delete();
    std::filesystem::remove_all(fDirectory);
    PortObjectTest::TearDown();
  }
  std::string Path(const char* name) const { return (fDirectory / name).string(); }
  // Shows pixel map pixels at (x, y) of the screen.
  void Show(TestPixelMap& image, long x, long y, long mode = 0) {
    // Source and destination have the same size, so nothing is scaled; OffsetRect only moves the
    // copy. A 4 by 3 map shown at (318, 478) asks for columns 318 to 321 and rows 478 to 480, and
    // the clipping is left to the driver.
    Rect from = image.Map()->bounds;
    Rect to = from;
    OffsetRect(&to, x, y);
    fScreen->Blit(image.Map(), &from, &to, mode);
  }

  THostScreenDriver* fScreen = nullptr;
  std::filesystem::path fDirectory;
};

TEST_F(HostScreenTest, DefaultsAndConfiguration) {
  ScreenInfo info;
  fScreen->GetScreenInfo(&info);
  EXPECT_EQ(info.height, 480);
  EXPECT_EQ(info.width, 320);
  EXPECT_EQ(info.depth, 4);
  EXPECT_EQ(info.verticalResolution, 100);
  EXPECT_EQ(info.horizontalResolution, 100);
  EXPECT_EQ(info.unknown1, 1);
  EXPECT_EQ(info.unknown2, 8);
  EXPECT_EQ(fScreen->GetFeature(kFeatureOrientation), 0);

  // Configure takes width, height, depth and resolution, while ScreenInfo is checked height first.
  // A screen wider than it is high reports orientation 1, the upright default 0.
  EXPECT_TRUE(fScreen->Configure(480, 320, 4, 100));
  fScreen->GetScreenInfo(&info);
  EXPECT_EQ(info.height, 320);
  EXPECT_EQ(info.width, 480);
  EXPECT_EQ(fScreen->GetFeature(kFeatureOrientation), 1);

  // Refused, and the configuration stays.
  const long bad[][3] = {{10, 10, 0}, {10, 10, 3}, {10, 10, 16}, {0, 10, 4}, {10, 32768, 4}, {-5, 10, 1}};
  // Each row is a width, a height and a depth: three depths that are refused, a zero and a
  // negative width, and a height of 32768, one more than a signed 16-bit coordinate can hold. The
  // resolution passed is 72, so a refused call that still stored part of its arguments would show
  // up against the 100 expected below.
  for (const auto& c : bad)
    EXPECT_FALSE(fScreen->Configure(c[0], c[1], c[2], 72));
  fScreen->GetScreenInfo(&info);
  EXPECT_EQ(info.width, 480);
  EXPECT_EQ(info.depth, 4);
  EXPECT_EQ(info.verticalResolution, 100);

  fScreen->SetFeature(kFeatureContrast, 7);
  EXPECT_EQ(fScreen->GetFeature(kFeatureContrast), 7);
  // Setting a feature number the driver does not keep has no effect, and reading it back answers
  // 0.
  fScreen->SetFeature(9, 7);
  EXPECT_EQ(fScreen->GetFeature(9), 0);
}

TEST_F(HostScreenTest, BlitLevelsAndQueries) {
  fScreen->ScreenSetup();
  TestPixelMap black(1, 1, 1);
  black.Set(0, 0, 1);
  // Gray counts ink, from 0 for white to 255 for black, and Colour counts light. A 4-bit value v
  // spreads to 17 * v, so 8 gives 136, and the matching colour component is 255 - 136 = 119, or
  // 0x77.
  TestPixelMap gray(1, 1, 4);
  gray.Set(0, 0, 8);
  Show(black, 0, 0);
  Show(gray, 1, 0);
  EXPECT_EQ(fScreen->Gray(0, 0), 255);
  EXPECT_EQ(fScreen->Gray(1, 0), 136);
  EXPECT_EQ(fScreen->Colour(0, 0), 0x000000);
  EXPECT_EQ(fScreen->Colour(1, 0), 0x777777);
  // Queries outside the screen answer as white paper: no ink, and full light in Colour. Column 320
  // is the first one past the right edge.
  EXPECT_EQ(fScreen->Gray(-1, 0), 0);
  EXPECT_EQ(fScreen->Colour(320, 0), 0xFFFFFF);
  EXPECT_EQ(fScreen->BlitCount(), 2);

  // The source from its sixth column at screen column 0.
  TestPixelMap row(10, 1, 8);
  for (long h = 0; h < 10; ++h)
    row.Set(h, 0, static_cast<uint32_t>(10 * h));
  // Rect fields run top, left, bottom, right, so the destination is row 3, columns -5 to 4. The
  // five columns left of the screen are dropped together with their source pixels: source column 5
  // (value 50) lands at column 0, column 9 (value 90) at column 4, and column 5 stays white. At
  // depth 8 the values arrive unchanged.
  Rect from{0, 0, 1, 10};
  Rect to{3, -5, 4, 5};
  fScreen->Blit(row.Map(), &from, &to, 0);
  EXPECT_EQ(fScreen->Gray(0, 3), 50);
  EXPECT_EQ(fScreen->Gray(4, 3), 90);
  EXPECT_EQ(fScreen->Gray(5, 3), 0);

  // Mode 1 leaves value 0 transparent.
  TestPixelMap sparse(2, 1, 4);
  sparse.Set(1, 0, 15);
  // The map holds 0 and 15. Mode 1 skips the 0, so the black at (0, 0) survives, and writes 15 as
  // 255 over the gray at (1, 0). The mode 0 blit that follows copies the 0 too and whitens (0, 0).
  Show(sparse, 0, 0, 1);
  EXPECT_EQ(fScreen->Gray(0, 0), 255);
  EXPECT_EQ(fScreen->Gray(1, 0), 255);
  Show(sparse, 0, 0, 0);
  EXPECT_EQ(fScreen->Gray(0, 0), 0);
}

namespace host_screen_driver_test {

// The shown-pixels hook's calls.
std::vector<Rect> gShownRects;

// The hook passes left before top, but Rect stores top first, so the arguments change places here.
void RecordShown(const THostScreenDriver*, long left, long top, long right, long bottom) {
  gShownRects.push_back(Rect{static_cast<int16_t>(top), static_cast<int16_t>(left),
                             static_cast<int16_t>(bottom), static_cast<int16_t>(right)});
}

}  // namespace host_screen_driver_test

TEST_F(HostScreenTest, TheShownHookHearsEachChangedRectangleClippedToTheScreen) {
  using namespace host_screen_driver_test;
  fScreen->ScreenSetup();
  gShownRects.clear();
  // The hook is a global, so it is taken out again before the results are compared; otherwise
  // drawing in later tests would go on adding to gShownRects.
  gHostScreenShownHook = RecordShown;
  TestPixelMap block(4, 3, 1);
  Show(block, 10, 20);
  Show(block, 318, 478);  // two columns and two rows of it on the screen
  TestPixelMap row(10, 1, 8);
  Rect from{0, 0, 1, 10};
  Rect to{3, -5, 4, 5};
  fScreen->Blit(row.Map(), &from, &to, 0);  // from its sixth column at screen column 0
  Show(block, 400, 10);                     // wholly off the screen: no call
  // Backlight and power alter how the whole screen looks, not one blit's area, so each of the two
  // calls reports the full 0,0,320,480.
  fScreen->SetFeature(kFeatureBacklight, 1);
  fScreen->PowerOff();
  gHostScreenShownHook = nullptr;
  auto text = [](const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  };
  std::vector<std::string> got;
  for (const Rect& r : gShownRects)
    got.push_back(text(r));
  EXPECT_EQ(got, (std::vector<std::string>{"10,20,14,23", "318,478,320,480", "0,3,5,4", "0,0,320,480",
                                           "0,0,320,480"}));
}

TEST_F(HostScreenTest, BacklightAndPower) {
  fScreen->ScreenSetup();
  TestPixelMap black(1, 1, 1);
  black.Set(0, 0, 1);
  Show(black, 2, 2);
  // Backlight changes the shown level and leaves the content alone: black reads 192 while lit, and
  // both pixels, the one drawn while lit included, read 255 once it is off.
  fScreen->SetFeature(kFeatureBacklight, 1);
  EXPECT_EQ(fScreen->Gray(2, 2), 192);
  Show(black, 3, 2);  // drawn while backlit
  EXPECT_EQ(fScreen->Gray(3, 2), 192);
  fScreen->SetFeature(kFeatureBacklight, 0);
  EXPECT_EQ(fScreen->Gray(2, 2), 255);
  EXPECT_EQ(fScreen->Gray(3, 2), 255);

  fScreen->PowerOff();
  EXPECT_EQ(fScreen->Gray(2, 2), 0);
  EXPECT_EQ(fScreen->Colour(2, 2), 0xFFFFFF);
  // A blit with the power off still reaches the content buffer. It stays invisible, Gray answering
  // 0, until PowerOn shows the content again.
  Show(black, 4, 2);  // drawn while off
  EXPECT_EQ(fScreen->Gray(4, 2), 0);
  fScreen->PowerOn();
  EXPECT_EQ(fScreen->Gray(2, 2), 255);
  EXPECT_EQ(fScreen->Gray(4, 2), 255);

  // An orientation change clears the screen.
  fScreen->SetFeature(kFeatureOrientation, 3);
  ScreenInfo info;
  fScreen->GetScreenInfo(&info);
  EXPECT_EQ(info.width, 480);
  EXPECT_EQ(fScreen->Gray(2, 2), 0);
}

TEST_F(HostScreenTest, SnapshotsByteForByte) {
  // ScreenSetup has not run yet, so there is nothing to write: the call answers 0 and must not
  // leave an empty file behind.
  EXPECT_EQ(fScreen->WritePPM(Path("none.ppm").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(Path("none.ppm")));

  // A width of 321 is one pixel past a byte boundary: 40 bytes hold 320 pixels and the last needs
  // a 41st, so the PBM check covers the padding at the end of a row.
  ASSERT_TRUE(fScreen->Configure(321, 2, 1, 72));
  fScreen->ScreenSetup();
  TestPixelMap dots(321, 2, 1);
  dots.Set(0, 0, 1);
  dots.Set(320, 1, 1);
  Show(dots, 0, 0);
  ASSERT_EQ(fScreen->WritePBM(Path("a.pbm").c_str()), 1);
  std::string pbm = ReadFile(Path("a.pbm"));
  std::string header = "P4\n321 2\n";
  ASSERT_EQ(pbm.size(), header.size() + 2 * 41);
  EXPECT_EQ(pbm.substr(0, header.size()), header);
  EXPECT_EQ(static_cast<uint8_t>(pbm[header.size()]), 0x80);
  // Row 1 starts 41 bytes after the header, and its byte 40 holds column 320. The leftmost pixel
  // of a byte is its high bit, which makes the value 0x80.
  EXPECT_EQ(static_cast<uint8_t>(pbm[header.size() + 41 + 40]), 0x80);

  ASSERT_EQ(fScreen->WritePGM(Path("a.pgm").c_str()), 1);
  std::string pgm = ReadFile(Path("a.pgm"));
  ASSERT_GE(pgm.size(), 15u);
  // The header takes 3 + 6 + 4 = 13 bytes, so the pixels begin at index 13. PGM counts light,
  // hence 0 for the black dot and 255 for the white beside it.
  EXPECT_EQ(pgm.substr(0, 13), "P5\n321 2\n255\n");
  EXPECT_EQ(static_cast<uint8_t>(pgm[13]), 0);
  EXPECT_EQ(static_cast<uint8_t>(pgm[14]), 255);
  ASSERT_EQ(fScreen->WritePPM(Path("a.ppm").c_str()), 1);
  std::string ppm = ReadFile(Path("a.ppm"));
  EXPECT_EQ(ppm.size(), std::string("P6\n321 2\n255\n").size() + 3 * 642);

  // Write errors are reported, and the path is left alone.
  if (std::filesystem::exists("/dev/full")) {
    // On Linux /dev/full can be opened but refuses written data for lack of space, so this reaches
    // the failure after a successful open, while the missing directory below fails at the open
    // itself.
    EXPECT_EQ(fScreen->WritePPM("/dev/full"), 0);
    EXPECT_EQ(fScreen->WritePBM("/dev/full"), 0);
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
  }
  EXPECT_EQ(fScreen->WritePGM(Path("missing/x.pgm").c_str()), 0);
}

bool HaveTools() {
  // The && chain gets to the last lookup only if the first two succeed, so finding "compare" in
  // the output means that all three programs are there.
  return RunCommand("command -v pamfile && command -v pnmtoplainpnm && command -v compare").find("compare") !=
         std::string::npos;
}

// A small scene: a black, a mid-gray and a light pixel on white.
void DrawScene(THostScreenDriver* screen, long depth, const uint32_t* values) {
  // The three values land in row 1, columns 1 to 3, which on a 5 by 3 screen leaves a border one
  // pixel wide, so a shifted row or column changes the expected text.
  TestPixelMap scene(3, 1, depth);
  for (long h = 0; h < 3; ++h)
    scene.Set(h, 0, values[h]);
  Rect from{0, 0, 1, 3};
  Rect to{1, 1, 2, 4};
  screen->Blit(scene.Map(), &from, &to, 0);
}

TEST_F(HostScreenTest, SnapshotsReadByNetpbmAndImageMagick) {
  if (!HaveTools()) GTEST_SKIP() << "netpbm or ImageMagick missing";
  ASSERT_TRUE(fScreen->Configure(5, 3, 4, 72));
  fScreen->ScreenSetup();
  // At depth 4 these are ink levels 255, 136 and 17, which a PGM stores as 0, 119 and 238. In the
  // one-bit PBM the 8 comes out black and the 1 white, giving 01100.
  const uint32_t values[3] = {15, 8, 1};
  DrawScene(fScreen, 4, values);
  ASSERT_EQ(fScreen->WritePGM(Path("s.pgm").c_str()), 1);
  ASSERT_EQ(fScreen->WritePPM(Path("s.ppm").c_str()), 1);
  ASSERT_EQ(fScreen->WritePBM(Path("s.pbm").c_str()), 1);
  EXPECT_NE(RunCommand("pamfile " + Path("s.pgm")).find("PGM raw, 5 by 3  maxval 255"), std::string::npos);
  EXPECT_NE(RunCommand("pamfile " + Path("s.ppm")).find("PPM raw, 5 by 3  maxval 255"), std::string::npos);
  EXPECT_NE(RunCommand("pamfile " + Path("s.pbm")).find("PBM raw, 5 by 3"), std::string::npos);
  EXPECT_EQ(Tokens(RunCommand("pnmtoplainpnm " + Path("s.pbm"))), "P1 5 3 00000 01100 00000");
  EXPECT_EQ(Tokens(RunCommand("pnmtoplainpnm " + Path("s.pgm"))),
            "P2 5 3 255 255 255 255 255 255 255 0 119 238 255 255 255 255 255 255");

  struct Scene {
    const char* name;
    bool colour;
    long backlight;
    bool off;
    const char* expected;  // a plain PPM
  };
  // Backlit levels fit the ink less a quarter of it, in whole numbers: 255 - 63 = 192, 136 - 34 =
  // 102 and 17 - 4 = 13, which as light are 63, 153 and 242. The colour scene has no fixed text,
  // since its expected pixels are built from the palette.
  const Scene scenes[] = {
      {"gray", false, 0, false,
       "P3 5 3 255  255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 "
       "255 255 255 0 0 0 119 119 119 238 238 238 255 255 255 "
       "255 255 255 255 255 255 255 255 255 255 255 255 255 255 255"},
      {"backlit", false, 1, false,
       "P3 5 3 255  255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 "
       "255 255 255 63 63 63 153 153 153 242 242 242 255 255 255 "
       "255 255 255 255 255 255 255 255 255 255 255 255 255 255 255"},
      {"off", false, 0, true,
       "P3 5 3 255  255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 "
       "255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 "
       "255 255 255 255 255 255 255 255 255 255 255 255 255 255 255"},
      {"colour", true, 0, false, nullptr},
  };
  for (const Scene& s : scenes) {
    SCOPED_TRACE(s.name);
    SetColourScreen(s.colour);
    ASSERT_TRUE(fScreen->Configure(5, 3, s.colour ? 8 : 4, 72));
    fScreen->ScreenSetup();
    fScreen->PowerOn();
    const uint32_t colourValues[3] = {0, 100, 215};
    DrawScene(fScreen, s.colour ? 8 : 4, s.colour ? colourValues : values);
    fScreen->SetFeature(kFeatureBacklight, s.backlight);
    if (s.off) fScreen->PowerOff();
    std::string expected = s.expected != nullptr ? s.expected : "";
    if (s.colour) {
      // Screen bytes are palette indices: the background is index 0.
      std::ostringstream text;
      text << "P3 5 3 255 ";
      for (long y = 0; y < 3; ++y)
        for (long x = 0; x < 5; ++x) {
          long index = y == 1 && x >= 1 && x <= 3 ? static_cast<long>(colourValues[x - 1]) : 0;
          const uint8_t* rgb = ColourPalette() + 3 * index;
          text << ' ' << int{rgb[0]} << ' ' << int{rgb[1]} << ' ' << int{rgb[2]};
        }
      expected = text.str();
      // For a byte, 255 ^ x equals 255 - x, which turns ink back into light. The weights 77, 150
      // and 29 add up to 256, so after the shift by 8 white still gives exactly 255.
      long luminance = 255 ^ fScreen->Gray(2, 1);
      long c = fScreen->Colour(2, 1);
      EXPECT_EQ(luminance, (77 * (c >> 16) + 150 * ((c >> 8) & 255) + 29 * (c & 255)) >> 8);
    }
    // The unnamed stream closes at the end of this statement, so the file is complete on disk
    // before compare reads it.
    std::ofstream(Path("expected.ppm")) << expected << "\n";
    ASSERT_EQ(fScreen->WritePPM(Path("actual.ppm").c_str()), 1);
    // The AE metric is the number of differing pixels. ImageMagick prints it on standard error,
    // which RunCommand merges into its result, so "0" means identical images.
    std::string difference =
        RunCommand("compare -metric AE " + Path("expected.ppm") + " " + Path("actual.ppm") + " null:");
    EXPECT_EQ(difference, "0") << expected;
    // All scenes share one driver, so light and power go back to normal before the next one is
    // configured.
    fScreen->SetFeature(kFeatureBacklight, 0);
    fScreen->PowerOn();
  }
}

// The whole road: drawing into the screen pixel map reaches the driver's buffer at the bracket.
TEST_F(HostScreenTest, DrawingReachesTheDriverThroughTheBridge) {
  // The expected sizes follow from the default screen: 320 pixels at 4 bits take 160 bytes a row,
  // and 480 rows make 76800 bytes.
  InitScreen(fScreen);
  EXPECT_EQ(gfxGlobals.screenBits.rowBytes, 160);
  EXPECT_EQ(GetPtrSize(static_cast<Ptr>(gfxGlobals.screenBits.baseAddr)), 76800u);
  EXPECT_EQ(screenWidth, 320);
  EXPECT_EQ(screenHeight, 480);
  // Rows 10 and 11, columns 20 to 24: bottom and right are exclusive, so (24, 11) is the last
  // black pixel and (25, 11) is still white.
  Rect r{10, 20, 12, 25};
  RgnBlt(nullptr, &gfxGlobals.screenBits, &r, &r, 8, GetStdPattern(kBlackPattern), fPort.visRgn,
         fPort.clipRgn, wideHandle);
  EXPECT_EQ(fScreen->BlitCount(), 1);
  EXPECT_EQ(fScreen->Gray(20, 10), 255);
  EXPECT_EQ(fScreen->Gray(24, 11), 255);
  EXPECT_EQ(fScreen->Gray(25, 11), 0);
  // The screen buffer is released here by hand, and both globals are cleared so that nothing
  // points at freed memory or at the driver that TearDown deletes.
  DisposPtr(static_cast<Ptr>(gfxGlobals.screenBits.baseAddr));
  gfxGlobals.screenBits.baseAddr = nullptr;
  gTheScreen = nullptr;
}

}  // namespace
