// The host sound driver. The server's halves hold big-endian 16-bit samples. Output: each queued half
// is written out at once (to the file, or queued on the audio device) and its end is scheduled at the
// clock time its samples take to play after those queued before it. Input, when the desktop has a
// capture device: the device's samples gather on SDL's queue; each queued input half is filled from
// it once a half's worth has been captured. A simulated interrupt source reports the output halves
// whose time has come and the input halves that are full through the dispatchers, as DMA interrupts
// would.
//
// The WAV file (all numbers little-endian), rewritten in its sizes after every half so that the file
// is whole whenever the program ends:
//   +0  "RIFF", u32 36 + data bytes, "WAVE"
//   +12 "fmt ", u32 16, u16 1 (PCM), u16 1 channel, u32 rate, u32 rate x 2, u16 2, u16 16
//   +36 "data", u32 data bytes, then the samples, 16-bit signed
#include "tool/HostSoundDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include <SDL.h>

#include "cards-sound/sound/SampleConversion.h"
#include "cards-sound/sound/SoundDriver.h"
#include "kernel/host/HostMachine.h"
#include "tool/CommandLine.h"

namespace {

constexpr long long kClockUnitsPerSecond = 3686400;
constexpr unsigned long kWavHeaderBytes = 44;
constexpr unsigned long kWavFormatBytes = 16;
constexpr unsigned short kWavPCM = 1;

class THostSoundDriver;
THostSoundDriver* gSoundDriver = nullptr;
FILE* gSoundFile = nullptr;
unsigned long gSoundFileBytes = 0;
SDL_AudioDeviceID gSoundDevice = 0;
SDL_AudioDeviceID gCaptureDevice = 0;
// While input runs, the capture queue is looked at this often (clock units, 5 ms).
constexpr long long kCapturePollUnits = 18432;

long long ClockNow() {
  Int64 now;
  GetClock(&now);
  return Int64Value(now);
}

void PutLittle(unsigned char* out, unsigned long value, int bytes) {
  for (int k = 0; k < bytes; ++k)
    out[k] = static_cast<unsigned char>((value >> (8 * k)) & 0xFF);
}

void WriteWavHeader() {
  unsigned char header[kWavHeaderBytes];
  std::memcpy(header, "RIFF", 4);
  PutLittle(header + 4, 36 + gSoundFileBytes, 4);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutLittle(header + 16, kWavFormatBytes, 4);
  PutLittle(header + 20, kWavPCM, 2);
  PutLittle(header + 22, 1, 2);
  PutLittle(header + 24, kHostSoundRate, 4);
  PutLittle(header + 28, kHostSoundRate * 2, 4);
  PutLittle(header + 32, 2, 2);
  PutLittle(header + 34, kHostSoundBits, 2);
  std::memcpy(header + 36, "data", 4);
  PutLittle(header + 40, gSoundFileBytes, 4);
  std::fseek(gSoundFile, 0, SEEK_SET);
  std::fwrite(header, 1, sizeof header, gSoundFile);
  std::fseek(gSoundFile, 0, SEEK_END);
}

class THostSoundDriver : public PSoundDriver {
 public:
  static const TClassInfo kClassInfo;

  THostSoundDriver() { gSoundDriver = this; }

