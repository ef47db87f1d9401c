// `TDate`'s text: long dates, short dates and times in the locale's forms. A string spec (and the
// locale's order slots) is a run of 6-bit groups, lowest first, up to the highest non-zero group; in
// each group the low 3 bits name an element and the next 3 bits its form. Every text is bounded by
// the caller's max as a whole, so locale strings of any length cannot overrun the caller's buffer.
#include "interpreter/Dates.h"

#include <algorithm>

#include "base/IntegerString.h"
#include "interpreter/Locale.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"

namespace {

constexpr unsigned long kGroupBits = 6;
constexpr unsigned long kGroupMask = 0x3F;
constexpr unsigned long kElementMask = 7;
constexpr unsigned long kFormShift = 3;
constexpr long kElementLimit = 31;  // one element of a date and its delimiter

// Date elements and forms.
constexpr unsigned long kElementDay = 1;
constexpr unsigned long kElementDayOfWeek = 2;
constexpr unsigned long kElementMonth = 3;
constexpr unsigned long kElementYear = 4;
constexpr unsigned long kFormLong = 1;
constexpr unsigned long kFormAbbreviated = 2;
constexpr unsigned long kFormTerse = 3;
constexpr unsigned long kFormShort = 4;
constexpr unsigned long kFormNumber = 5;

// Time elements.
constexpr unsigned long kElementHour = 1;
constexpr unsigned long kElementMinute = 2;
constexpr unsigned long kElementSecond = 3;
constexpr unsigned long kElementMorningEvening = 4;
constexpr unsigned long kElementSuffix = 5;
constexpr long kTwelveHourCycle = 1;

// The groups of a spec, lowest first.
struct SpecGroups {
  unsigned long groups[11] = {};
  long count = 0;
};

SpecGroups ReadSpec(unsigned long spec) {
  SpecGroups result;
  for (unsigned long s = spec; s != 0; s >>= kGroupBits)
    result.groups[result.count++] = s & kGroupMask;
  return result;
}

// Appends at most what remains of max characters to the terminated text in out.
void AppendChars(UniChar* out, unsigned long max, const UniChar* chars, long count) {
  long length = Ustrlen(out);
  long room = static_cast<long>(max) - length;
  if (count > room) count = room;
  for (long k = 0; k < count; ++k)
    out[length + k] = chars[k];
  if (count > 0) out[length + count] = 0;
}

void AppendString(UniChar* out, unsigned long max, Ref value) {
  long count = 0;
  const UniChar* chars = LocaleStringText(value, &count);
  if (chars != nullptr) AppendChars(out, max, chars, count);
}

void AppendText(UniChar* out, unsigned long max, const UniChar* text) {
  AppendChars(out, max, text, Ustrlen(text));
}

void AppendASCII(UniChar* out, unsigned long max, const char* text) {
  for (; *text != 0; ++text) {
    UniChar c = static_cast<unsigned char>(*text);
    AppendChars(out, max, &c, 1);
  }
}

void AppendNumber(UniChar* out, unsigned long max, int64_t value, bool leadingZero) {
  if (leadingZero && value >= 0 && value <= 9) AppendASCII(out, max, "0");
  UniChar digits[kIntegerStringLength];
  IntegerString(static_cast<long>(value), digits);
  AppendText(out, max, digits);
}

Ref ArrayElement(Ref array, int64_t index) {
  if (!IsArray(array) || index < 0 || index >= Length(array)) return NILREF;
  return GetArraySlotRef(array, static_cast<long>(index));
}

Ref CachedNames(long entry) {
  return gLocaleCache == nullptr ? NILREF : gLocaleCache->Get(entry);
}

// A leading-zero slot asks for a "0" before one digit when it holds 0.
bool LeadingZero(const RefVar& format, const char* slot) {
  return LocaleFrameInteger(format, slot) == 0;
}

}  // namespace

