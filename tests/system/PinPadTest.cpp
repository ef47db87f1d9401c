// The pin pad on the host screen with the ROM's objects: the owned rectangle normalised and cut to the
// screen, polling and blocked updates while it is owned, pictures and text shown at once, text widths
// through the alerts' glyph reader (also over damaged font data), pen points, and the rectangle erased
// and everything given back by `Delete`.
#include "system/PinPad.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "graphics/GrafPorts.h"
#include "graphics/HostScreenDriver.h"
#include "graphics/Regions.h"
#include "graphics/ScreenBridge.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontEngine.h"
#include "objects/MagicPointers.h"
#include "objects/ROMMagicPointerIndices.h"
#include "recognition/framework/HostTablet.h"
#include "recognition/framework/TabletBuffer.h"
#include "system/AlertDrawing.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/system/SystemTestScreen.h"

namespace pin_pad_test {
namespace {

std::deque<unsigned long> gSamples;  // tablet sample words the polls meet, in order

class PinPadTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    InitGraf();
    ObjectSystemTest::SetUp();
    gObjectHeapSize = 4 * 1024 * 1024;
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
    InitObjects();
    // Font frames name their family through the `fonts` global: the system family and a damaged one.
    RefVar fonts(AllocateFrame());
    RefVar vesk(gMagicPointerTables[0][kROMIndex_fontfamilyvesk]);
    SetFrameSlot(fonts, RefVar(Intern("vesk")), vesk);
    RefVar broken(AllocateFrame());
    const uint8_t junk[] = {0,   1,   0,   0,   0, 9, 0, 0, 0,    0,    0,    0,
                            'c', 'm', 'a', 'p', 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xF0};
    RefVar data(ToObject(RefVar(Intern("sfnt")), junk, sizeof junk));
    SetFrameSlot(broken, RefVar(Intern("plainData")), data);
    SetFrameSlot(fonts, RefVar(Intern("broken")), broken);
    RefVar vars(gVarFrame);
    SetFrameSlot(vars, RefVar(Intern("fonts")), fonts);

    fScreen.Open(240, 320, 1);
    TBCTabletBufferInit(nullptr);
    gSamples.clear();
    gAlertPollWaitHook = [] {
      unsigned long word = kSamplePenUp;
      if (!gSamples.empty()) {
        word = gSamples.front();
        gSamples.pop_front();
      }
      TBCInsertTabletSample(word, 0);
    };
    fPad = static_cast<TPinPad*>(NewProtocolFrom<TDrawInterface>(TPinPad::kClassInfo));
  }
  void TearDown() override {
    if (fPad != nullptr) static_cast<TDrawInterface*>(fPad)->Delete();
    gAlertPollWaitHook = nullptr;
    TBCTabletBufferInit(nullptr);
    fScreen.Close();
    FlushFontCache();
    ObjectSystemTest::TearDown();
  }
  // Dark pixels the driver shows within a rectangle.
  long DarkPixels(const Rect& r) const {
    long count = 0;
    for (long y = r.top; y < r.bottom; ++y)
      for (long x = r.left; x < r.right; ++x)
        if (fScreen.Driver()->Gray(x, y) != 0) ++count;
    return count;
  }
  static std::vector<UniChar> Text(const char* text) {
    std::vector<UniChar> unicode(text, text + std::strlen(text));
    unicode.push_back(0);
    return unicode;
  }

  SystemTestScreen fScreen;
  TPinPad* fPad = nullptr;
};

TEST_F(PinPadTest, OwnsTheRectangleNormalisedAndCutToTheScreen) {
  // Without a class registry nothing is made by name.
  EXPECT_EQ(TDrawInterface::New("TPinPad"), nullptr);
  GrafPort* before = GetCurrentPort();
  Rect rect{300, 260, 250, 200};  // top, left, bottom, right: both pairs reversed, right off the screen
  ASSERT_EQ(fPad->Init(&rect), 0);
  EXPECT_EQ(rect.top, 250);
  EXPECT_EQ(rect.left, 200);
  EXPECT_EQ(rect.bottom, 300);
  EXPECT_EQ(rect.right, 240);
  EXPECT_EQ(GetTabletPolling(), 1);
  EXPECT_EQ(gLCDBlocked, 1);
  EXPECT_NE(GetCurrentPort(), before);
  // The ROM's bold system font: the font data is its family's bold face.
  EXPECT_EQ(fPad->FontData(), MAKEMAGICPTR(0, kROMIndex_fontdatabold));
  static_cast<TDrawInterface*>(fPad)->Delete();
  fPad = nullptr;
  EXPECT_EQ(GetTabletPolling(), 0);
  EXPECT_EQ(gLCDBlocked, 0);
  EXPECT_EQ(GetCurrentPort(), before);
}

