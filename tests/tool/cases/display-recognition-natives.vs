// The recognition functions on a running display: every function taking a unit refuses a value that is
// not a live unit ("nil unit"), the pen size is kept to a byte, modal bounds do not nest, the pen
// functions queue input and let it reach recognition, and the word recognizer choice and the options.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().message];
  Display(label & " => ");
  Print(r);
end);
t("GetPoint 0 of 12", func() GetPoint(0, 12));
t("StrokeBounds of nil", func() StrokeBounds(nil));
t("GetPointsArray of 'x", func() GetPointsArray('x));
t("SetInkerPenSize 300", func() SetInkerPenSize(300));
t("SetInkerPenSize 'x", func() SetInkerPenSize('x));
t("ModalRecognitionOn 3", func() ModalRecognitionOn(3));
t("ModalRecognitionOn", func() ModalRecognitionOn({left: 0, top: 0, right: 10, bottom: 10}));
t("ModalRecognitionOn again", func() ModalRecognitionOn({left: 0, top: 0, right: 10, bottom: 10}));
t("ModalRecognitionOff", func() ModalRecognitionOff());
t("PenPos", func() PenPos());
t("PenDown", func() PenDown(20, 20));
t("PenMove", func() PenMove(30, 30));
t("PenUp", func() PenUp());
t("IdleStrokes", func() IdleStrokes());
t("FinishRecognizing", func() FinishRecognizing());
t("TabletBufferEmpty", func() TabletBufferEmpty());
t("UseWRec XRWR", func() UseWRec("XRWR"));
t("UseWRec ab", func() UseWRec("ab"));
t("UseWRec 3", func() UseWRec(3));
t("PurgeAreaCache", func() PurgeAreaCache());
t("ReadCursiveOptions", func() ReadCursiveOptions());
t("letterSetSelection", func() vars.userConfiguration.letterSetSelection);
t("PacePen", func() PacePen(true));
t("HostTabletShutDowns", func() HostTabletShutDowns());
t("PenDown 'x", func() PenDown('x, 1));