void TDate::SetFormatResource(const RefVar& locale) {
  RefVar bundle(ISNIL(locale) ? GetCurrentLocale() : locale.Get());
  if (ISNIL(locale)) {
    fLongDateFormat = LocaleFrameSlot(bundle, "longDateFormat");
    fShortDateFormat = LocaleFrameSlot(bundle, "shortDateFormat");
    fTimeFormat = LocaleFrameSlot(bundle, "timeformat");
    return;
  }
  if (ISNIL(fLongDateFormat)) fLongDateFormat = LocaleFrameSlot(bundle, "longDateFormat");
  if (ISNIL(fShortDateFormat)) fShortDateFormat = LocaleFrameSlot(bundle, "shortDateFormat");
  if (ISNIL(fTimeFormat)) fTimeFormat = LocaleFrameSlot(bundle, "timeformat");
}

void TDate::SetFormatResource(const RefVar& longFormat, const RefVar& shortFormat, const RefVar& timeFormat) {
  fLongDateFormat = longFormat;
  fShortDateFormat = shortFormat;
  fTimeFormat = timeFormat;
  FillFormats();
}

// Fills each format holder that is still NIL from the current locale.
void TDate::FillFormats() {
  if (NOTNIL(fLongDateFormat) && NOTNIL(fShortDateFormat) && NOTNIL(fTimeFormat)) return;
  RefVar bundle(GetCurrentLocale());
  if (ISNIL(fLongDateFormat)) fLongDateFormat = LocaleFrameSlot(bundle, "longDateFormat");
  if (ISNIL(fShortDateFormat)) fShortDateFormat = LocaleFrameSlot(bundle, "shortDateFormat");
  if (ISNIL(fTimeFormat)) fTimeFormat = LocaleFrameSlot(bundle, "timeformat");
}

void TDate::DateElementString(unsigned long element, unsigned long form, UniChar* out, unsigned long max,
                              unsigned char isLong) {
  out[0] = 0;
  if (ISNIL(fLongDateFormat) || ISNIL(fShortDateFormat)) FillFormats();
  const RefVar& format = isLong ? fLongDateFormat : fShortDateFormat;
  switch (element) {
    case kElementDay:
      AppendNumber(out, max, date, date <= 9 && LeadingZero(format, "dayLeadingZ"));
      AppendString(out, max, LocaleFrameSlot(format, isLong ? "longDaySuffix" : "shortDaySuffix"));
      break;
    case kElementDayOfWeek: {
      long order[4] = {kLocaleLongDayNames, kLocaleLongDayNames, kLocaleLongDayNames, kLocaleLongDayNames};
      if (form == kFormShort) {
        long fallbacks[4] = {kLocaleShortDayNames, kLocaleTerseDayNames, kLocaleAbbrDayNames,
                             kLocaleLongDayNames};
        std::copy(fallbacks, fallbacks + 4, order);
      } else if (form == kFormTerse) {
        long fallbacks[4] = {kLocaleTerseDayNames, kLocaleAbbrDayNames, kLocaleLongDayNames,
                             kLocaleLongDayNames};
        std::copy(fallbacks, fallbacks + 4, order);
      } else if (form == kFormAbbreviated) {
        order[0] = kLocaleAbbrDayNames;
      }
      Ref names = NILREF;
      for (long entry : order) {
        names = CachedNames(entry);
        if (NOTNIL(names)) break;
      }
      AppendString(out, max, ArrayElement(names, dayOfWeek));
      break;
    }
    case kElementMonth: {
      if (form >= kFormLong && form <= kFormShort) {
        Ref names = NILREF;
        if (form >= kFormShort) names = LocaleFrameSlot(format, "shortmonth");
        if (ISNIL(names) && form >= kFormTerse) names = LocaleFrameSlot(format, "tersemonth");
        if (ISNIL(names) && form >= kFormAbbreviated) names = LocaleFrameSlot(format, "abbrMonth");
        if (ISNIL(names)) names = CachedNames(kLocaleLongMonthNames);
        AppendString(out, max, ArrayElement(names, month - 1));
      } else if (form == kFormNumber) {
        AppendNumber(out, max, month,
                     month >= 1 && month <= 9 && LeadingZero(fShortDateFormat, "monthLeadingZ"));
      }
      AppendString(out, max, LocaleFrameSlot(format, isLong ? "longMonthSuffix" : "shortMonthSuffix"));
      break;
    }
    case kElementYear: {
      UniChar digits[kIntegerStringLength];
      IntegerString(static_cast<long>(year), digits);
      const UniChar* shown = digits;
      if (!isLong && LocaleFrameInteger(fShortDateFormat, "yearLeading") == 1) {
        long length = Ustrlen(digits);
        if (length > 2) shown = digits + length - 2;
      }
      AppendText(out, max, shown);
      AppendString(out, max, LocaleFrameSlot(format, isLong ? "longYearSuffix" : "shortYearSuffix"));
      break;
    }
    default:
      break;
  }
}

