// The window tests' sound: a ROM click, then half a second of a 440 Hz tone at 22050 Hz, 16-bit.
tone := MakeBinary(22050, 'samples);
for k := 0 to 11024 do
  StuffWord(tone, 2 * k, Floor(8000 * Sin(2 * 3.14159265358979 * 440 * k / 22050)) mod 65536);
PlaySoundSync(@51);  // the pen-down click
Print(["played", PlaySoundSync({sndFrameType: 'simpleSound, samples: tone, samplingRate: 22050,
  dataType: 16, compressionType: 6})]);
