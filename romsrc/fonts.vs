// Fonts: the font data of the built-in families, the families themselves, the system family and the
// shape that new font frames clone.

// The strike fonts that the build converts from the free Terminus font (tools/fonts/), one binary per
// face: bitmap strikes with a character map of encoding 3.
fontdataplain := @product("fonts/strike-normal.sfnt", 'sfnt);
fontdatabold := @product("fonts/strike-bold.sfnt", 'sfnt);
fontdataitalic := @product("fonts/strike-oblique.sfnt", 'sfnt);
fontdatabolditalic := @product("fonts/strike-bold-oblique.sfnt", 'sfnt);

// The family objects: each face's font data, the character map to use and the family's name. The
// three families share the one typeface this system carries.
fontfamilyvesk := {name: "Vesk", plainData: @fontdataplain, boldData: @fontdatabold,
                   italicData: @fontdataitalic, boldItalicData: @fontdatabolditalic, encoding: 3};
fontfamilycelvin := {name: "Celvin", plainData: @fontdataplain, boldData: @fontdatabold,
                     italicData: @fontdataitalic, boldItalicData: @fontdatabolditalic, encoding: 3};
fontfamilyovando := {name: "Ovando", plainData: @fontdataplain, boldData: @fontdatabold,
                     italicData: @fontdataitalic, boldItalicData: @fontdatabolditalic, encoding: 3};
// The handwriting family writes in the slanted faces: its plain text is the oblique face, its bold
// the bold oblique one.
fontfamilyhandwriting := {name: "Handwriting", plainData: @fontdataitalic, boldData: @fontdatabolditalic,
                          italicData: @fontdataitalic, boldItalicData: @fontdatabolditalic, encoding: 3};

// The family objects by family number, the system family first.
romfontlist := [@fontfamilyvesk, @fontfamilycelvin, @fontfamilyovando, @fontfamilyhandwriting];

// The symbol of the system family.
systemfont := 'vesk;

// The shape that new font frames clone. The family is the system's; a clone's size and face are always
// set over these.
canonicalfontspec := {family: 'vesk, face: 0, size: 9};
