// The window tests' recording: once the booted world has drawn itself, a second from the capture
// device into a sound of room for two seconds, then the recording played back into the sound file.
AddDelayedCall(func() begin
  vars.recording := {sndFrameType: 'simpleSound, samples: MakeBinary(88200, 'samples), samplingRate: 22050,
                     dataType: 16, compressionType: 0, length: 44100};
  vars.channel := {direction: 'record};
  SoundOpen(vars.channel);
  SoundSchedule(vars.channel, vars.recording);
  SoundStart(vars.channel, true);
  AddDelayedCall(func() begin
    local stopped := SoundStop(vars.channel);
    SoundClose(vars.channel);
    Print(["recorded", stopped.index >= 11025]);
    Print(["played", PlaySoundSync({sndFrameType: 'simpleSound, samples: vars.recording.samples,
      samplingRate: 22050, dataType: 16, compressionType: 6, length: stopped.index})]);
    Print("done");
  end, [], 1000);
end, [], 1000);