  long GetDriverInfo(TSoundDriverInfo* info) override {
    info->sampleRate = kHostSoundRate << 16;
    info->encoding = kSoundEncodingLin16;
    info->bitsPerSample = kHostSoundBits;
    return 0;
  }
  long SetOutputBuffers(void* buffer0, unsigned long, void* buffer1, unsigned long) override {
    fOutput[0] = static_cast<unsigned char*>(buffer0);
    fOutput[1] = static_cast<unsigned char*>(buffer1);
    return 0;
  }
  long SetInputBuffers(void* buffer0, unsigned long, void* buffer1, unsigned long) override {
    fInput[0] = static_cast<unsigned char*>(buffer0);
    fInput[1] = static_cast<unsigned char*>(buffer1);
    return 0;
  }
  long QueueOutputBuffer(long half, unsigned long byteCount) override {
    if (half < 0 || half > 1 || fOutput[half] == nullptr) return 0;
    byteCount = std::min(byteCount, kSoundDMABufferBytes) & ~1UL;
    Play(fOutput[half], byteCount);
    // An empty half keeps the device going for a buffer's time, as silence would.
    unsigned long bytes = byteCount == 0 ? kSoundDMABufferBytes : byteCount;
    long long samples = static_cast<long long>(bytes / 2);
    fOutputEnd = std::max(fOutputEnd, ClockNow()) +
                 std::max(1LL, samples * kClockUnitsPerSecond / static_cast<long long>(kHostSoundRate));
    fPending.push_back(fOutputEnd);
    return 0;
  }
  long QueueInputBuffer(long half, unsigned long byteCount) override {
    if (half < 0 || half > 1 || fInput[half] == nullptr || gCaptureDevice == 0) return 0;
    fInputQueue.push_back({half, std::min(byteCount, kSoundDMABufferBytes) & ~1UL});
    fInputReported = false;
    return 0;
  }
  long OutputOn(long) override { return 0; }
  long OutputOff() override { return 0; }
  long InputOn(long) override {
    if (gCaptureDevice == 0) return 0;
    SDL_ClearQueuedAudio(gCaptureDevice);
    SDL_PauseAudioDevice(gCaptureDevice, 0);
    fInputRunning = true;
    fNextCapturePoll = ClockNow();
    return 0;
  }
  long InputOff() override {
    StopInput();
    return 0;
  }
  long OutputWantsSecondBuffer() override { return 1; }
  long InputStarted() override { return 0; }
  long HaltOutput() override {
    fPending.clear();
    fOutputEnd = 0;
    if (gSoundDevice != 0) SDL_ClearQueuedAudio(gSoundDevice);
    return 0;
  }
  long HaltInput() override {
    StopInput();
    return 0;
  }
  long StartOutputTransfer() override { return 0; }
  // 0: the transfer has started, and the server says so with InputStarted.
  long StartInputTransfer() override { return 0; }
  long OutputActive(long) override { return fPending.empty() ? 0 : 1; }
  long InputActive(long) override { return fInputRunning ? 1 : 0; }
  long SetOutputVolume(long decibels) override {
    fVolume = decibels;
    return 0;
  }
  long GetOutputVolume() override { return fVolume; }
  long SetInputVolume(long) override { return 0; }
  long GetInputVolume() override { return 0; }
  long OutputIntHandler() override { return 0; }
  long InputIntHandler() override { return 0; }

  std::deque<long long> fPending;  // clock times at which the queued halves end

  // Whether input wants looking at, and when.
  bool InputDue(long long* when) const {
    if (!fInputRunning || fInputQueue.empty() || fInputReported) return false;
    *when = fNextCapturePoll;
    return true;
  }
  // Fills the oldest queued input half when the device has captured enough for it (the samples turned
  // big-endian) and reports it; answers whether a half was filled.
  bool FillInput() {
    fNextCapturePoll = ClockNow() + kCapturePollUnits;
    if (!fInputRunning || fInputQueue.empty()) return false;
    const SInputHalf half = fInputQueue.front();
    if (SDL_GetQueuedAudioSize(gCaptureDevice) < half.bytes) return false;
    fInputQueue.pop_front();
    fSamples.resize(half.bytes);
    const Uint32 got = SDL_DequeueAudio(gCaptureDevice, fSamples.data(), static_cast<Uint32>(half.bytes));
    unsigned char* out = fInput[half.half];
    for (unsigned long k = 0; k + 1 < half.bytes; k += 2) {
      out[k] = k + 1 < got ? fSamples[k + 1] : 0;
      out[k + 1] = k + 1 < got ? fSamples[k] : 0;
    }
    fInputReported = true;
    InputIntHandlerDispatcher();
    return true;
  }

 private:
  struct SInputHalf {
    long half;
    unsigned long bytes;
  };

  void StopInput() {
    fInputRunning = false;
    fInputReported = false;
    fInputQueue.clear();
    if (gCaptureDevice != 0) {
      SDL_PauseAudioDevice(gCaptureDevice, 1);
      SDL_ClearQueuedAudio(gCaptureDevice);
    }
  }

  // The half's samples, turned little-endian, to the file or the device.
  void Play(const unsigned char* bytes, unsigned long count) {
    if (count == 0) return;
    fSamples.resize(count);
    for (unsigned long k = 0; k + 1 < count; k += 2) {
      fSamples[k] = bytes[k + 1];
      fSamples[k + 1] = bytes[k];
    }
    if (gSoundFile != nullptr) {
      std::fwrite(fSamples.data(), 1, count, gSoundFile);
      gSoundFileBytes += count;
      WriteWavHeader();
      std::fflush(gSoundFile);
    } else if (gSoundDevice != 0) {
      SDL_QueueAudio(gSoundDevice, fSamples.data(), static_cast<Uint32>(count));
    }
  }

