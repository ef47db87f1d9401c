// Volumes as scripts see them: 0 (silence) to 4 (full), and the 16.16 decibels channels use.
#pragma once

// 0 and negative volumes: silence; 1: -18.06 dB; 2: -6.02 dB; 3: -3.01 dB; 4 and above: 0 dB.
long VolumeToDecibels(long volume);
// Silence: 0; below -6.02 dB: 1; below -3.01 dB: 2; below 0 dB: 3; else 4.
long DecibelsToVolume(long decibels);
