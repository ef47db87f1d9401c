// Dates and times read out of text. The dictionary-driven parser recognises the text and hands each
// token to `ConvertBuffer`; here a time parse and a date parse are combined (the longer wins and the
// other reads the rest), two-digit years are placed in the current century, and `StringToDate` fills
// in from the clock what the text leaves out.
#include "interpreter/DateParsing.h"

#include <cstdlib>

#include "interpreter/Dates.h"
#include "interpreter/LexicalDictionaries.h"
#include "interpreter/NumberFormatting.h"
#include "kernel/RealClock.h"
#include "objects/Objects.h"

namespace {

// Results of a parse: the whole text was read, only a leading part of it, or nothing at all. They
// also become the `status` slot of the frame that `StringToDateFrame` builds.
constexpr long kParseWhole = 0;
constexpr long kParsePart = 2;
constexpr long kParseNothing = -1;
constexpr int64_t kTwoDigitYearFloor = 1920;
constexpr int64_t kLastParsedYear = 2099;

// Nothing consumed is tested first, so an empty text counts as nothing rather than as whole. With
// a length of 10, consuming 4 gives 2 and consuming 10 gives 0.
long ParseResult(unsigned long consumed, unsigned long length) {
  if (consumed == 0) return kParseNothing;
  return consumed < length ? kParsePart : kParseWhole;
}

// Stores one token in the date and answers 1, or answers 0 and leaves the field alone when the
// number is out of range.
long ConvertDateToken(uint8_t kind, long n, TDate* date) {
  switch (kind) {
    case kTokenYear:
      // Years below 100 pass here as they are; `StringToDateFields` adds the century once both
      // parses are done.
      if (n >= 100 && (n < kFirstClockYear || n > kLastParsedYear)) return 0;
      date->year = n;
      return 1;
    case kTokenMonth:
      if (n > 12) return 0;
      date->month = n;
      return 1;
    case kTokenDate:
      if (n > 31) return 0;
      date->date = n;
      return 1;
    case kTokenHour:
      if (n > 24) return 0;
      date->hour = n;
      return 1;
    case kTokenMinute:
      if (n > 59) return 0;
      date->minute = n;
      return 1;
    case kTokenSecond:
      if (n > 59) return 0;
      date->second = n;
      return 1;
    case kTokenMorning:
      // Morning and evening adjust an hour that is already stored, so the hour token has to come
      // first. 12 in the morning becomes 0; in the evening 3 becomes 15, while 12 and anything
      // later stay.
      if (date->hour == 12) date->hour = 0;
      return 1;
    case kTokenEvening:
      if (date->hour >= 0 && date->hour <= 11) date->hour += 12;
      return 1;
    case kTokenTomorrow: {
      TDate today(RealClock());
      date->year = today.year;
      date->month = today.month;
      date->date = today.date + 1;
      return 1;
    }
    default:
      // Month names count from 1 and weekdays from 0. A kind in neither range changes nothing and
      // is still accepted.
      if (kind >= kTokenFirstMonthName && kind <= kTokenLastMonthName)
        date->month = kind - (kTokenFirstMonthName - 1);
      if (kind >= kTokenFirstWeekday && kind <= kTokenLastWeekday)
        date->dayOfWeek = kind - kTokenFirstWeekday;
      return 1;
  }
}

}  // namespace

void InitParseBuffer(TParseBuffer* buffer) {
  buffer->count = 0;
  buffer->kind = 0;
  buffer->text[0] = 0;
}

// The kind decides what `target` is cast to: a `TNumberParser` for the number kinds, a `TDate` for
// the rest. The caller must therefore pair the dictionary with the right target.
long ConvertBuffer(TParseBuffer* buffer, void* target) {
  if (buffer->count == 0 && buffer->kind == 0) return 1;
  // The count is capped so that the terminating zero stays inside the text array.
  long count = buffer->count < kParseBufferSize - 1 ? buffer->count : kParseBufferSize - 1;
  buffer->text[count] = 0;
  uint8_t kind = buffer->kind;
  if (kind < kTokenYear || kind > kTokenNumberSuffix) return 1;
  switch (kind) {
    case kTokenInteger:
      static_cast<TNumberParser*>(target)->SetInteger(buffer->text);
      return 1;
    case kTokenDecimal:
      static_cast<TNumberParser*>(target)->SetDecimal(buffer->text);
      return 1;
    case kTokenMinus:
      static_cast<TNumberParser*>(target)->SetSign(0);
      return 1;
    case kTokenNumberPrefix:
      static_cast<TNumberParser*>(target)->SetPrefix(buffer->text);
      return 1;
    case kTokenNumberSuffix:
      static_cast<TNumberParser*>(target)->SetSuffix(buffer->text);
      return 1;
    default:
      return ConvertDateToken(kind, std::strtol(buffer->text, nullptr, 10), static_cast<TDate*>(target));
  }
}

