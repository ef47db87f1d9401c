// The display drawing into a port on an offscreen pixel map: after each random edit, and after
// scrolling, the pixels equal those of a full redraw of the same document.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "graphics/GrafPorts.h"
#include "graphics/Shapes.h"
#include "tests/graphics/TestPixelMap.h"
#include "tests/text/engine/EngineRootFixture.h"

namespace tx_display_drawing_test {

using namespace engine_root_fixture;

constexpr long kViewWidth = 120;
constexpr long kViewHeight = 60;

class TXDisplayDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitGraf();
    OpenPort(&fPort);
    SetPortBits(fPixels.Map());
    fPort.portRect = Rect{0, 0, static_cast<int16_t>(kViewHeight), static_cast<int16_t>(kViewWidth)};
    RectRgn(fPort.visRgn, &fPort.portRect);
    RectRgn(fPort.clipRgn, &fPort.portRect);
    fDoc = std::make_unique<TEngineDoc>();
    RgnHandle view = NewRgn();
    SetRectRgn(view, 0, 0, kViewWidth, kViewHeight);
    Root().Display()->SetViewRgn(view);
    DisposeRgn(view);
    Root().SetTextPort(&fPort);
  }
  void TearDown() override {
    fDoc.reset();
    TEngineDoc::TearDownRegistries();
    ClosePort(&fPort);
  }
  Dazidizivi& Root() { return fDoc->fRoot; }

  // Draws the whole view afresh on a blank map.
  void FullRedraw() {
    Rect view{0, 0, static_cast<int16_t>(kViewHeight), static_cast<int16_t>(kViewWidth)};
    GrafPort* previous = nullptr;
    GetPort(&previous);
    SetPort(&fPort);
    fPixels.Fill(0);
    Root().Display()->Draw(view);
    SetPort(previous);
  }

  GrafPort fPort;
  TestPixelMap fPixels{kViewWidth, kViewHeight, 4};
  std::unique_ptr<TEngineDoc> fDoc;
};

TEST_F(TXDisplayDrawingTest, EditsAndScrollingLeaveThePixelsOfAFullRedraw) {
  std::mt19937 random(125);
  const char16_t alphabet[] = u"abcdefg \r";
  Root().Display()->Draw(Rect{0, 0, static_cast<int16_t>(kViewHeight), static_cast<int16_t>(kViewWidth)});
  for (int step = 0; step < 120; ++step) {
    long length = Root().TextLength();
    long at = length == 0 ? 0 : static_cast<long>(random() % static_cast<unsigned>(length + 1));
    int op = static_cast<int>(random() % 4);
    if (op < 2) {
      std::u16string text;
      for (int n = 1 + static_cast<int>(random() % 12); n > 0; --n)
        text += alphabet[random() % 9];
      ASSERT_EQ(fDoc->Insert(at, text), 0);
    } else if (op == 2) {
      long end = std::min(length, at + static_cast<long>(random() % 15));
      ASSERT_EQ(fDoc->Insert(at, u"", end), 0);
    } else {
      TXLongPoint delta{static_cast<long>(random() % 41) - 20, 0};
      Root().Display()->Scroll(&delta);
    }
    TXLongPoint scrolled;
    Root().Display()->GetScrolledValues(&scrolled);
    ASSERT_GE(scrolled.v, 0);
    ASSERT_LE(scrolled.v, std::max(0L, Root().Frames()->GetTotalHeight() - kViewHeight));
    TestPixelMap incremental = fPixels;
    FullRedraw();
    ASSERT_TRUE(incremental == fPixels) << "step " << step;
  }
  long inked = 0;
  for (long v = 0; v < kViewHeight; ++v)
    for (long h = 0; h < kViewWidth; ++h)
      inked += fPixels.Get(h, v) != 0;
  EXPECT_GT(inked, 100);  // the text was drawn
}

}  // namespace tx_display_drawing_test