TEST_F(PinPadTest, DrawsTextAndPicturesAtOnceAndErasesOnDelete) {
  Rect rect{40, 20, 100, 200};
  ASSERT_EQ(fPad->Init(&rect), 0);
  std::vector<UniChar> digits = Text("1 2 3");
  fPad->DrawText(digits.data(), Point{70, 30});
  long inked = DarkPixels(rect);
  EXPECT_GT(inked, 10);
  // Clipped to the owned rectangle: nothing outside it.
  EXPECT_EQ(DarkPixels(Rect{0, 0, 40, 240}) + DarkPixels(Rect{100, 0, 320, 240}), 0);
  PicHandle picture = OpenPicture(&rect, false);
  Rect box{50, 150, 60, 160};
  PaintRect(&box);
  ClosePicture();
  ASSERT_NE(picture, nullptr);
  fPad->DrawPict(picture, &rect);
  KillPicture(picture);
  EXPECT_EQ(DarkPixels(box), 100);
  static_cast<TDrawInterface*>(fPad)->Delete();
  fPad = nullptr;
  EXPECT_EQ(DarkPixels(rect), 0);
}

TEST_F(PinPadTest, MeasuresTextInTheFontDataOfTheStyle) {
  Rect rect{0, 0, 100, 100};
  ASSERT_EQ(fPad->Init(&rect), 0);
  std::vector<UniChar> empty = Text("");
  std::vector<UniChar> digits = Text("1234");
  EXPECT_EQ(fPad->GetTextWidth(empty.data()), 0);
  // 9 points: the 12-pixel strike, 6 pixels a glyph.
  EXPECT_EQ(fPad->GetTextWidth(digits.data()), 24);
  // A packed spec: family 0, 24 points, italic (face 2): the italic face's 24-pixel strike.
  RefVar packed(MAKEINT(0 | 24 << kFontSizeShift | 2L << kFontFaceShift));
  fPad->DefineStyle(packed, 1);
  EXPECT_EQ(fPad->FontData(), MAKEMAGICPTR(0, kROMIndex_fontdataitalic));
  EXPECT_EQ(fPad->GetTextWidth(digits.data()), 48);
  // A frame spec of the plain face.
  RefVar frame(AllocateFrame());
  SetFrameSlot(frame, RefVar(Intern("family")), RefVar(Intern("vesk")));
  SetFrameSlot(frame, RefVar(Intern("face")), RefVar(MAKEINT(0)));
  SetFrameSlot(frame, RefVar(Intern("size")), RefVar(MAKEINT(9)));
  fPad->DefineStyle(frame, 0);
  EXPECT_EQ(fPad->FontData(), MAKEMAGICPTR(0, kROMIndex_fontdataplain));
  // Damaged font data, or none: nothing is read.
  SetFrameSlot(frame, RefVar(Intern("family")), RefVar(Intern("broken")));
  fPad->DefineStyle(frame, 0);
  EXPECT_EQ(fPad->GetTextWidth(digits.data()), 0);
  SetFrameSlot(frame, RefVar(Intern("family")), RefVar(Intern("unknown")));
  fPad->DefineStyle(frame, 0);
  EXPECT_EQ(fPad->FontData(), NILREF);
  EXPECT_EQ(fPad->GetTextWidth(digits.data()), 0);
}

TEST_F(PinPadTest, GetPointPollsThePen) {
  Rect rect{0, 0, 100, 100};
  ASSERT_EQ(fPad->Init(&rect), 0);
  Point point{7, 7};
  // The pen is up: at once, point untouched.
  EXPECT_NE(fPad->GetPoint(&point), 0);
  EXPECT_EQ(point.v, 7);
  EXPECT_EQ(point.h, 7);
  // The pen goes down: the fresh sample's pixel.
  TBCInsertTabletSample(HostTabletSample(33, 44, kHostTabletPenPressure), 0);
  EXPECT_EQ(fPad->GetPoint(&point), 0);
  EXPECT_EQ(point.h, 33);
  EXPECT_EQ(point.v, 44);
  // Still down, no fresh sample yet: it waits for the next one.
  gSamples = {HostTabletSample(50, 60, kHostTabletPenPressure)};
  EXPECT_EQ(fPad->GetPoint(&point), 0);
  EXPECT_EQ(point.h, 50);
  EXPECT_EQ(point.v, 60);
  fPad->EndPolling();
  EXPECT_EQ(GetTabletPolling(), 0);
  EXPECT_EQ(fPad->BeginPolling(), 0);
  EXPECT_EQ(GetTabletPolling(), 1);
  fPad->EndPolling();
  EXPECT_EQ(GetTabletPolling(), 0);
}

}  // namespace
}  // namespace pin_pad_test
