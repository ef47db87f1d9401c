// Numbers, times and dates read out of text through the locale's lexicons; without ROM objects there
// are no lexicons and nothing is read.
Print(StringToNumber("-1,234.5"));
Print(StringToNumber("42"));
Print(StringToTime("9:05 pm"));
Print(StringToTime("12:00am"));
d := StringToDateFrame("12/25/2026");
Print([d.year, d.month, d.Date]);
d := StringToDateFrame("Feb 3 2027");
Print([d.year, d.month, d.Date]);
