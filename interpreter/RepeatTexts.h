// The sentence that shows a repeating meeting's rule to the user ("every Monday and Thursday", "the last
// Friday of each month"), built from the ROM's localised patterns (the array at magic pointer 24), the
// date specs of the frame at magic pointer 66, the locale's names and the system locale's short
// ordinals. Missing ROM data or names give empty pieces, never errors; no text outgrows its buffer.
#pragma once

#include <cstdint>

#include "base/UnicodeText.h"
#include "objects/Ref.h"

class RefVar;

// Magic pointer table 0 entries that the texts read.
constexpr long kRepeatTextsMagicIndex = 24;
constexpr long kRepeatDateSpecsMagicIndex = 66;

// Entries of the repeat-text array.
constexpr long kRepeatTextEveryDay = 0;
constexpr long kRepeatTextFirstWeekOrdinal = 1;       // to 5: first, second, third, fourth, last
constexpr long kRepeatTextEveryOtherWeekPattern = 6;  // also the base of the weekday patterns
constexpr long kRepeatTextWeekPatternBase = 12;       // + 1 to 4 chosen weeks
constexpr long kRepeatTextDayOfMonthPattern = 17;
constexpr long kRepeatTextDateInYearPattern = 18;
constexpr long kRepeatTextWeekInYearPattern = 19;

// Rule encodings: weekday bits (Sunday 2048 down to Saturday 32) and week bits (first 16 to last 1).
constexpr unsigned long kSundayBit = 2048;
constexpr unsigned long kSaturdayBit = 32;
constexpr unsigned long kFirstWeekBit = 16;
constexpr unsigned long kAllWeekBits = 31;
constexpr unsigned long kAllDayBits = 4064;

// Repeat types that have a text.
constexpr long kRepeatEveryDays = 0;
constexpr long kRepeatWeekInMonth = 1;
constexpr long kRepeatDateInMonth = 2;
constexpr long kRepeatDateInYear = 3;
constexpr long kRepeatEveryOtherWeek = 4;
constexpr long kRepeatWeekInYear = 7;

// Output buffers hold at least kRepeatTextBufferSize characters; patterns expand to at most
// kRepeatTextLimit.
constexpr long kRepeatTextBufferSize = 100;
constexpr long kRepeatTextLimit = 99;

// The 6-bit groups of packed, lowest first (at most five written); answers the number of groups up to
// the highest non-zero one: 1 for a value below 64, 6 when a sixth group exists (not written).
long UnPackDates(long* out, long packed);
// Week numbers 1 to 5 for the bits 16, 8, 4, 2, 1 in that order; answers their number.
long UnPackWeeks(long* out, unsigned long info);
// Weekday numbers 0 (Sunday) to 6 for the bits 2048 down to 32 in that order; answers their number.
long UnPackDays(long* out, unsigned long info);
// The weekday number of the highest weekday bit; 6 when no bit above 32 is set.
long DayMaskToIndex(long mask);

// The text builders: each writes into out (kRepeatTextBufferSize characters).
void EveryDayString(long info, UniChar* out);
void WeekInMonthString(long info, UniChar* out);
void DatesInMonthString(long info, UniChar* out);
void DateInYearString(long info, UniChar* out, long year);
void EveryOtherWeekString(long info, UniChar* out);
void WeekInYearString(long info, UniChar* out);
// Expands pattern (a string; anything else is empty) into out with exactly six arguments: the strings
// 0 to count - 1 (anything but a string counts as empty) and empty ones after them.
void ParamStrings(UniChar* out, const RefVar& pattern, const RefVar* strings, long count);

void RegisterRepeatTextNatives();
Ref FRepeatInfoToText(const RefVar& rcvr, const RefVar& info, const RefVar& repeatType,
                      const RefVar& startTime);
