// Repeating meetings at host level, on entry frames that are not in a soup: each rule kind's date step
// with the month and year edges, the next and previous occurrence with exceptions, the repair of
// damaged entries, a seeded robustness run over damaged and extreme entries through every native, and
// the next occurrences of random rules compared with python3-dateutil's rrule.
#include "interpreter/RepeatingMeetings.h"

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/Exceptions.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "tests/interpreter/MeetingTestSupport.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace {

TDate DateOn(long year, long month, long day) {
  TDate date(static_cast<unsigned long>(Minutes(year, month, day)));
  return date;
}

using Ymd = std::tuple<long, long, long>;

// The date comes in by value, so CleanUpFields alters a copy and the caller's date keeps its
// fields.
Ymd Fields(TDate date) {
  date.CleanUpFields();
  return {static_cast<long>(date.year), static_cast<long>(date.month), static_cast<long>(date.date)};
}

// Weekday bits run from 2048 for Sunday down to 32 for Saturday, week bits from 16 for the first
// week down to 1 for the last. kEveryWeek below is 16 + 8 + 4 + 2 + 1.
constexpr unsigned long kMonday = 1024;
constexpr unsigned long kWednesday = 256;
constexpr unsigned long kFriday = 64;
constexpr unsigned long kEveryWeek = 31;

class RepeatingMeetingsTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
    InitMeetingPrototypes();
  }

  static void Set(const RefVar& frame, const char* name, Ref value) {
    RefVar tag(Intern(name));
    SetFrameSlot(frame, tag, RefVar(value));
  }
  static Ref Get(const RefVar& frame, const char* name) {
    RefVar tag(Intern(name));
    return GetFrameSlotRef(frame.Get(), tag.Get());
  }
  // Makes an undamaged one-hour entry without an exceptions slot. The default stop is the largest
  // meeting time, so the rule runs on unless a test gives an earlier end.
  static Ref Entry(long start, long kind, long info, long stop = kLargestMeetingTime) {
    RefVar entry(AllocateFrame());
    Set(entry, "mtgStartDate", MAKEINT(start));
    Set(entry, "mtgDuration", MAKEINT(60));
    Set(entry, "repeatType", MAKEINT(kind));
    Set(entry, "mtgInfo", MAKEINT(info));
    Set(entry, "mtgStopDate", MAKEINT(stop));
    return entry.Get();
  }
  // A two-element exception: the replaced start and a replacement starting at moved, or nil.
  static Ref Exception(long replaced, long moved) {
    RefVar exception(MakeArray(2));
    SetArraySlotRef(exception.Get(), 0, MAKEINT(replaced));
    // Zero is a valid moved start. A negative one leaves the second element as MakeArray made it,
    // which marks the occurrence as deleted.
    if (moved >= 0) {
      RefVar meeting(AllocateFrame());
      Set(meeting, "mtgStartDate", MAKEINT(moved));
      SetArraySlotRef(exception.Get(), 1, meeting.Get());
    }
    return exception.Get();
  }
  static Ref ArrayOf(std::initializer_list<Ref> values) {
    RefVar array(MakeArray(0));
    for (Ref value : values)
      AddArraySlot(array, RefVar(value));
    return array.Get();
  }
  // RINT needs an integer, so the native must answer with one even when it finds nothing; that
  // answer is 0.
  static long Next(long time, const RefVar& entry) {
    RefVar nil;
    return RINT(FNextMeeting(nil, RefVar(MAKEINT(time)), entry));
  }
  static long Prev(long time, const RefVar& entry) {
    RefVar nil;
    return RINT(FPrevMeeting(nil, RefVar(MAKEINT(time)), entry));
  }
};

// ---------------------------------------------------------------------------------------------------
// Date steps.

struct SStepCase {
  const char* what;
  void (*step)(TDate*, unsigned long);
  Ymd from;
  unsigned long info;
  Ymd expected;
};

// NextPeriod takes one more argument than the other steps; passing 0 for it gives the signature
// that SStepCase::step holds.
void Period(TDate* date, unsigned long info) {
  NextPeriod(date, 0, info);
}

