// The calendar's day column: quarter-hour snapping and the position and time mappings as tables, the
// script functions on a view 144 high, the hour grid's lines (a row every slot, rows + 1 lines, the
// day columns' separators, a zero slot height), the hour and date label texts, and the date labels'
// refusals.
#include <gtest/gtest.h>

#include <string>

#include "graphics/GrafPorts.h"
#include "graphics/Shapes.h"
#include "interpreter/Locale.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ROMConstants.h"
#include "tests/support/views/ViewFunctionsHost.h"
#include "views/core/MeetingGrid.h"

namespace meeting_grid_test {

std::string Text(const UniChar* text) {
  std::string result;
  for (; *text != 0; ++text)
    result += static_cast<char>(*text);
  return result;
}

class MeetingGridTest : public ViewFunctionsHostTest {
 protected:
  // The ROM's locales in the script globals, as the program's start-up installs them: hour labels and
  // dates take their forms from the current locale.
  void SetUp() override {
    ViewFunctionsHostTest::SetUp();
    RefVar wannabes(Rglobalheapvarwannabes);
    RefVar international(IsFrame(wannabes.Get()) ? GetFrameSlotRef(wannabes.Get(), Intern("international"))
                                                 : NILREF);
    ASSERT_TRUE(IsFrame(international.Get()));
    international = Clone(international);
    SetSlot(RefVar(gVarFrame), "international", international);
    ASSERT_TRUE(CacheLocaleAttributes());
  }
  void TearDown() override {
    DisposeLocaleCache();
    ViewFunctionsHostTest::TearDown();
  }
  // A view known to scripts as `vars.v`, with a method that draws its grid.
  TView* View(long left, long top, long width, long height, const std::string& slots = "") {
    TView* view =
        Open(("{viewClass: 74, viewFlags: 1, viewBounds: {left: " + std::to_string(left) +
              ", top: " + std::to_string(top) + ", right: " + std::to_string(left + width) +
              ", bottom: " + std::to_string(top + height) +
              "}, Grid: func(s) DrawMeetingGrid(s), Labels: func(b, d) DrawDateLabels(b, d)" + slots + "}")
                 .c_str());
    SetSlot(RefVar(gVarFrame), "v", RefVar(Frame(view)));
    return view;
  }
  // The rows of the screen that hold a set pixel between two columns.
  static std::string InkedRows(long top, long bottom, long left, long right) {
    std::string rows;
    for (long v = top; v < bottom; ++v)
      for (long h = left; h < right; ++h)
        if (GetPixel(&gfxGlobals.screenBits, h, v) != 0) {
          rows += (rows.empty() ? "" : " ") + std::to_string(v);
          break;
        }
    return rows;
  }
  static void ClearScreen() {
    Rect all = R(0, 0, kScreenWidth, kScreenHeight);
    EraseRect(&all);
  }
};

TEST(MeetingGridMathTest, QuarterHoursAndTheMappings) {
  const int64_t snaps[][2] = {{0, 0},     {6, 0},     {7, 15}, {21, 15}, {22, 30},
                              {600, 600}, {607, 615}, {-7, 0}, {-8, 0},  {-23, -15}};
  for (const auto& s : snaps)
    EXPECT_EQ(Snap15(s[0]), s[1]) << s[0];
  EXPECT_EQ(TimeToPosition(610, 2, 480, 1), 270);
  EXPECT_EQ(TimeToPosition(610, 2, 480, 0), 0);
  EXPECT_EQ(TimeToPosition(600, 144, 0, 1440), 60);
  EXPECT_EQ(PositionToTime(61, 144, 0, 1440), 615);
  EXPECT_EQ(PositionToTime(60, 144, 0, 1440), 600);
  EXPECT_EQ(PositionToTime(500, 0, 480, 2), 480);  // no divisor: the start time
}

TEST_F(MeetingGridTest, PositionsAndTimesOfAViewADayHigh) {
  View(0, 20, 50, 144);
  const char* cases[][2] = {
      {"TimeToPosition(vars.v, 600)", "60"},   {"TimeToPosition(vars.v, 606)", "60"},
      {"TimeToPosition(vars.v, 607)", "61"},   {"PositionToTime(vars.v, 60)", "600"},
      {"PositionToTime(vars.v, 61)", "615"},   {"PositionToTime(vars.v, 0)", "0"},
      {"TimeToPosition(vars.v, 1440)", "144"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Int(Evaluate(c[0])), std::stol(c[1])) << c[0];
  // A view without height stands for no minutes.
  View(0, 20, 50, 0);
  EXPECT_EQ(Int(Evaluate("PositionToTime(vars.v, 60)")), 0);
  EXPECT_EQ(CatchView([] { Evaluate("PositionToTime(vars.v, 'top)"); }).code, -48406);
  EXPECT_EQ(CatchView([] { Evaluate("TimeToPosition(vars.v, nil)"); }).code, -48406);
  EXPECT_EQ(CatchView([] { Evaluate("TimeToPosition({}, 600)"); }).message, "nil view");
}

TEST_F(MeetingGridTest, AGridOfTenPixelRowsDrawsElevenLines) {
  View(20, 40, 100, 100);
  ClearScreen();
  Evaluate("vars.v:Grid(10)");
  // Lines at top + 9, top + 19, ..., the last one (top + 109) below the view; the label column is
  // empty without an hour font.
  EXPECT_EQ(InkedRows(0, kScreenHeight, 38, 120), "49 59 69 79 89 99 109 119 129 139 149");
  EXPECT_EQ(InkedRows(0, kScreenHeight, 0, 38), "");
  // Hour lines (even indexes) are light gray, half-hour lines gray.
  auto inked = [](long v) {
    long n = 0;
    for (long h = 38; h < 120; ++h)
      n += GetPixel(&gfxGlobals.screenBits, h, v) != 0 ? 1 : 0;
    return n;
  };
  long hourInk = inked(49);
  long halfInk = inked(59);
  EXPECT_GT(halfInk, hourInk);
  // A zero slot height draws one line just above the view.
  ClearScreen();
  Evaluate("vars.v:Grid(0)");
  EXPECT_EQ(InkedRows(0, kScreenHeight, 38, 120), "39");
  EXPECT_EQ(CatchView([] { Evaluate("vars.v:Grid('x)"); }).code, -48406);
  EXPECT_EQ(CatchView([] { Evaluate("DrawMeetingGrid(10)"); }).message, "nil view");
}

TEST_F(MeetingGridTest, DayColumnsAreSeparatedAndHoursLabelled) {
  View(20, 40, 100, 100,
       ", HourFont: 9216, viewChildren: [{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: "
       "50, "
       "bottom: 100}}, {viewClass: 74, viewFlags: 1, viewBounds: {left: 50, top: 0, right: 100, bottom: "
       "100}}]");
  ClearScreen();
  Evaluate("vars.v:Grid(20)");
  // The second column's left edge, from its top to its bottom.
  long column = 0;
  for (long v = 40; v <= 140; ++v)
    column += GetPixel(&gfxGlobals.screenBits, 70, v) != 0 ? 1 : 0;
  EXPECT_EQ(column, 101);
  // Labels stand left of the lines on the hour lines (even indexes) only: the lines at 59, 99 and 139
  // carry hours 0, 1 and 2 (baselines 2 above them); the first line also carries its suffix below it.
  EXPECT_NE(InkedRows(48, 58, 19, 38), "") << "hour 0";
  EXPECT_NE(InkedRows(59, 67, 19, 38), "") << "the first line's suffix";
  EXPECT_EQ(InkedRows(68, 86, 19, 38), "") << "the half-hour line at 79 carries no label";
  EXPECT_NE(InkedRows(88, 98, 19, 38), "") << "hour 1";
  EXPECT_EQ(InkedRows(99, 126, 19, 38), "") << "no suffix on hour 1";
}

TEST_F(MeetingGridTest, HourAndDateLabelTexts) {
  UniChar text[kDateLabelLength + 1];
  HourLabel(0, false, text);
  std::string midnight = Text(text);
  HourLabel(26, false, text);
  EXPECT_EQ(Text(text), "1");
  HourLabel(48 + 26, false, text);  // past midnight the hours wrap
  EXPECT_EQ(Text(text), "1");
  HourLabel(24, true, text);
  std::string noonSuffix = Text(text);
  HourLabel(2, true, text);
  EXPECT_NE(Text(text), noonSuffix);
  EXPECT_FALSE(midnight.empty());
  // 1904-01-01 was a Friday; the weekday form is short, a long date names the weekday and the month.
  DateLabel(0, EDateLabel::kWeekday, 0, text);
  std::string friday = Text(text);
  DateLabel(1440, EDateLabel::kWeekday, 0, text);
  EXPECT_NE(Text(text), friday);
  EXPECT_LE(friday.size(), 4u);
  DateLabel(0, EDateLabel::kShortDate, 0, text);
  std::string shortDate = Text(text);
  EXPECT_NE(shortDate.find('1'), std::string::npos);
  DateLabel(0, EDateLabel::kLongDate, 5330, text);
  std::string longDate = Text(text);
  EXPECT_NE(longDate, shortDate);
  EXPECT_NE(longDate.find("Jan"), std::string::npos) << longDate;
  EXPECT_NE(longDate.find("Fri"), std::string::npos) << longDate;
}

TEST_F(MeetingGridTest, DateLabelsNeedTwoDatesAndARectangle) {
  View(20, 40, 100, 100, ", labelFont: 9216, dayStrSpec: 0");
  ClearScreen();
  Evaluate("vars.v:Labels({left: 20, top: 40, right: 120, bottom: 140}, [0])");
  EXPECT_EQ(InkedRows(0, kScreenHeight, 0, kScreenWidth), "");
  Evaluate("vars.v:Labels({left: 20, top: 40, right: 120, bottom: 140}, [0, 1440])");
  // Drawn below the rectangle, their baseline 10 pixels under it.
  std::string rows = InkedRows(0, kScreenHeight, 0, kScreenWidth);
  ASSERT_FALSE(rows.empty());
  EXPECT_GE(std::stol(rows), 140);
  EXPECT_EQ(CatchView([] { Evaluate("vars.v:Labels('nowhere, [0, 1440])"); }).message, "bad bounds frame");
  EXPECT_EQ(
      CatchView([] { Evaluate("vars.v:Labels({left: 0, top: 0, right: 9, bottom: 9}, [0, 'x])"); }).code,
      -48406);
  View(20, 40, 100, 100, ", labelFont: 9216");
  EXPECT_EQ(
      CatchView([] { Evaluate("vars.v:Labels({left: 0, top: 0, right: 9, bottom: 9}, [0, 60])"); }).code,
      -48406);
}

}  // namespace meeting_grid_test
