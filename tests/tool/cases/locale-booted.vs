// The ROM's locales, booted: start-up installs `international` and the user's preferences in `vars`
// and makes the U.S. bundle current, so dates, times, numbers and repeat texts are written in it; each
// bundle is made current in turn and the U.S. one again at the end. The clock is set to Monday
// 2026-12-14 10:30:15.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do begin
    local e := CurrentException();
    r := [e.name, if e.data then e.data.errorCode else e.error];
  end;
  Display(label & " => ");
  Print(r);
end);
SetTimeHardware(-2344009);
now := Time();
t("GetLocale().title", func() GetLocale().title);
t("the titles of international.locales", func() foreach b in international.locales collect b.title);
t("GetUserConfig('locale)", func() GetUserConfig('locale));
t("GetUserConfig('location).gmt", func() GetUserConfig('location).gmt);
t("GetUserConfig('firstDayOfWeek)", func() GetUserConfig('firstDayOfWeek));
// Every date and time function and format of the U.S. bundle.
t("LongDateStr(now, 0)", func() LongDateStr(now, 0));
t("LongDateStr(now, 10), the day of the week", func() LongDateStr(now, 10));
t("LongDateStr(now, 18), abbreviated", func() LongDateStr(now, 18));
t("LongDateStr(now, 26), terse", func() LongDateStr(now, 26));
t("LongDateStr(now, 34), short", func() LongDateStr(now, 34));
t("LongDateStr(now, 11), the month", func() LongDateStr(now, 11));
t("LongDateStr(now, 19), abbreviated", func() LongDateStr(now, 19));
t("LongDateStr(now, 27), terse", func() LongDateStr(now, 27));
t("LongDateStr(now, 35), short", func() LongDateStr(now, 35));
t("LongDateStr(now, 43), its number", func() LongDateStr(now, 43));
t("LongDateStr(now, 1), the day", func() LongDateStr(now, 1));
t("LongDateStr(now, 4), the year", func() LongDateStr(now, 4));
t("LongDateStr(now, 75), month and day", func() LongDateStr(now, 75));
t("LongDateStr(now, 4 * 64 + 11), month and year", func() LongDateStr(now, 4 * 64 + 11));
t("LongDateStr of 5 March 2027", func() LongDateStr(TotalMinutes({year: 2027, month: 3, Date: 5}), 0));
t("ShortDateStr(now, 0)", func() ShortDateStr(now, 0));
t("ShortDateStr(now, 3 + 64), month and day", func() ShortDateStr(now, 3 + 64));
t("ShortDateStr of 5 March 2007", func() ShortDateStr(TotalMinutes({year: 2007, month: 3, Date: 5}), 0));
t("TimeStr(now, 0)", func() TimeStr(now, 0));
t("TimeStr(now, 1 + 2 * 64), hour and minute", func() TimeStr(now, 1 + 2 * 64));
t("TimeStr(now, 4), morning or evening", func() TimeStr(now, 4));
t("TimeStr(now, 5), the 24-hour suffix", func() TimeStr(now, 5));
t("TimeStr of 14:05", func() TimeStr(now + 215, 0));
t("TimeFrameStr({hour: 0, minute: 5}, 0), midnight", func() TimeFrameStr({hour: 0, minute: 5, second: 0}, 0));
t("TimeFrameStr({hour: 12, minute: 30}, 0), noon", func() TimeFrameStr({hour: 12, minute: 30, second: 9}, 0));
t("HourMinute(now)", func() HourMinute(now));
t("DateNTime(now)", func() DateNTime(now));
t("ShortDate(now)", func() ShortDate(now));
t("WeekNumber(now, nil)", func() WeekNumber(now, nil));
// Numbers in the U.S. bundle's punctuation.
t("FormattedNumberStr(1234.5, \"%.2f\")", func() FormattedNumberStr(1234.5, "%.2f"));
t("FormattedNumberStr(-1234567, 32)", func() FormattedNumberStr(-1234567, 32));
t("FormattedNumberStr(-1234567, 32 + 16), currency", func() FormattedNumberStr(-1234567, 32 + 16));
t("FormattedNumberStr(0.5, 256), percent", func() FormattedNumberStr(0.5, 256));
// Repeat texts with the ROM's patterns, the U.S. names and ordinals.
t("RepeatInfoToText(2048 + 32 + 31, 0, nil)", func() RepeatInfoToText(2048 + 32 + 31, 0, nil));
t("RepeatInfoToText(4064 + 31, 0, nil)", func() RepeatInfoToText(4064 + 31, 0, nil));
t("RepeatInfoToText(64 + 1, 1, nil)", func() RepeatInfoToText(64 + 1, 1, nil));
t("RepeatInfoToText(3, 2, nil)", func() RepeatInfoToText(3, 2, nil));
t("RepeatInfoToText(12 * 256 + 25, 3, now)", func() RepeatInfoToText(12 * 256 + 25, 3, now));
t("RepeatInfoToText(44908 * 256, 4, nil)", func() RepeatInfoToText(44908 * 256, 4, nil));
t("RepeatInfoToText(5 * 4096 + 1024 + 16, 7, nil)", func() RepeatInfoToText(5 * 4096 + 1024 + 16, 7, nil));
// Each bundle by title or symbol, its dates, times and numbers.
DefGlobalFn('show, func(locale) begin
  t("SetLocale(" & locale & ").title", func() SetLocale(locale).title);
  t("  GetUserConfig('locale)", func() GetUserConfig('locale));
  t("  LongDateStr(now, 0)", func() LongDateStr(now, 0));
  t("  ShortDateStr(now, 0)", func() ShortDateStr(now, 0));
  t("  HourMinute(now)", func() HourMinute(now));
  t("  TimeStr(now + 215, 0)", func() TimeStr(now + 215, 0));
  t("  FormattedNumberStr(-1234.5, \"%.2f\")", func() FormattedNumberStr(-1234.5, "%.2f"));
  t("  FormattedNumberStr(1234567, 32 + 16)", func() FormattedNumberStr(1234567, 32 + 16));
  t("  RepeatInfoToText(64 + 1, 1, nil)", func() RepeatInfoToText(64 + 1, 1, nil));
  t("  WeekNumber(now, nil)", func() WeekNumber(now, nil));
end);
show("Canada");
show("Canada (French locale)");
show('ukEnglish);
show('australiaEnglish);
show('usEnglish);
t("SetLocale(\"Nowhere\")", func() SetLocale("Nowhere"));
t("GetLocale().title", func() GetLocale().title);
