// The month view: rows and first columns, the day under a point, the selection's rectangles (wrapping
// ranges included) and the overview's compressed time scale as tables; the month chosen for
// selections across two months; and selecting days, ranges and weekday columns with scripted strokes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/GrafPorts.h"
#include "objects/ArraySlots.h"
#include "tests/support/views/PenViewTest.h"
#include "tests/support/views/ViewFunctionsHost.h"
#include "views/classes/MonthView.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"

namespace month_view_test {

constexpr long kAugust2026 = 64473120;    // Saturday 1 August 2026, in minutes
constexpr long kFebruary2026 = 64212480;  // Sunday 1 February 2026
constexpr long kDay = 1440;

Point P(long h, long v) {
  return Point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
}

std::string Text(const Rect& r) {
  return RectText(r);
}

class MonthViewTest : public PenViewTest {
 protected:
  // A month view 140 by 113 at the top left (cells 20 wide), drawn once.
  TMonthView* Month(long minutes, const std::string& slots) {
    std::string source =
        "{viewClass: 80, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 140, bottom: 113}, "
        "selectedDates: [" +
        std::to_string(minutes) + "], " + slots + "}";
    TView* view = Open(source.c_str());
    EXPECT_NE(view, nullptr);
    EXPECT_EQ(view->ClassID(), kMonthViewClass);
    gRootView->Update();
    return static_cast<TMonthView*>(view);
  }
  // The selected dates as days of August 2026.
  static std::string AugustDays(TView* view) {
    RefVar dates(Slot(view, "selectedDates"));
    std::string text;
    for (long k = 0; k < Length(dates); ++k)
      text += (k > 0 ? " " : "") +
              std::to_string((Int(GetArraySlotRef(dates.Get(), k)) - kAugust2026) / kDay + 1);
    return text;
  }

};

TEST_F(MonthViewTest, RowsAndFirstColumnFollowTheMonthAndTheFirstDayOfWeek) {
  struct Case {
    long month;
    long firstDay;
    long column;
    long rows;
  };
  const Case cases[] = {
      {kAugust2026, 0, 6, 6},    // 31 days from the seventh column: 6 + 31 is 37
      {kAugust2026, 6, 0, 5},    // weeks from Saturday
      {kAugust2026, 1, 5, 6},    // 5 + 31 is 36, not below it
      {kFebruary2026, 0, 0, 5},  // 28 days from the first column
      {kFebruary2026, 1, 6, 5},  // 6 + 28 is 34
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.month) + " from " + std::to_string(c.firstDay));
    TMonthView* view = Month(c.month, "firstDayOfWeek: " + std::to_string(c.firstDay));
    EXPECT_EQ(view->FirstColumn(), c.column);
    EXPECT_EQ(view->Rows(), c.rows);
    EXPECT_EQ(view->cellWidth, 20);
    EXPECT_EQ(view->cellHeight, 99 / c.rows);
    view->RemoveView();
  }
}

TEST_F(MonthViewTest, TheFirstDayOfWeekComesFromTheViewThenThePreferenceThenZero) {
  TMonthView* plain = Month(kAugust2026, "");
  EXPECT_EQ(plain->firstDayOfWeek, 0);
  plain->RemoveView();
  Evaluate("vars.userConfiguration.firstDayOfWeek := 3");
  TMonthView* preferred = Month(kAugust2026, "");
  EXPECT_EQ(preferred->firstDayOfWeek, 3);
  preferred->RemoveView();
  TMonthView* own = Month(kAugust2026, "firstDayOfWeek: 2");
  EXPECT_EQ(own->firstDayOfWeek, 2);
}

TEST_F(MonthViewTest, PointToDateClampsToTheGrid) {
  TMonthView* view = Month(kAugust2026, "");  // first column 6, 6 rows of 16
  struct Case {
    long h, v, day;
  };
  const Case cases[] = {
      {1, 13, -5},     // the first cell holds a day of July
      {121, 13, 1},    // 1 August in the seventh column
      {21, 29, 3},     // Monday 3 August
      {500, 500, 36},  // clamped to the last column and row
      {-50, -50, -5},  // clamped to the first
      {139, 112, 36},
  };
  for (const Case& c : cases)
    EXPECT_EQ(view->PointToDate(P(c.h, c.v)), c.day) << c.h << "," << c.v;
}

TEST_F(MonthViewTest, RangesAreOneRectangleOrTwoWhenTheyWrap) {
  TMonthView* view = Month(kAugust2026, "");
  struct Case {
    long a, b;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {3, 3, "21,30,40,46", "0,0,0,0"},
      {3, 5, "21,30,80,46", "0,0,0,0"},        // along a row
      {12, 5, "61,30,80,62", "0,0,0,0"},       // backwards, the same column
      {3, 10, "21,30,40,62", "0,0,0,0"},       // the next row, not left of the start
      {7, 11, "101,30,140,46", "1,46,60,62"},  // Friday to Tuesday: to the row's end, from the next row's
                                               // start
      {11, 7, "101,30,140,46", "1,46,60,62"},
  };
  for (const Case& c : cases) {
    view->UpdateRangeRect(c.a, c.b);
    EXPECT_EQ(Text(view->selection[0]), c.first) << c.a << "-" << c.b;
    EXPECT_EQ(Text(view->selection[1]), c.second) << c.a << "-" << c.b;
  }
}