TEST_F(RepeatingMeetingsTest, DateStepsFindTheFirstOccurrenceOnOrAfterTheDate) {
  // 256 + 1 + 32768 = 33025: the month sits above the twelve bits of weekdays and weeks.
  const unsigned long lastWednesdayOfAugust = kWednesday + 1 + (8UL << 12);
  // An every-N-days rule keeps its interval in the low eight bits and its start day number above
  // them. From 10 January with interval 3 the occurrences are the 10th, 13th, 16th and 19th, so
  // the 17th steps to the 19th.
  const unsigned long periodFrom = static_cast<unsigned long>(DateOn(2026, 1, 10).TotalDays());
  // A date that already matches stays. Fridays in January 2027 are the 1st, 8th, 15th, 22nd and
  // 29th, so fourth and last differ; in February they are the 5th, 12th, 19th and 26th, and both
  // rules give the 26th. A day the month lacks is cut to its last day, so 31 gives 30 April.
  const SStepCase cases[] = {
      {"second Monday from 22 November 2018 (the last week counts on)",
       NextDayOfWeek,
       {2018, 11, 22},
       kMonday + 8,
       {2018, 12, 10}},
      {"last Monday from Sunday 31 January 2027", NextDayOfWeek, {2027, 1, 31}, kMonday + 1, {2027, 2, 22}},
      {"last Friday of a month with five Fridays", NextDayOfWeek, {2027, 1, 1}, kFriday + 1, {2027, 1, 29}},
      {"last Friday from the last days of January", NextDayOfWeek, {2027, 1, 30}, kFriday + 1, {2027, 2, 26}},
      {"Monday and Wednesday from a Tuesday",
       NextDayOfWeek,
       {2026, 12, 15},
       kMonday + kWednesday + kEveryWeek,
       {2026, 12, 16}},
      {"a chosen weekday today stays", NextDayOfWeek, {2026, 12, 14}, kMonday, {2026, 12, 14}},
      {"fourth Friday in the overlap with the last week",
       NextDayOfWeek,
       {2027, 1, 23},
       kFriday + 2,
       {2027, 2, 26}},
      {"day 31 in April", NextDateOfMonth, {2026, 4, 1}, 31, {2026, 4, 30}},
      {"day 31 in a leap February", NextDateOfMonth, {2024, 2, 2}, 31, {2024, 2, 29}},
      {"day 31 in February", NextDateOfMonth, {2026, 2, 2}, 31, {2026, 2, 28}},
      {"a past day moves to the next month", NextDateOfMonth, {2026, 12, 20}, 5, {2027, 1, 5}},
      {"29 February in a common year", NextDateOfYear, {2025, 3, 1}, (2 << 8) | 29, {2026, 2, 28}},
      {"29 February in a leap year", NextDateOfYear, {2028, 1, 1}, (2 << 8) | 29, {2028, 2, 29}},
      {"14 March this year", NextDateOfYear, {2026, 3, 14}, (3 << 8) | 14, {2026, 3, 14}},
      {"a later month stays in this year",
       NextDateByWeekInYear,
       {2010, 4, 8},
       lastWednesdayOfAugust,
       {2010, 8, 25}},
      {"a past occurrence moves to next year",
       NextDateByWeekInYear,
       {2010, 8, 26},
       lastWednesdayOfAugust,
       {2011, 8, 31}},
      {"an earlier month moves to next year",
       NextDateByWeekInYear,
       {2010, 9, 1},
       lastWednesdayOfAugust,
       {2011, 8, 31}},
      {"every 3 days before the start day", Period, {2026, 1, 5}, 3 | (periodFrom << 8), {2026, 1, 10}},
      {"every 3 days on an occurrence", Period, {2026, 1, 16}, 3 | (periodFrom << 8), {2026, 1, 16}},
      {"every 3 days between occurrences", Period, {2026, 1, 17}, 3 | (periodFrom << 8), {2026, 1, 19}},
  };
  for (const SStepCase& c : cases) {
    TDate date = DateOn(std::get<0>(c.from), std::get<1>(c.from), std::get<2>(c.from));
    c.step(&date, c.info);
    EXPECT_EQ(Fields(date), c.expected) << c.what;
  }
}

