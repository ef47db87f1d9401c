// Gauges on the screen: values set and read back, values beyond the limits drawn at them, a gauge of
// even height drawn one row shorter, a read-only gauge without its knob, limits changed by SetValue,
// the gray track of `gaugeDrawLimits`, and a limit that is not an integer.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do begin
    local e := CurrentException();
    r := if IsFrame(e.data) then [e.name, e.data.errorCode] else [e.name, e.error];
  end;
  Display(label & " => ");
  Print(r);
end);
DefGlobalFn('gauge, func(top, slots) begin
  local g := {viewClass: 92, viewFlags: 1, viewBounds: RelBounds(10, top, 150, 9), viewValue: 0,
              _parent: GetRoot()};
  foreach slot, value in slots do g.(slot) := value;
  g:Open();
  g
end);
vars.g1 := gauge(5, {viewValue: 25});
vars.g2 := gauge(20, {viewValue: 250});
vars.g3 := gauge(35, {viewValue: -40});
vars.g4 := gauge(50, {viewValue: 60, viewBounds: RelBounds(10, 50, 150, 10)});
vars.g5 := gauge(66, {viewValue: 60, viewFlags: 3});
vars.g6 := gauge(80, {viewValue: 5, minValue: 0, maxValue: 10, gaugeDrawLimits: true});
vars.g7 := gauge(95, {viewValue: 7, minValue: 7, maxValue: 7});
t("set 75", func() begin SetValue(vars.g1, 'viewValue, 75); vars.g1.viewValue end);
t("max 300", func() begin SetValue(vars.g2, 'maxValue, 300); vars.g2.viewValue end);
t("bad max", func() SetValue(vars.g3, 'maxValue, "many"));
t("bad limit at open", func() gauge(105, {maxValue: 'lots}));
RefreshViews();
