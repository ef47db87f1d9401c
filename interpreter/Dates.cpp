// The calendar arithmetic of `TDate`. Clock values convert by the four-year rule (2100 counts as a
// leap year there), while the month lengths and ordinal days follow the Gregorian rule; both agree
// from 1904 to 2099.
#include "interpreter/Dates.h"

#include "interpreter/Locale.h"
#include "kernel/RealClock.h"
#include "objects/Cloning.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"

namespace {

constexpr int64_t kMinutesPerDay = 1440;
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kDaysPerFourYears = 1461;
// Four years of the four-year rule: 1461 * 1440 = 2103840 minutes.
constexpr int64_t kMinutesPerFourYears = kDaysPerFourYears * kMinutesPerDay;
constexpr int64_t kEpochDayOfWeek = 5;  // 1904-01-01 was a Friday
constexpr long kWeekNumberISO = 1;
constexpr int64_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Rounds towards minus infinity where C++ division truncates towards zero. Minute -1 divided by
// 1440 must give day -1, the last day of 1903; plain division would give day 0, the epoch itself.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// For a positive b the result lies in 0 to b - 1 even when a is negative, so it can serve directly
// as a weekday or a month index.
int64_t FloorMod(int64_t a, int64_t b) {
  return a - FloorDiv(a, b) * b;
}

bool IsGregorianLeap(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The days from the epoch to 1 January of the year by the four-year rule (negative before 1904).
int64_t DaysBeforeYear(int64_t year) {
  // The constant leaves a remainder of 3 for 1904, which puts each leap day into the count of the
  // following year: 1904 gives 3 >> 2 = 0, 1905 gives 1464 >> 2 = 366, and 1903 gives -1458 >> 2 =
  // -365. The shift must round down for negative values.
  return (kDaysPerFourYears * year - 2781741) >> 2;
}

long MonthLength(int64_t year, int64_t month) {
  switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
      return 31;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return IsYearless(year) || IsGregorianLeap(year) ? 29 : 28;
    default:
      // A month outside 1 to 12, unset included, has no days.
      return 0;
  }
}

Ref IntegerSlotOr(const RefVar& frame, const char* name, int64_t fallback) {
  RefVar symbol(Intern(name));
  Ref value = GetFrameSlotRef(frame, symbol);
  return ISINT(value) ? value : MAKEINT(fallback);
}

void SetIntegerSlot(const RefVar& frame, const char* name, int64_t value) {
  RefVar symbol(Intern(name));
  RefVar integer(MAKEINT(value));
  SetFrameSlot(frame, symbol, integer);
}

}  // namespace

TDate::TDate() : year(0), month(0), date(0), hour(0), minute(0), second(0), dayOfWeek(0) {}

TDate::TDate(unsigned long minutes) : TDate() {
  InitWithMinutes(minutes);
}

TDate::TDate(const UniChar* text, unsigned long* consumed, unsigned long length) : TDate() {
  StringToDate(text, consumed, length);
}

// Working in quarter days makes the 366-day year come first in each run of four: day 365 gives
// 1460 / 1461 = 0, still 1904, and day 366 gives 1464 / 1461 = 1, so 1 January 1905.
void TDate::SetDateFromDays(int64_t days) {
  int64_t q = FloorDiv(4 * days, kDaysPerFourYears);
  year = kFirstClockYear + q;
  int64_t d = FloorMod(4 * days, kDaysPerFourYears) / 4;
  int64_t januaryAndFebruary = FloorMod(q, 4) == 0 ? 60 : 59;
  int64_t t;
  // Months average about 3919 / 128 days, and 71 is the bias that makes the divisions break at the
  // real month ends. March starts a fresh count because February breaks the pattern. In 1904, day
  // 59 gives t = 7623, hence month 2 and date 3704 / 128 + 1 = 29; day 60 gives t = 71, hence 1
  // March.
  if (d < januaryAndFebruary) {
    t = 128 * d + 71;
    month = t / 3919 + 1;
  } else {
    t = 128 * (d - januaryAndFebruary) + 71;
    month = t / 3919 + 3;
  }
  date = (t % 3919) / 128 + 1;
  dayOfWeek = FloorMod(days + kEpochDayOfWeek, 7);
}

void TDate::InitWithMinutes(unsigned long minutes) {
  uint64_t m = minutes;
  SetDateFromDays(static_cast<int64_t>(m / kMinutesPerDay));
  hour = static_cast<int64_t>(m % kMinutesPerDay / 60);
  minute = static_cast<int64_t>(m % kMinutesPerDay % 60);
  second = 0;
}

