// Text drawn through a scaler at scale 1.0 with a translation gives the pixels of the same text drawn
// at the moved origin, with the test strike font.
#include <gtest/gtest.h>

#include <memory>

#include "graphics/GfxScaler.h"
#include "graphics/text/TextObjects.h"
#include "tests/graphics/text/TextTestSupport.h"

namespace {

// Draws one word into a small map, optionally through a scaler, and compares whole maps. Each Draw
// call makes its own map and text object and ends the scaling it began, so the results are
// independent; the style is shared by the draws of a test.
class ScaledTextTest : public StrikeSpecTest {
 protected:
  void SetUp() override {
    StrikeSpecTest::SetUp();
    fStyle = std::make_unique<StyleRecord>();
    RefVar family(MakeFamily("strike-normal.sfnt"));
    MakeSimpleStyle(fStyle.get(), family, 16 << 16, 0);
  }
  void TearDown() override {
    // A loop, because scalings can nest and each stop ends one.
    while (TGfxScaler::gScale != nullptr)
      TGfxScaler::StopScaling();
    fStyle.reset();
    StrikeSpecTest::TearDown();
  }
  TestPixelMap Draw(const TTransform* t, long x, long y) {
    TestPixelMap map(96, 48, 1);
    UseMap(map);
    if (t != nullptr) TGfxScaler::StartScaling(t, 0, 0);
    const auto text = Text("Scaled");
    StyleRecord* styles[1] = {fStyle.get()};
    const FPoint origin{static_cast<Fixed>(x << 16), static_cast<Fixed>(y << 16)};
    const long h = NewText(text.data(), static_cast<long>(text.size()), styles, nullptr, &origin, nullptr);
    DrawTextObj(h);
    FPoint after{};
    GetTextObjField(h, kTextOrigin, &after);
    // Drawing through the scaler must leave the stored origin in source coordinates.
    EXPECT_EQ(after.x, origin.x);
    DisposeText(h);
    if (t != nullptr) TGfxScaler::StopScaling();
    return map;
  }

  std::unique_ptr<StyleRecord> fStyle;
};

TEST_F(ScaledTextTest, AtScaleOneWithATranslationTextIsMoved) {
  TTransform moved;
  const Rect src{0, 0, 48, 96};
  const Rect dst{8, 16, 56, 112};
  moved.Setup(&src, &dst, 0);
  const TestPixelMap scaled = Draw(&moved, 2, 20);
  // The transform adds 16 across and 8 down, so (2, 20) lands at (18, 28).
  const TestPixelMap direct = Draw(nullptr, 18, 28);
  EXPECT_TRUE(scaled == direct);
  EXPECT_FALSE(direct == TestPixelMap(96, 48, 1));
  // Rules out a scaler that ignores the translation.
  EXPECT_FALSE(scaled == Draw(nullptr, 2, 20));
}

}  // namespace
