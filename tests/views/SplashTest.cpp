// The version text as a table of system information records, and the splash graphic with and without
// an implementation of "TMainSplashScreenInfo" (one of the test's own, registered in a kernel task of a
// child process, where the class registry runs), and a version text rewriter registered the same way.
#include <gtest/gtest.h>

#include <string>

#include "base/ClassRegistry.h"
#include "graphics/Pictures.h"
#include "graphics/Shapes.h"
#include "tests/support/TaskBodies.h"
#include "tests/support/views/ViewFunctionsHost.h"
#include "views/core/Splash.h"

namespace splash_test {

std::string Text(const unsigned short* text) {
  std::string result;
  for (; *text != 0; ++text)
    result += static_cast<char>(*text);
  return result;
}

std::string Version(unsigned long version, unsigned long stage, unsigned long patch) {
  TGestaltSystemInfo info;
  info.fROMVersion = version;
  info.fROMStage = stage;
  info.fPatchVersion = patch;
  unsigned short text[kVersionTextLength];
  VersionString(&info, text);
  return Text(text);
}

struct VersionCase {
  unsigned long version;
  unsigned long stage;
  unsigned long patch;
  const char* text;
};

TEST(VersionStringTest, TheTextOfEachRecord) {
  const VersionCase cases[] = {
      {0x00020002, 0x8000, 7, "2.1 (410227)"},  // the one build the general form does not describe
      {0x00020002, 0x8001, 3, "2.2.03"},        // a release writes no stage letter nor number
      {0x00010000, 0x6003, 5, "1b3.05"},       {0x00010000, 0x6003, 123, "1b3.99"},  // the patch stops at 99
      {0x00010000, 0x0000, 0, "1AS.00"},    // stage 0 without a number
      {0x00010000, 0x0012, 1, "1AS12.01"},  // stage 0 with one: both nibbles
      {0x00010000, 0x2000, 0, "1d.00"},        {0x00010000, 0x4021, 0, "1a21.00"},
      {0x00010000, 0x600A, 0, "1b:.00"},  // nibbles are written as '0' plus the nibble
      {0x00010000, 0x1005, 0, "15.00"},   // a stage byte that names no stage: just the number
      {0x00010000, 0x1000, 0, "1.00"},         {0x01230000, 0x8000, 0, "123.00"},
      {0x00230000, 0x8000, 0, "23.00"},        {0x00000000, 0x8000, 0, "0.00"},
      {0x00011000, 0x8000, 0, "1.1000.00"},    {0x00010100, 0x8000, 0, "1.100.00"},
      {0x00010010, 0x8000, 0, "1.10.00"},      {0x00010001, 0x8000, 0, "1.1.00"},
      {0x00010203, 0x6001, 10, "1.203b1.10"},
  };
  for (const VersionCase& c : cases)
    EXPECT_EQ(Version(c.version, c.stage, c.patch), c.text)
        << std::hex << c.version << " " << c.stage << " " << std::dec << c.patch;
}

// A splash picture: a 20 by 10 black rectangle recorded as a picture.
PicHandle gPicture = nullptr;
long gSplashInstances = 0;

class TTestSplashScreenInfo : public TSplashScreenInfo {
 public:
  static const TClassInfo kClassInfo;
  void New() { ++gSplashInstances; }
  void Delete() { --gSplashInstances; }
  bool GetSplashPicture(const uint8_t** picture) override {
    if (gPicture == nullptr) return false;
    *picture = reinterpret_cast<const uint8_t*>(*gPicture);
    return true;
  }
};
const TClassInfo TTestSplashScreenInfo::kClassInfo =
    MakeClassInfo<TTestSplashScreenInfo>(kMainSplashScreenInfo, kSplashScreenInfoInterface);

// Rewrites the version text's first character as 'V'.
class TTestVersionString : public TVersionString {
 public:
  static const TClassInfo kClassInfo;
  void New() {}
  void Delete() {}
  void ModifyVersionString(unsigned short* text) override { text[0] = 'V'; }
};
const TClassInfo TTestVersionString::kClassInfo =
    MakeClassInfo<TTestVersionString>(kMainVersionString, kVersionStringInterface);

class SplashTest : public ViewFunctionsHostTest {};

TEST_F(SplashTest, WithoutAnImplementationNothingIsDrawn) {
  unsigned char drawn = 7;
  EXPECT_EQ(DrawSplashGraphic(&drawn, R(0, 0, 100, 100)), nullptr);
  EXPECT_EQ(drawn, 0);
  EXPECT_EQ(Evaluate("DisplaySplashGraphic({left: 0, top: 0, right: 100, bottom: 100})"), NILREF);
  ThrownView thrown = CatchView([] { Evaluate("DisplaySplashGraphic('nowhere)"); });
  EXPECT_TRUE(thrown.thrown);
}

TEST_F(SplashTest, TheRegisteredPictureIsDrawnAndTheRewriterChangesTheVersion) {
  EXPECT_TRUE(WorldPassed(RunInTasks({[&] {
    StartupProtocolRegistry();
    TTestSplashScreenInfo::kClassInfo.Register();
    Rect frame = R(0, 0, 20, 10);
    gPicture = OpenPicture(&frame, false);
    PaintRect(&frame);
    ClosePicture();
    EXPECT_EQ(Evaluate("DisplaySplashGraphic({left: 0, top: 0, right: 40, bottom: 30})"), TRUEREF);
    EXPECT_EQ(gSplashInstances, 0);
    // A source that has no picture draws nothing.
    KillPicture(gPicture);
    gPicture = nullptr;
    EXPECT_EQ(Evaluate("DisplaySplashGraphic({left: 0, top: 0, right: 40, bottom: 30})"), NILREF);
    EXPECT_EQ(Version(0x00010000, 0x6003, 5), "1b3.05");
    TTestVersionString::kClassInfo.Register();
    EXPECT_EQ(Version(0x00010000, 0x6003, 5), "Vb3.05");
    // The one special text is final.
    EXPECT_EQ(Version(0x00020002, 0x8000, 0), "2.1 (410227)");
  }})));
}

}  // namespace splash_test
