// The time natives and the 2010 clock fix. Every integer handed back goes through `MAKEINT`, which keeps
// the low 30 bits of the value as a signed number, so clock values past 2^29 wrap as scripts expect.
// Text from scripts is copied into host memory before it is parsed: parsing may allocate.
#include "interpreter/TimeNatives.h"

#include <cstdlib>
#include <vector>

#include "interpreter/Functions.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/RepeatTexts.h"
#include "kernel/RealClock.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "objects/RichStrings.h"

namespace {

// Turns script arguments into clock values and TDate objects, and their results back into script
// integers, strings and frames. The string functions choose a date with DateToShow, collect
// formatted pieces in a host vector and make the script string at the end. The parsing functions
// copy their text with StringArgument and hand it to TDate. Script seconds are converted in
// ClockSecondsFromScriptSeconds, which depends on the shared 2010 switch. That switch must be
// settled before InstallFix2010 runs, since it decides there whether the global function is
// replaced.
constexpr uint64_t kScriptSecondsModulus = uint64_t{1} << 30;
// Differences from this value up count as negative, which gives the signed range -2^29 to 2^29 -
// 1.
constexpr int64_t kScriptSecondsHalf = int64_t{1} << 29;
constexpr uint64_t kClockModulus = uint64_t{1} << 32;

// -1 until settled, then 1 (on) or 0 (off).
int gFix2010State = -1;

// The characters of a string argument with a terminating 0; empty for anything that is no string.
std::vector<UniChar> StringArgument(const RefVar& value) {
  std::vector<UniChar> text;
  if (IsString(value)) {
    TRichString view(value);
    text.assign(view.Data(), view.Data() + view.TextCount());
  }
  // The vector therefore holds at least one unit. Callers test for size() < 2 to catch both an
  // empty string and a value that is no string, and pass size() - 1 as the character count.
  text.push_back(0);
  return text;
}

// A spec slot of the ROM constant `datetimestrspecs`; not an integer (no ROM objects): -48406.
unsigned long DateTimeSpec(const char* name) {
  RefVar specs(Rdatetimestrspecs);
  return static_cast<unsigned long>(LocaleFrameInteger(specs, name));
}

// The time a string function shows: an integer as it is, anything else the present.
TDate DateToShow(const RefVar& time) {
  // Integers are minutes since 1904. Nil, like any other value that is no integer, selects the
  // present.
  if (ISINT(time.Get())) return DateOfMinutes(static_cast<long>(RINT(time.Get())));
  return TDate(RealClock());
}

enum class EPiece { kLongDate, kShortDate, kTime };

// Appends one formatted piece of at most kTimePieceLimit characters.
void AppendPiece(std::vector<UniChar>& text, TDate& date, EPiece piece, unsigned long spec) {
  // One unit more than the limit leaves room for the terminating 0.
  UniChar out[kTimePieceLimit + 1];
  RefVar currentLocale;
  date.SetFormatResource(currentLocale);
  switch (piece) {
    case EPiece::kLongDate:
      date.LongDateString(spec, out, kTimePieceLimit);
      break;
    case EPiece::kShortDate:
      date.ShortDateString(spec, out, kTimePieceLimit);
      break;
    case EPiece::kTime:
      date.TimeString(spec, out, kTimePieceLimit);
      break;
  }
  // The terminating 0 is not copied, so another piece or a space can follow directly.
  for (const UniChar* c = out; *c != 0; ++c)
    text.push_back(*c);
}

// The length is passed explicitly because the collected text has no terminating 0.
Ref MakeText(const std::vector<UniChar>& text) {
  return MakeString(text.data(), static_cast<long>(text.size()));
}

Ref OnePiece(const RefVar& time, EPiece piece, unsigned long spec) {
  TDate date = DateToShow(time);
  std::vector<UniChar> text;
  AppendPiece(text, date, piece, spec);
  return MakeText(text);
}

// Two pieces joined by a space.
Ref TwoPieces(const RefVar& time, EPiece first, unsigned long firstSpec, EPiece second,
              unsigned long secondSpec) {
  // The date is fixed once for both pieces. Reading the clock for each could join a date from
  // before midnight to a time from after it.
  TDate date = DateToShow(time);
  std::vector<UniChar> text;
  AppendPiece(text, date, first, firstSpec);
  text.push_back(' ');
  AppendPiece(text, date, second, secondSpec);
  return MakeText(text);
}

Ref TotalMinutesOf(const TDate& date) {
  return MAKEINT(date.TotalMinutes());
}

}  // namespace

