// The display start-up booted from the build's ROM objects: the screen driver's size and landscape
// flag, the script globals that the start-up fills and those it leaves alone, the screen functions,
// a second start that replaces the driver, and the slip picture that a frame of code 13 carries.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/CompilerEntry.h"
#include "graphics/GrafPorts.h"
#include "graphics/HostScreenDriver.h"
#include "graphics/ScreenBridge.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontEngine.h"
#include "interpreter/Locale.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/framework/HostTablet.h"
#include "recognition/framework/StrokeCentral.h"
#include "recognition/framework/TabletBuffer.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/support/views/DisplayTeardown.h"
#include "tool/DisplayStartup.h"
#include "tool/HostViewFunctions.h"
#include "views/core/PenInput.h"
#include "views/core/RootView.h"

namespace {

class DisplayStartupTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    InitGraf();
    ObjectSystemTest::SetUp();
    gObjectHeapSize = 2 * 1024 * 1024;
    gParseStringHook = ParseString;
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
    InitObjects();
  }
  void TearDown() override {
    TakeDownTestDisplay();
    // The dictionaries that the start of recognition opened.
    DoneDictionaries();
    RemoveDictionaryHooks();
    ObjectSystemTest::TearDown();
  }
  static Ref Global(const char* name) {
    RefVar vars(gVarFrame);
    RefVar tag(Intern(name));
    return GetFrameSlotRef(vars.Get(), tag.Get());
  }
  static Ref Slot(Ref frame, const char* name) {
    RefVar tag(Intern(name));
    return IsFrame(frame) ? GetFrameSlotRef(frame, tag.Get()) : NILREF;
  }
  static void SetGlobal(const char* name, const RefVar& value) {
    RefVar vars(gVarFrame);
    RefVar tag(Intern(name));
    SetFrameSlot(vars, tag, value);
  }
  static long Pixel(long h, long v) { return static_cast<long>(GetPixel(&gfxGlobals.screenBits, h, v)); }
};

TEST_F(DisplayStartupTest, ThePortraitAndLandscapeScreensAndTheGlobalsTheViewsNeed) {
  EXPECT_EQ(HostDisplay(), nullptr);
  struct Case {
    long width, height;
    bool landscape;
  };
  for (const Case& c : {Case{32, 48, false}, Case{48, 32, true}}) {
    THostScreenDriver* driver = HostStartViews(c.width, c.height, 1);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(HostDisplay(), driver);
    EXPECT_EQ(driver->Width(), c.width);
    EXPECT_EQ(driver->Height(), c.height);
    EXPECT_EQ(screenWidth, c.width);
    EXPECT_EQ(screenHeight, c.height);
    EXPECT_TRUE(gVeltIsAliveAndWell);
    ASSERT_NE(gRootView, nullptr);
    EXPECT_EQ(gRootView->ScreenWidth(), c.width);
    EXPECT_EQ(Global("vars"), gVarFrame);
    EXPECT_EQ(Global("functions"), gFunctionFrame);
    EXPECT_TRUE(IsFrame(Global("fonts")));
    EXPECT_EQ(Slot(Global("userConfiguration"), "userPenSize"), MAKEINT(1));
    Ref params = Global("displayParams");
    EXPECT_EQ(Slot(params, "appAreaWidth"), MAKEINT(c.width));
    EXPECT_EQ(Slot(params, "appAreaHeight"), MAKEINT(c.height));
    EXPECT_EQ(Slot(params, "buttonBarThickness"), MAKEINT(0));
    RefVar none;
    EXPECT_EQ(FScreenWidth(none), MAKEINT(c.width));
    EXPECT_EQ(FScreenPixel(none, RefVar(MAKEINT(c.width - 1)), RefVar(MAKEINT(c.height - 1))), MAKEINT(255));
    EXPECT_EQ(FScreenPixel(none, RefVar(MAKEINT(c.width)), RefVar(MAKEINT(0))), NILREF);
    EXPECT_EQ(FScreenColour(none, RefVar(MAKEINT(0)), RefVar(MAKEINT(c.height))), NILREF);
    EXPECT_EQ(FScreenColour(none, RefVar(MAKEINT(0)), RefVar(MAKEINT(0))), MAKEINT(0xFFFFFF));
    ShutDownViewSystem();
    // The next start makes its own parameters for its size.
    SetGlobal("displayParams", RefVar(NILREF));
  }
}

