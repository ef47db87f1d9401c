// The display's geometry: offsets to points and back (below the last line, above the first), scrolling
// limited to the text, the scroll position corrected after an edit shortens the text, and the scroll
// that centres the selection.
#include <gtest/gtest.h>

#include <memory>

#include "tests/text/engine/EngineRootFixture.h"

namespace tx_display_test {

using namespace engine_root_fixture;

// Lines of 20 characters (6 pixels each in a 120-pixel frame), 12 pixels high; the view 120 by 24.
class TXDisplayTest : public ::testing::Test {
 protected:
  // The 200 characters fill ten lines of exactly 120 pixels, so the text is 120 pixels high and
  // the view shows two lines of it.
  void SetUp() override {
    fDoc = std::make_unique<TEngineDoc>();
    RgnHandle view = NewRgn();
    SetRectRgn(view, 0, 0, 120, 24);
    Display()->SetViewRgn(view);
    DisposeRgn(view);
    std::u16string text;
    for (int i = 0; i < 10; ++i)
      text += u"abcdefghi abcdefghi ";
    ASSERT_EQ(fDoc->Insert(0, text), 0);
  }
  void TearDown() override {
    // The document is destroyed first, so it is no longer alive when the registries go.
    fDoc.reset();
    TEngineDoc::TearDownRegistries();
  }
  TXDisplay* Display() { return fDoc->fRoot.Display(); }
  std::unique_ptr<TEngineDoc> fDoc;
};

TEST_F(TXDisplayTest, OffsetsBecomeCaretPointsWithTheLineHeightAndAscent) {
  struct Case {
    long offset;
    long v, h;
  } cases[] = {{0, 0, 0}, {5, 0, 30}, {20, 12, 0}, {47, 24, 42}, {200, 108, 120}};
  for (const Case& c : cases) {
    TXLongPoint point;
    long height = 0;
    long ascent = 0;
    Display()->CharToPoint(c.offset, c.offset == 200, &point, &height, &ascent);
    EXPECT_EQ(point.v, c.v) << c.offset;
    EXPECT_EQ(point.h, c.h) << c.offset;
    EXPECT_EQ(height, 12);
    EXPECT_EQ(ascent, 9);
  }
}

TEST_F(TXDisplayTest, PointsBecomeOffsetsAndBeyondTheLinesTheTextsEnds) {
  // Above the first line and below the last one h plays no part: 50 still gives offset 0 and 10
  // still gives 200.
  struct Case {
    int16_t v, h;
    long offset;
  } cases[] = {{2, 31, 5}, {14, 1, 20}, {-5, 50, 0}, {300, 10, 200}};
  for (const Case& c : cases) {
    TXOffsetRange range;
    Display()->PointToChar(Point{c.v, c.h}, &range, nullptr, nullptr);
    EXPECT_EQ(range.start.offset, c.offset) << c.v << "," << c.h;
  }
  TXOffsetRange end;
  Display()->PointToChar(Point{300, 10}, &end, nullptr, nullptr);
  EXPECT_EQ(end.start.trailing, 1);
}

TEST_F(TXDisplayTest, ScrollingStopsAtTheTextsTopAndBottom) {
  // Scroll rewrites its argument to the distance really moved, and a negative v moves down the
  // text.
  TXLongPoint down{-1000, 0};
  Display()->Scroll(&down);
  EXPECT_EQ(down.v, -(120 - 24));
  TXLongPoint scrolled;
  Display()->GetScrolledValues(&scrolled);
  EXPECT_EQ(scrolled.v, 96);
  TXLongPoint up{30, 0};
  Display()->Scroll(&up);
  EXPECT_EQ(up.v, 30);
  // After 96 down and 30 up, 66 pixels are left to the top. The text is no wider than the view, so
  // h becomes 0.
  TXLongPoint further{1000, 5};
  Display()->Scroll(&further);
  EXPECT_EQ(further.v, 66);
  EXPECT_EQ(further.h, 0);
  Display()->GetScrolledValues(&scrolled);
  EXPECT_EQ(scrolled.v, 0);
}

TEST_F(TXDisplayTest, AnEditThatShortensTheTextScrollsBackToItsEnd) {
  TXLongPoint down{-1000, 0};
  Display()->Scroll(&down);
  // The 40 characters left make two lines, 24 pixels, which just fill the view, so 0 is the one
  // scroll position possible.
  ASSERT_EQ(fDoc->Insert(40, u"", 200), 0);
  TXLongPoint scrolled;
  Display()->GetScrolledValues(&scrolled);
  EXPECT_EQ(scrolled.v, 0);
  EXPECT_FALSE(Display()->CheckScroll(1));
}

TEST_F(TXDisplayTest, AHiddenSelectionGivesTheScrollThatCentresIt) {
  TXLongPoint scroll;
  fDoc->Select(5, 5);
  EXPECT_TRUE(Display()->IsHiliteVisible(&scroll, 0));
  fDoc->Select(105, 105);
  EXPECT_FALSE(Display()->IsHiliteVisible(&scroll, 0));
  // Line 5 has its baseline at 69: 24 - 69 - 12.
  EXPECT_EQ(scroll.v, -57);
  EXPECT_EQ(scroll.h, 0);
}

}  // namespace tx_display_test