// The environment is read on the first query only; later calls use the stored state until
// SetFix2010 or ResetFix2010 changes it.
bool Fix2010() {
  if (gFix2010State < 0) {
    const char* value = std::getenv("VELTOR_ROM_2010_BUG");
    gFix2010State = (value == nullptr || value[0] == '\0' || value[0] == '0') ? 1 : 0;
  }
  return gFix2010State == 1;
}

void SetFix2010(unsigned char on) {
  gFix2010State = on ? 1 : 0;
}

void ResetFix2010() {
  gFix2010State = -1;
}

// Unsigned arithmetic throughout: the sums wrap by definition and are reduced explicitly.
unsigned long ClockSecondsFromScriptSeconds(long seconds) {
  // Sign extension to 64 bits lets a negative count wrap to a time before the epoch: -1 gives
  // 2808691200 - 1 = 2808691199.
  uint64_t clock = static_cast<uint64_t>(static_cast<int64_t>(seconds)) + kScriptSecondsEpoch;
  if (!Fix2010()) return static_cast<unsigned long>(clock % kClockModulus);
  uint64_t now = RealClockSeconds();
  // Example: the script value -536870912 gives clock 2271820288. With now at 3345562212 the
  // difference is -2^30 - 100, which leaves 2^30 - 100 here. That is at least half the modulus, so
  // d becomes -100 and the result is 3345562112. The unsigned remainder is right even after a
  // wrap, because 2^30 divides 2^64.
  int64_t d = static_cast<int64_t>((clock - now) % kScriptSecondsModulus);
  if (d >= kScriptSecondsHalf) d -= static_cast<int64_t>(kScriptSecondsModulus);
  return static_cast<unsigned long>((now + static_cast<uint64_t>(d)) % kClockModulus);
}

// Installing is a one-time choice, but the installed function still asks the switch on each call,
// through ClockSecondsFromScriptSeconds. FTimeInSecondsToTime has no row in the table of
// RegisterDateNatives; it is bound here instead.
void InstallFix2010() {
  if (!Fix2010()) return;
  RefVar function(MakeCFunction(FTimeInSecondsToTime, 1, nullptr));
  RefVar functions(gFunctionFrame);
  RefVar name(Intern("TimeInSecondsToTime"));
  SetFrameSlot(functions, name, function);
}

void RegisterDateNatives() {
  RegisterRepeatTextNatives();
  static constexpr SNativeRegistration kNatives[] = {
      {"FTime__FRC6RefVar", FTime, 0},
      {"FTimeInSeconds__FRC6RefVar", FTimeInSeconds, 0},
      {"FTicks__FRC6RefVar", FTicks, 0},
      {"FSleep", FSleep, 1},
      {"FIsValidDate__FRC6RefVarT1", FIsValidDate, 1},
      {"FStringToTime__FRC6RefVarT1", FStringToTime, 1},
      {"FHourMinute__FRC6RefVarT1", FHourMinute, 1},
      {"FDateNTime__FRC6RefVarT1", FDateNTime, 1},
      {"FShortDate__FRC6RefVarT1", FShortDate, 1},
      {"FLongDateStr__FRC6RefVarN21", FLongDateStr, 2},
      {"FShortDateStr__FRC6RefVarN21", FShortDateStr, 2},
      {"FTimeStr__FRC6RefVarN21", FTimeStr, 2},
      {"FTimeFrameStr", FTimeFrameStr, 2},
      {"FSetTimeInSeconds", FSetTimeInSeconds, 1},
      {"FSetTime__FRC6RefVarT1", FSetTime, 1},
      {"FWeekNumber", FWeekNumber, 2},
      {"FTotalMinutes__FRC6RefVarT1", FTotalMinutes, 1},
      {"FDate__FRC6RefVarT1", FDate, 1},
      {"FDateFromSeconds", FDateFromSeconds, 1},
      {"FStringToDateFrame__FRC6RefVarT1", FStringToDateFrame, 1},
      {"FStringToDate__FRC6RefVarT1", FStringToDate, 1},
      {"FIncrementMonth__FRC6RefVarN21", FIncrementMonth, 2},
  };
  RegisterNativeFunctions<kNatives>();
  // A frame that is already present is kept, so registering again does not replace it.
  if (ISNIL(Rcanonicaldate)) {
    // The local RefVar holds the new frame while the constant is taken off the roots, overwritten
    // and added again.
    RefVar frame(CanonicalDateFrame());
    RemoveGCRoot(Rcanonicaldate);
    Rcanonicaldate = frame.Get();
    AddGCRoot(Rcanonicaldate);
  }
}

