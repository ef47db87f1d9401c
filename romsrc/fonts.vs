// Fonts: the font data of the built-in families, the families themselves, the system family and the
// shape that new font frames clone.

// The strike fonts that the build converts from the free Terminus font (tools/fonts/), one binary per
// face: bitmap strikes with a character map of encoding 3.
fontdataplain := @product("fonts/strike-normal.sfnt", 'sfnt);
fontdatabold := @product("fonts/strike-bold.sfnt", 'sfnt);
fontdataitalic := @product("fonts/strike-oblique.sfnt", 'sfnt);
fontdatabolditalic := @product("fonts/strike-bold-oblique.sfnt", 'sfnt);

// The two further typefaces, which the build renders into strikes from the free DejaVu fonts: a sans
// serif and a serif face, each plain and bold, with a character map of encoding 3.
fontdatasans := @product("fonts/strike-sans.sfnt", 'sfnt);
fontdatasansbold := @product("fonts/strike-sans-bold.sfnt", 'sfnt);
fontdataserif := @product("fonts/strike-serif.sfnt", 'sfnt);
fontdataserifbold := @product("fonts/strike-serif-bold.sfnt", 'sfnt);

// The family objects: each face's font data, the character map to use and the family's name. The
// system family writes in the strike font; the second family in the sans serif and the third in the
// serif typeface, whose slanted faces the font engine makes from the upright ones. On a PostScript
// printer each family prints in the `psfonts` entry its `psname` names (romsrc/printing.vs), its sizes
// scaled by `psscale` (16.16): the monospaced strike font in Courier, the sans serif in Helvetica and
// the serif in Times.
fontfamilyvesk := {name: "Vesk", plainData: @fontdataplain, boldData: @fontdatabold,
                   italicData: @fontdataitalic, boldItalicData: @fontdatabolditalic, encoding: 3,
                   psname: 'courier, psscale: 65536};
fontfamilycelvin := {name: "Celvin", plainData: @fontdatasans, boldData: @fontdatasansbold, encoding: 3,
                     psname: 'helvetica, psscale: 65536};
fontfamilyovando := {name: "Ovando", plainData: @fontdataserif, boldData: @fontdataserifbold, encoding: 3,
                     psname: 'times, psscale: 65536};
// The handwriting family writes in the slanted faces: its plain text is the oblique face, its bold
// the bold oblique one.
fontfamilyhandwriting := {name: "Handwriting", plainData: @fontdataitalic, boldData: @fontdatabolditalic,
                          italicData: @fontdataitalic, boldItalicData: @fontdatabolditalic, encoding: 3,
                          psname: 'courier, psscale: 65536};

// The family objects by family number, the system family first.
romfontlist := [@fontfamilyvesk, @fontfamilycelvin, @fontfamilyovando, @fontfamilyhandwriting];

// The same families by their symbols, in the list's order: what a start copies into the globals'
// `fonts` frame instead of naming each family again.
romfontsbyfamily := {vesk: @fontfamilyvesk, celvin: @fontfamilycelvin, ovando: @fontfamilyovando,
                     handwriting: @fontfamilyhandwriting};

// The symbol of the system family.
systemfont := 'vesk;

// The shape that new font frames clone. The family is the system's; a clone's size and face are always
// set over these.
canonicalfontspec := {family: 'vesk, face: 0, size: 9};