  unsigned char* fOutput[2] = {nullptr, nullptr};
  unsigned char* fInput[2] = {nullptr, nullptr};
  std::deque<SInputHalf> fInputQueue;
  bool fInputRunning = false;
  // A filled half was reported and the server has not yet queued a half again. The next is filled only
  // then: the server takes two halves reported at once as an overrun and stops recording, and what the
  // device captures meanwhile waits on SDL's queue.
  bool fInputReported = false;
  long long fNextCapturePoll = 0;
  std::vector<unsigned char> fSamples;
  long long fOutputEnd = 0;
  long fVolume = 0;
};

constinit const TClassInfo THostSoundDriver::kClassInfo =
    MakeClassInfo<THostSoundDriver>(kMainSoundDriverName, kSoundDriverInterface, "SoundOutput\0\0");
// The same driver where the desktop has a capture device: it also records.
constinit const TClassInfo kRecordingSoundDriverClassInfo = MakeClassInfo<THostSoundDriver>(
    kMainSoundDriverName, kSoundDriverInterface, "SoundOutput\0\0SoundInput\0\0");

bool SoundDeadline(Int64* deadline) {
  if (gSoundDriver == nullptr) return false;
  long long when = 0;
  bool due = false;
  if (!gSoundDriver->fPending.empty()) {
    when = gSoundDriver->fPending.front();
    due = true;
  }
  long long input = 0;
  if (gSoundDriver->InputDue(&input)) {
    when = due ? std::min(when, input) : input;
    due = true;
  }
  if (due) *deadline = MakeInt64(when);
  return due;
}

void SoundDeliver() {
  if (gSoundDriver == nullptr) return;
  long long now = ClockNow();
  while (!gSoundDriver->fPending.empty() && gSoundDriver->fPending.front() <= now) {
    gSoundDriver->fPending.pop_front();
    gSoundDriver->OutputIntHandlerDispatcher();
  }
  long long input = 0;
  if (gSoundDriver->InputDue(&input) && input <= now) gSoundDriver->FillInput();
}

long RegisterHostSoundDriver() {
  (gCaptureDevice != 0 ? kRecordingSoundDriverClassInfo : THostSoundDriver::kClassInfo).Register();
  HostRegisterInterruptSource(SoundDeadline, SoundDeliver);
  return 0;
}

// The desktop's audio device at the driver's rate; false when there is none.
bool OpenAudioDevice() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec wanted{};
  wanted.freq = static_cast<int>(kHostSoundRate);
  wanted.format = AUDIO_S16LSB;
  wanted.channels = 1;
  wanted.samples = 1024;
  gSoundDevice = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
  if (gSoundDevice == 0) return false;
  SDL_PauseAudioDevice(gSoundDevice, 0);
  return true;
}

// The desktop's capture device at the driver's rate, when it has one.
void OpenCaptureDevice() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  SDL_AudioSpec wanted{};
  wanted.freq = static_cast<int>(kHostSoundRate);
  wanted.format = AUDIO_S16LSB;
  wanted.channels = 1;
  wanted.samples = 1024;
  gCaptureDevice = SDL_OpenAudioDevice(nullptr, 1, &wanted, nullptr, 0);
  if (gCaptureDevice != 0) SDL_PauseAudioDevice(gCaptureDevice, 1);
}

}  // namespace

void HostInstallSoundDriver(bool window) {
  if (const char* path = std::getenv("VELTOR_SOUND_FILE"); path != nullptr && *path != 0) {
    gSoundFile = std::fopen(path, "wb");
    if (gSoundFile == nullptr) {
      std::fprintf(stderr, "%s: VELTOR_SOUND_FILE %s cannot be written; no sound\n", kToolName, path);
      return;
    }
    WriteWavHeader();
    std::fflush(gSoundFile);
  } else if (!window || !OpenAudioDevice()) {
    if (window) std::fprintf(stderr, "%s: no audio device; no sound\n", kToolName);
    return;
  }
  OpenCaptureDevice();
  gHostRegisterSoundDriver = RegisterHostSoundDriver;
}
