// `TDate`: a broken-down calendar date and time, counted from 1904-01-01 00:00 (a Friday), the epoch of
// the real-time clock; its conversions, its text in the locale's forms and its parsing from text. A year
// above 2919, or an unset year, makes a date without a year (a birthday): every February then has 29
// days, and its frame's year is 2920. The conversions from clock values count every fourth year as a
// leap year, so they are exact from 1904 to 2099. Fields hold -1 while unset (only while parsing).
#pragma once

#include <cstdint>

#include "base/Memory.h"
#include "base/UnicodeText.h"
#include "objects/RefHandles.h"

constexpr int64_t kUnsetField = -1;
constexpr int64_t kFirstClockYear = 1904;
constexpr int64_t kYearlessYear = 2920;  // years from here on are dates without a year

constexpr bool IsYearless(int64_t year) {
  return year == kUnsetField || year >= kYearlessYear;
}

class TDate {
 public:
  TDate();
  explicit TDate(unsigned long minutes);
  TDate(const UniChar* text, unsigned long* consumed, unsigned long length);

  void InitWithMinutes(unsigned long minutes);
  void InitWithSeconds(unsigned long seconds);
  unsigned long SetCurrentTime();
  // Reads `year`, `month`, `Date`, `hour`, `minute` and `second`: integers as they are, anything else
  // 1904, 1, 1, 0, 0, 0 with cleanUp (then `CleanUpFields`), -1 without. NIL leaves the date; another
  // non-frame throws -48400.
  void InitWithDateFrame(const RefVar& frame, unsigned char cleanUp);
  // Carries out-of-range fields over through `TotalMinutes`; the second becomes 0.
  void CleanUpFields();

  long TotalMinutes() const;
  long TotalHours() const;
  long TotalDays() const;
  // Modulo 2^32, as a signed 32-bit value.
  long TotalSeconds() const;

  long DaysInMonth() const;
  long DaysInYear() const;  // the ordinal day, 1-based
  bool IsValidDate() const;
  void IncrementMonth(long delta);

  bool operator<(const TDate& other) const { return TotalMinutes() < other.TotalMinutes(); }
  bool operator>(const TDate& other) const { return TotalMinutes() > other.TotalMinutes(); }
  bool operator==(const TDate& other) const;

  // Text (UTF-16; out holds max + 1 characters, the whole result bounded by max).
  void SetFormatResource(const RefVar& locale);
  void SetFormatResource(const RefVar& longFormat, const RefVar& shortFormat, const RefVar& timeFormat);
  void LongDateString(unsigned long spec, UniChar* out, unsigned long max);
  void ShortDateString(unsigned long spec, UniChar* out, unsigned long max);
  void TimeString(unsigned long spec, UniChar* out, unsigned long max);
  void DateElementString(unsigned long element, unsigned long form, UniChar* out, unsigned long max,
                         unsigned char isLong);

  // Parsing: 0 when the whole text was used, 2 when a part was, -1 when nothing was recognised.
  long StringToDateFields(const UniChar* text, unsigned long* consumed, unsigned long length);
  long StringToDate(const UniChar* text, unsigned long* consumed, unsigned long length);
  long StringToTime(const UniChar* text, unsigned long* consumed, unsigned long length);
  Ref StringToDateFrame(const UniChar* text, unsigned long* consumed, unsigned long length);

  int64_t year;
  int64_t month;
  int64_t date;
  int64_t hour;
  int64_t minute;
  int64_t second;
  int64_t dayOfWeek;

 private:
  // The fields of a day count from the epoch, negative counts included (floor arithmetic).
  void SetDateFromDays(int64_t days);
  void ParseWith(Handle dictionary, const UniChar* text, unsigned long* consumed, unsigned long length);
  void FillFormats();

  RefStruct fLongDateFormat;
  RefStruct fShortDateFormat;
  RefStruct fTimeFormat;
};

// The date of a time in minutes, times before the epoch included (their years counted back by the
// same four-year rule).
TDate DateOfMinutes(long minutes);

// A new date frame: a clone of the canonical date frame with the fields, the year of a date without a
// year as 2920, and `daysInMonth`.
Ref ToObject(const TDate& date);
// The canonical date frame, or a new frame of its eight slots when no ROM objects are loaded.
Ref CanonicalDateFrame();

// The week number of the year of the time; the locale's `weekNumberType` 1 counts weeks as the ISO
// rule does (week 1 holds the fourth day after the week's first), any other value makes the week that
// holds 1 January week 1.
long WeekNumCalc(long minutes, long firstDayOfWeek);

// Texts of a clock value in minutes, with the locale's formats (NIL: the current locale).
void LongDateString(unsigned long minutes, unsigned long spec, UniChar* out, unsigned long max,
                    const RefVar& locale);
void ShortDateString(unsigned long minutes, unsigned long spec, UniChar* out, unsigned long max,
                     const RefVar& locale);
void TimeString(unsigned long minutes, unsigned long spec, UniChar* out, unsigned long max,
                const RefVar& locale);
// The time of a date frame read without clean-up; a missing hour, minute or second shows nothing.
void TimeFrameString(const RefVar& frame, unsigned long spec, UniChar* out, unsigned long max,
                     const RefVar& locale);
