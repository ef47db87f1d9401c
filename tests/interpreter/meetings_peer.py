#!/usr/bin/env python3
"""The next occurrence of repeat rules, computed by python3-dateutil's rrule for comparison.

Reads lines "kind info start time" (minutes since 1904-01-01 00:00) from standard input and writes,
for each, the first occurrence at or after both start and time in minutes, or 0 when there is none.
"""
import sys
from datetime import datetime, timedelta

from dateutil.rrule import DAILY, MONTHLY, WEEKLY, YEARLY, rrule, weekday

EPOCH = datetime(1904, 1, 1)
WEEKDAY_BITS = [(2048, 6), (1024, 0), (512, 1), (256, 2), (128, 3), (64, 4), (32, 5)]  # Sunday first
WEEK_BITS = {16: 1, 8: 2, 4: 3, 2: 4, 1: -1}


def moment(minutes):
    return EPOCH + timedelta(minutes=minutes)


def weekdays(info):
    return [weekday(day) for bit, day in WEEKDAY_BITS if info & bit]


def week_weekday(info):
    (day,) = [weekday(day) for bit, day in WEEKDAY_BITS if info & bit]
    return day(WEEK_BITS[info & 31])


def rule(kind, info, start):
    if kind == 0:
        return rrule(WEEKLY, dtstart=start, byweekday=weekdays(info))
    if kind == 1:
        return rrule(MONTHLY, dtstart=start, byweekday=week_weekday(info))
    if kind == 2:
        return rrule(MONTHLY, dtstart=start, bymonthday=info & 63)
    if kind == 3:
        return rrule(YEARLY, dtstart=start, bymonth=(info >> 8) & 255, bymonthday=info & 255)
    if kind == 4:
        first = EPOCH + timedelta(days=info >> 8, hours=start.hour, minutes=start.minute)
        return rrule(DAILY, dtstart=first, interval=info & 255)
    if kind == 7:
        return rrule(YEARLY, dtstart=start, bymonth=(info >> 12) & 15, byweekday=week_weekday(info))
    raise ValueError(f"no peer for kind {kind}")


def main():
    for line in sys.stdin:
        kind, info, start, time = (int(field) for field in line.split())
        found = rule(kind, info, moment(start)).after(moment(max(start, time)), inc=True)
        print(0 if found is None else int((found - EPOCH).total_seconds()) // 60)


if __name__ == "__main__":
    main()
