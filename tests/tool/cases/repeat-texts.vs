// Repeat texts: without the ROM's patterns every text is empty, whatever the rule; booted, the ROM's
// patterns take the fixture's names and ordinals. The arguments are checked either way.
SetTimeHardware(-2344009);
t("RepeatInfoToText(2048 + 32 + 31, 0, nil), Sunday and Saturday", func() RepeatInfoToText(2048 + 32 + 31, 0, nil));
t("RepeatInfoToText(4064 + 31, 0, nil), every day", func() RepeatInfoToText(4064 + 31, 0, nil));
t("RepeatInfoToText(64 + 1, 1, nil), last Friday", func() RepeatInfoToText(64 + 1, 1, nil));
t("RepeatInfoToText(1024 + 31, 1, nil), every week: weekly", func() RepeatInfoToText(1024 + 31, 1, nil));
t("RepeatInfoToText(4064 - 2048, 0, nil), six days", func() RepeatInfoToText(4064 - 2048, 0, nil));
t("RepeatInfoToText(1024 + 16 + 4, 1, nil), first and third Monday", func() RepeatInfoToText(1024 + 16 + 4, 1, nil));
t("RepeatInfoToText(3, 2, nil), the 3rd", func() RepeatInfoToText(3, 2, nil));
t("RepeatInfoToText(12 * 256 + 25, 3, Time()), 25 December", func() RepeatInfoToText(12 * 256 + 25, 3, Time()));
t("RepeatInfoToText(44908 * 256, 4, nil), every other week", func() RepeatInfoToText(44908 * 256, 4, nil));
t("RepeatInfoToText(5 * 4096 + 1024 + 16, 7, nil), first Monday of May", func() RepeatInfoToText(5 * 4096 + 1024 + 16, 7, nil));
t("RepeatInfoToText(1024, 5, nil)", func() RepeatInfoToText(1024, 5, nil));
t("RepeatInfoToText(1024, -1, nil)", func() RepeatInfoToText(1024, -1, nil));
t("RepeatInfoToText(1, 3, nil)", func() RepeatInfoToText(1, 3, nil));
t("RepeatInfoToText(nil, 0, nil)", func() RepeatInfoToText(nil, 0, nil));
t("RepeatInfoToText(1, \"0\", nil)", func() RepeatInfoToText(1, "0", nil));