// A step back is strict: 14 March goes to 14 March of the year before, while the 15th goes to the
// 14th. It need not find the nearest occurrence: with an interval of 3 days it goes back 14. Kind
// 5 leaves the date where it is.
TEST_F(RepeatingMeetingsTest, StepsBackGoBackByAboutOnePeriod) {
  struct SCase {
    long kind;
    unsigned long info;
    Ymd from;
    Ymd expected;
  } cases[] = {
      {kMeetingDateInMonth, 31, {2026, 5, 15}, {2026, 4, 30}},
      {kMeetingDateInMonth, 10, {2026, 5, 15}, {2026, 5, 10}},
      {kMeetingDateInMonth, 31, {2026, 1, 15}, {2025, 12, 31}},
      {kMeetingDateInYear, (3 << 8) | 14, {2026, 3, 14}, {2025, 3, 14}},
      {kMeetingDateInYear, (3 << 8) | 14, {2026, 3, 15}, {2026, 3, 14}},
      {kMeetingEveryNDays, 3, {2026, 5, 15}, {2026, 5, 1}},
      {kMeetingWeekInMonth, kFriday + 1, {2027, 2, 27}, {2027, 2, 26}},
      {kMeetingWeekInMonth, kFriday + 1, {2027, 2, 20}, {2027, 1, 29}},
      {kMeetingWeekInMonthOfYear, kWednesday + 1 + (8UL << 12), {2011, 1, 1}, {2010, 8, 25}},
      {5, 0, {2026, 5, 15}, {2026, 5, 15}},
  };
  for (const SCase& c : cases) {
    TDate date = DateOn(std::get<0>(c.from), std::get<1>(c.from), std::get<2>(c.from));
    // The info comes before the kind here; both are integers, so swapped arguments would still
    // compile.
    simplePrevMeeting(&date, c.info, c.kind);
    EXPECT_EQ(Fields(date), c.expected) << "kind " << c.kind << " info " << c.info;
  }
}

// ---------------------------------------------------------------------------------------------------
// Next and previous occurrences.

TEST_F(RepeatingMeetingsTest, NextAndPreviousOccurrenceOfAWeeklyMeeting) {
  // Occurrences fall at 10:00 on Monday the 7th, Wednesday the 9th, Monday the 14th, Wednesday the
  // 16th and so on.
  RefVar entry(Entry(Minutes(2026, 12, 7, 10), kMeetingWeekly, kMonday + kWednesday + kEveryWeek));
  EXPECT_EQ(Next(Minutes(2026, 12, 15, 9), entry), Minutes(2026, 12, 16, 10));
  // The forward search includes the given minute, while the backward search below excludes it. One
  // minute past 10:00 therefore changes both answers.
  EXPECT_EQ(Next(Minutes(2026, 12, 16, 10), entry), Minutes(2026, 12, 16, 10));
  EXPECT_EQ(Next(Minutes(2026, 12, 16, 10, 1), entry), Minutes(2026, 12, 21, 10));
  EXPECT_EQ(Prev(Minutes(2026, 12, 15, 9), entry), Minutes(2026, 12, 14, 10));
  EXPECT_EQ(Prev(Minutes(2026, 12, 16, 10), entry), Minutes(2026, 12, 14, 10));
  EXPECT_EQ(Prev(Minutes(2026, 12, 16, 10, 1), entry), Minutes(2026, 12, 16, 10));
  RefVar nil;
  // This native takes the entry first and the time second, the reverse of FNextMeeting.
  EXPECT_EQ(FGetNextMeetingTime(nil, entry, RefVar(MAKEINT(Minutes(2026, 12, 15, 9)))),
            MAKEINT(Minutes(2026, 12, 16, 10)));
}