Ref FTime(const RefVar&) {
  return MAKEINT(RealClock());
}

Ref FTimeInSeconds(const RefVar&) {
  // The subtraction is done in 64 bits and read as signed, so a clock before 1993 gives a negative
  // count. At 536870912 seconds after the epoch, MAKEINT wraps the result to -536870912, the kind
  // of value that ClockSecondsFromScriptSeconds places back near the present.
  return MAKEINT(static_cast<int64_t>(uint64_t{RealClockSeconds()} - kScriptSecondsEpoch));
}

Ref FTicks(const RefVar&) {
  return MAKEINT(Ticks());
}

// A negative count waits no time rather than the longest wait its unsigned value would ask for.
Ref FSleep(const RefVar&, const RefVar& ticks) {
  long count = IntegerArgument(ticks);
  if (count > 0) Wait(static_cast<unsigned long>(count));
  return NILREF;
}

Ref FIsValidDate(const RefVar&, const RefVar& value) {
  TDate date;
  if (IsString(value)) {
    std::vector<UniChar> text = StringArgument(value);
    unsigned long consumed = 0;
    // The consumed count is not examined; the answer rests on whether the fields the parser left
    // in date pass IsValidDate.
    date.StringToDateFields(text.data(), &consumed, static_cast<unsigned long>(text.size() - 1));
  } else if (IsFrame(value)) {
    date.InitWithDateFrame(value, false);
  } else {
    return NILREF;
  }
  return MAKEBOOLEAN(date.IsValidDate());
}

Ref FStringToTime(const RefVar&, const RefVar& value) {
  std::vector<UniChar> text = StringArgument(value);
  if (text.size() < 2) return NILREF;
  TDate date;
  unsigned long consumed = 0;
  date.StringToTime(text.data(), &consumed, static_cast<unsigned long>(text.size() - 1));
  // Text from which nothing was read answers nil; otherwise the minutes of the untouched date
  // would look like a result.
  if (consumed == 0) return NILREF;
  return TotalMinutesOf(date);
}

Ref FHourMinute(const RefVar&, const RefVar& time) {
  return OnePiece(time, EPiece::kTime, DateTimeSpec("shortTimeStrSpec"));
}

Ref FDateNTime(const RefVar&, const RefVar& time) {
  return TwoPieces(time, EPiece::kShortDate, 0, EPiece::kTime, DateTimeSpec("shortTimeStrSpec"));
}

Ref FShortDate(const RefVar&, const RefVar& time) {
  return TwoPieces(time, EPiece::kLongDate, DateTimeSpec("abbrDayOfWeekStrSpec"), EPiece::kShortDate,
                   DateTimeSpec("monthDayStrSpec"));
}

Ref FLongDateStr(const RefVar&, const RefVar& time, const RefVar& spec) {
  return OnePiece(time, EPiece::kLongDate, static_cast<unsigned long>(IntegerArgument(spec)));
}

Ref FShortDateStr(const RefVar&, const RefVar& time, const RefVar& spec) {
  return OnePiece(time, EPiece::kShortDate, static_cast<unsigned long>(IntegerArgument(spec)));
}

Ref FTimeStr(const RefVar&, const RefVar& time, const RefVar& spec) {
  return OnePiece(time, EPiece::kTime, static_cast<unsigned long>(IntegerArgument(spec)));
}

Ref FTimeFrameStr(const RefVar&, const RefVar& frame, const RefVar& spec) {
  // The frame is tested before the spec is converted, so a value that is no frame answers nil
  // whatever the spec is.
  if (!IsFrame(frame)) return NILREF;
  unsigned long s = static_cast<unsigned long>(IntegerArgument(spec));
  UniChar out[kTimePieceLimit + 1];
  RefVar currentLocale;
  TimeFrameString(frame, s, out, kTimePieceLimit, currentLocale);
  return MakeString(out);
}

