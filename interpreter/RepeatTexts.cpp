// Repeat texts. Every piece that goes into a pattern is copied into host memory first, so the
// expansion reads no object that an allocation could move, and every write is bounded: the
// patterns by `ParamString`'s limit, appended texts by the buffer's room.
#include "interpreter/RepeatTexts.h"

#include <vector>

#include "interpreter/Dates.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/NumberFormatting.h"
#include "interpreter/TimeNatives.h"
#include "objects/ArraySlots.h"
#include "objects/MagicPointers.h"
#include "objects/Objects.h"

namespace {

constexpr long kParamStringArguments = 6;
constexpr long kMaxDays = 7;
constexpr long kMaxWeeks = 5;
// The group width and the mask below belong together: six bits per group are what 0x3F selects.
constexpr long kFormatGroupBits = 6;
constexpr unsigned long kFormatGroupMask = 0x3F;
constexpr long kWrittenDateGroups = 5;
constexpr long kMonthNameLimit = 20;
constexpr unsigned long kMonthElement = 3;
constexpr unsigned long kLongForm = 1;

// The characters of a string value with a terminating 0; just the 0 for anything else.
std::vector<UniChar> TextOf(Ref value) {
  long count = 0;
  const UniChar* chars = LocaleStringText(value, &count);
  std::vector<UniChar> text;
  if (chars != nullptr) text.assign(chars, chars + count);
  text.push_back(0);
  return text;
}

// Entry index of table 0, or NIL when the ROM has no such entry.
Ref MagicTableEntry(long index) {
  if (gMagicPointerTables[0] == nullptr || index >= gMagicPointerTableCounts[0]) return NILREF;
  return gMagicPointerTables[0][index];
}

// A missing table or an index out of range gives NIL, which TextOf turns into an empty text, so an
// absent entry shortens the result instead of failing.
Ref RepeatText(long index) {
  Ref texts = MagicTableEntry(kRepeatTextsMagicIndex);
  if (!IsArray(texts) || index < 0 || index >= Length(texts)) return NILREF;
  return GetArraySlotRef(texts, index);
}

// A spec of the frame at magic pointer 66; false when it is missing or no integer.
bool RepeatDateSpec(const char* name, unsigned long* spec) {
  RefVar specs(MagicTableEntry(kRepeatDateSpecsMagicIndex));
  Ref value = LocaleFrameSlot(specs, name);
  // On this path the caller's spec stays untouched, so the result must be tested before it is
  // used.
  if (!ISINT(value)) return false;
  *spec = static_cast<unsigned long>(RINT(value));
  return true;
}

// Expands pattern entry index with the given host texts as its only arguments.
void ExpandPattern(UniChar* out, long index, std::initializer_list<const UniChar*> arguments) {
  std::vector<UniChar> pattern = TextOf(RepeatText(index));
  // Arguments not supplied stay null pointers. The array has six places and the copy below does
  // not test for more, so a caller may pass at most six texts.
  const UniChar* a[kParamStringArguments] = {};
  long k = 0;
  for (const UniChar* argument : arguments)
    a[k++] = argument;
  ParamString(out, kRepeatTextLimit, pattern.data(), kParamStringArguments, a[0], a[1], a[2], a[3], a[4],
              a[5]);
}

// The long date text of a date, or empty when the frame at 66 lacks the named string spec.
std::vector<UniChar> LongDateText(TDate& date, const char* specName) {
  // The buffer starts as all zeros with one unit beyond the size passed on, so the early return
  // already yields a terminated, empty text.
  std::vector<UniChar> text(kRepeatTextBufferSize + 1, 0);
  unsigned long spec = 0;
  if (!RepeatDateSpec(specName, &spec)) return text;
  RefVar currentLocale;
  date.SetFormatResource(currentLocale);
  date.LongDateString(spec, text.data(), kRepeatTextBufferSize);
  return text;
}

// Appends text to out within the buffer's limit.
void AppendWithin(UniChar* out, const UniChar* text) {
  // out must already be terminated and have room for kRepeatTextLimit + 1 units. Text that does
  // not fit is cut off; a buffer already at the limit is left as it was.
  long length = Ustrlen(out);
  while (*text != 0 && length < kRepeatTextLimit)
    out[length++] = *text++;
  out[length] = 0;
}

}  // namespace

