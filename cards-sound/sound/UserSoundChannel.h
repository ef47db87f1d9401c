// The client side of sound: a task opens a `TUSoundChannel`, which opens a DMA channel and a codec
// channel in front of it on the sound server, sends each sound block as an asynchronous schedule
// request, keeps the pending nodes, and calls the caller's callback when the server reports a node
// done, cancelled or stopped. Start, pause, stop, volume, gain and device are synchronous requests.
// Node replies arrive on the owning task's world port and reach `AECompletionProc` there.
#pragma once

#include "cards-sound/sound/SoundChannel.h"
#include "kernel/Events.h"
#include "kernel/UserPorts.h"

class TUSoundCallback {
 public:
  virtual ~TUSoundCallback() = default;
  // state: the reply's state word (1 stopped or aborted); result: 0 played out, else an error.
  virtual void Complete(SoundBlock* block, int state, long result) = 0;
};

struct SoundNode {
  SoundNode* next = nullptr;
  unsigned long id = 0;
  TUAsyncMessage message;
  TUSoundNodeRequest request;
  TUSoundNodeReply reply;
  SoundBlock block = {};
  TUSoundCallback* callback = nullptr;
};

class TUSoundChannel : public TAEventHandler {
 public:
  static constexpr unsigned long kOutput = 1;
  static constexpr unsigned long kInput = 2;
  static constexpr unsigned long kStarted = 4;
  static constexpr unsigned long kPaused = 8;
  static constexpr unsigned long kHostKeepsVolume = 128;

  TUSoundChannel();
  ~TUSoundChannel() override;

  long Open(int input, int device);
  long Close();
  long Schedule(SoundBlock* block, TUSoundCallback* callback);
  long Cancel(unsigned long refCon);
  long Start(int async);
  long Pause(SoundBlock* block, long* position);
  long Stop(SoundBlock* block, long* position);
  long SetVolume(long decibels);
  long GetVolume();
  long SetInputGain(long gain);
  long GetInputGain() const { return fGain; }
  long SetOutputDevice(long device);

  void AECompletionProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;

  unsigned long Flags() const { return fFlags; }
  bool IsActive() const { return (fFlags & kStarted) != 0; }
  bool IsPaused() const { return (fFlags & kPaused) != 0; }
  bool HasPending() const { return fBusy != nullptr; }
  unsigned long DMAChannelId() const { return fDMAId; }
  unsigned long CodecChannelId() const { return fCodecId; }
  // The global channel asks the server for volumes even with nothing pending.
  void SetGlobal(bool global) { fGlobal = global; }

  // Sends one plain request (reply of replySize bytes into reply); -10015 without a server.
  static long SendImmediate(unsigned long selector, unsigned long channel, long value,
                            TUSoundNodeReply* reply, unsigned long replySize);

 private:
  void AbortBusy();
  SoundNode* FindRefCon(unsigned long refCon);
  SoundNode* FindNode(unsigned long id);
  long MakeNode(SoundNode** node);
  void FreeNode(SoundNode* node);
  unsigned long UniqueId();
  void Unlink(SoundNode* node);
  void ReportNode(const TUSoundNodeReply& reply, SoundBlock* block, long* position);

  unsigned long fFlags = 0;
  unsigned long fDMAId = 0;
  unsigned long fCodecId = 0;
  unsigned long fLastId = 0;
  SoundNode* fBusy = nullptr;
  SoundNode* fReuse = nullptr;
  long fVolume = kSoundVolumeNone;
  long fGain = 128;
  long fDevice = 0;
  bool fGlobal = false;
  bool fHandlerReady = false;
};
