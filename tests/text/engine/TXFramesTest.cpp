// Frames: the conversions between absolute and drawing coordinates, margins and the changes they
// report, the unbounded single frame, pages in a grid with their gutters, the nearest page to a point,
// the pages meeting a rectangle row by row, the line under a point and the visible lines in groups.
#include <gtest/gtest.h>

#include <vector>

#include "text/engine/TXFrames.h"

namespace tx_frames_test {

// Drains the iterator: GetNextFrame hands out page numbers from 0 up and a negative number once
// there are no more. The object is used up afterwards, so SectFrames has to fill it again before a
// second walk.
std::vector<long> Enumerate(TXSectFrames* sect) {
  std::vector<long> frames;
  for (long f = sect->GetNextFrame(); f >= 0; f = sect->GetNextFrame())
    frames.push_back(f);
  return frames;
}

// Drawing coordinates are the absolute ones less the draw origin plus the frames origin, so v is
// 100 - 20 + 4 = 84 and h is 50 - 10 + 3 = 43.
TEST(TXFrames, DrawingCoordinatesFollowScrollingAndOriginsAndAreClippedTo16Bits) {
  TXMonoFrame frames;
  // Both origins are passed as h, then v, while TXLongPoint and Point are filled v first. Swapping
  // them here would still compile.
  frames.SetDrawOrigin(10, 20);
  frames.SetFramesOrigin(3, 4);
  TXLongPoint abs{100, 50};
  Point draw = frames.AbsToDraw(abs);
  EXPECT_EQ(draw.v, 100 - 20 + 4);
  EXPECT_EQ(draw.h, 50 - 10 + 3);
  // The scrolled amount is added to drawing coordinates, so scrolling down is negative: 84 becomes
  // 64, and the opposite amount below restores 84.
  frames.FramesScrolled(0, -20);  // scrolled down by 20
  EXPECT_EQ(frames.AbsToDraw(abs).v, 64);
  frames.FramesScrolled(0, 20);
  EXPECT_EQ(frames.AbsToDraw(abs).v, draw.v);
  TXLongPoint back;
  frames.DrawToAbs(draw, &back);
  EXPECT_EQ(back.v, 100);
  EXPECT_EQ(back.h, 50);
  Rect rect;
  // Coordinates too large for a Rect are held at the limit instead of wrapping. The limit is the
  // same on both sides, so the low end is -32767 and not -32768.
  frames.AbsToDraw(TXLongRect{-100000, -40000, 100000, 40000}, &rect);
  EXPECT_EQ(rect.top, -32767);
  EXPECT_EQ(rect.left, -32767);
  EXPECT_EQ(rect.bottom, 32767);
  EXPECT_EQ(rect.right, 32767);
}

TEST(TXFrames, SizeAndMarginChangesReportWhatMustBeDoneAgain) {
  TXMonoFrame frames;
  TXDisplayChanges changes;
  // Sizes are given v first, so this is 100 high and 200 wide. Set on a new object, it reports the
  // width alone, although a height comes with it.
  frames.SetTextBoundsSize({100, 200}, &changes, 0);
  EXPECT_EQ(changes.flags, kTXChangeTextWidth);
  changes = {};
  frames.SetTextBoundsSize({150, 200}, &changes, 0);
  EXPECT_EQ(changes.flags, kTXChangeTextHeight);
  // The record is emptied before each call so that the flags checked next come from that call
  // alone.
  changes = {};
  frames.SetTextBoundsSize({150, 200}, &changes, 0);
  EXPECT_EQ(changes.flags, 0);
  // The result tells whether the margins were already the same: false means they changed and the
  // flags were filled in, true means nothing was done.
  EXPECT_FALSE(frames.SetFramesMargins(Rect{1, 2, 3, 4}, &changes));
  EXPECT_EQ(changes.flags, 24);
  changes = {};
  EXPECT_TRUE(frames.SetFramesMargins(Rect{1, 2, 3, 4}, &changes));
  EXPECT_EQ(changes.flags, 0);
  TXOffsetPair range;
  // With no text to format again, the range starts at the largest 32-bit value, which lies beyond
  // the text of these tests.
  changes.GetFormatRange(&range);
  EXPECT_EQ(range.start, 0x7FFFFFFF);
  TXLongRect bounds;
  // The frame's bounds take in the margins, unlike the text bounds: 1 + 150 + 3 = 154 high and 2 +
  // 200 + 4 = 206 wide.
  frames.GetAbsFrameBounds(0, &bounds);
  EXPECT_EQ(bounds.top, 0);
  EXPECT_EQ(bounds.bottom, 1 + 150 + 3);
  EXPECT_EQ(bounds.right, 2 + 200 + 4);
}

TEST(TXMonoFrame, AHeightOf0IsUnboundedAndTheTotalHeightIsThatOfTheLines) {
  TXMonoFrame frames;
  frames.SetFramesMargins(Rect{5, 0, 7, 0}, nullptr);
  // A height of 0 is not kept as 0: reading the size back gives the unbounded height.
  frames.SetTextBoundsSize({0, 100}, nullptr, 0);
  TXLongPoint size;
  frames.GetTextBoundsSize(&size, 0);
  EXPECT_EQ(size.v, TXMonoFrame::kUnboundedHeight);
  for (int i = 0; i < 3; ++i)
    frames.Formatter()->InsertLine({12, 9}, nullptr, -1);
  // Without a set height the lines decide: three of 12 make 36, and the top and bottom margins of
  // 5 and 7 add 12.
  EXPECT_EQ(frames.GetTotalHeight(), 36 + 12);
  // Once a height is set the lines no longer count: 100 + 12, though they fill only 36.
  frames.SetTextBoundsSize({100, 100}, nullptr, 0);
  EXPECT_EQ(frames.GetTotalHeight(), 100 + 12);
  EXPECT_EQ(frames.GetTotalWidth(), 100);
  TXSectFrames sect;
  frames.SectFrames(Rect{0, 0, 10, 10}, &sect);
  EXPECT_EQ(Enumerate(&sect), std::vector<long>{0});
}

// Pages 100 x 50 of text with no margins, one line per page.
void MakePages(TXPageFrames* frames, unsigned char across, int pages) {
  frames->SetPagesAcross(across);
  frames->SetTextBoundsSize({50, 100}, nullptr, 0);
  // Each line is as high as a page's text, so the number of lines is also the number of pages.
  for (int i = 0; i < pages; ++i)
    frames->Formatter()->InsertLine({50, 40}, nullptr, -1);
}

TEST(TXPageFrames, SevenPagesThreeAcrossMakeThreeRowsWithGutters) {
  TXPageFrames frames;
  MakePages(&frames, 3, 7);
  ASSERT_EQ(frames.GetCountPages(), 7);
  EXPECT_EQ(frames.GetTotalWidth(), 3 * 100 + 2 * 5);
  EXPECT_EQ(frames.GetTotalHeight(), 3 * 50 + 2 * 5);
  // Page 5 is in row 1, column 2. A row step is 50 + 5 and a column step 100 + 5, which gives top
  // 55 and left 210.
  TXLongRect text;
  frames.GetAbsTextBounds(5, &text);
  EXPECT_EQ(text.top, 55);
  EXPECT_EQ(text.left, 210);
  EXPECT_EQ(text.right, 310);
  EXPECT_EQ(frames.GetPageGutter(), 5);
}

TEST(TXPageFrames, TheNearestPageOfPointsInGuttersAndBelowTheLastPage) {
  TXPageFrames frames;
  MakePages(&frames, 3, 7);
  struct Case {
    long v;
    long h;
    long page;
  };
  // Columns start at 0, 105 and 210, rows at 0, 55 and 110. So h 102 lies in the first gutter and
  // goes to page 0, while 107 is already in page 1. The last row holds page 6 alone, so points to
  // its right still give 6 and not a page that doesn't exist.
  const Case cases[] = {{0, 0, 0},   {10, 102, 0},  {10, 107, 1}, {10, 400, 2}, {60, 250, 5},
                        {200, 0, 6}, {200, 250, 6}, {52, 0, 0},   {-30, 50, 0}, {1000, 1000, 6}};
  for (const Case& c : cases)
    EXPECT_EQ(frames.PointToNearestFrame({c.v, c.h}), c.page) << c.v << "," << c.h;
}

TEST(TXPageFrames, ARectangleOverTwoRowsEnumeratesThePagesRowByRow) {
  TXPageFrames frames;
  MakePages(&frames, 3, 7);
  TXSectFrames sect;
  // Rect is top, left, bottom, right. 150 to 250 touches columns 1 and 2, and 20 to 80 touches
  // rows 0 and 1.
  frames.SectFrames(Rect{20, 150, 80, 250}, &sect);
  EXPECT_EQ(Enumerate(&sect), (std::vector<long>{1, 2, 4, 5}));
  // The left column alone, over all three rows: page numbers go up by the 3 pages across.
  frames.SectFrames(Rect{0, 0, 200, 50}, &sect);
  EXPECT_EQ(Enumerate(&sect), (std::vector<long>{0, 3, 6}));
}

TEST(TXPageFrames, PagesAcrossOf0IsTakenAs1) {
  TXPageFrames frames;
  MakePages(&frames, 0, 3);
  TXPageCell cell;
  frames.PageNoToCell(2, &cell);
  EXPECT_EQ(cell.row, 2);
  EXPECT_EQ(cell.column, 0);
  EXPECT_EQ(frames.GetTotalHeight(), 3 * 50 + 2 * 5);
  EXPECT_EQ(frames.GetTotalWidth(), 100);
  // With a single column the h of 500 has no effect; v 60 falls in the second row, which runs from
  // 55 to 105.
  EXPECT_EQ(frames.PointToNearestFrame({60, 500}), 1);
  TXSectFrames sect;
  frames.SectFrames(Rect{0, 0, 200, 50}, &sect);
  EXPECT_EQ(Enumerate(&sect), (std::vector<long>{0, 1, 2}));
}

TEST(TXFrames, PointToLineSetsOutsideAndBeyond) {
  TXPageFrames frames;
  frames.SetTextBoundsSize({50, 100}, nullptr, 0);
  frames.SetFramesMargins(Rect{10, 10, 10, 10}, nullptr);  // pages 120 x 70
  // A page's text is 50 high, so two lines of 20 fit and 10 pixels stay blank below them.
  for (int i = 0; i < 6; ++i)
    frames.Formatter()->InsertLine({20, 15}, nullptr, -1);  // two lines a page
  ASSERT_EQ(frames.GetCountPages(), 3);
  struct Case {
    int16_t v;
    int16_t h;
    long line;
    unsigned char outside;
    unsigned char beyond;
  };
  // The first page's text runs from 10 to 60 with its lines ending at 50; the second page starts
  // at 75 and its text at 85. A point on the border of two lines, such as v 30, belongs to the
  // lower one.
  const Case cases[] = {
      {15, 20, 0, 0, 0},   // first line
      {30, 20, 1, 0, 0},   // second line
      {55, 20, 1, 0, 1},   // below the lines, inside the text
      {5, 20, 0, 1, 1},    // above the first page's text: its first line
      {80, 20, 1, 1, 1},   // above the second page's text: the last line of the first page
      {90, 20, 2, 0, 0},   // second page, first line
      {500, 20, 5, 1, 1},  // far below: the last page's last line
  };
  for (const Case& c : cases) {
    // Starting from 9 shows that both flags are written on every call, also when the answer is 0.
    unsigned char outside = 9;
    unsigned char beyond = 9;
    EXPECT_EQ(frames.PointToLine(Point{c.v, c.h}, &outside, &beyond), c.line) << c.v;
    EXPECT_EQ(outside, c.outside) << c.v;
    EXPECT_EQ(beyond, c.beyond) << c.v;
  }
  TXLongRect bounds;
  ASSERT_TRUE(frames.GetLineBounds(3, &bounds));
  EXPECT_EQ(bounds.top, 75 + 10 + 20);
  EXPECT_EQ(bounds.bottom, 75 + 10 + 40);
  EXPECT_FALSE(frames.GetLineBounds(6, &bounds));
}

TEST(TXFrames, SectLinesGroupsLinesOfEqualHeightAndAddsTheBlankBelowTheText) {
  TXMonoFrame frames;
  frames.SetTextBoundsSize({200, 100}, nullptr, 0);
  TXFrameFormatter* formatter = frames.Formatter();
  for (long h : {10, 10, 10, 20, 20, 12})
    formatter->InsertLine({h, h - 2}, nullptr, -1);
  frames.FramesScrolled(0, -15);  // scrolled down by 15: drawing y = absolute y - 15
  TXArray groups(sizeof(TXSectLine), 4);
  long first = -1;
  long count = -1;
  // The rectangle reaches past the text on both sides and comes back cut to its width, 0 to 100.
  Rect rect{0, -20, 150, 300};
  ASSERT_TRUE(frames.SectLines(&rect, 0, &first, &count, &groups));
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.right, 100);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(count, 5);
  ASSERT_EQ(groups.Count(), 4);
  auto group = [&](long i) { return *reinterpret_cast<TXSectLine*>(groups.GetElementPtr(i)); };
  struct Expected {
    long first;
    long count;
    int16_t top;
    int16_t bottom;
  };
  const Expected expected[] = {{1, 2, -5, 5}, {3, 2, 15, 35}, {5, 1, 55, 67}, {6, 0, 67, 150}};
  for (long i = 0; i < 4; ++i) {
    EXPECT_EQ(group(i).firstLine, expected[i].first) << i;
    EXPECT_EQ(group(i).count, expected[i].count) << i;
    EXPECT_EQ(group(i).rect.top, expected[i].top) << i;
    EXPECT_EQ(group(i).rect.bottom, expected[i].bottom) << i;
  }
  // This lies wholly above the text, so no line is met and the result is false.
  Rect nothing{-100, 0, -50, 100};
  EXPECT_FALSE(frames.SectLines(&nothing, 0, &first, &count, &groups));
}