TEST_F(RepeatingMeetingsTest, NothingAfterTheStopDateOrBeforeTheFirstOccurrence) {
  // The stop date is itself an occurrence and still counts: asking at 10:00 on the 21st finds it,
  // asking an hour later finds nothing.
  RefVar entry(
      Entry(Minutes(2026, 12, 7, 10), kMeetingWeekly, kMonday + kEveryWeek, Minutes(2026, 12, 21, 10)));
  EXPECT_EQ(Next(Minutes(2026, 12, 21, 10), entry), Minutes(2026, 12, 21, 10));
  EXPECT_EQ(Next(Minutes(2026, 12, 21, 11), entry), 0);
  EXPECT_EQ(Prev(Minutes(2026, 12, 7, 10), entry), 0);
  EXPECT_EQ(Prev(Minutes(2026, 12, 1), entry), 0);
  // Asking long after the stop gives the last occurrence of the rule, not a Monday close to June.
  EXPECT_EQ(Prev(Minutes(2027, 6, 1), entry), Minutes(2026, 12, 21, 10));
}

TEST_F(RepeatingMeetingsTest, AnOtherKindMeetsEveryDayBetweenStartAndStop) {
  // No weekday or date restricts this kind. At 11:00 on the 8th that day's 10:00 start is past, so
  // the 9th follows; a time before the start, even 0, gives the start itself.
  RefVar entry(Entry(Minutes(2026, 12, 7, 10), 5, 0, Minutes(2026, 12, 10, 10)));
  EXPECT_EQ(Next(0, entry), Minutes(2026, 12, 7, 10));
  EXPECT_EQ(Next(Minutes(2026, 12, 8, 11), entry), Minutes(2026, 12, 9, 10));
  EXPECT_EQ(Next(Minutes(2026, 12, 10, 11), entry), 0);
  EXPECT_EQ(Prev(Minutes(2026, 12, 9, 10), entry), Minutes(2026, 12, 8, 10));
}

TEST_F(RepeatingMeetingsTest, ExceptionsMoveOrDeleteSingleOccurrences) {
  RefVar entry(Entry(Minutes(2026, 12, 7, 10), kMeetingWeekly, kMonday + kEveryWeek));
  // The 14th moved to the 15th at 16:00; the 21st deleted.
  RefVar exceptions(ArrayOf({Exception(Minutes(2026, 12, 14, 10), Minutes(2026, 12, 15, 16)),
                             Exception(Minutes(2026, 12, 21, 10), -1)}));
  Set(entry, "exceptions", exceptions.Get());
  EXPECT_EQ(Next(Minutes(2026, 12, 8), entry), Minutes(2026, 12, 15, 16));
  EXPECT_EQ(Next(Minutes(2026, 12, 15, 17), entry), Minutes(2026, 12, 28, 10));
  EXPECT_EQ(Prev(Minutes(2026, 12, 29), entry), Minutes(2026, 12, 28, 10));
  // Going back from the 28th, the deleted 21st is passed over and the moved meeting is returned at
  // its new time, not at its regular one.
  EXPECT_EQ(Prev(Minutes(2026, 12, 28, 10), entry), Minutes(2026, 12, 15, 16));
  EXPECT_EQ(FindExceptionMeetingInRange(exceptions, Minutes(2026, 12, 1), Minutes(2026, 12, 21, 10)),
            Minutes(2026, 12, 15, 16));
  // From the 16th on, the replacement on the 15th is out of range. The answer is 0 when the upper
  // bound is exactly the deleted start, but -1 when it is midnight of the 22nd, so the two values
  // must be kept apart. A nil array gives -1 too.
  EXPECT_EQ(FindExceptionMeetingInRange(exceptions, Minutes(2026, 12, 16), Minutes(2026, 12, 21, 10)), 0);
  EXPECT_EQ(FindExceptionMeetingInRange(exceptions, Minutes(2026, 12, 16), Minutes(2026, 12, 22)), -1);
  EXPECT_EQ(FindExceptionMeetingInRange(RefVar(), 0, kNoMeetingTime), -1);
}

TEST_F(RepeatingMeetingsTest, AnExceptionAtTheLastPossibleStartEndsTheSearch) {
  // Past the stop date every occurrence counts as the last possible start, which this exception
  // deletes: the search must end there with no answer.
  RefVar entry(Entry(Minutes(2026, 12, 7, 10), kMeetingWeekly, kMonday + kEveryWeek, Minutes(2026, 12, 8)));
  Set(entry, "exceptions", ArrayOf({Exception(kNoMeetingTime, -1)}));
  EXPECT_EQ(Next(Minutes(2026, 12, 9), entry), 0);
  // From 1 December the regular start on the 7th still lies before the stop date, so the exception
  // at the last possible start plays no part.
  EXPECT_EQ(Next(Minutes(2026, 12, 1), entry), Minutes(2026, 12, 7, 10));
}

