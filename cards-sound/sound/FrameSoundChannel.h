// Sounds described by script frames. A `TFrameSoundChannel` is a client channel that turns a sound
// frame into a sound block (opening the codec the frame names), keeps the frame and its samples alive
// while the sound plays, and sends the frame its `callback` message when the sound ends. One such
// channel, the global channel, plays the one-shot sounds of the script functions; scripts that want
// a channel of their own open one and keep it in their channel frame. Without a sound server the
// channel converts and checks frames, calls their callbacks at once and plays nothing.
#pragma once

#include <vector>

#include "cards-sound/sound/UserSoundChannel.h"
#include "objects/Objects.h"

class TFrameSoundChannel;

// Ends a sound played from a frame: unlocks the samples, deletes the sound's codec and sends the
// frame its callback.
class TFrameSoundCallback : public TUSoundCallback {
 public:
  explicit TFrameSoundCallback(TFrameSoundChannel* channel) : fChannel(channel) {}
  void Complete(SoundBlock* block, int state, long result) override;

 private:
  TFrameSoundChannel* fChannel;
};

// What a playing sound's block refers to: the sound frame.
struct SoundFrameRecord {
  RefStruct frame;
  RefStruct samples;  // the locked samples binary, NIL when none was locked
};

class TFrameSoundChannel : public TUSoundChannel {
 public:
  TFrameSoundChannel();
  ~TFrameSoundChannel() override;
  TFrameSoundChannel(const TFrameSoundChannel&) = delete;
  TFrameSoundChannel& operator=(const TFrameSoundChannel&) = delete;

  // The client channel's open, then the default codec when a default codec name is set.
  long Open(int input, int device);
  // The client channel's close, then the default codec is deleted.
  long Close();
  // Converts the frame (throwing on a frame that cannot be played) and schedules it; without a sound
  // server the sound ends at once with state 1.
  long Schedule(const RefVar& soundFrame);
  // Fills block from the sound frame; throws "evt.ex.fr" with the error when it cannot be played.
  void Convert(const RefVar& frame, SoundBlock* block);
  long OpenCodec(const RefVar& frame, SoundBlock* block);
  long InitCodec(SoundBlock* block);
  void DeleteCodec(SoundBlock* block);

  // The sound frame that a block reported by `Pause` or `Stop` plays, or NIL.
  Ref FrameOf(const SoundBlock& block) const;
  // Frees the records of sounds that have ended.
  void ReleaseEnded();
  // Takes the record of a sound that has ended; it is freed by the next `ReleaseEnded`.
  void Retire(SoundFrameRecord* record) { fEnded.push_back(record); }
  bool IsDefaultCodec(const TSoundCodec* codec) const { return codec != nullptr && codec == fDefaultCodec; }

 private:
  // Undoes a conversion that failed part way.
  void Unconvert(SoundBlock* block);

  TSoundCodec* fDefaultCodec = nullptr;
  CodecBlock fDefaultCodecBlock = {};
  bool fDefaultCodecReady = false;
  RefStruct fDefaultCodecName;  // NIL: every codec frame gets a codec of its own
  TFrameSoundCallback fCallback{this};
  std::vector<SoundFrameRecord*> fEnded;
};

// The channel that plays the one-shot sounds: made once; opened for output when a sound server runs
// (an open error deletes it again and throws).
TFrameSoundChannel* GlobalSoundChannel();
// The open channel a script's channel frame holds in `_channel`; anything else throws -30010.
TFrameSoundChannel* LocalSoundChannel(const RefVar& channelFrame);
// Stops every sound of every channel: each ends with -30013. Nothing without a sound server. The large
// objects' `StopFrameSound` reaches it once `InstallFrameSoundStop` has run.
void StopAllFrameSounds();
void InstallFrameSoundStop();
// A frame {sound, index} for a sound reported at a position, or NIL when no position was reported.
Ref PlayedFrame(const RefVar& sound, long index);

// What scripts give as a sound: a string becomes a frame for the speech codec, a binary a frame for
// the codec its class names; anything else is answered unchanged.
Ref ConvertToSoundFrame(const RefVar& sound);

// Channels this layer made and has not deleted, for the check of `_channel`.
bool IsLiveFrameSoundChannel(const void* channel);
void AddLiveFrameSoundChannel(TFrameSoundChannel* channel);
void RemoveLiveFrameSoundChannel(TFrameSoundChannel* channel);
