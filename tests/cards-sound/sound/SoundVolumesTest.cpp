// Script volume steps and decibels, both ways.
#include "cards-sound/sound/SoundVolumes.h"

#include <gtest/gtest.h>

#include "cards-sound/sound/SoundCodec.h"

namespace sound_volumes_test {
namespace {

TEST(SoundVolumes, StepsBecomeDecibelsAndBack) {
  struct Case {
    long volume;
    long decibels;
    long back;
  };
  for (Case c : {Case{-3, kSoundVolumeSilent, 0}, Case{0, kSoundVolumeSilent, 0}, Case{1, -1183698, 1},
                 Case{2, -394566, 2}, Case{3, -197283, 3}, Case{4, 0, 4}, Case{7, 0, 4}}) {
    EXPECT_EQ(VolumeToDecibels(c.volume), c.decibels) << c.volume;
    EXPECT_EQ(DecibelsToVolume(c.decibels), c.back) << c.volume;
  }
  // Between the steps: below a step's decibels gives the step under it.
  EXPECT_EQ(DecibelsToVolume(-394567), 1);
  EXPECT_EQ(DecibelsToVolume(-197284), 2);
  EXPECT_EQ(DecibelsToVolume(-1), 3);
  EXPECT_EQ(DecibelsToVolume(65536), 4);
  EXPECT_EQ(DecibelsToVolume(-40 * 65536), 1);
}

}  // namespace
}  // namespace sound_volumes_test
