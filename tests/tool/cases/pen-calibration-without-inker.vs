// Without an inker task the calibration functions answer NIL and change nothing, whatever they are
// given; a binary that is not 20 bytes long is never read.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
t("GetCalibration", func() GetCalibration());
t("SetCalibration nil", func() SetCalibration(nil));
t("SetCalibration 19 bytes", func() SetCalibration(MakeBinary(19, 'calibration)));
t("SetCalibration 20 bytes", func() SetCalibration(MakeBinary(20, 'calibration)));
t("SetCalibration a string", func() SetCalibration("not a calibration"));
t("IsTabletCalibrationNeeded", func() IsTabletCalibrationNeeded());
t("CalibrateTablet", func() CalibrateTablet());
t("GetCalibration again", func() GetCalibration());
