// Numbers, times and dates read out of text through the lexicons of the current locale: the Canadian
// French bundle writes groups apart by blanks with a decimal comma, times on the 24-hour clock with
// "h" and dates year first; the U.S. bundle made current again reads its own forms.
SetLocale("Canada (French locale)");
Print(StringToNumber("-1 234,5"));
Print(StringToTime("14 h 05"));
Print(StringToTime("9h30"));
d := StringToDateFrame("2026-06-14");
Print([d.year, d.month, d.Date]);
SetLocale('usEnglish);
Print(StringToNumber("-1,234.5"));
Print(StringToTime("9:05 pm"));