TEST_F(RepeatingMeetingsTest, AStepBackPastTheEpochEndsTheBackwardSearch) {
  // A yearly rule whose month lies 21 years past the year: every step back lands in the future, so
  // the search walks back a day at a time until it passes the epoch. The earlier occurrence is the
  // exception moved to 01:07 on the first day of the clock.
  RefVar entry(Entry(0, kMeetingDateInYear, 0x1FFFFFFF));
  Set(entry, "exceptions", ArrayOf({Exception(7, 67), ArrayOf({MAKEINT(-536870912), NILREF})}));
  // 3632391 = 2522 × 1440 + 711, so the walk has about 2522 days to cover before it passes the
  // epoch. The answer 67 is 60 + 7 minutes.
  EXPECT_EQ(Prev(3632391, entry), 67);
  // The given minute is excluded, so asking at the replacement's own start leaves nothing earlier.
  EXPECT_EQ(Prev(67, entry), 0);
}

// ---------------------------------------------------------------------------------------------------
// Instances and repair.

TEST_F(RepeatingMeetingsTest, GeneratedInstancesCopyStationeryAndBounds) {
  RefVar entry(Entry(Minutes(2026, 12, 7, 10), kMeetingWeekly, kMonday));
  RefVar instance(MakeMeetingFrame(Minutes(2026, 12, 14, 10), entry));
  EXPECT_EQ(Get(instance, "mtgStartDate"), MAKEINT(Minutes(2026, 12, 14, 10)));
  // Comparing the Refs shows that the instance points at the entry itself, not at a copy.
  EXPECT_EQ(Get(instance, "repeatTemplate"), entry.Get());
  EXPECT_TRUE(EQRef(Get(instance, "viewStationery"), Intern("RepeatingMeeting")));
  EXPECT_TRUE(EQRef(Get(instance, "class"), Intern("meeting")));
  RefVar bounds(Intern("viewBounds"));
  // The slot must be absent, not merely nil, when the entry has no bounds to copy.
  EXPECT_EQ(FrameHasSlotRef(instance.Get(), bounds.Get()), 0);
  Set(entry, "viewStationery", Intern("cribNote"));
  Set(entry, "viewBounds", MAKEINT(7));
  instance = MakeMeetingFrame(Minutes(2026, 12, 14, 10), entry);
  EXPECT_TRUE(EQRef(Get(instance, "viewStationery"), Intern("cribNote")));
  EXPECT_EQ(Get(instance, "viewBounds"), MAKEINT(7));
  // The prototype itself is untouched.
  RefVar proto(Rprotoinstanceofrepeatingmeeting);
  // Had the instances been written into the shared prototype instead of a frame of their own,
  // their start date would show here.
  EXPECT_TRUE(ISNIL(Get(proto, "mtgStartDate")));
}

TEST_F(RepeatingMeetingsTest, PrototypesAreMadeOnceAndRooted) {
  RefVar spec(Rdatequeryspec);
  EXPECT_TRUE(EQRef(Get(spec, "indexPath"), Intern("mtgStartDate")));
  EXPECT_EQ(Get(spec, "beginKey"), MAKEINT(0));
  RefVar repeat(Rrepeatqueryspec);
  EXPECT_TRUE(EQRef(Get(repeat, "indexPath"), Intern("mtgStopDate")));
  // The second call must keep the same object. The Ref is compared before GC runs, so the check
  // does not depend on what a collection does to it.
  Ref before = Rdatequeryspec;
  InitMeetingPrototypes();
  EXPECT_EQ(Rdatequeryspec, before);
  GC();
  EXPECT_TRUE(EQRef(Get(RefVar(Rprotoinstanceofrepeatingmeeting), "class"), Intern("meeting")));
}

