// Measuring a line with the test strike fonts: advances per character and run, the fit at the width
// and one Fixed unit over, condensed lines that are not truncated, runs whose font does not open, and
// the sums the options and the layout receive.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graphics/text/TextLayout.h"
#include "tests/graphics/fonts/FontTestSupport.h"

namespace {

class MeasureGlyphWidthsTest : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    // Made after the heap: references live in the heap's handles.
    fStyles = std::make_unique<Styles>();
    RefVar family(MakeFamily("strike-normal.sfnt"));
    MakeSimpleStyle(&fStyle(), family, 12 << 16, 0);
    // An unmarked integer family never opens.
    fClosed().family = MAKEINT(1234);
    fClosed().size = 12 << 16;
  }
  void TearDown() override {
    fStyles.reset();
    FontTest::TearDown();
  }

  struct Styles {
    StyleRecord open;
    StyleRecord closed;
  };
  StyleRecord& fStyle() { return fStyles->open; }
  StyleRecord& fClosed() { return fStyles->closed; }

  Fixed Advance(UniChar c) {
    FontEngineInfo info;
    EXPECT_NE(OpenFont(&fPort.portBits, &fStyle(), kFixedOne, kFixedOne, &info), kFontOpenFailed);
    info.getGlyphInfo(c, 0, &info);
    Fixed advance = info.advance;
    CloseFont(&info);
    return advance;
  }

  // Measures text with the given styles, run lengths, width and flags; answers the fit.
  long Measure(const std::vector<UniChar>& text, std::vector<const StyleRecord*> styles,
               const int16_t* runLengths, Fixed width, uint32_t flags = 0) {
    const long n = static_cast<long>(text.size());
    fWidths.assign(n + 1, -1);
    fRunIndex.assign(n + 1, -1);
    fRunScale.assign(n + 1, -1);
    fLayout = TextLayout{fWidths.data(), fRunIndex.data(), -1, -1, -1, fRunScale.data()};
    fOptions = TextOptions{0, 0, width, 0, 1, 77, nullptr};
    return MeasureGlyphWidths(text.data(), n, styles.data(), runLengths, &fOptions, &fLayout, &fPort,
                              kFixedOne, kFixedOne, flags);
  }

  std::unique_ptr<Styles> fStyles;
  std::vector<Fixed> fWidths;
  std::vector<long> fRunIndex;
  std::vector<Fixed> fRunScale;
  TextLayout fLayout;
  TextOptions fOptions;
};

TEST_F(MeasureGlyphWidthsTest, WidthsSumsAndFit) {
  const std::vector<UniChar> text = {'M', 'i', ' ', 'W', ' '};
  Fixed total = 0;
  for (UniChar c : text)
    total += Advance(c);
  ASSERT_GT(Advance('M'), 0);
  const struct {
    Fixed width;
    uint32_t flags;
    long fit;
  } cases[] = {
      {0, 0, 5},                                        // no width: nothing is cut
      {total, 0, 5},                                    // exactly as wide fits whole
      {total - 1, 0, 4},                                // one unit short loses the last
      {Advance('M'), 0, 1},                             // only the first fits
      {Advance('M') - 1, 0, 0},                         // nothing fits
      {1, kTextCondenseFlag, 0},                        // condensing alone still cuts
      {1, kTextNoTruncateFlag, 0},                      // so does no-truncation alone
      {1, kTextCondenseFlag | kTextNoTruncateFlag, 5},  // both: the line stays whole
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(Measure(text, {&fStyle()}, nullptr, c.width, c.flags), c.fit);
    EXPECT_EQ(fLayout.count, 5);
    EXPECT_EQ(fLayout.totalWidth, total);
    EXPECT_EQ(static_cast<Fixed>(fOptions.measuredWidth), total);
    EXPECT_EQ(fLayout.spaceCount, 2);
    EXPECT_EQ(fRunScale[0], kFixedOne);
    for (size_t i = 0; i < text.size(); ++i) {
      EXPECT_EQ(fWidths[i], Advance(text[i]));
      EXPECT_EQ(fRunIndex[i], 0);
    }
  }
}

TEST_F(MeasureGlyphWidthsTest, RunsWhoseFontDoesNotOpenMeasureNothing) {
  const std::vector<UniChar> text = {'M', 'M', 'M', ' ', 'M'};
  const int16_t runs[] = {2, 2, 9};
  const Fixed m = Advance('M');
  EXPECT_EQ(Measure(text, {&fStyle(), &fClosed(), &fStyle()}, runs, 0), 5);
  EXPECT_EQ(fWidths, (std::vector<Fixed>{m, m, 0, 0, m, -1}));
  EXPECT_EQ(fRunIndex, (std::vector<long>{0, 0, 1, 1, 2, -1}));
  EXPECT_EQ(fRunScale[1], kFixedOne);
  EXPECT_EQ(fLayout.totalWidth, 3 * m);
  EXPECT_EQ(fLayout.spaceCount, 1);
  // Past the width when the closed run begins: the line is cut at its first character.
  EXPECT_EQ(Measure(text, {&fStyle(), &fClosed(), &fStyle()}, runs, m + m / 2), 1);
  EXPECT_EQ(Measure(text, {&fStyle(), &fClosed(), &fStyle()}, runs, 2 * m), 4);
  EXPECT_EQ(Measure(text, {&fStyle(), &fClosed(), &fStyle()}, runs, 3 * m - 1), 4);
  EXPECT_EQ(Measure(text, {&fStyle(), &fClosed(), &fStyle()}, runs, 3 * m), 5);
}

TEST_F(MeasureGlyphWidthsTest, EmptyTextMeasuresZero) {
  EXPECT_EQ(Measure({}, {&fStyle()}, nullptr, kFixedOne), 0);
  EXPECT_EQ(fLayout.count, 0);
  EXPECT_EQ(fLayout.totalWidth, 0);
  EXPECT_EQ(fOptions.measuredWidth, 0u);
}

}  // namespace
