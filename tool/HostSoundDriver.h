// The embedding host's sound driver for `--world`: the sound server's output halves go to a WAV file
// (VELTOR_SOUND_FILE) or, in a window, to the desktop's audio device through SDL2. A half is reported
// finished when its samples' time at the hardware rate has passed on the kernel's clock.
#pragma once

// The hardware the driver reports: 22050 Hz, 16-bit linear samples.
constexpr unsigned long kHostSoundRate = 22050;
constexpr long kHostSoundBits = 16;

// Sets `gHostRegisterSoundDriver` when sound has somewhere to go: a file named by VELTOR_SOUND_FILE,
// else, with a window, the audio device. Without either the sound server does not start.
void HostInstallSoundDriver(bool window);