TEST_F(DisplayStartupTest, SlotsThatAreSetAreLeftAlone) {
  // A frame of the display's parameters from an earlier start (the root view takes its bounds).
  Rect earlier{0, 0, 40, 30};
  RefVar params(AllocateFrame());
  {
    RefVar tag(Intern("rootBounds"));
    RefVar bounds(ToObject(earlier));
    SetFrameSlot(params, tag, bounds);
  }
  SetGlobal("displayParams", params);
  RefVar configuration(AllocateFrame());
  SetGlobal("userConfiguration", configuration);
  {
    RefVar tag(Intern("userPenSize"));
    RefVar three(MAKEINT(3));
    SetFrameSlot(configuration, tag, three);
  }
  ASSERT_NE(HostStartViews(32, 48, 1), nullptr);
  EXPECT_EQ(Global("displayParams"), params.Get());
  EXPECT_EQ(Slot(params.Get(), "appAreaWidth"), NILREF);
  EXPECT_EQ(gRootView->viewBounds.right, 30);
  EXPECT_EQ(Global("userConfiguration"), configuration.Get());
  EXPECT_EQ(Slot(configuration.Get(), "userPenSize"), MAKEINT(3));
  EXPECT_EQ(Slot(configuration.Get(), "letterSetSelection"), MAKEINT(2));
  EXPECT_EQ(Global("vars"), gVarFrame);
}

