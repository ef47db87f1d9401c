// The window tests' recording: once the booted world has drawn itself, half a second from the capture
// device, ended by the recording itself (its callback when its samples are full, however slowly the
// machine runs), then the recording played back into the sound file.
AddDelayedCall(func() begin
  vars.recording := {sndFrameType: 'simpleSound, samples: MakeBinary(22050, 'samples), samplingRate: 22050,
                     dataType: 16, compressionType: 0, length: 11025,
                     callback: func(state, result) AddDelayedCall(func() begin
                       SoundClose(vars.channel);
                       Print(["recorded", result = 0]);
                       Print(["played", PlaySoundSync({sndFrameType: 'simpleSound, samples: vars.recording.samples,
                         samplingRate: 22050, dataType: 16, compressionType: 6, length: 11025})]);
                       Print("done");
                     end, [], 0)};
  vars.channel := {direction: 'record};
  SoundOpen(vars.channel);
  SoundSchedule(vars.channel, vars.recording);
  SoundStart(vars.channel, true);
end, [], 1000);