TEST_F(RepeatingMeetingsTest, RepairGivesDefaultsAndDropsTheFirstBadException) {
  RefVar entry(AllocateFrame());
  // The start and duration are absent, the info is nil and the kind is a real, so these four need
  // defaults; the stop date of 99 is an integer and must be kept.
  Set(entry, "mtgInfo", NILREF);
  Set(entry, "repeatType", MakeReal(1.5));
  Set(entry, "mtgStopDate", MAKEINT(99));
  RefVar bad(AllocateFrame());
  Set(bad, "mtgStartDate", MakeString("x"));
  // The replaced start is a proper integer; the string in the replacement's start is what makes
  // this exception bad.
  RefVar badException(ArrayOf({MAKEINT(5), bad.Get()}));
  // One good exception comes first, then two bad ones. A single repair drops just the first bad
  // one, which leaves two.
  Set(entry, "exceptions", ArrayOf({Exception(1, -1), badException.Get(), ArrayOf({NILREF, NILREF})}));
  RefVar nil;
  EXPECT_EQ(FNextMeeting(nil, RefVar(MAKEINT(0)), entry), MAKEINT(0));
  // A start that is still nil becomes -1, and -1 % 60 is -1 in C++, so the next check fails
  // without RINT being used on nil.
  long hourStart = Get(entry, "mtgStartDate") != NILREF ? RINT(Get(entry, "mtgStartDate")) : -1;
  EXPECT_EQ(hourStart % 60, 0);
  EXPECT_EQ(Get(entry, "mtgInfo"), MAKEINT(0));
  EXPECT_EQ(Get(entry, "repeatType"), MAKEINT(0));
  EXPECT_EQ(Get(entry, "mtgStopDate"), MAKEINT(99));
  EXPECT_EQ(Get(entry, "mtgDuration"), MAKEINT(60));
  RefVar exceptions(Get(entry, "exceptions"));
  ASSERT_EQ(Length(exceptions), 2);
  // The nil start belongs to the second bad exception, which has moved down from index 2 to 1.
  EXPECT_EQ(GetArraySlotRef(GetArraySlotRef(exceptions.Get(), 1), 0), NILREF);
  // A time that is not an integer repairs too, and the next call drops the next bad exception.
  EXPECT_EQ(FPrevMeeting(nil, RefVar(MakeReal(2.0)), entry), MAKEINT(0));
  // The array was read from the entry before this call, so its new length shows that the repair
  // shortens it in place.
  EXPECT_EQ(Length(exceptions), 1);
  // Values that are no frames are left alone.
  EXPECT_EQ(FNextMeeting(nil, RefVar(MAKEINT(0)), RefVar(MAKEINT(3))), MAKEINT(0));
  EXPECT_EQ(FPrevMeeting(nil, RefVar(MAKEINT(0)), RefVar(NILREF)), MAKEINT(0));
}

// ---------------------------------------------------------------------------------------------------
// Robustness: damaged and extreme entries through every native never throw and never hang.

Ref RandomValue(std::mt19937& random) {
  // Seven of the nine outcomes give nil, wrong types, zero or extreme integers. The other two give
  // an integer below 120000000 minutes, about 228 years.
  switch (random() % 9) {
    case 0:
      return NILREF;
    case 1:
      return MakeReal(1.5);
    case 2:
      return MAKEINT(kNoMeetingTime);
    case 3:
      return MAKEINT(kLargestMeetingTime);
    case 4:
      return MAKEINT(-536870912);
    case 5:
      return MAKEINT(0);
    case 6:
      return MakeString("x");
    default:
      return MAKEINT(static_cast<long>(random() % 120000000));
  }
}