TEST_F(MonthViewTest, TheOverviewTimeScaleCompressesTheNightInSmallCells) {
  struct Case {
    long t, h, offset;
  };
  const Case cases[] = {
      {540, 18, 3},  // p = 80: 1 early pixel, 16 middle pixels of 45 minutes
      {600, 18, 5},   {0, 18, 0},     {1439, 18, 17},  // 1 + 16 + 299 / 300
      {700, 100, 50},                                  // p = 14: linear
      {300, 40, 5},                                    // p = 36, e = 8: early 52 minutes a pixel
      {420, 40, 8},   {1139, 40, 31},                  // middle 30 minutes a pixel
      {1140, 40, 32}, {1440, 40, 40},                  // late 37 minutes a pixel
      {600, 2, 1},                                     // no middle pixels: its rate divides by zero
      {600, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MonthOverviewOffset(c.t, c.h), c.offset) << c.t << " in " << c.h;
}

TEST_F(MonthViewTest, ASelectionAcrossTwoMonthsShowsTheContextsMonth) {
  // 30 July to 2 August with `month` 8: August is shown, 30 July as day -1.
  TMonthView* view = Month(kAugust2026, "month: 8");
  SetSlot(RefVar(Frame(view)), "selectedDates", RefVar(Evaluate("[64470240, 64471680, 64473120, 64474560]")));
  long d1 = 0;
  long d2 = 0;
  view->ChooseMonth(&d1, &d2);
  EXPECT_EQ(d1, -1);
  EXPECT_EQ(d2, 2);
  EXPECT_EQ(Int(Slot(view, "month")), 8);
  EXPECT_EQ(Int(Slot(view, "year")), 2026);
  // With `month` 7, July is shown and 2 August is day 33.
  SetSlot(RefVar(Frame(view)), "month", RefVar(MAKEINT(7)));
  view->ChooseMonth(&d1, &d2);
  EXPECT_EQ(d1, 30);
  EXPECT_EQ(d2, 33);
  EXPECT_EQ(view->DaysInShownMonth(), 31);
}

TEST_F(MonthViewTest, AnEmptySelectionCannotBeDrawn) {
  TMonthView* view = Month(kAugust2026, "");
  SetSlot(RefVar(Frame(view)), "selectedDates", RefVar(MakeArray(0)));
  ThrownView thrown = CatchView([&] {
    Rect r = view->viewBounds;
    view->RealDraw(r);
  });
  EXPECT_TRUE(thrown.thrown);
}

TEST_F(MonthViewTest, DraggingSelectsRangesBroughtWithinAWeekOfTheAnchor) {
  TMonthView* view = Month(kAugust2026, "monthChangedScript: func() AddArraySlot(vars.trace, 'changed)");
  struct Case {
    std::vector<Point> points;
    const char* days;
  };
  const Case cases[] = {
      {{P(25, 35), P(25, 82)}, "3"},             // the same weekday three weeks later: the anchor alone
      {{P(25, 35), P(65, 82)}, "3 4 5"},         // two columns right, three rows lower
      {{P(105, 35), P(45, 50)}, "7 8 9 10 11"},  // Friday to the next Tuesday
      {{P(65, 50), P(25, 35), P(25, 35)}, "10 11 12"},  // back a row: brought a week nearer
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Click(view, c.points), 1);
    EXPECT_EQ(AugustDays(view), c.days);
  }
  EXPECT_EQ(Trace(), "changed changed changed changed");
}

TEST_F(MonthViewTest, ASingleDayViewSelectsTheDayUnderThePen) {
  TMonthView* view = Month(kAugust2026, "singleDay: true");
  EXPECT_EQ(Click(view, {P(25, 35), P(45, 50), P(65, 50)}), 1);
  EXPECT_EQ(AugustDays(view), "12");
}

TEST_F(MonthViewTest, ATapOnAWeekdayLetterSelectsItsColumn) {
  TMonthView* view = Month(kAugust2026, "labelFont: 10240");
  EXPECT_EQ(Click(view, {P(25, 5)}), 1);  // the Monday letter
  RefVar dates(Slot(view, "selectedDates"));
  ASSERT_EQ(Length(dates), 29);  // 3 to 31 August
  EXPECT_EQ(Int(GetArraySlotRef(dates.Get(), 0)), kAugust2026 + 2 * kDay);
  EXPECT_EQ(Int(GetArraySlotRef(dates.Get(), 28)), kAugust2026 + 30 * kDay);
  EXPECT_EQ(Text(view->selection[0]), "21,30,40,110");
  // Saturday's column has only five days: 1 to 29.
  EXPECT_EQ(Click(view, {P(125, 5)}), 1);
  EXPECT_EQ(AugustDays(view).substr(0, 4), "1 2 ");
  RefVar saturdays(Slot(view, "selectedDates"));
  EXPECT_EQ(Length(saturdays), 29);
  // Without a label font the letters are not there to tap.
  TMonthView* bare = Month(kAugust2026, "");
  Click(bare, {P(25, 5)});
  EXPECT_EQ(Length(RefVar(Slot(bare, "selectedDates"))), 1);
}

TEST_F(MonthViewTest, AnOverviewWhoseQueriesFailDrawsItsDays) {
  // Values that are no soups: the month's query fails, then each day's.
  TMonthView* view = Month(kAugust2026,
                           "meetingoverview: true, MeetingSoup: 'none, RepeatSoup: 'none, notes: 'none, "
                           "RepeatNotes: nil");
  EXPECT_TRUE(view->meetingOverview);
  EXPECT_EQ(view->cellHeight, 16);
  ThrownView thrown = CatchView([&] {
    Rect r = view->viewBounds;
    view->RealDraw(r);
  });
  EXPECT_FALSE(thrown.thrown);
}

TEST_F(MonthViewTest, AViewNeverDrawnTakesNoClicks) {
  TView* view = Open(
      "{viewClass: 80, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 140, bottom: 113}, "
      "selectedDates: [64473120]}");
  EXPECT_EQ(static_cast<TMonthView*>(view)->cellHeight, 0);
  EXPECT_FALSE(static_cast<TMonthView*>(view)->HandleClick(nullptr));
}

}  // namespace month_view_test
