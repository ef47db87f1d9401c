// VELTOR_ROM_2010_BUG beginning with "0" (and empty, in the case that shares this file) keeps the
// correction: wrapped script seconds are placed within 2^29 seconds of the clock, here 2026-12-14.
SetTimeHardware(-2344009);
t("day of DateFromSeconds(TimeInSeconds())", func() day(DateFromSeconds(TimeInSeconds())));
t("day of Date(Time())", func() day(Date(Time())));
t("DateFromSeconds(536870911)", func() day(DateFromSeconds(536870911)));
t("DateFromSeconds(-536870912)", func() day(DateFromSeconds(-536870912)));
t("DateFromSeconds(0), 1993 lies too far back", func() day(DateFromSeconds(0)));
SetTimeHardware(536870000);
t("day of Date(Time()) after SetTimeHardware(536870000)", func() day(Date(Time())));