long CallParseString(Handle dictionary, void* target, const UniChar* text, unsigned long* consumed,
                     unsigned long length) {
  *consumed = 0;
  if (gParseStringProc == nullptr) return kParseNothing;
  long result = gParseStringProc(dictionary, target, text, consumed, length);
  if (result < 0) *consumed = 0;
  // Callers subtract this count from an unsigned length, which would wrap if it were larger.
  if (*consumed > length) *consumed = length;
  return result;
}

// The result is dropped: callers judge success by `consumed` alone, which is 0 after a failure.
void TDate::ParseWith(Handle dictionary, const UniChar* text, unsigned long* consumed, unsigned long length) {
  CallParseString(dictionary, this, text, consumed, length);
}

long TDate::StringToDateFields(const UniChar* text, unsigned long* consumed, unsigned long length) {
  unsigned long timeLength = 0;
  unsigned long dateLength = 0;
  hour = minute = second = kUnsetField;
  ParseWith(gTimeLexDictionary, text, &timeLength, length);
  // Cleared after the time parse, so that nothing it left in these fields survives.
  dayOfWeek = year = month = date = kUnsetField;
  ParseWith(gDateLexDictionary, text, &dateLength, length);
  if (timeLength != 0 || dateLength != 0) {
    // A tie goes to the time. The loser's fields and count are replaced by a second reading that
    // starts where the winner stopped: with 12 characters, time 7 and date 2, the date is read
    // again from offset 7 over the remaining 5.
    if (timeLength >= dateLength) {
      year = month = date = dayOfWeek = kUnsetField;
      ParseWith(gDateLexDictionary, text + timeLength, &dateLength, length - timeLength);
    } else {
      hour = minute = second = kUnsetField;
      ParseWith(gTimeLexDictionary, text + dateLength, &timeLength, length - dateLength);
    }
  }
  if (year >= 0 && year <= 99) {
    TDate now(RealClock());
    // With the clock in 1995, 95 becomes 1995, but 19 becomes 1919, which is below the floor, and
    // so 2019.
    year += 100 * (now.year / 100);
    if (year < kTwoDigitYearFloor) year += 100;
  }
  *consumed = timeLength + dateLength;
  return ParseResult(*consumed, length);
}

long TDate::StringToDate(const UniChar* text, unsigned long* consumed, unsigned long length) {
  SetCurrentTime();
  // Today is copied before the parse overwrites this object's own fields.
  TDate today(static_cast<unsigned long>(TotalMinutes()));
  long result = StringToDateFields(text, consumed, length);
  if (result == kParseNothing) return result;
  // A weekday alone means its next occurrence, today included: from weekday 5, weekday 2 is (2 - 5
  // + 7) % 7 = 4 days ahead. This must precede the filling in of `date` below, which would hide
  // the case.
  if (dayOfWeek != kUnsetField && date == kUnsetField)
    date = today.date + (dayOfWeek - today.dayOfWeek + 7) % 7;
  if (year == kUnsetField) year = today.year;
  if (month == kUnsetField) month = today.month;
  if (date == kUnsetField) date = today.date;
  // Taken before the hour is filled in. A text without a time gets the current hour and minute,
  // whereas an hour alone gets minute 0.
  bool noTime = hour == kUnsetField && minute == kUnsetField && second == kUnsetField;
  if (hour == kUnsetField) hour = today.hour;
  if (minute == kUnsetField) minute = noTime ? today.minute : 0;
  if (second == kUnsetField) second = 0;
  CleanUpFields();
  return result;
}

long TDate::StringToTime(const UniChar* text, unsigned long* consumed, unsigned long length) {
  SetCurrentTime();
  // Zero rather than unset, so parts of the time that the text omits read as 0.
  hour = minute = second = 0;
  ParseWith(gTimeLexDictionary, text, consumed, length);
  long result = ParseResult(*consumed, length);
  if (result == kParseNothing) year = month = date = hour = minute = second = dayOfWeek = 0;
  return result;
}

Ref TDate::StringToDateFrame(const UniChar* text, unsigned long* consumed, unsigned long length) {
  RefVar frame(CanonicalDateFrame());
  long result = StringToDateFields(text, consumed, length);
  auto set = [&](const char* name, int64_t value) {
    RefVar symbol(Intern(name));
    RefVar integer(MAKEINT(value));
    SetFrameSlot(frame, symbol, integer);
  };
  // The year slot is written after any successful parse, with `kYearlessYear` standing for a
  // missing year. Other missing fields are not written, and none is filled from the clock as in
  // `StringToDate`.
  if (result != kParseNothing) {
    set("year", year == kUnsetField || year >= kYearlessYear ? kYearlessYear : year);
    if (month != kUnsetField) set("month", month);
    if (date != kUnsetField) set("Date", date);
    if (hour != kUnsetField) set("hour", hour);
    if (minute != kUnsetField) set("minute", minute);
    if (second != kUnsetField) set("second", second);
    if (dayOfWeek != kUnsetField) set("dayOfWeek", dayOfWeek);
  }
  set("status", result);
  return frame;
}
