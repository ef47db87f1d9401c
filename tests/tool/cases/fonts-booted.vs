// The ROM's font families, booted: start-up names each family of `romfontlist` in `vars.fonts` by its
// symbol, the system family first, and text is measured in the families' strike fonts.
Print(foreach tag, family in vars.fonts collect [tag, family.name, family.encoding, ClassOf(family.plainData)]);
Print(vars.fonts.vesk = vars.fonts.(GetFontFamilySym({family: 'vesk, face: 0, size: 9})));
Print(GetFontFamilySym(9 << 10));
spec := {family: 'vesk, face: 0, size: 12};
Print([FontAscent(spec), FontDescent(spec), FontLeading(spec), FontHeight(spec)]);
Print(StrFontWidth("Hello, world", spec));
Print(StrFontWidth("Hello, world", {family: 'vesk, face: 1, size: 12}));
// The system family's strike font is monospaced; the second and third families' typefaces are not.
Print(foreach family in ['vesk, 'celvin, 'ovando] collect
        [StrFontWidth("iiii", {family: family, face: 0, size: 12}),
         StrFontWidth("MMMM", {family: family, face: 0, size: 12}),
         FontHeight({family: family, face: 0, size: 12})]);
Print(StrFontWidth("Hello", {family: 'vesk, face: 0, size: 16}));
Print(userConfiguration.userPenSize);
Print(userConfiguration.letterSetSelection);
// The handwriting family (number 3, the low bits of a packed spec) writes in the slanted faces.
hand := {family: 'handwriting, face: 0, size: 12};
Print([GetFontFamilySym(12 << 10 + 3), vars.fonts.handwriting.plainData = vars.fonts.vesk.italicData]);
Print([FontHeight(hand), StrFontWidth("Hello", hand), StrFontWidth("Hello", {family: 'handwriting, face: 1, size: 12})]);
