// The pen clicks walk through the click song: the index after the last is 0. Integers select the ROM's
// clicks; other entries are themselves the sound. Without the pen sound preference nothing happens.
userConfiguration := {penSoundEffects: true};
_clicksong := [nil, {sndFrameType: 'simpleSound, samples: MakeBinary(4, 'samples),
  callback: func(state, result) Print(["click", state, result])}, 1];
_curclick := nil;
for i := 1 to 7 do begin
  Clicker();
  Print(_curclick);
end;
_curclick := 40;
Clicker();
Print(_curclick);
userConfiguration.penSoundEffects := nil;
Clicker();
Print(_curclick);