// Splits packed into six-bit groups, lowest first: 131 gives 3, then 2, and returns 2. Zero still
// counts as one group. At most five groups are written, but the result is 6 when more bits remain,
// so a caller must not read out up to the returned count unchecked.
long UnPackDates(long* out, long packed) {
  uint64_t value = static_cast<uint64_t>(packed);
  long count = 0;
  do {
    if (count < kWrittenDateGroups) out[count] = static_cast<long>(value & kFormatGroupMask);
    ++count;
    value >>= kFormatGroupBits;
  } while (value != 0 && count <= kWrittenDateGroups);
  return count;
}

// Weeks are numbered from 1, starting at the highest bit, so out is in ascending order. It needs
// room for one entry per week bit.
long UnPackWeeks(long* out, unsigned long info) {
  long count = 0;
  long week = 1;
  for (unsigned long bit = kFirstWeekBit; bit != 0; bit >>= 1, ++week) {
    if (info & bit) out[count++] = week;
  }
  return count;
}

// Days are numbered from 0 for Sunday, downwards through the bits, and written in that order; the
// count is 0 when no day bit is set.
long UnPackDays(long* out, unsigned long info) {
  long count = 0;
  long day = 0;
  for (unsigned long bit = kSundayBit; bit >= kSaturdayBit; bit >>= 1, ++day) {
    if (info & bit) out[count++] = day;
  }
  return count;
}

// Answers the first day set, counting from Sunday. The loop stops short of the Saturday bit, so a
// mask with none of the earlier bits yields Saturday's index, even when it has no day bit at all.
long DayMaskToIndex(long mask) {
  unsigned long bits = static_cast<unsigned long>(mask);
  long day = 0;
  for (unsigned long bit = kSundayBit; bit > kSaturdayBit; bit >>= 1, ++day) {
    if (bits & bit) return day;
  }
  return day;
}

void ParamStrings(UniChar* out, const RefVar& pattern, const RefVar* strings, long count) {
  std::vector<UniChar> texts[kParamStringArguments];
  // Entries from count onwards are not read from strings; they become empty texts, so all six
  // arguments are valid strings.
  for (long k = 0; k < kParamStringArguments; ++k)
    texts[k] = TextOf(k < count ? strings[k].Get() : NILREF);
  std::vector<UniChar> patternText = TextOf(pattern.Get());
  ParamString(out, kRepeatTextLimit, patternText.data(), kParamStringArguments, texts[0].data(),
              texts[1].data(), texts[2].data(), texts[3].data(), texts[4].data(), texts[5].data());
}

void EveryDayString(long info, UniChar* out) {
  long days[kMaxDays];
  long count = UnPackDays(days, static_cast<unsigned long>(info));
  if (count == 0) return;
  // All seven days have a text of their own. Returning here also keeps the count at six or less,
  // which is all that names can hold.
  if (count == kMaxDays) {
    AppendWithin(out, TextOf(RepeatText(kRepeatTextEveryDay)).data());
    return;
  }
  RefVar names[kParamStringArguments];
  for (long k = 0; k < count; ++k)
    names[k] = GetDayName(days[k]);
  // The pattern is picked by the number of days: three days use the third entry after the
  // every-other-week pattern.
  RefVar pattern(RepeatText(kRepeatTextEveryOtherWeekPattern + count));
  ParamStrings(out, pattern, names, count);
}

void WeekInMonthString(long info, UniChar* out) {
  unsigned long bits = static_cast<unsigned long>(info);
  // With every week bit set the weeks say nothing, so only the days are named.
  if ((bits & kAllWeekBits) == kAllWeekBits) {
    EveryDayString(info, out);
    return;
  }
  long weeks[kMaxWeeks];
  long count = UnPackWeeks(weeks, bits);
  if (count == 0) return;
  RefVar strings[kParamStringArguments];
  for (long k = 0; k < count; ++k)
    strings[k] = RepeatText(kRepeatTextFirstWeekOrdinal + weeks[k] - 1);
  // The day name follows the week ordinals. For weeks 1 and 3, strings holds the first and third
  // ordinals and then the day, the pattern is the base plus 2, and three arguments are passed.
  strings[count] = GetDayName(DayMaskToIndex(info));
  RefVar pattern(RepeatText(kRepeatTextWeekPatternBase + count));
  ParamStrings(out, pattern, strings, count + 1);
}