namespace {

// What a spec asks of a long or short date: the elements included, their forms, and how many are
// still to be shown.
struct DateWalk {
  bool included[8] = {};
  unsigned long forms[8] = {};
  long count = 0;
};

// The walk shared by long and short dates: out starts with the first delimiter, then comes each
// element of the order that the format includes, each followed by its delimiter unless it is the last
// one shown and not the order's last group. Long dates know elements 1 to 4 and take the format's forms;
// short dates know the day, month and year and show every element in the number form. An element the
// date kind does not know is counted and shown all the same.
void WalkDateOrder(TDate& date, unsigned long order, const RefVar& delimiters, DateWalk& walk, bool isLong,
                   UniChar* out, unsigned long max) {
  if (walk.included[kElementYear] && IsYearless(date.year)) {
    walk.included[kElementYear] = false;
    --walk.count;
  }
  AppendString(out, max, ArrayElement(delimiters, 0));
  if (order == 0) return;

  SpecGroups orderGroups = ReadSpec(order);
  UniChar buffer[kElementLimit + 1];
  for (long p = 1; p <= orderGroups.count; ++p) {
    unsigned long group = orderGroups.groups[p - 1];
    unsigned long element = group & kElementMask;
    unsigned long form = isLong ? group >> kFormShift : kFormNumber;
    if (element == 0) continue;
    bool known = isLong ? element <= kElementYear
                        : element == kElementDay || element == kElementMonth || element == kElementYear;
    if (known) {
      if (!walk.included[element]) continue;
      if (walk.forms[element] != 0) form = walk.forms[element];
    } else {
      ++walk.count;
    }
    date.DateElementString(element, form, buffer, kElementLimit, isLong);
    --walk.count;
    if (p == orderGroups.count || walk.count != 0)
      AppendString(buffer, kElementLimit, ArrayElement(delimiters, p));
    AppendText(out, max, buffer);
  }
}

// The elements and forms of a spec; 0 includes the given defaults.
DateWalk ReadDateSpec(unsigned long spec, std::initializer_list<unsigned long> defaults, bool keepForms) {
  DateWalk walk;
  if (spec == 0) {
    for (unsigned long element : defaults)
      walk.included[element] = true;
    walk.count = static_cast<long>(defaults.size());
    return walk;
  }
  SpecGroups groups = ReadSpec(spec);
  walk.count = groups.count;
  for (long k = 0; k < groups.count; ++k) {
    unsigned long element = groups.groups[k] & kElementMask;
    if (!std::count(defaults.begin(), defaults.end(), element)) continue;
    walk.included[element] = true;
    if (keepForms) walk.forms[element] = groups.groups[k] >> kFormShift;
  }
  return walk;
}

}  // namespace

void TDate::LongDateString(unsigned long spec, UniChar* out, unsigned long max) {
  out[0] = 0;
  if (ISNIL(fLongDateFormat)) FillFormats();
  Ref orderValue = LocaleFrameSlot(fLongDateFormat, "longDateOrder");
  unsigned long order = 0;
  if (NOTNIL(orderValue))
    order = static_cast<unsigned long>(LocaleFrameInteger(fLongDateFormat, "longDateOrder"));
  RefVar delimiters(LocaleFrameSlot(fLongDateFormat, "longDateDelim"));
  DateWalk walk = ReadDateSpec(spec, {kElementDay, kElementDayOfWeek, kElementMonth, kElementYear}, true);
  WalkDateOrder(*this, order, delimiters, walk, true, out, max);
}

