// The sound server: the world 'sndm' that owns the sound hardware. Clients send it requests on its
// port (open, schedule, start, pause, stop, close, volumes, devices); it keeps four lists of channels,
// double-buffers the DMA halves with the host's sound driver, mixes every playing output channel
// into each output half, hands each recorded half to the recording channels, and stops everything
// at power-off. The driver's buffer-done callbacks only count and post a message; all else runs on
// the server's task, one message at a time.
#pragma once

#include <atomic>

#include "cards-sound/sound/DMAChannel.h"
#include "cards-sound/sound/SoundChannel.h"
#include "cards-sound/sound/SoundDriver.h"
#include "kernel/AppWorld.h"
#include "kernel/NameServer.h"

constexpr unsigned long kSoundServerName = AEventCode("sndm");
constexpr unsigned long kSoundServerStackSize = 6000;
constexpr unsigned long kSoundServerPriority = 12;

// Request selectors.
enum SoundSelector : unsigned long {
  kSoundStopAll = 1,
  kSoundOutputDone = 4,
  kSoundInputDone = 5,
  kSoundOpenOutput = 6,
  kSoundOpenInput = 7,
  kSoundClose = 8,
  kSoundStart = 9,
  kSoundStartSync = 10,
  kSoundPause = 11,
  kSoundStop = 12,
  kSoundSchedule = 13,
  kSoundCancel = 14,
  kSoundSetOutputVolume = 15,
  kSoundSetInputVolume = 16,
  kSoundSetInputDevice = 17,
  kSoundSetOutputDevice = 18,
  kSoundOpenCompressor = 19,
  kSoundOpenDecompressor = 20,
  kSoundGetOutputVolume = 21,
};
constexpr unsigned long kSoundIgnoredSelector = 0xFFFFFFFF;

// A plain request or reply: class, id, channel, selector or result, value (40 bytes).
struct TUSoundRequest : TAEvent {
  TUSoundRequest() { fEventID = kSoundEventId; }
  unsigned long channel = 0;
  unsigned long selector = 0;
  long value = 0;
};
static_assert(sizeof(TUSoundRequest) == 5 * sizeof(unsigned long));

// The host volume record registered under this gestalt selector.
constexpr unsigned long kGestaltHostVolume = 0x02000009;
struct HostVolumeInfo {
  unsigned char flags[8];  // byte 2 nonzero: the host keeps the volume
  uint32_t words[3];
};
static_assert(sizeof(HostVolumeInfo) == 20);
// Registers the system's record (byte 2 zero); answers the registration's result.
long RegisterHostVolumeInfo();
// True when the registered record says the host keeps the volume.
bool HostKeepsVolume();

// Adds count big-endian 16-bit samples of source into destination, each sum limited to 16 bits.
void MixLin16(void* destination, const void* source, long count);
// The same for 8-bit hardware samples of the encoding: mixed as 16-bit samples, then converted back.
void MixStd8(void* destination, const void* source, long count);
void MixMuLaw(void* destination, const void* source, long count);
// The byte that is silence in the hardware encoding.
unsigned char SilenceByteFor(long encoding);

class TSoundServer;

class TSoundServerHandler : public TAEventHandler {
 public:
  long Init(TSoundServer* server);
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;

 private:
  TSoundServer* fServer = nullptr;
};

class TSoundPowerHandler : public TSystemEventHandler {
 public:
  long Init(TSoundServer* server);
  void PowerOff(TAEvent* event) override;

 private:
  TSoundServer* fServer = nullptr;
};

