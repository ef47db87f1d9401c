// Printing: the PostScript printer's font table and the symbol family. `psfonts` names, for each font
// family that a family frame's `psname` can name, the PostScript fonts of its four faces; the printer
// re-encodes every one of them to the system's 8-bit character set, except those whose `prencoding` is
// 6, which are used as they are. `systempsfont` is the entry for text without a family and for a
// family whose entry is missing.
psfonts := {
  systempsfont: {normal: "Helvetica", bold: "Helvetica-Bold", italic: "Helvetica-Oblique",
                 bolditalic: "Helvetica-BoldOblique"},
  helvetica: {normal: "Helvetica", bold: "Helvetica-Bold", italic: "Helvetica-Oblique",
              bolditalic: "Helvetica-BoldOblique"},
  times: {normal: "Times-Roman", bold: "Times-Bold", italic: "Times-Italic", bolditalic: "Times-BoldItalic"},
  courier: {normal: "Courier", bold: "Courier-Bold", italic: "Courier-Oblique",
            bolditalic: "Courier-BoldOblique"},
  symbol: {normal: "Symbol", bold: "Symbol", italic: "Symbol", bolditalic: "Symbol", prencoding: 6}};

// The family that the printer switches to for the mathematical characters of the system's character
// set (lessequal, notequal, pi ...): the PostScript Symbol font, used without re-encoding. It has no
// strikes of its own: on the screen those characters come from the text's own family.
symbolfont := {name: "Symbol", psname: 'symbol, psscale: 65536, encoding: 3};
