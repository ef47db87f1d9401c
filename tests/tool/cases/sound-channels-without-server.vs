// Channels of their own need a sound server: opening one fails with -30000, and a channel frame that
// holds no channel this system opened is refused with -30010 by every channel function.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
channel := {direction: 'play};
t("SoundOpen", func() SoundOpen(channel));
Print(channel._channel);
t("SoundOpen recording", func() SoundOpen({direction: 'record, inputGain: 300}));
sound := {sndFrameType: 'simpleSound, samples: MakeBinary(4, 'samples)};
foreach frame in [channel, {_channel: 12345}, {_channel: "no"}] do begin
  t("SoundSchedule", func() SoundSchedule(frame, sound));
  t("SoundStart", func() SoundStart(frame, true));
  t("SoundStop", func() SoundStop(frame));
  t("SoundPause", func() SoundPause(frame));
  t("SoundIsActive", func() SoundIsActive(frame));
  t("SoundIsPaused", func() SoundIsPaused(frame));
  t("SetChannelVolume", func() SetChannelVolume(frame, 2));
  t("GetChannelVolume", func() GetChannelVolume(frame));
  t("SetChannelInputGain", func() SetChannelInputGain(frame, 10));
  t("GetChannelInputGain", func() GetChannelInputGain(frame));
  t("SoundClose", func() SoundClose(frame));
end;
// The global channel's gain and device.
Print([SetInputGain(300), SetInputGain(-4), SetInputGain('loud), SetInputGain(64)]);
Print([SetOutputDevice(3), SetOutputDevice(nil)]);
Print(SoundCheck());