class TSoundServer : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(TSoundServer); }
  long MainConstructor() override;

  // Handles one request; answers whether the handler replies with the event (a plain or node reply
  // of *replySize bytes), else the reply was deferred or none is sent.
  bool HandleRequest(TUMsgToken* token, TAEvent* event, unsigned long* replySize);

  void StopAll();
  long OpenOutputChannel(unsigned long* id, unsigned long device);
  long OpenInputChannel(unsigned long* id, unsigned long device);
  long OpenDecompressorChannel(unsigned long* id, unsigned long outputId);
  long OpenCompressorChannel(unsigned long* id, unsigned long inputId);
  long CloseChannel(unsigned long id);
  long StartChannel(unsigned long id, TUMsgToken* token);
  long PauseChannel(unsigned long id, TUSoundNodeReply* reply);
  long StopChannel(unsigned long id, TUSoundNodeReply* reply);
  long ScheduleNode(TUSoundNodeRequest* request, TUMsgToken* token);
  long CancelNode(TUSoundNodeRequest* request);
  long SetOutputVolume(long decibels);
  long SetInputVolume(long gain);
  long SetOutputDevice(unsigned long id, long device);
  long SetInputDevice(unsigned long id, long device);

  // Fills the next output half; answers the half it filled.
  long FillDMABuffer();
  void EmptyDMABuffer(long pending);
  void ScheduleOutputBuffer();
  void ScheduleInputBuffer(long pending);
  long StartOutput(long device);
  long StartInput(long device);
  void StopOutput(long device);
  void StopInput(long device);

  TSoundChannel* FindChannel(unsigned long id);
  unsigned long UniqueId();
  bool AllOutputChannelsEmpty() const;
  bool AllInputChannelsEmpty() const;
  bool PrepOutputChannels();
  void StopCompressor();
  void StopDecompressor();
  void StartCompressor() {}
  void StartDecompressor() {}

  // What tests read: the output halves and their byte counts, and the volume last given.
  const unsigned char* OutputHalf(int half) const { return fOutput[half]; }
  unsigned long OutputBytes(int half) const { return fOutputBytes[half]; }
  long LastOutputVolume() const { return fOutputVolume; }

  // The buffer-done counts the driver's callbacks raise, and whether their message is posted.
  std::atomic<long> fOutputPending{0};
  std::atomic<long> fInputPending{0};
  std::atomic<bool> fOutputPosted{false};
  std::atomic<bool> fInputPosted{false};

 private:
  TSoundChannel** ListOf(TSoundChannel* channel);
  void Unlink(TSoundChannel* channel);
  static TSoundChannel* FindIn(TSoundChannel* list, unsigned long id);
  void StopList(TSoundChannel* list, long result);
  bool AnyInputRunning() const;
  void HaltInputHardware();

  TSoundServerHandler* fHandler = nullptr;
  TSoundPowerHandler* fPowerHandler = nullptr;
  unsigned long fLastId = 0;
  unsigned char* fMix = nullptr;
  void (*fMixProc)(void*, const void*, long) = MixLin16;
  unsigned char fSilence = 0;
  TSoundChannel* fOutputList = nullptr;
  unsigned char* fOutput[2] = {nullptr, nullptr};
  unsigned long fOutputBytes[2] = {0, 0};
  int fOutputIndex = 0;
  bool fOutputRunning = false;
  TSoundChannel* fInputList = nullptr;
  unsigned char* fInput[2] = {nullptr, nullptr};
  unsigned long fInputBytes[2] = {0, 0};
  int fInputIndex = 0;
  bool fInputSkip = false;
  bool fInputRunning = false;
  TSoundChannel* fDecompressorList = nullptr;
  TSoundChannel* fCompressorList = nullptr;
  long fOutputVolume = kSoundVolumeNone;
  TSoundDriverInfo fInfo = {};
  bool fHostKeepsVolume = false;
};

// ----- Globals -----
extern PSoundDriver* gSndDriver;
extern unsigned long gSndPort;  // the server's port; 0 when no server runs
extern TSoundServer* gSoundServer;

// Registers the host's driver, starts the server when the host's driver hook is set, and sets up
// what sound needs in any case (codec classes, filter slots, the host volume record).
long InitializeSound();

// The driver's callbacks: count the finished buffer and post the server its message.
long SoundOutputIH(void* server);
long SoundInputIH(void* server);
