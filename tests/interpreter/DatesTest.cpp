// `TDate`'s calendar: conversions from clock values, counts back, month lengths, ordinal days, month
// steps, clean-up, frames and week numbers. Every day from 1904 to 2099 is checked against python3's
// calendar, and every week number against date(1).
#include "interpreter/Dates.h"

#include <unistd.h>
#include <sstream>
#include <vector>

#include "objects/ObjectExceptions.h"
#include "tests/interpreter/LocaleTestSupport.h"

namespace dates_test {
namespace {

constexpr long kMinutesPerDay = 1440;
constexpr long kDaysTo2100 = 71589;             // 1904-01-01 to 2100-01-01
constexpr long kUnixEpochSeconds = 2082844800;  // 1904-01-01 to 1970-01-01

class DatesTest : public LocaleTest {
 protected:
  // A bundle whose `weekNumberType` is the given value, made current.
  void UseWeekNumberType(long type) {
    RefVar bundle(MakeCLocaleBundle());
    SetInt(bundle, "weekNumberType", type);
    // A failed assertion here returns only from this helper; the calling test goes on with
    // whatever locale is current.
    ASSERT_TRUE(UseOnlyLocale(bundle));
  }
};

TEST_F(DatesTest, ClockValuesGiveTheirFields) {
  EXPECT_EQ(ShowDate(TDate(0)), "1904-1-1 0:0:0 w5");
  EXPECT_EQ(ShowDate(TDate(1461 * kMinutesPerDay)), "1908-1-1 0:0:0 w3");
  // 84960 is 59 * 1440, and day 59 counted from 0 is 29 February, after 31 days of January and 28
  // of February. The next check adds a day, an hour and a minute to it.
  EXPECT_EQ(ShowDate(TDate(84960)), "1904-2-29 0:0:0 w1");
  EXPECT_EQ(ShowDate(TDate(84960 + kMinutesPerDay + 61)), "1904-3-1 1:1:0 w2");
  TDate seconds;
  seconds.InitWithSeconds(86400 + 3600 + 61);
  EXPECT_EQ(ShowDate(seconds), "1904-1-2 1:1:1 w6");
  EXPECT_EQ(seconds.TotalSeconds(), 86400 + 3600 + 61);
  // The seconds of 2040 and later wrap to negative 32-bit values.
  TDate late = DateFields(2040, 1, 1);
  // 49674 days * 86400 = 4291833600, which read as a signed 32-bit value is -3133696. The product
  // is taken unsigned, since signed overflow would be undefined.
  EXPECT_EQ(late.TotalSeconds(), static_cast<int32_t>(static_cast<uint32_t>(late.TotalDays()) * 86400u));
  EXPECT_LT(late.TotalSeconds(), 0);
}

TEST_F(DatesTest, MonthLengthsOrdinalDaysAndValidity) {
  EXPECT_EQ(DateFields(2000, 2, 1).DaysInMonth(), 29);
  EXPECT_EQ(DateFields(1900, 2, 1).DaysInMonth(), 28);
  EXPECT_EQ(DateFields(2100, 2, 1).DaysInMonth(), 28);
  EXPECT_EQ(DateFields(2920, 2, 1).DaysInMonth(), 29);
  // A year of -1 stands for no year and counts as a leap year, so 29 February can exist without
  // one.
  EXPECT_EQ(DateFields(-1, 2, 1).DaysInMonth(), 29);
  EXPECT_EQ(DateFields(2001, 13, 1).DaysInMonth(), 0);
  EXPECT_EQ(DateFields(2001, 3, 1).DaysInYear(), 60);
  EXPECT_EQ(DateFields(2920, 3, 1).DaysInYear(), 61);
  EXPECT_EQ(DateFields(2001, 0, 9).DaysInYear(), 9);
  EXPECT_FALSE(DateFields(2001, 2, 29).IsValidDate());
  EXPECT_TRUE(DateFields(2001, 0, 0).IsValidDate());
  EXPECT_FALSE(DateFields(2001, -1, 1).IsValidDate());
  EXPECT_FALSE(DateFields(2001, 1, -1).IsValidDate());
}

TEST_F(DatesTest, TheMinuteConversionsCount2100AsALeapYear) {
  // Two rules meet here: the conversion from minutes takes 2100 as a leap year, so its day 59
  // counted from 0 is 29 February, while `DaysInMonth` keeps the century rule and says 28.
  TDate february29(static_cast<unsigned long>((kDaysTo2100 + 59) * kMinutesPerDay));
  EXPECT_EQ(ShowDate(february29), "2100-2-29 0:0:0 w1");
  EXPECT_EQ(february29.DaysInMonth(), 28);
  // From 2100-03-01 on the conversions run a day behind the calendar.
  TDate march1 = DateFields(2100, 3, 1);
  EXPECT_EQ(march1.TotalDays(), kDaysTo2100 + 60);
}

TEST_F(DatesTest, CleanUpCarriesOverAndDropsTheSeconds) {
  // Hour 24 carries through day, month and year to 1 January 2000, and the 30 seconds become 0.
  TDate d = DateFields(1999, 12, 31, 24, 0, 30);
  d.CleanUpFields();
  EXPECT_EQ(ShowDate(d), "2000-1-1 0:0:0 w6");
  TDate january = DateFields(2005, 1, 32);
  january.CleanUpFields();
  EXPECT_EQ(ShowDate(january), "2005-2-1 0:0:0 w2");
  EXPECT_TRUE(DateFields(2005, 1, 2) > DateFields(2005, 1, 1, 23, 59));
  EXPECT_TRUE(DateFields(2005, 1, 1, 1, 1, 1) == DateFields(2005, 1, 1, 1, 1, 1));
  EXPECT_FALSE(DateFields(2005, 1, 1, 1, 1, 1) == DateFields(2005, 1, 1, 1, 1, 2));
}

TEST_F(DatesTest, IncrementMonthClampsTheDayAndStopsAtTheEnds) {
  // The day is cut to the length of the month reached: 2004-11-30 plus 3 is February 2005, so day
  // 28. A step that would leave the years 1904 to 2920 changes nothing.
  struct Case {
    TDate start;
    long delta;
    const char* expected;
  } cases[] = {
      {DateFields(2001, 1, 31), 1, "2001-2-28"},   {DateFields(1904, 1, 15), -1, "1904-1-15"},
      {DateFields(2005, 3, 10), -13, "2004-2-10"}, {DateFields(2920, 12, 10), 1, "2920-12-10"},
      {DateFields(2920, 3, 31), -1, "2920-2-29"},  {DateFields(2004, 11, 30), 3, "2005-2-28"},
  };
  for (Case& c : cases) {
    c.start.IncrementMonth(c.delta);
    // The expected text is compared with the space that follows the date, so an expected day of 2
    // could not match a day of 28. The time and weekday after it are left out.
    EXPECT_EQ(ShowDate(c.start).substr(0, std::strlen(c.expected) + 1), std::string(c.expected) + " ")
        << c.expected;
  }
}

TEST_F(DatesTest, DateFramesBothWays) {
  // A date without a year goes into its frame with the year 2920, the last one `IncrementMonth`
  // reaches.
  TDate d = DateFields(-1, 6, 15, 10, 30);
  RefVar frame(ToObject(d));
  EXPECT_EQ(LocaleFrameSlot(frame, "year"), MAKEINT(2920));
  EXPECT_EQ(LocaleFrameSlot(frame, "Date"), MAKEINT(15));
  EXPECT_EQ(LocaleFrameSlot(frame, "daysInMonth"), MAKEINT(30));

  RefVar partial(AllocateFrame());
  SetInt(partial, "year", 2005);
  SetInt(partial, "month", 2);
  SetInt(partial, "date", 30);  // symbols compare without case: this is `Date`
  SetString(partial, "hour", "ten");
  TDate raw;
  raw.InitWithDateFrame(partial, false);
  // Without clean-up the fields stay as given, even 30 February. Those that are absent or not
  // integers, like the hour here, read as -1.
  EXPECT_EQ(ShowDate(raw), "2005-2-30 -1:-1:-1 w0");
  TDate clean;
  clean.InitWithDateFrame(partial, true);
  // Clean-up carries 30 February 2005 over to 2 March and turns the -1 times into 0.
  EXPECT_EQ(ShowDate(clean), "2005-3-2 0:0:0 w3");
  TDate untouched = DateFields(2001, 1, 1);
  untouched.InitWithDateFrame(gNoRef, true);
  EXPECT_EQ(untouched.year, 2001);
  RefVar number(MAKEINT(3));
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { untouched.InitWithDateFrame(number, true); });
  ASSERT_NE(caught, nullptr);
  EXPECT_EQ(FramesException(caught), kFramesErrNotAFrame);
}

TEST_F(DatesTest, WeekNumbersAtTheYearsEdges) {
  TDate newYear2005 = DateFields(2005, 1, 1);
  EXPECT_EQ(WeekNumCalc(newYear2005.TotalMinutes(), 1), 1);
  UseWeekNumberType(1);
  // 1 January 2005 is a Saturday, so its ISO week began on Monday 27 December and is week 53 of
  // 2004.
  EXPECT_EQ(WeekNumCalc(newYear2005.TotalMinutes(), 1), 53);
  // The first days of 1904 belong to the last week of 1903.
  for (long day = 0; day < 3; ++day)
    EXPECT_EQ(WeekNumCalc(day * kMinutesPerDay, 1), 53) << day;
  // 1904 began on a Friday, so days 0 to 2 run to Sunday and day 3, a Monday, opens week 1.
  EXPECT_EQ(WeekNumCalc(3 * kMinutesPerDay, 1), 1);
}

// Every day from 1904-01-01 to 2099-12-31: fields, day of the week, month length, ordinal day and the
// count of days, as python3's datetime has them.
TEST_F(DatesTest, EveryDayAgreesWithPython) {
  // The program goes to the shell in double quotes, so it may use only single quotes itself.
  // (weekday() + 1) % 7 turns Python's Monday 0 into Sunday 0, as `dayOfWeek` counts.
  std::string program =
      "import datetime, calendar\n"
      "d = datetime.date(1904, 1, 1)\n"
      "end = datetime.date(2100, 1, 1)\n"
      "out = []\n"
      "while d < end:\n"
      "    out.append('%d %d %d %d %d %d %d' % (d.year, d.month, d.day, (d.weekday() + 1) % 7,\n"
      "               calendar.monthrange(d.year, d.month)[1], d.timetuple().tm_yday,\n"
      "               (d - datetime.date(1904, 1, 1)).days))\n"
      "    d += datetime.timedelta(days=1)\n"
      "print('\\n'.join(out))\n";
  std::string theirs = RunPeer("python3 -c \"" + program + "\"");
  std::istringstream lines(theirs);
  std::string line;
  long day = 0;
  long mismatches = 0;
  while (std::getline(lines, line)) {
    TDate d(static_cast<unsigned long>(day * kMinutesPerDay));
    char ours[96];
    std::snprintf(ours, sizeof ours, "%lld %lld %lld %lld %ld %ld %ld", static_cast<long long>(d.year),
                  static_cast<long long>(d.month), static_cast<long long>(d.date),
                  static_cast<long long>(d.dayOfWeek), d.DaysInMonth(), d.DaysInYear(), d.TotalDays());
    if (line != ours && ++mismatches <= 5)
      ADD_FAILURE() << "day " << day << ": python " << line << ", ours " << ours;
    ++day;
  }
  // Catches a peer that printed nothing or stopped early, which would leave no mismatch to count.
  EXPECT_EQ(day, kDaysTo2100);
  EXPECT_EQ(mismatches, 0);
}

// With `weekNumberType` 1 and Monday first, the ISO week (%V); with another type and Sunday first, %U
// plus 1 unless 1 January is a Sunday.
TEST_F(DatesTest, EveryWeekNumberAgreesWithDate) {
  std::string path = ::testing::TempDir() + "week-peer-" + std::to_string(getpid()) + ".txt";
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  // The added 43200 seconds make it noon of each day, the same moment as the + 720 minutes in the
  // loops below.
  for (long day = 0; day < kDaysTo2100; ++day)
    std::fprintf(file, "@%ld\n", day * 86400 - kUnixEpochSeconds + 43200);
  std::fclose(file);
  std::string theirs = RunPeer("TZ=UTC date -f " + path + " '+%V %U %w %j'");
  std::remove(path.c_str());

  std::vector<long> iso;
  std::vector<long> sunday;
  std::istringstream lines(theirs);
  long v = 0;
  long u = 0;
  long weekday = 0;
  long yearDay = 0;
  while (lines >> v >> u >> weekday >> yearDay) {
    iso.push_back(v);
    // %U counts the first Sunday as the start of week 1; on 1 January weekday - (yearDay - 1) mod 7 = 0
    // tells whether the year began on a Sunday.
    bool beganOnSunday = ((weekday - (yearDay - 1)) % 7 + 7) % 7 == 0;
    // In 2005, which began on a Saturday, 1 January has %U 0 and is expected as 1; in a year that
    // begins on a Sunday %U is already 1 there.
    sunday.push_back(beganOnSunday ? u : u + 1);
  }
  // The loops below index both vectors by day, so a short list must stop the test here.
  ASSERT_EQ(static_cast<long>(iso.size()), kDaysTo2100);

  // Both passes add to this one count, so the second's limit of 10 messages includes the first's
  // mismatches.
  long mismatches = 0;
  UseWeekNumberType(1);
  for (long day = 0; day < kDaysTo2100; ++day) {
    long ours = WeekNumCalc(day * kMinutesPerDay + 720, 1);
    if (ours != iso[day] && ++mismatches <= 5) ADD_FAILURE() << "ISO week of day " << day << ": " << ours;
  }
  UseWeekNumberType(0);
  for (long day = 0; day < kDaysTo2100; ++day) {
    long ours = WeekNumCalc(day * kMinutesPerDay + 720, 0);
    if (ours != sunday[day] && ++mismatches <= 10)
      ADD_FAILURE() << "Sunday week of day " << day << ": " << ours;
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace

}  // namespace dates_test