TEST_F(RepeatingMeetingsTest, DamagedEntriesNeverThrowFromTheNatives) {
  // The constant seed makes a failing round repeatable under its number.
  std::mt19937 random(0x4D454554);
  const char* const slots[] = {"mtgStartDate", "mtgDuration", "repeatType", "mtgInfo", "mtgStopDate"};
  for (int round = 0; round < 300; ++round) {
    // Each draw in its own statement: the order in which a call's arguments are evaluated differs
    // between compilers, and every build must meet the same entries.
    long year = 1990 + static_cast<long>(random() % 100);
    long month = 1 + static_cast<long>(random() % 12);
    // Days up to 28 exist in each month, so the start is a real date until a slot is damaged.
    long day = 1 + static_cast<long>(random() % 28);
    long hour = static_cast<long>(random() % 24);
    // Kinds 0 to 8 include ones without a date rule of their own, such as 5.
    long kind = static_cast<long>(random() % 9);
    long info = static_cast<long>(random() % 65536);
    RefVar entry(Entry(Minutes(year, month, day, hour), kind, info));
    for (const char* slot : slots)
      if (random() % 4 == 0) Set(entry, slot, RandomValue(random));
    switch (random() % 6) {
      case 0:
        break;
      case 1:
        Set(entry, "exceptions", ArrayOf({}));
        break;
      case 2:
        Set(entry, "exceptions", ArrayOf({MAKEINT(3), MakeString("junk")}));
        break;
      case 3:
        Set(entry, "exceptions", MakeString("not an array"));
        break;
      // Two of the six outcomes come here and build zero to three exceptions.
      default: {
        RefVar exceptions(MakeArray(0));
        for (long k = static_cast<long>(random() % 4); k > 0; --k) {
          RefVar value(RandomValue(random));
          // Exception needs a number, so a value of another type becomes 7; one time in five the
          // raw value goes in instead, damaged or not. The smallest integer plus 60 is still
          // negative, so Exception turns it into a deletion.
          long replaced = ISINT(value.Get()) ? static_cast<long>(RINT(value.Get())) : 7;
          AddArraySlot(exceptions, RefVar(random() % 5 == 0 ? ArrayOf({value.Get(), NILREF})
                                                            : Exception(replaced, replaced + 60)));
        }
        Set(entry, "exceptions", exceptions.Get());
      }
    }
    RefVar nil;
    RefVar time(random() % 8 == 0 ? RandomValue(random) : MAKEINT(static_cast<long>(random() % 110000000)));
    TExceptionHandler handler;
    Ref next = NILREF, prev = NILREF, nextTime = NILREF;
    ::Exception* escaped = handler.Run([&] {
      // All three natives share one handler, so the first to throw ends the block and its
      // exception comes back from Run.
      next = FNextMeeting(nil, time, entry);
      prev = FPrevMeeting(nil, time, entry);
      nextTime = FGetNextMeetingTime(nil, entry, time);
    });
    // The streamed message is evaluated on failure alone, so the name is not read through a null
    // pointer when nothing was thrown.
    ASSERT_EQ(escaped, nullptr) << "round " << round << ": " << escaped->name;
    EXPECT_TRUE(ISINT(next) && ISINT(prev) && ISINT(nextTime)) << "round " << round;
    // An answer of 0 means no occurrence and is exempt from the order check. Otherwise the next
    // start may equal the asked time, while the previous one must lie before it.
    if (ISINT(time.Get()) && RINT(next) != 0) {
      EXPECT_GE(RINT(next), RINT(time.Get())) << "round " << round;
    }
    if (ISINT(time.Get()) && RINT(prev) != 0) {
      EXPECT_LT(RINT(prev), RINT(time.Get())) << "round " << round;
    }
    // Every call that met a damaged slot repaired the entry.
    for (const char* slot : slots)
      EXPECT_TRUE(ISINT(Get(entry, slot))) << "round " << round << " slot " << slot;
  }
}

// ---------------------------------------------------------------------------------------------------
// The peer: python3-dateutil's rrule on the rules where both agree.

#ifdef VELTOR_MEETINGS_PEER_SCRIPT
struct SPeerCase {
  long kind;
  long info;
  long start;
  long time;
};

// Index 0 is the first week and index 4 the last.
const unsigned long kWeekBitOfNumber[] = {16, 8, 4, 2, 1};
// February has 28 days here, so 29 February is not drawn: rrule skips years without that date,
// while the date steps give 28 February.
const long kMonthLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