Ref FSetTimeInSeconds(const RefVar&, const RefVar& seconds) {
  // With the switch on, the new time lies within 2^29 seconds, about 17 years, of the current
  // clock, because the conversion picks the value nearest to it.
  SetRealClockSeconds(ClockSecondsFromScriptSeconds(IntegerArgument(seconds)));
  return NILREF;
}

Ref FSetTime(const RefVar&, const RefVar& minutes) {
  SetRealClock(static_cast<uint32_t>(IntegerArgument(minutes)));
  return NILREF;
}

Ref FWeekNumber(const RefVar&, const RefVar& time, const RefVar& firstDayOfWeek) {
  // A local copy is needed because the default replaces the argument. For nil the order is user
  // preference, then locale slot, then 0, and a value that is no integer moves on to the next.
  RefVar firstDay(firstDayOfWeek);
  if (ISNIL(firstDay)) {
    RefVar name(Intern("firstDayOfWeek"));
    firstDay = GetPreference(name);
    if (!ISINT(firstDay.Get())) firstDay = GetLocaleSlot(name);
    if (!ISINT(firstDay.Get())) firstDay = MAKEINT(0);
  }
  long minutes = IntegerArgument(time);
  return MAKEINT(WeekNumCalc(minutes, IntegerArgument(firstDay)));
}

// Nil reads as a frame without slots: the epoch.
Ref FTotalMinutes(const RefVar&, const RefVar& frame) {
  TDate date(0UL);
  date.InitWithDateFrame(frame, true);
  return TotalMinutesOf(date);
}

Ref FDate(const RefVar&, const RefVar& time) {
  return ToObject(DateOfMinutes(IntegerArgument(time)));
}

Ref FDateFromSeconds(const RefVar&, const RefVar& seconds) {
  TDate date;
  date.InitWithSeconds(ClockSecondsFromScriptSeconds(IntegerArgument(seconds)));
  return ToObject(date);
}

Ref FStringToDateFrame(const RefVar&, const RefVar& value) {
  std::vector<UniChar> text = StringArgument(value);
  if (text.size() < 2) return NILREF;
  TDate date;
  unsigned long consumed = 0;
  return date.StringToDateFrame(text.data(), &consumed, static_cast<unsigned long>(text.size() - 1));
}

Ref FStringToDate(const RefVar&, const RefVar& value) {
  std::vector<UniChar> text = StringArgument(value);
  if (text.size() < 2) return NILREF;
  TDate date;
  unsigned long consumed = 0;
  // A negative result means failure. Zero and above count as success, and the minutes are then
  // taken from date.
  if (date.StringToDate(text.data(), &consumed, static_cast<unsigned long>(text.size() - 1)) < 0)
    return NILREF;
  return TotalMinutesOf(date);
}

// The date moves by the calendar's own rules first (a move before January 1904 leaves a date of 1904
// unchanged), then the limits apply to where it landed: nil when that is before 1904-01-01, the latest
// time when its minutes lie beyond it.
Ref FIncrementMonth(const RefVar&, const RefVar& time, const RefVar& delta) {
  long minutes = IntegerArgument(time);
  long months = IntegerArgument(delta);
  TDate date = DateOfMinutes(minutes);
  date.IncrementMonth(months);
  // Dates without a year skip the lower limit, since their year field cannot be compared with
  // 1904.
  if (!IsYearless(date.year) && date.year < kFirstClockYear) return NILREF;
  int64_t moved = date.TotalMinutes();
  // The cap of 536870910 lies below 2^29, so MAKEINT cannot wrap a late date to a negative number.
  if (moved > kLatestIncrementedMinutes) moved = kLatestIncrementedMinutes;
  return MAKEINT(moved);
}

Ref FTimeInSecondsToTime(const RefVar&, const RefVar& seconds) {
  // The division drops the remaining seconds: 3345562112 gives minute 55759368, with 32 seconds
  // lost. Clock values stay below 2^32, so the quotient fits a script integer without wrapping.
  return MAKEINT(ClockSecondsFromScriptSeconds(IntegerArgument(seconds)) / 60);
}
