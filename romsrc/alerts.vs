// System alerts: the bitmap font they draw in, the places of the operating-system error alert's frame,
// text and buttons, and the font spec of the pin pad's text.

// The alerts draw in the smallest 1-bit strike of this font: the system family's plain strikes (the
// same converted font as its plain face; a ROM object may not name another as its whole value).
alertfont := @product("fonts/strike-normal.sfnt", 'sfnt);

// The alert's own rectangle: 224 pixels wide (a multiple of 32) and 96 high, fitting the narrowest
// screen. Its text fills the upper part inside the double frame; the first button sits at the right
// of the bottom row, the second (of alerts with two) to its left.
koserroralertbounds := {top: 0, left: 0, bottom: 96, right: 224};
koserroralerttextbounds := {top: 8, left: 10, bottom: 64, right: 214};
koserroralertbutton0bounds := {top: 68, left: 144, bottom: 88, right: 212};
koserroralertbutton1bounds := {top: 68, left: 68, bottom: 88, right: 136};

// The pin pad's text: the system family, bold, 9 points.
fontsystem9bold := {family: 'vesk, face: 1, size: 9};