void TDate::ShortDateString(unsigned long spec, UniChar* out, unsigned long max) {
  out[0] = 0;
  if (ISNIL(fShortDateFormat)) FillFormats();
  unsigned long order = static_cast<unsigned long>(LocaleFrameInteger(fShortDateFormat, "shortDateOrder"));
  RefVar delimiters(LocaleFrameSlot(fShortDateFormat, "shortDateDelim"));
  DateWalk walk = ReadDateSpec(spec, {kElementDay, kElementMonth, kElementYear}, false);
  WalkDateOrder(*this, order, delimiters, walk, false, out, max);
}

void TDate::TimeString(unsigned long spec, UniChar* out, unsigned long max) {
  out[0] = 0;
  if (ISNIL(fTimeFormat)) FillFormats();
  const RefVar& format = fTimeFormat;
  bool included[8] = {};
  if (spec == 0) {
    for (bool& element : included)
      element = true;
  } else {
    SpecGroups groups = ReadSpec(spec);
    for (long k = 0; k < groups.count; ++k)
      included[groups.groups[k] & kElementMask] = true;
  }
  // A field that a date frame left unset shows nothing.
  if (hour == kUnsetField) included[kElementHour] = false;
  if (minute == kUnsetField) included[kElementMinute] = false;
  if (second == kUnsetField) included[kElementSecond] = false;
  long cycle = LocaleFrameInteger(format, "timeCycle");

  if (included[kElementHour]) {
    int64_t shown = hour;
    bool fixed = false;
    if (hour == 12) {
      if (cycle == kTwelveHourCycle && LocaleFrameInteger(format, "noonForm") == 0) {
        shown = 0;
      } else {
        fixed = true;
      }
    } else if (hour == 0) {
      long midnight = LocaleFrameInteger(format, "midNightForm");
      if (midnight == 1) {
        shown = 12;
        fixed = true;
      } else if (midnight == 2) {
        shown = 24;
        fixed = true;
      }
    } else if (cycle == kTwelveHourCycle && hour > 12) {
      shown = hour - 12;
    }
    AppendNumber(out, max, shown, !fixed && shown <= 9 && LeadingZero(format, "hourLeadingZ"));
    if (included[kElementMinute] || included[kElementSecond])
      AppendString(out, max, LocaleFrameSlot(format, "timeSepStr1"));
  }
  if (included[kElementMinute]) {
    AppendNumber(out, max, minute, minute >= 0 && minute <= 9 && LeadingZero(format, "minuteLeadingZ"));
    if (included[kElementSecond]) AppendString(out, max, LocaleFrameSlot(format, "timeSepStr2"));
  }
  if (included[kElementSecond])
    AppendNumber(out, max, second, second >= 0 && second <= 9 && LeadingZero(format, "secondLeadingZ"));
  if (included[kElementMorningEvening] && cycle == kTwelveHourCycle) {
    AppendString(out, max, LocaleFrameSlot(format, hour < 12 ? "morningStr" : "eveningStr"));
  } else if (cycle != kTwelveHourCycle && included[kElementSuffix]) {
    AppendString(out, max, LocaleFrameSlot(format, "suffixStr"));
  }
}

void LongDateString(unsigned long minutes, unsigned long spec, UniChar* out, unsigned long max,
                    const RefVar& locale) {
  TDate date(minutes);
  date.SetFormatResource(locale);
  date.LongDateString(spec, out, max);
}

void ShortDateString(unsigned long minutes, unsigned long spec, UniChar* out, unsigned long max,
                     const RefVar& locale) {
  TDate date(minutes);
  date.SetFormatResource(locale);
  date.ShortDateString(spec, out, max);
}

void TimeString(unsigned long minutes, unsigned long spec, UniChar* out, unsigned long max,
                const RefVar& locale) {
  TDate date(minutes);
  date.SetFormatResource(locale);
  date.TimeString(spec, out, max);
}

void TimeFrameString(const RefVar& frame, unsigned long spec, UniChar* out, unsigned long max,
                     const RefVar& locale) {
  TDate date;
  date.InitWithDateFrame(frame, false);
  date.SetFormatResource(locale);
  date.TimeString(spec, out, max);
}
