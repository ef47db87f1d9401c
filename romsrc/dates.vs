// Date data: the string specs that the time natives and the repeat texts format with, and the
// patterns of the sentences that show a repeating meeting's rule.

// String specs: 6-bit groups, lowest first, each an element (low 3 bits) and its form (next 3 bits).
// shortTimeStrSpec: hour, minute, morning or evening (1, 2, 4) = 1 + 2 * 64 + 4 * 4096.
// abbrDayOfWeekStrSpec: the day of the week, abbreviated (2 + 2 * 8).
// monthDayStrSpec: the month, long, then the day ((3 + 1 * 8) + 1 * 64).
// longDayOfWeekStrSpec: the day of the week, long (2 + 1 * 8).
// dayStrSpec: a day column's label when printed, a long date: the day of the week abbreviated, the
// month abbreviated, then the day ((2 + 2 * 8) + (3 + 2 * 8) * 64 + 1 * 4096).
datetimestrspecs := {shortTimeStrSpec: 16513, abbrDayOfWeekStrSpec: 18, monthDayStrSpec: 75,
                     longDayOfWeekStrSpec: 10, dayStrSpec: 5330};

// The repeat texts by entry: 0 every day of the week; 1 to 5 the week ordinals; 6 every n days (^0
// the start day); 7 to 12 one to six weekdays; 13 to 16 one to four weeks of the month, then the day;
// 17 a day of each month (^0 its short ordinal); 18 a date each year; 19 a weekday of a week of a
// month each year (^0 the week, ^1 the day, ^2 the month).
repeattexts := ["every day", "first", "second", "third", "fourth", "last",
                "every other ^0",
                "every ^0", "every ^0 and ^1", "every ^0, ^1 and ^2", "every ^0, ^1, ^2 and ^3",
                "every ^0, ^1, ^2, ^3 and ^4", "every ^0, ^1, ^2, ^3, ^4 and ^5",
                "the ^0 ^1 of each month", "the ^0 and ^1 ^2 of each month",
                "the ^0, ^1 and ^2 ^3 of each month", "the ^0, ^1, ^2 and ^3 ^4 of each month",
                "the ^0 of each month",
                "every year on ^0",
                "the ^0 ^1 in ^2 each year"];