void TDate::InitWithSeconds(unsigned long seconds) {
  uint64_t s = seconds;
  SetDateFromDays(static_cast<int64_t>(s / kSecondsPerDay));
  uint64_t minuteOfDay = s / 60 % kMinutesPerDay;
  hour = static_cast<int64_t>(minuteOfDay / 60);
  minute = static_cast<int64_t>(minuteOfDay % 60);
  second = static_cast<int64_t>(s % 60);
}

unsigned long TDate::SetCurrentTime() {
  unsigned long now = RealClock();
  InitWithMinutes(now);
  return now;
}

// Without cleanUp, `dayOfWeek` keeps its earlier value, since it is not read from the frame.
void TDate::InitWithDateFrame(const RefVar& frame, unsigned char cleanUp) {
  if (ISNIL(frame)) return;
  if (!IsFrame(frame)) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, frame);
  int64_t unset = kUnsetField;
  year = RINT(IntegerSlotOr(frame, "year", cleanUp ? kFirstClockYear : unset));
  month = RINT(IntegerSlotOr(frame, "month", cleanUp ? 1 : unset));
  date = RINT(IntegerSlotOr(frame, "Date", cleanUp ? 1 : unset));
  hour = RINT(IntegerSlotOr(frame, "hour", cleanUp ? 0 : unset));
  minute = RINT(IntegerSlotOr(frame, "minute", cleanUp ? 0 : unset));
  second = RINT(IntegerSlotOr(frame, "second", cleanUp ? 0 : unset));
  if (cleanUp) CleanUpFields();
}

// A total before the epoch stays there rather than turning into a huge unsigned count.
void TDate::CleanUpFields() {
  // The fields are copied one by one so that this date keeps its own format holders.
  TDate clean = DateOfMinutes(TotalMinutes());
  year = clean.year;
  month = clean.month;
  date = clean.date;
  hour = clean.hour;
  minute = clean.minute;
  second = clean.second;
  dayOfWeek = clean.dayOfWeek;
}

// Fields may be out of range, which is what lets `CleanUpFields` carry them: month 13 of 1905
// gives 59 + (39222 >> 7) = 365 days, the start of 1906. A year before 1904 adds no days, so it
// counts from the epoch.
long TDate::TotalDays() const {
  int64_t yearDays = year < kFirstClockYear ? 0 : DaysBeforeYear(year);
  int64_t monthDays;
  if (month >= 3) {
    int64_t januaryAndFebruary = year % 4 != 0 ? 59 : 60;
    monthDays = januaryAndFebruary + (((month - 3) * 3917 + 52) >> 7);
  } else {
    monthDays = ((month - 1) * 3917 + 52) >> 7;
  }
  return static_cast<long>(date + yearDays - 1 + monthDays);
}

long TDate::TotalHours() const {
  return static_cast<long>(hour + 24 * TotalDays());
}

long TDate::TotalMinutes() const {
  return static_cast<long>(minute + 60 * hour + kMinutesPerDay * TotalDays());
}

long TDate::TotalSeconds() const {
  uint64_t total = static_cast<uint64_t>(second + 60 * minute + 3600 * hour) +
                   static_cast<uint64_t>(kSecondsPerDay) * static_cast<uint64_t>(TotalDays());
  return static_cast<int32_t>(static_cast<uint32_t>(total));
}

long TDate::DaysInMonth() const {
  return MonthLength(year, month);
}

long TDate::DaysInYear() const {
  // Guards the table index; without a real month the day is returned as it stands.
  if (month < 1 || month > 12) return static_cast<long>(date);
  int64_t days = date + kDaysBeforeMonth[month - 1];
  if (month >= 3 && (IsYearless(year) || IsGregorianLeap(year))) ++days;
  return static_cast<long>(days);
}

// With an unset year, 29 February passes, because `DaysInMonth` then allows 29 days.
bool TDate::IsValidDate() const {
  if (month == kUnsetField || month > 12 || month < 0 || date == kUnsetField) return false;
  return date >= 0 && date <= DaysInMonth();
}

