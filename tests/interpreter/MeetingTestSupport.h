// Clock minutes of a calendar time, for the repeating meetings tests.
#pragma once

#include "interpreter/Dates.h"

inline long Minutes(long year, long month, long day, long hour = 0, long minute = 0) {
  TDate date;
  date.year = year;
  date.month = month;
  date.date = day;
  date.hour = hour;
  date.minute = minute;
  date.second = 0;
  return date.TotalMinutes();
}