TEST(TXFrames, SectLinesOfANarrowedRectangleRunAcrossTheWholeTextWidth) {
  TXMonoFrame frames;
  frames.SetTextBoundsSize({200, 100}, nullptr, 0);
  TXFrameFormatter* formatter = frames.Formatter();
  for (long h : {10, 10, 10})
    formatter->InsertLine({h, h - 2}, nullptr, -1);
  frames.FramesScrolled(-4, 0);  // scrolled right by 4: drawing x = absolute x - 4
  TXArray groups(sizeof(TXSectLine), 4);
  long first = -1;
  long count = -1;
  // A strip in the middle of the second line, as a small part of the view drawn again leaves it.
  Rect rect{12, 30, 18, 60};
  ASSERT_TRUE(frames.SectLines(&rect, 0, &first, &count, &groups));
  // The caller's rectangle keeps its narrower sides, while the group's rectangle spans the whole
  // text, 0 - 4 to 100 - 4, so the line is placed from its true left edge.
  EXPECT_EQ(rect.left, 30);
  EXPECT_EQ(rect.right, 60);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(count, 1);
  ASSERT_GE(groups.Count(), 1);
  TXSectLine group = *reinterpret_cast<TXSectLine*>(groups.GetElementPtr(0));
  EXPECT_EQ(group.rect.left, -4);
  EXPECT_EQ(group.rect.right, 96);
  EXPECT_EQ(group.rect.top, 10);
  EXPECT_EQ(group.rect.bottom, 20);
}

}  // namespace tx_frames_test