TEST_F(DisplayStartupTest, ASecondStartReplacesTheDriverAndARefusedOneChangesNothing) {
  THostScreenDriver* first = HostStartDisplay(16, 16, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(HostStartDisplay(16, 16, 3), nullptr);
  EXPECT_EQ(HostStartDisplay(0, 16, 1), nullptr);
  EXPECT_EQ(HostDisplay(), first);
  THostScreenDriver* second = HostStartDisplay(24, 40, 2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(HostDisplay(), second);
  EXPECT_EQ(screenWidth, 24);
  EXPECT_EQ(screenHeight, 40);
  EXPECT_EQ(FScreenPixel(RefVar(), RefVar(MAKEINT(23)), RefVar(MAKEINT(39))), MAKEINT(255));
}

TEST_F(DisplayStartupTest, SnapshotsTakeTheirFormatFromTheNameWrittenInUTF8) {
  ASSERT_NE(HostStartViews(16, 8, 1), nullptr);
  // A directory of this process's own: the files' names are fixed, and test programs run side by side.
  std::string pattern = ::testing::TempDir() + "snapshotsXXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  std::string dir = pattern;
  struct Case {
    std::string name;
    const char* magic;
  };
  // A name under five characters is a PGM whatever its ending; a character beyond Latin-1 keeps its
  // own UTF-8 bytes.
  const std::string nonLatin = "\xC5\x82";  // U+0142
  for (const Case& c : {Case{dir + "/a" + nonLatin + ".pbm", "P4"}, Case{dir + "/b.ppm", "P6"},
                        Case{dir + "/c.pgm", "P5"}, Case{dir + "/d.PBM", "P5"}}) {
    RefVar path(MakeString(c.name.c_str()));
    // MakeString takes Latin-1 bytes: the test builds the one character beyond it by hand.
    if (c.name.find(nonLatin) != std::string::npos) {
      std::string before = c.name.substr(0, c.name.find(nonLatin));
      std::vector<UniChar> units(before.begin(), before.end());
      units.push_back(0x0142);
      for (char ch : std::string(".pbm"))
        units.push_back(static_cast<UniChar>(ch));
      units.push_back(0);
      path = MakeString(units.data());
    }
    EXPECT_EQ(FScreenSnapshot(RefVar(), path), TRUEREF) << c.name;
    std::ifstream in(c.name, std::ios::binary);
    std::string head(2, ' ');
    in.read(head.data(), 2);
    EXPECT_EQ(head, c.magic) << c.name;
    std::remove(c.name.c_str());
  }
  EXPECT_EQ(FScreenSnapshot(RefVar(), RefVar(MAKEINT(1))), NILREF);
  RefVar unwritable(MakeString((dir + "/no-such-directory/x.pgm").c_str()));
  EXPECT_EQ(FScreenSnapshot(RefVar(), unwritable), NILREF);
  rmdir(dir.c_str());
}

// A slip frame of code 13: the black ring of 2 and the ROM's binder rings centred at its top.
TEST_F(DisplayStartupTest, ASlipFrameCarriesTheROMsPicture) {
  ASSERT_NE(HostStartViews(32, 48, 1), nullptr);
  RefVar source(
      MakeString("{viewClass: 74, viewFlags: 1, viewFormat: 0x1D1, viewBounds: {left: 4, top: 10, right: 28, "
                 "bottom: 40}}"));
  RefVar viewTemplate(InterpretBlock(RefVar(ParseString(source)), RefVar()));
  RefVar context(TView::BuildContext(viewTemplate, true));
  TView* view = TView::BuildView(gRootView, context);
  ASSERT_NE(view, nullptr);
  view->Dirty(nullptr);
  gRootView->Update();
  std::string picture;
  for (long v = 8; v < 20; ++v) {
    for (long h = 2; h < 30; ++h)
      picture += Pixel(h, v) != 0 ? '#' : '.';
    picture += '\n';
  }
  // The ring: the 2 pixels of the frame's outside (top 9).
  EXPECT_EQ(Pixel(15, 9), 1) << picture;
  EXPECT_EQ(Pixel(15, 10), 1) << picture;
  // The binder rings: 16 by 6 from (8, 11), painted ovals at 3-7 and 9-13 across.
  EXPECT_EQ(Pixel(13, 14), 1) << picture;
  EXPECT_EQ(Pixel(19, 14), 1) << picture;
  EXPECT_EQ(Pixel(16, 14), 0) << picture;
  EXPECT_EQ(Pixel(13, 18), 0) << picture;
}

// The start-up makes the recognition manager, stroke central and the host tablet ready: a tap written on
// the host tablet becomes stroke central's last stroke; releasing the display ends them all.
TEST_F(DisplayStartupTest, TheViewsStartStrokeBuildingAndTheHostTablet) {
  ASSERT_NE(HostStartViews(32, 48, 1), nullptr);
  EXPECT_NE(gTabletDriver, nullptr);
  EXPECT_NE(gStrokeCentral.fExpiredList, nullptr);
  ASSERT_NE(StrokeQueueSlot(0), nullptr);
  EXPECT_EQ(gPenInputServices.isLiveUnit, IsLivePublicUnit);
  HostTabletPenDown(10, 10, 500);
  HostTabletPenMove(10, 10, kHostTabletPenPressure);
  HostTabletPenUp(503);
  IdleStrokes();
  EXPECT_EQ(gStrokeCentral.fLastDownTime, 500);
  // With no view under it the tap lands in an area that takes only clicks: recognition uses it up at
  // pen-down and stroke central stops following its stroke.
  EXPECT_EQ(gStrokeCentral.CurrentStroke(), nullptr);
  // A second start begins afresh.
  ASSERT_NE(HostStartViews(32, 48, 1), nullptr);
  EXPECT_EQ(gStrokeCentral.fLastDownTime, 0);
  ShutDownViewSystem();
  HostReleaseDisplay();
  EXPECT_EQ(gTabletDriver, nullptr);
  EXPECT_EQ(gStrokeCentral.fExpiredList, nullptr);
  EXPECT_EQ(StrokeQueueSlot(0), nullptr);
  EXPECT_EQ(gPenInputServices.isLiveUnit, nullptr);
}

}  // namespace
