// With VELTOR_ROM_2010_BUG set to 1 script seconds count from 1993 as the handheld's ROM counted them:
// wrapped seconds are not placed back in the present.
SetTimeHardware(536870000);
t("day of DateFromSeconds(TimeInSeconds())", func() day(DateFromSeconds(TimeInSeconds())));
t("day of Date(Time())", func() day(Date(Time())));
t("DateFromSeconds(536870911)", func() day(DateFromSeconds(536870911)));
t("DateFromSeconds(-536870912)", func() day(DateFromSeconds(-536870912)));
t("DateFromSeconds(-2344009), 2026's seconds wrapped", func() day(DateFromSeconds(-2344009)));
t("DateFromSeconds(0)", func() day(DateFromSeconds(0)));
SetTimeHardware(-2344009);
t("day of Date(Time()) after SetTimeHardware(-2344009)", func() day(Date(Time())));