SPeerCase RandomPeerCase(std::mt19937& random) {
  SPeerCase c{};
  const long kinds[] = {0, 1, 2, 3, 4, 7};
  c.kind = kinds[random() % 6];
  c.start =
      Minutes(1904 + static_cast<long>(random() % 186), 1, 1) + static_cast<long>(random() % (366 * 1440));
  // One case in four asks before the start, by up to 100000 minutes or about 69 days; the others
  // ask within about three years after it.
  c.time = random() % 4 == 0 ? c.start - static_cast<long>(random() % 100000)
                             : c.start + static_cast<long>(random() % (3 * 366 * 1440));
  unsigned long oneWeekday = 2048UL >> (random() % 7);
  unsigned long oneWeek = kWeekBitOfNumber[random() % 5];
  switch (c.kind) {
    case 0: {
      unsigned long days = 0;
      // Draws again until a weekday bit is set, since a rule without one has no weekday to meet
      // on. Shifted by 5, the seven bits run from 32 to 2048.
      while (days == 0)
        days = (random() % 128) << 5;
      // The week bits are all set or all clear, and both mean that the chosen weekdays count in
      // each week.
      c.info = static_cast<long>(days | (random() % 2 == 0 ? 31 : 0));
      break;
    }
    case 1:
      c.info = static_cast<long>(oneWeekday | oneWeek);
      break;
    case 2:
      // Stopping at 28 avoids the short months, where the date steps cut a day to the month's end
      // and rrule leaves the month out.
      c.info = 1 + static_cast<long>(random() % 28);
      break;
    case 3: {
      long month = 1 + static_cast<long>(random() % 12);
      c.info = (month << 8) | (1 + static_cast<long>(random() % kMonthLengths[month - 1]));
      break;
    }
    case 4: {
      // The period starts up to 399 days before the meeting's start but not before day 0, because
      // the day number is shifted into the info. The interval below is 1 to 255, so it fits the
      // low byte and cannot be 0.
      long startDay = std::max(0L, DateOfMinutes(c.start).TotalDays() - static_cast<long>(random() % 400));
      c.info = (startDay << 8) | (1 + static_cast<long>(random() % 255));
      break;
    }
    default:
      c.info = static_cast<long>(oneWeekday | oneWeek | ((1 + random() % 12) << 12));
      break;
  }
  return c;
}

TEST_F(RepeatingMeetingsTest, NextOccurrencesAgreeWithDateutilRrule) {
  std::mt19937 random(0x50454552);
  std::vector<SPeerCase> cases;
  for (int k = 0; k < 3000; ++k)
    cases.push_back(RandomPeerCase(random));
  // The process id keeps test runs that share a temporary directory from overwriting each other's
  // input.
  std::string input = ::testing::TempDir() + "meetings-peer-input-" + std::to_string(getpid()) + ".txt";
  {
    // The enclosing block closes the stream, so the file is completely written before the shell
    // opens it.
    std::ofstream out(input);
    for (const SPeerCase& c : cases)
      out << c.kind << ' ' << c.info << ' ' << c.start << ' ' << c.time << '\n';
  }
  std::string command = std::string("python3 ") + VELTOR_MEETINGS_PEER_SCRIPT + " < " + input;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<long> peer;
  long value = 0;
  // Reading ends at the end of the output or at the first text that is no number; the exit status
  // and the size check below then decide whether the answers are usable.
  while (std::fscanf(pipe, "%ld", &value) == 1)
    peer.push_back(value);
  ASSERT_EQ(pclose(pipe), 0) << "python3 with python3-dateutil must run " << command;
  // Answers are matched by position: a missing one would shift those after it and let peer[k] run
  // past the end.
  ASSERT_EQ(peer.size(), cases.size());
  long disagreements = 0;
  for (size_t k = 0; k < cases.size(); ++k) {
    const SPeerCase& c = cases[k];
    RefVar entry(Entry(c.start, c.kind, c.info));
    long ours = NextMeeting(c.time, entry);
    // The counter rises on every mismatch, but details are printed for the first ten only.
    if (ours != peer[k] && ++disagreements <= 10)
      ADD_FAILURE() << "kind " << c.kind << " info " << c.info << " start " << c.start << " time " << c.time
                    << ": " << ours << " but the peer gives " << peer[k];
  }
  EXPECT_EQ(disagreements, 0);
}
#endif

}  // namespace
