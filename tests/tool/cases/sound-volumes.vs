// Volumes 0-4 and decibels, both ways, and the global channel's volume without a sound server.
foreach v in [-1, 0, 1, 2, 3, 4, 7] do Print([v, VolumeToDecibels(v)]);
foreach d in [-32768.0, -20, -18.061798095703125, -10, -6.020599365234375, -4.5, -3.0102996826171875, -1, 0, 3]
  do Print([d, DecibelsToVolume(d)]);
SetVolume(2);
Print(GetVolume());
Print(GetSystemVolume());
SetVolume(nil);
Print(GetVolume());
SetVolume(9);
Print(GetVolume());
Print(SetSystemVolume(-3.0));
Print(GetVolume());
Print(GetSystemVolume());
