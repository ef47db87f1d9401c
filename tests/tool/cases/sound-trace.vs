// With VELTOR_TRACE_SOUND set, a frame that cannot be played and a codec that cannot be made are
// reported on standard error.
userConfiguration := {actionSoundEffects: true};
try PlaySound({sndFrameType: 'simpleSound, samples: MakeBinary(4, 'samples), samplingRate: 0})
onexception |evt.ex.fr| do Print(CurrentException().error);
try PlaySound({sndFrameType: 'bogus, samples: MakeBinary(4, 'samples), dataType: 16})
onexception |evt.ex.fr| do Print(CurrentException().error);
PlaySoundEffect("hi", nil, 'action);
PlaySound({sndFrameType: 'codec, codecName: 12, samples: MakeBinary(4, 'samples)});
