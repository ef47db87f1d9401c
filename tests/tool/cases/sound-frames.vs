// Sound frames without a sound server: each is converted and checked, its callback is sent at once
// with state 1 and result 0, and nothing plays; PlaySoundSync, which answers true for a sound played to
// its end, throws -30000 (no sound server) instead. Frames that cannot be played are refused.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
userConfiguration := {actionSoundEffects: true, penSoundEffects: true};
samples := MakeBinary(8, 'samples);
ended := func(state, result) Print(["ended", state, result]);
t("simple sound", func() PlaySound({sndFrameType: 'simpleSound, samples: samples, callback: ended}));
t("16-bit sound", func() PlaySoundIrregardless({sndFrameType: 'simpleSound, samples: samples, dataType: 16,
  samplingRate: 11025, callback: ended}));
rate := MakeBinary(4, 'binary);
StuffLong(rate, 0, 0x2B110000);
t("rate as 16.16", func() PlaySoundIrregardless({sndFrameType: 'simpleSound, samples: samples,
  samplingRate: rate, callback: ended}));
t("rate 0 as 16.16", func() PlaySoundIrregardless({sndFrameType: 'simpleSound, samples: samples,
  samplingRate: MakeBinary(4, 'binary), callback: ended}));
t("sync", func() PlaySoundSync({sndFrameType: 'simpleSound, samples: samples, callback: ended}));
t("a callback that throws", func() PlaySoundIrregardless({sndFrameType: 'simpleSound, samples: samples,
  callback: func(state, result) Throw('|evt.ex.msg|, "thrown")}));
t("no callback", func() PlaySoundIrregardless({sndFrameType: 'simpleSound, samples: samples}));
t("nil", func() PlaySoundIrregardless(nil));
// Refused: type, encoding, bits, rate, samples.
t("type", func() PlaySoundIrregardless({sndFrameType: 'noise, samples: samples, callback: ended}));
t("no type", func() PlaySoundIrregardless({samples: samples}));
t("encoding", func() PlaySoundIrregardless({sndFrameType: 'simpleSound, samples: samples, compressionType: 2}));
t("bits", func() PlaySoundIrregardless({sndFrameType: 'simpleSound, samples: samples, dataType: 12}));
t("rate 0", func() PlaySoundIrregardless({sndFrameType: 'simpleSound, samples: samples, samplingRate: 0}));
t("rate 0.5", func() PlaySoundIrregardless({sndFrameType: 'simpleSound, samples: samples, samplingRate: 0.5}));
t("no samples", func() PlaySoundIrregardless({sndFrameType: 'simpleSound}));
t("not a frame", func() PlaySoundIrregardless(42));
// A volume in decibels must be a finite real: no callback is sent for one that is not.
volumes := [-6.5, Sqrt(-1.0), Pow(10.0, 400), -Pow(10.0, 400)];
foreach i, label in ["volume -6.5", "volume NaN", "volume inf", "volume -inf"] do
  t(label, func() PlaySoundIrregardless({sndFrameType: 'simpleSound, samples: samples,
    volume: volumes[i], callback: ended}));
// Strings and binaries become frames for a codec; the string is copied.
s := ConvertToSoundFrame("hello");
Print([s.sndFrameType, s.codecName, s.samples, s.bufferSize, s.bufferCount, s.compressionType, s.dataType,
  s.samplingRate]);
b := ConvertToSoundFrame(samples);
Print([b.codecName, b.samples = samples]);
Print(ConvertToSoundFrame(7));
// No codec of these names: their bytes play as samples.
t("string effect", func() PlaySoundEffect("hello", nil, 'action));
t("binary effect", func() PlaySoundEffect(samples, 3, 'other));
t("effect not wanted", func() PlaySoundEffect({sndFrameType: 'simpleSound, samples: samples, callback: ended},
  nil, 'alarm));
