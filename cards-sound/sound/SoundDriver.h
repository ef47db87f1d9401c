// The sound driver protocol: the one object through which the sound server reaches the sound
// hardware. The system has no implementation of it: the embedding host registers one (through
// `gHostRegisterSoundDriver`) under the name "PMainSoundDriver" or "PCirrusSoundDriver". The driver
// reports each finished buffer through a dispatcher, from whatever thread it runs on.
#pragma once

#include <cstdint>

#include "base/Protocols.h"

constexpr const char* kSoundDriverInterface = "PSoundDriver";
constexpr const char* kMainSoundDriverName = "PMainSoundDriver";
constexpr const char* kCirrusSoundDriverName = "PCirrusSoundDriver";
// The capabilities a driver's class record lists.
constexpr const char* kSoundOutputCapability = "SoundOutput";
constexpr const char* kSoundInputCapability = "SoundInput";

// The bytes of each of the two DMA buffers in each direction.
constexpr unsigned long kSoundDMABufferBytes = 3744;

// The driver's description of its hardware. The server sets `version` to 1 before asking and reads
// the rate (its integer part, taken as a signed 16-bit value), the encoding and the bits; the other
// words are the driver's own.
struct TSoundDriverInfo {
  unsigned long version;
  unsigned long driverWord1;
  unsigned long driverWord2;
  unsigned long sampleRate;  // 16.16 Hz in the low 32 bits
  long encoding;             // kSoundEncodingStd8, kSoundEncodingMuLaw or kSoundEncodingLin16
  long bitsPerSample;        // 8 or 16
  unsigned long driverWords[2];
};

// A buffer-done callback: posts a message to the server and nothing else.
using SoundCallbackProc = long (*)(void* argument);

// The interface. Virtual operations in slot order (the server calls 1 to 17, 20 to 23, 26 and 27;
// slots 0, 18, 19, 24 and 25 are the driver's own), then the protocol part, then the callbacks.
class PSoundDriver : public TProtocol {
 public:
  static PSoundDriver* New(const char* implementationName);

  virtual long Slot0() { return 0; }
  virtual long GetDriverInfo(TSoundDriverInfo* info) = 0;
  virtual long SetOutputBuffers(void* buffer0, unsigned long size0, void* buffer1, unsigned long size1) = 0;
  virtual long SetInputBuffers(void* buffer0, unsigned long size0, void* buffer1, unsigned long size1) = 0;
  virtual long QueueOutputBuffer(long half, unsigned long byteCount) = 0;
  virtual long QueueInputBuffer(long half, unsigned long byteCount) = 0;
  virtual long OutputOn(long device) = 0;
  virtual long OutputOff() = 0;
  virtual long InputOn(long device) = 0;
  virtual long InputOff() = 0;
  virtual long OutputWantsSecondBuffer() = 0;  // nonzero: the server fills the other half at once
  virtual long InputStarted() = 0;
  virtual long HaltOutput() = 0;
  virtual long HaltInput() = 0;
  virtual long StartOutputTransfer() = 0;  // nonzero ends the start
  virtual long StartInputTransfer() = 0;   // 0 makes the server call InputStarted
  virtual long OutputActive(long device) = 0;
  virtual long InputActive(long device) = 0;
  virtual long Slot18() { return 0; }
  virtual long Slot19() { return 0; }
  virtual long SetOutputVolume(long decibels) = 0;  // 16.16 dB, kSoundVolumeNone or kSoundVolumeHostKept
  virtual long GetOutputVolume() = 0;
  virtual long SetInputVolume(long gain) = 0;
  virtual long GetInputVolume() = 0;
  virtual long Slot24() { return 0; }
  virtual long Slot25() { return 0; }
  virtual long OutputIntHandler() = 0;
  virtual long InputIntHandler() = 0;

  void SetOutputCallbackProc(SoundCallbackProc proc, void* argument);
  void SetInputCallbackProc(SoundCallbackProc proc, void* argument);
  // The driver calls these when it has finished with a queued buffer: the interrupt handler's slot,
  // then the callback when one is set; the slot's result is returned.
  long OutputIntHandlerDispatcher();
  long InputIntHandlerDispatcher();

  // True when the driver's class record lists the capability.
  bool Can(const char* capability);

 private:
  SoundCallbackProc fOutputCallback = nullptr;
  void* fOutputArgument = nullptr;
  SoundCallbackProc fInputCallback = nullptr;
  void* fInputArgument = nullptr;
};

// 0 when the driver's class record lists the capability, else kSoundErrNotSupported: the server's
// check before it opens a channel or sets the input gain.
long RequireSoundCapability(PSoundDriver* driver, const char* capability);

// Set by the embedding host: registers its driver class and answers a value of its choosing.
extern long (*gHostRegisterSoundDriver)();

// Calls the host's hook when it is set and answers its value; 0 without one.
long RegisterSoundHardwareDriver();
// Makes the driver by the name "PMainSoundDriver", else "PCirrusSoundDriver": 0 with the driver, or
// kSoundErrNoDriver when neither exists.
long CreateSoundHardwareDriver(PSoundDriver** driver);
