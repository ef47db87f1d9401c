// The screen binding in direct mode: the screen pixel map and frame buffer, the graphics information
// selectors with and without a driver, the gestalt hook, turning the screen (checked against netpbm's
// pamflip), the drawing sequence brackets, the screen natives and the busy indicator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "graphics/Blitter.h"
#include "graphics/BusyBox.h"
#include "graphics/HostScreenDriver.h"
#include "graphics/ScreenBridge.h"
#include "graphics/ScreenNatives.h"
#include "graphics/Shapes.h"
#include "kernel/GraphicsHooks.h"
#include "tests/graphics/PeerTools.h"
#include "tests/graphics/PortTestSupport.h"
#include "tests/graphics/TestPixelMap.h"

namespace screen_bridge_test {

namespace {

// A driver that logs its calls and keeps its features in an array. Its screen is 320 x 480 at depth 4,
// landscape (sides swapped) for orientations 1 and 3.
class TLoggingScreen : public TScreenDriver {
 public:
  void ScreenSetup() override { fCalls.push_back("setup"); }
  void GetScreenInfo(ScreenInfo* info) override {
    fCalls.push_back("info");
    *info = ScreenInfo{};
    bool landscape = fFeatures[kFeatureOrientation] == 1 || fFeatures[kFeatureOrientation] == 3;
    info->width = landscape ? 480 : 320;
    info->height = landscape ? 320 : 480;
    info->depth = 4;
    info->verticalResolution = 96;
    info->horizontalResolution = 72;
  }
  void PowerInit() override { fCalls.push_back("power init"); }
  void PowerOn() override { fCalls.push_back("power on"); }
  void PowerOff() override { fCalls.push_back("power off"); }
  void Blit(PixelMap*, Rect* srcRect, Rect*, long) override {
    ++fBlits;
    fLast = *srcRect;
  }
  long GetFeature(long selector) override {
    fCalls.push_back("get " + std::to_string(selector));
    return selector >= 0 && selector < 8 ? fFeatures[selector] : 0;
  }
  void SetFeature(long selector, long value) override {
    fCalls.push_back("set " + std::to_string(selector) + " " + std::to_string(value));
    if (selector >= 0 && selector < 8) fFeatures[selector] = value;
  }
  void AutoAdjustFeatures() override {}
  void DoubleBlit(PixelMap*, PixelMap*, Rect*, Rect*, long) override {}
  void EnterIdleMode() override {}
  void ExitIdleMode() override {}

  std::vector<std::string> fCalls;
  long fFeatures[8] = {7, 0, 3, 0, 2, 9, 0, 0};
  long fBlits = 0;
  Rect fLast{};
};

std::string Joined(const std::vector<std::string>& calls) {
  std::string text;
  for (const std::string& call : calls)
    text += (text.empty() ? "" : ", ") + call;
  return text;
}

class ScreenBridgeTest : public PortObjectTest {
 protected:
  void TearDown() override {
    DisposPtr(static_cast<Ptr>(gfxGlobals.screenBits.baseAddr));
    gfxGlobals.screenBits.baseAddr = nullptr;
    gTheScreen = nullptr;
    gScreenCoveredHook = nullptr;
    gGestaltGrafInfo = nullptr;
    gAlertScreenInfo = TAlertScreenInfo{};
    gLCDBlocked = 0;
    if (fHost != nullptr) static_cast<TScreenDriver*>(fHost)->Delete();
    fHost = nullptr;
    SetEmptyRect(&gScreenDirtyRect);
    PortObjectTest::TearDown();
  }
  PixelMap* Screen() { return &gfxGlobals.screenBits; }
  // Binds the host driver at a size and depth.
  THostScreenDriver* BindHost(long width, long height, long depth) {
    fHost = static_cast<THostScreenDriver*>(NewProtocolFrom<TScreenDriver>(THostScreenDriver::kClassInfo));
    EXPECT_TRUE(fHost->Configure(width, height, depth, 72));
    InitScreen(fHost);
    return fHost;
  }
  // Whether the driver shows exactly the frame buffer.
  bool ShownIsFrameBuffer() {
    long depth = PixelMapDepth(Screen());
    long top = (1L << depth) - 1;
    for (long v = 0; v < Screen()->bounds.bottom; ++v)
      for (long h = 0; h < Screen()->bounds.right; ++h)
        if (fHost->Gray(h, v) != static_cast<long>(GetPixel(Screen(), h, v)) * 255 / top) return false;
    return true;
  }

