// A test driver that plays: queued output halves are copied into `played` and finish at the
// simulated clock's pace (the length of their samples at the hardware rate); queued input halves
// are filled from `signal` and finish the same way. Finished buffers reach the server through the
// dispatchers, called from a simulated interrupt source as a host's audio thread would.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "tests/cards-sound/sound/TestSoundDriver.h"

class TPlayingSoundDriver : public TTestSoundDriver {
 public:
  // Output and input, under the name the server asks for first.
  static const TClassInfo kPlayingClassInfo;
  // Registers the class and the interrupt source; the hook a test gives `gHostRegisterSoundDriver`.
  static long Register();
  // The one instance the server made.
  static TPlayingSoundDriver* Instance();

  TPlayingSoundDriver();
  long SetInputBuffers(void* buffer0, unsigned long size0, void* buffer1, unsigned long size1) override;
  long QueueOutputBuffer(long half, unsigned long byteCount) override;
  long QueueInputBuffer(long half, unsigned long byteCount) override;
  long OutputActive(long device) override;
  long InputActive(long device) override;
  long HaltOutput() override;
  long HaltInput() override;

  // Samples in the order played (big-endian 16-bit, as the halves hold them), and the byte counts.
  std::vector<unsigned char> played;
  std::vector<unsigned long> queuedCounts;
  // The recorded signal: input halves take the next samples of it (then silence).
  std::vector<int16_t> signal;
  size_t signalPosition = 0;
  // False: no output buffer is ever finished (a stuck device).
  bool returnsBuffers = true;

  // For the interrupt source.
  struct Pending {
    long long due;
    bool output;
  };
  std::deque<Pending> pending;
  long long outputEnd = 0;
  long long inputEnd = 0;

 private:
  long long Duration(unsigned long bytes) const;
  void* fInputBuffers[2] = {nullptr, nullptr};
};

// A plain request to the sound server answered synchronously: the reply's result (word 3), or the
// send's error; *replyValue gets word 4.
long SoundServerRequest(unsigned long selector, unsigned long channel, long value,
                        long* replyValue = nullptr);