void TDate::IncrementMonth(long delta) {
  int64_t m = month + delta;
  // A step back out of 1904, or forward past December in a date without a year, changes nothing.
  if (year == kFirstClockYear && m < 1) return;
  if (year >= kYearlessYear && m > 12) return;
  // January less one month gives m = 0, hence month 12 and a year lower by 1. A date without a
  // year wraps its month and keeps its year.
  month = FloorMod(m - 1, 12) + 1;
  if (!IsYearless(year)) year += FloorDiv(m - 1, 12);
  // Measured after the year has moved, so 29 February 1904 plus 12 months becomes 28 February
  // 1905.
  long length = MonthLength(year, month);
  if (date > length) date = length;
}

TDate DateOfMinutes(long minutes) {
  int64_t m = minutes;
  TDate date;
  if (m >= 0) {
    date.InitWithMinutes(static_cast<unsigned long>(m));
    return date;
  }
  // Whole four-year runs repeat the calendar (not the weekdays), so the date is found that many runs
  // later and its year moved back.
  int64_t runs = (-m + kMinutesPerFourYears - 1) / kMinutesPerFourYears;
  date.InitWithMinutes(static_cast<unsigned long>(m + runs * kMinutesPerFourYears));
  date.year -= 4 * runs;
  int64_t days = FloorDiv(m, kMinutesPerDay);
  date.dayOfWeek = FloorMod(days + kEpochDayOfWeek, 7);
  return date;
}

// Seconds count here but not in `<` and `>`, so two times within one minute can be neither equal
// nor ordered. `dayOfWeek` is not compared.
bool TDate::operator==(const TDate& other) const {
  return year == other.year && month == other.month && date == other.date && hour == other.hour &&
         minute == other.minute && second == other.second;
}

Ref CanonicalDateFrame() {
  if (NOTNIL(Rcanonicaldate)) {
    RefVar canonical(Rcanonicaldate);
    // Cloned so that callers can fill in the slots without changing the shared frame.
    return Clone(canonical);
  }
  RefVar frame(AllocateFrame());
  RefVar nil;
  for (const char* name : {"year", "month", "Date", "dayOfWeek", "hour", "minute", "second", "daysInMonth"}) {
    RefVar symbol(Intern(name));
    SetFrameSlot(frame, symbol, nil);
  }
  return frame;
}

Ref ToObject(const TDate& date) {
  RefVar frame(CanonicalDateFrame());
  SetIntegerSlot(frame, "year", IsYearless(date.year) ? kYearlessYear : date.year);
  SetIntegerSlot(frame, "month", date.month);
  SetIntegerSlot(frame, "Date", date.date);
  SetIntegerSlot(frame, "dayOfWeek", date.dayOfWeek);
  SetIntegerSlot(frame, "hour", date.hour);
  SetIntegerSlot(frame, "minute", date.minute);
  SetIntegerSlot(frame, "second", date.second);
  SetIntegerSlot(frame, "daysInMonth", date.DaysInMonth());
  return frame;
}

// Computed in signed arithmetic throughout: moving a time in the first days of 1904 to the middle of
// its week can take it before the epoch, into the last week of 1903.
long WeekNumCalc(long minutes, long firstDayOfWeek) {
  int64_t m = minutes;
  TDate moment = DateOfMinutes(minutes);
  RefVar slot(Intern("weekNumberType"));
  Ref type = GetLocaleSlot(slot);
  bool iso = ISINT(type) && RINT(type) == kWeekNumberISO;
  if (iso) {
    // Moves the time to the fourth day of its week, whose year owns the week. With weeks from
    // Monday (1), Friday 1 January 1904 moves back 4 days and on 3, to 31 December 1903.
    m = m - FloorMod(moment.dayOfWeek - firstDayOfWeek + 7, 7) * kMinutesPerDay + 3 * kMinutesPerDay;
    int64_t days = FloorDiv(m, kMinutesPerDay);
    moment.year = kFirstClockYear + FloorDiv(4 * days, kDaysPerFourYears);
  }
  int64_t januaryFirst = kMinutesPerDay * DaysBeforeYear(moment.year);
  int64_t januaryDay = FloorDiv(januaryFirst, kMinutesPerDay);
  // How many days into its week 1 January falls.
  int64_t offset = FloorMod(FloorMod(januaryDay + kEpochDayOfWeek, 7) - firstDayOfWeek + 7, 7);
  int64_t week = FloorDiv(offset + FloorDiv(m - januaryFirst, kMinutesPerDay), 7);
  // When 1 January falls after the week's fourth day, its week belongs to the year before and the
  // count already starts at 0. In the example above, offset is 3 and (3 + 364) / 7 = 52, so the
  // result is week 53 of 1903.
  if (!(iso && offset >= 4)) ++week;
  return static_cast<long>(week);
}