  THostScreenDriver* fHost = nullptr;
};

TEST_F(ScreenBridgeTest, InitScreenBuildsTheScreenAndCallsTheDriverInOrder) {
  TLoggingScreen driver;
  InitScreen(&driver);
  EXPECT_EQ(Joined(driver.fCalls), "setup, power init, info, get 4, info, get 4, power on");
  EXPECT_EQ(Screen()->rowBytes, 160);
  Rect bounds{0, 0, 480, 320};
  EXPECT_TRUE(EqualRect(&Screen()->bounds, &bounds));
  EXPECT_EQ(Screen()->pixMapFlags, 0x40000004ul);
  EXPECT_EQ(Screen()->deviceRes.v, 96);
  EXPECT_EQ(Screen()->deviceRes.h, 72);
  EXPECT_EQ(Screen()->grayTable, nullptr);
  ASSERT_NE(Screen()->baseAddr, nullptr);
  EXPECT_EQ(GetPtrSize(static_cast<Ptr>(Screen()->baseAddr)), 76800);
  const auto* bytes = static_cast<const uint8_t*>(Screen()->baseAddr);
  EXPECT_TRUE(std::all_of(bytes, bytes + 76800, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(screenWidth, 320);
  EXPECT_EQ(screenHeight, 480);
  EXPECT_EQ(GetPixelMapBits(&fPort.portBits), Screen()->baseAddr);
  EXPECT_TRUE(EqualRect(&fPort.portRect, &bounds));
  // The alert record and the gestalt's words.
  EXPECT_EQ(gAlertScreenInfo.driver, &driver);
  EXPECT_EQ(gAlertScreenInfo.pixelMap.baseAddr, Screen()->baseAddr);
  EXPECT_EQ(gAlertScreenInfo.pixelMap.rowBytes, 160);
  EXPECT_EQ(gAlertScreenInfo.orientation, 2);
  SGestaltGraphicsWords words = GestaltGraphicsWords();
  EXPECT_EQ(words.fWidth, 320u);
  EXPECT_EQ(words.fHeight, 480u);
  EXPECT_EQ(words.fDepth, 4u);
  EXPECT_EQ(words.fGrafWord, 0x00480060u);  // h 72 in the high half, v 96 in the low

  // Bound again without graphics start-up in between: the frame buffer stays, nothing is allocated,
  // and the driver is powered on again (direct mode).
  void* buffer = Screen()->baseAddr;
  driver.fCalls.clear();
  InitScreen(&driver);
  EXPECT_EQ(Screen()->baseAddr, buffer);
  EXPECT_EQ(Joined(driver.fCalls), "setup, power init, info, get 4, power on");
}

TEST_F(ScreenBridgeTest, OddWidthsRoundRowsToWholeWords) {
  THostScreenDriver* host = BindHost(321, 480, 1);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(Screen()->rowBytes, 48);
  EXPECT_EQ(GetPtrSize(static_cast<Ptr>(Screen()->baseAddr)), 23040);
}

// Every selector as one table, before a driver is bound and after. Driver features: contrast 7,
// backlight 3, orientation 2, feature 5 is 9.
TEST_F(ScreenBridgeTest, GrafInfoSelectorsWithAndWithoutADriver) {
  constexpr long kUntouched = 0x5A5A5A5A;
  struct Case {
    long selector;
    long unbound;
    long bound;
  };
  const Case cases[] = {
      {kGrafInfoDepth, 1, 4},       {kGrafInfoContrast, 0, 7},
      {kGrafInfoOrientation, 1, 2}, {kGrafInfoBacklight, 0, 3},
      {kGrafInfoFeature5, 10, 9},   {8, kUntouched, kUntouched},
      {-1, kUntouched, kUntouched}, {0x7FFFFFFF, kUntouched, kUntouched},
  };
  TLoggingScreen driver;
  for (bool bound : {false, true}) {
    if (bound) InitScreen(&driver);
    for (const Case& c : cases) {
      long value = kUntouched;
      EXPECT_EQ(GetGrafInfo(c.selector, &value), 0);
      EXPECT_EQ(value, bound ? c.bound : c.unbound) << "selector " << c.selector << (bound ? " bound" : "");
    }
    // The whole screen pixel map, its resolution, and the driver's screen information (nothing
    // without a driver).
    PixelMap copy;
    std::memset(&copy, 0x5A, sizeof copy);
    GetGrafInfo(kGrafInfoPixelMap, &copy);
    EXPECT_EQ(copy.baseAddr, Screen()->baseAddr);
    EXPECT_EQ(copy.pixMapFlags, Screen()->pixMapFlags);
    EXPECT_TRUE(EqualRect(&copy.bounds, &Screen()->bounds));
    Point resolution{-1, -1};
    GetGrafInfo(kGrafInfoResolution, &resolution);
    EXPECT_EQ(resolution.v, bound ? 96 : 0);
    EXPECT_EQ(resolution.h, bound ? 72 : 0);
    ScreenInfo info{};
    info.width = kUntouched;
    GetGrafInfo(kGrafInfoScreenInfo, &info);
    EXPECT_EQ(info.width, bound ? 320 : kUntouched);
  }
}

TEST_F(ScreenBridgeTest, SetGrafInfoSetsContrastOrientationAndBacklightOnly) {
  for (long selector : {3, 4, 5, 0, 6, 7, 9})
    SetGrafInfo(selector, 1);  // no driver: nothing happens
  TLoggingScreen driver;
  InitScreen(&driver);
  struct Case {
    long selector;
    const char* calls;
  };
  const Case cases[] = {{kGrafInfoContrast, "set 0 5"},
                        {kGrafInfoBacklight, "set 2 5"},
                        {kGrafInfoOrientation, "set 4 5, info, get 4"},
                        {kGrafInfoPixelMap, ""},
                        {kGrafInfoFeature5, ""},
                        {kGrafInfoScreenInfo, ""},
                        {-2, ""}};
  for (const Case& c : cases) {
    driver.fCalls.clear();
    SetGrafInfo(c.selector, 5);
    EXPECT_EQ(Joined(driver.fCalls), c.calls) << "selector " << c.selector;
  }
}

TEST_F(ScreenBridgeTest, TurningRebuildsTheScreenAndClearsTheFrameBuffer) {
  // Without a driver: the screen pixel map stays, the global port is reset and the sides follow the
  // orientation rule.
  SetOrientation(1);
  EXPECT_EQ(Screen()->bounds.right, 0);
  EXPECT_EQ(screenWidth, 0);
  TLoggingScreen driver;
  InitScreen(&driver);
  std::memset(Screen()->baseAddr, 0xFF, 76800);
  SetOrientation(3);
  Rect landscape{0, 0, 320, 480};
  EXPECT_TRUE(EqualRect(&Screen()->bounds, &landscape));
  EXPECT_EQ(Screen()->rowBytes, 240);
  EXPECT_EQ(screenWidth, 480);
  EXPECT_EQ(screenHeight, 320);
  EXPECT_TRUE(EqualRect(&gGrafPort.portRect, &landscape));
  EXPECT_TRUE(EqualRect(&(*gGrafPort.visRgn)->rgnBBox, &landscape));
  EXPECT_EQ(gAlertScreenInfo.orientation, 3);
  const auto* bytes = static_cast<const uint8_t*>(Screen()->baseAddr);
  EXPECT_TRUE(std::all_of(bytes, bytes + 76800, [](uint8_t b) { return b == 0; }));
  // 5 counts as portrait (5 with bit 1 cleared is 5): the driver's sides stay, the view system's
  // sides follow the rule.
  SetOrientation(5);
  EXPECT_EQ(screenWidth, 320);
  EXPECT_EQ(screenHeight, 480);
  SetScreenSize(1, 2);
  EXPECT_EQ(screenWidth, 320);
}

// A scene of solid rectangles in four levels, on an upright screen `uprightHeight` high, or turned a
// quarter clockwise: a pixel at (h, v) of the upright scene lands at (uprightHeight - 1 - v, h).
void DrawScene(bool turned, long uprightHeight) {
  struct Shape {
    Rect r;  // top, left, bottom, right
    uint32_t level;
  };
  const Shape shapes[] = {{{10, 20, 200, 120}, 15},
                          {{50, 100, 470, 310}, 7},
                          {{300, 0, 480, 60}, 11},
                          {{0, 250, 33, 320}, 3},
                          {{400, 150, 401, 151}, 15}};
  long depth = PixelMapDepth(&GetCurrentPort()->portBits);
  for (const Shape& shape : shapes) {
    Rect r = shape.r;
    if (turned) {
      r = Rect{shape.r.left, static_cast<int16_t>(uprightHeight - shape.r.bottom), shape.r.right,
               static_cast<int16_t>(uprightHeight - shape.r.top)};
    }
    TestPattern solid(depth, shape.level >> (4 - depth));
    FillRect(&r, solid.Pattern());
  }
}

// A scene drawn, the screen turned, the scene drawn again turned: the second snapshot is the first
// turned by pamflip.
TEST_F(ScreenBridgeTest, TurnedSceneMatchesPamflip) {
  if (RunCommand("command -v pamflip").empty()) GTEST_SKIP() << "netpbm's pamflip is not installed";
  std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("veltor-turn-" + std::to_string(getpid()));
  std::filesystem::create_directories(directory);
  std::string upright = (directory / "upright.pgm").string();
  std::string turned = (directory / "turned.pgm").string();
  std::string flipped = (directory / "flipped.pgm").string();
  THostScreenDriver* host = BindHost(320, 480, 4);
  DrawScene(false, 480);
  ASSERT_EQ(host->WritePGM(upright.c_str()), 1);
  SetOrientation(1);
  ASSERT_EQ(host->Width(), 480);
  SetPort(&gGrafPort);  // the port that turning resets
  DrawScene(true, 480);
  SetPort(&fPort);
  ASSERT_EQ(host->WritePGM(turned.c_str()), 1);
  RunCommand("pamflip -cw " + upright + " > " + flipped);
  std::string expected = ReadFile(flipped);
  std::string actual = ReadFile(turned);
  // pamflip may write its header differently: compare the pixels after each header.
  auto pixels = [](const std::string& pgm) {
    return pgm.size() >= 480 * 320 ? pgm.substr(pgm.size() - 480 * 320) : pgm;
  };
  ASSERT_GE(expected.size(), 480u * 320u) << expected;
  EXPECT_TRUE(pixels(expected) == pixels(actual));
  std::filesystem::remove_all(directory);
}

// Direct mode: nothing reaches the driver inside a drawing sequence; the outermost closing bracket
// shows the union of what was reported, moved to the screen's frame.
TEST_F(ScreenBridgeTest, DrawingSequencesGatherTheDirtyRectangle) {
  TLoggingScreen driver;
  InitScreen(&driver);
  Rect a{10, 20, 30, 40};
  Rect b{100, 5, 110, 15};
  StartDrawing(nullptr, nullptr);
  StartDrawing(nullptr, nullptr);
  GfxStartDrawing(nullptr, nullptr);
  GfxStopDrawing(nullptr, &a);
  StopDrawing(nullptr, &b);
  EXPECT_EQ(driver.fBlits, 0);
  StopDrawing(nullptr, nullptr);
  EXPECT_EQ(driver.fBlits, 1);
  Rect both{10, 5, 110, 40};
  EXPECT_TRUE(EqualRect(&driver.fLast, &both));
  EXPECT_TRUE(EmptyRect(&gScreenDirtyRect));
  // A port whose pixel map bounds begin at (10, 20): rectangles move up and left.
  PixelMap moved = *Screen();
  OffsetRect(&moved.bounds, 20, 10);
  GfxStartDrawing(&moved, nullptr);
  GfxStopDrawing(&moved, &a);
  Rect origin{0, 0, 20, 20};
  EXPECT_TRUE(EqualRect(&driver.fLast, &origin));
  // Blocked: the dirty rectangle grows, nothing is shown until an update is asked for.
  BlockLCDActivity(true);
  GfxStartDrawing(nullptr, nullptr);
  GfxStopDrawing(nullptr, &b);
  EXPECT_EQ(driver.fBlits, 2);
  BlockLCDActivity(false);
  BlockLCDActivity(false);  // unmatched: stays at 0
  EXPECT_EQ(gLCDBlocked, 0);
  UpdateHardwareScreen();
  EXPECT_EQ(driver.fBlits, 3);
  // Reaching beyond the screen: only the part on it is shown.
  Rect beyond{470, 300, 500, 400};
  GfxStartDrawing(nullptr, nullptr);
  GfxStopDrawing(nullptr, &beyond);
  Rect onScreen{470, 300, 480, 320};
  EXPECT_TRUE(EqualRect(&driver.fLast, &onScreen));
  // An off-screen map changes nothing.
  TestPixelMap offscreen(8, 8, 4);
  EXPECT_EQ(GfxStartDrawing(offscreen.Map(), nullptr), 0);
  EXPECT_EQ(gScreenDrawingDepth, 0);
  // ReleaseScreenLock drops every level and shows what is pending.
  StartDrawing(nullptr, nullptr);
  StartDrawing(nullptr, nullptr);
  StopDrawing(nullptr, &a);
  ReleaseScreenLock();
  EXPECT_EQ(gScreenDrawingDepth, 0);
  EXPECT_EQ(driver.fBlits, 5);
  BlitToScreens(Screen(), &b, &b, 0);
  EXPECT_EQ(driver.fBlits, 6);
  EXPECT_TRUE(EmptyRect(&gScreenDirtyRect));
}

std::vector<Rect> gCovered;

void RecordCovered(const Rect* rect) {
  gCovered.push_back(*rect);
}

TEST_F(ScreenBridgeTest, WritesThatMayOverwriteTheDriversPixelsAreTold) {
  TLoggingScreen driver;
  gScreenCoveredHook = RecordCovered;
  gCovered.clear();
  InitScreen(&driver);
  ASSERT_EQ(gCovered.size(), 1u);  // a new driver: everything drawn before is gone
  Rect everywhere{0, 0, 480, 320};
  Rect common;
  EXPECT_TRUE(SectRect(&gCovered[0], &everywhere, &common) && EqualRect(&common, &everywhere));
  struct Write {
    const char* name;
    void (*write)();
    bool told;
    Rect rect;
  };
  const std::vector<Write> cases = {
      {"the frame buffer shown",
       [] {
         Rect r{10, 20, 30, 40};
         GfxStartDrawing(nullptr, nullptr);
         GfxStopDrawing(nullptr, &r);
       },
       true,
       {10, 20, 30, 40}},
      {"a copy blit",
       [] {
         Rect r{5, 6, 7, 8};
         BlitToScreens(&gfxGlobals.screenBits, &r, &r, 0);
       },
       true,
       {5, 6, 7, 8}},
      {"an OR blit only sets pixels",
       [] {
         Rect r{5, 6, 7, 8};
         BlitToScreens(&gfxGlobals.screenBits, &r, &r, kModeOr);
       },
       false,
       {}},
      {"an empty drawing pass shows nothing", [] { UpdateHardwareScreen(); }, false, {}},
  };
  for (const Write& c : cases) {
    SCOPED_TRACE(c.name);
    gCovered.clear();
    c.write();
    ASSERT_EQ(gCovered.size(), c.told ? 1u : 0u);
    if (c.told) {
      EXPECT_TRUE(EqualRect(&gCovered[0], &c.rect));
    }
  }
  gCovered.clear();
  SetGrafInfo(kGrafInfoOrientation, 1);
  ASSERT_EQ(gCovered.size(), 1u);  // turned: nothing is where it was
  Rect turned{0, 0, 320, 480};
  EXPECT_TRUE(SectRect(&gCovered[0], &turned, &common) && EqualRect(&common, &turned));
}

Ref Int(long value) {
  return MAKEINT(value);
}

TEST_F(ScreenBridgeTest, ScreenNatives) {
  RefVar nil;
  // Without a driver.
  EXPECT_EQ(FGetOrientation(nil), Int(1));
  EXPECT_EQ(FGetLCDContrast(nil), Int(0));
  EXPECT_EQ(FSetLCDContrast(nil, RefVar(Int(5))), NILREF);
  TLoggingScreen driver;
  InitScreen(&driver);
  EXPECT_EQ(FSetLCDContrast(nil, RefVar(Int(5))), NILREF);
  EXPECT_EQ(driver.fFeatures[kFeatureContrast], 5);
  EXPECT_EQ(FGetLCDContrast(nil), Int(5));
  for (Ref bad : {MakeReal(5.0), NILREF, MAKECHAR('a')}) {
    RefVar value(bad);
    driver.fCalls.clear();
    CaughtError error = CatchError([&] { FSetLCDContrast(nil, value); });
    EXPECT_EQ(error.error, -48406);
    error = CatchError([&] { FSetOrientation(nil, value); });
    EXPECT_EQ(error.error, -48406);
    EXPECT_TRUE(driver.fCalls.empty());
  }
  EXPECT_EQ(FSetOrientation(nil, RefVar(Int(1))), NILREF);
  EXPECT_EQ(FGetOrientation(nil), Int(1));
  EXPECT_EQ(screenWidth, 480);
  EXPECT_EQ(Screen()->bounds.bottom, 320);
  // The screen lock: any value but nil locks, 0 included.
  SetPort(&gGrafPort);
  FLockScreen(nil, RefVar(Int(0)));
  FLockScreen(nil, RefVar(TRUEREF));
  FLockScreen(nil, nil);
  EXPECT_EQ(gScreenDrawingDepth, 1);
  ReleaseScreenLock();
  // A port that does not draw into the screen changes nothing.
  TestPixelMap offscreen(8, 8, 4);
  SetPortBits(offscreen.Map());
  FLockScreen(nil, RefVar(TRUEREF));
  EXPECT_EQ(gScreenDrawingDepth, 0);
  SetPortBits(Screen());
  SetPort(&fPort);
}

// The indicator reaches only the driver; hiding shows the frame buffer as it is then, including what
// was drawn under the indicator meanwhile.
TEST_F(ScreenBridgeTest, BusyIndicatorShowsOutsideTheFrameBuffer) {
  for (long depth : {1L, 2L, 4L, 8L}) {
    {
      THostScreenDriver* host = BindHost(depth == 8 ? 480 : 321, 200, depth);
      PixelMap box{};
      box.rowBytes = static_cast<int16_t>(4 * depth);
      box.bounds = Rect{0, 0, 32, 32};
      box.pixMapFlags = kPixMapPointerStorage | static_cast<unsigned long>(depth);
      box.deviceRes = Point{72, 72};
      Rect under{0, 130, 40, 200};
      TestPattern gray(depth, 1);
      FillRect(&under, gray.Pattern());
      std::vector<uint8_t> frame(static_cast<const uint8_t*>(Screen()->baseAddr),
                                 static_cast<const uint8_t*>(Screen()->baseAddr) + 200 * Screen()->rowBytes);
      GfxShowBusyBox(&box);
      long left = depth == 8 ? 224 : 144;
      Rect shown{0, static_cast<int16_t>(left), 32, static_cast<int16_t>(left + 32)};
      EXPECT_TRUE(EqualRect(&box.bounds, &shown)) << depth;
      EXPECT_TRUE(std::equal(frame.begin(), frame.end(), static_cast<const uint8_t*>(Screen()->baseAddr)));
      EXPECT_TRUE(EmptyRect(&gScreenDirtyRect));
      // Row 3 of the picture is 3000000C: pixels 2, 3, 28 and 29 set.
      EXPECT_EQ(host->Gray(left + 2, 3), 255) << depth;
      EXPECT_EQ(host->Gray(left + 4, 3), 0) << depth;
      EXPECT_FALSE(ShownIsFrameBuffer());
      Rect inside{5, static_cast<int16_t>(left + 5), 20, static_cast<int16_t>(left + 20)};
      TestPattern dark(depth, (1u << depth) - 2);
      BlockLCDActivity(true);  // drawn but not yet shown
      FillRect(&inside, dark.Pattern());
      BlockLCDActivity(false);
      GfxHideBusyBox(&box);
      EXPECT_TRUE(ShownIsFrameBuffer()) << depth;
    }
    TearDown();
    SetUp();
  }
}

TEST_F(ScreenBridgeTest, BusyIndicatorPicturesDifferWhereTheyShould) {
  // The 2-bit picture clears pixel 21 of row 8 and pixel 14 of row 21; the 4- and 8-bit pictures set
  // pixel 16 and clear pixel 19 of row 23.
  struct Case {
    long depth;
    long h, v;
    long gray;
  };
  const Case cases[] = {{1, 21, 8, 255}, {2, 21, 8, 0},    {2, 14, 21, 0}, {4, 14, 21, 255},
                        {1, 16, 23, 0},  {4, 16, 23, 255}, {4, 19, 23, 0}, {8, 16, 23, 255},
                        {8, 19, 23, 0},  {2, 19, 23, 255}};
  for (const Case& c : cases) {
    THostScreenDriver* host = BindHost(64, 64, c.depth);
    PixelMap box{};
    box.rowBytes = static_cast<int16_t>(4 * c.depth);
    box.pixMapFlags = kPixMapPointerStorage | static_cast<unsigned long>(c.depth);
    GfxShowBusyBox(&box);
    EXPECT_EQ(host->Gray(16 + c.h, c.v), c.gray) << c.depth << " " << c.h << "," << c.v;
    if (c.depth == 8) {
      // Made once: a second show answers the same image.
      void* first = box.baseAddr;
      GfxShowBusyBox(&box);
      EXPECT_EQ(box.baseAddr, first);
      EXPECT_EQ(static_cast<const uint8_t*>(first)[23 * 32 + 16], 0xFF);
      EXPECT_EQ(static_cast<const uint8_t*>(first)[23 * 32 + 19], 0x00);
    }
    TearDown();
    SetUp();
  }
}

}  // namespace

}  // namespace screen_bridge_test
