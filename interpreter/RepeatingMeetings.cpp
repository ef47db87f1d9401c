// Repeating meetings: rule steps over `TDate`, occurrence lists, next and previous occurrences and the
// repair of damaged entries. Every loop here moves its date forward (or back) by at least a day a
// turn and ends at a bound, so no entry, however damaged, makes a search run for ever.
#include "interpreter/RepeatingMeetings.h"

#include <algorithm>

#include "base/Exceptions.h"
#include "interpreter/ArrayNatives.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/RepeatTexts.h"
#include "interpreter/SortingNatives.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "objects/Symbols.h"

SMeetingSoupServices gMeetingSoupServices;

namespace {

// Rule fields.
constexpr unsigned long kLastWeekOfMonthBit = 1;
constexpr unsigned long kMonthDayMask = 0x3F;
constexpr unsigned long kYearDayMask = 0xFF;
constexpr unsigned long kYearMonthShift = 8;
constexpr unsigned long kPeriodMask = 0xFF;
constexpr unsigned long kPeriodStartShift = 8;
constexpr unsigned long kWeekInYearMonthShift = 12;
constexpr unsigned long kWeekInYearMonthMask = 0xF;
constexpr long kDaysInWeek = 7;
constexpr long kWeekStepLimit = 29;
constexpr long kPrevPeriodDays = 14;

RefVar SymbolVar(const char* name) {
  return RefVar(Intern(name));
}

Ref Slot(const RefVar& frame, const char* name) {
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame.Get(), tag.Get());
}

