// The script volume steps and their decibels.
#include "cards-sound/sound/SoundVolumes.h"

#include "cards-sound/sound/SoundCodec.h"

namespace sound_volumes {
namespace {
// The steps are 16.16 fixed point, decibels times 65536: -394566 / 65536 is about -6.02.
constexpr long kStep1 = -1183698;  // -18.06 dB
constexpr long kStep2 = -394566;   // -6.02 dB
constexpr long kStep3 = -197283;   // -3.01 dB
}  // namespace
}  // namespace sound_volumes

long VolumeToDecibels(long volume) {
  using namespace sound_volumes;
  if (volume <= 0) return kSoundVolumeSilent;
  if (volume == 1) return kStep1;
  if (volume == 2) return kStep2;
  if (volume == 3) return kStep3;
  return 0;
}

long DecibelsToVolume(long decibels) {
  using namespace sound_volumes;
  // Silence is matched exactly before the ranges are tried. The comparisons are strict so that
  // each step maps back to itself: -394566 is not below kStep2 but is below kStep3, giving 2.
  if (decibels == kSoundVolumeSilent) return 0;
  if (decibels < kStep2) return 1;
  if (decibels < kStep3) return 2;
  if (decibels < 0) return 3;
  return 4;
}
