// A sound driver for tests: the system has none (the embedding host supplies it). It records every
// operation the server calls, in order, answers the activity and transfer queries as told, and lets
// a test finish a buffer the way a host's audio thread would, through the dispatchers.
#pragma once

#include <string>
#include <vector>

#include "cards-sound/sound/SoundDriver.h"

class TTestSoundDriver : public PSoundDriver {
 public:
  // Output only; output and input; and the same under the two names the server asks for.
  static const TClassInfo kClassInfo;
  static const TClassInfo kMainClassInfo;
  static const TClassInfo kCirrusClassInfo;

  long GetDriverInfo(TSoundDriverInfo* info) override;
  long SetOutputBuffers(void* buffer0, unsigned long size0, void* buffer1, unsigned long size1) override;
  long SetInputBuffers(void* buffer0, unsigned long size0, void* buffer1, unsigned long size1) override;
  long QueueOutputBuffer(long half, unsigned long byteCount) override;
  long QueueInputBuffer(long half, unsigned long byteCount) override;
  long OutputOn(long device) override;
  long OutputOff() override;
  long InputOn(long device) override;
  long InputOff() override;
  long OutputWantsSecondBuffer() override;
  long InputStarted() override;
  long HaltOutput() override;
  long HaltInput() override;
  long StartOutputTransfer() override;
  long StartInputTransfer() override;
  long OutputActive(long device) override;
  long InputActive(long device) override;
  long SetOutputVolume(long decibels) override;
  long GetOutputVolume() override;
  long SetInputVolume(long gain) override;
  long GetInputVolume() override;
  long OutputIntHandler() override;
  long InputIntHandler() override;

  // The calls in order, as "Name" or "Name(arguments)".
  std::vector<std::string> calls;
  unsigned long rate = 22050UL << 16;
  long encoding = 6;
  long bits = 16;
  long outputActive = 0;
  long wantsSecondBuffer = 0;
  long outputVolume = 0;
  long inputVolume = 128;
  void* outputBuffers[2] = {nullptr, nullptr};
};