void SetNamedSlot(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

// A slot that must hold an integer; anything else throws -48406.
long NamedIntegerSlot(const RefVar& frame, const char* name) {
  RefVar value(Slot(frame, name));
  return IntegerArgument(value);
}

// The date's month moved by delta, December and January rolling over into the neighbouring year.
void MoveMonth(TDate* date, long delta) {
  int64_t month = date->month - 1 + delta;
  int64_t yearDelta = month >= 0 ? month / 12 : -((11 - month) / 12);
  date->year += yearDelta;
  date->month = month - 12 * yearDelta + 1;
}

void AddDays(TDate* date, long days) {
  date->date += days;
  date->CleanUpFields();
}

// The minutes of a date, or the largest start when it lies beyond every script integer.
long MinutesOf(const TDate& date) {
  long minutes = date.TotalMinutes();
  return minutes > kLargestMeetingTime ? kLargestMeetingTime + 1 : minutes;
}

// The date of a time with the hour and minute of another.
TDate DateAtTimeOfDay(long time, long timeOfDay) {
  TDate date = DateOfMinutes(time);
  date.hour = timeOfDay / 60;
  date.minute = timeOfDay % 60;
  return date;
}

long TimeOfDay(long minutes) {
  long rest = minutes % kMinutesInDay;
  return rest < 0 ? rest + kMinutesInDay : rest;
}

// One rule step with the day of week made exact again; false when a malformed rule (a month outside
// the year) would move the date back, which ends the search.
bool StepForward(TDate* date, unsigned long info, long repeatType) {
  long before = date->TotalDays();
  NextMeeting(date, 0, info, repeatType);
  date->CleanUpFields();
  return date->TotalDays() >= before;
}

// The rule slots of a repeating entry.
struct SRule {
  long start;
  long info;
  long kind;
  long stop;
};

SRule ReadRule(const RefVar& entry) {
  SRule rule;
  rule.start = NamedIntegerSlot(entry, "mtgStartDate");
  NamedIntegerSlot(entry, "mtgDuration");
  rule.info = NamedIntegerSlot(entry, "mtgInfo");
  rule.kind = NamedIntegerSlot(entry, "repeatType");
  rule.stop = NamedIntegerSlot(entry, "mtgStopDate");
  return rule;
}

long ReplacedStart(const RefVar& exception) {
  RefVar start(GetArraySlotRef(exception.Get(), 0));
  return IntegerArgument(start);
}

Ref Replacement(const RefVar& exception) {
  return GetArraySlotRef(exception.Get(), 1);
}

// Inserts the element into the sorted array by the key's path, with the test <.
void InsertInOrder(const RefVar& array, const RefVar& element, const RefVar& key) {
  RefVar test(Intern("<"));
  RefVar nil;
  FBInsert(nil, array, element, test, key, nil);
}

// Runs the body; any exception repairs the entry and makes the answer 0.
template <typename Body>
long RepairingOnFailure(const RefVar& entry, Body&& body) {
  long answer = 0;
  TExceptionHandler handler;
  if (handler.Run([&] { answer = body(); }) != nullptr) {
    FixupRepeatFrame(entry);
    return 0;
  }
  return answer;
}

long TimeArgumentOrRepair(const RefVar& time, const RefVar& entry, bool* ok) {
  *ok = ISINT(time.Get());
  if (!*ok) FixupRepeatFrame(entry);
  return *ok ? static_cast<long>(RINT(time.Get())) : 0;
}

Ref MeetingsQuery(const RefVar& soup, const RefVar& querySpec) {
  if (gMeetingSoupServices.soupQuery == nullptr) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, soup);
  return gMeetingSoupServices.soupQuery(soup, querySpec);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Date steps.

void NextDayOfWeek(TDate* date, unsigned long info) {
  // The weekday step: the first chosen weekday on or after the date.
  for (long k = 0; k < kDaysInWeek; ++k) {
    if ((info & (kSundayBit >> ((date->dayOfWeek + k) % kDaysInWeek))) != 0) {
      date->date += k;
      break;
    }
  }
  date->CleanUpFields();
  long length = date->DaysInMonth();
  // The week step: on through the weeks of the month until a chosen one. The last week is the
  // month's last seven days, so it may overlap the fourth: the last-week bit then counts 7 days less,
  // and the weeks after it count on from there.
  if ((info & kAllWeekBits) != kAllWeekBits) {
    long day = static_cast<long>(date->date);
    unsigned long bit = kFirstWeekBit >> ((day - 1) / kDaysInWeek);
    long k = 0;
    while (k < kWeekStepLimit) {
      if (bit == kLastWeekOfMonthBit && day + k > length) k -= kDaysInWeek;
      if ((info & bit) != 0) {
        date->date += k;
        date->dayOfWeek = (date->dayOfWeek + k) % kDaysInWeek;
        break;
      }
      bit = bit == kLastWeekOfMonthBit ? kFirstWeekBit : bit >> 1;
      k += kDaysInWeek;
    }
  }
  if (date->date > length) {
    date->date -= length;
    MoveMonth(date, 1);
  }
}

void NextDateOfMonth(TDate* date, unsigned long info) {
  long day = static_cast<long>(info & kMonthDayMask);
  if (day == 0 || day < date->date) MoveMonth(date, 1);
  date->date = std::min(day, date->DaysInMonth());
}

void NextDateOfYear(TDate* date, unsigned long info) {
  long month = static_cast<long>((info >> kYearMonthShift) & kYearDayMask);
  long day = static_cast<long>(info & kYearDayMask);
  if (month < date->month || (month == date->month && day < date->date)) ++date->year;
  date->month = month;
  date->date = std::min(day, date->DaysInMonth());
}

void NextDateByWeekInYear(TDate* date, unsigned long info) {
  long month = static_cast<long>((info >> kWeekInYearMonthShift) & kWeekInYearMonthMask);
  TDate scratch = *date;
  scratch.month = month;
  scratch.date = 1;
  bool found = false;
  // This year's occurrence counts unless its month is earlier or it is already past.
  if (month >= date->month) {
    scratch.CleanUpFields();
    NextDayOfWeek(&scratch, info);
    found = month > date->month || scratch.month > date->month || date->date <= scratch.date;
  }
  if (!found) {
    scratch = *date;
    scratch.year = date->year + 1;
    scratch.month = month;
    scratch.date = 1;
    scratch.CleanUpFields();
    NextDayOfWeek(&scratch, info);
  }
  date->year = scratch.year;
  date->month = scratch.month;
  date->date = scratch.date;
}

void NextPeriod(TDate* date, unsigned long, unsigned long info) {
  long period = static_cast<long>(info & kPeriodMask);
  // The start day is read with its sign, so that a damaged rule cannot send the date past any
  // calendar the clock can count.
  long startDay = static_cast<long>(info) >> kPeriodStartShift;
  long diff = date->TotalDays() - startDay;
  if (diff < 1) {
    date->date -= diff;
  } else if (period != 0 && diff % period != 0) {
    date->date += period - diff % period;
  }
  date->CleanUpFields();
}

void NextMeeting(TDate* date, unsigned long ignored, unsigned long info, long repeatType) {
  switch (repeatType) {
    case kMeetingWeekly:
    case kMeetingWeekInMonth:
      NextDayOfWeek(date, info);
      break;
    case kMeetingDateInMonth:
      NextDateOfMonth(date, info);
      break;
    case kMeetingDateInYear:
      NextDateOfYear(date, info);
      break;
    case kMeetingEveryNDays:
      NextPeriod(date, ignored, info);
      break;
    case kMeetingWeekInMonthOfYear:
      NextDateByWeekInYear(date, info);
      break;
    default:
      break;
  }
}

void simplePrevMeeting(TDate* date, unsigned long info, long repeatType) {
  switch (repeatType) {
    case kMeetingWeekly:
    case kMeetingWeekInMonth: {
      long limit = date->TotalMinutes();
      TDate candidate = *date;
      MoveMonth(&candidate, -1);
      candidate.CleanUpFields();
      TDate kept = candidate;
      while (candidate.TotalMinutes() < limit) {
        kept = candidate;
        AddDays(&candidate, 1);
        NextDayOfWeek(&candidate, info);
        candidate.CleanUpFields();
      }
      *date = kept;
      break;
    }
    case kMeetingDateInMonth: {
      long day = static_cast<long>(info & kMonthDayMask);
      if (day != 0 && day >= date->date) MoveMonth(date, -1);
      date->date = std::min(day, date->DaysInMonth());
      break;
    }
    case kMeetingDateInYear: {
      long month = static_cast<long>((info >> kYearMonthShift) & kYearDayMask);
      long day = static_cast<long>(info & kYearDayMask);
      if (month > date->month || (month == date->month && day >= date->date)) --date->year;
      date->month = month;
      date->date = std::min(day, date->DaysInMonth());
      break;
    }
    case kMeetingEveryNDays:
      AddDays(date, -kPrevPeriodDays);
      break;
    case kMeetingWeekInMonthOfYear:
      --date->year;
      NextDateByWeekInYear(date, info);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------------
// Entries.

Ref MakeMeetingFrame(unsigned long start, const RefVar& entry) {
  RefVar proto(Rprotoinstanceofrepeatingmeeting);
  RefVar instance(Clone(proto));
  SetNamedSlot(instance, "mtgStartDate", RefVar(MAKEINT(static_cast<long>(start))));
  SetNamedSlot(instance, "repeatTemplate", entry);
  RefVar cribNote(Intern("cribNote"));
  RefVar stationery(Slot(entry, "viewStationery"));
  if (IsSymbol(stationery) && EQRef(stationery.Get(), cribNote.Get()))
    SetNamedSlot(instance, "viewStationery", cribNote);
  RefVar bounds(Intern("viewBounds"));
  if (FrameHasSlotRef(entry.Get(), bounds.Get()) != 0)
    SetFrameSlot(instance, bounds, RefVar(GetFrameSlotRef(entry.Get(), bounds.Get())));
  return instance.Get();
}

void SnoopIntegerSlot(const RefVar& frame, const RefVar& slot, long defaultValue) {
  if (!ISINT(GetFrameSlotRef(frame.Get(), slot.Get())))
    SetFrameSlot(frame, slot, RefVar(MAKEINT(defaultValue)));
}

namespace {

bool IsWellFormedException(const RefVar& exception) {
  if (!IsArray(exception.Get()) || Length(exception) < 2) return false;
  if (!ISINT(GetArraySlotRef(exception.Get(), 0))) return false;
  RefVar replacement(Replacement(exception));
  if (ISNIL(replacement.Get())) return true;
  return IsFrame(replacement.Get()) && ISINT(Slot(replacement, "mtgStartDate"));
}

void RepairEntry(const RefVar& entry) {
  TDate now;
  now.SetCurrentTime();
  now.minute = 0;
  long defaultStart = now.TotalMinutes();
  SnoopIntegerSlot(entry, SymbolVar("mtgStartDate"), defaultStart);
  SnoopIntegerSlot(entry, SymbolVar("mtgInfo"), 0);
  SnoopIntegerSlot(entry, SymbolVar("repeatType"), kMeetingWeekly);
  SnoopIntegerSlot(entry, SymbolVar("mtgStopDate"), kLargestMeetingTime);
  SnoopIntegerSlot(entry, SymbolVar("mtgDuration"), kDefaultMeetingDuration);
  RefVar exceptions(Slot(entry, "exceptions"));
  if (IsArray(exceptions.Get())) {
    for (long k = 0; k < Length(exceptions); ++k) {
      RefVar exception(GetArraySlotRef(exceptions.Get(), k));
      if (!IsWellFormedException(exception)) {
        ArrayRemoveCount(exceptions, k, 1);
        break;
      }
    }
  }
}

}  // namespace

void FixupRepeatFrame(const RefVar& entry) {
  if (!IsFrame(entry.Get())) return;
  {
    // An entry whose slots cannot even be read or set (a dead entry, a read-only frame) stays as it is.
    TExceptionHandler handler;
    if (handler.Run([&] { RepairEntry(entry); }) != nullptr) return;
  }
  if (gMeetingSoupServices.entryStore == nullptr) return;
  TExceptionHandler handler;
  handler.Run([&] {
    RefVar store(gMeetingSoupServices.entryStore(entry));
    if (ISNIL(gMeetingSoupServices.storeIsReadOnly(store))) gMeetingSoupServices.entryChange(entry);
  });
}

long FindExceptionMeetingInRange(const RefVar& exceptions, long from, long to) {
  if (ISNIL(exceptions.Get())) return -1;
  long earliest = -1;
  bool replacedAtEnd = false;
  long count = Length(exceptions);
  for (long k = 0; k < count; ++k) {
    RefVar exception(GetArraySlotRef(exceptions.Get(), k));
    if (ReplacedStart(exception) == to) replacedAtEnd = true;
    RefVar replacement(Replacement(exception));
    if (ISNIL(replacement.Get())) continue;
    long start = NamedIntegerSlot(replacement, "mtgStartDate");
    if (start >= from && start <= to && (earliest < 0 || start < earliest)) earliest = start;
  }
  if (earliest >= 0) return earliest;
  return replacedAtEnd ? 0 : -1;
}

void AddException(const RefVar& result, const RefVar& exception, long start, long end) {
  RefVar replacement(Replacement(exception));
  if (ISNIL(replacement.Get())) return;
  long time = NamedIntegerSlot(replacement, "mtgStartDate");
  if (time >= start && time < end) InsertInOrder(result, replacement, SymbolVar("mtgStartDate"));
}

// ---------------------------------------------------------------------------------------------------
// Occurrence lists.

void GetInstanceMeetings(const RefVar& result, const RefVar& cursor) {
  long count = gMeetingSoupServices.cursorCountEntries(cursor);
  SetLength(result, count);
  long filled = 0;
  RefVar entry(gMeetingSoupServices.cursorEntry(cursor));
  while (filled < count && NOTNIL(entry.Get())) {
    SetArraySlotRef(result.Get(), filled++, entry.Get());
    entry = gMeetingSoupServices.cursorNext(cursor);
  }
  if (filled < count) SetLength(result, filled);
}

namespace {

// The occurrences of one entry in start to end (end excluded), merged with its exceptions into
// result.
void AddEntryMeetings(const RefVar& result, const RefVar& entry, long start, long end, bool firstOnly) {
  SRule rule = ReadRule(entry);
  // The exceptions, sorted by the start they replace; their replacements know their entry.
  RefVar sortedExceptions(MakeArray(0));
  RefVar exceptions(Slot(entry, "exceptions"));
  if (NOTNIL(exceptions.Get())) {
    long count = Length(exceptions);
    for (long k = 0; k < count; ++k) {
      RefVar exception(GetArraySlotRef(exceptions.Get(), k));
      ReplacedStart(exception);
      InsertInOrder(sortedExceptions, exception, RefVar(MAKEINT(0)));
      RefVar replacement(Replacement(exception));
      if (NOTNIL(replacement.Get())) SetNamedSlot(replacement, "repeatTemplate", entry);
    }
  }
  RefVar instances(MakeArray(0));
  if (end > rule.start && start < rule.stop) {
    TDate cur = DateOfMinutes(start);
    long startTimeOfDay = TimeOfDay(rule.start);
    if (startTimeOfDay < TimeOfDay(start)) AddDays(&cur, 1);
    cur.hour = startTimeOfDay / 60;
    cur.minute = startTimeOfDay % 60;
    long t = 0;
    do {
      if (!StepForward(&cur, static_cast<unsigned long>(rule.info), rule.kind)) break;
      t = MinutesOf(cur);
      if (t > rule.stop) break;
      if (rule.start <= t && t < end) {
        RefVar instance(MakeMeetingFrame(static_cast<unsigned long>(t), entry));
        AddArraySlot(instances, instance);
        if (firstOnly) break;
      }
      AddDays(&cur, 1);
    } while (t < end);
  }
  // The merge: an exception replaces the instance at the start it names, or stands alone.
  long instanceCount = Length(instances);
  long exceptionCount = Length(sortedExceptions);
  long i = 0;
  long j = 0;
  RefVar startKey(SymbolVar("mtgStartDate"));
  while (i < instanceCount || j < exceptionCount) {
    RefVar instance(i < instanceCount ? GetArraySlotRef(instances.Get(), i) : NILREF);
    RefVar exception(j < exceptionCount ? GetArraySlotRef(sortedExceptions.Get(), j) : NILREF);
    long instanceTime = i < instanceCount ? NamedIntegerSlot(instance, "mtgStartDate") : 0;
    long exceptionTime = j < exceptionCount ? ReplacedStart(exception) : 0;
    if (j < exceptionCount && (i >= instanceCount || exceptionTime < instanceTime)) {
      AddException(result, exception, start, end);
      ++j;
    } else if (j < exceptionCount && exceptionTime == instanceTime) {
      AddException(result, exception, start, end);
      ++j;
      ++i;
    } else {
      InsertInOrder(result, instance, startKey);
      ++i;
    }
  }
}

}  // namespace

void GetRepeatingMeetings(const RefVar& result, const RefVar& cursor, unsigned long start, unsigned long end,
                          unsigned char firstOnly) {
  RefVar entry(gMeetingSoupServices.cursorEntry(cursor));
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    while (NOTNIL(entry.Get())) {
      AddEntryMeetings(result, entry, static_cast<long>(start), static_cast<long>(end), firstOnly != 0);
      entry = gMeetingSoupServices.cursorNext(cursor);
    }
  });
  if (caught != nullptr) FixupRepeatFrame(entry);
}

Ref GetAllMeetings(const RefVar& meetingSoup, const RefVar& repeatSoup, long start, long end,
                   unsigned char firstOnly) {
  RefVar result(MakeArray(0));
  if (NOTNIL(meetingSoup.Get())) {
    RefVar proto(Rdatequeryspec);
    RefVar spec(Clone(proto));
    SetNamedSlot(spec, "beginKey", RefVar(MAKEINT(start)));
    SetNamedSlot(spec, "endExclKey", RefVar(MAKEINT(std::min(end, kLargestMeetingTime))));
    RefVar cursor(MeetingsQuery(meetingSoup, spec));
    GetInstanceMeetings(result, cursor);
  }
  if (NOTNIL(repeatSoup.Get())) {
    RefVar spec(Rrepeatqueryspec);
    RefVar cursor(MeetingsQuery(repeatSoup, spec));
    GetRepeatingMeetings(result, cursor, static_cast<unsigned long>(start), static_cast<unsigned long>(end),
                         firstOnly);
  }
  return Length(result) == 0 ? NILREF : result.Get();
}

// ---------------------------------------------------------------------------------------------------
// Next and previous occurrences.

long NextMeeting(long time, const RefVar& entry) {
  SRule rule = ReadRule(entry);
  RefVar exceptions(Slot(entry, "exceptions"));
  long startTimeOfDay = TimeOfDay(rule.start);
  TDate cur = DateAtTimeOfDay(std::max(time, rule.start), startTimeOfDay);
  if (rule.start < time && startTimeOfDay < TimeOfDay(time)) AddDays(&cur, 1);
  long c = kNoMeetingTime;
  long r = -1;
  for (;;) {
    if (!StepForward(&cur, static_cast<unsigned long>(rule.info), rule.kind)) {
      c = kNoMeetingTime;
      r = -1;
      break;
    }
    long m = MinutesOf(cur);
    c = m > rule.stop ? kNoMeetingTime : m;
    r = FindExceptionMeetingInRange(exceptions, time, c);
    // The occurrence at c was moved away or deleted with nothing in range: try the next one, unless
    // the search already reached its end.
    if (r != 0 || c >= kNoMeetingTime) break;
    AddDays(&cur, 1);
  }
  if (r > 0) return r;
  if (r == -1 && c != kNoMeetingTime) return c;
  return 0;
}

long PrevMeeting(long time, const RefVar& entry) {
  SRule rule = ReadRule(entry);
  // Times count from the clock's epoch: with no occurrence from there on there is none before time,
  // and the backward search below ends at the epoch, so an entry starting centuries earlier is not
  // walked through day by day.
  long first = NextMeeting(0, entry);
  if (first == 0 || first > time) return 0;
  long startTimeOfDay = TimeOfDay(rule.start);
  TDate cur = DateAtTimeOfDay(std::min(time, rule.stop), startTimeOfDay);
  if (TimeOfDay(time) < startTimeOfDay) AddDays(&cur, -1);
  for (;;) {
    TDate saved = cur;
    simplePrevMeeting(&cur, static_cast<unsigned long>(rule.info), rule.kind);
    cur.CleanUpFields();
    long m = cur.TotalMinutes();
    // A walk that passed the epoch has no earlier day to try: the totals of dates before 1904 leave
    // the year out, so a rule step from there may land anywhere in the calendar and the walk would
    // never end. The search then looks forward from the epoch instead.
    bool beforeFirst = m < rule.start || m < 0 || saved.year < kFirstClockYear;
    if (beforeFirst) m = 0;
    long r = NextMeeting(m, entry);
    if (r > 0 && r < time) {
      long p = r;
      for (;;) {
        long next = NextMeeting(p + 1, entry);
        if (next == p) next = NextMeeting(p + kMinutesInDay, entry);
        if (next <= p || next >= time) break;
        p = next;
      }
      return p;
    }
    if (beforeFirst) return 0;
    // A step that did not go back (a kind without a rule) is walked back a day at a time, so that
    // the search reaches the first occurrence.
    if (cur.TotalDays() >= saved.TotalDays()) cur = saved;
    AddDays(&cur, -1);
  }
}

// ---------------------------------------------------------------------------------------------------
// Script functions.

namespace {

Ref AllMeetings(const RefVar& meetingSoup, const RefVar& repeatSoup, const RefVar& start, const RefVar& end,
                unsigned char firstOnly) {
  long from = IntegerArgument(start);
  long to = ISNIL(end.Get()) ? from + kMinutesInDay : IntegerArgument(end);
  return GetAllMeetings(meetingSoup, repeatSoup, from, to, firstOnly);
}

}  // namespace

Ref FGetAllMeetings(const RefVar&, const RefVar& meetingSoup, const RefVar& repeatSoup, const RefVar& start,
                    const RefVar& end) {
  return AllMeetings(meetingSoup, repeatSoup, start, end, 0);
}

Ref FGetAllMeetingsUnique(const RefVar&, const RefVar& meetingSoup, const RefVar& repeatSoup,
                          const RefVar& start, const RefVar& end) {
  return AllMeetings(meetingSoup, repeatSoup, start, end, 1);
}

Ref FNextMeeting(const RefVar&, const RefVar& time, const RefVar& entry) {
  bool ok = false;
  long from = TimeArgumentOrRepair(time, entry, &ok);
  if (!ok) return MAKEINT(0);
  return MAKEINT(RepairingOnFailure(entry, [&] { return NextMeeting(from, entry); }));
}

Ref FPrevMeeting(const RefVar&, const RefVar& time, const RefVar& entry) {
  bool ok = false;
  long before = TimeArgumentOrRepair(time, entry, &ok);
  if (!ok) return MAKEINT(0);
  return MAKEINT(RepairingOnFailure(entry, [&] { return PrevMeeting(before, entry); }));
}

Ref FGetNextMeetingTime(const RefVar& rcvr, const RefVar& entry, const RefVar& time) {
  return FNextMeeting(rcvr, time, entry);
}

namespace {

// One slot of a prototype: a symbol when symbol is given, else the immediate value.
struct SPrototypeSlot {
  const char* name;
  const char* symbol;
  Ref immediate;
};

void MakePrototype(Ref& global, std::initializer_list<SPrototypeSlot> slots) {
  if (NOTNIL(global)) return;
  RefVar frame(AllocateFrame());
  for (const SPrototypeSlot& slot : slots)
    SetNamedSlot(frame, slot.name, slot.symbol != nullptr ? SymbolVar(slot.symbol) : RefVar(slot.immediate));
  RemoveGCRoot(global);
  global = frame.Get();
  AddGCRoot(global);
}

}  // namespace

void InitMeetingPrototypes() {
  MakePrototype(Rdatequeryspec, {{"type", "index", NILREF},
                                 {"indexPath", "mtgStartDate", NILREF},
                                 {"beginKey", nullptr, MAKEINT(0)},
                                 {"endExclKey", nullptr, NILREF}});
  MakePrototype(
      Rrepeatqueryspec,
      {{"type", "index", NILREF}, {"indexPath", "mtgStopDate", NILREF}, {"beginKey", nullptr, MAKEINT(0)}});
  MakePrototype(Rprotoinstanceofrepeatingmeeting, {{"viewStationery", "RepeatingMeeting", NILREF},
                                                   {"class", "meeting", NILREF},
                                                   {"mtgStartDate", nullptr, NILREF},
                                                   {"repeatTemplate", nullptr, NILREF}});
}

void RegisterMeetingNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FGetAllMeetings__FRC6RefVarN41", FGetAllMeetings, 4},
      {"FGetAllMeetingsUnique__FRC6RefVarN41", FGetAllMeetingsUnique, 4},
      {"FNextMeeting__FRC6RefVarN21", FNextMeeting, 2},
      {"FPrevMeeting__FRC6RefVarN21", FPrevMeeting, 2},
      {"FGetNextMeetingTime__FRC6RefVarN21", FGetNextMeetingTime, 2},
  };
  RegisterNativeFunctions<kNatives>();
  InitMeetingPrototypes();
}
