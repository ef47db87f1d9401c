// Repeating meetings: the date steps of each repeat rule, the occurrences of repeating entries in a
// time range merged with the one-time meetings, the next and previous occurrence of an entry, and the
// repair of damaged entries. None of the script functions here throws for a damaged entry: it is
// repaired and written back, and the answer is what was found so far. Soups, queries and cursors are
// reached through the services record that the soup layer installs.
#pragma once

#include "interpreter/Dates.h"
#include "objects/Ref.h"

class RefVar;

// The rule kinds (`repeatType`); any other kind leaves the date where it is, so that an occurrence
// falls on every day.
constexpr long kMeetingWeekly = 0;             // weekday bits, every week
constexpr long kMeetingWeekInMonth = 1;        // weekday bits and week bits
constexpr long kMeetingDateInMonth = 2;        // the day in bits 0 to 5
constexpr long kMeetingDateInYear = 3;         // the month in bits 8 to 15, the day in bits 0 to 7
constexpr long kMeetingEveryNDays = 4;         // n in bits 0 to 7, the start day in bits 8 and up
constexpr long kMeetingWeekInMonthOfYear = 7;  // weekday and week bits, the month in bits 12 to 15

// The replaced start that marks "no occurrence": the largest start a search reports before giving up.
constexpr long kNoMeetingTime = 536870910;
constexpr long kLargestMeetingTime = 536870911;  // the default stop date: the largest script integer
constexpr long kDefaultMeetingDuration = 60;
constexpr long kMinutesInDay = 1440;

// Date steps: each moves the date forward (or leaves it) to the first occurrence on or after it.
void NextDayOfWeek(TDate* date, unsigned long info);
void NextDateOfMonth(TDate* date, unsigned long info);
void NextDateOfYear(TDate* date, unsigned long info);
void NextDateByWeekInYear(TDate* date, unsigned long info);
void NextPeriod(TDate* date, unsigned long ignored, unsigned long info);
// Dispatches by kind. After the monthly and yearly steps the day of week is not exact: callers
// recompute it with `CleanUpFields` before relying on it.
void NextMeeting(TDate* date, unsigned long ignored, unsigned long info, long repeatType);
// Moves the date back by roughly one period of the rule.
void simplePrevMeeting(TDate* date, unsigned long info, long repeatType);

// A generated instance: a clone of `protoinstanceofrepeatingmeeting` starting at start.
Ref MakeMeetingFrame(unsigned long start, const RefVar& entry);
// Sets the slot to the default unless it holds an integer.
void SnoopIntegerSlot(const RefVar& frame, const RefVar& slot, long defaultValue);
// Gives the entry's rule slots their defaults, drops its first malformed exception and writes it back
// unless its store is read-only; never throws (a value that is not a frame is left alone).
void FixupRepeatFrame(const RefVar& entry);
// The earliest replacement start in from to to (both included); else 0 when an exception replaces
// the occurrence at to, else -1 (also for nil exceptions).
long FindExceptionMeetingInRange(const RefVar& exceptions, long from, long to);
// Inserts the exception's replacement meeting into result, in start order, when it starts in
// start to end (end excluded).
void AddException(const RefVar& result, const RefVar& exception, long start, long end);

void GetInstanceMeetings(const RefVar& result, const RefVar& cursor);
void GetRepeatingMeetings(const RefVar& result, const RefVar& cursor, unsigned long start, unsigned long end,
                          unsigned char firstOnly);
Ref GetAllMeetings(const RefVar& meetingSoup, const RefVar& repeatSoup, long start, long end,
                   unsigned char firstOnly);
// The next occurrence at or after time (0 when none) and the last one before time (0 when none).
// These throw for a damaged entry; the script functions catch and repair.
long NextMeeting(long time, const RefVar& entry);
long PrevMeeting(long time, const RefVar& entry);

// The script functions.
Ref FGetAllMeetings(const RefVar& rcvr, const RefVar& meetingSoup, const RefVar& repeatSoup,
                    const RefVar& start, const RefVar& end);
Ref FGetAllMeetingsUnique(const RefVar& rcvr, const RefVar& meetingSoup, const RefVar& repeatSoup,
                          const RefVar& start, const RefVar& end);
Ref FNextMeeting(const RefVar& rcvr, const RefVar& time, const RefVar& entry);
Ref FPrevMeeting(const RefVar& rcvr, const RefVar& time, const RefVar& entry);
Ref FGetNextMeetingTime(const RefVar& rcvr, const RefVar& entry, const RefVar& time);

// Makes `datequeryspec`, `repeatqueryspec` and `protoinstanceofrepeatingmeeting` (collector roots)
// when the ROM has not supplied them.
void InitMeetingPrototypes();
// Registers the five script functions, then `InitMeetingPrototypes`.
void RegisterMeetingNatives();

// What the meetings use of the soup layer, which installs it when it starts. Until then no value
// is a soup: a query throws the bad-type error, and repaired entries are not written back.
struct SMeetingSoupServices {
  Ref (*soupQuery)(const RefVar& soup, const RefVar& querySpec) = nullptr;
  Ref (*cursorEntry)(const RefVar& cursor) = nullptr;
  Ref (*cursorNext)(const RefVar& cursor) = nullptr;
  long (*cursorCountEntries)(const RefVar& cursor) = nullptr;
  Ref (*entryStore)(const RefVar& entry) = nullptr;
  Ref (*storeIsReadOnly)(const RefVar& store) = nullptr;
  Ref (*entryChange)(const RefVar& entry) = nullptr;
};
extern SMeetingSoupServices gMeetingSoupServices;