void DatesInMonthString(long info, UniChar* out) {
  RefVar systemBundle(Intern("systemLocaleBundle"));
  RefVar slot(Intern("shortOrdinals"));
  Ref ordinals = GetLocaleSlot(systemBundle, slot);
  long day = static_cast<long>(static_cast<unsigned long>(info) & kFormatGroupMask);
  // The mask keeps day within 0 to 63, so only the upper bound needs a test. The day indexes the
  // array directly: day 15 reads element 15.
  Ref ordinal = IsArray(ordinals) && day < Length(ordinals) ? GetArraySlotRef(ordinals, day) : NILREF;
  std::vector<UniChar> text = TextOf(ordinal);
  ExpandPattern(out, kRepeatTextDayOfMonthPattern, {text.data()});
}

void DateInYearString(long info, UniChar* out, long year) {
  unsigned long bits = static_cast<unsigned long>(info);
  TDate date(0UL);
  date.year = year;
  // The month lies in bits 8 to 15 and the day in bits 0 to 7: 0x0C19 is month 12, day 25.
  date.month = static_cast<int64_t>(bits >> 8 & 0xFF);
  date.date = static_cast<int64_t>(bits & 0xFF);
  // Setting the fields by hand does not set the weekday, so it is taken from a date rebuilt from
  // the total minutes. Year, month and day must be filled in first.
  date.dayOfWeek = DateOfMinutes(date.TotalMinutes()).dayOfWeek;
  std::vector<UniChar> text = LongDateText(date, "monthDayStrSpec");
  ExpandPattern(out, kRepeatTextDateInYearPattern, {text.data()});
}

void EveryOtherWeekString(long info, UniChar* out) {
  // The bits above the low eight count days, turned into minutes at 1440 a day: 0x200 is 2 days,
  // or 2880 minutes.
  int64_t days = info >> 8;
  TDate date = DateOfMinutes(static_cast<long>(days * 1440));
  std::vector<UniChar> text = LongDateText(date, "longDayOfWeekStrSpec");
  ExpandPattern(out, kRepeatTextEveryOtherWeekPattern, {text.data()});
}

// A rule without a week bit (the calendar always sets one) leaves out as it is.
void WeekInYearString(long info, UniChar* out) {
  unsigned long bits = static_cast<unsigned long>(info);
  long weeks[kMaxWeeks];
  // Only the first week found and the first day are used below, even if more bits are set.
  if (UnPackWeeks(weeks, bits) == 0) return;
  std::vector<UniChar> ordinal = TextOf(RepeatText(kRepeatTextFirstWeekOrdinal + weeks[0] - 1));
  std::vector<UniChar> dayName = TextOf(GetDayName(DayMaskToIndex(info)));
  TDate date(0UL);
  // Here the month is a four-bit field at bit 12, unlike in DateInYearString: 0x3000 gives 3. Only
  // the month's name is taken from this date.
  date.month = static_cast<int64_t>(bits >> 12 & 0xF);
  UniChar month[kMonthNameLimit + 1];
  RefVar currentLocale;
  date.SetFormatResource(currentLocale);
  date.DateElementString(kMonthElement, kLongForm, month, kMonthNameLimit, true);
  ExpandPattern(out, kRepeatTextWeekInYearPattern, {ordinal.data(), dayName.data(), month});
}

void RegisterRepeatTextNatives() {
  // The 3 counts info, repeatType and startTime; the function's unnamed first parameter is not
  // included.
  RegisterNativeFunction("FRepeatInfoToText__FRC6RefVarN31", FRepeatInfoToText, 3);
}

Ref FRepeatInfoToText(const RefVar&, const RefVar& info, const RefVar& repeatType, const RefVar& startTime) {
  long bits = IntegerArgument(info);
  long type = IntegerArgument(repeatType);
  // Zero-filled, so an unknown type, or a rule whose helper writes nothing, gives an empty string.
  UniChar out[kRepeatTextBufferSize + 1] = {};
  switch (type) {
    case kRepeatEveryDays:
      EveryDayString(bits, out);
      break;
    case kRepeatWeekInMonth:
      WeekInMonthString(bits, out);
      break;
    case kRepeatDateInMonth:
      DatesInMonthString(bits, out);
      break;
    case kRepeatDateInYear:
      // Only this case reads startTime, for the year; the other types never convert it to an
      // integer.
      DateInYearString(bits, out, static_cast<long>(DateOfMinutes(IntegerArgument(startTime)).year));
      break;
    case kRepeatEveryOtherWeek:
      EveryOtherWeekString(bits, out);
      break;
    case kRepeatWeekInYear:
      WeekInYearString(bits, out);
      break;
    default:
      break;
  }
  return MakeString(out);
}
