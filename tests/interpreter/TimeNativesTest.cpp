// The time natives at host level: the 2010 switch read from the environment, script seconds placed
// near the clock across the 2^29 wrap in both switch states, the replacement `TimeInSecondsToTime`,
// the three string natives over a stand-in spec frame, and times of date frames with missing fields
// bounded by the caller's limit.
#include "interpreter/TimeNatives.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "interpreter/DateParsing.h"
#include "interpreter/Functions.h"
#include "interpreter/LexicalDictionaries.h"
#include "kernel/RealClock.h"
#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "tests/interpreter/LocaleTestSupport.h"

namespace time_natives_test {
namespace {

constexpr unsigned long kClock2026 = 3880089015u;  // 2026-12-14 10:30:15
constexpr long k2026Minutes = 64668150;            // 2026-12-14 10:30

// A parse hook that recognises, at the start of any text, the tokens given for its dictionary and
// claims the given characters (nothing when the dictionary has no entry).
struct HookParse {
  Handle dictionary;
  std::vector<std::pair<uint8_t, const char*>> tokens;
  unsigned long claimed;
};
std::vector<HookParse> gHookParses;
char gTimeDictionary;
char gDateDictionary;

long HookParseString(Handle dictionary, void* target, const UniChar*, unsigned long* consumed,
                     unsigned long length) {
  *consumed = 0;
  for (const HookParse& parse : gHookParses) {
    if (parse.dictionary != dictionary) continue;
    for (const auto& [kind, text] : parse.tokens) {
      TParseBuffer buffer;
      InitParseBuffer(&buffer);
      buffer.count = static_cast<uint8_t>(std::snprintf(buffer.text, sizeof buffer.text, "%s", text));
      buffer.kind = kind;
      if (ConvertBuffer(&buffer, target) == 0) return -1;
    }
    *consumed = parse.claimed < length ? parse.claimed : length;
    return 0;
  }
  return -1;
}

class TimeNativesTest : public LocaleTest {
 protected:
  void SetUp() override {
    LocaleTest::SetUp();
    RefVar bundle(MakeCLocaleBundle());
    ASSERT_TRUE(UseOnlyLocale(bundle));
  }
  void TearDown() override {
    gParseStringProc = nullptr;
    gTimeLexDictionary = nullptr;
    gDateLexDictionary = nullptr;
    gHookParses.clear();
    ResetFix2010();
    unsetenv("VELTOR_ROM_2010_BUG");
    if (NOTNIL(Rdatetimestrspecs)) {
      RemoveGCRoot(Rdatetimestrspecs);
      Rdatetimestrspecs = NILREF;
    }
    LocaleTest::TearDown();
  }
  // The specs: hour, minute and AM/PM; the abbreviated day of the week; month and day.
  static void InstallDateTimeSpecs() {
    RefVar specs(AllocateFrame());
    SetInt(specs, "shortTimeStrSpec", 1 | 2 << 6 | 4 << 12);
    SetInt(specs, "abbrDayOfWeekStrSpec", 2 | 2 << 3);
    SetInt(specs, "monthDayStrSpec", 3 | 1 << 6);
    Rdatetimestrspecs = specs.Get();
    AddGCRoot(Rdatetimestrspecs);
  }
};

TEST_F(TimeNativesTest, TheSwitchIsOnUnlessTheVariableBeginsWithAnotherCharacterThanZero) {
  struct Case {
    const char* value;  // null: unset
    bool on;
  };
  const Case cases[] = {{nullptr, true}, {"", true}, {"0", true}, {"01", true}, {"1", false}, {"yes", false}};
  for (const Case& c : cases) {
    if (c.value == nullptr) {
      unsetenv("VELTOR_ROM_2010_BUG");
    } else {
      setenv("VELTOR_ROM_2010_BUG", c.value, 1);
    }
    ResetFix2010();
    EXPECT_EQ(Fix2010(), c.on) << (c.value ? c.value : "unset");
  }
  // Read once: a later change of the environment is not seen, but SetFix2010 is.
  setenv("VELTOR_ROM_2010_BUG", "0", 1);
  EXPECT_FALSE(Fix2010());
  SetFix2010(1);
  EXPECT_TRUE(Fix2010());
}

TEST_F(TimeNativesTest, ScriptSecondsArePlacedNearTheClockAcrossTheWrap) {
  struct Case {
    long seconds;
    unsigned long fixed;  // switch on, clock at kClock2026
    unsigned long rom;    // switch off
  };
  const long half = 1L << 29;
  const Case cases[] = {
      {-2344009, kClock2026, 2806347191u},         // today's seconds, wrapped
      {half - 1, 3345562111u, 3345562111u},        // the last second before the wrap
      {-half, 3345562112u, 2271820288u},           // the first one after it
      {0, 2808691200u + (1u << 30), 2808691200u},  // 1993 lies too far back
      {-1, 2808691199u + (1u << 30), 2808691199u},
  };
  for (const Case& c : cases) {
    SetRealClockSeconds(kClock2026);
    SetFix2010(1);
    EXPECT_EQ(ClockSecondsFromScriptSeconds(c.seconds), c.fixed) << c.seconds;
    SetFix2010(0);
    EXPECT_EQ(ClockSecondsFromScriptSeconds(c.seconds), c.rom) << c.seconds;
  }
  // Near a clock just below 2^32 the chosen value wraps modulo 2^32.
  SetRealClockSeconds(0xFFFFFF00u);
  SetFix2010(1);
  EXPECT_EQ(
      ClockSecondsFromScriptSeconds(static_cast<long>(0x100ul + (1ul << 30) - 2808691200ul % (1ul << 30))),
      0x100u);
}

TEST_F(TimeNativesTest, TheFixReplacesTimeInSecondsToTimeOnlyWhenOn) {
  RefVar name(Intern("TimeInSecondsToTime"));
  RefVar functions(gFunctionFrame);
  SetFix2010(0);
  InstallFix2010();
  EXPECT_FALSE(FrameHasSlotRef(functions.Get(), name.Get()));
  SetFix2010(1);
  InstallFix2010();
  RefVar function(GetFrameSlotRef(functions.Get(), name.Get()));
  EXPECT_TRUE(IsNativeFunction(function));
  EXPECT_EQ(GetFunctionArgCount(function), 1);

  SetRealClockSeconds(kClock2026);
  RefVar seconds(MAKEINT(-2344009));
  RefVar rcvr;
  EXPECT_EQ(FTimeInSecondsToTime(rcvr, seconds), MAKEINT(k2026Minutes));
  SetFix2010(0);
  EXPECT_EQ(FTimeInSecondsToTime(rcvr, seconds), MAKEINT(2806347191 / 60));
}

TEST_F(TimeNativesTest, TheStringNativesReadTheirSpecsFromTheROMConstant) {
  RefVar rcvr;
  RefVar time(MAKEINT(k2026Minutes));
  for (auto native : {FHourMinute, FDateNTime, FShortDate})
    EXPECT_EQ(CatchError([&] { native(rcvr, time); }).error, -48406);
  InstallDateTimeSpecs();
  EXPECT_EQ(TextOf(FHourMinute(rcvr, time)), "10:30 AM");
  EXPECT_EQ(TextOf(FDateNTime(rcvr, time)), "12/14/26 10:30 AM");
  EXPECT_EQ(TextOf(FShortDate(rcvr, time)), "Mon 12/14");
  // Not an integer: the present.
  SetRealClockSeconds(kClock2026 - 3600);
  RefVar notATime(MakeString("noon"));
  EXPECT_EQ(TextOf(FHourMinute(rcvr, notATime)), "09:30 AM");
  // A spec that is no integer throws.
  RefVar specs(Rdatetimestrspecs);
  SetString(specs, "shortTimeStrSpec", "hh:mm");
  EXPECT_EQ(CatchError([&] { FHourMinute(rcvr, time); }).error, -48406);
}

// Every field missing in turn, and every limit from 0 up: the text stays within the limit and the
// characters after it are never written.
TEST_F(TimeNativesTest, TimesOfFramesWithMissingFieldsStayWithinTheLimit) {
  const char* fields[] = {"hour", "minute", "second"};
  RefVar nil;
  for (int present = 0; present < 8; ++present) {
    RefVar frame(AllocateFrame());
    for (int k = 0; k < 3; ++k) {
      if (present & (1 << k)) SetInt(frame, fields[k], 7 + 30 * (k == 0));
    }
    for (unsigned long max = 0; max < 16; ++max) {
      UniChar out[32];
      for (UniChar& c : out)
        c = 0xBEEF;
      TimeFrameString(frame, 0, out, max, nil);
      long length = Ustrlen(out);
      EXPECT_LE(length, static_cast<long>(max));
      for (unsigned long k = max + 1; k < 32; ++k)
        EXPECT_EQ(out[k], 0xBEEF) << present << " " << max;
    }
  }
  RefVar rcvr;
  RefVar frame(AllocateFrame());
  SetInt(frame, "minute", 5);
  RefVar spec(MAKEINT(0));
  EXPECT_EQ(TextOf(FTimeFrameStr(rcvr, frame, spec)), "05 AM");
  RefVar notAFrame(MAKEINT(3));
  EXPECT_EQ(FTimeFrameStr(rcvr, notAFrame, spec), NILREF);
}

// Empty text and text that gives nothing are nil; otherwise the parsed time in minutes.
TEST_F(TimeNativesTest, ParsingNativesAnswerNilForTextThatGivesNoDate) {
  gParseStringProc = HookParseString;
  gTimeLexDictionary = reinterpret_cast<Handle>(&gTimeDictionary);
  gDateLexDictionary = reinterpret_cast<Handle>(&gDateDictionary);
  SetRealClockSeconds(kClock2026);
  RefVar rcvr;
  RefVar empty(MakeString(""));
  RefVar text(MakeString("9:15 or so"));
  RefVar notAString(MAKEINT(915));
  for (auto native : {FStringToTime, FStringToDate, FStringToDateFrame}) {
    EXPECT_EQ(native(rcvr, empty), NILREF);
    EXPECT_EQ(native(rcvr, notAString), NILREF);
  }
  EXPECT_EQ(FStringToTime(rcvr, text), NILREF);
  EXPECT_EQ(FStringToDate(rcvr, text), NILREF);
  RefVar nothing(FStringToDateFrame(rcvr, text));
  EXPECT_EQ(LocaleFrameSlot(nothing, "status"), MAKEINT(-1));

  gHookParses = {{gTimeLexDictionary, {{kTokenHour, "9"}, {kTokenMinute, "15"}}, 4}};
  const long today = k2026Minutes - 10 * 60 - 30;
  EXPECT_EQ(FStringToTime(rcvr, text), MAKEINT(today + 9 * 60 + 15));
  EXPECT_EQ(FStringToDate(rcvr, text), MAKEINT(today + 9 * 60 + 15));
  RefVar frame(FStringToDateFrame(rcvr, text));
  EXPECT_EQ(LocaleFrameSlot(frame, "hour"), MAKEINT(9));
  EXPECT_EQ(LocaleFrameSlot(frame, "status"), MAKEINT(2));

  // IsValidDate reads a string's fields as parsed: a month and day without a year allow 29 February.
  gHookParses = {{gDateLexDictionary, {{kTokenMonth, "2"}, {kTokenDate, "29"}}, 4}};
  EXPECT_EQ(FIsValidDate(rcvr, text), TRUEREF);
  gHookParses = {{gDateLexDictionary, {{kTokenMonth, "2"}, {kTokenDate, "30"}}, 4}};
  EXPECT_EQ(FIsValidDate(rcvr, text), NILREF);
}

// The date moves first, by the calendar's rules, and only where it lands is held to the limits.
TEST_F(TimeNativesTest, IncrementMonthMovesTheDateThenAppliesTheLimits) {
  const long jan15 = 14 * 1440;                // 1904-01-15 00:00
  const long mar10 = (31 + 29 + 9) * 1440;     // 1904-03-10 00:00
  const long feb1905 = (366 + 31 + 9) * 1440;  // 1905-02-10 00:00
  const long late = 536870910;
  struct Case {
    long minutes, delta;
    Ref expected;
  } cases[] = {
      {jan15, -1, MAKEINT(jan15)},  // no month before January 1904: unchanged
      {0, -1, MAKEINT(0)},
      {mar10, -5, MAKEINT(mar10)},
      {mar10, -2, MAKEINT(9 * 1440)},  // 1904-01-10
      {feb1905, -13, MAKEINT(9 * 1440)},
      {feb1905, -14, NILREF},  // into December 1903
      {-1, 0, NILREF},         // 1903 stays in 1903
      {-1, 1, MAKEINT(30 * 1440 + 1439)},
      {jan15, 0, MAKEINT(jan15)},
      {late, 1, MAKEINT(late)},
      {k2026Minutes, -2000, NILREF},
  };
  RefVar rcvr;
  for (const Case& c : cases) {
    RefVar time(MAKEINT(c.minutes));
    RefVar delta(MAKEINT(c.delta));
    EXPECT_EQ(FIncrementMonth(rcvr, time, delta), c.expected) << c.minutes << " " << c.delta;
  }
}

TEST_F(TimeNativesTest, DatesBeforeTheEpochCountBackByTheSameCalendar) {
  struct Case {
    long minutes;
    int64_t year, month, date, hour, minute, dayOfWeek;
  };
  const Case cases[] = {
      {0, 1904, 1, 1, 0, 0, 5},
      {-1, 1903, 12, 31, 23, 59, 4},
      {-1440 * 365, 1903, 1, 1, 0, 0, 4},
      {-(1L << 29), 883, 4, 3, 23, 28, -1},  // the earliest time; weekday not compared
  };
  for (const Case& c : cases) {
    TDate d = DateOfMinutes(c.minutes);
    EXPECT_EQ(d.year, c.year) << c.minutes;
    EXPECT_EQ(d.month, c.month) << c.minutes;
    EXPECT_EQ(d.date, c.date) << c.minutes;
    EXPECT_EQ(d.hour, c.hour) << c.minutes;
    EXPECT_EQ(d.minute, c.minute) << c.minutes;
    if (c.dayOfWeek >= 0) {
      EXPECT_EQ(d.dayOfWeek, c.dayOfWeek) << c.minutes;
    }
  }
}

}  // namespace
}  // namespace time_natives_test
