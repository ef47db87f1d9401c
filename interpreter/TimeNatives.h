// The script functions of the clock, dates and times, and the correction of script seconds, which run
// out of 30 bits in January 2010. Scripts hold times as minutes since 1904-01-01 00:00, script seconds
// since 1993-01-01 00:00 and ticks of 1/60 second; every integer result keeps the low 30 bits of its
// value, read as a signed number.
#pragma once

#include <cstdint>

#include "interpreter/Dates.h"
#include "interpreter/NativeArguments.h"
#include "objects/Ref.h"

class RefVar;

// Clock seconds (since 1904-01-01 00:00) at 1993-01-01 00:00, where script seconds start.
constexpr uint64_t kScriptSecondsEpoch = 2808691200u;
// The largest time in minutes that `IncrementMonth` answers.
constexpr long kLatestIncrementedMinutes = 536870910;
// The limit of each formatted piece of the string functions.
constexpr unsigned long kTimePieceLimit = 63;

// The 2010 switch: whether script seconds are placed back near the present. Read once from
// `VELTOR_ROM_2010_BUG` (unset, empty or beginning with "0": on; anything else: off, the handheld
// ROM's behaviour) unless `SetFix2010` settles it first.
bool Fix2010();
void SetFix2010(unsigned char on);
// Forgets the switch's state, so the next query reads the environment again (tests).
void ResetFix2010();

// The clock seconds that script seconds stand for. Switch on: of all clock values that agree with
// seconds + kScriptSecondsEpoch in their low 30 bits, the one within 2^29 seconds of the present.
// Switch off: seconds + kScriptSecondsEpoch modulo 2^32.
unsigned long ClockSecondsFromScriptSeconds(long seconds);

// With the switch on, replaces the global function `TimeInSecondsToTime` by one that converts through
// `ClockSecondsFromScriptSeconds`. The system world calls it once its global functions exist; the
// command-line program does not.
void InstallFix2010();

// Registers the repeat-text function, the time natives in the native table's order, then builds the
// canonical date frame (a garbage-collector root) when the ROM has none.
void RegisterDateNatives();

Ref FTime(const RefVar& rcvr);
Ref FTimeInSeconds(const RefVar& rcvr);
Ref FTicks(const RefVar& rcvr);
Ref FSleep(const RefVar& rcvr, const RefVar& ticks);
Ref FIsValidDate(const RefVar& rcvr, const RefVar& date);
Ref FStringToTime(const RefVar& rcvr, const RefVar& text);
Ref FHourMinute(const RefVar& rcvr, const RefVar& time);
Ref FDateNTime(const RefVar& rcvr, const RefVar& time);
Ref FShortDate(const RefVar& rcvr, const RefVar& time);
Ref FLongDateStr(const RefVar& rcvr, const RefVar& time, const RefVar& spec);
Ref FShortDateStr(const RefVar& rcvr, const RefVar& time, const RefVar& spec);
Ref FTimeStr(const RefVar& rcvr, const RefVar& time, const RefVar& spec);
Ref FTimeFrameStr(const RefVar& rcvr, const RefVar& frame, const RefVar& spec);
Ref FSetTimeInSeconds(const RefVar& rcvr, const RefVar& seconds);
Ref FSetTime(const RefVar& rcvr, const RefVar& minutes);
Ref FWeekNumber(const RefVar& rcvr, const RefVar& time, const RefVar& firstDayOfWeek);
Ref FTotalMinutes(const RefVar& rcvr, const RefVar& frame);
Ref FDate(const RefVar& rcvr, const RefVar& time);
Ref FDateFromSeconds(const RefVar& rcvr, const RefVar& seconds);
Ref FStringToDateFrame(const RefVar& rcvr, const RefVar& text);
Ref FStringToDate(const RefVar& rcvr, const RefVar& text);
Ref FIncrementMonth(const RefVar& rcvr, const RefVar& time, const RefVar& delta);
Ref FTimeInSecondsToTime(const RefVar& rcvr, const RefVar& seconds);
