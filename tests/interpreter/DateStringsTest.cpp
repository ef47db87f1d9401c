// Date and time strings: the forms of the elements and their fallbacks, the delimiter rule of long
// dates, the 12- and 24-hour rules of times, bounding by max, and agreement with date(1) for the C
// locale's names at random times.
#include "interpreter/Dates.h"

#include <unistd.h>
#include <random>
#include <sstream>
#include <vector>

#include "objects/ObjectExceptions.h"
#include "tests/interpreter/LocaleTestSupport.h"

namespace date_strings_test {
namespace {

constexpr long kMinutesPerDay = 1440;
constexpr long kUnixEpochSeconds = 2082844800;  // 1904-01-01 to 1970-01-01

// Groups of a string spec: element | form << 3, lowest first.
constexpr unsigned long Spec(std::initializer_list<unsigned long> groups) {
  // Each group takes six bits, the element in the low three and the form in the next three.
  // Spec({3 | 2 << 3, 1}) is 19 + (1 << 6) = 83. Groups are not masked, so one above 63 would run
  // into its neighbour.
  unsigned long spec = 0;
  unsigned long shift = 0;
  for (unsigned long g : groups) {
    spec |= g << shift;
    shift += 6;
  }
  return spec;
}

class DateStringsTest : public LocaleTest {
 protected:
  void SetUp() override {
    LocaleTest::SetUp();
    RefVar bundle(MakeCLocaleBundle());
    ASSERT_TRUE(UseOnlyLocale(bundle));
  }
  static TDate At(int64_t year, int64_t month, int64_t date, int64_t hour = 0, int64_t minute = 0) {
    TDate d = DateFields(year, month, date, hour, minute);
    // Clean-up works out the day of the week, which long dates print. A yearless date skips it, so
    // a test that wants a weekday for one sets `dayOfWeek` itself.
    if (year < kYearlessYear) d.CleanUpFields();
    return d;
  }
  Ref Format(const char* name) {
    RefVar bundle(GetCurrentLocale());
    // The tests write into the frame this returns, and the next string formatted shows the change.
    return LocaleFrameSlot(bundle, name);
  }
  std::string Long(TDate d, unsigned long spec, unsigned long max = 80) {
    UniChar out[256];
    d.LongDateString(spec, out, max);
    return Narrow(out);
  }
  std::string Short(TDate d, unsigned long spec, unsigned long max = 80) {
    UniChar out[256];
    d.ShortDateString(spec, out, max);
    return Narrow(out);
  }
  std::string Time(TDate d, unsigned long spec, unsigned long max = 80) {
    UniChar out[256];
    d.TimeString(spec, out, max);
    return Narrow(out);
  }
  std::string Element(TDate d, unsigned long element, unsigned long form, bool isLong = true) {
    UniChar out[64];
    d.DateElementString(element, form, out, 31, isLong);
    return Narrow(out);
  }
};

TEST_F(DateStringsTest, ElementsInTheirForms) {
  TDate d = At(2005, 3, 7);  // a Monday
  // Form 7 of the weekday falls back to the full name, while form 6 of the month and element 5
  // give nothing. `isLong` picks the long or short rules: the year is 2005 in one and 05 in the
  // other.
  struct Case {
    unsigned long element;
    unsigned long form;
    bool isLong;
    const char* expected;
  } cases[] = {
      {1, 0, true, "7"},    {2, 1, true, "Monday"}, {2, 2, true, "Mon"},   {2, 3, true, "Mon"},
      {2, 4, true, "Mon"},  {2, 7, true, "Monday"}, {3, 1, true, "March"}, {3, 2, true, "Mar"},
      {3, 3, true, "Mar"},  {3, 4, true, "Mar"},    {3, 5, true, "3"},     {3, 6, true, ""},
      {4, 0, true, "2005"}, {4, 0, false, "05"},    {5, 0, true, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Element(d, c.element, c.form, c.isLong), c.expected) << c.element << "/" << c.form;

  RefVar longFormat(Format("longDateFormat"));
  // In these slots 0 turns the leading zero on. The month's number takes its zero from the short
  // format but its suffix from the long one, hence "03!" below.
  SetInt(longFormat, "dayLeadingZ", 0);
  SetString(longFormat, "longDaySuffix", ".");
  SetString(longFormat, "longMonthSuffix", "!");
  RefVar shortFormat(Format("shortDateFormat"));
  SetInt(shortFormat, "monthLeadingZ", 0);
  EXPECT_EQ(Element(d, 1, 0), "07.");
  EXPECT_EQ(Element(d, 3, 5), "03!");
  EXPECT_EQ(Element(d, 3, 0), "!");
  TDate early = At(2005, 1, 1);
  early.year = 5;
  EXPECT_EQ(Element(early, 4, 0, false), "5");  // a one-digit year keeps its digit
}

TEST_F(DateStringsTest, LongDatesFollowTheOrderAndItsDelimiters) {
  TDate d = At(2005, 3, 7);
  EXPECT_EQ(Long(d, 0), "Monday, March 7, 2005");
  // The last element shown has no delimiter unless it is the order's last group.
  EXPECT_EQ(Long(d, Spec({3 | 2 << 3, 1})), "Mar 7");
  EXPECT_EQ(Long(d, Spec({2 | 2 << 3, 3})), "Mon, March");
  EXPECT_EQ(Long(d, Spec({4})), "2005");
  // Five strings for four elements: one before the first, three between them and one after the
  // last.
  RefVar lastDelimiters(Strings({"<", ", ", " ", ", ", ">"}));
  RefVar longFormatForDelimiters(Format("longDateFormat"));
  Set(longFormatForDelimiters, "longDateDelim", lastDelimiters);
  // The spec only picks elements; the locale's order places them. So the day comes before the year
  // though the spec names it second, and ">" follows because the year is the order's last group.
  EXPECT_EQ(Long(d, Spec({4, 1})), "<7, 2005>");
  // A birthday: no year, and no delimiter after the element before it.
  TDate birthday = At(kYearlessYear, 3, 7);
  birthday.dayOfWeek = 1;
  EXPECT_EQ(Long(birthday, 0), "<Monday, March 7");
  RefVar longFormat(Format("longDateFormat"));
  SetString(longFormat, "longDateOrder", "x");
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { Long(d, 0); });
  ASSERT_NE(caught, nullptr);
  EXPECT_EQ(FramesException(caught), kFramesErrNotAnInteger);
}

TEST_F(DateStringsTest, ShortDatesAndTheirYears) {
  TDate d = At(2005, 3, 7);
  EXPECT_EQ(Short(d, 0), "3/7/05");
  RefVar shortFormat(Format("shortDateFormat"));
  SetInt(shortFormat, "yearLeading", 0);
  EXPECT_EQ(Short(d, 0), "3/7/2005");
  EXPECT_EQ(Short(d, Spec({3, 1})), "3/7");
  EXPECT_EQ(Short(At(kYearlessYear, 3, 7), 0), "3/7");
  // A day-of-week group in the order prints the long name.
  SetInt(shortFormat, "shortDateOrder", Spec({2, 3, 1}));
  // Spec 0 shows what the order holds, and the order now names no year.
  EXPECT_EQ(Short(d, 0), "Monday/3/7");
}

TEST_F(DateStringsTest, TwelveAndTwentyFourHourTimes) {
  RefVar timeFormat(Format("timeformat"));
  EXPECT_EQ(Time(At(2005, 1, 1, 12, 30), 0), "12:30:00 PM");
  EXPECT_EQ(Time(At(2005, 1, 1, 0, 5), Spec({1, 2, 4})), "12:05 AM");
  EXPECT_EQ(Time(At(2005, 1, 1, 21, 5), Spec({1, 2, 4})), "09:05 PM");
  // With `noonForm` 0 the noon hour prints as 0, padded to 00 until `hourLeadingZ` becomes 1.
  // Further down, `midNightForm` 2 prints hour 0 as 24, even before the cycle is switched.
  SetInt(timeFormat, "noonForm", 0);
  EXPECT_EQ(Time(At(2005, 1, 1, 12, 30), Spec({1, 2})), "00:30");
  SetInt(timeFormat, "hourLeadingZ", 1);
  EXPECT_EQ(Time(At(2005, 1, 1, 12, 30), Spec({1, 2})), "0:30");
  SetInt(timeFormat, "midNightForm", 2);
  EXPECT_EQ(Time(At(2005, 1, 1, 0, 15), Spec({1, 2})), "24:15");
  SetInt(timeFormat, "timeCycle", 0);
  SetString(timeFormat, "suffixStr", " h");
  // The spec asks for group 4, but the 24-hour cycle prints no AM or PM; group 5 adds the suffix.
  EXPECT_EQ(Time(At(2005, 1, 1, 21, 5), Spec({1, 2, 4, 5})), "21:05 h");
  EXPECT_EQ(Time(At(2005, 1, 1, 21, 5), Spec({2})), "05");
  SetString(timeFormat, "timeCycle", "12");
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { Time(At(2005, 1, 1), 0); });
  ASSERT_NE(caught, nullptr);
  EXPECT_EQ(FramesException(caught), kFramesErrNotAnInteger);
}

TEST_F(DateStringsTest, TimeFramesShowOnlyTheFieldsTheyHave) {
  RefVar frame(AllocateFrame());
  SetInt(frame, "hour", 14);
  UniChar out[64];
  TimeFrameString(frame, 0, out, 63, gNoRef);
  EXPECT_EQ(Narrow(out), "02 PM");
  SetInt(frame, "minute", 7);
  TimeFrameString(frame, 0, out, 63, gNoRef);
  EXPECT_EQ(Narrow(out), "02:07 PM");
}

TEST_F(DateStringsTest, TheWholeResultIsBoundedByMax) {
  RefVar longFormat(Format("longDateFormat"));
  // Each delimiter is longer than the largest `max`, so every result must be cut to exactly `max`
  // characters: at 100 the time is "10" and 98 of the 200 signs.
  std::string wide(200, '=');
  RefVar delimiters(Strings({wide.c_str(), wide.c_str(), wide.c_str(), wide.c_str(), wide.c_str()}));
  Set(longFormat, "longDateDelim", delimiters);
  RefVar timeFormat(Format("timeformat"));
  SetString(timeFormat, "timeSepStr1", wide.c_str());
  TDate d = At(2005, 3, 7, 10, 4);
  for (unsigned long max : {0ul, 1ul, 10ul, 40ul, 100ul}) {
    // Room for `max` characters, the terminator and one guard unit. The guard at max + 1 must
    // still be 0xFFFF after both calls, or a write went past the terminator.
    std::vector<UniChar> out(max + 2, 0xFFFF);
    d.LongDateString(0, out.data(), max);
    EXPECT_EQ(Ustrlen(out.data()), static_cast<long>(max));
    EXPECT_EQ(out[max + 1], 0xFFFF);
    d.TimeString(0, out.data(), max);
    EXPECT_EQ(Ustrlen(out.data()), static_cast<long>(max));
    EXPECT_EQ(out[max + 1], 0xFFFF);
  }
}

// Random times from 1904 to 2099 in the C locale's forms, as date(1) writes them.
TEST_F(DateStringsTest, RandomTimesAgreeWithDate) {
  std::mt19937 random(1214);
  std::vector<unsigned long> minutes;
  std::string path = ::testing::TempDir() + "date-strings-peer-" + std::to_string(getpid()) + ".txt";
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  for (int k = 0; k < 1500; ++k) {
    // The product is 103088160 minutes, below the generator's 32-bit range, so every minute up to
    // the end of 2099 can come up.
    unsigned long m = random() % (71589ul * kMinutesPerDay);
    minutes.push_back(m);
    // date(1) reads @ and a count of seconds from 1970; earlier times are negative, as minute 0 is
    // with @-2082844800.
    std::fprintf(file, "@%ld\n", static_cast<long>(m) * 60 - kUnixEpochSeconds);
  }
  std::fclose(file);
  std::string theirs = RunPeer("TZ=UTC LC_ALL=C date -f " + path + " '+%A, %B %-d, %Y|%-m/%-d/%y|%I:%M %p'");
  std::remove(path.c_str());
  std::istringstream lines(theirs);
  std::string line;
  size_t k = 0;
  long mismatches = 0;
  UniChar out[128];
  while (std::getline(lines, line) && k < minutes.size()) {
    std::string ours;
    LongDateString(minutes[k], 0, out, 127, gNoRef);
    ours += Narrow(out) + "|";
    ShortDateString(minutes[k], 0, out, 127, gNoRef);
    ours += Narrow(out) + "|";
    TimeString(minutes[k], Spec({1, 2, 4}), out, 127, gNoRef);
    ours += Narrow(out);
    // Every mismatch is counted, but only the first five are reported.
    if (ours != line && ++mismatches <= 5)
      ADD_FAILURE() << "minute " << minutes[k] << ": " << ours << " vs " << line;
    ++k;
  }
  // A peer that fails or stops early leaves fewer lines, which the mismatch count alone would not
  // show.
  EXPECT_EQ(k, minutes.size());
  EXPECT_EQ(mismatches, 0);
}

}  // namespace

}  // namespace date_strings_test
