// The views on a 320 x 480 display: the screen's size, the display parameters, and the pixel readers at
// the edges of the screen and for coordinates they refuse.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
t("ScreenWidth()", func() ScreenWidth());
t("ScreenHeight()", func() ScreenHeight());
t("vars.displayParams", func() vars.displayParams);
t("vars.vars = vars", func() vars.vars = vars);
t("vars.userConfiguration.userPenSize", func() vars.userConfiguration.userPenSize);
t("vars.userConfiguration.letterSetSelection", func() vars.userConfiguration.letterSetSelection);
// The blank screen is white.
t("ScreenPixel(0, 0)", func() ScreenPixel(0, 0));
t("ScreenPixel(319, 479)", func() ScreenPixel(319, 479));
t("ScreenColour(319, 0)", func() ScreenColour(319, 0));
// Off the screen, negative or not integers: NIL.
t("ScreenPixel(320, 0)", func() ScreenPixel(320, 0));
t("ScreenPixel(0, 480)", func() ScreenPixel(0, 480));
t("ScreenPixel(-1, 0)", func() ScreenPixel(-1, 0));
t("ScreenPixel(0, \"a\")", func() ScreenPixel(0, "a"));
t("ScreenPixel(1.0, 0)", func() ScreenPixel(1.0, 0));
t("ScreenColour(0, -1)", func() ScreenColour(0, -1));
// A snapshot needs a string.
t("ScreenSnapshot(nil)", func() ScreenSnapshot(nil));
t("ScreenSnapshot('name)", func() ScreenSnapshot('name));
// A file that cannot be created gives NIL.
t("ScreenSnapshot(\"no-such-directory/x.pgm\")", func() ScreenSnapshot("no-such-directory/x.pgm"));
